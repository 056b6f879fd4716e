/*
 * Drives a knob with hand-made mouse events and key clicks and checks value, state, tooltip,
 * accessibility and drawing. The place of a press decides what follows: outside the centre zone
 * the angle sets the value, inside it a drag along one axis moves the value, and quick repeated
 * clicks toggle the default. Drags write a bound model at once, while keys and double clicks go
 * through its queue, so the knob changes later. Mouse events carry timestamps counted up by the
 * Shown helper, because the spacing of presses decides whether they belong together.
 */
#include "PractyxKnobSlider.h"

#include "../../artwork/ArtworkTestSupport.h"
#include "../../controls_base/BindingTestModel.h"
#include "CVLToolTip.h"
#include "GuiTestSupport.h"
#include "NSColor_AppColors.h"
#include "Responder.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace knobslidertest {

namespace {

using bindingtest::Model;
using std::numbers::pi;

// A window whose root is a responder, so that actions sent from the knob
// along the chain can be heard.
class Host : public QWidget, public pf::ui::Responder {
public:
    Host()
    {
        setActionHandler(QStringLiteral("playPauseMenuItemSelected:"), [this](const QVariant &) { ++plays; });
    }
    int plays = 0;
};

struct Shown {
    Host window;
    PractyxKnobSlider *knob = new PractyxKnobSlider(&window);
    quint64 time = 100000;
    Shown(double min = -1, double max = 1, double value = 0)
    {
        // The range goes in before the value, so the starting value meets the limits the test
        // chose.
        knob->setMinValue(min);
        knob->setMaxValue(max);
        knob->setDoubleValue(value);
        window.resize(80, 80);
        knob->setGeometry(10, 10, 50, 50);
        window.show();
        window.activateWindow();
        // Key tests need the focus, and a widget gets it once its window is active, so the wait
        // comes before setFocus. EXPECT is used because gtest's fatal assertions can't stand in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        knob->setFocus();
    }
    // Mouse events with our own timestamps, far apart unless told otherwise.
    void send(QEvent::Type type, QPointF p, quint64 after = 1000)
    {
        time += after;
        // Follows Qt's rules for mouse events: a release no longer lists its button among those
        // held, and a move names no button of its own but still has the left one held.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, knob->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(knob, &event);
    }
    void press(QPointF p, quint64 after = 1000) { send(QEvent::MouseButtonPress, p, after); }
    // Moves and releases follow after 10 ms, so the time between two presses is set almost wholly
    // by the press.
    void move(QPointF p) { send(QEvent::MouseMove, p, 10); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p, 10); }
    void click(QPointF p, quint64 after) { press(p, after), release(p); }
    void drag(QPointF from, std::initializer_list<QPointF> path)
    {
        press(from);
        for (QPointF p : path)
            move(p);
        // The release repeats the last point and so adds no movement; with an empty path it falls
        // on the starting point.
        release(path.size() ? *(path.end() - 1) : from);
    }
};

const QPointF kCentre(25, 25);

// The point at `radius` from the centre in the direction the indicator is
// drawn for the fraction `f` of the arc.
QPointF onArc(const PractyxKnobSlider &knob, double f, double radius = 20)
{
    // Angles run clockwise from the top, so x takes the sine and y, which grows downward, the
    // negative cosine. Without rotation the gap is centred at the bottom: f 0 gives half the gap
    // past the bottom, and f 0.5 gives a full turn, which is straight up.
    const double gap = knob.effectiveGap();
    const double phi = gap / 2 + pi + (2 * pi - gap) * f + knob.effectiveRotation();
    return kCentre + QPointF(radius * std::sin(phi), -radius * std::cos(phi));
}

TEST(KnobSlider, PressInTheCentreChangesNothingPointingOutsideSetsByAngle)
{
    Shown s;
    s.knob->setDoubleValue(0.3);
    s.click(kCentre + QPointF(0, -14), 1000);
    // 14 points from the centre still belongs to the inner zone and 14.5 no longer does. The click
    // ends in Idle, so no state is left for the next press.
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.3) << "inside the centre zone, no movement";
    EXPECT_EQ(s.knob->mouseState(), PractyxKnobSlider::Idle);

    // 14.5 points straight up is the middle of the arc: the value is set at once, on the press.
    s.press(kCentre + QPointF(0, -14.5));
    EXPECT_EQ(s.knob->mouseState(), PractyxKnobSlider::Pointing);
    EXPECT_NEAR(s.knob->doubleValue(), 0, 1e-12);
    s.move(kCentre + QPointF(20, 0));
    // A quarter turn from the top is at least half of the way to the maximum, however wide the gap
    // is, so the bound holds without knowing the default gap.
    EXPECT_GT(s.knob->doubleValue(), 0.3) << "pointing follows the drag";
    s.release(kCentre + QPointF(20, 0));
    EXPECT_EQ(s.knob->mouseState(), PractyxKnobSlider::Idle);
}

