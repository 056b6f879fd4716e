// The library sync: what a run keeps of the library, the standing it works
// out for each item, the playlists it builds, what it announces and when, and
// how it ends when the library or the connection is gone.
#include "BridgeTestSupport.h"
#include "CVLIMILD.h"
#include "CVLITunesManager.h"
#include "CVLSyncEvent.h"
#include "DispatchQueue.h"
#include "IMediaController.h"
#include "ITunesCache.h"
#include "MusicFolderLibrary.h"
#include "MusicFolderScan.h"
#include "MusicLibrary.h"
#include "NotificationCenter.h"
#include "SyncResult.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace librarysynctest {

using bridgetestsupport::StdoutCapture;
using pftest::spinUntil;
using namespace std::chrono_literals;

// Builds a library entry with enough fields for a sync. A null title is replaced by one made from
// the ID, so record(7) is "Song 7" at /music/7.mp3; an empty title that is not null stays empty.
pf::MusicLibraryItem record(quint64 id, int kind = pf::MusicMediaKind::Song, const QString &title = QString())
{
    pf::MusicLibraryItem r;
    r.persistentID = id;
    r.title = title.isNull() ? QStringLiteral("Song %1").arg(id) : title;
    r.mediaKind = kind;
    r.filePath = QStringLiteral("/music/%1.mp3").arg(id);
    r.totalTime = 180000;
    return r;
}

// The item IDs are taken as given and need not name entries of the library, which lets a test list
// absent or left-out items.
pf::MusicLibraryPlaylist playlistOf(quint64 id, const QString &name, QList<quint64> itemIDs, bool visible = true)
{
    pf::MusicLibraryPlaylist p;
    p.persistentID = id;
    p.name = name;
    p.itemIDs = std::move(itemIDs);
    p.isVisible = visible;
    return p;
}

// A song of the program as the controller hands it to the bridge.
struct StandInSong : CVLIMILD {
    explicit StandInSong(qint64 s) : status(s) {}
    // A fixed value that equals none of the statuses the tests set. The standing under test comes
    // through statusForMILD(), which reads the status field instead.
    QVariant importStatus() const override { return QVariant(qint64(7)); }
    qint64 status;
};

// The program's controller: songs by ID with their status, and IDs whose
// look-up throws.
class StandInController : public IMediaController {
public:
    // Counts the look-up, then throws for a marked ID, then searches the statuses. The throw comes
    // first, so an ID in both containers throws. A null result means the program has no song for
    // the ID.
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &persistentID) override
    {
        ++lookups;
        // An ID that yields no key is looked up as 0.
        const quint64 id = ITunesCache::keyOf(persistentID).value_or(0);
        if (throwing.contains(id))
            throw std::runtime_error("the store went away");
        const auto found = statuses.constFind(id);
        return found == statuses.constEnd() ? nullptr : std::make_shared<StandInSong>(*found);
    }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    // The cast holds because the look-up above hands out nothing but StandInSong objects.
    qint64 statusForMILD(const CVLIMILD *song) override { return static_cast<const StandInSong *>(song)->status; }

    // Neither container has a lock, so tests fill them before they connect and start a run.
    QHash<quint64, qint64> statuses;
    QSet<quint64> throwing;
    std::atomic<int> lookups{0};
};

// Everything the run announced, with the blocks it called, in order.
struct Heard {
    QString what;
    bool onMainThread = false;
    QVariantMap userInfo;
    std::shared_ptr<CVLSyncEvent> event;
};

