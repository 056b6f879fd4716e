/*
 * Reads and sets the title colour through the button's palette, and paints the filter glyph that
 * serves as a button icon. The glyph is drawn in points on an image that carries its pixel ratio,
 * so one drawing routine gives both sizes of the icon.
 */
#include "NSButton_Enhancements.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace NSButton_Enhancements {

QColor textColor(const QAbstractButton *button)
{
    return button ? button->palette().color(QPalette::Active, QPalette::ButtonText) : QColor();
}

void setTextColor(QAbstractButton *button, const QColor &color)
{
    if (!button)
        return;
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, color);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    button->setPalette(palette);
}

} // namespace NSButton_Enhancements

namespace NSButtonCell_CVLEnhancements {

QImage filterSearchFieldImage(qreal ratio)
{
    // Written this way round so that NaN falls back to 1 as well as zero and negative ratios.
    if (!(ratio > 0))
        ratio = 1.0;
    constexpr qreal kSide = 12;
    // Rounded up so that a fractional ratio does not cut the edge: 1.1 gives 13.2, so 14 pixels.
    QImage image(QSize(qCeil(kSide * ratio), qCeil(kSide * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
    p.setPen(QPen(grey, 1.0));
    p.setBrush(Qt::NoBrush);
    // The half-point inset keeps the 1-point stroke inside the image, from 0 to 12.
    p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    // The upper half disc: from the left of the circle over the top to its right.
    QPainterPath half;
    const QPointF centre(6, 6);
    constexpr qreal kRadius = 5.5;
    half.moveTo(centre.x() - kRadius, centre.y());
    half.arcTo(QRectF(centre.x() - kRadius, centre.y() - kRadius, 2 * kRadius, 2 * kRadius), 180, -180);
    half.lineTo(centre);
    half.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawPath(half);
    return image;
}

void configureWithFilterSearchFieldImage(QAbstractButton *button)
{
    if (!button)
        return;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(filterSearchFieldImage(1.0)));
    icon.addPixmap(QPixmap::fromImage(filterSearchFieldImage(2.0)));
    button->setIcon(icon);
    button->setIconSize(QSize(12, 12));
}

} // namespace NSButtonCell_CVLEnhancements
