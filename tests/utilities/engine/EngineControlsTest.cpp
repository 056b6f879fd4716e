#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "EngineExecutionFixture.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

using Engine = CVLAudioPlaybackEngine;
using Action = CVLAudioPlaybackAction;

// One-shots fired by the test's own clock.
struct ManualTimers {
    struct Timer : CVLAudioPlaybackEngineTimer {
        std::chrono::milliseconds deadline{};
        std::function<void()> fire;
        bool done = false;
        void invalidate() override { done = true; }
    };
    std::chrono::milliseconds now{0};
    std::vector<std::shared_ptr<Timer>> made;

    CVLAudioPlaybackEngineTimerSource source()
    {
        return [this](std::chrono::milliseconds interval, std::function<void()> fire) {
            auto timer = std::make_shared<Timer>();
            timer->deadline = now + interval;
            timer->fire = std::move(fire);
            made.push_back(timer);
            return timer;
        };
    }
    // Moves the clock on, firing what falls due, and waits for the updates it queued.
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        for (const auto &timer : std::vector(made))
            if (!timer->done && timer->deadline <= now) {
                timer->done = true;
                timer->fire();
            }
        Engine::workerQueue()->sync([] {});
    }
};

struct ControlsFixture : ExecutionFixture {
    ManualTimers timers;
    CVLMediaItemLocalDataRef song = store.insert<CVLMediaItemLocalData>();

    ControlsFixture()
    {
        engine->setUpdateTimerSource(timers.source());
        CVLMediaItemLocalData_Import::setPlaybackDurationAsInterval(*song, 10.0);
    }
    CVLAudioMarkRef songMark(int type, double time, double loopTime = 0.0)
    {
        auto mark = storedMark(type, time, loopTime);
        EXPECT_TRUE(song->addAudioMarkObject(mark).ok());
        return mark;
    }
    // Whether the input side was restarted since `primed`.
    void prime() { runTo(0.0); }
    bool restarted() { return engine->inputActionFrame() == -1; }
};

} // namespace

