// The "Process Audio" thread: turns the planned song frames into stretched
// audio in the song ring, writes the silence of delays, and hands every
// segment to the output side when its first output frame enters the ring.
#include "CVLTimeStretchAudioPlayer.h"

#include "Assert.h"
#include "Dirac.h"
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr long kKitFrames = 2048; // input or output frames of one kit call
// Ten times kKitFrames, and the output limit given to the DiracFx call: 2048 input frames still
// fit when they are stretched tenfold.
constexpr long kLoopBufferFrames = 20480;
// A start from Stop uses one pass to end the old thread and one to make the new one, which leaves
// a further pass to see the result or try again.
constexpr int kStartAttempts = 3;
constexpr int kNoSegmentWaitMs = 100;
constexpr int kRingFullWaitMs = 10;

} // namespace

// Working state of the processing thread, made by its main loop and passed by reference to the
// steps. The callbacks of the pull instances keep a reference to it, so it must stay at one
// address as long as they exist.
struct CVLTimeStretchAudioPlayer::ProcessAudioLoop {
    // Scratch takes song frames on their way into the kit or to be dropped; output holds what the
    // last kit call made until it is copied into ring blocks.
    std::vector<float> scratchStorage[2], outputStorage[2];
    float *scratch[2] = {nullptr, nullptr};
    float *output[2] = {nullptr, nullptr};
    std::unique_ptr<pf::DiracFx> diracFx;
    std::unique_ptr<pf::Dirac> dirac;
    // The pull instance of the other window, kept once made: going back to
    // playing after an export makes nothing on the way to the device.
    std::unique_ptr<pf::Dirac> diracParked;
    // The kind of window loop.dirac was made for. It has to change together with the swap of dirac
    // and diracParked.
    bool diracExporting = false;

    // Frames the last kit call left in output, and how many of them are already copied or skipped
    // as latency.
    long produced = 0, consumed = 0;
    long lastCallFed = 0; // input frames (song and flush zeros) the last kit call took
    double ratio = 1.0, delayScale = 1.0;
    // Input frames of the current file segment whose output is not yet written. The fraction is
    // kept so that rounding does not add up from block to block; pendingInputFrames is the same
    // amount in whole frames.
    double pendingInput = 0;
    int64_t pendingInputFrames = 0;
    // Silence still to be written; it can span several blocks.
    int64_t delayFrames = 0;
    bool stop = false;
    // Frames written since the last full reset, including the filled part of the block in hand. It
    // gives blocks their stamps and segments their output positions.
    int64_t ringFrames = 0;

    bool haveBlock = false;
    bool blockSizeChosen = false;
    pf::AudioBufferList block;
    uint32_t blockSize = 0;
    uint32_t filled = 0;
    pf::AudioTimeStamp stamp;
    int64_t lastCallbackSize = -1, lastCallbackOffset = -1;

    // A seek reset asks for both, and they are carried out later: the ring is cleared when a new
    // block is committed or none can be prepared, the kit is reset before its next call.
    bool clearRequest = false, kitResetRequest = false;
    // An export at the song's own tempo and pitch copies the song frames
    // through: the stretcher would smear its transients and shorten it.
    bool passThrough = false;
    bool skipPending = false; // the latency to skip is known after the first call that feeds input
    // Output frames still to be dropped after a kit reset, possibly over several calls.
    long latencySkip = 0;
    // Zero frames that may still be fed after the song data to push out the kit's last output. The
    // value -1 means the kit has not been asked for the amount yet.
    long flushAllowance = -1;
    CVLAudioQuality qualitySeen = CVLAudioQuality::Better;
    // Song frames given to the kit since the last seek reset: the processing
    // position of the output now being made, at both qualities.
    int64_t inputSinceSeekReset = 0;

    // Returns false when memory runs out; the pointers not reached by then stay null, and the
    // caller logs the first of each pair.
    bool allocate()
    {
        try {
            for (int c = 0; c < 2; ++c) {
                scratchStorage[c].assign(size_t(kLoopBufferFrames), 0.0f);
                outputStorage[c].assign(size_t(kLoopBufferFrames), 0.0f);
                scratch[c] = scratchStorage[c].data();
                output[c] = outputStorage[c].data();
            }
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    long leftover() const { return produced - consumed; }
};

// The table follows the numeric order of the states. Zero and numbers outside 1 to 10 give "Nil",
// so the index stays inside the eleven names.
QString CVLTimeStretchAudioPlayer::stringFromProcessAudioThreadState(int state)
{
    static const char *const names[] = {"Nil",        "Start",   "Stop",   "GoSleep",       "Sleeping",   "GoProcess",
                                        "Processing", "GoReset", "GoSeek", "GoSeekPending", "SeekPending"};
    return QString::fromLatin1(state >= 1 && state <= 10 ? names[state] : names[0]);
}

// Single place where the state changes, so that each change wakes both the requesters waiting for
// an answer and the thread waiting for work. Setting the same state again wakes nobody.
void CVLTimeStretchAudioPlayer::setProcessAudioThreadState(int state)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    if (state == m_processAudioThreadState)
        return;
    m_processAudioThreadState = state;
    m_audioProcessCond.broadcast();
}

// The factory is read once while a thread sets itself up, so a new one takes effect at the next
// thread start.
void CVLTimeStretchAudioPlayer::setDiracFxFactory(DiracFxFactory factory)
{
    std::lock_guard lock(m_audioProcessLock);
    m_diracFxFactory = std::move(factory);
}

// ---- requests ----

void CVLTimeStretchAudioPlayer::doProcessAudioThreadWaitForStateChange()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const int entry = m_processAudioThreadState;
    // One absolute deadline for the whole wait: wake-ups meant for others do not extend it.
    const timespec deadline = pf::timespecFromNowPlusMs(kThreadWaitMs);
    while (m_processAudioThreadState == entry) {
        // The state is looked at again after a time-out, because the change may have come just as
        // the wait ran out.
        if (!m_audioProcessCond.waitUntil(m_audioProcessLock, deadline) && m_processAudioThreadState == entry) {
            PF_LOG(QStringLiteral("The audio processing thread did not leave %1 within %2 ms.")
                       .arg(stringFromProcessAudioThreadState(entry))
                       .arg(kThreadWaitMs));
            // A thread that did not answer is told to start over from a full reset. The caller
            // gets no error, just a state that differs from the one it waited on.
            setProcessAudioThreadState(CVLProcessAudioThreadStateGoReset);
            return;
        }
    }
}

