/*
 * Keeps one process-wide recorder and a flag beside it, so a report takes the lock only while the
 * flag is set.
 */
#include "ValueTrace.h"

#include <mutex>

namespace pf {

namespace {

std::mutex &recorderLock()
{
    static std::mutex lock;
    return lock;
}

ValueTrace::Recorder &installedRecorder()
{
    static ValueTrace::Recorder recorder;
    return recorder;
}

} // namespace

std::atomic<bool> ValueTrace::s_on{false};

void ValueTrace::setRecorder(Recorder recorder)
{
    std::lock_guard lock(recorderLock());
    s_on.store(bool(recorder), std::memory_order_relaxed);
    installedRecorder() = std::move(recorder);
}

void ValueTrace::record(const char *layer, double value)
{
    std::lock_guard lock(recorderLock());
    // Tracing may have been turned off since the flag was read. The recorder runs under the lock,
    // so it must not report or install one itself.
    if (const auto &recorder = installedRecorder())
        recorder(layer, value);
}

} // namespace pf
