#pragma once
// Rendering artwork routines into transparent images for tests.
#include "GuiSupport.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <cmath>
#include <functional>

namespace arttest {

// A transparent canvas of `points` at `ratio`, painted antialiased.
inline QImage paint(QSizeF points, qreal ratio, const std::function<void(QPainter &)> &draw)
{
    QImage image = pftest::canvas(points, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image;
}

// The device pixel holding the logical point (x, y).
inline QColor at(const QImage &image, qreal x, qreal y)
{
    const qreal r = image.devicePixelRatio();
    const int px = int(std::floor(x * r)), py = int(std::floor(y * r));
    if (!image.rect().contains(px, py))
        return {};
    return image.pixelColor(px, py);
}

// The bounds, in logical points, of every pixel with any coverage; empty when
// nothing was painted.
inline QRectF paintedBounds(const QImage &image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) > 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {};
    const qreal r = image.devicePixelRatio();
    return QRectF(left / r, top / r, (right - left + 1) / r, (bottom - top + 1) / r);
}

// What a widget and its children paint themselves, without the window
// background a widget without a parent would get: laid out as pftest::render
// does, transparent where nothing draws.
inline QImage ownPixels(QWidget *widget, qreal ratio)
{
    (void)pftest::render(widget, ratio); // polish, lay out and size it
    QImage image = pftest::canvas(widget->size(), ratio);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// How many pixels of the image (or, when given, of the rectangle in points) pass the test.
inline int countPixels(const QImage &image, const std::function<bool(const QColor &)> &test, QRectF points = {})
{
    const qreal r = image.devicePixelRatio();
    const QRect pixels = points.isNull() ? image.rect()
                                         : QRect(QPoint(int(points.left() * r), int(points.top() * r)),
                                                 QPoint(int(points.right() * r) - 1, int(points.bottom() * r) - 1));
    int n = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            n += test(image.pixelColor(x, y));
    return n;
}

inline QColor grey(qreal white, qreal alpha = 1)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

} // namespace arttest
