#pragma once
// Condition variables whose deadlines run on the monotonic clock, so a change
// of the wall clock (NTP, the user) neither cuts a wait short nor stretches it.
// Deadlines are absolute timespecs on CLOCK_MONOTONIC, made from "now plus so
// many milliseconds".
#include "Mutex.h"

#include <cstdint>
#include <ctime>

namespace pf {

// The monotonic clock's present time.
timespec monotonicNow();
// base + |ms| milliseconds, nanoseconds carried into seconds (a negative count
// counts as its absolute value).
timespec timespecPlusMs(const timespec &base, std::int64_t ms);
// The absolute monotonic deadline |ms| milliseconds from now, for waitUntil.
timespec timespecFromNowPlusMs(std::int64_t ms);

class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition &) = delete;
    Condition &operator=(const Condition &) = delete;

    // The mutex must be held (a recursive one exactly once); it is released
    // while waiting and held again on return. Wake-ups may be spurious: wait
    // in a loop on the guarded state.
    void wait(PIMutex &mutex);
    // Answers false when the deadline (from timespecFromNowPlusMs) passed.
    bool waitUntil(PIMutex &mutex, const timespec &deadline);
    // waitUntil with a deadline |ms| milliseconds from now.
    bool waitMs(PIMutex &mutex, std::int64_t ms);

    void signal();
    void broadcast();

private:
    pthread_cond_t m_cond;
};

} // namespace pf
