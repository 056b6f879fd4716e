#pragma once
// 'aufx' 'nbeq': up to 16 filter bands in series plus a global gain, in place
// on float non-interleaved audio of one or two channels (input and output
// formats are the same; setting one sets both).
//
// Parameters, all in the global scope, element 0: global gain (dB), and per
// band b: bypass (1000 + b), filter type (2000 + b), frequency in Hz
// (3000 + b), gain in dB (4000 + b), bandwidth (5000 + b) in octaves, or for
// the resonant types a resonance of 0.05–5 that maps linearly onto the
// design's Q (0.0625–4) or shelf slope (0.25–4). Each type has the design the
// in-process equalizer bands use, so a curve drawn from those is the sound
// heard here: Parametric is an order-2 Butterworth band shelf and Band Stop an
// order-2 Butterworth band stop, both over the Hz width of the span centred
// on the frequency whose ends lie the bandwidth's octaves apart; Band Pass is a cookbook band pass. Property 2200 is
// the number of bands in use, 2201 the most there can be.
//
// Parameter changes (any thread) mark their band; the render thread redesigns
// marked bands before it filters, so coefficients change between buffers (or
// between 32-frame slices of a ramp) and never under a running filter.
#include "AudioUnit.h"
#include "Biquad.h"

namespace pf {

class EqualizerUnit : public AudioUnit {
public:
    static constexpr uint32_t kMaxBands = 16;
    EqualizerUnit();

    AudioStatus getProperty(AudioPropertyId id, AudioScope scope, uint32_t element, void *data,
                            uint32_t *size) override;
    AudioStatus setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                            uint32_t size) override;
    AudioStatus reset(AudioScope scope = Scope::Global, uint32_t element = 0) override;

    // The design a band's values stand for, with its parameters (for drawing
    // curves and for tests). Answers false for a bypassed or unused band.
    bool bandDesign(uint32_t band, dsp::Design *design, double *parameters) const;

protected:
    AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                          AudioBufferList *data) override;
    ParameterSlot parameterSlot(AudioParameterId id, AudioScope scope, uint32_t element) override;
    void parameterChanged(AudioParameterId id, AudioScope scope, uint32_t element) override;
    bool acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &format) const override;

private:
    struct Band {
        std::atomic<float> bypass{0};
        std::atomic<float> type{0};
        std::atomic<float> frequency{1000};
        std::atomic<float> gain{0};
        std::atomic<float> bandwidth{0.5f};
        std::atomic<bool> dirty{true};
        // render thread only
        dsp::Filter filter{dsp::Design::RbjPeak};
        int designedType = -1;
    };
    void redesign(Band &band);

    Band m_bands[kMaxBands];
    std::atomic<uint32_t> m_bandCount{kMaxBands};
    std::atomic<float> m_globalGain{0};
    std::atomic<bool> m_resetPending{false};
};

} // namespace pf
