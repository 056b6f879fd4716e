// Play, pause, stop, the delayed-play countdown, fades, jumps, the repeat
// point and the three button states of the transport bar.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"
#include "AudioPlaybackController_Texts.h"

#include "CVLConfigData.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "DispatchQueue.h"
#include "UserDefaults.h"

#include <algorithm>

namespace {

using APC = AudioPlaybackController;
using playbacktexts::text;

// Statuses found neither here nor in isPlayingStatus, such as 0, 1 and 2, make the transport
// methods do nothing and leave the three button states at 0. A new status value has to be added to
// one of the two.
bool isStopped(int status)
{
    return status == 3 || status == 5 || status == 7 || status == 9 || status == 10;
}

bool isPlayingStatus(int status)
{
    return status == 4 || status == 6 || status == 8;
}

} // namespace

// ---- the player as the transport sees it ----

void AudioPlaybackController::playerCommand(PlayerCommand command, double seconds)
{
    // Without a player a command is dropped silently. The seconds are a length for the fades and a
    // position for the seeks and the start time; Play, Pause and Stop ignore them.
    const auto player = m_audioPlayer;
    if (!player)
        return;
    switch (command) {
    case PlayerCommand::Play:
        player->play();
        break;
    case PlayerCommand::Pause:
        player->pause();
        break;
    case PlayerCommand::Stop:
        player->stop();
        break;
    case PlayerCommand::FadeIn:
        player->fadeIn(seconds);
        break;
    case PlayerCommand::FadeOut:
        player->fadeOut(seconds);
        break;
    case PlayerCommand::Seek:
        player->setCurrentTime(seconds);
        break;
    case PlayerCommand::SeekAndStopScrubbing:
        player->setCurrentTimeAndStopScrubbing(seconds);
        break;
    case PlayerCommand::SetPreviousStartTime:
        player->setPreviousStartTime(seconds);
        break;
    }
}

int AudioPlaybackController::playerFadeStatus() const
{
    // Callers start a fade-out on 0 or 2 and take 1 as a fade-out under way, so the 0 given
    // without a player reads as no fade-out running.
    return m_audioPlayer ? m_audioPlayer->fadeStatus() : 0;
}

double AudioPlaybackController::playerCurrentTime() const
{
    return m_audioPlayer ? m_audioPlayer->currentTime() : 0.0;
}

double AudioPlaybackController::playerPreviousStartTime() const
{
    return m_audioPlayer ? m_audioPlayer->previousStartTime() : 0.0;
}

bool AudioPlaybackController::playerDelayIsLoopDelay() const
{
    return m_audioPlayer && m_audioPlayer->playbackDelayIsLoopDelay();
}

// ---- creation ----

void AudioPlaybackController::setupTransportLoopsAndNavigation()
{
    // No countdown runs and no secondary selection shows.
    m_delayedPlaybackCurrentDelayTime = -1;
    m_audioMarkSecondarySelectHide = true;
    m_offsetForMarkPlacementDuringPlayback = 0;
    setupLoopImagesAndStrings();
    setupAutoSetupLoopBetweenMarks();
    setupOutputClipEnabled();
    // Must follow the reset of the countdown to -1, since a value above 0 would select the button
    // states of a running countdown.
    setupPlayButtonState();
    updateLoopAdjustProperties();
    updateLoopControlStates();
}

// ---- play, pause, stop ----

void AudioPlaybackController::play()
{
    // Narrowed to single precision because delayedPlaybackTimerFired counts down in it. With
    // delayed play off, the 0 makes playWithDelay start at once.
    playWithDelay(m_delayedPlaybackEnabled ? double(float(m_delayedPlaybackTime)) : 0.0);
}

void AudioPlaybackController::playNoFade()
{
    (void)cancelDelayedPlaybackTimer(); // whether a countdown ran does not matter here
    doActualPlayIncludeFade(false);
}

void AudioPlaybackController::pause()
{
    const int fade = playerFadeStatus();
    // Only a fade-out is started here; the playing flag and the saved state are left to others.
    // With a fade-out already under way (1) the condition fails, so a second pause ends playback
    // immediately.
    if (playerIsPlaying() && m_fadeOutEnabled && !m_repeatPlaybackStartPoint && (fade == 0 || fade == 2))
        playerCommand(PlayerCommand::FadeOut, m_fadeOutTime);
    else
        pauseNoFade();
}

