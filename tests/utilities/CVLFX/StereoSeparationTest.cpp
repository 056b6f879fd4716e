// Stereo separation: the processor on generated stereo tones (what a window
// keeps and removes, the histogram, reset and rate changes) and the effect the
// player and the panel hold (factory, bypass, scope, the priming bound of the
// player's song path, the availability answer).
#include "AllocationCounter.h"
#include "CVLPlaybackParams.h"
#include "Log.h"
#include "PXStereoSeparation.h"
#include "PXStereoSeparationSuperpoweredFX.h"
#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using Processor = PXStereoSeparationSuperpoweredFX;
constexpr double kPi = 3.14159265358979323846;
// The rate that level assumes. A tone generated at another rate would be measured at the wrong
// frequency.
constexpr double kRate = 44100;

// A sine with a gain for each channel, which also sets its position: {1500, 1, 0} sits hard left,
// and equal gains sit in the centre.
struct Tone {
    double hz;
    float left, right;
};

// Interleaved stereo, the sum of the tones.
std::vector<float> tones(const std::vector<Tone> &parts, size_t frames, double rate = kRate)
{
    std::vector<float> v(frames * 2, 0.0f);
    for (const Tone &t : parts)
        for (size_t i = 0; i < frames; ++i) {
            // A quarter of full scale for each tone at gain 1. The busiest channel in these tests
            // carries three tones, so its sum stays within 0.75.
            const float s = float(0.25 * std::sin(2 * kPi * t.hz * double(i) / rate));
            v[2 * i] += t.left * s;
            v[2 * i + 1] += t.right * s;
        }
    return v;
}

// Feeds `input` in blocks of `block` frames; answers the delivered frames in
// order (the input, delayed by the calls that answered false). The scope is
// read after every block, as by a reader that keeps up.
std::vector<float> run(Processor &fx, const std::vector<float> &input, uint32_t block)
{
    std::vector<float> delivered, buffer(size_t(block) * 2), cells(Processor::kScopeCells);
    // Only whole blocks are fed. Of 40000 frames in blocks of 512, 78 blocks or 39936 frames go
    // in, and the last 64 are left out.
    for (size_t at = 0; at + block <= input.size() / 2; at += block) {
        std::copy_n(input.begin() + ptrdiff_t(2 * at), 2 * block, buffer.begin());
        const bool full = fx.process(buffer.data(), buffer.data(), block);
        fx.copyScopeData(cells.data());
        // Silent priming blocks are checked and dropped, not appended, so delivered frame i
        // corresponds to input frame i and the two can be compared at the same index.
        if (full)
            delivered.insert(delivered.end(), buffer.begin(), buffer.end());
        else
            for (float x : buffer)
                EXPECT_EQ(x, 0.0f) << "a block not yet ready is silence";
    }
    return delivered;
}

// Amplitude of a tone in one channel over 8192 frames from `start`, by a
// Hann-windowed Fourier sum at its frequency.
double level(const std::vector<float> &stereo, int channel, double hz, size_t start = 16384)
{
    // 8192 frames at 44100 Hz put the bins about 5.4 Hz apart, and the window's main lobe reaches
    // two bins to each side. The test tones lie far enough from each other not to leak into one
    // another's measurement.
    const size_t n = 8192;
    double re = 0, im = 0, windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n));
        const double x = stereo[2 * (start + i) + size_t(channel)];
        re += w * x * std::cos(2 * kPi * hz * double(i) / kRate);
        im += w * x * std::sin(2 * kPi * hz * double(i) / kRate);
        windowSum += w;
    }
    // A sine of amplitude A sums to A * windowSum / 2, so the factor 2 gives A back: a tone at
    // gain 1 measures about 0.25. Taking the hypotenuse of both sums makes the phase irrelevant.
    return 2 * std::hypot(re, im) / windowSum;
}

