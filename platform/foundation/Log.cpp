/*
 * Builds one text line per event and passes it to a sink shared by the whole process, and in one
 * of the two writers to standard error as well. A mutex guards the sink. Both writers copy it
 * under the lock and call the copy after unlocking, so a sink can replace itself without a
 * deadlock.
 */
#include "Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace pf {
namespace {
std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> s;
    return s;
}
std::atomic<bool> toStderr{true};
} // namespace

void log(const char *function, const QString &message)
{
    // Both arguments are filled in at one pass, so a "%1" inside the message stays as it is.
    const QString line = QStringLiteral("%1 %2").arg(QString::fromUtf8(function ? function : "?"), message);
    if (toStderr.load(std::memory_order_relaxed)) {
        const QByteArray utf8 = line.toUtf8();
        std::fprintf(stderr, "%s\n", utf8.constData());
    }
    std::function<void(const QString &)> s;
    {
        std::lock_guard lock(sinkMutex());
        s = sink();
    }
    if (s)
        s(line);
}

void trace(const char *function, const QString &message)
{
    std::function<void(const QString &)> s;
    {
        std::lock_guard lock(sinkMutex());
        s = sink();
    }
    if (s)
        s(QStringLiteral("%1 %2").arg(QString::fromUtf8(function ? function : "?"), message));
}

void setLogSink(std::function<void(const QString &line)> s)
{
    std::lock_guard lock(sinkMutex());
    // A call that has already copied the previous sink may still run it after this returns.
    sink() = std::move(s);
}

void setLogToStderr(bool enabled)
{
    toStderr.store(enabled, std::memory_order_relaxed);
}

} // namespace pf
