// Song lookup and creation: by persistent ID, by path, the metadata fill,
// unique titles and recordings; the import hand-over.
#include "MusicLibraryFixture.h"

#include "AudioImportController.h"

#include <QFileInfo>

using namespace librarytest;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace songx = CVLMediaItemLocalData_Enhancements;

namespace {

// Gives the lookup tests three helpers on top of the library fixture: a song count that shows
// whether a call created anything, the stored text form of a file URL, and real files on disk. The
// tests put songs in the main context, call the controller, then read the songs' fields back.
class Lookup : public MusicLibraryFixture {
protected:
    // Counts through the main context. A failed count gives -1, a value no real count can have, so
    // a test expecting one song more than a valid earlier count fails on it.
    qint64 songCount()
    {
        pf::FetchRequest request;
        request.entityName = CVLMediaItemLocalData::kEntityName;
        return main()->countForFetchRequest(request).valueOr(-1);
    }

    // Percent-encodes the path, so "a b.m4a" ends in "a%20b.m4a". Songs hold their URLs as text in
    // this form, and the tests compare that text directly.
    static QString fileURL(const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

    // Writes a small file and hands its path back so that the call can stand inside an expression.
    // The file is closed when f goes out of scope, so its full size can be read as soon as this
    // returns.
    QString touch(const QString &path, const QByteArray &bytes = "abc")
    {
        // QFile does not create folders, so the parents have to exist before the open.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(Lookup, ByPersistentID)
{
    // 2^63 + 3 does not fit a signed 64-bit integer. The song stores its signed reading,
    // -9223372036854775805, while the lookup below passes the unsigned number.
    const quint64 high = (quint64(1) << 63) + 3;
    const Song stored = newSong(QStringLiteral("Stored"));
    ASSERT_TRUE(stored->setValueForKey(Keys::persistentID, signedID(high)).ok());
    // The item becomes visible to the controller only after the resync that follows, so it must be
    // in place before the item is asked for.
    library->setItems({libraryItem(44, "From Item", "Al", "Ar", 100)});
    resync();
    const auto item = controller->mpMediaItemFromPersistentID(qint64(44));
    // Taken after the stored song exists, so any later difference comes from the lookups
    // themselves.
    const qint64 before = songCount();

    EXPECT_EQ(controller->mildForPersistentID(QVariant(quint64(high)), false, nullptr), stored)
        << "an ID above 2^63 finds the song stored under its signed reading";
    EXPECT_EQ(controller->mildForPersistentID(qint64(999), false, item), nullptr)
        << "without create a given item is ignored";
    // Creation is allowed and an item is given, yet an invalid ID still ends in no song: the ID is
    // required.
    EXPECT_EQ(controller->mildForPersistentID(QVariant(), true, item), nullptr);
    EXPECT_EQ(controller->mediaItemLocalDataForPersistentID(qint64(998)), nullptr) << "no song, no item";
    EXPECT_EQ(songCount(), before) << "nothing was created";

    // Clears the date first, so that a date found after the lookup could only have come from the
    // lookup.
    ASSERT_TRUE(stored->setValueForKey(Keys::lastAccessedDate, QVariant()).ok());
    EXPECT_EQ(controller->mediaItemLocalDataForPersistentID(signedID(high)), stored);
    EXPECT_FALSE(stored->lastAccessedDate().isValid()) << "a song never played is not dated by a lookup";

    // No song has ID 44 but a library item does, so this call makes the song from the item, with
    // the item's title and ID and the music-library type 2. The same call for 998 above had no
    // item to build from.
    const Song made = controller->mediaItemLocalDataForPersistentID(qint64(44));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->title(), QStringLiteral("From Item"));
    EXPECT_EQ(songx::mildTypeAsEnum(*made), 2u);
    EXPECT_EQ(made->persistentID().toLongLong(), 44);
    EXPECT_EQ(songCount(), before + 1);
    EXPECT_EQ(controller->mediaItemLocalDataForPersistentID(qint64(44)), made) << "found, not made again";
}

TEST_F(Lookup, ByPath)
{
    // All four paths end in the same file name, so only the folder can decide a match. The first
    // two lie in the program's own folders, the other two in the test's directory.
    const QString inside = QDir(files->offlineDataDirectory()).filePath(QStringLiteral("a b.m4a"));
    const QString insideOther = QDir(files->cachedDataDirectory()).filePath(QStringLiteral("sub/a b.m4a"));
    const QString outside = dir.filePath(QStringLiteral("music/a b.m4a"));
    const QString outsideOther = dir.filePath(QStringLiteral("elsewhere/a b.m4a"));
    // Only the two paths that are looked up exist on disk. They hold 5 and 7 bytes, so the size
    // stored later shows which file was measured.
    touch(inside, "12345");
    touch(outside, "1234567");

    struct Row {
        const char *what;
        QString cached;   // the song's library file
        QString source;   // the song's source URL
        QString lookedUp; // the path asked for
        bool found;
        // Read only for rows that are found. A song that is not found is expected to keep the URL
        // in cached.
        QString cachedAfterUpdate;
    } rows[] = {
        {"its library file", fileURL(outside), QString(), outside, true, fileURL(outside)},
        {"its source file, without a library file, keeps its URLs", QString(), fileURL(outside), outside, true,
         QString()},
        {"the program's copy that moved inside the program's folders", fileURL(insideOther), QString(), inside, true,
         fileURL(inside)},
        {"a user's file of the same name in another folder is another file", fileURL(outsideOther), QString(), outside,
         false, QString()},
    };
    // Each row works with a single song of its own, looked up first without and then with the
    // update flag.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Song song = newSong(QStringLiteral("S"), 1);
        // A null string means the row leaves the attribute unset, which is how the source-only
        // song comes to have no library file.
        if (!row.cached.isNull()) {
            ASSERT_TRUE(song->setValueForKey(Keys::cachedAudioDataURL, row.cached).ok());
        }
        if (!row.source.isNull()) {
            ASSERT_TRUE(song->setValueForKey(Keys::assetURL, row.source).ok());
        }
        EXPECT_EQ(controller->mediaItemLocalDataFromPath(row.lookedUp), row.found ? song : nullptr);
        EXPECT_EQ(song->cachedAudioDataURL(), row.cached) << "a plain lookup changes no URL";

        // The second argument allows creating a song and the third allows updating the one found.
        // Here only the update is allowed, so a miss still gives null.
        const Song result = controller->mediaItemLocalDataFromPath(row.lookedUp, false, true, main());
        EXPECT_EQ(result, row.found ? song : nullptr);
        EXPECT_EQ(song->cachedAudioDataURL(), row.found ? row.cachedAfterUpdate : row.cached);
        if (row.found) {
            // A successful update also records the size of the file looked up: 5 bytes for the
            // moved copy, 7 for the user's file.
            EXPECT_EQ(song->cachedAudioDataFileSize().toLongLong(), QFileInfo(row.lookedUp).size());
            // Only the moved copy ends with another URL than it began with, so it alone gets
            // status 5. The other two found rows keep their URL and get 8.
            EXPECT_EQ(import::importStatus(*song), row.cached != row.cachedAfterUpdate ? 5u : 8u)
                << "repointed: analysed again; else an uninitialized status becomes redo";
        }
        // Without this the song would still be there for the next row, whose lookup uses the same
        // file name and could match it.
        main()->deleteObject(song);
    }
}

TEST_F(Lookup, SeveralSongsForOneFileAreLoggedAndOnlyOneIsRepointed)
{
    // The file exists only at the new place. Both songs point to a dup.m4a in another of the
    // program's folders, which makes each of them a candidate for the moved-copy rule.
    const QString path = QDir(files->offlineDataDirectory()).filePath(QStringLiteral("dup.m4a"));
    touch(path);
    const QString old = fileURL(QDir(files->cachedDataDirectory()).filePath(QStringLiteral("old/dup.m4a")));
    const Song first = newSong(QStringLiteral("First"), 1);
    const Song second = newSong(QStringLiteral("Second"), 1);
    ASSERT_TRUE(first->setValueForKey(Keys::cachedAudioDataURL, old).ok());
    ASSERT_TRUE(second->setValueForKey(Keys::cachedAudioDataURL, old).ok());
    ASSERT_TRUE(main()->save().ok());

    // Capturing starts after the songs are set up and saved, so the counts below cover the lookup
    // alone.
    LogLines log;
    const Song found = controller->mediaItemLocalDataFromPath(path, false, true, main());
    EXPECT_EQ(found, second) << "the last in fetch order";
    EXPECT_EQ(second->cachedAudioDataURL(), fileURL(path));
    // Repointing both would leave two songs sharing one file, so the song not returned must keep
    // its old URL.
    EXPECT_EQ(first->cachedAudioDataURL(), old) << "the other song keeps its file";
    EXPECT_EQ(log.count(QStringLiteral("found more than one matching URL")), 1);
    // One line is logged for each candidate, besides the single summary line. The candidate
    // numbered 1 is Second, the song that was returned.
    EXPECT_EQ(log.count(QStringLiteral("multiple match(")), 2);
    EXPECT_EQ(log.count(QStringLiteral("mildFromPath:ERROR multiple match(1) mild=Second")), 1);
}

TEST_F(Lookup, CreatingAndFillingFromTheFile)
{
    // The file is called Tagged but its title tag says Real Title, so the title checked below can
    // only come from the tag.
    const QString tagged = writeM4A(QStringLiteral("Tagged.m4a"));
    pf::AudioFileTags tags;
    tags.title = QStringLiteral("Real Title");
    tags.artist = QStringLiteral("Real Artist");
    tags.album = QStringLiteral("Real Album");
    tags.lyrics = QStringLiteral("words");
    tagText(tagged, tags);
    tagMP4Tempo(tagged, 111);
    // The space and the # are escaped in a URL, as %20 and %23. The title expected below shows
    // that the name is decoded before it is used.
    const QString named = writeM4A(QStringLiteral("My Song #1.m4a"));
    // 500 bytes of x are no audio, so there are no tags to read. Creation must still succeed and
    // fall back to the file's name.
    const QString damaged = touch(dir.filePath(QStringLiteral("Broken Tune.mp3")), QByteArray(500, 'x'));

    // Creation on, update off: no song refers to this file yet, so one is made and filled from the
    // tags.
    const Song made = controller->mediaItemLocalDataFromPath(tagged, true, false, main());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->title(), QStringLiteral("Real Title"));
    EXPECT_EQ(made->artist(), QStringLiteral("Real Artist"));
    EXPECT_EQ(made->albumTitle(), QStringLiteral("Real Album"));
    EXPECT_EQ(made->lyrics(), QStringLiteral("words"));
    EXPECT_FLOAT_EQ(made->bpm().toFloat(), 111);
    // The file is recorded as the song's source, not as its library file, which is why the status
    // is 1 and an import follows.
    EXPECT_EQ(made->assetURL(), fileURL(tagged));
    EXPECT_EQ(songx::mildTypeAsEnum(*made), 1u);
    EXPECT_EQ(import::importStatus(*made), 1u) << "a song with a source is imported next";
    EXPECT_EQ(made->cachedAudioDataFileSize().toLongLong(), QFileInfo(tagged).size());
    // Inserting the object is not enough: the new song must also be listed in the configuration's
    // media items, and it gets an ID although the file has none.
    EXPECT_TRUE(config()->mediaItems().contains(made));
    EXPECT_TRUE(made->persistentID().isValid());

