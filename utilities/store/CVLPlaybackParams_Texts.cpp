/*
 * Turns playback parameter types, values and change flags into the words the interface shows. A
 * name is chosen by style, type and option; a value text formats the number, adds sign and units,
 * and puts the name in front through one shared helper. The functions that take a type pick the
 * matching formatter, and the two record methods at the end feed them the record's own values to
 * build a settings line and a list of changes. Words are looked up in the string table, while the
 * symbols x, dB, Hz and % are fixed. A name that does not apply is a null text, which leaves the
 * value standing alone.
 */
#include "CVLPlaybackParams_Texts.h"

#include "CVLPlaybackParams.h"

#include "CVLBundleStrings.h"
#include "CVLPlaybackParamsTypes.h"

#include <QLocale>

#include <cmath>
#include <cstdio>

namespace {

const QString kTable = QStringLiteral("Localizable");

// The English text is its own key.
QString text(const char *english)
{
    // The same string serves as lookup key and as English text, so rewording a literal passed here
    // also changes the key its translations are found under.
    const QString s = QString::fromUtf8(english);
    return CVLBundleStrings::localizedString(s, s, kTable);
}

// A key that differs from the English text.
QString keyed(const char *key, const char *english)
{
    // Used where one English word needs separate translations, such as "Gain" in full and "Gain"
    // where space is short. The key is an identifier, so changing the English text leaves the
    // lookup as it is.
    return CVLBundleStrings::localizedString(QString::fromUtf8(key), QString::fromUtf8(english), kTable);
}

// printf rounding, the user's decimal separator.
QString number(const char *format, double value)
{
    // A finite float with two decimals needs at most 43 characters (sign, 39 digits, point, two
    // decimals), so 64 leaves room. snprintf cuts off anything longer instead of writing past the
    // end.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    QString s = QString::fromLatin1(buffer);
    const QString point = QLocale().decimalPoint();
    // The formats used here produce at most one point and no thousands separators, so replacing
    // every point changes just the decimal separator: 1.25 becomes 1,25 in a German locale.
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

QString joined(const QString &name, const QString &value)
{
    // "Pitch" and "2.00 semi" give "Pitch: 2.00 semi"; without a name there is no stray colon.
    return name.isEmpty() ? value : name + QStringLiteral(": ") + value;
}

// One text per pan mode (0, 1, 2); none for other options.
QString byPanMode(int option, const char *balance, const char *balanceMono, const char *pan)
{
    switch (option) {
    case CVLPanModeBalance:
        return text(balance);
    case CVLPanModeBalanceMono:
        return text(balanceMono);
    case CVLPanModePan:
        return text(pan);
    default:
        return {};
    }
}

} // namespace

namespace {

// A control's full name: one text, or for pan controls one per pan mode.
struct FullName {
    // Either this is set, or the three pan texts are set together; all four null means there is no
    // name.
    const char *text = nullptr;
    const char *balance = nullptr;
    const char *balanceMono = nullptr;
    const char *pan = nullptr;

    QString forOption(int option) const
    {
        // A single text wins and the option is ignored, so callers may pass any option for types
        // other than pan. The leading :: is needed because the member hides the function of the
        // same name.
        if (text)
            return ::text(text);
        // Testing one pan text is enough because the three are filled together. An option outside
        // 0 to 2 still gives a null text.
        return balance ? byPanMode(option, balance, balanceMono, pan) : QString();
    }
};

// Each type's full name capitalised and in lower case: separate translation
// keys, so one is never made from the other. Types without a lower-case name
// leave it empty.
struct FullNames {
    FullName capitalised, lowerCase;
};

// Holds untranslated literals; the lookup happens later in forOption, for the one name asked for.
// Linear and decibel gains share a case, so both forms of a gain carry the same name.
FullNames fullNames(int type)
{
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        return {{"Tempo"}, {"tempo"}};
    case CVLPlaybackParamTypePitch:
        return {{"Pitch"}, {"pitch"}};
    case CVLPlaybackParamTypeFileGain:
    case CVLPlaybackParamTypeFileGainDb:
        return {{"Music Gain"}, {"music gain"}};
    case CVLPlaybackParamTypeLineGain:
    case CVLPlaybackParamTypeLineGainDb:
        return {{"Input Gain"}, {"input gain"}};
    case CVLPlaybackParamTypeFilePan:
        // The leading nullptr leaves the single text unset, which is what sends forOption to the
        // choice by pan mode.
        return {{nullptr, "Music Balance", "Music Balance (Mono)", "Music Pan"},
                {nullptr, "music balance", "music balance (mono)", "music pan"}};
    case CVLPlaybackParamTypeLinePan:
        return {{nullptr, "Input Balance", "Input Balance (Mono)", "Input Pan"},
                {nullptr, "input balance", "input balance (mono)", "input pan"}};
    case CVLPlaybackParamTypeFilePanModeCombined:
        return {{"Music Pan Mode"}, {"music pan mode"}};
    case CVLPlaybackParamTypeLinePanModeCombined:
        return {{"Input Pan Mode"}, {"input pan mode"}};
    case CVLPlaybackParamTypeFileCCCState:
        // The empty second part makes the lower-case name of the three channel cancellation types
        // a null text, not a copy of the capitalised one.
        return {{"Channel Cancellation State"}, {}};
    case CVLPlaybackParamTypeFileCCCFreq:
        return {{"Channel Cancellation Frequency"}, {}};
    case CVLPlaybackParamTypeFileCCCOctaves:
        return {{"Channel Cancellation Octaves"}, {}};
    default:
        return {};
    }
}

} // namespace

