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

#define CVL_STORED_CLASS CVLModelEffectList
CVL_DEFINE_STORED_KEYS(CVLModelEffectList_ATTRIBUTES, CVLModelEffectList_RELATIONSHIPS)
#undef CVL_STORED_CLASS

