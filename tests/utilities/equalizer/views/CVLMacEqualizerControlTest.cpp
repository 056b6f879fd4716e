// The band control view: its values for the value fields, its mouse entry
// points, tool tips, layout and painting; the centre handle's keys; the
// gesture recognizer.
#include "CVLKeyValueObserver.h"
#include "CVLMacEqualizerGestureRecognizer.h"
#include "CVLMacEqualizerHandle.h"
#include "EqualizerControllerFixture.h"
#include "EqualizerPaneStandIn.h"
#include "NSImage_CVLEnhancements.h"
#include "Responder.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace controlviewtest {

using eqtest::Band;
using eqtest::Fixture;
using eqviews::PaneStandIn;

// The parts one test works on, in an order that matters: the fixture makes the controller, and the
// pane is declared last so that it goes before the controller it was built with.
struct Board {
    Fixture fixture;
    std::shared_ptr<EqualizerController> controller = fixture.controller();
    std::unique_ptr<PaneStandIn> pane;

    explicit Board(std::initializer_list<Band> bands)
    {
        controller->setFrequencyRange({20, 22040});
        controller->setGainRange({-96, 24});
        controller->setEqualizerData(fixture.equalizer(bands));
        eqtest::settle();
        // The size is given explicitly because the painting tests render into images of the same
        // 836 by 300 points.
        pane = std::make_unique<PaneStandIn>(controller, QSize(836, 300));
        eqtest::settle();
    }
    // The middle of a band's centre handle in graph coordinates, worked out from the current
    // frames. The handle moves with its band, so ask again after a change instead of keeping the
    // point.
    QPointF centre(qsizetype i) const
    {
        const auto &h = pane->control(i)->equalizerControlHelper();
        return h.centerHandleFrame().center() + h.frame().topLeft();
    }
};

TEST(CVLMacEqualizerControl, ValueSlotsFollowWhatTheBandHas)
{
    // Parameter 6 is the gain and 7 the resonance. With a bandwidth the gain sits in slot 3;
    // without one it moves to slot 2 and a resonance takes slot 3. Type 3, with a resonance alone,
    // has that in slot 2. A disabled slot keeps its parameter number but has an empty label.
    const struct {
        int type;
        bool bandwidthEnabled, param2Enabled, param3Enabled;
        int param2, param3;
        const char *label2, *label3;
    } cases[] = {
        {0, true, false, true, 7, 6, "", "Gain"},          // bandwidth and gain
        {9, false, true, true, 6, 7, "Gain", "Resonance"}, // resonance and gain
        {3, false, true, false, 7, 6, "Resonance", ""},    // resonance only
        {8, false, true, false, 6, 7, "Gain", ""},         // gain, neither bandwidth nor resonance
        {1, false, false, false, 6, 7, "", ""},            // neither
    };
    for (const auto &c : cases) {
        Board b({{c.type, 1000, 6}});
        const auto &v = b.pane->control(0)->values();
        const std::string what = "type " + std::to_string(c.type);
        EXPECT_EQ(v.value("bandwidthEnabled").toBool(), c.bandwidthEnabled) << what;
        EXPECT_EQ(v.value("param2Enabled").toBool(), c.param2Enabled) << what;
        EXPECT_EQ(v.value("param3Enabled").toBool(), c.param3Enabled) << what;
        EXPECT_EQ(v.value("param2Parameter").toInt(), c.param2) << what;
        EXPECT_EQ(v.value("param3Parameter").toInt(), c.param3) << what;
        EXPECT_EQ(v.value("param2Label").toString(), QString::fromLatin1(c.label2)) << what;
        EXPECT_EQ(v.value("param3Label").toString(), QString::fromLatin1(c.label3)) << what;
        // Mirrors are filled when the band is attached.
        EXPECT_EQ(v.value("frequency").toDouble(), 1000) << what;
        EXPECT_EQ(v.value("typeString").toString(), CVLEqualizerFilter::typeToString(c.type)) << what;
        EXPECT_FALSE(v.value("nameString").toString().isEmpty()) << what;
        // The gain's tool tip goes with parameter 6, whichever slot holds it and even when that
        // slot is disabled, as for type 3.
        const QString gainSlot = c.param2 == 6 ? "param2" : "param3";
        EXPECT_EQ(v.value(gainSlot + "FieldToolTip").toString(), QStringLiteral("Set the gain for the current filter."))
            << what;
    }
}

