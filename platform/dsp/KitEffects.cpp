/*
 * Five stereo effects, a reverb, a flanger, an echo, a noise sweep and a gate, each turn a block
 * of interleaved input into a block of output. Each render() reads its settings once, clamps them
 * and hands the levels to ramps that are then read frame by frame, so a change takes effect at a
 * block boundary. Delay lengths, increments and coefficients are derived anew from the rate passed
 * in. Delay lines, phases, filter memories and gliding values persist in the objects, so blocks
 * must be rendered in stream order. Constructors size the delay lines, and render() clamps or
 * bounds its delays to fit them.
 */
#include "KitEffects.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pf::dsp {

namespace {

// An amplitude ratio, hence the 20: −3 dB gives about 0.708 and 6 dB about 1.995.
float dbToGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// Tempo-synced period in seconds; nonsense tempos and beat counts are clamped.
double beatSeconds(float beats, float bpm)
{
    // The lower limits keep the period above zero, since callers divide by it. Half a beat at 128
    // bpm is 0.5 · 60 / 128 = 0.234 s.
    return double(clampedSetting(beats, 1, 1.0f / 256, 256)) * 60.0 / clampedSetting(bpm, 120, 1, 1000);
}

// Per-sample coefficient of a one-pole glide with the given time constant.
float glideCoefficient(double seconds, double rate)
{
    // Applied once per sample, this covers about 63% of the remaining distance in `seconds`. For
    // 50 ms at 44.1 kHz, 1 − exp(−1/2205) is about 0.00045.
    return float(1.0 - std::exp(-1.0 / (seconds * rate)));
}
} // namespace

// ---- reverb -------------------------------------------------------------------

namespace {
// Comb and all-pass lengths in ms: spread and mutually far from simple ratios,
// so that the echo density grows quickly. The right channel's are longer by a
// small spread, which decorrelates the two tails.
constexpr float kCombMs[] = {25.31f, 26.94f, 28.96f, 30.75f, 32.24f, 33.81f, 35.31f, 36.67f};
constexpr float kAllPassMs[] = {12.61f, 10.0f, 7.73f, 5.1f};
// About 23 samples at 44.1 kHz.
constexpr float kStereoSpreadMs = 0.52f;
// At the highest feedback, 0.98, a comb builds a steady input up 1 / (1 − 0.98) = 50 times; this
// factor offsets that before the combs are summed.
constexpr float kReverbInputGain = 0.02f;
constexpr float kReverbWetGain = 1.0f;
constexpr float kAllPassFeedback = 0.5f;
} // namespace

Reverb::Reverb(uint32_t sampleRate, uint32_t maximumRate) : Effect(sampleRate, maximumRate)
{
    // The spread must be added here just as render() adds it, or the right channel's longer delays
    // would be cut to the line's length there.
    for (int c = 0; c < 2; ++c) {
        const float spread = c ? kStereoSpreadMs : 0.0f;
        for (int i = 0; i < kCombs; ++i)
            m_channels[c].combs[i].line = DelayLine(lineFrames((kCombMs[i] + spread) / 1000.0));
        for (int i = 0; i < kAllPasses; ++i)
            m_channels[c].allPasses[i] = DelayLine(lineFrames((kAllPassMs[i] + spread) / 1000.0));
    }
}

