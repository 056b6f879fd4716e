// The songs of a node as a song table shows them, order changes made in such
// a table, and copying or moving songs and playlists between nodes.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaPlaylist.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QSet>

#include <algorithm>

namespace ctx = NSManagedObjectContext_Enhancements;
using Playlist = CVLMediaController::Playlist;
using Song = CVLMediaController::Song;

using namespace CVLMediaController_Helpers;

namespace {

// Given to a playlist just before it joins its new folder, so that it sorts behind siblings with
// smaller indexes. Playlists moved in one batch all get this same value.
constexpr qint64 kSortIndexAfterSiblings = 2147483647;

// Requests the save without waiting for it. A null playlist, or one that no longer has a context,
// is passed over silently.
void saveLater(const Playlist &playlist)
{
    if (const auto context = playlist ? playlist->managedObjectContext() : nullptr)
        ctx::cvlSaveContextAsync(context);
}

} // namespace

// ---- listing ----

QList<Song> CVLMediaController::doMediaPlaylistMediaItemsArrangedBy(const Playlist &node, int sortOrder, bool ascending,
                                                                    const pf::Predicate &filter)
{
    if (!node)
        return {};
    // Sort order 0 stands for the playlist's own stored order. Any other value goes through the
    // sort descriptors, which also carry the direction, so the reversal further down is needed
    // only for order 0.
    QList<Song> songs = node->mediaItems();
    const auto matches = [&filter](const Song &song) { return filter.evaluateWithObject(pf::toVariant(song)); };
    if (sortOrder != 0) {
        if (!filter.isNull())
            songs.removeIf([&](const Song &song) { return !matches(song); });
        // Each song's keys are read once, not once per comparison: a sort of
        // thousands of songs would otherwise spend its time in the store.
        QVariantList objects;
        objects.reserve(songs.size());
        for (const Song &song : songs)
            objects.append(pf::toVariant(song));
        // The sort returns positions, not objects: a result of 2, 0, 1 means the third song comes
        // first. Being stable, it leaves songs with equal keys in their playlist order.
        const auto order = pf::stableSortOrderUsingDescriptors(
            objects, sortDescriptorsForMediaItemLocalDataWithSortOrder(sortOrder, ascending));
        QList<Song> sorted;
        sorted.reserve(songs.size());
        for (const qsizetype i : order)
            sorted.append(songs.at(i));
        return sorted;
    }
    // Stored A, B, C is shown as C, B, A. The move and insert methods below mirror their indexes
    // on the assumption of exactly this reversal, so the three must change together.
    if (!ascending)
        std::reverse(songs.begin(), songs.end());
    if (!filter.isNull())
        songs.removeIf([&](const Song &song) { return !matches(song); });
    return songs;
}

// An unset result means there was no node or the fetch failed, while an empty list means that
// nothing matched. Folders go through a fetch request because their songs come from the playlists
// below them; other nodes are read from their own song list.
std::optional<QList<Song>> CVLMediaController::mediaPlaylistMediaItemsArrangedBy(const Playlist &node, int sortOrder,
                                                                                 bool ascending,
                                                                                 const pf::Predicate &filter)
{
    if (!node)
        return std::nullopt;
    std::optional<QList<Song>> arranged;
    // The block fills a local by reference, so it has to finish before this method returns.
    onQueueOf(node, [&] {
        const int type = node->playlistTypeAsEnum();
        if (type != kTypeFolder) {
            arranged = doMediaPlaylistMediaItemsArrangedBy(node, sortOrder, ascending, filter);
            return;
        }
        const auto context = node->managedObjectContext();
        // With sort order 0 the request carries no sort descriptors, so `ascending` has no effect
        // on a folder's songs in that case.
        const auto fetched = context->executeFetchRequest(
            doMediaPlaylistFetchRequestForMediaItemsInSortOrder(node, sortOrder, ascending, filter));
        if (!fetched.ok()) {
            pf::log(__func__, fetched.error().description());
            return;
        }
        QList<Song> songs;
        // Fetched objects that are not songs are dropped here, so the list never holds a null from
        // a failed cast.
        for (const auto &object : fetched.value())
            if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
                songs.append(std::move(song));
        arranged = songs;
    });
    return arranged;
}

