// Fusebox (the live input mixed with the song): the mode mirror and switch,
// the status notification, the input latency choice, the silence mode and the
// states refreshed when playback becomes visible.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLAudioDevice.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemSettingsSummary.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;

// The live-input modes whose device buffer the latency choice sets.
constexpr CVLPlayerMode kInputLatencyModes[] = {CVLPlayerMode::Fusebox, CVLPlayerMode::PlaybackInputBuffer};
// The mode the chosen latency is read back from.
constexpr CVLPlayerMode kInputLatencyReadBackMode = CVLPlayerMode::Fusebox;

QVariant textOrNull(const QString &text)
{
    return text.isNull() ? QVariant::fromValue(pf::Null()) : QVariant(text);
}

} // namespace

bool AudioPlaybackController::fuseboxEnabledFromPlayerMode(CVLPlayerMode mode)
{
    return mode == CVLPlayerMode::FuseboxAsked || mode == CVLPlayerMode::Fusebox;
}

void AudioPlaybackController::setMode(CVLPlayerMode mode)
{
    if (m_audioPlayer)
        m_audioPlayer->setMode(mode);
}

// Every report of the player's mode is announced (the views re-read it) and
// posts the status; the switch is announced only when it flips.
void AudioPlaybackController::doSetMode(CVLPlayerMode mode)
{
    willChangeValueForKey(Keys::mode);
    m_mode = mode;
    const bool enabled = fuseboxEnabledFromPlayerMode(mode);
    if (enabled != m_fuseboxEnabled) {
        willChangeValueForKey(Keys::fuseboxEnabled);
        m_fuseboxEnabled = enabled;
        didChangeValueForKey(Keys::fuseboxEnabled);
    }
    didChangeValueForKey(Keys::mode);
    postFuseboxStatusChangeNotification();
}

// The player turns a request for 1 into 0 and for 2 into 3, so only 0 and 3
// are ever current; 4 (export) and 5 are left alone.
void AudioPlaybackController::setFuseboxEnabled(bool on)
{
    using enum CVLPlayerMode;
    if (m_mode == Playback && on)
        setMode(Fusebox);
    else if (m_mode == PlaybackAlwaysOn && on)
        setMode(FuseboxAsked);
    else if (m_mode == FuseboxAsked && !on)
        setMode(PlaybackAlwaysOn);
    else if (m_mode == Fusebox && !on)
        setMode(Playback);
}

void AudioPlaybackController::postFuseboxStatusChangeNotification()
{
    // Collected now, on the calling thread; posted later on the main queue.
    const CVLPlayerMode mode = m_audioPlayer ? m_audioPlayer->mode() : m_mode;
    const auto device = m_audioPlayer ? m_audioPlayer->inputDevice() : nullptr;
    const bool hasSources = device && !device->dataSourceNames().isEmpty();
    QVariantMap info;
    info.insert(QStringLiteral("Enabled"), fuseboxEnabledFromPlayerMode(mode));
    info.insert(QStringLiteral("DeviceName"), textOrNull(device ? device->displayName() : QString()));
    info.insert(QStringLiteral("SourceName"), textOrNull(hasSources ? device->dataSourceName() : QString()));
    info.insert(QStringLiteral("Settings"),
                textOrNull(m_settingsSummary ? m_settingsSummary->inputSettingsSummary() : QString()));
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, info] {
        if (auto self = weak.lock())
            pf::NotificationCenter::defaultCenter().post(kFuseboxStatusChangedNotification, self.get(), info);
    });
}

void AudioPlaybackController::restartAudioPlayer()
{
    if (m_audioPlayer)
        m_audioPlayer->restart();
}

// ---- input latency ----

void AudioPlaybackController::setupInputLatencyChoices()
{
    const auto frames = [](int choice) { return qulonglong(CVLTimeStretchAudioPlayer::framesForLatency(choice)); };
    m_inputLatencyChoices = {tr("Low (%1 frames)").arg(frames(0)), tr("Normal (%1 frames)").arg(frames(1)),
                             tr("High (%1 frames)").arg(frames(2))};
    m_inputLatencyToolTip = tr("Set lower to reduce the delay between the input (instrument) and output (speakers). "
                               "Lower latency requires more CPU power.");
    // No choice kept reads as 0, the lowest latency.
    setInputLatency(int(pf::UserDefaults::standardUserDefaults()->integerForKey(kInputLatencyDefaultsKey)));
}

// The default keeps what the user picked; the property shows what the player
// holds after the change.
void AudioPlaybackController::setInputLatency(int latency)
{
    const uint32_t frames = CVLTimeStretchAudioPlayer::framesForLatency(latency);
    pf::UserDefaults::standardUserDefaults()->setInteger(latency, kInputLatencyDefaultsKey);
    int heldChoice = CVLTimeStretchAudioPlayer::latencyForFrames(frames);
    if (m_audioPlayer) {
        for (CVLPlayerMode mode : kInputLatencyModes)
            m_audioPlayer->setDeviceBufferFramesForMode(frames, mode);
        heldChoice = CVLTimeStretchAudioPlayer::latencyForFrames(
            m_audioPlayer->deviceBufferFramesForMode(kInputLatencyReadBackMode));
    }
    changeValue(Keys::inputLatency, m_inputLatency, heldChoice);
}

bool AudioPlaybackController::inputLatencySupported(int choice) const
{
    const auto device = m_audioPlayer ? m_audioPlayer->inputDevice() : nullptr;
    if (!device)
        return false;
    const double frames = CVLTimeStretchAudioPlayer::framesForLatency(choice);
    const auto range = device->bufferSizeRange();
    return range[0] <= frames && frames <= range[1];
}

// ---- silence ----

void AudioPlaybackController::setSilenceMode(bool on)
{
    if (on == m_silenceMode)
        return;
    willChangeValueForKey(Keys::silenceMode);
    m_silenceMode = on;
    setupSilenceMode();
    didChangeValueForKey(Keys::silenceMode);
}

// The output keeps running while the song plays, the user asked for it, or a
// delayed start counts down.
void AudioPlaybackController::setupSilenceMode()
{
    if (m_audioPlayer)
        m_audioPlayer->setSilenceMode(m_isPlaying || m_silenceMode || m_delayedPlaybackSilence);
}

// ---- visibility ----

void AudioPlaybackController::refreshStatesForVisibility()
{
    // Construction registers the controller before there is anything to refresh.
    if (!uiIsVisible() || !m_engine)
        return;
    updateNextPreviousItemExists();
    updateLoopControlStates();
    if (const auto song = m_currentItemLocalData) {
        std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
        song->cvlPerformBlock([weak] {
            if (auto self = weak.lock()) {
                self->updateCanDeleteAudioMark();
                self->updateCanSkipToMarksBooleans();
            }
        });
    }
}
