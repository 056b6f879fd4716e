#pragma once
// Small readers and writers shared by the song record's categories. They work on
// any stored song through its attributes, so the categories do not depend on how
// the record class itself is put together.
#include "CVLStoredValues.h"
#include "ManagedObject.h"

#include <QString>
#include <QVariant>

namespace CVLMediaItemLocalData_Values {

// Stored number of `key`, or `fallback` when none is stored.
inline double doubleValue(const pf::ManagedObject &object, const QString &key, double fallback = 0.0)
{
    const QVariant v = object.primitiveValueForKey(key);
    return v.isValid() && !v.isNull() ? v.toDouble() : fallback;
}

inline float floatValue(const pf::ManagedObject &object, const QString &key, float fallback = 0.0f)
{
    const QVariant v = object.primitiveValueForKey(key);
    return v.isValid() && !v.isNull() ? v.toFloat() : fallback;
}

inline qint64 integerValue(const pf::ManagedObject &object, const QString &key, qint64 fallback = 0)
{
    const QVariant v = object.primitiveValueForKey(key);
    return v.isValid() && !v.isNull() ? v.toLongLong() : fallback;
}

inline bool boolValue(const pf::ManagedObject &object, const QString &key)
{
    return object.primitiveValueForKey(key).toBool();
}

inline bool hasValue(const pf::ManagedObject &object, const QString &key)
{
    const QVariant v = object.primitiveValueForKey(key);
    return v.isValid() && !v.isNull();
}

using CVLStoredValues::storeAnnounced;

// A to-one relationship's object, or null.
inline pf::ManagedObjectRef relatedObject(const pf::ManagedObject &object, const QString &key)
{
    return object.entity().relationship(key) ? object.objectForKey(key) : nullptr;
}

} // namespace CVLMediaItemLocalData_Values
