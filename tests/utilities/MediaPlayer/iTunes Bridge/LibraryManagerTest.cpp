// The library manager: its names, its cache, its connection state kept in
// the defaults, the lists it answers from the synced copy, its notifications
// and observer blocks, the sync records and the bridge's console log.
#include "BridgeTestSupport.h"
#include "CVLIMediaPlayerConstants.h"
#include "CVLITunesManager.h"
#include "CVLSyncEvent.h"
#include "DispatchQueue.h"
#include "IMediaController.h"
#include "ITunesCache.h"
#include "Logger.h"
#include "MusicLibrary.h"
#include "NotificationCenter.h"
#include "SyncResult.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace librarymanagertest {

using State = CVLITunesManager::State;
using namespace std::chrono_literals;

// The store is shared by the whole process, so a state saved by one test would be read by the next
// manager made. The fixture therefore clears the key before and after each test.
std::shared_ptr<pf::UserDefaults> defaults()
{
    return pf::UserDefaults::standardUserDefaults();
}

using bridgetestsupport::StdoutCapture;

// What the manager announced: each notification with its sender, the state
// change's old and new values, whether it had user info, and the thread.
struct Heard {
    QString name;
    // Kept as a bare pointer, for comparing addresses only; it does not keep the sender alive.
    const pf::Object *sender = nullptr;
    // This and the new value stay invalid variants when the notification carries no change, as
    // with SyncStop.
    QVariant oldState;
    QVariant newState;
    QVariantMap userInfo;
    bool onMainThread = false;
};

// Collects the notifications of one manager in the order they arrive. The callback holds this
// object's address, so the object must stay where it is; the mutex member already rules out
// copying and moving.
class Recorder {
public:
    // Registers for one sender, so other managers in the process are not heard. The manager has to
    // exist first, which means that whatever it posts while being made needs another observer.
    explicit Recorder(const CVLITunesManager &manager)
    {
        using Names = CVLITunesManager::NotificationName;
        for (const QString &name : {Names::StateChanged(), Names::SyncStop(), Names::SyncStart(), Names::SyncEvent()})
            pf::NotificationCenter::defaultCenter().addObserver(
                &m_token,
                [this](const pf::Notification &n) {
                    // The callback runs on whichever thread posts, while the test reads from its
                    // own, so both sides take the lock.
                    std::lock_guard lock(m_lock);
                    // A missing key yields an invalid variant here, so one line serves all four
                    // kinds of notification.
                    m_heard.push_back({n.name, n.sender, n.userInfo.value(pf::kKeyValueChangeOldKey),
                                       n.userInfo.value(pf::kKeyValueChangeNewKey), n.userInfo,
                                       pf::DispatchQueue::isMainThread()});
                },
                name, &manager);
    }
    // Runs before the members are destroyed, so the centre has dropped the callback by the time
    // the list and the lock go away.
    ~Recorder() { pf::NotificationCenter::defaultCenter().removeObserver(&m_token); }
    // Hands over the list and leaves an empty one behind, so each call returns only what was heard
    // since the previous call.
    std::vector<Heard> take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_heard, {});
    }
    // Looks without emptying the list, which lets a test poll for arrivals and still take them
    // afterwards.
    size_t count()
    {
        std::lock_guard lock(m_lock);
        return m_heard.size();
    }

private:
    // Its address is the identity under which all four registrations are made, and one removal
    // ends them together.
    pf::Object m_token;
    std::mutex m_lock;
    std::vector<Heard> m_heard;
};

// Replaces the way the manager opens its library, so that a test decides whether connecting works
// and which library object comes back.
class LibraryManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults()->removeObjectForKey(CVLITunesManager::stateUserDefaultsKey());
        // The opener reads both fixture fields at the moment of connecting, not now, so a test can
        // switch between failure and success, or change the library, between two attempts.
        CVLITunesManager::setLibraryOpener([this]() -> pf::Result<std::shared_ptr<pf::MusicLibrary>> {
            if (failWith)
                return *failWith;
            return library;
        });
    }
    void TearDown() override
    {
        // The opener is static and holds the fixture's address, so it has to be taken out before
        // the fixture is destroyed.
        CVLITunesManager::setLibraryOpener({});
        defaults()->removeObjectForKey(CVLITunesManager::stateUserDefaultsKey());
    }
    // Brings a new manager into the wanted state whatever the defaults hold at that moment, since
    // create() may start it as disconnected.
    std::shared_ptr<CVLITunesManager> managerInState(State state)
    {
        auto manager = CVLITunesManager::create();
        // Assigning an equal state would still announce, log and store it, so the assignment is
        // made only when the state differs.
        if (manager->state() != qint64(state))
            manager->setState(state);
        return manager;
    }

    // Compared by identity: a test tells which opening took effect by the object that the manager
    // ends up with.
    std::shared_ptr<pf::MusicLibrary> library = std::make_shared<pf::MusicLibrary>();
    // While it is empty the opener succeeds; once set, each attempt to connect fails with this
    // error.
    std::optional<pf::Error> failWith;
};

// A timer that only records that it was called off.
struct StubTimer : CVLITunesManager::Timer {
    void invalidate() override { invalidated = true; }
    bool invalidated = false;
};

// The program's callback object, only stored here.
class StandInController : public IMediaController {
public:
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return nullptr; }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return 0; }
};

// ---- names ----

