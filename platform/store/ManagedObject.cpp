/*
 * Implements stored objects whose attributes and relationships are laid out by an entity
 * description: values and related objects sit in lists indexed by their position in that
 * description. Rows and relations load late, through fireFault() and ensureRelationLoaded(), from
 * a context that is held weakly and may be gone. Relationship edits are checked first, then go
 * through relate() and unrelate(), which change both sides one list at a time and announce the
 * change to observers. Edits end by recording the changed key and telling the entity and the
 * context. ChangedKeys packs those keys into bits numbered by the same description.
 */
#include "ManagedObject.h"

#include "Assert.h"
#include "Log.h"
#include "ManagedObjectContext.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace pf {

QString ManagedObjectID::uriRepresentation() const
{
    return QStringLiteral("x-pfstore:///%1/%2%3")
        .arg(m_entity, m_temporary ? QStringLiteral("t") : QStringLiteral("p"))
        .arg(m_key);
}

namespace {

Error propertyError(qint64 code, const QString &text)
{
    return Error::make(kKeyValueCodingErrorDomain, code, text);
}

} // namespace

// The key table of an entity, built once from its description.
const KeyTable &ManagedObject::keyTable() const
{
    // Without an entity there are no described properties, so the object answers to the plain
    // Object keys alone.
    if (!m_entity)
        return Object::classKeyTable();
    // The builder captures the entity and the accessors capture just an index; the object comes in
    // as an argument. No single object is tied to the table, so objects of the same entity can
    // share it.
    const EntityDescription *entity = m_entity;
    return m_entity->keyTable(typeid(ManagedObject), [entity] {
        auto table = std::make_unique<KeyTable>(KeyTable::extending(Object::classKeyTable()));
        for (int i = 0; i < entity->attributes().size(); ++i)
            table->addEntry(
                entity->attributes()[i].name,
                [i](const Object &o) { return static_cast<const ManagedObject &>(o).attributeValue(i); },
                [i](Object &o, const QString &, const QVariant &v) {
                    // Passing false means setAttributeValue sends no notice of its own for a write
                    // that comes through the table.
                    return static_cast<ManagedObject &>(o).setAttributeValue(i, v, false);
                });
        for (int i = 0; i < entity->relationships().size(); ++i)
            table->addEntry(
                entity->relationships()[i].name,
                [i](const Object &o) { return static_cast<const ManagedObject &>(o).relationshipValue(i); },
                [i](Object &o, const QString &, const QVariant &v) {
                    return static_cast<ManagedObject &>(o).setRelationshipValue(i, v);
                });
        return table;
    });
}

ManagedObject::~ManagedObject() = default;

bool ManagedObject::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // Relationship edits announce themselves, with indexes where ordered.
    if (m_entity && m_entity->relationship(key))
        return false;
    return Object::automaticallyNotifiesObserversForKey(key);
}

QString ManagedObject::description() const
{
    // Reads only the entity, the ID and the fault flag, so describing a fault does not load it.
    // The load failures logged below rely on that.
    return QStringLiteral("<%1 %2%3>")
        .arg(m_entity ? m_entity->name() : className(), m_id.uriRepresentation(),
             m_isFault ? QStringLiteral(" fault") : QString());
}

// Loads the row at the first read that needs it. It is const because getters call it; the loaded
// state counts as a cache, hence the const_casts. When the context is gone the object merely stops
// being a fault and keeps the values it has.
void ManagedObject::fireFault() const
{
    if (!m_isFault)
        return;
    // Cleared before the load, so a getter called while the row is being filled in, or from
    // awakeFromFetch, does not start the load again. A load that fails is logged and not repeated,
    // for the same reason.
    m_isFault = false;
    if (auto context = m_context.lock()) {
        if (Status s = context->loadFaultedRow(const_cast<ManagedObject &>(*this)); !s)
            PF_LOG(QStringLiteral("Cannot load %1: %2").arg(description(), s.error().description()));
        const_cast<ManagedObject *>(this)->awakeFromFetch();
    }
}

// Fills one relationship's list at its first use. Keys fetched ahead are resolved through the
// context without asking for the relation again; otherwise the context loads it. Code that touches
// m_relations directly has to call this first, or it would take a list not yet loaded for an empty
// one.
void ManagedObject::ensureRelationLoaded(int index) const
{
    if (m_relationLoaded.at(index))
        return;
    // Set before loading so that a nested call for the same relationship returns at once instead
    // of recursing.
    m_relationLoaded[index] = true;
    if (auto context = m_context.lock()) {
        QList<ManagedObjectRef> loaded;
        // The list of prefetched keys may be shorter than the list of relationships, and an entry
        // may be unset, so both are tested.
        if (index < m_prefetchedKeys.size() && m_prefetchedKeys[index])
            context->objectsForKeys(m_entity->relationships()[index].destinationEntity, *m_prefetchedKeys[index],
                                    loaded);
        else if (Status s = context->loadRelation(*this, index, loaded); !s)
            PF_LOG(QStringLiteral("Cannot load %1 of %2: %3")
                       .arg(m_entity->relationships()[index].name, description(), s.error().description()));
        context->setLoadedRelation(*this, index, loaded);
    }
}

