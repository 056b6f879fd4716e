#pragma once
// The playback model the whole interface binds to: it owns the player, the
// marks-and-loops engine and the settings summary, mirrors the configuration
// and the player into observable properties, and follows the player's status
// and time. Values that belong to the configuration are written there by the
// public setters and come back through the mirror to the doSet operations.
//
// Ownership is single: the engine and the settings summary refer back to the
// controller without keeping it alive, and `teardown` (run by the destructor
// and by the owner before letting go) removes every observation it made.
#include "AudioPlaybackController_ItemsLock.h"
#include "AudioPlaybackController_Timers.h"
#include "CVLAudioMarkProxy.h"
#include "CVLEnginePlaybackController.h"
#include "CVLPlaybackParamsProvider.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "DispatchQueue.h"
#include "KeyWatch.h"

#include <QRandomGenerator>
#include <QUrl>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CVLAudioMark;
class CVLIMediaItem;
class CVLMediaPlaylist;
class CVLAudioMarkProxy;
class AudioImportController;
class CVLAudioDeviceManager;
class CVLMediaController;
class EqualizerController;
class CVLAudioPlaybackEngine;
class CVLConfigData;
class CVLKVOManager;
class CVLMediaItemLocalData;
class CVLMediaItemSettingsSummary;
class CVLPlaybackParams;
namespace pf {
class ManagedObject;
}

inline const QString kAPCCurrentItemLocalDataChangedNotification =
    QStringLiteral("kAPCCurrentItemLocalDataChangedNotification");
inline const QString kAudioPlaybackControllerDidReachEndOfPlaylistNotification =
    QStringLiteral("kAudioPlaybackControllerDidReachEndOfPlaylistNotification");
inline const QString kAPCMildChangedNotification = QStringLiteral("mildChangedNotification");
// The quality asked for changed (user info "audioQuality": its stored key).
inline const QString kCVLAudioPlayerSettingsQualityChangeNotification =
    QStringLiteral("CVLAudioPlayerSettingsQualityChangeNotification");
// The player's quality changed, or the reason given for it ("fromAudioQuality", "toAudioQuality", "reason").
inline const QString kAudioPlaybackControllerDidChangeAudioQuality =
    QStringLiteral("kAudioPlaybackControllerDidChangeAudioQuality");
// Posted before several properties change as one edit (user-info: key -> the object they belong to).
inline const QString kAPCWillChangeProperties = QStringLiteral("kAPCWillChangeProperties");

class AudioPlaybackController : public CVLEnginePlaybackController, public CVLTimeStretchAudioPlayerDelegate {
    PF_KEY_TABLE
    friend class AudioPlaybackControllerKeyList;

public:
    using Ref = std::shared_ptr<AudioPlaybackController>;
    using Params = std::shared_ptr<CVLPlaybackParams>;
    using Mark = std::shared_ptr<CVLAudioMark>;
    using Song = std::shared_ptr<CVLMediaItemLocalData>;

    static constexpr uint64_t kNotFound = uint64_t(INT64_MAX);

    static inline const QString kShuffleDefaultsKey =
        QStringLiteral("com.corvellasoft.AudioPlaybackController.shuffle");
    static inline const QString kAutoSelectDefaultsKey =
        QStringLiteral("com.corvellasoft.AudioPlaybackController.autoSelectOnSecondaryMarkNavigation");
    static inline const QString kInputLatencyDefaultsKey =
        QStringLiteral("com.corvellasoft.AudioPlayback.InputLatency");
    static inline const QString kAutoSetupLoopsDefaultsKey =
        QStringLiteral("com.corvellasoft.Practyx.AutoSetupLoopsBetweenMarks");
    static inline const QString kOutputClipDefaultsKey = QStringLiteral("com.corvellasoft.Practyx.OutputClipEnabled");