// Unlike the wait for a change, this one lets the thread pass through other states on its way.
// After a time-out the state is GoReset, not the one asked for, so a caller that depends on it
// must check.
void CVLTimeStretchAudioPlayer::doProcessAudioThreadWaitForState(int state)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const timespec deadline = pf::timespecFromNowPlusMs(kThreadWaitMs);
    while (m_processAudioThreadState != state) {
        if (!m_audioProcessCond.waitUntil(m_audioProcessLock, deadline) && m_processAudioThreadState != state) {
            PF_LOG(QStringLiteral("The audio processing thread did not reach %1 within %2 ms.")
                       .arg(stringFromProcessAudioThreadState(state))
                       .arg(kThreadWaitMs));
            setProcessAudioThreadState(CVLProcessAudioThreadStateGoReset);
            return;
        }
    }
}

// Makes a thread if there is none, and otherwise sends the running one to a full reset without
// waiting for it. Returns false if the attempts run out and the state is neither Start nor
// GoReset, for example when set-up failed each time and left Nil.
bool CVLTimeStretchAudioPlayer::doProcessAudioThreadStart()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        switch (m_processAudioThreadState) {
        case CVLProcessAudioThreadStateNil:
            // A thread that gave up has set Nil as its last act under the lock.
            if (m_processThread.joinable())
                m_processThread.join();
            // Start must be set before the wait below, which watches for the thread to leave
            // exactly this state; a loop that finds Nil ends at once.
            setProcessAudioThreadState(CVLProcessAudioThreadStateStart);
            m_processThread =
                pf::Thread(QStringLiteral("Process Audio"), 1.0, [this] { processAudioThreadMainLoop(); });
            // Ends when the thread moves on to GoReset, or when its set-up fails and sets Nil. In
            // the second case the next attempt joins it and makes another.
            doProcessAudioThreadWaitForStateChange();
            break;
        case CVLProcessAudioThreadStateStart:
        case CVLProcessAudioThreadStateGoReset:
            return true;
        case CVLProcessAudioThreadStateStop:
            doProcessAudioThreadStop();
            break;
        default:
            setProcessAudioThreadState(CVLProcessAudioThreadStateGoReset);
            return true;
        }
    }
    const int state = m_processAudioThreadState;
    return state == CVLProcessAudioThreadStateStart || state == CVLProcessAudioThreadStateGoReset;
}

bool CVLTimeStretchAudioPlayer::processAudioThreadStart()
{
    std::lock_guard lock(m_audioProcessLock);
    return doProcessAudioThreadStart();
}

// Must not be called on the processing thread itself, which would then wait for its own end.
void CVLTimeStretchAudioPlayer::doProcessAudioThreadStop()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // The thread uses this object to its last step: it must be gone before
    // the request returns, so a time-out asks again instead of giving up.
    while (m_processAudioThreadState != CVLProcessAudioThreadStateNil) {
        // Set on each pass, because a wait that timed out has put GoReset in place of Stop and the
        // thread would carry on.
        setProcessAudioThreadState(CVLProcessAudioThreadStateStop);
        doProcessAudioThreadWaitForState(CVLProcessAudioThreadStateNil);
    }
    // The thread set Nil as its last act under the lock.
    if (m_processThread.joinable())
        m_processThread.join();
}

void CVLTimeStretchAudioPlayer::processAudioThreadStop()
{
    std::lock_guard lock(m_audioProcessLock);
    doProcessAudioThreadStop();
}

void CVLTimeStretchAudioPlayer::doProcessAudioThreadSleep()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // Nil and Stop have nothing to put to sleep, and GoSleep and Sleeping are there already. The
    // range test relies on the numeric order of the states from GoProcess to SeekPending.
    const int s = m_processAudioThreadState;
    if (s == CVLProcessAudioThreadStateStart ||
        (s >= CVLProcessAudioThreadStateGoProcess && s <= CVLProcessAudioThreadStateSeekPending)) {
        setProcessAudioThreadState(CVLProcessAudioThreadStateGoSleep);
        doProcessAudioThreadWaitForStateChange();
    }
}

void CVLTimeStretchAudioPlayer::processAudioThreadSleep()
{
    std::lock_guard lock(m_audioProcessLock);
    doProcessAudioThreadSleep();
}

