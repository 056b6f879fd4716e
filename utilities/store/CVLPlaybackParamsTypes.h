#pragma once
// Playback parameters are addressed by a small integer throughout the engine,
// the controls and the mark editors. This names each type's key, its
// change-flag bit, its built-in default and its range, and holds the rounding,
// clamping and tempo conversions every user of a type shares. The class
// operations are reached as CVLPlaybackParams::… (the record derives from this).
#include "CVLPlaybackParamsRangeProcotol.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

enum CVLPlaybackParamType : int {
    CVLPlaybackParamTypeTempo = 0,
    CVLPlaybackParamTypePitch = 1,
    CVLPlaybackParamTypeFileGain = 2,
    CVLPlaybackParamTypeFilePan = 3,
    CVLPlaybackParamTypeLineGain = 4,
    CVLPlaybackParamTypeLinePan = 5,
    CVLPlaybackParamTypeFilePanModeCombined = 6,
    CVLPlaybackParamTypeLinePanModeCombined = 7,
    CVLPlaybackParamTypeFileGainDb = 8,
    CVLPlaybackParamTypeLineGainDb = 9,
    CVLPlaybackParamTypeFileCCCState = 10,
    CVLPlaybackParamTypeFileCCCFreq = 11,
    CVLPlaybackParamTypeFileCCCOctaves = 12,
    CVLPlaybackParamTypeNone = 13, // no parameter
};

// The combined pan modes.
enum CVLPanMode : int {
    CVLPanModeBalance = 0,
    CVLPanModeBalanceMono = 1,
    CVLPanModePan = 2,
};

class CVLPlaybackParamsTypes {
public:
    // The attribute that holds a type; a null text outside 0 to 12.
    static QString keyFromPlaybackParamType(int type);
    // The attribute that keeps the unrounded value: the twins of tempo and
    // pitch, else as keyFromPlaybackParamType.
    static QString keyNoRoundingFromPlaybackParamType(int type);
    // The type a key (or an unrounded twin) holds; 13 for anything else.
    static int playbackParamTypeForKey(const QString &key);
    // The bit of a mark's change flags that marks a change of the type; 0 above 9.
    static quint64 flagForPlaybackParamType(int type);
    // The default of the type table (nil above 12); the stored defaults of the
    // configuration, where there are any, come before it.
    static QVariant builtInDefaultValueForType(int type);

    // Tempo to whole percent, pitch to 0.01 semitone (both halves away from
    // zero, in single precision); other types unchanged.
    static float roundValue(float value, int type);
    // The value within the type's range from `ranges`; an incremental value
    // within a span around zero as wide as the range. Types without a range
    // are returned unchanged.
    static float clampValue(float value, int type, bool incremental, const CVLPlaybackParamsRangeProcotol &ranges);
    // As clampValue, after turning a tempo given as a speed ratio into percent.
    static float convertAndClampValue(float value, int type, bool incremental,
                                      const CVLPlaybackParamsRangeProcotol &ranges);
    // Tempo as a speed ratio (1.0 = the song's own speed) and as a change in percent.
    static double tempoPercentFromRatio(double ratio, bool incremental);
    static double tempoRatioFromPercent(double percent, bool incremental);

    // The linear gain range: -96 dB .. +24 dB.
    static CVLPlaybackParamsRange playbackParamsGainRange();
    static constexpr double kMutedGain = 1.5849e-5;
    static constexpr double kMutedGainDb = -96.0;
};
