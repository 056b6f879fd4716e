// The player-shaped graph rendered offline against the same sources, filter
// sections and mix written out bare, the block ring's throughput and the null
// device's pace.
#include "AudioGraph.h"
#include "AudioHardware.h"
#include "BenchSupport.h"
#include "Biquad.h"
#include "BlockRing.h"
#include "DeviceUnit.h"
#include "EqualizerUnit.h"
#include "PlainBiquad.h"
#include "Rounds.h"
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace pf;

using benchsupport::require;

namespace {
// Both the tone's phase step and the frame counts derive from this rate, so changing it keeps 441
// Hz but alters how many frames ten minutes hold.
constexpr double kRate = 44100;
// Frames per render call on both sides. The scratch buffers hold exactly this many floats per
// channel, 512 * 4 = 2048 bytes each.
constexpr uint32_t kStep = 512;

// A 441 Hz tone whose phase lives in the object, so consecutive blocks join without a jump. At
// 44,100 frames a second one period is 100 frames.
struct Sine {
    double phase = 0;
    // `ref` must point to a Sine. The flags, time stamp and bus go unread, which lets bareRound
    // pass null for the first two. Each buffer is taken as one channel of at least `n` floats.
    static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t n,
                              AudioBufferList *data)
    {
        auto *s = static_cast<Sine *>(ref);
        for (uint32_t i = 0; i < n; ++i) {
            const float v = float(0.3 * std::sin(s->phase));
            // Advances once per frame, not per channel, so the channels stay identical. The phase
            // is not wrapped: ten minutes bring it to about 1.66 million radians, where a double
            // still resolves far below one step.
            s->phase += 2 * 3.14159265358979 * 441 / kRate;
            for (uint32_t c = 0; c < data->count; ++c)
                static_cast<float *>(data->buffers[c].data)[i] = v;
        }
        return 0;
    }
};

// callback → media mixer → equalizer (9 bands on) → converter → mixer (2 buses) → generic output
struct PlayerGraph {
    AudioGraph graph;
    AudioUnit *output = nullptr;
    EqualizerUnit *equalizer = nullptr;
    // The graph's input callbacks keep the addresses of these two members, so a PlayerGraph has to
    // stay where it was built; a copy's callbacks would still point into the first object.
    Sine song, live;
    // The sample time at which the next graphRound begins, so that time stamps run on from round
    // to round.
    double rendered = 0;
    PlayerGraph()
    {
        const ComponentDescription generic{ComponentType::Output, ComponentSubType::GenericOutput, kSystemManufacturer};
        const ComponentDescription mixer{ComponentType::Mixer, ComponentSubType::MultiChannelMixer,
                                         kSystemManufacturer};
        const ComponentDescription conv{ComponentType::FormatConverter, ComponentSubType::Converter,
                                        kSystemManufacturer};
        const ComponentDescription eq{ComponentType::Effect, ComponentSubType::NBandEqualizer, kSystemManufacturer};
        AudioNode o, mm, m, c, e;
        require(graph.addNode(generic, &o), "addNode");
        require(graph.addNode(mixer, &mm), "addNode");
        require(graph.addNode(mixer, &m), "addNode");
        require(graph.addNode(conv, &c), "addNode");
        require(graph.addNode(eq, &e), "addNode");
        require(graph.open(), "open");
        AudioUnit *mixerUnit, *eqUnit;
        require(graph.nodeInfo(o, nullptr, &output), "nodeInfo");
        require(graph.nodeInfo(m, nullptr, &mixerUnit), "nodeInfo");
        require(graph.nodeInfo(e, nullptr, &eqUnit), "nodeInfo");
        equalizer = static_cast<EqualizerUnit *>(eqUnit);
        const uint32_t two = 2, bands = 9;
        // The second mixer needs two input buses: 0 takes the filtered song, 1 the live source.
        // The trailing 4 is the size of the uint32_t in bytes.
        mixerUnit->setProperty(UnitProperty::ElementCount, Scope::Input, 0, &two, 4);
        eqUnit->setProperty(UnitProperty::NumberOfBands, Scope::Global, 0, &bands, 4);
        // Each band's parameter is the base identifier plus the band index. With nine bands `b %
        // 11` is simply b, giving types 0 to 8, and the frequencies double from 60 Hz to 15,360
        // Hz, below half the sample rate.
        for (uint32_t b = 0; b < bands; ++b) {
            require(eqUnit->setParameter(EqualizerParameter::FilterType + b, Scope::Global, 0, float(b % 11)),
                    "setParameter");
            require(eqUnit->setParameter(EqualizerParameter::Frequency + b, Scope::Global, 0, 60.0f * float(1 << b)),
                    "setParameter");
            require(eqUnit->setParameter(EqualizerParameter::Gain + b, Scope::Global, 0, 3.0f), "setParameter");
        }
        require(graph.setNodeInputCallback(mm, 0, {&Sine::render, &song}), "setNodeInputCallback");
        // The live source enters after the equalizer, so it is mixed in unfiltered; bareRound
        // keeps the same order.
        require(graph.setNodeInputCallback(m, 1, {&Sine::render, &live}), "setNodeInputCallback");
        require(graph.connectNodeInput(mm, 0, e, 0), "connectNodeInput");
        require(graph.connectNodeInput(e, 0, c, 0), "connectNodeInput");
        require(graph.connectNodeInput(c, 0, m, 0), "connectNodeInput");
        require(graph.connectNodeInput(m, 0, o, 0), "connectNodeInput");
        require(graph.initialize(), "initialize");
        require(graph.start(), "start");
    }
};

