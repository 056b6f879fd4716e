#pragma once
// Small named statistics gathered from any thread and handed to the
// usage-event uploader in batches, each batch one user event: when 50
// records have gathered, when more than an hour passed since the last
// hand-over, and at once for the termination event. The lock guards the
// queue and the time of the last hand-over and is held while handing over;
// the default hand-over posts the batch to the main queue, where the
// uploader lives.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class ORBStats {
public:
    static constexpr qsizetype kBatchSize = 50;
    static constexpr qint64 kBatchSeconds = 3600;
    static const QString kTerminationEventName; // "AppDelegate.applicationShouldTerminate"

    using Clock = std::function<QDateTime()>;
    using HandOver = std::function<void(const QJsonArray &batch)>;

    // The program's queue, made on first use and never destroyed.
    [[nodiscard]] static ORBStats &shared();

    // Empty clock: the system's; empty hand-over: the program's uploader
    // through the main queue.
    explicit ORBStats(Clock clock = {}, HandOver handOver = {});

    // Records one statistic; the value must be present (every caller gives
    // an empty object).
    void addEventNamed(const QString &name, const QJsonValue &value);

    [[nodiscard]] QJsonArray queuedEvents() const;
    [[nodiscard]] QDateTime lastEventDate() const;

private:
    Clock m_clock;
    HandOver m_handOver;
    mutable std::mutex m_lock;
    QJsonArray m_queue;
    QDateTime m_lastEventDate;
};