    // The controller's keys: the key table, the announcements, the configuration
    // mirror and the observers all spell them from here. What the controller
    // mirrors from the player under the player's own name is the player's key.
    using PlayerKeys = CVLTimeStretchAudioPlayer::Keys;
    struct Keys {
        // The parameter sets in force and the defaults; the six the engine
        // observes (and its auto-loop flag) are the engine's keys.
        static inline const QString &tempoPlaybackParams = CVLEnginePlaybackController::kTempoPlaybackParamsKey;
        static inline const QString &pitchPlaybackParams = CVLEnginePlaybackController::kPitchPlaybackParamsKey;
        static inline const QString &mediaGainPlaybackParams = CVLEnginePlaybackController::kMediaGainPlaybackParamsKey;
        static inline const QString &mediaPanPlaybackParams = CVLEnginePlaybackController::kMediaPanPlaybackParamsKey;
        static inline const QString &inputGainPlaybackParams = CVLEnginePlaybackController::kInputGainPlaybackParamsKey;
        static inline const QString &inputPanPlaybackParams = CVLEnginePlaybackController::kInputPanPlaybackParamsKey;
        static inline const QString &autoSetupLoopBetweenMarks =
            CVLEnginePlaybackController::kAutoSetupLoopBetweenMarksKey;
        static inline const QString mediaPanModePlaybackParams = QStringLiteral("mediaPanModePlaybackParams");
        static inline const QString inputPanModePlaybackParams = QStringLiteral("inputPanModePlaybackParams");
        static inline const QString defaultPlaybackParams = QStringLiteral("defaultPlaybackParams");
        static inline const QString seguePlaybackParams = QStringLiteral("seguePlaybackParams");
        static inline const QString stereoSeparationPlaybackParams = QStringLiteral("stereoSeparationPlaybackParams");
        // The objects the controller owns or is given.
        static inline const QString settingsSummary = QStringLiteral("settingsSummary");
        static inline const QString configData = QStringLiteral("configData");
        static inline const QString presetController = QStringLiteral("presetController");
        static inline const QString audioDeviceManager = QStringLiteral("audioDeviceManager");
        static inline const QString cvlMediaController = QStringLiteral("cvlMediaController");
        static inline const QString audioPlayer = QStringLiteral("audioPlayer");
        static inline const QString engine = QStringLiteral("engine");
        static inline const QString mediaEqController = QStringLiteral("mediaEqController");
        static inline const QString inputEqController = QStringLiteral("inputEqController");
        static inline const QString kvoManager = QStringLiteral("kvoManager");
        // Visibility and the ranges the controls clamp to.
        static inline const QString uiIsVisible = QStringLiteral("uiIsVisible");
        static inline const QString canAnimate = QStringLiteral("canAnimate");
        static inline const QString oldDevice = QStringLiteral("oldDevice");
        static inline const QString tempoRange = QStringLiteral("tempoRange");
        static inline const QString pitchRange = QStringLiteral("pitchRange");
        static inline const QString panRange = QStringLiteral("panRange");
        static inline const QString gainRange = QStringLiteral("gainRange");
        static inline const QString gainRangeDb = QStringLiteral("gainRangeDb");
        // Tempo, pitch and quality, and what the player last made heard.
        static inline const QString tempoChange = QStringLiteral("tempoChange");
        static inline const QString pitchSemiTones = QStringLiteral("pitchSemiTones");
        static inline const QString nextTempoChangeAsync = QStringLiteral("nextTempoChangeAsync");
        static inline const QString nextPitchChangeAsync = QStringLiteral("nextPitchChangeAsync");
        static inline const QString audioQualityDesired = QStringLiteral("audioQualityDesired");
        static inline const QString audioPlayerQuality = QStringLiteral("audioPlayerQuality");
        static inline const QString &outputTempoChange = PlayerKeys::outputTempoChange;
        static inline const QString &outputPitchSemiTones = PlayerKeys::outputPitchSemiTones;
        static inline const QString &outputFileGain = PlayerKeys::outputFileGain;
        static inline const QString outputFileGainDb = QStringLiteral("outputFileGainDb");
        static inline const QString &outputFilePan = PlayerKeys::outputFilePan;
        static inline const QString outputBPM = QStringLiteral("outputBPM");
        static inline const QString outputBPMText = QStringLiteral("outputBPMText");
        static inline const QString outputBPMValue = QStringLiteral("outputBPMValue");
        // What the player reports: mixer, mode, delay and playhead.
        static inline const QString &mixerAudioFileInputGain = PlayerKeys::mixerAudioFileInputGain;
        static inline const QString &mixerAudioFileInputPan = PlayerKeys::mixerAudioFileInputPan;
        static inline const QString &mixerLineInputGain = PlayerKeys::mixerLineInputGain;
        static inline const QString &mixerLineInputPan = PlayerKeys::mixerLineInputPan;
        static inline const QString &mixerOutputGain = PlayerKeys::mixerOutputGain;
        static inline const QString &mode = PlayerKeys::mode;
        static inline const QString fuseboxEnabled = QStringLiteral("fuseboxEnabled");
        static inline const QString &playbackDelayTimeRemaining = PlayerKeys::playbackDelayTimeRemaining;
        static inline const QString mediaItemPrevStartPosition = QStringLiteral("mediaItemPrevStartPosition");
        static inline const QString mediaPanMode = QStringLiteral("mediaPanMode");
        static inline const QString inputPanMode = QStringLiteral("inputPanMode");
        static inline const QString &panModes = CVLPlaybackParamsProvider::panModesKey;
        static inline const QString isPlaying = QStringLiteral("isPlaying");
        static inline const QString playheadAction = QStringLiteral("playheadAction");
        static inline const QString playheadActionTime = QStringLiteral("playheadActionTime");
        // The options mirrored from the configuration.
        static inline const QString stopAtEndOfSong = QStringLiteral("stopAtEndOfSong");
        static inline const QString nextTrackAfterStopAtEndOfSong = QStringLiteral("nextTrackAfterStopAtEndOfSong");
        static inline const QString restartPlaylistWhenReachEnd = QStringLiteral("restartPlaylistWhenReachEnd");
        static inline const QString repeatStopStatusShowsStop = QStringLiteral("repeatStopStatusShowsStop");
        static inline const QString loopDelaySeconds = QStringLiteral("loopDelaySeconds");
        static inline const QString jumpForwardSeconds = QStringLiteral("jumpForwardSeconds");
        static inline const QString jumpBackwardSeconds = QStringLiteral("jumpBackwardSeconds");
        static inline const QString delayedPlaybackEnabled = QStringLiteral("delayedPlaybackEnabled");
        static inline const QString delayedPlaybackTime = QStringLiteral("delayedPlaybackTime");
        static inline const QString repeatPlaybackStartPoint = QStringLiteral("repeatPlaybackStartPoint");
        static inline const QString markSelectionMode = QStringLiteral("markSelectionMode");
        static inline const QString fadeInEnabled = QStringLiteral("fadeInEnabled");
        static inline const QString fadeInTime = QStringLiteral("fadeInTime");
        static inline const QString fadeOutEnabled = QStringLiteral("fadeOutEnabled");
        static inline const QString fadeOutTime = QStringLiteral("fadeOutTime");
        static inline const QString displayAudioMarksDuringPlayback = QStringLiteral("displayAudioMarksDuringPlayback");
        static inline const QString displayAudioMarkDisplayTime = QStringLiteral("displayAudioMarkDisplayTime");
        static inline const QString displayAudioMarkLeadInTime = QStringLiteral("displayAudioMarkLeadInTime");
        // The current song.
        static inline const QString mediaItemCurrentPosition = QStringLiteral("mediaItemCurrentPosition");
        static inline const QString mediaItemPositionUpdatedByPlayer =
            QStringLiteral("mediaItemPositionUpdatedByPlayer");
        static inline const QString mediaItemLastSavedPosition = QStringLiteral("mediaItemLastSavedPosition");
        static inline const QString currentItemLocalData = QStringLiteral("currentItemLocalData");
        static inline const QString currentItemIndex = QStringLiteral("currentItemIndex");
        static inline const QString currentItemLocalDataChanging = QStringLiteral("currentItemLocalDataChanging");
        static inline const QString currentItemPid = QStringLiteral("currentItemPid");
        static inline const QString mediaItemDuration = QStringLiteral("mediaItemDuration");
        static inline const QString mildTitleAndNotes = QStringLiteral("mildTitleAndNotes");
        static inline const QString didCheckAllMildIsCurrentItem = QStringLiteral("didCheckAllMildIsCurrentItem");
        static inline const QString &loopTrainerEnabled = CVLEnginePlaybackController::kLoopTrainerEnabledKey;
        static inline const QString loopTrainerUserTempo = QStringLiteral("loopTrainerUserTempo");
        static inline const QString loopTrainerUserPitch = QStringLiteral("loopTrainerUserPitch");
        static inline const QString segue = QStringLiteral("segue");
        static inline const QString currentItemFailureRetries = QStringLiteral("currentItemFailureRetries");
        static inline const QString currentItemNowPlayingInfo = QStringLiteral("currentItemNowPlayingInfo");
        static inline const QString currentItemWaveFormData = QStringLiteral("currentItemWaveFormData");
        static inline const QString waveFormDataLoadingForMild = QStringLiteral("waveFormDataLoadingForMild");
        static inline const QString waveFormDataLoadedForMild = QStringLiteral("waveFormDataLoadedForMild");
        static inline const QString lastPromptedFailedImportPath = QStringLiteral("lastPromptedFailedImportPath");
        // Marks and their selection.
        static inline const QString sortedAudioMarkArray = QStringLiteral("sortedAudioMarkArray");
        static inline const QString sortedAudioMarkProxyArray = QStringLiteral("sortedAudioMarkProxyArray");
        static inline const QString autoLoopEnabledAndThereAreMarks = QStringLiteral("autoLoopEnabledAndThereAreMarks");
        static inline const QString audioMarkCurrent = QStringLiteral("audioMarkCurrent");
        static inline const QString audioMarkForCurrentTime = QStringLiteral("audioMarkForCurrentTime");
        static inline const QString audioMarkForSegueControls = QStringLiteral("audioMarkForSegueControls");
        static inline const QString audioMarkCurrentNonLoop = QStringLiteral("audioMarkCurrentNonLoop");
        static inline const QString audioMarkCurrentLoop = QStringLiteral("audioMarkCurrentLoop");
        static inline const QString audioMarkUpNext = QStringLiteral("audioMarkUpNext");
        static inline const QString audioMarkForLoopA = QStringLiteral("audioMarkForLoopA");
        static inline const QString audioMarkForLoopB = QStringLiteral("audioMarkForLoopB");
        static inline const QString audioMarkSecondarySelect = QStringLiteral("audioMarkSecondarySelect");
        static inline const QString audioMarkSelectedByUser = QStringLiteral("audioMarkSelectedByUser");
        static inline const QString audioMarkSelectedByUserSetByUser =
            QStringLiteral("audioMarkSelectedByUserSetByUser");
        static inline const QString shuffle = QStringLiteral("shuffle");
        static inline const QString shuffleIndex = QStringLiteral("shuffleIndex");
        static inline const QString autoSelectOnSecondaryMarkNavigation =
            QStringLiteral("autoSelectOnSecondaryMarkNavigation");
        // Line input, latency and clipping.
        static inline const QString outputClipEnabled = QStringLiteral("outputClipEnabled");
        static inline const QString showingLoopControls = QStringLiteral("showingLoopControls");
        static inline const QString playbackPlaylistName = QStringLiteral("playbackPlaylistName");
        static inline const QString inputLatencyChoices = QStringLiteral("inputLatencyChoices");
        static inline const QString inputLatencyToolTip = QStringLiteral("inputLatencyToolTip");
        static inline const QString offsetForMarkPlacementDuringPlayback =
            QStringLiteral("offsetForMarkPlacementDuringPlayback");
        static inline const QString inputGainAvailable = QStringLiteral("inputGainAvailable");
        static inline const QString inputGain = QStringLiteral("inputGain");
        static inline const QString inputLatency = QStringLiteral("inputLatency");
        // Loops and mark navigation.
        static inline const QString canDeleteMark = QStringLiteral("canDeleteMark");
        static inline const QString canDeleteLoopMark = QStringLiteral("canDeleteLoopMark");
        static inline const QString canSkipToNextMark = QStringLiteral("canSkipToNextMark");
        static inline const QString canSkipToPrevMark = QStringLiteral("canSkipToPrevMark");
        static inline const QString loopEnabled = QStringLiteral("loopEnabled");
        static inline const QString loopType = QStringLiteral("loopType");
        static inline const QString loopDelayType = QStringLiteral("loopDelayType");
        static inline const QString loopPositionA = QStringLiteral("loopPositionA");
        static inline const QString loopPositionB = QStringLiteral("loopPositionB");
        static inline const QString playbackStartTime = QStringLiteral("playbackStartTime");
        static inline const QString playbackEndTime = QStringLiteral("playbackEndTime");
        static inline const QString loopPositionAMinimum = QStringLiteral("loopPositionAMinimum");
        static inline const QString loopPositionBMaximum = QStringLiteral("loopPositionBMaximum");
        static inline const QString loopAButtonEnabled = QStringLiteral("loopAButtonEnabled");
        static inline const QString loopBButtonEnabled = QStringLiteral("loopBButtonEnabled");
        static inline const QString showingAutoLoopAlert = QStringLiteral("showingAutoLoopAlert");
        static inline const QString loopStatusLabelText = QStringLiteral("loopStatusLabelText");
        static inline const QString loopTypeStrings = QStringLiteral("loopTypeStrings");
        static inline const QString loopTypeToolTips = QStringLiteral("loopTypeToolTips");
        static inline const QString loopTypeImages = QStringLiteral("loopTypeImages");
        static inline const QString loopTypePressedImages = QStringLiteral("loopTypePressedImages");
        static inline const QString currentItemSortedAudioMarkArray = QStringLiteral("currentItemSortedAudioMarkArray");
        static inline const QString audioMarkSecondarySelectHide = QStringLiteral("audioMarkSecondarySelectHide");
        // The transport buttons and their labels.
        static inline const QString playButtonState = QStringLiteral("playButtonState");
        static inline const QString playPauseLabel = QStringLiteral("playPauseLabel");
        static inline const QString silenceMode = QStringLiteral("silenceMode");
        static inline const QString skippingToMark = QStringLiteral("skippingToMark");
        static inline const QString navigatingMarks = QStringLiteral("navigatingMarks");
        static inline const QString delayedPlaybackCurrentDelayTime = QStringLiteral("delayedPlaybackCurrentDelayTime");
        static inline const QString delayedPlaybackSilence = QStringLiteral("delayedPlaybackSilence");
        static inline const QString delayPlayButtonState = QStringLiteral("delayPlayButtonState");
        static inline const QString delayPlayLabel = QStringLiteral("delayPlayLabel");
        static inline const QString fadeInOutState = QStringLiteral("fadeInOutState");
        static inline const QString fadeInOutLabel = QStringLiteral("fadeInOutLabel");
        static inline const QString canFadeInOrOut = QStringLiteral("canFadeInOrOut");
        // The queue of songs to play.
        static inline const QString playbackItemsPersistentIDArray = QStringLiteral("playbackItemsPersistentIDArray");
        static inline const QString playbackItemSummaryArray = QStringLiteral("playbackItemSummaryArray");
        static inline const QString playbackItemsPersistentIDs = QStringLiteral("playbackItemsPersistentIDs");
        static inline const QString playbackItemsProvider = QStringLiteral("playbackItemsProvider");
        static inline const QString playbackPlaylist = QStringLiteral("playbackPlaylist");
        static inline const QString playbackItemsTrackingPlaylist = QStringLiteral("playbackItemsTrackingPlaylist");
        static inline const QString playbackItemsTrackingAllTunes = QStringLiteral("playbackItemsTrackingAllTunes");
        static inline const QString persistentIDsRemoved = QStringLiteral("persistentIDsRemoved");
        static inline const QString numMediaItems = QStringLiteral("numMediaItems");
        static inline const QString nextItemExists = QStringLiteral("nextItemExists");
        static inline const QString previousItemExists = QStringLiteral("previousItemExists");
        static inline const QString previousItemIsStartOfTrack = QStringLiteral("previousItemIsStartOfTrack");
        static inline const QString shuffleOrder = QStringLiteral("shuffleOrder");
        // One flag per loop adjustment, all kept in one set.
        static inline const QString canHalveLoopSize = QStringLiteral("canHalveLoopSize");
        static inline const QString canDoubleLoopSize = QStringLiteral("canDoubleLoopSize");
        static inline const QString canShiftLoopLeft = QStringLiteral("canShiftLoopLeft");
        static inline const QString canShiftLoopRight = QStringLiteral("canShiftLoopRight");
        static inline const QString canMoveLoopAToPreviousMark = QStringLiteral("canMoveLoopAToPreviousMark");
        static inline const QString canMoveLoopAToNextMark = QStringLiteral("canMoveLoopAToNextMark");
        static inline const QString canMoveLoopBToPreviousMark = QStringLiteral("canMoveLoopBToPreviousMark");
        static inline const QString canMoveLoopBToNextMark = QStringLiteral("canMoveLoopBToNextMark");
        static inline const QString canShiftLoopToPreviousMark = QStringLiteral("canShiftLoopToPreviousMark");
        static inline const QString canShiftLoopToNextMark = QStringLiteral("canShiftLoopToNextMark");
    };

    // Builds a controller over `config`; the shared one is built over the song
    // library's configuration. Must run on the main thread.
    [[nodiscard]] static Ref create(const std::shared_ptr<CVLConfigData> &config);
    // The single controller of the application: the one installed by
    // `setSharedAudioPlaybackController`, else one made on first use over the
    // song library's configuration and kept until the process ends.
    [[nodiscard]] static Ref sharedAudioPlaybackController();
    // The application shell takes over ownership through this; nullptr
    // releases (and tears down) the one held.
    static void setSharedAudioPlaybackController(const Ref &controller);

    AudioPlaybackController();
    ~AudioPlaybackController() override;
    // Removes every observation and back-reference; the controller is inert
    // afterwards. Runs once; the destructor runs it too.
    void teardown();

    // The keys announced by the controller's own code, only on a real change.
    [[nodiscard]] static const QStringList &ownAnnouncedKeys();
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    pf::Status setNilValueForKey(const QString &key) override;