TEST(LibraryManagerNames, ConstantsStateAndNotificationNames)
{
    // The values are fixed strings that do not always follow the constant's name:
    // AlbumPersistentID is "albumPID" and SyncingMediaItems is "Tunes". Several constants share
    // "persistentID", so a value alone does not tell which one was used.
    const std::pair<QString, const char *> constants[] = {
        {CVLIMediaEntityPropertyPersistentID, "persistentID"},
        {CVLIMediaItemPropertyPersistentID, "persistentID"},
        {CVLIMediaItemPropertyMediaType, "mediaType"},
        {CVLIMediaItemPropertyAlbumTitle, "albumTitle"},
        {CVLIMediaItemPropertyAlbumPersistentID, "albumPID"},
        {CVLIMediaItemPropertyArtistPersistentID, "artistPID"},
        {CVLIMediaItemPropertyAlbumArtist, "albumArtist"},
        {CVLIMediaItemPropertyAlbumArtistPersistentID, "albumArtistPID"},
        {CVLIMediaItemPropertyGenrePersistentID, "genrePID"},
        {CVLIMediaItemPropertyComposerPersistentID, "composerPID"},
        {CVLIMediaItemPropertyPlaybackDuration, "playbackDuration"},
        {CVLIMediaItemPropertyDiscNumber, "discNumber"},
        {CVLIMediaItemPropertyDiscCount, "discCount"},
        {CVLIMediaItemPropertyArtwork, "artwork"},
        {CVLIMediaItemPropertyIsCompilation, "isCompilation"},
        {CVLIMediaItemPropertyReleaseDate, "releaseDate"},
        {CVLIMediaItemPropertyComments, "comments"},
        {CVLIMediaItemPropertyIsCloudItem, "isCloudItem"},
        {CVLIMediaItemPropertyPodcastTitle, "podcastTitle"},
        {CVLIMediaItemPropertyPodcastPersistentID, "podcastPID"},
        {CVLIMediaItemPropertyPlayCount, "playCount"},
        {CVLIMediaItemPropertySkipCount, "skipCount"},
        {CVLIMediaItemPropertyRating, "rating"},
        {CVLIMediaItemPropertyLastPlayedDate, "lastPlayedDate"},
        {CVLIMediaItemPropertyUserGrouping, "userGrouping"},
        {CVLIMediaItemPropertyBookmarkTime, "bookmarkTime"},
        {CVLIMediaPlaylistPropertyPersistentID, "persistentID"},
        {CVLIMediaPlaylistPropertyName, "name"},
        {CVLIMediaPlaylistPropertyPlaylistAttributes, "playlistAttributes"},
        {CVLIMediaPlaylistPropertySeedItems, "seedItems"},
        {CVLIMediaPlaylistPropertyParentPersistentID, "parentPersistentID"},
        {CVLIMediaPlaylistPropertyIsFolder, "isFolder"},
        {CVLINowPlayingInfoPropertyPlaybackRate, "CVLINowPlayingInfoPropertyPlaybackRate"},
        {CVLINowPlayingInfoPropertyChapterCount, "CVLINowPlayingInfoPropertyChapterCount"},
        {CVLIMusicPlayerControllerVolumeDidChangeNotification, "CVLIMusicPlayerControllerVolumeDidChangeNotification"},
        {CVLIMediaLibraryPrivateDidChangeNotification, "CVLIMediaLibraryPrivateDidChangeNotification"},
        {CVLParsingServiceException, "CVLParsingServiceException"},
        {CVLITunesManager::stateUserDefaultsKey(), "CVLITunesManagerState"},
        {CVLITunesManager::logModuleName(), "iTunesManager"},
        {CVLITunesManager::UserDefaultsITunesAutoSyncKey(), "UserDefaultsITunesAutoSync"},
        {CVLITunesManager::UserDefaultsITunesTimeoutSyncKey(), "UserDefaultsITunesTimeoutSync"},
        {CVLITunesManager::NotificationName::SyncStart(), "SyncStart"},
        {CVLITunesManager::NotificationName::SyncStop(), "SyncStop"},
        {CVLITunesManager::NotificationName::SyncEvent(), "SyncEvent"},
        {CVLITunesManager::NotificationName::StateChanged(), "StateChanged"},
        {CVLITunesManager::NotificationName::AutoSyncChanged(), "AutoSyncChanged"},
        {CVLITunesManager::NotificationUserInfo::SyncResult(), "SyncResult"},
        {CVLITunesManager::NotificationUserInfo::SyncEvent(), "SyncEvent"},
        {SyncEventName::SyncingPlaylists(), "Playlists"},
        {SyncEventName::SyncingMediaItems(), "Tunes"},
    };
    for (const auto &[constant, value] : constants)
        EXPECT_EQ(constant, QLatin1String(value));
    EXPECT_EQ(CVLITunesManager::mediaKindPlaylistNames(),
              (QStringList{"Music", "Movies", "TV Shows", "Podcasts", "iTunesU", "Books"}));
    // Compared as a list, so the order and the second 4 are part of what is expected.
    EXPECT_EQ(CVLITunesManager::specialPlaylistTypes(), (QList<quint64>{1, 4, 2, 7, 26, 50, 51, 4, 53}));
    EXPECT_EQ(CVLITunesManager::firstSyncSwitch, 0);
    EXPECT_EQ(CVLITunesManager::millisecondsPerSecond, 1000);
    EXPECT_EQ(CVLITunesManager::foregroundingDelay, 2.25);

    // These numbers are what the defaults store, so renumbering the states would change the
    // meaning of values already saved. A number outside 0 to 3 gives no state at all rather than
    // the nearest one.
    const std::pair<qint64, std::optional<State>> states[] = {
        {-1, std::nullopt},           {0, State::neverConnected}, {1, State::connected},
        {2, State::connectionFailed}, {3, State::disconnected},   {4, std::nullopt},
    };
    for (const auto &[raw, state] : states)
        EXPECT_EQ(CVLITunesManager::stateFromRawValue(raw), state) << raw;

    // The bridge tags the main queue with its key when it is loaded.
    const void *key = CVLIMediaPlayer::kCVLMainQueueSpecificKey;
    ASSERT_NE(key, nullptr);
    // The value stored under the key is the key's own address, so code can ask a queue for it and
    // recognise the main one.
    EXPECT_EQ(pf::DispatchQueue::main()->getSpecific(key), key);
}

