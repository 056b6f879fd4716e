/*
 * Checks how a playback controller keeps the loop between A and B: what the loop actions do to the
 * two ends, which actions it reports as possible, and how AutoLoop places the loop between marks.
 * A test writes the loop to a song and the controller takes it over from the song's echo; the
 * controller's own actions travel through the song's queue as well. So a test acts, drains that
 * queue, and then reads the result. The installed alerts and the AutoLoop setting outlive a single
 * controller, which is why the fixture puts them back when it ends.
 */
#include "AudioPlaybackController.h"
#include "CVLLibraryAlerts.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "PlaybackControllerFixture.h"
#include "StoreRecordFixture.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

using playbacktest::BasicControllerFixture;
using playbacktest::MarkSpec;
using playbacktest::StandInPlayerController;
namespace Loop = CVLMediaItemLocalData_Loop;

namespace {

// Records the alerts shown; a test presses their buttons.
class RecordingAlerts : public CVLLibraryAlerts {
public:
    // A copy of one alert. The buttons carry their actions with them, so a test can press one
    // after showAlert has returned.
    struct Shown {
        QString title, message;
        Button cancel;
        std::vector<Button> others;
    };
    std::vector<Shown> shown;
    // Returns without pressing a button: the alert counts as open until a test calls one of the
    // stored actions. The last two arguments are not recorded.
    void showAlert(const QString &title, const QString &message, const Button &cancel,
                   const std::vector<Button> &others, const QString &, const pf::ObjectRef &) override
    {
        shown.push_back({title, message, cancel, others});
    }
};

// One song loaded into a controller, with alerts recorded instead of shown. By default the song
// lasts 100 s and has marks at 10, 20, 40 and 60; the expected numbers in the tables below are
// worked out from these.
struct LoopFixture : BasicControllerFixture<StandInPlayerController> {
    std::shared_ptr<CVLMediaItemLocalData> song;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    // Read while the members are initialised, before the constructor's body installs the recorder.
    // Read any later, it would hold the recorder itself, and the destructor would leave that
    // installed.
    std::shared_ptr<CVLLibraryAlerts> previousAlerts = CVLLibraryAlerts::installed();

