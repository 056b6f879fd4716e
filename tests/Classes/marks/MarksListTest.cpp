// The marks list on the real side bar over a playback controller's own song:
// the selection that follows the current mark, clicks, keys, deleting, row
// heights, the Segue pane, the selection mode's bits, the label mirror and
// the context menu.
#include "DozUduzoAndMarksSideBarViewController.h"
#include "MacMarksEditorWindowController.h"
#include "MacMarksSwitcherViewController.h"
#include "MacMarksTableViewController.h"

#include "AlertPresenter.h"
#include "AnimationContext.h"
#include "AudioPlaybackController.h"
#include "CVLArrayController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "CVLLayoutConstraint.h"
#include "CVLMacUIView.h"
#include "DispatchQueue.h"
#include "PlaybackControllerFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
namespace markslisttest {

using Mark = std::shared_ptr<CVLAudioMark>;
using Proxy = std::shared_ptr<CVLAudioMarkProxy>;

// Deletes as the library does: the mark leaves its song's store and list.
class DeletingController : public playbacktest::RecordingController {
public:
    QList<Mark> deleted;
    // The mark leaves the store first and the controller's list second, so whoever reacts to the
    // new list finds the mark already deleted. A null mark changes nothing.
    void deleteAudioMark(const Mark &mark) override
    {
        if (!mark)
            return;
        deleted << mark;
        QList<Mark> left = sortedAudioMarkArray();
        left.removeAll(mark);
        mark->managedObjectContext()->deleteObject(mark);
        setSortedAudioMarkArray(left);
    }
    static std::shared_ptr<DeletingController> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<DeletingController>();
        c->construct(config);
        return c;
    }
};
using ControllerFixture = playbacktest::BasicControllerFixture<DeletingController>;

// Stands in for the application: it notes the name of each action asked for and reports it as
// performed. The Space test reads the names; the menus and panes do nothing here.
class RecordingHost : public MacAudioAppHost {
public:
    QStringList actions;
    bool performAppAction(const QString &action, const QVariant &) override
    {
        actions << action;
        return true;
    }
    void addLoopTypeMenuItemsToMenu(QMenu *, const QString &) override {}
    void updateLoopTypeMenuItemsInMenu(QMenu *) override {}
    void updateInputDeviceMenu(QMenu *) override {}
    void updateOutputDeviceMenu(QMenu *) override {}
    void updateInputLatencyMenu(QMenu *) override {}
    void updateEqualizerPresetMenu(QMenu *, bool) override {}
    void showPreferencesPane(const QString &) override {}
    void showGetInfoForSongs(const QList<Song> &, int) override {}
    pf::ObjectRef modeStateObject() override { return nullptr; }
};

// A 60 s song: a Position mark at 10 s, a Loop mark 20–25 s, a Skip mark at
// 40 s, listed by the marks pane of a side bar in a window.
struct MarksList : ::testing::Test {
    ControllerFixture f;
    QList<Mark> marks;
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previousAlerts;
    // Blocks the list wanted to run later, with their seconds. Nothing runs them but advance(), so
    // a test can look at the time between a click and its late effect without real waiting.
    QList<std::pair<double, MacMarksDelay::Block>> delayed;
    int beeps = 0;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::shared_ptr<DozUduzoAndMarksSideBarViewController> side;
    std::shared_ptr<MacMarksTableViewController> table;

    // A MarkSpec reads as start, type and end: {20, 1, 25} is the Loop mark and {40, 3} the Skip
    // mark. The delay runner, the beeper and the alert presenter are replaced before the side bar
    // is built, so that nothing it does while it comes up reaches the real ones.
    explicit MarksList(const QList<playbacktest::MarkSpec> &specs = {{10}, {20, 1, 25}, {40, 3}})
    {
        song = playbacktest::loadSong(f, 60, specs, &marks);
        MacMarksDelay::setRunner([this](double seconds, MacMarksDelay::Block block) {
            delayed.append({seconds, std::move(block)});
        });
        MacMarksTableViewController::setBeeper([this] { ++beeps; });
        previousAlerts = pf::AlertPresenter::install(alerts);
        side = std::make_shared<DozUduzoAndMarksSideBarViewController>(f.controller);
        side->setAppController(host);
        auto *row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(side->view());
        row->addStretch(1);
        window->resize(700, 520);
        side->setMarksVisible(true, false);
        window->show();
        table = side->marksTableViewController();
        settle();
    }
    // The window and controllers go first, while the hooks they may call still work. The hooks are
    // static and two of them capture this, so they must be cleared before the fixture dies. The
    // main queue is then drained while f and song still exist.
    ~MarksList() override
    {
        window.reset();
        table.reset();
        side.reset();
        MacMarksDelay::setRunner({});
        MacMarksTableViewController::setBeeper({});
        pf::AlertPresenter::install(previousAlerts);
        for (int round = 0; round < 6; ++round) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }

