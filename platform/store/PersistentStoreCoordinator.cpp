/*
 * Opens, checks, creates and closes the SQLite file behind a model. addStore() validates the
 * model, then either reads the metadata of an existing file and compares it with the model, or
 * opens a new file and writes the schema and metadata in one transaction. Both paths end with one
 * connection in m_db, which m_lock guards together with the path, the UUID and the cached
 * statements. Failures to read are sorted into damaged content and files that merely cannot be
 * read now. The static naming helpers and storesRelationship() fix the table layout.
 */
#include "PersistentStoreCoordinator.h"

#include "Assert.h"
#include "Log.h"
#include "PredicateSql.h"
#include "SqlStatement.h"

#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

namespace pf {

using storesql::quoted;

namespace {

// The path goes into the user info as well as the text, so a caller can get at it without parsing
// the message.
Error notAStore(const QString &path, const QString &why)
{
    Error e = Error::make(kStoreErrorDomain, StoreErrorNotAStore,
                          QStringLiteral("The file \"%1\" is not a readable store: %2").arg(path, why));
    e.userInfo.insert(kStoreFilePathKey, path);
    return e;
}

// A file that could not be read now (locked by another process, unreadable,
// an I/O error) says nothing about its content: it is not called "not a
// store", which would let a caller throw away a sound store.
Error unreadable(sqlite3 *db, int code, const QString &path)
{
    Error e = storesql::sqliteError(db, code, QStringLiteral("Cannot read the store \"%1\"").arg(path));
    e.userInfo.insert(kStoreFilePathKey, path);
    return e;
}

// Tells whether a result code speaks about the file's content rather than about access to it.
// Extended codes carry the primary code in their low byte, hence the mask.
bool saysDamaged(int code)
{
    switch (code & 0xff) {
    case SQLITE_ERROR: // e.g. a table that is not there
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
        return true;
    default:
        // SQLITE_IOERR_SHORT_READ is 522, and 522 & 0xff is 10, the general I/O error. That one
        // does not count as damage, so the full code is compared to pick out a file that ends too
        // early.
        return code == SQLITE_IOERR_SHORT_READ;
    }
}

// Reads the metadata table over an open connection; never writes.
Result<QVariantMap> readMetadata(sqlite3 *db, const QString &path, bool checkPages)
{
    // Opening a connection does not yet read the file; this query is the first thing that does,
    // and so the first to notice a file that is no database.
    storesql::Statement probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // A count yields one row even for an empty schema, so anything but SQLITE_ROW is a failure. If
    // preparing failed, its code is used, as there is nothing to step.
    if (const int rc = probe.prepared() ? probe.step() : probe.prepareCode(); rc != SQLITE_ROW)
        return saysDamaged(rc) ? notAStore(path, QString::fromUtf8(sqlite3_errmsg(db))) : unreadable(db, rc, path);
    if (checkPages) {
        // quick_check goes through the pages but skips comparing indexes with their tables, which
        // makes it cheaper than the integrity_check in checkIntegrity().
        storesql::Statement check(db, QStringLiteral("PRAGMA quick_check"));
        // A lock or I/O error during the check is told apart first. After that, a damage code or a
        // first row other than "ok" both mean a damaged database.
        if (const int rc = check.prepared() ? check.step() : check.prepareCode(); rc != SQLITE_ROW && !saysDamaged(rc))
            return unreadable(db, rc, path);
        else if (rc != SQLITE_ROW || check.column(0).toString() != QLatin1String("ok"))
            return notAStore(path, QStringLiteral("the database is damaged"));
    }
    storesql::Statement stmt(db, QStringLiteral("SELECT Z_KEY, Z_VALUE FROM Z_METADATA"));
    if (!stmt.prepared())
        return saysDamaged(stmt.prepareCode()) ? notAStore(path, QStringLiteral("it has no store metadata"))
                                               : unreadable(db, stmt.prepareCode(), path);
    QVariantMap metadata;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW)
        metadata.insert(stmt.column(0).toString(), stmt.column(1));
    // The loop also ends on an error, and the rows read so far would then pass for the whole
    // metadata.
    if (rc != SQLITE_DONE)
        return saysDamaged(rc) ? notAStore(path, QString::fromUtf8(sqlite3_errmsg(db))) : unreadable(db, rc, path);
    bool ok = false;
    // A missing key gives an invalid variant, for which ok becomes false, so absent and
    // non-numeric versions are refused alike.
    const qint64 format = metadata.value(kStoreFormatVersionKey).toLongLong(&ok);
    if (!ok || !metadata.contains(kStoreModelVersionKey))
        return notAStore(path, QStringLiteral("its metadata is incomplete"));
    // Only newer formats are refused here. An older one is returned to the caller, and
    // isCompatibleWithStoreMetadata() then decides on it.
    if (format > PersistentStoreCoordinator::kFormatVersion) {
        Error e = Error::make(kStoreErrorDomain, StoreErrorNewerFormat,
                              QStringLiteral("The store \"%1\" was written by a newer version (format %2, this "
                                             "version reads up to %3)")
                                  .arg(path)
                                  .arg(format)
                                  .arg(PersistentStoreCoordinator::kFormatVersion));
        e.userInfo.insert(kStoreFilePathKey, path);
        return e;
    }
    // Stored back as the parsed integer, so callers need not care which type the column held.
    metadata.insert(kStoreFormatVersionKey, format);
    return metadata;
}

// On success the caller owns the connection and must close it.
Result<sqlite3 *> openFile(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. The message is read from
        // it before it is closed; closing a null one does nothing.
        Error e = storesql::sqliteError(db, rc, QStringLiteral("Cannot open \"%1\"").arg(path));
        sqlite3_close(db);
        return e;
    }
    // saysDamaged() needs the extended codes: without them a short read would look like any other
    // I/O error.
    sqlite3_extended_result_codes(db, 1);
    // Waits up to five seconds for another connection's lock before a call reports the store as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// A store whose last write was cut short keeps a journal (or a write-ahead
// log) beside it that must be applied before the file can be read, and a
// read-only connection cannot apply it: the store would look unreadable. One
// read over a writable connection lets SQLite bring the file back to its last
// committed state. Without such a companion file nothing is opened.
void recoverInterruptedWrite(const QString &path)
{
    if (!QFileInfo::exists(path + QStringLiteral("-journal")) && !QFileInfo::exists(path + QStringLiteral("-wal")))
        return;
    auto db = openFile(path, SQLITE_OPEN_READWRITE);
    // No error is passed on from here. The read-only open that follows in metadataForStore() meets
    // the same file and reports what it finds.
    if (!db)
        return;
    {
        // The inner block ends the statement before the close, since sqlite3_close() refuses a
        // connection that still has one.
        storesql::Statement probe(*db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        probe.step();
    }
    sqlite3_close(*db);
}

Error noSuchFile(const QString &path)
{
    Error e =
        Error::make(kStoreErrorDomain, StoreErrorNoSuchFile, QStringLiteral("There is no store at \"%1\"").arg(path));
    e.userInfo.insert(kStoreFilePathKey, path);
    return e;
}

} // namespace

std::shared_ptr<PersistentStoreCoordinator>
PersistentStoreCoordinator::create(std::shared_ptr<const ManagedObjectModel> model)
{
    return std::shared_ptr<PersistentStoreCoordinator>(new PersistentStoreCoordinator(std::move(model)));
}

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : m_model(std::move(model))
{
    // Prepares the column list for reading rows of each entity. Entry n of indexes is the
    // attribute position of result column n + 1, as column 0 is the key. With attributes a, b
    // (transient) and c, the list names Z_PK, A_a and A_c, and indexes holds 0 and 2.
    for (const EntityDescription *entity : m_model->entities()) {
        RowColumns columns;
        columns.select = QStringLiteral("t.Z_PK");
        for (int i = 0; i < entity->attributes().size(); ++i) {
            if (entity->attributes()[i].transient)
                continue;
            columns.select += QStringLiteral(", t.") + storesql::quoted(columnName(entity->attributes()[i].name));
            columns.indexes.append(i);
        }
        // Keyed by the address of the description, which stays fixed because the model holds its
        // entities by pointer.
        m_rowColumns.emplace(entity, std::move(columns));
    }
}

const PersistentStoreCoordinator::RowColumns &
PersistentStoreCoordinator::rowColumns(const EntityDescription &entity) const
{
    // Static because a reference to it is returned. With an entity of another model, even one of
    // the same name, the lookup fails and only the key column is selected.
    static const RowColumns keyOnly{QStringLiteral("t.Z_PK"), {}};
    const auto found = m_rowColumns.find(&entity);
    if (!PF_ASSERT(found != m_rowColumns.end(), "rowColumns: %s is not an entity of the model",
                   qPrintable(entity.name())))
        return keyOnly;
    return found->second;
}

PersistentStoreCoordinator::~PersistentStoreCoordinator()
{
    // Closes the connection if one is still open; after an explicit removeStore() this does
    // nothing.
    removeStore();
}

Result<QVariantMap> PersistentStoreCoordinator::metadataForStore(const QString &path)
{
    return metadataForStore(path, true);
}

Result<QVariantMap> PersistentStoreCoordinator::metadataForStore(const QString &path, bool checkPages)
{
    const QFileInfo info(path);
    if (!info.exists())
        return noSuchFile(path);
    // SQLite takes a file of zero bytes for a new, empty database, so it is turned away by its
    // size before any connection is opened.
    if (!info.isFile() || info.size() == 0)
        return notAStore(path, QStringLiteral("it is empty or not a file"));
    // Must come before the read-only open, which could not apply a leftover journal.
    recoverInterruptedWrite(path);
    auto db = openFile(path, SQLITE_OPEN_READONLY);
    if (!db) {
        Error e = db.error();
        e.userInfo.insert(kStoreFilePathKey, path);
        return e;
    }
    auto metadata = readMetadata(*db, path, checkPages);
    sqlite3_close(*db);
    return metadata;
}

bool PersistentStoreCoordinator::isCompatibleWithStoreMetadata(const QVariantMap &metadata) const
{
    // Both must match exactly. An older format passes readMetadata() but fails here, as does a
    // model whose hash differs in any way.
    return metadata.value(kStoreModelVersionKey).toString() == m_model->versionHash() &&
           metadata.value(kStoreFormatVersionKey).toLongLong() == kFormatVersion;
}

Status PersistentStoreCoordinator::addStore(const QString &path, const StoreOptions &options)
{
    std::lock_guard guard(m_lock);
    // One store at a time: removeStore() has to come before another addStore().
    if (m_db)
        return Error::make(kStoreErrorDomain, StoreErrorInvalidModel,
                           QStringLiteral("The coordinator already has a store"));
    // Checked before the file is touched, so a faulty model neither opens nor creates anything.
    if (Status valid = m_model->validate(); !valid)
        return valid;

    const QFileInfo info(path);
    // Remembered now because the open below may create the file, after which the question could no
    // longer be answered.
    const bool exists = info.exists();
    if (exists) {
        // Look at the file read-only first, so that nothing is written to a
        // file that turns out to be foreign, damaged or newer.
        auto metadata = metadataForStore(path, !options.pagesCheckedByCaller);
        if (!metadata)
            return metadata.error();
        if (!isCompatibleWithStoreMetadata(*metadata)) {
            Error e = Error::make(kStoreErrorDomain, StoreErrorIncompatibleModel,
                                  QStringLiteral("The store \"%1\" was written for another model").arg(path));
            e.userInfo.insert(kStoreFilePathKey, path);
            return e;
        }
        m_uuid = metadata->value(kStoreUUIDKey).toString();
    } else if (options.readOnly) {
        return noSuchFile(path);
    }

    // The create flag matters only for a missing file, and a missing file in read-only mode has
    // already been turned away.
    const int flags = options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Every use of the connection holds m_lock (contexts take it through
    // lock()), so SQLite's own mutex around each call, one lock and unlock for
    // every column of every row read, only repeats that guard.
    auto db = openFile(path, flags | SQLITE_OPEN_NOMUTEX);
    if (!db)
        return db.error();
    // From here on the connection belongs to the coordinator, and an early return has to go
    // through fail() to close it.
    m_db = *db;
    m_path = path;

    // Puts the coordinator back to having no store, so addStore() can be tried again. The error is
    // built before this runs, while the connection can still supply its message.
    auto fail = [&](Status s) {
        m_statements.clear();
        sqlite3_close(m_db);
        m_db = nullptr;
        m_path.clear();
        return s;
    };
    if (!options.readOnly && !options.journalMode.isEmpty()) {
        storesql::Statement mode(m_db, QStringLiteral("PRAGMA journal_mode = %1").arg(quoted(options.journalMode)));
        if (mode.step() != SQLITE_ROW)
            return fail(storesql::sqliteError(m_db, SQLITE_ERROR, QStringLiteral("Setting journal_mode")));
    }
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // set here on each open and before createSchema(). The ON DELETE CASCADE of the join tables
    // depends on it.
    if (Status s = storesql::exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("Foreign keys")); !s)
        return fail(s);
    // Fetches run predicates as SQL; [c]/[d] comparisons call this function.
    if (!registerPredicateSqlFunctions(m_db))
        return fail(storesql::sqliteError(m_db, SQLITE_ERROR, QStringLiteral("Registering the predicate functions")));
    if (!exists) {
        // Set before createSchema(), which writes it into the metadata. An existing store keeps
        // the UUID read from its file.
        m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (Status s = createSchema(); !s)
            return fail(s);
    }
    return {};
}

Status PersistentStoreCoordinator::checkIntegrity() const
{
    if (!m_db)
        return Error::make(kStoreErrorDomain, StoreErrorNoStore, QStringLiteral("The coordinator has no open store"));
    std::lock_guard guard(m_lock);
    QStringList findings;
    storesql::Statement integrity(m_db, QStringLiteral("PRAGMA integrity_check"));
    int rc;
    // A sound file gives the single row "ok"; otherwise each row describes a problem. They are
    // gathered rather than stopping at the first, so the error can name several.
    while ((rc = integrity.step()) == SQLITE_ROW) {
        const QString line = integrity.column(0).toString();
        if (line != QLatin1String("ok"))
            findings.append(line);
    }
    if (rc != SQLITE_DONE)
        return storesql::sqliteError(m_db, rc, QStringLiteral("Checking the store"));
    // Rows: table, rowid, referenced table, foreign key index.
    storesql::Statement keys(m_db, QStringLiteral("PRAGMA foreign_key_check"));
    while ((rc = keys.step()) == SQLITE_ROW)
        findings.append(QStringLiteral("row %1 of %2 refers to a missing row of %3")
                            .arg(keys.column(1).toString(), keys.column(0).toString(), keys.column(2).toString()));
    if (rc != SQLITE_DONE)
        return storesql::sqliteError(m_db, rc, QStringLiteral("Checking the store's references"));
    if (findings.isEmpty())
        return {};
    Error e =
        Error::make(kStoreErrorDomain, StoreErrorNotAStore,
                    QStringLiteral("The store \"%1\" is damaged: %2").arg(m_path, findings.join(QStringLiteral("; "))));
    e.userInfo.insert(kStoreFilePathKey, m_path);
    return e;
}

Status PersistentStoreCoordinator::createSchema()
{
    using storesql::exec;
    // With everything in one transaction, a failure halfway leaves neither some of the tables nor
    // a metadata table without them.
    storesql::Transaction transaction(m_db, QStringLiteral("creating the store"));
    if (!transaction.begun())
        return transaction.begun();
    // A lambda, so that its many early returns meet in one place that rolls back. Its insert
    // statement is also gone before the commit.
    auto body = [&]() -> Status {
        if (Status s = exec(m_db, QStringLiteral("CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE)"),
                            QStringLiteral("Creating the metadata"));
            !s)
            return s;
        storesql::Statement put(m_db, QStringLiteral("INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)"));
        const QList<std::pair<QString, QVariant>> rows = {
            {kStoreFormatVersionKey, QVariant::fromValue<qint64>(kFormatVersion)},
            {kStoreModelVersionKey, m_model->versionHash()},
            {kStoreUUIDKey, m_uuid},
        };
        for (const auto &[key, value] : rows) {
            // SQLite refuses to bind to a statement that has been stepped and not reset, so this
            // comes before the new values.
            put.reset();
            put.bind(1, key);
            put.bind(2, value);
            if (Status s = put.run(QStringLiteral("Writing the metadata")); !s)
                return s;
        }
        for (const EntityDescription *entity : m_model->entities()) {
            // AUTOINCREMENT keeps the key of a deleted row from being given out again, so an old
            // key cannot come to mean a different object.
            QStringList columns{QStringLiteral("Z_PK INTEGER PRIMARY KEY AUTOINCREMENT")};
            // The columns are declared without a type, so SQLite does not convert values to a
            // column's affinity. Transient attributes get no column, matching the lists built in
            // the constructor.
            for (const auto &a : entity->attributes())
                if (!a.transient)
                    columns.append(quoted(columnName(a.name)));
            if (Status s = exec(m_db,
                                QStringLiteral("CREATE TABLE %1 (%2)")
                                    .arg(quoted(tableName(entity->name())), columns.join(QStringLiteral(", "))),
                                QStringLiteral("Creating table of %1").arg(entity->name()));
                !s)
                return s;
        }
        for (const EntityDescription *entity : m_model->entities()) {
            for (const auto &r : entity->relationships()) {
                // Of two relationships that are each other's inverse, one gets the join table;
                // creating both would keep the same links twice.
                if (!storesRelationship(*entity, r, *m_model))
                    continue;
                const QString join = quoted(joinTableName(entity->name(), r.name));
                // A row links one owner to one target and goes when either is deleted. The first
                // index serves reading an owner's targets in order, the second finds rows by
                // target, which the cascade from that side also needs.
                const QString sql =
                    QStringLiteral("CREATE TABLE %1 (Z_OWNER INTEGER NOT NULL REFERENCES %2(Z_PK) ON DELETE CASCADE, "
                                   "Z_TARGET INTEGER NOT NULL REFERENCES %3(Z_PK) ON DELETE CASCADE, "
                                   "Z_ORDER INTEGER NOT NULL);"
                                   "CREATE INDEX %4 ON %1 (Z_OWNER, Z_ORDER);"
                                   "CREATE INDEX %5 ON %1 (Z_TARGET);")
                        .arg(join, quoted(tableName(entity->name())), quoted(tableName(r.destinationEntity)),
                             quoted(joinTableName(entity->name(), r.name) + QStringLiteral("_OWNER")),
                             quoted(joinTableName(entity->name(), r.name) + QStringLiteral("_TARGET")));
                if (Status s = exec(m_db, sql, QStringLiteral("Creating relationship %1").arg(r.name)); !s)
                    return s;
            }
        }
        return {};
    };
    if (Status s = body(); !s)
        return transaction.rollingBack(s.error());
    // A commit can fail too, for instance on a full disk, and is then rolled back like a failed
    // step.
    if (Status s = transaction.commit(); !s)
        return transaction.rollingBack(s.error());
    return {};
}

bool PersistentStoreCoordinator::hasStore() const
{
    std::lock_guard guard(m_lock);
    return m_db != nullptr;
}

QString PersistentStoreCoordinator::storePath() const
{
    // Returns a copy made under the lock, so the caller's text does not change when the store is
    // removed.
    std::lock_guard guard(m_lock);
    return m_path;
}

QString PersistentStoreCoordinator::storeUUID() const
{
    std::lock_guard guard(m_lock);
    return m_uuid;
}

void PersistentStoreCoordinator::removeStore()
{
    std::lock_guard guard(m_lock);
    if (!m_db)
        return;
    // The cached statements belong to this connection and must go first, since sqlite3_close()
    // returns SQLITE_BUSY while one is left.
    m_statements.clear();
    if (sqlite3_close(m_db) != SQLITE_OK)
        PF_LOG(QStringLiteral("Store \"%1\" closed with statements still open").arg(m_path));
    m_db = nullptr;
    m_path.clear();
}

QString PersistentStoreCoordinator::tableName(const QString &entity)
{
    return QStringLiteral("Z_") + entity;
}

QString PersistentStoreCoordinator::columnName(const QString &attribute)
{
    // The prefix differs from that of the key column, so an attribute's column cannot collide with
    // Z_PK.
    return QStringLiteral("A_") + attribute;
}

QString PersistentStoreCoordinator::joinTableName(const QString &entity, const QString &relationship)
{
    // Relationship b of entity A gives "Z_A_b". createSchema() derives the index names from it by
    // adding "_OWNER" and "_TARGET".
    return QStringLiteral("Z_%1_%2").arg(entity, relationship);
}

// Decides which side of an inverse pair keeps the rows. For two different relationships that name
// each other, the answer is true for exactly one of them, whichever is asked first, because each
// test compares the same two sides. The choice is part of the file layout: changing it would make
// existing stores unreadable to the new rule.
bool PersistentStoreCoordinator::storesRelationship(const EntityDescription &entity,
                                                    const RelationshipDescription &relationship,
                                                    const ManagedObjectModel &model)
{
    // Without an inverse there is no other side that could hold the rows.
    if (relationship.inverseName.isEmpty())
        return true;
    const EntityDescription *dest = model.entity(relationship.destinationEntity);
    const RelationshipDescription *inverse = dest ? dest->relationship(relationship.inverseName) : nullptr;
    if (!inverse)
        return true;
    // The to-many side holds the rows (it knows the order); between equals the
    // smaller name does.
    if (relationship.toMany != inverse->toMany)
        return relationship.toMany;
    // Both sides are now of the same kind. If only one is ordered it takes the rows, since Z_ORDER
    // records the order for the owner's side.
    if (relationship.ordered != inverse->ordered)
        return relationship.ordered;
    // Entity names are compared first, then relationship names. With Author.books and Book.authors
    // both to-many and unordered, "Author" sorts before "Book", so Author.books holds the rows.
    return std::pair(entity.name(), relationship.name) < std::pair(dest->name(), inverse->name);
}

} // namespace pf
