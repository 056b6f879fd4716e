/*
 * Maps parameter type numbers to their keys, change bits and built-in defaults, and rounds,
 * converts and limits their values. The lookups share one constant table and answer an unknown
 * type with an empty result instead of failing. Values travel as floats: a tempo ratio first
 * becomes a percentage, then is held within limits asked from the caller's range source. Rounding
 * is a separate step that the clamping functions don't perform.
 */
#include "CVLPlaybackParamsTypes.h"

#include "TempoChange.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace {

struct TypeInfo {
    const char *key;
    quint64 flag;
    QVariant defaultValue;
};

// The type number is the row index, so the rows must stay in the order of the type constants. A
// linear gain and its decibel twin carry the same bit (8 for the file, 32 for the line), so a bit
// alone doesn't identify one type.
const std::array<TypeInfo, 13> &typeTable()
{
    static const std::array<TypeInfo, 13> table{{
        {"tempo", 1, 0.0f},
        {"pitch", 2, 0.0f},
        {"fileGain", 8, 1.0f},
        {"filePan", 4, 0.0f},
        {"lineGain", 32, 1.0f},
        {"linePan", 16, 0.0f},
        {"filePanModeCombined", 0, uint(CVLPanModePan)},
        {"linePanModeCombined", 0, uint(CVLPanModeBalance)},
        {"fileGainDb", 8, 0.0f},
        {"lineGainDb", 32, 0.0f},
        {"fileCCCState", 0, uint(0)},
        {"fileCCCFreq", 0, 3000.0f},
        {"fileCCCOctaves", 0, 2.0f},
    }};
    return table;
}

bool isParamType(int type)
{
    return type >= 0 && type < int(typeTable().size());
}

} // namespace

QString CVLPlaybackParamsTypes::keyFromPlaybackParamType(int type)
{
    return isParamType(type) ? QString::fromLatin1(typeTable()[type].key) : QString();
}

// Only tempo and pitch have an unrounded twin; other types fall back to their ordinary key, so
// callers need no special case.
QString CVLPlaybackParamsTypes::keyNoRoundingFromPlaybackParamType(int type)
{
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        return QStringLiteral("tempoNoRounding");
    case CVLPlaybackParamTypePitch:
        return QStringLiteral("pitchNoRounding");
    default:
        return keyFromPlaybackParamType(type);
    }
}

int CVLPlaybackParamsTypes::playbackParamTypeForKey(const QString &key)
{
    if (key == QLatin1String("tempoNoRounding"))
        return CVLPlaybackParamTypeTempo;
    if (key == QLatin1String("pitchNoRounding"))
        return CVLPlaybackParamTypePitch;
    for (int type = 0; type < int(typeTable().size()); ++type)
        if (key == QLatin1String(typeTable()[type].key))
            return type;
    return CVLPlaybackParamTypeNone;
}

quint64 CVLPlaybackParamsTypes::flagForPlaybackParamType(int type)
{
    // 0 means either an unknown type or one without a change bit, such as the pan modes.
    return isParamType(type) ? typeTable()[type].flag : 0;
}

QVariant CVLPlaybackParamsTypes::builtInDefaultValueForType(int type)
{
    return isParamType(type) ? typeTable()[type].defaultValue : QVariant();
}

float CVLPlaybackParamsTypes::roundValue(float value, int type)
{
    // Adding +0 turns a negative zero into zero, which would otherwise print as "-0.00".
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        return std::round(value) + 0.0f;
    case CVLPlaybackParamTypePitch:
        // Rounds to hundredths: 1.237 becomes 123.7, then 124, then about 1.24.
        return std::round(value / 0.01f) * 0.01f + 0.0f;
    default:
        return value;
    }
}

float CVLPlaybackParamsTypes::clampValue(float value, int type, bool incremental,
                                         const CVLPlaybackParamsRangeProcotol &ranges)
{
    CVLPlaybackParamsRange range;
    switch (type) {
    case CVLPlaybackParamTypeTempo:
        range = ranges.tempoRange();
        break;
    case CVLPlaybackParamTypePitch:
        range = ranges.pitchRange();
        break;
    case CVLPlaybackParamTypeFileGain:
    case CVLPlaybackParamTypeLineGain:
        range = ranges.gainRange();
        break;
    case CVLPlaybackParamTypeFilePan:
    case CVLPlaybackParamTypeLinePan:
        range = ranges.panRange();
        break;
    case CVLPlaybackParamTypeFileGainDb:
    case CVLPlaybackParamTypeLineGainDb:
        range = ranges.gainRangeDb();
        break;
    default:
        return value;
    }
    if (incremental) {
        // A relative change can at most lead from one end of the range to the other, in either
        // direction: limits of -50 and 100 allow changes from -150 to 150.
        const double width = range.maximum - range.minimum;
        range = {-width, width};
    }
    const double v = value;
    if (v > range.maximum)
        return float(range.maximum);
    if (v < range.minimum)
        return float(range.minimum);
    return value;
}

float CVLPlaybackParamsTypes::convertAndClampValue(float value, int type, bool incremental,
                                                   const CVLPlaybackParamsRangeProcotol &ranges)
{
    // Must precede the clamp, because the tempo limits are percentages: a relative 0.25 becomes 25
    // before it is compared.
    if (type == CVLPlaybackParamTypeTempo)
        value = float(tempoPercentFromRatio(value, incremental));
    return clampValue(value, type, incremental, ranges);
}

double CVLPlaybackParamsTypes::tempoPercentFromRatio(double ratio, bool incremental)
{
    // An increment is a difference of rates: its percent has no offset.
    return incremental ? ratio * 100.0 : pf::TempoChange::fromRate(ratio).percent();
}

double CVLPlaybackParamsTypes::tempoRatioFromPercent(double percent, bool incremental)
{
    return incremental ? percent / 100.0 : pf::TempoChange::fromPercent(percent).rate();
}

CVLPlaybackParamsRange CVLPlaybackParamsTypes::playbackParamsGainRange()
{
    // Fixed limits; clampValue doesn't use them but asks its range source.
    return {kMutedGain, 15.848931925};
}
