#pragma once
// The key table of an entity class whose setters for some keys carry rules:
// the entity's own table with those keys' setters replaced. Kept per entity
// description, since the entity's entries address its attributes by position.
#include "ManagedObject.h"

#include <initializer_list>
#include <memory>
#include <typeinfo>

namespace CVLEntityKeyTable {

// `Class` only separates the tables of different classes. An object no context
// made has no entity yet, so it answers the plain table.
template <class Class, class AddRules>
const pf::KeyTable &ruledKeyTable(const pf::ManagedObject &object, const pf::KeyTable &entityTable, AddRules addRules)
{
    if (!object.objectID().isValid())
        return entityTable;
    return object.entity().keyTable(typeid(Class), [&entityTable, &addRules] {
        auto table = std::make_unique<pf::KeyTable>(pf::KeyTable::extending(entityTable));
        addRules(*table);
        return table;
    });
}

// The reader a rule keeps for one of the entity's stored attributes: the
// table's own, which finds the value by position rather than looking the name
// up at every read (a filter or a sort reads thousands of them).
[[nodiscard]] inline pf::KeyTable::Getter storedValueGetter(const pf::KeyTable &table, const QString &key)
{
    if (const pf::KeyTable::Entry *plain = table.find(key); plain && plain->get)
        return plain->get;
    return [key](const pf::Object &o) { return static_cast<const pf::ManagedObject &>(o).primitiveValueForKey(key); };
}

// Each of `keys` keeps its setter and afterwards runs `follow` on the object,
// for values derived from stored ones that must track every write, whoever makes it.
template <class Class>
void followWrites(pf::KeyTable &table, std::initializer_list<QString> keys, void (Class::*follow)())
{
    for (const QString &key : keys) {
        const pf::KeyTable::Entry *plain = table.find(key);
        if (!plain || !plain->set)
            continue;
        table.addEntry(key, plain->get,
                       [set = plain->set, follow](pf::Object &o, const QString &k, const QVariant &v) -> pf::Status {
                           const pf::Status s = set(o, k, v);
                           (static_cast<Class &>(o).*follow)();
                           return s;
                       });
    }
}

} // namespace CVLEntityKeyTable
