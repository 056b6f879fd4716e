// The catalogue of backups and the folders they lie in: listing and order,
// files still arriving, files deleted outside, left locks, stale caches, the
// sync folder chosen, left and lost, its watch, and hostile entries in the
// backups folder that must neither block a scan nor be deleted.
#include "CloudSyncFixture.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cloudtest;

namespace cataloguetest {

// Puts files into the backup folders by hand, lets the controller scan them and compares the
// resulting catalogue with the names written. A test calls start() first, at times with a lambda
// that changes the Setup; writeBackup() then returns the file name that catalogueKeys() should
// report. Where only the outcome matters, scan() is enough. Tests of a state in between call
// updateAvailableConfigBackups() themselves and wait with spinUntil() or idle(). The folder tests
// go through chooseSyncFolder(), after which folder() names the place in use and localFolder()
// stays the fallback.
class CloudCatalogue : public CloudSyncFixture {};

TEST_F(CloudCatalogue, ListsEveryComputersBackupsNewestFirstAndDropsThoseDeletedOutside)
{
    start();
    // Written in the order oldest, newest, middle, so a list that merely kept the order of writing
    // would fail the check below.
    const QString older = writeBackup(localFolder(), {.date = kStartTime - 100});
    const QString other = writeBackup(localFolder(), {.date = kStartTime, .host = "laptop", .uuid = "99998888"});
    const QString user = writeBackup(localFolder(), {.prefix = "ucb_", .date = kStartTime - 50, .name = "Mine"});
    scan();
    // The date alone decides the order: kStartTime, then 50 less, then 100 less. Neither the ucb_
    // prefix nor the other host name moves an entry.
    EXPECT_EQ(catalogueKeys(), (QStringList{other, user, older}));
    const auto listed = cloud->availableConfigBackups();
    for (qsizetype i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i]->sortIndex(), quint64(i));
    EXPECT_EQ(listed[1]->backupName(), "Mine");
    EXPECT_EQ(cloud->availableConfigBackups(), listed) << "the same list until something changes";

    ASSERT_TRUE(QFile::remove(localFolder() + "/" + user));
    // The file was removed directly and not through the controller, so its entry can go only when
    // the folder is read again.
    scan();
    EXPECT_EQ(catalogueKeys(), (QStringList{other, older}));
}

TEST_F(CloudCatalogue, AFileStillArrivingIsListedByALaterRetry)
{
    // Only the scan's own retry can list the file: the watch waits an hour.
    start([](Cloud::Setup &s) { s.retryInterval = std::chrono::milliseconds(300); });
    const QString name = writeBackup(localFolder());
    // A sync client writes beside the file until it is whole.
    const QString partial = localFolder() + "/" + name + ".part";
    // The temporary QFile creates an empty file and closes it at the end of the statement. Its
    // name beside the backup is what holds the backup back, not its contents.
    QFile(partial).open(QIODevice::WriteOnly);
    cloud->updateAvailableConfigBackups();
    // The empty block waits its turn behind the scan already queued, so the checks below see the
    // first pass finished and the retry still to come.
    Cloud::availableBackupsBackgroundQueue()->sync([] {});
    EXPECT_TRUE(catalogueKeys().isEmpty());
    EXPECT_TRUE(cloud->loadingAvailableConfigBackups()) << "a retry waits";
    ASSERT_TRUE(QFile::remove(partial));
    EXPECT_TRUE(spinUntil([&] { return catalogueKeys() == QStringList{name}; }));
    idle();
}

TEST_F(CloudCatalogue, AFileJustChangedIsNotReadUntilItSettles)
{
    // Every file counts as just changed: the retries run out and the scan ends.
    start([](Cloud::Setup &s) { s.settleTime = std::chrono::hours(1); });
    writeBackup(localFolder());
    cloud->updateAvailableConfigBackups();
    // The loading flag must fall although the file was never listed: a file that stays unsettled
    // uses up the retries instead of keeping the scan alive for ever.
    EXPECT_TRUE(spinUntil([&] { return !cloud->loadingAvailableConfigBackups(); }));
    EXPECT_TRUE(catalogueKeys().isEmpty());
}

