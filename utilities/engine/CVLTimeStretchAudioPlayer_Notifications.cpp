// The player's output side: "Audio Notifications" follows what the listener
// hears and publishes it; "Equalizer Changes" carries band changes to the
// graph's N-band equalizer units.
#include "CVLTimeStretchAudioPlayer.h"

#include "EqualizerController.h"
#include "Log.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int kStartWaitMs = 2000;
constexpr int kStopWaitMs = 3000;
constexpr int kSleepWaitMs = 3000;

bool playsIn(int status)
{
    return status == CVLAudioPlayerStatusPlaying || status == CVLAudioPlayerStatusStopPending ||
           status == CVLAudioPlayerStatusEndPending;
}

int64_t clockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// What the notification thread carries from one pass to the next.
struct CVLTimeStretchAudioPlayer::NotificationLocal {
    int pendingParam = CVLAudioSegmentParamNone;
    float pendingValue = 0;
    bool pendingPublished = false;
    int64_t pendingAction = -1;
    int64_t delayLength = 0;
    int64_t delayStart = 0;
    bool loopDelay = false;
    bool inDelay = false;
    bool force = false;
    bool skipInterpolation = false;
    int64_t nextTick = -1;         // ns, unset
    int64_t lastNotification = -1; // ns, none yet
    // The frame leaving the mixer when the last pass found nothing more to do:
    // a render since then needs no waiting for.
    int64_t followedFrame = INT64_MIN;
};

void CVLTimeStretchAudioPlayer::setAudioNotificationThreadState(int state)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    m_audioNotificationThreadState = state;
    m_audioNotificationsCond.broadcast();
}

bool CVLTimeStretchAudioPlayer::audioNotificationThreadStart()
{
    std::unique_lock lock(m_audioProcessLock);
    const int state = m_audioNotificationThreadState;
    if (state == CVLAudioNotificationThreadStateStopping) {
        setAudioNotificationThreadState(CVLAudioNotificationThreadStateWaitingForAudio);
        return true;
    }
    if (state != CVLAudioNotificationThreadStateNone && state != CVLAudioNotificationThreadStateEnded)
        return true;
    // An ended thread is gone already, its object only needs joining.
    if (m_audioNotificationThread.joinable()) {
        lock.unlock();
        m_audioNotificationThread.join();
        lock.lock();
    }
    setAudioNotificationThreadState(CVLAudioNotificationThreadStateStarting);
    m_audioNotificationThread =
        pf::Thread(QStringLiteral("Audio Notifications"), 0.5, [this] { audioNotificationsThread(); });
    const timespec deadline = pf::timespecFromNowPlusMs(kStartWaitMs);
    while (m_audioNotificationThreadState == CVLAudioNotificationThreadStateStarting)
        if (!m_audioNotificationsCond.waitUntil(m_audioProcessLock, deadline))
            break;
    return m_audioNotificationThreadState != CVLAudioNotificationThreadStateStarting;
}

void CVLTimeStretchAudioPlayer::audioNotificationThreadStop()
{
    {
        std::unique_lock lock(m_audioProcessLock);
        const int state = m_audioNotificationThreadState;
        if (state < CVLAudioNotificationThreadStateStarting || state > CVLAudioNotificationThreadStateStopping)
            return;
        setAudioNotificationThreadState(CVLAudioNotificationThreadStateStopping);
        const timespec deadline = pf::timespecFromNowPlusMs(kStopWaitMs);
        while (m_audioNotificationThreadState != CVLAudioNotificationThreadStateEnded)
            if (!m_audioNotificationsCond.waitUntil(m_audioProcessLock, deadline))
                break;
    }
    // The thread uses the player to its last step: it must be gone before the player.
    if (m_audioNotificationThread.joinable())
        m_audioNotificationThread.join();
}

void CVLTimeStretchAudioPlayer::doAudioNotificationThreadSleeping()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const timespec deadline = pf::timespecFromNowPlusMs(kSleepWaitMs);
    while (!m_isPlaying) {
        const int state = m_audioNotificationThreadState;
        if (state < CVLAudioNotificationThreadStateStarting || state > CVLAudioNotificationThreadStateRunning)
            return;
        if (!m_audioNotificationsCond.waitUntil(m_audioProcessLock, deadline))
            return;
    }
}