void AudioPlaybackController::pauseNoFade()
{
    // The player gets Stop and not Pause, but unlike in stop() no seek follows, so this method
    // doesn't send playback back to a start point.
    playerCommand(PlayerCommand::Stop);
    setIsPlaying(false);
    saveCurrentItemStateSaveLastPosition(true, false, false);
}

void AudioPlaybackController::stop()
{
    playerCommand(PlayerCommand::Stop);
    setIsPlaying(false);
    saveCurrentItemStateSaveLastPosition(true, true, false);
    // The move comes after the state has been saved. It goes to the repeat point when that setting
    // is on, otherwise to the very start of the item.
    setMediaItemCurrentPositionAndStopScrubbing(m_repeatPlaybackStartPoint ? m_mediaItemPrevStartPosition : 0.0);
}

void AudioPlaybackController::playOrStop()
{
    // During a countdown the status still reads as stopped, so this calls play(), and
    // playWithDelay then cancels the countdown and starts at once.
    const int status = playerStatus();
    if (isStopped(status))
        play();
    else if (isPlayingStatus(status))
        pause();
}

void AudioPlaybackController::delayPlayButtonAction()
{
    // The button has three meanings: pause without a fade while playing, start a countdown when
    // idle (even if delayed play is off in the settings), and skip the rest of a running countdown
    // without a fade-in. setDelayPlayButtonState labels it to match.
    if (m_isPlaying)
        pauseNoFade();
    else if (m_delayedPlaybackCurrentDelayTime <= 0)
        playWithDelay(m_delayedPlaybackTime);
    else
        playNoFade();
}

void AudioPlaybackController::fadeInOrOut()
{
    const int status = playerStatus();
    // Status 9 must be tested before isStopped, which includes it: only here is playback told to
    // go back to its starting position first.
    if (status == 9) {
        doPlayWithFadeIn(true, true);
    } else if (isStopped(status)) {
        doPlayWithFadeIn(true, false);
    } else if (isPlayingStatus(status)) {
        const int fade = playerFadeStatus();
        // Pressing again during a fade reverses it: a fade-out (1) turns into a fade-in, anything
        // else that plays starts to fade out.
        if (fade == 0 || fade == 2)
            playerCommand(PlayerCommand::FadeOut, m_fadeOutTime);
        else if (fade == 1)
            playerCommand(PlayerCommand::FadeIn, m_fadeInTime);
    }
}

void AudioPlaybackController::playWithFadeIn()
{
    const int status = playerStatus();
    if (status == 9)
        doPlayWithFadeIn(true, true);
    else if (isStopped(status))
        doPlayWithFadeIn(true, false);
}

void AudioPlaybackController::pauseWithFadeOut()
{
    // The fade-out is asked for outright, so neither m_fadeOutEnabled nor the repeat point is
    // considered, unlike in pause().
    if (isPlayingStatus(playerStatus()))
        playerCommand(PlayerCommand::FadeOut, m_fadeOutTime);
}

void AudioPlaybackController::doActualPlayIncludeFade(bool fade)
{
    if (const auto song = m_currentItemLocalData) {
        bool playable = true;
        // The song is read in its own block, and the call waits for it; that is why capturing the
        // local flag by reference works. With no song set the check is skipped and the player
        // decides.
        song->cvlPerformBlockAndWait([&] { playable = CVLMediaItemLocalData_Import::canPlay(*song); });
        if (!playable)
            return;
    }
    // Playing from the repeat point suppresses the fade-in even when fades are switched on;
    // setupPlayButtonState follows the same rule in its labels.
    const bool fadeIn = fade && m_fadeInEnabled && !m_repeatPlaybackStartPoint;
    const int status = playerStatus();
    if (status == 9) {
        doPlayWithFadeIn(fadeIn, true);
    } else if (isStopped(status)) {
        // Audio sessions need no set-up on this platform.
        doPlayWithFadeIn(fadeIn, false);
    } else if (isPlayingStatus(status)) {
        // A fade-out under way turns back into a fade-in.
        if (fade && playerFadeStatus() == 1)
            playerCommand(PlayerCommand::FadeIn, m_fadeInTime);
    }
}

