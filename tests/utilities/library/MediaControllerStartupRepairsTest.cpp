/*
 * Tests the repairs that bring songs and files on disk back into agreement: songs made for files
 * that have none, stray side files cleared, outdated paths rebased and placeholder names replaced.
 * A test lays out files or songs, runs a walk over the program's folders or a cleanup, then looks
 * songs up by path or ID. The fixture swaps the shared importer's handler for one that records the
 * songs, so no copying starts. That handler belongs to an object outliving the test, so it must be
 * put back at the end.
 */
#include "MusicLibraryFixture.h"

#include "AudioImportController.h"
#include "CVLApplicationExitState.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLocale>

#include <unistd.h>

namespace librarytest {
namespace {

namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace song_ = CVLMediaItemLocalData_Enhancements;
namespace ctx = NSManagedObjectContext_Enhancements;

// Every file below a folder with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // The paths are kept relative to the root, and a map compares by content, so two snapshots are
    // equal when names and bytes agree, whatever order the folder was read in.
    QMap<QString, QByteArray> found;
    // Without the FollowSymlinks flag the iterator lists a linked folder but does not go into it.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Folders keep this mark, and so do files that cannot be opened. It cannot be taken for a
        // digest, which is 32 bytes long.
        QByteArray digest = "dir";
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        found.insert(QDir(root).relativeFilePath(path), digest);
    }
    return found;
}

// The default bytes are no playable audio, for tests in which the name and place of a file matter
// and its contents do not.
void writeBytes(const QString &path, const QByteArray &bytes = "not audio")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

class StartupRepairs : public MusicLibraryFixture {
protected:
    void SetUp() override
    {
        MusicLibraryFixture::SetUp();
        // The returned handler is kept for TearDown. The lambda holds this, so it must not stay in
        // the shared importer after the fixture is gone.
        m_previousHandler = AudioImportController::sharedAudioImportController().setImportHandler(
            [this](const Song &song, const QString &) { handedToImport.append(song); });
    }
    void TearDown() override
    {
        auto &importer = AudioImportController::sharedAudioImportController();
        // The recording handler never runs an import, so each song handed over is reported as
        // ended here. Otherwise the shared importer would carry them into the next test.
        for (const Song &song : handedToImport)
            importer.importDidEnd(song);
        importer.setImportHandler(m_previousHandler);
        MusicLibraryFixture::TearDown();
    }

    QString critical(const QString &name) { return QDir(files->criticalDataDirectory()).filePath(name); }
    QString offline(const QString &name) { return QDir(files->offlineDataDirectory()).filePath(name); }

    // Walks the critical data first and the offline data second. The flag is true for the first
    // walk alone, and it is what lets numbered CAF files become recordings.
    bool recover()
    {
        bool changed = controller->addMildForApplicableFilesRelativeToPath(files->criticalDataDirectory(), QString(),
                                                                           true, main());
        // On bools |= does not short-circuit, so the second walk runs even when the first has
        // already changed something.
        changed |= controller->addMildForApplicableFilesRelativeToPath(files->offlineDataDirectory(), QString(), false,
                                                                       main());
        return changed;
    }

    // Gives the song held for a path, or null when there is none; the tests use the null to show
    // that a file was passed over.
    Song songAt(const QString &path)
    {
        Song found;
        ctx::cvlPerformBlockAndWait(
            main(), [&] { found = controller->mediaItemLocalDataFromPath(path, false, false, main()); });
        return found;
    }

    // Searches the library's list and gives the first song with the ID, or null. IDs are compared
    // as signed 64-bit numbers, so one past the signed range is looked up by its negative value.
    Song songWithID(qint64 id)
    {
        for (const Song &song : config()->mediaItems())
            if (song->persistentID().toLongLong() == id)
                return song;
        return nullptr;
    }

    // Songs the repairs passed on for import, in the order of the calls.
    QList<Song> handedToImport;

private:
    AudioImportController::ImportHandler m_previousHandler;
};

TEST_F(StartupRepairs, AnEmptyStoreAndEmptyFoldersChangeNothing)
{
    EXPECT_FALSE(recover());
    EXPECT_FALSE(controller->cleanupStaleObjectsInContext(main()));
    EXPECT_FALSE(controller->cleanupObjectsWithNoRelationshipsInContext(main()));
    // Starts as true so that the check fails if the block never ran.
    bool added = true;
    ctx::cvlPerformBlockAndWait(main(), [&] { added = controller->addAllMildToConfigDataMediaItemsInContext(main()); });
    EXPECT_FALSE(added);
}

