/*
 * Lays out and paints a list row made of an icon, a title and an optional subtitle, and renders
 * the same row as a drag image. Both paths get their rectangles from titleRectAndImageRect and
 * paint through drawIcon and drawTitle, so a change to the layout shows in the list and in the
 * drag alike. The subtitle is placed relative to the finished title rectangle and appears only in
 * the list.
 */
#include "CVLImageAndTextCell.h"

#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace {
// The text cell keeps its text this far from its left and right edges.
constexpr double kTextInset = 2;
constexpr double kSubtitleHeight = 13;
} // namespace

QFont CVLImageAndTextCell::subtitleFont() const
{
    if (m_subtitleFont)
        return *m_subtitleFont;
    QFont font = m_font;
    const double size = font.pointSizeF() - 3;
    // A font sized in pixels reports a point size of -1, so the difference is not positive and the
    // application's font, two points smaller but at least 1, takes over.
    if (size > 0) {
        font.setPointSizeF(size);
    } else {
        font = QGuiApplication::font();
        font.setPointSizeF(qMax(1.0, font.pointSizeF() - 2));
    }
    return font;
}

double CVLImageAndTextCell::textHeight() const
{
    return QFontMetricsF(m_font).height();
}

void CVLImageAndTextCell::titleRectAndImageRect(QRectF *titleRect, QRectF *imageRect, const QRectF &bounds) const
{
    QRectF work = bounds;
    // With a subtitle, icon and title are centred in the top 20 points only, which leaves the rest
    // of the row to the subtitle.
    if (!m_subtitle.isEmpty())
        work.setHeight(qMin(work.height(), kSubtitleTitleHeight));
    const double h = work.height();
    if (!m_image.isNull()) {
        const double imageHeight = m_image.deviceIndependentSize().height();
        // The icon gets a square box that keeps 4 points of the height free. A 16-point icon in a
        // 20-point row has side 16, sits 2 points down, and moves the title 23 points to the
        // right.
        const double side = std::floor(qMin(imageHeight, h - 4));
        const double slice = kIconSpacing + side;
        if (imageRect)
            *imageRect = QRectF(work.x() + 3, work.y() + std::ceil((h - side) / 2), side, side);
        work.setLeft(work.left() + slice);
    } else if (imageRect) {
        *imageRect = bounds;
    }
    if (titleRect) {
        // Rounding down keeps the rectangle at least as high as the text: 15 points of text in a
        // 20-point row give a pad of 2 and a height of 16. Text higher than the row makes the pad
        // negative, and the title then sticks out equally above and below before the offsets
        // apply.
        const double pad = std::floor((h - textHeight()) / 2);
        QRectF title(work.x(), work.y() + pad, work.width(), h - 2 * pad);
        title.translate(m_textOriginXOffset, m_textOriginYOffset);
        *titleRect = title;
    }
}

QRectF CVLImageAndTextCell::titleRectForBounds(const QRectF &bounds) const
{
    QRectF title = bounds;
    titleRectAndImageRect(&title, nullptr, bounds);
    return title;
}

QRectF CVLImageAndTextCell::imageRectForBounds(const QRectF &bounds) const
{
    QRectF image = bounds;
    titleRectAndImageRect(nullptr, &image, bounds);
    return image;
}

QRectF CVLImageAndTextCell::subtitleRectForTitleRect(const QRectF &titleRect)
{
    // The left shift equals the title's text inset, so both texts start at the same x, and the
    // reduced width keeps the right edge in place.
    return {titleRect.x() + 2, titleRect.y() + titleRect.height() - 2, titleRect.width() - 2, kSubtitleHeight};
}