TEST(KnobSlider, PointingFollowsTheDrawnArcAndTheDeadSectorSplits)
{
    struct Row {
        const char *name;
        double min, max;
        std::optional<double> gap, rotation;
    };
    // In the gain row the second part is the arc, 5π/4, times 0.8, the place of 0 dB in −96 to 24.
    // Half the arc minus that gives about −1.178, the rotation the gain knob works out for itself.
    const Row rows[] = {
        {"plain", -1, 1, std::nullopt, std::nullopt},
        // A gain knob: wider gap, rotated so that 0 dB is at the top. Fixed
        // constants would set another value than the arc shows here.
        {"gain -96 … 24", -96, 24, 3 * pi / 4, 1.9634954084936207 - 3.9269908169872414 * 0.8},
        {"rotated the other way", 0, 10, 1.0, 0.7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Shown s(row.min, row.max, row.min);
        s.knob->setGapArcSize(row.gap);
        s.knob->setRotation(row.rotation);
        for (const double f : {0.0, 0.1, 0.25, 0.5, 0.8, 0.95, 1.0}) {
            SCOPED_TRACE(f);
            s.click(onArc(*s.knob, f), 1000);
            EXPECT_NEAR(s.knob->doubleValue(), row.min + (row.max - row.min) * f, 1e-9 * (row.max - row.min));
        }
        // Just past each end of the arc, inside the dead sector: its first half
        // gives the minimum, its second half the maximum.
        const double gapFraction = s.knob->effectiveGap() / (2 * pi - s.knob->effectiveGap());
        s.click(onArc(*s.knob, -gapFraction * 0.25), 1000);
        EXPECT_DOUBLE_EQ(s.knob->doubleValue(), row.min) << "first half of the gap";
        s.click(onArc(*s.knob, 1 + gapFraction * 0.25), 1000);
        EXPECT_DOUBLE_EQ(s.knob->doubleValue(), row.max) << "second half of the gap";
    }
}

TEST(KnobSlider, StraightDragsSweepTheRangeClampAndHoldTheirAxis)
{
    struct Row {
        const char *name;
        double from;
        QPointF to;
        double expected;
    };
    // 75 points of travel make up the whole range, so for −1 to 1 a point is worth 2/75. 15 points
    // change the value by 0.4, and 50 points from 0 would reach 1.33 and stop at 1.
    const Row rows[] = {
        {"75 to the right sweeps the range", -1, {75, 0}, 1},
        {"50 from 0 clamps at the maximum", 0, {50, 0}, 1},
        {"to the left lowers", 0, {-15, 0}, -0.4},
        {"upward raises", 0, {0, -15}, 0.4},
        {"downward clamps at the minimum", 0, {0, 300}, -1},
        {"under 2 points does nothing", 0.5, {1.5, 1.5}, 0.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Shown s(-1, 1, row.from);
        // Several steps, as a real drag comes in.
        s.drag(kCentre, {kCentre + row.to / 3, kCentre + row.to * 2 / 3, kCentre + row.to});
        EXPECT_NEAR(s.knob->doubleValue(), row.expected, 1e-12);
    }

    // Horizontal wins when both pass the threshold, and holds afterwards.
    Shown s(-1, 1, 0);
    s.press(kCentre);
    s.move(kCentre + QPointF(3, -3));
    EXPECT_EQ(s.knob->mouseState(), PractyxKnobSlider::DraggingHorizontally);
    s.move(kCentre + QPointF(3, -40));
    // The 3 points to the right give 0.08. Had the axis been chosen anew, the 40 points upward
    // would have carried the value to the maximum.
    EXPECT_NEAR(s.knob->doubleValue(), 2.0 * 3 / 75, 1e-12) << "vertical movement no longer counts";
    s.release(kCentre + QPointF(3, -40));
}

TEST(KnobSlider, SnapWindowIsStrictAndHoldsTheStartPoint)
{
    Shown s(-1, 1, 0);
    s.knob->setValueToSnapTo(0.0);
    s.knob->setValueToSnapThreshold({0.05, 0});
    s.knob->setDoubleValue(-0.5);
    // 13.5 points to the right: -0.5 + 0.36 = -0.14, outside the window.
    s.press(kCentre);
    s.move(kCentre + QPointF(13.5, 0));
    EXPECT_NEAR(s.knob->doubleValue(), -0.14, 1e-12);
    EXPECT_EQ(s.knob->mouseDragStartPoint(), kCentre + QPointF(13.5, 0)) << "unsnapped: the start point follows";
    // 3.375 further: -0.05 … exactly at the window's edge, not snapped.
    s.move(kCentre + QPointF(16.875, 0));
    EXPECT_NEAR(s.knob->doubleValue(), -0.05, 1e-12);
    EXPECT_NE(s.knob->doubleValue(), 0.0);
    // 0.375 further: -0.04, inside: exactly 0, and the start point stays.
    s.move(kCentre + QPointF(17.25, 0));
    EXPECT_EQ(s.knob->doubleValue(), 0.0);
    // Holding the start point lets a slow drag leave the snap. From the held 16.875 to 19.125 is
    // 2.25 points, or 0.06, and that is outside; counted from the move before, it would be 0.75
    // points, or 0.02, and the knob would stay stuck at 0.
    EXPECT_EQ(s.knob->mouseDragStartPoint(), kCentre + QPointF(16.875, 0));
    // Movement adds up from the held point: 1.5 points (0.04) still snaps …
    s.move(kCentre + QPointF(18.375, 0));
    EXPECT_EQ(s.knob->doubleValue(), 0.0);
    // … 2.25 points from it is 0.06 past 0, out of the window.
    s.move(kCentre + QPointF(19.125, 0));
    EXPECT_NEAR(s.knob->doubleValue(), 0.06, 1e-12);
    s.release(kCentre + QPointF(19.125, 0));
}

TEST(KnobSlider, EvenClickCountsToggleToAndFromTheDefault)
{
    Shown s(-1, 1, 0.4);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const auto clicks = [&](int n) {
        // The long pause starts a new run of clicks. The later ones come a quarter of the
        // platform's double-click interval apart, so they count as one run on any setting.
        s.click(kCentre, 5000);
        for (int i = 1; i < n; ++i)
            s.click(kCentre, quint64(interval / 4));
    };

    clicks(2);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.4) << "no default: nothing";

    s.knob->setValueDefault(0.0);
    clicks(2);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.0) << "right after the default was set it stays there";
    s.knob->setDoubleValue(0.4);
    clicks(2);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.0);
    // The value before the reset is remembered, and this is what the next double click goes back
    // to.
    EXPECT_DOUBLE_EQ(s.knob->valueBeforeResetToDefault(), 0.4);
    clicks(2);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.4) << "back to the value before";
    clicks(3);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.0) << "the third click adds nothing";
    clicks(4);
    // Starting at 0, the second click brings 0.4 back and the fourth resets it again, so the
    // toggle acts on each even count and not once per run.
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.0) << "the fourth toggles back again";
    clicks(1);
    s.click(kCentre, quint64(interval + 50));
    // Taken as a double click, the pair would have brought back 0.4.
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.0) << "presses further apart than the interval are single clicks";
}

