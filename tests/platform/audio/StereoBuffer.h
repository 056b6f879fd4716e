#pragma once
// Two non-interleaved float channels wrapped in a buffer list, for rendering in tests.
#include "AudioTypes.h"

#include <cstdint>
#include <vector>

namespace pftest {

struct Stereo {
    explicit Stereo(uint32_t frames) : l(frames), r(frames)
    {
        list.count = 2;
        list.buffers[0] = {1, frames * 4, l.data()};
        list.buffers[1] = {1, frames * 4, r.data()};
    }
    std::vector<float> l, r;
    pf::AudioBufferList list;
};

} // namespace pftest
