#include "ManagedObjectContext.h"

#include "Assert.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace pf {

using storesql::quoted;
using storesql::Statement;
using PSC = PersistentStoreCoordinator;

std::shared_ptr<ManagedObjectContext>
ManagedObjectContext::create(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    std::shared_ptr<ManagedObjectContext> context(new ManagedObjectContext(type, std::move(coordinator)));
    context->m_self = context;
    return context;
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : m_type(type), m_coordinator(std::move(coordinator))
{
    m_queue = type == ConcurrencyType::MainQueue ? DispatchQueue::main()
                                                 : DispatchQueue::create(QStringLiteral("store.context"));
}

ManagedObjectContext::~ManagedObjectContext()
{
    // Objects refer to each other through relationships; let go of those
    // links so that the objects can go.
    for (auto &object : m_registered)
        dropRelations(*object);
    for (auto &object : m_inserted)
        dropRelations(*object);
}

void ManagedObjectContext::perform(std::function<void()> block)
{
    std::weak_ptr<ManagedObjectContext> weak = m_self;
    m_queue->async([weak, block = std::move(block)] {
        auto self = weak.lock();
        if (self && self->m_performDepth++ == 0)
            self->m_performer = std::this_thread::get_id();
        block();
        if (self && --self->m_performDepth == 0) {
            self->processPendingChanges();
            self->m_performer = std::thread::id();
        }
    });
}

void ManagedObjectContext::performAndWait(const std::function<void()> &block)
{
    m_queue->sync([&] {
        if (m_performDepth++ == 0)
            m_performer = std::this_thread::get_id();
        block();
        if (--m_performDepth == 0) {
            processPendingChanges();
            m_performer = std::thread::id();
        }
    });
}

void ManagedObjectContext::checkConfinement(const char *operation) const
{
    if (m_type == ConcurrencyType::MainQueue) {
        PF_ASSERT(DispatchQueue::isMainThread(), "%s: a main-queue context used off the main thread", operation);
        return;
    }
    const std::thread::id performer = m_performer.load();
    PF_ASSERT(performer == std::thread::id() || performer == std::this_thread::get_id(),
              "%s: a private-queue context used from another thread while its queue runs a block of it", operation);
}

namespace {

QVariantList objectList(const QList<ManagedObjectRef> &objects)
{
    QVariantList list;
    list.reserve(objects.size());
    for (const auto &o : objects)
        list.append(toVariant(o));
    return list;
}

QList<ManagedObjectRef> values(const QHash<ManagedObject *, ManagedObjectRef> &hash)
{
    return QList<ManagedObjectRef>(hash.cbegin(), hash.cend());
}

} // namespace

void ManagedObjectContext::noteChange(ManagedObject *object)
{
    if (!object->m_isInserted && !object->m_changedKeys.isEmpty() && !m_changed.contains(object))
        m_changed.insert(object, object->self());
    if (!object->m_isInserted && !object->m_isDeleted && !m_pendingUpdated.contains(object))
        m_pendingUpdated.insert(object, object->self());
    // A main-queue context announces what one turn of the event loop changed.
    if (m_type == ConcurrencyType::MainQueue && !m_processScheduled && m_performDepth == 0) {
        m_processScheduled = true;
        std::weak_ptr<ManagedObjectContext> weak = m_self;
        m_queue->async([weak] {
            if (auto self = weak.lock())
                self->processPendingChanges();
        });
    }
}

void ManagedObjectContext::noteDeletion(const ManagedObjectRef &object)
{
    m_pendingUpdated.remove(object.get());
    // An object inserted and deleted again before anyone heard of it was never there.
    if (!m_pendingInserted.remove(object.get()))
        m_pendingDeleted.insert(object.get(), object);
    noteChange(object.get());
}

void ManagedObjectContext::processPendingChanges()
{
    m_processScheduled = false;
    if (m_pendingInserted.isEmpty() && m_pendingUpdated.isEmpty() && m_pendingDeleted.isEmpty())
        return;
    QList<ManagedObjectRef> inserted, updated, deleted;
    for (const auto &o : std::as_const(m_pendingInserted))
        if (o->m_isInserted)
            inserted.append(o);
    for (const auto &o : std::as_const(m_pendingUpdated))
        if (!o->m_isInserted && !o->m_isDeleted && !m_pendingInserted.contains(o.get()))
            updated.append(o);
    deleted = values(m_pendingDeleted);
    m_pendingInserted.clear();
    m_pendingUpdated.clear();
    m_pendingDeleted.clear();
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    QVariantMap info{{kInsertedObjectsKey, objectList(inserted)},
                     {kUpdatedObjectsKey, objectList(updated)},
                     {kDeletedObjectsKey, objectList(deleted)}};
    NotificationCenter::defaultCenter().post(
        Notification{kManagedObjectContextObjectsDidChangeNotification, this, shared_from_this(), info});
}

Status ManagedObjectContext::checkStore() const
{
    if (!m_coordinator || !m_coordinator->hasStore())
        return Error::make(kStoreErrorDomain, StoreErrorNoStore, QStringLiteral("The context has no open store"));
    return {};
}

ManagedObjectRef ManagedObjectContext::makeObject(const EntityDescription &entity, const ManagedObjectID &id)
{
    ManagedObjectRef object = entity.factory() ? entity.factory()() : nullptr;
    if (!object) // a factory that made nothing: the plain class still holds the row
        object = std::make_shared<ManagedObject>();
    object->m_entity = &entity;
    object->m_context = m_self;
    object->m_id = id;
    // Shared with the entity until the object writes: reads must go through
    // const access (at, constData) so as not to copy them.
    const EntityDescription::Initial &initial = entity.initial();
    object->m_values = initial.values;
    object->m_relations = initial.relations;
    object->m_relationLoaded = initial.noneLoaded;
    object->m_relationBaseline = initial.baselines;
    return object;
}

ManagedObjectRef ManagedObjectContext::insertNewObjectForEntityForName(const QString &entityName)
{
    checkConfinement("insertNewObjectForEntityForName");
    const EntityDescription *entity = m_coordinator ? m_coordinator->model()->entity(entityName) : nullptr;
    if (!entity) {
        PF_LOG(QStringLiteral("No entity named \"%1\"").arg(entityName));
        return nullptr;
    }
    // Temporary keys are unique in the process, not only in the context: an
    // ID handed to another context must not name an object of that one.
    static std::atomic<qint64> nextTemporaryKey{1};
    noteMet(*entity);
    ManagedObjectRef object = makeObject(*entity, ManagedObjectID(entityName, nextTemporaryKey++, true));
    object->m_relationLoaded = entity->initial().allLoaded;
    object->m_isInserted = true;
    m_inserted.append(object);
    m_registered.insert(object->m_id, object);
    m_pendingInserted.insert(object.get(), object);
    object->awakeFromInsert();
    noteChange(object.get());
    return object;
}

void ManagedObjectContext::deleteObject(const ManagedObjectRef &object)
{
    checkConfinement("deleteObject");
    if (!object || object->m_isDeleted || object->m_context.lock().get() != this)
        return;
    object->prepareForDeletion();
    // Let go of every related object, so that nothing here still points at
    // it; those behind a cascading relationship go too.
    // A deny relationship keeps its objects, so that the save can refuse.
    QList<ManagedObjectRef> cascade;
    for (int i = 0; i < object->m_entity->relationships().size(); ++i) {
        const RelationshipDescription &r = object->m_entity->relationships()[i];
        object->ensureRelationLoaded(i);
        if (r.deleteRule == DeleteRule::Deny)
            continue;
        const auto related = object->m_relations.at(i);
        if (r.deleteRule == DeleteRule::Cascade)
            cascade += related;
        for (const auto &target : related)
            object->unrelate(i, target.get());
    }
    object->m_isDeleted = true;
    noteDeletion(object);
    if (object->m_isInserted) {
        m_inserted.removeAll(object);
        m_registered.remove(object->m_id);
        object->m_isInserted = false;
        object->m_isGone = true;
        // Nothing can stop it from going: it was never saved.
        for (int i = 0; i < object->m_entity->relationships().size(); ++i)
            for (const auto &target : QList<ManagedObjectRef>(object->m_relations.at(i)))
                object->unrelate(i, target.get());
    } else {
        m_deleted.append(object);
    }
    for (const auto &target : cascade)
        deleteObject(target);
}

bool ManagedObjectContext::hasMet(const EntityDescription &entity) const
{
    return std::find(m_entitiesMet.cbegin(), m_entitiesMet.cend(), &entity) != m_entitiesMet.cend();
}

void ManagedObjectContext::noteMet(const EntityDescription &entity)
{
    if (m_entitiesMet.empty() || m_entitiesMet.back() != &entity)
        if (!hasMet(entity))
            m_entitiesMet.push_back(&entity);
}

ManagedObjectRef ManagedObjectContext::registeredOrFault(const EntityDescription &entity, qint64 key)
{
    const ManagedObjectID id(entity.name(), key, false);
    if (auto it = m_registered.find(id); it != m_registered.end())
        return *it;
    noteMet(entity);
    ManagedObjectRef object = makeObject(entity, id);
    object->m_isFault = true;
    m_registered.insert(id, object);
    return object;
}

ManagedObjectRef ManagedObjectContext::objectWithID(const ManagedObjectID &id)
{
    checkConfinement("objectWithID");
    if (auto it = m_registered.find(id); it != m_registered.end())
        return *it;
    const EntityDescription *entity = m_coordinator ? m_coordinator->model()->entity(id.entityName()) : nullptr;
    if (!entity || id.isTemporaryID())
        return nullptr;
    return registeredOrFault(*entity, id.key());
}

Result<ManagedObjectRef> ManagedObjectContext::existingObjectWithID(const ManagedObjectID &id)
{
    checkConfinement("existingObjectWithID");
    auto missing = [&] {
        return Error::make(kStoreErrorDomain, StoreErrorObjectNotFound,
                           QStringLiteral("No object with ID %1").arg(id.uriRepresentation()));
    };
    if (auto it = m_registered.find(id); it != m_registered.end()) {
        if ((*it)->m_isDeleted)
            return missing();
        const ManagedObjectRef object = *it;
        if (object->m_isFault) {
            if (Status s = loadFaultedRow(*object); !s)
                return s.error();
            object->m_isFault = false;
            object->awakeFromFetch();
        }
        return object;
    }
    ManagedObjectRef object = objectWithID(id);
    if (!object)
        return missing();
    Status s = loadRow(*object);
    if (!s) {
        m_registered.remove(id);
        return s.error();
    }
    object->m_isFault = false;
    object->awakeFromFetch();
    return object;
}

void ManagedObjectContext::readRow(ManagedObject &object, const RowColumns &columns, const Statement &row) const
{
    // A list of its own made in one pass: copying the shared defaults first,
    // only to overwrite nearly all of them, took as long as reading the row.
    const QList<AttributeDescription> &attributes = object.m_entity->attributes();
    QList<QVariant> values;
    values.reserve(attributes.size());
    qsizetype c = 0;
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        if (c < columns.indexes.size() && columns.indexes[c] == i) {
            values.append(row.columnStored(int(c) + 1, attributes[i].type));
            ++c;
        } else {
            values.append(attributes[i].defaultValue); // transient: not stored
        }
    }
    object.m_values = std::move(values);
}

