/*
 * Holds the connection to the synced music library as one of a few states, answers queries for
 * songs, artists, albums and playlists from m_iTunesCache, and tells others about changes.
 * connectWithBlock() opens a library and stores it in a global that all managers share; setState()
 * then swaps the state, posts the change, logs it and writes it to the user defaults, from which
 * the next manager restores a disconnection. disconnect() goes the other way: it cancels the
 * latest queued work, empties the cache and then informs the observers. Sync events are thinned
 * out by time and posted from the main queue.
 */
#include "CVLITunesManager.h"

#include "CVLBundleStrings.h"
#include "CVLIMediaLibrary.h"
#include "CVLSyncEvent.h"
#include "DispatchQueue.h"
#include "Logger.h"
#include "MusicLibrary.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <algorithm>
#include <mutex>

namespace {

const QString kManagerBackgroundQueueLabel = QStringLiteral("iTunesManagerBackgroundQueue");
const QString kManagerErrorDomain = QStringLiteral("CVLITunesManagerErrorDomain");
constexpr auto kManagerSyncEventInterval = std::chrono::milliseconds(100);

// Guards both globals below. It isn't recursive, so nothing foreign may be called while it is
// held.
std::mutex g_managerLibraryLock;
CVLITunesManager::LibraryOpener g_managerLibraryOpener;
std::shared_ptr<pf::MusicLibrary> g_managerConnectedLibrary;

// Without a translation the key itself is the text.
QString managerLocalizedText(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

pf::Result<std::shared_ptr<pf::MusicLibrary>> openManagerLibrary()
{
    CVLITunesManager::LibraryOpener opener;
    {
        std::lock_guard lock(g_managerLibraryLock);
        // Copied out and called without the lock, so an opener may itself use setLibraryOpener()
        // or connectedLibrary() without deadlock.
        opener = g_managerLibraryOpener;
    }
    if (opener)
        return opener();
    // An unmounted or missing folder still opens, unavailable and without
    // items, so a disk mounted later needs no reconnection. Only a library
    // that cannot even be named fails.
    if (auto library = CVLIMediaLibrary::defaultMediaLibrary()->sharedLibrary())
        return library;
    return pf::Error::make(kManagerErrorDomain, 1, QStringLiteral("No music folder can be read as the library"));
}

} // namespace

// ---- names ----

std::optional<CVLITunesManager::State> CVLITunesManager::stateFromRawValue(qint64 rawValue)
{
    // Checked before the cast, which would accept a number that names no state: 4 or -1 gives
    // none.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return State(rawValue);
}

const QStringList &CVLITunesManager::mediaKindPlaylistNames()
{
    static const QStringList names{QStringLiteral("Music"),    QStringLiteral("Movies"),  QStringLiteral("TV Shows"),
                                   QStringLiteral("Podcasts"), QStringLiteral("iTunesU"), QStringLiteral("Books")};
    return names;
}

const QList<quint64> &CVLITunesManager::specialPlaylistTypes()
{
    static const QList<quint64> kinds{1, 4, 2, 7, 26, 50, 51, 4, 53};
    return kinds;
}

void CVLITunesManager::log(const QString &message)
{
    Logger::log(message, logModuleName(), __FILE__, "log(_:)", 106);
}

// ---- making ----

CVLITunesManager &CVLITunesManager::sharedInstance()
{
    // Shared ownership, so that posts keep it as their sender; never freed.
    static const std::shared_ptr<CVLITunesManager> *manager = new std::shared_ptr<CVLITunesManager>(create());
    return **manager;
}

// Managers have to be owned by a shared_ptr: notifySyncEvent() calls shared_from_this(), which
// throws without an owner.
std::shared_ptr<CVLITunesManager> CVLITunesManager::create()
{
    return std::shared_ptr<CVLITunesManager>(new CVLITunesManager);
}

// Only a stored disconnection is taken over. Restoring connected would make connectWithBlock()
// return at once with no library opened.
CVLITunesManager::CVLITunesManager() : m_backgroundQueue(pf::DispatchQueue::create(kManagerBackgroundQueueLabel))
{
    // A plain store: restoring announces, logs and writes nothing.
    if (storedState() == State::disconnected)
        m_state.store(State::disconnected);
}

CVLITunesManager::~CVLITunesManager() = default;

// Only whole-number types count, so a text "2" or an invalid value gives neverConnected, as does a
// number outside 0 to 3.
CVLITunesManager::State CVLITunesManager::storedState()
{
    const QVariant stored = pf::UserDefaults::standardUserDefaults()->objectForKey(stateUserDefaultsKey());
    switch (stored.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong: {
        bool ok = false;
        const qint64 raw = stored.toLongLong(&ok);
        if (ok && stored.metaType().id() == QMetaType::ULongLong && stored.toULongLong() > quint64(3))
            return State::neverConnected;
        return ok ? stateFromRawValue(raw).value_or(State::neverConnected) : State::neverConnected;
    }
    default:
        return State::neverConnected;
    }
}

void CVLITunesManager::setLibraryOpener(LibraryOpener opener)
{
    std::lock_guard lock(g_managerLibraryLock);
    g_managerLibraryOpener = std::move(opener);
}

// The library of the last successful connection; disconnect() doesn't clear it, so whether there
// is a connection has to be asked of the manager's state, not read from this pointer.
std::shared_ptr<pf::MusicLibrary> CVLITunesManager::connectedLibrary()
{
    std::lock_guard lock(g_managerLibraryLock);
    return g_managerConnectedLibrary;
}

// ---- state and connection ----

void CVLITunesManager::setState(State state)
{
    // exchange() reads the old state and stores the new one in one step, so each of two concurrent
    // callers reports the value it really replaced. Setting the same state again is announced too.
    const State old = m_state.exchange(state);
    postStateChanged(old, state);
}

void CVLITunesManager::postStateChanged(State oldState, State newState)
{
    pf::NotificationCenter::defaultCenter().post(pf::Notification{
        NotificationName::StateChanged(), this, weak_from_this().lock(),
        QVariantMap{{pf::kKeyValueChangeNewKey, qint64(newState)}, {pf::kKeyValueChangeOldKey, qint64(oldState)}}});
    log(QStringLiteral("didSet state %1 -> %2").arg(qint64(oldState)).arg(qint64(newState)));
    pf::UserDefaults::standardUserDefaults()->setInteger(qint64(newState), stateUserDefaultsKey());
}

bool CVLITunesManager::shouldReconnectAtStartup() const
{
    // Asks the stored state, not m_state: a failed or never made connection counts as yes, only a
    // stored disconnection as no.
    return storedState() != State::disconnected;
}

void CVLITunesManager::connectWithBlock(const std::function<void()> &,
                                        std::shared_ptr<IMediaController> mediaController)
{
    // When already connected, the controller passed in is dropped and the earlier one stays. In
    // the other states it is kept even if opening fails.
    if (m_state.load() == State::connected)
        return;
    {
        std::lock_guard lock(m_controllerLock);
        m_mediaController = std::move(mediaController);
    }
    auto opened = openManagerLibrary();
    if (opened.ok() && opened.value()) {
        {
            // Stored before the state changes, so whoever hears of connected already finds the
            // library in connectedLibrary().
            std::lock_guard lock(g_managerLibraryLock);
            g_managerConnectedLibrary = opened.value();
        }
        setState(State::connected);
        return;
    }
    const QString why = opened.ok() ? QStringLiteral("No library") : opened.error().localizedDescription();
    log(QStringLiteral("Error connecting to iTunes ") + why);
    setState(State::connectionFailed);
}

void CVLITunesManager::disconnect()
{
    if (m_state.load() == State::disconnected)
        return;
    // Cancelled before the cache is emptied, so a block still waiting in the queue doesn't run
    // afterwards. One that has already begun isn't stopped.
    if (m_dispatchWorkItem)
        m_dispatchWorkItem->cancel();
    m_iTunesCache.removeAll();
    setIsSyncing(false);
    setState(State::disconnected);
    // Comes after the cache and the state are reset, so the blocks read an empty library and
    // disconnected.
    callObservers();
    pf::NotificationCenter::defaultCenter().post(
        pf::Notification{NotificationName::SyncStop(), this, weak_from_this().lock(), {}});
}

std::shared_ptr<IMediaController> CVLITunesManager::mediaController() const
{
    std::lock_guard lock(m_controllerLock);
    return m_mediaController;
}

void CVLITunesManager::toggleConnectionWithMediaController(std::shared_ptr<IMediaController> mediaController)
{
    if (m_state.load() == State::disconnected)
        connectWithBlock({}, std::move(mediaController));
    else
        disconnect();
}

void CVLITunesManager::setIsSyncing(bool syncing)
{
    m_isSyncing = syncing;
    clearPractyxForegroundingTimer();
}

// ---- the synced library ----

QList<std::shared_ptr<CVLMediaItem>> CVLITunesManager::mediaItems() const
{
    return m_iTunesCache.mediaItems().values();
}

QList<std::shared_ptr<CVLMediaItem>> CVLITunesManager::songMediaItems() const
{
    return m_iTunesCache.songMediaItems().values();
}

bool CVLITunesManager::isMediaKindPlaylistName(const QString &name)
{
    // Case counts here: "Music" is a media kind's playlist, "music" is not.
    return mediaKindPlaylistNames().contains(name, Qt::CaseSensitive);
}

bool CVLITunesManager::isMediaKindPlaylistName(const pf::MusicLibraryPlaylist &playlist)
{
    return isMediaKindPlaylistName(playlist.name);
}

QList<std::shared_ptr<CVLPlaylist>> CVLITunesManager::playlists() const
{
    QList<std::shared_ptr<CVLPlaylist>> kept;
    for (const auto &playlist : m_iTunesCache.playlists()) {
        if (!playlist || isMediaKindPlaylistName(playlist->name()) ||
            specialPlaylistTypes().contains(playlist->distinguishedKind()))
            continue;
        kept.append(playlist);
    }
    // Case is ignored, and std::sort promises no order between names that differ only in case,
    // such as "Rock" and "rock".
    std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        return QString::compare(a->name(), b->name(), Qt::CaseInsensitive) < 0;
    });
    return kept;
}

