#include "Dirac.h"
#include "DiracCore.h"
#include "SignalHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using namespace stretchtest;
using pf::Dirac;
using pf::DiracEngine;
using pf::DiracFx;

namespace {

// (time factor, pitch factor) wanted from a given input frame on.
using Factors = std::function<std::pair<double, double>(long inputFrame)>;

Factors constant(double timeFactor, double pitchFactor = 1.0)
{
    return [=](long) { return std::make_pair(timeFactor, pitchFactor); };
}

const char *engineName(DiracEngine engine)
{
    switch (engine) {
    case DiracEngine::Faster:
        return "R2";
    case DiracEngine::FinerShort:
        return "R3 single-window";
    case DiracEngine::Finer:
        return "R3";
    }
    return "?";
}

const DiracEngine kEngines[] = {DiracEngine::Faster, DiracEngine::FinerShort, DiracEngine::Finer};

struct Rendered {
    std::vector<float> left, right; // latency skip already discarded
    long skip = 0;
};

// The push instance as the player drives it: blocks of 2048 input frames with
// the factors of the block, then the flush, then the latency skip dropped.
Rendered runPushOn(DiracFx &fx, const std::vector<float> &input, const Factors &factors);

Rendered runPush(DiracEngine engine, const std::vector<float> &input, const Factors &factors)
{
    auto fx = DiracFx::create(2, kRate, engine);
    EXPECT_TRUE(fx);
    if (!fx)
        return {};
    return runPushOn(*fx, input, factors);
}

// The same on an instance of the caller's, from its present state.
Rendered runPushOn(DiracFx &fx, const std::vector<float> &input, const Factors &factors)
{
    Rendered run;
    std::vector<float> inL(2048), inR(2048), outL(20480), outR(20480);
    float *in[2] = {inL.data(), inR.data()};
    float *out[2] = {outL.data(), outR.data()};
    const long total = static_cast<long>(input.size());
    long flush = -1;
    std::pair<double, double> f = factors(0);
    for (long pos = 0;;) {
        long n = 2048;
        if (pos < total) {
            n = std::min(n, total - pos);
            f = factors(pos);
            std::copy_n(input.begin() + pos, n, inL.begin());
            std::copy_n(input.begin() + pos, n, inR.begin());
            pos += n;
        } else {
            if (flush < 0)
                flush = fx.flushFrames();
            if (flush == 0)
                break;
            n = std::min(n, flush);
            flush -= n;
            std::fill(inL.begin(), inL.end(), 0.0f);
            std::fill(inR.begin(), inR.end(), 0.0f);
        }
        const long made = fx.process(in, out, n, 20480, f.first, f.second);
        run.left.insert(run.left.end(), outL.begin(), outL.begin() + made);
        run.right.insert(run.right.end(), outR.begin(), outR.begin() + made);
    }
    run.skip = fx.latencySkipFrames();
    run.left.erase(run.left.begin(), run.left.begin() + std::min<long>(run.skip, run.left.size()));
    run.right.erase(run.right.begin(), run.right.begin() + std::min<long>(run.skip, run.right.size()));
    return run;
}

// The pull instance: output asked for in blocks of 2048; input through the
// read callback, then the flush; factors handed over in the process callback.
Rendered runPull(DiracEngine engine, const std::vector<float> &input, const Factors &factors,
                 long *largestRead = nullptr)
{
    const long total = static_cast<long>(input.size());
    long pos = 0, flush = -1, served = 0;
    Dirac *self = nullptr;
    auto dirac = Dirac::create(2, kRate, engine, [&](float *const *channels, long frames) -> long {
        if (largestRead)
            *largestRead = std::max(*largestRead, frames);
        if (pos < total) {
            const long n = std::min(frames, total - pos);
            std::copy_n(input.begin() + pos, n, channels[0]);
            std::copy_n(input.begin() + pos, n, channels[1]);
            pos += n;
            served += n;
            return n;
        }
        if (flush < 0)
            flush = self->flushFrames();
        const long n = std::min(frames, flush);
        std::fill_n(channels[0], n, 0.0f);
        std::fill_n(channels[1], n, 0.0f);
        flush -= n;
        served += n;
        return n;
    });
    EXPECT_TRUE(dirac);
    Rendered run;
    if (!dirac)
        return run;
    self = dirac.get();
    dirac->setBlockSize(2048);
    dirac->setProcessCallback([&](int64_t consumed) {
        EXPECT_EQ(consumed, served);
        const auto f = factors(static_cast<long>(consumed));
        dirac->setTimeFactor(f.first);
        dirac->setPitchFactor(f.second);
    });
    std::vector<float> outL(2048), outR(2048);
    float *out[2] = {outL.data(), outR.data()};
    for (;;) {
        const long made = dirac->process(out, 2048);
        run.left.insert(run.left.end(), outL.begin(), outL.begin() + made);
        run.right.insert(run.right.end(), outR.begin(), outR.begin() + made);
        if (made < 2048)
            break;
    }
    run.skip = dirac->latencySkipFrames();
    run.left.erase(run.left.begin(), run.left.begin() + std::min<long>(run.skip, run.left.size()));
    run.right.erase(run.right.begin(), run.right.begin() + std::min<long>(run.skip, run.right.size()));
    return run;
}

} // namespace

