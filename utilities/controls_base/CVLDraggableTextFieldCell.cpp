/*
 * Renders a cell's text into a transparent image at the requested pixel density and returns it as
 * one drag component placed at the top left corner of the cell's frame.
 */
#include "CVLDraggableTextFieldCell.h"

#include "NSString_CVLDrawingText.h"

#include <QPainter>

#include <cmath>

std::vector<CVLDraggingImageComponent> CVLDraggableTextFieldCell::draggingImageComponentsWithFrame(const QRectF &frame,
                                                                                                   qreal ratio) const
{
    const QString text = m_textToUseDuringDragging.isNull() ? m_stringValue : m_textToUseDuringDragging;
    // The comparison is negated so that NaN, like zero and negative ratios, ends up as 1; isfinite
    // catches infinity.
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1.0;
    const QSizeF size = NSString_CVLDrawing::cvlSizeWithFont(text, m_font);
    QImage image(QSize(qMax(1, qCeil(size.width() * ratio)), qMax(1, qCeil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The size is not needed.
        (void)NSString_CVLDrawing::drawAtPoint(text, painter, QPointF(0, 0), m_font, Qt::black);
    }
    return {{QStringLiteral("The Text"), image, QRectF(frame.topLeft(), size)}};
}
