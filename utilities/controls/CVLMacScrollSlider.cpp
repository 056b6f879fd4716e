/*
 * Shows a number as a position on a scrolling tape, with step buttons, a scroller and a text
 * label. Drags, wheel turns, scroller moves, buttons and assistive technology lead to doSetValue,
 * which clamps and then writes through the binding or calls setValue; setValue refreshes label,
 * fill, buttons and tape offset. Offset 0 stands for the maximum and the full travel for the
 * minimum. Tape movements are reported to the controller one event-loop turn later, and a count of
 * the slider's own scrolls keeps those reports from being read as new input.
 */
#include "CVLMacScrollSlider.h"

#include "Appearance.h"
#include "CVLControlBindings.h"
#include "NSColor_AppColors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <mutex>

namespace {

// The type check in setupCVLMacScrollSliderViewController goes by these spellings: a name that
// ends in "Color" or starts with "enabled" passes unchecked. A new numeric binding must avoid both
// patterns.
const QString kSliderValue = QStringLiteral("value");
const QString kSliderValueRange = QStringLiteral("valueRange");
const QString kSliderValueDefault = QStringLiteral("valueDefault");
const QString kIncrementValue = QStringLiteral("incrementValue");
const QString kSliderEnabled = QStringLiteral("enabled");
const QString kSliderEnabled2 = QStringLiteral("enabled2");
const QString kNumberDisabledColor = QStringLiteral("numberDisabledColor");
const QString kNumberColor = QStringLiteral("numberColor");
const QString kNumberDefaultColor = QStringLiteral("numberDefaultColor");

// A range from a bound value: a point (min, max), a list of two, or a map
// with "min" and "max".
std::optional<CVLMacScrollSliderViewController::Range> rangeFromVariant(const QVariant &value)
{
    if (value.canConvert<QPointF>() && value.typeId() == QMetaType::QPointF) {
        const QPointF p = value.toPointF();
        return CVLMacScrollSliderViewController::Range{p.x(), p.y()};
    }
    // Only the length is tested: elements that are not numbers read as 0. A list of 0 and 10 gives
    // the range 0 to 10, and reversed ends pass unchanged.
    if (value.typeId() == QMetaType::QVariantList && value.toList().size() == 2) {
        const QVariantList l = value.toList();
        return CVLMacScrollSliderViewController::Range{l[0].toDouble(), l[1].toDouble()};
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = value.toMap();
        if (m.contains(QStringLiteral("min")) && m.contains(QStringLiteral("max")))
            return CVLMacScrollSliderViewController::Range{m.value(QStringLiteral("min")).toDouble(),
                                                           m.value(QStringLiteral("max")).toDouble()};
    }
    return std::nullopt;
}

// The tape to assistive technology: a slider with the controller's value,
// range and button step, increased and decreased by the buttons.
class TapeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TapeAccessible(CVLMacScrollSliderContentView *tape) : QAccessibleWidget(tape, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt casts the returned void pointer back to the value interface, so the static_cast is
        // needed to point at that base and not at the QAccessibleWidget part.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        // controller() is null once the controller has been destroyed; the value's text then comes
        // from the base class, and the value queries below give an invalid QVariant.
        const auto *c = controller();
        if (t == QAccessible::Value && c)
            return static_cast<QLabel *>(c->valueTextField())->text();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return controller() ? controller()->value() : QVariant(); }
    void setCurrentValue(const QVariant &value) override
    {
        if (auto *c = controller(); c && c->enabledAll())
            c->doSetValue(value.toDouble());
    }
    QVariant maximumValue() const override { return controller() ? controller()->valueRange().max : QVariant(); }
    QVariant minimumValue() const override { return controller() ? controller()->valueRange().min : QVariant(); }
    QVariant minimumStepSize() const override { return controller() ? controller()->incrementValue() : QVariant(); }
    QStringList actionNames() const override
    {
        QStringList names;
        if (controller() && controller()->enabledAll())
            names << increaseAction() << decreaseAction();
        return names << QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        auto *c = controller();
        if (!c || !c->enabledAll())
            return;
        if (action == increaseAction())
            c->incrementButtonPressed();
        else if (action == decreaseAction())
            c->decrementButtonPressed();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    CVLMacScrollSliderViewController *controller() const
    {
        return static_cast<CVLMacScrollSliderContentView *>(widget())->scrollSliderViewController();
    }
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    if (auto *tape = qobject_cast<CVLMacScrollSliderContentView *>(object))
        return new TapeAccessible(tape);
    return nullptr;
}

// The value's text. Its colour is worked out at each paint, so that it
// follows the appearance the tape is painted in, not the one in effect when
// the value last changed.
class ValueLabel : public QLabel {
public:
    ValueLabel(std::function<QColor()> colour, QWidget *parent) : QLabel(parent), m_colour(std::move(colour)) {}

protected:
    // Replaces QLabel's own painting: the style draws the text alone, without frame, pixmap or
    // rich text. The palette is a local copy, so painting does not change the widget.
    void paintEvent(QPaintEvent *) override
    {
        QPalette palette = this->palette();
        if (const QColor colour = m_colour(); colour.isValid())
            palette.setColor(QPalette::WindowText, colour);
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), int(alignment()), palette, isEnabled(), text(),
                              foregroundRole());
    }

