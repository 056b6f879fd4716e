/*
 * Draws a round knob and turns pointer, keyboard and assistive-technology input into a new value.
 * Presses outside the centre point at a value along the arc, while drags begun in the centre
 * change it by distance. Either way the value first goes to the "value" binding, and is set on the
 * knob directly only when the binding does not take it. Bound changes come back through
 * setFromBinding to setDoubleValue, which repaints, informs accessibility, refreshes the value tip
 * and emits valueChanged. Dragging depends on the state set by the press, carried through moves
 * and cleared on release or when the knob is disabled.
 */
#include "PractyxKnobSlider.h"

#include "CVLControlBindings.h"
#include "CVLFormatter.h"
#include "CVLToolTip.h"
#include "NSColor_AppColors.h"
#include "PractyxKnob.h"
#include "Responder.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>
#include <mutex>
#include <numbers>

namespace {

using std::numbers::pi;
// Binding names. Each must appear both in the list given to the binding manager and in the chain
// in setFromBinding. A colour name has to end in "Color", since the validator uses that ending to
// exempt it from the number check.
const QString kKnobValue = QStringLiteral("value");
const QString kEditable = QStringLiteral("editable");
const QString kHandleEnabled = QStringLiteral("handleEnabledColor");
const QString kHandleAdjusted = QStringLiteral("handleAdjustedColor");
const QString kHandleDisabled = QStringLiteral("handleDisabledColor");
const QString kBezelEnabled = QStringLiteral("bezelEnabledColor");
const QString kBezelDisabled = QStringLiteral("bezelDisabledColor");
const QString kValueDefault = QStringLiteral("valueDefault");

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Stands in for a disabled colour that has not been set.
QColor invisible()
{
    return NSColor_AppColors::cvlColorWithWhite(0.2, 0);
}

// A slider to assistive technology: value, range, step, and increase and
// decrease actions that step by a tick as the arrow keys do.
class KnobAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // The factory makes this object only for a PractyxKnobSlider, which is what the unchecked cast
    // in knob() relies on.
    explicit KnobAccessible(PractyxKnobSlider *knob) : QAccessibleWidget(knob, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The value interface is a second base with its own address inside the object, so the
        // pointer must be cast to it before it becomes a void pointer.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return knob()->formattedString();
        // A knob without an accessible name of its own is announced by its tool tip.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return knob()->doubleValue(); }
    // Goes through doSetValue so that a bound model is written, as with keyboard changes.
    void setCurrentValue(const QVariant &value) override
    {
        if (knob()->isEnabled())
            knob()->doSetValue(value.toDouble());
    }
    // Ordered by size, so a range whose minimum is above its maximum is still reported the right
    // way round.
    QVariant maximumValue() const override { return std::max(knob()->minValue(), knob()->maxValue()); }
    QVariant minimumValue() const override { return std::min(knob()->minValue(), knob()->maxValue()); }
    QVariant minimumStepSize() const override
    {
        // Must use the same rule as changeValueToNextTick, or the announced step differs from the
        // one taken. A range of -1 to 1 gives 0.1 with 21 ticks, and 0.2 with no ticks.
        const double width = std::abs(knob()->maxValue() - knob()->minValue());
        const int ticks = knob()->numberOfTickMarks();
        return ticks > 1 ? width / (ticks - 1) : width / 10;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << increaseAction() << decreaseAction();
        return names << QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled())
            return;
        if (action == increaseAction())
            knob()->changeValueToNextTick(true);
        else if (action == decreaseAction())
            knob()->changeValueToNextTick(false);
        else
            QAccessibleWidget::doAction(action);
    }

private:
    PractyxKnobSlider *knob() const { return static_cast<PractyxKnobSlider *>(widget()); }
};

// The cast accepts subclasses too, so the pan and gain knobs get this interface without factories
// of their own. Answering null lets Qt go on to its other factories.
QAccessibleInterface *knobAccessibleFactory(const QString &, QObject *object)
{
    if (auto *knob = qobject_cast<PractyxKnobSlider *>(object))
        return new KnobAccessible(knob);
    return nullptr;
}

} // namespace

PractyxKnobSlider::PractyxKnobSlider(QWidget *parent) : CVLBindableWidget(parent)
{
    // The factory is global to the application, so only the first knob created installs it.
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(&knobAccessibleFactory); });
    setupPractyxKnobSlider();
}