TEST(CVLMacEqualizerControl, EmptyWritesReannounceAndUnitsSetTheBandwidthParameter)
{
    Board b({{0, 1000, 6}});
    auto &v = b.pane->control(0)->values();
    int announced = 0;
    const auto watcher = std::make_shared<pf::Object>();
    // The token has a name so that it lives until the end of the test instead of being dropped at
    // the end of this statement.
    [[maybe_unused]] const auto token = CVLKeyValueObserver::addKvoWithObject(
        v.shared_from_this(), watcher.get(), QStringLiteral("frequency"), pf::KeyValueObservingOptionNew,
        [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) { ++announced; });
    // An empty value, as from a cleared field, must not reach the band. It is announced all the
    // same, so that whoever shows the frequency reads the old 1000 again.
    v.setFrequency(QVariant());
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(b.pane->band(0)->frequency(), 1000);
    // Type 0 has its gain in slot 3, so this write by key must arrive as the band's gain and come
    // back in the mirrored value.
    EXPECT_OK(v.setValueForKey(QStringLiteral("param3Value"), 3.0));
    eqtest::settle();
    EXPECT_EQ(b.pane->band(0)->gain(), 3);
    EXPECT_EQ(v.value("param3Value").toDouble(), 3);
    // Units 0, 1 and 2 give parameters 3, 4 and 5. Anything above, tried here with 3 and 7, is
    // treated like 2 and gives 5.
    for (int units : {0, 1, 2, 3, 7}) {
        v.doSetBandwidthUnits(units);
        EXPECT_EQ(v.value("bandwidthParameter").toInt(), units <= 2 ? units + 3 : 5) << units;
    }
}

TEST(CVLMacEqualizerControl, MouseEntryPointsAndClickCounts)
{
    Board b({{0, 1000, 6}});
    auto *control = b.pane->control(0);
    const QPointF centre = b.centre(0);
    // Unselected: only the centre handle answers.
    EXPECT_FALSE(control->handleMouseDown(QPointF(5, 5)));
    // The middle of the body handle, which is no target while the band is unselected: the lookup
    // answers 0, for no handle.
    const QPointF strip = control->equalizerControlHelper().bodyHandleFrame().center() +
                          control->equalizerControlHelper().frame().topLeft();
    EXPECT_EQ(control->handleForPoint(strip), 0);
    EXPECT_TRUE(control->handleMouseDown(centre));
    // A recognized drag keeps going off the handle.
    EXPECT_TRUE(control->handleMouseDragged(centre + QPointF(0, 40)));
    EXPECT_TRUE(control->handleMouseDragged(centre + QPointF(0, 80)));
    // A click count of 0 marks this release as the end of a drag and not as a click.
    EXPECT_TRUE(control->handleMouseUp(centre + QPointF(0, 80), 0));
    // Ends the movement the drag started, so that the positions read below are final.
    control->finishAnimation();

    // Click counts: even counts are double taps (bypass toggles), odd ones single.
    const struct {
        // Zero is even too, but it means no click and must not toggle.
        int clicks;
        bool toggles;
    } cases[] = {{2, true}, {3, false}, {4, true}, {1, false}, {0, false}};
    for (const auto &c : cases) {
        // Lays out at once, so that the centre read next is where the handle really is after the
        // previous round.
        b.pane->control(0)->equalizerControlLayoutAnimated(false);
        const QPointF at = b.centre(0);
        const bool before = b.pane->band(0)->bypass();
        (void)control->handleMouseUp(at, c.clicks); // the bypass toggle below is the check
        // Compared with the state just before, because the bypass carries over from row to row: on
        // after 2, unchanged by 3, off again after 4.
        EXPECT_EQ(b.pane->band(0)->bypass() != before, c.toggles) << c.clicks;
    }
}

