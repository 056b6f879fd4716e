// The preferences window as the main window's menu opens it: the first pane,
// panes made only when chosen, the keyboard, and the selected pane across a
// restart.
#include "AppController.h"
#include "MacAccountsViewController.h"
#include "MacMidiPreferencesViewController.h"
#include "PlaybackControllerFixture.h"
#include "PreferencePanes.h"
#include "PreferencesWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace preferenceswindowtest {

// The MIDI pane taken out of the registry for a while: a place nobody registered.
struct UnregisteredMidiPane {
    // The registry is reached through static functions and outlives any one window, so the removal
    // lasts until the destructor registers the pane again. Without that, windows made by later
    // tests would lack the MIDI pane.
    UnregisteredMidiPane() { PreferencesWindowController::unregisterPane(QStringLiteral("midi")); }
    ~UnregisteredMidiPane()
    {
        (void)PreferencesWindowController::registerPane(QStringLiteral("midi"), [] {
            // Each call makes a new controller, so windows built from this registration do not
            // share a pane.
            return std::static_pointer_cast<MacPreferencesBaseViewController>(
                std::make_shared<MacMidiPreferencesViewController>());
        }); // "midi" is one of the window's places: always taken
    }
};

// Matches on the identifier kept in the action's data, not on its visible text. An identifier
// without an item gives null, which one test checks for; callers that dereference the result at
// once must pass a pane the toolbar shows.
QAction *itemOf(PreferencesWindowController &prefs, const QString &identifier)
{
    for (QAction *item : prefs.toolbar()->actions())
        if (item->data().toString() == identifier)
            return item;
    return nullptr;
}

// Widgets let go of are deleted before the fixture checks that nothing holds its controller.
struct PendingDeletes {
    // deleteLater only posts an event, so such widgets would still be alive here. A null receiver
    // with the DeferredDelete type carries out the pending deletions for every object of this
    // thread.
    ~PendingDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The order of the members matters, because they are destroyed in reverse: first the application
// controller is let go, then the pending deletes run, and last the fixture goes and makes its
// check. Moving `pending` above `f` or below `controller` would break that chain.
struct MainWindow {
    playbacktest::ControllerFixture f;
    PendingDeletes pending;
    std::shared_ptr<AppController> controller = std::make_shared<AppController>();

