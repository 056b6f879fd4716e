// The music-library panes over a synced in-memory library: loading, sort
// order, filters, selecting the current song, choosing, warnings, the context
// menu, and finding selections again after loads and syncs.
#include "MusicLibraryPanesFixture.h"

#include "CVLMediaPlaylist.h"
#include "DispatchQueue.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace musiclibrarypanestest {

using namespace panestest;

// Checks the song, album and playlist panes from outside, through clicks, filters, keys and menus,
// and from inside a running load. Panes read their lists on a shared background queue and finish
// on the main queue, so the tests settle a pane before comparing. To stop a load halfway,
// subclasses override the reading methods: HeldSongsPane waits before it reads, GatedAlbumsPane
// after it has read. A held load must be released before settled() is called, because settled()
// waits for that same queue.
class MusicLibraryPanes : public MusicLibraryPanesFixture {
protected:
    // By title the ids run 2, 1, 3, so the pane's order can be told from the library's. Fruit has
    // songs by two artists and therefore gives two album rows; Émile is there for the search
    // without accents.
    QList<Item> threeSongs() const
    {
        return {item(1, "banana", "Zed", "Fruit"), item(2, "Apple", "Ann", "Fruit"),
                item(3, "cherry", "Émile", "Stones")};
    }
};

// A songs pane whose item loads wait for the test and are counted.
class HeldSongsPane : public ITunesSongsViewController {
public:
    using ITunesSongsViewController::ITunesSongsViewController;
    // Called on the background queue, so the wait holds up the load and not the test.
    std::optional<QVariantList> itemsForItemsArray() override
    {
        // Counted before the wait, so that the test can see a load has begun while it is still
        // held.
        ++loads;
        if (hold)
            released.wait();
        return ITunesSongsViewController::itemsForItemsArray();
    }
    std::atomic<int> loads{0};
    // A plain bool read on the background queue: set it before the first load starts and leave it
    // alone afterwards.
    bool hold = false;
    std::promise<void> release;
    // Must stay below the promise, since members are initialised in the order of their
    // declaration. Once the promise is fulfilled the shared future stays ready, so later loads run
    // through although hold is still set.
    std::shared_future<void> released = release.get_future().share();
};

// Loads pass a gate the test closes to keep them in flight.
class LoadGate {
public:
    void close()
    {
        std::lock_guard guard(m_lock);
        m_open = false;
    }
    // Notifies after the lock is given up, so a woken load does not run straight into a mutex that
    // is still held.
    void open()
    {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass()
    {
        // Counted before the wait: a higher number tells the test that a load stands at the gate
        // or has gone through it.
        ++passed;
        std::unique_lock guard(m_lock);
        // The predicate lets a load through at once while the gate is open, and sends it back to
        // waiting after a spurious wake-up.
        m_changed.wait(guard, [this] { return m_open; });
    }
    std::atomic<int> passed{0};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Open at first, so that shown() can load the pane normally before a test closes the gate.
    bool m_open = true;
};

// An albums pane whose loads of either list, once they have read what they
// list, wait at a gate before they hand it over.
class GatedAlbumsPane : public ITunesAlbumsViewController {
public:
    using ITunesAlbumsViewController::ITunesAlbumsViewController;
    // Reads first and waits afterwards, so a choice made while the gate is closed comes too late
    // for this read. Waiting first would let the load pick up the new choice, and the test would
    // prove nothing.
    std::optional<QVariantList> itemsForItemsArray() override
    {
        auto read = ITunesAlbumsViewController::itemsForItemsArray();
        items.pass();
        return read;
    }
    // Has a gate of its own, so that loads of the source list are counted and held apart from
    // loads of the items.
    std::optional<ITunesSourceNodes> itemsForSourceListItemsArray() override
    {
        auto read = ITunesAlbumsViewController::itemsForSourceListItemsArray();
        sources.pass();
        return read;
    }
    LoadGate items;
    LoadGate sources;
};

// Records the threads "isLoading" changed on, and its values.
class LoadingObserver : public pf::Object {
public:
    // Runs on whichever thread changed the value, hence the lock around both lists. The cast holds
    // because the observer is only ever added to a pane.
    void observeValueForKeyPath(const QString &, pf::Object *object, const QVariantMap &, void *) override
    {
        std::lock_guard guard(lock);
        onMain.append(pf::DispatchQueue::isMainThread());
        values.append(static_cast<const ITunesBaseViewController *>(object)->isLoading());
    }
    std::mutex lock;
    QList<bool> onMain;
    QList<bool> values;
};

TEST_F(MusicLibraryPanes, ALoadAskedForWhileOneIsInFlightIsDroppedAndIsLoadingChangesOnBothSides)
{
    sync(threeSongs());
    auto pane = std::make_shared<HeldSongsPane>(playback, controller);
    // Has to be set before the view loads, because loading the view starts the first load.
    pane->hold = true;
    auto observer = std::make_shared<LoadingObserver>();
    ASSERT_OK(pane->addObserver(observer.get(), QStringLiteral("isLoading")));
    pane->loadViewIfNeeded(); // the first load starts and waits
    // The refreshes below must meet a load that is really running, so the test waits until the
    // load has been counted.
    ASSERT_TRUE(pftest::spinUntil([&] { return pane->loads.load() == 1; }));
    EXPECT_TRUE(pane->isLoading());
    pane->refresh();
    pane->refresh();
    pane->release.set_value();
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->loads.load(), 1) << "the two requests made during the load are not run afterwards";
    EXPECT_EQ(titles(*pane), (QStringList{"Apple", "banana", "cherry"}));
    pane->refresh();
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->loads.load(), 2) << "once idle, a request loads again";
    pane->removeObserver(observer.get(), QStringLiteral("isLoading"));
    // The observer is removed first, so the lists do not grow while they are read.
    std::lock_guard guard(observer->lock);
    // A lower bound only: what matters is how loading begins and how it ends, not how many changes
    // lie between.
    ASSERT_GE(observer->values.size(), 2);
    EXPECT_EQ(observer->values.first(), true);
    EXPECT_FALSE(observer->onMain.first()) << "a load begins on the background queue";
    EXPECT_EQ(observer->values.last(), false);
    EXPECT_TRUE(observer->onMain.last()) << "and ends on the main queue";
}