// The settings of one test case. Apart from enabled, the defaults are the processor's own.
// Designated initialisers must follow the order of declaration, so reordering the fields breaks
// the tables that use them.
struct Window {
    bool enabled = true;
    // True takes away what lies inside the window; false keeps the inside and takes away the rest.
    bool mute = true;
    // The share that is taken away: 1 removes, 0.5 halves, 0 leaves the sound as it was, for mute
    // and solo alike.
    float attenuation = 1.0f;
    // Positions run from 0 at the left to 1 at the right. The width is the full width, so 0.5 with
    // 0.4 covers 0.3 to 0.7.
    float panCenter = 0.5f, panWidth = 0.4f;
    float lowFreq = 0, highFreq = 20000;
    void applyTo(Processor &fx) const
    {
        fx.setEnabled(enabled);
        fx.setMute(mute);
        fx.setAttenuation(attenuation);
        fx.setPanCenter(panCenter);
        fx.setPanWidth(panWidth);
        fx.setLowFreq(lowFreq);
        fx.setHighFreq(highFreq);
    }
};

// Expected outcomes, judged by expectFate as the ratio of output level to input level.
enum Fate { Kept, Removed, Halved };

const char *fateName(Fate f)
{
    return f == Kept ? "kept" : f == Removed ? "removed" : "halved";
}

// How much of the input tone is left, by channel level.
void expectFate(const std::vector<float> &in, const std::vector<float> &out, const Tone &tone, Fate fate)
{
    for (int c = 0; c < 2; ++c) {
        const double gain = c == 0 ? tone.left : tone.right;
        // A channel the tone is not in has a level near zero, and dividing by it would give a
        // meaningless ratio.
        if (gain == 0)
            continue;
        // Both levels are taken over the same frames, 16384 to 24575, well past the start of the
        // stream. Only their ratio counts, so the tone's own amplitude drops out.
        const double before = level(in, c, tone.hz), after = level(out, c, tone.hz);
        SCOPED_TRACE(testing::Message() << tone.hz << " Hz, channel " << c << ": " << before << " -> " << after
                                        << ", expected " << fateName(fate));
        switch (fate) {
        case Kept:
            EXPECT_NEAR(after / before, 1.0, 0.02);
            break;
        case Removed:
            // Removed means below one hundredth, that is at least 40 dB down. Complete silence is
            // not demanded, because a windowed transform leaves traces.
            EXPECT_LT(after / before, 0.01);
            break;
        case Halved:
            EXPECT_NEAR(after / before, 0.5, 0.02);
            break;
        }
    }
}

// Left, centre and right below the top of the spectrum, and a centre tone at 18.5 kHz. That last
// one survives only in the bypassed row: once enabled, the processor removes it whatever the
// window says.
const Tone kCentre{500, 1, 1}, kLeft{1500, 1, 0}, kRight{3000, 0, 1}, kHighCentre{18500, 1, 1};