QVariant ManagedObject::attributeValue(int index) const
{
    fireFault();
    return m_values.at(index);
}

// Converts the value to the attribute's type, stores it and records the change. A value that
// cannot be converted leaves the stored one as it was. Equal values are not filtered out: writing
// the same value again still marks the key changed.
Status ManagedObject::setAttributeValue(int index, QVariant value, bool announce)
{
    fireFault();
    const AttributeDescription &a = m_entity->attributes()[index];
    // The different forms of null become one, an invalid QVariant, before conversion and storage.
    if (isNull(value))
        value = QVariant();
    if (!a.coerce(value))
        return propertyError(KeyValueCodingTypeMismatch,
                             QStringLiteral("%1.%2 cannot hold a %3").arg(m_entity->name(), a.name, value.typeName()));
    if (announce)
        changeValue(a.name, m_values[index], value);
    else
        m_values[index] = value;
    // A transient attribute stays out of m_changedKeys and the context is not told; just the
    // entity learns that something changed.
    if (!a.transient)
        markChanged(a.name);
    else
        m_entity->noteChange();
    return {};
}

// Answers for attributes only: a relationship name or an unknown key gives an invalid QVariant
// rather than an error, while the setter below reports the unknown key.
QVariant ManagedObject::primitiveValueForKey(const QString &key) const
{
    const int i = m_entity ? m_entity->attributeIndex(key) : -1;
    if (i < 0)
        return {};
    fireFault();
    return m_values.at(i);
}

Status ManagedObject::setPrimitiveValueForKey(const QString &key, const QVariant &value)
{
    const int i = m_entity ? m_entity->attributeIndex(key) : -1;
    if (i < 0)
        return propertyError(KeyValueCodingUndefinedKey,
                             QStringLiteral("%1 has no attribute \"%2\"").arg(className(), key));
    return setAttributeValue(i, value, false);
}

// Replaces the whole row in the order of the entity's attributes. It works in two passes: the
// first converts every value in a copy, the second compares and records. A bad value at any place
// thus returns an error with the object untouched. Observers get no notice of the new values from
// here.
Status ManagedObject::setPrimitiveValues(const QList<QVariant> &values)
{
    if (!m_entity || values.size() != m_entity->attributes().size())
        return propertyError(KeyValueCodingTypeMismatch, QStringLiteral("%1 takes %2 values, not %3")
                                                             .arg(className())
                                                             .arg(m_entity ? m_entity->attributes().size() : 0)
                                                             .arg(values.size()));
    fireFault();
    // QList shares its storage until it is written to, so this copy costs little if no value needs
    // conversion. Reads below use at(), which does not detach.
    QList<QVariant> row = values;
    for (int i = 0; i < row.size(); ++i) {
        const AttributeDescription &a = m_entity->attributes()[i];
        QVariant value = isNull(row.at(i)) ? QVariant() : row.at(i);
        if (!a.coerce(value))
            return propertyError(
                KeyValueCodingTypeMismatch,
                QStringLiteral("%1.%2 cannot hold a %3").arg(m_entity->name(), a.name, value.typeName()));
        // Only a value the conversion changed costs the list its sharing.
        if (value.metaType() != row.at(i).metaType() || value != row.at(i))
            row[i] = std::move(value);
    }
    bool changed = false;
    for (int i = 0; i < row.size(); ++i) {
        const QVariant &now = m_values.at(i);
        // The type is compared as well because QVariant finds numbers of different types equal: an
        // int 1 and a double 1.0 would otherwise pass for unchanged.
        if (now.metaType() == row.at(i).metaType() && now == row.at(i))
            continue;
        changed = true;
        if (!m_entity->attributes()[i].transient)
            m_changedKeys.insert(m_entity, m_entity->attributes()[i].name);
    }
    m_values = std::move(row);
    if (changed) {
        // One note covers the row, however many values differ; a row equal to the present one
        // causes none.
        m_entity->noteChange();
        if (auto context = m_context.lock())
            context->noteChange(this);
    }
    return {};
}

// Gives a to-one relationship as a single object, or an invalid QVariant when it is empty, and a
// to-many one as a new list, so a caller that edits the list does not edit the relationship.
QVariant ManagedObject::relationshipValue(int index) const
{
    fireFault();
    ensureRelationLoaded(index);
    const RelationshipDescription &r = m_entity->relationships()[index];
    if (!r.toMany)
        return m_relations.at(index).isEmpty() ? QVariant() : toVariant(m_relations.at(index).first());
    QVariantList list;
    for (const auto &o : m_relations.at(index))
        list.append(toVariant(o));
    return list;
}

