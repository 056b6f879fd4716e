// The controller's restore entry points into a real library, progress
// weights, settings-file imports, the takeover of old key-value-store
// backups, the options the restore window changes, and damaged files set
// aside without losing them.
#include "CloudSyncFixture.h"

#include "NSData_HMAC.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "PractyxSettingsFile.h"

#include <atomic>

using namespace cloudtest;

namespace restoreentrytest {

// Runs restores, imports and repairs against a small library and checks what arrives there, in the
// backup folder or in the defaults. SetUp() saves three songs whose IDs match those in
// playlistBackup(); restore() feeds such a backup to the controller, waits for completion and
// returns the progress seen, and practiceTitles() then reads the playlist back. Tests of imports
// and old backups start from written files or stored values and look at the backup files that
// result. As everywhere in this fixture, start() has to come before the controller in cloud is
// used.
class CloudRestoreEntry : public CloudSyncFixture {
protected:
    void SetUp() override
    {
        // Has to run first, since newSong() and controller come from the base fixture.
        CloudSyncFixture::SetUp();
        for (int i = 1; i <= 3; ++i) {
            const Song s = newSong(QStringLiteral("S%1").arg(i));
            // The IDs 1 to 3 are the same numbers that playlistBackup() writes as text, which lets
            // a restored entry find its song.
            s->setPersistentID(qint64(i));
        }
        // Saved before a test starts, so that the songs are in the store and not only in the
        // context that made them.
        controller->saveContextSync();
    }

    // A backup of one playlist (ID 100) holding the three songs.
    static PractyxCloudBackupDataRef playlistBackup()
    {
        QVariantList tracks;
        for (int i = 1; i <= 3; ++i)
            tracks.append(
                QVariantMap{{"persistentIDAsString", QString::number(i)}, {"title", QStringLiteral("S%1").arg(i)}});
        // The playlist names its songs by ID only; their titles are in the track list. The strings
        // in mediaItems must therefore equal the persistentIDAsString values built above.
        const QVariantMap playlist{{"name", "Practice"},
                                   {"playlistType", 0},
                                   {"persistentIDAsString", "100"},
                                   {"sortIndex", 0},
                                   {"mediaItems", QVariantList{"1", "2", "3"}}};
        return PractyxCloudBackupData::practyxCloudBackupDataWithKey(
            "k", {{"trackData", tracks}, {"playlists", QVariantList{playlist}}, {"backupName", "b"}});
    }

    // Restores and waits for the last progress report; the fractions seen.
    QList<float> restore(const PractyxCloudBackupDataRef &backup, const QList<PractyxCloudBackupItemRef> &items)
    {
        // Shared pointers captured by value, because the progress callback can still be called
        // after this method has returned, for instance when the wait below runs out of time.
        auto seen = std::make_shared<QList<float>>();
        auto lock = std::make_shared<std::mutex>();
        auto complete = std::make_shared<std::atomic<bool>>(false);
        // The callback stores the fraction before it raises the flag, both under the lock, so once
        // the wait ends the last fraction is already in the list.
        cloud->restoreFromCloudBackupData(backup, backup->backupPlaylistsNoAllTunes(), items,
                                          [seen, lock, complete](PractyxCloudRestoreStats &stats) {
                                              std::lock_guard guard(*lock);
                                              seen->append(stats.percentDone());
                                              if (stats.complete())
                                                  *complete = true;
                                          });
        EXPECT_TRUE(spinUntil([&] { return complete->load(); }));
        std::lock_guard guard(*lock);
        return *seen;
    }

    // Reads the playlist with ID 100 inside the main context's own block. A missing playlist gives
    // "(none)", which cannot be confused with one that exists but is empty.
    QString practiceTitles()
    {
        CVLMediaController::Playlist node;
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
            main(), [&] { node = controller->doMediaPlaylistForPersistentID(100, main()); });
        return node ? titlesOf(node) : QStringLiteral("(none)");
    }
};

TEST_F(CloudRestoreEntry, AnEmptySelectionRestoresEverySongOfThePlaylistsAndProgressEndsAtOne)
{
    start();
    const auto backup = playlistBackup();
    // An empty list of items stands for no restriction, not for nothing to restore.
    const QList<float> progress = restore(backup, {});
    EXPECT_EQ(practiceTitles(), "S1 S2 S3");
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_FLOAT_EQ(progress.last(), 1.0f);
}

