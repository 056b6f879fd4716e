#pragma once
// One backup as the restore and the settings-file import use it: the backup
// dictionary and its songs, decoded on first use into entries in which a song
// equal to an earlier one is left out.
#include "PractyxCloudBackupItem.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class PractyxCloudBackupData {
public:
    static inline const QString kTrackDataKey = QStringLiteral("trackData");
    static inline const QString kBackupNameKey = QStringLiteral("backupName");
    // The location of the file a dictionary was read from; in memory only, never archived.
    static inline const QString kCompressedFileURLKey = QStringLiteral("compressedFileURL");

    static std::shared_ptr<PractyxCloudBackupData> practyxCloudBackupDataWithKey(const QString &key,
                                                                                 const QVariantMap &dictionary);

    const QString &key() const { return m_key; }
    const QVariantMap &backupDictionary() const { return m_dictionary; }
    QString backupName() const { return m_dictionary.value(kBackupNameKey).toString(); }
    // The song-settings dictionaries of "trackData" (entries that are not maps are passed over).
    QList<QVariantMap> trackDataArray() const;
    // The decoded songs in the backup's order, each once.
    QList<PractyxCloudBackupItemRef> backupItems();

private:
    QString m_key;
    QVariantMap m_dictionary;
    std::mutex m_lock;
    std::optional<QList<PractyxCloudBackupItemRef>> m_items;
};

using PractyxCloudBackupDataRef = std::shared_ptr<PractyxCloudBackupData>;
