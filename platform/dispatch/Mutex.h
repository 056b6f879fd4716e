#pragma once
// Priority-inheritance mutexes: while a higher-priority thread (the real-time
// audio path) waits for one, its holder runs at the waiter's priority, so a
// low-priority holder cannot be kept off the CPU by medium-priority work.
// Both satisfy Lockable, so std::lock_guard / std::unique_lock work with them,
// and pf::Condition waits on them.
#include <pthread.h>

namespace pf {

class PIMutex {
public:
    PIMutex();
    ~PIMutex();
    PIMutex(const PIMutex &) = delete;
    PIMutex &operator=(const PIMutex &) = delete;

    void lock();
    void unlock();
    bool try_lock();

    pthread_mutex_t *native_handle() { return &m_mutex; }
    // Whether the system gave the mutex the priority-inheritance protocol (a
    // system without it gets a plain mutex, logged once at creation).
    bool inheritsPriority() const { return m_inherits; }
    // Whether the calling thread holds the mutex (the system keeps the
    // holder's thread id), for the checks of functions that must run under it.
    [[nodiscard]] bool isHeldByCurrentThread() const;

protected:
    explicit PIMutex(int type);

private:
    pthread_mutex_t m_mutex;
    bool m_inherits = false;
};

// The same, lockable again by the thread that holds it (as many unlocks as
// locks release it).
class RecursivePIMutex : public PIMutex {
public:
    RecursivePIMutex();
};

} // namespace pf
