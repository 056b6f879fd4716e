#pragma once
// The marks-and-loops engine's timeline: the song's marks, playback range and
// Segue changes turned into sorted slices of actions, 8192 frames each, and
// handed as immutable deep copies to the input side, which only ever reads
// those copies under its own lock.
//
// Locks: `updateLock` guards what the builder changes (marks, slices, the
// range actions and values derived from them); `sliceLock` guards the input
// side's working copies and position; `outputLock` the actions waiting for the
// output side. The builder never holds updateLock and sliceLock together, and
// sliceLock may be held while taking outputLock, never the reverse.
//
// The input side runs the timeline from the player's processing thread: it
// turns jumps, skips, loop ends, delays and the range's end into segments of
// the player's pipeline and queues what must happen when the audio is heard
// for the output side, which runs on the main thread. It never waits for the
// main thread: values it writes back into the song travel there as copies.
#include "CVLAudioFileLocation.h"
#include "CVLAudioPlaybackAction.h"
#include "CVLAudioPlaybackEngineInput.h"
#include "CVLAudioPlaybackEnginePlayer.h"
#include "CVLAudioPlaybackMark.h"
#include "CVLAudioPlaybackTypes.h"
#include "CVLKVOManager.h"
#include "DispatchQueue.h"
#include "KeyWatch.h"
#include "Mutex.h"
#include "Object.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CVLAudioMark;
class CVLConfigData;
class CVLEnginePlaybackController;
class CVLMediaItemLocalData;
class CVLTimeStretchAudioPlayer;

// The debounce timer of the engine's updates: a one-shot on the main thread.
// Tests put in a source they fire themselves instead of sleeping.
class CVLAudioPlaybackEngineTimer {
public:
    virtual ~CVLAudioPlaybackEngineTimer() = default;
    virtual void invalidate() = 0;
};
using CVLAudioPlaybackEngineTimerSource = std::function<std::shared_ptr<CVLAudioPlaybackEngineTimer>(
    std::chrono::milliseconds interval, std::function<void()> fire)>;

