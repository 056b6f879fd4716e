#include "Peak.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Every decoded sample of a song passes here twice during analysis. The
// baseline x86-64 vector set has no unsigned 32-bit maximum, so the loop pays
// four instructions to emulate one; a copy for processors with AVX2 (chosen
// once, when the program loads) does eight samples in one. The sanitizers
// instrument the loader's chooser before they are set up, so their builds
// keep the one copy.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define PF_PEAK_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#else
#define PF_PEAK_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef PF_PEAK_CLONES
#define PF_PEAK_CLONES
#endif

namespace pf::dsp {

PF_PEAK_CLONES float peakMagnitude(const float *samples, std::size_t count)
{
    // Without its sign bit a float orders like its bits as an unsigned
    // integer, and an integer maximum vectorizes where a float one (with its
    // NaN rules) does not. Bits above infinity's are NaNs: they count as 0.
    constexpr uint32_t kMagnitude = 0x7fffffffu, kInfinity = 0x7f800000u;
    uint32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        bits &= kMagnitude;
        bits &= 0u - uint32_t(bits <= kInfinity); // a mask, not a branch: the loop stays one reduction
        largest = std::max(largest, bits);
    }
    float peak;
    std::memcpy(&peak, &largest, sizeof peak);
    return peak;
}

} // namespace pf::dsp
