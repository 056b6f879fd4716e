#pragma once
// The five in-process effects of an effect chain. Each follows Effect's
// contract; the public settings are the knobs the chain's effect objects
// drive, with their initial values as documented beside them.
#include "DelayLine.h"
#include "Effect.h"
#include <array>

namespace pf::dsp {

// A stereo comb/all-pass reverberator: eight damped feedback combs in parallel
// and four all-passes in series per channel, fed with the mono sum.
class Reverb final : public Effect {
public:
    explicit Reverb(uint32_t sampleRate, uint32_t maximumRate = kDefaultMaximumRate);
    Setting mix{0.0f};      // 0 dry … 1 wet only
    Setting width{1.0f};    // 0 mono wet … 1 full stereo wet
    Setting damp{0.5f};     // 0 bright … 1 dark tail
    Setting roomSize{0.8f}; // 0 … 1, longer decay as it grows

protected:
    void render(const float *in, float *out, uint32_t frames, double rate) override;

private:
    static constexpr int kCombs = 8, kAllPasses = 4;
    struct Comb {
        DelayLine line;
        float filter = 0;
    };
    struct Channel {
        std::array<Comb, kCombs> combs;
        std::array<DelayLine, kAllPasses> allPasses;
    };
    Channel m_channels[2];
    BlockRamp m_dry, m_wetSame, m_wetCross;
};

// A swept short delay added to the signal, then a soft limiter. The delay
// moves between 0.3 ms and 0.3 + 7.7·depth ms and back once per
// lfoBeats·60/bpm seconds.
class Flanger final : public Effect {
public:
    explicit Flanger(uint32_t sampleRate, uint32_t maximumRate = kDefaultMaximumRate);
    Setting wet{0.7f};
    Setting depth{0.16f};
    Setting lfoBeats{16.0f};
    Setting bpm{128.0f};
    // Output limiter: transparent up to the threshold, never above the maximum.
    Setting clipperThresholdDb{-3.0f};
    Setting clipperMaximumDb{6.0f};

    static constexpr float kMinimumDelayMs = 0.3f;
    static constexpr float kDepthRangeMs = 7.7f;

protected:
    void render(const float *in, float *out, uint32_t frames, double rate) override;

private:
    DelayLine m_lines[2];
    BlockRamp m_wet;
    double m_phase = 0; // of the sweep, 0 … 1
    float m_depth = 0.16f;
};

// A feedback delay of beats·60/bpm seconds. Each repeat is `decay` times the
// one before; the first comes at `wet`, the input stays at `dry`.
class Echo final : public Effect {
public:
    explicit Echo(uint32_t sampleRate, uint32_t maximumRate = kDefaultMaximumRate);
    Setting dry{0.0f};
    Setting wet{0.0f};
    Setting bpm{128.0f};
    Setting beats{0.5f};
    Setting decay{0.5f};

    // One knob for both levels: wet = v, dry = 1 up to 0.5 and 1.5 − v above
    // (v clamped to 0 … 1; a value that is not finite is ignored).
    void setMix(float value);
    float mix() const { return wet.get(); }

    static constexpr float kMaximumDelaySeconds = 4.0f;
    static constexpr float kMaximumDecay = 0.98f; // keeps the loop from running away

protected:
    void render(const float *in, float *out, uint32_t frames, double rate) override;

private:
    DelayLine m_lines[2];
    BlockRamp m_dry, m_wet;
    float m_delay = -1; // samples, glides to the target after the first block
};

// Band-passed white noise at `frequency` (clamped to 20 Hz … 0.45·rate),
// added to the signal at `wet`.
class Whoosh final : public Effect {
public:
    explicit Whoosh(uint32_t sampleRate, uint32_t maximumRate = kDefaultMaximumRate);
    Setting wet{0.4f};
    Setting frequency{500.0f};

protected:
    void render(const float *in, float *out, uint32_t frames, double rate) override;

private:
    void design(double hz, double rate);
    BlockRamp m_wet;
    uint32_t m_noise[2] = {0x9E3779B9u, 0x85EBCA6Bu};
    double m_b0 = 0, m_a1 = 0, m_a2 = 0; // band pass: b1 = 0, b2 = −b0
    double m_state[2][2] = {};
    double m_hz = -1; // the frequency in use, glides towards the setting
};

// Opens and closes the signal every beats·60/bpm seconds, open the first half
// of each period; edges ramp over 3 ms (less for very short periods). `wet`
// mixes the gated signal with the input.
class Gate final : public Effect {
public:
    explicit Gate(uint32_t sampleRate, uint32_t maximumRate = kDefaultMaximumRate);
    Setting wet{1.0f};
    Setting bpm{40.0f};
    Setting beats{1.0f};

    static constexpr float kRampSeconds = 0.003f;

protected:
    void render(const float *in, float *out, uint32_t frames, double rate) override;

private:
    BlockRamp m_wet;
    double m_phase = 0;
    float m_envelope = 1;
};

} // namespace pf::dsp
