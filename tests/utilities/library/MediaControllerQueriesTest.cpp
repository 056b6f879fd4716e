// Listing songs: every sort order's chain over songs that tie on the chosen
// key, the text filter, songs outside the configuration, and extensions.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"

#include <QTimeZone>

using namespace librarytest;

namespace {

// One song's values as plain data. The two day fields are offsets from a fixed base date, and
// notes may be null, which means that the property is left unset.
struct SongRow {
    const char *title, *artist, *album, *notes;
    int addedDay;
    double bpm;
    int accessedDay;
    double duration;
    unsigned importStatus;
};

// Ties: bpm and import status between the first two (broken by artist),
// artist and album between the last two (broken by title).
const SongRow kSongs[] = {
    {"beta", "Zed", "A1", "n2", 1, 120, 3, 200, 7},
    {"Alpha", "amy", "A2", "n1", 2, 120, 1, 100, 7},
    {"gamma two", "Bob", "A0", "n3", 3, 90, 2, 300, 4},
    {"gamma one", "Bob", "A0", nullptr, 0, 150, 4, 50, 8},
};

} // namespace

// Opening the library is left to each test. Those that only call static functions of the
// controller need no store and skip open() and addSongs().
class LibraryQueries : public LibraryFixture {
protected:
    // Needs an opened library. The order in which the songs are added becomes the manual order, so
    // the order of the rows in kSongs is part of the expected results.
    void addSongs()
    {
        // A fixed moment in UTC keeps the dates independent of the clock and time zone of the
        // machine running the test.
        const QDateTime base(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        for (const SongRow &row : kSongs) {
            auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
            song->setTitle(QString::fromUtf8(row.title));
            song->setArtist(QString::fromUtf8(row.artist));
            song->setAlbumTitle(QString::fromUtf8(row.album));
            // "gamma one" has no notes, so it keeps a missing value instead of an empty text.
            // Sorting and filtering both have to cope with that.
            if (row.notes) {
                song->setNotes(QString::fromUtf8(row.notes));
            }
            song->setDateAdded(base.addDays(row.addedDay));
            song->setLastAccessedDate(base.addDays(row.accessedDay));
            song->setBpm(row.bpm);
            song->setPlaybackDuration(row.duration);
            // A failed ASSERT leaves only this helper; the calling test goes on with the songs
            // added so far.
            ASSERT_TRUE(config()->addMediaItemsObject(song).ok());
            CVLMediaItemLocalData_Import::setImportStatus(*song, row.importStatus);
        }
        // A song of no configuration matches every filter but is never listed.
        auto loose = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        // These words would match the filters "ALPHA", "zéd" and "gamma". If the fetch were not
        // limited to songs of the configuration, this title would appear as an extra entry in
        // those rows.
        loose->setTitle(QStringLiteral("Alpha beta gamma loose"));
        loose->setArtist(QStringLiteral("Zed amy Bob"));
        controller->saveContextSync();
    }

    QStringList titles(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs)
    {
        QStringList list;
        for (const auto &song : songs)
            list << song->title();
        return list;
    }

    // Runs the request the controller builds, so the sort order, the filter and the limit to the
    // configuration are tested together. A failed fetch is reported and then read as an empty
    // list, so the check here is what tells it apart from a filter without matches.
    QStringList fetch(int sortOrder, bool ascending, const pf::Predicate &filter)
    {
        const auto fetched = main()->executeFetchRequest(
            CVLMediaController::fetchRequestForMediaItemLocalDataWithSortOrder(sortOrder, ascending, filter));
        EXPECT_TRUE(fetched.ok());
        QStringList list;
        for (const auto &object : fetched.valueOr({}))
            list << std::dynamic_pointer_cast<CVLMediaItemLocalData>(object)->title();
        return list;
    }
};

TEST_F(LibraryQueries, EverySortOrderFallsBackThroughItsChain)
{
    open();
    addSongs();
    const QStringList manual{"beta", "Alpha", "gamma two", "gamma one"};
    // Order 7 sorts by album: both A0 songs come first, ordered by title, then A1 and A2. In order
    // 3, "Alpha" and "beta" tie and the artist decides, amy before Zed. Ignoring case matters
    // there, since a plain comparison of character codes would put "Zed" before "amy". Orders 0,
    // 11 and -1 have no sort chain and keep the manual order.
    const std::vector<std::pair<int, QStringList>> rows = {
        {0, manual},
        {1, {"Alpha", "beta", "gamma one", "gamma two"}},
        {2, {"gamma one", "beta", "Alpha", "gamma two"}},
        {3, {"gamma two", "Alpha", "beta", "gamma one"}},
        {4, {"Alpha", "gamma two", "beta", "gamma one"}},
        {5, {"Alpha", "gamma one", "gamma two", "beta"}},
        {6, {"Alpha", "gamma one", "gamma two", "beta"}},
        {7, {"gamma one", "gamma two", "beta", "Alpha"}},
        {8, {"gamma one", "Alpha", "beta", "gamma two"}},
        {9, {"gamma one", "Alpha", "beta", "gamma two"}},
        {10, {"gamma two", "Alpha", "beta", "gamma one"}},
        {11, manual},
        {-1, manual},
    };
    for (const auto &[order, expected] : rows) {
        SCOPED_TRACE(order);
        const bool ordered = order >= 1 && order <= 10;
        EXPECT_EQ(CVLMediaController::sortDescriptorsForMediaItemLocalDataWithSortOrder(order, true).isEmpty(),
                  !ordered);
        EXPECT_EQ(titles(controller->allMediaItemLocalDataInSortOrder(order, true)), expected);
        // Descending turns round every key in the chain, not just the first. As the chain leaves
        // no two of these songs tied, the result is the exact reverse of the ascending list.
        QStringList reversed(expected.rbegin(), expected.rend());
        // The manual order has no direction.
        EXPECT_EQ(titles(controller->allMediaItemLocalDataInSortOrder(order, false)), ordered ? reversed : expected);
    }
}

TEST_F(LibraryQueries, SortKeysSectionsAndDefaultDirections)
{
    // There is one key for each order from 0 to 10, and the order is the index into this list.
    EXPECT_EQ(CVLMediaController::mediaItemSortKeys().size(), 11);
    EXPECT_EQ(CVLMediaController::mediaItemSortForKey(QStringLiteral("albumTitle")), 7);
    // An unknown key and a null key both fall back to 0, the manual order.
    EXPECT_EQ(CVLMediaController::mediaItemSortForKey(QStringLiteral("nope")), 0);
    EXPECT_EQ(CVLMediaController::mediaItemSortForKey(QString()), 0);
    for (int order = 0; order <= 11; ++order) {
        SCOPED_TRACE(order);
        EXPECT_EQ(CVLMediaController::ascendingFromMediaFetchSortOrder(order), order != 2 && order != 5);
        const QString section = CVLMediaController::sectionNameKeyPathForSortOrder(order);
        EXPECT_EQ(section.isNull(), order != 1 && order != 6 && order != 7);
        // Asking for descending order shows that the direction reaches all four descriptors of a
        // chain.
        const auto chain = CVLMediaController::sortDescriptorsForMediaItemLocalDataWithSortOrder(order, false);
        if (!chain.isEmpty()) {
            EXPECT_EQ(chain.size(), 4);
            for (const auto &descriptor : chain)
                EXPECT_FALSE(descriptor.ascending());
            // Sections only work if the rows arrive grouped by the section key, so that key has to
            // lead the chain. Orders 1, 6 and 7 have one; the others start with their own sort
            // key. Order 11 would be past the end of the key list, but its chain is empty, so at()
            // is not reached.
            if (!section.isNull())
                EXPECT_EQ(chain.first().key(), section);
            else
                EXPECT_EQ(chain.first().key(), CVLMediaController::mediaItemSortKeys().at(order));
        }
    }
}

TEST_F(LibraryQueries, FilterMatchesFourFieldsWithoutCaseOrMarks)
{
    open();
    addSongs();
    EXPECT_TRUE(controller->predicateForMediaItemLocalDataFilter(QString()).isNull());
    EXPECT_TRUE(controller->predicateForMediaItemLocalDataFilter(QStringLiteral("")).isNull());
    // The mark is on the search text while the stored artist is plain "Zed", so marks are ignored
    // when comparing. Expected titles are in title order because the loop below fetches with order
    // 1.
    const std::vector<std::pair<const char *, QStringList>> rows = {
        {"ALPHA", {"Alpha"}},  // title
        {"zéd", {"beta"}},     // artist, with a mark
        {"a2", {"Alpha"}},     // album
        {"N3", {"gamma two"}}, // notes
        {"gamma", {"gamma one", "gamma two"}},
        {"", {"Alpha", "beta", "gamma one", "gamma two"}}, // no filter: every listed song
        {"nothing like it", {}},
    };
    for (const auto &[text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fetch(1, true, controller->predicateForMediaItemLocalDataFilter(QString::fromUtf8(text))), expected);
    }
}

TEST_F(LibraryQueries, ExtensionsAndFileTypes)
{
    struct Row {
        const char *extension;
        bool metadata, media;
        const char *type; // nullptr: none
    };
    // Metadata extensions must match exactly, so "META" is rejected, while media extensions ignore
    // case, as "MP3", "Mov" and "FLAC" show. In this table a row has a type exactly when it is a
    // media file.
    const Row rows[] = {
        {"meta", true, false, nullptr},          {"META", false, false, nullptr},
        {"waveformdata", true, false, nullptr},  {"mp3", false, true, "audio/mpeg"},
        {"MP3", false, true, "audio/mpeg"},      {"aac", false, true, "audio/aac"},
        {"Mov", false, true, "video/quicktime"}, {"ogg", false, true, "audio/x-vorbis+ogg"},
        {"FLAC", false, true, "audio/flac"},     {"wav", false, true, "audio/x-wav"},
        {"txt", false, false, nullptr},          {"", false, false, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.extension);
        const QString extension = QString::fromLatin1(row.extension);
        EXPECT_EQ(CVLMediaController::extensionIsForKnownMetadataFileType(extension), row.metadata);
        EXPECT_EQ(CVLMediaController::extensionIsForSupportedMediaFileType(extension), row.media);
        // Qt treats a null string and an empty one as equal, so either passes as no type.
        EXPECT_EQ(CVLMediaController::avFileTypeForExtension(extension),
                  row.type ? QString::fromLatin1(row.type) : QString());
    }
}

TEST_F(LibraryQueries, CachedFilesByNameOrByLastOpened)
{
    open();
    addSongs();
    for (const auto &song : config()->mediaItems()) {
        // "Alpha" stays without a cached file and must be missing from both lists. It was also
        // opened earliest, so it would lead the second list if it were included.
        if (song->title() != QLatin1String("Alpha")) {
            song->setCachedAudioDataURL(QStringLiteral("file:///tmp/") + song->title());
        }
    }
    const auto byName = controller->mediaItemLocalDataCacheFilesFetchSortByName(true, main());
    // The dereference below needs a value, hence ASSERT; a missing result is different from an
    // empty list.
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(titles(*byName), (QStringList{"beta", "gamma one", "gamma two"}));
    const auto byDate = controller->mediaItemLocalDataCacheFilesFetchSortByName(false, main());
    ASSERT_TRUE(byDate.has_value());
    // The song opened longest ago comes first: the days are 2 for "gamma two", 3 for "beta" and 4
    // for "gamma one".
    EXPECT_EQ(titles(*byDate), (QStringList{"gamma two", "beta", "gamma one"}));
}