// Combines up to three conditions with AND: the song has a config, it belongs to the node, and it
// passes the caller's filter. A null node is treated as a plain playlist without the membership
// condition, so it asks for the songs of every playlist and of none. It reads the node directly,
// so callers must already be on the node's queue.
pf::FetchRequest CVLMediaController::doMediaPlaylistFetchRequestForMediaItemsInSortOrder(const Playlist &node,
                                                                                         int sortOrder, bool ascending,
                                                                                         const pf::Predicate &filter)
{
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    if (sortOrder != 0)
        request.sortDescriptors = sortDescriptorsForMediaItemLocalDataWithSortOrder(sortOrder, ascending);
    const auto inList = [](const Playlist &list) {
        return pf::Predicate::predicateWithFormat(QStringLiteral("SELF in %@.mediaItems"), {pf::toVariant(list)})
            .valueOr(pf::Predicate());
    };
    QList<pf::Predicate> conditions{
        pf::Predicate::predicateWithFormat(QStringLiteral("configData != nil")).valueOr(pf::Predicate())};
    const int type = node ? node->playlistTypeAsEnum() : kTypePlaylist;
    if (type == kTypePlaylist || type == kTypeAllTunes || type == kTypeAllTunesWithMarks) {
        if (node)
            conditions.append(inList(node));
    } else if (type == kTypeFolder || type == kTypeGroup) {
        // A song of several playlists below the node is listed once.
        QList<pf::Predicate> below;
        // For a folder holding playlists P and Q the membership condition becomes "in P or in Q".
        // It is one query over songs, not one query per playlist, which is why a song in both
        // comes back once.
        for (const Playlist &playlist : doAllMediaPlaylistsAndFoldersFromParent(node, true, false, false, true))
            below.append(inList(playlist));
        // Folders and groups hold no songs: with nothing below, nothing matches.
        conditions.append(below.isEmpty() ? inList(node) : pf::Predicate::orPredicateWithSubpredicates(below));
    }
    if (!filter.isNull())
        conditions.append(filter);
    request.predicate = pf::Predicate::andPredicateWithSubpredicates(conditions);
    // These relationships are loaded along with the songs, which avoids a separate lookup for each
    // song when it is first read.
    request.relationshipKeyPathsForPrefetching = CVLMediaItemLocalData_Enhancements::relationshipsReadOnWaking();
    return request;
}

// Entry point for callers that are not on the node's queue. Unlike the method it wraps, it answers
// a null node with no request at all, not with a request for every song.
std::optional<pf::FetchRequest>
CVLMediaController::mediaPlaylistFetchRequestForMediaItemsInSortOrder(const Playlist &node, int sortOrder,
                                                                      bool ascending, const pf::Predicate &filter)
{
    if (!node)
        return std::nullopt;
    std::optional<pf::FetchRequest> request;
    onQueueOf(node, [&] {
        request = doMediaPlaylistFetchRequestForMediaItemsInSortOrder(node, sortOrder, ascending, filter);
    });
    return request;
}

// ---- order changes ----

