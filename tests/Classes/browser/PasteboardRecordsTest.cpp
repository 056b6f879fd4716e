// The records songs and playlists leave the browser as, written and read
// back through MIME data, and what they make of data other programs (or
// damage) put there; and the image a dragged row of the music library shows.
#include "CVLDraggableRecords.h"

#include "CVLMediaItem.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaylist.h"
#include "LibraryFixture.h"
#include "MacMediaItemMainTableViewCell.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "QtPrinters.h"

#include <QFontMetricsF>
#include <QMimeData>

#include <cmath>

#include <memory>

using namespace librarytest;

namespace pasteboardrecordstest {

// Each test gets its own fixture object, so the library opened in SetUp is new for that test and
// nothing stored by one test reaches the next. The tests use the base class's controller, config()
// and main(), which is why open() has to run before their bodies.
class PasteboardRecords : public LibraryFixture {
protected:
    void SetUp() override { open(); }
    void TearDown() override { close(); }
};

// Builds MIME data straight from raw type and byte pairs, without going through the records' own
// writer, so a test can offer exactly the formats another program would, or bytes that are
// damaged. The caller owns the result and must keep it alive while passing data.get() to the
// readers.
std::unique_ptr<QMimeData> offering(const QList<QPair<QString, QByteArray>> &formats)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto &[type, bytes] : formats)
        data->setData(type, bytes);
    return data;
}

} // namespace pasteboardrecordstest

using namespace pasteboardrecordstest;

TEST_F(PasteboardRecords, SongRecordsWriteOnlyTheirTypeAndReadBackTheirID)
{
    // A positive, a negative and the smallest 64-bit value: the sign has to survive the archive as
    // well as the size.
    for (const qint64 id : {qint64(42), qint64(-5), std::numeric_limits<qint64>::min()}) {
        SCOPED_TRACE(id);
        DraggableMediaItemLocalData record;
        record.persistentID = id;
        // Set only so that there is a path that could leak; the checks below look for it in what
        // was written.
        record.fileUrlAsString = QStringLiteral("file:///music/a.mp3");
        const CVLPasteboardItem item = record.pasteboardItem();
        // ASSERT rather than EXPECT, because front() on an empty list would be undefined
        // behaviour.
        ASSERT_EQ(item.size(), 1);
        EXPECT_EQ(item.front().first, CVLPasteboardTypes::kPersistentID);
        EXPECT_EQ(NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(item.front().second).toLongLong(),
                  id);
        EXPECT_FALSE(record.pasteboardPropertyListForType(CVLPasteboardTypes::kPlainText).isValid());

        // mimeDataWithItems returns a bare pointer, which the unique_ptr takes over. The same item
        // goes in twice to show that equal items are kept as two records and not merged.
        std::unique_ptr<QMimeData> data(CVLPasteboard::mimeDataWithItems({item, item}));
        const auto read = CVLPasteboard::readObjects<DraggableMediaItemLocalData>(data.get());
        ASSERT_EQ(read.size(), 2);
        EXPECT_EQ(read.front().persistentID, std::optional<qint64>(id));
        // The file's place stays in the process.
        EXPECT_TRUE(read.front().fileUrlAsString.isNull());
        EXPECT_FALSE(data->text().contains(QStringLiteral("music")));
    }
}