    // ---- owned objects ----
    [[nodiscard]] std::shared_ptr<CVLTimeStretchAudioPlayer> audioPlayer() const { return m_audioPlayer; }
    [[nodiscard]] std::shared_ptr<CVLAudioPlaybackEngine> engine() const { return m_engine; }
    [[nodiscard]] std::shared_ptr<CVLKVOManager> kvoManager() const { return m_kvoManager; }
    [[nodiscard]] std::shared_ptr<EqualizerController> mediaEqController() const { return m_mediaEqController; }
    [[nodiscard]] std::shared_ptr<EqualizerController> inputEqController() const { return m_inputEqController; }
    [[nodiscard]] std::shared_ptr<CVLMediaItemSettingsSummary> settingsSummary() const { return m_settingsSummary; }
    void setSettingsSummary(const std::shared_ptr<CVLMediaItemSettingsSummary> &summary);
    [[nodiscard]] std::shared_ptr<CVLConfigData> configData() const { return m_configData; }
    // Installs the configuration mirror on `config` (nothing for the one held).
    void setConfigData(const std::shared_ptr<CVLConfigData> &config);
    [[nodiscard]] pf::ObjectRef presetController() const { return m_presetController; }
    void setPresetController(const pf::ObjectRef &controller)
    {
        changeValue(Keys::presetController, m_presetController, controller);
    }

    // ---- visibility ----
    void setUiIsVisible(bool visible, const void *instance);
    [[nodiscard]] bool uiIsVisible() const { return !m_visibleObservers.isEmpty(); }
    [[nodiscard]] bool canAnimate() const { return !m_oldDevice || !m_isPlaying; }
    [[nodiscard]] bool oldDevice() const { return m_oldDevice; }

    // ---- ranges ----
    CVLPlaybackParamsRange tempoRange() const override { return m_tempoRange; }
    CVLPlaybackParamsRange pitchRange() const override { return m_pitchRange; }
    CVLPlaybackParamsRange panRange() const override { return m_panRange; }
    CVLPlaybackParamsRange gainRange() const override { return m_gainRange; }
    CVLPlaybackParamsRange gainRangeDb() const override { return m_gainRangeDb; }
    void setTempoRange(CVLPlaybackParamsRange range) { changeValue(Keys::tempoRange, m_tempoRange, range); }
    void setPitchRange(CVLPlaybackParamsRange range) { changeValue(Keys::pitchRange, m_pitchRange, range); }

    // ---- parameter sets (the engine observes the six it uses) ----
    void setTempoPlaybackParams(Params params);
    void setPitchPlaybackParams(Params params);
    void setMediaGainPlaybackParams(Params params);
    void setMediaPanPlaybackParams(Params params);
    void setInputGainPlaybackParams(Params params);
    void setInputPanPlaybackParams(Params params);
    [[nodiscard]] Params mediaPanModePlaybackParams() const { return m_mediaPanModeParams; }
    void setMediaPanModePlaybackParams(Params params);
    [[nodiscard]] Params inputPanModePlaybackParams() const { return m_inputPanModeParams; }
    void setInputPanModePlaybackParams(Params params);
    [[nodiscard]] Params defaultPlaybackParams() const { return m_defaultParams; }
    void setDefaultPlaybackParams(Params params);
    [[nodiscard]] Params seguePlaybackParams() const { return m_segueParams; }
    void setSeguePlaybackParams(Params params)
    {
        changeValue(Keys::seguePlaybackParams, m_segueParams, std::move(params));
    }
    [[nodiscard]] Params stereoSeparationPlaybackParams() const { return m_stereoParams; }
    void setStereoSeparationPlaybackParams(Params params);

    // ---- tempo, pitch and quality ----
    [[nodiscard]] float tempoChange() const { return m_audioPlayer ? m_audioPlayer->tempoChange() : 0.0f; }
    void setTempoChange(float change);
    [[nodiscard]] float pitchSemiTones() const { return m_audioPlayer ? m_audioPlayer->pitchSemiTones() : 0.0f; }
    void setPitchSemiTones(float semitones);
    // The engine sets these from its processing thread: the flag is taken at
    // once, the announcement is made on the main thread.
    void setNextTempoChangeAsync(bool on) override;
    void setNextPitchChangeAsync(bool on) override;
    // The pitch the player can take: to a hundredth of a semitone, within `pitchRange`.
    [[nodiscard]] float pitchInRange(float semitones) const;
    [[nodiscard]] CVLAudioQuality audioQualityDesired() const { return m_audioQualityDesired; }
    void setAudioQualityDesired(CVLAudioQuality quality);
    [[nodiscard]] CVLAudioQuality audioPlayerQuality() const
    {
        return m_audioPlayer ? m_audioPlayer->audioQuality() : CVLAudioQuality::Better;
    }
    void setAudioPlayerQuality(CVLAudioQuality quality) { setAudioPlayerQuality(quality, QString()); }
    // `reason` (may be empty) travels with the change notice, e.g. why a quality was lowered.
    void setAudioQuality(CVLAudioQuality quality, const QString &reason);
    void setAudioPlayerQuality(CVLAudioQuality quality, const QString &reason);
    [[nodiscard]] QString localizedStringForCurrentAudioQuality() const;
    [[nodiscard]] QString localizedStringForDesiredAudioQuality() const;
    // Brings the parameter sets in force back into the ranges.
    void checkTempoPitchRanges();

    // ---- output mirrors ----
    [[nodiscard]] float outputTempoChange() const { return m_outputTempoChange; }
    void setOutputTempoChange(float change);
    [[nodiscard]] float outputPitchSemiTones() const { return m_outputPitchSemiTones; }
    void setOutputPitchSemiTones(float semitones);
    [[nodiscard]] float outputFileGain() const { return m_outputFileGain; }
    void setOutputFileGain(float gain);
    [[nodiscard]] float outputFileGainDb() const { return m_outputFileGainDb; }
    [[nodiscard]] float outputFilePan() const { return m_outputFilePan; }
    void setOutputFilePan(float pan);
    [[nodiscard]] float outputBPM() const { return m_outputBPM; }
    void setOutputBPM(float bpm);
    [[nodiscard]] QString outputBPMText() const { return m_outputBPMText; }
    void setOutputBPMText(const QString &text) { changeValue(Keys::outputBPMText, m_outputBPMText, text); }
    [[nodiscard]] QString outputBPMValue() const { return m_outputBPMValue; }
    void setOutputBPMValue(const QString &text) { changeValue(Keys::outputBPMValue, m_outputBPMValue, text); }
    // The song's tempo in beats per minute, 0 when unknown (the song's value or none).
    [[nodiscard]] float songTempo() const { return m_songTempo; }
    void setSongTempo(float bpm);

    // ---- player mirrors ----
    [[nodiscard]] float mixerAudioFileInputGain() const { return m_mixerAudioFileInputGain; }
    [[nodiscard]] float mixerAudioFileInputPan() const { return m_mixerAudioFileInputPan; }
    [[nodiscard]] float mixerLineInputGain() const { return m_mixerLineInputGain; }
    [[nodiscard]] float mixerLineInputPan() const { return m_mixerLineInputPan; }
    [[nodiscard]] float mixerOutputGain() const { return m_mixerOutputGain; }
    void setMixerOutputGain(float gain);
    [[nodiscard]] CVLPlayerMode mode() const { return m_mode; }
    [[nodiscard]] bool fuseboxEnabled() const { return m_fuseboxEnabled; }
    [[nodiscard]] double playbackDelayTimeRemaining() const { return m_playbackDelayTimeRemaining; }
    void setPlaybackDelayTimeRemaining(double seconds);
    [[nodiscard]] double mediaItemPrevStartPosition() const { return m_mediaItemPrevStartPosition; }
    void changeMediaItemPrevStartPosition(double seconds);
    [[nodiscard]] int mediaPanMode() const { return m_mediaPanMode; }
    void setMediaPanMode(int mode);
    [[nodiscard]] int inputPanMode() const { return m_inputPanMode; }
    void setInputPanMode(int mode);
    [[nodiscard]] QVariantList panModes() const { return m_panModes; }
    void setPanModes(const QVariantList &modes) { changeValue(Keys::panModes, m_panModes, modes); }