// ---- the cache ----

TEST(LibraryManagerCache, LooksUpEitherReadingOfAnIdAndHandsOutValues)
{
    ITunesCache cache;
    EXPECT_FALSE(cache.mediaItemForPersistentID(QVariant(quint64(5))));
    // The unsigned reading of -7 is 2^64 - 7 = 18446744073709551609. The same 64 bits may arrive
    // in a variant as signed or unsigned, and both must find the entry.
    const quint64 id = quint64(-7);
    auto item = std::make_shared<CVLMediaItem>(id, QStringLiteral("Song"));
    auto playlist = std::make_shared<CVLPlaylist>(id, QStringLiteral("List"));
    cache.setMediaItems({{id, item}});
    cache.setSongMediaItems({{id, item}});
    cache.setPlaylists({{id, playlist}});

    const QVariant readings[] = {QVariant(id), QVariant(qint64(-7))};
    for (const QVariant &reading : readings) {
        EXPECT_EQ(cache.mediaItemForPersistentID(reading), item) << reading.typeName();
        EXPECT_EQ(cache.playlistForPersistentID(reading), playlist) << reading.typeName();
    }
    // The text spells exactly the number the item is filed under, so it is refused for its type
    // and not for its value.
    EXPECT_FALSE(cache.mediaItemForPersistentID(QVariant(QStringLiteral("18446744073709551609"))))
        << "text is no persistent ID";

    // A reader keeps what it read when a sync replaces the dictionary.
    const ITunesCache::ItemDictionary read = cache.mediaItems();
    cache.setMediaItems({});
    EXPECT_EQ(read.value(id), item);

    // The items were emptied a moment ago, but the songs and playlists still hold one entry each,
    // so those two show that the call clears every dictionary.
    cache.removeAll();
    EXPECT_TRUE(cache.mediaItems().isEmpty());
    EXPECT_TRUE(cache.songMediaItems().isEmpty());
    EXPECT_TRUE(cache.playlists().isEmpty());
    EXPECT_FALSE(cache.playlistForPersistentID(QVariant(id)));

    // The first occurrence of each element stays and later ones go, with the order otherwise kept.
    EXPECT_EQ(uniqueElements(QStringList{"b", "a", "b", "c", "a"}), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(uniqueElements(QList<int>{}), QList<int>{});
    const ITunesCacheRecord<int> record(4);
    EXPECT_EQ(record.record(), 4);
    EXPECT_TRUE(record.created().isValid());
}

// ---- state and connection ----

TEST_F(LibraryManager, StartsFromTheStoredStateSilently)
{
    struct Row {
        const char *what;
        QVariant stored;
        State state;
        bool reconnect;
    };
    // Only the whole number 3 is taken over, because a user who disconnected should stay
    // disconnected. A stored 1 starts as never connected with a reconnection due. The text "3",
    // the list holding 3 and the date 3 s after the epoch would all yield 3 to a loose conversion,
    // and 1e300 fits no 64-bit integer.
    const Row rows[] = {
        {"nothing", QVariant(), State::neverConnected, true},
        {"never connected", QVariant(qint64(0)), State::neverConnected, true},
        {"connected", QVariant(qint64(1)), State::neverConnected, true},
        {"failed", QVariant(qint64(2)), State::neverConnected, true},
        {"disconnected", QVariant(qint64(3)), State::disconnected, false},
        {"out of range", QVariant(qint64(4)), State::neverConnected, true},
        {"negative", QVariant(qint64(-1)), State::neverConnected, true},
        {"text", QVariant(QStringLiteral("3")), State::neverConnected, true},
        {"huge", QVariant(1e300), State::neverConnected, true},
        {"date", QVariant(QDateTime::fromSecsSinceEpoch(3, Qt::UTC)), State::neverConnected, true},
        {"list", QVariant(QVariantList{3}), State::neverConnected, true},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(defaults()->setObject(row.stored, CVLITunesManager::stateUserDefaultsKey())) << row.what;
        // Declared inside the loop, so each row counts from zero.
        int changes = 0;
        pf::Object token;
        // No sender is named, because the manager to be watched does not exist yet. The observer
        // must be in place before create() to catch a post made during construction.
        pf::NotificationCenter::defaultCenter().addObserver(
            &token, [&](const pf::Notification &) { ++changes; }, CVLITunesManager::NotificationName::StateChanged());
        auto manager = CVLITunesManager::create();
        pf::NotificationCenter::defaultCenter().removeObserver(&token);
        EXPECT_EQ(manager->state(), qint64(row.state)) << row.what;
        EXPECT_EQ(manager->shouldReconnectAtStartup(), row.reconnect) << row.what;
        EXPECT_EQ(changes, 0) << row.what;
        // A value that was not accepted stays stored as it was: after the row with 4 the state is
        // 0 while the defaults still hold 4.
        EXPECT_EQ(defaults()->objectForKey(CVLITunesManager::stateUserDefaultsKey()), row.stored)
            << row.what << ": making the manager writes nothing";
    }
}

// Shows that setState does not compare: each call posts, logs and stores, even with the value
// already held. Callers that want silence have to check first, as managerInState does.
TEST_F(LibraryManager, EveryAssignmentAnnouncesLogsAndStores)
{
    auto manager = CVLITunesManager::create();
    Recorder heard(*manager);
    // Made after the manager and the recorder, so the captured text covers just the two
    // assignments.
    StdoutCapture out;
    manager->setState(State::neverConnected);
    manager->setState(State::disconnected);
    // Reading the text also puts standard output back, so messages from the checks below reach the
    // console.
    const QByteArray log = out.text();
    const auto got = heard.take();
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, QStringLiteral("StateChanged"));
    EXPECT_EQ(got[0].sender, manager.get());
    EXPECT_EQ(got[0].oldState, QVariant(qint64(0))) << "an equal value still announces";
    EXPECT_EQ(got[0].newState, QVariant(qint64(0)));
    EXPECT_EQ(got[1].oldState, QVariant(qint64(0)));
    EXPECT_EQ(got[1].newState, QVariant(qint64(3)));
    EXPECT_TRUE(log.contains(" M<iTunesManager>: didSet state 0 -> 0\n")) << log.constData();
    EXPECT_TRUE(log.contains(" M<iTunesManager>: didSet state 0 -> 3\n")) << log.constData();
    EXPECT_EQ(defaults()->objectForKey(CVLITunesManager::stateUserDefaultsKey()), QVariant(qint64(3)));
    EXPECT_FALSE(manager->shouldReconnectAtStartup()) << "follows the stored value";
    EXPECT_TRUE(manager->isDisconnected());
    // Stores 2 over the 3, and the answer about reconnecting at startup changes with it.
    manager->setState(State::connectionFailed);
    EXPECT_TRUE(manager->shouldReconnectAtStartup());
    EXPECT_FALSE(manager->isConnected());
}

