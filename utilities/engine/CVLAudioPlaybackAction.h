#pragma once
// A typed thing the engine does at a position of the song, and the slices of
// the timeline that hold them, 8192 frames each.
#include "CVLAudioFileLocation.h"
#include "CVLAudioPlaybackMark.h"
#include "CVLAudioPlaybackTypes.h"
#include "DispatchQueue.h"
#include "Object.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <compare>
#include <functional>
#include <memory>
#include <vector>

class CVLAudioMark;
class CVLAudioPlaybackSlice;

class CVLAudioPlaybackAction : public pf::Object {
public:
    using Ref = std::shared_ptr<CVLAudioPlaybackAction>;
    using Block = std::function<void(int64_t frame)>;

    static constexpr uint64_t kUnassignedActionNumber = ~uint64_t(0);

    CVLAudioPlaybackAction() = default;

    // A type-0 action of the mark with a copy of its location: equal to every
    // action of the mark, for look-ups and removal.
    [[nodiscard]] static Ref searchingActionForMark(const CVLAudioPlaybackMark::Ref &mark);
    // Types 4, 8, 9, 10 and 11: at the mark's own location object (11: its loop end), so they move with it.
    [[nodiscard]] static Ref actionWithMark(const CVLAudioPlaybackMark::Ref &mark, int32_t type);
    [[nodiscard]] static Ref actionWithType(int32_t type, const CVLAudioFileLocation::Ref &location);
    // The action for the mark's type (Loop → jump, Position → change, Skip → skip, else none) at a copy of its
    // location.
    [[nodiscard]] static Ref actionForMark(const CVLAudioPlaybackMark::Ref &mark);
    [[nodiscard]] static Ref endSongAtLocation(const CVLAudioFileLocation::Ref &location);
    [[nodiscard]] static Ref jumpToLocation(const CVLAudioFileLocation::Ref &target,
                                            const CVLAudioFileLocation::Ref &location);
    [[nodiscard]] static Ref delayActionForMark(const CVLAudioPlaybackMark::Ref &mark);
    // A change without ramp: one step at the mark's frame.
    [[nodiscard]] static Ref parameterChangesActionForMark(const CVLAudioPlaybackMark::Ref &mark);
    [[nodiscard]] static Ref parameterChangesActionForMark(const CVLAudioPlaybackMark::Ref &mark, int64_t frame,
                                                           int64_t endFrame, uint64_t numberOfChanges);
    [[nodiscard]] static Ref atLocation(const CVLAudioFileLocation::Ref &location,
                                        const std::shared_ptr<pf::DispatchQueue> &queue, Block block);
    [[nodiscard]] static Ref markPositionActionForMark(const CVLAudioPlaybackMark::Ref &mark);
    [[nodiscard]] static Ref seguePositionActionForMark(const CVLAudioPlaybackMark::Ref &mark);
    [[nodiscard]] static Ref nonLoopMarkPositionActionForMark(const CVLAudioPlaybackMark::Ref &mark);
    [[nodiscard]] static Ref loopEndPositionActionForMark(const CVLAudioPlaybackMark::Ref &mark);
    [[nodiscard]] static Ref notifyLoopChanges(uint64_t loopChanges, bool loopEnabled, int64_t loopType,
                                               double startTime, const std::shared_ptr<CVLAudioMark> &startMark,
                                               double endTime, const std::shared_ptr<CVLAudioMark> &endMark);
    [[nodiscard]] static Ref notifyUpNextMark(const std::shared_ptr<CVLAudioMark> &destination);
    [[nodiscard]] static Ref notifyLoopTrainerLoopsRemaining(int64_t loopsRemaining, uint64_t repsRemaining);
    // Type, mark, copies of both locations, delay, end frame, steps and number; a block's closure and queue.
    [[nodiscard]] static Ref actionWithAction(const CVLAudioPlaybackAction &action);
    [[nodiscard]] Ref copy() const { return actionWithAction(*this); }

    [[nodiscard]] static QString stringFromActionType(int32_t type);

    // ---- order and identity ----
    [[nodiscard]] std::weak_ordering compare(const CVLAudioPlaybackAction &other) const;
    [[nodiscard]] std::weak_ordering compareLocation(const CVLAudioPlaybackAction &other) const;
    // The lower type first; a searching action (type 0) matches any type.
    [[nodiscard]] std::weak_ordering compareTypes(const CVLAudioPlaybackAction &other) const;
    [[nodiscard]] std::weak_ordering compareMarks(const CVLAudioPlaybackAction &other) const;
    [[nodiscard]] std::weak_ordering compareActionLocation(const CVLAudioPlaybackAction &other) const;
    [[nodiscard]] bool isEqual(const CVLAudioPlaybackAction &other) const;
    [[nodiscard]] size_t hash() const;

