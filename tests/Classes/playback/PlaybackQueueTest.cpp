// The play queue: installing lists, choosing the current song by index,
// shuffle, next and previous, removals and changed IDs.
#include "PlaybackControllerFixture.h"

#include "CVLAudioPlaybackEngine.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "NotificationCenter.h"

#include <QSet>

using namespace playbacktest;

namespace {

// Counts the posts of one named notification for as long as the object lives. The observer block
// captures this, so an instance has to stay where it was built; the destructor unregisters before
// the counter goes away.
struct NotificationCount {
    explicit NotificationCount(const QString &name)
    {
        pf::NotificationCenter::defaultCenter().addObserver(
            &m_token, [this](const pf::Notification &) { ++count; }, name);
    }
    ~NotificationCount() { pf::NotificationCenter::defaultCenter().removeObserver(&m_token); }
    int count = 0;

private:
    // Serves only as an identity: its address registers the observer and the same address removes
    // it.
    pf::Object m_token;
};

} // namespace

TEST(PlaybackQueue, InstallingTakesDictionariesAndNumbersAndAnnouncesOnlyChanges)
{
    QueueFixture f;
    // Called for its effect on the fixture; the returned list is not needed because the install
    // below uses its own mixed list.
    f.ids({1, 2, 3});
    auto &c = *f.controller;
    NotificationCount restorable(AudioPlaybackController::kInvalidateRestorableStateNotification);
    // The recorder runs through the whole test, so the counts checked further down are totals and
    // not counts per call.
    auto keys =
        recordtest::Announcements::watch(f.controller, {"playbackItemsPersistentIDArray", "playbackItemsProvider",
                                                        "playbackPlaylist", "playbackItemSummaryArray"});
    // Six entries end up as three IDs: the map without a persistentID key and the empty QVariant
    // add nothing, and 3 is kept once although both a string and a qint64 carry it.
    const QVariantList items = {QVariantMap{{"persistentID", 1}}, 2,         QStringLiteral("3"),
                                QVariantMap{{"other", 4}},        qint64(3), QVariant()};
    const QVariantList summary = {QVariantMap{{"title", "One"}}};
    c.setPlaybackItemsPersistentIDArray(items, nullptr, nullptr, QString(), 0, summary);
    EXPECT_EQ(c.playbackItemsPersistentIDList(), (QList<qint64>{1, 2, 3}));
    // The getter gives every entry back as a map with a qint64 persistentID, also for those that
    // went in as plain numbers.
    EXPECT_EQ(c.playbackItemsPersistentIDArray(),
              (QVariantList{QVariantMap{{"persistentID", qint64(1)}}, QVariantMap{{"persistentID", qint64(2)}},
                            QVariantMap{{"persistentID", qint64(3)}}}));
    EXPECT_EQ(c.numMediaItems(), 3);
    // QString treats null and empty as equal, so this holds for either form of a missing name.
    EXPECT_EQ(c.playbackPlaylistName(), QString(""));
    EXPECT_EQ(keys->count("playbackItemsPersistentIDArray"), 1);
    EXPECT_EQ(keys->count("playbackItemSummaryArray"), 1);
    // Provider and playlist were null before and are null again, so neither key is announced.
    EXPECT_EQ(keys->count("playbackItemsProvider"), 0);
    EXPECT_EQ(keys->count("playbackPlaylist"), 0);
    EXPECT_EQ(f.currentID(), 1);
    // The exact number of posts per install is left open; the test only needs at least one and
    // then compares against this mark.
    const int writes = restorable.count;
    EXPECT_GE(writes, 1);

    // The same list again changes and announces nothing.
    c.setPlaybackItemsPersistentIDArray(items, nullptr, nullptr, QString(), 0, summary);
    EXPECT_EQ(keys->count("playbackItemsPersistentIDArray"), 1);
    EXPECT_EQ(keys->count("playbackItemSummaryArray"), 1);
    EXPECT_EQ(restorable.count, writes);

    // A new provider alone is announced alone.
    auto provider = std::make_shared<pf::Object>();
    // The items and the summary stay the same while the provider and the name change, so the ID
    // array must keep its total of 1 while the provider key goes from 0 to 1.
    c.setPlaybackItemsPersistentIDArray(items, provider, nullptr, QStringLiteral("Mine"), 0, summary);
    EXPECT_EQ(keys->count("playbackItemsProvider"), 1);
    EXPECT_EQ(keys->count("playbackItemsPersistentIDArray"), 1);
    EXPECT_EQ(c.playbackItemsProvider(), provider);
    EXPECT_EQ(c.playbackPlaylistName(), QStringLiteral("Mine"));
    EXPECT_GT(restorable.count, writes);
    EXPECT_EQ(f.lookupsUnderLock, 0);
}

