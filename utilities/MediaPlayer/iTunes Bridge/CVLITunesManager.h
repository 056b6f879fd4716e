#pragma once
// The single manager of the synced music library: its connection state, kept
// across runs, the in-memory copy of the library that syncs fill, the lists
// the program reads from it, and the notifications and observer blocks
// through which it reports. The program calls it on the main thread; sync
// work runs on its own serial queue and reports on the main queue.
#include "CVLAlbum.h"
#include "CVLArtist.h"
#include "CVLIMediaPlayer.h"
#include "CVLMediaItem.h"
#include "CVLPlaylist.h"
#include "Error.h"
#include "ITunesCache.h"
#include "Object.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CVLIMILD;
class IMediaController;
namespace pf {
class DispatchQueue;
class MusicLibrary;
struct MusicLibraryItem;
struct MusicLibraryPlaylist;
} // namespace pf

class CVLIMEDIAPLAYER_EXPORT CVLITunesManager : public pf::Object {
public:
    // The connection state; its raw values are what the defaults keep.
    enum class State : qint64 {
        neverConnected = 0,
        connected = 1,
        connectionFailed = 2, // the library could not be opened
        disconnected = 3,     // by the user
    };
    // None for a raw value outside 0–3.
    [[nodiscard]] static std::optional<State> stateFromRawValue(qint64 rawValue);

    struct CVLIMEDIAPLAYER_EXPORT NotificationName {
        static QString SyncStart() { return QStringLiteral("SyncStart"); }
        // User info "event": a CVLSyncEvent.
        static QString SyncEvent() { return QStringLiteral("SyncEvent"); }
        // User info NotificationUserInfo::SyncResult(): a SyncResult, after a
        // sync; none when a disconnection ends the syncing.
        static QString SyncStop() { return QStringLiteral("SyncStop"); }
        // User info: the new and old raw state under pf's change keys.
        static QString StateChanged() { return QStringLiteral("StateChanged"); }
        static QString AutoSyncChanged() { return QStringLiteral("AutoSyncChanged"); }
    };
    struct CVLIMEDIAPLAYER_EXPORT NotificationUserInfo {
        static QString SyncResult() { return QStringLiteral("SyncResult"); }
        // Not the key of the event itself, which travels under "event".
        static QString SyncEvent() { return QStringLiteral("SyncEvent"); }
    };
    // The key of the event in "SyncEvent" notifications.
    static QString syncEventUserInfoKey() { return QStringLiteral("event"); }

    static QString stateUserDefaultsKey() { return QStringLiteral("CVLITunesManagerState"); }
    static QString UserDefaultsITunesAutoSyncKey() { return QStringLiteral("UserDefaultsITunesAutoSync"); }
    static QString UserDefaultsITunesTimeoutSyncKey() { return QStringLiteral("UserDefaultsITunesTimeoutSync"); }
    // Playlists of these names are the library's own views by media kind.
    static const QStringList &mediaKindPlaylistNames();
    static constexpr int firstSyncSwitch = 0;
    static constexpr qint64 millisecondsPerSecond = 1000;
    static QString logModuleName() { return QStringLiteral("iTunesManager"); }
    static constexpr double foregroundingDelay = 2.25;
    // Distinguished kinds of the library's special playlists (4 twice, as kept).
    static const QList<quint64> &specialPlaylistTypes();

    // One line of the manager's log.
    static void log(const QString &message);

    // The program's manager, made on first use and kept for the process.
    static CVLITunesManager &sharedInstance();
    // A manager of its own, for tests: restored from the defaults like the shared one.
    [[nodiscard]] static std::shared_ptr<CVLITunesManager> create();
    ~CVLITunesManager() override;

    // What opens the library when connecting; tests stand in failures.
    using LibraryOpener = std::function<pf::Result<std::shared_ptr<pf::MusicLibrary>>()>;
    static void setLibraryOpener(LibraryOpener opener);
    // The library of the last successful connection, kept when disconnected.
    [[nodiscard]] static std::shared_ptr<pf::MusicLibrary> connectedLibrary();

    // ---- state and connection ----

