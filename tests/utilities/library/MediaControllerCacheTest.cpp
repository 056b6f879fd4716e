// The audio cache: which music-library copies a flush removes, and what
// undoing an import leaves of a song.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"

#include <QDateTime>

using namespace librarytest;
using Song = CVLMediaController::Song;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;

// Fixture for songs whose audio copies exist as real files in the offline folder. cachedSong()
// sets the file, the recorded size, the last access and the import status together, as flushing
// and removal depend on these fitting one another.
class LibraryCache : public LibraryFixture {
protected:
    void SetUp() override { open(); }

    // A song of the given type whose copy of `megabytes` lies in the program's
    // offline folder; `order` orders the songs by when they were last opened.
    Song cachedSong(const QString &name, unsigned type, double megabytes, int order)
    {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(name);
        EXPECT_TRUE(s->setValueForKey(QStringLiteral("mildType"), qint64(type)).ok());
        EXPECT_TRUE(config()->addMediaItems({s}).ok());
        // Here "files" is the fixture's member, while "files::" further down names the namespace
        // alias: before "::" the compiler looks for namespaces and types only, so both can be used
        // in one function.
        const QString path = QDir(files->offlineDataDirectory()).filePath(name + QStringLiteral(".m4a"));
        // Opening a file for writing creates the file but not its folder, so the folder must exist
        // first.
        QDir().mkpath(files->offlineDataDirectory());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        file.close();
        files::setCachedAudioDataURLAsPath(*s, path);
        // The file itself holds five bytes. The flush is tested against this recorded size, so no
        // row has to write megabytes to disk.
        EXPECT_TRUE(s->setValueForKey(QStringLiteral("cachedAudioDataFileSize"), qint64(megabytes * 1000000)).ok());
        // One minute per step of the order: a larger value means opened more recently, and -1 is
        // older than 0.
        EXPECT_TRUE(s->setValueForKey(QStringLiteral("lastAccessedDate"),
                                      QDateTime::fromSecsSinceEpoch(1700000000 + order * 60))
                        .ok());
        import::setImportStatus(*s, 2);
        return s;
    }
};

