// Repairs of cached audio files: shared files split into copies, stray
// prefixes removed, an old folder layout moved; a user's own files are never
// touched.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"

using namespace librarytest;
using Song = CVLMediaController::Song;
namespace files = CVLMediaItemLocalData_Files;

namespace {

// A missing or unreadable file gives an empty array, the same as an empty file, so the tests ask
// QFileInfo::exists separately when a file must be gone.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper: the
// calling test goes on with its failure recorded.
void write(const QString &path, const QByteArray &bytes)
{
    // Opening a QFile for writing does not create missing folders, so the parents are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

} // namespace

class LibraryRepairs : public LibraryFixture {
protected:
    void SetUp() override { open(); }
    // Inserts a song into the main context, puts it in the library's list and points it at the
    // given path without checking that a file exists there. Nothing is saved here; the tests save
    // once their songs are set up.
    Song song(const QString &title, const QString &path)
    {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(title);
        EXPECT_TRUE(config()->addMediaItems({s}).ok());
        // An empty path leaves the cached path unset, which gives the tests songs that have no
        // file at all.
        if (!path.isEmpty())
            files::setCachedAudioDataURLAsPath(*s, path);
        return s;
    }
    QString offline(const QString &name) { return QDir(files->offlineDataDirectory()).filePath(name); }
    QString userFolder() { return dir.filePath(QStringLiteral("user music")); }
};

TEST_F(LibraryRepairs, SharedFilesGetCopiesOfTheirOwn)
{
    const QString shared = offline(QStringLiteral("Shared.m4a"));
    write(shared, "shared audio");
    // The declarators run from left to right, so First is inserted before Second and Third; the
    // check that the first keeps the file relies on that order.
    const Song first = song("First", shared), second = song("Second", shared), third = song("Third", shared);
    const QString missing = offline(QStringLiteral("Missing.m4a"));
    // Two songs share a path with nothing behind it, and two more below have no path: neither pair
    // offers bytes to copy.
    song("Gone 1", missing);
    song("Gone 2", missing);
    song("No file", QString());
    song("No file either", QString());
    ASSERT_TRUE(main()->save().ok());

    EXPECT_TRUE(controller->detectMildWithDuplicateAudioDataAndCorrectInContext(main()));
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*first), shared) << "the first keeps the file";
    const QString a = files::cachedAudioDataURLAsPath(*second), b = files::cachedAudioDataURLAsPath(*third);
    EXPECT_NE(a, shared);
    EXPECT_NE(b, shared);
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QFileInfo(shared).absolutePath()) << "beside the shared file";
    EXPECT_EQ(bytesOf(a), "shared audio");
    EXPECT_EQ(bytesOf(b), "shared audio");
    EXPECT_FALSE(QFileInfo::exists(missing)) << "a shared file that does not exist is not made";
    // The second pass also covers the songs without a file: they must not make the repair answer
    // yes again and again.
    EXPECT_FALSE(controller->detectMildWithDuplicateAudioDataAndCorrectInContext(main())) << "nothing shared any more";
}

TEST_F(LibraryRepairs, ASharedFileOfTheUsersIsCopiedIntoTheProgramsFolder)
{
    const QString users = QDir(userFolder()).filePath(QStringLiteral("Take Five.mp3"));
    write(users, "the user's recording");
    // Hidden files are listed too, so a temporary file left beside the recording would show up in
    // the later comparison.
    const QStringList before = QDir(userFolder()).entryList(QDir::Files | QDir::Hidden);
    song("One", users);
    const Song other = song("Two", users);
    ASSERT_TRUE(main()->save().ok());

    EXPECT_TRUE(controller->detectMildWithDuplicateAudioDataAndCorrect());
    const QString copy = files::cachedAudioDataURLAsPath(*other);
    // The name x is a throwaway: absolutePath drops the last part, which leaves the offline
    // folder, and no such file has to exist.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(offline("x")).absolutePath());
    EXPECT_EQ(bytesOf(copy), "the user's recording");
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files | QDir::Hidden), before) << "nothing written beside it";
    EXPECT_EQ(bytesOf(users), "the user's recording");
}

