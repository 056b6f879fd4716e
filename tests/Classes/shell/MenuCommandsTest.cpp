// The main menu's playback, mark and loop commands, sent as the menu sends
// them (an item carrying a tag or a represented object) to the window's
// controller over a playback controller whose song lives in a library of the
// test's own; and the validation that titles, checks and enables the items.
#include "AppController.h"
#include "AppDelegate.h"
#include "AudioHardware.h"
#include "AudioPlaybackController.h"
#include "CVLAudioDevice.h"
#include "CVLAudioDeviceManager.h"
#include "CVLAudioMarkLabel.h"
#include "CVLEqualizerFilter.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeIntervalFormatter.h"
#include "EqualizerController.h"
#include "LibraryFixture.h"
#include "MenuItems.h"
#include "PanGainKnobSliders.h"
#include "PartnersDataController.h"
#include "PlaybackControllerFixture.h"
#include "ValueEntrySheets.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {
namespace menucommandstest {

using playbacktest::StandInPlayerController;
using Mark = AudioPlaybackController::Mark;
namespace Loop = CVLMediaItemLocalData_Loop;

class MenuCommands : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open());
        world.store.context = main();
        world.config = config();
        world.controller = StandInPlayerController::make(world.config);
        world.controller->library = controller;
        song = playbacktest::loadSong(world, 100, {{10}, {20}, {30}, {60}}, &marks);
        settle();
        app->setAudioPlaybackController(world.controller);
        app->setCvlMediaController(controller);
        world.controller->commands.clear();
    }
    void TearDown() override
    {
        // The window is deleted first, then the raw pointer used by the action chain is cleared,
        // and only then is the controller let go, so no step works on something already gone.
        if (app->isWindowLoaded())
            delete app->mainWindow();
        pf::ui::setApplicationController(nullptr);
        app.reset();
        // A weak reference taken before the release shows whether anything still holds the
        // playback controller after the window, the window's controller and the fixture have let
        // go. A lambda or binding that keeps a strong reference makes the test fail here.
        std::weak_ptr<AudioPlaybackController> weak = world.controller;
        world.controller->teardown();
        world.controller.reset();
        if (!formattersMayHoldController) {
            EXPECT_TRUE(weak.expired());
        }
    }
    StandInPlayerController &c() { return *world.controller; }
    // Commands hand their changes to the song's context. A block queued afterwards runs behind
    // them, so when it has run the earlier ones are finished and the results can be read.
    void settle()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }));
    }
    // Writes the loop on the stored song and then checks that the playback controller reads the
    // same values. The comparison is exact, because the numbers are only stored and read back, not
    // worked out.
    void setLoop(double a, double b)
    {
        song->cvlPerformBlockAndWait([&] { Loop::setLoopA(*song, a, b); });
        ASSERT_EQ(c().loopPositionA(), a);
        ASSERT_EQ(c().loopPositionB(), b);
    }
    // Sends the action as an item with that tag and represented object would.
    void send(const QString &action, qint64 tag = 0, const QVariant &represented = {})
    {
        // The item belongs to no menu and is not triggered, so whether a menu would have enabled
        // it plays no part: the command itself is tested. Tests about enabling use the real menu
        // items instead.
        QAction item;
        item.setData(action);
        MenuItems::setTag(&item, tag);
        MenuItems::setRepresentedObject(&item, represented);
        // The result only says that something along the chain took the action, not that it changed
        // anything. It is a fatal check, so a misspelt action name is reported as such and not as
        // a wrong loop or position.
        ASSERT_TRUE(pf::ui::sendAction(action, app.get(), MenuItems::itemVariant(&item))) << action.toStdString();
        settle();
    }
    // A deleted mark can still be in the song's collection, so it is passed over. The sizes
    // compared before and after a command count living marks only.
    QList<Mark> storedMarks()
    {
        QList<Mark> stored;
        song->cvlPerformBlockAndWait([&] {
            for (const auto &mark : song->audioMark())
                if (!mark->isDeleted())
                    stored << mark;
        });
        return stored;
    }
    // Times are compared with a small tolerance because they are floating-point values. Null means
    // that no mark stands there, which playheadAt() passes on as "nothing to delete here".
    Mark markAt(double time)
    {
        for (const Mark &mark : storedMarks()) {
            double t = -1;
            mark->cvlPerformBlockAndWait([&] { t = mark->time().toDouble(); });
            if (std::abs(t - time) < 1e-6)
                return mark;
        }
        return nullptr;
    }
    QString labelOf(const Mark &mark)
    {
        QString label;
        mark->cvlPerformBlockAndWait([&] { label = mark->label(); });
        return label;
    }
    // The playhead at `seconds`, with the mark booleans worked out there.
    void playheadAt(double seconds)
    {
        // No engine runs in the test, so both the position and the mark under the playhead are set
        // by hand. After a mark was added or removed, call this again before sending a command
        // that depends on the mark at the playhead.
        c().heardAt(seconds);
        settle();
        // The plain mark the playhead stands on, as the engine reports it.
        c().setCanDeleteMark(markAt(seconds));
    }
    // Key events run a shortcut only in the active window, so the window is shown, activated and
    // waited for. The controller is registered before awakeFromNib(), in the same order as in the
    // other tests of the window.
    void loadWindow()
    {
        pf::ui::setApplicationController(app.get());
        app->awakeFromNib();
        app->mainWindow()->show();
        QApplication::setActiveWindow(app->mainWindow());
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    }
    QMenu *menuNamed(const char *name) { return app->mainWindow()->findChild<QMenu *>(QString::fromLatin1(name)); }
    // Finds an item by its action name and not by its title, since validation changes titles. The
    // answer is null if no item of that menu carries the action, and the callers check this or
    // know the item is there.
    static QAction *itemFor(QMenu *menu, const char *action)
    {
        for (QAction *item : menu->actions())
            if (MenuItems::actionOf(item) == QLatin1String(action))
                return item;
        return nullptr;
    }
    // Emits the signal by name, which runs the slots that fill and validate the menu without
    // putting a popup on the screen or starting its event loop.
    static void opening(QMenu *menu) { QMetaObject::invokeMethod(menu, "aboutToShow"); }
    static void closing(QMenu *menu) { QMetaObject::invokeMethod(menu, "aboutToHide"); }

    // The tempo and pitch formatters bind their default value to the shared
    // parameter provider, which is the controller, for as long as they live.
    bool formattersMayHoldController = false;
    // Holds the context, the configuration and the playback controller in the form that loadSong()
    // expects. TearDown resets only the controller in it.
    playbacktest::LibraryWorld world;
    std::shared_ptr<AppController> app = std::make_shared<AppController>();
    std::shared_ptr<CVLMediaItemLocalData> song;
    QList<Mark> marks;
};

// The loop is set afresh for each row, so the rows do not depend on one another. Halving 20–40
// gives 20–30, and doubling it gives 20–60; shifting moves it by its own length of 20. From B at
// 40 the next mark is 60 and the one before is 30.
TEST_F(MenuCommands, LoopCommandsMoveTheLoopAsTheControllerDoes)
{
    struct Row {
        const char *action;
        qint64 tag;
        double a, b, toA, toB;
    };
    // Taken from the controller, so the expected values follow if the size of a nudge is changed.
    const double n = AppController::kNudgeSeconds;
    // Several rows check that a command which does not fit changes nothing. Doubling 60–90 would
    // end at 120, past the 100 seconds of the song, so the loop stays; the 2 seconds from 10 to 12
    // are not halved; a nudge past either end leaves its point where it was.
    const Row rows[] = {
        {"nudgeALeftMenuItemSelected:", 0, 20, 40, 20 - n, 40},
        {"nudgeARightMenuItemSelected:", 0, 20, 40, 20 + n, 40},
        {"nudgeBLeftMenuItemSelected:", 0, 20, 40, 20, 40 - n},
        {"nudgeBRightMenuItemSelected:", 0, 20, 40, 20, 40 + n},
        {"nudgeALeftMenuItemSelected:", 0, 0, 4, 0, 4},        // A stays at the range start
        {"nudgeBRightMenuItemSelected:", 0, 90, 100, 90, 100}, // B stays at the range end
        {"nudgeLoopLeftMenuItemSelected:", 0, 20, 40, 20 - n, 40 - n},
        {"nudgeLoopRightMenuItemSelected:", 0, 20, 40, 20 + n, 40 + n},
        {"halveLoopMenuItemSelected:", 0, 20, 40, 20, 30},
        {"halveLoopMenuItemSelected:", 0, 10, 12, 10, 12},
        {"doubleLoopMenuItemSelected:", 0, 20, 40, 20, 60},
        {"doubleLoopMenuItemSelected:", 0, 60, 90, 60, 90},
        {"shiftLoopLeftMenuItemSelected:", 0, 20, 40, 0, 20},
        {"shiftLoopRightMenuItemSelected:", 0, 20, 40, 40, 60},
        {"moveBToNextMarkMenuItemSelected:", 0, 20, 40, 20, 60},
        {"moveBToPreviousMarkMenuItemSelected:", 0, 20, 40, 20, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.action) + " from " + std::to_string(row.a));
        setLoop(row.a, row.b);
        send(QString::fromLatin1(row.action), row.tag);
        EXPECT_NEAR(c().loopPositionA(), row.toA, 1e-9);
        EXPECT_NEAR(c().loopPositionB(), row.toB, 1e-9);
    }
}