Status ManagedObjectContext::loadRow(ManagedObject &object)
{
    if (Status s = checkStore(); !s)
        return s;
    const EntityDescription &entity = *object.m_entity;
    const RowColumns &columns = rowColumns(entity);
    std::lock_guard guard(m_coordinator->lock());
    const storesql::StatementCache::Lease stmt(m_coordinator->statements(), m_coordinator->connection(),
                                               QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.Z_PK = ?")
                                                   .arg(columns.select, quoted(PSC::tableName(entity.name()))));
    stmt->bind(1, object.m_id.key());
    const int rc = stmt->step();
    if (rc == SQLITE_DONE)
        return Error::make(kStoreErrorDomain, StoreErrorObjectNotFound,
                           QStringLiteral("No object with ID %1").arg(object.m_id.uriRepresentation()));
    if (rc != SQLITE_ROW)
        return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Loading %1").arg(entity.name()));
    readRow(object, columns, *stmt);
    return {};
}

namespace {

// Keys as one JSON array: bound as a single parameter and read back with
// json_each, so one prepared statement takes any number of them.
QString keyArray(const QList<qint64> &keys)
{
    QByteArray text;
    text.reserve(keys.size() * 8 + 2);
    text.append('[');
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i)
            text.append(',');
        text.append(QByteArray::number(keys[i]));
    }
    text.append(']');
    return QString::fromLatin1(text);
}

constexpr auto kKeysFromArray = "(SELECT value FROM json_each(?1))";

} // namespace

bool ManagedObjectContext::rowStillRead(const ManagedObject &object)
{
    return object.m_rowRead &&
           (object.m_rowReadAtChange == 0 || object.m_rowReadAtChange == object.m_entity->changeCount() + 1);
}

Status ManagedObjectContext::loadFaultedRow(ManagedObject &object)
{
    if (rowStillRead(object)) {
        object.m_rowRead = false;
        object.m_rowReadAtChange = 0;
        object.m_faultSiblings.reset();
        return {};
    }
    // Not read, or read before a change that may have been saved: from the
    // store now, with the siblings that are in the same case.
    object.m_rowRead = false;
    object.m_rowReadAtChange = 0;
    if (const auto siblings = std::move(object.m_faultSiblings)) {
        if (Status s = loadSiblingRows(object, *siblings); !s)
            PF_LOG(QStringLiteral("Cannot load the rows of %1 with its siblings: %2")
                       .arg(object.description(), s.error().description()));
        if (object.m_rowRead) {
            object.m_rowRead = false;
            return {};
        }
    }
    return loadRow(object);
}

Status ManagedObjectContext::loadSiblingRows(ManagedObject &object, const QList<qint64> &siblings)
{
    if (Status s = checkStore(); !s)
        return s;
    // The object and the faults that follow it in the relationship, a bounded
    // number at a time: a long list read in a few statements, and an object
    // touched alone in a list of thousands does not read them all.
    constexpr qsizetype kBatch = 1024;
    const EntityDescription &entity = *object.m_entity;
    const qsizetype start = std::max<qsizetype>(0, siblings.indexOf(object.m_id.key()));
    QHash<qint64, ManagedObject *> wanted;
    QList<qint64> keys;
    wanted.insert(object.m_id.key(), &object);
    keys.append(object.m_id.key());
    for (qsizetype n = 0; n < siblings.size() && keys.size() < kBatch; ++n) {
        const qint64 key = siblings[(start + n) % siblings.size()];
        const auto found = m_registered.constFind(ManagedObjectID(entity.name(), key, false));
        if (found == m_registered.cend() || wanted.contains(key))
            continue;
        ManagedObject *sibling = found->get();
        if (!sibling->m_isFault || rowStillRead(*sibling) || sibling->m_entity != &entity)
            continue;
        wanted.insert(key, sibling);
        keys.append(key);
    }
    // Each is asked once: one missing from the store fires alone later, as any fault.
    for (ManagedObject *o : std::as_const(wanted))
        o->m_faultSiblings.reset();
    const RowColumns &columns = rowColumns(entity);
    std::lock_guard guard(m_coordinator->lock());
    const storesql::StatementCache::Lease stmt(
        m_coordinator->statements(), m_coordinator->connection(),
        QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.Z_PK IN %3")
            .arg(columns.select, quoted(PSC::tableName(entity.name())), QLatin1String(kKeysFromArray)));
    stmt->bind(1, keyArray(keys));
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        ManagedObject *row = wanted.value(stmt->columnInt(0));
        if (!row)
            continue;
        readRow(*row, columns, *stmt);
        row->m_rowRead = true;
        row->m_rowReadAtChange = 0;
    }
    if (rc != SQLITE_DONE)
        return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Loading %1").arg(entity.name()));
    return {};
}

