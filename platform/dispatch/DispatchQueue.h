#pragma once
// Queues of work: named serial queues, the main queue (the Qt main thread's
// event loop) and the global concurrent queues on a shared pool of threads.
//
// Queues are reference counted and always held through std::shared_ptr:
//   auto q = pf::DispatchQueue::create(QStringLiteral("import"));
//   q->async([] { ... });
//
// Lifetime: a queue stays alive while it has work to do. Blocks queued with
// `async`, and blocks waiting in `after`, keep it alive until they have run,
// so dropping the last reference to a running queue never loses work. The one
// exception is a queue that is suspended when its last reference goes: nobody
// can resume it any more, so its pending blocks are destroyed without running
// (and a line is logged).
//
// Blocks must not throw: an exception leaving a block run by the pool or the
// event loop ends the program, as it would on any thread.
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Block = std::function<void()>;

    enum class Kind { Serial, Main, Concurrent };
    // Where a queue's work runs: background work runs on threads of a lower
    // scheduling priority than default work.
    enum class Priority { Default, Background };

    // A new serial queue: blocks run one at a time, in the order they were
    // queued, on threads of the shared pool of the given priority.
    static std::shared_ptr<DispatchQueue> create(const QString &label, Priority priority = Priority::Default);
    // The queue of the Qt main thread. Usable at any time, also before main()
    // and before the QCoreApplication exists (its work then waits until the
    // application's event loop runs).
    static const std::shared_ptr<DispatchQueue> &main();
    // The process-wide concurrent queue of a priority: blocks may run at the
    // same time, on as many threads as the pool finds useful.
    static const std::shared_ptr<DispatchQueue> &global(Priority priority = Priority::Default);

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    QString label() const { return m_label; }
    Kind kind() const { return m_kind; }
    Priority priority() const { return m_priority; }

    // Queues the block and returns at once.
    void async(Block block);

    // Runs the block and returns when it has run.
    // - Serial queue: waits until every block queued before it has run and the
    //   queue is otherwise idle, then runs the block on the calling thread.
    // - Main queue: on the main thread the block runs at once, in place; from
    //   another thread it is queued and the caller waits until the main thread
    //   has run it.
    // - Concurrent queue: runs the block at once on the calling thread.
    // Calling it for a queue whose block the calling thread is already running
    // (directly or further up through other sync calls) runs the block in
    // place instead of waiting for itself forever.
    void sync(const Block &block);

    // Queues the block once the delay has passed (never earlier).
    void after(std::chrono::nanoseconds delay, Block block);

    // A queue runs blocks only while its suspend count is 0. Suspending takes
    // effect after the block running now. A resume without a matching suspend
    // is ignored (and logged). Concurrent queues cannot be suspended; on them
    // both calls do nothing.
    void suspend();
    void resume();
    int suspendCount() const;

    // Values tagged onto a queue under a key compared by address only (the key
    // is never dereferenced). A null value removes the entry. The queue does
    // not own the values. Concurrent queues carry no values.
    void setSpecific(const void *key, void *value);
    void *getSpecific(const void *key) const;
    // The value under the key of the queue the calling thread runs a block of;
    // on the main thread outside any queue's block that is the main queue.
    // Null when the queue has no value under the key or the thread is on no
    // queue.
    static void *currentSpecific(const void *key);

    // Whether the calling thread is the Qt main thread (the process's initial
    // thread before the application object exists).
    static bool isMainThread();

private:
    struct SyncWaiter;
    struct Item {
        Block block;
        // A sync caller waiting for its turn; shared so that the thread that
        // wakes it may do so after letting go of its lock.
        std::shared_ptr<SyncWaiter> waiter;
    };

    DispatchQueue(QString label, Kind kind, Priority priority);

    bool claimLocked();
    void startDrain();
    void drain();
    void drainMain();
    void syncSerial(const Block &block);
    void syncMainFromOtherThread(const Block &block);
    bool runningOnCurrentThread() const;
    static void applicationStarted();

    const QString m_label;
    const Kind m_kind;
    const Priority m_priority;

    mutable std::mutex m_mutex;
    std::deque<Item> m_items;
    int m_suspendCount = 0;
    // Serial queues: a drain on the pool or a sync caller runs this queue's
    // blocks now. Main queue: a drain is posted to the event loop.
    bool m_owned = false;
    std::vector<std::pair<const void *, void *>> m_specifics;
};

// One-time initialisation, safe against concurrent first calls.
using OnceFlag = std::once_flag;
template <typename F> void once(OnceFlag &flag, F &&function)
{
    std::call_once(flag, std::forward<F>(function));
}

} // namespace pf
