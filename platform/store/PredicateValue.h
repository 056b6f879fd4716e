#pragma once
// Value rules shared by predicates, sort descriptors and the SQL translation:
// what counts as nil, how numbers of different kinds compare, how strings fold
// for case- and diacritic-insensitive comparison, and how key paths are read
// from the values the program hands us (maps and objects).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace pf {

// Comparison options of a predicate ([c], [d]).
enum ComparisonOption : unsigned {
    NoComparisonOptions = 0,
    CaseInsensitive = 1,      // [c]
    DiacriticInsensitive = 2, // [d]
};
using ComparisonOptions = unsigned;

namespace predicate_values {

// An invalid QVariant is nil; the null placeholder counts as nil as well.
bool isNilValue(const QVariant &value);

// The canonical form of a value held by a predicate: numbers become bool,
// qint64, quint64 (only above the qint64 range) or double; string lists become
// lists; the null placeholder becomes nil. Other values are kept as they are.
QVariant normalized(const QVariant &value);

// A number of any kind, or nothing when the value is not a number.
struct Number {
    enum Kind { Int, UInt, Double } kind = Int;
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
};
std::optional<Number> toNumber(const QVariant &value);
// -1, 0 or 1; nothing when either side is not a number (NaN included).
std::optional<int> compareNumbers(const Number &a, const Number &b);

// The text of a string value (URLs read as their text); nothing otherwise.
std::optional<QString> toText(const QVariant &value);

// Case folding ([c]) and diacritic folding ([d]: canonical decomposition with
// the combining marks removed). Both sides of a comparison fold the same way.
QString folded(QStringView text, ComparisonOptions options);
// The same into a reused buffer; cheap for ASCII text, which is the common case.
void foldInto(QStringView text, ComparisonOptions options, QString &buffer);
// The same folding straight on UTF-8 for texts of letters below U+0250 (the
// common case: no conversion to UTF-16 and back). False, with `out` left
// unspecified, for any other text: fold it the long way.
bool foldUtf8Into(const char *text, qsizetype bytes, ComparisonOptions options, QByteArray &out);

// Ordering of texts by code point (not by UTF-16 unit).
int compareText(QStringView a, QStringView b);

// Equality as predicates see it: nil equals nil; numbers compare by value
// across kinds; texts exactly or folded; objects by identity; lists element by
// element; anything else by QVariant equality of the same type.
bool valuesEqual(const QVariant &a, const QVariant &b, ComparisonOptions options = NoComparisonOptions);

// Ordering as predicates see it: numbers with numbers, texts with texts,
// dates with dates. Nothing when the two cannot be ordered (nil included).
std::optional<int> compareValues(const QVariant &a, const QVariant &b, ComparisonOptions options = NoComparisonOptions);

// The elements of a collection value (list, string list, map values, or any
// sequence QVariant can iterate), or nothing when the value is no collection.
std::optional<QVariantList> elements(const QVariant &value);

// A key path split once so that it can be read from many objects. Splitting
// and reading are linear in the length of the path, however many steps it has.
class KeyPath {
public:
    KeyPath() = default;
    explicit KeyPath(const QString &path);
    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] bool isEmpty() const { return m_components.isEmpty(); }
    // Reads the path from a map (nested maps follow the dots) or an object.
    // A missing key, or a step through nil, gives nil.
    [[nodiscard]] QVariant valueFrom(const QVariant &target) const;

private:
    QString m_path;
    QStringList m_components;
    QList<qsizetype> m_starts; // where component i starts in m_path
};

// One-off form of KeyPath::valueFrom.
QVariant valueForKeyPath(const QVariant &target, const QString &path);

} // namespace predicate_values
} // namespace pf
