#include "PredicateSql.h"

#include <algorithm>
#include <cmath>
#include <sqlite3.h>
#include <string_view>

namespace pf {

using namespace predicate_values;

namespace {

// More bound values than this in one IN list stay in memory instead.
constexpr qsizetype kMaxInListValues = 30000;

// What SQLite takes in one statement, with room to spare. It refuses an
// expression tree deeper than 1000 nodes, parentheses nested deeper than its
// parser's stack holds (some 30 levels of "(a AND (" on the stock build), and
// more than 32766 bound values where that older default is built in. A part
// of a predicate past these stays in memory instead of failing the fetch.
constexpr int kMaxSqlHeight = 500;
constexpr int kMaxSqlNesting = 16;
constexpr qsizetype kMaxSqlBindings = 30000;
// SQLite reads "a AND b AND c" as a tree one level deeper per term, so a
// longer chain is written as nested groups of this many terms: three levels
// of groups hold 250,000 terms.
constexpr qsizetype kChainGroup = 64;
// What one comparison adds to the tree's height at most (guard, folding, test).
constexpr int kComparisonHeight = 8;

// A piece of SQL with its bound values, in order of their '?'.
struct Sql {
    QString text;
    QVariantList binds;
    int height = 0; // levels the AND/OR chains and NOTs inside add to SQLite's expression tree

