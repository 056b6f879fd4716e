// The in-process effects measured on generated signals.
#include "KitEffects.h"
#include "AllocationCounter.h"
#include "Biquad.h"
#include "Interleave.h"
#include "SignalTools.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fftw3.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <thread>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace kiteffectstest {

using namespace pf::dsp;
using namespace pftest;

namespace {
constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 512;

// Processes the buffer in place, block by block.
void run(Effect &e, std::vector<float> &buffer, uint32_t block = kBlock)
{
    // A frame is two interleaved samples. The last block may be shorter: one second is 86 blocks
    // of 512 frames and one of 68.
    const uint32_t frames = uint32_t(buffer.size() / 2);
    for (uint32_t done = 0; done < frames; done += block)
        e.process(buffer.data() + 2 * done, buffer.data() + 2 * done, std::min(block, frames - done));
}

std::vector<float> impulse(uint32_t frames, float left = 1.0f, float right = 1.0f)
{
    std::vector<float> v(size_t(frames) * 2, 0.0f);
    v[0] = left;
    v[1] = right;
    return v;
}

// Reverberation time from the backward-integrated energy of an impulse
// response: the −5 … −25 dB slope, extrapolated to 60 dB.
double decaySeconds(const std::vector<float> &h, double rate)
{
    // The extra last slot stays zero and starts the backward sum, so energy[i] is the energy from
    // sample i to the end and can only fall or stay level as i grows.
    std::vector<double> energy(h.size() + 1, 0.0);
    for (size_t i = h.size(); i-- > 0;)
        energy[i] = energy[i + 1] + double(h[i]) * h[i];
    const double total = energy[0];
    size_t t5 = 0, t25 = 0;
    // Energy ratios take 10 * log10, so -5 dB is a factor of 10^-0.5 and -25 dB one of 10^-2.5. In
    // a silent response neither loop moves and the answer is 0.
    while (t5 < h.size() && energy[t5] > total * std::pow(10, -0.5))
        ++t5;
    t25 = t5;
    while (t25 < h.size() && energy[t25] > total * std::pow(10, -2.5))
        ++t25;
    // The slope covers 20 dB, a third of 60 dB: 14700 samples between the two points at 44100 Hz
    // mean a decay of 1 s.
    return 3.0 * double(t25 - t5) / rate;
}

std::vector<float> bandPassed(const std::vector<float> &x, double hz)
{
    // One channel only, so process takes an array with a single pointer. It works in place on a
    // copy, which lets the caller filter one response at several frequencies.
    Filter f(Design::RbjBandPass, 1);
    const double p[kMaxParameters] = {double(kRate), hz, 1.0};
    f.setParameters(p);
    std::vector<float> y = x;
    float *ch[1] = {y.data()};
    f.process(int(y.size()), ch);
    return y;
}

// Holds a way to build the effect, not the effect, so each case starts with a new one that has no
// history. Enabling it is left to the caller.
struct Made {
    const char *name;
    std::function<std::unique_ptr<Effect>()> make;
};

// Every effect, enabled, with its level at zero.
const std::vector<Made> &silentEffects()
{
    // The other settings are strong ones: a decay of 0.9 or a limiter threshold of -20 dB would
    // show in the output if that part of the effect still ran at level zero.
    static const std::vector<Made> effects = {
        {"reverb",
         [] {
             auto e = std::make_unique<Reverb>(kRate);
             e->mix.set(0);
             e->roomSize.set(1);
             return e;
         }},
        {"flanger",
         [] {
             auto e = std::make_unique<Flanger>(kRate);
             e->wet.set(0);
             e->depth.set(1);
             e->clipperThresholdDb.set(-20);
             return e;
         }},
        {"echo",
         [] {
             auto e = std::make_unique<Echo>(kRate);
             e->setMix(0);
             e->decay.set(0.9f);
             return e;
         }},
        {"whoosh",
         [] {
             auto e = std::make_unique<Whoosh>(kRate);
             e->wet.set(0);
             return e;
         }},
        {"gate",
         [] {
             auto e = std::make_unique<Gate>(kRate);
             e->wet.set(0);
             e->beats.set(0.25f);
             return e;
         }},
    };
    return effects;
}
} // namespace

