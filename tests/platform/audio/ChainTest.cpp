// The player's graph shape rendered offline: callback → media mixer →
// equalizer → converter → mixer (two buses) → generic output.
#include "AudioGraph.h"
#include "Biquad.h"
#include "EqualizerUnit.h"
#include "StereoBuffer.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace chaintest {

using namespace pf;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100;

const ComponentDescription kGeneric{ComponentType::Output, ComponentSubType::GenericOutput, kSystemManufacturer};
const ComponentDescription kMixer{ComponentType::Mixer, ComponentSubType::MultiChannelMixer, kSystemManufacturer};
const ComponentDescription kConverter{ComponentType::FormatConverter, ComponentSubType::Converter, kSystemManufacturer};
const ComponentDescription kEqualizer{ComponentType::Effect, ComponentSubType::NBandEqualizer, kSystemManufacturer};

using pftest::Stereo;

// Sine on the left, a quieter cosine on the right, continuing across calls.
struct SineSource {
    double hz = 1000;
    double amplitude = 0.5;
    // Counted in frames since the start. The phase is worked out from it, not added up call by
    // call, so slices join without a jump and rounding errors do not build up; setting it to 0
    // restarts the wave.
    uint64_t position = 0;
    static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                              AudioBufferList *data)
    {
        auto *s = static_cast<SineSource *>(ref);
        float *l = data->channel(0), *r = data->channel(1);
        for (uint32_t i = 0; i < frames; ++i) {
            const double phase = 2 * kPi * s->hz * double(s->position + i) / kRate;
            l[i] = float(s->amplitude * std::sin(phase));
            // Half the level and a quarter period apart from the left, so swapped or mixed
            // channels change the measured levels.
            r[i] = float(0.5 * s->amplitude * std::cos(phase));
        }
        s->position += frames;
        return 0;
    }
};

struct ConstantSource {
    float value = 0;
    static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                              AudioBufferList *data)
    {
        auto *s = static_cast<ConstantSource *>(ref);
        for (uint32_t c = 0; c < data->count; ++c)
            std::fill_n(data->channel(c), frames, s->value);
        return 0;
    }
};

// Builds and starts the whole graph in its constructor, then lets a test change bands and gains
// and measure the output. The callbacks hold the addresses of song and live, so an object must
// stay where it was built.
struct PlayerShapedGraph {
    AudioGraph graph;
    AudioNode output = 0, mixer = 0, mediaMixer = 0, converter = 0, eq = 0;
    AudioUnit *outputUnit = nullptr, *mixerUnit = nullptr, *mediaMixerUnit = nullptr, *converterUnit = nullptr;
    EqualizerUnit *eqUnit = nullptr;
    SineSource song;
    ConstantSource live;

