/*
 * Turns songs and playlists into small records, packs the records' items into one QMimeData and
 * reads them back. Packing writes all items into a binary container under kItems and offers types
 * on their own beside it; reading goes through visitItems, which checks counts and lengths against
 * the bytes left before using them. Song IDs travel as keyed archives, which IDArchives makes and
 * reads by templates built once, with the general archiver as fallback. Songs and playlists are
 * read on their own queues, after which the records hold plain values.
 */
#include "CVLDraggableRecords.h"

#include "CVLIPlaylist.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QtEndian>

#include <cstring>

namespace cvldraggablerecords {

// Marks the items container, so damaged or foreign data is not taken for one.
constexpr quint32 kItemsMagic = 0x50585049; // "PXPI"

// Only integer variants count as an ID; a string or a floating-point number gives none, even if it
// could be converted. An unsigned 0xffffffffffffffff comes out as -1.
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

// The byte order is fixed, so 1 is written as 00 00 00 01 on every machine, which is what
// ItemsReader::number expects.
void appendNumber(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// The length goes first, so that ItemsReader::bytes knows how far to read; an empty value is just
// a zero length.
void appendBytes(QByteArray &out, const QByteArray &value)
{
    appendNumber(out, quint32(value.size()));
    out.append(value);
}

// Keyed archives of a persistent ID. A drag of thousands of songs writes and
// reads one each; the general archiver and reader cost microseconds apiece.
// Archives of integers of one width differ only in the integer's bytes, so
// one archive per width, made by the archiver itself, serves as a template:
// checked once against the archiver for a third value, and used only where
// it matches byte for byte. Anything else goes the general way.
class IDArchives {
public:
    // The templates are built on first use, and C++ lets only one thread do it. They are constant
    // afterwards, so reading them needs no lock.
    static const IDArchives &shared()
    {
        static const IDArchives archives;
        return archives;
    }
    QByteArray archive(qint64 id) const
    {
        const Template &t = m_templates[widthClass(id)];
        if (!t.usable)
            return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariant(id));
        // This copy shares its storage with the template until patch writes to it; the write
        // detaches it, so the template stays as it was.
        QByteArray bytes = t.bytes;
        patch(bytes, t, id);
        return bytes;
    }
    // The archive's length and bytes appended to `out`, as the items' form has them.
    void appendArchive(QByteArray &out, qint64 id) const
    {
        const Template &t = m_templates[widthClass(id)];
        if (!t.usable) {
            appendBytes(out, archive(id));
            return;
        }
        // The template's size can be written before patching, because setting the integer never
        // changes the archive's length.
        appendNumber(out, quint32(t.bytes.size()));
        const qsizetype start = out.size();
        out.append(t.bytes);
        // The integer's position is counted from where this archive starts in `out`. The data
        // pointer is fetched only after the append, which may have moved the storage.
        patchAt(out.data() + start + t.offset, t.width, id);
    }
    // Recognises an archive by its size and by the bytes before and after the integer, then takes
    // the integer straight out of it. Data that fits no template goes to the general unarchiver,
    // and the result must be an integer variant to count.
    std::optional<qint64> read(const QByteArray &bytes) const
    {
        for (const Template &t : m_templates) {
            if (!t.usable || bytes.size() != t.bytes.size())
                continue;
            const char *a = bytes.constData();
            const char *b = t.bytes.constData();
            if (std::memcmp(a, b, size_t(t.offset)) != 0 || std::memcmp(a + t.offset + t.width, b + t.offset + t.width,
                                                                        size_t(bytes.size() - t.offset - t.width)) != 0)
                continue;
            // The bytes are put together from the highest down: 12 34 gives 0x12, then 0x1234.
            // Eight bytes fill the whole value, so negative IDs come back with their sign.
            quint64 value = 0;
            for (int i = 0; i < t.width; ++i)
                value = (value << 8) | quint8(a[t.offset + i]);
            // Only the archiver's own choice of width is taken here.
            const auto id = qint64(value);
            // The template's place in the array is its width class. A four-byte archive holding 5
            // is therefore not accepted here, since 5 belongs to class 0, and it is left to the
            // general reader.
            if (widthClass(id) == int(&t - m_templates))
                return id;
        }
        return persistentIDFromVariant(NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(bytes));
    }

private:
    // One width class's archive, with the integer's bytes at `offset` for `width` bytes. While
    // `usable` is false the other fields must not be relied on, and the general archiver does the
    // work.
    struct Template {
        QByteArray bytes;
        qsizetype offset = 0;
        int width = 0;
        bool usable = false;
    };
    // 0: one byte, 1: two, 2: four, 3: eight (every negative number too).
    static int widthClass(qint64 id)
    {
        // The negative test has to come first, as a negative ID would otherwise pass for a small
        // one. For example, 200 is class 0, 300 class 1, 70000 class 2, and -1 class 3.
        if (id < 0 || id > 0xffffffffLL)
            return 3;
        return id > 0xffff ? 2 : (id > 0xff ? 1 : 0);
    }
    // Writes the lowest byte last, going backwards: 0x1234 at width 2 puts 34 in the second place
    // and 12 in the first. The width must be that of the ID's class, or its high bytes would be
    // lost.
    static void patchAt(char *at, int width, qint64 id)
    {
        quint64 value = quint64(id);
        for (int i = width - 1; i >= 0; --i) {
            at[i] = char(value & 0xff);
            value >>= 8;
        }
    }
    static void patch(QByteArray &bytes, const Template &t, qint64 id)
    {
        patchAt(bytes.data() + t.offset, t.width, id);
    }
    // Finds where the integer sits in each class's archive by comparing the archives of two
    // probes, then proves the finding on a third. A class that fails any step is skipped and stays
    // unusable, which costs speed but not correctness.
    IDArchives()
    {
        // Each row must stay within its width class. The first two probes of a row differ in every
        // byte of the integer, so the comparison shows its full extent; the third is the check
        // value, negative in the last row.
        const qint64 probes[4][3] = {{0x12, 0x34, 0xa5},
                                     {0x1234, 0x5678, 0xa5c3},
                                     {0x12345678, 0x23456789, 0xa5c3b2e1},
                                     {-0x123456789abcdefLL, 0x123456789abcdefLL, -5}};
        for (int c = 0; c < 4; ++c) {
            Template &t = m_templates[c];
            const auto archive = [](qint64 v) {
                return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariant(v));
            };
            const QByteArray a = archive(probes[c][0]), b = archive(probes[c][1]), check = archive(probes[c][2]);
            // Archives of unequal length cannot share a template, since patching only overwrites
            // bytes.
            if (a.isEmpty() || a.size() != b.size() || a.size() != check.size())
                continue;
            qsizetype first = -1, last = -1;
            // After this loop `first` and `last` enclose every byte in which the two archives
            // differ; both stay -1 if there is none.
            for (qsizetype i = 0; i < a.size(); ++i)
                if (a[i] != b[i]) {
                    first = first < 0 ? i : first;
                    last = i;
                }
            // Classes 0 to 3 have widths 1, 2, 4 and 8.
            t.width = c == 3 ? 8 : 1 << c;
            // The differing bytes must lie within one integer of the class's width.
            if (first < 0 || last - first >= t.width)
                continue;
            // The offset is counted back from the last differing byte: with width 4 and `last` at
            // 93, the integer starts at 90.
            t.offset = last + 1 - t.width;
            t.bytes = a;
            Template trial = t;
            QByteArray patched = a;
            patch(patched, trial, probes[c][2]);
            // One differing byte anywhere, such as a second field that depends on the value, rules
            // the template out.
            t.usable = patched == check;
        }
    }
    Template m_templates[4];
};

