/*
 * Runs SQL on a SQLite connection for the store: texts are prepared, Qt values bound, rows
 * stepped, and columns turned back into QVariants, with failures returned as Error or Status. A
 * lease looks a statement up in the cache by its SQL text and resets it on release, so each user
 * binds its parameters afresh. The attribute type picks the stored form, which means bindStored
 * and columnStored have to agree. Transaction brackets writes and remembers in m_open whether
 * there is still something to undo.
 */
#include "SqlStatement.h"

#include "Log.h"

#include <QDateTime>
#include <QTimeZone>

namespace pf::storesql {

// With a connection, the text comes from sqlite3_errmsg, which describes the latest call on it, so
// build the error before another call on db replaces the message. Without one, only the general
// text for the code is available.
Error sqliteError(sqlite3 *db, int code, const QString &what)
{
    Error e = Error::make(kStoreErrorDomain, StoreErrorSQLite,
                          QStringLiteral("%1: %2").arg(what, db ? QString::fromUtf8(sqlite3_errmsg(db))
                                                                : QString::fromUtf8(sqlite3_errstr(code))));
    e.userInfo.insert(kSQLiteErrorKey, code);
    return e;
}

QString quoted(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A text that does not prepare leaves m_stmt null and its code in m_prepareCode. step() then
// returns that code, so run() reports the failure even if the caller never asked prepared().
Statement::Statement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    m_prepareCode = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (m_prepareCode != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

StatementCache::Lease::Lease(StatementCache &cache, sqlite3 *db, const QString &sql)
{
    auto found = cache.m_entries.find(sql);
    if (found == cache.m_entries.end()) {
        // Busy entries must stay, since a lease further up the stack points at them. unordered_map
        // keeps pointers to the remaining elements valid through erase and emplace, and m_entry
        // relies on that.
        if (cache.m_entries.size() >= kCapacity)
            std::erase_if(cache.m_entries, [](const auto &entry) { return !entry.second.busy; });
        auto statement = std::make_unique<Statement>(db, sql);
        // A text that does not prepare is not kept: the caller sees the failure.
        if (!statement->prepared()) {
            m_own = std::move(statement);
            m_statement = m_own.get();
            return;
        }
        found = cache.m_entries.emplace(sql, Entry{std::move(statement), false}).first;
    }
    if (found->second.busy) {
        // Sharing the running statement would rebind and reset it under its first user. The extra
        // one is finalized with this lease and does not enter the cache.
        m_own = std::make_unique<Statement>(db, sql);
        m_statement = m_own.get();
        return;
    }
    m_entry = &found->second;
    m_entry->busy = true;
    m_statement = m_entry->statement.get();
}

StatementCache::Lease::~Lease()
{
    // Without an entry the statement belongs to m_own, whose destructor finalizes it.
    if (!m_entry)
        return;
    m_statement->reset();
    m_entry->busy = false;
}

void Statement::bind(int index, const QVariant &value)
{
    if (!m_stmt)
        return;
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; b is gone by the time the
        // statement is stepped.
        sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    // Types without a case above are written as text. A QDateTime passed here therefore becomes a
    // string, not the milliseconds that bindStored writes.
    default: {
        const QByteArray t = value.toString().toUtf8();
        sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
}

void Statement::bindStored(int index, const QVariant &value, AttributeType type)
{
    // Dates are stored as milliseconds since the epoch, so one second past it is 1000;
    // columnStored reads the number back as UTC. An invalid date becomes NULL.
    if (type == AttributeType::Date && value.typeId() == QMetaType::QDateTime) {
        const QDateTime d = value.toDateTime();
        if (!d.isValid()) {
            sqlite3_bind_null(m_stmt, index);
            return;
        }
        sqlite3_bind_int64(m_stmt, index, d.toMSecsSinceEpoch());
        return;
    }
    if (type == AttributeType::Binary && value.typeId() == QMetaType::QByteArray && !value.isNull()) {
        // An empty byte array is a value, not nil.
        const QByteArray b = value.toByteArray();
        // SQLite binds NULL for a null pointer whatever the length, hence a non-null pointer with
        // length 0 for an empty array.
        sqlite3_bind_blob64(m_stmt, index, b.isEmpty() ? "" : b.constData(), sqlite3_uint64(b.size()),
                            SQLITE_TRANSIENT);
        return;
    }
    bind(index, value);
}

int Statement::step()
{
    return m_stmt ? sqlite3_step(m_stmt) : m_prepareCode;
}

void Statement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        // sqlite3_reset keeps the bound values. Clearing them makes a parameter that the next user
        // leaves unbound NULL instead of a leftover.
        sqlite3_clear_bindings(m_stmt);
    }
}

QVariant Statement::column(int index) const
{
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, index);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index)),
                                 sqlite3_column_bytes(m_stmt, index));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, index)),
                          sqlite3_column_bytes(m_stmt, index));
    default:
        return {};
    }
}