QString CVLPlaybackParamsTexts::fullStringForParamType(int type, int option)
{
    return fullNames(type).capitalised.forOption(option);
}

QString CVLPlaybackParamsTexts::lowerCaseStringForParamType(int type, int option)
{
    return fullNames(type).lowerCase.forOption(option);
}

// The short names drop the "Music" or "Input" part, so both sides read alike and the place where
// they are shown has to tell them apart.
QString CVLPlaybackParamsTexts::basicStringForParamType(int type, int option)
{
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        return text("Tempo");
    case CVLPlaybackParamTypePitch:
        return text("Pitch");
    case CVLPlaybackParamTypeFileGain:
    case CVLPlaybackParamTypeLineGain:
    case CVLPlaybackParamTypeFileGainDb:
    case CVLPlaybackParamTypeLineGainDb:
        return text("Gain");
    case CVLPlaybackParamTypeFilePan:
    case CVLPlaybackParamTypeLinePan:
        // A pan control is named after its mode: option 0 gives "Balance", 2 gives "Pan", and an
        // option outside 0 to 2 gives no name.
        return stringForPanMode(option);
    case CVLPlaybackParamTypeFilePanModeCombined:
    case CVLPlaybackParamTypeLinePanModeCombined:
        return text("Mode");
    case CVLPlaybackParamTypeFileCCCState:
        return text("State");
    case CVLPlaybackParamTypeFileCCCFreq:
        return text("Frequency");
    case CVLPlaybackParamTypeFileCCCOctaves:
        return text("Octaves");
    default:
        return {};
    }
}

QString CVLPlaybackParamsTexts::abbreviatedStringForParamType(int type, int option)
{
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        return keyed("Tempo (Abbreviated)", "Tempo");
    case CVLPlaybackParamTypePitch:
        return keyed("Pitch (Abbreviated)", "Pitch");
    case CVLPlaybackParamTypeFileGain:
    case CVLPlaybackParamTypeLineGain:
    case CVLPlaybackParamTypeFileGainDb:
    case CVLPlaybackParamTypeLineGainDb:
        return keyed("Gain (Abbreviated)", "Gain");
    case CVLPlaybackParamTypeFilePan:
    case CVLPlaybackParamTypeLinePan:
        // Both balance modes share one abbreviation, so unlike the full name this one does not
        // show whether mono is on.
        if (option == CVLPanModeBalance || option == CVLPanModeBalanceMono)
            return keyed("Balance (Abbreviated)", "Bal.");
        // The words of this key stand in a different order from those of its neighbours. Keys have
        // to match the string table exactly, so it must not be made uniform here alone.
        if (option == CVLPanModePan)
            return keyed("Abbreviated Pan", "Pan");
        return {};
    case CVLPlaybackParamTypeFilePanModeCombined:
    case CVLPlaybackParamTypeLinePanModeCombined:
        return keyed("Pan Mode (Abbreviated)", "Mode");
    case CVLPlaybackParamTypeFileCCCState:
        return keyed("State (Abbreviated)", "State");
    case CVLPlaybackParamTypeFileCCCFreq:
        return keyed("Frequency (Abbreviated)", "Freq");
    case CVLPlaybackParamTypeFileCCCOctaves:
        return keyed("Octaves (Abbreviated)", "Octv");
    default:
        return {};
    }
}