    PlayerShapedGraph()
    {
        EXPECT_EQ(graph.addNode(kGeneric, &output), 0);
        EXPECT_EQ(graph.addNode(kMixer, &mediaMixer), 0);
        EXPECT_EQ(graph.addNode(kMixer, &mixer), 0);
        EXPECT_EQ(graph.addNode(kConverter, &converter), 0);
        EXPECT_EQ(graph.addNode(kEqualizer, &eq), 0);
        // The nodes are opened before their units are asked for with nodeInfo, and the units are
        // configured before graph.initialize() below.
        EXPECT_EQ(graph.open(), 0);
        AudioUnit *eqBase = nullptr;
        EXPECT_EQ(graph.nodeInfo(output, nullptr, &outputUnit), 0);
        EXPECT_EQ(graph.nodeInfo(mixer, nullptr, &mixerUnit), 0);
        EXPECT_EQ(graph.nodeInfo(mediaMixer, nullptr, &mediaMixerUnit), 0);
        EXPECT_EQ(graph.nodeInfo(converter, nullptr, &converterUnit), 0);
        EXPECT_EQ(graph.nodeInfo(eq, nullptr, &eqBase), 0);
        // This cast holds because the node was added with the kEqualizer description. The concrete
        // type is needed for bandDesign, which the curve test reads.
        eqUnit = static_cast<EqualizerUnit *>(eqBase);
        const uint32_t slice = 4096, one = 1, two = 2, bands = 9;
        // The limit of 4096 frames leaves room above the 512 that the tests render at a time. The
        // last argument is the size of the uint32_t value in bytes.
        for (AudioUnit *u : {outputUnit, mixerUnit, mediaMixerUnit, converterUnit, eqBase})
            EXPECT_EQ(u->setProperty(UnitProperty::MaximumFramesPerSlice, Scope::Global, 0, &slice, 4), 0);
        EXPECT_EQ(mediaMixerUnit->setProperty(UnitProperty::ElementCount, Scope::Input, 0, &one, 4), 0);
        // Bus 0 takes the converter and bus 1 the live callback, so both inputs must exist before
        // the wiring below names them.
        EXPECT_EQ(mixerUnit->setProperty(UnitProperty::ElementCount, Scope::Input, 0, &two, 4), 0);
        EXPECT_EQ(eqBase->setProperty(UnitProperty::NumberOfBands, Scope::Global, 0, &bands, 4), 0);
        // With all nine bands bypassed the equalizer starts flat, and a test hears just the bands
        // it sets through band().
        for (uint32_t b = 0; b < bands; ++b)
            EXPECT_EQ(eqBase->setParameter(EqualizerParameter::BypassBand + b, Scope::Global, 0, 1.0f), 0);
        EXPECT_EQ(graph.setNodeInputCallback(mediaMixer, 0, {&SineSource::render, &song}), 0);
        EXPECT_EQ(graph.setNodeInputCallback(mixer, 1, {&ConstantSource::render, &live}), 0);
        // Arguments run from source node and its output to destination node and its input, so
        // these four lines follow the signal from the media mixer to the output.
        EXPECT_EQ(graph.connectNodeInput(mediaMixer, 0, eq, 0), 0);
        EXPECT_EQ(graph.connectNodeInput(eq, 0, converter, 0), 0);
        EXPECT_EQ(graph.connectNodeInput(converter, 0, mixer, 0), 0);
        EXPECT_EQ(graph.connectNodeInput(mixer, 0, output, 0), 0);
        EXPECT_EQ(graph.initialize(), 0);
        EXPECT_EQ(graph.start(), 0);
    }

    void band(uint32_t b, int type, float hz, float gainDb, float width)
    {
        EXPECT_EQ(eqUnit->setParameter(EqualizerParameter::FilterType + b, Scope::Global, 0, float(type)), 0);
        EXPECT_EQ(eqUnit->setParameter(EqualizerParameter::Frequency + b, Scope::Global, 0, hz), 0);
        EXPECT_EQ(eqUnit->setParameter(EqualizerParameter::Gain + b, Scope::Global, 0, gainDb), 0);
        EXPECT_EQ(eqUnit->setParameter(EqualizerParameter::Bandwidth + b, Scope::Global, 0, width), 0);
        // The bypass is lifted last, once type, frequency, gain and width are in place, so the
        // band does not act with half of its settings.
        EXPECT_EQ(eqUnit->setParameter(EqualizerParameter::BypassBand + b, Scope::Global, 0, 0.0f), 0);
    }

    // Renders `seconds` in 512-frame steps, keeps the last half, answers RMS per channel.
    std::pair<double, double> renderRms(double seconds)
    {
        const uint32_t step = 512;
        // Rounds down to whole steps: 0.5 s is 22050 frames, which gives 43 steps or 22016 frames.
        // At least two steps (1024 frames) are needed, otherwise nothing is counted and the
        // division below is 0/0.
        const uint32_t total = uint32_t(seconds * kRate) / step * step;
        double sl = 0, sr = 0;
        uint32_t counted = 0;
        Stereo s(step);
        AudioTimeStamp ts;
        ts.flags = TimeStampFlag::SampleTimeValid;
        for (uint32_t done = 0; done < total; done += step) {
            EXPECT_EQ(outputUnit->render(nullptr, &ts, 0, step, &s.list), 0);
            ts.sampleTime += step;
            // The first half is left out so that the filters' start-up ringing does not enter the
            // level. For 43 steps the middle falls inside step 21, so counting starts at step 22
            // and covers 21 steps.
            if (done >= total / 2) {
                for (uint32_t i = 0; i < step; ++i) {
                    sl += double(s.l[i]) * s.l[i];
                    sr += double(s.r[i]) * s.r[i];
                }
                counted += step;
            }
        }
        return {std::sqrt(sl / counted), std::sqrt(sr / counted)};
    }
};

