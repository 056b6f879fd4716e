// The distortion unit in a small offline graph: callback → distortion →
// generic output, one stage at a time on generated signals.
#include "../dsp/SignalTools.h"
#include "AllocationCounter.h"
#include "AudioGraph.h"
#include "Distortion.h"
#include "StereoBuffer.h"
#include "TestSupport.h"
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace pf;
using namespace pftest;
namespace DP = dsp::DistortionParameter;

namespace {
// Used to make and to measure the signals. DistortionGraph never sets a stream format, so the
// figures in this file hold only while the units run at this rate by default.
constexpr double kRate = 44100;
const ComponentDescription kGeneric{ComponentType::Output, ComponentSubType::GenericOutput, kSystemManufacturer};
const ComponentDescription kDistortion{ComponentType::Effect, ComponentSubType::Distortion, kSystemManufacturer};

// Plays a mono signal into both channels, then silence.
struct SignalSource {
    std::vector<float> signal;
    // Counts frames, not samples, and runs on past the end of the signal, from where silence is
    // delivered. It must be set back to 0 before another signal is played.
    size_t position = 0;
    static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                              AudioBufferList *data)
    {
        auto *s = static_cast<SignalSource *>(ref);
        for (uint32_t i = 0; i < frames; ++i) {
            const float v = s->position < s->signal.size() ? s->signal[s->position] : 0.0f;
            ++s->position;
            for (uint32_t c = 0; c < data->count; ++c)
                data->channel(c)[i] = v;
        }
        return 0;
    }
};

// Holds a running graph together with the source it reads. The graph keeps the address of source,
// so an object of this type must stay where it was built. The tests pull audio by calling
// render(), which asks the generic output, which in turn pulls the distortion and the callback on
// the same thread.
struct DistortionGraph {
    AudioGraph graph;
    AudioNode output = 0, distortion = 0;
    AudioUnit *outputUnit = nullptr, *unit = nullptr;
    SignalSource source;

    // EXPECT is used throughout because googletest's ASSERT returns from the function and cannot
    // be used in a constructor. A failed step is thus reported while the later ones still run.
    DistortionGraph()
    {
        EXPECT_EQ(graph.addNode(kGeneric, &output), 0);
        EXPECT_EQ(graph.addNode(kDistortion, &distortion), 0);
        EXPECT_EQ(graph.open(), 0);
        EXPECT_EQ(graph.nodeInfo(output, nullptr, &outputUnit), 0);
        EXPECT_EQ(graph.nodeInfo(distortion, nullptr, &unit), 0);
        EXPECT_EQ(graph.setNodeInputCallback(distortion, 0, {&SignalSource::render, &source}), 0);
        EXPECT_EQ(graph.connectNodeInput(distortion, 0, output, 0), 0);
        EXPECT_EQ(graph.initialize(), 0);
        EXPECT_EQ(graph.start(), 0);
        // Each case turns on what it measures; the final mix passes it all.
        set(DP::FinalMix, 100);
    }
    void set(uint32_t id, float value) { EXPECT_EQ(unit->setParameter(id, Scope::Global, 0, value), 0) << id; }
    // Renders the whole signal in 512-frame steps; answers the left channel.
    std::vector<float> render(std::vector<float> signal, std::vector<float> *right = nullptr)
    {
        // Rewinds the source but not the unit, whose delay line and oscillators keep their state.
        // Tests that go through several rows therefore build a new graph for each.
        source.signal = std::move(signal);
        source.position = 0;
        const uint32_t step = 512;
        std::vector<float> left;
        Stereo s(step);
        // Renders whole steps and trims afterwards. A signal of 1000 frames takes two steps, 1024
        // frames, and the 24 beyond its end are cut off below, so output and input have equal
        // length and can be compared index by index.
        for (size_t done = 0; done < source.signal.size(); done += step) {
            EXPECT_EQ(outputUnit->render(nullptr, nullptr, 0, step, &s.list), 0);
            left.insert(left.end(), s.l.begin(), s.l.end());
            if (right)
                right->insert(right->end(), s.r.begin(), s.r.end());
        }
        left.resize(source.signal.size());
        if (right)
            right->resize(source.signal.size());
        return left;
    }
};

