#pragma once
// The key table of an entity class whose setters for some keys carry rules:
// the entity's own table with those keys' setters replaced. Kept per entity
// description, since the entity's entries address its attributes by position.
#include "ManagedObject.h"

#include <map>
#include <memory>
#include <mutex>

namespace CVLEntityKeyTable {

// `Class` only separates the tables of different classes.
template <class Class, class AddRules>
const pf::KeyTable &ruledKeyTable(const pf::ManagedObject &object, const pf::KeyTable &entityTable, AddRules addRules)
{
    static std::mutex lock;
    static std::map<const pf::EntityDescription *, std::unique_ptr<pf::KeyTable>> tables;
    std::lock_guard guard(lock);
    auto &slot = tables[&object.entity()];
    if (!slot) {
        slot = std::make_unique<pf::KeyTable>(pf::KeyTable::extending(entityTable));
        addRules(*slot);
    }
    return *slot;
}

} // namespace CVLEntityKeyTable
