/*
 * Runs generated sine tones through a PitchCorrector and measures what comes out: the frequency,
 * the delay, and what is left after a reset. The tones and measurements come from the stretchtest
 * helpers, and correct() stands between them, feeding a tone block by block into a separate output
 * buffer. The first test compares frequencies in cents, so one tolerance means the same at A3 and
 * A4. The delay test works in place instead and compares samples with the input shifted by the
 * reported latency.
 */
#include "PitchCorrector.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace stretchtest;
using pf::PitchCorrector;

namespace {

// Semitones above C. The corrector takes keys modulo 12, so 21 (12 + 9) also means A.
constexpr int kA = 9, kBflat = 10, kGsharp = 8;

// 1200 cents make an octave: centsAbove(440, 100) is about 466.16 Hz, the B flat, and a negative
// `c` goes down.
double centsAbove(double frequency, double c)
{
    return frequency * std::pow(2.0, c / 1200.0);
}

// Runs a tone through the corrector in the blocks an effect chain would use.
std::vector<float> correct(PitchCorrector &corrector, const std::vector<float> &input, long block = 512)
{
    std::vector<float> out(input.size());
    for (size_t pos = 0; pos < input.size(); pos += static_cast<size_t>(block)) {
        // The last block holds only what is left: 66150 frames give 129 blocks of 512 and one of
        // 102.
        const long n = std::min<long>(block, static_cast<long>(input.size() - pos));
        corrector.process(input.data() + pos, out.data() + pos, n);
    }
    return out;
}

struct Case {
    const char *name;
    double input;  // Hz
    float amount;  // %
    float capture; // cents
    float bypass;  // cents
    float ambience;
    std::vector<int> disabledKeys;
    double expected; // Hz
};

} // namespace

TEST(PitchCorrector, PullsTowardsNearestAllowedNoteAsConfigured)
{
    const double a4 = 440.0;
    // With A, B flat and G sharp barred, a tone 30 cents above A has B 170 cents away and G 230. A
    // bypass threshold of 100 leaves it alone, and one of 200 lets it go to B.
    const Case cases[] = {
        {"sharp A4 to A4", centsAbove(a4, 25), 100, 10, 100, 0.3f, {}, a4},
        {"flat A4 to A4", centsAbove(a4, -25), 100, 10, 100, 0.3f, {}, a4},
        {"sharp A3 to A3", centsAbove(220.0, 30), 100, 10, 100, 0.3f, {}, 220.0},
        {"amount 0 leaves it", centsAbove(a4, 25), 0, 10, 100, 0.3f, {}, centsAbove(a4, 25)},
        {"amount 50 halves the distance", centsAbove(a4, 30), 50, 10, 100, 0.3f, {}, centsAbove(a4, 15)},
        {"inside the capture distance", centsAbove(a4, 6), 100, 10, 100, 0.3f, {}, centsAbove(a4, 6)},
        {"A barred, sharp goes to B flat", centsAbove(a4, 30), 100, 10, 100, 0.3f, {kA}, centsAbove(a4, 100)},
        {"A barred (index 21), flat goes to G sharp",
         centsAbove(a4, -30),
         100,
         10,
         100,
         0.3f,
         {21},
         centsAbove(a4, -100)},
        {"beyond the bypass threshold",
         centsAbove(a4, 30),
         100,
         10,
         100,
         0.3f,
         {kA, kBflat, kGsharp},
         centsAbove(a4, 30)},
        {"wider bypass threshold reaches B",
         centsAbove(a4, 30),
         100,
         10,
         200,
         0.3f,
         {kA, kBflat, kGsharp},
         centsAbove(a4, 200)},
        {"ambience threshold below any confidence", centsAbove(a4, 25), 100, 10, 100, -1.0f, {}, centsAbove(a4, 25)},
    };
    const long frames = kToneFrames;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto corrector = PitchCorrector::create(kRate, 440.0);
        EXPECT_TRUE(corrector);
        // Leaves out just this row, where an ASSERT would end the whole test.
        if (!corrector)
            continue;
        corrector->setProperties(c.amount, c.capture, c.bypass, c.ambience);
        for (int key : c.disabledKeys)
            corrector->setKeyStatus(key, false);
        // A silent output fails as well: its measured frequency is 0, which lies infinitely many
        // cents below the expected one.
        const auto out = correct(*corrector, sine(c.input, frames));
        // Judge the second half, after the glide.
        EXPECT_NEAR(cents(frequencyByZeroCrossings(out, frames / 2, frames - 256), c.expected), 0.0, 1.0);
    }
}

