#include "CVLMILDStatus.h"

#include "CVLIMILD.h"
#include "CVLMediaItem.h"
#include "IMediaController.h"

std::optional<CVLMILDStatus> CVLMILDStatusFromRawValue(qint64 rawValue)
{
    if (rawValue < 0 || rawValue > 8)
        return std::nullopt;
    return CVLMILDStatus(rawValue);
}

quint32 CVLStatusCodeForItem(const CVLMediaItem &item, IMediaController *controller)
{
    std::shared_ptr<CVLIMILD> local;
    std::optional<CVLMILDStatus> status;
    if (controller) {
        local = controller->mediaItemLocalDataCachedForPersistentID(item.cvlPersistentIDAsNumber());
        if (local)
            status = CVLMILDStatusFromRawValue(controller->statusForMILD(local.get()));
    }
    quint32 code = 0;
    if (status && *status != CVLMILDStatus::ok)
        code = quint32(*status) + 1;
    if (item.isCloud())
        code = 2;
    else if (item.hasProtectedAsset())
        code = 3;
    if (code == 0 && local && status == CVLMILDStatus::ok)
        code = 1;
    return code;
}
