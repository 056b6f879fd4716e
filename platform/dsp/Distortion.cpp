/*
 * Turns the numbered settings into per-block gains, steps and targets, then runs both channels
 * through one chain sample by sample. Setters touch only atomics, so everything else, from delay
 * lines to oscillator phases, belongs to the thread that calls process(). That call first honours
 * a pending reset, then reads the settings, then renders. Delay glide and ring phases advance once
 * per frame and are shared by the channels, while the echo line, held sample and DC blocker are
 * kept per channel.
 */
#include "Distortion.h"
#include "Assert.h"
#include "AudioDefaults.h"
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace pf::dsp {

namespace {
using P = ParameterRange;
// Rows are minimum, maximum, initial, and their order must match the DistortionParameter numbers,
// which index this table directly. The delay maximum equals kMaximumDelayMs, which sizes the
// lines; raising only this one would let the line length cut delays short.
constexpr ParameterRange kRanges[DistortionParameter::Count] = {
    P{0.1f, 500, 0.1f}, // delay
    P{0.1f, 50, 1},     // decay
    P{0, 100, 0},       // delay mix
    P{0, 100, 0},       // decimation
    P{0, 100, 0},       // rounding
    P{0, 100, 0},       // decimation mix
    P{0, 1, 1},         // linear term
    P{0, 20, 0},        // squared term
    P{0, 20, 0},        // cubic term
    P{0, 100, 0},       // polynomial mix
    P{0.5f, 8000, 100}, // ring frequency 1
    P{0.5f, 8000, 100}, // ring frequency 2
    P{0, 100, 50},      // ring balance
    P{0, 100, 0},       // ring mix
    P{-80, 20, 0},      // soft clip gain
    P{0, 100, 50},      // final mix
};

// Linear up to half scale, then bending smoothly towards full scale.
inline float softClip(float v)
{
    // The curve meets the linear part at 0.5 with slope 1, so there is no kink. An input of 1
    // gives 0.5 + 0.5 * tanh(1), about 0.88, and the output never exceeds 1 in magnitude.
    const float a = std::fabs(v);
    if (a <= 0.5f)
        return v;
    // NaN fails the comparison above and so arrives here.
    if (std::isnan(v))
        return 0.0f;
    return std::copysign(0.5f + 0.5f * std::tanh((a - 0.5f) * 2.0f), v);
}
} // namespace

Distortion::Distortion(uint32_t sampleRate, uint32_t maximumRate)
    : m_parameters{Setting(kRanges[0].initial),  Setting(kRanges[1].initial),  Setting(kRanges[2].initial),
                   Setting(kRanges[3].initial),  Setting(kRanges[4].initial),  Setting(kRanges[5].initial),
                   Setting(kRanges[6].initial),  Setting(kRanges[7].initial),  Setting(kRanges[8].initial),
                   Setting(kRanges[9].initial),  Setting(kRanges[10].initial), Setting(kRanges[11].initial),
                   Setting(kRanges[12].initial), Setting(kRanges[13].initial), Setting(kRanges[14].initial),
                   Setting(kRanges[15].initial)},
      m_sampleRate(sampleRate > 0 ? sampleRate : uint32_t(kDefaultSampleRate))
{
    // At 96000 Hz, 500 ms takes 48000 frames plus 4 spare. A rate set above lineRate later does
    // not grow the lines; process() clamps the delay instead.
    const uint32_t lineRate = std::max({maximumRate, sampleRate, 8000u});
    for (ChannelState &c : m_channels)
        c.line = DelayLine(uint32_t(std::ceil(kMaximumDelayMs / 1000.0 * lineRate)) + 4);
}

ParameterRange Distortion::range(uint32_t parameter)
{
    return parameter < DistortionParameter::Count ? kRanges[parameter] : ParameterRange{};
}

uint32_t Distortion::holdFrames(float decimation)
{
    const float d = std::clamp(decimation, 0.0f, 100.0f);
    // 0 % gives 1, 50 % gives 1 + lround(15.5) = 17, and 100 % gives 32.
    return 1 + uint32_t(std::lround(d / 100.0f * float(kMaximumHold - 1)));
}

float Distortion::roundingStep(float rounding)
{
    const float r = std::clamp(rounding, 0.0f, 100.0f);
    if (r <= 0)
        return 0;
    const float bits = 24.0f - 0.23f * r; // 100 % leaves one bit
    // The step spans a range of 2 divided into 2^bits parts: one bit gives a step of 1, so samples
    // within full scale round to -1, 0 or 1.
    return std::exp2(1.0f - bits);
}

Setting &Distortion::parameter(uint32_t parameter)
{
    // Out of range reads the last parameter.
    (void)PF_ASSERT(parameter < DistortionParameter::Count, "no parameter %u", parameter);
    return m_parameters[std::min<uint32_t>(parameter, DistortionParameter::Count - 1)];
}

void Distortion::clear()
{
    // The state here is not atomic, so this runs only from process(). The gliding delay and the
    // mix ramps keep their values.
    for (ChannelState &c : m_channels) {
        c.line.clear();
        c.held = 0;
        c.holdCounter = 0;
        c.dcIn = c.dcOut = 0;
    }
    m_phase1 = m_phase2 = 0;
}

void Distortion::process(float *const *channels, uint32_t channelCount, uint32_t frames)
{
    if (!channels || frames == 0)
        return;
    // Tested after the early return, so an empty block leaves the request pending for the next
    // real one.
    if (m_resetPending.exchange(false, std::memory_order_acq_rel))
        clear();
    const double rate = sampleRate();
    auto value = [this](uint32_t p) {
        return clampedSetting(m_parameters[p].get(), kRanges[p].initial, kRanges[p].minimum, kRanges[p].maximum);
    };
    namespace DP = DistortionParameter;
    // Each ramp is retargeted exactly once per block, since the call also moves its start to the
    // previous target.
    m_delayMix.retarget(value(DP::DelayMix) / 100, frames);
    m_decimationMix.retarget(value(DP::DecimationMix) / 100, frames);
    m_polynomialMix.retarget(value(DP::PolynomialMix) / 100, frames);
    m_ringMix.retarget(value(DP::RingModMix) / 100, frames);
    m_finalMix.retarget(value(DP::FinalMix) / 100, frames);
    // Whole samples keep the repeats sharp; changes glide through fractions.
    const float targetDelay = std::clamp(float(std::round(value(DP::Delay) / 1000.0 * rate)), 1.0f,
                                         std::floor(m_channels[0].line.maximumDelay()));
    // A negative delay marks the first block, which starts at the target without a glide.
    if (m_delay < 0)
        m_delay = targetDelay;
    // One-pole smoothing with a 50 ms time constant, about 0.0004 per frame at 48000 Hz.
    const float glide = float(1.0 - std::exp(-1.0 / (0.05 * rate)));
    // The 0.1 dB minimum decay keeps this below 1, so the feedback dies away. At 20 dB, repeats
    // come at 0.1, 0.01 and so on.
    const float repeatGain = std::pow(10.0f, -value(DP::Decay) / 20.0f);
    const uint32_t hold = holdFrames(value(DP::Decimation));
    const float step = roundingStep(value(DP::Rounding));
    const float linear = value(DP::LinearTerm), squared = value(DP::SquaredTerm), cubic = value(DP::CubicTerm);
    const double increment1 = 2 * std::numbers::pi * value(DP::RingModFreq1) / rate;
    const double increment2 = 2 * std::numbers::pi * value(DP::RingModFreq2) / rate;
    const float balance = value(DP::RingModBalance) / 100;
    const float clipGain = std::pow(10.0f, value(DP::SoftClipGain) / 20.0f);
    const float dcPole = float(1.0 - 2 * std::numbers::pi * 5.0 / rate); // blocks the squared term's offset

    const uint32_t count = std::min(channelCount, 2u);
    for (uint32_t n = 0; n < frames; ++n) {
        if (m_delay != targetDelay) {
            m_delay += (targetDelay - m_delay) * glide;
            if (std::fabs(targetDelay - m_delay) < 1e-3f)
                m_delay = targetDelay;
        }
        // The weights sum to 1, which keeps the modulator within -1 to 1.
        const float ring = float((1 - balance) * std::sin(m_phase1) + balance * std::sin(m_phase2));
        m_phase1 += increment1;
        m_phase2 += increment2;
        if (m_phase1 >= 2 * std::numbers::pi)
            m_phase1 -= 2 * std::numbers::pi;
        if (m_phase2 >= 2 * std::numbers::pi)
            m_phase2 -= 2 * std::numbers::pi;
        const float delayMix = m_delayMix.at(n), decimationMix = m_decimationMix.at(n);
        const float polynomialMix = m_polynomialMix.at(n), ringMix = m_ringMix.at(n), finalMix = m_finalMix.at(n);
        for (uint32_t c = 0; c < count; ++c) {
            float *x = channels[c];
            if (!x)
                continue;
            ChannelState &s = m_channels[c];
            const float input = x[n];

            // Delay: each repeat `decay` dB below the one before.
            const float echoes = repeatGain * s.line.read(m_delay);
            // The line is read before it is written, so a delay of 1 means the previous frame.
            // Storing 0 for a non-finite sum keeps it from circulating in the feedback.
            const float fed = input + echoes;
            s.line.write(std::isfinite(fed) ? fed : 0.0f);
            float v = input + delayMix * (echoes - input);

            // Decimation: sample and hold, then rounding to a coarser grid.
            if (s.holdCounter == 0)
                s.held = step > 0 ? step * std::nearbyint(v / step) : v;
            // The comparison is >= because hold may have shrunk between blocks to below the
            // running counter.
            if (++s.holdCounter >= hold)
                s.holdCounter = 0;
            v += decimationMix * (s.held - v);

            // Polynomial waveshaper, with its DC offset taken out.
            const float shaped = (linear + (squared + cubic * v) * v) * v;
            const float blocked = shaped - s.dcIn + dcPole * s.dcOut;
            s.dcIn = shaped;
            // dcOut feeds back, so a non-finite value would persist without this. A bad dcIn
            // spoils only the next frame, as it is then overwritten.
            s.dcOut = std::isfinite(blocked) ? blocked : 0.0f;
            v += polynomialMix * (s.dcOut - v);

            // Ring modulation.
            v += ringMix * (v * ring - v);

            v = softClip(v * clipGain);
            x[n] = input + finalMix * (v - input);
        }
    }
}

} // namespace pf::dsp