Status ManagedObjectContext::loadRelation(const ManagedObject &object, int index, QList<ManagedObjectRef> &out)
{
    if (object.m_id.isTemporaryID())
        return {};
    if (Status s = checkStore(); !s)
        return s;
    const EntityDescription &entity = *object.m_entity;
    const RelationshipDescription &r = entity.relationships()[index];
    const EntityDescription *dest = m_coordinator->model()->entity(r.destinationEntity);
    // Taken before anything is read: a change made meanwhile shows.
    const quint64 readAt = dest ? dest->changeCount() + 1 : 0;
    // Every target is a new fault when the context never held an object of
    // their entity: their rows come with their keys, in one statement.
    if (r.toMany && dest && !hasMet(*dest))
        return readTargetRows(object, r, *dest, {}, readAt, &out);
    const QString sql = relationRowsSql(entity, r, false);
    QList<qint64> keys;
    {
        std::lock_guard guard(m_coordinator->lock());
        const storesql::StatementCache::Lease stmt(m_coordinator->statements(), m_coordinator->connection(), sql);
        stmt->bind(1, object.m_id.key());
        int rc;
        while ((rc = stmt->step()) == SQLITE_ROW)
            keys.append(stmt->columnInt(1));
        if (rc != SQLITE_DONE)
            return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Loading %1").arg(r.name));
    }
    std::vector<ManagedObject *> targets;
    targets.reserve(std::size_t(keys.size()));
    qsizetype unread = 0;
    for (qint64 key : keys) {
        ManagedObjectRef target = registeredOrFault(*dest, key);
        targets.push_back(target.get());
        unread += target->m_isFault && !target->m_rowRead;
        if (!target->m_isDeleted)
            out.append(std::move(target));
    }
    // A to-many relationship is mostly faulted to be read: the rows of its
    // faults come at once, in its order, where a statement keyed by all of
    // them read them when the first one fired. One whose targets are all
    // awake (a playlist of songs fetched already) reads no row.
    if (r.toMany && unread > 1)
        if (Status s = readTargetRows(object, r, *dest, targets, readAt, nullptr); !s)
            PF_LOG(QStringLiteral("Cannot read the rows of %1's %2: %3")
                       .arg(object.description(), r.name, s.error().description()));
    return {};
}

Status ManagedObjectContext::readTargetRows(const ManagedObject &object, const RelationshipDescription &r,
                                            const EntityDescription &dest, const std::vector<ManagedObject *> &targets,
                                            quint64 readAt, QList<ManagedObjectRef> *made)
{
    const RowColumns &columns = rowColumns(dest);
    const int targetAt = int(columns.indexes.size()) + 1;
    std::lock_guard guard(m_coordinator->lock());
    const storesql::StatementCache::Lease stmt(m_coordinator->statements(), m_coordinator->connection(),
                                               relationTargetRowsSql(*object.m_entity, r, columns));
    stmt->bind(1, object.m_id.key());
    std::size_t at = 0;
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        const qint64 key = stmt->columnInt(targetAt);
        ManagedObject *target = nullptr;
        if (made) {
            ManagedObjectRef fault = registeredOrFault(dest, key);
            target = fault.get();
            made->append(std::move(fault));
        } else if (at < targets.size() && targets[at]->m_id.key() == key) {
            // The rows come in the order of the keys read just before; where
            // they do not (rows of equal order, or rows changed between the
            // two reads), the target is looked up.
            target = targets[at];
        }
        ++at;
        if (!target) {
            const auto found = m_registered.constFind(ManagedObjectID(dest.name(), key, false));
            target = found == m_registered.cend() ? nullptr : found->get();
        }
        // Values changed in this context win over the store's; a target
        // without a row fires alone, as any fault.
        if (!target || !target->m_isFault || target->m_rowRead || sqlite3_column_type(stmt->handle(), 0) == SQLITE_NULL)
            continue;
        readRow(*target, columns, *stmt);
        target->m_rowRead = true;
        target->m_rowReadAtChange = readAt;
    }
    if (rc != SQLITE_DONE)
        return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Loading %1").arg(r.name));
    return {};
}

QString ManagedObjectContext::relationTargetRowsSql(const EntityDescription &entity, const RelationshipDescription &r,
                                                    const RowColumns &columns) const
{
    const bool kept = PSC::storesRelationship(entity, r, *m_coordinator->model());
    // Where the other side keeps the rows, its owners are the targets, and
    // they come in key order.
    const QString join = quoted(kept ? PSC::joinTableName(entity.name(), r.name)
                                     : PSC::joinTableName(r.destinationEntity, r.inverseName));
    const QString owner = kept ? QStringLiteral("j.Z_OWNER") : QStringLiteral("j.Z_TARGET");
    const QString target = kept ? QStringLiteral("j.Z_TARGET") : QStringLiteral("j.Z_OWNER");
    const QString order = kept ? QStringLiteral("j.Z_ORDER") : target;
    return QStringLiteral("SELECT %1, %2 FROM %3 AS j LEFT JOIN %4 AS t ON t.Z_PK = %2 WHERE %5 = ? ORDER BY %6")
        .arg(columns.select, target, join, quoted(PSC::tableName(r.destinationEntity)), owner, order);
}

QString ManagedObjectContext::relationRowsSql(const EntityDescription &entity, const RelationshipDescription &r,
                                              bool manyOwners) const
{
    const QString in = manyOwners ? QStringLiteral("IN ") + QLatin1String(kKeysFromArray) : QStringLiteral("= ?");
    if (PSC::storesRelationship(entity, r, *m_coordinator->model()))
        return QStringLiteral("SELECT Z_OWNER, Z_TARGET FROM %1 WHERE Z_OWNER %2 ORDER BY Z_OWNER, Z_ORDER")
            .arg(quoted(PSC::joinTableName(entity.name(), r.name)), in);
    // The other side keeps the rows; seen from here its owners are the targets.
    return QStringLiteral("SELECT Z_TARGET, Z_OWNER FROM %1 WHERE Z_TARGET %2 ORDER BY Z_TARGET, Z_OWNER")
        .arg(quoted(PSC::joinTableName(r.destinationEntity, r.inverseName)), in);
}