TEST_F(MenuCommands, TransportTypeAndSelectionCommands)
{
    setLoop(20, 40);
    // Going to A plays only with auto-play on.
    playheadAt(50);
    // The playhead starts at 50, away from A, so a position of 20 afterwards is the work of the
    // command. With auto-play off no play command may have been recorded.
    send(QStringLiteral("goToLoopAMenuItemSelected:"));
    EXPECT_NEAR(c().mediaItemCurrentPosition(), 20, 1e-9);
    EXPECT_FALSE(c().commands.contains(QStringLiteral("play")));
    send(QStringLiteral("markAutoPlayMenuSelected:"));
    // The two toggles flip separate bits of the mode, 1 for auto-play and 2 for up-next. Through
    // this test the mode therefore goes from 0 to 1, 3, 2 and back to 0. The change arrives later,
    // hence the waiting.
    EXPECT_TRUE(spinUntil([&] { return c().markSelectionMode() == 1u; }));
    playheadAt(50);
    send(QStringLiteral("goToLoopAMenuItemSelected:"));
    EXPECT_NEAR(c().mediaItemCurrentPosition(), 20, 1e-9);
    EXPECT_TRUE(c().isPlaying() || c().commands.contains(QStringLiteral("play")))
        << c().commands.join(u',').toStdString();
    send(QStringLiteral("playPauseMenuItemSelected:"));
    send(QStringLiteral("markUpNextMenuSelected:"));
    EXPECT_TRUE(spinUntil([&] { return c().markSelectionMode() == 3u; })) << c().markSelectionMode();
    send(QStringLiteral("markAutoPlayMenuSelected:"));
    EXPECT_TRUE(spinUntil([&] { return c().markSelectionMode() == 2u; })) << c().markSelectionMode();
    send(QStringLiteral("markUpNextMenuSelected:"));
    EXPECT_TRUE(spinUntil([&] { return c().markSelectionMode() == 0u; })) << c().markSelectionMode();

    // Loop types by tag; a tag out of range changes nothing.
    const std::pair<qint64, int> types[] = {{2, 2}, {1, 1}, {7, 1}, {-1, 1}, {2, 2}};
    // The rows build on one another. Tag 2 sets type 2, tag 1 sets type 1, and 7 and -1 must leave
    // that 1 as it is. The last row ends on 2, from which the toggle below has to go to 1.
    for (const auto &[tag, type] : types) {
        send(QStringLiteral("loopTypeMenuItemSelected:"), tag);
        EXPECT_EQ(c().loopType(), type) << "tag " << tag;
    }
    send(QStringLiteral("loopTypeToggle:"));
    EXPECT_EQ(c().loopType(), 1);

    // Mark numbers are 1-based; 0 reads as the first; past the last mark nothing moves.
    const std::pair<qint64, double> numbers[] = {{1, 10}, {3, 30}, {0, 10}, {4, 60}, {5, 80}, {qint64(1) << 40, 80}};
    // No mark stands at 80, where each round begins, so finding 80 afterwards means that nothing
    // moved. The tag of 2 to the power of 40 has only zeros in its lower 32 bits: cut to an int it
    // would read as 0 and jump to the first mark at 10.
    for (const auto &[tag, time] : numbers) {
        playheadAt(80);
        send(QStringLiteral("selectMarkNumber:"), tag);
        EXPECT_NEAR(c().mediaItemCurrentPosition(), time, 1e-9) << "tag " << tag;
    }
}

TEST_F(MenuCommands, MarkTogglesAddLabelConfirmAndDelete)
{
    // No mark at the playhead: a position mark is added there, labelled by the item's preset.
    auto preset = CVLAudioMarkLabel::createInContext(main(), QStringLiteral("Verse"));
    playheadAt(50);
    send(QStringLiteral("addMarkMenuSelected:"), 1, pf::toVariant(preset));
    ASSERT_TRUE(markAt(50));
    EXPECT_EQ(labelOf(markAt(50)), QStringLiteral("Verse"));
    // The fixed first item carries no preset: the mark has no label.
    playheadAt(70);
    send(QStringLiteral("addMarkMenuSelected:"));
    ASSERT_TRUE(markAt(70));
    EXPECT_TRUE(labelOf(markAt(70)).isEmpty());
    // A preset deleted meanwhile labels nothing.
    main()->deleteObject(preset);
    playheadAt(80);
    send(QStringLiteral("addMarkMenuSelected:"), 1, pf::toVariant(preset));
    ASSERT_TRUE(markAt(80));
    EXPECT_TRUE(labelOf(markAt(80)).isEmpty());

    // Over a mark, each toggle asks first; Cancel keeps it, Delete deletes the mark current at the press.
    for (const char *action : {"addMarkMenuSelected:", "deleteMarkMenuSelected:"}) {
        SCOPED_TRACE(action);
        playheadAt(20);
        const Mark current = c().canDeleteMark();
        ASSERT_TRUE(current);
        // Counted with the mark in place. Cancel must bring the same number again, and Delete one
        // less; the mark itself is looked for as well, so that the deletion of a wrong mark would
        // be noticed.
        const int before = int(storedMarks().size());
        send(QString::fromLatin1(action));
        ASSERT_EQ(alerts->pendingCount(), 1);
        const auto shown = alerts->shown().back().request;
        EXPECT_EQ(shown.title, QStringLiteral("Confirm Delete"));
        EXPECT_EQ(shown.message, QStringLiteral("Do you wish to delete this mark?"));
        ASSERT_EQ(shown.buttons, (QStringList{QStringLiteral("Delete"), QStringLiteral("Cancel")}));
        ASSERT_TRUE(alerts->press(1));
        settle();
        EXPECT_EQ(storedMarks().size(), before);
        // The answer closed the first alert, so the command is sent again to get a new question
        // for the Delete button, which is button 0.
        send(QString::fromLatin1(action));
        ASSERT_TRUE(alerts->press(0));
        settle();
        EXPECT_EQ(storedMarks().size(), before - 1);
        EXPECT_FALSE(storedMarks().contains(current));
        // Put it back for the next row.
        EXPECT_NE(c().addAudioMarkAtTime(20), nullptr);
        settle();
    }
    // With the playhead moved off the mark before the press, Delete has nothing to delete.
    playheadAt(20);
    send(QStringLiteral("deleteMarkMenuSelected:"));
    const int before = int(storedMarks().size());
    playheadAt(45);
    // Shows that the playhead has really left the mark. The alert is still the one asked at 20, so
    // the deletion has to look up the mark at the press and not keep the one from the question.
    ASSERT_FALSE(c().canDeleteMark());
    ASSERT_TRUE(alerts->press(0));
    settle();
    EXPECT_EQ(storedMarks().size(), before);
}

TEST_F(MenuCommands, AddAndEditOpensTheEditorAfterTheEventAndNeverDeletes)
{
    QList<Mark> opened;
    app->setMarksEditorOpener([&](const Mark &mark) { opened << mark; });
    // Over an existing mark: that mark, nothing added, no alert.
    playheadAt(30);
    const Mark existing = c().canDeleteMark();
    ASSERT_TRUE(existing);
    const int before = int(storedMarks().size());
    // Built by hand and not through send(), because send() settles at the end. That runs the event
    // loop, and the editor could then open before the check that it has not opened yet.
    QAction item;
    item.setData(QStringLiteral("addMarkAndEditMenuSelected:"));
    ASSERT_TRUE(pf::ui::sendAction(item.data().toString(), app.get(), MenuItems::itemVariant(&item)));
    EXPECT_TRUE(opened.isEmpty()) << "the editor opens after the event";
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.front(), existing);
    EXPECT_EQ(storedMarks().size(), before);
    EXPECT_EQ(alerts->shown().size(), 0u);
    // Without one: a new mark, edited.
    playheadAt(45);
    send(QStringLiteral("addMarkAndEditMenuSelected:"));
    // The list keeps the mark from the first part, so the second opening is recognised by a size
    // of 2. The mark handed over must be the very one that was stored at 45.
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.back(), markAt(45));
}

TEST_F(MenuCommands, ValidationTitlesChecksAndEnablesTheItems)
{
    loadWindow();
    QMenu *controls = menuNamed("controlsMenu");
    QMenu *marksMenu = menuNamed("marksMenu");
    ASSERT_TRUE(controls && marksMenu);
    QAction *playPause = app->playPauseMenuItem();
    QAction *delayed = itemFor(controls, "delayedPlayMenuItemSelected:");
    ASSERT_TRUE(playPause && delayed);

    // Play/pause follows the play button's state and label.
    c().setPlayPauseLabel(QStringLiteral("Pause"));
    // Validation happens as the menu opens, so each state set in this test is followed by an
    // opening before titles, checks or enabling are read.
    opening(controls);
    EXPECT_EQ(playPause->text(), QStringLiteral("Pause"));
    EXPECT_EQ(playPause->isEnabled(), c().playButtonState() != 0);

    // Delayed play: its title by the repeat point, off while playing.
    struct DelayRow {
        bool repeatPoint, playing;
        const char *title;
        bool enabled;
    };
    for (const DelayRow &row :
         {DelayRow{false, false, "Delayed Play", true}, DelayRow{true, false, "Delayed Play from Point", true},
          DelayRow{false, true, "Delayed Play", false}}) {
        c().doSetRepeatPlaybackStartPoint(row.repeatPoint);
        c().playing = row.playing;
        c().setIsPlaying(row.playing);
        opening(controls);
        EXPECT_EQ(delayed->text(), QString::fromLatin1(row.title));
        EXPECT_EQ(delayed->isEnabled(), row.enabled) << row.title;
    }
    c().setIsPlaying(false);
    c().playing = false;
    c().doSetRepeatPlaybackStartPoint(false);

    // The mark selection checks follow the two bits.
    for (quint64 mode : {0u, 1u, 2u, 3u}) {
        c().setMarkSelectionMode(mode);
        // The mode is not necessarily in place when the setter returns. Opening the menu before
        // that would check the items against the mode of the round before.
        ASSERT_TRUE(spinUntil([&] { return c().markSelectionMode() == mode; }));
        opening(marksMenu);
        EXPECT_EQ(app->markAutoplayMenuItem()->isChecked(), bool(mode & 1)) << mode;
        EXPECT_EQ(app->markUpNextMenuItem()->isChecked(), bool(mode & 2)) << mode;
    }
    c().setMarkSelectionMode(0);
    ASSERT_TRUE(spinUntil([&] { return c().markSelectionMode() == 0u; }));

    // The edit titles name the current mark, "&" and all.
    playheadAt(45);
    // At 45 there is no mark, so both edit items offer to add one. After the playhead is moved to
    // 10, the first takes on the name of the mark there.
    opening(marksMenu);
    EXPECT_EQ(app->markEditMenuItem()->text(), QStringLiteral("Add Mark and Edit"));
    EXPECT_EQ(app->loopMarkEditMenuItem()->text(), QStringLiteral("Add Loop Mark and Edit"));
    const Mark first = markAt(10);
    QString shown;
    first->cvlPerformBlockAndWait([&] {
        first->setLabel(QStringLiteral("Rock & <b>Roll</b>"));
        shown = first->audioMarkLabel();
    });
    ASSERT_TRUE(shown.contains(QStringLiteral("Rock & <b>Roll</b>"))) << shown.toStdString();
    settle();
    playheadAt(10);
    opening(marksMenu);
    // Qt reads a single "&" in a menu text as the sign for a keyboard mnemonic and does not show
    // it. The expected title therefore has each one doubled, while the tags in the label stay
    // plain text.
    EXPECT_EQ(app->markEditMenuItem()->text(),
              QStringLiteral("Edit Mark '%1'").arg(shown.replace(QStringLiteral("&"), QStringLiteral("&&"))));
}

