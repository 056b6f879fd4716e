#pragma once
// Classifies a file-name extension by the MIME type it names: audio, video or neither.
#include "CVLIMediaPlayer.h"

#include <QString>

class CVLIMEDIAPLAYER_EXPORT ParsingService {
public:
    // Whether the extension's type is audio/* (or derives from one).
    static bool isAudio(const QString &pathExtension);
    // Whether the extension's type is video/* (or derives from one).
    static bool isVideo(const QString &pathExtension);
    // Both at once, for callers that ask for every item of a library.
    static void classify(QStringView pathExtension, bool *audio, bool *video);
};
