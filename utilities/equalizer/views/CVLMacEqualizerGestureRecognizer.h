#pragma once
// A pointer gesture recognizer fed with a view's presses, drags, releases and
// pinches: a press begins a gesture (cancelling one under way), a drag moves
// its location, a pinch reports one ended gesture with its scale. The action
// runs synchronously at each reported state.
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QNativeGestureEvent;

class CVLMacEqualizerGestureRecognizer {
public:
    enum State { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
    using Action = std::function<void(CVLMacEqualizerGestureRecognizer &)>;

    CVLMacEqualizerGestureRecognizer() { reset(); }
    explicit CVLMacEqualizerGestureRecognizer(Action action) : m_action(std::move(action)) { reset(); }

    static QString stateToString(int state);

    int state() const { return m_state; }
    // Without notification.
    void setState(int state) { m_state = state; }
    void setStateAndNotify(int state);
    void reset();

    QPointF location() const { return m_location; }
    void setLocation(QPointF windowLocation) { m_location = windowLocation; }
    double scale() const { return m_scale; }
    void setScale(double scale) { m_scale = scale; }
    QPointF translation() const { return m_translation; }
    QPointF locationInView(const QWidget *view) const;
    QPointF translationInView(const QWidget *view) const;
    void setTranslation(QPointF translation, const QWidget *view);

    // Locations in window coordinates.
    void mouseDown(QPointF windowLocation);
    void mouseDragged(QPointF windowLocation);
    void mouseUp() {}
    void magnify(double magnification);
    // The same from Qt's events (a zoom gesture is a pinch).
    void mouseDown(const QMouseEvent &event);
    void mouseDragged(const QMouseEvent &event);
    void magnify(const QNativeGestureEvent &event);

private:
    bool inProgress() const { return m_state == Began || m_state == Changed; }

    Action m_action;
    int m_state = Possible;
    QPointF m_location;
    QPointF m_translation;
    double m_scale = 1.0;
};
