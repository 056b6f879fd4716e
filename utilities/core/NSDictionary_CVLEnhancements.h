#pragma once
// Tolerant dictionary access: a missing key or a null placeholder is not a failure.
#include <QVariantMap>

namespace NSDictionary_CVLEnhancements {

// The null placeholder object, and whether `value` holds it.
QVariant nullPlaceholder();
bool isNullPlaceholder(const QVariant &value);

// The value, or none when the key is absent or holds the null placeholder.
QVariant objectForKeyNULLToNil(const QVariantMap &self, const QString &key);

// The value whatever its type (the null placeholder included), or `defaultValue`
// when the key is absent.
QVariant stringValueForKey(const QVariantMap &self, const QString &key, const QVariant &defaultValue);

// The value's 32-bit integer value (wider numbers are cut to 32 bits, texts are
// parsed), or `defaultValue` when the key is absent.
qint32 integerValueForKey(const QVariantMap &self, const QString &key, qint32 defaultValue);

// The 32-bit integer value of a number or text, as the platform's intValue reads it.
qint32 intValue(const QVariant &value);

// Removes the key when present; a null key does nothing.
void safeRemoveObjectForKey(QVariantMap &self, const QString &key);

} // namespace NSDictionary_CVLEnhancements
