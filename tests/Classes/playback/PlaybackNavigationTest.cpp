#include "AudioPlaybackController.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "PlaybackControllerFixture.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

using playbacktest::BasicControllerFixture;
using playbacktest::ManualTimers;
using playbacktest::MarkSpec;
using playbacktest::StandInPlayerController;
namespace Loop = CVLMediaItemLocalData_Loop;
using Mark = AudioPlaybackController::Mark;

// googletest finds PrintTo by argument-dependent lookup. QString lives in the global namespace, so
// this has to stand there too, outside the unnamed namespace below, for failure messages to show
// text rather than bytes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A loaded song with its marks and a controller whose recorded commands start out empty. Tests
// build one per case, so that a selection, loop or queued mark from one row cannot change the
// next.
struct NavFixture : BasicControllerFixture<StandInPlayerController> {
    // Time stands still until a test calls advance, so a wait of 5 s costs none and its edges can
    // be tested exactly.
    ManualTimers timers;
    std::shared_ptr<CVLMediaItemLocalData> song;
    // In the order of the specs, which lets tests name a mark by index: with the default specs,
    // index 1 is the mark at 20 s.
    QList<Mark> marks;

    explicit NavFixture(const QList<MarkSpec> &specs = {{10}, {20}, {30}})
    {
        // Set before the song loads, so that a timer started by the load already runs on the
        // manual clock.
        controller->setTimerSource(timers.source());
        song = playbacktest::loadSong(*this, 100, specs, &marks);
        settleSong();
        // Loading may itself give the player commands. They are dropped after the song has
        // settled, so that tests can compare the whole list with what their own calls caused.
        controller->commands.clear();
    }
    // Puts both settings back to what the other tests count on.
    // SecondarySelectionWithAutoSelectJumpsToTheMark, for one, expects auto-select to be on
    // without setting it.
    ~NavFixture()
    {
        controller->setAutoSetupLoopBetweenMarks(false);
        controller->setAutoSelectOnSecondaryMarkNavigation(true);
    }
    // Queues a block behind the work already waiting on the song and spins until it has run. Call
    // it after an operation whose effect arrives through that queue, before reading the result.
    void settleSong()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    void playing(bool on)
    {
        controller->playing = on;
        controller->status = on ? 4 : 5;
        controller->setIsPlaying(on);
    }
    // Waits for the block, so the loop is in place on return. The ends are given apart from the
    // enabled flag because stops can count loop ends while looping is off.
    void setLoop(double a, double b, bool enabled)
    {
        song->cvlPerformBlockAndWait([&] {
            Loop::setLoopA(*song, a, b);
            Loop::setLoopEnabledAsBool(*song, enabled);
        });
    }
    // Gives -1 for no mark and also for a mark that is not in the list, such as one a test creates
    // by itself.
    int indexOf(const Mark &mark) const { return mark ? int(marks.indexOf(mark)) : -1; }
};

} // namespace