// The items' form: the magic number, the types (each a length and UTF-8),
// then per item its entries, each a type's place and the data's length and
// bytes; numbers are 32-bit, big-endian. Read without trusting any length.
class ItemsReader {
public:
    // The reader keeps pointers into `bytes` and copies nothing, so the array must stay alive and
    // unchanged while it is in use.
    explicit ItemsReader(const QByteArray &bytes) : m_at(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}
    // On failure neither the position nor `value` changes.
    bool number(quint32 &value)
    {
        if (m_end - m_at < 4)
            return false;
        value = qFromBigEndian<quint32>(m_at);
        m_at += 4;
        return true;
    }
    // The length is compared with the bytes left before the pointer moves, so the view cannot
    // reach past the end. After a failure the length itself may already be consumed, so the caller
    // has to stop reading.
    bool bytes(QByteArrayView &value)
    {
        quint32 length = 0;
        if (!number(length) || quint64(m_end - m_at) < length)
            return false;
        value = QByteArrayView(m_at, qsizetype(length));
        m_at += length;
        return true;
    }
    // What is left can hold at most this many entries of `size` bytes.
    bool fits(quint32 count, int size) const { return quint64(count) * quint64(size) <= quint64(m_end - m_at); }

private:
    const char *m_at;
    const char *m_end;
};

} // namespace cvldraggablerecords

