// The in-process band filters: which design each type runs with which
// values, how values are clamped into the designs' ranges, what the graph is
// told, what a sine comes out at, and that the N-band unit sounds the same.
#include "CVLDspFilter.h"
#include "EqualizerUnit.h"
#include "Log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using pf::dsp::Design;

namespace {

// Filters get a pointer to the band and ask it for values when they evaluate. A test changes a
// field and calls parametersChanged(), or builds a new filter. The band must outlive the filters
// made on it.
struct FakeBand : CVLDspFilterParent {
    double hz = 1000, octavesValue = 1, gainDb = 6, resonanceValue = 1, rate = 48000;
    CVLRange gains{-96, 24};
    double frequency() const override { return hz; }
    double bandwidthHz() const override
    {
        // The band's own measure: a span centred on the frequency whose ends lie the octaves apart.
        const double ratio = std::exp2(octavesValue);
        // Solves (f + w/2) / (f - w/2) = ratio for the width w. One octave at 1000 Hz gives 2 *
        // 1000 / 3 = 666.7 Hz, from 666.7 to 1333.3 Hz, which is a ratio of 2.
        return (ratio - 1) * 2 * hz / (ratio + 1);
    }
    double octaves() const override { return octavesValue; }
    double gain() const override { return gainDb; }
    double resonance() const override { return resonanceValue; }
    double sampleRate() const override { return rate; }
    CVLRange gainRange() const override { return gains; }
};

// Resonance 0.05 … 5 onto a design range.
double mapped(double resonance, double lo, double hi)
{
    // A straight line: resonance 1 lies 0.95 / 4.95 = 0.192 of the way up, which on 0.0625 to 4
    // gives 0.818.
    return (resonance - 0.05) / 4.95 * (hi - lo) + lo;
}

// The design each type should run for the band, built here independently.
struct Expected {
    Design design;
    std::vector<double> parameters;
    bool scaled; // attenuation drawn on the equalizer's gain scale
};

Expected expectedDesign(int type, const FakeBand &b)
{
    // Values go in unclamped, so the comparison holds for bands whose values already lie within
    // the design's ranges, as the tests that use it set them.
    const double r = b.rate, f = b.hz, w = b.bandwidthHz(), g = b.gainDb;
    switch (type) {
    case 0:
        // The order of the numbers is the design's own. The Butterworth designs take a 2 after the
        // rate, so their frequency is parameter 2; in the Rbj designs it is parameter 1.
        return {Design::ButterworthBandShelf, {r, 2, f, w, g}, false};
    case 1:
        return {Design::ButterworthLowPass, {r, 2, f}, true};
    case 2:
        return {Design::ButterworthHighPass, {r, 2, f}, true};
    case 3:
        return {Design::RbjLowPass, {r, f, mapped(b.resonanceValue, 0.0625, 4)}, true};
    case 4:
        return {Design::RbjHighPass, {r, f, mapped(b.resonanceValue, 0.0625, 4)}, true};
    case 6:
        return {Design::ButterworthBandStop, {r, 2, f, w}, true};
    case 7:
        return {Design::ButterworthLowShelf, {r, 2, f, g}, false};
    case 8:
        return {Design::ButterworthHighShelf, {r, 2, f, g}, false};
    case 9:
        return {Design::RbjLowShelf, {r, f, g, mapped(b.resonanceValue, 0.25, 4)}, false};
    // Reached by type 10, the one entry of kTypes without a case of its own.
    default:
        return {Design::RbjHighShelf, {r, f, g, mapped(b.resonanceValue, 0.25, 4)}, false};
    }
}

double magnitude(const Expected &e, double hz, double rate)
{
    pf::dsp::Filter filter(e.design);
    // Zeroed because the designs use different numbers of parameters and the whole array is handed
    // over.
    double p[pf::dsp::kMaxParameters] = {};
    std::copy(e.parameters.begin(), e.parameters.end(), p);
    filter.setParameters(p);
    // The response is asked for at a fraction of the sample rate: 1000 Hz at 48000 is 1/48.
    return std::abs(filter.response(hz / rate));
}

const int kTypes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10};
const double kFrequencies[] = {31.5, 125, 440, 700, 1000, 1414, 2000, 5000, 12000, 20000};

