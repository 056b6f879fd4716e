/*
 * Turns a song's raw status and an item's own flags into one status code. The controller overload
 * fetches the song and its status, then hands over to the overload that decides.
 */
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

quint32 CVLStatusCodeForMILDStatus(qint64 mildStatus)
{
    const std::optional<CVLMILDStatus> known = CVLMILDStatusFromRawValue(mildStatus);
    // A duplicate (3) gives 4, while both ok (0) and an unknown 42 give 0.
    return known && *known != CVLMILDStatus::ok ? quint32(mildStatus + 1) : 0;
}

quint32 CVLStatusCodeForItem(const CVLMediaItem &item, bool hasSong, qint64 mildStatus)
{
    quint32 code = hasSong ? CVLStatusCodeForMILDStatus(mildStatus) : 0;
    // The library's own flags override what the program says.
    if (item.isCloud())
        code = 2;
    else if (item.hasProtectedAsset())
        code = 3;
    // A zero code can mean ok or an unknown status; testing mildStatus gives 1 to the first and
    // leaves 42 at 0.
    if (code == 0 && hasSong && mildStatus == 0)
        code = 1;
    return code;
}

quint32 CVLStatusCodeForItem(const CVLMediaItem &item, IMediaController *controller)
{
    const std::shared_ptr<CVLIMILD> song =
        controller ? controller->mediaItemLocalDataCachedForPersistentID(item.cvlPersistentIDAsNumber()) : nullptr;
    // A song is found only through a controller, so the pointer is not null when it is used here.
    return CVLStatusCodeForItem(item, bool(song), song ? controller->statusForMILD(song.get()) : 0);
}
