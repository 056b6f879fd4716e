/*
 * Orders values and objects by a list of keys, each with a direction and a way of comparing texts.
 * Values are first ranked by type, and only values of equal rank are compared in detail, so mixed
 * lists can be sorted too. One sort returns row positions and prepares values such as collation
 * keys on demand; the other returns the sorted list and reads all keys beforehand. Both are stable
 * and let the first descriptor that sees a difference decide. Collators are kept per thread, and
 * prepared values point to them. Descriptors can also be turned into plain maps and read back.
 */
#include "SortDescriptor.h"

#include "Log.h"
#include "Object.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace pf {

using namespace predicate_values;

// The stored form carries these strings, so after changing one, descriptors saved with the old
// text would fall back to compare: when read.
const QString SortDescriptor::kCompare = QStringLiteral("compare:");
const QString SortDescriptor::kCaseInsensitiveCompare = QStringLiteral("caseInsensitiveCompare:");
const QString SortDescriptor::kLocalizedCompare = QStringLiteral("localizedCompare:");
const QString SortDescriptor::kLocalizedCaseInsensitiveCompare = QStringLiteral("localizedCaseInsensitiveCompare:");
const QString SortDescriptor::kLocalizedStandardCompare = QStringLiteral("localizedStandardCompare:");

// An empty selector is not known here, although the constructor accepts it and takes it as
// compare:.
bool SortDescriptor::isKnownSelector(const QString &selector)
{
    return selector == kCompare || selector == kCaseInsensitiveCompare || selector == kLocalizedCompare ||
           selector == kLocalizedCaseInsensitiveCompare || selector == kLocalizedStandardCompare;
}

SortDescriptor::SortDescriptor(const QString &key, bool ascending, const QString &selector)
    : m_key(key), m_path(key), m_ascending(ascending)
{
    if (selector.isEmpty() || selector == kCompare) {
        m_selector = kCompare;
    } else if (selector == kCaseInsensitiveCompare) {
        m_selector = selector;
        m_comparison = Comparison::CaseInsensitive;
    } else if (selector == kLocalizedCompare) {
        m_selector = selector;
        m_comparison = Comparison::Localized;
    } else if (selector == kLocalizedCaseInsensitiveCompare) {
        m_selector = selector;
        m_comparison = Comparison::LocalizedCaseInsensitive;
    } else if (selector == kLocalizedStandardCompare) {
        m_selector = selector;
        m_comparison = Comparison::LocalizedStandard;
    } else {
        PF_LOG(QStringLiteral("unknown comparison selector \"%1\" for key \"%2\"; using compare:").arg(selector, key));
        m_selector = kCompare;
    }
}

SortDescriptor SortDescriptor::sortDescriptorWithKey(const QString &key, bool ascending, const QString &selector)
{
    return SortDescriptor(key, ascending, selector);
}

// Only the direction of the comparison turns round. The sorts are stable, so rows that tie keep
// their given order in both directions, and the reversed result is not always the mirror image of
// the first.
SortDescriptor SortDescriptor::reversedSortDescriptor() const
{
    SortDescriptor r = *this;
    r.m_ascending = !m_ascending;
    return r;
}

