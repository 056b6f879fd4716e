/*
 * Stores a content mode on a widget and works out where an image of a given size lands inside
 * given bounds. Drawing code reads the number with contentMode, turns it into a gravity with
 * gravityForContentMode and passes that to placeContents for the target rectangle.
 */
#include "CALayer_CVLEnhancements.h"

#include <QVariant>

namespace CALayer_CVLEnhancements {

namespace {
const char *const kContentModeProperty = "cvlContentMode";
}

ContentsGravity gravityForContentMode(qint64 mode)
{
    // TopLeft must stay the last enumerator, since it marks the upper end: 11 is accepted, while
    // 12 and -1 give Resize.
    if (mode < 0 || mode > qint64(ContentsGravity::TopLeft))
        return ContentsGravity::Resize;
    return ContentsGravity(mode);
}

QRectF placeContents(QSizeF size, const QRectF &bounds, ContentsGravity gravity)
{
    // A zero width or height leaves nothing to draw; without this check Resize would answer the
    // full bounds.
    if (size.isEmpty())
        return {bounds.topLeft(), QSizeF(0, 0)};
    switch (gravity) {
    case ContentsGravity::Resize:
        return bounds;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        // A 200 by 100 image in bounds of 100 by 100 becomes 100 by 50 when fitted, with 25 free
        // above and below. When filling it stays 200 by 100 and reaches 50 past each side, so the
        // caller has to clip.
        const QSizeF scaled =
            size.scaled(bounds.size(), gravity == ContentsGravity::ResizeAspect ? Qt::KeepAspectRatio
                                                                                : Qt::KeepAspectRatioByExpanding);
        QRectF r(QPointF(), scaled);
        r.moveCenter(bounds.center());
        return r;
    }
    default:
        break;
    }
    // The fixed placements keep the contents' size.
    QRectF r(QPointF(), size);
    // Centering first lets a move to one edge keep the other axis centered: 20 by 10 in 100 by 100
    // starts at (40, 45), and Top moves it to (40, 0).
    r.moveCenter(bounds.center());
    switch (gravity) {
    case ContentsGravity::Top:
        r.moveTop(bounds.top());
        break;
    case ContentsGravity::TopRight:
        r.moveTopRight(bounds.topRight());
        break;
    case ContentsGravity::Right:
        r.moveRight(bounds.right());
        break;
    case ContentsGravity::BottomRight:
        r.moveBottomRight(bounds.bottomRight());
        break;
    case ContentsGravity::Bottom:
        r.moveBottom(bounds.bottom());
        break;
    case ContentsGravity::BottomLeft:
        r.moveBottomLeft(bounds.bottomLeft());
        break;
    case ContentsGravity::Left:
        r.moveLeft(bounds.left());
        break;
    case ContentsGravity::TopLeft:
        r.moveTopLeft(bounds.topLeft());
        break;
    default:
        break;
    }
    return r;
}

void setContentMode(QWidget *view, qint64 mode)
{
    if (!view)
        return;
    view->setProperty(kContentModeProperty, mode);
    // Changing a dynamic property doesn't repaint a widget, so the repaint is asked for here.
    view->update();
}

qint64 contentMode(const QWidget *view)
{
    // An unset property reads as 0, which is the same as Resize.
    return view ? view->property(kContentModeProperty).toLongLong() : 0;
}

} // namespace CALayer_CVLEnhancements