// Tells whether an object may be put into a relationship, without changing anything. Null passes,
// because for a to-one relationship it means clearing; methods that cannot take null refuse it
// themselves. After this check, callers may rely on the object having an entity, which relate()
// and isRelated() dereference.
Status ManagedObject::checkRelated(const RelationshipDescription &r, const ManagedObjectRef &object) const
{
    if (object && (m_isGone || object->m_isGone))
        return propertyError(KeyValueCodingTypeMismatch,
                             QStringLiteral("%1.%2: a deleted object cannot be related").arg(m_entity->name(), r.name));
    if (!object)
        return {};
    // Names are compared exactly, so the object has to be of the destination entity itself.
    if (!object->m_entity || object->m_entity->name() != r.destinationEntity)
        return propertyError(KeyValueCodingTypeMismatch,
                             QStringLiteral("%1.%2 holds %3 objects, not %4")
                                 .arg(m_entity->name(), r.name, r.destinationEntity,
                                      object->m_entity ? object->m_entity->name() : object->className()));
    // Two objects that both have no context left count as being in the same one, since both locks
    // give null.
    if (object->m_context.lock() != m_context.lock())
        return propertyError(
            KeyValueCodingTypeMismatch,
            QStringLiteral("%1.%2: objects of different contexts cannot be related").arg(m_entity->name(), r.name));
    return {};
}

// Sets a relationship from a variant. For to-many, the whole input is checked before the first
// edit, so an error leaves the relationship as it was; repeated objects keep their first place. It
// then edits by difference: objects no longer wanted leave, new ones join, and those in both lists
// keep their links.
Status ManagedObject::setRelationshipValue(int index, const QVariant &value)
{
    const RelationshipDescription &r = m_entity->relationships()[index];
    if (!r.toMany) {
        ManagedObjectRef target = objectFromVariant<ManagedObject>(value);
        // A null target can mean a real null, which clears the relationship, or a value that is no
        // object, which is an error.
        if (!target && !isNilOrNull(value))
            return propertyError(KeyValueCodingTypeMismatch,
                                 QStringLiteral("%1.%2 holds objects").arg(m_entity->name(), r.name));
        return setObjectForKey(r.name, target);
    }
    QList<ManagedObjectRef> wanted;
    for (const QVariant &v : value.toList()) {
        ManagedObjectRef o = objectFromVariant<ManagedObject>(v);
        if (!o)
            return propertyError(KeyValueCodingTypeMismatch,
                                 QStringLiteral("%1.%2 holds objects").arg(m_entity->name(), r.name));
        if (Status s = checkRelated(r, o); !s)
            return s;
        if (!wanted.contains(o))
            wanted.append(o);
    }
    ensureRelationLoaded(index);
    // A copy, because unrelate() removes entries from m_relations while the loop runs.
    const QList<ManagedObjectRef> current = m_relations.at(index);
    for (const auto &o : current)
        if (!wanted.contains(o))
            unrelate(index, o.get());
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (!m_relations.at(index).contains(wanted[i]))
            relate(index, wanted[i].get(), r.ordered ? i : -1);
    }
    // Membership is right by now, but kept objects may stand in the old order. From [A, B, C] to
    // [C, D, A]: B leaves, giving [A, C]; D goes in at 1, giving [A, D, C]; that differs from the
    // wanted order, so the list is replaced under one notice for indexes 0 to 2. Inverses need no
    // edit, as no object joins or leaves.
    if (r.ordered && m_relations.at(index) != wanted) {
        const IndexSet all = IndexSet::range(0, wanted.size());
        willChange(KeyValueChangeReplacement, all, r.name);
        m_relations[index] = wanted;
        didChange(KeyValueChangeReplacement, all, r.name);
        markChanged(r.name);
    }
    return {};
}

Status ManagedObject::setObjectForKey(const QString &key, const ManagedObjectRef &object)
{
    return setToOne(key, object, true);
}

// Holds back the notice for this object's own to-one key; the inverse side is still announced when
// relate() links it.
Status ManagedObject::setPrimitiveObjectForKey(const QString &key, const ManagedObjectRef &object)
{
    return setToOne(key, object, false);
}

// Replaces the object of a to-one relationship and keeps both inverses in step. Setting the object
// already held succeeds without marking a change.
Status ManagedObject::setToOne(const QString &key, const ManagedObjectRef &object, bool announce)
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0 || m_entity->relationships()[index].toMany)
        return propertyError(
            KeyValueCodingUndefinedKey,
            QStringLiteral("%1 has no to-one \"%2\"").arg(m_entity ? m_entity->name() : className(), key));
    if (Status s = checkRelated(m_entity->relationships()[index], object); !s)
        return s;
    ensureRelationLoaded(index);
    ManagedObjectRef current = m_relations.at(index).isEmpty() ? nullptr : m_relations.at(index).first();
    if (current == object)
        return {};
    // The old object must be let go first: relate() frees the new target from its former owner,
    // but linkOneSide() simply overwrites this side, and the old object's inverse would go on
    // pointing here. With announce set, going from A to B is therefore two changes to an observer,
    // A to none and none to B.
    if (current)
        unrelate(index, current.get(), announce);
    if (object)
        relate(index, object.get(), -1, announce);
    return {};
}

