#pragma once
// Scheduling for the threads that keep audio going (the device's callback,
// the thread that renders ahead of it): a desktop under load must not hold
// them back behind ordinary work.
//
// What a thread can get depends on the system, tried in this order:
//   - the real-time FIFO policy set directly, where the process may
//     (RLIMIT_RTPRIO above 0, or the capability to set it);
//   - real-time round-robin through RealtimeKit (org.freedesktop.RealtimeKit1
//     on the system bus), where it runs: how an ordinary desktop user gets it;
//   - the lowest niceness the user may set (RealtimeKit's high priority, or
//     RLIMIT_NICE);
//   - nothing: the thread runs as it is. Playback never fails for that.
// Which one a thread of a name got is logged once per process.
#include <QString>

#include <sys/types.h>

namespace pf {

enum class AudioSchedule {
    Unchanged,
    Nice,        // a raised (lower) niceness
    RealTimeKit, // real-time, granted by RealtimeKit
    RealTime,    // real-time, set by the process itself
};

QString audioScheduleName(AudioSchedule schedule);

// Raises thread `tid` of this process (a kernel thread ID, gettid()). May
// wait for the system bus (at most about a second): never call it on an
// audio thread; requestAudioScheduling does it for one.
[[nodiscard]] AudioSchedule raiseThreadForAudio(pid_t tid, const QString &name);

// The real-time FIFO policy for the calling thread, where the process may set
// it itself (no bus involved: safe at a thread's start). Logged once when
// granted; false otherwise, and the caller may requestAudioScheduling.
[[nodiscard]] bool raiseCurrentThreadRealTime(const QString &name);

// raiseThreadForAudio on a background thread: returns at once. `name` names
// the thread in the log line.
void requestAudioScheduling(pid_t tid, const QString &name);

// The thread ID the kernel knows the calling thread by.
pid_t currentThreadId();

} // namespace pf