// Takes one manager through a refused opening, a successful one and a call while connected, with
// the opener's answer changed in between.
TEST_F(LibraryManager, ConnectingFailsThenSucceedsAndIsIdleWhileConnected)
{
    auto manager = CVLITunesManager::create();
    auto first = std::make_shared<StandInController>();
    Recorder heard(*manager);
    // The last text is the error's description, which has to appear at the end of the log line.
    failWith = pf::Error::make(QStringLiteral("test"), 5, QStringLiteral("Access denied"));
    {
        StdoutCapture out;
        manager->connectWithBlock({}, first);
        EXPECT_TRUE(out.text().contains(" M<iTunesManager>: Error connecting to iTunes Access denied\n"));
    }
    EXPECT_EQ(manager->state(), qint64(State::connectionFailed));
    EXPECT_EQ(manager->mediaController(), first) << "kept though the library did not open";
    // The single notification is the change to the failed state. Taking it here also clears the
    // list, so the next check sees only the second attempt.
    ASSERT_EQ(heard.take().size(), 1u);

    // The next attempt goes straight from the failed state to connected, as the old value 2 and
    // the new value 1 show; no disconnection is needed in between.
    failWith.reset();
    manager->connectWithBlock({}, first);
    EXPECT_TRUE(manager->isConnected());
    EXPECT_EQ(CVLITunesManager::connectedLibrary(), library);
    const auto connected = heard.take();
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].oldState, QVariant(qint64(2)));
    EXPECT_EQ(connected[0].newState, QVariant(qint64(1)));

    // Connected: another controller and library are not taken, nothing is posted.
    const auto kept = library;
    // With another library waiting in the opener, a second opening would show up as a changed
    // connected library.
    library = std::make_shared<pf::MusicLibrary>();
    manager->connectWithBlock({}, std::make_shared<StandInController>());
    EXPECT_EQ(manager->mediaController(), first);
    EXPECT_EQ(CVLITunesManager::connectedLibrary(), kept);
    EXPECT_TRUE(heard.take().empty());
}

// Puts something into each part that a disconnection has to clear, with one piece of work still
// waiting, then disconnects twice.
TEST_F(LibraryManager, DisconnectingRunsOnceAndCallsOffQueuedWork)
{
    auto manager = CVLITunesManager::create();
    manager->iTunesCache().setMediaItems({{1, std::make_shared<CVLMediaItem>(1, QStringLiteral("Song"))}});
    manager->iTunesCache().setPlaylists({{2, std::make_shared<CVLPlaylist>(2, QStringLiteral("List"))}});
    manager->setIsSyncing(true);
    // Has to come after setIsSyncing, because each assignment there drops the timer and nothing
    // would be left for the disconnection to clear.
    manager->setPractyxForegroundingTimer(std::make_shared<StubTimer>());
    int calls = 0;
    manager->addObserver(this, [&] { ++calls; });
    // Registering already calls the block once, so the disconnection has to bring the count to 2.
    ASSERT_EQ(calls, 1);
    // Work queued behind a busy queue has not started when the user disconnects.
    std::atomic<bool> ran{false};
    // Holding the queue makes certain that the item has not started when it is cancelled;
    // otherwise the outcome would depend on timing.
    manager->backgroundQueue()->suspend();
    manager->queueWorkItem([&] { ran = true; });
    // Created only now, so that it hears the disconnection and nothing from the preparation.
    Recorder heard(*manager);

    manager->disconnect();
    manager->backgroundQueue()->resume();
    // The empty block queues up behind the cancelled item. When this call returns, the item has
    // had its turn, and ran can be read with a definite answer.
    manager->backgroundQueue()->sync([] {});
    EXPECT_FALSE(ran) << "a cancelled item that had not started never runs";
    EXPECT_TRUE(manager->dispatchWorkItem()->isCancelled()) << "the field keeps the item";
    EXPECT_TRUE(manager->isDisconnected());
    EXPECT_FALSE(manager->isSyncing());
    EXPECT_FALSE(manager->practyxForegroundingTimer());
    EXPECT_TRUE(manager->mediaItems().isEmpty());
    EXPECT_TRUE(manager->playlists().isEmpty());
    EXPECT_FALSE(manager->mediaItem(QVariant(quint64(1))));
    EXPECT_EQ(calls, 2);
    const auto got = heard.take();
    // The order matters as well: the new state is announced before the stop, so a listener to
    // SyncStop already finds the manager disconnected. The stop carries no sync result.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, QStringLiteral("StateChanged"));
    EXPECT_EQ(got[0].oldState, QVariant(qint64(0)));
    EXPECT_EQ(got[0].newState, QVariant(qint64(3)));
    EXPECT_EQ(got[1].name, QStringLiteral("SyncStop"));
    EXPECT_TRUE(got[1].userInfo.isEmpty());

    manager->disconnect();
    EXPECT_TRUE(heard.take().empty()) << "a second disconnection does nothing";
    EXPECT_EQ(calls, 2);
}

