/*
 * Compares numbers held in QVariants, either exactly or within a tolerance. Equality settles
 * missing values first, then compares two integral types as 64-bit integers, and falls back to
 * doubles for any other pair.
 */
#include "NSNumber_Enhancements.h"

#include <cmath>

namespace NSNumber_Enhancements {
namespace {

bool isIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isUnsignedLarge(const QVariant &v)
{
    return (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) &&
           v.toULongLong() > quint64(std::numeric_limits<qint64>::max());
}

} // namespace

bool number(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && !b.isValid();
    if (isIntegral(a) && isIntegral(b)) {
        // Above the qint64 maximum toLongLong would wrap, so 18446744073709551615 would read as -1
        // and match it. Such a value can therefore equal only another one in that range, compared
        // unsigned.
        if (isUnsignedLarge(a) || isUnsignedLarge(b))
            return isUnsignedLarge(a) && isUnsignedLarge(b) && a.toULongLong() == b.toULongLong();
        return a.toLongLong() == b.toLongLong();
    }
    return a.toDouble() == b.toDouble();
}

bool isWithin(const QVariant &self, double tolerance, const QVariant &other)
{
    return std::fabs(self.toDouble() - other.toDouble()) <= tolerance;
}

} // namespace NSNumber_Enhancements
