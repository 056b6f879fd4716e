/*
 * Turns presses, drags and pinches into recognizer states and reports them through one action,
 * which has finished before the feeding call returns. A press or pinch that arrives during a
 * gesture first cancels and resets it, then starts afresh. Location and translation are kept in
 * window coordinates and converted for a view on request.
 */
#include "CVLMacEqualizerGestureRecognizer.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>

QString CVLMacEqualizerGestureRecognizer::stateToString(int state)
{
    switch (state) {
    case Possible:
        return QStringLiteral("possible");
    case Changed:
        return QStringLiteral("changed");
    case Ended:
        return QStringLiteral("ended");
    case Cancelled:
        return QStringLiteral("cancelled");
    case Failed:
        return QStringLiteral("failed");
    // Began lands here, and so does a number outside the enum.
    default:
        return QStringLiteral("began");
    }
}

void CVLMacEqualizerGestureRecognizer::setStateAndNotify(int state)
{
    // Stored before the action runs, so that the action reads the new state.
    m_state = state;
    if (m_action)
        m_action(*this);
}

void CVLMacEqualizerGestureRecognizer::reset()
{
    m_state = Possible;
    m_scale = 1.0;
    m_translation = QPointF();
}

namespace {
QPointF fromWindow(const QWidget *view, QPointF p)
{
    return view ? QPointF(view->mapFrom(view->window(), p)) : p;
}
QPointF toWindow(const QWidget *view, QPointF p)
{
    return view ? QPointF(view->mapTo(view->window(), p)) : p;
}
} // namespace

QPointF CVLMacEqualizerGestureRecognizer::locationInView(const QWidget *view) const
{
    return fromWindow(view, m_location);
}

QPointF CVLMacEqualizerGestureRecognizer::translationInView(const QWidget *view) const
{
    // Subtracting the mapped origin drops the view's offset: for a view at (100, 50) in its
    // window, (10, 5) gives (-90, -45) less (-100, -50), again (10, 5).
    return fromWindow(view, m_translation) - fromWindow(view, QPointF());
}

void CVLMacEqualizerGestureRecognizer::setTranslation(QPointF translation, const QWidget *view)
{
    m_translation = toWindow(view, translation) - toWindow(view, QPointF());
}

void CVLMacEqualizerGestureRecognizer::mouseDown(QPointF windowLocation)
{
    if (m_state > Failed)
        return;
    if (inProgress()) {
        setStateAndNotify(Cancelled);
        reset();
    }
    m_location = windowLocation;
    setStateAndNotify(Began);
}

void CVLMacEqualizerGestureRecognizer::mouseDragged(QPointF windowLocation)
{
    if (m_state > Failed)
        return;
    // A drag only moves the location: the state stays and the action is not called.
    if (inProgress())
        m_location = windowLocation;
}

void CVLMacEqualizerGestureRecognizer::magnify(double magnification)
{
    if (m_state > Failed)
        return;
    if (inProgress()) {
        setStateAndNotify(Cancelled);
        reset();
    }
    // A magnification of 0.25 is reported as scale 1.25. The reset below puts the scale back to
    // 1.0, so it has to be read inside the action.
    m_scale = magnification + 1;
    setStateAndNotify(Ended);
    reset();
}

void CVLMacEqualizerGestureRecognizer::mouseDown(const QMouseEvent &event)
{
    mouseDown(event.scenePosition());
}

void CVLMacEqualizerGestureRecognizer::mouseDragged(const QMouseEvent &event)
{
    mouseDragged(event.scenePosition());
}

void CVLMacEqualizerGestureRecognizer::magnify(const QNativeGestureEvent &event)
{
    if (event.gestureType() == Qt::ZoomNativeGesture)
        magnify(event.value());
}
