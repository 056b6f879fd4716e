#pragma once
// Songs and playlists as they leave the browser's lists, and the pasteboard
// they travel on. A song record carries its persistent ID, a playlist record
// its name path; both read back from whatever another program offers (plain
// text, a URL), so a drop target never has to look at raw MIME data.
//
// Qt's MIME data holds one item; a drag carries many. The items travel
// together under a type of our own, and the first item's types are also
// offered on their own for other programs. Everything read here may come
// from another program: it is bounded, and what cannot be read is none.
#include "CVLMediaPlaylist.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>

#include <functional>
#include <memory>
#include <optional>

class CVLMediaItemLocalData;
class CVLMediaController;

namespace CVLPasteboardTypes {
inline const QString kPersistentID = QStringLiteral("application/x-practyx-persistent-id");
inline const QString kPlaylist = QStringLiteral("application/x-practyx-playlist");
inline const QString kPlainText = QStringLiteral("text/plain;charset=utf-8");
inline const QString kURIList = QStringLiteral("text/uri-list");
inline const QString kMozURL = QStringLiteral("text/x-moz-url");
// The items of a drag together.
inline const QString kItems = QStringLiteral("application/x-practyx-pasteboard-items");
[[nodiscard]] bool isURLType(const QString &type);
// The plain-text types a reader takes as text.
[[nodiscard]] bool isPlainTextType(const QString &type);
} // namespace CVLPasteboardTypes

// One pasteboard item: its data by type, in the order written.
using CVLPasteboardItem = QList<QPair<QString, QByteArray>>;

namespace CVLPasteboard {
// What a reading of the items may cost.
constexpr qsizetype kMaximumItemsBytes = 256 * 1024 * 1024;
constexpr qsizetype kMaximumItems = 1'000'000;

// New MIME data carrying the items.
[[nodiscard]] QMimeData *mimeDataWithItems(const QList<CVLPasteboardItem> &items);
// The items of the data: those of a drag of ours, else the data's own
// formats as one item; none without data.
[[nodiscard]] QList<CVLPasteboardItem> items(const QMimeData *data);
// Reads the items of our own form in `bytes`, one at a time; an item's data
// views `bytes` and lasts only for the call. False for damage (the items
// before it were visited).
[[nodiscard]] bool visitItems(const QByteArray &bytes, const std::function<void(const CVLPasteboardItem &)> &visit);
// Whether any item offers the type.
[[nodiscard]] bool offersType(const QMimeData *data, const QString &type);
} // namespace CVLPasteboard

// How a record reads a type: a text, or the bytes as they are.
enum class CVLPasteboardReading { AsData = 0, AsString = 1 };

class DraggableMediaItemLocalData {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;

    // Reads the song once, on its queue.
    [[nodiscard]] static DraggableMediaItemLocalData draggableItemFromMediaItemLocalData(const Song &song);
    // The same for songs of one context, read in one visit to its queue.
    [[nodiscard]] static QList<DraggableMediaItemLocalData>
    draggableItemsFromMediaItemLocalData(const QList<Song> &songs);
    // A music-library item, or the item of a playlist entry.
    [[nodiscard]] static DraggableMediaItemLocalData draggableItemFromMPMediaItem(const pf::ObjectRef &item);

    std::optional<qint64> persistentID;
    // Never written to a pasteboard.
    QString fileUrlAsString;

    [[nodiscard]] QStringList writableTypes() const;
    // None for a type this record does not write.
    [[nodiscard]] QVariant pasteboardPropertyListForType(const QString &type) const;
    [[nodiscard]] CVLPasteboardItem pasteboardItem() const;
    // New MIME data with the records' items, as mimeDataWithItems writes them.
    [[nodiscard]] static QMimeData *mimeDataWithRecords(const QList<DraggableMediaItemLocalData> &records);

    [[nodiscard]] static const QStringList &readableTypes();
    [[nodiscard]] static CVLPasteboardReading readingOptionsForType(const QString &type);
    [[nodiscard]] static DraggableMediaItemLocalData initWithPasteboardPropertyList(const QVariant &propertyList,
                                                                                    const QString &type);
};

class DraggableMediaPlaylist {
public:
    // The playlist's name path, read once on its queue.
    [[nodiscard]] static DraggableMediaPlaylist draggableItemFromMediaPlaylist(const CVLMediaPlaylistRef &playlist);

    QString path; // null: none

    [[nodiscard]] QStringList writableTypes() const;
    [[nodiscard]] QVariant pasteboardPropertyListForType(const QString &type) const;
    [[nodiscard]] CVLPasteboardItem pasteboardItem() const;

    [[nodiscard]] static const QStringList &readableTypes();
    [[nodiscard]] static CVLPasteboardReading readingOptionsForType(const QString &type);
    [[nodiscard]] static DraggableMediaPlaylist initWithPasteboardPropertyList(const QVariant &propertyList,
                                                                               const QString &type);
};

namespace CVLPasteboard {
// The record of one item, read by the first of the record's readable types
// it offers; none when it offers none.
template <class Record> std::optional<Record> readObject(const CVLPasteboardItem &item)
{
    for (const QString &type : Record::readableTypes()) {
        const auto found = std::find_if(item.cbegin(), item.cend(), [&](const auto &entry) {
            return entry.first == type ||
                   (CVLPasteboardTypes::isPlainTextType(type) && CVLPasteboardTypes::isPlainTextType(entry.first)) ||
                   (CVLPasteboardTypes::isURLType(type) && CVLPasteboardTypes::isURLType(entry.first));
        });
        if (found == item.cend())
            continue;
        // Records keep no bytes of the list they are read from.
        const QVariant list = Record::readingOptionsForType(found->first) == CVLPasteboardReading::AsString
                                  ? QVariant(QString::fromUtf8(found->second))
                                  : QVariant(found->second);
        return Record::initWithPasteboardPropertyList(list, found->first);
    }
    return std::nullopt;
}

// One record per item; items offering no readable type are left out.
template <class Record> QList<Record> readObjects(const QMimeData *data)
{
    QList<Record> records;
    const auto add = [&](const CVLPasteboardItem &item) {
        if (auto record = readObject<Record>(item))
            records.append(*record);
    };
    if (data && data->hasFormat(CVLPasteboardTypes::kItems) && visitItems(data->data(CVLPasteboardTypes::kItems), add))
        return records;
    records.clear();
    for (const CVLPasteboardItem &item : items(data))
        add(item);
    return records;
}
} // namespace CVLPasteboard

// Whether an object is one of the music library's read-only kinds.
[[nodiscard]] bool conformsToMediaItemProtocol(const pf::Object *object);
[[nodiscard]] bool conformsToPlaylistProtocol(const pf::Object *object);
[[nodiscard]] bool conformsToPlaylistItemProtocol(const pf::Object *object);
