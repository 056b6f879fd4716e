// The presets window's chooser and lists on a real controller: showing the
// basis, loading, adding, deleting, renaming, row heights and the editing guard.
#include "MacEqualizerPresetsWindowController.h"
#include "CVLControllers.h"
#include "CVLEqualizerPreset.h"
#include "EqualizerModeFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace presetstest {

using eqmode::Mode;

// A chooser of its own (the shared window's is the program's) in a shown window.
struct Window {
    // Declared before the chooser because members are destroyed in reverse order: the chooser goes
    // while the music controller still exists.
    Mode mode;
    std::shared_ptr<MacEqualizerPresetsChooserViewController> chooser =
        std::make_shared<MacEqualizerPresetsChooserViewController>();

    // The default band, 500 Hz at gain 3, belongs to no preset, so a fresh Window has bands
    // without a basis. Tests that load or add a preset build on that.
    explicit Window(std::initializer_list<eqtest::Band> bands = {{0, 500, 3}}) : mode(bands)
    {
        chooser->setEqualizerController(mode.music);
        // A fixed size makes the scroll position predictable. The centring check depends on a list
        // taller than this view.
        chooser->view()->resize(460, 520);
        chooser->view()->show();
        eqtest::settle();
    }
    // Detaches the chooser in the destructor body, when both members are still alive, so that it
    // doesn't go on holding a controller whose fixture is about to be torn down.
    ~Window() { chooser->setEqualizerController(nullptr); }
    MacEqualizerPresetsViewController &user() const { return chooser->userDefinedPresetsViewController(); }
    MacEqualizerPresetsViewController &predefined() const { return chooser->predefinedPresetsViewController(); }
    // Puts a preset straight into the fixture's store, without the add button, so that no row
    // opens for editing. The list rows follow the order of these calls, and the tests rely on that
    // when they address rows by number. The trailing settle lets the lists take up the new preset
    // before a row is read.
    std::shared_ptr<CVLEqualizerPreset> add(const QString &name, bool modifiable, const QString &details = {},
                                            std::initializer_list<eqtest::Band> bands = {{0, 1000, -2}})
    {
        auto p = mode.fixture.preset(name, modifiable, bands);
        if (!details.isEmpty())
            p->setDetails(details);
        eqtest::settle();
        return p;
    }
    bool load(const QString &name)
    {
        mode.music->equalizerLoadPresetNamed(name);
        // The load isn't finished when the call returns. Waiting for the name alone would not be
        // enough: the unsaved flag must be clear too, or a later check could take the loaded bands
        // for edited ones.
        return eqtest::settleUntil([&] {
            const auto basis = mode.music->equalizerPresetBasis();
            return basis && basis->name() == name && !mode.music->equalizerPresetUnsaved();
        });
    }
    // Reads the text out of the row views, not out of the presets, so a comparison also fails when
    // the store is right but the list was not refreshed.
    static QStringList names(const MacEqualizerPresetsViewController &list)
    {
        QStringList out;
        for (int row = 0; row < list.numberOfRows(); ++row)
            out << list.rowView(row)->presetNameField()->text();
        return out;
    }
    // Clicks the name field of a row.
    static void clickName(MacEqualizerPresetsViewController &list, int row)
    {
        // Sends a real mouse event to the field instead of calling rowPressed, so one helper
        // covers both effects of a click: selecting a row that isn't selected, and editing the
        // name of one that is.
        QTest::mouseClick(list.rowView(row)->presetNameField(), Qt::LeftButton);
        eqtest::settle();
    }
};

