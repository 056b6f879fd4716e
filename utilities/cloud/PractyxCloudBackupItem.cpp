#include "PractyxCloudBackupItem.h"

#include "CVLPersistentIDManager.h"
#include "NSString_CVLDrawing.h"
#include "Object.h"

#include <QHash>

namespace {

// JSON's null arrives as a null pointer, a property list's as the null marker.
bool absent(const QVariant &value)
{
    return pf::isNilOrNull(value) || value.typeId() == QMetaType::Nullptr;
}

} // namespace

std::shared_ptr<PractyxCloudBackupItem>
PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(const QVariantMap &dictionary)
{
    auto item = std::make_shared<PractyxCloudBackupItem>();
    item->m_dictionary = dictionary;
    return item;
}

std::shared_ptr<PractyxCloudBackupItem> PractyxCloudBackupItem::practyxCloudBackupItemSearchingForPersistentID(
    qint64 persistentID)
{
    auto item = std::make_shared<PractyxCloudBackupItem>();
    item->m_searchKey = true;
    item->m_persistentID = std::optional<qint64>(persistentID);
    return item;
}

QString PractyxCloudBackupItem::text(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    return absent(value) ? QString(QLatin1String("")) : value.toString();
}

QString PractyxCloudBackupItem::title() const
{
    if (!m_title)
        m_title = text(kTitleKey);
    return *m_title;
}

QString PractyxCloudBackupItem::artist() const
{
    if (!m_artist)
        m_artist = text(kArtistKey);
    return *m_artist;
}

QString PractyxCloudBackupItem::albumTitle() const
{
    if (!m_albumTitle)
        m_albumTitle = text(kAlbumTitleKey);
    return *m_albumTitle;
}

std::optional<qint64> PractyxCloudBackupItem::persistentID() const
{
    if (!m_persistentID) {
        const QVariant asString = m_dictionary.value(kPersistentIDAsStringKey);
        const QVariant asNumber = m_dictionary.value(kPersistentIDKey);
        if (!absent(asString))
            m_persistentID = std::optional<qint64>(CVLPersistentIDManager::persisentIDFromString(asString.toString()));
        else if (!absent(asNumber))
            m_persistentID = std::optional<qint64>(CVLPersistentIDManager::signedPersistentID(asNumber).toLongLong());
        else
            m_persistentID = std::optional<qint64>();
    }
    return *m_persistentID;
}

QVariant PractyxCloudBackupItem::persistentIDAsVariant() const
{
    const auto id = persistentID();
    return id ? QVariant(*id) : QVariant();
}

QString PractyxCloudBackupItem::cachedAudioDataURL() const
{
    if (!m_cachedAudioDataURL) {
        const QVariant value = m_dictionary.value(kCachedAudioDataURLKey);
        m_cachedAudioDataURL = absent(value) ? QString() : value.toString();
    }
    return *m_cachedAudioDataURL;
}

double PractyxCloudBackupItem::playbackDuration() const
{
    const QVariant value = m_dictionary.value(kPlaybackDurationKey);
    return absent(value) ? 0.0 : value.toDouble();
}

quint64 PractyxCloudBackupItem::restorationValue()
{
    if (m_restorationPlaylistCount != 0)
        return 1;
    if (m_restorationValueIsSet)
        return m_restorationValue;
    m_restorationValue = m_restorationType == RestorationFromMusicLibrary ? 10 : 2;
    m_restorationValueIsSet = true;
    return m_restorationValue;
}

// Equality must be an equivalence for a hash to agree with it: an entry that
// has an ID is one song, named by it, and an entry without is named by its
// texts; the two kinds never meet, or A(ID 1) = B(no ID) = C(ID 2) would make
// every entry of one title one song, and deduplicating a backup quadratic.
bool PractyxCloudBackupItem::isEqual(const PractyxCloudBackupItem &other) const
{
    const auto mine = persistentID();
    const auto theirs = other.persistentID();
    if (mine || theirs)
        return mine == theirs;
    return NSString_CVLDrawing::string(title(), other.title()) && NSString_CVLDrawing::string(albumTitle(), other.albumTitle()) &&
           NSString_CVLDrawing::string(artist(), other.artist());
}

size_t PractyxCloudBackupItem::hash() const
{
    if (const auto id = persistentID())
        return qHash(*id);
    return qHashMulti(0, title(), albumTitle(), artist());
}