TEST_F(CloudCatalogue, AScanAskedWhileOneRunsStartsNoSecondAndTheRunningOneSeesEveryFile)
{
    start();
    // Suspending the queue keeps the scan from finishing, so both files and the second request are
    // sure to arrive while it counts as running. Without this the result would depend on timing.
    cloud->suspendProcessingQueue();
    cloud->updateAvailableConfigBackups();
    EXPECT_TRUE(cloud->loadingAvailableConfigBackups());
    const QString first = writeBackup(localFolder(), {.date = kStartTime - 1});
    cloud->updateAvailableConfigBackups();
    // No automatic backup while a scan runs.
    librarySong("A");
    cloud->createAutomatedConfigBackup();
    // The library holds a song, so there is something to back up; finding only the hand-written
    // file shows that the automatic backup was turned down because of the scan.
    EXPECT_EQ(backupFiles(localFolder()), QStringList{first});
    const QString second = writeBackup(localFolder(), {.date = kStartTime});
    cloud->resumeProcessingQueue();
    idle();
    // The second file was written after both requests and is still listed, since the held scan
    // reads the folder only once resumed. Its date is greater by one, so it comes first.
    EXPECT_EQ(catalogueKeys(), (QStringList{second, first}));
}

TEST_F(CloudCatalogue, ALeftLockNeverHidesAGoodBackup)
{
    start();
    QFile boot("/proc/sys/kernel/random/boot_id");
    ASSERT_TRUE(boot.open(QIODevice::ReadOnly));
    const QByteArray bootID = boot.readAll().trimmed();
    // A lock holds a process number and the boot ID it belongs to. It counts only if both fit:
    // 2147483646 is above what Linux gives out, while process 1 exists on every boot, so the row
    // with another boot ID shows that the number alone is not enough.
    struct Row {
        const char *what;
        QByteArray lockContents;
        bool listed;
    } rows[] = {
        {"a process that ended", "2147483646\n" + bootID + "\n", true},
        {"garbage", "\xff\xfe not a lock", true},
        {"another boot", "1\nsome-other-boot\n", true},
        {"a process that still runs", "1\n" + bootID + "\n", false},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The growing date gives each row a file name of its own, and with it a lock and a cache
        // that no earlier row has touched.
        const QString name = writeBackup(localFolder(), {.date = kStartTime + n++});
        QFile lock(CVLFileManager::sharedCVLFileManager()->criticalDataFilenameFor(
            name, PractyxCloudBackupDocument::kLockFileExtension, PractyxCloudBackupDocument::kLockFileFolder));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(row.lockContents);
        lock.close();
        scan();
        // Looks for the one name and not for an exact list, because the backups of earlier rows
        // are still in the folder.
        EXPECT_EQ(catalogueKeys().contains(name), row.listed);
        EXPECT_TRUE(QFile::exists(localFolder() + "/" + name)) << "a backup is never deleted for its lock";
    }
}

TEST_F(CloudCatalogue, StaleCachesGoAfterAScanUnlessTheCatalogueIsEmpty)
{
    start();
    // Only the folder part of the answer is used, so the backup named here need not exist; it
    // serves to find out where caches are kept.
    const QString caches =
        QFileInfo(
            PractyxCloudBackupDocument::cloudURLToCachedFileURL(QUrl::fromLocalFile("/x.pxcfgdata")).toLocalFile())
            .absolutePath();
    // Named like a backup but with no such file in the backup folder, which is what makes this
    // cache stale.
    const QString stale = caches + "/acb2_DavEzor_000000000001.00_gone.pxcfgdata";
    QFile(stale).open(QIODevice::WriteOnly);
    scan();
    EXPECT_TRUE(QFile::exists(stale)) << "an empty catalogue may only mean the folder is not there yet";
    const QString name = writeBackup(localFolder());
    // The catalogue now has one entry, so this scan may clear caches: the one without a backup
    // goes, the one it has just listed stays.
    scan();
    EXPECT_EQ(catalogueKeys(), QStringList{name});
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(caches + "/" + name)) << "the cache of a listed backup stays";
}