TEST(MacEqualizerPresetsWindow, TheBasisIsShownSelectedInItsList)
{
    Window w;
    // Twelve rows of 80 pixels make 960, more than the 520 of the whole view. Row 9 starts at
    // about 720, so it can only be seen after scrolling.
    for (int i = 0; i < 12; ++i)
        w.add(QStringLiteral("User %1").arg(i), true);
    w.add(QStringLiteral("Shipped"), false);
    EXPECT_EQ(w.chooser->currentVC(), &w.predefined()) << "the predefined list first";
    EXPECT_TRUE(w.chooser->predefinedButton()->isChecked());

    ASSERT_TRUE(w.load(QStringLiteral("User 9")));
    // Loading alone doesn't move the chooser; this call picks the list that holds the basis and
    // selects its row there. The selection arrives later, hence the wait.
    w.chooser->switchToListForPresetsBasis();
    ASSERT_TRUE(eqtest::settleUntil([&] { return w.user().selectedRows() == QList<int>{9}; }));
    EXPECT_EQ(w.chooser->currentVC(), &w.user());
    EXPECT_TRUE(w.chooser->userDefinedButton()->isChecked());
    EXPECT_FALSE(w.user().rowView(9)->isEditing()) << "selected, not edited";
    // Centred: the row's middle stands at the middle of the visible area.
    QScrollArea *table = w.user().tableView();
    const QWidget *row = w.user().rowView(9);
    // The row's position is measured in the scrolled content, so the scroll value is taken off to
    // get its place in the viewport. With y 720, height 80 and scroll value 560, the middle stands
    // at 720 + 40 - 560 = 200, the centre of a viewport 400 high.
    const int middle = row->y() + row->height() / 2 - table->verticalScrollBar()->value();
    // One row's height of tolerance is needed since row 9 is near the end of the list, where the
    // scroll range can stop before the row is exactly centred.
    EXPECT_NEAR(middle, table->viewport()->height() / 2, row->height());

    ASSERT_TRUE(w.load(QStringLiteral("Shipped")));
    w.chooser->switchToListForPresetsBasis();
    ASSERT_TRUE(eqtest::settleUntil([&] { return w.chooser->currentVC() == &w.predefined(); }));
    // Row 0, because Shipped is the only preset that is not modifiable; the twelve user presets
    // are not counted in this list.
    ASSERT_TRUE(eqtest::settleUntil([&] { return w.predefined().selectedRows() == QList<int>{0}; }));

    // No basis: the list shown stays and nothing is selected.
    w.mode.music->equalizerFilters().value(0)->setGain(-20);
    w.mode.music->equalizerFilterAdd(0, 3000, 2);
    // Either outcome of the edit is accepted: the basis is dropped, or it stays and the bands
    // count as unsaved. The checks below apply only to the first case and are skipped in the
    // second.
    ASSERT_TRUE(eqtest::settleUntil([&] { return !w.mode.music->equalizerPresetBasis(); }) ||
                w.mode.music->equalizerPresetUnsaved());
    if (!w.mode.music->equalizerPresetBasis()) {
        w.chooser->switchToListForPresetsBasis();
        ASSERT_TRUE(eqtest::settleUntil([&] { return w.predefined().selectedRows().isEmpty(); }));
        EXPECT_EQ(w.chooser->currentVC(), &w.predefined());
        EXPECT_TRUE(w.user().selectedRows().isEmpty());
    }
}

