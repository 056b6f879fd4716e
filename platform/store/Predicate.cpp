#include "Predicate.h"

#include "PredicateParser.h"

#include "Object.h"

#include <QDateTime>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace pf {

using namespace predicate_values;

// ---------------------------------------------------------------------------
// Expression

struct Expression::Node {
    Kind kind = Kind::Constant;
    QVariant value;                   // Constant
    QString name;                     // KeyPath path, Variable name
    predicate_values::KeyPath path;   // KeyPath
    std::vector<Expression> operands; // KeyPath base (0 or 1), Aggregate, BitwiseAnd
    bool dependsOnObject = false;
    bool hasVariables = false;
};

std::shared_ptr<Expression::Node> Expression::makeNode(Kind kind)
{
    auto n = std::make_shared<Node>();
    n->kind = kind;
    return n;
}

Expression::Expression() : Expression(makeNode(Kind::Constant)) {}

Expression::Expression(std::shared_ptr<const Node> node) : d(std::move(node)) {}

Expression Expression::constant(const QVariant &value)
{
    auto n = makeNode(Kind::Constant);
    n->value = normalized(value);
    return Expression(n);
}

Expression Expression::keyPath(const QString &path)
{
    auto n = makeNode(Kind::KeyPath);
    n->name = path;
    n->path = predicate_values::KeyPath(path);
    n->dependsOnObject = true;
    return Expression(n);
}

Expression Expression::keyPath(const Expression &base, const QString &path)
{
    auto n = makeNode(Kind::KeyPath);
    n->name = path;
    n->path = predicate_values::KeyPath(path);
    n->operands.push_back(base);
    n->dependsOnObject = base.dependsOnObject();
    n->hasVariables = base.hasVariables();
    return Expression(n);
}

Expression Expression::evaluatedObject()
{
    auto n = makeNode(Kind::EvaluatedObject);
    n->dependsOnObject = true;
    return Expression(n);
}

Expression Expression::variable(const QString &name)
{
    auto n = makeNode(Kind::Variable);
    n->name = name;
    n->hasVariables = true;
    return Expression(n);
}

Expression Expression::aggregate(const QList<Expression> &elements)
{
    if (std::all_of(elements.begin(), elements.end(), [](const Expression &e) { return e.kind() == Kind::Constant; })) {
        QVariantList values;
        values.reserve(elements.size());
        for (const Expression &e : elements)
            values.append(e.constantValue());
        return constant(values);
    }
    auto n = makeNode(Kind::Aggregate);
    for (const Expression &e : elements) {
        n->operands.push_back(e);
        n->dependsOnObject = n->dependsOnObject || e.dependsOnObject();
        n->hasVariables = n->hasVariables || e.hasVariables();
    }
    return Expression(n);
}

Expression Expression::bitwiseAnd(const Expression &left, const Expression &right)
{
    return bitwiseAnd(QList<Expression>{left, right});
}

Expression Expression::bitwiseAnd(const QList<Expression> &operands)
{
    if (operands.isEmpty())
        return Expression();
    if (operands.size() == 1)
        return operands.front();
    auto n = makeNode(Kind::BitwiseAnd);
    n->operands.reserve(size_t(operands.size()));
    for (const Expression &e : operands) {
        if (e.kind() == Kind::BitwiseAnd)
            n->operands.insert(n->operands.end(), e.d->operands.begin(), e.d->operands.end());
        else
            n->operands.push_back(e);
        n->dependsOnObject = n->dependsOnObject || e.dependsOnObject();
        n->hasVariables = n->hasVariables || e.hasVariables();
    }
    return Expression(n);
}

Expression::Kind Expression::kind() const
{
    return d->kind;
}
QVariant Expression::constantValue() const
{
    return d->kind == Kind::Constant ? d->value : QVariant();
}
QString Expression::keyPath() const
{
    return d->kind == Kind::KeyPath ? d->name : QString();
}
bool Expression::hasBase() const
{
    return d->kind == Kind::KeyPath && !d->operands.empty();
}
Expression Expression::base() const
{
    return hasBase() ? d->operands.front() : Expression();
}
QString Expression::variable() const
{
    return d->kind == Kind::Variable ? d->name : QString();
}
QList<Expression> Expression::operands() const
{
    if (d->kind != Kind::Aggregate && d->kind != Kind::BitwiseAnd)
        return {};
    return QList<Expression>(d->operands.begin(), d->operands.end());
}
bool Expression::dependsOnObject() const
{
    return d->dependsOnObject;
}
bool Expression::hasVariables() const
{
    return d->hasVariables;
}