TEST_F(MenuCommands, DynamicSubmenusAreBuiltFromTheControllerAndTheStore)
{
    loadWindow();
    // Loop types: built at the first opening, then only the check moves.
    QMenu *types = app->loopModeMenu();
    // Two fixed items are there before the first opening. That opening adds one for each loop
    // type, so index 2 belongs to type 1 and index 3 to type 2.
    ASSERT_EQ(types->actions().size(), 2);
    c().setLoopType(2);
    ASSERT_TRUE(spinUntil([&] { return c().loopType() == 2; }));
    opening(types);
    ASSERT_EQ(types->actions().size(), 4);
    const QList<QAction *> built = types->actions();
    EXPECT_FALSE(built[2]->isChecked());
    EXPECT_TRUE(built[3]->isChecked());
    c().setLoopType(1);
    ASSERT_TRUE(spinUntil([&] { return c().loopType() == 1; }));
    opening(types);
    // The pointers are compared, not only the number: the second opening must keep the same items
    // and move the check.
    EXPECT_EQ(types->actions(), built);
    EXPECT_TRUE(built[2]->isChecked());
    EXPECT_FALSE(built[3]->isChecked());
    EXPECT_EQ(built[2]->text(), c().stringForLoopType(1));

    // Mark labels: the fixed item, then one item per preset in stored order, titles kept as typed.
    qsizetype stored = 0;
    // The configuration may already hold presets of its own. Their number is added to every index
    // below, so the test does not depend on how many there are.
    config()->cvlPerformBlockAndWait([&] { stored = config()->audioMarkLabels().size(); });
    // 9998 letters and two more characters make ten thousand. The "&" close to the end would be
    // lost if the title were shortened anywhere on its way.
    const QString longLabel = QString(9998, u'x') + QStringLiteral("&y");
    for (const QString &label :
         {QStringLiteral("Chorus"), QStringLiteral("Solo & Outro"), QStringLiteral("Intro"), longLabel}) {
        auto preset = CVLAudioMarkLabel::createInContext(main(), label);
        config()->cvlPerformBlockAndWait([&] {
            EXPECT_OK(config()->insertObjectInAudioMarkLabelsAtIndex(preset, config()->audioMarkLabels().size()));
        });
    }
    QMenu *add = app->addMarkMenu();
    // Opened twice, because the list is made from the store: a second opening must end with the
    // same number of items and not add the presets again.
    for (int round = 0; round < 2; ++round) {
        opening(add);
        const QList<QAction *> items = add->actions();
        ASSERT_EQ(items.size(), 1 + stored + 4);
        EXPECT_EQ(items[1 + stored]->text(), QStringLiteral("Chorus"));
        EXPECT_EQ(items[2 + stored]->text(), QStringLiteral("Solo && Outro"));
        // The tag is the position in the menu. The fixed first item is 0, so the third of the new
        // presets carries stored + 3.
        EXPECT_EQ(MenuItems::tagOf(MenuItems::itemVariant(items[3 + stored])), stored + 3);
        // Ten thousand characters stay whole, "&" doubled like any other.
        EXPECT_EQ(items[4 + stored]->text(), QString(9998, u'x') + QStringLiteral("&&y"));
        for (QAction *item : items)
            EXPECT_EQ(MenuItems::actionOf(item), QStringLiteral("addMarkMenuSelected:"));
    }
    // Choosing one adds a mark with its label.
    playheadAt(55);
    // The menu closes before the item is triggered, as it does under a user's click, so the items
    // must still be there and still carry their presets after the closing.
    closing(add);
    add->actions()[2 + stored]->trigger();
    settle();
    ASSERT_TRUE(markAt(55));
    // The doubling of "&" belongs to the menu's title alone; the mark gets the preset's label as
    // it was typed.
    EXPECT_EQ(labelOf(markAt(55)), QStringLiteral("Solo & Outro"));
    playheadAt(65);
    add->actions()[4 + stored]->trigger();
    settle();
    ASSERT_TRUE(markAt(65));
    EXPECT_EQ(labelOf(markAt(65)), longLabel);
}

// A widget that answers an action itself.
class AnsweringField : public QLineEdit, public pf::ui::Responder {
public:
    int halved = 0;
    AnsweringField()
    {
        // The handler is registered under the same action name that the menu item sends, with its
        // colon. While the field has the focus the chain comes to it before the window's
        // controller, which then does not get the action.
        setActionHandler(QStringLiteral("halveLoopMenuItemSelected:"), [this](const QVariant &) { ++halved; });
    }
};

TEST_F(MenuCommands, KeysRunTheirCommandsOnlyWhileEnabledAndAViewAnsweringFirstWins)
{
    loadWindow();
    setLoop(20, 40);
    // A key runs its command.
    playheadAt(30);
    // Control and the left bracket set A to the playhead, here 30. The loop was 20–40 before, so
    // the value cannot be left over from it.
    QTest::keyClick(app->mainWindow(), Qt::Key_BracketLeft, Qt::ControlModifier);
    settle();
    EXPECT_NEAR(c().loopPositionA(), 30, 0.01);
    // The keyboard menu's arrows reach the delegate through the same chain.
    {
        // The delegate lives only in this block. Its raw pointer and its reference to the playback
        // controller are both cleared at the end; the reference would otherwise count against the
        // check in TearDown that nothing holds the controller.
        auto delegate = std::make_shared<AppDelegate>();
        delegate->setAudioPlaybackController(world.controller);
        pf::ui::setApplicationDelegate(delegate.get());
        const float tempo = c().outputTempoChange();
        QTest::keyClick(app->mainWindow(), Qt::Key_Up);
        settle();
        EXPECT_TRUE(spinUntil([&] { return c().outputTempoChange() > tempo; }, 5000)) << c().outputTempoChange();
        pf::ui::setApplicationDelegate(nullptr);
        delegate->setAudioPlaybackController(nullptr);
    }
    // A disabled command does nothing at its key: delayed play while playing.
    c().playing = true;
    c().setIsPlaying(true);
    // Cleared after the state was prepared, so that anything in the list below was caused by the
    // key.
    c().commands.clear();
    QTest::keyClick(app->mainWindow(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(c().playbackDelayTimeRemaining() > 0);
    EXPECT_TRUE(c().commands.isEmpty()) << c().commands.join(u',').toStdString();
    c().playing = false;
    c().setIsPlaying(false);

    // A focused view that answers the action first takes it, and keeps its own keys.
    auto *field = new AnsweringField;
    // The central widget becomes the parent and with it the owner, so the field is deleted
    // together with the window.
    field->setParent(app->mainWindow()->centralWidget());
    field->setText(QStringLiteral("abc"));
    field->show();
    field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    setLoop(20, 40);
    QAction *halve = itemFor(menuNamed("loopMenu"), "halveLoopMenuItemSelected:");
    ASSERT_TRUE(halve);
    // The real item is triggered here, so the whole way from the menu through the focused view is
    // used. Had the controller got the action too, halving 20–40 would have moved B to 30.
    halve->trigger();
    EXPECT_EQ(field->halved, 1);
    EXPECT_EQ(c().loopPositionB(), 40);
    field->setCursorPosition(0);
    // The cursor was set to 0, so position 3 at the end of "abc" shows that the field handled the
    // key itself.
    QTest::keyClick(field, Qt::Key_End);
    EXPECT_EQ(field->cursorPosition(), 3);
    float db = 0;
    const auto gain = c().mediaGainPlaybackParams();
    gain->cvlPerformBlockAndWait([&] { db = gain->fileGainDbAsFloat(); });
    // Tempo and gain are noted before the keys are typed. Up and Down leave the one-line text
    // alone and only "+" and "-" are entered, giving "abc+-", while tempo and gain must stay as
    // they were.
    const float tempo = c().outputTempoChange();
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Plus, Qt::Key_Minus})
        QTest::keyClick(field, key);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("abc+-"));
    EXPECT_EQ(c().outputTempoChange(), tempo);
    float after = 0;
    gain->cvlPerformBlockAndWait([&] { after = gain->fileGainDbAsFloat(); });
    EXPECT_EQ(after, db);
    // Outside the field "+" raises the music gain.
    field->clearFocus();
    // The same key is sent to the window once the field has lost the focus. Now it must reach the
    // menu, and the gain has to rise above the value noted earlier.
    app->mainWindow()->setFocus();
    QTest::keyClick(app->mainWindow(), Qt::Key_Plus);
    settle();
    gain->cvlPerformBlockAndWait([&] { after = gain->fileGainDbAsFloat(); });
    EXPECT_GT(after, db);
}