Status ManagedObject::addObjectForKey(const QString &key, const ManagedObjectRef &object)
{
    return insertObjectForKey(key, object, -1);
}

// Adds one object to a to-many relationship. An object already in it is a success and stays where
// it is, so this method cannot reorder; moveObjectsForKey() does that. The position matters only
// for ordered relationships; -1 puts the object at the end.
Status ManagedObject::insertObjectForKey(const QString &key, const ManagedObjectRef &object, qsizetype position)
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0 || !m_entity->relationships()[index].toMany)
        return propertyError(
            KeyValueCodingUndefinedKey,
            QStringLiteral("%1 has no to-many \"%2\"").arg(m_entity ? m_entity->name() : className(), key));
    if (!object)
        return propertyError(KeyValueCodingNilValue,
                             QStringLiteral("nil cannot join %1.%2").arg(m_entity->name(), key));
    if (Status s = checkRelated(m_entity->relationships()[index], object); !s)
        return s;
    ensureRelationLoaded(index);
    if (isRelated(index, object.get()))
        return {};
    // The last argument says the two are known to be unrelated. isRelated() has just found that
    // out, so linkOneSide() can skip its own search of each list.
    relate(index, object.get(), position, true, true);
    return {};
}

// Counts without building the related objects when their keys were fetched ahead and the relation
// is not loaded yet; the context then counts those still live. In other cases the relation is
// loaded and its list measured. A to-one relationship counts as 0 or 1, an unknown key as 0.
qsizetype ManagedObject::countOfObjectsForKey(const QString &key) const
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0)
        return 0;
    if (!m_relationLoaded.at(index) && index < m_prefetchedKeys.size() && m_prefetchedKeys[index]) {
        if (auto context = m_context.lock())
            return context->countOfLiveObjects(m_entity->relationships()[index].destinationEntity,
                                               *m_prefetchedKeys[index]);
    }
    ensureRelationLoaded(index);
    return m_relations.at(index).size();
}

// Searches the shorter of the two lists. For a playlist of 5000 songs and a song that is in 2
// playlists, it looks through the song's 2 entries instead of 5000. The price is that the target's
// inverse gets loaded. The target must be non-null and have an entity when the relationship names
// an inverse.
bool ManagedObject::isRelated(int index, ManagedObject *target) const
{
    ensureRelationLoaded(index);
    const RelationshipDescription &r = m_entity->relationships()[index];
    const int inverse = r.inverseName.isEmpty() ? -1 : target->m_entity->relationshipIndex(r.inverseName);
    if (inverse >= 0) {
        // Inverses are kept in step: either side answers.
        target->ensureRelationLoaded(inverse);
        const auto &theirs = target->m_relations.at(inverse);
        if (theirs.size() < m_relations.at(index).size())
            return std::any_of(theirs.cbegin(), theirs.cend(),
                               [this](const ManagedObjectRef &o) { return o.get() == this; });
    }
    const auto &mine = m_relations.at(index);
    return std::any_of(mine.cbegin(), mine.cend(), [target](const ManagedObjectRef &o) { return o.get() == target; });
}

// Works for to-one and to-many relationships alike. Removing null or an object that is not in the
// relationship succeeds and changes nothing.
Status ManagedObject::removeObjectForKey(const QString &key, const ManagedObjectRef &object)
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0)
        return propertyError(KeyValueCodingUndefinedKey,
                             QStringLiteral("%1 has no \"%2\"").arg(m_entity ? m_entity->name() : className(), key));
    ensureRelationLoaded(index);
    if (object && m_relations.at(index).contains(object))
        unrelate(index, object.get());
    return {};
}

ManagedObjectRef ManagedObject::objectForKey(const QString &key) const
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    return index < 0 ? nullptr : firstRelated(index);
}

// Gives null for an empty relationship. Called for a to-many key through objectForKey(), it gives
// the first object of the list.
ManagedObjectRef ManagedObject::firstRelated(int index) const
{
    fireFault();
    ensureRelationLoaded(index);
    return m_relations.at(index).isEmpty() ? nullptr : m_relations.at(index).first();
}

// The returned list is a copy that shares storage until one side is edited, so a caller can loop
// over it while changing the relationship. A to-one key gives a list of at most one.
QList<ManagedObjectRef> ManagedObject::objectsForKey(const QString &key) const
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0)
        return {};
    fireFault();
    ensureRelationLoaded(index);
    return m_relations.at(index);
}

// The hint methods only ask the processor to fetch memory early: they load no row and no relation
// and change no state. They are meant as a chain, each reading what the one before brought in: the
// object here, then its lists with hintStorageAhead(), then the related pointers with
// hintRelationAhead().
void ManagedObject::hintObjectAhead(const ManagedObject *object) noexcept
{
    if (!object)
        return;
    // The start (the vtable a cast reads) and the storage handles; and the
    // shared counts, which an object made by make_shared keeps just before
    // itself, in the line before when the object starts one.
    __builtin_prefetch(object);
    // The address is computed as an integer because the language does not define pointer
    // arithmetic that leaves the front of an object.
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(object) - sizeof(void *)));
    __builtin_prefetch(&object->m_values);
    __builtin_prefetch(&object->m_relations);
}

