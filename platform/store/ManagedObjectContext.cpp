#include "ManagedObjectContext.h"

#include "Log.h"
#include "SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>

namespace pf {

using storesql::quoted;
using storesql::Statement;
using PSC = PersistentStoreCoordinator;

std::shared_ptr<ManagedObjectContext>
ManagedObjectContext::create(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type, std::move(coordinator)));
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator)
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
        object->m_relations.fill({});
    for (auto &object : m_inserted)
        object->m_relations.fill({});
}

void ManagedObjectContext::perform(std::function<void()> block)
{
    m_queue->async(std::move(block));
}

void ManagedObjectContext::performAndWait(const std::function<void()> &block)
{
    m_queue->sync(block);
}

Status ManagedObjectContext::checkStore() const
{
    if (!m_coordinator || !m_coordinator->hasStore())
        return Error::make(kStoreErrorDomain, StoreErrorNoStore, QStringLiteral("The context has no open store"));
    return {};
}

ManagedObjectRef ManagedObjectContext::makeObject(const EntityDescription &entity, const ManagedObjectID &id)
{
    ManagedObjectRef object = entity.factory() ? entity.factory()() : std::make_shared<ManagedObject>();
    object->m_entity = &entity;
    object->m_context = std::static_pointer_cast<ManagedObjectContext>(shared_from_this());
    object->m_id = id;
    object->m_values.resize(entity.attributes().size());
    object->m_relations.resize(entity.relationships().size());
    object->m_relationLoaded.fill(false, entity.relationships().size());
    return object;
}