void AudioPlaybackController::doPlayWithFadeIn(bool fadeIn, bool atEnd)
{
    // Any seek is made before the player starts, so nothing is heard from the old position. When
    // not at the end, the repeat point is used only if it isn't before the playback start: with a
    // start of 10, a point at 12 is sought, while one at 8 leaves the position alone.
    if (atEnd)
        setMediaItemCurrentPositionAndStopScrubbing(m_repeatPlaybackStartPoint ? m_mediaItemPrevStartPosition
                                                                               : m_playbackStartTime);
    else if (m_repeatPlaybackStartPoint && m_mediaItemPrevStartPosition >= m_playbackStartTime)
        setMediaItemCurrentPositionAndStopScrubbing(m_mediaItemPrevStartPosition);
    if (fadeIn)
        playerCommand(PlayerCommand::FadeIn, m_fadeInTime);
    else
        playerCommand(PlayerCommand::Play);
}

// ---- delayed play ----

void AudioPlaybackController::playWithDelay(double seconds)
{
    // The result is needed below: asking to play during a countdown cancels it and plays now,
    // whatever delay is passed. A new countdown begins only when none was running.
    const bool wasCounting = cancelDelayedPlaybackTimer();
    if (seconds <= 0 || wasCounting) {
        doActualPlayIncludeFade(true);
        return;
    }
    setDelayedPlaybackSilence(true);
    // The full delay is shown before the timer exists, because the first tick comes a second
    // later. A delay of 3 shows 3, 2, 1 and then plays.
    setDelayedPlaybackCurrentDelayTime(seconds);
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    onMain([weak](APC &self) {
        self.m_delayedPlaybackTimer = self.scheduleTimer(1.0, true, [weak] {
            if (auto c = weak.lock())
                c->delayedPlaybackTimerFired();
        });
    });
}

void AudioPlaybackController::delayedPlaybackTimerFired()
{
    // Counted in single precision, as the countdown shows it.
    const float remaining = float(m_delayedPlaybackCurrentDelayTime) - 1.0f;
    // Ticks come once a second, so a fractional delay is rounded up: 2.5 goes to 1.5, 0.5 and
    // -0.5, and play starts at the third tick. That agrees with the status text, which shows 3, 2
    // and 1.
    setDelayedPlaybackCurrentDelayTime(double(remaining));
    if (remaining <= 0) {
        // Play is requested before the countdown is torn down, so the silence set by playWithDelay
        // is lifted only afterwards. The countdown ends here even if the song turns out not to be
        // playable.
        doActualPlayIncludeFade(true);
        (void)cancelDelayedPlaybackTimer(); // whether a countdown ran does not matter here
    }
}

bool AudioPlaybackController::cancelDelayedPlaybackTimer()
{
    // Without a timer nothing is reset or announced, and the false tells playWithDelay that no
    // countdown was under way.
    if (!m_delayedPlaybackTimer)
        return false;
    onMain([](APC &self) {
        if (const auto timer = std::exchange(self.m_delayedPlaybackTimer, nullptr))
            timer->invalidate();
        // Set through the setter and not directly, so that the status text and the buttons leave
        // their countdown state too.
        self.setDelayedPlaybackCurrentDelayTime(-1);
        self.setDelayedPlaybackSilence(false);
    });
    return true;
}

void AudioPlaybackController::setDelayedPlaybackCurrentDelayTime(double seconds)
{
    // The status text and the buttons both depend on this value, so they are refreshed here, after
    // it has been stored, and callers needn't do it.
    if (!setOwn(Keys::delayedPlaybackCurrentDelayTime, m_delayedPlaybackCurrentDelayTime, seconds))
        return;
    setupLoopStatusText();
    setupPlayButtonState();
}

std::shared_ptr<PlaybackTimer> AudioPlaybackController::scheduleTimer(double seconds, bool repeats,
                                                                      std::function<void()> fire)
{
    return m_timerSource ? m_timerSource(seconds, repeats, std::move(fire))
                         : makeMainThreadPlaybackTimer(seconds, repeats, std::move(fire));
}

// ---- settings written to the configuration ----

void AudioPlaybackController::setDelayedPlaybackEnabled(bool on)
{
    // Only the configuration is written; m_delayedPlaybackEnabled isn't assigned here, so code
    // that follows this call shouldn't count on the member having changed.
    if (const auto config = m_configData)
        config->cvlPerformBlockAndWait([&] { config->setDelayedPlaybackEnabledAsBool(on); });
}