bool CVLPasteboard::visitItems(const QByteArray &bytes, const std::function<void(const CVLPasteboardItem &)> &visit)
{
    using namespace cvldraggablerecords;
    // The size limit comes first, before anything is parsed or allocated.
    if (bytes.size() > kMaximumItemsBytes)
        return false;
    ItemsReader in(bytes);
    quint32 magic = 0;
    quint32 typeCount = 0;
    // Each type needs at least the four bytes of its length. A count of a million in a container
    // of a few bytes is thus refused here and not partway through the loop.
    if (!in.number(magic) || magic != kItemsMagic || !in.number(typeCount) || !in.fits(typeCount, 4))
        return false;
    QStringList types;
    for (quint32 t = 0; t < typeCount; ++t) {
        QByteArrayView type;
        if (!in.bytes(type))
            return false;
        types.append(QString::fromUtf8(type));
    }
    quint32 count = 0;
    // An item takes at least four bytes, its entry count, even when it has no entries.
    if (!in.number(count) || count > kMaximumItems || !in.fits(count, 4))
        return false;
    // One list for every item, the data viewing `bytes` without copies.
    CVLPasteboardItem item;
    for (quint32 i = 0; i < count; ++i) {
        quint32 entries = 0;
        // The smallest entry is eight bytes: the type's place and a zero length.
        if (!in.number(entries) || !in.fits(entries, 8))
            return false;
        item.clear();
        for (quint32 e = 0; e < entries; ++e) {
            quint32 type = 0;
            QByteArrayView data;
            // With two types the valid places are 0 and 1. The check must come before types.at
            // below, which requires a valid index.
            if (!in.number(type) || type >= quint32(types.size()) || !in.bytes(data))
                return false;
            // fromRawData only points into `bytes`. A visitor that keeps an entry has to copy its
            // data, as items() does.
            item.append({types.at(type), QByteArray::fromRawData(data.data(), data.size())});
        }
        visit(item);
    }
    return true;
}

namespace cvldraggablerecords {

} // namespace cvldraggablerecords

using namespace cvldraggablerecords;

bool CVLPasteboardTypes::isURLType(const QString &type)
{
    return type == kURIList || type == kMozURL;
}

bool CVLPasteboardTypes::isPlainTextType(const QString &type)
{
    // The semicolon belongs to the test: "text/plain;charset=utf-8" matches, while a longer type
    // name such as "text/plainer" does not.
    return type == QLatin1String("text/plain") || type.startsWith(QLatin1String("text/plain;"));
}

// ---- the pasteboard ----

QMimeData *CVLPasteboard::mimeDataWithItems(const QList<CVLPasteboardItem> &items)
{
    // The caller owns the result until it hands it on, for instance to a QDrag.
    auto *data = new QMimeData;
    // Each type once, in the order first offered; the items name them by place.
    QStringList types;
    for (const CVLPasteboardItem &item : items)
        for (const auto &entry : item)
            if (!types.contains(entry.first)) {
                types.append(entry.first);
                // Other programs see the first item offering each type.
                data->setData(entry.first, entry.second);
            }
    // The 12 bytes are the magic number, the type count and the item count. The total only serves
    // to reserve memory; the array still grows if it falls short.
    qsizetype size = 12;
    // A UTF-16 unit takes at most three bytes in UTF-8, so this covers any type name without
    // converting it first.
    for (const QString &type : types)
        size += 4 + type.size() * 3;
    for (const CVLPasteboardItem &item : items)
        for (const auto &entry : item)
            size += 12 + entry.second.size();
    QByteArray bytes;
    bytes.reserve(size);
    appendNumber(bytes, kItemsMagic);
    appendNumber(bytes, quint32(types.size()));
    for (const QString &type : types)
        appendBytes(bytes, type.toUtf8());
    appendNumber(bytes, quint32(items.size()));
    for (const CVLPasteboardItem &item : items) {
        appendNumber(bytes, quint32(item.size()));
        for (const auto &entry : item) {
            // The first loop collected every entry's type, so indexOf always finds it and never
            // gives -1.
            appendNumber(bytes, quint32(types.indexOf(entry.first)));
            appendBytes(bytes, entry.second);
        }
    }
    data->setData(CVLPasteboardTypes::kItems, bytes);
    return data;
}