TEST(PlaybackNavigation, NextAndPreviousStops)
{
    struct Row {
        const char *name;
        double playhead;
        bool playing, include;
        double a, b;
        std::optional<double> next;
        // An index of -1 beside a time means that the stop is a loop or range end and not a mark.
        int nextMark;
        std::optional<double> previous;
        int previousMark;
    };
    const std::optional<double> none;
    // With the playhead at 19 and a loop from 12 to 18, counting loop ends gives 18 as the
    // previous stop, with no mark. Without them the search goes on to the mark at 10. The range
    // end at 100 is a next stop while stopped, but while playing it counts just when it is also
    // loop end B and loop ends are included.
    const Row rows[] = {
        {"between marks", 15, false, false, 0, 100, 20, 1, 10, 0},
        {"on a mark", 20, false, false, 0, 100, 30, 2, 10, 0},
        {"past the last mark while stopped: the range end", 35, false, false, 0, 100, 100, -1, 30, 2},
        {"past the last mark while playing: nothing", 35, true, false, 0, 100, none, -1, 30, 2},
        {"playing, loop end B at the range end counts", 35, true, true, 0, 100, 100, -1, 30, 2},
        {"playing, loop start ahead counts", 35, true, true, 40, 50, 40, -1, 30, 2},
        {"before the first mark", 5, false, false, 0, 100, 10, 0, 0, -1},
        {"at the range start", 0, false, false, 0, 100, 10, 0, none, -1},
        {"loop ends counted", 11, false, true, 12, 18, 12, -1, 10, 0},
        {"loop end B behind", 19, false, true, 12, 18, 20, 1, 18, -1},
        {"loop ends not counted", 19, false, false, 12, 18, 20, 1, 10, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NavFixture f;
        auto &c = *f.controller;
        f.setLoop(row.a, row.b, false);
        c.heardAt(row.playhead);
        f.playing(row.playing);
        Mark mark;
        // No case expects -1, so a call that left the type untouched would fail even where the
        // answer is 0, the type given when the stop is no mark.
        int type = -1;
        EXPECT_EQ(c.nextAudioMarkTime(&mark, &type, row.include), row.next);
        EXPECT_EQ(f.indexOf(mark), row.nextMark);
        EXPECT_EQ(type, mark ? 2 : 0);
        // The same mark variable is passed again on purpose. From 5 s the first call sets it to
        // the mark at 10, and the second has to clear it, because the previous stop is the range
        // start.
        EXPECT_EQ(c.previousAudioMarkTime(&mark, &type, row.include), row.previous);
        EXPECT_EQ(f.indexOf(mark), row.previousMark);
    }
}

TEST(PlaybackNavigation, RangeEndIsNoStopWhereThePlayheadStands)
{
    NavFixture f;
    auto &c = *f.controller;
    c.heardAt(100);
    // An empty optional is the answer here, not 100: a stop where the playhead already stands
    // would make a jump that goes nowhere.
    EXPECT_FALSE(c.nextAudioMarkTimeIncludeLoopStartEnd(false));
    c.heardAt(0);
    EXPECT_FALSE(c.previousAudioMarkTimeIncludeLoopStartEnd(false));
    EXPECT_EQ(c.nextAudioMarkTimeIncludeLoopStartEnd(false), 10);
}

TEST(PlaybackNavigation, PreviousWhilePlayingPassesOverASkipCluster)
{
    // The mark at 20.05 follows the one given as {20, 3} by 0.05 s. While playing, both are passed
    // over, so 25 leads back to 10; while stopped, the nearest one, 20.05, is taken.
    const QList<MarkSpec> marks = {{10}, {20, 3}, {20.05}, {30}};
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        NavFixture f(marks);
        auto &c = *f.controller;
        c.heardAt(25);
        f.playing(playing);
        Mark mark;
        EXPECT_EQ(c.previousAudioMarkTime(&mark, nullptr, false), playing ? 10 : 20.05);
        EXPECT_EQ(f.indexOf(mark), playing ? 0 : 2);
    }
}