TEST_F(CloudCatalogue, TenThousandBackupsAreListed)
{
    start();
    // One backup's bytes under ten thousand names: the listing is what is tried.
    const QString first = writeBackup(localFolder(), {.prefix = "ucb_", .host = "laptop", .uuid = "99998888"});
    QFile source(localFolder() + "/" + first);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // Counts from 1 to 9999, which with the first file makes 10000. Each copy has its own date, so
    // no name repeats and the expected order is fixed: kStartTime + 9999 leads and the first file
    // ends the list.
    for (int i = 1; i < 10000; ++i) {
        QFile copy(localFolder() + "/" + fileNameFor({.prefix = "ucb_", .date = kStartTime + i, .host = "laptop"}));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    }
    // Each file is inflated and cached once: a loaded machine takes a while.
    scan(300000);
    const QStringList keys = catalogueKeys();
    ASSERT_EQ(keys.size(), 10000);
    EXPECT_EQ(keys.first(), fileNameFor({.prefix = "ucb_", .date = kStartTime + 9999, .host = "laptop"}));
    EXPECT_EQ(keys.last(), first);
}

TEST_F(CloudCatalogue, HostileEntriesAreSkippedUnopenedAndNeverDeleted)
{
    start();
    const QString good = writeBackup(localFolder());
    const QString f = localFolder();
    // Opening a FIFO for reading waits until someone opens it for writing, so a scan that opened
    // this entry would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f + "/fifo.pxcfgdata").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(f + "/folder.PXCFGDATA"));
    // Reading through this link would never reach an end, as /dev/zero delivers bytes without
    // limit.
    ASSERT_TRUE(QFile::link("/dev/zero", f + "/zero.pxcfgdata"));
    ASSERT_TRUE(QFile::link(dir.path(), f + "/elsewhere.pxcfgdata"));
    // The target is a valid backup, so following the link would list the same backup twice; the
    // check for exactly one key rules that out.
    ASSERT_TRUE(QFile::link(f + "/" + good, f + "/alias.pxcfgdata"));
    QFile garbage(f + "/garbage.pxcfgdata");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a backup at all");
    garbage.close();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(f + "/socket.pxcfgdata");
    // Strictly less, so that at least one byte of the zeroed sun_path remains after the copy and
    // ends the path. A longer temporary folder stops the test here instead of overrunning the
    // array.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding is what creates the socket entry in the folder; no one needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    // QDir::System makes Qt list FIFOs and sockets as well. Without it their deletion would go
    // unnoticed in the comparison below.
    const QStringList before = QDir(f).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    scan();
    scan();
    EXPECT_EQ(catalogueKeys(), QStringList{good});
    EXPECT_EQ(QDir(f).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
    ::close(sock);
}

TEST_F(CloudCatalogue, AFileReplacedMidScanEndsListedOrSkippedNeverBlocking)
{
    start();
    for (int i = 0; i < 200; ++i)
        writeBackup(localFolder(), {.prefix = "ucb_", .date = kStartTime + i});
    // The newest of the 200, with the date kStartTime + 199, matching the last round of the loop.
    const QString victim = localFolder() + "/" + fileNameFor({.prefix = "ucb_", .date = kStartTime + 199});
    cloud->updateAvailableConfigBackups();
    // The last one turns into a FIFO while the scan runs.
    ASSERT_TRUE(QFile::remove(victim));
    ASSERT_EQ(::mkfifo(QFile::encodeName(victim).constData(), 0600), 0);
    // The scan may have met the file before or after the exchange, so nothing is asserted about
    // its list, only that it comes to an end. The next scan surely finds the FIFO and leaves 199.
    idle();
    scan();
    EXPECT_EQ(catalogueKeys().size(), 199);
}

TEST_F(CloudCatalogue, ABackupTurnedIntoAFifoAfterItWasListedNeitherBlocksItsReaderNorIsDeleted)
{
    start();
    const QString name = writeBackup(localFolder());
    scan();
    const QString path = localFolder() + "/" + name;
    // Its songs are read from the file again once released and uncached.
    cloud->flushBackupItems();
    QFile::remove(PractyxCloudBackupDocument::cloudURLToCachedFileURL(QUrl::fromLocalFile(path)).toLocalFile());
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // No scan has run since the exchange, so the entry is still there and the read below really
    // goes to the FIFO.
    ASSERT_EQ(catalogueKeys(), QStringList{name});
    EXPECT_TRUE(cloud->availableConfigBackups().first()->trackDataArray().isEmpty());
    // Nor does the automatic backup, which compares with it.
    librarySong("A");
    clock += 60;
    cloud->createAutomatedConfigBackup();
    pf::DispatchQueue::global()->sync([] {});
    // QFileInfo asks for the entry's state without opening it, so the check cannot itself wait on
    // the FIFO.
    EXPECT_TRUE(QFileInfo(path).exists()) << "what the user put there stays";
    scan();
    // Asks only about this name, as the automatic backup may have added a file of its own.
    EXPECT_FALSE(catalogueKeys().contains(name));
}

// ---- folders ----

TEST_F(CloudCatalogue, ChoosingASyncFolderMovesTheLocalBackupsOnceAndLeavingItMovesNothing)
{
    start();
    EXPECT_TRUE(cloud->ubiquityContainerURL().isEmpty());
    EXPECT_EQ(folder(), localFolder()) << "no folder chosen: the local one";
    const QString mine = writeBackup(localFolder());
    scan();
    const QString sync = makeFolder("Sync");
    chooseSyncFolder(sync);
    EXPECT_EQ(folder(), sync + "/Config Export");
    // The move runs in the background, so the file has to be waited for before the two folders are
    // compared.
    ASSERT_TRUE(waitForFileCount(folder(), 1));
    EXPECT_EQ(backupFiles(folder()), QStringList{mine});
    EXPECT_TRUE(backupFiles(localFolder()).isEmpty());
    // The move ends in a scan of the new place.
    EXPECT_TRUE(spinUntil([&] {
        // The catalogue is keyed by URL, so comparing all its keys shows both that the new place
        // is listed and that the old local URL is gone.
        return cloud->mutableConfigBackups().keys() == QList<QUrl>{QUrl::fromLocalFile(folder() + "/" + mine)};
    }));
    idle();
    const QString token = cloud->currentiCloudToken();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(defaults->stringForKey(Cloud::kUbiquityIdentityTokenDefaultsKey), token);

    // Asking again changes nothing: a new local backup stays where it is.
    const QString later = writeBackup(localFolder(), {.date = kStartTime + 10});
    // Same folder and same token, so this is no change of place and the move is not run again,
    // neither by choosing nor by the direct call after it.
    chooseSyncFolder(sync);
    cloud->setupiCloudToken();
    idle();
    EXPECT_EQ(backupFiles(localFolder()), QStringList{later});
    EXPECT_EQ(cloud->currentiCloudToken(), token);

    // Leaving the folder keeps its backups there for the other computers.
    chooseSyncFolder(QString());
    EXPECT_EQ(folder(), localFolder());
    EXPECT_EQ(backupFiles(sync + "/Config Export"), QStringList{mine});
    EXPECT_TRUE(spinUntil([&] { return catalogueKeys() == QStringList{later}; }));
    // The stored token goes with the folder. Were it left, a later start would still find the
    // identity of a folder no longer in use.
    EXPECT_FALSE(defaults->objectForKey(Cloud::kUbiquityIdentityTokenDefaultsKey).isValid());
}

TEST_F(CloudCatalogue, AnotherComputersBackupInTheSyncFolderIsListedWithinTheBatchingTime)
{
    start([](Cloud::Setup &s) { s.batchingInterval = std::chrono::milliseconds(50); });
    const QString sync = makeFolder("Sync");
    chooseSyncFolder(sync);
    // Brings the catalogue up to date while the folder is empty. No scan is asked for after the
    // next write, so only the watch can bring the new file in.
    scan();
    const QString theirs = writeBackup(folder(), {.host = "laptop", .uuid = "99998888"});
    EXPECT_TRUE(spinUntil([&] { return catalogueKeys() == QStringList{theirs}; }));
}

TEST_F(CloudCatalogue, TheUserBackupCountIsReadAndWrittenThroughTheSharedFile)
{
    start();
    const QString sync = makeFolder("Sync");
    // A second store object on the same JSON file stands for another computer; it sets 7 before
    // the controller ever uses the folder.
    pf::CloudKeyValueStore shared(sync + "/KeyValueStore.json");
    shared.setObject(qint64(7), Cloud::kNumUserBackupsKey);
    chooseSyncFolder(sync);
    EXPECT_EQ(cloud->numUserConfigBackups(), 7);
    cloud->createUserConfigBackupWithName("Nothing to back up");
    // Brings this store level with the file, so that it sees the controller's write: 7 plus the
    // one refused backup makes 8.
    EXPECT_TRUE(shared.synchronize());
    EXPECT_EQ(shared.objectForKey(Cloud::kNumUserBackupsKey).toLongLong(), 8) << "raised even when refused";
}

TEST_F(CloudCatalogue, ALostOrUnusableSyncFolderFallsBackToTheLocalOneLoggedOnce)
{
    start();
    const QString sync = makeFolder("Sync");
    chooseSyncFolder(sync);
    EXPECT_EQ(folder(), sync + "/Config Export");
    const QString theirs = writeBackup(folder(), {.host = "laptop", .uuid = "99998888"});
    scan();

    LogLines log;
    ASSERT_TRUE(QDir(sync).removeRecursively());
    // Three checks of the same loss: a message on each would give a count of 3, where exactly 1 is
    // expected below.
    for (int i = 0; i < 3; ++i) {
        cloud->setupiCloudToken();
        EXPECT_TRUE(spinUntil([&] { return cloud->ubiquityContainerURL().isEmpty(); }));
        idle();
    }
    EXPECT_EQ(folder(), localFolder());
    EXPECT_EQ(log.count("sync folder"), 1);
    // The other computer's backup was listed from the lost folder, so its entry has to leave the
    // catalogue with it.
    EXPECT_TRUE(spinUntil([&] { return catalogueKeys().isEmpty(); }));

    // Back again: used again, with its identity kept.
    ASSERT_TRUE(QDir().mkpath(sync + "/Config Export"));
    chooseSyncFolder(sync);
    EXPECT_EQ(folder(), sync + "/Config Export");
}

TEST_F(CloudCatalogue, AGarbageOrOddIdentityFileNeverStopsTheFolder)
{
    start();
    // Each row places something odd where the identity file belongs. A regular file with useless
    // contents still lets the folder be used; something that is not a regular file makes it
    // refused, and the FIFO must not be waited on.
    struct Row {
        const char *what;
        std::function<void(const QString &path)> make;
        bool used;
    } rows[] = {
        {"garbage",
         [](const QString &p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write("\x01\x02 no uuid");
         },
         true},
        {"empty", [](const QString &p) { QFile(p).open(QIODevice::WriteOnly); }, true},
        {"a FIFO", [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }, false},
        {"a folder", [](const QString &p) { QDir().mkpath(p); }, false},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString sync = makeFolder(QStringLiteral("Sync%1").arg(n++));
        row.make(sync + "/.practyx-identity");
        defaults->setObject(sync, Cloud::kSyncFolderPathDefaultsKey);
        cloud->setupiCloudToken();
        // The token is worked out on its own queue; the empty block returns once the work queued
        // before it is done.
        Cloud::updateiCloudTokenBackgroundQueue()->sync([] {});
        idle();
        EXPECT_EQ(cloud->ubiquityContainerURL().isEmpty(), !row.used);
        if (row.used) {
            // QUuid gives a null value for text it cannot parse, so this proves that a valid
            // identity is in use although the file held none.
            EXPECT_FALSE(QUuid::fromString(cloud->currentiCloudToken()).isNull());
        }
    }
}

} // namespace cataloguetest
