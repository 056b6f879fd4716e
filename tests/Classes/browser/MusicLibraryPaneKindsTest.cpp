// What each music-library pane adds: the playlist tree, the album and artist
// lists and their filters, artist runs, restoration, and the sync button.
#include "MusicLibraryPanesFixture.h"

#include "CVLIMediaQuery.h"
#include "CVLMediaItem.h"

#include <QLineEdit>

#include <future>

namespace musiclibrarypanekindstest {

using namespace panestest;

// Syncs small libraries into the shared manager, shows panes over them and compares what they
// list. shown() and selectSource() return only when nothing is loading any more; treeText() turns
// the source tree into one line, with children in brackets and the line break inside a row as a
// slash. sync() comes before shown(), so that the first load already finds the songs. The tree
// builder and the album runs are also called directly, without a pane, and the last test follows
// the manager's auto-sync state into the button.
class MusicLibraryPaneKinds : public MusicLibraryPanesFixture {
protected:
    // Two artists, three albums; one song without artist, one without album.
    QList<Item> albumsLibrary() const
    {
        // Song 6 has an artist but no album and song 5 the reverse, so each makes a row with a
        // placeholder name. The six songs give five album rows and three artist rows.
        return {item(1, "a1", "Ann", "Blue", 1),     item(2, "a2", "Ann", "Blue", 2),
                item(3, "a3", "Ann", "Red", 1),      item(4, "b1", "Bob", "Green", 1),
                item(5, "n1", QString(), "Lost", 1), item(6, "n2", "Bob", QString(), 1)};
    }
};

// The records run child before parent: Deep (30) needs Inner (20), which needs Outer (10). A
// builder that only attached to folders it had already met would leave Deep and Inner at the top.
TEST_F(MusicLibraryPaneKinds, ThePlaylistTreeNestsByFolderWhateverTheOrderOfThePlaylists)
{
    // Listed children first: each folder is made on demand, once.
    sync({item(1, "one")}, {playlistRecord(30, "Deep", 20, false, {1}), playlistRecord(20, "Inner", 10, true),
                            playlistRecord(10, "Outer", 0, true), playlistRecord(40, "Alone"),
                            playlistRecord(50, "Orphan", 999), playlistRecord(60, "UnderAPlaylist", 40)});
    auto pane = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    const QString root = QStringLiteral("MUSIC FOLDER PLAYLISTS");
    // Within a level the rows go by name, not by record: Alone (40) stands before Outer (10).
    // Orphan names parent 999, which is in no record, and UnderAPlaylist names 40, which is a
    // regular playlist, so both stay level with Outer.
    EXPECT_EQ(treeText(*pane), root + "[Alone,Orphan,Outer[Inner[Deep]],UnderAPlaylist]")
        << "a missing or non-folder parent puts a playlist at the top";

    // arrangedObjects() is the invisible node above all rows; its first child is the visible root
    // with the heading.
    const CVLTreeNode *rootNode = pane->sourceListTreeController()->arrangedObjects()->childNodes().first().get();
    const QModelIndex rootIndex = pane->sourceListModel()->indexForNode(rootNode);
    EXPECT_FALSE(pane->sourceListModel()->flags(rootIndex).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(rootIndex.data(Qt::DecorationRole).isValid()) << "the root has no icon";
    EXPECT_TRUE(pane->sourceListOutlineView()->isExpanded(rootIndex)) << "only the root opens after a load";
    // Index 2 is Outer, after Alone and Orphan in the order checked above. Renaming the sample
    // playlists can move it.
    const CVLTreeNode *outer = rootNode->childNodes().at(2).get();
    EXPECT_FALSE(pane->sourceListOutlineView()->isExpanded(pane->sourceListModel()->indexForNode(outer)));
    EXPECT_TRUE(pane->sourceListModel()->indexForNode(outer).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(pane->didFirstExpansion());
}

// Two loads asked for before the first lands (the pane made and shown at
// once): the second lands after the first and brings a root of its own.
TEST_F(MusicLibraryPaneKinds, ThePlaylistRootOpensAfterEachLoadThatLands)
{
    sync({item(1, "one")}, {playlistRecord(10, "Lists", 0, true), playlistRecord(20, "practice", 10, false, {1})});
    auto pane = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    // Each stop keeps the background queue until the test lets it go.
    std::promise<void> first;
    // If an assertion leaves the test early, the destructor of an unfulfilled promise makes its
    // future ready with a broken-promise error. That also ends wait(), so the queue does not stay
    // blocked during TearDown.
    std::promise<void> second;
    const auto stop = [](std::promise<void> &go) {
        // share() gives a shared_future, which can be copied along with the lambda; a plain future
        // could only be moved.
        ITunesBaseViewController::itunesLibraryBackgroundQueue()->async(
            [held = go.get_future().share()] { held.wait(); });
    };
    // The order stop, load, stop, load matters. Both loads are requested while the first stop
    // holds the queue, so neither has begun when the other is asked for.
    stop(first);
    pane->refreshSourceList();
    stop(second);
    pane->refreshSourceList();
    first.set_value();
    // The first load lands while the second waits behind the stop.
    ASSERT_TRUE(pftest::spinUntil([&] {
        // settled() would hang here: it synchronises with the background queue, which the second
        // stop is holding. The condition therefore runs the event loop itself, so that the first
        // result can land.
        QCoreApplication::processEvents();
        return !pane->sourceListItemsLoading();
    }));
    second.set_value();
    ASSERT_TRUE(settled(*pane));
    // Fetched only now, because each load brings a new root and a pointer taken earlier would
    // belong to a replaced tree.
    const CVLTreeNode *rootNode = pane->sourceListTreeController()->arrangedObjects()->childNodes().first().get();
    EXPECT_TRUE(pane->sourceListOutlineView()->isExpanded(pane->sourceListModel()->indexForNode(rootNode)));
    EXPECT_EQ(treeText(*pane), QStringLiteral("MUSIC FOLDER PLAYLISTS[Lists[practice]]"));
}

TEST_F(MusicLibraryPaneKinds, APlaylistParentChainThatLoopsEndsAtTheTop)
{
    // Two folders naming each other as parent: both placed, neither twice.
    auto a = std::make_shared<CVLPlaylist>(playlistRecord(1, "A", 2, true));
    auto b = std::make_shared<CVLPlaylist>(playlistRecord(2, "B", 1, true));
    // The lookup answers 1 with A and any other id with B, so it never returns null. The chain A,
    // B, A has no natural end; the builder has to notice the loop itself.
    const auto tree = ITunesPlaylistsViewController::playlistTree(
        {a, b}, [&](const QVariant &id) -> pf::ObjectRef { return id.toULongLong() == 1 ? a : b; });
    // The single top entry is the root; the two folders are counted below it.
    ASSERT_EQ(tree.size(), 1);
    int nodes = 0;
    // A std::function captured by reference can call itself, which a lambda held in an auto
    // variable cannot do by name. A folder placed twice would push the count above 2, a lost one
    // would leave it below.
    std::function<void(const ITunesSourceNodes &)> walk = [&](const ITunesSourceNodes &level) {
        for (const auto &n : level) {
            ++nodes;
            walk(n->children);
        }
    };
    walk(tree.first()->children);
    EXPECT_EQ(nodes, 2);
}

TEST_F(MusicLibraryPaneKinds, AlbumsAndArtistsFilterTheirSourceListsNotTheirItems)
{
    sync(albumsLibrary());
    auto albums = shown(std::make_shared<ITunesAlbumsViewController>(playback, controller));
    auto artists = shown(std::make_shared<ITunesArtistsViewController>(playback, controller));
    // Rows sort by album title, so Lost keeps its place between Green and Red although its artist
    // is missing. Only a missing album moves a row to the front.
    EXPECT_EQ(treeText(*albums), "Unknown Album/Bob,Blue/Ann,Green/Bob,Lost/Unknown Artist,Red/Ann")
        << "a missing album sorts first";
    EXPECT_EQ(treeText(*artists), "Unknown Artist[Lost],Ann[Blue,Red],Bob[Unknown Album,Green]")
        << "a missing artist sorts first";
    // A search for "unknown" also finds the placeholder names. Both album rows with a gap match,
    // but Bob is dropped from the artists: his Unknown Album is only an album, and an album does
    // not keep its artist.
    const struct Case {
        const char *text;
        const char *albums;
        const char *artists;
    } cases[] = {
        {"ann", "Blue/Ann,Red/Ann", "Ann[Blue,Red]"}, // an artist keeps all its albums
        {"blue", "Blue/Ann", ""},                     // an album alone keeps no artist
        {"unknown", "Unknown Album/Bob,Lost/Unknown Artist", "Unknown Artist[Lost]"},
    };
    // Blue is chosen once, before the filters run. "unknown" takes its row out of the list and
    // "blue" brings it back, and its songs are expected at the end without another click.
    ASSERT_TRUE(selectSource(*albums, "Blue/Ann"));
    for (const Case &c : cases) {
        albums->filterSearchField()->setText(QString::fromUtf8(c.text));
        artists->filterSearchField()->setText(QString::fromUtf8(c.text));
        ASSERT_TRUE(settled(*albums));
        ASSERT_TRUE(settled(*artists));
        EXPECT_EQ(treeText(*albums), QString::fromUtf8(c.albums)) << c.text;
        EXPECT_EQ(treeText(*artists), QString::fromUtf8(c.artists)) << c.text;
    }
    albums->filterSearchField()->setText(QStringLiteral("blue"));
    ASSERT_TRUE(settled(*albums));
    EXPECT_EQ(titles(*albums), (QStringList{"a1", "a2"})) << "the items stay unfiltered, by track";
    EXPECT_EQ(albums->playlistName(), QStringLiteral("Blue"));
}

TEST_F(MusicLibraryPaneKinds, AnArtistsItemsOutOfAlbumOrderMakeOneRunPerStretch)
{
    // Title and artist are the same throughout, so only the album name and the position can split
    // a run.
    const auto make = [](quint64 id, const char *album) {
        return std::make_shared<CVLMediaItem>(item(id, "t", "Ann", QString::fromUtf8(album)));
    };
    // Only neighbours are compared: Blue and blue join into a run of 2, Red starts the next, and
    // the last Blue opens a third instead of rejoining the first.
    const auto runs =
        ITunesArtistsViewController::albumRuns({make(1, "Blue"), make(2, "blue"), make(3, "Red"), make(4, "Blue")});
    QStringList shown;
    for (const auto &run : runs)
        shown << QStringLiteral("%1x%2").arg(run->representativeItem()->album()).arg(run->items().size());
    EXPECT_EQ(shown, (QStringList{"Bluex2", "Redx1", "Bluex1"})) << "case does not split a run; order does";
}

TEST_F(MusicLibraryPaneKinds, TheAlbumsPaneRestoresAnAlbumWithoutArtist)
{
    sync(albumsLibrary());
    auto albums = shown(std::make_shared<ITunesAlbumsViewController>(playback, controller));
    ASSERT_TRUE(selectSource(*albums, "Lost/Unknown Artist"));
    QVariantMap state;
    albums->encodeRestorableState(state);
    EXPECT_EQ(state.value("album"), QVariant("Lost"));
    // The type is checked because an absent key would also read as an empty value: value() then
    // returns an invalid QVariant, whose type differs from the stored null.
    EXPECT_EQ(state.value("artist").typeId(), qMetaTypeId<pf::Null>()) << "a missing artist is written as null";

    auto restored = shown(std::make_shared<ITunesAlbumsViewController>(playback, controller));
    restored->restoreState(state);
    // A pane with nothing selected counts as settled too, so the wait also asks for titles.
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*restored) && !titles(*restored).isEmpty(); }));
    EXPECT_EQ(titles(*restored), (QStringList{"n1"}));
}

