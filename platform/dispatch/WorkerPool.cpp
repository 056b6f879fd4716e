#include "WorkerPool.h"

#include "Thread.h"

#include <Log.h>

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <system_error>
#include <thread>

namespace pf::detail {

namespace {
// How long work must wait with no task starting before the pool grows past
// one thread per CPU, and how long an idle thread lingers before it ends.
constexpr auto kStallInterval = std::chrono::milliseconds(20);
constexpr auto kIdleLifetime = std::chrono::seconds(30);

int cpuCount()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The pool whose worker the calling thread is, if any.
thread_local WorkerPool *tl_pool = nullptr;

// How long the end of the application waits for work in flight.
constexpr auto kPatienceAtExit = std::chrono::seconds(5);

// Called as the application object goes, before Qt's own process-wide
// objects (the thread pool its painter uses, fonts) are destroyed at exit: a
// task still drawing or reading then would meet them half gone.
void waitForWorkAtExit()
{
    for (bool background : {false, true}) {
        if (!WorkerPool::forPriority(background).waitUntilIdleButForMainWaiters(kPatienceAtExit))
            PF_LOG(QStringLiteral("work still running as the application ends"));
    }
}
} // namespace

WorkerPool::WorkerPool(const char *threadName, int niceValue)
    : m_threadName(threadName), m_nice(niceValue), m_softLimit(std::max(2, cpuCount())),
      m_hardLimit(std::max(64, 4 * cpuCount()))
{
}

WorkerPool &WorkerPool::forPriority(bool background)
{
    // Deliberately leaked: threads may still run tasks while static objects
    // are destroyed at exit.
    static WorkerPool *const defaultPool = new WorkerPool("pf-worker", 0);
    static WorkerPool *const backgroundPool = new WorkerPool("pf-worker-bg", 10);
    static const bool waitsAtExit = [] {
        qAddPostRoutine(waitForWorkAtExit);
        return true;
    }();
    (void)waitsAtExit; // the registration is its only purpose
    return background ? *backgroundPool : *defaultPool;
}

int WorkerPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}

bool WorkerPool::waitUntilIdle(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, patience, [this] { return m_running == 0 && m_tasks.empty(); });
}

bool WorkerPool::waitUntilIdleButForMainWaiters(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, patience, [this] { return m_running == m_waitingOnMain && m_tasks.empty(); });
}

WorkerPool *WorkerPool::mainWaiterStarts()
{
    WorkerPool *pool = tl_pool;
    if (!pool)
        return nullptr;
    std::lock_guard lock(pool->m_mutex);
    if (++pool->m_waitingOnMain == pool->m_running && pool->m_tasks.empty())
        pool->m_idle.notify_all();
    return pool;
}

void WorkerPool::mainWaiterServed()
{
    std::lock_guard lock(m_mutex);
    --m_waitingOnMain;
}

void WorkerPool::post(Task task)
{
    std::unique_lock lock(m_mutex);
    m_tasks.push_back(std::move(task));
    if (!m_idleWorkers.empty()) {
        // The thread that went idle last: its cache and CPU are still warm.
        IdleWorker *worker = m_idleWorkers.back();
        m_idleWorkers.pop_back();
        worker->woken = true;
        ++m_waking;
        lock.unlock();
        // Outside the lock, so the woken thread does not at once block on it.
        // Safe even if that thread has moved on: IdleWorker records are never
        // freed, and a stray notification only makes a waiter look again.
        worker->cv.notify_one();
        return;
    }
    if (m_tasks.size() <= static_cast<size_t>(m_waking))
        return;
    if (m_threads < m_softLimit) {
        spawnLocked();
    } else if (!m_watcherRunning) {
        m_watcherRunning = true;
        try {
            std::thread([this] { watcherMain(); }).detach();
        } catch (const std::system_error &e) {
            m_watcherRunning = false;
            PF_LOG(QStringLiteral("cannot start the pool watcher: %1").arg(QString::fromUtf8(e.what())));
        }
    } else if (m_watcherSleeping) {
        m_watcherWake.notify_one();
    }
}

void WorkerPool::postFromWorker(Task task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

void WorkerPool::spawnLocked()
{
    try {
        std::thread([this] { workerMain(); }).detach();
        ++m_threads;
    } catch (const std::system_error &e) {
        PF_LOG(QStringLiteral("cannot start a worker thread: %1").arg(QString::fromUtf8(e.what())));
    }
}

void WorkerPool::workerMain()
{
    setCurrentThreadName(QString::fromLatin1(m_threadName));
    tl_pool = this;
    if (m_nice != 0)
        setCurrentThreadNice(m_nice);

    std::unique_lock lock(m_mutex);
    IdleWorker *self = nullptr;
    if (m_spareWorkers.empty()) {
        self = new IdleWorker; // kept for the process's life, see post()
    } else {
        self = m_spareWorkers.back();
        m_spareWorkers.pop_back();
    }
    for (;;) {
        if (m_tasks.empty()) {
            self->woken = false;
            m_idleWorkers.push_back(self);
            if (!self->cv.wait_for(lock, kIdleLifetime, [self] { return self->woken; })) {
                std::erase(m_idleWorkers, self);
                m_spareWorkers.push_back(self);
                --m_threads;
                return;
            }
            --m_waking;
            continue; // another thread may have taken the task meanwhile
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_started;
        ++m_running;
        lock.unlock();
        task();
        task = nullptr; // whatever the task captured goes before the lock is taken
        lock.lock();
        if (--m_running == 0 && m_tasks.empty())
            m_idle.notify_all();
    }
}

void WorkerPool::watcherMain()
{
    setCurrentThreadName(QStringLiteral("pf-pool-watch"));
    std::unique_lock lock(m_mutex);
    std::uint64_t seen = m_started;
    for (;;) {
        if (m_tasks.empty()) {
            m_watcherSleeping = true;
            m_watcherWake.wait(lock);
            m_watcherSleeping = false;
            seen = m_started;
            continue;
        }
        // A full interval, whatever wakes us meanwhile: progress is judged
        // over the whole of it.
        const auto deadline = std::chrono::steady_clock::now() + kStallInterval;
        while (m_watcherWake.wait_until(lock, deadline) != std::cv_status::timeout) {
        }
        if (!m_tasks.empty() && m_idleWorkers.empty() && m_waking == 0 && m_started == seen && m_threads < m_hardLimit)
            spawnLocked();
        seen = m_started;
    }
}

} // namespace pf::detail