// Starts processing from the beginning: GoProcess leads to a full reset followed by a seek reset.
// It does nothing when already processing, and nothing in Nil or Stop, so a thread has to be
// started first.
void CVLTimeStretchAudioPlayer::doProcessAudioThreadProcess()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    switch (m_processAudioThreadState) {
    case CVLProcessAudioThreadStateStart:
    case CVLProcessAudioThreadStateGoSleep:
    case CVLProcessAudioThreadStateSleeping:
    case CVLProcessAudioThreadStateGoReset:
    case CVLProcessAudioThreadStateGoSeek:
    case CVLProcessAudioThreadStateGoSeekPending:
    case CVLProcessAudioThreadStateSeekPending:
        setProcessAudioThreadState(CVLProcessAudioThreadStateGoProcess);
        doProcessAudioThreadWaitForStateChange();
        break;
    default:
        break;
    }
}

void CVLTimeStretchAudioPlayer::processAudioThreadProcess()
{
    std::lock_guard lock(m_audioProcessLock);
    doProcessAudioThreadProcess();
}

// Start and GoReset are left out because both lead to a seek reset anyway, as does a GoSeek
// already under way. Ring frames keep counting across this request, unlike after GoReset.
void CVLTimeStretchAudioPlayer::doProcessAudioThreadSeek()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    switch (m_processAudioThreadState) {
    case CVLProcessAudioThreadStateGoSleep:
    case CVLProcessAudioThreadStateSleeping:
    case CVLProcessAudioThreadStateGoProcess:
    case CVLProcessAudioThreadStateProcessing:
    case CVLProcessAudioThreadStateGoSeekPending:
    case CVLProcessAudioThreadStateSeekPending:
        setProcessAudioThreadState(CVLProcessAudioThreadStateGoSeek);
        doProcessAudioThreadWaitForStateChange();
        break;
    default:
        break;
    }
}

void CVLTimeStretchAudioPlayer::processAudioThreadSeek()
{
    std::lock_guard lock(m_audioProcessLock);
    doProcessAudioThreadSeek();
}

void CVLTimeStretchAudioPlayer::doProcessAudioThreadSeekPending()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const int s = m_processAudioThreadState;
    // From GoSleep to Processing in numeric order. The reset and seek states are excluded: there
    // the new starting frame is about to be set or the seek is already pending.
    if (s >= CVLProcessAudioThreadStateGoSleep && s <= CVLProcessAudioThreadStateProcessing) {
        // Until the seek reset says where the new audio starts, all that is
        // heard comes from before the seek: none of it is published.
        m_audioNotificationSeekFrame = INT64_MAX;
        setProcessAudioThreadState(CVLProcessAudioThreadStateGoSeekPending);
        doProcessAudioThreadWaitForStateChange();
    }
}

// ---- the thread ----

void CVLTimeStretchAudioPlayer::resetDiracProperties(ProcessAudioLoop &loop)
{
    // The applied factors go back to neutral while the required ones stay. The process callback
    // then sees the difference and applies the required factors again. Called with the process
    // lock held.
    m_diracTimeFactor = m_diracPitchFactor = 1.0f;
    if (loop.dirac) {
        loop.dirac->setPitchFactor(1.0);
        loop.dirac->setTimeFactor(1.0);
    }
}

// Takes the lock itself, so the caller must not hold it, and has to leave the thread function
// right afterwards: Nil tells a requester that it may join.
void CVLTimeStretchAudioPlayer::failProcessAudioThread(const QString &line)
{
    PF_LOG(line);
    std::lock_guard lock(m_audioProcessLock);
    setProcessAudioThreadState(CVLProcessAudioThreadStateNil);
}

std::unique_ptr<pf::Dirac> CVLTimeStretchAudioPlayer::makeProcessAudioDirac(ProcessAudioLoop &loop)
{
    // Builds a stretcher that pulls its input through the first callback. The window follows
    // loop.diracExporting, which must be set beforehand, and both callbacks reach the instance
    // through loop.dirac, so it has to be stored there before it is run.
    auto dirac = pf::Dirac::create(2, kFramesPerSecond, pf::diracEngineForQuality(1, loop.diracExporting),
                                   [this, &loop](float *const *channels, long frames) -> long {
                                       if (!channels)
                                           return 0;
                                       const uint32_t want = uint32_t(std::min<long>(frames, kMaxReadFrames));
                                       const int64_t read = fillAudioBufferAndHandleActionsForFrames(want, channels);
                                       loop.inputSinceSeekReset += read;
                                       long given = long(read);
                                       if (given < long(want)) {
                                           // The rest is already zeros: the allowance flushes the last frames out.
                                           if (loop.flushAllowance < 0)
                                               loop.flushAllowance = loop.dirac->flushFrames();
                                           // With 2048 frames wanted, 500 read and an allowance of
                                           // 3000, 1548 zeros count as input and 1452 remain for
                                           // later pulls. Once the allowance is used up, the kit
                                           // is given less than it asked for, down to 0.
                                           const long used = std::min<long>(loop.flushAllowance, long(want) - given);
                                           loop.flushAllowance -= used;
                                           given += used;
                                       }
                                       // Added up rather than set, because one process call may
                                       // pull several times; the kit call zeroes it first.
                                       loop.lastCallFed += given;
                                       return given;
                                   });
    if (dirac) {
        dirac->setProcessCallback([this, &loop](int64_t) {
            {
                // The lock is released again before the segments are executed, as that call is
                // made without it in the kit call too.
                std::lock_guard lock(m_audioProcessLock);
                if (m_audioQuality != CVLAudioQuality::Best)
                    return;
            }
            // Comes before the factors are compared, so that a change it makes to the required
            // ones is applied in this same call.
            executeProcessingAudioSegmentsToFrame(loop.inputSinceSeekReset);
            std::lock_guard lock(m_audioProcessLock);
            if (m_diracPitchFactorRequired != m_diracPitchFactor) {
                m_diracPitchFactor = m_diracPitchFactorRequired;
                loop.dirac->setPitchFactor(m_diracPitchFactor);
            }
            if (m_diracTimeFactorRequired != m_diracTimeFactor) {
                m_diracTimeFactor = m_diracTimeFactorRequired;
                loop.dirac->setTimeFactor(m_diracTimeFactor);
            }
        });
        dirac->setBlockSize(kKitFrames);
    }
    return dirac;
}