TEST_F(MusicLibraryPaneKinds, TheArtistsPaneWritesTheAlbumOnlyForOneAlbumAndRestoresItBeforeTheTreeLoads)
{
    sync(albumsLibrary());
    auto artists = shown(std::make_shared<ITunesArtistsViewController>(playback, controller));
    // For an artist row the album key must be absent: value() then gives an invalid QVariant,
    // which equals the one in the first case.
    const struct Case {
        const char *row;
        QVariant album; // invalid: not written
    } cases[] = {{"Ann", QVariant()}, {"Red", QVariant("Red")}, {"Lost", QVariant("Lost")}};
    for (const Case &c : cases) {
        ASSERT_TRUE(selectSource(*artists, QString::fromUtf8(c.row)));
        QVariantMap state;
        artists->encodeRestorableState(state);
        EXPECT_EQ(state.value("album"), c.album) << c.row;
    }
    // Relies on the loop having left its last case, Lost, selected. Reordering the cases changes
    // what is checked here.
    QVariantMap state;
    artists->encodeRestorableState(state); // "Lost": no artist
    EXPECT_EQ(state.value("artist").typeId(), qMetaTypeId<pf::Null>());

    // Restored before the tree arrives: the album's node below its artist is chosen.
    const QVariantMap red{{"artist", "ann"}, {"album", "RED"}};
    auto early = std::make_shared<ITunesArtistsViewController>(playback, controller);
    // The stored names differ in case from Ann and Red, yet a3 is found, so restoring ignores
    // case. The pane has no tree to search yet; the album name waits in restoreAlbumString() until
    // a node can be chosen.
    early->restoreState(red);
    ASSERT_TRUE(pftest::spinUntil([&] { return early->restoreAlbumString().has_value(); }));
    EXPECT_EQ(*early->restoreAlbumString(), QStringLiteral("RED"));
    shown(early);
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*early) && !titles(*early).isEmpty(); }));
    EXPECT_EQ(titles(*early), (QStringList{"a3"}));
    EXPECT_FALSE(early->restoreAlbumString().has_value()) << "the selection clears it";
    const auto selected = early->sourceListTreeController()->selectedNodes();
    ASSERT_EQ(selected.size(), 1);
    // An artist's node hangs directly below the invisible top node, so any other parent shows that
    // the album row was chosen and not Ann herself.
    EXPECT_NE(selected.first()->parentNode(), early->sourceListTreeController()->arrangedObjects().get());
}