// The bindings are released while the knob's members still exist. A tip showing for this knob
// names it as sender, so it is closed before that pointer goes stale.
PractyxKnobSlider::~PractyxKnobSlider()
{
    bindingManager()->unbindAll();
    if (CVLToolTip::sender() == this)
        CVLToolTip::closeNow();
}

void PractyxKnobSlider::setupPractyxKnobSlider()
{
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The callbacks are held by the binding manager, so they reach the knob through a guarded
    // pointer that turns null once the widget is gone.
    const QPointer<PractyxKnobSlider> self(this);
    setOwnBindingManager(CVLBindingManager::bindingManagerForParent(
        {kKnobValue, kEditable, kHandleEnabled, kHandleAdjusted, kHandleDisabled, kBezelEnabled, kBezelDisabled,
         kValueDefault},
        [](const QString &binding, QVariant &value, pf::Error &error) {
            // Only "value" and "valueDefault" have to be numeric. Nil passes for every binding,
            // because setFromBinding gives it a meaning of its own.
            if (pf::isNilOrNull(value) || binding.endsWith(QLatin1String("Color")) || binding == kEditable)
                return true;
            bool ok = false;
            (void)value.toDouble(&ok); // only whether it is a number
            if (!ok)
                error = pf::Error::make(QStringLiteral("PractyxKnobSlider"), 1,
                                        QStringLiteral("%1 is not a number").arg(binding));
            return ok;
        },
        [self](const QString &binding, const QVariant &value) {
            if (self)
                self->setFromBinding(binding, value);
        }));
}

// Applies a bound value to the matching property. Nil means 0 for the value, editable for
// "editable", no default for "valueDefault" and unset for a colour. It calls the setters and never
// doSetValue, which would send the value back to the binding it came from.
void PractyxKnobSlider::setFromBinding(const QString &binding, const QVariant &value)
{
    const bool nil = pf::isNilOrNull(value);
    // A value that cannot become a colour counts as unset, just like nil.
    const auto colour = [&]() -> std::optional<QColor> {
        if (nil || !value.canConvert<QColor>())
            return std::nullopt;
        return value.value<QColor>();
    };
    if (binding == kKnobValue)
        setDoubleValue(nil ? 0.0 : value.toDouble());
    else if (binding == kEditable)
        setEditable(nil || value.toBool());
    else if (binding == kValueDefault)
        setValueDefault(nil ? std::nullopt : std::optional<double>(value.toDouble()));
    else if (binding == kHandleEnabled)
        setHandleEnabledColor(colour());
    else if (binding == kHandleAdjusted)
        setHandleAdjustedColor(colour());
    else if (binding == kHandleDisabled)
        setHandleDisabledColor(colour());
    else if (binding == kBezelEnabled)
        setBezelEnabledColor(colour());
    else if (binding == kBezelDisabled)
        setBezelDisabledColor(colour());
}

// ---- properties ----

void PractyxKnobSlider::setDoubleValue(double value)
{
    // Stops an unchanged value from repainting and signalling again, including one that returns
    // from a binding. The range is not applied here; the callers that step or drag keep to it
    // themselves.
    if (value == m_value)
        return;
    m_value = value;
    update();
    QAccessibleValueChangeEvent event(this, m_value);
    QAccessible::updateAccessibility(&event);
    // Needs the new m_value, since the tip text is made from it. Passing false refreshes a tip
    // that is already up but opens none.
    showValueTip(nullptr, false);
    emit valueChanged(m_value);
}

// Leaves the current value alone, even if it now lies outside the range.
void PractyxKnobSlider::setMinValue(double value)
{
    m_minValue = value;
    update();
}

void PractyxKnobSlider::setMaxValue(double value)
{
    m_maxValue = value;
    update();
}

void PractyxKnobSlider::setNumberOfTickMarks(int count)
{
    m_tickMarks = std::max(count, 0);
    update();
}

void PractyxKnobSlider::setValueDefault(std::optional<double> value)
{
    if (value == m_valueDefault)
        return;
    m_valueDefault = value;
    // Seeds the toggle in doubleClickAction: a double click at the default with no earlier reset
    // then stays at the default instead of jumping to an old value.
    if (value)
        m_valueBeforeReset = *value;
    update();
}

