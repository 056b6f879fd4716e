// The preferences window as the main window's menu opens it: the first pane,
// panes made only when chosen, the keyboard, and the selected pane across a
// restart.
#include "AppController.h"
#include "PlaybackControllerFixture.h"
#include "PreferencesWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace preferenceswindowtest {

struct MainWindow {
    playbacktest::ControllerFixture f;
    std::shared_ptr<AppController> controller = std::make_shared<AppController>();

    MainWindow()
    {
        controller->setAudioPlaybackController(f.controller);
        pf::ui::setApplicationController(controller.get());
        controller->awakeFromNib();
    }
    ~MainWindow()
    {
        pf::ui::setApplicationController(nullptr);
        delete controller->mainWindow();
    }
};

TEST(PreferencesWindow, TheMenuKeyOpensThePlaybackPaneAndPanesAreMadeWhenChosen)
{
    MainWindow w;
    QMainWindow *main = w.controller->mainWindow();
    main->show();
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EXPECT_FALSE(w.controller->hasPrefsWindowController()) << "nothing is made before it is asked for";

    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(w.controller->hasPrefsWindowController());
    const auto prefs = w.controller->prefsWindowController();
    QWidget *window = prefs->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Playback"));
    EXPECT_EQ(prefs->selectedTabIdentifier(), QStringLiteral("playback"));
    EXPECT_EQ(prefs->loadedPaneCount(), 1);
    EXPECT_FALSE(window->accessibleName().isEmpty());
    EXPECT_FALSE(prefs->tabView()->accessibleName().isEmpty());

    // Another window's way in: Durations, twice, changes nothing the second time.
    prefs->showDurations();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Durations"));
    EXPECT_EQ(prefs->loadedPaneCount(), 2);
    prefs->showDurations();
    EXPECT_EQ(prefs->selectedTabIdentifier(), QStringLiteral("durations"));
    EXPECT_EQ(prefs->loadedPaneCount(), 2);

    // The account pane has a title of its own; an unknown pane means playback.
    prefs->setSelectedTabIdentifier(QStringLiteral("account"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Register"));
    prefs->setSelectedTabIdentifier(QStringLiteral("no such pane"));
    EXPECT_EQ(prefs->selectedTabIdentifier(), QStringLiteral("playback"));

    // From the keyboard: the tab bar takes the focus and its arrows move between panes.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    prefs->tabView()->tabBar()->setFocus();
    QTest::keyClick(prefs->tabView()->tabBar(), Qt::Key_Right);
    EXPECT_EQ(prefs->selectedTabIdentifier(), QStringLiteral("globals"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Globals"));
    prefs->window()->close();
}

TEST(PreferencesWindow, TheSelectedPaneAndTheOpenWindowComeBackAfterARestart)
{
    QVariantMap state;
    {
        MainWindow before;
        before.controller->preferencesMenuSelected();
        before.controller->prefsWindowController()->setSelectedTabIdentifier(QStringLiteral("midi"));
        before.controller->encodeRestorableState(state);
        before.controller->prefsWindowController()->window()->close();
    }
    ASSERT_TRUE(state.contains(QStringLiteral("prefsWindow")));
    MainWindow after;
    after.controller->restoreState(state);
    ASSERT_TRUE(after.controller->hasPrefsWindowController()) << "restoring makes the window on demand";
    const auto prefs = after.controller->prefsWindowController();
    EXPECT_TRUE(prefs->window()->isVisible());
    EXPECT_EQ(prefs->selectedTabIdentifier(), QStringLiteral("midi"));
    EXPECT_EQ(prefs->window()->windowTitle(), QStringLiteral("MIDI"));
    EXPECT_EQ(prefs->loadedPaneCount(), 2) << "the first pane, then the restored one";
    prefs->window()->close();

    // Other identifiers name no window; a record without the key makes none.
    EXPECT_EQ(after.controller->restoreWindowWithIdentifier(QStringLiteral("mainWindow")), nullptr);
    MainWindow fresh;
    fresh.controller->restoreState({{QStringLiteral("appMode"), 1}});
    EXPECT_FALSE(fresh.controller->hasPrefsWindowController());
}

} // namespace preferenceswindowtest
