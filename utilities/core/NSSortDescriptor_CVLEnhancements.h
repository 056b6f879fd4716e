#pragma once
// Table sort orders kept in the user defaults in their stored form: one
// dictionary per descriptor with "key", "ascending" and "selector".
#include "SortDescriptor.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace NSSortDescriptor_CVLEnhancements {

template <class Defaults>
void storeSortDescriptors(const QList<pf::SortDescriptor> &descriptors, const QString &key, Defaults &defaults)
{
    defaults.setObject(QVariant(pf::storedFormFromSortDescriptors(descriptors)), key);
}

// One descriptor per stored dictionary; a missing "selector" takes
// `defaultSortSelector` (the default comparison when that is null). Reading stops
// at an entry that is no dictionary. None when nothing is stored or no
// descriptor results.
template <class Defaults>
std::optional<QList<pf::SortDescriptor>>
sortDescriptorArrayFromUserDefaultsForKey(const QString &key, const QString &defaultSortSelector, Defaults &defaults)
{
    const QVariant stored = defaults.objectForKey(key);
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return pf::sortDescriptorsFromStoredForm(stored, defaultSortSelector);
}

// The same on the standard user defaults.
void storeSortDescriptors(const QList<pf::SortDescriptor> &descriptors, const QString &key);
std::optional<QList<pf::SortDescriptor>> sortDescriptorArrayFromUserDefaultsForKey(const QString &key,
                                                                                   const QString &defaultSortSelector);
std::optional<QList<pf::SortDescriptor>> sortDescriptorArrayFromUserDefaultsForKey(const QString &key);

// The result (-1, 0, 1) of the first descriptor that finds the objects different; 0 ("same") otherwise.
int compareObject(const QVariant &a, const QVariant &b, const QList<pf::SortDescriptor> &descriptors);

} // namespace NSSortDescriptor_CVLEnhancements
