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
    const pf::Status moved = moveObjectsForKey(QStringLiteral("equalizerFilters"), indexes, toIndex);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return moved;
}

QVariant CVLEqualizerData::bypass() const
{
    return CVLStoredValues::number(*this, QStringLiteral("bypass"));
}

pf::Status CVLEqualizerData::setBypass(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("bypass"), CVLStoredValues::boxed(value));
}

QString CVLEqualizerData::presetBasis() const
{
    return CVLStoredValues::string(*this, QStringLiteral("presetBasis"));
}

pf::Status CVLEqualizerData::setPresetBasis(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("presetBasis"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerData::presetMatches() const
{
    return CVLStoredValues::number(*this, QStringLiteral("presetMatches"));
}

pf::Status CVLEqualizerData::setPresetMatches(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("presetMatches"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLConfigData> CVLEqualizerData::cdForGlobalPlaybackEQ() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("cdForGlobalPlaybackEQ"));
}

pf::Status CVLEqualizerData::setCdForGlobalPlaybackEQ(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("cdForGlobalPlaybackEQ"), value);
}

std::shared_ptr<CVLConfigData> CVLEqualizerData::cdForGlobalLineEQ() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("cdForGlobalLineEQ"));
}

pf::Status CVLEqualizerData::setCdForGlobalLineEQ(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("cdForGlobalLineEQ"), value);
}

std::shared_ptr<CVLMediaItemLocalData> CVLEqualizerData::mildForPlaybackEQ() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mildForPlaybackEQ"));
}

pf::Status CVLEqualizerData::setMildForPlaybackEQ(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mildForPlaybackEQ"), value);
}

std::shared_ptr<CVLMediaItemLocalData> CVLEqualizerData::mildForLineEQ() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mildForLineEQ"));
}

pf::Status CVLEqualizerData::setMildForLineEQ(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mildForLineEQ"), value);
}

QList<std::shared_ptr<CVLEqualizerFilterData>> CVLEqualizerData::equalizerFilters() const
{
    return CVLStoredValues::relatedList<CVLEqualizerFilterData>(*this, QStringLiteral("equalizerFilters"));
}

pf::Status CVLEqualizerData::addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = addObjectForKey(QStringLiteral("equalizerFilters"), value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status
CVLEqualizerData::removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = removeObjectForKey(QStringLiteral("equalizerFilters"), value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status
CVLEqualizerData::insertObjectInEqualizerFiltersAtIndex(const std::shared_ptr<CVLEqualizerFilterData> &value,
                                                        qsizetype index)
{
    const pf::Status changed = insertObjectForKey(QStringLiteral("equalizerFilters"), value, index);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

std::shared_ptr<CVLModelPractyxPreset> CVLEqualizerData::presetMedia() const
{
    return CVLStoredValues::related<CVLModelPractyxPreset>(*this, QStringLiteral("presetMedia"));
}

pf::Status CVLEqualizerData::setPresetMedia(const std::shared_ptr<CVLModelPractyxPreset> &value)
{
    return setObjectForKey(QStringLiteral("presetMedia"), value);
}

std::shared_ptr<CVLModelPractyxPreset> CVLEqualizerData::presetInput() const
{
    return CVLStoredValues::related<CVLModelPractyxPreset>(*this, QStringLiteral("presetInput"));
}

pf::Status CVLEqualizerData::setPresetInput(const std::shared_ptr<CVLModelPractyxPreset> &value)
{
    return setObjectForKey(QStringLiteral("presetInput"), value);
}
