/*
 * Ends a failed check either in an abort with the message on stderr or in one log line per site
 * and round, steered by two process-wide atomics.
 */
#include "Assert.h"

#include "Log.h"

#include <cstdio>
#include <cstdlib>

namespace pf {
namespace {
#ifdef NDEBUG
constexpr AssertMode kBuildMode = AssertMode::LogOnce;
#else
constexpr AssertMode kBuildMode = AssertMode::Abort;
#endif
std::atomic<AssertMode> currentMode{kBuildMode};
// Starts at 1 because a fresh site holds 0, so its first failure differs and is logged.
std::atomic<unsigned> currentRound{1};
} // namespace

AssertMode assertMode()
{
    return currentMode.load(std::memory_order_relaxed);
}

void startAssertReportRound()
{
    // Makes the marks left in the sites stale without having to visit them.
    currentRound.fetch_add(1, std::memory_order_relaxed);
}

AssertMode setAssertMode(AssertMode mode)
{
    return currentMode.exchange(mode, std::memory_order_relaxed);
}

void assertFailed(AssertSite &site, const char *function, const char *condition, const QString &message)
{
    const QString line = QStringLiteral("%1 (%2 failed at %3:%4)")
                             .arg(message, QString::fromUtf8(condition), QString::fromUtf8(site.file))
                             .arg(site.line);
    if (assertMode() == AssertMode::Abort) {
        std::fprintf(stderr, "%s %s\n", function, line.toUtf8().constData());
        // abort() need not flush streams, so the message goes out first.
        std::fflush(stderr);
        std::abort();
    }
    const unsigned round = currentRound.load(std::memory_order_relaxed);
    // One exchange marks the site and fetches the old mark, so of threads failing here together in
    // one round only one logs: in round 1 the first gets 0, the next 1.
    if (site.reportedInRound.exchange(round, std::memory_order_relaxed) != round)
        log(function, line);
}

} // namespace pf
