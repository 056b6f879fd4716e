/*
 * Converts a band list to its property-list form and compares it, position by position, with
 * another list or with stored entries.
 */
#include "CVLEqualizerBandList.h"

namespace CVLEqualizerBandList {

QVariantList asPList(const Bands &bands)
{
    QVariantList list;
    for (const auto &band : bands)
        list.append(band->asDictionary());
    return list;
}

bool equal(const Bands &mine, const Bands &other)
{
    if (mine.size() != other.size())
        return false;
    for (qsizetype i = 0; i < mine.size(); ++i)
        if (!mine[i]->isEqualToFilterData(*other[i]))
            return false;
    return true;
}

bool equalToPList(const Bands &mine, const QVariant &entries)
{
    // Checked first because toList() turns an invalid variant into an empty list, which would then
    // equal a list without bands.
    if (entries.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = entries.toList();
    if (list.size() != mine.size())
        return false;
    for (qsizetype i = 0; i < mine.size(); ++i)
        if (!mine[i]->isEqualToPList(list[i]))
            return false;
    return true;
}

} // namespace CVLEqualizerBandList
