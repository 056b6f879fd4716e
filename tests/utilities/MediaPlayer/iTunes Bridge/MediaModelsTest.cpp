// The bridge's models built from library records held in memory: media items,
// playlists with their entries, artists, albums and the song-data status.
#include "CVLAlbum.h"
#include "CVLArtist.h"
#include "CVLIMILD.h"
#include "CVLMILDStatus.h"
#include "CVLMediaItem.h"
#include "CVLPlaylist.h"
#include "IMediaController.h"

#include <QImage>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace mediamodelstest {

// Builds library records in memory, wraps them in the bridge's models and checks what the models
// answer. Most item tests start from this helper, which fills the ID, a title made from it, the
// path and the kind, then change the record before a CVLMediaItem takes it. Status tests add a
// stub controller holding one stub song, so the item's own flags can be weighed against the song's
// status. Playlist tests go one step further and match the IDs of a library playlist against an
// index of such items. No test here needs a real music file.
pf::MusicLibraryItem libraryRecord(quint64 id, const QString &path, int kind = 2)
{
    pf::MusicLibraryItem r;
    r.persistentID = id;
    r.title = QStringLiteral("Title %1").arg(id);
    r.filePath = path;
    r.mediaKind = kind;
    return r;
}

TEST(MediaItemModel, FieldsComeFromTheLibraryItem)
{
    // The ID wraps to 18446744073709551609, above the largest signed 64-bit value, so a signed
    // conversion on the way would show. In the path, a space and a # would be misread if it were
    // parsed as URL text.
    pf::MusicLibraryItem r = libraryRecord(quint64(-7), QStringLiteral("/music/a b#c.mp3"));
    r.album = QStringLiteral("Album");
    r.artist = QStringLiteral("Artist");
    r.albumArtist = QStringLiteral("Album Artist");
    r.totalTime = 1999;
    r.playbackDuration = 1.999;
    r.trackNumber = 5;
    r.beatsPerMinute = 120;
    r.lyrics = QStringLiteral("words");
    r.artworkCount = 1;
    const CVLMediaItem item(r);
    EXPECT_EQ(item.persistentID(), quint64(-7));
    EXPECT_EQ(item.cvlPersistentIDAsNumber(), QVariant(quint64(-7)));
    EXPECT_EQ(item.title(), QStringLiteral("Title %1").arg(quint64(-7)));
    EXPECT_EQ(item.album(), QStringLiteral("Album"));
    EXPECT_EQ(item.albumTitle(), QStringLiteral("Album"));
    EXPECT_EQ(item.artist(), QStringLiteral("Artist"));
    EXPECT_EQ(item.albumArtist(), QStringLiteral("Album Artist"));
    EXPECT_EQ(item.playbackDuration(), 1999);
    EXPECT_EQ(item.totalTime(), 1999);
    // The record's 1999 ms reach playbackDuration() and totalTime(), while duration() stays at 0.
    EXPECT_EQ(item.duration(), 0);
    // The interval is cut to whole seconds, not rounded: 1999 ms gives 1.0, where rounding would
    // give 2.0. The property key below keeps the fraction.
    EXPECT_EQ(item.cvlPlaybackDurationAsInterval(), 1.0) << "whole seconds";
    EXPECT_DOUBLE_EQ(item.valueForProperty(CVLIMediaItemPropertyPlaybackDuration).toDouble(), 1.999)
        << "the key answers seconds, as the song library reads it";
    EXPECT_EQ(item.location(), QUrl::fromLocalFile(QStringLiteral("/music/a b#c.mp3")));
    EXPECT_EQ(item.location().toLocalFile(), QStringLiteral("/music/a b#c.mp3")) << "spaces and # survive";
    EXPECT_EQ(item.pathURL(), item.location());
    EXPECT_EQ(item.cvlAssetURLAsURL(), item.location());
    EXPECT_EQ(item.valueForProperty(CVLIMediaItemPropertyAssetURL).toUrl(), item.location());
    EXPECT_FALSE(item.isCloud());
    EXPECT_FALSE(item.hasProtectedAsset());
    EXPECT_EQ(item.trackNumber(), QVariant(qint64(5)));
    EXPECT_EQ(item.cvlBpmValueAsInt(), 0) << "tempo and lyrics of a synced item stay empty";
    EXPECT_FALSE(item.valueForProperty(CVLIMediaItemPropertyLyrics).isValid());
    EXPECT_EQ(item.artworkCount().toLongLong(), 1);
    // ASSERT stops the test here on null, because the next line dereferences the record.
    ASSERT_NE(item.mediaItem(), nullptr);
    EXPECT_EQ(item.mediaItem()->filePath, r.filePath);
    EXPECT_EQ(item.status(), 0u);
    EXPECT_EQ(item.description(), QStringLiteral("CVLMediaItem<%1> %2 /music/a b#c.mp3 No-Cloud Not-pretected")
                                      .arg(quint64(-7))
                                      .arg(item.title()));
    // A key the item does not know answers an invalid QVariant rather than failing, and
    // albumTrackCount counts as such a key.
    EXPECT_FALSE(item.valueForProperty(QStringLiteral("noSuchProperty")).isValid());
    EXPECT_FALSE(item.valueForProperty(QStringLiteral("albumTrackCount")).isValid());
}