QList<CVLArtist> CVLITunesManager::artists() const
{
    // Items without an artist give none; leaving them out before the
    // repetitions go leaves the same names in the same order.
    const QList<QString> names =
        uniqueElements(m_iTunesCache.mediaItems(), [](const std::shared_ptr<CVLMediaItem> &item) {
            // Tests for null, not for empty: an artist stored as an empty text still gives an
            // entry.
            return item && !item->artist().isNull() ? std::optional<QString>(item->artist()) : std::nullopt;
        });
    QList<CVLArtist> artists;
    artists.reserve(names.size());
    for (const QString &name : names)
        artists.emplaceBack(name);
    return artists;
}

// Gathered by title alone, so equal titles by different artists give one album, and all items
// without a title share one Unknown Album. Titles A, none, A give two albums, A and Unknown Album,
// each under Unknown Artist.
QList<CVLAlbum> CVLITunesManager::albums() const
{
    const QString unknownAlbum = managerLocalizedText(QStringLiteral("Unknown Album"));
    const QString unknownArtist = managerLocalizedText(QStringLiteral("Unknown Artist"));
    const QList<QString> titles =
        uniqueElements(m_iTunesCache.mediaItems(), [&](const std::shared_ptr<CVLMediaItem> &item) {
            if (!item)
                return std::optional<QString>();
            const QString album = item->album();
            return std::optional<QString>(album.isNull() ? unknownAlbum : album);
        });
    QList<CVLAlbum> albums;
    albums.reserve(titles.size());
    for (const QString &title : titles)
        albums.emplaceBack(title, unknownArtist, 1);
    return albums;
}