void ManagedObjectContext::setLoadedRelation(const ManagedObject &object, int index,
                                             const QList<ManagedObjectRef> &targets)
{
    object.m_relationLoaded[index] = true;
    if (index < object.m_prefetchedKeys.size())
        object.m_prefetchedKeys[index].reset();
    object.m_relations[index] = targets;
    QList<qint64> keys;
    keys.reserve(targets.size());
    for (const auto &o : targets)
        keys.append(o->m_id.key());
    object.m_relationBaseline[index] = keys;

    const RelationshipDescription &r = object.m_entity->relationships()[index];
    if (r.toMany) {
        // Whichever of the faults among them fires first reads them all;
        // so do the first of those read with the relationship that finds
        // its row read too early.
        const auto unread = [](const ManagedObject &target) {
            return target.m_isFault && (!target.m_rowRead || target.m_rowReadAtChange != 0);
        };
        auto siblings = std::make_shared<QList<qint64>>();
        for (const auto &target : targets)
            if (unread(*target))
                siblings->append(target->m_id.key());
        if (siblings->size() > 1)
            for (const auto &target : targets)
                if (unread(*target))
                    target->m_faultSiblings = siblings;
    }
    if (!r.toMany || r.inverseName.isEmpty() || object.m_id.isTemporaryID())
        return;
    const ManagedObjectRef owner = const_cast<ManagedObject &>(object).self();
    // Targets that have written nothing of their own yet (faults just made)
    // all take one copy of their lists with the owner set, shared until one
    // of them writes: a song's thousands of marks hold no list each.
    struct Fresh {
        const EntityDescription *entity = nullptr;
        QVector<QList<ManagedObjectRef>> relations;
        QVector<bool> loaded;
        QVector<QList<qint64>> baselines;
    } fresh;
    for (const auto &target : targets) {
        const EntityDescription &entity = *target->m_entity;
        const int inverse = entity.relationshipIndex(r.inverseName);
        // A side already loaded may hold this context's unsaved change.
        if (inverse < 0 || entity.relationships()[inverse].toMany || target->m_relationLoaded.at(inverse))
            continue;
        const EntityDescription::Initial &initial = entity.initial();
        if (target->m_relations.isSharedWith(initial.relations) &&
            target->m_relationLoaded.isSharedWith(initial.noneLoaded) &&
            target->m_relationBaseline.isSharedWith(initial.baselines) && target->m_prefetchedKeys.isEmpty() &&
            (!fresh.entity || fresh.entity == &entity)) {
            if (!fresh.entity) {
                fresh.entity = &entity;
                fresh.relations = initial.relations;
                fresh.relations[inverse] = {owner};
                fresh.loaded = initial.noneLoaded;
                fresh.loaded[inverse] = true;
                fresh.baselines = initial.baselines;
                fresh.baselines[inverse] = {object.m_id.key()};
            }
            target->m_relations = fresh.relations;
            target->m_relationLoaded = fresh.loaded;
            target->m_relationBaseline = fresh.baselines;
            continue;
        }
        target->m_relationLoaded[inverse] = true;
        if (inverse < target->m_prefetchedKeys.size())
            target->m_prefetchedKeys[inverse].reset();
        target->m_relations[inverse] = {owner};
        target->m_relationBaseline[inverse] = {object.m_id.key()};
    }
}

