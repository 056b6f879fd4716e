/*
 * Publishes wheel events and scroll requests through an observable object held by shared pointer,
 * and leaves the scrolling itself to an enclosing QAbstractScrollArea. A wheel event is recorded,
 * then ignored so that it travels on to the parent widget. A request to show a rectangle moves the
 * nearest area's horizontal bar. A resize sets a flag that the next request clears; that request
 * still scrolls but is not published.
 */
#include "CVLMacScrollableView.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

const pf::KeyTable &CVLMacScrollableViewProperties::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("scrollingEvent", &CVLMacScrollableViewProperties::scrollingEvent,
                                               &CVLMacScrollableViewProperties::setScrollingEvent)
                                          .add("newVisibleRect", &CVLMacScrollableViewProperties::newVisibleRect,
                                               &CVLMacScrollableViewProperties::setNewVisibleRect);
    return table;
}

// Observers hear every event, an equal one too: two identical flicks are two flicks.
void CVLMacScrollableViewProperties::setScrollingEvent(const CVLScrollingEvent &event)
{
    changeValue("scrollingEvent", m_scrollingEvent, event);
}

void CVLMacScrollableViewProperties::setNewVisibleRect(const QRectF &rect)
{
    changeValue("newVisibleRect", m_newVisibleRect, rect);
}

CVLMacScrollableView::CVLMacScrollableView(QWidget *parent)
    : CVLMacUIView(parent), m_object(std::make_shared<CVLMacScrollableViewProperties>())
{
}

void CVLMacScrollableView::scrollRectToVisible(const QRectF &rect)
{
    // The flag lasts until the next request, however late it comes, and covers that one request
    // only.
    if (m_justLaidOut)
        m_justLaidOut = false;
    else
        m_object->setNewVisibleRect(rect);
    // An empty or non-finite rectangle has been published by now but moves nothing; casting NaN or
    // infinity to int below would be undefined.
    if (!rect.isValid() || !std::isfinite(rect.x()) || !std::isfinite(rect.width()))
        return;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area)
            continue;
        // The part of the rectangle beyond the visible area, in the area's scroll bar units (pixels).
        const QRect visible(mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
        // QRect::right() is the last pixel inside, one less than the edge, hence the 1. With 100
        // to 299 visible, a right end of 310.5 moves the bar by ceil(10.5) = 11.
        QScrollBar *bar = area->horizontalScrollBar();
        if (rect.left() < visible.left())
            bar->setValue(bar->value() - int(std::ceil(visible.left() - rect.left())));
        else if (rect.right() > visible.right() + 1)
            bar->setValue(bar->value() + int(std::ceil(rect.right() - visible.right() - 1)));
        return;
    }
}

void CVLMacScrollableView::wheelEvent(QWheelEvent *event)
{
    m_object->setScrollingEvent({QPointF(event->pixelDelta()), QPointF(event->angleDelta()), int(event->phase()),
                                 event->phase() == Qt::ScrollMomentum});
    // The scroll area above does the scrolling.
    event->ignore();
}

void CVLMacScrollableView::resizeEvent(QResizeEvent *event)
{
    // Set before the base handler, so a scroll request made while it runs already counts as
    // settling.
    m_justLaidOut = true;
    CVLMacUIView::resizeEvent(event);
}
