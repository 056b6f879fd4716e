// The bridge reading the user's music folder, as the program opens it at start.
#include "CVLIMediaLibrary.h"
#include "MusicFolderLibrary.h"
#include "MusicLibrarySync.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fileref.h>
#include <tag.h>

#include <gtest/gtest.h>

namespace musicfolderbridgetest {

// The program without songs of its own.
struct NoSongs : IMediaController {
    // Null tells the caller that there is no song for the ID, so the status method below has
    // nothing to judge.
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return nullptr; }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return 0; }
};

TEST(MusicFolderBridge, TheChosenFolderIsTheLibraryTheSongsAreMatchedIn)
{
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("Band/tune.mp3"));
    // The subfolder must exist before ffmpeg runs, because ffmpeg does not create missing folders
    // for its output.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Band"))));
    // This needs ffmpeg on the search path. A start failure or a crash gives a negative result and
    // an encoding error a non-zero one, so either stops the test here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3"),
                                 QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), song}),
              0);
    {
        // The inner block destroys the FileRef, and so closes the file, before the library reads
        // it.
        TagLib::FileRef file(QFile::encodeName(song).constData());
        ASSERT_FALSE(file.isNull());
        file.tag()->setTitle("Tune");
        file.tag()->setArtist("Band");
        file.tag()->setAlbum("Record");
        ASSERT_TRUE(file.save());
    }
    // The folder path must be stored before openMusicFolderLibrary() is called, since that call
    // takes no path and finds the folder through the defaults.
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->setObject(dir.path(), pf::MusicFolderLibrary::kFolderPathDefaultsKey);
    ASSERT_TRUE(defaults->synchronize());

    CVLIMediaLibrary::openMusicFolderLibrary();
    const auto library = CVLIMediaLibrary::musicLibrary();
    EXPECT_EQ(library->mediaFolderLocation(), dir.path());
    ASSERT_TRUE(library->reloadData());
    const auto bridge = CVLIMediaLibrary::defaultMediaLibrary();
    EXPECT_TRUE(bridge->isAvailable());
    const auto items = bridge->allMediaItems();
    ASSERT_EQ(items.size(), 1);
    // The ID is a hash of the path relative to the music folder, so the random name of the
    // temporary folder does not affect it.
    EXPECT_EQ(items[0]->persistentID(), pf::musicLibraryHash("item:Band/tune.mp3"));
    // Recommendations come from the synced copy of the folder.
    ASSERT_TRUE(pftest::installSyncedMusicLibrary(library, std::make_shared<NoSongs>()));
    // The artist is given as BAND while the tag says Band, so the match must ignore case.
    const auto found = bridge->findRecommendedMediaItemsWith(QStringLiteral("Tune"), QStringLiteral("BAND"),
                                                             QStringLiteral("Record"), 3);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->persistentID(), items[0]->persistentID());

    // The installed library and the stored path outlive this test unless they are undone. The
    // temporary folder is deleted with dir, and a path left in the defaults would then point to
    // nothing.
    pftest::removeSyncedMusicLibrary();
    defaults->removeObjectForKey(pf::MusicFolderLibrary::kFolderPathDefaultsKey);
    EXPECT_TRUE(defaults->synchronize());
}

} // namespace musicfolderbridgetest
