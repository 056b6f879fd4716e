#pragma once
// Shared plumbing of the entity classes' plain accessors: reads and writes go
// through key-value coding, so a class that later takes over a key with its
// own setter is reached by the plain accessor too.
#include "Assert.h"
#include "ManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <utility>

namespace CVLStoredValues {

inline QVariant number(const pf::ManagedObject &object, const QString &key)
{
    auto value = object.valueForKey(key);
    return value ? *value : QVariant();
}

inline QString string(const pf::ManagedObject &object, const QString &key)
{
    const QVariant value = number(object, key);
    return value.isValid() ? value.toString() : QString();
}

inline QDateTime date(const pf::ManagedObject &object, const QString &key)
{
    return number(object, key).toDateTime();
}

inline QByteArray data(const pf::ManagedObject &object, const QString &key)
{
    return number(object, key).toByteArray();
}

// Null texts, invalid dates and null data are nil.
inline QVariant boxed(const QVariant &value)
{
    return value;
}
inline QVariant boxed(const QString &value)
{
    return value.isNull() ? QVariant() : QVariant(value);
}
inline QVariant boxed(const QDateTime &value)
{
    return value.isValid() ? QVariant(value) : QVariant();
}
inline QVariant boxed(const QByteArray &value)
{
    return value.isNull() ? QVariant() : QVariant(value);
}

// Writes of one of the object's own attributes, named by its class's `Keys`:
// only a value of another type is refused, and that is the caller's fault.
inline void checkWrite(const pf::Status &status, const pf::ManagedObject &object, const QString &key)
{
    PF_ASSERT(status.ok(), "%@.%@ refused a write: %@", object.className(), key, status.error().description());
}

// Through key-value coding, so that the class's rules for the key apply.
inline void setValue(pf::ManagedObject &object, const QString &key, const QVariant &value)
{
    checkWrite(object.setValueForKey(key, value), object, key);
}

// The stored value alone, unannounced (setPrimitiveValueForKey).
inline void setPrimitive(pf::ManagedObject &object, const QString &key, const QVariant &value)
{
    checkWrite(object.setPrimitiveValueForKey(key, value), object, key);
}

// The plain store of an attribute with its announcement, as a generated setter
// does; for setters that carry rules and must not run through key-value coding again.
inline void storeAnnounced(pf::ManagedObject &object, const QString &key, const QVariant &value)
{
    object.willChangeValueForKey(key);
    setPrimitive(object, key, value);
    object.didChangeValueForKey(key);
}

template <class T> std::shared_ptr<T> related(const pf::ManagedObject &object, const QString &key)
{
    return std::dynamic_pointer_cast<T>(object.objectForKey(key));
}

// Moves members of an ordered to-many within it, as the list operations of the
// records do: indexes outside the list are passed over and the target is
// clamped, so a stale selection moves what it still names.
inline pf::Status moveRelated(pf::ManagedObject &owner, const QString &key, const pf::IndexSet &indexes,
                              qsizetype toIndex)
{
    const qsizetype count = owner.objectsForKey(key).size();
    pf::IndexSet valid;
    indexes.forEach([&](qsizetype i) {
        if (i >= 0 && i < count)
            valid.add(i);
    });
    if (valid.isEmpty())
        return {};
    return owner.moveObjectsForKey(key, valid, std::clamp<qsizetype>(toIndex, 0, count - valid.count()));
}

// The list edits of the records that hold songs (configurations and
// playlists): members join, go in at indexes or leave one by one, stopping
// at the first the store refuses. Insertion pairs objects and indexes in
// order and goes no further than the shorter of the two.
template <class T>
pf::Status addRelated(pf::ManagedObject &owner, const QString &key, const QList<std::shared_ptr<T>> &objects)
{
    for (const auto &object : objects)
        if (const pf::Status s = owner.addObjectForKey(key, object); !s)
            return s;
    return {};
}

template <class T>
pf::Status insertRelated(pf::ManagedObject &owner, const QString &key, const QList<std::shared_ptr<T>> &objects,
                         const pf::IndexSet &indexes)
{
    const QList<qsizetype> at = indexes.toList();
    // One place per object: with more or fewer, some would be dropped unseen.
    if (!PF_ASSERT(objects.size() == at.size(), "inserting into %@: %lld objects for %lld places", key,
                   qint64(objects.size()), qint64(at.size())))
        return pf::Error::make(pf::kStoreErrorDomain, pf::StoreErrorValidation,
                               QStringLiteral("%1 objects for %2 places").arg(objects.size()).arg(at.size()));
    for (qsizetype i = 0; i < objects.size(); ++i)
        if (const pf::Status s = owner.insertObjectForKey(key, objects[i], at[i]); !s)
            return s;
    return {};
}

template <class T>
pf::Status removeRelated(pf::ManagedObject &owner, const QString &key, const QList<std::shared_ptr<T>> &objects)
{
    for (const auto &object : objects)
        if (const pf::Status s = owner.removeObjectForKey(key, object); !s)
            return s;
    return {};
}

// The model's own class needs no search of the class tree, and a song's
// thousands of marks are cast on every switch; a subclass still is found.
template <class T> const T *asModelClass(const pf::ManagedObject &object)
{
    if (typeid(object) == typeid(T))
        return static_cast<const T *>(&object);
    return dynamic_cast<const T *>(&object);
}

template <class T> T *asModelClass(pf::ManagedObject &object)
{
    return const_cast<T *>(asModelClass<T>(std::as_const(object)));
}

template <class T> std::shared_ptr<T> asModelClass(pf::ManagedObjectRef object)
{
    T *typed = object ? asModelClass<T>(*object) : nullptr;
    return typed ? std::shared_ptr<T>(std::move(object), typed) : nullptr;
}

template <class T> QList<std::shared_ptr<T>> relatedList(const pf::ManagedObject &object, const QString &key)
{
    const QList<pf::ManagedObjectRef> members = object.objectsForKey(key);
    QList<std::shared_ptr<T>> list;
    list.reserve(members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        // A song's marks are thousands of objects apart in memory.
        pf::ManagedObject::hintListAhead(members, i, pf::ManagedObject::Reads::Objects);
        if (auto typed = asModelClass<T>(members[i]))
            list.append(std::move(typed));
    }
    return list;
}

} // namespace CVLStoredValues