Status ManagedObjectContext::prefetchRelationship(const EntityDescription &entity, const QString &name,
                                                  const QList<ManagedObjectRef> &objects, bool everyRow)
{
    const int index = entity.relationshipIndex(name);
    if (index < 0)
        return {};
    // The owners sorted by key: the rows come back in that order, so each
    // finds its owner by walking along, with no hashing for any of them.
    std::vector<std::pair<qint64, const ManagedObject *>> wanted;
    wanted.reserve(std::size_t(objects.size()));
    for (const auto &object : objects)
        if (!object->m_relationLoaded.at(index) && !object->m_id.isTemporaryID() &&
            !(index < object->m_prefetchedKeys.size() && object->m_prefetchedKeys[index]))
            wanted.emplace_back(object->m_id.key(), object.get());
    if (wanted.empty())
        return {};
    std::sort(wanted.begin(), wanted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    wanted.erase(
        std::unique(wanted.begin(), wanted.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
        wanted.end());
    const RelationshipDescription &r = entity.relationships()[index];
    std::vector<QList<qint64>> rows(wanted.size());
    // Rows kept on this side and wanted for every row: one pass along the
    // owner index costs less than finding each owner in it (a row of an owner
    // not wanted here is passed over below).
    const bool wholeTable =
        everyRow && wanted.size() > 1 && PSC::storesRelationship(entity, r, *m_coordinator->model());
    {
        // Every owner in one statement: the whole table, or the owners' keys
        // bound as one array.
        std::lock_guard guard(m_coordinator->lock());
        const storesql::StatementCache::Lease stmt(
            m_coordinator->statements(), m_coordinator->connection(),
            wholeTable ? QStringLiteral("SELECT Z_OWNER, Z_TARGET FROM %1 ORDER BY Z_OWNER, Z_ORDER")
                             .arg(quoted(PSC::joinTableName(entity.name(), r.name)))
                       : relationRowsSql(entity, r, wanted.size() > 1));
        if (wanted.size() == 1) {
            stmt->bind(1, wanted.front().first);
        } else if (!wholeTable) {
            QList<qint64> owners;
            owners.reserve(qsizetype(wanted.size()));
            for (const auto &w : wanted)
                owners.append(w.first);
            stmt->bind(1, keyArray(owners));
        }
        std::size_t at = 0;
        int rc;
        while ((rc = stmt->step()) == SQLITE_ROW) {
            const qint64 owner = stmt->columnInt(0);
            if (at >= wanted.size() || wanted[at].first != owner)
                at = std::size_t(std::lower_bound(wanted.begin(), wanted.end(), owner,
                                                  [](const auto &w, qint64 key) { return w.first < key; }) -
                                 wanted.begin());
            if (at < wanted.size() && wanted[at].first == owner)
                rows[at].append(stmt->columnInt(1));
        }
        if (rc != SQLITE_DONE)
            return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Loading %1").arg(r.name));
    }
    // Only the keys are kept: objects are made when the relationship is used.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const ManagedObject &object = *wanted[i].second;
        if (object.m_prefetchedKeys.isEmpty())
            object.m_prefetchedKeys.resize(entity.relationships().size());
        object.m_prefetchedKeys[index] = std::move(rows[i]);
    }
    return {};
}

void ManagedObjectContext::objectsForKeys(const QString &entityName, const QList<qint64> &keys,
                                          QList<ManagedObjectRef> &out)
{
    const EntityDescription *entity = m_coordinator ? m_coordinator->model()->entity(entityName) : nullptr;
    if (!entity)
        return;
    for (const qint64 key : keys) {
        ManagedObjectRef target = registeredOrFault(*entity, key);
        if (!target->m_isDeleted)
            out.append(target);
    }
}

qsizetype ManagedObjectContext::countOfLiveObjects(const QString &entityName, const QList<qint64> &keys) const
{
    // A registered object is marked deleted only while its deletion waits
    // for the save: with none waiting, every key is a live object.
    if (m_deleted.isEmpty())
        return keys.size();
    qsizetype count = 0;
    for (const qint64 key : keys) {
        const auto found = m_registered.constFind(ManagedObjectID(entityName, key, false));
        if (found == m_registered.cend() || !(*found)->m_isDeleted)
            ++count;
    }
    return count;
}

// The part of the predicate that SQL can answer for the entity's table
// (aliased "t"): stored attributes, to-one relationships and the row itself.
// To-many relationships, key paths and anything else stay in the residual,
// which runs in memory.
std::optional<SqlTranslation> ManagedObjectContext::translate(const EntityDescription &entity,
                                                              const Predicate &predicate) const
{
    if (predicate.isNull())
        return std::nullopt;
    const QString entityName = entity.name();
    const ManagedObjectContext *self = this;
    // Only this context's saved objects of the entity stand for rows in SQL;
    // in memory an object is equal to itself alone.
    auto rowKeyOf = [self](const QString &rowEntity) {
        return [rowEntity, self](const QVariant &v) -> std::optional<QVariant> {
            auto object = objectFromVariant<ManagedObject>(v);
            if (!object || object->objectID().isTemporaryID() || object->entity().name() != rowEntity ||
                object->managedObjectContext().get() != self)
                return std::nullopt;
            return QVariant(object->objectID().key());
        };
    };
    auto resolver = [&entity, entityName, self, rowKeyOf](const QString &keyPath) -> std::optional<SqlColumn> {
        using T = SqlColumn::Type;
        SqlColumn column;
        if (keyPath == QLatin1String("SELF")) {
            column.sql = QStringLiteral("t.Z_PK");
            column.type = T::ObjectKey;
            column.encode = rowKeyOf(entityName);
            return column;
        }
        if (const RelationshipDescription *r = entity.relationship(keyPath)) {
            // A to-one relationship reads as the key of the object it holds
            // (NULL for none), from whichever side keeps the pair's rows.
            const ManagedObjectModel &model = *self->m_coordinator->model();
            if (r->toMany)
                return std::nullopt;
            if (PSC::storesRelationship(entity, *r, model))
                column.sql = QStringLiteral("(SELECT Z_TARGET FROM %1 WHERE Z_OWNER = t.Z_PK)")
                                 .arg(quoted(PSC::joinTableName(entity.name(), r->name)));
            else if (!r->inverseName.isEmpty())
                column.sql = QStringLiteral("(SELECT Z_OWNER FROM %1 WHERE Z_TARGET = t.Z_PK)")
                                 .arg(quoted(PSC::joinTableName(r->destinationEntity, r->inverseName)));
            else
                return std::nullopt;
            column.type = T::ObjectKey;
            column.encode = rowKeyOf(r->destinationEntity);
            return column;
        }
        const AttributeDescription *a = entity.attribute(keyPath);
        if (!a || a->transient)
            return std::nullopt;
        column.sql = QStringLiteral("t.") + quoted(PSC::columnName(a->name));
        switch (a->type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            column.type = T::Integer;
            break;
        case AttributeType::Decimal:
        case AttributeType::Double:
        case AttributeType::Float:
            column.type = T::Real;
            break;
        case AttributeType::Boolean:
            column.type = T::Boolean;
            break;
        case AttributeType::String:
            column.type = T::Text;
            break;
        case AttributeType::Date:
            column.type = T::Date;
            column.encode = [](const QVariant &v) -> std::optional<QVariant> {
                if (v.typeId() != QMetaType::QDateTime || !v.toDateTime().isValid())
                    return std::nullopt;
                return QVariant(v.toDateTime().toMSecsSinceEpoch());
            };
            break;
        case AttributeType::Binary:
            column.type = T::Blob;
            break;
        }
        return column;
    };
    return translatePredicateToSql(predicate, resolver);
}

bool ManagedObjectContext::hasPendingChangesFor(const EntityDescription &entity) const
{
    for (const auto &o : m_inserted)
        if (o->m_entity == &entity)
            return true;
    for (const auto &o : m_deleted)
        if (o->m_entity == &entity)
            return true;
    for (const auto &o : m_changed)
        if (o->m_entity == &entity && !o->m_changedKeys.isEmpty())
            return true;
    return false;
}

Result<const EntityDescription *> ManagedObjectContext::entityToFetch(const FetchRequest &request)
{
    if (Status s = checkStore(); !s)
        return s.error();
    const EntityDescription *entity = m_coordinator->model()->entity(request.entityName);
    if (!entity)
        return Error::make(kStoreErrorDomain, StoreErrorInvalidModel,
                           QStringLiteral("No entity named \"%1\"").arg(request.entityName));
    processPendingChanges();
    return entity;
}

Result<QList<ManagedObjectRef>> ManagedObjectContext::executeFetchRequest(const FetchRequest &request)
{
    checkConfinement("executeFetchRequest");
    const Result<const EntityDescription *> found = entityToFetch(request);
    if (!found)
        return found.error();
    const EntityDescription *entity = *found;
    const RowColumns &columns = rowColumns(*entity);
    const bool filtered = !request.predicate.isNull();
    const std::optional<SqlTranslation> sql = translate(*entity, request.predicate);
    // Without unsaved work on the entity and with an exact clause, SQL alone
    // decides which rows and how many.
    const bool exact = sql && sql->isComplete() && !hasPendingChangesFor(*entity);
    QString statement =
        QStringLiteral("SELECT %1 FROM %2 AS t").arg(columns.select, quoted(PSC::tableName(entity->name())));
    if (sql && !sql->whereClause.isEmpty())
        statement += QStringLiteral(" WHERE ") + sql->whereClause;
    statement += QStringLiteral(" ORDER BY t.Z_PK");
    if (exact && request.sortDescriptors.isEmpty() && request.fetchLimit > 0)
        statement += QStringLiteral(" LIMIT %1").arg(request.fetchLimit);

    QList<ManagedObjectRef> results;
    QList<ManagedObjectRef> fetched;
    QSet<ManagedObject *> seen;
    {
        std::lock_guard guard(m_coordinator->lock());
        const storesql::StatementCache::Lease stmt(m_coordinator->statements(), m_coordinator->connection(), statement);
        if (!stmt->prepared())
            return storesql::sqliteError(m_coordinator->connection(), stmt->prepareCode(),
                                         QStringLiteral("Fetching %1").arg(entity->name()));
        if (sql) {
            if (const int rc = bindSqlValues(stmt->handle(), sql->bindings); rc != SQLITE_OK)
                return storesql::sqliteError(m_coordinator->connection(), rc,
                                             QStringLiteral("Fetching %1").arg(entity->name()));
        }
        int rc;
        while ((rc = stmt->step()) == SQLITE_ROW) {
            ManagedObjectRef object = registeredOrFault(*entity, stmt->columnInt(0));
            if (object->m_isDeleted)
                continue;
            // Values changed in this context win over the store's.
            if (object->m_isFault) {
                readRow(*object, columns, *stmt);
                object->m_isFault = false;
                object->m_rowRead = false;
                object->m_rowReadAtChange = 0;
                object->m_faultSiblings.reset();
                fetched.append(object);
            }
            results.append(object);
            seen.insert(object.get());
        }
        if (rc != SQLITE_DONE)
            return storesql::sqliteError(m_coordinator->connection(), rc,
                                         QStringLiteral("Fetching %1").arg(entity->name()));
    }
    // Before any object wakes: waking may read the relationships.
    for (const QString &name : request.relationshipKeyPathsForPrefetching)
        if (Status s = prefetchRelationship(*entity, name, results, !filtered && request.fetchLimit <= 0); !s)
            return s.error();
    for (const auto &object : fetched)
        object->awakeFromFetch();

    if (filtered && !exact) {
        // Objects changed here are judged by their values here, whatever SQL
        // thought of the stored row; the residual judges the rest.
        const Predicate residual = sql ? sql->residual : request.predicate;
        results.erase(std::remove_if(results.begin(), results.end(),
                                     [&](const ManagedObjectRef &o) {
                                         const Predicate &p = o->m_changedKeys.isEmpty() ? residual : request.predicate;
                                         return !p.isNull() && !p.evaluateWithObject(toVariant(o));
                                     }),
                      results.end());
        bool added = false;
        for (const auto &o : std::as_const(m_changed)) {
            if (o->m_entity != entity || o->m_isInserted || o->m_isDeleted || o->m_isFault ||
                o->m_changedKeys.isEmpty() || seen.contains(o.get()))
                continue;
            if (request.predicate.evaluateWithObject(toVariant(o))) {
                results.append(o);
                added = true;
            }
        }
        if (added)
            std::stable_sort(results.begin(), results.end(), [](const ManagedObjectRef &a, const ManagedObjectRef &b) {
                return a->m_id.key() < b->m_id.key();
            });
    }
    for (const auto &object : m_inserted)
        if (object->m_entity == entity && (!filtered || request.predicate.evaluateWithObject(toVariant(object))))
            results.append(object);
    if (!request.sortDescriptors.isEmpty())
        std::stable_sort(results.begin(), results.end(), [&](const ManagedObjectRef &a, const ManagedObjectRef &b) {
            const QVariant va = toVariant(a), vb = toVariant(b);
            for (const SortDescriptor &d : request.sortDescriptors)
                if (const int c = d.compareObject(va, vb); c != 0)
                    return c < 0;
            return false;
        });
    if (request.fetchLimit > 0 && results.size() > request.fetchLimit)
        results.resize(request.fetchLimit);
    return results;
}

Result<qint64> ManagedObjectContext::countForFetchRequest(const FetchRequest &request)
{
    checkConfinement("countForFetchRequest");
    const Result<const EntityDescription *> found = entityToFetch(request);
    if (!found)
        return found.error();
    const EntityDescription *entity = *found;
    const std::optional<SqlTranslation> sql = translate(*entity, request.predicate);
    if ((request.predicate.isNull() || (sql && sql->isComplete())) && !hasPendingChangesFor(*entity)) {
        QString statement = QStringLiteral("SELECT COUNT(*) FROM %1 AS t").arg(quoted(PSC::tableName(entity->name())));
        if (sql && !sql->whereClause.isEmpty())
            statement += QStringLiteral(" WHERE ") + sql->whereClause;
        std::lock_guard guard(m_coordinator->lock());
        const storesql::StatementCache::Lease stmt(m_coordinator->statements(), m_coordinator->connection(), statement);
        int rc = stmt->prepared() ? SQLITE_OK : stmt->prepareCode();
        if (rc == SQLITE_OK && sql)
            rc = bindSqlValues(stmt->handle(), sql->bindings);
        if (rc == SQLITE_OK)
            rc = stmt->step();
        if (rc != SQLITE_ROW)
            return storesql::sqliteError(m_coordinator->connection(), rc,
                                         QStringLiteral("Counting %1").arg(entity->name()));
        const qint64 n = stmt->columnInt(0);
        return request.fetchLimit > 0 ? std::min<qint64>(n, request.fetchLimit) : n;
    }
    auto results = executeFetchRequest(request);
    if (!results)
        return results.error();
    return qint64(results->size());
}

bool ManagedObjectContext::hasChanges() const
{
    if (!m_inserted.isEmpty() || !m_deleted.isEmpty())
        return true;
    // A deleted object counts through the deleted list while its deletion is
    // unsaved; what is done to it after that goes nowhere.
    for (const auto &object : m_changed)
        if (!object->m_isDeleted && !object->m_changedKeys.isEmpty())
            return true;
    return false;
}

QList<ManagedObjectRef> ManagedObjectContext::insertedObjects() const
{
    return m_inserted;
}

QList<ManagedObjectRef> ManagedObjectContext::updatedObjects() const
{
    QList<ManagedObjectRef> list;
    for (const auto &object : m_changed)
        if (!object->m_isInserted && !object->m_isDeleted && !object->m_changedKeys.isEmpty())
            list.append(object);
    return list;
}

QList<ManagedObjectRef> ManagedObjectContext::deletedObjects() const
{
    return m_deleted;
}

void ManagedObjectContext::validateForSave(QList<Error> &errors) const
{
    // Each object answers for its own values (subclasses may add rules).
    auto check = [&](const ManagedObjectRef &object) {
        if (object->m_isFault)
            return;
        const EntityDescription &entity = *object->m_entity;
        for (int i = 0; i < entity.attributes().size(); ++i) {
            const AttributeDescription &a = entity.attributes()[i];
            if (a.transient)
                continue;
            QVariant value = object->m_values.at(i);
            if (Status s = object->validateValueForKey(value, a.name); !s)
                errors.append(s.error());
        }
        for (int i = 0; i < entity.relationships().size(); ++i) {
            const RelationshipDescription &r = entity.relationships()[i];
            if (r.optional)
                continue;
            QVariant value = object->relationshipValue(i);
            if (Status s = object->validateValueForKey(value, r.name); !s)
                errors.append(s.error());
        }
    };
    for (const auto &o : m_inserted)
        check(o);
    for (const auto &o : updatedObjects())
        check(o);
    for (const auto &object : m_deleted)
        if (Status s = object->validateForDelete(); !s)
            errors.append(s.error());
}

QList<qint64> mergeSavedToManyChanges(const QList<qint64> &mine, const QList<qint64> &baseline,
                                      const QList<qint64> &stored)
{
    const QSet<qint64> baseSet(baseline.cbegin(), baseline.cend());
    const QSet<qint64> storedSet(stored.cbegin(), stored.cend());
    const QSet<qint64> mineSet(mine.cbegin(), mine.cend());
    QList<qint64> merged;
    for (qint64 k : mine)
        if (storedSet.contains(k) || !baseSet.contains(k))
            merged.append(k);
    for (qint64 k : stored)
        if (!baseSet.contains(k) && !mineSet.contains(k))
            merged.append(k);
    return merged;
}

// The statements of one save: one prepared statement per distinct SQL text,
// and the insert of each entity and the rows of each relationship worked
// out once.
struct ManagedObjectContext::SaveStatements {
    // The rows of a relationship this side keeps; no statements for the
    // side that does not keep them.
    struct RelationPlan {
        Statement *clear = nullptr;
        Statement *add = nullptr;
        // Where each target may have one owner only (a to-one inverse), the
        // rows another context's save left for it go first: otherwise two
        // contexts moving one object would leave it with two owners.
        Statement *claim = nullptr;
        // For rows naming an object saved before: another context may have
        // deleted it meanwhile. Its deletion stands, and the row is left out
        // as its cascade would have removed it, rather than failing every
        // later save of this context on the foreign key.
        Statement *addIfBothExist = nullptr;
        Statement *list = nullptr; // the owner's rows as the store has them now
        QString what;
    };
    struct InsertPlan {
        Statement *statement = nullptr;
        QList<int> indexes;
        QString what;
    };

    sqlite3 *db;
    const ManagedObjectModel &model;
    storesql::StatementCache &statements; // the connection's, kept from save to save
    std::unordered_map<QString, std::unique_ptr<storesql::StatementCache::Lease>> cache;
    QHash<const EntityDescription *, InsertPlan> insertPlans;
    QHash<QPair<const EntityDescription *, int>, RelationPlan> relationPlans;

    Statement &statement(const QString &sql)
    {
        auto &slot = cache[sql];
        if (slot)
            (*slot)->reset();
        else
            slot = std::make_unique<storesql::StatementCache::Lease>(statements, db, sql);
        return **slot;
    }

    const InsertPlan &insertPlan(const EntityDescription &entity)
    {
        auto it = insertPlans.find(&entity);
        if (it != insertPlans.end()) {
            it->statement->reset();
            return *it;
        }
        InsertPlan p;
        QStringList columns, marks;
        for (int i = 0; i < entity.attributes().size(); ++i) {
            if (entity.attributes()[i].transient)
                continue;
            columns.append(quoted(PSC::columnName(entity.attributes()[i].name)));
            marks.append(QStringLiteral("?"));
            p.indexes.append(i);
        }
        const QString sql =
            columns.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(PSC::tableName(entity.name())))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(PSC::tableName(entity.name())), columns.join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", ")));
        p.statement = &statement(sql);
        p.what = QStringLiteral("Inserting %1").arg(entity.name());
        return *insertPlans.insert(&entity, p);
    }

    const RelationPlan &relationPlan(const EntityDescription &entity, int i)
    {
        const auto key = qMakePair(&entity, i);
        auto it = relationPlans.find(key);
        if (it != relationPlans.end())
            return *it;
        RelationPlan p;
        const RelationshipDescription &r = entity.relationships()[i];
        if (PSC::storesRelationship(entity, r, model)) {
            const QString join = quoted(PSC::joinTableName(entity.name(), r.name));
            p.clear = &statement(QStringLiteral("DELETE FROM %1 WHERE Z_OWNER = ?").arg(join));
            p.list = &statement(QStringLiteral("SELECT Z_TARGET FROM %1 WHERE Z_OWNER = ? ORDER BY Z_ORDER").arg(join));
            p.add =
                &statement(QStringLiteral("INSERT INTO %1 (Z_OWNER, Z_TARGET, Z_ORDER) VALUES (?, ?, ?)").arg(join));
            p.addIfBothExist = &statement(
                QStringLiteral(
                    "INSERT INTO %1 (Z_OWNER, Z_TARGET, Z_ORDER) SELECT ?1, ?2, ?3 "
                    "WHERE EXISTS (SELECT 1 FROM %2 WHERE Z_PK = ?1) AND EXISTS (SELECT 1 FROM %3 WHERE Z_PK = ?2)")
                    .arg(join, quoted(PSC::tableName(entity.name())), quoted(PSC::tableName(r.destinationEntity))));
            const EntityDescription *dest = model.entity(r.destinationEntity);
            const RelationshipDescription *inverse = dest ? dest->relationship(r.inverseName) : nullptr;
            if (inverse && !inverse->toMany)
                p.claim = &statement(QStringLiteral("DELETE FROM %1 WHERE Z_TARGET = ?").arg(join));
            p.what = QStringLiteral("Writing %1").arg(r.name);
        }
        return *relationPlans.insert(key, p);
    }

    // The owner's rows as the store has them now, in their order.
    Status storedTargets(const RelationPlan &plan, qint64 owner, QList<qint64> &out)
    {
        plan.list->reset();
        plan.list->bind(1, owner);
        int rc;
        while ((rc = plan.list->step()) == SQLITE_ROW)
            out.append(plan.list->columnInt(0));
        if (rc != SQLITE_DONE)
            return storesql::sqliteError(db, rc, plan.what);
        return {};
    }
};

