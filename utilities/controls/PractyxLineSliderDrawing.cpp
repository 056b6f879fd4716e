/*
 * Paints the handles and vertical lines of a line slider and supplies the positions that go with
 * them. handleDrawingBlockForType and lineDrawingBlockForType turn a type into a closure that
 * draws into the rectangle it is given; a type they don't know yields an empty closure, so test it
 * before calling. Handle shapes are built as closed paths, mostly on half-pixel coordinates, and
 * painted by fillAndStroke. markShoulder is shared by the mark body and the arrow on it, which
 * keeps the two aligned.
 */
#include "PractyxLineSliderDrawing.h"

#include "CVLPath.h"
#include "NSColor_AppColors.h"
#include "NSString_CVLDrawingText.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace PractyxLineSliderDrawing {
namespace {

using namespace NSColor_AppColors;
using CVLPath::addArcToPoint;

// Origin floored through single precision, as the drawing always did; size kept.
QRectF floored(const QRectF &r)
{
    // An x of 10.7 becomes 10 and -0.3 becomes -1. The float step matters just below a whole
    // number: 9.99999999 rounds to 10 first and stays 10, where flooring the double would give 9.
    return QRectF(std::floor(double(float(r.x()))), std::floor(double(float(r.y()))), r.width(), r.height());
}

QFont systemFont12()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(12);
    return font;
}

void fillAndStroke(QPainter &painter, const QPainterPath &path, const QColor &fill, const QColor &stroke, double width)
{
    // Pen, brush and hint are undone at the end, so shapes and labels drawn afterwards don't
    // inherit them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(stroke, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.restore();
}

void playhead(QPainter &painter, const PractyxLineSliderExtraDrawingData *, double width, const QRectF &rect)
{
    // A pentagon pointing down. For a rectangle at 0,0 of 20 by 24, the inset leaves 2,2 to 18,22:
    // the path starts at (2.5, 12), goes to the tip at (10, 21.5), up to (17.5, 12) and back over
    // the two rounded top corners.
    const QRectF r = floored(rect.adjusted(2, 2, -2, -2));
    QPainterPath p = CVLPath::windingPath();
    p.moveTo(r.left() + 0.5, r.center().y());
    p.lineTo(r.center().x(), r.bottom() - 0.5);
    p.lineTo(r.right() - 0.5, r.center().y());
    addArcToPoint(p, {r.right() - 0.5, r.top() + 0.5}, {r.center().x(), r.top() + 0.5}, 2);
    addArcToPoint(p, {r.left() + 0.5, r.top() + 0.5}, {r.left() + 0.5, r.center().y()}, 2);
    p.closeSubpath();
    fillAndStroke(painter, p, playheadFillColor(), playheadStrokeColor(), width);
}

// The A and B tabs: rounded on the outer side, the inner side running the
// full height of the rectangle.
void loopTab(QPainter &painter, double width, const QRectF &rect, bool start)
{
    const QRectF f = floored(rect);
    // The body is 3 pixels shorter at top and bottom than the inner side, which leaves room for
    // the radius 3 curves joining the two. Change the inset and the radius together.
    const QRectF r = f.adjusted(0, 3, 0, -3);
    const double left = r.left() + 0.5, right = r.right() - 0.5, top = r.top() + 0.5, bottom = r.bottom() + 0.5;
    // Swapping inner and outer mirrors the tab, so one path serves both: A has its full-height
    // side on the right, B on the left.
    const double inner = start ? right : left, outer = start ? left : right;
    QPainterPath p = CVLPath::windingPath();
    p.moveTo(inner, f.top() - 0.5);
    addArcToPoint(p, {inner, top}, {r.center().x(), top}, 3);
    addArcToPoint(p, {outer, top}, {outer, r.center().y()}, 3);
    addArcToPoint(p, {outer, bottom}, {r.center().x(), bottom}, 3);
    addArcToPoint(p, {inner, bottom}, {inner, f.bottom() + 0.5}, 3);
    p.closeSubpath();
    fillAndStroke(painter, p, loopFillColor(), loopStrokeColor(), width);
    NSString_CVLDrawing::drawInRect(start ? QStringLiteral("A") : QStringLiteral("B"), painter, r, systemFont12(),
                                    loopLabelColor(), true, true);
}

