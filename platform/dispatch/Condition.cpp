/*
 * Waits on a pthread condition variable with absolute deadlines. The constructor binds the
 * variable to CLOCK_MONOTONIC, the clock the deadlines are read from; with the default clock they
 * would be compared against wall time.
 */
#include "Condition.h"

#include <Log.h>

#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pf {

namespace {
constexpr std::int64_t kNanosPerSecond = 1000000000;

void check(int result, const char *what)
{
    // pthread calls return the error number instead of setting errno, so the result itself is
    // decoded.
    if (result != 0) {
        log(what, QString::fromUtf8(std::strerror(result)));
        std::abort();
    }
}
} // namespace

timespec monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec timespecPlusMs(const timespec &base, std::int64_t ms)
{
    // Magnitude without overflow for the most negative count.
    const std::uint64_t magnitude = ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
    // 1500 ms on 10 s and 600000000 ns sums to 1100000000 here, giving 12 s and 100000000 ns.
    std::int64_t nanos = static_cast<std::int64_t>(magnitude % 1000) * 1000000 + base.tv_nsec;
    timespec result{};
    result.tv_sec = base.tv_sec + static_cast<time_t>(magnitude / 1000) + nanos / kNanosPerSecond;
    result.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return result;
}

timespec timespecFromNowPlusMs(std::int64_t ms)
{
    return timespecPlusMs(monotonicNow(), ms);
}

Condition::Condition()
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    check(pthread_cond_init(&m_cond, &attr), "pthread_cond_init");
    pthread_condattr_destroy(&attr);
}

Condition::~Condition()
{
    pthread_cond_destroy(&m_cond);
}

void Condition::wait(PIMutex &mutex)
{
    check(pthread_cond_wait(&m_cond, mutex.native_handle()), "pthread_cond_wait");
}

bool Condition::waitUntil(PIMutex &mutex, const timespec &deadline)
{
    const int result = pthread_cond_timedwait(&m_cond, mutex.native_handle(), &deadline);
    // A timeout is an ordinary answer, taken out before check() would abort on it.
    if (result == ETIMEDOUT)
        return false;
    check(result, "pthread_cond_timedwait");
    return true;
}

bool Condition::waitMs(PIMutex &mutex, std::int64_t ms)
{
    // Each call starts a fresh deadline; a loop that must bound its total wait computes one and
    // uses waitUntil.
    return waitUntil(mutex, timespecFromNowPlusMs(ms));
}

void Condition::signal()
{
    // A signal with no waiter is not remembered, so waiters test the guarded state first.
    pthread_cond_signal(&m_cond);
}

void Condition::broadcast()
{
    pthread_cond_broadcast(&m_cond);
}

} // namespace pf
