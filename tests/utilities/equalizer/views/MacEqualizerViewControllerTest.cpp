// The equalizer pane on real controllers over a fixture store: binding and
// re-binding, bypass and its usage event, adding bands by double click and by
// the add button through the band-type popover, and the preset buttons.
#include "MacEqualizerViewController.h"
#include "CVLEqualizerFilter.h"
#include "CVLMacEqualizerControl.h"
#include "CVLMacEqualizerGraph.h"
#include "CVLMacEqualizerHandle.h"
#include "EqualizerModeFixture.h"
#include "MacEqualizerAddFilterViewController.h"
#include "MacEqualizerControlViewController.h"
#include "MacEqualizerPresetsWindowController.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
namespace panetest {

using eqmode::Mode;

// A pane in a shown window of the bench's size.
struct Shown {
    // The layout makes the window the parent of the pane's view. Members go in reverse order, so
    // the window is destroyed first and takes the view along, and the pane's own reference is
    // dropped after that.
    std::shared_ptr<MacEqualizerViewController> pane = MacEqualizerViewController::create();
    QWidget window;

    // With beforeLoading false the controller is set only after view() has been asked for, so the
    // pane has to fill widgets that already exist. Otherwise it has to remember the controller
    // until they do.
    explicit Shown(const std::shared_ptr<EqualizerController> &controller, bool beforeLoading = true)
    {
        if (beforeLoading)
            pane->setEqualizerController(controller);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane->view());
        if (!beforeLoading)
            pane->setEqualizerController(controller);
        // The fixed size keeps the graph's pixel scale the same from run to run, which the clicks
        // at computed points depend on.
        window.resize(960, 420);
        window.show();
        eqtest::settle();
    }
    // Closes the picker while the pane and its window are still there, since a test can end with
    // it open.
    ~Shown() { pane->closeAddFilterPopover(); }

    // Reads the frequencies from the controls on the graph instead of from the controller, so
    // waiting on this list also proves that the controls were rebuilt.
    QList<double> controlFrequencies() const
    {
        QList<double> out;
        for (auto *c : pane->controlManager().equalizerControls())
            out << c->equalizerControlHelper().filter()->frequency();
        return out;
    }
    // Uses the graph's own scale to find the pixel for a frequency and a gain. Rounding to a whole
    // pixel loses a little, so a band added at this point is compared with a tolerance.
    QPoint graphPoint(double hz, double gain) const
    {
        const CVLEqualizerGraphHelper &h = pane->equalizerGraph()->helper();
        return QPointF(h.pointForFrequency(hz), h.pointForGain(gain)).toPoint();
    }
    // Double-clicks the picker's row of that type.
    bool pick(int type)
    {
        // Relies on table row and index in filterTypes being the same. A type that isn't offered
        // gives false and no click, which the callers catch with ASSERT_TRUE.
        QTableWidget *table = pane->popoverViewController().tableView();
        const auto &types = pane->popoverViewController().filterTypes();
        for (int row = 0; row < types.size(); ++row)
            if (types.at(row).type() == type) {
                // Item rectangles are given in the coordinates of the viewport, so the event has
                // to go there and not to the table itself.
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, {},
                                   table->visualItemRect(table->item(row, 0)).center());
                return true;
            }
        return false;
    }
};

// A double click the graph counts itself (Qt gives no click count): two
// presses close in time and place.
void doubleClick(QWidget *widget, QPoint at)
{
    // Static, so time moves on by 10000 ms with every call and the first press can't be paired
    // with the last one of an earlier call. The first call sends its presses at 1010000 and
    // 1010050.
    static quint64 timestamp = 1000000;
    timestamp += 10000;
    for (int press = 0; press < 2; ++press)
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // For a release Qt reports the buttons still held afterwards, so the left button is
            // named as the cause but is missing from the state.
            QMouseEvent e(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            e.setTimestamp(timestamp + quint64(press) * 50);
            QApplication::sendEvent(widget, &e);
        }
}

// Alternations of drawn and empty pixels along a row: a dashed line has many.
int dashBreaks(const QImage &image, int row, int from, int to)
{
    // Counts changes and not dashes. Alphas of 255, 255, 0, 0, 255 give 2: one at the end of the
    // first dash and one at the start of the next. An unbroken line gives 0.
    int breaks = 0;
    bool was = qAlpha(image.pixel(from, row)) > 128;
    for (int x = from + 1; x < to; ++x) {
        const bool is = qAlpha(image.pixel(x, row)) > 128;
        breaks += is != was;
        was = is;
    }
    return breaks;
}

