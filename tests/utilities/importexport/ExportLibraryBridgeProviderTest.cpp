// The library data export reading the bridge's library.
#include "ExportLibraryBridgeProvider.h"
#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"

#include <gtest/gtest.h>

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
    b.isCloudItem = true;
    pf::MusicLibraryItem c;
    c.persistentID = 13;
    c.title = QStringLiteral("Untagged");
    c.filePath = QStringLiteral("/music/untagged.wav");
    library->setItems({a, b, c});
    CVLIMediaLibrary::setMusicLibrary(library);
    // The manager's synced copy of the same library, with one playlist and
    // one of the library's own media-kind views, which the export leaves out.
    auto manager = CVLITunesManager::create();
    ITunesCache::ItemDictionary synced;
    for (const auto &record : {a, b, c})
        synced.insert(record.persistentID, CVLMediaItem::itemWithRecord(record));
    manager->iTunesCache().setMediaItems(synced);
    auto practice = std::make_shared<CVLPlaylist>(21, QStringLiteral("Practice"));
    practice->setMediaItems({std::make_shared<CVLPlaylistItem>(1, synced.value(13))});
    manager->iTunesCache().setPlaylists(
        {{21, practice}, {22, std::make_shared<CVLPlaylist>(22, QStringLiteral("Music"))}});

    const ExportLibraryContents contents =
        ExportLibraryBridgeProvider::contentsOfLibrary(CVLIMediaLibrary::defaultMediaLibrary(), *manager);
    ASSERT_EQ(contents.mediaItems.size(), 3);
    EXPECT_EQ(contents.mediaItems[0].title, QStringLiteral("One, Two"));
    EXPECT_EQ(contents.mediaItems[0].album, QStringLiteral("First"));
    EXPECT_TRUE(contents.mediaItems[0].lyrics.isNull()) << "a synced item carries no lyrics of its own";
    EXPECT_EQ(contents.mediaItems[0].playbackDuration, 61);
    EXPECT_TRUE(contents.mediaItems[1].isCloud);
    EXPECT_TRUE(contents.mediaItems[2].artist.isNull()) << "a missing value stays missing: \"(null)\" in the file";
    ASSERT_EQ(contents.filteredMediaItems.size(), 2) << "the cloud item has no local file to play";
    EXPECT_EQ(contents.filteredMediaItems[1].title, QStringLiteral("Untagged"));
    EXPECT_EQ(contents.artistCount, 1u);
    EXPECT_EQ(contents.albumCount, 3u) << "First, Second and the untagged item's \"Unknown Album\"";
    ASSERT_EQ(contents.playlists.size(), 1);
    EXPECT_EQ(contents.playlists[0].name, QStringLiteral("Practice"));
    ASSERT_EQ(contents.playlists[0].mediaItems.size(), 1);
    EXPECT_EQ(contents.playlists[0].mediaItems[0].title, QStringLiteral("Untagged"));

    // The export's general summary over the same provider.
    ExportLibraryBridgeProvider::install();
    EXPECT_TRUE(ExportLibraryController::buildCSVGeneralInfoContents(contents).contains(QStringLiteral(", 3 \n")));
    ExportLibraryController::setContentsProvider({});
    CVLIMediaLibrary::setMusicLibrary(nullptr);
}