    // ---- transport and status ----
    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);
    [[nodiscard]] uint64_t playheadAction() const { return m_playheadAction; }
    [[nodiscard]] double playheadActionTime() const { return m_playheadActionTime; }
    void setPlayheadActionTime(double time) { changeValue(Keys::playheadActionTime, m_playheadActionTime, time); }
    void setPlayheadAction(uint64_t action, double time);
    [[nodiscard]] double mediaItemCurrentPosition() const { return m_mediaItemCurrentPosition; }
    [[nodiscard]] bool mediaItemPositionUpdatedByPlayer() const { return m_positionUpdatedByPlayer; }
    void setMediaItemPositionUpdatedByPlayer(bool on)
    {
        changeValue(Keys::mediaItemPositionUpdatedByPlayer, m_positionUpdatedByPlayer, on);
    }
    [[nodiscard]] int mediaItemLastSavedPosition() const { return m_mediaItemLastSavedPosition; }
    void setMediaItemLastSavedPosition(int seconds)
    {
        changeValue(Keys::mediaItemLastSavedPosition, m_mediaItemLastSavedPosition, seconds);
    }
    void handleAudioPlayerStatusChanged(const pf::Notification &notification);
    void stampCurrentItemPlayed();
    void handleAudioPlayerCurrentTimeChanged(const pf::Notification &notification);

    // Transport operations the status handling calls; the transport builds on them.
    virtual void play();
    virtual void stop();
    virtual void pauseNoFade();
    virtual bool nextItemResetLastPlayedPosition(bool reset);
    // Whether the playlist ended is announced by the step itself.
    void nextItem() { (void)nextItemResetLastPlayedPosition(m_isPlaying); }
    // Writes the current position into the current song's last played position.
    virtual void saveCurrentItemStateSaveLastPosition(bool save, bool resetPosition, bool saveContext);
    // The now-playing refresh; a hook counted by those that show it.
    virtual void updateCurrentItemNowPlayingInfoIsPlaying(bool playing);
    virtual void updateCurrentItemNowPlayingInfoForTempoChange();

    // ---- end-of-song options ----
    [[nodiscard]] bool stopAtEndOfSong() const { return m_stopAtEndOfSong; }
    void setStopAtEndOfSong(bool on);
    void doSetStopAtEndOfSong(bool on);
    [[nodiscard]] bool nextTrackAfterStopAtEndOfSong() const { return m_nextTrackAfterStop; }
    void setNextTrackAfterStopAtEndOfSong(bool on);
    void doSetNextTrackAfterStopAtEndOfSong(bool on);
    [[nodiscard]] bool restartPlaylistWhenReachEnd() const { return m_restartPlaylist; }
    void setRestartPlaylistWhenReachEnd(bool on);
    void doSetRestartPlaylistWhenReachEnd(bool on);
    [[nodiscard]] bool repeatStopStatusShowsStop() const { return m_repeatStopStatusShowsStop; }
    void setRepeatStopStatusShowsStop(bool on)
    {
        changeValue(Keys::repeatStopStatusShowsStop, m_repeatStopStatusShowsStop, on);
    }
    void updateRepeatStopStatus();

    // ---- configuration mirror ----
    [[nodiscard]] double loopDelaySeconds() const { return m_loopDelaySeconds; }
    void doSetLoopDelaySeconds(double seconds);
    [[nodiscard]] double jumpForwardSeconds() const { return m_jumpForwardSeconds; }
    void setJumpForwardSeconds(double seconds) { changeValue(Keys::jumpForwardSeconds, m_jumpForwardSeconds, seconds); }
    [[nodiscard]] double jumpBackwardSeconds() const { return m_jumpBackwardSeconds; }
    void setJumpBackwardSeconds(double seconds)
    {
        changeValue(Keys::jumpBackwardSeconds, m_jumpBackwardSeconds, seconds);
    }
    [[nodiscard]] bool delayedPlaybackEnabled() const { return m_delayedPlaybackEnabled; }
    void doSetDelayedPlaybackEnabled(bool on);
    [[nodiscard]] double delayedPlaybackTime() const { return m_delayedPlaybackTime; }
    void setDelayedPlaybackTime(double seconds)
    {
        changeValue(Keys::delayedPlaybackTime, m_delayedPlaybackTime, seconds);
    }
    [[nodiscard]] bool repeatPlaybackStartPoint() const { return m_repeatPlaybackStartPoint; }
    void doSetRepeatPlaybackStartPoint(bool on);
    [[nodiscard]] uint64_t markSelectionMode() const { return m_markSelectionMode; }
    void doSetMarkSelectionMode(uint64_t mode);
    [[nodiscard]] bool fadeInEnabled() const { return m_fadeInEnabled; }
    void doSetFadeInEnabled(bool on);
    [[nodiscard]] double fadeInTime() const { return m_fadeInTime; }
    void doSetFadeInTime(double seconds);
    [[nodiscard]] bool fadeOutEnabled() const { return m_fadeOutEnabled; }
    void doSetFadeOutEnabled(bool on);
    [[nodiscard]] double fadeOutTime() const { return m_fadeOutTime; }
    void doSetFadeOutTime(double seconds);
    [[nodiscard]] bool displayAudioMarksDuringPlayback() const { return m_displayMarks; }
    void setDisplayAudioMarksDuringPlayback(bool on)
    {
        changeValue(Keys::displayAudioMarksDuringPlayback, m_displayMarks, on);
    }
    [[nodiscard]] double displayAudioMarkDisplayTime() const { return m_displayMarkTime; }
    void setDisplayAudioMarkDisplayTime(double s)
    {
        changeValue(Keys::displayAudioMarkDisplayTime, m_displayMarkTime, s);
    }
    [[nodiscard]] double displayAudioMarkLeadInTime() const { return m_displayMarkLeadIn; }
    void setDisplayAudioMarkLeadInTime(double s)
    {
        changeValue(Keys::displayAudioMarkLeadInTime, m_displayMarkLeadIn, s);
    }
    // Re-selects the song's or the configuration's sets; counted by tests.
    virtual void checkSetPlaybackParams();

    // ---- current song ----
    [[nodiscard]] Song currentItemLocalData() const { return m_currentItemLocalData; }
    // Makes `song` (or none) current; the current song again changes nothing.
    void setCurrentItemLocalData(const Song &song, bool resetPosition);
    [[nodiscard]] bool currentItemLocalDataChanging() const { return m_currentItemLocalDataChanging; }
    [[nodiscard]] QVariant currentItemPid() const { return m_currentItemPid; }
    void setCurrentItemPid(const QVariant &pid) { changeValue(Keys::currentItemPid, m_currentItemPid, pid); }
    [[nodiscard]] double mediaItemDuration() const { return m_mediaItemDuration; }
    void setMediaItemDuration(double seconds) { changeValue(Keys::mediaItemDuration, m_mediaItemDuration, seconds); }
    [[nodiscard]] QString mildTitleAndNotes() const { return m_mildTitleAndNotes; }
    [[nodiscard]] bool didCheckAllMildIsCurrentItem() const { return m_didCheckAllMildIsCurrentItem; }

    // ---- marks the engine reports and the loop's marks ----
    [[nodiscard]] Mark audioMarkCurrent() const { return m_audioMarkCurrent; }
    void setAudioMarkCurrent(const Mark &mark);
    [[nodiscard]] Mark audioMarkForCurrentTime() const { return m_audioMarkForCurrentTime; }
    void setAudioMarkForCurrentTime(const Mark &mark);
    [[nodiscard]] Mark audioMarkForSegueControls() const { return m_audioMarkForSegueControls; }
    void setAudioMarkForSegueControls(const Mark &mark);
    [[nodiscard]] Mark audioMarkCurrentNonLoop() const { return m_audioMarkCurrentNonLoop; }
    void setAudioMarkCurrentNonLoop(const Mark &mark);
    [[nodiscard]] Mark audioMarkCurrentLoop() const { return m_audioMarkCurrentLoop; }
    void setAudioMarkCurrentLoop(const Mark &mark);
    [[nodiscard]] Mark audioMarkUpNext() const { return m_audioMarkUpNext; }
    void doSetAudioMarkUpNext(const Mark &mark);
    // The loop's marks are the engine's: the setters hand them over and the
    // engine's echo sets the properties.
    [[nodiscard]] Mark audioMarkForLoopA() const { return m_audioMarkForLoopA; }
    void setAudioMarkForLoopA(const Mark &mark);
    void doSetAudioMarkForLoopA(const Mark &mark);
    [[nodiscard]] Mark audioMarkForLoopB() const { return m_audioMarkForLoopB; }
    void setAudioMarkForLoopB(const Mark &mark);
    void doSetAudioMarkForLoopB(const Mark &mark);
    [[nodiscard]] Mark audioMarkSecondarySelect() const { return m_audioMarkSecondarySelect; }
    void setAudioMarkSecondarySelect(const Mark &mark);
    [[nodiscard]] Mark audioMarkSelectedByUser() const { return m_audioMarkSelectedByUser; }
    void setAudioMarkSelectedByUser(const Mark &mark, bool byUser);
    [[nodiscard]] bool audioMarkSelectedByUserSetByUser() const { return m_audioMarkSelectedByUserSetByUser; }
    void setAudioMarkSelectedByUserSetByUser(bool on)
    {
        changeValue(Keys::audioMarkSelectedByUserSetByUser, m_audioMarkSelectedByUserSetByUser, on);
    }

    // ---- the current song's marks in time order, and their rows ----
    using Proxy = std::shared_ptr<CVLAudioMarkProxy>;
    [[nodiscard]] QList<Mark> sortedAudioMarkArray() const { return m_sortedAudioMarkArray; }
    // An equal list changes nothing; a new one rebuilds the rows.
    void setSortedAudioMarkArray(const QList<Mark> &marks);
    [[nodiscard]] QList<Proxy> sortedAudioMarkProxyArray() const { return m_sortedAudioMarkProxyArray; }
    void setSortedAudioMarkProxyArray(const QList<Proxy> &proxies);
    void updateSortedAudioMarkProxyArray();
    // Reads the current song's marks again (on its queue, later).
    void resetCurrentItemSortedAudioMarkArray();
    void doResetCurrentItemSortedAudioMarkArray();
    [[nodiscard]] bool autoLoopEnabledAndThereAreMarks() const { return m_autoLoopEnabledAndThereAreMarks; }

    // ---- loop trainer and Segue (the switches loading relies on) ----
    [[nodiscard]] bool loopTrainerEnabled() const { return m_loopTrainerEnabled; }
    void setLoopTrainerEnabled(bool on) override;
    [[nodiscard]] float loopTrainerUserTempo() const { return m_loopTrainerUserTempo; }
    [[nodiscard]] float loopTrainerUserPitch() const { return m_loopTrainerUserPitch; }
    [[nodiscard]] bool segue() const { return m_segue; }
    void doUpdateSegue(bool on) { doSetSegue(on && !m_loopTrainerEnabled); }
    void doSetSegue(bool on);
    [[nodiscard]] int64_t currentItemIndex() const { return m_currentItemIndex; }
    void postCurrentItemLocalDataChangedNotification(const Song &ignored);
    void mildChangedNotificationHandler(const pf::Notification &notification);

    // ---- settings held in user defaults ----
    [[nodiscard]] bool shuffle() const { return m_shuffle; }
    [[nodiscard]] bool autoSelectOnSecondaryMarkNavigation() const { return m_autoSelectOnSecondary; }
    [[nodiscard]] bool outputClipEnabled() const { return m_outputClipEnabled; }
    void setOutputClipEnabled(bool on);
    void doSetAutoSetupLoopBetweenMarks(bool on);
    [[nodiscard]] bool showingLoopControls() const { return m_showingLoopControls; }
    void setShowingLoopControls(bool on);
    [[nodiscard]] QString playbackPlaylistName() const { return m_playbackPlaylistName; }
    void setPlaybackPlaylistName(const QString &name)
    {
        changeValue(Keys::playbackPlaylistName, m_playbackPlaylistName, name);
    }
    [[nodiscard]] QStringList inputLatencyChoices() const { return m_inputLatencyChoices; }
    [[nodiscard]] QString inputLatencyToolTip() const { return m_inputLatencyToolTip; }
    [[nodiscard]] uint64_t shuffleIndex() const { return m_shuffleIndex; }
    [[nodiscard]] double offsetForMarkPlacementDuringPlayback() const { return 0.0; }

    // Keys that hold no behaviour on this platform.
    [[nodiscard]] bool inputGainAvailable() const { return false; }
    [[nodiscard]] float inputGain() const { return 0.0f; }
    void setInputGain(float) {}

    // ---- CVLTimeStretchAudioPlayerDelegate ----
    void cvlTimeStretchAudioPlayerSetAudioSessionActive(bool) override {}
    void playOrStop() override;
    void jumpBackward() override;

    // ---- construction: devices, input latency, mark and song notifications ----
    [[nodiscard]] std::shared_ptr<CVLAudioDeviceManager> audioDeviceManager() const { return m_audioDeviceManager; }
    // Replaces the manager; its selected devices reach the player at once and on every change.
    void doSetAudioDeviceManager(const std::shared_ptr<CVLAudioDeviceManager> &manager);
    [[nodiscard]] int inputLatency() const { return m_inputLatency; }
    // The menu's choice (0 Low, 1 Normal, 2 High): kept in the user defaults,
    // given to the live-input modes' device buffer and read back from the player.
    void setInputLatency(int latency);
    [[nodiscard]] AudioImportController *importController() const { return m_importController; }
    // The library that adds and deletes marks; the shared one (a test gives its own).
    [[nodiscard]] virtual std::shared_ptr<CVLMediaController> cvlMediaController() const;
    void audioMarkIndexChangedNotification(const pf::Notification &notification);
    void audioMarkTimeChangeNotification(const pf::Notification &notification);
    void audioMarkTouchChanged(const pf::Notification &notification);
    void mildPersistentIDChanged(const pf::Notification &notification);
    // The loop trainer's count changed on the engine's side: the trainer message follows.
    virtual void loopTrainerMessageTimerStart();
    // The engine's threshold for "previous" changed: next and previous availability follow.
    virtual void updateNextPreviousItemExists();
    virtual void setupPlayButtonState();
    virtual void setupSilenceMode();
    virtual void updateLoopControlPositionsForce(bool force);
    virtual void updateLoopControlStates();

    // ---- the current song's position, resets and analysis ----
    // Resumes the song's last position unless asked to reset, the option is
    // off or it lies at the range's end; else the range's start.
    void currentItemGetOrResetCurrentPosition(bool reset);
    // The sets in force and the equalizers and effects back to the defaults.
    void doResetToDefaultsAndDisabledEffectsResetInput(bool resetInput);
    void resetToDefaultsAndDisableEffectsResetInput(bool resetInput);
    // Any song; one that is not current keeps its tempo and pitch.
    void resetToDefaultsAndDisableEffectsOnMild(const Song &song, bool resetInput);
    // A current song that cannot play is analysed again.
    void reanalyseSong();
    // The song's import status changed or it became current: its file follows.
    virtual void mediaItemImportStatusChangedResetLastPlayedPosition(bool resetLastPlayedPosition);
    // The system's now-playing information for a new current song.
    virtual void setupCurrentItemNowPlayingInfo();

    // The player's mode, mirrored (4 is the offline export); Fusebox follows the live-input modes.
    void doSetMode(CVLPlayerMode mode);

    // ---- mark booleans of the playhead ----
    [[nodiscard]] Mark canDeleteMark() const { return m_canDeleteMark.lock(); }
    void setCanDeleteMark(const Mark &mark);
    [[nodiscard]] Mark canDeleteLoopMark() const { return m_canDeleteLoopMark.lock(); }
    void setCanDeleteLoopMark(const Mark &mark);
    [[nodiscard]] bool canSkipToNextMark() const { return m_canSkipToNextMark; }
    void setCanSkipToNextMark(bool on) { changeValue(Keys::canSkipToNextMark, m_canSkipToNextMark, on); }
    [[nodiscard]] bool canSkipToPrevMark() const { return m_canSkipToPrevMark; }
    void setCanSkipToPrevMark(bool on) { changeValue(Keys::canSkipToPrevMark, m_canSkipToPrevMark, on); }
    void updateCanDeleteAudioMark();
    void updateCanSkipToMarksBooleans();
    // The non-loop mark at the playhead, when `nonLoop`; the navigation refines these.
    [[nodiscard]] virtual Mark currentMarkMustBeNonLoopMark(bool nonLoop) const;
    // Times of the next and previous mark from the playhead (loop ends counted when asked); nothing when none.
    [[nodiscard]] virtual std::optional<double> nextAudioMarkTimeIncludeLoopStartEnd(bool loopEnds) const;
    [[nodiscard]] virtual std::optional<double> previousAudioMarkTimeIncludeLoopStartEnd(bool loopEnds) const;

    // ---- the current song's loop and range, echoed from the song ----
    [[nodiscard]] bool loopEnabled() const { return m_loopEnabled; }
    void setLoopEnabled(bool on);
    void doSetLoopEnabled(bool on);
    [[nodiscard]] int loopType() const { return m_loopType; }
    void setLoopType(int type);
    void doSetLoopType(int type);
    [[nodiscard]] CVLLoopDelayType loopDelayType() const { return m_loopDelayType; }
    void doSetLoopDelayType(CVLLoopDelayType type);
    [[nodiscard]] double loopPositionA() const { return m_loopPositionA; }
    void doSetLoopPositionA(double seconds);
    [[nodiscard]] double loopPositionB() const { return m_loopPositionB; }
    void doSetLoopPositionB(double seconds);
    [[nodiscard]] double playbackStartTime() const { return m_playbackStartTime; }
    void doSetPlaybackStartTime(double seconds);
    [[nodiscard]] double playbackEndTime() const { return m_playbackEndTime; }
    void doSetPlaybackEndTime(double seconds);

    // ---- the rest of the property surface: values other operations derive ----
    [[nodiscard]] int playButtonState() const { return m_playButtonState; }
    [[nodiscard]] QString playPauseLabel() const { return m_playPauseLabel; }
    void setPlayPauseLabel(const QString &text) { changeValue(Keys::playPauseLabel, m_playPauseLabel, text); }
    [[nodiscard]] bool silenceMode() const { return m_silenceMode; }
    void setSilenceMode(bool on);
    [[nodiscard]] bool skippingToMark() const { return m_skippingToMark; }
    void setSkippingToMark(bool on) { changeValue(Keys::skippingToMark, m_skippingToMark, on); }
    [[nodiscard]] bool navigatingMarks() const { return m_navigatingMarks; }
    void setNavigatingMarks(bool on) { changeValue(Keys::navigatingMarks, m_navigatingMarks, on); }
    [[nodiscard]] uint64_t currentItemFailureRetries() const { return m_currentItemFailureRetries; }
    void setCurrentItemFailureRetries(uint64_t n)
    {
        changeValue(Keys::currentItemFailureRetries, m_currentItemFailureRetries, n);
    }
    [[nodiscard]] QVariantMap currentItemNowPlayingInfo() const { return m_currentItemNowPlayingInfo; }
    void setCurrentItemNowPlayingInfo(const QVariantMap &info)
    {
        changeValue(Keys::currentItemNowPlayingInfo, m_currentItemNowPlayingInfo, info);
    }
    [[nodiscard]] QByteArray currentItemWaveFormData() const { return m_currentItemWaveFormData; }
    void setCurrentItemWaveFormData(const QByteArray &data)
    {
        changeValue(Keys::currentItemWaveFormData, m_currentItemWaveFormData, data);
    }
    [[nodiscard]] Song waveFormDataLoadingForMild() const { return m_waveFormDataLoadingForMild.lock(); }
    void setWaveFormDataLoadingForMild(const Song &song);
    [[nodiscard]] Song waveFormDataLoadedForMild() const { return m_waveFormDataLoadedForMild.lock(); }
    void setWaveFormDataLoadedForMild(const Song &song);
    [[nodiscard]] QString lastPromptedFailedImportPath() const { return m_lastPromptedFailedImportPath; }
    void setLastPromptedFailedImportPath(const QString &path)
    {
        changeValue(Keys::lastPromptedFailedImportPath, m_lastPromptedFailedImportPath, path);
    }
    [[nodiscard]] QVariantList playbackItemsPersistentIDArray() const;
    [[nodiscard]] QVariantList playbackItemSummaryArray() const { return m_playbackItemSummaryArray; }
    [[nodiscard]] QVariantList playbackItemsPersistentIDs() const;
    void setPlaybackItemsPersistentIDs(const QVariantList &ids);
    [[nodiscard]] pf::ObjectRef playbackItemsProvider() const { return m_playbackItemsProvider.lock(); }
    [[nodiscard]] bool playbackItemsTrackingAllTunes() const { return m_playbackItemsTrackingAllTunes; }
    void setPlaybackItemsTrackingAllTunes(bool on)
    {
        changeValue(Keys::playbackItemsTrackingAllTunes, m_playbackItemsTrackingAllTunes, on);
    }
    [[nodiscard]] QVariantList persistentIDsRemoved() const;
    [[nodiscard]] int64_t numMediaItems() const { return m_numMediaItems; }
    void setNumMediaItems(int64_t n) { changeValue(Keys::numMediaItems, m_numMediaItems, n); }
    [[nodiscard]] bool nextItemExists() const { return m_nextItemExists; }
    void setNextItemExists(bool on) { changeValue(Keys::nextItemExists, m_nextItemExists, on); }
    [[nodiscard]] bool previousItemExists() const { return m_previousItemExists; }
    void setPreviousItemExists(bool on) { changeValue(Keys::previousItemExists, m_previousItemExists, on); }
    [[nodiscard]] bool previousItemIsStartOfTrack() const { return m_previousItemIsStartOfTrack; }
    void setPreviousItemIsStartOfTrack(bool on)
    {
        changeValue(Keys::previousItemIsStartOfTrack, m_previousItemIsStartOfTrack, on);
    }
    [[nodiscard]] QVariantList shuffleOrder() const;
    [[nodiscard]] double loopPositionAMinimum() const { return m_loopPositionAMinimum; }
    void setLoopPositionAMinimum(double s) { changeValue(Keys::loopPositionAMinimum, m_loopPositionAMinimum, s); }
    [[nodiscard]] double loopPositionBMaximum() const { return m_loopPositionBMaximum; }
    void setLoopPositionBMaximum(double s) { changeValue(Keys::loopPositionBMaximum, m_loopPositionBMaximum, s); }
    // Availability of the loop-adjustment commands, by name (canHalveLoopSize, canShiftLoopLeft, ...).
    [[nodiscard]] static const QStringList &loopAdjustKeys();
    [[nodiscard]] bool loopAdjustFlag(const QString &key) const { return m_loopAdjustFlags.value(key); }
    void setLoopAdjustFlag(const QString &key, bool on);
    [[nodiscard]] bool loopAButtonEnabled() const { return m_loopAButtonEnabled; }
    void setLoopAButtonEnabled(bool on) { changeValue(Keys::loopAButtonEnabled, m_loopAButtonEnabled, on); }
    [[nodiscard]] bool loopBButtonEnabled() const { return m_loopBButtonEnabled; }
    void setLoopBButtonEnabled(bool on) { changeValue(Keys::loopBButtonEnabled, m_loopBButtonEnabled, on); }
    [[nodiscard]] bool showingAutoLoopAlert() const { return m_showingAutoLoopAlert; }
    void setShowingAutoLoopAlert(bool on) { changeValue(Keys::showingAutoLoopAlert, m_showingAutoLoopAlert, on); }
    [[nodiscard]] QString loopStatusLabelText() const { return m_loopStatusLabelText; }
    [[nodiscard]] QVariantList loopTypeStrings() const { return m_loopTypeStrings; }
    void setLoopTypeStrings(const QVariantList &v) { changeValue(Keys::loopTypeStrings, m_loopTypeStrings, v); }
    [[nodiscard]] QVariantList loopTypeToolTips() const { return m_loopTypeToolTips; }
    void setLoopTypeToolTips(const QVariantList &v) { changeValue(Keys::loopTypeToolTips, m_loopTypeToolTips, v); }
    [[nodiscard]] QVariantList loopTypeImages() const { return m_loopTypeImages; }
    void setLoopTypeImages(const QVariantList &v) { changeValue(Keys::loopTypeImages, m_loopTypeImages, v); }
    [[nodiscard]] QVariantList loopTypePressedImages() const { return {}; }
    [[nodiscard]] QList<Mark> currentItemSortedAudioMarkArray() const { return m_currentItemSortedAudioMarkArray; }
    [[nodiscard]] bool audioMarkSecondarySelectHide() const { return m_audioMarkSecondarySelectHide; }
    [[nodiscard]] double delayedPlaybackCurrentDelayTime() const { return m_delayedPlaybackCurrentDelayTime; }
    [[nodiscard]] bool delayedPlaybackSilence() const { return m_delayedPlaybackSilence; }
    void setDelayedPlaybackSilence(bool on)
    {
        const bool changed = on != m_delayedPlaybackSilence;
        changeValue(Keys::delayedPlaybackSilence, m_delayedPlaybackSilence, on);
        if (changed)
            setupSilenceMode();
    }
    [[nodiscard]] int delayPlayButtonState() const { return m_delayPlayButtonState; }
    [[nodiscard]] QString delayPlayLabel() const { return m_delayPlayLabel; }
    void setDelayPlayLabel(const QString &text) { changeValue(Keys::delayPlayLabel, m_delayPlayLabel, text); }
    [[nodiscard]] int fadeInOutState() const { return m_fadeInOutState; }
    [[nodiscard]] QString fadeInOutLabel() const { return m_fadeInOutLabel; }
    void setFadeInOutLabel(const QString &text) { changeValue(Keys::fadeInOutLabel, m_fadeInOutLabel, text); }
    [[nodiscard]] bool canFadeInOrOut() const { return m_canFadeInOrOut; }
    void setCanFadeInOrOut(bool on) { changeValue(Keys::canFadeInOrOut, m_canFadeInOrOut, on); }

    // ==== Transport, loops, loop trainer and mark navigation ====
    // Main-thread timers are made through this source so that tests drive
    // time themselves; none installed: QTimer on the main thread.
    void setTimerSource(PlaybackTimerSource source) { m_timerSource = std::move(source); }

    // ---- transport ----
    void playNoFade();
    void pause();
    void delayPlayButtonAction();
    void fadeInOrOut();
    void playWithFadeIn();
    void pauseWithFadeOut();
    void playWithDelay(double seconds);
    // True when a countdown was running (it is cancelled).
    bool cancelDelayedPlaybackTimer();
    void delayedPlaybackTimerFired();
    void setDelayedPlaybackEnabled(bool on);
    void setFadeInEnabled(bool on);
    void setFadeOutEnabled(bool on);
    void setFadeInTime(double seconds);
    void setFadeOutTime(double seconds);
    void jumpForward();
    void jumpForwardOrMoveAndPlay();
    void jumpBackwardOrPlayAtPoint();
    void transcribeMoveAndPlay();
    void transcribePlayAtPoint();
    void setRepeatPlaybackStartPoint(bool on);
    void setMediaItemPrevStartPosition(double seconds);
    void setMediaItemCurrentPosition(double seconds);
    void setMediaItemCurrentPositionAndStopScrubbing(double seconds);
    void setPlayButtonState(int state);
    void setFadeInOutState(int state);
    void setDelayPlayButtonState(int state);
    void setDelayedPlaybackCurrentDelayTime(double seconds);

    // ---- loop values and controls ----
    void notifyControllerWillChangeProperties(const QVariantMap &properties);
    void setLoopPositionA(double seconds);
    void setLoopPositionB(double seconds);
    void setPlaybackStartTime(double seconds);
    void setPlaybackEndTime(double seconds);
    void setLoopDelaySeconds(double seconds);
    void setLoopDelayType(CVLLoopDelayType type);
    void setupLoopImagesAndStrings();
    [[nodiscard]] QString stringForLoopType(int type) const;
    [[nodiscard]] QString toolTipForLoopType(int type) const;
    [[nodiscard]] QImage imageForLoopType(int type, bool autoLoop) const;
    [[nodiscard]] QImage pressedImageForLoopType(int, bool) const { return {}; }
    void selectNextLoopType();
    void loopHalfLength();
    void loopDoubleLength();
    void loopSetLength(double seconds);
    void loopSetPosition(double a, const std::function<void()> &reachedLimit);
    void loopSetPosition(double a) { loopSetPosition(a, {}); }
    void loopNudgeLeft();
    void loopNudgeRight();
    void shiftLoopLeft();
    void shiftLoopRight();
    void shiftLoop(const std::function<void()> &reachedLimit, double delta);
    [[nodiscard]] double nextMarkTimeFromPosition(double seconds) const;
    [[nodiscard]] double previousMarkTimeFromPosition(double seconds) const;
    void moveLoopAToPreviousMark();
    void moveLoopAToNextMark();
    void moveLoopBToPreviousMark();
    void moveLoopBToNextMark();
    void shiftLoopToPreviousMark();
    void shiftLoopToNextMark();
    void loopXButtonAction();
    void loopAButtonAction();
    void loopBButtonAction();
    void loopAResetAction();
    void loopBResetAction();
    void autoLoopEnabledAlert();
    void loopDelayButtonAction();
    void updateLoopAdjustProperties();
    // Ends the deferral of the loop's limits; works them out if anything asked meanwhile.
    void endLoopAdjustDeferral();
    void setAutoSetupLoopBetweenMarks(bool on);
    void setupAutoSetupLoopBetweenMarks();
    void updateAutoLoopEnabled();
    [[nodiscard]] bool canHalveLoopSize() const { return loopAdjustFlag(Keys::canHalveLoopSize); }
    [[nodiscard]] bool canDoubleLoopSize() const { return loopAdjustFlag(Keys::canDoubleLoopSize); }
    [[nodiscard]] bool canShiftLoopLeft() const { return loopAdjustFlag(Keys::canShiftLoopLeft); }
    [[nodiscard]] bool canShiftLoopRight() const { return loopAdjustFlag(Keys::canShiftLoopRight); }
    [[nodiscard]] bool canMoveLoopAToPreviousMark() const { return loopAdjustFlag(Keys::canMoveLoopAToPreviousMark); }
    [[nodiscard]] bool canMoveLoopBToNextMark() const { return loopAdjustFlag(Keys::canMoveLoopBToNextMark); }
    [[nodiscard]] bool canMoveLoopAToNextMark() const { return loopAdjustFlag(Keys::canMoveLoopAToNextMark); }
    [[nodiscard]] bool canMoveLoopBToPreviousMark() const { return loopAdjustFlag(Keys::canMoveLoopBToPreviousMark); }
    [[nodiscard]] bool canShiftLoopToPreviousMark() const { return loopAdjustFlag(Keys::canShiftLoopToPreviousMark); }
    [[nodiscard]] bool canShiftLoopToNextMark() const { return loopAdjustFlag(Keys::canShiftLoopToNextMark); }

    // ---- loop trainer, Segue and the loop status text ----
    // The loop trainer's settings and counters as the engine holds them.
    struct LoopTrainerProgress {
        int64_t numLoops = 0, stepRepeats = 0, repetitions = 0;
        int64_t numLoopsRemaining = 0, stepRepetitionsRemaining = 0, repetitionsRemaining = 0;
        int32_t endAction = 0;
        bool tempoEnabled = false, pitchEnabled = false, endReached = false;
        float startTempo = 0, endTempo = 0, startPitch = 0, endPitch = 0;
    };
    void setSegue(bool on);
    void setLoopStatusLabelText(const QString &text);
    void setupLoopStatusText();
    void loopTrainerMessageTimerExpired();
    [[nodiscard]] bool loopTrainerMessageShowing() const { return m_loopTrainerMessageTimer != nullptr; }

    // ---- mark navigation and selection ----
    void setMarkSelectionMode(uint64_t mode);
    // The stop after (before) the playhead: a time, with the mark and its type when a mark gives it.
    [[nodiscard]] std::optional<double> nextAudioMarkTime(Mark *mark, int *type, bool includeLoopStartEnd) const;
    [[nodiscard]] std::optional<double> previousAudioMarkTime(Mark *mark, int *type, bool includeLoopStartEnd) const;
    void setAudioMarkSelectedByUser(const Mark &mark) { setAudioMarkSelectedByUser(mark, true); }
    void updateAudioMarkSelectedByUser();
    void setAudioMarkUpNext(const Mark &mark);
    void setAudioMarkSecondarySelect(const Mark &mark, bool moveTo);
    void audioMarkSecondarySelectNext();
    void audioMarkSecondarySelectPrev();
    void audioMarkSecondarySelectMark(const Mark &mark);
    void audioMarkSecondarySelectMoveTo();
    void setAudioMarkSecondarySelectHide(bool hide);
    void doSetAudioMarkSecondarySelectHide(bool hide);
    void setAutoSelectOnSecondaryMarkNavigation(bool on);
    void skipToAudioMark(const Mark &mark, bool enableDisableLoopMode, bool setCurrentPosition, bool doAutoPlay,
                         bool doUpNext);
    void skipToAudioMarkFromMarksList(const Mark &mark) { skipToAudioMark(mark, true, true, true, true); }
    void skipToAudioMark(const Mark &mark) { skipToAudioMark(mark, false, true, false, false); }
    void userSelectAudioMark(const Mark &mark) { skipToAudioMark(mark, true, false, false, false); }
    void skipToNextAudioMark(bool upNext);
    void skipToPreviousAudioMark(bool upNext);
    void skipToNextAudioMarkAndAutoPlay(bool autoPlay);
    void skipToPreviousAudioMarkAndAutoPlay(bool autoPlay);
    void skipToAudioMarkNumber(int64_t number, bool doAutoPlay, bool doUpNext);
    Mark addAudioMarkAtTime(double seconds);
    Mark addAudioMarkAsLoopMark(bool loop);
    // Through the library; a test stands in for it.
    virtual void deleteAudioMark(const Mark &mark);
    [[nodiscard]] double offsetTimeForMarkPlacement(double seconds) const;
    void setOffsetForMarkPlacementDuringPlayback(double seconds);
    [[nodiscard]] bool audioMarkIsInTimeWindow(const Mark &mark, bool nonLoopMark) const;
    // The mark at the playhead, with its time and type (0 without one).
    [[nodiscard]] Mark currentMarkMustBeNonLoopMark(bool nonLoop, double *markTime, int *markType) const;
    [[nodiscard]] bool mediaItemPositionIsWithinSecondsAfterStart(double seconds) const
    {
        return m_mediaItemCurrentPosition < seconds;
    }
    [[nodiscard]] Mark audioMarkToDisplay(double *leadInTime, double *leadOutTime) const;
    [[nodiscard]] QString audioMarkLabelTextFromAudioMark(const Mark &mark, double leadInTime, double *duration) const;

    // ---- stepwise tempo, pitch and gain ----
    void incrementTempo(bool fine);
    void decrementTempo(bool fine);
    void setTempoFromMIDIValue(uint8_t value);
    void incrementPitch(bool fine);
    void decrementPitch(bool fine);
    void setPitchFromMIDIValue(uint8_t value);
    static constexpr float kGainStepDb = 3.0f;
    void increaseMusicGain() { adjustMusicGainDb(kGainStepDb, true); }
    void decreaseMusicGain() { adjustMusicGainDb(kGainStepDb, false); }
    void increaseInputGain() { adjustInputGainDb(kGainStepDb, true); }
    void decreaseInputGain() { adjustInputGainDb(kGainStepDb, false); }
    void adjustMusicGainDb(float step, bool increment);
    void adjustInputGainDb(float step, bool increment);
    void setMixerAudioFileInputGain(float gain);
    void setMixerAudioFileInputPan(float pan);
    void setMixerLineInputGain(float gain);
    void setMixerLineInputPan(float pan);
    void setupOutputClipEnabled();
    // ==== end of transport, loops, loop trainer and mark navigation ====

    // ---- Play queue and current song ----
    using Playlist = std::shared_ptr<CVLMediaPlaylist>;
    using MediaItem = std::shared_ptr<CVLIMediaItem>;
    // Asked to write the window-restoration record again (it holds the queue).
    static inline const QString kInvalidateRestorableStateNotification =
        QStringLiteral("kAPCInvalidateRestorableStateNotification");
    static inline const QString kPersistentIDKey = QStringLiteral("persistentID");
    // What the queue asks of the library, the import, the analyzer and the
    // player. Members left empty do the real work; tests put in fakes.
    struct QueueServices {
        std::function<Song(const QVariant &persistentID)> songForPersistentID;
        std::function<void(const Song &)> importSong;
        std::function<void(const Song &)> analyzeSong;
        std::function<void(const Song &)> promptToReplace;
        std::function<MediaItem(const Song &)> matchLibraryItem;
        std::function<int(const QUrl &url, const QUrl &metaDataCacheFile)> openInPlayer;
        std::function<Playlist()> allTunes;
        std::function<std::optional<QList<Song>>(const Playlist &)> objectsMovingInContainer;
        std::function<void(const QString &line)> appendSupportText;
        // The waveform file written beside the song's audio file.
        std::function<QString(const QString &audioPath)> waveformFileForAudioPath;
        // Where waveform files are read (the global queue when none): one that
        // outlives its reads, so that whoever set it can wait for them.
        std::shared_ptr<pf::DispatchQueue> waveformQueue;
    };
    void setQueueServices(QueueServices services) { m_queueServices = std::move(services); }
    void setShuffleGenerator(const QRandomGenerator &generator) { m_shuffleGenerator = generator; }

    // Installs a list of persistent IDs: dictionaries give their "persistentID", numbers themselves.
    void setPlaybackItemsPersistentIDArray(const QVariantList &items, const pf::ObjectRef &provider,
                                           const Playlist &playlist, const QString &playlistName,
                                           int64_t currentItemIndex, const QVariantList &summaryArray);
    void setPlaybackItemsPersistentIDArray(const QVariantList &items, const pf::ObjectRef &provider,
                                           const Playlist &playlist, const QString &playlistName);
    // The list as numbers (`playbackItemsPersistentIDArray` holds one-entry dictionaries).
    [[nodiscard]] QList<qint64> playbackItemsPersistentIDList() const;
    [[nodiscard]] Playlist playbackPlaylist() const { return m_playbackPlaylist.lock(); }
    void setCurrentItemIndex(int64_t index) { setCurrentItemIndex(index, false); }
    void setCurrentItemIndex(int64_t index, bool resetLastPlayedPosition);
    // The song at a list position (none outside the list), looked up with the lock released.
    [[nodiscard]] Song mediaItemLocalDataFromIndex(int64_t index);
    // Clamps a position past the end to the last one (-1 for an empty list);
    // answers whether the song there is another than the current one.
    [[nodiscard]] bool willChangeCurrentItemLocalDataForItemIndex(int64_t &index);
    // True when the end (or start) of a list that does not restart was reached.
    [[nodiscard]] bool previousItem();
    void setShuffle(bool on);
    [[nodiscard]] QList<int64_t> shuffleOrderIndexes() const;
    // None tracks the library's "All Tunes" list.
    void setPlaybackItemsTrackingPlaylist(const Playlist &playlist);
    [[nodiscard]] Playlist playbackItemsTrackingPlaylist() const { return m_playbackItemsTrackingPlaylist; }
    void playbackItemsRemoved(const QList<qint64> &persistentIDs);
    [[nodiscard]] float extraTimeForJumpDuringPlayback(bool duringPlayback) const;
    void notifyDidReachEndOfPlaylist();
    void loadWaveformDataForMild(const Song &song);
    void waveformUpdateTimerStop();
    void clearWaveformData();
    [[nodiscard]] bool waveFormDataTimerPending() const { return m_waveFormDataTimer != nullptr; }
    // Whether this thread holds the playback-list lock (songs are never looked up while it does).
    [[nodiscard]] bool playbackItemsLockHeldByCurrentThread() const
    {
        return m_playbackItemsLock.heldByCurrentThread();
    }

    // ---- Fusebox, input latency and silence ----
    // Posted on the main queue after every report of the player's mode; the
    // user-info holds "Enabled", "DeviceName", "SourceName" and "Settings",
    // the null object standing for a missing name or summary.
    static inline const QString kFuseboxStatusChangedNotification =
        QStringLiteral("kAudioPlaybackControllerFuseboxStatusChangedNotification");
    // Fusebox (the live input mixed with the song) is on exactly in player modes 2 and 3.
    [[nodiscard]] static bool fuseboxEnabledFromPlayerMode(CVLPlayerMode mode);
    void setMode(CVLPlayerMode mode);
    void setFuseboxEnabled(bool on);
    void postFuseboxStatusChangeNotification();
    void restartAudioPlayer();
    // Whether the choice's frames lie within the input device's buffer-size range.
    [[nodiscard]] bool inputLatencySupported(int choice) const;

    // ---- Now playing ----
    // A one-shot refresh a second after a tempo change; one at a time.
    [[nodiscard]] bool nowPlayingInfoTimerPending() const { return m_nowPlayingInfoTimer != nullptr; }
    void nowPlayingInfoTimerStartUserUpdated(bool userUpdated, bool isPlaying);
    void nowPlayingInfoTimerClear();