TEST_F(StartupRepairs, NumberedCAFFilesBecomeRecordingsOnlyAmongTheCriticalData)
{
    // Three files part the two conditions: 4242 has a number and the right folder, 4343 a number
    // in the wrong folder, and take.caf the right folder but no number.
    writeBytes(critical(QStringLiteral("4242.caf")));
    writeBytes(offline(QStringLiteral("4343.caf")));
    writeBytes(critical(QStringLiteral("take.caf")));
    // Some file systems keep no birth time; the date in the title is then expected to come from
    // the last modification.
    const QDateTime created = QFileInfo(critical(QStringLiteral("4242.caf"))).birthTime().isValid()
                                  ? QFileInfo(critical(QStringLiteral("4242.caf"))).birthTime()
                                  : QFileInfo(critical(QStringLiteral("4242.caf"))).lastModified();
    ASSERT_TRUE(recover());

    const Song recording = songWithID(4242);
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(song_::mildTypeAsEnum(*recording), unsigned(song_::MildTypeRecord));
    // The date is formatted with the current locale, as in the title, so the test does not depend
    // on the machine's settings.
    EXPECT_EQ(recording->title(),
              QStringLiteral("Recording ") + QLocale().toString(created.date(), QLocale::ShortFormat));
    EXPECT_EQ(recording->albumTitle(), QStringLiteral("Recordings"));
    EXPECT_EQ(recording->artist(), QStringLiteral("Practyx"));

    // The offline-data folder has no recordings, and a name that is no number is a song's.
    const Song offlineSong = songAt(offline(QStringLiteral("4343.caf")));
    ASSERT_NE(offlineSong, nullptr);
    // The enum is cast to unsigned because the song's type is compared as a plain number.
    EXPECT_NE(song_::mildTypeAsEnum(*offlineSong), unsigned(song_::MildTypeRecord));
    const Song named = songAt(critical(QStringLiteral("take.caf")));
    ASSERT_NE(named, nullptr);
    EXPECT_NE(song_::mildTypeAsEnum(*named), unsigned(song_::MildTypeRecord));
    EXPECT_TRUE(CVLApplicationExitState::sharedApplicationExitState()->importPathBlacklist().isEmpty())
        << "each handled file clears the crash record";

    // Everything has its song now: a second walk finds nothing to do.
    EXPECT_FALSE(recover());
}

TEST_F(StartupRepairs, FilesNamedByAnItemsIDBecomeThatItemsSong)
{
    // As an unsigned number -77 is 18446744073709551539, and that is the file name used below.
    // Reading it as a signed number alone would overflow and miss the item.
    const quint64 negativeID = quint64(-77); // a file name past the signed range
    library->addItem(libraryItem(9001, QStringLiteral("Plus"), QStringLiteral("A"), QStringLiteral("B"), 1));
    resync();
    library->addItem(libraryItem(negativeID, QStringLiteral("Minus"), QStringLiteral("A"), QStringLiteral("B"), 1));
    resync();
    const QString positive = offline(QStringLiteral("9001.m4a"));
    const QString negative = offline(QStringLiteral("sub/%1.m4a").arg(negativeID));
    // Both files hold no audio, so the title and type can come only from the item whose ID is in
    // the name.
    writeBytes(positive);
    writeBytes(negative);
    QFile::copy(writeM4A(QStringLiteral("a.m4a")), positive + QStringLiteral(".tmp"));
    ASSERT_TRUE(recover());

    // Both tuples need the same types for the list to be deduced, which is why the IDs are cast to
    // qint64. The second looks for -77, the signed form of the number in the file name.
    for (const auto &[id, path, title] : {std::tuple{qint64(9001), positive, QStringLiteral("Plus")},
                                          std::tuple{qint64(-77), negative, QStringLiteral("Minus")}}) {
        SCOPED_TRACE(title.toStdString());
        const Song song = songWithID(id);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->title(), title);
        // The song points at the file where it was found, for the second item inside a subfolder.
        EXPECT_EQ(files::cachedAudioDataURLAsPath(*song), path);
        EXPECT_EQ(song_::mildTypeAsEnum(*song), unsigned(song_::MildTypeITunes));
        EXPECT_TRUE(handedToImport.contains(song)) << "a new song of the item is copied from the library";
    }
}