// N frames in give N frames out, delayed by exactly the reported latency,
// whatever the block sizes and also in place.
TEST(PitchCorrector, OutputIsInputDelayedByReportedLatency)
{
    const long latency = PitchCorrector::latencyFrames(kRate);
    ASSERT_GT(latency, 0);
    const long silence = 10000;
    const auto input = sine(440.0, 30000, 0.5, silence);
    // The 40000 frames split evenly into blocks of 1 and 20000, but 333 leaves a short last block
    // of 40.
    for (long block : {1L, 333L, 4448L, 20000L}) {
        SCOPED_TRACE(block);
        auto corrector = PitchCorrector::create(kRate);
        ASSERT_TRUE(corrector);
        EXPECT_EQ(corrector->latencyFrames(), latency);
        corrector->setProperties(0, 10, 100, 0.3f); // no correction: pure delay
        std::vector<float> buffer = input;
        for (size_t pos = 0; pos < buffer.size(); pos += static_cast<size_t>(block)) {
            const long n = std::min<long>(block, static_cast<long>(buffer.size() - pos));
            corrector->process(buffer.data() + pos, buffer.data() + pos, n);
        }
        // The threshold is half the amplitude, which a 440 Hz sine reaches about 8 frames after it
        // starts, well within the tolerance of 64.
        EXPECT_NEAR(static_cast<double>(firstAbove(buffer, 0.25f)), static_cast<double>(silence + latency), 64.0);
        // Sample for sample the delayed tone, up to the engine's smoothing.
        double worst = 0.0;
        for (long i = silence + latency + 4096; i < static_cast<long>(buffer.size()); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(buffer[static_cast<size_t>(i)] -
                                                                  input[static_cast<size_t>(i - latency)])));
        EXPECT_LT(worst, 0.05);
    }
}

TEST(PitchCorrector, ResetClearsHistoryAndLimitsHoldPropertyRanges)
{
    auto corrector = PitchCorrector::create(kRate);
    ASSERT_TRUE(corrector);
    const auto tone = sine(centsAbove(440.0, 25), 44100);
    // The output is dropped; this run only fills the corrector with signal for reset() to clear.
    correct(*corrector, tone);
    corrector->reset();
    // Longer than the latency, so that anything still held inside would have time to come out.
    std::vector<float> silence(static_cast<size_t>(corrector->latencyFrames() + 4096), 0.0f);
    const auto out = correct(*corrector, silence);
    EXPECT_LT(lastAbove(out, 1e-4f), 0) << "old signal came out after a reset";

    corrector->setProperties(150, 80, 900, 200);
    EXPECT_EQ(corrector->amountPercent(), 100.0f);
    EXPECT_EQ(corrector->captureCents(), 50.0f);
    EXPECT_EQ(corrector->autoBypassCents(), 500.0f);
    EXPECT_EQ(corrector->ambienceThreshold(), 100.0f);
    corrector->setProperties(-1, -1, -1, -200);
    EXPECT_EQ(corrector->amountPercent(), 0.0f);
    EXPECT_EQ(corrector->ambienceThreshold(), -100.0f);
    // A NaN amount reads back as 0, while the valid capture distance in the same call still takes
    // effect.
    corrector->setProperties(std::nanf(""), 20, std::nanf(""), 0.5f);
    EXPECT_EQ(corrector->amountPercent(), 0.0f);
    EXPECT_EQ(corrector->captureCents(), 20.0f);

    // In C++ -3 % 12 is -3, so a negative key has to be wrapped to reach 9.
    corrector->setKeyStatus(-3, false); // A, modulo 12
    EXPECT_FALSE(corrector->keyStatus(9));
    EXPECT_TRUE(corrector->keyStatus(10));

    EXPECT_FALSE(PitchCorrector::create(0.0));
    EXPECT_FALSE(PitchCorrector::create(kRate, -440.0));
    EXPECT_EQ(PitchCorrector::latencyFrames(std::nan("")), 0);
}
