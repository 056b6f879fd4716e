/*
 * Keeps lists in sort order in two ways. Setting sort descriptors on the first controller
 * refreshes its flags and then, when sorting by the sort index is on, numbers the arranged objects
 * through key-value writes. The caching controller answers an arrange request from its cache or
 * starts a background sort, whose result comes back on the main queue and asks for a new arrange.
 * Replacing the content empties that cache and outdates the sorts still running.
 */
#include "CVLArrayController.h"

#include "DispatchQueue.h"
#include "Format.h"
#include "Log.h"

QString CVLArrayController::sortIndexKey() const
{
    if (m_sortIndexKey.isNull())
        m_sortIndexKey = QStringLiteral("sortIndex");
    return m_sortIndexKey;
}

void CVLArrayController::setSortDescriptors(const QList<pf::SortDescriptor> &sortDescriptors)
{
    // Compared before the base call below replaces the list it reads.
    const bool same = sortDescriptors == this->sortDescriptors();
    const QString indexKey = sortIndexKey();
    QList<pf::SortDescriptor> descriptors = sortDescriptors;
    if (m_clearSortDescriptorsForSortIndexSort && !this->sortDescriptors().isEmpty() &&
        this->sortDescriptors().front().key() == indexKey)
        descriptors.clear();
    ArrayController::setSortDescriptors(descriptors);
    if (same)
        return;
    // Read back from the base, since the list may have been cleared above; the first descriptor
    // alone decides both flags.
    const QList<pf::SortDescriptor> &now = this->sortDescriptors();
    m_sortDescriptorsContainsSortIndex = !now.isEmpty() && now.front().key() == indexKey;
    m_sortIsAscending = !now.isEmpty() && now.front().ascending();
    updateSortOrder();
}

void CVLArrayController::updateSortOrder()
{
    if (!isSorting())
        return;
    const QVariantList &arranged = arrangedObjects();
    const qsizetype count = arranged.size();
    // With three objects, ascending order writes 0, 1, 2 and descending order 2, 1, 0.
    for (qsizetype i = 0; i < count; ++i)
        setSortIndexForObject(arranged.at(i), m_sortIsAscending ? i : count - 1 - i);
}

void CVLArrayController::setSortIndexForObject(const QVariant &object, qsizetype index)
{
    const pf::ObjectRef target = pf::objectFromVariant(object);
    if (!target)
        return;
    const QString key = sortIndexKey();
    const QVariant current = target->valueForKey(key).valueOr(QVariant());
    // An invalid value converts to 0 and would pass for index 0, so it is ruled out before the
    // comparison.
    if (current.isValid() && !pf::isNull(current) && current.toLongLong() == index)
        return;
    const pf::Status status = target->setValueForKey(key, QVariant::fromValue(quint64(index)));
    if (!status.ok())
        PF_LOG(pf::format("%@ of %@: %@", key, target, status.error()));
}

QString CVLCachingArrayController::sortKey(const pf::SortDescriptor &descriptor)
{
    return pf::format("%@-%@-%d", descriptor.key(), descriptor.selector(), descriptor.ascending() ? 1 : 0);
}

QVariantList CVLCachingArrayController::arrangeObjects(const QVariantList &objects)
{
    if (sortDescriptors().isEmpty())
        return objects;
    const pf::SortDescriptor descriptor = sortDescriptors().front();
    const QString key = sortKey(descriptor);
    const auto found = m_cachedSortDictionary.constFind(key);
    // A hit does not look at `objects`: the cached list stands until setContent clears it.
    if (found != m_cachedSortDictionary.constEnd())
        return found->value_or(QVariantList());

    // The entry without a list marks the sort as running, so a repeated request finds it above and
    // starts no second job.
    m_cachedSortDictionary.insert(key, std::nullopt);
    const std::weak_ptr<CVLCachingArrayController> weakSelf =
        std::static_pointer_cast<CVLCachingArrayController>(shared_from_this());
    const std::uint64_t generation = m_contentGeneration;
    pf::DispatchQueue::global()->async([weakSelf, objects, descriptor, key, generation] {
        QVariantList sorted = pf::sortedArrayUsingDescriptors(objects, {descriptor});
        pf::DispatchQueue::main()->async([weakSelf, sorted = std::move(sorted), key, generation] {
            const auto self = weakSelf.lock();
            if (!self || self->m_contentGeneration != generation)
                return; // the content it sorted is gone
            self->m_cachedSortDictionary.insert(key, sorted);
            self->rearrangeObjects();
        });
    });
    return {};
}

void CVLCachingArrayController::setContent(const QVariantList &content)
{
    // Both steps come before the base call, so that any arranging it sets off starts a fresh sort
    // instead of finding an old list.
    m_cachedSortDictionary.clear();
    ++m_contentGeneration;
    ArrayController::setContent(content);
}
