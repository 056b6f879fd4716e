#include "CVLEqualizerFilterData.h"

#include "CVLEqualizerData.h"
#include "CVLEqualizerPreset.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"

#include <algorithm>

std::shared_ptr<CVLEqualizerFilterData>
CVLEqualizerFilterData::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    return std::dynamic_pointer_cast<CVLEqualizerFilterData>(context->insertNewObjectForEntityForName(kEntityName));
}

void CVLEqualizerFilterData::renumber(const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands)
{
    for (qsizetype i = 0; i < bands.size(); ++i) {
        const QVariant stored = bands[i]->indexAsNumber();
        // Only a band whose position changed is written, so that fetching an
        // equalizer in order leaves it unchanged.
        if (!stored.isValid() || stored.toLongLong() != i)
            (void)bands[i]->setIndexAsNumber(qint64(i));
    }
}

quint64 CVLEqualizerFilterData::typeAsEnum() const
{
    return std::min(type().toULongLong(), kLastFilterType);
}

quint64 CVLEqualizerFilterData::bandwidthUnitsAsEnum() const
{
    const quint64 units = bandwidthUnits().toULongLong();
    return units <= 2 ? units : 0;
}

#define CVL_STORED_CLASS CVLEqualizerFilterData
CVL_DEFINE_STORED_KEYS(CVLEqualizerFilterData_ATTRIBUTES, CVLEqualizerFilterData_RELATIONSHIPS)
#undef CVL_STORED_CLASS