bool CVLTimeStretchAudioPlayer::setUpProcessAudioLoop(ProcessAudioLoop &loop)
{
    if (!loop.allocate()) {
        failProcessAudioThread(
            QStringLiteral("Could not allocate memory for audioFLoat or audioFloatOut: tmp:%1 out:%2")
                .arg(quintptr(loop.scratch[0]), 0, 16)
                .arg(quintptr(loop.output[0]), 0, 16));
        return false;
    }
    DiracFxFactory fxFactory;
    {
        // Copied under the lock and called outside it, so that making the instance does not hold
        // up requests.
        std::lock_guard lock(m_audioProcessLock);
        fxFactory = m_diracFxFactory;
    }
    // The thread starts with the playing window; an export's reset takes the full one.
    loop.diracExporting = false;
    loop.diracFx = fxFactory ? fxFactory() : pf::DiracFx::create(2, kFramesPerSecond, pf::DiracEngine::Faster);
    if (!loop.diracFx) {
        failProcessAudioThread(QStringLiteral("Could not create Dirac FX instance."));
        return false;
    }
    loop.dirac = makeProcessAudioDirac(loop);
    if (!loop.dirac) {
        failProcessAudioThread(QStringLiteral("Could not create DiracVudave instance."));
        return false;
    }
    m_processAudioPullEngine = int(loop.dirac->engine());
    std::lock_guard lock(m_audioProcessLock);
    resetDiracProperties(loop);
    loop.qualitySeen = m_audioQuality;
    m_circularBufferWasEmpty = false;
    return true;
}

bool CVLTimeStretchAudioPlayer::doUseDiracForMode(ProcessAudioLoop &loop)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // An export renders with the full window; playing keeps the short one,
    // whose delay the device hears.
    const bool exporting = m_mode == CVLPlayerMode::Export;
    // Nothing to do while the mode asks for the window already in use, which is the usual case for
    // a seek.
    if (loop.diracExporting == exporting)
        return true;
    // Set before the swap is completed, because makeProcessAudioDirac picks the engine from it.
    loop.diracExporting = exporting;
    std::swap(loop.dirac, loop.diracParked);
    if (!loop.dirac) {
        loop.dirac = makeProcessAudioDirac(loop);
        if (!loop.dirac) {
            // Puts the earlier instance and its flag back, so the two still match when the caller
            // gives up.
            std::swap(loop.dirac, loop.diracParked);
            loop.diracExporting = !exporting;
            return false;
        }
    }
    m_processAudioPullEngine = int(loop.dirac->engine());
    // The resets that follow ask for a kit reset before its next call.
    resetDiracProperties(loop);
    return true;
}

// Does one step for the given state under the lock. False means the pull instance for the mode
// could not be made, which ends the thread.
bool CVLTimeStretchAudioPlayer::doProcessAudioThreadStateStep(ProcessAudioLoop &loop, int state)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    switch (state) {
    case CVLProcessAudioThreadStateStart:
        setProcessAudioThreadState(CVLProcessAudioThreadStateGoReset);
        break;
    case CVLProcessAudioThreadStateGoSleep:
        setProcessAudioThreadState(CVLProcessAudioThreadStateSleeping);
        break;
    case CVLProcessAudioThreadStateSleeping:
    case CVLProcessAudioThreadStateSeekPending:
        // Any broadcast ends this wait, also one not meant for the thread; the main loop then
        // reads the state again and comes back here if nothing changed.
        m_audioProcessCond.wait(m_audioProcessLock);
        break;
    case CVLProcessAudioThreadStateGoProcess:
    case CVLProcessAudioThreadStateGoReset:
        if (!doUseDiracForMode(loop))
            return false;
        // The full reset has to come first: the seek reset takes over the frame counters it sets
        // to zero, and must not subtract the filled part of a block that was dropped.
        doProcessAudioFullReset(loop);
        doProcessAudioSeekReset(loop);
        break;
    // Reached just when no block is in hand, since the main loop sends the other case to the fill
    // step.
    case CVLProcessAudioThreadStateProcessing:
        // no block ready now: the next pass asks again
        (void)doPrepareBlock(loop);
        break;
    case CVLProcessAudioThreadStateGoSeek:
        if (!doUseDiracForMode(loop))
            return false;
        doProcessAudioSeekReset(loop);
        break;
    case CVLProcessAudioThreadStateGoSeekPending:
        setPlayheadAction(CVLPlayheadActionJumpPending);
        // Looked at again after the call, so that a request that arrived meanwhile is not
        // overwritten by SeekPending.
        if (m_processAudioThreadState == CVLProcessAudioThreadStateGoSeekPending) {
            setProcessAudioThreadState(CVLProcessAudioThreadStateSeekPending);
            m_audioProcessCond.wait(m_audioProcessLock);
        }
        break;
    default:
        break;
    }
    return true;
}