// Gives each test a manager whose library, controller and clock are the fixture's own. A test
// fills library and controller, calls connect(), runs a sync and then reads what was recorded in
// heard and what the manager holds.
class LibrarySync : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connection state is kept in the user defaults, which outlive a test, so it is
        // cleared here and again in TearDown().
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(CVLITunesManager::stateUserDefaultsKey());
        // The opener reads the member when it is called rather than copying it now, so a test may
        // put another library in place until it connects.
        CVLITunesManager::setLibraryOpener(
            [this]() -> pf::Result<std::shared_ptr<pf::MusicLibrary>> { return library; });
    }
    void TearDown() override
    {
        // The observer and the opener both capture this fixture, so they have to go before it is
        // destroyed.
        pf::NotificationCenter::defaultCenter().removeObserver(&m_token);
        CVLITunesManager::setLibraryOpener({});
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(CVLITunesManager::stateUserDefaultsKey());
    }

    // Connects the manager and listens to it; every event offer goes out.
    void connect(const std::shared_ptr<CVLITunesManager> &m)
    {
        manager = m;
        // Each reading is 200 ms later than the one before (200, 400, 600 and so on), so the time
        // between two events does not depend on how fast the test runs. The counter is atomic
        // because a run may read the clock on another thread.
        manager->setClock([this] { return std::chrono::system_clock::time_point(++m_ticks * 200ms); });
        using Names = CVLITunesManager::NotificationName;
        // One token serves for all four names, so a single removeObserver() call ends them all.
        // Passing the manager as the sender keeps out notifications of other managers.
        for (const QString &name : {Names::SyncStart(), Names::SyncEvent(), Names::SyncStop(), Names::StateChanged()})
            pf::NotificationCenter::defaultCenter().addObserver(
                &m_token,
                [this](const pf::Notification &n) {
                    // The thread is noted at the moment of delivery. The event is looked for in
                    // every notification, and events() later skips the entries without one.
                    heard.push_back({n.name, pf::DispatchQueue::isMainThread(), n.userInfo,
                                     pf::objectFromVariant<CVLSyncEvent>(
                                         n.userInfo.value(CVLITunesManager::syncEventUserInfoKey()))});
                },
                name, manager.get());
        // Observers get no notification object, so a named entry marks their place in the order.
        // Its thread flag is filled in by hand, not measured, as is that of the "block" entry in
        // syncOnce().
        manager->addObserver(this, [this] {
            heard.push_back(Heard{QStringLiteral("observer"), true, QVariantMap(), nullptr});
        });
        manager->connectWithBlock({}, controller);
        // Drops what connecting announced, so that a test's counts and orders start with its first
        // sync.
        heard.clear();
    }

    // One sync to its "SyncStop".
    void syncOnce(const QVariantList &ids = {})
    {
        // Waits for one stop more than were heard before the request, so it also works for a
        // second sync in the same test. A failed wait leaves this helper but not the test that
        // called it.
        const auto stops = count(QStringLiteral("SyncStop"));
        manager->syncPersistentIDsWithPersistentIDs(ids, [this] {
            heard.push_back(Heard{QStringLiteral("block"), true, QVariantMap(), nullptr});
        });
        ASSERT_TRUE(spinUntil([&] { return count(QStringLiteral("SyncStop")) > stops; }));
    }

    int count(const QString &what) const
    {
        return int(std::count_if(heard.begin(), heard.end(), [&](const Heard &h) { return h.what == what; }));
    }
    QList<std::shared_ptr<CVLSyncEvent>> events(const QString &phase) const
    {
        QList<std::shared_ptr<CVLSyncEvent>> found;
        for (const Heard &h : heard)
            if (h.event && h.event->eventName() == phase)
                found.append(h.event);
        return found;
    }
    // Searches from the end, so after several runs it gives the result of the latest stop. It is
    // null when no stop was heard.
    std::shared_ptr<SyncResult> lastResult() const
    {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->what == QLatin1String("SyncStop"))
                return pf::objectFromVariant<SyncResult>(
                    it->userInfo.value(CVLITunesManager::NotificationUserInfo::SyncResult()));
        return nullptr;
    }

    // Must be filled or replaced before connect() if the connection is to open it.
    std::shared_ptr<pf::MusicLibrary> library = std::make_shared<pf::MusicLibrary>();
    std::shared_ptr<StandInController> controller = std::make_shared<StandInController>();
    std::shared_ptr<CVLITunesManager> manager;
    std::vector<Heard> heard;

private:
    // Its address is what identifies the observer to the notification center.
    pf::Object m_token;
    std::atomic<qint64> m_ticks{0};
};

TEST_F(LibrarySync, AnEmptyLibraryAnnouncesStartAndStopOnTheMainThreadInOrder)
{
    connect(CVLITunesManager::create());
    // Capturing starts after connecting, so the log holds the output of the sync alone.
    StdoutCapture out;
    syncOnce();
    const QByteArray log = out.text();
    std::vector<QString> order;
    for (const Heard &h : heard) {
        order.push_back(h.what);
        EXPECT_TRUE(h.onMainThread) << h.what.toStdString();
    }
    // The whole list is compared, so a state change or a progress event heard during the run would
    // fail this too.
    EXPECT_EQ(order, (std::vector<QString>{"SyncStart", "block", "observer", "SyncStop"}))
        << "no event for an empty library; the block before the observers before the stop";
    const auto result = lastResult();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->errors().isEmpty());
    EXPECT_LE(result->timeStarted(), result->timeCompleted());
    EXPECT_FALSE(manager->isSyncing());
    // The last two lines are cut off at the bracket because a varying duration follows. Each line
    // is searched for by itself, so their order is not checked.
    for (const char *line :
         {" M<iTunesManager>: Auto-sync Queued\n", " M<iTunesManager>: Syncing iTunes\n",
          " M<iTunesManager>: iTunes Sync Complete in (", " M<iTunesManager>: iTunes Sync UI Notification Complete ("})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.constData();
}

