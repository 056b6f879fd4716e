#pragma once
// The user's music folder as the system music library. Its audio and video
// files are the items, its playlist files the playlists and the folders
// holding them playlist folders.
//
// Readers never wait: items() and allPlaylists() answer the last complete
// snapshot. The reading runs on the library's own serial queue, starting
// when the library is made; reloadData() waits for it and reads again.
#include "MusicFolderScan.h"
#include "MusicFolderWatch.h"
#include "MusicLibrary.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace pf {

class DispatchQueue;

struct MusicFolderLibraryOptions {
    MusicFolderScanOptions scan; // hooks for tests; cancel and the cache's hooks are the library's own
    bool useCache = true;
    bool watch = true;      // follow changes as they happen
    QString cacheDirectory; // empty: MusicLibraryCache::defaultDirectory()
    // How often a folder that is gone is looked for (a disk mounted on it
    // raises no event).
    std::chrono::milliseconds folderPollInterval{5000};
    MusicFolderWatchCalls watchCalls; // tests stand in for the watch's system calls
};

// What a library tells its observer: a change run was read, the folder went
// (deleted, moved or unmounted), the folder is back and was read again.
enum class MusicFolderEvent { Changed, Gone, Back };

class MusicFolderLibrary : public MusicLibrary {
public:
    // The user default that names the music folder.
    static const QString kFolderPathDefaultsKey;

    // The folder the user chose, else the XDG music folder, else ~/Music.
    // Home itself and "/" are refused: the answer is then empty (and logged).
    static QString configuredFolderPath();
    // Whether a folder is one the library never reads as a whole.
    static bool isRefusedFolder(const QString &path);

    using Options = MusicFolderLibraryOptions;

    // A library of `folder` (empty: none, the library is unavailable). The
    // first reading starts at once.
    static std::shared_ptr<MusicFolderLibrary> create(const QString &folder, Options options = {});
    ~MusicFolderLibrary() override;

    // Available once a complete reading exists and the folder is still there,
    // readable and on the device it was on when the library was made.
    bool isAvailable() const override;
    // The folder is there, readable and on its device.
    bool canBeRead() const override;
    QList<MusicLibraryItem> items() const override;
    QList<MusicLibraryPlaylist> allPlaylists() const override;
    QString mediaFolderLocation() const override;
    // Waits for a running reading, then reads again what changed since: the
    // paths the watch saw change, or the whole folder (a stat walk through the
    // cache) when there is no watch or it may have missed events.
    [[nodiscard]] bool reloadData() override;
    QImage artworkImage(const MusicLibraryItem &item) const override;
    quint64 generation() const override;
    // Media files of kinds the library leaves out, relative to the folder.
    QStringList filteredFiles() const;
    // Files the readings of this library had to read (the others came from the cache).
    int filesReadSinceOpen() const;
    // Change runs the watch has handed on so far.
    int changeRuns() const;
    // Hears the library's events, on the library's queue: one Changed per
    // change run once it is read (the snapshot is then the new one), Gone
    // once when the folder goes, Back when it returns. Replaces the observer
    // before; none: no one hears.
    using EventObserver = std::function<void(MusicFolderEvent event)>;
    void setEventObserver(EventObserver observer);

    // The folder is the library's: these change nothing (and are logged).
    void setAvailable(bool available) override;
    void setItems(QList<MusicLibraryItem> items) override;
    void addItem(MusicLibraryItem item) override;
    void setPlaylists(QList<MusicLibraryPlaylist> playlists) override;
    void setMediaFolderLocation(const QString &path) override;

    struct State;

private:
    MusicFolderLibrary(const QString &folder, Options options);

    std::shared_ptr<State> m_state;
    std::shared_ptr<DispatchQueue> m_queue;
};

} // namespace pf