void CVLTimeStretchAudioPlayer::doSetFinalOutput(int64_t monoFrame, int playerStatus)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    if (monoFrame == m_finalOutputMonoFrame && playerStatus == m_finalOutputPlayerStatus)
        return;
    m_finalOutputMonoFrame = monoFrame;
    m_finalOutputPlayerStatus = playerStatus;
    m_audioNotificationsCond.broadcast();
}

void CVLTimeStretchAudioPlayer::setOutputDeviceLatencyFrames(int64_t frames)
{
    frames = std::max<int64_t>(0, frames);
    if (frames == m_outputDeviceLatencyFrames)
        return;
    willChangeValueForKey(Keys::outputDeviceLatencyFrames);
    m_outputDeviceLatencyFrames = frames;
    didChangeValueForKey(Keys::outputDeviceLatencyFrames);
}

void CVLTimeStretchAudioPlayer::postDelayTime(double delay, double remaining, bool isLoopDelay)
{
    if (m_exportStatus != 0)
        return;
    announceOnMainThread([delay, remaining, isLoopDelay](CVLTimeStretchAudioPlayer &player) {
        player.changeValue(u"playbackDelayTime", player.m_playbackDelayTime, delay);
        player.changeValue(u"playbackDelayIsLoopDelay", player.m_playbackDelayIsLoopDelay, isLoopDelay);
        player.changeValue(u"playbackDelayTimeRemaining", player.m_playbackDelayTimeRemaining, remaining);
    });
}

// ---- the notification thread ----

void CVLTimeStretchAudioPlayer::audioNotificationsThread()
{
    NotificationLocal local;
    std::unique_lock lock(m_audioProcessLock);
    m_audioNotificationMonoFrame = m_outputSegmentFileFrame = m_outputSegmentMonoFrame = -1;
    m_outputFirstSeekReceived = false;
    if (m_audioNotificationThreadState == CVLAudioNotificationThreadStateStarting)
        setAudioNotificationThreadState(CVLAudioNotificationThreadStateWaitingForAudio);
    for (;;) {
        switch (m_audioNotificationThreadState.load()) {
        case CVLAudioNotificationThreadStateStarting:
            setAudioNotificationThreadState(CVLAudioNotificationThreadStateWaitingForAudio);
            break;
        case CVLAudioNotificationThreadStateWaitingForAudio:
            if (playsIn(m_finalOutputPlayerStatus)) {
                if (m_finalOutputMonoFrame == local.followedFrame &&
                    !m_audioNotificationsCond.waitMs(m_audioProcessLock, kNotificationRenderWaitMs)) {
                    // No render for half a second: the device stalled or stopped.
                    // Following the output again now would only say "Play"
                    // once more, so the thread waits for the next render.
                    // The song still plays as far as the user is concerned.
                    if (m_status == CVLAudioPlayerStatusPlaying)
                        PF_LOG(QStringLiteral("The output device asked for no audio for %1 ms while playing.")
                                   .arg(kNotificationRenderWaitMs));
                    setPlayheadAction(CVLPlayheadActionStop);
                    if (m_finalOutputPlayerStatus != m_status)
                        m_finalOutputPlayerStatus = m_status.load();
                    break;
                }
                if (m_audioNotificationThreadState == CVLAudioNotificationThreadStateWaitingForAudio)
                    setAudioNotificationThreadState(CVLAudioNotificationThreadStateRunning);
            } else {
                doAudioNotificationGoToSleep(local);
            }
            break;
        case CVLAudioNotificationThreadStateRunning:
            while (doAudioNotificationPass(local) &&
                   m_audioNotificationThreadState == CVLAudioNotificationThreadStateRunning) {
            }
            break;
        case CVLAudioNotificationThreadStateSleeping:
            if (playsIn(m_finalOutputPlayerStatus))
                setAudioNotificationThreadState(CVLAudioNotificationThreadStateWaitingForAudio);
            else
                m_audioNotificationsCond.wait(m_audioProcessLock);
            break;
        default:
            setAudioNotificationThreadState(CVLAudioNotificationThreadStateEnded);
            return;
        }
    }
}

