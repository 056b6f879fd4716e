/*
 * Tests a slider shown as a tape that scrolls under a fixed view, where the scroll offset stands
 * for the value and offset 0 is the maximum. Wheel events, mouse drags and the scroller move the
 * offset, which is mapped to a value; a value set from code is mapped back to an offset. With a
 * bound value, a commit goes to the model first and shows when the model reports it. Offset
 * reports and wheel events are queued, so the helpers process events before the tests look at the
 * result. Painting, colours, buttons, menus and accessibility are checked on the same controller.
 */
#include "CVLMacScrollSlider.h"

#include "../artwork/ArtworkTestSupport.h"
#include "../controls_base/BindingTestModel.h"
#include "GuiTestSupport.h"
#include "PaletteValues.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using bindingtest::Model;
using SliderController = CVLMacScrollSliderViewController;

// A slider in an exposed window of fixed size, together with helpers that send input straight to
// the tape. time is the clock for mouse events: the helpers set the timestamps themselves, so
// click intervals do not depend on how fast the test runs.
struct Shown {
    SliderController c;
    quint64 time = 500000;
    explicit Shown(SliderController::Range range = {0, 1}, double precision = 0.1)
    {
        c.setIndentPrecision(precision);
        c.setValueRange(range);
        c.view()->resize(260, 40);
        c.view()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c.view()));
        settle();
    }
    CVLMacScrollSliderContentView *tape() const { return c.scrollingContentView(); }
    // Lets the queued offset reports and wheel events run.
    static void settle()
    {
        // Handling one event can queue another, so a single round might stop before the last
        // report has run.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void wheel(QPointF pixels, QPoint angle, Qt::ScrollPhase phase)
    {
        // Sends either pixel deltas, as from a trackpad, or angle deltas, where 120 is one wheel
        // notch. A test fills in one of them and leaves the other empty.
        const QPointF p(20, 10);
        QWheelEvent event(p, tape()->mapToGlobal(p), pixels.toPoint(), angle, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(tape(), &event);
        settle();
    }
    void mouse(QEvent::Type type, QPointF p, quint64 after, Qt::KeyboardModifiers mods = {})
    {
        // after is the time in milliseconds since the previous mouse event. Qt's conventions are
        // kept for the buttons: a move names no changed button but has the left one held, and a
        // release names the left one with none held.
        time += after;
        QMouseEvent event(type, p, tape()->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
        event.setTimestamp(time);
        QApplication::sendEvent(tape(), &event);
        settle();
    }
    // The release comes 5 ms after the press, so the time from one press to the next is after plus
    // 5.
    void click(quint64 after)
    {
        mouse(QEvent::MouseButtonPress, {20, 10}, after);
        mouse(QEvent::MouseButtonRelease, {20, 10}, 5);
    }
};

// Each indent takes 3 points of tape. A range of 1 in steps of 0.1 gives 10 indents and 30 points;
// -75 to 100 in steps of 1 gives 175 indents and 525 points. Offsets run against the values: 10
// lies at (100 - 10) * 3 = 270.
TEST(ScrollSlider, WidthAndOffsetMapping)
{
    {
        Shown s({0, 1}, 0.1);
        EXPECT_DOUBLE_EQ(s.c.scrollableWidth(), 30);
        EXPECT_DOUBLE_EQ(s.c.valuePerPoint(), 1.0 / 30);
        EXPECT_DOUBLE_EQ(s.c.xPositionToValue(0, 0), 1.0);
        EXPECT_DOUBLE_EQ(s.c.xPositionToValue(30, 0), 0.0);
        EXPECT_DOUBLE_EQ(s.c.valueToXPosition(0.5), 15);
    }
    Shown s({-75, 100}, 1);
    EXPECT_DOUBLE_EQ(s.c.scrollableWidth(), 525);
    s.c.setValueRounding(1);
    EXPECT_DOUBLE_EQ(s.c.valueToXPosition(10), 270);
    // delta is the movement in the direction of rising values, old offset minus new. Its sign
    // picks the rounding direction, so that even a tiny movement gets a whole step further instead
    // of being rounded back to where it began.
    const struct {
        double x, delta, value;
    } rows[] = {
        {269.8, 0.2, 11}, // 10.067 rounds up, in the direction of travel
        {270.2, -0.2, 9}, // 9.933 rounds down
        {267, 3, 11},     // exactly 11: no extra step from floating-point noise
        {273, -3, 9},     {270, 0, 10},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("x %1, delta %2").arg(row.x).arg(row.delta).toStdString());
        EXPECT_NEAR(s.c.xPositionToValue(row.x, row.delta), row.value, 1e-9);
    }
    // With a rounding of 0 the plain mapping comes through: 0.2 points are 0.2 / 3 of a unit.
    s.c.setValueRounding(0);
    EXPECT_NEAR(s.c.xPositionToValue(269.8, 0.2), 10 + 0.2 / 3, 1e-9);
}

// An empty range or a step of zero or less would lead to a width of nothing or a division by zero,
// so the last usable width stays.
TEST(ScrollSlider, DegenerateRangesAndStepsChangeNothing)
{
    Shown s({0, 1}, 0.1);
    s.c.setValueRange({5, 5});
    EXPECT_DOUBLE_EQ(s.c.scrollableWidth(), 30) << "an empty range keeps the width";
    // A usable range takes effect with the precision still at 0.1, which gives 10 / 0.1 * 3 = 300.
    // That is the width the next two precisions must leave alone.
    s.c.setValueRange({0, 10});
    s.c.setIndentPrecision(0);
    s.c.updateDocumentWidth();
    EXPECT_DOUBLE_EQ(s.c.scrollableWidth(), 300) << "a precision of 0 keeps the width";
    s.c.setIndentPrecision(-1);
    s.c.updateDocumentWidth();
    EXPECT_DOUBLE_EQ(s.c.scrollableWidth(), 300);
    for (const bool snap : {false, true}) {
        SCOPED_TRACE(snap);
        // Compared exactly: a step of 0 or less has to return the value itself, with or without
        // snapping.
        EXPECT_EQ(SliderController::buttonStep(3.3, 0, true, snap), 3.3);
        EXPECT_EQ(SliderController::buttonStep(3.3, -1, false, snap), 3.3);
    }
}

// With snapping a step ends on a multiple of the step size, but a multiple that is very near is
// passed over. From 11 down, 10 is just 1 away and the result is 5; from 12 down, 10 is far enough
// and is taken. In the same way 14 goes up to 20 and not to 15. Without snapping the step is
// simply added or subtracted.
TEST(ScrollSlider, ButtonStepsSnapAndDoNot)
{
    const struct {
        double v, b;
        bool snap;
        double up, down;
    } rows[] = {
        {10, 5, true, 15, 5},    {11, 5, true, 15, 5},     {12, 5, true, 15, 10}, {14, 5, true, 20, 10},
        {-11, 5, true, -5, -15}, {-14, 5, true, -10, -20}, {0, 5, true, 5, -5},   {0.37, 1, false, 1.37, -0.63},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 by %2").arg(row.v).arg(row.b).toStdString());
        EXPECT_NEAR(SliderController::buttonStep(row.v, row.b, true, row.snap), row.up, 1e-12);
        EXPECT_NEAR(SliderController::buttonStep(row.v, row.b, false, row.snap), row.down, 1e-12);
    }
}

// The rows run on one slider and build on each other, so each expected value starts from the one
// before: 10, 11, 10, 11, 10, 12.
TEST(ScrollSlider, WheelPhasesAndPoints)
{
    Shown s({-75, 100}, 1);
    s.c.setValueRounding(1);
    s.c.setValue(10);
    s.settle();
    EXPECT_DOUBLE_EQ(s.tape()->offset(), 270);

    // These two carry a full notch of angle, so the unchanged value shows that the phase decides
    // and not an empty delta.
    s.wheel({}, {0, 120}, Qt::ScrollBegin);
    s.wheel({}, {0, 120}, Qt::ScrollEnd);
    EXPECT_EQ(s.c.value(), 10) << "begin and end change nothing";

    const struct {
        const char *name;
        QPointF pixels;
        QPoint angle;
        Qt::ScrollPhase phase;
        double expected;
    } rows[] = {
        {"pixels right, update", {1, 0}, {}, Qt::ScrollUpdate, 11},
        {"pixels left, momentum", {-1, 0}, {}, Qt::ScrollMomentum, 10},
        {"a notch up is one indent", {}, {0, 120}, Qt::NoScrollPhase, 11},
        {"a notch down", {}, {0, -120}, Qt::NoScrollPhase, 10},
        {"two notches sideways", {}, {240, 0}, Qt::NoScrollPhase, 12},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // One pixel is a third of a unit: from 10 it leads to 10.33, which rounds up to 11. The
        // tape must then move on to the offset of 11 itself, or the leftover fraction would add to
        // the next event.
        s.wheel(row.pixels, row.angle, row.phase);
        EXPECT_DOUBLE_EQ(s.c.value(), row.expected);
        EXPECT_DOUBLE_EQ(s.tape()->offset(), s.c.valueToXPosition(row.expected)) << "the tape follows";
    }
}

// A commit is clamped to the range before it is written or compared. Bound, 150 becomes 100 and
// the old 50 stays visible until the model answers; unbound, the value, text and offset change
// within the call.
TEST(ScrollSlider, CommitsClampAndBoundValuesComeBack)
{
    auto model = std::make_shared<Model>();
    model->set("value", 50.0);
    Shown s({-75, 100}, 1);
    ASSERT_TRUE(s.c.bind("value", model, "value"));
    EXPECT_EQ(s.c.value(), 50);
    const int writes = model->writes("value");

    s.c.doSetValue(150);
    EXPECT_EQ(s.c.value(), 50) << "shown only when the model reports";
    ASSERT_TRUE(pftest::spinUntil([&] { return s.c.value() == 100; }));
    EXPECT_EQ(model->writes("value"), writes + 1);
    s.c.doSetValue(100);
    // 1000 is clamped to 100, which the model already holds, so neither of the two calls leads to
    // a write.
    s.c.doSetValue(1000);
    s.settle();
    EXPECT_EQ(model->writes("value"), writes + 1) << "equal values are not written";
    EXPECT_EQ(s.c.valueTextField()->text(), QStringLiteral("100.000000"));

    // Without a binding the value and display change at once.
    Shown plain({-75, 100}, 1);
    plain.c.setNumberFormatted([](double v) { return QStringLiteral("%1%").arg(v); });
    plain.c.doSetValue(-80);
    EXPECT_EQ(plain.c.value(), -75);
    EXPECT_EQ(plain.c.valueTextField()->text(), QStringLiteral("-75%"));
    // The minimum lies at the far end of the tape, at the full width of 525 points.
    EXPECT_DOUBLE_EQ(plain.tape()->offset(), 525);
    plain.c.doSetValue(100);
    EXPECT_DOUBLE_EQ(plain.tape()->offset(), 0) << "an offset of 0, the maximum, scrolls too";
}

// Nil from the model is turned into something usable for each key: enabled becomes true, and the
// value becomes the default, or 0 while there is none.
TEST(ScrollSlider, NilBoundValuesAndDefaults)
{
    auto model = std::make_shared<Model>(QStringList{"value", "enabled", "default"});
    model->set("value", 0.3);
    model->set("enabled", false);
    Shown s;
    ASSERT_TRUE(s.c.bind("value", model, "value"));
    ASSERT_TRUE(s.c.bind("enabled", model, "enabled"));
    EXPECT_FALSE(s.c.enabledAll());
    model->set("enabled", QVariant());
    EXPECT_TRUE(s.c.enabledAll()) << "a nil enabled enables";
    model->set("value", QVariant());
    EXPECT_EQ(s.c.value(), 0) << "no default: 0";
    model->set("default", 0.7);
    ASSERT_TRUE(s.c.bind("valueDefault", model, "default"));
    // The value leaves nil for 0.2 first, so the 0.7 below has to come from the change back to nil
    // and not from binding the default.
    model->set("value", 0.2);
    model->set("value", QVariant());
    EXPECT_EQ(s.c.value(), 0.7) << "the default";
    // Keys that hold plain values have fallbacks of their own for nil: the range returns to 0 to 1
    // and the increment to 1.
    EXPECT_OK(s.c.setNilValueForKey("valueRange"));
    EXPECT_EQ(s.c.valueRange(), (SliderController::Range{0, 1}));
    EXPECT_OK(s.c.setNilValueForKey("incrementValue"));
    EXPECT_EQ(s.c.incrementValue(), 1);
}

// A double click swaps the value with the default and remembers the value it replaced, so the next
// double click brings it back. Without a default it does nothing.
TEST(ScrollSlider, DoubleClicksToggleTheDefault)
{
    Shown s({-75, 100}, 1);
    s.c.setValue(25);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // The first click comes 5000 ms after the last event and so starts a new series. The others
    // follow at about a quarter of the platform's double-click interval and count as the same
    // series.
    const auto clicks = [&](int n) {
        s.click(5000);
        for (int i = 1; i < n; ++i)
            s.click(quint64(interval / 4));
    };
    clicks(2);
    EXPECT_EQ(s.c.value(), 25) << "no default";
    s.c.setValueDefault(0);
    clicks(2);
    EXPECT_EQ(s.c.value(), 0);
    EXPECT_EQ(s.c.valueBeforeResetToDefault(), 25);
    clicks(2);
    EXPECT_EQ(s.c.value(), 25);
    // The value is 25 here. The second click sets 0, and the third must not count as another
    // double click, which would bring 25 back.
    clicks(3);
    EXPECT_EQ(s.c.value(), 0) << "the third click adds nothing";
    // Two pairs in one series: the first goes from 0 to the remembered 25, the second back to 0.
    clicks(4);
    EXPECT_EQ(s.c.value(), 0) << "the fourth toggles back";
}

// Dragging right pulls the tape towards offset 0, which raises the value. From 10, 6 points to the
// right are 6 / 3 = 2 units and give 12.
TEST(ScrollSlider, MouseDragsMoveTheTapeRightRaising)
{
    Shown s({-75, 100}, 1);
    s.c.setValueRounding(1);
    s.c.setValue(10);
    s.mouse(QEvent::MouseButtonPress, {50, 10}, 5000);
    EXPECT_TRUE(s.c.userIsSwipingDraggingWithMouse());
    s.mouse(QEvent::MouseMove, {56, 10}, 10);
    EXPECT_EQ(s.c.value(), 12);
    // One point back is a third of a unit, 11.67, and rounds down in the direction of travel to
    // 11.
    s.mouse(QEvent::MouseMove, {55, 10}, 10);
    EXPECT_EQ(s.c.value(), 11) << "left lowers, at least a step";
    s.mouse(QEvent::MouseButtonRelease, {55, 10}, 10);
    EXPECT_FALSE(s.c.userIsSwipingDraggingWithMouse());

    // The scroller's own drags change the value, unrounded.
    s.c.horizontalScroller()->setValue(100);
    s.settle();
    // The expected value is taken with a delta of 0, since a scroller position has no direction of
    // travel to round in.
    EXPECT_NEAR(s.c.value(), s.c.xPositionToValue(100, 0), 1e-9);
}

// The number is painted in the colours of the appearance it is painted in,
// whichever was in effect when the value changed; colours set win.
TEST(ScrollSlider, TheNumberTakesTheColoursOfTheAppearanceItIsPaintedIn)
{
    using pf::ui::AppearanceKind;
    Shown s({-24.9, 24.9}, 0.01);
    s.c.setIncrementValue(1);
    s.c.setValueDefault(0);
    s.c.setNumberFormatted([](double v) { return QStringLiteral("%1 st").arg(v, 0, 'f', 2); });
    // The most opaque pixel of the text alone, without a background: the
    // colour it is painted in.
    const auto textColour = [&] {
        QLabel *label = s.c.valueTextField();
        QImage image = pftest::canvas(label->size());
        // Empty render flags leave out the widget's background, so each pixel that is not
        // transparent belongs to the text.
        label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        QColor best(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor p = image.pixelColor(x, y); p.alpha() > best.alpha())
                    best = p;
        return best;
    };
    const QColor red(200, 30, 30);
    const struct {
        const char *name;
        double value;
        bool setDefaultColour;
        QColor light, dark;
    } rows[] = {
        {"at the default", 0, false, PaletteValues::color(PaletteValues::Named::SliderTextColorAsset, false),
         PaletteValues::color(PaletteValues::Named::SliderTextColorAsset, true)},
        {"at the default, colour set", 0, true, red, red},
        {"off the default", 3, false, pftest::fixedPalette(AppearanceKind::Light).color(QPalette::Highlight),
         pftest::fixedPalette(AppearanceKind::Dark).color(QPalette::Highlight)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // An invalid colour takes back the one set by an earlier row, as all rows share the same
        // slider.
        s.c.setNumberDefaultColor(row.setDefaultColour ? red : QColor());
        // The value is set once, before either paint scope exists, so a colour fixed at this
        // moment could not match both light and dark.
        s.c.setValue(row.value);
        for (const AppearanceKind kind : {AppearanceKind::Light, AppearanceKind::Dark}) {
            SCOPED_TRACE(kind == AppearanceKind::Dark ? "dark" : "light");
            const QColor expected = kind == AppearanceKind::Dark ? row.dark : row.light;
            // The appearance holds as long as scope lives, so the label has to be rendered inside
            // the same block.
            pf::ui::Appearance::PaintScope scope(kind, pftest::fixedPalette(kind).color(QPalette::Highlight));
            EXPECT_COLOR_NEAR(textColour(), expected, 12);
        }
    }
}

// At an end of the range the button that would lead out of it is disabled. Disabling the slider
// turns off both buttons, the menu and all input, and enabling it restores the menu that was set
// before.
TEST(ScrollSlider, ButtonsColoursAlphaAndMenusFollowEnabling)
{
    Shown s({-24.9, 24.9}, 0.01);
    s.c.setIncrementValue(1);
    s.c.setValueDefault(0);
    s.c.setValue(-24.9);
    EXPECT_FALSE(s.c.decrementButton()->isEnabled());
    EXPECT_TRUE(s.c.incrementButton()->isEnabled());
    s.c.incrementButton()->click();
    // One increment of 1 is added without snapping: -24.9 becomes -23.9 and not a whole number.
    EXPECT_NEAR(s.c.value(), -23.9, 1e-9);
    EXPECT_TRUE(s.c.decrementButton()->isEnabled());
    s.c.setValue(24.9);
    EXPECT_TRUE(s.c.decrementButton()->isEnabled());
    EXPECT_FALSE(s.c.incrementButton()->isEnabled());
    EXPECT_EQ(s.c.valueTextField()->palette().color(QPalette::WindowText), s.c.numberColor());
    s.c.setValue(0);
    // 0 is the default here, so the number takes the default colour; at 24.9 above it took the
    // ordinary one.
    EXPECT_EQ(s.c.valueTextField()->palette().color(QPalette::WindowText), s.c.numberDefaultColor());

    QMenu menu;
    s.c.setRightClickMenu(&menu);
    EXPECT_EQ(s.c.menuForContextClick(), &menu);
    s.c.setEnabled2(false);
    EXPECT_FALSE(s.c.decrementButton()->isEnabled());
    EXPECT_FALSE(s.c.incrementButton()->isEnabled());
    EXPECT_EQ(s.c.valueTextField()->palette().color(QPalette::WindowText), s.c.numberDisabledColor());
    EXPECT_EQ(s.tape()->alpha(), 0.5) << "dimmed at once";
    EXPECT_EQ(s.c.menuForContextClick(), nullptr);
    EXPECT_EQ(s.tape()->contextMenuPolicy(), Qt::NoContextMenu);
    // A disabled slider passes control-clicks and drags on and moves nothing.
    s.mouse(QEvent::MouseButtonPress, {50, 10}, 5000, Qt::ControlModifier);
    EXPECT_FALSE(menu.isVisible());
    s.mouse(QEvent::MouseButtonPress, {50, 10}, 5000);
    s.mouse(QEvent::MouseMove, {80, 10}, 10);
    s.wheel({}, {0, 120}, Qt::NoScrollPhase);
    EXPECT_EQ(s.c.value(), 0);

    s.c.setEnabled2(true);
    // Dimming is checked directly, but brightening takes time, so this has to wait for the alpha
    // to reach 1.
    EXPECT_TRUE(pftest::spinUntil([&] { return s.tape()->alpha() == 1.0; })) << "brightens, animated";
    EXPECT_EQ(s.c.menuForContextClick(), &menu);
}

// Runs at one and two device pixels per point, because edges on half a point look different. Half
// of a width of 101 is 50.5, which ends on a whole device pixel at ratio 2 and in the middle of
// one at ratio 1.
TEST(ScrollSlider, FillModesByPixel)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CVLMacScrollSliderFillView fill;
        fill.resize(101, 10);
        fill.setFillColor(Qt::red);
        fill.setFillPosition(0.5);
        const auto alphaAt = [&](qreal x) { return arttest::at(arttest::ownPixels(&fill, ratio), x, 5).alpha(); };
        EXPECT_EQ(arttest::paintedBounds(arttest::ownPixels(&fill, ratio)), QRectF()) << "mode 0 draws nothing";
        fill.setFillMode(CVLMacScrollSliderFillView::Bar);
        // 50.5 points from the left: the half pixel shows at ratio 1.
        EXPECT_EQ(arttest::paintedBounds(arttest::ownPixels(&fill, ratio)),
                  ratio == 2 ? QRectF(0, 0, 50.5, 10) : QRectF(0, 0, 51, 10));
        fill.setFillMode(CVLMacScrollSliderFillView::Marker);
        fill.setFillSize(4);
        // The marker is centred on the fill position and reaches from 48.5 to 52.5. The samples at
        // 47.9 and 53 lie just outside it on either side.
        EXPECT_EQ(fill.fillRect(101, 10), QRectF(48.5, 0, 4, 10)) << "ceil(50.5 - 2) - 0.5";
        EXPECT_EQ(alphaAt(50), 255);
        EXPECT_EQ(alphaAt(47.9), 0);
        EXPECT_EQ(alphaAt(53), 0);
    }
    Shown s({0, 10}, 0.1);
    s.c.setFillMode(CVLMacScrollSliderFillView::Bar);
    s.c.setValue(2.5);
    // The position is the share of the range: 2.5 on a scale from 0 to 10 is 0.25.
    EXPECT_DOUBLE_EQ(s.c.fillView()->fillPosition(), 0.25);
}

