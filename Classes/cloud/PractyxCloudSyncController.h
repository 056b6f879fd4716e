#pragma once
// The single owner of the backups: where they lie, the catalogue of every
// backup of every computer of the user, writing automatic and user backups,
// thinning this computer's automatic ones, restores, settings-file imports
// and the takeover of backups older versions kept in the shared key-value
// store.
//
// Backups lie in the local backups folder ("Config Export" of the offline
// data folder) until the user chooses a sync folder: a folder that a sync
// client keeps in step across the user's computers. Then that folder is the
// container, its "Config Export" the backups folder, and its key-value file
// the shared store. A watch on the folders stands in for the metadata query;
// its changes are batched before a scan.
//
// A user's settings must never be lost: every file is written through a
// temporary file and a rename, a backup leaves the catalogue only when its
// file is gone, thinning keeps the newest and never touches user backups or
// other computers' backups, and a file set aside as damaged is removed from
// the backups folder only once its copy in the quarantine exists.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupDocument.h"
#include "PractyxCloudBackupPlaylist.h"
#include "PractyxCloudRestoreStats.h"

#include "CloudKeyValueStore.h"
#include "DispatchQueue.h"
#include "Error.h"
#include "Object.h"
#include "Predicate.h"
#include "UserDefaults.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CVLFileManager;
class CVLMediaController;
class CVLMediaItemLocalData;
class QFileSystemWatcher;
class QTimer;

class PractyxCloudSyncController : public pf::Object {
public:
    PF_KEY_TABLE

    // ---- stored keys ----
    // The sync folder the user chose (ours; empty or absent: none).
    static inline const QString kSyncFolderPathDefaultsKey =
        QStringLiteral("com.corvellasoft.practyx.cloud.syncFolderPath");
    // The identity of the sync folder last seen, removed while there is none.
    static inline const QString kUbiquityIdentityTokenDefaultsKey =
        QStringLiteral("com.corvellasoft.practyx.UbiquityIdentityToken");
    static inline const QString kAutoImportIfNecessaryDefaultsKey = PractyxCloudBackupData::kAutoImportDefaultsKey;
    static inline const QString kRemoveExtraSongsFromPlaylistsDefaultsKey =
        QStringLiteral("removeExtraSongsFromPlaylists");
    static inline const QString kBackupItemsSortOrderDefaultsKey =
        QStringLiteral("com.corvellasoft.PractyxCloudSyncController.backupItemsSortOrder");
    static inline const QString kBackupItemsSortAscendingDefaultsKey =
        QStringLiteral("com.corvellasoft.PractyxCloudSyncController.backupItemsSortAscending");
    // In the shared key-value store: how many user backups the sheet saved.
    static inline const QString kNumUserBackupsKey = QStringLiteral("kPractyxCloudSyncNumUserBackupsKey");
    // Key-value-store backups of older versions.
    static inline const QString kKVSUserBackupPrefix = QStringLiteral("ucb/");
    static inline const QString kKVSAutomaticBackupPrefix = QStringLiteral("acb/");

    // ---- names ----
    static inline const QString kBackupsFolderName = QStringLiteral("Config Export");
    static inline const QString kIdentityFileName = QStringLiteral(".practyx-identity");
    static inline const QString kQuarantineFolderName = QStringLiteral("Quarantine");
    static constexpr int kQuarantineCapacity = 10;
    static inline const QString kBadFileExistsNotificationName =
        QStringLiteral("kPractyxCloudSyncControllerBadFileExistsNotificationName");
    static inline const QString kAutomaticBackupNameKey = QStringLiteral("%@ Automatic Backup (%@)");
    static inline const QString kFilterTemplate =
        QStringLiteral("(backupName contains[cd] $FILTER) || (dateCreatedFormatted contains[cd] $FILTER)");

