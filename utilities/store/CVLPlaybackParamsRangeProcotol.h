#pragma once
// The ranges the playback controller allows for each parameter. Clamping of
// playback parameters asks its range source for them, so the limits follow
// the player in use rather than being fixed in the store.
#include "CVLPlaybackParamsRange.h"

class CVLPlaybackParamsRangeProcotol {
public:
    virtual ~CVLPlaybackParamsRangeProcotol() = default;
    virtual CVLPlaybackParamsRange tempoRange() const = 0;  // tempo change in percent
    virtual CVLPlaybackParamsRange pitchRange() const = 0;  // semitones
    virtual CVLPlaybackParamsRange panRange() const = 0;    // -1 left .. +1 right
    virtual CVLPlaybackParamsRange gainRange() const = 0;   // linear factor
    virtual CVLPlaybackParamsRange gainRangeDb() const = 0; // decibels
};
