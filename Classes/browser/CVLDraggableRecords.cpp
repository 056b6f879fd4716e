#include "CVLDraggableRecords.h"

#include "CVLIPlaylist.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QDataStream>
#include <QIODevice>

namespace cvldraggablerecords {

// Marks the items container, so damaged or foreign data is not taken for one.
constexpr quint32 kItemsMagic = 0x50585049; // "PXPI"

std::optional<qint64> persistentIDFromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
        // The store keeps IDs as signed 64-bit values: an unsigned one above
        // that range is the same bits.
        return qint64(value.toULongLong());
    default:
        return std::nullopt;
    }
}

std::optional<QList<CVLPasteboardItem>> parseItems(const QByteArray &bytes)
{
    if (bytes.size() > CVLPasteboard::kMaximumItemsBytes)
        return std::nullopt;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 count = 0;
    in >> magic >> count;
    if (in.status() != QDataStream::Ok || magic != kItemsMagic || count > CVLPasteboard::kMaximumItems)
        return std::nullopt;
    QList<CVLPasteboardItem> items;
    for (quint32 i = 0; i < count; ++i) {
        quint32 types = 0;
        in >> types;
        // Each entry costs at least its two lengths, so a count beyond what
        // the bytes can hold is damage.
        if (in.status() != QDataStream::Ok || qsizetype(types) * 8 > bytes.size())
            return std::nullopt;
        CVLPasteboardItem item;
        for (quint32 t = 0; t < types; ++t) {
            QString type;
            QByteArray data;
            in >> type >> data;
            if (in.status() != QDataStream::Ok)
                return std::nullopt;
            item.append({type, data});
        }
        items.append(item);
    }
    return items;
}

} // namespace cvldraggablerecords

using namespace cvldraggablerecords;

bool CVLPasteboardTypes::isURLType(const QString &type)
{
    return type == kURIList || type == kMozURL;
}

bool CVLPasteboardTypes::isPlainTextType(const QString &type)
{
    return type == QLatin1String("text/plain") || type.startsWith(QLatin1String("text/plain;"));
}

// ---- the pasteboard ----

QMimeData *CVLPasteboard::mimeDataWithItems(const QList<CVLPasteboardItem> &items)
{
    auto *data = new QMimeData;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kItemsMagic << quint32(items.size());
        for (const CVLPasteboardItem &item : items) {
            out << quint32(item.size());
            for (const auto &[type, value] : item)
                out << type << value;
        }
    }
    data->setData(CVLPasteboardTypes::kItems, bytes);
    // Other programs see the first item offering each type.
    QStringList offered;
    for (const CVLPasteboardItem &item : items)
        for (const auto &[type, value] : item)
            if (!offered.contains(type)) {
                offered.append(type);
                data->setData(type, value);
            }
    return data;
}

QList<CVLPasteboardItem> CVLPasteboard::items(const QMimeData *data)
{
    if (!data)
        return {};
    if (data->hasFormat(CVLPasteboardTypes::kItems))
        if (auto parsed = parseItems(data->data(CVLPasteboardTypes::kItems)))
            return *parsed;
    CVLPasteboardItem item;
    for (const QString &format : data->formats())
        if (format != CVLPasteboardTypes::kItems)
            item.append({format, data->data(format)});
    if (item.isEmpty())
        return {};
    return {item};
}

bool CVLPasteboard::offersType(const QMimeData *data, const QString &type)
{
    // Every item's types are also offered at the top.
    return data && data->hasFormat(type);
}

// ---- songs ----

DraggableMediaItemLocalData DraggableMediaItemLocalData::draggableItemFromMediaItemLocalData(const Song &song)
{
    DraggableMediaItemLocalData record;
    if (!song)
        return record;
    song->cvlPerformBlockAndWait([&] {
        record.persistentID = persistentIDFromVariant(song->persistentID());
        record.fileUrlAsString = song->cachedAudioDataURL();
    });
    return record;
}

DraggableMediaItemLocalData DraggableMediaItemLocalData::draggableItemFromMPMediaItem(const pf::ObjectRef &object)
{
    DraggableMediaItemLocalData record;
    std::shared_ptr<CVLIMediaItem> item = std::dynamic_pointer_cast<CVLIMediaItem>(object);
    if (conformsToPlaylistItemProtocol(object.get()))
        item = std::static_pointer_cast<CVLIPlaylistItem>(object)->mediaItem();
    if (!item)
        return record;
    record.persistentID = qint64(item->persistentID());
    const QUrl path = item->pathURL();
    if (!path.isEmpty())
        record.fileUrlAsString = path.toString(QUrl::FullyEncoded);
    return record;
}

