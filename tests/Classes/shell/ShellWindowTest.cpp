// The main window as the shell assembles it, over a recording playback
// controller: the mode buttons, the control state, the status line, the
// warning bubble, the keyboard menu through the responder chain and the one
// way out.
#include "AppController.h"
#include "AppDelegate.h"
#include "CVLApplication.h"
#include "CVLColoredBorderView.h"
#include "DispatchQueue.h"
#include "PlaybackControllerFixture.h"
#include "RulerUnits.h"
#include "ShellViewControllers.h"
#include "WindowCloseWatcher.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using playbacktest::ControllerFixture;

struct Window {
    ControllerFixture f;
    std::shared_ptr<AppController> controller = std::make_shared<AppController>();
    QList<QTimer *> timers;

    Window()
    {
        controller->setAudioPlaybackController(f.controller);
        controller->setTimerFactory([this](QObject *parent) {
            auto *timer = new QTimer(parent);
            timers.append(timer);
            return timer;
        });
        pf::ui::setApplicationController(controller.get());
        controller->awakeFromNib();
    }
    ~Window()
    {
        pf::ui::setApplicationController(nullptr);
        delete controller->mainWindow();
    }
    QMainWindow *window() const { return controller->mainWindow(); }
    void showActive()
    {
        window()->show();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    static void fire(QTimer *timer)
    {
        ASSERT_TRUE(timer->isActive());
        timer->stop();
        QMetaObject::invokeMethod(timer, "timeout");
    }
};

struct ButtonsRow {
    int appMode;
    bool showList, forced;
    int tunesState, states[4]; // waveform, equalizer, stereo separation, lyrics
    bool tunesEnabled, enabled[4];
};

// What the main area shows: 0 the song list, else the mode's number + 1.
int shownPage(MacPractyxModeViewController &mode)
{
    mode.loadViewIfNeeded();
    return mode.prevShowTunesList() ? 0 : mode.prevAppMode() + 1;
}

TEST(ShellWindow, ModeButtonsFollowTheModeTheListAndTheForcedList)
{
    const ButtonsRow rows[] = {
        // list hidden: the current mode's button is on and disabled, the others off and enabled
        {0, false, false, 0, {1, 0, 0, 0}, true, {false, true, true, true}},
        {2, false, false, 0, {0, 0, 1, 0}, true, {true, true, false, true}},
        {3, false, false, 0, {0, 0, 0, 1}, true, {true, true, true, false}},
        // list shown: every mode button off and enabled
        {1, true, false, 1, {0, 0, 0, 0}, true, {true, true, true, true}},
        // forced open: every button disabled, the mode buttons off
        {2, false, true, 1, {0, 0, 0, 0}, false, {false, false, false, false}},
        {0, true, true, 1, {0, 0, 0, 0}, false, {false, false, false, false}},
        // a mode outside the four (as restored): no mode button is on
        {7, false, false, 0, {0, 0, 0, 0}, true, {true, true, true, true}},
    };
    Window w;
    for (const ButtonsRow &row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.appMode << " list " << row.showList << " forced "
                                        << row.forced);
        w.controller->restoreState(
            {{QStringLiteral("appMode"), row.appMode}, {QStringLiteral("showTunesList"), row.showList}});
        w.controller->setForceShowTunesList(row.forced);
        const auto c = w.controller;
        EXPECT_EQ(c->tunesModeState().toInt(), row.tunesState);
        EXPECT_EQ(c->waveformModeState().toInt(), row.states[0]);
        EXPECT_EQ(c->equalizerModeState().toInt(), row.states[1]);
        EXPECT_EQ(c->stereoSeparationModeState().toInt(), row.states[2]);
        EXPECT_EQ(c->lyricsModeState().toInt(), row.states[3]);
        EXPECT_EQ(c->tunesButtonEnabled(), row.tunesEnabled);
        EXPECT_EQ(c->waveformButtonEnabled(), row.enabled[0]);
        EXPECT_EQ(c->equalizerButtonEnabled(), row.enabled[1]);
        EXPECT_EQ(c->stereoSeparationButtonEnabled(), row.enabled[2]);
        EXPECT_EQ(c->lyricsButtonEnabled(), row.enabled[3]);
        EXPECT_EQ(c->appMode(), row.appMode) << "a restored mode is kept as it was";
        // The buttons in the window show the same.
        const auto bar = c->topToolbarViewController();
        EXPECT_EQ(bar->tunesButton()->isChecked(), row.tunesState == 1);
        EXPECT_EQ(bar->tunesButton()->isEnabled(), row.tunesEnabled);
        for (int mode = 0; mode < 4; ++mode) {
            EXPECT_EQ(bar->modeButton(mode)->isChecked(), row.states[mode] == 1) << "mode " << mode;
            EXPECT_EQ(bar->modeButton(mode)->isEnabled(), row.enabled[mode]) << "mode " << mode;
        }
        w.controller->setForceShowTunesList(false);
    }
}