void Reverb::render(const float *in, float *out, uint32_t frames, double rate)
{
    const float m = clampedSetting(mix.get(), 0, 0, 1);
    const float w = clampedSetting(width.get(), 1, 0, 1);
    const float wet = m * kReverbWetGain;
    m_dry.retarget(1.0f - m, frames);
    // The two wet gains add up to `wet` at any width. Width 1 gives wet and 0, so each side hears
    // its own tail; width 0 gives half each, so both sides hear the same sum.
    m_wetSame.retarget(wet * (0.5f + 0.5f * w), frames);
    m_wetCross.retarget(wet * (0.5f - 0.5f * w), frames);
    // Runs from 0.7 to 0.98, and 0.924 at the default room size of 0.8. It has to stay below 1 for
    // the tail to die away.
    const float feedback = 0.7f + 0.28f * clampedSetting(roomSize.get(), 0.8f, 0, 1);
    const float damping = 0.4f * clampedSetting(damp.get(), 0.5f, 0, 1);

    // Lengths in samples follow the current rate: the first comb at 44.1 kHz takes 1116 samples on
    // the left and 1139 on the right. The lower bound of 1 matters because each line is read
    // before the frame's sample is written.
    int combDelay[2][kCombs], allPassDelay[2][kAllPasses];
    for (int c = 0; c < 2; ++c) {
        const float spread = c ? kStereoSpreadMs : 0.0f;
        for (int i = 0; i < kCombs; ++i)
            combDelay[c][i] = std::clamp(int(std::lround((kCombMs[i] + spread) * rate / 1000.0)), 1,
                                         int(m_channels[c].combs[i].line.maximumDelay()));
        for (int i = 0; i < kAllPasses; ++i)
            allPassDelay[c][i] = std::clamp(int(std::lround((kAllPassMs[i] + spread) * rate / 1000.0)), 1,
                                            int(m_channels[c].allPasses[i].maximumDelay()));
    }

    for (uint32_t n = 0; n < frames; ++n) {
        const float inL = in[2 * n], inR = in[2 * n + 1];
        const float feed = (inL + inR) * kReverbInputGain;
        float tail[2];
        for (int c = 0; c < 2; ++c) {
            Channel &ch = m_channels[c];
            float sum = 0;
            // The low-pass sits inside the feedback loop, so high frequencies lose more on every
            // pass and the tail darkens as it decays. The sum takes the line's output before that
            // filter.
            for (int i = 0; i < kCombs; ++i) {
                Comb &comb = ch.combs[i];
                const float y = comb.line.at(uint32_t(combDelay[c][i]));
                comb.filter = y * (1.0f - damping) + comb.filter * damping;
                comb.line.write(feed + comb.filter * feedback);
                sum += y;
            }
            // `sum` is the input and then the output of each stage, so the stages run in series.
            // The write needs the stage's input and must come before `sum` is replaced.
            for (int i = 0; i < kAllPasses; ++i) {
                DelayLine &ap = ch.allPasses[i];
                const float delayed = ap.at(uint32_t(allPassDelay[c][i]));
                ap.write(sum + delayed * kAllPassFeedback);
                sum = delayed - sum;
            }
            tail[c] = sum;
        }
        const float dry = m_dry.at(n), same = m_wetSame.at(n), cross = m_wetCross.at(n);
        out[2 * n] = dry * inL + (same * tail[0] + cross * tail[1]);
        out[2 * n + 1] = dry * inR + (same * tail[1] + cross * tail[0]);
    }
}

// ---- flanger ------------------------------------------------------------------

Flanger::Flanger(uint32_t sampleRate, uint32_t maximumRate) : Effect(sampleRate, maximumRate)
{
    const double seconds = (kMinimumDelayMs + kDepthRangeMs) / 1000.0;
    m_lines[0] = DelayLine(lineFrames(seconds));
    m_lines[1] = DelayLine(lineFrames(seconds));
}

void Flanger::render(const float *in, float *out, uint32_t frames, double rate)
{
    m_wet.retarget(clampedSetting(wet.get(), 0, 0, 1), frames);
    const float depthTarget = clampedSetting(depth.get(), 0, 0, 1);
    // Sweep cycles per sample: 16 beats at 128 bpm last 7.5 s, so one cycle takes 330750 samples
    // at 44.1 kHz.
    const double increment = 1.0 / (beatSeconds(lfoBeats.get(), bpm.get()) * rate);
    const float glide = glideCoefficient(0.02, rate);
    const float msToSamples = float(rate / 1000.0);
    const float threshold = dbToGain(clampedSetting(clipperThresholdDb.get(), -3, -60, 24));
    // Never below the threshold, so the knee cannot be negative even when the two settings are
    // crossed.
    const float maximum = std::max(threshold, dbToGain(clampedSetting(clipperMaximumDb.get(), 6, -60, 24)));
    const float knee = maximum - threshold;

    // With nothing added the flanger is a plain pass: the lines keep filling
    // so that raising the level later starts from the recent signal.
    const bool pass = m_wet.settled() && m_wet.current == 0.0f;
    for (uint32_t n = 0; n < frames; ++n) {
        // Depth glides with a 20 ms time constant because a jump in it would jump the delay and
        // click.
        m_depth += (depthTarget - m_depth) * glide;
        // A raised cosine: 0 at phase 0, 1 at phase 0.5. With depth 0.16 the delay peaks at 0.3 +
        // 7.7 · 0.16 = 1.53 ms.
        const float sweep = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * m_phase));
        m_phase += increment;
        if (m_phase >= 1.0)
            m_phase -= std::floor(m_phase);
        const float delay = (kMinimumDelayMs + kDepthRangeMs * m_depth * sweep) * msToSamples;
        const float g = m_wet.at(n);
        for (int c = 0; c < 2; ++c) {
            const float x = in[2 * n + c];
            const float delayed = m_lines[c].read(delay);
            m_lines[c].write(x);
            // The limiter is bypassed here too, so input above the threshold goes out unchanged.
            if (pass) {
                out[2 * n + c] = x;
                continue;
            }
            const float y = x + g * delayed;
            const float a = std::fabs(y);
            if (a <= threshold) {
                out[2 * n + c] = y;
            } else {
                // The tanh curve leaves the threshold with slope 1, so there is no corner, and
                // flattens towards the maximum. With the default −3 and 6 dB, a magnitude of 1.995
                // becomes 0.708 + 1.287 · tanh(1) = 1.688. A vanishing knee would divide by almost
                // zero, so it turns into a hard limit at the threshold.
                const float limited =
                    knee > 1e-6f ? std::min(maximum, threshold + knee * std::tanh((a - threshold) / knee)) : threshold;
                out[2 * n + c] = std::copysign(limited, y);
            }
        }
    }
}