void CVLMediaController::mediaPlaylistMoveMediaItemsAtIndexes(const Playlist &playlist, const QList<Song> &,
                                                              const pf::IndexSet &indexes, qsizetype toIndex,
                                                              int sortOrder, bool ascending,
                                                              const pf::Predicate &filter)
{
    // A sorted or filtered table shows no order a move could change.
    if (!playlist || !filter.isNull() || sortOrder != 0 || indexes.isEmpty())
        return;
    // The song list passed by the caller is ignored. The indexes are applied to the list as it is
    // stored now, read on the playlist's queue.
    onQueueOf(playlist, [&] {
        const QList<Song> songs = playlist->mediaItems();
        const qsizetype n = songs.size();
        pf::IndexSet stored;
        qsizetype destination;
        if (ascending) {
            stored = indexes;
            // The target is a gap between shown rows, counted before anything is taken out: 0 lies
            // before the first song and n after the last.
            destination = toIndex;
        } else {
            // Shown index i is stored index n - 1 - i.
            indexes.forEach([&](qsizetype i) { stored.add(n - 1 - i); });
            // A gap mirrors to n - toIndex, without the -1 used for rows. With five songs, shown
            // gap 1 has four songs on its other side and so is stored gap 4.
            destination = n - toIndex;
        }
        // The table may have been drawn from an older state of the playlist. One index out of
        // range drops the whole move, because the lookups below would read past the list.
        if (stored.firstIndex() < 0 || stored.lastIndex() >= n)
            return;
        const qsizetype dropAt = destination;
        // The move expects an index into the list without the moving songs, so each one taken from
        // before the gap lowers it by one. Moving B and C of A B C D E to gap 4 gives index 2, and
        // the result is A D B C E. The comparison uses the fixed copy because `destination`
        // changes during the loop.
        stored.forEach([&](qsizetype i) {
            if (i < dropAt)
                --destination;
        });
        QList<Song> moving;
        stored.forEach([&](qsizetype i) { moving.append(songs[i]); });
        // Registered before the list changes, so code that runs during the change can ask
        // objectsMovingInContainer which songs are merely changing place. The entry is taken out
        // again right after the move, also when the move reports a failure.
        objectsAreMovingInContainer(moving, playlist);
        logFailure(
            playlist->moveMediaItemsObjectsAtIndexes(stored, std::clamp<qsizetype>(destination, 0, n - stored.count())),
            __func__);
        objectsAreMovingInContainer(std::nullopt, playlist);
        saveLater(playlist);
    });
}

// Adds songs at a shown position, turned into a stored one when the table runs in descending
// order. The table's own song list is ignored, and the playlist is read afresh on its queue.
void CVLMediaController::mediaPlaylistInsertMediaItems(const Playlist &playlist, const QList<Song> &,
                                                       const QList<Song> &songs, qsizetype atIndex, int sortOrder,
                                                       bool ascending, const pf::Predicate &filter)
{
    if (!playlist || songs.isEmpty())
        return;
    onQueueOf(playlist, [&] {
        QList<Song> inserted = withoutRepeats(songs);
        if (sortOrder != 0 || !filter.isNull()) {
            // No drop position means anything in a sorted or filtered table.
            logFailure(playlist->addMediaItems(inserted), __func__);
            saveLater(playlist);
            return;
        }
        const QList<Song> held = playlist->mediaItems();
        const qsizetype n = held.size();
        // A song the playlist holds already stays where it is.
        const QSet<const CVLMediaItemLocalData *> holding = [&] {
            // The set holds raw pointers for quick lookups. They stay valid because `held` keeps
            // the songs alive for the whole block.
            QSet<const CVLMediaItemLocalData *> set;
            for (const Song &song : held)
                set.insert(song.get());
            return set;
        }();
        inserted.removeIf([&](const Song &song) { return holding.contains(song.get()); });
        // Everything dropped may already be in the playlist. Then nothing changes and no save is
        // requested.
        if (inserted.isEmpty())
            return;
        const qsizetype at = std::clamp<qsizetype>(atIndex, 0, n);
        // A descending table shows the stored list backwards, so the new songs are stored
        // backwards too. With A B stored and shown as B A, dropping X Y at row 1 stores A Y X B,
        // which is shown as B X Y A.
        if (!ascending)
            std::reverse(inserted.begin(), inserted.end());
        // The range needs one index per song, so its length is taken after held and repeated songs
        // have been dropped.
        logFailure(playlist->insertMediaItems(inserted, pf::IndexSet::range(ascending ? at : n - at, inserted.size())),
                   __func__);
        saveLater(playlist);
    });
}

// For additions without a drop position. Repeats within `songs` are removed first, and an empty
// list returns before any save is requested.
void CVLMediaController::mediaPlaylistAddMediaItems(const Playlist &playlist, const QList<Song> &songs)
{
    if (!playlist || songs.isEmpty())
        return;
    onQueueOf(playlist, [&] {
        logFailure(playlist->addMediaItems(withoutRepeats(songs)), __func__);
        saveLater(playlist);
    });
}

// ---- songs moving inside a playlist ----

const void *CVLMediaController::objectDictionaryKey(const std::shared_ptr<pf::Object> &object)
{
    // The key is the object's address, so it identifies this instance and not its contents. It
    // does not keep the object alive, hence the extra check at lookup.
    return object.get();
}

