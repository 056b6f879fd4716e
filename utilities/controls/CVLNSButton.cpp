/*
 * Holds a button's settings in the form given and passes them to its cell, which does the drawing.
 * A click arrives as Qt's toggled signal and is copied into the cell's state; setState goes the
 * other way, from the cell to Qt's checked flag, with m_settingState keeping the two from
 * answering each other. Named images are loaded for one pixel ratio and reloaded in paintEvent
 * when the target has another. Assistive technology reads the cell's state and acts through
 * click().
 */
#include "CVLNSButton.h"

#include "NSImage_CVLEnhancements.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <mutex>

namespace {

// What assistive technology hears of a drawn button: a push button with its
// title (or accessible name) and, when it toggles, its state, mixed included.
class CVLNSButtonAccessible : public QAccessibleWidget {
public:
    explicit CVLNSButtonAccessible(CVLNSButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        const auto *b = button();
        if (t == QAccessible::Name) {
            if (!b->accessibleName().isEmpty())
                return b->accessibleName();
            return QString(b->text()).remove(QLatin1Char('&'));
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto *b = button();
        // The cell is asked, not isChecked(), since a mixed button is unchecked in Qt and would be
        // reported as plain off.
        if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->state() == NSControlStateValueOn;
            s.checkStateMixed = b->state() == NSControlStateValueMixed;
        }
        s.pressed = b->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names << QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled())
            return;
        // Both names end in click(), so on a checkable button an assistive press takes the mouse's
        // path: toggled, the cell, stateChanged.
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    CVLNSButton *button() const { return static_cast<CVLNSButton *>(widget()); }
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    // Null for other objects lets Qt go on to its other factories.
    if (auto *button = qobject_cast<CVLNSButton *>(object))
        return new CVLNSButtonAccessible(button);
    return nullptr;
}

double numberOrZero(const QVariant &number)
{
    return number.isValid() ? number.toDouble() : 0.0;
}
bool flagOrNo(const QVariant &flag)
{
    return flag.isValid() && flag.toBool();
}

} // namespace

CVLNSButton::CVLNSButton(QWidget *parent) : QAbstractButton(parent), m_cell(std::make_unique<CVLNSButtonCell>())
{
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(&accessibleFactory); });
    setFocusPolicy(Qt::TabFocus);
    m_namedImageRatio = devicePixelRatioF();
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // setState() has already stored the state and sends stateChanged itself.
        if (m_settingState)
            return;
        // A mixed button is unchecked, so its click arrives with on true and gives On.
        m_cell->setState(on ? NSControlStateValueOn : NSControlStateValueOff);
        emit stateChanged(m_cell->state());
    });
    commonInitDidWakeFromNib(false);
}

CVLNSButton::~CVLNSButton() = default;

void CVLNSButton::commonInitDidWakeFromNib(bool)
{
    // Every cell here is already a drawn-button cell, so there is none to replace.
    m_cell->setImageScaling(NSImageScaleNone);
    updateInsets();
    setBordered(true);
}

void CVLNSButton::setState(int state)
{
    const int before = m_cell->state();
    m_cell->setState(state);
    if (isCheckable()) {
        // setChecked() emits toggled at once. Unguarded, going from on (1) to mixed (−1) would
        // uncheck the button, and the handler would overwrite mixed with off.
        m_settingState = true;
        setChecked(m_cell->state() == NSControlStateValueOn);
        m_settingState = false;
    }
    // Compares what the cell kept, so setting the same state again is silent.
    if (m_cell->state() != before) {
        update();
        emit stateChanged(m_cell->state());
    }
}

void CVLNSButton::setImage(const QImage &image)
{
    m_cell->setImage(image);
    // sizeHint() measures this image; the alternate one has no part in it, so its setter just
    // repaints.
    updateGeometry();
    update();
}

void CVLNSButton::setAlternateImage(const QImage &image)
{
    m_cell->setAlternateImage(image);
    update();
}

void CVLNSButton::setBordered(bool bordered)
{
    m_cell->setBordered(bordered);
    update();
}

