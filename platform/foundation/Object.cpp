/*
 * Reads and writes properties by name. A read looks the key up in the table of the object's class
 * and runs the getter found there; a dotted path repeats this, each result becoming the target of
 * the next key. A write along a path reaches objects directly, but maps are values, so changed
 * copies travel back up and are stored under the first key. A nil step ends a path quietly.
 * Unknown keys, and nil for a key that cannot hold it, go through virtual hooks that report an
 * error by default.
 */
#include "Object.h"

#include <cxxabi.h>
#include <typeinfo>

namespace pf {

namespace {
// The constant exists to have the lambda run during static initialization.
const int kMetaTypesRegistered = [] {
    qRegisterMetaType<pf::ObjectRef>("pf::ObjectRef");
    qRegisterMetaType<pf::Null>("pf::Null");
    return 0;
}();

Error kvcError(qint64 code, const QString &text)
{
    return Error::make(kKeyValueCodingErrorDomain, code, text);
}

QString typeName(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("nil");
    return QString::fromLatin1(value.metaType().name());
}

// Compares the exact type instead of asking for a conversion: Qt converts between maps and hashes,
// and the two would no longer be told apart.
bool isMap(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<QVariantMap>();
}
bool isHash(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<QVariantHash>();
}
bool isList(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<QVariantList>();
}

// Writes `value` at components[index..] below `target`, in place for maps.
// `changed` tells the caller whether `target` itself must be written back.
Status setAlongPath(QVariant &target, const QStringList &components, qsizetype index, const QVariant &value,
                    bool &changed)
{
    changed = false;
    if (isNilOrNull(target))
        return {}; // nothing to write into, as with a message to nil
    if (isObject(target)) {
        const ObjectRef object = objectFromVariant(target);
        if (!object)
            return {};
        // The object takes over the rest of the path. It is shared, so the write lands in place
        // and `changed` stays false: the holder need not store it again.
        return object->setValueForKeyPath(components.mid(index).join(QLatin1Char('.')), value);
    }
    if (isMap(target) || isHash(target)) {
        const QString &key = components.at(index);
        const bool hash = isHash(target);
        // Only the container of the target's own kind is filled, and the same kind is written
        // back.
        QVariantMap map = hash ? QVariantMap() : target.toMap();
        QVariantHash table = hash ? target.toHash() : QVariantHash();
        if (index == components.size() - 1) {
            // Nil takes the key out of the map, whereas Null is stored as a value.
            if (isNil(value)) {
                hash ? void(table.remove(key)) : void(map.remove(key));
            } else {
                hash ? void(table.insert(key, value)) : void(map.insert(key, value));
            }
        } else {
            QVariant inner = hash ? table.value(key) : map.value(key);
            bool innerChanged = false;
            const Status s = setAlongPath(inner, components, index + 1, value, innerChanged);
            if (!s)
                return s;
            // The step below ended in nil or in an object. A missing inner map is therefore not
            // created, and the write succeeds without effect.
            if (!innerChanged)
                return {};
            hash ? void(table.insert(key, inner)) : void(map.insert(key, inner));
        }
        target = hash ? QVariant(table) : QVariant(map);
        changed = true;
        return {};
    }
    return kvcError(
        KeyValueCodingNotAnObject,
        QStringLiteral("cannot set key \"%1\" on a value of type %2").arg(components.at(index), typeName(target)));
}
} // namespace

// ---- variants ----

QVariant toVariant(const ObjectRef &object)
{
    // An empty pointer becomes nil here, but a QVariant made elsewhere may hold an empty
    // ObjectRef, so code that finds isObject true still tests the pointer.
    if (!object)
        return {};
    return QVariant::fromValue(object);
}

ObjectRef objectFromVariant(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<ObjectRef>())
        return {};
    return value.value<ObjectRef>();
}

QVariant nullVariant()
{
    return QVariant::fromValue(Null{});
}

bool isNull(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<Null>();
}

bool isNil(const QVariant &value)
{
    return !value.isValid();
}

bool isNilOrNull(const QVariant &value)
{
    return isNil(value) || isNull(value);
}

bool isObject(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<ObjectRef>();
}

// ---- key tables ----

void KeyTable::addEntry(const QString &key, Getter getter, Setter setter)
{
    // Replaces an entry that is there already, so a class extending its base's table can redefine
    // an inherited key.
    m_entries.assign(key, Entry{std::move(getter), std::move(setter)});
}

const KeyTable::Entry *KeyTable::find(const QString &key) const
{
    return m_entries.find(key);
}

QStringList KeyTable::keys() const
{
    QStringList list;
    list.reserve(qsizetype(m_entries.size()));
    for (const auto &[key, entry] : m_entries)
        list.append(key);
    // The table's own order is unspecified; sorting makes the list the same each time.
    list.sort();
    return list;
}

Status KeyTable::nilValue(Object &o, const QString &key)
{
    // Goes through the virtual hook, so a class can store a default of its own instead of failing.
    return o.setNilValueForKey(key);
}

Status KeyTable::mismatch(Object &o, const QString &key, const QVariant &value)
{
    return kvcError(
        KeyValueCodingTypeMismatch,
        QStringLiteral("%1: a value of type %2 does not fit key \"%3\"").arg(o.className(), typeName(value), key));
}

Status KeyTable::refused(Object &o, const QString &key)
{
    return kvcError(KeyValueCodingTypeMismatch,
                    QStringLiteral("%1: the value for key \"%2\" was refused").arg(o.className(), key));
}