    // Lets the store's and the main queue's queued work land, and the list follow.
    void settle()
    {
        // Work done on the song's queue can queue more on the main queue, and an event handled
        // there can start the next store, so one pass is not enough.
        for (int round = 0; round < 3; ++round) {
            bool done = false;
            song->cvlPerformBlock([&] { done = true; });
            ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
            bool queued = false;
            pf::DispatchQueue::main()->async([&] { queued = true; });
            ASSERT_TRUE(pftest::spinUntil([&] { return queued; }));
            QCoreApplication::processEvents();
        }
        // Two empty lists are equal too, so this also settles for a song without marks. A failed
        // ASSERT leaves only settle(), and the test goes on.
        ASSERT_TRUE(pftest::spinUntil([&] { return rows() == f.controller->sortedAudioMarkProxyArray(); }));
    }
    QList<Proxy> rows() const { return table->marksModel()->rows(); }
    // The Segue row, when shown, is row 0 and moves the marks down: marks[0] is then in row 1. So
    // tests ask for the row and do not use the index. Not found gives -1, for which rows().value()
    // returns null.
    int rowOf(const Mark &mark) const
    {
        const QList<Proxy> list = rows();
        for (int i = 0; i < list.size(); ++i)
            if (list[i]->audioMark() == mark)
                return i;
        return -1;
    }
    void advance()
    {
        // The list is emptied before the blocks run: a block that delays another adds it to the
        // fresh list, for the next advance(), and does not change the one being walked. The
        // seconds are not looked at.
        const auto due = std::exchange(delayed, {});
        for (const auto &entry : due)
            entry.second();
        settle();
    }
    void enableSegue(bool on)
    {
        // The set of Segue parameters is made once, on the first switch-on, and given to both the
        // song and the controller; later calls find it and only switch.
        if (on && !f.controller->seguePlaybackParams()) {
            const auto set = f.newSet();
            ASSERT_TRUE(song->setSegueParams(set).ok());
            f.controller->setSeguePlaybackParams(set);
        }
        f.controller->doSetSegue(on);
        settle();
        // The Segue pane slides in real time and picks the selection again
        // when it has slid: on a loaded machine that comes after the queues
        // have settled, and would land in the next step of a test.
        ASSERT_TRUE(pftest::spinUntil([&] {
            QCoreApplication::processEvents();
            const QList<CVLLayoutConstraint *> held = CVLLayout::constraints(table->segueEditorView());
            return std::none_of(held.begin(), held.end(), [](const CVLLayoutConstraint *constraint) {
                return pf::ui::AnimationContext::isAnimating(constraint, "constant");
            });
        }));
        settle();
    }
    QPoint rowCentre(int row) const
    {
        return table->marksTableView()->visualRect(table->marksModel()->index(row)).center();
    }
    // A click on the part of a row no field covers.
    void clickRow(int row)
    {
        const QRect rect = table->marksTableView()->visualRect(table->marksModel()->index(row));
        QTest::mouseClick(table->marksTableView()->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(22, 10));
        QCoreApplication::processEvents();
    }
    QList<Mark> storedMarks() { return f.controller->sortedAudioMarkArray(); }
};

// A world of its own inside a test.
struct Scene : MarksList {
    using MarksList::MarksList;
    // gtest's Test leaves TestBody pure virtual; the empty one lets a test create a Scene as a
    // local variable. gtest does not run such an object, so a SetUp() would not be called: all
    // setting up has to stay in the constructor.
    void TestBody() override {}
};