// Draws the graph into a transparent image of its own and counts the breaks along the line of gain
// 0. That works only while the curve is flat there, which holds for the test without bands.
int curveBreaks(MacEqualizerViewController &pane)
{
    CVLEqualizerGraphHelper &h = pane.equalizerGraph()->helper();
    // Grid, unity line and text are made invisible because they would cross or cover the scanned
    // row and be counted as part of the curve. The colours stay changed on the pane's helper
    // afterwards.
    h.setGraphLineColor(Qt::transparent);
    h.setGraphUnityGainLineColor(Qt::transparent);
    h.setGraphTextColor(Qt::transparent);
    const QSize size = pane.equalizerGraph()->size();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    h.drawEqualizerGraphRect(painter, QRectF(QPointF(), QSizeF(size)), true, false);
    painter.end();
    // 30 pixels are left out at either end, so that whatever the graph does at its edges has no
    // part in the count.
    return dashBreaks(image, int(h.pointForGain(0)), 30, size.width() - 30);
}

TEST(MacEqualizerViewController, BindingBeforeOrAfterLoadingAndFollowingTheSong)
{
    // Both orders have to end in the same state, so every check runs for each, with a new fixture
    // and a new pane per round.
    for (bool beforeLoading : {true, false}) {
        SCOPED_TRACE(beforeLoading ? "set before loading" : "set after loading");
        Mode mode({{0, 250, 3}, {0, 4000, -6}});
        Shown s(mode.music, beforeLoading);
        MacEqualizerViewController &pane = *s.pane;
        // The graph, the control manager, the control view and the picker each hold their own link
        // to the controller. Any one left unset would show or change the wrong song, so all are
        // checked.
        EXPECT_EQ(pane.equalizerGraph()->helper().dataSource(), mode.music.get());
        EXPECT_EQ(pane.equalizerGraph()->helper().delegate(), &pane);
        EXPECT_EQ(pane.equalizerGraph()->controlManager(), &pane.controlManager());
        EXPECT_EQ(pane.controlManager().dataSource(), mode.music);
        EXPECT_EQ(pane.eqControlViewController().equalizerController(), mode.music);
        EXPECT_EQ(pane.popoverViewController().dataSource(), mode.music);
        EXPECT_EQ(s.controlFrequencies(), QList<double>({250, 4000}));
        EXPECT_EQ(pane.eqGraphTitleLabel()->text(), QStringLiteral("Music"));
        EXPECT_EQ(pane.eqBypassedButton()->text(), QStringLiteral("Bypass"));
        EXPECT_EQ(pane.presetTextField()->text(), QStringLiteral("Preset:"));
        EXPECT_EQ(pane.controlName(), QStringLiteral("Select or Add an equalizer filter."));

        // The same controller again keeps every control as it is.
        const auto before = pane.controlManager().equalizerControls();
        pane.setEqualizerController(mode.music);
        eqtest::settle();
        // Compares the control pointers, so rebuilding equal controls would fail too. Setting the
        // same controller again must not cost the user the selection or a drag in progress.
        EXPECT_EQ(pane.controlManager().equalizerControls(), before);

        // A selected band; then the song changes under the controller.
        pane.controlManager().setSelectedControl(before.first());
        EXPECT_EQ(pane.eqControlViewController().control(), static_cast<CVLMacEqualizerControl *>(before.first()));
        EXPECT_NE(pane.controlName(), QStringLiteral("Select or Add an equalizer filter."));
        // Replaces the equalizer inside the same controller. The pane's controller never changes
        // here, so the new controls can only come from the pane following the controller's data.
        mode.music->setEqualizerData(mode.fixture.equalizer({{7, 80, 4}, {0, 1000, -3}, {8, 9000, 2}}));
        ASSERT_TRUE(eqtest::settleUntil([&] { return s.controlFrequencies() == QList<double>({80, 1000, 9000}); }));
        // The selected control belonged to the old bands. Manager and control view must both let
        // go of it, or the view would go on showing and editing a band that is no longer part of
        // the song.
        EXPECT_EQ(pane.controlManager().selectedControl(), nullptr);
        EXPECT_EQ(pane.eqControlViewController().control(), nullptr);
        EXPECT_FALSE(pane.eqControlViewController().valuesContainerView()->isVisible());
        for (auto *c : pane.controlManager().equalizerControls())
            EXPECT_EQ(c->equalizerControlView()->parentWidget(), pane.equalizerGraph());
    }
}

