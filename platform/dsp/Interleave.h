#pragma once
// Two channel buffers to one interleaved stereo buffer and back, plain loops
// that the compiler vectorizes. Buffers of the two sides must not overlap.
#include <cstdint>

namespace pf::dsp {

inline void interleave(const float *__restrict left, const float *__restrict right, float *__restrict out,
                       uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

inline void deinterleave(const float *__restrict in, float *__restrict left, float *__restrict right, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
}

} // namespace pf::dsp
