// A loaded backup: songs read from its file on first use and released again,
// the status passes and the interest that starts and stops them, the counts
// they leave, a damaged file handed on, and the song filter.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupDocument.h"

#include "NSData_HMAC.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace {
namespace cloudbackupdatatest {

// Waits until the work queued before this call has run: the empty block is submitted
// synchronously, so it returns only after its turn on the status queue. Status checks need it
// first, because passes run on that queue and not on the test's thread.
void drainStatusQueue()
{
    PractyxCloudBackupData::updateStatusBackgroundQueue()->sync([] {});
}

// The number becomes decimal text, the form in which the playlists' mediaItems name their songs.
// Every song gets the album "Al", which the filter test uses to match all of them at once.
QVariantMap song(int id, const QString &title, const QString &artist = "Ar")
{
    return {{"persistentIDAsString", QString::number(id)}, {"title", title}, {"artist", artist}, {"albumTitle", "Al"}};
}

// The fourth song repeats ID 1 under another title, so decoding has to leave it out although the
// titles differ. Playlist 100 holds songs 1 and 2, which can both be matched; playlist 101 holds
// song 3, which never is.
QVariantMap backupDictionary()
{
    return {{"backupName", "Weekly"},
            {"hostName", "studio"},
            {"dateCreated", 86400.0},
            {"configData", QVariantMap{{"equalizerPresets", QVariantList{1, 2, 3}}}},
            {"trackData", QVariantList{song(1, "In the library"), song(2, "In the music folder"), song(3, "Nowhere"),
                                       song(1, "In the library, again")}},
            {"playlists", QVariantList{QVariantMap{{"name", "Complete"},
                                                   {"playlistType", 0},
                                                   {"persistentIDAsString", "100"},
                                                   {"mediaItems", QVariantList{"1", "2"}}},
                                       QVariantMap{{"name", "Missing one"},
                                                   {"playlistType", 0},
                                                   {"persistentIDAsString", "101"},
                                                   {"mediaItems", QVariantList{"3"}}}}}};
}

// Song 1 is in the library, song 2 only in the music folder, song 3 nowhere.
QVariantList fakeMatches(const PractyxCloudBackupItem &item, bool searchMusicLibrary)
{
    // An item without a persistent ID counts as 0 and so finds no match.
    const qint64 id = item.persistentID().value_or(0);
    if (id == 1)
        return {QVariantMap{{"matchType", "mild"}}};
    // The result for song 2 depends on the flag alone, which lets a test see whether the auto
    // import option reached the matcher.
    if (id == 2 && searchMusicLibrary)
        return {QVariantMap{{"matchType", "musicLibrary"}}};
    return {};
}

// A backup written to a file and read back through a document.
struct FileBackup {
    // Declared first and so destroyed last: the file has to exist for as long as data may still
    // read its songs from it.
    QTemporaryDir dir;
    QUrl url;
    PractyxCloudBackupDataRef data;
    // A second document reads what the first one wrote, so data comes from the file and not from
    // the dictionary in memory. Both documents end with the constructor, and later song reads have
    // to work without them. The checks are EXPECT because ASSERT returns from the function, which
    // a constructor does not allow.
    explicit FileBackup(const QString &name)
    {
        url = QUrl::fromLocalFile(dir.filePath(name));
        PractyxCloudBackupDocument writer(url);
        writer.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(name, backupDictionary()));
        EXPECT_TRUE(writer.writeToURL(url, nullptr));
        PractyxCloudBackupDocument reader(url);
        EXPECT_TRUE(reader.readFromURL(url, nullptr));
        data = reader.backupData();
    }
};