TEST(MacEqualizerPresetsWindow, ADoubleClickLoadsAndAsksFirstWhenBandsAreUnsaved)
{
    Window w;
    w.add(QStringLiteral("Bright"), false, {}, {{8, 6000, 6}});
    w.add(QStringLiteral("Warm"), false, {}, {{7, 120, 4}});
    ASSERT_TRUE(w.load(QStringLiteral("Warm")));
    // Warm was stored with gain 4, so 9 differs from the basis and turns the unsaved flag on,
    // which is what makes the double click ask.
    w.mode.music->equalizerFilters().value(0)->setGain(9);
    ASSERT_TRUE(eqtest::settleUntil([&] { return w.mode.music->equalizerPresetUnsaved(); }));

    // This double click lands on the name field and the one after Cancel on the row itself. Both
    // have to lead to the same question, so a child widget must not swallow the event.
    QTest::mouseDClick(w.predefined().rowView(0)->presetNameField(), Qt::LeftButton);
    ASSERT_EQ(w.mode.alerts->titles(), QStringList{QStringLiteral("Load Preset")});
    EXPECT_EQ(w.mode.alerts->alerts.back().request.message,
              QStringLiteral("Unsaved changes to the equalizer filters will be lost. Load preset 'Bright'?"));
    ASSERT_TRUE(w.mode.alerts->answer(QStringLiteral("Cancel")));
    eqtest::settle();
    EXPECT_EQ(eqtest::gains(*w.mode.music), QList<double>{9}) << "Cancel keeps the bands";

    QTest::mouseDClick(w.predefined().rowView(0), Qt::LeftButton);
    ASSERT_TRUE(w.mode.alerts->answer(QStringLiteral("OK")));
    // The single frequency 6000 shows that Bright replaced Warm's band instead of being added to
    // it, and the cleared flag is what lets the next load go ahead without a question.
    ASSERT_TRUE(eqtest::settleUntil([&] {
        return eqtest::frequencies(*w.mode.music) == QList<double>{6000} && !w.mode.music->equalizerPresetUnsaved();
    }));

    // Saved bands load at once; a double click outside the rows does nothing.
    w.mode.alerts->alerts.clear();
    w.predefined().tableViewDoubleClickAction(1);
    ASSERT_TRUE(eqtest::settleUntil([&] { return eqtest::frequencies(*w.mode.music) == QList<double>{120}; }));
    // With two presets only rows 0 and 1 exist; 7 lies past the end and -1 stands before the
    // start. The alert list was emptied before these calls, so the check after them covers all
    // three.
    w.predefined().tableViewDoubleClickAction(7);
    w.predefined().tableViewDoubleClickAction(-1);
    EXPECT_TRUE(w.mode.alerts->alerts.empty());
}

TEST(MacEqualizerPresetsWindow, AddingSelectsTheNewPresetAndEditsItsName)
{
    Window w;
    w.chooser->setUserDefined(true, false);
    QTest::mouseClick(w.user().addPresetButton(), Qt::LeftButton);
    // The row appears and opens for editing some time after the click, so both conditions are
    // awaited together. Testing row 0 only after the count keeps the lambda from asking for a row
    // that isn't there yet.
    ASSERT_TRUE(eqtest::settleUntil([&] { return w.user().numberOfRows() == 1 && w.user().rowView(0)->isEditing(); }));
    EXPECT_EQ(w.user().selectedRows(), QList<int>{0});
    // A widget has the keyboard focus only in an active window, and a test run can't count on its
    // window being activated. The focus is therefore demanded only when the window is active.
    EXPECT_TRUE(w.user().rowView(0)->presetNameField()->hasFocus() || !w.chooser->view()->isActiveWindow());
    // The mark of a fresh addition must be gone once the row has been opened, so that a later
    // selection of the basis isn't taken for another new preset.
    EXPECT_FALSE(w.user().addedPreset());
    EXPECT_TRUE(w.mode.alerts->alerts.empty());
    // Selecting the basis at other times does not edit.
    w.user().rowView(0)->presetNameField()->setReadOnly(true);
    // The field was made read only just before, so any editing seen afterwards would come from
    // this call. True as the result means that the basis was found and selected.
    EXPECT_TRUE(w.user().selectPresetBasisAndEdit(false));
    EXPECT_FALSE(w.user().rowView(0)->isEditing());
}