TEST(PlaybackNavigation, PreviousWhilePlayingReachesBackPastAMarkJustPassed)
{
    // At the normal tempo a skip while playing reaches back 0.4 s more.
    struct Row {
        const char *name;
        double playhead;
        bool playing;
        const char *lands;
    };
    // The reach is taken off the playhead before the search. From 20.3 it gives 19.9, which is
    // before the mark at 20, so the jump lands on 10. From 20.5 it gives 20.1, so 20 is still the
    // previous mark.
    const Row rows[] = {{"just past a mark while playing: the one before", 20.3, true, "moveTo(10)"},
                        {"further past it while playing: that mark", 20.5, true, "moveTo(20)"},
                        {"just past a mark while stopped: that mark", 20.3, false, "moveTo(20)"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NavFixture f;
        auto &c = *f.controller;
        c.setShowingLoopControls(false);
        c.heardAt(row.playhead);
        f.playing(row.playing);
        Mark mark;
        // The plain query must not apply the reach, even in the row that plays at 20.3. That
        // belongs to the skip.
        EXPECT_EQ(c.previousAudioMarkTime(&mark, nullptr, false), 20) << "asked outside a skip: no reach";
        c.commands.clear();
        c.skipToPreviousAudioMark(false);
        ASSERT_FALSE(c.commands.isEmpty());
        // Just the last command is compared, which leaves room for others before the move.
        EXPECT_EQ(c.commands.last(), row.lands);
    }
}

TEST(PlaybackNavigation, ASelectedMarkAtTheSameTimeIsWhereNextAndPreviousStart)
{
    NavFixture f({{10}, {20}, {20}, {30}});
    auto &c = *f.controller;
    // Two marks share the time 20, so their time cannot tell which comes first. The controller's
    // own sorted list settles it, and the checks compare against its entries.
    const auto sorted = c.sortedAudioMarkArray();
    ASSERT_EQ(sorted.size(), 4);
    c.heardAt(20);
    Mark mark;
    EXPECT_EQ(c.nextAudioMarkTime(&mark, nullptr, false), 30);
    // With nothing selected, the playhead at 20 counts as standing on the later twin: next goes on
    // to 30 and previous finds the earlier twin, at the same time.
    EXPECT_EQ(c.previousAudioMarkTime(&mark, nullptr, false), 20);
    EXPECT_EQ(mark, sorted[1]);
    // Selecting the earlier twin makes it the starting point, so next now reaches its twin at 20
    // and previous goes to 10. Without this, stepping forward could not stop at both.
    c.setAudioMarkSelectedByUser(sorted[1], true);
    EXPECT_EQ(c.nextAudioMarkTime(&mark, nullptr, false), 20);
    EXPECT_EQ(mark, sorted[2]);
    EXPECT_EQ(c.previousAudioMarkTime(&mark, nullptr, false), 10);
}

TEST(PlaybackNavigation, SelectionFollowsPlaybackUnlessTheUserMadeIt)
{
    NavFixture f;
    auto &c = *f.controller;
    // Playback moves the selection along but leaves the set-by-user flag off, which is how the two
    // kinds of selection are told apart.
    c.setAudioMarkCurrent(f.marks[0]);
    EXPECT_EQ(c.audioMarkSelectedByUser(), f.marks[0]);
    EXPECT_FALSE(c.audioMarkSelectedByUserSetByUser());
    // The user's own choice far from the current mark gives way to playback.
    c.setAudioMarkSelectedByUser(f.marks[2], true);
    // The chosen mark at 30 is 10 s away from the new current mark at 20, so the choice is
    // dropped.
    c.setAudioMarkCurrent(f.marks[1]);
    EXPECT_EQ(c.audioMarkSelectedByUser(), f.marks[1]);
    // Close to the current mark it stays, and while the user drags it.
    auto near = CVLAudioMark::createInContext(f.store.context);
    near->setTimeAsInterval(10.05);
    ASSERT_TRUE(near->setMediaItemLocalData(f.song).ok());
    c.setAudioMarkSelectedByUser(near, true);
    c.setAudioMarkCurrent(f.marks[0]);
    EXPECT_EQ(c.audioMarkSelectedByUser(), near);
    c.setAudioMarkSelectedByUser(f.marks[2], true);
    // The mark at 30 is as far from the current one as in the case that gave way above, so the
    // touching flag alone keeps it selected.
    f.marks[2]->setUserTouching(true);
    c.setAudioMarkCurrent(f.marks[1]);
    EXPECT_EQ(c.audioMarkSelectedByUser(), f.marks[2]);
    f.marks[2]->setUserTouching(false);
}

TEST(PlaybackNavigation, SecondarySelectionWrapsAndHides)
{
    NavFixture f;
    auto &c = *f.controller;
    // With auto-select on, a move would jump and clear the secondary selection, and there would be
    // nothing to step through.
    c.setAutoSelectOnSecondaryMarkNavigation(false);
    c.setAudioMarkSelectedByUser(f.marks[1], true);
    QList<int> seen;
    for (int i = 0; i < 3; ++i) {
        c.audioMarkSecondarySelectNext();
        f.settleSong();
        seen << f.indexOf(c.audioMarkSecondarySelect());
    }
    // The steps start from the user's selection at index 1: on to 2, round the end to 0, then 1.
    EXPECT_EQ(seen, (QList<int>{2, 0, 1}));
    // Clearing starts a short 0.5 s hide. The move that follows has to replace it with the full 5
    // s, or the check at 4.9 s would find the selection hidden.
    c.setAudioMarkSecondarySelect(nullptr, false);
    c.audioMarkSecondarySelectPrev();
    f.settleSong();
    EXPECT_EQ(c.audioMarkSecondarySelect(), f.marks[0]) << "from the user's selection";
    EXPECT_EQ(c.commands, QStringList{}) << "no jump with auto-select off";

    // Shown at once, hidden 5 s after the last move.
    EXPECT_FALSE(c.audioMarkSecondarySelectHide());
    f.timers.advance(4.9);
    EXPECT_FALSE(c.audioMarkSecondarySelectHide());
    c.audioMarkSecondarySelectPrev();
    f.settleSong();
    // This is 9.8 s after the earlier move, so that move's countdown must have been called off,
    // not just joined by a second one.
    f.timers.advance(4.9);
    EXPECT_FALSE(c.audioMarkSecondarySelectHide()) << "the move started the 5 s again";
    // Brings the time since the last move to 5.1 s.
    f.timers.advance(0.2);
    EXPECT_TRUE(c.audioMarkSecondarySelectHide());
    // Shown again by a move; cleared, it goes 0.5 s later.
    c.audioMarkSecondarySelectNext();
    f.settleSong();
    EXPECT_FALSE(c.audioMarkSecondarySelectHide());
    c.setAudioMarkSecondarySelect(nullptr, false);
    EXPECT_FALSE(c.audioMarkSecondarySelectHide());
    f.timers.advance(0.5);
    EXPECT_TRUE(c.audioMarkSecondarySelectHide());
}

TEST(PlaybackNavigation, SecondarySelectionWithAutoSelectJumpsToTheMark)
{
    NavFixture f;
    auto &c = *f.controller;
    c.audioMarkSecondarySelectNext();
    // The jump comes later, through queued work, so the test waits for the first command before it
    // compares the list.
    EXPECT_TRUE(pftest::spinUntil([&] { return !c.commands.isEmpty(); }));
    EXPECT_EQ(c.commands, QStringList{"moveTo(10)"});
    EXPECT_EQ(c.audioMarkSelectedByUser(), f.marks[0]);
    EXPECT_FALSE(c.audioMarkSecondarySelect()) << "the user's selection clears it";
}

TEST(PlaybackNavigation, SkipToAMarkByModeBits)
{
    using C = StandInPlayerController;
    struct Row {
        const char *name;
        uint64_t mode;
        bool playing, repeat;
        std::function<void(C &, NavFixture &)> op;
        QStringList commands;
    };
    // Modes 1 and 2 are tried through the marks list, the entry point that acts on them. The
    // command lists are exact in order and number: with auto-play while playing, the pause comes
    // before the move, and with the repeat point on, the point is set before the two moves.
    const Row rows[] = {
        {"plain jump", 0, false, false, [](C &c, NavFixture &f) { c.skipToAudioMark(f.marks[1]); }, {"moveTo(20)"}},
        {"select without moving", 0, false, false, [](C &c, NavFixture &f) { c.userSelectAudioMark(f.marks[1]); }, {}},
        {"no mark goes to 0", 0, false, false, [](C &c, NavFixture &) { c.skipToAudioMark(nullptr); }, {"moveTo(0)"}},
        {"auto-play while stopped",
         1,
         false,
         false,
         [](C &c, NavFixture &f) { c.skipToAudioMarkFromMarksList(f.marks[1]); },
         {"moveTo(20)", "play"}},
        {"auto-play while playing pauses, moves and plays",
         1,
         true,
         false,
         [](C &c, NavFixture &f) { c.skipToAudioMarkFromMarksList(f.marks[1]); },
         {"pause", "moveTo(20)", "play"}},
        {"auto-play with the repeat point",
         1,
         false,
         true,
         [](C &c, NavFixture &f) { c.skipToAudioMarkFromMarksList(f.marks[1]); },
         {"repeatPoint(20)", "moveTo(20)", "moveTo(20)", "play"}},
        {"play-next while stopped jumps",
         2,
         false,
         false,
         [](C &c, NavFixture &f) { c.skipToAudioMarkFromMarksList(f.marks[1]); },
         {"moveTo(20)"}},
        {"play-next while playing only queues",
         2,
         true,
         false,
         [](C &c, NavFixture &f) { c.skipToAudioMarkFromMarksList(f.marks[1]); },
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NavFixture f;
        auto &c = *f.controller;
        f.setConfig("markSelectionMode", qulonglong(row.mode));
        f.setConfig("repeatPlaybackStartPointAsNumber", row.repeat);
        f.playing(row.playing);
        // Setting the configuration and play state may already give commands, so the list is
        // emptied right before the operation under test.
        c.commands.clear();
        row.op(c, f);
        EXPECT_EQ(c.commands, row.commands);
    }
}

TEST(PlaybackNavigation, PlayNextTogglesTheUpNextMarkWhilePlaying)
{
    NavFixture f;
    auto &c = *f.controller;
    c.setMarkSelectionMode(2);
    EXPECT_EQ(c.markSelectionMode(), 2u);
    f.playing(true);
    c.skipToAudioMarkFromMarksList(f.marks[1]);
    // The engine holds the queued mark as soon as the call returns. The controller's own
    // audioMarkUpNext catches up later, hence the spin on the next line.
    EXPECT_EQ(c.engine()->upNextMark(), f.marks[1]);
    EXPECT_TRUE(pftest::spinUntil([&] { return c.audioMarkUpNext() == f.marks[1]; }));
    c.skipToAudioMarkFromMarksList(f.marks[1]);
    EXPECT_FALSE(c.engine()->upNextMark()) << "chosen again: taken off the queue";
    // Choosing a different mark queues that one. Taking off the queue happens when the chosen mark
    // is the one already waiting.
    c.skipToAudioMarkFromMarksList(f.marks[2]);
    EXPECT_EQ(c.engine()->upNextMark(), f.marks[2]);
    // Leaving the play-next mode empties the queue.
    c.setMarkSelectionMode(1);
    EXPECT_FALSE(c.engine()->upNextMark());
}

TEST(PlaybackNavigation, JumpsSetTheLoopOrLeaveIt)
{
    // The last mark is a loop mark from 30 to 40; the others are single positions.
    const QList<MarkSpec> marks = {{10}, {12}, {20}, {30, 1, 40}};
    {
        SCOPED_TRACE("a loop mark sets the loop");
        NavFixture f(marks);
        f.controller->skipToAudioMark(f.marks[3]);
        EXPECT_EQ(f.controller->loopPositionA(), 30);
        EXPECT_EQ(f.controller->loopPositionB(), 40);
    }
    // The loop runs from 10 to 15. The mark at index 2 lies at 20, outside it, and the one at
    // index 1 lies at 12, inside.
    for (const auto &[name, index, stays] : {std::tuple{"outside the loop switches looping off", 2, false},
                                             std::tuple{"inside the loop it stays on", 1, true}}) {
        SCOPED_TRACE(name);
        NavFixture f(marks);
        f.setLoop(10, 15, true);
        f.playing(true);
        f.controller->skipToAudioMarkFromMarksList(f.marks[index]);
        f.controller->skipToAudioMark(f.marks[0]); // loop mode off: never switches looping
        EXPECT_EQ(Loop::loopEnabledAsBool(*f.song), stays);
    }
    {
        SCOPED_TRACE("under AutoLoop a position mark sets the loop to the next mark");
        NavFixture f(marks);
        // The destructor switches this off again when the block ends, which is why this case has a
        // fixture of its own.
        f.controller->setAutoSetupLoopBetweenMarks(true);
        f.controller->skipToAudioMark(f.marks[1]);
        // The mark at 12 becomes the start and the following one at 20 the end. Both marks are
        // also kept as the owners of their loop ends.
        EXPECT_EQ(f.controller->loopPositionA(), 12);
        EXPECT_EQ(f.controller->loopPositionB(), 20);
        EXPECT_EQ(f.controller->audioMarkForLoopA(), f.marks[1]);
        EXPECT_EQ(f.controller->audioMarkForLoopB(), f.marks[2]);
    }
}

TEST(PlaybackNavigation, SteppingThroughMarks)
{
    NavFixture f;
    auto &c = *f.controller;
    c.setShowingLoopControls(false);
    // The playhead is placed once. Each later step starts where the one before it landed, so 15
    // leads to 20, 30, back to 20, then 30 and the range end at 100.
    c.heardAt(15);
    c.skipToNextAudioMark(false);
    c.skipToNextAudioMark(false);
    c.skipToPreviousAudioMark(false);
    c.skipToNextAudioMark(false);
    c.skipToNextAudioMark(false);
    EXPECT_EQ(c.commands, (QStringList{"moveTo(20)", "moveTo(30)", "moveTo(20)", "moveTo(30)", "moveTo(100)"}));
    // The range end has no mark of its own, so the selection stays on the mark at 30.
    EXPECT_EQ(c.audioMarkSelectedByUser(), f.marks[2]);
    c.commands.clear();
    // A number below the first mark is raised to the first, while one past the last does nothing,
    // which leaves a single command from the two calls.
    c.skipToAudioMarkNumber(-3, false, false);
    c.skipToAudioMarkNumber(99, false, false);
    EXPECT_EQ(c.commands, QStringList{"moveTo(10)"});
    // With play-next while playing the arrows move the secondary selection instead.
    c.setMarkSelectionMode(2);
    c.setAutoSelectOnSecondaryMarkNavigation(false);
    f.playing(true);
    c.commands.clear();
    c.skipToNextAudioMark(true);
    f.settleSong();
    EXPECT_EQ(c.commands, QStringList{});
    // The jump to the first mark left it as the user's selection, so the secondary selection
    // starts from there and reaches index 1.
    EXPECT_EQ(c.audioMarkSecondarySelect(), f.marks[1]);
}

TEST(PlaybackNavigation, TheMarkShownAtThePlayheadAndItsText)
{
    NavFixture f({{10}, {20}, {30}});
    auto &c = *f.controller;
    f.marks[1]->cvlPerformBlockAndWait([&] {
        EXPECT_TRUE(f.marks[1]->setValueForKey("label", "Verse").ok());
        f.marks[1]->updateAudioMarkLabel();
    });
    // The label is read back because updateAudioMarkLabel builds it. It must not be empty, or the
    // comparisons below would prove nothing about the text.
    const QString verse = f.marks[1]->valueForKey("audioMarkLabel")->toString();
    ASSERT_FALSE(verse.isEmpty());
    f.setConfig("displayAudioMarksDuringPlayback", true);
    f.setConfig("displayAudioMarkLeadInTime", 5.0);
    f.setConfig("displayAudioMarkDisplayTime", 2.0);
    struct Row {
        const char *name;
        double playhead;
        bool playing;
        double displayTime;
        int passed; // the mark the engine reports passed
        int mark;
        double leadIn, leadOut;
    };
    // The lead-in limit is 5 s and the display time 2 s unless the row changes it. At 14 the next
    // mark is 6 s ahead and the last one 4 s behind, so none is shown. At 24 the mark at 20 is 4 s
    // past: too long for 2 s, but shown with a display time of 30.
    const Row rows[] = {
        {"on a mark while stopped", 20.05, false, 2, 1, 1, 0, 0},
        {"a mark 3 s ahead while playing", 17, true, 2, 0, 1, 3, 0},
        {"too far ahead, too long passed", 14, true, 2, 0, -1, 0, 0},
        {"just passed", 21, true, 2, 1, 1, 0, 1},
        {"passed too long ago", 24, true, 2, 1, -1, 0, 0},
        {"passed long ago, display time 30", 24, true, 30, 1, 1, 0, 4},
        {"nothing near while stopped", 24, false, 2, 1, -1, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        f.setConfig("displayAudioMarkDisplayTime", row.displayTime);
        c.heardAt(row.playhead);
        c.setAudioMarkForCurrentTime(f.marks[row.passed]);
        f.playing(row.playing);
        // Both start at -1 so that the expected zeros have to be written by the call, even when no
        // mark is shown.
        double leadIn = -1, leadOut = -1;
        const Mark shown = c.audioMarkToDisplay(&leadIn, &leadOut);
        EXPECT_EQ(f.indexOf(shown), row.mark);
        EXPECT_NEAR(leadIn, row.leadIn, 1e-9);
        EXPECT_NEAR(leadOut, row.leadOut, 1e-9);
    }
    c.setAudioMarkForCurrentTime(nullptr);
    f.setConfig("displayAudioMarkDisplayTime", 2.0);
    double duration = 0;
    f.playing(true);
    EXPECT_EQ(c.audioMarkLabelTextFromAudioMark(f.marks[1], 3, &duration), verse + "\nLead-In: 3");
    EXPECT_EQ(duration, 0.15);
    f.playing(false);
    EXPECT_EQ(c.audioMarkLabelTextFromAudioMark(f.marks[1], 0, &duration), verse);
    EXPECT_EQ(duration, 2.0);

    struct Place {
        const char *name;
        double playhead;
        bool playing;
        QString text;
    };
    f.setLoop(40, 50, false);
    // Ends are matched with some tolerance, 0.05 s off in three of these rows. The loop from 40 to
    // 50 is named though looping is off, but not while playing.
    const Place places[] = {{"range start, even while playing", 0.05, true, "Start of Song"},
                            {"range end", 99.95, false, "End of Song"},
                            {"loop start while stopped", 40, false, "Start of Loop"},
                            {"loop end while stopped", 50.05, false, "End of Loop"},
                            {"loop start while playing", 40, true, QString()}};
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        c.heardAt(place.playhead);
        f.playing(place.playing);
        EXPECT_EQ(c.audioMarkLabelTextFromAudioMark(nullptr, 0, &duration), place.text);
    }
    // Nothing at all with the display off.
    f.setConfig("displayAudioMarksDuringPlayback", false);
    c.heardAt(20);
    EXPECT_FALSE(c.audioMarkToDisplay(nullptr, nullptr));
}

TEST(PlaybackNavigation, MarkPlacementOffsetStaysZero)
{
    NavFixture f;
    auto &c = *f.controller;
    c.setOffsetForMarkPlacementDuringPlayback(0.25);
    // The value is stored, yet offsetTimeForMarkPlacement hands 12.5 back unchanged while playing.
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->doubleForKey(
                  "com.corvellasoft.Practyx.offsetForMarkPlacementDuringPlayback"),
              0.25);
    f.playing(true);
    EXPECT_EQ(c.offsetTimeForMarkPlacement(12.5), 12.5);
    // The standard defaults are shared by the whole process, so the value is removed for the tests
    // that follow.
    pf::UserDefaults::standardUserDefaults()->removeObjectForKey(
        "com.corvellasoft.Practyx.offsetForMarkPlacementDuringPlayback");
}
