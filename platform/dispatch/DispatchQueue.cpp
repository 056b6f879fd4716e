#include "DispatchQueue.h"

#include "Thread.h"
#include "WorkerPool.h"

#include <Log.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <unistd.h>

namespace pf {

namespace {

// Blocks a drain runs before it gives its thread back: keeps one busy queue
// from holding a pool thread (or the main event loop) for ever.
constexpr int kDrainBatch = 128;

// The queues whose blocks the calling thread is running, innermost first. Each
// frame lives on the stack of the code that runs the block.
struct Frame {
    explicit Frame(const DispatchQueue *queue);
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    const DispatchQueue *const queue;
    Frame *const outer;
};

thread_local Frame *t_innermost = nullptr;

Frame::Frame(const DispatchQueue *q) : queue(q), outer(t_innermost)
{
    t_innermost = this;
}

Frame::~Frame()
{
    t_innermost = outer;
}

detail::WorkerPool &poolFor(DispatchQueue::Priority priority)
{
    return detail::WorkerPool::forPriority(priority == DispatchQueue::Priority::Background);
}

// Runs blocks handed to `after` once they are due, on one thread of its own
// that only moves them onto their queues.
class DelayedWork {
public:
    static DelayedWork &instance()
    {
        static DelayedWork *const timer = new DelayedWork; // lives as long as the process
        return *timer;
    }

    void add(std::chrono::steady_clock::time_point due, std::shared_ptr<DispatchQueue> queue,
             DispatchQueue::Block block)
    {
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        const bool earliest = m_entries.empty() || due < m_entries.begin()->first;
        // Equal times keep the order they were added in.
        m_entries.emplace(due, Entry{std::move(queue), std::move(block)});
        if (earliest)
            m_changed.notify_one();
    }

private:
    struct Entry {
        std::shared_ptr<DispatchQueue> queue;
        DispatchQueue::Block block;
    };

    void run()
    {
        setCurrentThreadName(QStringLiteral("pf-dispatch-after"));
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_entries.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const auto due = m_entries.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                m_changed.wait_until(lock, due);
                continue;
            }
            Entry entry = std::move(m_entries.begin()->second);
            m_entries.erase(m_entries.begin());
            lock.unlock();
            entry.queue->async(std::move(entry.block));
            entry = {}; // the queue reference may be the last one; let it go unlocked
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<std::chrono::steady_clock::time_point, Entry> m_entries;
    bool m_started = false;
};

} // namespace

struct DispatchQueue::SyncWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool turn = false; // serial: the queue is now the caller's; main: the block has run
    const Block *block = nullptr;
    // The pool of a worker waiting for the main queue (see WorkerPool::mainWaiterStarts).
    detail::WorkerPool *mainWaitPool = nullptr;

    void wake()
    {
        {
            std::lock_guard lock(mutex);
            turn = true;
        }
        // Outside the lock, or the woken caller would at once block on it.
        cv.notify_one();
    }

    void waitForTurn()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return turn; });
    }
};

DispatchQueue::DispatchQueue(QString label, Kind kind, Priority priority)
    : m_label(std::move(label)), m_kind(kind), m_priority(priority)
{
}

DispatchQueue::~DispatchQueue()
{
    // Only a suspended queue can die with work left: every queued block of a
    // running queue holds the queue until it has run.
    if (!m_items.empty())
        PF_LOG(QStringLiteral("queue \"%1\" released while suspended; %2 pending block(s) dropped")
                   .arg(m_label)
                   .arg(m_items.size()));
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(const QString &label, Priority priority)
{
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(label, Kind::Serial, priority));
}

const std::shared_ptr<DispatchQueue> &DispatchQueue::main()
{
    // Built on first use, which may be a constructor function before main();
    // never destroyed, so work posted during exit meets a live queue.
    static const std::shared_ptr<DispatchQueue> *const queue =
        new std::shared_ptr<DispatchQueue>(new DispatchQueue(QStringLiteral("main"), Kind::Main, Priority::Default));
    return *queue;
}

