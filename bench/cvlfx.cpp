// A minute of 44.1 kHz stereo noise in 512-frame blocks:
// - four kit effects (reverb, flanger, echo, gate) as a committed chain through
//   fxListProcessEffects on two channel buffers, against the same four
//   effects written out as plain C++ of the same maths on an interleaved
//   buffer (goal <= 1.05x); the two outputs are checked to agree;
// - the stereo-separation processor (enabled, muting the centre), against a
//   plain FFTW short-time transform of the same size and overlap that mutes
//   the bins whose magnitudes place them in the centre or at the top, as the
//   processor does (goal <= 1.2x).
// The sides take turns for three rounds on the thread's CPU clock; min,
// median, the ratio beside its goal and the load average are printed.
#include "BenchSupport.h"
#include "CVLFXList.h"
#include "FrequencyDomain.h"
#include "PXStereoSeparationSuperpoweredFX.h"
#include "Rounds.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

namespace {
constexpr double kRate = 44100;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kFrames = uint32_t(60 * kRate) / kBlock * kBlock;
constexpr float kTempo = 120;

const std::vector<float> &minuteOfNoise()
{
    static const std::vector<float> noise = benchsupport::stereoNoise(3, kFrames);
    return noise;
}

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

// ---- the bare side: the same maths as plain C++ ------------------------------

// A ring of the last samples written; at(d) is the one written d writes ago.
struct Ring {
    std::vector<float> samples;
    uint32_t write = 0;
    explicit Ring(uint32_t longest = 4) : samples(longest + 2, 0.0f) {}
    float at(uint32_t d) const
    {
        const auto size = uint32_t(samples.size());
        return samples[write >= d ? write - d : write + size - d];
    }
    // Linear interpolation between the two neighbouring whole delays.
    float read(float d) const
    {
        d = std::clamp(d, 1.0f, float(samples.size() - 2));
        const auto whole = uint32_t(d);
        const float fraction = d - float(whole);
        const float a = at(whole);
        return fraction == 0.0f ? a : a + fraction * (at(whole + 1) - a);
    }
    void push(float x)
    {
        samples[write] = x;
        if (++write == samples.size())
            write = 0;
    }
};

uint32_t samplesOf(double ms)
{
    return uint32_t(std::lround(ms * kRate / 1000.0));
}

// Eight damped feedback combs and four all-passes per channel on the mono
// sum; mix 0.3, full width, damping 0.5, room size 0.8.
struct PlainReverb {
    static constexpr float kCombMs[8] = {25.31f, 26.94f, 28.96f, 30.75f, 32.24f, 33.81f, 35.31f, 36.67f};
    static constexpr float kAllPassMs[4] = {12.61f, 10.0f, 7.73f, 5.1f};
    std::vector<Ring> combs[2], allPasses[2];
    std::vector<uint32_t> combDelay[2], allPassDelay[2];
    float filters[2][8] = {};
    PlainReverb()
    {
        for (int c = 0; c < 2; ++c) {
            const float spread = c ? 0.52f : 0.0f;
            for (float ms : kCombMs) {
                combDelay[c].push_back(samplesOf(ms + spread));
                combs[c].emplace_back(combDelay[c].back());
            }
            for (float ms : kAllPassMs) {
                allPassDelay[c].push_back(samplesOf(ms + spread));
                allPasses[c].emplace_back(allPassDelay[c].back());
            }
        }
    }
    void process(float *p, uint32_t frames)
    {
        const float dry = 0.7f, wet = 0.3f, feedback = 0.7f + 0.28f * 0.8f, damping = 0.4f * 0.5f;
        for (uint32_t n = 0; n < frames; ++n) {
            const float inL = p[2 * n], inR = p[2 * n + 1];
            const float feed = (inL + inR) * 0.02f;
            float tail[2];
            for (int c = 0; c < 2; ++c) {
                float sum = 0;
                for (int i = 0; i < 8; ++i) {
                    const float y = combs[c][i].at(combDelay[c][i]);
                    filters[c][i] = y * (1.0f - damping) + filters[c][i] * damping;
                    combs[c][i].push(feed + filters[c][i] * feedback);
                    sum += y;
                }
                for (int i = 0; i < 4; ++i) {
                    const float delayed = allPasses[c][i].at(allPassDelay[c][i]);
                    allPasses[c][i].push(sum + delayed * 0.5f);
                    sum = delayed - sum;
                }
                tail[c] = sum;
            }
            p[2 * n] = dry * inL + wet * tail[0];
            p[2 * n + 1] = dry * inR + wet * tail[1];
        }
    }
};

// A short delay swept by a raised cosine over 16 beats at 120 BPM, added at
// 0.7, then a soft limiter from -3 dB to at most +6 dB.
struct PlainFlanger {
    Ring lines[2] = {Ring(samplesOf(8.0) + 4), Ring(samplesOf(8.0) + 4)};
    double phase = 0;
    void process(float *p, uint32_t frames)
    {
        const double increment = 1.0 / (16 * 60.0 / kTempo * kRate);
        const float threshold = std::pow(10.0f, -3.0f / 20), maximum = std::pow(10.0f, 6.0f / 20);
        const float knee = maximum - threshold, msToSamples = float(kRate / 1000.0);
        for (uint32_t n = 0; n < frames; ++n) {
            const float sweep = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
            phase += increment;
            if (phase >= 1.0)
                phase -= std::floor(phase);
            const float delay = (0.3f + 7.7f * 0.16f * sweep) * msToSamples;
            for (int c = 0; c < 2; ++c) {
                const float x = p[2 * n + c];
                const float delayed = lines[c].read(delay);
                lines[c].push(x);
                const float y = x + 0.7f * delayed;
                const float a = std::fabs(y);
                p[2 * n + c] =
                    a <= threshold
                        ? y
                        : std::copysign(std::min(maximum, threshold + knee * std::tanh((a - threshold) / knee)), y);
            }
        }
    }
};

// Half a beat of feedback delay at 120 BPM, repeats halving, wet 0.4, dry 1.
struct PlainEcho {
    static constexpr uint32_t kDelay = uint32_t(0.5 * 60 / kTempo * kRate);
    Ring lines[2] = {Ring(kDelay), Ring(kDelay)};
    void process(float *p, uint32_t frames)
    {
        for (uint32_t n = 0; n < frames; ++n)
            for (int c = 0; c < 2; ++c) {
                const float x = p[2 * n + c];
                const float delayed = lines[c].at(kDelay);
                const float fed = x + 0.5f * delayed;
                lines[c].push(std::isfinite(fed) ? fed : 0.0f);
                p[2 * n + c] = x + 0.4f * delayed;
            }
    }
};

// Open for the first half of every quarter beat at 120 BPM, 3 ms edges.
struct PlainGate {
    double phase = 0;
    float envelope = 1;
    void process(float *p, uint32_t frames)
    {
        const double period = 0.25 * 60 / kTempo * kRate;
        const float slope = 1.0f / float(std::min(0.003 * kRate, period / 4));
        for (uint32_t n = 0; n < frames; ++n) {
            const float target = phase < 0.5 ? 1.0f : 0.0f;
            envelope = envelope < target ? std::min(target, envelope + slope) : std::max(target, envelope - slope);
            phase += 1.0 / period;
            if (phase >= 1.0)
                phase -= std::floor(phase);
            p[2 * n] *= envelope;
            p[2 * n + 1] *= envelope;
        }
    }
};

// The chain on two channel buffers, written back interleaved into `out`.
double chainRound(std::vector<float> &out)
{
    const std::vector<float> &noise = minuteOfNoise();
    std::vector<float> left(kFrames), right(kFrames), work(2 * kBlock);
    for (uint32_t i = 0; i < kFrames; ++i) {
        left[i] = noise[2 * i];
        right[i] = noise[2 * i + 1];
    }
    auto chain = chainOfFour();
    pf::AudioBufferList list, workList;
    list.count = 2;
    workList.count = 1;
    workList.buffers[0] = {2, uint32_t(work.size() * sizeof(float)), work.data()};
    const double t0 = benchrounds::threadCpuSeconds();
    for (uint32_t done = 0; done < kFrames; done += kBlock) {
        list.buffers[0] = {1, kBlock * 4, left.data() + done};
        list.buffers[1] = {1, kBlock * 4, right.data() + done};
        fxListProcessEffects(chain.get(), &workList, &list, kBlock);
    }
    benchmark::DoNotOptimize(left.data());
    const double spent = benchrounds::threadCpuSeconds() - t0;
    out.resize(size_t(kFrames) * 2);
    for (uint32_t i = 0; i < kFrames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return spent;
}

double plainRound(std::vector<float> &out)
{
    out = minuteOfNoise();
    auto reverb = std::make_unique<PlainReverb>();
    auto flanger = std::make_unique<PlainFlanger>();
    auto echo = std::make_unique<PlainEcho>();
    auto gate = std::make_unique<PlainGate>();
    const double t0 = benchrounds::threadCpuSeconds();
    for (uint32_t done = 0; done < kFrames; done += kBlock) {
        float *p = out.data() + 2 * size_t(done);
        reverb->process(p, kBlock);
        flanger->process(p, kBlock);
        echo->process(p, kBlock);
        gate->process(p, kBlock);
    }
    benchmark::DoNotOptimize(out.data());
    return benchrounds::threadCpuSeconds() - t0;
}

void compareChain()
{
    std::vector<float> ours, bare;
    const benchrounds::Sides sides = benchrounds::alternate(
        3, [&] { return chainRound(ours); }, [&] { return plainRound(bare); });
    for (size_t i = 0; i < ours.size(); ++i)
        if (std::fabs(ours[i] - bare[i]) > 1e-3f) {
            std::fprintf(stderr, "the chain and the plain effects disagree at sample %zu: %g against %g\n", i, ours[i],
                         bare[i]);
            std::abort();
        }
    benchrounds::print("four effects, 60 s stereo in 512-frame blocks: chain against plain C++, CPU", sides, 1.05);
}

// ---- the stereo-separation processor against a plain FFTW loop --------------

// Frames of 8192 every 2048 with square-root Hann windows on both sides; a
// bin placed by its magnitudes R/(L+R) within the processor's default window
// (the centre), or at or above its first removed bin, is muted in both
// channels.
struct PlainStft {
    static constexpr uint32_t kSize = pf::dsp::FrequencyDomain::kSize, kHop = pf::dsp::FrequencyDomain::kHop;
    static constexpr uint32_t kBins = kSize / 2;
    float *frame = fftwf_alloc_real(kSize);
    fftwf_complex *spectrum[2] = {fftwf_alloc_complex(kBins + 1), fftwf_alloc_complex(kBins + 1)};
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(int(kSize), frame, spectrum[0], FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(int(kSize), spectrum[0], frame, FFTW_ESTIMATE);
    std::vector<float> window = std::vector<float>(kSize);
    std::vector<float> input[2], overlap[2] = {std::vector<float>(kSize), std::vector<float>(kSize)};
    PlainStft()
    {
        for (uint32_t i = 0; i < kSize; ++i)
            window[i] = float(std::sin(std::numbers::pi * i / kSize));
    }
    ~PlainStft()
    {
        std::lock_guard lock(pf::dsp::fftwPlannerLock());
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(frame);
        fftwf_free(spectrum[0]);
        fftwf_free(spectrum[1]);
    }
    PlainStft(const PlainStft &) = delete;
    PlainStft &operator=(const PlainStft &) = delete;

    // Takes interleaved frames; writes each finished hop to `out`, answering
    // how many frames it wrote.
    uint32_t process(const float *in, uint32_t frames, float *out)
    {
        for (uint32_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                input[c].push_back(in[2 * i + c]);
        uint32_t written = 0;
        while (input[0].size() >= kSize) {
            for (int c = 0; c < 2; ++c) {
                for (uint32_t i = 0; i < kSize; ++i)
                    frame[i] = input[c][i] * window[i];
                fftwf_execute_dft_r2c(forward, frame, spectrum[c]);
            }
            muteCentre();
            const float scale = 1.0f / (2.0f * kSize);
            for (int c = 0; c < 2; ++c) {
                fftwf_execute_dft_c2r(inverse, spectrum[c], frame);
                for (uint32_t i = 0; i < kSize; ++i)
                    overlap[c][i] += frame[i] * window[i] * scale;
            }
            for (uint32_t i = 0; i < kHop; ++i) {
                out[2 * (written + i)] = overlap[0][i];
                out[2 * (written + i) + 1] = overlap[1][i];
            }
            for (int c = 0; c < 2; ++c) {
                std::copy(overlap[c].begin() + kHop, overlap[c].end(), overlap[c].begin());
                std::fill(overlap[c].end() - kHop, overlap[c].end(), 0.0f);
                input[c].erase(input[c].begin(), input[c].begin() + kHop);
            }
            written += kHop;
        }
        return written;
    }

    using Processor = PXStereoSeparationSuperpoweredFX;
    static constexpr float kLowEdge = Processor::kDefaultPanCenter - Processor::kDefaultPanWidth / 2;
    static constexpr float kHighEdge = Processor::kDefaultPanCenter + Processor::kDefaultPanWidth / 2;

    void muteCentre()
    {
        fftwf_complex *left = spectrum[0], *right = spectrum[1];
        for (uint32_t k = 0; k < kBins; ++k) {
            const float l = std::sqrt(left[k][0] * left[k][0] + left[k][1] * left[k][1]);
            const float r = std::sqrt(right[k][0] * right[k][0] + right[k][1] * right[k][1]);
            const float place = l + r > 0 ? r / (l + r) : 0.0f;
            if ((place >= kLowEdge && place <= kHighEdge) || k >= Processor::kFirstRemovedBin)
                left[k][0] = left[k][1] = right[k][0] = right[k][1] = 0.0f;
        }
    }
};

void compareStereoSeparation()
{
    const std::vector<float> &noise = minuteOfNoise();
    std::vector<float> buffer, queue(size_t(kFrames + PlainStft::kHop) * 2);
    const benchrounds::Sides sides = benchrounds::alternate(
        3,
        [&] {
            buffer = noise;
            auto fx = std::make_unique<PXStereoSeparationSuperpoweredFX>(uint32_t(kRate));
            fx->setEnabled(true);
            const double t0 = benchrounds::threadCpuSeconds();
            for (uint32_t done = 0; done < kFrames; done += kBlock) {
                float *p = buffer.data() + 2 * size_t(done);
                benchmark::DoNotOptimize(fx->process(p, p, kBlock));
            }
            benchmark::DoNotOptimize(buffer.data());
            return benchrounds::threadCpuSeconds() - t0;
        },
        [&] {
            std::unique_ptr<PlainStft> stft;
            {
                std::lock_guard lock(pf::dsp::fftwPlannerLock());
                stft = std::make_unique<PlainStft>();
            }
            uint32_t written = 0;
            const double t0 = benchrounds::threadCpuSeconds();
            for (uint32_t done = 0; done < kFrames; done += kBlock)
                written += stft->process(noise.data() + 2 * size_t(done), kBlock, queue.data() + 2 * size_t(written));
            benchmark::DoNotOptimize(queue.data());
            return benchrounds::threadCpuSeconds() - t0;
        });
    benchrounds::print("stereo separation, 60 s stereo: processor against a plain FFTW loop, CPU", sides, 1.2);
}
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    compareChain();
    compareStereoSeparation();
    return 0;
}
