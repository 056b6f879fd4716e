#pragma once
// One backup as the program uses it: a node of the restore window's tree
// (its name, date and host) and the source a restore takes its playlists and
// songs from. The songs and the playlist tree are decoded on first use; a
// backup read from a file keeps its dictionary without the songs and reads
// them again from the file after flushBackupItems.
//
// A status pass works out, for every song, whether it can be restored, and
// counts the playlists that cannot be restored whole. Passes run one at a
// time on the serial updateStatusBackgroundQueue; a generation number lets a
// newer pass or a cancellation stop a running one before its next write. The
// lazily built fields are shared by the pass and the main thread, so they are
// built under the backup's lock.
#include "PractyxCloudBackupItem.h"
#include "PractyxCloudBackupPlaylist.h"
#include "PractyxCloudBackupTreeItem.h"

#include "DispatchQueue.h"
#include "Error.h"
#include "Predicate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PractyxCloudBackupDocument;

class PractyxCloudBackupData : public PractyxCloudBackupTreeItem,
                               public std::enable_shared_from_this<PractyxCloudBackupData> {
public:
    static inline const QString kTrackDataKey = QStringLiteral("trackData");
    static inline const QString kBackupNameKey = QStringLiteral("backupName");
    static inline const QString kHostNameKey = QStringLiteral("hostName");
    static inline const QString kDateCreatedKey = QStringLiteral("dateCreated");
    static inline const QString kConfigDataKey = QStringLiteral("configData");
    static inline const QString kEqualizerPresetsKey = QStringLiteral("equalizerPresets");
    // The location of the file a dictionary was read from; in memory only, never archived.
    static inline const QString kCompressedFileURLKey = QStringLiteral("compressedFileURL");
    // The user default that lets song matching use the music folder (true when unset).
    static inline const QString kAutoImportDefaultsKey = QStringLiteral("automaticallyImportMissingSongsFromiTunes");
    // The two properties announced by hand, only on a real change.
    static inline const QString kRestorableStatusUpdateProgressKey = QStringLiteral("restorableStatusUpdateProgress");
    static inline const QString kNeedRestorableStatusKey = QStringLiteral("needRestorableStatus");
    static inline const QString kPlaylistCountKey = QStringLiteral("playlistCount");
    static inline const QString kIncompletePlaylistsCountKey = QStringLiteral("incompletePlaylistsCount");
    static inline const QString kFilterTemplate = QStringLiteral(
        "(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || (albumTitle contains[cd] $FILTER)");

    // The library's matches for one song: dictionaries whose "matchType" is
    // "mild" for a song of the library and anything else for a song of the
    // music folder. `searchMusicLibrary` says whether the music folder may be used.
    using SongMatcher = std::function<QVariantList(const PractyxCloudBackupItem &item, bool searchMusicLibrary)>;
    // Told of a backup file that a fresh read found damaged, to set it aside.
    using BadDocumentHandler =
        std::function<void(const std::shared_ptr<PractyxCloudBackupDocument> &document, const pf::Error &error)>;
    // Told which property changed, on the thread that changed it.
    using ChangeObserver = std::function<void(const QString &key)>;

    static std::shared_ptr<PractyxCloudBackupData> practyxCloudBackupDataWithKey(const QString &key,
                                                                                 const QVariantMap &dictionary);
    // The serial queue every backup's status passes run on.
    static std::shared_ptr<pf::DispatchQueue> updateStatusBackgroundQueue();
    // What every backup uses unless it is given its own (the library sets it).
    static void setDefaultSongMatcher(SongMatcher matcher);
    static void setBadDocumentHandler(BadDocumentHandler handler);

    const QString &key() const { return m_key; }
    const QVariantMap &backupDictionary() const { return m_dictionary; }
    bool hasCompressedFile() const { return m_dictionary.contains(kCompressedFileURLKey); }

    QString backupName() const;
    QString hostName() const;
    QDateTime dateCreated() const;
    QString dateCreatedFormatted() const;
    QVariantMap configDataDictionary() const;
    quint64 numberOfEqualizerPresets() const;

    // The song-settings dictionaries of "trackData" (entries that are not
    // maps are passed over); read from the file when the dictionary has none.
    QList<QVariantMap> trackDataArray();
    // The decoded songs in the backup's order, each once.
    QList<PractyxCloudBackupItemRef> backupItems();
    QList<PractyxCloudBackupPlaylistRef> backupPlaylists();
    PractyxCloudBackupPlaylistRef allTunesPlaylist();
    QList<PractyxCloudBackupPlaylistRef> backupPlaylistsNoAllTunes();
    // Releases the decoded songs and playlists of a backup that can read them
    // again from its file; the All Tunes node and the other top-level nodes stay.
    void flushBackupItems();

    // None for an empty text; else the songs whose title, artist or album
    // contains it, case and accents aside.
    static std::optional<pf::Predicate> backupItemFilterPredicateForString(const QString &text);
    QList<PractyxCloudBackupItemRef> backupItemsMatching(const QString &text);

    bool autoImportIfNecessary() const { return m_autoImport.load(); }
    void setAutoImportIfNecessary(bool value);
    bool selected() const { return m_selected.load(); }
    void setSelected(bool value) { m_selected = value; }
    void setSongMatcher(SongMatcher matcher);
    void setChangeObserver(ChangeObserver observer);

    quint64 playlistCount() const { return m_playlistCount.load(); }
    quint64 incompletePlaylistsCount() const { return m_incompletePlaylistsCount.load(); }
    float restorableStatusUpdateProgress() const { return m_progress.load(); }
    qint64 needRestorableStatus() const { return m_needRestorableStatus.load(); }
    // A given 1 starts a pass, 0 or less stops a running one; the count never goes below 0.
    void setNeedRestorableStatus(qint64 count);
    quint64 restorableStatusUpdateLoop() const { return m_generation.load(); }
    void updateIsRestorableStatusOnBackupItems();

    QString name() const override { return backupName(); }
    QList<PractyxCloudBackupTreeItemRef> treeChildren() override;
    qsizetype childrenCount() override { return treeChildren().size(); }
    bool isLeaf() const override { return false; }

private:
    void runStatusPass(quint64 generation);
    void setProgress(float value);
    void announce(const QString &key);
    QList<PractyxCloudBackupItemRef> backupItemsLocked(bool *decodedNow);
    std::optional<QList<QVariantMap>> trackDataLocked();
    void buildPlaylistsLocked();

    QString m_key;
    QVariantMap m_dictionary;
    mutable std::recursive_mutex m_lock; // the lazily built fields and the hooks
    std::optional<QList<QVariantMap>> m_trackData;
    std::optional<QList<PractyxCloudBackupItemRef>> m_items;
    std::optional<QList<PractyxCloudBackupPlaylistRef>> m_playlists;
    PractyxCloudBackupPlaylistRef m_allTunes;
    std::optional<QList<PractyxCloudBackupPlaylistRef>> m_playlistsNoAllTunes;
    SongMatcher m_matcher;
    ChangeObserver m_observer;
    std::atomic<bool> m_autoImport{true};
    std::atomic<bool> m_selected{false};
    std::atomic<quint64> m_playlistCount{0};
    std::atomic<quint64> m_incompletePlaylistsCount{0};
    std::atomic<float> m_progress{0};
    std::atomic<qint64> m_needRestorableStatus{0};
    std::atomic<quint64> m_generation{0};
};

using PractyxCloudBackupDataRef = std::shared_ptr<PractyxCloudBackupData>;