    // ---- backup dictionary keys (beside those of the backup model) ----
    static inline const QString kVersionKey = QStringLiteral("version");
    static inline const QString kDeviceNameKey = QStringLiteral("deviceName");
    static inline const QString kDeviceModelKey = QStringLiteral("deviceModel");
    static inline const QString kShortUUIDKey = QStringLiteral("shortUUID");
    static inline const QString kPlaylistsKey = QStringLiteral("playlists");

    // ---- observable properties, announced by hand ----
    static inline const QString kAutoImportIfNecessaryKey = QStringLiteral("autoImportIfNecessary");
    static inline const QString kRemoveExtraSongsFromPlaylistsKey = QStringLiteral("removeExtraSongsFromPlaylists");
    static inline const QString kBackupItemsSortOrderKey = QStringLiteral("backupItemsSortOrder");
    static inline const QString kBackupItemsSortAscendingKey = QStringLiteral("backupItemsSortAscending");
    // Announced on the main queue after every change of the catalogue.
    static inline const QString kAvailableConfigBackupsKey = QStringLiteral("availableConfigBackups");

    // ---- thinning windows, seconds from the newest ----
    static constexpr double kHourWindow = 3600;
    static constexpr double kDayWindow = 86400;
    static constexpr double kWeekWindow = 604800;
    static constexpr double kMonthWindow = 2419200;
    // Retries of a scan that met files still arriving.
    static constexpr int kMaximumScanRetries = 5;

    // What a controller works over; the shared one takes every default.
    struct Setup {
        // The song library; none: the program's once it has been made.
        std::function<std::shared_ptr<CVLMediaController>()> library;
        std::shared_ptr<CVLFileManager> fileManager; // none: the shared one
        std::shared_ptr<pf::UserDefaults> defaults;  // none: the standard defaults
        // Seconds since 2001-01-01 UTC; none: the system clock.
        std::function<double()> clock;
        QString hostName;  // none: this computer's, without "local"
        QString shortUUID; // none: the installation's
        // How long folder changes are gathered before a scan.
        std::chrono::milliseconds batchingInterval = std::chrono::seconds(8);
        // The pause before a scan that met files still arriving runs again.
        std::chrono::milliseconds retryInterval = std::chrono::seconds(2);
        // A file changed more recently than this may still be arriving.
        std::chrono::milliseconds settleTime = std::chrono::seconds(2);
    };

    // The program's controller, made on the first call (on the main thread)
    // and never destroyed.
    static std::shared_ptr<PractyxCloudSyncController> sharedPractyxCloudSyncController();
    // A controller of its own (tests, benchmarks), started at once.
    static std::shared_ptr<PractyxCloudSyncController> create(Setup setup);
    ~PractyxCloudSyncController() override;

    // ---- queues ----
    static std::shared_ptr<pf::DispatchQueue> availableBackupsBackgroundQueue();
    static std::shared_ptr<pf::DispatchQueue> updateStatusBackgroundQueue();
    static std::shared_ptr<pf::DispatchQueue> updateiCloudTokenBackgroundQueue();

    // ---- folders ----
    // The sync folder's backups folder while one is held, else the local one.
    [[nodiscard]] QUrl urlForDocuments();
    [[nodiscard]] QUrl urlForConfigFileWithKey(const QString &key);
    [[nodiscard]] QUrl localURLForDocuments();
    [[nodiscard]] QUrl ubiquityURLForDocuments();
    [[nodiscard]] QUrl ubiquityContainerURL() const;
    [[nodiscard]] QString currentiCloudToken() const;
    // Looks at the chosen sync folder again (its identity on the token
    // queue, the switch on the main thread); only a real change acts.
    void setupiCloudToken();
    // Holds the container (none: the local folder); main thread only.
    // Choosing a folder moves this computer's local backups into it; leaving
    // one moves nothing out.
    void setUbiquityContainerURL(const QUrl &url);
    // Moves every backup file of `from` into `to`; the callback on the main queue.
    void migrateToCloud(bool toCloud, const QUrl &from, const QUrl &to, std::function<void()> completionHandler);

