// A band's steps, stepping, defaults, names and texts.
#include "CVLBundleStrings.h"
#include "CVLEqualizerFilter.h"
#include "CVLEqualizerFilterData.h"
#include "StoreRecordFixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using recordtest::Store;

namespace {

// Checks a band's step sizes, its stepping, its reset values and its display strings, mostly as
// tables of inputs and expected results. Static helpers of CVLEqualizerFilter are called with
// plain numbers, and real bands then confirm that their own values lead to matching answers. Those
// bands come from band(), which fills a property list and binds it to this fake equalizer with its
// fixed limits of ±24 dB and 20 to 22040 Hz. Tests that need a stored record open a Store and
// create the record in its context. The fake is passed as a raw pointer, so it is declared before
// the band and outlives it.
struct FakeEqualizer : CVLEqualizerDataSource {
    double equalizerSampleRate() const override { return 48000; }
    CVLRange equalizerGainRange() const override { return {-24, 24}; }
    CVLRange equalizerFrequencyOfNeighbors(const CVLEqualizerFilter &) const override { return {20, 22040}; }
    CVLRange equalizerFrequencyRange() const override { return {20, 22040}; }
    bool equalizerBypassed() const override { return false; }
};

std::shared_ptr<CVLEqualizerFilter> band(int type, double hz, double octaves, double gain,
                                         CVLEqualizerDataSource *source)
{
    return CVLEqualizerFilter::filterFromPList(
        QVariantMap{{"type", type}, {"frequency", hz}, {"bandwidthOctaves", octaves}, {"gain", gain}}, source);
}

} // namespace

TEST(EqualizerBandSteps, StepTablesAtAndAroundEachThreshold)
{
    // A threshold belongs to the coarser step going up and to the finer one going down: at 10000
    // the band climbs by 500 but descends by 200. This keeps a step down from overshooting the
    // finer grid below the threshold.
    const struct {
        double hz, up, down;
    } frequency[] = {
        {10001, 500, 500}, {10000, 500, 200}, {9999, 200, 200}, {2500, 200, 100}, {1000, 100, 50},
        {999, 50, 50},     {500, 50, 20},     {250, 20, 10},    {100, 10, 5},     {50, 5, 2},
        {40, 2, 1},        {30, 1, 0.5},      {29.9, 0.5, 0.5}, {0, 0.5, 0.5},
    };
    for (const auto &c : frequency) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(CVLEqualizerFilter::frequencyIncrementForFrequency(c.hz), c.up);
        EXPECT_EQ(CVLEqualizerFilter::frequencyDecrementForFrequency(c.hz), c.down);
    }
    const struct {
        double q, up, down;
    } q[] = {{2.5, 0.2, 0.2}, {2, 0.2, 0.1}, {1, 0.1, 0.05}, {0.7, 0.05, 0.02}, {0.5, 0.02, 0.02}};
    for (const auto &c : q) {
        SCOPED_TRACE(c.q);
        EXPECT_EQ(CVLEqualizerFilter::qIncrementForQ(c.q), c.up);
        EXPECT_EQ(CVLEqualizerFilter::qDecrementForQ(c.q), c.down);
    }
    // Gain steps depend on the sign: 4 dB below zero and 1 dB above it. Zero is the threshold, so
    // it goes up by 1 and down by 4.
    const struct {
        double gain, up, down;
    } gain[] = {{-8, 4, 4}, {0, 1, 4}, {3, 1, 1}};
    for (const auto &c : gain) {
        SCOPED_TRACE(c.gain);
        EXPECT_EQ(CVLEqualizerFilter::gainIncrementForGain(c.gain), c.up);
        EXPECT_EQ(CVLEqualizerFilter::gainDecrementForGain(c.gain), c.down);
    }

    // The band keeps its steps in line with its values and units.
    FakeEqualizer eq;
    // One octave around 1000 Hz is 666.667 Hz wide, which makes Q 1000 / 666.667 = 1.5. The
    // bandwidth step below therefore changes table with the units: Hz uses the frequency table, Q
    // the Q table, and octaves a step of 0.1.
    const auto b = band(0, 1000, 1, -2, &eq);
    EXPECT_EQ(b->frequencyIncrement(), 100);
    EXPECT_EQ(b->frequencyDecrement(), 50);
    EXPECT_EQ(b->gainIncrement(), 4);
    EXPECT_EQ(b->bandwidthIncrement(), CVLEqualizerFilter::frequencyIncrementForFrequency(b->bandwidthHz()));
    b->setBandwidthUnits(CVLEqualizerBandwidthUnitsOctaves);
    EXPECT_EQ(b->bandwidthIncrement(), 0.1);
    b->setBandwidthUnits(CVLEqualizerBandwidthUnitsQ);
    EXPECT_EQ(b->bandwidthIncrement(), CVLEqualizerFilter::qIncrementForQ(b->q()));
    EXPECT_EQ(b->resonanceIncrement(), 0.5);
}