TEST_F(LibraryManager, ToggleConnectsOnlyWhenDisconnected)
{
    // Anything but disconnected toggles to disconnected. After a failed connection the first
    // toggle therefore does not retry; it takes a second one to connect.
    const std::pair<State, State> rows[] = {
        {State::neverConnected, State::disconnected},
        {State::connected, State::disconnected},
        {State::connectionFailed, State::disconnected},
        {State::disconnected, State::connected},
    };
    for (const auto &[from, to] : rows) {
        // The defaults are not cleared between rows. Each of the first three rows leaves 3 stored,
        // so the following manager starts out disconnected and is then moved to the row's state if
        // that differs.
        auto manager = managerInState(from);
        auto controller = std::make_shared<StandInController>();
        manager->toggleConnectionWithMediaController(controller);
        EXPECT_EQ(manager->state(), qint64(to)) << qint64(from);
        // The controller is taken over only on the way to connected; a toggle that disconnects
        // ignores the one passed in.
        EXPECT_EQ(manager->mediaController() == controller, to == State::connected) << qint64(from);
    }
}

TEST_F(LibraryManager, EverySyncingAssignmentDropsTheForegroundingTimer)
{
    // Counts the calls and then passes them on, so the real clearing still happens. This works
    // because setIsSyncing goes through the virtual method.
    struct Probe : CVLITunesManager {
        int clears = 0;
        void clearPractyxForegroundingTimer() override
        {
            ++clears;
            CVLITunesManager::clearPractyxForegroundingTimer();
        }
    };
    // Built directly, since create() hands out the base class and the override would not be there.
    auto probe = std::make_shared<Probe>();
    auto timer = std::make_shared<StubTimer>();
    probe->setPractyxForegroundingTimer(timer);
    probe->setIsSyncing(false);
    EXPECT_EQ(probe->clears, 1) << "also when the value stays";
    EXPECT_FALSE(probe->practyxForegroundingTimer());
    // The test's own pointer keeps the timer alive after the manager lets go of it. It shows that
    // the timer was called off and not merely forgotten.
    EXPECT_TRUE(timer->invalidated);
    probe->setIsSyncing(true);
    EXPECT_EQ(probe->clears, 2);
    EXPECT_TRUE(probe->isSyncing());
}

// ---- the lists ----

std::shared_ptr<CVLMediaItem> song(quint64 id, const QString &artist, const QString &album = QString())
{
    auto item = std::make_shared<CVLMediaItem>(id, QStringLiteral("Song %1").arg(id));
    // A null artist and an empty one are passed on as they are, because the lists treat them
    // differently: null means no artist, while the empty text is a name of its own.
    item->setArtist(artist);
    item->setAlbum(album);
    return item;
}

// The default kind 0 is not among the special types, so a playlist made without a kind can be left
// out only because of its name.
std::shared_ptr<CVLPlaylist> playlistNamed(quint64 id, const QString &name, quint64 distinguishedKind = 0)
{
    auto playlist = std::make_shared<CVLPlaylist>(id, name);
    playlist->setDistinguishedKind(distinguishedKind);
    return playlist;
}

// Keeps the order, so the sorting is checked together with the selection.
QStringList namesOf(const QList<std::shared_ptr<CVLPlaylist>> &playlists)
{
    QStringList names;
    for (const auto &playlist : playlists)
        names << playlist->name();
    return names;
}

// Without any sync the lists come back empty and the look-ups come back null, so callers need no
// separate check for a first sync.
TEST_F(LibraryManager, ListsAreEmptyBeforeTheFirstSync)
{
    auto manager = CVLITunesManager::create();
    EXPECT_TRUE(manager->mediaItems().isEmpty());
    EXPECT_TRUE(manager->songMediaItems().isEmpty());
    EXPECT_TRUE(manager->playlists().isEmpty());
    EXPECT_TRUE(manager->artists().isEmpty());
    EXPECT_TRUE(manager->albums().isEmpty());
    EXPECT_FALSE(manager->playlist(QVariant(quint64(1))));
    EXPECT_FALSE(manager->mediaItem(QVariant(quint64(1))));
    EXPECT_TRUE(manager->filteredMediaItems({QVariant(quint64(1))}).isEmpty());
}