void CVLTimeStretchAudioPlayer::processAudioThreadMainLoop()
{
    // On the heap and owned by this function, so the stretchers and their callbacks end with the
    // thread.
    auto owned = std::make_unique<ProcessAudioLoop>();
    ProcessAudioLoop &loop = *owned;
    if (!setUpProcessAudioLoop(loop))
        return;

    for (;;) {
        // Filling a prepared block takes the lock only where it must; the state steps run under it.
        if (m_processAudioThreadState == CVLProcessAudioThreadStateProcessing && loop.haveBlock) {
            processAudioFillStep(loop);
            continue;
        }
        // Locked by hand rather than by a guard, because the failure path has to release it before
        // failProcessAudioThread takes it again.
        m_audioProcessLock.lock();
        const int state = m_processAudioThreadState;
        if (state == CVLProcessAudioThreadStateNil || state == CVLProcessAudioThreadStateStop) {
            m_audioProcessLock.unlock();
            break;
        }
        const bool stepped = doProcessAudioThreadStateStep(loop, state);
        m_audioProcessLock.unlock();
        if (!stepped)
            return failProcessAudioThread(QStringLiteral("Could not create DiracVudave instance."));
    }

    // After Stop the instances are destroyed before Nil is set, so a requester that sees Nil finds
    // them gone. If the state was already Nil, nothing is announced here.
    std::lock_guard lock(m_audioProcessLock);
    if (m_processAudioThreadState == CVLProcessAudioThreadStateStop) {
        if (m_fileReader)
            m_fileReader->seekToStart();
        loop.dirac.reset();
        loop.diracParked.reset();
        loop.diracFx.reset();
        setProcessAudioThreadState(CVLProcessAudioThreadStateNil);
    }
}

// Empties the ring at once and takes the output counters back to their starting values. It leaves
// the queues and the kit to the seek reset that follows it.
void CVLTimeStretchAudioPlayer::doProcessAudioFullReset(ProcessAudioLoop &loop)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    m_circularAudioBuffer->clear();
    m_playbackProcessMonoFrame = 0;
    m_playbackProcessSeekForced = true;
    m_playbackCallbackMonoFrame = -1;
    m_playbackCallbackBufferOffset = -1;
    m_finalOutputMonoFrame = -1;
    m_finalOutputPlayerStatus = m_status.load();
    m_audioNotificationsCond.broadcast();
    loop.lastCallbackSize = -1;
    // Makes the next doPrepareBlock choose a block size anew, even if the callback size is the
    // same as before.
    loop.blockSizeChosen = false;
    loop.haveBlock = false;
    loop.ringFrames = 0;
}

void CVLTimeStretchAudioPlayer::doProcessAudioSeekReset(ProcessAudioLoop &loop)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // The block in hand is filled again from its start.
    if (loop.haveBlock)
        loop.ringFrames -= loop.filled;
    // Segments planned before the seek are dropped at every stage, from planning to the render
    // side, so that none of them acts on the new audio.
    for (const auto &queue : {m_playbackSegmentsToProcess, m_playbackProcessingSegments, m_playbackBufferingSegments,
                              m_playbackOutputSegments, m_playbackCallbackSegments})
        doRecycleQueue(queue);
    m_playbackProcessContainsStop = false;
    m_bufferingProcessFrameOffset = m_playbackProcessMonoFrame;
    m_bufferingProcessMonoFrame = 0;
    m_scrubbDesiredFrame = -1;
    m_notifiedFrame = -1;
    // Ring frames below this number come from before the seek. This also ends the INT64_MAX that a
    // pending seek has put here.
    m_audioNotificationSeekFrame = loop.ringFrames;
    m_audioNotificationMonoFrame = m_outputSegmentFileFrame = m_outputSegmentMonoFrame = -1;
    m_outputFirstSeekReceived = false;
    synchronizeOutputPlaybackParams();
    // The first segment of the new plan, so that what follows in the queues starts from the
    // position sought.
    doAddSeekSegmentToFrame(m_playbackProcessFileFrame, m_playbackProcessFileFrame, m_playbackProcessSeekForced);

    if (m_processAudioThreadState != CVLProcessAudioThreadStateGoProcess) {
        if (m_fadeStatus != CVLFadeStatusNone) {
            // This call gives up the lock, so it is taken again at once. The state may have
            // changed in between; the test below reads it afresh.
            doSetFadeStatusAndUnlock(CVLFadeStatusNone);
            m_audioProcessLock.lock();
        }
    }
    // GoProcess goes on to Processing in any case. A seek or reset does so just while playing, and
    // otherwise goes to sleep with the new position prepared.
    if (m_processAudioThreadState == CVLProcessAudioThreadStateGoProcess || m_isPlaying)
        setProcessAudioThreadState(CVLProcessAudioThreadStateProcessing);
    else
        setProcessAudioThreadState(CVLProcessAudioThreadStateGoSleep);

    // The ring is not emptied here after a seek: the old audio stays in it until new audio is
    // ready to take its place.
    loop.clearRequest = loop.kitResetRequest = true;
    loop.pendingInput = 0;
    loop.pendingInputFrames = loop.delayFrames = 0;
    loop.stop = false;
    loop.produced = loop.consumed = loop.lastCallFed = 0;
    loop.ratio = loop.delayScale = 1.0;
    loop.flushAllowance = -1;
    // With the subtraction at the top, ringFrames is back at the value the block in hand was
    // stamped with, so its stamp still holds.
    loop.filled = 0;
    loop.lastCallbackOffset = -1;
    loop.inputSinceSeekReset = 0;
    doSetStatusIfCurrentStatusIs(CVLAudioPlayerStatusReady, CVLAudioPlayerStatusOpening);
}