    [[nodiscard]] qint64 state() const { return qint64(m_state.load()); }
    // Every assignment, also of the same value, posts "StateChanged" on the
    // calling thread, logs and stores the raw value.
    void setState(State state);
    [[nodiscard]] bool isConnected() const { return m_state.load() == State::connected; }
    [[nodiscard]] bool isDisconnected() const { return m_state.load() == State::disconnected; }
    // False only while the defaults keep "disconnected".
    [[nodiscard]] bool shouldReconnectAtStartup() const;
    // Opens the library and keeps the controller; nothing while connected.
    // The block is not called.
    void connectWithBlock(const std::function<void()> &block, std::shared_ptr<IMediaController> mediaController);
    // Ends the connection: cancels the queued sync, empties the cache, calls
    // the observers and posts "SyncStop". Nothing while disconnected.
    void disconnect();
    // Connects when disconnected, else disconnects.
    void toggleConnectionWithMediaController(std::shared_ptr<IMediaController> mediaController);
    [[nodiscard]] std::shared_ptr<IMediaController> mediaController() const;

    [[nodiscard]] bool isSyncing() const { return m_isSyncing; }
    // Every assignment drops the foregrounding timer.
    void setIsSyncing(bool syncing);
    [[nodiscard]] bool isDirty() const { return m_isDirty; }
    void setIsDirty(bool dirty) { m_isDirty = dirty; }

    // ---- the synced library (empty until a sync ends) ----

    [[nodiscard]] QList<std::shared_ptr<CVLMediaItem>> mediaItems() const;
    [[nodiscard]] QList<std::shared_ptr<CVLMediaItem>> songMediaItems() const;
    // Without the media-kind and special playlists, by name ignoring case.
    [[nodiscard]] QList<std::shared_ptr<CVLPlaylist>> playlists() const;
    // Each artist name once (case counts), in the items' order; items
    // without an artist give none.
    [[nodiscard]] QList<CVLArtist> artists() const;
    // Each album title once, "Unknown Album" for items without; no real
    // artist or count.
    [[nodiscard]] QList<CVLAlbum> albums() const;
    // Either reading of the ID's 64 bits.
    [[nodiscard]] std::shared_ptr<CVLPlaylist> playlist(const QVariant &persistentID) const;
    [[nodiscard]] std::shared_ptr<CVLMediaItem> mediaItem(const QVariant &persistentID) const;
    // The items with one of the IDs, in the cache's order, each once.
    [[nodiscard]] QList<std::shared_ptr<CVLMediaItem>> filteredMediaItems(const QVariantList &persistentIDs) const;
    [[nodiscard]] QList<std::shared_ptr<CVLMediaItem>> filteredMediaItemsByArtist(const CVLArtist &artist) const;
    // Matches the title only: albums of one name by several artists merge.
    [[nodiscard]] QList<std::shared_ptr<CVLMediaItem>> filteredMediaItemsByAlbum(const CVLAlbum &album) const;
    [[nodiscard]] QList<CVLAlbum> albumsWith(const CVLArtist &artist) const;
    // Exact, case-sensitive.
    [[nodiscard]] static bool isMediaKindPlaylistName(const QString &name);
    [[nodiscard]] static bool isMediaKindPlaylistName(const pf::MusicLibraryPlaylist &playlist);

    // ---- notifications and observers ----

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // The clock the sync-event throttle reads; empty: the system's.
    void setClock(Clock clock);
    // At most one "SyncEvent" each 0.1 s unless forced; posted later on the
    // main queue. Returns whether this one goes out.
    bool notifySyncEvent(const QString &eventName, bool force, qint64 total, qint64 current,
                         const QString &title = QString());
    [[nodiscard]] bool shouldNotify(bool force, std::chrono::system_clock::time_point now) const;
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point> lastNotifcationDate() const
    {
        return m_lastNotifcationDate;
    }
    // Keeps the block for the object (a later one replaces it) and calls it
    // once now. Called again at each disconnection and each end of a sync.
    // The object is only named, never held.
    void addObserver(const void *object, std::function<void()> block);
    [[nodiscard]] static QString observerKey(const void *object);
    [[nodiscard]] int observerCount() const { return int(m_observers.size()); }

