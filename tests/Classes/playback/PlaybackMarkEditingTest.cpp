// Adding and deleting marks from the playback controller, through a library of
// the test's own: the song lives in the library's store, as in the program.
#include "AudioPlaybackController.h"
#include "CVLAudioPlaybackEngine.h"
#include "LibraryFixture.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

using playbacktest::MarkSpec;
using playbacktest::StandInPlayerController;
namespace Loop = CVLMediaItemLocalData_Loop;
using Mark = AudioPlaybackController::Mark;

namespace {

// Joins two fixtures: the library's, with its store, and a playback world whose song is made in
// that same store. Marks added through the library thus belong to the song being played.
class PlaybackMarkEditing : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open());
        // The context and the configuration must be in place before the controller is made and the
        // song loaded, since both are built on them.
        world.store.context = main();
        world.config = config();
        world.controller = StandInPlayerController::make(world.config);
        // The name controller means the library's controller here; the playback controller is
        // world.controller.
        world.controller->library = controller;
        song = playbacktest::loadSong(world, 100, {{10}, {20}, {30}}, &marks);
        settle();
        // Loading gives commands of its own. They are dropped once the queue is drained, so that a
        // test sees only those it caused.
        world.controller->commands.clear();
    }
    void TearDown() override
    {
        // A weak pointer shows whether the last owner is gone: if a callback or a cycle still held
        // the controller after teardown, it would not expire.
        std::weak_ptr<AudioPlaybackController> weak = world.controller;
        world.controller->teardown();
        world.controller.reset();
        EXPECT_TRUE(weak.expired());
    }
    StandInPlayerController &c() { return *world.controller; }
    void settle()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }));
    }
    // Sets the player's own state and the controller's flag together; if they disagreed, a test
    // would run in a state that is neither playing nor stopped.
    void playing(bool on)
    {
        c().playing = on;
        c().status = on ? 4 : 5;
        c().setIsPlaying(on);
    }
    // Copies the marks out on the song's queue. They come in whatever order the song holds them,
    // so the tests ask only for membership and number.
    QList<Mark> storedMarks()
    {
        QList<Mark> stored;
        song->cvlPerformBlockAndWait([&] {
            for (const auto &mark : song->audioMark())
                stored << mark;
        });
        return stored;
    }
    bool engineHolds(const Mark &mark)
    {
        auto engine = c().engine();
        // Held until the search is over, because the engine's marks are read under its update
        // lock. Only the comparison with null leaves the function, not the pointer found.
        std::lock_guard lock(engine->updateLock());
        return CVLAudioPlaybackEngine::findMarkForAudioMark(mark, engine->marks()) != nullptr;
    }

    playbacktest::LibraryWorld world;
    std::shared_ptr<CVLMediaItemLocalData> song;
    QList<Mark> marks;
};

} // namespace

TEST_F(PlaybackMarkEditing, AMarkAddedLandsInTheSongTheListAndTheEngine)
{
    struct Row {
        const char *name;
        bool playing;
        std::function<Mark(StandInPlayerController &)> add;
        double time;
        bool selected; // chosen as by the user's hand when not playing
    };
    // The rows share one song, so the marks add up. The times stay clear of 10, 20 and 30 and of
    // each other, because a place too near an existing mark is refused.
    const Row rows[] = {
        {"at a time while stopped", false, [](auto &c) { return c.addAudioMarkAtTime(15); }, 15, true},
        {"at a time while playing", true, [](auto &c) { return c.addAudioMarkAtTime(42.5); }, 42.5, false},
        {"at the playhead while stopped", false,
         [](auto &c) {
             c.heardAt(25);
             return c.addAudioMarkAsLoopMark(false);
         },
         25, true},
        {"at the playhead while playing", true,
         [](auto &c) {
             c.heardAt(55);
             return c.addAudioMarkAsLoopMark(false);
         },
         55, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        playing(row.playing);
        // Taken after the playing state is set and before the mark is added: while playing, the
        // selection must still be this one afterwards.
        const Mark before = c().audioMarkSelectedByUser();
        const Mark mark = row.add(c());
        ASSERT_TRUE(mark);
        // Selected as it is made; what follows is the selection following playback.
        EXPECT_EQ(c().audioMarkSelectedByUser(), row.selected ? mark : before);
        if (row.selected) {
            EXPECT_TRUE(c().audioMarkSelectedByUserSetByUser());
        }
        EXPECT_EQ(mark->timeAsInterval(), row.time);
        EXPECT_EQ(mark->type(), 2);
        EXPECT_TRUE(storedMarks().contains(mark));
        // The sorted list and the engine catch up later than the song, so both are waited for,
        // whereas the song's own marks are checked straight away.
        EXPECT_TRUE(spinUntil([&] { return c().sortedAudioMarkArray().contains(mark); }));
        const auto sorted = c().sortedAudioMarkArray();
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const Mark &a, const Mark &b) {
            return a->timeAsInterval() < b->timeAsInterval();
        })) << "in its place in time";
        EXPECT_TRUE(spinUntil([&] { return engineHolds(mark); }));
        // The time is written as Qt prints a double, so the second row looks for moveTo(42.5).
        EXPECT_FALSE(c().commands.contains(QStringLiteral("moveTo(%1)").arg(row.time)))
            << "selected without moving the playhead";
        c().commands.clear();
    }
}

