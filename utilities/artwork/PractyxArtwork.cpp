/*
 * Renders a drawing routine into an image on first request and hands out copies from a bounded
 * cache afterwards. glyphImage first makes sure an appearance observer is registered, then looks
 * up its key, and on a miss paints, stores and returns the image. The cache is one function-local
 * object that lookup, counting and clearing share.
 */
#include "PractyxArtwork.h"

#include "Appearance.h"
#include "Assert.h"

#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace PractyxArtwork {
namespace {

struct ImageKey {
    ImageDrawFunction routine;
    qreal width, height;
    QRgba64 colour;
    // An invalid colour carries the same RGB as black, so this flag keeps the two from sharing an
    // entry.
    bool colourValid;
    qreal ratio;
    bool operator==(const ImageKey &) const = default;
};

size_t qHash(const ImageKey &k, size_t seed = 0)
{
    return qHashMulti(seed, reinterpret_cast<quintptr>(k.routine), k.width, k.height, quint64(k.colour), k.colourValid,
                      k.ratio);
}

// A toolbar, menus and the command images of every appearance fit easily.
constexpr int kMaxImages = 1024;

QCache<ImageKey, QImage> &cache()
{
    static QCache<ImageKey, QImage> images(kMaxImages);
    return images;
}

// Colours are chosen per appearance, so an appearance change makes the whole
// cache stale. The observer lives as long as the application object it was
// registered under.
void watchAppearance()
{
    // QPointer turns null when the application object dies, so a later one is observed anew.
    static QPointer<QCoreApplication> watchedFor;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || watchedFor == app)
        return;
    watchedFor = app;
    pf::ui::Appearance::observe(app, [] { cache().clear(); });
}

} // namespace

QColor accentColor()
{
    return pf::ui::Appearance::accentColor();
}

QImage glyphImage(ImageDrawFunction routine, QSizeF size, const QColor &colour, qreal ratio)
{
    if (!PF_ASSERT(routine && ratio > 0, "a glyph needs a drawing and a positive pixel ratio (%g)", double(ratio)))
        return {};
    watchAppearance();
    const ImageKey key{routine, size.width(), size.height(), colour.rgba64(), colour.isValid(), ratio};
    if (const QImage *kept = cache().object(key))
        return *kept;
    // 100 points at ratio 1.1 multiply to just over 110; the tiny subtraction keeps that from
    // becoming 111 pixels.
    const QSize pixels(int(std::ceil(size.width() * ratio - 1e-9)), int(std::ceil(size.height() * ratio - 1e-9)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The painter must end before the image is copied below, hence the inner block.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        routine(painter, colour, QRectF(QPointF(0, 0), size));
    }
    cache().insert(key, new QImage(image));
    return image;
}

int glyphImageCacheCount()
{
    return int(cache().count());
}

void clearGlyphImageCache()
{
    cache().clear();
}

} // namespace PractyxArtwork
