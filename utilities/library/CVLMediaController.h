#pragma once
// The song library's controller: owns the store stack and the main-queue
// context, opens the store through the status steps, keeps one configuration
// object per context and a persistent-ID cache per configuration object, and
// answers the bridge's callbacks. The program uses the shared controller,
// which lives for the whole process; tests and benchmarks make their own over
// a scratch data directory and tear them down, which puts back every hook
// the controller installed.
//
// Store-open status: 0 not opened, 1 opening, 2 migrating, 3 open with the
// start-up maintenance running, 4 ready. Changes of "status" are announced
// on the thread that makes them: 1 and 2 on the creating thread, 3 and 4 on
// the "ipodcache" queue.
#include "CVLCoreDataManager.h"
#include "CVLDataModel.h"
#include "CVLStoreStack.h"
#include "IMediaController.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "Object.h"
#include "Predicate.h"
#include "SortDescriptor.h"
#include "UserDefaults.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class CVLAudioMark;
class CVLIMediaItem;
class CVLIMediaPropertyPredicate;
class CVLIMediaQuery;
class CVLMessageHolder;
class CVLTask;
class CVLConfigData;
class CVLFileManager;
class CVLMediaItemLocalData;
class CVLMediaPlaylist;
class CVLPersistentIDManager;
class PractyxCloudBackupItem;
class PractyxCloudBackupPlaylist;
class PractyxCloudRestoreStats;
class QFileInfo;
class QTimer;

inline const QString kCVLMediaControllerMigrationProgressNotificationKey =
    QStringLiteral("kCVLMediaControllerMigrationProgressNotificationKey");
inline const QString kCVLiPodLibraryChangedNotification = QStringLiteral("kCVLiPodLibraryChangedNotification");
inline const QString kCVLCoreDataSaveContextFailedException = QStringLiteral("CVLCoreDataSaveContextFailedException");

class CVLMediaController : public pf::Object, public CVLCoreDataManagerDataSource, public IMediaController {
    PF_KEY_TABLE
public:
    // Store-open status values.
    enum Status : int {
        StatusNone = 0,
        StatusOpening = 1,
        StatusMigrating = 2,
        StatusMaintenance = 3,
        StatusReady = 4
    };

    // Library status of a song (statusForMILD).
    enum MildStatus : qint64 {
        MildStatusNoProblem = 0,
        MildStatusNotDownloaded = 1,
        MildStatusProtected = 2,
        MildStatusDuplicate = 3,
        MildStatusDeniedAccess = 4,
        MildStatusUnsupported = 5,
        MildStatusNotFoundInMusicLibrary = 6,
        MildStatusMissingFromDrive = 7,
        MildStatusNotPlayable = 8,
    };

    static constexpr int kMediaItemViewTypeCount = 9;

    static inline const QString kOneTimeFileSystemCleanupKey =
        QStringLiteral("com.corvellasoft.CVLMediaController.oneTimeFileSystemCleanup");
    static inline const QString kRedoAnalysisKey =
        QStringLiteral("com.corvellasoft.CVLMediaController.redoAnalysisKey");

    // What a controller is made over. The shared controller takes every default.
    struct Setup {
        std::shared_ptr<CVLFileManager> fileManager;      // none: the shared one
        std::shared_ptr<CVLPersistentIDManager> registry; // none: the shared one
        std::shared_ptr<pf::UserDefaults> defaults;       // none: the standard defaults
        // Whether the previous run ended cleanly; none: the exit-state record.
        std::function<bool()> previousRunExitedCleanly;
        // Runs after the save-failure alert's OK; none: log the failure and end
        // the program with a failure status.
        std::function<void(const QString &reason, const QVariantMap &userInfo)> exitAfterSaveFailure;
        // The mark-label presets property list; empty: the program's resource.
        QString markLabelPresetsPath;
        // Ends the program when a migrated store cannot take the old one's place.
        std::function<void()> fatalMigrationError;
        // The quiet time before a music-library change is acted on.
        std::chrono::milliseconds libraryChangeDebounce = std::chrono::seconds(10);
        // The older models whose stores are migrated; by default every
        // earlier model of the program.
        QList<CVLStoreStack::ModelRef> olderModels = CVLDataModel::olderModels();
        // Called with the new controller before it opens the store, so that an
        // observer of "status" hears the first change too.
        std::function<void(CVLMediaController &)> beforeOpening;
    };

    // The program's controller, made on the first call (which opens the store)
    // and never destroyed.
    static std::shared_ptr<CVLMediaController> sharedCVLMediaController();
    // The shared controller when it has been made; never makes it.
    [[nodiscard]] static std::shared_ptr<CVLMediaController> sharedIfMade();

    // A controller of its own (tests, benchmarks): opens the store at once and
    // installs the library's hooks until it is destroyed.
    static std::shared_ptr<CVLMediaController> create(Setup setup);

    ~CVLMediaController() override;

    // ---- status ----
    [[nodiscard]] int status() const;
    void setStatus(int status);
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // The file layout and the user defaults this controller works with.
    std::shared_ptr<CVLFileManager> fileManager() const { return m_fileManager; }
    std::shared_ptr<pf::UserDefaults> defaults() const { return m_defaults; }

    // ---- store ----
    std::shared_ptr<CVLStoreStack> storeStack() const { return m_stack; }
    std::shared_ptr<CVLCoreDataManager> coreDataManager() const { return m_coreDataManager; }
    [[nodiscard]] std::shared_ptr<pf::ManagedObjectContext> managedObjectContext() const;
    void saveContextAsync();
    void saveContextSync();
    [[nodiscard]] bool databaseWasCreated() const;
    std::shared_ptr<pf::PersistentStoreCoordinator> coreDataManagerPersistentStoreCoordinator() override;
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override;
    static QString errorStringFromCoreDataError(const pf::Error &error, const QString &identifier);

    // ---- configuration object per context ----
    // Found or made; none only when its fetch failed (the next call tries again).
    [[nodiscard]] std::shared_ptr<CVLConfigData>
    configDataForManagedObjectContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    [[nodiscard]] std::shared_ptr<CVLConfigData> configData();
    [[nodiscard]] pf::ManagedObjectID configDataObjectID() const;

