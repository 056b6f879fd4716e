#pragma once
// The playlist files of the music folder: M3U (and M3U8), PLS and XSPF, read
// from bytes into their title and entries. Entries are left as written
// (paths or URLs); the library resolves them.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pf {

enum class PlaylistFormat { None, M3U, PLS, XSPF };

// The format of a playlist file, by its name.
PlaylistFormat playlistFormatForName(const QByteArray &fileName);

struct PlaylistFileContents {
    QString title;          // XSPF's <title>; null otherwise
    QStringList entries;    // in the file's order
    bool refused = false;   // unreadable as a whole (e.g. an XSPF with a DTD)
    QString refusal;        // why, when refused: for the log
    int skippedLines = 0;   // lines over the length cap
    bool truncated = false; // entries beyond the entry cap were left out
};

// Bounds on what one playlist file may cost.
inline constexpr qint64 kPlaylistFileSizeLimit = 16 * 1024 * 1024;
inline constexpr qsizetype kPlaylistLineLengthLimit = 64 * 1024;
inline constexpr qsizetype kPlaylistEntryLimit = 100000;
// An XSPF nested deeper, or with an element of more attributes, is refused
// before the XML reader sees it: the reader's cost grows with the square of
// an element's attributes, and its memory with the nesting.
inline constexpr int kXspfDepthLimit = 32;
inline constexpr int kXspfAttributeLimit = 32;

PlaylistFileContents parsePlaylistFile(PlaylistFormat format, const QByteArray &bytes);

} // namespace pf
