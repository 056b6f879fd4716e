#pragma once
// The system music library as the media-library bridge reads it: a list of
// items (one per audio or video file of the user's music folder) and whether
// the library can be read at all. An unmounted or missing music folder makes
// the library unavailable: it then has no items, and callers must not take
// "no item found" for "the item is gone".
//
// This in-memory form is the whole library until the music folder is read;
// tests fill one with the items they need.
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace pf {

// One item of the music library. Texts are null when the file states none.
struct MusicLibraryItem {
    quint64 persistentID = 0;
    QString title;
    QString artist;
    QString album;
    double playbackDuration = 0; // seconds
    int beatsPerMinute = 0;      // 0 when unknown
    QString lyrics;
    QString filePath;            // empty: the item has no local file
    qint64 mediaType = 1;        // bit set: 0x1 music, 0x800 music video, 0xFF00 any video
    bool isCloudItem = false;
};

class MusicLibrary {
public:
    explicit MusicLibrary(QList<MusicLibraryItem> items = {}, bool available = true);

    // Whether the library could be read; an unavailable library answers no items.
    bool isAvailable() const;
    void setAvailable(bool available);

    QList<MusicLibraryItem> items() const;
    void setItems(QList<MusicLibraryItem> items);
    void addItem(MusicLibraryItem item);
    // The item with that ID; none when there is none or the library is unavailable.
    std::optional<MusicLibraryItem> itemWithPersistentID(quint64 persistentID) const;
    // Grows with every change, so that readers can tell a changed library.
    quint64 generation() const;

private:
    mutable std::mutex m_mutex;
    QList<MusicLibraryItem> m_items;
    bool m_available;
    quint64 m_generation = 0;
};

} // namespace pf
