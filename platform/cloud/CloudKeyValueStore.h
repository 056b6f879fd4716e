#pragma once
// The cloud folder's key-value store: a few small values shared by the user's
// machines through whatever keeps the cloud folder in sync. One JSON file; every
// change is written through at once, and a change made by another machine is
// seen on the next read.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

namespace pf {

// The cloud folder (default: <data directory>/Practyx/Cloud). Setting an empty
// path returns to the default.
QString cloudFolderPath();
void setCloudFolderPath(const QString &path);

class CloudKeyValueStore {
public:
    // The store in the current cloud folder.
    static std::shared_ptr<CloudKeyValueStore> defaultStore();

    explicit CloudKeyValueStore(const QString &filePath);

    // Values keep their kind: bool, integer, double, text, data, date, and lists and
    // dictionaries of these. nil for an absent key.
    QVariant objectForKey(const QString &key);
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    QVariantMap dictionaryRepresentation();
    // Reads the file again; false when it exists but cannot be read.
    bool synchronize();

    QString filePath() const { return m_filePath; }

    static constexpr const char *kFileName = "KeyValueStore.json";

private:
    bool reloadIfChangedLocked(bool force);
    bool writeLocked();

    const QString m_filePath;
    std::mutex m_mutex;
    QVariantMap m_values;
    QDateTime m_loadedModification;
    qint64 m_loadedSize = -1;
};

} // namespace pf
