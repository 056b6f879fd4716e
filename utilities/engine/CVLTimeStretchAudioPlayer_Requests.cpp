// Tempo, pitch, seek and scrub requests of the player's clients.
#include "CVLTimeStretchAudioPlayer.h"

#include "CVLMediaItemLocalData_Enhancements.h"
#include "ValueTrace.h"

#include <algorithm>
#include <cmath>

namespace {

using CVLMediaItemLocalData_Enhancements::SegueParamPitch;
using CVLMediaItemLocalData_Enhancements::SegueParamTempo;

float clampTo(float value, const CVLTimeStretchAudioPlayer::ValueRange &range)
{
    return std::clamp(value, float(range.min), float(range.max));
}

} // namespace

// ---- tempo and pitch ----

pf::TempoChange CVLTimeStretchAudioPlayer::tempoInRange(float change, const ValueRange &range)
{
    return pf::TempoChange::fromPercent(change).clampedTo({range.min, range.max});
}

// The plain and Async setters, and the rate setters through them, end up here. The last argument
// decides whether the output values wait until the change is heard.
void CVLTimeStretchAudioPlayer::requestTempoChange(ParamRequest request)
{
    // A segue's changes are heard at its crossing, whatever the client asked.
    setTempoChange(request.value, false, request.whenHeard || (m_segueChangedParamFlags & SegueParamTempo) != 0);
}

void CVLTimeStretchAudioPlayer::setTempoChange(float change)
{
    requestTempoChange({change, false});
}

void CVLTimeStretchAudioPlayer::setTempoChangeAsync(float change)
{
    requestTempoChange({change, true});
}

// A rate is turned into a percent change first, so both kinds of request share one stored value,
// one equality test and one queue entry.
void CVLTimeStretchAudioPlayer::setPlaybackRate(float rate)
{
    setTempoChange(float(pf::TempoChange::fromRate(rate).percent()));
}

void CVLTimeStretchAudioPlayer::setPlaybackRateAsync(float rate)
{
    setTempoChangeAsync(float(pf::TempoChange::fromRate(rate).percent()));
}

// Stores the change, publishes the factor and rate derived from it, then hands it to processing.
// With forceNoLocks the caller already holds the process lock, and no lock is taken or released
// here.
void CVLTimeStretchAudioPlayer::setTempoChange(float change, bool forceNoLocks, bool async)
{
    // A forced call passes even when the value is unchanged: synchronizeOutputPlaybackParams sends
    // back the stored value itself, which this test would otherwise drop.
    if (!forceNoLocks && change == m_tempoChange)
        return;
    pf::ValueTrace::pass("player", change);
    willChangeValueForKey(Keys::tempoChange);
    // The request is kept unclamped; the range applies to the factor and rate derived below. With
    // a range ending at 50, a request of 80 stores 80 but announces the rate for 50.
    m_tempoChange = change;
    const pf::TempoChange tempo = tempoInRange(change, m_tempoChangeRange);
    announceTempoFactor(float(tempo.timeFactor()));
    announcePlaybackRate(float(tempo.rate()));
    const bool playing = m_isPlaying;
    // Stopped: output values and processing factors change right here. Playing and not async:
    // output values change now and the factors go through the queue. Playing and async: both are
    // left to the queued segment.
    if (!async || !playing) {
        setOutputTempoChange(m_tempoChange);
        setOutputTempoFactor(m_tempoFactor);
        setOutputPlaybackRate(m_playbackRate);
        if (!playing) {
            if (!forceNoLocks)
                m_audioProcessLock.lock();
            // With nothing playing there is no queued audio to line up with, so the factors are
            // set directly. doSetTempoChange asserts the lock, hence the locking around it unless
            // the caller has it.
            doSetTempoChange(change);
            m_finalOutputTempoFactor = m_tempoFactor;
            if (!forceNoLocks)
                m_audioProcessLock.unlock();
            didChangeValueForKey(Keys::tempoChange);
            return;
        }
    }
    pushProcessingParam(CVLAudioSegmentParamTempo, change, async, forceNoLocks);
    didChangeValueForKey(Keys::tempoChange);
}

