#pragma once
// The audio format everything starts from until a file or a device says
// otherwise: 44.1 kHz stereo. Units, devices, the file reader and writer and
// the filter designer all take it from here.
#include <cstdint>

namespace pf {

inline constexpr double kDefaultSampleRate = 44100.0;
inline constexpr uint32_t kDefaultChannelCount = 2;

} // namespace pf