QString CVLPlaybackParamsTexts::controlNameWithStyle(int style, int type, int option)
{
    switch (style) {
    case CVLControlNameStyleFull:
        return fullStringForParamType(type, option);
    case CVLControlNameStyleLowerCase:
        return lowerCaseStringForParamType(type, option);
    case CVLControlNameStyleBasic:
        return basicStringForParamType(type, option);
    case CVLControlNameStyleAbbreviated:
        return abbreviatedStringForParamType(type, option);
    // A style outside the enum, 0 included, gives a null name; the value formatters then show the
    // value without a prefix.
    default:
        return {};
    }
}

// Linear gains, combined pan modes and the cancellation state and octaves have no units and end in
// the default case. Tempo, pitch, decibels and hertz read the same in the full and abbreviated
// styles.
QString CVLPlaybackParamsTexts::unitsForParamType(int type, int unitsStyle, int option)
{
    if (unitsStyle == CVLUnitsStyleNone)
        return {};
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        return QStringLiteral("x");
    case CVLPlaybackParamTypePitch:
        return text("semi");
    case CVLPlaybackParamTypeFilePan:
    case CVLPlaybackParamTypeLinePan:
        // The option is a side here, not a pan mode as in the name functions. Passing mode 1 (mono
        // balance) would read as "Right". Zero counts as left, so a caller that wants a centre
        // text must test for it first.
        if (unitsStyle == CVLUnitsStyleFull)
            return option >= 1 ? text("Right") : text("Left");
        if (unitsStyle == CVLUnitsStyleAbbreviated)
            return option >= 1 ? keyed("Right (Abbreviated)", "R") : keyed("Left (Abbreviated)", "L");
        return {};
    case CVLPlaybackParamTypeFileGainDb:
    case CVLPlaybackParamTypeLineGainDb:
        return QStringLiteral("dB");
    case CVLPlaybackParamTypeFileCCCFreq:
        return QStringLiteral("Hz");
    default:
        return {};
    }
}

QString CVLPlaybackParamsTexts::stringForPanMode(int mode)
{
    return byPanMode(mode, "Balance", "Balance (Mono)", "Pan");
}

QString CVLPlaybackParamsTexts::descriptionForPanMode(int mode)
{
    return byPanMode(mode, "Decrease the audio output to one channel.",
                     "Make both output channels include the audio from both incoming channels, and allow Balance.",
                     "Move the sound from one channel to both speakers.");
}

QString CVLPlaybackParamsTexts::stringFromTempo(float value, bool incremental, const QString &controlName,
                                                int unitsStyle)
{
    // The value arrives in percent but is shown as a speed factor, so the zero test and the sign
    // below look at the factor.
    const double factor = CVLPlaybackParamsTypes::tempoRatioFromPercent(value, incremental);
    QString units = unitsForParamType(CVLPlaybackParamTypeTempo, unitsStyle, 0);
    QString valueText;
    if (!incremental) {
        // An absolute factor of 1.25 becomes "1.25x", without a plus sign.
        valueText = number("%.2f", factor);
    } else if (unitsStyle != CVLUnitsStyleNone && factor == 0.0) {
        valueText = incrementalNoChange();
        // The units are appended after the branches, so they must be emptied here or the text
        // would end in a stray "x".
        units.clear();
    } else {
        // printf writes the minus itself, so just the plus is added. A relative factor of 0.1
        // reads "+0.10x"; zero gets here only when units are off and then reads "+0.00".
        valueText = (factor >= 0.0 ? QStringLiteral("+") : QString()) + number("%1.2f", factor);
    }
    return joined(controlName, valueText + units);
}

QString CVLPlaybackParamsTexts::stringFromPitch(float value, bool incremental, const QString &controlName,
                                                int unitsStyle)
{
    QString valueText;
    // With units off the caller wants a bare number, so a relative zero stays "+0.00" instead of
    // becoming words.
    if (incremental && value == 0.0f && unitsStyle != CVLUnitsStyleNone) {
        valueText = incrementalNoChange();
    } else {
        const QString units = unitsForParamType(CVLPlaybackParamTypePitch, unitsStyle, 0);
        // Unlike tempo, pitch has a space before its unit: a relative 2 gives "+2.00 semi", an
        // absolute 2 gives "2.00 semi". The space is left out with the unit, so no trailing blank
        // remains.
        valueText = (incremental && value >= 0.0f ? QStringLiteral("+") : QString()) + number("%.2f", value) +
                    (units.isEmpty() ? QString() : QStringLiteral(" ") + units);
    }
    return joined(controlName, valueText);
}