// For an address whose type is not known here, so no members can be named: it fetches the start
// and the place two pointers before it. The address must belong to an object; null is not filtered
// out as in hintObjectAhead().
void ManagedObject::hintSharedAhead(const void *object) noexcept
{
    __builtin_prefetch(object);
    __builtin_prefetch(static_cast<const char *>(object) - 2 * sizeof(void *));
}

// Has two modes. With no attributes named it fetches the whole value list and the start of the
// relation lists, and the relationships argument is not looked at. With attributes named it
// fetches just the chosen elements of both lists.
void ManagedObject::hintStorageAhead(std::span<const int> attributes, std::span<const int> relationships) const noexcept
{
    constexpr std::size_t kLine = 64;
    // An element and what is read with it (a value's type, a list's size)
    // may lie on two lines.
    const auto element = [](const auto &list, int index) {
        // Indexes out of range are passed over, so the -1 of a name lookup that found nothing may
        // be handed in.
        if (index >= 0 && index < list.size()) {
            const auto *at = reinterpret_cast<const char *>(list.constData() + index);
            __builtin_prefetch(at);
            __builtin_prefetch(at + sizeof(*list.constData()) - 1);
        }
    };
    if (attributes.empty()) {
        const auto *values = reinterpret_cast<const char *>(m_values.constData());
        const std::size_t bytes = std::size_t(m_values.size()) * sizeof(QVariant);
        // One fetch per cache line: 10 values of 32 bytes take 320 bytes, so the loop touches
        // offsets 0, 64, 128, 192 and 256.
        for (std::size_t at = 0; at < bytes; at += kLine)
            __builtin_prefetch(values + at);
        if (!m_relations.isEmpty())
            __builtin_prefetch(m_relations.constData());
        if (!m_relationLoaded.isEmpty())
            __builtin_prefetch(m_relationLoaded.constData());
        return;
    }
    for (const int index : attributes)
        element(m_values, index);
    for (const int index : relationships)
        element(m_relations, index);
    if (!relationships.empty() && !m_relationLoaded.isEmpty())
        __builtin_prefetch(m_relationLoaded.constData());
}

// Fetches the start of one relationship's array of references. A relation not loaded yet is left
// so.
void ManagedObject::hintRelationAhead(int index) const noexcept
{
    if (index < 0 || index >= m_relations.size())
        return;
    if (const auto &related = m_relations.at(index); !related.isEmpty())
        __builtin_prefetch(related.constData());
}

// Returns a reference into m_values to spare a copy. Use it at once or copy it: a later write to
// the attribute or the row changes or invalidates what it refers to.
const QVariant &ManagedObject::attributeValueAtIndex(int index) const
{
    // Gives the failure path something to refer to that outlives the call.
    static const QVariant nil;
    if (!PF_ASSERT(m_entity && index >= 0 && index < m_entity->attributes().size(),
                   "attributeValueAtIndex: no attribute at %d", index))
        return nil;
    fireFault();
    return m_values.at(index);
}

ManagedObjectRef ManagedObject::objectAtRelationshipIndex(int index) const
{
    if (!PF_ASSERT(m_entity && index >= 0 && index < m_entity->relationships().size() &&
                       !m_entity->relationships()[index].toMany,
                   "objectAtRelationshipIndex: no to-one relationship at %d", index))
        return nullptr;
    return firstRelated(index);
}

// Links this object and the target on both sides of the relationship. A
// to-one inverse first lets go of the object it held.
void ManagedObject::relate(int index, ManagedObject *target, qsizetype position, bool announce, bool apart)
{
    const RelationshipDescription &r = m_entity->relationships()[index];
    const int inverse = r.inverseName.isEmpty() ? -1 : target->m_entity->relationshipIndex(r.inverseName);
    if (inverse >= 0) {
        // The target's present owner has to be known before linking, or it would keep the target
        // in its list after the target has moved on.
        target->ensureRelationLoaded(inverse);
        if (!target->m_entity->relationships()[inverse].toMany && !target->m_relations.at(inverse).isEmpty()) {
            // Example: song S is in album A and now joins B. S's inverse holds A, so A lets go of
            // S on both sides, and only then are B and S linked. The strong reference keeps A
            // alive meanwhile. The index found for this object also serves A, as the inverse holds
            // objects of this same entity.
            ManagedObjectRef previous = target->m_relations.at(inverse).first();
            if (previous.get() != this)
                previous->unrelate(index, target);
        }
    }
    linkOneSide(index, target, position, announce, apart);
    // The other side is appended at the end and announced regardless of the announce argument,
    // which concerns this side alone.
    if (inverse >= 0)
        target->linkOneSide(inverse, this, -1, true, apart);
}

