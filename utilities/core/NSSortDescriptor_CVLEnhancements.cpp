/*
 * Puts the standard user defaults behind the store and load templates of the header, and hands
 * comparison to the shared sort descriptor code. The shorter load call passes through the longer
 * one.
 */
#include "NSSortDescriptor_CVLEnhancements.h"

#include "UserDefaults.h"

namespace NSSortDescriptor_CVLEnhancements {

void storeSortDescriptors(const QList<pf::SortDescriptor> &descriptors, const QString &key)
{
    // The extra defaults argument selects the header's template overload, so this call does not
    // come back to itself.
    storeSortDescriptors(descriptors, key, *pf::UserDefaults::standardUserDefaults());
}

std::optional<QList<pf::SortDescriptor>> sortDescriptorArrayFromUserDefaultsForKey(const QString &key,
                                                                                   const QString &defaultSortSelector)
{
    return sortDescriptorArrayFromUserDefaultsForKey(key, defaultSortSelector,
                                                     *pf::UserDefaults::standardUserDefaults());
}

std::optional<QList<pf::SortDescriptor>> sortDescriptorArrayFromUserDefaultsForKey(const QString &key)
{
    return sortDescriptorArrayFromUserDefaultsForKey(key, QString());
}

int compareObject(const QVariant &a, const QVariant &b, const QList<pf::SortDescriptor> &descriptors)
{
    return pf::compareObjectWithSortDescriptors(a, b, descriptors);
}

} // namespace NSSortDescriptor_CVLEnhancements
