/*
 * Turns one song entry of a backup dictionary into typed values. Texts, the ID and the cached
 * audio URL are decoded from the dictionary on first use and kept under m_lock; dates, numbers and
 * audio marks are decoded again at each call. Setters replace the kept value and leave the
 * dictionary as it was. The section identifiers are derived from the texts, and the restoration
 * type picks the image, the tool tip and the restoration value. Equality and hash rest on the ID,
 * or on the texts when there is none.
 */
#include "PractyxCloudBackupItem.h"

#include "CVLBundleStrings.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLPersistentIDManager.h"
#include "NSImage_CVLEnhancements.h"
#include "NSString_CVLDrawing.h"
#include "Object.h"

#include <QHash>
#include <QTimeZone>

namespace {

// JSON's null arrives as a null pointer, a property list's as the null marker.
bool absent(const QVariant &value)
{
    return pf::isNilOrNull(value) || value.typeId() == QMetaType::Nullptr;
}

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

} // namespace

std::shared_ptr<PractyxCloudBackupItem>
PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(const QVariantMap &dictionary)
{
    auto item = std::make_shared<PractyxCloudBackupItem>();
    item->m_dictionary = dictionary;
    item->updateRestorationTypeData();
    return item;
}

// Makes an item to look others up with: it has an ID but no dictionary, and isEqual() and hash()
// go by the ID alone once there is one. Its texts read as empty and its dates as the reference
// date.
std::shared_ptr<PractyxCloudBackupItem>
PractyxCloudBackupItem::practyxCloudBackupItemSearchingForPersistentID(qint64 persistentID)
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

// A stored date is taken as it is; any other value is read as seconds since the start of 2001 in
// UTC, to the millisecond. So 86400.5 becomes 86400500 ms, half a second into 2 January 2001. An
// absent value gives the reference date itself, so callers do not get an invalid date for a
// missing key.
QDateTime PractyxCloudBackupItem::date(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    if (absent(value))
        return referenceDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    return referenceDate().addMSecs(qint64(value.toDouble() * 1000.0));
}

double PractyxCloudBackupItem::number(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    return absent(value) ? 0.0 : value.toDouble();
}

// The field is filled from the dictionary once, and from then on the kept value wins, including
// one put there by a setter before the first read. The lock is held across text(), which must
// therefore not take m_lock itself.
QString PractyxCloudBackupItem::keptText(std::optional<QString> &field, const QString &key) const
{
    std::lock_guard lock(m_lock);
    if (!field)
        field = text(key);
    return *field;
}

QString PractyxCloudBackupItem::title() const
{
    return keptText(m_title, kTitleKey);
}
QString PractyxCloudBackupItem::artist() const
{
    return keptText(m_artist, kArtistKey);
}
QString PractyxCloudBackupItem::albumTitle() const
{
    return keptText(m_albumTitle, kAlbumTitleKey);
}
QString PractyxCloudBackupItem::notes() const
{
    return keptText(m_notes, kNotesKey);
}

void PractyxCloudBackupItem::setTitle(const QString &value)
{
    std::lock_guard lock(m_lock);
    m_title = value;
    // The section identifier was made from the old title; dropping it makes sectionIdentifier()
    // derive it again at its next call. The artist and album setters do the same for theirs.
    m_sectionIdentifier.reset();
}

void PractyxCloudBackupItem::setArtist(const QString &value)
{
    std::lock_guard lock(m_lock);
    m_artist = value;
    m_artistSectionId.reset();
}

void PractyxCloudBackupItem::setAlbumTitle(const QString &value)
{
    std::lock_guard lock(m_lock);
    m_albumTitle = value;
    m_albumTitleSectionId.reset();
}

void PractyxCloudBackupItem::setNotes(const QString &value)
{
    std::lock_guard lock(m_lock);
    m_notes = value;
}

// The caller must hold m_lock. The outer optional tells whether the ID was looked up, the inner
// one whether there is an ID, so an entry without one is searched only once. When the dictionary
// has both forms, the string decides and the number is ignored.
std::optional<qint64> PractyxCloudBackupItem::persistentIDLocked() const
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

