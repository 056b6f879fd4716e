#pragma once
// The playback list's lock: a plain (non-recursive) mutex that knows its
// holder, so that the rule "no song is looked up while the list is locked"
// can be checked where it matters.
#include <atomic>
#include <mutex>
#include <thread>

class PlaybackItemsMutex {
public:
    void lock()
    {
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock()
    {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    [[nodiscard]] bool heldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};