Status ManagedObjectContext::insertRows(SaveStatements &save, QHash<ManagedObject *, qint64> &newKeys)
{
    for (const auto &object : m_inserted) {
        const EntityDescription &entity = *object->m_entity;
        const SaveStatements::InsertPlan &plan = save.insertPlan(entity);
        Statement &stmt = *plan.statement;
        for (int c = 0; c < plan.indexes.size(); ++c)
            stmt.bindStored(c + 1, object->m_values.at(plan.indexes[c]), entity.attributes()[plan.indexes[c]].type);
        if (Status s = stmt.run(plan.what); !s)
            return s;
        newKeys.insert(object.get(), sqlite3_last_insert_rowid(save.db));
    }
    return {};
}

Status ManagedObjectContext::updateAttributes(SaveStatements &save, const ManagedObject &object)
{
    const EntityDescription &entity = *object.m_entity;
    QStringList sets;
    QList<int> indexes;
    for (int i = 0; i < entity.attributes().size(); ++i) {
        const AttributeDescription &a = entity.attributes()[i];
        if (a.transient || !object.m_changedKeys.contains(&entity, a.name))
            continue;
        sets.append(quoted(PSC::columnName(a.name)) + QStringLiteral(" = ?"));
        indexes.append(i);
    }
    if (sets.isEmpty())
        return {};
    Statement &stmt = save.statement(QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?")
                                         .arg(quoted(PSC::tableName(entity.name())), sets.join(QStringLiteral(", "))));
    int c = 0;
    for (; c < indexes.size(); ++c)
        stmt.bindStored(c + 1, object.m_values.at(indexes[c]), entity.attributes()[indexes[c]].type);
    stmt.bind(c + 1, object.m_id.key());
    return stmt.run(QStringLiteral("Updating %1").arg(entity.name()));
}