// The core promise: tempo changes leave the pitch alone, the duration
// follows the factor, the latency figures line output up with input, the flush
// brings out the whole tone, and both instance kinds agree.
TEST(Dirac, StretchKeepsPitchScalesDurationAndBothKindsAgree)
{
    const long frames = kToneFrames;
    const auto tone = sine(440.0, frames);
    for (DiracEngine engine : kEngines) {
        for (double t : {0.5, 0.8, 1.25, 2.0}) {
            SCOPED_TRACE(::testing::Message() << engineName(engine) << " t=" << t);
            const long expected = std::lround(frames * t);
            const Rendered push = runPush(engine, tone, constant(t));
            const Rendered pull = runPull(engine, tone, constant(t));
            for (const Rendered *run : {&push, &pull}) {
                SCOPED_TRACE(run == &push ? "push" : "pull");
                const long start = firstAbove(run->left, 0.25f), end = lastAbove(run->left, 0.25f);
                EXPECT_NEAR(cents(frequencyByZeroCrossings(run->left, expected / 5, expected * 4 / 5), 440.0), 0.0,
                            1.0);
                EXPECT_NEAR(static_cast<double>(end - start), static_cast<double>(expected), 2048.0);
                EXPECT_LE(start, 512) << "latency skip leaves the tone late";
                EXPECT_GE(static_cast<long>(run->left.size()), expected) << "flush left output inside";
                EXPECT_EQ(run->left, run->right);
            }
            EXPECT_NEAR(static_cast<double>(push.left.size()), static_cast<double>(pull.left.size()), 64.0);
        }
    }
}

TEST(Dirac, PitchFactorMovesToneAtUnchangedDuration)
{
    const long frames = kToneFrames;
    const auto tone = sine(440.0, frames);
    const double factor = std::pow(2.0, 3.0 / 12.0);
    for (DiracEngine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        for (bool pull : {false, true}) {
            const Rendered run =
                pull ? runPull(engine, tone, constant(1.0, factor)) : runPush(engine, tone, constant(1.0, factor));
            const long start = firstAbove(run.left, 0.25f), end = lastAbove(run.left, 0.25f);
            EXPECT_NEAR(cents(frequencyByZeroCrossings(run.left, frames / 5, frames * 4 / 5), 523.2511), 0.0, 1.0);
            EXPECT_NEAR(static_cast<double>(end - start), static_cast<double>(frames), 2048.0);
        }
    }
}

// A change of both factors in mid-stream must not click: no step between
// neighbouring output samples beyond what the tone itself makes.
TEST(Dirac, FactorChangeMidStreamMakesNoClick)
{
    const long frames = kToneFrames * 4 / 3;
    const auto tone = sine(440.0, frames);
    const double up = std::pow(2.0, 2.0 / 12.0);
    const Factors change = [=](long at) {
        return at < frames / 3       ? std::make_pair(1.0, 1.0)
               : at < 2 * frames / 3 ? std::make_pair(0.7, up)
                                     : std::make_pair(1.3, 1.0 / up);
    };
    // The steepest the tone gets at its highest output pitch.
    const double ownStep = 0.5 * 2.0 * M_PI * 440.0 * up / kRate;
    for (DiracEngine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        for (bool pull : {false, true}) {
            const Rendered run = pull ? runPull(engine, tone, change) : runPush(engine, tone, change);
            const long end = lastAbove(run.left, 0.25f);
            EXPECT_GT(end, frames / 2);
            if (end <= frames / 2)
                continue;
            // The fade at the very end of the tone is not the point here.
            EXPECT_LE(largestStep(run.left, 0, end - 4096), ownStep * 1.25);
        }
    }
}