TEST(KnobSlider, KeyboardStepsLandOnMultiplesBothWays)
{
    struct Row {
        double value, step, up, down;
    };
    // The same quarter rule as for the stepper: from 1.8 the next multiple, 2, is 0.2 away, which
    // is under 0.25, so up gives 3, while from 1.3 it is 0.7 away and up gives 2. Below zero it
    // mirrors, so −1.8 goes down to −3.
    const Row rows[] = {
        {1.8, 1, 3, 1},    {1.3, 1, 2, 1}, {-1.5, 1, -1, -2},
        {0, 1, 1, -1},     {1.2, 1, 2, 0}, // a quarter above: down skips 1
        {-1.8, 1, -1, -3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 by %2").arg(row.value).arg(row.step).toStdString());
        EXPECT_DOUBLE_EQ(PractyxKnobSlider::steppedValue(row.value, row.step, true), row.up);
        EXPECT_DOUBLE_EQ(PractyxKnobSlider::steppedValue(row.value, row.step, false), row.down);
    }

    // 21 ticks over a width of 36: an arrow moves by 1.8; with Alt or Ctrl by
    // the alternate step; without ticks by a tenth of the range.
    Shown s(-18, 18, 0);
    s.knob->setNumberOfTickMarks(21);
    s.knob->setAltIncrementValue(0.5);
    QTest::keyClick(s.knob, Qt::Key_Right);
    // 21 ticks leave 20 spaces, so the step is 36/20 = 1.8.
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 1.8);
    QTest::keyClick(s.knob, Qt::Key_Up, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 2.0) << "onto the next multiple of the alternate step";
    QTest::keyClick(s.knob, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 1.5);
    QTest::keyClick(s.knob, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0) << "1.5 is not a multiple of 1.8: down to the one below";
    s.knob->setNumberOfTickMarks(0);
    s.knob->setDoubleValue(17);
    QTest::keyClick(s.knob, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 18) << "a tenth of 36, clamped";
}

