#pragma once

// The two kinds of drawing routine that drawn buttons call. Qt has no current
// graphics context, so each takes its painter first.

#include <QColor>
#include <QRectF>

class QPainter;

// A glyph: one monochrome figure painted in `colour`. An invalid colour sets
// nothing, so the shapes meant for it take the painter's current brush (or pen,
// for strokes). Afterwards the painter's brush (and, for stroked glyphs, its
// pen) is the last colour the glyph used.
using ImageDrawFunction = void (*)(QPainter &painter, const QColor &colour, const QRectF &frame);
// A bezel: the background of a button, coloured by the routine itself (from
// the appearance). Leaves the painter's state as it found it.
using BezelDrawFunction = void (*)(QPainter &painter, const QRectF &frame);