    // ---- persistent-ID cache ----
    using PersistentIDCache = QHash<qint64, std::shared_ptr<CVLMediaItemLocalData>>;
    // The cache of that configuration object, built on first use.
    [[nodiscard]] std::shared_ptr<const PersistentIDCache>
    persistentIDCacheForConfigData(const std::shared_ptr<CVLConfigData> &config);
    [[nodiscard]] std::shared_ptr<const PersistentIDCache> persistentIDCacheForCurrentQueue();
    void clearPersistentIDCacheListForConfigData(const CVLConfigData *config);

    // ---- the bridge's callbacks ----
    [[nodiscard]] std::shared_ptr<CVLIMILD>
    mediaItemLocalDataCachedForPersistentID(const QVariant &persistentID) override;
    [[nodiscard]] std::shared_ptr<CVLMediaItemLocalData> songCachedForPersistentID(const QVariant &persistentID);
    qint64 statusForMILD(const CVLIMILD *song) override;
    // The same reading for a song of this program, on its context's queue.
    qint64 statusForSong(const CVLMediaItemLocalData &song);
    // The library status from the song's import status, failure reason and type.
    static qint64 statusForImportState(unsigned importStatus, unsigned failedReason, unsigned mildType);

    // ---- status texts and file checks ----
    [[nodiscard]] QString localizedStatusTextForMILD(const CVLMediaItemLocalData &song);
    // The text of a library status; the duplicate text is filled from `song`.
    [[nodiscard]] static QString localizedStatusText(qint64 status, const CVLMediaItemLocalData *song);
    [[nodiscard]] bool hasPlayableFile(CVLMediaItemLocalData &song);
    bool hasMissingAsset(CVLMediaItemLocalData &song) { return !hasPlayableFile(song); }

    // ---- media-item view types ----
    [[nodiscard]] QVariant persistentIdForMediaItemViewType(int viewType) const;
    [[nodiscard]] int mediaItemViewTypeForPersistentID(const QVariant &persistentID) const;

    // ---- locks ----
    [[nodiscard]] std::recursive_mutex &mpMediaLibraryLock() { return m_mpMediaLibraryLock; }

    // ---- start-up and maintenance ----
    bool oneTimeFileSystemCleanup() const { return m_oneTimeFileSystemCleanup; }
    // Whether this start's maintenance ran the file-system recovery.
    bool lastStartRanFileSystemRecovery() const { return m_ranFileSystemRecovery; }
    void setOneTimeFileSystemCleanup(bool done);
    void setRedoAnalysis(qint64 generation);
    // Songs of the context that belong to no configuration join the
    // configuration's song list; true when any did. Call on the context's queue.
    bool addAllMildToConfigDataMediaItemsInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    // The same over songs the caller fetched already (every song of the context).
    bool addMildToConfigDataMediaItems(const QList<pf::ManagedObjectRef> &songs,
                                       const std::shared_ptr<pf::ManagedObjectContext> &context);
    // Music-library changes: acted on once, after a quiet time since the last one.
    void mediaLibraryDidChangeNotificationDebounce(const pf::Notification &notification);
    void mediaLibraryDidChange(const pf::Notification &notification);

    // ---- song queries ----
    // Sort orders: positions in mediaItemSortKeys (0 manual order … 10 import status).
    static constexpr int kMediaItemSortOrderCount = 11;
    [[nodiscard]] static const QStringList &mediaItemSortKeys();
    [[nodiscard]] static int mediaItemSortForKey(const QString &key);           // 0 when unknown
    [[nodiscard]] static QString sectionNameKeyPathForSortOrder(int sortOrder); // null for most orders
    [[nodiscard]] static bool ascendingFromMediaFetchSortOrder(int sortOrder);
    [[nodiscard]] static QList<pf::SortDescriptor> sortDescriptorsForMediaItemLocalDataWithSortOrder(int sortOrder,
                                                                                                     bool ascending);
    [[nodiscard]] pf::Predicate mediaItemsFilterPredicateTemplate() const;
    void setMediaItemsFilterPredicateTemplate(const pf::Predicate &predicate);
    // The song-table filter for a search text; the null predicate for none or "".
    [[nodiscard]] pf::Predicate predicateForMediaItemLocalDataFilter(const QString &filter) const;
    // Songs of a configuration, in that order, matching the filter (null: all).
    // Build on the context's queue.
    [[nodiscard]] static pf::FetchRequest fetchRequestForMediaItemLocalDataWithSortOrder(int sortOrder, bool ascending,
                                                                                         const pf::Predicate &filter);
    [[nodiscard]] QList<std::shared_ptr<CVLMediaItemLocalData>> allMediaItemLocalDataInSortOrder(int sortOrder,
                                                                                                 bool ascending);
    // Songs with a cached audio file, by title or else by date last opened.
    [[nodiscard]] pf::FetchRequest fetchRequestForMediaItemLocalDataCacheFilesSortByName(bool byName);
    [[nodiscard]] std::optional<QList<std::shared_ptr<CVLMediaItemLocalData>>>
    mediaItemLocalDataCacheFilesFetchSortByName(bool byName, const std::shared_ptr<pf::ManagedObjectContext> &context);
    [[nodiscard]] static bool extensionIsForKnownMetadataFileType(const QString &extension);  // exact case
    [[nodiscard]] static bool extensionIsForSupportedMediaFileType(const QString &extension); // any case
    [[nodiscard]] static QString avFileTypeForExtension(const QString &extension);            // null when unsupported