TEST(MacEqualizerViewController, BypassDashesTheCurveAndOnlyActivatingRecordsAnEvent)
{
    Mode mode;
    Shown s(mode.music);
    QTest::mouseClick(s.pane->eqBypassedButton(), Qt::LeftButton);
    ASSERT_TRUE(eqtest::settleUntil([&] { return s.pane->eqBypassedButton()->text() == QStringLiteral("Activate"); }));
    EXPECT_TRUE(mode.music->equalizerBypassed());
    // Without bands the curve runs flat at gain 0, so all the breaks come from the dashes.
    EXPECT_GT(curveBreaks(*s.pane), 20) << "dashed";
    eqtest::settle();
    // The settle before this gives a wrongly recorded event the time to arrive; checked at once,
    // the list could be empty only because it was too early.
    EXPECT_TRUE(mode.provider->recordedEvents().isEmpty());

    // Activated from another thread: the pane answers on the main thread.
    // (The store's context is the main queue's: the thread waits for it, so
    // the main thread keeps its events going meanwhile.)
    std::atomic<bool> done{false};
    std::thread activate([&] {
        mode.music->setEqualizerBypassed(false);
        done = true;
    });
    // Events are kept running until the thread reports that it is done, and only then is it
    // joined. Joining first would block the main thread while the other one waits for it.
    ASSERT_TRUE(eqtest::settleUntil([&] { return done.load(); }));
    activate.join();
    ASSERT_TRUE(eqtest::settleUntil([&] { return s.pane->eqBypassedButton()->text() == QStringLiteral("Bypass"); }));
    eqtest::settle();
    // The list holds the whole record, so it also shows that turning bypass on earlier added
    // nothing and that activating was recorded once.
    EXPECT_EQ(mode.provider->recordedEvents(), QStringList{MacEqualizerViewController::kBypassUsageEvent});
    EXPECT_EQ(mode.provider->eventValues.value(0), QVariant(QVariantMap()));
    EXPECT_EQ(curveBreaks(*s.pane), 0) << "solid";
}

TEST(MacEqualizerViewController, ADoubleClickAddsThePickedTypeWhereItWasClicked)
{
    Mode mode;
    Shown s(mode.music);
    const QPoint at = s.graphPoint(1000, -6);
    doubleClick(s.pane->equalizerGraph(), at);
    ASSERT_TRUE(s.pane->addFilterPopoverShown());
    EXPECT_EQ(s.pane->popoverViewController().filterTypes().size(), 10);
    EXPECT_EQ(s.pane->addFilterPopover()->height(), 618 + 2);
    ASSERT_TRUE(s.pick(CVLEqualizerFilterTypeParametric));
    EXPECT_FALSE(s.pane->addFilterPopoverShown());
    ASSERT_TRUE(eqtest::settleUntil([&] { return s.pane->controlManager().equalizerControls().size() == 1; }));
    const auto band = mode.music->equalizerFilters().value(0);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->type(), CVLEqualizerFilterTypeParametric);
    // Within the point the click landed on.
    EXPECT_NEAR(band->frequency(), 1000, 1000 * 0.01);
    EXPECT_NEAR(band->gain(), -6, 0.2);
    EXPECT_EQ(s.pane->controlManager().selectedControl(), s.pane->controlManager().equalizerControls().value(0));
}