void CVLTimeStretchAudioPlayer::doAudioNotificationGoToSleep(NotificationLocal &local)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    m_outputSegmentFileFrame = m_outputSegmentMonoFrame = -1;
    if (local.inDelay) {
        const bool loop = local.loopDelay;
        m_audioProcessLock.unlock();
        postDelayTime(0, 0, loop);
        m_audioProcessLock.lock();
    }
    setPlayheadAction(CVLPlayheadActionStop);
    // The announcements above let the lock go: a stop asked meanwhile stands.
    const int state = m_audioNotificationThreadState;
    if (state == CVLAudioNotificationThreadStateWaitingForAudio || state == CVLAudioNotificationThreadStateRunning)
        setAudioNotificationThreadState(CVLAudioNotificationThreadStateSleeping);
    local = NotificationLocal();
}

// A parameter segment's value is published once, when it is heard.
void CVLTimeStretchAudioPlayer::publishHeardParam(NotificationLocal &local, float factor)
{
    const int param = local.pendingParam;
    const float value = local.pendingValue;
    announceOnMainThread([param, value, factor](CVLTimeStretchAudioPlayer &player) {
        switch (param) {
        case CVLAudioSegmentParamTempo:
            player.setOutputTempoChange(value);
            player.setOutputTempoFactor(factor);
            player.setOutputPlaybackRate(float(pf::TempoChange::fromPercent(value).rate()));
            break;
        case CVLAudioSegmentParamPitch:
            player.setOutputPitchSemiTones(value);
            break;
        case CVLAudioSegmentParamGain:
            player.changeValue(u"outputFileGain", player.m_outputFileGain, value);
            break;
        case CVLAudioSegmentParamPan:
            player.changeValue(u"outputFilePan", player.m_outputFilePan, value);
            break;
        default:
            break;
        }
    });
    local.pendingPublished = true;
}

// Reports a play or loop delay while it is heard, falling, with the playhead
// stopped; answers whether a delay was followed in this pass.
bool CVLTimeStretchAudioPlayer::followHeardDelay(NotificationLocal &local, int64_t heard, bool publishing, bool due,
                                                 uint64_t &action)
{
    if (local.delayLength <= 0) {
        if (local.inDelay) {
            postDelayTime(0, 0, local.loopDelay);
            local.inDelay = false;
        }
        return false;
    }
    const int64_t remaining = local.delayStart + local.delayLength - heard;
    if (remaining <= 0 || !publishing) {
        postDelayTime(0, 0, local.loopDelay);
        local.delayLength = 0;
        local.inDelay = false;
        return true;
    }
    if (!local.inDelay || due) {
        postDelayTime(double(local.delayLength) / kFramesPerSecond, double(remaining) / kFramesPerSecond,
                      local.loopDelay);
        local.inDelay = true;
        local.lastNotification = local.nextTick;
    }
    action = CVLPlayheadActionStop;
    return true;
}