TEST(CloudBackupData, SongsOfAFileAreReadOnFirstUseAndReleasedAgain)
{
    FileBackup backup("ucb_DavEzor_000000086400.00_data1.pxcfgdata");
    ASSERT_TRUE(backup.data);
    EXPECT_FALSE(backup.data->backupDictionary().contains("trackData")) << "the songs stay in the file";
    EXPECT_EQ(backup.data->backupName(), QStringLiteral("Weekly"));
    EXPECT_EQ(backup.data->name(), QStringLiteral("Weekly"));
    EXPECT_EQ(backup.data->hostName(), QStringLiteral("studio"));
    // The stored 86400.0 counts seconds from the start of 2001 in UTC, so one day later is 2
    // January.
    EXPECT_EQ(backup.data->dateCreated(), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(backup.data->numberOfEqualizerPresets(), 3u);

    // The cache is removed, so the songs come from the compressed file itself.
    QFile::remove(PractyxCloudBackupDocument::cloudURLToCachedFileURL(backup.url).toLocalFile());
    const auto items = backup.data->backupItems();
    ASSERT_EQ(items.size(), 3) << "a song equal to an earlier one is left out";
    EXPECT_EQ(items[0]->title(), QStringLiteral("In the library"));
    const auto allTunes = backup.data->allTunesPlaylist();
    ASSERT_TRUE(allTunes);
    EXPECT_EQ(allTunes->backupItems(), items);
    EXPECT_EQ(backup.data->backupPlaylistsNoAllTunes().size(), 2);

    // Only the songs are released. The All Tunes node has to stay the same object, since a view
    // may still be showing it.
    backup.data->flushBackupItems();
    const auto again = backup.data->backupItems();
    ASSERT_EQ(again.size(), 3);
    EXPECT_NE(again[0], items[0]) << "decoded afresh";
    EXPECT_EQ(backup.data->allTunesPlaylist(), allTunes) << "the node shown before stays";

    // A backup that cannot read its songs again keeps them.
    const auto inMemory = PractyxCloudBackupData::practyxCloudBackupDataWithKey("k", backupDictionary());
    // This backup was built from a dictionary and has no file to go back to, so flushing must
    // leave its songs in place.
    const auto kept = inMemory->backupItems();
    inMemory->flushBackupItems();
    EXPECT_EQ(inMemory->backupItems(), kept);
}

TEST(CloudBackupData, ADamagedFileIsHandedOnButALockedOneIsNot)
{
    std::vector<pf::Error> handed;
    // The handler is set for the class, not for one backup, and it holds a reference to the local
    // vector.
    PractyxCloudBackupData::setBadDocumentHandler(
        [&](const std::shared_ptr<PractyxCloudBackupDocument> &, const pf::Error &error) { handed.push_back(error); });
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "locked by a live process");
        // The flag turns into 0 or 1 in the name, which gives each round a backup file of its own.
        FileBackup backup(QString("ucb_DavEzor_000000086400.00_bad%1.pxcfgdata").arg(damaged));
        // With the cached copy in place the songs would be read from there, and neither the damage
        // nor the lock would be met.
        QFile::remove(PractyxCloudBackupDocument::cloudURLToCachedFileURL(backup.url).toLocalFile());
        handed.clear();
        if (damaged) {
            QFile file(backup.url.toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The gzip layer is intact and only its content is wrong, so inflation succeeds and
            // the failure comes from decoding the archive.
            file.write(*NSData_HMAC::gzipDeflateWithError("not an archive", nullptr));
        } else {
            QFile lock(PractyxCloudBackupDocument(backup.url).zipLockFile());
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            QFile bootFile("/proc/sys/kernel/random/boot_id");
            ASSERT_TRUE(bootFile.open(QIODevice::ReadOnly));
            // A lock holds a process ID and, on the next line, the ID of the current boot. The
            // parent process is used because it is running and is not this process.
            lock.write(QByteArray::number(qint64(::getppid())) + "\n" + bootFile.readAll());
        }
        // Both rounds end without songs; only the handler tells them apart. A locked file may be
        // readable later, so it is not reported as bad.
        EXPECT_TRUE(backup.data->backupItems().isEmpty());
        ASSERT_EQ(handed.size(), damaged ? 1u : 0u);
        if (damaged) {
            EXPECT_EQ(handed[0].code, 96);
        }
        EXPECT_EQ(backup.data->allTunesPlaylist()->backupItems().size(), 0);
        // The lock of the first round belongs to another process, so the read leaves it there and
        // the test has to remove it.
        QFile::remove(PractyxCloudBackupDocument(backup.url).zipLockFile());
    }
    // Cleared before the vector it refers to goes out of scope.
    PractyxCloudBackupData::setBadDocumentHandler({});
}

