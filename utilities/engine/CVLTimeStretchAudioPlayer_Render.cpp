// The song's render side: the graph pulls the output, which pulls the mixer,
// the stereo separation and pan, the media converter with its gains and
// equalizer, and at the end of the chain the song ring. Runs on the audio
// thread: plain loops over preallocated buffers, silent status checks.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioUnit.h"
#include "CVLFXList.h"
#include "CVLPlaybackAudioGraph.h"
#include "EqualizerController.h"
#include "PXStereoSeparation.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

constexpr float kSilentGain = 1.5849e-5f; // -96 dB
constexpr pf::AudioStatus kNoGraph = 4;

bool playsIn(int status)
{
    return status == CVLAudioPlayerStatusPlaying || status == CVLAudioPlayerStatusStopPending ||
           status == CVLAudioPlayerStatusEndPending;
}

bool modeHasLiveInput(CVLPlayerMode mode)
{
    return mode == CVLPlayerMode::FuseboxAsked || mode == CVLPlayerMode::Fusebox;
}

pf::AudioStatus silence(pf::AudioBufferList *data, pf::AudioStatus status)
{
    data->zero();
    return status;
}

pf::AudioStatus renderUnit(pf::AudioUnit *unit, pf::AudioRenderFlags *flags, const pf::AudioTimeStamp *timeStamp,
                           uint32_t bus, uint32_t frames, pf::AudioBufferList *data)
{
    if (!unit)
        return silence(data, pf::AudioError::Uninitialized);
    const pf::AudioStatus status = unit->render(flags, timeStamp, bus, frames, data);
    if (!checkAudioStatusSilent(status))
        return silence(data, status);
    return pf::AudioError::None;
}

// The end of an effect chain, then its equalizer in process when the graph has no N-band units.
pf::AudioStatus renderChainEnd(CVLPlaybackAudioGraph *graph, pf::AudioUnit *last, EqualizerController *equalizer,
                               pf::AudioRenderFlags *flags, const pf::AudioTimeStamp *timeStamp, uint32_t frames,
                               pf::AudioBufferList *data)
{
    const pf::AudioStatus status = renderUnit(last, flags, timeStamp, 0, frames, data);
    if (status != pf::AudioError::None)
        return status;
    if (!graph->useNBandEqAudioUnit())
        equalizerProcessFilterEntries(equalizer, data, frames);
    return pf::AudioError::None;
}

// Zeroes each buffer from frame `from` on.
void clearFrom(pf::AudioBufferList *data, uint32_t from)
{
    for (uint32_t i = 0; i < data->count; ++i) {
        const uint32_t skip = from * uint32_t(sizeof(float));
        if (data->buffers[i].byteSize > skip)
            std::memset(static_cast<char *>(data->buffers[i].data) + skip, 0, data->buffers[i].byteSize - skip);
    }
}

} // namespace

float CVLTimeStretchAudioPlayer::setMixerGainIfChanged(pf::AudioUnit *unit, pf::AudioScope scope, uint32_t element,
                                                       float cached, float gain)
{
    if (gain <= kSilentGain)
        gain = 0.0f;
    if (gain == cached)
        return cached;
    if (!unit || !checkAudioStatusSilent(unit->setParameter(pf::MixerParameter::Volume, scope, element, gain)))
        return std::numeric_limits<float>::infinity(); // the next buffer tries again
    return gain;
}

std::unique_lock<pf::PIMutex> CVLTimeStretchAudioPlayer::renderSideLock()
{
    // The lock hands this thread's priority to whoever holds it, and its
    // holders keep it for short steps; how often and how long the output
    // waited for it all the same goes into the underrun log.
    std::unique_lock lock(m_audioProcessLock, std::try_to_lock);
    if (lock.owns_lock())
        return lock;
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    lock.lock();
    clock_gettime(CLOCK_MONOTONIC, &after);
    const int64_t waited = (after.tv_sec - before.tv_sec) * 1'000'000'000 + (after.tv_nsec - before.tv_nsec);
    m_callbackLockWaits.fetch_add(1, std::memory_order_relaxed);
    if (waited > m_callbackLockLongestWaitNs.load(std::memory_order_relaxed))
        m_callbackLockLongestWaitNs.store(waited, std::memory_order_relaxed);
    return lock;
}

