#pragma once
// A stored object: one row of an entity, seen through one context. Values are
// reached through key-value coding (and observed like any pf::Object);
// relationships hold objects and keep their inverses in step.
#include "ManagedObjectModel.h"
#include "Object.h"

#include <QSet>
#include <QVector>

#include <algorithm>

#include <optional>
#include <span>
#include <vector>

namespace pf {

class ManagedObjectContext;

// The keys of one object changed since its last save: a bit per attribute,
// then one per relationship, by position in the entity (a set of names made
// and grown for every changed object was a good part of making objects).
class ChangedKeys {
public:
    [[nodiscard]] bool isEmpty() const { return m_low == 0 && m_others.isEmpty() && !anyHigh(); }
    void clear();
    void insert(const EntityDescription *entity, const QString &key);
    [[nodiscard]] bool contains(const EntityDescription *entity, const QString &key) const;
    // Attributes, then relationships, in the entity's order.
    [[nodiscard]] QSet<QString> names(const EntityDescription *entity) const;

private:
    [[nodiscard]] int bitOf(const EntityDescription *entity, const QString &key) const;
    [[nodiscard]] bool anyHigh() const;

    quint64 m_low = 0;           // bits 0 to 63
    std::vector<quint64> m_high; // bits from 64 on
    QSet<QString> m_others;      // keys that name nothing of the entity
};

// Identifies a row. Temporary until the object's first save.
class ManagedObjectID {
public:
    ManagedObjectID() = default;
    ManagedObjectID(QString entity, qint64 key, bool temporary)
        : m_entity(std::move(entity)), m_key(key), m_temporary(temporary)
    {
    }

    [[nodiscard]] bool isValid() const { return !m_entity.isEmpty(); }
    [[nodiscard]] bool isTemporaryID() const { return m_temporary; }
    [[nodiscard]] const QString &entityName() const { return m_entity; }
    [[nodiscard]] qint64 key() const { return m_key; }
    [[nodiscard]] QString uriRepresentation() const;

    friend bool operator==(const ManagedObjectID &a, const ManagedObjectID &b)
    {
        return a.m_entity == b.m_entity && a.m_key == b.m_key && a.m_temporary == b.m_temporary;
    }
    friend size_t qHash(const ManagedObjectID &id, size_t seed = 0)
    {
        return qHashMulti(seed, id.m_entity, id.m_key, id.m_temporary);
    }

private:
    QString m_entity;
    qint64 m_key = 0;
    bool m_temporary = false;
};

class ManagedObject : public Object {
public:
    ManagedObject() = default;
    ~ManagedObject() override;

    [[nodiscard]] const EntityDescription &entity() const { return *m_entity; }
    [[nodiscard]] ManagedObjectID objectID() const { return m_id; }
    [[nodiscard]] std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return m_context.lock(); }
    [[nodiscard]] bool isFault() const { return m_isFault; }
    [[nodiscard]] bool isDeleted() const { return m_isDeleted; }
    [[nodiscard]] bool isInserted() const { return m_isInserted; }
    [[nodiscard]] bool hasChanges() const { return !m_changedKeys.isEmpty() || m_isInserted || m_isDeleted; }
    [[nodiscard]] QSet<QString> changedKeys() const { return m_changedKeys.names(m_entity); }

    // Reads and writes without announcing the change (writes still count as changes).
    [[nodiscard]] QVariant primitiveValueForKey(const QString &key) const;
    Status setPrimitiveValueForKey(const QString &key, const QVariant &value);
    // Every attribute at once, one value each in entity().attributes()'s
    // order, as setPrimitiveValueForKey would take them one by one (only the
    // values that differ count as changed). Objects made from one list share
    // it while they keep its values. A list of another length, or a value of
    // the wrong type, changes nothing.
    Status setPrimitiveValues(const QList<QVariant> &values);

    // Relationship edits that keep the inverse in step and announce the change
    // (ordered relationships with the index).
    Status setObjectForKey(const QString &key, const std::shared_ptr<ManagedObject> &object); // to-one
    // The same to-one edit without announcing it on this object, for a caller
    // that opened the announcement itself (willChangeValueForKey before,
    // didChangeValueForKey after) to order it among other changes. The inverse
    // still follows and announces on its own object.
    Status setPrimitiveObjectForKey(const QString &key, const std::shared_ptr<ManagedObject> &object);
    Status addObjectForKey(const QString &key, const std::shared_ptr<ManagedObject> &object); // to-many (appends)
    Status insertObjectForKey(const QString &key, const std::shared_ptr<ManagedObject> &object, qsizetype index);
    Status removeObjectForKey(const QString &key, const std::shared_ptr<ManagedObject> &object);
    // Moves the objects at `indexes` of an ordered to-many relationship so that
    // they start at `toIndex` of the list without them, keeping their order.
    // Observers see the removal at the old indexes, then the insertion at the new.
    Status moveObjectsForKey(const QString &key, const IndexSet &indexes, qsizetype toIndex);
    // Makes an ordered to-many relationship hold exactly `objects` (duplicates
    // dropped), announced as one removal of every current object followed by
    // one insertion of every new one; either half is left out when empty.
    Status replaceObjectsForKey(const QString &key, const QList<std::shared_ptr<ManagedObject>> &objects);
    [[nodiscard]] std::shared_ptr<ManagedObject> objectForKey(const QString &key) const;
    [[nodiscard]] QList<std::shared_ptr<ManagedObject>> objectsForKey(const QString &key) const;
    // How many objects the relationship holds (0 or 1 for a to-one), without
    // making objects for them when a prefetch has told it already; 0 for an
    // unknown key.
    [[nodiscard]] qsizetype countOfObjectsForKey(const QString &key) const;

