#pragma once
// Turning a predicate into an SQL WHERE clause for the store. Values are
// always bound as parameters ('?'), never written into the SQL text; the only
// SQL text that enters the clause is what the column resolver gives.
// What cannot be translated stays behind as a residual predicate that the
// caller evaluates in memory on the rows the clause selects.
#include "Predicate.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace pf {

struct SqlColumn {
    enum class Type {
        Integer, // integer attributes (also 16/32-bit)
        Real,    // double, float and decimal attributes
        Boolean, // stored as 0/1
        Text,
        Date,      // needs `encode`
        Blob,      // only nil tests translate
        ObjectKey, // the row's own key (SELF) or a to-one foreign key; needs `encode`
    };
    QString sql; // column expression, written by the store (e.g. t."title")
    Type type = Type::Text;
    // Turns a constant (a date, an object) into the value bound for this
    // column; nothing when it has no stored form (an unsaved object). Not
    // needed for numbers and texts.
    std::function<std::optional<QVariant>(const QVariant &)> encode;
};

// Answers the column for a key path of the entity ("SELF" for the row itself),
// or nothing when the key path is not a plain stored column.
using SqlColumnResolver = std::function<std::optional<SqlColumn>(const QString &keyPath)>;

struct SqlTranslation {
    QString whereClause;   // empty: every row
    QVariantList bindings; // one per '?', in order (nil, qint64, double, QString, QByteArray)
    Predicate residual;    // null when the clause is exact
    bool isComplete() const { return residual.isNull(); }
};

SqlTranslation translatePredicateToSql(const Predicate &predicate, const SqlColumnResolver &resolver);

// Registers pf_fold(text, options), the case and diacritic folding that
// translated [c]/[d] comparisons call, and pf_contains(text, options,
// pattern), a folded CONTAINS in one call. Every connection that runs translated
// clauses needs it. Returns false when SQLite refused.
bool registerPredicateSqlFunctions(sqlite3 *db);

// Binds translation bindings to a statement from parameter `first` on.
// Returns the SQLite result code of the first failure, or SQLITE_OK.
int bindSqlValues(sqlite3_stmt *statement, const QVariantList &values, int first = 1);

} // namespace pf
