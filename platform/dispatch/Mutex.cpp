/*
 * Wraps a pthread mutex that asks for priority inheritance and falls back to a plain one where the
 * system refuses it. lock, unlock and try_lock pass their result through one check that logs and
 * aborts, so a caller gets no error code to handle; a busy try_lock is the one result answered
 * normally.
 */
#include "Mutex.h"

#include <Log.h>

#include <QString>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace pf {

namespace {
void checkMutex(int result, const char *what)
{
    // A failing lock or unlock means a destroyed or corrupted mutex, or an
    // unlock by a thread that does not hold it: carrying on would break the
    // data the mutex guards.
    if (result != 0) {
        log(what, QString::fromUtf8(std::strerror(result)));
        std::abort();
    }
}
} // namespace

PIMutex::PIMutex() : PIMutex(PTHREAD_MUTEX_DEFAULT) {}

PIMutex::PIMutex(int type)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, type);
    m_inherits = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0;
    int result = pthread_mutex_init(&m_mutex, &attr);
    // Init can refuse a protocol that the attribute call accepted, so both results count. The
    // second try reuses attr, which still carries the type, so a recursive mutex stays recursive.
    if (result != 0 && m_inherits) {
        m_inherits = false;
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        result = pthread_mutex_init(&m_mutex, &attr);
    }
    pthread_mutexattr_destroy(&attr);
    checkMutex(result, "pthread_mutex_init");
    if (!m_inherits) {
        static std::once_flag logged;
        std::call_once(logged, [] { PF_LOG(QStringLiteral("priority inheritance unavailable; plain mutexes used")); });
    }
}

PIMutex::~PIMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void PIMutex::lock()
{
    checkMutex(pthread_mutex_lock(&m_mutex), "pthread_mutex_lock");
}

void PIMutex::unlock()
{
    checkMutex(pthread_mutex_unlock(&m_mutex), "pthread_mutex_unlock");
}

bool PIMutex::try_lock()
{
    const int result = pthread_mutex_trylock(&m_mutex);
    if (result == EBUSY)
        return false;
    checkMutex(result, "pthread_mutex_trylock");
    return true;
}

RecursivePIMutex::RecursivePIMutex() : PIMutex(PTHREAD_MUTEX_RECURSIVE) {}

bool PIMutex::isHeldByCurrentThread() const
{
    // Reads glibc's own owner field without taking the lock. Other threads may change it
    // meanwhile, but none of them can store this thread's id there.
    thread_local const pid_t self = gettid();
    return m_mutex.__data.__owner == self;
}

} // namespace pf