// A request made while a load runs is dropped, but when what the load read
// has changed meanwhile (a source clicked, a filter typed) the list loads
// again once it lands: it never keeps what the user moved away from.
TEST_F(MusicLibraryPanes, AChoiceOrFilterMadeWhileALoadRunsIsLoadedWhenItLands)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<GatedAlbumsPane>(playback, controller));
    ASSERT_EQ(treeText(*pane), QStringLiteral("Fruit/Ann,Fruit/Zed,Stones/Émile"));
    // A click on a row, as far as the pane's request for its songs.
    const auto select = [&](int row) {
        // selectSource() cannot be used here. It ends in settled(), which waits for the background
        // queue, and the closed gate is holding that queue.
        const CVLTreeNodeRef album = pane->sourceListTreeController()->arrangedObjects()->childNodes().at(row);
        // The row may be selected already: the pane taking it is the check.
        (void)pane->sourceListTreeController()->setSelectionIndexPath(album->indexPath());
        return pftest::spinUntil([&] { return pane->selectedSourceListItem() == album->representedObject(); });
    };

    // Stones is clicked and loads; Ann's Fruit is clicked before its songs arrive.
    pane->items.close();
    // Showing the pane has already sent loads through the gate, so the test waits for the count to
    // rise above this value and not for a fixed number.
    const int itemLoads = pane->items.passed.load();
    ASSERT_TRUE(select(2));
    ASSERT_TRUE(pftest::spinUntil([&] { return pane->items.passed.load() > itemLoads; }));
    // The held load has already read the songs of Stones. The request made by this click is
    // dropped, and only the comparison when the load lands brings Ann's songs; without it the pane
    // would show cherry.
    ASSERT_TRUE(select(0));
    pane->items.open();
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(titles(*pane), QStringList{"Apple"}) << "the album clicked last";

    // A filter typed while the albums load with another one.
    pane->sources.close();
    const int sourceLoads = pane->sources.passed.load();
    // "zzz" matches no album, so keeping the outdated result would leave an empty tree, which
    // cannot be confused with the one row that "stones" gives.
    pane->filterSearchField()->setText(QStringLiteral("zzz"));
    ASSERT_TRUE(pftest::spinUntil([&] { return pane->sources.passed.load() > sourceLoads; }));
    pane->filterSearchField()->setText(QStringLiteral("stones"));
    pane->sources.open();
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(treeText(*pane), QStringLiteral("Stones/Émile")) << "the albums of the filter typed last";
}