// Returns the songs registered by objectsAreMovingInContainer, or nothing when no move is under
// way in this playlist. The list is copied out under the lock, so the caller can use it after the
// entry is gone.
std::optional<QList<Song>> CVLMediaController::objectsMovingInContainer(const Playlist &playlist) const
{
    if (!playlist)
        return std::nullopt;
    std::lock_guard lock(m_objectsMovingLock);
    const auto found = m_objectsMovingPerContainer.find(objectDictionaryKey(playlist));
    // An entry whose playlist is gone is never served for another at its address.
    if (found == m_objectsMovingPerContainer.end() || found->second.container.lock() != playlist)
        return std::nullopt;
    return found->second.songs;
}

// A list starts a move or replaces the registered one, and no value ends it. An empty list still
// counts as a move, so ending one requires std::nullopt.
void CVLMediaController::objectsAreMovingInContainer(const std::optional<QList<Song>> &songs, const Playlist &playlist)
{
    if (!playlist)
        return;
    std::lock_guard lock(m_objectsMovingLock);
    const void *key = objectDictionaryKey(playlist);
    if (songs)
        m_objectsMovingPerContainer[key] = MovingEntry{playlist, *songs};
    else
        m_objectsMovingPerContainer.erase(key);
}

// ---- playlists into folders ----

unsigned CVLMediaController::doMediaPlaylistOperationsAreValidWithPlaylist(const Playlist &folder, unsigned operations,
                                                                           const Playlist &playlist)
{
    if (!playlist)
        return kOperationNone;
    const int type = playlist->playlistTypeAsEnum();
    // Groups and the music library views can be neither copied nor moved, whatever was asked for
    // and whatever the destination.
    if (type == kTypeGroup || (type >= kFirstMusicLibraryView && type <= kLastMusicLibraryView))
        return kOperationNone;
    if (type == kTypeAllTunes || type == kTypeAllTunesWithMarks)
        return operations & ~kOperationMove; // copied into a playlist, never moved
    if (type == kTypeFolder) {
        unsigned valid = operations & ~kOperationCopy; // folders are never copied
        // A folder moved into itself or into one of its own descendants would form a loop cut off
        // from the rest of the tree.
        if (folder == playlist || mediaPlaylistIsDescendantOfPlaylist(folder, playlist))
            valid &= ~kOperationMove;
        return valid;
    }
    return operations;
}

// Collects the folders that could receive the playlists. The folder they come from is left out,
// and without a config or a top group the result is empty.
QList<Playlist> CVLMediaController::mediaPlaylistValidDestinationsForOperations(unsigned operations,
                                                                                const QList<Playlist> &playlists,
                                                                                const Playlist &fromFolder)
{
    if (playlists.isEmpty())
        return allMediaFolders();
    QList<Playlist> destinations;
    onQueueOf(playlists.first(), [&] {
        const auto config = configDataForManagedObjectContext(playlists.first()->managedObjectContext());
        const Playlist group = config ? config->playlists() : nullptr;
        if (!group)
            return;
        if (group != fromFolder)
            destinations.append(group);
        for (const Playlist &folder : doAllMediaPlaylistsAndFoldersFromParent(group, false, true, true, true)) {
            if (folder == fromFolder)
                continue;
            // Keeps only the operations that suit every playlist. If copy and move are asked for,
            // an all-tunes list leaves copy and a folder leaves move; together they leave nothing,
            // so this folder is not offered.
            unsigned possible = operations;
            for (const Playlist &playlist : playlists) {
                const unsigned valid = doMediaPlaylistOperationsAreValidWithPlaylist(folder, operations, playlist);
                if (valid == kOperationNone) {
                    destinations.clear();
                    return;
                }
                possible &= valid;
            }
            if (possible != 0)
                destinations.append(folder);
        }
    });
    return destinations;
}

