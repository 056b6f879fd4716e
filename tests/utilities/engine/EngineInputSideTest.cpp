/*
 * Drives the engine's input side directly, without audio, and compares what it asks of the
 * recording player with expected strings. A test adds marks and loop settings, calls handOver so
 * that the input side sees them, then scans up to the frames of interest. Seeks, stops and delays
 * are recorded during the scan, while mark changes wait as numbered output actions until hearAll
 * or outputExecuteAction runs them. A new current mark can therefore be checked only after that
 * step, except in mode 0, where marks are set at once.
 */
#include "EngineExecutionFixture.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>

using namespace enginetest;

namespace {

using Engine = CVLAudioPlaybackEngine;
using Action = CVLAudioPlaybackAction;

// Gives the text RecordingPlayer records for a seek, with the rounding of frameAt: 2.5 s becomes
// "seek 110250".
QString seek(double seconds)
{
    return QStringLiteral("seek %1").arg(frameAt(seconds));
}

// Counts the endless-loop notices posted on the main queue.
struct InfiniteLoopNotices {
    QStringList texts;
    // The callback writes to texts through this, so the destructor takes the observer away before
    // the members are destroyed.
    pf::ObjectRef token = pf::NotificationCenter::defaultCenter().addObserverForName(
        Engine::kInfiniteLoopNotification, nullptr, nullptr,
        [this](const pf::Notification &n) { texts << n.userInfo.value(QStringLiteral("warningText")).toString(); });
    ~InfiniteLoopNotices() { pf::NotificationCenter::defaultCenter().removeObserver(token.get()); }
};

} // namespace

