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
#include "CVLAudioFileLocation.h"
#include "CVLAudioPlaybackAction.h"
#include "CVLAudioPlaybackMark.h"
#include "CVLAudioPlaybackTypes.h"
#include "CVLKVOManager.h"
#include "DispatchQueue.h"
#include "Mutex.h"
#include "Object.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

class CVLAudioMark;
class CVLConfigData;
class CVLEnginePlaybackController;
class CVLMediaItemLocalData;
class CVLTimeStretchAudioPlayer;

class CVLAudioPlaybackEngine : public pf::Object, public CVLAudioPlaybackMarkProtocol {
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

    CVLAudioPlaybackEngine();
    ~CVLAudioPlaybackEngine() override;
    // Use this: it also follows the loop's start and end.
    [[nodiscard]] static Ref create();

    // The builder queue every engine shares.
    [[nodiscard]] static std::shared_ptr<pf::DispatchQueue> workerQueue();

    // ---- bindings ----
    void setPlaybackController(const std::shared_ptr<CVLEnginePlaybackController> &controller);
    void setAudioPlayer(const std::shared_ptr<CVLTimeStretchAudioPlayer> &player);
    void setConfigData(const std::shared_ptr<CVLConfigData> &config);
    // The song whose Segue change flags the hand-over keeps up to date.
    void setSong(const std::shared_ptr<CVLMediaItemLocalData> &song);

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
    [[nodiscard]] const Marks &marks() const { return m_marks; }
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
    [[nodiscard]] CVLAudioPlaybackMark::Ref workingMarkAfterFrame(int64_t frame,
                                                                  const CVLAudioPlaybackMark::Ref &startingAtMark) const;
    [[nodiscard]] int64_t inputActionFrame() const { return m_inputActionFrame; }
    [[nodiscard]] int64_t inputActionSliceIndex() const { return m_inputActionSliceIndex; }
    [[nodiscard]] bool internalLoopEnabled() const { return m_internalLoopEnabled; }
    [[nodiscard]] int64_t internalLoopType() const { return m_internalLoopType; }

    // ---- output queue ----
    void queueOutputAction(const CVLAudioPlaybackAction::Ref &action);
    [[nodiscard]] size_t numberOfOutputActions();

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
    void setMildSegue(bool on) { m_mildSegue = on; }
    void setSegueUserParamFlags(uint64_t flags) { m_segueUserParamFlags = flags; }
    [[nodiscard]] uint64_t segueChangeFlags() const { return m_segueChangeFlags; }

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
    void setLoopEnabled(bool enabled);
    [[nodiscard]] int64_t loopType() const { return m_loopType; }
    void setLoopType(int64_t type);
    [[nodiscard]] std::shared_ptr<CVLAudioMark> upNextMark() const { return m_upNextMark; }
    void setUpNextMark(const std::shared_ptr<CVLAudioMark> &mark);
    [[nodiscard]] std::shared_ptr<CVLAudioMark> loopStartMark() const { return m_loopStartMark; }
    void setLoopStartMark(const std::shared_ptr<CVLAudioMark> &mark);
    [[nodiscard]] std::shared_ptr<CVLAudioMark> loopEndMark() const { return m_loopEndMark; }
    void setLoopEndMark(const std::shared_ptr<CVLAudioMark> &mark);
    [[nodiscard]] bool autoSetupLoopBetweenMarks() const { return m_autoSetupLoopBetweenMarks; }
    [[nodiscard]] double loopDelayTime() const { return m_loopDelayTime; }
    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> playbackParamsForKey(const QString &key) const;

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    [[nodiscard]] static const QStringList &manuallyAnnouncedKeys();

    // ---- mark protocol ----
    void updateActionsForMark(const CVLAudioPlaybackMark::Ref &mark) override;
    std::mutex &markUpdateLock() override { return m_updateLock; }
    // Marks waiting for a rebuild of their actions.
    [[nodiscard]] Marks updateMarks();

private:
    void sortMarks();
    void replaceIndependentAction(CVLAudioPlaybackAction::Ref &field, const CVLAudioPlaybackAction::Ref &action);
    void setManualMark(const QString &key, CVLAudioPlaybackMark::Ref &field, const CVLAudioPlaybackMark::Ref &mark,
                       bool updatesCurrentMark);

    std::mutex m_updateLock;
    pf::RecursivePIMutex m_sliceLock;
    std::mutex m_outputLock;

    // Builder side (updateLock).
    Marks m_marks;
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

    // Output side (outputLock).
    std::vector<CVLAudioPlaybackAction::Ref> m_outputActions;

    std::array<CVLAudioFileLocation::Ref, kLocationCount> m_locations;
    double m_framesPerSecond = CVLAudioFileLocation::kDefaultFramesPerSecond;
    CVLAudioFileLocation::Ref m_audioStart;
    CVLAudioFileLocation::Ref m_audioEnd;
    double m_prevSongThresholdTime = 0.0;
    bool m_exportLoop = false;
    double m_exportStartTime = 0.0;
    double m_exportEndTime = 0.0;
    bool m_exportFileSkipParts = false;

    bool m_mildSegue = false;
    uint64_t m_segueUserParamFlags = 0;
    uint64_t m_segueChangeFlags = 0;

    CVLAudioPlaybackMark::Ref m_currentMark, m_currentTimeMark, m_segueMark, m_currentNonLoopMark, m_currentLoopMark;
    bool m_loopEnabled = false;
    int64_t m_loopType = 0;
    std::shared_ptr<CVLAudioMark> m_upNextMark, m_loopStartMark, m_loopEndMark;
    bool m_autoSetupLoopBetweenMarks = false;
    double m_loopDelayTime = 0.0;
    std::array<std::shared_ptr<CVLPlaybackParams>, 6> m_playbackParams;

    std::shared_ptr<CVLKVOManager> m_kvoManager = CVLKVOManager::kvoManager();
    std::shared_ptr<CVLEnginePlaybackController> m_playbackController;
    std::shared_ptr<CVLTimeStretchAudioPlayer> m_audioPlayer;
    std::shared_ptr<CVLConfigData> m_configData;
    std::shared_ptr<CVLMediaItemLocalData> m_song;
};