namespace {

// Collators are not safe to share between threads; each thread keeps its own
// and rebuilds it when the default locale changes.
const QCollator &collator(int kind)
{
    struct Entry {
        QString locale;
        std::optional<QCollator> collator;
    };
    thread_local Entry entries[3];
    Entry &e = entries[kind];
    const QLocale locale;
    // The entry is rebuilt in place, so a reference handed out earlier on this thread shows the
    // new collator after a locale change.
    if (!e.collator || e.locale != locale.name()) {
        QCollator c(locale);
        c.setCaseSensitivity(kind == 0 ? Qt::CaseSensitive : Qt::CaseInsensitive);
        // Numeric mode compares runs of digits by their value, which puts "file 2" before "file
        // 10".
        c.setNumericMode(kind == 2);
        e.collator = c;
        e.locale = locale.name();
    }
    return *e.collator;
}

// Sorts the types into a fixed order: nil, NaN, numbers, texts, dates, everything else. NaN needs
// a rank of its own because it has no order against numbers; treated as a tie with each of them,
// it would make 1 and 2 both equal to NaN but not to each other, which std::stable_sort does not
// allow.
int rank(const QVariant &v)
{
    if (isNilValue(v))
        return 0;
    if (auto n = toNumber(v))
        return (n->kind == Number::Double && std::isnan(n->d)) ? 1 : 2;
    if (toText(v))
        return 3;
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return 4;
    return 5;
}

// Text comparisons may return any magnitude. Reducing the result to -1, 0 or 1 also means that
// negating it for a descending sort cannot overflow.
int clampSign(int r)
{
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

// The direction is applied last and covers the ranks too. Nil against 5 has ranks 0 and 2 and
// gives -1, so nil comes first when ascending; descending turns this into 1 and puts nil last. Two
// values of rank 1, or two of rank 5, always tie.
int SortDescriptor::compareValues(const QVariant &a, const QVariant &b) const
{
    const int ra = rank(a), rb = rank(b);
    int r = 0;
    if (ra != rb) {
        r = ra < rb ? -1 : 1;
    } else if (ra == 3 && m_comparison != Comparison::Plain) {
        // Rank 3 was given because toText had an answer, so both results can be dereferenced.
        const QString ta = *toText(a), tb = *toText(b);
        switch (m_comparison) {
        case Comparison::CaseInsensitive:
            r = clampSign(QString::compare(ta, tb, Qt::CaseInsensitive));
            break;
        case Comparison::Localized:
            r = clampSign(collator(0).compare(ta, tb));
            break;
        case Comparison::LocalizedCaseInsensitive:
            r = clampSign(collator(1).compare(ta, tb));
            break;
        case Comparison::LocalizedStandard:
            r = clampSign(collator(2).compare(ta, tb));
            break;
        case Comparison::Plain:
            break;
        }
    } else if (ra == 2 || ra == 3 || ra == 4) {
        // The qualified name is needed, as the plain one would call this member function again.
        r = predicate_values::compareValues(a, b).value_or(0);
    }
    return m_ascending ? r : -r;
}

int SortDescriptor::compareObject(const QVariant &a, const QVariant &b) const
{
    return compareValues(m_path.valueFrom(a), m_path.valueFrom(b));
}

SortDescriptor::PreparedValue SortDescriptor::preparedValueFromObject(const QVariant &object) const
{
    return preparedValue(m_path.valueFrom(object));
}

// Does the costly work on a text once per value instead of once per comparison. The result points
// to a collator owned by the calling thread, so it must be compared on that thread, and with the
// descriptor that prepared it.
SortDescriptor::PreparedValue SortDescriptor::preparedValue(const QVariant &value) const
{
    PreparedValue prepared;
    prepared.value = value;
    prepared.rank = rank(prepared.value);
    if (prepared.rank != 3 || m_comparison == Comparison::Plain)
        return prepared;
    prepared.text = *toText(prepared.value);
    // The value -1 stands for the plain case-insensitive comparison, which needs the text but no
    // collator.
    const int kind = m_comparison == Comparison::Localized                  ? 0
                     : m_comparison == Comparison::LocalizedCaseInsensitive ? 1
                     : m_comparison == Comparison::LocalizedStandard        ? 2
                                                                            : -1;
    if (kind < 0)
        return prepared;
    prepared.collator = &collator(kind);
    // The C locale's collator compares the texts themselves (ignoring case
    // when asked), which its keys do not; there the texts are compared.
    if (prepared.collator->locale().language() != QLocale::C)
        prepared.collationKey = prepared.collator->sortKey(prepared.text);
    return prepared;
}

int SortDescriptor::comparePreparedValues(const PreparedValue &a, const PreparedValue &b) const
{
    // Covers values of different rank as well, since the text fields are filled in only for rank
    // 3.
    if (a.rank != 3 || b.rank != 3 || m_comparison == Comparison::Plain)
        return compareValues(a.value, b.value);
    int r = 0;
    if (a.collationKey && b.collationKey) {
        // The collator puts an empty text first without asking the locale,
        // and so must the keys (a text of ignorable characters has an empty key too).
        if (a.text.isEmpty() || b.text.isEmpty())
            r = a.text.isEmpty() ? (b.text.isEmpty() ? 0 : -1) : 1;
        else
            r = clampSign(a.collationKey->compare(*b.collationKey));
    } else if (a.collator) {
        // Reached when there is a collator but no key, which preparedValue arranges for the C
        // locale.
        r = clampSign(a.collator->compare(a.text, b.text));
    } else {
        r = clampSign(QString::compare(a.text, b.text, Qt::CaseInsensitive));
    }
    return m_ascending ? r : -r;
}

// Later descriptors are asked only while the earlier ones tie. An empty list makes any two objects
// equal.
int compareObjectWithSortDescriptors(const QVariant &a, const QVariant &b, const QList<SortDescriptor> &descriptors)
{
    for (const SortDescriptor &d : descriptors) {
        const int r = d.compareObject(a, b);
        if (r != 0)
            return r;
    }
    return 0;
}

// Returns positions and leaves the objects alone: for the values 30, 10, 20 in ascending order the
// result is 1, 2, 0, meaning that row 1 comes first.
std::vector<qsizetype> stableSortOrderUsingDescriptors(const QVariantList &objects,
                                                       const QList<SortDescriptor> &descriptors)
{
    const qsizetype n = objects.size();
    const qsizetype k = descriptors.size();
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (k == 0 || n < 2)
        return order;
    // A key of the objects themselves is read through their key table's
    // entry, found once per table instead of looked up by name at each read.
    struct Reader {
        bool ownKey = false;
        const KeyTable *table = nullptr;
        const KeyTable::Entry *entry = nullptr;
    };
    std::vector<Reader> readers(static_cast<size_t>(k));
    for (qsizetype j = 0; j < k; ++j) {
        const QString &key = descriptors[j].key();
        // Paths with dots and keys starting with @ need the general key path reading, so the
        // shortcut is limited to plain names.
        readers[size_t(j)].ownKey =
            !key.isEmpty() && !key.contains(QLatin1Char('.')) && !key.startsWith(QLatin1Char('@'));
    }
    const auto read = [&](qsizetype row, qsizetype j) -> SortDescriptor::PreparedValue {
        const QVariant &target = objects[row];
        Reader &reader = readers[size_t(j)];
        if (reader.ownKey && isObject(target)) {
            if (const ObjectRef object = objectFromVariant(target)) {
                const KeyTable *table = &object->keyTable();
                // Only the last table seen is remembered, which suits lists of one kind of object;
                // a mixed list looks the key up again at each change of table. A failed lookup is
                // remembered as well.
                if (table != reader.table) {
                    reader.table = table;
                    reader.entry = table->find(descriptors[j].key());
                }
                // Without an entry or a getter the general reading below takes over.
                if (reader.entry && reader.entry->get)
                    return descriptors[j].preparedValue(reader.entry->get(*object));
            }
        }
        return descriptors[j].preparedValueFromObject(target);
    };
    // Read when first compared: a later key is only needed where the earlier ones tie.
    std::vector<std::optional<SortDescriptor::PreparedValue>> values(size_t(n * k));
    // Slots lie row by row: with 3 descriptors, row 2 and descriptor 1 use slot 7. The vector has
    // its full size from the start, so the two references held during a comparison stay valid
    // while another slot is filled. Keeping the first value read also means that a row cannot
    // change its place in the order halfway through the sort.
    const auto prepared = [&](qsizetype row, qsizetype j) -> const SortDescriptor::PreparedValue & {
        auto &slot = values[size_t(row * k + j)];
        if (!slot)
            slot = read(row, j);
        return *slot;
    };
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        for (qsizetype j = 0; j < k; ++j) {
            const int r = descriptors[j].comparePreparedValues(prepared(x, j), prepared(y, j));
            if (r != 0)
                return r < 0;
        }
        // Ties must answer false in both directions; only then does the stable sort keep the given
        // order.
        return false;
    });
    return order;
}

