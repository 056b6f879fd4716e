#pragma once
// A backup controller over a real library in a scratch data directory: a
// fake clock, a fixed host name and installation identifier, short batching
// and retries, and helpers that write backup files as another computer (or
// an older version) would.
#include "MusicLibraryFixture.h"

#include "PractyxCloudBackupDocument.h"
#include "PractyxCloudSyncController.h"

#include "CloudKeyValueStore.h"
#include "TestSupport.h"

#include <QDirIterator>

namespace cloudtest {

using namespace librarytest;
using Cloud = PractyxCloudSyncController;

inline constexpr double kStartTime = 700000000; // seconds since 2001, in 2023
inline const QString kHost = QStringLiteral("studio");
inline const QString kUUID = QStringLiteral("AB12CD34");

struct BackupSpec {
    QString prefix = PractyxCloudBackupDocument::kAutomaticBackupPrefix;
    double date = kStartTime;
    QString host = kHost;
    QString uuid = kUUID; // empty: none written, as older versions did
    QString name = QStringLiteral("backup");
    QVariantList tracks = {QVariantMap{{"title", "A"}}};
};

class CloudSyncFixture : public MusicLibraryFixture {
protected:
    void SetUp() override
    {
        MusicLibraryFixture::SetUp();
        pf::setCloudFolderPath({});
        // The documents keep their caches in the program's caches folder,
        // which outlives a test run in the same process.
        const QString caches = QFileInfo(PractyxCloudBackupDocument::cloudURLToCachedFileURL(
                                             QUrl::fromLocalFile(QStringLiteral("/x.pxcfgdata")))
                                             .toLocalFile())
                                   .absolutePath();
        for (const QString &name : backupFiles(caches))
            QFile::remove(caches + QLatin1Char('/') + name);
    }
    void TearDown() override
    {
        if (cloud) {
            idle();
            std::weak_ptr<Cloud> gone = cloud;
            cloud.reset();
            EXPECT_TRUE(spinUntil([&] { return gone.expired(); }));
        }
        pf::setCloudFolderPath({});
        MusicLibraryFixture::TearDown();
    }

    Cloud::Setup cloudSetup()
    {
        Cloud::Setup s;
        s.library = [this] { return controller; };
        s.fileManager = files;
        s.defaults = defaults;
        s.clock = [this] { return clock; };
        s.hostName = kHost;
        s.shortUUID = kUUID;
        // The watch stays out of the way unless a test is about it: its
        // scans would come at times of their own.
        s.batchingInterval = std::chrono::hours(1);
        s.retryInterval = std::chrono::milliseconds(50);
        s.settleTime = std::chrono::milliseconds(0);
        return s;
    }

    // Makes the controller and waits for its first look at the folders.
    std::shared_ptr<Cloud> start(std::function<void(Cloud::Setup &)> adjust = {})
    {
        auto s = cloudSetup();
        if (adjust)
            adjust(s);
        cloud = Cloud::create(std::move(s));
        EXPECT_TRUE(spinUntil([&] { return cloud->identityChecked(); }));
        idle();
        return cloud;
    }

    // Waits until no scan runs and the main queue's work is done.
    void idle(int milliseconds = 30000)
    {
        EXPECT_TRUE(spinUntil([&] { return !cloud->loadingAvailableConfigBackups(); }, milliseconds));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // A whole scan from start to end.
    void scan(int milliseconds = 30000)
    {
        idle();
        cloud->updateAvailableConfigBackups();
        idle(milliseconds);
    }

    QString localFolder() { return cloud->localURLForDocuments().toLocalFile(); }
    QString folder() { return cloud->urlForDocuments().toLocalFile(); }

    // The backup file names of a folder, sorted.
    static QStringList backupFiles(const QString &path)
    {
        return QDir(path).entryList({QStringLiteral("*.pxcfgdata")}, QDir::Files | QDir::System | QDir::Hidden,
                                    QDir::Name);
    }
    // Waits for queued deletions and moves to leave `count` files.
    bool waitForFileCount(const QString &path, qsizetype count)
    {
        return spinUntil([&] { return backupFiles(path).size() == count; }, 10000);
    }

    QStringList catalogueKeys()
    {
        QStringList keys;
        for (const auto &backup : cloud->availableConfigBackups())
            keys.append(backup->key());
        return keys;
    }

    static QString fileNameFor(const BackupSpec &spec)
    {
        return PractyxCloudBackupDocument::backupFileName(
            PractyxCloudBackupDocument::backupKeyForKeyPrefix(spec.prefix), spec.date, spec.host);
    }

    static QVariantMap dictionaryFor(const BackupSpec &spec)
    {
        QVariantMap d{{"version", 1},
                      {"dateCreated", spec.date},
                      {"hostName", spec.host},
                      {"backupName", spec.name},
                      {"configData", QVariantMap{}},
                      {"playlists", QVariantList{}}};
        if (!spec.uuid.isEmpty())
            d.insert(QStringLiteral("shortUUID"), spec.uuid);
        if (!spec.tracks.isEmpty())
            d.insert(QStringLiteral("trackData"), spec.tracks);
        return d;
    }

    // Writes a backup file into `path` as its maker would; its name.
    static QString writeBackup(const QString &path, const BackupSpec &spec = {})
    {
        QDir().mkpath(path);
        const QString name = fileNameFor(spec);
        const QUrl url = QUrl::fromLocalFile(path + QLatin1Char('/') + name);
        PractyxCloudBackupDocument document(url);
        document.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(name, dictionaryFor(spec)));
        pf::Error error;
        const auto bytes = document.contentsForType(PractyxCloudBackupDocument::kCompressedType, &error);
        EXPECT_TRUE(bytes) << error.description().toStdString();
        // Plainly written: the tests write thousands.
        QFile file(url.toLocalFile());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.value_or(QByteArray()));
        return name;
    }

    // A folder of the test, made.
    QString makeFolder(const QString &relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

    void chooseSyncFolder(const QString &path)
    {
        defaults->setObject(path.isEmpty() ? QVariant() : QVariant(path), Cloud::kSyncFolderPathDefaultsKey);
        cloud->setupiCloudToken();
        EXPECT_TRUE(spinUntil([&] {
            const QUrl held = cloud->ubiquityContainerURL();
            return path.isEmpty() ? held.isEmpty() : held == QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        }));
        idle();
    }

    // A song of the library as an import leaves it: in All Tunes, which the
    // configuration export reads.
    Song librarySong(const QString &title)
    {
        const Song s = newSong(title);
        const auto allTunes = controller->mediaPlaylistAllTunes();
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
            main(), [&] { EXPECT_TRUE(allTunes->addMediaItems({s}).ok()); });
        return s;
    }

    double clock = kStartTime;
    std::shared_ptr<Cloud> cloud;
};

} // namespace cloudtest
