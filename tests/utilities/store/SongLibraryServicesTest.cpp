// The song record's file operations over the library's own file layout: only
// files inside the program's folders are ever removed or moved.
#include "CVLDataModel.h"
#include "CVLFileManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLPersistentIDManager.h"
#include "CVLSongLibraryServices.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Files = CVLMediaItemLocalData_Files;

namespace {

// Gives each test its own temporary root with the program's five folders beneath it. The tests
// also use a "music" folder that is never registered with the file manager, so files there count
// as the user's.
class SongLibraryFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        files = std::make_shared<CVLFileManager>();
        files->setApplicationLibraryDirectory(path("library"));
        files->setCachedDataDirectory(path("caches"));
        files->setOfflineDataDirectory(path("offline"));
        files->setCriticalDataDirectory(path("critical"));
        files->setTmpDataDirectory(path("tmp"));
        // The services are installed through a free function, so they are shared state outside the
        // fixture. They get the fixture's own registry, which lets a test ask that same object
        // which ids are in use.
        Files::setLibraryServices(std::make_shared<CVLSongLibraryServices>(files, registry));
    }
    // Without this the next user of the file operations would still reach services whose folders
    // lie under a deleted temporary root.
    void TearDown() override { Files::setLibraryServices(nullptr); }

    QString path(const QString &relative)
    {
        const QString p = root.filePath(relative);
        // A name without a suffix is taken as a folder and created itself; otherwise only its
        // parent is created. So "caches" makes the folder caches, while "offline/Song.mp3" makes
        // only offline.
        QDir().mkpath(QFileInfo(p).suffix().isEmpty() ? p : QFileInfo(p).absolutePath());
        return p;
    }
    QString touch(const QString &relative)
    {
        // Takes a path relative to the root. Opening for writing truncates an existing file, so
        // calling this twice for one name is fine, and the file is closed when f leaves scope.
        const QString p = path(relative);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return p;
    }
    // Call this inside performAndWait, as the tests do, because the context has a private queue.
    std::shared_ptr<CVLMediaItemLocalData> song(const QString &file)
    {
        auto s = CVLMediaItemLocalData_Enhancements::createInContext(context);
        Files::setCachedAudioDataURLAsPath(*s, file);
        return s;
    }

    QTemporaryDir root;
    std::shared_ptr<CVLFileManager> files;
    std::shared_ptr<CVLPersistentIDManager> registry = std::make_shared<CVLPersistentIDManager>();
    std::shared_ptr<pf::ManagedObjectContext> context =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                         pf::PersistentStoreCoordinator::create(CVLDataModel::model()));
};

} // namespace

TEST_F(SongLibraryFiles, RemovingCacheFilesTakesOnlyTheProgramsOwnCopy)
{
    struct Case {
        const char *name;
        const char *file; // the song's audio file
        bool audioFileGoes;
    };
    // The second row shares its file name with the own copy but lies in another folder, so the
    // outcome must depend on the folder and not on the name.
    for (const Case &c : {Case{"own copy", "offline/Song.mp3", true},
                          Case{"user's file, same name as an own copy", "music/Song.mp3", false},
                          Case{"user's file", "music/Other.mp3", false}}) {
        // Made anew in each round, because the first row removes it.
        const QString own = touch(QStringLiteral("offline/Song.mp3"));
        const QString audio = touch(QString::fromLatin1(c.file));
        // The side file's name is derived from the audio path by the file manager, then made
        // relative again because touch() expects a path below the root.
        const QString waveform = files->cachedDataFilenameFor(audio, QStringLiteral("waveformdata"), QString());
        touch(QDir(root.path()).relativeFilePath(waveform));
        context->performAndWait([&] { Files::removeCacheFiles(*song(audio)); });
        EXPECT_EQ(!QFile::exists(audio), c.audioFileGoes) << c.name;
        EXPECT_FALSE(QFile::exists(waveform)) << c.name << ": side files in the caches always go";
        // In the first row both paths are the same file, which has just been removed, so this
        // check applies only to the other rows.
        if (audio != own) {
            EXPECT_TRUE(QFile::exists(own)) << c.name << ": another song's copy stays";
        }
    }
}

TEST_F(SongLibraryFiles, RepairingALocationMovesOnlyFilesInTheProgramsFolders)
{
    struct Case {
        const char *name;
        const char *file;
        bool moved;
    };
    for (const Case &c : {Case{"in the caches, import location taken", "caches/Take.mp3", true},
                          Case{"user's folder, import location taken", "music/Take.mp3", false},
                          Case{"already in place", "offline/Take.mp3", false}}) {
        // Occupies the name at the import location. A file moved there from the caches must
        // therefore take another name, Take-1.mp3; in the third row this is the song's own file.
        touch(QStringLiteral("offline/Take.mp3"));
        const QString audio = touch(QString::fromLatin1(c.file));
        context->performAndWait([&] {
            auto s = song(audio);
            EXPECT_EQ(Files::fixFileLocationForMildType(*s), c.moved) << c.name;
            EXPECT_EQ(QFile::exists(audio), !c.moved) << c.name;
            if (c.moved) {
                const QString now = Files::cachedAudioDataURLAsPath(*s);
                EXPECT_EQ(QFileInfo(now).fileName(), "Take-1.mp3") << c.name;
                EXPECT_TRUE(QFile::exists(now)) << c.name;
                // Clears the moved file away so that Take-1.mp3 is not left behind for the
                // following rounds.
                QFile::remove(now);
            }
        });
    }
}

TEST_F(SongLibraryFiles, SongIDsComeFromTheRegistry)
{
    context->performAndWait([&] {
        auto s = song(QString());
        CVLMediaItemLocalData_Enhancements::getUniquePersistentID(*s);
        const QVariant id = s->persistentID();
        // A failure here leaves only the lambda, which is enough to skip the checks that need a
        // valid id.
        ASSERT_TRUE(id.isValid());
        EXPECT_TRUE(registry->persistentIDInUse(id, CVLMediaItemLocalData_Enhancements::kPersistentIDDomain));
        // The record is still held by s afterwards, so the id has to be given back by the deletion
        // itself and not by the object's destruction.
        context->deleteObject(s);
        EXPECT_FALSE(registry->persistentIDInUse(id, CVLMediaItemLocalData_Enhancements::kPersistentIDDomain));
    });
}