// Peak amplitude of the second half of a sine run through the filter.
double sineGain(CVLDspFilter &filter, double hz, double rate)
{
    const int frames = int(rate); // one second
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    // Both channels get the same sine with a peak of 0.5; the result is divided by that peak at
    // the end.
    for (int i = 0; i < frames; ++i)
        left[size_t(i)] = right[size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
    pf::AudioBufferList list;
    list.count = 2;
    list.buffers[0] = {1, uint32_t(frames * 4), left.data()};
    list.buffers[1] = {1, uint32_t(frames * 4), right.data()};
    // One filter is measured at several frequencies, so what it remembers of the previous sine is
    // cleared first.
    dspFilterReset(&filter);
    // In blocks, as the player renders.
    for (int done = 0; done < frames; done += 512) {
        pf::AudioBufferList block = list;
        block.buffers[0].data = left.data() + done;
        block.buffers[1].data = right.data() + done;
        // 48000 frames make 93 full blocks and a last one of 384.
        dspFilterProcess(&filter, &block, uint32_t(std::min(512, frames - done)));
    }
    double sum = 0;
    // The first half is left out so the filter's settling does not count. The root of twice the
    // mean square is a sine's peak: a mean square of 0.03125 gives 0.25, and 0.25 / 0.5 is a gain
    // of 0.5.
    for (int i = frames / 2; i < frames; ++i)
        sum += double(left[size_t(i)]) * left[size_t(i)];
    // Equal input must give identical output, which fails if the channels shared their history or
    // ran with different coefficients.
    EXPECT_EQ(left, right);
    return std::sqrt(2 * sum / (frames - frames / 2)) / 0.5;
}

} // namespace

TEST(DspFilter, EachTypeRunsItsDesignWithTheBandsValues)
{
    FakeBand band;
    for (const int type : kTypes) {
        SCOPED_TRACE(type);
        const auto filter = CVLDspFilter::dspFilterForType(type, &band);
        ASSERT_TRUE(filter);
        const Expected e = expectedDesign(type, band);
        ASSERT_EQ(filter->design()->design(), e.design);
        for (const double hz : kFrequencies) {
            SCOPED_TRACE(hz);
            const double m = magnitude(e, hz, band.rate);
            // Pass and stop types are drawn in units of the band's lowest gain: a magnitude of 0.5
            // comes out as 0.301 * -96 = -28.9. The others are drawn in plain decibels, -6.02 for
            // the same magnitude.
            const double drawn = e.scaled ? -std::log10(m) * band.gains.min : 20 * std::log10(m);
            EXPECT_NEAR(filter->frequencyResponse(hz), drawn, 0.01);
        }
    }
    // Numbers without a filter, the gap at 5 and those outside 0 to 10, give null.
    for (const int type : {5, 11, -1, 12})
        EXPECT_FALSE(CVLDspFilter::dspFilterForType(type, &band)) << type;
}

