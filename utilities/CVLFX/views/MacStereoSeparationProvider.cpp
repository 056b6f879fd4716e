#include "MacStereoSeparationProvider.h"

namespace {

// Set by the program's start and by tests, read when a panel is made: both
// on the main thread.
std::shared_ptr<MacStereoSeparationProvider> &installedProvider()
{
    static std::shared_ptr<MacStereoSeparationProvider> provider;
    return provider;
}

} // namespace

MacStereoSeparationProvider::~MacStereoSeparationProvider() = default;

void MacStereoSeparationProvider::install(std::shared_ptr<MacStereoSeparationProvider> provider)
{
    installedProvider() = std::move(provider);
}

std::shared_ptr<MacStereoSeparationProvider> MacStereoSeparationProvider::installed()
{
    return installedProvider();
}
