#pragma once
// One row per pan mode (and one the render side does not know) for the song
// and input paths: left carries 1, right 0.5 before the pan.
#include "AudioProcessor.h"

namespace enginetest {

struct PanPathRow {
    int mode;
    float pan;
    float left, right;
};

inline constexpr float kPanPathLeft = 1.0f, kPanPathRight = 0.5f;
inline constexpr PanPathRow kPanPathRows[] = {
    {AudioPanModeBalance, 0.5f, 0.5f, 0.5f},        {AudioPanModeBalance, -2.0f, 1.0f, 0.0f}, // beyond -1 acts as -1
    {AudioPanModeBalanceMono, 0.5f, 0.375f, 0.75f}, {AudioPanModePan, 1.0f, 0.5f, 0.5f}, // both carry the right channel
    {AudioPanModePan, -0.5f, 1.0f, 0.75f},          {7, 1.0f, 1.0f, 0.5f},               // unknown mode: unchanged
};

} // namespace enginetest
