// Restoring playlists from a backup tree into a small library: nodes found by
// ID (renamed), made under their parents, songs put first in the backup's
// order, extra songs removed only when asked and nothing was selected, the
// statistics and their weights, saving only after a change, and a restore
// repeated unchanged.
#include "MusicLibraryFixture.h"

#include "CVLMediaPlaylist.h"
#include "PractyxCloudBackupPlaylist.h"
#include "PractyxCloudRestoreStats.h"

#include <thread>

using namespace librarytest;
namespace ctx = NSManagedObjectContext_Enhancements;
using Playlist = CVLMediaController::Playlist;

namespace {

// Goes through the dictionary form, so the ID travels as decimal text: entry(2, "S2") carries "2".
// That ID decides which library song an entry stands for. The fixture's songs have IDs 1 to 4, so
// an entry with 77 or 88 finds none and is counted as failed.
PractyxCloudBackupItemRef entry(qint64 id, const QString &title)
{
    return PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(
        {{"persistentIDAsString", QString::number(id)}, {"title", title}, {"notes", "restored " + title}});
}

// The type numbers used in these tests are 0 for a playlist, 1 for a folder, 3 for All Tunes, 4
// for the marks list and 5 for a music-library view. An ID of 0 is passed where the test does not
// rely on finding the node by ID.
PractyxCloudBackupPlaylistRef node(int type, qint64 id, const QString &name,
                                   QList<PractyxCloudBackupItemRef> items = {}, quint64 sortIndex = 0)
{
    auto n = PractyxCloudBackupPlaylist::create(type, id, name, sortIndex);
    n->setBackupItems(std::move(items));
    return n;
}

class CloudRestore : public MusicLibraryFixture {
protected:
    void SetUp() override
    {
        MusicLibraryFixture::SetUp();
        // Song n has persistent ID n, title "Sn" and index n - 1 in both lists, so songs[2] and
        // entries[2] both mean S3. The expected orders in the tests lean on this numbering.
        for (int i = 1; i <= 4; ++i) {
            songs.append(newSong(QStringLiteral("S%1").arg(i)));
            songs.last()->setPersistentID(qint64(i));
            entries.append(entry(i, QStringLiteral("S%1").arg(i)));
        }
        ctx::cvlPerformBlockAndWait(main(), [&] {
            existing = controller->doMediaPlaylistCreate(0, QStringLiteral("Old name"), config()->playlists(),
                                                         qint64(100), 0, config());
            // ASSERT returns from the lambda alone, not from SetUp. That is enough to keep the
            // next line from using a null playlist.
            ASSERT_TRUE(existing);
            // The starting order is S3 S1 S4, with S2 left out, so a restore of S1 S2 S3 has
            // something to add, something to reorder and one song the backup lacks.
            EXPECT_TRUE(existing->addMediaItems({songs[2], songs[0], songs[3]}).ok());
        });
        controller->saveContextSync();
    }

    // The restore as the backup side runs it: on a thread of its own while
    // the main queue goes on.
    std::shared_ptr<PractyxCloudRestoreStats> restore(const QList<PractyxCloudBackupPlaylistRef> &tree,
                                                      const QList<PractyxCloudBackupItemRef> &selected = {},
                                                      bool removeExtra = false)
    {
        auto stats = std::make_shared<PractyxCloudRestoreStats>();
        // Written by the worker and read by the main thread, hence atomic. The worker sets it
        // last, after the statistics are filled.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            controller->updateMediaPlaylistsFromCloud(tree, selected, false, removeExtra, *stats);
            done = true;
        });
        // Waiting in join() from the start would hold up the main queue while the restore runs. A
        // timeout is only an EXPECT, so join() is still reached; leaving with a joinable
        // std::thread would terminate the program.
        EXPECT_TRUE(spinUntil([&] { return done.load(); }, 30000));
        worker.join();
        return stats;
    }

    Playlist byID(qint64 id)
    {
        Playlist n;
        // The lookup runs on the main context's queue, and the result stays null if no node has
        // the ID, which is how a test shows that a node was not made.
        ctx::cvlPerformBlockAndWait(main(), [&] { n = controller->doMediaPlaylistForPersistentID(id, main()); });
        return n;
    }

    QList<Song> songs;
    QList<PractyxCloudBackupItemRef> entries;
    Playlist existing;
};

