/*
 * Gives the calling thread a name and a priority, and wraps std::thread so that a new thread sets
 * both before its body runs. The full name lives in a thread-local variable and the kernel gets a
 * shortened copy. Priority 1.0 tries real-time scheduling first; lower values leave it and map to
 * a niceness.
 */
#include "Thread.h"

#include "AudioScheduling.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pf {

namespace {
constexpr int kKernelNameBytes = 15;

thread_local QString t_threadName;

// If byte maxBytes is in the middle of a character, the cut moves back to that character's first
// byte: a two-byte character at bytes 14 and 15 is dropped whole and 14 bytes remain.
QByteArray cutAtCharacter(const QByteArray &utf8, int maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    int end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

// Niceness has no effect under the FIFO and round-robin policies, so a thread has to be back on
// SCHED_OTHER before a niceness counts. True also when it was not real-time to begin with.
bool leaveRealTime()
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return true;
    // SCHED_OTHER accepts no priority but 0.
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) == 0;
}
} // namespace

QByteArray kernelThreadName(const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= kKernelNameBytes)
        return utf8;
    utf8 = name.simplified().remove(QLatin1Char(' ')).toUtf8();
    return cutAtCharacter(utf8, kKernelNameBytes);
}

void setCurrentThreadName(const QString &name)
{
    t_threadName = name;
    pthread_setname_np(pthread_self(), kernelThreadName(name).constData());
}

QString currentThreadName()
{
    if (!t_threadName.isEmpty())
        return t_threadName;
    char buffer[kKernelNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return QString::fromUtf8(buffer);
}

bool setCurrentThreadNice(int nice)
{
    nice = std::clamp(nice, -20, 19);
    // On Linux the niceness is per thread when addressed by thread id.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

bool setCurrentThreadPriority(double priority)
{
    // std::clamp would let a NaN through, and rounding it to a niceness has no defined result.
    if (std::isnan(priority))
        priority = 0.5;
    priority = std::clamp(priority, 0.0, 1.0);

    if (priority >= 1.0) {
        if (raiseCurrentThreadRealTime(currentThreadName()))
            return true;
        // Until RealtimeKit answers (or where it does not run), the best
        // niceness the thread may take at once.
        setCurrentThreadNice(-10);
        requestAudioScheduling(currentThreadId(), currentThreadName());
        return false;
    }

    leaveRealTime();
    // 0.0 -> 19, 0.5 -> 0, towards 1.0 -> -10.
    const int nice = priority <= 0.5 ? static_cast<int>(std::lround((0.5 - priority) / 0.5 * 19))
                                     : -static_cast<int>(std::lround((priority - 0.5) / 0.5 * 10));
    return setCurrentThreadNice(nice);
}

Thread::Thread(const QString &name, double priority, std::function<void()> body)
    : m_thread([name, priority, body = std::move(body)] {
          // The name comes first because priority 1.0 passes currentThreadName() on with its
          // request.
          setCurrentThreadName(name);
          setCurrentThreadPriority(priority);
          body();
      })
{
}

Thread &Thread::operator=(Thread &&other)
{
    // Assigning to a std::thread that is still joinable ends the program, so the old thread is
    // waited for first; this call can block for as long as its body runs.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::move(other.m_thread);
    return *this;
}

Thread::~Thread()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Thread::detachNew(const QString &name, double priority, std::function<void()> body)
{
    Thread(name, priority, std::move(body)).detach();
}

} // namespace pf