TEST(EqualizerBandSteps, SteppingLandsOnMultiplesAndSkipsAQuarterStep)
{
    // The result is the next multiple of the step in the asked direction, unless that multiple is
    // less than a quarter step away, in which case it is the one after. From 1980 up by 100, 2000
    // is 20 away, under 25, so the answer is 2100; from 1950 it is 50 away, so 2000 stands. For
    // negative values, -3.5 down by 4 finds -4 just 0.5 away and goes on to -8.
    const struct {
        double value, step;
        bool up;
        double result;
    } cases[] = {
        {1950, 100, true, 2000}, {1980, 100, true, 2100},  {2000, 100, true, 2100},  {1920, 100, true, 2000},
        {-8, 4, true, -4},       {-2, 4, true, 0},         {-3.5, 4, true, 0},       {0, 1, true, 1},
        {0, 4, false, -4},       {2020, 100, false, 1900}, {2050, 100, false, 2000}, {-2, 4, false, -4},
        {-3.5, 4, false, -8},    {0.5, 0.02, false, 0.48},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        SCOPED_TRACE(c.up);
        // Steps such as 0.02 have no exact binary form, so the result is compared with a
        // tolerance.
        EXPECT_NEAR(CVLEqualizerFilter::steppedValue(c.value, c.step, c.up), c.result, 1e-9);
    }

    FakeEqualizer eq;
    const auto b = band(0, 1950, 1, -8, &eq);
    // The band looks up its own step from its current value: 1950 Hz steps by 100 and lands on
    // 2000, and -8 dB steps by 4 and lands on -4.
    b->parameterIncrease(CVLEqualizerParameterFrequency, true);
    EXPECT_EQ(b->frequency(), 2000);
    b->parameterIncrease(CVLEqualizerParameterGain, true);
    EXPECT_EQ(b->gain(), -4);
    b->parameterIncrease(CVLEqualizerParameterGain, false);
    EXPECT_EQ(b->gain(), -8);
    const double octaves = b->octaves();
    b->parameterIncrease(CVLEqualizerParameterOctaves, true);
    EXPECT_EQ(b->octaves(), octaves) << "octaves are not stepped by number";

    // Type 1 uses neither gain nor resonance, so stepping them must leave both at zero.
    const auto lowPass = band(1, 1000, 0, 0, &eq);
    lowPass->parameterIncrease(CVLEqualizerParameterGain, true);
    lowPass->parameterIncrease(CVLEqualizerParameterResonance, true);
    EXPECT_EQ(lowPass->gain(), 0);
    EXPECT_EQ(lowPass->resonance(), 0);
}

TEST(EqualizerBandSteps, DefaultsWithAndWithoutAPresetBand)
{
    FakeEqualizer eq;
    // Width and gain start away from their defaults (2 octaves, 5 dB), so a default that merely
    // echoed the current value would fail. Frequency is the exception: without a preset its
    // default is the current frequency.
    const auto b = band(0, 1000, 2, 5, &eq);
    EXPECT_EQ(b->frequencyDefault(), 1000);
    EXPECT_NEAR(b->bandwidthDefault(), 666.667, 1e-3);
    EXPECT_EQ(b->gainDefault(), 0);
    b->setBandwidthUnits(CVLEqualizerBandwidthUnitsQ);
    EXPECT_NEAR(b->bandwidthDefault(), 1.5, 1e-12);
    // One octave at 5000 Hz is 3333.333 Hz wide, so the default width in Hz moves with the
    // frequency while its Q stays at 1.5.
    b->setFrequency(5000);
    EXPECT_NEAR(b->bandwidthDefault(), 1.5, 1e-12);
    b->setBandwidthUnits(CVLEqualizerBandwidthUnitsOctaves);
    EXPECT_EQ(b->bandwidthDefault(), 1);
    EXPECT_EQ(b->frequencyDefault(), 5000);

    Store store;
    auto preset = CVLEqualizerFilterData::createInContext(store.context);
    preset->updateWithDictionary(
        QVariantMap{{"frequency", 250.0}, {"bandwidthOctaves", 0.5}, {"gain", -6.0}, {"resonance", 2.0}});
    b->setPresetFilterData(preset);
    // Gives anything the record or the band has posted to the event loop a chance to arrive before
    // the defaults are read.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(b->frequencyDefault(), 250);
    EXPECT_EQ(b->bandwidthDefault(), 0.5);
    EXPECT_EQ(b->gainDefault(), -6);
    EXPECT_EQ(b->resonanceDefault(), 2);
    b->setFrequency(3000);
    EXPECT_EQ(b->frequencyDefault(), 250) << "a preset band's frequency stays the default";
    // Without a preset the defaults fall back at once to the band's own frequency and to 0 dB.
    b->setPresetFilterData(nullptr);
    EXPECT_EQ(b->frequencyDefault(), 3000);
    EXPECT_EQ(b->gainDefault(), 0);
}

