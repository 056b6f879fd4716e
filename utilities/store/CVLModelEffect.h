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
#include <QVariantMap>

#include <memory>

class CVLModelEffectList;
class CVLUUID;
class CVLModelEffectParameter;
class CVLModelPractyxPreset;

class CVLModelEffect : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelEffect");

    static std::shared_ptr<CVLModelEffect> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);

    // The parameter with the key; none when the effect has none.
    [[nodiscard]] std::shared_ptr<CVLModelEffectParameter> parameterForKey(const QString &key) const;
    // The same, made with `value` (a number into "paramNumber", a text into
    // "paramString") when missing and `createIfMissing`. An empty key gives none.
    std::shared_ptr<CVLModelEffectParameter> parameterForKey(const QString &key, bool createIfMissing,
                                                             const QVariant &value);
    // The effect's name and enabled state live in its parameters "name" and "enabled".
    [[nodiscard]] QString name() const;
    [[nodiscard]] bool enabled() const;
    // Writes into the existing "enabled" parameter; nothing without one.
    void setEnabled(bool enabled);
    // The enabled state an effect dictionary holds, without a store.
    [[nodiscard]] static bool enabledFromDictionary(const QVariant &dictionary);
    // "type" as an unsigned number (0 when missing).
    [[nodiscard]] quint32 typeAsEnum() const;
    // The parsed identity; none when "uuid" is missing or empty.
    [[nodiscard]] std::shared_ptr<CVLUUID> uuidAsUUID() const;

    // The effect dictionary: "type", "uuid", and "params" when there are any.
    [[nodiscard]] QVariantMap asDictionary() const;
    // Missing "type" or "uuid" reset to the defaults; each parameter entry with
    // a "paramKey" updates (or makes) that parameter; others stay untouched.
    void updateFromDictionary(const QVariant &dictionary);

    CVL_STORED_KEYS(CVLModelEffect_ATTRIBUTES, CVLModelEffect_RELATIONSHIPS)
};

using CVLModelEffectRef = std::shared_ptr<CVLModelEffect>;
