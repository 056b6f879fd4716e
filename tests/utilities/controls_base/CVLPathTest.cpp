/*
 * Checks two path helpers: one that rounds a corner with an arc touching both of its lines, and
 * one that makes a path whose overlapping outlines fill solidly. The arc test reads the elements
 * of the finished path and measures sampled points against the expected circle. The fill test
 * paints the path and looks at pixels.
 */
#include "CVLPath.h"

#include "GuiSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The path's points sampled densely.
std::vector<QPointF> samples(const QPainterPath &path)
{
    std::vector<QPointF> out;
    // Both ends are included, which makes 401 points.
    for (int i = 0; i <= 400; ++i)
        out.push_back(path.pointAtPercent(i / 400.0));
    return out;
}

qreal distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

TEST(AddArcToPoint, TangentArcsAndTheirDegenerateCases)
{
    struct Row {
        const char *name;
        QPointF p0, p1, p2;
        qreal radius;
        QPointF end;        // the current point afterwards
        QPointF firstTouch; // where the straight part ends
        bool arc;           // whether an arc follows, centred at `centre`
        QPointF centre;
    };
    // The arc touches each line at radius / tan(half the corner's angle) from p1. For a right
    // angle and radius 5 that is 5, hence (5, 0) and (10, 5). For the 45-degree corner and radius
    // 1 it is 1 + sqrt(2), about 2.414, so the first touch is near (7.586, 0). A radius of 20
    // gives 20, which lies behind p0 at (-10, 0).
    const Row rows[] = {
        {"right angle, turning down", {0, 0}, {10, 0}, {10, 10}, 5, {10, 5}, {5, 0}, true, {5, 5}},
        {"right angle, turning up", {0, 0}, {10, 0}, {10, -10}, 4, {10, -4}, {6, 0}, true, {6, -4}},
        {"right angle, coming down", {0, 0}, {0, 10}, {10, 10}, 2, {2, 10}, {0, 8}, true, {2, 8}},
        {"acute angle",
         {0, 0},
         {10, 0},
         {0, 10},
         1,
         {10 - std::sqrt(0.5) * (1 + std::sqrt(2.0)), std::sqrt(0.5) * (1 + std::sqrt(2.0))},
         {10 - (1 + std::sqrt(2.0)), 0},
         true,
         {10 - (1 + std::sqrt(2.0)), 1}},
        {"oversized radius lands past the segments",
         {0, 0},
         {10, 0},
         {10, 10},
         20,
         {10, 20},
         {-10, 0},
         true,
         {-10, 20}},
        {"collinear, going on", {0, 0}, {10, 0}, {20, 0}, 5, {10, 0}, {10, 0}, false, {}},
        {"collinear, turning back", {0, 0}, {10, 0}, {5, 0}, 5, {10, 0}, {10, 0}, false, {}},
        {"zero radius", {0, 0}, {10, 0}, {10, 10}, 0, {10, 0}, {10, 0}, false, {}},
        {"negative radius", {0, 0}, {10, 0}, {10, 10}, -3, {10, 0}, {10, 0}, false, {}},
        {"p1 on p0", {3, 3}, {3, 3}, {10, 10}, 2, {3, 3}, {3, 3}, false, {}},
        {"p2 on p1", {0, 0}, {10, 0}, {10, 0}, 2, {10, 0}, {10, 0}, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QPainterPath path;
        path.moveTo(row.p0);
        CVLPath::addArcToPoint(path, row.p1, row.p2, row.radius);
        EXPECT_NEAR(path.currentPosition().x(), row.end.x(), 1e-6);
        EXPECT_NEAR(path.currentPosition().y(), row.end.y(), 1e-6);
        // QPainterPath drops a line that ends on the current point, so with p1 on p0 only the
        // initial move is left and there is no element 1 to read.
        if (path.elementCount() < 2) {
            EXPECT_EQ(row.p0, row.p1) << "only a line onto the current point may vanish";
            continue;
        }
        EXPECT_NEAR(path.elementAt(1).x, row.firstTouch.x(), 1e-6);
        EXPECT_NEAR(path.elementAt(1).y, row.firstTouch.y(), 1e-6);
        if (!row.arc) {
            EXPECT_EQ(path.elementCount(), 2) << "a straight line only";
            continue;
        }
        // Every point after the straight part lies on the circle, and the arc
        // is the short way round (it stays within a quarter-plus turn of p1).
        QPainterPath arcOnly;
        // The arc is rebuilt without the straight part, so that sampling by percent covers the arc
        // alone.
        arcOnly.moveTo(row.firstTouch);
        // Elements 0 and 1 are the move to p0 and the straight line, so the arc begins at 2.
        for (int i = 2; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            // A cubic curve takes up three elements in a row, its two control points and its end;
            // the extra step of 2 passes over the ones already used.
            if (e.type == QPainterPath::CurveToElement) {
                arcOnly.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                i += 2;
            } else {
                arcOnly.lineTo(e);
            }
        }
        // Cubic curves only approximate a circle, so the tolerance grows with the radius: 0.01 for
        // 5 and 0.04 for 20.
        for (QPointF p : samples(arcOnly))
            EXPECT_NEAR(distance(p, row.centre), row.radius, row.radius * 0.002);
        const QPointF middle = arcOnly.pointAtPercent(0.5);
        // With a right angle and radius 5 the centre is about 7.07 from p1 and the arc's middle
        // about 2.07. Going the long way round would put the middle about 12.07 away.
        EXPECT_LT(distance(middle, row.p1), distance(row.centre, row.p1)) << "the arc bulges towards p1";
    }
}

TEST(AddArcToPoint, EmptyPathStartsAtP1)
{
    QPainterPath path;
    // An empty path has no current point to draw a line from, so there is no corner to round and
    // the path ends up at p1.
    CVLPath::addArcToPoint(path, QPointF(4, 5), QPointF(9, 9), 2);
    EXPECT_EQ(path.currentPosition(), QPointF(4, 5));
}

TEST(WindingPath, OverlappingOutlinesFillWithoutHoles)
{
    // Two overlapping squares drawn the same way round: odd-even would leave
    // their overlap empty.
    QPainterPath path = CVLPath::windingPath();
    path.addRect(0, 0, 10, 10);
    path.addRect(5, 5, 10, 10);
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    QImage image = pftest::canvas(QSizeF(20, 20), 1.0, Qt::white);
    {
        QPainter p(&image);
        p.fillPath(path, Qt::black);
    }
    // (7, 7) lies in the overlap, which runs from 5 to 10 both ways; (2, 2) is in the first square
    // only, and (17, 2) is outside both.
    EXPECT_EQ(image.pixelColor(7, 7), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(17, 2), QColor(Qt::white));
}

} // namespace