TEST(DspFilter, ValuesAreClampedIntoTheDesignRangesAndLaterClampsLogged)
{
    QStringList logged;
    // The sink writes into a local list, so it must be taken off again before the test returns.
    pf::setLogSink([&logged](const QString &line) { logged << line; });
    pf::setLogToStderr(false);

    FakeBand band;
    band.hz = 23000;
    CVLDsp2ndOrderButterworthLowPassFilter lowPass(&band);
    EXPECT_EQ(lowPass.design()->parameter(2), 22040.0);
    EXPECT_TRUE(logged.isEmpty()) << "the first evaluation is silent";
    lowPass.parametersChanged();
    EXPECT_TRUE(logged.isEmpty()) << "the same value again is answered from the cache";
    // 24000 is held to the same 22040 as 23000 was, yet it is logged, because the band's own value
    // has changed since the last evaluation.
    band.hz = 24000;
    lowPass.parametersChanged();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("frequency value clamped to 22040.00 from 24000.00")) << logged[0].toStdString();
    band.hz = 5;
    lowPass.parametersChanged();
    // The lower end holds as well: 5 Hz is raised to 10. This is the second logged line, and 500
    // Hz adds none after it.
    EXPECT_EQ(lowPass.design()->parameter(2), 10.0);
    band.hz = 500;
    lowPass.parametersChanged();
    EXPECT_EQ(logged.size(), 2) << "a value inside the range logs nothing";

    // The gain is held to the band's gain range, -96 to 24, and both ends pass unchanged.
    const struct {
        double gain, fed;
    } gains[] = {{-30, -30}, {-100, -96}, {24, 24}, {30, 24}};
    for (const auto &c : gains) {
        SCOPED_TRACE(c.gain);
        band.gainDb = c.gain;
        CVLDspLowShelfFilter shelf(&band);
        EXPECT_EQ(shelf.design()->parameter(3), c.fed);
    }
    band.rate = 8000;
    CVLDspLowShelfFilter slowRate(&band);
    // The rate has a lower limit too: 8000 is raised to 11025.
    EXPECT_EQ(slowRate.design()->parameter(0), 11025.0);

    pf::setLogSink({});
    pf::setLogToStderr(true);
}

TEST(DspFilter, ResonanceMapsOntoQAndSlope)
{
    // The same resonance is spread over two ranges, 0.0625 to 4 for the pass filter and 0.25 to 4
    // for the shelf. Resonance 1 gives 0.192 * 3.75 + 0.25 = 0.97 as the slope.
    const struct {
        double resonance, q, slope;
    } cases[] = {{0.05, 0.0625, 0.25}, {1, 0.818182, 0.969697}, {5, 4, 4}};
    FakeBand band;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.resonance);
        band.resonanceValue = c.resonance;
        CVLDspResonantLowPassFilter pass(&band);
        CVLDspResonantHighShelfFilter shelf(&band);
        EXPECT_NEAR(pass.design()->parameter(2), c.q, 1e-6);
        EXPECT_NEAR(shelf.design()->parameter(3), c.slope, 1e-6);
        // The filter reports the range of the design's parameter, not the band's 0.05 to 5.
        EXPECT_EQ(pass.parameterRange(CVLEqualizerParameterResonance), (CVLRange{0.0625, 4}));
    }
}

TEST(DspFilter, PassAndStopTypesDrawTheirAttenuationOnTheGainScale)
{
    FakeBand band;
    // At a tenth of the magnitude a pass filter reaches the bottom of the scale: -log10(0.1) * -96
    // = -96. Types 0, 7 and 9 give 20 * log10 of the magnitude.
    const struct {
        int type;
        double magnitude, drawn;
    } cases[] = {
        {1, 1.0, 0.0},   {1, 0.5, -28.9}, {1, 0.1, -96.0}, {6, 0.5, -28.9},
        {3, 0.5, -28.9}, {0, 0.5, -6.02}, {7, 0.5, -6.02}, {9, 2.0, 6.02},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.magnitude);
        const auto filter = CVLDspFilter::dspFilterForType(c.type, &band);
        EXPECT_NEAR(filter->gainFromResponse({c.magnitude, 0}), c.drawn, 0.01);
        // The same size placed in the imaginary part must give the same gain, so phase has no
        // influence.
        EXPECT_NEAR(filter->gainFromResponse({0, c.magnitude}), c.drawn, 0.01);
    }
    band.gains = {-48, 24};
    // The scale follows the band's range: with a minimum of -48, a tenth is drawn at -48 and not
    // -96.
    EXPECT_NEAR(CVLDspFilter::dspFilterForType(1, &band)->gainFromResponse({0.1, 0}), -48.0, 1e-9);
}

