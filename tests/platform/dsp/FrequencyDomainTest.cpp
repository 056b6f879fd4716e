// The stereo short-time Fourier transform: round trip, bin layout, channels,
// fixed input room and reset.
#include "FrequencyDomain.h"
#include "AllocationCounter.h"
#include "SignalTools.h"
#include "TestSupport.h"
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace pf::dsp;
using namespace pftest;

namespace {
constexpr uint32_t kBins = FrequencyDomain::kBins;

struct Spectra {
    std::vector<float> magL = std::vector<float>(kBins), magR = std::vector<float>(kBins);
    bool forward(FrequencyDomain &t) { return t.forward(magL.data(), magR.data()); }
    void inverse(FrequencyDomain &t, float *out) { t.inverse(magL.data(), magR.data(), out); }
};

// How each analysed frame goes back: resynthesised from its magnitudes, or
// passed as left unchanged.
enum class Back { Transformed, Unchanged, Alternating };

// Feeds the signal in blocks of the given sizes (cycled), running every ready
// frame through after `work` (if any) had its magnitudes; answers the output,
// interleaved.
std::vector<float> roundTrip(FrequencyDomain &t, const std::vector<float> &input, std::vector<uint32_t> blocks,
                             Back back = Back::Transformed, const std::function<void(Spectra &)> &work = {})
{
    Spectra s;
    std::vector<float> out;
    std::vector<float> hop(FrequencyDomain::kHop * 2);
    const uint32_t frames = uint32_t(input.size() / 2);
    size_t b = 0;
    bool transformed = back != Back::Unchanged;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(blocks[b++ % blocks.size()], frames - done);
        EXPECT_TRUE(t.addInput(input.data() + 2 * done, n));
        done += n;
        while (s.forward(t)) {
            if (work)
                work(s);
            if (transformed)
                s.inverse(t, hop.data());
            else
                t.inverseUnchanged(hop.data());
            if (back == Back::Alternating)
                transformed = !transformed;
            out.insert(out.end(), hop.begin(), hop.end());
            t.advance();
        }
    }
    return out;
}

// The worst difference after the latency, in dB of full scale.
double worstAfterLatencyDb(const std::vector<float> &out, const std::vector<float> &expected)
{
    double worst = 0;
    for (size_t i = 2 * FrequencyDomain::latency(); i < std::min(out.size(), expected.size()); ++i)
        worst = std::max(worst, double(std::fabs(out[i] - expected[i])));
    return toDb(worst);
}
} // namespace

TEST(FrequencyDomain, UnchangedSpectraGiveBackTheInputAfterTheLatency)
{
    // Frames resynthesised, passed unchanged, or the two taking turns hop
    // by hop (an effect switched on and off) all give back the input.
    struct Row {
        const char *name;
        std::vector<float> signal;
        std::vector<uint32_t> blocks;
        Back back;
    } rows[] = {
        {"full-scale noise in 512-frame blocks", stereoNoise(30 * 2048, 1, 1.0f), {512}, Back::Transformed},
        {"noise in odd blocks", stereoNoise(30 * 2048, 2, 0.7f), {1, 4096, 333, 2048, 7}, Back::Transformed},
        {"sine", stereoSine(30 * 2048, 1234.5, 44100, 0.9f), {4096}, Back::Transformed},
        {"noise passed unchanged", stereoNoise(30 * 2048, 1, 1.0f), {512}, Back::Unchanged},
        {"noise taking turns", stereoNoise(30 * 2048, 2, 0.7f), {1, 4096, 333, 2048, 7}, Back::Alternating},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        FrequencyDomain t;
        const std::vector<float> out = roundTrip(t, r.signal, r.blocks, r.back);
        EXPECT_GE(out.size(), r.signal.size() - 2 * FrequencyDomain::latency());
        if (out.size() < r.signal.size() - 2 * FrequencyDomain::latency())
            continue;
        EXPECT_LT(worstAfterLatencyDb(out, r.signal), -100.0);
    }
}