// ---- echo ---------------------------------------------------------------------

Echo::Echo(uint32_t sampleRate, uint32_t maximumRate) : Effect(sampleRate, maximumRate)
{
    m_lines[0] = DelayLine(lineFrames(kMaximumDelaySeconds));
    m_lines[1] = DelayLine(lineFrames(kMaximumDelaySeconds));
}

void Echo::setMix(float value)
{
    // Tested before the clamp, which would not catch a NaN because every comparison with it is
    // false.
    if (!std::isfinite(value))
        return;
    const float v = std::clamp(value, 0.0f, 1.0f);
    wet.set(v);
    // Both branches give 1 at v = 0.5, so the dry level has no step there; v = 0.8 gives 0.7 and v
    // = 1 still leaves 0.5.
    dry.set(v <= 0.5f ? 1.0f : 1.5f - v);
}

void Echo::render(const float *in, float *out, uint32_t frames, double rate)
{
    m_dry.retarget(clampedSetting(dry.get(), 0, 0, 1), frames);
    m_wet.retarget(clampedSetting(wet.get(), 0, 0, 1), frames);
    const float feedback = clampedSetting(decay.get(), 0, 0, kMaximumDecay);
    // Whole samples: a fractional read would dull every repeat a little more.
    const float target = std::clamp(float(std::round(beatSeconds(beats.get(), bpm.get()) * rate)), 1.0f,
                                    std::floor(m_lines[0].maximumDelay()));
    // A negative delay marks that nothing has been rendered yet: the first target is taken at
    // once, with no pitch bend at the start.
    if (m_delay < 0)
        m_delay = target;
    // A new delay glides in over some 50 ms, a tape-like pitch bend, not a click.
    const float glide = glideCoefficient(0.05, rate);
    for (uint32_t n = 0; n < frames; ++n) {
        if (m_delay != target) {
            m_delay += (target - m_delay) * glide;
            if (std::fabs(target - m_delay) < 1e-3f)
                m_delay = target;
        }
        const float d = m_dry.at(n), w = m_wet.at(n);
        for (int c = 0; c < 2; ++c) {
            const float x = in[2 * n + c];
            const float delayed = m_lines[c].read(m_delay);
            // Feedback goes into the line only, not straight to the output. With decay 0.5 and wet
            // 0.5 the repeats therefore come at 0.5, 0.25, 0.125 of the input.
            const float fed = x + feedback * delayed;
            m_lines[c].write(std::isfinite(fed) ? fed : 0.0f); // one bad sample must not ring forever
            out[2 * n + c] = d * x + w * delayed;
        }
    }
}

// ---- whoosh -------------------------------------------------------------------

namespace {
constexpr double kWhooshQ = 3.0;
constexpr float kWhooshNoiseLevel = 0.5f;
constexpr uint32_t kWhooshSlice = 32; // frames between coefficient updates while gliding

// A xorshift generator: the state must not be zero, or it would stay zero and give silence. The
// bits read as a signed integer and divided by 2^31 span −1 to 1.
float whiteNoise(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(int32_t(state)) * (1.0f / 2147483648.0f);
}
} // namespace