void CVLTimeStretchAudioPlayer::requestPitchSemiTones(ParamRequest request)
{
    setPitchSemiTones(request.value, false, request.whenHeard || (m_segueChangedParamFlags & SegueParamPitch) != 0);
}

void CVLTimeStretchAudioPlayer::setPitchSemiTones(float semitones)
{
    requestPitchSemiTones({semitones, false});
}

void CVLTimeStretchAudioPlayer::setPitchSemiTonesAsync(float semitones)
{
    requestPitchSemiTones({semitones, true});
}

// Follows the same three paths as setTempoChange, but has no derived values to announce. The
// semitones are stored and published as asked; clamping waits until doSetPitchSemiTones.
void CVLTimeStretchAudioPlayer::setPitchSemiTones(float semitones, bool forceNoLocks, bool async)
{
    if (!forceNoLocks && semitones == m_pitchSemiTones)
        return;
    willChangeValueForKey(Keys::pitchSemiTones);
    m_pitchSemiTones = semitones;
    const bool playing = m_isPlaying;
    if (!async || !playing) {
        setOutputPitchSemiTones(semitones);
        if (!playing) {
            if (!forceNoLocks)
                m_audioProcessLock.lock();
            doSetPitchSemiTones(semitones);
            if (!forceNoLocks)
                m_audioProcessLock.unlock();
            didChangeValueForKey(Keys::pitchSemiTones);
            return;
        }
    }
    pushProcessingParam(CVLAudioSegmentParamPitch, semitones, async, forceNoLocks);
    didChangeValueForKey(Keys::pitchSemiTones);
}

// Queues a parameter change behind the segments already pushed, so it keeps its order relative to
// seeks. The node is filled in completely before the push, all under the process lock.
void CVLTimeStretchAudioPlayer::pushProcessingParam(int param, float value, bool async, bool forceNoLocks)
{
    if (!forceNoLocks)
        m_audioProcessLock.lock();
    auto node = getPlaybackSegmentNode();
    node->segment()->setupParamAtProcessing(param, value);
    // Values published at once need no second publication when heard.
    node->segment()->outputProcessed = !async;
    playbackSegmentsPushNode(node);
    if (!forceNoLocks)
        m_audioProcessLock.unlock();
}

// Sends the current tempo and pitch through their setters again, forced and not async: as two
// queued segments while playing, or straight into the processing factors when stopped. The caller
// holds the process lock throughout.
void CVLTimeStretchAudioPlayer::synchronizeOutputPlaybackParams()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    setTempoChange(m_tempoChange, true, false);
    setPitchSemiTones(m_pitchSemiTones, true, false);
}

// Keeps both factor sets current whichever quality is in use. As the two ranges may differ, one
// request can give two different factors.
void CVLTimeStretchAudioPlayer::doSetTempoChange(float change)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    pf::ValueTrace::pass("processing", change);
    // Both kits' factors, each clamped to its own quality's range.
    m_diracTimeFactorRequired =
        float(tempoInRange(change, tempoChangeRangeForQuality(CVLAudioQuality::Best)).timeFactor());
    m_diracFxTimeFactor = float(tempoInRange(change, tempoChangeRangeForQuality(CVLAudioQuality::Better)).timeFactor());
}

void CVLTimeStretchAudioPlayer::doSetPitchSemiTones(float semitones)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // Twelve semitones double the frequency, so the factor is 2^(semitones/12): +12 gives 2.0, -12
    // gives 0.5 and 0 gives 1.0, as far as the quality's range lets them through.
    m_diracPitchFactorRequired =
        std::pow(2.0f, clampTo(semitones, pitchSemiTonesRangeForQuality(CVLAudioQuality::Best)) / 12.0f);
    m_diracFxPitchFactor =
        std::pow(2.0f, clampTo(semitones, pitchSemiTonesRangeForQuality(CVLAudioQuality::Better)) / 12.0f);
}

