/*
 * Holds the one installed provider for the whole process behind a mutex, so install and current
 * can be called from different threads.
 */
#include "CVLEqualizerViewsProvider.h"

#include <mutex>

namespace {
std::mutex &providerMutex()
{
    static std::mutex m;
    return m;
}
std::shared_ptr<CVLEqualizerViewsProvider> &installedProvider()
{
    static std::shared_ptr<CVLEqualizerViewsProvider> p;
    return p;
}
} // namespace

std::shared_ptr<CVLEqualizerViewsProvider>
CVLEqualizerViewsProvider::install(std::shared_ptr<CVLEqualizerViewsProvider> provider)
{
    const std::lock_guard lock(providerMutex());
    // After the swap the parameter holds the provider that was installed before.
    std::swap(installedProvider(), provider);
    return provider;
}

std::shared_ptr<CVLEqualizerViewsProvider> CVLEqualizerViewsProvider::current()
{
    const std::lock_guard lock(providerMutex());
    return installedProvider();
}