TEST_F(CloudRestore, AnExistingPlaylistIsRenamedAndOrderedLikeTheBackup)
{
    struct Row {
        const char *what;
        QList<int> selected; // song numbers
        bool removeExtra;
        QString expected;
        // Row one: S2 is added, S1 and S3 were there and count as updated, and S4 stays behind
        // them. Considered is a sum of weights, not of songs: three entries of weight 2 give 6,
        // and the single selected entry of the last row gives 2.
        quint64 added, updated, removed, considered;
    } rows[] = {
        {"backup songs first, the others after", {}, false, "S1 S2 S3 S4", 1, 2, 0, 6},
        {"remove-extra drops what the backup lacks", {}, true, "S1 S2 S3", 1, 2, 1, 6},
        {"a selection restricts and removes nothing", {1}, true, "S1 S3 S4", 0, 1, 0, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // All rows share one playlist and each restore changes it, so name and contents go back to
        // the start first. Without this the second row would find S2 already there and count no
        // song as added.
        ctx::cvlPerformBlockAndWait(main(), [&] {
            EXPECT_TRUE(existing->setName(QStringLiteral("Old name")).ok());
            EXPECT_TRUE(existing->removeMediaItems(existing->mediaItems()).ok());
            EXPECT_TRUE(existing->addMediaItems({songs[2], songs[0], songs[3]}).ok());
        });
        QList<PractyxCloudBackupItemRef> selected;
        for (int n : row.selected)
            selected.append(entries[n - 1]);
        const auto stats =
            restore({node(0, 100, "New name", {entries[0], entries[1], entries[2]})}, selected, row.removeExtra);
        EXPECT_EQ(existing->name(), QStringLiteral("New name"));
        EXPECT_EQ(titlesOf(existing), row.expected);
        EXPECT_EQ(stats->playlistsUpdated(), 1u);
        EXPECT_EQ(stats->playlistsCreated(), 0u);
        EXPECT_EQ(stats->playlistsToDo(), 1u);
        EXPECT_EQ(stats->tracksAdded(), row.added);
        EXPECT_EQ(stats->tracksUpdated(), row.updated);
        EXPECT_EQ(stats->tracksRemoved(), row.removed);
        EXPECT_EQ(stats->tracksConsidered(), row.considered);
        EXPECT_EQ(stats->tracksFailed(), 0u);
    }
    // A song removed from a playlist stays in the library.
    ctx::cvlPerformBlockAndWait(main(), [&] { EXPECT_TRUE(config()->mediaItems().contains(songs[3])); });
}

TEST_F(CloudRestore, FoldersAndPlaylistsMadeUnderTheirParentsWithTheirIDs)
{
    auto folder = node(1, 200, "Folder");
    folder->addChild(node(0, 202, "Second", {entries[3]}, 2));
    folder->addChild(node(0, 201, "First", {entries[1]}, 1));
    auto empty = node(1, 300, "Empty folder");
    auto marks = node(4, 400, "Marked", {entries[0]});
    // The node has an entry, so the playlist is made even though no song with ID 77 exists. It
    // ends up empty, with one failed track.
    auto missing = node(0, 500, "Missing songs", {entry(77, "Nowhere")});
    const auto stats = restore({folder, empty, marks, missing});

    const Playlist f = byID(200), first = byID(201), second = byID(202), m = byID(400);
    ASSERT_TRUE(f && first && second && m);
    EXPECT_FALSE(byID(300)) << "an empty backup folder is not made";
    ctx::cvlPerformBlockAndWait(main(), [&] {
        EXPECT_EQ(f->playlistType().toLongLong(), 1);
        EXPECT_EQ(f->parent(), config()->playlists());
        EXPECT_EQ(first->parent(), f);
        EXPECT_EQ(second->parent(), f);
        EXPECT_EQ(m->playlistType().toLongLong(), 0) << "a backup's marks list becomes a plain playlist";
        EXPECT_EQ(m->parent(), config()->playlists());
    });
    EXPECT_EQ(titlesOf(first), "S2");
    EXPECT_EQ(titlesOf(second), "S4");
    EXPECT_EQ(titlesOf(byID(500)), "");
    // Both folders count as to do, although the empty one is skipped and just one is created.
    EXPECT_EQ(stats->foldersToDo(), 2u);
    EXPECT_EQ(stats->playlistsToDo(), 3u) << "the marks list holds songs but is no playlist to do";
    EXPECT_EQ(stats->foldersCreated(), 1u);
    // First, Second, Marked and Missing songs. The marks list is in this count but not among the
    // playlists to do, so created may exceed to do.
    EXPECT_EQ(stats->playlistsCreated(), 4u);
    EXPECT_EQ(stats->tracksAdded(), 3u);
    EXPECT_EQ(stats->tracksFailed(), 1u);

    // The same backup again finds every node and makes nothing.
    const auto again = restore({folder, empty, marks, missing});
    EXPECT_EQ(again->foldersCreated(), 0u);
    EXPECT_EQ(again->playlistsCreated(), 0u);
    EXPECT_EQ(again->playlistsUpdated(), 0u);
    EXPECT_EQ(again->tracksAdded(), 0u);
    // The three songs are already in place, yet they count as updated again. Updated therefore
    // does not mean that a playlist changed, as the zero for playlistsUpdated shows.
    EXPECT_EQ(again->tracksUpdated(), 3u);
    EXPECT_EQ(again->tracksFailed(), 1u);
    EXPECT_EQ(titlesOf(first), "S2");
}

TEST_F(CloudRestore, AllTunesTakesTheBackupOrderAndLosesNothing)
{
    const Playlist allTunes = controller->mediaPlaylistAllTunes();
    ctx::cvlPerformBlockAndWait(main(), [&] { EXPECT_TRUE(allTunes->addMediaItems(songs).ok()); });
    // Extra songs are to be removed here, but All Tunes is exempt: S4 and S2 come first as in the
    // backup, and S1 and S3 follow in their old order.
    const auto stats = restore({node(3, 0, "All Tunes", {entries[3], entries[1]})}, {}, true);
    EXPECT_EQ(titlesOf(allTunes), "S4 S2 S1 S3");
    EXPECT_EQ(stats->playlistsToDo(), 0u);
    EXPECT_EQ(stats->tracksRemoved(), 0u);
    EXPECT_EQ(stats->tracksUpdated(), 2u);
}

TEST_F(CloudRestore, WeightsCountAnEntryFullyOnceAndOneForEachFurtherPlaylist)
{
    entries[0]->setRestorationType(PractyxCloudBackupItem::RestorationFromMusicLibrary); // weight 10
    // The first entry sits in three playlists and counts 10 once, then 1 for B and 1 for C. To do
    // is 4 higher than considered, because it adds 1 for each of the four places an entry appears:
    // 14 + 4 = 18.
    const auto stats = restore({node(0, 601, "A", {entries[0], entries[1]}), node(0, 602, "B", {entries[0]}),
                                node(0, 603, "C", {entries[0]})});
    // To do: (10 + 1) + (2 + 1) for A, (1 + 1) each for B and C.
    EXPECT_EQ(stats->tracksToDo(), 18u);
    // Considered: 10 + 2 for A, 1 each for B and C.
    EXPECT_EQ(stats->tracksConsidered(), 14u);
    EXPECT_EQ(stats->playlistsToDo(), 3u);
    EXPECT_EQ(stats->playlistsCreated(), 3u);
}

TEST_F(CloudRestore, SavesOnlyWhenSomethingChanged)
{
    // An unsaved edit shows whether the restore saved.
    ctx::cvlPerformBlockAndWait(main(), [&] { songs[1]->setNotes(QStringLiteral("edit")); });
    // The name equals the stored one, so there is no rename either, and the songs already in the
    // playlist stay because removing extras is off.
    const auto nothing = restore({node(0, 100, "Old name", {entry(88, "Gone")}), node(5, 701, "Music")});
    EXPECT_FALSE(nothing->changesToSave()) << "a failed song and a music-library view change nothing";
    EXPECT_EQ(nothing->tracksFailed(), 1u);
    // A save that must not happen cannot be waited for, so the event loop gets twenty turns of up
    // to 5 ms in which a late one would show.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(main()->hasChanges());

    // S2 is not yet in the playlist, so adding it is a real change. The save that follows also
    // takes the pending notes edit, which clears hasChanges().
    const auto some = restore({node(0, 100, "Old name", {entries[1]})});
    EXPECT_TRUE(some->changesToSave());
    EXPECT_TRUE(spinUntil([&] { return !main()->hasChanges(); }));
}

} // namespace