struct MarkColours {
    QColor stroke, fill;
};

MarkColours markColours(int type)
{
    switch (type) {
    case SkipMark:
        return {skipMarkStrokeColor(), skipMarkFillColor()};
    case LoopMarkStart:
    case LoopMarkEnd:
        return {loopMarkStrokeColor(), loopMarkFillColor()};
    // Of the types markBody is used for, this is PositionMark.
    default:
        return {audioMarkStrokeColor(), audioMarkFillColor()};
    }
}

void markLabel(QPainter &painter, const PractyxLineSliderExtraDrawingData *data, const QRectF &rect, bool flooredOrigin)
{
    if (!data || data->handleText.isEmpty())
        return;
    const QPointF origin = (flooredOrigin ? floored(rect) : rect).topLeft();
    // The offsets move the box without resizing it; positive values go right and down.
    const QRectF box(origin + QPointF(data->horizontalOffset, data->verticalOffset), rect.size());
    // A given font is used as it is; the default one is fitted to the handle.
    NSString_CVLDrawing::drawInRect(data->handleText, painter, box, data->handleFont.value_or(systemFont12()),
                                    data->handleFontColor, !data->handleFont.has_value(), true);
}

void skipArrow(QPainter &painter, const QRectF &rect, double bodyStroke)
{
    const QRectF f = floored(rect);
    // The arrow is a ring segment with outer radius b and inner radius c. For a width of 20, a is
    // 18, b is 9 and c is 4.5, and cx comes out at the middle of the handle.
    const double a = 0.9 * rect.width();
    const double b = 0.5 * a, c = 0.25 * a;
    const double cx = rect.x() + 0.05 * rect.width() + b;
    // True exactly when markShoulder took its narrow-handle branch: otherwise both sides evaluate
    // the same expression, so the exact comparison is reliable. The centre is then half way down
    // instead of 1.2 halves.
    const bool shoulderMoved = markShoulder(rect) != f.center().y() + 0.25 * f.height();
    // Measured within the handle, so that the arrow sits on the body wherever
    // the handle is placed.
    const double half = f.height() / 2;
    const double cy = rect.y() + (shoulderMoved ? half : 1.2 * half);
    const auto onCircle = [&](double radius, double degrees) {
        const double t = degrees * std::numbers::pi / 180;
        return QPointF(cx + radius * std::cos(t), cy + radius * std::sin(t));
    };
    QPainterPath p = CVLPath::windingPath();
    p.moveTo(onCircle(c, 198));
    p.lineTo(onCircle(b, 198));
    // Angles grow clockwise on screen (y down); Qt's arcTo counts them
    // counter-clockwise, hence the negated angles.
    p.arcTo(QRectF(cx - b, cy - b, 2 * b, 2 * b), -198, -(315 - 198));
    const QPointF ray(std::cos(std::numbers::pi / 4), -std::sin(std::numbers::pi / 4));
    const QPointF across(std::cos(std::numbers::pi / 4), std::sin(std::numbers::pi / 4));
    // With b 9 and c 4.5, d and e are 2.25 and g is 4.5. The head's base then runs along the ray
    // from radius 11.25 to 2.25, and its tip leaves from 6.75, the middle of the ring's band.
    const double d = (b - c) / 2, e = c - d, g = (b + d - e) / 2;
    const QPointF centre(cx, cy);
    // The arrow head on the 315-degree ray, its tip turned along `across`.
    p.lineTo(centre + ray * (b + d));
    p.lineTo(centre + ray * (e + g) + across * g);
    p.lineTo(centre + ray * e);
    p.lineTo(onCircle(c, 315));
    // Runs back along the inner circle from 315 to 198 degrees, opposite to the outer arc, so that
    // closing the path completes the band.
    p.arcTo(QRectF(cx - c, cy - c, 2 * c, 2 * c), -315, 315 - 198);
    fillAndStroke(painter, p, cvlColorWithWhite(1.0, 0.5), cvlColorWithWhite(1.0, 1.0), a < 10 ? 0.25 : bodyStroke);
}

