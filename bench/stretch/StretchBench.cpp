// Cost of the time-stretch kit at a pitch factor of 1 and off it, beside bare
// Rubber Band on the same engine with and without OptionPitchHighConsistency.
//
// The generated three-minute song is slowed to 75 % tempo at pitch factors 1
// and 1.06 by the kit's instance as the player drives it (quality 0: the push
// instance on R2, 2048-frame blocks; quality 1: the pull instance on R3
// single-window, 2048 output frames a call; export: the same on standard R3)
// and by two bare stretchers fed the same 2048-frame blocks. All three run
// step by step in one loop, so they see the same machine load; each step is
// timed on the thread's CPU clock.
//
// Counters: CPU seconds per second of song for the kit and both bare
// stretchers, and the kit over the bare stretcher it should cost about as much
// as (the one without the option at pitch 1, the one with it elsewhere). The
// summary printed at the end sets them beside the goal: at most 0.04 at
// quality 1 and pitch 1.
#include "BenchSong.h"
#include "Dirac.h"
#include "DiracCore.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using RubberBand::RubberBandStretcher;
using namespace benchsong;

constexpr long kBlock = 2048;
constexpr long kMaxOut = 20480;
constexpr double kTempo = 0.75;
constexpr double kTimeFactor = 1.0 / kTempo;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
    double kit = 0, consistent = 0, plain = 0; // CPU-s per second of song
};
std::map<std::pair<int, int>, Figures> &figures()
{
    static std::map<std::pair<int, int>, Figures> all;
    return all;
}

const double kPitches[] = {1.0, 1.06};

// A bare stretcher fed 2048-frame blocks, its output taken as it comes.
struct Bare {
    RubberBandStretcher rb;
    long pos = 0;
    double cpu = 0;
    Bare(pf::DiracEngine engine, bool consistent, double pitch)
        : rb(static_cast<size_t>(kRate), 2, pf::detail::DiracCore::rubberBandOptions(engine, consistent), kTimeFactor,
             pitch)
    {
        rb.setMaxProcessSize(kMaxOut);
    }
    bool done() const { return pos >= kSongFrames; }
    void step(const Song &s, float *const *out)
    {
        const double t0 = threadCpuSeconds();
        const long n = std::min(kBlock, kSongFrames - pos);
        const float *in[2] = {s.left.data() + pos, s.right.data() + pos};
        rb.process(in, static_cast<size_t>(n), false);
        pos += n;
        for (int ready = rb.available(); ready > 0; ready = rb.available())
            rb.retrieve(out, static_cast<size_t>(std::min<long>(ready, kMaxOut)));
        cpu += threadCpuSeconds() - t0;
    }
};

void BM_PitchCost(benchmark::State &state)
{
    const auto engine = static_cast<pf::DiracEngine>(state.range(0));
    const double pitch = kPitches[state.range(1)];
    const Song &s = song();
    std::vector<float> outL(kMaxOut), outR(kMaxOut);
    float *out[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        Bare consistent(engine, true, pitch), plain(engine, false, pitch);
        double kitCpu = 0;
        long kitPos = 0;
        bool kitDone = false;
        std::unique_ptr<pf::DiracFx> fx;
        std::unique_ptr<pf::Dirac> dirac;
        if (engine == pf::DiracEngine::Faster) {
            fx = pf::DiracFx::create(2, kRate, engine);
        } else {
            dirac = pf::Dirac::create(2, kRate, engine, [&](float *const *channels, long frames) -> long {
                const long n = std::min(frames, kSongFrames - kitPos);
                std::copy_n(s.left.data() + kitPos, n, channels[0]);
                std::copy_n(s.right.data() + kitPos, n, channels[1]);
                kitPos += n;
                return n;
            });
            dirac->setBlockSize(kBlock);
            dirac->setTimeFactor(kTimeFactor);
            dirac->setPitchFactor(pitch);
        }
        while (!kitDone || !consistent.done() || !plain.done()) {
            if (!kitDone) {
                const double t0 = threadCpuSeconds();
                if (fx) {
                    const long n = std::min(kBlock, kSongFrames - kitPos);
                    const float *in[2] = {s.left.data() + kitPos, s.right.data() + kitPos};
                    // only the time is measured; the output is not read
                    (void)fx->process(in, out, n, kMaxOut, kTimeFactor, pitch);
                    kitPos += n;
                    kitDone = kitPos >= kSongFrames;
                } else {
                    kitDone = dirac->process(out, kBlock) < kBlock;
                }
                kitCpu += threadCpuSeconds() - t0;
            }
            if (!consistent.done())
                consistent.step(s, out);
            if (!plain.done())
                plain.step(s, out);
        }
        benchmark::DoNotOptimize(outL.data());
        const double songSeconds = kSongFrames / kRate;
        const Figures f{kitCpu / songSeconds, consistent.cpu / songSeconds, plain.cpu / songSeconds};
        figures()[{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}] = f;
        state.SetIterationTime(kitCpu);
        state.counters["kit_cpu_per_song_s"] = f.kit;
        state.counters["bare_consistent_cpu_per_song_s"] = f.consistent;
        state.counters["bare_plain_cpu_per_song_s"] = f.plain;
        state.counters["kit_over_matching_bare"] = f.kit / (pitch == 1.0 ? f.plain : f.consistent);
    }
}

void enginesAndPitches(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"engine", "pitch"});
    for (auto engine : {pf::DiracEngine::Faster, pf::DiracEngine::FinerShort, pf::DiracEngine::Finer})
        for (int pitch = 0; pitch < 2; ++pitch)
            b->Args({static_cast<int>(engine), pitch});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

// engine: 0 R2 (quality 0), 1 R3 single-window (quality 1, live), 2 R3 standard (export);
// pitch: 0 is a factor of 1, 1 is 1.06
BENCHMARK(BM_PitchCost)->Apply(enginesAndPitches);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char *names[] = {"quality 0 (R2, push)", "quality 1 (R3 single-window, pull)", "export (R3, pull)"};
    std::printf("CPU-s per second of song at 75 %% tempo; bare Rubber Band on the same engine:\n");
    for (const auto &[key, f] : figures()) {
        const bool atOne = key.second == 0;
        const bool goal = key.first == static_cast<int>(pf::DiracEngine::FinerShort) && atOne;
        std::printf("%-36s pitch %-4s  kit %.4f%s  bare without consistency %.4f  with %.4f  "
                    "kit/bare %s %.2f\n",
                    names[key.first], atOne ? "1" : "1.06", f.kit, goal ? " (goal <= 0.04)" : "", f.plain, f.consistent,
                    atOne ? "without" : "with", f.kit / (atOne ? f.plain : f.consistent));
    }
    return 0;
}