TEST_F(MusicLibraryPanes, IsLoadingStaysWhileEitherListLoads)
{
    // Neither shown nor loaded, so no real load touches the two flags while the test sets them by
    // hand.
    auto pane = std::make_shared<ITunesAlbumsViewController>(playback, controller);
    pane->setItemsLoading(true);
    pane->setSourceListItemsLoading(true);
    pane->setItemsLoading(false);
    EXPECT_TRUE(pane->isLoading()) << "the source list still loads";
    pane->setSourceListItemsLoading(false);
    EXPECT_FALSE(pane->isLoading());
}

TEST_F(MusicLibraryPanes, TheSortOrderIsCompletedAndStoredAtOnceAndAfterEachHeaderClick)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    EXPECT_EQ(titles(*pane), (QStringList{"Apple", "banana", "cherry"})) << "by title, ignoring case";
    const QString key = QStringLiteral("ITunesSongsViewControllerSortDescriptorsKey");
    EXPECT_EQ(pane->sortDescriptorUserDefaultsKey(), key);
    // The whole stored value is compared, because later panes read exactly this form: a list of
    // maps with the selector kept by name.
    const QVariant stored = pf::UserDefaults::standardUserDefaults()->objectForKey(key);
    EXPECT_EQ(stored, QVariant(QVariantList{QVariantMap{
                          {"key", "title"}, {"ascending", true}, {"selector", "localizedCaseInsensitiveCompare:"}}}))
        << "written although the user never sorted";

    // A header takes its mouse events on its viewport. sectionViewportPosition(1) is the left edge
    // of the second column, and ten pixels further in lies inside that section.
    QTest::mouseClick(pane->itemsTableView()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(pane->itemsTableView()->horizontalHeader()->sectionViewportPosition(1) + 10, 5));
    ASSERT_TRUE(settled(*pane));
    const auto descriptors = NSSortDescriptor_CVLEnhancements::sortDescriptorArrayFromUserDefaultsForKey(key);
    ASSERT_TRUE(descriptors.has_value());
    EXPECT_EQ(descriptors->first().key(), QStringLiteral("artist"));
    // The direction after the first click is left open: ascending by artist starts with Ann's
    // Apple, descending with Zed's banana.
    EXPECT_EQ(titles(*pane).first(), descriptors->first().ascending() ? "Apple" : "banana");

    // A new pane starts from what was stored.
    auto again = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    EXPECT_EQ(again->itemsArrayController()->sortDescriptors().first().key(), QStringLiteral("artist"));
}

TEST_F(MusicLibraryPanes, TheFilterTemplateMatchesTitleArtistAndAlbumIgnoringCaseAndAccents)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    // Each field is hit by a case of its own: "APP" by a title in another case, "emile" by an
    // artist without the accent, "fruit" by an album that two songs share.
    const struct Case {
        const char *text;
        QStringList expected;
    } cases[] = {
        {"", {"Apple", "banana", "cherry"}}, {"APP", {"Apple"}}, {"emile", {"cherry"}},
        {"fruit", {"Apple", "banana"}},      {"zzz", {}},
    };
    for (const Case &c : cases) {
        pane->filterSearchField()->setText(QString::fromUtf8(c.text));
        ASSERT_TRUE(settled(*pane));
        EXPECT_EQ(titles(*pane), c.expected) << c.text;
    }
}

TEST_F(MusicLibraryPanes, TheSongsPaneLeavesAudiobooksOut)
{
    QList<Item> items = threeSongs();
    // The book has a title, an artist and an album like the songs, so it cannot be missing from
    // the list merely for want of names.
    Item book = item(4, "Long Story", "Teller", "Books");
    book.mediaKind = pf::MusicMediaKind::Audiobook;
    book.filePath = QStringLiteral("/music/4.m4b");
    items.append(book);
    sync(items);
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(titles(*pane), (QStringList{"Apple", "banana", "cherry"}));
}

