/*
 * Builds value records of songs from music-library items, from own songs or from stored maps, and
 * writes them back as maps. The helpers in summarydata settle what counts as missing, and both the
 * factories and the reading of maps go through them, so a value is judged alike wherever it comes
 * from. The array factories drop objects that are no song, while the list conversions of the
 * stored form keep one entry per record.
 */
#include "CVLMediaItemSummaryData.h"

#include "CVLIMediaItem.h"
#include "CVLIPlaylist.h"
#include "CVLMediaItemLocalData.h"

#include <QVariantMap>

namespace summarydata {

// Accepts text alone and converts nothing: a stored number 5 reads as missing, not as "5". An
// empty text counts as present.
std::optional<QString> textOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Tells a null QString, which becomes missing, from an empty one, which stays a present "".
std::optional<QString> presentText(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

std::optional<qint64> numberOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // Only number types pass. A text such as "12" or a bool falls to the default and reads as
    // missing.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    // Values above the signed range turn negative: 18446744073709551615 becomes -1.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // The persistent IDs of the music library use all 64 bits: keep the bits.
        return qint64(value.toULongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The range is tested before the cast, because casting a double beyond qint64 is
        // undefined; NaN fails the comparisons as well. The cast back then admits whole numbers
        // only: 3.0 gives 3, 3.5 gives nothing.
        if (d >= -9.2e18 && d <= 9.2e18 && double(qint64(d)) == d)
            return qint64(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Text of blanks alone counts as none, so "  " gives nothing and " A " gives "A".
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString orNil(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("(null)");
}

} // namespace summarydata

using namespace summarydata;

CVLMediaItemSummaryData CVLMediaItemSummaryData::mediaItemSummaryDataFromMPMediaItem(const CVLIMediaItem &item)
{
    CVLMediaItemSummaryData summary;
    summary.title = presentText(item.cvlTitleAsString());
    summary.album = presentText(item.cvlAlbumAsString());
    summary.artist = presentText(item.cvlArtistAsString());
    // numberOf() brings signed and unsigned IDs to one signed form, so records with the same 64
    // bits compare equal whatever integer type the source used.
    summary.persistentID = numberOf(item.cvlPersistentIDAsNumber());
    return summary;
}

CVLMediaItemSummaryData
CVLMediaItemSummaryData::mediaItemSummaryDataFromMediaItemLocalData(const CVLMediaItemLocalData &song)
{
    CVLMediaItemSummaryData summary;
    summary.title = presentText(song.title());
    summary.album = presentText(song.albumTitle());
    summary.artist = presentText(song.artist());
    summary.persistentID = numberOf(song.persistentID());
    return summary;
}

QList<CVLMediaItemSummaryData>
CVLMediaItemSummaryData::mediaItemSummaryArrayFromMPMediaItemArray(const QList<pf::ObjectRef> &objects)
{
    QList<CVLMediaItemSummaryData> out;
    out.reserve(objects.size());
    for (const pf::ObjectRef &object : objects) {
        std::shared_ptr<CVLIMediaItem> item = std::dynamic_pointer_cast<CVLIMediaItem>(object);
        // The object is tried as a playlist entry only after the direct cast has failed. A null
        // object fails both casts.
        if (!item)
            if (const auto entry = std::dynamic_pointer_cast<CVLIPlaylistItem>(object))
                item = entry->mediaItem();
        // Skipped objects leave no gap, so the result can be shorter than the input and its
        // indexes need not match. The same goes for the own-song version below.
        if (item)
            out.append(mediaItemSummaryDataFromMPMediaItem(*item));
    }
    return out;
}

QList<CVLMediaItemSummaryData>
CVLMediaItemSummaryData::mediaItemSummaryArrayFromMediaItemLocalDataArray(const QList<pf::ObjectRef> &objects)
{
    QList<CVLMediaItemSummaryData> out;
    out.reserve(objects.size());
    for (const pf::ObjectRef &object : objects)
        if (const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
            out.append(mediaItemSummaryDataFromMediaItemLocalData(*song));
    return out;
}

std::optional<QString> CVLMediaItemSummaryData::albumArtistTitleString() const
{
    const auto a = trimmedOrNone(album);
    const auto b = trimmedOrNone(artist);
    // The arg() overload with several arguments replaces all markers in one pass, so a "%2" inside
    // an album name stays as it is. With album " Blue " and artist "Ann" the result is "Blue -
    // Ann"; with a blank artist it is "Blue".
    if (a && b)
        return QStringLiteral("%1 - %2").arg(*a, *b);
    if (a)
        return a;
    return b;
}

QVariant CVLMediaItemSummaryData::toVariant() const
{
    QVariantMap map;
    if (title)
        map.insert(kTitleKey, *title);
    if (album)
        map.insert(kAlbumKey, *album);
    if (artist)
        map.insert(kArtistKey, *artist);
    // Stored as qint64 explicitly, a type numberOf() accepts when the map is read back.
    if (persistentID)
        map.insert(kPersistentIDKey, QVariant::fromValue<qint64>(*persistentID));
    return map;
}

CVLMediaItemSummaryData CVLMediaItemSummaryData::fromVariant(const QVariant &value)
{
    CVLMediaItemSummaryData summary;
    // Anything but a map gives a record with all four values missing, not a failure.
    if (value.typeId() != QMetaType::QVariantMap)
        return summary;
    const QVariantMap map = value.toMap();
    // An absent key yields an invalid QVariant, which textOf() and numberOf() turn back into a
    // missing value. This mirrors toVariant(), which leaves such keys out.
    summary.title = textOf(map.value(kTitleKey));
    summary.album = textOf(map.value(kAlbumKey));
    summary.artist = textOf(map.value(kArtistKey));
    summary.persistentID = numberOf(map.value(kPersistentIDKey));
    return summary;
}

QVariantList CVLMediaItemSummaryData::toVariantList(const QList<CVLMediaItemSummaryData> &summaries)
{
    QVariantList out;
    out.reserve(summaries.size());
    for (const auto &summary : summaries)
        out.append(summary.toVariant());
    return out;
}

QList<CVLMediaItemSummaryData> CVLMediaItemSummaryData::fromVariantList(const QVariantList &values)
{
    QList<CVLMediaItemSummaryData> out;
    out.reserve(values.size());
    // An unreadable value still adds an empty record, so the positions in the queue are kept.
    for (const QVariant &value : values)
        out.append(fromVariant(value));
    return out;
}

bool CVLMediaItemSummaryData::isEqual(const QVariant &other) const
{
    // The types must match exactly: the map form of an equal record compares as unequal here.
    if (other.metaType() == QMetaType::fromType<CVLMediaItemSummaryData>())
        return isEqualToMediaItemSummaryData(other.value<CVLMediaItemSummaryData>());
    return false;
}

QString CVLMediaItemSummaryData::description() const
{
    return QStringLiteral("{\r\ttitle: %1\r\talbum: %2\r\tartist: %3\r\tpid: %4\r}")
        .arg(orNil(title), orNil(album), orNil(artist),
             persistentID ? QString::number(*persistentID) : QStringLiteral("(null)"));
}