TEST(EqualizerBandSteps, NamesAndTexts)
{
    // The expected texts are English, so the language is pinned first. The setting is static and
    // outlasts this test, which is why the last line puts back an empty list.
    CVLBundleStrings::setPreferredLanguages({QStringLiteral("en")});
    Store store;
    auto data = CVLEqualizerFilterData::createInContext(store.context);
    // The stored index counts from zero while the name counts from one, so index 2 reads "Filter
    // 3".
    data->setIndexAsNumber(qint64(2));
    const auto b = CVLEqualizerFilter::filterWithFilterData(data, nullptr);
    EXPECT_EQ(b->name(), QStringLiteral("Filter 3"));
    EXPECT_EQ(b->nameBypassed(), QStringLiteral("Filter 3"));
    b->setBypass(true);
    EXPECT_EQ(b->nameBypassed(), QStringLiteral("Filter 3 (Bypassed)"));

    // The kHz form is chosen by magnitude, before rounding: -1500 becomes -1.50kHz, while 999.5 is
    // still under 1000 and so prints as 1000Hz. Decimals shrink as the number grows: 1.50, 15.0,
    // 150.
    const struct {
        double value;
        int parameter;
        const char *prefix;
        const char *text;
    } formatted[] = {
        {1500, 2, nullptr, "1.50kHz"},   {15000, 2, nullptr, "15.0kHz"}, {150, 2, nullptr, "150Hz"},
        {-3.25, 6, nullptr, "-3.25dB"},  {12.5, 6, "+", "+12.5dB"},      {2, 7, nullptr, "2.00"},
        {-1500, 3, nullptr, "-1.50kHz"}, {999.5, 2, nullptr, "1000Hz"},
    };
    for (const auto &c : formatted) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CVLEqualizerFilter::formattedValue(c.value, c.parameter,
                                                     c.prefix ? QString::fromLatin1(c.prefix) : QString()),
                  QString::fromLatin1(c.text));
    }

    // The letter follows the short text, not the long one: parameter 0 reads "Bypass" in full, but
    // its short form is "Unknown" and its letter "U".
    const struct {
        int parameter;
        const char *text, *shortText, *letter, *units;
    } parameters[] = {
        {0, "Bypass", "Unknown", "U", ""},
        {1, "Unknown", "Unknown", "U", ""},
        {2, "Frequency", "Freq", "F", "Hz"},
        {3, "Bandwidth", "Band", "B", "Hz"},
        {5, "Q", "Q", "Q", ""},
        {6, "Gain", "Gain", "G", "dB"},
        {7, "Resonance", "Res", "R", ""},
        {8, "Unknown", "Unknown", "U", ""},
        {9, "Unknown", "Unknown", "U", ""},
    };
    for (const auto &c : parameters) {
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(CVLEqualizerFilter::parameterToString(c.parameter), QString::fromLatin1(c.text));
        EXPECT_EQ(CVLEqualizerFilter::parameterToString(c.parameter, true), QString::fromLatin1(c.shortText));
        EXPECT_EQ(CVLEqualizerFilter::parameterToFirstLetter(c.parameter), QString::fromLatin1(c.letter));
        EXPECT_EQ(CVLEqualizerFilter::parameterToUnits(c.parameter), QString::fromLatin1(c.units));
    }
    EXPECT_EQ(CVLEqualizerFilter::parameterToDetail(3), QStringLiteral("Frequency range affected by this filter."));
    EXPECT_EQ(CVLEqualizerFilter::parameterToDetail(1), QStringLiteral("Unknown"));
    EXPECT_EQ(CVLEqualizerFilter::typeToString(9), QStringLiteral("Resonant Low Shelf"));
    EXPECT_EQ(CVLEqualizerFilter::typeToString(11), QStringLiteral("Undefined Filter Type"));
    EXPECT_EQ(CVLEqualizerFilter::typeToDetail(1), QStringLiteral("Attenuate frequencies above a cutoff frequency."));
    EXPECT_EQ(CVLEqualizerFilter::typeToDetail(-1), QStringLiteral("Undefined Filter Type"));

    // Several bits can be set at once, and one parameter has to win. Width comes before frequency
    // (0x4C gives 3), frequency before resonance and gain (0xC4 gives 2), and resonance before
    // gain (0xC0 gives 7). Bits that name none of these, as in 0x101, give 9.
    const struct {
        uint32_t changes;
        int parameter;
    } changes[] = {{0x4C, 3}, {0x10, 3}, {0x20, 3}, {0xC4, 2}, {0xC0, 7}, {0x40, 6}, {0x101, 9}};
    for (const auto &c : changes) {
        SCOPED_TRACE(c.changes);
        EXPECT_EQ(CVLEqualizerFilter::parameterForChanges(c.changes), c.parameter);
    }
    CVLBundleStrings::setPreferredLanguages({});
}