    // ---- playlist tree ----
    using Playlist = std::shared_ptr<CVLMediaPlaylist>;
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    // Songs in the library lists; on the song's context queue.
    void mediaItemCheckMemberShipInAllTunes(const Song &song);
    void addMediaItemLocalDataToMediaItemsInConfigData(const Song &song, const std::shared_ptr<CVLConfigData> &config);
    void addMediaItemLocalDataToMediaItems(const Song &song);
    // The built-in lists of the main configuration.
    [[nodiscard]] Playlist mediaPlaylistAllTunes();
    [[nodiscard]] Playlist mediaPlaylistAllTunesWithMarks();
    [[nodiscard]] Playlist mediaPlaylistITunesOfType(int type);
    // A playlist of the song: one below `parent` when there is one, else one without parent, else any.
    [[nodiscard]] Playlist doMediaPlaylistForMILD(const Song &song, const Playlist &parent);
    [[nodiscard]] Playlist mediaPlaylistForMILD(const Song &song, const Playlist &parent);
    // Whether `parent` is an ancestor of `node` (no parent: yes; no node: no).
    [[nodiscard]] static bool mediaPlaylistHasParent(const Playlist &node, const Playlist &parent);
    // Creation under the tree's rules: no groups; next to a playlist means in
    // its folder; nothing among the built-in lists. On the configuration's queue.
    Playlist doMediaPlaylistCreate(int type, const QString &name, const Playlist &parent, const QVariant &persistentID,
                                   qint64 sortIndex, const std::shared_ptr<CVLConfigData> &config);
    Playlist mediaPlaylistCreateFolderWithName(const QString &name, const Playlist &parent);
    Playlist mediaPlaylistCreateWithName(const QString &name, const Playlist &parent);
    Playlist mediaPlaylistFindOrCreatePlaylistType(int type, const QString &name, const Playlist &parent);
    // The child of `parent` named exactly `name`; its type through `type`.
    [[nodiscard]] static Playlist mediaPlaylistWithParent(const Playlist &parent, const QString &name,
                                                          int *type = nullptr);
    Playlist doMediaPlaylistCreateDuplicate(const Playlist &source, const Playlist &parent,
                                            const std::shared_ptr<CVLConfigData> &config);
    Playlist mediaPlaylistCreateDuplicate(const Playlist &source, const Playlist &parent);
    // Paths: persistent IDs (decimal) or names from the root group down, joined by "/".
    [[nodiscard]] static QString doMediaPlaylistIDPath(const Playlist &node);
    [[nodiscard]] static QString mediaPlaylistIDPath(const Playlist &node);
    [[nodiscard]] static QString doMediaPlaylistPath(const Playlist &node, bool skipGroup);
    [[nodiscard]] static QString mediaPlaylistPath(const Playlist &node);
    // The deepest node of the path that exists; none when its first ID is no root group's.
    [[nodiscard]] Playlist mediaPlaylistFromIDPath(const QString &path);
    [[nodiscard]] Playlist doMediaPlaylistForPersistentID(const QVariant &persistentID,
                                                          const std::shared_ptr<pf::ManagedObjectContext> &context);
    [[nodiscard]] Playlist mediaPlaylistForPersistentID(const QVariant &persistentID);
    // The order of a node's children: by "sortIndex", made on first use and kept.
    [[nodiscard]] const pf::SortDescriptor &mediaPlaylistSortDescriptorAscending() const;
    [[nodiscard]] const pf::SortDescriptor &mediaPlaylistSortDescriptorDescending() const;
    // Hooks for a debugging dump of the tree below a node; they print nothing.
    void mediaPlaylistPrint(const Playlist &node) const;
    void doMediaPlaylistPrint(const Playlist &node, const QString &indent) const;
    // Playlists and folders below a node, depth first, each folder before its contents.
    [[nodiscard]] QList<Playlist> doAllMediaPlaylistsAndFoldersFromParent(const Playlist &node, bool includePlaylists,
                                                                          bool includeEmptyFolders, bool includeFolders,
                                                                          bool sortAscending);
    [[nodiscard]] QList<Playlist> allMediaPlaylistsAndFolders();
    [[nodiscard]] QList<Playlist> allMediaPlaylistsAndFoldersMatchingName(const QString &text);
    [[nodiscard]] QList<Playlist> allMediaFolders();
    [[nodiscard]] QList<Playlist> allMediaPlaylists();
    [[nodiscard]] static bool mediaPlaylistIsDescendantOfPlaylist(const Playlist &node, const Playlist &ancestor);

    // ---- arranging songs in playlists ----
    // Operation masks of the copy and move operations; with both bits set, the
    // operation moves.
    static constexpr unsigned kOperationMove = 1;
    static constexpr unsigned kOperationCopy = 2;
    static constexpr unsigned kOperationNone = 4096; // the playlist can take part in none
    // The songs of a node as a song table shows them: sort order 0 is the
    // node's own order (reversed when descending), other orders sort; the
    // filter keeps what matches. A folder or group lists each song of the
    // playlists below it once. On the node's queue; none when a fetch fails.
    [[nodiscard]] std::optional<QList<Song>>
    mediaPlaylistMediaItemsArrangedBy(const Playlist &node, int sortOrder, bool ascending, const pf::Predicate &filter);
    // The same for a node that holds its songs, on the caller's queue.
    [[nodiscard]] QList<Song> doMediaPlaylistMediaItemsArrangedBy(const Playlist &node, int sortOrder, bool ascending,
                                                                  const pf::Predicate &filter);
    // The songs of a node as a fetch request over its context's songs.
    [[nodiscard]] std::optional<pf::FetchRequest>
    mediaPlaylistFetchRequestForMediaItemsInSortOrder(const Playlist &node, int sortOrder, bool ascending,
                                                      const pf::Predicate &filter);
    [[nodiscard]] pf::FetchRequest doMediaPlaylistFetchRequestForMediaItemsInSortOrder(const Playlist &node,
                                                                                       int sortOrder, bool ascending,
                                                                                       const pf::Predicate &filter);
    // Order changes made in a song table; indexes are the table's. Moves only
    // in the own order without a filter; inserts there append instead. The
    // table's arranged songs are not needed.
    void mediaPlaylistMoveMediaItemsAtIndexes(const Playlist &playlist, const QList<Song> &arranged,
                                              const pf::IndexSet &indexes, qsizetype toIndex, int sortOrder,
                                              bool ascending, const pf::Predicate &filter);
    void mediaPlaylistInsertMediaItems(const Playlist &playlist, const QList<Song> &arranged, const QList<Song> &songs,
                                       qsizetype atIndex, int sortOrder, bool ascending, const pf::Predicate &filter);
    void mediaPlaylistAddMediaItems(const Playlist &playlist, const QList<Song> &songs);
    // Which songs are moving inside a playlist, while a move runs: observers of
    // its song list take the removal and insertion they hear for a move.
    static const void *objectDictionaryKey(const std::shared_ptr<pf::Object> &object);
    [[nodiscard]] std::optional<QList<Song>> objectsMovingInContainer(const Playlist &playlist) const;
    void objectsAreMovingInContainer(const std::optional<QList<Song>> &songs, const Playlist &playlist);
    // What of `operations` playlist X can do into folder D.
    [[nodiscard]] static unsigned doMediaPlaylistOperationsAreValidWithPlaylist(const Playlist &folder,
                                                                                unsigned operations,
                                                                                const Playlist &playlist);
    [[nodiscard]] QList<Playlist> mediaPlaylistValidDestinationsForOperations(unsigned operations,
                                                                              const QList<Playlist> &playlists,
                                                                              const Playlist &fromFolder);
    // Moves or copies the playlists into the folder later on their context's
    // queue, only when every one of them can; saves.
    void mediaPlaylistsExecuteOperation(const QList<Playlist> &playlists, unsigned operations, const Playlist &folder);
    // Copies (or, out of a user playlist, moves) songs into a playlist later on
    // the source's queue.
    void mediaPlaylistExecuteOperation(const Playlist &source, unsigned operations, const QList<Song> &songs,
                                       const Playlist &toPlaylist);
    [[nodiscard]] QList<Playlist> mediaPlaylistValidDestinationsForMediaItemOperation(const Playlist &source,
                                                                                      unsigned operations);