QList<CVLPasteboardItem> CVLPasteboard::items(const QMimeData *data)
{
    if (!data)
        return {};
    // The container is preferred, as it alone holds more than one item. If it turns out damaged,
    // the items read so far are dropped and the data's other formats are used instead.
    if (data->hasFormat(CVLPasteboardTypes::kItems)) {
        QList<CVLPasteboardItem> items;
        const bool read = visitItems(data->data(CVLPasteboardTypes::kItems), [&](const CVLPasteboardItem &item) {
            // The entries view a temporary byte array that is gone after this statement, so the
            // bytes are copied, not just the QByteArray that points to them.
            CVLPasteboardItem copy;
            for (const auto &entry : item)
                copy.append({entry.first, QByteArray(entry.second.constData(), entry.second.size())});
            items.append(copy);
        });
        if (read)
            return items;
    }
    CVLPasteboardItem item;
    // The container itself is left out, so a damaged one does not turn up as an ordinary entry.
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
    // The block fills the local record by reference, which works because the call waits until it
    // has run.
    song->cvlPerformBlockAndWait([&] {
        record.persistentID = persistentIDFromVariant(song->persistentID());
        record.fileUrlAsString = song->cachedAudioDataURL();
    });
    return record;
}

QList<DraggableMediaItemLocalData>
DraggableMediaItemLocalData::draggableItemsFromMediaItemLocalData(const QList<Song> &songs)
{
    QList<DraggableMediaItemLocalData> records;
    records.reserve(songs.size());
    // Waiting on one queue covers only the songs of that context. A null song or a second context
    // therefore sends the whole list through the slower path, which visits each song's own queue.
    const auto context = songs.isEmpty() || !songs.front() ? nullptr : songs.front()->managedObjectContext();
    const bool oneContext = context && std::all_of(songs.cbegin(), songs.cend(), [&](const Song &song) {
                                return song && song->managedObjectContext() == context;
                            });
    if (!oneContext) {
        // A null song still gives an empty record, so the records stay in step with the songs.
        for (const Song &song : songs)
            records.append(draggableItemFromMediaItemLocalData(song));
        return records;
    }
    // One wait on the songs' queue for all of them, reading the stored
    // values by place: thousands of songs go through here.
    songs.front()->cvlPerformBlockAndWait([&] {
        using Keys = CVLMediaItemLocalData::Keys;
        const auto &entity = songs.front()->entity();
        // The attribute places are looked up once on the first song's entity and then used for all
        // the songs, which saves a lookup by key for each one.
        const int idIndex = entity.attributeIndex(Keys::persistentID);
        const int fileIndex = entity.attributeIndex(Keys::cachedAudioDataURL);
        for (const Song &song : songs) {
            DraggableMediaItemLocalData record;
            record.persistentID = persistentIDFromVariant(song->attributeValueAtIndex(idIndex));
            const QVariant &file = song->attributeValueAtIndex(fileIndex);
            if (file.isValid())
                record.fileUrlAsString = file.toString();
            records.append(record);
        }
    });
    return records;
}

DraggableMediaItemLocalData DraggableMediaItemLocalData::draggableItemFromMPMediaItem(const pf::ObjectRef &object)
{
    DraggableMediaItemLocalData record;
    // A playlist entry is replaced by the media item it refers to. The static cast is valid
    // because the protocol check has just found that type; a null object passes neither test and
    // gives an empty record.
    std::shared_ptr<CVLIMediaItem> item = std::dynamic_pointer_cast<CVLIMediaItem>(object);
    if (conformsToPlaylistItemProtocol(object.get()))
        item = std::static_pointer_cast<CVLIPlaylistItem>(object)->mediaItem();
    if (!item)
        return record;
    record.persistentID = qint64(item->persistentID());
    const QUrl path = item->pathURL();
    // The fully encoded form keeps the text a valid URL, with a space written as %20. Without a
    // path the string stays null.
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
    // A record without an ID still writes the type, as an archive of a null value, so it keeps its
    // place among the items.
    if (!persistentID)
        return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariant());
    return IDArchives::shared().archive(*persistentID);
}

