#pragma once
// The ranges a playback controller allows, fixed for tests of what clamps
// typed playback parameters.
#include "CVLPlaybackParamsRangeProcotol.h"

namespace controlstest {

class PlaybackRangesStub : public CVLPlaybackParamsRangeProcotol {
public:
    CVLPlaybackParamsRange tempoRange() const override { return {-50, 100}; }
    CVLPlaybackParamsRange pitchRange() const override { return {-24, 24}; }
    CVLPlaybackParamsRange panRange() const override { return {-1, 1}; }
    CVLPlaybackParamsRange gainRange() const override { return {0, 4}; }
    CVLPlaybackParamsRange gainRangeDb() const override { return {-96, 12}; }
};

} // namespace controlstest
