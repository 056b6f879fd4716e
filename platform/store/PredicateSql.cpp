#include "PredicateSql.h"

#include <cmath>
#include <sqlite3.h>

namespace pf {

using namespace predicate_values;

namespace {

// More bound values than this in one IN list stay in memory instead.
constexpr qsizetype kMaxInListValues = 30000;

// A piece of SQL with its bound values, in order of their '?'.
struct Sql {
    QString text;
    QVariantList binds;

    Sql &add(const QString &piece)
    {
        text += piece;
        return *this;
    }
    Sql &add(const Sql &other)
    {
        text += other.text;
        binds += other.binds;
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
        const QList<Expression> ops = e.operands();
        for (int side = 0; side < 2; ++side) {
            const Expression &colExpr = ops[side];
            const Expression &valExpr = ops[1 - side];
            if (valExpr.kind() != Expression::Kind::Constant)
                continue;
            auto n = toNumber(valExpr.constantValue());
            if (!n || n->kind != Number::Int)
                continue;
            auto inner = columnSide(colExpr, resolver);
            if (!inner || (inner->column.type != SqlColumn::Type::Integer && inner->column.type != SqlColumn::Type::Boolean))
                continue;
            ColumnSide out;
            out.column = inner->column;
            out.column.type = SqlColumn::Type::Integer;
            out.sql.add(QStringLiteral("(")).add(inner->sql).add(QStringLiteral(" & ")).value(QVariant::fromValue<qint64>(n->i)).add(QStringLiteral(")"));
            return out;
        }
        return std::nullopt;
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

PredicateOperator reversed(PredicateOperator op)
{
    switch (op) {
    case PredicateOperator::LessThan:
        return PredicateOperator::GreaterThan;
    case PredicateOperator::LessThanOrEqualTo:
        return PredicateOperator::GreaterThanOrEqualTo;
    case PredicateOperator::GreaterThan:
        return PredicateOperator::LessThan;
    case PredicateOperator::GreaterThanOrEqualTo:
        return PredicateOperator::LessThanOrEqualTo;
    default:
        return op;
    }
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

std::optional<Sql> translateComparison(const Predicate &p, const SqlColumnResolver &resolver)
{
    Expression left = p.leftExpression();
    Expression right = p.rightExpression();
    PredicateOperator op = p.predicateOperator();
    const ComparisonOptions options = p.options();

    if (p.hasVariables())
        return std::nullopt;
    if (!left.dependsOnObject() && !right.dependsOnObject())
        return p.evaluateWithObject(QVariant()) ? literal("1") : literal("0");

    auto col = columnSide(left, resolver);
    std::optional<QVariant> constant = constantSide(right);
    if (!col || !constant) {
        // constant OP column: only the symmetric and ordering operators turn round.
        const bool turnable = op == PredicateOperator::EqualTo || op == PredicateOperator::NotEqualTo
            || op == PredicateOperator::LessThan || op == PredicateOperator::LessThanOrEqualTo
            || op == PredicateOperator::GreaterThan || op == PredicateOperator::GreaterThanOrEqualTo;
        if (!turnable)
            return std::nullopt;
        col = columnSide(right, resolver);
        constant = constantSide(left);
        if (!col || !constant)
            return std::nullopt;
        op = reversed(op);
    }
    const SqlColumn &column = col->column;
    const QVariant &v = *constant;

    switch (op) {
    case PredicateOperator::EqualTo:
    case PredicateOperator::NotEqualTo: {
        const bool eq = op == PredicateOperator::EqualTo;
        Sql s;
        if (isNilValue(v)) {
            s.add(col->sql).add(eq ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
            return s;
        }
        QVariant bound;
        switch (encode(column, v, bound)) {
        case Encoded::Fail:
            return std::nullopt;
        case Encoded::Mismatch:
            return eq ? literal("0") : literal("1");
        case Encoded::Ok:
            break;
        }
        s.add(foldedColumn(*col, options)).add(eq ? QStringLiteral(" IS ") : QStringLiteral(" IS NOT "));
        s.value(foldedValue(column, bound, options));
        return s;
    }
    case PredicateOperator::LessThan:
    case PredicateOperator::LessThanOrEqualTo:
    case PredicateOperator::GreaterThan:
    case PredicateOperator::GreaterThanOrEqualTo: {
        if (isNilValue(v))
            return literal("0");
        if (column.type == SqlColumn::Type::ObjectKey || column.type == SqlColumn::Type::Blob)
            return std::nullopt;
        QVariant bound;
        switch (encode(column, v, bound)) {
        case Encoded::Fail:
            return std::nullopt;
        case Encoded::Mismatch:
            return literal("0");
        case Encoded::Ok:
            break;
        }
        static const char *ops[] = {" < ", " <= ", " > ", " >= "};
        const int k = op == PredicateOperator::LessThan ? 0
            : op == PredicateOperator::LessThanOrEqualTo ? 1
            : op == PredicateOperator::GreaterThan       ? 2
                                                          : 3;
        Sql test = foldedColumn(*col, options);
        test.add(QString::fromLatin1(ops[k])).value(foldedValue(column, bound, options));
        return guarded(*col, test);
    }
    case PredicateOperator::Contains:
    case PredicateOperator::BeginsWith:
    case PredicateOperator::EndsWith:
    case PredicateOperator::Like: {
        if (column.type != SqlColumn::Type::Text)
            return std::nullopt;
        auto text = toText(v);
        if (!text)
            return literal("0");
        const QString pattern = folded(*text, options);
        if (pattern.isEmpty() && op != PredicateOperator::Like)
            return literal("0");
        Sql test = foldedColumn(*col, options);
        switch (op) {
        case PredicateOperator::Contains: {
            Sql t;
            t.add(QStringLiteral("instr(")).add(test).add(QStringLiteral(", ")).value(pattern).add(QStringLiteral(") > 0"));
            return guarded(*col, t);
        }
        case PredicateOperator::BeginsWith: {
            Sql t;
            t.add(QStringLiteral("instr(")).add(test).add(QStringLiteral(", ")).value(pattern).add(QStringLiteral(") = 1"));
            return guarded(*col, t);
        }
        case PredicateOperator::EndsWith: {
            const qint64 length = qint64(pattern.toUcs4().size());
            Sql t;
            t.add(QStringLiteral("substr(")).add(test).add(QStringLiteral(", -")).value(QVariant::fromValue<qint64>(length));
            t.add(QStringLiteral(") = ")).value(pattern);
            return guarded(*col, t);
        }
        default: {
            test.add(QStringLiteral(" GLOB ")).value(globPattern(pattern));
            return guarded(*col, test);
        }
        }
    }
    case PredicateOperator::In: {
        auto items = elements(v);
        if (!items)
            return literal("0");
        if (items->size() > kMaxInListValues)
            return std::nullopt;
        bool withNil = false;
        Sql list;
        int count = 0;
        for (const QVariant &item : *items) {
            if (isNilValue(item)) {
                withNil = true;
                continue;
            }
            QVariant bound;
            switch (encode(column, item, bound)) {
            case Encoded::Fail:
                return std::nullopt;
            case Encoded::Mismatch:
                continue;
            case Encoded::Ok:
                break;
            }
            if (count++)
                list.add(QStringLiteral(", "));
            list.value(foldedValue(column, bound, options));
        }
        Sql s;
        if (count) {
            Sql test = foldedColumn(*col, options);
            test.add(QStringLiteral(" IN (")).add(list).add(QStringLiteral(")"));
            s = guarded(*col, test);
        }
        if (withNil) {
            Sql isNull = col->sql;
            isNull.add(QStringLiteral(" IS NULL"));
            if (count) {
                Sql both;
                both.add(QStringLiteral("(")).add(s).add(QStringLiteral(" OR ")).add(isNull).add(QStringLiteral(")"));
                return both;
            }
            return isNull;
        }
        return count ? s : literal("0");
    }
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
        return s;
    }
    case Predicate::Kind::And:
    case Predicate::Kind::Or: {
        const QList<Predicate> subs = p.subpredicates();
        const bool isAnd = p.kind() == Predicate::Kind::And;
        if (subs.isEmpty())
            return isAnd ? literal("1") : literal("0");
        Sql s;
        s.add(QStringLiteral("("));
        for (qsizetype i = 0; i < subs.size(); ++i) {
            auto part = translate(subs[i], resolver);
            if (!part)
                return std::nullopt;
            if (i)
                s.add(isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
            s.add(*part);
        }
        s.add(QStringLiteral(")"));
        return s;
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
    const QByteArray out = folded(QString::fromUtf8(text, bytes), options).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

} // namespace

SqlTranslation translatePredicateToSql(const Predicate &predicate, const SqlColumnResolver &resolver)
{
    SqlTranslation out;
    if (predicate.isNull() || predicate.kind() == Predicate::Kind::True)
        return out;
    // A top-level AND may be split: translated parts go to SQL, the rest stays.
    QList<Predicate> parts = predicate.kind() == Predicate::Kind::And ? predicate.subpredicates()
                                                                        : QList<Predicate>{predicate};
    QList<Predicate> left;
    Sql where;
    int translated = 0;
    for (const Predicate &part : parts) {
        auto sql = translate(part, resolver);
        if (!sql) {
            left.append(part);
            continue;
        }
        if (translated++)
            where.add(QStringLiteral(" AND "));
        where.add(*sql);
    }
    out.whereClause = where.text;
    out.bindings = where.binds;
    if (left.size() == 1)
        out.residual = left.front();
    else if (left.size() > 1)
        out.residual = Predicate::andPredicateWithSubpredicates(left);
    return out;
}

bool registerPredicateSqlFunctions(sqlite3 *db)
{
    return sqlite3_create_function_v2(db, "pf_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, &foldFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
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
