#pragma once
// The file types this build's decoders read. What a file is decides whether it is
// read, never its name: probeAudioFile opens it as playback would and decodes its
// first frames. The type lists serve what must name types before any file is
// chosen: the open panels' filters and the music folder's kinds.
#include "AudioFileReader.h"

#include <QString>
#include <QStringList>

namespace pf {

struct ReadableFileType {
    QString mimeType;       // the name QMimeDatabase knows it by
    QStringList extensions; // lower case, the usual one first
    bool video = false;     // a film whose sound track is read
};

// The types whose container the linked FFmpeg demuxes, in a stable order.
const QList<ReadableFileType> &readableFileTypes();
QStringList readableMimeTypes();
QStringList readableAudioExtensions();
QStringList readableVideoExtensions();

// The file's description when the decoders read an audio track of it and
// deliver its first frames; else the error that says why not.
Result<AudioFileDescription> probeAudioFile(const QString &path);

} // namespace pf
