#pragma once
// One stored effect parameter.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"
#include "CVLModelEffectParameter_Keys.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class CVLModelEffect;

class CVLModelEffectParameter : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelEffectParameter");
    // Posted when the number of an "enabled" parameter is set: object the
    // parameter; "effect", "list" and the new-value key (the null marker when absent).
    static inline const QString kEnableChangeNotification =
        QStringLiteral("kCVLModelEffectParameterEnableChangeNotification");

    static std::shared_ptr<CVLModelEffectParameter>
    createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);

    CVL_STORED_KEYS(CVLModelEffectParameter_ATTRIBUTES, CVLModelEffectParameter_RELATIONSHIPS)

    [[nodiscard]] const pf::KeyTable &keyTable() const override;

    // The parameter dictionary: "paramKey", "paramNumber", "paramString" when set.
    [[nodiscard]] QVariantMap asDictionary() const;
    // Missing keys reset to the defaults; equal values are not written again. A
    // number that is not finite is refused and the stored number stays.
    void updateFromDictionary(const QVariant &dictionary);

private:
    void postEnableChange(const QVariant &number);
};

using CVLModelEffectParameterRef = std::shared_ptr<CVLModelEffectParameter>;
