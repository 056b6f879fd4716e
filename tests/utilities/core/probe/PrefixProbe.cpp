// A shared library that tags the main queue when loaded, as the media-player
// library does. It resolves CVLPrefixSetup from the program that loads it.
#include "CVLDispatchManager.h"

CVL_PREFIX_SETUP_AT_LOAD()

namespace {
bool g_ran = false;
__attribute__((constructor(200))) void markRan()
{
    g_ran = true;
}
} // namespace

extern "C" __attribute__((visibility("default"))) bool cvlPrefixProbeRan()
{
    return g_ran;
}
