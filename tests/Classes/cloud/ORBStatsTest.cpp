// The statistics batcher: when a batch is handed over, what it holds, and
// records from many threads at once.
#include "ORBStats.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orbstatstest {

// A batcher with a clock set by hand and a list of what it hands over. Both callbacks capture
// `this`, so the object must stay where it is. The locks, the list and the time are declared
// before `stats`, so they exist before it is built and outlive it on destruction.
struct Batches {
    std::mutex lock;
    std::vector<QJsonArray> seen;
    QDateTime now = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    std::mutex clockLock;
    // Called on whichever thread adds a record, hence the lock around the shared time. The batch
    // list has a lock of its own.
    ORBStats stats{[this] {
                       std::lock_guard l(clockLock);
                       return now;
                   },
                   [this](const QJsonArray &batch) {
                       std::lock_guard l(lock);
                       seen.push_back(batch);
                   }};
    void advance(qint64 seconds)
    {
        std::lock_guard l(clockLock);
        now = now.addSecs(seconds);
    }
    // Copies the sizes under the lock, so a test can compare them without holding it.
    QList<qsizetype> sizes()
    {
        std::lock_guard l(lock);
        QList<qsizetype> found;
        for (const auto &b : seen)
            found.append(b.size());
        return found;
    }
};

TEST(ORBStats, TheFiftiethRecordHandsOverFifty)
{
    Batches b;
    for (int i = 0; i < 49; ++i)
        b.stats.addEventNamed(QStringLiteral("segue.enabled"), QJsonObject{});
    // 49 records are still held back; the next one releases all fifty and leaves the queue empty.
    EXPECT_TRUE(b.sizes().isEmpty());
    b.stats.addEventNamed(QStringLiteral("segue.enabled"), QJsonObject{});
    EXPECT_EQ(b.sizes(), QList<qsizetype>({50}));
    EXPECT_TRUE(b.stats.queuedEvents().isEmpty());
    const QJsonObject record = b.seen.front().at(0).toObject();
    EXPECT_EQ(record["name"].toString(), "segue.enabled");
    EXPECT_EQ(record["time"].toString(), "2024-01-01T12:00:00Z");
    EXPECT_EQ(record["value"], QJsonObject{});
}

TEST(ORBStats, AnHourCountsFromTheRecordThatCausedTheHandOver)
{
    Batches b;
    // The first hour runs from the start at 12:00:00. At 13:00:00 exactly 3600 s have passed and
    // "a" is held; at 13:00:01 it is 3601 s, so "b" takes "a" along in a batch of two.
    b.advance(3600);
    b.stats.addEventNamed(QStringLiteral("a"), QJsonObject{});
    EXPECT_TRUE(b.sizes().isEmpty()) << "exactly an hour is not more than an hour";
    b.advance(1);
    b.stats.addEventNamed(QStringLiteral("b"), QJsonObject{});
    EXPECT_EQ(b.sizes(), QList<qsizetype>({2}));
    b.advance(3601);
    b.stats.addEventNamed(QStringLiteral("c"), QJsonObject{});
    EXPECT_EQ(b.sizes(), QList<qsizetype>({2, 1})) << "a record 3,601 s later goes alone";
    // The date moves to the record that caused the hand-over. "d" comes exactly 3600 s after "c"
    // and is therefore held again.
    EXPECT_EQ(b.stats.lastEventDate(), b.now);
    b.advance(3600);
    b.stats.addEventNamed(QStringLiteral("d"), QJsonObject{});
    EXPECT_EQ(b.sizes(), QList<qsizetype>({2, 1}));
}

TEST(ORBStats, TerminationHandsOverAtOnce)
{
    Batches b;
    b.stats.addEventNamed(QStringLiteral("CVLEqualizerRootVC.bypassButtonPressed"), QJsonObject{});
    // Two records are far from fifty and no time has passed, so the name alone triggers the
    // hand-over. The termination record travels in the same batch, last.
    b.stats.addEventNamed(ORBStats::kTerminationEventName, QJsonObject{});
    ASSERT_EQ(b.sizes(), QList<qsizetype>({2}));
    EXPECT_EQ(b.seen.front().at(1).toObject()["name"].toString(), "AppDelegate.applicationShouldTerminate");
}

TEST(ORBStats, RecordsFromEightThreadsArriveExactlyOnce)
{
    Batches b;
    constexpr int kThreads = 8, kEach = 1000;
    // Each thread takes its own copy of `t`, as the loop variable moves on while threads are
    // running. `b` is shared by reference, which holds because they are joined before it goes.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&b, t] {
            for (int i = 0; i < kEach; ++i)
                b.stats.addEventNamed(QStringLiteral("t%1.%2").arg(t).arg(i), QJsonObject{});
        });
    for (auto &thread : threads)
        thread.join();
    // The clock stands still, so only the count releases batches: 8000 records make 160 batches of
    // 50. This extra record flushes whatever is left and brings the total to 8001.
    b.stats.addEventNamed(ORBStats::kTerminationEventName, QJsonObject{});
    // A multiset keeps duplicates, so a record delivered twice is noticed as well as one that is
    // lost. The batches are read without the lock because the threads have finished.
    std::multiset<QString> names;
    for (const auto &batch : b.seen)
        for (const auto &record : batch)
            names.insert(record.toObject()["name"].toString());
    EXPECT_EQ(names.size(), size_t(kThreads * kEach + 1));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(names.count(QStringLiteral("t%1.%2").arg(t).arg(i)), 1u) << t << " " << i;
    // Every batch but the last must hold exactly 50, which shows that threads do not slip extra
    // records into a hand-over. Writing i + 1 avoids the unsigned wrap that size() - 1 would give
    // for an empty list.
    for (size_t i = 0; i + 1 < b.seen.size(); ++i)
        EXPECT_EQ(b.seen[i].size(), 50);
}

} // namespace orbstatstest
