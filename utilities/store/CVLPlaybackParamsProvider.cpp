/*
 * Keeps one process-wide record of where parameter ranges and defaults come from, behind a mutex
 * shared by the writer and the readers.
 */
#include "CVLPlaybackParamsProvider.h"

#include <mutex>

namespace CVLPlaybackParamsProvider {
namespace {

struct Shared {
    std::mutex lock;
    std::weak_ptr<const CVLPlaybackParamsRangeProcotol> ranges;
    pf::WeakObjectRef defaults;
    QString keyPath;
};

Shared &shared()
{
    // Constructed on first call, so callers don't depend on the initialisation order of other
    // statics.
    static Shared instance;
    return instance;
}

} // namespace

void setShared(const std::shared_ptr<const CVLPlaybackParamsRangeProcotol> &ranges, const pf::ObjectRef &defaultsSource,
               const QString &defaultsKeyPath)
{
    Shared &s = shared();
    const std::lock_guard guard(s.lock);
    s.ranges = ranges;
    s.defaults = defaultsSource;
    s.keyPath = defaultsKeyPath;
}

std::shared_ptr<const CVLPlaybackParamsRangeProcotol> ranges()
{
    Shared &s = shared();
    const std::lock_guard guard(s.lock);
    // The strong reference keeps the ranges alive while the caller holds it; null before
    // installation or once their owner has gone.
    return s.ranges.lock();
}

pf::ObjectRef defaultsSource()
{
    Shared &s = shared();
    const std::lock_guard guard(s.lock);
    return s.defaults.lock();
}

QString defaultKeyPath(const QString &parameterKey)
{
    Shared &s = shared();
    const std::lock_guard guard(s.lock);
    // Path "a.b" with key "tempo" gives "a.b.tempo".
    return s.keyPath.isEmpty() ? parameterKey : s.keyPath + QLatin1Char('.') + parameterKey;
}

} // namespace CVLPlaybackParamsProvider
