#pragma once
// Predicates: a parsed condition over objects, written in the predicate format
// language ("title contains[cd] $FILTER", "persistentID == %@", ...).
// A predicate is parsed once into an immutable tree; copies share the tree.
// Substituting variables makes a new tree; evaluation never changes one, so a
// predicate can be evaluated from several threads at once.
#include "Error.h"
#include "PredicateValue.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace pf {

inline const QString kPredicateErrorDomain = QStringLiteral("PFPredicateErrorDomain");
// user-info key of a parse error: the character offset (from 0) in the format text.
inline const QString kPredicateErrorPositionKey = QStringLiteral("position");
enum PredicateErrorCode : qint64 { PredicateParseError = 1 };

class Predicate;

// One side of a comparison.
class Expression {
public:
    enum class Kind {
        Constant,        // a value: nil, number, text, list, object ...
        KeyPath,         // a key path read from the evaluated object, or from `base()`
        EvaluatedObject, // SELF
        Variable,        // $NAME, replaced by substitution
        Aggregate,       // { a, b, ... } with at least one non-constant element
        BitwiseAnd,      // a & b & ... on integers, one flat list of operands
    };

    Expression(); // nil constant
    static Expression constant(const QVariant &value);
    static Expression keyPath(const QString &path);
    static Expression keyPath(const Expression &base, const QString &path);
    static Expression evaluatedObject();
    static Expression variable(const QString &name);
    // A constant list when every element is a constant.
    static Expression aggregate(const QList<Expression> &elements);
    static Expression bitwiseAnd(const Expression &left, const Expression &right);
    // Operands that are '&' chains themselves join the list: '&' on integers
    // is associative, and a flat chain evaluates, prints and translates in one
    // loop however long it is. One operand is answered as it is; none gives nil.
    static Expression bitwiseAnd(const QList<Expression> &operands);

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] QVariant constantValue() const;     // Constant
    [[nodiscard]] QString keyPath() const;            // KeyPath
    [[nodiscard]] bool hasBase() const;               // KeyPath on another expression
    [[nodiscard]] Expression base() const;            // KeyPath
    [[nodiscard]] QString variable() const;           // Variable
    [[nodiscard]] QList<Expression> operands() const; // Aggregate elements, BitwiseAnd sides

    // The value for one object; unresolved variables read as nil.
    [[nodiscard]] QVariant valueWithObject(const QVariant &object, const QVariantMap *variables = nullptr) const;
    [[nodiscard]] Expression substituted(const QVariantMap &variables) const;
    [[nodiscard]] bool dependsOnObject() const; // reads the evaluated object somewhere
    [[nodiscard]] bool hasVariables() const;

    [[nodiscard]] QString format() const;
    bool operator==(const Expression &o) const;
    bool operator!=(const Expression &o) const { return !(*this == o); }

private:
    struct Node;
    static std::shared_ptr<Node> makeNode(Kind kind);
    explicit Expression(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> d;
    friend class Predicate;
};

enum class PredicateOperator {
    EqualTo,
    NotEqualTo,
    LessThan,
    LessThanOrEqualTo,
    GreaterThan,
    GreaterThanOrEqualTo,
    Contains,
    BeginsWith,
    EndsWith,
    Like,
    In,
};

class Predicate {
public:
    enum class Kind { Null, True, False, Comparison, And, Or, Not };

    Predicate() = default; // the null predicate ("no predicate")

    // Parses a format text; %@, %K, %d, %i, %ld, %lld, %lu, %llu and %f take the
    // arguments in order. Errors carry the position in the format text.
    static Result<Predicate> predicateWithFormat(const QString &format, const QVariantList &arguments = {});
    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate comparison(const Expression &left, PredicateOperator op, const Expression &right,
                                ComparisonOptions options = NoComparisonOptions);
    static Predicate andPredicateWithSubpredicates(const QList<Predicate> &subpredicates);
    static Predicate orPredicateWithSubpredicates(const QList<Predicate> &subpredicates);
    static Predicate notPredicateWithSubpredicate(const Predicate &subpredicate);

    [[nodiscard]] bool isNull() const { return !d; }
    [[nodiscard]] Kind kind() const;
    // Comparison parts.
    [[nodiscard]] Expression leftExpression() const;
    [[nodiscard]] Expression rightExpression() const;
    [[nodiscard]] PredicateOperator predicateOperator() const;
    [[nodiscard]] ComparisonOptions options() const;
    // Compound parts (And, Or, Not).
    [[nodiscard]] QList<Predicate> subpredicates() const;

    // A copy with $NAME replaced by variables["NAME"] (the null placeholder
    // stands for nil). Variables without a value stay in the copy.
    [[nodiscard]] Predicate predicateWithSubstitutionVariables(const QVariantMap &variables) const;
    [[nodiscard]] bool hasVariables() const;

    // The null predicate accepts everything.
    [[nodiscard]] bool evaluateWithObject(const QVariant &object) const;
    [[nodiscard]] bool evaluateWithObject(const QVariant &object, const QVariantMap &variables) const;

    // Text that parses back to the same tree (constants that have no literal
    // form, such as objects and dates, print as a description instead).
    [[nodiscard]] QString predicateFormat() const;

    bool operator==(const Predicate &o) const;
    bool operator!=(const Predicate &o) const { return !(*this == o); }

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node);
    static Predicate compound(Kind kind, const QList<Predicate> &subpredicates);
    [[nodiscard]] bool evaluateComparison(const QVariant &object, const QVariantMap *variables) const;
    [[nodiscard]] bool evaluate(const QVariant &object, const QVariantMap *variables) const;
    std::shared_ptr<const Node> d;
};

// The elements of `array` the predicate accepts, in order.
QVariantList filteredArrayUsingPredicate(const QVariantList &array, const Predicate &predicate);
QVariantList filteredArrayUsingPredicate(const QVariantList &array, const Predicate &predicate,
                                         const QVariantMap &variables);

QString predicateOperatorFormat(PredicateOperator op);

} // namespace pf

Q_DECLARE_METATYPE(pf::Predicate)
