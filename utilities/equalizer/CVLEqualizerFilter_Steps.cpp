// The band's steps, defaults, names and texts.
#include "CVLBundleStrings.h"
#include "CVLEqualizerFilter.h"
#include "CVLEqualizerFilterData.h"
#include "Format.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <cmath>

namespace {

// An empty english means the key is itself the English text, so it is passed as the fallback too.
QString localized(const QString &key, const QString &english = {})
{
    return CVLBundleStrings::localizedString(key, english.isEmpty() ? key : english, QStringLiteral("Localizable"));
}

// Frequency thresholds and their steps, largest first.
struct Step {
    double threshold, step;
};
// Both lookups take the first row that matches, so the rows must stay in descending order of
// threshold; with a small one first, every higher frequency would get its small step.
constexpr Step kFrequencySteps[] = {{10000, 500}, {2500, 200}, {1000, 100}, {500, 50}, {250, 20},
                                    {100, 10},    {50, 5},     {40, 2},     {30, 1}};
constexpr double kSmallestFrequencyStep = 0.5;

} // namespace

// Uses >=, while the decrement uses >, so a value exactly on a threshold takes the step of the
// range it is moving into. At 1000 the increment is 100 and the decrement is 50, giving 1100 or
// 950.
double CVLEqualizerFilter::frequencyIncrementForFrequency(double hz)
{
    for (const Step &s : kFrequencySteps)
        if (hz >= s.threshold)
            return s.step;
    return kSmallestFrequencyStep;
}

// The strict > puts a threshold value in the range below it. At 30 and under no row matches and
// the step is 0.5.
double CVLEqualizerFilter::frequencyDecrementForFrequency(double hz)
{
    for (const Step &s : kFrequencySteps)
        if (hz > s.threshold)
            return s.step;
    return kSmallestFrequencyStep;
}

// Follows the same boundary rule as the frequency steps: at q = 1 the increment is 0.1, but
// qDecrementForQ gives 0.05.
double CVLEqualizerFilter::qIncrementForQ(double q)
{
    return q >= 2 ? 0.2 : q >= 1 ? 0.1 : q >= 0.7 ? 0.05 : 0.02;
}

double CVLEqualizerFilter::qDecrementForQ(double q)
{
    return q > 2 ? 0.2 : q > 1 ? 0.1 : q > 0.7 ? 0.05 : 0.02;
}

// Cuts move in steps of 4 and boosts in steps of 1. Zero belongs to the range being entered, so
// from 0 the next value up is 1 and the next value down is -4.
double CVLEqualizerFilter::gainIncrementForGain(double gain)
{
    return gain < 0 ? 4 : 1;
}

double CVLEqualizerFilter::gainDecrementForGain(double gain)
{
    return gain > 0 ? 1 : 4;
}

// Depends on m_frequency alone, so it has to run after each change of frequency for
// parameterIncrease to use a fitting step.
void CVLEqualizerFilter::frequencyStepsChanged()
{
    assign(m_frequencyIncrement, frequencyIncrementForFrequency(m_frequency), "frequencyIncrement");
    assign(m_frequencyDecrement, frequencyDecrementForFrequency(m_frequency), "frequencyDecrement");
}

// The steps follow the unit in which the bandwidth is expressed, so they depend on
// m_bandwidthUnits as well as on the value held in that unit.
void CVLEqualizerFilter::bandwidthStepsChanged()
{
    // Starting from the current steps means that an unknown unit leaves both as they are.
    double up = m_bandwidthIncrement, down = m_bandwidthDecrement;
    switch (m_bandwidthUnits) {
    case CVLEqualizerBandwidthUnitsHz:
        // A width in Hz uses the frequency table on the width itself, not on the band's frequency:
        // a width of 1000 Hz steps by 100 up and 50 down.
        up = frequencyIncrementForFrequency(m_bandwidthHz);
        down = frequencyDecrementForFrequency(m_bandwidthHz);
        break;
    case CVLEqualizerBandwidthUnitsOctaves:
        up = down = 0.1;
        break;
    case CVLEqualizerBandwidthUnitsQ:
        up = qIncrementForQ(m_q);
        down = qDecrementForQ(m_q);
        break;
    default:
        break;
    }
    assign(m_bandwidthIncrement, up, "bandwidthIncrement");
    assign(m_bandwidthDecrement, down, "bandwidthDecrement");
}

void CVLEqualizerFilter::gainStepsChanged()
{
    assign(m_gainIncrement, gainIncrementForGain(m_gain), "gainIncrement");
    assign(m_gainDecrement, gainDecrementForGain(m_gain), "gainDecrement");
}

