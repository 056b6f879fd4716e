#pragma once
// One store file per coordinator. The file is created from the model when it
// does not exist; an existing file is opened only when it is a store of this
// layer written for the same model. This layer never deletes a store file or
// the journal files beside it: deciding to throw a store away is the caller's.
#include "ManagedObjectModel.h"
#include "Object.h"
#include "SqlStatement.h"

#include <QVariantMap>

#include <memory>
#include <mutex>
#include <unordered_map>

struct sqlite3;

namespace pf {

// Keys of store metadata.
inline const QString kStoreFormatVersionKey = QStringLiteral("formatVersion"); // integer
inline const QString kStoreModelVersionKey = QStringLiteral("modelVersion");   // the model's version hash
inline const QString kStoreUUIDKey = QStringLiteral("storeUUID");

struct StoreOptions {
    QString journalMode = QStringLiteral("DELETE"); // any SQLite journal_mode
    bool readOnly = false;
    // The caller read the file's metadata with metadataForStore just before
    // opening it and decided there whether every page is read through; the
    // open does not read them again. The rest of the checks still run.
    bool pagesCheckedByCaller = false;
};

class PersistentStoreCoordinator : public Object {
public:
    // The layout version this code writes; files with a larger one are refused.
    static constexpr int kFormatVersion = 1;

    static std::shared_ptr<PersistentStoreCoordinator> create(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator() override;

    // Reads a store's metadata without opening it for writing (and without
    // changing the file, except that a write cut short, whose journal lies
    // beside the file, is rolled back first as any SQLite connection would).
    // Errors: StoreErrorNoSuchFile, StoreErrorNotAStore (not a store, or damaged),
    // StoreErrorNewerFormat, and StoreErrorSQLite with SQLite's code when the file
    // cannot be read now (locked by another process, unreadable): no verdict on it.
    static Result<QVariantMap> metadataForStore(const QString &path);
    // The same, reading every page of the file first (SQLite's quick_check)
    // only with `checkPages`: on a large file that read is most of the cost.
    static Result<QVariantMap> metadataForStore(const QString &path, bool checkPages);
    [[nodiscard]] bool isCompatibleWithStoreMetadata(const QVariantMap &metadata) const;

    // Opens (or creates) the store. An existing file that is not a store of
    // this layer, is damaged, is newer or was written for another model is
    // refused and left exactly as it was.
    Status addStore(const QString &path, const StoreOptions &options = {});
    [[nodiscard]] bool hasStore() const;
    [[nodiscard]] QString storePath() const;
    [[nodiscard]] QString storeUUID() const;
    // The whole file checked: SQLite's integrity_check and every relationship
    // row pointing at an existing row (foreign_key_check). StoreErrorNotAStore
    // with SQLite's findings when anything is wrong; changes nothing.
    [[nodiscard]] Status checkIntegrity() const;
    // Closes the store (contexts using it can no longer fetch or save).
    void removeStore();

    [[nodiscard]] const std::shared_ptr<const ManagedObjectModel> &model() const { return m_model; }

    // For contexts: the connection, used only while holding lock().
    [[nodiscard]] sqlite3 *connection() const { return m_db; }
    [[nodiscard]] std::recursive_mutex &lock() const { return m_lock; }
    // The connection's prepared statements, used only while holding lock().
    [[nodiscard]] storesql::StatementCache &statements() const { return m_statements; }

    // The layout of the file, shared with the contexts.
    static QString tableName(const QString &entity);
    static QString columnName(const QString &attribute);
    // Each relationship with its inverse is kept once, in a table of
    // (owner, target, position) rows on one side of the pair.
    static bool storesRelationship(const EntityDescription &entity, const RelationshipDescription &relationship,
                                   const ManagedObjectModel &model);
    static QString joinTableName(const QString &entity, const QString &relationship);

    // An entity's stored attributes as columns of its table (aliased "t"),
    // worked out once for every context that reads its rows.
    struct RowColumns {
        QString select;     // "t.Z_PK, t.<column>, ..."
        QList<int> indexes; // the attribute of each column after Z_PK
    };
    // `entity` must be one of the model's.
    [[nodiscard]] const RowColumns &rowColumns(const EntityDescription &entity) const;

private:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    Status createSchema();

    std::shared_ptr<const ManagedObjectModel> m_model;
    // Made with the coordinator and never changed: read by any thread.
    std::unordered_map<const EntityDescription *, RowColumns> m_rowColumns;
    mutable std::recursive_mutex m_lock;
    sqlite3 *m_db = nullptr;
    mutable storesql::StatementCache m_statements;
    QString m_path;
    QString m_uuid;
};

} // namespace pf
