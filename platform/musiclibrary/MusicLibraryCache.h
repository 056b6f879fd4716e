#pragma once
// What the last readings of one music folder found, kept in one SQLite file
// per folder so that a start reads only new or changed files: per file its
// relative path, stamp (size, mtime, inode) and fields; per playlist file its
// stamp and entries; and the last complete snapshot.
//
// A file that cannot be opened, fails its check, or was written by another
// format, TagLib or for another folder is deleted and made anew. Used on one
// thread at a time (the library's queue).
#include "MusicFolderScan.h"
#include "PlaylistFile.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace pf {

class MusicLibraryCache {
public:
    // ~/.cache/Practyx/MusicLibrary (XDG cache folder).
    static QString defaultDirectory();
    // The file that holds the cache of `folder` inside `directory`.
    static QString filePathFor(const QString &directory, const QString &folder);

    // Opens the cache of `folder` (on device `device`), rebuilding it when it
    // is unusable; none when no file can be made at all.
    static std::unique_ptr<MusicLibraryCache> open(const QString &directory, const QString &folder, quint64 device);
    ~MusicLibraryCache();
    MusicLibraryCache(const MusicLibraryCache &) = delete;
    MusicLibraryCache &operator=(const MusicLibraryCache &) = delete;

    QString filePath() const { return m_path; }
    // Whether open() found the file unusable (or absent) and started it anew.
    bool wasRebuilt() const { return m_rebuilt; }

    // The last complete snapshot; none when there is none yet.
    std::optional<MusicFolderSnapshot> snapshot() const;
    // The fields of a file as read when it had that stamp; none when unknown or changed.
    std::optional<MusicLibraryItem> item(const QByteArray &path, const MusicFileStamp &stamp) const;
    std::optional<PlaylistFileContents> playlist(const QByteArray &path, const MusicFileStamp &stamp) const;

    // Notes a file just read; kept in batches, so that a reading that is cut
    // short still leaves what it read for the next one.
    void noteItem(const QByteArray &path, const MusicFileStamp &stamp, const MusicLibraryItem &item);
    void notePlaylist(const QByteArray &path, const MusicFileStamp &stamp, const PlaylistFileContents &contents);
    // Writes what is noted but not yet written.
    [[nodiscard]] bool flush();
    // Keeps a complete snapshot, and of the files only those it holds.
    [[nodiscard]] bool saveSnapshot(const MusicFolderSnapshot &snapshot);

    // Files noted since the cache was opened (what a start had to read).
    int notedFiles() const { return m_notedFiles; }

    struct ItemRow {
        MusicFileStamp stamp;
        MusicLibraryItem item;
    };
    struct PlaylistRow {
        MusicFileStamp stamp;
        PlaylistFileContents contents;
    };

private:
    MusicLibraryCache(QString path, sqlite3 *db);
    bool load();
    bool exec(const char *sql);

    QString m_path;
    sqlite3 *m_db = nullptr;
    bool m_rebuilt = false;
    int m_notedFiles = 0;
    QHash<QByteArray, ItemRow> m_items;
    QHash<QByteArray, PlaylistRow> m_playlists;
    QHash<QByteArray, ItemRow> m_pendingItems;
    QHash<QByteArray, PlaylistRow> m_pendingPlaylists;
    QByteArray m_snapshot;
};

} // namespace pf
