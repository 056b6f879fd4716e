// Writing backups through the controller over a real library: the automatic
// backup and its equivalence with the newest backup (across a restart too),
// user and single-song backups, file names, refusals, a save that fails,
// and the thinning of this computer's automatic backups.
#include "CloudSyncFixture.h"

#include "CVLMediaItemLocalData.h"

using namespace cloudtest;

namespace creationtest {

// Adds one helper to the shared fixture. The tests use it when they need exact control over the
// content of a backup, while createAutomatedConfigBackup and its relatives take their content from
// the library.
class CloudBackupCreation : public CloudSyncFixture {
protected:
    // Writes through the controller with the fake clock moved on.
    PractyxCloudBackupDataRef write(const QString &prefix, const QVariantMap &content, quint32 max)
    {
        // Ten seconds per call give each write a later date than the one before, so the last
        // backup written here is also the newest, the one the next write is compared with.
        clock += 10;
        // The caller's map stays untouched, so one content can be written several times. The three
        // keys set below replace any the content brings along.
        QVariantMap d = content;
        d.insert("dateCreated", clock);
        d.insert("hostName", kHost);
        d.insert("shortUUID", kUUID);
        // A refusal comes back as a null reference, which is why the tests read the result as a
        // bool.
        return cloud->createBackupWithPrefix(prefix, "n", d, max);
    }
};

// Builds the baseline track, then lets the caller alter it, so that a table row states only its
// difference from the baseline.
QVariantMap song(std::function<void(QVariantMap &)> change = {})
{
    QVariantMap s{{"title", "A"},
                  {"persistentIDAsString", "1"},
                  {"playbackDuration", 100.0},
                  {"lastAccessedDate", 5.0},
                  {"loopPositionA", 12.2},
                  {"loopPositionB", 20.0},
                  {"audioMarks",
                   QVariantList{QVariantMap{{"time", 1.0}, {"name", "x"}}, QVariantMap{{"time", 2.0}, {"name", "y"}}}}};
    // The row "nothing" passes an empty function, and calling an empty std::function throws.
    if (change)
        change(s);
    return s;
}

QVariantMap content(const QVariantMap &track)
{
    return {{"configData", QVariantMap{{"k", 1}}},
            {"playlists", QVariantList{QVariantMap{{"name", "P"}}}},
            {"trackData", QVariantList{track}}};
}

// Each row writes the baseline and then the changed content, so the change is judged against a
// newest backup that is known. Of the loop rows, 12.2 and 12.4 round to the same whole second
// while 12.6 rounds to 13; a loop point missing on one side counts as a change.
TEST_F(CloudBackupCreation, AnAutomaticBackupIsSkippedOnlyWhenNothingThatMattersChanged)
{
    start();
    struct Row {
        const char *what;
        std::function<void(QVariantMap &)> change;
        bool written;
    } rows[] = {
        {"nothing", {}, false},
        {"the playback duration", [](QVariantMap &s) { s["playbackDuration"] = 101.0; }, false},
        {"the last-accessed date", [](QVariantMap &s) { s["lastAccessedDate"] = 9.0; }, false},
        {"loop A 12.2 to 12.4", [](QVariantMap &s) { s["loopPositionA"] = 12.4; }, false},
        {"loop B missing against 20", [](QVariantMap &s) { s.remove("loopPositionB"); }, true},
        {"loop A 12.2 to 12.6", [](QVariantMap &s) { s["loopPositionA"] = 12.6; }, true},
        {"the marks reordered",
         [](QVariantMap &s) {
             // toList() returns a copy, so the reordered list has to be stored back into the
             // track.
             QVariantList m = s["audioMarks"].toList();
             std::swap(m[0], m[1]);
             s["audioMarks"] = m;
         },
         false},
        {"a mark's time",
         [](QVariantMap &s) {
             QVariantList m = s["audioMarks"].toList();
             // Both the list and the mark inside it are copies here: the mark goes back into the
             // list first, then the list into the track.
             QVariantMap first = m[0].toMap();
             first["time"] = 1.5;
             m[0] = first;
             s["audioMarks"] = m;
         },
         true},
        {"the title", [](QVariantMap &s) { s["title"] = "B"; }, true},
        // What the library fills in when it first loads an imported song.
        {"empty effect lists and the start at 0 added",
         [](QVariantMap &s) {
             // All three keys are absent from the baseline, so this row requires an absent key to
             // equal an empty collection or a start of zero. The next two rows give the same keys
             // real values and must be written.
             s["mediaEffects"] = QVariantMap{};
             s["inputEffects"] = QVariantList{};
             s["playbackStartTime"] = 0.0;
         },
         false},
        {"the start moved", [](QVariantMap &s) { s["playbackStartTime"] = 3.0; }, true},
        {"an effect added",
         [](QVariantMap &s) {
             s["mediaEffects"] = QVariantMap{{"echo", 1}};
         },
         true},
    };
    // The rows depend on the baseline being restored each time. After "loop B missing" the newest
    // backup lacks that key, so the baseline is written again; after "the marks reordered" the
    // newest still is the baseline, and its write is refused. Either way the baseline is newest
    // when the changed content arrives.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        (void)write("acb2_", content(song()), 3); // the baseline: refused when the last row left the same content
        EXPECT_EQ(bool(write("acb2_", content(song(row.change)), 3)), row.written);
    }
    // Playlists and the configuration count too.
    (void)write("acb2_", content(song()), 3); // the baseline: refused when the last row left the same content
    // Differs from the baseline in the playlists alone, so only they can cause the write.
    QVariantMap otherPlaylists = content(song());
    otherPlaylists["playlists"] = QVariantList{};
    EXPECT_TRUE(write("acb2_", otherPlaylists, 3));
    // Starts from the content just written, so the missing configuration is the only difference.
    // The second write of the same map below shows that two missing configurations do not match
    // either.
    QVariantMap noConfig = otherPlaylists;
    noConfig.remove("configData");
    EXPECT_TRUE(write("acb2_", noConfig, 3)) << "a missing configuration never matches";
    EXPECT_TRUE(write("acb2_", noConfig, 3));
}

