#include "CVLEqualizerData.h"

#include "CVLConfigData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelPractyxPreset.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"

std::shared_ptr<CVLEqualizerData>
CVLEqualizerData::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto equalizer = std::dynamic_pointer_cast<CVLEqualizerData>(context->insertNewObjectForEntityForName(kEntityName));
    if (equalizer)
        (void)equalizer->setBypass(true);
    return equalizer;
}

void CVLEqualizerData::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    CVLEqualizerFilterData::renumber(equalizerFilters());
}

pf::Status CVLEqualizerData::moveEqualizerFitlersObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex)
{
    const pf::Status moved = moveObjectsForKey(Keys::equalizerFilters, indexes, toIndex);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return moved;
}

#define CVL_STORED_CLASS CVLEqualizerData
CVL_DEFINE_STORED_KEYS(CVLEqualizerData_ATTRIBUTES, CVLEqualizerData_RELATIONSHIPS)
#undef CVL_STORED_CLASS

pf::Status CVLEqualizerData::addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = addObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status
CVLEqualizerData::removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = removeObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status
CVLEqualizerData::insertObjectInEqualizerFiltersAtIndex(const std::shared_ptr<CVLEqualizerFilterData> &value,
                                                        qsizetype index)
{
    const pf::Status changed = insertObjectForKey(Keys::equalizerFilters, value, index);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}