private:
    std::function<QColor()> m_colour;
};

} // namespace

// ---- fill view ----

CVLMacScrollSliderFillView::CVLMacScrollSliderFillView(QWidget *parent) : CVLMacUIView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CVLMacScrollSliderFillView::setFillPosition(double position)
{
    m_position = position;
    update();
}

void CVLMacScrollSliderFillView::setFillMode(int mode)
{
    m_mode = mode;
    update();
}

void CVLMacScrollSliderFillView::setFillColor(const QColor &colour)
{
    m_colour = colour;
    update();
}

void CVLMacScrollSliderFillView::setFillSize(double size)
{
    m_size = size;
    update();
}

// m_position is a fraction of the width. Bar fills from the left edge: 0.25 of 200 points is 50
// wide. Marker is about centred on the point, its left edge on a half point: at 50 with size 3,
// ceil(48.5) - 0.5 = 48.5, so it spans 48.5 to 51.5. A negative position gives a bar that counts
// as empty.
QRectF CVLMacScrollSliderFillView::fillRect(double width, double height) const
{
    const double p = m_position * width;
    if (m_mode == Bar)
        return QRectF(0, 0, p, height);
    if (m_mode == Marker)
        return QRectF(std::ceil(p - m_size / 2) - 0.5, 0, m_size, height);
    return {};
}

void CVLMacScrollSliderFillView::paintEvent(QPaintEvent *)
{
    // Mode 0 draws nothing: the view is transparent over the tape.
    const QRectF r = fillRect(width(), height());
    if (r.isEmpty() || !m_colour.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(r, m_colour);
}

// ---- scroller ----

CVLMacScrollSliderScroller::CVLMacScrollSliderScroller(QWidget *parent) : CVLMacScroller(Qt::Horizontal, parent) {}

void CVLMacScrollSliderScroller::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (scrollerStyle() != CVLScrollerStyle::Overlay)
        painter.fillRect(event->rect(), QColor(Qt::darkGray));
    // The knob alone, without the slot.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_ScrollBarSlider;
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (knob.isValid()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(NSColor_AppColors::cvlColorWithWhite(pf::ui::Appearance::isDark() ? 0.8 : 0.3, 0.6));
        const QRectF r = QRectF(knob).adjusted(1, 1, -1, -1);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
}

// ---- tape ----

CVLMacScrollSliderContentView::CVLMacScrollSliderContentView(QWidget *parent) : CVLMacUIView(parent)
{
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(&accessibleFactory); });
    pf::ui::Appearance::observe(this, [this] { update(); });
}

// Each real change is reported once and a repeated offset not at all. scrollTo counts on this, so
// both must compare offsets in the same way.
void CVLMacScrollSliderContentView::setOffset(double offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    update();
    if (m_controller)
        m_controller->visibleOffsetChanged(offset);
}

void CVLMacScrollSliderContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QBrush pattern = NSColor_AppColors::scrollSliderContentViewBackgroundColorWithAppearance(pf::ui::Appearance::name(),
                                                                                             devicePixelRatioF());
    // The content scrolls under a fixed window: the pattern moves against the offset.
    pattern.setTransform(QTransform::fromTranslate(-m_offset, 0));
    painter.fillRect(rect(), pattern);
}

void CVLMacScrollSliderContentView::mousePressEvent(QMouseEvent *event)
{
    if (m_controller)
        m_controller->mouseDown(event);
    else
        CVLMacUIView::mousePressEvent(event);
}

void CVLMacScrollSliderContentView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_controller)
        m_controller->mouseDragged(event);
    else
        CVLMacUIView::mouseMoveEvent(event);
}

void CVLMacScrollSliderContentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_controller)
        m_controller->mouseUp(event);
    else
        CVLMacUIView::mouseReleaseEvent(event);
}

// Presses are counted by the controller; Qt's extra double-click event would
// count the second one twice.
void CVLMacScrollSliderContentView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void CVLMacScrollSliderContentView::wheelEvent(QWheelEvent *event)
{
    if (m_controller) {
        m_controller->scrollWheel(event);
        event->accept();
    } else {
        event->ignore();
    }
}

void CVLMacScrollSliderContentView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = m_controller ? m_controller->menuForContextClick() : nullptr;
    if (menu)
        menu->popup(event->globalPos());
    else
        event->ignore();
}

CVLMacScrollSliderContentView::~CVLMacScrollSliderContentView()
{
    // The tape goes only with its frame. While the window tears that down,
    // the controller may be let go from another child's destruction: it must
    // then neither call into this half-destroyed tape nor delete the frame a
    // second time.
    if (m_controller) {
        m_controller->m_tape = nullptr;
        m_controller->m_view = nullptr;
    }
}

void CVLMacScrollSliderContentView::resizeEvent(QResizeEvent *event)
{
    CVLMacUIView::resizeEvent(event);
    if (m_controller)
        m_controller->scrollViewFrameDidChange();
}

// ---- controller ----

CVLMacScrollSliderViewController::CVLMacScrollSliderViewController()
{
    setupCVLMacScrollSliderViewController();
    buildView();
}

CVLMacScrollSliderViewController::~CVLMacScrollSliderViewController()
{
    *m_alive = false;
    // The order matters: unbinding stops values from arriving, then the tape loses its pointer to
    // this object, so that deleting the view and the tape with it cannot call back here. If the
    // view went first, the tape's destructor has cleared both pointers and the delete does
    // nothing.
    m_bindingManager->unbindAll();
    if (m_tape)
        m_tape->setScrollSliderViewController(nullptr);
    delete m_view.data();
}

void CVLMacScrollSliderViewController::setupCVLMacScrollSliderViewController()
{
    // The callbacks hold a weak pointer, since a strong one would keep the flag alive as long as
    // the callback and expired() would not become true.
    const std::weak_ptr<bool> alive = m_alive;
    m_bindingManager = CVLBindingManager::bindingManagerForParent(
        {kSliderValue, kSliderValueRange, kSliderValueDefault, kIncrementValue, kSliderEnabled, kSliderEnabled2,
         kNumberDisabledColor, kNumberColor, kNumberDefaultColor},
        [](const QString &binding, QVariant &value, pf::Error &error) {
            if (pf::isNilOrNull(value) || binding.endsWith(QLatin1String("Color")) ||
                binding.startsWith(kSliderEnabled))
                return true;
            bool ok = binding == kSliderValueRange ? rangeFromVariant(value).has_value() : false;
            if (binding != kSliderValueRange)
                (void)value.toDouble(&ok); // only whether it is a number
            if (!ok)
                error = pf::Error::make(QStringLiteral("CVLMacScrollSliderViewController"), 1,
                                        QStringLiteral("%1 has the wrong type").arg(binding));
            return ok;
        },
        [this, alive](const QString &binding, const QVariant &value) {
            if (alive.expired())
                return;
            if (pf::isNilOrNull(value)) {
                (void)setNilValueForKey(binding); // every binding has a default
                return;
            }
            if (binding == kSliderValue)
                setValue(value.toDouble());
            else if (binding == kSliderValueRange)
                setValueRange(*rangeFromVariant(value));
            else if (binding == kSliderValueDefault)
                setValueDefault(value.toDouble());
            else if (binding == kIncrementValue)
                setIncrementValue(value.toDouble());
            else if (binding == kSliderEnabled)
                setEnabled(value.toBool());
            else if (binding == kSliderEnabled2)
                setEnabled2(value.toBool());
            else if (binding == kNumberDisabledColor)
                setNumberDisabledColor(value.value<QColor>());
            else if (binding == kNumberColor)
                setNumberColor(value.value<QColor>());
            else if (binding == kNumberDefaultColor)
                setNumberDefaultColor(value.value<QColor>());
        });
}

