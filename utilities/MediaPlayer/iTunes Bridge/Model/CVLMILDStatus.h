#pragma once
// The standing of a song's local data in the program's library, as the
// program reports it (IMediaController::statusForMILD), and the status code
// a synced item takes from it.
#include "CVLIMediaPlayer.h"

#include <QtGlobal>

#include <optional>

class CVLMediaItem;
class IMediaController;

enum class CVLMILDStatus : qint64 {
    ok = 0,
    notDownloaded = 1,
    drmProtected = 2,
    duplicate = 3,
    accessDenied = 4,
    unsupportedFileType = 5,
    notFoundInLibrary = 6,
    missingFromLocalDrive = 7,
    notPlayable = 8,
};

// The case of a raw value; none outside 0 to 8.
CVLIMEDIAPLAYER_EXPORT std::optional<CVLMILDStatus> CVLMILDStatusFromRawValue(qint64 rawValue);

// The status code of a song's status: 1 to 8 give 2 to 9, anything else 0.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT quint32 CVLStatusCodeForMILDStatus(qint64 mildStatus);
// The status code of an item: 2 for a cloud item, 3 for a protected one,
// else the song's status code (1 for a song in order), 0 without a song.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT quint32 CVLStatusCodeForItem(const CVLMediaItem &item, bool hasSong,
                                                                  qint64 mildStatus);
// The same, the song and its status asked of the controller.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT quint32 CVLStatusCodeForItem(const CVLMediaItem &item,
                                                                  IMediaController *controller);