namespace shellwindowtest_clicks {
// A click on a bound button writes its state back through the main queue:
// the queue runs until a block queued after the click has run.
void clickAndSettle(QAbstractButton *button)
{
    button->click();
    bool done = false;
    pf::DispatchQueue::main()->async([&done] { done = true; });
    ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
}
} // namespace shellwindowtest_clicks

TEST(ShellWindow, ModeButtonClicks)
{
    Window w;
    const auto c = w.controller;
    // The current mode cannot be switched off.
    c->restoreState({{QStringLiteral("appMode"), 2}, {QStringLiteral("showTunesList"), false}});
    c->setStereoSeparationModeState(0);
    EXPECT_EQ(c->stereoSeparationModeState().toInt(), 1);
    EXPECT_EQ(c->appMode(), 2);
    // A mode button while the list shows: that mode, list hidden, even for the current mode.
    c->restoreState({{QStringLiteral("appMode"), 1}, {QStringLiteral("showTunesList"), true}});
    c->setEqualizerModeState(1);
    EXPECT_EQ(c->appMode(), 1);
    EXPECT_FALSE(c->showTunesList());
    EXPECT_EQ(shownPage(*c->practyxModeViewController()), 2);
    // The song-list button shows and hides the list.
    c->setTunesModeState(1);
    EXPECT_TRUE(c->showTunesList());
    EXPECT_EQ(shownPage(*c->practyxModeViewController()), 0);
    c->setTunesModeState(0);
    EXPECT_FALSE(c->showTunesList());
    // Another mode's button switches to it.
    c->setLyricsModeState(1);
    EXPECT_EQ(c->appMode(), 3);
    EXPECT_EQ(c->lyricsModeState().toInt(), 1);
    EXPECT_EQ(c->equalizerModeState().toInt(), 0);
    // Clicks on the window's buttons take the same way; the current mode's
    // button is disabled, so it cannot be clicked off.
    const auto bar = c->topToolbarViewController();
    QAbstractButton *waveform = bar->modeButton(0);
    shellwindowtest_clicks::clickAndSettle(waveform);
    EXPECT_EQ(c->appMode(), 0);
    EXPECT_TRUE(waveform->isChecked());
    EXPECT_FALSE(waveform->isEnabled());
    EXPECT_FALSE(bar->modeButton(3)->isChecked());
    shellwindowtest_clicks::clickAndSettle(bar->tunesButton());
    EXPECT_TRUE(c->showTunesList());
    EXPECT_FALSE(waveform->isChecked());
    EXPECT_TRUE(waveform->isEnabled());
    shellwindowtest_clicks::clickAndSettle(waveform);
    EXPECT_FALSE(c->showTunesList());
    EXPECT_EQ(shownPage(*c->practyxModeViewController()), 1);
}