QVariant Statement::columnStored(int index, AttributeType type) const
{
    // Tested first because SQLite's typed readers turn NULL into 0, which would make a nil number
    // 0 and a nil date the epoch.
    if (sqlite3_column_type(m_stmt, index) == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(m_stmt, index));
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
        return sqlite3_column_double(m_stmt, index);
    case AttributeType::Boolean:
        return sqlite3_column_int64(m_stmt, index) != 0;
    case AttributeType::Date:
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(m_stmt, index), Qt::UTC);
    case AttributeType::Binary:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, index)),
                          sqlite3_column_bytes(m_stmt, index));
    case AttributeType::String:
        break;
    }
    return column(index);
}

Status Statement::run(const QString &what)
{
    int rc;
    // Rows are stepped over and dropped; the loop ends at SQLITE_DONE or an error.
    while ((rc = step()) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return sqliteError(m_db, rc, what);
    return {};
}

Status exec(sqlite3 *db, const QString &sql, const QString &what)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // sqliteError takes its text from the connection, so this copy is only freed; sqlite3_free
    // accepts null.
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        return sqliteError(db, rc, what);
    return {};
}

Transaction::Transaction(sqlite3 *db, QString what) : m_db(db), m_what(std::move(what))
{
    // IMMEDIATE asks for the write lock now, so a competing writer shows up in m_begun and not
    // halfway through the work.
    m_begun = exec(m_db, QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("Starting: %1").arg(m_what));
    m_open = m_begun.ok();
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    if (Status s = rollback(); !s)
        PF_LOG(s.error().description());
}

Status Transaction::commit()
{
    if (!m_open)
        return Error::make(kStoreErrorDomain, StoreErrorSQLite,
                           QStringLiteral("Committing %1: no open transaction").arg(m_what));
    Status s = exec(m_db, QStringLiteral("COMMIT"), QStringLiteral("Committing: %1").arg(m_what));
    // A COMMIT that fails, on a busy database for instance, can leave the transaction open, so
    // rollback() or the destructor still has work to do.
    m_open = !s.ok();
    return s;
}

Status Transaction::rollback()
{
    if (!m_open)
        return {};
    // Cleared before the attempt, so that the destructor does not repeat a rollback that failed.
    m_open = false;
    // SQLite may have undone the transaction itself (a full disk, an
    // interrupt): there is nothing left to roll back then.
    if (sqlite3_get_autocommit(m_db))
        return {};
    return exec(m_db, QStringLiteral("ROLLBACK"), QStringLiteral("Undoing: %1").arg(m_what));
}

Error Transaction::rollingBack(Error failure)
{
    if (Status s = rollback(); !s) {
        PF_LOG(s.error().description());
        const Error &cause = s.error();
        failure.userInfo.insert(kUnderlyingErrorKey, QVariantMap{{QStringLiteral("domain"), cause.domain},
                                                                 {QStringLiteral("code"), cause.code},
                                                                 {QStringLiteral("userInfo"), cause.userInfo}});
    }
    return failure;
}

} // namespace pf::storesql