void markBody(QPainter &painter, const PractyxLineSliderExtraDrawingData *data, double width, const QRectF &rect,
              int type)
{
    const QRectF f = floored(rect);
    // Up to a width of 9 the corners are square and the stroke is 0.5, whatever width was passed;
    // markShoulder uses the same limit, so keep them equal.
    const bool narrow = rect.width() <= 9;
    const double corner = narrow ? 0 : 2;
    const double stroke = narrow ? 0.5 : width;
    const double left = f.left() + 0.5, right = f.right() - 0.5, top = f.top() + 0.5, foot = f.bottom() - 0.5;
    const double s = markShoulder(rect);
    QPainterPath p = CVLPath::windingPath();
    p.moveTo(left, s);
    addArcToPoint(p, {left, top}, {f.center().x(), top}, corner);
    addArcToPoint(p, {right, top}, {right, s}, corner);
    // The top is common to all marks; the cases differ in the feet below the shoulder. A loop
    // start has one at the right edge, a loop end one at the left, and the others have both with a
    // notch between them.
    switch (type) {
    case LoopMarkStart:
        p.lineTo(right, foot);
        p.lineTo(f.center().x(), s);
        p.lineTo(left, s);
        break;
    case LoopMarkEnd:
        p.lineTo(right, s);
        p.lineTo(f.center().x(), s);
        p.lineTo(left, foot);
        p.lineTo(left, s);
        break;
    default:
        p.lineTo(right, foot);
        p.lineTo(f.center().x(), s);
        p.lineTo(left, foot);
        p.lineTo(left, s);
        break;
    }
    p.closeSubpath();
    const MarkColours colours = markColours(type);
    fillAndStroke(painter, p, colours.fill, colours.stroke, stroke);
    // A skip mark carries the arrow in place of a label, so its handle text is ignored.
    if (type == SkipMark)
        skipArrow(painter, rect, stroke);
    else
        markLabel(painter, data, rect, type == PositionMark);
}

void startPosition(QPainter &painter, const PractyxLineSliderExtraDrawingData *, double width, const QRectF &rect)
{
    // A pentagon pointing right: from the bottom centre to the tip at the right middle, to the top
    // centre, then round the two left corners.
    const QRectF r = floored(rect.adjusted(1, 0, -1, 0));
    const double radius = rect.width() < 20 ? 1 : 2;
    QPainterPath p = CVLPath::windingPath();
    p.moveTo(r.center().x(), r.bottom() - 0.5);
    p.lineTo(r.right() - 0.5, r.center().y());
    p.lineTo(r.center().x(), r.top() + 0.5);
    addArcToPoint(p, {r.left() + 0.5, r.top() + 0.5}, {r.left() + 0.5, r.center().y()}, radius);
    addArcToPoint(p, {r.left() + 0.5, r.bottom() - 0.5}, {r.center().x(), r.bottom() - 0.5}, radius);
    p.closeSubpath();
    fillAndStroke(painter, p, startPositionFillColor(), startPositionStrokeColor(), width);
}

QColor lineColour(int type)
{
    switch (type) {
    case Playhead:
        return playheadStrokeColor();
    case PositionMark:
        return audioMarkLineHandleColor();
    case SkipMark:
        return skipMarkLineHandleColor();
    case StartPosition:
        return startPositionFillColor();
    // Both loop ends and both loop marks share this colour.
    default:
        return loopMarkLineHandleColor();
    }
}

} // namespace

