// The browser's music-library side: its panes as pages, and the menus that
// connect, disconnect and sync the library and switch or pause auto-sync.
#include "MusicLibraryPanesFixture.h"

#include "Assert.h"
#include "CVLStringFormatters.h"

#include <QStackedWidget>
#include <QToolButton>

namespace libraryconnectionmenustest {

using namespace panestest;

// Every menu the browser wants to pop up is caught by a hook and recorded with its position, so a
// test can check which menu was chosen and where it would open.
class LibraryConnectionMenus : public MusicLibraryPanesFixture {
protected:
    void SetUp() override
    {
        MusicLibraryPanesFixture::SetUp();
        // Set after the base set-up, because the browser has to exist by then.
        browser->popUpMenuHook = [this](QMenu *menu, const QPoint &at) { popUps.append({menu, at}); };
    }
    struct PopUp {
        QMenu *menu;
        QPoint at;
    };
    QList<PopUp> popUps;
};

TEST_F(LibraryConnectionMenus, TheAutoSyncItemsFollowTheSwitch)
{
    auto &manager = CVLITunesManager::sharedInstance();
    // The manager is one shared instance, so the test sets the switch itself rather than relying
    // on what it finds.
    manager.setIsAutoSyncEnabled(true);
    QAction *enable = browser->enableAutoSyncButton();
    QAction *disable = browser->disableAutoSyncButton();
    EXPECT_EQ(browser->delayOptionMenuItemAtIndex(0)->text(), QStringLiteral("Pause for 15 Minutes"));
    EXPECT_EQ(enable->text(), QStringLiteral("Turn On Automatic Sync"));
    // Exactly one of the two switch items is shown and enabled at a time. The four pause items
    // stay visible throughout and are only greyed out while auto-sync is off. The text passed in
    // names the step in a failure message.
    const auto expectState = [&](bool on, const char *when) {
        EXPECT_EQ(enable->isVisible(), !on) << when;
        EXPECT_EQ(enable->isEnabled(), !on) << when;
        EXPECT_EQ(disable->isVisible(), on) << when;
        EXPECT_EQ(disable->isEnabled(), on) << when;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(browser->delayOptionMenuItemAtIndex(i)->isEnabled(), on) << when << " pause " << i;
            EXPECT_TRUE(browser->delayOptionMenuItemAtIndex(i)->isVisible()) << when;
        }
    };
    expectState(true, "after set-up with auto-sync on");
    disable->trigger();
    EXPECT_FALSE(manager.isAutoSyncEnabled());
    expectState(false, "after switching it off");
    enable->trigger();
    expectState(true, "after switching it on");
    // A pause counts as switched off: the item that turns auto-sync on comes back, so the user can
    // end the pause early, and no second pause can be started on top.
    browser->delayOptionMenuItemAtIndex(1)->trigger();
    expectState(false, "during a pause");
}

