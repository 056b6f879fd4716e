#pragma once
// The system music library as the media-library bridge reads it: a list of
// items (one per audio or video file of the user's music folder), a list of
// playlists and playlist folders, the folder itself, and whether the library
// can be read at all. An unmounted or missing music folder makes the library
// unavailable: it then has no items, and callers must not take "no item
// found" for "the item is gone".
//
// Two kinds answer the same calls: this in-memory one, which tests fill with
// the items and playlists they need, and MusicFolderLibrary
// (MusicFolderLibrary.h), which reads the music folder.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace pf {

// Raw media-kind values of the platform library.
namespace MusicMediaKind {
inline constexpr int Song = 2;
inline constexpr int Audiobook = 5;
inline constexpr int MusicVideo = 7;
inline constexpr int Ringtone = 14;
} // namespace MusicMediaKind

// Raw playlist-kind values of the platform library.
namespace MusicPlaylistKind {
inline constexpr int Regular = 0;
inline constexpr int Folder = 3;
} // namespace MusicPlaylistKind

// One item of the music library. Texts are null when the file states none.
struct MusicLibraryItem {
    quint64 persistentID = 0;
    QString title;
    QString artist;
    QString album;
    QString albumArtist;
    int trackNumber = 0;         // 0 when unknown
    qint64 totalTime = 0;        // milliseconds
    double playbackDuration = 0; // seconds
    int beatsPerMinute = 0;      // 0 when unknown
    QString lyrics;
    QString filePath; // empty: the item has no local file
    int mediaKind = MusicMediaKind::Song;
    qint64 mediaType = 1; // bit set: 0x1 music, 0x4 audiobook, 0x800 music video, 0xFF00 any video
    bool isVideo = false; // the file holds video
    bool isCloudItem = false;
    bool hasProtectedAsset = false;
    int artworkCount = 0; // 1 when the item has a picture
    // Where the picture lies when it is a file of its own beside the item;
    // empty when it is embedded (or, in memory, kept in artworkData).
    QString artworkFilePath;
    QByteArray artworkData; // in-memory libraries: the encoded picture
};

struct MusicLibraryPlaylist {
    quint64 persistentID = 0;
    quint64 parentID = 0; // 0: at the top
    QString name;         // never null
    int kind = MusicPlaylistKind::Regular;
    int distinguishedKind = 0;
    bool isVisible = true;
    QList<quint64> itemIDs; // in the playlist's order
    QString filePath;       // the playlist file; empty for a folder
};

class MusicLibrary {
public:
    explicit MusicLibrary(QList<MusicLibraryItem> items = {}, bool available = true);
    virtual ~MusicLibrary();
    MusicLibrary(const MusicLibrary &) = delete;
    MusicLibrary &operator=(const MusicLibrary &) = delete;

    // Whether the library could be read; an unavailable library answers no items.
    virtual bool isAvailable() const;
    virtual void setAvailable(bool available);
    // Whether the library's folder can be read now, its first reading done or
    // not (a library without a folder: whether it is available).
    virtual bool canBeRead() const { return isAvailable(); }

    // Every item in the library's order. The list is a snapshot: later
    // changes never alter a list already answered.
    virtual QList<MusicLibraryItem> items() const;
    QList<MusicLibraryItem> allMediaItems() const { return items(); }
    virtual QList<MusicLibraryPlaylist> allPlaylists() const;
    // The folder the library reads; empty when there is none.
    virtual QString mediaFolderLocation() const;
    // Re-reads the library into this object; answers whether it can be read.
    [[nodiscard]] virtual bool reloadData();

    virtual void setItems(QList<MusicLibraryItem> items);
    virtual void addItem(MusicLibraryItem item);
    virtual void setPlaylists(QList<MusicLibraryPlaylist> playlists);
    virtual void setMediaFolderLocation(const QString &path);
    // The item with that ID; none when there is none or the library is unavailable.
    virtual std::optional<MusicLibraryItem> itemWithPersistentID(quint64 persistentID) const;
    // The item's picture, decoded now; null when it has none or it cannot be decoded.
    virtual QImage artworkImage(const MusicLibraryItem &item) const;
    // Grows with every change, so that readers can tell a changed library.
    virtual quint64 generation() const;

    // Texts of files travel into stored records, file names and CSV cells:
    // at most this many characters, C0 controls made spaces.
    static constexpr int kMaximumTextLength = 1024;
    static QString cleanText(const QString &text);
    // Decodes a picture within QImageReader's allocation limit.
    static QImage decodeArtwork(const QByteArray &encoded);

private:
    mutable std::mutex m_mutex;
    QList<MusicLibraryItem> m_items;
    QList<MusicLibraryPlaylist> m_playlists;
    QString m_folder;
    bool m_available;
    quint64 m_generation = 0;
};

} // namespace pf