// Gets an empty block from the ring and stamps it with the current frame count. Returns false if
// there is none, after clearing the ring or waiting a little; the main loop then asks again.
bool CVLTimeStretchAudioPlayer::doPrepareBlock(ProcessAudioLoop &loop)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const int64_t callbackSize = m_playbackCallbackBufferSize;
    // The size is kept while a block is in hand, because filling and trimming measure against it.
    if (!loop.blockSizeChosen || (!loop.haveBlock && callbackSize != loop.lastCallbackSize)) {
        uint32_t size = 512;
        if (callbackSize != -1) {
            size = 128;
            // Takes the largest size that divides the render side's buffer evenly: 1024 gives 512,
            // 768 gives 384, and 480 fits none of the three and gives 128. An unknown size, -1,
            // gives 512.
            for (uint32_t candidate : {512u, 384u, 256u}) {
                if (candidate <= callbackSize && callbackSize % candidate == 0) {
                    size = candidate;
                    break;
                }
            }
        }
        loop.blockSize = size;
        loop.blockSizeChosen = true;
        loop.lastCallbackSize = callbackSize;
    }
    const int64_t callbackOffset = m_playbackCallbackBufferOffset;
    if (callbackOffset != loop.lastCallbackOffset) {
        // One longer block brings the ring's blocks in step with the render side's buffers.
        if (callbackOffset != -1)
            loop.blockSize += uint32_t(callbackOffset % loop.blockSize);
        loop.lastCallbackOffset = callbackOffset;
    }
    if (m_circularAudioBuffer->prepareBlock(loop.blockSize, &loop.block)) {
        loop.stamp = pf::AudioTimeStamp{};
        loop.stamp.sampleTime = double(loop.ringFrames);
        loop.filled = 0;
        loop.haveBlock = true;
        return true;
    }
    loop.haveBlock = false;
    // With a clear still owed, the ring is full of audio from before the seek. Dropping it makes
    // room at once, with no need to wait for it to be played.
    if (loop.clearRequest) {
        m_circularAudioBuffer->clear();
        loop.clearRequest = false;
    } else {
        m_circularBufferWasEmpty = false;
        if (m_processAudioThreadState == CVLProcessAudioThreadStateProcessing && m_isPlaying) {
            // a timeout is expected: the loop checks again
            (void)m_audioProcessCond.waitMs(m_audioProcessLock, kRingFullWaitMs);
            m_audioProcessCond.broadcast();
        }
    }
    return false;
}

// Hands the filled block to the ring and prepares the next one. It must run in the Processing
// state, which the fill step checks under the same lock.
void CVLTimeStretchAudioPlayer::doCommitBlock(ProcessAudioLoop &loop)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // Delayed until the first new block is complete, so that the ring goes from old audio to new
    // without standing empty while the kit works.
    if (loop.clearRequest)
        m_circularAudioBuffer->clear();
    // A stop can end a block early; without the trim, its unfilled rest would be played as well.
    if (loop.filled < loop.blockSize)
        m_circularAudioBuffer->trimBlock(loop.filled);
    uint32_t flags = 0;
    // Frames still owed here mean that the silence goes on past the end of this block.
    if (loop.delayFrames > 0)
        flags |= kCVLRingBlockInsideDelay;
    if (loop.stop)
        flags |= kCVLRingBlockLastBeforeStop;
    m_circularAudioBuffer->produceBlock(loop.stamp, flags);
    loop.haveBlock = false;
    loop.clearRequest = false;
    if (loop.stop) {
        // Returns without preparing another block, since nothing follows a stop until the next
        // request.
        setProcessAudioThreadState(CVLProcessAudioThreadStateGoSleep);
        return;
    }
    if (m_userIsScrubbing)
        m_scrubbAudioDataThrough -= loop.filled;
    // no block ready now: the next pass asks again
    (void)doPrepareBlock(loop);
}

