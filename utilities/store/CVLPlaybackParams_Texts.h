#pragma once
// The texts the interface shows for playback parameters: control names in
// four styles, units, value texts, pan-mode names and the gain menu. Every
// text goes through the program's string tables; numbers use the user's
// decimal separator. The class operations are reached as CVLPlaybackParams::…
// (the record derives from this).
#include <QString>
#include <QVariantList>

// Control-name styles.
enum CVLControlNameStyle : int {
    CVLControlNameStyleFull = 1,
    CVLControlNameStyleLowerCase = 2,
    CVLControlNameStyleBasic = 3,
    CVLControlNameStyleAbbreviated = 4,
};

// Units styles: none, full, abbreviated (only the pan sides differ).
enum CVLUnitsStyle : int {
    CVLUnitsStyleNone = 0,
    CVLUnitsStyleFull = 1,
    CVLUnitsStyleAbbreviated = 2,
};

class CVLPlaybackParamsTexts {
public:
    // Names. `option` is the pan mode for the pan types; a null text where no name applies.
    static QString fullStringForParamType(int type, int option);
    static QString lowerCaseStringForParamType(int type, int option);
    static QString basicStringForParamType(int type, int option);
    static QString abbreviatedStringForParamType(int type, int option);
    static QString controlNameWithStyle(int style, int type, int option);

    // Units; for the pan types `option` is the side (1 or more right, else left).
    static QString unitsForParamType(int type, int unitsStyle, int option);

    static QString stringForPanMode(int mode);
    static QString descriptionForPanMode(int mode);

    // Value texts; a null or empty name gives the value text alone.
    static QString stringFromTempo(float value, bool incremental, const QString &controlName, int unitsStyle);
    static QString stringFromPitch(float value, bool incremental, const QString &controlName, int unitsStyle);
    static QString stringFromPan(float value, bool incremental, const QString &controlName, int unitsStyle);
    static QString stringFromGain(float value, bool incremental, const QString &controlName);
    static QString stringFromGainDb(float value, const QString &controlName, int unitsStyle);
    static QString stringFromAttenuation(float value, const QString &controlName);
    static QString stringFromTempo(float value, bool incremental, int controlNameStyle, int unitsStyle);
    static QString stringFromPitch(float value, bool incremental, int controlNameStyle, int unitsStyle);

    // By type: tempo, pitch, linear gains, pans and gains in dB; a null text for other types.
    static QString stringForParamType(int type, float value, bool incremental, const QString &controlName,
                                      int unitsStyle);
    static QString stringForParamType(int type, float value, bool incremental, int controlNameStyle, int unitsStyle,
                                      int option);

    // "No Change": a relative change of 0.
    static QString incrementalNoChange();
    // The decibel values of the gain menu, as doubles, loudest first.
    static QVariantList playbackParamsGainMenuValues();
};
