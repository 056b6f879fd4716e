// The browser's song commands and both context menus on a real browser over
// a real library: right clicks open the menus through the views' own
// context-menu path, and the commands act on what the menus named.
#include "SongTableFixture.h"

#include "CVLClipboardHelper.h"
#include "CVLTreeModel.h"
#include "MacGetInfoWindowController.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>

using namespace songtabletest;

namespace songcommandstest {

// Runs the browser with its outside services replaced: an import only records its target, and the
// hook before a deletion records what the watched playlist holds at that moment. Both are called
// by the browser itself, so the tests see which service it used, when, and with what.
class SongCommands : public SongTableFixture {
protected:
    void SetUp() override
    {
        SongTableFixture::SetUp();
        // The clipboard is shared beyond a single test. Marks left on it would make the paste item
        // appear where the tests expect it hidden.
        QGuiApplication::clipboard()->clear();
        Browser::Services services;
        // No panel opens and nothing is imported. The completion is kept, and the test calls it
        // later with a song of its own, in the place of a finished import.
        services.importFileFromOpenPanelIntoPlaylist = [this](const Playlist &target,
                                                              Browser::ImportCompletion completion) {
            openPanelTargets.append(target);
            openPanelCompletion = std::move(completion);
        };
        // Made on first use and then handed out again, so several commands in one test reach the
        // same window and `getInfo` stays null until one of them asks for it.
        services.getInfoWindowController = [this] {
            if (!getInfo)
                getInfo = std::make_shared<MacGetInfoWindowController>(playback, controller);
            return getInfo;
        };
        browser->setServices(services);
        // This hook is static and so outlives the browser; it also captures the fixture. TearDown
        // has to clear it for both reasons.
        Browser::setBeforeDeletingSongs([this] { backups.append(songsIn(watched)); });
    }
    void TearDown() override
    {
        Browser::setBeforeDeletingSongs({});
        // Closed and released before the base goes down, because the window was made with the
        // base's playback and controller.
        if (getInfo)
            getInfo->close();
        getInfo.reset();
        SongTableFixture::TearDown();
    }