TEST_F(CloudRestoreEntry, ASelectionRestoresOnlyItsSongsEachOnce)
{
    start();
    const auto backup = playlistBackup();
    const auto items = backup->backupItems();
    // Guards the index used next: items[1] needs at least two entries, and three shows that every
    // track became an item.
    ASSERT_EQ(items.size(), 3);
    (void)restore(backup, {items[1], items[1]}); // what was restored is read from the practice list below
    // The second item was passed twice and appears once; S1 and S3 stay out although the backup's
    // playlist names them.
    EXPECT_EQ(practiceTitles(), "S2");
}

TEST_F(CloudRestoreEntry, EqualizerPresetsAloneAreRestoredAndCounted)
{
    start();
    QVariantList presets;
    for (const char *name : {"One", "Two", "Three"})
        presets.append(QVariantMap{{"name", name}, {"modifiable", true}});
    // Holds neither tracks nor playlists, so the restore has to manage with the configuration part
    // alone.
    const auto backup = PractyxCloudBackupData::practyxCloudBackupDataWithKey(
        "k", {{"configData", QVariantMap{{"equalizerPresets", presets}}}});
    const QVariantMap result = cloud->restoreEqualizerPresetsFromCloudBackupData(backup);
    EXPECT_EQ(result.value("presetsUpdated").toULongLong(), 3u);
    EXPECT_EQ(result.value("presetsStatusString"), "Equalizer Presets: 3");
    // The presets are read back from the library as well, since the returned count by itself would
    // not show that they were stored.
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
        main(), [&] { EXPECT_EQ(config()->equalizerUserDefinedPresetsAsPList().size(), 3); });
}

TEST_F(CloudRestoreEntry, PlaylistWeightsCountTheirSongsAndFoldersTheirChildren)
{
    // Builds a node of the given type holding that many items; the tests below set the type apart
    // from the number of songs to show which types count them.
    const auto node = [](int type, int songs) {
        auto n = PractyxCloudBackupPlaylist::create(type, 1, "n");
        QList<PractyxCloudBackupItemRef> items;
        for (int i = 0; i < songs; ++i)
            items.append(
                PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary({{"title", QString::number(i)}}));
        n->setBackupItems(items);
        return n;
    };
    auto folder = node(1, 0);
    folder->addChild(node(0, 3));
    folder->addChild(node(0, 5));
    struct Row {
        const char *what;
        PractyxCloudBackupPlaylistRef playlist;
        // A playlist weighs 1 plus its songs, a folder 1 plus the weights of its children: (1 + 3)
        // + (1 + 5) + 1 = 11. All Tunes counts its songs too, 1 + 2 = 3. A group and an artists
        // list weigh 1 however many songs they hold, and no playlist weighs 0.
        quint64 weight;
    } rows[] = {
        {"a folder of 3 and 5 songs", folder, 11},
        {"a playlist", node(0, 4), 5},
        {"All Tunes", node(3, 2), 3},
        {"All Tunes with marks", node(4, 0), 1},
        {"a group", node(2, 7), 1},
        {"an artists list", node(7, 9), 1},
        {"none", nullptr, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Cloud::backupPlaylistNumberOfItemsRecusive(row.playlist), row.weight) << row.what;
}

TEST_F(CloudRestoreEntry, ASettingsFileImportedTwiceGivesTwoUserBackupsWithTheirOwnDates)
{
    start();
    // The dateCreated of 1 in the file is there to be ignored: the import takes its date from the
    // clock.
    const QUrl file = writeFile("Etude.pxcfg", R"({"trackData": [{"title": "S1", "tempo": 90}], "dateCreated": 1})");
    pf::Error error;
    const auto first = cloud->importUserConfig(file, "Etude", &error);
    ASSERT_TRUE(first);
    // Moves the clock on so that the second import has another date. The date is part of the file
    // name, so the same settings file yields a second backup beside the first.
    clock += 3600;
    const auto second = PractyxSettingsFile::importUserConfig(file, "Etude", &error);
    ASSERT_TRUE(second) << "the library's reader goes through the controller";
    const QStringList files = backupFiles(localFolder());
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].startsWith("ucb_DavEzor_"));
    EXPECT_EQ(first->dateCreated().secsTo(second->dateCreated()), 3600);
    // Dates count seconds from the start of 2001 in UTC. The result is kStartTime after that point
    // and not 1 second after it, as the settings file says.
    EXPECT_EQ(first->dateCreated(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(kStartTime)));
    EXPECT_EQ(first->backupName(), "Etude");
    EXPECT_EQ(first->hostName(), kHost);

    // In all four rows no backup is returned, but the reason differs: a readable file without
    // songs leaves the error unset, while one that is missing or not a JSON object fills it in.
    struct Row {
        const char *what;
        QUrl url;
        bool error;
    } rows[] = {
        {"no songs", writeFile("Empty.pxcfg", R"({"configData": {}})"), false},
        {"not JSON", writeFile("Bad.pxcfg", "{"), true},
        {"a list", writeFile("List.pxcfg", "[1]"), true},
        {"missing", QUrl::fromLocalFile(dir.filePath("nothing.pxcfg")), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new error for each row, so that a domain set by an earlier one cannot pass for this
        // one's.
        pf::Error e;
        EXPECT_FALSE(cloud->importUserConfig(row.url, "x", &e));
        EXPECT_EQ(!e.domain.isEmpty(), row.error);
    }
    EXPECT_EQ(backupFiles(localFolder()).size(), 2);
}