TEST(EngineControls, DebouncedUpdates)
{
    struct Row {
        const char *name;
        std::function<void(ControlsFixture &, const CVLAudioPlaybackMark::Ref &)> requests;
        bool full;
    };
    const auto reset = [](ControlsFixture &f, const CVLAudioPlaybackMark::Ref &) {
        f.engine->startUpdateTimerForReset(true);
    };
    const auto full = [](ControlsFixture &f, const CVLAudioPlaybackMark::Ref &mark) {
        f.engine->updateActionsForMark(mark);
    };
    const Row rows[] = {
        {"three requests 0.1 s apart",
         [&](ControlsFixture &f, const CVLAudioPlaybackMark::Ref &m) {
             reset(f, m);
             f.timers.advance(100ms);
             reset(f, m);
             f.timers.advance(100ms);
             reset(f, m);
         },
         false},
        {"reset then full", [&](ControlsFixture &f, const CVLAudioPlaybackMark::Ref &m) { reset(f, m), full(f, m); },
         true},
        {"full then reset", [&](ControlsFixture &f, const CVLAudioPlaybackMark::Ref &m) { full(f, m), reset(f, m); },
         true},
        {"a cleared timer keeps the full kind",
         [&](ControlsFixture &f, const CVLAudioPlaybackMark::Ref &m) {
             full(f, m);
             f.engine->clearUpdateTimer();
             EXPECT_FALSE(f.engine->updateTimerPending());
             reset(f, m);
         },
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ControlsFixture f;
        auto mark = f.add(f.storedMark(2, 1.0));
        f.handOver();
        f.prime();
        ASSERT_FALSE(f.restarted());
        // Only a full update hands the rebuilt timeline to the input side.
        {
            std::lock_guard lock(f.engine->updateLock());
            f.engine->addAction(Action::endSongAtLocation(CVLAudioFileLocation::locationWithTime(8.0, kRate)));
        }
        row.requests(f, mark);
        const auto pending =
            std::count_if(f.timers.made.begin(), f.timers.made.end(), [](const auto &timer) { return !timer->done; });
        ASSERT_EQ(pending, 1) << "one timer per burst";
        EXPECT_EQ(f.timers.made.back()->deadline, 500ms) << "the first request's deadline stands";
        f.timers.advance(f.timers.made.back()->deadline - f.timers.now - 1ms);
        EXPECT_FALSE(f.restarted()) << "nothing before the deadline";
        f.timers.advance(1ms);
        EXPECT_TRUE(f.restarted());
        EXPECT_TRUE(f.engine->updateMarks().empty() || !row.full) << "a full update rebuilds the queued marks";
        {
            std::lock_guard lock(f.engine->sliceLock());
            const auto endSlice = f.engine->workingSliceAtOrAfterSliceNumber(sliceNumberForFrame(frameAt(8.0)));
            EXPECT_EQ(endSlice && endSlice->sliceNumber == sliceNumberForFrame(frameAt(8.0)), row.full);
        }
        EXPECT_TRUE(f.engine->updateIsReset());
        EXPECT_FALSE(f.engine->updateTimerPending());
    }

    // updateNow performs the pending kind at once and cancels the timer.
    ControlsFixture f;
    auto mark = f.add(f.storedMark(2, 1.0));
    f.handOver();
    f.engine->updateActionsForMark(mark);
    f.engine->updateNow();
    EXPECT_TRUE(f.engine->updateMarks().empty());
    EXPECT_FALSE(f.engine->updateTimerPending());
}

TEST(EngineControls, BindingFollowsTheSongsMarksAndLoop)
{
    ControlsFixture f;
    auto first = f.songMark(2, 1.0);
    auto loop = f.songMark(1, 2.0, 3.0);
    CVLMediaItemLocalData_Loop::setLoopA(*f.song, 2.0, 3.0);
    CVLMediaItemLocalData_Loop::setLoopEnabledAsBool(*f.song, true);
    EXPECT_OK(f.song->setLoopAAudioMark(loop));
    f.engine->setMild(f.song);
    EXPECT_EQ(f.engine->marks().size(), 2u);
    EXPECT_EQ(f.engine->location(Engine::kLoopStart)->time(), 2.0);
    EXPECT_EQ(f.engine->location(Engine::kLoopEnd)->time(), 3.0);
    EXPECT_TRUE(f.engine->loopEnabled());
    EXPECT_EQ(f.engine->loopStartMark(), loop);
    EXPECT_EQ(f.engine->location(Engine::kPlaybackDuration)->time(), 10.0);
    EXPECT_FALSE(f.engine->updateTimerPending()) << "the binding rebuilds at once";

    // The same song again is not read again.
    f.engine->removeMark(f.engine->marks().front());
    f.engine->setMild(f.song);
    EXPECT_EQ(f.engine->marks().size(), 1u);
    f.engine->setMild(nullptr);
    f.engine->setMild(f.song);
    EXPECT_EQ(f.engine->marks().size(), 2u);

    // Marks added and removed through the song; the queued mark is let go first.
    auto added = f.songMark(3, 5.0);
    EXPECT_EQ(f.engine->marks().size(), 3u);
    f.engine->setUpNextMark(added);
    auto seen = recordtest::Announcements::watch(f.engine, {QStringLiteral("upNextMark")});
    ASSERT_TRUE(CVLMediaItemLocalData_Enhancements::removeAudioMarkObject(*f.song, added).ok());
    EXPECT_EQ(f.engine->upNextMark(), nullptr);
    EXPECT_EQ(seen->count(QStringLiteral("upNextMark")), 1);
    EXPECT_EQ(f.engine->marks().size(), 2u);
    {
        std::lock_guard lock(f.engine->sliceLock());
        EXPECT_EQ(f.engine->workingMarks().size(), 2u);
    }

    // A loop change heard at the output is written into the song.
    f.engine->notifyLoopChange(Action::notifyLoopChanges(1 | 2 | 4 | 8, false, 2, 4.0, nullptr, 6.0, nullptr));
    EXPECT_FALSE(CVLMediaItemLocalData_Loop::loopEnabledAsBool(*f.song));
    EXPECT_EQ(CVLMediaItemLocalData_Loop::loopTypeAsEnum(*f.song), 2u);
    EXPECT_EQ(CVLMediaItemLocalData_Loop::loopPositionATimeInterval(*f.song), 4.0);
    EXPECT_EQ(CVLMediaItemLocalData_Loop::loopPositionBTimeInterval(*f.song), 6.0);
    EXPECT_EQ(f.engine->location(Engine::kLoopStart)->time(), 4.0);
    EXPECT_FALSE(f.engine->loopEnabled());
    EXPECT_EQ(f.engine->loopType(), 2);
    EXPECT_EQ(f.engine->loopStartMark(), nullptr) << "without AutoLoop the new loop is tied to no mark";
    f.engine->setMild(nullptr);
}

// The input side reads the list of marks it was handed while the builder
// goes on changing its own: the builder's changes reach it only with the
// next hand-over, whether marks come, go or fall out of order.
TEST(EngineControls, TheInputSidesMarksChangeOnlyWhenHandedOver)
{
    ControlsFixture f;
    (void)f.songMark(2, 1.0);
    const auto last = f.songMark(2, 3.0);
    f.engine->setMild(f.song);
    const auto working = [&] {
        std::lock_guard lock(f.engine->sliceLock());
        std::vector<CVLAudioPlaybackMark *> marks;
        for (const auto &mark : f.engine->workingMarks())
            marks.push_back(mark.get());
        return marks;
    };
    const auto handedOver = working();
    ASSERT_EQ(handedOver.size(), 2u);

    const auto added = f.add(f.storedMark(2, 0.5));
    EXPECT_EQ(working(), handedOver) << "a mark added";
    f.engine->removeMark(Engine::findMarkForAudioMark(last, f.engine->marks()));
    EXPECT_EQ(working(), handedOver) << "a mark removed";
    f.handOver();
    const auto sorted = working();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted.front(), added.get()) << "handed over in mark order";

    // A mark that moved past another is sorted into a list of the builder's own.
    added->location()->setTime(2.0);
    f.handOver();
    EXPECT_EQ(working(), (std::vector{sorted[1], sorted[0]}));
    EXPECT_EQ(f.engine->marks().front().get(), sorted[1]);
    f.engine->setMild(nullptr);
}

