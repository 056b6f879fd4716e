/*
 * Counts runs of mouse presses and moves a value to a multiple of its step; the two parts share no
 * state.
 */
#include "CVLClickCounter.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

int CVLClickCounter::press(const QMouseEvent *event)
{
    const QStyleHints *hints = QGuiApplication::styleHints();
    return press(event->globalPosition(), event->timestamp(), hints->mouseDoubleClickInterval(),
                 hints->mouseDoubleClickDistance());
}

int CVLClickCounter::press(QPointF globalPosition, quint64 timestamp, int intervalMs, int distance)
{
    const QPointF moved = globalPosition - m_lastPosition;
    // Measured from the previous press, not the first of the run. The order of the timestamps is
    // tested before the unsigned subtraction, which would otherwise wrap.
    const bool follows = m_count > 0 && timestamp >= m_lastTimestamp &&
                         timestamp - m_lastTimestamp <= quint64(std::max(intervalMs, 0)) &&
                         std::abs(moved.x()) <= distance && std::abs(moved.y()) <= distance;
    m_count = follows ? m_count + 1 : 1;
    m_lastTimestamp = timestamp;
    m_lastPosition = globalPosition;
    return m_count;
}

double CVLControlSteps::snappedStep(double v, double s, bool up)
{
    // With step 10, going up from 6 gives 10, but from 9 the remainder exceeds 7.5 and gives 20;
    // going up from -3 gives 0.
    const double r = std::fmod(v, s);
    if (up) {
        if (r > 0.75 * s)
            return v - r + 2 * s;
        if (r < -0.25 * s)
            return v - r;
        return v - r + s;
    }
    if (r > 0.25 * s)
        return v - r;
    if (r < -0.75 * s)
        return v - r - 2 * s;
    return v - r - s;
}