TEST_F(CloudRestoreEntry, OldKeyValueStoreBackupsAreTakenOverWithTheirDatesAndTheirKeysAlwaysGo)
{
    start();
    // Packs a value the way the old backups were stored: archived first, then gzipped. A failed
    // compression gives an empty array.
    const auto packed = [](const QVariant &root) {
        return NSData_HMAC::gzipDeflateWithError(NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(root),
                                                 nullptr)
            .value_or(QByteArray());
    };
    const double oldDate = 400000000;
    const QVariantMap old{{"dateCreated", oldDate},
                          {"hostName", "imac"},
                          {"backupName", "From long ago"},
                          {"trackData", QVariantList{QVariantMap{{"title", "S1"}}}}};
    auto store = cloud->defaultStore();
    store->setObject(packed(old), "ucb/good");
    // Each of the following entries drops out at a different step: bytes that do not inflate, an
    // archive that is not a map, a map without songs, and values that are not bytes at all. An
    // acb/ entry is not taken over either, yet every one of these keys has to go.
    store->setObject(QByteArray("not gzip"), "ucb/garbage");
    store->setObject(packed(QVariantList{1, 2}), "ucb/list");
    store->setObject(packed(QVariantMap{{"backupName", "no songs"}}), "ucb/nosongs");
    store->setObject(5, "ucb/number");
    store->setObject("text", "ucb/text");
    store->setObject(QVariantMap{{"a", 1}}, "ucb/map");
    store->setObject(QVariantList{1}, "ucb/list2");
    store->setObject(true, "acb/old");
    // Has neither the ucb/ nor the acb/ prefix, so the clearing must leave it alone.
    store->setObject(3, "kept");

    LogLines log;
    cloud->migrateOldKVSUserBackups();
    EXPECT_EQ(store->dictionaryRepresentation().keys(), QStringList{"kept"});
    EXPECT_EQ(log.count("Could not inflate ucb/garbage"), 1);
    const QStringList files = backupFiles(localFolder());
    ASSERT_EQ(files.size(), 1);
    // The file name carries the old date but this computer's host name. The host that made the
    // backup, "imac", survives inside the file and is checked after the scan.
    EXPECT_EQ(files.first(), PractyxCloudBackupDocument::backupFileName("ucb_DavEzor_", oldDate, kHost));
    scan();
    ASSERT_EQ(cloud->availableConfigBackups().size(), 1);
    EXPECT_EQ(cloud->availableConfigBackups().first()->hostName(), "imac");
    EXPECT_EQ(cloud->availableConfigBackups().first()->backupName(), "From long ago");
}

