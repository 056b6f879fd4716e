#pragma once
// A scratch pad of stored objects bound to one queue. Changes stay in the
// context until save() writes them in one SQLite transaction. Contexts are
// independent: one context's save is not merged into another; a save writes
// only the properties this context changed.
#include "ManagedObject.h"
#include "PersistentStoreCoordinator.h"

#include "DispatchQueue.h"
#include "Predicate.h"
#include "PredicateSql.h"
#include "SortDescriptor.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace pf {

// Posted on the default notification centre with the context as sender.
// Objects-did-change carries the changes made since the last
// processPendingChanges(); did-save the objects the save wrote. The user info
// holds lists of the objects under the keys below; will-save has none.
inline const QString kManagedObjectContextObjectsDidChangeNotification =
    QStringLiteral("PFManagedObjectContextObjectsDidChangeNotification");
inline const QString kManagedObjectContextWillSaveNotification =
    QStringLiteral("PFManagedObjectContextWillSaveNotification");
inline const QString kManagedObjectContextDidSaveNotification =
    QStringLiteral("PFManagedObjectContextDidSaveNotification");
inline const QString kInsertedObjectsKey = QStringLiteral("inserted");
inline const QString kUpdatedObjectsKey = QStringLiteral("updated");
inline const QString kDeletedObjectsKey = QStringLiteral("deleted");

struct FetchRequest {
    QString entityName;
    Predicate predicate{};                   // the null predicate keeps every object
    QList<SortDescriptor> sortDescriptors{}; // none: the store's order
    qsizetype fetchLimit = 0;                // 0 = no limit
    // Relationships of the fetched objects read along with their rows, one
    // statement per relationship for all of them, rather than one statement
    // per object when each is first used. Unknown names are ignored.
    QStringList relationshipKeyPathsForPrefetching{};
};

// The rows a saved to-many relationship is written with when other contexts
// may have saved it since this one loaded it. `mine` is what this context
// holds now, in its order; `baseline` what it held when loaded or last saved;
// `stored` the store's rows now, in order. This context's order stands; what
// another context took out stays out unless this context added it itself;
// what another context added that this one does not hold follows at the end.
QList<qint64> mergeSavedToManyChanges(const QList<qint64> &mine, const QList<qint64> &baseline,
                                      const QList<qint64> &stored);

class ManagedObjectContext : public Object {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type,
                                                        std::shared_ptr<PersistentStoreCoordinator> coordinator);
    ~ManagedObjectContext() override;

    [[nodiscard]] ConcurrencyType concurrencyType() const { return m_type; }
    [[nodiscard]] const std::shared_ptr<PersistentStoreCoordinator> &persistentStoreCoordinator() const
    {
        return m_coordinator;
    }
    [[nodiscard]] const std::shared_ptr<DispatchQueue> &queue() const { return m_queue; }

    // Runs the block on the context's queue: later, or now and waiting. Waiting
    // from the context's own queue runs the block in place. The changes a block
    // made are announced (processPendingChanges) when the outermost block ends.
    // A main-queue context is used on the main thread only; while a block of a
    // private-queue context runs, no other thread uses that context.
    void perform(std::function<void()> block);
    void performAndWait(const std::function<void()> &block);

    // A new object of the entity, registered as inserted; nullptr for an unknown entity.
    ManagedObjectRef insertNewObjectForEntityForName(const QString &entityName);
    // Marks the object (and what its cascading relationships hold) deleted.
    // A deny relationship is left as it is: the save fails while it still
    // holds an object that is not deleted too.
    void deleteObject(const ManagedObjectRef &object);

    // The store's objects of the entity together with this context's unsaved
    // inserts and changes, without its unsaved deletions.
    Result<QList<ManagedObjectRef>> executeFetchRequest(const FetchRequest &request);
    Result<qint64> countForFetchRequest(const FetchRequest &request);
    Result<ManagedObjectRef> existingObjectWithID(const ManagedObjectID &id);
    // The object registered for the ID, or a fault for it (no store access).
    [[nodiscard]] ManagedObjectRef objectWithID(const ManagedObjectID &id);

    [[nodiscard]] bool hasChanges() const;
    [[nodiscard]] QList<ManagedObjectRef> insertedObjects() const;
    [[nodiscard]] QList<ManagedObjectRef> updatedObjects() const;
    [[nodiscard]] QList<ManagedObjectRef> deletedObjects() const;
    // Announces the changes made since the last call with objects-did-change.
    // Runs by itself at the end of perform blocks, before fetches and saves.
    void processPendingChanges();

    // Writes every change in one transaction: all of it or nothing. On success
    // inserted objects get permanent IDs. Validation failures come back as one
    // error, or as StoreErrorMultipleErrors with each under kDetailedErrorsKey.
    Status save();

    // Throws every unsaved change away: inserted objects leave the context,
    // deleted ones come back, changed ones read the store again when next touched.
    void rollback();
    // Forgets every object: those still held elsewhere no longer belong to the context.
    void reset();

