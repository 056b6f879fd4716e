// The scan cache: a start reads only what changed, and a bad cache file is
// made anew rather than trusted.
#include "MusicLibraryCache.h"
#include "Log.h"
#include "MusicFileAccess.h"
#include "MusicFolderTestSupport.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace musicfoldertest;
using pf::MusicFolderLibrary;
using pf::MusicLibraryCache;

namespace musiclibrarycachetest {

// Every test gets its own Music folder with four songs and a playlist, and a cache directory
// beside it. The songs are copied from two files encoded once for the whole suite, then tagged so
// that each title tells which file it came from.
class MusicLibraryCacheFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that the directory is removed when the suite ends and not at program
        // exit.
        s_media = new QTemporaryDir;
        ASSERT_TRUE(writeMedia(s_media->filePath(QStringLiteral("a.mp3")), QStringLiteral("libmp3lame")));
        ASSERT_TRUE(writeMedia(s_media->filePath(QStringLiteral("b.flac")), QStringLiteral("flac")));
    }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
    }
    void SetUp() override
    {
        folder = dir.filePath(QStringLiteral("Music"));
        cacheDirectory = dir.filePath(QStringLiteral("cache"));
        for (const char *name : {"One/a.mp3", "One/b.flac", "Two/c.mp3", "Two/d.flac"}) {
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
            // QFile::copy does not make missing folders, so they are made first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            const QString source =
                path.endsWith(QLatin1String(".mp3")) ? QStringLiteral("a.mp3") : QStringLiteral("b.flac");
            ASSERT_TRUE(QFile::copy(s_media->filePath(source), path));
            // The title is the base name in capitals: One/a.mp3 is tagged A and Two/d.flac D. In
            // path order the titles read A, B, C, D.
            ASSERT_TRUE(
                writeTags(path, {QFileInfo(path).completeBaseName().toUpper(), QStringLiteral("Band"), {}, {}, 0}));
        }
        // The entries are the first and the last song in path order, which the playlist checks
        // rely on.
        writeBytes(folder + QStringLiteral("/list.m3u"), "One/a.mp3\nTwo/d.flac\n");
    }

    // Stands for one start of the program: a library on the same folder and cache, read once. The
    // caller has to drop the result before the next call if the starts are meant to follow one
    // another.
    std::shared_ptr<MusicFolderLibrary> open()
    {
        MusicFolderLibrary::Options options;
        options.cacheDirectory = cacheDirectory;
        auto library = MusicFolderLibrary::create(folder, options);
        EXPECT_TRUE(library->reloadData());
        return library;
    }

    static QStringList titles(const QList<pf::MusicLibraryItem> &items)
    {
        QStringList result;
        for (const auto &item : items)
            result.append(item.title);
        return result;
    }

    // Lets tests spoil the cache or look into it behind the library's back.
    QString cacheFile() const { return MusicLibraryCache::filePathFor(cacheDirectory, folder); }

    static inline QTemporaryDir *s_media = nullptr;
    QTemporaryDir dir;
    QString folder;
    QString cacheDirectory;
};

TEST_F(MusicLibraryCacheFixture, ASecondStartReadsNoFileAndChangesWhileClosedAreFound)
{
    QList<pf::MusicLibraryItem> first;
    {
        // The inner scope closes the library, so the next one has the cache file alone to go by.
        const auto library = open();
        first = library->items();
        // Four songs and one playlist.
        EXPECT_EQ(library->filesReadSinceOpen(), 5);
    }
    ASSERT_EQ(titles(first),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    {
        // Set up before the library, so that files opened while it is being created are noted as
        // well.
        OpenedPaths opened;
        const auto library = open();
        EXPECT_TRUE(opened.paths().isEmpty()) << opened.paths().value(0).constData();
        EXPECT_EQ(library->filesReadSinceOpen(), 0);
        EXPECT_EQ(titles(library->items()), titles(first));
        ASSERT_EQ(library->allPlaylists().size(), 1);
        // The playlist names One/a.mp3 and Two/d.flac, items 0 and 3. Its entries have to come
        // from the cache, as no file was opened.
        EXPECT_EQ(library->allPlaylists()[0].itemIDs, (QList<quint64>{first[0].persistentID, first[3].persistentID}));
    }

    // While closed: one edited, one added, one deleted, one renamed.
    ASSERT_TRUE(writeTags(folder + QStringLiteral("/One/b.flac"), {QStringLiteral("B2"), {}, {}, {}, 0}));
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/Two/c.mp3"), folder + QStringLiteral("/Two/e.mp3")));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Two/d.flac")));
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/One/a.mp3"), folder + QStringLiteral("/One/z.mp3")));
    OpenedPaths opened;
    const auto library = open();
    QList<QByteArray> read = opened.paths();
    // Sorted because the order in which files are read is not part of the test.
    std::sort(read.begin(), read.end());
    const QByteArray root = QFile::encodeName(folder);
    // The copy keeps its source's stamp but not its path; the rename keeps its inode but not its path.
    EXPECT_EQ(read, (QList<QByteArray>{root + "/One/b.flac", root + "/One/z.mp3", root + "/Two/e.mp3"}));
    // In path order these are One/b.flac, One/z.mp3, Two/c.mp3 and Two/e.mp3. The renamed file
    // keeps its tag A, and the copy has the C of its source.
    EXPECT_EQ(titles(library->items()),
              (QStringList{QStringLiteral("B2"), QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("C")}));
    // An edit keeps the ID because the path stays the same, though the item moved from place 1 to
    // place 0.
    EXPECT_EQ(library->items()[0].persistentID, first[1].persistentID);
    // The ID is a hash of the path within the folder, so a renamed file gets a new one.
    EXPECT_EQ(library->items()[1].persistentID, pf::musicLibraryHash("item:One/z.mp3"));
    // The playlist's lost entries are gone with their files.
    ASSERT_EQ(library->allPlaylists().size(), 1);
    // The playlist still names One/a.mp3, now z.mp3, and Two/d.flac, now deleted. It stays listed,
    // with no items.
    EXPECT_TRUE(library->allPlaylists()[0].itemIDs.isEmpty());
}