TEST(EngineInputSide, JumpsSkipsAndLoopEnds)
{
    struct Row {
        const char *name;
        std::function<void(ExecutionFixture &)> setup;
        // Second scanned after the scan at frame 0; 0.0 means that first scan is itself what the
        // row checks.
        double calledAt;
        QStringList expected;
    };
    const Row rows[] = {
        {"playing onto a Skip mark seeks to the next mark",
         [](ExecutionFixture &f) {
             // Type 3 is the Skip mark, type 2 a plain landing mark. The scan at 2 s must ask for
             // 3 s, frame 132300, and ignore the mark behind it at 1 s.
             f.add(f.storedMark(2, 1.0));
             f.add(f.storedMark(3, 2.0));
             f.add(f.storedMark(2, 3.0));
         },
         2.0,
         {seek(3.0)}},
        {"a Skip mark after the last mark seeks to the playback end",
         [](ExecutionFixture &f) {
             // Nothing follows the Skip at 2 s, so the target falls back to the fixture's playback
             // end of 10 s, frame 441000.
             f.add(f.storedMark(2, 1.0));
             f.add(f.storedMark(3, 2.0));
         },
         2.0,
         {seek(10.0)}},
        {"a Skip at the loop start whose target lies past the loop end does not jump",
         [](ExecutionFixture &f) {
             // The target at 3 s is past the loop end at 2.5 s, so the jump would leave the loop.
             // Going back to the loop start is no way out either: at 2 s it would meet the same
             // Skip again.
             f.add(f.storedMark(3, 2.0));
             f.add(f.storedMark(2, 3.0));
             f.setLoop(2.0, 2.5);
         },
         2.0,
         {}},
        {"a Skip inside the loop reaching past its end goes to the loop start, with its delay",
         [](ExecutionFixture &f) {
             // The target is again past the loop end, but this Skip lies after the loop start, so
             // the pass is cut short and goes back to 1 s. The delay is the length of the loop,
             // 2.5 - 1.0 = 1.5 s, not the 1 s that was played.
             f.add(f.storedMark(3, 2.0));
             f.add(f.storedMark(2, 3.0));
             f.setLoop(1.0, 2.5);
             f.engine->setLoopDelayType(CVLLoopDelayType::LoopLength);
         },
         2.0,
         {seek(1.0), QStringLiteral("delay 1.5 loop")}},
        {"the loop end goes back to the loop start",
         [](ExecutionFixture &f) { f.setLoop(1.0, 2.5); },
         2.5,
         {seek(1.0)}},
        {"a loop-once pass ends at the loop end",
         [](ExecutionFixture &f) {
             // Order matters in the comparison: the seek back to 1 s comes first, then the end of
             // the pass.
             f.setLoop(1.0, 2.5);
             EXPECT_TRUE(f.engine->doSetLoopType(Engine::kLoopTypeOnce));
         },
         2.5,
         {seek(1.0), QStringLiteral("loopOnceEnd")}},
        {"the playback end ends the song", [](ExecutionFixture &) {}, 10.0, {QStringLiteral("end")}},
        {"a playback start jumps there from the song's start",
         [](ExecutionFixture &f) { f.setRange(4.0, 10.0, 10.0); },
         0.0,
         {seek(4.0)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExecutionFixture f;
        row.setup(f);
        f.handOver();
        // Every row scans frame 0 first, so that the later call goes on from a known place. Its
        // requests are dropped unless the row checks frame 0 itself, as with the playback start at
        // 4 s.
        f.runTo(0.0);
        if (row.calledAt > 0.0) {
            f.player->forget();
            f.runTo(row.calledAt);
        }
        EXPECT_EQ(f.player->take(), row.expected);
    }
}

TEST(EngineInputSide, SkipMarkNoticeIsHeardAtItsFrame)
{
    ExecutionFixture f;
    auto skip = f.add(f.storedMark(3, 2.0));
    f.add(f.storedMark(2, 3.0));
    f.handOver();
    f.hearAll();
    f.runTo(0.0);
    f.hearAll();
    // The call is made for frame 88200 but returns 132300, and inputMovedToFrame keeps that frame
    // as the jump the player has yet to report.
    EXPECT_EQ(f.at(2.0), frameAt(3.0)) << "the scan goes on at the landing mark";
    EXPECT_EQ(f.engine->inputMovedToFrame(), frameAt(3.0));
    EXPECT_NE(f.engine->currentTimeMark(), skip) << "not before the audio is heard";
    f.hearAll();
    EXPECT_EQ(f.engine->currentTimeMark(), skip);
    EXPECT_EQ(f.engine->currentNonLoopMark(), skip);

    // The player reports the seek it was asked for: the scan goes on; any other restarts it.
    EXPECT_EQ(f.engine->inputSeekedToFrame(frameAt(3.0)), frameAt(3.0));
    // The matching report clears the pending jump to -1. The later seek to 5 s matches no pending
    // jump, so both the returned frame and the action frame are -1.
    EXPECT_EQ(f.engine->inputMovedToFrame(), -1);
    EXPECT_EQ(f.engine->inputSeekedToFrame(frameAt(5.0)), -1);
    EXPECT_EQ(f.engine->inputActionFrame(), -1);
}

TEST(EngineInputSide, EndlessLoopIsDetectedUntilThePlayerReadsPastTheTarget)
{
    struct Row {
        const char *name;
        double loopStart, loopEnd;
        // Request expected when the loop end is met a second time with no read past the loop start
        // in between.
        QString second;
        int notices;
    };
    const Row rows[] = {
        {"a Skip loop that jumps back again stops with a notice", 1.0, 2.5, QStringLiteral("stop"), 1},
        {"a loop without length ends its pass, without notice", 1.0, 1.0, QStringLiteral("loopOnceEnd"), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        InfiniteLoopNotices notices;
        ExecutionFixture f;
        f.setLoop(row.loopStart, row.loopEnd);
        f.handOver();
        f.runTo(0.0);
        // The first arrival is an ordinary jump back. In the second row start and end are both 1
        // s, so the seek goes to the very frame it came from.
        f.runTo(row.loopEnd);
        EXPECT_TRUE(f.player->take().contains(seek(row.loopStart)));
        // Again before the player read past the loop start: the same backward jump.
        f.runTo(row.loopEnd);
        const QStringList second = f.player->take();
        EXPECT_TRUE(second.contains(row.second)) << second.join(u',').toStdString();
        EXPECT_FALSE(second.contains(seek(row.loopStart)));
        if (row.notices > 0) {
            // The notice arrives through the main queue, so the test has to let that queue run
            // before it can look at the text.
            EXPECT_TRUE(pftest::spinUntil([&] { return !notices.texts.isEmpty(); }));
            EXPECT_EQ(notices.texts.value(0),
                      QStringLiteral("Infinite loop: Please disable loop mode or remove a Skip Mark."));
        } else {
            // An empty block goes through the main queue first; otherwise the list could look
            // empty just because a notice had not been delivered yet.
            pf::DispatchQueue::main()->sync([] {});
            EXPECT_TRUE(notices.texts.isEmpty());
        }
    }

    // Once the player reports reading past the target, the same jump is a loop again.
    ExecutionFixture f;
    f.setLoop(1.0, 2.5);
    f.handOver();
    f.runTo(0.0);
    f.runTo(2.5);
    // Frame 44101 is one past the loop start at 44100. This report is the difference from the rows
    // above: without it the second arrival at 2.5 s would count as endless.
    f.engine->inputReadToFrame(frameAt(1.0) + 1);
    f.player->forget();
    f.runTo(2.5);
    EXPECT_EQ(f.player->take(), QStringList{seek(1.0)});
}

TEST(EngineInputSide, IdleAndExportModes)
{
    // Mode 0: nothing inserted, the scan restarts every time, marks are set at once.
    {
        ExecutionFixture f;
        auto position = f.add(f.storedMark(2, 1.0));
        f.add(f.storedMark(3, 2.0));
        f.setLoop(0.5, 1.5);
        f.handOver();
        // Changed after handOver, because at() passes the player's mode anew with every call.
        f.player->mode = 0;
        // 1.6 s is past the loop end at 1.5 s and before the Skip at 2 s. No seek may follow, and
        // -1 means that the next scan starts afresh.
        EXPECT_EQ(f.at(1.6), -1);
        EXPECT_EQ(f.engine->inputActionFrame(), -1);
        EXPECT_TRUE(f.player->take().isEmpty());
        EXPECT_TRUE(f.player->takeOutputs().empty());
        // Checked without hearAll, as no output action was queued: the mark at 1 s is the last one
        // before 1.6 s.
        EXPECT_EQ(f.engine->currentTimeMark(), position);
        EXPECT_EQ(f.engine->segueMark(), position);
    }
    // Mode 2: no loop, no up-next jump, no block, but the end.
    {
        ExecutionFixture f;
        auto first = f.add(f.storedMark(2, 1.0));
        f.add(f.storedMark(2, 4.0));
        f.setLoop(1.0, 2.0);
        f.engine->doSetUpNextMark(first->audioMark());
        {
            // The scope releases the update lock before handOver, which takes it itself.
            std::lock_guard lock(f.engine->updateLock());
            f.engine->addAction(Action::atLocation(CVLAudioFileLocation::locationWithTime(1.5),
                                                   pf::DispatchQueue::main(), [](int64_t) {}));
        }
        f.handOver();
        // Makes sure that there is an up-next jump to hold back; without a location the checks
        // below would prove nothing about it.
        ASSERT_TRUE(f.engine->upNextLocation());
        f.player->mode = 2;
        f.runTo(0.0);
        // Between them these scans pass the up-next mark at 1 s, the block at 1.5 s and the loop
        // end at 2 s, and none may lead to a request.
        f.runTo(1.5);
        f.runTo(2.0);
        EXPECT_TRUE(f.player->take().isEmpty());
        f.hearAll();
        EXPECT_EQ(f.engine->upNextMark(), first->audioMark()) << "the up-next choice stays";
        f.runTo(10.0);
        EXPECT_EQ(f.player->take(), QStringList{QStringLiteral("end")});
    }
    // The end of the file with nothing ahead.
    {
        ExecutionFixture f;
        f.setRange(-1, -1, 10.0);
        f.handOver();
        f.runToFrame(std::numeric_limits<int64_t>::max());
        EXPECT_EQ(f.player->take(), QStringList{QStringLiteral("end")});
    }
}

TEST(EngineInputSide, BlocksOfEveryBatchAreHeard)
{
    ExecutionFixture f;
    QList<int64_t> ran;
    {
        std::lock_guard lock(f.engine->updateLock());
        for (double t : {1.0, 3.0})
            f.engine->addAction(Action::atLocation(CVLAudioFileLocation::locationWithTime(t), pf::DispatchQueue::main(),
                                                   [&ran](int64_t frame) { ran << frame; }));
    }
    f.handOver();
    f.runTo(0.0);
    // One call catches up on both: the earlier batch's block must be heard too.
    f.runTo(3.0);
    f.hearAll();
    // Hearing the actions hands the blocks to the main queue, so their effect shows only once that
    // queue has run.
    EXPECT_TRUE(pftest::spinUntil([&] { return ran.size() == 2; }));
    // Each block receives the frame of its own location, 44100 and 132300, though a single scan at
    // 132300 reached both.
    EXPECT_EQ(ran, (QList<int64_t>{frameAt(1.0), frameAt(3.0)}));
}

TEST(EngineInputSide, SegueRampAndDelays)
{
    // A tempo ramp to 20 % whose change period (0.4 s) crosses three slices.
    const int64_t start = frameAt(1.0);
    const int64_t end = frameAt(1.4);
    // The period covers 17640 frames, from 44100 to 61740. The steps expected below hold only if
    // it touches three slices, so the test stops here if the slicing differs.
    ASSERT_EQ(sliceNumberForFrame(end) - sliceNumberForFrame(start), 2);
    // The value after one step of 8192 frames: 20 * 8192 / 17640, about 9.29.
    const float middle = 20.0f * float(8192) / float(end - start);
    ExecutionFixture f;
    f.add(f.changingMark(2, 1.0, 0.4, 1, 0, {{0, 20.0f}}));
    f.engine->setMildSegue(true);
    f.handOver();
    const auto tempo = [&] { return f.engine->audioParameters().paramValue[0].value; };
    f.runTo(0.0);
    struct Step {
        const char *name;
        int64_t frame;
        float expected;
    };
    // The ramp moves in steps: 0 at frame 44100, about 9.29 at 52292, and the full 20 at 61740,
    // where the last step is placed on the end of the period and not 8192 frames further on.
    const Step played[] = {{"first step: unchanged", start, 0.0f},
                           {"second step: part of the way", start + 8192, middle},
                           {"last step: exactly the target", end, 20.0f}};
    for (const Step &step : played) {
        SCOPED_TRACE(step.name);
        f.runToFrame(step.frame);
        EXPECT_FLOAT_EQ(tempo(), step.expected);
    }
    // A restart scan evaluates the ramp at the batch frames it passes.
    const Step restarted[] = {{"restart between the second and last step", end - 50, middle},
                              {"restart at the end", end, 20.0f}};
    for (const Step &step : restarted) {
        SCOPED_TRACE(step.name);
        f.engine->sliceLock().lock();
        // Makes the next call a restart. At end - 50, frame 61690, the last step passed is the one
        // at 52292, so the tempo is 9.29 and not the 19.94 that a straight line would give there.
        f.engine->resetNextActionFrame();
        f.runToFrame(step.frame);
        EXPECT_FLOAT_EQ(tempo(), step.expected);
    }

    // Delays: only with Segue on, and only at the frame being reached.
    struct Row {
        const char *name;
        bool segue;
        double calledAt;
        QStringList expected;
    };
    const Row rows[] = {
        {"Segue off: no pause", false, 1.0, {}},
        {"Segue on, reached: a pause", true, 1.0, {QStringLiteral("delay 1.5 mark")}},
        {"Segue on, passed in a catch-up: no pause", true, 1.2, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExecutionFixture g;
        auto stored = g.storedMark(2, 1.0);
        stored->setDelayTimeAsInterval(1.5);
        g.add(stored);
        g.engine->setMildSegue(row.segue);
        g.handOver();
        // Starts the scan short of the mark at 1 s, so that the next call either lands on it or,
        // at 1.2 s, runs past it.
        g.runTo(0.5);
        g.runTo(row.calledAt);
        EXPECT_EQ(g.player->take(), row.expected);
    }
}

TEST(EngineOutputSide, NumbersAndDropsOlderActions)
{
    ExecutionFixture f;
    auto a = f.add(f.storedMark(2, 1.0));
    auto b = f.add(f.storedMark(2, 2.0));
    auto c = f.add(f.storedMark(2, 3.0));
    // Read before anything is added: it is the number the next output action gets, so the three
    // marks become first to first + 2.
    const uint64_t first = f.engine->outputActionNumber();
    for (const auto &mark : {a, b, c})
        f.engine->outputAddAction(Action::markPositionActionForMark(mark));
    EXPECT_EQ(f.player->takeOutputs(), (std::vector<uint64_t>{first, first + 1, first + 2}));

    // The third is heard: the first two were skipped and go unrun.
    f.engine->outputExecuteAction(first + 2);
    EXPECT_EQ(f.engine->currentTimeMark(), c);
    EXPECT_EQ(f.engine->numberOfOutputActions(), 0u);

    // Numbering goes on after the queue has emptied, so this action is first + 3, and hearing
    // first + 1 must leave it waiting.
    f.engine->outputAddAction(Action::markPositionActionForMark(a));
    f.engine->outputExecuteAction(first + 1); // older than anything queued: nothing runs
    EXPECT_EQ(f.engine->currentTimeMark(), c);
    EXPECT_EQ(f.engine->numberOfOutputActions(), 1u);
    f.engine->outputExecuteAction(first + 3);
    EXPECT_EQ(f.engine->currentTimeMark(), a);
}

TEST(EngineInputSide, ScanFinishesWhileARebuildHoldsTheUpdateLock)
{
    ExecutionFixture f;
    f.add(f.changingMark(2, 1.0, 0.4, 1, 0, {{0, 20.0f}}));
    f.add(f.storedMark(3, 2.0));
    f.add(f.storedMark(2, 3.0));
    f.engine->setMildSegue(true);
    f.handOver();
    // Held by the test's own thread from here on. The scan therefore runs on another thread, where
    // waiting for this lock would show as a timeout.
    std::lock_guard rebuilding(f.engine->updateLock());
    auto scan = std::async(std::launch::async, [&] {
        f.runTo(0.0);
        // The way to 2 s leads through the whole ramp, from 1.0 to 1.4 s, and onto the Skip, so
        // both kinds of action are worked through under the held lock.
        return f.at(2.0);
    });
    ASSERT_EQ(scan.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(scan.get(), frameAt(3.0));
}
