#pragma once
// A value transformer for bindings that must show nothing, whatever the value.
#include <QString>
#include <QVariant>

class CVLTransformToEmptyString {
public:
    static QMetaType transformedValueClass() { return QMetaType::fromType<QString>(); }
    static bool allowsReverseTransformation() { return false; }
    QVariant transformedValue(const QVariant &) const { return QString(QLatin1String("")); }
};