// ---- the Mix menu ----

TEST_F(MenuCommands, GainMenusAreFilledOnceAndEnabledByModeAndSegue)
{
    loadWindow();
    QMenu *music = app->musicGainMenu();
    QMenu *input = app->inputGainMenu();
    // Both menus are filled when the window loads: ten values from 12 down to -96, a separator,
    // the item for the sheet, and two items for a step up and down. The items are compared again
    // after an opening, since a refill would change them.
    for (QMenu *menu : {music, input}) {
        const QList<QAction *> items = menu->actions();
        ASSERT_EQ(items.size(), 14);
        EXPECT_EQ(MenuItems::representedObjectOf(MenuItems::itemVariant(items[0])).toDouble(), 12.0);
        EXPECT_EQ(MenuItems::representedObjectOf(MenuItems::itemVariant(items[9])).toDouble(), -96.0);
        EXPECT_TRUE(items[10]->isSeparator());
        EXPECT_EQ(items[11]->text(), QStringLiteral("Set Gain..."));
        // "+" and "-" belong to the music menu alone.
        EXPECT_EQ(items[12]->shortcut().isEmpty(), menu == input);
        EXPECT_EQ(items[13]->shortcut().isEmpty(), menu == input);
        opening(menu);
        EXPECT_EQ(menu->actions(), items) << "filled once";
    }
    // Choosing the lowest value writes it.
    music->actions()[9]->trigger();
    // The start value is not the expected one, so the check passes only if the value was really
    // read from the parameters.
    float db = 0;
    const auto gain = c().mediaGainPlaybackParams();
    gain->cvlPerformBlockAndWait([&] { db = gain->fileGainDbAsFloat(); });
    EXPECT_EQ(db, -96.0f);

    struct Row {
        int mode;
        bool lock;
        bool musicEnabled, inputEnabled;
    };
    // The music gain can be set in every mode listed here, the input gain only in modes 2, 3 and
    // 5. A lock from the segue switches both off, even in 3 and 5 where both would be enabled.
    const Row rows[] = {
        {0, false, true, false}, {1, false, true, false}, {2, false, true, true},
        {3, false, true, true},  {4, false, true, false}, {5, false, true, true},
        {6, false, true, false}, {3, true, false, false}, {5, true, false, false},
    };
    for (const Row &row : rows) {
        c().doSetMode(CVLPlayerMode(row.mode));
        // The locks for file gain and line gain are separate values on the song. They are set
        // together here, so a locked row has to show both menus disabled.
        song->cvlPerformBlockAndWait([&] {
            song->setSegueChangedParamFileGain(row.lock);
            song->setSegueChangedParamLineGain(row.lock);
        });
        opening(music);
        opening(input);
        EXPECT_EQ(music->actions()[0]->isEnabled(), row.musicEnabled) << row.mode << row.lock;
        EXPECT_EQ(input->actions()[0]->isEnabled(), row.inputEnabled) << row.mode << row.lock;
    }
    c().doSetMode(CVLPlayerMode::Playback);
}

TEST_F(MenuCommands, MixMenusFollowModeSegueAndPanMode)
{
    loadWindow();
    QMenu *music = app->musicMixMenu();
    QMenu *input = app->inputMixMenu();
    // Five fixed items are followed by one for each pan mode, which is why index 5 below is the
    // first pan mode in either menu.
    ASSERT_EQ(music->actions().size(), 5 + c().panModes().size());
    // Every item of the input menu carries the menu itself as its represented object. The two
    // menus send the same actions, and this is how a command can tell whose parameters to write.
    for (QAction *item : input->actions())
        EXPECT_EQ(MenuItems::representedObjectOf(MenuItems::itemVariant(item)).value<QObject *>(), input);
    QAction *musicCenter = itemFor(music, "centerMenuItemSelected:");
    QAction *inputCenter = itemFor(input, "centerMenuItemSelected:");
    QAction *musicPanMode = music->actions()[5];
    QAction *inputPanMode = input->actions()[5];
    for (int mode = 0; mode <= 7; ++mode)
        for (bool lock : {false, true}) {
            c().doSetMode(CVLPlayerMode(mode));
            song->cvlPerformBlockAndWait([&] {
                song->setSegueChangedParamFilePan(lock);
                song->setSegueChangedParamLinePan(lock);
            });
            opening(music);
            opening(input);
            // The input menu works in modes 2, 3, 6 and 7 of the eight tried. The segue lock stops
            // the pan values such as centre, but not the choice of the pan mode.
            const bool inputMode = mode == 2 || mode == 3 || mode >= 6;
            EXPECT_EQ(musicCenter->isEnabled(), !lock) << mode << lock;
            EXPECT_TRUE(musicPanMode->isEnabled()) << mode << lock;
            EXPECT_EQ(inputCenter->isEnabled(), inputMode && !lock) << mode << lock;
            EXPECT_EQ(inputPanMode->isEnabled(), inputMode) << mode << lock;
        }
    c().doSetMode(CVLPlayerMode::Playback);
    song->cvlPerformBlockAndWait([&] {
        song->setSegueChangedParamFilePan(false);
        song->setSegueChangedParamLinePan(false);
    });
    // Closed again before an item is triggered, the same order in which a click on a menu item
    // goes.
    closing(music);
    closing(input);

    // Pan values and modes, each to its own menu's parameters; a mode tag of 3 or more is 0.
    itemFor(music, "leftMenuItemSelected:")->trigger();
    float pan = 0;
    const auto panParams = c().mediaPanPlaybackParams();
    panParams->cvlPerformBlockAndWait([&] { pan = panParams->filePanAsFloat(); });
    EXPECT_EQ(pan, -1.0f);
    const std::pair<qint64, uint> modes[] = {{2, 2}, {3, 0}, {1, 1}, {9, 0}};
    const auto modeParams = c().mediaPanModePlaybackParams();
    for (const auto &[tag, expected] : modes) {
        send(QStringLiteral("panModeMenuItemSelected:"), tag, QVariant::fromValue(static_cast<QObject *>(music)));
        // 99 is none of the expected modes, so a value that was not read cannot pass as a result
        // of 0.
        uint current = 99;
        modeParams->cvlPerformBlockAndWait([&] { current = modeParams->filePanModeAsEnum(); });
        EXPECT_EQ(current, expected) << tag;
    }
    // A sender from no mix menu writes nothing.
    send(QStringLiteral("rightMenuItemSelected:"), 0, QVariant::fromValue(static_cast<QObject *>(app->mixMenu())));
    // The pan is still at -1 from the left command above. Had the command from the other menu been
    // taken for the music menu, it would now stand on the right.
    panParams->cvlPerformBlockAndWait([&] { pan = panParams->filePanAsFloat(); });
    EXPECT_EQ(pan, -1.0f);
}

TEST_F(MenuCommands, FuseboxItemReadsAndSwitchesTheMode)
{
    loadWindow();
    QAction *fusebox = app->inputFuseboxMenuItem();
    struct Row {
        int mode;
        bool checked, enabled;
    };
    // The check and the enabling are two separate questions. Modes 2 and 3 show the item checked,
    // 0 and 6 show it free but unchecked, and in 1, 4 and 5 it is switched off.
    for (const Row &row : {Row{0, false, true}, Row{1, false, false}, Row{2, true, true}, Row{3, true, true},
                           Row{4, false, false}, Row{5, false, false}, Row{6, false, true}}) {
        c().doSetMode(CVLPlayerMode(row.mode));
        opening(app->mixMenu());
        EXPECT_EQ(fusebox->isChecked(), row.checked) << row.mode;
        EXPECT_EQ(fusebox->isEnabled(), row.enabled) << row.mode;
    }
    // Modes other than 0 and 3 are left alone.
    c().doSetMode(CVLPlayerMode::PlaybackInputBuffer);
    send(QStringLiteral("fuseboxMenuItemSelected:"));
    EXPECT_EQ(c().mode(), CVLPlayerMode::PlaybackInputBuffer);
    c().doSetMode(CVLPlayerMode::Playback);
}

TEST_F(MenuCommands, DeviceAndLatencyMenusAreMadeAtEachOpening)
{
    loadWindow();
    const auto manager = c().audioDeviceManager();
    ASSERT_TRUE(manager);
    QMenu *outputs = app->outputDeviceMenu();
    opening(outputs);
    ASSERT_EQ(outputs->actions().size(), manager->outputDevices().size());
    ASSERT_FALSE(outputs->actions().isEmpty()) << "the null output is always there";
    for (qsizetype i = 0; i < outputs->actions().size(); ++i) {
        QAction *item = outputs->actions()[i];
        // Items and devices are matched by index, so the menu has to keep the manager's order. The
        // device in use is ticked and disabled, which leaves only the others to be chosen.
        const bool current = manager->outputDevices()[i] == manager->selectedOutputDevice();
        EXPECT_EQ(item->isChecked(), current);
        EXPECT_EQ(item->isEnabled(), !current);
    }
    // A device gone since the opening: choosing it does nothing.
    QAction stale;
    stale.setData(QStringLiteral("outputDeviceMenuItemSelected:"));
    // A device made on the spot is in no list of the manager, just like one that was unplugged
    // while the menu was open. The action is still answered, but the selection must stay.
    MenuItems::setRepresentedObject(&stale, pf::toVariant(std::make_shared<CVLAudioDevice>()));
    const auto before = manager->selectedOutputDevice();
    ASSERT_TRUE(pf::ui::sendAction(stale.data().toString(), app.get(), MenuItems::itemVariant(&stale)));
    EXPECT_EQ(manager->selectedOutputDevice(), before);

    QMenu *latency = app->inputLatencyMenu();
    opening(latency);
    // Kept for comparison after the second opening, where only the address of the first item is
    // looked at. The menu is made again each time, so support and check follow the current state.
    const QList<QAction *> first = latency->actions();
    ASSERT_EQ(first.size(), c().inputLatencyChoices().size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i]->isEnabled(), c().inputLatencySupported(int(i))) << i;
        EXPECT_EQ(first[i]->isChecked(), i == c().inputLatency()) << i;
    }
    opening(latency);
    EXPECT_NE(latency->actions().front(), first.front()) << "made anew";
}