    // ---- catalogue ----
    void synchronize();
    // Starts a scan unless one runs; returns at once.
    void updateAvailableConfigBackups();
    // Newest first; the same list until a change.
    [[nodiscard]] QList<PractyxCloudBackupDataRef> availableConfigBackups();
    void setAvailableConfigBackups(std::nullptr_t);
    // The catalogue by file location.
    [[nodiscard]] QHash<QUrl, PractyxCloudBackupDataRef> mutableConfigBackups() const;
    bool loadingAvailableConfigBackups() const { return m_loading.load(); }
    void removeBackupForKey(const QString &key);
    void removeBackups(const QStringList &keys);
    // Deletes the file and its decompressed cache on a global queue.
    void coordinatedRemovalOfURL(const QUrl &url);
    // Sets a file whose fresh read found it damaged aside, then removes it.
    void removeBadBackupDocument(const PractyxCloudBackupDocumentRef &document, const pf::Error &error);
    [[nodiscard]] QString badFilePath() const;
    void flushBackupItems();
    void suspendProcessingQueue();
    void resumeProcessingQueue();
    // The watch's batched change: a scan, and a look at the key-value store.
    void metaDataQueryDidUpdate();

    // ---- identity of this computer ----
    QString deviceName() const { return m_deviceName; }
    QString deviceModel() const { return m_deviceModel; }
    QString hostName() const { return m_hostName; }
    QString shortHostname() const;
    QString shortUUID() const { return m_shortUUID; }
    QString devicePlatformString() const { return QStringLiteral("Linux"); }
    QString backupNamePrefix() const { return devicePlatformString(); }

    // ---- creating backups ----
    [[nodiscard]] static QString backupKeyForKeyPrefix(const QString &prefix);
    // Of the whole configuration (no song) or of one song.
    [[nodiscard]] QVariantMap
    currentConfigDictionaryWithName(const QString &name, const std::shared_ptr<CVLMediaItemLocalData> &song = nullptr);
    [[nodiscard]] PractyxCloudBackupDataRef createBackupWithPrefix(const QString &prefix, const QString &name,
                                                                   const QVariantMap &dictionary,
                                                                   quint32 maxBackupsPerDevice);
    [[nodiscard]] PractyxCloudBackupDataRef doesEquivalentBackupExist(const QVariantMap &dictionary,
                                                                      const QString &stem, bool *empty);
    [[nodiscard]] static bool isTrackArrayEqualToTrackArray(const std::optional<QVariantList> &a,
                                                            const std::optional<QVariantList> &b);
    [[nodiscard]] static bool doesPlaylistArrayEqualPlaylistArray(const std::optional<QVariantList> &a,
                                                                  const std::optional<QVariantList> &b);
    void createAutomatedConfigBackup();
    void createUserConfigBackupWithName(const QString &name);
    void createCurrentSongConfigBackupWithName(const QString &name, const std::shared_ptr<CVLMediaItemLocalData> &song);
    [[nodiscard]] qint64 numUserConfigBackups();
    void purgeOldAutomaticBackups(quint32 unused);
    void purgeAutomaticBackups();
    [[nodiscard]] QList<PractyxCloudBackupDataRef> autoBackupsForDevice();

    // ---- restores and imports ----
    void restoreFromCloudBackupData(const PractyxCloudBackupDataRef &backup,
                                    const QList<PractyxCloudBackupPlaylistRef> &playlists,
                                    const QList<PractyxCloudBackupItemRef> &items,
                                    PractyxCloudRestoreStats::ProgressBlock progress);
    [[nodiscard]] QVariantMap restoreEqualizerPresetsFromCloudBackupData(const PractyxCloudBackupDataRef &backup);
    [[nodiscard]] static quint64 backupPlaylistNumberOfItemsRecusive(const PractyxCloudBackupPlaylistRef &playlist);
    [[nodiscard]] PractyxCloudBackupDataRef importUserConfig(const QUrl &fileURL, const QString &name,
                                                             pf::Error *error);
    [[nodiscard]] PractyxCloudBackupDataRef addUserBackupFromImportedConfigDictionary(const QVariant &dictionary,
                                                                                      const QString &name);
    void migrateOldKVSUserBackups();
    [[nodiscard]] std::shared_ptr<pf::CloudKeyValueStore> defaultStore() const;
    // Where the sync folder choice and the restore options are kept.
    [[nodiscard]] const std::shared_ptr<pf::UserDefaults> &userDefaults() const { return m_defaults; }