    // One step of a parameter ramp: the value after the step at `currentFrame`.
    [[nodiscard]] float changeParameter(int type, float value, int64_t lastChangeFrame, int64_t currentFrame) const;

    QString description() const override;

    // ---- fields ----
    int32_t type = CVLAudioPlaybackActionNone;
    CVLAudioPlaybackMark::Ref mark;
    std::weak_ptr<CVLAudioPlaybackSlice> slice;
    CVLAudioFileLocation::Ref location;
    CVLAudioFileLocation::Ref actionLocation;
    uint64_t actionNumber = kUnassignedActionNumber;
    double actionTime = 0.0;
    int64_t endFrame = -1;
    uint64_t numberOfChanges = 0;
    Block block;
    std::weak_ptr<pf::DispatchQueue> blockQueue;
    pf::WeakObjectRef destination;
    uint64_t loopChanges = 0;
    double loopStartTime = 0.0;
    double loopEndTime = 0.0;
    std::weak_ptr<CVLAudioMark> loopStartMark;
    std::weak_ptr<CVLAudioMark> loopEndMark;

    // ---- derived ----
    [[nodiscard]] int64_t frame() const { return location ? location->frame() : -1; }
    [[nodiscard]] double framesPerSecond() const;
    void setFramesPerSecond(double framesPerSecond);
    [[nodiscard]] uint64_t parameterChangeBits() const;
    [[nodiscard]] bool sliceNeedsUpdate() const;
    // Ends a batch of the slice search.
    [[nodiscard]] bool isolated() const;
};

class CVLAudioPlaybackSlice : public pf::Object {
public:
    using Ref = std::shared_ptr<CVLAudioPlaybackSlice>;

    explicit CVLAudioPlaybackSlice(int64_t sliceNumber) : sliceNumber(sliceNumber) { m_actions.reserve(2); }

    [[nodiscard]] static Ref sliceForAudioSliceNumber(int64_t sliceNumber);
    [[nodiscard]] static Ref sliceSearchingForAudioSliceNumber(int64_t sliceNumber);

    // Ignores none and type-0 actions; keeps one of equal actions, but two
    // ramp steps of one mark only when they are at the same frame.
    void addAction(const CVLAudioPlaybackAction::Ref &action);
    // Removes every equal action (a searching action: all of its mark's).
    void removeAction(const CVLAudioPlaybackAction &action);
    void removeMark(const CVLAudioPlaybackMark::Ref &mark);

    // A stretch of the sorted actions; start kCVLAudioPlaybackNotFound when empty.
    struct Range {
        int64_t start = kCVLAudioPlaybackNotFound;
        int64_t length = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };
    // The batch search: every action in [fromFrame, toFrame] and, when none of
    // them is isolated, the following non-isolated ones up to the next isolated
    // action. `nextActionFrame` receives the frame of the first action left out
    // (kCVLAudioPlaybackNotFound when the walk reached the end of the slice).
    [[nodiscard]] Range actionsFromFrame(int64_t fromFrame, int64_t toFrame, int64_t *nextActionFrame = nullptr) const;

    // A deep copy: copies of every action, filed in the copy.
    [[nodiscard]] Ref copy() const;

    [[nodiscard]] size_t numberOfActions() const { return m_actions.size(); }
    [[nodiscard]] bool isEmpty() const { return m_actions.empty(); }
    [[nodiscard]] const std::vector<CVLAudioPlaybackAction::Ref> &actionsSorted() const { return m_actions; }
    [[nodiscard]] std::vector<CVLAudioPlaybackMark::Ref> marks() const;
    [[nodiscard]] uint64_t countForMark(const CVLAudioPlaybackMark &mark) const;
    [[nodiscard]] int64_t firstActionFrame() const;
    [[nodiscard]] uint64_t parameterChangeBits() const;

    const int64_t sliceNumber;

private:
    void sortActions();

    std::vector<CVLAudioPlaybackAction::Ref> m_actions;
    // By the identity of the stored mark: the marks and their action counts.
    QHash<const void *, CVLAudioPlaybackMark::Ref> m_marksSet;
    QHash<const void *, uint64_t> m_marksDict;
};