TEST(KitEffects, OffOrAtLevelZeroPassesTheInputBitForBit)
{
    const std::vector<float> input = stereoNoise(kRate, 7, 1.5f); // above full scale on purpose
    for (const Made &m : silentEffects()) {
        for (bool enabled : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (enabled ? " at level 0" : " off"));
            auto e = m.make();
            e->setEnabled(enabled);
            if (!enabled) // off wins over any level
                if (auto *r = dynamic_cast<Reverb *>(e.get()))
                    r->mix.set(1);
            std::vector<float> inPlace = input;
            run(*e, inPlace);
            EXPECT_EQ(std::memcmp(inPlace.data(), input.data(), input.size() * sizeof(float)), 0);
            // Out of place as well, into a buffer that held something else.
            std::vector<float> out(input.size(), 9.0f);
            // 300 frames are 600 floats; the rest of the output is not looked at. The effect has
            // just run over the whole input, so anything it held back from there would show here.
            e->process(input.data(), out.data(), 300);
            EXPECT_EQ(std::memcmp(out.data(), input.data(), 600 * sizeof(float)), 0);
        }
    }
}

TEST(Echo, MixKnobSetsDryAndWetByItsLaw)
{
    // The wet level is the mix held to 0 to 1. The dry level stays 1 up to a mix of 0.5 and is 1.5
    // - mix beyond it, so 0.8 gives 0.7 dry and 2 counts as 1.
    struct Row {
        float mix, dry, wet;
    } rows[] = {{0, 1, 0},    {0.3f, 1, 0.3f}, {0.5f, 1, 0.5f}, {0.8f, 0.7f, 0.8f},
                {1, 0.5f, 1}, {2, 0.5f, 1},    {-1, 1, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mix);
        Echo e(kRate);
        e.setMix(r.mix);
        EXPECT_FLOAT_EQ(e.dry.get(), r.dry);
        EXPECT_FLOAT_EQ(e.wet.get(), r.wet);
        EXPECT_FLOAT_EQ(e.mix(), r.wet);
        e.setMix(std::nanf(""));
        EXPECT_FLOAT_EQ(e.dry.get(), r.dry);
        EXPECT_FLOAT_EQ(e.wet.get(), r.wet);
    }
    Echo fresh(kRate); // a new echo is silent until its levels are set
    EXPECT_EQ(fresh.dry.get(), 0.0f);
    EXPECT_EQ(fresh.wet.get(), 0.0f);
}

TEST(Echo, ImpulseRepeatsAtTheBeatDelayWithWetAndDecayLevels)
{
    struct Row {
        float mix, decay, beats, bpm;
    } rows[] = {{0.3f, 0.5f, 0.5f, 120},
                {0.8f, 0.25f, 1, 100},
                {1.0f, 0.9f, 0.25f, 150},
                {0.6f, 0, 0.125f, 60},
                {0.4f, 0.7f, 0.3f, 97}}; // the last two off the sample grid
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mix " << r.mix << " decay " << r.decay << " beats " << r.beats << " bpm "
                                        << r.bpm);
        Echo e(kRate);
        e.setEnabled(true);
        e.setMix(r.mix);
        e.decay.set(r.decay);
        e.beats.set(r.beats);
        e.bpm.set(r.bpm);
        // The delay in whole frames: half a beat at 120 bpm is 0.25 s or 11025 frames, while 0.125
        // beats at 60 bpm give 5512.5, rounded to 5513.
        const double delay = std::round(r.beats * 60.0 / r.bpm * kRate);
        std::vector<float> buf = impulse(uint32_t(delay * 5.5));
        run(e, buf);
        const std::vector<float> left = channel(buf, 0), right = channel(buf, 1);
        EXPECT_FLOAT_EQ(left[0], e.dry.get());
        double level = r.mix;
        // The first repeat has the wet level and each later one is multiplied by the decay: 0.3
        // and 0.5 give 0.3, 0.15, 0.075 and so on.
        for (int n = 1; n <= 5; ++n, level *= r.decay) {
            SCOPED_TRACE(testing::Message() << "repeat " << n);
            const size_t centre = size_t(std::lround(n * delay));
            // Takes the loudest of the seven samples around the expected place, so a repeat that
            // is a frame off is still found and then judged by its distance.
            size_t at = centre - 3;
            for (size_t i = centre - 3; i <= centre + 3; ++i)
                if (std::fabs(left[i]) > std::fabs(left[at]))
                    at = i;
            // A decay of 0 leaves nothing after the first repeat, and the dB check below would
            // divide by a level of zero.
            if (level < 1e-6) {
                EXPECT_LT(std::fabs(left[at]), 1e-6);
                continue;
            }
            EXPECT_LE(std::abs(double(at) - n * delay), 1.0);
            EXPECT_NEAR(toDb(std::fabs(left[at]) / level), 0.0, 0.1);
            EXPECT_EQ(left[at], right[at]);
        }
        // Nothing between the repeats.
        EXPECT_LT(std::fabs(left[size_t(delay / 2)]), 1e-6f);
    }
}

