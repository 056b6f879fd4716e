#include "AudioScheduling.h"

#include "DispatchQueue.h"
#include "Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pf {

namespace {

// Above ordinary work, below what the system's own real-time threads use.
constexpr int kRealTimePriority = 60;
// RealtimeKit's own ceiling is lower (20 unless configured); it is asked for
// the most it allows up to this.
constexpr int kRealTimeKitPriority = 20;
// A nice level as high as a sound server's own.
constexpr int kAudioNice = -11;
// A bus answer waited for; RealtimeKit answers in milliseconds when it runs.
constexpr int kBusTimeoutMs = 1000;

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");

int fifoPriority()
{
    rlimit limit{};
    int priority = std::min(kRealTimePriority, sched_get_priority_max(SCHED_FIFO));
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        priority = std::min<int>(priority, int(limit.rlim_cur));
    return std::max(priority, sched_get_priority_min(SCHED_FIFO));
}

bool setFifo(pid_t tid)
{
    sched_param param{};
    param.sched_priority = fifoPriority();
    return sched_setscheduler(tid, SCHED_FIFO, &param) == 0;
}

QVariant realTimeKitProperty(QDBusConnection &bus, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.RealtimeKit1") << name;
    const QDBusMessage answer = bus.call(get, QDBus::Block, kBusTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    return answer.arguments().constFirst().value<QDBusVariant>().variant();
}

// A real-time thread that runs past its budget without blocking is sent
// SIGXCPU first: it goes back to the ordinary policy instead of the process
// being killed at the hard limit.
void leaveRealTimeOnBudget(int)
{
    sched_param param{};
    sched_setscheduler(0, SCHED_OTHER, &param);
}

bool callRealTimeKit(QDBusConnection &bus, const QString &method, pid_t tid, const QVariant &value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    call << QVariant::fromValue<qulonglong>(qulonglong(tid)) << value;
    const QDBusMessage answer = bus.call(call, QDBus::Block, kBusTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

AudioSchedule viaRealTimeKit(pid_t tid)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return AudioSchedule::Unchanged;
    // RealtimeKit grants real-time only to a process that limits how long a
    // real-time thread may run without blocking.
    const QVariant budget = realTimeKitProperty(bus, QStringLiteral("RTTimeUSecMax"));
    const QVariant ceiling = realTimeKitProperty(bus, QStringLiteral("MaxRealtimePriority"));
    if (budget.isValid() && ceiling.isValid()) {
        const rlim_t hard = rlim_t(std::max<qlonglong>(budget.toLongLong(), 1000));
        rlimit limit{};
        if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > hard)) {
            struct sigaction action {};
            action.sa_handler = leaveRealTimeOnBudget;
            sigemptyset(&action.sa_mask);
            sigaction(SIGXCPU, &action, nullptr);
            limit.rlim_max = hard;
            limit.rlim_cur = hard / 2;
            setrlimit(RLIMIT_RTTIME, &limit);
        }
        const int priority = std::clamp(ceiling.toInt(), 1, kRealTimeKitPriority);
        if (callRealTimeKit(bus, QStringLiteral("MakeThreadRealtime"), tid, QVariant::fromValue(quint32(priority))))
            return AudioSchedule::RealTimeKit;
    }
    const QVariant floor = realTimeKitProperty(bus, QStringLiteral("MinNiceLevel"));
    const int nice = floor.isValid() ? std::max(floor.toInt(), kAudioNice) : kAudioNice;
    if (callRealTimeKit(bus, QStringLiteral("MakeThreadHighPriority"), tid, QVariant::fromValue(qint32(nice))))
        return AudioSchedule::Nice;
    return AudioSchedule::Unchanged;
}

bool raiseNice(pid_t tid)
{
    // RLIMIT_NICE of n lets the niceness go down to 20 - n.
    rlimit limit{};
    int lowest = 0;
    if (getrlimit(RLIMIT_NICE, &limit) == 0)
        lowest = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
    for (int nice = kAudioNice; nice < 0; ++nice) {
        if (nice < lowest)
            continue;
        if (setpriority(PRIO_PROCESS, id_t(tid), nice) == 0)
            return true;
    }
    return false;
}

void logOnce(const QString &name, AudioSchedule schedule)
{
    static QMutex mutex;
    static QSet<QString> logged;
    const QString key = name + u'\n' + audioScheduleName(schedule);
    {
        QMutexLocker locker(&mutex);
        if (logged.contains(key))
            return;
        logged.insert(key);
    }
    PF_LOG(QStringLiteral("Audio thread \"%1\": %2").arg(name, audioScheduleName(schedule)));
}

} // namespace

QString audioScheduleName(AudioSchedule schedule)
{
    switch (schedule) {
    case AudioSchedule::RealTime:
        return QStringLiteral("real-time (FIFO)");
    case AudioSchedule::RealTimeKit:
        return QStringLiteral("real-time (RealtimeKit)");
    case AudioSchedule::Nice:
        return QStringLiteral("raised niceness");
    case AudioSchedule::Unchanged:
        break;
    }
    return QStringLiteral("ordinary scheduling (no real-time or raised priority allowed)");
}

pid_t currentThreadId()
{
    return gettid();
}

AudioSchedule raiseThreadForAudio(pid_t tid, const QString &name)
{
    AudioSchedule got = AudioSchedule::Unchanged;
    if (setFifo(tid))
        got = AudioSchedule::RealTime;
    else if (errno == ESRCH)
        return got; // the thread has ended (a stream stopped at once): nothing to raise, nothing to say
    else if (AudioSchedule kit = viaRealTimeKit(tid); kit != AudioSchedule::Unchanged)
        got = kit;
    else if (raiseNice(tid))
        got = AudioSchedule::Nice;
    logOnce(name, got);
    return got;
}

bool raiseCurrentThreadRealTime(const QString &name)
{
    // Through pthreads, which keeps what it reports of the thread in step.
    sched_param param{};
    param.sched_priority = fifoPriority();
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        return false;
    logOnce(name, AudioSchedule::RealTime);
    return true;
}

void requestAudioScheduling(pid_t tid, const QString &name)
{
    static const std::shared_ptr<DispatchQueue> queue =
        DispatchQueue::create(QStringLiteral("com.corvellasoft.audioScheduling"));
    queue->async([tid, name] { (void)raiseThreadForAudio(tid, name); }); // logged there
}

} // namespace pf