// At a pitch factor of 1 the kit runs a cheaper stretcher and moves to the
// consistent one when the pitch leaves 1 and back when it returns: neither
// move may click, the pitch must land, and the output must keep its timing.
TEST(Dirac, PitchLeavingAndReturningToOneMakesNoClickAndKeepsTime)
{
    const long tone = 132300, silence = 22050, burst = 22050;
    std::vector<float> input = sine(440.0, tone);
    const std::vector<float> tail = sine(440.0, burst, 0.5, silence);
    input.insert(input.end(), tail.begin(), tail.end());
    const double up = 1.06;
    const long leave = tone / 4, back = tone / 2;
    for (double t : {1.0, 0.75}) {
        const Factors excursion = [=](long at) { return std::make_pair(t, at >= leave && at < back ? up : 1.0); };
        // The steepest the tone gets at its highest output pitch.
        const double ownStep = 0.5 * 2.0 * M_PI * 440.0 * up / kRate;
        for (DiracEngine engine : kEngines) {
            for (bool pull : {false, true}) {
                SCOPED_TRACE(::testing::Message() << engineName(engine) << (pull ? " pull" : " push") << " t=" << t);
                const Rendered run = pull ? runPull(engine, input, excursion) : runPush(engine, input, excursion);
                auto at = [t](long in) { return std::lround(static_cast<double>(in) * t); };
                const long out = at(tone);
                ASSERT_GT(static_cast<long>(run.left.size()), out);
                // The tone's own fade at its end is not the point here.
                EXPECT_LE(largestStep(run.left, 0, out - 4096), ownStep * 1.1);
                // Away from the changes by more than the longest window smears them.
                const long margin = 8192;
                EXPECT_NEAR(cents(frequencyByZeroCrossings(run.left, margin, at(leave) - margin), 440.0), 0.0, 2.0);
                EXPECT_NEAR(
                    cents(frequencyByZeroCrossings(run.left, at(leave) + margin, at(back) - margin), 440.0 * up), 0.0,
                    2.0);
                EXPECT_NEAR(cents(frequencyByZeroCrossings(run.left, at(back) + margin, out - margin), 440.0), 0.0,
                            2.0);
                // The burst after the silence: where its input lies times the
                // factor, and all of it out after the flush.
                const long from = out + at(silence) / 2;
                const long start = firstAbove(std::vector<float>(run.left.begin() + from, run.left.end()), 0.25f);
                EXPECT_NEAR(static_cast<double>(from + start), static_cast<double>(at(tone + silence)), 512.0);
                EXPECT_NEAR(static_cast<double>(lastAbove(run.left, 0.25f)),
                            static_cast<double>(at(tone + silence + burst)), 1024.0);
            }
        }
    }
}

// The cheaper stretcher carries the stream whenever the pitch is 1, the
// consistent one only while it is not (and for the hand-over after). R2 keeps
// to the consistent one throughout.
TEST(Dirac, ConsistentStretcherRunsOnlyAwayFromPitchOne)
{
    for (DiracEngine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        const bool alwaysConsistent = engine == DiracEngine::Faster;
        auto core = pf::detail::DiracCore::create(1, kRate, engine);
        ASSERT_TRUE(core);
        const auto tone = sine(440.0, 2048);
        std::vector<float> out(65536);
        const float *in[1] = {tone.data()};
        float *outp[1] = {out.data()};
        auto block = [&](double pitch) {
            core->setFactors(1.25, pitch);
            core->feed(in, 2048);
            // Drains the output: only the factors' changes matter.
            (void)core->retrieve(outp, std::min(core->available(), 65536L));
        };
        for (int k = 0; k < 10; ++k)
            block(1.0);
        EXPECT_EQ(core->consistentLaneInUse(), alwaysConsistent);
        block(1.06);
        EXPECT_TRUE(core->consistentLaneInUse());
        for (int k = 0; k < 10; ++k)
            block(0.9);
        EXPECT_TRUE(core->consistentLaneInUse());
        for (int k = 0; k < 20; ++k)
            block(1.0);
        EXPECT_EQ(core->consistentLaneInUse(), alwaysConsistent);
        // A reset starts on the stretcher the pitch in force calls for.
        core->reset();
        block(1.06);
        EXPECT_TRUE(core->consistentLaneInUse());
        core->reset();
        block(1.0);
        EXPECT_EQ(core->consistentLaneInUse(), alwaysConsistent);
    }
}

