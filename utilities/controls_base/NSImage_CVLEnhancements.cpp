/*
 * Produces images from three sources and offers small operations on them. Named images are
 * rendered from SVG resources at the wanted size, while bytes and local files both pass through
 * one decoder that checks format and dimensions before any pixels are read. The operations work in
 * points, leaving the device pixel ratio to map them to pixels, and leave their source image
 * unchanged. A failure to load shows as a null image, so callers test for that.
 */
#include "NSImage_CVLEnhancements.h"

#include "Log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace NSImage_CVLEnhancements {
namespace {

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/images/%1.svg").arg(name);
}

// Each side is rounded up and kept to at least one pixel: 10.5 points at ratio 2 give 21 pixels,
// 0.3 at ratio 1 gives 1. Callers check size and ratio first, since neither is tested here.
QImage transparentImage(const QSizeF &points, qreal ratio)
{
    QImage image(QSize(qMax(1, qCeil(points.width() * ratio)), qMax(1, qCeil(points.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// Rejects zero, negatives, infinity and NaN.
bool sane(qreal v)
{
    return std::isfinite(v) && v > 0;
}

// Vector formats have no pixel size to bound; outside data is raster only.
bool allowedFormat(const QByteArray &format)
{
    return !format.isEmpty() && format != "svg" && format != "svgz";
}

QImage decode(QIODevice *device)
{
    QImageReader reader(device);
    // Goes by the bytes rather than a file's suffix, so a JPEG named .png still decodes.
    reader.setDecideFormatFromContent(true);
    if (!allowedFormat(reader.format()))
        return {};
    // The size is asked for before read(), which allocates the pixels. A format that cannot tell
    // its size beforehand is refused.
    const QSize size = reader.size();
    // Both limits apply: 16384 × 4096 is exactly the pixel maximum and passes, 16384 × 4097 does
    // not.
    if (!size.isValid() || size.width() > kMaxPixelSide || size.height() > kMaxPixelSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image;
    // Also refuses an image whose decoded size differs from the one just checked.
    if (!reader.read(&image) || image.isNull() || image.size() != size)
        return {};
    return image;
}

} // namespace

QImage imageNamed(const QString &name, const QSizeF &size, qreal ratio)
{
    // A slash is refused so that a name cannot lead into another resource folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFile::exists(resourcePath(name)))
        return {};
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return {};
    // A size counts as empty when either side is zero or less, and then both sides come from the
    // SVG.
    const QSizeF points = size.isEmpty() ? QSizeF(renderer.defaultSize()) : size;
    if (!sane(points.width()) || !sane(points.height()))
        return {};
    // A bad ratio is replaced by 1, whereas a bad size above gives no image.
    if (!sane(ratio))
        ratio = 1.0;
    QImage image = transparentImage(points, ratio);
    QPainter painter(&image);
    // Fills the whole box, so a size with other proportions stretches the drawing.
    renderer.render(&painter, QRectF(QPointF(0, 0), points));
    return image;
}

// The default comes back as it is, not scaled to `size` or `ratio`.
QImage imageNamed(const QString &name, const QImage &defaultImage, const QSizeF &size, qreal ratio)
{
    const QImage image = imageNamed(name, size, ratio);
    return image.isNull() ? defaultImage : image;
}

QImage imageWithData(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > kMaxEncodedBytes)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decode(&buffer);
}

QImage imageWithContentsOfFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > kMaxEncodedBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(&file);
}

QImage cvlImageWithContentsOfURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return imageWithContentsOfFile(url.toLocalFile());
}

QByteArray pngRepresentation(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage plain = image;
    for (const QString &key : plain.textKeys())
        plain.setText(key, QString());
    // The ratio is not kept: 40 × 40 pixels at ratio 2 measure 20 points here but 40 once decoded
    // again.
    plain.setDevicePixelRatio(1.0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write gives empty data instead of a partly written PNG.
    if (!writer.write(plain))
        return {};
    return bytes;
}

void drawAtPoint(const QImage &image, QPainter &painter, QPointF point)
{
    if (image.isNull())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(point, image);
    painter.restore();
}

void drawInRect(const QImage &image, QPainter &painter, const QRectF &rect, bool flipped)
{
    if (image.isNull() || rect.isEmpty())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!flipped) {
        // Together these map y to top + bottom − y, mirroring the rectangle onto itself: for
        // 10…30, 10 becomes 30 and 30 becomes 10.
        painter.translate(0, rect.top() + rect.bottom());
        painter.scale(1, -1);
    }
    painter.drawImage(rect, image);
    painter.restore();
}

QImage cvlImageWithColor(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return {};
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());
    painter.drawImage(whole, image);
    // Must follow the drawing of the image, whose alpha then masks the fill. Alphas multiply: a
    // colour at 0.5 over a pixel at 0.5 gives 0.25.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(whole, color);
    return tinted;
}

// Compares points, not pixels: 40 × 40 pixels at ratio 2 match 20 × 20.
bool hasEqualDimensions(const QImage &image, const QSizeF &size)
{
    return image.deviceIndependentSize() == size;
}

QImage resizeWithSize(const QImage &image, const QSizeF &size)
{
    if (image.isNull()) {
        pf::log(Q_FUNC_INFO, QStringLiteral("Invalid Image"));
        return image;
    }
    // An unusable target size returns the image unchanged rather than none.
    if (hasEqualDimensions(image, size) || !sane(size.width()) || !sane(size.height()))
        return image;
    const qreal ratio = image.devicePixelRatio();
    QImage resized = transparentImage(size, ratio);
    QPainter painter(&resized);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return resized;
}

} // namespace NSImage_CVLEnhancements