TEST(KnobSlider, SpaceReachesTheResponderChainAndGivesUpFocus)
{
    Shown s;
    ASSERT_TRUE(s.knob->hasFocus());
    QTest::keyClick(s.knob, Qt::Key_Space);
    // The knob has no handler for this action; it climbs the responder chain to the window, which
    // counts it.
    EXPECT_EQ(s.window.plays, 1);
    EXPECT_FALSE(s.knob->hasFocus());
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0);
}

TEST(KnobSlider, BoundModelIsWrittenAndTheKnobFollowsOnlyItsReports)
{
    auto model = std::make_shared<Model>();
    model->set("value", 0.5);
    Shown s;
    ASSERT_TRUE(s.knob->bind("value", model, "value"));
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.5);

    // A drag writes at once.
    s.drag(kCentre, {kCentre + QPointF(7.5, 0)});
    // 7.5 points of 75 over a range of 2 add 0.2. Model and knob agree without the event loop
    // having run, which sets the drag apart from the steps below.
    EXPECT_DOUBLE_EQ(model->get("value").toDouble(), 0.7);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.7);

    // A key step goes through the model's queue: a later turn.
    QTest::keyClick(s.knob, Qt::Key_Up);
    // The step is 0.2, a tenth of the range, so 0.7 goes to the multiple 0.8, but the knob keeps
    // its old value until the model's queue has run.
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.7);
    ASSERT_TRUE(pftest::spinUntil([&] { return s.knob->doubleValue() == 0.8; }));
    EXPECT_DOUBLE_EQ(model->get("value").toDouble(), 0.8);

    // A double click, too, waits for the model.
    s.knob->setValueDefault(0.0);
    s.click(kCentre, 1000);
    s.click(kCentre, 10);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.8);
    ASSERT_TRUE(pftest::spinUntil([&] { return s.knob->doubleValue() == 0.0; }));
    EXPECT_EQ(model->get("value").toDouble(), 0.0);
}

TEST(KnobSlider, ValueTipShowsWhileChangingAndCloses)
{
    Shown s;
    s.press(kCentre);
    // The press alone, with no change of value, has to bring the tip up for this knob. The tooltip
    // is shared, so its sender is checked and not just its presence.
    ASSERT_TRUE(pftest::spinUntil([&] { return CVLToolTip::sender() == s.knob; }));
    s.move(kCentre + QPointF(15, 0));
    s.release(kCentre + QPointF(15, 0));
    ASSERT_TRUE(pftest::spinUntil([&] { return CVLToolTip::sharedToolTip().hasCloseTimer(); }));
    EXPECT_DOUBLE_EQ(CVLToolTip::sharedToolTip().closeTimeout(), PractyxKnobSlider::kValueTipCloseDelay);
    // A menu hides it at once.
    QMenu menu;
    s.knob->setMenu(&menu);
    EXPECT_EQ(s.knob->menuForEvent(), &menu);
    // The window may be gone or just hidden; either counts as closed.
    ASSERT_TRUE(pftest::spinUntil(
        [&] { return !CVLToolTip::sharedToolTip().window() || !CVLToolTip::sharedToolTip().window()->isVisible(); }));
    s.knob->setEnabled(false);
    EXPECT_EQ(s.knob->menuForEvent(), nullptr) << "no menu while disabled";
}