TEST(StereoSeparationProcessor, WindowsKeepOrRemoveTonesByPositionAndFrequency)
{
    const std::vector<Tone> all{kCentre, kLeft, kRight, kHighCentre};
    // Long enough for level: 78 blocks go in, 15 calls answer with silence, and the other 63
    // deliver 32256 frames where 24576 are needed.
    const auto input = tones(all, 40000);
    // Fields a row does not name keep the Window defaults, so {} mutes the centre. A width of 1.2
    // around 0.5 reaches from -0.1 to 1.1 and so takes in all positions, leaving frequency alone
    // to decide.
    struct Row {
        const char *what;
        Window window;
        Fate centre, left, right, highCentre;
    } rows[] = {
        {"bypassed: everything, the top bins too", {.enabled = false}, Kept, Kept, Kept, Kept},
        {"mute the centre", {}, Removed, Kept, Kept, Removed},
        {"solo the centre", {.mute = false}, Kept, Removed, Removed, Removed},
        {"attenuation 0 changes nothing below the top", {.attenuation = 0}, Kept, Kept, Kept, Removed},
        {"solo with attenuation 0", {.mute = false, .attenuation = 0}, Kept, Kept, Kept, Removed},
        {"half the centre", {.attenuation = 0.5f}, Halved, Kept, Kept, Removed},
        {"mute the left", {.panCenter = 0, .panWidth = 0.4f}, Kept, Removed, Kept, Removed},
        {"mute the right", {.panCenter = 1, .panWidth = 0.4f}, Kept, Kept, Removed, Removed},
        {"mute 1–2 kHz anywhere", {.panWidth = 1.2f, .lowFreq = 1000, .highFreq = 2000}, Kept, Removed, Kept, Removed},
        {"solo 400–600 Hz anywhere",
         {.mute = false, .panWidth = 1.2f, .lowFreq = 400, .highFreq = 600},
         Kept,
         Removed,
         Removed,
         Removed},
        {"mute the centre above 1 kHz only", {.lowFreq = 1000}, Kept, Kept, Kept, Removed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new processor for each row, so no audio or setting of the row before can reach this
        // one.
        Processor fx(44100);
        row.window.applyTo(fx);
        const auto out = run(fx, input, 512);
        // level reads up to frame 16384 + 8192 without checking the length, so a short output has
        // to end the test here.
        ASSERT_GE(out.size(), size_t(2 * (16384 + 8192)));
        expectFate(input, out, kCentre, row.centre);
        expectFate(input, out, kLeft, row.left);
        expectFate(input, out, kRight, row.right);
        expectFate(input, out, kHighCentre, row.highCentre);
    }
}

TEST(StereoSeparationProcessor, BypassedItDeliversTheInputFromItsFirstFrame)
{
    // A fixed seed gives the same noise on each run. Noise also shows up a shifted output, which a
    // steady tone could hide when the shift is a whole number of periods.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> noise(2 * 30000);
    for (float &x : noise)
        x = d(rng);
    Processor fx(44100);
    std::vector<float> out;
    uint32_t falses = 0;
    std::vector<float> buffer(2 * 441);
    for (size_t at = 0; at + 441 <= noise.size() / 2; at += 441) {
        std::copy_n(noise.begin() + ptrdiff_t(2 * at), 2 * 441, buffer.begin());
        if (fx.process(buffer.data(), buffer.data(), 441))
            out.insert(out.end(), buffer.begin(), buffer.end());
        else if (out.empty())
            ++falses;
    }
    // Eighteen blocks of 441 are 7938 frames, still short of 8192; the nineteenth makes 8379 and
    // is the first to be delivered.
    EXPECT_EQ(falses, 18u) << "8192 frames go in before 441 come out";
    // The size counts samples, two to a frame. Sixty-eight blocks go in and fifty come out, 22050
    // frames, so the comparison below covers most of the noise.
    ASSERT_GT(out.size(), 2 * 20000u);
    // From the first frame on, at full level: no fade-in from the transform's start.
    double worst = 0;
    for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, double(std::fabs(out[i] - noise[i])));
    EXPECT_LT(worst, 1e-4);
}

TEST(StereoSeparationProcessor, SwitchedOnAndOffMidSongItKeepsItsPlace)
{
    // Off, on, off again, a second each, in the player's block size: while
    // off the song comes out as it went in, at the same place; while on the
    // centre goes and the side stays. Only the frames whose windows straddle
    // a switch (8192 either side) are a blend of the two.
    const size_t second = size_t(kRate), block = 441;
    const std::vector<float> in = tones({kCentre, kLeft}, 3 * second);
    Processor fx{uint32_t(kRate)};
    std::vector<float> out, buffer(2 * block);
    for (size_t at = 0; at + block <= 3 * second; at += block) {
        // Set before each process call, mostly to the value it already has; repeating it must not
        // disturb the stream.
        fx.setEnabled(at >= second && at < 2 * second);
        std::copy_n(in.begin() + ptrdiff_t(2 * at), 2 * block, buffer.begin());
        if (fx.process(buffer.data(), buffer.data(), uint32_t(block)))
            out.insert(out.end(), buffer.begin(), buffer.end());
    }
    ASSERT_GT(out.size(), 2 * (3 * second - 3 * Processor::kPrimingFrames));
    // The largest sample error between two frame positions. The bounds count frames, hence the
    // doubled indices into interleaved samples.
    auto worstDifference = [&](size_t from, size_t to) {
        double worst = 0;
        for (size_t i = 2 * from; i < 2 * to; ++i)
            worst = std::max(worst, double(std::fabs(out[i] - in[i])));
        return worst;
    };
    const size_t straddle = Processor::kPrimingFrames;
    EXPECT_LT(worstDifference(0, second - straddle), 1e-4);
    EXPECT_LT(worstDifference(2 * second + straddle, out.size() / 2), 1e-4);
    // Cut so that the frames level measures fall inside the enabled second. The slice starts at
    // 44100 + 8192 = 52292, and level reads frames 16384 to 24575 of it, which are 68676 to 76867
    // of the song, before the blend around 88200 begins.
    const std::vector<float> on(out.begin() + ptrdiff_t(2 * (second + straddle)), out.end());
    // The input is cut at the same place, so both slices show the same stretch of the song.
    const std::vector<float> onInput(in.begin() + ptrdiff_t(2 * (second + straddle)), in.end());
    expectFate(onInput, on, kCentre, Removed);
    expectFate(onInput, on, kLeft, Kept);
}

