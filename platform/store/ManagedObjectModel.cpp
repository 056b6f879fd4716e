/*
 * Describes stored data as entities with attributes and relationships, checks that the description
 * holds together, and reduces it to a hash that a store file can be compared with. The builder
 * methods append to lists that run in parallel, so one index found by name addresses both a
 * property's description and its initial value. A model is built first, then validated, then read.
 * Key tables are the exception: they are made on demand, possibly by several threads, behind a
 * lock with a lock-free path in front.
 */
#include "ManagedObjectModel.h"

#include "Object.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

namespace pf {

// Converts in place, so a caller that must keep the original passes a copy, as validate() does.
// Nil is accepted for every type, whether or not the attribute is optional.
bool AttributeDescription::coerce(QVariant &value) const
{
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr)
        return true;
    auto to = [&](QMetaType t) {
        if (value.metaType() == t)
            return true;
        // canConvert() only looks at the two types; convert() can still fail on the particular
        // value, so its result is the one returned.
        if (!value.canConvert(t))
            return false;
        return value.convert(t);
    };
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        // QVariant would parse text such as "12" into a number. The numeric and boolean kinds
        // refuse strings before that can happen.
        if (value.typeId() == QMetaType::QString)
            return false;
        // The three widths share one representation in memory: an int 5 given for an Integer16
        // becomes a qint64 5.
        return to(QMetaType::fromType<qint64>());
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
        if (value.typeId() == QMetaType::QString)
            return false;
        return to(QMetaType::fromType<double>());
    case AttributeType::Boolean:
        if (value.typeId() == QMetaType::QString)
            return false;
        return to(QMetaType::fromType<bool>());
    case AttributeType::String:
        // Strings, dates and binary data must arrive in exactly the right type. A QDate, for
        // instance, is refused for a Date, which wants a QDateTime.
        return value.typeId() == QMetaType::QString;
    case AttributeType::Date:
        return value.typeId() == QMetaType::QDateTime;
    case AttributeType::Binary:
        return value.typeId() == QMetaType::QByteArray;
    }
    return false;
}

EntityDescription::EntityDescription(QString name) : m_name(std::move(name)) {}

// Defined here because the header only forward-declares KeyTable, and destroying the unique_ptrs
// to it needs the complete type.
EntityDescription::~EntityDescription() = default;

// Tries the lock-free slots, then the map under the lock, and builds only when both miss. Two
// threads may build for the same class at once; the later one to insert drops its own table and
// returns the first. The map holds pointers, so a returned reference survives later insertions.
const KeyTable &EntityDescription::keyTable(std::type_index forClass,
                                            const std::function<std::unique_ptr<KeyTable>()> &build) const
{
    for (const auto &fast : m_fastKeyTables) {
        // Acquire pairs with the release store below, so a reader that sees the pointer also sees
        // the filled slot and its table.
        const KeyTableSlot *slot = fast.load(std::memory_order_acquire);
        if (!slot)
            break;
        if (slot->forClass == forClass)
            return *slot->table;
    }
    {
        std::lock_guard guard(m_keyTablesLock);
        if (auto it = m_keyTables.find(forClass); it != m_keyTables.end())
            return *it->second;
    }
    // Built without the lock: a builder may ask for another table of this entity.
    std::unique_ptr<KeyTable> table = build();
    std::lock_guard guard(m_keyTablesLock);
    auto [it, inserted] = m_keyTables.try_emplace(forClass, std::move(table));
    if (inserted && m_keyTableSlots.size() < kFastKeyTables) {
        // Only filled under the lock, in order, so readers stop at the first empty slot.
        m_keyTableSlots.push_back(std::make_unique<KeyTableSlot>(KeyTableSlot{forClass, it->second.get()}));
        // The vector may move its unique_ptrs when it grows, but the slots they point to stay put,
        // so published pointers remain good.
        m_fastKeyTables[m_keyTableSlots.size() - 1].store(m_keyTableSlots.back().get(), std::memory_order_release);
    }
    return *it->second;
}

EntityDescription &EntityDescription::addAttribute(AttributeDescription attribute)
{
    // Taken before the append, so the size is the position the attribute is about to get: the
    // third one added gets 2.
    m_attributeIndexes.insert(attribute.name, int(m_attributes.size()));
    QVariant initial = attribute.defaultValue;
    // A default that does not fit is reported by validate(), not here.
    attribute.coerce(initial);
    m_initial.values.append(initial);
    m_attributes.append(std::move(attribute));
    return *this;
}

EntityDescription &EntityDescription::addRelationship(RelationshipDescription relationship)
{
    // Each list in m_initial gains one entry here, in step with m_relationships. Missing one would
    // shift the state of the relationships added later.
    m_relationshipIndexes.insert(relationship.name, int(m_relationships.size()));
    m_initial.relations.append(QList<std::shared_ptr<ManagedObject>>());
    m_initial.noneLoaded.append(false);
    m_initial.allLoaded.append(true);
    m_initial.baselines.append(QList<qint64>());
    m_relationships.append(std::move(relationship));
    return *this;
}

EntityDescription &EntityDescription::setFactory(Factory factory)
{
    m_factory = std::move(factory);
    return *this;
}

// The pointer leads into the attribute list, so it must not be kept across a later addAttribute().
const AttributeDescription *EntityDescription::attribute(const QString &name) const
{
    const int i = attributeIndex(name);
    return i < 0 ? nullptr : &m_attributes[i];
}