Status ManagedObjectContext::writeRelationship(SaveStatements &save, const ManagedObject &object, int i,
                                               const QHash<ManagedObject *, qint64> &newKeys)
{
    const SaveStatements::RelationPlan &plan = save.relationPlan(*object.m_entity, i);
    if (!plan.clear)
        return {};
    auto keyOf = [&](ManagedObject *o) { return newKeys.contains(o) ? newKeys.value(o) : o->m_id.key(); };
    const qint64 owner = keyOf(const_cast<ManagedObject *>(&object));
    QList<qint64> targets;
    QSet<qint64> newTargets; // rows inserted by this save
    for (const auto &target : object.m_relations.at(i)) {
        targets.append(keyOf(target.get()));
        if (newKeys.contains(target.get()))
            newTargets.insert(targets.last());
    }
    QSet<qint64> added; // by this context since the relationship was loaded
    // A new object has no rows to clear.
    if (!object.m_isInserted) {
        const QList<qint64> &base = object.m_relationBaseline.at(i);
        const QSet<qint64> baseSet(base.cbegin(), base.cend());
        for (qint64 k : std::as_const(targets))
            if (!baseSet.contains(k))
                added.insert(k);
        if (object.m_entity->relationships()[i].toMany) {
            QList<qint64> stored;
            if (Status s = save.storedTargets(plan, owner, stored); !s)
                return s;
            targets = mergeSavedToManyChanges(targets, base, stored);
        }
        plan.clear->reset();
        plan.clear->bind(1, owner);
        if (Status s = plan.clear->run(plan.what); !s)
            return s;
    }
    qint64 order = 0;
    for (const qint64 targetKey : std::as_const(targets)) {
        const bool targetIsNew = newTargets.contains(targetKey);
        // A target new in this save has no rows yet; one this context
        // did not add keeps the owner the store gives it.
        if (plan.claim && !targetIsNew && (object.m_isInserted || added.contains(targetKey))) {
            plan.claim->reset();
            plan.claim->bind(1, targetKey);
            if (Status s = plan.claim->run(plan.what); !s)
                return s;
        }
        Statement *add = object.m_isInserted && targetIsNew ? plan.add : plan.addIfBothExist;
        add->reset();
        add->bind(1, owner);
        add->bind(2, targetKey);
        add->bind(3, order++);
        if (Status s = add->run(plan.what); !s)
            return s;
    }
    return {};
}