void AudioPlaybackController::setFadeInEnabled(bool on)
{
    writeConfig([on](CVLConfigData &config) { config.setFadeInEnabled(on); });
}

void AudioPlaybackController::setFadeOutEnabled(bool on)
{
    writeConfig([on](CVLConfigData &config) { config.setFadeOutEnabled(on); });
}

void AudioPlaybackController::setFadeInTime(double seconds)
{
    writeConfig([seconds](CVLConfigData &config) { config.setFadeInTime(seconds); });
}

void AudioPlaybackController::setFadeOutTime(double seconds)
{
    writeConfig([seconds](CVLConfigData &config) { config.setFadeOutTime(seconds); });
}

void AudioPlaybackController::setRepeatPlaybackStartPoint(bool on)
{
    if (const auto config = m_configData)
        config->cvlPerformBlockAndWait([&] { config->setRepeatPlaybackStartPoint(on); });
}

// ---- positions ----

void AudioPlaybackController::setMediaItemPrevStartPosition(double seconds)
{
    // Compared with what the player holds, not with the controller's copy, since the player is the
    // owner of this value.
    if (seconds == playerPreviousStartTime())
        return;
    playerCommand(PlayerCommand::SetPreviousStartTime, seconds);
    // The player announces nothing of it: its new value comes back here.
    changeMediaItemPrevStartPosition(playerPreviousStartTime());
}

void AudioPlaybackController::setMediaItemCurrentPosition(double seconds)
{
    playerCommand(PlayerCommand::Seek, seconds);
}

void AudioPlaybackController::setMediaItemCurrentPositionAndStopScrubbing(double seconds)
{
    playerCommand(PlayerCommand::SeekAndStopScrubbing, seconds);
}

// ---- jumps ----

void AudioPlaybackController::doJumpForwardEnableTranscribe(bool transcribe)
{
    if (transcribe && m_repeatPlaybackStartPoint) {
        // With the repeat point on, this doesn't jump: the point moves up to the current position.
        // If nothing is playing, play() starts and doPlayWithFadeIn seeks to that new point.
        setMediaItemPrevStartPosition(m_mediaItemCurrentPosition);
        if (!playerIsPlaying())
            play();
        return;
    }
    // Limited to the playback end: at 118 with a jump of 5 and an end of 120 the target is 120,
    // not 123.
    setMediaItemCurrentPositionAndStopScrubbing(
        std::min(m_playbackEndTime, m_mediaItemCurrentPosition + m_jumpForwardSeconds));
}

void AudioPlaybackController::doJumpBackwardEnableTranscribe(bool transcribe)
{
    const double target = transcribe && m_repeatPlaybackStartPoint ? m_mediaItemPrevStartPosition
                                                                   : playerCurrentTime() - m_jumpBackwardSeconds;
    // The lower limit covers both targets. At 12 with a jump of 5 and a start of 10, the 7 becomes
    // 10, and a repeat point before the start is raised in the same way.
    setMediaItemCurrentPositionAndStopScrubbing(std::max(m_playbackStartTime, target));
}

void AudioPlaybackController::jumpForward()
{
    doJumpForwardEnableTranscribe(false);
}

void AudioPlaybackController::jumpBackward()
{
    doJumpBackwardEnableTranscribe(false);
}

void AudioPlaybackController::jumpForwardOrMoveAndPlay()
{
    doJumpForwardEnableTranscribe(true);
}

void AudioPlaybackController::jumpBackwardOrPlayAtPoint()
{
    doJumpBackwardEnableTranscribe(true);
}

void AudioPlaybackController::transcribeMoveAndPlay()
{
    // Does nothing without the repeat point, whereas jumpForwardOrMoveAndPlay falls back to an
    // ordinary jump.
    if (m_repeatPlaybackStartPoint)
        doJumpForwardEnableTranscribe(true);
}

void AudioPlaybackController::transcribePlayAtPoint()
{
    if (m_repeatPlaybackStartPoint)
        doJumpBackwardEnableTranscribe(true);
}

// ---- button states ----