TEST(MacEqualizerViewController, TheAddButtonTogglesThePopoverAndTheManagerPlacesTheBand)
{
    Mode mode({{0, 100, 0}, {0, 10000, 0}});
    Shown s(mode.music);
    QPushButton *add = s.pane->eqControlViewController().addFilterButton();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(s.pane->addFilterPopoverShown());
    // -1 stands for no clicked place: the add button names no frequency, so the manager has to
    // choose one. A double click on the graph carries its own.
    EXPECT_EQ(s.pane->addFilterFrequency(), -1);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_FALSE(s.pane->addFilterPopoverShown());

    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(s.pick(CVLEqualizerFilterTypeParametric));
    ASSERT_TRUE(eqtest::settleUntil([&] { return mode.music->equalizerFilters().size() == 3; }));
    // The new band is expected at index 1, between the two that were there. From 100 to 10000 Hz
    // is two decades of the logarithmic axis, more than is left on either side.
    const auto added = mode.music->equalizerFilters().value(1);
    // The widest free gap of the log axis lies between the two bands.
    EXPECT_GT(added->frequency(), 100);
    EXPECT_LT(added->frequency(), 10000);
    EXPECT_DOUBLE_EQ(added->gain(), 1);

    // With nine bands a double click offers nothing.
    for (double hz : {200.0, 300.0, 500.0, 700.0, 2000.0, 4000.0})
        mode.music->equalizerFilterAdd(CVLEqualizerFilterTypeParametric, hz, 0);
    // Three bands and the six added here make nine. The controls are awaited too, so that the
    // double click meets a graph that already knows it is full.
    ASSERT_TRUE(eqtest::settleUntil([&] { return s.pane->controlManager().equalizerControls().size() == 9; }));
    doubleClick(s.pane->equalizerGraph(), s.graphPoint(15000, 6));
    EXPECT_FALSE(s.pane->addFilterPopoverShown());
    EXPECT_EQ(mode.music->equalizerFilters().size(), 9);
}

TEST(MacEqualizerViewController, KeyboardOrderRunsFromBypassThroughTheBandsToTheAddButton)
{
    // The frequencies are out of order on purpose: the focus chain is compared with the order of
    // the manager's controls, whatever order the bands were given in.
    Mode mode({{0, 4000, 0}, {0, 100, 0}, {0, 900, 0}});
    Shown s(mode.music);
    QList<QWidget *> expected{s.pane->eqBypassedButton()};
    for (auto *c : s.pane->controlManager().equalizerControls())
        expected << static_cast<CVLMacEqualizerControl *>(c)->centerHandle();
    expected << s.pane->eqControlViewController().addFilterButton();
    // Checks direct neighbours, so a focusable or hidden widget slipped in between would fail as
    // well. Five widgets make four pairs; the bound stops before the last, which has no expected
    // successor.
    for (int i = 0; i + 1 < expected.size(); ++i)
        EXPECT_EQ(expected.at(i)->nextInFocusChain(), expected.at(i + 1)) << i;
}

TEST(MacEqualizerViewController, SavingIntoThePresetChecksFirstAndAsks)
{
    Mode mode({{0, 500, 3}});
    Shown s(mode.music);
    // No basis: nothing.
    s.pane->presetSaveButtonPressed();
    EXPECT_TRUE(mode.alerts->alerts.empty());

    // A shipped basis cannot be overwritten: the refusal alone.
    mode.fixture.preset(QStringLiteral("Shipped"), false, {{0, 800, -3}});
    mode.music->equalizerLoadPresetNamed(QStringLiteral("Shipped"));
    // Loading finishes later, and without a basis the save button does nothing, so the test must
    // not go on before the basis is there.
    ASSERT_TRUE(eqtest::settleUntil([&] { return mode.music->equalizerPresetBasis() != nullptr; }));
    mode.music->equalizerFilters().value(0)->setGain(5);
    eqtest::settle();
    s.pane->presetSaveButtonPressed();
    // The titles are compared as a whole list: a refusal followed by the overwrite question would
    // fail, because the question makes no sense for a preset that can't be written.
    EXPECT_EQ(mode.alerts->titles(), QStringList{QStringLiteral("Cannot Update Preset")});
    EXPECT_FALSE(mode.alerts->alerts.back().request.message.isEmpty());

    // A user basis: the question, and OK writes the bands into it.
    mode.alerts->alerts.clear();
    const auto mine = mode.fixture.preset(QStringLiteral("Mine"), true, {{0, 800, -3}});
    mode.music->equalizerLoadPresetNamed(QStringLiteral("Mine"));
    // Compared with the preset object itself. The basis is still Shipped until this load is done,
    // so waiting for just any basis would end too early.
    ASSERT_TRUE(eqtest::settleUntil([&] { return mode.music->equalizerPresetBasis() == mine; }));
    mode.music->equalizerFilters().value(0)->setGain(7);
    eqtest::settle();
    s.pane->presetSaveButtonPressed();
    ASSERT_EQ(mode.alerts->titles(), QStringList{QStringLiteral("Update Preset")});
    EXPECT_EQ(mode.alerts->alerts.back().request.message, QStringLiteral("Overwrite preset 'Mine' filter values?"));
    ASSERT_TRUE(mode.alerts->answer(QStringLiteral("OK")));
    // Reads the preset's stored bands and not the controller's, which have had gain 7 since the
    // edit. Only the overwrite after OK can bring 7 into the preset, where it was -3.
    ASSERT_TRUE(eqtest::settleUntil([&] {
        const auto bands = mine->equalizerFiltersAsPList();
        return bands.size() == 1 && bands.first().toMap().value(QStringLiteral("gain")).toDouble() == 7;
    }));
}

