#pragma once
// Reading the files of the music folder. Every file the library reads is
// opened by openMusicFile: without blocking, and only when the descriptor is
// a regular file, so that a FIFO or device with a media name is never read.
#include "MusicLibrary.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>

namespace pf {

// A descriptor of the regular file at `path`, opened read-only; -1 when the
// path is no regular file or cannot be opened. The caller owns it.
[[nodiscard]] int openMusicFile(const QByteArray &path);
// Sees every path openMusicFile is asked for (tests); an empty one removes it.
void setMusicFileOpenObserver(std::function<void(const QByteArray &path)> observer);

enum class MusicFileRole {
    None,     // not a file of the library
    Item,     // an audio or video file
    Filtered, // a media file of a kind the library leaves out (ringtones)
    Playlist, // .m3u, .m3u8, .pls, .xspf
};

// What a file is, by its name alone (the MIME type of its extension).
MusicFileRole musicFileRole(const QByteArray &fileName);
// The raw media kind of an item file, by its name.
int musicMediaKind(const QByteArray &fileName);
// The bridge's media-type bits of a raw media kind.
qint64 musicMediaTypeForKind(int mediaKind);

// What reading one file's tags may cost. A read larger than a block (one
// picture, one frame, one whole tag) is refused and that part left out; a
// file whose reads pass the total, the steps of TagLib's searches or the time
// is unreadable: nothing more is read of it. A search (for a first frame, a
// tag) reads 1 KiB a step and looks at each byte, some 0.15 ms a step: a
// plain file takes a few steps, 64 GB of zeros would take 64 million. Tests
// shrink the bounds to reach them with small files.
struct MusicFileReadBounds {
    qint64 blockBytes = 32 * 1024 * 1024;
    qint64 totalBytes = 64 * 1024 * 1024;
    qint64 searchSteps = 2048;
    std::chrono::milliseconds time{10000};
};
[[nodiscard]] MusicFileReadBounds musicFileReadBounds();
void setMusicFileReadBounds(const MusicFileReadBounds &bounds);

// The fields of the media file at `path` (kind, texts, time, whether it
// embeds a picture), ID and artwork file left for the caller; none when it
// cannot be opened as a regular file. The title falls back on the file name.
// A file past its read bounds is listed (logged) as unreadable and answers
// its name and kind only.
std::optional<MusicLibraryItem> readMusicFile(const QByteArray &path);
// The picture embedded in the media file at `path`, encoded; empty when none.
QByteArray readEmbeddedArtwork(const QByteArray &path);
// The whole regular file at `path` when it is at most `limit` bytes; none
// when it is larger or cannot be opened.
std::optional<QByteArray> readSmallFile(const QByteArray &path, qint64 limit);

} // namespace pf
