#pragma once
// One reading of the music folder: the walk (no symbolic link followed,
// nothing outside listed), the items with their IDs, the playlists and
// playlist folders, in path order.
#include "MusicLibrary.h"
#include "PlaylistFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace pf {

// The ID of a path: the first 8 bytes (big-endian) of SHA-256 over the kind's
// prefix ("item:", "playlist:", "folder:") and the path's bytes. Frozen:
// stored songs are keyed on it.
quint64 musicLibraryHash(const QByteArray &data);

// What the walk saw of one file, enough to tell it changed.
struct MusicFileStamp {
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    friend bool operator==(const MusicFileStamp &, const MusicFileStamp &) = default;
};

struct MusicFolderSnapshot {
    QList<MusicLibraryItem> items;
    QList<MusicLibraryPlaylist> playlists;
    QStringList filteredFiles; // media files of kinds left out, relative paths
    int skippedNames = 0;      // names that are not valid UTF-8
    bool complete = false;     // the whole folder was read
    // The stamp of every file the snapshot rests on: the folder's media and
    // playlist files by relative path, media files outside by absolute path.
    QHash<QByteArray, MusicFileStamp> stamps;
    // Relative path of each item of the folder (outside items have none), by ID.
    QHash<quint64, QByteArray> relativePaths;
};

struct MusicFolderScanOptions {
    // The hash behind IDs (tests inject collisions); empty: musicLibraryHash.
    std::function<quint64(const QByteArray &data)> hash;
    // Runs before each file the scan reads, with its relative path (tests
    // change the folder under the scan).
    std::function<void(const QByteArray &relativePath)> beforeRead;
    // A file's fields known from an earlier reading: when it answers for the
    // stamp, the file is not read. Paths are relative to the folder, or
    // absolute for media files outside it.
    std::function<std::optional<MusicLibraryItem>(const QByteArray &path, const MusicFileStamp &stamp)> known;
    std::function<std::optional<PlaylistFileContents>(const QByteArray &path, const MusicFileStamp &stamp)>
        knownPlaylist;
    // Told every file the scan did read (to keep it for the next reading).
    std::function<void(const QByteArray &path, const MusicFileStamp &stamp, const MusicLibraryItem &item)> didRead;
    std::function<void(const QByteArray &path, const MusicFileStamp &stamp, const PlaylistFileContents &contents)>
        didReadPlaylist;
    // Set from another thread to stop the scan; the snapshot is then incomplete.
    const std::atomic<bool> *cancel = nullptr;
};

// What a walk of the folder found, before any file is read: enough to build
// a snapshot, and kept by a running library so that a change run walks only
// the folders it names again.
struct MusicFolderWalk {
    struct File {
        QByteArray relativePath;
        MusicFileStamp stamp;
        friend bool operator==(const File &, const File &) = default;
    };
    std::vector<File> media;                      // in path order
    std::vector<File> playlists;                  // in path order
    QStringList filtered;                         // in path order
    QHash<QByteArray, QByteArray> covers;         // relative folder → its best picture beside items
    QHash<QByteArray, QList<QByteArray>> skipped; // relative folder → names there that are not UTF-8
    QSet<QByteArray> folders;                     // every folder walked ("" the folder itself)
    bool complete = false;
};

// Walks the whole folder (an absolute path, as bytes).
MusicFolderWalk walkMusicFolder(const QByteArray &root, const std::atomic<bool> *cancel = nullptr);
// Walks again what changed: the folders holding `changedPaths` (relative
// paths of files and folders), and whole every path that is a folder now or
// was one. The result is what walkMusicFolder would find; false (the walk
// left as it was) when cancelled midway.
[[nodiscard]] bool rewalkMusicFolder(const QByteArray &root, MusicFolderWalk &walk,
                                     const QSet<QByteArray> &changedPaths, const std::atomic<bool> *cancel = nullptr);
// The snapshot of a walk: reads the files the options do not know.
MusicFolderSnapshot buildMusicFolderSnapshot(const QString &folder, const MusicFolderWalk &walk,
                                             const MusicFolderScanOptions &options = {});

// The snapshot of `walk`, made from `previous` (the snapshot of `before`)
// when the two walks differ only in the stamps of media files (files written
// in place): only those are read, and the rest is shared. None when they
// differ otherwise, and the snapshot is to be built anew.
std::optional<MusicFolderSnapshot> patchMusicFolderSnapshot(const QString &folder, const MusicFolderSnapshot &previous,
                                                            const MusicFolderWalk &before, const MusicFolderWalk &walk,
                                                            const MusicFolderScanOptions &options = {});

// Reads the folder (an absolute path). An unreadable folder answers an
// incomplete, empty snapshot.
MusicFolderSnapshot scanMusicFolder(const QString &folder, const MusicFolderScanOptions &options = {});

// "\xNN" for every byte outside printable ASCII: a name fit for a log line.
QString hexEscapedName(const QByteArray &name);

} // namespace pf
