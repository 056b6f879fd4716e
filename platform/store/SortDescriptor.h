#pragma once
// Sort descriptors: a key path, a direction and a comparison selector by name.
// Arrays of descriptors sort stably: the first descriptor that tells two
// objects apart decides, equal objects keep their order.
#include "PredicateValue.h"

#include <QCollator>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace pf {

class SortDescriptor {
public:
    // The comparison selectors we know; any other name falls back to compare:.
    static const QString kCompare;                         // "compare:"
    static const QString kCaseInsensitiveCompare;          // "caseInsensitiveCompare:"
    static const QString kLocalizedCompare;                // "localizedCompare:"
    static const QString kLocalizedCaseInsensitiveCompare; // "localizedCaseInsensitiveCompare:"
    static const QString kLocalizedStandardCompare;        // "localizedStandardCompare:"
    static bool isKnownSelector(const QString &selector);

    SortDescriptor() = default;
    // An empty selector means the default comparison (compare:). An unknown
    // selector is logged and replaced by compare:.
    SortDescriptor(const QString &key, bool ascending, const QString &selector = QString());
    static SortDescriptor sortDescriptorWithKey(const QString &key, bool ascending,
                                                const QString &selector = QString());

    [[nodiscard]] const QString &key() const { return m_key; }
    [[nodiscard]] bool ascending() const { return m_ascending; }
    [[nodiscard]] const QString &selector() const { return m_selector; }
    [[nodiscard]] SortDescriptor reversedSortDescriptor() const;

    // -1, 0 or 1 in the descriptor's direction. nil sorts before any value;
    // values that cannot be compared (a text and a number) order by kind.
    [[nodiscard]] int compareObject(const QVariant &a, const QVariant &b) const;
    // The same comparison on two values already read from the objects.
    [[nodiscard]] int compareValues(const QVariant &a, const QVariant &b) const;

    // A value read once from an object and readied for many comparisons: a
    // text compared by the locale keeps its collation key, so a sort does not
    // run the collator once per comparison.
    struct PreparedValue {
        QVariant value;
        QString text; // for the text comparisons
        std::optional<QCollatorSortKey> collationKey;
        const QCollator *collator = nullptr; // this thread's, for the locale's comparisons
        int rank = 0;
    };
    [[nodiscard]] PreparedValue preparedValueFromObject(const QVariant &object) const;
    // The same for a value already read from an object at the descriptor's key.
    [[nodiscard]] PreparedValue preparedValue(const QVariant &value) const;
    // Orders as compareObject would on the objects the values were read from.
    [[nodiscard]] int comparePreparedValues(const PreparedValue &a, const PreparedValue &b) const;

    bool operator==(const SortDescriptor &o) const
    {
        return m_key == o.m_key && m_ascending == o.m_ascending && m_selector == o.m_selector;
    }
    bool operator!=(const SortDescriptor &o) const { return !(*this == o); }

private:
    enum class Comparison { Plain, CaseInsensitive, Localized, LocalizedCaseInsensitive, LocalizedStandard };
    QString m_key;
    predicate_values::KeyPath m_path;
    bool m_ascending = true;
    QString m_selector = QStringLiteral("compare:");
    Comparison m_comparison = Comparison::Plain;
};

// The first descriptor that finds the two objects different decides; 0 when none does.
int compareObjectWithSortDescriptors(const QVariant &a, const QVariant &b, const QList<SortDescriptor> &descriptors);

// The positions of `objects` in the order a stable sort by the descriptors
// gives, as compareObjectWithSortDescriptors orders them; each key is read
// once per object.
[[nodiscard]] std::vector<qsizetype> stableSortOrderUsingDescriptors(const QVariantList &objects,
                                                                     const QList<SortDescriptor> &descriptors);

// Stable sort by the descriptors (each key is read once per object).
QVariantList sortedArrayUsingDescriptors(const QVariantList &array, const QList<SortDescriptor> &descriptors);

// The stored form kept in user defaults: one map per descriptor with
// "key" (text), "ascending" (bool) and "selector" (text).
QVariantList storedFormFromSortDescriptors(const QList<SortDescriptor> &descriptors);
// Reads the stored form: "ascending" is false when absent, a missing
// "selector" takes `defaultSelector` (compare: when that is empty). Reading
// stops at the first entry that is not a map. Nothing when no descriptor results.
std::optional<QList<SortDescriptor>> sortDescriptorsFromStoredForm(const QVariant &stored,
                                                                   const QString &defaultSelector = QString());

} // namespace pf

Q_DECLARE_METATYPE(pf::SortDescriptor)