// For amplitude ratios, hence the factor 20: a ratio of 0.5 gives about -6.02 dB. The ratio must
// be above zero to give a finite result.
double toDb(double ratio)
{
    return 20 * std::log10(ratio);
}
} // namespace

TEST(PlayerShapedGraph, EqualizerResponsesMatchTheDesignedCurves)
{
    PlayerShapedGraph g;
    g.live.value = 0;
    // The live bus is switched off as well as silent, so the measured level comes from the song
    // alone.
    ASSERT_EQ(g.mixerUnit->setParameter(MixerParameter::Enable, Scope::Input, 1, 0), 0);
    // Several bands at once: a peak, a low shelf, a resonant high pass and a notch.
    g.band(0, EqualizerFilterType::Parametric, 1000, 6, 1);
    g.band(3, EqualizerFilterType::LowShelf, 200, -9, 0);
    g.band(5, EqualizerFilterType::ResonantHighPass, 60, 0, 1);
    g.band(8, EqualizerFilterType::BandStop, 9000, 0, 0.5f);
    // The RMS of a sine is its amplitude divided by the square root of 2, here about 0.354. The
    // right channel's reference is half of that.
    const double inputRmsLeft = 0.5 / std::sqrt(2.0);
    for (double hz : {40.0, 150.0, 700.0, 1000.0, 3000.0, 8500.0}) {
        g.song.hz = hz;
        g.song.position = 0;
        // Clears what the filters remember of the previous frequency, so each measurement starts
        // from rest together with the sine.
        g.eqUnit->reset();
        // The expected curve: the same designs, multiplied.
        double expectDb = 0;
        for (uint32_t b = 0; b < 9; ++b) {
            dsp::Design d;
            double p[dsp::kMaxParameters];
            if (!g.eqUnit->bandDesign(b, &d, p))
                continue;
            dsp::Filter f(d);
            f.setParameters(p);
            // Filters in series multiply their gains, which is the same as adding their decibels.
            // Bands for which bandDesign returns false are skipped and count as 0 dB.
            expectDb += f.responseDb(hz);
        }
        const auto rms = g.renderRms(0.5);
        EXPECT_NEAR(toDb(rms.first / inputRmsLeft), expectDb, 0.1) << hz << " Hz";
        EXPECT_NEAR(toDb(rms.second / (inputRmsLeft / 2)), expectDb, 0.1) << hz << " Hz";
    }
}

