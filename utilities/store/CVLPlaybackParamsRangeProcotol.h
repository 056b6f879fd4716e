#pragma once
// The ranges the playback controller allows for each parameter. Clamping of
// playback parameters asks its range source for them, so the limits follow
// the player in use rather than being fixed in the store.
#include "CVLPlaybackParamsRange.h"

class CVLPlaybackParamsRangeProcotol {
public:
    virtual ~CVLPlaybackParamsRangeProcotol() = default;
    [[nodiscard]] virtual CVLPlaybackParamsRange tempoRange() const = 0;  // tempo change in percent
    [[nodiscard]] virtual CVLPlaybackParamsRange pitchRange() const = 0;  // semitones
    [[nodiscard]] virtual CVLPlaybackParamsRange panRange() const = 0;    // -1 left .. +1 right
    [[nodiscard]] virtual CVLPlaybackParamsRange gainRange() const = 0;   // linear factor
    [[nodiscard]] virtual CVLPlaybackParamsRange gainRangeDb() const = 0; // decibels
};