QVariant Expression::valueWithObject(const QVariant &object, const QVariantMap *variables) const
{
    switch (d->kind) {
    case Kind::Constant:
        return d->value;
    case Kind::KeyPath:
        if (!d->operands.empty())
            return d->path.valueFrom(d->operands.front().valueWithObject(object, variables));
        return d->path.valueFrom(object);
    case Kind::EvaluatedObject:
        return object;
    case Kind::Variable:
        if (variables) {
            auto it = variables->constFind(d->name);
            if (it != variables->constEnd())
                return normalized(*it);
        }
        return QVariant();
    case Kind::Aggregate: {
        QVariantList out;
        out.reserve(qsizetype(d->operands.size()));
        for (const Expression &e : d->operands)
            out.append(e.valueWithObject(object, variables));
        return out;
    }
    case Kind::BitwiseAnd: {
        // Any operand that is not an integer makes the whole chain nil.
        quint64 bits = ~quint64(0);
        for (const Expression &e : d->operands) {
            auto n = toNumber(e.valueWithObject(object, variables));
            if (!n || n->kind == Number::Double)
                return QVariant();
            bits &= n->kind == Number::UInt ? n->u : quint64(n->i);
        }
        return normalized(QVariant::fromValue<qint64>(qint64(bits)));
    }
    }
    return QVariant();
}

Expression Expression::substituted(const QVariantMap &variables) const
{
    if (!d->hasVariables)
        return *this;
    switch (d->kind) {
    case Kind::Variable: {
        auto it = variables.constFind(d->name);
        if (it == variables.constEnd())
            return *this;
        return constant(*it);
    }
    case Kind::KeyPath:
        return keyPath(d->operands.front().substituted(variables), d->name);
    case Kind::Aggregate:
    case Kind::BitwiseAnd: {
        QList<Expression> operands;
        operands.reserve(qsizetype(d->operands.size()));
        for (const Expression &e : d->operands)
            operands.append(e.substituted(variables));
        return d->kind == Kind::Aggregate ? aggregate(operands) : bitwiseAnd(operands);
    }
    default:
        return *this;
    }
}

namespace {

bool sameConstant(const QVariant &a, const QVariant &b)
{
    if (isNilValue(a) || isNilValue(b))
        return isNilValue(a) && isNilValue(b);
    if (a.metaType() != b.metaType())
        return false;
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!sameConstant(la[i], lb[i]))
                return false;
        }
        return true;
    }
    if (pf::isObject(a))
        return pf::objectFromVariant(a).get() == pf::objectFromVariant(b).get();
    if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
}

} // namespace

bool Expression::operator==(const Expression &o) const
{
    if (d == o.d)
        return true;
    if (d->kind != o.d->kind || d->name != o.d->name || d->operands.size() != o.d->operands.size())
        return false;
    if (d->kind == Kind::Constant && !sameConstant(d->value, o.d->value))
        return false;
    for (size_t i = 0; i < d->operands.size(); ++i) {
        if (!(d->operands[i] == o.d->operands[i]))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Printing

namespace {

QString formatDouble(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("1e999") : QStringLiteral("-1e999");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QLatin1String(".0");
    return s;
}

QString quotedText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        // The text is itself a format: a percent sign is written twice.
        if (c == u'%') {
            out += QLatin1String("%%");
            continue;
        }
        const auto *escape =
            std::find_if(std::begin(predicate_parser::kTextEscapes), std::end(predicate_parser::kTextEscapes),
                         [&](const predicate_parser::TextEscape &x) { return x.character == c.unicode(); });
        if (escape != std::end(predicate_parser::kTextEscapes)) {
            out += QLatin1Char('\\');
            out += QChar(escape->letter);
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString formatConstant(const QVariant &value)
{
    if (isNilValue(value))
        return QStringLiteral("nil");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
        return formatDouble(value.toDouble());
    case QMetaType::QString:
        return quotedText(value.toString());
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &v : value.toList())
            parts.append(formatConstant(v));
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    case QMetaType::QUrl:
        return quotedText(value.toUrl().toString());
    case QMetaType::QDateTime:
        return quotedText(value.toDateTime().toString(Qt::ISODateWithMs));
    default:
        break;
    }
    if (auto n = toNumber(value))
        return formatConstant(normalized(value));
    if (pf::isObject(value)) {
        const ObjectRef object = pf::objectFromVariant(value);
        return object ? object->description() : QStringLiteral("nil");
    }
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName() ? value.typeName() : "value"));
}

