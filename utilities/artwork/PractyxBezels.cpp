/*
 * Paints button backgrounds as two stacked fills: a gradient over the outer shape, then a flat
 * colour over a smaller inner shape, so that the border is the rim left showing. A global draw
 * function picks border, fill, radius and border width for one button state and passes them to the
 * paint function of its shape. That function builds both paths and ends in paintShapes, which does
 * the filling. Border and fill are looked up again at each call, so a repaint is enough to follow
 * an appearance change.
 */
#include "PractyxBezels.h"

#include "Appearance.h"
#include "NSColor_AppColors.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace PractyxArtwork {
namespace {

using NSColor_AppColors::cvlColorWithWhite;

QColor grey(qreal white)
{
    return cvlColorWithWhite(white, 1);
}

bool dark()
{
    return pf::ui::Appearance::isDark();
}

// The colour runs from the first to the second over the top 17 % and then stays. On a bezel 20
// points high the change ends 3.4 points down.
BezelBorder normalBorder()
{
    return dark() ? BezelBorder{grey(0.376), 0, grey(0.2), 0.17} : BezelBorder{grey(0.8), 0, grey(0.62), 0.17};
}

// In the dark appearance this equals normalBorder, so a press shows there by the darker fill
// alone. In the light one the ramp is reversed and gets lighter downwards, 0.72 to 0.78.
BezelBorder pressedBorder()
{
    return dark() ? BezelBorder{grey(0.376), 0, grey(0.2), 0.17} : BezelBorder{grey(0.72), 0, grey(0.78), 0.17};
}

// Both stops hold the accent, so the gradient is a flat colour. Callers pair it with a border of 2
// instead of 0.5 and keep the normal fill.
BezelBorder onBorder()
{
    const QColor accent = accentColor();
    return {accent, 0, accent, 0.17};
}

// The dark set lists its stops out of order; the gradient sorts them.
BezelBorder stepperBorder()
{
    // The stepper painters run the gradient from right to left. In the light appearance the right
    // 80 % stays at 0.62 and then darkens to 0.52 at the left edge; in the dark one the sorted
    // stops are 0.423 at 0.17 and 0.376 at 0.8.
    return dark() ? BezelBorder{grey(0.376), 0.8, grey(0.423), 0.17} : BezelBorder{grey(0.62), 0.8, grey(0.52), 1};
}

QColor normalFill()
{
    return grey(dark() ? 0.24 : 0.98);
}

QColor pressedFill()
{
    return grey(dark() ? 0.12 : 0.61);
}

// Corners clockwise from the top left; radii larger than the shape allows
// are cut to half its smaller side.
QPainterPath cornerPath(const QRectF &r, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft)
{
    // The limit is never negative, even for a rectangle turned inside out by an inset, because
    // std::clamp needs its upper bound to be at least the lower one. A radius of 6.25 on a shape
    // 10 high becomes 5.
    const qreal most = std::max<qreal>(0, std::min(r.width(), r.height()) / 2);
    auto clamp = [most](qreal radius) { return std::clamp<qreal>(radius, 0, most); };
    topLeft = clamp(topLeft), topRight = clamp(topRight), bottomRight = clamp(bottomRight),
    bottomLeft = clamp(bottomLeft);
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    p.moveTo(r.left() + topLeft, r.top());
    p.lineTo(r.right() - topRight, r.top());
    // Qt measures arc angles counter-clockwise from the right, so 90 with a sweep of -90 runs
    // clockwise from the top to the right side. The arc's box has twice the radius as its side. A
    // corner of radius 0 skips the arc, and the straight lines meet at a right angle.
    if (topRight > 0)
        p.arcTo(QRectF(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight), 90, -90);
    p.lineTo(r.right(), r.bottom() - bottomRight);
    if (bottomRight > 0)
        p.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0,
                -90);
    p.lineTo(r.left() + bottomLeft, r.bottom());
    if (bottomLeft > 0)
        p.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    p.lineTo(r.left(), r.top() + topLeft);
    if (topLeft > 0)
        p.arcTo(QRectF(r.left(), r.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    p.closeSubpath();
    return p;
}

enum class Angle { Down, Left }; // 90: location 0 at the top; 180: location 0 at the right

// The order matters: the outer path is filled whole and the inner one then covers its middle. The
// gradient spans the outer path's bounds, so its locations are fractions of the bezel and not of
// the rim. Both fills are given their brush directly, which leaves the painter's own pen and brush
// alone.
void paintShapes(QPainter &p, const BezelBorder &border, const QColor &fill, const QPainterPath &outer,
                 const QPainterPath &inner, Angle angle)
{
    const QRectF b = outer.boundingRect();
    QLinearGradient g = angle == Angle::Down ? QLinearGradient(b.left(), b.top(), b.left(), b.bottom())
                                             : QLinearGradient(b.right(), b.top(), b.left(), b.top());
    g.setColorAt(border.firstAt, border.first);
    g.setColorAt(border.secondAt, border.second);
    // Padding extends the end colours past the stops, which matters here because the stops seldom
    // reach both 0 and 1.
    g.setSpread(QGradient::PadSpread);
    p.fillPath(outer, g);
    p.fillPath(inner, fill);
}

// Moves the four sides inwards, so a frame of 20 by 20 inset by 2 becomes 16 by 16 at the same
// centre.
QRectF inset(const QRectF &r, qreal by)
{
    return r.adjusted(by, by, -by, -by);
}

} // namespace

QPainterPath leftRoundedRectPath(const QRectF &rect, qreal radius)
{
    return cornerPath(rect, radius, 0, 0, radius);
}

QPainterPath rightRoundedRectPath(const QRectF &rect, qreal radius)
{
    return cornerPath(rect, 0, radius, radius, 0);
}

QPainterPath topRightRoundedRectPath(const QRectF &rect, qreal radius)
{
    return cornerPath(rect, 0, radius, 0, 0);
}

QPainterPath bottomRightRoundedRectPath(const QRectF &rect, qreal radius)
{
    return cornerPath(rect, 0, 0, radius, 0);
}

// The radius stays unnamed because an ellipse takes its curve from the frame; the parameter keeps
// the signature in line with the other painters.
void paintRoundBezel(QPainter &p, const BezelBorder &border, const QColor &fill, const QRectF &frame, qreal, qreal b)
{
    QPainterPath outer, inner;
    outer.addEllipse(frame);
    inner.addEllipse(inset(frame, b));
    paintShapes(p, border, fill, outer, inner, Angle::Down);
}

// Here too the radius has no use, and callers pass 0.
void paintSquareBezel(QPainter &p, const BezelBorder &border, const QColor &fill, const QRectF &frame, qreal, qreal b)
{
    QPainterPath outer, inner;
    outer.addRect(frame);
    inner.addRect(inset(frame, b));
    paintShapes(p, border, fill, outer, inner, Angle::Down);
}

// The radius given is that of the inner shape; the outer one gets half a border more. Radius 4
// with border 2 gives 5 outside and 4 inside, which leaves the rim slightly thicker at the corners
// than along the sides.
void paintRoundedBezel(QPainter &p, const BezelBorder &border, const QColor &fill, const QRectF &frame, qreal r,
                       qreal b)
{
    paintShapes(p, border, fill, cornerPath(frame, r + b / 2, r + b / 2, r + b / 2, r + b / 2),
                cornerPath(inset(frame, b), r, r, r, r), Angle::Down);
}

void paintLeftRoundedBezel(QPainter &p, const BezelBorder &border, const QColor &fill, const QRectF &frame, qreal r,
                           qreal b)
{
    QRectF box = frame;
    // With border 2 a frame 30 wide gives a box 29 wide; with 0.5 the box is the whole frame.
    if (b > 1) // the flat side meets its neighbour half a border in
        box.setWidth(box.width() - b / 2);
    paintShapes(p, border, fill, leftRoundedRectPath(box, r + b / 2), leftRoundedRectPath(inset(box, b), r),
                Angle::Down);
}

void paintRightRoundedBezel(QPainter &p, const BezelBorder &border, const QColor &fill, const QRectF &frame, qreal r,
                            qreal b)
{
    QRectF box = frame;
    // setLeft keeps the right edge in place, so the box gets narrower from its flat side, the
    // mirror image of the left bezel.
    if (b > 1)
        box.setLeft(box.left() + b / 2);
    paintShapes(p, border, fill, rightRoundedRectPath(box, r + b / 2), rightRoundedRectPath(inset(box, b), r),
                Angle::Down);
}

void paintStepperIncBezel(QPainter &p, const BezelBorder &border, const QColor &fill, const QRectF &frame, qreal r,
                          qreal b)
{
    paintShapes(p, border, fill, topRightRoundedRectPath(frame, r + b / 2), topRightRoundedRectPath(inset(frame, b), r),
                Angle::Left);
}

void paintStepperDecBezel(QPainter &p, const BezelBorder &border, const QColor &fill, const QRectF &frame, qreal r,
                          qreal b)
{
    paintShapes(p, border, fill, bottomRightRoundedRectPath(frame, r + b / 2),
                bottomRightRoundedRectPath(inset(frame, b), r), Angle::Left);
}

namespace {

// The offsets are fixed and the frame's size is not read. Both triangles are 7 wide and 4 high
// with the tip 6 points from the left, which centres them in a frame 12 wide.
void triangle(QPainter &p, const QRectF &f, bool up, const QColor &colour)
{
    QPainterPath t;
    if (up) {
        t.moveTo(f.x() + 2.5, f.y() + 6.5);
        t.lineTo(f.x() + 9.5, f.y() + 6.5);
        t.lineTo(f.x() + 6, f.y() + 2.5);
    } else {
        t.moveTo(f.x() + 2.5, f.y() + 3.5);
        t.lineTo(f.x() + 9.5, f.y() + 3.5);
        t.lineTo(f.x() + 6, f.y() + 7.5);
    }
    t.closeSubpath();
    p.fillPath(t, colour);
}

// The unpressed grey is the same in both appearances; only the pressed colour follows the accent.
QColor triangleColour(bool pressed)
{
    return pressed ? accentColor() : NSColor_AppColors::cvlColorWithRed(0.376, 0.376, 0.376, 1);
}

} // namespace
} // namespace PractyxArtwork

