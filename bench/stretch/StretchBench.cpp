// Cost of the time-stretch kit against the bare Rubber Band stretcher.
//
// A generated three-minute stereo song (chords, bass, melody, drums) is slowed
// to 75 % tempo with each engine: R2, R3 single-window (the live path) and R3
// standard (export). The kit's instance and a bare stretcher built with the
// same options run side by side on the same blocks, so both see the same
// machine load; each step of each is timed on the thread's CPU clock.
//
// Counters: kit and bare CPU seconds per second of song and per second of
// output, their ratio (goal: at most 1.05), and the output/input length ratio
// (1/0.75 expected). The reported time is the kit's CPU time.
#include "Dirac.h"
#include "DiracCore.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

using RubberBand::RubberBandStretcher;

constexpr double kRate = 44100.0;
constexpr long kSongFrames = 180 * 44100;
constexpr long kBlock = 2048;
constexpr double kTempo = 0.75;
constexpr double kTimeFactor = 1.0 / kTempo;

struct Song {
    std::vector<float> left, right;
};

// Deterministic noise for the drums.
struct Noise {
    uint32_t state = 12345;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    }
};

double midiToHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// 120 BPM in 4/4; one chord a bar (C, G, Am, F); a bass note a beat; a
// pentatonic melody in eighths; kick, snare and hi-hat.
const Song &song()
{
    static const Song generated = [] {
        Song s;
        s.left.assign(kSongFrames, 0.0f);
        s.right.assign(kSongFrames, 0.0f);
        const int chords[4][3] = {{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}};
        const int pentatonic[] = {72, 74, 76, 79, 81, 84};
        const long beat = 22050, eighth = beat / 2, bar = 4 * beat;
        Noise noise;
        uint32_t melodyPick = 7;
        double kickPhase = 0.0;
        for (long i = 0; i < kSongFrames; ++i) {
            const double t = i / kRate;
            const long inBar = i % bar, inBeat = i % beat, inEighth = i % eighth;
            const int chord = static_cast<int>((i / bar) % 4);
            double l = 0.0, r = 0.0;
            // Chord pad: three notes with a few harmonics, a little apart in the channels.
            for (int n = 0; n < 3; ++n) {
                const double f = midiToHz(chords[chord][n]);
                for (int h = 1; h <= 4; ++h) {
                    const double a = 0.05 / h;
                    l += a * std::sin(2.0 * M_PI * f * h * t);
                    r += a * std::sin(2.0 * M_PI * f * h * 1.002 * t + 0.3 * n);
                }
            }
            // Bass: the chord's root two octaves down, plucked each beat.
            const double bassEnv = std::exp(-static_cast<double>(inBeat) / 8000.0);
            const double bass = 0.25 * bassEnv * std::sin(2.0 * M_PI * midiToHz(chords[chord][0] - 24) * t);
            l += bass;
            r += bass;
            // Melody: a new pentatonic note each eighth, on the right of centre.
            if (inEighth == 0)
                melodyPick = melodyPick * 1103515245u + 12345u;
            const double melodyEnv = std::exp(-static_cast<double>(inEighth) / 5000.0);
            const double melody =
                0.15 * melodyEnv * std::sin(2.0 * M_PI * midiToHz(pentatonic[(melodyPick >> 16) % 6]) * t);
            l += 0.6 * melody;
            r += melody;
            // Kick on beats 1 and 3: a falling sine.
            const long beatInBar = inBar / beat;
            if (inBeat == 0)
                kickPhase = 0.0;
            if (beatInBar % 2 == 0 && inBeat < 6000) {
                const double f = 50.0 + 70.0 * std::exp(-static_cast<double>(inBeat) / 1500.0);
                kickPhase += 2.0 * M_PI * f / kRate;
                const double kick =
                    0.5 * std::exp(-static_cast<double>(inBeat) / 2500.0) * std::sin(kickPhase);
                l += kick;
                r += kick;
            }
            // Snare on beats 2 and 4, hi-hat on every eighth.
            const float n1 = noise.next(), n2 = noise.next();
            if (beatInBar % 2 == 1 && inBeat < 8000) {
                const double snare = 0.2 * std::exp(-static_cast<double>(inBeat) / 2000.0) * n1;
                l += snare;
                r += snare;
            }
            if (inEighth < 2000) {
                const double hat = 0.06 * std::exp(-static_cast<double>(inEighth) / 400.0) * (n2 - n1);
                l += 0.8 * hat;
                r += hat;
            }
            s.left[static_cast<size_t>(i)] = static_cast<float>(l);
            s.right[static_cast<size_t>(i)] = static_cast<float>(r);
        }
        float peak = 0.0f;
        for (long i = 0; i < kSongFrames; ++i)
            peak = std::max({peak, std::fabs(s.left[static_cast<size_t>(i)]),
                             std::fabs(s.right[static_cast<size_t>(i)])});
        for (long i = 0; i < kSongFrames; ++i) {
            s.left[static_cast<size_t>(i)] *= 0.9f / peak;
            s.right[static_cast<size_t>(i)] *= 0.9f / peak;
        }
        return s;
    }();
    return generated;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The bare stretcher gets exactly the options the kit builds its own with.
RubberBandStretcher::Options bareOptions(pf::DiracEngine engine)
{
    return pf::detail::DiracCore::rubberBandOptions(engine);
}

void report(benchmark::State &state, double kitCpu, double bareCpu, long kitOut, long bareOut)
{
    const double songSeconds = kSongFrames / kRate;
    const double outputSeconds = kitOut / kRate;
    state.SetIterationTime(kitCpu);
    state.counters["kit_cpu_per_song_s"] = kitCpu / songSeconds;
    state.counters["bare_cpu_per_song_s"] = bareCpu / songSeconds;
    state.counters["kit_cpu_per_output_s"] = kitCpu / outputSeconds;
    state.counters["kit_over_bare"] = kitCpu / bareCpu;
    state.counters["kit_length_ratio"] = static_cast<double>(kitOut) / kSongFrames;
    state.counters["bare_length_ratio"] = static_cast<double>(bareOut) / kSongFrames;
}

// The push instance, as quality 0 drives it: 2048-frame blocks with factors.
void BM_PushInstance(benchmark::State &state)
{
    const auto engine = static_cast<pf::DiracEngine>(state.range(0));
    const Song &s = song();
    std::vector<float> outL(20480), outR(20480);
    float *out[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        auto kit = pf::DiracFx::create(2, kRate, engine);
        RubberBandStretcher bare(static_cast<size_t>(kRate), 2, bareOptions(engine), kTimeFactor, 1.0);
        bare.setMaxProcessSize(20480);
        double kitCpu = 0.0, bareCpu = 0.0;
        long kitOut = 0, bareOut = 0;
        for (long pos = 0; pos < kSongFrames; pos += kBlock) {
            const long n = std::min(kBlock, kSongFrames - pos);
            const float *in[2] = {s.left.data() + pos, s.right.data() + pos};

            double t0 = threadCpuSeconds();
            kitOut += kit->process(in, out, n, 20480, kTimeFactor, 1.0);
            double t1 = threadCpuSeconds();
            kitCpu += t1 - t0;

            t0 = threadCpuSeconds();
            bare.process(in, static_cast<size_t>(n), false);
            const int ready = bare.available();
            if (ready > 0)
                bareOut += static_cast<long>(bare.retrieve(out, static_cast<size_t>(std::min(ready, 20480))));
            t1 = threadCpuSeconds();
            bareCpu += t1 - t0;
        }
        benchmark::DoNotOptimize(outL.data());
        report(state, kitCpu, bareCpu, kitOut, bareOut);
    }
}

// The pull instance, as quality 1 drives it: 2048 output frames a call, input
// through the read callback. The bare loop does the same by hand.
void BM_PullInstance(benchmark::State &state)
{
    const auto engine = static_cast<pf::DiracEngine>(state.range(0));
    const Song &s = song();
    std::vector<float> outL(kBlock), outR(kBlock), inL(20480), inR(20480);
    float *out[2] = {outL.data(), outR.data()};
    float *in[2] = {inL.data(), inR.data()};
    for (auto _ : state) {
        long kitPos = 0;
        auto read = [&](float *const *channels, long frames) -> long {
            const long n = std::min(frames, kSongFrames - kitPos);
            std::copy_n(s.left.data() + kitPos, n, channels[0]);
            std::copy_n(s.right.data() + kitPos, n, channels[1]);
            kitPos += n;
            return n;
        };
        auto kit = pf::Dirac::create(2, kRate, engine, read);
        kit->setBlockSize(kBlock);
        kit->setTimeFactor(kTimeFactor);
        RubberBandStretcher bare(static_cast<size_t>(kRate), 2, bareOptions(engine), kTimeFactor, 1.0);
        bare.setMaxProcessSize(20480);
        long barePos = 0;
        double kitCpu = 0.0, bareCpu = 0.0;
        long kitOut = 0, bareOut = 0;
        bool kitDone = false, bareDone = false;
        while (!kitDone || !bareDone) {
            if (!kitDone) {
                const double t0 = threadCpuSeconds();
                const long made = kit->process(out, kBlock);
                kitCpu += threadCpuSeconds() - t0;
                kitOut += made;
                kitDone = made < kBlock;
            }
            if (!bareDone) {
                const double t0 = threadCpuSeconds();
                long made = 0;
                while (made < kBlock) {
                    const int ready = bare.available();
                    if (ready > 0) {
                        float *at[2] = {outL.data() + made, outR.data() + made};
                        made += static_cast<long>(
                            bare.retrieve(at, static_cast<size_t>(std::min<long>(ready, kBlock - made))));
                        continue;
                    }
                    const long want = std::min<long>(
                        std::max<long>(static_cast<long>(bare.getSamplesRequired()), kBlock), 20480);
                    const long n = std::min(want, kSongFrames - barePos);
                    if (n <= 0)
                        break;
                    std::copy_n(s.left.data() + barePos, n, inL.data());
                    std::copy_n(s.right.data() + barePos, n, inR.data());
                    barePos += n;
                    bare.process(in, static_cast<size_t>(n), false);
                }
                bareCpu += threadCpuSeconds() - t0;
                bareOut += made;
                bareDone = made < kBlock;
            }
        }
        benchmark::DoNotOptimize(outL.data());
        report(state, kitCpu, bareCpu, kitOut, bareOut);
    }
}

void engines(benchmark::internal::Benchmark *b)
{
    b->ArgName("engine");
    for (auto engine : {pf::DiracEngine::Faster, pf::DiracEngine::FinerShort, pf::DiracEngine::Finer})
        b->Arg(static_cast<int>(engine));
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

} // namespace

// engine: 0 R2, 1 R3 single-window (live), 2 R3 standard (export)
BENCHMARK(BM_PushInstance)->Apply(engines);
BENCHMARK(BM_PullInstance)->Apply(engines);

BENCHMARK_MAIN();