// Does not ask for a repaint: reloadNamedImages() calls it in the middle of one, and
// setImageName() asks by itself.
void CVLNSButton::setCellImage(ImageName which, const QImage &image)
{
    CVLNSButtonCell &c = *m_cell;
    switch (which) {
    case ImageName::DefaultBezel:
        c.defaultBezelImage = image;
        break;
    case ImageName::OnBezel:
        c.onBezelImage = image;
        break;
    case ImageName::MixedBezel:
        c.mixedBezelImage = image;
        break;
    case ImageName::HighlightedBezel:
        c.highlightedBezelImage = image;
        break;
    case ImageName::HighlightedOnBezel:
        c.highlightedOnBezelImage = image;
        break;
    case ImageName::HighlightedMixedBezel:
        c.highlightedMixedBezelImage = image;
        break;
    case ImageName::On:
        c.onImage = image;
        break;
    case ImageName::Mixed:
        c.mixedImage = image;
        break;
    case ImageName::HighlightedOn:
        c.highlightedOnImage = image;
        break;
    case ImageName::HighlightedMixed:
        c.highlightedMixedImage = image;
        break;
    }
}

void CVLNSButton::setImageName(ImageName which, const QString &name)
{
    // The name is kept even if no image is found, since a change of ratio looks it up again.
    m_imageNames[size_t(which)] = name;
    setCellImage(which, name.isEmpty() ? QImage() : NSImage_CVLEnhancements::imageNamed(name, {}, m_namedImageRatio));
    update();
}

void CVLNSButton::reloadNamedImages(qreal ratio)
{
    // Named images are drawn for the device they land on, so they stay crisp
    // on a screen (or in a rendering) of another ratio.
    m_namedImageRatio = ratio;
    // The index doubles as the ImageName, so the enumerators must run from 0 without gaps and fit
    // the array. Slots without a name are skipped, which keeps an image put straight into the
    // cell.
    for (size_t i = 0; i < m_imageNames.size(); ++i)
        if (!m_imageNames[i].isEmpty())
            setCellImage(ImageName(i), NSImage_CVLEnhancements::imageNamed(m_imageNames[i], {}, ratio));
}

void CVLNSButton::setDefaultBezelDrawFunction(BezelDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::defaultBezelDrawFunction, f);
}
void CVLNSButton::setOnBezelDrawFunction(BezelDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::onBezelDrawFunction, f);
}
void CVLNSButton::setMixedBezelDrawFunction(BezelDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::mixedBezelDrawFunction, f);
}
void CVLNSButton::setHighlightedBezelDrawFunction(BezelDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::highlightedBezelDrawFunction, f);
}
void CVLNSButton::setHighlightedOnBezelDrawFunction(BezelDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::highlightedOnBezelDrawFunction, f);
}
void CVLNSButton::setHighlightedMixedBezelDrawFunction(BezelDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::highlightedMixedBezelDrawFunction, f);
}
void CVLNSButton::setDefaultImageDrawFunction(ImageDrawFunction f)
{
    // The cell draws the routine in the image frame also without an image,
    // so the button needs no stand-in image to reach that step.
    setCellValue(&CVLNSButtonCell::defaultImageDrawFunction, f);
}
void CVLNSButton::setOnImageDrawFunction(ImageDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::onImageDrawFunction, f);
}
void CVLNSButton::setMixedImageDrawFunction(ImageDrawFunction f)
{
    setCellValue(&CVLNSButtonCell::mixedImageDrawFunction, f);
}
void CVLNSButton::setHighlightedImageDrawFunction(ImageDrawFunction f)
{
    // A second choice: the routine for on or mixed goes first, and this one serves a highlighted
    // cell that has none.
    setCellValue(&CVLNSButtonCell::highlightedImageDrawFunction, f);
}

void CVLNSButton::setDefaultImageColor(const QColor &color)
{
    setCellValue(&CVLNSButtonCell::defaultImageColor, color);
}

void CVLNSButton::setEnabledImageColor(const QColor &color)
{
    // Goes to a glyph routine when the button is pressed, or is on or mixed with
    // enableDrawingOfBezelOnState set; images take no colour.
    setCellValue(&CVLNSButtonCell::enabledImageColor, color);
}

void CVLNSButton::setImageSize(const QSizeF &size)
{
    m_cell->imageSize = size;
    updateGeometry();
    update();
}

void CVLNSButton::setTopInset(const QVariant &inset)
{
    m_topInset = inset;
    updateInsets();
}
void CVLNSButton::setLeftInset(const QVariant &inset)
{
    m_leftInset = inset;
    updateInsets();
}
void CVLNSButton::setBottomInset(const QVariant &inset)
{
    m_bottomInset = inset;
    updateInsets();
}
void CVLNSButton::setRightInset(const QVariant &inset)
{
    m_rightInset = inset;
    updateInsets();
}

