/*
 * Draws an image at the place its content mode gives, with an accent-coloured ring around its
 * shape while focused. A change of image or highlight goes through setupImage, which takes the
 * current image into m_layerContents and asks for a repaint; paintEvent then draws those contents
 * over the background. The first paint after a change of parent repeats the setup, as does a
 * change of screen.
 */
#include "CVLMacUIImageView.h"

#include "Appearance.h"
#include "NSImage_CVLEnhancements.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>

namespace {

bool sameImage(const QImage &a, const QImage &b)
{
    // The key belongs to the shared pixel data: a plain copy matches, while the same picture
    // loaded twice does not and costs just a redraw.
    return a.cacheKey() == b.cacheKey() && a.isNull() == b.isNull();
}

} // namespace

CVLMacUIImageView::CVLMacUIImageView(QWidget *parent) : CVLMacUIView(parent) {}

CVLMacUIImageView::CVLMacUIImageView(const QImage &image, QWidget *parent) : CVLMacUIView(parent)
{
    // Points, not pixels: a 200 by 100 image with pixel ratio 2 makes a view of 100 by 50.
    resize(image.deviceIndependentSize().toSize());
    setImage(image);
}

CVLMacUIImageView::CVLMacUIImageView(const QImage &image, const QImage &highlightedImage, QWidget *parent)
    : CVLMacUIImageView(image, parent)
{
    setHighlightedImage(highlightedImage);
}

void CVLMacUIImageView::setImage(const QImage &image)
{
    if (sameImage(image, m_image))
        return;
    m_image = image;
    setupImage();
}

void CVLMacUIImageView::setHighlightedImage(const QImage &image)
{
    if (sameImage(image, m_highlightedImage))
        return;
    m_highlightedImage = image;
    setupImage();
}

void CVLMacUIImageView::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    // Highlighting with no highlighted image set makes the current image null, so only the
    // background is drawn.
    m_highlighted = highlighted;
    setupImage();
}

void CVLMacUIImageView::setupImage()
{
    const QWindow *handle = window() ? window()->windowHandle() : nullptr;
    setupImageWithScale(handle ? handle->devicePixelRatio() : 0.0);
}

void CVLMacUIImageView::setupImageWithScale(qreal)
{
    // The image carries its own pixel ratio and is drawn at whatever scale
    // the painter has, so the scale picks nothing here; a change of screen
    // still refreshes what is drawn.
    const QImage contents = currentImage();
    if (!sameImage(contents, m_layerContents))
        m_layerContents = contents;
    update();
}

QRectF CVLMacUIImageView::focusRingMaskBounds() const
{
    const QRectF bounds = rect();
    using CALayer_CVLEnhancements::ContentsGravity;
    const qint64 mode = contentMode();
    if (mode < qint64(ContentsGravity::Center) || mode > qint64(ContentsGravity::TopLeft))
        return bounds;
    return CALayer_CVLEnhancements::placeContents(currentImage().deviceIndependentSize(), bounds,
                                                  ContentsGravity(mode));
}

void CVLMacUIImageView::drawFocusRingMask(QPainter &painter) const
{
    NSImage_CVLEnhancements::drawInRect(currentImage(), painter, focusRingMaskBounds());
}

void CVLMacUIImageView::paintEvent(QPaintEvent *event)
{
    if (!m_firstDraw) {
        m_firstDraw = true;
        // setupImage ends in update(), so without the flag every paint would ask for another.
        setupImage();
    }
    CVLMacUIView::paintEvent(event);
    if (m_layerContents.isNull())
        return;
    QPainter painter(this);
    const QRectF placed =
        CALayer_CVLEnhancements::placeContents(m_layerContents.deviceIndependentSize(), rect(), contentsGravity());
    NSImage_CVLEnhancements::drawInRect(m_layerContents, painter, placed);
    if (hasFocus() && acceptsFirstResponder())
        drawFocusRing(painter);
}

// A band of the accent colour around the image's opaque pixels: the mask
// spread outwards by a few points, less the mask itself.
void CVLMacUIImageView::drawFocusRing(QPainter &painter) const
{
    constexpr qreal kSpread = 2.5;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Rounded up to cover the last partial pixel: 101 points at ratio 1.5 are 151.5 pixels, so
    // 152.
    QImage mask(QSize(qCeil(width() * ratio), qCeil(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        drawFocusRingMask(p);
    }
    QImage ring = mask;
    ring.fill(Qt::transparent);
    {
        QPainter p(&ring);
        for (int step = 0; step < 16; ++step) {
            // Sixteen copies, 22.5 degrees apart, go once round the circle; step 4 shifts the mask
            // by 2.5 points straight down.
            const qreal angle = step * M_PI / 8;
            p.drawImage(QPointF(kSpread * std::cos(angle), kSpread * std::sin(angle)), mask);
        }
        // SourceIn keeps the coverage and replaces its colour; DestinationOut then cuts away the
        // image's own shape, leaving the band outside it.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor accent = pf::ui::Appearance::accentColor();
        accent.setAlphaF(0.75f);
        p.fillRect(QRectF(QPointF(0, 0), mask.deviceIndependentSize()), accent);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.drawImage(QPointF(0, 0), mask);
    }
    painter.drawImage(QPointF(0, 0), ring);
}

bool CVLMacUIImageView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        // Out of its tree (or into another): the next draw is a first one.
        m_firstDraw = false;
        break;
    case QEvent::ScreenChangeInternal:
        if (!currentImage().isNull())
            setupImage();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The ring depends on focus and is drawn in paintEvent, so gaining or losing focus needs a
        // repaint.
        update();
        break;
    default:
        break;
    }
    return CVLMacUIView::event(event);
}