std::optional<qint64> PractyxCloudBackupItem::persistentID() const
{
    std::lock_guard lock(m_lock);
    return persistentIDLocked();
}

// True only once the ID is known to be none, by a lookup or by setPersistentID(). Before that it
// is false even if the dictionary has no ID, since nothing is decoded here.
bool PractyxCloudBackupItem::persistentIDIsNil() const
{
    std::lock_guard lock(m_lock);
    return m_persistentID && !*m_persistentID;
}

void PractyxCloudBackupItem::setPersistentID(std::optional<qint64> value)
{
    std::lock_guard lock(m_lock);
    // Fills the outer optional even when the value is empty, so clearing the ID means "known to be
    // none" and the dictionary is not asked again.
    m_persistentID = value;
}

QVariant PractyxCloudBackupItem::persistentIDAsVariant() const
{
    const auto id = persistentID();
    return id ? QVariant(*id) : QVariant();
}

QString PractyxCloudBackupItem::cachedAudioDataURL() const
{
    std::lock_guard lock(m_lock);
    if (!m_cachedAudioDataURL) {
        const QVariant value = m_dictionary.value(kCachedAudioDataURLKey);
        // Absence is kept as a null string, which is what cachedAudioDataURLisNil() tests for;
        // like persistentIDIsNil(), that test does not start a lookup.
        m_cachedAudioDataURL = absent(value) ? QString() : value.toString();
    }
    return *m_cachedAudioDataURL;
}

bool PractyxCloudBackupItem::cachedAudioDataURLisNil() const
{
    std::lock_guard lock(m_lock);
    return m_cachedAudioDataURL && m_cachedAudioDataURL->isNull();
}

void PractyxCloudBackupItem::setCachedAudioDataURL(const QString &value)
{
    std::lock_guard lock(m_lock);
    m_cachedAudioDataURL = value;
}

QDateTime PractyxCloudBackupItem::lastAccessedDate() const
{
    return date(kLastAccessedDateKey);
}
QDateTime PractyxCloudBackupItem::dateAdded() const
{
    return date(kDateAddedKey);
}
double PractyxCloudBackupItem::playbackDuration() const
{
    return number(kPlaybackDurationKey);
}
double PractyxCloudBackupItem::bpm() const
{
    return number(kBpmKey);
}