QStringList DraggableMediaItemLocalData::writableTypes() const
{
    return {CVLPasteboardTypes::kPersistentID};
}

QVariant DraggableMediaItemLocalData::pasteboardPropertyListForType(const QString &type) const
{
    if (type != CVLPasteboardTypes::kPersistentID)
        return {};
    return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(persistentID ? QVariant(*persistentID)
                                                                                    : QVariant());
}

CVLPasteboardItem DraggableMediaItemLocalData::pasteboardItem() const
{
    CVLPasteboardItem item;
    for (const QString &type : writableTypes())
        item.append({type, pasteboardPropertyListForType(type).toByteArray()});
    return item;
}

const QStringList &DraggableMediaItemLocalData::readableTypes()
{
    static const QStringList types{CVLPasteboardTypes::kPersistentID, CVLPasteboardTypes::kPlainText,
                                   CVLPasteboardTypes::kURIList};
    return types;
}

CVLPasteboardReading DraggableMediaItemLocalData::readingOptionsForType(const QString &type)
{
    return CVLPasteboardTypes::isPlainTextType(type) || CVLPasteboardTypes::isURLType(type)
               ? CVLPasteboardReading::AsString
               : CVLPasteboardReading::AsData;
}

DraggableMediaItemLocalData DraggableMediaItemLocalData::initWithPasteboardPropertyList(const QVariant &propertyList,
                                                                                        const QString &type)
{
    DraggableMediaItemLocalData record;
    if (CVLPasteboardTypes::isURLType(type))
        return record;
    if (CVLPasteboardTypes::isPlainTextType(type)) {
        record.fileUrlAsString = propertyList.toString();
    } else if (type == CVLPasteboardTypes::kPersistentID) {
        record.persistentID = persistentIDFromVariant(
            NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(propertyList.toByteArray()));
    }
    return record;
}

// ---- playlists ----

DraggableMediaPlaylist DraggableMediaPlaylist::draggableItemFromMediaPlaylist(const CVLMediaPlaylistRef &playlist)
{
    DraggableMediaPlaylist record;
    if (playlist)
        playlist->cvlPerformBlockAndWait([&] { record.path = CVLMediaController::mediaPlaylistPath(playlist); });
    return record;
}

QStringList DraggableMediaPlaylist::writableTypes() const
{
    return {CVLPasteboardTypes::kPlainText, CVLPasteboardTypes::kPlaylist};
}

QVariant DraggableMediaPlaylist::pasteboardPropertyListForType(const QString &type) const
{
    if (type == CVLPasteboardTypes::kPlainText)
        return path;
    if (type == CVLPasteboardTypes::kPlaylist)
        return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(path);
    return {};
}

CVLPasteboardItem DraggableMediaPlaylist::pasteboardItem() const
{
    CVLPasteboardItem item;
    for (const QString &type : writableTypes()) {
        const QVariant value = pasteboardPropertyListForType(type);
        item.append({type, value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray()});
    }
    return item;
}

const QStringList &DraggableMediaPlaylist::readableTypes()
{
    static const QStringList types{CVLPasteboardTypes::kPlainText, CVLPasteboardTypes::kPlaylist,
                                   CVLPasteboardTypes::kURIList};
    return types;
}

CVLPasteboardReading DraggableMediaPlaylist::readingOptionsForType(const QString &type)
{
    return DraggableMediaItemLocalData::readingOptionsForType(type);
}

DraggableMediaPlaylist DraggableMediaPlaylist::initWithPasteboardPropertyList(const QVariant &propertyList,
                                                                              const QString &type)
{
    DraggableMediaPlaylist record;
    if (CVLPasteboardTypes::isURLType(type))
        return record;
    if (CVLPasteboardTypes::isPlainTextType(type)) {
        record.path = propertyList.toString();
    } else if (type == CVLPasteboardTypes::kPlaylist) {
        const QVariant value =
            NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(propertyList.toByteArray());
        if (value.typeId() == QMetaType::QString)
            record.path = value.toString();
    }
    return record;
}

// ---- the music library's kinds ----

bool conformsToMediaItemProtocol(const pf::Object *object)
{
    return dynamic_cast<const CVLIMediaItem *>(object) != nullptr;
}

bool conformsToPlaylistProtocol(const pf::Object *object)
{
    return dynamic_cast<const CVLIPlaylist *>(object) != nullptr;
}

bool conformsToPlaylistItemProtocol(const pf::Object *object)
{
    return dynamic_cast<const CVLIPlaylistItem *>(object) != nullptr;
}
