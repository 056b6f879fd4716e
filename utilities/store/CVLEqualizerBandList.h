#pragma once
// The band list an equalizer and a preset share: its property-list form, its
// loading (at most nine bands) and its comparison.
#include "CVLEqualizerFilterData.h"
#include "ManagedObjectContext.h"

#include <QList>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace CVLEqualizerBandList {

// Loading stops once the list holds this many bands.
inline constexpr qsizetype kMaximumBands = 9;

using Bands = QList<std::shared_ptr<CVLEqualizerFilterData>>;

QVariantList asPList(const Bands &bands);
// Same count and band i equal to band i (within the band tolerance).
bool equal(const Bands &mine, const Bands &other);
// Same count and band i equal to entry i; anything but a list is unequal.
bool equalToPList(const Bands &mine, const QVariant &entries);

// Replaces the owner's bands with bands made from the array's dictionaries
// (an entry that is not one gives a band of defaults), stopping after nine.
// Anything but an array changes nothing.
template <class Owner> void loadFromPList(Owner &owner, const QVariant &array)
{
    if (array.typeId() != QMetaType::QVariantList)
        return;
    for (const auto &band : owner.equalizerFilters()) {
        (void)owner.removeEqualizerFiltersObject(band); // one of its own bands
        CVLEqualizerFilterData::deleteFilterData(band);
    }
    const auto context = owner.managedObjectContext();
    if (!context)
        return;
    for (const QVariant &entry : array.toList()) {
        const auto band = CVLEqualizerFilterData::createInContext(context);
        if (!band)
            return;
        band->updateWithDictionary(entry);
        (void)owner.addEqualizerFiltersObject(band); // made in its own context
        if (owner.equalizerFilters().size() >= kMaximumBands)
            return;
    }
}

} // namespace CVLEqualizerBandList
