// The library data export reading the bridge's library.
#include "ExportLibraryBridgeProvider.h"
#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"
#include "MusicLibrarySync.h"

#include <gtest/gtest.h>

namespace exportlibrarybridgeprovidertest {

// The program without songs of its own.
struct NoSongs : IMediaController {
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return nullptr; }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return 0; }
};

// The items go into a library, the sync copies them to the manager, and the provider reads that
// copy; the expected values therefore show what the sync changes or drops as well as what the
// export does.
TEST(ExportLibraryBridgeProvider, TheExportReadsTheBridgesItemsAndCountsArtistsAndAlbums)
{
    auto library = std::make_shared<pf::MusicLibrary>();
    pf::MusicLibraryItem a;
    a.persistentID = 11;
    a.title = QStringLiteral("One, Two");
    a.artist = QStringLiteral("Band");
    a.album = QStringLiteral("First");
    a.playbackDuration = 61.7;
    a.totalTime = 61700;
    a.lyrics = QStringLiteral("la\nla");
    a.filePath = QStringLiteral("/music/one.flac");
    pf::MusicLibraryItem b;
    b.persistentID = 12;
    b.title = QStringLiteral("Far Away");
    b.artist = QStringLiteral("Band");
    b.album = QStringLiteral("Second");
    // This song has no file path, yet it is exported, with its cloud flag set.
    b.isCloudItem = true;
    pf::MusicLibraryItem c;
    // Artist and album are left unset to show how each is treated: the artist stays missing, the
    // album is counted under a substitute name.
    c.persistentID = 13;
    c.title = QStringLiteral("Untagged");
    c.filePath = QStringLiteral("/music/untagged.wav");
    pf::MusicLibraryItem tone;
    tone.persistentID = 14;
    tone.title = QStringLiteral("Ring");
    tone.mediaKind = pf::MusicMediaKind::Ringtone;
    tone.filePath = QStringLiteral("/music/ring.m4r");
    library->setItems({a, b, c, tone});
    pf::MusicLibraryPlaylist practice;
    practice.persistentID = 21;
    practice.name = QStringLiteral("Practice");
    // Holds one synced song and the ringtone; the ringtone drops out, so the exported playlist has
    // a single item.
    practice.itemIDs = {13, 14};
    pf::MusicLibraryPlaylist music;
    music.persistentID = 22;
    // This playlist is not among the exported ones, although its only song is.
    music.name = QStringLiteral("Music");
    music.itemIDs = {11};
    library->setPlaylists({practice, music});
    // The export reads the manager's synced copy of the library.
    ASSERT_TRUE(pftest::installSyncedMusicLibrary(library, std::make_shared<NoSongs>()));

    const ExportLibraryContents contents =
        ExportLibraryBridgeProvider::contentsOfLibrary(CVLITunesManager::sharedInstance());
    ASSERT_EQ(contents.mediaItems.size(), 3) << "the ringtone is no synced item";
    // The library lists One, Two before Far Away, so this order comes from sorting by title and
    // not from the order of the items.
    EXPECT_EQ(contents.mediaItems[0].title, QStringLiteral("Far Away")) << "by title";
    EXPECT_TRUE(contents.mediaItems[0].isCloud);
    EXPECT_EQ(contents.mediaItems[1].title, QStringLiteral("One, Two"));
    EXPECT_EQ(contents.mediaItems[1].album, QStringLiteral("First"));
    EXPECT_TRUE(contents.mediaItems[1].lyrics.isNull()) << "a synced item carries no lyrics of its own";
    // The fraction of 61.7 is cut off; rounding would give 62.
    EXPECT_EQ(contents.mediaItems[1].playbackDuration, 61);
    EXPECT_TRUE(contents.mediaItems[2].artist.isNull()) << "a missing value stays missing: \"(null)\" in the file";
    ASSERT_EQ(contents.filteredMediaItems.size(), 1) << "the items the sync leaves out";
    EXPECT_EQ(contents.filteredMediaItems[0].title, QStringLiteral("Ring"));
    // Two songs share the artist and the third has none, which adds nothing to this count, unlike
    // its missing album in the next one.
    EXPECT_EQ(contents.artistCount, 1u);
    EXPECT_EQ(contents.albumCount, 3u) << "First, Second and the untagged item's \"Unknown Album\"";
    ASSERT_EQ(contents.playlists.size(), 1);
    EXPECT_EQ(contents.playlists[0].name, QStringLiteral("Practice"));
    ASSERT_EQ(contents.playlists[0].mediaItems.size(), 1);
    EXPECT_EQ(contents.playlists[0].mediaItems[0].title, QStringLiteral("Untagged"));

    // The export's general summary over the same provider.
    ExportLibraryBridgeProvider::install();
    EXPECT_TRUE(ExportLibraryController::buildCSVGeneralInfoContents(contents).contains(QStringLiteral(", 3 \n")));
    // The provider is global to the process, so the installed one is removed before the library it
    // reads goes away.
    ExportLibraryController::setContentsProvider({});
    pftest::removeSyncedMusicLibrary();
}

} // namespace exportlibrarybridgeprovidertest