QRectF CVLImageAndTextCell::aspectFitImageFrame(const QSizeF &imageSize, const QRectF &frame)
{
    QRectF fitted = frame;
    if (imageSize.isEmpty())
        return fitted;
    // The longer side of the image fills the frame, which keeps the proportions because the icon
    // box from the layout is square. A 10 by 20 image in a 16 by 16 box becomes 8 wide and moves 4
    // to the right.
    if (imageSize.height() > imageSize.width()) {
        const double width = frame.width() * imageSize.width() / imageSize.height();
        fitted.setX(frame.x() + std::floor((frame.width() - width) / 2));
        fitted.setWidth(width);
    } else {
        const double height = frame.height() * imageSize.height() / imageSize.width();
        fitted.setY(frame.y() + std::floor((frame.height() - height) / 2));
        fitted.setHeight(height);
    }
    return fitted;
}

QSizeF CVLImageAndTextCell::cellSize() const
{
    // The height comes from the title's font alone, so in the drag image a larger icon shrinks to
    // fit the text height less 4 points.
    const QFontMetricsF metrics(m_font);
    QSizeF size(std::ceil(metrics.horizontalAdvance(m_stringValue)) + 2 * kTextInset, std::ceil(metrics.height()));
    if (!m_image.isNull())
        size.rwidth() += m_image.deviceIndependentSize().width() + kIconSpacing;
    return size;
}

void CVLImageAndTextCell::drawIcon(QPainter &painter, const QRectF &imageRect, bool flipped) const
{
    const QRectF fitted = aspectFitImageFrame(m_image.deviceIndependentSize(), imageRect);
    NSImage_CVLEnhancements::drawInRect(m_image, painter, fitted, flipped);
}

void CVLImageAndTextCell::drawTitle(QPainter &painter, const QRectF &titleRect, const QString &text,
                                    const QColor &colour) const
{
    const QRectF inner = titleRect.adjusted(kTextInset, 0, -kTextInset, 0);
    const QFontMetricsF metrics(m_font);
    painter.save();
    painter.setFont(m_font);
    painter.setPen(colour);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, inner.width()));
    painter.restore();
}

void CVLImageAndTextCell::drawWithFrame(QPainter &painter, const QRectF &frame, bool flipped) const
{
    QRectF titleRect;
    QRectF imageRect;
    titleRectAndImageRect(&titleRect, &imageRect, frame);
    if (!m_image.isNull()) {
        // The fill covers the whole row, so it has to come before the icon and the texts.
        if (m_drawsBackground)
            painter.fillRect(frame, m_backgroundColor);
        drawIcon(painter, imageRect, flipped);
    }
    if (!m_subtitle.isEmpty()) {
        const QRectF rect = subtitleRectForTitleRect(titleRect);
        const QFont font = subtitleFont();
        painter.save();
        painter.setFont(font);
        // Highlighting changes the colour of the subtitle only; the title is painted in
        // m_textColor either way.
        painter.setPen(m_highlighted ? NSColor_AppColors::cvlColorWithWhite(1, 0.8) : m_textColor);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(m_subtitle, Qt::ElideRight, rect.width()));
        painter.restore();
    }
    drawTitle(painter, titleRect, m_stringValue, m_textColor);
}

std::vector<CVLDraggingImageComponent>
CVLImageAndTextCell::draggingImageComponentsWithFrame(const QRectF &, qreal ratio, bool flipped) const
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1.0;
    const QSizeF size = cellSize();
    const QRectF bounds(QPointF(0, 0), size);
    QRectF titleRect;
    QRectF imageRect;
    titleRectAndImageRect(&titleRect, &imageRect, bounds);
    // Sizes round up so that no edge is cut off: 17 points at a ratio of 1.5 need 26 pixels. The
    // minimum of 1 avoids a null image, which a painter cannot open.
    QImage image(QSize(qMax(1, qCeil(size.width() * ratio)), qMax(1, qCeil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!m_image.isNull())
            drawIcon(painter, imageRect, flipped);
        // Plain text: the dragged row reads the same whatever its highlight.
        drawTitle(painter, titleRect, m_textToUseDuringDragging.isNull() ? m_stringValue : m_textToUseDuringDragging,
                  Qt::black);
    }
    return {{QStringLiteral("The Text"), image, bounds}};
}