const QStringList &reservedWords()
{
    static const QStringList words = {
        QStringLiteral("AND"),           QStringLiteral("OR"),
        QStringLiteral("NOT"),           QStringLiteral("IN"),
        QStringLiteral("CONTAINS"),      QStringLiteral("BEGINSWITH"),
        QStringLiteral("ENDSWITH"),      QStringLiteral("LIKE"),
        QStringLiteral("TRUEPREDICATE"), QStringLiteral("FALSEPREDICATE"),
        QStringLiteral("NIL"),           QStringLiteral("NULL"),
        QStringLiteral("TRUE"),          QStringLiteral("FALSE"),
        QStringLiteral("YES"),           QStringLiteral("NO"),
        QStringLiteral("SELF"),
    };
    return words;
}

QString formatKeyPath(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('.'));
    for (QString &p : parts) {
        if (predicate_parser::isReservedWord(p))
            p.prepend(QLatin1Char('#'));
    }
    return parts.join(QLatin1Char('.'));
}

} // namespace

namespace predicate_parser {
bool isReservedWord(QStringView word)
{
    for (const QString &w : reservedWords()) {
        if (word.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace predicate_parser

QString Expression::format() const
{
    switch (d->kind) {
    case Kind::Constant:
        return formatConstant(d->value);
    case Kind::KeyPath: {
        if (d->operands.empty())
            return formatKeyPath(d->name);
        const Expression &b = d->operands.front();
        QString base = b.format();
        // Values with a literal form read back as they print, so the printed
        // form nests no deeper than the text it came from. A '&' chain or a
        // key path as the base, and an object printed as its description,
        // take parentheses to show where the base ends.
        const bool simple = b.kind() != Kind::KeyPath && b.kind() != Kind::BitwiseAnd &&
                            !(b.kind() == Kind::Constant && pf::isObject(b.d->value));
        if (!simple)
            base = QLatin1Char('(') + base + QLatin1Char(')');
        return base + QLatin1Char('.') + formatKeyPath(d->name);
    }
    case Kind::EvaluatedObject:
        return QStringLiteral("SELF");
    case Kind::Variable:
        return QLatin1Char('$') + d->name;
    case Kind::Aggregate: {
        QStringList parts;
        for (const Expression &e : d->operands)
            parts.append(e.format());
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    case Kind::BitwiseAnd: {
        // The chain prints flat and, but as a key path's base, without
        // parentheses: '&' binds tighter than any comparison, and printing
        // must not nest deeper than the reader takes.
        QStringList terms;
        terms.reserve(qsizetype(d->operands.size()));
        for (const Expression &e : d->operands)
            terms.append(e.format());
        return terms.join(QLatin1String(" & "));
    }
    }
    return {};
}

QString predicateOperatorFormat(PredicateOperator op)
{
    switch (op) {
    case PredicateOperator::EqualTo:
        return QStringLiteral("==");
    case PredicateOperator::NotEqualTo:
        return QStringLiteral("!=");
    case PredicateOperator::LessThan:
        return QStringLiteral("<");
    case PredicateOperator::LessThanOrEqualTo:
        return QStringLiteral("<=");
    case PredicateOperator::GreaterThan:
        return QStringLiteral(">");
    case PredicateOperator::GreaterThanOrEqualTo:
        return QStringLiteral(">=");
    case PredicateOperator::Contains:
        return QStringLiteral("CONTAINS");
    case PredicateOperator::BeginsWith:
        return QStringLiteral("BEGINSWITH");
    case PredicateOperator::EndsWith:
        return QStringLiteral("ENDSWITH");
    case PredicateOperator::Like:
        return QStringLiteral("LIKE");
    case PredicateOperator::In:
        return QStringLiteral("IN");
    }
    return {};
}

// ---------------------------------------------------------------------------
// Predicate

struct Predicate::Node {
    Kind kind = Kind::True;
    Expression left;
    Expression right;
    PredicateOperator op = PredicateOperator::EqualTo;
    ComparisonOptions options = NoComparisonOptions;
    QList<Predicate> subpredicates;
    bool hasVariables = false;
    // A constant text on the right, folded once by the options, so that the
    // common "key contains[cd] constant" folds only the object's side.
    bool rightIsText = false;
    QString rightFolded;
};

Predicate::Predicate(std::shared_ptr<const Node> node) : d(std::move(node)) {}

Predicate Predicate::truePredicate()
{
    static const Predicate p = [] {
        auto n = std::make_shared<Node>();
        n->kind = Kind::True;
        return Predicate(n);
    }();
    return p;
}

Predicate Predicate::falsePredicate()
{
    static const Predicate p = [] {
        auto n = std::make_shared<Node>();
        n->kind = Kind::False;
        return Predicate(n);
    }();
    return p;
}

Predicate Predicate::comparison(const Expression &left, PredicateOperator op, const Expression &right,
                                ComparisonOptions options)
{
    auto n = std::make_shared<Node>();
    n->kind = Kind::Comparison;
    n->left = left;
    n->right = right;
    n->op = op;
    n->options = options & (CaseInsensitive | DiacriticInsensitive);
    n->hasVariables = left.hasVariables() || right.hasVariables();
    if (right.kind() == Expression::Kind::Constant) {
        if (auto text = toText(right.constantValue())) {
            n->rightIsText = true;
            n->rightFolded = folded(*text, n->options);
        }
    }
    return Predicate(n);
}

Predicate Predicate::compound(Kind kind, const QList<Predicate> &subpredicates)
{
    auto n = std::make_shared<Node>();
    n->kind = kind;
    for (const Predicate &p : subpredicates) {
        if (p.isNull())
            continue;
        n->subpredicates.append(p);
        n->hasVariables = n->hasVariables || p.hasVariables();
    }
    return Predicate(n);
}

Predicate Predicate::andPredicateWithSubpredicates(const QList<Predicate> &subpredicates)
{
    return compound(Kind::And, subpredicates);
}

Predicate Predicate::orPredicateWithSubpredicates(const QList<Predicate> &subpredicates)
{
    return compound(Kind::Or, subpredicates);
}

Predicate Predicate::notPredicateWithSubpredicate(const Predicate &subpredicate)
{
    auto n = std::make_shared<Node>();
    n->kind = Kind::Not;
    n->subpredicates.append(subpredicate.isNull() ? truePredicate() : subpredicate);
    n->hasVariables = subpredicate.hasVariables();
    return Predicate(n);
}

Predicate::Kind Predicate::kind() const
{
    return d ? d->kind : Kind::Null;
}
Expression Predicate::leftExpression() const
{
    return d ? d->left : Expression();
}
Expression Predicate::rightExpression() const
{
    return d ? d->right : Expression();
}
PredicateOperator Predicate::predicateOperator() const
{
    return d ? d->op : PredicateOperator::EqualTo;
}
ComparisonOptions Predicate::options() const
{
    return d ? d->options : NoComparisonOptions;
}
QList<Predicate> Predicate::subpredicates() const
{
    return d ? d->subpredicates : QList<Predicate>();
}
bool Predicate::hasVariables() const
{
    return d && d->hasVariables;
}

Result<Predicate> Predicate::predicateWithFormat(const QString &format, const QVariantList &arguments)
{
    return predicate_parser::parse(format, arguments);
}

Predicate Predicate::predicateWithSubstitutionVariables(const QVariantMap &variables) const
{
    if (!d || !d->hasVariables)
        return *this;
    switch (d->kind) {
    case Kind::Comparison:
        return comparison(d->left.substituted(variables), d->op, d->right.substituted(variables), d->options);
    case Kind::And:
    case Kind::Or: {
        QList<Predicate> subs;
        for (const Predicate &p : d->subpredicates)
            subs.append(p.predicateWithSubstitutionVariables(variables));
        return d->kind == Kind::And ? andPredicateWithSubpredicates(subs) : orPredicateWithSubpredicates(subs);
    }
    case Kind::Not:
        return notPredicateWithSubpredicate(d->subpredicates.front().predicateWithSubstitutionVariables(variables));
    default:
        return *this;
    }
}

// ---------------------------------------------------------------------------
// Evaluation

namespace {

// Wildcard match: '*' any run (also empty), '?' exactly one character.
// Linear backtracking over the last star keeps it O(n*m) at worst.
bool likeMatch(QStringView s, QStringView p)
{
    auto charLen = [](QStringView t, qsizetype i) -> qsizetype {
        return (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) ? 2 : 1;
    };
    qsizetype si = 0, pi = 0, starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == u'*') {
            starP = ++pi;
            starS = si;
            continue;
        }
        if (pi < p.size() && p[pi] == u'?') {
            si += charLen(s, si);
            ++pi;
            continue;
        }
        if (pi < p.size() && p[pi] == s[si]) {
            ++si;
            ++pi;
            continue;
        }
        if (starP >= 0) {
            pi = starP;
            starS += charLen(s, starS);
            si = starS;
            continue;
        }
        return false;
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

bool textOperation(PredicateOperator op, QStringView text, QStringView pattern)
{
    switch (op) {
    case PredicateOperator::Contains:
        return !pattern.isEmpty() && text.contains(pattern);
    case PredicateOperator::BeginsWith:
        return !pattern.isEmpty() && text.startsWith(pattern);
    case PredicateOperator::EndsWith:
        return !pattern.isEmpty() && text.endsWith(pattern);
    case PredicateOperator::Like:
        return likeMatch(text, pattern);
    default:
        return false;
    }
}

// The text operation on two values; false unless both are texts.
bool textOperationOnValues(PredicateOperator op, const QVariant &text, const QVariant &pattern,
                           ComparisonOptions options)
{
    auto t = toText(text);
    auto p = toText(pattern);
    return t && p && textOperation(op, folded(*t, options), folded(*p, options));
}

bool containsEqual(const QVariantList &items, const QVariant &value, ComparisonOptions options)
{
    for (const QVariant &item : items) {
        if (valuesEqual(item, value, options))
            return true;
    }
    return false;
}

bool orderingHolds(PredicateOperator op, int r)
{
    switch (op) {
    case PredicateOperator::LessThan:
        return r < 0;
    case PredicateOperator::LessThanOrEqualTo:
        return r <= 0;
    case PredicateOperator::GreaterThan:
        return r > 0;
    case PredicateOperator::GreaterThanOrEqualTo:
        return r >= 0;
    default:
        return false;
    }
}

} // namespace

bool Predicate::evaluate(const QVariant &object, const QVariantMap *variables) const
{
    const Node &n = *d;
    switch (n.kind) {
    case Kind::Null:
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const Predicate &p : n.subpredicates) {
            if (!p.evaluate(object, variables))
                return false;
        }
        return true;
    case Kind::Or:
        for (const Predicate &p : n.subpredicates) {
            if (p.evaluate(object, variables))
                return true;
        }
        return false;
    case Kind::Not:
        return !n.subpredicates.front().evaluate(object, variables);
    case Kind::Comparison:
        return evaluateComparison(object, variables);
    }
    return false;
}

bool Predicate::evaluateComparison(const QVariant &object, const QVariantMap *variables) const
{
    const Node &n = *d;
    const QVariant left = n.left.valueWithObject(object, variables);
    switch (n.op) {
    case PredicateOperator::EqualTo:
        return valuesEqual(left, n.right.valueWithObject(object, variables), n.options);
    case PredicateOperator::NotEqualTo:
        return !valuesEqual(left, n.right.valueWithObject(object, variables), n.options);
    case PredicateOperator::LessThan:
    case PredicateOperator::LessThanOrEqualTo:
    case PredicateOperator::GreaterThan:
    case PredicateOperator::GreaterThanOrEqualTo: {
        auto r = compareValues(left, n.right.valueWithObject(object, variables), n.options);
        return r && orderingHolds(n.op, *r);
    }
    case PredicateOperator::Contains:
    case PredicateOperator::BeginsWith:
    case PredicateOperator::EndsWith:
    case PredicateOperator::Like: {
        if (left.typeId() == QMetaType::QString && n.rightIsText) {
            const QString &text = *static_cast<const QString *>(left.constData());
            if (n.options == NoComparisonOptions)
                return textOperation(n.op, text, n.rightFolded);
            thread_local QString buffer;
            foldInto(text, n.options, buffer);
            return textOperation(n.op, buffer, n.rightFolded);
        }
        const QVariant right = n.right.valueWithObject(object, variables);
        if (n.op == PredicateOperator::Contains) {
            if (auto items = elements(left))
                return containsEqual(*items, right, n.options);
        }
        return textOperationOnValues(n.op, left, right, n.options);
    }
    case PredicateOperator::In: {
        if (n.rightIsText) {
            auto text = toText(left);
            return text && textOperation(PredicateOperator::Contains, n.rightFolded, folded(*text, n.options));
        }
        const QVariant right = n.right.valueWithObject(object, variables);
        // A text on the right is searched for the left text; a collection for
        // an equal element.
        if (auto items = elements(right))
            return containsEqual(*items, left, n.options);
        return textOperationOnValues(PredicateOperator::Contains, right, left, n.options);
    }
    }
    return false;
}

bool Predicate::evaluateWithObject(const QVariant &object) const
{
    return !d || evaluate(object, nullptr);
}

bool Predicate::evaluateWithObject(const QVariant &object, const QVariantMap &variables) const
{
    return !d || evaluate(object, &variables);
}

QVariantList filteredArrayUsingPredicate(const QVariantList &array, const Predicate &predicate)
{
    if (predicate.isNull())
        return array;
    QVariantList out;
    for (const QVariant &v : array) {
        if (predicate.evaluateWithObject(v))
            out.append(v);
    }
    return out;
}

QVariantList filteredArrayUsingPredicate(const QVariantList &array, const Predicate &predicate,
                                         const QVariantMap &variables)
{
    if (predicate.isNull())
        return array;
    QVariantList out;
    for (const QVariant &v : array) {
        if (predicate.evaluateWithObject(v, variables))
            out.append(v);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Printing and equality of predicates

QString Predicate::predicateFormat() const
{
    if (!d)
        return {};
    switch (d->kind) {
    case Kind::Null:
        return {};
    case Kind::True:
        return QStringLiteral("TRUEPREDICATE");
    case Kind::False:
        return QStringLiteral("FALSEPREDICATE");
    case Kind::Comparison: {
        QString op = predicateOperatorFormat(d->op);
        if (d->options) {
            op += QLatin1Char('[');
            if (d->options & CaseInsensitive)
                op += QLatin1Char('c');
            if (d->options & DiacriticInsensitive)
                op += QLatin1Char('d');
            op += QLatin1Char(']');
        }
        return d->left.format() + QLatin1Char(' ') + op + QLatin1Char(' ') + d->right.format();
    }
    case Kind::Not: {
        const Predicate &sub = d->subpredicates.front();
        const bool wrap = sub.kind() == Kind::And || sub.kind() == Kind::Or;
        const QString inner = sub.predicateFormat();
        return QStringLiteral("NOT ") + (wrap ? QLatin1Char('(') + inner + QLatin1Char(')') : inner);
    }
    case Kind::And:
    case Kind::Or: {
        if (d->subpredicates.isEmpty())
            return d->kind == Kind::And ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        if (d->subpredicates.size() == 1)
            return d->subpredicates.front().predicateFormat();
        QStringList parts;
        for (const Predicate &p : d->subpredicates) {
            const bool wrap = p.kind() == Kind::And || p.kind() == Kind::Or;
            parts.append(wrap ? QLatin1Char('(') + p.predicateFormat() + QLatin1Char(')') : p.predicateFormat());
        }
        return parts.join(d->kind == Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR "));
    }
    }
    return {};
}

bool Predicate::operator==(const Predicate &o) const
{
    if (d == o.d)
        return true;
    if (!d || !o.d || d->kind != o.d->kind)
        return false;
    switch (d->kind) {
    case Kind::Comparison:
        return d->op == o.d->op && d->options == o.d->options && d->left == o.d->left && d->right == o.d->right;
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
        return d->subpredicates == o.d->subpredicates;
    default:
        return true;
    }
}

} // namespace pf