void CVLTimeStretchAudioPlayer::announceTempoFactor(float factor)
{
    willChangeValueForKey(Keys::tempoFactor);
    m_tempoFactor = factor;
    didChangeValueForKey(Keys::tempoFactor);
}

void CVLTimeStretchAudioPlayer::announcePlaybackRate(float rate)
{
    willChangeValueForKey(Keys::playbackRate);
    m_playbackRate = rate;
    didChangeValueForKey(Keys::playbackRate);
}

// ---- seeks ----

void CVLTimeStretchAudioPlayer::setCurrentTime(double seconds)
{
    // Negative times become frame 0 and the rest round to the nearest frame. At 44100 frames per
    // second, for example, 1.5 s would be frame 66150.
    setCurrentFrame(int64_t(std::llround(std::max(0.0, seconds) * kFramesPerSecond)));
}

// Scrubbing ends first and without its own seek to the held scrub position. setCurrentTime then
// finds the scrub over and makes the one seek that counts.
void CVLTimeStretchAudioPlayer::setCurrentTimeAndStopScrubbing(double seconds)
{
    setUserScrubAction(CVLPlayheadActionPlay, false);
    setCurrentTime(seconds);
}

// Takes the process lock and leaves by one of three ways. The short scrub path unlocks here; the
// other two pass the held lock to doSeekToFrameAndUnlock, which releases it.
void CVLTimeStretchAudioPlayer::setCurrentFrame(int64_t frame)
{
    m_audioProcessLock.lock();
    const bool playing = m_isPlaying;
    // During a scrub while playing, the first change makes a full seek and later ones just move
    // the desired frame, so a drag does not fill the queue with seek segments. While stopped, each
    // change is a full seek.
    if (m_userIsScrubbing) {
        m_userDesiredScrubFrame = frame;
        if (playing && !m_firstTimeChangeAfterScrubbing) {
            // The read side jumps there itself; the position is published still under the lock.
            m_scrubbDesiredFrame = frame;
            setCurrentFrameAndNotify(frame, true, false);
            m_audioProcessLock.unlock();
            return;
        }
        // The flag is cleared only while playing, so a scrub begun when stopped still gets its
        // full first seek once playback runs. Scrolling is the one scrub action that does not
        // force the position.
        if (m_firstTimeChangeAfterScrubbing && playing)
            m_firstTimeChangeAfterScrubbing = false;
        // the engine keeps the next action frame itself (inputActionFrame)
        (void)doSeekToFrameAndUnlock(frame, true, m_userScrubAction != CVLPlayheadActionScrolling, playing);
        return;
    }
    if (playing && m_firstTimeChangeAfterScrubbing)
        m_firstTimeChangeAfterScrubbing = false;
    // the engine keeps the next action frame itself (inputActionFrame)
    (void)doSeekToFrameAndUnlock(frame, true, true, playing);
}