// Without a preset, the default is a width of one octave at the current frequency, converted to
// the current unit. It therefore depends on both m_frequency and m_bandwidthUnits.
void CVLEqualizerFilter::bandwidthDefaultChanged()
{
    if (m_presetFilterData)
        return; // taken from the preset band
    const double oneOctave = bandwidthForFrequencyOctaves(m_frequency, 1);
    switch (m_bandwidthUnits) {
    case CVLEqualizerBandwidthUnitsHz:
        m_bandwidthDefault = oneOctave;
        break;
    case CVLEqualizerBandwidthUnitsOctaves:
        m_bandwidthDefault = 1;
        break;
    case CVLEqualizerBandwidthUnitsQ:
        // A ratio: the same at every frequency (1.5 for a centred type).
        m_bandwidthDefault = oneOctave != 0 ? m_frequency / oneOctave : 1.0 / bandwidthForFrequencyOctaves(1, 1);
        break;
    default:
        m_bandwidthDefault = 0;
        break;
    }
}

// Sets the values the band regards as its defaults: those of the preset band if there is one,
// otherwise the current frequency, a bandwidth of one octave, and zero gain and resonance. The
// band's actual settings are not touched.
void CVLEqualizerFilter::setPresetFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data)
{
    if (!store(m_presetFilterData, data, "presetFilterData"))
        return;
    if (!data) {
        m_frequencyDefault = m_frequency;
        // Relies on m_presetFilterData having been replaced already; while it is still set,
        // bandwidthDefaultChanged returns without doing anything.
        bandwidthDefaultChanged();
        m_gainDefault = 0;
        m_resonanceDefault = 0;
        return;
    }
    // Read on the preset band's queue; the band may be gone by then.
    std::weak_ptr<pf::Object> weakSelf = weak_from_this();
    // Weak references keep the block from extending the life of either object; it locks both when
    // it runs.
    std::weak_ptr<pf::Object> weakData = data;
    NSManagedObject_CVLAudioPlayer::cvlPerformBlock(*data, [weakSelf, weakData] {
        const auto self = std::static_pointer_cast<CVLEqualizerFilter>(weakSelf.lock());
        const auto preset = std::static_pointer_cast<CVLEqualizerFilterData>(weakData.lock());
        // The last test drops the result if another preset was set, or the preset was cleared,
        // before the block ran. Otherwise old defaults would overwrite the newer ones.
        if (!self || !preset || self->m_presetFilterData != preset)
            return;
        const double hz = preset->frequencyAsDouble();
        // The preset is read in octaves, so its width in Hz has to be worked out at the preset's
        // own frequency, not at the band's current one.
        const double width = self->bandwidthForFrequencyOctaves(hz, preset->bandwidthOctavesAsDouble());
        self->m_frequencyDefault = hz;
        switch (self->m_bandwidthUnits) {
        case CVLEqualizerBandwidthUnitsHz:
            self->m_bandwidthDefault = width;
            break;
        case CVLEqualizerBandwidthUnitsOctaves:
            self->m_bandwidthDefault = preset->bandwidthOctavesAsDouble();
            break;
        case CVLEqualizerBandwidthUnitsQ:
            // The ratio of frequency to width, with 0 standing in when the width is zero.
            self->m_bandwidthDefault = width != 0 ? hz / width : 0;
            break;
        default:
            self->m_bandwidthDefault = 0;
            break;
        }
        self->m_gainDefault = preset->gainAsDouble();
        self->m_resonanceDefault = preset->resonanceAsDouble();
    });
}

// Moves v to a multiple of s in the given direction, skipping a multiple that is less than a
// quarter step away so that each press makes a visible change. With s = 100, going up takes 1030
// to 1100 but 1080 to 1200; going down takes 1030 to 1000 but 1020 to 900. The step must not be
// zero, as fmod would then give NaN.
double CVLEqualizerFilter::steppedValue(double v, double s, bool up)
{
    // The remainder takes the sign of v, hence the separate tests for negative values. For v = -6
    // and s = 4 it is -2, and v - r is -4, the next multiple up.
    const double r = std::fmod(v, s);
    if (up) {
        if (r < -s / 4)
            return v - r;
        // Also absorbs rounding: fmod(0.3, 0.1) comes out just below 0.1, and adding one step less
        // that remainder would stay at 0.3. Two steps lead on to 0.4.
        if (r > 3 * s / 4)
            return v + 2 * s - r;
        return v + s - r;
    }
    // The mirror image of the upward case: a positive remainder over a quarter step means the
    // multiple below is far enough away to stop at.
    if (r > s / 4)
        return v - r;
    if (r < -3 * s / 4)
        return v - r - 2 * s;
    return v - r - s;
}