    // ---- the audio cache ----
    // Keeps the music-library copies within the configuration's
    // "megabytesOfDataToCache", oldest opened first, never the most recently
    // opened one nor `skip`; with `keepMaxCache` false every copy but that one
    // goes. A flushed song keeps everything else and is imported again when
    // next needed (import status 1). Only copies inside the program's folders go.
    void flushAudioCacheFiles();
    void flushAudioCacheFilesInBackgroundSkipMild(const Song &skip, bool keepMaxCache = true);
    void debugFlushAudioCacheFilesInBackground();
    void doFlushAudioCacheFilesWithConfigData(const std::shared_ptr<CVLConfigData> &config, const Song &skip,
                                              bool keepMaxCache);
    // Removes a song's imported copy. 0: reset (imported again, or uninitialized
    // without an asset URL); 1: reset keeping the copy's URL, a song without an
    // asset URL is deleted; 2: delete.
    enum RemoveOption : int { RemoveOptionReset = 0, RemoveOptionResetKeepLink = 1, RemoveOptionDelete = 2 };
    void removeImportedDataForMediaItemLocalData(const Song &song, int removeOption);
    // Takes the song out of its configuration and playlists, saves, and deletes
    // it later on the context's queue.
    void doRemoveMild(const Song &song, const std::shared_ptr<pf::ManagedObjectContext> &context);

    // ---- deleting songs and playlists ----
    // Each delete has a warning half that says whether the user must be asked
    // and writes the question into the holder, and the delete itself.
    [[nodiscard]] std::optional<QString> mediaItemAudiomarkCountString(const Song &song, bool showWith);
    [[nodiscard]] std::optional<QString> mediaItemAudiomarkCountString(const Song &song); // on the song's queue
    [[nodiscard]] QString doMediaItemDeletedMarksString(const Song &song);
    [[nodiscard]] QString mediaItemPlaylistsCountWhenGT1(const Song &song);
    std::optional<QString> mediaItemRemoveFromPlaylistsAlert(const Song &song, const std::optional<QString> &message);
    [[nodiscard]] std::optional<QString> mediaPlaylistStringForChildCount(const Playlist &node);
    [[nodiscard]] QList<Playlist> doMediaPlaylistGetDescendants(const Playlist &node, bool nonEmptyOnly);
    // Adds the songs of the node and of every node below it (each once); deletes nothing.
    void doMediaPlaylistDelete(const Playlist &node, QList<Song> &songs);
    // A music-library import nobody changed and only "All Tunes" holds.
    [[nodiscard]] bool doMediaItemIsITunesImportThatCouldBeDeleted(const Song &song);
    [[nodiscard]] bool mediaItemIsITunesImportThatCouldBeDeleted(const Song &song);
    unsigned doMediaItemsWarningForDelete(const QList<Song> &songs, unsigned incomingCount, CVLMessageHolder *messages);
    bool mediaPlaylistWarningForDelete(const QList<Playlist> &nodes, bool deleteMild, CVLMessageHolder *messages);
    bool mediaPlaylistWarningForDeleteMediaItems(const Playlist &node, const QList<Song> &songs, bool deleteMild,
                                                 CVLMessageHolder *messages);
    bool mediaPlaylistWarningForDeleteMediaItemsAtIndexes(const Playlist &node, const QList<Song> &arranged,
                                                          const pf::IndexSet &indexes, bool deleteMild,
                                                          CVLMessageHolder *messages);
    // One song per turn of the main context's queue, while the task runs.
    void doDeleteMediaItems(const QList<Song> &songs, qsizetype index, const std::shared_ptr<CVLTask> &task,
                            const std::function<bool(const Song &)> &deletionCheck);
    // Deletes the nodes (never the library group, its two lists or the
    // playlists group) and, with `deleteMild`, the songs they reference.
    std::shared_ptr<CVLTask> mediaPlaylistDelete(const QList<Playlist> &nodes, bool deleteMild,
                                                 std::function<void(const std::shared_ptr<CVLTask> &)> stateChange);
    void mediaPlaylistDelete(const QList<Playlist> &nodes, bool deleteMild);
    void mediaPlaylistDeleteMediaItems(const Playlist &node, const QList<Song> &songs, bool deleteMild,
                                       bool deleteITunesMedia);
    void mediaPlaylistDeleteMediaItemsAtIndexes(const Playlist &node, const QList<Song> &arranged,
                                                const pf::IndexSet &indexes, bool deleteMild);
    std::shared_ptr<CVLTask>
    mediaPlaylistDeleteMediaItems(const Playlist &node, const QList<Song> &songs, bool deleteMild,
                                  bool deleteITunesMedia,
                                  std::function<void(const std::shared_ptr<CVLTask> &)> stateChange);
    std::shared_ptr<CVLTask>
    mediaPlaylistDeleteMediaItemsAtIndexes(const Playlist &node, const QList<Song> &arranged,
                                           const pf::IndexSet &indexes, bool deleteMild,
                                           std::function<void(const std::shared_ptr<CVLTask> &)> stateChange);