Whoosh::Whoosh(uint32_t sampleRate, uint32_t maximumRate) : Effect(sampleRate, maximumRate) {}

// Band-pass coefficients divided by a0, with a gain of 1 at the centre whatever the frequency.
// `hz` must lie between 0 and half the rate, where the sine, and so alpha, is positive; otherwise
// the filter would not be stable.
void Whoosh::design(double hz, double rate)
{
    const double w0 = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w0) / (2 * kWhooshQ);
    const double a0 = 1 + alpha;
    m_b0 = alpha / a0;
    m_a1 = -2 * std::cos(w0) / a0;
    m_a2 = (1 - alpha) / a0;
}

void Whoosh::render(const float *in, float *out, uint32_t frames, double rate)
{
    m_wet.retarget(clampedSetting(wet.get(), 0, 0, 1), frames);
    const double target = clampedSetting(frequency.get(), 500, 20, float(0.45 * rate));
    if (m_hz < 0) {
        m_hz = target;
        design(m_hz, rate);
    }
    // The share of the way covered per slice, not per sample, for a 30 ms time constant: about
    // 0.024 at 44.1 kHz. It depends on kWhooshSlice, so changing the slice keeps the glide time.
    const double glide = 1.0 - std::exp(-double(kWhooshSlice) / (0.03 * rate));
    for (uint32_t start = 0; start < frames; start += kWhooshSlice) {
        if (m_hz != target) {
            // Glide in the log domain: equal steps per octave sound even.
            m_hz *= std::pow(target / m_hz, glide);
            if (std::fabs(m_hz / target - 1) < 1e-4)
                m_hz = target;
        }
        // Runs even when the glide has ended, since the coefficients also depend on the rate.
        // After a drop in rate m_hz may still be above the new limit while it glides down, so it
        // is capped for the design.
        design(std::min(m_hz, 0.45 * rate), rate);
        const uint32_t end = std::min(frames, start + kWhooshSlice);
        for (uint32_t n = start; n < end; ++n) {
            const float g = m_wet.at(n) * kWhooshNoiseLevel;
            for (int c = 0; c < 2; ++c) {
                const double x = whiteNoise(m_noise[c]);
                double *s = m_state[c];
                // Direct form II transposed.
                const double y = m_b0 * x + s[0];
                // s[0] takes the old s[1], so it must be updated first. It has no input term
                // because b1 is 0.
                s[0] = -m_a1 * y + s[1];
                s[1] = -m_b0 * x - m_a2 * y;
                out[2 * n + c] = in[2 * n + c] + g * float(y);
            }
        }
    }
}

// ---- gate ---------------------------------------------------------------------

Gate::Gate(uint32_t sampleRate, uint32_t maximumRate) : Effect(sampleRate, maximumRate) {}

void Gate::render(const float *in, float *out, uint32_t frames, double rate)
{
    m_wet.retarget(clampedSetting(wet.get(), 0, 0, 1), frames);
    // At least four frames, so that a quarter period is still a whole frame of ramp.
    const double periodFrames = std::max(beatSeconds(beats.get(), bpm.get()) * rate, 4.0);
    const double increment = 1.0 / periodFrames;
    // 3 ms is about 132 frames at 44.1 kHz. Periods under 12 ms use a quarter period instead, half
    // of each open or closed stretch, so the envelope can still reach both ends.
    const float rampFrames = float(std::max(1.0, std::min(kRampSeconds * rate, periodFrames / 4)));
    const float slope = 1.0f / rampFrames;
    for (uint32_t n = 0; n < frames; ++n) {
        const float target = m_phase < 0.5 ? 1.0f : 0.0f;
        // One slope step towards the target per frame; min and max stop it from overshooting.
        // Ramps start at the switch point, so closing begins at half the period.
        m_envelope = m_envelope < target ? std::min(target, m_envelope + slope) : std::max(target, m_envelope - slope);
        m_phase += increment;
        if (m_phase >= 1.0)
            m_phase -= std::floor(m_phase);
        const float w = m_wet.at(n);
        // Wet sets how far the gate closes: at 0.6 a closed gate still lets 0.4 of the input
        // through, and an open one passes it whole.
        const float gain = (1.0f - w) + w * m_envelope;
        out[2 * n] = in[2 * n] * gain;
        out[2 * n + 1] = in[2 * n + 1] * gain;
    }
}

} // namespace pf::dsp
