/*
 * Formats log lines and writes them to standard output. A call to log reads the time from the
 * replaceable clock, or from the system when none is set, has line build the text, then writes and
 * flushes it.
 */
#include "Logger.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>

namespace {

// Guards g_loggerClock, which one thread may replace while another is logging.
std::mutex g_loggerClockLock;
Logger::Clock g_loggerClock;

timespec loggerNow()
{
    {
        std::lock_guard lock(g_loggerClockLock);
        // The clock runs with the lock held, so it must not log or call setClock itself: the mutex
        // is not recursive.
        if (g_loggerClock)
            return g_loggerClock();
    }
    timespec when{};
    clock_gettime(CLOCK_REALTIME, &when);
    return when;
}

} // namespace

QByteArray Logger::line(const QString &message, const QString &module, const timespec &when)
{
    tm local{};
    const time_t seconds = when.tv_sec;
    // If the conversion fails, the zeroed fields print as 1900-01-00 00:00:00.
    if (!localtime_r(&seconds, &local))
        local = tm{};
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d.%ld M<", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, long(when.tv_nsec));
    QByteArray text(stamp);
    text += module.toUtf8();
    text += ">: ";
    text += message.toUtf8();
    return text;
}

void Logger::log(const QString &message, const QString &module, const char *, const char *, int)
{
    QByteArray text = line(message, module, loggerNow());
    text += '\n';
    // One write per line: stdio locks the stream for it, so lines from
    // several threads never mix inside a line.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void Logger::setClock(Clock clock)
{
    std::lock_guard lock(g_loggerClockLock);
    g_loggerClock = std::move(clock);
}