TEST_F(LibraryManager, PlaylistsLeaveOutMediaKindAndSpecialOnesAndSortIgnoringCase)
{
    auto manager = CVLITunesManager::create();
    const ITunesCache::PlaylistDictionary playlists{
        {1, playlistNamed(1, QStringLiteral("beta"))},         {2, playlistNamed(2, QStringLiteral("Alpha"))},
        {3, playlistNamed(3, QStringLiteral("gamma"))},        {4, playlistNamed(4, QStringLiteral("Music"))},
        {5, playlistNamed(5, QStringLiteral("music"))},        {6, playlistNamed(6, QStringLiteral("Books"), 0)},
        {7, playlistNamed(7, QStringLiteral("Purchased"), 7)}, {8, playlistNamed(8, QStringLiteral("zeta"), 53)},
        {9, playlistNamed(9, QStringLiteral("Delta"), 3)},
    };
    manager->iTunesCache().setPlaylists(playlists);
    // "Music" and "Books" go because of their names, numbers 7 and 8 because of their kinds 7 and
    // 53. The lower-case "music" stays, since the names are compared with case, and "Delta" stays
    // because 3 is no special kind. Sorting ignores case, which puts "Alpha" before "beta" and
    // "beta" before "Delta".
    EXPECT_EQ(namesOf(manager->playlists()), (QStringList{"Alpha", "beta", "Delta", "gamma", "music"}));
    EXPECT_EQ(manager->playlist(QVariant(qint64(4))), playlists.value(4)) << "the look-up keeps every playlist";
    EXPECT_TRUE(CVLITunesManager::isMediaKindPlaylistName(QStringLiteral("TV Shows")));
    EXPECT_FALSE(CVLITunesManager::isMediaKindPlaylistName(QStringLiteral("music")));
    // The same question can be put with the platform's own playlist record, where the name field
    // decides.
    pf::MusicLibraryPlaylist platform;
    platform.name = QStringLiteral("Podcasts");
    EXPECT_TRUE(CVLITunesManager::isMediaKindPlaylistName(platform));
}

TEST_F(LibraryManager, ArtistsAlbumsAndFilteredListsFollowTheCachesOrder)
{
    auto manager = CVLITunesManager::create();
    ITunesCache::ItemDictionary items{
        {1, song(1, QStringLiteral("Abba"), QStringLiteral("Gold"))},
        {2, song(2, QStringLiteral("ABBA"))},
        {3, song(3, QString(), QStringLiteral("X"))},
        {4, song(4, QStringLiteral("Abba"), QStringLiteral("gold"))},
        {5, song(5, QStringLiteral(""))},
    };
    manager->iTunesCache().setMediaItems(items);
    manager->iTunesCache().setSongMediaItems(items);
    // Read back from the cache, because the manager's lists are expected in the order of this
    // dictionary and not in the order in which the items were written above.
    const ITunesCache::ItemDictionary order = manager->iTunesCache().mediaItems();

    // The expected lists, worked out along the dictionary's own order.
    QStringList artists, albums, abbaAlbums;
    QList<std::shared_ptr<CVLMediaItem>> abbaItems, goldItems;
    for (const auto &item : order) {
        // Null is skipped, but the empty name of item 5 counts. The comparison respects case, so
        // "Abba" and "ABBA" are two artists.
        if (!item->artist().isNull() && !artists.contains(item->artist()))
            artists << item->artist();
        // Items 2 and 5 have no album and share the one entry "Unknown Album".
        const QString album = item->album().isNull() ? QStringLiteral("Unknown Album") : item->album();
        if (!albums.contains(album))
            albums << album;
        // Unlike the list of artists, the filter ignores case, so items 1, 2 and 4 all belong to
        // "abba".
        if (!item->artist().isNull() && item->artist().compare(QLatin1String("abba"), Qt::CaseInsensitive) == 0) {
            abbaItems << item;
            if (!abbaAlbums.contains(album))
                abbaAlbums << album;
        }
        // A null album compares like an empty text and cannot equal "GOLD", so only items 1 and 4
        // remain.
        if (item->album().compare(QLatin1String("GOLD"), Qt::CaseInsensitive) == 0)
            goldItems << item;
    }
    ASSERT_EQ(artists.size(), 3) << "Abba, ABBA and the empty name; none for the item without";

    QStringList gotArtists;
    for (const CVLArtist &artist : manager->artists())
        gotArtists << artist.name();
    EXPECT_EQ(gotArtists, artists);

    QStringList gotAlbums;
    for (const CVLAlbum &album : manager->albums()) {
        gotAlbums << album.name();
        // The album list does not look at the items' artists; each entry carries the same
        // placeholder. The count is 1 even for "Unknown Album", which stands for two items, so it
        // cannot be read as a number of songs.
        EXPECT_EQ(album.artist(), QStringLiteral("Unknown Artist"));
        EXPECT_EQ(album.count(), 1);
    }
    EXPECT_EQ(gotAlbums, albums);
    EXPECT_EQ(albums.size(), 4) << "Gold, gold, X and Unknown Album";

    EXPECT_EQ(manager->filteredMediaItemsByArtist(CVLArtist(QStringLiteral("abba"))), abbaItems);
    // Only the album's name takes part in the filter: no item has the artist "Someone", and both
    // gold ones are still found.
    EXPECT_EQ(manager->filteredMediaItemsByAlbum(CVLAlbum(QStringLiteral("GOLD"), QStringLiteral("Someone"))),
              goldItems);
    EXPECT_TRUE(manager->filteredMediaItemsByAlbum(CVLAlbum(QStringLiteral("Unknown Album"))).isEmpty())
        << "items without an album match no album";
    QStringList gotAbbaAlbums;
    for (const CVLAlbum &album : manager->albumsWith(CVLArtist(QStringLiteral("abba")))) {
        gotAbbaAlbums << album.name();
        // The albums carry the artist's name as the caller wrote it, not as the items spell it.
        EXPECT_EQ(album.artist(), QStringLiteral("abba"));
    }
    // Item 2 has no album, so "Unknown Album" appears here beside "Gold" and "gold".
    EXPECT_EQ(gotAbbaAlbums, abbaAlbums);

    // By ID list: the dictionary's order, duplicates once, unknown IDs nothing.
    QList<std::shared_ptr<CVLMediaItem>> wanted;
    // Collected along the dictionary, so the expected order does not follow the request, which
    // names 5 before 1.
    for (const auto &item : order)
        if (item->persistentID() == 1 || item->persistentID() == 5)
            wanted << item;
    // ID 1 is asked for once signed and once unsigned; both readings mean the same item, which
    // appears once.
    EXPECT_EQ(manager->filteredMediaItems(
                  {QVariant(quint64(5)), QVariant(qint64(1)), QVariant(quint64(1)), QVariant(quint64(99))}),
              wanted);
    EXPECT_TRUE(manager->filteredMediaItems({}).isEmpty());
    EXPECT_EQ(manager->mediaItem(QVariant(quint64(3))), items.value(3)) << "the cache's own object";
    EXPECT_EQ(manager->songMediaItems().size(), 5);
}