TEST_F(PasteboardRecords, APlaylistTravelsAsItsNamePathInTextAndArchive)
{
    const auto folder =
        controller->mediaPlaylistCreateFolderWithName(QStringLiteral("Warm-ups"), config()->playlists());
    const auto scales = controller->mediaPlaylistCreateWithName(QStringLiteral("Scales"), folder);
    const auto record = DraggableMediaPlaylist::draggableItemFromMediaPlaylist(scales);
    // The path starts with the name of the root that holds the folder, so three names are joined
    // by slashes here, not two.
    const QString expected = config()->playlists()->name() + QStringLiteral("/Warm-ups/Scales");
    EXPECT_EQ(record.path, expected);

    std::unique_ptr<QMimeData> data(CVLPasteboard::mimeDataWithItems({record.pasteboardItem()}));
    EXPECT_EQ(data->text(), expected);
    // The archive holds the same path string as the plain text, so a reader can use either one.
    EXPECT_EQ(
        NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(data->data(CVLPasteboardTypes::kPlaylist))
            .toString(),
        expected);
    // Without the text, the archive alone still gives the path.
    const auto archiveOnly = offering({{CVLPasteboardTypes::kPlaylist, data->data(CVLPasteboardTypes::kPlaylist)}});
    const auto read = CVLPasteboard::readObjects<DraggableMediaPlaylist>(archiveOnly.get());
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.front().path, expected);
}

TEST_F(PasteboardRecords, OtherProgramsDataReadsAsTextOrAnEmptyRecord)
{
    const struct Case {
        const char *what;
        QList<QPair<QString, QByteArray>> formats;
        // Left empty in each case below: text, even when it is readable, must not be turned into a
        // persistent ID.
        std::optional<qint64> id;
        // QString treats null and empty as equal, so a {} here accepts either from the record.
        QString text;
        QString path;
    } cases[] = {
        {"plain text", {{QStringLiteral("text/plain"), "/music/a.mp3"}}, {}, "/music/a.mp3", "/music/a.mp3"},
        {"text with charset", {{CVLPasteboardTypes::kPlainText, "x"}}, {}, "x", "x"},
        {"a file URL", {{CVLPasteboardTypes::kURIList, "file:///music/a.mp3\r\n"}}, {}, {}, {}},
        {"a web URL", {{CVLPasteboardTypes::kMozURL, "http://example.com/\nExample"}}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto data = offering(c.formats);
        const auto songs = CVLPasteboard::readObjects<DraggableMediaItemLocalData>(data.get());
        // A URL still yields one record, with nothing filled in, so code that receives a record
        // can't take its presence to mean it has an ID or a path.
        ASSERT_EQ(songs.size(), 1);
        EXPECT_EQ(songs.front().persistentID, c.id);
        // Plain text lands in fileUrlAsString just as it came: "/music/a.mp3" gains no file
        // scheme.
        EXPECT_EQ(songs.front().fileUrlAsString, c.text);
        const auto playlists = CVLPasteboard::readObjects<DraggableMediaPlaylist>(data.get());
        ASSERT_EQ(playlists.size(), 1);
        EXPECT_EQ(playlists.front().path, c.path);
    }
    // An image offers nothing either record reads.
    const auto image = offering({{QStringLiteral("image/png"), "\x89PNG"}});
    // Unlike the URL cases, which give one empty record, a type the record doesn't read gives no
    // record at all.
    EXPECT_TRUE(CVLPasteboard::readObjects<DraggableMediaItemLocalData>(image.get()).isEmpty());
}

TEST_F(PasteboardRecords, DamagedDataReadsAsNoneAndNeverAsAnotherKind)
{
    const QByteArray archive = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariant(qint64(42)));
    // The replacement is as long as what it replaces, so the array stays at 64 MiB: a valid
    // archive at the front, then zeros. A good beginning must not be enough for the reader to
    // accept it.
    QByteArray huge(64 * 1024 * 1024, '\0');
    huge.replace(0, archive.size(), archive);
    // Each record takes only its own kind of archive.
    const struct Case {
        const char *what;
        QByteArray bytes;
        // Whether the song record gets an ID and whether the playlist record gets a path from the
        // same bytes. The archives of 42 and "42" matter most, since QVariant would readily
        // convert one to the other; each record has to check the stored type before converting.
        bool song, playlist;
    } cases[] = {
        {"truncated", archive.left(archive.size() / 2), false, false},
        {"64 MiB", huge, false, false},
        {"garbage", QByteArray("bplist00garbage\xff\xfe", 17), false, false},
        {"a number archive", archive, true, false},
        {"a text archive", NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QStringLiteral("42")), false,
         true},
        {"a list archive", NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariantList{42}), false, false},
        {"empty", {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            DraggableMediaItemLocalData::initWithPasteboardPropertyList(c.bytes, CVLPasteboardTypes::kPersistentID)
                .persistentID.has_value(),
            c.song);
        // Tests for null, not empty, as a null path is how this record says that nothing was read.
        EXPECT_EQ(!DraggableMediaPlaylist::initWithPasteboardPropertyList(c.bytes, CVLPasteboardTypes::kPlaylist)
                       .path.isNull(),
                  c.playlist);
    }
    // A damaged items container falls back to the data's own formats.
    const auto data = offering({{CVLPasteboardTypes::kItems, QByteArray("PXPI\xff\xff\xff\xff", 8)},
                                {CVLPasteboardTypes::kPersistentID, archive}});
    // The broken container is offered together with a good ID archive, so the single record with
    // 42 can only have come from the latter.
    const auto read = CVLPasteboard::readObjects<DraggableMediaItemLocalData>(data.get());
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.front().persistentID, std::optional<qint64>(42));
}