// Each case starts from a selection and then changes or clears the user's mark. With one selected
// row the list moves to the new mark: {2} becomes {1} for marks[1]. A wider selection that already
// holds the mark's row is kept. Without a mark, Segue's row 0 takes the selection, and without
// Segue the first selected row goes: {1, 2} becomes {2}.
TEST_F(MarksList, TheSelectionFollowsTheMarkTheUserChose)
{
    const struct {
        const char *what;
        QList<int> before;
        int current; // index into marks, -1: none
        bool segue;
        QList<int> after;
        bool editorsGetTheRow;
    } cases[] = {
        {"one selected row is replaced", {2}, 1, false, {1}, true},
        {"three rows that hold it stay", {0, 1, 2}, 1, false, {0, 1, 2}, false},
        {"without a mark Segue selects its row", {2}, -1, true, {0}, true},
        {"without a mark the first selected row is dropped", {1, 2}, -1, false, {2}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        enableSegue(c.segue);
        // Starting from marks[0] makes the choice below a real change each time: the first two
        // cases both choose marks[1], and the second would otherwise choose the mark that is
        // current already.
        f.controller->skipToAudioMarkFromMarksList(marks[0]);
        settle();
        table->selectRows(c.before);
        table->marksEditorWindowController()->setSelectedAudioMarkProxy(nullptr);
        if (c.current >= 0)
            f.controller->skipToAudioMarkFromMarksList(marks[c.current]);
        else
            f.controller->setAudioMarkSelectedByUser(nullptr);
        settle();
        EXPECT_EQ(table->selectedRows(), c.after);
        const Proxy expected = c.current >= 0 ? rows().value(rowOf(marks[c.current])) : rows().value(0);
        if (c.editorsGetTheRow) {
            EXPECT_EQ(table->marksEditorWindowController()->selectedAudioMarkProxy(), expected);
            EXPECT_EQ(table->segueSwitcherViewController()->selectedAudioMarkProxy(), expected);
        }
        if (c.segue) {
            EXPECT_TRUE(rows().value(0)->isSegueRow());
        }
    }
}

// Rows without a note are 58 high, so row 40 starts about 40 * 58 = 2320 down, far below a 520
// high window, and the 19 rows after it leave room to bring it to the middle. Near the list's end
// the middle could not be reached.
TEST(MarksListScroll, TheCurrentMarkIsScrolledToTheMiddleAndOtherEditorsFollow)
{
    QList<playbacktest::MarkSpec> many;
    for (int i = 0; i < 60; ++i)
        many.append(playbacktest::MarkSpec{1.0 + i});
    Scene w(many);
    auto other = std::make_shared<MacMarksEditorWindowController>(w.f.controller);
    // The table asks for the other editors through this function. The lambda holds other by
    // shared_ptr, so it lives as long as the function is kept.
    w.table->setOtherMarksEditors([other] { return QList<std::shared_ptr<MacMarksEditorWindowController>>{other}; });
    w.f.controller->skipToAudioMarkFromMarksList(w.marks[40]);
    w.settle();
    const int row = w.rowOf(w.marks[40]);
    ASSERT_EQ(w.table->selectedRows(), QList<int>{row});
    QWidget *viewport = w.table->marksTableView()->viewport();
    EXPECT_TRUE(pftest::spinUntil([&] {
        QCoreApplication::processEvents();
        return std::abs(w.rowCentre(row).y() - viewport->height() / 2) < 60;
    })) << "row at "
        << w.rowCentre(row).y() << " of " << viewport->height();
    EXPECT_EQ(other->selectedAudioMarkProxy(), w.rows().value(row));
}

TEST_F(MarksList, AnEmptyListWithoutSegueSelectsNothing)
{
    QList<Mark> left = storedMarks();
    for (const Mark &mark : left)
        song->managedObjectContext()->deleteObject(mark);
    f.controller->setSortedAudioMarkArray({});
    settle();
    ASSERT_TRUE(rows().isEmpty());
    // With no current mark, no Segue row and no rows, the call has nothing to choose; it must
    // neither select nor scroll.
    table->selectCurrentAudiomarkAndScroll(true);
    settle();
    EXPECT_TRUE(table->selectedRows().isEmpty());
    EXPECT_EQ(table->marksTableView()->verticalScrollBar()->value(), 0);
}

TEST_F(MarksList, AClickJumpsAndARowThatDidNotBecomeCurrentIsReselectedLater)
{
    clickRow(1);
    EXPECT_EQ(f.controller->audioMarkSelectedByUser(), marks[1]);
    EXPECT_TRUE(delayed.isEmpty()) << "the jump made it current";

    // Playing in play-next mode a jump only queues the mark: the list goes
    // back to the current mark a quarter second later.
    table->selectRows({2});
    f.controller->setMarkSelectionMode(2);
    f.controller->setIsPlaying(true);
    // The action is called directly. In this mode a real click is caught before it, as the next
    // test shows.
    table->tableViewAction();
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_DOUBLE_EQ(delayed.first().first, 0.25);
    EXPECT_EQ(f.controller->audioMarkSelectedByUser(), marks[1]);
    advance();
    EXPECT_EQ(table->selectedRows(), QList<int>{rowOf(marks[1])});
    f.controller->setIsPlaying(false);
}

// In mode 2 while playing, a click on row 2 leaves the selection at row 0 and the user's mark at
// marks[0], and names marks[2] as the secondary mark. The action that follows the click must be
// passed over, or it would jump.
TEST_F(MarksList, WhilePlayingInPlayNextModeAClickSelectsNothingAndOnlyMarksTheRow)
{
    f.controller->setAudioMarkSelectedByUser(marks[0]);
    settle();
    f.controller->setMarkSelectionMode(2);
    f.controller->setIsPlaying(true);
    clickRow(2);
    settle();
    EXPECT_EQ(table->selectedRows(), QList<int>{0}) << "nothing selected";
    EXPECT_EQ(f.controller->audioMarkSecondarySelect(), marks[2]);
    EXPECT_EQ(f.controller->audioMarkSelectedByUser(), marks[0]) << "the click's action was skipped";
    EXPECT_TRUE(delayed.isEmpty());
    // Skipped once only: stopped, the next click jumps.
    f.controller->setIsPlaying(false);
    clickRow(1);
    EXPECT_EQ(f.controller->audioMarkSelectedByUser(), marks[1]);
}

// The arrows move the secondary mark only with the list focused, playback running and the
// play-next bit, 2, set; each other case lacks one of the three. From row 1, Down gives {2} when
// the list itself moves and leaves {1} when the secondary mark does.
TEST_F(MarksList, ArrowKeysMoveTheListOrTheSecondarySelection)
{
    QLineEdit elsewhere;
    const struct {
        const char *what;
        bool focusOnList;
        bool playing;
        quint64 mode;
        Qt::Key key;
        QList<int> selection; // after, from row 1
        bool secondaryMoves;
    } cases[] = {
        {"stopped: the list moves down", true, false, 2, Qt::Key_Down, {2}, false},
        {"stopped: the list moves up", true, false, 2, Qt::Key_Up, {0}, false},
        {"playing without play-next: the list moves", true, true, 1, Qt::Key_Down, {2}, false},
        {"playing in play-next: the secondary selection moves", true, true, 2, Qt::Key_Down, {1}, true},
        {"focus elsewhere: nothing", false, true, 2, Qt::Key_Down, {1}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        f.controller->setIsPlaying(false);
        f.controller->audioMarkSecondarySelectMark(nullptr);
        table->selectRows({1});
        f.controller->setMarkSelectionMode(c.mode);
        f.controller->setIsPlaying(c.playing);
        const Mark secondaryBefore = f.controller->audioMarkSecondarySelect();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        table->handleKeyboardEquivalentWithArrowKey(
            &press, c.focusOnList ? static_cast<QWidget *>(table->marksTableView()) : &elsewhere);
        QCoreApplication::processEvents();
        EXPECT_EQ(table->selectedRows(), c.selection);
        EXPECT_EQ(f.controller->audioMarkSecondarySelect() != secondaryBefore, c.secondaryMoves);
    }
    f.controller->setIsPlaying(false);
}

// On the row of marks[1], the user's current mark, Space becomes the host's play/pause action. On
// row 2 it becomes a jump and the host hears nothing more, so its count stays at 1. Both presses
// return true, a letter false.
TEST_F(MarksList, SpaceOnTheCurrentRowPlaysOrPausesAndOnAnotherJumps)
{
    f.controller->setAudioMarkSelectedByUser(marks[1]);
    settle();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(table->tableViewShouldTypeSelect(&space));
    EXPECT_EQ(host->actions, QStringList{QStringLiteral("playPauseMenuItemSelected:")});
    EXPECT_EQ(f.controller->audioMarkSelectedByUser(), marks[1]);

    table->selectRows({2});
    EXPECT_TRUE(table->tableViewShouldTypeSelect(&space));
    EXPECT_EQ(host->actions.size(), 1);
    EXPECT_EQ(f.controller->audioMarkSelectedByUser(), marks[2]);
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_DOUBLE_EQ(delayed.first().first, 0.25);

    // Typed letters never search the list.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    EXPECT_FALSE(table->tableViewShouldTypeSelect(&letter));
}

// The cases keep asking and deleting apart. With the Segue row selected the question still comes,
// but confirming it deletes nothing, so the count of marks stays. With neither a selection nor a
// clicked row nothing is asked, and only the Delete key beeps; the button stays silent.
TEST(MarksListDelete, DeletingAsksFirstAndTakesTheSelectionOrTheClickedRow)
{
    const struct {
        const char *what;
        bool segue;
        QList<int> selection;
        int clicked;
        bool fromKey;
        bool asks;
        int deletedMark; // index into marks, -1: none
        int beeps;
    } cases[] = {
        {"the selection", false, {1}, -1, true, true, 1, 0},
        {"the clicked row without a selection", false, {}, 2, false, true, 2, 0},
        {"nothing from the Delete key beeps", false, {}, -1, true, false, -1, 1},
        {"nothing from the button is silent", false, {}, -1, false, false, -1, 0},
        {"the Segue row stays", true, {0}, -1, true, true, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for each case, as a deleted mark, a beep or a shown alert would spoil the
        // counts of the next.
        Scene w;
        w.enableSegue(c.segue);
        w.f.controller->setAudioMarkSelectedByUser(nullptr);
        w.settle();
        w.table->selectRows(c.selection);
        w.table->marksTableView()->setClickedRow(c.clicked);
        const qsizetype before = w.storedMarks().size();
        if (c.fromKey) {
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(w.table->marksTableView(), &del);
        } else {
            w.table->deleteMarkButtonPressed(QStringLiteral("button"));
        }
        EXPECT_EQ(w.beeps, c.beeps);
        ASSERT_EQ(w.alerts->pendingCount(), c.asks ? 1 : 0);
        if (c.asks) {
            const auto request = w.alerts->shown().back().request;
            EXPECT_EQ(request.title, QStringLiteral("Confirm Delete"));
            EXPECT_EQ(request.message, QStringLiteral("Confirm Delete"));
            ASSERT_TRUE(w.alerts->press(int(request.buttons.indexOf(QStringLiteral("Delete")))));
        }
        w.settle();
        const QList<Mark> left = w.storedMarks();
        EXPECT_EQ(left.size(), before - (c.deletedMark >= 0 ? 1 : 0));
        if (c.deletedMark >= 0) {
            EXPECT_FALSE(left.contains(w.marks[c.deletedMark]));
        }
    }
}

// The editor cell stays on the note being edited, so a proxy left there after its mark is deleted
// would hold the cell to a row that no longer exists.
TEST_F(MarksList, DeletingTheRowWhoseNoteIsEditedEndsTheEdit)
{
    const Proxy proxy = rows().value(0);
    table->setNoteEditingMarkProxy(proxy);
    table->selectRows({0});
    table->deleteMarkButtonPressed({});
    ASSERT_TRUE(alerts->press(int(alerts->shown().back().request.buttons.indexOf(QStringLiteral("Delete")))));
    settle();
    EXPECT_EQ(table->noteEditingMarkProxy(), nullptr);
    EXPECT_FALSE(storedMarks().contains(marks[0]));
}

// A one-line field would take the first 32,767 characters of this note and
// flatten its lines: typing at its end must store all of it.
TEST_F(MarksList, ANoteOfAnyLengthIsEditedInTheRowAndStoredWholeWithItsLines)
{
    // 17 characters 4,000 times and 4 more make 68,004, more than twice what such a field would
    // take.
    const QString note = QStringLiteral("bar seven softer\n").repeated(4000) + QStringLiteral("end:");
    ASSERT_GT(note.size(), 40000);
    marks[0]->cvlPerformBlockAndWait([&] { marks[0]->setTextNote(note); });
    settle();
    // hasFocus() is true only in the active window, so the focus checks below need it activated.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseMove(table->marksTableView()->viewport(), rowCentre(rowOf(marks[0])));
    QCoreApplication::processEvents();
    ASSERT_EQ(table->editorCellRow(), rowOf(marks[0]));
    auto *field = table->editorCell()->notesTextField();
    EXPECT_EQ(field->toPlainText(), note);
    // A click in the note edits it (the row does not take it for a jump).
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    ASSERT_TRUE(field->hasFocus());
    advance();
    ASSERT_EQ(table->noteEditingMarkProxy(), rows().value(rowOf(marks[0])));
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral("coda"));
    // Qt's text editors enter Shift+Return as a line separator, U+2028; the stored note is
    // expected to have a plain line feed there.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("fine"));
    EXPECT_TRUE(field->hasFocus()) << "a new line keeps the edit going";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->hasFocus()) << "Return ends the edit";
    settle();
    QString stored;
    marks[0]->cvlPerformBlockAndWait([&] { stored = marks[0]->textNote(); });
    // 4 letters, a line feed and 4 letters are 9: 68,004 becomes 68,013.
    EXPECT_EQ(stored.size(), note.size() + 9);
    EXPECT_EQ(stored, note + QStringLiteral("coda\nfine"));
    EXPECT_EQ(table->noteEditingMarkProxy(), nullptr);

    // Escape gives up what was typed and shows the stored note again.
    field->setFocus(Qt::MouseFocusReason);
    advance();
    QTest::keyClicks(field, QStringLiteral("oops"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->toPlainText(), stored);
    // The focus leaves after Escape, and the store is read only then: the lost focus must not
    // bring back the text given up.
    field->clearFocus();
    settle();
    marks[0]->cvlPerformBlockAndWait([&] { EXPECT_EQ(marks[0]->textNote(), stored); });
}

// Heights are asked of tableViewHeightOfRow() for the row a mark has at that moment, since the
// Segue row moves the marks by one. Changes of note or flags reach the list late, hence the
// settle() in setNote and the waits around the flag checks.
TEST_F(MarksList, RowHeightsFollowNotesSegueChangesAndTheNoteBeingEdited)
{
    const auto setNote = [&](const Mark &mark, const QString &note) {
        mark->cvlPerformBlockAndWait([&] { mark->setTextNote(note); });
        settle();
    };
    const auto height = [&](const Mark &mark) { return table->tableViewHeightOfRow(rowOf(mark)); };
    EXPECT_EQ(height(marks[0]), 58);

    // Two flag bits give two Segue rows, which add 28 to the plain 58: 86. Switching Segue off
    // takes them away again, though the flags remain set.
    marks[0]->cvlPerformBlockAndWait([&] { marks[0]->setChangeFlags(qint64(1 | 2)); });
    enableSegue(true);
    ASSERT_TRUE(pftest::spinUntil([&] {
        QCoreApplication::processEvents();
        return rows().value(rowOf(marks[0])) && rows().value(rowOf(marks[0]))->segueRows() == 2;
    }));
    EXPECT_TRUE(pftest::spinUntil([&] {
        QCoreApplication::processEvents();
        return height(marks[0]) == 86;
    })) << height(marks[0]);
    EXPECT_EQ(table->tableViewHeightOfRow(0), 50) << "the Segue row";
    enableSegue(false);
    EXPECT_TRUE(pftest::spinUntil([&] {
        QCoreApplication::processEvents();
        return height(marks[0]) == 58;
    })) << height(marks[0]);

    // A short note may make the row a little lower than the plain 58, but it stays above 46.
    // Wrapped text of 300 characters must be taller, and 1,120,000 characters must stop at 600 + 1
    // + 47 + 1 = 649.
    setNote(marks[1], QStringLiteral("one line"));
    const double oneLine = height(marks[1]);
    setNote(marks[1], QStringLiteral("a longer note that wraps ").repeated(12));
    const double wrapped = height(marks[1]);
    setNote(marks[1], QStringLiteral("a very long note that wraps ").repeated(40000));
    const double huge = height(marks[1]);
    EXPECT_GT(oneLine, 58 - 12);
    EXPECT_GT(wrapped, oneLine);
    EXPECT_LE(huge, 600 + 1 + 47 + 1) << "a note's height has a limit";

    table->setNoteEditingMarkProxy(rows().value(rowOf(marks[2])));
    settle();
    EXPECT_EQ(height(marks[2]), 104);
    for (int row = 0; row < rows().size(); ++row)
        EXPECT_GE(table->tableViewHeightOfRow(row), 42);
    // The painted rows take these heights.
    table->setNoteEditingMarkProxy(nullptr);
    settle();
    // visualRect() gives the height the view laid out, which follows the computed height only
    // after a new layout, so it is waited for.
    EXPECT_TRUE(pftest::spinUntil([&] {
        QCoreApplication::processEvents();
        const QRect rect = table->marksTableView()->visualRect(table->marksModel()->index(rowOf(marks[2])));
        return rect.height() == 58;
    }));
}

// The pane remembers whether Segue opened it. Opened by enableSegue(true), it closes with Segue;
// opened before by setShowSegueEditor(), it must not be counted as Segue's own, and survives a
// full on and off.
TEST_F(MarksList, TheSeguePaneOpensWithSegueAndClosesOnlyWhatItOpened)
{
    EXPECT_FALSE(table->showSegueEditor());
    EXPECT_EQ(table->segueEditorView()->height(), 0);
    enableSegue(true);
    EXPECT_TRUE(table->showSegueEditor());
    EXPECT_TRUE(table->didAutomaticallyShowSegueEditor());
    EXPECT_TRUE(pftest::spinUntil([&] { return table->segueEditorView()->height() > 0; }));
    enableSegue(false);
    EXPECT_FALSE(table->showSegueEditor());

    table->setShowSegueEditor(true, false);
    enableSegue(true);
    enableSegue(false);
    EXPECT_TRUE(table->showSegueEditor()) << "opened by the user, it stays";
    EXPECT_TRUE(table->segueEditorButton()->isChecked());
}

// Bit 1 is auto-play and bit 2 is play-next. The loop ends at 3; clearing auto-play leaves 2,
// clearing play-next leaves 0, and setting auto-play gives 1. Each setter must touch only its own
// bit.
TEST_F(MarksList, TheTwoCheckBoxesAndTheSelectionModeBitsFollowEachOther)
{
    const struct {
        quint64 mode;
        bool autoPlay, playNext;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        f.controller->setMarkSelectionMode(c.mode);
        settle();
        EXPECT_EQ(table->autoPlayEnabled(), c.autoPlay);
        EXPECT_EQ(table->playNextEnabled(), c.playNext);
    }
    table->setAutoPlayEnabled(false);
    EXPECT_EQ(f.controller->markSelectionMode(), 2u);
    table->setPlayNextEnabled(false);
    table->setAutoPlayEnabled(true);
    EXPECT_EQ(f.controller->markSelectionMode(), 1u);
}

// The table keeps its own copy of the labels. follows() rereads the configuration on each try, so
// it waits for the copy to reach the present order and text, whatever kind of change came before.
TEST_F(MarksList, TheLabelMirrorFollowsTheConfigurationInOrder)
{
    const auto stored = [&] {
        QStringList labels;
        f.config->cvlPerformBlockAndWait([&] {
            // A label without text is left out here, so the mirror must leave it out too for the
            // lists to match.
            for (const auto &label : f.config->audioMarkLabels())
                if (!label->label().isNull())
                    labels << label->label();
        });
        return labels;
    };
    const auto follows = [&] {
        return pftest::spinUntil([&] {
            QCoreApplication::processEvents();
            return table->presetLabels() == stored();
        });
    };
    EXPECT_TRUE(follows()) << "at the start";
    const auto context = song->managedObjectContext();
    std::shared_ptr<CVLAudioMarkLabel> bridge, outro;
    f.config->cvlPerformBlockAndWait([&] {
        bridge = CVLAudioMarkLabel::createInContext(context, QStringLiteral("Bridge"));
        outro = CVLAudioMarkLabel::createInContext(context, QStringLiteral("Outro"));
        ASSERT_TRUE(f.config->insertObjectInAudioMarkLabelsAtIndex(bridge, 0).ok());
        ASSERT_TRUE(f.config->addAudioMarkLabelsObject(outro).ok());
    });
    EXPECT_TRUE(follows()) << "insertions";
    EXPECT_EQ(table->presetLabels().value(0), QStringLiteral("Bridge"));
    // The list itself does not change here, only one label in it, so the mirror has to notice
    // edits of the labels as well as of the list.
    f.config->cvlPerformBlockAndWait([&] { bridge->setLabel(QStringLiteral("Middle 8")); });
    EXPECT_TRUE(follows()) << "a label edit";
    f.config->cvlPerformBlockAndWait([&] {
        ASSERT_TRUE(f.config->moveAudioMarkLabelsObjectsAtIndexes(pf::IndexSet(0), 1).ok());
        ASSERT_TRUE(f.config->removeAudioMarkLabelsObject(outro).ok());
    });
    EXPECT_TRUE(follows()) << "a move and a removal";
    f.config->cvlPerformBlockAndWait([&] {
        ASSERT_TRUE(
            f.config->setValueForKey(CVLConfigData::Keys::audioMarkLabels, QVariantList{pf::toVariant(outro)}).ok());
    });
    EXPECT_TRUE(follows()) << "a whole new list";
    EXPECT_EQ(table->presetLabels(), QStringList{QStringLiteral("Outro")});
}

// Row -1 means no row was clicked, which turns the menu item off. The editor is closed between the
// two ways to open it, so the second call starts from a closed window; it is given a mark and has
// to find the row.
TEST_F(MarksList, TheContextMenuActsOnlyOnAClickedRowAndOpensTheEditorOnIt)
{
    auto *view = table->marksTableView();
    view->setClickedRow(-1);
    EXPECT_FALSE(table->validateMenuItem());
    view->setClickedRow(1);
    EXPECT_TRUE(table->validateMenuItem());
    table->editMenuItemSelected();
    EXPECT_EQ(table->marksEditorWindowController()->selectedAudioMarkProxy(), rows().value(1));
    EXPECT_TRUE(table->marksEditorWindowController()->window()->isVisible());
    table->marksEditorWindowController()->close();

    table->showMarksEditorForAudioMark(marks[2]);
    EXPECT_EQ(table->marksEditorWindowController()->selectedAudioMarkProxy(), rows().value(rowOf(marks[2])));
    table->marksEditorWindowController()->close();
}

// The hover moves the cell to row 1. Once row 2's note is being edited, a hover over row 0 must
// leave the cell at 2, or the edit would lose its field.
TEST_F(MarksList, TheOneEditorCellFollowsThePointerAndStaysOnTheNoteBeingEdited)
{
    auto *view = table->marksTableView();
    QTest::mouseMove(view->viewport(), rowCentre(1));
    QCoreApplication::processEvents();
    ASSERT_EQ(table->editorCellRow(), 1);
    EXPECT_EQ(table->editorCell()->objectValue(), rows().value(1));
    EXPECT_EQ(table->editorCell()->geometry().top(), view->visualRect(table->marksModel()->index(1)).top());
    table->setNoteEditingMarkProxy(rows().value(2));
    settle();
    QTest::mouseMove(view->viewport(), rowCentre(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(table->editorCellRow(), 2);
    int cells = 0;
    for (QWidget *child : view->findChildren<QWidget *>())
        cells += dynamic_cast<MacMarksTableCellView *>(child) ? 1 : 0;
    EXPECT_EQ(cells, 1) << "one cell, reused";
}

} // namespace markslisttest
} // namespace

namespace {
namespace markslisttest {

// The window is opened on a mark, the label typed and OK called while the field still has the
// focus. The typed text therefore has to be read when OK is pressed; a store that waits for the
// field to lose the focus or to be marked as modified would miss it.
TEST_F(MarksList, TheEditorWindowOpenedOnANewMarkKeepsTheLabelTypedBeforeOK)
{
    table->showMarksEditorForAudioMark(marks[0]);
    const auto editor = table->marksEditorWindowController();
    QApplication::setActiveWindow(editor->window());
    settle();
    auto *combo = editor->window()->findChild<QComboBox *>(QStringLiteral("labelComboBox"));
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    QCoreApplication::processEvents();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Intro"));
    // What the completion does when the text typed is a preset's.
    combo->lineEdit()->setModified(false);
    editor->marksSwitcherViewController()->okButtonPressed();
    settle();
    QString label;
    marks[0]->cvlPerformBlockAndWait([&] { label = marks[0]->label(); });
    EXPECT_EQ(label, QStringLiteral("Intro"));
}

} // namespace markslisttest
} // namespace
