// A minute of 44.1 kHz stereo noise in 512-frame blocks through each effect,
// the distortion unit with every stage on and the transform's round trip.
// Each prints its real-time factor and its ratio to a bare reference run on
// the same buffers in the same process: an in-place gain loop for the
// effects, FFTW's forward and inverse alone for the transform. Times are the
// thread's CPU time, so that a busy machine stretches both sides alike.
#include "AudioGraph.h"
#include "BenchSupport.h"
#include "Distortion.h"
#include "FrequencyDomain.h"
#include "KitEffects.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fftw3.h>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace pf;

using benchsupport::require;

namespace {
constexpr double kRate = 44100;
constexpr uint32_t kBlock = 512;
// Rounded down to whole blocks: 60 s is 2,646,000 frames, which holds 5167 full blocks, so kFrames
// is 2,645,504. Loops that step by kBlock therefore end exactly at kFrames and need no short last
// block.
constexpr uint32_t kFrames = uint32_t(60 * kRate) / kBlock * kBlock;

struct Clock {
    static double now() { return benchsupport::threadCpuSeconds(); }
};
double secondsSince(double t0)
{
    return Clock::now() - t0;
}

// Built on the first call and shared by the benchmarks from then on. It is const, so a benchmark
// that processes in place has to take its own copy.
const std::vector<float> &minuteOfNoise()
{
    static const std::vector<float> noise = benchsupport::stereoNoise(1, kFrames);
    return noise;
}

// The reference: the same blocks of the same buffer, scaled in place.
double bareGainSeconds(std::vector<float> &buffer)
{
    const auto t0 = Clock::now();
    for (uint32_t done = 0; done < kFrames; done += kBlock) {
        // done counts frames while the buffer is interleaved stereo, hence the factor of two: the
        // block at frame 512 starts at float 1024.
        float *p = buffer.data() + 2 * done;
        for (uint32_t i = 0; i < 2 * kBlock; ++i)
            p[i] *= 0.999f;
        // Makes the compiler treat the writes as observed after each block, so it can't drop the
        // loop whose results nobody reads.
        benchmark::ClobberMemory();
    }
    return secondsSince(t0);
}

void report(benchmark::State &state, double seconds, double bareSeconds, const char *ratioName)
{
    benchsupport::reportAgainstBare(state, kFrames, kRate, seconds, bareSeconds, ratioName);
}

// Takes a factory rather than an effect, so that each iteration starts with a new instance and no
// state left over from the previous pass.
void benchEffect(benchmark::State &state, const std::function<std::unique_ptr<dsp::Effect>()> &make)
{
    // A private copy, since both the effect and the gain loop overwrite it. It isn't refilled
    // between iterations: a later pass gets the earlier output, scaled by 0.999.
    std::vector<float> buffer = minuteOfNoise();
    double seconds = 0, bare = 0;
    for (auto _ : state) {
        auto effect = make();
        effect->setEnabled(true);
        // The clock starts after construction and setEnabled, so set-up cost stays out of the
        // effect's figure.
        const auto t0 = Clock::now();
        for (uint32_t done = 0; done < kFrames; done += kBlock)
            effect->process(buffer.data() + 2 * done, buffer.data() + 2 * done, kBlock);
        benchmark::DoNotOptimize(buffer.data());
        seconds += secondsSince(t0);
        // Runs once per iteration, like the effect, so both sums cover the same number of minutes
        // and their ratio needs no further scaling.
        bare += bareGainSeconds(buffer);
    }
    report(state, seconds, bare, "vs_bare_gain");
}
} // namespace

