/*
 * Paints a knob from filled paths, with the dial, pointer and loudspeaker pictures as separate
 * layers that the caller stacks. Small builders in the unnamed namespace turn a centre or frame
 * into a gradient or path, and the public functions fill these. Nothing is kept between calls;
 * position comes from the frame passed in.
 */
#include "PractyxKnob.h"

#include "NSColor_AppColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

using NSColor_AppColors::cvlColorWithRed;

QColor darkGray()
{
    return cvlColorWithRed(1.0 / 3, 1.0 / 3, 1.0 / 3, 1);
}

QColor overlayGrey()
{
    return cvlColorWithRed(0.427, 0.427, 0.427, 1);
}

// Location 0 (darkest) at `from`, location 1 (lightest) at `to`.
QLinearGradient dial(QPointF from, QPointF to)
{
    QLinearGradient g(from, to);
    g.setColorAt(0, cvlColorWithRed(0.498, 0.498, 0.498, 0.494));
    g.setColorAt(0.51, cvlColorWithRed(0.692, 0.692, 0.692, 0.498));
    g.setColorAt(1, cvlColorWithRed(0.887, 0.887, 0.887, 0.502));
    return g;
}

// The ring between two radii: two circles of opposite direction, nonzero.
QPainterPath ring(QPointF c, qreal inner, qreal outer)
{
    // Under the nonzero rule the outer circle counts +1 and the reversed inner one -1, so the hole
    // sums to 0 and stays empty. Without the reversal it would sum to 2 and be filled.
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    p.addEllipse(c, outer, outer);
    p.addPath(QPainterPath([&] {
                  QPainterPath q;
                  q.addEllipse(c, inner, inner);
                  return q;
              }())
                  .toReversed());
    return p;
}

// A bar with a flat top and a round lower end. The arc runs clockwise from the right side through
// the bottom to the left, so the tip lies at endY + halfWidth.
QPainterPath pointer(QPointF c, qreal halfWidth, qreal endY, qreal top)
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    p.moveTo(c.x() - halfWidth, top);
    p.lineTo(c.x() + halfWidth, top);
    p.lineTo(c.x() + halfWidth, endY);
    p.arcTo(QRectF(c.x() - halfWidth, endY - halfWidth, 2 * halfWidth, 2 * halfWidth), 0, -180);
    p.closeSubpath();
    return p;
}

QPainterPath rightSpeaker(const QRectF &f)
{
    const qreal w = f.width(), h = f.height();
    auto at = [&](qreal fx, qreal fy) { return QPointF(f.x() + fx * w, f.y() + fy * h); };
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    p.moveTo(at(0.82, 0.72));
    p.lineTo(at(0.74, 0.8));
    p.lineTo(at(0.68, 0.8));
    p.lineTo(at(0.68, 0.88));
    p.lineTo(at(0.74, 0.88));
    p.lineTo(at(0.82, 0.96));
    p.closeSubpath();
    return p;
}

} // namespace

void drawKnobBase(QPainter &p, const QRectF &f)
{
    const QPointF c = f.topLeft() + QPointF(25, 25);
    p.fillPath(ring(c, 12, 14), darkGray());
    QPainterPath disc;
    disc.addEllipse(QRectF(f.x() + 12, f.y() + 12, 26, 26));
    // The disc runs from dark at the bottom to light at the top, and the rim below runs the other
    // way. Both are about half transparent, so what lies beneath shows through.
    p.fillPath(disc, dial(QPointF(c.x(), c.y() + 13), QPointF(c.x(), c.y() - 13)));
    p.fillPath(ring(c, 14, 16), dial(QPointF(c.x(), c.y() - 16), QPointF(c.x(), c.y() + 16)));
}

void drawKnobIndicator(QPainter &p, const QColor &rimColour, const QColor &pointerColour, const QRectF &f)
{
    const QPointF c = f.topLeft() + QPointF(25, 25);
    // The dark shape goes first as an outline: its tip is at 20.5 + 1.5 = 22, the coloured one's
    // at 19 + 1 = 20, with 0.5 showing on each side.
    p.fillPath(pointer(c, 1.5, f.y() + 20.5, f.y() + 12), darkGray());
    p.fillPath(pointer(c, 1, f.y() + 19, f.y() + 12), pointerColour);
    p.fillPath(ring(c, 14, 16), rimColour);
}

void drawKnobOverlayType1(QPainter &p, const QRectF &f)
{
    const QPainterPath right = rightSpeaker(f);
    // Mirrored about the frame's vertical centre line.
    const qreal axis = f.x() + f.width() / 2;
    p.fillPath(right, overlayGrey());
    // Maps x to 2 * axis - x: in a 50 wide frame at 0, the edge at 41 lands on 9.
    p.fillPath(QTransform(-1, 0, 0, 1, 2 * axis, 0).map(right), overlayGrey());
}

void drawKnobOverlayType2(QPainter &p, const QRectF &f)
{
    p.fillPath(rightSpeaker(f), overlayGrey());
    const QPointF c = f.topLeft() + QPointF(42, 42);
    QPainterPath waves;
    // Each radius needs its own arcMoveTo, or a line would join the two arcs.
    for (qreal r : {3.0, 6.0}) {
        // The half circle on the right, from the top (270° in y-down terms) through 0° to the bottom.
        waves.arcMoveTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90);
        waves.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90, -180);
    }
    p.strokePath(waves, QPen(overlayGrey(), 1));
}