TEST(KnobSlider, NothingWhileDisabled)
{
    Shown s(-1, 1, 0.2);
    s.knob->setValueDefault(0.0);
    s.knob->setDoubleValue(0.2);
    s.knob->setEnabled(false);
    // Runs through each way of changing the value in turn: pointing, dragging, double-clicking and
    // a key. The default differs from 0.2, so a double click that got through would be seen.
    s.click(onArc(*s.knob, 1.0), 1000);
    s.drag(kCentre, {kCentre + QPointF(30, 0)});
    s.click(kCentre, 1000);
    s.click(kCentre, 10);
    s.knob->setFocus();
    QTest::keyClick(s.knob, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(s.knob->doubleValue(), 0.2);
    EXPECT_FALSE(s.knob->hasFocus());
}

TEST(KnobSlider, WheelPassesOn)
{
    Shown s(-1, 1, 0);
    QWheelEvent wheel(kCentre, s.knob->mapToGlobal(kCentre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.knob, &wheel);
    // An event left unaccepted can go on to a parent, so a scrolling view keeps working with the
    // pointer over a knob.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(s.knob->doubleValue(), 0);
}

TEST(KnobSlider, AccessibleAsASliderWithOneEventPerChange)
{
    Shown s(0, 10, 3);
    s.knob->setToolTip(QStringLiteral("Music gain"));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(s.knob);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Music gain"));
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_EQ(a->valueInterface()->currentValue().toDouble(), 3);
    EXPECT_EQ(a->valueInterface()->maximumValue().toDouble(), 10);
    // Without tick marks the step is a tenth of the range: 10/10 = 1, which takes the value from 3
    // to 4 below.
    EXPECT_EQ(a->valueInterface()->minimumStepSize().toDouble(), 1);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(s.knob->doubleValue(), 4);

    pftest::AccessibilityRecorder recorder;
    if (!QAccessible::isActive())
        GTEST_SKIP() << "this platform sends no accessibility events";
    s.drag(kCentre, {kCentre + QPointF(7.5, 0), kCentre + QPointF(15, 0), kCentre + QPointF(15, 0)});
    EXPECT_EQ(s.knob->doubleValue(), 6);
    // The first move gives 5 and the second 6; the third repeats its point and changes nothing.
    // Three moves and a release thus make two events, one for each change.
    EXPECT_EQ(recorder.count(QAccessible::ValueChanged, s.knob), 2);
}

TEST(KnobSlider, IndicatorPointsAtTheValueAndFadesAtTheDefault)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // A new knob for each ratio, because the default, the disabled state and the colour set
        // below would otherwise carry over into the second round.
        PractyxKnobSlider knob;
        knob.resize(50, 50);
        knob.setMinValue(-1);
        knob.setMaxValue(1);
        knob.setDoubleValue(0);
        const auto pointerAlphaAt = [&](QPointF p) {
            return arttest::at(arttest::ownPixels(&knob, ratio), p.x(), p.y());
        };
        // The indicator sits in the middle of the arc (up) at 0, to the right at 0.5 of …
        const QColor up = pointerAlphaAt(kCentre + QPointF(0, -12));
        knob.setDoubleValue(1);
        const QColor upAway = pointerAlphaAt(kCentre + QPointF(0, -12));
        // Both samples are taken at the same point, 12 above the centre, so the difference comes
        // from the indicator having turned away.
        EXPECT_NE(up, upAway) << "the indicator moved away from the top";
        EXPECT_COLOR_EQ(knob.drawnHandleColor(), NSColor_AppColors::practyxControlAccentColor());
        knob.setValueDefault(0.995);
        // The value is 1 and a hundredth of the range is 0.02: a default of 0.995 is 0.005 away
        // and counts as reached, while 0.9 is 0.1 away and does not.
        EXPECT_TRUE(knob.isAtDefault()) << "within a hundredth of the range";
        EXPECT_NEAR(knob.drawnHandleColor().alphaF(), 0.6, 0.01);
        knob.setValueDefault(0.9);
        EXPECT_FALSE(knob.isAtDefault());
        knob.setEnabled(false);
        EXPECT_EQ(knob.drawnHandleColor().alpha(), 0) << "disabled colours are invisible by default";
        knob.setHandleDisabledColor(QColor(Qt::red));
        EXPECT_COLOR_EQ(knob.drawnHandleColor(), QColor(Qt::red));
    }
}

} // namespace

} // namespace knobslidertest
} // namespace