TEST(CVLMacEqualizerControl, SideToolTipsOnlyWhileSelectedAndOneLayoutPerResize)
{
    Board b({{0, 1000, 6}});
    auto *control = b.pane->control(0);
    control->equalizerControlLayoutAnimated(false);
    // Looks up the tip at the left handle's present place. The handle's rectangle is read anew on
    // each call because selecting the band lays the control out again.
    auto sideTip = [&] {
        const auto p = control->painted();
        return control->toolTipAt(p.leftHandle.center());
    };
    // Fires the timer's work directly instead of waiting for it. For an unselected control that
    // must still set no side tips.
    control->toolTipUpdateTimerExpired();
    EXPECT_TRUE(sideTip().isEmpty()) << "unselected: none";
    b.pane->manager->setSelectedControl(control);
    control->finishAnimation();
    // Selecting has asked for new tips, but they wait for the timer, so that tip areas are not set
    // up for a layout still in motion.
    EXPECT_TRUE(control->toolTipUpdatePending());
    EXPECT_TRUE(sideTip().isEmpty()) << "not before the layout has rested";
    control->toolTipUpdateTimerExpired();
    EXPECT_EQ(sideTip(), QStringLiteral("Drag this handle to adjust the filter's bandwidth. Click the handle to switch "
                                        "between symmetric and asymmetric mode."));
    EXPECT_TRUE(control->centerHandle()->toolTip().contains(QStringLiteral("Double click to bypass")));

    b.pane->graph.show();
    eqtest::settle();
    // The graph is shown and settled before counting, so that layouts caused by showing it are not
    // taken for those of the resize.
    const int before = control->layoutCount();
    b.pane->graph.resize(900, 320);
    eqtest::settle();
    // However many ways the resize reaches the control, they must add up to a single layout.
    EXPECT_EQ(control->layoutCount(), before + 1);
    // The control is as large as the whole graph, not just its handle, and has to follow the
    // graph's size.
    EXPECT_EQ(control->size(), QSize(900, 320));
}

// Animated moves: a gain crossing zero takes the resonance parts into the
// centre handle and out on the other side; a plain change moves straight.
TEST(CVLMacEqualizerControl, ResonancePartsCrossTheZeroLineThroughTheCentre)
{
    // With the clock off, an animation moves just as far as the test advances it. The switch is
    // static and so holds for all controls, which is why the test turns it on again at its end.
    CVLMacEqualizerControl::setAnimationsRunByTheClock(false);
    Board b({{10, 2000, -6}});
    auto *control = b.pane->control(0);
    b.pane->manager->setSelectedControl(control);
    control->finishAnimation();
    const double y0 = b.pane->graph.helper().pointForGain(0);
    // y grows downwards, so smaller means higher. A cut has its centre handle below the zero line,
    // and the resonance parts keep to the opposite side.
    EXPECT_LT(control->painted().resonanceEdge.center().y(), y0) << "a cut: above the zero line";
    b.pane->band(0)->setGain(6);
    eqtest::settle(); // the band's observation lays out, animated
    // From -6 to 6 dB the parts change sides, which takes two phases; the steps below make sense
    // for such a move alone.
    ASSERT_TRUE(control->twoPhaseResonanceMove());
    // One full duration covers the first phase, which ends with the parts inside the centre
    // handle. The second call runs the way out.
    control->advanceAnimation(CVLMacEqualizerControl::kAnimationMilliseconds);
    const auto middle = control->painted();
    EXPECT_NEAR(middle.resonanceEdge.center().y(), middle.centre.center().y(), 1e-6) << "in the centre handle";
    control->advanceAnimation(CVLMacEqualizerControl::kAnimationMilliseconds);
    eqtest::settle();
    EXPECT_GT(control->painted().resonanceEdge.center().y(), y0) << "a boost: below the zero line";

    // From 6 to 9 dB the sign stays the same, so the parts need not pass through the centre.
    b.pane->band(0)->setGain(9);
    eqtest::settle();
    EXPECT_TRUE(control->animating());
    EXPECT_FALSE(control->twoPhaseResonanceMove()) << "the same side: a straight move";
    control->finishAnimation();
    CVLMacEqualizerControl::setAnimationsRunByTheClock(true);
}