const std::shared_ptr<DispatchQueue> &DispatchQueue::global(Priority priority)
{
    static const std::shared_ptr<DispatchQueue> *const defaultQueue = new std::shared_ptr<DispatchQueue>(
        new DispatchQueue(QStringLiteral("global.default"), Kind::Concurrent, Priority::Default));
    static const std::shared_ptr<DispatchQueue> *const backgroundQueue = new std::shared_ptr<DispatchQueue>(
        new DispatchQueue(QStringLiteral("global.background"), Kind::Concurrent, Priority::Background));
    return priority == Priority::Background ? *backgroundQueue : *defaultQueue;
}

bool DispatchQueue::isMainThread()
{
    // The application object is made on the process's initial thread, whose
    // thread id is the process id.
    static thread_local const bool initial = gettid() == getpid();
    return initial;
}

// --- queuing ---------------------------------------------------------------

void DispatchQueue::async(Block block)
{
    if (!block)
        return;
    if (m_kind == Kind::Concurrent) {
        poolFor(m_priority).post([this, block = std::move(block)] {
            Frame frame(this);
            block();
        });
        return;
    }
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(Item{std::move(block), nullptr});
        start = claimLocked();
    }
    if (start)
        startDrain();
}

void DispatchQueue::after(std::chrono::nanoseconds delay, Block block)
{
    if (!block)
        return;
    const auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds(0));
    DelayedWork::instance().add(due, shared_from_this(), std::move(block));
}

bool DispatchQueue::claimLocked()
{
    if (m_owned || m_suspendCount > 0 || m_items.empty())
        return false;
    m_owned = true;
    return true;
}

void DispatchQueue::startDrain()
{
    // Called without m_mutex held, so that the thread woken for the drain
    // does not at once block on the lock of the thread that woke it.
    if (m_kind == Kind::Serial) {
        poolFor(m_priority).post([self = shared_from_this()] { self->drain(); });
        return;
    }
    // Main queue: a drain runs as one queued call on the application's thread.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [] { DispatchQueue::main()->drainMain(); }, Qt::QueuedConnection);
        return;
    }
    // No application yet: the work waits for its constructor. m_owned stays
    // set, so no further hook is asked for meanwhile.
    static std::once_flag hooked;
    std::call_once(hooked, [] { qAddPreRoutine(&DispatchQueue::applicationStarted); });
}

void DispatchQueue::applicationStarted()
{
    // Runs inside the application's constructor; the drain itself runs once
    // its event loop does.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { DispatchQueue::main()->drainMain(); }, Qt::QueuedConnection);
}

void DispatchQueue::drain()
{
    Frame frame(this);
    std::unique_lock lock(m_mutex);
    for (int ran = 0;; ++ran) {
        if (m_suspendCount > 0 || m_items.empty()) {
            m_owned = false;
            return;
        }
        if (ran == kDrainBatch) {
            // Still owned: the next drain carries on where this one stopped,
            // after whatever else waits for the pool.
            poolFor(m_priority).postFromWorker([self = shared_from_this()] { self->drain(); });
            return;
        }
        Item item = std::move(m_items.front());
        m_items.pop_front();
        if (item.waiter) {
            // The queue passes to the sync caller, who runs its block on its
            // own thread and schedules the rest when done.
            lock.unlock();
            item.waiter->wake();
            return;
        }
        lock.unlock();
        item.block();
        item.block = nullptr;
        lock.lock();
    }
}

void DispatchQueue::drainMain()
{
    Frame frame(this);
    std::unique_lock lock(m_mutex);
    // A block may spin a nested event loop (a modal dialog); the queue then
    // goes on in that loop, in order, rather than stalling until it returns.
    m_owned = false;
    for (int ran = 0; ran < kDrainBatch; ++ran) {
        if (m_suspendCount > 0 || m_items.empty())
            break;
        Item item = std::move(m_items.front());
        m_items.pop_front();
        lock.unlock();
        if (item.waiter) {
            (*item.waiter->block)();
            if (item.waiter->mainWaitPool)
                item.waiter->mainWaitPool->mainWaiterServed();
            item.waiter->wake();
            item.waiter.reset();
        } else {
            item.block();
            item.block = nullptr;
        }
        lock.lock();
    }
    const bool again = claimLocked();
    lock.unlock();
    if (again)
        startDrain();
}

