#pragma once
// What the player asks of the marks-and-loops engine's input side while it
// plans reads. The player calls it only with its own lock released, since the
// engine's actions call back into the player's inserts and seeks.
#include "CVLAudioPlayerModes.h"

#include <cstdint>
#include <limits>

class CVLAudioPlaybackEngineInput {
public:
    // Action-frame codes.
    static constexpr int64_t kExecuteNow = -1;
    static constexpr int64_t kNoActionAhead = std::numeric_limits<int64_t>::max();

    virtual ~CVLAudioPlaybackEngineInput() = default;
    // The song frame of the next input-side action, or one of the codes above.
    virtual int64_t inputActionFrame() = 0;
    // Executes the actions due at `frame`; answers the next action frame.
    virtual int64_t inputExecuteActionsAtFrame(int64_t frame, int playingMode, bool userInitiated) = 0;
    // Reading has been planned up to `frame`.
    virtual void inputReadToFrame(int64_t frame) = 0;
    // The read position moved to `frame`; answers the next action frame.
    virtual int64_t inputSeekedToFrame(int64_t frame) = 0;
    // How loop delays are measured: 2 is song time (they stretch with the
    // tempo), anything else clock time.
    virtual CVLLoopDelayType loopDelayType() { return CVLLoopDelayType::None; }
    // The output side: an action planned with the audio is heard now (main thread).
    virtual void outputExecuteAction(uint64_t action) { (void)action; }

    // ---- what an offline export asks (main thread) ----
    // The range the engine plays once, in seconds of song time.
    virtual void setPlaybackRangeTimes(double /*startTime*/, double /*endTime*/) {}
    virtual int64_t playbackStartFrame() const { return 0; }
    // -1: the song's end.
    virtual int64_t playbackEndFrame() const { return -1; }
    // Rebuilds the engine's actions at once.
    virtual void updateNow() {}
    // The song's own range and loop delay again, after an export.
    virtual void resetControls() {}
    virtual bool isStereoSeparationEnabled() const { return false; }
    // Whether an export of that range must render to leave out the stretches Skip marks cut.
    virtual bool exportSkipsPartsForRange(bool /*exportLoop*/, double /*startTime*/, double /*endTime*/)
    {
        return false;
    }
};