// Undoes relate() on both sides. A side that does not hold the other is left alone by
// unlinkOneSide(), without a notice or a change mark.
void ManagedObject::unrelate(int index, ManagedObject *target, bool announce)
{
    ManagedObjectRef keep = target->self(); // the last reference may be in the list
    const RelationshipDescription &r = m_entity->relationships()[index];
    unlinkOneSide(index, target, announce);
    const int inverse = r.inverseName.isEmpty() ? -1 : target->m_entity->relationshipIndex(r.inverseName);
    if (inverse >= 0) {
        target->ensureRelationLoaded(inverse);
        target->unlinkOneSide(inverse, this);
    }
}

// Changes this object's list and nothing else; the caller has to see to the inverse. Announce is
// consulted for to-one relationships only, as to-many edits are announced in any case. Unless
// apart is set, an object already in a to-many list is left in place with no notice and no change
// mark.
void ManagedObject::linkOneSide(int index, ManagedObject *target, qsizetype position, bool announce, bool apart)
{
    ensureRelationLoaded(index);
    const RelationshipDescription &r = m_entity->relationships()[index];
    auto &list = m_relations[index];
    ManagedObjectRef object = target->self();
    if (!r.toMany) {
        if (announce)
            willChangeValueForKey(r.name);
        list = {object};
        if (announce)
            didChangeValueForKey(r.name);
    } else if (r.ordered) {
        if (!apart && list.contains(object))
            return;
        // Any position outside the list means the end: with 3 objects, both -1 and 5 become 3.
        const qsizetype at = position < 0 || position > list.size() ? list.size() : position;
        const IndexSet indexes(at);
        willChange(KeyValueChangeInsertion, indexes, r.name);
        list.insert(at, object);
        didChange(KeyValueChangeInsertion, indexes, r.name);
    } else {
        if (!apart && list.contains(object))
            return;
        // An unordered relationship has no positions to report, so observers are given the objects
        // added instead of indexes.
        const QVariantList objects{toVariant(object)};
        willChangeValueForKey(r.name, KeyValueUnionSetMutation, objects);
        list.append(object);
        didChangeValueForKey(r.name, KeyValueUnionSetMutation, objects);
    }
    markChanged(r.name);
}

// The counterpart of linkOneSide(): takes the target out of this list only. If it is not there,
// the method returns before any notice or change mark, so it may be called for a link that is
// already gone.
void ManagedObject::unlinkOneSide(int index, ManagedObject *target, bool announce)
{
    ensureRelationLoaded(index);
    const RelationshipDescription &r = m_entity->relationships()[index];
    auto &list = m_relations[index];
    const qsizetype at = list.indexOf(target->self());
    if (at < 0)
        return;
    if (!r.toMany) {
        if (announce)
            willChangeValueForKey(r.name);
        list.clear();
        if (announce)
            didChangeValueForKey(r.name);
    } else if (r.ordered) {
        const IndexSet indexes(at);
        willChange(KeyValueChangeRemoval, indexes, r.name);
        list.removeAt(at);
        didChange(KeyValueChangeRemoval, indexes, r.name);
    } else {
        // Built before the removal, while the entry still exists; the same list then serves both
        // notices.
        const QVariantList objects{toVariant(list[at])};
        willChangeValueForKey(r.name, KeyValueMinusSetMutation, objects);
        list.removeAt(at);
        didChangeValueForKey(r.name, KeyValueMinusSetMutation, objects);
    }
    markChanged(r.name);
}

// Words of m_high are set to zero but not dropped, so its size says nothing about whether a key is
// set; anyHigh() therefore looks at the words.
void ChangedKeys::clear()
{
    m_low = 0;
    std::fill(m_high.begin(), m_high.end(), 0);
    m_others.clear();
}

bool ChangedKeys::anyHigh() const
{
    return std::any_of(m_high.begin(), m_high.end(), [](quint64 word) { return word != 0; });
}

// Numbers an entity's keys: attributes first, relationships after them. With 10 attributes, the
// relationship at index 3 is bit 13. A key the entity does not know, or any key without an entity,
// gives -1 and is kept by name in m_others. Bits have meaning only for the entity they were set
// with, so the same one must be passed to insert(), contains() and names().
int ChangedKeys::bitOf(const EntityDescription *entity, const QString &key) const
{
    if (!entity)
        return -1;
    if (const int i = entity->attributeIndex(key); i >= 0)
        return i;
    if (const int i = entity->relationshipIndex(key); i >= 0)
        return int(entity->attributes().size()) + i;
    return -1;
}

// The first 64 keys fit in m_low; m_high grows when a later one is set. Bit 70 is bit 6 of word 0
// in m_high, bit 130 is bit 2 of word 1.
void ChangedKeys::insert(const EntityDescription *entity, const QString &key)
{
    const int bit = bitOf(entity, key);
    if (bit < 0) {
        m_others.insert(key);
    } else if (bit < 64) {
        // The 1 is widened first, since shifting a plain int by 32 or more is undefined.
        m_low |= quint64(1) << bit;
    } else {
        const size_t word = size_t(bit - 64) / 64;
        if (word >= m_high.size())
            m_high.resize(word + 1, 0);
        m_high[word] |= quint64(1) << ((bit - 64) % 64);
    }
}