TEST_F(LibraryConnectionMenus, EachPauseHandsTheManagerItsTimeOut)
{
    auto &manager = CVLITunesManager::sharedInstance();
    const struct Case {
        void (DozUduzoOutlineViewController::*command)(const QVariant &);
        qint64 seconds;
    } cases[] = {{&DozUduzoOutlineViewController::disableAutoSync15Minutes, 900},
                 {&DozUduzoOutlineViewController::disableAutoSync1Hour, 3600},
                 {&DozUduzoOutlineViewController::disableAutoSync4Hours, 14400},
                 {&DozUduzoOutlineViewController::disableAutoSync12Hours, 43200}};
    for (const Case &c : cases) {
        // The pause of the previous case left auto-sync off, so each case switches it on again
        // first.
        manager.setIsAutoSyncEnabled(true);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        ((*browser).*c.command)({});
        EXPECT_FALSE(manager.isAutoSyncEnabled()) << c.seconds;
        // An active delay is what sets a pause apart from plainly switching off; in both cases
        // isAutoSyncEnabled answers false.
        EXPECT_TRUE(manager.isAutoSyncDelayActive()) << c.seconds;
        // The start was noted before the command ran, and two seconds either way allow for
        // whole-second rounding and a slow run: for 900 the result may lie from 898 to 902.
        const qint64 ahead = before.secsTo(manager.autoSyncReengageTime());
        EXPECT_GE(ahead, c.seconds - 2) << c.seconds;
        EXPECT_LE(ahead, c.seconds + 2) << c.seconds;
        // The loop variable refers into the array, so its distance from the start is the row
        // number: the 3600 second case is row 1 and must match option 1.
        EXPECT_EQ(DozUduzoOutlineViewController::delayOptionAtIndex(&c - cases)->timeout(), double(c.seconds));
    }
    EXPECT_EQ(DozUduzoOutlineViewController::delayOptionAtIndex(4), nullptr);
    // Index 4 is one past the last option and breaks the method's contract. Assertions are set to
    // log for this call, so the test can see the returned null, and the former mode is put back
    // afterwards.
    const pf::AssertMode mode = pf::setAssertMode(pf::AssertMode::LogOnce);
    EXPECT_EQ(browser->delayOptionMenuItemAtIndex(4), nullptr) << "a contract in release builds returns none";
    pf::setAssertMode(mode);
}

TEST_F(LibraryConnectionMenus, TheSyncButtonOffersToConnectOnlyAfterTheUserDisconnected)
{
    auto &manager = CVLITunesManager::sharedInstance();
    const struct Case {
        CVLITunesManager::State state;
        bool connectMenu;
    } cases[] = {{CVLITunesManager::State::neverConnected, false},
                 {CVLITunesManager::State::connected, false},
                 {CVLITunesManager::State::disconnected, true}};
    for (const Case &c : cases) {
        manager.setState(c.state);
        popUps.clear();
        browser->iTunesRefreshButton()->click();
        ASSERT_EQ(popUps.size(), 1);
        // A library that was never connected gets the same menu as a connected one; only the
        // disconnected state switches to the connect menu.
        EXPECT_EQ(popUps.first().menu, c.connectMenu ? browser->connectITunesMenu() : browser->disconnectITunesMenu())
            << int(c.state);
    }
    // The manager outlasts this test, so the last state of the loop must not stay behind.
    manager.setState(CVLITunesManager::State::neverConnected);
}

TEST_F(LibraryConnectionMenus, MenusPopUpBelowTheirSender)
{
    QToolButton *sender = browser->autoSyncButton();
    sender->setGeometry(sender->x(), 10, 30, 20);
    // The point is in the sender's own coordinates: x at its left edge, and y 34, which is 14
    // below the bottom of a button 20 high.
    EXPECT_EQ(DozUduzoOutlineViewController::popUpPointForSender(sender), QPoint(0, 34));
    browser->toggleAutoSyncOptions();
    ASSERT_EQ(popUps.size(), 1);
    EXPECT_EQ(popUps.first().menu, browser->autoSyncMenu());
    // The hook receives the point in the coordinates of the browser's view, so the sender's point
    // is mapped before comparing.
    EXPECT_EQ(popUps.first().at, sender->mapTo(browser->view(), QPoint(0, 34)));
    browser->cloudButton()->click();
    ASSERT_EQ(popUps.size(), 2);
    EXPECT_EQ(popUps.last().menu, browser->cloudButton()->menu());
}