TEST_F(PasteboardRecords, AMusicLibraryEntryCarriesItsItemsIDAndFile)
{
    pf::MusicLibraryItem r;
    // The top bit is set, so the value doesn't fit a positive qint64. The record keeps the same 64
    // bits and reads as -9223372036854775801.
    r.persistentID = 0x8000000000000007ULL;
    r.title = QStringLiteral("Etude");
    r.filePath = QStringLiteral("/music/etude.m4a");
    const auto entry = std::make_shared<CVLPlaylistItem>(3, CVLMediaItem::itemWithRecord(r));
    // The record is made from the playlist entry but takes its ID and file from the item inside,
    // not the 3 the entry was built with.
    const auto record = DraggableMediaItemLocalData::draggableItemFromMPMediaItem(entry);
    EXPECT_EQ(record.persistentID, std::optional<qint64>(qint64(r.persistentID)));
    EXPECT_EQ(QUrl(record.fileUrlAsString).toLocalFile(), r.filePath);
    // An entry and its item answer to different protocols, so code handed an object must tell them
    // apart and go through mediaItem() when it holds an entry.
    EXPECT_TRUE(conformsToPlaylistItemProtocol(entry.get()));
    EXPECT_FALSE(conformsToMediaItemProtocol(entry.get()));
    EXPECT_TRUE(conformsToMediaItemProtocol(entry->mediaItem().get()));
    EXPECT_FALSE(conformsToPlaylistProtocol(entry->mediaItem().get()));
}