using namespace PractyxArtwork;

// The two round types draw the same; they differ in the slots the button fills.
void drawRoundSmallBezel(QPainter &p, const QRectF &f)
{
    paintRoundBezel(p, normalBorder(), normalFill(), f, 0, 0.5);
}
void drawRoundSmallHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintRoundBezel(p, pressedBorder(), pressedFill(), f, 0, 0.5);
}
void drawRoundSmallOnBezel(QPainter &p, const QRectF &f)
{
    paintRoundBezel(p, onBorder(), normalFill(), f, 0, 2);
}
void drawRoundLargeBezel(QPainter &p, const QRectF &f)
{
    drawRoundSmallBezel(p, f);
}
void drawRoundLargeHighlightedBezel(QPainter &p, const QRectF &f)
{
    drawRoundSmallHighlightedBezel(p, f);
}
void drawRoundLargeOnBezel(QPainter &p, const QRectF &f)
{
    drawRoundSmallOnBezel(p, f);
}

void drawRoundedLeftBezel(QPainter &p, const QRectF &f)
{
    paintLeftRoundedBezel(p, normalBorder(), normalFill(), f, 4, 0.5);
}
void drawRoundedLeftHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintLeftRoundedBezel(p, pressedBorder(), pressedFill(), f, 4, 0.5);
}
void drawRoundedLeftOnBezel(QPainter &p, const QRectF &f)
{
    paintLeftRoundedBezel(p, onBorder(), normalFill(), f, 4, 2);
}

