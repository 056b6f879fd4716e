/*
 * Rounds a corner with a tangent arc and makes paths that fill nonzero. The arc is worked out in
 * unit vectors seen from the corner p1, then turned into the square, start angle and sweep that
 * arcTo takes. Input that leaves no proper corner ends in a plain line.
 */
#include "CVLPath.h"

#include <QLineF>
#include <QRectF>

#include <cmath>
#include <numbers>

namespace CVLPath {

QPainterPath windingPath()
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    return path;
}

void addArcToPoint(QPainterPath &path, QPointF p1, QPointF p2, qreal radius)
{
    if (path.elementCount() == 0) {
        path.moveTo(p1);
        return;
    }
    const QPointF p0 = path.currentPosition();
    const QPointF v1 = p0 - p1, v2 = p2 - p1;
    const qreal len1 = std::hypot(v1.x(), v1.y()), len2 = std::hypot(v2.x(), v2.y());
    constexpr qreal kTiny = 1e-9;
    if (!(radius > 0) || !std::isfinite(radius) || len1 < kTiny || len2 < kTiny) {
        path.lineTo(p1);
        return;
    }
    const QPointF u1 = v1 / len1, u2 = v2 / len2;
    const qreal cross = u1.x() * u2.y() - u1.y() * u2.x();
    const qreal dot = u1.x() * u2.x() + u1.y() * u2.y();
    // Parallel or opposed directions would make tan(angle / 2) or the bisector's length zero, and
    // both are divisors below.
    if (std::abs(cross) < 1e-9) {
        path.lineTo(p1);
        return;
    }
    // The angle at p1 between the two lines; the circle touches each line at
    // radius / tan(angle / 2) from p1, its centre on the bisector.
    const qreal angle = std::atan2(std::abs(cross), dot);
    // At a right angle with radius 10, the touching points lie 10 / tan(45°) = 10 from p1 and the
    // centre 10 / sin(45°) = 14.14.
    const qreal toTangent = radius / std::tan(angle / 2);
    const QPointF t1 = p1 + u1 * toTangent, t2 = p1 + u2 * toTangent;
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = p1 + bisector * (radius / std::sin(angle / 2));

    // Qt's angles: degrees, counter-clockwise as seen on screen (y down).
    auto degrees = [&centre](QPointF p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / std::numbers::pi;
    };
    const qreal start = degrees(t1);
    qreal sweep = degrees(t2) - start;
    // The arc spans 180° less the corner's angle, so the short way round is the right one: from
    // 170 to -170 gives -340, which becomes 20.
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.lineTo(t1);
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
}

} // namespace CVLPath