    // ---- cached-file repairs ----
    // Songs sharing one existing cached file: the first keeps it, each other
    // gets a copy of its own (beside it inside the program's folders, else in
    // the offline-data folder, so a user's folder is never written). True when
    // a shared file was found.
    bool detectMildWithDuplicateAudioDataAndCorrectInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    bool detectMildWithDuplicateAudioDataAndCorrect();
    // Removes the source when the destination exists, else moves it there.
    static bool moveOrRemoveItemAtPath(const QString &source, const QString &destination, QString *error = nullptr);
    [[nodiscard]] pf::FetchRequest
    fetchRequestForMediaItemLocalDataBadImportTitleInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    [[nodiscard]] std::optional<QList<Song>> mediaItemLocalDataArrayForMediaItemLocalDataBadImportTitleInContext(
        const std::shared_ptr<pf::ManagedObjectContext> &context);
    // The title and layout repairs touch only files inside the program's
    // folders; a song whose file lies elsewhere is left as it is.
    bool fixBadImportTitlesInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    [[nodiscard]] pf::FetchRequest fetchRequestForPreOS5MediaItemLocalDataCacheFilesInContext(
        const std::shared_ptr<pf::ManagedObjectContext> &context);
    [[nodiscard]] std::optional<QList<Song>>
    mediaItemLocalDataArrayForPreOS5CacheFilesInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    bool migrateDataFromLibraryToCachesDirectoryInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);

    // ---- start-up repairs ----
    // Songs for the media files below base/subdirectory that no song knows:
    // numbered "caf" files become recordings (with `treatCAFasRecording`),
    // files named by a music-library item's ID that item's song, any other
    // media file a song of its own; stray "meta" side files go to the caches
    // folder (both go when one is there already). Links are not followed.
    // True when anything changed. Runs off the context's queue.
    bool addMildForApplicableFilesRelativeToPath(const QString &basePath, const QString &subdirectory,
                                                 bool treatCAFasRecording,
                                                 const std::shared_ptr<pf::ManagedObjectContext> &context);
    // Cached-file paths that lay in an earlier place of the program's own
    // container are moved over when the file is there (then analysed again);
    // a music-library copy gone everywhere is copied again. A path outside
    // the container is left as it is, so relinking can show where it was.
    bool cleanupStaleObjectsInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    // Asset URLs from the music library and album or artist texts in place
    // of placeholders (from the item, else from the file's tags).
    bool cleanupObjectsWithNoRelationshipsInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    // The container's "Library" folder.
    [[nodiscard]] QString applicationLibraryDirectory() const;

    // ---- relinking ----
    // The song locator as a sheet on the main window; nothing without a main
    // window or without the browser's sheets.
    void promptUserToReplaceMILD(const Song &song);
    // The music-library song selector as a sheet on the main window.
    void promptToReplaceITunesSong(const Song &song);
    // Turns the song into the item's song, with the library notification.
    void useMPMediaItem(const std::shared_ptr<CVLIMediaItem> &item, const Song &song);
    // The file panel for a moved file, or, for a song the program may not
    // read, the access panel for its folder (the song is then imported again).
    void promptUserToFindFileForMild(const Song &song);
    // The URL with links resolved when the file there can be read; empty otherwise.
    [[nodiscard]] QUrl readableURLFromAssetURL(const QUrl &url);
    // The relink alert for the item with that ID: the duration warning when
    // the durations differ by more than the match tolerance.
    void relinkMild(const Song &song, qint64 persistentID);
    [[nodiscard]] QString descriptionOfTitleAlbumArtistDurationForMild(const Song &song);
    [[nodiscard]] static QString descriptionWithTitle(const QString &title, const QString &album, const QString &artist,
                                                      const QString &durationString);
    void showRelinkDurationWarningAlert(const Song &song, const std::shared_ptr<CVLIMediaItem> &item);
    void showRelinkSongSelectedAlert(const Song &song, const std::shared_ptr<CVLIMediaItem> &item);

    // ---- marks ----
    // Two marks are at the same place when their times (and, for loops, their
    // loop ends) differ by at most 0.1 s.
    using Mark = std::shared_ptr<CVLAudioMark>;
    [[nodiscard]] Mark doAudioMarkForMILD(const Song &song, const QString &uuid); // on the song's queue
    [[nodiscard]] Mark audioMarkForMILD(const Song &song, const QString &uuid);
    Mark audioMarkFromMediaItemLocalData(const Song &song, double time, const QVariant &loopTime, const QString &uuid);
    // A new mark there; at a place that has one, that mark with `findExisting`, else none.
    Mark addAudioMarkToMediaItemLocalData(const Song &song, double time, const QVariant &loopTime,
                                          const QString &uuid = QString(), bool findExisting = false);
    // Deletes the mark, joining its neighbours in the song's chain, and saves.
    void deleteAudioMark(const Mark &mark);
    [[nodiscard]] Mark audioMarkForObjectID(const pf::ManagedObjectID &objectID);
    // Marks labelled exactly `label` whose short label is not exactly `shortLabel`;
    // none when either is missing. No context: the main one.
    [[nodiscard]] QList<Mark> marksUsingPresetLabel(const QString &label, const QString &shortLabel,
                                                    std::shared_ptr<pf::ManagedObjectContext> context = nullptr);
    [[nodiscard]] int numberOfExistingMarksUsingPresetLabel(const QString &label, const QString &shortLabel);
    void updateMarks(const QList<Mark> &marks, const QString &shortLabel,
                     const std::shared_ptr<pf::ManagedObjectContext> &context);
    // Gives those marks the preset's short label; with `promptUser` only after
    // the user agrees (then `completion` runs). True when marks were relabelled at once.
    bool updateExistingMarksToShortLabel(const QString &shortLabel, const QString &label,
                                         const std::shared_ptr<pf::ManagedObjectContext> &context, bool promptUser,
                                         std::function<void()> completion = {});

    // ---- the music library ----
    // Every use of the bridge's items, queries and properties holds
    // mpMediaLibraryLock. Persistent IDs are given in either reading of their
    // 64 bits; songs keep the signed one.
    using MediaItem = std::shared_ptr<CVLIMediaItem>;
    using Context = std::shared_ptr<pf::ManagedObjectContext>;
    // A song and an item are the same recording within this many seconds.
    static constexpr double kMatchDurationTolerance = 1.5;
    [[nodiscard]] std::shared_ptr<CVLIMediaPropertyPredicate>
    mpMediaPropertyPredicateForPersistendID(const QVariant &persistentID);
    [[nodiscard]] std::shared_ptr<CVLIMediaQuery> mpMediaQuerySearchingForPersistentID(const QVariant &persistentID);
    [[nodiscard]] MediaItem mpMediaItemFromPersistentID(const QVariant &persistentID);
    // Reuses `query` (or leaves a new one there) for loops over many IDs.
    [[nodiscard]] MediaItem mpMediaItemFromPersistentID(const QVariant &persistentID,
                                                        std::shared_ptr<CVLIMediaQuery> &query);
    // The item of a music-library song: by its ID, else the one item that fits
    // its title, album, artist and duration (the song then takes the item's
    // ID). When none or several fit, the song's cached copy is removed, but
    // only while the library can be read: an unreadable library says nothing
    // about the song's item.
    MediaItem matchMpMediaItemForMild(const Song &song, bool *didUpdatePersistentID = nullptr,
                                      bool *hasDuplicates = nullptr);
    [[nodiscard]] bool hasDuplicateMpMediaItemsForMild(const Song &song);
    bool checkMildPersistentID(const Song &song);
    // The one item whose texts equal the given ones (trimmed) within the
    // duration tolerance (inclusive); none when several do.
    MediaItem matchMpMediaItemFrom(const QList<MediaItem> &items, const QString &expectedTitle,
                                   const QString &expectedAlbum, const QString &expectedArtist, double duration,
                                   bool *hasDuplicates = nullptr);
    // The music-library song of the context that belongs to the item.
    Song matchMildByTitleAlbumArtistForMPMediaItem(const MediaItem &item, const Context &context);
    // The song with the expected ID, else the closest within the tolerance
    // (exclusive) whose file has the extension, else the closest other one.
    static Song matchMildFromByExpectedPersistentID(const QList<Song> &songs, const QVariant &expectedPersistentID,
                                                    double duration, const QString &optionalExtension);
    static Song matchMildFromByPersistentID(const QList<Song> &songs, const QVariant &persistentID);
    Song matchOrCreateMildForMPMediaItemInContext(const MediaItem &item, const Context &context, bool createIfMissing);
    Song createMildForMPMediaItem(const MediaItem &item, const Context &context);
    // Turns the song into the song of the item (on the context's queue).
    void updateMild(const Song &song, const MediaItem &item, const Context &context,
                    bool sendLibraryUpdatedNotification);
    // Turns the song into an imported song of the file (on the main context's queue).
    void updateMild(const Song &song, const QUrl &fileURL, bool sendLibraryUpdatedNotification);
    void resetFromMpMediaItemForMild(const Song &song);
    // A file's length in seconds at 44.1 kHz; 0 when it cannot be read.
    double getFilePlaybackDurationAsInterval(const QUrl &fileURL);
    // The length reader: frames of the file at the rate and channel count, or
    // none. The playback engine's file reader is installed above the library;
    // without one the platform's decoder answers.
    using FileLengthReader = std::function<std::optional<qint64>(const QUrl &url, double sampleRate, int channels)>;
    static void setFileLengthReader(FileLengthReader reader);
    // The song of the system music player's item; this system has no such
    // player, so none.
    [[nodiscard]] Song mediaItemLocalDataFromIpod(bool storePlaybackTime, MediaItem *outItem = nullptr);

    // ---- tempo and lyrics from the song's source ----
    bool loadBPMFromAVAsset(const QUrl &fileURL, const Song &song);
    bool loadBPMFromMPMediaItem(const MediaItem &item, const Song &song);
    bool loadBPMFromFileForMild(const Song &song);
    // The lyrics of the song's item, else of its audio file; untrimmed; null for none.
    QString lyricsFromFileForMild(const Song &song);
    void reloadLyricsFromFileForMild(const Song &song);

    // ---- song lookup and creation ----
    // Whether the path lies inside one of the program's own folders (library,
    // caches, offline data, critical data, temporary files).
    bool isPathInProgramDirectories(const QString &path) const;
    [[nodiscard]] Song mediaItemLocalDataForPersistentID(const QVariant &persistentID);
    Song mildForPersistentID(const QVariant &persistentID, bool createIfMissing, const MediaItem &item);
    Song mildForPersistentID(const QVariant &persistentID, bool createIfMissing, const MediaItem &item,
                             const Context &context);
    // On the context's queue (the main context when none is given).
    Song matchOrCreateMildForMPMediaItem(const MediaItem &item, bool createIfMissing, Context context = nullptr);
    // The song whose library file or source is the file at `path`: the full
    // URL first; by file name alone only for a file inside the program's own
    // folders, and then only when exactly one song has that name. With
    // `updateURL` at most one song is pointed at the file. Call on the
    // context's queue.
    [[nodiscard]] Song mediaItemLocalDataFromPath(const QString &path, bool createIfNeeded, bool updateURL,
                                                  const Context &context);
    [[nodiscard]] Song mediaItemLocalDataFromPath(const QString &path);
    // Fills the song from its audio file; on the song's queue.
    void doUpdateMediaItemLocalDataMetaData(const Song &song, const QString &suggestedTitle);
    QString uniqueTitleFromMild(const Song &song);
    Song createMediaRecordingFromURL(const QUrl &url, const QString &title, const QVariant &persistentID,
                                     pf::Error *error = nullptr);
    Song createMediaRecordingFromURL(const QUrl &url, const QString &title, pf::Error *error = nullptr)
    {
        return createMediaRecordingFromURL(url, title, QVariant(), error);
    }

    // ---- candidates for an entry from elsewhere ----
    // A candidate is a map: the persistent ID, the match type (a song of ours
    // or a music-library item) and, except for a known ID, the distance in
    // seconds from the expected duration.
    static inline const QString kCandidatePersistentIDKey = QStringLiteral("persistentID");
    static inline const QString kCandidateMatchTypeKey = QStringLiteral("matchType");
    static inline const QString kCandidateDeltaDurationKey = QStringLiteral("deltaDuration");
    static inline const QString kMatchTypeMild = QStringLiteral("mild");
    static inline const QString kMatchTypeITunes = QStringLiteral("iTunes");
    // Null for the texts that stand for a missing artist or album.
    static QString artistToSearchForFromString(const QString &artist);
    static QString albumToSearchForFromString(const QString &album);
    // Our songs of that title (and artist and album, when given), else those
    // whose library file has the URL's file name; on the context's queue.
    QVariantList persistentIdsFromLocalDataForArtist(const QString &artist, const QString &album, const QString &title,
                                                     const QVariant &expectedDuration,
                                                     const QString &cachedAudioDataURL, const Context &context);
    // A known ID alone; else music-library items (when asked) and our songs,
    // by distance rounded to whole seconds, our songs first within a second.
    QVariantList persistentIdsForPersistentID(const QVariant &persistentID, const QString &artist, const QString &album,
                                              const QString &title, const QVariant &expectedDuration,
                                              const QString &cachedAudioDataURL, bool searchiTunes);

    // The backup model's song matcher over these candidates: a backup entry's
    // ID, texts, duration and file, the music library when allowed. It holds
    // the controller weakly (no matches once it is gone); the shared
    // controller installs it as every backup's default.
    std::function<QVariantList(const PractyxCloudBackupItem &entry, bool searchMusicLibrary)> backupSongMatcher();

    // ---- side files ----
    // The first side file whose path without extension is the media file's
    // (exact case); empty when none.
    static QUrl lyricFileURLforMediaFile(const QUrl &mediaURL, const QList<QUrl> &lyricFiles);
    static QUrl configFileURLforMediaFile(const QUrl &mediaURL, const QList<QUrl> &configFiles);
    // The song's lyrics from a lyrics document (at most 1 MiB of plain text,
    // rich text or a web page); false with the error otherwise.
    bool addLyricsFromURL(const QUrl &lyricsURL, const Song &song, pf::Error *error);
    // The same for the library song whose source file has the lyrics file's name.
    Song addLyricsFromMatchingAssetURL(const QUrl &lyricsURL, pf::Error *error);
    // Applies the first entry of an exported settings file that matches the
    // song; true also when none does. False with the error when the file
    // cannot be read or holds no songs. The media URL is not used.
    bool readConfig(const QUrl &configURL, const Song &song, const QUrl &mediaURL, pf::Error *error);

    // ---- track dictionaries ----
    static inline const QString kTracksUpdatedKey = QStringLiteral("tracksUpdated");
    static inline const QString kTracksFailedKey = QStringLiteral("tracksFailed");
    // The closest candidate's song, given the dictionary's settings; with
    // `autoImportIfNecessary` a music-library item's song is made when missing.
    [[nodiscard]] Song mediaItemLocalDataFromTrackDictionary(const QVariantMap &track, bool autoImportIfNecessary);
    // Every track of "trackData": how many songs were updated and how many
    // tracks found none.
    QVariantMap updateMediaItemLocalDataWithDictionary(const QVariantMap &dictionary, bool autoImportIfNecessary);
    void updateEqualizerPresetsFromDictionary(const QVariant &dictionary);

    // ---- restoring playlists from a backup ----
    // Called from a background thread, which waits while node and song-list
    // work runs on the main context's queue. `items` restricts every backup
    // playlist to the selected entries (none: all).
    using BackupPlaylistRef = std::shared_ptr<PractyxCloudBackupPlaylist>;
    using BackupEntries = QList<std::shared_ptr<PractyxCloudBackupItem>>;
    void updateMediaPlaylistsFromCloud(const QList<BackupPlaylistRef> &playlists, const BackupEntries &items,
                                       bool autoImportIfNecessary, bool removeExtraSongsFromPlaylists,
                                       PractyxCloudRestoreStats &stats);
    void updateFromCloudResetItemsForPlaylists(const QList<BackupPlaylistRef> &playlists, const BackupEntries &items,
                                               bool clearRestorationValue);
    void updateFromCloudSetupStats(PractyxCloudRestoreStats &stats, const QList<BackupPlaylistRef> &playlists,
                                   const BackupEntries &items);
    void doUpdateMediaPlaylistsFromCloud(const QList<BackupPlaylistRef> &playlists, const BackupEntries &items,
                                         bool autoImportIfNecessary, bool removeExtraSongsFromPlaylists,
                                         const std::shared_ptr<CVLConfigData> &config, PractyxCloudRestoreStats &stats);
    void doUpdateMediaPlaylistFromCloud(const BackupPlaylistRef &playlist, const BackupEntries &items,
                                        bool autoImportIfNecessary, bool removeExtraSongsFromPlaylists,
                                        const std::shared_ptr<CVLConfigData> &config, PractyxCloudRestoreStats &stats);
    // The node of a backup playlist: found by ID (renamed to the backup's
    // name), else made under its parent's node; on the configuration's queue.
    Playlist mediaPlaylistForCloudPlaylist(const BackupPlaylistRef &playlist,
                                           const std::shared_ptr<CVLConfigData> &config,
                                           PractyxCloudRestoreStats &stats);
    // The backup playlist's songs first, in its order; the node's others after.
    void doMediaPlaylistContainsSongsFromCloudPlaylist(const Playlist &node, const BackupPlaylistRef &playlist,
                                                       const BackupEntries &items, bool autoImportIfNecessary,
                                                       bool removeExtraSongsFromPlaylists,
                                                       PractyxCloudRestoreStats &stats);
    // A backup playlist's entries, restricted to the selected ones in its order.
    static BackupEntries cloudEntriesOf(const BackupPlaylistRef &playlist, const BackupEntries &selected);

    // ---- import batches ----
    using TaskRef = std::shared_ptr<CVLTask>;
    using TaskBlock = std::function<void(const TaskRef &)>;
    // Batch flags.
    static constexpr quint64 kImportFlagDeleteSources = 1; // side files once applied
    static constexpr quint64 kImportFlagFoldersAndSubfolders = 2;
    static constexpr quint64 kImportFlagFolderOnly = 4;
    static constexpr quint64 kImportFlagNoTargetPlaylist = 8;
    // The remembered answer of "File Exists".
    static constexpr quint64 kImportAllAsk = 0;
    static constexpr quint64 kImportAllReplace = 1;
    static constexpr quint64 kImportAllAdd = 2;
    static constexpr quint64 kImportAllSkip = 3;
    static constexpr quint64 kImportAllKeepBoth = 4;
    QList<TaskRef> tasks() const;
    TaskRef importFileURLs(const QList<QUrl> &urls, const Playlist &target, int mildType, quint64 flags,
                           TaskBlock stateChange);
    TaskRef importFileAtURL(const QUrl &url, const QVariantMap &extraInfo, quint64 flags, TaskBlock stateChange);
    TaskRef importTaskInitForURLs(const QList<QUrl> &urls, quint64 flags, TaskBlock stateChange);
    // Sorts the files into the batch; each folder dropped becomes a playlist
    // folder ("folder only": with a playlist of its name and no subfolders).
    void importSetupData(const TaskRef &task, const QList<QUrl> &urls, const Playlist &target, int mildType);
    bool importMayRecurseForImportIntoPlaylist(const Playlist &playlist);
    void runImport(const TaskRef &task);
    void importNextMediaFileInImportTask(const TaskRef &task);
    bool importIncrementNumberOfItemsDoneInTask(const TaskRef &task);
    void importCompleted(const TaskRef &task);
    // A failure named with a reason in `reasons` is followed by it.
    static QString importAddToResults(const QString &text, quint64 successCount, const QString &successFormat,
                                      const QList<QUrl> &failureURLs, const QString &failureMessage,
                                      const QHash<QUrl, QString> &reasons = {});
    void cancelTask(const TaskRef &task);
    // One media file of a batch; the result block runs once, perhaps after
    // the user answered "File Exists".
    void importMediaAtURL(const QUrl &sourceURL, const QVariantMap &extraInfo, const TaskRef &task,
                          TaskBlock resultBlock);
    void renameAndImport(const QUrl &sourceURL, const QUrl &outputURL, const Song &otherMild,
                         const QVariantMap &extraInfo, TaskBlock resultBlock, const TaskRef &task);
    // On the context's queue.
    Song doImportMediaItemAtURL(const QUrl &sourceURL, const QVariantMap &extraInfo, pf::Error *error,
                                const Context &context);
    // A file name from outside (a download's suggestion, a settings file) as
    // a plain name: null for "", ".", "..", a path or a NUL; control
    // characters are dropped.
    static QString safeImportFileName(const QString &name);
    // Where the source's copy goes: always directly in our folder.
    QUrl importOutputURL(const QUrl &sourceURL, unsigned mildType, const QString &fileName);
    // A song whose import the end of the last run cut off (see the start-up pass).
    bool importCutOffByTheLastRun(CVLMediaItemLocalData &s);

    // ---- key-value observation ----
    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