std::shared_ptr<CVLPlaylist> CVLITunesManager::playlist(const QVariant &persistentID) const
{
    return m_iTunesCache.playlistForPersistentID(persistentID);
}

std::shared_ptr<CVLMediaItem> CVLITunesManager::mediaItem(const QVariant &persistentID) const
{
    return m_iTunesCache.mediaItemForPersistentID(persistentID);
}

// Answers each item once and in the cache's order, not the order asked for: IDs 7, 3, 7 give two
// items at most. An ID that has no key or isn't in the cache is passed over.
QList<std::shared_ptr<CVLMediaItem>> CVLITunesManager::filteredMediaItems(const QVariantList &persistentIDs) const
{
    QSet<quint64> wanted;
    for (const QVariant &id : persistentIDs)
        if (const auto key = ITunesCache::keyOf(id))
            wanted.insert(*key);
    QList<std::shared_ptr<CVLMediaItem>> found;
    if (wanted.isEmpty())
        return found;
    const auto items = m_iTunesCache.mediaItems();
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        if (wanted.contains(it.key()))
            found.append(it.value());
    return found;
}

QList<std::shared_ptr<CVLMediaItem>> CVLITunesManager::filteredMediaItemsByArtist(const CVLArtist &artist) const
{
    QList<std::shared_ptr<CVLMediaItem>> found;
    for (const auto &item : m_iTunesCache.mediaItems())
        if (item && !item->artist().isNull() &&
            QString::compare(item->artist(), artist.name(), Qt::CaseInsensitive) == 0)
            found.append(item);
    return found;
}

