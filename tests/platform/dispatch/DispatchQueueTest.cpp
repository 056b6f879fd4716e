/*
 * Checks the order of blocks, sync between queues and threads, suspension, tags, delays, and the
 * fate of a queue whose last outside reference is gone. Blocks hand their results back through
 * captured locals, so a test first waits with pftest::spinUntil, a sync or a join, and then reads
 * them. spinUntil also serves the main queue while it waits; tests with main-queue blocks depend
 * on that. One tag and one block reach the main queue before main() and leave their results in
 * globals that a later test reads.
 */
#include "DispatchQueue.h"
#include "TestSupport.h"
#include "WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pf::DispatchQueue;

namespace {

// The program tags the main queue from a constructor function, before main()
// and before the application object exists; this does the same.
int g_mainTag;
// Both results have constant initializers, so no later start-up code can overwrite what the
// constructor function stores in them.
void *g_tagSeenBeforeMain = nullptr;
std::atomic<bool> g_earlyBlockRan{false};

// Runs during program start. The calling thread must already count as being on the main queue,
// although no application object exists to say so.
__attribute__((constructor)) void tagMainQueueBeforeMain()
{
    DispatchQueue::main()->setSpecific(&g_mainTag, &g_mainTag);
    g_tagSeenBeforeMain = DispatchQueue::currentSpecific(&g_mainTag);
    DispatchQueue::main()->async([] { g_earlyBlockRan = true; });
}

// Lets the full duration pass, as the condition is never true, while spinUntil keeps serving the
// main thread. Used to show that something does not happen.
bool spinFor(std::chrono::milliseconds duration)
{
    return pftest::spinUntil([] { return false; }, duration);
}

} // namespace

// Sixteen threads feed eight serial queues: per queue, one sends 3000 numbered async blocks and
// the other mixes in 100 syncs.
TEST(DispatchQueue, SerialQueuesKeepOrderAndNeverOverlapUnderLoad)
{
    constexpr int kQueues = 8;
    constexpr int kBlocks = 3000;
    struct Track {
        std::shared_ptr<DispatchQueue> queue;
        std::vector<int> seen; // touched only on the queue: no lock
        std::atomic<int> inFlight{0};
        std::atomic<bool> overlapped{false};
        int syncs = 0;
    };
    // Sized once and not grown afterwards: the atomics make Track immovable, and the blocks hold
    // references into the vector.
    std::vector<Track> tracks(kQueues);
    for (int q = 0; q < kQueues; ++q)
        tracks[q].queue = DispatchQueue::create(QStringLiteral("load.%1").arg(q));

    // fetch_add returns the count before the addition, so anything but 0 means another block is
    // still between enter and leave.
    auto enter = [](Track &t) {
        if (t.inFlight.fetch_add(1) != 0)
            t.overlapped = true;
    };
    auto leave = [](Track &t) { t.inFlight.fetch_sub(1); };

    std::vector<std::thread> producers;
    for (int q = 0; q < kQueues; ++q) {
        // q is copied because the loop changes it while the thread runs.
        producers.emplace_back([&, q] {
            Track &t = tracks[q];
            // One thread alone sends the numbered blocks of a queue, which is what makes 0, 1, 2
            // ... the expected order.
            for (int i = 0; i < kBlocks; ++i)
                t.queue->async([&t, i, enter, leave] {
                    enter(t);
                    t.seen.push_back(i);
                    leave(t);
                });
        });
        // A second thread mixes sync calls in between.
        producers.emplace_back([&, q] {
            Track &t = tracks[q];
            for (int i = 0; i < 100; ++i)
                t.queue->sync([&t, enter, leave] {
                    enter(t);
                    ++t.syncs;
                    leave(t);
                });
        });
    }
    for (auto &p : producers)
        p.join();

    for (Track &t : tracks) {
        // All blocks are queued once the producers are joined, so an empty sync returns after the
        // last of them. From then on seen and syncs can be read without a lock.
        t.queue->sync([] {});
        EXPECT_EQ(t.seen.size(), size_t(kBlocks)) << t.queue->label().toStdString();
        if (t.seen.size() != size_t(kBlocks))
            continue;
        for (int i = 0; i < kBlocks; ++i)
            ASSERT_EQ(t.seen[i], i);
        EXPECT_EQ(t.syncs, 100);
        EXPECT_FALSE(t.overlapped) << t.queue->label().toStdString();
    }
}