// Each output chosen from the menu, pressed as a user presses it (the item is
// ticked by then), is used and carries the tick at the next opening: the menu
// shows the device in use.
TEST_F(MenuCommands, TheTickMovesToEachOutputChosen)
{
    loadWindow();
    const auto manager = c().audioDeviceManager();
    ASSERT_TRUE(manager);
    QMenu *outputs = app->outputDeviceMenu();
    opening(outputs);
    const qsizetype count = outputs->actions().size();
    ASSERT_GE(count, 1);
    // Runs from the last device to the first and opens the menu again each time, because the items
    // are made anew at an opening and a pointer from the round before must not be used.
    for (qsizetype pick = count - 1; pick >= 0; --pick) {
        opening(outputs);
        ASSERT_EQ(outputs->actions().size(), count);
        QAction *item = outputs->actions()[pick];
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_EQ(item->isEnabled(), !item->isChecked()) << "only the device in use is not chosen again";
        // Only the device in use is disabled, and triggering a disabled item does nothing. It is
        // left out, and the checks below then hold for it as it stands.
        if (!item->isChecked())
            item->trigger();
        EXPECT_TRUE(spinUntil([&] { return manager->selectedOutputDevice() == manager->outputDevices().value(pick); }));
        opening(outputs);
        // Stays at -1 if no item is ticked, so a missing tick is reported as well as one at the
        // wrong device.
        qsizetype ticked = -1;
        for (qsizetype i = 0; i < outputs->actions().size(); ++i)
            if (outputs->actions()[i]->isChecked())
                ticked = i;
        EXPECT_EQ(ticked, pick);
    }
}

TEST_F(MenuCommands, ADeviceWithSourcesGetsASubmenuWhoseItemsSwitchDeviceAndSource)
{
    pf::AudioHardware &hw = pf::AudioHardware::shared();
    pf::AudioDeviceInfo info;
    info.uid = QStringLiteral("test:two-sources");
    info.name = QStringLiteral("Two Sources");
    info.outputChannels = 2;
    // The second name has spaces around it on purpose: the device must offer it as "Headphones".
    // The numbers 7 and 9 are the identifiers of the sources, and 7 is in use at the start.
    info.dataSources = {{7, QStringLiteral("Line Out")}, {9, QStringLiteral(" Headphones ")}};
    info.dataSource = 7;
    const pf::AudioObjectId id = hw.addVirtualDevice(info);
    // The audio hardware object is shared by the whole process. A destructor removes the device
    // even if a failed ASSERT leaves the test early, so later tests do not find it in their menus.
    struct Unplug {
        pf::AudioObjectId id;
        ~Unplug() { pf::AudioHardware::shared().removeVirtualDevice(id); }
    } unplug{id};
    loadWindow();
    const auto manager = c().audioDeviceManager();
    ASSERT_TRUE(manager);
    const auto withSources = [&]() -> CVLAudioDevice::Ref {
        for (const auto &device : manager->outputDevices())
            if (device->devID() == id)
                return device;
        return nullptr;
    };
    // The manager learns of the new device some time after it was added, so the lookup by
    // identifier is repeated until it finds something.
    ASSERT_TRUE(spinUntil([&] { return withSources() != nullptr; }));
    const auto device = withSources();
    EXPECT_EQ(device->dataSourceNames(), QStringList({QStringLiteral("Line Out"), QStringLiteral("Headphones")}));

    // Opens the output menu again and finds the submenu of the test's device. It has to be called
    // anew after each change, because the menu and its submenus are rebuilt at every opening. Null
    // means that the device got no submenu.
    const auto submenu = [&]() -> QMenu * {
        QMenu *outputs = app->outputDeviceMenu();
        opening(outputs);
        EXPECT_EQ(outputs->actions().size(), manager->outputDevices().size()) << "one entry per device";
        for (QAction *entry : outputs->actions())
            if (entry->menu() && entry->text().startsWith(QStringLiteral("Two Sources")))
                return entry->menu();
        return nullptr;
    };
    QMenu *sources = submenu();
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->actions().size(), 2);
    for (QAction *item : sources->actions())
        EXPECT_TRUE(!item->isChecked() && item->isEnabled()) << "the device is not in use yet";

    // Choosing the second source chooses the device too.
    QAction *headphones = sources->actions()[1];
    EXPECT_EQ(headphones->text(), QStringLiteral("Headphones"));
    // Sent along the chain with the item's own data. One choice has to do two things, select the
    // device and switch its source, so the wait below asks for both together.
    ASSERT_TRUE(pf::ui::sendAction(headphones->data().toString(), app.get(), MenuItems::itemVariant(headphones)));
    EXPECT_TRUE(spinUntil([&] {
        return manager->selectedOutputDevice() == device && device->dataSourceName() == QStringLiteral("Headphones");
    }));
    // Asks the hardware directly and not the manager's copy. The answer must be 9, the identifier
    // given to the second source above, which proves that the switch reached the device.
    uint32_t current = 0, size = sizeof current;
    ASSERT_EQ(hw.getPropertyData(id, {pf::HardwareProperty::DataSource, pf::HardwareScope::Global, 0}, &size, &current),
              pf::AudioError::None);
    EXPECT_EQ(current, 9u);

    sources = submenu();
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->actions().size(), 2);
    EXPECT_TRUE(sources->actions()[1]->isChecked() && !sources->actions()[1]->isEnabled()) << "the source in use";
    EXPECT_TRUE(!sources->actions()[0]->isChecked() && sources->actions()[0]->isEnabled());
}

TEST_F(MenuCommands, StereoSeparationMuteAndSoloReadOneFlagAndAreOffWhileBypassed)
{
    loadWindow();
    QStringList shown;
    app->setStatusTextObserver([&](const QString &text) { shown << text; });
    EXPECT_TRUE(app->isStereoSeparationAvailable());
    EXPECT_FALSE(app->hideStereoSeparationForMacVersion());
    const auto params = c().stereoSeparationPlaybackParams();
    ASSERT_TRUE(params);
    // Written as the panel writes them; the two readings follow.
    struct Row {
        bool bypass, mute;
        bool readsMute, readsSolo;
    };
    // Mute and solo are two readings of one flag: with the flag set mute is true and solo false,
    // without it the other way round. While bypassed both read false. The last row repeats the
    // first, so the way back from the bypass is tried too.
    const Row rows[] = {
        {false, true, true, false},  {false, false, false, true}, {true, true, false, false},
        {true, false, false, false}, {false, true, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "bypass " << row.bypass << ", mute " << row.mute);
        // Muting switches the bypass off, so the bypass goes second.
        params->setStereoSeparationMuteAsBool(row.mute);
        params->setStereoSeparationBypassAsBool(row.bypass);
        EXPECT_TRUE(spinUntil([&] {
            return app->stereoSeparationMute() == row.readsMute && app->stereoSeparationSolo() == row.readsSolo;
        })) << app->stereoSeparationMute()
            << app->stereoSeparationSolo();
        // The same value is read by name as well, since bindings go through valueForKey and not
        // through the method.
        EXPECT_EQ(app->valueForKey(QStringLiteral("stereoSeparationMute")).valueOr({}).toBool(), row.readsMute);
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Enable Trimfit")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Disable Trimfit")));

    // Setting either reading writes the one flag.
    app->setStereoSeparationSolo(true);
    // Switching solo on writes the flag as "not muted". Further down mute is set by name, and solo
    // must fall back to false without being touched.
    EXPECT_FALSE(params->stereoSeparationMuteAsBool());
    EXPECT_TRUE(app->stereoSeparationSolo());
    EXPECT_FALSE(app->stereoSeparationMute());
    ASSERT_TRUE(app->setValueForKey(QStringLiteral("stereoSeparationMute"), true).ok());
    EXPECT_TRUE(params->stereoSeparationMuteAsBool());
    EXPECT_TRUE(app->stereoSeparationMute());
    EXPECT_FALSE(app->stereoSeparationSolo());
    // The reports of these writes, queued to the main queue, hold the controller until they run.
    bool drained = false;
    pf::DispatchQueue::main()->async([&] { drained = true; });
    EXPECT_TRUE(spinUntil([&] { return drained; }));
}

// ---- the equalizer-preset menus ----

// One story over one equalizer: the presets added row by row, each step
// checked against the menus as they stand after the last, so it stays whole.