QString CVLPlaybackParamsTexts::stringFromPan(float value, bool incremental, const QString &controlName, int unitsStyle)
{
    QString valueText;
    // Zero has no side, and the units below would call it left, so it is handled first. With units
    // off it goes on as "0.00".
    if (value == 0.0f && unitsStyle != CVLUnitsStyleNone) {
        valueText = incremental ? incrementalNoChange() : text("Center");
    } else {
        // A relative change keeps its sign as a number; an absolute position
        // shows its distance and names the side in the units.
        const double shown = unitsStyle != CVLUnitsStyleNone && incremental ? value : std::fabs(value);
        // The music pan type stands for input pans too, as both share one case in
        // unitsForParamType. An absolute -0.5 becomes "0.50 Left" and 0.5 becomes "0.50 Right".
        const QString units = unitsForParamType(CVLPlaybackParamTypeFilePan, unitsStyle, value > 0.0f ? 1 : 0);
        valueText = (incremental && value > 0.0f ? QStringLiteral("+") : QString()) + number("%1.2f", shown) +
                    (units.isEmpty() ? QString() : QStringLiteral(" ") + units);
    }
    return joined(controlName, valueText);
}

// Takes the linear gain factor, not decibels, and so has no units: an absolute 1 reads "1.00".
QString CVLPlaybackParamsTexts::stringFromGain(float value, bool incremental, const QString &controlName)
{
    QString valueText;
    // This test has to come before the muted one. Zero lies below the muted limit too, so a
    // relative change of 0 would otherwise read as muted, as an absolute 0 rightly does.
    if (incremental && value == 0.0f)
        valueText = incrementalNoChange();
    else if (value <= float(CVLPlaybackParamsTypes::kMutedGain)) // the bottom of the range as a float reads muted
        valueText = keyed("Muted", "Muted");
    else
        valueText = (incremental && value > 0.0f ? QStringLiteral("+") : QString()) + number("%1.2f", value);
    return joined(controlName, valueText);
}

QString CVLPlaybackParamsTexts::stringFromGainDb(float value, const QString &controlName, int unitsStyle)
{
    QString valueText;
    // -96 is exact in both float and double, so this comparison needs no cast, unlike the linear
    // limit.
    if (value <= CVLPlaybackParamsTypes::kMutedGainDb)
        valueText = keyed("Muted", "Muted");
    else
        valueText = (value > 0.0f ? QStringLiteral("+") : QString()) + number("%1.1f", value) +
                    unitsForParamType(CVLPlaybackParamTypeFileGainDb, unitsStyle, 0);
    return joined(controlName, valueText);
}

// Takes a fraction and shows whole percent: 0.5 gives "50%". Just an exact zero reads "None";
// 0.004 rounds to "0%".
QString CVLPlaybackParamsTexts::stringFromAttenuation(float value, const QString &controlName)
{
    const QString valueText =
        value != 0.0f ? number("%.0f", double(value) * 100.0) + QStringLiteral("%") : text("None");
    return joined(controlName, valueText);
}

QString CVLPlaybackParamsTexts::stringFromTempo(float value, bool incremental, int controlNameStyle, int unitsStyle)
{
    // The name is resolved to a QString first, and that type selects the overload that formats;
    // with an int in this place the call would return to this function. Option 0 is a filler,
    // since tempo has one name per style.
    return stringFromTempo(value, incremental, controlNameWithStyle(controlNameStyle, CVLPlaybackParamTypeTempo, 0),
                           unitsStyle);
}

QString CVLPlaybackParamsTexts::stringFromPitch(float value, bool incremental, int controlNameStyle, int unitsStyle)
{
    return stringFromPitch(value, incremental, controlNameWithStyle(controlNameStyle, CVLPlaybackParamTypePitch, 0),
                           unitsStyle);
}

// The combined pan modes and the cancellation types have no value text here. They give a null text
// even when a control name is passed, so the name is not shown alone.
QString CVLPlaybackParamsTexts::stringForParamType(int type, float value, bool incremental, const QString &controlName,
                                                   int unitsStyle)
{
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        return stringFromTempo(value, incremental, controlName, unitsStyle);
    case CVLPlaybackParamTypePitch:
        return stringFromPitch(value, incremental, controlName, unitsStyle);
    case CVLPlaybackParamTypeFileGain:
    case CVLPlaybackParamTypeLineGain:
        return stringFromGain(value, incremental, controlName);
    case CVLPlaybackParamTypeFilePan:
    case CVLPlaybackParamTypeLinePan:
        return stringFromPan(value, incremental, controlName, unitsStyle);
    case CVLPlaybackParamTypeFileGainDb:
    case CVLPlaybackParamTypeLineGainDb:
        return stringFromGainDb(value, controlName, unitsStyle);
    default:
        return {};
    }
}

