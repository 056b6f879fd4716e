#pragma once
// 'aufx' 'dist': the multi-stage distortion of dsp::Distortion as a unit, in
// place on float non-interleaved audio of one or two channels (input and
// output formats are the same; setting one sets both).
//
// Parameters 0–15, all in the global scope, element 0, numbered as
// dsp::DistortionParameter: delay ms (0.1–500), decay dB per repeat
// (0.1–50), delay mix %, decimation %, rounding %, decimation mix %, linear
// (0–1), squared (0–20) and cubic (0–20) terms, polynomial mix %, ring
// frequencies 1 and 2 (0.5–8000 Hz), ring balance (0–100), ring mix %,
// soft-clip gain dB (−80–20), final mix %. Sets clamp into these ranges; other
// numbers or scopes answer InvalidParameter.
#include "AudioUnit.h"
#include "Distortion.h"

namespace pf {

class DistortionUnit : public AudioUnit {
public:
    DistortionUnit();

    AudioStatus setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                            uint32_t size) override;
    AudioStatus reset(AudioScope scope = Scope::Global, uint32_t element = 0) override;

protected:
    AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                          AudioBufferList *data) override;
    ParameterSlot parameterSlot(AudioParameterId id, AudioScope scope, uint32_t element) override;
    bool acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &format) const override;

private:
    dsp::Distortion m_distortion;
};

} // namespace pf
