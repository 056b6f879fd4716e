#pragma once
// The threads behind the serial and concurrent queues (internal to the layer).
//
// Up to one thread per CPU starts as soon as work waits. Beyond that a watcher
// adds a thread only when work has waited without any task starting for a
// while: blocks that sleep or wait (a sync onto another queue, a file copy)
// then cannot starve the rest, while plain computation does not spread over
// more threads than there are CPUs. Idle threads end after a while.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace pf::detail {

class WorkerPool {
public:
    using Task = std::function<void()>;

    // niceValue: scheduling niceness of the pool's threads (0 = default).
    WorkerPool(const char *threadName, int niceValue);
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(Task task);
    // For a task running on one of this pool's threads: queues the task
    // behind the waiting ones without waking another thread, since the caller
    // takes the next task as soon as it returns. Lets a long drain give way to
    // other work without a thread switch when there is none.
    void postFromWorker(Task task);

    // Pools live for the whole process and are never destroyed, so that work
    // still queued at exit never meets a destroyed pool.
    static WorkerPool &forPriority(bool background);

    int threadCount() const;

    // Waits until no task of this pool runs or waits, or `patience` has
    // passed; answers whether the pool fell idle. Work may be posted again
    // afterwards.
    bool waitUntilIdle(std::chrono::milliseconds patience);
    // As waitUntilIdle, but a task that waits for the main queue counts as
    // idle: at the application's end nothing serves that queue any more, so
    // such a task would hold the end for the whole of `patience` and then be
    // left waiting all the same.
    bool waitUntilIdleButForMainWaiters(std::chrono::milliseconds patience);

    // The calling thread, when it is one of a pool's workers, now waits for a
    // block on the main queue: answers its pool (null for other threads),
    // whose count the main thread lowers again with mainWaiterServed before
    // it wakes the waiter, so that the end never takes a worker about to go
    // on for one still waiting.
    static WorkerPool *mainWaiterStarts();
    void mainWaiterServed();

private:
    void spawnLocked();
    void workerMain();
    void watcherMain();

    const char *const m_threadName;
    const int m_nice;
    const int m_softLimit;
    const int m_hardLimit;

    // A thread waiting for work; each has its own condition so that post()
    // wakes exactly the one it picked.
    struct IdleWorker {
        std::condition_variable cv;
        bool woken = false;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_watcherWake;
    std::deque<Task> m_tasks;
    std::vector<IdleWorker *> m_idleWorkers;  // the most recently idle last
    std::vector<IdleWorker *> m_spareWorkers; // of threads that ended, for reuse
    int m_threads = 0;
    int m_waking = 0;               // woken by post(), not yet looking for work
    std::uint64_t m_started = 0;    // tasks taken so far; the watcher's sign of progress
    int m_running = 0;              // tasks taken and not yet returned
    int m_waitingOnMain = 0;        // of those, the ones waiting for a main-queue block
    std::condition_variable m_idle; // told when the last task returns with none waiting
    bool m_watcherRunning = false;
    bool m_watcherSleeping = false;
};

} // namespace pf::detail