TEST(StereoSeparationProcessor, WindowEdgesAreInclusive)
{
    // A centre tone has position 0.5. A window at 0.3 with width 0.4 ends exactly there and
    // catches it; with width 0.39 it ends at 0.495 and misses. Width 0 still catches a tone lying
    // exactly on its centre.
    struct Row {
        const char *what;
        Tone tone;
        float panCenter, panWidth;
        Fate fate;
    } rows[] = {
        {"centre on the upper edge 0.5", kCentre, 0.3f, 0.4f, Removed},
        {"centre just above a narrower window", kCentre, 0.3f, 0.39f, Kept},
        {"left only on a window of width 0 at 0", {1500, 1, 0}, 0.0f, 0.0f, Removed},
        {"right only on a window of width 0 at 1", {3000, 0, 1}, 1.0f, 0.0f, Removed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto input = tones({row.tone}, 40000);
        Processor fx(44100);
        // Mute stays at its default of true, so Removed means the tone was inside the window and
        // Kept that it was outside.
        Window{.panCenter = row.panCenter, .panWidth = row.panWidth}.applyTo(fx);
        expectFate(input, run(fx, input, 512), row.tone, row.fate);
    }
}

// The histogram as the scope reads it.
std::vector<float> scope(Processor &fx)
{
    // Reading again with no new block delivered gives the same cells, which the tests below rely
    // on when they read twice.
    std::vector<float> cells(Processor::kScopeCells);
    fx.copyScopeData(cells.data());
    return cells;
}

TEST(StereoSeparationProcessor, HistogramCellsAreBandByPositionAndDecay)
{
    // Mid-band frequencies: 90 Hz is band 7, 900 Hz band 17, 4500 Hz band 24.
    const std::vector<Tone> parts{{90, 1, 0}, {900, 0, 1}, {4500, 1, 1}};
    // The processor is left as created, bypassed, so the histogram has to fill even while the
    // sound passes through unchanged.
    Processor fx(44100);
    // Bin k stands for k * 44100 / 8192, about 5.38 Hz a step: bin 3 is 16.1 Hz and bin 4 is 21.5
    // Hz, on either side of the first band edge. Bins beyond the last edge stay in band 30.
    EXPECT_EQ(fx.bandOfBin(0), 0u);
    EXPECT_EQ(fx.bandOfBin(3), 0u) << "16 Hz";
    EXPECT_EQ(fx.bandOfBin(4), 1u) << "21.5 Hz";
    EXPECT_EQ(fx.bandOfBin(3714), 30u) << "19.99 kHz";
    EXPECT_EQ(fx.bandOfBin(4095), 30u);
    (void)run(fx, tones(parts, 20000), 512); // fills the scope: its cells are the check
    const auto cells = scope(fx);
    // Sorts cell numbers by their content, so the three strongest cells can be named by position
    // without knowing their values.
    std::vector<uint32_t> order(cells.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::partial_sort(order.begin(), order.begin() + 3, order.end(),
                      [&](uint32_t a, uint32_t b) { return cells[a] > cells[b]; });
    std::vector<uint32_t> top(order.begin(), order.begin() + 3);
    // Back into ascending order, because which of the three is strongest does not matter.
    std::sort(top.begin(), top.end());
    // A cell's number is band * 31 + column: 7 * 31 + 0 = 217, 17 * 31 + 30 = 557 and 24 * 31 + 15
    // = 759.
    const std::vector<uint32_t> expected{7 * 31 + 0, 17 * 31 + 30, 24 * 31 + 15};
    EXPECT_EQ(top, expected) << "left only is column 0, right only column 30, centre column 15";

    // Silence: once the transform holds only zeros, each delivered block
    // multiplies every cell by 0.7.
    const auto silence = std::vector<float>(2 * 512, 0.0f);
    std::vector<float> buffer;
    // Twenty blocks are 10240 frames, more than the 8192 the transform spans, so no trace of the
    // tones is left to feed the cells.
    for (int i = 0; i < 20; ++i) {
        // process writes its output over the input, so the buffer must be filled with zeros again
        // each time.
        buffer = silence;
        ASSERT_TRUE(fx.process(buffer.data(), buffer.data(), 512));
        (void)scope(fx); // a reader that keeps up
    }
    const auto before = scope(fx);
    buffer = silence;
    ASSERT_TRUE(fx.process(buffer.data(), buffer.data(), 512));
    const auto after = scope(fx);
    // Without this the decay check could pass on empty cells, since 0 * 0.7 is 0 as well.
    ASSERT_GT(before[17 * 31 + 30], 0.0f);
    for (uint32_t i : expected)
        EXPECT_FLOAT_EQ(after[i], float(double(before[i]) * 0.7)) << "cell " << i;
}

TEST(StereoSeparationProcessor, ResetPrimesAgainAndKeepsTheHistogram)
{
    Processor fx(44100);
    const auto input = tones({kCentre}, 20000);
    // Shows that the processor had finished priming, so the refusal further down can only come
    // from the reset.
    ASSERT_FALSE(run(fx, input, 512).empty());
    const auto before = scope(fx);
    // The request alone does nothing yet; the next process call carries it out and starts priming
    // again.
    fx.requestReset();
    std::vector<float> buffer(input.begin(), input.begin() + 2 * 512);
    EXPECT_FALSE(fx.process(buffer.data(), buffer.data(), 512));
    EXPECT_EQ(scope(fx), before) << "the histogram stays, and a block not delivered does not decay it";
    for (float x : buffer)
        ASSERT_EQ(x, 0.0f);
    // Priming again: 16 blocks of 512 (8192 frames) go in before the first comes out.
    std::vector<float> rest(input.begin() + 2 * 512, input.begin() + 2 * 512 * 30);
    const auto out = run(fx, rest, 512);
    // The sixteenth block after the reset is the first delivered. One went in above, so of these
    // 29 the first 14 come back silent and 15 are delivered.
    EXPECT_EQ(out.size(), size_t(2 * 512 * (29 - 14)));
}

TEST(StereoSeparationProcessor, RateChangeMovesTheWindowNotTheBandTable)
{
    const Tone tone{1500, 1, 1};
    const auto input = tones({tone}, 40000);
    Processor fx(44100);
    Window{.mute = false, .panWidth = 1.2f, .lowFreq = 1000, .highFreq = 2000}.applyTo(fx);
    std::vector<uint32_t> bands;
    // Recorded before the rate changes, to show afterwards that the table did not move.
    for (uint32_t k = 0; k < Processor::kBins; ++k)
        bands.push_back(fx.bandOfBin(k));
    expectFate(input, run(fx, input, 512), tone, Kept);
    // At twice the rate the same bins stand for twice the frequencies: the
    // 1–2 kHz edges now fall at the bins of 0.5–1 kHz, and the tone's bins
    // lie outside them.
    fx.setSampleRate(88200);
    // The reset follows the new rate, so the second run primes afresh instead of mixing in audio
    // from the first.
    fx.requestReset();
    // The samples are the same as before. The tone sits near bin 279; the window covered bins 186
    // to 371 at 44100 and covers about 93 to 186 at 88200.
    expectFate(input, run(fx, input, 512), tone, Removed);
    for (uint32_t k = 0; k < Processor::kBins; ++k)
        ASSERT_EQ(fx.bandOfBin(k), bands[k]) << k;
    fx.setSampleRate(0);
    EXPECT_EQ(fx.sampleRate(), 88200u) << "0 is no rate";
}

TEST(StereoSeparationProcessor, OutsideValuesAreTamed)
{
    Processor fx(44100);
    // Values that are not finite must leave each setting at what a fresh processor has.
    fx.setAttenuation(NAN);
    fx.setPanCenter(INFINITY);
    fx.setPanWidth(-INFINITY);
    fx.setLowFreq(NAN);
    fx.setHighFreq(NAN);
    EXPECT_EQ(fx.getAttenuation(), 1.0f);
    EXPECT_EQ(fx.getPanCenter(), 0.5f);
    EXPECT_EQ(fx.getPanWidth(), 0.4f);
    EXPECT_EQ(fx.getLowFreq(), 0.0f);
    EXPECT_EQ(fx.getHighFreq(), 20000.0f);
    // Absurd frequency edges are no bins at all; not-a-number samples leave as 0.
    fx.setEnabled(true);
    // Edges this large do not fit an integer bin number, so they have to be limited before any
    // such conversion.
    fx.setLowFreq(-1e30f);
    fx.setHighFreq(1e30f);
    auto input = tones({kCentre}, 20000);
    // One bad sample in the left channel at frame 3000. Left in, it would spread through the
    // transform to all bins and so to whole stretches of output.
    input[2 * 3000] = NAN;
    const auto out = run(fx, input, 512);
    // An empty output would let the loop below pass without looking at a single sample.
    ASSERT_FALSE(out.empty());
    for (float x : out)
        ASSERT_FALSE(std::isnan(x));
}

TEST(StereoSeparationProcessor, ProcessingAndItsResetAllocateNothing)
{
    Processor fx(44100);
    fx.setEnabled(true);
    const auto input = tones({kCentre, kLeft}, 40 * 512);
    // Allocated before the watch starts, so that only the processor's own work is counted.
    std::vector<float> buffer(2 * 512);
    pftest::resetWatchedAllocations();
    pftest::watchAllocationsOnThisThread(true);
    for (size_t b = 0; b < 40; ++b) {
        // By block 25 the processor has primed and delivered, so filling, delivering, the reset
        // and priming again all run under the watch.
        if (b == 25)
            fx.requestReset(); // carried out inside the next process call
        std::copy_n(input.begin() + ptrdiff_t(2 * 512 * b), 2 * 512, buffer.begin());
        (void)fx.process(buffer.data(), buffer.data(), 512); // priming answers false: the allocations are the check
    }
    // The watch ends before the expectation, whose own reporting may allocate.
    pftest::watchAllocationsOnThisThread(false);
    EXPECT_EQ(pftest::watchedAllocations(), 0);
}

// ---- the effect ----

TEST(StereoSeparationEffect, FactoryParametersAndScope)
{
    EXPECT_EQ(PXEffect::createEffectOfType(1, 44100), nullptr);
    EXPECT_EQ(PXEffect::createEffectOfType(-1, 44100), nullptr);
    // The fraction of a rate is dropped: 44100.9 becomes 44100. A negative rate, tried below,
    // leaves the old one in place.
    const auto effect = PXEffect::createEffectOfType(PXEffect::StereoSeparation, 44100.9);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->sampleRate(), 44100.0);
    effect->setSampleRate(48000.7);
    EXPECT_EQ(effect->sampleRate(), 48000.0);
    effect->setSampleRate(-5);
    EXPECT_EQ(effect->sampleRate(), 48000.0);

    // The processor's defaults, and a fresh effect is bypassed.
    EXPECT_TRUE(effect->bypass());
    EXPECT_TRUE(effect->mute());
    EXPECT_EQ(effect->attenuation(), 1.0f);
    EXPECT_EQ(effect->panCenter(), 0.5f);
    EXPECT_EQ(effect->panWidth(), 0.4f);
    EXPECT_EQ(effect->lowFreq(), 0.0f);
    EXPECT_EQ(effect->highFreq(), 20000.0f);
    // Both directions are tried, and the effect ends bypassed as it began.
    for (bool b : {true, false, true}) {
        effect->setBypass(b);
        EXPECT_EQ(effect->bypass(), b);
    }
    // Each value differs from the default checked above, so a setter that did not reach the
    // processor would be noticed.
    effect->setMute(false);
    effect->setAttenuation(0.25f);
    effect->setPanCenter(0.1f);
    effect->setPanWidth(0.2f);
    effect->setLowFreq(100);
    effect->setHighFreq(900);
    const auto *fx = static_cast<PXStereoSeparationEffect *>(effect.get())->stereoSeparationFX();
    EXPECT_FALSE(fx->getMute());
    EXPECT_EQ(fx->getAttenuation(), 0.25f);
    EXPECT_EQ(fx->getPanCenter(), 0.1f);
    EXPECT_EQ(fx->getPanWidth(), 0.2f);
    EXPECT_EQ(fx->getLowFreq(), 100.0f);
    EXPECT_EQ(fx->getHighFreq(), 900.0f);

    EXPECT_EQ(effect->getVisualizationNumFreqBins(), 31u);
    EXPECT_EQ(effect->getVisualizationNumPanBins(), 31u);
    const float *first = effect->getScopeData();
    EXPECT_EQ(effect->getScopeData(), first) << "the scope reads one buffer for the effect's life";
    EXPECT_EQ(first[0], 0.0f);
}

// The player's song path: render N frames, process, and on false render the
// next N and call again, at most ceil(priming / N) + 1 times, then silence.
struct SongPath {
    // The list keeps raw pointers into left and right. Resizing the vectors, or using a copy of
    // this object, would leave the list pointing at other memory than its own vectors.
    explicit SongPath(uint32_t frames) : frames(frames), left(frames), right(frames), work(2 * frames)
    {
        list.count = 2;
        list.buffers[0] = {1, uint32_t(frames * sizeof(float)), left.data()};
        list.buffers[1] = {1, uint32_t(frames * sizeof(float)), right.data()};
    }
    // Answers the pulls the callback needed, or 0 when it gave up.
    uint32_t callback(PXStereoSeparation &effect)
    {
        // Rounded up, plus one. With 8192 priming frames, 512 frames a pull give 16 + 1 = 17, 441
        // give 19 + 1 = 20, and 10000 give 1 + 1 = 2.
        const uint32_t bound = (effect.primingFrames() + frames - 1) / frames + 1;
        for (uint32_t pull = 1; pull <= bound; ++pull) {
            // The position moves on for refused pulls too, so the tone runs without a gap through
            // priming.
            for (uint32_t i = 0; i < frames; ++i, ++position) {
                left[i] = float(0.3 * std::sin(2 * kPi * 440 * double(position) / kRate));
                right[i] = float(0.2 * std::sin(2 * kPi * 660 * double(position) / kRate));
            }
            // On success left and right hold the processed block, no longer the generated tone.
            if (stereoSeparationProcess(&effect, work.data(), &list, frames))
                return pull;
        }
        return 0;
    }
    uint32_t frames;
    uint64_t position = 0;
    std::vector<float> left, right, work;
    pf::AudioBufferList list;
};

TEST(StereoSeparationEffect, ThePrimingBoundSufficesAfterCreationResetAndRateChange)
{
    // Sizes that divide 8192 evenly, sizes that do not, and one above it, so that both the
    // rounding and the added pull in the bound are put to use.
    for (uint32_t frames : {64u, 128u, 256u, 441u, 512u, 1000u, 2048u, 3000u, 4096u, 5000u, 8192u, 10000u}) {
        SCOPED_TRACE(testing::Message() << frames << " frames a callback");
        auto effect = PXEffect::createEffectOfType(PXEffect::StereoSeparation, 44100);
        effect->setBypass(false);
        SongPath path(frames);
        // About 196608 frames a phase but at least 40 callbacks: 3072 callbacks at 64 frames, and
        // 40 at 10000, where the division alone would give 19.
        const uint32_t callbacks = std::max(40u, 3 * 65536 / frames);
        auto phase = [&](const char *what) {
            SCOPED_TRACE(what);
            uint32_t most = 0;
            for (uint32_t c = 0; c < callbacks; ++c) {
                const uint32_t pulls = path.callback(*effect);
                // A failure here leaves only the lambda, so the later phases still run.
                ASSERT_GT(pulls, 0u) << "callback " << c << " had to give up";
                most = std::max(most, pulls);
            }
            // Shows that priming really took place. Even 10000 frames, more than the priming
            // needs, must be refused on the first pull.
            EXPECT_GT(most, 1u) << "the phase started by priming";
        };
        phase("after creation");
        effect->reset();
        phase("after a reset");
        // What the player does while stopped: reset, then the rate again.
        effect->reset();
        effect->setSampleRate(48000);
        phase("after a rate change");
    }
}

// The song path keeps rendering while the panel edits, resets, changes the
// rate and reads the scope from another thread.
TEST(StereoSeparationEffect, RenderLoopRacesEditsResetsAndScopeReads)
{
    auto effect = PXEffect::createEffectOfType(PXEffect::StereoSeparation, 44100);
    effect->setBypass(false);
    // Set from the render thread and read here after the join; one flag covers both a missed bound
    // and a sample that is not finite.
    std::atomic<bool> stop{false}, gaveUp{false};
    std::atomic<int> callbacks{0};
    std::thread render([&] {
        SongPath path(512);
        while (!stop.load()) {
            if (path.callback(*effect) == 0)
                gaveUp = true;
            for (float x : path.left)
                if (!std::isfinite(x))
                    gaveUp = true;
            ++callbacks;
        }
    });
    for (int round = 0; round < 60; ++round) {
        const int before = callbacks.load();
        // Two more callbacks, because the first to finish may have begun before the last round's
        // edits; the second has run entirely with them in place.
        while (callbacks.load() < before + 2)
            std::this_thread::yield();
        effect->setMute(round % 2 == 0);
        effect->setAttenuation(float(round % 5) * 0.25f);
        effect->setPanCenter(float(round % 7) / 6.0f);
        effect->setPanWidth(float(round % 3) * 0.3f);
        effect->setLowFreq(float(round * 50));
        effect->setHighFreq(float(20000 - round * 100));
        effect->setBypass(round % 4 == 3);
        if (round % 10 == 5)
            effect->reset();
        // Rounds 10, 30 and 50 set 48000, 44100 and 48000, so the rate really changes each time.
        if (round % 20 == 10)
            effect->setSampleRate(round % 40 == 10 ? 48000 : 44100);
        const float *cells = effect->getScopeData();
        for (uint32_t i = 0; i < 31 * 31; ++i)
            ASSERT_TRUE(std::isfinite(cells[i]));
    }
    stop = true;
    render.join();
    EXPECT_FALSE(gaveUp.load()) << "every callback had its block within the bound";
}

TEST(StereoSeparationEffect, ProcessWithoutAnEffectLeavesAudioAlone)
{
    SongPath path(256);
    std::fill(path.left.begin(), path.left.end(), 0.5f);
    // Without an effect the answer is false and the buffers stay untouched. A priming effect also
    // answers false but writes silence, so the answer alone does not tell a caller what the
    // buffers hold.
    EXPECT_FALSE(stereoSeparationProcess(nullptr, path.work.data(), &path.list, 256));
    EXPECT_EQ(path.left[10], 0.5f);
    auto effect = PXEffect::createEffectOfType(PXEffect::StereoSeparation, 44100);
    EXPECT_FALSE(stereoSeparationProcess(effect.get(), path.work.data(), &path.list, 256));
    EXPECT_EQ(path.left[10], 0.0f) << "a priming block is silence";
}

TEST(StereoSeparationEffect, AvailabilityAnswerDecidesTheStoredBypass)
{
    EXPECT_TRUE(PXEffect::isStereoSeparationAvailable());
    recordtest::Store store;
    auto params = store.insert<CVLPlaybackParams>();
    params->setStereoSeparationBypassAsBool(false);

    QStringList logged;
    // The sink refers to a local list, so it has to be removed before this test ends. That happens
    // ahead of the assertion on the size, which may return early.
    pf::setLogSink([&logged](const QString &line) { logged << line; });
    CVLPlaybackParams::setStereoSeparationAvailability(&PXEffect::isStereoSeparationAvailable);
    EXPECT_FALSE(params->stereoSeparationBypassAsBool());
    CVLPlaybackParams::setStereoSeparationAvailability([] { return false; });
    EXPECT_TRUE(params->stereoSeparationBypassAsBool()) << "where the effect cannot be made it is always bypassed";
    // The availability setting is static and outlives this test, so it is cleared for those that
    // follow.
    CVLPlaybackParams::setStereoSeparationAvailability({});
    pf::setLogSink({});
    // One line for the single read made while the effect was unavailable; the read before it, with
    // the effect available, must log nothing.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("Trimfit is not available. Always bypassing the effect.")))
        << logged[0].toStdString();
}

} // namespace
