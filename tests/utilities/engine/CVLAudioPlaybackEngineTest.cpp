/*
 * Exercises the engine that turns stored marks into a timeline of actions filed by slice, and the
 * hand-over of that timeline to the input side. Marks enter through EngineFixture::add(), which
 * files their actions on the builder's side; handOver() then sorts the marks, derives the range
 * values and gives the input side its own copies. The two sides have separate locks: updateLock()
 * goes with slices(), sliceLock() with workingSlices() and workingMarks(). Checks of audioStart(),
 * the threshold and the working copies therefore need handOver() first, while checks of timeline()
 * do not.
 */
#include "CVLAudioPlaybackEngine.h"
#include "CVLEnginePlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "EngineMarkFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

using Engine = CVLAudioPlaybackEngine;
using Action = CVLAudioPlaybackAction;
using Slice = CVLAudioPlaybackSlice;
using MarkRef = CVLAudioPlaybackMark::Ref;

constexpr double kRate = 44100.0;
// Frames per slice: frame 3 * 8192 + 10 = 24586 lies in slice 3. The expected rows are built from
// this number, so it has to agree with sliceNumberForFrame().
constexpr int64_t kSlice = 8192;

// Marks are stored in seconds but the expected rows are in frames. Making the time from the frame
// lets a mark land on exactly the frame a row names.
double timeOf(int64_t frame)
{
    return double(frame) / kRate;
}

// Rows that add marks to an engine build a fixture of their own, so no mark, range or loop setting
// carries over from one row to the next.
struct EngineFixture : enginetest::StoredMarks {
    Engine::Ref engine = Engine::create();

    MarkRef add(const CVLAudioMarkRef &stored) { return engine->addMarkForAudioMark(stored); }
    // The (slice number, type, frame) of every filed action, in timeline order.
    std::vector<std::tuple<int64_t, int32_t, int64_t>> timeline()
    {
        // The lock is taken in here, so callers let go of updateLock() before they ask for the
        // timeline. The rows are plain numbers and stay valid after the lock is released.
        std::lock_guard lock(engine->updateLock());
        std::vector<std::tuple<int64_t, int32_t, int64_t>> rows;
        for (const auto &slice : engine->slices())
            for (const auto &action : slice->actionsSorted())
                rows.emplace_back(slice->sliceNumber, action->type, action->frame());
        return rows;
    }
    void setRange(double start, double end, double duration)
    {
        // A negative start or end stands for no limit; tests use -1 when the timeline should hold
        // nothing but the actions of marks.
        engine->location(Engine::kPlaybackStart)->setTime(start);
        engine->location(Engine::kPlaybackEnd)->setTime(end);
        engine->location(Engine::kPlaybackDuration)->setTime(duration);
    }
    void handOver()
    {
        // The engine wants the held lock itself as an argument, hence a unique_lock and not a
        // lock_guard. The caller must not already hold updateLock().
        std::unique_lock lock(engine->updateLock());
        engine->updateAudioParametersForActionListChange(lock);
    }
};

// Counts the announcements of an object's keys.
class KeyCounter : public pf::Object {
public:
    // Kept in order of arrival with repeats, so a test can check both the sequence of notices and
    // that a repeated set adds none.
    QStringList keys;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &, void *) override
    {
        keys << keyPath;
    }
};

} // namespace