private:
    friend class ManagedObject;
    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator);

    using RowColumns = PersistentStoreCoordinator::RowColumns;
    [[nodiscard]] const RowColumns &rowColumns(const EntityDescription &entity) const
    {
        return m_coordinator->rowColumns(entity);
    }
    void readRow(ManagedObject &object, const RowColumns &columns, const storesql::Statement &row) const;

    ManagedObjectRef makeObject(const EntityDescription &entity, const ManagedObjectID &id);
    ManagedObjectRef registeredOrFault(const EntityDescription &entity, qint64 key);
    Status loadRow(ManagedObject &object);
    // The row of a fault being fired: read already with its siblings', read
    // now together with theirs, or read alone.
    Status loadFaultedRow(ManagedObject &object);
    // A fault whose row is read and may still be used as it was read.
    [[nodiscard]] static bool rowStillRead(const ManagedObject &object);
    Status loadSiblingRows(ManagedObject &object, const QList<qint64> &siblings);
    Status loadRelation(const ManagedObject &object, int index, QList<ManagedObjectRef> &out);
    // Reads the rows of a to-many relationship's faults: `targets` being its
    // objects in the order of its keys as just read; or, with `made` (and no
    // targets), the faults are made from the keys read with the rows and
    // appended to it.
    Status readTargetRows(const ManagedObject &object, const RelationshipDescription &r, const EntityDescription &dest,
                          const std::vector<ManagedObject *> &targets, quint64 readAt, QList<ManagedObjectRef> *made);
    // Whether the context held an object of the entity since it began or
    // was last reset (it may not hold it any more).
    [[nodiscard]] bool hasMet(const EntityDescription &entity) const;
    void noteMet(const EntityDescription &entity);
    // Sets a relationship read from the store (the objects it holds and the
    // baseline later saves compare with). Where each target has this object
    // as its one owner, the targets' side is known too and set with it.
    void setLoadedRelation(const ManagedObject &object, int index, const QList<ManagedObjectRef> &targets);
    // The objects of saved rows of the entity, leaving out those deleted here.
    void objectsForKeys(const QString &entityName, const QList<qint64> &keys, QList<ManagedObjectRef> &out);
    qsizetype countOfLiveObjects(const QString &entityName, const QList<qint64> &keys) const;
    // `everyRow`: the objects are every stored row of the entity.
    Status prefetchRelationship(const EntityDescription &entity, const QString &name,
                                const QList<ManagedObjectRef> &objects, bool everyRow = false);
    // The rows of one relationship, "SELECT owner, target", in the
    // relationship's order per owner: of one owner bound as a key, or of
    // many bound as one JSON array of keys.
    QString relationRowsSql(const EntityDescription &entity, const RelationshipDescription &r, bool manyOwners) const;
    // The rows of one owner's to-many relationship joined with its targets'
    // rows: the target's row as `columns` reads it (nulls where the row is
    // missing), then the target's key, in the relationship's order.
    QString relationTargetRowsSql(const EntityDescription &entity, const RelationshipDescription &r,
                                  const RowColumns &columns) const;
    Status checkStore() const;
    // The entity a request names, once the store is there and pending changes are processed.
    Result<const EntityDescription *> entityToFetch(const FetchRequest &request);
    void checkConfinement(const char *operation) const;
    void validateForSave(QList<Error> &errors) const;
    void noteChange(ManagedObject *object);
    void noteDeletion(const ManagedObjectRef &object);
    void refault(ManagedObject &object);
    // Lets go of every object the object's relationships hold.
    static void dropRelations(ManagedObject &object);
    void detach(ManagedObject &object);
    bool hasPendingChangesFor(const EntityDescription &entity) const;
    std::optional<SqlTranslation> translate(const EntityDescription &entity, const Predicate &predicate) const;
    struct SaveStatements;
    Status writeChanges(QHash<ManagedObject *, qint64> &newKeys);
    Status insertRows(SaveStatements &save, QHash<ManagedObject *, qint64> &newKeys);
    Status updateAttributes(SaveStatements &save, const ManagedObject &object);
    Status writeRelationship(SaveStatements &save, const ManagedObject &object, int index,
                             const QHash<ManagedObject *, qint64> &newKeys);

    // What every object made here refers to the context by: taken once, not
    // once per object.
    std::weak_ptr<ManagedObjectContext> m_self;
    const ConcurrencyType m_type;
    const std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::shared_ptr<DispatchQueue> m_queue;
    QHash<ManagedObjectID, ManagedObjectRef> m_registered;
    std::vector<const EntityDescription *> m_entitiesMet;
    QList<ManagedObjectRef> m_inserted;
    QList<ManagedObjectRef> m_deleted;
    // Saved objects that carry change marks (deleted ones may be among them).
    QHash<ManagedObject *, ManagedObjectRef> m_changed;
    // Changes not yet announced by processPendingChanges().
    QHash<ManagedObject *, ManagedObjectRef> m_pendingInserted;
    QHash<ManagedObject *, ManagedObjectRef> m_pendingUpdated;
    QHash<ManagedObject *, ManagedObjectRef> m_pendingDeleted;
    bool m_processScheduled = false;
    int m_performDepth = 0;
    // The thread running this context's outermost perform block, if any.
    std::atomic<std::thread::id> m_performer{};
};

} // namespace pf
