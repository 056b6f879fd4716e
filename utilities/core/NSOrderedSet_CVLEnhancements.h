#pragma once
// Ordered sets kept as lists of distinct elements, and the in-place update that
// turns one into another by removals, inserts and moves.
#include "IndexSet.h"

#include <QList>
#include <optional>

namespace NSOrderedSet_CVLEnhancements {

// The stored element equal to `object`, or none.
template <typename T> T member(const QList<T> &self, const T &object)
{
    const qsizetype i = self.indexOf(object);
    return i < 0 ? T() : self.at(i);
}

// The positions of those `objects` that are elements; none when no object is found.
template <typename T, typename Collection>
std::optional<pf::IndexSet> indexesOfObjects(const QList<T> &self, const Collection &objects)
{
    pf::IndexSet found;
    for (const auto &object : objects) {
        const qsizetype i = self.indexOf(object);
        if (i >= 0)
            found.add(i);
    }
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

// Makes `self` equal to `other` in content and order. Elements that stay are the
// receiver's own objects, moved, never replaced. Returns whether anything changed.
template <typename T> bool updateFromOrderedSet(QList<T> &self, const QList<T> &other)
{
    bool changed = false;
    for (qsizetype i = self.size() - 1; i >= 0; --i) {
        if (!other.contains(self.at(i))) {
            self.removeAt(i);
            changed = true;
        }
    }
    for (qsizetype i = 0; i < other.size(); ++i) {
        const qsizetype j = self.indexOf(other.at(i));
        if (j != i)
            changed = true;
        if (j < 0)
            self.insert(i, other.at(i));
        else if (j != i)
            self.move(j, i);
    }
    return changed;
}

} // namespace NSOrderedSet_CVLEnhancements