const RelationshipDescription *EntityDescription::relationship(const QString &name) const
{
    const int i = relationshipIndex(name);
    return i < 0 ? nullptr : &m_relationships[i];
}

int EntityDescription::attributeIndex(const QString &name) const
{
    const int *found = m_attributeIndexes.find(name);
    return found ? *found : -1;
}

int EntityDescription::relationshipIndex(const QString &name) const
{
    const int *found = m_relationshipIndexes.find(name);
    return found ? *found : -1;
}

// The reference stays valid while more entities are added, since the vector holds pointers. Empty
// or repeated names are left for validate() to find.
EntityDescription &ManagedObjectModel::addEntity(const QString &name)
{
    m_entities.push_back(std::make_unique<EntityDescription>(name));
    return *m_entities.back();
}

const EntityDescription *ManagedObjectModel::entity(const QString &name) const
{
    for (const auto &e : m_entities)
        if (e->name() == name)
            return e.get();
    return nullptr;
}

QList<const EntityDescription *> ManagedObjectModel::entities() const
{
    QList<const EntityDescription *> list;
    for (const auto &e : m_entities)
        list.append(e.get());
    return list;
}

Status ManagedObjectModel::validate() const
{
    auto fail = [](const QString &text) { return Error::make(kStoreErrorDomain, StoreErrorInvalidModel, text); };
    QSet<QString> names;
    for (const auto &e : m_entities) {
        if (e->name().isEmpty() || names.contains(e->name()))
            return fail(QStringLiteral("Entity name \"%1\" is empty or used twice").arg(e->name()));
        names.insert(e->name());
        // Attributes and relationships share one set of keys, so a relationship may not reuse an
        // attribute's name within its entity.
        QSet<QString> keys;
        for (const auto &a : e->attributes()) {
            if (a.name.isEmpty() || keys.contains(a.name))
                return fail(QStringLiteral("Property \"%1.%2\" is empty or used twice").arg(e->name(), a.name));
            keys.insert(a.name);
            QVariant d = a.defaultValue;
            if (!a.coerce(d))
                return fail(QStringLiteral("Default of \"%1.%2\" does not fit its type").arg(e->name(), a.name));
        }
        for (const auto &r : e->relationships()) {
            if (r.name.isEmpty() || keys.contains(r.name))
                return fail(QStringLiteral("Property \"%1.%2\" is empty or used twice").arg(e->name(), r.name));
            keys.insert(r.name);
        }
    }
    // Runs after the entity names are known to be unique, so a lookup by name has only one
    // possible answer.
    for (const auto &e : m_entities) {
        for (const auto &r : e->relationships()) {
            const EntityDescription *dest = entity(r.destinationEntity);
            if (!dest)
                return fail(QStringLiteral("Relationship \"%1.%2\" leads to unknown entity \"%3\"")
                                .arg(e->name(), r.name, r.destinationEntity));
            if (r.ordered && !r.toMany)
                return fail(QStringLiteral("Relationship \"%1.%2\" is ordered but to-one").arg(e->name(), r.name));
            if (r.inverseName.isEmpty())
                continue;
            const RelationshipDescription *inv = dest->relationship(r.inverseName);
            // The two sides must name each other. If A.b leads to B with inverse "a", then B.a
            // must lead to A with inverse "b".
            if (!inv || inv->inverseName != r.name || inv->destinationEntity != e->name())
                return fail(QStringLiteral("Relationship \"%1.%2\" and its inverse \"%3\" do not match")
                                .arg(e->name(), r.name, r.inverseName));
        }
    }
    return {};
}

QString ManagedObjectModel::versionHash() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto add = [&](const QString &s) {
        hash.addData(s.toUtf8());
        // The separator marks where one entry ends, so that neighbouring entries cannot run
        // together into the same bytes as a different model.
        hash.addData(QByteArrayView("\x1f", 1));
    };
    std::vector<const EntityDescription *> sorted;
    for (const auto &e : m_entities)
        sorted.push_back(e.get());
    // Entities and their properties are hashed in name order, so declaring them in another order
    // leaves the hash unchanged.
    std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->name() < b->name(); });
    for (const EntityDescription *e : sorted) {
        add(QStringLiteral("E:") + e->name());
        // A copy, because sorting the entity's own list would break the positions its name index
        // refers to.
        auto attrs = e->attributes();
        std::sort(attrs.begin(), attrs.end(), [](auto &a, auto &b) { return a.name < b.name; });
        for (const auto &a : attrs) {
            if (a.transient)
                continue;
            // An optional string "title" adds "A:title:7:1". The type enters as its enum number,
            // so reordering AttributeType would change the hash of existing models. Default values
            // do not enter.
            add(QStringLiteral("A:%1:%2:%3").arg(a.name).arg(int(a.type)).arg(a.optional));
        }
        auto rels = e->relationships();
        std::sort(rels.begin(), rels.end(), [](auto &a, auto &b) { return a.name < b.name; });
        // The delete rule and the optional flag of a relationship are left out, so changing them
        // keeps the hash.
        for (const auto &r : rels)
            add(QStringLiteral("R:%1:%2:%3:%4:%5")
                    .arg(r.name, r.destinationEntity, r.inverseName)
                    .arg(r.toMany)
                    .arg(r.ordered));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace pf
