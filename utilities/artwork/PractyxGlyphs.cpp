/*
 * Draws the button glyphs from shapes given in design points. Most routines assemble a Figure by
 * adding and cutting parts, then pass it to fixedGlyph or relativeGlyph, which take its finished
 * path, move or scale it into the frame and fill it. A few stroke outlines or paint in fixed
 * colours directly. The order of adds and cuts is part of a drawing, since a cut affects just what
 * was added before it. Brushes and pens set along the way stay on the painter, and an invalid
 * colour means that the painter's current one is used.
 */
#include "PractyxGlyphs.h"

#include "NSColor_AppColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <initializer_list>
#include <numbers>

// Figures are designed in points of their box, composed with Qt's path
// operations (which flatten curves, so they work at eight times the size to
// keep the flattening invisible), and handed to the painter as one nonzero
// path whose holes are wound against the shapes around them.

namespace {

constexpr qreal kWork = 8; // composing scale

// A new QPainterPath fills odd-even, under which two overlapping shapes would cancel each other.
// Paths that collect several shapes therefore start here.
QPainterPath winding()
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    return path;
}

// ---- primitives, in design points ----

QPainterPath rect(qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath p = winding();
    p.addRect(x, y, w, h);
    return p;
}

QPainterPath rrect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath p = winding();
    p.addRoundedRect(x, y, w, h, r, r);
    return p;
}

QPainterPath ellipse(qreal cx, qreal cy, qreal rx, qreal ry)
{
    QPainterPath p = winding();
    p.addEllipse(QPointF(cx, cy), rx, ry);
    return p;
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    return ellipse(cx, cy, r, r);
}

// The points may run either way round, because Figure::path() gives the outlines their direction
// in the end.
QPainterPath poly(std::initializer_list<QPointF> points)
{
    QPainterPath p = winding();
    bool first = true;
    for (QPointF point : points) {
        if (first)
            p.moveTo(point);
        else
            p.lineTo(point);
        first = false;
    }
    p.closeSubpath();
    return p;
}

// Turns a line into the outline of its stroke, so that it can be added to or cut from a figure
// like any other shape. The outline can overlap itself at bends, which is why the nonzero rule is
// set on it.
QPainterPath stroked(const QPainterPath &line, qreal width, Qt::PenCapStyle cap = Qt::FlatCap,
                     Qt::PenJoinStyle join = Qt::RoundJoin)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    QPainterPath p = stroker.createStroke(line);
    p.setFillRule(Qt::WindingFill);
    return p;
}

// The default round caps reach half the width past both ends: at width 1.6 the line is 0.8 longer
// on either side. Pass a flat cap where the ends must stop exactly at the points.
QPainterPath line(QPointF a, QPointF b, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPainterPath l;
    l.moveTo(a);
    l.lineTo(b);
    return stroked(l, width, cap);
}

// The sine is subtracted because y grows downwards, so 90 degrees lies above the centre: centre
// (10, 8) with radius 2 gives (10, 6).
QPointF onCircle(QPointF c, qreal r, qreal degrees)
{
    const qreal a = degrees * std::numbers::pi / 180;
    return {c.x() + r * std::cos(a), c.y() - r * std::sin(a)};
}

// A triangle whose base is centred on `base`, pointing along `direction`.
QPainterPath arrowHead(QPointF base, QPointF direction, qreal length, qreal halfWidth)
{
    // The direction is reduced to length 1, so its size does not matter, but it must not be zero.
    // Base (12.5, 9.5), direction (1, 0), length 3.5 and half width 2.5 give the corners (12.5,
    // 12), (16, 9.5) and (12.5, 7).
    const qreal n = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / n;
    const QPointF side(-d.y(), d.x());
    return poly({base + side * halfWidth, base + d * length, base - side * halfWidth});
}

// A band along a circular arc (angles counter-clockwise from the right, as
// seen on screen; a negative sweep turns clockwise), with an arrow head at
// its end when `head` is positive (the head's length; its half width is 1.2
// times the band's width).
QPainterPath arcArrow(QPointF c, qreal r, qreal width, qreal start, qreal sweep, qreal head)
{
    QPainterPath arc;
    // Without this move, arcTo would first draw a line from the origin to the start of the arc.
    arc.arcMoveTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), start);
    arc.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), start, sweep);
    QPainterPath p = stroked(arc, width);
    if (head > 0) {
        // The head continues along the tangent at the arc's end. Start 160 with sweep -130 ends at
        // 30 degrees, where a clockwise turn points right and down: (0.5, 0.87). The head adds its
        // length beyond the sweep, so a caller has to leave room for it.
        const qreal end = (start + sweep) * std::numbers::pi / 180;
        const qreal turn = sweep < 0 ? -1 : 1;
        // Moving counter-clockwise the point heads along (-sin, -cos) on screen.
        const QPointF d(-std::sin(end) * turn, -std::cos(end) * turn);
        p.addPath(arrowHead(onCircle(c, r, start + sweep), d, head, width * 1.2));
    }
    return p;
}

// ---- recurring figures ----

// A mark ribbon: a vertical band whose bottom edge is notched upwards.
QPainterPath ribbon(qreal x, qreal y, qreal w, qreal h)
{
    // The notch is 0.45 times the width deep. A ribbon 10 wide and 16 high has its notch point at
    // 11.5 below the top.
    return poly({{x, y}, {x + w, y}, {x + w, y + h}, {x + w / 2, y + h - w * 0.45}, {x, y + h}});
}

// An eighth note in the box (x, y, w, h): head at the lower left, stem, flag.
QPainterPath eighthNote(qreal x, qreal y, qreal w, qreal h)
{
    // The note is laid out on a grid of 10 by 16 and stretched to the box on each axis separately,
    // so a box of other proportions distorts it.
    const QTransform t(w / 10, 0, 0, h / 16, x, y);
    QPainterPath p = winding();
    QPainterPath head = winding();
    head.addEllipse(QPointF(0, 0), 3.3, 2.5);
    // Points are rotated about the origin first and moved afterwards, which is why the head is
    // built around (0, 0). The negative angle lifts its right end.
    p.addPath(QTransform().translate(3.4, 13.3).rotate(-22).map(head));
    p.addRect(5.2, 0.5, 1.5, 13);
    QPainterPath flag = winding();
    flag.moveTo(5.2, 0.5);
    flag.lineTo(6.7, 0.5);
    flag.cubicTo(7.0, 3.2, 10.6, 4.6, 9.4, 9.6);
    flag.cubicTo(9.6, 6.6, 7.8, 5.6, 5.2, 5.4);
    flag.closeSubpath();
    p.addPath(flag);
    return t.map(p);
}