TEST(PlaybackQueue, ANewProviderWithoutIndexKeepsTheCurrentSongWhereItStillIs)
{
    QueueFixture f;
    f.install({1, 2, 3}, 1);
    ASSERT_EQ(f.currentID(), 2);
    // Index -1 leaves the choice to the controller. Song 2 sits at index 1 in the old list and in
    // {5, 2, 7}, so it stays current while both neighbours change.
    f.controller->setPlaybackItemsPersistentIDArray(f.ids({5, 2, 7}), std::make_shared<pf::Object>(), nullptr,
                                                    QString(), -1, {});
    EXPECT_EQ(f.controller->currentItemIndex(), 1);
    EXPECT_EQ(f.currentID(), 2);
}

// Choosing a song sets its import status back only where no work is attached
// to it; the song already current is set back only when it cannot play.
TEST(PlaybackQueue, ChoosingASongResetsItsStatusOnlyWithoutWorkAttached)
{
    struct Row {
        int status;
        bool cached;
        int chosen;  // status right after choosing it as a new song
        int current; // right after choosing it again while current
    };
    // The first two rows differ only in the cached file: without it status 1 stays, with it status
    // 1 becomes 5. Status 7 is the one row where the columns differ: a new choice turns it into 5,
    // while the song already current keeps 7.
    const Row rows[] = {
        {1, false, 1, 1}, {1, true, 5, 5}, {2, true, 2, 2}, {3, true, 5, 5}, {4, true, 5, 5},    {5, true, 5, 5},
        {6, true, 6, 6},  {7, true, 5, 7}, {8, true, 8, 8}, {9, true, 5, 5}, {10, true, 10, 10},
    };
    for (const Row &row : rows) {
        for (bool alreadyCurrent : {false, true}) {
            SCOPED_TRACE(QStringLiteral("status %1, cached %2, %3")
                             .arg(row.status)
                             .arg(row.cached)
                             .arg(alreadyCurrent ? "current" : "chosen")
                             .toStdString());
            QueueFixture f;
            f.song(1, 7);
            // In the already-current case the song starts at 7 and gets the row's status only
            // after the install, so that installing it cannot alter the value under test.
            f.song(2, alreadyCurrent ? 7 : row.status, row.cached ? QStringLiteral("auto") : QString());
            // With index 0 song 1 becomes current, which makes the later choice of index 1 a new
            // one; with index 1 that same choice hits the song already current.
            f.install({1, 2}, alreadyCurrent ? 1 : 0);
            // Work queued by the install has to finish before the events are cleared, or its
            // entries would be counted as results of the choice.
            f.drain();
            f.events.clear();
            // Stored without a change announcement: no reaction runs before the choice.
            if (alreadyCurrent) {
                EXPECT_OK(f.songs[2]->setPrimitiveValueForKey(QStringLiteral("importStatusNumber"), row.status));
            }
            f.controller->setCurrentItemIndex(1);
            // Read before draining, because queued work may move the status on; the table holds
            // the value the choice itself leaves behind.
            EXPECT_EQ(f.statusOf(2), alreadyCurrent ? row.current : row.chosen);
            EXPECT_EQ(f.currentID(), 2);
            f.drain();
            // A copy or an analysis under way is never started a second time.
            if (row.status == 2 || row.status == 6 || row.status == 10) {
                EXPECT_EQ(f.statusOf(2), row.status);
                EXPECT_FALSE(f.events.join(' ').contains("import")) << f.events.join(", ").toStdString();
                EXPECT_FALSE(f.events.join(' ').contains("analyze")) << f.events.join(", ").toStdString();
            }
            // A queued analysis is asked for by a new choice once, and never again for the song playing.
            if (row.status == 8) {
                EXPECT_EQ(f.events.filter("analyze").size(), alreadyCurrent ? 0 : 1)
                    << f.events.join(", ").toStdString();
            }
            EXPECT_EQ(f.lookupsUnderLock, 0);
        }
    }
}

