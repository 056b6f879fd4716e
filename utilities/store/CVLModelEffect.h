#pragma once
// One stored effect.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLModelEffectList;
class CVLModelEffectParameter;
class CVLModelPractyxPreset;

class CVLModelEffect : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelEffect");

    static std::shared_ptr<CVLModelEffect> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);

    // The parameter with the key; none when the effect has none.
    std::shared_ptr<CVLModelEffectParameter> parameterForKey(const QString &key) const;
    // The effect's name and enabled state live in its parameters "name" and "enabled".
    QString name() const;
    bool enabled() const;

    QVariant type() const;
    pf::Status setType(const QVariant &value);
    QString uuid() const;
    pf::Status setUuid(const QString &value);

    std::shared_ptr<CVLModelPractyxPreset> presetMedia() const;
    pf::Status setPresetMedia(const std::shared_ptr<CVLModelPractyxPreset> &value);
    std::shared_ptr<CVLModelPractyxPreset> presetInput() const;
    pf::Status setPresetInput(const std::shared_ptr<CVLModelPractyxPreset> &value);
    std::shared_ptr<CVLModelEffectList> list() const;
    pf::Status setList(const std::shared_ptr<CVLModelEffectList> &value);
    QList<std::shared_ptr<CVLModelEffectParameter>> params() const;
    pf::Status addParamsObject(const std::shared_ptr<CVLModelEffectParameter> &value);
    pf::Status removeParamsObject(const std::shared_ptr<CVLModelEffectParameter> &value);
};

using CVLModelEffectRef = std::shared_ptr<CVLModelEffect>;
