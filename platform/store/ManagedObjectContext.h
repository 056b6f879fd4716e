#pragma once
// A scratch pad of stored objects bound to one queue. Changes stay in the
// context until save() writes them in one SQLite transaction. Contexts are
// independent: one context's save is not merged into another; a save writes
// only the properties this context changed.
#include "ManagedObject.h"
#include "PersistentStoreCoordinator.h"

#include "DispatchQueue.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <functional>

namespace pf {

struct FetchRequest {
    QString entityName;
    Predicate predicate; // the null predicate keeps every object
    QList<SortDescriptor> sortDescriptors; // none: the store's order
    qsizetype fetchLimit = 0; // 0 = no limit
};

class ManagedObjectContext : public Object {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type,
                                                        std::shared_ptr<PersistentStoreCoordinator> coordinator);
    ~ManagedObjectContext() override;

    ConcurrencyType concurrencyType() const { return m_type; }
    const std::shared_ptr<PersistentStoreCoordinator> &persistentStoreCoordinator() const { return m_coordinator; }
    const std::shared_ptr<DispatchQueue> &queue() const { return m_queue; }

    // Runs the block on the context's queue: later, or now and waiting. Waiting
    // from the context's own queue runs the block in place.
    void perform(std::function<void()> block);
    void performAndWait(const std::function<void()> &block);

    // A new object of the entity, registered as inserted; nullptr for an unknown entity.
    ManagedObjectRef insertNewObjectForEntityForName(const QString &entityName);
    void deleteObject(const ManagedObjectRef &object);

    // The store's objects of the entity together with this context's unsaved
    // inserts and changes, without its unsaved deletions.
    Result<QList<ManagedObjectRef>> executeFetchRequest(const FetchRequest &request);
    Result<qint64> countForFetchRequest(const FetchRequest &request);
    Result<ManagedObjectRef> existingObjectWithID(const ManagedObjectID &id);
    // The object registered for the ID, or a fault for it (no store access).
    ManagedObjectRef objectWithID(const ManagedObjectID &id);

    bool hasChanges() const;
    QList<ManagedObjectRef> insertedObjects() const;
    QList<ManagedObjectRef> updatedObjects() const;
    QList<ManagedObjectRef> deletedObjects() const;
    void processPendingChanges() {}

    // Writes every change in one transaction: all of it or nothing. On success
    // inserted objects get permanent IDs.
    Status save();

private:
    friend class ManagedObject;
    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator);

    ManagedObjectRef makeObject(const EntityDescription &entity, const ManagedObjectID &id);
    ManagedObjectRef registeredOrFault(const EntityDescription &entity, qint64 key);
    Status loadRow(ManagedObject &object);
    Status loadRelation(const ManagedObject &object, int index, QList<ManagedObjectRef> &out);
    Status checkStore() const;
    Status validateForSave(QList<Error> &errors) const;
    Status writeChanges(QHash<ManagedObject *, qint64> &newKeys);

    const ConcurrencyType m_type;
    const std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::shared_ptr<DispatchQueue> m_queue;
    QHash<ManagedObjectID, ManagedObjectRef> m_registered;
    QList<ManagedObjectRef> m_inserted;
    QList<ManagedObjectRef> m_deleted;
    qint64 m_nextTemporaryKey = 1;
};

} // namespace pf