// The pattern repeats every 24 points, so offset 24 paints the same picture as 0, while 5 does
// not.
TEST(ScrollSlider, PatternMovesWithTheOffset)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CVLMacScrollSliderContentView tape;
        tape.resize(100, 30);
        const QImage at0 = arttest::ownPixels(&tape, ratio);
        tape.setOffset(5);
        const QImage at5 = arttest::ownPixels(&tape, ratio);
        tape.setOffset(24);
        const QImage at24 = arttest::ownPixels(&tape, ratio);
        EXPECT_NE(at0, at5);
        EXPECT_EQ(at0, at24) << "one tile further looks the same";
        // Compares a strip 50 points wide that starts at 0 with offset 5 and at 5 with offset 0.
        // Both strips lie inside the 100 points of the tape, so no missing edge enters the
        // comparison.
        EXPECT_EQ(at5.copy(QRect(0, 0, int(50 * ratio), int(30 * ratio))),
                  at0.copy(QRect(int(5 * ratio), 0, int(50 * ratio), int(30 * ratio))))
            << "shifted left by the offset";
    }
}

// Assistive tools see the tape as a slider: its name is the tool tip, its step is the increment,
// and the increase action changes the value, here from 10 to 15.
TEST(ScrollSlider, AccessibleAsASlider)
{
    Shown s({-75, 100}, 1);
    s.c.setIncrementValue(5);
    s.c.setValue(10);
    s.c.setToolTipForScrollView(QStringLiteral("Tempo"));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(s.tape());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Tempo"));
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_EQ(a->valueInterface()->minimumValue().toDouble(), -75);
    EXPECT_EQ(a->valueInterface()->minimumStepSize().toDouble(), 5);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(s.c.value(), 15);

    pftest::AccessibilityRecorder recorder;
    // Placed after the direct calls on the interface, so those are still tested where no events
    // are sent.
    if (!QAccessible::isActive())
        GTEST_SKIP() << "this platform sends no accessibility events";
    s.c.setValue(20);
    s.c.setValue(20);
    // The recorder starts after the increase action, so the count covers the two calls above, and
    // the second one sets an equal value and must not announce it again.
    EXPECT_EQ(recorder.count(QAccessible::ValueChanged, s.tape()), 1);
}

} // namespace

namespace {

// Values set before the slider is laid out, and several of its own scrolls
// in one turn, stay put: none of its own reports is taken for the user's.
TEST(ScrollSlider, OwnScrollsBeforeAndDuringLayoutKeepTheValue)
{
    // Built by hand and not with Shown, which would lay out the view and run the queue before the
    // first value is set.
    SliderController c;
    c.setValueRange({-75, 100});
    c.setIndentPrecision(1);
    c.setValue(20);
    c.view()->resize(200, 36);
    c.view()->show();
    c.setValue(30);
    // Set directly after 30, with no events handled in between, so reports of earlier scrolls can
    // still be waiting when the value is already 40.
    c.setValue(40);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(c.value(), 40);
    // The tape has to agree with the value as well: 40 lies at (100 - 40) * 3 = 180 points.
    EXPECT_DOUBLE_EQ(c.scrollingContentView()->offset(), c.valueToXPosition(40));
}

} // namespace