void PractyxKnobSlider::setGapArcSize(std::optional<double> radians)
{
    m_gap = radians;
    update();
}

void PractyxKnobSlider::setRotation(std::optional<double> radians)
{
    m_rotation = radians;
    update();
}

void PractyxKnobSlider::setKnobSliderType(const QString &type)
{
    if (type == m_type)
        return;
    m_type = type;
    update();
}

// A type other than "gain" or "pan" draws the plain knob.
PractyxKnobSlider::KnobType PractyxKnobSlider::knobSliderTypeEnum() const
{
    if (m_type == QLatin1String("gain"))
        return GainOverlay;
    if (m_type == QLatin1String("pan"))
        return PanOverlay;
    return NoOverlay;
}

void PractyxKnobSlider::setColour(std::optional<QColor> &slot, const std::optional<QColor> &colour)
{
    slot = colour;
    update();
}

QColor PractyxKnobSlider::bezelDisabledColor() const
{
    return m_bezelDisabled.value_or(invisible());
}
QColor PractyxKnobSlider::handleDisabledColor() const
{
    return m_handleDisabled.value_or(invisible());
}

// Near enough counts: within one hundredth of the range, so 0.015 is at a default of 0 on a range
// of -1 to 1, and 0.03 is not. Used for the look of the handle; doubleClickAction compares
// exactly. Without a default the answer is false.
bool PractyxKnobSlider::isAtDefault() const
{
    return m_valueDefault && std::abs((m_value - *m_valueDefault) / (m_maxValue - m_minValue)) < 0.01;
}

// The enabled colours are fixed, the accent colour; only the disabled ones
// come from the properties.
QColor PractyxKnobSlider::drawnBezelColor() const
{
    if (!isEnabled())
        return bezelDisabledColor();
    return withAlpha(NSColor_AppColors::practyxControlAccentColor(), 0.8);
}

QColor PractyxKnobSlider::drawnHandleColor() const
{
    if (!isEnabled())
        return handleDisabledColor();
    const QColor accent = NSColor_AppColors::practyxControlAccentColor();
    // The handle is dimmed at the default, so a changed knob stands out.
    return isAtDefault() ? withAlpha(accent, 0.6) : accent;
}

// A visible tip is rewritten at once, because its text depends on the formatter.
void PractyxKnobSlider::setFormatter(std::shared_ptr<CVLFormatter> formatter)
{
    m_formatter = std::move(formatter);
    showValueTip(nullptr, false);
}

QString PractyxKnobSlider::formattedString() const
{
    if (m_formatter)
        return m_formatter->stringForObjectValue(m_value);
    return QString::number(m_value);
}

// ---- bindings ----

void PractyxKnobSlider::writeBack(const QString &binding, const QVariant &value, const std::function<void()> &fallback)
{
    if (!CVLControlBindings::writeBackThroughInfo(infoForBinding(binding), value))
        fallback();
}

void PractyxKnobSlider::doSetValue(double value)
{
    writeBack(kKnobValue, value, [this, value] { setDoubleValue(value); });
}

// Writes the value, pulled to the snap point if it lies strictly inside the window around it. With
// a snap point of 0 and a width of 0.05, 0.04 becomes 0 while 0.05 stays. The answer tells a
// straight-line drag whether to keep its start point.
bool PractyxKnobSlider::didSnapForValueUpdate(double value)
{
    bool snapped = false;
    if (m_snapTo) {
        const double s = *m_snapTo;
        const double w = m_snapThreshold.width();
        if (s - w < value && value < s + w) {
            value = s;
            snapped = true;
        }
    }
    // Drags write at once on the calling thread: the knob follows the pointer
    // without waiting a turn of the run loop.
    if (!CVLControlBindings::setValueNowThroughInfo(infoForBinding(kKnobValue), value))
        setDoubleValue(value);
    return snapped;
}

// ---- geometry of pointing ----

double PractyxKnobSlider::angleOfLineFrom(QPointF from, QPointF to)
{
    const double ux = from.x() - to.x();
    const double uy = from.y() - to.y();
    const double h = std::hypot(ux, uy);
    if (h == 0)
        return 0;
    const double s = std::asin(uy / h);
    if (ux < 0)
        return pi - s;
    if (ux > 0)
        return uy < 0 ? s + 2 * pi : s;
    return s;
}