bool ChangedKeys::contains(const EntityDescription *entity, const QString &key) const
{
    if (isEmpty())
        return false;
    const int bit = bitOf(entity, key);
    if (bit < 0)
        return m_others.contains(key);
    if (bit < 64)
        return (m_low >> bit) & 1;
    const size_t word = size_t(bit - 64) / 64;
    // m_high is only as long as the highest key inserted so far required, so a word past its end
    // means the key was not set.
    return word < m_high.size() && ((m_high[word] >> ((bit - 64) % 64)) & 1);
}

// Walks the keys in the numbering of bitOf() to turn bits back into names, and adds them to those
// already kept as text. Without an entity the text names are the whole answer, because insert()
// had no bits to set.
QSet<QString> ChangedKeys::names(const EntityDescription *entity) const
{
    QSet<QString> names = m_others;
    if (!entity || isEmpty())
        return names;
    const qsizetype attributes = entity->attributes().size();
    for (qsizetype i = 0; i < attributes + entity->relationships().size(); ++i) {
        const QString &name =
            i < attributes ? entity->attributes()[i].name : entity->relationships()[i - attributes].name;
        if (contains(entity, name))
            names.insert(name);
    }
    return names;
}

// The common end of single edits. The entity is told even when no context is left, and the key is
// recorded in either case.
void ManagedObject::markChanged(const QString &key)
{
    if (m_entity)
        m_entity->noteChange();
    m_changedKeys.insert(m_entity, key);
    if (auto context = m_context.lock())
        context->noteChange(this);
}

// Reorders an ordered relationship. The target index counts in the list after the moved objects
// are taken out: moving indexes 1 and 3 of [A, B, C, D, E] to 2 takes out B and D, leaves [A, C,
// E] and gives [A, C, B, D, E]. Observers see a removal and then an insertion. Inverses stay
// untouched, since the members are the same.
Status ManagedObject::moveObjectsForKey(const QString &key, const IndexSet &indexes, qsizetype toIndex)
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0 || !m_entity->relationships()[index].ordered)
        return propertyError(KeyValueCodingUndefinedKey,
                             QStringLiteral("%1 has no ordered to-many \"%2\"").arg(className(), key));
    fireFault();
    ensureRelationLoaded(index);
    auto &list = m_relations[index];
    const qsizetype moving = indexes.count();
    if (indexes.isEmpty())
        return {};
    // In the example of five objects and two moving, the target may be 0 to 3. This is checked
    // before any notice, so a refused move has no effect.
    if (indexes.firstIndex() < 0 || indexes.lastIndex() >= list.size() || toIndex < 0 || toIndex > list.size() - moving)
        return propertyError(KeyValueCodingTypeMismatch, QStringLiteral("%1.%2: cannot move %3 of %4 objects to %5")
                                                             .arg(m_entity->name(), key, indexes.description())
                                                             .arg(list.size())
                                                             .arg(toIndex));
    // Collected before the removal, in list order; these references also keep the objects alive
    // while they are in no list.
    QList<ManagedObjectRef> moved;
    moved.reserve(moving);
    indexes.forEach([&](qsizetype i) { moved.append(list[i]); });
    willChange(KeyValueChangeRemoval, indexes, key);
    // Ranges are removed from the back, so that removing one does not shift the indexes of those
    // still to come.
    for (auto it = indexes.ranges().rbegin(); it != indexes.ranges().rend(); ++it)
        list.remove(it->first, it->second);
    didChange(KeyValueChangeRemoval, indexes, key);
    const IndexSet target = IndexSet::range(toIndex, moving);
    willChange(KeyValueChangeInsertion, target, key);
    for (qsizetype i = 0; i < moving; ++i)
        list.insert(toIndex + i, moved[i]);
    didChange(KeyValueChangeInsertion, target, key);
    markChanged(key);
    return {};
}