// An unmounted or unreachable music folder reads as no songs: a sync then
// keeps the songs of the last good reading, until the folder is back.
TEST_F(MusicLibraryPanes, AnUnreachableFolderKeepsTheLastGoodSongs)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    ASSERT_TRUE(settled(*pane));
    ASSERT_EQ(titles(*pane), (QStringList{"Apple", "banana", "cherry"}));
    library->setAvailable(false);
    // The sync still has to report success: an unreachable folder is a state to live with, not a
    // failure of the sync.
    ASSERT_TRUE(pftest::syncMusicLibrary());
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(titles(*pane), (QStringList{"Apple", "banana", "cherry"}));
    // The manager is asked as well, since an unchanged pane alone could just mean that it had not
    // reloaded.
    EXPECT_EQ(CVLITunesManager::sharedInstance().mediaItems().size(), 3);

    // Changed while the folder is away, so that afterwards one title means a fresh reading and
    // three would mean the kept songs.
    library->setItems({item(1, "banana", "Zed", "Fruit")});
    library->setAvailable(true);
    ASSERT_TRUE(pftest::syncMusicLibrary());
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(titles(*pane), QStringList{"banana"}) << "back: the folder's songs as they are now";
}

TEST_F(MusicLibraryPanes, ThePlaylistsPaneFiltersItsEntriesByTheirSongs)
{
    // The entries 3, 1, 2 follow neither the ids nor the titles, so sorting them by either would
    // show.
    sync(threeSongs(), {playlistRecord(100, "Mix", 0, false, {3, 1, 2})});
    auto pane = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    ASSERT_TRUE(selectSource(*pane, "Mix"));
    EXPECT_EQ(titles(*pane), (QStringList{"cherry", "banana", "Apple"})) << "entries in their own order";
    EXPECT_EQ(pane->playlistName(), QStringLiteral("Mix"));
    // Zed is the artist of banana and appears in no title: the search has to look through the
    // entry at the song it stands for.
    pane->filterSearchField()->setText(QStringLiteral("zed"));
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(titles(*pane), (QStringList{"banana"}));
}

TEST_F(MusicLibraryPanes, TheCurrentSongIsSelectedWhereItIsListed)
{
    sync(threeSongs(), {playlistRecord(100, "Twice", 0, false, {2, 1, 2})});
    auto songs = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    auto playlists = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    ASSERT_TRUE(selectSource(*playlists, "Twice"));
    // By title the songs pane has Apple in row 0, banana in row 1 and cherry in row 2. Song 3 is
    // therefore row 2 there and in no row of the playlist, while song 2 is row 0 there and rows 0
    // and 2 of the playlist.
    const struct Case {
        const char *name;
        QList<quint64> current; // empty: no song
        QList<int> songRows;
        QList<int> playlistRows; // any one of them
    } cases[] = {
        {"no current song", {}, {}, {}},
        {"listed once", {3}, {2}, {}},
        {"listed twice", {2}, {0}, {0, 2}},
    };
    for (const Case &c : cases) {
        Song current;
        if (!c.current.isEmpty())
            current = controller->mildForPersistentID(
                QVariant(qint64(c.current.first())), true,
                CVLITunesManager::sharedInstance().mediaItem(QVariant(qint64(c.current.first()))));
        // Without a song the list is empty and the index -1, so the first case checks that a pane
        // selects nothing when nothing is current.
        playback->setPlaybackItemsPersistentIDArray(
            current ? QVariantList{QVariantMap{{"persistentID", qint64(c.current.first())}}} : QVariantList(), nullptr,
            nullptr, QString(), current ? 0 : -1, {});
        // Playback may take up the song only after a while, and the panes select by what it
        // reports, so the test waits for it before asking them.
        ASSERT_TRUE(pftest::spinUntil([&] { return playback->currentItemLocalData() == current; })) << c.name;
        songs->selectCurrentItemAndScroll(true);
        playlists->selectCurrentItemAndScroll(true);
        QList<int> rows;
        songs->itemsArrayController()->selectionIndexes().forEach([&](qsizetype i) { rows << int(i); });
        EXPECT_EQ(rows, c.songRows) << c.name;
        rows.clear();
        playlists->itemsArrayController()->selectionIndexes().forEach([&](qsizetype i) { rows << int(i); });
        if (c.playlistRows.isEmpty()) {
            EXPECT_TRUE(rows.isEmpty()) << c.name;
        } else {
            // Exactly one row, even if the song is listed twice: selecting both entries would fail
            // here.
            ASSERT_EQ(rows.size(), 1) << c.name;
            EXPECT_TRUE(c.playlistRows.contains(rows.first())) << c.name;
        }
    }
}