void drawRoundedRightBezel(QPainter &p, const QRectF &f)
{
    paintRightRoundedBezel(p, normalBorder(), normalFill(), f, 4, 0.5);
}
void drawRoundedRightHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintRightRoundedBezel(p, pressedBorder(), pressedFill(), f, 4, 0.5);
}
void drawRoundedRightOnBezel(QPainter &p, const QRectF &f)
{
    paintRightRoundedBezel(p, onBorder(), normalFill(), f, 4, 2);
}
// A mixed state looks the same as the on state.
void drawRoundedRightMixedBezel(QPainter &p, const QRectF &f)
{
    drawRoundedRightOnBezel(p, f);
}

void drawSquareBezel(QPainter &p, const QRectF &f)
{
    paintSquareBezel(p, normalBorder(), normalFill(), f, 0, 0.5);
}
void drawSquareHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintSquareBezel(p, pressedBorder(), pressedFill(), f, 0, 0.5);
}
void drawSquareOnBezel(QPainter &p, const QRectF &f)
{
    paintSquareBezel(p, onBorder(), normalFill(), f, 0, 2);
}

// The default rounded bezel builds its own shapes: both of radius 4, the inner
// one half a point in.
void drawRoundedBezel(QPainter &p, const QRectF &f)
{
    // paintRoundedBezel would make the outer radius 4.25 here, so the two are not interchangeable.
    QPainterPath outer, inner;
    outer.addRoundedRect(f, 4, 4);
    inner.addRoundedRect(f.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    paintShapes(p, normalBorder(), normalFill(), outer, inner, Angle::Down);
}
void drawRoundedHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintRoundedBezel(p, pressedBorder(), pressedFill(), f, 4, 0.5);
}
void drawRoundedOnBezel(QPainter &p, const QRectF &f)
{
    paintRoundedBezel(p, onBorder(), normalFill(), f, 4, 2);
}

