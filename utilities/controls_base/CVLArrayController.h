#pragma once
// Two array controllers of the lists: one that writes the shown order into a
// sort-index attribute of its objects when the list is sorted by it, and one
// that sorts large contents on a background queue and keeps every sort.
#include "CVLControllers.h"

#include <QHash>
#include <cstdint>

class CVLArrayController : public ArrayController {
public:
    [[nodiscard]] QString sortIndexKey() const;
    void setSortIndexKey(const QString &key) { m_sortIndexKey = key; }
    [[nodiscard]] bool shouldSetSortIndex() const { return m_shouldSetSortIndex; }
    void setShouldSetSortIndex(bool should) { m_shouldSetSortIndex = should; }
    // A header click while sorted by the sort index removes sorting instead.
    [[nodiscard]] bool clearSortDescriptorsForSortIndexSort() const { return m_clearSortDescriptorsForSortIndexSort; }
    void setClearSortDescriptorsForSortIndexSort(bool clear) { m_clearSortDescriptorsForSortIndexSort = clear; }
    [[nodiscard]] bool sortDescriptorsContainsSortIndex() const { return m_sortDescriptorsContainsSortIndex; }
    [[nodiscard]] bool sortIsAscending() const { return m_sortIsAscending; }
    [[nodiscard]] bool isSorting() const { return m_shouldSetSortIndex && m_sortDescriptorsContainsSortIndex; }

    void setSortDescriptors(const QList<pf::SortDescriptor> &sortDescriptors) override;
    // Positions in display order: 0 up when ascending, count - 1 down when descending.
    void updateSortOrder();
    void setSortIndexForObject(const QVariant &object, qsizetype index);

private:
    mutable QString m_sortIndexKey;
    bool m_shouldSetSortIndex = false;
    bool m_clearSortDescriptorsForSortIndexSort = false;
    bool m_sortDescriptorsContainsSortIndex = false;
    bool m_sortIsAscending = false;
};

// Arranges by the first sort descriptor only, sorting each key once in the
// background; the list is empty until the sort of its key ends. The cache is
// only touched on the main thread: a job sorts its own copy and hands the
// result back to the main queue, where it is kept only if the content is
// still the one it sorted. Without a sort descriptor the content is shown as
// given.
class CVLCachingArrayController : public ArrayController {
public:
    QVariantList arrangeObjects(const QVariantList &objects) override;
    void setContent(const QVariantList &content) override;

    // Sort key -> sorted objects; a key without a list is being sorted.
    [[nodiscard]] bool hasCachedSort(const QString &key) const { return m_cachedSortDictionary.value(key).has_value(); }
    [[nodiscard]] bool isSortRunning(const QString &key) const
    {
        return m_cachedSortDictionary.contains(key) && !m_cachedSortDictionary.value(key).has_value();
    }
    static QString sortKey(const pf::SortDescriptor &descriptor);

private:
    QHash<QString, std::optional<QVariantList>> m_cachedSortDictionary;
    std::uint64_t m_contentGeneration = 0;
};