    explicit LoopFixture(const QList<MarkSpec> &specs = {{10}, {20}, {40}, {60}}, double duration = 100)
    {
        CVLLibraryAlerts::install(alerts);
        // The tests index the marks by their place in the specs: with the default specs, marks[1]
        // is the one at 20.
        song = playbacktest::loadSong(*this, duration, specs, &marks);
        settleSong();
    }
    ~LoopFixture()
    {
        // AutoLoop is kept in the user defaults: later controllers must start without it.
        controller->setAutoSetupLoopBetweenMarks(false);
        CVLLibraryAlerts::install(previousAlerts);
    }
    // Runs the song's queued writes (they echo back to the controller).
    void settleSong()
    {
        bool done = false;
        // This block queues up behind the writes already waiting, so once its flag is set they
        // have run too.
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    // Writes the loop to the song alone, then demands that the controller has both ends as soon as
    // the block has run. The values pass through unrounded, hence the exact comparison. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void setLoop(double a, double b)
    {
        song->cvlPerformBlockAndWait([&] { Loop::setLoopA(*song, a, b); });
        ASSERT_EQ(controller->loopPositionA(), a);
        ASSERT_EQ(controller->loopPositionB(), b);
    }
    std::pair<double, double> loop() const { return {controller->loopPositionA(), controller->loopPositionB()}; }
};

using Op = std::function<void(AudioPlaybackController &)>;

// One action on a loop: it starts as a..b, op runs once, and toA..toB must come out.
struct LoopRow {
    const char *name;
    double a, b;
    Op op;
    double toA, toB;
};

// Each row gets a fixture of its own, so neither the loop nor a setting left by one row can reach
// the next.
void runLoopRows(const std::vector<LoopRow> &rows, const QList<MarkSpec> &specs = {{10}, {20}, {40}, {60}})
{
    for (const LoopRow &row : rows) {
        SCOPED_TRACE(row.name);
        LoopFixture f(specs);
        f.setLoop(row.a, row.b);
        row.op(*f.controller);
        f.settleSong();
        // A nudge adds a fraction that binary floating point cannot hold exactly, so the ends are
        // compared with a tolerance, one far smaller than the 0.0058 s of a nudge.
        EXPECT_NEAR(f.controller->loopPositionA(), row.toA, 1e-9);
        EXPECT_NEAR(f.controller->loopPositionB(), row.toB, 1e-9);
    }
}

// The ten loop-adjust flags, as a row of a table gives them.
struct LoopFlags {
    // The tables fill these by position. Ten bools in a row compile in any order, so a field moved
    // here silently changes the meaning of the rows below.
    bool halve, doubled, left, right, aPrev, aNext, bPrev, bNext, shiftPrev, shiftNext;
};

void expectLoopFlags(const AudioPlaybackController &c, const LoopFlags &flags)
{
    EXPECT_EQ(c.canHalveLoopSize(), flags.halve);
    EXPECT_EQ(c.canDoubleLoopSize(), flags.doubled);
    EXPECT_EQ(c.canShiftLoopLeft(), flags.left);
    EXPECT_EQ(c.canShiftLoopRight(), flags.right);
    EXPECT_EQ(c.canMoveLoopAToPreviousMark(), flags.aPrev);
    EXPECT_EQ(c.canMoveLoopAToNextMark(), flags.aNext);
    EXPECT_EQ(c.canMoveLoopBToPreviousMark(), flags.bPrev);
    EXPECT_EQ(c.canMoveLoopBToNextMark(), flags.bNext);
    EXPECT_EQ(c.canShiftLoopToPreviousMark(), flags.shiftPrev);
    EXPECT_EQ(c.canShiftLoopToNextMark(), flags.shiftNext);
}

} // namespace

TEST(PlaybackLoops, LengthAndPosition)
{
    using C = AudioPlaybackController;
    // Some actions refuse at the range end and others stop there. Doubling 60..90 would end at
    // 120, past 100, and is refused outright; a length of 200 from 10 is cut to end at 100. A
    // shift keeps the length instead: 95..99 is 4 s long, a full step right would end at 103, so
    // it lands on 96..100. A nudge left at 0 moves neither end, since moving B alone would shorten
    // the loop.
    runLoopRows({
        {"halving 2.5 s", 10, 12.5, [](C &c) { c.loopHalfLength(); }, 10, 11.25},
        {"halving exactly 2 s changes nothing", 10, 12, [](C &c) { c.loopHalfLength(); }, 10, 12},
        {"doubling", 10, 15, [](C &c) { c.loopDoubleLength(); }, 10, 20},
        {"doubling past the range end changes nothing", 60, 90, [](C &c) { c.loopDoubleLength(); }, 60, 90},
        {"setting the length", 10, 12, [](C &c) { c.loopSetLength(5); }, 10, 15},
        {"setting a length past the end stops at the end", 10, 12, [](C &c) { c.loopSetLength(200); }, 10, 100},
        {"nudging right", 10, 20, [](C &c) { c.loopNudgeRight(); }, 10.0058, 20.0058},
        {"nudging left", 10, 20, [](C &c) { c.loopNudgeLeft(); }, 9.9942, 19.9942},
        {"nudging left at the range start", 0, 4, [](C &c) { c.loopNudgeLeft(); }, 0, 4},
        {"shifting left by its length", 20, 30, [](C &c) { c.shiftLoopLeft(); }, 10, 20},
        {"shifting right against the end keeps the length", 95, 99, [](C &c) { c.shiftLoopRight(); }, 96, 100},
        {"moving to a position", 10, 20, [](C &c) { c.loopSetPosition(50); }, 50, 60},
    });
}

TEST(PlaybackLoops, AMoveAtTheLimitCallsTheBlockInstead)
{
    LoopFixture f;
    f.setLoop(0, 4);
    int reached = 0;
    // A already stands at 0, so a shift by -1 has nowhere to go: the block runs once and the loop
    // stays.
    f.controller->shiftLoop([&] { ++reached; }, -1);
    f.settleSong();
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(f.loop(), std::make_pair(0.0, 4.0));
    // There is room on this side. The loop moves by 2 s to 2..6 and the block is not called, so
    // the count stays at 1.
    f.controller->shiftLoop([&] { ++reached; }, 2);
    f.settleSong();
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(f.loop(), std::make_pair(2.0, 6.0));
}

TEST(PlaybackLoops, MovesToMarks)
{
    using C = AudioPlaybackController;
    // With marks at 10, 20, 40 and 60, moving one end leaves the other alone, while moving the
    // loop puts A on the mark and keeps the length: 15..50 is 35 s long and becomes 10..45 or
    // 20..55. From 15..96 the next mark would give 20..101, past the end, so nothing moves. B
    // never crosses A: for 12..18 the mark before B is 10, which lies before A.
    runLoopRows({
        {"A to the previous mark", 15, 50, [](C &c) { c.moveLoopAToPreviousMark(); }, 10, 50},
        {"A to the next mark", 15, 50, [](C &c) { c.moveLoopAToNextMark(); }, 20, 50},
        {"B to the previous mark", 15, 50, [](C &c) { c.moveLoopBToPreviousMark(); }, 15, 40},
        {"B to the next mark", 15, 50, [](C &c) { c.moveLoopBToNextMark(); }, 15, 60},
        {"the loop to the previous mark", 15, 50, [](C &c) { c.shiftLoopToPreviousMark(); }, 10, 45},
        {"the loop to the next mark", 15, 50, [](C &c) { c.shiftLoopToNextMark(); }, 20, 55},
        {"the loop to the next mark past the end stays", 15, 96, [](C &c) { c.shiftLoopToNextMark(); }, 15, 96},
        {"A from a mark's own time to the one before", 20, 50, [](C &c) { c.moveLoopAToPreviousMark(); }, 10, 50},
        {"A with no mark before it stays", 5, 8, [](C &c) { c.moveLoopAToPreviousMark(); }, 5, 8},
        {"B with no mark inside the loop stays", 12, 18, [](C &c) { c.moveLoopBToPreviousMark(); }, 12, 18},
    });
}

TEST(PlaybackLoops, EnablementFollowsEachSongSideChange)
{
    LoopFixture f;
    auto &c = *f.controller;
    struct Row {
        double a, b;
        LoopFlags flags;
    };
    // In 0..2, A is at the range start, so nothing goes left; no mark lies inside the loop, so A
    // cannot go forward nor B back, yet B can reach 10 and the loop can shift to 10..12. In
    // 60..100, B is at the range end, so doubling and every move right are off. The mark at 60 is
    // under A itself and does not count as one for B to go back to.
    const Row rows[] = {
        {15, 50, {true, true, true, true, true, true, true, true, true, true}},
        {0, 2, {true, true, false, true, false, false, false, true, false, true}},
        {10, 11.5, {false, true, true, true, true, false, false, true, true, true}},
        {60, 100, {true, false, true, false, true, false, false, false, true, false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1..%2").arg(row.a).arg(row.b).toStdString());
        // Written to the song only: the flags follow its echo.
        f.setLoop(row.a, row.b);
        expectLoopFlags(c, row.flags);
    }
    // A later range end: the loop may double again.
    f.setLoop(60, 90);
    // Doubling 60..90 needs an end at 120, beyond the range end at 100. With the end at 200 it
    // fits, though the loop itself has not changed.
    EXPECT_FALSE(c.canDoubleLoopSize());
    f.song->cvlPerformBlockAndWait([&] {
        Loop::setPlaybackDuration(*f.song, 200.0);
        Loop::setPlaybackEndTime(*f.song, 200.0);
    });
    EXPECT_EQ(c.playbackEndTime(), 200);
    EXPECT_TRUE(c.canDoubleLoopSize());
    // The A and B buttons: off when the loop lies wholly on the other side of the playhead.
    c.heardAt(95);
    // At 95 a new A would fall behind B at 90, so only B can be set there. At 50 it is the
    // reverse: a new B would come before A at 60.
    EXPECT_FALSE(c.loopAButtonEnabled());
    EXPECT_TRUE(c.loopBButtonEnabled());
    c.heardAt(50);
    EXPECT_TRUE(c.loopAButtonEnabled());
    EXPECT_FALSE(c.loopBButtonEnabled());
}

// The limits and move flags are worked out for the song taken over from its
// own range, loop and marks, and each of them is announced at most once per
// switch: no value computed from a mix of the two songs shows in between.
TEST(PlaybackLoops, SwitchingSongsWorksOutTheLimitsForTheNewSong)
{
    LoopFixture f; // 100 s, marks at 10, 20, 40 and 60
    auto &c = *f.controller;
    f.setLoop(15, 50);
    const auto first = f.song;
    QList<std::shared_ptr<CVLAudioMark>> otherMarks;
    const auto second = playbacktest::loadSong(f, 80, {{5}, {30}}, &otherMarks);
    struct Row {
        const char *name;
        std::shared_ptr<CVLMediaItemLocalData> song;
        bool autoLoop;
        double minimum, maximum;
        LoopFlags flags;
    };
    // The second song's first row is what a loop over its whole 80 s gives: no room to double or
    // shift, but A can go to the mark at 5 and B back to 30. With AutoLoop the first song gets
    // 0..10, bounded by the mark at 20, and the second gets 0..5, bounded by 30. Doubling 0..10 to
    // 0..20 just reaches its limit and is allowed.
    const Row rows[] = {
        {"to the first song", first, false, 0, 100, {true, true, true, true, true, true, true, true, true, true}},
        {"to the second song",
         second,
         false,
         0,
         80,
         {true, false, false, false, false, true, true, false, false, false}},
        // AutoLoop puts the loop from the start to the first mark on the way: the
        // limits are the marks around it.
        {"to the first song, AutoLoop on",
         first,
         true,
         0,
         20,
         {true, true, false, true, false, false, false, false, false, false}},
        {"to the second song, AutoLoop on",
         second,
         true,
         0,
         30,
         {true, true, false, true, false, false, false, false, false, false}},
    };
    const QStringList keys = {"loopPositionAMinimum",       "loopPositionBMaximum",       "canHalveLoopSize",
                              "canDoubleLoopSize",          "canShiftLoopLeft",           "canShiftLoopRight",
                              "canMoveLoopAToPreviousMark", "canMoveLoopAToNextMark",     "canMoveLoopBToPreviousMark",
                              "canMoveLoopBToNextMark",     "canShiftLoopToPreviousMark", "canShiftLoopToNextMark"};
    // Starts from the second song so that the first row is a real switch; after that the rows
    // alternate between the two.
    c.setCurrentItemLocalData(second, false);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        c.setAutoSetupLoopBetweenMarks(row.autoLoop);
        // Puts the playhead between the first song's marks at 10 and 20. If that position were
        // carried over, AutoLoop would choose 10..20 with a maximum of 40; the expected 20 shows
        // that the loop is placed from the start.
        c.heardAt(15);
        // Watching begins after AutoLoop and the playhead are set, so what those calls announce is
        // not counted against the switch.
        auto watch = recordtest::Announcements::watch(f.controller, keys);
        c.setCurrentItemLocalData(row.song, false);
        // At most once, not exactly once: a value that is equal for both songs, such as the
        // minimum of 0, need not be announced.
        for (const QString &key : keys)
            EXPECT_LE(watch->count(key), 1) << qPrintable(key);
        EXPECT_EQ(c.loopPositionAMinimum(), row.minimum);
        EXPECT_EQ(c.loopPositionBMaximum(), row.maximum);
        expectLoopFlags(c, row.flags);
    }
}

// The limits are found from the marks' times as the song's order was last
// read: a mark that moved and kept its place in the order counts where it
// now stands the next time the loop moves.
TEST(PlaybackLoops, LimitsCountAMarkThatMovedWithoutChangingTheOrder)
{
    LoopFixture f(QList<MarkSpec>{{10}, {20}, {40}});
    auto &c = *f.controller;
    f.setLoop(15, 30);
    // The starting point must have both moves on, or the rows that expect them off would prove
    // nothing. The mark at 20 lies inside 15..30 and allows both.
    ASSERT_TRUE(c.canMoveLoopBToPreviousMark());
    ASSERT_TRUE(c.canMoveLoopAToNextMark());
    struct Row {
        const char *name;
        double to, loopEnd;
        bool insideTheLoop;
    };
    // The middle mark goes to 12, 25 and 35, which all lie between its neighbours at 10 and 40, so
    // the order holds while the mark enters and leaves the loop. With the loop at 15..31 and the
    // mark at 12, A's next mark is 40 and B's previous one is 12, both outside the loop.
    const Row rows[] = {
        {"out of the loop, before it", 12, 31, false},
        {"back inside", 25, 32, true},
        {"out of the loop, after it", 35, 33, false},
    };
    const auto order = c.sortedAudioMarkArray();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        f.song->cvlPerformBlockAndWait([&] { f.marks[1]->setTimeAsInterval(row.to); });
        // At once, before what the move queued has run, and after.
        for (const bool settled : {false, true}) {
            if (settled)
                f.settleSong();
            // The limits are worked out when the loop moves, so each pass needs an end not used
            // before. The extra 0.5 does that for the second pass, for example 33 and then 33.5,
            // and stays short of the mark at 35.
            f.setLoop(15, row.loopEnd + (settled ? 0.5 : 0.0));
            EXPECT_EQ(c.canMoveLoopBToPreviousMark(), row.insideTheLoop) << settled;
            EXPECT_EQ(c.canMoveLoopAToNextMark(), row.insideTheLoop) << settled;
        }
        EXPECT_EQ(c.sortedAudioMarkArray(), order);
    }
}

TEST(PlaybackLoops, ButtonsWithoutAutoLoop)
{
    using C = AudioPlaybackController;
    struct Row {
        const char *name;
        double playhead;
        Op op;
        double toA, toB;
    };
    // The playheads lie inside 15..50, where either button may act. The resets and the clearing go
    // to the ends of the range, 0 and 100, and not to the playhead at 30.
    const Row rows[] = {
        {"A at the playhead", 30, [](C &c) { c.loopAButtonAction(); }, 30, 50},
        {"B at the playhead", 45, [](C &c) { c.loopBButtonAction(); }, 15, 45},
        {"A back to the range start", 30, [](C &c) { c.loopAResetAction(); }, 0, 50},
        {"B back to the range end", 30, [](C &c) { c.loopBResetAction(); }, 15, 100},
        {"clearing the loop", 30, [](C &c) { c.loopXButtonAction(); }, 0, 100},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LoopFixture f;
        auto &c = *f.controller;
        f.setLoop(15, 50);
        c.heardAt(row.playhead);
        row.op(c);
        f.settleSong();
        EXPECT_EQ(f.loop(), std::make_pair(row.toA, row.toB));
        EXPECT_TRUE(f.alerts->shown.empty());
    }
}

TEST(PlaybackLoops, AutoLoopPlacesTheLoopAroundThePlayhead)
{
    struct Row {
        const char *name;
        QList<MarkSpec> marks;
        double playhead;
        double a, b;
        int markA, markB; // indexes into the marks, -1 for none
    };
    const QList<MarkSpec> positions = {{10}, {20}};
    // The third mark has a span of its own, from 30 to 40.
    const QList<MarkSpec> withLoop = {{10}, {20}, {30, 1, 40}};
    // Where no mark lies on one side, the range end takes its place and that end has no mark: at 5
    // the loop is 0..10 with a mark for B only. Inside a span the same mark holds both ends, hence
    // 2 and 2. From outside, at 25, the start of the span serves as B.
    const Row rows[] = {
        {"before the first mark", positions, 5, 0, 10, -1, 0},
        {"between two marks", positions, 15, 10, 20, 0, 1},
        {"after the last mark", positions, 25, 20, 100, 1, -1},
        {"inside a loop mark's span", withLoop, 35, 30, 40, 2, 2},
        {"between a position mark and a loop mark", withLoop, 25, 20, 30, 1, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LoopFixture f(row.marks);
        auto &c = *f.controller;
        c.heardAt(row.playhead);
        c.setAutoSetupLoopBetweenMarks(true);
        f.settleSong();
        EXPECT_TRUE(c.autoLoopEnabledAndThereAreMarks());
        EXPECT_EQ(f.loop(), std::make_pair(row.a, row.b));
        EXPECT_EQ(c.audioMarkForLoopA(), row.markA < 0 ? nullptr : f.marks[row.markA]);
        EXPECT_EQ(c.audioMarkForLoopB(), row.markB < 0 ? nullptr : f.marks[row.markB]);
    }
}

TEST(PlaybackLoops, AutoLoopFollowsThePlayheadAndSwitchesTheMarkMovesOff)
{
    LoopFixture f(QList<MarkSpec>{{10}, {20}, {40}});
    auto &c = *f.controller;
    c.heardAt(15);
    c.setAutoSetupLoopBetweenMarks(true);
    // Turning AutoLoop on writes the setting to the user defaults within the call.
    EXPECT_TRUE(
        pf::UserDefaults::standardUserDefaults()->boolForKey(AudioPlaybackController::kAutoSetupLoopsDefaultsKey));
    // Read without draining the queue first: the controller has the new loop as soon as AutoLoop
    // is on.
    EXPECT_EQ(f.loop(), std::make_pair(10.0, 20.0));
    for (bool flag : {c.canMoveLoopAToPreviousMark(), c.canMoveLoopAToNextMark(), c.canMoveLoopBToPreviousMark(),
                      c.canMoveLoopBToNextMark(), c.canShiftLoopToPreviousMark(), c.canShiftLoopToNextMark()})
        EXPECT_FALSE(flag);
    // Doubling is bounded by the next mark under AutoLoop.
    EXPECT_EQ(c.loopPositionBMaximum(), 40);
    // No mark lies before the one at 10 that holds A, so the range start is the limit on that
    // side.
    EXPECT_EQ(c.loopPositionAMinimum(), 0);
    // Called although its flag is off: the action itself must refuse, not just the button that
    // follows the flag.
    c.moveLoopAToPreviousMark();
    f.settleSong();
    EXPECT_EQ(f.loop(), std::make_pair(10.0, 20.0)) << "mark moves do nothing under AutoLoop";
    c.heardAt(30);
    EXPECT_EQ(f.loop(), std::make_pair(20.0, 40.0)) << "the next pair of marks";
    // Switching AutoLoop off lets go of both marks at once, and the moves between marks become
    // possible again.
    c.setAutoSetupLoopBetweenMarks(false);
    EXPECT_FALSE(c.audioMarkForLoopA());
    EXPECT_FALSE(c.audioMarkForLoopB());
    EXPECT_TRUE(c.canMoveLoopAToPreviousMark());
}

TEST(PlaybackLoops, ButtonsUnderAutoLoopShowTheAlertOnceWhileItShows)
{
    LoopFixture f(QList<MarkSpec>{{10}, {20}});
    auto &c = *f.controller;
    c.heardAt(15);
    c.setAutoSetupLoopBetweenMarks(true);
    ASSERT_TRUE(c.audioMarkForLoopA());
    // Three different buttons, one alert: while the first is unanswered, the other presses add
    // none.
    c.loopAButtonAction();
    c.loopBButtonAction();
    c.loopXButtonAction();
    ASSERT_EQ(f.alerts->shown.size(), 1u);
    // Valid only until the next alert is recorded, as the vector may then move its contents. The
    // second alert is therefore reached through the vector again.
    const auto &alert = f.alerts->shown[0];
    EXPECT_EQ(alert.title, "AutoLoop Enabled");
    EXPECT_EQ(alert.message, "Disable AutoLoop to manually adjust A or B.");
    EXPECT_EQ(alert.cancel.title, "Cancel");
    ASSERT_EQ(alert.others.size(), 1u);
    EXPECT_EQ(alert.others[0].title, "Disable");
    EXPECT_EQ(f.loop(), std::make_pair(10.0, 20.0));
    // Resetting A is refused silently while a mark holds it.
    c.loopAResetAction();
    f.settleSong();
    EXPECT_EQ(f.loop(), std::make_pair(10.0, 20.0));

    // Cancel ends the showing state but keeps AutoLoop on, so the next press can raise a new
    // alert.
    alert.cancel.action(false);
    EXPECT_FALSE(c.showingAutoLoopAlert());
    EXPECT_TRUE(c.autoSetupLoopBetweenMarks());
    c.loopBButtonAction();
    ASSERT_EQ(f.alerts->shown.size(), 2u);
    f.alerts->shown[1].others[0].action(false);
    EXPECT_FALSE(c.showingAutoLoopAlert());
    EXPECT_FALSE(c.autoSetupLoopBetweenMarks());
    // Without AutoLoop the button works.
    c.heardAt(18);
    c.loopAButtonAction();
    f.settleSong();
    EXPECT_EQ(c.loopPositionA(), 18);
}

TEST(PlaybackLoops, ClearUnderAutoLoopWithOneLoopMarkResetsTheOtherEnd)
{
    // Before the first mark AutoLoop holds only B (at the first mark).
    LoopFixture f(QList<MarkSpec>{{10}, {20}});
    auto &c = *f.controller;
    c.heardAt(5);
    c.setAutoSetupLoopBetweenMarks(true);
    ASSERT_FALSE(c.audioMarkForLoopA());
    ASSERT_TRUE(c.audioMarkForLoopB());
    // A is at the range start already: nothing to reset, so the alert.
    c.loopXButtonAction();
    EXPECT_EQ(f.alerts->shown.size(), 1u);
    // The alert has to be answered here. Left open, it would hold back a second one, and the
    // unchanged count further down would no longer show that the reset took place without an
    // alert.
    f.alerts->shown[0].cancel.action(false);
    // A moved away from the start is reset.
    f.song->cvlPerformBlockAndWait([&] { Loop::setLoopPositionATimeInterval(*f.song, 3.0); });
    c.loopXButtonAction();
    f.settleSong();
    EXPECT_EQ(f.alerts->shown.size(), 1u);
    EXPECT_EQ(c.loopPositionA(), 0);
}

TEST(PlaybackLoops, LoopTypeAndDelayCycle)
{
    LoopFixture f;
    auto &c = *f.controller;
    QList<int> types;
    // Four presses go past the end of either cycle, which shows where it wraps. Types alternate
    // between 1 and 2 and do not return to 0, whereas delays pass through 0, 1 and 2.
    for (int i = 0; i < 4; ++i) {
        c.selectNextLoopType();
        f.settleSong();
        types << int(Loop::loopTypeAsEnum(*f.song));
    }
    EXPECT_EQ(types, (QList<int>{1, 2, 1, 2}));
    QList<int> delays;
    for (int i = 0; i < 4; ++i) {
        c.loopDelayButtonAction();
        f.settleSong();
        delays << int(Loop::loopDelayTypeAsEnum(*f.song));
    }
    EXPECT_EQ(delays, (QList<int>{1, 2, 0, 1}));
    EXPECT_EQ(c.stringForLoopType(0), "Loop Forever");
    EXPECT_EQ(c.stringForLoopType(2), "Loop Once");
    // A type outside the known ones gets the same text as 0 and does not fail.
    EXPECT_EQ(c.stringForLoopType(7), "Loop Forever");
    EXPECT_EQ(c.toolTipForLoopType(2),
              "The song segment between A and B is played once, then playback stops and the playhead moves to A.");
    EXPECT_EQ(c.imageForLoopType(1, true).size(), QSize(16, 12));
    EXPECT_EQ(c.imageForLoopType(2, false).size(), QSize(16, 16));
    EXPECT_TRUE(c.pressedImageForLoopType(1, false).isNull());
}
