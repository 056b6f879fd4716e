/*
 * Checks the display texts that CVLPlaybackParamsTexts builds for playback parameters: names,
 * units and formatted values, chosen by integer codes for type, style and option. The table-driven
 * tests pass each result through one helper, so a missing text can stand in a table like any other
 * expected value. Number formatting reads the process-wide default locale, so the fixture swaps it
 * before each test and puts it back afterwards. The last two tests build on the earlier ones:
 * names looked up by style are joined to values and units, and then the locale is changed to show
 * that the decimal separator follows it.
 */
#include "CVLPlaybackParams_Texts.h"

#include <QLocale>
#include <gtest/gtest.h>

using T = CVLPlaybackParamsTexts;

namespace {

// Number texts follow the user's locale; these tests read English ones.
class PlaybackParamTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale copies the current default, so this has to run before the
        // next line replaces it; in the other order TearDown would restore English instead of the
        // user's locale.
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Runs even when a test has failed, so a locale set inside a test body, as the German test
    // does, is undone here as well.
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

// QString's == treats null and empty as equal, so a plain comparison would accept "" where null is
// expected. Turning null into a visible marker keeps the two apart.
QString str(const QString &s)
{
    return s.isNull() ? QStringLiteral("<nil>") : s;
}

} // namespace

TEST_F(PlaybackParamTexts, NamesInFourStyles)
{
    struct Row {
        // For types 3 and 5 option selects the pan mode: 0 is balance, 1 mono balance, 2 pan. The
        // values 3 and -1 lie outside that and give null in all four styles.
        int type, option;
        const char *full, *lower, *basic, *abbreviated;
    };
    // Types 10 to 12 have no lower-case name although their other three styles do. The short form
    // drops the mono distinction, so options 0 and 1 both read "Bal.". Types 8 and 9 carry the
    // same names as 2 and 4, being the dB forms of the same two gains.
    const Row rows[] = {
        {0, 0, "Tempo", "tempo", "Tempo", "Tempo"},
        {1, 0, "Pitch", "pitch", "Pitch", "Pitch"},
        {2, 0, "Music Gain", "music gain", "Gain", "Gain"},
        {3, 0, "Music Balance", "music balance", "Balance", "Bal."},
        {3, 1, "Music Balance (Mono)", "music balance (mono)", "Balance (Mono)", "Bal."},
        {3, 2, "Music Pan", "music pan", "Pan", "Pan"},
        {3, 3, "<nil>", "<nil>", "<nil>", "<nil>"},
        {4, 0, "Input Gain", "input gain", "Gain", "Gain"},
        {5, 0, "Input Balance", "input balance", "Balance", "Bal."},
        {5, 1, "Input Balance (Mono)", "input balance (mono)", "Balance (Mono)", "Bal."},
        {5, 2, "Input Pan", "input pan", "Pan", "Pan"},
        {5, -1, "<nil>", "<nil>", "<nil>", "<nil>"},
        {6, 0, "Music Pan Mode", "music pan mode", "Mode", "Mode"},
        {7, 0, "Input Pan Mode", "input pan mode", "Mode", "Mode"},
        {8, 0, "Music Gain", "music gain", "Gain", "Gain"},
        {9, 0, "Input Gain", "input gain", "Gain", "Gain"},
        {10, 0, "Channel Cancellation State", "<nil>", "State", "State"},
        {11, 0, "Channel Cancellation Frequency", "<nil>", "Frequency", "Freq"},
        {12, 0, "Channel Cancellation Octaves", "<nil>", "Octaves", "Octv"},
        {13, 0, "<nil>", "<nil>", "<nil>", "<nil>"},
        {-1, 0, "<nil>", "<nil>", "<nil>", "<nil>"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " option " << r.option);
        EXPECT_EQ(str(T::fullStringForParamType(r.type, r.option)), r.full);
        EXPECT_EQ(str(T::lowerCaseStringForParamType(r.type, r.option)), r.lower);
        EXPECT_EQ(str(T::basicStringForParamType(r.type, r.option)), r.basic);
        EXPECT_EQ(str(T::abbreviatedStringForParamType(r.type, r.option)), r.abbreviated);
        // Style numbers 1 to 4 have to agree with the four direct functions above, in that order;
        // 0 and 5 sit just outside the range and yield null.
        EXPECT_EQ(str(T::controlNameWithStyle(1, r.type, r.option)), r.full);
        EXPECT_EQ(str(T::controlNameWithStyle(2, r.type, r.option)), r.lower);
        EXPECT_EQ(str(T::controlNameWithStyle(3, r.type, r.option)), r.basic);
        EXPECT_EQ(str(T::controlNameWithStyle(4, r.type, r.option)), r.abbreviated);
        EXPECT_EQ(str(T::controlNameWithStyle(0, r.type, r.option)), "<nil>");
        EXPECT_EQ(str(T::controlNameWithStyle(5, r.type, r.option)), "<nil>");
    }
}

