// The band-type picker and the music/input choice of the equalizer mode.
#include "MacEqualizerChoiceViewController.h"
#include "CVLEqualizerFilter.h"
#include "EqualizerModeFixture.h"
#include "MacEqualizerAddFilterViewController.h"
#include "MacEqualizerPresetsWindowController.h"
#include "MacEqualizerViewController.h"
#include "NSImage_CVLEnhancements.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace choicetest {

using eqmode::Mode;

// For each set of bands the picker must list the types still allowed, in row order, and report a
// height that fits them.
TEST(MacEqualizerAddFilterViewController, OffersWhatMayStillBeAdded)
{
    struct Case {
        std::initializer_list<eqtest::Band> bands;
        QList<int> types;
        double height;
    };
    // A low shelf takes 7, 9, 2 and 4 off the full list, and a low pass takes 8, 10, 1 and 3,
    // which leaves 0 and 6 when both are there. Parametric and band stop bands take nothing away.
    // The heights come to 62 a row less 2: 10 rows give 618, 6 give 370 and 2 give 122.
    const Case cases[] = {
        {{}, {0, 6, 7, 9, 2, 4, 8, 10, 1, 3}, 618},
        {{{CVLEqualizerFilterTypeLowShelf, 80, 3}}, {0, 6, 8, 10, 1, 3}, 370},
        {{{CVLEqualizerFilterTypeLowShelf, 80, 3}, {CVLEqualizerFilterTypeLowPass, 9000, 0}}, {0, 6}, 122},
        {{{CVLEqualizerFilterTypeParametric, 500, 3}, {CVLEqualizerFilterTypeBandStop, 900, 0}},
         {0, 6, 7, 9, 2, 4, 8, 10, 1, 3},
         618},
    };
    for (const Case &c : cases) {
        // A new Mode for each case, so the bands of one case cannot limit the next. It is declared
        // before the picker and therefore outlives it.
        Mode mode(c.bands);
        MacEqualizerAddFilterViewController picker;
        picker.setDataSource(mode.music);
        QList<int> picked;
        picker.setSelectionBlock([&](int type) { picked << type; });
        picker.view()->resize(360, int(picker.height()));
        picker.view()->show();
        eqtest::settle();
        QList<int> types;
        for (const auto &t : picker.filterTypes())
            types << t.type();
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(picker.height(), c.height);
        // Fatal on a mismatch, because the clicks below look up the item of the last row.
        ASSERT_EQ(picker.tableView()->rowCount(), c.types.size());

        // A double click on the last row picks it; below the rows, nothing.
        QTableWidget *table = picker.tableView();
        // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and
        // not to the table.
        const QRect last = table->visualItemRect(table->item(table->rowCount() - 1, 0));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, last.center());
        // This click lands 20 pixels under the last row; the check after it expects one pick in
        // total, so a pick made here would show as a second entry.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(10, last.bottom() + 20));
        EXPECT_EQ(picked, QList<int>{c.types.last()});
    }
    // No data source offers every type but Band Pass.
    EXPECT_EQ(CVLEqualizerFilterTypeObject::filterTypeArray(nullptr).size(), 10);
}

// Band Pass and numbers outside 0 to 10 get the shared default picture, while the other types need
// a picture, a name and a description.
TEST(MacEqualizerAddFilterViewController, TypesWithoutAPictureOfTheirOwnShowTheDefault)
{
    // Images compare by size and pixels, so the default is fetched at the picker's own side length
    // and at scale 2.
    const QImage fallback = NSImage_CVLEnhancements::imageNamed(
        QStringLiteral("label_eq_filter_default"),
        QSizeF(MacEqualizerAddFilterViewController::kImageSide, MacEqualizerAddFilterViewController::kImageSide), 2.0);
    // Two null images compare equal, so without this check a missing default would let the
    // comparisons below pass.
    ASSERT_FALSE(fallback.isNull());
    // 11 is the first number past the known types, 42 lies far beyond them and -1 below them.
    for (int type : {int(CVLEqualizerFilterTypeBandPass), 11, 42, -1}) {
        const CVLEqualizerFilterTypeObject object(type);
        EXPECT_EQ(object.image(), fallback) << type;
    }
    const CVLEqualizerFilterTypeObject unknown(42);
    EXPECT_EQ(unknown.name(), QStringLiteral("Undefined Filter Type"));
    // 0 to 10 are eleven numbers; without Band Pass ten remain, as many as
    // filterTypeArray(nullptr) offers in the test above.
    for (int type = 0; type <= 10; ++type) {
        if (type == CVLEqualizerFilterTypeBandPass)
            continue;
        const CVLEqualizerFilterTypeObject object(type);
        EXPECT_FALSE(object.image().isNull()) << type;
        EXPECT_NE(object.image(), fallback) << type << " has a picture of its own";
        EXPECT_FALSE(object.name().isEmpty());
        EXPECT_FALSE(object.eqDescription().isEmpty());
    }
}