QVariantList sortedArrayUsingDescriptors(const QVariantList &array, const QList<SortDescriptor> &descriptors)
{
    if (descriptors.isEmpty() || array.size() < 2)
        return array;
    const qsizetype n = array.size();
    const qsizetype k = descriptors.size();
    // Holds the key values of all rows, n times k of them, so getters run before the sort and not
    // during it. Unlike the lazy variant above, this reads later keys even when the first one
    // already decides.
    std::vector<QVariant> keys(size_t(n * k));
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = 0; j < k; ++j)
            keys[size_t(i * k + j)] = predicate_values::valueForKeyPath(array[i], descriptors[j].key());
    }
    std::vector<qsizetype> order;
    order.resize(size_t(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        for (qsizetype j = 0; j < k; ++j) {
            const int r = descriptors[j].compareValues(keys[size_t(x * k + j)], keys[size_t(y * k + j)]);
            if (r != 0)
                return r < 0;
        }
        return false;
    });
    QVariantList out;
    out.reserve(n);
    for (qsizetype i : order)
        out.append(array[i]);
    return out;
}

QVariantList storedFormFromSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    QVariantList out;
    for (const SortDescriptor &d : descriptors) {
        QVariantMap m;
        m.insert(QStringLiteral("key"), d.key());
        m.insert(QStringLiteral("ascending"), d.ascending());
        m.insert(QStringLiteral("selector"), d.selector());
        out.append(m);
    }
    return out;
}