// Checks which actions each mark type files and in what order they sort at one frame. The same
// engine is used throughout, so each mark is removed before the next is added.
TEST(CVLAudioPlaybackEngine, ActionsPerMarkType)
{
    EngineFixture f;
    // A Loop mark whose loop end lies two slices on.
    const int64_t loopFrame = 3 * kSlice + 10;
    // Start and end fall into slices 3 (frame 24586) and 5 (frame 40980). Slice 4 between them
    // gets no row, which shows that slices exist only where an action is filed.
    const int64_t loopEndFrame = 5 * kSlice + 20;
    auto loop = f.add(f.storedMark(1, timeOf(loopFrame), timeOf(loopEndFrame)));
    using Row = std::tuple<int64_t, int32_t, int64_t>;
    EXPECT_EQ(f.timeline(), (std::vector<Row>{{3, CVLAudioPlaybackActionMark, loopFrame},
                                              {3, CVLAudioPlaybackActionSegue, loopFrame},
                                              {5, CVLAudioPlaybackActionLoopMarkEnd, loopEndFrame}}));
    f.engine->removeMark(loop);
    EXPECT_TRUE(f.timeline().empty());
    EXPECT_TRUE(f.engine->slices().empty()) << "no empty slice left";

    // A Position mark with a delay: its delay goes into the start slice.
    auto stored = f.storedMark(2, timeOf(loopFrame));
    // Set before add(), because the actions are worked out from the stored values when the mark is
    // added.
    stored->setDelayTimeAsInterval(2.0);
    auto position = f.add(stored);
    EXPECT_EQ(f.timeline(), (std::vector<Row>{{3, CVLAudioPlaybackActionDelay, loopFrame},
                                              {3, CVLAudioPlaybackActionMark, loopFrame},
                                              {3, CVLAudioPlaybackActionSegue, loopFrame}}));
    {
        // The delay sorts first at its frame, so the front action of the front slice is the one
        // that carries the 2.0 seconds. The inner scope ends the lock before timeline() takes it
        // again.
        std::lock_guard lock(f.engine->updateLock());
        EXPECT_EQ(f.engine->slices().front()->actionsSorted().front()->actionTime, 2.0);
    }
    f.engine->removeMark(position);

    // A Skip mark with a delay and changes gets only its notice and its skip.
    auto skipStored = f.changingMark(3, timeOf(loopFrame), 1.0, 1, 0, {{0, 10.0f}});
    skipStored->setDelayTimeAsInterval(2.0);
    f.add(skipStored);
    // The delay of 2.0 and the tempo change leave no action behind, and there is no Segue either.
    // The skip sorts ahead of its own notice at the same frame.
    EXPECT_EQ(f.timeline(), (std::vector<Row>{{3, CVLAudioPlaybackActionSkip, loopFrame},
                                              {3, CVLAudioPlaybackActionMark, loopFrame}}));
}