void CVLMacScrollSliderViewController::buildView()
{
    m_view = new CVLMacUIView;
    auto *grid = new QGridLayout(m_view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const auto makeButton = [this](Qt::ArrowType arrow) {
        auto *button = new QToolButton(m_view);
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_decrementButton = makeButton(Qt::LeftArrow);
    m_incrementButton = makeButton(Qt::RightArrow);
    m_decrementButton->setAccessibleName(QStringLiteral("Decrement"));
    m_incrementButton->setAccessibleName(QStringLiteral("Increment"));
    // The destructor deletes the view, so a connection with m_view as its context does not outlive
    // the captured this.
    QObject::connect(m_decrementButton, &QAbstractButton::clicked, m_view, [this] { decrementButtonPressed(); });
    QObject::connect(m_incrementButton, &QAbstractButton::clicked, m_view, [this] { incrementButtonPressed(); });

    m_tape = new CVLMacScrollSliderContentView(m_view);
    m_tape->setMinimumSize(60, 22);
    m_tape->setScrollSliderViewController(this);
    m_fill = new CVLMacScrollSliderFillView(m_tape);
    const std::weak_ptr<bool> alive = m_alive;
    // Two tests are needed: the destructor sets the flag to false at its start, while the weak
    // pointer expires only when the members are released. The invalid colour then makes the label
    // use its palette.
    m_label = new ValueLabel(
        [this, alive] {
            const auto living = alive.lock();
            return living && *living ? labelColour() : QColor();
        },
        m_tape);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *tapeLayout = new QGridLayout(m_tape);
    tapeLayout->setContentsMargins(0, 0, 0, 0);
    tapeLayout->addWidget(m_fill, 0, 0);
    tapeLayout->addWidget(m_label, 0, 0);

    m_scroller = new CVLMacScrollSliderScroller(m_view);
    m_scroller->setMaximumHeight(10);
    QObject::connect(m_scroller, &QScrollBar::valueChanged, m_view, [this](int v) {
        // Only the user's drags of the scroller; the slider's own scrolling
        // moves the scroller too.
        if (!m_settingScroller)
            m_tape->setOffset(v);
    });

    grid->addWidget(m_decrementButton, 0, 0);
    grid->addWidget(m_tape, 0, 1);
    grid->addWidget(m_incrementButton, 0, 2);
    grid->addWidget(m_scroller, 1, 1);
    grid->setColumnStretch(1, 1);

    m_numberDisabledColor = QColor(Qt::lightGray);
    // The travel must be known first, since the display turns the value into an offset with
    // m_valuePerPoint.
    updateDocumentWidth();
    updateDisplayForValueChange();
}

// ---- bindings ----

bool CVLMacScrollSliderViewController::bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                                            const QVariantMap &options)
{
    return m_bindingManager->bind(binding, object, keyPath, options);
}

bool CVLMacScrollSliderViewController::unbind(const QString &binding)
{
    return m_bindingManager->unbind(binding);
}

std::optional<QVariantMap> CVLMacScrollSliderViewController::infoForBinding(const QString &binding) const
{
    return m_bindingManager->infoForBinding(binding);
}

// Puts a property back to its default. The value goes to valueDefault if one is set, else to 0;
// clearing valueDefault only drops its flag.
pf::Status CVLMacScrollSliderViewController::setNilValueForKey(const QString &key)
{
    if (key == kSliderValue)
        setValue(m_valueDefaultIsSet ? m_valueDefault : 0);
    else if (key == kSliderValueRange)
        setValueRange({0, 1});
    else if (key == kSliderValueDefault)
        m_valueDefaultIsSet = false;
    else if (key == kIncrementValue)
        m_incrementValue = 1;
    else if (key == kSliderEnabled)
        setEnabled(true);
    else if (key == kSliderEnabled2)
        setEnabled2(true);
    else
        return pf::Object::setNilValueForKey(key);
    return {};
}

// ---- value ----

void CVLMacScrollSliderViewController::setValue(double value)
{
    // NaN on either side counts as a change.
    if (value == m_value)
        return;
    // There is no clamping here: a bound value outside the range is kept and shown as text, while
    // scrollTo holds the tape at its end.
    m_value = value;
    updateDisplayForValueChange();
    // Sent after the display update, because assistive technology reads the value's text from the
    // label.
    QAccessibleValueChangeEvent event(m_tape, m_value);
    QAccessible::updateAccessibility(&event);
}

void CVLMacScrollSliderViewController::doSetValue(double value)
{
    // Clamped before the comparison, so dragging on at an end writes nothing: in 0 to 10, 12
    // becomes 10, which is already the value.
    if (value > m_range.max)
        value = m_range.max;
    else if (value < m_range.min)
        value = m_range.min;
    if (value == m_value)
        return;
    // When the write-back reports success the value is not set here as well; otherwise setValue
    // stores it directly.
    if (!CVLControlBindings::writeBackThroughInfo(infoForBinding(kSliderValue), value))
        setValue(value);
}

void CVLMacScrollSliderViewController::setValueRange(Range range)
{
    if (range == m_range)
        return;
    // The length comes before the width, as updateDocumentWidth reads it. The value is not clamped
    // to the new range: 2 to 12 gives a length of 10 and leaves a value of 15 as it is.
    m_range = range;
    m_rangeLength = range.max - range.min;
    updateDocumentWidth();
    updateDisplayForValueChange();
}

void CVLMacScrollSliderViewController::setValueDefault(double value)
{
    m_valueDefault = value;
    // With nothing reset yet, a double click at the default then restores the default itself and
    // changes nothing.
    m_valueBeforeReset = value;
    m_valueDefaultIsSet = true;
}

void CVLMacScrollSliderViewController::setNumberFormatted(NumberFormatted formatted)
{
    m_numberFormatted = std::move(formatted);
    m_label->setText(m_numberFormatted ? m_numberFormatted(m_value) : QString::asprintf("%f", m_value));
}

// ---- enabling, menu, forwarded properties ----

void CVLMacScrollSliderViewController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    enablingChanged();
}