TEST(Flanger, SweptDelayStaysWithinItsDepthAndSweepsOncePerPeriod)
{
    const double period = 0.5; // lfoBeats 1 at 120 bpm
    for (float depth : {0.16f, 0.5f, 1.0f}) {
        SCOPED_TRACE(depth);
        Flanger f(kRate);
        f.setEnabled(true);
        f.wet.set(1);
        f.depth.set(depth);
        f.lfoBeats.set(1);
        f.bpm.set(120);
        // Sparse impulses; the delayed copy of each lands in the gap after it.
        const uint32_t spacing = 441, count = 400; // 4 s, 100 impulses per period
        // 441 frames are 10 ms, more than the longest delay of 0.3 + 7.7 = 8 ms at full depth, so
        // a copy cannot reach the next impulse.
        std::vector<float> buf(size_t(spacing) * count * 2, 0.0f);
        for (uint32_t k = 0; k < count; ++k)
            buf[2 * k * spacing] = buf[2 * k * spacing + 1] = 0.25f;
        run(f, buf);
        std::vector<double> delayMs;
        for (uint32_t k = 0; k < count; ++k) {
            double sum = 0, weighted = 0;
            // Starts after the dry impulse. The amplitude-weighted mean position gives the delay
            // even between samples: equal values at 100 and 101 mean 100.5 frames, about 2.28 ms.
            for (uint32_t i = 1; i < spacing; ++i) {
                const double a = std::fabs(buf[2 * (k * spacing + i)]);
                sum += a;
                weighted += a * i;
            }
            delayMs.push_back(weighted / sum * 1000.0 / kRate);
        }
        const double oneSample = 1000.0 / kRate;
        const double lo = *std::min_element(delayMs.begin() + 100, delayMs.end());
        const double hi = *std::max_element(delayMs.begin() + 100, delayMs.end());
        const double maxMs = 0.3 + 7.7 * depth;
        EXPECT_GE(lo, 0.3 - oneSample);
        EXPECT_LE(hi, maxMs + oneSample);
        EXPECT_GT(hi - lo, 0.9 * 7.7 * depth); // the sweep reaches both ends
        // Periodic with the LFO period, one rise above the middle per period.
        const uint32_t perPeriod = uint32_t(period * kRate / spacing);
        int rises = 0;
        const double middle = (lo + hi) / 2;
        for (uint32_t k = 100; k + perPeriod < count; ++k)
            EXPECT_NEAR(delayMs[k], delayMs[k + perPeriod], oneSample) << "impulse " << k;
        for (uint32_t k = 101; k < count; ++k)
            rises += delayMs[k - 1] < middle && delayMs[k] >= middle;
        EXPECT_EQ(rises, int((count - 100) / perPeriod));
    }
}

