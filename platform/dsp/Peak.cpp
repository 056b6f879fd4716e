#include "Peak.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pf::dsp {

float peakMagnitude(const float *samples, std::size_t count)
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