TEST_F(MusicLibraryPanes, ChoosingHandsTheListToPlaybackUnlessTheSongIsCurrentAndAlwaysHidesTheList)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    pane->setShowTunesList = [this](bool show) { shownTunesList.append(show); };
    (void)pane->itemsArrayController()->setSelectionIndex(1); // banana
    pane->handleDoubleClickAction();
    // Playback gets the whole list and not just the chosen song: Apple, banana, cherry as ids 2,
    // 1, 3, with index 1 pointing at banana.
    EXPECT_EQ(playback->playbackItemsPersistentIDList(), (QList<qint64>{2, 1, 3})) << "in the pane's order";
    EXPECT_EQ(playback->currentItemIndex(), 1);
    EXPECT_EQ(playback->playbackItemsProvider(), pane);
    EXPECT_EQ(shownTunesList, QList<bool>{false});
    ASSERT_TRUE(pftest::spinUntil([&] { return playback->currentItemLocalData() != nullptr; }));

    // Choosing the current song again starts nothing, but still hides the list.
    playback->setPlaybackItemsPersistentIDArray({}, nullptr, nullptr, QString());
    ASSERT_TRUE(pftest::spinUntil([&] { return playback->currentItemLocalData() == nullptr; }));
    const Song banana = controller->mediaItemLocalDataForPersistentID(QVariant(qint64(1)));
    ASSERT_TRUE(banana);
    // Banana becomes current in a list of one. If choosing it again handed the pane's list over,
    // the three ids would replace this single one, and the check below would notice.
    playback->setPlaybackItemsPersistentIDArray({QVariantMap{{"persistentID", qint64(1)}}}, nullptr, nullptr, QString(),
                                                0, {});
    ASSERT_TRUE(pftest::spinUntil([&] { return playback->currentItemLocalData() == banana; }));
    pane->selectedObjectsDidChange({pane->itemsArrayController()->arrangedObjects().at(1)});
    EXPECT_EQ(playback->playbackItemsPersistentIDList(), (QList<qint64>{1})) << "nothing handed over";
    EXPECT_EQ(shownTunesList, (QList<bool>{false, false}));
}

TEST_F(MusicLibraryPanes, ACompletionHandlerReceivesTheSongInsteadOfPlayback)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    QList<ITunesBaseViewController::MediaItem> handed;
    pane->setCompletionHandler([&](const ITunesBaseViewController::MediaItem &song) { handed.append(song); });
    const QVariant apple = pane->itemsArrayController()->arrangedObjects().at(0);
    pane->selectedObjectsDidChange({apple});
    // The playlist root is an object like any other to the pane but stands for no song. The
    // handler is still called, with null, so whoever sets one has to expect that.
    pane->selectedObjectsDidChange({pf::toVariant(ITunesPlaylistRoot::makeRoot())});
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed.at(0)->title(), QStringLiteral("Apple"));
    EXPECT_EQ(handed.at(1), nullptr) << "an object without a song hands none";
    EXPECT_TRUE(playback->playbackItemsPersistentIDList().isEmpty());
}

TEST_F(MusicLibraryPanes, CloudAndProtectedSongsWarnCloudFirstAndPlayNothing)
{
    Item cloud = item(1, "cloud");
    cloud.isCloudItem = true;
    // Carries both flags, which is what shows the order of the two checks: it must get the
    // download warning, not the one about protection.
    Item both = item(2, "both");
    both.isCloudItem = true;
    both.hasProtectedAsset = true;
    Item locked = item(3, "locked");
    locked.hasProtectedAsset = true;
    sync({cloud, both, locked});
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    bool handlerCalled = false;
    const struct Case {
        const char *title;
        const char *warning;
    } cases[] = {{"cloud", "Song Not Downloaded"}, {"both", "Song Not Downloaded"}, {"locked", "Song Is Protected"}};
    for (const Case &c : cases) {
        // The pane sorts by title (both, cloud, locked), so the row is looked up instead of being
        // taken from the order of the cases.
        const qsizetype row = titles(*pane).indexOf(QString::fromUtf8(c.title));
        pane->selectedObjectsDidChange({pane->itemsArrayController()->arrangedObjects().at(row)});
        ASSERT_FALSE(alerts->shown().empty()) << c.title;
        EXPECT_EQ(alerts->shown().back().request.title, QString::fromUtf8(c.warning)) << c.title;
        EXPECT_EQ(alerts->shown().back().request.buttons.size(), 2);
        // Pressing the button reaches the fixture's launch hook, which counts. Three warnings
        // answered this way give the three launches checked below.
        ASSERT_TRUE(alerts->press(0)) << "the first button opens the music folder";
    }
    EXPECT_EQ(launches, 3);
    EXPECT_EQ(alerts->shown().size(), 3u) << "one warning per choice";
    pane->setCompletionHandler([&](const auto &) { handlerCalled = true; });
    // Row 0 is "both". The completion handler replaces playback as the receiver of a song, but it
    // must not get round the warning.
    pane->selectedObjectsDidChange({pane->itemsArrayController()->arrangedObjects().at(0)});
    EXPECT_FALSE(handlerCalled) << "a warning ends the choice";
    EXPECT_TRUE(playback->playbackItemsPersistentIDList().isEmpty());
}

