#pragma once
// A thin wrapper over prepared SQLite statements: values are always bound,
// never spliced into the SQL text.
#include "ManagedObjectModel.h"

#include <sqlite3.h>

#include <memory>
#include <unordered_map>

namespace pf::storesql {

// The error for a failed SQLite call, with SQLite's code and message.
Error sqliteError(sqlite3 *db, int code, const QString &what);

// Quotes an identifier (entity and property names come from the model).
QString quoted(const QString &identifier);

class Statement {
public:
    Statement(sqlite3 *db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return m_stmt != nullptr; }
    int prepareCode() const { return m_prepareCode; }
    sqlite3_stmt *handle() const { return m_stmt; }
    void bind(int index, const QVariant &value); // 1-based; nil binds NULL
    void bindStored(int index, const QVariant &value, AttributeType type);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();
    QVariant column(int index) const;
    QVariant columnStored(int index, AttributeType type) const;
    qint64 columnInt(int index) const { return sqlite3_column_int64(m_stmt, index); }
    // Runs to completion; the error names `what`.
    Status run(const QString &what);

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_prepareCode = SQLITE_OK;
};

Status exec(sqlite3 *db, const QString &sql, const QString &what);

// Prepared statements kept for a connection's life, one per SQL text, so
// that the statements run for every object (a row, a relationship) are
// parsed once. Used only under the connection's lock. Emptied before the
// connection closes: SQLite refuses to close with statements left.
class StatementCache {
public:
    class Lease;
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        std::unique_ptr<Statement> statement;
        bool busy = false;
    };
    // Plenty for the fixed statements of every entity; texts built from
    // predicates come and go, so the cache is emptied when it grows past it.
    static constexpr size_t kCapacity = 512;
    std::unordered_map<QString, Entry> m_entries;
};

// The cached statement for one text while it runs. Ends reset, so that no
// read stays open on the connection after its use. A text already leased
// further up the stack (a statement running while the same one is needed
// again) gets a statement of its own for this use.
class StatementCache::Lease {
public:
    Lease(StatementCache &cache, sqlite3 *db, const QString &sql);
    ~Lease();
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    Statement &operator*() const { return *m_statement; }
    Statement *operator->() const { return m_statement; }

private:
    Entry *m_entry = nullptr;
    std::unique_ptr<Statement> m_own;
    Statement *m_statement = nullptr;
};

// An immediate write transaction that is undone unless committed. A rollback
// that fails leaves the connection inside the transaction and the file in an
// unknown state, so it is never passed over: rollback() reports it, and the
// destructor (a return or an exception that skipped both) logs it.
class Transaction {
public:
    // Begins the transaction; `what` names it in errors and log lines.
    Transaction(sqlite3 *db, QString what);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Whether the transaction started: nothing else may run when it did not.
    [[nodiscard]] const Status &begun() const { return m_begun; }
    // Makes the work permanent; a failed commit is still open and rolls back.
    [[nodiscard]] Status commit();
    // Undoes the work now.
    [[nodiscard]] Status rollback();
    // `failure` with the rollback's own failure, if any, under
    // kUnderlyingErrorKey: what went wrong stays the error, and the caller
    // learns the rollback did not clean up after it.
    [[nodiscard]] Error rollingBack(Error failure);

private:
    sqlite3 *m_db;
    QString m_what;
    Status m_begun;
    bool m_open = false;
};

} // namespace pf::storesql