// Equality is judged against the single newest backup in the catalogue, whatever its prefix, host
// or installation identifier.
TEST_F(CloudBackupCreation, TheNewestBackupIsComparedWhoeverMadeIt)
{
    start();
    // A user backup of the same content is newest: no automatic one.
    ASSERT_TRUE(write("ucb_", content(song()), 0));
    // The content equals the user backup just written, so the different prefix does not make it
    // count as new.
    EXPECT_FALSE(write("acb2_", content(song()), 3));
    // Another computer's is newest.
    clock += 100;
    // The changed title keeps this content apart from ours, so the two checks after the scan can
    // tell which backup was used for the comparison.
    QVariantMap theirs = content(song([](QVariantMap &s) { s["title"] = "Theirs"; }));
    BackupSpec spec{.date = clock, .host = "laptop", .uuid = "99998888", .tracks = theirs["trackData"].toList()};
    const QString path = localFolder();
    QVariantMap d = dictionaryFor(spec);
    // Inserting a whole map replaces the keys already present, so the tracks, playlists and
    // configuration are those of the content that is written again below.
    d.insert(theirs);
    {
        PractyxCloudBackupDocument doc(QUrl::fromLocalFile(path + "/" + fileNameFor(spec)));
        doc.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(fileNameFor(spec), d));
        pf::Error e;
        ASSERT_TRUE(doc.writeToURL(doc.fileURL(), &e));
    }
    // The file was written without the controller, so a scan has to bring it into the catalogue
    // before it can be the newest.
    scan();
    ASSERT_EQ(cloud->availableConfigBackups().first()->hostName(), "laptop");
    EXPECT_FALSE(write("acb2_", theirs, 3));
    EXPECT_TRUE(write("acb2_", content(song()), 3)) << "our older one is not what counts";
    // A user backup is written even when equal.
    EXPECT_TRUE(write("ucb_", content(song()), 0));
}