TEST_F(LibraryConnectionMenus, DisconnectingEmptiesThePanesAndConnectingFillsThemAtOnce)
{
    sync({item(1, "one", "A", "X"), item(2, "two", "A", "X")});
    browser->setSelectedTabIdentifier(Browser::kSongsSelectedTabIdentifier);
    auto songs = browser->iTunesSongsViewController();
    ASSERT_EQ(browser->selectedViewController(), songs.get());
    // Loading takes several turns of the event loop. Both conditions are checked together, so a
    // list that is still changing does not count.
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*songs) && titles(*songs).size() == 2; }));
    EXPECT_EQ(browser->tabView()->currentWidget()->findChild<QTableView *>(), songs->itemsTableView())
        << "the pane is the page's content";

    browser->disconnectITunes();
    // An empty list alone would prove little, since it could also be one that is still loading.
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*songs) && titles(*songs).isEmpty(); }));
    EXPECT_TRUE(CVLITunesManager::sharedInstance().isDisconnected());

    browser->connectITunes();
    ASSERT_TRUE(CVLITunesManager::sharedInstance().isConnected());
    // No sync asked for: connecting is enough.
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*songs) && titles(*songs).size() == 2; }));
}

TEST_F(LibraryConnectionMenus, TheBrowserHandsItsPickerHandlerToEveryPaneAndRefreshesTheShownOne)
{
    sync({item(1, "one", "A", "X")});
    QList<QString> picked;
    browser->setCompletionHandler(
        [&](const ITunesBaseViewController::MediaItem &song) { picked.append(song ? song->title() : "none"); });
    for (const QString &tab : {Browser::kSongsSelectedTabIdentifier, Browser::kPlaylistsSelectedTabIdentifier,
                               Browser::kAlbumsSelectedTabIdentifier, Browser::kArtistsSelectedTabIdentifier})
        EXPECT_TRUE(browser->paneForTabIdentifier(tab)->completionHandler()) << tab.toStdString();
    browser->setSelectedTabIdentifier(Browser::kSongsSelectedTabIdentifier);
    auto songs = browser->iTunesSongsViewController();
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*songs) && titles(*songs).size() == 1; }));
    // Reports a selection directly, as a click in the table would lead to; the handler must fire
    // once, with the song's title.
    songs->selectedObjectsDidChange({songs->itemsArrayController()->arrangedObjects().first()});
    EXPECT_EQ(picked, QList<QString>{"one"});

    // The browser's refresh reloads the shown pane only.
    library->addItem(item(2, "two"));
    ASSERT_TRUE(pftest::syncMusicLibrary());
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*songs) && titles(*songs).size() == 2; }));
    browser->setSelectedTabIdentifier(Browser::kTunesSelectedTabIdentifier);
    // The tunes page holds no music-library pane, so there is no selected pane and the songs pane
    // must know it is hidden.
    EXPECT_EQ(browser->selectedViewController(), nullptr);
    EXPECT_FALSE(songs->viewIsVisible());
    browser->refresh(); // nothing shown: nothing to do
}

TEST_F(LibraryConnectionMenus, TheShownPanesStateTravelsInTheBrowsersRecord)
{
    sync({item(1, "one", "A", "X"), item(2, "two", "B", "Y")});
    browser->setSelectedTabIdentifier(Browser::kAlbumsSelectedTabIdentifier);
    auto albums = browser->iTunesAlbumsViewController();
    ASSERT_TRUE(settled(*albums));
    // The source is named as album and artist, "Y/B", which selects the album that holds only
    // "two".
    ASSERT_TRUE(selectSource(*albums, "Y/B"));
    QVariantMap state;
    browser->encodeRestorableState(state);
    EXPECT_EQ(state.value("album"), QVariant("Y"));
    EXPECT_EQ(state.value("artist"), QVariant("B"));

    auto other = std::make_shared<Browser>(controller);
    other->setAudioPlaybackController(playback);
    other->setViewIsVisible(true);
    // The record is handed over before the view exists, so the browser has to keep it until its
    // panes are built.
    other->restoreState(state);
    other->loadViewIfNeeded();
    auto restored = other->iTunesAlbumsViewController();
    // Seeing only "two" shows that the selected album came back as well; an unrestored selection
    // could not be told from the tab alone.
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*restored) && titles(*restored) == QStringList{"two"}; }));
}

} // namespace libraryconnectionmenustest