class CVLAudioPlaybackEngine : public pf::Object,
                               public CVLAudioPlaybackMarkProtocol,
                               public CVLAudioPlaybackEngineInput {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<CVLAudioPlaybackEngine>;
    using Marks = std::vector<CVLAudioPlaybackMark::Ref>;
    using Slices = std::vector<CVLAudioPlaybackSlice::Ref>;

    enum LocationIndex : int {
        kPlaybackDuration = 0,
        kPlaybackStart,
        kPlaybackEnd,
        kAudioStart,
        kAudioEnd,
        kLoopStart,
        kLoopEnd,
        kInternalLoopStart,
        kInternalLoopEnd,
        kLocationCount
    };
    // Audible playback after the start before "previous" stays in the song.
    static constexpr double kPreviousSongThresholdSeconds = 3.0;
    // How far from the loop start a Loop mark may lie and still be the loop's mark.
    static constexpr double kLoopMarkSearchSeconds = 0.1;
    // Bursts of changes within this time make one update.
    static constexpr std::chrono::milliseconds kUpdateDelay{500};
    static inline const QString kInfiniteLoopNotification =
        QStringLiteral("CVLAudioPlaybackEngineInfiniteLoopNotification");
    static inline const QString kLoopTrainerEnabledEvent = QStringLiteral("Tempo Ladder Loop Trainer Enabled");
    // Keys the engine announces by hand.
    static inline const QString kLoopEnabledKey = QStringLiteral("loopEnabled");
    static inline const QString kLoopTypeKey = QStringLiteral("loopType");
    static inline const QString kUpNextMarkKey = QStringLiteral("upNextMark");
    static inline const QString kLoopStartMarkKey = QStringLiteral("loopStartMark");
    static inline const QString kLoopEndMarkKey = QStringLiteral("loopEndMark");
    static inline const QString kPrevSongThresholdTimeKey = QStringLiteral("prevSongThresholdTime");
    static inline const QString kLoopTrainerEnabledKey = QStringLiteral("loopTrainerEnabled");
    static inline const QString kLoopTrainerRepetitionsRemainingKey = QStringLiteral("loopTrainerRepetitionsRemaining");
    // Loop types and trainer end actions.
    static constexpr int64_t kLoopTypeOnce = 2;
    enum LoopTrainerEndAction : int32_t {
        kLoopTrainerContinueLooping = 0,
        kLoopTrainerStopPlayback = 1,
        kLoopTrainerDisableLooping = 2,
        kLoopTrainerRestart = 3,
        kLoopTrainerNextLoop = 4,
    };

    CVLAudioPlaybackEngine();
    ~CVLAudioPlaybackEngine() override;
    // Use this: it also follows the loop's start and end.
    [[nodiscard]] static Ref create();

    // The builder queue every engine shares.
    [[nodiscard]] static std::shared_ptr<pf::DispatchQueue> workerQueue();

    // ---- bindings ----
    void setPlaybackController(const std::shared_ptr<CVLEnginePlaybackController> &controller);
    void setAudioPlayer(const std::shared_ptr<CVLTimeStretchAudioPlayer> &player);
    // The player as the input side sees it (the player itself, or a stand-in).
    void setEnginePlayer(const std::shared_ptr<CVLAudioPlaybackEnginePlayer> &player);
    [[nodiscard]] std::shared_ptr<CVLAudioPlaybackEnginePlayer> enginePlayer() const;
    void setConfigData(const std::shared_ptr<CVLConfigData> &config);
    // Binds the engine to the song (none clears the marks); the bound song again does nothing.
    void setMild(const std::shared_ptr<CVLMediaItemLocalData> &song);
    [[nodiscard]] std::shared_ptr<CVLMediaItemLocalData> mild() const { return m_song; }
    // Keeps the song's changes in step without the observations a binding makes.
    void setSong(const std::shared_ptr<CVLMediaItemLocalData> &song);
    [[nodiscard]] bool isStereoSeparationEnabled() const override;
    // After an export: the loop delay and the song's range read again.
    void resetControls() override;
    // What an export of the player sets and reads of the range.
    void setPlaybackRangeTimes(double startTime, double endTime) override;
    [[nodiscard]] int64_t playbackStartFrame() const override;
    [[nodiscard]] int64_t playbackEndFrame() const override;
    bool exportSkipsPartsForRange(bool exportLoop, double startTime, double endTime) override;
    // Retimes every location and mark and rebuilds.
    void setFramesPerSecond(double framesPerSecond);

    // ---- debounced updates (requests from any thread; the timer lives on the main thread) ----
    void startUpdateTimerForReset(bool reset);
    void updateTimerExpired();
    void clearUpdateTimer();
    // The pending kind of update, at once on the calling thread.
    void updateNow() override;
    [[nodiscard]] bool updateIsReset() const { return m_updateIsReset.load(); }
    [[nodiscard]] bool updateTimerPending() const { return m_updateTimer != nullptr; }
    void setUpdateTimerSource(CVLAudioPlaybackEngineTimerSource source);
    // Entered holding updateLock; returns with it released.
    void doUpdateEverythingAndUnlock(std::unique_lock<std::mutex> &lock);
    void setupPlaybackStartAction();
    void setupPlaybackEndAction();
    [[nodiscard]] static CVLAudioPlaybackMark::Ref findMarkForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark,
                                                                        const Marks &marks, int64_t *index = nullptr);

    // ---- building (the caller holds updateLock) ----
    [[nodiscard]] std::mutex &updateLock() { return m_updateLock; }
    // Adds a mark for the stored mark with its actions; answers the mark.
    CVLAudioPlaybackMark::Ref addMarkForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark);
    void removeMark(const CVLAudioPlaybackMark::Ref &mark);
    void addActionsForMark(const CVLAudioPlaybackMark::Ref &mark);
    void removeActionsForMark(const CVLAudioPlaybackMark::Ref &mark);
    void addParameterChangesActionsForMark(const CVLAudioPlaybackMark::Ref &mark);
    void addAction(const CVLAudioPlaybackAction::Ref &action);
    void addActionToSlice(const CVLAudioPlaybackAction::Ref &action, const CVLAudioPlaybackSlice::Ref &slice);
    void removeAction(const CVLAudioPlaybackAction::Ref &action);
    // The slice of that number, made in its sorted place when absent.
    CVLAudioPlaybackSlice::Ref createSliceForAudioSliceNumber(int64_t sliceNumber);
    [[nodiscard]] static CVLAudioPlaybackSlice::Ref findSliceForAudioSliceNumber(int64_t sliceNumber,
                                                                                 const Slices &slices);
    [[nodiscard]] Slices copyOfSlices() const;
    [[nodiscard]] const Slices &slices() const { return m_slices; }
    [[nodiscard]] const Marks &marks() const { return *m_marks; }
    // The playback range's start jump and end action (kept without mark).
    void setPlaybackStartAction(const CVLAudioPlaybackAction::Ref &action);
    void setPlaybackEndAction(const CVLAudioPlaybackAction::Ref &action);

    // ---- hand-over ----
    // Entered with updateLock held (through `lock`); returns with it released.
    void updateAudioParametersForActionListChange(std::unique_lock<std::mutex> &lock);
    void updateAudioParametersForActionListChangeMarkAdded(std::unique_lock<std::mutex> &lock, bool markAdded);
    // Entered with sliceLock held; returns with it released.
    void resetNextActionFrame();
    [[nodiscard]] bool resetInternalVariables();

    // ---- the input side's copies (the caller holds sliceLock) ----
    [[nodiscard]] pf::RecursivePIMutex &sliceLock() { return m_sliceLock; }
    [[nodiscard]] const Slices &workingSlices() const { return *m_workingSlices; }
    [[nodiscard]] const Marks &workingMarks() const { return *m_workingMarks; }
    [[nodiscard]] CVLAudioPlaybackSlice::Ref workingSliceAtOrAfterSliceNumber(int64_t sliceNumber,
                                                                              int64_t *index = nullptr) const;
    [[nodiscard]] CVLAudioPlaybackMark::Ref workingMarkAfterMark(const CVLAudioPlaybackMark::Ref &mark) const;
    [[nodiscard]] CVLAudioPlaybackMark::Ref
    workingMarkAfterFrame(int64_t frame, const CVLAudioPlaybackMark::Ref &startingAtMark) const;
    [[nodiscard]] int64_t inputActionSliceIndex() const { return m_inputActionSliceIndex; }
    [[nodiscard]] bool internalLoopEnabled() const { return m_internalLoopEnabled; }
    [[nodiscard]] int64_t internalLoopType() const { return m_internalLoopType; }
    [[nodiscard]] int64_t inputMovedToFrame() const { return m_inputMovedToFrame; }
    [[nodiscard]] int64_t inputSkippedBackwardsToFrame() const { return m_inputSkippedBackwardsToFrame; }
    [[nodiscard]] bool internalLoopTrainerEnabled() const { return m_internalLoopTrainerEnabled; }
    [[nodiscard]] int64_t internalLoopTrainerNumLoopsRemaining() const
    {
        return m_internalLoopTrainerNumLoopsRemaining;
    }
    [[nodiscard]] int64_t internalLoopTrainerStepRepetitionsRemaining() const
    {
        return m_internalLoopTrainerStepRepetitionsRemaining;
    }

    // ---- input side (the player's processing thread, its seeks, updateIfNotPlaying) ----
    // Answers the frame to be called at next: -1 at once, kCVLAudioPlaybackNotFound never.
    int64_t inputExecuteActionsAtFrame(int64_t frame, int playingMode, bool userInitiated) override;
    int64_t inputActionFrame() override;
    void inputReadToFrame(int64_t frame) override;
    int64_t inputSeekedToFrame(int64_t frame) override;
    CVLLoopDelayType loopDelayType() override { return m_loopDelayType.load(); }
    [[nodiscard]] CVLLoopDelayType loopDelayTypeValue() const { return m_loopDelayType.load(); }
    void setLoopDelayType(CVLLoopDelayType type)
    {
        changeValueForKey(u"loopDelayType", [&] { m_loopDelayType = type; });
    }
    // When the player is idle: settles current marks and values at its position.
    void updateIfNotPlaying();
    // The running values (a copy taken under sliceLock).
    [[nodiscard]] CVLAudioParametersStruct audioParameters();

    // ---- output side ----
    // Queues the action and has the player mark the audio at its processing position.
    void outputAddAction(const CVLAudioPlaybackAction::Ref &action);
    // Runs the queued action of that number on the main thread; older ones are dropped.
    void outputExecuteAction(uint64_t action) override;
    // Runs the block on the main queue when the audio of that frame is heard.
    void excuteBlock(CVLAudioPlaybackAction::Block block, int64_t frame);
    [[nodiscard]] size_t numberOfOutputActions();
    [[nodiscard]] uint64_t outputActionNumber();

    // ---- song values, Segue base values and the write-back ----
    // The set the controller holds for a parameter type (0..5), and binding it.
    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> playbackParamsForType(int type) const;
    void setPlaybackParamsForType(int type, const std::shared_ptr<CVLPlaybackParams> &params);
    void setTempoPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &p) { setPlaybackParamsForType(0, p); }
    void setPitchPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &p) { setPlaybackParamsForType(1, p); }
    void setMediaGainPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &p) { setPlaybackParamsForType(2, p); }
    void setMediaPanPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &p) { setPlaybackParamsForType(3, p); }
    void setInputGainPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &p) { setPlaybackParamsForType(4, p); }
    void setInputPanPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &p) { setPlaybackParamsForType(5, p); }
    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> seguePlaybackParams() const { return m_seguePlaybackParams; }
    void setSeguePlaybackParams(const std::shared_ptr<CVLPlaybackParams> &params);
    [[nodiscard]] float currentParameterValue(int type) const;
    [[nodiscard]] float segueParameterValue(int type) const;
    // Writes the entries marked changed into the song's sets: at once on the
    // song's queue, else as a copy handed to that queue without waiting.
    void playbackEngineSetAudioParameterValues(const CVLAudioParametersStruct &values);

    // ---- loop trainer ----
    // The tempo and pitch of the current step into `params`; true when it set anything.
    [[nodiscard]] bool loopTrainerSetParameters(CVLAudioParametersStruct &params);
    // Where a loop end leads: the loop start, the next loop, or -1 (caller holds sliceLock).
    [[nodiscard]] int64_t loopTrainerMoveToLoopStart(bool trainerActive);
    void setLoopTrainerEnabled(bool on);
    void doSetLoopTrainerEnabled(bool on, bool reset);
    [[nodiscard]] bool loopTrainerEnabled() const { return m_loopTrainerEnabled; }
    [[nodiscard]] int64_t loopTrainerNumLoops() const { return m_loopTrainerNumLoops; }
    void setLoopTrainerNumLoops(int64_t value);
    [[nodiscard]] int64_t loopTrainerStepRepeats() const { return m_loopTrainerStepRepeats; }
    void setLoopTrainerStepRepeats(int64_t value);
    [[nodiscard]] int64_t loopTrainerRepetitions() const { return m_loopTrainerRepetitions; }
    void setLoopTrainerRepetitions(int64_t value);
    [[nodiscard]] int32_t loopTrainerEndAction() const { return m_loopTrainerEndAction; }
    void setLoopTrainerEndAction(int32_t value);
    [[nodiscard]] bool loopTrainerTempoEnabled() const { return m_loopTrainerTempoEnabled; }
    void setLoopTrainerTempoEnabled(bool value);
    [[nodiscard]] float loopTrainerStartTempo() const { return m_loopTrainerStartTempo; }
    void setLoopTrainerStartTempo(float value);
    [[nodiscard]] float loopTrainerEndTempo() const { return m_loopTrainerEndTempo; }
    void setLoopTrainerEndTempo(float value);
    [[nodiscard]] float loopTrainerTempoIncrementAmount() const { return m_loopTrainerTempoIncrementAmount; }
    void setLoopTrainerTempoIncrementAmount(float value);
    [[nodiscard]] bool loopTrainerPitchEnabled() const { return m_loopTrainerPitchEnabled; }
    void setLoopTrainerPitchEnabled(bool value);
    [[nodiscard]] float loopTrainerStartPitch() const { return m_loopTrainerStartPitch; }
    void setLoopTrainerStartPitch(float value);
    [[nodiscard]] float loopTrainerEndPitch() const { return m_loopTrainerEndPitch; }
    void setLoopTrainerEndPitch(float value);
    [[nodiscard]] float loopTrainerPitchIncrementAmount() const { return m_loopTrainerPitchIncrementAmount; }
    void setLoopTrainerPitchIncrementAmount(float value);
    [[nodiscard]] int64_t loopTrainerNumLoopsRemaining() const { return m_loopTrainerNumLoopsRemaining; }
    [[nodiscard]] int64_t loopTrainerStepRepetitionsRemaining() const { return m_loopTrainerStepRepetitionsRemaining; }
    [[nodiscard]] int64_t loopTrainerRepetitionsRemaining() const { return m_loopTrainerRepetitionsRemaining; }
    [[nodiscard]] bool loopTrainerEndReached() const { return m_loopTrainerEndReached; }

    // ---- up next ----
    // Derives where the up-next jump fires, lands and which loop it installs
    // (caller holds sliceLock); true when one is prepared.
    bool setupUpNextLocations();
    [[nodiscard]] CVLAudioFileLocation::Ref upNextLocation() const { return m_upNextLocation; }
    void setUpNextLocation(const CVLAudioFileLocation::Ref &location);
    [[nodiscard]] CVLAudioFileLocation::Ref upNextJumpToLocation() const { return m_upNextJumpToLocation; }
    [[nodiscard]] CVLAudioFileLocation::Ref upNextLoopStartLocation() const { return m_upNextLoopStartLocation; }
    [[nodiscard]] CVLAudioFileLocation::Ref upNextLoopEndLocation() const { return m_upNextLoopEndLocation; }
    [[nodiscard]] uint64_t upNextLoopChanges() const { return m_upNextLoopChanges; }
    [[nodiscard]] bool upNextLoopEnabled() const { return m_upNextLoopEnabled; }

    // ---- derived range values ----
    void updateAudioStartEnd();
    void updateExportFileSkipParts();
    // The export the player is asked for (seconds); whether it must leave out Skip stretches.
    void setExportRange(bool exportLoop, double startTime, double endTime);
    [[nodiscard]] bool exportFileSkipParts() const { return m_exportFileSkipParts; }
    [[nodiscard]] double prevSongThresholdTime() const { return m_prevSongThresholdTime; }
    [[nodiscard]] const CVLAudioFileLocation::Ref &audioStart() const { return m_audioStart; }
    [[nodiscard]] const CVLAudioFileLocation::Ref &audioEnd() const { return m_audioEnd; }
    [[nodiscard]] const CVLAudioFileLocation::Ref &location(LocationIndex index) const
    {
        return m_locations[size_t(index)];
    }
    [[nodiscard]] double framesPerSecond() const { return m_framesPerSecond; }

    // ---- Segue ----
    // A change rebuilds the timeline.
    void setMildSegue(bool on);
    [[nodiscard]] bool mildSegue() const { return m_mildSegue.load(); }
    void setSegueUserParamFlags(uint64_t flags) { m_segueUserParamFlags = flags; }
    [[nodiscard]] uint64_t segueChangeFlags() const { return m_segueChangeFlags.load(); }

    // ---- current marks (announced by hand, only on a real change) ----
    [[nodiscard]] CVLAudioPlaybackMark::Ref getCurrentLoopMark() const; // caller holds updateLock
    [[nodiscard]] CVLAudioPlaybackMark::Ref currentLoopMarkForSliceNumber(int64_t sliceNumber) const;
    void updateCurrentLoopMark();
    void updateCurrentMark();
    [[nodiscard]] CVLAudioPlaybackMark::Ref currentMark() const { return m_currentMark; }
    [[nodiscard]] CVLAudioPlaybackMark::Ref currentTimeMark() const { return m_currentTimeMark; }
    [[nodiscard]] CVLAudioPlaybackMark::Ref segueMark() const { return m_segueMark; }
    [[nodiscard]] CVLAudioPlaybackMark::Ref currentNonLoopMark() const { return m_currentNonLoopMark; }
    [[nodiscard]] CVLAudioPlaybackMark::Ref currentLoopMark() const { return m_currentLoopMark; }
    void setCurrentMark(const CVLAudioPlaybackMark::Ref &mark);
    void setCurrentTimeMark(const CVLAudioPlaybackMark::Ref &mark);
    void setSegueMark(const CVLAudioPlaybackMark::Ref &mark);
    void setCurrentNonLoopMark(const CVLAudioPlaybackMark::Ref &mark);
    void setCurrentLoopMark(const CVLAudioPlaybackMark::Ref &mark);

    // ---- loop and up-next settings ----
    [[nodiscard]] bool loopEnabled() const { return m_loopEnabled; }
    // The public setters ask for a reset update when the value changed.
    void setLoopEnabled(bool enabled);
    [[nodiscard]] bool doSetLoopEnabled(bool enabled);
    [[nodiscard]] int64_t loopType() const { return m_loopType; }
    void setLoopType(int64_t type);
    [[nodiscard]] bool doSetLoopType(int64_t type);
    [[nodiscard]] std::shared_ptr<CVLAudioMark> upNextMark() const { return m_upNextMark; }
    void setUpNextMark(const std::shared_ptr<CVLAudioMark> &mark);
    void doSetUpNextMark(const std::shared_ptr<CVLAudioMark> &mark);
    // Loop A and B tied to stored marks: written into the song, which brings them back.
    [[nodiscard]] std::shared_ptr<CVLAudioMark> loopStartMark() const { return m_loopStartMark; }
    void setLoopStartMark(const std::shared_ptr<CVLAudioMark> &mark);
    void doSetLoopStartMark(const std::shared_ptr<CVLAudioMark> &mark);
    [[nodiscard]] std::shared_ptr<CVLAudioMark> loopEndMark() const { return m_loopEndMark; }
    void setLoopEndMark(const std::shared_ptr<CVLAudioMark> &mark);
    void doSetLoopEndMark(const std::shared_ptr<CVLAudioMark> &mark);
    // A loop change heard at the output, applied and written into the song.
    void notifyLoopChange(const CVLAudioPlaybackAction::Ref &action);
    [[nodiscard]] bool autoSetupLoopBetweenMarks() const { return m_autoSetupLoopBetweenMarks; }
    [[nodiscard]] double loopDelayTime() const { return m_loopDelayTime.load(); }
    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> playbackParamsForKey(const QString &key) const;

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    [[nodiscard]] static const QStringList &manuallyAnnouncedKeys();

    // ---- mark protocol ----
    void updateActionsForMark(const CVLAudioPlaybackMark::Ref &mark) override;
    std::mutex &markUpdateLock() override { return m_updateLock; }
    // Marks waiting for a rebuild of their actions.
    [[nodiscard]] Marks updateMarks();

