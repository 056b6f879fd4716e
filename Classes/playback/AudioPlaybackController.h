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
#include "CVLEnginePlaybackController.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "DispatchQueue.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CVLAudioMark;
class CVLAudioMarkProxy;
class EqualizerController;
class CVLAudioPlaybackEngine;
class CVLConfigData;
class CVLKVOManager;
class CVLMediaItemLocalData;
class CVLMediaItemSettingsSummary;
class CVLPlaybackParams;

inline const QString kAPCCurrentItemLocalDataChangedNotification =
    QStringLiteral("kAPCCurrentItemLocalDataChangedNotification");
inline const QString kAudioPlaybackControllerDidReachEndOfPlaylistNotification =
    QStringLiteral("kAudioPlaybackControllerDidReachEndOfPlaylistNotification");
inline const QString kAPCMildChangedNotification = QStringLiteral("mildChangedNotification");
inline const QString kAPCAudioQualityChangedNotification = QStringLiteral("kAPCAudioQualityChangedNotification");

class AudioPlaybackController : public CVLEnginePlaybackController, public CVLTimeStretchAudioPlayerDelegate {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<AudioPlaybackController>;
    using Params = std::shared_ptr<CVLPlaybackParams>;
    using Mark = std::shared_ptr<CVLAudioMark>;
    using Song = std::shared_ptr<CVLMediaItemLocalData>;

    static constexpr uint64_t kNotFound = uint64_t(INT64_MAX);

    static inline const QString kShuffleDefaultsKey = QStringLiteral("com.corvellasoft.AudioPlaybackController.shuffle");
    static inline const QString kAutoSelectDefaultsKey =
        QStringLiteral("com.corvellasoft.AudioPlaybackController.autoSelectOnSecondaryMarkNavigation");
    static inline const QString kInputLatencyDefaultsKey = QStringLiteral("com.corvellasoft.AudioPlayback.InputLatency");
    static inline const QString kAutoSetupLoopsDefaultsKey =
        QStringLiteral("com.corvellasoft.Practyx.AutoSetupLoopsBetweenMarks");
    static inline const QString kOutputClipDefaultsKey = QStringLiteral("com.corvellasoft.Practyx.OutputClipEnabled");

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
    void setPresetController(const pf::ObjectRef &controller) { changeValue(u"presetController", m_presetController, controller); }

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
    void setTempoRange(CVLPlaybackParamsRange range) { changeValue(u"tempoRange", m_tempoRange, range); }
    void setPitchRange(CVLPlaybackParamsRange range) { changeValue(u"pitchRange", m_pitchRange, range); }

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
    void setSeguePlaybackParams(Params params) { changeValue(u"seguePlaybackParams", m_segueParams, std::move(params)); }
    [[nodiscard]] Params stereoSeparationPlaybackParams() const { return m_stereoParams; }
    void setStereoSeparationPlaybackParams(Params params);

    // ---- tempo, pitch and quality ----
    [[nodiscard]] float tempoChange() const { return m_audioPlayer ? m_audioPlayer->tempoChange() : 0.0f; }
    void setTempoChange(float change);
    [[nodiscard]] float pitchSemiTones() const { return m_audioPlayer ? m_audioPlayer->pitchSemiTones() : 0.0f; }
    void setPitchSemiTones(float semitones);
    [[nodiscard]] bool nextTempoChangeAsync() const { return m_nextTempoChangeAsync; }
    void setNextTempoChangeAsync(bool on) { changeValue(u"nextTempoChangeAsync", m_nextTempoChangeAsync, on); }
    [[nodiscard]] bool nextPitchChangeAsync() const { return m_nextPitchChangeAsync; }
    void setNextPitchChangeAsync(bool on) { changeValue(u"nextPitchChangeAsync", m_nextPitchChangeAsync, on); }
    // The pitch the player can take: to a hundredth of a semitone, within `pitchRange`.
    [[nodiscard]] float pitchInRange(float semitones) const;
    [[nodiscard]] int audioQualityDesired() const { return m_audioQualityDesired; }
    void setAudioQualityDesired(int quality);
    [[nodiscard]] int audioPlayerQuality() const { return m_audioPlayer ? m_audioPlayer->audioQuality() : 0; }
    void setAudioPlayerQuality(int quality);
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
    void setOutputBPMText(const QString &text) { changeValue(u"outputBPMText", m_outputBPMText, text); }
    [[nodiscard]] QString outputBPMValue() const { return m_outputBPMValue; }
    void setOutputBPMValue(const QString &text) { changeValue(u"outputBPMValue", m_outputBPMValue, text); }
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
    [[nodiscard]] int mode() const { return m_mode; }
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
    void setPanModes(const QVariantList &modes) { changeValue(u"panModes", m_panModes, modes); }