void CVLNSButton::updateInsets()
{
    // Given by position: top, left, bottom, right. The cell applies them to the bezel image as
    // well as the glyph.
    m_cell->imageEdgeInsets = {numberOrZero(m_topInset), numberOrZero(m_leftInset), numberOrZero(m_bottomInset),
                               numberOrZero(m_rightInset)};
    update();
}

void CVLNSButton::setEnableDrawingOfBezelOnState(const QVariant &flag)
{
    m_enableDrawingOfBezelOnState = flag;
    // For the bezel of an on button, this flag goes before enableDrawingOfBezelOnAsHighlighted
    // when both are set.
    m_cell->enableDrawingOfBezelOnState = flagOrNo(flag);
}
void CVLNSButton::setEnableDrawingOfBezelOnAsHighlighted(const QVariant &flag)
{
    m_enableDrawingOfBezelOnAsHighlighted = flag;
    m_cell->enableDrawingOfBezelOnAsHighlighted = flagOrNo(flag);
}
void CVLNSButton::setDrawDisabledAsHighlighted(const QVariant &flag)
{
    m_drawDisabledAsHighlighted = flag;
    // When set, a disabled button keeps full opacity and its title the active colour.
    m_cell->drawDisabledAsHighlighted = flagOrNo(flag);
}

void CVLNSButton::setUseCircularFocusRing(bool circular)
{
    m_cell->useCircularFocusRing = circular;
}
void CVLNSButton::setFocusRingCornerRadius(double radius)
{
    m_cell->focusRingCornerRadius = radius;
}

void CVLNSButton::setShowDropMenuOnHover(bool show)
{
    m_showDropMenuOnHover = show;
    if (show) {
        if (!m_trackingArea) {
            // The rect is the size at this moment and does not follow a resize; enterEvent() tests
            // just whether an area exists. With the mouse already inside, the triangle waits for
            // the next entry.
            m_trackingArea = std::make_unique<CVLTrackingArea>(CVLTrackingArea{
                QRectF(rect()), CVLTrackingArea::kMouseEnteredAndExited | CVLTrackingArea::kActiveInKeyWindow, this});
            setAttribute(Qt::WA_Hover, true);
        }
    } else {
        m_cell->showDropMenuTriangle = false;
        if (m_trackingArea) {
            m_trackingArea.reset();
            setAttribute(Qt::WA_Hover, false);
        }
    }
    update();
}

void CVLNSButton::mouseEntered()
{
    if (m_showDropMenuOnHover && !m_cell->showDropMenuTriangle) {
        m_cell->showDropMenuTriangle = true;
        update();
    }
}

void CVLNSButton::mouseExited()
{
    if (m_cell->showDropMenuTriangle) {
        m_cell->showDropMenuTriangle = false;
        update();
    }
}

void CVLNSButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Only a tracked button hears the mouse come in.
    if (m_trackingArea)
        mouseEntered();
}

void CVLNSButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    // Needs no test of the tracking area: it does nothing unless the triangle is showing.
    mouseExited();
}

QSize CVLNSButton::sizeHint() const
{
    QSizeF content = m_cell->imageSize;
    // An imageSize goes before the image's own size, which counts in device-independent units: 32
    // pixels at ratio 2 are 16.
    if (content.isNull() && !m_cell->image().isNull())
        content = m_cell->image().deviceIndependentSize();
    if (!text().isEmpty()) {
        const QSize title = fontMetrics().size(Qt::TextSingleLine, text());
        content.setWidth(content.width() + (content.width() > 0 ? 4 : 0) + title.width());
        content.setHeight(std::max<qreal>(content.height(), title.height()));
    }
    // A 20 by 20 image with a 40 by 14 title gives 20 + 4 + 40 + 12 = 76 wide and 20 + 6 = 26
    // high; a content size of zero gives 12 by 22.
    return QSize(qCeil(content.width()) + 12, std::max(22, qCeil(content.height()) + 6));
}

void CVLNSButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal ratio = CVLPaintingRatio(painter);
    // Comes before drawing, so that named images loaded for another ratio are replaced in time;
    // reloading records the ratio, so a steady one loads nothing.
    if (ratio != m_namedImageRatio)
        reloadNamedImages(ratio);
    // The cell is not told of presses or enabling between paints, so both are refreshed before it
    // chooses its images.
    m_cell->setHighlighted(isDown());
    m_cell->setEnabled(isEnabled());
    m_cell->drawWithFrame(painter, QRectF(rect()), this, text(), hasFocus());
}