// Matches the title only, so albums of the same name by different artists come back together; an
// item with a null title never matches.
QList<std::shared_ptr<CVLMediaItem>> CVLITunesManager::filteredMediaItemsByAlbum(const CVLAlbum &album) const
{
    QList<std::shared_ptr<CVLMediaItem>> found;
    for (const auto &item : m_iTunesCache.mediaItems())
        if (item && !item->album().isNull() && QString::compare(item->album(), album.name(), Qt::CaseInsensitive) == 0)
            found.append(item);
    return found;
}

// Unlike albums(), names the artist, in the spelling passed in: asking for "the band" finds items
// by "The Band" but labels the albums "the band".
QList<CVLAlbum> CVLITunesManager::albumsWith(const CVLArtist &artist) const
{
    const QString unknownAlbum = managerLocalizedText(QStringLiteral("Unknown Album"));
    const QList<QString> titles =
        uniqueElements(m_iTunesCache.mediaItems(), [&](const std::shared_ptr<CVLMediaItem> &item) {
            if (!item || item->artist().isNull() ||
                QString::compare(item->artist(), artist.name(), Qt::CaseInsensitive) != 0)
                return std::optional<QString>();
            const QString album = item->album();
            return std::optional<QString>(album.isNull() ? unknownAlbum : album);
        });
    QList<CVLAlbum> albums;
    albums.reserve(titles.size());
    for (const QString &title : titles)
        albums.emplaceBack(title, artist.name(), 1);
    return albums;
}

// ---- notifications and observers ----

void CVLITunesManager::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

std::chrono::system_clock::time_point CVLITunesManager::now() const
{
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

bool CVLITunesManager::shouldNotify(bool force, std::chrono::system_clock::time_point now) const
{
    if (force || !m_lastNotifcationDate)
        return true;
    // Strictly more than the interval: after an event at 0 ms, one at 100 ms is held back and one
    // at 101 ms passes.
    return now - *m_lastNotifcationDate > kManagerSyncEventInterval;
}

// An event that comes too soon is dropped, not kept for later, and the answer is false. A forced
// one always goes out and also restarts the interval.
bool CVLITunesManager::notifySyncEvent(const QString &eventName, bool force, qint64 total, qint64 current,
                                       const QString &title)
{
    const auto at = now();
    const bool allowed = shouldNotify(force, at);
    if (!allowed)
        return false;
    // The block keeps the manager until it has posted.
    auto self = std::static_pointer_cast<CVLITunesManager>(shared_from_this());
    pf::DispatchQueue::main()->async([self, eventName, total, current, title] {
        auto event = std::make_shared<CVLSyncEvent>(eventName, total, current, title);
        pf::NotificationCenter::defaultCenter().post(
            pf::Notification{NotificationName::SyncEvent(), self.get(), self,
                             QVariantMap{{syncEventUserInfoKey(), pf::toVariant(event)}}});
    });
    m_lastNotifcationDate = at;
    return true;
}

QString CVLITunesManager::observerKey(const void *object)
{
    // The address serves as a number only: the object isn't kept alive or touched.
    return QString::number(quintptr(object));
}

void CVLITunesManager::addObserver(const void *object, std::function<void()> block)
{
    m_observers.insert(observerKey(object), block);
    // Runs once straight away, so a new observer learns the current situation without waiting for
    // the next change.
    if (block)
        block();
}

void CVLITunesManager::callObservers()
{
    // A block may register another; it is called from the next time on.
    const auto observers = m_observers;
    for (const auto &block : observers)
        if (block)
            block();
}

// ---- sync machinery ----

void CVLITunesManager::WorkItem::perform()
{
    // Cancelling is looked at only here, before the block starts.
    if (!isCancelled() && m_block)
        m_block();
}

std::shared_ptr<CVLITunesManager::WorkItem> CVLITunesManager::queueWorkItem(std::function<void()> block)
{
    auto item = std::make_shared<WorkItem>(std::move(block));
    // disconnect() can cancel only the latest item, since each new one takes this place; the
    // queued block's own reference keeps an earlier one alive until it has run.
    m_dispatchWorkItem = item;
    m_backgroundQueue->async([item] { item->perform(); });
    return item;
}