// Counts will and did announcements of one key.
class Announcements : public pf::Object {
public:
    // With the prior option an observer is called twice for a change. The call before it carries
    // the prior key and counts as will, the one after it as did.
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &change, void *) override
    {
        (change.contains(pf::kKeyValueChangeNotificationIsPriorKey) ? will : did)++;
    }
    int will = 0;
    int did = 0;
};

TEST_F(CloudRestoreEntry, OptionsAnnounceAndWriteOnlyARealChange)
{
    start();
    EXPECT_TRUE(cloud->autoImportIfNecessary());
    EXPECT_TRUE(cloud->removeExtraSongsFromPlaylists());
    EXPECT_EQ(cloud->backupItemsSortOrder(), 4);
    EXPECT_FALSE(cloud->backupItemsSortAscending());
    struct Row {
        QString property;
        QString defaultsKey;
        // "same" repeats the value the controller starts with, as checked above, and "other"
        // differs from it; only the second may be announced and written.
        QVariant same, other;
    } rows[] = {
        {Cloud::kAutoImportIfNecessaryKey, Cloud::kAutoImportIfNecessaryDefaultsKey, true, false},
        {Cloud::kRemoveExtraSongsFromPlaylistsKey, Cloud::kRemoveExtraSongsFromPlaylistsDefaultsKey, true, false},
        {Cloud::kBackupItemsSortOrderKey, Cloud::kBackupItemsSortOrderDefaultsKey, 4, 2},
        {Cloud::kBackupItemsSortAscendingKey, Cloud::kBackupItemsSortAscendingDefaultsKey, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.property.toStdString());
        auto observer = std::make_shared<Announcements>();
        // The prior option is required here; without it no call would come ahead of the change and
        // will would stay 0.
        ASSERT_TRUE(cloud->addObserver(observer.get(), row.property, pf::KeyValueObservingOptionPrior).ok());
        ASSERT_TRUE(cloud->setValueForKey(row.property, row.same).ok());
        EXPECT_EQ(observer->will + observer->did, 0);
        EXPECT_FALSE(defaults->objectForKey(row.defaultsKey).isValid()) << "nothing written";
        ASSERT_TRUE(cloud->setValueForKey(row.property, row.other).ok());
        EXPECT_EQ(observer->will, 1);
        EXPECT_EQ(observer->did, 1);
        // Compared as whole numbers so that one line serves both kinds of option: false becomes 0,
        // true 1, and the sort order stays 2.
        EXPECT_EQ(defaults->objectForKey(row.defaultsKey).toLongLong(), row.other.toLongLong());
        // Registered by raw pointer, so it is taken off before the shared pointer frees the
        // observer at the end of the round.
        cloud->removeObserver(observer.get(), row.property);
    }
    // A new controller reads them back.
    std::weak_ptr<Cloud> gone = cloud;
    cloud.reset();
    // Resetting the pointer does not end the controller while something else still holds it.
    // Waiting for the weak pointer to expire keeps the old one from living beside the new one.
    ASSERT_TRUE(spinUntil([&] { return gone.expired(); }));
    start();
    EXPECT_FALSE(cloud->autoImportIfNecessary());
    EXPECT_FALSE(cloud->removeExtraSongsFromPlaylists());
    EXPECT_EQ(cloud->backupItemsSortOrder(), 2);
    EXPECT_TRUE(cloud->backupItemsSortAscending());
}

TEST_F(CloudRestoreEntry, TheFilterMatchesNameOrDateIgnoringCaseAndAccents)
{
    // No search text gives no predicate at all, which a caller has to read as no filtering.
    EXPECT_FALSE(Cloud::backupDataFilterPredicateForString(QString()));
    const auto predicate = Cloud::backupDataFilterPredicateForString("etude");
    ASSERT_TRUE(predicate);
    // "etude" finds "Étude" despite the capital and the accent, while the date text does not
    // contain it; in the next row neither field does.
    EXPECT_TRUE(predicate->evaluateWithObject(QVariantMap{{"backupName", "Étude"}, {"dateCreatedFormatted", "1/1"}}));
    EXPECT_FALSE(predicate->evaluateWithObject(QVariantMap{{"backupName", "Scales"}, {"dateCreatedFormatted", "1/1"}}));
}