// Two beamed eighth notes in the box (x, y, w, h).
QPainterPath beamedNotes(qreal x, qreal y, qreal w, qreal h)
{
    // Same method on a grid of 10 by 12.
    const QTransform t(w / 10, 0, 0, h / 12, x, y);
    QPainterPath p = winding();
    QPainterPath head = winding();
    head.addEllipse(QPointF(0, 0), 2.0, 1.5);
    p.addPath(QTransform().translate(2.0, 10.3).rotate(-20).map(head));
    p.addPath(QTransform().translate(7.8, 9.2).rotate(-20).map(head));
    p.addRect(3.1, 1.6, 1.1, 8.6);
    p.addRect(8.9, 0.4, 1.1, 8.7);
    // The beam lies over the upper ends of both stems and rises by 1.6 towards the right; the
    // second stem starts higher to match.
    p.addPath(poly({{3.1, 1.6}, {10.0, 0.0}, {10.0, 2.3}, {3.1, 3.9}}));
    return t.map(p);
}

// A fader: slot from top to bottom at x, knob centred at knobY.
QPainterPath fader(qreal x, qreal knobY, qreal top, qreal bottom, qreal knobWidth)
{
    QPainterPath p = rect(x - 0.6, top, 1.2, bottom - top);
    p.addPath(rrect(x - knobWidth / 2, knobY - 1.5, knobWidth, 3, 0.8));
    return p;
}

// A disc with a plus, or an X, the size of the disc (returns the mark).
QPainterPath plusMark(QPointF c, qreal r)
{
    // Both measures follow the radius, so the plus stays inside its disc: radius 7.5 gives arms of
    // 4.65 and bars 2.25 thick.
    const qreal arm = r * 0.62, bar = r * 0.3;
    QPainterPath p = rect(c.x() - arm, c.y() - bar / 2, 2 * arm, bar);
    p.addPath(rect(c.x() - bar / 2, c.y() - arm, bar, 2 * arm));
    return p;
}

QPainterPath xMark(QPointF c, qreal r)
{
    // The arm is measured along each axis, so a diagonal ends at about 0.71 of the radius from the
    // centre. With radius 7 that is 4.95, well within the disc.
    const qreal arm = r * 0.5;
    QPainterPath p = line(c + QPointF(-arm, -arm), c + QPointF(arm, arm), r * 0.3, Qt::FlatCap);
    p.addPath(line(c + QPointF(-arm, arm), c + QPointF(arm, -arm), r * 0.3, Qt::FlatCap));
    return p;
}

// Repeat arrows in the rectangle of their centre line: an upper arrow
// pointing right and a lower one pointing left, joined by round turns.
QPainterPath loopArrows(QRectF r, qreal width, qreal head)
{
    // The round turns are half circles as high as the rectangle. For the rectangle (2, 3.6, 16,
    // 8.8) the radius is 4.4 and the turns are centred at x 6.4 and 13.6.
    const qreal rad = r.height() / 2;
    const QPointF left(r.left() + rad, r.center().y()), right(r.right() - rad, r.center().y());
    QPainterPath p = winding();
    // Upper arrow: from the lower left, round the left turn, along the top.
    QPainterPath upper;
    upper.arcMoveTo(QRectF(left.x() - rad, r.top(), 2 * rad, 2 * rad), 235);
    // 235 degrees minus 145 is 90, so the arc arrives at the top edge, where the straight part
    // carries on without a bend. The lower arrow does the same from 55 to -90 at the bottom edge.
    upper.arcTo(QRectF(left.x() - rad, r.top(), 2 * rad, 2 * rad), 235, -145);
    // The shaft stops 0.6 of a head short of the turn's centre. In the example above, with a head
    // of 3, it ends at 11.8 and the tip lies at 14.8.
    upper.lineTo(right.x() - head * 0.6, r.top());
    p.addPath(stroked(upper, width));
    p.addPath(arrowHead(QPointF(right.x() - head * 0.6, r.top()), QPointF(1, 0), head, width * 1.2));
    QPainterPath lower;
    lower.arcMoveTo(QRectF(right.x() - rad, r.top(), 2 * rad, 2 * rad), 55);
    lower.arcTo(QRectF(right.x() - rad, r.top(), 2 * rad, 2 * rad), 55, -145);
    lower.lineTo(left.x() + head * 0.6, r.bottom());
    p.addPath(stroked(lower, width));
    p.addPath(arrowHead(QPointF(left.x() + head * 0.6, r.bottom()), QPointF(-1, 0), head, width * 1.2));
    return p;
}

// A loudspeaker: box and cone, opening to the right (or to the left when
// mirrored about x).
QPainterPath speaker(qreal x, qreal y, qreal boxW, qreal boxH, qreal coneW, qreal coneH, bool opensLeft = false)
{
    // y and coneH give the full height, and the box is centred within it. With y 1.5, a box 5 high
    // and a cone 13 high, the box runs from 5.5 to 10.5 and the cone from 1.5 to 14.5.
    const qreal top = y + (coneH - boxH) / 2;
    QPainterPath p = poly({{x, top},
                           {x + boxW, top},
                           {x + boxW + coneW, y},
                           {x + boxW + coneW, y + coneH},
                           {x + boxW, top + boxH},
                           {x, top + boxH}});
    if (opensLeft) {
        // Mirroring about the speaker's own middle keeps it in the same range of x, so the
        // position means the same in both directions.
        const qreal centre = x + (boxW + coneW) / 2;
        p = QTransform(-1, 0, 0, 1, 2 * centre, 0).map(p);
    }
    return p;
}

// Four bars of equal length, `step` apart.
QPainterPath bars(qreal x, qreal y, qreal w, qreal h, qreal step)
{
    // The height covered is three steps plus one bar: y 1.6, step 4 and bar height 1.8 end at
    // 15.4.
    QPainterPath p = winding();
    for (int i = 0; i < 4; ++i)
        p.addPath(rect(x, y + i * step, w, h));
    return p;
}

// The stereo figure: a diamond, four side dots and four corner brackets.
QPainterPath stereoFigure()
{
    QPainterPath p = poly({{10, 4.6}, {13.4, 8}, {10, 11.4}, {6.6, 8}});
    p.addPath(circle(4.3, 8, 1.1));
    p.addPath(circle(15.7, 8, 1.1));
    p.addPath(circle(10, 2.3, 1.1));
    p.addPath(circle(10, 13.7, 1.1));
    const qreal t = 1.3, arm = 4.2;
    for (int sx : {0, 1})
        for (int sy : {0, 1}) {
            // sx and sy select the right and bottom sides. Each corner gets a horizontal and a
            // vertical arm that share the corner square, so the brackets touch the box's edges at
            // x 1 and 19 and y 0 and 16.
            const qreal x = sx ? 19 - t : 1, y = sy ? 16 - t : 0;
            const qreal ax = sx ? 19 - arm : 1, ay = sy ? 16 - arm : 0;
            p.addPath(rect(ax, y, arm, t));
            p.addPath(rect(x, ay, t, arm));
        }
    return p;
}