// Takes the next output segment once its output position is heard (the
// process lock held, as it is on return). Answers whether one was taken.
bool CVLTimeStretchAudioPlayer::takeHeardSegment(NotificationLocal &local, int64_t heard)
{
    const auto head = m_playbackOutputSegments->headNode();
    if (!head || local.delayLength > 0 || heard < m_audioNotificationSeekFrame ||
        segmentNode(head)->segment()->outputPosition > heard)
        return false;
    const auto node = segmentNode(m_playbackOutputSegments->popNode());
    const CVLAudioSegment &segment = *node->segment();
    m_outputSegmentMonoFrame = segment.outputPosition;
    m_outputSegmentFileFrame = segment.filePosition;
    local.pendingParam = CVLAudioSegmentParamNone;
    local.pendingAction = -1;
    local.skipInterpolation = local.force = false;
    switch (segment.type) {
    case CVLAudioSegmentTypePlayDelay:
    case CVLAudioSegmentTypeLoopDelay:
        local.delayLength = segment.length;
        local.loopDelay = segment.type == CVLAudioSegmentTypeLoopDelay;
        local.delayStart = segment.outputPosition;
        local.force = true;
        break;
    case CVLAudioSegmentTypeSeek:
        local.skipInterpolation = local.force = segment.value == 1.0;
        m_outputFirstSeekReceived = true;
        break;
    case CVLAudioSegmentTypeProParam:
    case CVLAudioSegmentTypeAUParam:
        local.pendingParam = segment.param;
        local.pendingValue = float(segment.value);
        local.pendingPublished = segment.outputProcessed;
        break;
    case CVLAudioSegmentTypeStop:
    case CVLAudioSegmentTypeLoopOnce:
    case CVLAudioSegmentTypeEndOfFile:
        if (doPauseToStatusAndUnlock(segment.type == CVLAudioSegmentTypeEndOfFile ? CVLAudioPlayerStatusEndReached
                                                                                  : CVLAudioPlayerStatusStopReached,
                                     false))
            m_audioProcessLock.lock();
        // Nothing of the song is heard past a stop: whatever the device
        // rendered since is not song time.
        local.skipInterpolation = local.force = true;
        break;
    case CVLAudioSegmentTypeOutputAction:
        local.pendingAction = int64_t(segment.action);
        break;
    default:
        break;
    }
    putPlaybackSegmentNode(node);
    return true;
}

void CVLTimeStretchAudioPlayer::returnAppliedPlaybackSegments()
{
    while (const auto head = m_playbackCallbackSegments->headNode()) {
        if (!segmentNode(head)->segment()->processed)
            break;
        putPlaybackSegmentNode(segmentNode(m_playbackCallbackSegments->popNode()));
    }
}

// Called without the processing lock: a fade-out that ran out stops the song
// (which takes the lock), a fade-in that ran out is simply over.
void CVLTimeStretchAudioPlayer::followRunOutFade(NotificationLocal &local, int fadeStatus, int64_t fadeRemaining,
                                                 uint64_t &action)
{
    if (fadeRemaining > 0)
        return;
    if (fadeStatus == CVLFadeStatusFadingOut) {
        m_audioProcessLock.lock();
        if (!doPauseToStatusAndUnlock(CVLAudioPlayerStatusStopReached, false))
            m_audioProcessLock.unlock();
        local.force = true;
        action = CVLPlayheadActionStop;
    } else if (fadeStatus == CVLFadeStatusFadingIn) {
        setFadeStatus(CVLFadeStatusNone);
    }
}