// ---- notifications and observers ----

TEST_F(LibraryManager, SyncEventsAreThrottledToOneEachTenthOfASecond)
{
    auto manager = CVLITunesManager::create();
    // A fixed starting point makes the intervals exact, so the limit can be tested to the
    // millisecond without waiting.
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    auto now = start;
    // The clock refers to the local variable, so assigning to it moves the manager's time.
    manager->setClock([&] { return now; });
    struct Step {
        std::chrono::milliseconds at;
        bool force;
        bool passes;
        std::chrono::milliseconds lastAfter;
    };
    // A dropped event leaves the date alone. The events at 50 and 100 ms are both measured from 0,
    // and so is the one at 110 ms, which passes. If dropped events moved the date, a quick run of
    // them would hold back the next one again and again. After the forced event at 120 ms, a clock
    // reading 50 ms gives -70 ms, which is not past the limit.
    const Step steps[] = {
        {0ms, false, true, 0ms},     // the first ever passes
        {50ms, false, false, 0ms},   // too soon: dropped, the date kept
        {100ms, false, false, 0ms},  // exactly 0.1 s: still dropped
        {110ms, false, true, 110ms}, // past 0.1 s
        {120ms, true, true, 120ms},  // forced passes and moves the date
        {50ms, false, false, 120ms}, // a clock gone back is too soon
    };
    for (const Step &step : steps) {
        now = start + step.at;
        EXPECT_EQ(manager->notifySyncEvent(SyncEventName::SyncingMediaItems(), step.force, 10, 1), step.passes)
            << step.at.count();
        EXPECT_EQ(manager->lastNotifcationDate(), start + step.lastAfter) << step.at.count();
    }
}

TEST_F(LibraryManager, SyncEventsArePostedLaterOnTheMainThread)
{
    auto manager = CVLITunesManager::create();
    Recorder heard(*manager);
    // From the manager's own queue, as the sync calls it.
    manager->backgroundQueue()->sync([&] {
        // Both are forced, because the second follows the first at once and would otherwise be
        // dropped by the throttle.
        EXPECT_TRUE(manager->notifySyncEvent(SyncEventName::SyncingPlaylists(), true, 4, 2, QStringLiteral("Warm")));
        EXPECT_TRUE(manager->notifySyncEvent(SyncEventName::SyncingMediaItems(), true, 9, 3));
    });
    // The queue's block has finished, yet the posts wait for the main thread, which is still busy
    // with this test.
    EXPECT_EQ(heard.count(), 0u) << "not posted within the call";
    ASSERT_TRUE(pftest::spinUntil([&] { return heard.count() == 2; }));
    const auto got = heard.take();
    for (const Heard &h : got) {
        EXPECT_EQ(h.name, QStringLiteral("SyncEvent"));
        EXPECT_TRUE(h.onMainThread);
        EXPECT_EQ(h.sender, manager.get());
        // The event is filed under the plain key "event", not under
        // NotificationUserInfo::SyncEvent(), whose value is "SyncEvent". A listener has to look
        // for the former.
        EXPECT_EQ(h.userInfo.keys(), QStringList{QStringLiteral("event")});
    }
    const auto playlists = pf::objectFromVariant<CVLSyncEvent>(got[0].userInfo.value(QStringLiteral("event")));
    const auto items = pf::objectFromVariant<CVLSyncEvent>(got[1].userInfo.value(QStringLiteral("event")));
    // Both have to hold an event object before their fields can be read.
    ASSERT_TRUE(playlists && items);
    EXPECT_EQ(playlists->eventName(), QStringLiteral("Playlists"));
    EXPECT_EQ(playlists->title(), QStringLiteral("Warm"));
    EXPECT_EQ(playlists->total(), 4);
    EXPECT_EQ(playlists->current(), 2);
    EXPECT_EQ(items->eventName(), QStringLiteral("Tunes"));
    EXPECT_TRUE(items->title().isNull()) << "no title stays no title";
}