TEST_F(LibraryRepairs, TitleAndLayoutRepairsKeepToTheProgramsFolders)
{
    // The prefix stands in both the file name and the title. Taking its 12 letters off
    // "Cachesimport Verse" leaves " Verse", while CachesimportVerse.m4a becomes Verse.m4a.
    const QString stray = offline(QStringLiteral("CachesimportVerse.m4a"));
    write(stray, "verse");
    write(CVLFileManager::changeFileExtension(stray, "meta"), "meta");
    const Song titled = song("Cachesimport Verse", stray);
    // This song carries the same prefix in title and file name, but its file lies in the user's
    // folder, so the place of the file decides and not its name.
    const QString usersStray = QDir(userFolder()).filePath(QStringLiteral("CachesimportMine.m4a"));
    write(usersStray, "mine");
    const Song usersTitled = song("Cachesimport Mine", usersStray);

    const QString oldLayout = QDir(files->applicationLibraryDirectory()).filePath(QStringLiteral("Caches/Old.m4a"));
    write(oldLayout, "old");
    // A side file with the audio's base name has to follow it, yet to another folder: the audio
    // goes to the offline data and the picture to the cached data.
    write(CVLFileManager::changeFileExtension(oldLayout, "png"), "art");
    const Song old = song("Old", oldLayout);
    const QString linked = QDir(userFolder()).filePath(QStringLiteral("Linked.m4a"));
    write(linked, "linked");
    const Song usersLinked = song("Linked", linked);
    ASSERT_TRUE(main()->save().ok());

    EXPECT_TRUE(controller->fixBadImportTitlesInContext(main()));
    EXPECT_EQ(titled->title(), " Verse") << "only the prefix goes; the blank stays";
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*titled), offline("Verse.m4a"));
    EXPECT_EQ(bytesOf(offline("Verse.m4a")), "verse");
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_EQ(bytesOf(QDir(files->cachedDataDirectory()).filePath("Verse.meta")), "meta");
    EXPECT_EQ(usersTitled->title(), "Cachesimport Mine") << "a song on a user's file is left as it is";
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*usersTitled), usersStray);
    EXPECT_EQ(bytesOf(usersStray), "mine");

    EXPECT_TRUE(controller->migrateDataFromLibraryToCachesDirectoryInContext(main()));
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*old), offline("Old.m4a"));
    EXPECT_EQ(bytesOf(offline("Old.m4a")), "old");
    EXPECT_FALSE(QFileInfo::exists(oldLayout));
    EXPECT_EQ(bytesOf(QDir(files->cachedDataDirectory()).filePath("Old.png")), "art");
    EXPECT_EQ(files::cachedAudioDataURLAsPath(*usersLinked), linked);
    EXPECT_EQ(bytesOf(linked), "linked") << "a user's linked file is never moved";
    // QDir sorts by name by default, so the expected list is in alphabetical order.
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files), (QStringList{"CachesimportMine.m4a", "Linked.m4a"}));
}

TEST_F(LibraryRepairs, MoveOrRemove)
{
    const QString from = dir.filePath("from.m4a"), to = dir.filePath("sub/to.m4a");
    write(from, "a");
    EXPECT_TRUE(CVLMediaController::moveOrRemoveItemAtPath(from, to));
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(bytesOf(to), "a") << "moved, its folder made";
    // Different bytes are written this time, so overwriting the destination would show as "b" in
    // place of "a".
    write(from, "b");
    EXPECT_TRUE(CVLMediaController::moveOrRemoveItemAtPath(from, to));
    EXPECT_FALSE(QFileInfo::exists(from)) << "the destination exists: the source goes";
    EXPECT_EQ(bytesOf(to), "a");
    // Both spellings lead to the same file. Comparing the plain strings would see an existing
    // destination and remove the source, which is the one copy.
    EXPECT_TRUE(CVLMediaController::moveOrRemoveItemAtPath(to, dir.filePath("sub/../sub/to.m4a")));
    EXPECT_EQ(bytesOf(to), "a") << "a file is never removed for being in its own way";
}