TEST_F(MenuCommands, EqualizerPresetMenusListUserPresetsFirstAndAskBeforeLosingChanges)
{
    loadWindow();
    const auto music = c().mediaEqController();
    const auto input = c().inputEqController();
    ASSERT_TRUE(music && input);
    // Makes a preset with a single band and adds it to the configuration. The gain is the only
    // thing that differs, so it serves as a fingerprint: after loading, the first filter's gain
    // tells which preset is in the equalizer.
    const auto addPreset = [&](const QString &name, bool modifiable, double gain) {
        std::shared_ptr<CVLEqualizerPreset> preset;
        config()->cvlPerformBlockAndWait([&] {
            preset = CVLEqualizerPreset::createWithName(name, modifiable, main());
            auto band = CVLEqualizerFilterData::createInContext(main());
            band->setTypeAsEnum(0);
            band->setFrequencyAsDouble(1000);
            band->setGainAsDouble(gain);
            band->setBandwidthOctavesAsDouble(1.0);
            band->setResonanceAsDouble(1.0);
            band->setBypassAsBool(false);
            EXPECT_TRUE(preset->addEqualizerFiltersObject(band).ok());
            EXPECT_TRUE(config()->addEqualizerPresetsObject(preset).ok());
        });
        return preset;
    };
    // The menu as titles, "-" for the separator, "*" after the checked one.
    const auto shown = [](QMenu *menu) {
        // Opens the menu before reading it, so the titles and checks are always those of the
        // current store. Titles come as the menu holds them, with "&" doubled.
        opening(menu);
        QStringList titles;
        for (QAction *item : menu->actions())
            titles << (item->isSeparator() ? QStringLiteral("-") : item->text() + (item->isChecked() ? "*" : ""));
        return titles;
    };
    // Looks for the title as it stands in the menu, so "Bass & Treble" has to be asked for with
    // "&&". A missing title is reported with its name.
    const auto item = [](QMenu *menu, const QString &title) -> QAction * {
        for (QAction *action : menu->actions())
            if (action->text() == title)
                return action;
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    };
    // -100 is returned for an equalizer without filters; no preset here uses that gain, so an
    // empty list is not mistaken for a loaded one.
    const auto firstGain = [](const std::shared_ptr<EqualizerController> &eq) {
        return eq->equalizerFilters().isEmpty() ? -100.0 : eq->equalizerFilters().first()->gain();
    };
    // Only this question counts: a save of an earlier test's library may
    // still report to the shared presenter.
    const auto loadPresetAsks = [this] {
        int asks = 0;
        for (const auto &shown : alerts->shown())
            asks += shown.request.title == QLatin1String("Load Preset");
        return asks;
    };
    QMenu *musicMenu = app->eqMusicPresetsMenu();
    QMenu *inputMenu = app->eqInputPresetsMenu();
    // The presets the library brings along are read before any is added. The expected lists below
    // are built around them, whatever they are.
    const QStringList predefined = shown(musicMenu);
    ASSERT_FALSE(predefined.contains(QStringLiteral("-"))) << "no user presets, no separator";

    // User presets stand above the predefined ones, each list in stored order.
    struct Row {
        const char *name;
        bool modifiable;
        QStringList expected;
    };
    // A preset that cannot be modified joins the end of the predefined list, and a modifiable one
    // goes to the end of the user presets at the top. The separator appears with the first of
    // those, "Bass & Treble", and "Mine" then stands behind it.
    const Row rows[] = {
        {"Flat Out", false, predefined + QStringList{QStringLiteral("Flat Out")}},
        {"Bass & Treble", true,
         QStringList{QStringLiteral("Bass && Treble"), QStringLiteral("-")} + predefined +
             QStringList{QStringLiteral("Flat Out")}},
        {"Rock", false,
         QStringList{QStringLiteral("Bass && Treble"), QStringLiteral("-")} + predefined +
             QStringList{QStringLiteral("Flat Out"), QStringLiteral("Rock")}},
        {"Mine", true,
         QStringList{QStringLiteral("Bass && Treble"), QStringLiteral("Mine"), QStringLiteral("-")} + predefined +
             QStringList{QStringLiteral("Flat Out"), QStringLiteral("Rock")}},
    };
    std::map<QString, std::shared_ptr<CVLEqualizerPreset>> presets;
    double gain = 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The gain goes up by one per row: "Flat Out" has 1, "Bass & Treble" 2, "Rock" 3 and
        // "Mine" 4. The later checks for 4.0 and 3.0 rest on this order.
        presets[QString::fromLatin1(row.name)] = addPreset(QString::fromLatin1(row.name), row.modifiable, gain++);
        EXPECT_EQ(shown(musicMenu), row.expected);
        EXPECT_EQ(shown(inputMenu), row.expected);
    }

    // A known start for both equalizers: a preset loaded, nothing changed since.
    for (const auto &eq : {music, input}) {
        eq->equalizerLoadPresetNamed(QStringLiteral("Flat Out"));
        // Waits for two things, the basis and the cleared mark for unsaved changes. If an
        // equalizer still counted as changed, the first choice below would ask a question instead
        // of loading.
        ASSERT_TRUE(spinUntil([&] {
            return eq->equalizerPresetBasis() == presets[QStringLiteral("Flat Out")] && !eq->equalizerPresetUnsaved();
        }));
    }

    // Nothing unsaved: the choice loads at once, and the basis is checked.
    item(musicMenu, QStringLiteral("Mine"))->trigger();
    settle();
    EXPECT_EQ(loadPresetAsks(), 0);
    EXPECT_EQ(music->equalizerPresetBasis(), presets[QStringLiteral("Mine")]);
    EXPECT_EQ(firstGain(music), 4.0);
    EXPECT_TRUE(shown(musicMenu).contains(QStringLiteral("Mine*")));
    EXPECT_FALSE(shown(inputMenu).contains(QStringLiteral("Mine*"))) << "the input equalizer has its own basis";

    // Changed since: the basis keeps its check, and a choice asks first.
    music->equalizerFilters().first()->setGain(-2);
    ASSERT_TRUE(spinUntil([&] { return music->equalizerPresetUnsaved(); }));
    EXPECT_TRUE(shown(musicMenu).contains(QStringLiteral("Mine*")));
    // Cancel comes first, because it keeps "Mine" with its changed gain of -2 and so leaves the
    // question to be asked again. OK then loads "Rock", and its gain of 3 replaces the change.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const int before = loadPresetAsks();
        item(musicMenu, QStringLiteral("Rock"))->trigger();
        ASSERT_EQ(loadPresetAsks(), before + 1);
        const auto asked = alerts->shown().back().request;
        EXPECT_EQ(asked.title, QStringLiteral("Load Preset"));
        EXPECT_EQ(asked.message,
                  QStringLiteral("Unsaved changes to the equalizer filters will be lost. Load preset 'Rock'?"));
        ASSERT_EQ(asked.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        ASSERT_TRUE(alerts->press(ok ? 0 : 1));
        settle();
        EXPECT_EQ(music->equalizerPresetBasis(), presets[ok ? QStringLiteral("Rock") : QStringLiteral("Mine")]);
        EXPECT_EQ(firstGain(music), ok ? 3.0 : -2.0);
    }

    // The input menu loads into the input equalizer only.
    item(inputMenu, QStringLiteral("Bass && Treble"))->trigger();
    settle();
    EXPECT_EQ(input->equalizerPresetBasis(), presets[QStringLiteral("Bass & Treble")]);
    EXPECT_EQ(music->equalizerPresetBasis(), presets[QStringLiteral("Rock")]);

    // A preset deleted between the opening and the choice loads nothing and
    // asks nothing, unsaved changes or not.
    music->equalizerFilters().first()->setGain(-2);
    ASSERT_TRUE(spinUntil([&] { return music->equalizerPresetUnsaved(); }));
    (void)shown(musicMenu); // shown once, so that the menu builds its items
    // The item is taken before its preset is deleted and used afterwards without opening the menu
    // again, so it still carries an object that is gone from the store.
    QAction *gone = item(musicMenu, QStringLiteral("Mine"));
    config()->cvlPerformBlockAndWait([&] { CVLEqualizerPreset::deletePreset(presets[QStringLiteral("Mine")]); });
    settle();
    // The equalizer has unsaved changes at this point, so a living preset would bring the
    // question. The number of questions must stay the same, and so must the basis and the gain of
    // -2.
    const int asks = loadPresetAsks();
    gone->trigger();
    settle();
    EXPECT_EQ(loadPresetAsks(), asks);
    EXPECT_EQ(music->equalizerPresetBasis(), presets[QStringLiteral("Rock")]);
    EXPECT_EQ(firstGain(music), -2.0);
}

// ---- the Lessons menu ----

// A partners controller whose list the test sets; it hears what the menu asks of it.
class FakePartners : public PartnersDataController {
public:
    QStringList calls;
    int refreshed = 0;
    // Only counts, so opening the window in a test does not fetch a list from anywhere.
    void refresh() override { ++refreshed; }
    // Notes the song and, by an addition to the text, whether a completion was passed. The tests
    // expect the bare form, so a menu command that began to hand one over would be noticed.
    void downloadSongFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                           Completion completion) override
    {
        calls << QStringLiteral("song ") + lesson->song() + (completion ? QStringLiteral(" +completion") : QString());
    }
    void downloadMarksFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                            Completion completion) override
    {
        calls << QStringLiteral("marks ") + lesson->song() + (completion ? QStringLiteral(" +completion") : QString());
    }
    void openLessonURLFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson) override
    {
        calls << QStringLiteral("lesson ") + lesson->song();
    }
};

// Builds a partner whose lessons have nothing but a song title. The titles tell the lessons apart
// in the recorded calls, and the page is only used by the tests of the site item.
std::shared_ptr<PartnerData> partnerWithLessons(const QString &name, const QUrl &page, const QStringList &songs)
{
    auto partner = std::make_shared<PartnerData>();
    partner->setName(name);
    partner->setWebPageURL(page);
    PartnerData::Lessons lessons;
    for (const QString &song : songs) {
        lessons << std::make_shared<PartnerLessonData>();
        lessons.back()->setSong(song);
    }
    partner->setLessonDataArray(lessons);
    return partner;
}

