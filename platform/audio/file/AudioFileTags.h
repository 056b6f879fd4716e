#pragma once
// Reading and writing the descriptive tags of audio files (through TagLib):
// MP4 atoms, ID3v2 frames (MP3, AIFF, WAV), RIFF INFO, Vorbis comments.
#include "AudioFileError.h"

#include <QString>

#include <optional>

namespace pf {

struct AudioFileTags {
    QString title;
    QString artist;
    QString album;
    QString comment;
    QString lyrics; // MP4 "©lyr", ID3 USLT
    double bpm = 0; // MP4 "tmpo", ID3 TBPM; 0 when the file states none
    // The two tempo tags apart, as stated (0 included); none when the file
    // has no such tag. A reader that prefers one format asks for it here.
    std::optional<double> mp4Tempo; // the MP4 "tmpo" atom
    std::optional<double> id3Tempo; // the ID3v2 TBPM frame (MP3, AIFF, WAV)
};

// The tags a file carries; absent ones stay empty.
Result<AudioFileTags> readAudioFileTags(const QString &path);

// Writes title, artist, album, comment and lyrics (bpm is not written). A null
// QString leaves that tag as it is; an empty one removes it. Fails, writing
// nothing, when the file cannot be opened for writing or has no tag format.
Status writeAudioFileTags(const QString &path, const AudioFileTags &tags);

} // namespace pf
