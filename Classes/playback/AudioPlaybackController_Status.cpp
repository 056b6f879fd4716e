// Tempo, pitch and quality; the player's status and time; the playhead action.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "TempoChange.h"
#include "ValueTrace.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;

} // namespace

// ---- tempo and pitch ----

void AudioPlaybackController::setTempoChange(float change)
{
    if (!m_audioPlayer)
        return;
    announceOnMain(Keys::tempoChange, [this, change] {
        pf::ValueTrace::pass("controller", change);
        // A step of the trainer is published when heard; the flag it left is used up here.
        const bool whenHeard = nextTempoChangeAsync();
        m_audioPlayer->requestTempoChange({change, whenHeard});
        if (whenHeard)
            setNextTempoChangeAsync(false);
    });
}

void AudioPlaybackController::setPitchSemiTones(float semitones)
{
    if (!m_audioPlayer)
        return;
    announceOnMain(Keys::pitchSemiTones, [this, semitones] {
        const bool whenHeard = nextPitchChangeAsync();
        m_audioPlayer->requestPitchSemiTones({semitones, whenHeard});
        if (whenHeard)
            setNextPitchChangeAsync(false);
    });
}

void AudioPlaybackController::setNextTempoChangeAsync(bool on)
{
    announceOnMain(Keys::nextTempoChangeAsync,
                   [this, on] { CVLEnginePlaybackController::setNextTempoChangeAsync(on); });
}

void AudioPlaybackController::setNextPitchChangeAsync(bool on)
{
    announceOnMain(Keys::nextPitchChangeAsync,
                   [this, on] { CVLEnginePlaybackController::setNextPitchChangeAsync(on); });
}

// Off the main thread the change is made at once (the caller relies on it)
// and its announcement follows on the main thread, where the views observe.
void AudioPlaybackController::announceOnMain(const QString &key, const std::function<void()> &change)
{
    if (pf::DispatchQueue::isMainThread()) {
        willChangeValueForKey(key);
        change();
        didChangeValueForKey(key);
        return;
    }
    change();
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, key] {
        if (auto self = weak.lock()) {
            self->willChangeValueForKey(key);
            self->didChangeValueForKey(key);
        }
    });
}

float AudioPlaybackController::pitchInRange(float semitones) const
{
    const double rounded = std::round(double(semitones) / 0.01) * 0.01;
    return float(std::clamp(rounded, m_pitchRange.minimum, m_pitchRange.maximum));
}

void AudioPlaybackController::checkTempoPitchRanges()
{
    const auto clampInto = [](const Params &set, CVLPlaybackParamsRange range, bool tempo) {
        if (!set)
            return;
        std::weak_ptr<CVLPlaybackParams> weak = set;
        set->cvlPerformBlock([weak, range, tempo] {
            auto params = weak.lock();
            if (!params)
                return;
            const float value = tempo ? params->tempoAsFloat() : params->pitchAsFloat();
            const float clamped =
                tempo ? float(pf::TempoChange::fromPercent(value).clampedTo({range.minimum, range.maximum}).percent())
                      : float(std::clamp(double(value), range.minimum, range.maximum));
            if (clamped == value)
                return;
            if (tempo)
                params->setTempoAsFloat(clamped);
            else
                params->setPitchAsFloatNoRounding(clamped);
        });
    };
    clampInto(tempoPlaybackParams(), m_tempoRange, true);
    clampInto(pitchPlaybackParams(), m_pitchRange, false);
}

// ---- quality ----

void AudioPlaybackController::setAudioQualityDesired(CVLAudioQuality quality)
{
    if (quality != m_audioQualityDesired)
        setAudioQuality(quality, QString());
}

void AudioPlaybackController::setAudioQuality(CVLAudioQuality quality, const QString &reason)
{
    if (quality == m_audioQualityDesired) {
        setAudioPlayerQuality(quality, reason);
        return;
    }
    changeValue(Keys::audioQualityDesired, m_audioQualityDesired, quality);
    // A later choice, stored meanwhile, must not be overwritten by this one.
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    writeConfig([weak, quality](CVLConfigData &config) {
        auto self = weak.lock();
        if (self && self->m_audioQualityDesired == quality && config.audioQualityAsEnum() != toStored(quality))
            config.setAudioQualityAsEnum(toStored(quality));
    });
    setAudioPlayerQuality(quality, reason);
    pf::NotificationCenter::defaultCenter().post(
        kCVLAudioPlayerSettingsQualityChangeNotification, this,
        {{CVLConfigData::Keys::audioQuality, CVLConfigData::keyForAudioPlayerQuality(toStored(quality))}});
}