TEST(Flanger, LimiterHoldsTheMaximumAndIsTransparentBelowTheThreshold)
{
    struct Row {
        float inputDb, thresholdDb, maximumDb;
    } rows[] = {{12, -3, 6}, {6, -3, 6}, {0, -3, 6}, {12, -6, -1}, {12, -10, -10}, {12, 0, 12}};
    // 12 dBFS is an amplitude of about 3.98 and a maximum of 6 dB one of about 2.0. With threshold
    // and maximum equal, as at -10, there is no range left in between and the limiter must hold a
    // hard ceiling.
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.inputDb << " dBFS into " << r.thresholdDb << "/" << r.maximumDb);
        Flanger f(kRate);
        f.setEnabled(true);
        f.clipperThresholdDb.set(r.thresholdDb);
        f.clipperMaximumDb.set(r.maximumDb);
        std::vector<float> buf = stereoSine(kRate, 997, kRate, std::pow(10.0f, r.inputDb / 20));
        run(f, buf);
        EXPECT_LE(peak(buf), std::pow(10.0f, r.maximumDb / 20));
        EXPECT_GE(peak(buf), 0.999f * std::pow(10.0f, r.thresholdDb / 20)); // it limits, it does not mute
    }
    // Quiet input: the same flanger with and without a limiter in reach.
    const std::vector<float> quiet = stereoNoise(kRate, 3, 0.3f); // wet 0.7: at most 0.51 < −3 dB
    // Both are built alike, so their sweeps agree and a difference could come only from the
    // limiter; the second has its threshold at 20 dB, ten times full scale.
    Flanger limited(kRate), open(kRate);
    for (Flanger *f : {&limited, &open})
        f->setEnabled(true);
    open.clipperThresholdDb.set(20);
    open.clipperMaximumDb.set(24);
    std::vector<float> a = quiet, b = quiet;
    run(limited, a);
    run(open, b);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST(Reverb, DecayGrowsWithRoomSizeAndDampingShortensTheHighBandMost)
{
    // The dry signal must be out of the way for the decay to be measured, hence a mix of 1. Each
    // call builds a new reverb, so no tail carries over from another setting.
    auto response = [](float room, float damp) {
        Reverb r(kRate);
        r.setEnabled(true);
        r.mix.set(1);
        r.roomSize.set(room);
        r.damp.set(damp);
        std::vector<float> buf = impulse(5 * kRate, 1.0f, 0.0f);
        run(r, buf);
        return channel(buf, 0);
    };
    double previous = 0;
    for (float room : {0.1f, 0.4f, 0.7f, 0.9f}) {
        SCOPED_TRACE(room);
        const double t = decaySeconds(response(room, 0.5f), kRate);
        // The first room only has to give a decay above zero; each later one must ring more than
        // 20 % longer than the one before.
        EXPECT_GT(t, previous * 1.2);
        previous = t;
    }
    EXPECT_GT(previous, 1.5); // a large room rings for seconds

    const std::vector<float> bright = response(0.7f, 0.0f), dark = response(0.7f, 1.0f);
    const double lowBright = decaySeconds(bandPassed(bright, 300), kRate);
    const double lowDark = decaySeconds(bandPassed(dark, 300), kRate);
    const double highBright = decaySeconds(bandPassed(bright, 6000), kRate);
    const double highDark = decaySeconds(bandPassed(dark, 6000), kRate);
    EXPECT_LT(highDark, 0.7 * highBright);
    // Damping may shorten the low band too, so the shares that remain are compared: the high band
    // has to lose the larger part.
    EXPECT_LT(highDark / highBright, lowDark / lowBright);
}

