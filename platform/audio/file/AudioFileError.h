#pragma once
// Errors of the audio-file services: one domain, a few codes callers can act on.
#include "Error.h"

namespace pf {

inline const QString kAudioFileErrorDomain = QStringLiteral("pf.audiofile");

enum class AudioFileErrorCode : qint64 {
    CannotOpen = 1,    // missing, unreadable or not an audio file at all
    InvalidFormat = 2, // recognised container but no decodable audio in it, or a damaged header
    ReadFailed = 3,    // decoding failed part-way
    LimitExceeded = 4, // the file asks for more than we are willing to allocate or process
    WriteFailed = 5,
    Cancelled = 6,
    BadArgument = 7,
    TagsUnavailable = 8, // the tag library cannot handle the file or cannot write it
};

Error audioFileError(AudioFileErrorCode code, const QString &description);

} // namespace pf