// The same work without the graph, for the ratio: both sources rendered as
// the graph's input callbacks render them, the equalizer's bands as plain
// biquad loops of the very designs the unit chose (as many sections), the
// live input mixed in.
double bareRound(const EqualizerUnit &equalizer, uint64_t frames, std::vector<float> *lastBlock = nullptr)
{
    // The designs are gathered before the clock starts, so only rendering, filtering and mixing
    // are timed. The 9 below has to match the band count PlayerGraph sets; a band for which
    // bandDesign returns false adds no section.
    std::vector<plainbiquad::Section> sections;
    for (uint32_t b = 0; b < 9; ++b) {
        dsp::Design design;
        double p[dsp::kMaxParameters];
        if (equalizer.bandDesign(b, &design, p))
            plainbiquad::appendDesign(sections, design, p);
    }
    // Fresh sources start every call at phase zero, whereas a reused graph carries on from its
    // last phase. Samples of the two sides are comparable only when the graph is new.
    Sine song, live;
    std::vector<float> songL(kStep), songR(kStep), liveL(kStep), liveR(kStep);
    AudioBufferList songList, liveList;
    songList.count = liveList.count = 2;
    songList.buffers[0] = {1, kStep * 4, songL.data()};
    songList.buffers[1] = {1, kStep * 4, songR.data()};
    liveList.buffers[0] = {1, kStep * 4, liveL.data()};
    liveList.buffers[1] = {1, kStep * 4, liveR.data()};
    // The filters work in place on the song's buffers, which the next Sine::render overwrites.
    float *channels[2] = {songL.data(), songR.data()};
    const double t0 = benchrounds::threadCpuSeconds();
    // Rounds up to whole blocks: 26,460,000 frames take 51,680 blocks, or 26,460,160 frames.
    // graphRound has the same loop, so both sides do equal work.
    for (uint64_t done = 0; done < frames; done += kStep) {
        Sine::render(&song, nullptr, nullptr, 0, kStep, &songList);
        Sine::render(&live, nullptr, nullptr, 1, kStep, &liveList);
        plainbiquad::run(sections, channels, kStep);
        for (uint32_t i = 0; i < kStep; ++i) {
            songL[i] += liveL[i];
            songR[i] += liveR[i];
        }
        benchmark::DoNotOptimize(songL.data());
        benchmark::DoNotOptimize(songR.data());
    }
    // Read before the copy below, which therefore costs the round nothing. Only the left channel
    // of the final block is handed back.
    const double spent = benchrounds::threadCpuSeconds() - t0;
    if (lastBlock)
        *lastBlock = songL;
    return spent;
}

// Pulls `frames` frames through the output unit in steps of kStep, continuing from where the
// previous round on the same graph stopped.
double graphRound(PlayerGraph &g, uint64_t frames, std::vector<float> *lastBlock = nullptr)
{
    std::vector<float> l(kStep), r(kStep);
    AudioBufferList list;
    list.count = 2;
    list.buffers[0] = {1, kStep * 4, l.data()};
    list.buffers[1] = {1, kStep * 4, r.data()};
    AudioTimeStamp ts;
    ts.sampleTime = g.rendered;
    const double t0 = benchrounds::threadCpuSeconds();
    for (uint64_t done = 0; done < frames; done += kStep) {
        require(g.output->render(nullptr, &ts, 0, kStep, &list), "render");
        ts.sampleTime += kStep;
    }
    benchmark::DoNotOptimize(l.data());
    const double spent = benchrounds::threadCpuSeconds() - t0;
    // Stored for the next round: after a first ten-minute round it is 26,460,160.
    g.rendered = ts.sampleTime;
    if (lastBlock)
        *lastBlock = l;
    return spent;
}
} // namespace