// --- sync ------------------------------------------------------------------

bool DispatchQueue::runningOnCurrentThread() const
{
    for (const Frame *f = t_innermost; f; f = f->outer) {
        if (f->queue == this)
            return true;
    }
    return false;
}

void DispatchQueue::sync(const Block &block)
{
    if (!block)
        return;
    switch (m_kind) {
    case Kind::Concurrent: {
        Frame frame(this);
        block();
        return;
    }
    case Kind::Main:
        if (isMainThread()) {
            Frame frame(this);
            block();
        } else {
            syncMainFromOtherThread(block);
        }
        return;
    case Kind::Serial:
        if (runningOnCurrentThread()) {
            Frame frame(this);
            block();
        } else {
            syncSerial(block);
        }
        return;
    }
}

void DispatchQueue::syncSerial(const Block &block)
{
    const auto self = shared_from_this();
    std::shared_ptr<SyncWaiter> waiter;
    bool takenAtOnce = false;
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_owned && m_suspendCount == 0 && m_items.empty()) {
            m_owned = true; // idle: take it at once
            takenAtOnce = true;
        } else {
            waiter = std::make_shared<SyncWaiter>();
            m_items.push_back(Item{nullptr, waiter});
            start = claimLocked();
        }
    }
    if (start)
        startDrain();
    if (!takenAtOnce)
        waiter->waitForTurn();

    // Give the queue back even when the block throws.
    struct Release {
        DispatchQueue *queue;
        ~Release()
        {
            bool start = false;
            {
                std::lock_guard lock(queue->m_mutex);
                queue->m_owned = false;
                start = queue->claimLocked();
            }
            if (start)
                queue->startDrain();
        }
    } release{this};
    Frame frame(this);
    block();
}

void DispatchQueue::syncMainFromOtherThread(const Block &block)
{
    auto waiter = std::make_shared<SyncWaiter>();
    waiter->block = &block;
    // Counted before it is queued: the main thread may serve it at once.
    waiter->mainWaitPool = detail::WorkerPool::mainWaiterStarts();
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(Item{nullptr, waiter});
        start = claimLocked();
    }
    if (start)
        startDrain();
    waiter->waitForTurn();
}

// --- suspend and resume ----------------------------------------------------

void DispatchQueue::suspend()
{
    if (m_kind == Kind::Concurrent)
        return;
    std::lock_guard lock(m_mutex);
    ++m_suspendCount;
}

void DispatchQueue::resume()
{
    if (m_kind == Kind::Concurrent)
        return;
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_suspendCount == 0) {
            PF_LOG(QStringLiteral("queue \"%1\" resumed more often than suspended; ignored").arg(m_label));
            return;
        }
        start = --m_suspendCount == 0 && claimLocked();
    }
    if (start)
        startDrain();
}

int DispatchQueue::suspendCount() const
{
    std::lock_guard lock(m_mutex);
    return m_suspendCount;
}

// --- queue-specific values -------------------------------------------------

void DispatchQueue::setSpecific(const void *key, void *value)
{
    if (m_kind == Kind::Concurrent || !key)
        return;
    std::lock_guard lock(m_mutex);
    auto it =
        std::find_if(m_specifics.begin(), m_specifics.end(), [key](const auto &entry) { return entry.first == key; });
    if (it != m_specifics.end()) {
        if (value)
            it->second = value;
        else
            m_specifics.erase(it);
    } else if (value) {
        m_specifics.emplace_back(key, value);
    }
}

void *DispatchQueue::getSpecific(const void *key) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &[k, v] : m_specifics) {
        if (k == key)
            return v;
    }
    return nullptr;
}

void *DispatchQueue::currentSpecific(const void *key)
{
    if (t_innermost)
        return t_innermost->queue->getSpecific(key);
    return isMainThread() ? main()->getSpecific(key) : nullptr;
}

} // namespace pf
