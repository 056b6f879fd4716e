/*
 * Ties two half buttons, a binding manager and an accessibility interface to one number. Bound
 * values come in through the manager's closure and end in the plain setters. A press goes the
 * other way: step() computes and clamps the new value, stores it through the binding or directly,
 * and then calls notifyValueChanged(). Setting a limit does not move the current value; the limits
 * take effect at the next step. Accessibility actions click the same buttons and so take the same
 * path.
 */
#include "CVLMacStepper.h"

#include "CVLClickCounter.h"
#include "CVLControlBindings.h"
#include "CVLMacUIView.h"
#include "PractyxMacButton.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <cmath>
#include <mutex>

namespace {

const QString kValue = QStringLiteral("value");
const QString kMinValue = QStringLiteral("minValue");
const QString kMaxValue = QStringLiteral("maxValue");
const QString kIncrement = QStringLiteral("increment");
const QString kDecrement = QStringLiteral("decrement");

// A spin box to assistive technology: its value, its range, and increase and
// decrease actions that press the halves.
class CVLMacStepperAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CVLMacStepperAccessible(CVLMacStepper *stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the value interface lies at its own address
        // inside the object, and a plain `this` passed on as void pointer would point to the wrong
        // part.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(stepper()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return stepper()->value(); }
    void setCurrentValue(const QVariant &value) override { stepper()->setValue(value.toDouble()); }
    // The limits may have been given in either order, so the larger one is reported here and the
    // smaller one below, just as step() reads them.
    QVariant maximumValue() const override { return std::max(stepper()->minValue(), stepper()->maxValue()); }
    QVariant minimumValue() const override { return std::min(stepper()->minValue(), stepper()->maxValue()); }
    QVariant minimumStepSize() const override { return stepper()->increment(); }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled stepper offers no step actions, and doAction refuses them too, in case a
        // client still holds the names from earlier.
        if (widget()->isEnabled())
            names << increaseAction() << decreaseAction();
        return names << QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled())
            return;
        // Clicking the button, rather than calling step(), emits clicked like a real press does.
        if (action == increaseAction())
            stepper()->incrementButton()->click();
        else if (action == decreaseAction())
            stepper()->decrementButton()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    CVLMacStepper *stepper() const { return static_cast<CVLMacStepper *>(widget()); }
};

// Qt asks the installed factories about each object in turn, so a null result for other classes
// lets the next one answer.
QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    if (auto *stepper = qobject_cast<CVLMacStepper *>(object))
        return new CVLMacStepperAccessible(stepper);
    return nullptr;
}

PractyxMacButton *makeHalf(QWidget *parent, const QRect &frame, const char *type)
{
    auto *button = new PractyxMacButton(parent);
    button->setGeometry(frame);
    button->setFixedSize(frame.size());
    button->setText(QString());
    button->setPractyxButtonType(QString::fromLatin1(type));
    return button;
}

} // namespace

CVLMacStepper::CVLMacStepper(QWidget *parent) : CVLBindableWidget(parent)
{
    static std::once_flag accessible;
    // installFactory adds to a list shared by the whole program, so one installation serves every
    // stepper.
    std::call_once(accessible, [] { QAccessible::installFactory(&accessibleFactory); });
    setupCVLMacStepper();
}

CVLMacStepper::~CVLMacStepper()
{
    // Unbinding happens here, while the members that the bindings' setter writes to still exist.
    bindingManager()->unbindAll();
}