TEST_F(MusicLibraryCacheFixture, TheCachedSnapshotIsThereBeforeTheFolderIsWalked)
{
    {
        open();
    }
    MusicFolderLibrary::Options options;
    options.cacheDirectory = cacheDirectory;
    // Both flags are used from inside the walk, so they are declared before the library and
    // outlive it.
    std::atomic<bool> release{false};
    std::atomic<bool> reached{false};
    // The walk holds at its first file until the test has read the library.
    options.scan.beforeRead = [&](const QByteArray &) {
        // This holds whichever thread walks the folder, so the walk has to run on another thread
        // than create(), or create() would not return.
        reached = true;
        while (!release.load())
            std::this_thread::yield();
    };
    // Something to read, so that the walk stops at it.
    ASSERT_TRUE(writeTags(folder + QStringLiteral("/Two/c.mp3"), {QStringLiteral("C2"), {}, {}, {}, 0}));
    const auto library = MusicFolderLibrary::create(folder, options);
    // Has no time limit: it ends when the hook has run, which the edited file above brings about.
    while (!reached.load())
        std::this_thread::yield();
    EXPECT_TRUE(library->isAvailable());
    // The file is tagged C2 by now, so the C in this list can just come from the cached snapshot.
    EXPECT_EQ(titles(library->items()),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    // Must come before reloadData(), which would otherwise wait for a walk that is still held.
    release = true;
    ASSERT_TRUE(library->reloadData());
    EXPECT_EQ(titles(library->items()),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C2"), QStringLiteral("D")}));
}

TEST_F(MusicLibraryCacheFixture, FilesReadBeforeAnInterruptionAreNotReadAgain)
{
    // What a reading cut short leaves: two files noted, no snapshot.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    {
        // Opened with the directory, folder and device of the real folder, so the library below
        // finds this file and accepts it.
        auto cache = MusicLibraryCache::open(cacheDirectory, folder, quint64(st.st_dev));
        ASSERT_TRUE(cache);
        for (const char *name : {"One/a.mp3", "One/b.flac"}) {
            const QByteArray path = QFile::encodeName(folder) + '/' + name;
            ASSERT_EQ(::stat(path.constData(), &st), 0);
            const auto item = pf::readMusicFile(path);
            ASSERT_TRUE(item);
            // The stamp is size, modification time in nanoseconds and inode. A time of 5 s and 7
            // ns gives 5000000007. It has to match what the library works out for the file, or the
            // file would be read again.
            cache->noteItem(
                name,
                {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino)},
                *item);
        }
        // Writes the noted items without a snapshot. The scope then closes the cache before the
        // library opens it.
        ASSERT_TRUE(cache->flush());
        EXPECT_FALSE(cache->snapshot().has_value());
    }
    const auto library = open();
    EXPECT_EQ(library->filesReadSinceOpen(), 3); // c, d and the playlist
    EXPECT_EQ(titles(library->items()),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
}

TEST_F(MusicLibraryCacheFixture, ABadCacheFileIsRebuiltAndEndsValid)
{
    {
        open();
    }
    // The bytes are taken once the library is closed, and every case below starts from this copy.
    QFile original(cacheFile());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray valid = original.readAll();
    original.close();
    // A nearly empty file would leave the cases little to spoil, and cutting it in half would
    // prove nothing.
    ASSERT_GT(valid.size(), 4096);

    // Edits through SQLite, so the file stays a sound database and just its contents are wrong.
    // That reaches checks which damaged bytes would never get to.
    const auto setMeta = [this](const char *sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(cacheFile()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    struct Case {
        const char *name;
        std::function<void()> spoil;
        // Whether opening must throw the file away. The last two cases keep it and have to get
        // past the bad row or snapshot.
        bool rebuilt;
    };
    const Case cases[] = {
        {"garbage", [&] { writeBytes(cacheFile(), QByteArray(20000, '\x5A')); }, true},
        {"truncated mid-write", [&] { writeBytes(cacheFile(), valid.left(valid.size() / 2)); }, true},
        {"another format", [&] { setMeta("UPDATE meta SET value = '99' WHERE key = 'format'"); }, true},
        {"another folder", [&] { setMeta("UPDATE meta SET value = '/elsewhere' WHERE key = 'folder'"); }, true},
        {"out-of-range rows",
         [&] { setMeta("UPDATE items SET kind = 77, total_ms = -5 WHERE path = CAST('Two/c.mp3' AS BLOB)"); }, false},
        {"a snapshot of garbage", [&] { setMeta("UPDATE meta SET value = x'00ff00ff' WHERE key = 'snapshot'"); },
         false},
    };
    pf::setLogToStderr(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SQLite would apply a -wal file left by the case before to the restored bytes and so undo
        // the restoring.
        QFile::remove(cacheFile() + QStringLiteral("-wal"));
        QFile::remove(cacheFile() + QStringLiteral("-shm"));
        writeBytes(cacheFile(), valid);
        c.spoil();
        {
            // The cache is opened on its own first, because wasRebuilt() is asked of the cache and
            // not of the library. A rebuild happens here, so the library afterwards finds the new
            // file.
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
            auto cache = MusicLibraryCache::open(cacheDirectory, folder, quint64(st.st_dev));
            ASSERT_TRUE(cache);
            EXPECT_EQ(cache->wasRebuilt(), c.rebuilt);
        }
        // Whatever was spoilt, the titles must come out right. For the changed row of c.mp3 that
        // means C again.
        const auto library = open();
        EXPECT_EQ(titles(library->items()),
                  (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
        // Valid again: the next start reads nothing.
        const auto again = open();
        EXPECT_EQ(again->filesReadSinceOpen(), 0);
    }
    // The setting holds for the whole program, so it is put back for the tests that follow.
    pf::setLogToStderr(true);
}

TEST_F(MusicLibraryCacheFixture, ARefusedPlaylistIsNeverCachedAndIsReadAgainUntilItIsReadable)
{
    const QString refused = folder + QStringLiteral("/Lists/laughs.xspf");
    writeBytes(refused, "<?xml version=\"1.0\"?>\n<!DOCTYPE lol [<!ENTITY lol \"lol\">]>\n"
                        "<playlist><title>&lol;</title><trackList/></playlist>\n");
    // Lists the playlists the cache file holds, asking the database directly. The path is cast to
    // text to be read as a string.
    const auto rows = [this] {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(cacheFile()).constData(), &db), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(
            sqlite3_prepare_v2(db, "SELECT CAST(path AS TEXT) FROM playlists ORDER BY path", -1, &statement, nullptr),
            SQLITE_OK);
        QStringList paths;
        while (sqlite3_step(statement) == SQLITE_ROW)
            paths.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        // The statement has to be finalized first, as sqlite3_close refuses to close a database
        // with statements still open.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return paths;
    };
    const QByteArray refusedBytes = QFile::encodeName(refused);
    // The first start has no cache yet and the second has one. The refused file must be opened in
    // both, so the refusal itself is not remembered.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        OpenedPaths opened;
        const auto library = open();
        EXPECT_TRUE(opened.paths().contains(refusedBytes));
        QStringList names;
        for (const auto &playlist : library->allPlaylists())
            names.append(playlist.name);
        // The folder holds a playlist file, readable or not.
        EXPECT_EQ(names.join(QLatin1Char(',')).toStdString(), "Lists,list");
    }
    // The readable playlist has a row and the refused one has none, even after two starts.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("list.m3u")});

    // The location is relative to the playlist's own folder, so ../One/a.mp3 leads from Lists to
    // One/a.mp3.
    writeBytes(refused, "<?xml version=\"1.0\"?>\n<playlist><title>Laughs</title><trackList>"
                        "<track><location>../One/a.mp3</location></track></trackList></playlist>\n");
    const auto library = open();
    const pf::MusicLibraryPlaylist *laughs = playlistNamed(library->allPlaylists(), QStringLiteral("Laughs"));
    ASSERT_NE(laughs, nullptr);
    EXPECT_EQ(laughs->itemIDs.size(), 1);
    // Rows sort by bytes, which puts the capital L of Lists before the small l of list.m3u.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Lists/laughs.xspf"), QStringLiteral("list.m3u")}));
}

} // namespace musiclibrarycachetest