void AudioPlaybackController::setAudioPlayerQuality(CVLAudioQuality quality, const QString &reason)
{
    if (!m_audioPlayer)
        return;
    const CVLAudioQuality old = m_audioPlayer->audioQuality();
    const bool changed = quality != old;
    if (changed) {
        willChangeValueForKey(Keys::audioPlayerQuality);
        // The new ranges may not hold what the sets ask for: the player's
        // quality observation clamps the sets then, reading each set's value
        // as it is by that time, so that a pitch chosen meanwhile stays.
        m_audioPlayer->setAudioQuality(quality);
        didChangeValueForKey(Keys::audioPlayerQuality);
    }
    const bool reasonChanged = reason != m_audioQualityReason;
    if (reasonChanged)
        m_audioQualityReason = reason;
    if (!changed && !reasonChanged)
        return;
    QVariantMap info{{QStringLiteral("fromAudioQuality"), toStored(old)},
                     {QStringLiteral("toAudioQuality"), toStored(quality)}};
    if (!reason.isEmpty())
        info.insert(QStringLiteral("reason"), reason);
    pf::NotificationCenter::defaultCenter().post(kAudioPlaybackControllerDidChangeAudioQuality, this, info);
}

QString AudioPlaybackController::localizedStringForCurrentAudioQuality() const
{
    return CVLConfigData::localizedStringForAudioPlayerQuality(toStored(audioPlayerQuality()));
}

QString AudioPlaybackController::localizedStringForDesiredAudioQuality() const
{
    return CVLConfigData::localizedStringForAudioPlayerQuality(toStored(m_audioQualityDesired));
}

// ---- output values ----

namespace {

// Writes into the set in force, waiting for its queue, only a different value.
void writeSet(const std::shared_ptr<CVLPlaybackParams> &set, float value, float (CVLPlaybackParams::*get)() const,
              void (CVLPlaybackParams::*put)(float))
{
    if (!set)
        return;
    set->cvlPerformBlockAndWait([&] {
        if ((set.get()->*get)() != value)
            (set.get()->*put)(value);
    });
}

} // namespace

void AudioPlaybackController::setOutputTempoChange(float change)
{
    writeSet(tempoPlaybackParams(), change, &CVLPlaybackParams::tempoAsFloat, &CVLPlaybackParams::setTempoAsFloat);
}

void AudioPlaybackController::setOutputPitchSemiTones(float semitones)
{
    writeSet(pitchPlaybackParams(), semitones, &CVLPlaybackParams::pitchAsFloat, &CVLPlaybackParams::setPitchAsFloat);
}

void AudioPlaybackController::setOutputFileGain(float gain)
{
    writeSet(mediaGainPlaybackParams(), gain, &CVLPlaybackParams::fileGainAsFloat,
             &CVLPlaybackParams::setFileGainAsFloat);
}

void AudioPlaybackController::setOutputFilePan(float pan)
{
    writeSet(mediaPanPlaybackParams(), pan, &CVLPlaybackParams::filePanAsFloat, &CVLPlaybackParams::setFilePanAsFloat);
}

void AudioPlaybackController::setOutputBPM(float bpm)
{
    changeValue(Keys::outputBPM, m_outputBPM, bpm);
}

void AudioPlaybackController::setSongTempo(float bpm)
{
    m_songTempo = bpm;
    updateOutputBPM();
}

// The song's tempo as heard: its stored tempo scaled by the tempo change heard.
void AudioPlaybackController::updateOutputBPM()
{
    const bool known = m_currentItemLocalData || m_songTempo > 0;
    const float bpm =
        known ? std::max(m_songTempo, 0.0f) * float(pf::TempoChange::fromPercent(m_outputTempoChange).rate()) : 0.0f;
    const QString text = known ? tr("%1 BPM").arg(double(bpm), 0, 'f', 0) : QString();
    const QString value = known ? QString::number(double(bpm), 'f', 0) : QString();
    const auto apply = [bpm, text, value](APC &c) {
        c.setOutputBPM(bpm);
        c.setOutputBPMValue(value);
        c.setOutputBPMText(text);
    };
    if (pf::DispatchQueue::isMainThread()) {
        apply(*this);
        return;
    }
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, apply] {
        if (auto self = weak.lock())
            apply(*self);
    });
}

// ---- playing flag and playhead action ----