// The default length is one second, so a whole number of hertz gives whole cycles. The phase is
// worked out from the index instead of being summed up, which keeps rounding errors from growing
// along the signal.
std::vector<float> sine(double hz, float amplitude, size_t frames = size_t(kRate))
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = float(amplitude * std::sin(2 * kPi * hz * double(i) / kRate));
    return v;
}

// The second half, where glides and the offset filter have settled.
std::vector<float> laterHalf(const std::vector<float> &v)
{
    // Of one second, 22050 frames remain; at 1000 Hz that is 500 full cycles, so the measurement
    // is not blurred by a cut one.
    return {v.begin() + v.size() / 2, v.end()};
}
} // namespace

TEST(DistortionUnit, IsAComponentWithSixteenRangedGlobalParameters)
{
    EXPECT_TRUE(AudioUnit::componentExists(kDistortion));
    // Starts at a value other than 0 so that the success expected below must have been written by
    // create().
    AudioStatus status = -1;
    auto unit = AudioUnit::create(kDistortion, &status);
    ASSERT_TRUE(unit);
    EXPECT_EQ(status, 0);
    // Each row sets a value and names what must be read back. Values outside the range are
    // accepted and moved to its nearest end, such as a delay of 1000 to 500 or of 0 to 0.1; values
    // inside, such as a decay of 25, come back unchanged.
    struct Row {
        uint32_t id;
        float set, expect;
    } rows[] = {{DP::Delay, 0, 0.1f},          {DP::Delay, 1000, 500},         {DP::Decay, 25, 25},
                {DP::Decay, 0, 0.1f},          {DP::DelayMix, 150, 100},       {DP::Rounding, -5, 0},
                {DP::LinearTerm, 2, 1},        {DP::SquaredTerm, 30, 20},      {DP::CubicTerm, 7.5f, 7.5f},
                {DP::RingModFreq1, 0, 0.5f},   {DP::RingModFreq2, 9000, 8000}, {DP::RingModBalance, 150, 100},
                {DP::SoftClipGain, -100, -80}, {DP::SoftClipGain, 30, 20},     {DP::FinalMix, 42, 42}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "parameter " << r.id << " set to " << r.set);
        EXPECT_EQ(unit->setParameter(r.id, Scope::Global, 0, r.set), 0);
        float v = -1;
        EXPECT_EQ(unit->getParameter(r.id, Scope::Global, 0, &v), 0);
        EXPECT_FLOAT_EQ(v, r.expect);
    }
    float v = 0;
    // The ids run from 0 to 15, so 16 is the first that must be refused. Unlike a value out of
    // range, a wrong id, scope or element is an error and is not adjusted.
    EXPECT_EQ(unit->setParameter(16, Scope::Global, 0, 1), AudioError::InvalidParameter);
    EXPECT_EQ(unit->getParameter(16, Scope::Global, 0, &v), AudioError::InvalidParameter);
    EXPECT_EQ(unit->setParameter(DP::Delay, Scope::Input, 0, 1), AudioError::InvalidParameter);
    EXPECT_EQ(unit->setParameter(DP::Delay, Scope::Global, 1, 1), AudioError::InvalidParameter);
    // Float non-interleaved, one or two channels.
    const StreamDescription mono = StreamDescription::floatNonInterleaved(48000, 1);
    EXPECT_EQ(unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &mono, sizeof mono), 0);
    // Only the input format was set; the output format has to follow it.
    EXPECT_EQ(unit->outputFormat(0), mono);
    const StreamDescription four = StreamDescription::floatNonInterleaved(48000, 4);
    EXPECT_NE(unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &four, sizeof four), 0);
}