void CVLTimeStretchAudioPlayer::doApplyCallbackSegmentsTo(int64_t mono)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // Song gain and pan planned at a ring position take effect in the buffer
    // that renders it. The producer appends to the queue under the process
    // lock, so the walk stays under it too (a few nodes at most).
    for (CVLQueueNode *node = queueHeadNode(*m_playbackCallbackSegments).get(); node; node = node->next().get()) {
        CVLAudioSegment *segment = static_cast<CVLAudioSegmentNode *>(node)->segment();
        if (segment->outputPosition > mono)
            break;
        if (segment->processed)
            continue;
        if (segment->type == CVLAudioSegmentTypeAUParam) {
            if (segment->param == CVLAudioSegmentParamGain)
                m_mixerCurrentMediaGain = float(segment->value);
            else if (segment->param == CVLAudioSegmentParamPan)
                m_mixerCurrentMediaPan = float(segment->value);
        }
        segment->processed = true;
    }
}

void CVLTimeStretchAudioPlayer::doFollowScrubSilence(int64_t desired, int64_t mono)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // A scrub position held still for more than a tenth of a second goes silent until it moves.
    if (desired != m_scrubbSilenceUserFrame) {
        m_scrubbSilenceUserFrame = desired;
        m_scrubbSilenceFirstMonoFrame = mono;
    } else if (!m_scrubbSilence &&
               mono - m_scrubbSilenceFirstMonoFrame > int64_t(std::floor(m_framesPerSecond * 0.1))) {
        m_scrubbSilence = true;
    }
}

pf::AudioStatus CVLTimeStretchAudioPlayer::mediaMixerRenderCallback(void *reference, pf::AudioRenderFlags *,
                                                                    const pf::AudioTimeStamp *, uint32_t,
                                                                    uint32_t frames, pf::AudioBufferList *data)
{
    auto *p = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    // The processing thread writes blocks of the size the device asks for.
    if (int64_t(frames) != p->m_playbackCallbackBufferSize) {
        p->m_playbackCallbackBufferSize = frames;
        p->m_playbackCallbackBufferOffset = -1;
        p->m_audioProcessCond.broadcast();
    }
    const int status = p->m_status;
    if (!playsIn(status) || p->m_audioGraphStartBuffersPassed < p->m_audioGraphStartBufferSkipCount)
        return silence(data, pf::AudioError::None);

    uint32_t got = 0;
    pf::AudioTimeStamp stamp;
    uint32_t blockFlags = 0;
    // What the fade does to this buffer, worked out under the lock.
    bool fade = false;
    float fadeFrom = 1, fadeTo = 1, phase0 = 1, phase1 = 1;
    bool delayed = false;
    {
        std::unique_lock lock = p->renderSideLock();
        const bool scrubbing = p->m_userIsScrubbing;
        const int64_t desired = p->m_userDesiredScrubFrame;
        if (p->m_scrubbSilence) {
            if (scrubbing && desired == p->m_scrubbSilenceUserFrame)
                return silence(data, pf::AudioError::None);
            p->m_scrubbSilence = false;
        }
        pf::BlockRing &ring = *p->m_circularAudioBuffer;
        pf::BlockRing::HeadInfo head;
        bool take = ring.peekHead(&head);
        if (take && !(head.flags & kCVLRingBlockLastBeforeStop) && head.frames < frames) {
            if (head.writtenFrames == frames)
                p->m_playbackCallbackBufferOffset = frames - head.frames; // consumed in part
            // Short of a whole buffer and more is coming: wait for it rather than stutter.
            if (ring.framesQueued(frames) < frames)
                take = false;
        }
        if (take)
            got = ring.dequeue(data, frames, &stamp, &blockFlags);
        // Short of the song once it is heard: a gap. Before its first frame
        // the device is only taking the silence that precedes it.
        if (status == CVLAudioPlayerStatusPlaying && got < frames &&
            (got > 0 || p->m_playbackCallbackMonoFrame != -1)) {
            p->m_circularBufferWasEmpty = true;
            ++p->m_circularBufferEmptyCount;
        }
        delayed = (blockFlags & kCVLRingBlockInsideDelay) != 0;

        // The ring position of what is rendered now.
        if (got > 0)
            p->m_playbackCallbackMonoFrame = int64_t(stamp.sampleTime);
        else if (p->m_playbackCallbackMonoFrame != -1)
            p->m_playbackCallbackMonoFrame += frames;
        const int64_t mono = p->m_playbackCallbackMonoFrame;

        p->doApplyCallbackSegmentsTo(mono);

        if (got > 0 && (p->m_fadeStatus == CVLFadeStatusFadingOut || p->m_fadeStatus == CVLFadeStatusFadingIn)) {
            const int64_t t = p->m_fadeFrames, r = p->m_fadeFramesRemaining;
            const int64_t next = r >= 1 ? std::max<int64_t>(r - got, 0) : r;
            // A delay's silence does not use up the fade.
            if (!delayed)
                p->m_fadeFramesRemaining = next;
            phase0 = t < 1 ? 1.0f : float(t - r) / float(t);
            phase1 = t < 1 ? 1.0f : float(t - next) / float(t);
            fadeFrom = p->m_fadeVolumeStart;
            fadeTo = p->m_fadeStatus == CVLFadeStatusFadingIn ? 1.0f : 0.0f;
            fade = true;
        }

        if (scrubbing)
            p->doFollowScrubSilence(desired, mono);
    }

    if (got > 0) {
        fxListProcessEffects(p->m_mediaEffects.get(), p->m_musicEffectsState, data, got);
        if (fade) {
            float last = fadeFrom;
            // refused only for a buffer of another shape, which passes unchanged
            (void)audioBufferApplyRaisedCosineGainRamp(p->m_musicEffectsState, data, nullptr, got, &last, fadeFrom,
                                                       fadeTo, phase0, phase1);
            // Read by control threads as a single word; only this side writes it while fading.
            if (!delayed && last != p->m_fadeVolume)
                p->m_fadeVolume = last;
        }
    }
    if (got < frames)
        clearFrom(data, got);
    return pf::AudioError::None;
}

