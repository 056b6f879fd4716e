#pragma once
// One stored effect.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"
#include "CVLModelEffect_Keys.h"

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

    CVL_STORED_KEYS(CVLModelEffect_ATTRIBUTES, CVLModelEffect_RELATIONSHIPS)
};

using CVLModelEffectRef = std::shared_ptr<CVLModelEffect>;