// A parameter change with a period is filed as one step for each slice it touches. The first step
// sits at the start, the last at the exact end, and those between lie whole slices after the
// start.
TEST(CVLAudioPlaybackEngine, RampStepsPerCrossedSlice)
{
    // Change periods are stored to a tenth of a second.
    struct Row {
        const char *name;
        int64_t start, end;
        // (slice, frame) of each step, and the number of steps each carries.
        std::vector<std::pair<int64_t, int64_t>> steps;
        uint64_t n;
    };
    // Frame 82020, 100 frames into slice 10. Steps in the middle of a ramp keep this offset of 100
    // in their own slices.
    const int64_t s = 10 * kSlice + 100;
    // A tenth of a second at 44100 frames per second. Row lengths are multiples of it, so that
    // storing the period does not move the end frame.
    const int64_t tenth = 4410;
    // In the last row the end is 82020 + 26460 = 108480, inside slice 13, which begins at 106496.
    // Slice 13 gets only the end step, not another one at s + 3 * kSlice = 106596, so the ramp has
    // 4 steps and not 5.
    const Row rows[] = {
        {"no ramp", s, s, {{10, s}}, 1},
        {"within one slice", s, s + tenth, {{10, s}, {10, s + tenth}}, 2},
        {"into the next slice", s, s + 2 * tenth, {{10, s}, {11, s + 2 * tenth}}, 2},
        {"across four slices",
         s,
         s + 6 * tenth,
         {{10, s}, {11, s + kSlice}, {12, s + 2 * kSlice}, {13, s + 6 * tenth}},
         4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineFixture f;
        auto stored = f.changingMark(2, timeOf(row.start), double(row.end - row.start) / kRate, 1, 1, {{0, 8.0f}});
        auto mark = f.add(stored);
        // With a period of zero the end equals the start, and the ramp shrinks to the single step
        // of the first row.
        EXPECT_EQ(mark->endLocation()->frame(), row.end);
        std::vector<std::pair<int64_t, int64_t>> steps;
        // Declared after the fixture, so the lock is released before the engine that owns it is
        // destroyed at the end of the row.
        std::lock_guard lock(f.engine->updateLock());
        for (const auto &slice : f.engine->slices())
            for (const auto &action : slice->actionsSorted())
                if (action->type == CVLAudioPlaybackActionChange) {
                    steps.emplace_back(slice->sliceNumber, action->frame());
                    // Besides its own frame, each step carries the step count, the end frame and
                    // the start location of the whole ramp. An action can thus work out its share
                    // of the change without looking at its neighbours.
                    EXPECT_EQ(action->numberOfChanges, row.n);
                    EXPECT_EQ(action->endFrame, row.end);
                    EXPECT_EQ(action->actionLocation->frame(), row.start);
                }
        EXPECT_EQ(steps, row.steps);
    }
}

// The start and end actions belong to the range and not to a mark, so removing a mark must leave
// them alone even though they share the same slices() list.
TEST(CVLAudioPlaybackEngine, RangeActionsStayWhenMarksGo)
{
    EngineFixture f;
    f.setRange(0.0, 10.0, 12.0);
    // The first argument is the destination and the second the place where the jump is filed: at
    // frame 0 playback jumps to the playback start.
    auto start =
        Action::jumpToLocation(f.engine->location(Engine::kPlaybackStart), CVLAudioFileLocation::locationWithTime(0.0));
    auto end = Action::endSongAtLocation(f.engine->location(Engine::kPlaybackEnd));
    {
        std::lock_guard lock(f.engine->updateLock());
        f.engine->setPlaybackStartAction(start);
        f.engine->setPlaybackEndAction(end);
    }
    auto mark = f.add(f.changingMark(2, 1.0, 2.0, 1, 0, {{0, 5.0f}}));
    // The ramp runs from frame 44100 to 132300, that is over slices 5 to 16, in addition to the
    // slices of the start and end actions.
    EXPECT_GT(f.engine->slices().size(), 3u);
    f.engine->removeMark(mark);
    using Row = std::tuple<int64_t, int32_t, int64_t>;
    EXPECT_EQ(f.timeline(), (std::vector<Row>{{0, CVLAudioPlaybackActionJump, 0},
                                              {sliceNumberForFrame(441000), CVLAudioPlaybackActionEnd, 441000}}));
    {
        std::lock_guard lock(f.engine->updateLock());
        // Clearing the end action must also drop slice 53, which held nothing else (441000 / 8192
        // = 53.8). Only slice 0 with the jump remains.
        f.engine->setPlaybackEndAction(nullptr);
    }
    EXPECT_EQ(f.engine->slices().size(), 1u);
}

// actionsFromFrame() returns the batch of actions to run for a window as an index range, and the
// frame of the first action after that batch through its last argument. The window's end is
// inclusive: an action at +100 is found up to +100, but not up to +99.
TEST(CVLAudioPlaybackSlice, BatchSearch)
{
    const auto queue = pf::DispatchQueue::create(QStringLiteral("blocks"));
    const auto block = [&](int64_t frame) {
        return Action::atLocation(CVLAudioFileLocation::locationWithFrame(frame), queue, [](int64_t) {});
    };
    const auto end = [](int64_t frame) {
        return Action::endSongAtLocation(CVLAudioFileLocation::locationWithFrame(frame));
    };
    const int64_t base = 4 * kSlice;
    // Non-isolated blocks at +10, +20, an isolated end at +30, a block at +40, an end at +50.
    auto slice = Slice::sliceForAudioSliceNumber(4);
    for (const auto &action : {block(base + 10), block(base + 20), end(base + 30), block(base + 40), end(base + 50)})
        slice->addAction(action);
    auto single = Slice::sliceForAudioSliceNumber(4);
    single->addAction(end(base + 100));
    const auto empty = Slice::sliceForAudioSliceNumber(4);

    // A range starting with this value and of length 0 means that nothing is due; as the next
    // frame it means that no action follows in this slice.
    constexpr int64_t NF = kCVLAudioPlaybackNotFound;
    struct Row {
        const char *name;
        Slice::Ref slice;
        int64_t from, to;
        Slice::Range range;
        int64_t next;
    };
    // Indexes 0 to 4 stand for +10, +20, +30, +40 and +50. A window ending at +10 still returns
    // {0, 2}, because the non-isolated block at +20 joins the batch, while the isolated end at +30
    // lies outside the window and stays for later. Inside the window an isolated action is taken
    // and closes the batch: +15 to +35 gives {1, 2} and leaves +40 as next.
    const Row rows[] = {
        {"empty slice", empty, base, base + 100, {NF, 0}, NF},
        {"single inside", single, base, base + 100, {0, 1}, NF},
        {"single ahead", single, base, base + 99, {NF, 0}, base + 100},
        {"single behind", single, base + 101, base + 200, {NF, 0}, NF},
        {"window in an earlier slice", slice, 0, 100, {NF, 0}, base + 10},
        {"window in a later slice", slice, base + kSlice, base + kSlice + 10, {NF, 0}, NF},
        {"a non-isolated step takes the following up to an isolated one", slice, base, base + 10, {0, 2}, base + 30},
        {"an isolated action ends the batch", slice, base + 25, base + 30, {2, 1}, base + 40},
        {"isolated and non-isolated inside", slice, base + 15, base + 35, {1, 2}, base + 40},
        {"a block after an end in the window", slice, base + 35, base + 40, {3, 1}, base + 50},
        {"the walk reaches the end", slice, base + 45, base + 60, {4, 1}, NF},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int64_t next = 0;
        const auto range = row.slice->actionsFromFrame(row.from, row.to, &next);
        EXPECT_EQ(range.start, row.range.start);
        EXPECT_EQ(range.length, row.range.length);
        EXPECT_EQ(next, row.next);
    }
}

// A skip runs to the next mark that is not a skip, or to the end of the range if none follows. The
// audible start and end leave out skips at the edges, and the threshold is the point three audible
// seconds after the audible start.
TEST(CVLAudioPlaybackEngine, AudioStartEndAndPreviousSongThreshold)
{
    struct MarkAt {
        int type;
        double time;
    };
    struct Row {
        const char *name;
        double rangeStart, rangeEnd;
        std::vector<MarkAt> marks;
        double audioStart, audioEnd, threshold;
    };
    // A skip from 0 to 2 moves the start to 2 and the threshold to 2 + 3 = 5. A skip from 1 to 2
    // leaves the start at 0 but adds its one second, 0 + 3 + 1 = 4. A skip at 4 comes after the
    // three seconds and adds nothing. Marks outside the range count for neither: with a range from
    // 5 the threshold is 5 + 3 = 8.
    const Row rows[] = {
        {"no marks", 0, 100, {}, 0, 100, 3},
        {"skip at the start", 0, 100, {{3, 0}, {2, 2}}, 2, 100, 5},
        {"skip within the first seconds", 0, 100, {{2, 0.5}, {3, 1}, {2, 2}}, 0, 100, 4},
        {"skip after the first seconds", 0, 100, {{3, 4}, {2, 6}}, 0, 100, 3},
        {"trailing skip", 0, 100, {{2, 10}, {3, 50}}, 0, 50, 3},
        {"marks outside the range", 5, 60, {{3, 1}, {2, 2}, {3, 70}}, 5, 60, 8},
        {"skip to a loop mark", 10, 100, {{3, 10}, {1, 11}}, 11, 100, 14},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineFixture f;
        f.setRange(row.rangeStart, row.rangeEnd, 100);
        for (const MarkAt &m : row.marks)
            f.add(f.storedMark(m.type, m.time, m.time + 1));
        f.handOver(); // sorts the marks and derives the range values
        EXPECT_DOUBLE_EQ(f.engine->audioStart()->time(), row.audioStart);
        EXPECT_DOUBLE_EQ(f.engine->audioEnd()->time(), row.audioEnd);
        EXPECT_NEAR(f.engine->prevSongThresholdTime(), row.threshold, 1e-6);
    }

    // The audible start follows the location it was bound to.
    EngineFixture f;
    f.setRange(0, 100, 100);
    f.handOver();
    // No second handOver() comes between, so audioStart(), which was 0 at the hand-over, has to
    // read 7 through the location object it shares.
    f.engine->location(Engine::kPlaybackStart)->setTime(7.0);
    EXPECT_EQ(f.engine->audioStart()->time(), 7.0);
}

// Decides whether an export has to leave out parts. A range that is neither the whole song nor the
// loop answers yes even without skips.
TEST(CVLAudioPlaybackEngine, ExportSkipParts)
{
    struct Row {
        const char *name;
        bool loop;
        double start, end;
        std::vector<double> skips;
        bool expected;
    };
    // For a loop only skips between its start and end count, and the end itself is excluded: a
    // skip at 20 in the loop from 10 to 20 cuts nothing out of it.
    const Row rows[] = {
        {"whole song without skips", false, 0, 100, {}, false},
        {"whole song with a skip", false, 0, 100, {50}, true},
        {"loop without a skip inside", true, 10, 20, {50}, false},
        {"loop with a skip inside", true, 10, 20, {15}, true},
        {"loop with a skip at its end", true, 10, 20, {20}, false},
        {"custom range always renders", false, 10, 20, {}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineFixture f;
        f.setRange(0, 100, 100);
        for (double time : row.skips)
            f.add(f.storedMark(3, time));
        // Lies before every skip in the table, so it never ends one, and shows that a Position
        // mark alone does not turn the answer to true. It is added out of time order; handOver()
        // sorts the marks before the export range is set.
        f.add(f.storedMark(2, 5));
        f.handOver();
        f.engine->setExportRange(row.loop, row.start, row.end);
        EXPECT_EQ(f.engine->exportFileSkipParts(), row.expected);
    }
}

// The loop has no link to a mark, so the engine finds one by comparing start and end, each within
// 0.1 s. Only Loop marks qualify; the Position mark at index 3 is never expected.
TEST(CVLAudioPlaybackEngine, CurrentLoopMark)
{
    struct Row {
        const char *name;
        double loopStart, loopEnd;
        int expected; // index into the marks below, -1 none
    };
    // Two Loop marks at 0.15 s (ends 2.0 and 2.05: the earlier end first in
    // mark order), one just past a slice boundary, one Position mark.
    const double boundary = timeOf(kSlice + 10);
    // With the loop at 0.22 to 2.08 both marks at 0.15 are within 0.1 s; the second has the nearer
    // end, 2.05, but the first in mark order wins. The neighbour rows cross the boundary at frame
    // 8192: 0.136 s lies in slice 0 while its mark is in slice 1, and 0.2 s lies in slice 1 while
    // its mark is in slice 0. A search of the loop's own slice alone would miss both.
    const Row rows[] = {
        {"loop 0.15 s into the song", 0.15, 2.0, 0},
        {"within 0.1 s of the mark", 0.22, 2.08, 0},
        {"first in mark order when two match", 0.15, 2.03, 0},
        {"start too far", 0.3, 2.0, -1},
        {"end too far", 0.15, 2.2, -1},
        {"mark in the next slice", boundary - 0.05, 4.0, 2},
        {"mark in the previous slice", 0.2, 2.0, 0},
        {"no loop set", -1, -1, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineFixture f;
        std::vector<MarkRef> marks{f.add(f.storedMark(1, 0.15, 2.0)), f.add(f.storedMark(1, 0.15, 2.05)),
                                   f.add(f.storedMark(1, boundary, 4.0)), f.add(f.storedMark(2, 0.15))};
        f.engine->location(Engine::kLoopStart)->setTime(row.loopStart);
        f.engine->location(Engine::kLoopEnd)->setTime(row.loopEnd);
        // Moving the loop looks the mark up again.
        EXPECT_EQ(f.engine->currentLoopMark(), row.expected < 0 ? nullptr : marks[size_t(row.expected)]);
    }
}

// currentMark() gives the loop mark while the loop is on and the time mark lies inside it,
// otherwise the time mark. The second half checks that setters announce a key only when the value
// really changes.
TEST(CVLAudioPlaybackEngine, CurrentMarkAndManualNotices)
{
    EngineFixture f;
    auto loop = f.add(f.storedMark(1, 1.0, 3.0));
    auto position = f.add(f.storedMark(2, 2.0));
    f.engine->location(Engine::kLoopStart)->setTime(1.0);
    f.engine->location(Engine::kLoopEnd)->setTime(3.0);
    f.engine->updateCurrentLoopMark();
    ASSERT_EQ(f.engine->currentLoopMark(), loop);

    struct Row {
        const char *name;
        bool loopEnabled;
        double timeMarkAt;
        bool expectLoopMark;
    };
    // Both edges are taken 0.1 s early. For the loop from 1.0 to 3.0, a mark at 0.95 is already
    // inside and one at 0.85 is not, while 2.95 is already past the end.
    const Row rows[] = {
        {"inside the loop", true, 2.0, true},    {"just before the start counts as reached", true, 0.95, true},
        {"before the start", true, 0.85, false}, {"within 0.1 s of the end is past it", true, 2.95, false},
        {"loop off", false, 2.0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto stored = f.storedMark(2, row.timeMarkAt);
        // Made without a delegate and not added to the engine, so the timeline and the loop mark
        // stay the same for all rows.
        auto timeMark = CVLAudioPlaybackMark::markForAudioMark(stored, {});
        f.engine->setLoopEnabled(row.loopEnabled);
        f.engine->setCurrentTimeMark(timeMark);
        EXPECT_EQ(f.engine->currentMark(), row.expectLoopMark ? loop : timeMark);
    }

    // The ten keys announce by hand, once per real change.
    for (const QString &key : Engine::manuallyAnnouncedKeys())
        EXPECT_FALSE(f.engine->automaticallyNotifiesObserversForKey(key)) << key.toStdString();
    EXPECT_TRUE(f.engine->automaticallyNotifiesObserversForKey(QStringLiteral("prevSongThresholdTime")));
    auto counter = std::make_shared<KeyCounter>();
    for (const QString &key : Engine::manuallyAnnouncedKeys())
        ASSERT_TRUE(f.engine->addObserver(counter.get(), key).ok());

    // The last row left the loop off with a time mark at 2.0. Switching it on therefore changes
    // currentMark to the loop mark, and the following setCurrentTimeMark() announces only its own
    // key, as the current mark stays the same.
    f.engine->setLoopEnabled(true);
    f.engine->setCurrentTimeMark(position); // inside the loop: the current mark becomes the loop mark
    f.engine->setCurrentTimeMark(position);
    f.engine->setSegueMark(position);
    f.engine->setSegueMark(position);
    f.engine->setCurrentNonLoopMark(position);
    f.engine->setCurrentNonLoopMark(position);
    f.engine->setLoopEnabled(false);
    f.engine->setLoopEnabled(false);
    f.engine->setLoopType(2);
    f.engine->setLoopType(2);
    f.engine->setUpNextMark(position->audioMark());
    f.engine->setUpNextMark(position->audioMark());
    f.engine->doSetLoopStartMark(loop->audioMark());
    f.engine->doSetLoopStartMark(loop->audioMark());
    f.engine->doSetLoopEndMark(loop->audioMark());
    f.engine->doSetLoopEndMark(loop->audioMark());
    // The loop is off by now, so losing the loop mark does not touch currentMark and only
    // currentLoopMark is announced.
    f.engine->setCurrentLoopMark(nullptr);
    f.engine->setCurrentLoopMark(nullptr);
    // Switching the loop settles the current mark inside its own notice.
    EXPECT_EQ(counter->keys, (QStringList{"currentMark", "loopEnabled", "currentTimeMark", "segueMark",
                                          "currentNonLoopMark", "currentMark", "loopEnabled", "loopType", "upNextMark",
                                          "loopStartMark", "loopEndMark", "currentLoopMark"}));
    // The engine was given a bare pointer, and the counter is destroyed before the fixture, so it
    // has to be taken off first.
    for (const QString &key : Engine::manuallyAnnouncedKeys())
        f.engine->removeObserver(counter.get(), key);
}

// After a hand-over the input side owns separate slices, actions and locations. Changes on the
// builder's side reach it only with the next hand-over.
TEST(CVLAudioPlaybackEngine, HandOverKeepsWorkingCopiesApart)
{
    EngineFixture f;
    // No range start or end: the timeline holds the marks' actions only.
    f.setRange(-1, -1, 100);
    auto first = f.add(f.changingMark(2, 1.0, 0.0, 1, 0, {{0, 5.0f}}));
    auto second = f.add(f.storedMark(3, 0.5));
    f.handOver();

    // Holds references beyond the lock, so the same objects can be compared with the builder's
    // actions and looked at again after the rebuild.
    std::vector<Action::Ref> held;
    {
        std::lock_guard lock(f.engine->sliceLock());
        ASSERT_EQ(f.engine->workingMarks().size(), 2u);
        EXPECT_EQ(f.engine->workingMarks().front(), second) << "sorted in mark order";
        // The hand-over leaves the input side without a current position, so its place in the new
        // timeline has to be looked up afresh.
        EXPECT_EQ(f.engine->inputActionFrame(), -1);
        EXPECT_EQ(f.engine->inputActionSliceIndex(), kCVLAudioPlaybackNotFound);
        for (const auto &slice : f.engine->workingSlices())
            for (const auto &action : slice->actionsSorted())
                held.push_back(action);
    }
    ASSERT_EQ(held.size(), 5u); // skip: notice and skip; position: notice, Segue, change
    {
        std::lock_guard lock(f.engine->updateLock());
        for (const auto &slice : f.engine->slices())
            for (const auto &action : slice->actionsSorted())
                for (const auto &copy : held)
                    EXPECT_NE(copy, action) << "the input side holds copies";
    }

    // A rebuild after the swap never shows in the copies the input side holds.
    const int64_t frameBefore = held.back()->frame();
    f.engine->removeMark(second);
    first->audioMark()->setTimeAsInterval(50.0);
    // A true result means that the caller must rebuild the actions; the mark does not do it here.
    // That is why they are removed and added by hand below.
    EXPECT_TRUE(first->setDataFromMark());
    {
        std::lock_guard lock(f.engine->updateLock());
        f.engine->removeActionsForMark(first);
        f.engine->addActionsForMark(first);
    }
    {
        std::lock_guard lock(f.engine->sliceLock());
        size_t count = 0;
        for (const auto &slice : f.engine->workingSlices())
            count += slice->numberOfActions();
        EXPECT_EQ(count, 5u);
        EXPECT_EQ(f.engine->workingMarks().size(), 2u);
        EXPECT_EQ(held.back()->frame(), frameBefore) << "copied locations do not move with the mark";
        // The actions point back to their slices weakly, so this also shows that the working
        // slices are still alive after the rebuild.
        for (const auto &action : held)
            EXPECT_FALSE(action->slice.expired());
    }
    f.handOver();
    std::lock_guard lock(f.engine->sliceLock());
    EXPECT_EQ(f.engine->workingMarks().size(), 1u);
    // Now the move shows: the skip is gone, and the first slice at or after 0 is that of frame
    // 2205000, slice 269.
    EXPECT_EQ(f.engine->workingSliceAtOrAfterSliceNumber(0)->sliceNumber, sliceNumberForFrame(50 * 44100));
}

// The flags written to the song combine those of its Position mark with the user's own, and only
// while mild Segue is on.
TEST(CVLAudioPlaybackEngine, SegueChangeFlagsReachTheSongOnlyWhenTheyDiffer)
{
    EngineFixture f;
    auto song = f.store.insert<CVLMediaItemLocalData>();
    f.engine->setSong(song);
    f.add(f.changingMark(2, 1.0, 0.0, 1 | 8, 0, {{0, 5.0f}, {2, 0.5f}}));
    auto counter = std::make_shared<KeyCounter>();
    ASSERT_TRUE(song->addObserver(counter.get(), QStringLiteral("segueChangedParamFlags")).ok());
    // The song's flags are not checked straight after a call. This hands the song a block and
    // spins until it has run, so that earlier work on the song is done first.
    const auto settle = [&] {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    };

    f.engine->setSegueUserParamFlags(2);
    f.engine->setMildSegue(true); // rebuilds
    settle();
    // The mark brings 1 and 8, the user flags add 2, which makes 11.
    EXPECT_EQ(f.engine->segueChangeFlags(), 1u | 2u | 8u);
    EXPECT_EQ(CVLMediaItemLocalData_Enhancements::segueChangedParamFlagsAsBits(*song), 1u | 2u | 8u);
    EXPECT_EQ(counter->keys.size(), 1);

    f.handOver();
    settle();
    EXPECT_EQ(counter->keys.size(), 1) << "unchanged flags are not written again";

    f.engine->setMildSegue(false);
    f.handOver();
    settle();
    EXPECT_EQ(f.engine->segueChangeFlags(), 0u);
    EXPECT_EQ(CVLMediaItemLocalData_Enhancements::segueChangedParamFlagsAsBits(*song), 0u);
    EXPECT_EQ(counter->keys.size(), 2);
    song->removeObserver(counter.get(), QStringLiteral("segueChangedParamFlags"));
}

// Binding a controller takes over its present values and follows later changes. Unbinding stops
// the following but keeps the last values, so the gain set stays when the controller clears its
// own.
TEST(CVLAudioPlaybackEngine, FollowsThePlaybackControllersSets)
{
    EngineFixture f;
    auto controller = std::make_shared<CVLEnginePlaybackController>();
    auto params = CVLPlaybackParams::createInContext(f.store.context);
    controller->setTempoPlaybackParams(params);
    controller->setAutoSetupLoopBetweenMarks(true);
    f.engine->setPlaybackController(controller);
    EXPECT_EQ(f.engine->playbackParamsForKey(QStringLiteral("tempoPlaybackParams")), params) << "taken at once";
    EXPECT_TRUE(f.engine->autoSetupLoopBetweenMarks());
    controller->setMediaGainPlaybackParams(params);
    controller->setTempoPlaybackParams(nullptr);
    EXPECT_EQ(f.engine->playbackParamsForKey(QStringLiteral("mediaGainPlaybackParams")), params);
    EXPECT_EQ(f.engine->playbackParamsForKey(QStringLiteral("tempoPlaybackParams")), nullptr);
    f.engine->setPlaybackController(nullptr);
    controller->setMediaGainPlaybackParams(nullptr);
    EXPECT_EQ(f.engine->playbackParamsForKey(QStringLiteral("mediaGainPlaybackParams")), params) << "unbound";
    // The upper gain limit is 24 dB as an amplitude factor, about 15.85.
    EXPECT_DOUBLE_EQ(controller->gainRange().maximum, std::pow(10.0, 24.0 / 20.0));
    EXPECT_EQ(controller->panRange(), (CVLPlaybackParamsRange{-1.0, 1.0}));
}

TEST(CVLAudioPlaybackEngine, InputSideReadsWholeCopiesWhileTheBuilderRebuilds)
{
    EngineFixture f;
    // No range start or end: the timeline holds the mark's actions only.
    f.setRange(-1, -1, 100);
    auto stored = f.storedMark(2, 1.0);
    auto mark = f.add(stored);
    f.handOver();

    // The reader stands for the processing thread: each walk must meet one
    // whole timeline, with or without the delay, never a half-built one.
    std::atomic<int> torn{0};
    // Failures are only counted here and checked after join(). sliceLock() is held for a whole
    // walk, so a hand-over can swap the timeline between two walks but not during one.
    std::thread reader([&] {
        for (int walk = 0; walk < 2000; ++walk) {
            std::lock_guard lock(f.engine->sliceLock());
            size_t actions = 0;
            for (const auto &slice : f.engine->workingSlices())
                for (const auto &action : slice->actionsSorted()) {
                    ++actions;
                    if (action->slice.lock() != slice)
                        ++torn;
                }
            // Two actions are the notice and the Segue, three include the delay. Another number
            // would mean that a walk met a timeline in the middle of a rebuild.
            if (actions != 2 && actions != 3)
                ++torn;
        }
    });
    for (int round = 0; round < 200; ++round) {
        stored->setDelayTimeAsInterval(round % 2 ? 1.0 : 0.0);
        (void)mark->setDataFromMark(); // the race with the render is the point, not whether the actions change
        {
            // Removal and adding share one lock, so no hand-over can copy the state in between,
            // where the mark has no actions. The scope must end before handOver(), which takes the
            // same lock.
            std::lock_guard lock(f.engine->updateLock());
            f.engine->removeActionsForMark(mark);
            f.engine->addActionsForMark(mark);
        }
        f.handOver();
    }
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
