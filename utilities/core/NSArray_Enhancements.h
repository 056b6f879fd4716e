#pragma once
// Tolerant access to ordered lists: no failure on an index out of range.
// `T` is any element type whose default value means "none" (QVariant, shared_ptr).
#include "IndexSet.h"

#include <QList>

namespace NSArray_Enhancements {

// The element at `index`, or none when the index is not below the count.
template <typename T> T safeObjectAtIndex(const QList<T> &self, qsizetype index)
{
    if (index < 0 || index >= self.size())
        return T();
    return self.at(index);
}

// A new list with the elements at `indexes` moved before the element at `toIndex`, or to the end when `toIndex` is not
// below the count. Every element of the receiver is in the result exactly once.
template <typename T>
QList<T> arrayByMovingObjectsAtIndexes(const QList<T> &self, const pf::IndexSet &indexes, qsizetype toIndex)
{
    if (self.isEmpty() || indexes.isEmpty())
        return self;
    QList<T> moved;
    indexes.forEach([&](qsizetype i) {
        if (i >= 0 && i < self.size())
            moved.append(self.at(i));
    });
    QList<T> result;
    result.reserve(self.size());
    for (qsizetype i = 0; i < self.size(); ++i) {
        if (i == toIndex)
            result.append(moved);
        if (!indexes.contains(i))
            result.append(self.at(i));
    }
    if (toIndex >= self.size() || toIndex < 0)
        result.append(moved);
    return result;
}

// array:isEqualToArray: — unlike the other nil-safe comparisons, two missing
// lists are not equal.
template <typename T> bool array(const QList<T> *a, const QList<T> *b)
{
    if (!a || !b)
        return false;
    return *a == *b;
}

// Removes and returns the first element; none when the list is empty.
template <typename T> T dequeue(QList<T> &self)
{
    if (self.isEmpty())
        return T();
    return self.takeFirst();
}

template <typename T> void enqueue(QList<T> &self, const T &object)
{
    self.append(object);
}

template <typename T> bool safeRemoveObjectAtIndex(QList<T> &self, qsizetype index)
{
    if (index < 0 || index >= self.size())
        return false;
    self.removeAt(index);
    return true;
}

// Appends `object` unless it is none (the default value of T).
template <typename T> void safeAddObject(QList<T> &self, const T &object)
{
    if (object == T())
        return;
    self.append(object);
}

} // namespace NSArray_Enhancements
