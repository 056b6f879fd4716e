#include "PractyxCloudBackupData.h"

#include <QMultiHash>

std::shared_ptr<PractyxCloudBackupData> PractyxCloudBackupData::practyxCloudBackupDataWithKey(
    const QString &key, const QVariantMap &dictionary)
{
    auto data = std::make_shared<PractyxCloudBackupData>();
    data->m_key = key;
    data->m_dictionary = dictionary;
    return data;
}

QList<QVariantMap> PractyxCloudBackupData::trackDataArray() const
{
    QList<QVariantMap> tracks;
    for (const QVariant &entry : m_dictionary.value(kTrackDataKey).toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            tracks.append(entry.toMap());
    return tracks;
}

QList<PractyxCloudBackupItemRef> PractyxCloudBackupData::backupItems()
{
    std::lock_guard lock(m_lock);
    if (!m_items) {
        QList<PractyxCloudBackupItemRef> items;
        QMultiHash<size_t, qsizetype> byHash;
        for (const QVariantMap &track : trackDataArray()) {
            auto item = PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(track);
            const size_t hash = item->hash();
            bool repeated = false;
            for (auto it = byHash.constFind(hash); it != byHash.cend() && it.key() == hash && !repeated; ++it)
                repeated = items[it.value()]->isEqual(*item);
            if (repeated)
                continue;
            byHash.insert(hash, items.size());
            items.append(item);
        }
        m_items = items;
    }
    return *m_items;
}