TEST_F(MusicLibraryPanes, ChoosingDoesNothingWhileHiddenOrWithoutSelection)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    pane->setShowTunesList = [this](bool show) { shownTunesList.append(show); };
    pane->selectCurrentSelection(); // nothing selected
    pane->setViewIsVisible(false);
    // Set on the controller directly while the pane is hidden, so there is a valid selection and
    // only the hidden state can stop the choice.
    EXPECT_TRUE(pane->itemsArrayController()->setSelectionIndex(0));
    pane->selectCurrentSelection();
    EXPECT_TRUE(playback->playbackItemsPersistentIDList().isEmpty());
    EXPECT_TRUE(shownTunesList.isEmpty());
}

TEST_F(MusicLibraryPanes, SpaceChoosesThenPlaysOrPausesAndOtherKeysTypeSelect)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    EXPECT_TRUE(pane->itemsArrayController()->setSelectionIndex(2));
    // Row 2 is cherry. One key press has to do two things in order: hand the list over with index
    // 2, then call play or pause once.
    QTest::keyClick(pane->itemsTableView(), Qt::Key_Space);
    EXPECT_EQ(playback->playbackItemsPersistentIDList(), (QList<qint64>{2, 1, 3}));
    EXPECT_EQ(playback->currentItemIndex(), 2);
    EXPECT_EQ(playPause.count, 1);
    // False means the pane did not use the key, which leaves it to the table and its search by
    // typing.
    EXPECT_FALSE(pane->itemsTableKeyPressed(QStringLiteral("a")));
    EXPECT_EQ(playPause.count, 1);
}

// Hears the playlists the context menu creates.
class CreationDelegate : public ITunesBaseViewControllerPlaylistCreationDelegate {
public:
    void itunesBaseViewControllerDidCreateNewPlaylist(const CVLMediaPlaylistRef &playlist) override
    {
        created.append(playlist);
    }
    QList<CVLMediaPlaylistRef> created;
};

TEST_F(MusicLibraryPanes, TheContextMenuMakesAPlaylistOfTheSelectionAndTheClickedRow)
{
    sync(threeSongs());
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    auto delegate = std::make_shared<CreationDelegate>();
    pane->setDelegate(delegate);
    // The test never opens the menu, so it calls menuNeedsUpdate() by hand wherever opening would
    // have brought the entries up to date.
    QMenu *menu = pane->itemsTableViewMenu();
    pane->menuNeedsUpdate(menu);
    EXPECT_FALSE(menu->actions().first()->isEnabled()) << "neither a click nor a selection";
    // A clicked row is not a selected one: cherry is only marked as clicked here, and that alone
    // must enable the entry.
    pane->setClickedRow(2);
    pane->menuNeedsUpdate(menu);
    EXPECT_TRUE(menu->actions().first()->isEnabled());
    EXPECT_TRUE(pane->itemsArrayController()->setSelectionIndex(0));
    menu->actions().first()->trigger();
    ASSERT_EQ(delegate->created.size(), 1);
    QStringList names;
    // The click on row 2 came before the selection of row 0, yet Apple comes first, so the rows
    // are merged in order. Banana between them is left out.
    for (const auto &object : delegate->created.first()->objectsForKey(QStringLiteral("mediaItems")))
        names << std::static_pointer_cast<CVLMediaItemLocalData>(object)->title();
    EXPECT_EQ(names, (QStringList{"Apple", "cherry"})) << "the selected row and the clicked one, in row order";
}

