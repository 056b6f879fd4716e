#pragma once
// The marks-and-loops engine's shared vocabulary: parameter types, planned and
// running parameter values, action types and the slicing of the timeline.
#include <array>
#include <cstdint>
#include <limits>

// "Not found" and "no limit" of the engine's indexes and counts.
inline constexpr int64_t kCVLAudioPlaybackNotFound = std::numeric_limits<int64_t>::max();

// The timeline is cut into slices of 8192 frames: slice number = frame >> 13.
inline constexpr int kCVLAudioPlaybackSliceShift = 13;
inline constexpr int64_t sliceNumberForFrame(int64_t frame)
{
    return frame >> kCVLAudioPlaybackSliceShift;
}

// Parameter types the engine changes at marks (numbered as in the stored
// parameter sets): 0 tempo, 1 pitch, 2 music gain, 3 music pan, 4 input gain,
// 5 input pan.
inline constexpr int kCVLAudioPlaybackParamTypeCount = 6;

enum CVLAudioParameterChangeType : int32_t {
    CVLAudioParameterChangeNone = 0,
    CVLAudioParameterChangeAbsolute = 1,    // move to the value
    CVLAudioParameterChangeIncremental = 2, // add the value
};

struct CVLAudioParameterChangeStruct {
    int32_t type = CVLAudioParameterChangeNone;
    float value = 0.0f;
    friend bool operator==(const CVLAudioParameterChangeStruct &, const CVLAudioParameterChangeStruct &) = default;
};
using CVLAudioParameterChanges = std::array<CVLAudioParameterChangeStruct, kCVLAudioPlaybackParamTypeCount>;

// The engine's running value of one parameter.
struct CVLAudioParameterValueStruct {
    float value = 0.0f;
    bool changed = false; // differs from the song's own value: write it back
    int64_t frameOfLastChange = -1;
    int64_t frameOfFirstChangeForMark = -1;
};
struct CVLAudioParametersStruct {
    std::array<CVLAudioParameterValueStruct, kCVLAudioPlaybackParamTypeCount> paramValue{};
};

enum CVLAudioPlaybackActionType : int32_t {
    CVLAudioPlaybackActionNone = 0, // a searching action
    CVLAudioPlaybackActionEnd = 1,
    CVLAudioPlaybackActionStop = 2,
    CVLAudioPlaybackActionJump = 3,
    CVLAudioPlaybackActionDelay = 4,
    CVLAudioPlaybackActionSkip = 5,
    CVLAudioPlaybackActionChange = 6,
    CVLAudioPlaybackActionBlock = 7,
    CVLAudioPlaybackActionMark = 8,
    CVLAudioPlaybackActionSegue = 9,
    CVLAudioPlaybackActionNonLoopMark = 10,
    CVLAudioPlaybackActionLoopMarkEnd = 11,
    CVLAudioPlaybackActionLoop = 12,
    CVLAudioPlaybackActionUpNext = 13,
    CVLAudioPlaybackActionLoopTrainer = 14,
};

// Bits of a loop action's `loopChanges`.
enum CVLAudioPlaybackLoopChange : uint64_t {
    CVLAudioPlaybackLoopChangeEnabled = 1,
    CVLAudioPlaybackLoopChangeType = 2,
    CVLAudioPlaybackLoopChangeStart = 4,
    CVLAudioPlaybackLoopChangeEnd = 8,
};