TEST(MacEqualizerPresetsWindow, DeletingAsksOnceInTheSingularOrPlural)
{
    Window w;
    for (const char *name : {"One", "Two", "Three", "Four"})
        w.add(QString::fromLatin1(name), true);
    w.chooser->setUserDefined(true, false);
    eqtest::settle();
    // Pins the row order, which the row numbers pressed below depend on: row 1 has to be Two for
    // the message to match.
    ASSERT_EQ(Window::names(w.user()), QStringList({"One", "Two", "Three", "Four"}));

    // Nothing selected: nothing asked.
    w.user().delButtonPressed();
    EXPECT_TRUE(w.mode.alerts->alerts.empty());

    w.user().rowPressed(1, {}, nullptr);
    QTest::mouseClick(w.user().delPresetButton(), Qt::LeftButton);
    ASSERT_EQ(w.mode.alerts->titles(), QStringList{QStringLiteral("Delete Preset")});
    EXPECT_EQ(w.mode.alerts->alerts.back().request.message,
              QStringLiteral("Permanently delete the preset named 'Two'?"));
    ASSERT_TRUE(w.mode.alerts->answer(QStringLiteral("OK")));
    ASSERT_TRUE(eqtest::settleUntil([&] { return Window::names(w.user()) == QStringList({"One", "Three", "Four"}); }));

    w.mode.alerts->alerts.clear();
    w.user().rowPressed(0, {}, nullptr);
    // Shift extends the selection from the row pressed before, so pressing 0 and then 2 takes in
    // row 1 as well. After the first deletion these rows are One, Three and Four.
    w.user().rowPressed(2, Qt::ShiftModifier, nullptr);
    EXPECT_EQ(w.user().selectedRows(), QList<int>({0, 1, 2}));
    w.user().delButtonPressed();
    // Three presets are selected but one alert is raised, and its message names none of them.
    ASSERT_EQ(w.mode.alerts->alerts.size(), 1u);
    EXPECT_EQ(w.mode.alerts->alerts.back().request.message, QStringLiteral("Permanently delete the selected presets?"));
    ASSERT_TRUE(w.mode.alerts->answer(QStringLiteral("OK")));
    ASSERT_TRUE(eqtest::settleUntil([&] { return w.user().numberOfRows() == 0; }));
    EXPECT_TRUE(w.mode.music->equalizerPresets().isEmpty());
}

TEST(MacEqualizerPresetsWindow, RenamingKeepsARefusedNameInEditingWithTheReason)
{
    Window w;
    w.add(QStringLiteral("Shipped"), false);
    const auto mine = w.add(QStringLiteral("Mine"), true);
    w.add(QStringLiteral("Other"), true, {}, {{0, 300, 1}});
    w.chooser->setUserDefined(true, false);
    eqtest::settle();
    MacEqualizerPresetsViewController &list = w.user();
    list.rowPressed(0, {}, nullptr);
    // Without this the click would fall into the pause after the selection made by rowPressed and
    // would not open the name.
    list.reenableRowEditing(); // the guard's time is over
    Window::clickName(list, 0);
    CVLMacEqualizerPresetTableCellView *row = list.rowView(0);
    ASSERT_TRUE(row->isEditing());

    // An empty name and names already taken are refused. Shipped is in the other list, so a name
    // has to be unique across both lists, not just among the user's presets.
    for (const QString &refused : {QString(), QStringLiteral("Shipped"), QStringLiteral("Other")}) {
        SCOPED_TRACE(refused.toStdString());
        row->presetNameField()->setText(refused);
        // A refusal changes nothing in the preset: commitName returns false, the row stays in
        // editing and errorText holds the reason. The next round can therefore set another text
        // without calling beginEditing again.
        EXPECT_FALSE(row->commitName());
        EXPECT_TRUE(row->isEditing());
        EXPECT_FALSE(row->errorText().isEmpty());
        EXPECT_EQ(mine->name(), QStringLiteral("Mine"));
    }
    // Names the user may type, kept as typed.
    const QString longName(10 * 1024, QLatin1Char('x'));
    // The first two names hold placeholders that a formatting step would replace, and the third is
    // 10240 characters long, which would show any cutting. Lead cut comes last because the checks
    // after the loop expect it.
    for (const QString &name :
         {QStringLiteral("Lead %@ cut"), QStringLiteral("%1 & %2"), longName, QStringLiteral("Lead cut")}) {
        // A successful commit ends editing, so each name has to open the field again.
        row->beginEditing(row->presetNameField());
        row->presetNameField()->setText(name);
        EXPECT_TRUE(row->commitName()) << row->errorText().toStdString();
        EXPECT_FALSE(row->isEditing());
        EXPECT_TRUE(row->errorText().isEmpty());
        ASSERT_TRUE(eqtest::settleUntil([&] { return mine->nameLocalized() == name; }));
        EXPECT_EQ(mine->name(), name);
    }
    EXPECT_TRUE(Window::names(list).contains(QStringLiteral("Lead cut")));

    // The description is edited in place too, and kept with the preset.
    row->beginEditing(row->presetDescriptionField());
    row->presetDescriptionField()->setPlainText(QStringLiteral("Takes the lead back."));
    row->commitDescription();
    EXPECT_FALSE(row->isEditing());
    ASSERT_TRUE(eqtest::settleUntil([&] { return mine->details() == QStringLiteral("Takes the lead back."); }));
    EXPECT_EQ(mine->name(), QStringLiteral("Lead cut"));
}