void AudioPlaybackController::setPlayButtonState(int state)
{
    if (state == m_playButtonState)
        return;
    willChangeValueForKey(Keys::playButtonState);
    m_playButtonState = state;
    // The state is the index, so the order has to match the numbers chosen in
    // setupPlayButtonState. States 7 and 9 share a label but differ in meaning: 9 is a pause
    // pressed while a fade-out runs.
    static const char *const keys[] = {"Play",
                                       "Play",
                                       "Play (Fade-In)",
                                       "Play from Point",
                                       "Play from Point (Delayed)",
                                       "Play (Delayed)",
                                       "Play (Delayed, Fade-In)",
                                       "Pause",
                                       "Pause (Fade-Out)",
                                       "Pause"};
    // Guards the table access; a state outside 0 to 9 is still stored and announced, but the label
    // stays as it was. The label changes before the state's own announcement ends, so an observer
    // of the state finds the two in step.
    if (state >= 0 && state <= 9)
        changeValue(Keys::playPauseLabel, m_playPauseLabel, text(QString::fromLatin1(keys[state])));
    didChangeValueForKey(Keys::playButtonState);
}

void AudioPlaybackController::setFadeInOutState(int state)
{
    if (state == m_fadeInOutState)
        return;
    willChangeValueForKey(Keys::fadeInOutState);
    m_fadeInOutState = state;
    if (state >= 0 && state <= 2) {
        changeValue(Keys::fadeInOutLabel, m_fadeInOutLabel, text(state == 2 ? "Fade-In" : "Fade-Out"));
        // State 0 means there is nothing to fade: it gets the "Fade-Out" label, but the button is
        // marked unavailable.
        changeValue(Keys::canFadeInOrOut, m_canFadeInOrOut, state != 0);
    }
    didChangeValueForKey(Keys::fadeInOutState);
}

void AudioPlaybackController::setDelayPlayButtonState(int state)
{
    if (state == m_delayPlayButtonState)
        return;
    willChangeValueForKey(Keys::delayPlayButtonState);
    m_delayPlayButtonState = state;
    QString label;
    switch (state) {
    case 0:
    case 5:
        label = text("Delayed Play");
        break;
    case 1:
        label = text(m_fadeInEnabled ? "Play (No Fade-In)" : "Play");
        break;
    case 6:
        label = text("Delayed Play (Fade-In)");
        break;
    case 7:
        label = text("Pause (No Fade-Out)");
        break;
    default:
        break;
    }
    // A null label marks a state without a text of its own, which keeps the previous label.
    // setupPlayButtonState uses 0, 1, 5, 6 and 7, and those all have one.
    if (!label.isNull())
        changeValue(Keys::delayPlayLabel, m_delayPlayLabel, label);
    didChangeValueForKey(Keys::delayPlayButtonState);
}

void AudioPlaybackController::setupPlayButtonState()
{
    const int status = playerStatus();
    // Zero is the result for a status that is neither stopped nor playing, so each state is given
    // a value only where it applies.
    int play = 0, fade = 0, delayed = 0;
    if (isStopped(status)) {
        fade = 2;
        if (m_delayedPlaybackCurrentDelayTime > 0) {
            // During a countdown the play button starts at once, so its label has no "(Delayed)".
            // With fade-in on and no repeat point the result is play 2, "Play (Fade-In)", beside
            // delayed 1, "Play (No Fade-In)".
            play = m_repeatPlaybackStartPoint ? 3 : m_fadeInEnabled ? 2 : 1;
            delayed = 1;
        } else if (m_repeatPlaybackStartPoint) {
            // The repeat point is considered before the fade-in because playing from it drops the
            // fade.
            play = m_delayedPlaybackEnabled ? 4 : 3;
            delayed = 5;
        } else if (m_fadeInEnabled) {
            play = m_delayedPlaybackEnabled ? 6 : 2;
            delayed = 6;
        } else {
            play = m_delayedPlaybackEnabled ? 5 : 1;
            delayed = 5;
        }
    } else if (isPlayingStatus(status)) {
        const int fadeStatus = playerFadeStatus();
        if (fadeStatus == 0 || fadeStatus == 2) {
            // The same condition as in pause(), so the label promises a fade-out only when
            // pressing the button would start one.
            play = m_fadeOutEnabled && !m_repeatPlaybackStartPoint ? 8 : 7;
            fade = 1;
        } else if (fadeStatus == 1) {
            play = 9;
            fade = 2;
        }
        delayed = 7;
    }
    // Each setter returns early when its state is unchanged, so this method can be called after
    // any change without sending needless announcements.
    setPlayButtonState(play);
    setFadeInOutState(fade);
    setDelayPlayButtonState(delayed);
}