protected:
    // Called by create(); steps that need the shared pointer to the controller.
    void construct(const std::shared_ptr<CVLConfigData> &config);

    // ==== Transport, loops, loop trainer and mark navigation ====
    // The rest of the player as the transport sees it; tests stand in for the player here.
    enum class PlayerCommand { Play, Pause, Stop, FadeIn, FadeOut, Seek, SeekAndStopScrubbing, SetPreviousStartTime };
    virtual void playerCommand(PlayerCommand command, double seconds = 0);
    [[nodiscard]] virtual int playerFadeStatus() const;
    [[nodiscard]] virtual double playerCurrentTime() const;
    [[nodiscard]] virtual double playerPreviousStartTime() const;
    [[nodiscard]] virtual bool playerDelayIsLoopDelay() const;
    [[nodiscard]] virtual LoopTrainerProgress loopTrainerProgress() const;
    // Runs once at creation: the loop tables, AutoLoop and clip defaults, the first button states.
    void setupTransportLoopsAndNavigation();
    void doActualPlayIncludeFade(bool fade);
    void doPlayWithFadeIn(bool fadeIn, bool atEnd);
    void doJumpForwardEnableTranscribe(bool transcribe);
    void doJumpBackwardEnableTranscribe(bool transcribe);
    void doSetLoopTrainerEnabledOn(const Song &song);
    void doSetLoopTrainerEnabledOff(const Song &song);
    [[nodiscard]] std::shared_ptr<PlaybackTimer> scheduleTimer(double seconds, bool repeats,
                                                               std::function<void()> fire);
    [[nodiscard]] bool autoLoopInForce() const { return m_autoLoopEnabledAndThereAreMarks; }
    void stepTempoTo(float percent);
    void stepPitchTo(float semitones);
    void adjustGainDb(const Params &set, bool music, float step, bool increment);
    Mark addMarkAt(double seconds, const QVariant &loopTime);
    [[nodiscard]] qsizetype passedMarkIndex() const;
    void moveAudioMarkSecondarySelect(int step);
    [[nodiscard]] std::optional<double> previousAudioMarkTimeFrom(double reference, Mark *mark, int *type,
                                                                  bool include) const;
    // ==== end of transport, loops, loop trainer and mark navigation ====
    // What the status and time handling read of the player.
    [[nodiscard]] virtual bool playerIsPlaying() const { return m_audioPlayer && m_audioPlayer->isPlaying(); }
    [[nodiscard]] virtual int playerStatus() const { return m_audioPlayer ? m_audioPlayer->status() : 0; }
    [[nodiscard]] virtual int playerExportStatus() const { return m_audioPlayer ? m_audioPlayer->exportStatus() : 0; }