// A microphone on a stand, in the left part of the box.
QPainterPath micOnStand()
{
    QPainterPath p = rrect(2, 0.5, 4.4, 7.5, 2.2);
    p.addPath(rect(3.6, 8, 1.2, 7));
    p.addPath(rrect(1.2, 14.6, 6, 1.4, 0.7));
    return p;
}

// A portable player: body, screen cut out, wheel ring cut out with its button.
struct Figure;
void player(Figure &f, qreal x, qreal y, qreal w, qreal h);

// ---- composing ----

qreal signedArea(const QPolygonF &poly)
{
    // The shoelace sum gives twice the area, and callers use just its sign. The unit square (0,0),
    // (1,0), (1,1), (0,1) yields +2 and is clockwise on screen. The index wraps to close the
    // polygon.
    qreal area = 0;
    for (int k = 0; k < poly.size(); ++k) {
        const QPointF a = poly[k], b = poly[(k + 1) % poly.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    return area; // positive: clockwise on a y-down screen
}

// A figure without holes: every subpath clockwise, so overlapping shapes
// join under the nonzero rule (the path operations that find nesting are
// costly and have nothing to find here).
QPainterPath solid(const QPainterPath &figure)
{
    QPainterPath out = winding();
    for (QPolygonF poly : figure.toSubpathPolygons()) {
        // Fewer than three points enclose nothing.
        if (poly.size() < 3)
            continue;
        // Two overlapping shapes wound in opposite directions would add up to zero where they
        // overlap and leave a gap, so the odd ones are turned round.
        if (signedArea(poly) < 0)
            std::reverse(poly.begin(), poly.end());
        out.addPolygon(poly);
        out.closeSubpath();
    }
    return out;
}

// Outlines of every subpath, each wound by how deeply other subpaths nest
// it: outermost edges clockwise on screen, their holes the other way, the
// islands in holes clockwise again.
QPainterPath wound(const QPainterPath &figure)
{
    // simplified() resolves overlaps first, so the outlines no longer cross and one vertex can
    // stand for its whole polygon in the nesting test.
    const QList<QPolygonF> polygons = figure.simplified().toSubpathPolygons();
    QPainterPath out = winding();
    for (int i = 0; i < polygons.size(); ++i) {
        const QPolygonF &poly = polygons[i];
        if (poly.size() < 3)
            continue;
        // Any vertex lies inside exactly the polygons that nest this one.
        const QPointF probe = poly.first();
        // A polygon that merely shares the probe vertex touches this one without enclosing it and
        // is not counted. For a disc with a hole and a button in the hole the depths are 0, 1 and
        // 2, which gives clockwise, counter-clockwise, clockwise.
        int depth = 0;
        for (int j = 0; j < polygons.size(); ++j)
            if (j != i && polygons[j].containsPoint(probe, Qt::OddEvenFill) && !polygons[j].contains(probe))
                ++depth;
        const bool clockwise = signedArea(poly) > 0;
        const bool wantClockwise = depth % 2 == 0;
        QPolygonF oriented = poly;
        if (clockwise != wantClockwise)
            std::reverse(oriented.begin(), oriented.end());
        // addPolygon leaves the subpath open, so it is closed explicitly.
        out.addPolygon(oriented);
        out.closeSubpath();
    }
    return out;
}

QTransform workScale()
{
    return QTransform::fromScale(kWork, kWork);
}

// A figure built by adding shapes and cutting holes, in order.
struct Figure {
    // Held at the composing scale: add and cut enlarge their argument, and path() scales the
    // result back. Code that writes to it directly would have to do the same.
    QPainterPath shape = winding();
    // Stays true after the first cut and tells path() that it must work out the nesting.
    bool hasHoles = false;
    bool settled = false; // `shape` is already wound: nothing added since the last cut

    // Returns the figure itself so that calls can be chained. Parts added after a cut may cover
    // the hole again, which is how a button gets into a ring.
    Figure &add(const QPainterPath &part)
    {
        shape.addPath(workScale().map(part));
        settled = false;
        return *this;
    }
    // Removes the hole from everything added so far and leaves later parts untouched. The result
    // is wound right away, because subtracting is where the holes come from.
    Figure &cut(const QPainterPath &hole)
    {
        QPainterPath h = workScale().map(hole);
        h.setFillRule(Qt::WindingFill);
        // The result fills odd-even with its holes wound like their shapes;
        // rewound, later additions still join by the nonzero rule.
        shape = wound(shape.subtracted(h));
        hasHoles = settled = true;
        return *this;
    }
    // The figure as a nonzero path in design points.
    QPainterPath path() const
    {
        // Three cases, cheapest possible work for each: after a final cut the shape is ready as it
        // is; with parts added since a cut it is wound again, which also merges them; without any
        // cut solid() is enough.
        return QTransform::fromScale(1 / kWork, 1 / kWork)
            .map(settled    ? shape
                 : hasHoles ? wound(shape)
                            : solid(shape));
    }
};

void player(Figure &f, qreal x, qreal y, qreal w, qreal h)
{
    // Laid out on a grid of 7 by 16 and scaled per axis. At 9 by 16 the horizontal factor is about
    // 1.29, so the wheel becomes an ellipse 3.47 by 2.7 in radius.
    const qreal sx = w / 7, sy = h / 16;
    f.add(rrect(x, y, w, h, 1.5 * sx));
    f.cut(rrect(x + 1.1 * sx, y + 1.2 * sy, 4.8 * sx, 5.2 * sy, 0.4));
    const QPointF c(x + w / 2, y + 11.3 * sy);
    f.cut(ellipse(c.x(), c.y(), 2.7 * sx, 2.7 * sy));
    // Added after the wheel is cut; the other way round the cut would remove it.
    f.add(ellipse(c.x(), c.y(), 1.0 * sx, 1.0 * sy));
}

// Where the design box lands in the frame.
QTransform placement(const QRectF &frame, PractyxArtwork::GlyphLayout layout, QSizeF box)
{
    // A fixed glyph is moved to the frame's origin and keeps its size, and the box is not read. A
    // relative one is scaled by frame over box, so the box must not have a zero side: a frame of
    // 40 by 16 with a box of 20 by 16 doubles the widths and keeps the heights.
    if (layout == PractyxArtwork::GlyphLayout::FixedBox)
        return QTransform::fromTranslate(frame.x(), frame.y());
    return QTransform(frame.width() / box.width(), 0, 0, frame.height() / box.height(), frame.x(), frame.y());
}

void fill(QPainter &p, const QColor &colour, const QPainterPath &path)
{
    // The brush remains set after the call, so a later drawing with an invalid colour picks it up.
    if (colour.isValid())
        p.setBrush(colour);
    p.fillPath(path, p.brush());
}

void strokeLine(QPainter &p, const QColor &colour, const QPainterPath &path, bool miter4)
{
    if (colour.isValid())
        p.setPen(QPen(colour));
    // Only the brush of the painter's pen is taken over. Width, caps and joins are set here, so
    // the line is 1 wide whatever pen the caller had.
    QPen pen(p.pen().brush(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(miter4 ? 4 : 10);
    p.strokePath(path, pen);
}

void fixedGlyph(QPainter &p, const QColor &colour, const QRectF &frame, const Figure &f)
{
    QPainterPath path = placement(frame, PractyxArtwork::GlyphLayout::FixedBox, {}).map(f.path());
    // solid() may leave overlapping outlines that join under the nonzero rule alone, so the rule
    // is set on the very path that gets filled.
    path.setFillRule(Qt::WindingFill);
    fill(p, colour, path);
}

void relativeGlyph(QPainter &p, const QColor &colour, const QRectF &frame, QSizeF box, const Figure &f)
{
    QPainterPath path = placement(frame, PractyxArtwork::GlyphLayout::FrameRelative, box).map(f.path());
    path.setFillRule(Qt::WindingFill);
    fill(p, colour, path);
}

// Starts a figure from a single shape, so that a simple glyph fits in one expression. The
// temporary lives until the drawing call that uses it has returned.
Figure of(const QPainterPath &shape)
{
    Figure f;
    f.add(shape);
    return f;
}

// The mark ribbon with a note cut out, as the toggles show it.
Figure noteMark(qreal x, qreal w)
{
    Figure f;
    f.add(ribbon(x, 0, w, 16));
    // The note's box scales with the ribbon's width, but its height is fixed. At x 0.5 and width
    // 7.5 it covers x 2.15 to 6.5 and y 2 to 11.5, above the notch point at about 12.6.
    f.cut(eighthNote(x + w * 0.22, 2, w * 0.58, 9.5));
    return f;
}

Figure loopMark(qreal x, qreal w)
{
    Figure f;
    f.add(ribbon(x, 0, w, 16));
    f.cut(loopArrows(QRectF(x + 1.6, 3.2, w - 3.2, 5.6), 1.1, 1.6));
    return f;
}

void redDiscWithWhiteX(QPainter &p, QPointF origin, QPointF c, qreal r)
{
    // The disc and X are given in design points and moved by the frame's origin without scaling.
    // The X is painted in white over the disc instead of being cut out, so it looks the same on
    // any background. The painter's brush is white afterwards.
    const QTransform at = QTransform::fromTranslate(origin.x(), origin.y());
    p.setBrush(PractyxArtwork::darkRedColor());
    p.fillPath(at.map(of(circle(c.x(), c.y(), r)).path()), p.brush());
    p.setBrush(QColor(Qt::white));
    p.fillPath(at.map(of(xMark(c, r)).path()), p.brush());
}

// The logo mark's outline: a disc whose lower-right quarter is square.
QPainterPath badge(QPointF c, qreal r)
{
    // Two straight edges go through the lower right corner; the arc then runs clockwise from the
    // bottom, over the left and the top, back to the starting point on the right.
    QPainterPath p = winding();
    p.moveTo(c.x() + r, c.y());
    p.lineTo(c.x() + r, c.y() + r);
    p.lineTo(c.x(), c.y() + r);
    p.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 270, -270);
    p.closeSubpath();
    return p;
}

// Maps x to 20 - x, a reflection about the middle of a box 20 wide.
QPainterPath mirrored(const QPainterPath &path)
{
    return QTransform(-1, 0, 0, 1, 20, 0).map(path);
}

} // namespace

namespace PractyxArtwork {

QColor darkRedColor()
{
    return NSColor_AppColors::cvlColorWithRed(0.678, 0, 0.101, 1);
}

QColor shadowColor()
{
    return NSColor_AppColors::cvlColorWithWhite(1, 0.5);
}

QPainterPath badgePath(QPointF centre, qreal radius)
{
    return badge(centre, radius);
}

} // namespace PractyxArtwork

// ---- letters and transport ----

void drawLabelAGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{7.8, 0}, {12.2, 0}, {17, 16}, {13.2, 16}, {12.3, 12.6}, {7.7, 12.6}, {6.8, 16}, {3, 16}}));
    // The gap between the feet belongs to the outline above, so the closed triangle is the one
    // part that needs a cut.
    f.cut(poly({{10, 3.8}, {11.5, 9.6}, {8.5, 9.6}}));
    fixedGlyph(p, c, frame, f);
}

void drawLabelXGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{3, 0}, {7, 0}, {17, 16}, {13, 16}}));
    f.add(poly({{13, 0}, {17, 0}, {7, 16}, {3, 16}}));
    fixedGlyph(p, c, frame, f);
}

void drawLabelBGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    // The upright gives the letter its square left corners. Both bowls overlap it and each other,
    // and the two openings are cut last so that they go through all the layers.
    f.add(rect(4, 0, 5, 16));
    f.add(rrect(4, 0, 10.5, 7.8, 3.9));
    f.add(rrect(4, 6.6, 12, 9.4, 4.6));
    f.cut(rrect(7.6, 3, 3.8, 2.2, 1.1));
    f.cut(rrect(7.6, 9.6, 5, 3.4, 1.7));
    fixedGlyph(p, c, frame, f);
}

void drawLabelDelayGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(circle(10, 9.5, 6.5));
    // Leaves a ring 1.9 thick. The next cut opens it at the top over a width of 2.2.
    f.cut(circle(10, 9.5, 4.6));
    f.cut(rect(8.9, 2.5, 2.2, 3));
    f.add(circle(10, 1.4, 1.4));
    // The hand and its hub come after the cuts, since the inner disc would have wiped them out.
    f.add(line({6.6, 6.1}, {10, 9.5}, 1.6));
    f.add(circle(10, 9.5, 1.3));
    fixedGlyph(p, c, frame, f);
}

void drawLabelStepperGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{1, 16}, {1, 11}, {7, 11}, {7, 6}, {13, 6}, {13, 1}, {19, 1}, {19, 16}}));
    // The two arrows start half a turn apart, at 160 and -20 degrees. Each sweeps 130 degrees
    // clockwise, which leaves 50 for its head.
    f.cut(arcArrow({13.2, 11.2}, 2.6, 1.1, 160, -130, 1.7));
    f.cut(arcArrow({13.2, 11.2}, 2.6, 1.1, -20, -130, 1.7));
    fixedGlyph(p, c, frame, f);
}

void drawLabelForwardGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    // The tip of the first triangle touches the base of the second at x 10, so the two read as one
    // sign.
    fixedGlyph(p, c, frame, of(poly({{2, 2}, {10, 8}, {2, 14}})).add(poly({{10, 2}, {18, 8}, {10, 14}})));
}

void drawLabelRewindGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(poly({{18, 2}, {10, 8}, {18, 14}})).add(poly({{10, 2}, {2, 8}, {10, 14}})));
}

namespace {
// An outlined triangle pointing left, or right when mirrored.
Figure outlinedTriangle(bool pointsRight)
{
    // The side is chosen before composing: outer and inner triangle go through the same mirror, so
    // the rim has the same thickness either way.
    const QTransform side = pointsRight ? QTransform(-1, 0, 0, 1, 20, 0) : QTransform();
    Figure f;
    f.add(side.map(poly({{17, 1}, {17, 15}, {3, 8}})));
    f.cut(side.map(poly({{15.3, 3.8}, {15.3, 12.2}, {6.9, 8}})));
    return f;
}
} // namespace

void drawLabelReplayGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, outlinedTriangle(false));
}

void drawLabelSkipGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, outlinedTriangle(true));
}

void drawLabelPlayGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(poly({{3, 0}, {17, 8}, {3, 16}})));
}

void drawLabelPlayOnGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(rect(4, 1, 4.5, 14)).add(rect(11.5, 1, 4.5, 14)));
}

void drawLabelMinusGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(rect(2, 6, 16, 4)));
}

void drawLabelPlusGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    // The horizontal bar is the one of the minus glyph, so the two signs line up side by side.
    fixedGlyph(p, c, frame, of(rect(2, 6, 16, 4)).add(rect(8, 0, 4, 16)));
}

void drawLabelSharpGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{7.2, 1}, {8.9, 0.6}, {8.9, 16}, {7.2, 16}}));
    f.add(poly({{11.1, 0}, {12.8, 0}, {12.8, 15.4}, {11.1, 15.8}}));
    // The crossbars rise by 2.2 over their 12 points while the uprights stay vertical. Nothing is
    // cut; the four strokes simply overlap.
    f.add(poly({{4, 5.8}, {16, 3.6}, {16, 6.0}, {4, 8.2}}));
    f.add(poly({{4, 11.4}, {16, 9.2}, {16, 11.6}, {4, 13.8}}));
    fixedGlyph(p, c, frame, f);
}

void drawLabelFlatGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(rect(6, 0, 1.7, 16));
    QPainterPath bowl = winding();
    bowl.moveTo(7.7, 8.6);
    bowl.cubicTo(10.2, 6.2, 14.6, 6.6, 13.8, 10.2);
    bowl.cubicTo(13.2, 12.8, 10.4, 14.4, 7.7, 16);
    bowl.closeSubpath();
    f.add(bowl);
    QPainterPath counter = winding();
    // The opening starts at x 7.7, the right edge of the stem, so the cut leaves the stem whole.
    counter.moveTo(7.7, 10.6);
    counter.cubicTo(9.6, 8.8, 12.0, 9.1, 11.6, 10.9);
    counter.cubicTo(11.2, 12.5, 9.6, 13.4, 7.7, 14.4);
    counter.closeSubpath();
    f.cut(counter);
    fixedGlyph(p, c, frame, f);
}

namespace {
QPainterPath nextMarkFigure()
{
    QPainterPath p = ribbon(1, 0, 5.5, 16);
    // The shaft runs one point into the head, which starts at x 13, so no seam can show between
    // them.
    p.addPath(rect(8, 6.2, 6, 3.6));
    p.addPath(poly({{13, 2.5}, {19, 8}, {13, 13.5}}));
    return p;
}
} // namespace

void drawLabelNextMarkGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(nextMarkFigure()));
}

void drawLabelPrevMarkGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(mirrored(nextMarkFigure())));
}

namespace {
// The middle of the line, not its edge: drawn 2 wide, the round turns reach one point further, to
// x 1 and 19.
const QRectF kLoopLine(2, 3.6, 16, 8.8);
}

void drawLabelLoopGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(loopArrows(kLoopLine, 2, 3)));
}

void drawLabelLoopOnceGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(loopArrows(kLoopLine, 2, 3));
    // Cutting a disc of 5.4 and adding one of 4.6 leaves a clear ring of 0.8 between the arrows
    // and the badge. The digit is cut out of the badge last.
    f.cut(circle(14.8, 5.4, 5.4));
    f.add(circle(14.8, 5.4, 4.6));
    f.cut(poly({{14.1, 3.2}, {15.6, 2.2}, {15.6, 8.6}, {14.4, 8.6}, {14.4, 3.9}, {13.3, 4.5}}));
    fixedGlyph(p, c, frame, f);
}

// ---- library ----

void drawLabelSongsGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(eighthNote(5, 0, 10, 16)));
}

void drawTunesModeGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(eighthNote(5.5, 0.5, 9, 15)));
}

void drawLabelArtistsGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(circle(13.2, 4.3, 3.3));
    QPainterPath body = winding();
    body.moveTo(7.6, 16);
    body.cubicTo(7.6, 11.2, 9.8, 9.2, 13.2, 9.2);
    body.cubicTo(16.6, 9.2, 18.8, 11.2, 18.8, 16);
    body.closeSubpath();
    f.add(body);
    f.add(rrect(4.1, 4.2, 3, 4.4, 1.5));      // the microphone before the mouth
    f.add(line({7.0, 6.3}, {9.4, 5.4}, 0.9)); // its handle, held up to the face
    f.add(rect(5.0, 8.6, 1.2, 7));            // the stand
    f.add(rrect(2.6, 15, 6, 1, 0.5));         // its foot
    fixedGlyph(p, c, frame, f);
}

void drawLabelPlaylistsGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    for (int i = 0; i < 4; ++i)
        f.add(rrect(1, 1 + i * 4, i == 3 ? 6 : 9.5, 2.2, 1.1));
    f.add(eighthNote(11.5, 1, 8, 15));
    fixedGlyph(p, c, frame, f);
}

void drawLabelAlbumsGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(rect(2, 0, 11, 11));
    // Clears the place of the front cover with a margin: the cut starts 1.2 points left of and
    // above the square added next, so a gap separates the two covers.
    f.cut(rect(5, 3, 15, 13));
    f.add(rect(6.2, 4.2, 11.8, 11.8));
    f.cut(eighthNote(9.2, 5.6, 6, 9));
    fixedGlyph(p, c, frame, f);
}

void drawLabelAddGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(circle(10, 8, 7.5)).cut(plusMark({10, 8}, 7.5)));
}

void drawLabelDeleteGlyph(QPainter &p, const QColor &, const QRectF &frame)
{
    const QTransform at = QTransform::fromTranslate(frame.x(), frame.y());
    // A white disc lies under a red one whose X is cut out, so white shows through the X. The
    // white disc is half a point smaller and stays hidden at the rim. The colour passed in is
    // ignored.
    p.setBrush(QColor(Qt::white));
    p.fillPath(at.map(of(circle(10, 8, 6.5)).path()), p.brush());
    p.setBrush(PractyxArtwork::darkRedColor());
    p.fillPath(at.map(of(circle(10, 8, 7)).cut(xMark({10, 8}, 7)).path()), p.brush());
}

namespace {
// The disc covers x 9 to 19.8, one point to the right of marks that end at x 8. Both toggle states
// use it, so nothing moves when the state changes.
const QPointF kToggleDisc(14.4, 9.6);
constexpr qreal kToggleDiscRadius = 5.4;
} // namespace

namespace {
// The toggles' off state: their mark beside a disc with a plus cut out.
Figure withAddDisc(Figure mark)
{
    // The mark was passed by value, so the disc goes onto a copy and the caller's figure keeps its
    // shape.
    mark.add(circle(kToggleDisc.x(), kToggleDisc.y(), kToggleDiscRadius));
    mark.cut(plusMark(kToggleDisc, kToggleDiscRadius));
    return mark;
}

// Their on state: the mark in the given colour, then the red disc and white X.
void withDeleteDisc(QPainter &p, const QColor &c, const QRectF &frame, const Figure &mark)
{
    // One fill has one colour, so the disc cannot be part of the mark's figure as in the off
    // state; it is painted separately on top.
    fixedGlyph(p, c, frame, mark);
    redDiscWithWhiteX(p, frame.topLeft(), kToggleDisc, kToggleDiscRadius);
}
} // namespace

void drawLabelToggleAddDeleteMarkGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, withAddDisc(noteMark(0.5, 7.5)));
}

void drawLabelToggleAddDeleteMarkOnGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    withDeleteDisc(p, c, frame, noteMark(0.5, 7.5));
}

void drawLabelToggleAddDeleteLoopMarkGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, withAddDisc(loopMark(0.5, 7.5)));
}

void drawLabelToggleAddDeleteLoopMarkOnGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    withDeleteDisc(p, c, frame, loopMark(0.5, 7.5));
}

void drawLabelToggleMarksGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, noteMark(5.5, 9));
}

void drawLabelMarkAutoPlayGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(ribbon(0.5, 0, 7.5, 16));
    // The cut disc is 1.3 larger than the one added next, which separates the ribbon from the
    // badge laid over it.
    f.cut(circle(13, 9, 7.9));
    f.add(circle(13, 9, 6.6));
    f.cut(poly({{11, 5.4}, {16.6, 9}, {11, 12.6}}));
    fixedGlyph(p, c, frame, f);
}

void drawLabelITunesMusicGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(circle(10, 8, 7.8));
    f.cut(circle(10, 8, 6.5));
    // The notes are added after the inside of the ring is cleared.
    f.add(beamedNotes(5.6, 3.4, 8.6, 8.8));
    fixedGlyph(p, c, frame, f);
}

void drawLabelIPodGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    player(f, 5.5, 0, 9, 16);
    fixedGlyph(p, c, frame, f);
}

void drawLabelMicGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(rrect(5, 2.5, 10, 10, 5));
    // Opens the shell to a wall of 1.3. The next cut removes everything above y 6.5, so a U-shaped
    // holder remains.
    f.cut(rrect(6.3, 1, 7.4, 10.2, 3.7));
    f.cut(rect(0, 0, 20, 6.5));
    // The capsule reaches up to y 0 and must therefore follow the wide cut, which would take off
    // its top.
    f.add(rrect(7.6, 0, 4.8, 9.4, 2.4));
    f.add(rect(9.35, 12.4, 1.3, 2.3));
    f.add(rrect(6, 14.6, 8, 1.4, 0.7));
    fixedGlyph(p, c, frame, f);
}

void drawLabelPanGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(speaker(14, 8, 2, 3.2, 3.5, 7.5));
    // Mirrored, this speaker covers x 0.5 to 6, the reflection of the other one's 14 to 19.5.
    f.add(speaker(0.5, 8, 2, 3.2, 3.5, 7.5, true));
    fixedGlyph(p, c, frame, f);
}

void drawLabelGainGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(speaker(3, 7.5, 2.5, 3.4, 3.5, 8));
    // The arc is centred on the middle of the cone's right edge, (9, 11.5). A head length of 0
    // leaves a plain band, here 60 degrees up and down from the right.
    f.add(arcArrow({9, 11.5}, 4, 1.3, -60, 120, 0));
    fixedGlyph(p, c, frame, f);
}

void drawLabelSegueGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(ribbon(5, 0, 10, 16));
    // The slots end at y 11.4, just above the ribbon's notch point at 11.5.
    f.cut(fader(8.3, 5, 1.8, 11.4, 3.2));
    f.cut(fader(11.7, 8.6, 1.8, 11.4, 3.2));
    fixedGlyph(p, c, frame, f);
}

void drawLabelUpdateGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    // From 62 degrees, 290 clockwise end at 132, which leaves an opening of 70 degrees for the
    // head to point into.
    fixedGlyph(p, c, frame, of(arcArrow({10, 8.8}, 5.6, 2, 62, -290, 3.2)));
}

void drawLabelListGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(bars(2, 1.6, 16, 1.8, 4)));
}

// ---- equalizer and modes ----

void drawLabelEQBypassGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    for (qreal x : {4.5, 10.0, 15.5})
        f.add(fader(x, 8, 1, 15, 4));
    fixedGlyph(p, c, frame, f);
}

void drawEQModeGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(fader(5.5, 8, 1.5, 14.5, 3.6)).add(fader(10, 3.5, 1.5, 14.5, 3.6)).add(fader(14.5, 12, 1.5, 14.5, 3.6));
    fixedGlyph(p, c, frame, f);
}

void drawLabelEQBypassOnGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    // The off state has its knobs level at 8; here they stand at different heights, and the slots
    // use the full height of the box.
    f.add(fader(3, 8, 0, 16, 4.6)).add(fader(10, 3, 0, 16, 4.6)).add(fader(17, 12.5, 0, 16, 4.6));
    fixedGlyph(p, c, frame, f);
}

void drawLabelEQBypassInputGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(micOnStand()).add(fader(11.5, 8, 1, 15, 4)).add(fader(16.5, 8, 1, 15, 4)));
}

void drawLabelEQBypassInputOnGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(micOnStand()).add(fader(11.5, 5, 1, 15, 4)).add(fader(16.5, 11, 1, 15, 4)));
}

void drawLabelEQBypassMusicGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    player(f, 0.5, 0, 7, 16);
    f.add(fader(11.5, 8, 1, 15, 4)).add(fader(16.5, 8, 1, 15, 4));
    fixedGlyph(p, c, frame, f);
}

void drawLabelEQBypassMusicOnGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    player(f, 0.5, 0, 7, 16);
    f.add(fader(11.5, 5, 1, 15, 4)).add(fader(16.5, 11, 1, 15, 4));
    fixedGlyph(p, c, frame, f);
}

void drawLabelSSBypassGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(stereoFigure()));
}

void drawStereoSeparationModeGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    // The same figure at 70 %, about the box's centre.
    fixedGlyph(p, c, frame, of(QTransform(0.7, 0, 0, 0.7, 3, 2.4).map(stereoFigure())));
}

void drawWaveformModeGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    static constexpr qreal heights[] = {0.8, 2.5, 1.2, 4.5, 2.2, 6.5, 3.0, 7.6, 4.2,
                                        5.6, 1.8, 6.8, 3.4, 4.8, 1.4, 3.6, 0.8};
    QPainterPath p2 = winding();
    // The spacing follows from the number of values: 17 of them give a step of 1.125, so the
    // figure spans x 1 to 19 whatever the count.
    constexpr int n = int(std::size(heights));
    const qreal step = 18.0 / (n - 1);
    p2.moveTo(1, 8);
    // Each height counts from the middle line at y 8. The upper edge is drawn from left to right
    // and the lower one back again with the same values, which makes a symmetric closed shape.
    for (int i = 0; i < n; ++i)
        p2.lineTo(1 + i * step, 8 - heights[i]);
    for (int i = n - 1; i >= 0; --i)
        p2.lineTo(1 + i * step, 8 + heights[i]);
    p2.closeSubpath();
    fixedGlyph(p, c, frame, of(p2));
}

void drawLyricsModeGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(rect(6, 0.4, 8, 1.6));
    const qreal lengths[] = {18, 13, 16.5, 10, 14.5};
    // The fifth row starts at y 14 and ends at 15.6, inside the box of 16.
    for (int i = 0; i < 5; ++i)
        f.add(rect(1, 3.2 + i * 2.7, lengths[i], 1.6));
    fixedGlyph(p, c, frame, f);
}

void drawMarksModeGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    fixedGlyph(p, c, frame, of(ribbon(7, 1, 6, 14)));
}

// ---- transcription ----

void drawLabelTranscribePlayGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{2, 0}, {18, 8}, {2, 16}}));
    f.cut(arcArrow({7, 8}, 2.6, 1.2, 120, -280, 1.8));
    fixedGlyph(p, c, frame, f);
}

void drawLabelTranscribeSkipGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{2, 0}, {18, 8}, {2, 16}}));
    f.cut(rrect(3.6, 7, 5.4, 2, 1));
    // The arrow is cut in two steps. Its head overlaps the shaft from x 8.4 to 9, and cutting a
    // place twice changes nothing.
    f.cut(poly({{8.4, 4.8}, {12, 8}, {8.4, 11.2}}));
    fixedGlyph(p, c, frame, f);
}

void drawLabelTranscribeReplayGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{18, 0}, {2, 8}, {18, 16}}));
    f.cut(poly({{9, 6}, {13, 6}, {15, 8}, {13, 10}, {9, 10}}));
    fixedGlyph(p, c, frame, f);
}

// ---- volume ----

void drawVolumeMinGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    relativeGlyph(p, c, frame, {20, 16}, of(speaker(3, 1.5, 3.5, 5, 5.5, 13)));
}

void drawVolumeMaxGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(speaker(0.5, 2, 3, 4.6, 4.5, 12));
    // The waves lie 2.7 apart and are 1.3 thick, which leaves gaps of 1.4. The outermost reaches x
    // 18.45.
    for (qreal r : {3.4, 6.1, 8.8})
        f.add(arcArrow({9, 8}, r, 1.3, -52, 104, 0));
    relativeGlyph(p, c, frame, {20, 16}, f);
}

// ---- stroked and fixed-colour glyphs ----

void drawBottomModeGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    QPainterPath outline;
    // With a pen 1 wide, the half-point offsets make the line cover whole points, such as x 2 to
    // 3, so it stays sharp at ratio 1 on a frame with whole coordinates.
    outline.addRect(QRectF(frame.x() + 2.5, frame.y() + 0.5, 15, 14));
    // The shadow falls one point down under the outline only: blur 0 makes it
    // the outline once more, offset, beneath the outline itself.
    p.save();
    p.strokePath(outline.translated(0, 1), QPen(PractyxArtwork::shadowColor(), 1));
    p.strokePath(outline, QPen(NSColor_AppColors::practyxIconBezelColor(), 1));
    p.restore();
    // This pen is still set when the routine returns. The outline keeps its own colour, and the
    // colour passed in applies to the band alone.
    p.setPen(QPen(NSColor_AppColors::practyxIconBezelColor(), 1));
    QPainterPath band = winding();
    // Fits exactly between the inner edges of the outline: x 3 to 17, down to y 14.
    band.addRect(QRectF(frame.x() + 3, frame.y() + 10, 14, 4));
    fill(p, c, band);
}

void drawLabelFilterGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    const QPointF o = frame.topLeft();
    QPainterPath oval;
    oval.addEllipse(QRectF(o.x() + 0.5, o.y() + 0.5, 11, 11));
    strokeLine(p, c, oval, false);
    QPainterPath half = winding();
    half.moveTo(o.x() + 0.5, o.y() + 6);
    // From the left, 180 degrees clockwise lead over the top to the right, so the upper half of
    // the circle is the one filled.
    half.arcTo(QRectF(o.x() + 0.5, o.y() + 0.5, 11, 11), 180, -180);
    half.lineTo(o.x() + 6, o.y() + 6);
    half.closeSubpath();
    fill(p, c, half);
}

void drawLabelNoneGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    QPainterPath oval;
    oval.addEllipse(QRectF(frame.x() + 2.5, frame.y() + 0.5, 15, 15));
    strokeLine(p, c, oval, false);
}

void drawLabelAllGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    QPainterPath path;
    path.moveTo(6.3, 8.2);
    path.lineTo(9, 10.8);
    path.lineTo(13.8, 5.2);
    path.addEllipse(QRectF(2.5, 0.5, 15, 15));
    // The path is placed before it is stroked, so a larger frame enlarges the shape while the line
    // remains 1 wide. The cloud works the same way.
    strokeLine(p, c, placement(frame, PractyxArtwork::GlyphLayout::FrameRelative, {20, 16}).map(path), true);
}

void drawCloudGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    QPainterPath path;
    path.moveTo(4.2, 12.5);
    path.cubicTo(0.9, 12.5, 0.6, 7.9, 3.9, 7.7);
    path.cubicTo(3.9, 4.2, 8.6, 2.6, 10.2, 6.0);
    path.cubicTo(12.2, 4.6, 15.2, 6.2, 14.0, 9.0);
    path.cubicTo(16.0, 9.6, 15.8, 12.5, 13.2, 12.5);
    path.closeSubpath();
    strokeLine(p, c, placement(frame, PractyxArtwork::GlyphLayout::FrameRelative, {16, 16}).map(path), true);
}

// ---- the rest ----

void drawLabelPractyxsGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(badge({9.5, 7.5}, 7.5));
    f.cut(eighthNote(6.2, 2, 7, 11));
    fixedGlyph(p, c, frame, f);
}

void drawAutoLoopBetweenMarksGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(ribbon(0, 0, 3.6, 16)).add(ribbon(16.4, 0, 3.6, 16));
    f.add(loopArrows(QRectF(6, 4.6, 8, 6.8), 1.5, 2.2));
    relativeGlyph(p, c, frame, {20, 16}, f);
}

void drawLabelShuffleGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    for (bool down : {true, false}) {
        // The two strands swap heights, 2.5 and 9.5, and cross in the middle.
        const qreal from = down ? 2.5 : 9.5, to = down ? 9.5 : 2.5;
        QPainterPath path;
        path.moveTo(0, from);
        path.lineTo(3.5, from);
        path.cubicTo(7.5, from, 8, to, 12, to);
        path.lineTo(12.6, to);
        f.add(stroked(path, 1.6, Qt::FlatCap, Qt::MiterJoin));
        // The head begins 0.1 before the shaft ends, so they join without a gap, and its tip lies
        // on the box's edge at x 16.
        f.add(arrowHead({12.5, to}, {1, 0}, 3.5, 2.5));
    }
    relativeGlyph(p, c, frame, {16, 12}, f);
}

void drawLabelDelayMixedGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(circle(8, 1.6, 1.5));
    f.add(line({4.6, 5.2}, {8, 8.6}, 1.6));
    f.add(circle(8, 8.6, 1.3));
    QPainterPath back;
    back.arcMoveTo(QRectF(7.5, 4.2, 9.6, 9.6), 70);
    // 70 minus 160 is -90, the bottom of the circle, from where the line runs on to the left into
    // the arrow head.
    back.arcTo(QRectF(7.5, 4.2, 9.6, 9.6), 70, -160);
    back.lineTo(6.2, 13.8);
    f.add(stroked(back, 1.5));
    f.add(arrowHead({6.4, 13.8}, {-1, 0}, 3, 2));
    f.add(line({13.4, 2}, {16.6, 2}, 1.4, Qt::FlatCap));
    f.add(arrowHead({16.4, 2}, {1, 0}, 3, 1.9));
    relativeGlyph(p, c, frame, {20, 16}, f);
}

void drawLabelPauseFadeoutGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(rect(6.2, 0, 3, 6.6)).add(rect(10.8, 0, 3, 6.6));
    // A wedge that is 8 high at the left and shrinks to nothing at the right.
    f.add(poly({{0, 8}, {20, 16}, {0, 16}}));
    relativeGlyph(p, c, frame, {20, 16}, f);
}

void drawPlayNextGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(circle(8, 8, 8));
    f.cut(poly({{7.2, 4.4}, {12.6, 8}, {7.2, 11.6}}));
    f.cut(circle(3.2, 8, 0.9)).cut(circle(5.4, 8, 0.9));
    relativeGlyph(p, c, frame, {16, 16}, f);
}

void drawGoToOnSelectionGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    Figure f;
    f.add(poly({{0, 2.5}, {5, 8}, {0, 13.5}}));
    f.add(poly({{17.2, 5.2}, {20, 8}, {17.2, 10.8}}));
    f.add(circle(10.6, 8, 5.6));
    // The check mark is added after this cut, or it would vanish with the inside of the ring.
    f.cut(circle(10.6, 8, 4.4));
    QPainterPath check;
    check.moveTo(8.3, 8.1);
    check.lineTo(10, 9.9);
    check.lineTo(13, 6.3);
    f.add(stroked(check, 1.4, Qt::FlatCap, Qt::MiterJoin));
    relativeGlyph(p, c, frame, {20, 16}, f);
}

void drawUpNextListGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    relativeGlyph(p, c, frame, {20, 20}, of(bars(2, 2.5, 16, 2.4, 4.6)));
}

void drawMarkListGlyph(QPainter &p, const QColor &c, const QRectF &frame)
{
    relativeGlyph(p, c, frame, {20, 16}, of(ribbon(6, 0, 8, 16)));
}

// ---- the registry ----

namespace PractyxArtwork {

// The table is built once, at the first call. The box in the list and the one a routine passes to
// relativeGlyph are written down separately, so a change to one has to be made to the other.
const std::vector<GlyphInfo> &glyphs()
{
#define PRACTYX_GLYPH_INFO(name, layout, w, h, stroked) {#name, &name, GlyphLayout::layout, QSizeF(w, h), stroked},
    static const std::vector<GlyphInfo> all = {PRACTYX_GLYPHS(PRACTYX_GLYPH_INFO)};
#undef PRACTYX_GLYPH_INFO
    return all;
}

// A linear search by function address. The result points into the static table, so it stays valid
// and must not be deleted.
const GlyphInfo *glyphInfo(ImageDrawFunction routine)
{
    for (const GlyphInfo &info : glyphs())
        if (info.routine == routine)
            return &info;
    return nullptr;
}

} // namespace PractyxArtwork
