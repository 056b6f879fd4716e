// The library sync: one run reads every item and playlist of the connected
// library on the background queue, works out each kept item's standing in
// the program's library, and replaces the cache in one step on the main thread.
#include "CVLITunesManager.h"

#include "Assert.h"
#include "CVLIMILD.h"
#include "CVLMILDStatus.h"
#include "CVLMediaItem.h"
#include "CVLSyncEvent.h"
#include "DispatchQueue.h"
#include "IMediaController.h"
#include "MusicFileAccess.h"
#include "MusicFolderLibrary.h"
#include "MusicFolderScan.h"
#include "MusicLibrary.h"
#include "NotificationCenter.h"
#include "ObjcExceptions.h"
#include "SyncResult.h"

#include <QDir>
#include <QFile>

namespace {

// Seconds as a plain decimal number, never in exponent form.
QString secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return QString::number(double(from.msecsTo(to)) / 1000.0, 'f', 3);
}

} // namespace

// ---- requests ----

void CVLITunesManager::syncWithBlock(Block block)
{
    queueSync({}, std::move(block));
}

void CVLITunesManager::syncPersistentIDsWithPersistentIDs(const QVariantList &persistentIDs, Block block)
{
    queueSync(persistentIDs, std::move(block));
}

void CVLITunesManager::queueSync(const QVariantList &persistentIDs, Block block)
{
    if (isDisconnected())
        return;
    const std::weak_ptr<CVLITunesManager> weakSelf = std::static_pointer_cast<CVLITunesManager>(shared_from_this());
    m_isDirty = false;
    queueWorkItem([weakSelf, persistentIDs, block = std::move(block)] {
        if (const auto self = weakSelf.lock())
            self->runSync(persistentIDs, block);
    });
    log(QStringLiteral("Auto-sync Queued"));
}

// ---- one run ----

std::shared_ptr<IMediaController> CVLITunesManager::controllerForRun() const
{
    return mediaController();
}

void CVLITunesManager::runSync(const QVariantList &, Block block)
{
    const std::shared_ptr<IMediaController> controller = controllerForRun();
    if (!controller || isDisconnected())
        return;
    const QDateTime started = QDateTime::currentDateTimeUtc();
    // The run keeps this library to its end, whatever connects meanwhile.
    const std::shared_ptr<pf::MusicLibrary> library = libraryForSync();
    const auto self = std::static_pointer_cast<CVLITunesManager>(shared_from_this());
    if (!library) {
        pf::DispatchQueue::main()->async([self] {
            log(QStringLiteral("Error connecting to iTunes"));
            self->setState(State::connectionFailed);
        });
        return;
    }
    // A folder that cannot be read (a disk unmounted, the folder gone or
    // barred) reads as no songs at all: the songs are not gone, the folder
    // is. The run then keeps the last good copy and says so, instead of
    // emptying the library until the folder is back.
    const bool readable = library->reloadData();
    pf::DispatchQueue::main()->async([self] {
        self->setIsSyncing(true);
        pf::NotificationCenter::defaultCenter().post(
            pf::Notification{NotificationName::SyncStart(), self.get(), self, {}});
        log(QStringLiteral("Syncing iTunes"));
    });
    QList<pf::Error> errors;
    ItemIndex items;
    PlaylistIndex playlists;
    if (readable) {
        items = syncMediaItems(*library, errors, controller.get());
        playlists = syncPlaylists(*library, errors, controller.get(), items);
    } else {
        const QString unreachable = QStringLiteral("The music folder %1 cannot be read: the songs of its last "
                                                   "reading are kept until it is back")
                                        .arg(library->mediaFolderLocation());
        log(unreachable);
        errors.append(pf::Error::make(QStringLiteral("CVLITunesManager"), 1, unreachable));
        items = m_iTunesCache.mediaItems();
        playlists = m_iTunesCache.playlists();
    }
    const QDateTime completed = QDateTime::currentDateTimeUtc();
    log(QStringLiteral("iTunes Sync Complete in (%1s)").arg(secondsBetween(started, completed)));
    pf::DispatchQueue::main()->sync([&] { self->finishSync(started, completed, errors, block, items, playlists); });
}

// ---- the item phase ----

CVLITunesManager::ItemIndex CVLITunesManager::syncMediaItems(const pf::MusicLibrary &library, QList<pf::Error> &errors,
                                                             IMediaController *controller)
{
    const QList<pf::MusicLibraryItem> records = library.allMediaItems();
    const qint64 total = records.size();
    qint64 current = 1;
    ItemIndex index;
    index.reserve(records.size());
    for (const pf::MusicLibraryItem &record : records) {
        notifySyncEvent(SyncEventName::SyncingMediaItems(), false, total, current);
        if (auto item = makeMediaItem(record, errors, controller))
            index.insert(record.persistentID, std::move(item)); // of two with one ID the later stays
        ++current;
    }
    return index;
}

std::shared_ptr<CVLMediaItem> CVLITunesManager::makeMediaItem(const pf::MusicLibraryItem &record,
                                                              QList<pf::Error> &errors, IMediaController *controller)
{
    if (!CVLMediaItem::isSupportedMediaKind(record))
        return nullptr;
    std::shared_ptr<CVLMediaItem> item;
    pf::Error error;
    if (!ObjcExceptions::catchException(
            [&] {
                item = CVLMediaItem::itemWithRecord(record);
                updateStatusOfMediaItem(*item, controller);
            },
            &error))
        errors.append(error);
    return item;
}

