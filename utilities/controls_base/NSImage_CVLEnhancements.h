#pragma once

// Images: the program's named images, images decoded from outside data, and
// the small operations many views share. An image is a QImage whose device
// pixel ratio says how many pixels make a point; its size in points is
// deviceIndependentSize(). A null QImage is "no image".

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

class QPainter;

namespace NSImage_CVLEnhancements {

// ---- named images: our own SVGs in resources/images ----

// The image of that name drawn at `size` points (its own size when empty)
// for `ratio` pixels per point; none for an unknown name.
QImage imageNamed(const QString &name, const QSizeF &size = {}, qreal ratio = 1.0);
// The same, or `defaultImage` when there is no image of that name.
QImage imageNamed(const QString &name, const QImage &defaultImage, const QSizeF &size = {}, qreal ratio = 1.0);

// ---- images from outside data ----
// Decoding is bounded: at most kMaxEncodedBytes of input, kMaxPixelSide
// pixels a side and kMaxPixels in all, raster formats only. Damaged, truncated,
// oversized or unknown input gives none, never a crash or a huge allocation.
inline constexpr qint64 kMaxEncodedBytes = 64ll * 1024 * 1024;
inline constexpr int kMaxPixelSide = 16384;
inline constexpr qint64 kMaxPixels = 64ll * 1024 * 1024;

QImage imageWithData(const QByteArray &data);
// Local files only: a remote URL gives none (nothing is fetched here).
QImage cvlImageWithContentsOfURL(const QUrl &url);
QImage imageWithContentsOfFile(const QString &path);

// ---- operations ----

// PNG data of the image's pixels, without text chunks; empty for none.
QByteArray pngRepresentation(const QImage &image);
// The whole image at a point, in points, source-over at full opacity.
void drawAtPoint(const QImage &image, QPainter &painter, QPointF point);
// The whole image scaled into a rectangle, source-over at full opacity. Our
// coordinates run downwards: `flipped` true draws the image upright, false
// upside down (as an unflipped drawing lands in a flipped context).
void drawInRect(const QImage &image, QPainter &painter, const QRectF &rect, bool flipped = true);
// A copy of the same size and ratio in the colour, taking the source's shape
// and transparency (source-in over the drawn image).
QImage cvlImageWithColor(const QImage &image, const QColor &color);
// Whether the image's size in points is exactly `size`.
bool hasEqualDimensions(const QImage &image, const QSizeF &size);
// The image at another size in points (same ratio); an image of that size
// already comes back as it is; none logs "Invalid Image" and comes back none.
QImage resizeWithSize(const QImage &image, const QSizeF &size);

} // namespace NSImage_CVLEnhancements
