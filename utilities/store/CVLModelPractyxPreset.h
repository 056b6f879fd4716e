#pragma once
// One per-song preset.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"
#include "CVLModelPractyxPreset_Keys.h"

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

    CVL_STORED_KEYS(CVLModelPractyxPreset_ATTRIBUTES, CVLModelPractyxPreset_RELATIONSHIPS)

    QString buttonName() const; // kept in memory only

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