TEST_F(LibrarySync, KeepsEightKindsCountsEveryEntryAndListsTheOthersAsFiltered)
{
    // Twelve kinds, of which 1, 9, 14 and 18 are to be left out. Each entry's ID is 100 plus its
    // place in this list, so kind 1 has ID 100 and kind 18 has ID 111.
    const QList<int> kinds = {1, 2, 3, 4, 5, 7, 8, 9, 12, 14, 17, 18};
    QList<pf::MusicLibraryItem> items;
    for (int i = 0; i < kinds.size(); ++i)
        items.append(record(quint64(100 + i), kinds[i]));
    library->setItems(items);
    connect(CVLITunesManager::create());
    syncOnce();

    QSet<quint64> kept;
    QSet<quint64> filtered;
    for (const auto &item : manager->mediaItems())
        kept.insert(item->persistentID());
    for (const auto &item : manager->getFilteredMediaItems())
        filtered.insert(item->persistentID());
    for (int i = 0; i < kinds.size(); ++i) {
        const bool keeps = QList<int>{2, 3, 4, 5, 7, 8, 12, 17}.contains(kinds[i]);
        // With the next check, this puts every entry in exactly one of the two lists.
        EXPECT_EQ(kept.contains(quint64(100 + i)), keeps) << "kind " << kinds[i];
        EXPECT_EQ(filtered.contains(quint64(100 + i)), !keeps) << "kind " << kinds[i];
    }
    EXPECT_EQ(manager->songMediaItems().size(), kept.size()) << "songs are every kept kind";

    const auto tunes = events(QStringLiteral("Tunes"));
    // Twelve events are expected although eight items are kept.
    ASSERT_EQ(tunes.size(), kinds.size()) << "a left-out entry takes its position too";
    for (int i = 0; i < tunes.size(); ++i) {
        EXPECT_EQ(tunes[i]->current(), i + 1);
        EXPECT_EQ(tunes[i]->total(), kinds.size());
        // Null, not just empty: item events carry no title, unlike those of the playlists.
        EXPECT_TRUE(tunes[i]->title().isNull());
    }
}

TEST_F(LibrarySync, BuildsPlaylistsOfKeptItemsAndLeavesOutKindViewsAndHiddenOnes)
{
    library->setItems({record(1), record(2, pf::MusicMediaKind::Ringtone), record(3)});
    // "Mix" starts with a ringtone and has an unknown ID in the middle, so its kept entries are 1
    // and 3, to be numbered 1 and 2 without gaps. "Music" and "music" show that the names left out
    // are matched by case.
    library->setPlaylists({playlistOf(10, QStringLiteral("Mix"), {2, 1, 999, 3}),
                           playlistOf(11, QStringLiteral("Books"), {1}), playlistOf(12, QStringLiteral("Music"), {1}),
                           playlistOf(13, QStringLiteral("music"), {3}),
                           playlistOf(14, QStringLiteral("Hidden"), {1}, false)});
    connect(CVLITunesManager::create());
    syncOnce();

    QStringList names;
    for (const auto &playlist : manager->iTunesCache().playlists())
        names.append(playlist->name());
    // Sorting makes the check independent of the cache's order; capitals sort first, so "Mix"
    // comes before "music".
    names.sort();
    EXPECT_EQ(names, (QStringList{"Mix", "music"}));
    const auto mix = manager->playlist(QVariant(quint64(10)));
    ASSERT_TRUE(mix);
    const auto entries = mix->mediaItems();
    ASSERT_EQ(entries.size(), 2) << "the ringtone and the absent ID take no place";
    EXPECT_EQ(entries[0]->index(), QVariant(quint64(1)));
    EXPECT_EQ(entries[1]->index(), QVariant(quint64(2)));
    // Compares pointers: a playlist entry has to share the item object, not hold an equal copy.
    EXPECT_EQ(entries[0]->mediaItem(), manager->mediaItem(QVariant(quint64(1)))) << "the cache's own item";
    EXPECT_EQ(entries[1]->mediaItem(), manager->mediaItem(QVariant(quint64(3))));
    EXPECT_EQ(entries[1]->persistentID(), QVariant(quint64(3)));

    const auto lists = events(QStringLiteral("Playlists"));
    ASSERT_EQ(lists.size(), 5) << "left-out playlists offer an event too";
    // The position is the number of playlists kept so far plus one. "Mix" is offered at 1;
    // "Books", "Music" and "music" all at 2, since just "Mix" is kept by then; "Hidden" at 3,
    // after "music" is kept as well.
    const QList<qint64> currents = {1, 2, 2, 2, 3};
    for (int i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i]->current(), currents[i]) << i;
        EXPECT_EQ(lists[i]->total(), 5);
    }
    EXPECT_EQ(lists[1]->title(), QStringLiteral("Books"));
}