TEST(PlayerShapedGraph, GainsPansAndBusEnablesReachTheOutput)
{
    PlayerShapedGraph g;
    g.song.amplitude = 0; // song silent: look at the live bus alone first
    g.live.value = 0.25f;
    Stereo s(512);
    ASSERT_EQ(g.outputUnit->render(nullptr, nullptr, 0, 512, &s.list), 0);
    EXPECT_FLOAT_EQ(s.l[100], 0.25f);
    ASSERT_EQ(g.mixerUnit->setParameter(MixerParameter::Volume, Scope::Input, 1, 0.5f), 0);
    // A pan of 0.5 moves halfway to the right: the right channel keeps its full gain and the left
    // is halved. With the volume, that gives 0.25 * 0.5 = 0.125 on the right and 0.0625 on the
    // left.
    ASSERT_EQ(g.mixerUnit->setParameter(MixerParameter::Pan, Scope::Input, 1, 0.5f), 0);
    ASSERT_EQ(g.outputUnit->render(nullptr, nullptr, 0, 512, &s.list), 0);
    EXPECT_FLOAT_EQ(s.l[100], 0.0625f);
    EXPECT_FLOAT_EQ(s.r[100], 0.125f);
    ASSERT_EQ(g.mixerUnit->setParameter(MixerParameter::Enable, Scope::Input, 1, 0), 0);
    ASSERT_EQ(g.outputUnit->render(nullptr, nullptr, 0, 512, &s.list), 0);
    EXPECT_EQ(s.l[100], 0.0f);

    // Song through the whole chain with every band bypassed: only gains act.
    g.song.amplitude = 0.5;
    ASSERT_EQ(g.mediaMixerUnit->setParameter(MixerParameter::Volume, Scope::Input, 0, 0.5f), 0);
    ASSERT_EQ(g.mixerUnit->setParameter(MixerParameter::Volume, Scope::Output, 0, 0.8f), 0);
    const auto rms = g.renderRms(0.2);
    // Amplitude 0.5, input volume 0.5 and output volume 0.8 make about 0.141 RMS. Bus 1 is still
    // disabled from above; otherwise the constant 0.25 would raise this level.
    EXPECT_NEAR(rms.first, 0.5 * 0.5 * 0.8 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(rms.second, 0.25 * 0.5 * 0.8 / std::sqrt(2.0), 1e-4);
    // The equalizer's global gain is in dB.
    ASSERT_EQ(g.eqUnit->setParameter(EqualizerParameter::GlobalGain, Scope::Global, 0, -6.0206f), 0);
    EXPECT_NEAR(g.renderRms(0.2).first, 0.5 * 0.5 * 0.8 / std::sqrt(2.0) / 2, 1e-4);
}

TEST(Converter, ChangesRateChannelsAndSampleFormat)
{
    struct Case {
        StreamDescription in, out;
    };
    const Case cases[] = {
        {StreamDescription::floatNonInterleaved(44100, 2), StreamDescription::floatNonInterleaved(48000, 2)},
        {StreamDescription::floatNonInterleaved(48000, 2), StreamDescription::floatNonInterleaved(44100, 2)},
        {StreamDescription::int16Interleaved(44100, 2), StreamDescription::floatNonInterleaved(44100, 2)},
        {StreamDescription::floatNonInterleaved(44100, 1), StreamDescription::floatInterleaved(44100, 2)},
        {StreamDescription::floatNonInterleaved(44100, 2), StreamDescription::int16Interleaved(22050, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.sampleRate << " Hz x" << c.in.channels
                                        << (c.in.isFloat() ? " float" : " int16") << " to " << c.out.sampleRate
                                        << " Hz x" << c.out.channels << (c.out.isFloat() ? " float" : " int16"));
        // The converter is created on its own here, without a graph, and both formats are set
        // before it is initialized.
        auto unit = AudioUnit::create(kConverter);
        const AudioStatus inSet = unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &c.in, sizeof c.in);
        const AudioStatus outSet =
            unit->setProperty(UnitProperty::StreamFormat, Scope::Output, 0, &c.out, sizeof c.out);
        EXPECT_EQ(inSet, 0);
        EXPECT_EQ(outSet, 0);
        // Checks that report and move on, rather than ASSERT, let the remaining cases run after
        // one has failed.
        if (inSet != 0 || outSet != 0)
            continue;
        // 1 kHz sine at 0.5 on every input channel, in the input's own format.
        struct Source {
            StreamDescription f;
            uint64_t position = 0;
            uint64_t pulled = 0;
            static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                                      AudioBufferList *data)
            {
                auto *s = static_cast<Source *>(ref);
                for (uint32_t i = 0; i < frames; ++i) {
                    const double v = 0.5 * std::sin(2 * kPi * 1000 * double(s->position + i) / s->f.sampleRate);
                    for (uint32_t ch = 0; ch < s->f.channels; ++ch) {
                        const uint32_t buf = s->f.isNonInterleaved() ? ch : 0;
                        // Interleaved channels share buffer 0, separate ones have a buffer each:
                        // frame 3 of channel 1 in stereo is index 7 of buffer 0 in the first
                        // layout and index 3 of buffer 1 in the second.
                        const uint32_t idx = s->f.isNonInterleaved() ? i : i * s->f.channels + ch;
                        if (s->f.isFloat())
                            static_cast<float *>(data->buffers[buf].data)[idx] = float(v);
                        else
                            static_cast<int16_t *>(data->buffers[buf].data)[idx] = int16_t(std::lrint(v * 32767));
                    }
                }
                s->position += frames;
                s->pulled += frames;
                return 0;
            }
        } source{c.in};
        const RenderCallbackInfo cb{&Source::render, &source};
        EXPECT_EQ(unit->setProperty(UnitProperty::SetRenderCallback, Scope::Input, 0, &cb, sizeof cb), 0);
        const AudioStatus initialized = unit->initialize();
        EXPECT_EQ(initialized, 0);
        if (initialized != 0)
            continue;

        const uint32_t step = 500, steps = 40;
        std::vector<float> memory(step * 2 * 2);
        std::vector<double> out; // first channel, as float
        for (uint32_t k = 0; k < steps; ++k) {
            AudioBufferList list;
            list.count = 0; // the unit lends its memory
            const AudioStatus rendered = unit->render(nullptr, nullptr, 0, step, &list);
            EXPECT_EQ(rendered, 0);
            EXPECT_EQ(list.count, c.out.bufferCount());
            if (rendered != 0 || list.count != c.out.bufferCount())
                break;
            for (uint32_t i = 0; i < step; ++i) {
                const uint32_t idx = c.out.isNonInterleaved() ? i : i * c.out.channels;
                // int16 is brought back to the -1 to 1 range. The source scales by 32767 and this
                // by 32768, a difference far below the 0.01 allowed for the level.
                out.push_back(c.out.isFloat() ? static_cast<float *>(list.buffers[0].data)[idx]
                                              : static_cast<int16_t *>(list.buffers[0].data)[idx] / 32768.0);
            }
            // The stereo outputs in the table are all float, so reading float here is right; an
            // int16 stereo case would need its own branch. Both channels carry the same sine, so
            // the last frame of each slice must match between them.
            if (c.out.channels == 2) {
                const float *second = c.out.isNonInterleaved() ? static_cast<float *>(list.buffers[1].data)
                                                               : static_cast<float *>(list.buffers[0].data) + 1;
                const uint32_t stride = c.out.isNonInterleaved() ? 1 : 2;
                EXPECT_EQ(second[(step - 1) * stride],
                          c.out.isFloat() ? float(out.back()) : second[(step - 1) * stride]);
            }
        }
        if (out.size() < size_t(step) * steps)
            continue; // reported above: too little output to measure
        // The input was pulled at the input's rate.
        const double expectPulled = double(step * steps) * c.in.sampleRate / c.out.sampleRate;
        EXPECT_NEAR(double(source.pulled), expectPulled, 600.0);
        // Level and frequency survive: RMS of the second half, zero crossings.
        double sum = 0;
        int crossings = 0;
        const size_t from = out.size() / 2;
        for (size_t i = from; i < out.size(); ++i) {
            sum += out[i] * out[i];
            // The first sample of the window has no predecessor inside it, so it is not compared.
            if (i > from && (out[i - 1] < 0) != (out[i] < 0))
                ++crossings;
        }
        const double rms = std::sqrt(sum / double(out.size() - from));
        EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.01);
        const double seconds = double(out.size() - from) / c.out.sampleRate;
        // A sine crosses zero twice a cycle. In the 48000 Hz case 10000 frames last about 0.208 s,
        // so about 417 crossings stand for 1000 Hz.
        EXPECT_NEAR(crossings / seconds / 2, 1000.0, 25.0);
    }
}