private:
    // A song's marks in chain order, walked or remembered.
    [[nodiscard]] QList<Mark> walkedChain(const Song &song);
    // The times of the marks in `marks` in its order, when the last walk read
    // them for exactly this list and no mark has changed since; else null.
    [[nodiscard]] const std::vector<double> *walkedTimesOf(const QList<Mark> &marks) const;
    template <class T, class V> bool setOwn(QStringView key, T &field, V &&value);
    template <class T> void mirrorOnMain(const QString &key, T AudioPlaybackController::*field, T value);
    void observePlayer();
    void checkEqualizerPresetImages();
    void observeEngine();
    void observeConfig();
    void observeParamsAttribute(const Params &old, const Params &params, const QString &attribute,
                                std::function<void(AudioPlaybackController &, const QVariant &)> forward);
    void setParamsSet(const QString &key, Params &field, Params params, const QString &attribute,
                      std::function<void(AudioPlaybackController &, const QVariant &)> forward);
    void updateRangesFromPlayer();
    void loadMILD(const Song &song, bool resetPosition);
    void observeSong(const Song &song);
    // The song's values the controller follows through one shared watch (all
    // but its marks and its names), and what a value of one of them does.
    [[nodiscard]] static pf::KeyWatch &songWatch();
    void songValueChanged(const QString &key, const QVariant &value);
    void updateStateForNewCurrentItemLocalData(bool resetPosition);
    void doSetLoopTrainerEnabled(bool on, const Song &song);
    void updateStereoSeparationForNewCurrentItemLocalData();
    void onMain(std::function<void(AudioPlaybackController &)> work);
    void announceOnMain(const QString &key, const std::function<void()> &change);
    void setMarkAnnounced(const QString &key, Mark &field, const Mark &mark);
    void currentSongMarksChanged(const QVariantMap &change);
    void updateAudioMarkProxyProperties(const QList<Proxy> &proxies);
    // Every row's secondary-selection highlight, after what decides it may
    // have changed; nothing when the rows already show it.
    void updateAudioMarkProxySecondarySelection();
    // `shown` is the secondary selection every row of `proxies` shows.
    void installSortedAudioMarkProxyArray(const QList<Proxy> &proxies,
                                          const CVLAudioMarkProxy::SecondarySelection &shown);
    void currentSongMarksInserted();
    void setEndOfSongOption(QStringView key, bool &field, bool on);
    // Announced on every call, equal value or not.
    template <class T> void announceEverySet(QStringView key, T &field, T value)
    {
        willChangeValueForKey(key);
        field = value;
        didChangeValueForKey(key);
    }
    void updateOutputBPM();
    void writeConfig(std::function<void(CVLConfigData &)> write);
    void writeSong(std::function<void(CVLMediaItemLocalData &)> write);
    static void willChangeValueForKeyPair(AudioPlaybackController &c);
    static void didChangeValueForKeyPair(AudioPlaybackController &c);

    bool m_tornDown = false;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<CVLTimeStretchAudioPlayer> m_audioPlayer;
    std::shared_ptr<CVLAudioPlaybackEngine> m_engine;
    std::shared_ptr<EqualizerController> m_mediaEqController, m_inputEqController;
    std::shared_ptr<CVLMediaItemSettingsSummary> m_settingsSummary;
    std::shared_ptr<CVLConfigData> m_configData;
    pf::ObjectRef m_presetController;
    mutable PlaybackItemsMutex m_playbackItemsLock;
    QSet<const void *> m_visibleObservers;
    bool m_oldDevice = false;

    CVLPlaybackParamsRange m_tempoRange, m_pitchRange;
    CVLPlaybackParamsRange m_panRange{-1.0, 1.0};
    CVLPlaybackParamsRange m_gainRange{1.5849e-5, 15.848931925};
    CVLPlaybackParamsRange m_gainRangeDb{-96.0, 24.0};

    Params m_mediaPanModeParams, m_inputPanModeParams, m_defaultParams, m_segueParams, m_stereoParams;
    // The parameter sets in force, each followed for one attribute through a
    // watch the controllers share, and what a value of it does.
    struct ParamsFollower {
        QString attribute;
        Params params;
        std::function<void(AudioPlaybackController &, const QVariant &)> forward;
    };
    // Changed here, read on the thread that changes a set.
    std::vector<ParamsFollower> m_paramsFollowers;
    mutable std::mutex m_paramsFollowersLock;
    [[nodiscard]] static pf::KeyWatch &paramsWatch();
    void paramsValueChanged(const pf::Object &changed, const QString &key, const QVariant &value);
    void stopFollowingParams();
    CVLAudioQuality m_audioQualityDesired = CVLAudioQuality::Better;
    QString m_audioQualityReason;

    float m_outputTempoChange = 0, m_outputPitchSemiTones = 0, m_outputFileGain = 1, m_outputFileGainDb = 0,
          m_outputFilePan = 0;
    float m_outputBPM = 0, m_songTempo = 0;
    QString m_outputBPMText, m_outputBPMValue;

    float m_mixerAudioFileInputGain = 0, m_mixerAudioFileInputPan = 0, m_mixerLineInputGain = 0,
          m_mixerLineInputPan = 0, m_mixerOutputGain = 0;
    CVLPlayerMode m_mode = CVLPlayerMode::Playback;
    bool m_fuseboxEnabled = false;
    double m_playbackDelayTimeRemaining = 0, m_mediaItemPrevStartPosition = 0;
    int m_mediaPanMode = 0, m_inputPanMode = 0;
    QVariantList m_panModes;

    bool m_isPlaying = false;
    uint64_t m_playheadAction = 0;
    double m_playheadActionTime = 0;
    double m_mediaItemCurrentPosition = 0;
    bool m_positionUpdatedByPlayer = false;
    int m_mediaItemLastSavedPosition = 0;

    bool m_stopAtEndOfSong = false, m_nextTrackAfterStop = false, m_restartPlaylist = false;
    bool m_repeatStopStatusShowsStop = false;

    double m_loopDelaySeconds = 0, m_jumpForwardSeconds = 0, m_jumpBackwardSeconds = 0, m_delayedPlaybackTime = 0;
    bool m_delayedPlaybackEnabled = false, m_repeatPlaybackStartPoint = false;
    uint64_t m_markSelectionMode = 0;
    bool m_fadeInEnabled = false, m_fadeOutEnabled = false;
    double m_fadeInTime = 0, m_fadeOutTime = 0;
    bool m_displayMarks = false;
    double m_displayMarkTime = 0, m_displayMarkLeadIn = 0;

    Song m_currentItemLocalData;
    bool m_currentItemLocalDataChanging = false, m_didCheckAllMildIsCurrentItem = false;
    // While a song is taken over its range, loop and marks arrive one by one;
    // the loop's limits are worked out once, when all of them are in.
    bool m_loopAdjustDeferred = false, m_loopAdjustPending = false;
    QVariant m_currentItemPid;
    double m_mediaItemDuration = 0;
    QString m_mildTitleAndNotes;
    bool m_loopTrainerEnabled = false, m_segue = false;
    Mark m_audioMarkCurrent, m_audioMarkForCurrentTime, m_audioMarkForSegueControls, m_audioMarkCurrentNonLoop,
        m_audioMarkCurrentLoop, m_audioMarkUpNext, m_audioMarkForLoopA, m_audioMarkForLoopB, m_audioMarkSecondarySelect,
        m_audioMarkSelectedByUser;
    bool m_audioMarkSelectedByUserSetByUser = false;
    QList<Mark> m_sortedAudioMarkArray;
    QList<Proxy> m_sortedAudioMarkProxyArray;
    // The secondary selection the rows show (set with every list of rows
    // installed): the selection is set again unchanged twice a switch, and
    // each time went to every row of a song of thousands of marks.
    CVLAudioMarkProxy::SecondarySelection m_rowsSecondarySelection;
    // The song the rows were made for, and the rows of the song left before
    // it: going back to that song finds its rows (rows are taken by mark, so
    // a row whose mark left the song is never shown again).
    Song m_rowsSong;
    struct KeptRows {
        Song song;
        QList<Proxy> rows;
    };
    KeptRows m_keptRows;
    // The marks of the current song and of the song left last in the order
    // of their chain, with the song's list of marks and the marks' change
    // count they were read at: a song gone back to whose list is the same and
    // whose marks nothing changed since is not walked again.
    struct WalkedChain {
        Song song;
        QList<std::shared_ptr<pf::ManagedObject>> list;
        quint64 changes = 0;
        QList<Mark> chain;
        // Each mark's time, read on the walk (empty when the chain was
        // sorted instead): the loop controls' limits scan them rather than
        // the stored marks again.
        std::vector<double> times;
    };
    WalkedChain m_walkedChains[2]; // the most recent first
    bool m_autoLoopEnabledAndThereAreMarks = false;
    float m_loopTrainerUserTempo = 0, m_loopTrainerUserPitch = 0;
    int64_t m_currentItemIndex = -1;

    bool m_shuffle = false, m_autoSelectOnSecondary = false, m_outputClipEnabled = false;
    bool m_showingLoopControls = true;
    QString m_playbackPlaylistName;
    QStringList m_inputLatencyChoices;
    QString m_inputLatencyToolTip;
    uint64_t m_shuffleIndex = kNotFound;

    // construction: devices, input latency, mark booleans, property surface
    std::shared_ptr<CVLAudioDeviceManager> m_audioDeviceManager;
    int m_inputLatency = 1;
    AudioImportController *m_importController = nullptr;
    std::weak_ptr<CVLAudioMark> m_canDeleteMark, m_canDeleteLoopMark;
    bool m_canSkipToNextMark = false, m_canSkipToPrevMark = false;
    bool m_loopEnabled = false;
    int m_loopType = 0;
    CVLLoopDelayType m_loopDelayType = CVLLoopDelayType::None;
    double m_loopPositionA = 0, m_loopPositionB = 0, m_playbackStartTime = 0, m_playbackEndTime = 0;
    int m_playButtonState = 0;
    QString m_playPauseLabel;
    bool m_silenceMode = false, m_skippingToMark = false, m_navigatingMarks = false;
    uint64_t m_currentItemFailureRetries = 0;
    QVariantMap m_currentItemNowPlayingInfo;
    QByteArray m_currentItemWaveFormData;
    std::weak_ptr<CVLMediaItemLocalData> m_waveFormDataLoadingForMild, m_waveFormDataLoadedForMild;
    QString m_lastPromptedFailedImportPath;
    QVariantList m_playbackItemSummaryArray;
    std::weak_ptr<pf::Object> m_playbackItemsProvider;
    bool m_playbackItemsTrackingAllTunes = false;
    int64_t m_numMediaItems = 0;
    bool m_nextItemExists = false, m_previousItemExists = false, m_previousItemIsStartOfTrack = false;
    double m_loopPositionAMinimum = 0, m_loopPositionBMaximum = 0;
    QHash<QString, bool> m_loopAdjustFlags;
    bool m_loopAButtonEnabled = false, m_loopBButtonEnabled = false, m_showingAutoLoopAlert = false;
    QString m_loopStatusLabelText;
    QVariantList m_loopTypeStrings, m_loopTypeToolTips, m_loopTypeImages;
    QList<Mark> m_currentItemSortedAudioMarkArray;
    bool m_audioMarkSecondarySelectHide = false;
    double m_delayedPlaybackCurrentDelayTime = 0;
    bool m_delayedPlaybackSilence = false;
    int m_delayPlayButtonState = 0;
    QString m_delayPlayLabel;
    int m_fadeInOutState = 0;
    QString m_fadeInOutLabel;
    bool m_canFadeInOrOut = false;

    // ==== Transport, loops, loop trainer and mark navigation ====
    PlaybackTimerSource m_timerSource;
    std::shared_ptr<PlaybackTimer> m_delayedPlaybackTimer, m_loopTrainerMessageTimer,
        m_audioMarkSecondarySelectHideTimer;
    double m_offsetForMarkPlacementDuringPlayback = 0;
    // ==== end of transport, loops, loop trainer and mark navigation ====
    // ---- Play queue and current song ----
    using ItemsLock = std::unique_lock<PlaybackItemsMutex>;
    const QueueServices &queueServices();
    void invalidateRestorableState();
    void updatePlaybackItemsPersistentIDArray();
    void playbackItemsPersistentIDsUpdatedAndUnlock(ItemsLock lock, int64_t index, bool providerChanged);
    void safeSetCurrentItemIndexAndUnlock(ItemsLock lock, int64_t index, bool resetLastPlayedPosition);
    bool resetImportStatusForChosenSong(const Song &song);
    void setupShuffleWithFirstIndex(uint64_t first, uint64_t current);
    void setShuffleIndexFromCurrentItemIndex();
    void shuffleSetCurrentItemIndexAndUnlock(ItemsLock lock, bool resetLastPlayedPosition);
    bool shuffleNextResetLastPlayedPosition(bool reset);
    bool shufflePrevious();
    void updatePlaybackItemsForChange(const QVariantMap &change);
    void reactToImportStatus(const Song &song, bool resetLastPlayedPosition);
    bool openCurrentSongFile(const Song &song, bool resetLastPlayedPosition);
    void closePlayerFile();
    void dispatchLoadWaveformDataForMild(const Song &song);
    static void doLoadWaveformDataForMild(const std::weak_ptr<AudioPlaybackController> &weak, const Song &song,
                                          const std::function<QString(const QString &)> &locate);
    void waveformUpdateTimerStartWithMild(const Song &song, double seconds);
    void pausePlayer();
    void restartSingleSong();

    QList<qint64> m_playbackItemsPersistentIDs;
    QVariantList m_playbackItemsPersistentIDArray;
    std::weak_ptr<CVLMediaPlaylist> m_playbackPlaylist;
    QList<int64_t> m_shuffleOrder;
    Playlist m_playbackItemsTrackingPlaylist;
    QList<qint64> m_persistentIDsRemoved;
    std::shared_ptr<PlaybackTimer> m_waveFormDataTimer;
    uint64_t m_waveFormDataTimerGeneration = 0;
    QueueServices m_queueServices;
    QRandomGenerator m_shuffleGenerator{QRandomGenerator::securelySeeded()};

    // ---- Fusebox, input latency and silence ----
    // Runs once at creation: the menu's texts and the kept latency choice.
    void setupInputLatencyChoices();
    // The states left alone while nothing shows them, brought up to date.
    void refreshStatesForVisibility();

    // ---- Now playing ----
    std::shared_ptr<PlaybackTimer> m_nowPlayingInfoTimer;
    uint64_t m_nowPlayingInfoTimerGeneration = 0;
};

// The controller's own announcement: only a real change is announced.
template <class T, class V> inline bool AudioPlaybackController::setOwn(QStringView key, T &field, V &&value)
{
    if (field == value)
        return false;
    willChangeValueForKey(key);
    field = std::forward<V>(value);
    didChangeValueForKey(key);
    return true;
}

// Observations delivered on a player or engine thread reach the properties on
// the main thread only: the interface binds to them there. A mirror announces
// every value the player reports, even an unchanged one, so a control that the
// user dragged away snaps back to the player's value.
// These keys announce only by hand (they are among the controller's own), so
// the announcement is made here, without comparing.
template <class T>
inline void AudioPlaybackController::mirrorOnMain(const QString &key, T AudioPlaybackController::*field, T value)
{
    const auto mirror = [key, field, value](AudioPlaybackController &self) {
        self.willChangeValueForKey(key);
        self.*field = value;
        self.didChangeValueForKey(key);
    };
    if (pf::DispatchQueue::isMainThread()) {
        mirror(*this);
        return;
    }
    std::weak_ptr<AudioPlaybackController> weak = std::static_pointer_cast<AudioPlaybackController>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, mirror] {
        if (auto self = weak.lock())
            mirror(*self);
    });
}
