#pragma once
// The player's quality, its mode and the engine's loop delay as the C++ code
// passes them. Their numbers are the stored and observed ones: a record keeps
// the number, key-value coding hands out the number, and a number read from
// outside is converted as it is, so one the code does not name passes through
// unchanged and is treated there as before.
#include <cstdint>

// The stretcher's quality: the stored keys "Better" (0) and "Best" (1).
enum class CVLAudioQuality : int {
    Better = 0, // the lighter stretcher, the narrower tempo and pitch ranges
    Best = 1,   // the full stretcher and ranges
};

// What the player's graphs run. 1 and 2 are only asked for: the player takes
// 1 as 0 and 2 as 3, so they are never current.
enum class CVLPlayerMode : int {
    Playback = 0,           // the song; the device runs while it plays or in silence mode
    PlaybackAlwaysOn = 1,   // asked for: taken as Playback
    FuseboxAsked = 2,       // asked for: taken as Fusebox
    Fusebox = 3,            // the song and the live input, the device always running
    Export = 4,             // the offline render into a file
    PlaybackInputBuffer = 5 // the song at the live input's device buffer, running as Playback does
};

// Whether and how a loop waits before it plays again (a song's stored number).
enum class CVLLoopDelayType : int {
    None = 0,
    Fixed = 1,      // the configured seconds
    LoopLength = 2, // as long as the loop itself, at the tempo heard
};

[[nodiscard]] constexpr int toStored(CVLAudioQuality quality)
{
    return static_cast<int>(quality);
}
[[nodiscard]] constexpr int toStored(CVLPlayerMode mode)
{
    return static_cast<int>(mode);
}
[[nodiscard]] constexpr int toStored(CVLLoopDelayType type)
{
    return static_cast<int>(type);
}