TEST_F(CloudRestoreEntry, ADamagedFileIsSetAsideBeforeItIsRemovedAndALockedOneStays)
{
    start();
    NotificationCount notices(Cloud::kBadFileExistsNotificationName);
    const auto damage = [&](const QString &name) {
        // Read once (cached), then released, uncached and damaged.
        scan();
        const QString path = localFolder() + "/" + name;
        QFile::remove(PractyxCloudBackupDocument::cloudURLToCachedFileURL(QUrl::fromLocalFile(path)).toLocalFile());
        cloud->flushBackupItems();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Starts like a gzip file, but what follows is no valid data, so the fault shows only on
        // inflating. The length 12 is given because the text contains a zero byte, at which a
        // plain C string would end: 4 header bytes and the 8 of " damaged".
        f.write(QByteArray("\x1f\x8b\x08\x00 damaged", 12));
    };
    const QString bad = writeBackup(localFolder(), {.prefix = "ucb_"});
    damage(bad);
    const auto backup = cloud->availableConfigBackups().first();
    // Reading the songs is what discovers the damage. The caller gets an empty list at once, and
    // the removal of the file is then waited for.
    EXPECT_TRUE(backup->trackDataArray().isEmpty());
    ASSERT_TRUE(waitForFileCount(localFolder(), 0));
    const QStringList quarantined = QDir(cloud->badFilePath()).entryList(QDir::Files);
    ASSERT_EQ(quarantined.size(), 1);
    // Compared by its ending, since the name in quarantine may have something in front of the
    // original file name.
    EXPECT_TRUE(quarantined.first().endsWith(bad));
    EXPECT_TRUE(spinUntil([&] { return notices.count == 1; }));
    EXPECT_TRUE(catalogueKeys().isEmpty());

    // One that another running process is inflating is not damaged.
    const QString locked = writeBackup(localFolder(), {.prefix = "ucb_", .date = kStartTime + 1});
    damage(locked);
    QFile boot("/proc/sys/kernel/random/boot_id");
    ASSERT_TRUE(boot.open(QIODevice::ReadOnly));
    QFile lock(CVLFileManager::sharedCVLFileManager()->criticalDataFilenameFor(
        locked, PractyxCloudBackupDocument::kLockFileExtension, PractyxCloudBackupDocument::kLockFileFolder));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Process 1 with the present boot ID reads as a lock whose owner is still running.
    lock.write("1\n" + boot.readAll().trimmed() + "\n");
    lock.close();
    EXPECT_TRUE(cloud->availableConfigBackups().first()->trackDataArray().isEmpty());
    // Gives background blocks and main-thread events a chance to run first. Checked too early, the
    // file would still be there and the count still 1 even if a removal were on its way.
    pf::DispatchQueue::global()->sync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(backupFiles(localFolder()), QStringList{locked});
    EXPECT_EQ(notices.count, 1);

    // The quarantine keeps the ten newest.
    for (int i = 0; i < 12; ++i) {
        // Dates run from kStartTime + 10 to kStartTime + 21, all later than the two backups above,
        // so age and round agree.
        const QString name = writeBackup(localFolder(), {.prefix = "ucb_", .date = kStartTime + 10 + i});
        damage(name);
        // Picks the backup by its key, because the locked one is still in the folder and may be
        // listed beside it.
        for (const auto &b : cloud->availableConfigBackups())
            if (b->key() == name)
                (void)b->trackDataArray(); // the read finds the damage: the file going is the check
        // Waiting for each file to go before the next is written keeps them entering quarantine in
        // order of their dates.
        ASSERT_TRUE(spinUntil([&] { return !backupFiles(localFolder()).contains(name); }));
    }
    const QStringList kept = QDir(cloud->badFilePath()).entryList(QDir::Files, QDir::Name);
    // One file from the start and twelve from the loop make 13, more than the capacity, so the
    // oldest have been dropped. Sorted by name, the last one left must be that of the final round,
    // 10 + 11 = 21 after kStartTime.
    ASSERT_EQ(kept.size(), Cloud::kQuarantineCapacity);
    EXPECT_TRUE(kept.last().endsWith(fileNameFor({.prefix = "ucb_", .date = kStartTime + 21})));
}

} // namespace restoreentrytest