// The latency the converter reports is where an impulse comes out of it.
TEST(Converter, ReportedLatencyIsTheDelayOfAnImpulse)
{
    const std::pair<double, double> rates[] = {{44100, 48000}, {48000, 44100}, {44100, 88200},
                                               {96000, 44100}, {22050, 44100}, {44100, 44100}};
    for (const auto &[inRate, outRate] : rates) {
        SCOPED_TRACE(testing::Message() << inRate << " Hz to " << outRate << " Hz");
        const auto in = StreamDescription::floatNonInterleaved(inRate, 1);
        const auto out = StreamDescription::floatNonInterleaved(outRate, 1);
        auto unit = AudioUnit::create(kConverter);
        const AudioStatus inSet = unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &in, sizeof in);
        const AudioStatus outSet = unit->setProperty(UnitProperty::StreamFormat, Scope::Output, 0, &out, sizeof out);
        EXPECT_EQ(inSet, 0);
        EXPECT_EQ(outSet, 0);
        if (inSet != 0 || outSet != 0)
            continue;
        constexpr uint64_t kImpulseAt = 1000;
        // Sends silence with a single 1 at input frame 1000. The position runs across calls, so
        // the pulse appears once however the converter slices its pulls.
        struct Impulse {
            uint64_t position = 0;
            static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                                      AudioBufferList *data)
            {
                auto *s = static_cast<Impulse *>(ref);
                auto *samples = static_cast<float *>(data->buffers[0].data);
                for (uint32_t i = 0; i < frames; ++i)
                    samples[i] = s->position + i == kImpulseAt ? 1.f : 0.f;
                s->position += frames;
                return 0;
            }
        } source;
        const RenderCallbackInfo cb{&Impulse::render, &source};
        const AudioStatus callbackSet =
            unit->setProperty(UnitProperty::SetRenderCallback, Scope::Input, 0, &cb, sizeof cb);
        EXPECT_EQ(callbackSet, 0);
        const AudioStatus initialized = unit->initialize();
        EXPECT_EQ(initialized, 0);
        if (callbackSet != 0 || initialized != 0)
            continue;

        // Enough output to hold the pulse and what follows it: from 44100 to 48000 Hz it is due
        // near frame 1088 plus the delay, and 3265 + 2048 = 5313 frames are asked for.
        const size_t wanted = size_t(3 * kImpulseAt * outRate / inRate) + 2048;
        std::vector<float> heard;
        while (heard.size() < wanted) {
            AudioBufferList list;
            list.count = 0;
            const AudioStatus rendered = unit->render(nullptr, nullptr, 0, 512, &list);
            EXPECT_EQ(rendered, 0);
            if (rendered != 0)
                break;
            const auto *samples = static_cast<const float *>(list.buffers[0].data);
            // The samples are copied out because the list points to memory lent by the unit, which
            // the next render may fill again.
            heard.insert(heard.end(), samples, samples + 512);
        }
        if (heard.size() < wanted)
            continue; // reported above: too little output to measure
        // Compares magnitudes, so a peak of either sign would be found.
        const size_t peak = size_t(
            std::max_element(heard.begin(), heard.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
            heard.begin());
        EXPECT_GT(peak, 0u);
        EXPECT_LT(peak + 1, heard.size());
        if (peak == 0 || peak + 1 >= heard.size())
            continue; // no sample on both sides to place the peak between
        const double y0 = heard[peak - 1], y1 = heard[peak], y2 = heard[peak + 1];
        const double curve = y0 - 2 * y1 + y2;
        // Places the peak between samples with a parabola through three points. With 0.5, 1 and
        // 0.7, curve is -0.8 and the shift is 0.5 * -0.2 / -0.8 = 0.125 frames towards the larger
        // neighbour. A curve of 0 has no vertex, so the shift is then 0.
        const double at = double(peak) + (curve != 0 ? 0.5 * (y0 - y2) / curve : 0.0);
        const double measured = at - double(kImpulseAt) * outRate / inRate; // output frames

        // Starts negative, so a call that reported success without writing a value would fail the
        // check for 0 or more.
        double latency = -1;
        uint32_t size = sizeof latency;
        const AudioStatus latencyGot = unit->getProperty(UnitProperty::Latency, Scope::Global, 0, &latency, &size);
        EXPECT_EQ(latencyGot, 0);
        if (latencyGot != 0)
            continue;
        EXPECT_GE(latency, 0.0);
        // The latency is in seconds, so multiplying by the output rate gives output frames, the
        // unit of the measured delay.
        EXPECT_NEAR(latency * outRate, measured, 0.3);
    }
}

} // namespace chaintest
} // namespace