// The lesson actions of a lesson item, in the order the fake factory adds them.
const char *const kLessonActions[] = {
    "downloadLessonSong:", "downloadLessonSongFromiTunes:", "downloadLessonTakeLesson:", "downloadLessonMarks:"};

// Hears the web pages opened through the desktop services, whatever their scheme.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    // QDesktopServices has one handler per scheme, so each scheme that a test tries has to be
    // listed here, along with the empty one for an address without a scheme. One that is missing
    // would go to the desktop and not be recorded.
    static inline const QStringList kSchemes{QStringLiteral("http"), QStringLiteral("https"),
                                             QStringLiteral("file"), QStringLiteral("javascript"),
                                             QStringLiteral("ftp"),  QString()};
    QList<QUrl> opened;
    OpenedPages()
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handlers are registered for the whole process and point to this object. They are taken
    // out before it is gone, or a later page would be sent to a destroyed receiver.
    ~OpenedPages() override
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
public slots:
    // QDesktopServices calls this by the name given at registration, so it has to remain a slot of
    // that name that takes a URL.
    void open(const QUrl &url) { opened << url; }
};

// Adds a recording partners controller and a simple factory for the partners' menu items. Both are
// set before the test loads the window, so the Lessons menu works with them from the start. made
// and firsts record how often the factory ran and what it was told.
class LessonsMenu : public MenuCommands {
protected:
    void SetUp() override
    {
        MenuCommands::SetUp();
        app->setPartnersDataController(partners);
        // The item a partner's factory makes: a submenu with the partner's
        // site, then the four lesson actions per lesson.
        app->setPartnerMenuItemFactory([this](const pf::ObjectRef &object, bool first, QMenu *menu) {
            // One call makes the item for one partner, so the counter grows by the length of the
            // list at each rebuild. The tests use it to tell a rebuilt menu from one left alone.
            ++made;
            firsts << first;
            const auto partner = std::dynamic_pointer_cast<PartnerData>(object);
            // The Lessons menu is the parent and so the owner of the submenu. Its menuAction() is
            // what the factory returns.
            auto *sub = new QMenu(partner ? partner->name() : QString(), menu);
            if (partner) {
                // The site item is added first. The four actions of the first lesson follow at 1
                // to 4 and those of the second at 5 to 8, an order the tests count on.
                MenuItems::setRepresentedObject(
                    AppController::addChainItem(sub, QStringLiteral("downloadLessonGoToPartnerWebsite:"),
                                                partner->webPageURL().host(), {}),
                    pf::toVariant(partner));
                for (const auto &lesson : partner->lessonDataArray())
                    for (const char *action : kLessonActions)
                        MenuItems::setRepresentedObject(
                            AppController::addChainItem(sub, QString::fromLatin1(action), lesson->song(), {}),
                            pf::toVariant(lesson));
            }
            return sub->menuAction();
        });
    }
    // Waits until the main queue has run what was queued before.
    void drain()
    {
        // Waiting on a block of its own is needed where nothing is supposed to happen: once it has
        // run, a rebuild queued earlier would have been seen.
        bool drained = false;
        pf::DispatchQueue::main()->async([&] { drained = true; });
        EXPECT_TRUE(spinUntil([&] { return drained; }));
    }
    // Looks the submenu up again at each call, because a rebuild replaces the items. The index
    // must be that of a partner, since the note shown for an empty list has no submenu.
    QMenu *submenu(int index) { return app->lessonsMenu()->actions().at(index)->menu(); }

    std::shared_ptr<FakePartners> partners = std::make_shared<FakePartners>();
    int made = 0;
    QList<bool> firsts;
};

TEST_F(LessonsMenu, FollowsThePartnerListAndPartnerNotices)
{
    loadWindow();
    // Loading the window asks for the list exactly once.
    EXPECT_EQ(partners->refreshed, 1);
    QMenu *lessons = app->lessonsMenu();
    drain();
    // No service configured here: the one item says where its address goes.
    ASSERT_EQ(lessons->actions().size(), 1);
    EXPECT_EQ(lessons->actions().first()->objectName(), QStringLiteral("lessonsNeedAServiceItem"));
    EXPECT_FALSE(lessons->actions().first()->isEnabled());
    EXPECT_TRUE(lessons->actions().first()->text().contains(QStringLiteral("service address")));
    const QList<pf::ObjectRef> list{
        partnerWithLessons(QStringLiteral("A"), QUrl(QStringLiteral("https://a.example/")), {}),
        partnerWithLessons(QStringLiteral("B"), QUrl(QStringLiteral("https://b.example/")), {})};

    partners->setPartnerDataArray(list);
    ASSERT_TRUE(spinUntil([&] { return lessons->actions().size() == 2; }));
    // Only the first partner is announced to the factory as the first.
    EXPECT_EQ(firsts, (QList<bool>{true, false}));
    EXPECT_EQ(submenu(0)->title(), QStringLiteral("A"));
    // The same list again rebuilds nothing, and neither does the controller's own notice.
    partners->setPartnerDataArray(list);
    drain();
    // Still 2, one call for each partner from the first time. The notice below, posted for one
    // partner, rebuilds the whole list and so brings it to 4.
    EXPECT_EQ(made, 2);
    // A partner's notice from another thread rebuilds on the main thread.
    std::thread([&] {
        pf::NotificationCenter::defaultCenter().post(kPartnerDataDidChangeNotification, list[1].get());
    }).join();
    EXPECT_TRUE(spinUntil([&] { return made == 4; }));
    EXPECT_EQ(lessons->actions().size(), 2);
    // An empty list leaves only the note.
    partners->setPartnerDataArray({});
    EXPECT_TRUE(spinUntil([&] {
        return lessons->actions().size() == 1 &&
               lessons->actions().first()->objectName() == QStringLiteral("lessonsNeedAServiceItem");
    }));
}

TEST_F(LessonsMenu, LessonItemsReachThePartnersControllerAlongTheChain)
{
    loadWindow();
    partners->setPartnerDataArray({partnerWithLessons(QStringLiteral("A"), QUrl(QStringLiteral("https://a.example/p")),
                                                      {QStringLiteral("Intro"), QStringLiteral("Solo")})});
    ASSERT_TRUE(spinUntil([&] { return app->lessonsMenu()->actions().size() == 1; }));
    QMenu *sub = submenu(0);
    struct Row {
        int item; // after the site item
        const char *call;
    };
    // Four actions per lesson make item 4 the first and item 7 the last action of "Solo". Items 0
    // and 1 are different actions that end in the same download call, and both carry the lesson
    // and not its position.
    const Row rows[] = {
        {0, "song Intro"},  {1, "song Intro"}, {2, "lesson Intro"},
        {3, "marks Intro"}, {4, "song Solo"},  {7, "marks Solo"},
    };
    for (const Row &row : rows) {
        QAction *item = sub->actions().at(1 + row.item);
        SCOPED_TRACE(MenuItems::actionOf(item).toStdString());
        partners->calls.clear();
        item->trigger();
        EXPECT_EQ(partners->calls, QStringList{QString::fromLatin1(row.call)});
    }
}

TEST_F(LessonsMenu, PartnerSiteOpensOnlyWebPages)
{
    loadWindow();
    OpenedPages pages;
    // Only http and https addresses with a host are opened. An upper-case scheme counts as well,
    // because QUrl turns schemes into lower case. An https address without a host and an empty
    // address open nothing.
    const std::pair<const char *, bool> rows[] = {
        {"https://lessons.example.org/teacher?id=3", true},
        {"http://lessons.example.org/", true},
        {"HTTPS://lessons.example.org/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://lessons.example.org/x", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto &[address, opens] : rows) {
        SCOPED_TRACE(address);
        const auto partner = partnerWithLessons(QStringLiteral("P"), QUrl(QString::fromLatin1(address)), {});
        partners->setPartnerDataArray({partner});
        // Waits for this very partner and not just for a list of one, since the partner of the row
        // before makes a list of the same length.
        ASSERT_TRUE(spinUntil([&] { return app->partnerDataArray() == QList<pf::ObjectRef>{partner}; }));
        pages.opened.clear();
        submenu(0)->actions().at(0)->trigger();
        // The comparison is with the whole list, so a page opened twice would fail as well as a
        // wrong one.
        EXPECT_EQ(pages.opened, opens ? QList<QUrl>{partner->webPageURL()} : QList<QUrl>{});
    }
}

TEST_F(LessonsMenu, AnItemWhoseLessonOrPartnerIsGoneDoesNothing)
{
    loadWindow();
    OpenedPages pages;
    const auto old =
        partnerWithLessons(QStringLiteral("A"), QUrl(QStringLiteral("https://a.example/")), {QStringLiteral("Intro")});
    const auto kept = partnerWithLessons(QStringLiteral("B"), QUrl(QStringLiteral("https://b.example/")),
                                         {QStringLiteral("Verse"), QStringLiteral("Bridge")});
    // Kept by the test after it leaves the partner's list. The object is alive, so a command
    // cannot tell from the object alone that the lesson is no longer offered; it has to look in
    // the current list.
    const auto dropped = kept->lessonDataArray().at(1);
    partners->setPartnerDataArray({old, kept});
    ASSERT_TRUE(spinUntil([&] { return app->partnerDataArray().size() == 2; }));
    // Since the menu opened: the first partner left the list, the second dropped a lesson.
    partners->setPartnerDataArray({kept});
    kept->setLessonDataArray({kept->lessonDataArray().at(0)});
    // The length tells the two lists apart here: two partners before, one after.
    ASSERT_TRUE(spinUntil([&] { return app->partnerDataArray().size() == 1; }));
    struct Row {
        const char *action;
        QVariant represented;
    };
    // Besides the partner and the lessons that left the list, a command gets no object at all, an
    // object of another class, and a lesson where a partner is expected.
    const Row rows[] = {
        {"downloadLessonSong:", pf::toVariant(old->lessonDataArray().at(0))},
        {"downloadLessonMarks:", pf::toVariant(dropped)},
        {"downloadLessonTakeLesson:", pf::toVariant(dropped)},
        {"downloadLessonSongFromiTunes:", {}},
        {"downloadLessonSong:", pf::toVariant(std::make_shared<pf::Object>())},
        {"downloadLessonGoToPartnerWebsite:", pf::toVariant(old)},
        {"downloadLessonGoToPartnerWebsite:", pf::toVariant(dropped)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        // send() requires that the action is answered. These commands must be taken by the
        // controller and then do nothing, which differs from an action that nobody knows.
        send(QString::fromLatin1(row.action), 0, row.represented);
    }
    EXPECT_TRUE(partners->calls.isEmpty()) << partners->calls.join(u',').toStdString();
    EXPECT_TRUE(pages.opened.isEmpty());
    // The lesson still offered goes through.
    send(QStringLiteral("downloadLessonMarks:"), 0, pf::toVariant(kept->lessonDataArray().at(0)));
    EXPECT_EQ(partners->calls, QStringList{QStringLiteral("marks Verse")});
}

// ---- the sheets ----

// Answers the sheet that comes up next: `act` fills it, then presses Done or Cancel.
void answerSheet(pf::ScriptedAlertPresenter &alerts, std::function<void(QWidget *)> act, bool done)
{
    // Armed before the action is sent, because the sheet has to be answered while send() is still
    // running. The timer looks every 5 milliseconds whether a sheet is up, and it deletes itself
    // after the answer.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &alerts, act, done] {
        QWidget *sheet = alerts.currentSheet();
        if (!sheet)
            return;
        // Stopped before the sheet is filled in. Typing and clicking can run events, and another
        // tick would then answer the same sheet a second time.
        timer->stop();
        timer->deleteLater();
        act(sheet);
        const QString title = done ? QStringLiteral("Done") : QStringLiteral("Cancel");
        // The button is found by its text. If there is none, the failure is reported, and the
        // sheet is left open.
        for (QPushButton *button : sheet->findChildren<QPushButton *>())
            if (button->text() == title) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
    });
    timer->start();
}