TEST(FrequencyDomain, ChangedMagnitudesKeepEachBinsPhase)
{
    // Left: a low and a high sine at bin centres; right: noise. Halving the
    // left's magnitudes halves its waveform, and emptying the bins from the
    // middle up leaves the low sine alone (to the leakage of the window
    // between the two); the right, left as it was, comes back unchanged.
    // Neither would hold if a bin lost its phase on the way.
    const double rate = 44100;
    const uint32_t lowBin = 200, highBin = 3000, firstEmptied = 1600;
    const uint32_t frames = 30 * FrequencyDomain::kHop;
    const std::vector<float> low = stereoSine(frames, lowBin * rate / FrequencyDomain::kSize, rate, 0.4f);
    const std::vector<float> high = stereoSine(frames, highBin * rate / FrequencyDomain::kSize, rate, 0.4f);
    std::vector<float> input = stereoNoise(frames, 6, 0.5f);
    for (size_t i = 0; i < frames; ++i)
        input[2 * i] = low[2 * i] + high[2 * i];

    struct Row {
        const char *name;
        std::function<void(Spectra &)> work;
        std::function<float(size_t frame)> expectedLeft;
        double worstDb;
    } rows[] = {
        {"halved",
         [](Spectra &s) {
             for (float &m : s.magL)
                 m *= 0.5f;
         },
         [&](size_t i) { return 0.5f * input[2 * i]; }, -100.0},
        {"high bins emptied", [&](Spectra &s) { std::fill(s.magL.begin() + firstEmptied, s.magL.end(), 0.0f); },
         [&](size_t i) { return low[2 * i]; }, -50.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<float> expected = input;
        for (size_t i = 0; i < frames; ++i)
            expected[2 * i] = r.expectedLeft(i);
        FrequencyDomain t;
        EXPECT_LT(worstAfterLatencyDb(roundTrip(t, input, {512}, Back::Transformed, r.work), expected), r.worstDb);
    }
}

TEST(FrequencyDomain, SineAtABinCentrePeaksInThatBinAndLeftOnlyLeavesRightEmpty)
{
    const double rate = 44100;
    for (uint32_t bin : {3u, 100u, 1000u, 3276u, 4000u}) {
        SCOPED_TRACE(bin);
        std::vector<float> input = stereoSine(FrequencyDomain::kSize, bin * rate / FrequencyDomain::kSize, rate, 0.5f);
        for (size_t i = 1; i < input.size(); i += 2)
            input[i] = 0;
        FrequencyDomain t;
        Spectra s;
        if (!t.addInput(input.data(), FrequencyDomain::kSize)) {
            ADD_FAILURE() << "a whole window of input was refused";
            continue;
        }
        if (!s.forward(t)) {
            ADD_FAILURE() << "a whole window of input gave no frame";
            continue;
        }
        EXPECT_EQ(std::max_element(s.magL.begin(), s.magL.end()) - s.magL.begin(), long(bin));
        EXPECT_GE(*std::min_element(s.magL.begin(), s.magL.end()), 0.0f);
        EXPECT_EQ(*std::max_element(s.magR.begin(), s.magR.end()), 0.0f);
    }
}

TEST(FrequencyDomain, InputRoomIsFixedAndResetWaitsForAWholeWindow)
{
    FrequencyDomain t;
    Spectra s;
    const std::vector<float> noise = stereoNoise(FrequencyDomain::kInputCapacity + 1, 3);
    EXPECT_FALSE(s.forward(t));
    ASSERT_TRUE(t.addInput(noise.data(), FrequencyDomain::kSize - 1));
    EXPECT_FALSE(s.forward(t));
    ASSERT_TRUE(t.addInput(noise.data(), 1));
    EXPECT_TRUE(s.forward(t));
    // Room for one more of the largest blocks, then no more.
    EXPECT_TRUE(t.addInput(noise.data(), FrequencyDomain::kMaximumBlock));
    EXPECT_FALSE(t.addInput(noise.data(), 1));
    EXPECT_EQ(t.bufferedFrames(), FrequencyDomain::kInputCapacity);
    t.advance();
    EXPECT_EQ(t.bufferedFrames(), FrequencyDomain::kInputCapacity - FrequencyDomain::kHop);
    EXPECT_TRUE(t.addInput(noise.data(), FrequencyDomain::kHop));

    t.reset();
    EXPECT_EQ(t.bufferedFrames(), 0u);
    EXPECT_FALSE(s.forward(t));
    ASSERT_TRUE(t.addInput(noise.data(), FrequencyDomain::kSize - 1));
    EXPECT_FALSE(s.forward(t));
    ASSERT_TRUE(t.addInput(noise.data(), 1));
    EXPECT_TRUE(s.forward(t));
    // After a reset the overlap starts from silence: the same input gives the
    // same output as a fresh transform.
    FrequencyDomain fresh;
    t.reset();
    const std::vector<float> input = stereoNoise(8 * 2048, 4);
    EXPECT_EQ(roundTrip(t, input, {512}), roundTrip(fresh, input, {512}));
}

TEST(FrequencyDomain, EachAnalysedFrameGoesBackOnce)
{
    // Going back with no frame analysed (none yet, or its spectra already
    // used) is the caller's fault: reported, and nothing is written.
    const pftest::AssertRecorder asserts;
    FrequencyDomain t;
    Spectra s;
    std::vector<float> hop(2 * FrequencyDomain::kHop, 7.0f);
    t.inverseUnchanged(hop.data());
    EXPECT_EQ(hop, std::vector<float>(2 * FrequencyDomain::kHop, 7.0f));
    const std::vector<float> noise = stereoNoise(FrequencyDomain::kSize, 8);
    ASSERT_TRUE(t.addInput(noise.data(), FrequencyDomain::kSize));
    ASSERT_TRUE(s.forward(t));
    s.inverse(t, hop.data());
    const std::vector<float> first = hop;
    s.inverse(t, hop.data());
    EXPECT_EQ(hop, first);
    EXPECT_EQ(asserts.lines().size(), 2);
}

TEST(FrequencyDomain, ProcessingAllocatesNothing)
{
    auto t = std::make_unique<FrequencyDomain>();
    Spectra s;
    std::vector<float> block = stereoNoise(512, 5), hop(FrequencyDomain::kHop * 2);
    bool finite = true;
    resetWatchedAllocations();
    watchAllocationsOnThisThread();
    for (int n = 0; n < 2000; ++n) {
        if (!t->addInput(block.data(), 512))
            finite = false;
        while (s.forward(*t)) {
            for (uint32_t k = 0; k < kBins; k += 3)
                s.magL[k] *= 0.5f; // a little spectral work, as a user would do
            if (n % 2)
                s.inverse(*t, hop.data());
            else
                t->inverseUnchanged(hop.data());
            t->advance();
            finite = finite && allFinite(hop);
        }
        if (n == 1000)
            t->reset();
    }
    watchAllocationsOnThisThread(false);
    EXPECT_EQ(watchedAllocations(), 0);
    EXPECT_TRUE(finite);
}