    // ---- options of the restore window ----
    bool autoImportIfNecessary() const { return m_autoImportIfNecessary; }
    void setAutoImportIfNecessary(bool value);
    bool removeExtraSongsFromPlaylists() const { return m_removeExtraSongsFromPlaylists; }
    void setRemoveExtraSongsFromPlaylists(bool value);
    qint32 backupItemsSortOrder() const { return m_backupItemsSortOrder; }
    void setBackupItemsSortOrder(qint32 value);
    bool backupItemsSortAscending() const { return m_backupItemsSortAscending; }
    void setBackupItemsSortAscending(bool value);
    void setupBackupItemsSortDefaults();
    [[nodiscard]] static std::optional<pf::Predicate> backupDataFilterPredicateForString(const QString &text);

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // For tests: whether the folder watch has a batch waiting, and whether
    // the first look at the sync folder is done.
    [[nodiscard]] bool hasPendingFolderChange() const;
    [[nodiscard]] bool identityChecked() const;

private:
    explicit PractyxCloudSyncController(Setup setup);
    void start();
    double now() const;
    std::shared_ptr<CVLMediaController> library() const;
    std::shared_ptr<CVLFileManager> fileManager() const;

    struct Identity {
        QUrl container;
        QString token;
    };
    // Works out the chosen folder and its identity; may touch the disk.
    Identity readIdentity();
    void applyIdentity(const Identity &identity);
    void watchFolders();
    void folderChanged();

    void scan();
    // Reads one file found by a scan; false when it should be tried again later.
    enum class ReadOutcome { Read, Skipped, NotYet };
    ReadOutcome readFoundFile(const QUrl &url);
    void invalidateOnMain();
    void announceCatalogueChange();
    void removeStaleCaches();
    bool isThisComputers(const PractyxCloudBackupData &backup) const;

    Setup m_setup;
    std::shared_ptr<pf::UserDefaults> m_defaults;
    QString m_deviceName;
    QString m_deviceModel;
    QString m_hostName;
    QString m_shortUUID;

    mutable std::mutex m_availableConfigBackupsLock; // the catalogue and its sorted form
    QHash<QUrl, PractyxCloudBackupDataRef> m_mutableConfigBackups;
    QSet<QUrl> m_savesUnderWay; // entered, their files not written yet
    std::optional<QList<PractyxCloudBackupDataRef>> m_availableConfigBackups;
    std::mutex m_updateConfigBackupsLock; // the start of a scan
    std::atomic<bool> m_loading{false};
    int m_retryCount = 0; // the catalogue queue's own

    mutable std::mutex m_folderLock; // the folders and the identity
    QUrl m_ubiquityContainerURL;
    QString m_currentiCloudToken;
    QUrl m_localURLForDocuments;
    QUrl m_ubiquityURLForDocuments;
    bool m_identityKnown = false;
    bool m_loggedMissingFolder = false;

    bool m_backgroundQueueSuspended = false;
    // Set on the main thread, read by scans and restores.
    std::atomic<bool> m_autoImportIfNecessary{true};
    std::atomic<bool> m_removeExtraSongsFromPlaylists{true};
    qint32 m_backupItemsSortOrder = 4;
    bool m_backupItemsSortAscending = false;

    // Main thread: the folder watch and its batching.
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<QTimer> m_batchTimer;
};

using PractyxCloudSyncControllerRef = std::shared_ptr<PractyxCloudSyncController>;
