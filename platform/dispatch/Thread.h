#pragma once
// Named threads with a scheduling priority.
//
// Priorities run from 0.0 (lowest) through 0.5 (the normal priority) to 1.0
// (highest). 1.0 is for audio work (AudioScheduling.h): the real-time FIFO
// policy where the process may set it; otherwise a raised niceness if
// permitted at once, and RealtimeKit is asked in the background. Below
// 0.5 the thread's niceness rises up to 19 at 0.0, which is always allowed.
#include <QByteArray>
#include <QString>
#include <functional>
#include <thread>

namespace pf {

// The kernel keeps at most 15 bytes of a thread's name. Longer names lose
// their spaces first ("Audio Notifications" -> "AudioNotifications") and are
// then cut at a character boundary ("AudioNotificati").
QByteArray kernelThreadName(const QString &name);

// Names the calling thread: the full name for currentThreadName(), the short
// form for the kernel (ps, top, debuggers).
void setCurrentThreadName(const QString &name);
// The full name given to setCurrentThreadName on this thread, else the
// kernel's name of the thread.
QString currentThreadName();

// Sets the calling thread's priority (see above). Answers whether the thread
// got what was asked: false after a fallback (real-time refused, or a
// niceness below 0 refused).
bool setCurrentThreadPriority(double priority);
// Sets the calling thread's niceness (-20 .. 19); answers whether allowed.
bool setCurrentThreadNice(int nice);

// A thread that names itself and sets its priority before it runs the body.
// Like std::jthread, a thread still joinable when destroyed is joined.
class Thread {
public:
    Thread() = default;
    Thread(const QString &name, double priority, std::function<void()> body);
    Thread(Thread &&) = default;
    Thread &operator=(Thread &&other);
    ~Thread();

    bool joinable() const { return m_thread.joinable(); }
    void join() { m_thread.join(); }
    void detach() { m_thread.detach(); }

    // Starts a thread nobody joins.
    static void detachNew(const QString &name, double priority, std::function<void()> body);

private:
    std::thread m_thread;
};

} // namespace pf