QMimeData *DraggableMediaItemLocalData::mimeDataWithRecords(const QList<DraggableMediaItemLocalData> &records)
{
    if (records.isEmpty())
        return CVLPasteboard::mimeDataWithItems({});
    // What mimeDataWithItems writes for these records' items, without the
    // item lists between: the archives go straight into the items' bytes.
    const QByteArray type = CVLPasteboardTypes::kPersistentID.toUtf8();
    QByteArray bytes;
    // The 16 bytes are the header's four numbers: magic, type count, type length and item count.
    // The share per record is only a reservation.
    bytes.reserve(16 + type.size() + records.size() * 160);
    appendNumber(bytes, kItemsMagic);
    appendNumber(bytes, 1);
    appendBytes(bytes, type);
    appendNumber(bytes, quint32(records.size()));
    for (const DraggableMediaItemLocalData &record : records) {
        // Each item has one entry, whose type is at place 0, the only one in the list. This must
        // stay in step with what mimeDataWithItems writes and visitItems reads.
        appendNumber(bytes, 1);
        appendNumber(bytes, 0);
        if (record.persistentID)
            IDArchives::shared().appendArchive(bytes, *record.persistentID);
        else
            appendBytes(bytes, record.pasteboardPropertyListForType(CVLPasteboardTypes::kPersistentID).toByteArray());
    }
    auto *data = new QMimeData;
    // As in mimeDataWithItems, the first item's data is also offered on its own; offersType relies
    // on that and does not look into the container.
    data->setData(CVLPasteboardTypes::kPersistentID, records.front().pasteboardItem().front().second);
    data->setData(CVLPasteboardTypes::kItems, bytes);
    return data;
}

CVLPasteboardItem DraggableMediaItemLocalData::pasteboardItem() const
{
    // The one writable type, without the generic lists: a drag writes thousands.
    return {{CVLPasteboardTypes::kPersistentID,
             persistentID ? IDArchives::shared().archive(*persistentID)
                          : pasteboardPropertyListForType(CVLPasteboardTypes::kPersistentID).toByteArray()}};
}

const QStringList &DraggableMediaItemLocalData::readableTypes()
{
    // The order matters: readObject takes the first of these types that an item offers, so an ID
    // wins over text and text over a URL.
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
    // A URL type sets neither field, and an archive that cannot be read leaves the ID unset. A
    // caller has to check which field is filled, not just that a record came back.
    if (CVLPasteboardTypes::isURLType(type))
        return record;
    if (CVLPasteboardTypes::isPlainTextType(type)) {
        record.fileUrlAsString = propertyList.toString();
    } else if (type == CVLPasteboardTypes::kPersistentID) {
        record.persistentID = IDArchives::shared().read(propertyList.toByteArray());
    }
    return record;
}

// ---- playlists ----

DraggableMediaPlaylist DraggableMediaPlaylist::draggableItemFromMediaPlaylist(const CVLMediaPlaylistRef &playlist)
{
    DraggableMediaPlaylist record;
    // The path is worked out on the playlist's queue; a null playlist leaves it null.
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
        // Text is stored as UTF-8, which matches the charset in kPlainText and the fromUtf8 in
        // readObject; the archive passes through unchanged.
        item.append({type, value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray()});
    }
    return item;
}

const QStringList &DraggableMediaPlaylist::readableTypes()
{
    // Plain text comes first and pasteboardItem writes it too, so our own playlists are read back
    // from their text. The archive is used only for an item without plain text.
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
        // An archive can hold any kind of value; one that is not a string leaves the path null and
        // is not converted.
        if (value.typeId() == QMetaType::QString)
            record.path = value.toString();
    }
    return record;
}

// ---- the music library's kinds ----

bool conformsToMediaItemProtocol(const pf::Object *object)
{
    // A dynamic_cast of a null pointer gives null, so a null object simply does not conform; the
    // two checks below work the same way.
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