TEST_F(PlaybackMarkEditing, ALoopMarkSpansTheLoop)
{
    song->cvlPerformBlockAndWait([&] { Loop::setLoopA(*song, 40, 47.5); });
    // The mark takes its ends from the controller's loop, so both must have arrived from the song
    // first.
    EXPECT_TRUE(spinUntil([&] { return c().loopPositionA() == 40 && c().loopPositionB() == 47.5; }));
    c().heardAt(12); // the playhead plays no part
    const Mark mark = c().addAudioMarkAsLoopMark(true);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->type(), 1);
    EXPECT_EQ(mark->timeAsInterval(), 40);
    EXPECT_EQ(mark->loopTimeAsInterval(), 47.5);
    EXPECT_TRUE(storedMarks().contains(mark));
    EXPECT_TRUE(spinUntil([&] { return engineHolds(mark); }));
}

TEST_F(PlaybackMarkEditing, DeletingTakesTheMarkOutOfTheSongTheListAndTheEngine)
{
    // Makes sure the engine has the mark to begin with; otherwise the later wait for its absence
    // could succeed before it ever got there.
    EXPECT_TRUE(spinUntil([&] { return engineHolds(marks[1]); }));
    c().deleteAudioMark(marks[1]);
    EXPECT_FALSE(storedMarks().contains(marks[1]));
    EXPECT_TRUE(spinUntil([&] { return c().sortedAudioMarkArray() == QList<Mark>{marks[0], marks[2]}; }));
    EXPECT_TRUE(spinUntil([&] { return !engineHolds(marks[1]); }));
    song->cvlPerformBlockAndWait([&] {
        EXPECT_EQ(marks[0]->nextAudioMark(), marks[2]) << "its neighbours joined";
        EXPECT_EQ(marks[2]->previousAudioMark(), marks[0]);
    });
    // Stepping now passes from the first mark straight to the last.
    c().heardAt(10);
    // Stepping starts from the current mark. With the one at 20 gone, the next after 10 is at 30.
    c().setAudioMarkForCurrentTime(marks[0]);
    Mark next;
    EXPECT_EQ(c().nextAudioMarkTime(&next, nullptr, false), 30);
    EXPECT_EQ(next, marks[2]);
}

TEST_F(PlaybackMarkEditing, WhatAddsOrDeletesNothing)
{
    {
        // Both tries are 0.05 s away from a mark, one after 20 and one before 30, so nearness
        // counts on either side.
        SCOPED_TRACE("a place that holds a mark already");
        EXPECT_FALSE(c().addAudioMarkAtTime(20.05));
        c().heardAt(29.95);
        EXPECT_FALSE(c().addAudioMarkAsLoopMark(false));
        EXPECT_EQ(storedMarks().size(), 3);
    }
    {
        SCOPED_TRACE("the same loop twice");
        song->cvlPerformBlockAndWait([&] { Loop::setLoopA(*song, 40, 50); });
        EXPECT_TRUE(spinUntil([&] { return c().loopPositionB() == 50; }));
        // The first call adds the fourth mark; the second finds the same span from 40 to 50 taken
        // and adds none.
        EXPECT_TRUE(c().addAudioMarkAsLoopMark(true));
        EXPECT_FALSE(c().addAudioMarkAsLoopMark(true));
        EXPECT_EQ(storedMarks().size(), 4);
    }
    {
        SCOPED_TRACE("without a library");
        c().library = nullptr;
        EXPECT_FALSE(c().addAudioMarkAtTime(60));
        c().deleteAudioMark(marks[0]);
        EXPECT_TRUE(storedMarks().contains(marks[0]));
        // Put back so that the refusals in the next block come from the missing song and not from
        // the missing library.
        c().library = controller;
    }
    {
        SCOPED_TRACE("without a song");
        c().setCurrentItemLocalData(nullptr, false);
        EXPECT_FALSE(c().addAudioMarkAtTime(60));
        EXPECT_FALSE(c().addAudioMarkAsLoopMark(false));
        EXPECT_EQ(storedMarks().size(), 4);
    }
    c().deleteAudioMark(nullptr); // no mark: nothing to do, nothing fails
}