// ---- object ----

QString Object::className() const
{
    // Gives the dynamic type; inside a constructor or destructor that is the class being built or
    // torn down, not the final one.
    const char *mangled = typeid(*this).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    // The demangler allocates with malloc; a null pointer after a failure is fine for free.
    std::free(demangled);
    // Drop namespaces; template arguments (rare here) keep theirs.
    const qsizetype bracket = name.indexOf(QLatin1Char('<'));
    // Searches backwards from just before the bracket, as a negative offset from the end. For
    // "pf::Box<pf::Null>", 17 long with the bracket at 7, the offset is -11, position 6; "::" is
    // found at 2 and "Box<pf::Null>" remains.
    const qsizetype cut = name.lastIndexOf(QLatin1String("::"), bracket < 0 ? -1 : bracket - name.size() - 1);
    return cut < 0 ? name : name.mid(cut + 2);
}

QString Object::description() const
{
    return QStringLiteral("<%1: 0x%2>").arg(className()).arg(quintptr(this), 0, 16);
}

const KeyTable &Object::classKeyTable()
{
    // Empty, the root that other tables extend. Being local, it is built on first use, whatever
    // the order of static initialization.
    static const KeyTable table;
    return table;
}

Result<QVariant> Object::valueForKey(const QString &key) const
{
    // Getters cast the object to the class they were added for without a check, so keyTable() must
    // answer with a table of this object's class or one of its bases.
    const KeyTable::Entry *entry = keyTable().find(key);
    if (!entry || !entry->get)
        return valueForUndefinedKey(key);
    return entry->get(*this);
}

Result<QVariant> Object::valueForKeyPath(const QString &keyPath) const
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return valueForKey(keyPath);
    Result<QVariant> first = valueForKey(keyPath.left(dot));
    if (!first)
        return first;
    // Qualified because the member function of the same name hides the free one.
    return pf::valueForKeyPath(*first, keyPath.mid(dot + 1));
}

Status Object::setValueForKeyPath(const QString &keyPath, const QVariant &value)
{
    const QStringList components = keyPath.split(QLatin1Char('.'));
    if (components.size() == 1)
        return setValueForKey(keyPath, value);
    Result<QVariant> first = valueForKey(components.first());
    if (!first)
        return first.error();
    // A copy that setAlongPath may change. For "info.a.b" set to 5 with info {a: {b: 1}}, index 1
    // takes out {b: 1}, index 2 makes it {b: 5}, and {a: {b: 5}} is then set for "info", so its
    // setter sees the whole new map.
    QVariant holder = *first;
    bool changed = false;
    const Status s = setAlongPath(holder, components, 1, value, changed);
    if (!s)
        return s;
    if (changed)
        return setValueForKey(components.first(), holder);
    return {};
}

Result<QVariant> Object::valueForUndefinedKey(const QString &key) const
{
    return kvcError(KeyValueCodingUndefinedKey, QStringLiteral("%1 has no key \"%2\"").arg(className(), key));
}

Status Object::setValueForUndefinedKey(const QString &key, const QVariant &)
{
    return kvcError(KeyValueCodingUndefinedKey, QStringLiteral("%1 has no key \"%2\"").arg(className(), key));
}

Status Object::setNilValueForKey(const QString &key)
{
    return kvcError(KeyValueCodingNilValue, QStringLiteral("%1: key \"%2\" cannot be nil").arg(className(), key));
}

Status Object::validateValueForKey(QVariant &, const QString &)
{
    return {};
}

// ---- free functions ----

Result<QVariant> valueForKey(const QVariant &target, const QString &key)
{
    if (isNilOrNull(target))
        return QVariant();
    if (isObject(target)) {
        const ObjectRef object = objectFromVariant(target);
        // An object answers through its own table and hooks; an empty reference reads as nil.
        return object ? object->valueForKey(key) : Result<QVariant>(QVariant());
    }
    if (isMap(target))
        return target.toMap().value(key);
    if (isHash(target))
        return target.toHash().value(key);
    if (isList(target)) {
        QVariantList out;
        const QVariantList in = target.toList();
        out.reserve(in.size());
        for (const QVariant &item : in) {
            Result<QVariant> v = valueForKey(item, key);
            // One element without the key fails the whole list.
            if (!v)
                return v;
            // Null stands in for nil, so the result keeps the length of the list and each value
            // its position.
            out.append(isNil(*v) ? nullVariant() : *v);
        }
        return QVariant(out);
    }
    return kvcError(KeyValueCodingNotAnObject,
                    QStringLiteral("a value of type %1 has no key \"%2\"").arg(typeName(target), key));
}

Result<QVariant> valueForKeyPath(const QVariant &target, const QString &keyPath)
{
    QVariant current = target;
    qsizetype start = 0;
    while (true) {
        if (isNilOrNull(current))
            return QVariant();
        const qsizetype dot = keyPath.indexOf(QLatin1Char('.'), start);
        // For "a.bc" the first turn has start 0 and dot 1 and takes "a"; the second has start 2
        // and no dot, and length -1 takes the rest, "bc".
        const QString key = keyPath.mid(start, dot < 0 ? -1 : dot - start);
        Result<QVariant> next = valueForKey(current, key);
        if (!next || dot < 0)
            return next;
        current = *next;
        start = dot + 1;
    }
}

} // namespace pf