// Replaces an ordered relationship wholesale, with one removal notice for the old list and one
// insertion notice for the new, where setRelationshipValue() announces objects one by one. Input
// is checked in full before the first edit, and repeats are dropped. An object in both lists is
// unlinked and linked again on its inverse side.
Status ManagedObject::replaceObjectsForKey(const QString &key, const QList<ManagedObjectRef> &objects)
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0 || !m_entity->relationships()[index].ordered)
        return propertyError(KeyValueCodingUndefinedKey,
                             QStringLiteral("%1 has no ordered to-many \"%2\"").arg(className(), key));
    const RelationshipDescription &r = m_entity->relationships()[index];
    QList<ManagedObjectRef> wanted;
    for (const ManagedObjectRef &o : objects) {
        if (!o)
            return propertyError(KeyValueCodingNilValue,
                                 QStringLiteral("nil cannot join %1.%2").arg(m_entity->name(), key));
        if (Status s = checkRelated(r, o); !s)
            return s;
        if (!wanted.contains(o))
            wanted.append(o);
    }
    fireFault();
    ensureRelationLoaded(index);
    // Kept as a copy because the list is cleared before the old objects' inverses are undone.
    const QList<ManagedObjectRef> current = m_relations.at(index);
    const auto inverseOf = [&](ManagedObject *target) {
        return r.inverseName.isEmpty() ? -1 : target->m_entity->relationshipIndex(r.inverseName);
    };
    if (!current.isEmpty()) {
        const IndexSet all = IndexSet::range(0, current.size());
        willChange(KeyValueChangeRemoval, all, key);
        m_relations[index].clear();
        for (const ManagedObjectRef &o : current)
            if (const int inverse = inverseOf(o.get()); inverse >= 0) {
                o->ensureRelationLoaded(inverse);
                // Only the inverse side is edited here. unrelate() would also edit this side and
                // send a removal notice for each object, inside the one already open.
                o->unlinkOneSide(inverse, this);
            }
        didChange(KeyValueChangeRemoval, all, key);
    }
    if (!wanted.isEmpty()) {
        // An object held by another owner leaves it first (the inverse is to-one).
        for (const ManagedObjectRef &o : wanted)
            if (const int inverse = inverseOf(o.get()); inverse >= 0) {
                o->ensureRelationLoaded(inverse);
                if (!o->m_entity->relationships()[inverse].toMany && !o->m_relations.at(inverse).isEmpty()) {
                    // Objects from the old list were freed above, so what is found here is another
                    // owner that must drop the object from its own list.
                    ManagedObjectRef previous = o->m_relations.at(inverse).first();
                    if (previous.get() != this)
                        previous->unrelate(index, o.get());
                }
            }
        const IndexSet all = IndexSet::range(0, wanted.size());
        willChange(KeyValueChangeInsertion, all, key);
        // The list is set in one step, then each object's inverse is linked back singly. This has
        // to follow the release of former owners, because linking a to-one inverse overwrites what
        // it held.
        m_relations[index] = wanted;
        for (const ManagedObjectRef &o : wanted)
            if (const int inverse = inverseOf(o.get()); inverse >= 0)
                o->linkOneSide(inverse, this, -1);
        didChange(KeyValueChangeInsertion, all, key);
    }
    markChanged(key);
    return {};
}

// Refuses deletion while a relationship with the Deny rule still holds objects. The first such
// relationship is reported and later ones are not examined.
Status ManagedObject::validateForDelete() const
{
    if (!m_entity)
        return {};
    for (int i = 0; i < m_entity->relationships().size(); ++i) {
        const RelationshipDescription &r = m_entity->relationships()[i];
        if (r.deleteRule != DeleteRule::Deny)
            continue;
        ensureRelationLoaded(i);
        // Related objects that are themselves marked deleted do not block: of 3 objects with 2
        // marked, 1 is left and the deletion is refused; with all 3 marked it may go on.
        const qsizetype left = std::count_if(m_relations.at(i).cbegin(), m_relations.at(i).cend(),
                                             [](const ManagedObjectRef &o) { return !o->m_isDeleted; });
        if (left == 0)
            continue;
        Error e = Error::make(kStoreErrorDomain, StoreErrorDeleteDenied,
                              QStringLiteral("%1 cannot be deleted while its %2 holds %3 object(s)")
                                  .arg(description(), r.name)
                                  .arg(left));
        e.userInfo.insert(QStringLiteral("NSValidationErrorKey"), r.name);
        e.userInfo.insert(QStringLiteral("NSValidationErrorObject"), description());
        return e;
    }
    return {};
}

// Judges a value for a key without storing it. The value is passed by reference and may come back
// converted to the attribute's type or, for a null, as an invalid QVariant. Keys the entity does
// not describe are left to Object.
Status ManagedObject::validateValueForKey(QVariant &value, const QString &key)
{
    if (!m_entity)
        return Object::validateValueForKey(value, key);
    auto invalid = [&](const QString &text) {
        Error e = Error::make(kStoreErrorDomain, StoreErrorValidation, text);
        e.userInfo.insert(QStringLiteral("NSValidationErrorKey"), key);
        e.userInfo.insert(QStringLiteral("NSValidationErrorObject"), description());
        return e;
    };
    if (const AttributeDescription *a = m_entity->attribute(key)) {
        if (isNull(value))
            value = QVariant();
        // A missing value is decided by the optional flag alone and does not reach the conversion.
        if (!value.isValid())
            return a->optional ? Status()
                               : Status(invalid(QStringLiteral("%1.%2 is required").arg(m_entity->name(), key)));
        if (!a->coerce(value))
            return invalid(QStringLiteral("%1.%2 cannot hold a %3").arg(m_entity->name(), key, value.typeName()));
        return {};
    }
    if (const RelationshipDescription *r = m_entity->relationship(key)) {
        // Relationships are tested only for being empty when they are required. Whether the
        // objects fit is settled by checkRelated() when the value is set.
        const bool empty = r->toMany ? value.toList().isEmpty() : isNilOrNull(value);
        if (empty && !r->optional)
            return invalid(QStringLiteral("%1.%2 is required").arg(m_entity->name(), key));
        return {};
    }
    return Object::validateValueForKey(value, key);
}

} // namespace pf