// Going back to the song left last takes its marks as they were kept, and they
// followed their stored marks meanwhile; a song whose list of marks changed,
// or marks set by hand, are bound afresh.
TEST(EngineControls, TheSongLeftLastKeepsItsMarksCurrent)
{
    ControlsFixture f;
    auto moved = f.songMark(2, 1.0);
    auto kept = f.songMark(2, 2.0);
    auto other = f.store.insert<CVLMediaItemLocalData>();
    ASSERT_TRUE(other->addAudioMarkObject(f.storedMark(2, 4.0)).ok());
    const auto bound = [&] {
        std::vector<CVLAudioPlaybackMark *> marks;
        for (const auto &mark : f.engine->marks())
            marks.push_back(mark.get());
        std::sort(marks.begin(), marks.end());
        return marks;
    };
    const auto timeOf = [&](const CVLAudioMarkRef &stored) {
        const auto found = Engine::findMarkForAudioMark(stored, f.engine->marks());
        return found ? found->location()->time() : -1.0;
    };

    f.engine->setMild(f.song);
    const auto first = bound();
    f.engine->setMild(other);
    moved->setTimeAsInterval(1.5);
    f.engine->setFramesPerSecond(48000.0);
    Engine::workerQueue()->sync([] {});
    QCoreApplication::processEvents(); // the kept mark's refresh, while nobody is its delegate
    f.engine->setMild(f.song);
    EXPECT_EQ(bound(), first) << "the kept marks are taken";
    EXPECT_TRUE(pftest::spinUntil([&] { return timeOf(moved) == 1.5; })) << "a move made while the song was left";
    for (const auto &mark : f.engine->marks())
        EXPECT_EQ(mark->framesPerSecond(), 48000.0);
    EXPECT_EQ(timeOf(kept), 2.0);

    struct Row {
        const char *name;
        std::function<void()> whileAway;
        size_t marks;
    };
    const Row rows[] = {
        {"a mark added to the song", [&] { EXPECT_NE(f.songMark(3, 5.0), nullptr); }, 3},
        {"a mark removed from the song",
         [&] { ASSERT_TRUE(CVLMediaItemLocalData_Enhancements::removeAudioMarkObject(*f.song, kept).ok()); }, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = bound();
        f.engine->setMild(other);
        row.whileAway();
        f.engine->setMild(f.song);
        EXPECT_EQ(f.engine->marks().size(), row.marks);
        EXPECT_NE(bound(), before) << "bound afresh";
        for (const auto &mark : f.engine->marks())
            EXPECT_EQ(mark->audioMark()->mediaItemLocalData(), f.song);
    }

    // Marks set by hand do not stand for the song: they are not kept for it.
    f.engine->removeMark(f.engine->marks().front());
    EXPECT_NE(f.engine->addMarkForAudioMark(f.storedMark(2, 7.0)), nullptr);
    f.engine->setMild(other);
    f.engine->setMild(f.song);
    EXPECT_EQ(f.engine->marks().size(), 2u);
    for (const auto &mark : f.engine->marks())
        EXPECT_EQ(mark->audioMark()->mediaItemLocalData(), f.song);

    // A song deleted, with its marks, while it was left: its kept marks hear
    // of it, read nothing from the store and go with the next switch.
    QStringList logged;
    pf::setLogToStderr(false);
    pf::setLogSink([&logged](const QString &line) { logged << line; });
    f.engine->setMild(other);
    f.store.context->deleteObject(f.song);
    ASSERT_TRUE(f.store.context->save().ok());
    QCoreApplication::processEvents();
    f.engine->setMild(f.store.insert<CVLMediaItemLocalData>());
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.engine->marks().empty());
    pf::setLogSink({});
    pf::setLogToStderr(true);
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
    f.engine->setMild(nullptr);
}

