#pragma once
// How the control manager and the graph see a band control, and what a band
// control asks of the manager.
#include <QPointF>

#include <memory>

class CVLEqualizerControlHelper;
class CVLEqualizerControlProtocol;
class QMouseEvent;
class QWidget;

class CVLEqualizerControlDelegate {
public:
    virtual ~CVLEqualizerControlDelegate() = default;
    virtual void equalizerControlSelectAction(CVLEqualizerControlProtocol *control, bool selected) = 0;
    virtual void equalizerControlDelete(CVLEqualizerControlProtocol *control) = 0;
    // A frequency of 0 or below lets the manager choose one.
    virtual void equalizerControlAddWithType(int type, double hz, double gain) = 0;
};

class CVLEqualizerControlProtocol {
public:
    virtual ~CVLEqualizerControlProtocol() = default;
    virtual CVLEqualizerControlHelper &equalizerControlHelper() const = 0;
    virtual CVLEqualizerControlDelegate *equalizerControlDelegate() const = 0;
    virtual void setEqualizerControlDelegate(CVLEqualizerControlDelegate *delegate) = 0;
    virtual bool equalizerControlSelected() const = 0;
    virtual void setEqualizerControlSelected(bool selected, bool animated = false) = 0;
    // The widget that shows the control (none for stand-ins).
    virtual QWidget *equalizerControlView() { return nullptr; }
    // Mouse events the graph offers, in the graph's coordinates; each answers
    // whether the control took the event.
    virtual bool handleMouseDown(QPointF location) = 0;
    virtual bool handleMouseDragged(QPointF location) = 0;
    virtual bool handleMouseUp(QPointF location, int clickCount) = 0;
};
