// The marks row cell and its fields against a stand-in table: the label
// editor swap, the note edit's growth and its end, placeholders, the time
// formatters' ranges, the type button's drop menu, the Segue row's offset,
// label presets and the space bar.
#include "MacMarksTableCellView.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "CVLMacUIView.h"
#include "CVLNSButton.h"
#include "CVLTimeIntervalFormatter.h"
#include "GuiSupport.h"
#include "PlaybackControllerFixture.h"
#include "Responder.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace markscellandfieldstest {

using playbacktest::ControllerFixture;
using Proxy = std::shared_ptr<CVLAudioMarkProxy>;

struct FakeTable : MacMarksTableViewProtocol {
    Proxy noteEditing;
    QList<Proxy> heightChanges;
    Proxy noteEditingMarkProxy() const override { return noteEditing; }
    void setNoteEditingMarkProxy(const Proxy &proxy) override { noteEditing = proxy; }
    void tableViewRowHeightChangeForAudioMarkProxy(const Proxy &proxy) override { heightChanges << proxy; }
};

// Records the play/pause action the row sends up the chain.
struct PlayPauseRecorder : pf::ui::Responder {
    int count = 0;
    PlayPauseRecorder()
    {
        setActionHandler(QStringLiteral("playPauseMenuItemSelected:"), [this](const QVariant &) { ++count; });
    }
};

// A 60 s song: a Position mark at 10 s, a Loop mark 20–25 s, a Skip mark at
// 40 s; one cell in a shown window, rows refreshed.
struct Cell : ::testing::Test {
    ControllerFixture f;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(f, 60, {{10}, {20, 1, 25}, {40, 3}}, &marks);
    std::shared_ptr<FakeTable> table = std::make_shared<FakeTable>();
    QList<std::pair<double, MacMarksDelay::Block>> delayed;
    QWidget window;
    // The window owns the cell as its Qt parent, so the fixture never deletes it. Members go in
    // reverse order: the window and its cell are destroyed while table, song and controller still
    // exist.
    MacMarksTableCellView *cell = new MacMarksTableCellView(&window);

    Cell()
    {
        // Puts a list in place of timed delays: a request is kept with its seconds and its block,
        // and runs only in advance. The runner captures this fixture but is not a member of it, so
        // the destructor has to put an empty one back.
        MacMarksDelay::setRunner([this](double seconds, MacMarksDelay::Block block) {
            delayed.append({seconds, std::move(block)});
        });
        cell->setAudioPlaybackController(f.controller);
        cell->setTableViewDelegate(table);
        cell->setGeometry(0, 0, 420, 120);
        window.resize(420, 120);
    }
    ~Cell() override { MacMarksDelay::setRunner({}); }

    // Waits until a block queued behind earlier store work has run, then delivers posted events,
    // so that updates posted by that work reach the cell too.
    void settle()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
        QCoreApplication::processEvents();
    }
    // Asks the controller afresh for its sorted rows, so the index is a position in that list, not
    // in marks: with a Segue row on top, the 10 s mark is row 1. Past the end the result is null.
    Proxy row(int index)
    {
        settle();
        const auto rows = f.controller->sortedAudioMarkProxyArray();
        return index < rows.size() ? rows[index] : nullptr;
    }
    void show(const Proxy &proxy)
    {
        cell->setObjectValue(proxy);
        settle();
    }
    // Keyboard focus in Qt needs an active window: without this step hasFocus would stay false and
    // the focus checks would fail.
    void showWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Runs the delayed steps queued so far, as if their time had passed.
    void advance()
    {
        // Empties the list before running anything, so a step that asks for another delay adds it
        // to the next advance and the loop never walks a list that is growing.
        const auto due = std::exchange(delayed, {});
        for (const auto &entry : due)
            entry.second();
        QCoreApplication::processEvents();
    }
};