TEST_F(LibrarySync, EachItemTakesItsStandingFromTheControllerAndAThrowIsAnError)
{
    struct Row {
        quint64 id;
        std::optional<qint64> songStatus; // none: the program has no song
        bool cloud;
        bool isProtected;
        bool throws;
        quint32 expected;
    };
    // Rows 2 to 4 show a known status giving itself plus one: 0 gives 1, 1 gives 2, 8 gives 9.
    // Status 42 falls back to 0, as does having no song. A cloud item gets 2 where status 8 alone
    // would give 9, and a protected one gets 3 where status 0 alone would give 1.
    const Row rows[] = {
        {1, std::nullopt, false, false, false, 0},
        {2, 0, false, false, false, 1},
        {3, 1, false, false, false, 2},
        {4, 8, false, false, false, 9},
        {5, 42, false, false, false, 0},
        {6, 8, true, false, false, 2},
        {7, 0, false, true, false, 3},
        {8, 0, false, false, true, 0},
    };
    QList<pf::MusicLibraryItem> items;
    for (const Row &row : rows) {
        pf::MusicLibraryItem r = record(row.id);
        r.isCloudItem = row.cloud;
        r.hasProtectedAsset = row.isProtected;
        items.append(r);
        if (row.songStatus)
            controller->statuses.insert(row.id, *row.songStatus);
        // Row 8 has a status too, which would give 1; the expected 0 shows that the throw came
        // before it was used.
        if (row.throws)
            controller->throwing.insert(row.id);
    }
    library->setItems(items);
    connect(CVLITunesManager::create());
    syncOnce();
    for (const Row &row : rows) {
        const auto item = manager->mediaItem(QVariant(row.id));
        ASSERT_TRUE(item) << row.id << ": an item whose status failed is kept";
        EXPECT_EQ(item->status(), row.expected) << row.id;
    }
    const auto result = lastResult();
    ASSERT_TRUE(result);
    // One throw among eight items gives one error, and the run still goes on to its stop.
    ASSERT_EQ(result->errors().size(), 1);
    // The domain is the name of the exception's type and the description is its what() text.
    EXPECT_EQ(result->errors()[0].domain, QStringLiteral("std::runtime_error"));
    EXPECT_EQ(result->errors()[0].localizedDescription(), QStringLiteral("the store went away"));
}

