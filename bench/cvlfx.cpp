// A minute of 44.1 kHz stereo noise in 512-frame blocks:
// - four kit effects (reverb, flanger, echo, gate) as a committed chain through
//   fxListProcessEffects on two channel buffers, against the same four kit
//   objects called one after the other on an interleaved buffer (goal ≤ 1.05×);
// - the stereo-separation processor (enabled, muting the centre), against the
//   kit's bare transform loop (add input, forward, inverse, advance) on the
//   same audio (goal ≤ 1.2×).
// Times are the thread's CPU time; both sides run in every iteration.
#include "BenchSupport.h"
#include "CVLFXList.h"
#include "FrequencyDomain.h"
#include "KitEffects.h"
#include "PXStereoSeparationSuperpoweredFX.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {
constexpr double kRate = 44100;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kFrames = uint32_t(60 * kRate) / kBlock * kBlock;
constexpr float kTempo = 120;

double cpuNow()
{
    return benchsupport::threadCpuSeconds();
}

const std::vector<float> &minuteOfNoise()
{
    static const std::vector<float> noise = benchsupport::stereoNoise(3, kFrames);
    return noise;
}

void report(benchmark::State &state, double seconds, double bareSeconds, const char *ratioName)
{
    benchsupport::reportAgainstBare(state, kFrames, kRate, seconds, bareSeconds, ratioName);
}

// The four kit effects with the settings both sides use.
struct BareFour {
    pf::dsp::Reverb reverb{uint32_t(kRate)};
    pf::dsp::Flanger flanger{uint32_t(kRate)};
    pf::dsp::Echo echo{uint32_t(kRate)};
    pf::dsp::Gate gate{uint32_t(kRate)};
    BareFour()
    {
        reverb.mix.set(0.3f);
        echo.setMix(0.4f);
        gate.beats.set(0.25f);
        for (pf::dsp::Effect *e : {static_cast<pf::dsp::Effect *>(&reverb), static_cast<pf::dsp::Effect *>(&flanger),
                                   static_cast<pf::dsp::Effect *>(&echo), static_cast<pf::dsp::Effect *>(&gate)})
            e->setEnabled(true);
        flanger.bpm.set(kTempo);
        echo.bpm.set(kTempo);
        gate.bpm.set(kTempo);
    }
};

std::shared_ptr<CVLFXList> chainOfFour()
{
    auto chain = CVLFXList::initWithSampleRate(float(kRate));
    chain->setSongBPM(kTempo);
    auto reverb = CVLFXBase::createEffectOfType(CVLFXTypeReverb, float(kRate));
    static_cast<CVLFXReverb *>(reverb.get())->setMix(0.3f);
    auto flanger = CVLFXBase::createEffectOfType(CVLFXTypeFlanger, float(kRate));
    auto echo = CVLFXBase::createEffectOfType(CVLFXTypeEcho, float(kRate));
    static_cast<CVLFXEcho *>(echo.get())->setMix(0.4f);
    auto gate = CVLFXBase::createEffectOfType(CVLFXTypeGate, float(kRate));
    static_cast<CVLFXGate *>(gate.get())->setBeats(0.25f);
    for (const auto &e : {reverb, flanger, echo, gate}) {
        e->setEnabled(true);
        chain->addEffect(e);
    }
    chain->commit();
    return chain;
}
} // namespace

static void BM_KitChainOfFour(benchmark::State &state)
{
    const std::vector<float> &noise = minuteOfNoise();
    std::vector<float> left(kFrames), right(kFrames), work(2 * kBlock), interleaved;
    double seconds = 0, bare = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFrames; ++i) {
            left[i] = noise[2 * i];
            right[i] = noise[2 * i + 1];
        }
        auto chain = chainOfFour();
        pf::AudioBufferList list, workList;
        list.count = 2;
        workList.count = 1;
        workList.buffers[0] = {2, uint32_t(work.size() * sizeof(float)), work.data()};
        const double t0 = cpuNow();
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            list.buffers[0] = {1, kBlock * 4, left.data() + done};
            list.buffers[1] = {1, kBlock * 4, right.data() + done};
            fxListProcessEffects(chain.get(), &workList, &list, kBlock);
        }
        benchmark::DoNotOptimize(left.data());
        seconds += cpuNow() - t0;

        interleaved = noise;
        auto four = std::make_unique<BareFour>();
        const double t1 = cpuNow();
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            float *p = interleaved.data() + 2 * size_t(done);
            four->reverb.process(p, p, kBlock);
            four->flanger.process(p, p, kBlock);
            four->echo.process(p, p, kBlock);
            four->gate.process(p, p, kBlock);
        }
        benchmark::DoNotOptimize(interleaved.data());
        bare += cpuNow() - t1;
    }
    report(state, seconds, bare, "vs_bare_kit");
}
BENCHMARK(BM_KitChainOfFour)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_StereoSeparationProcessor(benchmark::State &state)
{
    using FD = pf::dsp::FrequencyDomain;
    const std::vector<float> &noise = minuteOfNoise();
    std::vector<float> buffer;
    std::vector<float> magL(FD::kBins), magR(FD::kBins), phaseL(FD::kBins), phaseR(FD::kBins);
    std::vector<float> queue(size_t(kFrames + FD::kHop) * 2);
    double seconds = 0, bare = 0;
    for (auto _ : state) {
        buffer = noise;
        auto fx = std::make_unique<PXStereoSeparationSuperpoweredFX>(uint32_t(kRate));
        fx->setEnabled(true);
        const double t0 = cpuNow();
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            float *p = buffer.data() + 2 * size_t(done);
            benchmark::DoNotOptimize(fx->process(p, p, kBlock));
        }
        benchmark::DoNotOptimize(buffer.data());
        seconds += cpuNow() - t0;

        auto transform = std::make_unique<FD>();
        uint32_t written = 0;
        const double t1 = cpuNow();
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            if (!transform->addInput(noise.data() + 2 * size_t(done), kBlock))
                state.SkipWithError("input refused");
            while (transform->forward(magL.data(), magR.data(), phaseL.data(), phaseR.data())) {
                transform->inverse(magL.data(), magR.data(), phaseL.data(), phaseR.data(),
                                   queue.data() + 2 * size_t(written));
                transform->advance();
                written += FD::kHop;
            }
        }
        benchmark::DoNotOptimize(queue.data());
        bare += cpuNow() - t1;
    }
    report(state, seconds, bare, "vs_bare_transform");
}
BENCHMARK(BM_StereoSeparationProcessor)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