TEST(Reverb, WidthZeroGivesOneWetSignalOnBothSides)
{
    Reverb r(kRate);
    r.setEnabled(true);
    r.mix.set(1);
    r.width.set(0);
    std::vector<float> buf = stereoNoise(kRate, 11, 0.5f);
    for (size_t i = 1; i < buf.size(); i += 2)
        buf[i] = 0; // left only in
    run(r, buf);
    const std::vector<float> left = channel(buf, 0), right = channel(buf, 1);
    // Holds only if none of the dry sound remains at a mix of 1, as the input is on the left
    // alone. The peak check keeps two silent channels from passing.
    EXPECT_EQ(left, right);
    EXPECT_GT(peak(left), 0.01f);
}

TEST(Reverb, MinuteOfFullScaleNoiseInTheLargestRoomStaysBounded)
{
    Reverb r(kRate);
    r.setEnabled(true);
    r.mix.set(1);
    r.roomSize.set(1);
    r.damp.set(0);
    float peaks[60] = {};
    bool finite = true;
    for (int second = 0; second < 60; ++second) {
        std::vector<float> buf = stereoNoise(kRate, uint32_t(second), 1.0f);
        run(r, buf);
        finite = finite && allFinite(buf);
        peaks[second] = peak(buf);
    }
    EXPECT_TRUE(finite);
    // Compares seconds 10 to 19, when the tail has had time to fill, with seconds 50 to 59. Taking
    // the highest of ten peaks evens out the chance in the noise.
    const float early = *std::max_element(peaks + 10, peaks + 20), late = *std::max_element(peaks + 50, peaks + 60);
    EXPECT_LT(late, 1.5f * early); // no slow build-up
    EXPECT_LT(*std::max_element(std::begin(peaks), std::end(peaks)), 10.0f);
}

TEST(Gate, OpensAndClosesOncePerPeriodWithRampedEdges)
{
    struct Row {
        float bpm, beats;
    } rows[] = {{120, 1}, {40, 1}, {240, 0.125f}, {60, 0.015625f}, {90, 3}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.beats << " beats at " << r.bpm);
        Gate g(kRate);
        g.setEnabled(true);
        g.bpm.set(r.bpm);
        g.beats.set(r.beats);
        const double period = r.beats * 60.0 / r.bpm;
        // At least one second and at least four periods: 3 beats at 90 bpm take 2 s, so that row
        // runs for 8 s.
        const uint32_t frames = uint32_t(std::max(1.0, 4 * period) * kRate);
        std::vector<float> buf(size_t(frames) * 2, 0.5f);
        run(g, buf);
        std::vector<float> env = channel(buf, 0);
        for (float &x : env)
            x /= 0.5f;
        std::vector<size_t> rises;
        size_t open = 0;
        float steepest = 0;
        for (size_t i = 1; i < env.size(); ++i) {
            // Counts an opening where the gain crosses one half, the middle of the ramp, so the
            // length of the ramp does not shift the share of open time.
            if (env[i - 1] < 0.5f && env[i] >= 0.5f)
                rises.push_back(i);
            steepest = std::max(steepest, std::fabs(env[i] - env[i - 1]));
        }
        EXPECT_GE(rises.size(), 2u);
        if (rises.size() < 2)
            continue; // no period to measure
        for (size_t k = 1; k < rises.size(); ++k)
            EXPECT_NEAR(double(rises[k] - rises[k - 1]) / kRate, period, 0.001);
        // From the first opening to the last is a whole number of periods, so half of it must be
        // open.
        for (size_t i = rises.front(); i < rises.back(); ++i)
            open += env[i] >= 0.5f;
        EXPECT_NEAR(double(open) / double(rises.back() - rises.front()), 0.5, 0.01);
        // A ramp lasts 3 ms, about 132 frames, or a quarter of the period if that is shorter. In
        // these rows 3 ms is always the shorter: the smallest period, 15.6 ms, has a quarter of
        // about 172 frames.
        const double rampFrames = std::max(1.0, std::min(0.003 * kRate, period * kRate / 4));
        EXPECT_LE(steepest, 1.0 / rampFrames + 1e-5);
        EXPECT_EQ(*std::min_element(env.begin(), env.end()), 0.0f); // closed means closed
    }
}