    Sql &add(const QString &piece)
    {
        text += piece;
        return *this;
    }
    Sql &add(const Sql &other)
    {
        text += other.text;
        binds += other.binds;
        height = std::max(height, other.height);
        return *this;
    }
    Sql &value(const QVariant &v)
    {
        text += QLatin1Char('?');
        binds.append(v);
        return *this;
    }
};

Sql literal(const char *text)
{
    return Sql{QString::fromLatin1(text), {}};
}

Sql parenthesized(const Sql &inner)
{
    Sql s;
    s.add(QStringLiteral("(")).add(inner).add(QStringLiteral(")"));
    return s;
}

// Deepest nesting of parentheses in the text (a column's own SQL included).
int parenNesting(const QString &text)
{
    int depth = 0, deepest = 0;
    for (QChar c : text) {
        if (c == u'(')
            deepest = std::max(deepest, ++depth);
        else if (c == u')')
            --depth;
    }
    return deepest;
}

bool fitsSqlite(const Sql &s, qsizetype bindingsBefore)
{
    return s.height + kComparisonHeight <= kMaxSqlHeight && bindingsBefore + s.binds.size() <= kMaxSqlBindings &&
           parenNesting(s.text) <= kMaxSqlNesting;
}

// The terms joined by `joiner`, in nested groups when there are many.
Sql joined(QList<Sql> terms, const QString &joiner)
{
    auto flat = [&](qsizetype from, qsizetype count) {
        Sql s;
        for (qsizetype i = from; i < from + count; ++i) {
            if (i > from)
                s.add(joiner);
            s.add(terms[i]);
        }
        s.height += int(count) - 1;
        return s;
    };
    while (terms.size() > kChainGroup) {
        QList<Sql> groups;
        for (qsizetype from = 0; from < terms.size(); from += kChainGroup)
            groups.append(parenthesized(flat(from, std::min(kChainGroup, terms.size() - from))));
        terms = std::move(groups);
    }
    return flat(0, terms.size());
}

struct ColumnSide {
    Sql sql;
    SqlColumn column;
};

std::optional<ColumnSide> columnSide(const Expression &e, const SqlColumnResolver &resolver)
{
    switch (e.kind()) {
    case Expression::Kind::EvaluatedObject:
    case Expression::Kind::KeyPath: {
        if (e.hasBase())
            return std::nullopt;
        const QString path = e.kind() == Expression::Kind::EvaluatedObject ? QStringLiteral("SELF") : e.keyPath();
        auto col = resolver(path);
        if (!col || col->sql.isEmpty())
            return std::nullopt;
        return ColumnSide{Sql{col->sql, {}}, *col};
    }
    case Expression::Kind::BitwiseAnd: {
        // One integer column and integer constants: "(column & mask)".
        std::optional<ColumnSide> inner;
        quint64 mask = ~quint64(0);
        for (const Expression &operand : e.operands()) {
            if (operand.kind() == Expression::Kind::Constant) {
                auto n = toNumber(operand.constantValue());
                if (!n || n->kind != Number::Int)
                    return std::nullopt;
                mask &= quint64(n->i);
                continue;
            }
            if (inner)
                return std::nullopt;
            inner = columnSide(operand, resolver);
            if (!inner ||
                (inner->column.type != SqlColumn::Type::Integer && inner->column.type != SqlColumn::Type::Boolean))
                return std::nullopt;
        }
        if (!inner)
            return std::nullopt;
        ColumnSide out;
        out.column = inner->column;
        out.column.type = SqlColumn::Type::Integer;
        out.sql.add(QStringLiteral("("))
            .add(inner->sql)
            .add(QStringLiteral(" & "))
            .value(QVariant::fromValue<qint64>(qint64(mask)))
            .add(QStringLiteral(")"));
        return out;
    }
    default:
        return std::nullopt;
    }
}

// A side that does not read the evaluated object and has no open variables
// is a constant for the whole fetch (e.g. "%@.mediaItems").
std::optional<QVariant> constantSide(const Expression &e)
{
    if (e.dependsOnObject() || e.hasVariables())
        return std::nullopt;
    return normalized(e.valueWithObject(QVariant()));
}

enum class Encoded { Ok, Mismatch, Fail };

// The bound form of a non-nil constant for the column. Mismatch: the value can
// never equal a value of this column (a text for a number column).
Encoded encode(const SqlColumn &col, const QVariant &v, QVariant &out)
{
    switch (col.type) {
    case SqlColumn::Type::Integer:
    case SqlColumn::Type::Real:
    case SqlColumn::Type::Boolean: {
        auto n = toNumber(v);
        if (!n)
            return Encoded::Mismatch;
        if (n->kind == Number::UInt)
            return Encoded::Fail;
        if (n->kind == Number::Double) {
            if (std::isnan(n->d))
                return Encoded::Fail;
            out = n->d;
        } else {
            out = QVariant::fromValue<qint64>(n->i);
        }
        return Encoded::Ok;
    }
    case SqlColumn::Type::Text: {
        auto t = toText(v);
        if (!t)
            return Encoded::Mismatch;
        out = *t;
        return Encoded::Ok;
    }
    case SqlColumn::Type::Date:
    case SqlColumn::Type::ObjectKey: {
        if (!col.encode)
            return Encoded::Fail;
        auto r = col.encode(v);
        if (!r)
            return Encoded::Fail;
        out = *r;
        return Encoded::Ok;
    }
    case SqlColumn::Type::Blob:
        return Encoded::Fail;
    }
    return Encoded::Fail;
}

QString globPattern(const QString &likePattern)
{
    // Our LIKE knows only '*' and '?'; GLOB also has classes, so '[' is quoted.
    QString out;
    out.reserve(likePattern.size());
    for (QChar c : likePattern) {
        if (c == u'[')
            out += QLatin1String("[[]");
        else
            out += c;
    }
    return out;
}

// "(col IS NOT NULL AND <test>)": a null column gives false, never NULL, so
// that NOT and OR above keep the meaning they have in memory.
Sql guarded(const ColumnSide &c, const Sql &test)
{
    Sql s;
    s.add(QStringLiteral("(")).add(c.sql).add(QStringLiteral(" IS NOT NULL AND ")).add(test).add(QStringLiteral(")"));
    return s;
}

Sql foldedColumn(const ColumnSide &c, ComparisonOptions options)
{
    if (options == NoComparisonOptions || c.column.type != SqlColumn::Type::Text)
        return c.sql;
    Sql s;
    s.add(QStringLiteral("pf_fold(")).add(c.sql).add(QStringLiteral(", %1)").arg(options));
    return s;
}

QVariant foldedValue(const SqlColumn &col, const QVariant &bound, ComparisonOptions options)
{
    if (options == NoComparisonOptions || col.type != SqlColumn::Type::Text)
        return bound;
    return folded(bound.toString(), options);
}

// A comparison with its column on the left and its constant on the right.
struct ColumnTest {
    ColumnSide col;
    QVariant value;
    PredicateOperator op;
    ComparisonOptions options;
};

// "constant OP column" turned round: the symmetric and ordering operators
// turn, and "text IN column" asks whether the column contains the text.
std::optional<PredicateOperator> turned(PredicateOperator op)
{
    switch (op) {
    case PredicateOperator::EqualTo:
    case PredicateOperator::NotEqualTo:
        return op;
    case PredicateOperator::LessThan:
        return PredicateOperator::GreaterThan;
    case PredicateOperator::LessThanOrEqualTo:
        return PredicateOperator::GreaterThanOrEqualTo;
    case PredicateOperator::GreaterThan:
        return PredicateOperator::LessThan;
    case PredicateOperator::GreaterThanOrEqualTo:
        return PredicateOperator::LessThanOrEqualTo;
    case PredicateOperator::In:
        return PredicateOperator::Contains;
    default:
        return std::nullopt;
    }
}

std::optional<ColumnTest> columnTest(const Predicate &p, const SqlColumnResolver &resolver)
{
    const Expression left = p.leftExpression();
    const Expression right = p.rightExpression();
    auto col = columnSide(left, resolver);
    auto constant = constantSide(right);
    if (col && constant)
        return ColumnTest{*col, *constant, p.predicateOperator(), p.options()};
    auto op = turned(p.predicateOperator());
    col = columnSide(right, resolver);
    constant = constantSide(left);
    if (!op || !col || !constant)
        return std::nullopt;
    return ColumnTest{*col, *constant, *op, p.options()};
}

// The constant as bound for the column, folded like the column; Mismatch and
// Fail as `encode` answers them.
Encoded boundValue(const ColumnTest &c, const QVariant &v, QVariant &out)
{
    const Encoded e = encode(c.col.column, v, out);
    if (e == Encoded::Ok)
        out = foldedValue(c.col.column, out, c.options);
    return e;
}

std::optional<Sql> translateEquality(const ColumnTest &c)
{
    const bool eq = c.op == PredicateOperator::EqualTo;
    Sql s;
    if (isNilValue(c.value)) {
        s.add(c.col.sql).add(eq ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        return s;
    }
    QVariant bound;
    switch (boundValue(c, c.value, bound)) {
    case Encoded::Fail:
        return std::nullopt;
    case Encoded::Mismatch:
        return eq ? literal("0") : literal("1");
    case Encoded::Ok:
        break;
    }
    s.add(foldedColumn(c.col, c.options)).add(eq ? QStringLiteral(" IS ") : QStringLiteral(" IS NOT "));
    s.value(bound);
    return s;
}

std::optional<Sql> translateOrdering(const ColumnTest &c)
{
    if (isNilValue(c.value))
        return literal("0");
    if (c.col.column.type == SqlColumn::Type::ObjectKey || c.col.column.type == SqlColumn::Type::Blob)
        return std::nullopt;
    QVariant bound;
    switch (boundValue(c, c.value, bound)) {
    case Encoded::Fail:
        return std::nullopt;
    case Encoded::Mismatch:
        return literal("0");
    case Encoded::Ok:
        break;
    }
    const char *op = c.op == PredicateOperator::LessThan            ? " < "
                     : c.op == PredicateOperator::LessThanOrEqualTo ? " <= "
                     : c.op == PredicateOperator::GreaterThan       ? " > "
                                                                    : " >= ";
    Sql test = foldedColumn(c.col, c.options);
    test.add(QString::fromLatin1(op)).value(bound);
    return guarded(c.col, test);
}

// CONTAINS, BEGINSWITH, ENDSWITH and LIKE with a text constant.
std::optional<Sql> translateText(const ColumnTest &c)
{
    if (c.col.column.type != SqlColumn::Type::Text)
        return std::nullopt;
    auto text = toText(c.value);
    if (!text)
        return literal("0");
    const QString pattern = folded(*text, c.options);
    if (pattern.isEmpty() && c.op != PredicateOperator::Like)
        return literal("0");
    const Sql column = foldedColumn(c.col, c.options);
    Sql t;
    switch (c.op) {
    case PredicateOperator::Contains:
        if (c.options != NoComparisonOptions) {
            // Folded and searched in one call: the folded text never becomes
            // an SQLite value, which SQLite would copy for every row.
            t.add(QStringLiteral("pf_contains(")).add(c.col.sql).add(QStringLiteral(", %1, ").arg(c.options));
            t.value(pattern).add(QStringLiteral(")"));
            break;
        }
        t.add(QStringLiteral("instr("))
            .add(column)
            .add(QStringLiteral(", "))
            .value(pattern)
            .add(QStringLiteral(") > 0"));
        break;
    case PredicateOperator::BeginsWith:
        t.add(QStringLiteral("instr("))
            .add(column)
            .add(QStringLiteral(", "))
            .value(pattern)
            .add(QStringLiteral(") = 1"));
        break;
    case PredicateOperator::EndsWith:
        t.add(QStringLiteral("substr(")).add(column).add(QStringLiteral(", -"));
        t.value(QVariant::fromValue<qint64>(qint64(pattern.toUcs4().size())));
        t.add(QStringLiteral(") = ")).value(pattern);
        break;
    default:
        t.add(column).add(QStringLiteral(" GLOB ")).value(globPattern(pattern));
        break;
    }
    return guarded(c.col, t);
}

// "column IN text": the column's text occurs in the constant; an empty text
// occurs nowhere, as with CONTAINS.
std::optional<Sql> translateInText(const ColumnTest &c, const QString &text)
{
    if (c.col.column.type != SqlColumn::Type::Text)
        return literal("0");
    const Sql column = foldedColumn(c.col, c.options);
    Sql t;
    t.add(QStringLiteral("length(")).add(column).add(QStringLiteral(") > 0 AND instr("));
    t.value(folded(text, c.options)).add(QStringLiteral(", ")).add(column).add(QStringLiteral(") > 0"));
    return guarded(c.col, t);
}

std::optional<Sql> translateIn(const ColumnTest &c)
{
    if (auto text = toText(c.value))
        return translateInText(c, *text);
    auto items = elements(c.value);
    if (!items)
        return literal("0");
    if (items->size() > kMaxInListValues)
        return std::nullopt;
    bool withNil = false;
    Sql list;
    for (const QVariant &item : *items) {
        if (isNilValue(item)) {
            withNil = true;
            continue;
        }
        QVariant b;
        switch (boundValue(c, item, b)) {
        case Encoded::Fail:
            return std::nullopt;
        case Encoded::Mismatch:
            continue;
        case Encoded::Ok:
            break;
        }
        if (!list.binds.isEmpty())
            list.add(QStringLiteral(", "));
        list.value(b);
    }
    Sql isNull = c.col.sql;
    isNull.add(QStringLiteral(" IS NULL"));
    if (list.binds.isEmpty())
        return withNil ? isNull : literal("0");
    Sql test = foldedColumn(c.col, c.options);
    test.add(QStringLiteral(" IN (")).add(list).add(QStringLiteral(")"));
    const Sql inList = guarded(c.col, test);
    if (!withNil)
        return inList;
    Sql both;
    both.add(QStringLiteral("(")).add(inList).add(QStringLiteral(" OR ")).add(isNull).add(QStringLiteral(")"));
    return both;
}

std::optional<Sql> translateComparison(const Predicate &p, const SqlColumnResolver &resolver)
{
    if (p.hasVariables())
        return std::nullopt;
    if (!p.leftExpression().dependsOnObject() && !p.rightExpression().dependsOnObject())
        return p.evaluateWithObject(QVariant()) ? literal("1") : literal("0");
    auto c = columnTest(p, resolver);
    if (!c)
        return std::nullopt;
    switch (c->op) {
    case PredicateOperator::EqualTo:
    case PredicateOperator::NotEqualTo:
        return translateEquality(*c);
    case PredicateOperator::LessThan:
    case PredicateOperator::LessThanOrEqualTo:
    case PredicateOperator::GreaterThan:
    case PredicateOperator::GreaterThanOrEqualTo:
        return translateOrdering(*c);
    case PredicateOperator::Contains:
    case PredicateOperator::BeginsWith:
    case PredicateOperator::EndsWith:
    case PredicateOperator::Like:
        return translateText(*c);
    case PredicateOperator::In:
        return translateIn(*c);
    }
    return std::nullopt;
}

std::optional<Sql> translate(const Predicate &p, const SqlColumnResolver &resolver)
{
    switch (p.kind()) {
    case Predicate::Kind::Null:
    case Predicate::Kind::True:
        return literal("1");
    case Predicate::Kind::False:
        return literal("0");
    case Predicate::Kind::Comparison:
        return translateComparison(p, resolver);
    case Predicate::Kind::Not: {
        auto inner = translate(p.subpredicates().front(), resolver);
        if (!inner)
            return std::nullopt;
        Sql s;
        s.add(QStringLiteral("(NOT ")).add(*inner).add(QStringLiteral(")"));
        s.height += 1;
        return s;
    }
    case Predicate::Kind::And:
    case Predicate::Kind::Or: {
        const QList<Predicate> subs = p.subpredicates();
        const bool isAnd = p.kind() == Predicate::Kind::And;
        if (subs.isEmpty())
            return isAnd ? literal("1") : literal("0");
        QList<Sql> parts;
        parts.reserve(subs.size());
        for (const Predicate &sub : subs) {
            auto part = translate(sub, resolver);
            if (!part)
                return std::nullopt;
            parts.append(std::move(*part));
        }
        return parenthesized(joined(std::move(parts), isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR ")));
    }
    }
    return std::nullopt;
}

void foldFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const auto options = ComparisonOptions(sqlite3_value_int(argv[1]));
    // Called for every row a filter looks at: the buffer is kept.
    thread_local QByteArray out;
    if (!foldUtf8Into(text, bytes, options, out))
        out = folded(QString::fromUtf8(text, bytes), options).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// pf_contains(text, options, pattern): whether `pattern` (folded already)
// occurs in `text` folded with `options`; the answer of
// instr(pf_fold(text, options), pattern) > 0 for a pattern that is not empty.
// Texts are searched as UTF-8 bytes: a whole UTF-8 pattern only ever matches
// at a character's start, so this is instr's answer. Other values are
// searched as their text, unfolded, as instr sees what pf_fold leaves alone.
void containsFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 3 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const bool isText = sqlite3_value_type(argv[0]) == SQLITE_TEXT;
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    int bytes = sqlite3_value_bytes(argv[0]);
    const auto *pattern = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
    const int patternBytes = sqlite3_value_bytes(argv[2]);
    if (!text || !pattern) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const auto options = ComparisonOptions(sqlite3_value_int(argv[1]));
    // Called for every row a filter looks at: the buffer is kept.
    thread_local QByteArray out;
    if (isText && options != NoComparisonOptions) {
        if (!foldUtf8Into(text, bytes, options, out))
            out = folded(QString::fromUtf8(text, bytes), options).toUtf8();
        text = out.constData();
        bytes = int(out.size());
    }
    const std::string_view haystack(text, std::size_t(bytes));
    sqlite3_result_int(
        ctx, haystack.find(std::string_view(pattern, std::size_t(patternBytes))) != std::string_view::npos ? 1 : 0);
}

} // namespace

SqlTranslation translatePredicateToSql(const Predicate &predicate, const SqlColumnResolver &resolver)
{
    SqlTranslation out;
    if (predicate.isNull() || predicate.kind() == Predicate::Kind::True)
        return out;
    // A top-level AND may be split: translated parts go to SQL, the rest stays.
    QList<Predicate> parts =
        predicate.kind() == Predicate::Kind::And ? predicate.subpredicates() : QList<Predicate>{predicate};
    QList<Predicate> left;
    QList<Sql> translated;
    qsizetype bindings = 0;
    for (const Predicate &part : parts) {
        auto sql = translate(part, resolver);
        if (!sql || !fitsSqlite(*sql, bindings)) {
            left.append(part);
            continue;
        }
        bindings += sql->binds.size();
        translated.append(std::move(*sql));
    }
    if (!translated.isEmpty()) {
        const Sql where = joined(std::move(translated), QStringLiteral(" AND "));
        out.whereClause = where.text;
        out.bindings = where.binds;
    }
    if (left.size() == 1)
        out.residual = left.front();
    else if (left.size() > 1)
        out.residual = Predicate::andPredicateWithSubpredicates(left);
    return out;
}

bool registerPredicateSqlFunctions(sqlite3 *db)
{
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, "pf_fold", 2, kFlags, nullptr, &foldFunction, nullptr, nullptr, nullptr) ==
               SQLITE_OK &&
           sqlite3_create_function_v2(db, "pf_contains", 3, kFlags, nullptr, &containsFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK;
}

int bindSqlValues(sqlite3_stmt *statement, const QVariantList &values, int first)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        const int index = first + int(i);
        int rc = SQLITE_OK;
        if (isNilValue(v)) {
            rc = sqlite3_bind_null(statement, index);
        } else if (auto n = toNumber(v)) {
            if (n->kind == Number::Double)
                rc = sqlite3_bind_double(statement, index, n->d);
            else if (n->kind == Number::UInt)
                rc = sqlite3_bind_double(statement, index, double(n->u));
            else
                rc = sqlite3_bind_int64(statement, index, n->i);
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(statement, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        } else {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(statement, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace pf
