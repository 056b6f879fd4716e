// A restore's statistics: the progress the counters make and how often it is
// reported, and the summary text.
#include "PractyxCloudRestoreStats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace cloudrestorestatstest {

TEST(CloudRestoreStats, ProgressIsReportedInHundredthsAndOnlyCompletionReachesOne)
{
    // Each entry is the progress at the moment of the report, read from the record handed to the
    // callback.
    std::vector<float> reports;
    auto stats = PractyxCloudRestoreStats::restoreStatsWithProgressBlock(
        [&](PractyxCloudRestoreStats &s) { reports.push_back(s.percentDone()); });
    // With 1000 tracks planned, one track is 0.001. A report needs a gain of more than a hundredth
    // over the last reported value, so the thousand steps below give at most 100 reports.
    stats->setTracksToDo(1000);
    EXPECT_TRUE(reports.empty()) << "planning reports nothing";
    for (int i = 1; i <= 1000; ++i)
        stats->setTracksConsidered(quint64(i));
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.size(), 100u);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i], reports[i - 1]) << "at report " << i;
    // All 1000 tracks are considered by now, yet the value stays capped at 0.99. Only
    // setComplete() lets it reach 1, so a full counter is not mistaken for a finished restore.
    EXPECT_FLOAT_EQ(reports.back(), 0.99f) << "the last report before completion";
    const size_t before = reports.size();
    // The same value again is a difference of 0, and 990 lowers the progress. Neither may call
    // back.
    stats->setTracksConsidered(1000);
    stats->setTracksConsidered(990); // a step back: no report
    EXPECT_EQ(reports.size(), before);
    stats->setComplete(true);
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.back(), 1.0f);
    stats->setComplete(true);
    EXPECT_EQ(reports.size(), before + 1) << "completing twice reports once";
}

TEST(CloudRestoreStats, NothingToDoReportsOnlyCompletion)
{
    int calls = 0;
    PractyxCloudRestoreStats stats([&](PractyxCloudRestoreStats &s) {
        ++calls;
        EXPECT_EQ(s.percentDone(), 1.0f);
        (void)s.itemsDone(); // the callback may read the record: no lock is held
    });
    // With nothing planned there is no fraction to report, but the work is still counted. Setting
    // 3 twice adds 3 and then 0, so three items are done, not six.
    stats.setTracksUpdated(3);
    stats.setTracksUpdated(3);
    stats.setPlaylistsFailed(0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stats.itemsDone(), 3);
    stats.setComplete(true);
    EXPECT_EQ(calls, 1);
}

TEST(CloudRestoreStats, SmallStepsAreNotReported)
{
    int calls = 0;
    PractyxCloudRestoreStats stats([&](PractyxCloudRestoreStats &) { ++calls; });
    // Playlists, folders and tracks share one total: 10 + 90 + 900 = 1000, so any single item is
    // worth 0.001.
    stats.setPlaylistsToDo(10);
    stats.setFoldersToDo(90);
    stats.setTracksToDo(900);
    EXPECT_EQ(stats.itemsTotal(), 1000u);
    stats.setTracksConsidered(100); // 0.1: the first report
    EXPECT_EQ(calls, 1);
    stats.raiseTracksAdded();  // 0.101
    stats.raiseTracksAdded(9); // 0.110: not more than a hundredth
    EXPECT_EQ(calls, 1);
    // Considered, added and created items all add to the same done count: 100 + 1 + 9 + 1 = 111.
    // Measured from the last report at 0.1, this is the first step past 0.11.
    stats.raisePlaylistsCreated(); // 0.111
    EXPECT_EQ(calls, 2);
    EXPECT_NEAR(stats.percentDone(), 0.111f, 1e-6);
}

TEST(CloudRestoreStats, ResultsText)
{
    // The numbers in a row follow the order of the fields here. A zero counter is left out, 1 is
    // written "one", and a line disappears when all its counters are zero. The note on removed
    // songs follows after a blank line whenever any were removed. Considered tracks never show.
    struct Row {
        const char *what;
        quint64 foldersCreated, playlistsCreated, playlistsUpdated, playlistsFailed, tracksAdded, tracksUpdated,
            tracksRemoved, tracksFailed, tracksConsidered;
        const char *text;
    } rows[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 0, "No changes made."},
        {"songs only considered", 0, 0, 0, 0, 0, 0, 0, 0, 7, "No changes made."},
        {"two playlists, one failed, one song", 0, 2, 0, 1, 1, 0, 0, 0, 0,
         "Playlists: 2 created, one failed\nSongs: one added"},
        {"one removed song", 0, 0, 0, 0, 0, 0, 1, 0, 0,
         "Songs: one removed\n\nRemoved songs still appear in the All Tunes playlist."},
        {"everything", 3, 1, 12, 2, 40, 1, 5, 6, 0,
         "Folders: 3 created\nPlaylists: one created, 12 updated, 2 failed\n"
         "Songs: 40 added, one updated, 5 removed, 6 failed\n\n"
         "Removed songs still appear in the All Tunes playlist."},
        {"one folder", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Folders: one created"},
        {"failures only", 0, 0, 0, 1, 0, 0, 0, 2, 0, "Playlists: one failed\nSongs: 2 failed"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PractyxCloudRestoreStats stats;
        stats.setFoldersCreated(row.foldersCreated);
        stats.setPlaylistsCreated(row.playlistsCreated);
        stats.setPlaylistsUpdated(row.playlistsUpdated);
        stats.setPlaylistsFailed(row.playlistsFailed);
        stats.setTracksAdded(row.tracksAdded);
        stats.setTracksUpdated(row.tracksUpdated);
        stats.setTracksRemoved(row.tracksRemoved);
        stats.setTracksFailed(row.tracksFailed);
        stats.setTracksConsidered(row.tracksConsidered);
        EXPECT_EQ(stats.resultsString(), QString::fromUtf8(row.text));
    }
    // Zero gives a null string, which marks a part to leave out. The largest 64-bit value must
    // print in full, even on platforms where an unsigned long has 32 bits.
    EXPECT_TRUE(PractyxCloudRestoreStats::resultCounterString(0, "%lu x", "one x").isNull());
    EXPECT_EQ(PractyxCloudRestoreStats::resultCounterString(18446744073709551615ull, "%lu x", "one x"),
              QStringLiteral("18446744073709551615 x"));
}

} // namespace cloudrestorestatstest
} // namespace