TEST(ShellWindow, ARestoredModeOutsideTheFourLeavesTheMainAreaAsItWas)
{
    Window w;
    const auto c = w.controller;
    c->restoreState({{QStringLiteral("appMode"), 3}, {QStringLiteral("showTunesList"), false}});
    const auto mode = c->practyxModeViewController();
    QWidget *lyrics = mode->currentModalView();
    ASSERT_EQ(lyrics, mode->lyricsViewController()->view());
    c->restoreState({{QStringLiteral("appMode"), 7}, {QStringLiteral("showTunesList"), false}});
    EXPECT_EQ(c->appMode(), 7);
    EXPECT_EQ(mode->appMode(), 7);
    EXPECT_EQ(mode->currentModalView(), lyrics) << "nothing to show for 7: the screen stays";
    EXPECT_EQ(shownPage(*mode), 4);
    QVariantMap state;
    c->encodeRestorableState(state);
    EXPECT_EQ(state.value(QStringLiteral("appMode")).toInt(), 7) << "stored as it came";
    // The list and a mode button still work from there.
    c->setTunesModeState(1);
    EXPECT_EQ(shownPage(*mode), 0);
    shellwindowtest_clicks::clickAndSettle(c->topToolbarViewController()->modeButton(0));
    EXPECT_EQ(c->appMode(), 0);
    EXPECT_EQ(shownPage(*mode), 1);
}

TEST(ShellWindow, ImportStatusDrivesTheControlStateAndTheWarning)
{
    struct Row {
        qint64 status;
        int state; // expected control state starting from 3
    };
    const Row rows[] = {{0, 2}, {1, 3}, {2, 3}, {3, 2},  {4, 2},  {5, 3}, {6, 3},
                        {7, 3}, {8, 3}, {9, 2}, {10, 3}, {11, 3}, {-1, 3}};
    Window w;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        w.controller->setControlState(AppController::kControlStateReady);
        w.controller->importStatusChanged(row.status);
        EXPECT_EQ(w.controller->controlState(), row.state);
        if (row.state == 2)
            EXPECT_TRUE(w.controller->forceShowTunesList());
        else
            EXPECT_FALSE(w.controller->forceShowTunesList());
    }
    // The song list's tool tip comes once, and only on the way from 2 to 3.
    Window fresh;
    EXPECT_EQ(fresh.controller->controlState(), AppController::kControlStateNoSong);
    fresh.controller->setControlState(AppController::kControlStateReady);
    EXPECT_FALSE(fresh.controller->didShowTunesToolTip());
    fresh.controller->setControlState(AppController::kControlStateNoUsableSong);
    fresh.controller->setControlState(AppController::kControlStateReady);
    EXPECT_TRUE(fresh.controller->didShowTunesToolTip());
}

TEST(ShellWindow, StatusLineStaysFourSecondsAfterTheLastTextThenFades)
{
    Window w;
    QLabel *line = w.controller->statusTextField();
    ASSERT_TRUE(line);
    w.controller->showStateLabelFieldWithText(QStringLiteral("Segue Enabled"));
    w.controller->showStateLabelFieldWithText(QStringLiteral("Segue Disabled"));
    EXPECT_EQ(line->text(), QStringLiteral("Segue Disabled")) << "the later text replaces the first at once";
    ASSERT_GE(w.timers.size(), 2);
    QTimer *clear = w.timers.at(0);
    QTimer *fade = w.timers.at(1);
    EXPECT_EQ(clear->interval(), 4000);
    EXPECT_TRUE(clear->isActive());
    EXPECT_FALSE(fade->isActive());
    Window::fire(clear);
    EXPECT_EQ(line->text(), QStringLiteral("Segue Disabled")) << "the text stays while it fades";
    EXPECT_EQ(fade->interval(), 200);
    Window::fire(fade);
    EXPECT_TRUE(line->text().isEmpty());
    // The empty text behaves like none.
    w.controller->showStateLabelFieldWithText(QStringLiteral("x"));
    w.controller->showStateLabelFieldWithText(QString());
    EXPECT_FALSE(clear->isActive());
    EXPECT_TRUE(fade->isActive());
}

TEST(ShellWindow, WarningBubbleShowsAndClears)
{
    Window w;
    w.showActive();
    CVLColoredBorderView *bubble = w.controller->warningNoticeColoredBorderView();
    ASSERT_TRUE(bubble);
    pf::NotificationCenter::defaultCenter().post(QStringLiteral("CVLAudioPlaybackEngineInfiniteLoopNotification"),
                                                 nullptr,
                                                 {{QStringLiteral("warningText"), QStringLiteral("Endless loop")}});
    ASSERT_TRUE(pftest::spinUntil([&] { return w.controller->warningNoticeText() == QStringLiteral("Endless loop"); }));
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_GE(bubble->width(), 70);
    w.controller->setWarningNoticeText(QString());
    EXPECT_TRUE(w.controller->warningNoticeText().isEmpty());
}

