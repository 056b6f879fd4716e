/*
 * Draws a glyph picked by label type, with the view's state read at paint time. Choosing a label
 * type looks up a size and a drawing routine, and updateImage wraps the size in a new Image and
 * asks for layout and a repaint. paintEvent then fits that size into the widget and lets the Image
 * draw through its pointer back to the view. A separate key-value object forwards to the view
 * through a raw pointer, which the view's destructor clears.
 */
#include "PractyxMacImageView.h"

#include "CVLNSButtonCell.h"
#include "PractyxMacButton.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const QString kLabelType = QStringLiteral("practyxButtonLabelType");
const QString kUsesBounds = QStringLiteral("imageSizeUsesBounds");
} // namespace

const pf::KeyTable &PractyxMacImageViewProperties::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add(kLabelType, &PractyxMacImageViewProperties::practyxButtonLabelType,
                                               &PractyxMacImageViewProperties::setPractyxButtonLabelType)
                                          .add(kUsesBounds, &PractyxMacImageViewProperties::imageSizeUsesBounds,
                                               &PractyxMacImageViewProperties::setImageSizeUsesBounds);
    return table;
}

QString PractyxMacImageViewProperties::practyxButtonLabelType() const
{
    // Once the view is gone this reads as a null string, the Boolean key as false, and both
    // setters do nothing.
    return m_view ? m_view->practyxButtonLabelType() : QString();
}

void PractyxMacImageViewProperties::setPractyxButtonLabelType(const QString &labelType)
{
    if (m_view)
        m_view->setPractyxButtonLabelType(labelType);
}

bool PractyxMacImageViewProperties::imageSizeUsesBounds() const
{
    return m_view && m_view->imageSizeUsesBounds();
}

void PractyxMacImageViewProperties::setImageSizeUsesBounds(bool usesBounds)
{
    if (m_view)
        m_view->setImageSizeUsesBounds(usesBounds);
}

bool PractyxMacImageViewProperties::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // The view's setters send will/did themselves; automatic notices as well would announce a
    // change twice, and would announce equal values too.
    if (key == kLabelType || key == kUsesBounds)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

bool PractyxMacImageView::Image::draw(QPainter &painter, const QRectF &rect) const
{
    const PractyxMacImageView *view = m_view;
    // An Image is shared and can outlive its view; the QPointer is then null and nothing is drawn.
    if (!view || !view->m_defaultImageDrawFunction || rect.isEmpty())
        return false;
    const QColor colour = view->isEnabled() ? view->enabledImageColor() : view->disabledImageColor();
    const qreal ratio = CVLPaintingRatio(painter);
    painter.drawImage(rect, PractyxArtwork::glyphImage(view->m_defaultImageDrawFunction, rect.size(), colour, ratio));
    return true;
}

PractyxMacImageView::PractyxMacImageView(QWidget *parent)
    : QWidget(parent), m_object(std::make_shared<PractyxMacImageViewProperties>())
{
    m_object->m_view = this;
}

PractyxMacImageView::~PractyxMacImageView()
{
    // Others may still hold the shared object, so its raw pointer must not outlast the view.
    m_object->m_view = nullptr;
}

void PractyxMacImageView::setPractyxButtonLabelType(const QString &labelType)
{
    // Qt compares a null and an empty string as equal, so the isNull test is what makes a step
    // from null to "" count as a change.
    if (labelType == m_practyxButtonLabelType && labelType.isNull() == m_practyxButtonLabelType.isNull())
        return;
    m_object->willChangeValueForKey(kLabelType);
    m_practyxButtonLabelType = labelType;
    ImageDrawFunction routine = nullptr;
    // This size lasts only while bounds sizing is off: with it on, in a 40 × 30 view, updateImage
    // replaces a table size of 20 × 16 by 40 × 30.
    m_imageSize = PractyxMacButton::getDrawingFunctionForLabelType(labelType, &routine, nullptr, nullptr, nullptr);
    m_defaultImageDrawFunction = routine;
    updateImage();
    m_object->didChangeValueForKey(kLabelType);
}

void PractyxMacImageView::setImageSizeUsesBounds(bool usesBounds)
{
    if (usesBounds == m_imageSizeUsesBounds)
        return;
    m_object->willChangeValueForKey(kUsesBounds);
    m_imageSizeUsesBounds = usesBounds;
    if (usesBounds && m_imageSize != QSizeF(size()))
        updateImage();
    m_object->didChangeValueForKey(kUsesBounds);
}

QColor PractyxMacImageView::enabledImageColor() const
{
    // An invalid colour means unset, so passing an invalid QColor to the setter brings the default
    // back at the next read.
    if (!m_enabledImageColor.isValid())
        m_enabledImageColor = QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f);
    return m_enabledImageColor;
}

void PractyxMacImageView::setEnabledImageColor(const QColor &color)
{
    m_enabledImageColor = color;
    updateImage();
}

QColor PractyxMacImageView::disabledImageColor() const
{
    if (!m_disabledImageColor.isValid())
        m_disabledImageColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
    return m_disabledImageColor;
}

void PractyxMacImageView::setDisabledImageColor(const QColor &color)
{
    m_disabledImageColor = color;
    updateImage();
}

void PractyxMacImageView::updateImage()
{
    const QSizeF target = m_imageSizeUsesBounds ? QSizeF(size()) : m_imageSize;
    if (m_imageSizeUsesBounds && m_imageSize != target)
        m_imageSize = target;
    // A new object is made instead of changing the old one, so whoever holds an earlier image
    // keeps the size it had.
    m_image = std::shared_ptr<const Image>(new Image(this, target));
    updateGeometry();
    update();
}

QSize PractyxMacImageView::sizeHint() const
{
    return m_imageSizeUsesBounds ? QWidget::sizeHint() : m_imageSize.toSize();
}

void PractyxMacImageView::paintEvent(QPaintEvent *)
{
    if (!m_image || m_image->size().isEmpty())
        return;
    // Scaled down to fit when larger than the view, kept as it is otherwise; centred.
    QSizeF drawn = m_image->size();
    // A 40 × 20 image in a 20 × 20 view becomes 20 × 10 and lands at (0, 5); a 20 × 16 one in a 25
    // × 25 view keeps its size and lands at (2, 4).
    if (drawn.width() > width() || drawn.height() > height())
        drawn = drawn.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // On whole points, so the glyph's pixels meet the device's.
    const QRectF rect(QPointF(std::floor((width() - drawn.width()) / 2), std::floor((height() - drawn.height()) / 2)),
                      drawn);
    QPainter painter(this);
    (void)m_image->draw(painter, rect); // nothing drawn is fine
}

void PractyxMacImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Layouts resize views freely; a bounds-sized image keeps up with them.
    if (m_imageSizeUsesBounds && m_imageSize != QSizeF(size()))
        updateImage();
}

void PractyxMacImageView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colour is chosen from isEnabled at drawing time, so the change needs a repaint, which
    // updateImage requests.
    if (event->type() == QEvent::EnabledChange)
        updateImage();
}