TEST_F(MusicLibraryPanes, PendingSelectionsAreFoundAfterLoadsAndAfterASync)
{
    sync(threeSongs());
    // Not shown yet, so there is no list in which the selection could be found and it has to wait
    // as pending.
    auto albums = std::make_shared<ITunesAlbumsViewController>(playback, controller);
    // Asked for before anything loaded: kept, then selected when the list arrives.
    const auto collections = CVLIMediaQuery::albumsQuery()->collections();
    ASSERT_TRUE(collections.has_value());
    pf::ObjectRef stones;
    for (const auto &c : *collections)
        if (std::dynamic_pointer_cast<CVLIMediaItemCollection>(c)->representativeItem()->album() == "Stones")
            stones = c;
    ASSERT_TRUE(stones);
    albums->setSelectedSourceListItem(stones);
    EXPECT_EQ(albums->pendingSourceListSelectionObject(), stones);
    shown(albums);
    EXPECT_EQ(titles(*albums), (QStringList{"cherry"}));
    EXPECT_EQ(albums->pendingSourceListSelectionObject(), nullptr);

    // A sync brings new objects; the same album is selected again.
    const pf::ObjectRef before = albums->selectedSourceListItem();
    ASSERT_TRUE(pftest::syncMusicLibrary());
    // After a sync the pane may settle with no selection or still with the old object, so the wait
    // goes on until a new one is selected.
    ASSERT_TRUE(pftest::spinUntil([&] {
        settled(*albums);
        return albums->selectedSourceListItem() && albums->selectedSourceListItem() != before;
    }));
    ASSERT_TRUE(settled(*albums));
    EXPECT_EQ(titles(*albums), (QStringList{"cherry"}));
    // One node, not two: the old selection must not remain beside the one that was found again.
    ASSERT_EQ(albums->sourceListTreeController()->selectedNodes().size(), 1);

    // An item asked for while the list does not show it is selected once it does.
    auto songs = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    songs->filterSearchField()->setText(QStringLiteral("apple"));
    ASSERT_TRUE(settled(*songs));
    const auto cherry = pf::toVariant(CVLITunesManager::sharedInstance().mediaItem(QVariant(qint64(3))));
    // Cherry is song 3 and the filter shows only Apple, so the request cannot be met yet. It has
    // to stay pending until clearing the filter lists cherry again.
    songs->setSelectedItem(cherry);
    EXPECT_EQ(songs->pendingItemSelectionObject(), cherry);
    songs->filterSearchField()->clear();
    ASSERT_TRUE(settled(*songs));
    EXPECT_EQ(songs->itemsArrayController()->selectedObjects(), QVariantList{cherry});
    EXPECT_FALSE(songs->pendingItemSelectionObject().isValid());
}

TEST_F(MusicLibraryPanes, SelectingTheSameSourceAgainReloadsOnlyForTheSearch)
{
    sync(threeSongs(), {playlistRecord(100, "Mix", 0, false, {1})});
    auto pane = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    ASSERT_TRUE(selectSource(*pane, "Mix"));
    const pf::ObjectRef mix = pane->selectedSourceListItem();
    // Clearing the selection in the tree must reach the pane as well. Otherwise setting Mix below
    // would count as the same object again and the first reload would not be tested.
    EXPECT_TRUE(pane->sourceListTreeController()->setSelectionIndexPaths({}));
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->selectedSourceListItem(), nullptr);
    pane->setSelectedSourceListItem(mix);
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->sourceListTreeController()->selectedObjects(), QVariantList{pf::toVariant(mix)});
    // The same object again: no reload, so items set aside stay.
    pane->itemsArrayController()->setContent({});
    // The items were emptied by hand as a marker: a reload would bring banana back, so a list that
    // stays empty proves there was none.
    pane->setSelectedSourceListItem(mix);
    ASSERT_TRUE(settled(*pane));
    EXPECT_TRUE(titles(*pane).isEmpty());
    // Works for one selection only: it makes the pane reload although the object is the same, and
    // it is expected to be off again afterwards. Left on, it would make later selections of the
    // same source reload too.
    pane->setItemBeingSelectedFromSearchList(true);
    pane->setSelectedSourceListItem(mix);
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(titles(*pane), (QStringList{"banana"})) << "the search's selection reloads";
    EXPECT_FALSE(pane->itemBeingSelectedFromSearchList());
}

} // namespace musiclibrarypanestest