TEST(ShellWindow, KeyboardMenuActsThroughTheChainAndATextFieldKeepsItsKeys)
{
    auto delegate = std::make_shared<AppDelegate>();
    Window w;
    delegate->setAudioPlaybackController(w.f.controller);
    w.showActive();
    w.f.controller->calls.clear();
    QTest::keyClick(w.window(), Qt::Key_End);
    EXPECT_TRUE(w.f.controller->calls.contains(QStringLiteral("next(0)")))
        << w.f.controller->calls.join(u',').toStdString();

    // A focused text field takes the key itself.
    auto *field = new QLineEdit(QStringLiteral("abc"), w.window()->centralWidget());
    field->show();
    field->setFocus();
    field->setCursorPosition(0);
    ASSERT_TRUE(pftest::spinUntil([&] { return field->hasFocus(); }));
    w.f.controller->calls.clear();
    QTest::keyClick(field, Qt::Key_End);
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_FALSE(w.f.controller->calls.contains(QStringLiteral("next(0)")));
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 2);

    // The skip item is titled anew whenever it is validated.
    QAction *skip = nullptr;
    for (QAction *action : w.controller->keyboardMenuActions())
        if (action->data().toString() == QLatin1String("moveRightAndModifySelection:"))
            skip = action;
    ASSERT_TRUE(skip);
    skip->setText(QStringLiteral("changed"));
    EXPECT_TRUE(pf::ui::validate(QStringLiteral("moveRightAndModifySelection:"), QVariant::fromValue<QObject *>(skip)));
    EXPECT_EQ(skip->text(), QStringLiteral("Skip"));
    delegate->setAudioPlaybackController(nullptr);
}

TEST(ShellWindow, ClosingTheWindowQuitsThroughTheTerminationPath)
{
    auto delegate = std::make_shared<AppDelegate>();
    Window w;
    delegate->setAudioPlaybackController(w.f.controller);
    CVLApplication application(delegate);
    w.showActive();
    // The delegate hears the window close as it does in the program.
    delegate->setTerminateHandler([&] { application.terminate(); });
    QObject::connect(pf::ui::WindowCloseWatcher::of(w.window()), &pf::ui::WindowCloseWatcher::willClose, w.window(),
                     [delegate] { delegate->windowWillClose(); });
    w.window()->close();
    EXPECT_TRUE(application.isTerminating());
    // A second request does nothing more.
    application.terminate();
    EXPECT_TRUE(application.isTerminating());
    delegate->setAudioPlaybackController(nullptr);
}