TEST_F(PasteboardRecords, ACellsDragImageShowsItsRowsNameAndAPlaylistsIcon)
{
    auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    song->setTitle(QStringLiteral("Song title"));
    pf::MusicLibraryItem r;
    r.persistentID = 9;
    r.title = QStringLiteral("Item title");
    const auto item = CVLMediaItem::itemWithRecord(r);
    const auto entry = std::make_shared<CVLPlaylistItem>(1, item);
    const auto list = std::make_shared<CVLPlaylist>(5, QStringLiteral("Library list"));
    const struct Case {
        const char *what;
        pf::ObjectRef object;
        QString name;
        bool icon;
    } cases[] = {
        {"a song", song, "Song title", false},           {"an item", item, "Item title", false},
        {"an entry", entry, "Item title", false},        {"a playlist", list, "Library list", true},
        {"anything else", nullptr, "Field text", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MacMediaItemMainTableViewCell cell;
        cell.objectValue = c.object;
        // Every cell has this text, so the cases with an object also prove that the object's own
        // name wins over the field; only the null object falls back to it.
        cell.text = QStringLiteral("Field text");
        cell.textFieldVisibleOrigin = QPointF(3, 4);
        cell.imageViewSize = QSizeF(16, 16);
        // Starts null and is filled only for a playlist, so isNull() afterwards tells whether
        // there is an icon.
        QImage icon;
        EXPECT_EQ(cell.draggedName(&icon), c.name);
        EXPECT_EQ(!icon.isNull(), c.icon);
        for (const qreal ratio : {1.0, 2.0}) {
            const auto components = cell.draggingImageComponents(ratio);
            ASSERT_EQ(components.size(), 1);
            const auto &image = components.front();
            EXPECT_EQ(image.key, QStringLiteral("The Text"));
            EXPECT_EQ(image.frame.topLeft(), QPointF(3, 4));
            const qreal textWidth = std::ceil(QFontMetricsF(cell.font).horizontalAdvance(c.name));
            // With an icon the frame grows by the image view's width of 16 and a gap of 5. A name
            // 70 wide gives a frame 91 wide, and 182 pixels of contents at ratio 2.
            EXPECT_EQ(image.frame.width(), textWidth + (c.icon ? 16 + 5 : 0));
            EXPECT_EQ(image.contents.size(), (image.frame.size() * ratio).toSize());
            // The name is drawn in black, whatever the appearance.
            bool black = false;
            // The scan starts to the right of the icon and gap, at x = 21 for ratio 1 and 42 for
            // ratio 2, so dark pixels in the icon can't pass for text. The limits ask for one
            // nearly opaque, nearly black pixel, because antialiased edges are paler.
            for (int y = 0; y < image.contents.height() && !black; ++y)
                for (int x = int((c.icon ? 21 : 0) * ratio); x < image.contents.width() && !black; ++x)
                    black = qAlpha(image.contents.pixel(x, y)) > 200 && qGray(image.contents.pixel(x, y)) < 40;
            EXPECT_TRUE(black);
        }
    }
}
TEST_F(PasteboardRecords, SongRecordsWriteWhatTheArchiverWritesForEveryWidthOfID)
{
    QList<DraggableMediaItemLocalData> records;
    // Filled in step with records, as the two writers can only be compared if both get the same
    // records in the same order.
    QList<CVLPasteboardItem> items;
    // Each width the archive stores an integer in, at its edges, and negatives.
    for (const qint64 id : {qint64(0), qint64(1), qint64(255), qint64(256), qint64(65535), qint64(65536),
                            qint64(0xffffffffLL), qint64(0x100000000LL), std::numeric_limits<qint64>::max(), qint64(-1),
                            qint64(-256), std::numeric_limits<qint64>::min()}) {
        SCOPED_TRACE(id);
        DraggableMediaItemLocalData record;
        record.persistentID = id;
        const QByteArray written = record.pasteboardItem().front().second;
        // Compares bytes, not values: an ID stored wider than needed would still read back
        // correctly but would differ here. 255 and 256, for instance, lie on either side of the
        // step from one byte to two.
        EXPECT_EQ(written, NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariant(id)));
        EXPECT_EQ(
            DraggableMediaItemLocalData::initWithPasteboardPropertyList(written, CVLPasteboardTypes::kPersistentID)
                .persistentID,
            std::optional<qint64>(id));
        records << record;
        items << record.pasteboardItem();
    }
    // A record without an ID among them; the drag's own writer writes what the general one does.
    records << DraggableMediaItemLocalData();
    items << DraggableMediaItemLocalData().pasteboardItem();
    std::unique_ptr<QMimeData> direct(DraggableMediaItemLocalData::mimeDataWithRecords(records));
    std::unique_ptr<QMimeData> general(CVLPasteboard::mimeDataWithItems(items));
    // The lists must match in order too, since formats() returns a list and not a set.
    EXPECT_EQ(direct->formats(), general->formats());
    for (const QString &format : general->formats())
        EXPECT_EQ(direct->data(format), general->data(format)) << format.toStdString();
    // Twelve IDs and the record without one make 13; the empty record must keep its place rather
    // than be dropped.
    EXPECT_EQ(CVLPasteboard::readObjects<DraggableMediaItemLocalData>(direct.get()).size(), records.size());
}