// Picks the step for the direction of travel, rounds through steppedValue and hands the result to
// the ordinary setter. Parameters that the band's type does not support are ignored, as are those
// without a case here.
void CVLEqualizerFilter::parameterIncrease(int parameter, bool increase)
{
    switch (parameter) {
    case CVLEqualizerParameterFrequency:
        setFrequency(steppedValue(m_frequency, increase ? m_frequencyIncrement : m_frequencyDecrement, increase));
        break;
    case CVLEqualizerParameterBandwidth:
        if (bandwidthSupported())
            setBandwidth(steppedValue(m_bandwidth, increase ? m_bandwidthIncrement : m_bandwidthDecrement, increase));
        break;
    case CVLEqualizerParameterGain:
        if (gainSupported())
            setGain(steppedValue(m_gain, increase ? m_gainIncrement : m_gainDecrement, increase));
        break;
    case CVLEqualizerParameterResonance:
        if (resonanceSupported())
            setResonance(steppedValue(m_resonance, increase ? m_resonanceIncrement : m_resonanceDecrement, increase));
        break;
    default:
        break;
    }
}

// Depends on the index and the bypass state. Index 2 gives the English name "Filter 3", and
// "Filter 3 (Bypassed)" as the second text while bypassed; otherwise the two texts carry the same
// name.
void CVLEqualizerFilter::namesChanged()
{
    const QString name = pf::format(localized(QStringLiteral("Filter %u")), uint32_t(m_index + 1));
    // The key has a leading space, which is trimmed off here; the separating space is passed as an
    // argument of its own below.
    const QString suffix = bypass() ? localized(QStringLiteral(" (Bypassed)")).trimmed() : QString();
    const QString shown =
        pf::format(localized(QStringLiteral("%@%@%@")), name, bypass() ? QStringLiteral(" ") : QString(), suffix);
    assign(m_name, name, "name");
    assign(m_nameBypassed, shown, "nameBypassed");
}

// ---- texts ----

namespace {

struct ParameterTexts {
    const char *text, *shortText, *letter, *units;
};

// The parameter number is the index into the table, so the rows must stay in the order of the
// parameter constants. A number outside the table gives null, which callers turn into their own
// fallback.
const ParameterTexts *parameterTexts(int parameter)
{
    static const ParameterTexts kTexts[] = {
        {"Bypass", "Unknown", "U", ""},   {"Unknown", "Unknown", "U", ""}, {"Frequency", "Freq", "F", "Hz"},
        {"Bandwidth", "Band", "B", "Hz"}, {"Octaves", "Octv", "O", ""},    {"Q", "Q", "Q", ""},
        {"Gain", "GainShort", "G", "dB"}, {"Resonance", "Res", "R", ""},
    };
    return parameter >= 0 && parameter < int(std::size(kTexts)) ? &kTexts[parameter] : nullptr;
}

// Texts that are the same in every language are not looked up.
QString localizedUnlessFixed(const char *text)
{
    const QString t = QString::fromLatin1(text);
    return t == QLatin1String("Unknown") || t == QLatin1String("Q") || t == QLatin1String("U") ? t : localized(t);
}

} // namespace

QString CVLEqualizerFilter::parameterToString(int parameter)
{
    const ParameterTexts *t = parameterTexts(parameter);
    return t ? localizedUnlessFixed(t->text) : QStringLiteral("Unknown");
}

QString CVLEqualizerFilter::parameterToShortString(int parameter)
{
    // Handled ahead of the table because the key differs from its English text: the lookup needs
    // "GainShort", but the fallback to show is "Gain".
    if (parameter == CVLEqualizerParameterGain)
        return localized(QStringLiteral("GainShort"), QStringLiteral("Gain"));
    const ParameterTexts *t = parameterTexts(parameter);
    return t ? localizedUnlessFixed(t->shortText) : QStringLiteral("Unknown");
}

QString CVLEqualizerFilter::parameterToString(int parameter, bool abbreviated)
{
    return abbreviated ? parameterToShortString(parameter) : parameterToString(parameter);
}

QString CVLEqualizerFilter::parameterToFirstLetter(int parameter)
{
    const ParameterTexts *t = parameterTexts(parameter);
    return t ? localizedUnlessFixed(t->letter) : QStringLiteral("U");
}

// Units are returned as they stand, without a lookup. An empty text means a parameter without a
// unit or one outside the table.
QString CVLEqualizerFilter::parameterToUnits(int parameter)
{
    const ParameterTexts *t = parameterTexts(parameter);
    return t ? QString::fromLatin1(t->units) : QString();
}

