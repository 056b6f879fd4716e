#include "CVLModelEffectList.h"

#include "CVLMediaItemLocalData.h"
#include "CVLModelEffect.h"
#include "CVLStoredValues.h"

QStringList CVLModelEffectList::uuids() const
{
    QStringList list;
    for (const auto &effect : effects())
        if (const QString uuid = effect->uuid(); !uuid.isEmpty())
            list.append(uuid);
    return list;
}

std::shared_ptr<CVLMediaItemLocalData> CVLModelEffectList::mildMedia() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mildMedia"));
}

pf::Status CVLModelEffectList::setMildMedia(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mildMedia"), value);
}

std::shared_ptr<CVLMediaItemLocalData> CVLModelEffectList::mildInput() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mildInput"));
}

pf::Status CVLModelEffectList::setMildInput(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mildInput"), value);
}

QList<std::shared_ptr<CVLModelEffect>> CVLModelEffectList::effects() const
{
    return CVLStoredValues::relatedList<CVLModelEffect>(*this, QStringLiteral("effects"));
}

pf::Status CVLModelEffectList::addEffectsObject(const std::shared_ptr<CVLModelEffect> &value)
{
    return addObjectForKey(QStringLiteral("effects"), value);
}

pf::Status CVLModelEffectList::removeEffectsObject(const std::shared_ptr<CVLModelEffect> &value)
{
    return removeObjectForKey(QStringLiteral("effects"), value);
}

pf::Status CVLModelEffectList::insertObjectInEffectsAtIndex(const std::shared_ptr<CVLModelEffect> &value,
                                                            qsizetype index)
{
    return insertObjectForKey(QStringLiteral("effects"), value, index);
}