ManagedObjectRef ManagedObjectContext::insertNewObjectForEntityForName(const QString &entityName)
{
    const EntityDescription *entity = m_coordinator->model()->entity(entityName);
    if (!entity) {
        PF_LOG(QStringLiteral("No entity named \"%1\"").arg(entityName));
        return nullptr;
    }
    ManagedObjectRef object = makeObject(*entity, ManagedObjectID(entityName, m_nextTemporaryKey++, true));
    for (int i = 0; i < entity->attributes().size(); ++i) {
        QVariant value = entity->attributes()[i].defaultValue;
        entity->attributes()[i].coerce(value);
        object->m_values[i] = value;
    }
    object->m_relationLoaded.fill(true);
    object->m_isInserted = true;
    m_inserted.append(object);
    m_registered.insert(object->m_id, object);
    object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::deleteObject(const ManagedObjectRef &object)
{
    if (!object || object->m_isDeleted || object->m_context.lock().get() != this)
        return;
    object->prepareForDeletion();
    // Let go of every related object, so that nothing here still points at
    // it; those behind a cascading relationship go too.
    QList<ManagedObjectRef> cascade;
    for (int i = 0; i < object->m_entity->relationships().size(); ++i) {
        object->ensureRelationLoaded(i);
        const auto related = object->m_relations[i];
        if (object->m_entity->relationships()[i].deleteRule == DeleteRule::Cascade)
            cascade += related;
        for (const auto &target : related)
            object->unrelate(i, target.get());
    }
    object->m_isDeleted = true;
    if (object->m_isInserted) {
        m_inserted.removeAll(object);
        m_registered.remove(object->m_id);
        object->m_isInserted = false;
    } else {
        m_deleted.append(object);
    }
    for (const auto &target : cascade)
        deleteObject(target);
}

ManagedObjectRef ManagedObjectContext::registeredOrFault(const EntityDescription &entity, qint64 key)
{
    const ManagedObjectID id(entity.name(), key, false);
    if (auto it = m_registered.find(id); it != m_registered.end())
        return *it;
    ManagedObjectRef object = makeObject(entity, id);
    object->m_isFault = true;
    m_registered.insert(id, object);
    return object;
}

ManagedObjectRef ManagedObjectContext::objectWithID(const ManagedObjectID &id)
{
    if (auto it = m_registered.find(id); it != m_registered.end())
        return *it;
    const EntityDescription *entity = m_coordinator->model()->entity(id.entityName());
    if (!entity || id.isTemporaryID())
        return nullptr;
    return registeredOrFault(*entity, id.key());
}

Result<ManagedObjectRef> ManagedObjectContext::existingObjectWithID(const ManagedObjectID &id)
{
    auto missing = [&] {
        return Error::make(kStoreErrorDomain, 133000, QStringLiteral("No object with ID %1").arg(id.uriRepresentation()));
    };
    if (auto it = m_registered.find(id); it != m_registered.end()) {
        if ((*it)->m_isDeleted)
            return missing();
        if ((*it)->m_isFault) {
            if (Status s = loadRow(**it); !s)
                return s.error();
            (*it)->m_isFault = false;
        }
        return *it;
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

Status ManagedObjectContext::loadRow(ManagedObject &object)
{
    if (Status s = checkStore(); !s)
        return s;
    const EntityDescription &entity = *object.m_entity;
    QStringList columns;
    QList<int> indexes;
    for (int i = 0; i < entity.attributes().size(); ++i) {
        if (entity.attributes()[i].transient)
            continue;
        columns.append(quoted(PSC::columnName(entity.attributes()[i].name)));
        indexes.append(i);
    }
    std::lock_guard guard(m_coordinator->lock());
    Statement stmt(m_coordinator->connection(),
                   QStringLiteral("SELECT Z_PK%1%2 FROM %3 WHERE Z_PK = ?")
                       .arg(columns.isEmpty() ? QString() : QStringLiteral(", "), columns.join(QStringLiteral(", ")),
                            quoted(PSC::tableName(entity.name()))));
    stmt.bind(1, object.m_id.key());
    const int rc = stmt.step();
    if (rc == SQLITE_DONE)
        return Error::make(kStoreErrorDomain, 133000,
                           QStringLiteral("No object with ID %1").arg(object.m_id.uriRepresentation()));
    if (rc != SQLITE_ROW)
        return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Loading %1").arg(entity.name()));
    for (int c = 0; c < indexes.size(); ++c)
        object.m_values[indexes[c]] = stmt.columnStored(c + 1, entity.attributes()[indexes[c]].type);
    for (int i = 0; i < entity.attributes().size(); ++i)
        if (entity.attributes()[i].transient)
            object.m_values[i] = entity.attributes()[i].defaultValue;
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
    const ManagedObjectModel &model = *m_coordinator->model();
    const EntityDescription *dest = model.entity(r.destinationEntity);
    QString sql;
    if (PSC::storesRelationship(entity, r, model))
        sql = QStringLiteral("SELECT Z_TARGET FROM %1 WHERE Z_OWNER = ? ORDER BY Z_ORDER")
                  .arg(quoted(PSC::joinTableName(entity.name(), r.name)));
    else
        sql = QStringLiteral("SELECT Z_OWNER FROM %1 WHERE Z_TARGET = ? ORDER BY Z_OWNER")
                  .arg(quoted(PSC::joinTableName(dest->name(), r.inverseName)));
    QList<qint64> keys;
    {
        std::lock_guard guard(m_coordinator->lock());
        Statement stmt(m_coordinator->connection(), sql);
        stmt.bind(1, object.m_id.key());
        int rc;
        while ((rc = stmt.step()) == SQLITE_ROW)
            keys.append(stmt.columnInt(0));
        if (rc != SQLITE_DONE)
            return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Loading %1").arg(r.name));
    }
    for (qint64 key : keys) {
        ManagedObjectRef target = registeredOrFault(*dest, key);
        if (!target->m_isDeleted)
            out.append(target);
    }
    return {};
}

Result<QList<ManagedObjectRef>> ManagedObjectContext::executeFetchRequest(const FetchRequest &request)
{
    const EntityDescription *entity = m_coordinator->model()->entity(request.entityName);
    if (!entity)
        return Error::make(kStoreErrorDomain, StoreErrorInvalidModel,
                           QStringLiteral("No entity named \"%1\"").arg(request.entityName));
    if (Status s = checkStore(); !s)
        return s.error();
    QStringList columns;
    QList<int> indexes;
    for (int i = 0; i < entity->attributes().size(); ++i) {
        if (entity->attributes()[i].transient)
            continue;
        columns.append(quoted(PSC::columnName(entity->attributes()[i].name)));
        indexes.append(i);
    }
    QList<ManagedObjectRef> results;
    QList<ManagedObjectRef> fetched;
    {
        std::lock_guard guard(m_coordinator->lock());
        Statement stmt(m_coordinator->connection(),
                       QStringLiteral("SELECT Z_PK%1%2 FROM %3 ORDER BY Z_PK")
                           .arg(columns.isEmpty() ? QString() : QStringLiteral(", "),
                                columns.join(QStringLiteral(", ")), quoted(PSC::tableName(entity->name()))));
        int rc;
        while ((rc = stmt.step()) == SQLITE_ROW) {
            ManagedObjectRef object = registeredOrFault(*entity, stmt.columnInt(0));
            if (object->m_isDeleted)
                continue;
            // Values changed in this context win over the store's.
            if (object->m_isFault) {
                for (int c = 0; c < indexes.size(); ++c)
                    object->m_values[indexes[c]] = stmt.columnStored(c + 1, entity->attributes()[indexes[c]].type);
                for (int i = 0; i < entity->attributes().size(); ++i)
                    if (entity->attributes()[i].transient)
                        object->m_values[i] = entity->attributes()[i].defaultValue;
                object->m_isFault = false;
                fetched.append(object);
            }
            results.append(object);
        }
        if (rc != SQLITE_DONE)
            return storesql::sqliteError(m_coordinator->connection(), rc, QStringLiteral("Fetching %1").arg(entity->name()));
    }
    for (const auto &object : fetched)
        object->awakeFromFetch();
    for (const auto &object : m_inserted)
        if (object->m_entity == entity)
            results.append(object);
    if (request.predicate.kind() != Predicate::Kind::Null)
        results.erase(std::remove_if(results.begin(), results.end(),
                                     [&](const ManagedObjectRef &o) {
                                         return !request.predicate.evaluateWithObject(toVariant(o));
                                     }),
                      results.end());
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
    auto results = executeFetchRequest(request);
    if (!results)
        return results.error();
    return qint64(results->size());
}

bool ManagedObjectContext::hasChanges() const
{
    if (!m_inserted.isEmpty() || !m_deleted.isEmpty())
        return true;
    for (const auto &object : m_registered)
        if (!object->m_changedKeys.isEmpty())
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
    for (const auto &object : m_registered)
        if (!object->m_isInserted && !object->m_isDeleted && !object->m_changedKeys.isEmpty())
            list.append(object);
    return list;
}

QList<ManagedObjectRef> ManagedObjectContext::deletedObjects() const
{
    return m_deleted;
}

Status ManagedObjectContext::validateForSave(QList<Error> &errors) const
{
    auto check = [&](const ManagedObjectRef &object) {
        const EntityDescription &entity = *object->m_entity;
        for (int i = 0; i < entity.attributes().size(); ++i) {
            const AttributeDescription &a = entity.attributes()[i];
            if (a.optional || a.transient || object->m_isFault)
                continue;
            if (!object->m_values[i].isValid()) {
                Error e = Error::make(kStoreErrorDomain, StoreErrorValidation,
                                      QStringLiteral("%1.%2 is required").arg(entity.name(), a.name));
                e.userInfo.insert(QStringLiteral("NSValidationErrorKey"), a.name);
                errors.append(e);
            }
        }
    };
    for (const auto &o : m_inserted)
        check(o);
    for (const auto &o : updatedObjects())
        check(o);
    return {};
}

Status ManagedObjectContext::writeChanges(QHash<ManagedObject *, qint64> &newKeys)
{
    sqlite3 *db = m_coordinator->connection();
    const ManagedObjectModel &model = *m_coordinator->model();
    auto keyOf = [&](ManagedObject *o) { return newKeys.contains(o) ? newKeys.value(o) : o->m_id.key(); };

    for (const auto &object : m_inserted) {
        const EntityDescription &entity = *object->m_entity;
        QStringList columns, marks;
        QList<int> indexes;
        for (int i = 0; i < entity.attributes().size(); ++i) {
            if (entity.attributes()[i].transient)
                continue;
            columns.append(quoted(PSC::columnName(entity.attributes()[i].name)));
            marks.append(QStringLiteral("?"));
            indexes.append(i);
        }
        const QString sql = columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(PSC::tableName(entity.name())))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(PSC::tableName(entity.name())), columns.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
        Statement stmt(db, sql);
        for (int c = 0; c < indexes.size(); ++c)
            stmt.bindStored(c + 1, object->m_values[indexes[c]], entity.attributes()[indexes[c]].type);
        if (Status s = stmt.run(QStringLiteral("Inserting %1").arg(entity.name())); !s)
            return s;
        newKeys.insert(object.get(), sqlite3_last_insert_rowid(db));
    }

    QList<ManagedObjectRef> changed = m_inserted;
    changed += updatedObjects();
    for (const auto &object : changed) {
        const EntityDescription &entity = *object->m_entity;
        if (!object->m_isInserted) {
            QStringList sets;
            QList<int> indexes;
            for (int i = 0; i < entity.attributes().size(); ++i) {
                const AttributeDescription &a = entity.attributes()[i];
                if (a.transient || !object->m_changedKeys.contains(a.name))
                    continue;
                sets.append(quoted(PSC::columnName(a.name)) + QStringLiteral(" = ?"));
                indexes.append(i);
            }
            if (!sets.isEmpty()) {
                Statement stmt(db, QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?")
                                       .arg(quoted(PSC::tableName(entity.name())), sets.join(QStringLiteral(", "))));
                int c = 0;
                for (; c < indexes.size(); ++c)
                    stmt.bindStored(c + 1, object->m_values[indexes[c]], entity.attributes()[indexes[c]].type);
                stmt.bind(c + 1, object->m_id.key());
                if (Status s = stmt.run(QStringLiteral("Updating %1").arg(entity.name())); !s)
                    return s;
            }
        }
        for (int i = 0; i < entity.relationships().size(); ++i) {
            const RelationshipDescription &r = entity.relationships()[i];
            if (!object->m_changedKeys.contains(r.name) || !PSC::storesRelationship(entity, r, model))
                continue;
            const QString join = quoted(PSC::joinTableName(entity.name(), r.name));
            const qint64 owner = keyOf(object.get());
            Statement clear(db, QStringLiteral("DELETE FROM %1 WHERE Z_OWNER = ?").arg(join));
            clear.bind(1, owner);
            if (Status s = clear.run(QStringLiteral("Writing %1").arg(r.name)); !s)
                return s;
            Statement add(db, QStringLiteral("INSERT INTO %1 (Z_OWNER, Z_TARGET, Z_ORDER) VALUES (?, ?, ?)").arg(join));
            qint64 order = 0;
            for (const auto &target : object->m_relations[i]) {
                add.reset();
                add.bind(1, owner);
                add.bind(2, keyOf(target.get()));
                add.bind(3, order++);
                if (Status s = add.run(QStringLiteral("Writing %1").arg(r.name)); !s)
                    return s;
            }
        }
    }

    for (const auto &object : m_deleted) {
        Statement stmt(db, QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(quoted(PSC::tableName(object->m_entity->name()))));
        stmt.bind(1, object->m_id.key());
        if (Status s = stmt.run(QStringLiteral("Deleting %1").arg(object->m_entity->name())); !s)
            return s;
    }
    return {};
}

Status ManagedObjectContext::save()
{
    if (!hasChanges())
        return {};
    if (Status s = checkStore(); !s)
        return s;
    for (const auto &o : m_inserted)
        o->willSave();
    for (const auto &o : updatedObjects())
        o->willSave();
    for (const auto &o : m_deleted)
        o->willSave();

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
        sqlite3 *db = m_coordinator->connection();
        if (Status s = storesql::exec(db, QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("Starting the save")); !s)
            return s;
        Status written = writeChanges(newKeys);
        if (written)
            written = storesql::exec(db, QStringLiteral("COMMIT"), QStringLiteral("Committing the save"));
        if (!written) {
            storesql::exec(db, QStringLiteral("ROLLBACK"), QStringLiteral("Undoing the save"));
            return written;
        }
    }

    // The transaction is in the file: bring the objects up to date.
    for (const auto &object : m_inserted) {
        m_registered.remove(object->m_id);
        object->m_id = ManagedObjectID(object->m_entity->name(), newKeys.value(object.get()), false);
        object->m_isInserted = false;
        m_registered.insert(object->m_id, object);
    }
    for (const auto &object : m_registered)
        object->m_changedKeys.clear();
    for (const auto &object : m_deleted) {
        m_registered.remove(object->m_id);
        object->m_changedKeys.clear();
    }
    m_inserted.clear();
    m_deleted.clear();
    return {};
}

} // namespace pf