// The triangle has to come second, since the bezel's inner fill would cover it.
void drawStepperIncBezel(QPainter &p, const QRectF &f)
{
    paintStepperIncBezel(p, stepperBorder(), normalFill(), f, 2, 0.5);
    triangle(p, f, true, triangleColour(false));
}
void drawStepperIncHighlightedBezel(QPainter &p, const QRectF &f)
{
    // The pressed border has its stops at 0 and 0.17, so on a stepper its ramp lies in the right
    // 17 % of the width.
    paintStepperIncBezel(p, pressedBorder(), pressedFill(), f, 2, 0.5);
    triangle(p, f, true, triangleColour(true));
}
void drawStepperDecBezel(QPainter &p, const QRectF &f)
{
    paintStepperDecBezel(p, stepperBorder(), normalFill(), f, 2, 0.5);
    triangle(p, f, false, triangleColour(false));
}
void drawStepperDecHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintStepperDecBezel(p, pressedBorder(), pressedFill(), f, 2, 0.5);
    triangle(p, f, false, triangleColour(true));
}

// The large variants differ from the small ones in the radius alone: 6 inside and 6.25 outside,
// uncut as long as the shape is at least 12.5 points on its smaller side.
void drawRoundedLeftLargeBezel(QPainter &p, const QRectF &f)
{
    paintLeftRoundedBezel(p, normalBorder(), normalFill(), f, 6, 0.5);
}
void drawRoundedLeftLargeHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintLeftRoundedBezel(p, pressedBorder(), pressedFill(), f, 6, 0.5);
}
void drawRoundedRightLargeBezel(QPainter &p, const QRectF &f)
{
    paintRightRoundedBezel(p, normalBorder(), normalFill(), f, 6, 0.5);
}
void drawRoundedRightLargeHighlightedBezel(QPainter &p, const QRectF &f)
{
    paintRightRoundedBezel(p, pressedBorder(), pressedFill(), f, 6, 0.5);
}

namespace PractyxArtwork {

// The list is built at the first call and lives until the program ends, so references into it stay
// valid. The order is that of PRACTYX_BEZELS.
const std::vector<BezelInfo> &bezels()
{
#define PRACTYX_BEZEL_INFO(name) {#name, &name},
    static const std::vector<BezelInfo> all = {PRACTYX_BEZELS(PRACTYX_BEZEL_INFO)};
#undef PRACTYX_BEZEL_INFO
    return all;
}

} // namespace PractyxArtwork