// An onset after silence comes out at its input position times the factor.
// A block larger than the engine takes at once goes in whole: the tone comes
// out at its full length, not cut at the first part.
TEST(Dirac, PushOfOneLargeBlockKeepsEveryFrame)
{
    const long frames = 2 * pf::kDiracMaxReadFrames + 9000;
    const auto tone = sine(440.0, frames);
    for (DiracEngine engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        auto fx = DiracFx::create(1, kRate, engine);
        EXPECT_TRUE(fx);
        if (!fx)
            continue;
        const long capacity = 2 * frames;
        std::vector<float> out(static_cast<size_t>(capacity));
        const float *in[1] = {tone.data()};
        float *outp[1] = {out.data()};
        long made = fx->process(in, outp, frames, capacity, 1.0, 1.0);
        const std::vector<float> zeros(static_cast<size_t>(fx->flushFrames()), 0.0f);
        const float *flush[1] = {zeros.data()};
        float *rest[1] = {out.data() + made};
        made += fx->process(flush, rest, static_cast<long>(zeros.size()), capacity - made, 1.0, 1.0);
        out.resize(static_cast<size_t>(made));
        const long start = firstAbove(out, 0.25f), end = lastAbove(out, 0.25f);
        EXPECT_NEAR(static_cast<double>(end - start), static_cast<double>(frames), 2048.0);
    }
}

// A read callback that claims more frames than it was asked for breaks its
// contract: reported with the numbers, and only the frames asked are used.
TEST(Dirac, ReadCallbackAnsweringMoreThanAskedIsReported)
{
    pftest::AssertRecorder recorder;
    long asked = 0;
    auto dirac = Dirac::create(1, kRate, DiracEngine::Faster, [&](float *const *channels, long frames) -> long {
        if (asked == 0)
            asked = frames;
        std::fill_n(channels[0], frames, 0.0f);
        return frames + 100;
    });
    ASSERT_TRUE(dirac);
    std::vector<float> out(4096);
    float *outp[1] = {out.data()};
    EXPECT_GT(dirac->process(outp, 4096), 0);
    const QStringList lines = recorder.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("read callback: answered %1 frames for the %2 asked").arg(asked + 100).arg(asked)))
        << lines[0].toStdString();
}

TEST(Dirac, LatencySkipAlignsOnsets)
{
    const long silence = 22050;
    const auto burst = sine(440.0, 22050, 0.5, silence);
    for (DiracEngine engine : kEngines) {
        for (double t : {0.75, 1.5}) {
            SCOPED_TRACE(::testing::Message() << engineName(engine) << " t=" << t);
            const Rendered run = runPush(engine, burst, constant(t));
            EXPECT_NEAR(static_cast<double>(firstAbove(run.left, 0.25f)), silence * t, 512.0);
        }
    }
}

// After a reset an instance renders as a new one would, whatever it rendered
// before: held tones keep their level and notes their place.
TEST(Dirac, AResetInstanceRendersAsANewOne)
{
    std::vector<float> song = sine(220.0, 44100, 0.3);
    const std::vector<float> fifth = sine(330.0, 44100, 0.15);
    for (size_t i = 0; i < song.size(); ++i)
        song[i] += fifth[i];
    struct Row {
        double timeBefore, pitchBefore, time, pitch;
    };
    const Row rows[] = {{2.0, 1.0, 4.0 / 3.0, 1.0}, {4.0 / 3.0, 1.0, 4.0 / 3.0, 1.0}, {0.8, 2.0, 1.0, 2.0}};
    for (DiracEngine engine : kEngines) {
        for (const Row &row : rows) {
            SCOPED_TRACE(::testing::Message() << engineName(engine) << " t=" << row.time << " p=" << row.pitch
                                              << " after t=" << row.timeBefore << " p=" << row.pitchBefore);
            const Rendered fresh = runPush(engine, song, constant(row.time, row.pitch));
            auto fx = DiracFx::create(2, kRate, engine);
            ASSERT_TRUE(fx);
            // A render before the reset: only the one after it is compared.
            (void)runPushOn(*fx, song, constant(row.timeBefore, row.pitchBefore));
            fx->reset(true);
            const Rendered again = runPushOn(*fx, song, constant(row.time, row.pitch));
            ASSERT_EQ(again.left.size(), fresh.left.size());
            float worst = 0;
            for (size_t i = 0; i < fresh.left.size(); ++i)
                worst = std::max(worst, std::fabs(again.left[i] - fresh.left[i]));
            EXPECT_LE(worst, 1e-6f);
        }
    }
}