TEST(EngineControls, UpNextFiringPointsAndLoops)
{
    struct Row {
        const char *name;
        bool looping, autoLoop;
        int queued;     // index of the queued mark
        int current;    // index of the current mark, -1 none
        double heardAt; // the player's heard position
        double firesAt;
        uint64_t changes;
        double loopA, loopB; // -1: none
        bool loopSwitch;
    };
    // Marks: 0 Position 1 s, 1 Loop 2 s..4 s, 2 Position 5 s, 3 Position 7 s, 4 Position 3 s; loop 2..4 s.
    const Row rows[] = {
        {"looping: fires at loop B", true, false, 2, 1, 2.5, 4.0, 1, -1, -1, false},
        {"inside a Loop mark's loop: fires at its end", false, false, 0, 1, 3.5, 4.0, 1, -1, -1, false},
        {"otherwise at the next mark", false, false, 0, 2, 5.5, 7.0, 1, -1, -1, false},
        {"after the last mark at the playback end", false, false, 0, 3, 8.0, 10.0, 1, -1, -1, false},
        {"a Loop mark installs its own loop", false, false, 1, 3, 8.0, 10.0, 12, 2.0, 4.0, false},
        {"AutoLoop loops to the following mark", true, true, 2, 1, 2.5, 4.0, 12, 5.0, 7.0, true},
        {"AutoLoop on the last mark loops to the playback end", false, true, 3, 0, 1.5, 2.0, 12, 7.0, 10.0, false},
        {"without AutoLoop a mark inside the loop leaves it", true, false, 4, 0, 1.5, 4.0, 0, -1, -1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExecutionFixture f;
        std::vector<CVLAudioPlaybackMark::Ref> marks{f.add(f.storedMark(2, 1.0)), f.add(f.storedMark(1, 2.0, 4.0)),
                                                     f.add(f.storedMark(2, 5.0)), f.add(f.storedMark(2, 7.0)),
                                                     f.add(f.storedMark(2, 3.0))};
        auto controller = f.bindController();
        controller->setAutoSetupLoopBetweenMarks(row.autoLoop);
        f.engine->location(Engine::kLoopStart)->setTime(2.0);
        f.engine->location(Engine::kLoopEnd)->setTime(4.0);
        (void)f.engine->doSetLoopEnabled(row.looping); // whether it changed depends on the row
        f.player->heardFrame = frameAt(row.heardAt);
        if (row.current >= 0)
            f.engine->setCurrentMark(marks[size_t(row.current)]);
        f.engine->doSetUpNextMark(marks[size_t(row.queued)]->audioMark());
        f.handOver();
        std::lock_guard lock(f.engine->sliceLock());
        ASSERT_TRUE(f.engine->upNextLocation());
        EXPECT_EQ(f.engine->upNextLocation()->frame(), frameAt(row.firesAt));
        EXPECT_EQ(f.engine->upNextJumpToLocation()->frame(), marks[size_t(row.queued)]->location()->frame());
        EXPECT_EQ(f.engine->upNextLoopChanges(), row.changes);
        EXPECT_EQ(f.engine->upNextLoopEnabled(), row.loopSwitch);
        if (row.loopA >= 0) {
            EXPECT_EQ(f.engine->upNextLoopStartLocation()->frame(), frameAt(row.loopA));
            EXPECT_EQ(f.engine->upNextLoopEndLocation()->frame(), frameAt(row.loopB));
        }
    }
}

TEST(EngineControls, UpNextJumpIsPlayedAndHeard)
{
    ExecutionFixture f;
    f.add(f.storedMark(2, 1.0));
    auto target = f.add(f.storedMark(2, 5.0));
    f.add(f.storedMark(2, 7.0));
    auto controller = f.bindController();
    controller->setAutoSetupLoopBetweenMarks(true);
    f.setLoop(1.0, 3.0);
    f.engine->doSetUpNextMark(target->audioMark());
    f.handOver();
    f.runTo(0.0);
    f.hearAll();
    f.runTo(3.0);
    EXPECT_EQ(f.player->take(), QStringList{QStringLiteral("seek %1").arg(frameAt(5.0))});
    f.hearAll();
    EXPECT_EQ(f.engine->upNextMark(), nullptr);
    EXPECT_EQ(f.engine->location(Engine::kLoopStart)->time(), 5.0);
    EXPECT_EQ(f.engine->location(Engine::kLoopEnd)->time(), 7.0);
    std::lock_guard lock(f.engine->sliceLock());
    EXPECT_EQ(f.engine->location(Engine::kInternalLoopStart)->frame(), frameAt(5.0));
    EXPECT_FALSE(f.engine->upNextLocation()) << "the choice is used up";
}

TEST(EngineControls, TheRangeActionsFollowTheBoundSongsRange)
{
    ControlsFixture f;
    namespace Loop = CVLMediaItemLocalData_Loop;
    Loop::setPlaybackEndTime(*f.song, 8.0);
    Loop::setPlaybackStartTime(*f.song, 2.0);
    f.engine->setMild(f.song);
    // Bound as the controller binds it, with no rebuild asked by hand: playing
    // from the top jumps to the range start, and the song ends at the range end.
    EXPECT_EQ(f.at(0.0), frameAt(8.0)) << "the next action is the range's end";
    EXPECT_EQ(f.player->take(), QStringList{QStringLiteral("seek %1").arg(frameAt(2.0))});
    f.runTo(8.0);
    EXPECT_TRUE(f.player->take().contains(QStringLiteral("end")));

    // A new end moves the end action and asks for the full rebuild that hands it over.
    f.song->cvlPerformBlockAndWait([&] { Loop::setPlaybackEndTime(*f.song, 6.0); });
    EXPECT_TRUE(f.engine->updateTimerPending());
    EXPECT_FALSE(f.engine->updateIsReset());
    f.timers.advance(500ms);
    EXPECT_EQ(f.at(2.0), frameAt(6.0));
    f.player->forget();
    f.runTo(6.0);
    EXPECT_TRUE(f.player->take().contains(QStringLiteral("end")));
    // A new length alone asks for a full rebuild too.
    CVLMediaItemLocalData_Import::setPlaybackDurationAsInterval(*f.song, 12.0);
    EXPECT_TRUE(f.engine->updateTimerPending());
    EXPECT_FALSE(f.engine->updateIsReset());
    f.engine->setMild(nullptr);
}

TEST(EngineControls, LoopTypeRangeAndFrameRate)
{
    // Leaving loop-once resumes a player waiting at the end of a pass.
    {
        ExecutionFixture f;
        f.engine->setLoopType(2);
        EXPECT_TRUE(f.player->take().isEmpty());
        f.engine->setLoopType(1);
        EXPECT_EQ(f.player->take(), QStringList{QStringLiteral("abort")});
    }
    // After an export: nothing changed, nothing requested; a new end asks for a full update.
    {
        ControlsFixture f;
        CVLMediaItemLocalData_Loop::setPlaybackEndTime(*f.song, 8.0);
        f.engine->setMild(f.song);
        f.engine->resetControls();
        EXPECT_FALSE(f.engine->updateTimerPending());
        f.engine->location(Engine::kPlaybackEnd)->setTime(3.0); // the export's narrowed range
        f.engine->resetControls();
        EXPECT_EQ(f.engine->location(Engine::kPlaybackEnd)->time(), 8.0);
        EXPECT_TRUE(f.engine->updateTimerPending());
        EXPECT_FALSE(f.engine->updateIsReset());
        f.engine->setMild(nullptr);
    }
    // A new frame rate retimes every location and mark and rebuilds.
    {
        ExecutionFixture f;
        auto mark = f.add(f.storedMark(2, 2.0));
        f.setLoop(1.0, 3.0);
        f.handOver();
        f.engine->setFramesPerSecond(48000.0);
        Engine::workerQueue()->sync([] {});
        for (int i = 0; i < Engine::kLocationCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(f.engine->location(Engine::LocationIndex(i))->framesPerSecond(), 48000.0);
        }
        EXPECT_EQ(f.engine->location(Engine::kLoopStart)->frame(), 48000);
        EXPECT_EQ(mark->location()->frame(), 96000);
        std::lock_guard lock(f.engine->sliceLock());
        ASSERT_TRUE(f.engine->workingSliceAtOrAfterSliceNumber(0));
        EXPECT_EQ(f.engine->workingSliceAtOrAfterSliceNumber(0)->sliceNumber, sliceNumberForFrame(96000));
    }
}

TEST(EngineControls, BindingTakesTheMarksInQuietlyAndFollowsOnlyTheBoundOnes)
{
    ControlsFixture f;
    auto marked = f.songMark(2, 1.0);
    EXPECT_NE(f.songMark(1, 2.0, 3.0), nullptr);
    QStringList posted;
    auto listener = std::make_shared<pf::Object>();
    for (const QString &name :
         {CVLAudioPlaybackMark::kValueChangedNotification, CVLAudioPlaybackMark::kLoopMarkEndValueChangedNotification,
          CVLAudioPlaybackMark::kIndexChangeNotification})
        pf::NotificationCenter::defaultCenter().addObserver(
            listener.get(), [&posted](const pf::Notification &n) { posted << n.name; }, name);

    f.engine->setMild(f.song);
    EXPECT_TRUE(posted.isEmpty()) << "binding moved nothing: " << posted.join(',').toStdString();
    // A mark that arrives later is news.
    EXPECT_NE(f.songMark(2, 4.0), nullptr);
    EXPECT_TRUE(posted.contains(CVLAudioPlaybackMark::kValueChangedNotification));

    // Bound, let go and bound again: a move reaches the one engine mark bound now.
    f.engine->setMild(nullptr);
    f.engine->setMild(f.song);
    f.timers.advance(1000ms);
    marked->setTimeAsInterval(1.5);
    EXPECT_TRUE(pftest::spinUntil([&] { return !f.engine->updateMarks().empty(); }));
    const auto queued = f.engine->updateMarks();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front()->audioMark(), marked);
    EXPECT_EQ(queued.front()->location()->time(), 1.5);
    pf::NotificationCenter::defaultCenter().removeObserver(listener.get());
    f.engine->setMild(nullptr);
}
