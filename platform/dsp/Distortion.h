#pragma once
// A multi-stage distortion on float channel buffers (one or two channels), in
// place. Stages run in a fixed order — delay, decimation, polynomial, ring
// modulation, soft clip — each but the last crossfaded with its own input by
// its mix; the final mix crossfades the result with the untouched input.
//
// Parameters are numbered; each has a range, and values are clamped into it
// where the DSP uses them (a value that is not finite keeps the previous one).
// process() allocates nothing and takes no lock; any thread may set
// parameters while it runs, and they take effect at the next block, mixes
// ramped across it.
#include "DelayLine.h"
#include "Effect.h"

namespace pf::dsp {

namespace DistortionParameter {
enum : uint32_t {
    Delay = 0,           // ms
    Decay = 1,           // dB lost per repeat of the delay
    DelayMix = 2,        // %
    Decimation = 3,      // %: 0 keeps every sample, 100 holds each one for 32
    Rounding = 4,        // %: 0 leaves the resolution, 100 rounds to one bit
    DecimationMix = 5,   // %
    LinearTerm = 6,      // gain of x
    SquaredTerm = 7,     // gain of x²
    CubicTerm = 8,       // gain of x³
    PolynomialMix = 9,   // %
    RingModFreq1 = 10,   // Hz
    RingModFreq2 = 11,   // Hz
    RingModBalance = 12, // 0 only the first oscillator … 100 only the second
    RingModMix = 13,     // %
    SoftClipGain = 14,   // dB into the clipper
    FinalMix = 15,       // %
    Count = 16,
};
}

struct ParameterRange {
    float minimum = 0;
    float maximum = 0;
    float initial = 0;
};

class Distortion {
public:
    static constexpr float kMaximumDelayMs = 500.0f;
    static constexpr uint32_t kMaximumHold = 32;

    explicit Distortion(uint32_t sampleRate, uint32_t maximumRate = Effect::kDefaultMaximumRate);
    Distortion(const Distortion &) = delete;
    Distortion &operator=(const Distortion &) = delete;

    // The range of a parameter number; an empty range (0, 0, 0) past Count.
    static ParameterRange range(uint32_t parameter);
    // Frames each held sample lasts at a decimation in %.
    static uint32_t holdFrames(float decimation);
    // Quantization step at a rounding in % (0 when the stage does not round).
    static float roundingStep(float rounding);

    // Precondition: parameter < DistortionParameter::Count.
    Setting &parameter(uint32_t parameter);

    void setSampleRate(uint32_t rate)
    {
        if (rate > 0)
            m_sampleRate.store(rate, std::memory_order_relaxed);
    }
    uint32_t sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    // Clears delay lines and held values at the start of the next block.
    void requestReset() { m_resetPending.store(true, std::memory_order_release); }

    // Null channels are skipped; more than two channels process the first two.
    void process(float *const *channels, uint32_t channelCount, uint32_t frames);

private:
    struct ChannelState {
        DelayLine line;
        float held = 0;
        uint32_t holdCounter = 0;
        float dcIn = 0, dcOut = 0;
    };
    void clear();

    Setting m_parameters[DistortionParameter::Count];
    std::atomic<uint32_t> m_sampleRate;
    std::atomic<bool> m_resetPending{false};
    ChannelState m_channels[2];
    BlockRamp m_delayMix, m_decimationMix, m_polynomialMix, m_ringMix, m_finalMix;
    float m_delay = -1; // samples, glides towards the setting
    double m_phase1 = 0, m_phase2 = 0;
};

} // namespace pf::dsp
