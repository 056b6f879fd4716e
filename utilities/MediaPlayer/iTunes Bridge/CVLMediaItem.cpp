/*
 * Answers queries about one library item from a record that is set at construction and not changed
 * afterwards. Callers reach the data either through the typed getters or by property name:
 * valueForProperty looks the name up in the class key table, whose entries call those same
 * getters. Plain text getters keep a null string null, while their AsString counterparts turn it
 * into an empty one.
 */
#include "CVLMediaItem.h"

#include <QFileInfo>

namespace {

// Only a null string becomes an invalid QVariant; an empty but non-null one is still passed on as
// text.
QVariant textOrNil(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

const pf::KeyTable &CVLMediaItem::classKeyTable()
{
    // Built once, on the first call, and shared by all items, so each entry takes the item as an
    // argument and captures nothing.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add<CVLMediaItem>(CVLIMediaItemPropertyPersistentID,
                               [](const CVLMediaItem &i) { return i.cvlPersistentIDAsNumber(); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyTitle, [](const CVLMediaItem &i) { return textOrNil(i.title()); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyAlbumTitle,
                               [](const CVLMediaItem &i) { return textOrNil(i.album()); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyArtist,
                               [](const CVLMediaItem &i) { return textOrNil(i.artist()); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyPlaybackDuration,
                               [](const CVLMediaItem &i) { return QVariant(i.cvlPlaybackDurationAsInterval()); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyLyrics,
                               [](const CVLMediaItem &i) { return textOrNil(i.lyrics()); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyBeatsPerMinute,
                               [](const CVLMediaItem &i) { return QVariant(qint64(i.cvlBpmValueAsInt())); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyMediaType,
                               [](const CVLMediaItem &i) { return QVariant(i.mediaType()); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyAssetURL, [](const CVLMediaItem &i) { return QVariant(i.assetURL()); })
            .add<CVLMediaItem>(CVLIMediaItemPropertyIsCloudItem,
                               [](const CVLMediaItem &i) { return QVariant(i.cvlIsCloudItem()); });
    return table;
}

CVLMediaItem::CVLMediaItem(pf::MusicLibraryItem record) : m_record(std::move(record)) {}

std::shared_ptr<CVLMediaItem> CVLMediaItem::itemWithRecord(pf::MusicLibraryItem record)
{
    return std::make_shared<CVLMediaItem>(std::move(record));
}

quint64 CVLMediaItem::persistentID() const
{
    return m_record.persistentID;
}

// The variant holds an unsigned 64-bit number, one of the types ITunesCache::keyOf accepts as a
// key.
QVariant CVLMediaItem::cvlPersistentIDAsNumber() const
{
    return QVariant(quint64(m_record.persistentID));
}

QString CVLMediaItem::title() const
{
    return m_record.title;
}

QString CVLMediaItem::cvlTitleAsString() const
{
    // QLatin1String("") gives an empty string that is not null, so a caller testing isNull() sees
    // text here even when the record has no title.
    return m_record.title.isNull() ? QString(QLatin1String("")) : m_record.title;
}

QString CVLMediaItem::artist() const
{
    return m_record.artist;
}

QString CVLMediaItem::cvlArtistAsString() const
{
    return m_record.artist.isNull() ? QString(QLatin1String("")) : m_record.artist;
}

QString CVLMediaItem::album() const
{
    return m_record.album;
}

QString CVLMediaItem::cvlAlbumAsString() const
{
    return m_record.album.isNull() ? QString(QLatin1String("")) : m_record.album;
}

double CVLMediaItem::cvlPlaybackDurationAsInterval() const
{
    return m_record.playbackDuration;
}

int CVLMediaItem::cvlBpmValueAsInt() const
{
    return m_record.beatsPerMinute;
}

// A record flagged as a cloud item stops counting as one once it has a file path.
bool CVLMediaItem::cvlIsCloudItem() const
{
    return m_record.isCloudItem && m_record.filePath.isEmpty();
}

QUrl CVLMediaItem::assetURL() const
{
    // The extension travels in the URL so that callers can tell the file's kind.
    const QString extension = QFileInfo(m_record.filePath).suffix().toLower();
    return QUrl(QStringLiteral("ipod-library://item/item.%1?id=%2").arg(extension).arg(m_record.persistentID));
}

// Unlike assetURL, this points at the file itself, so an item without a path gets an empty URL.
QUrl CVLMediaItem::cvlAssetURLAsURL() const
{
    if (m_record.filePath.isEmpty())
        return {};
    return QUrl::fromLocalFile(m_record.filePath);
}

// A failed look-up gives an invalid QVariant, the same answer as a null title or artist, so
// callers cannot tell the two apart.
QVariant CVLMediaItem::valueForProperty(const QString &property) const
{
    const pf::Result<QVariant> value = valueForKey(property);
    return value.ok() ? value.value() : QVariant();
}

QString CVLMediaItem::lyrics() const
{
    return m_record.lyrics;
}

qint64 CVLMediaItem::mediaType() const
{
    return m_record.mediaType;
}

QString CVLMediaItem::description() const
{
    // The title goes in last, so a "%1" inside it is left as it stands.
    return QStringLiteral("<CVLMediaItem %1 \"%2\">").arg(m_record.persistentID).arg(m_record.title);
}