void CVLMacScrollSliderViewController::setEnabled2(bool enabled)
{
    if (enabled == m_enabled2)
        return;
    m_enabled2 = enabled;
    enablingChanged();
}

void CVLMacScrollSliderViewController::enablingChanged()
{
    applyRightClickMenu();
    updateDisplayForValueChange();
    // Dims at once, brightens gently.
    if (enabledAll())
        m_tape->setAlpha(1.0, true);
    else
        m_tape->setAlpha(0.5, false);
}

void CVLMacScrollSliderViewController::setRightClickMenu(QMenu *menu)
{
    m_menu = menu;
    applyRightClickMenu();
}

void CVLMacScrollSliderViewController::applyRightClickMenu()
{
    m_tape->setContextMenuPolicy(enabledAll() && m_menu ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

QString CVLMacScrollSliderViewController::toolTipForScrollView() const
{
    return m_tape->toolTip();
}
void CVLMacScrollSliderViewController::setToolTipForScrollView(const QString &toolTip)
{
    m_tape->setToolTip(toolTip);
}
int CVLMacScrollSliderViewController::fillMode() const
{
    return m_fill->fillMode();
}
void CVLMacScrollSliderViewController::setFillMode(int mode)
{
    m_fill->setFillMode(mode);
    // The fill position is not kept up to date in mode None, so it must be worked out when another
    // mode is switched on.
    updateDisplayForValueChange();
}
QColor CVLMacScrollSliderViewController::fillColor() const
{
    return m_fill->fillColor();
}
void CVLMacScrollSliderViewController::setFillColor(const QColor &colour)
{
    m_fill->setFillColor(colour);
}
double CVLMacScrollSliderViewController::fillSize() const
{
    return m_fill->fillSize();
}
void CVLMacScrollSliderViewController::setFillSize(double size)
{
    m_fill->setFillSize(size);
}

// ---- mapping ----

double CVLMacScrollSliderViewController::scrollableWidth() const
{
    // The travel in points between maximum and minimum, not the width of the tape on screen.
    return m_extra;
}

void CVLMacScrollSliderViewController::scrollViewFrameDidChange()
{
    updateDocumentWidth();
    updateDisplayForValueChange();
}

void CVLMacScrollSliderViewController::updateDocumentWidth()
{
    const QSize content = m_tape->size();
    if (content.width() == 0 && content.height() == 0)
        return; // not laid out yet
    // A precision or range that gives no finite, positive travel keeps the
    // width as it was rather than an endless or undefined tape.
    const double extra = m_rangeLength / m_indentPrecision * kPointsPerIndent;
    // Written as negated comparisons so that NaN is turned away too.
    if (!(m_indentPrecision > 0) || !(m_rangeLength > 0) || !std::isfinite(extra) || !(extra > 0))
        return;
    // Each m_indentPrecision of value takes kPointsPerIndent points: a range of 10 with a
    // precision of 0.5 has 20 indents of travel. m_valuePerPoint is the share of the range that
    // one point covers, not an amount of value: 0.005 for a travel of 200.
    m_extra = extra;
    m_valuePerPoint = 1 / extra;
    // A smaller range can move the scroller's value and emit valueChanged; the flag keeps that
    // from scrolling the tape as if the user had dragged.
    m_settingScroller = true;
    m_scroller->setRange(0, int(std::ceil(extra)));
    m_scroller->setPageStep(std::max(content.width(), 1));
    m_settingScroller = false;
}

// Offsets run against values: in 0 to 10 with a travel of 200, offset 0 is 10, offset 50 is (1 -
// 0.25) * 10 = 7.5 and offset 200 is 0. The sign of delta picks the rounding direction, and 0 asks
// for the exact value. The result may lie outside the range; doSetValue clamps it.
double CVLMacScrollSliderViewController::xPositionToValue(double x, double delta) const
{
    const double value = (1 - x * m_valuePerPoint) * m_rangeLength + m_range.min;
    if (std::isnan(value) || delta == 0 || m_valueRounding == 0)
        return value;
    // Steps count from zero, not from the range's minimum. 0.3 / 0.1 comes out just under 3 in
    // floating point, and rounding down would give 0.2 without the correction.
    double steps = value / m_valueRounding;
    // A value a hair off a multiple through floating-point noise is on it:
    // otherwise one notch could round a whole extra step in its direction.
    if (const double nearest = std::round(steps); std::abs(steps - nearest) < 1e-9)
        steps = nearest;
    // Rounding goes with the movement, so a small one still reaches the next step: with steps of
    // 0.5, 7.3 becomes 7.5 when rising and 7 when falling.
    return (delta > 0 ? std::ceil(steps) : std::floor(steps)) * m_valueRounding;
}

// The inverse of xPositionToValue without rounding: 7.5 in 0 to 10 with a travel of 200 gives (1 -
// 0.75) / 0.005 = 50. An empty range divides by zero, so the caller must test that the result is
// finite.
double CVLMacScrollSliderViewController::valueToXPosition(double value) const
{
    return (1 - (value - m_range.min) / m_rangeLength) / m_valuePerPoint;
}

void CVLMacScrollSliderViewController::scrollTo(double x)
{
    // The tape cannot scroll past its ends.
    x = std::clamp(x, 0.0, m_extra);
    if (x == m_tape->offset())
        return; // no report will come
    // Counts the one report that setOffset is about to queue; handleVisibleOffset takes it off
    // again. A count without a report would make a later move by the user pass for the slider's
    // own.
    ++m_ownScrollsPending;
    m_tape->setOffset(x);
    // The scroller holds whole points, so its rounded value must not come back as an offset: 50.4
    // would snap the tape to 50.
    m_settingScroller = true;
    m_scroller->setValue(int(std::lround(x)));
    m_settingScroller = false;
}

// ---- display ----

void CVLMacScrollSliderViewController::updateDisplayForValueChange()
{
    m_label->setText(m_numberFormatted ? m_numberFormatted(m_value) : QString::asprintf("%f", m_value));
    if (!m_userIsMovingScrollBar) {
        // Any finite offset, 0 (the maximum) included.
        const double x = valueToXPosition(m_value);
        if (std::isfinite(x))
            scrollTo(x);
    }
    // The fill gets the distance from the minimum as a fraction, 0.75 for 7.5 in 0 to 10. A value
    // outside the range gives less than 0 or more than 1.
    if (m_fill->fillMode() != CVLMacScrollSliderFillView::None)
        m_fill->setFillPosition((m_value - m_range.min) / m_rangeLength);
    if (enabledAll()) {
        m_decrementButton->setEnabled(!(m_value <= m_range.min));
        m_incrementButton->setEnabled(!(m_value >= m_range.max));
    } else {
        m_decrementButton->setEnabled(false);
        m_incrementButton->setEnabled(false);
    }
    updateLabelColour();
}

QColor CVLMacScrollSliderViewController::numberColor() const
{
    return m_numberColor.value_or(NSColor_AppColors::practyxSliderDeltaTextColor());
}

void CVLMacScrollSliderViewController::setNumberColor(const QColor &c)
{
    m_numberColor = c.isValid() ? std::optional(c) : std::nullopt;
    updateLabelColour();
}

QColor CVLMacScrollSliderViewController::numberDefaultColor() const
{
    return m_numberDefaultColor.value_or(NSColor_AppColors::scrollSliderNumberColor());
}

void CVLMacScrollSliderViewController::setNumberDefaultColor(const QColor &c)
{
    m_numberDefaultColor = c.isValid() ? std::optional(c) : std::nullopt;
    updateLabelColour();
}

QColor CVLMacScrollSliderViewController::labelColour() const
{
    // Disabled wins over default, and default over the ordinary colour. The comparison is exact: a
    // value that differs from the default only by rounding noise gets the ordinary colour.
    return !enabledAll()                                      ? m_numberDisabledColor
           : m_valueDefaultIsSet && m_value == m_valueDefault ? numberDefaultColor()
                                                              : numberColor();
}

void CVLMacScrollSliderViewController::updateLabelColour()
{
    if (!m_label)
        return;
    // ValueLabel asks for the colour again when it paints; this palette entry is what it uses if
    // that answer is invalid.
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, labelColour());
    m_label->setPalette(palette);
}

// ---- stepping buttons ----

double CVLMacScrollSliderViewController::buttonStep(double v, double b, bool up, bool snap)
{
    if (!(b > 0))
        return v; // no step, and no remainder to snap by
    // Without snapping the step is added to the value as it stands: 7.3 with a step of 0.5 gives
    // 7.8 or 6.8.
    if (!snap)
        return up ? v + b : v - b;
    return CVLControlSteps::snappedStep(v, b, up);
}

void CVLMacScrollSliderViewController::incrementButtonPressed()
{
    doSetValue(buttonStep(m_value, m_incrementValue, true, m_buttonSnap));
}

void CVLMacScrollSliderViewController::decrementButtonPressed()
{
    doSetValue(buttonStep(m_value, m_incrementValue, false, m_buttonSnap));
}

// ---- mouse ----

void CVLMacScrollSliderViewController::mouseDown(QMouseEvent *event)
{
    if (!enabledAll() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Returns before the press is counted or m_swiping is set, so opening the menu neither starts
    // a drag nor adds a click.
    if (event->modifiers() & Qt::ControlModifier) {
        if (m_menu)
            m_menu->popup(event->globalPosition().toPoint());
        return;
    }
    (void)m_clicks.press(event); // counted; the count is read later
    m_swiping = true;
    // Drags are measured from the last event, so the press alone does not change the value.
    m_lastDragX = event->position().x();
}

void CVLMacScrollSliderViewController::mouseDragged(QMouseEvent *event)
{
    if (!enabledAll() || !m_swiping) {
        event->ignore();
        return;
    }
    const double dx = event->position().x() - m_lastDragX;
    m_lastDragX = event->position().x();
    if (dx == 0)
        return;
    // Measured from the tape's current offset, which the last doSetValue may have moved. Dragging
    // 10 points right from offset 50 gives 40, which in 0 to 10 with a travel of 200 raises 7.5 to
    // 8.
    doSetValue(xPositionToValue(m_tape->offset() - dx, dx));
}

void CVLMacScrollSliderViewController::mouseUp(QMouseEvent *event)
{
    if (!enabledAll() || !m_swiping) {
        event->ignore();
        return;
    }
    // An even count of clicks switches between the default and the value before it: 7 with a
    // default of 5 goes to 5 on one double click and back to 7 on the next.
    const int clicks = m_clicks.count();
    if (clicks != 0 && clicks % 2 == 0 && m_valueDefaultIsSet) {
        if (m_value != m_valueDefault) {
            m_valueBeforeReset = m_value;
            doSetValue(m_valueDefault);
        } else {
            doSetValue(m_valueBeforeReset);
        }
    }
    m_swiping = false;
}

// ---- wheel and offset reports, a turn later ----

void CVLMacScrollSliderViewController::scrollWheel(const QWheelEvent *event)
{
    QPointF delta;
    // Pixel distances are used as they are when the device gives them. Otherwise 120 units become
    // kPointsPerIndent points, which before value rounding is one m_indentPrecision of value.
    if (!event->pixelDelta().isNull())
        delta = event->pixelDelta();
    else
        delta = QPointF(event->angleDelta()) / 120.0 * kPointsPerIndent; // a notch is one indent
    // A purely vertical wheel moves the tape too, upward raising the value.
    const double dx = delta.x() != 0 ? delta.x() : delta.y();
    // The event is gone by the time the queued call runs, so phase and distance are copied. With
    // m_view as the receiver, Qt drops the call if the view is destroyed first.
    const WheelReport report{event->phase(), dx};
    const std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        m_view,
        [this, alive, report] {
            if (!alive.expired())
                handleWheel(report);
        },
        Qt::QueuedConnection);
}

void CVLMacScrollSliderViewController::handleWheel(const WheelReport &report)
{
    // m_swiping stays set from the begin to the end of a gesture, even while disabled, so offset
    // reports from elsewhere do not set the value meanwhile. The distance in these two reports is
    // not used.
    if (report.phase == Qt::ScrollBegin) {
        m_swiping = true;
        return;
    }
    if (report.phase == Qt::ScrollEnd) {
        m_swiping = false;
        return;
    }
    if (!enabledAll() || report.dx == 0)
        return;
    doSetValue(xPositionToValue(m_tape->offset() - report.dx, report.dx));
}

void CVLMacScrollSliderViewController::visibleOffsetChanged(double offset)
{
    // Queued because setOffset calls this in the middle of scrollTo: handled at once, a report
    // could change the value before the scroller has been brought into line.
    const std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        m_view,
        [this, alive, offset] {
            if (!alive.expired())
                handleVisibleOffset(offset);
        },
        Qt::QueuedConnection);
}

void CVLMacScrollSliderViewController::handleVisibleOffset(double offset)
{
    // Each of the slider's own scrolls reports once; counted, so that two in
    // one turn are not taken for the user's.
    const bool own = m_ownScrollsPending > 0;
    // Taken off before the first-report branch, so that the count stays right when that report
    // came from scrollTo.
    if (own)
        --m_ownScrollsPending;
    // The first report only puts the tape back at the value; the offset it carries is not turned
    // into one.
    if (!m_hasInitialized) {
        m_hasInitialized = true;
        updateDisplayForValueChange();
    } else if (!own && !m_swiping) {
        // Scrolling that does not come from the slider, such as the scroller: unrounded.
        doSetValue(xPositionToValue(offset, 0));
    }
}