    // ---- sync machinery ----

    // A queued piece of sync work that can be called off before it starts.
    class CVLIMEDIAPLAYER_EXPORT WorkItem {
    public:
        explicit WorkItem(std::function<void()> block) : m_block(std::move(block)) {}
        void cancel() { m_cancelled.store(true); }
        [[nodiscard]] bool isCancelled() const { return m_cancelled.load(); }
        // Runs the block unless cancelled.
        void perform();

    private:
        std::function<void()> m_block;
        std::atomic<bool> m_cancelled{false};
    };
    // The serial queue "iTunesManagerBackgroundQueue".
    [[nodiscard]] const std::shared_ptr<pf::DispatchQueue> &backgroundQueue() const { return m_backgroundQueue; }
    // Queues the block on the background queue as the current work item.
    std::shared_ptr<WorkItem> queueWorkItem(std::function<void()> block);
    [[nodiscard]] std::shared_ptr<WorkItem> dispatchWorkItem() const { return m_dispatchWorkItem; }
    [[nodiscard]] ITunesCache &iTunesCache() { return m_iTunesCache; }
    [[nodiscard]] const ITunesCache &iTunesCache() const { return m_iTunesCache; }
    // Calls every observer block, on the calling thread.
    void callObservers();

    // ---- the sync ----

    using Block = std::function<void()>;
    using ItemIndex = QHash<quint64, std::shared_ptr<CVLMediaItem>>;
    using PlaylistIndex = QHash<quint64, std::shared_ptr<CVLPlaylist>>;
    // Queues a sync of the whole library and returns at once. The block runs
    // on the main thread once the cache was replaced, before the observers
    // and "SyncStop"; a run that stops early never calls it.
    void syncWithBlock(Block block);
    // The same: every run reads the whole library, whatever the list names.
    void syncPersistentIDsWithPersistentIDs(const QVariantList &persistentIDs, Block block);
    // New items for the library's entries of kinds the sync leaves out, read
    // now on the calling thread; the cache is neither read nor changed.
    [[nodiscard]] QList<std::shared_ptr<CVLMediaItem>> getFilteredMediaItems() const;

    // The steps of a run, in the order they are taken. Stand-ins override
    // them to fail or to hold a run at one step.
    virtual void updateStatusOfMediaItem(CVLMediaItem &item, IMediaController *controller);
    [[nodiscard]] virtual CVLStatusCode statusForMediaItem(IMediaController *controller, const CVLMediaItem &item,
                                                           const CVLIMILD *record);
    [[nodiscard]] virtual CVLStatusCode statusCodeForMILDStatus(qint64 mildStatus);
    [[nodiscard]] virtual PlaylistIndex syncPlaylists(const pf::MusicLibrary &library, QList<pf::Error> &errors,
                                                      IMediaController *controller, const ItemIndex &items);
    [[nodiscard]] virtual std::shared_ptr<CVLPlaylistItem>
    makePlaylistItem(quint64 position, const std::shared_ptr<CVLMediaItem> &item, QList<pf::Error> &errors);
    // None for a kind the sync leaves out, or when making the item threw.
    [[nodiscard]] virtual std::shared_ptr<CVLMediaItem>
    makeMediaItem(const pf::MusicLibraryItem &record, QList<pf::Error> &errors, IMediaController *controller);
    [[nodiscard]] virtual ItemIndex syncMediaItems(const pf::MusicLibrary &library, QList<pf::Error> &errors,
                                                   IMediaController *controller);
    virtual void queueSync(const QVariantList &persistentIDs, Block block);
    // One queued run, on the background queue.
    virtual void runSync(const QVariantList &persistentIDs, Block block);
    // The end of a run, on the main thread: the cache replaced in one step.
    virtual void finishSync(const QDateTime &started, const QDateTime &completed, const QList<pf::Error> &errors,
                            const Block &block, const ItemIndex &items, const PlaylistIndex &playlists);

    // ---- automatic sync ----

