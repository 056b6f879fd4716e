#pragma once

// Path helpers for drawing code: the tangent arc Qt lacks, and paths that fill
// by the nonzero rule (Qt fills odd-even by default, which would punch holes
// where a shape's outlines overlap).

#include <QPainterPath>
#include <QPointF>

namespace CVLPath {

// An empty path that fills nonzero (Qt::WindingFill).
QPainterPath windingPath();

// From the current point p0: a line to where a circle of `radius` touches the
// line p0–p1, then the arc along that circle to where it touches p1–p2; the
// current point ends there. Collinear points, a point on top of p1, or a
// radius of zero or less give a line to p1. The touching points are where the
// geometry puts them, also beyond the segments when the radius is large. An
// empty path starts at p0 = p1.
void addArcToPoint(QPainterPath &path, QPointF p1, QPointF p2, qreal radius);

} // namespace CVLPath