QString CVLEqualizerFilter::parameterToDetail(int parameter)
{
    // Some keys keep the spelling they were first shipped with; their English text is corrected.
    switch (parameter) {
    case CVLEqualizerParameterBypass:
        return localized(QStringLiteral("When bypassed, the filter is not having any effect."),
                         QStringLiteral("When bypassed, the filter does not have any effect."));
    case CVLEqualizerParameterFrequency:
        return localized(QStringLiteral("The frequency where the filter is taking effect."));
    case CVLEqualizerParameterBandwidth:
        return localized(QStringLiteral("Fequency range affected by this filter."),
                         QStringLiteral("Frequency range affected by this filter."));
    case CVLEqualizerParameterOctaves:
        return localized(QStringLiteral("The number of octaves around the center frequency affected by the filter."));
    case CVLEqualizerParameterQ:
        return localized(QStringLiteral("The ratio between the bandwdith and the frequency at the gain point."),
                         QStringLiteral("The ratio between the bandwidth and the frequency at the gain point."));
    case CVLEqualizerParameterGain:
        return localized(QStringLiteral("The amount by which the single amplitude is modified at the frequency "
                                        "point or where the bandwidth range ends."));
    case CVLEqualizerParameterResonance:
        return localized(QStringLiteral("Controls the rate of change for the frequency response of the filter, but "
                                        "can also introduce some gain where none is wanted or expected."));
    default:
        return QStringLiteral("Unknown");
    }
}

// Reduces a set of change bits to one parameter. When several are set the first test that matches
// wins, in the order bandwidth, frequency, resonance, gain.
int CVLEqualizerFilter::parameterForChanges(uint32_t changes)
{
    // True if at least one of the bits 0x08, 0x10 and 0x20 is set.
    if (changes & 0x38)
        return CVLEqualizerParameterBandwidth;
    if (changes & CVLEqualizerFilterChangeFrequency)
        return CVLEqualizerParameterFrequency;
    if (changes & CVLEqualizerFilterChangeResonance)
        return CVLEqualizerParameterResonance;
    if (changes & CVLEqualizerFilterChangeGain)
        return CVLEqualizerParameterGain;
    return CVLEqualizerParameterNone;
}

QString CVLEqualizerFilter::typeToString(int type)
{
    static const char *const kNames[] = {
        "Parametric", "Low Pass",  "High Pass",  "Resonant Low Pass",  "Resonant High Pass", "Band Pass",
        "Band Stop",  "Low Shelf", "High Shelf", "Resonant Low Shelf", "Resonant High Shelf"};
    // The limit is the last index of the table, so a type added to it needs this bound raised too,
    // as does the one in typeToDetail.
    if (type < 0 || type > 10)
        return QStringLiteral("Undefined Filter Type");
    return localized(QString::fromLatin1(kNames[type]));
}

QString CVLEqualizerFilter::typeToDetail(int type)
{
    static const char *const kDetails[] = {
        "Amplify or attenuate a range (bandwidth) from a center frequency.",
        "Attenuate frequencies above a cutoff frequency.",
        "Attenuate frequencies below a cutoff frequency.",
        "Attenuate frequencies above a cutoff frequency, and control the rate of attenuation with resonance.",
        "Attenuate frequencies below a cutoff frequency, and control the rate of attenuation with resonance.",
        "Attenuate frequencies outside a range (bandwidth) from a center frequency.",
        "Attenuate frequencies inside a range (bandwidth) from a center frequency.",
        "Amplify or attenuate frequencies below a cutoff frequency.",
        "Amplify or attenuate frequencies above a cutoff frequency.",
        "Amplify or attenuate frequencies below a cutoff frequency, and control the slope to the shelf with "
        "resonance.",
        "Amplify or attenuate frequencies above a cutoff frequency, and control the slope to the shelf with "
        "resonance.",
    };
    if (type < 0 || type > 10)
        return QStringLiteral("Undefined Filter Type");
    return localized(QString::fromLatin1(kDetails[type]));
}

// Shows about three significant digits: 440 Hz becomes "440Hz", 1500 Hz "1.50kHz" and 12500 Hz
// "12.5kHz" in the unlocalized format.
QString CVLEqualizerFilter::formattedValue(double value, int parameter, const QString &prefix)
{
    const QString units = parameterToUnits(parameter);
    // Only the magnitude selects the multiplier and the decimals; value keeps its sign, so a gain
    // of -3 is shown as "-3.00dB".
    double a = std::fabs(value);
    QString multiplier;
    if (a >= 1000) {
        value /= 1000;
        a /= 1000;
        multiplier = QStringLiteral("k");
    }
    const QString format = a >= 100  ? QStringLiteral("%@%1.0f%@%@")
                           : a >= 10 ? QStringLiteral("%@%1.1f%@%@")
                                     : QStringLiteral("%@%1.2f%@%@");
    return pf::format(localized(format), prefix, value, multiplier, units);
}
