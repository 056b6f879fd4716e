/*
 * Clicks the two halves of a stepper in a shown window and checks the resulting value, then the
 * binding, the layout and the accessibility interface. A click takes one path: the half's own step
 * is applied, snapped to a multiple if snapping is on, and clamped into the limits; a bound model
 * is written next, and the action goes to the target after that. With a binding, the stepper takes
 * its value back from the model. The Shown helper gives a case its own window and stepper, so
 * settings do not carry over.
 */
#include "CVLMacStepper.h"

#include "../../artwork/ArtworkTestSupport.h"
#include "../../controls_base/BindingTestModel.h"
#include "CVLMacUIView.h"
#include "GuiTestSupport.h"
#include "PractyxMacButton.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

namespace {

using bindingtest::Model;

// The widest limits a double can express; they stand for having no limit, with the negative as the
// minimum.
constexpr double kMax = std::numeric_limits<double>::max();

struct Shown {
    QWidget window;
    // The window is the parent and deletes the stepper with itself, so it has to be declared first
    // and the pointer must not be deleted by hand.
    CVLMacStepper *stepper = new CVLMacStepper(&window);
    Shown()
    {
        window.resize(40, 40);
        stepper->move(10, 10);
        window.show();
    }
    // The points are in each half's own coordinates. The halves overlap in row 10 of the stepper;
    // row 4 of the upper half and row 7 of the lower one, which is row 17 of the stepper, both
    // keep clear of it.
    void up() { QTest::mouseClick(stepper->incrementButton(), Qt::LeftButton, {}, QPoint(6, 4)); }
    void down() { QTest::mouseClick(stepper->decrementButton(), Qt::LeftButton, {}, QPoint(6, 7)); }
};

TEST(Stepper, StepsSnapInBothDirections)
{
    struct Row {
        double value, step;
        bool snap;
        double up, down;
    };
    // A snapped step goes to the next multiple of the step in its direction, unless that is less
    // than a quarter of a step away; then it goes one further. From 9 by 5, 10 is 1 away and 1 is
    // under 1.25, so up gives 15, while down has 4 to go and gives 5. A value already on a
    // multiple moves a whole step.
    const Row rows[] = {
        {0, 1, true, 1, -1},           {1.3, 0.5, true, 1.5, 1.0},
        {1.4, 0.5, true, 2.0, 1.0}, // r = 0.4 is above three quarters: the next multiple is too close
        {1.1, 0.5, true, 1.5, 0.5}, // r = 0.1: down goes a whole step below the multiple
        {1.2, 0.5, true, 1.5, 1.0}, // r = 0.2 is a quarter or less above 1.0
        {1.0, 0.5, true, 1.5, 0.5},    {-1.3, 0.5, true, -1.0, -1.5},
        {-1.4, 0.5, true, -1.0, -2.0},                                 // -1.5 is too close below
        {-1.1, 0.5, true, -0.5, -1.5},                                 // -1.0 is too close above
        {-1.2, 0.5, true, -1.0, -1.5}, {-1.45, 0.5, true, -1.0, -2.0}, // r = -0.45 is below three quarters down
        {7, 5, true, 10, 5},           {9, 5, true, 15, 5},
        {1.3, 0.5, false, 1.8, 0.8},   {-2, 3, false, 1, -5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(
            QStringLiteral("%1 by %2%3").arg(row.value).arg(row.step).arg(row.snap ? "" : ", no snap").toStdString());
        Shown s;
        s.stepper->setSnap(row.snap);
        s.stepper->setIncrement(row.step);
        s.stepper->setDecrement(row.step);
        s.stepper->setValue(row.value);
        s.up();
        EXPECT_DOUBLE_EQ(s.stepper->value(), row.up) << "up";
        // The first click moved the value, so it is put back before the other direction is tried.
        s.stepper->setValue(row.value);
        s.down();
        EXPECT_DOUBLE_EQ(s.stepper->value(), row.down) << "down";
    }

    // Each half has its own step.
    Shown s;
    s.stepper->setIncrement(10);
    s.stepper->setDecrement(0.25);
    s.up();
    // The new stepper starts at 0, and 9.75 below shows that the lower half does not use the upper
    // half's 10.
    EXPECT_DOUBLE_EQ(s.stepper->value(), 10);
    s.down();
    EXPECT_DOUBLE_EQ(s.stepper->value(), 9.75);
}

TEST(Stepper, ClampsIntoTheRangeGivenEitherWay)
{
    // The limits may come in either order; the smaller one has to act as the floor. With the pair
    // reversed, a plain clamp of minimum and maximum would give the wrong end.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "minimum above maximum" : "minimum below maximum");
        Shown s;
        s.stepper->setMinValue(reversed ? 20000 : 20);
        s.stepper->setMaxValue(reversed ? 20 : 20000);
        s.stepper->setIncrement(1000);
        s.stepper->setDecrement(1000);
        s.stepper->setValue(19800);
        s.up();
        EXPECT_EQ(s.stepper->value(), 20000);
        s.up();
        EXPECT_EQ(s.stepper->value(), 20000);
        s.stepper->setValue(500);
        s.down();
        // 20 is not a multiple of 1000, so the clamp has to come after the snapping, and its
        // result is not snapped again.
        EXPECT_EQ(s.stepper->value(), 20);
    }
}

TEST(Stepper, NilBoundValuesTakeTheDefaults)
{
    auto model = std::make_shared<Model>(QStringList{"value", "ceiling", "floor", "up", "down"});
    model->set("ceiling", 10);
    model->set("up", 4);
    Shown s;
    ASSERT_TRUE(s.stepper->bind("maxValue", model, "ceiling"));
    ASSERT_TRUE(s.stepper->bind("increment", model, "up"));
    EXPECT_EQ(s.stepper->maxValue(), 10);
    EXPECT_EQ(s.stepper->increment(), 4);
    s.stepper->setValue(8);
    s.up();
    // 8 plus the bound step of 4 is 12, which the bound maximum cuts to 10.
    EXPECT_EQ(s.stepper->value(), 10);

    model->set("ceiling", QVariant());
    model->set("up", QVariant());
    EXPECT_EQ(s.stepper->maxValue(), kMax) << "a nil maximum lifts the ceiling";
    EXPECT_EQ(s.stepper->increment(), 1);
    s.up();
    // With the step back at 1 and the ceiling gone, the value leaves 10, where it had been held.
    EXPECT_EQ(s.stepper->value(), 11);

    s.stepper->setNilValueForKey("minValue");
    EXPECT_EQ(s.stepper->minValue(), -kMax);
    s.stepper->setNilValueForKey("value");
    EXPECT_EQ(s.stepper->value(), 0);
    // A key the stepper does not know has to pass quietly; there is no value to check afterwards.
    s.stepper->setNilValueForKey("nothing");
    const QStringList exposed = s.stepper->exposedBindings();
    for (const char *name : {"value", "maxValue", "minValue", "increment", "decrement", "enabled"})
        EXPECT_TRUE(exposed.contains(QLatin1String(name))) << name;
}

// A target that reads the model's value when the action reaches it.
class Reader : public pf::ui::Responder {
public:
    Reader(std::shared_ptr<Model> model) : m_model(std::move(model))
    {
        // The handler reads the model and ignores the argument, so what it records depends on
        // whether the write came before the action. The lambda holds this object's address, so a
        // Reader has to stay where it was made.
        setActionHandler(QStringLiteral("stepped:"), [this](const QVariant &) { heard << m_model->get("value"); });
    }
    QVariantList heard;

private:
    std::shared_ptr<Model> m_model;
};

TEST(Stepper, BoundTargetReadsTheNewValueFromBothHalves)
{
    auto model = std::make_shared<Model>();
    model->set("value", 5);
    // Declared before the window, so it outlives the stepper, which is given its bare address as
    // target.
    Reader reader(model);
    Shown s;
    s.stepper->setTarget(&reader);
    s.stepper->setAction(QStringLiteral("stepped:"));
    ASSERT_TRUE(s.stepper->bind("value", model, "value"));
    EXPECT_EQ(s.stepper->value(), 5);

    s.up();
    s.down();
    s.down();
    EXPECT_EQ(reader.heard, (QVariantList{6.0, 5.0, 4.0})) << "each action after its write";
    EXPECT_EQ(s.stepper->value(), 4) << "the stepper follows through the binding";
    // The first set of 5 and one write for each of the three clicks. The value coming back through
    // the binding must not be written again.
    EXPECT_EQ(model->writes("value"), 4);

    // A target that does not handle the action hears nothing; the value still moves.
    s.stepper->setAction(QStringLiteral("other:"));
    s.up();
    EXPECT_EQ(reader.heard.size(), 3);
    EXPECT_EQ(model->get("value"), 5.0);
}

TEST(Stepper, UnboundMovesItsOwnValue)
{
    Shown s;
    s.up();
    s.up();
    s.down();
    EXPECT_EQ(s.stepper->value(), 1);
    s.stepper->setEnabled(false);
    // Disabling the stepper reaches its halves because they are its descendants; Qt passes the
    // disabled state down.
    EXPECT_FALSE(s.stepper->incrementButton()->isEnabled());
    s.up();
    EXPECT_EQ(s.stepper->value(), 1) << "a disabled stepper does not move";
}

TEST(Stepper, HalvesFillTheTwelveByTwentyOneColumn)
{
    CVLMacStepper stepper;
    EXPECT_EQ(stepper.sizeHint(), QSize(12, 21));
    EXPECT_EQ(stepper.incrementButton()->geometry(), QRect(0, 0, 12, 11));
    // Two halves of 11 rows make 22 in a column of 21, so they share row 10.
    EXPECT_EQ(stepper.decrementButton()->geometry(), QRect(0, 10, 12, 11));
    EXPECT_EQ(stepper.buttonContainer()->geometry(), QRect(0, 0, 12, 21));
    EXPECT_EQ(stepper.incrementButton()->practyxButtonType(), QStringLiteral("stepperInc"));
    EXPECT_EQ(stepper.decrementButton()->practyxButtonType(), QStringLiteral("stepperDec"));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage normal = arttest::ownPixels(&stepper, ratio);
        EXPECT_EQ(arttest::paintedBounds(normal), QRectF(0, 0, 12, 21));
        // Pressing one half changes pixels only in its own rows.
        const auto changedRows = [&](PractyxMacButton *half) {
            half->setDown(true);
            const QImage pressed = arttest::ownPixels(&stepper, ratio);
            // Released again before the pixels are compared, so the other half is later measured
            // against the same normal image. The result is the union of the changed pixels in
            // points, and it stays empty if nothing changed.
            half->setDown(false);
            QRectF rows;
            for (int y = 0; y < normal.height(); ++y)
                for (int x = 0; x < normal.width(); ++x)
                    if (normal.pixel(x, y) != pressed.pixel(x, y))
                        rows |= QRectF(x / ratio, y / ratio, 1 / ratio, 1 / ratio);
            return rows;
        };
        const QRectF upper = changedRows(stepper.incrementButton());
        const QRectF lower = changedRows(stepper.decrementButton());
        EXPECT_FALSE(upper.isEmpty());
        EXPECT_FALSE(lower.isEmpty());
        EXPECT_TRUE(QRectF(0, 0, 12, 10).contains(upper)) << "upper half, less the row the lower one covers";
        EXPECT_TRUE(QRectF(0, 10, 12, 11).contains(lower));
    }
}

TEST(Stepper, AccessibleAsASpinBox)
{
    Shown s;
    s.stepper->setValue(3);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(s.stepper);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::SpinBox);
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_EQ(a->valueInterface()->currentValue().toDouble(), 3);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(s.stepper->value(), 4);
    // One step up from 3 and two down again end at 2, the same steps a click would take.
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(s.stepper->value(), 2);

    // A bound stepper's value changes are told to assistive technology.
    pftest::AccessibilityRecorder recorder;
    if (!QAccessible::isActive())
        GTEST_SKIP() << "this platform sends no accessibility events";
    auto model = std::make_shared<Model>();
    model->set("value", 1);
    ASSERT_TRUE(s.stepper->bind("value", model, "value"));
    // Binding has just moved the value from 2 to 1, and that event must not be counted.
    recorder.clear();
    s.up();
    // The click writes the model and the model reports back to the stepper; together they may
    // announce the change once, not twice.
    EXPECT_EQ(recorder.count(QAccessible::ValueChanged, s.stepper), 1);
}

} // namespace