// Follows one library through four automatic backups: the first is written, the second and the
// third, after a restart, are skipped, and the fourth is written because a title changed.
TEST_F(CloudBackupCreation, TheLibraryIsBackedUpOnceUntilItChangesAcrossARestart)
{
    start();
    librarySong("A");
    librarySong("B");
    cloud->createAutomatedConfigBackup();
    ASSERT_EQ(backupFiles(localFolder()).size(), 1);
    const QString name = backupFiles(localFolder()).first();
    // The clock has not moved since the backup was made, so the same prefix, time and host give
    // the expected name.
    EXPECT_EQ(name, PractyxCloudBackupDocument::backupFileName("acb2_DavEzor_", clock, kHost));
    scan();
    const auto backup = cloud->availableConfigBackups().first();
    EXPECT_EQ(backup->backupName(), "Linux Automatic Backup (studio)");
    EXPECT_EQ(backup->trackDataArray().size(), 2);
    for (const char *key :
         {"version", "dateCreated", "deviceName", "deviceModel", "shortUUID", "hostName", "configData", "playlists"})
        EXPECT_TRUE(backup->backupDictionary().contains(key)) << key;

    // A later time means that a backup made by mistake would carry another date and show up as a
    // second file.
    clock += 60;
    cloud->createAutomatedConfigBackup();
    EXPECT_EQ(backupFiles(localFolder()).size(), 1);

    // A new run reads the backup from its file and still finds it equal.
    std::weak_ptr<Cloud> gone = cloud;
    // The weak pointer tells when the last owner has let go. Spinning lets work that still holds
    // the controller finish, so that the old one is gone before start() sets up the next.
    cloud.reset();
    ASSERT_TRUE(spinUntil([&] { return gone.expired(); }));
    start();
    scan();
    clock += 60;
    cloud->createAutomatedConfigBackup();
    EXPECT_EQ(backupFiles(localFolder()).size(), 1) << "an unchanged library read back from its file";

    // The change is made inside the main context's own block. A title is content that counts, so
    // the next automatic backup must be written.
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
        main(), [&] { config()->mediaItems().first()->setTitle("A2"); });
    clock += 60;
    cloud->createAutomatedConfigBackup();
    EXPECT_EQ(backupFiles(localFolder()).size(), 2);
}

// Covers a library without songs, an empty track list, a dictionary without track data and a list
// in place of a dictionary. None of them may leave a file or a catalogue entry.
TEST_F(CloudBackupCreation, NothingIsWrittenWithoutSongs)
{
    start();
    cloud->createAutomatedConfigBackup();
    cloud->createUserConfigBackupWithName("Mine");
    EXPECT_FALSE(cloud->createBackupWithPrefix("ucb_", "x", {{"trackData", QVariantList{}}}, 0));
    EXPECT_FALSE(cloud->addUserBackupFromImportedConfigDictionary(QVariantMap{{"configData", QVariantMap{}}}, "x"));
    EXPECT_FALSE(cloud->addUserBackupFromImportedConfigDictionary(QVariantList{}, "x"));
    EXPECT_TRUE(backupFiles(localFolder()).isEmpty());
    EXPECT_TRUE(catalogueKeys().isEmpty());
    EXPECT_EQ(cloud->numUserConfigBackups(), 1) << "the count is raised even when refused";
}

TEST_F(CloudBackupCreation, UserAndSongBackupsAreWrittenWithTheirNames)
{
    start();
    const Song a = librarySong("A");
    librarySong("B");
    cloud->createUserConfigBackupWithName("Before the concert");
    // One second later, so the song's backup is the newer one and comes first in the list.
    clock += 1;
    cloud->createCurrentSongConfigBackupWithName("Just A", a);
    scan();
    const auto listed = cloud->availableConfigBackups();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0]->backupName(), "Just A");
    EXPECT_TRUE(listed[0]->key().startsWith("ucb_DavEzor_"));
    ASSERT_EQ(listed[0]->trackDataArray().size(), 1);
    EXPECT_EQ(listed[0]->trackDataArray().first().value("title"), "A");
    EXPECT_FALSE(listed[0]->backupDictionary().contains("configData"));
    EXPECT_EQ(listed[1]->backupName(), "Before the concert");
    EXPECT_EQ(listed[1]->trackDataArray().size(), 2);
    // Two backups were written but only the one of the whole library raised the count; a backup of
    // the current song leaves it alone.
    EXPECT_EQ(cloud->numUserConfigBackups(), 1);
}