    struct Row {
        const char *what;
        QString path;
        QString title;
    } rows[] = {
        {"no tags: the file's name, decoded", named, QStringLiteral("My Song #1")},
        {"a damaged file: its name", damaged, QStringLiteral("Broken Tune")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Song song = controller->mediaItemLocalDataFromPath(row.path, true, false, main());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->title(), row.title);
        EXPECT_EQ(import::importStatus(*song), 1u);
    }

    // An empty title tag is ignored; a song with only a library file needs analysis.
    tags = {};
    // This string is empty but not null. The other fields were reset just before, so no title,
    // album or lyrics are left over from the first file.
    tags.title = QStringLiteral("");
    tags.artist = QStringLiteral("Someone");
    tagText(named, tags);
    const Song cachedOnly = newSong(QString(), 0);
    // With only the library file set, the fill has to read its tags from there, and the song needs
    // analysis (5) instead of an import (1).
    files::setCachedAudioDataURLAsPath(*cachedOnly, named);
    // The second argument is a suggested title. It is empty here and the title tag is empty too,
    // so the file's name is what remains, while the artist still comes from the tag.
    controller->doUpdateMediaItemLocalDataMetaData(cachedOnly, QString());
    EXPECT_EQ(cachedOnly->title(), QStringLiteral("My Song #1"));
    EXPECT_EQ(cachedOnly->artist(), QStringLiteral("Someone"));
    EXPECT_EQ(import::importStatus(*cachedOnly), 5u);