// Three rounds of ten minutes each side, taking turns on the thread's CPU
// clock; the graph renders on the calling thread, so that clock holds all of it.
void comparePlayerGraph()
{
    {
        // Both sides must make the same sound: a second from a fresh graph.
        PlayerGraph fresh;
        // One second cut to whole blocks is 86 * 512 = 44,032 frames, so each vector receives the
        // left channel of frames 43,520 to 44,031.
        std::vector<float> ours, bare;
        (void)graphRound(fresh, uint64_t(kRate) / kStep * kStep, &ours); // only the sound counts here
        (void)bareRound(*fresh.equalizer, uint64_t(kRate) / kStep * kStep, &bare);
        for (size_t i = 0; i < ours.size(); ++i)
            if (std::fabs(ours[i] - bare[i]) > 1e-3f) {
                std::fprintf(stderr, "the graph and the bare loop disagree at %zu: %g against %g\n", i, ours[i],
                             bare[i]);
                // Ends the process before any ratio is printed, since times for two different
                // sounds would not compare.
                std::abort();
            }
    }
    // One graph serves all three rounds, so building and starting it stays outside the timing.
    PlayerGraph g;
    const uint64_t frames = uint64_t(10 * 60 * kRate);
    const benchrounds::Sides sides = benchrounds::alternate(
        3, [&] { return graphRound(g, frames); }, [&] { return bareRound(*g.equalizer, frames); });
    benchrounds::print("player graph, ten minutes offline, against bare sources, plain filters and mix, CPU", sides,
                       1.1);
}

// One thread fills the ring while the benchmark's own thread drains it. Creating the ring and the
// thread is part of each iteration's time.
static void BM_BlockRingThroughput(benchmark::State &state)
{
    const uint32_t block = uint32_t(state.range(0));
    const uint64_t total = 20'000'000;
    for (auto _ : state) {
        BlockRing ring(131072, 2);
        std::thread producer([&] {
            uint64_t written = 0;
            while (written < total) {
                AudioBufferList b;
                // No block could be had, so the producer yields to the consumer and tries again
                // without advancing `written`.
                if (!ring.prepareBlock(block, &b)) {
                    std::this_thread::yield();
                    continue;
                }
                std::fill_n(static_cast<float *>(b.buffers[0].data), block, 0.5f);
                std::fill_n(static_cast<float *>(b.buffers[1].data), block, 0.5f);
                AudioTimeStamp ts;
                ts.sampleTime = double(written);
                ring.produceBlock(ts, 0);
                written += block;
            }
        });
        std::vector<float> l(4096), r(4096);
        AudioBufferList out;
        out.count = 2;
        out.buffers[0] = {1, 4096 * 4, l.data()};
        out.buffers[1] = {1, 4096 * 4, r.data()};
        uint64_t read = 0;
        // The read size of 1000 is no multiple of either block size, so reads straddle block
        // boundaries. With blocks of 512 the producer writes 20,000,256 frames, and up to 256 may
        // be left unread; `total` is reached only once the last block is in, so the join below
        // does not wait on a full ring.
        while (read < total) {
            const uint32_t got = ring.dequeue(&out, 1000);
            if (!got)
                std::this_thread::yield();
            read += got;
        }
        producer.join();
    }
    state.SetItemsProcessed(int64_t(total) * state.iterations());
    // Eight bytes per frame: two channels of 4-byte floats.
    state.SetBytesProcessed(int64_t(total) * 8 * state.iterations());
}
// Real time, because the main thread's CPU time would leave out the producer's work.
BENCHMARK(BM_BlockRingThroughput)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

// The null device's pace over a few seconds: frames consumed per second of
// wall time, as a ratio to the nominal rate (1.0 is exact).
static void BM_NullDevicePace(benchmark::State &state)
{
    for (auto _ : state) {
        AudioGraph graph;
        AudioNode out;
        require(graph.addNode({ComponentType::Output, ComponentSubType::DeviceOutput, kSystemManufacturer}, &out),
                "addNode");
        require(graph.open(), "open");
        AudioUnit *device;
        require(graph.nodeInfo(out, nullptr, &device), "nodeInfo");
        AudioObjectId nullId = kAudioNoDevice;
        // There is no early exit, so the last null device with output channels is the one chosen.
        for (AudioObjectId id : AudioHardware::shared().devices()) {
            AudioDeviceInfo info;
            if (AudioHardware::shared().deviceInfo(id, &info) && info.isNull() && info.outputChannels)
                nullId = id;
        }
        device->setProperty(UnitProperty::CurrentDevice, Scope::Global, 0, &nullId, 4);
        Sine s;
        require(graph.setNodeInputCallback(out, 0, {&Sine::render, &s}), "setNodeInputCallback");
        require(graph.initialize(), "initialize");
        const auto t0 = std::chrono::steady_clock::now();
        require(graph.start(), "start");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // Frames are read before the clock, and the clock began before start(), so start-up time
        // counts against the pace. For example, 132,300 frames in 3.0 s give 1.0.
        const uint64_t frames = static_cast<DeviceUnit *>(device)->framesPlayed();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The source is declared after the graph and so destroyed before it; rendering has to be
        // stopped while the source still exists.
        require(graph.stop(), "stop");
        uint32_t xruns = 0, size = 4;
        device->getProperty(UnitProperty::DeviceUnderruns, Scope::Global, 0, &xruns, &size);
        state.counters["pace"] = double(frames) / seconds / kRate;
        state.counters["underruns"] = xruns;
    }
}
// A single iteration, as each sleeps three seconds; real time, as a sleeping thread uses hardly
// any CPU time.
BENCHMARK(BM_NullDevicePace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs outside the benchmark library, so a benchmark filter on the command line does not skip
    // it.
    comparePlayerGraph();
    return 0;
}