// Answers how far along the arc the point lies, from 0 to 1. With no rotation and a gap of π/2, a
// point straight above gives a = π and (π - π/4) / (3π/2) = 0.5, and one to the left gives 1/6.
// Points inside the gap go to whichever end of the arc is nearer.
double PractyxKnobSlider::mousePointToPercent(QPointF point) const
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Measured from the start of the arc as drawn: the knob's own rotation
    // turns the whole drawing, and its own gap sets where the arc begins.
    double a = angleOfLineFrom(centre, point) + pi / 2 - effectiveRotation();
    // fmod keeps the sign of its argument, so a negative angle still needs a full turn added.
    a = std::fmod(a, 2 * pi);
    if (a < 0)
        a += 2 * pi;
    const double gap = effectiveGap();
    const double sweep = 2 * pi - gap;
    // A gap of a full turn or more leaves no arc to measure along, and would divide by zero below.
    if (sweep <= 0)
        return 0;
    return std::min(std::max(a - gap / 2, 0.0), sweep) / sweep;
}

// The inverse of mousePointToPercent, but measured clockwise from the top and without the
// rotation, which drawBar adds. With a gap of π/2 the minimum lies at 5π/4, the lower left, and
// the middle of the range at 2π, the top. An empty range draws at the start of the arc.
double PractyxKnobSlider::valueToRadians() const
{
    const double gap = effectiveGap();
    const double span = std::abs(m_maxValue - m_minValue);
    const float value = float(m_value);
    const double fraction = span > 0 ? (double(value) - m_minValue) / span : 0;
    return gap / 2 + pi + (2 * pi - gap) * fraction;
}

void PractyxKnobSlider::updateValueBasedOnPercent(double fraction)
{
    // Snaps; whether it did does not matter.
    (void)didSnapForValueUpdate(m_minValue + std::abs(m_maxValue - m_minValue) * fraction);
}

void PractyxKnobSlider::updateValueFromMouseEvent(const QMouseEvent *event)
{
    updateValueBasedOnPercent(mousePointToPercent(event->position()));
}

// Turns movement since m_dragStart into a relative change of the value. The start point moves
// along after each unsnapped update, so each event adds only its own distance. Below the threshold
// nothing changes and the press can still become a double click.
void PractyxKnobSlider::updateValueFromStraightLineMovement(const QMouseEvent *event)
{
    const QPointF d = event->position() - m_dragStart;
    double delta = 0;
    switch (m_mouseState) {
    case PressedInCentre:
        // The first axis to pass the threshold holds for the rest of the drag.
        if (std::abs(d.x()) >= kDragStartDistance) {
            m_mouseState = DraggingHorizontally;
            delta = d.x();
        } else if (std::abs(d.y()) >= kDragStartDistance) {
            m_mouseState = DraggingVertically;
            delta = -d.y();
        } else {
            return;
        }
        break;
    case DraggingHorizontally:
        delta = d.x();
        break;
    case DraggingVertically:
        delta = -d.y(); // upward on screen raises the value
        break;
    default:
        return;
    }
    // A movement of kDragSweep covers the whole range, so on -1 to 1 a quarter of it adds 0.5.
    double next = m_value + (m_maxValue - m_minValue) * delta / kDragSweep;
    if (next < m_minValue)
        next = m_minValue;
    else if (next > m_maxValue)
        next = m_maxValue;
    // While snapped the start point stays, so the movement adds up until it
    // carries the knob out of the snap window.
    if (!didSnapForValueUpdate(next))
        m_dragStart = event->position();
}

// ---- keyboard steps and the toggle ----

double PractyxKnobSlider::steppedValue(double v, double i, bool increase)
{
    return CVLControlSteps::snappedStep(v, i, increase);
}

void PractyxKnobSlider::changeValueWithIncrement(double step, bool increase)
{
    // Written as a negation so that NaN is refused as well as zero and negative steps. Zero occurs
    // when minimum and maximum are equal.
    if (!(step > 0))
        return;
    const double lo = std::min(m_minValue, m_maxValue);
    const double hi = std::max(m_minValue, m_maxValue);
    double next = steppedValue(m_value, step, increase);
    if (next > hi)
        next = hi;
    else if (next < lo)
        next = lo;
    // The tip opens after the write so that it shows the new value, then closes by itself after
    // the delay.
    doSetValue(next);
    showValueTip(nullptr, true);
    hideValueTipNow(false);
}