static void BM_Reverb(benchmark::State &state)
{
    benchEffect(state, [] {
        auto e = std::make_unique<dsp::Reverb>(uint32_t(kRate));
        e->mix.set(0.3f);
        return e;
    });
}
static void BM_Flanger(benchmark::State &state)
{
    benchEffect(state, [] { return std::make_unique<dsp::Flanger>(uint32_t(kRate)); });
}
static void BM_Echo(benchmark::State &state)
{
    benchEffect(state, [] {
        auto e = std::make_unique<dsp::Echo>(uint32_t(kRate));
        e->setMix(0.5f);
        return e;
    });
}
static void BM_Whoosh(benchmark::State &state)
{
    benchEffect(state, [] { return std::make_unique<dsp::Whoosh>(uint32_t(kRate)); });
}
static void BM_Gate(benchmark::State &state)
{
    benchEffect(state, [] {
        auto e = std::make_unique<dsp::Gate>(uint32_t(kRate));
        e->bpm.set(120);
        e->beats.set(0.25f);
        return e;
    });
}
// Each iteration already handles a whole minute, so the count is fixed at three. The library's own
// time column spans the whole loop body, including the bare run; the effect's separate cost comes
// from the figures passed to report.
BENCHMARK(BM_Reverb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Flanger)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Echo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Whoosh)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Gate)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {
// Plays the minute into the unit, one block per render.
struct MinuteSource {
    // Interleaved stereo, borrowed and not freed here; position counts frames, not floats.
    const float *noise = nullptr;
    uint32_t position = 0;
    static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                              AudioBufferList *data)
    {
        auto *s = static_cast<MinuteSource *>(ref);
        float *l = data->channel(0), *r = data->channel(1);
        // The copy doesn't wrap within a call, so position + frames must not exceed kFrames. With
        // 512-frame pulls the last one starts at 2,644,992 and the modulo below brings position
        // back to 0.
        const float *in = s->noise + 2 * s->position;
        for (uint32_t i = 0; i < frames; ++i) {
            l[i] = in[2 * i];
            r[i] = in[2 * i + 1];
        }
        s->position = (s->position + frames) % kFrames;
        return 0;
    }
};
} // namespace

// The unit inside a graph (source callback → distortion → generic output)
// against the gain loop; the source's copy is part of the unit's side.
static void BM_DistortionUnitAllStages(benchmark::State &state)
{
    const ComponentDescription generic{ComponentType::Output, ComponentSubType::GenericOutput, kSystemManufacturer};
    const ComponentDescription distortion{ComponentType::Effect, ComponentSubType::Distortion, kSystemManufacturer};
    AudioGraph graph;
    AudioNode o, d;
    require(graph.addNode(generic, &o), "addNode");
    require(graph.addNode(distortion, &d), "addNode");
    require(graph.open(), "open");
    AudioUnit *output = nullptr, *unit = nullptr;
    require(graph.nodeInfo(o, nullptr, &output), "nodeInfo");
    require(graph.nodeInfo(d, nullptr, &unit), "nodeInfo");
    namespace DP = dsp::DistortionParameter;
    const std::pair<uint32_t, float> settings[] = {
        {DP::Delay, 120},         {DP::Decay, 6},          {DP::DelayMix, 50},      {DP::Decimation, 30},
        {DP::Rounding, 40},       {DP::DecimationMix, 50}, {DP::LinearTerm, 0.8f},  {DP::SquaredTerm, 2},
        {DP::CubicTerm, 4},       {DP::PolynomialMix, 50}, {DP::RingModFreq1, 300}, {DP::RingModFreq2, 450},
        {DP::RingModBalance, 40}, {DP::RingModMix, 50},    {DP::SoftClipGain, 6},   {DP::FinalMix, 80}};
    for (auto [id, value] : settings)
        require(unit->setParameter(id, Scope::Global, 0, value), "setParameter");
    // The graph is handed this object's address as the callback's ref, so it must stay alive and
    // in place while the graph renders.
    MinuteSource source{minuteOfNoise().data()};
    require(graph.setNodeInputCallback(d, 0, {&MinuteSource::render, &source}), "setNodeInputCallback");
    require(graph.connectNodeInput(d, 0, o, 0), "connectNodeInput");
    require(graph.initialize(), "initialize");
    require(graph.start(), "start");
    // l and r hold a single block that each render reuses; buffer serves only the gain loop.
    std::vector<float> l(kBlock), r(kBlock), buffer = minuteOfNoise();
    AudioBufferList list;
    list.count = 2;
    // One buffer per channel, each with one channel of 512 four-byte floats, or 2048 bytes.
    list.buffers[0] = {1, kBlock * 4, l.data()};
    list.buffers[1] = {1, kBlock * 4, r.data()};
    double seconds = 0, bare = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (uint32_t done = 0; done < kFrames; done += kBlock)
            require(output->render(nullptr, nullptr, 0, kBlock, &list), "render");
        benchmark::DoNotOptimize(l.data());
        seconds += secondsSince(t0);
        bare += bareGainSeconds(buffer);
    }
    report(state, seconds, bare, "vs_bare_gain");
}
BENCHMARK(BM_DistortionUnitAllStages)->Unit(benchmark::kMillisecond)->Iterations(3);

