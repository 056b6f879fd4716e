/*
 * Keeps a map of values in memory and mirrors it in one JSON file. Each access takes the store's
 * mutex and first reloads the file if its time or size differs from what was last seen; a change
 * then rewrites the whole file. toJson() and fromJson() translate between QVariant and JSON, with
 * tagged objects for the kinds JSON lacks. The folder path has a mutex of its own, since it is
 * shared by all stores.
 */
#include "CloudKeyValueStore.h"

#include "AtomicFile.h"
#include "Log.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace pf {
namespace {

// A file of any size could be dropped into a synced folder; this one stays small.
constexpr qint64 kMaximumFileBytes = 1024 * 1024;

// JSON has no type for dates or bytes, so each is stored as an object with this single key.
const QString kDateTag = QStringLiteral("$date");
const QString kDataTag = QStringLiteral("$data");

// Guards folderOverride(). Both are built on first use, so they are ready even for a call made
// during static initialisation.
std::mutex &folderMutex()
{
    static std::mutex m;
    return m;
}

QString &folderOverride()
{
    static QString path;
    return path;
}

QJsonValue toJson(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        // Stored in UTC, so machines in different time zones read the same instant: 12:00 at
        // +02:00 is written as 10:00Z.
        return QJsonObject{{kDateTag, v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QByteArray:
        return QJsonObject{{kDataTag, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QVariant &item : v.toList())
            a.append(toJson(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Kept as a 64-bit integer, because a double would lose digits beyond 2^53.
        return QJsonValue(v.toLongLong());
    default:
        return QJsonValue::fromVariant(v);
    }
}

QVariant fromJson(const QJsonValue &j)
{
    switch (j.type()) {
    case QJsonValue::Bool:
        return j.toBool();
    case QJsonValue::Double: {
        const double d = j.toDouble();
        // The minimum serves as the mark for "not an integer": 2.5 yields it and stays a double,
        // while 3 becomes a qint64. For large integers both sides of the comparison round alike,
        // so the exact value is kept.
        const qint64 i = j.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() && double(i) == d)
            return i;
        return d;
    }
    case QJsonValue::String:
        return j.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &item : j.toArray())
            list.append(fromJson(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject o = j.toObject();
        // A tag counts only when it is the sole key; an object with further keys is read as an
        // ordinary map.
        if (o.size() == 1 && o.contains(kDateTag))
            return QDateTime::fromString(o.value(kDateTag).toString(), Qt::ISODateWithMs).toUTC();
        if (o.size() == 1 && o.contains(kDataTag))
            return QByteArray::fromBase64(o.value(kDataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = o.begin(); it != o.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}

} // namespace

QString cloudFolderPath()
{
    std::lock_guard lock(folderMutex());
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Practyx/Cloud");
}

void setCloudFolderPath(const QString &path)
{
    std::lock_guard lock(folderMutex());
    folderOverride() = path;
}

std::shared_ptr<CloudKeyValueStore> CloudKeyValueStore::defaultStore()
{
    static std::mutex mutex;
    static std::shared_ptr<CloudKeyValueStore> store;
    // cloudFolderPath() has released the folder mutex before the lock below is taken, so the two
    // are not held together.
    const QString path = cloudFolderPath() + QLatin1Char('/') + QLatin1String(kFileName);
    std::lock_guard lock(mutex);
    // After a change of folder a new store replaces this one; callers still holding the old
    // pointer go on with the old file.
    if (!store || store->filePath() != path)
        store = std::make_shared<CloudKeyValueStore>(path);
    return store;
}

CloudKeyValueStore::CloudKeyValueStore(const QString &filePath) : m_filePath(filePath) {}

// The caller must hold m_mutex. A missing file counts as an empty store and gives true; false
// means the file could not be read, and the values loaded before stay in place.
bool CloudKeyValueStore::reloadIfChangedLocked(bool force)
{
    const QFileInfo info(m_filePath);
    if (!info.exists()) {
        m_values.clear();
        m_loadedModification = {};
        // No real file has this size, so one that appears later is sure to be loaded.
        m_loadedSize = -1;
        return true;
    }
    if (!force && info.lastModified() == m_loadedModification && info.size() == m_loadedSize)
        return true;
    QFile file(m_filePath);
    if (info.size() > kMaximumFileBytes || !file.open(QIODevice::ReadOnly)) {
        // The remembered time and size are left as they were, so the next access tries again.
        PF_LOG(QStringLiteral("cannot read %1").arg(m_filePath));
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        PF_LOG(QStringLiteral("ignoring damaged %1: %2").arg(m_filePath, error.errorString()));
        // Damaged content reads as empty. Its time and size are still remembered below, so it is
        // not parsed and logged again on each access until the file changes.
        m_values.clear();
    } else {
        m_values = fromJson(doc.object()).toMap();
    }
    m_loadedModification = info.lastModified();
    m_loadedSize = info.size();
    return true;
}

bool CloudKeyValueStore::writeLocked()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const Status written =
        writeFileAtomically(m_filePath, QJsonDocument(toJson(m_values).toObject()).toJson(QJsonDocument::Indented));
    if (!written) {
        PF_LOG(written.error().localizedDescription());
        return false;
    }
    // Remembers the file just written; otherwise the next access would take our own write for a
    // foreign change and load it again.
    const QFileInfo info(m_filePath);
    m_loadedModification = info.lastModified();
    m_loadedSize = info.size();
    return true;
}

QVariant CloudKeyValueStore::objectForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked(false);
    return m_values.value(key);
}

void CloudKeyValueStore::setObject(const QVariant &value, const QString &key)
{
    std::lock_guard lock(m_mutex);
    // The whole map is written back, so changes another machine made to other keys have to be
    // picked up first or they would be overwritten.
    reloadIfChangedLocked(false);
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
    writeLocked();
}

void CloudKeyValueStore::removeObjectForKey(const QString &key)
{
    setObject(QVariant(), key);
}

QVariantMap CloudKeyValueStore::dictionaryRepresentation()
{
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked(false);
    return m_values;
}

bool CloudKeyValueStore::synchronize()
{
    std::lock_guard lock(m_mutex);
    // Forced, so even a change that left time and size the same is noticed.
    return reloadIfChangedLocked(true);
}

} // namespace pf