    const Song suggested = newSong(QString(), 0);
    files::setCachedAudioDataURLAsPath(*suggested, named);
    // The same file with a suggested title: the suggestion is used in place of the file's name.
    controller->doUpdateMediaItemLocalDataMetaData(suggested, QStringLiteral("Suggested"));
    EXPECT_EQ(suggested->title(), QStringLiteral("Suggested"));
}

TEST_F(Lookup, UniqueTitles)
{
    // This song has artist A and no album. Both count when the controller decides whether a title
    // is taken.
    const Song song = newSong(QStringLiteral("Song"), 1, QString(), QStringLiteral("A"));
    EXPECT_EQ(controller->uniqueTitleFromMild(song), QStringLiteral("Song - Copy 1")) << "the song itself counts";
    // Same artist and also no album, so Copy 1 is now taken. The next song uses the title Copy 2
    // but sits on another album, so that title is still free for this one.
    newSong(QStringLiteral("Song - Copy 1"), 1, QString(), QStringLiteral("A"));
    newSong(QStringLiteral("Song - Copy 2"), 1, QStringLiteral("Other Album"), QStringLiteral("A"));
    EXPECT_EQ(controller->uniqueTitleFromMild(song), QStringLiteral("Song - Copy 2"))
        << "a copy on another album does not count";
}

TEST_F(Lookup, Recordings)
{
    const QString recorded = writeM4A(QStringLiteral("take.m4a"));
    pf::Error error;
    // A recording needs a title. The refusal has to come before the file is moved, or the user's
    // take would end up in the program's folder without a song.
    EXPECT_EQ(controller->createMediaRecordingFromURL(QUrl::fromLocalFile(recorded), QString(), &error), nullptr);
    EXPECT_TRUE(QFileInfo::exists(recorded)) << "no title: nothing moves";

    // The ID given here becomes both the song's persistent ID and the name of the file: 4242 leads
    // to 4242.m4a.
    const Song song = controller->createMediaRecordingFromURL(QUrl::fromLocalFile(recorded), QStringLiteral("Take 1"),
                                                              qint64(4242), &error);
    ASSERT_NE(song, nullptr);
    // The song holds the new location. The file is moved, not copied, so the old path must be gone
    // and the new one present.
    const QString target = files::cachedAudioDataURLAsPath(*song);
    EXPECT_FALSE(QFileInfo::exists(recorded));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(target.startsWith(files->criticalDataDirectory())) << target.toStdString();
    EXPECT_EQ(QFileInfo(target).fileName(), QStringLiteral("4242.m4a"));
    EXPECT_EQ(song->persistentID().toLongLong(), 4242);
    EXPECT_EQ(songx::mildTypeAsEnum(*song), 3u);
    EXPECT_EQ(song->title(), QStringLiteral("Take 1"));
    EXPECT_EQ(song->albumTitle(), QStringLiteral("Recordings"));
    EXPECT_EQ(song->artist(), QStringLiteral("Practyx"));
    // The recording already is the song's library file, so there is nothing to import and the song
    // goes straight to analysis.
    EXPECT_EQ(import::importStatus(*song), 5u);

    // Already in place (its name is its ID's): left where it is.
    const QString inPlace = QDir(files->criticalDataDirectory()).filePath(QStringLiteral("5151.m4a"));
    // Copies the finished recording to the name that ID 5151 would get, so source and destination
    // of the next call are the same path.
    ASSERT_TRUE(QFile::copy(target, inPlace));
    const Song again = controller->createMediaRecordingFromURL(QUrl::fromLocalFile(inPlace), QStringLiteral("Take 2"),
                                                               qint64(5151), &error);
    ASSERT_NE(again, nullptr);
    // Moving a file onto itself could fail or lose it, so the path must be unchanged and the file
    // still there.
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*again), inPlace);
    EXPECT_TRUE(QFileInfo::exists(inPlace));

    // A move that fails answers its error and makes no song.
    const qint64 before = songCount();
    // gone.m4a was never written, so there is nothing to move. The song may only be created after
    // the move has succeeded, which the unchanged count confirms.
    EXPECT_EQ(controller->createMediaRecordingFromURL(QUrl::fromLocalFile(dir.filePath("gone.m4a")),
                                                      QStringLiteral("Gone"), &error),
              nullptr);
    EXPECT_FALSE(error.description().isEmpty());
    EXPECT_EQ(songCount(), before);
}