TEST_F(Cell, ClickingTheLabelSwapsInTheComboBoxAndEscapeSwapsItBack)
{
    auto preset = f.store.insert<CVLAudioMarkLabel>();
    preset->setLabel(QStringLiteral("Verse"));
    ASSERT_TRUE(preset->setConfigData(f.config).ok());
    showWindow();
    show(row(0));
    EXPECT_TRUE(cell->hideLabelComboBox());
    QTest::mouseClick(cell->labelTextField(), Qt::LeftButton);
    ASSERT_TRUE(pftest::spinUntil([&] { return cell->labelComboBox()->hasFocus(); }));
    EXPECT_FALSE(cell->hideLabelComboBox());
    EXPECT_TRUE(cell->labelComboBox()->isVisible());
    ASSERT_EQ(cell->labelComboBox()->count(), 1) << "the presets";
    EXPECT_EQ(cell->labelComboBox()->itemText(0), QStringLiteral("Verse"));
    EXPECT_FALSE(cell->labelTextField()->isVisible());

    QTest::keyClick(cell->labelComboBox(), Qt::Key_Escape);
    ASSERT_TRUE(pftest::spinUntil([&] { return cell->hideLabelComboBox(); }));
    EXPECT_FALSE(cell->labelComboBox()->hasFocus());
    EXPECT_TRUE(cell->labelTextField()->isVisible());
}

TEST_F(Cell, ANoteEditGrowsAfterTheDelayAndShrinksWhenItEnds)
{
    showWindow();
    const Proxy first = row(0);
    show(first);
    EXPECT_EQ(cell->notesFieldHeight(), MacMarksTableCellView::kCollapsedNoteHeight);
    cell->notesTextField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(cell->notesTextField()->hasFocus());
    EXPECT_EQ(table->noteEditing, nullptr) << "nothing before the delay";
    // Taking focus only queues one step of 0.1 s. The table learns which row is edited, and the
    // field grows, when that step runs in advance.
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_DOUBLE_EQ(delayed[0].first, 0.1);
    advance();
    EXPECT_EQ(table->noteEditing, first);
    EXPECT_EQ(cell->notesFieldHeight(), MacMarksTableCellView::kEditingNoteHeight);
    EXPECT_EQ(cell->notesTextField()->font().pointSizeF(), 13);

    cell->notesTextField()->clearFocus();
    ASSERT_TRUE(pftest::spinUntil([&] { return table->noteEditing == nullptr; }));
    EXPECT_EQ(cell->notesFieldHeight(), MacMarksTableCellView::kCollapsedNoteHeight);
    EXPECT_EQ(cell->notesTextField()->font().pointSizeF(), 9);

    // A written note sizes the collapsed field to its text.
    first->setTextNote(QStringLiteral("one\ntwo\nthree"));
    settle();
    cell->setupNotesFieldHeightAnimated(false);
    EXPECT_GT(cell->notesFieldHeight(), MacMarksTableCellView::kCollapsedNoteHeight);
}

TEST_F(Cell, AReusedCellEndsItsNoteEdit)
{
    showWindow();
    show(row(0));
    cell->notesTextField()->setFocus(Qt::MouseFocusReason);
    advance();
    ASSERT_EQ(table->noteEditing, row(0));
    // The same cell is handed another row in the middle of an edit. The table's slot must not keep
    // pointing at row 0, or that row would still count as being edited.
    show(row(1));
    ASSERT_TRUE(pftest::spinUntil([&] { return table->noteEditing == nullptr; }));
    EXPECT_EQ(cell->notesFieldHeight(), MacMarksTableCellView::kCollapsedNoteHeight);
}