TEST(MacEqualizerPresetsWindow, NoEditStartsWithinTheGuardOfASelectionChange)
{
    Window w;
    w.add(QStringLiteral("A"), true);
    w.add(QStringLiteral("B"), true);
    w.add(QStringLiteral("Shipped"), false);
    w.chooser->setUserDefined(true, false);
    eqtest::settle();
    MacEqualizerPresetsViewController &list = w.user();
    // The first click only selects, and changing the selection starts the pause in which no edit
    // may begin. A quick second click, perhaps half of a double click, must not open the name.
    Window::clickName(list, 1); // selects
    EXPECT_EQ(list.selectedRows(), QList<int>{1});
    EXPECT_TRUE(list.disableRowEditing());
    EXPECT_TRUE(list.rowEditingReenablePending());
    // Row 1 is already selected here, so the pause alone holds the edit back; the same click
    // succeeds once reenableRowEditing has run.
    Window::clickName(list, 1); // at once again: no edit
    EXPECT_FALSE(list.rowView(1)->isEditing());
    list.reenableRowEditing(); // what the timer does 1.5 s later
    EXPECT_FALSE(list.rowEditingReenablePending());
    Window::clickName(list, 1);
    EXPECT_TRUE(list.rowView(1)->isEditing());

    // The shipped presets are never edited in place.
    w.chooser->setUserDefined(false, false);
    MacEqualizerPresetsViewController &shipped = w.predefined();
    Window::clickName(shipped, 0);
    // Ends the pause here too, so that the missing edit can be put down to the preset being
    // shipped and not to the click coming too soon.
    shipped.reenableRowEditing();
    Window::clickName(shipped, 0);
    EXPECT_FALSE(shipped.rowView(0)->isEditing());
    // Tool tips only in the user's list.
    EXPECT_TRUE(shipped.rowView(0)->presetNameField()->toolTip().isEmpty());
    EXPECT_TRUE(shipped.rowView(0)->presetDescriptionField()->toolTip().isEmpty());
    EXPECT_EQ(list.rowView(0)->presetNameField()->toolTip(), QStringLiteral("Click to edit the preset name."));
    EXPECT_EQ(list.rowView(0)->presetDescriptionField()->toolTip(),
              QStringLiteral("Click to edit the preset description."));
}

TEST(MacEqualizerPresetsWindow, TheKeyboardSelectsLoadsRenamesAndDeletes)
{
    Window w;
    w.add(QStringLiteral("Low"), true, {}, {{7, 100, 3}});
    w.add(QStringLiteral("High"), true, {}, {{8, 8000, 3}});
    w.chooser->setUserDefined(true, false);
    eqtest::settle();
    MacEqualizerPresetsViewController &list = w.user();
    QWidget *table = list.tableView();
    // Nothing is selected at first, so the first Down goes to row 0 and the second to row 1.
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(list.selectedRows(), QList<int>{1});
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(list.selectedRows(), QList<int>{0});
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(list.selectedRows(), QList<int>{0}) << "stays at the top";
    // The bands have no basis, so Return asks as a double click does.
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(w.mode.alerts->answer(QStringLiteral("OK")));
    ASSERT_TRUE(eqtest::settleUntil([&] { return eqtest::frequencies(*w.mode.music) == QList<double>{100}; }));
    w.mode.alerts->alerts.clear();
    QTest::keyClick(table, Qt::Key_F2);
    EXPECT_TRUE(list.rowView(0)->isEditing());
    // Takes the field out of editing before Delete is sent to the table, so that the key is meant
    // for the selected row and not for text being typed.
    list.rowView(0)->presetNameField()->setReadOnly(true);
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(w.mode.alerts->titles(), QStringList{QStringLiteral("Delete Preset")});
    EXPECT_EQ(w.mode.alerts->alerts.back().request.message,
              QStringLiteral("Permanently delete the preset named 'Low'?"));
}