bool CVLTimeStretchAudioPlayer::doAudioNotificationPass(NotificationLocal &local)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    // 1. Segments the render side has applied go back to the pool.
    returnAppliedPlaybackSegments();
    // 2. The time factor of what is heard.
    float factor = m_finalOutputTempoFactor;
    if (local.pendingParam == CVLAudioSegmentParamTempo) {
        factor = float(pf::TempoChange::fromPercent(local.pendingValue).timeFactor());
        if (factor != m_finalOutputTempoFactor)
            m_finalOutputTempoFactor = factor;
    }
    // 3. The ring frame now heard.
    const int64_t finalAtStart = m_finalOutputMonoFrame;
    const int64_t heard = finalAtStart - m_outputDeviceLatencyFrames;
    m_audioNotificationMonoFrame = heard;
    // The segment followed ends where the next one begins. A pass that comes
    // late (the thread was held up while the device went on) must not carry
    // the song position past that point, into audio a skip, a loop or a stop
    // left out: it publishes the segment's end, and the passes after it take
    // the segments already heard.
    int64_t heardInSegment = heard;
    if (const auto head = m_playbackOutputSegments->headNode())
        heardInSegment = std::min(heard, segmentNode(head)->segment()->outputPosition);
    // 4. What to publish.
    uint64_t action;
    bool atCurrentFrame = false;
    bool publish = false;
    const bool playing = m_isPlaying;
    if (playing && !m_userIsScrubbing && heard >= m_audioNotificationSeekFrame) {
        action = local.force ? CVLPlayheadActionJump : CVLPlayheadActionPlay;
        publish = m_outputFirstSeekReceived;
    } else if (playing) {
        // Scrubbing, or the audio from before the last reset is still heard.
        action = m_userIsScrubbing ? m_userScrubAction : m_playheadAction;
        atCurrentFrame = true;
        if (action == CVLPlayheadActionStop || action == CVLPlayheadActionJumpPending ||
            action == CVLPlayheadActionJump)
            local.force = m_outputFirstSeekReceived;
    } else {
        action = CVLPlayheadActionStop;
        publish = m_outputFirstSeekReceived;
    }
    const int64_t segmentFileFrame = m_outputSegmentFileFrame;
    const int64_t segmentMonoFrame = m_outputSegmentMonoFrame;
    const int64_t seekFrame = m_audioNotificationSeekFrame;
    const int fadeStatus = m_fadeStatus;
    const int64_t fadeRemaining = m_fadeFramesRemaining;
    const std::shared_ptr<CVLAudioPlaybackEngineInput> engineNow =
        local.pendingAction >= 0 ? engine() : std::shared_ptr<CVLAudioPlaybackEngineInput>();
    // 5.
    m_audioProcessLock.unlock();

    // 6. A parameter heard in the last turn.
    if (local.pendingParam != CVLAudioSegmentParamNone) {
        if (local.pendingParam == CVLAudioSegmentParamTempo && action == CVLPlayheadActionPlay)
            action = CVLPlayheadActionTempo;
        if (!local.pendingPublished)
            publishHeardParam(local, factor);
    }
    // 7. The clock.
    const int64_t now = clockNs();
    const bool due = local.lastNotification < 0 || now - local.lastNotification > kNotificationTickNs;
    if (local.nextTick < 0)
        local.nextTick = now;
    // 8. An engine output action heard in the last turn.
    if (engineNow) {
        const uint64_t pending = uint64_t(local.pendingAction);
        std::weak_ptr<CVLAudioPlaybackEngineInput> weakEngine = engineNow;
        announceOnMainThread([weakEngine, pending](CVLTimeStretchAudioPlayer &) {
            if (auto e = weakEngine.lock())
                e->outputExecuteAction(pending);
        });
    }
    // 9. Delays.
    const bool delayHandled = followHeardDelay(local, heard, publish && playing, due, action);
    // 10. Fades that ran out.
    followRunOutFade(local, fadeStatus, fadeRemaining, action);
    // 11. The song frame heard.
    int64_t songFrame = segmentFileFrame;
    if (!delayHandled && !local.skipInterpolation && factor > 0)
        songFrame += int64_t(double(heardInSegment - segmentMonoFrame) / double(factor));
    const bool notify = local.force || due;
    const int64_t tick = local.nextTick;
    // Buffers the output found short while playing are told with their time,
    // at most once a second; they never change the playing state.
    if (const uint64_t underruns = m_circularBufferEmptyCount.load(std::memory_order_relaxed);
        underruns != m_underrunsLogged && now - m_underrunsLoggedAt >= kUnderrunLogIntervalNs) {
        PF_LOG(QStringLiteral("Output underruns: %1 in all (%2 since the last report), near song time %3 s; "
                              "the output waited for the process lock %4 times, at most %5 ms")
                   .arg(underruns)
                   .arg(underruns - m_underrunsLogged)
                   .arg(double(songFrame) / kFramesPerSecond, 0, 'f', 2)
                   .arg(m_callbackLockWaits.load(std::memory_order_relaxed))
                   .arg(double(m_callbackLockLongestWaitNs.load(std::memory_order_relaxed)) / 1e6, 0, 'f', 2));
        m_underrunsLogged = underruns;
        m_underrunsLoggedAt = now;
    }
    // 12. Ticks stay on a 0.1 s grid.
    if (now > local.nextTick)
        local.nextTick = now + kNotificationTickNs - ((now - local.nextTick) % kNotificationTickNs);

    // 13. The position and the playhead go out under the lock: a user seek
    // made since step 4 has published its own position, and what this pass
    // heard lies before it (the seek holds the heard positions back until the
    // processing thread's reset, and the reset forgets the heard segment).
    m_audioProcessLock.lock();
    if (m_audioNotificationSeekFrame == seekFrame && m_outputSegmentFileFrame == segmentFileFrame) {
        if (publish && segmentFileFrame != -1) {
            setCurrentFrameAndNotify(songFrame, notify, true);
            if (notify)
                local.lastNotification = tick;
        }
        if (m_outputFirstSeekReceived)
            setPlayheadAction(action, atCurrentFrame || segmentFileFrame == -1 ? m_currentFrame.load() : songFrame);
    }

    // 14. The next segment, once its output position is heard.
    if (takeHeardSegment(local, heard))
        return true;
    if (m_finalOutputMonoFrame == finalAtStart &&
        m_audioNotificationThreadState == CVLAudioNotificationThreadStateRunning) {
        local.followedFrame = finalAtStart;
        setAudioNotificationThreadState(CVLAudioNotificationThreadStateWaitingForAudio);
    }
    local.pendingParam = CVLAudioSegmentParamNone;
    local.pendingAction = -1;
    local.skipInterpolation = local.force = false;
    return false;
}