// The y where a mark's body ends and its feet begin, three quarters down the floored handle. At y
// 0, height 24 and width 20 that is 18. At width 8 the feet would be 5.5 high, from 18 to 23.5, so
// the shoulder drops to 19.5 to limit them to 4.
double markShoulder(const QRectF &rect)
{
    const QRectF f = floored(rect);
    const double foot = f.bottom() - 0.5;
    double s = f.center().y() + 0.25 * f.height();
    if (rect.width() <= 9 && foot - s > 4)
        s = foot - 4;
    return s;
}

// For x 10 and width 9 the line is at 18.5 for LoopStart, 9.5 for LoopEnd, 19.5 for LoopMarkStart
// and StartPosition, 10.5 for LoopMarkEnd and 14.5 for the rest. Flooring the half width keeps the
// result on a half pixel for odd widths when x is whole.
double lineXForType(int type, const QRectF &rect)
{
    switch (type) {
    case LoopStart:
        return rect.x() + rect.width() - 0.5;
    case LoopEnd:
        return rect.x() - 0.5;
    case LoopMarkStart:
    case StartPosition:
        return rect.x() + rect.width() + 0.5;
    case LoopMarkEnd:
        return rect.x() + 0.5;
    default:
        return rect.x() + std::floor(rect.width() * 0.5) + 0.5;
    }
}

DrawingBlock handleDrawingBlockForType(int type)
{
    switch (type) {
    case Playhead:
        return playhead;
    case LoopStart:
    case LoopEnd:
        // Only the flag is captured, by value, so the closure can outlive this call; the extra
        // drawing data is not used for the tabs.
        return [start = type == LoopStart](QPainter &painter, const PractyxLineSliderExtraDrawingData *, double width,
                                           const QRectF &rect) { loopTab(painter, width, rect, start); };
    case PositionMark:
    case SkipMark:
    case LoopMarkStart:
    case LoopMarkEnd:
        return [type](QPainter &painter, const PractyxLineSliderExtraDrawingData *data, double width,
                      const QRectF &rect) { markBody(painter, data, width, rect, type); };
    case StartPosition:
        return startPosition;
    default:
        return {};
    }
}

DrawingBlock lineDrawingBlockForType(int type)
{
    // Relies on Playhead being the lowest type and StartPosition the highest. A type added outside
    // that range would get no line.
    if (type < Playhead || type > StartPosition)
        return {};
    return [type](QPainter &painter, const PractyxLineSliderExtraDrawingData *, double width, const QRectF &rect) {
        const double x = lineXForType(type, rect);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(lineColour(type), width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, rect.y()), QPointF(x, rect.y() + rect.height()));
        painter.restore();
    };
}

// The x values agree with lineXForType: 0 where the line is at the left edge, 0.5 where it is in
// the middle, 1 where it is at the right. Change the two together.
QPointF handlePositionForType(int type)
{
    switch (type) {
    case Playhead:
        return {0.5, 0.4};
    case LoopStart:
        return {1.0, 1.0};
    case LoopEnd:
        return {0.0, 1.0};
    case PositionMark:
    case SkipMark:
        return {0.5, 0.0};
    case LoopMarkStart:
        return {1.0, 0.0};
    case LoopMarkEnd:
        return {0.0, 0.0};
    case StartPosition:
        return {1.0, 0.5};
    default:
        return {0, 0};
    }
}

} // namespace PractyxLineSliderDrawing

std::shared_ptr<PractyxLineSliderExtraDrawingData>
PractyxLineSliderExtraDrawingData::lineSliderDrawingDataWithHandleText(const QString &text, std::optional<QFont> font,
                                                                       QColor fontColor, double verticalOffset,
                                                                       double horizontalOffset)
{
    auto data = std::make_shared<PractyxLineSliderExtraDrawingData>();
    data->handleText = text;
    // A missing font is kept missing, because markLabel takes that as the sign to use the default
    // font and fit it to the handle.
    data->handleFont = std::move(font);
    data->handleFontColor = fontColor;
    data->verticalOffset = verticalOffset;
    data->horizontalOffset = horizontalOffset;
    return data;
}