// The copies go from the longest unused on until the rest fits the limit. Four songs of 3 MB make
// 12; removing S1 leaves 9 and S2 leaves 6, which is within 7. Skipping S1 still counts its 3 MB,
// so S2 and S3 must go.
TEST_F(LibraryCache, FlushRemovesTheOldestCopiesDownToTheLimit)
{
    struct Row {
        const char *what;
        double limit;
        // With false the limit plays no part: the copies go except for the one opened last and the
        // one to skip.
        bool keep;
        const char *skip;
        QStringList flushed;
        bool onlyOneSong = false;
    };
    const Row rows[] = {
        {"a limit of 0 keeps everything", 0, true, nullptr, {}},
        {"a negative limit keeps everything", -5, true, nullptr, {}},
        {"down to 7 MB: the two oldest", 7, true, nullptr, {"S1", "S2"}},
        {"the song to skip keeps its copy", 7, true, "S1", {"S2", "S3"}},
        {"within the limit: nothing", 100, true, nullptr, {}},
        {"keep NO: all but the last opened", 0, false, nullptr, {"S1", "S2", "S3"}},
        {"keep NO skipping one", 0, false, "S2", {"S1", "S3"}},
        {"a single cached song is never flushed", 0, false, nullptr, {}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh songs for each row; an import of the user's (type 1) counts for nothing.
        for (const auto &old : config()->mediaItems())
            main()->deleteObject(old);
        QHash<QString, Song> songs;
        const QStringList names = row.onlyOneSong ? QStringList{"S4"} : QStringList{"S1", "S2", "S3", "S4"};
        // Counts the order so that S4 gets 3 in both cases: with four songs they get 0 to 3, with
        // one song 4 - 1 + 0 = 3.
        for (int i = 0; i < names.size(); ++i)
            songs[names[i]] = cachedSong(names[i], 2, 3, 4 - int(names.size()) + i);
        // The oldest and largest copy of the set. Were it counted or eligible, the expected lists
        // would change in the rows with a limit of 7.
        songs["U"] = cachedSong(QStringLiteral("U"), 1, 50, -1);
        config()->setMegabytesOfDataToCache(row.limit);
        ASSERT_TRUE(main()->save().ok());

        controller->doFlushAudioCacheFilesWithConfigData(config(), row.skip ? songs[row.skip] : nullptr, row.keep);
        for (auto it = songs.cbegin(); it != songs.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // U and the skipped song are in the hash too, so the loop also proves that songs
            // outside the expected list keep their copies.
            const bool flushed = row.flushed.contains(it.key());
            EXPECT_EQ(files::cachedAudioDataURLisValid(*it.value()), !flushed);
            // Status 2 is what cachedSong() set. A flushed song falls back to 1, while the song
            // itself remains.
            EXPECT_EQ(import::importStatus(*it.value()), flushed ? 1u : 2u);
        }
        EXPECT_TRUE(spinUntil([&] { return !main()->hasChanges(); })) << "saved";
    }
}

// The option decides how much of a song survives. Option 0 keeps the song, option 2 deletes it,
// and option 1 deletes it only when it has no asset URL. The audio file is removed in each of the
// six rows.
TEST_F(LibraryCache, RemovingImportedDataByOption)
{
    struct Row {
        const char *what;
        int option;
        bool withAsset;
        unsigned status;
        // Concerns the path recorded in the song, not the file: it can still name a copy that no
        // longer exists.
        bool urlKept;
        bool deleted;
    };
    const Row rows[] = {
        {"reset, with asset", 0, true, 1, false, false},
        {"reset, without asset", 0, false, 0, true, false},
        {"reset keeping the link, with asset", 1, true, 1, true, false},
        {"reset keeping the link, without asset", 1, false, 0, true, true},
        {"delete, with asset", 2, true, 0, true, true},
        {"delete, without asset", 2, false, 0, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Song s = cachedSong(QStringLiteral("R"), 1, 3, 0);
        const QString path = files::cachedAudioDataURLAsPath(*s);
        if (row.withAsset) {
            ASSERT_TRUE(s->setValueForKey(QStringLiteral("assetURL"), QStringLiteral("file:///music/R.mp3")).ok());
        }
        ASSERT_TRUE(s->setValueForKey(QStringLiteral("persistentID"), qint64(4242)).ok());
        auto playlist = controller->mediaPlaylistCreateWithName(QStringLiteral("L"), nullptr);
        ASSERT_TRUE(playlist->addMediaItems({s}).ok());
        ASSERT_TRUE(main()->save().ok());
        // Makes sure the lookup by ID finds the song beforehand, so that a failed lookup later is
        // due to the removal.
        ASSERT_TRUE(controller->songCachedForPersistentID(qint64(4242)));
        // Kept from before the removal, because the store is searched for this ID after the song
        // may have been deleted.
        const auto id = s->objectID();

        controller->removeImportedDataForMediaItemLocalData(s, row.option);
        EXPECT_FALSE(QFileInfo::exists(path)) << "the copy goes in every case";
        // The shared pointer keeps the object alive, so its values can be read even in the rows
        // that delete the song.
        EXPECT_EQ(import::importStatus(*s), row.status);
        EXPECT_EQ(files::cachedAudioDataURLAsPath(*s) == path, row.urlKept);
        if (row.deleted) {
            EXPECT_TRUE(playlist->mediaItems().isEmpty());
            EXPECT_FALSE(config()->mediaItems().contains(s));
            EXPECT_FALSE(controller->songCachedForPersistentID(qint64(4242)));
            EXPECT_TRUE(spinUntil([&] {
                // A new context for each poll, so the answer comes from the store and not from an
                // object loaded earlier.
                const auto reader = controller->createPrivateManagedObjectContext();
                bool gone = false;
                reader->performAndWait([&] { gone = !reader->existingObjectWithID(id).ok(); });
                return gone;
            })) << "deleted from the store";
        } else {
            EXPECT_EQ(playlist->mediaItems(), QList<Song>{s});
            EXPECT_TRUE(config()->mediaItems().contains(s));
            // The surviving song is removed by hand. The next row uses the same persistent ID and
            // must be the only song with it.
            main()->deleteObject(s);
        }
        main()->deleteObject(playlist);
        ASSERT_TRUE(main()->save().ok());
    }
}
