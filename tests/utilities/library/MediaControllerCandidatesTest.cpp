// Candidates for an entry from elsewhere: our songs by title (and artist and
// album unless they are placeholders), by library file name as a fallback,
// music-library items, and their order by rounded distance.
#include "MusicLibraryFixture.h"
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupItem.h"
#include "TestSupport.h"

#include <cfloat>

using namespace librarytest;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace ctx = NSManagedObjectContext_Enhancements;

namespace {

// Fixture for finding songs that match an entry from elsewhere. song() makes our own songs with a
// chosen ID, duration and import status, and describe() turns the candidates returned into short
// strings, so a whole answer can be compared with a line such as "1:1.4/mild".
class Candidates : public MusicLibraryFixture {
protected:
    Song song(qint64 id, const QString &title, const QString &artist, const QString &album, double duration,
              unsigned status)
    {
        Song s = newSong(title, 1, album, artist, duration);
        // The ID is set by hand because the expected strings name the songs by it.
        s->setPersistentID(id);
        import::setImportStatus(*s, status);
        return s;
    }

    // "id:delta" per candidate, "id" without a distance, "id:max" for the largest double.
    static QStringList describe(const QVariantList &candidates, bool withType = false)
    {
        QStringList out;
        for (const QVariant &c : candidates) {
            const QVariantMap m = c.toMap();
            QString text = m.value(CVLMediaController::kCandidatePersistentIDKey).toString();
            // Tests for the key itself: a missing distance and a distance of 0 are different
            // answers, written "2" and "2:0".
            if (m.contains(CVLMediaController::kCandidateDeltaDurationKey)) {
                const double d = m.value(CVLMediaController::kCandidateDeltaDurationKey).toDouble();
                // The exact comparison works because the largest double is an assigned marker, not
                // a computed distance. The default number format has six significant digits, which
                // hides rounding noise: 101.4 - 100 is written as 1.4.
                text += QLatin1Char(':') + (d == DBL_MAX ? QStringLiteral("max") : QString::number(d));
            }
            if (withType)
                text += QLatin1Char('/') + m.value(CVLMediaController::kCandidateMatchTypeKey).toString();
            out.append(text);
        }
        return out;
    }
};

// The texts are compared whole and exactly: "unknown artist" in lower case and "Unknown " with a
// trailing space count as real names. The artist and album lists differ, so "Unknown Album" is
// still accepted as an artist.
TEST_F(Candidates, PlaceholdersStandForNoArtistOrAlbum)
{
    struct Row {
        const char *text;
        bool artistPlaceholder, albumPlaceholder;
    } rows[] = {
        {"Unknown Artist", true, false},
        {"unknown artist", false, false},
        {"Artiste inconnu", true, false},
        {"Unbekannter Künstler", true, false},
        {"未知のアーティスト", true, false},
        {"Artista desconocido", true, false},
        {"Unknown Album", false, true},
        {"Album inconnu", false, true},
        {"Unbekanntes Album", false, true},
        {"不明のアルバム", false, true},
        {"Álbum desconocido", false, true},
        {"Unknown", true, true},
        {"(null)", true, true},
        {"", true, true},
        {"Adele", false, false},
        {"Unknown ", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // The table holds UTF-8 bytes with accents and Japanese text, which a Latin-1 conversion
        // would garble.
        const QString text = QString::fromUtf8(row.text);
        // Checks for null, not just empty: a null string is how the search is told to leave the
        // artist out.
        EXPECT_EQ(CVLMediaController::artistToSearchForFromString(text).isNull(), row.artistPlaceholder);
        EXPECT_EQ(CVLMediaController::albumToSearchForFromString(text).isNull(), row.albumPlaceholder);
    }
    EXPECT_TRUE(CVLMediaController::artistToSearchForFromString(QString()).isNull());
}

// The distance is the difference between the song's duration and the expected one: 103.5 against
// 100 gives 3.5, and against 101 gives 2.5. Song 3 has no duration and status 5 and gets 0, song 5
// with status 7 gets the full 100, and song 4 with status 4 gets the largest double. The file name
// is tried only when the title finds nothing.
TEST_F(Candidates, OurSongsByTitleArtistAlbumAndFileName)
{
    song(1, "Hello", "Adele", "25", 100, 7);
    song(2, "HÉLLO", "adele", "25", 103.5, 7); // case and accents do not matter
    song(3, "Hello", "Other", "X", 0, 5);      // no duration yet: no distance
    song(4, "Hello", "Adele", "25", 90, 4);    // failed import: last
    song(5, "Hello", "Adele", "26", 0, 7);     // ready with no duration: the full distance
    Song renamed = song(6, "Renamed", "Adele", "25", 200, 1);
    const QString offline = files->offlineDataDirectory();
    files::setCachedAudioDataURLAsPath(*renamed, QDir(offline).filePath(QStringLiteral("track one.m4a")));
    // Another folder with the same file name, and with the space percent-encoded. A match
    // therefore needs the decoded last part of the URL, not the full path.
    const QString movedURL =
        QUrl::fromLocalFile(QStringLiteral("/elsewhere/track one.m4a")).toString(QUrl::FullyEncoded);

    struct Row {
        const char *what;
        QString title, artist, album;
        QVariant expected;
        // A null string passes no URL, while "" in one row is an empty one; neither leads to a
        // candidate.
        QString url;
        QStringList candidates; // order as fetched, compared as sets
    } rows[] = {
        {"title only", "hello", {}, {}, 100.0, {}, {"1:0", "2:3.5", "3:0", "4:max", "5:100"}},
        {"title and artist", "Hello", "ADELE", {}, 100.0, {}, {"1:0", "2:3.5", "4:max", "5:100"}},
        {"title, artist and album", "Hello", "Adele", "25", 101.0, {}, {"1:1", "2:2.5", "4:max"}},
        {"no expected duration counts as 0", "Hello", "Other", {}, QVariant(), {}, {"3:0"}},
        {"nothing by title: the library file's name", "Lost", {}, {}, 190.0, movedURL, {"6:10"}},
        {"nothing by title and no file name", "Lost", {}, {}, 190.0, {}, {}},
        {"an empty file name is no fallback", "Lost", {}, {}, 190.0, "", {}},
        {"a title found ignores the file name", "Renamed", {}, {}, 200.0, movedURL, {"6:0"}},
        {"no title", {}, {}, {}, 1.0, movedURL, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QVariantList found;
        // The search takes the main context, so it runs through that context's own block call. The
        // call waits, so the result can be filled by reference.
        ctx::cvlPerformBlockAndWait(main(), [&] {
            found = controller->persistentIdsFromLocalDataForArtist(row.artist, row.album, row.title, row.expected,
                                                                    row.url, main());
        });
        // Both lists are sorted because the fetch promises no order here. The order of the
        // candidates is checked in the next test.
        QStringList got = describe(found);
        QStringList want = row.candidates;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        for (const QVariant &c : found)
            EXPECT_EQ(c.toMap().value(CVLMediaController::kCandidateMatchTypeKey).toString(), QStringLiteral("mild"));
    }
}

// Runs the full search with our songs and the music library together. Distances are rounded before
// sorting: 1.4 and 0.6 both become 1, and in a tie our song comes before the library's. Song 3 has
// status 3 and ends up last with the largest double.
TEST_F(Candidates, SearchCleansPlaceholdersAndOrdersByRoundedDistance)
{
    song(1, "Song", "Adele", "25", 101.4, 7);
    song(2, "Song", "Adele", "26", 103.0, 7);
    song(3, "Song", "Adele", "25", 50.0, 3);
    library->setItems({libraryItem(900, "Song", "25", "Adele", 100.6), libraryItem(901, "Song", "25", "Adele", 102.8),
                       [] {
                           auto cloud = libraryItem(902, "Song", "25", "Adele", 100.0);
                           cloud.isCloudItem = true;
                           // This item fits by title, artist, album and duration, yet appears in
                           // none of the expected lists, as it has no local file.
                           cloud.filePath.clear(); // only in the cloud
                           return cloud;
                       }(),
                       libraryItem(903, "Other", "25", "Adele", 100.0)});
    // The library items were replaced after the fixture was set up, so they have to be read in
    // again before the search.
    resync();

    struct Row {
        const char *what;
        // An invalid value means that no ID is known. The ID of one of our songs settles the
        // search by itself, so artist "x" and album "y" do not matter there and no distance is
        // given.
        QVariant id;
        QString artist, album;
        bool searchiTunes;
        QStringList expected;
    } rows[] = {
        // 1.4 and 0.6 both round to 1: ours first; 3 and 2.8 both round to 3.
        {"with the music library",
         QVariant(),
         "Adele",
         "25",
         true,
         {"1:1.4/mild", "900:0.6/iTunes", "901:2.8/iTunes", "3:max/mild"}},
        {"without it", QVariant(), "Adele", "25", false, {"1:1.4/mild", "3:max/mild"}},
        {"a placeholder artist and album search by title only",
         QVariant(),
         "Unknown Artist",
         "Unknown Album",
         false,
         {"1:1.4/mild", "2:3/mild", "3:max/mild"}},
        {"a lower-case placeholder is an artist", QVariant(), "unknown artist", "", false, {}},
        {"a known song's ID answers alone, even with the music library", qint64(2), "x", "y", true, {"2/mild"}},
        {"an item known by ID and fitting exactly is the only item",
         qint64(901),
         "Adele",
         "25",
         true,
         {"1:1.4/mild", "901:2.8/iTunes", "3:max/mild"}},
        {"an item known by ID that does not fit: the query decides",
         qint64(903),
         "Adele",
         "25",
         true,
         {"1:1.4/mild", "900:0.6/iTunes", "901:2.8/iTunes", "3:max/mild"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QVariantList found = controller->persistentIdsForPersistentID(
            row.id, row.artist, row.album, QStringLiteral("Song"), 100.0, QString(), row.searchiTunes);
        // Compared without sorting, unlike in the test before, since the order is part of what is
        // checked.
        EXPECT_EQ(describe(found, true), row.expected);
    }
}

// A backup's entries rated through the library: a song of ours, one only in
// the music folder, one nowhere; without the music folder the second is
// nowhere too.
TEST_F(Candidates, BackupEntriesAreRatedThroughTheLibrary)
{
    // Entry "1" has a counterpart among our songs. Entry "77" can be found only by its title and
    // other data, since the library item carries the ID 900.
    song(1, "Ours", "Adele", "25", 100, 7);
    library->setItems({libraryItem(900, "Folder", "25", "Adele", 100)});
    resync();
    const auto entry = [](const char *id, const char *title) {
        return QVariantMap{{"persistentIDAsString", id},
                           {"title", title},
                           {"artist", "Adele"},
                           {"albumTitle", "25"},
                           {"playbackDuration", 100.0}};
    };
    const auto data = PractyxCloudBackupData::practyxCloudBackupDataWithKey(
        "k", {{"trackData", QVariantList{entry("1", "Ours"), entry("77", "Folder"), entry("78", "Nowhere")}}});
    // The matcher and the import setting are in place before a status is requested, so the first
    // pass already uses both.
    data->setSongMatcher(controller->backupSongMatcher());
    data->setAutoImportIfNecessary(true);
    const auto items = data->backupItems();
    // Fatal, since the lambda below reads three items by index.
    ASSERT_EQ(items.size(), 3);
    // The pass waits on the main context: the main thread keeps running events.
    const auto types = [&] {
        // Expected values: 2 for a song of ours, 1 for one found only in the music folder and 0
        // for one found nowhere.
        return QList<int>{items[0]->restorationType(), items[1]->restorationType(), items[2]->restorationType()};
    };
    data->setNeedRestorableStatus(1);
    EXPECT_TRUE(pftest::spinUntil([&] { return types() == QList<int>{2, 1, 0}; }));
    // Checked apart from the types, which may already be right before the pass reports its end.
    // Waiting here keeps the next change from meeting a running pass.
    EXPECT_TRUE(pftest::spinUntil([&] { return data->restorableStatusUpdateProgress() == 1.0f; }));
    // Changing the setting alone leads to a new rating, without another request: the second entry
    // falls from 1 to 0 and the others stay.
    data->setAutoImportIfNecessary(false);
    EXPECT_TRUE(pftest::spinUntil([&] { return types() == QList<int>{2, 0, 0}; }));
    EXPECT_TRUE(pftest::spinUntil([&] { return data->restorableStatusUpdateProgress() == 1.0f; }));
    // Nothing of the pass outlives the test.
    std::atomic<bool> drained = false;
    // The flag is atomic because the block runs on the background queue while this thread polls
    // it. The block refers to a local variable, so the wait below also keeps that variable alive
    // until the block has run.
    PractyxCloudBackupData::updateStatusBackgroundQueue()->async([&] { drained = true; });
    EXPECT_TRUE(pftest::spinUntil([&] { return drained.load(); }));
}

} // namespace