    // ---- transport and status ----
    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);
    [[nodiscard]] uint64_t playheadAction() const { return m_playheadAction; }
    [[nodiscard]] double playheadActionTime() const { return m_playheadActionTime; }
    void setPlayheadActionTime(double time) { changeValue(u"playheadActionTime", m_playheadActionTime, time); }
    void setPlayheadAction(uint64_t action, double time);
    [[nodiscard]] double mediaItemCurrentPosition() const { return m_mediaItemCurrentPosition; }
    [[nodiscard]] bool mediaItemPositionUpdatedByPlayer() const { return m_positionUpdatedByPlayer; }
    void setMediaItemPositionUpdatedByPlayer(bool on) { changeValue(u"mediaItemPositionUpdatedByPlayer", m_positionUpdatedByPlayer, on); }
    [[nodiscard]] int mediaItemLastSavedPosition() const { return m_mediaItemLastSavedPosition; }
    void setMediaItemLastSavedPosition(int seconds) { changeValue(u"mediaItemLastSavedPosition", m_mediaItemLastSavedPosition, seconds); }
    void handleAudioPlayerStatusChanged(const pf::Notification &notification);
    void handleAudioPlayerCurrentTimeChanged(const pf::Notification &notification);

    // Transport operations the status handling calls; the transport builds on them.
    virtual void play();
    virtual void stop();
    virtual void pauseNoFade();
    virtual bool nextItemResetLastPlayedPosition(bool reset);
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
    void setRepeatStopStatusShowsStop(bool on) { changeValue(u"repeatStopStatusShowsStop", m_repeatStopStatusShowsStop, on); }
    void updateRepeatStopStatus();

    // ---- configuration mirror ----
    [[nodiscard]] double loopDelaySeconds() const { return m_loopDelaySeconds; }
    void doSetLoopDelaySeconds(double seconds);
    [[nodiscard]] double jumpForwardSeconds() const { return m_jumpForwardSeconds; }
    void setJumpForwardSeconds(double seconds) { changeValue(u"jumpForwardSeconds", m_jumpForwardSeconds, seconds); }
    [[nodiscard]] double jumpBackwardSeconds() const { return m_jumpBackwardSeconds; }
    void setJumpBackwardSeconds(double seconds) { changeValue(u"jumpBackwardSeconds", m_jumpBackwardSeconds, seconds); }
    [[nodiscard]] bool delayedPlaybackEnabled() const { return m_delayedPlaybackEnabled; }
    void doSetDelayedPlaybackEnabled(bool on);
    [[nodiscard]] double delayedPlaybackTime() const { return m_delayedPlaybackTime; }
    void setDelayedPlaybackTime(double seconds) { changeValue(u"delayedPlaybackTime", m_delayedPlaybackTime, seconds); }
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
    void setDisplayAudioMarksDuringPlayback(bool on) { changeValue(u"displayAudioMarksDuringPlayback", m_displayMarks, on); }
    [[nodiscard]] double displayAudioMarkDisplayTime() const { return m_displayMarkTime; }
    void setDisplayAudioMarkDisplayTime(double s) { changeValue(u"displayAudioMarkDisplayTime", m_displayMarkTime, s); }
    [[nodiscard]] double displayAudioMarkLeadInTime() const { return m_displayMarkLeadIn; }
    void setDisplayAudioMarkLeadInTime(double s) { changeValue(u"displayAudioMarkLeadInTime", m_displayMarkLeadIn, s); }
    // Re-selects the song's or the configuration's sets; counted by tests.
    virtual void checkSetPlaybackParams();

    // ---- current song ----
    [[nodiscard]] Song currentItemLocalData() const { return m_currentItemLocalData; }
    // Makes `song` (or none) current; the current song again changes nothing.
    void setCurrentItemLocalData(const Song &song, bool resetPosition);
    [[nodiscard]] bool currentItemLocalDataChanging() const { return m_currentItemLocalDataChanging; }
    [[nodiscard]] QVariant currentItemPid() const { return m_currentItemPid; }
    void setCurrentItemPid(const QVariant &pid) { changeValue(u"currentItemPid", m_currentItemPid, pid); }
    [[nodiscard]] double mediaItemDuration() const { return m_mediaItemDuration; }
    void setMediaItemDuration(double seconds) { changeValue(u"mediaItemDuration", m_mediaItemDuration, seconds); }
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
        changeValue(u"audioMarkSelectedByUserSetByUser", m_audioMarkSelectedByUserSetByUser, on);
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
    void setLoopTrainerEnabled(bool on);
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
    void setPlaybackPlaylistName(const QString &name) { changeValue(u"playbackPlaylistName", m_playbackPlaylistName, name); }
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
    void jumpBackward() override {}

protected:
    // Called by create(); steps that need the shared pointer to the controller.
    void construct(const std::shared_ptr<CVLConfigData> &config);

