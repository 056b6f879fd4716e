#pragma once
// What the marks-and-loops engine asks of the song player: segments pushed
// into its processing pipeline, seeks of its reading position, and where it
// stands. The engine calls these from the processing thread with none of its
// own locks but `sliceLock` held; the player takes its own lock inside.
#include <cstdint>

class CVLAudioPlaybackEnginePlayer {
public:
    virtual ~CVLAudioPlaybackEnginePlayer() = default;

    virtual void engineInsertDelay(double seconds, bool forLoop) = 0;
    virtual void engineInsertStop() = 0;
    virtual void engineInsertLoopOnceEnd() = 0;
    virtual void engineInsertEndOfFile() = 0;
    // Marks the audio at the processing position with an output action.
    virtual void engineInsertOutputAction(uint64_t action) = 0;
    virtual void engineSeekToFrame(int64_t frame) = 0;
    // Drops a pending stop at the end of a loop-once pass and plays on.
    virtual void engineAbortLoopOnceEnd() = 0;

    // 0 idle, 1 playing, 2 exporting.
    virtual int playingMode() const = 0;
    virtual int64_t playbackProcessFileFrame() const = 0;
    // The heard position.
    virtual int64_t currentFrame() const = 0;
    virtual double framesPerSecond() const = 0;
};