// The centre handle's pixels: the selected image at the band's point, at ratio 1 and 2.
TEST(CVLMacEqualizerControl, PaintsItsHandlesAtRatioOneAndTwo)
{
    for (qreal ratio : {1.0, 2.0}) {
        Board b({{0, 1000, -12}});
        b.pane->manager->setSelectedControl(b.pane->control(0));
        b.pane->control(0)->finishAnimation();
        // The image is sized in device pixels, 1672 by 600 at ratio 2, while the ratio set on it
        // lets the painting go on in points.
        QImage image(QSize(836, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        // The flags ask for the child widgets, which include the controls, but not for the window
        // background.
        b.pane->graph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPointF c = b.centre(0);
        // The ring of the handle is white, its middle dot too.
        const QColor middle = image.pixelColor((c * ratio).toPoint());
        EXPECT_GT(middle.red(), 200) << ratio;
        // The gain area: the pane's orange between the zero line and the gain.
        const auto &g = b.pane->graph.helper();
        // Halfway between the zero line and -12 dB, and 20 points to the right so that the centre
        // handle does not cover the spot.
        const QPointF inArea(c.x() + 20, (g.pointForGain(0) + g.pointForGain(-12)) / 2);
        const QColor area = image.pixelColor((inArea * ratio).toPoint());
        // A clear lead of red over blue is enough to tell orange from grey or black without
        // depending on the exact shade.
        EXPECT_GT(area.red(), area.blue() + 40) << ratio;
        // The side handles sit above the zero line for a cut.
        const auto p = b.pane->control(0)->painted();
        EXPECT_LT(p.body.center().y(), g.pointForGain(0)) << ratio;
        // Four points right of the handle's middle, where its image must have left something
        // brighter than the black fill.
        const QColor side =
            image.pixelColor((QPointF(p.rightHandle.center().x() + 4, p.rightHandle.center().y()) * ratio).toPoint());
        EXPECT_GT(side.red(), 40) << ratio;
    }
}

// The pane names its images; the control renders them for the device it is
// painted on and again for the window's ratio when the window changes screen.
// A ratio that keeps their sizes in points keeps the layout; one that does not
// lays the control out once.
TEST(CVLMacEqualizerControl, NamedImagesFollowThePixelRatio)
{
    using Getter = QImage (CVLEqualizerControlHelper::*)() const;
    // Each getter with the image it must return. The last row is the image in use at the moment,
    // which is the selected one because the test selects a band that is not bypassed.
    const struct {
        Getter get;
        const char *name;
    } imageSlots[] = {
        {&CVLEqualizerControlHelper::centerHandleNormalImage, "handle_eq_enabled"},
        {&CVLEqualizerControlHelper::centerHandleHighlightedImage, "handle_eq_pressed"},
        {&CVLEqualizerControlHelper::centerHandleSelectedImage, "handle_eq_selected"},
        {&CVLEqualizerControlHelper::centerHandleBypassedImage, "handle_eq_disabled"},
        {&CVLEqualizerControlHelper::centerHandleBypassedSelectedImage, "handle_eq_bypassed"},
        {&CVLEqualizerControlHelper::sideHandleImage, "handle_eq_bw_right"},
        {&CVLEqualizerControlHelper::sideHandleHighlightedImage, "handle_eq_bw_right_pressed"},
        {&CVLEqualizerControlHelper::horizontalLineImage, "line_eq_bw_horizontal"},
        {&CVLEqualizerControlHelper::verticalLineImage, "line_eq_bw_vertical"},
        {&CVLEqualizerControlHelper::centerHandleImage, "handle_eq_selected"},
    };
    // Images have whole pixels, so a fractional ratio can change their size in points: 21 points
    // would need 26.25 pixels at 1.25. Ratios 2 and 3 multiply whole points to whole pixels.
    const struct {
        qreal ratio;
        bool sameSizes;
    } cases[] = {{2, true}, {3, true}, {1.25, false}};
    for (const auto &c : cases) {
        Board b({{0, 1000, -12}});
        b.pane->manager->setSelectedControl(b.pane->control(0));
        auto *control = b.pane->control(0);
        control->finishAnimation();
        const auto &h = control->equalizerControlHelper();
        const qreal window = control->devicePixelRatioF();
        // The case means something only if the ratio rendered for differs from the window's, so
        // the test needs a window at none of the three ratios.
        ASSERT_NE(window, c.ratio);
        // Checks the whole set against images loaded directly for the given ratio. This comparison
        // is by content, while the cache keys below ask for the very same image data.
        auto expectImagesFor = [&](qreal ratio, const char *when) {
            EXPECT_EQ(control->imageRatio(), ratio) << when << " " << c.ratio;
            for (const auto &slot : imageSlots)
                EXPECT_EQ((h.*slot.get)(),
                          NSImage_CVLEnhancements::imageNamed(QString::fromLatin1(slot.name), {}, ratio))
                    << slot.name << " " << when << " " << c.ratio;
            // The handle widget holds an image of its own, which would stay at the old ratio if
            // the control renewed the helper's images alone.
            EXPECT_EQ(control->centerHandle()->image().cacheKey(), h.centerHandleImage().cacheKey())
                << when << " " << c.ratio;
            EXPECT_EQ(h.sideHandleImage().devicePixelRatio(), ratio) << when << " " << c.ratio;
        };
        auto renderAt = [&](qreal ratio) {
            QImage image(QSize(836, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            b.pane->graph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        };
        // Painted at the window's ratio: the images stay as they are.
        const qint64 shownKey = h.sideHandleImage().cacheKey();
        renderAt(window);
        EXPECT_EQ(h.sideHandleImage().cacheKey(), shownKey) << c.ratio;
        expectImagesFor(window, "shown");
        // Layout count and centre frame from before the ratio changes, to tell a mere exchange of
        // images from a new layout.
        const int layouts = control->layoutCount();
        const QRectF centre = control->painted().centre;

        renderAt(c.ratio);
        expectImagesFor(c.ratio, "rendered");
        // New images of the same size in points cost no layout. At 1.25 the sizes differ, which
        // must lead to one layout and no more.
        EXPECT_EQ(control->layoutCount(), layouts + (c.sameSizes ? 0 : 1)) << c.ratio;
        if (c.sameSizes)
            EXPECT_EQ(control->painted().centre, centre) << c.ratio;
        else
            EXPECT_GT(control->painted().centre.width(), centre.width()) << c.ratio;

        // The event Qt sends to a widget when its window changes screen, sent by hand here. The
        // window has not moved, so its ratio is still the first one, and the control must go back
        // to it.
        QEvent screenChange(QEvent::ScreenChangeInternal);
        QCoreApplication::sendEvent(control, &screenChange);
        expectImagesFor(window, "screen change");
        // Back at a ratio it has rendered for, the control hands over the same images.
        EXPECT_EQ(h.sideHandleImage().cacheKey(), shownKey) << c.ratio;
        // After 1.25 this also shows that the layout returned to the original sizes along with the
        // images.
        EXPECT_EQ(control->painted().centre, centre) << c.ratio;
        // The same ratio again renders nothing.
        const qint64 key = h.sideHandleImage().cacheKey();
        QCoreApplication::sendEvent(control, &screenChange);
        EXPECT_EQ(h.sideHandleImage().cacheKey(), key) << c.ratio;
    }
}

TEST(CVLMacEqualizerHandle, KeysChangeTheFocusedBand)
{
    // Shift turns left and right from frequency to bandwidth, and up and down from gain to
    // resonance. Where the parameter is empty, the last field has no meaning and is not looked at.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int type;
        const char *parameter; // what changes, or "" for nothing
        bool up;
    } cases[] = {
        {Qt::Key_Right, {}, 0, "frequency", true},
        {Qt::Key_Left, {}, 0, "frequency", false},
        {Qt::Key_Up, {}, 0, "gain", true},
        {Qt::Key_Down, {}, 0, "gain", false},
        {Qt::Key_Right, Qt::ShiftModifier, 0, "bandwidth", true},
        {Qt::Key_Left, Qt::ShiftModifier, 0, "bandwidth", false},
        {Qt::Key_Up, Qt::ShiftModifier, 9, "resonance", true},
        {Qt::Key_Down, Qt::ShiftModifier, 9, "resonance", false},
        {Qt::Key_Up, Qt::ShiftModifier, 0, "", false},    // no resonance: unchanged
        {Qt::Key_Right, Qt::ShiftModifier, 8, "", false}, // no bandwidth: unchanged
    };
    for (const auto &c : cases) {
        Board b({{c.type, 1000, 3}});
        b.pane->graph.show();
        auto *handle = b.pane->control(0)->centerHandle();
        // A widget gets the keyboard focus once its window is active too, so both calls are needed
        // for the handle to count as focused.
        handle->setFocus();
        QApplication::setActiveWindow(&b.pane->graph);
        const auto band = b.pane->band(0);
        // Reads all four values at once, so that a key that changes a second one besides its own
        // is noticed.
        auto values = [&] {
            return std::map<std::string, double>{{"frequency", band->frequency()},
                                                 {"gain", band->gain()},
                                                 {"bandwidth", band->bandwidth()},
                                                 {"resonance", band->resonance()}};
        };
        const auto before = values();
        QTest::keyClick(handle, Qt::Key(c.key), c.modifiers);
        const auto after = values();
        const std::string what = std::to_string(c.key) + " type " + std::to_string(c.type);
        // Nothing was selected before the key, so the key itself must have selected the band. This
        // holds for the rows too in which no value changes.
        EXPECT_EQ(b.pane->manager->selectedControl(), b.pane->control(0)) << "selected first: " << what;
        for (const auto &[name, value] : before) {
            // Compares the text, not the pointer. An empty parameter matches none of the names, so
            // all four values must then be equal to before.
            if (name == c.parameter)
                EXPECT_EQ(after.at(name) > value, c.up) << what << " " << name;
            else
                EXPECT_EQ(after.at(name), value) << what << " " << name;
        }
    }
}

TEST(CVLMacEqualizerHandle, OtherKeysAndUntargetedCommands)
{
    Board b({{0, 200, 3}, {0, 2000, 3}});
    b.pane->graph.show();
    QApplication::setActiveWindow(&b.pane->graph);
    auto *first = b.pane->control(0)->centerHandle();
    auto *second = b.pane->control(1)->centerHandle();
    first->setFocus();
    // Space and Return select; a letter goes up the chain.
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_EQ(b.pane->manager->selectedControl(), b.pane->control(0));
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(b.pane->manager->selectedControl(), b.pane->control(1));
    // Built by hand because the test needs the event afterwards, to see that neither the handle
    // nor a parent accepted it.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(first, &letter);
    EXPECT_FALSE(letter.isAccepted());
    // Tab only from a focused handle.
    first->setFocus();
    // The command counts as handled although the handle has no focus; it just has no effect, as
    // the next check shows.
    EXPECT_TRUE(second->performCommand(QStringLiteral("insertTab:")));
    EXPECT_TRUE(first->hasFocus()) << "an unfocused handle does not move the focus";
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_FALSE(first->hasFocus());

    // An untargeted move command reaches the focused handle first.
    first->setFocus();
    const double hz = b.pane->band(0)->frequency();
    // With no target given, the search for a handler starts at the widget passed last, which here
    // is the focused handle.
    EXPECT_TRUE(pf::ui::sendAction(QStringLiteral("moveRight:"), nullptr, {}, first));
    EXPECT_GT(b.pane->band(0)->frequency(), hz);

    // Without a focused handle the application's own handler takes it.
    struct Application : pf::ui::Responder {
        int heard = 0;
        Application()
        {
            setActionHandler(QStringLiteral("moveRight:"), [this](const QVariant &) { ++heard; });
        }
    };
    // Static, so that it outlives the test's own scope, since a plain pointer to it is handed over
    // on the next line.
    static Application application;
    pf::ui::setApplicationDelegate(&application);
    // A window outside the graph. With the focus in it no handle lies on the command's way, and
    // the application's handler is the one to answer.
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus();
    const double still = b.pane->band(0)->frequency();
    EXPECT_TRUE(pf::ui::sendAction(QStringLiteral("moveRight:"), nullptr, {}, &elsewhere));
    EXPECT_EQ(application.heard, 1);
    EXPECT_EQ(b.pane->band(0)->frequency(), still);
    // Takes the handler out again so that commands in later tests do not end up in it.
    pf::ui::setApplicationDelegate(nullptr);
    elsewhere.hide();
    // The graph's window has to be active again before the handle can take back the focus for the
    // last key.
    QApplication::setActiveWindow(&b.pane->graph);

    // Backspace removes the focused band, selected or not.
    b.pane->manager->setSelectedControl(nullptr);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Backspace);
    eqtest::settle();
    // One of the two bands is left, although nothing was selected: the focus decides which band
    // Backspace removes.
    EXPECT_EQ(b.controller->equalizerFilters().size(), 1);
}

TEST(CVLMacEqualizerGestureRecognizer, TransitionTable)
{
    using R = CVLMacEqualizerGestureRecognizer;
    // A press while a gesture is running cancels it before the new one begins. Drag and release
    // tell nobody and leave the state alone. A magnification is complete in itself: it reports its
    // end and returns to possible. States 6 and 9 are none of the known ones, and events leave
    // them as they are.
    const struct {
        int before;
        const char *event;
        QStringList heard;
        int after;
    } cases[] = {
        {R::Possible, "down", {"began"}, R::Began},
        {R::Ended, "down", {"began"}, R::Began},
        {R::Failed, "down", {"began"}, R::Began},
        {R::Began, "down", {"cancelled", "began"}, R::Began},
        {R::Changed, "down", {"cancelled", "began"}, R::Began},
        {R::Began, "drag", {}, R::Began},
        {R::Possible, "drag", {}, R::Possible},
        {R::Changed, "up", {}, R::Changed},
        {R::Possible, "magnify", {"ended"}, R::Possible},
        {R::Began, "magnify", {"cancelled", "ended"}, R::Possible},
        {6, "down", {}, 6},
        {9, "magnify", {}, 9},
    };
    for (const auto &c : cases) {
        QStringList heard;
        double scaleHeard = 0;
        // State and scale are noted inside the action because a magnification resets both before
        // it returns, so they could not be read afterwards.
        R r([&](R &g) {
            heard << R::stateToString(g.state());
            scaleHeard = g.scale();
        });
        // Sets the starting state without calling the action; otherwise the rows that expect to
        // hear nothing would fail.
        r.setState(c.before);
        if (QString::fromLatin1(c.event) == "down")
            r.mouseDown(QPointF(5, 6));
        else if (QString::fromLatin1(c.event) == "drag")
            r.mouseDragged(QPointF(7, 8));
        else if (QString::fromLatin1(c.event) == "up")
            r.mouseUp();
        else
            r.magnify(0.25);
        EXPECT_EQ(heard, c.heard) << c.before << " " << c.event;
        EXPECT_EQ(r.state(), c.after) << c.before << " " << c.event;
        if (QString::fromLatin1(c.event) == "magnify" && !c.heard.isEmpty()) {
            // The action sees 1 + 0.25 = 1.25, and by the time the call returns the scale is back
            // at 1 for the next magnification.
            EXPECT_EQ(scaleHeard, 1.25);
            EXPECT_EQ(r.scale(), 1.0);
        }
        if (QString::fromLatin1(c.event) == "drag" && c.before == R::Began) {
            // The drag is silent but not lost: the new location can be read from the recognizer.
            EXPECT_EQ(r.location(), QPointF(7, 8));
        }
    }
    // The first six names belong to the states 0 to 5. The last two stand for values outside them,
    // 6 and, in place of 7, -1; both read as began.
    const QStringList names = {"possible", "began", "changed", "ended", "cancelled", "failed", "began", "began"};
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(R::stateToString(s == 7 ? -1 : s), names[s]) << s;
    // Without an action the states change silently.
    R silent;
    silent.mouseDown(QPointF(1, 1));
    EXPECT_EQ(silent.state(), R::Began);
}

} // namespace controlviewtest
} // namespace