TEST_F(CloudBackupCreation, ASaveThatFailsLeavesNoFileAndDropsOutAtTheNextScan)
{
    start();
    librarySong("A");
    // The backups folder has become a plain file: nothing can be saved in it.
    const QString f = localFolder();
    // The folder must be gone completely, or no plain file could be created under its name.
    ASSERT_TRUE(QDir(f).removeRecursively());
    QFile blocker(f);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("in the way");
    blocker.close();
    cloud->createAutomatedConfigBackup();
    EXPECT_EQ(catalogueKeys().size(), 1) << "listed until a scan finds no file";
    scan();
    EXPECT_TRUE(catalogueKeys().isEmpty());
    EXPECT_TRUE(QFileInfo(f).isFile()) << "what stood there is left alone";
}

// The clock stands still between the two calls, so both ask for the same date. The second is moved
// on by a hundredth of a second, which gives it a file name of its own.
TEST_F(CloudBackupCreation, TwoBackupsInTheSameHundredthNeverReplaceEachOther)
{
    start();
    const QVariantMap first = content(song());
    const QVariantMap second = content(song([](QVariantMap &s) { s["title"] = "Other"; }));
    ASSERT_TRUE(cloud->addUserBackupFromImportedConfigDictionary(first, "one"));
    ASSERT_TRUE(cloud->addUserBackupFromImportedConfigDictionary(second, "two"));
    EXPECT_EQ(backupFiles(localFolder()).size(), 2);
    scan();
    const auto listed = cloud->availableConfigBackups();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0]->backupName(), "two");
    // The list runs from newest to oldest, so the distance from the first to the second is
    // negative: -10 milliseconds, with one to spare for rounding the fractional seconds.
    EXPECT_NEAR(listed[0]->dateCreated().msecsTo(listed[1]->dateCreated()), -10, 1);
}

TEST_F(CloudBackupCreation, ThinningLeavesFiveOfThisComputersAutomaticBackupsAndNothingElse)
{
    start();
    const QString f = localFolder();
    const auto hoursAgo = [](int h) { return kStartTime - h * 3600.0; };
    QSet<QString> expected;
    // One backup per hour for 60 days makes 1440 files, aged 0 to 1439 hours.
    for (int h = 0; h < 60 * 24; ++h) {
        // The one 23 hours old is of the older scheme, which carries no installation identifier.
        const bool old = h == 23;
        const QString name =
            writeBackup(f, {.prefix = old ? "acb_" : "acb2_", .date = hoursAgo(h), .uuid = old ? QString() : kUUID});
        // The survivors are the two newest and the oldest backup still inside one day, seven days
        // and 28 days: 24 - 1 = 23, 168 - 1 = 167 and 672 - 1 = 671 hours.
        if (h == 0 || h == 1 || h == 23 || h == 167 || h == 671)
            expected.insert(name);
    }
    // Untouched: another computer of our name, our old name, our user backups.
    for (int h = 0; h < 3; ++h) {
        // The offsets of one and two seconds keep these dates apart from our own hourly ones. The
        // user backups are more than 2000 hours old, so age alone must not remove them. With the
        // five above, 14 files remain.
        expected.insert(writeBackup(f, {.date = hoursAgo(h) - 1, .uuid = "99998888"}));
        expected.insert(writeBackup(f, {.date = hoursAgo(h) - 2, .host = "oldstudio"}));
        expected.insert(writeBackup(f, {.prefix = "ucb_", .date = hoursAgo(2000 + h)}));
    }
    // Each file is inflated and cached once: a loaded machine takes a while.
    scan(300000);
    ASSERT_TRUE(waitForFileCount(f, expected.size()));
    const QStringList left = backupFiles(f);
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()), expected);
    EXPECT_TRUE(spinUntil([&] { return catalogueKeys().size() == expected.size(); }));

    // A new automatic backup moves the slots on; the newest is never lost.
    clock = kStartTime + 30 * 60;
    librarySong("A");
    cloud->createAutomatedConfigBackup();
    ASSERT_TRUE(spinUntil([&] { return !backupFiles(f).contains(fileNameFor({.date = hoursAgo(1)})); }, 10000));
    EXPECT_TRUE(backupFiles(f).contains(PractyxCloudBackupDocument::backupFileName("acb2_DavEzor_", clock, kHost)));
    EXPECT_TRUE(backupFiles(f).contains(fileNameFor({.date = hoursAgo(0)})));
    EXPECT_EQ(backupFiles(f).size(), expected.size());
}

} // namespace creationtest