void AudioPlaybackController::setIsPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    willChangeValueForKey(Keys::isPlaying);
    m_isPlaying = playing;
    updateCanSkipToMarksBooleans();
    setupSilenceMode();
    didChangeValueForKey(Keys::isPlaying);
}

void AudioPlaybackController::setPlayheadAction(uint64_t action, double time)
{
    if (action == m_playheadAction && time == m_playheadActionTime)
        return;
    willChangeValueForKey(Keys::playheadAction);
    m_playheadAction = action;
    setPlayheadActionTime(time);
    didChangeValueForKey(Keys::playheadAction);
    switch (action) {
    case CVLPlayheadActionStop:
        // The playhead also stops while a delay is heard or the output stalls
        // (a loaded machine): the song is still playing as far as the user
        // and the desktop are concerned, only its position holds still.
        updateCurrentItemNowPlayingInfoIsPlaying(m_isPlaying && playerIsPlaying());
        break;
    case 4: // End Scrolling
    case 5: // JumpPending
    case 6: // Jump
        updateCurrentItemNowPlayingInfoIsPlaying(true);
        break;
    case CVLPlayheadActionTempo:
        updateCurrentItemNowPlayingInfoForTempoChange();
        break;
    default:
        break;
    }
}

// ---- transport the status handling relies on ----

// ---- the player's status and time ----

void AudioPlaybackController::handleAudioPlayerStatusChanged(const pf::Notification &notification)
{
    const int status = notification.userInfo.value(QStringLiteral("status")).toInt();
    setupPlayButtonState();
    switch (status) {
    case CVLAudioPlayerStatusReady:
        if (m_isPlaying)
            play();
        break;
    case CVLAudioPlayerStatusPlaying:
        stampCurrentItemPlayed();
        [[fallthrough]];
    case CVLAudioPlayerStatusStopPending:
    case CVLAudioPlayerStatusEndPending:
        if (!m_isPlaying)
            setIsPlaying(true);
        break;
    case CVLAudioPlayerStatusStopReached:
        pauseNoFade();
        break;
    case CVLAudioPlayerStatusEndReached:
        if (playerExportStatus() != 0) {
            stop();
        } else if (m_stopAtEndOfSong) {
            stop();
            if (m_nextTrackAfterStop)
                (void)nextItemResetLastPlayedPosition(true); // the end of the list is announced there
        } else {
            nextItem();
        }
        break;
    case CVLAudioPlayerStatusStopped:
        if (m_isPlaying)
            setIsPlaying(false);
        break;
    default:
        break;
    }
    updateLoopControlPositionsForce(false);
}

void AudioPlaybackController::handleAudioPlayerCurrentTimeChanged(const pf::Notification &notification)
{
    const double time = notification.userInfo.value(QStringLiteral("currentTime")).toDouble();
    // Written only when it flips: every tick while playing says the same, and
    // an observed object's write costs a look-up for listeners even unheard.
    if (const bool fromPlayer = notification.userInfo.value(QStringLiteral("fromPlayer")).toBool();
        fromPlayer != m_positionUpdatedByPlayer)
        setMediaItemPositionUpdatedByPlayer(fromPlayer);
    if (time == m_mediaItemCurrentPosition)
        return;
    willChangeValueForKey(Keys::mediaItemCurrentPosition);
    m_mediaItemCurrentPosition = time;
    didChangeValueForKey(Keys::mediaItemCurrentPosition);
    if (m_mode == CVLPlayerMode::Export)
        return;
    // A position that moved other than by playing (a jump, a stop going back
    // to the start, a scrub while paused) is told to the desktop at once: the
    // playhead actions that refresh it may have come before the move. So is
    // one the player reports while not playing: a pause is told when it
    // begins, and its fade-out is still heard, and reported, after that.
    if (!mediaItemPositionUpdatedByPlayer() || !m_isPlaying)
        updateCurrentItemNowPlayingInfoIsPlaying(m_isPlaying && playerIsPlaying());
    if (playerIsPlaying()) {
        // Written every other second while playing, and on every tick while
        // the end is being heard, so that a restart resumes close to it.
        const int second = int(time);
        if ((second % 2 == 0 && second != m_mediaItemLastSavedPosition) ||
            playerStatus() == CVLAudioPlayerStatusEndPending) {
            m_mediaItemLastSavedPosition = second;
            saveCurrentItemStateSaveLastPosition(true, false, false);
        }
    }
    updateLoopControlPositionsForce(false);
    refreshStatesForVisibility();
}
