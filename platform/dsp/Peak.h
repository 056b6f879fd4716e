#pragma once
// The largest magnitude among samples, in a loop that vectorizes: waveform
// peaks and sample peaks are taken over every decoded sample of a song.
#include <cstddef>

namespace pf::dsp {

// The largest |x| of `count` samples; 0 for none. NaNs are passed over;
// infinities count.
[[nodiscard]] float peakMagnitude(const float *samples, std::size_t count);

} // namespace pf::dsp