TEST_F(PlaybackParamTexts, UnitsAndPanModes)
{
    struct Row {
        // Here option is a side, not a pan mode: for types 3 and 5 anything above zero means
        // right, while zero and below means left, so 5 gives "Right" and -2 gives "Left".
        int type, style, option;
        const char *units;
    };
    // Style 1 spells the side out and style 2 shortens it to a letter; for pans, 0 and 3 give no
    // units. Pitch still answers "semi" for style 3. The linear gains 2 and 4 have no units,
    // unlike their dB forms 8 and 9.
    const Row rows[] = {
        {0, 1, 0, "x"},     {0, 2, 0, "x"},      {0, 0, 0, "<nil>"},  {1, 1, 0, "semi"},   {1, 3, 0, "semi"},
        {3, 1, 1, "Right"}, {3, 1, 0, "Left"},   {5, 1, 5, "Right"},  {5, 1, -2, "Left"},  {3, 2, 1, "R"},
        {5, 2, 0, "L"},     {3, 3, 1, "<nil>"},  {3, 0, 1, "<nil>"},  {8, 1, 0, "dB"},     {9, 2, 0, "dB"},
        {9, 0, 0, "<nil>"}, {11, 1, 0, "Hz"},    {2, 1, 0, "<nil>"},  {4, 1, 0, "<nil>"},  {6, 1, 0, "<nil>"},
        {7, 1, 0, "<nil>"}, {10, 1, 0, "<nil>"}, {12, 1, 0, "<nil>"}, {13, 1, 0, "<nil>"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(str(T::unitsForParamType(r.type, r.style, r.option)), r.units)
            << "type " << r.type << " style " << r.style << " option " << r.option;

    EXPECT_EQ(T::stringForPanMode(0), "Balance");
    EXPECT_EQ(T::stringForPanMode(1), "Balance (Mono)");
    EXPECT_EQ(T::stringForPanMode(2), "Pan");
    // Tested with isNull because comparing with "" would also pass for an empty, non-null string.
    EXPECT_TRUE(T::stringForPanMode(3).isNull());
    EXPECT_EQ(T::descriptionForPanMode(0), "Decrease the audio output to one channel.");
    EXPECT_EQ(T::descriptionForPanMode(1),
              "Make both output channels include the audio from both incoming channels, and allow Balance.");
    EXPECT_EQ(T::descriptionForPanMode(2), "Move the sound from one channel to both speakers.");
    EXPECT_TRUE(T::descriptionForPanMode(-1).isNull());

    EXPECT_EQ(T::incrementalNoChange(), "No Change");
    // The list comparison covers order too: the entries must run from the loudest gain down to
    // -96, the value that the texts show as muted.
    EXPECT_EQ(T::playbackParamsGainMenuValues(),
              (QVariantList{12.0, 6.0, 3.0, 0.0, -3.0, -6.0, -12.0, -24.0, -48.0, -96.0}));
}

TEST_F(PlaybackParamTexts, ValueTexts)
{
    struct Case {
        int type;
        float value;
        bool incremental;
        // nullptr becomes a null QString and "" an empty one; either way the "name: " prefix is
        // left out.
        const char *name;
        int units;
        const char *expected;
    };
    // Tempo arrives in percent and is shown as a factor: -25 gives 1 - 25/100 = 0.75, while a
    // change of 10 has no base of 1 and gives +0.10. A zero change reads "No Change" for tempo,
    // pitch and pan only if units are requested; with units 0 it is a number. The linear muted
    // limit matches the dB one, as 10^(-96/20) is about 1.5849e-5.
    const Case cases[] = {
        // tempo: a speed factor
        {0, -25, false, "Tempo", 1, "Tempo: 0.75x"},
        {0, 0, false, "Tempo", 1, "Tempo: 1.00x"},
        {0, 10, true, "Tempo", 1, "Tempo: +0.10x"},
        {0, -10, true, "", 1, "-0.10x"},
        {0, 0, true, nullptr, 0, "+0.00"},
        {0, 0, true, "Tempo", 2, "Tempo: No Change"},
        {0, 50, false, nullptr, 0, "1.50"},
        // pitch: semitones
        {1, 2, false, nullptr, 1, "2.00 semi"},
        {1, -1.5f, true, nullptr, 1, "-1.50 semi"},
        {1, 1.5f, true, "Pitch", 1, "Pitch: +1.50 semi"},
        {1, 0, true, nullptr, 1, "No Change"},
        {1, 0, true, nullptr, 0, "+0.00"},
        {1, 0, false, "Pitch", 1, "Pitch: 0.00 semi"},
        // pans: side in the units
        {3, -0.5f, false, nullptr, 1, "0.50 Left"},
        {3, 0.5f, false, "Pan", 1, "Pan: 0.50 Right"},
        {5, 0.25f, true, nullptr, 2, "+0.25 R"},
        {5, -0.25f, true, nullptr, 2, "-0.25 L"},
        {3, 0, false, nullptr, 1, "Center"},
        {3, 0, true, nullptr, 1, "No Change"},
        {3, 0, false, nullptr, 0, "0.00"},
        {3, -0.5f, true, nullptr, 0, "0.50"},
        {3, 0.5f, true, nullptr, 0, "+0.50"},
        // linear gains: no units
        {2, 1.5849e-5f, false, nullptr, 1, "Muted"},
        {4, 0, false, "Input Gain", 1, "Input Gain: Muted"},
        {2, 0.5f, false, nullptr, 1, "0.50"},
        {2, 0.5f, true, nullptr, 1, "+0.50"},
        {2, 0, true, nullptr, 0, "No Change"},
        // gains in dB: never relative, no space before the units
        {8, -96, false, nullptr, 1, "Muted"},
        {8, -95.9f, false, nullptr, 1, "-95.9dB"},
        {8, 3, false, nullptr, 1, "+3.0dB"},
        {9, -6, true, "Gain", 1, "Gain: -6.0dB"},
        {9, 0, false, nullptr, 1, "0.0dB"},
        {9, 3, false, nullptr, 0, "+3.0"},
        // no text for the other types
        {6, 1, false, "Mode", 1, "<nil>"},
        {11, 3000, false, nullptr, 1, "<nil>"},
        {13, 1, false, nullptr, 1, "<nil>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(str(T::stringForParamType(c.type, c.value, c.incremental, QString(c.name), c.units)), c.expected)
            << "type " << c.type << " value " << c.value << (c.incremental ? " incremental" : "");

    // The fraction is shown as a whole percentage, so 0.333 becomes 33%, and zero is worded as
    // "None".
    EXPECT_EQ(T::stringFromAttenuation(0.333f, QString()), "33%");
    EXPECT_EQ(T::stringFromAttenuation(0.5f, "Attenuation"), "Attenuation: 50%");
    EXPECT_EQ(T::stringFromAttenuation(0, QString()), "None");
}

TEST_F(PlaybackParamTexts, NamedByStyle)
{
    // The integer after the incremental flag is a name style, resolved as in controlNameWithStyle.
    // An unknown style such as 7 has no name, so only the value remains.
    EXPECT_EQ(T::stringFromTempo(-25, false, 1, 1), "Tempo: 0.75x");
    EXPECT_EQ(T::stringFromTempo(-25, false, 7, 1), "0.75x");
    EXPECT_EQ(T::stringFromPitch(2, false, 2, 1), "pitch: 2.00 semi");
    // The last three arguments are name style, units style and pan mode, in that order. The pan
    // mode affects only the name here; the side still comes from the sign of the value.
    EXPECT_EQ(T::stringForParamType(3, -0.5f, false, 1, 1, 1), "Music Balance (Mono): 0.50 Left");
    EXPECT_EQ(T::stringForParamType(5, 0.5f, false, 4, 2, 2), "Pan: 0.50 R");
    EXPECT_EQ(T::stringForParamType(5, 0.5f, false, 4, 2, 3), "0.50 R"); // no name for that pan mode
    EXPECT_EQ(T::stringForParamType(8, 6, false, 3, 1, 0), "Gain: +6.0dB");
}

TEST_F(PlaybackParamTexts, NumbersUseTheUsersDecimalSeparator)
{
    // Replaces the English locale that SetUp installed, since the separator is read when the text
    // is made.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(T::stringFromTempo(-25, false, QString("Tempo"), 1), "Tempo: 0,75x");
    EXPECT_EQ(T::stringFromGainDb(-6, QString(), 1), "-6,0dB");
    // No thousands separator may appear: the result is "1234,50", not "1.234,50".
    EXPECT_EQ(T::stringFromPitch(1234.5f, false, QString(), 0), "1234,50");
}
