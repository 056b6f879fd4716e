#pragma once

// Content modes: how a view places the image it shows. The numbering is the
// one views store, so a view and what it draws use one scale.

#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace CALayer_CVLEnhancements {

enum class ContentsGravity {
    Resize,           // 0: scale both axes to the bounds
    ResizeAspect,     // 1: scale proportionally to fit
    ResizeAspectFill, // 2: scale proportionally to fill
    Center,           // 3
    Top,              // 4
    TopRight,         // 5
    Right,            // 6
    BottomRight,      // 7
    Bottom,           // 8
    BottomLeft,       // 9
    Left,             // 10
    TopLeft,          // 11
};

// 0 to 11 as listed; any other value resizes.
ContentsGravity gravityForContentMode(qint64 mode);

// Where contents of `size` go inside `bounds` under a gravity.
QRectF placeContents(QSizeF size, const QRectF &bounds, ContentsGravity gravity);

// The content mode stored on a widget (0 until set); the getter answers what
// was set, also values outside 0 to 11.
void setContentMode(QWidget *view, qint64 mode);
qint64 contentMode(const QWidget *view);

} // namespace CALayer_CVLEnhancements
