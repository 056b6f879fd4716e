#pragma once
// One backup file: a gzip stream of the keyed archive of the backup
// dictionary. Reading goes through a decompressed cache (the archive without
// compression, in the caches folder, under the identity of the file it came
// from), so that a backup is inflated once while it stays the same;
// writing replaces the file atomically, never leaving half a backup.
//
// While a backup is inflated a lock file names the inflating process (its id
// and the boot it runs in). A lock found again at the next inflation means
// the inflation of that file did not finish: when its process still runs the
// read fails with kLockedErrorCode; when it does not, the lock is stale (the
// process ended, say by a crash) and is removed, and the inflation goes
// ahead. Inflations of one backup within this process wait for each other.
#include "PractyxCloudBackupData.h"

#include "DispatchQueue.h"
#include "Error.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QByteArray>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class PractyxCloudBackupDocument {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.corvellasoft.practyx.cloudbackup.document");
    static constexpr qint64 kLockedErrorCode = 5723;
    // The POSIX-domain code of an inflated archive that holds no backup dictionary;
    // the number backup files carry between platforms, not this system's errno.
    static constexpr qint64 kCouldNotDecompressErrorCode = 96;
    static inline const QString kFilePathErrorKey = QStringLiteral("NSFilePath");
    static inline const QString kFileExtension = QStringLiteral("pxcfgdata");
    static inline const QString kLockFileExtension = QStringLiteral("ziplock");
    static inline const QString kLockFileFolder = QStringLiteral("PractyxCloudBackupDocument");
    static inline const QString kCompressedType = QStringLiteral("compressed");
    static inline const QString kUncompressedType = QStringLiteral("uncompressed");
    // File-name prefixes: automatic and user backups, and automatic ones of an older scheme.
    static inline const QString kAutomaticBackupPrefix = QStringLiteral("acb2_");
    static inline const QString kUserBackupPrefix = QStringLiteral("ucb_");
    static inline const QString kOldAutomaticBackupPrefix = QStringLiteral("acb_");
    // The most a backup may inflate to.
    static constexpr qsizetype kMaximumInflatedSize = qsizetype(256) * 1024 * 1024;
    // A whole library's backup holds tens of values per song: the archive
    // limits are raised for backups (and only for them) to take a few tens of
    // thousands of songs, still bounded by the inflation cap.
    static constexpr NSKeyedUnarchiver_CVLEnhancements::Limits kArchiveLimits{
        kMaximumInflatedSize, 8'000'000, NSKeyedUnarchiver_CVLEnhancements::kMaximumNestingDepth, 8'000'000,
        kMaximumInflatedSize};

    explicit PractyxCloudBackupDocument(const QUrl &fileURL);

    // The one serial queue default reads share, at background priority.
    static std::shared_ptr<pf::DispatchQueue> readFileBackgroundQueue();
    // A prefix followed by the fixed word of every backup's stem.
    static QString backupKeyForKeyPrefix(const QString &prefix);
    // The backup file name (its key) for a stem, a creation time in seconds
    // since 2001-01-01 and a host name (its "local" extension dropped, then cut to
    // its last 16 characters).
    static QString backupFileName(const QString &stem, double dateCreated, const QString &hostName);
    // The decompressed cache of a backup file.
    static QUrl cloudURLToCachedFileURL(const QUrl &fileURL);

    const QUrl &fileURL() const { return m_fileURL; }
    QString key() const;
    QString localizedName();

    const std::optional<QVariantMap> &backupDictionary() const { return m_backupDictionary; }
    // Made once from the key and the dictionary when read while unset.
    PractyxCloudBackupDataRef backupData();
    void setBackupData(PractyxCloudBackupDataRef data) { m_backupData = std::move(data); }
    QUrl decompressedCachedFileURL();
    QString zipLockFile();

    // Reads the file synchronously on `queue` (the caller waits; a caller
    // already running on that queue reads in place); no queue reads in place.
    [[nodiscard]] bool readFromURL(const QUrl &url, pf::Error *error);
    [[nodiscard]] bool readFromURL(const QUrl &url, pf::Error *error, const std::shared_ptr<pf::DispatchQueue> &queue);
    // Loads the decompressed cache when it was made from the file as it is now
    // (its size, modification time and the hash of its head); else removes it
    // and answers false. A read of the file's bytes that follows (as
    // "compressed" contents) makes the cache again under that identity.
    [[nodiscard]] bool loadCurrentCache();
    // "compressed": the bytes of a backup file; "uncompressed": a dictionary.
    [[nodiscard]] bool loadFromContents(const QVariant &contents, const QString &typeName, pf::Error *error);
    // The bytes of the file for `backupData`'s dictionary; none without backup data.
    [[nodiscard]] std::optional<QByteArray> contentsForType(const QString &typeName, pf::Error *error);
    // Writes the file in place of the old one; the callback learns whether it worked.
    void saveToURL(const QUrl &url, const std::function<void(bool)> &completionHandler);
    [[nodiscard]] bool writeToURL(const QUrl &url, pf::Error *error);
    void openWithCompletionHandler(const std::function<void(bool)> &completionHandler);
    void closeWithCompletionHandler(const std::function<void(bool)> &completionHandler);

private:
    bool loadCompressed(const QByteArray &bytes, pf::Error *error);
    QVariantMap withFileURL(QVariantMap dictionary) const;

    QUrl m_fileURL;
    std::optional<QVariantMap> m_backupDictionary;
    PractyxCloudBackupDataRef m_backupData;
    QUrl m_decompressedCachedFileURL;
    QString m_zipLockFile;
    QByteArray m_sourceIdentity; // of the file whose bytes are being read; empty: no cache is made
};

using PractyxCloudBackupDocumentRef = std::shared_ptr<PractyxCloudBackupDocument>;