    // A right click on the view's viewport, as the user makes it.
    static void rightClick(QAbstractItemView *view, const QPoint &at)
    {
        // The event is delivered directly, so the menu is set up when this returns. `at` is in the
        // viewport's coordinates, as `visualRect` gives them; the global position is derived from
        // it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
    }
    // Takes the middle of the cell in column 1, which is enough to name the row.
    QPoint rowPoint(int row) const { return table->visualRect(model->index(row, 1)).center(); }
    // Looks an item up by object name, since its title changes with the clicked row and the
    // selection. A name that is not there reports a failure before null is returned.
    static QAction *item(QMenu *menu, const char *name)
    {
        for (QAction *a : menu->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        ADD_FAILURE() << "no item " << name;
        return nullptr;
    }
    void select(const QList<int> &rows)
    {
        // Starts from nothing, as the loop only adds whole rows. An empty list is therefore the
        // way to have no selection.
        table->clearSelection();
        for (int r : rows)
            table->selectionModel()->select(model->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Runs an item of the song menu opened on `at`, as a click on it does.
    void runFromSongMenu(const QPoint &at, const char *name)
    {
        rightClick(table, at);
        QMenu *menu = browser->mediaItemsContextMenu();
        QAction *action = item(menu, name);
        // Triggered while the menu is still open: the command needs the clicked row, which goes
        // back to -1 after the menu hides.
        action->trigger();
        menu->hide();
        // That reset comes through the event loop, so it runs here, before the next command looks
        // at the clicked row.
        QCoreApplication::processEvents();
    }
    // A song of the library's own list, as an import leaves it.
    Song librarySong(const QString &title)
    {
        const auto s = song(title);
        // Also enters the song in the list of all tunes; the pending changes are then processed,
        // so that the caller can rely on it being there.
        EXPECT_TRUE(controller->mediaPlaylistAllTunes()->addMediaItems({s}).ok());
        main()->processPendingChanges();
        return s;
    }
    // Asks the controller for the stored songs, not the table for its rows, so it may be ahead of
    // what is shown. No playlist and a failed query both give an empty list.
    QStringList songsIn(const Playlist &p)
    {
        QStringList titles;
        if (p)
            for (const auto &s :
                 controller->mediaPlaylistMediaItemsArrangedBy(p, 0, true, pf::Predicate()).value_or(QList<Song>()))
                titles << s->title();
        return titles;
    }

    // Whether a deletion was asked about.
    bool asked() const
    {
        // Searches every alert shown so far, so it fits only tests that expect no such question
        // from their start.
        const auto shown = alerts->shown();
        return std::any_of(shown.cbegin(), shown.cend(),
                           [](const auto &alert) { return alert.request.buttons.contains(QStringLiteral("Delete")); });
    }

    QList<Playlist> openPanelTargets;
    Browser::ImportCompletion openPanelCompletion;
    std::shared_ptr<MacGetInfoWindowController> getInfo;
    // The playlist whose titles the hook records. While it is unset, each deletion adds an empty
    // entry to `backups`.
    Playlist watched;
    // One entry for each call of the hook, so the size tells how often it ran and an entry tells
    // what was still there.
    QList<QStringList> backups;
};

} // namespace songcommandstest

using namespace songcommandstest;

TEST_F(SongCommands, TheSongMenuNamesTheClickedSongOrKeepsTheSelectionsTitles)
{
    QList<Song> songs;
    for (const char *t : {"Alpha", "Beta", "Gamma", "Delta"})
        songs << song(QString::fromLatin1(t));
    const auto p = playlist(QStringLiteral("P"), songs);
    const struct Case {
        const char *what;
        Playlist shown;
        QList<int> selected;
        int clicked; // -1: below the rows
        QString deleteTitle, removeTitle, newTitle;
        // `enabled` covers deleting and making a new playlist; removing has its own flag.
        bool enabled, removeEnabled;
    } cases[] = {
        {"an unselected song",
         p,
         {0, 1},
         3,
         "Delete 'Delta'",
         "Remove 'Delta' from Playlist",
         "New Playlist with 'Delta'",
         true,
         true},
        {"the only selected song",
         p,
         {2},
         2,
         "Delete 'Gamma'",
         "Remove 'Gamma' from Playlist",
         "New Playlist with 'Gamma'",
         true,
         true},
        {"inside a selection",
         p,
         {0, 1, 2},
         1,
         "Delete Selection",
         "Remove Selection from Playlist",
         "New Playlist with Selection",
         true,
         true},
        {"below the rows",
         p,
         {},
         -1,
         "Delete Selection",
         "Remove Selection from Playlist",
         "New Playlist with Selection",
         false,
         false},
        {"marked tunes, nothing to remove from",
         controller->mediaPlaylistAllTunesWithMarks(),
         {},
         -1,
         "Delete Selection",
         "Remove Selection from Playlist",
         "New Playlist with Selection",
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        browser->setSelectedPlaylist(c.shown);
        // Comes after the playlist is shown, since the row numbers refer to its songs.
        select(c.selected);
        // Three pixels above the viewport's lower edge is below the last of at most four rows, so
        // the click names no song.
        rightClick(table, c.clicked < 0 ? QPoint(20, table->viewport()->height() - 3) : rowPoint(c.clicked));
        QMenu *menu = browser->mediaItemsContextMenu();
        ASSERT_TRUE(menu->isVisible());
        // With rows 0 and 1 selected, a click on row 3 names Delta alone; with rows 0 to 2
        // selected, a click on row 1 means all three, and no single title can stand for them.
        EXPECT_EQ(browser->mediaItemsClickedRow(), c.clicked);
        EXPECT_EQ(item(menu, "mediaItemsDeleteSelMenuItem")->text(), c.deleteTitle);
        EXPECT_EQ(item(menu, "mediaItemsRemoveSelMenuItem")->text(), c.removeTitle);
        EXPECT_EQ(item(menu, "mediaItemsNewPlaylistWithSelMenuItem")->text(), c.newTitle);
        EXPECT_EQ(item(menu, "mediaItemsDeleteSelMenuItem")->isEnabled(), c.enabled);
        EXPECT_EQ(item(menu, "mediaItemsNewPlaylistWithSelMenuItem")->isEnabled(), c.enabled);
        EXPECT_EQ(item(menu, "mediaItemsRemoveSelMenuItem")->isEnabled(), c.removeEnabled);
        // SetUp emptied the clipboard, so there is nothing to paste in any case.
        EXPECT_FALSE(item(menu, "pasteAudiomarksMenuItem")->isVisible());
        menu->hide();
        // The row is reset after the menu has gone. Waiting for it keeps one case's click from
        // naming a song in the next.
        EXPECT_TRUE(spinUntil([&] { return browser->mediaItemsClickedRow() == -1; }));
    }
}

TEST_F(SongCommands, RemovingFromAPlaylistActsOnTheClickedSongAloneAfterTheBackup)
{
    QList<Song> songs;
    for (const char *t : {"Alpha", "Beta", "Gamma", "Delta"})
        songs << librarySong(QString::fromLatin1(t));
    const auto p = playlist(QStringLiteral("P"), songs);
    // Set before the command, as the hook reads it at the moment of the deletion.
    watched = p;
    browser->setSelectedPlaylist(p);
    select({0, 1});
    // Row 3 is Delta, outside the selected Alpha and Beta, so these two must survive.
    runFromSongMenu(rowPoint(3), "mediaItemsRemoveSelMenuItem");
    // A plain playlist's songs stay in the library: nothing is asked, and the
    // task shows its progress.
    EXPECT_FALSE(asked());
    EXPECT_EQ(alerts->sheets().size(), 1u);
    // The removal is a task that finishes later, so the stored songs are awaited before they are
    // compared.
    ASSERT_TRUE(spinUntil([&] { return songsIn(p).size() == 3; }));
    EXPECT_EQ(songsIn(p), (QStringList{"Alpha", "Beta", "Gamma"}));
    // All four titles are in the one entry: the hook ran once and before anything was removed.
    EXPECT_EQ(backups, (QList<QStringList>{{"Alpha", "Beta", "Gamma", "Delta"}}));
    // The library still holds four songs, so Delta has left the playlist only.
    EXPECT_EQ(config()->mediaItems().size(), 4);
    // The table follows the store with a delay, and the next step selects by row number: row 2
    // must be Gamma before it is used.
    ASSERT_TRUE(spinUntil([&] { return shownTitles() == QStringList{"Alpha", "Beta", "Gamma"}; }));

    // Inside the selection, the menu acts on the selection.
    select({0, 2});
    // Rows 0 and 2 are Alpha and Gamma, and the click is on one of them, so both go and Beta
    // stays.
    runFromSongMenu(rowPoint(2), "mediaItemsRemoveSelMenuItem");
    ASSERT_TRUE(spinUntil([&] { return songsIn(p) == QStringList{"Beta"}; }));
}

TEST_F(SongCommands, DeletingFromAllTunesAsksAndLetsPlaybackGoFirst)
{
    QList<Song> songs;
    for (const char *t : {"Alpha", "Beta", "Gamma"})
        songs << librarySong(QString::fromLatin1(t));
    const auto allTunes = controller->mediaPlaylistAllTunes();
    watched = allTunes;
    browser->setSelectedPlaylist(allTunes);
    // Looked up and not assumed, as this list's order need not be the order in which the songs
    // were made.
    const int beta = int(browser->mediaItemsArrangedObjects().indexOf(songs.at(1)));
    ASSERT_GE(beta, 0);
    selectRow(beta);
    browser->setupPlaybackItemsFromCurrentSelectionBringToView(false);
    ASSERT_EQ(playback->currentItemLocalData(), songs.at(1));

    // The backup comes first, while the song still plays.
    bool playingAtBackup = false;
    // Replaces the hook from SetUp, because this one also has to look at playback while the backup
    // is made.
    Browser::setBeforeDeletingSongs([&] {
        playingAtBackup = playback->currentItemLocalData() == songs.at(1);
        backups.append(songsIn(watched));
    });
    browser->mediaItemsDeleteButtonPressed();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().front().request.buttons, (QStringList{"Delete", "Cancel"}));
    // Nothing happens before the answer.
    EXPECT_TRUE(backups.isEmpty());
    EXPECT_EQ(songsIn(allTunes).size(), 3);
    // Button 0 is Delete and 1 is Cancel, as the comparison of the buttons above makes sure.
    ASSERT_TRUE(alerts->press(0));
    ASSERT_TRUE(spinUntil([&] { return songsIn(allTunes).size() == 2; }));
    EXPECT_EQ(backups.size(), 1);
    EXPECT_TRUE(playingAtBackup);
    // Playback has let the deleted song go, both as the current item and from its list of IDs.
    EXPECT_EQ(playback->currentItemLocalData(), nullptr);
    EXPECT_TRUE(playback->playbackItemsPersistentIDArray().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return shownTitles().size() == 2; }));