TEST_F(StartupRepairs, OtherMediaBecomeSongsAndAChangeInASubfolderCounts)
{
    const QString good = offline(QStringLiteral("deep/er/tune.m4a"));
    QDir().mkpath(QFileInfo(good).path());
    // This one is real audio and lies two folders down, so the yes of the walk has to be passed up
    // through both levels.
    ASSERT_TRUE(QFile::copy(writeM4A(QStringLiteral("tune.m4a")), good));
    // Passed over without stopping the walk: a damaged file, an unreadable
    // one and an unreadable folder, all before the good file.
    writeBytes(offline(QStringLiteral("deep/a-damaged.mp3")), "garbage");
    writeBytes(offline(QStringLiteral("deep/b-locked.m4a")));
    // An empty set of permissions takes away all rights, the owner's included.
    QFile::setPermissions(offline(QStringLiteral("deep/b-locked.m4a")), QFileDevice::Permissions());
    QDir().mkpath(offline(QStringLiteral("deep/c-closed")));
    // Written before the folder is closed in the next step, as nothing could be created in it
    // afterwards.
    writeBytes(offline(QStringLiteral("deep/c-closed/hidden.m4a")));
    QFile::setPermissions(offline(QStringLiteral("deep/c-closed")), QFileDevice::Permissions());
    writeBytes(offline(QStringLiteral("deep/notes.txt")));

    EXPECT_TRUE(
        controller->addMildForApplicableFilesRelativeToPath(files->offlineDataDirectory(), QString(), false, main()));
    // The rights are given back so that the folder can be entered again and removed with the rest
    // of the test's files.
    QFile::setPermissions(offline(QStringLiteral("deep/c-closed")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const Song song = songAt(good);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(songAt(offline(QStringLiteral("deep/notes.txt"))), nullptr);
    if (geteuid() != 0) { // rights bind everyone but the superuser
        EXPECT_EQ(songAt(offline(QStringLiteral("deep/c-closed/hidden.m4a"))), nullptr);
    }
    // The recording handler does no work, so a song handed over must still have the status of one
    // waiting to be imported.
    for (const Song &handed : handedToImport)
        EXPECT_EQ(import::importStatus(*handed), unsigned(import::ImportStatusNotImported));
}

TEST_F(StartupRepairs, StrayMetaFilesMoveToTheCachesOrBothGo)
{
    // The first meta file has no counterpart in the caches and is to be moved there. The second
    // has one, and then both are to go.
    writeBytes(critical(QStringLiteral("1.meta")), "moved");
    writeBytes(offline(QStringLiteral("2.meta")), "stray");
    const QString existing = files->cachedDataFilenameFor(QStringLiteral("2.meta"), QString(), QString());
    writeBytes(existing, "cached");
    // A picture in the same folder, to show that just the meta files are cleared away.
    writeBytes(critical(QStringLiteral("3.png")), "stays");
    // There is no audio in either folder, so the yes comes from the meta files alone.
    ASSERT_TRUE(recover());

    const QString moved = files->cachedDataFilenameFor(QStringLiteral("1.meta"), QString(), QString());
    EXPECT_FALSE(QFile::exists(critical(QStringLiteral("1.meta"))));
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are compared as well, so an empty file made at the new place would not pass for a
    // move.
    EXPECT_EQ(file.readAll(), QByteArray("moved"));
    EXPECT_FALSE(QFile::exists(offline(QStringLiteral("2.meta"))));
    EXPECT_FALSE(QFile::exists(existing));
    EXPECT_TRUE(QFile::exists(critical(QStringLiteral("3.png"))));
}

TEST_F(StartupRepairs, TheRecoveryLeavesAFolderBesideTheContainerAlone)
{
    // Beside the container, and linked from inside it.
    const QString beside =
        QDir(QFileInfo(CVLFileManager::programDataDirectory()).path()).filePath(QStringLiteral("Other"));
    // One file of each sort the recovery acts on: a numbered CAF, a song and a meta file. Walking
    // into this folder would therefore leave a trace.
    writeBytes(QDir(beside).filePath(QStringLiteral("5.caf")));
    writeBytes(QDir(beside).filePath(QStringLiteral("song.m4a")));
    writeBytes(QDir(beside).filePath(QStringLiteral("6.meta")));
    // The link puts the folder within reach of the walk over the offline data, so following links
    // would be enough to break the test.
    ASSERT_TRUE(QFile::link(beside, offline(QStringLiteral("link"))));
    const auto before = snapshot(beside);

    // Whether the two passes report a change does not matter here. What counts is that the folder
    // has the same names and bytes afterwards and that its song was not taken in.
    recover();
    ASSERT_TRUE(controller->cleanupStaleObjectsInContext(main()) || true);
    EXPECT_EQ(snapshot(beside), before);
    EXPECT_EQ(songAt(QDir(beside).filePath(QStringLiteral("song.m4a"))), nullptr);
}

TEST_F(StartupRepairs, StalePathsAreRebasedOnlyFromAnEarlierPlaceOfTheContainer)
{
    // The container moved: the same relative path lies under its Library now.
    const QString rest = QStringLiteral("Private Documents/11.m4a");
    // The part after Library/ is what survives a move: the stored path ends in the same "Private
    // Documents/11.m4a" and is expected to be rebased onto the current library folder.
    const QString nowThere = QDir(controller->applicationLibraryDirectory()).filePath(rest);
    writeBytes(nowThere);
    const Song moved = newSong(QStringLiteral("Moved"), 1);
    files::setCachedAudioDataURLAsPath(*moved,
                                       QStringLiteral("/home/someone-else/.local/share/Practyx/Library/") + rest);
    import::setImportStatus(*moved, import::ImportStatusReadyToPlay);

    // A music-library copy gone everywhere is copied again.
    const Song copy = newSong(QStringLiteral("Copy"), 2);
    // No file is written for this one, neither at the old place nor under the current library. Its
    // asset URL names a music-library item, so there is a source to copy it from again.
    files::setCachedAudioDataURLAsPath(*copy, QStringLiteral("/old/Practyx/Library/Private Documents/12.m4a"));
    copy->setAssetURL(QStringLiteral("ipod-library://item/item.m4a?id=12"));
    import::setImportStatus(*copy, import::ImportStatusReadyToPlay);

    // A user's own file that went missing keeps its path, even under folders
    // that happen to be called Library or Documents.
    const QString userPath = QStringLiteral("/home/user/Documents/Library/Music/own.mp3");
    // All three songs start as ready to play, so any change of status comes from the cleanup.
    const Song own = newSong(QStringLiteral("Own"), 1);
    files::setCachedAudioDataURLAsPath(*own, userPath);
    import::setImportStatus(*own, import::ImportStatusReadyToPlay);

    EXPECT_TRUE(controller->cleanupStaleObjectsInContext(main()));
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*moved), nowThere);
    // A rebased song does not stay ready to play: it is sent back to be analysed at its new place.
    EXPECT_EQ(import::importStatus(*moved), unsigned(import::ImportStatusNeedsAnalysis));
    EXPECT_EQ(import::importStatus(*copy), unsigned(import::ImportStatusNotImported));
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*own), userPath);
    EXPECT_EQ(import::importStatus(*own), unsigned(import::ImportStatusReadyToPlay));
}

