#pragma once
// What the drawn controls share of pointer and step handling.
//
// CVLClickCounter counts successive presses as 1, 2, 3 … while each follows the last within
// the platform's double-click time and distance. Qt itself only reports a
// second press as a double click and then starts over, which loses the
// difference between a triple and a quadruple click that our controls need.
#include <QPointF>

class QMouseEvent;

class CVLClickCounter {
public:
    // The count of this press; call once per press.
    int press(const QMouseEvent *event);
    // The count of the last press, 0 before any.
    [[nodiscard]] int count() const { return m_count; }

    // Counts from explicit values (the event form reads them from the event).
    int press(QPointF globalPosition, quint64 timestamp, int intervalMs, int distance);

private:
    int m_count = 0;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastPosition;
};

namespace CVLControlSteps {
// One step from `value` by `step` (> 0) onto a multiple of the step: the
// truncated remainder, with the sign of the value, decides, so that a step
// skips a multiple lying less than a quarter step away in its direction.
[[nodiscard]] double snappedStep(double value, double step, bool up);
} // namespace CVLControlSteps