// Must be entered with the process lock held and returns with it released, so callers may not
// unlock again. State changes come first under the lock, engine calls follow outside it. The
// result is the next action frame, or kNoActionAhead without an engine.
int64_t CVLTimeStretchAudioPlayer::doSeekToFrameAndUnlock(int64_t frame, bool userInitiated, bool forcePosition,
                                                          bool processorSeek)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // A target past the end becomes the file length: frame 1200 in a file of 1000 frames seeks to
    // 1000.
    frame = std::min(frame, m_fileLengthInFrames);
    m_playbackProcessSeekForced = forcePosition;
    if (m_isPlaying) {
        // A user's seek publishes the new position at once, so its segment starts from the target
        // itself. An engine's seek starts from the current processing position and publishes
        // nothing here while playing.
        int64_t from = m_playbackProcessFileFrame;
        if (userInitiated) {
            setCurrentFrameAndNotify(frame, true, false);
            from = frame;
        }
        // No segment is queued when processing already stands at the target.
        if (frame != m_playbackProcessFileFrame)
            doAddSeekSegmentToFrame(frame, from, forcePosition);
    } else {
        setCurrentFrameAndNotify(frame, true, false);
    }
    // The pending stop or end no longer lies ahead.
    if (m_status == CVLAudioPlayerStatusStopPending || m_status == CVLAudioPlayerStatusEndPending)
        doSetStatus(CVLAudioPlayerStatusPlaying);
    // Has to follow the block above, which still needs the old processing position for the
    // segment's start and for the comparison.
    m_playbackProcessFileFrame = frame;
    if (processorSeek)
        doProcessAudioThreadSeekPending();
    // Copied while the lock is held, because the engine call that uses it runs after the unlock.
    const int mode = m_playingMode;
    m_audioProcessLock.unlock();

    const auto engine = this->engine();
    // The engine learns of the new position before it is asked to run the actions there. For a
    // user's seek the second call's answer replaces this one.
    int64_t next = engine ? engine->inputSeekedToFrame(frame) : CVLAudioPlaybackEngineInput::kNoActionAhead;
    if (processorSeek)
        processAudioThreadSeek();
    if (userInitiated && engine)
        next = engine->inputExecuteActionsAtFrame(frame, mode, true);
    return next;
}

void CVLTimeStretchAudioPlayer::doAddSeekSegmentToFrame(int64_t frame, int64_t fromFrame, bool forcePosition)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    auto node = getPlaybackSegmentNode();
    node->segment()->setupSeekToPosition(frame, fromFrame, forcePosition);
    playbackSegmentsPushNode(node);
}

// Ends any scrub without seeking to its held frame, then seeks as not user initiated: the actions
// at the target are not executed and the processor seek is left out.
void CVLTimeStretchAudioPlayer::engineSeekToFrame(int64_t frame)
{
    setUserScrubAction(CVLPlayheadActionPlay, false);
    m_audioProcessLock.lock();
    // the engine keeps the next action frame itself (inputActionFrame)
    (void)doSeekToFrameAndUnlock(frame, false, true, false);
}

// ---- scrubbing ----

void CVLTimeStretchAudioPlayer::setUserScrubAction(uint64_t action)
{
    setUserScrubAction(action, true);
}

void CVLTimeStretchAudioPlayer::setUserScrubAction(uint64_t action, bool seek)
{
    if (action == m_userScrubAction)
        return;
    // Stop and the range from EndScrolling to Tempo count as the end of a scrub and are stored as
    // Play. Asking for Stop when Play is stored therefore changes nothing, though observers are
    // still notified.
    uint64_t mapped = action;
    if (action == CVLPlayheadActionStop ||
        (action >= CVLPlayheadActionEndScrolling && action <= CVLPlayheadActionTempo))
        mapped = CVLPlayheadActionPlay;
    willChangeValueForKey(Keys::userScrubAction);
    willChangeValueForKey(Keys::userIsScrubbing);
    m_audioProcessLock.lock();
    // Read again under the lock, since the test at the top ran without it.
    const uint64_t previous = m_userScrubAction;
    if (mapped == previous) {
        m_audioProcessLock.unlock();
    } else {
        m_userScrubAction = mapped;
        if (mapped == CVLPlayheadActionPlay) {
            // The target is saved before the reset to -1, which marks that no scrub frame is held
            // and so rules out the seek below.
            const int64_t target = m_userDesiredScrubFrame;
            m_userIsScrubbing = false;
            m_userDesiredScrubFrame = -1;
            // Leaving a scroll is announced as its own playhead action. setPlayheadAction drops
            // the lock for a while, so the scrub fields above are already in their final state by
            // then.
            if (previous == CVLPlayheadActionScrolling)
                setPlayheadAction(m_isPlaying ? CVLPlayheadActionEndScrolling : CVLPlayheadActionStop);
            if (seek && target >= 0)
                // the engine keeps the next action frame itself (inputActionFrame)
                (void)doSeekToFrameAndUnlock(target, true, previous == CVLPlayheadActionScrubbing, true);
            else
                m_audioProcessLock.unlock();
        } else {
            // Set before setPlayheadAction, which releases the lock in between. The desired frame
            // starts at the current one, so a scrub ended without a move seeks back to where it
            // began.
            m_userIsScrubbing = true;
            m_firstTimeChangeAfterScrubbing = true;
            m_scrubbAudioDataThrough = -1;
            m_userDesiredScrubFrame = m_currentFrame;
            setPlayheadAction(mapped);
            m_audioProcessLock.unlock();
        }
    }
    didChangeValueForKey(Keys::userIsScrubbing);
    didChangeValueForKey(Keys::userScrubAction);
}

