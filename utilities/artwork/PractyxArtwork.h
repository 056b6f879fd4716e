#pragma once

// The drawing routines of the generated artwork and what they share.
//
// Qt has no current graphics context, so every routine takes its painter.
// Routines keep no state: each call builds its paths, gradients and colours
// anew. They change the painter only as their header says; callers that need
// their own state back save and restore around the call.

#include "CVLDrawFunctions.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <vector>

class QPainter;

namespace PractyxArtwork {

// How a glyph lies in its frame.
enum class GlyphLayout {
    FixedBox,      // fixed offsets from the frame's origin; width and height unread
    FrameRelative, // fractions of the frame's width and height, each axis on its own
};

struct GlyphInfo {
    const char *name;
    ImageDrawFunction routine;
    GlyphLayout layout;
    QSizeF box;   // the design box: what the glyph covers in a frame of this size
    bool stroked; // painted by a stroke only (no filled shape in the given colour)
};

// Every glyph routine, once.
const std::vector<GlyphInfo> &glyphs();
// The entry of a routine, or null.
const GlyphInfo *glyphInfo(ImageDrawFunction routine);

// A glyph drawn into a transparent image of `size` points at device pixel
// ratio `ratio` (pixels: size × ratio, rounded up), antialiased, in a frame of
// that size at the origin. Images are kept in a bounded cache keyed by
// routine, size, colour and ratio; a change of appearance empties it, since
// callers pick their colours per appearance. Main thread only.
[[nodiscard]] QImage glyphImage(ImageDrawFunction routine, QSizeF size, const QColor &colour, qreal ratio);
// For tests: how many images the cache holds, and emptying it.
[[nodiscard]] int glyphImageCacheCount();
void clearGlyphImageCache();

// The accent colour of the appearance in effect.
QColor accentColor();

} // namespace PractyxArtwork