TEST_F(Lookup, ImportsPassTheRefusalsBeforeReachingTheHandler)
{
    // The import controller is shared by the whole process, so whatever this test changes in it
    // has to be undone at the end.
    auto &importer = AudioImportController::sharedAudioImportController();
    QList<std::pair<Song, QString>> handed;
    // Replaces the real import with one that only notes what it was given. It refers to the local
    // list handed, so it must not stay installed after the test, and the handler it replaces is
    // kept for that reason.
    const auto previous = importer.setImportHandler([&](const Song &song, const QString &name) {
        handed.append({song, name});
    });
    // Status 1 is the one import accepts. The next song gets 7 and must be refused.
    const Song ready = newSong(QStringLiteral("Ready"), 1);
    import::setImportStatus(*ready, 1);
    const Song done = newSong(QStringLiteral("Done"), 1);
    import::setImportStatus(*done, 7);

    EXPECT_FALSE(importer.import(nullptr, QString()));
    EXPECT_FALSE(importer.import(done, QString())) << "only a song that is not imported";
    EXPECT_TRUE(importer.import(ready, QStringLiteral("name.m4a")));
    // The song's status is still 1, since this handler does not change it. The refusal comes from
    // the controller remembering which songs are under way.
    EXPECT_FALSE(importer.import(ready, QString())) << "already being imported";
    // Only the accepted call may reach the handler, and front() below needs an entry to read.
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.front().first, ready);
    EXPECT_EQ(handed.front().second, QStringLiteral("name.m4a"));

    // Ends the first import, which lets the same song be handed over a second time.
    importer.importDidEnd(ready);
    EXPECT_TRUE(importer.import(ready, QString()));
    EXPECT_EQ(handed.size(), 2);
    // Closes the second import too, so the shared controller does not go on treating this song as
    // being imported after the test.
    importer.importDidEnd(ready);
    importer.setImportHandler(previous);
}

} // namespace