TEST_F(LibraryManager, ObserversAreCalledAtRegistrationAndAtDisconnection)
{
    auto manager = CVLITunesManager::create();
    int a1 = 0, a2 = 0, b = 0;
    // Only the addresses serve as identity; the equal values show that the content plays no part.
    const int ownerA = 0, ownerB = 0;
    manager->addObserver(&ownerA, [&] { ++a1; });
    manager->addObserver(&ownerA, [&] { ++a2; });
    manager->addObserver(&ownerB, [&] { ++b; });
    // No change of state is needed for this first call, so an observer can set itself up from the
    // manager's present state inside its block.
    EXPECT_EQ(std::tuple(a1, a2, b), std::tuple(1, 1, 1)) << "each block once, at once";
    EXPECT_EQ(manager->observerCount(), 2) << "the same object twice keeps one entry";
    // The key is the address written as a decimal number, so an observer is known only by where it
    // lies in memory.
    EXPECT_EQ(CVLITunesManager::observerKey(&ownerA), QString::number(quintptr(&ownerA)));
    EXPECT_NE(CVLITunesManager::observerKey(&ownerA), CVLITunesManager::observerKey(&ownerB));
    manager->disconnect();
    // The disconnection calls one block for each entry: a1 stays at its first call, while a2 and b
    // go from 1 to 2.
    EXPECT_EQ(std::tuple(a1, a2, b), std::tuple(1, 2, 2)) << "the second block of A replaced the first";
}

// ---- records and the log ----

TEST(LibraryManagerRecords, ResultsAndEventsReadBackWhatTheyWereMadeWith)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    const SyncResult clean(start, start.addSecs(5), {});
    EXPECT_TRUE(clean.errors().isEmpty());
    EXPECT_EQ(clean.timeCompleted(), start.addSecs(5));
    // Start and end may be equal, and a result with errors is built in the same way as one
    // without.
    const SyncResult failed(start, start, {pf::Error::make(QStringLiteral("d"), 3, QStringLiteral("bad"))});
    ASSERT_EQ(failed.errors().size(), 1);
    EXPECT_EQ(failed.errors()[0].localizedDescription(), QStringLiteral("bad"));

    const CVLSyncEvent event(SyncEventName::SyncingMediaItems(), 8, 2);
    // 8 in total with 2 done leaves 6, and 2 / 8 = 0.25.
    EXPECT_EQ(event.remaining(), 6);
    EXPECT_FLOAT_EQ(event.percentageComplete(), 0.25f);
    // With a total of 0 there is nothing to divide by, so the share is given as 0 and not as an
    // undefined number.
    EXPECT_EQ(CVLSyncEvent(QStringLiteral("x"), 0, 0).percentageComplete(), 0.0f);
}

TEST(LibraryManagerLog, LinesCarryLocalTimeWithUnpaddedNanoseconds)
{
    tm local{};
    // The year counts from 1900 and the months from 0, so 2 is March.
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    // Lets mktime work out whether daylight saving applies. The time is built as local time and
    // printed as local time, so the expected text does not depend on the machine's time zone.
    local.tm_isdst = -1;
    // 40,000,000 ns are 0.04 s but appear as .40000000, because the count is printed without
    // leading zeros. The digits after the point are a number of nanoseconds and not a decimal
    // fraction.
    const timespec at{mktime(&local), 40'000'000};
    EXPECT_EQ(Logger::line(QStringLiteral("Syncing iTunes"), QStringLiteral("iTunesManager"), at),
              QByteArray("2021-03-04 09:05:03.40000000 M<iTunesManager>: Syncing iTunes"));
    // Five nanoseconds appear as .5, the shortest form of the same rule.
    const timespec early{mktime(&local), 5};
    EXPECT_TRUE(Logger::line(QStringLiteral("m"), QStringLiteral("x"), early).startsWith("2021-03-04 09:05:03.5 M<x>"));

    // The logger's clock is shared by the process, so it is set for one line only and taken back
    // before the checks.
    Logger::setClock([at] { return at; });
    StdoutCapture out;
    CVLITunesManager::log(QStringLiteral("didSet state 0 -> 1"));
    Logger::setClock({});
    // The line ending is added when the line is written; Logger::line returns the text without it.
    EXPECT_EQ(out.text(), QByteArray("2021-03-04 09:05:03.40000000 M<iTunesManager>: didSet state 0 -> 1\n"));
}

TEST(LibraryManagerLog, LinesFromTwoThreadsStayWhole)
{
    // Eight repeats of 50 characters make 400, and both threads write 400 such lines, which gives
    // them many chances to collide.
    const QString message = QStringLiteral("a line long enough to be cut if writes were split ").repeated(8);
    constexpr int kLines = 400;
    StdoutCapture out;
    // Both threads run this same function; the module name is what tells their lines apart.
    const auto write = [&](const QString &module) {
        for (int i = 0; i < kLines; ++i)
            Logger::log(message, module, __FILE__, "write", __LINE__);
    };
    std::thread first(write, QStringLiteral("one"));
    std::thread second(write, QStringLiteral("two"));
    // Both threads must have finished before the text is read, because reading ends the capture
    // and later lines would go to the console.
    first.join();
    second.join();
    const QList<QByteArray> lines = out.text().split('\n');
    // 800 lines that each end in a line break split into 801 parts, the last of them empty.
    ASSERT_EQ(lines.size(), 2 * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // The anchors at both ends reject a line that is cut or has a piece of another in it. The
    // message is escaped so that it is matched letter by letter, and the fraction may have any
    // number of digits because it is not padded.
    const QRegularExpression whole(QStringLiteral("^\\d+-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+ M<(one|two)>: (%1)$")
                                       .arg(QRegularExpression::escape(message)));
    // Leaves out the empty last part. Nothing is said about how the two threads' lines alternate,
    // since that differs from run to run.
    for (int i = 0; i < 2 * kLines; ++i)
        ASSERT_TRUE(whole.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
}

} // namespace librarymanagertest
