/*
 * Keeps a set of indexes as pairs of start and count, sorted, with no two overlapping or touching.
 * addRange restores that form by merging, and remove by shrinking or splitting a pair. contains
 * relies on the order for its binary search.
 */
#include "IndexSet.h"

#include <QStringList>
#include <algorithm>

namespace pf {

namespace {
const int kRegistered = [] {
    qRegisterMetaType<pf::IndexSet>("pf::IndexSet");
    return 0;
}();
} // namespace

IndexSet::IndexSet(std::initializer_list<qsizetype> indexes)
{
    for (qsizetype i : indexes)
        add(i);
}

IndexSet IndexSet::range(qsizetype start, qsizetype count)
{
    IndexSet set;
    set.addRange(start, count);
    return set;
}

void IndexSet::addRange(qsizetype start, qsizetype count)
{
    if (start < 0 || count <= 0)
        return;
    qsizetype end = start + count; // exclusive
    // First range that ends at or after `start` (touching ranges merge).
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), start,
                               [](const auto &r, qsizetype s) { return r.first + r.second < s; });
    auto last = it;
    // With {2,3} and {8,2} held, adding 5 to 7 touches both: start drops to 2, end grows to 10,
    // and one range {2,8} replaces them.
    while (last != m_ranges.end() && last->first <= end) {
        start = std::min(start, last->first);
        end = std::max(end, last->first + last->second);
        ++last;
    }
    it = m_ranges.erase(it, last);
    m_ranges.insert(it, {start, end - start});
}

void IndexSet::remove(qsizetype index)
{
    for (auto it = m_ranges.begin(); it != m_ranges.end(); ++it) {
        const qsizetype start = it->first, end = it->first + it->second;
        // The ranges are sorted, so no later one can hold the index.
        if (index < start)
            return;
        if (index >= end)
            continue;
        if (it->second == 1) {
            m_ranges.erase(it);
        } else if (index == start) {
            *it = {start + 1, it->second - 1};
        } else if (index == end - 1) {
            it->second -= 1;
        } else {
            // Removing 5 from {3,6} leaves {3,2} and {6,3}. The first half is shortened before the
            // insert, which may invalidate `it`.
            it->second = index - start;
            m_ranges.insert(it + 1, {index + 1, end - index - 1});
        }
        return;
    }
}

bool IndexSet::contains(qsizetype index) const
{
    // Finds the first range starting after the index; just the one before it can contain the
    // index.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), index,
                               [](qsizetype i, const auto &r) { return i < r.first; });
    if (it == m_ranges.begin())
        return false;
    --it;
    return index < it->first + it->second;
}

qsizetype IndexSet::count() const
{
    qsizetype n = 0;
    for (const auto &r : m_ranges)
        n += r.second;
    return n;
}

QList<qsizetype> IndexSet::toList() const
{
    QList<qsizetype> list;
    list.reserve(count());
    forEach([&](qsizetype i) { list.append(i); });
    return list;
}

QString IndexSet::description() const
{
    QStringList parts;
    for (const auto &[start, n] : m_ranges)
        parts << (n == 1 ? QString::number(start) : QStringLiteral("%1-%2").arg(start).arg(start + n - 1));
    return QStringLiteral("[number of indexes: %1 (in %2 ranges), indexes: (%3)]")
        .arg(count())
        .arg(m_ranges.size())
        .arg(parts.join(QLatin1Char(' ')));
}

} // namespace pf
