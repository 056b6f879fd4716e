#pragma once
// A sorted set of non-negative indexes kept as ranges; to-many change records
// carry one to say which positions of an ordered collection changed.
#include <QList>
#include <QMetaType>
#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

namespace pf {

class IndexSet {
public:
    IndexSet() = default;
    explicit IndexSet(qsizetype index) { add(index); }
    IndexSet(std::initializer_list<qsizetype> indexes);
    static IndexSet range(qsizetype start, qsizetype count);

    void add(qsizetype index) { addRange(index, 1); }
    void addRange(qsizetype start, qsizetype count);
    void remove(qsizetype index);

    bool contains(qsizetype index) const;
    bool isEmpty() const { return m_ranges.empty(); }
    qsizetype count() const;
    qsizetype firstIndex() const { return isEmpty() ? -1 : m_ranges.front().first; }
    qsizetype lastIndex() const { return isEmpty() ? -1 : m_ranges.back().first + m_ranges.back().second - 1; }
    QList<qsizetype> toList() const;
    // Ranges as (start, count), ascending and never touching each other.
    const std::vector<std::pair<qsizetype, qsizetype>> &ranges() const { return m_ranges; }

    template <class F> void forEach(F &&f) const
    {
        for (const auto &[start, n] : m_ranges)
            for (qsizetype i = start; i < start + n; ++i)
                f(i);
    }

    QString description() const;
    friend bool operator==(const IndexSet &a, const IndexSet &b) { return a.m_ranges == b.m_ranges; }
    friend bool operator!=(const IndexSet &a, const IndexSet &b) { return !(a == b); }

private:
    std::vector<std::pair<qsizetype, qsizetype>> m_ranges;
};

} // namespace pf

Q_DECLARE_METATYPE(pf::IndexSet)
