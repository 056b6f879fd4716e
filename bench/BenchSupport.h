#pragma once
// Helpers every benchmark of the audio layers shares.
#include "AudioTypes.h"

#include <cstdio>
#include <cstdlib>

namespace benchsupport {

// Set-up steps must work: a bench of a half-built graph measures nothing.
inline void require(pf::AudioStatus status, const char *step)
{
    if (status != 0) {
        std::fprintf(stderr, "%s failed: %d\n", step, int(status));
        std::abort();
    }
}

} // namespace benchsupport