namespace {
namespace controlbadinputtest {

// Checks all four numbers, since a rectangle can have a finite origin and still an infinite or
// undefined size.
bool finite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Stored bands at and past the range ends, a type read as 11, on graphs of
// no size and of 10,000 points: painting and layout stay finite.
TEST(CVLMacEqualizerControl, BadBandsAndGraphSizesPaintNothingNonFinite)
{
    // No size at all, a very wide graph, and one with hardly any room to draw in: the sizes at
    // which dividing by the width or counting points along it goes wrong most easily.
    const QSize sizes[] = {{0, 0}, {10000, 300}, {3, 3}};
    for (const QSize size : sizes) {
        eqtest::Fixture fixture;
        const auto controller = fixture.controller();
        controller->setFrequencyRange({20, 22040});
        controller->setGainRange({-96, 24});
        // Two bands sit exactly on the range ends. The others go beyond them, with frequencies of
        // 0 and -5, which have no logarithm, and with gains far outside -96 to 24 dB.
        controller->setEqualizerData(
            fixture.equalizer({{0, 20, 24}, {0, 1e9, -1000}, {11, 440, 0}, {9, -5, 1e6}, {10, 22040, -96}, {2, 0, 0}}));
        eqtest::settle();
        eqviews::PaneStandIn pane(controller, size);
        // Selecting one band brings its side handles and lines into the layout as well.
        pane.manager->setSelectedControl(pane.manager->equalizerControls().value(0));
        for (auto *c : pane.manager->equalizerControls()) {
            auto *control = static_cast<CVLMacEqualizerControl *>(c);
            // Without animation the rectangles read next are the final ones and not a step on the
            // way.
            control->equalizerControlLayoutAnimated(false);
            const auto p = control->painted();
            for (const QRectF &r :
                 {p.centre, p.body, p.gainArea, p.leftEdge, p.rightEdge, p.resonanceHandle, p.bandwidthLine})
                EXPECT_TRUE(finite(r)) << size.width() << " type " << c->equalizerControlHelper().filter()->type();
        }
        // An image without width or height cannot be painted on, so each side is at least 1. The
        // upper bound keeps the image for the 10,000 point graph small; painting beyond its edge
        // is cut off.
        QImage image(QSize(std::max(size.width(), 1), std::max(size.height(), 1)).boundedTo(QSize(2000, 400)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        pane.graph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The number of points on the curve must stay within its limit even when the graph is
        // 10,000 points wide.
        EXPECT_LE(pane.graph.helper().numberOfFrequencies(), CVLEqualizerGraphHelper::kMaximumCurvePoints);
        for (const auto &bin : pane.graph.helper().responseBins())
            EXPECT_FALSE(std::isnan(bin.mFrequency));
    }
}

} // namespace controlbadinputtest
} // namespace
