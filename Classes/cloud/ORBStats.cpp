/*
 * Each statistic becomes a JSON object with its name, a UTC time and its value, appended to one
 * queue under a lock. No timer runs here: the call that finds the batch due empties the queue,
 * restarts the hour and passes the batch on, so records from a quiet hour wait for the next one.
 */
#include "ORBStats.h"

#include "Assert.h"
#include "DispatchQueue.h"
#include "ORBManager.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>

const QString ORBStats::kTerminationEventName = QStringLiteral("AppDelegate.applicationShouldTerminate");

ORBStats &ORBStats::shared()
{
    static ORBStats *stats = new ORBStats; // never destroyed: recorded into until the very end
    return *stats;
}

ORBStats::ORBStats(Clock clock, HandOver handOver) : m_clock(std::move(clock)), m_handOver(std::move(handOver))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_handOver)
        m_handOver = [](const QJsonArray &batch) {
            // On the main thread at once: the termination batch must be
            // queued before the uploader saves its queue moments later.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ORBManager::sharedORBManager()->addUserEvents(batch);
            else
                pf::DispatchQueue::main()->async([batch] { ORBManager::sharedORBManager()->addUserEvents(batch); });
        };
    // The hour counts from construction, so the first record does not go out alone.
    m_lastEventDate = m_clock();
}

void ORBStats::addEventNamed(const QString &name, const QJsonValue &value)
{
    if (!PF_ASSERT(!value.isUndefined(), "a usage statistic has a value"))
        return;
    const QDateTime now = m_clock().toUTC();
    const QLocale locale(QStringLiteral("en_US"));
    const QJsonObject record{{QStringLiteral("name"), name},
                             {QStringLiteral("time"), locale.toString(now, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
                             {QStringLiteral("value"), value}};
    std::lock_guard lock(m_lock);
    m_queue.append(record);
    // More than 3600 whole seconds must have passed: a record at 3600 s waits, one at 3601 s takes
    // the queue along.
    const bool due =
        m_queue.size() >= kBatchSize || m_lastEventDate.secsTo(now) > kBatchSeconds || name == kTerminationEventName;
    if (!due)
        return;
    const QJsonArray batch = m_queue;
    m_queue = QJsonArray();
    m_lastEventDate = now;
    // The lock is not recursive, so a hand-over must not call back into this object.
    m_handOver(batch);
}

QJsonArray ORBStats::queuedEvents() const
{
    std::lock_guard lock(m_lock);
    return m_queue;
}

QDateTime ORBStats::lastEventDate() const
{
    std::lock_guard lock(m_lock);
    return m_lastEventDate;
}