pf::AudioStatus CVLTimeStretchAudioPlayer::mediaConverterRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                                        const pf::AudioTimeStamp *timeStamp, uint32_t,
                                                                        uint32_t frames, pf::AudioBufferList *data)
{
    auto *p = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    CVLPlaybackAudioGraph *graph = p->m_currentAudioGraph;
    if (!graph)
        return silence(data, kNoGraph);
    graph->setMixerMediaGain(setMixerGainIfChanged(graph->mixerUnit(), pf::Scope::Input, 0, graph->mixerMediaGain(),
                                                   p->m_mixerCurrentMediaGain));
    graph->setMixerOutputGain(setMixerGainIfChanged(graph->mixerUnit(), pf::Scope::Output, 0, graph->mixerOutputGain(),
                                                    p->m_mixerOutputGain));
    return renderChainEnd(graph, graph->lastMediaEffectUnit(), p->m_equalizerControllerForMediaEQ.get(), flags,
                          timeStamp, frames, data);
}

pf::AudioStatus CVLTimeStretchAudioPlayer::mixerRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                               const pf::AudioTimeStamp *timeStamp, uint32_t,
                                                               uint32_t frames, pf::AudioBufferList *data)
{
    auto *p = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    CVLPlaybackAudioGraph *graph = p->m_currentAudioGraph;
    if (!graph)
        return silence(data, kNoGraph);
    pf::AudioStatus status = renderUnit(graph->mediaConverterUnit(), flags, timeStamp, 0, frames, data);
    if (status != pf::AudioError::None)
        return status;
    AudioProcessor *state = p->m_musicEffectsState;
    pf::AudioBufferList *work = state ? audioProcessorWorkBuffer(state) : nullptr;
    if (!work)
        return silence(data, pf::AudioError::Uninitialized);
    // After a reset the stereo separation needs more input than one buffer:
    // pull the chain again until it has its first block, so its start-up
    // latency does not delay the output. An effect that never delivers gives
    // this buffer silence instead of holding the audio thread.
    if (PXStereoSeparation *effect = p->m_stereoSeparationEffect.get()) {
        const uint32_t maxPulls = (effect->primingFrames() + frames - 1) / std::max<uint32_t>(frames, 1) + 1;
        auto *workData = static_cast<float *>(work->buffers[0].data);
        bool full = stereoSeparationProcess(effect, workData, data, frames);
        uint32_t pulls = 1;
        for (; !full && pulls < maxPulls; ++pulls) {
            status = renderUnit(graph->mediaConverterUnit(), flags, timeStamp, 0, frames, data);
            if (status != pf::AudioError::None)
                return status;
            full = stereoSeparationProcess(effect, workData, data, frames);
        }
        if (!full)
            data->zero();
        else
            // What the effect still holds has left the ring: what leaves now
            // is that much older. A short buffer may add to it mid-song too.
            p->m_stereoSeparationLeadFrames = int64_t(effect->heldFrames());
    } else {
        p->m_stereoSeparationLeadFrames = 0;
    }
    // refused only for a buffer of another shape, which passes unchanged
    (void)audioBufferApplyPanMode(state, data, frames, p->m_audioFilePanMode, p->m_mixerCurrentMediaPan);
    return pf::AudioError::None;
}