void typeInto(QWidget *sheet, const QString &text)
{
    // Types with key events and does not set the text directly, so the field's validation and
    // editing signals run as under a user's hands. The old text is selected and removed first, or
    // the new one would be added to it.
    auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("valueField"));
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

TEST_F(MenuCommands, TimeSheetsApplyTheirTypesSetterAndRefuseBadEntries)
{
    struct Row {
        const char *action;
        double seconds;
        double position, a, b; // after Done, from a loop of 20–40 at 50 s
    };
    // Each row changes one thing from a loop of 20–40 with the playhead at 50. A loop size of 5
    // keeps A and puts B at 25; a loop position of 30 keeps the length of 20 and gives 30–50. The
    // other values must stay, which shows that each sheet uses its own setter.
    const Row rows[] = {
        {"jumpToTimeMenuItemSelected:", 25, 25, 20, 40},      {"setAPositionMenuItemSelected:", 15, 50, 15, 40},
        {"setBPositionMenuItemSelected:", 45, 50, 20, 45},    {"manualLoopSizeMenuItemSelected:", 5, 50, 20, 25},
        {"setLoopPositionMenuItemSelected:", 30, 50, 30, 50},
    };
    // The seconds are turned into text by the formatter for marks and playback, so the entry has
    // the form the field expects.
    const auto formatter = CVLTimeIntervalFormatter::marksAndPlayback();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        setLoop(20, 40);
        playheadAt(50);
        answerSheet(
            *alerts, [&](QWidget *sheet) { typeInto(sheet, formatter->editingStringForObjectValue(row.seconds)); },
            true);
        send(QString::fromLatin1(row.action));
        EXPECT_NEAR(c().mediaItemCurrentPosition(), row.position, 1e-3);
        EXPECT_NEAR(c().loopPositionA(), row.a, 1e-3);
        EXPECT_NEAR(c().loopPositionB(), row.b, 1e-3);
    }
    // Cancel writes nothing (the sheets' refused entries are the views' tests).
    setLoop(20, 40);
    // A valid time is typed before Cancel, so A staying at 20 is due to the button and not to an
    // entry that was refused.
    answerSheet(
        *alerts, [](QWidget *sheet) { typeInto(sheet, QStringLiteral("0:30.000")); }, false);
    send(QStringLiteral("setAPositionMenuItemSelected:"));
    EXPECT_EQ(c().loopPositionA(), 20);
    EXPECT_EQ(JumpToPositionWindowController::labelForType(3), QStringLiteral("Set Loop Length:"));
}

TEST_F(MenuCommands, LoopTrainerSettingsOpenOnTheCurrentSong)
{
    answerSheet(
        *alerts,
        [](QWidget *sheet) {
            // The field's object name is the key of the value it edits, so the test finds it
            // without knowing the layout of the sheet.
            auto *steps = sheet->findChild<QLineEdit *>(CVLMediaItemLocalData::Keys::loopTrainerNumLoops);
            ASSERT_TRUE(steps);
            steps->setText(QStringLiteral("3"));
        },
        true);
    send(QStringLiteral("tempoLadderTrainerSettingsMenuItemSelected:"));
    qint64 steps = 0;
    // Read from the song itself after Done, which shows that the sheet was opened on the song that
    // is loaded and wrote to it.
    song->cvlPerformBlockAndWait([&] { steps = CVLMediaItemLocalData_Loop::loopTrainerNumLoopsAsInt(*song); });
    EXPECT_EQ(steps, 3);
}

TEST_F(MenuCommands, ParameterSheetsWriteOnDoneAndEachSheetBindsItsOwnField)
{
    // The sheets get the playback controller from this provider and not from the window's
    // controller. The lambda uses the fixture, so the provider is emptied at the end of the test,
    // before the fixture goes.
    PanGainKnobServices::setPlaybackControllerProvider([this] { return pf::ObjectRef(world.controller); });
    formattersMayHoldController = true;
    struct Row {
        const char *action;
        QString typed;
        // Each row brings its own way of reading the result, since tempo, pitch and gain are
        // stored in different places. All are compared as doubles.
        std::function<double()> read;
        double expected;
    };
    const auto gain = [this] {
        float db = 0;
        const auto p = c().mediaGainPlaybackParams();
        p->cvlPerformBlockAndWait([&] { db = p->fileGainDbAsFloat(); });
        return double(db);
    };
    const CVLTempoFormatter tempoText;
    const CVLPitchFormatter pitchText;
    // Tempo and pitch are typed in the form their formatters produce, the gain as a bare number.
    // The second gain row uses -9 and not -6 again, so a sheet that failed to bind would leave the
    // old value and be noticed.
    const Row rows[] = {
        {"setTempoMenuItemSelected:", tempoText.stringForObjectValue(12.0),
         [this] { return double(c().outputTempoChange()); }, 12},
        {"setPitchMenuItemSelected:", pitchText.stringForObjectValue(-3.0),
         [this] { return double(c().outputPitchSemiTones()); }, -3},
        // Two gain sheets in a row: the second binds as the first did.
        {"musicSetGainMenuItemSelected:", QStringLiteral("-6"), gain, -6},
        {"musicSetGainMenuItemSelected:", QStringLiteral("-9"), gain, -9},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.action) + " " + row.typed.toStdString());
        QString placeholder;
        answerSheet(
            *alerts,
            [&](QWidget *sheet) {
                // Read before the typing, while the sheet still shows its own state. It is checked
                // for tempo and pitch only, where an empty placeholder would mean that the default
                // value had not arrived.
                placeholder = sheet->findChild<QLineEdit *>(QStringLiteral("valueField"))->placeholderText();
                typeInto(sheet, row.typed);
            },
            true);
        send(QString::fromLatin1(row.action));
        settle();
        EXPECT_NEAR(row.read(), row.expected, 1e-3);
        if (QByteArray(row.action).startsWith("setTempo") || QByteArray(row.action).startsWith("setPitch")) {
            EXPECT_FALSE(placeholder.isEmpty());
        }
    }

    // The pan sheet's field and slider show one value and move it together.
    SetPanWindowController pan;
    // The key path tells the sheet which parameter it edits: here the pan of the music and not
    // that of the input.
    pan.setPanKeyPath(QStringLiteral("mediaPanPlaybackParams.filePan"));
    const auto panParams = c().mediaPanPlaybackParams();
    const auto storedPan = [&] {
        float value = 0;
        panParams->cvlPerformBlockAndWait([&] { value = panParams->filePanAsFloat(); });
        return value;
    };
    // The slider counts in hundredths of the pan value, so -50 must store -0.5. The other
    // direction follows below: 0.25 written to the parameters has to bring the slider to 25 and
    // change the text in the field.
    pan.slider()->setValue(-50);
    settle();
    EXPECT_NEAR(storedPan(), -0.5f, 1e-4);
    const QString shownAtHalfLeft = pan.field()->text();
    EXPECT_FALSE(shownAtHalfLeft.isEmpty());
    panParams->cvlPerformBlockAndWait([&] { panParams->setFilePanAsFloat(0.25f); });
    settle();
    // The change comes from the parameters and reaches the slider through its binding some time
    // later, so the position is waited for. By then the field must have left the text it showed
    // for -0.5.
    EXPECT_TRUE(spinUntil([&] { return pan.slider()->value() == 25; }, 5000)) << pan.slider()->value();
    EXPECT_NE(pan.field()->text(), shownAtHalfLeft);
    PanGainKnobServices::setPlaybackControllerProvider({});
    // The sheets' windows go, and with them their hold on the controller.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace menucommandstest
} // namespace

#include "MenuCommandsTest.moc"
