#pragma once
// The main-thread timers of the playback controller (the delayed-play
// countdown, the trainer's messages, the secondary selection's hiding) are
// made through a source, so that a test advances time itself instead of
// waiting a countdown out.
#include <functional>
#include <memory>

class PlaybackTimer {
public:
    virtual ~PlaybackTimer() = default;
    // Stops the timer for good; it never fires afterwards.
    virtual void invalidate() = 0;
};

// Makes a timer that calls `fire` after `seconds`, and again every `seconds`
// when `repeats`. Called on the main thread; `fire` runs there.
using PlaybackTimerSource =
    std::function<std::shared_ptr<PlaybackTimer>(double seconds, bool repeats, std::function<void()> fire)>;

// The source in use when none is installed: a QTimer on the main thread.
[[nodiscard]] std::shared_ptr<PlaybackTimer> makeMainThreadPlaybackTimer(double seconds, bool repeats,
                                                                         std::function<void()> fire);