TEST(PlaybackQueue, AnIndexPastTheEndLoadsTheLastSongAndAnEmptyListNone)
{
    QueueFixture f;
    f.install({1, 2, 3}, 0);
    // Index 7 in a list of three is brought down to the last valid index, 2, and the stored index
    // is corrected too, not just the loaded song.
    f.controller->setCurrentItemIndex(7);
    EXPECT_EQ(f.controller->currentItemIndex(), 2);
    EXPECT_EQ(f.currentID(), 3);
    // The not-found value must not clear the current song either: index 2 and song 3 stay as the
    // call before left them.
    f.controller->setCurrentItemIndex(int64_t(AudioPlaybackController::kNotFound));
    EXPECT_EQ(f.controller->currentItemIndex(), 2);
    EXPECT_EQ(f.currentID(), 3);

    // Index 0 is asked for, but an empty list has no such entry, so the index becomes -1 and the
    // current song null.
    f.install({}, 0);
    EXPECT_EQ(f.controller->currentItemIndex(), -1);
    EXPECT_EQ(f.controller->currentItemLocalData(), nullptr);
}

TEST(PlaybackQueue, ShuffleOrdersArePermutationsThatKeepTheFirstAndAvoidTheCurrentAtARestart)
{
    // Sixty fixed seeds make the random orders repeatable, and seed % 5 uses each of the five
    // start positions twelve times.
    for (quint32 seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        QueueFixture f;
        // Has to come before shuffle is switched on, since the first order is drawn at that point.
        f.controller->setShuffleGenerator(QRandomGenerator(seed));
        f.controller->doSetRestartPlaylistWhenReachEnd(true);
        const int64_t first = seed % 5;
        f.install({1, 2, 3, 4, 5}, first);
        f.controller->setShuffle(true);
        // A copy of the first order, so it can still be compared after the steps below have moved
        // through it.
        auto order = f.controller->shuffleOrderIndexes();
        ASSERT_EQ(order.size(), 5);
        EXPECT_EQ(order.first(), first);
        // Together with the size check this proves a permutation: five entries that form a set of
        // five different indexes cannot hold a duplicate.
        EXPECT_EQ(QSet<int64_t>(order.begin(), order.end()), (QSet<int64_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(f.controller->currentItemIndex(), first);
        // Four steps lead from the first of five entries to the last. Naming the class in the call
        // bypasses virtual dispatch, so the controller's own version runs even if the fixture's
        // controller overrides it.
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(f.controller->AudioPlaybackController::nextItemResetLastPlayedPosition(false));
        const int64_t last = f.controller->currentItemIndex();
        EXPECT_EQ(last, order.last());
        // The order ends: a new one starts, never with the song just heard.
        EXPECT_FALSE(f.controller->AudioPlaybackController::nextItemResetLastPlayedPosition(false));
        order = f.controller->shuffleOrderIndexes();
        EXPECT_EQ(QSet<int64_t>(order.begin(), order.end()), (QSet<int64_t>{0, 1, 2, 3, 4}));
        // Without this rule the song that ended the old order could open the new one and be heard
        // twice in a row.
        EXPECT_NE(order.first(), last);
        EXPECT_EQ(f.controller->currentItemIndex(), order.first());
        f.controller->setShuffle(false);
    }
}

// With two songs no seed is needed: the current song must come first, which leaves one possible
// order, and after index 1 has played a new order can only start with index 0.
TEST(PlaybackQueue, ShuffleOfTwoKeepsTheCurrentFirstAndPlaysItAgainAfterTheOther)
{
    QueueFixture f;
    f.controller->doSetRestartPlaylistWhenReachEnd(true);
    f.install({1, 2}, 0);
    f.controller->setShuffle(true);
    EXPECT_EQ(f.controller->shuffleOrderIndexes(), (QList<int64_t>{0, 1}));
    // Answers whether the list ended: the song is the check.
    (void)f.controller->AudioPlaybackController::nextItemResetLastPlayedPosition(false);
    EXPECT_EQ(f.currentID(), 2);
    // Answers whether the list ended: the song is the check.
    (void)f.controller->AudioPlaybackController::nextItemResetLastPlayedPosition(false);
    EXPECT_EQ(f.currentID(), 1);
    // The restarted order is {0, 1} again, because starting with 1 would repeat the song just
    // heard.
    EXPECT_EQ(f.controller->shuffleOrderIndexes(), (QList<int64_t>{0, 1}));
    f.controller->setShuffle(false);
}

TEST(PlaybackQueue, ShuffleEndsStopOrWrapByTheRestartSetting)
{
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        QueueFixture f;
        f.controller->doSetRestartPlaylistWhenReachEnd(restart);
        NotificationCount ends(kAudioPlaybackControllerDidReachEndOfPlaylistNotification);
        f.install({1, 2, 3}, 0);
        f.controller->setShuffle(true);
        // At the start of the order "previous" stops or wraps to its end.
        EXPECT_EQ(f.controller->previousItem(), !restart);
        if (restart) {
            // Wrapping backwards goes to the last entry of the shuffled order, which need not be
            // the last song of the list.
            EXPECT_EQ(f.controller->currentItemIndex(), f.controller->shuffleOrderIndexes().last());
        }
        // Switching shuffle off and on puts the current song first again, wherever the step back
        // ended. Of the three steps that follow, two stay inside the order and the third crosses
        // its end.
        f.controller->setShuffle(false);
        f.controller->setShuffle(true);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(f.controller->AudioPlaybackController::nextItemResetLastPlayedPosition(false));
        // The steps return false with either setting, so the end of the list shows only in the
        // notification: one post when it stops, none when it wraps.
        EXPECT_EQ(ends.count, restart ? 0 : 1);
        f.controller->setShuffle(false);
    }
}

TEST(PlaybackQueue, NextAndPreviousInListOrder)
{
    struct Row {
        const char *name;
        std::initializer_list<qint64> list;
        int64_t start;
        bool restart, playing, next; // next, else previous
        bool result;
        qint64 current;
        int ends;
        bool restarted; // the single song plays again from the range start
    };
    // At the end without restart, next goes back to song 1, returns true and posts once. At the
    // start without restart, previous also returns true but stays on song 1 and posts nothing.
    // Only the single song with restart on is played again.
    const Row rows[] = {
        {"next inside", {1, 2, 3}, 0, false, false, true, false, 2, 0, false},
        {"next at end, no restart", {1, 2, 3}, 2, false, true, true, true, 1, 1, false},
        {"next at end, restart", {1, 2, 3}, 2, true, true, true, false, 1, 0, false},
        {"single song, restart, playing", {1}, 0, true, true, true, false, 1, 0, true},
        {"single song, no restart, playing", {1}, 0, false, true, true, true, 1, 1, false},
        {"previous inside", {1, 2, 3}, 2, false, false, false, false, 2, 0, false},
        {"previous at start, no restart", {1, 2, 3}, 0, false, true, false, true, 1, 0, false},
        {"previous at start, restart", {1, 2, 3}, 0, true, false, false, false, 3, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QueueFixture f;
        f.controller->doSetRestartPlaylistWhenReachEnd(row.restart);
        f.install(row.list, row.start);
        f.controller->doSetPlaybackStartTime(1.5);
        f.controller->setIsPlaying(row.playing);
        // Setting up may already have recorded calls; clearing them leaves only what the move
        // itself triggers. The notification counter is created after the install for the same
        // reason.
        f.controller->calls.clear();
        NotificationCount ends(kAudioPlaybackControllerDidReachEndOfPlaylistNotification);
        // The playing flag is both the controller's state and the argument of the next call;
        // previousItem takes no argument.
        const bool result = row.next
                                ? f.controller->AudioPlaybackController::nextItemResetLastPlayedPosition(row.playing)
                                : f.controller->previousItem();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(f.currentID(), row.current);
        EXPECT_EQ(ends.count, row.ends);
        EXPECT_EQ(f.controller->calls.contains("play"), row.restarted) << f.controller->calls.join(", ").toStdString();
        // Applies to the three rows that run into an end of the list while playing with restart
        // off: playback must have stopped.
        if (!row.restart && row.result && row.playing) {
            EXPECT_FALSE(f.controller->isPlaying());
        }
    }
}

TEST(PlaybackQueue, PreviousRestartsTheSongPastTheThresholdWidenedWhilePlaying)
{
    QueueFixture f;
    f.install({1, 2, 3}, 1);
    // Read from the engine so that the rows are offsets from the real threshold and hold if its
    // value changes.
    const double threshold = f.controller->engine()->prevSongThresholdTime();
    f.controller->audioPlayer()->setTempoChange(50.0f); // x = 1.5: 0.6 s more while playing
    struct Row {
        double position;
        bool playing;
        bool restarts;
    };
    // While playing, the limit moves up by 0.6 s: 0.3 s past the threshold still goes to song 1,
    // 0.7 s past it restarts song 2. When stopped nothing is added, so 0.3 s past is already
    // enough to restart.
    for (const Row &row : {Row{threshold + 0.3, false, true}, Row{threshold + 0.3, true, false},
                           Row{threshold + 0.7, true, true}, Row{threshold - 0.1, false, false}}) {
        SCOPED_TRACE(testing::Message() << row.position << (row.playing ? " playing" : " stopped"));
        // An earlier row may have moved to song 1, so song 2 is chosen again. The position is set
        // last, right before the call that reads it.
        f.controller->setCurrentItemIndex(1);
        f.controller->setIsPlaying(row.playing);
        f.setPosition(row.position);
        EXPECT_FALSE(f.controller->previousItem());
        EXPECT_EQ(f.currentID(), row.restarts ? 2 : 1);
    }
}

TEST(PlaybackQueue, ExtraJumpTimeByTempo)
{
    QueueFixture f;
    struct Row {
        float tempo;
        bool playing;
        float extra;
    };
    // The extra time grows with the tempo: 0.4 s at normal speed, 0.8 s at +100, which is double
    // speed. Slowing down does not scale the same way: -50 gives 0.275 s, not 0.2 s.
    for (const Row &row : {Row{0, false, 0}, Row{0, true, 0.4f}, Row{100, true, 0.8f}, Row{-50, true, 0.275f}}) {
        SCOPED_TRACE(testing::Message() << row.tempo << " " << row.playing);
        f.controller->audioPlayer()->setTempoChange(row.tempo);
        f.controller->setIsPlaying(row.playing);
        EXPECT_NEAR(f.controller->extraTimeForJumpDuringPlayback(true), row.extra, 1e-5);
        // With false as argument the result is exactly zero, even while playing and at a changed
        // tempo.
        EXPECT_EQ(f.controller->extraTimeForJumpDuringPlayback(false), 0.0f);
    }
}

TEST(PlaybackQueue, AvailabilityOfNextAndPrevious)
{
    struct Row {
        std::initializer_list<qint64> list;
        int64_t index;
        bool restart;
        bool next, previous;
    };
    // Restart opens both directions at the start of a list of three, but it cannot make a
    // neighbour for an empty list, where both stay false.
    const Row rows[] = {
        {{1, 2, 3}, 0, false, true, false}, {{1, 2, 3}, 1, false, true, true}, {{1, 2, 3}, 2, false, false, true},
        {{1, 2, 3}, 0, true, true, true},   {{1}, 0, false, false, false},     {{}, -1, true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.list.size() << " songs at " << row.index << " restart " << row.restart);
        QueueFixture f;
        f.controller->doSetRestartPlaylistWhenReachEnd(row.restart);
        f.install(row.list, row.index);
        f.controller->updateNextPreviousItemExists();
        EXPECT_EQ(f.controller->nextItemExists(), row.next);
        EXPECT_EQ(f.controller->previousItemExists(), row.previous);
    }
}

// Runs the same removals twice: once with the playlist handed to the controller, once with null
// handed over and the playlist set as the fixture's All Tunes list, which the controller then
// tracks.
TEST(PlaybackQueue, RemovalsFromTheTrackedPlaylist)
{
    for (bool withPlaylist : {true, false}) {
        SCOPED_TRACE(withPlaylist ? "playlist" : "All Tunes");
        QueueFixture f;
        f.ids({1, 2, 3});
        auto playlist =
            CVLMediaPlaylist::createPlaylistOfType(0, QStringLiteral("Practice"), nullptr, {}, f.store.context);
        ASSERT_TRUE(playlist);
        ASSERT_TRUE(playlist->addMediaItems({f.songs[1], f.songs[2], f.songs[3]}).ok());
        if (!withPlaylist)
            f.allTunes = playlist;
        f.controller->setPlaybackItemsPersistentIDArray(f.ids({1, 2, 3}), nullptr, withPlaylist ? playlist : nullptr,
                                                        QString(), 1, {});
        EXPECT_EQ(f.controller->playbackItemsTrackingAllTunes(), !withPlaylist);
        ASSERT_EQ(f.currentID(), 2);
        if (withPlaylist) {
            EXPECT_EQ(f.controller->playbackPlaylistName(), QStringLiteral("Practice"));
        }

        // A drag reorder removes and inserts the same song: no removal.
        f.moving = QList<std::shared_ptr<CVLMediaItemLocalData>>{f.songs[3]};
        // The song really leaves the playlist here, but because it is listed as moving the queue
        // keeps its entry.
        ASSERT_TRUE(playlist->removeMediaItems({f.songs[3]}).ok());
        EXPECT_EQ(f.controller->playbackItemsPersistentIDList(), (QList<qint64>{1, 2, 3}));
        // Ends the reorder, so that the next removal counts as a real one.
        f.moving.reset();

        ASSERT_TRUE(playlist->removeMediaItems({f.songs[2]}).ok());
        if (withPlaylist) {
            // Only song 2 goes. Song 3 left the playlist during the reorder step and still stays
            // queued, so the queue drops the songs reported as removed and does not copy the
            // playlist's present content.
            EXPECT_EQ(f.controller->playbackItemsPersistentIDList(), (QList<qint64>{1, 3}));
        } else {
            // The library's list keeps its IDs; the removed current song gives way to none.
            EXPECT_EQ(f.controller->playbackItemsPersistentIDList(), (QList<qint64>{1, 2, 3}));
            EXPECT_EQ(f.controller->currentItemLocalData(), nullptr);
            // Index -1 does not imply an empty queue: here three IDs remain with no current song.
            EXPECT_EQ(f.controller->currentItemIndex(), -1);
        }
        EXPECT_EQ(f.lookupsUnderLock, 0);
    }
}

TEST(PlaybackQueue, APersistentIDChangeReplacesOrDropsTheEntry)
{
    QueueFixture f;
    f.install({1, 2, 3}, 0);
    // Posts the change by hand, without a sender and without touching a song, so only the queue's
    // handling of the two IDs is tested. The prior key is added only when it is wanted.
    const auto post = [](qint64 oldID, qint64 newID, bool prior) {
        QVariantMap info{{pf::kKeyValueChangeOldKey, oldID}, {pf::kKeyValueChangeNewKey, newID}};
        if (prior)
            info.insert(pf::kKeyValueChangeNotificationIsPriorKey, true);
        pf::NotificationCenter::defaultCenter().post(
            CVLMediaItemLocalData_Enhancements::kPersistentIDChangeNotification, nullptr, info);
    };
    // A notice marked as prior comes ahead of the change and must leave the queue alone; the same
    // IDs without the mark then replace 2 by 9 in place, at index 1.
    post(2, 9, true);
    EXPECT_EQ(f.controller->playbackItemsPersistentIDList(), (QList<qint64>{1, 2, 3}));
    post(2, 9, false);
    EXPECT_EQ(f.controller->playbackItemsPersistentIDList(), (QList<qint64>{1, 9, 3}));
    // The new ID 3 is already queued, so replacing would give {1, 3, 3}. The entry for 9 is
    // dropped instead, which keeps every ID in the queue unique.
    post(9, 3, false);
    EXPECT_EQ(f.controller->playbackItemsPersistentIDList(), (QList<qint64>{1, 3}));
    EXPECT_EQ(f.controller->playbackItemsPersistentIDArray().size(), 2);
    // An old ID that is not in the queue changes nothing, and its new ID is not added.
    post(42, 43, false);
    EXPECT_EQ(f.controller->playbackItemsPersistentIDList(), (QList<qint64>{1, 3}));
}