void CVLMacStepper::setupCVLMacStepper()
{
    // The closure below may be called after the stepper is gone; the guarded pointer is then null
    // and the call does nothing.
    const QPointer<CVLMacStepper> self(this);
    setOwnBindingManager(CVLBindingManager::bindingManagerForParent(
        {kValue, kMaxValue, kMinValue, kIncrement, kDecrement},
        [](const QString &binding, QVariant &value, pf::Error &error) {
            // Nil passes the check because the setter below turns it into the key's default.
            if (pf::isNilOrNull(value))
                return true;
            bool ok = false;
            (void)value.toDouble(&ok); // only whether it is a number
            if (!ok)
                error = pf::Error::make(QStringLiteral("CVLMacStepper"), 1,
                                        QStringLiteral("%1 is not a number").arg(binding));
            return ok;
        },
        [self](const QString &binding, const QVariant &value) {
            if (!self)
                return;
            if (pf::isNilOrNull(value)) {
                self->setNilValueForKey(binding);
                return;
            }
            const double number = value.toDouble();
            if (binding == kValue)
                self->setValue(number);
            else if (binding == kMinValue)
                self->setMinValue(number);
            else if (binding == kMaxValue)
                self->setMaxValue(number);
            else if (binding == kIncrement)
                self->setIncrement(number);
            else if (binding == kDecrement)
                self->setDecrement(number);
        }));

    m_buttonContainer = new CVLMacUIView(this);
    m_buttonContainer->setGeometry(0, 0, 12, 21);
    m_buttonContainer->setFixedSize(12, 21);
    // The lower half overlaps the upper by a point, as the two bezels meet.
    m_incrementButton = makeHalf(m_buttonContainer, QRect(0, 0, 12, 11), "stepperInc");
    m_decrementButton = makeHalf(m_buttonContainer, QRect(0, 10, 12, 11), "stepperDec");
    m_incrementButton->setAccessibleName(QStringLiteral("Increment"));
    m_decrementButton->setAccessibleName(QStringLiteral("Decrement"));
    connect(m_incrementButton, &QAbstractButton::clicked, this, &CVLMacStepper::incrementButtonPressed);
    connect(m_decrementButton, &QAbstractButton::clicked, this, &CVLMacStepper::decrementButtonPressed);
}

void CVLMacStepper::setValue(double value)
{
    // An unchanged value is not announced again to assistive technology.
    if (value == m_value)
        return;
    m_value = value;
    QAccessibleValueChangeEvent event(this, m_value);
    QAccessible::updateAccessibility(&event);
}

void CVLMacStepper::setNilValueForKey(const QString &key)
{
    if (key == kValue)
        setValue(0);
    else if (key == kMaxValue)
        setMaxValue(std::numeric_limits<double>::max());
    else if (key == kMinValue)
        setMinValue(-std::numeric_limits<double>::max());
    else if (key == kIncrement)
        setIncrement(1.0);
    else if (key == kDecrement)
        setDecrement(1.0);
}

// Without snapping this is plain arithmetic, so 7 up by 5 is 12 and down by 5 is 2. With it,
// CVLControlSteps picks the landing point.
double CVLMacStepper::steppedValue(double v, double s, bool up, bool snap)
{
    if (!snap)
        return up ? v + s : v - s;
    return CVLControlSteps::snappedStep(v, s, up);
}

// Moves the value by the pressed half's own step. The action goes out on each press, even at a
// limit where the value stays the same.
void CVLMacStepper::step(bool up)
{
    const double lo = std::min(m_minValue, m_maxValue);
    const double hi = std::max(m_minValue, m_maxValue);
    double next = steppedValue(m_value, up ? m_increment : m_decrement, up, m_snap);
    // Clamping comes after snapping, so a limit that is no multiple of the step can still be
    // reached: with a step of 4 and a maximum of 10, a landing at 12 becomes 10.
    if (next > hi)
        next = hi;
    else if (next < lo)
        next = lo;

    // Both halves write before the action goes out, so that its target reads
    // the new value; the stepper's own value follows through the binding.
    if (!CVLControlBindings::setValueNowThroughInfo(bindingManager()->infoForBinding(kValue), next))
        setValue(next);
    notifyValueChanged();
}

void CVLMacStepper::incrementButtonPressed()
{
    step(true);
}
void CVLMacStepper::decrementButtonPressed()
{
    step(false);
}

// The target is held as a plain pointer and not owned, so it has to outlive the stepper or be
// replaced with null before it goes. The stepper passes itself along as the action's argument.
void CVLMacStepper::notifyValueChanged()
{
    // No taker: nothing.
    if (m_target && !m_action.isEmpty() && m_target->respondsToAction(m_action))
        (void)pf::ui::sendAction(m_action, m_target, QVariant::fromValue<QObject *>(this), this);
}