// ---- playhead actions ----

void CVLTimeStretchAudioPlayer::setPlayheadAction(uint64_t action)
{
    setPlayheadAction(action, m_currentFrame);
}

// Entered and left with the process lock held, but released in between so that observers run
// outside it. Callers must not rely on values they read under the lock before this call.
void CVLTimeStretchAudioPlayer::setPlayheadAction(uint64_t action, int64_t frame)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const uint64_t seen = m_playheadAction;
    bool announceAgain = false;
    // The same action at a new frame has three outcomes: from Scrubbing to JumpPending only the
    // frame is updated, Play is ignored, and the others up to Tempo are announced again in full.
    // Actions above Tempo fall through to the return below.
    if (action == seen && frame != m_playheadActionFrame && action <= CVLPlayheadActionTempo) {
        if (action >= CVLPlayheadActionScrubbing && action <= CVLPlayheadActionJumpPending) {
            m_audioProcessLock.unlock();
            setPlayheadActionFrame(frame);
            m_audioProcessLock.lock();
            return;
        }
        if (action == CVLPlayheadActionPlay)
            return;
        announceAgain = true;
    }
    if (action == seen && !announceAgain)
        return;
    m_audioProcessLock.unlock();
    willChangeValueForKey(Keys::playheadAction);
    m_audioProcessLock.lock();
    // Another thread may have set an action while the lock was free; its value then stays and this
    // one is not stored.
    if (m_playheadAction == seen) {
        m_playheadAction = action;
        m_playheadActionFrame = frame;
    }
    m_audioProcessLock.unlock();
    didChangeValueForKey(Keys::playheadAction);
    setOutputPlayheadAction(action, frame);
    m_audioProcessLock.lock();
}

// Called with the processing lock released: it takes the lock itself, around
// the write only, so that observers are told outside it.
void CVLTimeStretchAudioPlayer::setPlayheadActionFrame(int64_t frame)
{
    const int64_t seen = m_playheadActionFrame;
    willChangeValueForKey(Keys::playheadActionFrame);
    {
        std::lock_guard lock(m_audioProcessLock);
        // As with the action, a frame written by someone else since the first read is kept.
        if (m_playheadActionFrame == seen)
            m_playheadActionFrame = frame;
    }
    didChangeValueForKey(Keys::playheadActionFrame);
}

// Action and frame are captured by value and applied later on the main thread. The time is updated
// before the action's change is completed, so an observer told of the action finds the matching
// time.
void CVLTimeStretchAudioPlayer::setOutputPlayheadAction(uint64_t action, int64_t frame)
{
    announceOnMainThread([action, frame](CVLTimeStretchAudioPlayer &player) {
        player.willChangeValueForKey(u"outputPlayheadAction");
        player.m_outputPlayheadAction = action;
        const double time = double(frame) / kFramesPerSecond;
        if (time != player.m_outputPlayheadActionTime)
            player.setOutputPlayheadActionTime(time);
        player.didChangeValueForKey(u"outputPlayheadAction");
    });
}