// ---- equalizer changes ----

void CVLTimeStretchAudioPlayer::observeEqualizerNotifications()
{
    std::weak_ptr<pf::Object> weak = weak_from_this();
    auto forward = [weak](void (CVLTimeStretchAudioPlayer::*handler)(const pf::Notification &)) {
        return [weak, handler](const pf::Notification &n) {
            if (auto player = weak.lock())
                (static_cast<CVLTimeStretchAudioPlayer &>(*player).*handler)(n);
        };
    };
    auto &center = pf::NotificationCenter::defaultCenter();
    // A whole band list about to change (no user info); a band, the bypass or the list changed.
    m_equalizerObservers.push_back(
        center.addObserverForName(kCVLEqualizerFilterListWillChangeNotification, nullptr, {},
                                  forward(&CVLTimeStretchAudioPlayer::equalizerWillChangeNotification)));
    for (const QString &name : {kCVLEqualizerFilterChangeNotification, kCVLEqualizerBypassChangedNotification,
                                kCVLEqualizerFilterListDidChangeNotification})
        m_equalizerObservers.push_back(center.addObserverForName(
            name, nullptr, {}, forward(&CVLTimeStretchAudioPlayer::equalizerDidChangeNotification)));
}

void CVLTimeStretchAudioPlayer::equalizerWillChangeNotification(const pf::Notification &notification)
{
    std::lock_guard lock(m_equalizerChangesLock);
    if (notification.userInfo.isEmpty())
        ++m_equalizerIgnoreChanges;
}

void CVLTimeStretchAudioPlayer::equalizerDidChangeNotification(const pf::Notification &notification)
{
    std::lock_guard lock(m_equalizerChangesLock);
    if (notification.userInfo.isEmpty() && m_equalizerIgnoreChanges > 0)
        --m_equalizerIgnoreChanges;
    // Only the N-band units take changes from here; the in-process path reads the bands itself.
    if (m_equalizerChangesThreadRunning) {
        if (m_equalizerControllerForMediaEQ && notification.sender == m_equalizerControllerForMediaEQ.get())
            m_equalizerMediaEQChanged = true;
        if (m_equalizerControllerForInputEQ && notification.sender == m_equalizerControllerForInputEQ.get())
            m_equalizerInputEQChanged = true;
    }
    // The thread needs waking only to start gathering what is pending: while
    // it gathers it waits out its deadline whatever comes, and a wake then (a
    // song switch sends several notices) costs both threads a turn on the lock.
    const bool pending = m_equalizerMediaEQChanged || m_equalizerInputEQChanged;
    if (m_equalizerIgnoreChanges == 0 && pending && !m_equalizerGathering)
        m_equalizerChangesCondition.broadcast();
}