TEST(Dirac, PullCallbacksCountCapAndRestartAfterReset)
{
    // Input: a tone at 440 Hz, then, after a reset, one at 660 Hz.
    double frequency = 440.0;
    long phase = 0, served = 0, largest = 0, limit = 1L << 40;
    auto dirac = Dirac::create(2, kRate, DiracEngine::Faster, [&](float *const *channels, long frames) -> long {
        largest = std::max(largest, frames);
        const long n = std::min(frames, limit - served);
        for (long i = 0; i < n; ++i, ++phase)
            channels[0][i] = channels[1][i] =
                static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(phase) / kRate));
        served += n;
        return n;
    });
    ASSERT_TRUE(dirac);
    std::vector<int64_t> counts;
    dirac->setProcessCallback([&](int64_t consumed) { counts.push_back(consumed); });
    dirac->setBlockSize(1 << 20);
    EXPECT_EQ(dirac->blockSize(), pf::kDiracMaxReadFrames);

    std::vector<float> outL(30000), outR(30000);
    float *out[2] = {outL.data(), outR.data()};
    EXPECT_EQ(dirac->process(out, 30000), 30000);
    EXPECT_LE(largest, pf::kDiracMaxReadFrames);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 0);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_LE(counts.back(), served);

    // After a reset the count starts again and nothing of the old tone is left.
    dirac->reset();
    counts.clear();
    served = 0;
    frequency = 660.0;
    phase = 0;
    dirac->setBlockSize(2048);
    std::vector<float> after;
    while (after.size() < 44100) {
        const long made = dirac->process(out, 2048);
        ASSERT_EQ(made, 2048);
        after.insert(after.end(), outL.begin(), outL.begin() + made);
    }
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 0);
    after.erase(after.begin(), after.begin() + dirac->latencySkipFrames());
    EXPECT_NEAR(cents(frequencyByZeroCrossings(after, 2048, 22050), 660.0), 0.0, 1.0);

    // Input that runs dry ends the call early instead of spinning.
    limit = served + 1000;
    long total = 0;
    for (int i = 0; i < 20; ++i)
        total += dirac->process(out, 2048);
    EXPECT_LT(total, 20 * 2048);
    EXPECT_EQ(dirac->process(out, 2048), 0);
}

TEST(Dirac, RejectsWhatMakesNoInstanceAndClampsFactors)
{
    auto read = [](float *const *, long) -> long { return 0; };
    EXPECT_FALSE(Dirac::create(0, kRate, DiracEngine::Faster, read));
    EXPECT_FALSE(Dirac::create(2, 0.0, DiracEngine::Faster, read));
    EXPECT_FALSE(Dirac::create(2, std::nan(""), DiracEngine::Faster, read));
    EXPECT_FALSE(Dirac::create(2, kRate, DiracEngine::Faster, nullptr));
    EXPECT_FALSE(DiracFx::create(-1, kRate, DiracEngine::Finer));

    auto dirac = Dirac::create(1, kRate, DiracEngine::FinerShort, read);
    ASSERT_TRUE(dirac);
    dirac->setTimeFactor(std::nan(""));
    EXPECT_EQ(dirac->timeFactor(), 1.0);
    dirac->setTimeFactor(0.0);
    EXPECT_EQ(dirac->timeFactor(), pf::kDiracMinTimeFactor);
    dirac->setPitchFactor(1e9);
    EXPECT_EQ(dirac->pitchFactor(), pf::kDiracMaxPitchFactor);

    // Nonsense factors and null buffers given to the push instance do no harm.
    auto fx = DiracFx::create(1, kRate, DiracEngine::FinerShort);
    ASSERT_TRUE(fx);
    std::vector<float> in(2048, 0.1f), out(65536);
    const float *inp[1] = {in.data()};
    float *outp[1] = {out.data()};
    for (int i = 0; i < 8; ++i)
        EXPECT_LE(fx->process(inp, outp, 2048, 65536, i % 2 ? -3.0 : 1e9,
                              i % 2 ? std::numeric_limits<double>::infinity() : 0.0),
                  65536);
    EXPECT_EQ(fx->process(nullptr, nullptr, 2048, 8192, 1.0, 1.0), 0);
}
