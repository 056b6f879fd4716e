#pragma once
// Value transformers for bindings: an object turning a model value into what
// a control shows (and back, when it allows), and the registry of named ones
// that bind options refer to by name.
#include "Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class CVLValueTransformer : public pf::Object {
public:
    using Transform = std::function<QVariant(const QVariant &)>;

    // A transformer from closures; without a reverse closure it does not reverse.
    static std::shared_ptr<CVLValueTransformer> withBlocks(Transform forward, Transform reverse = {});

    [[nodiscard]] virtual QVariant transformedValue(const QVariant &value) const;
    [[nodiscard]] virtual bool allowsReverseTransformation() const;
    // Only asked when reversing is allowed; the value untouched otherwise.
    [[nodiscard]] virtual QVariant reverseTransformedValue(const QVariant &value) const;

    // The registry. Registering under a name already used replaces it; an
    // empty transformer removes the name. Safe from any thread.
    static void setValueTransformer(const std::shared_ptr<CVLValueTransformer> &transformer, const QString &name);
    static std::shared_ptr<CVLValueTransformer> valueTransformerForName(const QString &name);
    static QStringList valueTransformerNames();

private:
    Transform m_forward;
    Transform m_reverse;
};

// Names of the transformers registered from the start.
inline const QString NSNegateBooleanTransformerName = QStringLiteral("NSNegateBoolean");
inline const QString NSIsNilTransformerName = QStringLiteral("NSIsNil");
inline const QString NSIsNotNilTransformerName = QStringLiteral("NSIsNotNil");