    // Cancel leaves everything.
    selectRow(0);
    browser->mediaItemsDeleteButtonPressed();
    ASSERT_TRUE(alerts->press(1));
    // Lets work that Cancel might have started run, so that the unchanged counts mean something.
    QCoreApplication::processEvents();
    EXPECT_EQ(songsIn(allTunes).size(), 2);
    EXPECT_EQ(backups.size(), 1);
}

TEST_F(SongCommands, MarksAreCopiedAndPastedOnlyForOneSong)
{
    const auto a = song(QStringLiteral("Alpha")), b = song(QStringLiteral("Beta")), c = song(QStringLiteral("Gamma"));
    const auto p = playlist(QStringLiteral("P"), {a, b, c});
    browser->setSelectedPlaylist(p);

    // On several songs: copying does nothing, pasting says why it cannot.
    select({0, 1});
    runFromSongMenu(rowPoint(1), "makeCopyAudiomarksMenuItem");
    EXPECT_FALSE(CVLClipboardHelper::hasAudiomarksOnClipboard());
    // The paste item is hidden while the clipboard has no marks, so the command is called
    // directly, with the clicked row set by hand inside the selection of rows 0 and 1.
    browser->setMediaItemsClickedRow(1);
    browser->pasteAudiomarks();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(alerts->shown().back().request.message.contains(QStringLiteral("TunesOutlineViewErrorDomain")));
    EXPECT_TRUE(alerts->shown().back().request.message.contains(QStringLiteral("1000")));
    // No menu was open that would reset the row when it hides, so the test does it.
    browser->setMediaItemsClickedRow(-1);

    // One song: the copy lands on the clipboard and the paste item shows, named after it.
    select({});
    // With nothing selected, the clicked row alone decides, and exactly one song is meant.
    runFromSongMenu(rowPoint(0), "makeCopyAudiomarksMenuItem");
    EXPECT_TRUE(CVLClipboardHelper::hasAudiomarksOnClipboard());
    rightClick(table, rowPoint(2));
    QMenu *menu = browser->mediaItemsContextMenu();
    EXPECT_TRUE(item(menu, "pasteAudiomarksMenuItem")->isVisible());
    // The menu was opened on Gamma, so the copy item carries its title, although the marks on the
    // clipboard came from Alpha.
    EXPECT_EQ(item(menu, "makeCopyAudiomarksMenuItem")->text(),
              CVLClipboardHelper::makeCopyAudiomarksMenuItemTitle(QStringLiteral("Gamma")));
    menu->hide();
}

TEST_F(SongCommands, TheOutlineMenuFollowsTheClickedPlaylistOrTheSelection)
{
    const auto p = playlist(QStringLiteral("Scales"), {});
    const auto folder =
        controller->mediaPlaylistCreateFolderWithName(QStringLiteral("Warm-ups"), config()->playlists());
    // The tree has to take in the new playlist and folder first; their nodes are looked up below.
    browser->playlistTreeController()->rearrangeObjects();
    browser->view()->show();
    auto *outline = browser->playlistOutlineView();
    const auto tree = browser->playlistTreeController();
    // Works the point out on each call, from the object to its node, its index and its row, so a
    // point follows a row that has moved.
    const auto pointOf = [&](const Playlist &pl) {
        return outline->visualRect(browser->playlistOutlineModel()->indexForNode(tree->nodeForObject(pl.get())))
            .center();
    };
    const struct Case {
        const char *what;
        Playlist clicked; // none: below the rows
        QList<Playlist> selected;
        QString deleteTitle, permTitle, folderTitle;
        // `canDelete` stands for three items: both ways to delete and the new folder. Duplicating
        // differs from them: a folder can be deleted but not duplicated, and so can two entries
        // together.
        bool canDelete, canDuplicate;
    } cases[] = {
        {"a folder",
         folder,
         {},
         "Delete 'Warm-ups'",
         "Delete 'Warm-ups' and Tunes",
         "New Folder with 'Warm-ups'",
         true,
         false},
        {"a playlist",
         p,
         {folder},
         "Delete 'Scales'",
         "Delete 'Scales' and Tunes",
         "New Folder with 'Scales'",
         true,
         true},
        {"all tunes",
         controller->mediaPlaylistAllTunes(),
         {},
         "Delete Selection",
         "Delete Selection and Tunes",
         "New Folder with Selection",
         false,
         false},
        {"nothing",
         nullptr,
         {},
         "Delete Selection",
         "Delete Selection and Tunes",
         "New Folder with Selection",
         false,
         true},
        {"inside two",
         p,
         {p, folder},
         "Delete Selection",
         "Delete Selection and Tunes",
         "New Folder with Selection",
         true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<CVLIndexPath> paths;
        for (const auto &s : c.selected)
            paths << tree->nodeForObject(s.get())->indexPath();
        (void)tree->setSelectionIndexPaths(paths); // a row may select nothing, which is no change
        const QPoint below(10, outline->viewport()->height() - 2);
        // Stops here if the outline's rows reach down to this point, as the click would then name
        // a playlist.
        ASSERT_FALSE(outline->indexAt(below).isValid());
        rightClick(outline, c.clicked ? pointOf(c.clicked) : below);
        QMenu *menu = browser->playlistsContextMenu();
        ASSERT_TRUE(menu->isVisible());
        // The right click itself must not change the selection: in the first case the folder is
        // clicked while nothing is selected, and nothing is selected afterwards.
        ASSERT_EQ(tree->selectedNodes().size(), c.selected.size());
        EXPECT_EQ(item(menu, "playlistsContextDeleteMenuItem")->text(), c.deleteTitle);
        EXPECT_EQ(item(menu, "playlistsContextPermDeleteMenuItem")->text(), c.permTitle);
        EXPECT_EQ(item(menu, "playlistsContextNewFolderWithSelMenuItem")->text(), c.folderTitle);
        for (const char *name : {"playlistsContextDeleteMenuItem", "playlistsContextPermDeleteMenuItem",
                                 "playlistsContextNewFolderWithSelMenuItem"})
            EXPECT_EQ(item(menu, name)->isEnabled(), c.canDelete) << name;
        EXPECT_EQ(item(menu, "playlistsContextDuplicateMenuItem")->isEnabled(), c.canDuplicate);
        menu->hide();
        QCoreApplication::processEvents();
    }
}

TEST_F(SongCommands, ImportGoesIntoTheShownPlaylistOrTheLibraryAndSelectsTheFirstSong)
{
    const auto a = song(QStringLiteral("Alpha"));
    const auto p = playlist(QStringLiteral("P"), {a});
    const auto folder = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), config()->playlists());
    browser->playlistTreeController()->rearrangeObjects();
    const struct Case {
        const char *what;
        // A null `target` sends the import to the library alone. `selectedIn` is where the browser
        // ends up: for a folder it moves on to all tunes, as the folder is no target itself.
        Playlist shown, target, selectedIn;
    } cases[] = {
        {"a playlist", p, p, p},
        {"a folder", folder, nullptr, controller->mediaPlaylistAllTunes()},
        {"all tunes", controller->mediaPlaylistAllTunes(), nullptr, controller->mediaPlaylistAllTunes()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        browser->selectMediaPlaylist(c.shown);
        // Makes sure that the folder, too, is really shown before the import asks where it should
        // go.
        ASSERT_EQ(browser->selectedPlaylist(), c.shown);
        openPanelTargets.clear();
        browser->mediaItemsImportFileMenuPressed();
        ASSERT_EQ(openPanelTargets.size(), 1);
        EXPECT_EQ(openPanelTargets.front(), c.target);
        // The import made a song (into the target, as the import does).
        const auto made = librarySong(QStringLiteral("Imported %1").arg(c.what));
        if (c.target) {
            EXPECT_TRUE(c.target->addMediaItems({made}).ok());
        }
        main()->processPendingChanges();
        // Plays the end of the import. Only now may the browser look for the new song, after the
        // pending changes have been processed.
        openPanelCompletion({made});
        // All three have to hold together: the right playlist, a single selected row, and the new
        // song on that row. Any one of them can become true earlier.
        ASSERT_TRUE(spinUntil([&] {
            return browser->selectedPlaylist() == c.selectedIn && selectedRows().size() == 1 &&
                   browser->mediaItemsArrangedObjects().value(selectedRows().front()) == made;
        }));
    }
}

TEST_F(SongCommands, ReloadingTempoAlertsOnceForAllSongsWithout)
{
    const auto a = song(QStringLiteral("Alpha")), b = song(QStringLiteral("Beta")), c = song(QStringLiteral("Gamma"));
    const auto p = playlist(QStringLiteral("P"), {a, b, c});
    browser->setSelectedPlaylist(p);
    select({0, 1, 2});
    runFromSongMenu(rowPoint(1), "reloadBPMMenuItem");
    // Three songs lack a tempo, yet one alert speaks for all; one for each song would make this 3.
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().front().request.title, QStringLiteral("Reload BPM From File"));
    EXPECT_EQ(alerts->shown().front().request.message,
              QStringLiteral("The original file does not contain BPM information."));
    // No rows: not even the alert.
    select({});
    // Called directly, without a menu, so there is neither a clicked row nor a selection. The
    // count stays at the earlier alert.
    browser->reloadBPMFromFile();
    EXPECT_EQ(alerts->shown().size(), 1u);
}