Status ManagedObjectContext::writeChanges(QHash<ManagedObject *, qint64> &newKeys)
{
    SaveStatements save{m_coordinator->connection(), *m_coordinator->model(), m_coordinator->statements(), {}, {}, {}};
    if (Status s = insertRows(save, newKeys); !s)
        return s;

    QList<ManagedObjectRef> changed = m_inserted;
    changed += updatedObjects();
    for (const auto &object : changed) {
        if (!object->m_isInserted)
            if (Status s = updateAttributes(save, *object); !s)
                return s;
        const EntityDescription &entity = *object->m_entity;
        for (int i = 0; i < entity.relationships().size(); ++i) {
            // A new object writes what it holds; a saved one what it changed.
            if (object->m_isInserted ? object->m_relations.at(i).isEmpty()
                                     : !object->m_changedKeys.contains(&entity, entity.relationships()[i].name))
                continue;
            if (Status s = writeRelationship(save, *object, i, newKeys); !s)
                return s;
        }
    }

    for (const auto &object : m_deleted) {
        Statement &stmt = save.statement(
            QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(quoted(PSC::tableName(object->m_entity->name()))));
        stmt.bind(1, object->m_id.key());
        if (Status s = stmt.run(QStringLiteral("Deleting %1").arg(object->m_entity->name())); !s)
            return s;
    }
    return {};
}

Status ManagedObjectContext::save()
{
    checkConfinement("save");
    processPendingChanges();
    if (!hasChanges())
        return {};
    if (Status s = checkStore(); !s)
        return s;
    NotificationCenter::defaultCenter().post(
        Notification{kManagedObjectContextWillSaveNotification, this, shared_from_this(), {}});
    for (const auto &o : QList<ManagedObjectRef>(m_inserted))
        o->willSave();
    for (const auto &o : updatedObjects())
        o->willSave();
    for (const auto &o : QList<ManagedObjectRef>(m_deleted))
        o->willSave();
    // What the hooks changed belongs to this save; it is announced with it.
    processPendingChanges();

    QList<Error> errors;
    validateForSave(errors);
    if (errors.size() == 1)
        return errors.first();
    if (errors.size() > 1) {
        Error e = Error::make(kStoreErrorDomain, StoreErrorMultipleErrors,
                              QStringLiteral("%1 validation errors").arg(errors.size()));
        QVariantList details;
        for (const Error &d : errors)
            details.append(QVariantMap{{QStringLiteral("domain"), d.domain},
                                       {QStringLiteral("code"), d.code},
                                       {QStringLiteral("userInfo"), d.userInfo}});
        e.userInfo.insert(kDetailedErrorsKey, details);
        return e;
    }

    QHash<ManagedObject *, qint64> newKeys;
    {
        std::lock_guard guard(m_coordinator->lock());
        storesql::Transaction transaction(m_coordinator->connection(), QStringLiteral("the save"));
        if (!transaction.begun())
            return transaction.begun();
        Status written = writeChanges(newKeys);
        if (written)
            written = transaction.commit();
        if (!written)
            return transaction.rollingBack(written.error());
    }

    // The transaction is in the file: bring the objects up to date.
    const QList<ManagedObjectRef> inserted = m_inserted;
    const QList<ManagedObjectRef> updated = updatedObjects();
    const QList<ManagedObjectRef> deleted = m_deleted;
    for (const auto &object : inserted) {
        m_registered.remove(object->m_id);
        object->m_id = ManagedObjectID(object->m_entity->name(), newKeys.value(object.get()), false);
        object->m_isInserted = false;
        m_registered.insert(object->m_id, object);
    }
    for (const auto &object : inserted)
        object->m_changedKeys.clear();
    // What the relationships hold now is what later saves compare with.
    for (const auto &list : {inserted, updated})
        for (const auto &object : list)
            for (int i = 0; i < object->m_relations.size(); ++i) {
                if (!object->m_relationLoaded.at(i))
                    continue;
                QList<qint64> keys;
                for (const auto &o : object->m_relations.at(i))
                    keys.append(o->m_id.key());
                object->m_relationBaseline[i] = keys;
            }
    for (const auto &object : std::as_const(m_changed))
        object->m_changedKeys.clear();
    m_changed.clear();
    for (const auto &object : deleted) {
        m_registered.remove(object->m_id);
        object->m_isGone = true;
        if (object->m_entity)
            object->m_entity->noteChange();
        object->m_changedKeys.clear();
        // What a deleted object still held (its deny relationships, now
        // empty of live objects) goes with it.
        dropRelations(*object);
    }
    m_inserted.clear();
    m_deleted.clear();
    NotificationCenter::defaultCenter().post(Notification{kManagedObjectContextDidSaveNotification, this,
                                                          shared_from_this(),
                                                          QVariantMap{{kInsertedObjectsKey, objectList(inserted)},
                                                                      {kUpdatedObjectsKey, objectList(updated)},
                                                                      {kDeletedObjectsKey, objectList(deleted)}}});
    return {};
}

void ManagedObjectContext::dropRelations(ManagedObject &object)
{
    // The entity's own empty lists rather than fill(): a list shared between
    // objects would be copied first, only to be emptied.
    if (object.m_entity)
        object.m_relations = object.m_entity->initial().relations;
    else
        object.m_relations.fill({});
}

void ManagedObjectContext::refault(ManagedObject &object)
{
    // Observers hear of every key that may now read differently.
    const QSet<QString> keys = object.m_changedKeys.names(object.m_entity);
    for (const QString &key : keys)
        object.willChangeValueForKey(key);
    if (object.m_entity)
        object.m_entity->noteChange();
    object.m_values.fill(QVariant());
    dropRelations(object);
    object.m_relationLoaded.fill(false);
    object.m_relationBaseline.fill({});
    object.m_prefetchedKeys.clear();
    object.m_faultSiblings.reset();
    object.m_rowRead = false;
    object.m_rowReadAtChange = 0;
    object.m_isFault = true;
    object.m_isDeleted = false;
    object.m_changedKeys.clear();
    for (const QString &key : keys)
        object.didChangeValueForKey(key);
}

void ManagedObjectContext::detach(ManagedObject &object)
{
    if (object.m_entity)
        object.m_entity->noteChange();
    dropRelations(object);
    object.m_context.reset();
    object.m_isInserted = false;
    object.m_changedKeys.clear();
}

void ManagedObjectContext::rollback()
{
    checkConfinement("rollback");
    m_pendingInserted.clear();
    m_pendingUpdated.clear();
    m_pendingDeleted.clear();
    QList<ManagedObjectRef> stale = m_deleted;
    for (const auto &object : std::as_const(m_changed))
        if (!object->m_isInserted && !object->m_isDeleted && !object->m_changedKeys.isEmpty())
            stale.append(object);
    m_changed.clear();
    const QList<ManagedObjectRef> inserted = m_inserted;
    m_inserted.clear();
    m_deleted.clear();
    for (const auto &object : inserted) {
        m_registered.remove(object->m_id);
        detach(*object);
    }
    for (const auto &object : stale) {
        object->m_isDeleted = false;
        m_registered.insert(object->m_id, object);
    }
    // Refault only once every list is in its final state: an observer that
    // reads a value back fires the fault at once.
    for (const auto &object : stale)
        refault(*object);
}

void ManagedObjectContext::reset()
{
    checkConfinement("reset");
    m_pendingInserted.clear();
    m_pendingUpdated.clear();
    m_pendingDeleted.clear();
    const QList<ManagedObjectRef> all = QList<ManagedObjectRef>(m_registered.cbegin(), m_registered.cend()) + m_deleted;
    m_registered.clear();
    m_entitiesMet.clear();
    m_changed.clear();
    m_inserted.clear();
    m_deleted.clear();
    for (const auto &object : all)
        detach(*object);
}

} // namespace pf
