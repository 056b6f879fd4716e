/*
 * Holds a sync's progress and outcome in const members set once by the constructors; the only
 * computation is the progress fraction.
 */
#include "CVLSyncEvent.h"
#include "SyncResult.h"

SyncResult::SyncResult(QDateTime timeStarted, QDateTime timeCompleted, QList<pf::Error> errors)
    : m_timeStarted(std::move(timeStarted)), m_timeCompleted(std::move(timeCompleted)), m_errors(std::move(errors))
{
}

CVLSyncEvent::CVLSyncEvent(QString eventName, qint64 total, qint64 current, QString title)
    : m_eventName(std::move(eventName)), m_title(std::move(title)), m_total(total), m_current(current)
{
}

float CVLSyncEvent::percentageComplete() const
{
    // Divided as doubles because integer division would drop the fraction: 1 of 4 gives 0.25.
    return m_total == 0 ? 0.0f : float(double(m_current) / double(m_total));
}