TEST_F(StartupRepairs, PlaceholdersAreReplacedFromTheItemOrTheTags)
{
    // This item has real names to offer. The second one is itself called Unknown, so it has
    // nothing better to give its song.
    library->addItem(
        libraryItem(8101, QStringLiteral("T"), QStringLiteral("Real Album"), QStringLiteral("Real Artist"), 1));
    resync();
    library->addItem(libraryItem(8102, QStringLiteral("T"), QStringLiteral("Unknown"), QStringLiteral("Unknown"), 1));
    resync();
    // Both spellings, "Unknown Album" and "Unknown", have to be recognised as placeholders.
    const Song fromItem = newSong(QStringLiteral("A"), 2, QStringLiteral("Unknown Album"), QStringLiteral("Unknown"));
    song_::setPersistentID(*fromItem, 8101);
    // The artist is a placeholder and the album is not. As the item knows no artist either, both
    // fields must come out unchanged.
    const Song stillUnknown = newSong(QStringLiteral("B"), 2, QStringLiteral("Kept"), QStringLiteral("Unknown"));
    song_::setPersistentID(*stillUnknown, 8102);
    const QString tagged = writeM4A(QStringLiteral("tagged.m4a"));
    // The tags name both an album and an artist, while the song below lacks just the album, so a
    // repair that copied all the tags would overwrite "Somebody".
    pf::AudioFileTags tags;
    tags.album = QStringLiteral("Tag Album");
    tags.artist = QStringLiteral("Tag Artist");
    tagText(tagged, tags);
    const Song fromTags = newSong(QStringLiteral("C"), 1, QStringLiteral("Unknown"), QStringLiteral("Somebody"));
    files::setCachedAudioDataURLAsPath(*fromTags, tagged);

    controller->saveContextSync();
    EXPECT_TRUE(controller->cleanupObjectsWithNoRelationshipsInContext(main()));
    // The names from the tags may arrive after the cleanup has returned, so the test waits for the
    // album before checking the rest.
    ASSERT_TRUE(spinUntil([&] { return fromTags->albumTitle() == QStringLiteral("Tag Album"); }));
    EXPECT_EQ(fromItem->albumTitle(), QStringLiteral("Real Album"));
    EXPECT_EQ(fromItem->artist(), QStringLiteral("Real Artist"));
    EXPECT_EQ(stillUnknown->artist(), QStringLiteral("Unknown"));
    EXPECT_EQ(stillUnknown->albumTitle(), QStringLiteral("Kept"));
    EXPECT_EQ(fromTags->artist(), QStringLiteral("Somebody")) << "only the placeholder is replaced";
    // The URL is compared as text with that of the item 8101, which shows that the item filled in
    // the source as well as the names.
    EXPECT_EQ(fromItem->primitiveValueForKey(CVLMediaItemLocalData::Keys::assetURL).toString(),
              QUrl::fromLocalFile(QStringLiteral("/music/8101.m4a")).toString())
        << "the item's URL was missing";
}

} // namespace
} // namespace librarytest