void PractyxKnobSlider::changeValueByAltIncrement(bool increase)
{
    changeValueWithIncrement(m_altIncrement, increase);
}

void PractyxKnobSlider::changeValueToNextTick(bool increase)
{
    const double width = std::abs(m_maxValue - m_minValue);
    changeValueWithIncrement(m_tickMarks > 1 ? width / (m_tickMarks - 1) : width / 10, increase);
}

// Toggles between the default and the value before the reset. With a default of 0, a double click
// at 0.5 stores 0.5 and goes to 0, and the next one returns to 0.5. Does nothing without a
// default.
void PractyxKnobSlider::doubleClickAction()
{
    if (!m_valueDefault)
        return;
    if (m_value != *m_valueDefault) {
        m_valueBeforeReset = m_value;
        doSetValue(*m_valueDefault);
    } else {
        doSetValue(m_valueBeforeReset);
    }
}

// ---- the value tip ----

void PractyxKnobSlider::showValueTip(const QMouseEvent *event, bool showIfNotShowing)
{
    const QString text = formattedString();
    const QPointF point = event ? event->position() : QPointF(CVLToolTip::kKeepPosition, CVLToolTip::kKeepPosition);
    if (CVLToolTip::sender() == this) {
        if (event)
            CVLToolTip::updateWithString(text, event, this);
        else
            CVLToolTip::updateWithString(text, point, static_cast<QWidget *>(this), static_cast<const QObject *>(this));
    } else if (showIfNotShowing) {
        if (event)
            CVLToolTip::setString(text, event, this);
        else
            CVLToolTip::setString(text, QPointF(width() / 2.0, height() / 2.0), static_cast<QWidget *>(this),
                                  static_cast<const QObject *>(this));
    }
}

void PractyxKnobSlider::hideValueTipNow(bool now)
{
    // A tip shown by another widget is left alone.
    if (CVLToolTip::sender() != this)
        return;
    if (now)
        CVLToolTip::closeNow();
    else
        CVLToolTip::closeAfterDelay(kValueTipCloseDelay);
}

// The tip is closed even when no menu follows, as on a disabled knob.
QMenu *PractyxKnobSlider::menuForEvent()
{
    hideValueTipNow(true);
    return isEnabled() ? m_menu : nullptr;
}

// ---- events ----

void PractyxKnobSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !userMayChange()) {
        event->ignore();
        return;
    }
    // Must run for each accepted press, because mouseReleaseEvent reads the count to recognise a
    // double click.
    const int clicks = m_clicks.press(event);
    Q_UNUSED(clicks);
    setFocus(Qt::MouseFocusReason);
    // In an inactive window the knob cannot gain focus, so a missing focus cancels the press only
    // when the window is active. The mouse state is left unset, so the moves that follow have no
    // press to act on.
    if (!hasFocus() && focusPolicy() != Qt::NoFocus && window()->isActiveWindow())
        return; // the window refused the knob focus: the press is cancelled
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF p = event->position();
    // A press near the centre leaves the value alone until a drag or double click follows, since a
    // tiny movement there would swing the angle widely. Farther out the knob jumps to the pointed
    // value at once.
    if (std::hypot(p.x() - centre.x(), p.y() - centre.y()) <= kCentreZoneRadius) {
        m_mouseState = PressedInCentre;
        m_dragStart = p;
    } else {
        m_mouseState = Pointing;
        updateValueFromMouseEvent(event);
    }
    showValueTip(event, true);
    event->accept();
}

void PractyxKnobSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!userMayChange() || m_mouseState == Idle)
        return;
    if (m_mouseState == Pointing)
        updateValueFromMouseEvent(event);
    else
        updateValueFromStraightLineMovement(event);
    showValueTip(event, true);
}

void PractyxKnobSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!userMayChange() || m_mouseState == Idle || event->button() != Qt::LeftButton)
        return;
    // The release position is applied too, as it may differ from that of the last move. An even
    // click count toggles only if the press never became a drag, so a fourth click toggles again.
    if (m_mouseState == DraggingHorizontally || m_mouseState == DraggingVertically)
        updateValueFromStraightLineMovement(event);
    else if (m_mouseState == Pointing)
        updateValueFromMouseEvent(event);
    else if (m_mouseState == PressedInCentre && m_clicks.count() > 0 && m_clicks.count() % 2 == 0)
        doubleClickAction();
    m_mouseState = Idle;
    showValueTip(event, true);
    hideValueTipNow(false);
}

