#pragma once
// One per-song preset.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class CVLEqualizerData;
class CVLMediaItemLocalData;
class CVLModelEffect;
class CVLPlaybackParams;

class CVLModelPractyxPreset : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelPractyxPreset");

    // A new preset in the context with a new identifier and the parameter set
    // and equalizers it applies; none without a context.
    static std::shared_ptr<CVLModelPractyxPreset> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);

    QString uuid() const;
    pf::Status setUuid(const QString &value);
    QString name() const;
    pf::Status setName(const QString &value);
    QVariant buttonIndex() const;
    pf::Status setButtonIndex(const QVariant &value);
    QString buttonName() const; // kept in memory only
    pf::Status setButtonName(const QString &value);
    QString backgroundColorName() const;
    pf::Status setBackgroundColorName(const QString &value);
    QVariant holdDown() const;
    pf::Status setHoldDown(const QVariant &value);
    QVariant setTempo() const;
    pf::Status setSetTempo(const QVariant &value);
    QVariant setPitch() const;
    pf::Status setSetPitch(const QVariant &value);
    QVariant setMediaGainPan() const;
    pf::Status setSetMediaGainPan(const QVariant &value);
    QVariant setInputGainPan() const;
    pf::Status setSetInputGainPan(const QVariant &value);
    QVariant setMediaEq() const;
    pf::Status setSetMediaEq(const QVariant &value);
    QVariant setInputEq() const;
    pf::Status setSetInputEq(const QVariant &value);
    QVariant setMediaEffects() const;
    pf::Status setSetMediaEffects(const QVariant &value);
    QVariant setInputEffects() const;
    pf::Status setSetInputEffects(const QVariant &value);

    std::shared_ptr<CVLMediaItemLocalData> mild() const;
    pf::Status setMild(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLEqualizerData> mediaEqData() const;
    pf::Status setMediaEqData(const std::shared_ptr<CVLEqualizerData> &value);
    std::shared_ptr<CVLEqualizerData> inputEqData() const;
    pf::Status setInputEqData(const std::shared_ptr<CVLEqualizerData> &value);
    std::shared_ptr<CVLPlaybackParams> playbackParams() const;
    pf::Status setPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value);
    QList<std::shared_ptr<CVLModelEffect>> mediaEnabledEffects() const;
    pf::Status addMediaEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value);
    pf::Status removeMediaEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value);
    QList<std::shared_ptr<CVLModelEffect>> inputEnabledEffects() const;
    pf::Status addInputEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value);
    pf::Status removeInputEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value);
    // The identifiers of the enabled effects.
    QStringList mediaEffectUUIDs() const;
    QStringList inputEffectUUIDs() const;

    // The button's title: the name (also an empty one); without a name the
    // button index as a number; without both "".
    void updateButtonName();
    // Makes the parameter set and the two equalizers when they are missing.
    void makeMissingValues();

    const pf::KeyTable &keyTable() const override;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
};

using CVLModelPractyxPresetRef = std::shared_ptr<CVLModelPractyxPreset>;
