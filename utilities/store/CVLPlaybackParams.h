#pragma once
// One complete set of playback parameters (tempo, pitch, gains, pans, channel
// cancellation, stereo separation), owned by a song, a song's Segue start, a
// mark's changes, a preset or the configuration.
// Accessors of the values: numbers are boxed (an invalid QVariant is nil).
// The setters of tempo, pitch, the gains and the pan modes keep their twins in
// step (rounded and unrounded values, linear and decibel gains, combined and
// component pan modes); key-value coding reaches the same rules.
#include "CVLManagedObject.h"
#include "CVLPlaybackParamsTypes.h"
#include "CVLPlaybackParams_Keys.h"
#include "CVLPlaybackParams_Texts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class CVLAudioMark;
class CVLConfigData;
class CVLMediaItemLocalData;
class CVLModelPractyxPreset;

class CVLPlaybackParams : public CVLManagedObject, public CVLPlaybackParamsTypes, public CVLPlaybackParamsTexts {
public:
    static inline const QString kEntityName = QStringLiteral("CVLPlaybackParams");

    // ---- creation and copies ----

    // A new set in the context with every parameter type at its default.
    static std::shared_ptr<CVLPlaybackParams> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    // Every stored value by its attribute's position.
    [[nodiscard]] QVariantList storedValues() const;
    // A new set holding `values`, the stored values of a set just made by
    // createInContext, copied as they are: for many new sets at once, to
    // which the defaults' rules would give the same values one by one.
    static std::shared_ptr<CVLPlaybackParams>
    createWithStoredValues(const std::shared_ptr<pf::ManagedObjectContext> &context, const QVariantList &values);
    // The stored attributes as a dictionary, and back (an absent key resets
    // its attribute).
    [[nodiscard]] QVariantMap asDictionary() const;
    void updateFromDictionary(const QVariantMap &dictionary);
    // Every value of the other set, through the setters.
    void copyAttributesFromPlaybackParams(const CVLPlaybackParams &other);

    // ---- defaults ----

    // Where the program's configuration is found; the song library installs it
    // when it starts. Without it the built-in defaults apply.
    using ConfigurationSource = std::function<std::shared_ptr<CVLConfigData>()>;
    static void setConfigurationSource(ConfigurationSource source);
    // 0 for a relative change; else the configuration's default set's value
    // (waiting for the configuration's queue), or the built-in default.
    static QVariant defaultValueForType(int type, bool incremental);
    // Stores a new default in the configuration's default set, later.
    static void setDefaultValue(const QVariant &value, int type);

    // ---- by type (0 to 12) ----

    [[nodiscard]] QVariant valueForParamType(int type) const;
    pf::Status setValueForParamType(const QVariant &value, int type);
    // Tempo and pitch keep the exact value in their unrounded twin.
    pf::Status setValueNoRoundingForParamType(const QVariant &value, int type);

    // ---- typed values (absent values read 0, an absent music gain 1.0) ----

    [[nodiscard]] float tempoAsFloat() const;
    void setTempoAsFloat(float value);
    void setTempoAsFloatNoRounding(float value);
    [[nodiscard]] float pitchAsFloat() const;
    void setPitchAsFloat(float value);
    void setPitchAsFloatNoRounding(float value);
    [[nodiscard]] float filePanAsFloat() const;
    void setFilePanAsFloat(float value);
    [[nodiscard]] float fileGainAsFloat() const;
    void setFileGainAsFloat(float value);
    [[nodiscard]] float fileGainDbAsFloat() const;
    void setFileGainDbAsFloat(float value);
    [[nodiscard]] float linePanAsFloat() const;
    void setLinePanAsFloat(float value);
    [[nodiscard]] float lineGainAsFloat() const;
    void setLineGainAsFloat(float value);
    [[nodiscard]] float lineGainDbAsFloat() const;
    void setLineGainDbAsFloat(float value);
    // The combined pan modes.
    [[nodiscard]] uint filePanModeAsEnum() const;
    void setFilePanModeAsEnum(uint value);
    [[nodiscard]] uint linePanModeAsEnum() const;
    void setLinePanModeAsEnum(uint value);
    // Any stored value other than 1 reads as off.
    [[nodiscard]] uint fileCCCStateAsEnum() const;
    void setFileCCCStateAsEnum(uint value);
    [[nodiscard]] float fileCCCFreqAsFloat() const;
    void setFileCCCFreqAsFloat(float value);
    [[nodiscard]] float fileCCCOctavesAsFloat() const;
    void setFileCCCOctavesAsFloat(float value);

    // Exchanges the unrounded value with the working value an editor keeps
    // while it switches a change between absolute and relative.
    void swapTempoTemporary();
    void swapPitchTemporary();

    // ---- stereo separation, from any thread ----

    float stereoSeparationAttenuationAsFloat();
    void setStereoSeparationAttenuationAsFloat(float value);
    float stereoSeparationPanCenterAsFloat();
    void setStereoSeparationPanCenterAsFloat(float value);
    float stereoSeparationPanWidthAsFloat();
    void setStereoSeparationPanWidthAsFloat(float value);
    // The low edge never above the high one, the high never below the low.
    float stereoSeparationLowFreqAsFloat();
    void setStereoSeparationLowFreqAsFloat(float value);
    float stereoSeparationHighFreqAsFloat();
    void setStereoSeparationHighFreqAsFloat(float value);
    bool stereoSeparationMuteAsBool();
    // Muting switches the bypass off first.
    void setStereoSeparationMuteAsBool(bool value);
    // Always bypassed where the effect is not available.
    bool stereoSeparationBypassAsBool();
    void setStereoSeparationBypassAsBool(bool value);
    void resetStereoSeparationParams();
    // Whether the platform offers the effect; the application installs the
    // answer (available without one).
    static void setStereoSeparationAvailability(std::function<bool()> isAvailable);

    // ---- texts ----

    // "Gain: +3.0dB, Pan: 0.50 Right": the music's or the input's gain and pan.
    [[nodiscard]] QString settingsDetailsForInput(bool input) const;
    // A mark's changes, "; "-separated, for the change bits set in `flags`
    // (relative where `incremental` has the bit); nil without any.
    [[nodiscard]] QString paramsAsStringWithParams(quint64 flags, quint64 incremental, int filePanMode,
                                                   int inputPanMode) const;

    // ---- key-value coding and observation ----

    [[nodiscard]] const pf::KeyTable &keyTable() const override;
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    [[nodiscard]] QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    void awakeFromFetch() override;

    // ---- the values as stored ----

    CVL_STORED_KEYS(CVLPlaybackParams_ATTRIBUTES, CVLPlaybackParams_RELATIONSHIPS)
};

using CVLPlaybackParamsRef = std::shared_ptr<CVLPlaybackParams>;