// Presses are counted in mousePressEvent; Qt's extra double-click event
// would count the second press twice.
void PractyxKnobSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void PractyxKnobSlider::keyPressEvent(QKeyEvent *event)
{
    if (!userMayChange()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Option on the other platform, Ctrl (the word moves) here: the alternate step.
    const bool alternate = event->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        alternate ? changeValueByAltIncrement(true) : changeValueToNextTick(true);
        return;
    case Qt::Key_Down:
    case Qt::Key_Left:
        alternate ? changeValueByAltIncrement(false) : changeValueToNextTick(false);
        return;
    case Qt::Key_Space:
        // Unhandled without a song.
        (void)pf::ui::sendAction(QStringLiteral("playPauseMenuItemSelected:"), nullptr,
                                 QVariant::fromValue<QObject *>(this), this);
        // Gives up the focus so that further key presses no longer go to the knob.
        clearFocus();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// The wheel never changes the value; ignoring the event lets a scrolling parent have it.
void PractyxKnobSlider::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

// Ignoring the event when there is no menu passes it on to the parent widget.
void PractyxKnobSlider::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = menuForEvent())
        menu->popup(event->globalPos());
    else
        event->ignore();
}

void PractyxKnobSlider::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void PractyxKnobSlider::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void PractyxKnobSlider::changeEvent(QEvent *event)
{
    // Disabling the knob in the middle of a drag ends the drag. Further moves are ignored, even if
    // the knob is enabled again while the button is still down.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_mouseState = Idle;
        if (hasFocus())
            clearFocus();
        hideValueTipNow(true);
    }
    QWidget::changeEvent(event);
}

// ---- drawing ----

void PractyxKnobSlider::drawBar(QPainter &painter, const QRectF &frame) const
{
    const QPointF centre = frame.topLeft() + QPointF(25, 25);
    const double gap = effectiveGap();
    const double rotation = effectiveRotation() * 180 / pi;
    const auto rotateAbout = [&](double degrees) {
        painter.translate(centre);
        painter.rotate(degrees);
        painter.translate(-centre);
    };

    if (m_tickMarks > 1) {
        // Saved and restored so that the rotation of the ticks does not carry over to the base and
        // overlay.
        painter.save();
        rotateAbout(rotation);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(NSColor_AppColors::cvlColorWithRed(0.427, 0.427, 0.427, 1), 1));
        for (int i = 0; i < m_tickMarks; ++i) {
            // The same formula as valueToRadians with the fraction i / (m_tickMarks - 1), so each
            // tick lies where the handle points for its value. Of 21 ticks, number 10 falls at 2π,
            // the top. The division is why at least two ticks are required.
            const double t = gap / 2 + pi + i * (2 * pi - gap) / (m_tickMarks - 1);
            painter.drawLine(centre + QPointF(18 * std::sin(t), -18 * std::cos(t)),
                             centre + QPointF(22 * std::sin(t), -22 * std::cos(t)));
        }
        painter.restore();
    }

    drawKnobBase(painter, frame);
    if (knobSliderTypeEnum() == PanOverlay)
        drawKnobOverlayType1(painter, frame);
    else if (knobSliderTypeEnum() == GainOverlay)
        drawKnobOverlayType2(painter, frame);

    painter.save();
    // The indicator is drawn in one fixed position and turned by the painter, which takes degrees.
    rotateAbout((valueToRadians() + effectiveRotation()) * 180 / pi);
    drawKnobIndicator(painter, drawnBezelColor(), drawnHandleColor(), frame);
    painter.restore();
}

void PractyxKnobSlider::drawWithFrame(QPainter &painter, const QRectF &frame, bool focused) const
{
    // The knob keeps its 50 by 50 size whatever the frame, while the focus ring follows the frame,
    // inset by 1 so that its 2-wide line stays inside.
    drawBar(painter, QRectF(frame.topLeft(), QSizeF(50, 50)));
    if (focused) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(NSColor_AppColors::practyxControlAccentColor(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 4, 4);
        painter.restore();
    }
}

void PractyxKnobSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawWithFrame(painter, rect(), hasFocus());
}