TEST_F(LibrarySync, EveryRunReadsTheWholeLibraryAndCallsItsOwnBlockOnce)
{
    library->setItems({record(1), record(2)});
    connect(CVLITunesManager::create());
    // The blocks hold these counters by reference, so the test must see both runs stop before it
    // returns.
    int first = 0;
    int second = 0;
    manager->syncPersistentIDsWithPersistentIDs({QVariant(quint64(1))}, [&] { ++first; });
    // Changed between the two requests, so the second run has to read the library anew to end with
    // three items.
    library->setItems({record(1), record(2), record(3)});
    manager->syncWithBlock([&] { ++second; });
    ASSERT_TRUE(spinUntil([&] { return count(QStringLiteral("SyncStop")) == 2; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(manager->mediaItems().size(), 3) << "the ID list narrows nothing";
}

TEST_F(LibrarySync, ManyPlaylistsCountOnlyThoseKept)
{
    library->setItems({record(1)});
    QList<pf::MusicLibraryPlaylist> playlists;
    // The first 990 playlists are visible and the last ten hidden.
    for (quint64 i = 0; i < 1000; ++i)
        playlists.append(playlistOf(1000 + i, QStringLiteral("List %1").arg(i), {1}, i < 990));
    library->setPlaylists(playlists);
    connect(CVLITunesManager::create());
    syncOnce();
    EXPECT_EQ(manager->iTunesCache().playlists().size(), 990);
    const auto lists = events(QStringLiteral("Playlists"));
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_EQ(lists.last()->total(), 1000);
    // A position is the kept count plus one, so after 990 kept playlists it is at most 990 + 1 =
    // 991, while the total still counts the hidden ones.
    EXPECT_LE(lists.last()->current(), 991) << "the position stays below the total";
}

TEST_F(LibrarySync, HostileLibrariesAreReadWithoutHarm)
{
    QList<quint64> absent;
    for (quint64 i = 0; i < 100000; ++i)
        absent.append(500000 + i);
    // The one ID that exists comes after 100000 that do not. Its entry must still get index 1
    // rather than 100001, as absent IDs use up no numbers.
    absent.append(1);
    // Two entries share ID 1, and their titles tell which of them the cache keeps.
    library->setItems({record(1, pf::MusicMediaKind::Song, QStringLiteral("Earlier")),
                       record(1, pf::MusicMediaKind::Song, QStringLiteral("Later"))});
    library->setPlaylists({playlistOf(9, QStringLiteral("Ghosts"), absent)});
    connect(CVLITunesManager::create());
    syncOnce();
    ASSERT_EQ(manager->mediaItems().size(), 1);
    EXPECT_EQ(manager->mediaItems()[0]->title(), QStringLiteral("Later")) << "of two with one ID the later stays";
    const auto ghosts = manager->playlist(QVariant(quint64(9)));
    ASSERT_TRUE(ghosts);
    ASSERT_EQ(ghosts->mediaItems().size(), 1);
    EXPECT_EQ(ghosts->mediaItems()[0]->index(), QVariant(quint64(1)));
}

TEST_F(LibrarySync, QueueingClearsDirtyAndADisconnectedManagerQueuesNothing)
{
    connect(CVLITunesManager::create());
    manager->setIsDirty(true);
    manager->syncWithBlock({});
    // Checked before waiting for the run, since the flag is cleared when the sync is queued and
    // not when it ends.
    EXPECT_FALSE(manager->isDirty());
    ASSERT_TRUE(spinUntil([&] { return count(QStringLiteral("SyncStop")) == 1; }));

    manager->disconnect();
    // Kept for comparison: if the manager still has this same work item after the next request,
    // that request queued nothing.
    const auto queued = manager->dispatchWorkItem();
    manager->setIsDirty(true);
    bool called = false;
    manager->syncWithBlock([&] { called = true; });
    EXPECT_EQ(manager->dispatchWorkItem(), queued) << "nothing queued";
    EXPECT_TRUE(manager->isDirty());
    // There is no stop to wait for here. An empty block is run through the background queue and
    // the main thread's pending events are delivered, so that a call of the block would have had
    // its chance to show.
    manager->backgroundQueue()->sync([] {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(LibrarySync, WithoutALibraryTheRunFailsTheConnectionAndAnnouncesNoSync)
{
    // Connecting still succeeds through the fixture's opener; the library is gone only when the
    // run asks for it.
    struct NoLibrary : CVLITunesManager {
        std::shared_ptr<pf::MusicLibrary> libraryForSync() const override { return nullptr; }
    };
    // A ringtone would turn up among the filtered items if the run read this library after all, so
    // the empty list at the end means something.
    library->setItems({record(1, pf::MusicMediaKind::Ringtone)});
    connect(std::make_shared<NoLibrary>());
    bool called = false;
    StdoutCapture out;
    manager->syncWithBlock([&] { called = true; });
    // Such a run announces no stop, so the test waits for the state instead.
    ASSERT_TRUE(spinUntil([&] { return manager->state() == qint64(CVLITunesManager::State::connectionFailed); }));
    EXPECT_TRUE(out.text().contains(" M<iTunesManager>: Error connecting to iTunes\n"));
    EXPECT_FALSE(called);
    EXPECT_EQ(count(QStringLiteral("SyncStart")), 0);
    EXPECT_EQ(count(QStringLiteral("SyncStop")), 0);
    EXPECT_TRUE(manager->getFilteredMediaItems().isEmpty());
}

TEST_F(LibrarySync, ADisconnectionDuringARunDropsItsResult)
{
    // Holds the run at its first item until the test lets it go on.
    struct Gated : CVLITunesManager {
        std::shared_ptr<CVLMediaItem> makeMediaItem(const pf::MusicLibraryItem &r, QList<pf::Error> &errors,
                                                    IMediaController *c) override
        {
            // exchange() returns the old value, so the first call alone waits and the second item
            // passes straight through. That also matters for the promise, whose get_future() may
            // be called just once.
            if (!entered.exchange(true))
                gate.get_future().wait();
            return CVLITunesManager::makeMediaItem(r, errors, c);
        }
        void finishSync(const QDateTime &started, const QDateTime &completed, const QList<pf::Error> &errors,
                        const Block &block, const ItemIndex &items, const PlaylistIndex &playlists) override
        {
            CVLITunesManager::finishSync(started, completed, errors, block, items, playlists);
            // Set after the base class has done its work. The test needs this signal because a
            // dropped run announces no stop of its own.
            finished = true;
        }
        std::promise<void> gate;
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    };
    library->setItems({record(1), record(2)});
    const auto gated = std::make_shared<Gated>();
    connect(gated);
    bool called = false;
    manager->syncWithBlock([&] { called = true; });
    // The run must be inside its first item before the disconnection, or the test would cover a
    // sync that had not yet begun.
    ASSERT_TRUE(spinUntil([&] { return gated->entered.load(); }));
    manager->disconnect();
    // Opened after disconnect(), so the rest of the run takes place on a manager that is already
    // disconnected. Without this the run would wait forever.
    gated->gate.set_value();
    ASSERT_TRUE(spinUntil([&] { return gated->finished.load(); }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(manager->mediaItems().isEmpty()) << "the run's items never reach the cache";
    EXPECT_FALSE(manager->isSyncing());
    int stopsWithResult = 0;
    // A finished run's stop carries its result in the user info, while the disconnection's stop
    // has none; that is how the two are told apart.
    for (const Heard &h : heard)
        if (h.what == QLatin1String("SyncStop") && !h.userInfo.isEmpty())
            ++stopsWithResult;
    EXPECT_EQ(stopsWithResult, 0) << "only the disconnection's own stop, without a result";
}

// A music folder with two songs, a ringtone and a playlist of all three.
TEST_F(LibrarySync, AGeneratedMusicFolderSyncsItsSongsAndFiltersItsRingtone)
{
    QTemporaryDir dir;
    for (const char *name : {"a.mp3", "b.mp3"}) {
        // Makes a one-second 440 Hz tone. ffmpeg with the libmp3lame encoder has to be installed,
        // or the test fails here.
        ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                    {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1"),
                                     QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                     dir.filePath(QString::fromLatin1(name))}),
                  0);
    }
    // The ringtone is a byte copy of the first song, so nothing but its name sets it apart.
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("a.mp3")), dir.filePath(QStringLiteral("tone.m4r"))));
    QFile list(dir.filePath(QStringLiteral("Mix.m3u")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The ringtone stands first, so leaving it out moves a.mp3 to index 1 and b.mp3 to index 2.
    list.write("tone.m4r\na.mp3\nb.mp3\n");
    // Closing writes the buffered text out before the library reads the folder.
    list.close();
    pf::MusicFolderLibrary::Options options;
    options.useCache = false;
    options.watch = false;
    // Takes the place of the fixture's in-memory library, and has to do so before connect() runs
    // the opener.
    library = pf::MusicFolderLibrary::create(dir.path(), options);
    connect(CVLITunesManager::create());
    syncOnce();

    EXPECT_EQ(manager->mediaItems().size(), 2);
    ASSERT_EQ(manager->iTunesCache().playlists().size(), 1);
    // Fetched as the first entry because the test does not know the playlist's ID; the size check
    // above makes sure there is one.
    const auto mix = manager->iTunesCache().playlists().begin().value();
    ASSERT_EQ(mix->mediaItems().size(), 2);
    // An item's ID is the hash of "item:" and its file name within the folder, so the test can
    // work it out without asking the library.
    EXPECT_EQ(mix->mediaItems()[0]->persistentID(), QVariant(pf::musicLibraryHash("item:a.mp3")));
    EXPECT_EQ(mix->mediaItems()[1]->index(), QVariant(quint64(2)));
    const auto filtered = manager->getFilteredMediaItems();
    ASSERT_EQ(filtered.size(), 1);
    EXPECT_EQ(filtered[0]->persistentID(), pf::musicLibraryHash("item:tone.m4r"));
}

} // namespace librarysynctest