pf::AudioStatus CVLTimeStretchAudioPlayer::mixerInputRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                                    const pf::AudioTimeStamp *timeStamp, uint32_t,
                                                                    uint32_t frames, pf::AudioBufferList *data)
{
    auto *p = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    if (!modeHasLiveInput(p->m_mode))
        return silence(data, pf::AudioError::None); // the bus is off in these modes
    CVLPlaybackAudioGraph *graph = p->m_currentAudioGraph;
    if (!graph)
        return silence(data, kNoGraph);
    graph->setMixerInputGain(setMixerGainIfChanged(graph->mixerUnit(), pf::Scope::Input, 1, graph->mixerInputGain(),
                                                   p->m_mixerLineInputGain));
    return renderChainEnd(graph, graph->lastInputEffectUnit(), p->m_equalizerControllerForInputEQ.get(), flags,
                          timeStamp, frames, data);
}

pf::AudioStatus CVLTimeStretchAudioPlayer::outputRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                                const pf::AudioTimeStamp *timeStamp, uint32_t,
                                                                uint32_t frames, pf::AudioBufferList *data)
{
    auto *p = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    CVLPlaybackAudioGraph *graph = p->m_currentAudioGraph;
    if (!graph)
        return silence(data, kNoGraph);
    const pf::AudioStatus status = renderUnit(graph->mixerUnit(), flags, timeStamp, 0, frames, data);
    if (status != pf::AudioError::None)
        return status;
    if (p->m_outputClipEnabled)
        // refused only for a buffer of another shape, which passes unchanged
        (void)audioBufferClip(p->m_musicEffectsState, data, nullptr, frames);
    // Tell the notification thread which ring frame now leaves the mixer.
    bool moved = false;
    if (playsIn(p->m_finalOutputPlayerStatus) && p->m_playbackCallbackMonoFrame != -1) {
        p->m_finalOutputMonoFrame = p->m_playbackCallbackMonoFrame + 2 * int64_t(frames) -
                                    p->m_playbackCallbackBufferSize - p->m_stereoSeparationLeadFrames;
        moved = true;
    }
    const int now = p->m_status;
    if (now != p->m_finalOutputPlayerStatus) {
        p->m_finalOutputPlayerStatus = now;
        p->m_audioNotificationsCond.broadcast();
    } else if (moved) {
        p->m_audioNotificationsCond.broadcast();
    }
    if (p->m_audioGraphStartBuffersPassed < p->m_audioGraphStartBufferSkipCount)
        ++p->m_audioGraphStartBuffersPassed;
    if (const OutputTapEntry *tap = p->m_outputTap.load(std::memory_order_acquire); tap && tap->tap)
        tap->tap(tap->reference, data, frames);
    return pf::AudioError::None;
}

void CVLTimeStretchAudioPlayer::setOutputTap(OutputTap tap, void *reference)
{
    // Two slots: the audio thread may still be reading the one in use. Taps
    // are set while the graph is stopped, or rarely enough for a slot to be
    // free again by the next change.
    OutputTapEntry *current = m_outputTap.load();
    OutputTapEntry *next = current == &m_outputTapEntries[0] ? &m_outputTapEntries[1] : &m_outputTapEntries[0];
    next->tap = tap;
    next->reference = reference;
    m_outputTap.store(tap ? next : nullptr, std::memory_order_release);
}