TEST(MacEqualizerViewController, AddingAPresetOpensItForNamingOrSaysWhyNot)
{
    Mode mode({{0, 500, 3}});
    Shown s(mode.music);
    s.pane->addPreset();
    auto &chooser = s.pane->presetsChooserViewController();
    // The chooser may still show the other list, and the row may not exist yet, so both pointers
    // are tested before isEditing is asked. All of it has to hold in the same pass.
    ASSERT_TRUE(eqtest::settleUntil([&] {
        const auto *list = chooser.currentVC();
        const auto *row = list ? list->rowView(0) : nullptr;
        return list == &chooser.userDefinedPresetsViewController() && row && row->isEditing();
    }));
    const auto basis = mode.music->equalizerPresetBasis();
    // The new preset becomes the basis of the bands it was made from, which is how the chooser
    // finds the row to select and open.
    ASSERT_TRUE(basis);
    EXPECT_EQ(chooser.userDefinedPresetsViewController().selectedRows(), QList<int>{0});
    EXPECT_FALSE(chooser.addedPreset());
    EXPECT_TRUE(MacEqualizerPresetsWindowController::sharedEqPresetsWindowController()->window()->isVisible());
    EXPECT_TRUE(mode.alerts->alerts.empty());

    // The same bands again make no second preset.
    s.pane->addPreset();
    // The first preset already holds these bands, so the second call has to end in a refusal, and
    // no mark of an added preset may be left to open a row later.
    EXPECT_EQ(mode.alerts->titles(), QStringList{QStringLiteral("Cannot Add Preset")});
    EXPECT_FALSE(mode.alerts->alerts.back().request.message.isEmpty());
    EXPECT_FALSE(chooser.addedPreset());
    // The window is shared by the whole run and outlives this test, so it is hidden again for the
    // tests that follow.
    MacEqualizerPresetsWindowController::sharedEqPresetsWindowController()->close();
}

// One window for the whole run: closing it hides it; the presets button
// shows the same window again, its chooser on the list it showed.
TEST(MacEqualizerViewController, ThePresetsWindowLastsTheRunThroughClosingAndShowingAgain)
{
    Mode mode({{0, 500, 3}});
    Shown s(mode.music);
    s.pane->presetsButtonPressed();
    const auto controller = MacEqualizerPresetsWindowController::sharedEqPresetsWindowController();
    // A QPointer turns null when its widget is deleted, so the test can notice a window destroyed
    // by closing. A plain pointer would be left dangling.
    const QPointer<QWidget> window = controller->window();
    ASSERT_TRUE(eqtest::settleUntil([&] { return window->isVisible(); }));
    auto &chooser = controller->presetsChooserVC();
    // Picks the user's list before closing, so that the last check can tell a kept choice from a
    // chooser that was set up anew.
    chooser.setUserDefined(true, false);
    controller->close();
    // Lets work queued by the close run before the pointer is tested, since a deletion may come
    // only after close has returned.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    ASSERT_TRUE(window) << "closing deleted the window";
    EXPECT_FALSE(window->isVisible());

    s.pane->presetsButtonPressed();
    // Controller and window are both compared with the ones from before the close: a new window
    // under the old controller would lose the chooser's state just as well.
    EXPECT_EQ(MacEqualizerPresetsWindowController::sharedEqPresetsWindowController(), controller);
    EXPECT_EQ(controller->window(), window.data());
    EXPECT_TRUE(eqtest::settleUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(chooser.currentVC(), &chooser.userDefinedPresetsViewController()) << "no basis: the list shown stays";
    controller->close();
}

} // namespace panetest
} // namespace
