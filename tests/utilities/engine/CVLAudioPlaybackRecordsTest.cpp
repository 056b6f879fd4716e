/*
 * Checks the records the engine is built from: the parameter changes read from a stored mark, the
 * playback mark that follows it, the actions made for it and the slice that keeps them sorted. A
 * stored mark is wrapped by Fixture::mark(), which reads it at once; later changes arrive either
 * by observation or by a call to setDataFromMark(). Its result tells the caller to rebuild, while
 * rebuilds the mark asks for itself go to the delegate. Actions made from such marks are then
 * compared, sorted and copied inside slices.
 */
#include "CVLAudioMark.h"
#include "CVLAudioPlaybackAction.h"
#include "CVLAudioPlaybackMark.h"
#include "CVLPlaybackParams.h"
#include "EngineMarkFixture.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

using Mark = CVLAudioPlaybackMark;
using Action = CVLAudioPlaybackAction;
using Slice = CVLAudioPlaybackSlice;

// Stands in for the engine: records the marks it is asked to rebuild.
class Delegate : public CVLAudioPlaybackMarkProtocol {
public:
    // Only records the request and rebuilds nothing, so a test can tell a rebuild the mark asked
    // for from one that setDataFromMark() left to its caller.
    void updateActionsForMark(const Mark::Ref &mark) override { updated.push_back(mark); }
    std::mutex &markUpdateLock() override { return lock; }
    std::vector<Mark::Ref> updated;
    std::mutex lock;
};

// Names of the mark notices posted for one stored mark, in order.
class Notices : public pf::Object {
public:
    // Subscribes with the stored mark as sender, so notices of other marks do not show up. Built
    // before the playback mark, it also receives what the first refresh posts, which is why tests
    // clear the names first.
    explicit Notices(const CVLAudioMarkRef &mark) : m_mark(mark)
    {
        for (const QString &name : {Mark::kValueChangedNotification, Mark::kLoopMarkEndValueChangedNotification,
                                    Mark::kIndexChangeNotification, Mark::kUserTouchingChangeNotification})
            pf::NotificationCenter::defaultCenter().addObserver(
                this,
                [this](const pf::Notification &n) {
                    names << n.name;
                    userInfo = n.userInfo;
                },
                name, mark.get());
    }
    // The callback writes to this object's members, so it has to be unsubscribed before they are
    // destroyed.
    ~Notices() override { pf::NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
    QVariantMap userInfo;

private:
    // Keeps the stored mark alive for as long as the subscription refers to it by a bare pointer.
    CVLAudioMarkRef m_mark;
};

struct Fixture : enginetest::StoredMarks {
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();

    Mark::Ref mark(const CVLAudioMarkRef &stored) { return Mark::markForAudioMark(stored, delegate); }
};

} // namespace