    // Reads by position in entity().attributes() / entity().relationships(),
    // loading the object first when it is a fault, as key-value coding does;
    // for a reader of many objects of one entity that resolved the positions
    // once (attributeIndex, relationshipIndex). The value is the stored one:
    // a class's own getter for the key is not consulted. A position outside
    // the description is a fault in the caller: it reads nil. The value is
    // not copied: the reference holds until the object next changes.
    [[nodiscard]] const QVariant &attributeValueAtIndex(int index) const;
    // The object a to-one relationship holds; nil for a to-many one.
    [[nodiscard]] std::shared_ptr<ManagedObject> objectAtRelationshipIndex(int index) const;
    // Memory hints for a reader going through many objects of a list, which
    // would otherwise wait on each object's cold memory in turn: the first
    // asks for the object itself, the second (a little later, once the object
    // is in) for its stored values and relationships. None of them reads a
    // value, fills a fault nor changes anything.
    static void hintObjectAhead(const ManagedObject *object) noexcept;
    // Any object made by make_shared or allocate_shared: its start and the
    // shared counts kept just before it.
    static void hintSharedAhead(const void *object) noexcept;
    // Without `attributes`, every stored value and the relationships'
    // handles; with them (positions as for attributeValueAtIndex), only the
    // memory of those values and of the handles of `relationships` (positions
    // as for objectAtRelationshipIndex): a pass that reads a few values of
    // many objects otherwise brings in all of each object's values, and waits
    // on memory for them.
    void hintStorageAhead(std::span<const int> attributes = {}, std::span<const int> relationships = {}) const noexcept;
    // For a walk along a relationship, a little later again: the list the
    // relationship at `index` holds, once the storage hint has brought the
    // lists' handles in.
    void hintRelationAhead(int index) const noexcept;
    // Both hints for a pass that reads each object of a list once, called at
    // every step `at` (0 first, which also asks for the first few): the
    // object a few places ahead, and the storage of one a little nearer when
    // the pass reads stored values too. The list holds shared or plain
    // pointers to managed objects; null entries are passed over.
    enum class Reads { Objects, Storage };
    template <class List>
    static void hintListAhead(const List &list, qsizetype at, Reads reads,
                              std::span<const int> attributes = {}) noexcept
    {
        // A pass that only names the objects (their class, a share of each)
        // does little for each and needs only their start and counts: it
        // asks further ahead, and for less.
        const qsizetype objectAhead = reads == Reads::Objects ? 8 : 4;
        constexpr qsizetype kStorageAhead = 2;
        const auto count = qsizetype(list.size());
        const auto pointer = [](const auto &element) -> const ManagedObject * { return &*element; };
        const auto object = [&](qsizetype i) {
            if (reads == Reads::Objects)
                hintSharedAhead(pointer(list[i]));
            else
                hintObjectAhead(pointer(list[i]));
        };
        if (at == 0)
            for (qsizetype i = 0; i < std::min(count, objectAhead); ++i)
                if (list[i])
                    object(i);
        if (at + objectAhead < count && list[at + objectAhead])
            object(at + objectAhead);
        if (reads == Reads::Storage && at + kStorageAhead < count && list[at + kStorageAhead])
            pointer(list[at + kStorageAhead])->hintStorageAhead(attributes);
    }
    // Lets a list of references go front to back, hinting each time the
    // stored object that an element a few places ahead will let go of
    // (`storedOf` names it without taking a reference): letting a song's
    // thousands of marks, rows or links go releases stored objects last
    // touched long ago, each otherwise a wait on cold memory in turn. A list
    // shared with another holder only drops this holder's share.
    // Without `storedOf`, for holders whose stored objects are held for them
    // all by one share, so that letting go reaches only the holders.
    template <class List> static void letGoInOrder(List &list)
    {
        letGoInOrder(list, [](const auto &) -> const ManagedObject * { return nullptr; });
    }
    template <class List, class StoredOf> static void letGoInOrder(List &list, StoredOf storedOf)
    {
        if constexpr (requires { list.isDetached(); }) {
            if (!list.isDetached()) {
                list = List();
                return;
            }
        }
        // The holders themselves are as cold as what they hold, and naming
        // the stored object reads the holder: it is asked for further ahead.
        constexpr qsizetype kAhead = 6, kHolderAhead = 12;
        const auto count = qsizetype(list.size());
        for (qsizetype i = 0; i < count; ++i) {
            if (i + kHolderAhead < count && list[i + kHolderAhead])
                hintSharedAhead(&*list[i + kHolderAhead]);
            if (i + kAhead < count && list[i + kAhead])
                if (const ManagedObject *stored = storedOf(*list[i + kAhead]))
                    hintObjectAhead(stored);
            list[i] = nullptr;
        }
        list = List();
    }