    MainWindow()
    {
        controller->setAudioPlaybackController(f.controller);
        // A raw pointer is handed over here, so it does not keep the controller alive; the
        // destructor has to take it back.
        pf::ui::setApplicationController(controller.get());
        controller->awakeFromNib();
    }
    ~MainWindow()
    {
        // Cleared in the destructor's body, while the controller still exists, so the pointer
        // never dangles.
        pf::ui::setApplicationController(nullptr);
        // The window is fetched through the controller, so it must be deleted here, before the
        // shared pointer member is released.
        delete controller->mainWindow();
    }
};

TEST(PreferencesWindow, TheMenuKeyOpensThePlaybackPaneAndPanesAreMadeWhenChosen)
{
    MainWindow w;
    QMainWindow *main = w.controller->mainWindow();
    main->show();
    QApplication::setActiveWindow(main);
    // Window shortcuts only fire in the active window, so the key press below would do nothing
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EXPECT_FALSE(w.controller->hasPrefsWindowController()) << "nothing is made before it is asked for";

    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(w.controller->hasPrefsWindowController());
    const auto prefs = w.controller->prefsWindowController();
    QWidget *window = prefs->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Playback"));
    EXPECT_EQ(prefs->selectedTabIdentifier(), QStringLiteral("playback"));
    EXPECT_TRUE(itemOf(*prefs, QStringLiteral("playback"))->isChecked());
    EXPECT_EQ(prefs->loadedPaneCount(), 1);
    EXPECT_FALSE(window->accessibleName().isEmpty());
    EXPECT_FALSE(prefs->tabView()->accessibleName().isEmpty());
    EXPECT_EQ(prefs->paneController(QStringLiteral("playback"))->audioPlaybackController(), w.f.controller)
        << "the panes show the main window's playback controller";

    // Another window's way in: Durations, twice, changes nothing the second time.
    prefs->showDurations();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Durations"));
    EXPECT_TRUE(itemOf(*prefs, QStringLiteral("durations"))->isChecked());
    EXPECT_FALSE(itemOf(*prefs, QStringLiteral("playback"))->isChecked());
    EXPECT_EQ(prefs->loadedPaneCount(), 2);
    // Remembered so that the second showDurations can be told apart from one that builds the pane
    // anew: the widget must be the same and the count must stay at 2.
    QWidget *durations = prefs->tabView()->currentWidget();
    prefs->showDurations();
    EXPECT_EQ(prefs->selectedTabIdentifier(), QStringLiteral("durations"));
    EXPECT_EQ(prefs->tabView()->currentWidget(), durations);
    EXPECT_EQ(prefs->loadedPaneCount(), 2);

    // Nothing (or a pane nobody registered) means playback; the toolbar has no item for such a pane.
    {
        const UnregisteredMidiPane unregistered;
        // Made while the MIDI pane is out of the registry, and declared after the guard, so this
        // window is gone before the pane is registered again.
        const auto without = std::make_shared<PreferencesWindowController>();
        for (const QString &identifier : {QString(), QStringLiteral("midi"), QStringLiteral("no such pane")}) {
            // Durations is chosen first on each round, so that ending on playback proves the
            // fallback and not just a selection left unchanged.
            without->setSelectedTabIdentifier(QStringLiteral("durations"));
            without->setSelectedTabIdentifier(identifier);
            EXPECT_EQ(without->selectedTabIdentifier(), QStringLiteral("playback")) << qPrintable(identifier);
        }
        EXPECT_EQ(itemOf(*without, QStringLiteral("midi")), nullptr);
        without->window()->close();
    }
    // Back to the first pane, because the keyboard walk below counts its steps from there.
    prefs->setSelectedTabIdentifier(QStringLiteral("playback"));
    EXPECT_EQ(prefs->paneController(QStringLiteral("advanced")), nullptr) << "a pane never chosen is never made";

    // From the keyboard: Ctrl+PageDown walks every pane of the toolbar in its
    // order and wraps around; Ctrl+PageUp walks back. Each pane is made on the
    // way, and goes with the window without holding on to the controller.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QStringList shown = prefs->shownPaneIdentifiers();
    ASSERT_TRUE(shown.contains(QStringLiteral("defaults")));
    // One step back from the first pane wraps to the last. The loop's first PageDown then wraps
    // forward again, so one press per pane matches the list: with three panes A, B and C, PageUp
    // gives C and the presses give A, B, C.
    QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(prefs->selectedTabIdentifier(), shown.last());
    EXPECT_EQ(window->windowTitle(), PreferencesWindowController::titleOfPane(shown.last()));
    for (const QString &expected : shown) {
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(prefs->selectedTabIdentifier(), expected);
        EXPECT_EQ(window->windowTitle(), PreferencesWindowController::titleOfPane(expected));
        EXPECT_TRUE(itemOf(*prefs, expected)->isChecked()) << qPrintable(expected);
    }
    // Playback and Durations were already made before the walk; equal counts show that coming back
    // to a pane does not make it twice.
    EXPECT_EQ(prefs->loadedPaneCount(), shown.size());
    QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Playback")) << "past the last pane, the first";
    prefs->window()->close();
}

TEST(PreferencesWindow, ALaterSubsystemsPaneTakesItsPlaceWhenRegistered)
{
    ASSERT_FALSE(PreferencesWindowController::registerPane(QStringLiteral("unknown"), [] {
        return std::make_shared<MacPreferencesBaseViewController>();
    })) << "only the window's own places take panes";
    ASSERT_TRUE(PreferencesWindowController::registerPane(
        QStringLiteral("account"), [] { return std::make_shared<MacPreferencesBaseViewController>(); }));
    {
        // Made after the registration, and in a scope of its own so that it is gone before the
        // pane is unregistered.
        const auto prefs = std::make_shared<PreferencesWindowController>();
        prefs->setSelectedTabIdentifier(QStringLiteral("account"));
        EXPECT_EQ(prefs->shownPaneIdentifiers().last(), QStringLiteral("account"));
        EXPECT_EQ(prefs->window()->windowTitle(), QStringLiteral("Register"));
        EXPECT_TRUE(itemOf(*prefs, QStringLiteral("account"))->isChecked());
    }
    PreferencesWindowController::unregisterPane(QStringLiteral("account"));
    EXPECT_FALSE(PreferencesWindowController::isPaneRegistered(QStringLiteral("account")));
    // The program's own account pane again, for the tests after this one.
    ASSERT_TRUE(PreferencesWindowController::registerPane(
        QStringLiteral("account"), [] { return std::make_shared<MacAccountsViewController>(); }));
}

TEST(PreferencesWindow, TheSelectedPaneAndTheOpenWindowComeBackAfterARestart)
{
    // Filled from a throwaway window, so the loop below covers whatever panes are registered
    // instead of a fixed list.
    QStringList identifiers;
    {
        MainWindow w;
        w.controller->preferencesMenuSelected();
        identifiers = w.controller->prefsWindowController()->shownPaneIdentifiers();
        w.controller->prefsWindowController()->window()->close();
    }
    // Declared outside the loop because the last round's record is reused further down.
    QVariantMap state;
    for (const QString &identifier : identifiers) {
        SCOPED_TRACE(qPrintable(identifier));
        state.clear();
        {
            // This scope ends before `after` is made, so only the state map passes from one run to
            // the next, as in a restart.
            MainWindow before;
            before.controller->preferencesMenuSelected();
            before.controller->prefsWindowController()->setSelectedTabIdentifier(identifier);
            // Encoded while the preferences window is still open, since it is an open window that
            // should come back.
            before.controller->encodeRestorableState(state);
            before.controller->prefsWindowController()->window()->close();
        }
        ASSERT_TRUE(state.contains(QStringLiteral("prefsWindow")));
        MainWindow after;
        after.controller->restoreState(state);
        ASSERT_TRUE(after.controller->hasPrefsWindowController()) << "restoring makes the window on demand";
        const auto prefs = after.controller->prefsWindowController();
        EXPECT_TRUE(prefs->window()->isVisible());
        EXPECT_EQ(prefs->selectedTabIdentifier(), identifier);
        EXPECT_EQ(prefs->window()->windowTitle(), PreferencesWindowController::titleOfPane(identifier));
        // Restoring "playback" loads 1 pane; restoring "durations" loads playback on opening and
        // then durations, which makes 2.
        EXPECT_EQ(prefs->loadedPaneCount(), identifier == identifiers.first() ? 1 : 2)
            << "the first pane, then the restored one";
        prefs->window()->close();
    }
    EXPECT_EQ(PreferencesWindowController::titleOfPane(QStringLiteral("audioDevices")),
              QStringLiteral("Audio Devices"));

    // A restored pane that is not there (its subsystem absent) opens playback.
    const UnregisteredMidiPane unregistered;
    MainWindow without;
    QVariantMap absent = state;
    // toMap gives a copy, so the changed record has to be inserted again below to take effect.
    QVariantMap record = absent.value(QStringLiteral("prefsWindow")).toMap();
    record.insert(QStringLiteral("selectedTabIdentifier"), QStringLiteral("midi"));
    absent.insert(QStringLiteral("prefsWindow"), record);
    without.controller->restoreState(absent);
    EXPECT_EQ(without.controller->prefsWindowController()->selectedTabIdentifier(), QStringLiteral("playback"));
    without.controller->prefsWindowController()->window()->close();

    // Other identifiers name no window; a record without the key makes none.
    EXPECT_EQ(without.controller->restoreWindowWithIdentifier(QStringLiteral("mainWindow")), nullptr);
    // Takes over as the application controller while `without` is still alive, so `without` is not
    // used after this.
    MainWindow fresh;
    fresh.controller->restoreState({{QStringLiteral("appMode"), 1}});
    EXPECT_FALSE(fresh.controller->hasPrefsWindowController());
}

} // namespace preferenceswindowtest