// For each of the six types a change is 0 for none, 1 for absolute or 2 for incremental. A value
// counts only if its flag is set: in the first row the stored 5.0 reads back as 0.
TEST(CVLAudioPlaybackParameters, ReadFromStoredMarks)
{
    Fixture f;
    struct Row {
        const char *name;
        uint64_t flags;
        uint64_t incremental;
        std::vector<std::pair<int, float>> values;
        std::array<int32_t, 6> kinds;
        std::array<float, 6> expected;
    };
    // The flag bits do not follow the type numbers: type 2, the music gain, has bit 8 and type 3,
    // the music pan, has bit 4.
    const Row rows[] = {
        {"no flags", 0, 0, {{0, 5.0f}}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"absolute tempo", 1, 0, {{0, 10.0f}}, {1, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}},
        {"incremental tempo", 1, 1, {{0, -5.0f}}, {2, 0, 0, 0, 0, 0}, {-5, 0, 0, 0, 0, 0}},
        {"incremental pitch", 2, 2, {{1, 1.5f}}, {0, 2, 0, 0, 0, 0}, {0, 1.5f, 0, 0, 0, 0}},
        // The incremental set knows tempo and pitch only: gain and pan are absolute.
        {"music gain and pan", 8 | 4, 8 | 4, {{2, 0.5f}, {3, -0.25f}}, {0, 0, 1, 1, 0, 0}, {0, 0, 0.5f, -0.25f, 0, 0}},
        {"input gain and pan", 32 | 16, 0, {{4, 0.75f}, {5, 0.5f}}, {0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0.75f, 0.5f}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto stored = f.changingMark(2, 1.0, 0.0, row.flags, row.incremental, row.values);
        const auto parameters = CVLAudioPlaybackParameters::parametersFromAudioMark(*stored);
        EXPECT_EQ(parameters->changes(), row.flags);
        for (int type = 0; type < 6; ++type) {
            SCOPED_TRACE(type);
            EXPECT_EQ(parameters->changeForParamType(type), row.kinds[size_t(type)]);
            EXPECT_FLOAT_EQ(parameters->valueForParamType(type), row.expected[size_t(type)]);
        }
        // Types outside 0 to 5 answer with no change and 0, on both sides of the range.
        EXPECT_EQ(parameters->changeForParamType(6), 0);
        EXPECT_EQ(parameters->valueForParamType(6), 0.0f);
        EXPECT_EQ(parameters->changeForParamType(-1), 0);

        // Reading again finds nothing new; a changed value is a difference.
        EXPECT_FALSE(parameters->getParameterChangesFromAudioMark(*stored));
        stored->setChangeFlagsAsBits(row.flags | 1);
        // Setting bit 1 is news only where it was not set before: flags 2 become 3 and report a
        // difference, flags 1 stay 1 and report none.
        EXPECT_EQ(parameters->getParameterChangesFromAudioMark(*stored), !(row.flags & 1));
        parameters->clearParameterChanges();
        EXPECT_EQ(parameters->changes(), 0u);
        EXPECT_EQ(parameters->changeForParamType(0), 0);
    }
}

// changeParameter() takes the value as it stands, the frame of the last step and the frame now,
// and returns the new value. Incremental changes add target / steps each time. Absolute ones move
// from the present value towards the target by the share of the remaining frames.
TEST(CVLAudioPlaybackAction, RampSteps)
{
    Fixture f;
    // Ramp over frames 1000..5000 (start in actionLocation, end in endFrame).
    struct Row {
        const char *name;
        int type;
        uint64_t flags, incremental;
        float target;
        uint64_t steps;
        int64_t start, end;
        float value;
        int64_t last, now;
        float expected;
    };
    // Runs from 0 to 1 with a flat start and end, sine(0.5) being 0.5. Music gain follows this
    // curve, the other absolute changes a straight line.
    const auto sine = [](float x) { return std::sin((x - 0.5f) * std::numbers::pi_v<float>) * 0.5f + 0.5f; };
    const float p0 = sine(0.25f), p1 = sine(0.5f);
    // Continuing the curve at frame 2000 with 0.4 needs the start value that would have led there:
    // (0.4 - p0) / (1 - p0), about 0.297 with p0 about 0.146. Halfway, at p1 = 0.5, this gives
    // about 0.649. At the end of the ramp p0 is 1 and the divisor 0, so the row with the last step
    // at the end expects the target itself.
    const float gainContinued = 1.0f * p1 + (1.0f - p1) * (0.4f - p0 * 1.0f) / (1.0f - p0);
    // Incremental tempo adds 10 / 4 = 2.5 a step. The straight line from 8 at frame 3000 to 20 at
    // 5000 reaches 8 + 12 * 1000 / 2000 = 14 at frame 4000. Rounding comes only with the step at
    // the end frame: 0.3 + 2.5 = 2.8 becomes 3 at 5000 but stays 2.8 at 4999. Pitch is rounded to
    // hundredths, 1/3 to 0.33.
    const Row rows[] = {
        {"incremental tempo, 4 steps", 0, 1, 1, 10, 4, 1000, 5000, 0.0f, -1, 2000, 2.5f},
        {"incremental tempo, next step", 0, 1, 1, 10, 4, 1000, 5000, 2.5f, 2000, 3000, 5.0f},
        {"incremental tempo, no ramp", 0, 1, 1, 10, 1, 1000, 1000, 3.0f, -1, 1000, 13.0f},
        {"incremental pitch rounded at the end", 1, 2, 2, 1.0f / 3, 1, 0, 0, 0.0f, -1, 0, 0.33f},
        {"absolute tempo linear halfway", 0, 1, 0, 20, 3, 1000, 5000, 0.0f, -1, 3000, 10.0f},
        {"absolute linear from where it stands", 0, 1, 0, 20, 3, 1000, 5000, 8.0f, 3000, 4000, 14.0f},
        {"absolute linear at now = last", 3, 4, 0, 1.0f, 3, 1000, 5000, 0.2f, 3000, 3000, 0.2f},
        {"linear before the start counts from the start", 3, 4, 0, 1.0f, 3, 1000, 5000, 0.0f, 10, 3000, 0.5f},
        {"the last step is rounded", 0, 1, 1, 10, 4, 1000, 5000, 0.3f, 4000, 5000, 3.0f},
        {"one frame before the end is not", 0, 1, 1, 10, 4, 1000, 5000, 0.3f, 4000, 4999, 2.8f},
        {"absolute last step reaches the target", 3, 4, 0, 0.75f, 3, 1000, 5000, 0.3f, 3000, 5000, 0.75f},
        {"absolute without ramp", 3, 4, 0, -0.25f, 1, 1000, 1000, 0.5f, -1, 1000, -0.25f},
        {"music gain raised sine from the start", 2, 8, 0, 1.0f, 3, 1000, 5000, 0.0f, -1, 3000, sine(0.5f)},
        {"music gain continues from where it stands", 2, 8, 0, 1.0f, 3, 1000, 5000, 0.4f, 2000, 3000, gainContinued},
        {"music gain with last at the end is the target", 2, 8, 0, 0.8f, 3, 1000, 5000, 0.1f, 5000, 5000, 0.8f},
        {"music gain last step", 2, 8, 0, 0.8f, 3, 1000, 5000, 0.6f, 3000, 5000, 0.8f},
        {"no change of this type", 1, 1, 0, 20, 3, 1000, 5000, 0.7f, -1, 3000, 0.7f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto stored =
            f.changingMark(2, double(row.start) / 44100, 0.0, row.flags, row.incremental, {{row.type, row.target}});
        auto mark = f.mark(stored);
        auto action = Action::parameterChangesActionForMark(mark, row.now, row.end, row.steps);
        // Sets the ramp's start to the exact frame. The action's own frame is the present step, so
        // the start has to be known apart from it.
        action->actionLocation = CVLAudioFileLocation::locationWithFrame(row.start);
        EXPECT_NEAR(action->changeParameter(row.type, row.value, row.last, row.now), row.expected, 1e-5);
    }
    // Types above 5 pass the value through.
    auto stored = f.changingMark(2, 0.0, 0.0, 63, 0, {{0, 10.0f}});
    auto action = Action::parameterChangesActionForMark(f.mark(stored));
    EXPECT_EQ(action->changeParameter(6, 0.3f, -1, 0), 0.3f);
    EXPECT_EQ(action->changeParameter(12, 0.3f, -1, 0), 0.3f);
}

// setDataFromMark() has three outcomes: nothing new gives false, a change that affects the actions
// gives true and leaves the rebuild to the caller, and a moved loop end gives false but goes to
// the delegate. The steps build on each other, so their order matters.
TEST(CVLAudioPlaybackMark, RefreshOutcomes)
{
    Fixture f;
    auto stored = f.storedMark(1, 2.0, 4.0);
    Notices notices(stored);
    auto mark = f.mark(stored);
    EXPECT_EQ(mark->audioMarkType(), 1);
    EXPECT_EQ(mark->location()->time(), 2.0);
    ASSERT_TRUE(mark->loopEndLocation());
    EXPECT_EQ(mark->loopEndLocation()->time(), 4.0);
    ASSERT_TRUE(mark->parameterChanges());
    EXPECT_TRUE(f.delegate->updated.empty()) << "the first refresh is not reported";
    notices.names.clear();

    // Nothing different: NO, and nothing posted.
    EXPECT_FALSE(mark->setDataFromMark());
    EXPECT_TRUE(notices.names.isEmpty()) << notices.names.join(',').toStdString();

    // Only the loop end moved: notice, index check, NO, and queued for a rebuild.
    const auto loopEnd = mark->loopEndLocation();
    stored->setLoopTimeAsInterval(5.0);
    notices.names.clear();
    EXPECT_FALSE(mark->setDataFromMark());
    EXPECT_EQ(mark->loopEndLocation(), loopEnd) << "moved in place";
    EXPECT_EQ(loopEnd->time(), 5.0);
    EXPECT_TRUE(notices.names.contains(Mark::kLoopMarkEndValueChangedNotification));
    ASSERT_EQ(f.delegate->updated.size(), 1u);
    EXPECT_EQ(f.delegate->updated.front(), mark);
    f.delegate->updated.clear();

    // The time moved: value notice and YES (the caller reports it).
    stored->setTimeAsInterval(3.0);
    notices.names.clear();
    EXPECT_TRUE(mark->setDataFromMark());
    EXPECT_EQ(notices.names.first(), Mark::kValueChangedNotification);
    EXPECT_EQ(mark->location()->time(), 3.0);
    // The mark must not queue a rebuild as well, or the caller who got true would cause it twice.
    EXPECT_TRUE(f.delegate->updated.empty());

    // Delay, change period, type and parameter changes each ask for a rebuild.
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The flag step has to come before the value step, since a value without its flag reads as 0
    // and its change would go unnoticed. The second call in the loop returns false, which shows
    // that each change is reported once.
    const Step steps[] = {
        {"delay", [&] { stored->setDelayTimeAsInterval(1.5); }},
        {"period", [&] { stored->setChangePeriodAsInterval(0.5); }},
        {"type", [&] { stored->setType(2); }},
        {"flags", [&] { stored->setChangeFlagsAsBits(1); }},
        {"value", [&] { EXPECT_OK(stored->changePlaybackParams()->setValueNoRoundingForParamType(12.0f, 0)); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_TRUE(mark->setDataFromMark());
        EXPECT_FALSE(mark->setDataFromMark());
    }
    EXPECT_EQ(mark->delayTime(), 1.5);
    // The end follows from the time of 3.0 and the change period of 0.5.
    EXPECT_EQ(mark->endLocation()->time(), 3.5);
    EXPECT_EQ(mark->audioMarkType(), 2);
    EXPECT_EQ(mark->parameterChanges()->changeForParamType(0), 1);
    EXPECT_EQ(mark->parameterChanges()->valueForParamType(0), 12.0f);

    // The user touching the mark is passed on, without asking for a rebuild.
    stored->setUserTouching(true);
    notices.names.clear();
    EXPECT_FALSE(mark->setDataFromMark());
    EXPECT_EQ(notices.names, QStringList{Mark::kUserTouchingChangeNotification});
    EXPECT_TRUE(mark->userTouching());
}

// Here nobody calls setDataFromMark(); the mark notices changes by observing the stored mark. The
// index follows at once, while rebuild requests arrive later, so the test has to spin for them.
TEST(CVLAudioPlaybackMark, ObservationQueuesRebuildsAndIndexFollows)
{
    Fixture f;
    auto stored = f.storedMark(2, 1.0);
    stored->setIndex(3);
    auto mark = f.mark(stored);
    EXPECT_EQ(mark->index(), 3u);
    stored->setIndex(4);
    EXPECT_EQ(mark->index(), 4u);

    stored->setDelayTimeAsInterval(2.0);
    EXPECT_TRUE(pftest::spinUntil([&] { return !f.delegate->updated.empty(); }));
    EXPECT_EQ(f.delegate->updated.front(), mark);
    EXPECT_EQ(mark->delayTime(), 2.0);
    f.delegate->updated.clear();

    // The value goes in before its flag, so a refresh that sees bit 8 already finds 0.5.
    EXPECT_OK(stored->changePlaybackParams()->setValueNoRoundingForParamType(0.5f, 2));
    stored->setChangeFlagsAsBits(8);
    EXPECT_TRUE(pftest::spinUntil([&] { return !f.delegate->updated.empty(); }));
    EXPECT_EQ(mark->parameterChanges()->valueForParamType(2), 0.5f);

    // Without a stored mark: type 0, no observation, no changes.
    auto empty = Mark::markForAudioMark(nullptr, f.delegate);
    EXPECT_EQ(empty->audioMarkType(), 0);
    EXPECT_FALSE(empty->isObserving());
    EXPECT_FALSE(empty->parameterChanges());
    // A searching mark neither reads nor observes.
    auto searching = Mark::markSearchingForAudioMark(stored);
    EXPECT_FALSE(searching->isObserving());
    EXPECT_EQ(searching->audioMarkType(), 0);
    EXPECT_TRUE(searching->isEqual(*mark));
    EXPECT_EQ(searching->hash(), mark->hash());
}

// Marks sort by time, then by type (1, 2, 3), and two Loop marks by their loop ends. Times and
// loop ends 0.00005 s apart count as the same, so a Position mark at 1.0 sorts after a Loop mark
// at 1.00005.
TEST(CVLAudioPlaybackMark, Order)
{
    Fixture f;
    struct Side {
        int type;
        double time, loopTime;
    };
    using O = std::weak_ordering;
    struct Row {
        const char *name;
        Side a, b;
        O expected;
    };
    const Row rows[] = {
        {"earlier first", {2, 1.0, 0}, {1, 2.0, 0}, O::less},
        {"within tolerance the type decides", {2, 1.0, 0}, {1, 1.00005, 0}, O::greater},
        {"loop before position", {1, 1.0, 3.0}, {2, 1.0, 0}, O::less},
        {"position before skip", {2, 1.0, 0}, {3, 1.0, 0}, O::less},
        {"two loops by loop end", {1, 1.0, 4.0}, {1, 1.0, 3.0}, O::greater},
        {"two loops with equal ends", {1, 1.0, 3.0}, {1, 1.0, 3.00005}, O::equivalent},
        {"two positions", {2, 1.0, 0}, {2, 1.0, 0}, O::equivalent},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto a = f.mark(f.storedMark(row.a.type, row.a.time, row.a.loopTime));
        auto b = f.mark(f.storedMark(row.b.type, row.b.time, row.b.loopTime));
        EXPECT_TRUE(a->compare(*b) == row.expected);
        // Equivalent in order does not mean equal: equality goes by the stored mark, so two marks
        // at one place remain two marks.
        EXPECT_FALSE(a->isEqual(*b));
    }
}

// Ten actions share frame 44100, so only their kind and mark decide the order. Ending and jumping
// come first, then delay, skip and changes, then the notices, with the Segue last; within one kind
// the mark order decides.
TEST(CVLAudioPlaybackAction, OrderAtOnePosition)
{
    Fixture f;
    auto loop = f.mark(f.storedMark(1, 1.0, 3.0));
    auto position = f.mark(f.storedMark(2, 1.0));
    auto skip = f.mark(f.storedMark(3, 1.0));
    const auto at = CVLAudioFileLocation::locationWithTime(1.0);
    // In the expected order.
    const std::vector<Action::Ref> expected = {
        Action::endSongAtLocation(at),
        Action::jumpToLocation(CVLAudioFileLocation::locationWithTime(0.0), at),
        Action::delayActionForMark(loop),
        Action::actionForMark(skip),
        Action::parameterChangesActionForMark(loop),
        Action::parameterChangesActionForMark(position),
        Action::markPositionActionForMark(loop),
        Action::markPositionActionForMark(position),
        Action::markPositionActionForMark(skip),
        Action::seguePositionActionForMark(position),
    };
    auto slice = Slice::sliceForAudioSliceNumber(sliceNumberForFrame(44100));
    // Added in reverse, so the slice has to sort them and cannot pass by keeping the order of
    // arrival.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        slice->addAction(*it);
    ASSERT_EQ(slice->numberOfActions(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slice->actionsSorted()[i], expected[i]) << slice->actionsSorted()[i]->description().toStdString();
    }
    EXPECT_EQ(slice->firstActionFrame(), 44100);
    // Both ends of the type range are covered: 0, the type of a searching action, and 15 have no
    // name.
    EXPECT_EQ(Action::stringFromActionType(0), "undefined");
    EXPECT_EQ(Action::stringFromActionType(15), "undefined");
    EXPECT_EQ(Action::stringFromActionType(11), "loopMarkEnd");
    // actionForMark() picks the type from the mark: a jump for a Loop mark, a change for a
    // Position mark.
    EXPECT_EQ(Action::actionForMark(loop)->type, CVLAudioPlaybackActionJump);
    EXPECT_EQ(Action::actionForMark(position)->type, CVLAudioPlaybackActionChange);
}

// Shows when two actions count as the same, and that the slice keeps its count per mark, its set
// of marks and each action's link to it in step when actions are added, copied and removed.
TEST(CVLAudioPlaybackSlice, IdentityAndMembership)
{
    Fixture f;
    auto mark = f.mark(f.changingMark(2, 0.01, 0.05, 1, 0, {{0, 10.0f}}));
    auto other = f.mark(f.storedMark(2, 0.02));
    auto slice = Slice::sliceForAudioSliceNumber(0);

    // Read back from the mark, so the steps use the frames it really holds after its times were
    // stored.
    const int64_t start = mark->location()->frame();
    const int64_t end = mark->endLocation()->frame();
    auto first = Action::parameterChangesActionForMark(mark, start, end, 2);
    auto last = Action::parameterChangesActionForMark(mark, end, end, 2);
    auto notice = Action::markPositionActionForMark(mark);
    auto otherNotice = Action::markPositionActionForMark(other);

    slice->addAction(Action::searchingActionForMark(mark)); // type 0: ignored
    slice->addAction(nullptr);
    EXPECT_TRUE(slice->isEmpty());

    // Five additions leave four actions, because the notice is given twice. The two ramp steps
    // share mark and type and stay apart by their frames, which leaves three actions for the first
    // mark.
    for (const auto &action : {first, last, notice, notice, otherNotice})
        slice->addAction(action);
    EXPECT_EQ(slice->numberOfActions(), 4u) << "both ramp steps kept, the same notice once";
    EXPECT_EQ(slice->countForMark(*mark), 3u);
    EXPECT_EQ(slice->marks().size(), 2u);
    EXPECT_FALSE(first->sliceNeedsUpdate());
    EXPECT_FALSE(first->isolated());
    // Only the step at the end frame is isolated; the earlier step can be batched with what
    // follows it.
    EXPECT_TRUE(last->isolated());
    EXPECT_EQ(slice->parameterChangeBits(), 1u);

    // A second step at the same frame is the same step.
    slice->addAction(Action::parameterChangesActionForMark(mark, start, end, 2));
    EXPECT_EQ(slice->numberOfActions(), 4u);

    // A searching action equals every action of its mark, no other.
    const auto searching = Action::searchingActionForMark(mark);
    EXPECT_TRUE(searching->isEqual(*notice));
    EXPECT_TRUE(searching->isEqual(*first));
    EXPECT_FALSE(searching->isEqual(*otherNotice));
    EXPECT_FALSE(notice->isEqual(*first));
    EXPECT_EQ(searching->hash(), notice->hash());
    // End actions have no mark to go by, so each equals only itself, even at the same time.
    const auto end1 = Action::endSongAtLocation(CVLAudioFileLocation::locationWithTime(1.0));
    const auto end2 = Action::endSongAtLocation(CVLAudioFileLocation::locationWithTime(1.0));
    EXPECT_FALSE(end1->isEqual(*end2));
    EXPECT_TRUE(end1->isEqual(*end1));

    // A copy holds copies, filed in the copy.
    const auto copy = slice->copy();
    ASSERT_EQ(copy->numberOfActions(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(copy->actionsSorted()[i], slice->actionsSorted()[i]);
        EXPECT_EQ(copy->actionsSorted()[i]->slice.lock(), copy);
        EXPECT_EQ(copy->actionsSorted()[i]->frame(), slice->actionsSorted()[i]->frame());
    }

    // Takes away all three actions of the mark at once and leaves only the notice of the other
    // mark.
    slice->removeMark(mark);
    EXPECT_EQ(slice->numberOfActions(), 1u);
    EXPECT_EQ(slice->countForMark(*mark), 0u);
    EXPECT_EQ(slice->marks().size(), 1u);
    EXPECT_TRUE(first->sliceNeedsUpdate());
    EXPECT_EQ(copy->numberOfActions(), 4u) << "the copy is independent";
    // Removing a mark's last action also removes the mark from the slice, and an empty slice
    // answers -1 as its first frame.
    slice->removeAction(*otherNotice);
    EXPECT_TRUE(slice->isEmpty());
    EXPECT_TRUE(slice->marks().empty());
    EXPECT_EQ(slice->firstActionFrame(), -1);
}