QVariantList PractyxCloudBackupItem::audioMarks() const
{
    const QVariant value = m_dictionary.value(kAudioMarksKey);
    // Anything but a list, a missing key included, counts as no marks.
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QString PractyxCloudBackupItem::sectionIdentifier() const
{
    // Read before locking, because title() takes m_lock itself; the artist and album versions
    // follow the same order.
    const QString source = title();
    std::lock_guard lock(m_lock);
    if (!m_sectionIdentifier)
        m_sectionIdentifier = CVLMediaItemLocalData_Enhancements::sectionIdentifierFromTitle(source);
    return *m_sectionIdentifier;
}

QString PractyxCloudBackupItem::artistSectionId() const
{
    const QString source = artist();
    std::lock_guard lock(m_lock);
    if (!m_artistSectionId)
        m_artistSectionId = CVLMediaItemLocalData_Enhancements::sectionIdentifierFromTitle(source);
    return *m_artistSectionId;
}

QString PractyxCloudBackupItem::albumTitleSectionId() const
{
    const QString source = albumTitle();
    std::lock_guard lock(m_lock);
    if (!m_albumTitleSectionId)
        m_albumTitleSectionId = CVLMediaItemLocalData_Enhancements::sectionIdentifierFromTitle(source);
    return *m_albumTitleSectionId;
}

void PractyxCloudBackupItem::setRestorationType(int type)
{
    m_restorationType.store(type, std::memory_order_relaxed);
    updateRestorationTypeData();
}

void PractyxCloudBackupItem::updateRestorationTypeData()
{
    // Image and tool tip follow from the type; what is kept is that they exist.
    m_hasRestorationTypeData.store(true, std::memory_order_relaxed);
}

QString PractyxCloudBackupItem::imageNameForRestorationType(int type)
{
    switch (type) {
    case RestorationInLibrary:
        return kStatusAvailableImageName;
    case RestorationFromMusicLibrary:
        return kStatusPartiallyAvailableImageName;
    // The type is a plain int, so a number outside the known cases also ends up as unavailable,
    // here and in the tool tip.
    default:
        return kStatusUnavailableImageName;
    }
}

QString PractyxCloudBackupItem::toolTipForRestorationType(int type)
{
    // The keys name the other music library; the English texts name the music folder, which is ours.
    switch (type) {
    case RestorationInLibrary:
        return CVLBundleStrings::localizedString(QStringLiteral("Song has already been imported into Practyx."),
                                                 QStringLiteral("Song has already been imported into Practyx."),
                                                 QStringLiteral("Localizable"));
    case RestorationFromMusicLibrary:
        return CVLBundleStrings::localizedString(
            QStringLiteral("Song is not in Practyx but can be automatically imported from iTunes."),
            QStringLiteral("Song is not in Practyx but can be imported from your music folder."),
            QStringLiteral("Localizable"));
    default:
        return CVLBundleStrings::localizedString(
            QStringLiteral("Song has not been imported and cannot be found in iTunes."),
            QStringLiteral("Song has not been imported and cannot be found in your music folder."),
            QStringLiteral("Localizable"));
    }
}

QString PractyxCloudBackupItem::restorationTypeImageName() const
{
    // The name is worked out from the current type at each call, so it cannot lag behind
    // setRestorationType(). While the flag is unset it is empty, and restorationTypeImage() then
    // returns a null image.
    return m_hasRestorationTypeData.load(std::memory_order_relaxed) ? imageNameForRestorationType(restorationType())
                                                                    : QString();
}

QImage PractyxCloudBackupItem::restorationTypeImage() const
{
    const QString name = restorationTypeImageName();
    return name.isEmpty() ? QImage() : NSImage_CVLEnhancements::imageNamed(name);
}

QString PractyxCloudBackupItem::restorationTypeToolTip() const
{
    return m_hasRestorationTypeData.load(std::memory_order_relaxed) ? toolTipForRestorationType(restorationType())
                                                                    : QString();
}

// A nonzero playlist count gives 1 and goes before the kept value, without replacing it. Otherwise
// the first call settles the value, 10 for a song from the music library and 2 for other types,
// and a later setRestorationType() does not alter it: set the type first.
quint64 PractyxCloudBackupItem::restorationValue()
{
    if (m_restorationPlaylistCount != 0)
        return 1;
    if (m_restorationValueIsSet)
        return m_restorationValue;
    m_restorationValue = restorationType() == RestorationFromMusicLibrary ? 10 : 2;
    m_restorationValueIsSet = true;
    return m_restorationValue;
}

// Equality must be an equivalence for a hash to agree with it: an entry that
// has an ID is one song, named by it, and an entry without is named by its
// texts; the two kinds never meet, or A(ID 1) = B(no ID) = C(ID 2) would make
// every entry of one title one song, and deduplicating a backup quadratic.
bool PractyxCloudBackupItem::isEqual(const PractyxCloudBackupItem &other) const
{
    if (this == &other)
        return true;
    // Each call locks and releases its own item, so the two locks are not held together and
    // comparing a with b while another thread compares b with a cannot deadlock.
    const auto mine = persistentID();
    const auto theirs = other.persistentID();
    // With an ID on one side only, the optionals differ and the items are unequal, whatever their
    // texts: ID 1 against no ID is false, ID 1 against ID 1 is true.
    if (mine || theirs)
        return mine == theirs;
    return NSString_CVLDrawing::string(title(), other.title()) &&
           NSString_CVLDrawing::string(albumTitle(), other.albumTitle()) &&
           NSString_CVLDrawing::string(artist(), other.artist());
}

// Must use the same fields as isEqual(), in the same two cases. Changing the ID, or the texts of
// an item without one, changes the hash, so do not do it while the item is a key in a hash
// container.
size_t PractyxCloudBackupItem::hash() const
{
    if (const auto id = persistentID())
        return qHash(*id);
    return qHashMulti(0, title(), albumTitle(), artist());
}