TEST(CloudBackupData, StatusPassesFollowTheInterest)
{
    std::mutex lock;
    int calls = 0;
    const auto data = PractyxCloudBackupData::practyxCloudBackupDataWithKey("k", backupDictionary());
    // The matcher runs once for each song in a pass, so with three songs the counter grows by
    // three per full pass. The mutex is there because it is called on the status queue.
    data->setSongMatcher([&](const PractyxCloudBackupItem &item, bool search) {
        std::lock_guard guard(lock);
        ++calls;
        return fakeMatches(item, search);
    });
    // Set before the songs are decoded, so it starts no pass and already applies to the first one.
    data->setAutoImportIfNecessary(true);
    std::vector<QString> announced;
    data->setChangeObserver([&](const QString &key) {
        std::lock_guard guard(lock);
        announced.push_back(key);
    });
    const auto items = data->backupItems();
    drainStatusQueue();
    EXPECT_EQ(calls, 0) << "nobody wants the status yet";

    // Going from no interest to one starts the pass. A "mild" match gives type 2, a "musicLibrary"
    // match type 1 and no match type 0.
    data->setNeedRestorableStatus(1);
    drainStatusQueue();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(items[0]->restorationType(), 2);
    EXPECT_EQ(items[1]->restorationType(), 1);
    EXPECT_EQ(items[2]->restorationType(), 0);
    EXPECT_EQ(data->playlistCount(), 3u) << "All Tunes and two playlists";
    EXPECT_EQ(data->incompletePlaylistsCount(), 2u) << "All Tunes and the one missing a song";
    EXPECT_EQ(data->restorableStatusUpdateProgress(), 1.0f);
    const auto needAnnounced = std::count(announced.begin(), announced.end(), "needRestorableStatus");
    EXPECT_EQ(needAnnounced, 1);

    data->setNeedRestorableStatus(2);
    // The same value again must not be announced, so the count goes from 1 to 2 and not to 3.
    data->setNeedRestorableStatus(2);
    drainStatusQueue();
    EXPECT_EQ(calls, 3) << "a second view starts no pass";
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "needRestorableStatus"), 2) << "only real changes";

    // The songs are decoded and interest is 2, so the changed option runs all three songs again, 3
    // + 3 = 6. Setting the same value once more below adds nothing.
    data->setAutoImportIfNecessary(false);
    drainStatusQueue();
    EXPECT_EQ(calls, 6) << "a changed option after decoding starts a pass";
    EXPECT_EQ(items[1]->restorationType(), 0) << "without the music folder";
    data->setAutoImportIfNecessary(false);
    drainStatusQueue();
    EXPECT_EQ(calls, 6);

    // A negative interest is held at 0.
    data->setNeedRestorableStatus(-5);
    EXPECT_EQ(data->needRestorableStatus(), 0);

    const auto fresh = PractyxCloudBackupData::practyxCloudBackupDataWithKey("k2", backupDictionary());
    fresh->setSongMatcher([&](const PractyxCloudBackupItem &item, bool search) {
        std::lock_guard guard(lock);
        ++calls;
        return fakeMatches(item, search);
    });
    fresh->setNeedRestorableStatus(1); // no songs decoded yet: the pass decodes them
    // Negating the current value makes this a real change whatever the default is. It may come
    // before or after the pass has decoded the songs, so only the final playlist count is checked.
    fresh->setAutoImportIfNecessary(!fresh->autoImportIfNecessary());
    drainStatusQueue();
    EXPECT_EQ(fresh->playlistCount(), 3u);
}

TEST(CloudBackupData, LosingInterestStopsARunningPassBeforeItsNextWrite)
{
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
    const auto data = PractyxCloudBackupData::practyxCloudBackupDataWithKey("k", backupDictionary());
    // Holds the pass inside its first song until the test lets it go. The wait gives up the mutex
    // meanwhile, and its condition also covers a release that came before the wait began.
    data->setSongMatcher([&](const PractyxCloudBackupItem &, bool) {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        return QVariantList{QVariantMap{{"matchType", "mild"}}};
    });
    const auto items = data->backupItems();
    data->setNeedRestorableStatus(1);
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered; });
    }
    // Has to come before the release, or the pass could store its result while it is still wanted.
    // The call must also return while the matcher is blocked, so it cannot wait for the pass to
    // end.
    data->setNeedRestorableStatus(0);
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    drainStatusQueue();
    // The matcher did return "mild", which would have given type 2; a 0 shows that the result was
    // dropped.
    for (const auto &item : items)
        EXPECT_EQ(item->restorationType(), 0);
    EXPECT_EQ(data->playlistCount(), 0u);
    EXPECT_LT(data->restorableStatusUpdateProgress(), 1.0f);
}

TEST(CloudBackupData, WithoutSongsAPassEndsAtOnce)
{
    const auto data = PractyxCloudBackupData::practyxCloudBackupDataWithKey("k", {{"backupName", "Empty"}});
    data->setNeedRestorableStatus(1);
    drainStatusQueue();
    EXPECT_EQ(data->restorableStatusUpdateProgress(), 1.0f);
    // The one playlist is All Tunes, which exists even without songs and, being empty, does not
    // count as incomplete.
    EXPECT_EQ(data->playlistCount(), 1u);
    EXPECT_EQ(data->incompletePlaylistsCount(), 0u);
    EXPECT_TRUE(data->backupItems().isEmpty());
    EXPECT_TRUE(data->treeChildren().isEmpty()) << "not selected";
    data->setSelected(true);
    EXPECT_TRUE(data->treeChildren().isEmpty());
    EXPECT_FALSE(data->isLeaf());
}

TEST(CloudBackupData, SongFilter)
{
    // An empty filter gives no predicate at all, not one that matches nothing.
    EXPECT_FALSE(PractyxCloudBackupData::backupItemFilterPredicateForString(QString()));
    const auto data = PractyxCloudBackupData::practyxCloudBackupDataWithKey(
        "k", {{"trackData", QVariantList{song(1, "Crème", "X"), song(2, "Other", "Björk"), song(3, "Plain", "None")}}});
    // The rows show that accents and case are ignored and that more than the title is searched:
    // "creme" finds "Crème", "BJOR" finds a song by its artist "Björk", and "al" finds all three
    // through their album.
    struct Row {
        const char *filter;
        QStringList titles;
    } rows[] = {{"creme", {"Crème"}}, {"BJOR", {"Other"}}, {"al", {"Crème", "Other", "Plain"}}, {"zzz", {}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.filter);
        QStringList titles;
        for (const auto &item : data->backupItemsMatching(QString::fromUtf8(row.filter)))
            titles.append(item->title());
        EXPECT_EQ(titles, row.titles);
    }
}

} // namespace cloudbackupdatatest
} // namespace