TEST(DistortionUnit, FinalMixZeroPassesTheInputBitForBit)
{
    DistortionGraph g;
    // Turns every stage fully on and gives it something to do, so that any trace of them in the
    // output would show once the final mix is 0.
    for (uint32_t id : {DP::DelayMix, DP::DecimationMix, DP::PolynomialMix, DP::RingModMix})
        g.set(id, 100);
    g.set(DP::Decimation, 60);
    g.set(DP::Rounding, 40);
    g.set(DP::SquaredTerm, 10);
    g.set(DP::SoftClipGain, 20);
    g.set(DP::FinalMix, 0);
    const std::vector<float> input = channel(stereoNoise(22050, 4, 0.9f), 0);
    std::vector<float> right;
    const std::vector<float> left = g.render(input, &right);
    // Compared for exact equality, without a tolerance. This also rules out latency: a shift by a
    // single frame would fail.
    EXPECT_EQ(left, input);
    EXPECT_EQ(right, input);
}

TEST(DistortionUnit, DelayStageRepeatsAtTheSetTimeScaledByTheDecay)
{
    struct Row {
        float delayMs, decayDb;
    } rows[] = {{10, 6}, {100, 1}, {0.1f, 20}, {333, 12}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.delayMs << " ms, " << r.decayDb << " dB");
        DistortionGraph g;
        g.set(DP::Delay, r.delayMs);
        g.set(DP::Decay, r.decayDb);
        g.set(DP::DelayMix, 100);
        // The delay in whole frames, at least one: 10 ms give 441, and 0.1 ms gives 4.41, rounded
        // to 4.
        const double delay = std::max(1.0, std::round(r.delayMs / 1000.0 * kRate));
        // Long enough for three repeats and the search window around the last: for 441 frames,
        // 1543 + 16 = 1559.
        std::vector<float> input(size_t(delay * 3.5) + 16, 0.0f);
        input[0] = 0.5f;
        const std::vector<float> out = g.render(input);
        EXPECT_EQ(out[0], 0.0f); // all wet: the impulse itself is gone
        double level = 0.5;
        for (int n = 1; n <= 3; ++n) {
            // Each repeat is lower than the one before by the decay. At 6 dB the impulse of 0.5
            // comes back at about 0.251, 0.126 and 0.063.
            level *= std::pow(10.0, -r.decayDb / 20.0);
            const size_t centre = size_t(std::lround(n * delay));
            // Looks for the loudest sample within two frames of the expected place. The guard
            // keeps the unsigned subtraction from wrapping for very small positions. Even at the
            // shortest delay, 4 frames, the window around 8 covers 6 to 10 and so leaves out the
            // repeats at 4 and 12.
            size_t at = centre > 2 ? centre - 2 : 0;
            for (size_t i = at; i <= centre + 2; ++i)
                if (std::fabs(out[i]) > std::fabs(out[at]))
                    at = i;
            EXPECT_LE(std::abs(double(at) - n * delay), 1.0) << "repeat " << n;
            EXPECT_NEAR(toDb(out[at] / level), 0.0, 0.1) << "repeat " << n;
        }
    }
}

TEST(DistortionUnit, DecimationHoldsSamplesAndRoundingQuantizes)
{
    struct Row {
        float decimation, rounding;
    } rows[] = {{100, 0}, {50, 0}, {0, 60}, {50, 80}, {0, 100}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "decimation " << r.decimation << " rounding " << r.rounding);
        DistortionGraph g;
        g.set(DP::Decimation, r.decimation);
        g.set(DP::Rounding, r.rounding);
        g.set(DP::DecimationMix, 100);
        const std::vector<float> input = channel(stereoNoise(8192, 9, 0.45f), 0);
        const std::vector<float> out = g.render(input);
        // Hold length and step come from the class's own functions, so the loop checks that the
        // unit applies them, not how they follow from the percentage. Only the ends of that
        // mapping are checked, after the loop.
        const uint32_t hold = dsp::Distortion::holdFrames(r.decimation);
        const float step = dsp::Distortion::roundingStep(r.rounding);
        int mismatches = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            // The frame whose value is being held: with a hold of 4, frame 10 belongs to the group
            // that starts at 8. The index runs over the whole signal, so a hold has to continue
            // across the 512-frame render steps.
            const size_t first = i - i % hold;
            // A step of 0 means no rounding and must not be divided by. With a step of 0.25, an
            // input of 0.3 becomes 1.2 steps, rounds to 1 and gives 0.25.
            const float expect = step > 0 ? step * std::nearbyint(input[first] / step) : input[first];
            // Adds one for each frame that is off, so a failure gives one number instead of
            // thousands of messages.
            mismatches += std::fabs(out[i] - expect) > 1e-6f;
        }
        EXPECT_EQ(mismatches, 0);
    }
    // The ends of the ranges.
    EXPECT_EQ(dsp::Distortion::holdFrames(0), 1u);
    EXPECT_EQ(dsp::Distortion::holdFrames(100), 32u);
    EXPECT_EQ(dsp::Distortion::roundingStep(0), 0.0f);
    EXPECT_EQ(dsp::Distortion::roundingStep(100), 1.0f);
}