TEST_F(MusicLibraryPaneKinds, ThePlaylistsPaneRestoresItsPlaylist)
{
    // Kept holds only song 2 and Other holds nothing, so the title "two" can come from the
    // restored playlist alone.
    sync({item(1, "one"), item(2, "two")}, {playlistRecord(77, "Kept", 0, false, {2}), playlistRecord(78, "Other")});
    auto pane = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    ASSERT_TRUE(selectSource(*pane, "Kept"));
    QVariantMap state;
    pane->encodeRestorableState(state);
    auto restored = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    restored->restoreState(state);
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*restored) && !titles(*restored).isEmpty(); }));
    EXPECT_EQ(titles(*restored), (QStringList{"two"}));
}

TEST_F(MusicLibraryPaneKinds, TheSyncButtonShowsTheAutoSyncState)
{
    // The delay outranks the switch: with both set, the last row still expects the delayed image,
    // not the disabled one.
    const struct Row {
        bool off;
        bool delay;
        const char *image;
    } rows[] = {{false, false, "mac_label_refresh"},
                {true, false, "mac_label_refresh_disabled"},
                {false, true, "mac_label_refresh_delayed"},
                {true, true, "mac_label_refresh_delayed"}};
    for (const Row &r : rows) {
        EXPECT_EQ(ITunesSyncButton::imageNameForState(r.off, r.delay), QString::fromUtf8(r.image));
        EXPECT_FALSE(ITunesSyncButton::imageForState(r.off, r.delay).isNull()) << r.image;
    }
    auto &manager = CVLITunesManager::sharedInstance();
    // Set before the button exists, so the first check covers the state a button reads when it is
    // made. The later checks follow each change directly, without running the event loop.
    manager.setIsAutoSyncEnabled(true);
    ITunesSyncButton button;
    EXPECT_EQ(button.imageName(), ITunesSyncButton::kRefreshImageName);
    manager.setIsAutoSyncEnabled(false);
    EXPECT_EQ(button.imageName(), ITunesSyncButton::kRefreshDisabledImageName) << "each change is followed";
    manager.setIsAutoSyncEnabled(true);
    // The fixture's scheduler hands out timers that never fire, so the delay lasts until TearDown
    // clears it, whatever the interval.
    manager.beginAutoSyncTimeoutWithInterval(900);
    EXPECT_EQ(button.imageName(), ITunesSyncButton::kRefreshDelayedImageName);
}

} // namespace musiclibrarypanekindstest