namespace {
// Frequency of the strongest band of a Welch spectrum (4096-point Hann).
double spectralPeakHz(const std::vector<float> &x)
{
    constexpr int n = 4096;
    std::vector<float> frame(n);
    std::vector<fftwf_complex> spectrum(n / 2 + 1);
    // The plan is tied to these two buffers, so neither may be resized while it is in use; each
    // execute reads the frame and overwrites the spectrum.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, frame.data(), spectrum.data(), FFTW_ESTIMATE);
    std::vector<double> power(n / 2 + 1, 0.0);
    // Frames overlap by half, and a rest too short for a whole frame is dropped. Adding up the
    // power of many frames evens out the random level of noise in each band.
    for (size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (int i = 0; i < n; ++i)
            frame[i] = x[start + i] * float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
        fftwf_execute(plan);
        for (int k = 0; k <= n / 2; ++k)
            power[k] += double(spectrum[k][0]) * spectrum[k][0] + double(spectrum[k][1]) * spectrum[k][1];
    }
    fftwf_destroy_plan(plan);
    // Skips band 0, the constant part. Bands are 44100 / 4096, about 10.8 Hz, apart: band 186 is
    // about 2003 Hz.
    const auto best = std::max_element(power.begin() + 1, power.end());
    return double(best - power.begin()) * kRate / n;
}
} // namespace

TEST(Whoosh, NoisePeaksAtItsFrequencyAndOddFrequenciesStayFinite)
{
    // Finite values above the range are held at 0.45 of the sample rate, 19845 Hz, while NaN and
    // infinity give 500 Hz.
    struct Row {
        float hz;
        double expectPeak; // 0: only finiteness is checked
    } rows[] = {{200, 200},           {500, 500},           {2000, 2000}, {8000, 8000}, {30000, 0.45 * kRate},
                {1e9f, 0.45 * kRate}, {std::nanf(""), 500}, {-300, 0},    {0, 0},       {INFINITY, 500}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.hz);
        Whoosh w(kRate);
        w.setEnabled(true);
        w.wet.set(1);
        w.frequency.set(r.hz);
        std::vector<float> buf(size_t(2) * kRate * 2, 0.0f);
        run(w, buf);
        EXPECT_TRUE(allFinite(buf));
        EXPECT_GT(peak(buf), 0.0f);
        if (r.expectPeak > 0) {
            // Within a third of an octave either way: for 2000 Hz, from about 1587 to 2520 Hz.
            EXPECT_LE(std::fabs(std::log2(spectralPeakHz(channel(buf, 0)) / r.expectPeak)), 1.0 / 3);
        }
    }
}

TEST(KitEffects, RatesAboveTheCreationMaximumShortenDelaysAndStaySound)
{
    std::vector<std::pair<const char *, std::unique_ptr<Effect>>> effects;
    auto reverb = std::make_unique<Reverb>(44100, 48000);
    reverb->mix.set(1);
    auto flanger = std::make_unique<Flanger>(44100, 48000);
    flanger->depth.set(1);
    auto echo = std::make_unique<Echo>(44100, 48000);
    echo->setMix(1);
    echo->beats.set(2);
    echo->bpm.set(30); // 4 s, more than the line holds at 192 kHz
    echo->decay.set(0.9f);
    effects.emplace_back("reverb", std::move(reverb));
    effects.emplace_back("flanger", std::move(flanger));
    effects.emplace_back("echo", std::move(echo));
    effects.emplace_back("whoosh", std::make_unique<Whoosh>(44100, 48000));
    effects.emplace_back("gate", std::make_unique<Gate>(44100, 48000));
    for (auto &[name, e] : effects) {
        SCOPED_TRACE(name);
        e->setEnabled(true);
        e->setSampleRate(192000);
        EXPECT_EQ(e->sampleRate(), 192000u);
        std::vector<float> buf = stereoNoise(192000 * 3, 5, 1.0f);
        run(*e, buf);
        EXPECT_TRUE(allFinite(buf));
        EXPECT_LT(peak(buf), 50.0f);
    }
}