TEST(DistortionUnit, PolynomialHarmonicsFollowTheirTerms)
{
    struct Row {
        float linear, squared, cubic;
    } rows[] = {{1, 0, 0}, {0.5f, 4, 0}, {0, 0, 20}, {0.25f, 10, 10}};
    const double a = 0.1, f = 1000;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.linear << " x + " << r.squared << " x² + " << r.cubic << " x³");
        DistortionGraph g;
        g.set(DP::LinearTerm, r.linear);
        g.set(DP::SquaredTerm, r.squared);
        g.set(DP::CubicTerm, r.cubic);
        g.set(DP::PolynomialMix, 100);
        const std::vector<float> out = laterHalf(g.render(sine(f, float(a))));
        // x = a sin: x² = a²/2 (1 − cos 2ωt), x³ = a³/4 (3 sin ωt − sin 3ωt).
        const std::map<double, double> expect = {
            {f, r.linear * a + 0.75 * r.cubic * a * a * a},
            {2 * f, 0.5 * r.squared * a * a},
            {3 * f, 0.25 * r.cubic * a * a * a},
        };
        for (const auto &[hz, amplitude] : expect) {
            const double measured = amplitudeAt(out, hz, kRate);
            // An expected level of 0 cannot be compared as a ratio, so such a harmonic only has to
            // stay below a small limit.
            if (amplitude == 0)
                EXPECT_LT(measured, 1e-5) << hz << " Hz";
            else
                EXPECT_NEAR(toDb(measured / amplitude), 0.0, 0.1) << hz << " Hz";
        }
    }
}

TEST(DistortionUnit, RingModulationMovesASineToSumAndDifference)
{
    struct Row {
        float f1, f2, balance;
    } rows[] = {{300, 250, 0}, {300, 250, 100}, {300, 250, 50}, {1000, 1000, 0}};
    const double f = 1000, a = 0.4;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.f1 << "/" << r.f2 << " Hz, balance " << r.balance);
        DistortionGraph g;
        g.set(DP::RingModFreq1, r.f1);
        g.set(DP::RingModFreq2, r.f2);
        g.set(DP::RingModBalance, r.balance);
        g.set(DP::RingModMix, 100);
        const std::vector<float> out = g.render(sine(f, float(a)));
        std::map<double, double> expect; // sin·sin: half the product at f ± f_ring
        // The balance blends the two oscillators: 0 is the first alone, 100 the second alone, and
        // 50 half of each. At 50, each of the four side tones is expected at 0.5 * 0.4 * 0.5 =
        // 0.1.
        const double w2 = r.balance / 100.0, w1 = 1 - w2;
        for (auto [ringHz, weight] : {std::pair{double(r.f1), w1}, std::pair{double(r.f2), w2}}) {
            // Adding matters when both oscillators have the same frequency. In the row 1000, 1000,
            // 0 both write to 2000 Hz and 0 Hz, with weights 1 and 0; plain assignment would let
            // the second replace 0.2 by 0. A silent oscillator's tones stay in the map with 0 and
            // are checked to be absent.
            expect[f + ringHz] += 0.5 * a * weight;
            expect[std::fabs(f - ringHz)] += 0.5 * a * weight;
        }
        // The input tone itself must vanish from the output. emplace() adds the entry only if no
        // side tone already has that frequency.
        expect.emplace(f, 0.0);
        for (const auto &[hz, amplitude] : expect) {
            const double measured = amplitudeAt(out, hz, kRate);
            // Three ways to compare: near silence where nothing is expected, an absolute
            // difference for the offset at 0 Hz, whose reading is halved first, and otherwise a
            // ratio in decibels.
            if (amplitude == 0)
                EXPECT_LT(measured, 1e-4) << hz << " Hz";
            else if (hz == 0) // a ring frequency equal to the input's: half its level as offset
                EXPECT_NEAR(measured / 2, amplitude, 0.01) << hz << " Hz";
            else
                EXPECT_NEAR(toDb(measured / amplitude), 0.0, 0.1) << hz << " Hz";
        }
    }
}