TEST(MediaItemModel, FlagsTrackNumbersAndDescriptions)
{
    // An item is expected to be in the cloud when the library flags it or when its path is empty.
    // A track number of 0 means none, so it comes back as an invalid QVariant and not as 0.
    struct Row {
        const char *what;
        QString path;
        bool cloud;
        bool isProtected;
        int trackNumber;
        bool expectCloud;
        QVariant expectTrack;
        // Just the end of the description is compared, which leaves out the ID and title that are
        // the same in these rows.
        QString expectTail;
    } rows[] = {
        {"a local file", QStringLiteral("/m/x.mp3"), false, false, 0, false, QVariant(),
         "/m/x.mp3 No-Cloud Not-pretected"},
        {"no location: a cloud item", QString(), false, false, 3, true, qint64(3),
         "Undefined path Cloud Not-pretected"},
        {"the library's cloud flag", QStringLiteral("/m/x.mp3"), true, false, 0, true, QVariant(),
         "/m/x.mp3 Cloud Not-pretected"},
        {"protected", QStringLiteral("/m/x.m4p"), false, true, 12, false, qint64(12), "/m/x.m4p No-Cloud Protected"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pf::MusicLibraryItem r = libraryRecord(9, row.path);
        r.isCloudItem = row.cloud;
        r.hasProtectedAsset = row.isProtected;
        r.trackNumber = row.trackNumber;
        const CVLMediaItem item(r);
        EXPECT_EQ(item.isCloud(), row.expectCloud);
        EXPECT_EQ(item.isCloudItem(), QVariant(row.expectCloud));
        EXPECT_EQ(item.hasProtectedAsset(), row.isProtected);
        EXPECT_EQ(item.trackNumber(), row.expectTrack);
        // The location depends on the path alone: the row with the cloud flag set still keeps its
        // file URL.
        EXPECT_EQ(item.location().isEmpty(), row.path.isEmpty());
        EXPECT_TRUE(item.description().endsWith(row.expectTail)) << item.description().toStdString();
    }
}

TEST(MediaItemModel, MediaTypesFromTheExtensionAndTheLibraryKind)
{
    // The same kind maps to different types for audio and video: kind 4 gives 0x3 for an .mp3 but
    // 0x400 for an .m4v flagged as video. When the path is empty or its extension unknown, the
    // isVideo flag settles it, so kind 2 on a .zzq file gives 0x1 without the flag and 0x100 with
    // it.
    struct Row {
        const char *what;
        QString path;
        int kind;
        bool isVideo;
        qint64 expected;
    } rows[] = {
        {"an audio song", QStringLiteral("/m/a.mp3"), 2, false, 0x1},
        {"an audio podcast", QStringLiteral("/m/a.mp3"), 4, false, 0x3},
        {"an audio iTunes U item", QStringLiteral("/m/a.m4a"), 18, false, 0x9},
        {"an audiobook, no song", QStringLiteral("/m/b.m4b"), 5, false, 0x4},
        {"a movie", QStringLiteral("/m/v.mov"), 3, true, 0x100},
        {"a TV show", QStringLiteral("/m/v.m4v"), 8, true, 0x200},
        {"a video podcast", QStringLiteral("/m/v.m4v"), 4, true, 0x400},
        {"a music video", QStringLiteral("/m/v.mp4"), 7, true, 0x800},
        {"a video iTunes U item", QStringLiteral("/m/v.mp4"), 18, true, 0x1000},
        {"an unknown extension, not video", QStringLiteral("/m/a.zzq"), 2, false, 0x1},
        {"an unknown extension, video", QStringLiteral("/m/a.zzq"), 2, true, 0x100},
        {"no location: the video flag decides", QString(), 7, true, 0x800},
        {"no extension, audio", QStringLiteral("/m/noext"), 2, false, 0x1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pf::MusicLibraryItem r = libraryRecord(1, row.path, row.kind);
        r.isVideo = row.isVideo;
        const CVLMediaItem item(r);
        EXPECT_EQ(item.mediaType().toLongLong(), row.expected);
        EXPECT_EQ(item.valueForProperty(CVLIMediaItemPropertyMediaType).toLongLong(), row.expected);
    }
    // This constructor takes no library record, so there is neither a kind nor an extension to
    // derive the type from.
    EXPECT_EQ(CVLMediaItem(5, QStringLiteral("t")).mediaType().toLongLong(), 1) << "a new item is music";
}

TEST(MediaItemModel, SupportedKinds)
{
    // The sweep covers the gaps between the supported kinds as well as values past the last one.
    // Kind 18 is expected to be unsupported although mediaType() has values for it, so the two
    // answers must not be derived from each other.
    for (int kind = 0; kind <= 22; ++kind) {
        const bool expected =
            kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 7 || kind == 8 || kind == 12 || kind == 17;
        EXPECT_EQ(CVLMediaItem::isSupportedMediaKind(libraryRecord(1, {}, kind)), expected) << kind;
    }
}

TEST(MediaItemModel, DurationsTrackCountsAndSetters)
{
    // The columns hold the input in milliseconds, the interval cut to whole seconds, and the
    // property value with its fraction. The last row exceeds 32 bits: 3,600,000,123 ms must give
    // 3,600,000 and 3,600,000.123 seconds.
    struct Row {
        qint64 milliseconds;
        double seconds;
        double keySeconds;
    } rows[] = {{1999, 1.0, 1.999}, {0, 0.0, 0.0}, {1000, 1.0, 1.0}, {3'600'000'123, 3'600'000.0, 3'600'000.123}};
    for (const Row &row : rows) {
        pf::MusicLibraryItem r = libraryRecord(2, QStringLiteral("/m/a.mp3"));
        r.totalTime = row.milliseconds;
        const CVLMediaItem item(r);
        // Whole seconds have an exact double form, so plain equality works here. The fractional
        // value below needs the tolerance of EXPECT_DOUBLE_EQ.
        EXPECT_EQ(item.cvlPlaybackDurationAsInterval(), row.seconds) << row.milliseconds;
        EXPECT_DOUBLE_EQ(item.valueForProperty(CVLIMediaItemPropertyPlaybackDuration).toDouble(), row.keySeconds);
    }
    // The largest 64-bit time must still give a positive interval, which catches arithmetic that
    // overflows into a negative number.
    pf::MusicLibraryItem huge = libraryRecord(3, QStringLiteral("/m/a.mp3"));
    huge.totalTime = std::numeric_limits<qint64>::max();
    EXPECT_GT(CVLMediaItem(huge).cvlPlaybackDurationAsInterval(), 0.0);

    CVLMediaItem item(4, QStringLiteral("t"));
    item.setTrackCount(qint64(12));
    EXPECT_EQ(item.trackCount(), QVariant(qint64(12)));
    EXPECT_EQ(item.cvlTrackCountAsNumber(), QVariant(qint64(0))) << "never the stored count";
    EXPECT_EQ(item.index(), QVariant(qint64(0)));
    // The setter takes a number as a truth value: 0 clears the flag, and a non-zero value such as
    // 3 sets it.
    item.setIsCloudItem(QVariant(0));
    EXPECT_FALSE(item.isCloud());
    EXPECT_EQ(item.isCloudItem(), QVariant(false));
    item.setIsCloudItem(QVariant(3));
    EXPECT_TRUE(item.isCloud());
    // A type set by hand replaces the music default that this constructor gives.
    item.setMediaType(QVariant(qint64(0x800)));
    EXPECT_EQ(item.internalMediaType(), 0x800);
    EXPECT_EQ(item.mediaItem(), nullptr) << "the designated initializer holds no record";
}

TEST(MediaItemModel, ItemsWithoutArtworkShareThePlaceholder)
{
    pf::MusicLibraryItem none = libraryRecord(1, QStringLiteral("/m/a.mp3"));
    pf::MusicLibraryItem broken = libraryRecord(2, QStringLiteral("/m/b.mp3"));
    broken.artworkCount = 1; // says it has one, but none can be read
    const QImage a = CVLMediaItem(none).getArtwork();
    const QImage b = CVLMediaItem(broken).getArtwork();
    const QImage c = CVLMediaItem(7, QStringLiteral("t")).getArtwork();
    // This must come before the key comparisons, since null images all have the cache key 0 and
    // would pass as shared.
    ASSERT_FALSE(a.isNull());
    // Copies of one QImage share a cache key, while two images loaded separately differ even with
    // equal pixels. Equal keys therefore prove that the placeholder is shared, not merely alike.
    EXPECT_EQ(a.cacheKey(), b.cacheKey()) << "one image for every item";
    EXPECT_EQ(a.cacheKey(), c.cacheKey());
}

TEST(MediaItemModel, OutsideTextsAndTimesNeverBreakAnItem)
{
    // The zero character sits in the middle of the text, where code passing through C strings
    // would cut it off.
    const QString control = QStringLiteral("a\x01\x1f\tb\nc") + QChar(0) + QStringLiteral("d");
    const QString longText(1024, QLatin1Char('x'));
    // A null QString and an empty one are both listed because title() must turn the first into a
    // non-null string.
    const QString texts[] = {QString(), QStringLiteral(""), longText, control, QStringLiteral("日本語 ♫ \u202e")};
    // Besides zero, the times cover a negative value and both ends of the 64-bit range, where a
    // conversion to seconds is most likely to go wrong.
    const qint64 times[] = {0, -1, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    // The third path holds %20 and ?, which must stay literal characters of the file name: neither
    // decoded to a space nor taken as the start of a query.
    const QString paths[] = {QString(), QStringLiteral("/m/with space/#1 song.mp3"), QStringLiteral("/m/%20x?.mp3"),
                             QStringLiteral("relative/x.mp3")};
    quint64 id = 0;
    for (const QString &text : texts) {
        for (const qint64 time : times) {
            for (const QString &path : paths) {
                // The ID is raised before use, so the 5 texts, 4 times and 4 paths give 80 records
                // numbered 1 to 80.
                pf::MusicLibraryItem r = libraryRecord(++id, path);
                r.title = text;
                r.artist = text;
                r.album = text;
                r.totalTime = time;
                const CVLMediaItem item(r);
                EXPECT_FALSE(item.title().isNull());
                EXPECT_FALSE(item.description().isEmpty());
                // Read for crashes only: any answer is fine.
                (void)item.valueForProperty(CVLIMediaItemPropertyPlaybackDuration);
                (void)item.cvlPlaybackDurationAsInterval(); // read for crashes only: any answer is fine
                (void)item.assetURL();                      // read for crashes only: any answer is fine
                // The round trip is checked for absolute paths; the empty and the relative path
                // are just read without a comparison.
                if (!path.isEmpty() && path.startsWith(QLatin1Char('/'))) {
                    EXPECT_EQ(item.location().toLocalFile(), path);
                }
            }
        }
    }
}

// The program's answers about its songs, as a test sets them.
class StubSong : public CVLIMILD {
public:
    // The parameter hides the member of the same name. In the initializer the outer name is the
    // member and the inner one the parameter.
    explicit StubSong(qint64 status) : status(status) {}
    QVariant importStatus() const override { return {}; }
    qint64 status;
};

// Stands in for the program by handing out one preset song. Leaving song null plays a program that
// does not know the item.
class StubController : public IMediaController {
public:
    // The ID is ignored, so whichever item is asked about gets the same song.
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return song; }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    // The unchecked downcast holds because the songs this controller hands out are StubSong
    // objects. Passing it another CVLIMILD, or null, would be undefined behaviour.
    qint64 statusForMILD(const CVLIMILD *s) override { return static_cast<const StubSong *>(s)->status; }
    std::shared_ptr<StubSong> song;
};

TEST(MediaItemModel, StatusCodes)
{
    // A known song status from 0 to 8 gives a code one higher, so 6 becomes 7, and values outside
    // that range give 0. The item's own flags come first: cloud gives 2 and then protected gives
    // 3, whatever the song says. That is why a cloud item with song status 6 answers 2 and not 7.
    struct Row {
        const char *what;
        bool cloud;
        bool isProtected;
        // An empty optional differs from status 0: without a song the code is 0, while a song in
        // order gives 1.
        std::optional<qint64> songStatus; // none: the program has no such song
        quint32 expected;
    } rows[] = {
        {"no song", false, false, std::nullopt, 0},
        {"a song in order", false, false, 0, 1},
        {"not downloaded", false, false, 1, 2},
        {"protected song", false, false, 2, 3},
        {"duplicate", false, false, 3, 4},
        {"access denied", false, false, 4, 5},
        {"unsupported file", false, false, 5, 6},
        {"not found in the library", false, false, 6, 7},
        {"missing from the drive", false, false, 7, 8},
        {"not playable", false, false, 8, 9},
        {"an unknown status", false, false, 9, 0},
        {"a negative status", false, false, -1, 0},
        {"a cloud item whatever the song says", true, false, 6, 2},
        {"a cloud item without a song", true, false, std::nullopt, 2},
        {"a protected item over its song", false, true, 0, 3},
        {"cloud before protected", true, true, 0, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pf::MusicLibraryItem r = libraryRecord(11, QStringLiteral("/m/a.mp3"));
        r.isCloudItem = row.cloud;
        r.hasProtectedAsset = row.isProtected;
        const CVLMediaItem item(r);
        // A new controller for each row starts without a song, so the status of an earlier row
        // cannot leak into one that has none.
        StubController controller;
        if (row.songStatus)
            controller.song = std::make_shared<StubSong>(*row.songStatus);
        EXPECT_EQ(CVLStatusCodeForItem(item, &controller), row.expected);
    }
    // A null controller is allowed and gives the same code as a missing song.
    EXPECT_EQ(CVLStatusCodeForItem(CVLMediaItem(libraryRecord(1, QStringLiteral("/m/a.mp3"))), nullptr), 0u);
}

TEST(MediaItemModel, SongDataStatusFromRawValues)
{
    // The values -1 and 9 lie just outside the valid range of 0 to 8, and both must give an empty
    // optional.
    EXPECT_FALSE(CVLMILDStatusFromRawValue(-1).has_value());
    EXPECT_FALSE(CVLMILDStatusFromRawValue(9).has_value());
    EXPECT_EQ(CVLMILDStatusFromRawValue(0), CVLMILDStatus::ok);
    EXPECT_EQ(CVLMILDStatusFromRawValue(6), CVLMILDStatus::notFoundInLibrary);
    EXPECT_EQ(CVLMILDStatusFromRawValue(8), CVLMILDStatus::notPlayable);
}

TEST(PlaylistModel, FromALibraryPlaylist)
{
    // The folder's parentID is left unset, and the model must report that as an invalid QVariant
    // rather than as a parent with some default ID.
    pf::MusicLibraryPlaylist folder;
    folder.persistentID = 100;
    folder.name = QStringLiteral("Folder");
    folder.kind = 3;
    pf::MusicLibraryPlaylist list;
    list.persistentID = 101;
    list.parentID = 100;
    list.name = QStringLiteral("List");
    list.distinguishedKind = 4;
    // These IDs have no items behind them in this test. The model lists them as children all the
    // same, in the library's order.
    list.itemIDs = {1, 2, 3};

    const CVLPlaylist a(folder);
    EXPECT_TRUE(a.isFolder());
    EXPECT_EQ(a.kind(), 3u);
    EXPECT_FALSE(a.parentPersistentID().isValid()) << "at the top";
    EXPECT_TRUE(a.childPersistentIDs().isEmpty());
    EXPECT_TRUE(a.mediaItems().isEmpty());
    EXPECT_EQ(a.persistentID(), QVariant(quint64(100)));

    const CVLPlaylist b(list);
    EXPECT_FALSE(b.isFolder());
    EXPECT_EQ(b.parentPersistentID(), QVariant(quint64(100)));
    EXPECT_EQ(b.distinguishedKind(), 4u);
    EXPECT_EQ(b.name(), QStringLiteral("List"));
    EXPECT_TRUE(b.albumTitle().isNull());
    EXPECT_TRUE(b.artist().isNull());
    EXPECT_EQ(b.childPersistentIDs(), (QList<QVariant>{quint64(1), quint64(2), quint64(3)}));
}

TEST(PlaylistModel, EntriesNumberOnlyTheItemsFound)
{
    // The index holds 1, 3, 4 and 5, while the playlist below also names 2 and 9. Those two stand
    // for entries whose items were not synced.
    CVLPlaylist::ItemIndex synced;
    for (quint64 id : {1, 3, 4, 5})
        synced.insert(id, CVLMediaItem::itemWithRecord(libraryRecord(id, QStringLiteral("/m/%1.mp3").arg(id))));
    pf::MusicLibraryPlaylist list;
    list.persistentID = 7;
    list.name = QStringLiteral("L");
    list.itemIDs = {1, 2, 3, 9, 4, 5};

    // In the first row the four items found are numbered 1 to 4, with no gap for 2 and 9. In the
    // second, item 3 is the one that gets number 2 and fails, so entries 1, 3 and 4 remain,
    // holding items 1, 4 and 5.
    struct Row {
        const char *what;
        std::optional<quint64> failingIndex;
        QList<quint64> expectedIndexes;
        QList<quint64> expectedIDs;
        int expectedErrors;
    } rows[] = {
        {"missing items are skipped and take no number", std::nullopt, {1, 2, 3, 4}, {1, 3, 4, 5}, 0},
        {"an entry that fails is listed as an error and uses its number", quint64(2), {1, 3, 4}, {1, 4, 5}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Filling changes the playlist, so each row starts from a new one.
        CVLPlaylist playlist(list);
        QList<pf::Error> errors;
        // The callback makes the entry for a number and an item. An exception thrown from it must
        // not leave fillEntries: it becomes one element of errors, and the remaining items are
        // still processed.
        playlist.fillEntries(list, synced, errors, [&](quint64 index, std::shared_ptr<CVLMediaItem> item) {
            // An empty optional never equals a number, so the first row never throws.
            if (row.failingIndex == index)
                throw std::invalid_argument("bad entry");
            return std::make_shared<CVLPlaylistItem>(index, std::move(item));
        });
        QList<quint64> indexes;
        QList<quint64> ids;
        for (const auto &entry : playlist.mediaItems()) {
            indexes.append(entry->index().toULongLong());
            ids.append(entry->persistentID().toULongLong());
            EXPECT_EQ(entry->persistentID(), entry->mediaItem()->cvlPersistentIDAsNumber());
        }
        EXPECT_EQ(indexes, row.expectedIndexes);
        EXPECT_EQ(ids, row.expectedIDs);
        ASSERT_EQ(errors.size(), row.expectedErrors);
        if (!errors.isEmpty()) {
            // The error's domain names the type of the exception, and its code is 0.
            EXPECT_EQ(errors[0].domain, QStringLiteral("std::invalid_argument"));
            EXPECT_EQ(errors[0].code, 0);
        }
        EXPECT_EQ(playlist.childPersistentIDs().size(), 6) << "every ID stays";
    }
}

TEST(PlaylistModel, AnEntryFollowsItsItem)
{
    pf::MusicLibraryItem r = libraryRecord(4, QStringLiteral("/m/a.mp3"));
    r.totalTime = 2500;
    r.trackNumber = 2;
    CVLPlaylistItem entry(1, CVLMediaItem::itemWithRecord(r));
    EXPECT_EQ(entry.playbackDuration(), QVariant(qint64(2500)));
    EXPECT_EQ(entry.trackNumber(), QVariant(qint64(2)));
    // The entry reads its values through the item instead of keeping copies, so both turn invalid
    // once the item is gone.
    entry.setMediaItem(nullptr);
    EXPECT_FALSE(entry.playbackDuration().isValid());
    EXPECT_FALSE(entry.trackNumber().isValid());
}

TEST(ArtistAndAlbumModels, ReadTheirValuesBack)
{
    const CVLArtist artist(QStringLiteral("A"));
    EXPECT_EQ(artist.name(), QStringLiteral("A"));
    EXPECT_FALSE(artist.artwork().isValid());
    const CVLAlbum album(QStringLiteral("B"), QStringLiteral("A"));
    EXPECT_EQ(album.name(), QStringLiteral("B"));
    EXPECT_EQ(album.artist(), QStringLiteral("A"));
    EXPECT_EQ(album.count(), 1) << "the count defaults to 1";
    EXPECT_FALSE(album.artwork().isValid());
    // A count given explicitly replaces the default, and the artist may be left null.
    EXPECT_EQ(CVLAlbum(QStringLiteral("C"), {}, 4).count(), 4);
}

} // namespace mediamodelstest