    // A one-shot timer on the main thread.
    class CVLIMEDIAPLAYER_EXPORT Timer {
    public:
        virtual ~Timer() = default;
        virtual void invalidate() = 0;
    };
    // Makes and starts a timer that calls `fire` once after `delay`.
    using TimerScheduler = std::function<std::shared_ptr<Timer>(std::chrono::milliseconds delay, Block fire)>;
    // Tests stand in their own timers; empty: QTimer on the calling thread.
    void setTimerScheduler(TimerScheduler scheduler);
    // The longest single wait of the re-engage timer: a QTimer counts int
    // milliseconds, and a wall-clock date is checked again after each step.
    static constexpr std::chrono::milliseconds maximumTimerStep{std::chrono::hours(24)};

    [[nodiscard]] bool hasAttemptedFirstSync() const { return m_hasAttemptedFirstSync; }
    [[nodiscard]] bool isAutoSyncEnabled() const;
    // Every assignment, also of the same value: stores it, ends an armed
    // time-out, posts "AutoSyncChanged" and, for true, triggers.
    void setIsAutoSyncEnabled(bool enabled);
    // The stored re-engage time while it lies ahead; invalid otherwise.
    [[nodiscard]] QDateTime autoSyncReengageTime() const;
    // Invalid removes the stored time. No notification.
    void setAutoSyncReengageTime(const QDateTime &time);
    [[nodiscard]] bool isAutoSyncDelayActive() const { return bool(m_reenabledSyncTimer); }
    void initializeAutoSync();
    void triggerAutoSync();
    void clearAutoSyncTimeout();
    void tripAutoSyncTimeout();
    void beginAutoSyncTimeoutWithInterval(double seconds);
    // The program becomes active.
    void pokeAutoSync();
    [[nodiscard]] const std::shared_ptr<Timer> &practyxForegroundingTimer() const
    {
        return m_practyxForegroundingTimer;
    }
    void setPractyxForegroundingTimer(std::shared_ptr<Timer> timer) { m_practyxForegroundingTimer = std::move(timer); }
    // Stops and drops the foregrounding timer, if any.
    virtual void clearPractyxForegroundingTimer();
    // Now plus the interval while auto-sync is on; invalid otherwise.
    [[nodiscard]] QDateTime autoSyncReengageTimeWithInterval(double seconds) const;
    void setAutoSyncTimeoutUntil(const QDateTime &date);
    void startPractyxForegroundingTimer();
    // The log's form of a date: "2021-03-04 05:06:07 +0000".
    [[nodiscard]] static QString dateDescription(const QDateTime &date);

protected:
    CVLITunesManager();
    // The library a run reads: the connected one.
    [[nodiscard]] virtual std::shared_ptr<pf::MusicLibrary> libraryForSync() const { return connectedLibrary(); }

private:
    // Raw values outside 0–3, text, dates and lists all read as "never connected".
    static State storedState();
    void postStateChanged(State oldState, State newState);
    std::chrono::system_clock::time_point now() const;
    [[nodiscard]] QDateTime currentDate() const;
    [[nodiscard]] std::shared_ptr<IMediaController> controllerForRun() const;
    [[nodiscard]] std::shared_ptr<Timer> scheduleTimer(std::chrono::milliseconds delay, Block fire);
    void setReenabledSyncTimer(std::shared_ptr<Timer> timer);
    void armReengageStep(const std::weak_ptr<Timer> &owner, const QDateTime &date);
    void postAutoSyncChanged();

    std::shared_ptr<pf::DispatchQueue> m_backgroundQueue;
    std::shared_ptr<WorkItem> m_dispatchWorkItem;
    ITunesCache m_iTunesCache;
    std::shared_ptr<IMediaController> m_mediaController;
    mutable std::mutex m_controllerLock; // the run reads the controller off the main thread
    std::atomic<State> m_state{State::neverConnected};
    bool m_hasAttemptedFirstSync = false;
    std::shared_ptr<Timer> m_practyxForegroundingTimer;
    bool m_isSyncing = false;
    bool m_isDirty = false;
    QHash<QString, std::function<void()>> m_observers;
    std::optional<std::chrono::system_clock::time_point> m_lastNotifcationDate;
    std::shared_ptr<Timer> m_reenabledSyncTimer;
    Clock m_clock;
    TimerScheduler m_timerScheduler;
};