TEST(DispatchQueue, SyncWaitsForEarlierBlocksAndRunsOnTheCaller)
{
    auto q = DispatchQueue::create(QStringLiteral("sync.order"));
    std::atomic<bool> slowDone{false};
    // The sleep keeps this block unfinished when sync is called; a sync that did not wait would
    // read false.
    q->async([&] {
        std::this_thread::sleep_for(30ms);
        slowDone = true;
    });
    bool sawSlowDone = false;
    std::thread::id ranOn;
    q->sync([&] {
        sawSlowDone = slowDone;
        ranOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(sawSlowDone);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DispatchQueue, SyncFromInsideAnotherQueuesBlock)
{
    auto a = DispatchQueue::create(QStringLiteral("outer"));
    auto b = DispatchQueue::create(QStringLiteral("inner"));
    int keyA = 0, keyB = 0;
    a->setSpecific(&keyA, &keyA);
    b->setSpecific(&keyB, &keyB);

    std::atomic<bool> done{false};
    // aSeenFromB starts out non-null, so the null expected below can come only from the lookup in
    // b's block.
    void *insideB = nullptr, *backInA = nullptr, *aSeenFromB = &keyA;
    bool sameThread = false;
    bool reentered = false;
    a->async([&] {
        const auto outerThread = std::this_thread::get_id();
        // The sync runs b's block on the thread that is still inside a's block. During it b is the
        // current queue and a's tag is hidden.
        b->sync([&] {
            insideB = DispatchQueue::currentSpecific(&keyB);
            aSeenFromB = DispatchQueue::currentSpecific(&keyA);
            sameThread = std::this_thread::get_id() == outerThread;
            // Back onto a queue this thread is already running: in place.
            a->sync([&] { reentered = true; });
        });
        // Once the inner sync returns, a must be the current queue again.
        backInA = DispatchQueue::currentSpecific(&keyA);
        done = true;
    });
    ASSERT_TRUE(pftest::spinUntil([&] { return done.load(); }));
    EXPECT_EQ(insideB, &keyB);
    EXPECT_EQ(aSeenFromB, nullptr);
    EXPECT_EQ(backInA, &keyA);
    EXPECT_TRUE(sameThread);
    EXPECT_TRUE(reentered);

    bool nested = false;
    // Waiting for the block it is itself part of would deadlock, so a nested sync runs in place.
    b->sync([&] { b->sync([&] { nested = true; }); });
    EXPECT_TRUE(nested);
}

TEST(DispatchQueue, SuspendCountsAndHoldsBackAsyncAndSync)
{
    auto q = DispatchQueue::create(QStringLiteral("suspend"));
    std::atomic<int> ran{0};
    // Suspensions are counted: after two of them the first resume still leaves the queue held.
    q->suspend();
    q->suspend();
    q->async([&] { ++ran; });
    q->resume();
    EXPECT_EQ(q->suspendCount(), 1);

    std::atomic<bool> syncReturned{false};
    // sync blocks until the queue is resumed, so it needs a thread of its own; on the main thread
    // the resume below would never be reached.
    std::thread syncer([&] {
        q->sync([&] { ++ran; });
        syncReturned = true;
    });
    spinFor(60ms);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(syncReturned.load());

    q->resume();
    // The sync was queued behind the async block, so its return means that both have run.
    syncer.join();
    EXPECT_EQ(ran.load(), 2);

    // A resume too many changes nothing.
    q->resume();
    EXPECT_EQ(q->suspendCount(), 0);

    // Suspending from inside a block holds back the blocks after it.
    std::atomic<bool> second{false};
    // The suspending block itself still completes; the hold begins with the next one.
    q->async([&] { q->suspend(); });
    q->async([&] { second = true; });
    spinFor(60ms);
    EXPECT_FALSE(second.load());
    EXPECT_EQ(q->suspendCount(), 1);
    q->resume();
    EXPECT_TRUE(pftest::spinUntil([&] { return second.load(); }));
}

TEST(DispatchQueue, SpecificValuesAreVisibleOnlyOnTheirQueue)
{
    int key = 0, value = 0, otherValue = 0;
    auto tagged = DispatchQueue::create(QStringLiteral("tagged"));
    auto plain = DispatchQueue::create(QStringLiteral("plain"));
    tagged->setSpecific(&key, &value);

    // Where null is expected the start value is non-null, and the other way round, so a block that
    // did not run fails the checks.
    void *onTagged = nullptr, *onPlain = &key, *onGlobal = &key;
    tagged->sync([&] { onTagged = DispatchQueue::currentSpecific(&key); });
    plain->sync([&] { onPlain = DispatchQueue::currentSpecific(&key); });
    std::atomic<bool> globalDone{false};
    DispatchQueue::global()->async([&] {
        onGlobal = DispatchQueue::currentSpecific(&key);
        globalDone = true;
    });
    ASSERT_TRUE(pftest::spinUntil([&] { return globalDone.load(); }));

    EXPECT_EQ(onTagged, &value);
    EXPECT_EQ(onPlain, nullptr);
    EXPECT_EQ(onGlobal, nullptr);
    EXPECT_EQ(DispatchQueue::currentSpecific(&key), nullptr) << "main thread, main queue untagged";
    // getSpecific asks the given queue from any thread, while currentSpecific asks the queue whose
    // block is running.
    EXPECT_EQ(tagged->getSpecific(&key), &value);
    EXPECT_EQ(plain->getSpecific(&key), nullptr);

    // Keys are told apart by address; replacing and removing.
    int otherKey = 0;
    EXPECT_EQ(tagged->getSpecific(&otherKey), nullptr);
    tagged->setSpecific(&key, &otherValue);
    EXPECT_EQ(tagged->getSpecific(&key), &otherValue);
    // A null value removes the entry.
    tagged->setSpecific(&key, nullptr);
    EXPECT_EQ(tagged->getSpecific(&key), nullptr);
}

TEST(DispatchQueue, MainQueueTagSetBeforeMainIsSeenOnlyOnTheMainQueue)
{
    EXPECT_EQ(g_tagSeenBeforeMain, &g_mainTag);
    // The early block may still be waiting for the main thread to serve its queue, so spin until
    // it has run.
    EXPECT_TRUE(pftest::spinUntil([] { return g_earlyBlockRan.load(); }))
        << "a block queued before the application existed";

    EXPECT_EQ(DispatchQueue::currentSpecific(&g_mainTag), &g_mainTag);

    void *inMainBlock = nullptr;
    std::atomic<bool> mainBlockRan{false};
    DispatchQueue::main()->async([&] {
        inMainBlock = DispatchQueue::currentSpecific(&g_mainTag);
        mainBlockRan = true;
    });
    ASSERT_TRUE(pftest::spinUntil([&] { return mainBlockRan.load(); }));
    EXPECT_EQ(inMainBlock, &g_mainTag);

    auto serial = DispatchQueue::create(QStringLiteral("not-main"));
    void *onSerial = &g_mainTag, *serialSyncFromMain = &g_mainTag, *onThread = &g_mainTag;
    // Needs no wait of its own: the sync on the same serial queue returns after this block has
    // finished.
    serial->async([&] { onSerial = DispatchQueue::currentSpecific(&g_mainTag); });
    serial->sync([&] { serialSyncFromMain = DispatchQueue::currentSpecific(&g_mainTag); });
    std::thread([&] { onThread = DispatchQueue::currentSpecific(&g_mainTag); }).join();
    EXPECT_EQ(onSerial, nullptr);
    EXPECT_EQ(serialSyncFromMain, nullptr) << "the main thread running another queue's block";
    EXPECT_EQ(onThread, nullptr);
}

TEST(DispatchQueue, MainQueueSyncOnTheMainThreadRunsInPlace)
{
    ASSERT_TRUE(DispatchQueue::isMainThread());
    std::vector<int> order;
    DispatchQueue::main()->async([&] {
        order.push_back(1);
        // From inside a main-queue block too.
        DispatchQueue::main()->sync([&] { order.push_back(2); });
    });
    // Runs in place ahead of the block queued before it, which gives 0 before 1. A sync on the
    // main thread that queued up behind that block would wait for itself.
    DispatchQueue::main()->sync([&] { order.push_back(0); });
    EXPECT_EQ(order, std::vector<int>{0});
    // order needs no lock, since both the blocks and this check run on the main thread.
    ASSERT_TRUE(pftest::spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(DispatchQueue, MainQueueSyncFromAWorkerRunsOnTheMainThreadInOrder)
{
    std::vector<int> order; // touched only on the main thread
    std::atomic<bool> workerDone{false};
    bool ranOnMainThread = false;
    std::thread worker([&] {
        DispatchQueue::main()->async([&] { order.push_back(1); });
        DispatchQueue::main()->sync([&] {
            order.push_back(2);
            ranOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        workerDone = true;
    });
    // The worker's sync needs the main thread to serve its queue, so spin first and join
    // afterwards; joining first would deadlock.
    ASSERT_TRUE(pftest::spinUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMainThread);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The application's end waits for work in flight, but not for a task that
// waits for the main queue: nothing serves that queue then. Work of any other
// kind is still waited for.
TEST(DispatchQueue, TheEndWaitsForWorkButNotForATaskWaitingOnTheMainQueue)
{
    using pf::detail::WorkerPool;
    auto *pool = new WorkerPool("pf-test-end", 0); // never destroyed, as the real pools
    std::atomic<bool> release{false}, busyDone{false};
    pool->post([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
        busyDone = true;
    });
    // The task runs until release is set, so the wait has to time out and return false.
    EXPECT_FALSE(pool->waitUntilIdleButForMainWaiters(50ms)) << "a busy task is waited for";
    release = true;
    ASSERT_TRUE(pool->waitUntilIdleButForMainWaiters(30s));
    EXPECT_TRUE(busyDone);

    std::atomic<bool> mainBlockRan{false}, workerDone{false};
    pool->post([&] {
        // Blocks the worker until the main thread serves its queue, which it does not do before
        // the spinUntil below.
        DispatchQueue::main()->sync([&] { mainBlockRan = true; });
        workerDone = true;
    });
    // The main thread serves no events here, so the block stays queued.
    EXPECT_TRUE(pool->waitUntilIdleButForMainWaiters(30s));
    EXPECT_FALSE(mainBlockRan);
    EXPECT_FALSE(pool->waitUntilIdle(50ms)) << "the plain wait still counts the waiting task";
    // Spinning serves the main queue: the block runs, sync returns, and the worker can finish.
    ASSERT_TRUE(pftest::spinUntil([&] { return workerDone.load(); }));
    EXPECT_TRUE(mainBlockRan);
    EXPECT_TRUE(pool->waitUntilIdle(30s));
}

TEST(DispatchQueue, AfterFiresOnceAndNotBeforeItsDelay)
{
    // One queue of each kind: serial, main and global.
    const std::vector<std::shared_ptr<DispatchQueue>> queues = {
        DispatchQueue::create(QStringLiteral("after")), DispatchQueue::main(),
        DispatchQueue::global(DispatchQueue::Priority::Background)};
    for (const auto &q : queues) {
        SCOPED_TRACE(q->label().toStdString());
        std::atomic<int> fired{0};
        std::atomic<std::chrono::steady_clock::rep> firedAt{0};
        const auto start = std::chrono::steady_clock::now();
        q->after(80ms, [&] {
            // The time is stored before the counter goes up, so whoever sees fired above 0 also
            // finds the time. It is kept as raw ticks to fit into an atomic.
            firedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            ++fired;
        });
        EXPECT_TRUE(pftest::spinUntil([&] { return fired.load() > 0; }));
        if (fired.load() == 0)
            continue;
        const auto elapsed = std::chrono::steady_clock::duration(firedAt.load()) - start.time_since_epoch();
        EXPECT_GE(elapsed, 80ms);
        // Leaves time for a wrong second firing to show.
        spinFor(120ms);
        EXPECT_EQ(fired.load(), 1);
    }

    // Due times, not the order of the calls, decide.
    auto q = DispatchQueue::create(QStringLiteral("after.order"));
    std::vector<int> order;
    // Gaps wide enough that a descheduled caller cannot reorder the due times.
    q->after(600ms, [&] { order.push_back(60); });
    q->after(200ms, [&] { order.push_back(10); });
    q->after(0ms, [&] { order.push_back(0); });
    // order belongs to the queue, so its size is read through a sync. Called in the order 600,
    // 200, 0 ms, the blocks must run as 0, 10, 60.
    ASSERT_TRUE(pftest::spinUntil([&] {
        size_t n = 0;
        q->sync([&] { n = order.size(); });
        return n == 3;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 10, 60}));
}

TEST(DispatchQueue, ReleasedQueueStillRunsItsPendingWork)
{
    auto q = DispatchQueue::create(QStringLiteral("released"));
    std::weak_ptr<DispatchQueue> weak = q;
    std::atomic<bool> gate{false};
    std::atomic<int> ran{0};
    // Holds the queue at its first block, so the hundred blocks and the delayed one are still
    // pending when the test lets go of the queue.
    q->async([&] {
        while (!gate)
            std::this_thread::sleep_for(1ms);
    });
    for (int i = 0; i < 100; ++i)
        q->async([&] { ++ran; });
    q->after(40ms, [&] { ++ran; });
    q.reset();
    // The pending work alone keeps the queue alive; it goes away after the last block, as the
    // final check shows.
    EXPECT_FALSE(weak.expired());
    gate = true;
    // 100 queued blocks and the delayed one.
    EXPECT_TRUE(pftest::spinUntil([&] { return ran.load() == 101; }));
    EXPECT_TRUE(pftest::spinUntil([&] { return weak.expired(); }));
}

TEST(DispatchQueue, ReleasedSuspendedQueueDropsItsPendingWork)
{
    auto q = DispatchQueue::create(QStringLiteral("released.suspended"));
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weakToken = token;
    bool ran = false;
    q->suspend();
    // The token moves into the block, which becomes its only owner, so weakToken expires exactly
    // when the block is destroyed.
    q->async([token = std::move(token), &ran] { ran = true; });
    // Unlike the busy queue above, a suspended one is not kept alive by its pending blocks: it
    // must go at once and take them with it.
    q.reset();
    EXPECT_TRUE(weakToken.expired()) << "the dropped block is destroyed";
    spinFor(30ms);
    EXPECT_FALSE(ran);
}

TEST(DispatchQueue, GlobalQueuesRunBlockingWorkConcurrently)
{
    // More blocks than CPUs, each waiting for all the others to start: only a
    // pool that grows past blocked threads gets them all running.
    const int blocks = static_cast<int>(std::thread::hardware_concurrency()) + 3;
    for (auto priority : {DispatchQueue::Priority::Default, DispatchQueue::Priority::Background}) {
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
        std::atomic<int> gaveUp{0};
        for (int i = 0; i < blocks; ++i) {
            DispatchQueue::global(priority)->async([&] {
                ++started;
                // A pool that does not grow makes the blocks give up after 10 s, so the test fails
                // instead of hanging.
                const auto giveUp = std::chrono::steady_clock::now() + 10s;
                while (started.load() < blocks && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(1ms);
                if (started.load() < blocks)
                    ++gaveUp;
                // The last use of the captured locals, so the loop may move on once finished
                // reaches the number of blocks.
                ++finished;
            });
        }
        // Waits longer than the blocks' own 10 s limit, so they can give up and be counted first.
        ASSERT_TRUE(pftest::spinUntil([&] { return finished.load() == blocks; }, 15s));
        EXPECT_EQ(gaveUp.load(), 0);
    }

    // sync on a concurrent queue runs at once on the caller.
    std::thread::id ranOn;
    DispatchQueue::global()->sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}
