/*
 * One macro list of names drives both the declarations of the drawing routines and the table that
 * bezels() returns, so the two cannot drift apart. A caller either calls a routine by name or
 * walks the table. Below the table stand the parts the routines are made of: a border description,
 * path builders and one painter per shape, which can also be used directly with other colours and
 * sizes.
 */
#pragma once

// Bezels of the glyph buttons: a border ring filled with a two-stop gradient
// around an inner shape filled flat; the stepper halves add a triangle.
// Colours follow the appearance in effect at each call. Each routine leaves
// the painter's state as it found it.

#include "PractyxArtwork.h"

#include <QPainterPath>

// X is applied to each name in turn. A new bezel needs a row here and a definition at global
// scope; without the definition the program does not link, because the table takes its address. A
// name listed twice would compile and show up twice in the table.
#define PRACTYX_BEZELS(X)                                                                                              \
    X(drawRoundSmallBezel)                                                                                             \
    X(drawRoundSmallHighlightedBezel)                                                                                  \
    X(drawRoundSmallOnBezel)                                                                                           \
    X(drawRoundLargeBezel)                                                                                             \
    X(drawRoundLargeHighlightedBezel)                                                                                  \
    X(drawRoundLargeOnBezel)                                                                                           \
    X(drawRoundedLeftBezel)                                                                                            \
    X(drawRoundedLeftHighlightedBezel)                                                                                 \
    X(drawRoundedLeftOnBezel)                                                                                          \
    X(drawRoundedRightBezel)                                                                                           \
    X(drawRoundedRightHighlightedBezel)                                                                                \
    X(drawRoundedRightOnBezel)                                                                                         \
    X(drawRoundedRightMixedBezel)                                                                                      \
    X(drawSquareBezel)                                                                                                 \
    X(drawSquareHighlightedBezel)                                                                                      \
    X(drawSquareOnBezel)                                                                                               \
    X(drawRoundedBezel)                                                                                                \
    X(drawRoundedHighlightedBezel)                                                                                     \
    X(drawRoundedOnBezel)                                                                                              \
    X(drawStepperIncBezel)                                                                                             \
    X(drawStepperIncHighlightedBezel)                                                                                  \
    X(drawStepperDecBezel)                                                                                             \
    X(drawStepperDecHighlightedBezel)                                                                                  \
    X(drawRoundedLeftLargeBezel)                                                                                       \
    X(drawRoundedLeftLargeHighlightedBezel)                                                                            \
    X(drawRoundedRightLargeBezel)                                                                                      \
    X(drawRoundedRightLargeHighlightedBezel)

// The expansion stands outside the namespace on purpose: it declares global functions, and the
// definitions must be global as well.
#define PRACTYX_DECLARE_BEZEL(name) void name(QPainter &, const QRectF &);
PRACTYX_BEZELS(PRACTYX_DECLARE_BEZEL)
#undef PRACTYX_DECLARE_BEZEL

namespace PractyxArtwork {

struct BezelInfo {
    // The routine's own identifier, taken from the list by the preprocessor; it points to a string
    // literal and is never freed.
    const char *name;
    BezelDrawFunction routine;
};
// Every bezel routine, once.
const std::vector<BezelInfo> &bezels();

// A border gradient: two colours at two locations, in the order given.
struct BezelBorder {
    // With both stops in place, the colour with the lower location also fills everything before
    // it, and the one with the higher location everything after it.
    QColor first;
    // A fraction of the gradient's length from 0 to 1. It may be larger than secondAt.
    qreal firstAt;
    QColor second;
    qreal secondAt;
};

// Path builders: closed paths on `rect` with the named corners rounded.
QPainterPath leftRoundedRectPath(const QRectF &rect, qreal radius);
// As in the other builders, a radius above half the smaller side is reduced to that half.
QPainterPath rightRoundedRectPath(const QRectF &rect, qreal radius);
// The remaining three corners stay square; the upper stepper half uses this shape.
QPainterPath topRightRoundedRectPath(const QRectF &rect, qreal radius);
// The counterpart for the lower stepper half.
QPainterPath bottomRightRoundedRectPath(const QRectF &rect, qreal radius);

// Painters, one per shape: border gradient in the outer shape, fill in the
// inner one, `border` apart.
void paintRoundBezel(QPainter &, const BezelBorder &, const QColor &fill, const QRectF &, qreal radius, qreal border);
// The radius is ignored here and in paintRoundBezel.
void paintSquareBezel(QPainter &, const BezelBorder &, const QColor &fill, const QRectF &, qreal radius, qreal border);
// The radius applies to the inner shape, and the outer one is rounded by half a border more. This
// also holds for the painters below.
void paintRoundedBezel(QPainter &, const BezelBorder &, const QColor &fill, const QRectF &, qreal radius, qreal border);
// With a border above 1 the right side is drawn in by half the border; a thinner border uses the
// full frame.
void paintLeftRoundedBezel(QPainter &, const BezelBorder &, const QColor &fill, const QRectF &, qreal radius,
                           qreal border);
// The same rule, applied to the left side.
void paintRightRoundedBezel(QPainter &, const BezelBorder &, const QColor &fill, const QRectF &, qreal radius,
                            qreal border);
// The gradient runs from the right edge to the left one in both stepper painters, while the others
// run it from top to bottom. The triangle is not part of this painter.
void paintStepperIncBezel(QPainter &, const BezelBorder &, const QColor &fill, const QRectF &, qreal radius,
                          qreal border);
void paintStepperDecBezel(QPainter &, const BezelBorder &, const QColor &fill, const QRectF &, qreal radius,
                          qreal border);

} // namespace PractyxArtwork