void CVLITunesManager::updateStatusOfMediaItem(CVLMediaItem &item, IMediaController *controller)
{
    const std::shared_ptr<CVLIMILD> record =
        controller ? controller->mediaItemLocalDataCachedForPersistentID(item.cvlPersistentIDAsNumber()) : nullptr;
    item.setStatus(statusForMediaItem(controller, item, record.get()));
}

CVLStatusCode CVLITunesManager::statusForMediaItem(IMediaController *controller, const CVLMediaItem &item,
                                                   const CVLIMILD *record)
{
    const qint64 mildStatus = record && controller ? controller->statusForMILD(record) : 0;
    return CVLStatusCodeForItem(item, record != nullptr, mildStatus);
}

CVLStatusCode CVLITunesManager::statusCodeForMILDStatus(qint64 mildStatus)
{
    return CVLStatusCodeForMILDStatus(mildStatus);
}

// ---- the playlist phase ----

CVLITunesManager::PlaylistIndex CVLITunesManager::syncPlaylists(const pf::MusicLibrary &library,
                                                                QList<pf::Error> &errors, IMediaController *,
                                                                const ItemIndex &items)
{
    const QList<pf::MusicLibraryPlaylist> all = library.allPlaylists();
    const qint64 total = all.size();
    qint64 current = 1;
    PlaylistIndex index;
    for (const pf::MusicLibraryPlaylist &platformPlaylist : all) {
        // Offered before the tests, so a playlist left out offers one too.
        notifySyncEvent(SyncEventName::SyncingPlaylists(), false, total, current, platformPlaylist.name);
        if (!platformPlaylist.isVisible || isMediaKindPlaylistName(platformPlaylist))
            continue;
        auto playlist = std::make_shared<CVLPlaylist>(platformPlaylist);
        index.insert(platformPlaylist.persistentID, playlist);
        playlist->fillEntries(platformPlaylist, items, errors,
                              [&](quint64 position, std::shared_ptr<CVLMediaItem> item) {
                                  return makePlaylistItem(position, item, errors);
                              });
        ++current;
    }
    return index;
}

std::shared_ptr<CVLPlaylistItem> CVLITunesManager::makePlaylistItem(quint64 position,
                                                                    const std::shared_ptr<CVLMediaItem> &item,
                                                                    QList<pf::Error> &errors)
{
    std::shared_ptr<CVLPlaylistItem> entry;
    pf::Error error;
    if (!ObjcExceptions::catchException([&] { entry = std::make_shared<CVLPlaylistItem>(position, item); }, &error)) {
        errors.append(error);
        return nullptr;
    }
    return entry;
}

// ---- the end step ----

void CVLITunesManager::finishSync(const QDateTime &started, const QDateTime &completed, const QList<pf::Error> &errors,
                                  const Block &block, const ItemIndex &items, const PlaylistIndex &playlists)
{
    PF_ASSERT(pf::DispatchQueue::isMainThread(), "the end of a sync runs on the main thread");
    const auto result = std::make_shared<SyncResult>(started, completed, errors);
    setIsSyncing(false);
    log(QStringLiteral("iTunes Sync UI Notification Complete (%1s)")
            .arg(secondsBetween(started, QDateTime::currentDateTimeUtc())));
    if (isDisconnected())
        return; // the user let go of the library meanwhile: its copy stays as the disconnection left it
    // The copy it replaces may hold tens of thousands of items: they end on
    // the background queue, not in the main thread's time.
    auto replaced = std::make_shared<ITunesCache::Contents>(m_iTunesCache.exchangeAll(items, items, playlists));
    m_backgroundQueue->async([replaced]() mutable { replaced.reset(); });
    if (block)
        block();
    callObservers();
    const auto self = weak_from_this().lock();
    pf::NotificationCenter::defaultCenter().post(
        pf::Notification{NotificationName::SyncStop(), this, self,
                         QVariantMap{{NotificationUserInfo::SyncResult(), pf::toVariant(result)}}});
}

// ---- items the sync leaves out ----

QList<std::shared_ptr<CVLMediaItem>> CVLITunesManager::getFilteredMediaItems() const
{
    QList<std::shared_ptr<CVLMediaItem>> filtered;
    const std::shared_ptr<pf::MusicLibrary> library = libraryForSync();
    if (!library)
        return filtered;
    for (const pf::MusicLibraryItem &record : library->allMediaItems())
        if (!CVLMediaItem::isSupportedMediaKind(record))
            filtered.append(CVLMediaItem::itemWithRecord(record));
    // The music folder keeps the files of left-out kinds out of its items:
    // they are read here, as the caller asks for them.
    if (const auto folder = std::dynamic_pointer_cast<pf::MusicFolderLibrary>(library)) {
        const QDir root(folder->mediaFolderLocation());
        for (const QString &relative : folder->filteredFiles()) {
            std::optional<pf::MusicLibraryItem> record = pf::readMusicFile(QFile::encodeName(root.filePath(relative)));
            if (!record)
                continue;
            record->persistentID = pf::musicLibraryHash(QByteArrayLiteral("item:") + relative.toUtf8());
            filtered.append(CVLMediaItem::itemWithRecord(std::move(*record)));
        }
    }
    return filtered;
}