private:
    explicit CVLMediaController(Setup setup, bool shared);
    // The program's container: the group container, else its data folder.
    QString containerDirectory() const;
    // The path in the current container of a path that lay in an earlier
    // place of it; empty for any other path.
    QString rebasedPathInContainer(const QString &path) const;
    bool recoverMediaFile(const QFileInfo &entry, bool treatCAFasRecording,
                          const std::shared_ptr<pf::ManagedObjectContext> &context,
                          std::shared_ptr<CVLIMediaQuery> &query);
    [[nodiscard]] QString descriptionOfMediaItem(const std::shared_ptr<CVLIMediaItem> &item);
    void showRelinkAlert(const Song &song, const std::shared_ptr<CVLIMediaItem> &item, const QString &title,
                         const QString &message);
    void init();
    void installHooks();
    void removeHooks();
    void configurationSetUp(CVLConfigData &config);
    // The steps of the set-up; each answers whether it changed the configuration.
    bool upgradeConfigurationVersions(CVLConfigData &config);
    bool setUpPlaylistNodes(CVLConfigData &config);
    bool setUpParameterSets(CVLConfigData &config);
    bool setUpMarkLabelPresets(CVLConfigData &config);
    bool setUpEqualizers(CVLConfigData &config);
    void runMaintenance(const std::shared_ptr<CVLConfigData> &config, qint64 redoAnalysis);
    // The start-up pass over every song, a slice of songs per turn of the main
    // thread; answers whether it changed anything.
    bool maintainSongs(const std::shared_ptr<pf::ManagedObjectContext> &m, qint64 redoAnalysis,
                       QList<std::shared_ptr<CVLMediaItemLocalData>> &interrupted);
    void coreDataErrorNotification(const pf::Notification &notification);
    void mildPersistentIDChangeNotification(const pf::Notification &notification);
    void registerConfigData(const std::shared_ptr<CVLConfigData> &config,
                            const std::shared_ptr<pf::ManagedObjectContext> &context);
    QVariantList markLabelPresets() const;
    // The playlists group (when `withGroup`) and what lies below it, folders included.
    QList<Playlist> listingBelowPlaylistsGroup(bool includePlaylists, bool includeEmptyFolders, bool withGroup);
    // A parsed template kept by name.
    pf::Predicate cachedPredicate(const QString &name, const QString &format);

    Setup m_setup;
    const bool m_shared;
    std::shared_ptr<CVLFileManager> m_fileManager;
    std::shared_ptr<CVLPersistentIDManager> m_registry;
    std::shared_ptr<pf::UserDefaults> m_defaults;
    std::shared_ptr<CVLStoreStack> m_stack;
    std::shared_ptr<CVLCoreDataManager> m_coreDataManager;

    bool m_oneTimeFileSystemCleanup = false;
    qint64 m_redoAnalysisAtStart = 0;

    std::recursive_mutex m_mpMediaLibraryLock;
    mutable std::mutex m_configDataLock;
    mutable std::mutex m_pidCacheLock;
    mutable std::mutex m_statusLock;
    int m_status = StatusNone;

    // Keyed by the object's address and held weakly: an entry dies with its
    // context (configuration object) and is never served for another object
    // that later takes the same address.
    struct ConfigEntry {
        std::weak_ptr<pf::ManagedObjectContext> context;
        std::shared_ptr<CVLConfigData> config;
    };
    std::map<const void *, ConfigEntry> m_configDataPerMoc;
    std::optional<pf::ManagedObjectID> m_configDataObjectID;
    struct CacheEntry {
        std::weak_ptr<pf::Object> config;
        std::shared_ptr<const PersistentIDCache> cache;
    };
    std::map<const void *, CacheEntry> m_pidCachePerConfigData;

    QList<QVariant> m_mediaItemViewPersistentIDs;
    std::atomic<bool> m_saveFailureHandled{false};
    std::shared_ptr<pf::Object> m_notificationObservers[2];
    std::unique_ptr<QTimer> m_libraryChangeTimer;
    std::optional<pf::Notification> m_pendingMediaLibraryNotification;
    bool m_hooksInstalled = false;
    std::atomic<bool> m_ranFileSystemRecovery{false};
    mutable std::mutex m_predicateLock;
    // Songs moving per playlist, keyed by the playlist's address and holding
    // it weakly; guarded only around its own reads and writes.
    struct MovingEntry {
        std::weak_ptr<pf::Object> container;
        QList<Song> songs;
    };
    mutable std::mutex m_objectsMovingLock;
    std::map<const void *, MovingEntry> m_objectsMovingPerContainer;
    mutable std::once_flag m_playlistSortDescriptorsMade;
    mutable pf::SortDescriptor m_mediaPlaylistSortDescriptorAscending;
    mutable pf::SortDescriptor m_mediaPlaylistSortDescriptorDescending;
    mutable pf::Predicate m_filterTemplate;
    std::map<QString, pf::Predicate> m_predicateDictionary;
    // Every batch that ran, until cancelTask removes it.
    mutable std::mutex m_tasksLock;
    QList<std::shared_ptr<CVLTask>> m_tasks;
};