namespace shellwindowtest_quit {
// A window that refuses to close, as an alert waiting for its answer does.
struct Stubborn : QWidget {
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};
// The keys of the string tables whose text differs from them ("Song Not
// Downloaded Message"): shown as they are, they would be raw keys.
QSet<QString> rawKeys()
{
    QSet<QString> keys;
    QDirIterator tables(QStringLiteral(":/localization"), {QStringLiteral("*.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
    while (tables.hasNext()) {
        QFile file(tables.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it.value().isString() && it.value().toString() != it.key())
                keys.insert(it.key());
    }
    return keys;
}

void collectMenuTexts(QMenu *menu, QStringList &texts)
{
    for (QAction *action : menu->actions()) {
        texts << action->text() << action->toolTip();
        if (action->menu())
            collectMenuTexts(action->menu(), texts);
    }
}

TEST(ShellWindow, NoVisibleTextOfTheWindowOrItsMenusIsARawKey)
{
    const QSet<QString> keys = rawKeys();
    ASSERT_FALSE(keys.isEmpty()) << "the string tables were not found";
    Window w;
    w.showActive();
    QStringList texts{w.window()->windowTitle()};
    for (QWidget *widget : w.window()->findChildren<QWidget *>()) {
        texts << widget->toolTip() << widget->accessibleName();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        else if (auto *box = qobject_cast<QGroupBox *>(widget))
            texts << box->title();
        else if (auto *field = qobject_cast<QLineEdit *>(widget))
            texts << field->placeholderText();
    }
    for (QAction *action : w.window()->menuBar()->actions()) {
        texts << action->text();
        if (action->menu()) {
            // Menus fill themselves when they open.
            emit action->menu()->aboutToShow();
            collectMenuTexts(action->menu(), texts);
        }
    }
    for (QString text : texts) {
        text.remove(QLatin1Char('&'));
        EXPECT_FALSE(keys.contains(text)) << text.toStdString();
    }
}

} // namespace shellwindowtest_quit

TEST(ShellWindow, TerminationEndsTheProgramEvenWhenAWindowRefusesToClose)
{
    auto delegate = std::make_shared<AppDelegate>();
    CVLApplication application(delegate);
    shellwindowtest_quit::Stubborn alert;
    alert.show();
    // The timers go with the case, so that none of them ends a later case's loop.
    QObject timers;
    QTimer::singleShot(0, &timers, [&] { application.terminate(); });
    // Were the loop still running after 10 s, it would end with 7.
    QTimer::singleShot(10000, &timers, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(application.isTerminating());
}

TEST(ShellWindow, AWindowClosingAfterTheApplicationIsGoneEndsNothing)
{
    auto delegate = std::make_shared<AppDelegate>();
    {
        CVLApplication application(delegate);
    }
    QObject timers;
    // The windows of the program close after the application object is gone;
    // the loop here stands for whatever runs then.
    QTimer::singleShot(0, &timers, [&] { delegate->windowWillClose(); });
    // Had the close quit, the loop would have ended with 0 before this.
    QTimer::singleShot(100, &timers, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
}

TEST(ShellWindow, RestorableKeysRoundTrip)
{
    Window w;
    w.controller->restoreState({{QStringLiteral("appMode"), 3},
                                {QStringLiteral("showTunesList"), true},
                                {QStringLiteral("marksVisible"), true},
                                {QStringLiteral("upNextVisible"), false}});
    QVariantMap state;
    w.controller->encodeRestorableState(state);
    EXPECT_EQ(state.value(QStringLiteral("appMode")).toInt(), 3);
    EXPECT_TRUE(state.value(QStringLiteral("showTunesList")).toBool());
    EXPECT_TRUE(state.value(QStringLiteral("marksVisible")).toBool());
    EXPECT_FALSE(state.value(QStringLiteral("upNextVisible")).toBool());
    EXPECT_TRUE(w.controller->didShowTunesToolTip()) << "a restored window never shows the song-list tip";
}

TEST(ShellWindow, TheWindowRegistersTheSecondsRulerUnit)
{
    Window w;
    const auto seconds = pf::ui::rulerUnitNamed(QStringLiteral("Seconds"));
    ASSERT_TRUE(seconds);
    EXPECT_EQ(seconds->abbreviation, QStringLiteral("s"));
    EXPECT_DOUBLE_EQ(seconds->pointsPerUnit, 1000.0 / 9.0);
    EXPECT_EQ(seconds->stepUpCycle, QList<double>{10.0});
    EXPECT_EQ(seconds->stepDownCycle, (QList<double>{0.1, 0.5}));
    EXPECT_FALSE(pf::ui::rulerUnitNamed(QStringLiteral("Minutes")));
}

} // namespace

// The top strip names the current song by its title, notes or none.
TEST(ShellWindow, TopToolbarShowsTheCurrentSongsTitle)
{
    playbacktest::QueueFixture q;
    auto controller = std::make_shared<AppController>();
    controller->setAudioPlaybackController(q.controller);
    pf::ui::setApplicationController(controller.get());
    controller->awakeFromNib();
    QLabel *title = controller->topToolbarViewController()->titleField();
    ASSERT_TRUE(title);
    q.drain();
    EXPECT_EQ(title->text(), QStringLiteral("No Song Selected"));
    q.install({4}, 0);
    q.drain();
    EXPECT_EQ(title->text(), QStringLiteral("Song 4"));
    q.install({5}, 0);
    q.drain();
    EXPECT_EQ(title->text(), QStringLiteral("Song 5"));
    pf::ui::setApplicationController(nullptr);
    delete controller->mainWindow();
}