TEST(KitEffects, ProcessingAllocatesNothingWhileAnotherThreadTurnsTheKnobs)
{
    Reverb reverb(kRate);
    Flanger flanger(kRate);
    Echo echo(kRate);
    Whoosh whoosh(kRate);
    Gate gate(kRate);
    Effect *chain[] = {&reverb, &flanger, &echo, &whoosh, &gate};
    for (Effect *e : chain)
        e->setEnabled(true);
    std::atomic<bool> done{false};
    std::thread knobs([&] {
        const float values[] = {0.0f, 0.5f, 1.0f, -3.0f, 1e9f, -1e9f, NAN, INFINITY, 20000.0f, 0.001f};
        uint32_t i = 0;
        while (!done.load()) {
            const float v = values[i++ % std::size(values)];
            reverb.mix.set(v);
            reverb.roomSize.set(values[(i + 3) % std::size(values)]);
            reverb.width.set(v);
            reverb.damp.set(v);
            flanger.wet.set(v);
            flanger.depth.set(values[(i + 1) % std::size(values)]);
            flanger.lfoBeats.set(v);
            flanger.bpm.set(values[(i + 2) % std::size(values)]);
            flanger.clipperThresholdDb.set(v);
            flanger.clipperMaximumDb.set(values[(i + 5) % std::size(values)]);
            echo.setMix(v);
            echo.beats.set(v);
            echo.bpm.set(values[(i + 7) % std::size(values)]);
            echo.decay.set(v);
            whoosh.wet.set(v);
            whoosh.frequency.set(v);
            gate.wet.set(v);
            gate.bpm.set(v);
            gate.beats.set(values[(i + 4) % std::size(values)]);
            // Every seventh round goes to 96000 Hz. As 7 and the 10 values have no common factor,
            // the switch meets each value in turn.
            for (Effect *e : chain)
                e->setSampleRate(i % 7 == 0 ? 96000 : 44100);
            std::this_thread::yield();
        }
    });
    std::vector<float> block = stereoNoise(kBlock, 1, 1.0f);
    const std::vector<float> source = block;
    bool finite = true;
    resetWatchedAllocations();
    watchAllocationsOnThisThread();
    for (int n = 0; n < 3000; ++n) {
        // Starts again from the same noise, or the effects would be fed their own output, which
        // could grow from round to round.
        std::copy(source.begin(), source.end(), block.begin());
        for (Effect *e : chain)
            e->process(block.data(), block.data(), kBlock);
        // Gathered in a flag and checked after the watch has ended, so that a failure message is
        // not counted as an allocation.
        for (float x : block)
            finite = finite && std::isfinite(x);
    }
    watchAllocationsOnThisThread(false);
    done = true;
    knobs.join();
    EXPECT_EQ(watchedAllocations(), 0);
    EXPECT_TRUE(finite);
}

TEST(Interleave, TwoChannelsRoundTripThroughOneBuffer)
{
    for (uint32_t frames : {0u, 1u, 7u, 512u, 4099u}) {
        SCOPED_TRACE(frames);
        const std::vector<float> noise = stereoNoise(frames, frames);
        std::vector<float> l = channel(noise, 0), r = channel(noise, 1);
        // One slot more than needed, holding -7, shows a write past the end; with no frames it is
        // the only slot.
        std::vector<float> joined(size_t(frames) * 2 + 1, -7.0f), l2(frames + 1, -7.0f), r2(frames + 1, -7.0f);
        interleave(l.data(), r.data(), joined.data(), frames);
        EXPECT_TRUE(std::equal(noise.begin(), noise.end(), joined.begin()));
        EXPECT_EQ(joined.back(), -7.0f); // nothing past the frames
        deinterleave(joined.data(), l2.data(), r2.data(), frames);
        EXPECT_TRUE(std::equal(l.begin(), l.end(), l2.begin()));
        EXPECT_TRUE(std::equal(r.begin(), r.end(), r2.begin()));
        EXPECT_EQ(l2.back(), -7.0f);
    }
}

} // namespace kiteffectstest
} // namespace
