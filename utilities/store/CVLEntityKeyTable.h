#pragma once
// The key table of an entity class whose setters for some keys carry rules:
// the entity's own table with those keys' setters replaced. Kept per entity
// description, since the entity's entries address its attributes by position.
#include "ManagedObject.h"

#include <memory>
#include <typeinfo>

namespace CVLEntityKeyTable {

// `Class` only separates the tables of different classes.
template <class Class, class AddRules>
const pf::KeyTable &ruledKeyTable(const pf::ManagedObject &object, const pf::KeyTable &entityTable, AddRules addRules)
{
    return object.entity().keyTable(typeid(Class), [&entityTable, &addRules] {
        auto table = std::make_unique<pf::KeyTable>(pf::KeyTable::extending(entityTable));
        addRules(*table);
        return table;
    });
}

} // namespace CVLEntityKeyTable