TEST_F(SongCommands, GetInfoOpensOnTheClickedSongOrTheFirstSelected)
{
    QList<Song> songs;
    for (const char *t : {"Alpha", "Beta", "Gamma"})
        songs << song(QString::fromLatin1(t));
    const auto p = playlist(QStringLiteral("P"), songs);
    browser->setSelectedPlaylist(p);
    select({0});
    runFromSongMenu(rowPoint(2), "getInfoMenuItem");
    ASSERT_NE(getInfo, nullptr);
    // The window gets the whole shown list and not just the clicked song; which of them it shows
    // is a separate matter.
    EXPECT_EQ(getInfo->mediaItems(), browser->mediaItemsArrangedObjects());
    EXPECT_EQ(getInfo->shownSong(), songs.at(2));
    select({1, 2});
    // No row is clicked now, so the first selected one, row 1, decides. The window is the one
    // already made above.
    browser->getInfoWithSelectionMenuClicked();
    EXPECT_EQ(getInfo->shownSong(), songs.at(1));
}

TEST_F(SongCommands, DeleteGoesToTheListWithTheFocusAndIsEnabledOnlyWithASelection)
{
    const auto a = song(QStringLiteral("Alpha")), b = song(QStringLiteral("Beta"));
    const auto p = playlist(QStringLiteral("P"), {a, b});
    const auto other = playlist(QStringLiteral("Other"), {});
    browser->setSelectedPlaylist(p);
    QWidget *window = browser->view();
    window->show();
    window->activateWindow();
    // Keyboard focus takes effect only in an active window, and the focus decides here which list
    // the action reaches.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QString action = QStringLiteral("deleteSelection:");

    table->setFocus();
    select({});
    EXPECT_FALSE(pf::ui::validate(action, {}));
    select({1});
    EXPECT_TRUE(pf::ui::validate(action, {}));
    ASSERT_TRUE(pf::ui::sendAction(action, nullptr, {}));
    // Beta leaves the playlist without any question being answered, as it does through the menu.
    ASSERT_TRUE(spinUntil([&] { return songsIn(p) == QStringList{"Alpha"}; }));

    browser->playlistOutlineView()->setFocus();
    // The same action now finds the outline in focus, with a playlist selected in it, so it
    // deletes that playlist and no song.
    browser->selectMediaPlaylist(other);
    EXPECT_TRUE(pf::ui::validate(action, {}));
    ASSERT_TRUE(pf::ui::sendAction(action, nullptr, {}));
    ASSERT_TRUE(spinUntil([&] { return !browser->playlistTreeController()->nodeForObject(other.get()); }));
    // The song stayed in its playlist.
    EXPECT_EQ(songsIn(p), QStringList{"Alpha"});
    window->hide();
}