// The transform's whole round per hop (add input, forward, inverse, advance)
// against FFTW's forward and inverse alone for both channels of each hop.
static void BM_FrequencyDomainRoundTrip(benchmark::State &state)
{
    using FD = dsp::FrequencyDomain;
    const std::vector<float> &noise = minuteOfNoise();
    std::vector<float> magL(FD::kBins), magR(FD::kBins);
    std::vector<float> hop(FD::kHop * 2);
    float *frame = fftwf_alloc_real(FD::kSize);
    // A real-to-complex transform of n samples writes n/2 + 1 complex values, so kBins + 1 must be
    // at least kSize/2 + 1.
    fftwf_complex *spectrum = fftwf_alloc_complex(FD::kBins + 1);
    // FFTW_ESTIMATE picks a plan without running trial transforms. Planning happens once, outside
    // both timed stretches.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(int(FD::kSize), frame, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(int(FD::kSize), spectrum, frame, FFTW_ESTIMATE);
    double seconds = 0, bare = 0;
    uint64_t hops = 0;
    for (auto _ : state) {
        FD transform;
        // Reset each time so that it counts one minute's hops, not the sum over iterations.
        hops = 0;
        const auto t0 = Clock::now();
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            if (!transform.addInput(noise.data() + 2 * done, kBlock))
                state.SkipWithError("input refused");
            // Drains what the block made available: one block may yield no hop, one or several,
            // depending on how much input is buffered.
            while (transform.forward(magL.data(), magR.data())) {
                transform.inverse(magL.data(), magR.data(), hop.data());
                transform.advance();
                ++hops;
            }
        }
        benchmark::DoNotOptimize(hop.data());
        seconds += secondsSince(t0);

        const auto t1 = Clock::now();
        // Repeats the hop count just measured, so both sides do the same number of transforms.
        for (uint64_t h = 0; h < hops; ++h) {
            // The modulo keeps the start below kFrames - kSize, so a full window of kSize frames
            // always fits inside the noise.
            const float *at = noise.data() + 2 * (h * FD::kHop % (kFrames - FD::kSize));
            for (int c = 0; c < 2; ++c) {
                // The refill is needed for each channel, because the inverse overwrites frame with
                // unnormalised output. The inverse may also destroy spectrum, which the next
                // forward rewrites.
                for (uint32_t i = 0; i < FD::kSize; ++i)
                    frame[i] = at[2 * i + c];
                fftwf_execute_dft_r2c(forward, frame, spectrum);
                fftwf_execute_dft_c2r(inverse, spectrum, frame);
            }
            benchmark::DoNotOptimize(frame);
        }
        bare += secondsSince(t1);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    // Memory from FFTW's allocators has to go back through fftwf_free, not free or delete.
    fftwf_free(frame);
    fftwf_free(spectrum);
    report(state, seconds, bare, "vs_bare_fftw");
    state.counters["hops"] = double(hops);
}
BENCHMARK(BM_FrequencyDomainRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