// Queues the work on the context of the first playlist and returns at once, so callers cannot
// expect the result to be visible yet. A null or empty selection is ignored.
void CVLMediaController::mediaPlaylistsExecuteOperation(const QList<Playlist> &playlists, unsigned operations,
                                                        const Playlist &folder)
{
    if (playlists.isEmpty() || !playlists.first())
        return;
    const auto context = playlists.first()->managedObjectContext();
    if (!context)
        return;
    // The queued block holds weak references only. If the controller, the context, the destination
    // or one of the playlists is gone by the time it runs, nothing is changed.
    QList<std::weak_ptr<CVLMediaPlaylist>> weakPlaylists;
    for (const Playlist &playlist : playlists)
        weakPlaylists.append(playlist);
    const std::weak_ptr<CVLMediaPlaylist> weakFolder = folder;
    const std::weak_ptr<pf::ManagedObjectContext> weakContext = context;
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    ctx::cvlPerformBlock(context, [weakPlaylists, weakFolder, weakContext, weakSelf, operations] {
        const auto self = weakSelf.lock();
        const auto context = weakContext.lock();
        const Playlist into = weakFolder.lock();
        if (!self || !context || !into)
            return;
        QList<Playlist> list;
        for (const auto &weak : weakPlaylists) {
            const Playlist playlist = weak.lock();
            if (!playlist)
                return;
            list.append(playlist);
        }
        // All of them or none.
        for (const Playlist &playlist : list)
            if (doMediaPlaylistOperationsAreValidWithPlaylist(into, operations, playlist) != operations)
                return;
        const auto config = self->configDataForManagedObjectContext(context);
        for (const Playlist &playlist : list) {
            // Validation above required every requested operation to be allowed for every
            // playlist. If both bits are set, move wins and no copy is made.
            if (operations & kOperationMove) {
                playlist->setSortIndex(kSortIndexAfterSiblings);
                logFailure(playlist->setParent(into), __func__);
            } else if (operations & kOperationCopy) {
                (void)self->doMediaPlaylistCreateDuplicate(playlist, into, config); // the copy joins `into`
            }
        }
        // One save covers the whole batch.
        ctx::cvlSaveContextAsync(context);
    });
}

// ---- songs into playlists ----

void CVLMediaController::mediaPlaylistExecuteOperation(const Playlist &source, unsigned operations,
                                                       const QList<Song> &songs, const Playlist &toPlaylist)
{
    const auto context = source ? source->managedObjectContext() : nullptr;
    if (!context)
        return;
    const std::weak_ptr<CVLMediaPlaylist> weakSource = source, weakDestination = toPlaylist;
    // The songs are captured by shared pointer and stay alive until the block runs, while the
    // playlists are held weakly and may end the operation by disappearing.
    ctx::cvlPerformBlock(context, [weakSource, weakDestination, songs, operations] {
        const Playlist from = weakSource.lock();
        const Playlist into = weakDestination.lock();
        if (!from || !into)
            return;
        const bool fromPlaylist = from->playlistTypeAsEnum() == kTypePlaylist;
        // Songs leave only a user playlist.
        const unsigned valid = fromPlaylist ? operations : operations & ~kOperationMove;
        // A pure move out of anything but a user playlist ends here, whereas a request that also
        // allows copying goes on as a copy.
        if (valid == 0)
            return;
        for (const Song &song : songs) {
            if (!song)
                continue;
            // Removal comes before adding. If source and destination are the same playlist, the
            // opposite order would take out the song just added.
            if (fromPlaylist && (valid & kOperationMove))
                logFailure(from->removeMediaItems({song}), __func__);
            logFailure(into->addMediaItems({song}), __func__);
        }
        // Saved at once like every other edit, so a crash cannot lose it.
        saveLater(into);
    });
}

QList<Playlist> CVLMediaController::mediaPlaylistValidDestinationsForMediaItemOperation(const Playlist &source,
                                                                                        unsigned operations)
{
    // Stays false for a null source, which keeps the requested operations unchanged and removes no
    // playlist from the result.
    bool fromPlaylist = false;
    if (source) {
        onQueueOf(source, [&] { fromPlaylist = source->playlistTypeAsEnum() == kTypePlaylist; });
        if (!fromPlaylist)
            operations &= ~kOperationMove;
    }
    if (operations == 0)
        return {};
    QList<Playlist> destinations = allMediaPlaylists();
    // Songs already in the source playlist gain nothing from being sent there again, so it is not
    // offered.
    if (fromPlaylist)
        destinations.removeAll(source);
    return destinations;
}