    // Hooks for subclasses.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    virtual void prepareForDeletion() {}

    // The model's rules: the value must suit the attribute's type (and is
    // converted to it), a required attribute or relationship must have one.
    // Saves run it for every value of the objects they write; subclasses that
    // add rules call this first.
    Status validateValueForKey(QVariant &value, const QString &key) override;
    // Whether the object may go: StoreErrorDeleteDenied while a deny
    // relationship holds an object that is not deleted too. Saves check it for
    // every deleted object.
    [[nodiscard]] Status validateForDelete() const;

    [[nodiscard]] const KeyTable &keyTable() const override;
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    [[nodiscard]] QString description() const override;

private:
    friend class ManagedObjectContext;
    friend struct ManagedObjectAccess;

    void fireFault() const;
    void ensureRelationLoaded(int index) const;
    [[nodiscard]] std::shared_ptr<ManagedObject> firstRelated(int index) const;
    [[nodiscard]] QVariant attributeValue(int index) const;
    Status setAttributeValue(int index, QVariant value, bool announce);
    [[nodiscard]] QVariant relationshipValue(int index) const;
    Status setRelationshipValue(int index, const QVariant &value);
    [[nodiscard]] Status checkRelated(const RelationshipDescription &r,
                                      const std::shared_ptr<ManagedObject> &object) const;
    Status setToOne(const QString &key, const std::shared_ptr<ManagedObject> &object, bool announce);
    // `announce` covers this object's side only; the target always announces.
    // `apart`: the caller knows the two are not related yet (isRelated), so
    // neither side scans its list for the other.
    void relate(int index, ManagedObject *target, qsizetype position, bool announce = true, bool apart = false);
    void unrelate(int index, ManagedObject *target, bool announce = true);
    void linkOneSide(int index, ManagedObject *target, qsizetype position, bool announce = true, bool apart = false);
    // Whether the relationship holds the target, asked of the shorter of the
    // two sides: a song's few playlists rather than a list of every song.
    [[nodiscard]] bool isRelated(int index, ManagedObject *target) const;
    void unlinkOneSide(int index, ManagedObject *target, bool announce = true);
    void markChanged(const QString &key);
    std::shared_ptr<ManagedObject> self() { return std::static_pointer_cast<ManagedObject>(shared_from_this()); }

    // What every read of a value or a link looks at first, together just
    // after the object's start: a song switch reads them for thousands of
    // objects, each waiting on its lines of memory.
    const EntityDescription *m_entity = nullptr;
    mutable bool m_isFault = false;
    bool m_isDeleted = false;
    bool m_isInserted = false;
    // Deleted for good: the deletion was saved, or the object was deleted before it ever was.
    bool m_isGone = false;
    mutable QVector<QVariant> m_values;
    mutable QVector<QList<std::shared_ptr<ManagedObject>>> m_relations;
    mutable QVector<bool> m_relationLoaded;
    std::weak_ptr<ManagedObjectContext> m_context;
    ManagedObjectID m_id;
    // The keys each to-many relationship held when it was loaded or last
    // saved: what this context added or removed since is told from them.
    mutable QVector<QList<qint64>> m_relationBaseline;
    // Relationships a prefetch read but nobody has used yet: the keys only,
    // made into objects when the relationship is first used. Empty until the
    // first prefetch reaches the object.
    mutable QVector<std::optional<QList<qint64>>> m_prefetchedKeys;
    // The objects a to-many relationship held when this one was met in it as
    // a fault: the first of them to fire reads the rows of the faults among
    // them in one statement, so walking a song's marks costs no statement per
    // mark.
    mutable std::shared_ptr<const QList<qint64>> m_faultSiblings;
    // Still a fault, but its row was read with a sibling's: firing wakes it
    // without going to the store.
    mutable bool m_rowRead = false;
    // Read with the relationship that holds it, before anything asked for
    // it: the entity's change count then, plus one (0: read when asked for).
    // Any change to an object of the entity since, in any context, may have
    // been saved, so the row is read again when the fault fires.
    mutable quint64 m_rowReadAtChange = 0;
    ChangedKeys m_changedKeys;
};

using ManagedObjectRef = std::shared_ptr<ManagedObject>;

} // namespace pf
