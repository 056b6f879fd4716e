/*
 * Formats points, sizes and rectangles as braced text, a rectangle nesting its origin and its size
 * as two pairs.
 */
#pragma once
// Geometry as text for logs, one decimal per value.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

inline QString CVLStringFromPoint(const QPointF &p)
{
    return QString::asprintf("{%1.1f, %1.1f}", p.x(), p.y());
}

inline QString CVLStringFromSize(const QSizeF &s)
{
    return QString::asprintf("{%1.1f, %1.1f}", s.width(), s.height());
}

inline QString CVLStringFromRect(const QRectF &r)
{
    // A 640 by 360.5 rectangle at the origin gives {{0.0, 0.0}, {640.0, 360.5}}.
    return QString::asprintf("{{%1.1f, %1.1f}, {%1.1f, %1.1f}}", r.x(), r.y(), r.width(), r.height());
}