// Does one piece of work per call and returns, so that the main loop sees a new request between
// pieces. In order: commit a finished block, write silence, copy stretched audio, and otherwise
// run the kit and dispatch segments.
void CVLTimeStretchAudioPlayer::processAudioFillStep(ProcessAudioLoop &loop)
{
    if (loop.stop || loop.filled >= loop.blockSize) {
        std::lock_guard lock(m_audioProcessLock);
        // If a seek or reset came in meanwhile, the block is left uncommitted and the reset deals
        // with it.
        if (m_processAudioThreadState == CVLProcessAudioThreadStateProcessing)
            doCommitBlock(loop);
        return;
    }
    const uint32_t room = loop.blockSize - loop.filled;
    // Silence goes ahead of kit output still waiting, which is kept and continues after the delay.
    // A delay of 1000 frames and empty blocks of 512 give 512 frames now and 488 in the next
    // block.
    if (loop.delayFrames > 0) {
        const uint32_t n = uint32_t(std::min<int64_t>(room, loop.delayFrames));
        for (int c = 0; c < 2; ++c)
            std::memset(loop.block.channel(uint32_t(c)) + loop.filled, 0, n * sizeof(float));
        loop.delayFrames -= n;
        loop.filled += n;
        loop.ringFrames += n;
        return;
    }
    if (loop.pendingInputFrames > 0 && loop.leftover() > 0) {
        // Output frames the current segment is still entitled to: 1000 input frames at a ratio of
        // 1.5 give 1500.
        int64_t belong = std::llround(loop.pendingInput * loop.ratio);
        if (belong <= 0) {
            // A tiny remainder can round to no output, such as 1 input frame at a ratio of 0.4.
            // Unless the waiting output matches it in number, it is dropped, so that the next
            // segment can be dispatched instead of the loop standing still.
            if (loop.pendingInputFrames == loop.leftover()) {
                belong = loop.leftover();
            } else {
                loop.pendingInput = 0;
                loop.pendingInputFrames = 0;
            }
        }
        if (belong > 0) {
            // Stops at whichever comes first: the end of the block, of the segment or of the kit's
            // output.
            const long n = long(std::min<int64_t>({int64_t(room), belong, int64_t(loop.leftover())}));
            for (int c = 0; c < 2; ++c)
                std::memcpy(loop.block.channel(uint32_t(c)) + loop.filled, loop.output[c] + loop.consumed,
                            size_t(n) * sizeof(float));
            loop.consumed += n;
            loop.filled += uint32_t(n);
            loop.ringFrames += n;
            // Turns written output back into input: 512 frames at a ratio of 1.5 take 341.33 off
            // 1000 and leave 658.67, counted as 659. The maximum absorbs an output count that was
            // rounded up.
            loop.pendingInput = std::max(0.0, loop.pendingInput - double(n) / loop.ratio);
            loop.pendingInputFrames = std::llround(loop.pendingInput);
            return;
        }
    }
    // The kit writes output from its start, so it runs just when everything there has been used.
    if (loop.leftover() <= 0)
        processAudioKitCall(loop);
    processAudioDispatch(loop);
}

void CVLTimeStretchAudioPlayer::processAudioKitCall(ProcessAudioLoop &loop)
{
    CVLAudioQuality quality;
    bool exporting;
    {
        // Both values are read together and used for the whole call, so a change made meanwhile
        // takes effect at the next one.
        std::lock_guard lock(m_audioProcessLock);
        quality = m_audioQuality;
        exporting = m_mode == CVLPlayerMode::Export;
    }
    if (quality != loop.qualitySeen || loop.kitResetRequest) {
        // Only the instance about to be used starts afresh; the pipeline goes
        // on. A render starts on new stretchers, so that it comes out the
        // same whatever was played or rendered before.
        loop.qualitySeen = quality;
        loop.kitResetRequest = false;
        if (quality == CVLAudioQuality::Best)
            loop.dirac->reset(exporting);
        else if (quality == CVLAudioQuality::Better)
            loop.diracFx->reset(exporting);
        loop.latencySkip = 0;
        loop.flushAllowance = -1;
        {
            std::lock_guard lock(m_audioProcessLock);
            // After the kit's own reset the factors have to be neutral here too, or the callback
            // would see no difference and leave the new run unstretched.
            resetDiracProperties(loop);
            loop.passThrough = doExportPassesSongThrough();
        }
        // Copied frames have no stretcher delay, so nothing must be cut from their start.
        loop.skipPending = !loop.passThrough;
        loop.pendingInput = 0;
        // After a change of quality, the input still owed to the current segment is read and
        // dropped in pieces, 5000 frames as 2048, 2048 and 904, and counted in the position. After
        // a seek reset nothing is owed and the loop does not run.
        while (loop.pendingInputFrames > 0) {
            const uint32_t n = uint32_t(std::min<int64_t>(loop.pendingInputFrames, kKitFrames));
            loop.inputSinceSeekReset += fillAudioBufferAndHandleActionsForFrames(n, loop.scratch);
            loop.pendingInputFrames -= n;
        }
        loop.pendingInputFrames = 0;
    }

    loop.produced = loop.consumed = loop.lastCallFed = 0;
    const auto engine = this->engine();
    const CVLLoopDelayType loopDelayType = engine ? engine->loopDelayType() : CVLLoopDelayType::None;
    double t = 1.0;
    if (loop.passThrough) {
        // Segments due at this input position are executed before the frames behind it are read;
        // the Better path keeps the same order.
        executeProcessingAudioSegmentsToFrame(loop.inputSinceSeekReset);
        const int64_t read = fillAudioBufferAndHandleActionsForFrames(uint32_t(kKitFrames), loop.output);
        loop.inputSinceSeekReset += read;
        loop.produced = loop.lastCallFed = long(read);
    } else if (quality == CVLAudioQuality::Best) {
        loop.produced = loop.dirac->process(loop.output, kKitFrames);
        // Read after the call, because the process callback may have changed the factor during it.
        std::lock_guard lock(m_audioProcessLock);
        t = m_diracTimeFactor;
    } else if (quality == CVLAudioQuality::Better) {
        executeProcessingAudioSegmentsToFrame(loop.inputSinceSeekReset);
        const int64_t read = fillAudioBufferAndHandleActionsForFrames(uint32_t(kKitFrames), loop.scratch);
        loop.inputSinceSeekReset += read;
        long frames = long(read);
        if (frames < kKitFrames) {
            // The read frames all go in, followed by as much of the flush as the block holds.
            if (loop.flushAllowance < 0)
                loop.flushAllowance = loop.diracFx->flushFrames();
            // With 2000 frames read and an allowance of 100, 48 zeros fill the call up to 2048 and
            // 52 are left for the next one.
            const long used = std::min(loop.flushAllowance, kKitFrames - frames);
            loop.flushAllowance -= used;
            frames += used;
        }
        double pitch;
        {
            std::lock_guard lock(m_audioProcessLock);
            t = m_diracFxTimeFactor;
            pitch = m_diracFxPitchFactor;
        }
        // With no song frames and no flush left, the kit is not called. Both counts stay 0, which
        // the dispatch takes as the sign that the input has run dry.
        if (frames > 0) {
            loop.produced = loop.diracFx->process(loop.scratch, loop.output, frames, kLoopBufferFrames, t, pitch);
            loop.lastCallFed = frames;
        }
    }
    // A segment's output span is its input times the factor in force: the
    // engine's output per call is uneven, some calls make none.
    loop.ratio = t > 0 ? t : 1.0;
    // A delay measured in loop length stretches with the song; other delays keep their length in
    // real time.
    loop.delayScale = loopDelayType == CVLLoopDelayType::LoopLength ? t : 1.0;
    if (loop.skipPending && loop.lastCallFed > 0) {
        loop.skipPending = false;
        loop.latencySkip =
            quality == CVLAudioQuality::Best ? loop.dirac->latencySkipFrames() : loop.diracFx->latencySkipFrames();
    }
    // The skip can take more than one call: of 3000 frames, a call that made 2048 is dropped
    // entirely and 952 are left for the next.
    const long skip = std::min(loop.latencySkip, loop.produced);
    loop.latencySkip -= skip;
    loop.consumed = skip;
}

