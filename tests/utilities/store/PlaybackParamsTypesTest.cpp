/*
 * Pins down the rules CVLPlaybackParamsTypes applies to playback parameter values: the key, change
 * flag and default of each type, then rounding, clamping and tempo conversion. Types are plain
 * integers from 0 to 12, and 13 is the answer for an unknown key. Clamping takes its limits from a
 * range object, so the tests pass in a stub with known limits and can state exact results.
 */
#include "CVLPlaybackParamsTypes.h"

#include <gtest/gtest.h>

namespace {

// Range source with fixed limits. Only the linear gain range comes from the code under test, so
// the gain cases below compare with its own maximum and muted value rather than with literals.
struct FixedRanges : CVLPlaybackParamsRangeProcotol {
    CVLPlaybackParamsRange tempoRange() const override { return {-50, 100}; }
    CVLPlaybackParamsRange pitchRange() const override { return {-12, 12}; }
    CVLPlaybackParamsRange panRange() const override { return {-1, 1}; }
    CVLPlaybackParamsRange gainRange() const override { return CVLPlaybackParamsTypes::playbackParamsGainRange(); }
    CVLPlaybackParamsRange gainRangeDb() const override { return {-96, 24}; }
};

} // namespace

TEST(PlaybackParamTypes, KeysFlagsAndDefaultsByType)
{
    struct Row {
        int type;
        const char *key;
        const char *noRounding;
        quint64 flag;
        QVariant defaultValue;
    };
    // Only tempo and pitch have a separate key for the unrounded value; the others repeat their
    // normal key. Linear and dB gain share a flag (types 2 and 8 use 8, types 4 and 9 use 32) but
    // differ in default, since a factor of 1.0 equals 0 dB.
    const Row rows[] = {
        {0, "tempo", "tempoNoRounding", 1, 0.0},
        {1, "pitch", "pitchNoRounding", 2, 0.0},
        {2, "fileGain", "fileGain", 8, 1.0},
        {3, "filePan", "filePan", 4, 0.0},
        {4, "lineGain", "lineGain", 32, 1.0},
        {5, "linePan", "linePan", 16, 0.0},
        {6, "filePanModeCombined", "filePanModeCombined", 0, 2},
        {7, "linePanModeCombined", "linePanModeCombined", 0, 0},
        {8, "fileGainDb", "fileGainDb", 8, 0.0},
        {9, "lineGainDb", "lineGainDb", 32, 0.0},
        {10, "fileCCCState", "fileCCCState", 0, 0},
        {11, "fileCCCFreq", "fileCCCFreq", 0, 3000.0},
        {12, "fileCCCOctaves", "fileCCCOctaves", 0, 2.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(CVLPlaybackParamsTypes::keyFromPlaybackParamType(r.type), QString(r.key));
        EXPECT_EQ(CVLPlaybackParamsTypes::keyNoRoundingFromPlaybackParamType(r.type), QString(r.noRounding));
        EXPECT_EQ(CVLPlaybackParamsTypes::flagForPlaybackParamType(r.type), r.flag);
        EXPECT_EQ(CVLPlaybackParamsTypes::playbackParamTypeForKey(r.key), r.type);
        // Compared as doubles because the table mixes integer and floating-point variants.
        EXPECT_EQ(CVLPlaybackParamsTypes::builtInDefaultValueForType(r.type).toDouble(), r.defaultValue.toDouble());
    }
    // Outside 0 to 12 the results must be null or invalid, not merely empty or zero, since zero is
    // a real default for several types.
    for (int outside : {13, 14, -1}) {
        SCOPED_TRACE(outside);
        EXPECT_TRUE(CVLPlaybackParamsTypes::keyFromPlaybackParamType(outside).isNull());
        EXPECT_TRUE(CVLPlaybackParamsTypes::keyNoRoundingFromPlaybackParamType(outside).isNull());
        EXPECT_EQ(CVLPlaybackParamsTypes::flagForPlaybackParamType(outside), 0u);
        EXPECT_FALSE(CVLPlaybackParamsTypes::builtInDefaultValueForType(outside).isValid());
    }
}

TEST(PlaybackParamTypes, TypeForKey)
{
    // A NoRounding key leads back to the same type as its plain key. Matching is exact and
    // case-sensitive, so "Tempo" and "tempoTemporary" are both unknown.
    const std::pair<const char *, int> cases[] = {
        {"tempoNoRounding", 0},
        {"pitchNoRounding", 1},
        {"fileGainDb", 8},
        {"fileCCCOctaves", 12},
        {"stereoSeparationMute", 13},
        {"tempoTemporary", 13},
        {"uiKVOs", 13},
        {"", 13},
        {"Tempo", 13},
    };
    for (const auto &[key, type] : cases)
        EXPECT_EQ(CVLPlaybackParamsTypes::playbackParamTypeForKey(key), type) << key;
}

TEST(PlaybackParamTypes, Rounding)
{
    struct Case {
        float value;
        int type;
        float expected;
    };
    // Tempo rounds to whole percent and pitch to two decimals, with halves going away from zero;
    // other types pass through unchanged. The float 1.005f is really about 1.004999995: times 100
    // in float it lands on 100.5 and gives 1.01, whereas in double it stays below the half and
    // would give 1.00.
    const Case cases[] = {
        {12.5f, 0, 13.0f},  {12.4f, 0, 12.0f},    {-12.5f, 0, -13.0f}, {-0.4f, 0, 0.0f},
        {1.005f, 1, 1.01f}, {-1.005f, 1, -1.01f}, {-0.004f, 1, 0.0f},  {0.125f, 1, 0.13f},
        {2.333f, 1, 2.33f}, {0.337f, 2, 0.337f},  {-0.5f, 3, -0.5f},   {3000.7f, 11, 3000.7f},
    };
    for (const Case &c : cases) {
        const float rounded = CVLPlaybackParamsTypes::roundValue(c.value, c.type);
        EXPECT_EQ(rounded, c.expected) << c.value << " type " << c.type;
        // -0.0f == 0.0f holds, so the comparison above can't notice a negative zero; the sign bit
        // has to be checked separately.
        EXPECT_FALSE(std::signbit(rounded) && rounded == 0.0f) << "negative zero from " << c.value;
    }
}

TEST(PlaybackParamTypes, ClampingByRangeSource)
{
    const FixedRanges ranges;
    const float maxGain = float(CVLPlaybackParamsTypes::playbackParamsGainRange().maximum);
    struct Case {
        float value;
        int type;
        bool incremental;
        float expected;
    };
    // Absolute values are held between minimum and maximum. A change is held to plus or minus the
    // width of the range: tempo spans 100 - (-50) = 150, so 300 becomes 150, and a dB change of
    // -100 survives because that span is 120. A linear gain of 0 rises to kMutedGain, the lower
    // limit. Types 6, 7 and 10 to 13 have no range and stay as they are.
    const Case cases[] = {
        {150, 0, false, 100},
        {-80, 0, false, -50},
        {20, 0, false, 20},
        {300, 0, true, 150},
        {-300, 0, true, -150},
        {120, 0, true, 120},
        {13, 1, false, 12},
        {-30, 1, true, -24},
        {1.5f, 3, false, 1},
        {-2, 5, true, -2},
        {-3, 5, true, -2},
        {20, 2, false, maxGain},
        {0, 4, false, float(CVLPlaybackParamsTypes::kMutedGain)},
        {30, 8, false, 24},
        {-200, 9, false, -96},
        {-100, 9, true, -100},
        {7, 6, false, 7},
        {-7, 7, true, -7},
        {99999, 11, false, 99999},
        {5, 10, false, 5},
        {-1, 12, false, -1},
        {500, 13, false, 500},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(CVLPlaybackParamsTypes::clampValue(c.value, c.type, c.incremental, ranges), c.expected)
            << c.value << " type " << c.type << (c.incremental ? " incremental" : "");
}

TEST(PlaybackParamTypes, TempoRatiosConvertBeforeClamping)
{
    const FixedRanges ranges;
    EXPECT_FLOAT_EQ(CVLPlaybackParamsTypes::convertAndClampValue(0.75f, 0, false, ranges), -25);
    // The order shows here: 3.0 converts to 200 percent and is cut to 100. Clamped first, 3.0
    // would already fit the percent range and come out as 200.
    EXPECT_FLOAT_EQ(CVLPlaybackParamsTypes::convertAndClampValue(3.0f, 0, false, ranges), 100);
    EXPECT_FLOAT_EQ(CVLPlaybackParamsTypes::convertAndClampValue(0.1f, 0, true, ranges), 10);
    // A change converts without subtracting 1, so 2.0 is 200 percent, then limited to the span of
    // 150.
    EXPECT_FLOAT_EQ(CVLPlaybackParamsTypes::convertAndClampValue(2.0f, 0, true, ranges), 150);
    // Only tempo is converted; a pitch of 0.75 stays 0.75.
    EXPECT_FLOAT_EQ(CVLPlaybackParamsTypes::convertAndClampValue(0.75f, 1, false, ranges), 0.75f);
    EXPECT_DOUBLE_EQ(CVLPlaybackParamsTypes::tempoRatioFromPercent(-25, false), 0.75);
    EXPECT_DOUBLE_EQ(CVLPlaybackParamsTypes::tempoRatioFromPercent(10, true), 0.1);
    EXPECT_DOUBLE_EQ(CVLPlaybackParamsTypes::tempoPercentFromRatio(1.5, false), 50);
}