private:
    struct Candidate;
    struct InputPass;
    // The stages of one input pass, in the order inputExecuteActionsAtFrame runs them.
    void inputBeginPass(InputPass &pass, int64_t frame, int playingMode, bool userInitiated);
    void inputStartCursor(InputPass &pass);
    void inputScanSlices(InputPass &pass);
    [[nodiscard]] const CVLAudioPlaybackAction *inputRunBatch(InputPass &pass);
    void inputRunAction(InputPass &pass, const CVLAudioPlaybackAction &action, bool reachesFrame,
                        const CVLAudioPlaybackAction *&chosen);
    void inputApplyChange(InputPass &pass, const CVLAudioPlaybackAction &action);
    void inputPassMark(InputPass &pass, const CVLAudioPlaybackAction &action);
    void inputFollowChosen(InputPass &pass, const CVLAudioPlaybackAction &chosen);
    void inputStepCursor(InputPass &pass);
    [[nodiscard]] bool inputTakeJump(InputPass &pass);
    void inputSettleRunningValues(InputPass &pass);
    void inputPublishCurrentMarks(InputPass &pass);
    void inputInstructPlayer(InputPass &pass, CVLAudioPlaybackEnginePlayer *player);
    void inputTakeUpNext();
    void inputCloseLoop(InputPass &pass, CVLAudioPlaybackEnginePlayer *player);
    void inputCountTrainerLoop(InputPass &pass, CVLAudioPlaybackEnginePlayer *player);
    void inputMoveTrainerToNextLoop();
    // Main thread: a candidate's setter at once there, else queued with the mark held weakly.
    void setCandidateOnMainThread(void (CVLAudioPlaybackEngine::*setter)(const CVLAudioPlaybackMark::Ref &),
                                  const CVLAudioPlaybackMark::Ref &mark);
    void applyAudioParameterValues(const CVLAudioParametersStruct &values);
    void doSetAudioParameterValues(const CVLAudioParametersStruct &values, int type,
                                   const std::shared_ptr<CVLPlaybackParams> &params);
    void publishLoopTrainerCounters(int64_t loopsRemaining, int64_t stepRepetitionsRemaining);
    void postInfiniteLoopNotice();
    void runOutputAction(const CVLAudioPlaybackAction::Ref &action);
    template <class T> void setTrainerValue(const char16_t *key, T &field, T value);
    [[nodiscard]] int64_t frameOf(LocationIndex index) const { return m_locations[size_t(index)]->frame(); }

    void observeSong(const std::shared_ptr<CVLMediaItemLocalData> &song);
    // The song's own values the engine follows (all but its marks), and what
    // a value of one of them does.
    [[nodiscard]] static const QStringList &followedSongKeys();
    [[nodiscard]] static pf::KeyWatch &songWatch();
    void songValueChanged(const QString &key, const QVariant &value);
    void audioMarksChanged(const QVariantMap &change);
    void performUpdate(bool reset);
    void setupRangeAction(CVLAudioPlaybackAction::Ref &field, LocationIndex index);

    void sortMarks();
    // The builder's list, made its own first while the input side still reads it (under updateLock).
    Marks &editMarks();
    // As removeMark, for a stored mark that left the song's list.
    void removeMarkOfSong(const CVLAudioPlaybackMark::Ref &mark);
    void replaceIndependentAction(CVLAudioPlaybackAction::Ref &field, const CVLAudioPlaybackAction::Ref &action);
    void setManualMark(const QString &key, CVLAudioPlaybackMark::Ref &field, const CVLAudioPlaybackMark::Ref &mark,
                       bool updatesCurrentMark);

    std::mutex m_updateLock;
    pf::RecursivePIMutex m_sliceLock;
    std::mutex m_outputLock;

    // Builder side (updateLock). The marks' list is shared with the input
    // side's copy until the builder changes it: handing a song's thousands of
    // marks over then costs no copy, and letting the copy go touches none of
    // them. Only editMarks() changes it.
    std::shared_ptr<Marks> m_marks = std::make_shared<Marks>();
    Slices m_slices;
    Marks m_updateMarks;
    std::vector<CVLAudioPlaybackAction::Ref> m_independentActions;
    CVLAudioPlaybackAction::Ref m_playbackStartAction;
    CVLAudioPlaybackAction::Ref m_playbackEndAction;

    // Input side (sliceLock): immutable copies, swapped whole.
    std::shared_ptr<const Slices> m_workingSlices = std::make_shared<const Slices>();
    std::shared_ptr<const Marks> m_workingMarks = std::make_shared<const Marks>();
    int64_t m_inputActionFrame = -1;
    int64_t m_inputMovedToFrame = -1;
    int64_t m_inputSkippedBackwardsToFrame = -1;
    int64_t m_inputActionSliceIndex = kCVLAudioPlaybackNotFound;
    CVLAudioPlaybackSlice::Ref m_inputActionSlice;
    bool m_internalLoopEnabled = false;
    int64_t m_internalLoopType = 0;
    std::shared_ptr<CVLAudioMark> m_internalUpNextMark;
    bool m_internalAutoLoop = false;
    bool m_internalLoopTrainerEnabled = false;
    int64_t m_internalLoopTrainerNumLoopsRemaining = 0;
    int64_t m_internalLoopTrainerStepRepetitionsRemaining = 0;
    CVLAudioParametersStruct m_audioParameters;
    std::vector<CVLAudioPlaybackAction::Ref> m_batchBlocks; // reused from call to call
    CVLAudioFileLocation::Ref m_loopTrainerNextLoopStart, m_loopTrainerNextLoopEnd;
    std::weak_ptr<CVLAudioMark> m_loopTrainerNextStartMark, m_loopTrainerNextEndMark;

    // Up next (sliceLock).
    CVLAudioFileLocation::Ref m_upNextLocation;
    std::shared_ptr<CVLKeyValueObserver> m_upNextLocationKVO;
    CVLAudioFileLocation::Ref m_upNextJumpToLocation, m_upNextLoopStartLocation, m_upNextLoopEndLocation;
    std::weak_ptr<CVLAudioMark> m_upNextLoopStartMark, m_upNextLoopEndMark;
    bool m_upNextLoopEnabled = false;
    int64_t m_upNextLoopType = 0;
    uint64_t m_upNextLoopChanges = 0;

    // Song values and Segue base values: written by observation on the store's
    // thread, read by the input side; each value is read whole.
    std::array<std::atomic<float>, kCVLAudioPlaybackParamTypeCount> m_currentValues{};
    std::array<std::atomic<float>, kCVLAudioPlaybackParamTypeCount> m_segueValues{};
    std::shared_ptr<CVLPlaybackParams> m_seguePlaybackParams;

    // Output side (outputLock).
    std::vector<CVLAudioPlaybackAction::Ref> m_outputActions;
    uint64_t m_outputActionNumber = 0;

    // Loop trainer: settings written on the main thread under sliceLock.
    bool m_loopTrainerEnabled = false;
    int64_t m_loopTrainerNumLoops = 0;
    int64_t m_loopTrainerStepRepeats = 0;
    int64_t m_loopTrainerRepetitions = 0;
    int32_t m_loopTrainerEndAction = 0;
    bool m_loopTrainerTempoEnabled = false;
    float m_loopTrainerStartTempo = 0.0f;
    float m_loopTrainerEndTempo = 0.0f;
    float m_loopTrainerTempoIncrementAmount = 0.0f;
    bool m_loopTrainerPitchEnabled = false;
    float m_loopTrainerStartPitch = 0.0f;
    float m_loopTrainerEndPitch = 0.0f;
    float m_loopTrainerPitchIncrementAmount = 0.0f;
    // Published on the main thread.
    int64_t m_loopTrainerNumLoopsRemaining = 0;
    int64_t m_loopTrainerStepRepetitionsRemaining = 0;
    int64_t m_loopTrainerRepetitionsRemaining = 0;
    bool m_loopTrainerEndReached = false;

    std::array<CVLAudioFileLocation::Ref, kLocationCount> m_locations;
    double m_framesPerSecond = CVLAudioFileLocation::kDefaultFramesPerSecond;
    CVLAudioFileLocation::Ref m_audioStart;
    CVLAudioFileLocation::Ref m_audioEnd;
    double m_prevSongThresholdTime = 0.0;
    bool m_exportLoop = false;
    double m_exportStartTime = 0.0;
    double m_exportEndTime = 0.0;
    bool m_exportFileSkipParts = false;

    std::atomic<bool> m_mildSegue{false};
    uint64_t m_segueUserParamFlags = 0;
    std::atomic<uint64_t> m_segueChangeFlags{0};
    std::atomic<CVLLoopDelayType> m_loopDelayType{CVLLoopDelayType::None};

    CVLAudioPlaybackMark::Ref m_currentMark, m_currentTimeMark, m_segueMark, m_currentNonLoopMark, m_currentLoopMark;
    bool m_loopEnabled = false;
    int64_t m_loopType = 0;
    std::shared_ptr<CVLAudioMark> m_upNextMark, m_loopStartMark, m_loopEndMark;
    bool m_autoSetupLoopBetweenMarks = false;
    std::atomic<double> m_loopDelayTime{0.0};
    // The controller's set for each parameter type; main thread.
    std::array<std::shared_ptr<CVLPlaybackParams>, kCVLAudioPlaybackParamTypeCount> m_playbackParams;
    std::array<std::shared_ptr<CVLKeyValueObserver>, kCVLAudioPlaybackParamTypeCount> m_playbackParamsKvos;
    std::vector<std::shared_ptr<CVLKeyValueObserver>> m_segueParamsKvos;
    // Debounce (main thread).
    std::shared_ptr<CVLAudioPlaybackEngineTimer> m_updateTimer;
    CVLAudioPlaybackEngineTimerSource m_timerSource;
    std::atomic<bool> m_updateIsReset{true};
    // The current mark as the up-next derivation reads it off the main thread.
    mutable std::mutex m_currentMarkLock;

    std::shared_ptr<CVLKVOManager> m_kvoManager = CVLKVOManager::kvoManager();
    std::shared_ptr<CVLEnginePlaybackController> m_playbackController;
    std::weak_ptr<CVLTimeStretchAudioPlayer> m_audioPlayer;
    std::weak_ptr<CVLAudioPlaybackEnginePlayer> m_enginePlayer;
    std::shared_ptr<CVLConfigData> m_configData;
    std::shared_ptr<CVLMediaItemLocalData> m_song;
    bool m_songObserved = false; // bound by setMild, not only held by setSong
    // Cleared when marks are added or removed by hand: the marks then no
    // longer stand for the song's stored marks and are not kept for it.
    bool m_marksFollowSong = false;
    // The song left last keeps its marks, still observed and so current, with
    // the list of stored marks they were made for: going back to that song
    // (comparing two songs back and forth) binds nothing again when the list
    // has not changed since.
    struct KeptMarks {
        std::shared_ptr<CVLMediaItemLocalData> song;
        QList<pf::ManagedObjectRef> storedMarks;
        std::shared_ptr<Marks> marks; // the builder's list as it was left
    };
    KeptMarks m_keptMarks;
};