// Asked just when the kit is reset, so the answer holds for the whole run up to the next reset.
bool CVLTimeStretchAudioPlayer::doExportPassesSongThrough() const
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // Segue may change tempo or pitch along the way; the kit must then run from the start.
    constexpr uint64_t kSegueTempoOrPitch = 1 | 2;
    return m_mode == CVLPlayerMode::Export && m_tempoChange == 0.0f && m_pitchSemiTones == 0.0f &&
           !(m_segueChangedParamFlags & kSegueTempoOrPitch);
}

// Takes segments from the buffering queue until one gives the fill step something to do: song
// frames, silence or a stop. Segments without a length are passed on in the same go and share the
// next one's output position.
void CVLTimeStretchAudioPlayer::processAudioDispatch(ProcessAudioLoop &loop)
{
    std::lock_guard lock(m_audioProcessLock);
    // Nothing went in and nothing came out: whatever input is still owed will
    // not come, so the segments behind it go on.
    const bool dry = loop.lastCallFed == 0 && loop.produced == 0;
    while (m_processAudioThreadState == CVLProcessAudioThreadStateProcessing && !loop.stop && loop.delayFrames <= 0 &&
           (loop.pendingInputFrames <= 0 || dry)) {
        if (!queueHeadNode(*m_playbackBufferingSegments)) {
            // Kit output with no segment to claim it is still written. Going back through the
            // ratio makes the fill step copy exactly that much: 300 frames at 1.5 are entered as
            // 200 input frames.
            if (loop.leftover() > 0) {
                loop.pendingInputFrames = loop.leftover();
                loop.pendingInput = double(loop.leftover()) / loop.ratio;
            } else {
                // a timeout is expected: the loop checks again
                (void)m_audioProcessCond.waitMs(m_audioProcessLock, kNoSegmentWaitMs);
            }
            return;
        }
        auto node = segmentNode(m_playbackBufferingSegments->popNode());
        CVLAudioSegment *segment = node->segment();
        // The ring frame at which this segment begins, set together with its length before the
        // node is handed on, as the receiving side gets it complete.
        segment->outputPosition = loop.ringFrames;
        switch (segment->type) {
        case CVLAudioSegmentTypePlayDelay:
            segment->length = std::llround(segment->value * kFramesPerSecond);
            loop.delayFrames = segment->length;
            break;
        case CVLAudioSegmentTypeLoopDelay:
            // The value is in seconds: 2 seconds at a scale of 1.5 give 3 seconds of silence.
            segment->length = std::llround(segment->value * kFramesPerSecond * loop.delayScale);
            loop.delayFrames = segment->length;
            break;
        case CVLAudioSegmentTypeFile:
            // Counted in input frames; the ratio of the kit call at hand turns them into output as
            // they are copied.
            loop.pendingInputFrames = segment->length;
            loop.pendingInput = double(segment->length);
            break;
        case CVLAudioSegmentTypeStop:
        case CVLAudioSegmentTypeLoopOnce:
            doSetStatus(CVLAudioPlayerStatusStopPending);
            // Ends this loop and makes the next fill step commit the block as it is, even if it is
            // partly filled or empty.
            loop.stop = true;
            break;
        case CVLAudioSegmentTypeEndOfFile:
            doSetStatus(CVLAudioPlayerStatusEndPending);
            loop.stop = true;
            break;
        default:
            break;
        }
        // Parameter changes go straight to the render callback's queue, past the output queue that
        // takes the other types.
        if (segment->type == CVLAudioSegmentTypeAUParam)
            m_playbackCallbackSegments->pushNode(node);
        else
            m_playbackOutputSegments->pushNode(node);
    }
}