TEST(DistortionUnit, SoftClipBoundsThePeakAndIsLinearWhenQuiet)
{
    // The upper limit must hold even for a gain of 20 dB, a factor of 10. The lower one makes sure
    // that silence does not pass for a bounded signal.
    for (float gainDb : {0.0f, 6.0f, 20.0f}) {
        SCOPED_TRACE(gainDb);
        DistortionGraph g;
        g.set(DP::SoftClipGain, gainDb);
        const std::vector<float> out = g.render(sine(440, 1.0f));
        EXPECT_LE(peak(out), 1.0f);
        EXPECT_GT(peak(out), 0.7f);
    }
    DistortionGraph g;
    // This gain is a factor of 0.5, so the peak of 0.8 drops to 0.4 and the output should be
    // exactly half the input if the curve is straight there.
    g.set(DP::SoftClipGain, -6.0206f);
    const std::vector<float> input = sine(440, 0.8f), out = g.render(input);
    for (size_t i = 0; i < input.size(); i += 97)
        EXPECT_NEAR(out[i], input[i] / 2, 1e-6) << i;
}

TEST(DistortionUnit, RenderingAllocatesNothingWhileAnotherThreadTurnsTheKnobs)
{
    DistortionGraph g;
    // Atomic because the test thread sets it while the other reads it.
    std::atomic<bool> done{false};
    std::thread knobs([&] {
        const float values[] = {0.0f, 0.5f, 50.0f, 100.0f, -3.0f, 1e9f, -1e9f, 20000.0f, 0.001f, 8.0f};
        uint32_t i = 0;
        while (!done.load()) {
            // The values include some far outside every range, which the unit has to bring into
            // range. On the first pass ids 0, 1 and 2 get the entries 0, 3 and 6; over ten passes
            // each parameter meets all ten values.
            for (uint32_t id = 0; id < DP::Count; ++id)
                // Valid values: the race with the render is the point.
                (void)g.unit->setParameter(id, Scope::Global, 0, values[(i + id * 3) % std::size(values)]);
            ++i;
            std::this_thread::yield();
        }
    });
    Stereo s(512);
    // The source is filled directly, and before the watch begins, because
    // DistortionGraph::render() grows vectors and would be counted itself.
    g.source.signal = channel(stereoNoise(512 * 3000, 2, 1.0f), 0);
    bool finite = true;
    resetWatchedAllocations();
    // The graph renders on the thread that calls render(), so this thread is the one to watch. The
    // thread turning the knobs is not marked, and its allocations do not count.
    watchAllocationsOnThisThread();
    for (int n = 0; n < 3000; ++n) {
        // After the first failure the flag stays false and the short circuit skips further
        // renders. Nothing in this loop may return early: leaving the test with the other thread
        // unjoined would end the program.
        finite = finite && g.outputUnit->render(nullptr, nullptr, 0, 512, &s.list) == 0;
        for (uint32_t k = 0; k < 512; ++k)
            finite = finite && std::isfinite(s.l[k]) && std::isfinite(s.r[k]);
    }
    // Switched off before the thread is joined and the results are checked, so that only the
    // rendering is counted.
    watchAllocationsOnThisThread(false);
    done = true;
    knobs.join();
    EXPECT_EQ(watchedAllocations(), 0);
    EXPECT_TRUE(finite);
}