// Nothing is returned both for a value that is not a list and for a list without a usable entry,
// so a result that is present holds at least one descriptor.
std::optional<QList<SortDescriptor>> sortDescriptorsFromStoredForm(const QVariant &stored,
                                                                   const QString &defaultSelector)
{
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<SortDescriptor> out;
    for (const QVariant &entry : stored.toList()) {
        // An entry that is not a map ends the reading but keeps the descriptors found before it,
        // whereas a map without a key is merely passed over.
        if (entry.typeId() != QMetaType::QVariantMap)
            break;
        const QVariantMap m = entry.toMap();
        const QVariant key = m.value(QStringLiteral("key"));
        if (key.typeId() != QMetaType::QString || key.toString().isEmpty()) {
            PF_LOG(QStringLiteral("skipping a stored sort descriptor without a key"));
            continue;
        }
        const QVariant asc = m.value(QStringLiteral("ascending"));
        // Stays false, meaning descending, when the flag is missing or is neither a number nor a
        // text.
        bool ascending = false;
        // Bools arrive here as 0 or 1. A UInt needs no test, because that kind only holds values
        // above the qint64 range and so is never zero.
        if (auto n = toNumber(asc))
            ascending = n->kind == Number::Double ? n->d != 0 : (n->kind == Number::UInt || n->i != 0);
        else if (asc.typeId() == QMetaType::QString)
            ascending = asc.toBool();
        const QVariant sel = m.value(QStringLiteral("selector"));
        // The default stands in only when no text was stored. A stored but unknown selector goes
        // to the constructor, which logs it and uses compare: instead.
        const QString selector = sel.typeId() == QMetaType::QString ? sel.toString() : defaultSelector;
        out.append(SortDescriptor(key.toString(), ascending, selector));
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

} // namespace pf