TEST_F(Cell, PlaceholdersRangesAndTheDropMenuFollowTheType)
{
    // The mark's time may run to the song's end at 60, but a Loop mark stops at its own loop end,
    // 25. That row is also the one whose button opens no drop menu, and the Skip row has no short
    // placeholder.
    const struct {
        int row;
        QString labelPlaceholder, shortPlaceholder;
        CVLTimeIntervalFormatter::Range markRange;
        bool dropMenu;
    } cases[] = {
        {0, CVLAudioMark::stringForAudioMarkType(2), QStringLiteral("1"), {0, 60}, true},
        {1, CVLAudioMark::stringForAudioMarkType(1), QStringLiteral("2"), {0, 25}, false},
        {2, CVLAudioMark::stringForAudioMarkType(3), QString(), {0, 60}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        show(row(c.row));
        EXPECT_EQ(cell->labelTextField()->placeholderText(), c.labelPlaceholder);
        EXPECT_EQ(cell->shortLabelTextField()->placeholderText(), c.shortPlaceholder);
        EXPECT_EQ(cell->notesTextField()->placeholderText(), QStringLiteral("Note"));
        EXPECT_EQ(cell->markTimeFormatter()->range(), c.markRange);
        EXPECT_EQ(cell->markTypeButton()->showDropMenuOnHover(), c.dropMenu);
        EXPECT_EQ(cell->segueLeading(), MacMarksTableCellView::kMarkLeading);
    }
    // The loop end runs from the mark's time to the song's end and follows both.
    show(row(1));
    EXPECT_EQ(cell->loopTimeFormatter()->range(), (CVLTimeIntervalFormatter::Range{20, 60}));
    // At 22 s the mark still lies between the ones at 10 and 40, so it keeps row 1. The cell is
    // not shown again: the bounds 22 and 50 must arrive through what it observes.
    row(1)->setTime(22.0);
    settle();
    f.controller->setMediaItemDuration(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell->loopTimeFormatter()->range(), (CVLTimeIntervalFormatter::Range{22, 50}));

    // A type from a damaged file leaves the button as it was.
    show(row(0));
    ASSERT_TRUE(cell->markTypeButton()->showDropMenuOnHover());
    // Row 0 has type 2, whose drop menu is on. Type 7 matches no known type, so the button must
    // keep that state and not switch it off.
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("audioMarkType"), qint64(7)).ok());
    settle();
    EXPECT_TRUE(cell->markTypeButton()->showDropMenuOnHover());
}

// A cell made under one palette and shown under another (the appearance
// changed, or the cell moved into a window of its own palette) shows its
// placeholders in the colours of the palette it is shown under.
TEST_F(Cell, PlaceholderColoursFollowThePaletteTheCellIsShownUnder)
{
    show(row(2));
    QPalette dark = window.palette();
    dark.setColor(QPalette::Active, QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    // Guards the test itself: if the field already had this colour, the check after setPalette
    // would pass without any change.
    ASSERT_NE(cell->labelTextField()->palette().color(QPalette::PlaceholderText), QColor(0xee, 0xee, 0xee));
    window.setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell->labelTextField()->palette().color(QPalette::PlaceholderText), QColor(0xee, 0xee, 0xee));
    EXPECT_EQ(cell->notesTextField()->palette().color(QPalette::PlaceholderText), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(cell->shortLabelTextField()->palette().color(QPalette::PlaceholderText), QColor(0x80, 0x80, 0x80));
    // The fields' other colours still come from the window's.
    EXPECT_EQ(cell->labelTextField()->palette().color(QPalette::Base), QColor(0x20, 0x20, 0x20));
}

TEST_F(Cell, TheSegueRowIsShiftedAndSecondarySelectionIsPainted)
{
    const auto set = f.newSet();
    ASSERT_TRUE(song->setSegueParams(set).ok());
    f.controller->setSeguePlaybackParams(set);
    f.controller->doSetSegue(true);
    // Switching the segue on puts its row in front, so row 0 is now the segue and the marks move
    // down by one.
    const Proxy segueRow = row(0);
    ASSERT_TRUE(segueRow && segueRow->isSegueRow());
    show(segueRow);
    showWindow();
    EXPECT_EQ(cell->segueLeading(), MacMarksTableCellView::kSegueRowLeading);
    EXPECT_FALSE(cell->markTypeButton()->showDropMenuOnHover());
    // Its label ("Segue Initial Values") stands whole inside the row, where
    // the painted row has it; it has no note.
    const auto leftInCell = [&](QWidget *field) { return field->mapTo(cell, QPoint(0, 0)).x(); };
    EXPECT_EQ(leftInCell(cell->labelTextField()), MacMarksTableCellView::kSegueLabelLeft);
    EXPECT_FALSE(cell->notesTextField()->isVisible());

    const Proxy mark = row(1);
    show(mark);
    EXPECT_EQ(cell->segueLeading(), MacMarksTableCellView::kMarkLeading);
    EXPECT_EQ(leftInCell(cell->labelTextField()),
              int(MacMarksTableCellView::kMarkLeading) + MacMarksTableCellView::kLabelIndent);
    EXPECT_EQ(leftInCell(cell->notesTextField()), leftInCell(cell->labelTextField()));
    EXPECT_EQ(cell->contentView()->backgroundColor().alpha(), 0);
    CVLAudioMarkProxy::SecondarySelection selection;
    // The selection names the row's own mark, which makes the row a secondary selection; its
    // background must then go from fully transparent to opaque grey.
    selection.select = mark->audioMark();
    mark->setupSecondarySelection(selection);
    QCoreApplication::processEvents();
    ASSERT_TRUE(mark->hasSecondarySelection());
    EXPECT_EQ(cell->contentView()->backgroundColor(), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f));
}