private:
    template <class T, class V> bool setOwn(QStringView key, T &field, V &&value);
    template <class T> void setOwnOnMain(const QString &key, T AudioPlaybackController::*field, T value);
    void observePlayer();
    void observeEngine();
    void observeConfig();
    void observeParamsAttribute(const Params &old, const Params &params, const QString &attribute,
                                std::function<void(AudioPlaybackController &, const QVariant &)> forward);
    void setParamsSet(const QString &key, Params &field, Params params, const QString &attribute,
                      std::function<void(AudioPlaybackController &, const QVariant &)> forward);
    void updateRangesFromPlayer();
    void loadMILD(const Song &song, bool resetPosition);
    void observeSong(const Song &song);
    void updateStateForNewCurrentItemLocalData(bool resetPosition);
    void doSetLoopTrainerEnabled(bool on, const Song &song);
    void updateStereoSeparationForNewCurrentItemLocalData();
    void onMain(std::function<void(AudioPlaybackController &)> work);
    void setMarkAnnounced(const QString &key, Mark &field, const Mark &mark);
    void currentSongMarksChanged(const QVariantMap &change);
    void updateAudioMarkProxyProperties(const QList<Proxy> &proxies);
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
    std::mutex m_playbackItemsLock;
    QSet<const void *> m_visibleObservers;
    bool m_oldDevice = false;

    CVLPlaybackParamsRange m_tempoRange, m_pitchRange;
    CVLPlaybackParamsRange m_panRange{-1.0, 1.0};
    CVLPlaybackParamsRange m_gainRange{1.5849e-5, 15.848931925};
    CVLPlaybackParamsRange m_gainRangeDb{-96.0, 24.0};

    Params m_mediaPanModeParams, m_inputPanModeParams, m_defaultParams, m_segueParams, m_stereoParams;
    bool m_nextTempoChangeAsync = false, m_nextPitchChangeAsync = false;
    int m_audioQualityDesired = 0;

    float m_outputTempoChange = 0, m_outputPitchSemiTones = 0, m_outputFileGain = 1, m_outputFileGainDb = 0,
          m_outputFilePan = 0;
    float m_outputBPM = 0, m_songTempo = 0;
    QString m_outputBPMText, m_outputBPMValue;

    float m_mixerAudioFileInputGain = 0, m_mixerAudioFileInputPan = 0, m_mixerLineInputGain = 0,
          m_mixerLineInputPan = 0, m_mixerOutputGain = 0;
    int m_mode = 0;
    bool m_fuseboxEnabled = false;
    double m_playbackDelayTimeRemaining = 0, m_mediaItemPrevStartPosition = 0;
    int m_mediaPanMode = 0, m_inputPanMode = 0;
    QVariantList m_panModes;

    bool m_isPlaying = false;
    uint64_t m_playheadAction = 0;
    double m_playheadActionTime = 0;
    double m_mediaItemCurrentPosition = 0;
    bool m_positionUpdatedByPlayer = false;
    int m_mediaItemLastSavedPosition = -1;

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
    QVariant m_currentItemPid;
    double m_mediaItemDuration = 0;
    QString m_mildTitleAndNotes;
    bool m_loopTrainerEnabled = false, m_segue = false;
    Mark m_audioMarkCurrent, m_audioMarkForCurrentTime, m_audioMarkForSegueControls, m_audioMarkCurrentNonLoop,
        m_audioMarkCurrentLoop, m_audioMarkUpNext, m_audioMarkForLoopA, m_audioMarkForLoopB,
        m_audioMarkSecondarySelect, m_audioMarkSelectedByUser;
    bool m_audioMarkSelectedByUserSetByUser = false;
    QList<Mark> m_sortedAudioMarkArray;
    QList<Proxy> m_sortedAudioMarkProxyArray;
    bool m_autoLoopEnabledAndThereAreMarks = false;
    float m_loopTrainerUserTempo = 0, m_loopTrainerUserPitch = 0;
    int64_t m_currentItemIndex = -1;

    bool m_shuffle = false, m_autoSelectOnSecondary = false, m_outputClipEnabled = false;
    bool m_showingLoopControls = true;
    QString m_playbackPlaylistName;
    QStringList m_inputLatencyChoices;
    QString m_inputLatencyToolTip;
    uint64_t m_shuffleIndex = kNotFound;
};

// The controller's own announcement: only a real change is announced.
template <class T, class V>
inline bool AudioPlaybackController::setOwn(QStringView key, T &field, V &&value)
{
    if (field == value)
        return false;
    willChangeValueForKey(key);
    field = std::forward<V>(value);
    didChangeValueForKey(key);
    return true;
}

// Observations delivered on a player or engine thread reach the properties on
// the main thread only: the interface binds to them there.
template <class T>
inline void AudioPlaybackController::setOwnOnMain(const QString &key, T AudioPlaybackController::*field, T value)
{
    if (pf::DispatchQueue::isMainThread()) {
        (void)setOwn(key, this->*field, value);
        return;
    }
    std::weak_ptr<AudioPlaybackController> weak =
        std::static_pointer_cast<AudioPlaybackController>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, key, field, value] {
        if (auto self = weak.lock())
            (void)self->setOwn(key, (*self).*field, value);
    });
}