QString CVLPlaybackParamsTexts::stringForParamType(int type, float value, bool incremental, int controlNameStyle,
                                                   int unitsStyle, int option)
{
    // The option goes into the name alone. For a pan it is the mode, while the side in the value
    // text comes from the sign of the value.
    return stringForParamType(type, value, incremental, controlNameWithStyle(controlNameStyle, type, option),
                              unitsStyle);
}

QString CVLPlaybackParamsTexts::incrementalNoChange()
{
    return text("No Change");
}

QVariantList CVLPlaybackParamsTexts::playbackParamsGainMenuValues()
{
    // The last entry equals the muted limit, so stringFromGainDb shows it as "Muted"; the first
    // reads "+12.0dB" with units on.
    return {12.0, 6.0, 3.0, 0.0, -3.0, -6.0, -12.0, -24.0, -48.0, -96.0};
}

// ---- texts of one parameter set ----

QString CVLPlaybackParams::settingsDetailsForInput(bool input) const
{
    // Input selects the line values, otherwise the file values are used. Gain is read in decibels,
    // because the linear form would show a bare factor.
    const int gainType = input ? CVLPlaybackParamTypeLineGainDb : CVLPlaybackParamTypeFileGainDb;
    const int panType = input ? CVLPlaybackParamTypeLinePan : CVLPlaybackParamTypeFilePan;
    // The mode decides whether the pan is called balance or pan. With 0 dB, a centred pan and mode
    // 2 the English result is "Gain: 0.0dB, Pan: Center".
    const int panMode = int(input ? linePanModeAsEnum() : filePanModeAsEnum());
    const QString gain = stringForParamType(gainType, input ? lineGainDbAsFloat() : fileGainDbAsFloat(), false,
                                            CVLControlNameStyleBasic, CVLUnitsStyleFull, 0);
    const QString pan = stringForParamType(panType, input ? linePanAsFloat() : filePanAsFloat(), false,
                                           CVLControlNameStyleBasic, CVLUnitsStyleFull, panMode);
    return gain + QStringLiteral(", ") + pan;
}

// Both bit sets use the bits of flagForPlaybackParamType: the first picks what is listed, the
// second marks relative values. The second is consulted for tempo and pitch alone; gains and pans
// are shown as absolute.
QString CVLPlaybackParams::paramsAsStringWithParams(quint64 flags, quint64 incremental, int filePanMode,
                                                    int inputPanMode) const
{
    struct Change {
        int type;
        // Holds the getter without calling it; the loop calls it on this record once the flag test
        // has passed.
        float (CVLPlaybackParams::*read)() const;
        bool incremental;
        int option;
    };
    const quint64 tempoBit = flagForPlaybackParamType(CVLPlaybackParamTypeTempo);
    const quint64 pitchBit = flagForPlaybackParamType(CVLPlaybackParamTypePitch);
    // The order the list shows, which is not the order of the bits. A value
    // is read only when its flag lists it: a mark row asks for this text of
    // sets that mostly change one or two values.
    const Change changes[] = {
        {CVLPlaybackParamTypeTempo, &CVLPlaybackParams::tempoAsFloat, (incremental & tempoBit) != 0, 0},
        {CVLPlaybackParamTypePitch, &CVLPlaybackParams::pitchAsFloat, (incremental & pitchBit) != 0, 0},
        {CVLPlaybackParamTypeFileGainDb, &CVLPlaybackParams::fileGainDbAsFloat, false, 0},
        {CVLPlaybackParamTypeFilePan, &CVLPlaybackParams::filePanAsFloat, false, filePanMode},
        {CVLPlaybackParamTypeLineGainDb, &CVLPlaybackParams::lineGainDbAsFloat, false, 0},
        {CVLPlaybackParamTypeLinePan, &CVLPlaybackParams::linePanAsFloat, false, inputPanMode},
    };
    QString list;
    // Gains are tested by the flag of their decibel types, since those are the types in the table.
    // Each entry brings its own leading "; ", so the loop need not know which one comes first.
    for (const Change &c : changes)
        if (flags & flagForPlaybackParamType(c.type))
            list += QStringLiteral("; ") + stringForParamType(c.type, (this->*c.read)(), c.incremental,
                                                              CVLControlNameStyleFull, CVLUnitsStyleFull, c.option);
    // Two characters or fewer means nothing was listed, or just a separator with an empty text
    // after it.
    if (list.size() < 3)
        return {};
    // Drops the first separator: "; Tempo: 1.25x; Music Gain: -3.0dB" loses its first two
    // characters.
    return list.mid(2);
}
