#pragma once

// The base of views that live in a scroll view and want to know how the user
// scrolls them: every wheel event they receive (its deltas, Qt's scroll phase
// and whether it is momentum) and every scroll they are asked to make,
// published as observable values so that a controller can tell the user's
// scrolling from its own. Scrolls right after a layout are the scroll view
// settling, not anyone's request, and are not published. Main thread only.

#include "CVLMacUIView.h"

#include "Object.h"

#include <QMetaType>
#include <QPointF>
#include <QRectF>

#include <memory>

// One wheel event as the view received it.
struct CVLScrollingEvent {
    QPointF pixelDelta;    // Qt's pixel delta (touchpads), (0, 0) when the device gives none
    QPointF angleDelta;    // eighths of a degree, as Qt gives them
    int phase = 0;         // Qt::ScrollPhase
    bool momentum = false; // the system keeps scrolling after the fingers lifted
    friend bool operator==(const CVLScrollingEvent &, const CVLScrollingEvent &) = default;
};
Q_DECLARE_METATYPE(CVLScrollingEvent)

// The observable side: "scrollingEvent" and "newVisibleRect", announced on
// every event or request, equal or not.
class CVLMacScrollableViewProperties : public pf::Object {
    PF_KEY_TABLE
public:
    [[nodiscard]] CVLScrollingEvent scrollingEvent() const { return m_scrollingEvent; }
    void setScrollingEvent(const CVLScrollingEvent &event);
    [[nodiscard]] QRectF newVisibleRect() const { return m_newVisibleRect; }
    void setNewVisibleRect(const QRectF &rect);

private:
    CVLScrollingEvent m_scrollingEvent;
    QRectF m_newVisibleRect;
};

class CVLMacScrollableView : public CVLMacUIView {
    Q_OBJECT
public:
    explicit CVLMacScrollableView(QWidget *parent = nullptr);

    [[nodiscard]] const std::shared_ptr<CVLMacScrollableViewProperties> &object() const { return m_object; }
    [[nodiscard]] CVLScrollingEvent scrollingEvent() const { return m_object->scrollingEvent(); }
    [[nodiscard]] QRectF newVisibleRect() const { return m_object->newVisibleRect(); }

    // Scrolls the enclosing scroll area so that the rectangle (in this view's
    // coordinates) shows; published unless a layout has just happened.
    void scrollRectToVisible(const QRectF &rect);

    static bool isCompatibleWithResponsiveScrolling() { return true; }

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<CVLMacScrollableViewProperties> m_object;
    bool m_justLaidOut = false;
};