TEST(MacEqualizerPresetsWindow, NamesAreShownAsTypedAndUnreadablePicturesAreDrawnAgain)
{
    // Installed before any preset exists, so that a renderer is at hand when the list meets the
    // picture it can't read.
    EqualizerController::installPresetImageRenderer();
    Window w;
    // Each part would come out differently if treated as something other than plain text: %@ and
    // %1 as placeholders, the ampersand as a shortcut mark, the tags as rich text.
    const QString odd = QStringLiteral("%@ & %1 <b>x</b>");
    const auto preset = w.add(odd, true);
    preset->setImage(QByteArray("not a picture at all"));
    w.chooser->setUserDefined(true, false);
    eqtest::settle();
    MacEqualizerPresetsViewController &list = w.user();
    ASSERT_EQ(list.numberOfRows(), 1);
    EXPECT_EQ(list.rowView(0)->presetNameField()->text(), odd);
    // The unreadable picture is drawn again and shown; the preset keeps its band.
    ASSERT_TRUE(eqtest::settleUntil([&] { return !list.rowView(0)->imageView()->pixmap().isNull(); }));
    // Drawing the picture again must leave the stored bands alone; add gave this preset one band.
    EXPECT_EQ(preset->equalizerFiltersAsPList().size(), 1);
    // Alerts carry the name as it is.
    list.rowPressed(0, {}, nullptr);
    list.delButtonPressed();
    EXPECT_EQ(w.mode.alerts->alerts.back().request.message,
              QStringLiteral("Permanently delete the preset named '%@ & %1 <b>x</b>'?"));
    ASSERT_TRUE(w.mode.alerts->answer(QStringLiteral("Cancel")));
    EXPECT_EQ(list.numberOfRows(), 1);
}

TEST(MacEqualizerPresetsWindow, RowsGrowWithTheirDetails)
{
    Window w;
    w.add(QStringLiteral("Short"), true, QStringLiteral("One line."));
    w.add(QStringLiteral("None"), true);
    w.add(QStringLiteral("Long"), true, QStringLiteral("First line\nSecond line\nThird line\nFourth line\nFifth line"));
    // Each run of five letters becomes a word of four and a space, so 102400 characters give 20480
    // words. The spaces allow the text to wrap, which makes the row tall.
    w.add(QStringLiteral("Huge"), true,
          QString(100 * 1024, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("word ")));
    w.chooser->setUserDefined(true, false);
    eqtest::settle();
    MacEqualizerPresetsViewController &list = w.user();
    // 80 is the least height: one line of details and no details at all both fit into it, and only
    // longer text makes a row grow.
    EXPECT_EQ(list.heightOfRow(0), 80);
    EXPECT_EQ(list.heightOfRow(1), 80);
    EXPECT_GT(list.heightOfRow(2), 80);
    EXPECT_GT(list.heightOfRow(3), list.heightOfRow(2));
    EXPECT_EQ(list.heightOfRow(9), 80) << "beyond the list";
    // heightOfRow is a computed value; this checks that the laid-out row really takes it, which
    // happens only after the layout has run.
    ASSERT_TRUE(eqtest::settleUntil([&] { return list.rowView(2)->height() == list.heightOfRow(2); }));
}

} // namespace presetstest
} // namespace