TEST(MacEqualizerChoiceViewController, FirstStartShowsMusicAndTheChoiceIsRestoredAtOnce)
{
    Mode mode;
    // Declared outside the block: this map is what carries the choice from the first controller to
    // the second.
    QVariantMap saved;
    {
        auto choice = std::make_shared<MacEqualizerChoiceViewController>();
        QVariantMap before;
        choice->encodeRestorableState(before);
        EXPECT_TRUE(before.isEmpty()) << "nothing decided yet";
        choice->view()->resize(960, 460);
        choice->view()->show();
        eqtest::settle();
        ASSERT_EQ(choice->currentEqVC(), &choice->mediaEqVC());
        EXPECT_EQ(choice->mediaEqVC().equalizerController(), mode.music);
        EXPECT_TRUE(choice->musicButton()->isChecked());
        EXPECT_FALSE(choice->inputButton()->isChecked());
        QTest::mouseClick(choice->inputButton(), Qt::LeftButton);
        EXPECT_EQ(choice->currentEqVC(), &choice->inputEqVC());
        EXPECT_EQ(choice->inputEqVC().equalizerController(), mode.input);
        EXPECT_TRUE(choice->inputButton()->isChecked());
        // Switching panes has to ask for the state to be saved again. How often it asks is left
        // open, so the count is only compared with 0.
        EXPECT_GT(mode.provider->invalidations, 0);
        choice->encodeRestorableState(saved);
    }
    // A missing key would give an invalid variant, which differs from false, so this also proves
    // that the key was written.
    EXPECT_EQ(saved.value(QStringLiteral("showMusicEQ")), QVariant(false));

    // Restored before loading: input at once, without a transition.
    auto restored = std::make_shared<MacEqualizerChoiceViewController>();
    restored->restoreState(saved);
    restored->view()->resize(960, 460);
    restored->view()->show();
    // There is no settle() between show() and these checks, so a switch that still needed the
    // event loop would fail here.
    EXPECT_EQ(restored->currentEqVC(), &restored->inputEqVC());
    EXPECT_TRUE(restored->inputEqVC().view()->isVisible());
    EXPECT_TRUE(restored->didRestoreStateFromCoder());

    // Restoration data of the wrong kind counts as absent: music.
    for (const QVariant &wrong :
         {QVariant(QStringLiteral("no")), QVariant(0), QVariant(QVariantList{false}), QVariant()}) {
        // The integer 0 is the telling value: a plain toBool() would make it false and open the
        // input pane. Only a real bool may decide.
        auto choice = std::make_shared<MacEqualizerChoiceViewController>();
        choice->restoreState({{QStringLiteral("showMusicEQ"), wrong}});
        choice->loadViewIfNeeded();
        EXPECT_EQ(choice->currentEqVC(), &choice->mediaEqVC()) << wrong.typeName();
    }
}

// The two controllers rest on presets from different lists, one user-defined and one predefined,
// so a change of pane must change both the chooser's controller and the list it shows.
TEST(MacEqualizerChoiceViewController, AnOpenPresetsWindowFollowsThePaneShown)
{
    Mode mode({{0, 500, 3}}, {{0, 700, -3}});
    // The flag decides the list: false puts the preset among the predefined ones, true among the
    // user's own. Each preset has the same band as the controller that loads it.
    const auto shipped = mode.fixture.preset(QStringLiteral("Shipped"), false, {{0, 700, -3}});
    const auto mine = mode.fixture.preset(QStringLiteral("Mine"), true, {{0, 500, 3}});
    mode.music->equalizerLoadPresetNamed(QStringLiteral("Mine"));
    mode.input->equalizerLoadPresetNamed(QStringLiteral("Shipped"));
    // The basis may arrive after the load call has returned, and the chooser picks its list by it,
    // so both are awaited before the window opens.
    ASSERT_TRUE(eqtest::settleUntil([&] { return mode.music->equalizerPresetBasis() == mine; }));
    ASSERT_TRUE(eqtest::settleUntil([&] { return mode.input->equalizerPresetBasis() == shipped; }));

    auto choice = std::make_shared<MacEqualizerChoiceViewController>();
    choice->view()->resize(960, 460);
    choice->view()->show();
    choice->mediaEqVC().showPresets();
    auto &chooser = MacEqualizerPresetsWindowController::sharedEqPresetsWindowController()->presetsChooserVC();
    ASSERT_TRUE(
        eqtest::settleUntil([&] { return chooser.currentVC() == &chooser.userDefinedPresetsViewController(); }));
    EXPECT_EQ(chooser.equalizerController(), mode.music);

    // The chooser must have the input controller as soon as this call returns; the change of list
    // may take some turns of the event loop and is polled.
    choice->setShowMusicEQ(false);
    EXPECT_EQ(chooser.equalizerController(), mode.input);
    ASSERT_TRUE(eqtest::settleUntil([&] { return chooser.currentVC() == &chooser.predefinedPresetsViewController(); }));
    const auto &list = chooser.predefinedPresetsViewController();
    // Waits for a selection because first() must not be called on an empty list.
    ASSERT_TRUE(eqtest::settleUntil([&] { return !list.selectedRows().isEmpty(); }));
    const int row = list.selectedRows().first();
    EXPECT_EQ(list.rowView(row)->objectValue(), shipped);
    // The window is shared by the whole run, so it is closed here and not left open for later
    // tests.
    MacEqualizerPresetsWindowController::sharedEqPresetsWindowController()->close();
}

} // namespace choicetest
} // namespace