TEST_F(Cell, APresetCopiesItsShortLabelAndAnUnknownTextClearsIt)
{
    auto preset = f.store.insert<CVLAudioMarkLabel>();
    preset->setLabel(QStringLiteral("Verse"));
    preset->setShortLabel(QStringLiteral("V"));
    ASSERT_TRUE(preset->setConfigData(f.config).ok());
    show(row(0));
    const auto stored = [&] {
        QVariant value;
        marks[0]->cvlPerformBlockAndWait([&] { value = marks[0]->shortLabel(); });
        return value.toString();
    };
    // The edit text is set before the handler runs, which looks for a preset of that name. Verse
    // copies V to the mark; Bridge has no preset, so the V stored just before must go.
    cell->labelComboBox()->setEditText(QStringLiteral("Verse"));
    cell->comboBoxSelectionDidChange();
    settle();
    EXPECT_EQ(stored(), QStringLiteral("V"));
    cell->labelComboBox()->setEditText(QStringLiteral("Bridge"));
    cell->comboBoxSelectionDidChange();
    settle();
    // In Qt a null and an empty string compare equal, so both a missing and an empty stored value
    // pass.
    EXPECT_EQ(stored(), QString());
}

TEST_F(Cell, ASpaceIsTextInAFieldAndPlayPauseOnTheRow)
{
    PlayPauseRecorder recorder;
    // The recorder is a local object installed as the application's controller, so the earlier one
    // is kept and put back before the recorder is destroyed.
    pf::ui::Responder *previous = pf::ui::applicationController();
    pf::ui::setApplicationController(&recorder);
    showWindow();
    show(row(0));
    cell->shortLabelTextField()->setFocus();
    QTest::keyClicks(cell->shortLabelTextField(), QStringLiteral("V 2"));
    EXPECT_EQ(cell->shortLabelTextField()->text(), QStringLiteral("V 2"));
    EXPECT_EQ(recorder.count, 0);

    // With focus on the row and not in a field, the space is no longer text and must reach the
    // recorder once.
    cell->setFocus();
    QTest::keyClick(cell, Qt::Key_Space);
    EXPECT_EQ(recorder.count, 1);
    EXPECT_FALSE(cell->shortLabelTextField()->hasFocus());
    pf::ui::setApplicationController(previous);
}

TEST_F(Cell, MarksFromDamagedFilesShowWithoutLoss)
{
    const QString megabyte(1 << 20, QLatin1Char('n'));
    const QString breaks = QStringLiteral("one\ntwo\r\nthree");
    marks[0]->cvlPerformBlockAndWait([&] {
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("textNote"), megabyte).ok());
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("label"), breaks).ok());
    });
    show(row(0));
    EXPECT_LE(cell->notesFieldHeight(), 602) << "a note's height has a limit";
    // Entering and leaving the label field without typing must not write its displayed text back,
    // or line breaks altered for display could be lost from the mark.
    cell->labelTextField()->setFocus();
    cell->labelTextField()->clearFocus();
    settle();
    QVariant note, label;
    marks[0]->cvlPerformBlockAndWait([&] {
        note = marks[0]->textNote();
        label = marks[0]->label();
    });
    // Comparing sizes keeps a failure readable: it prints two numbers, not 1048576 characters.
    EXPECT_EQ(note.toString().size(), megabyte.size());
    EXPECT_EQ(label.toString(), breaks);
}

} // namespace markscellandfieldstest
} // namespace
