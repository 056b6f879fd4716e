/*
 * Reads values from variant maps without failing on missing keys, and converts variants to 32-bit
 * integers. The lookups differ in what they treat as absent: objectForKeyNULLToNil also drops the
 * null placeholder, while the two with a default use it only when the key itself is missing.
 * integerValueForKey leaves the conversion to intValue.
 */
#include "NSDictionary_CVLEnhancements.h"

#include "Object.h"

#include <cmath>
#include <limits>

namespace NSDictionary_CVLEnhancements {

QVariant nullPlaceholder()
{
    return pf::nullVariant();
}

bool isNullPlaceholder(const QVariant &value)
{
    return pf::isNull(value);
}

QVariant objectForKeyNULLToNil(const QVariantMap &self, const QString &key)
{
    const QVariant value = self.value(key);
    return isNullPlaceholder(value) ? QVariant() : value;
}

QVariant stringValueForKey(const QVariantMap &self, const QString &key, const QVariant &defaultValue)
{
    const auto it = self.constFind(key);
    return it == self.constEnd() ? defaultValue : *it;
}

qint32 integerValueForKey(const QVariantMap &self, const QString &key, qint32 defaultValue)
{
    const auto it = self.constFind(key);
    // A present value of a type that intValue does not handle, such as a list, gives 0 and not
    // `defaultValue`.
    return it == self.constEnd() ? defaultValue : intValue(*it);
}

qint32 intValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Keeps the low 32 bits: 4294967297 becomes 1 and 3000000000 becomes -1294967296.
        return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return static_cast<qint32>(static_cast<quint32>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Tested before the cast, which is undefined for values outside the range. Other values
        // lose their fraction, so -1.9 gives -1.
        if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0)
            return std::numeric_limits<qint32>::min();
        return static_cast<qint32>(d);
    }
    case QMetaType::QString: {
        // Leading blanks, an optional sign and digits; the rest is ignored and an
        // overflow saturates.
        const QString s = value.toString();
        qsizetype i = 0;
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        bool negative = false;
        if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+')))
            negative = s.at(i++) == QLatin1Char('-');
        qint64 v = 0;
        for (; i < s.size() && s.at(i).unicode() >= '0' && s.at(i).unicode() <= '9'; ++i) {
            v = v * 10 + (s.at(i).unicode() - '0');
            // Stopping here keeps `v` far from overflowing, while 2147483648 still passes so that
            // its negative can be represented. "99999999999" stops at 9999999999 and is then
            // limited to 2147483647.
            if (v > qint64(std::numeric_limits<qint32>::max()) + 1)
                break;
        }
        if (negative)
            v = -v;
        if (v > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
        if (v < std::numeric_limits<qint32>::min())
            return std::numeric_limits<qint32>::min();
        return static_cast<qint32>(v);
    }
    default:
        return 0;
    }
}

void safeRemoveObjectForKey(QVariantMap &self, const QString &key)
{
    if (key.isNull())
        return;
    self.remove(key);
}

} // namespace NSDictionary_CVLEnhancements