TEST(DspFilter, ASineComesOutAtTheDrawnResponse)
{
    FakeBand band;
    band.gainDb = -9;
    band.octavesValue = 2;
    for (const int type : kTypes) {
        SCOPED_TRACE(type);
        const auto filter = CVLDspFilter::dspFilterForType(type, &band);
        const bool scaled = expectedDesign(type, band).scaled;
        for (const double hz : {125.0, 700.0, 1414.0, 5000.0}) {
            SCOPED_TRACE(hz);
            const double drawn = filter->frequencyResponse(hz);
            const double heardDb = 20 * std::log10(sineGain(*filter, hz, band.rate));
            // The pass and stop types are drawn on the equalizer's gain scale.
            EXPECT_NEAR(heardDb, scaled ? 20 * drawn / -band.gains.min : drawn, 0.1);
        }
    }

    // A list with one buffer filters that channel alone.
    const auto filter = CVLDspFilter::dspFilterForType(7, &band);
    std::vector<float> mono(256, 0.25f), reference(256, 0.25f), other(256, 0.25f);
    pf::AudioBufferList one;
    one.count = 1;
    one.buffers[0] = {1, 256 * 4, mono.data()};
    dspFilterProcess(filter.get(), &one, 256);
    pf::AudioBufferList two;
    two.count = 2;
    two.buffers[0] = {1, 256 * 4, reference.data()};
    two.buffers[1] = {1, 256 * 4, other.data()};
    // The same filter runs again, so its history is cleared; both runs then start alike and the
    // first channels can be compared for equality.
    dspFilterReset(filter.get());
    dspFilterProcess(filter.get(), &two, 256);
    EXPECT_EQ(mono, reference);
}

TEST(DspFilter, TheNBandUnitDesignsEachTypeAsTheInProcessFilter)
{
    pf::EqualizerUnit unit;
    FakeBand band;
    // Both sides must design for the same rate, so the band takes over the unit's.
    band.rate = unit.outputFormat(0).sampleRate;
    band.gainDb = 7.5;
    for (const double octaves : {0.3, 1.0, 3.0}) {
        band.octavesValue = octaves;
        for (const int type : kTypes) {
            SCOPED_TRACE(type);
            SCOPED_TRACE(octaves);
            const bool resonant = type == 3 || type == 4 || type == 9 || type == 10;
            band.resonanceValue = resonant ? 2.5 : 1;
            namespace EqualizerParameter = pf::EqualizerParameter;
            const pf::AudioScope global = pf::Scope::Global;
            ASSERT_EQ(unit.setParameter(EqualizerParameter::FilterType, global, 0, float(type)), 0);
            ASSERT_EQ(unit.setParameter(EqualizerParameter::Frequency, global, 0, float(band.hz)), 0);
            ASSERT_EQ(unit.setParameter(EqualizerParameter::Gain, global, 0, float(band.gainDb)), 0);
            // The unit has one parameter for both meanings: the resonant types 3, 4, 9 and 10 read
            // it as resonance, the others as a width in octaves.
            ASSERT_EQ(unit.setParameter(EqualizerParameter::Bandwidth, global, 0,
                                        float(resonant ? band.resonanceValue : octaves)),
                      0);
            ASSERT_EQ(unit.setParameter(EqualizerParameter::BypassBand, global, 0, 0.0f), 0);
            Design design;
            double p[pf::dsp::kMaxParameters];
            ASSERT_TRUE(unit.bandDesign(0, &design, p));
            pf::dsp::Filter unitFilter(design);
            unitFilter.setParameters(p);
            const auto filter = CVLDspFilter::dspFilterForType(type, &band);
            EXPECT_EQ(design, filter->design()->design());
            for (const double hz : kFrequencies) {
                SCOPED_TRACE(hz);
                // The unit received its values as floats, so 0.3 octaves is already slightly
                // rounded. The responses are compared within 0.01 dB instead of demanding equal
                // parameters.
                EXPECT_NEAR(unitFilter.responseDb(hz), filter->design()->responseDb(hz), 0.01);
            }
        }
    }
}