void CVLTimeStretchAudioPlayer::equalizerChangeThreadStart()
{
    equalizerChangeThreadStop();
    uint64_t session;
    {
        std::lock_guard lock(m_equalizerChangesLock);
        session = m_equalizerChangesThreadSessionNumber;
        m_equalizerChangesThreadRunning = true;
    }
    m_equalizerChangesThread = pf::Thread(QStringLiteral("Equalizer Changes"), 0.5,
                                          [this, session] { equalizerChangesThreadFunction(session); });
}

void CVLTimeStretchAudioPlayer::equalizerChangeThreadStop()
{
    {
        std::lock_guard lock(m_equalizerChangesLock);
        ++m_equalizerChangesThreadSessionNumber;
        m_equalizerChangesThreadRunning = false;
        m_equalizerChangesCondition.signal();
    }
    if (m_equalizerChangesThread.joinable())
        m_equalizerChangesThread.join();
}

bool CVLTimeStretchAudioPlayer::equalizerChangeThreadRunning() const
{
    std::lock_guard lock(m_equalizerChangesLock);
    return m_equalizerChangesThreadRunning;
}

void CVLTimeStretchAudioPlayer::equalizerChangesThreadFunction(uint64_t session)
{
    std::unique_lock lock(m_equalizerChangesLock);
    timespec deadline{};
    bool &haveDeadline = m_equalizerGathering; // read by the notices, under the lock
    haveDeadline = false;
    while (session == m_equalizerChangesThreadSessionNumber) {
        const bool changed = m_equalizerMediaEQChanged || m_equalizerInputEQChanged;
        if (!changed) {
            haveDeadline = false;
            m_equalizerChangesCondition.wait(m_equalizerChangesLock);
            continue;
        }
        if (!haveDeadline) {
            deadline = pf::timespecFromNowPlusMs(kEqualizerGatherNs / 1'000'000);
            haveDeadline = true;
        }
        if (!m_equalizerChangesCondition.waitUntil(m_equalizerChangesLock, deadline))
            haveDeadline = false;
        if (session != m_equalizerChangesThreadSessionNumber)
            break;
        // Gathering goes on until the deadline; a list being replaced holds everything back.
        if (haveDeadline || m_equalizerIgnoreChanges > 0)
            continue;
        const bool media = m_equalizerMediaEQChanged, input = m_equalizerInputEQChanged;
        if (!media && !input)
            continue;
        m_equalizerMediaEQChanged = m_equalizerInputEQChanged = false;
        ++m_equalizerChangesApplied;
        lock.unlock();
        if (media)
            equalizerUpdateMediaEQ();
        if (input)
            equalizerUpdateInputEQ();
        lock.lock();
    }
    haveDeadline = false;
}

void CVLTimeStretchAudioPlayer::equalizerUpdateMediaEQ()
{
    const auto &controller = m_equalizerControllerForMediaEQ;
    if (controller && controller->equalizerAudioUnit())
        // logged there; the next change applies again
        (void)checkAudioStatus(controller->audioUnitFiltersApplyChanges(controller->equalizerAudioUnit(), 0, 0),
                               QStringLiteral("playback EQ setNBandEqParameters"));
}

void CVLTimeStretchAudioPlayer::equalizerUpdateInputEQ()
{
    const auto &controller = m_equalizerControllerForInputEQ;
    if (controller && controller->equalizerAudioUnit())
        // logged there; the next change applies again
        (void)checkAudioStatus(controller->audioUnitFiltersApplyChanges(controller->equalizerAudioUnit(), 0, 0),
                               QStringLiteral("input EQ setNBandEqParameters"));
}

void CVLTimeStretchAudioPlayer::equalizerResetMediaEQ()
{
    const auto &controller = m_equalizerControllerForMediaEQ;
    if (!controller)
        return;
    if (equalizerChangeThreadRunning()) {
        controller->audioUnitResetAllFilters();
        equalizerUpdateMediaEQ();
    } else {
        controller->resetFilters();
    }
}

void CVLTimeStretchAudioPlayer::equalizerResetInputEQ()
{
    const auto &controller = m_equalizerControllerForInputEQ;
    if (!controller)
        return;
    if (equalizerChangeThreadRunning()) {
        controller->audioUnitResetAllFilters();
        equalizerUpdateInputEQ();
    } else {
        controller->resetFilters();
    }
}
