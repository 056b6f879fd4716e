// Playlists and songs brought back from a backup: each backup playlist finds
// its node by ID (or gets a new one under its parent's node), its songs are
// found or made from their settings and put first, in the backup's order.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSString_CVLDrawing.h"
#include "PractyxCloudBackupPlaylist.h"
#include "PractyxCloudRestoreStats.h"

#include <QMultiHash>

#include <algorithm>

namespace ctx = NSManagedObjectContext_Enhancements;
using Song = CVLMediaController::Song;
using Playlist = CVLMediaController::Playlist;
using BackupPlaylist = PractyxCloudBackupPlaylistRef;
using Entries = QList<PractyxCloudBackupItemRef>;

using namespace CVLMediaController_Helpers;

namespace {

int typeOf(const Playlist &node)
{
    return node ? int(node->playlistType().toLongLong()) : -1;
}

bool holdsSongs(int type)
{
    return type == kTypePlaylist || type == kTypeAllTunes || type == kTypeAllTunesWithMarks;
}

bool isFolderOrGroup(int type)
{
    return type == kTypeFolder || type == kTypeGroup;
}

} // namespace

// An empty selection means the whole playlist, not nothing. Otherwise the playlist's own entries
// are kept, in the backup's order, and not the selected objects: the restoration counters are set
// on what comes back from here.
Entries CVLMediaController::cloudEntriesOf(const BackupPlaylist &playlist, const Entries &selected)
{
    if (!playlist)
        return {};
    if (selected.isEmpty())
        return playlist->backupItems();
    // Looking up by hash spares comparing each entry with the whole selection. isEqual still
    // decides, as different entries can share a hash.
    QMultiHash<size_t, PractyxCloudBackupItemRef> chosen;
    for (const auto &entry : selected)
        chosen.insert(entry->hash(), entry);
    Entries kept;
    for (const auto &entry : playlist->backupItems()) {
        const size_t hash = entry->hash();
        for (auto it = chosen.constFind(hash); it != chosen.cend() && it.key() == hash; ++it)
            if (it.value()->isEqual(*entry)) {
                kept.append(entry);
                // One match is enough; a selection that holds the same entry twice must not add
                // this one twice.
                break;
            }
    }
    return kept;
}

// Goes over the same tree twice: once to count the work, once to do it. The entries carry counters
// that both passes raise, hence a reset before each. `items` narrows the songs, not the playlists.
// Without a configuration nothing happens and the stats stay as they were.
void CVLMediaController::updateMediaPlaylistsFromCloud(const QList<BackupPlaylist> &playlists, const Entries &items,
                                                       bool autoImportIfNecessary, bool removeExtraSongsFromPlaylists,
                                                       PractyxCloudRestoreStats &stats)
{
    const auto config = configData();
    if (!config)
        return;
    updateFromCloudResetItemsForPlaylists(playlists, items, true);
    updateFromCloudSetupStats(stats, playlists, items);
    // The restore pass meets the same weights in the same order as the count.
    updateFromCloudResetItemsForPlaylists(playlists, items, false);
    doUpdateMediaPlaylistsFromCloud(playlists, items, autoImportIfNecessary, removeExtraSongsFromPlaylists, config,
                                    stats);
    if (stats.changesToSave())
        ctx::cvlSaveContextAsync(config->managedObjectContext());
}

// Only the reset before the count marks the restoration values as not set; the one between the
// passes leaves them and just returns the playlist counts to 0. An entry met in several playlists
// is reset several times, which does no harm.
void CVLMediaController::updateFromCloudResetItemsForPlaylists(const QList<BackupPlaylist> &playlists,
                                                               const Entries &items, bool clearRestorationValue)
{
    for (const auto &playlist : playlists) {
        if (!playlist)
            continue;
        const int type = playlist->playlistType();
        if (holdsSongs(type)) {
            for (const auto &entry : cloudEntriesOf(playlist, items)) {
                if (clearRestorationValue)
                    entry->setRestorationValueIsSet(false);
                entry->setRestorationPlaylistCount(0);
            }
        } else if (isFolderOrGroup(type)) {
            updateFromCloudResetItemsForPlaylists(playlist->children(), items, clearRestorationValue);
        }
    }
}

void CVLMediaController::updateFromCloudSetupStats(PractyxCloudRestoreStats &stats,
                                                   const QList<BackupPlaylist> &playlists, const Entries &items)
{
    for (const auto &playlist : playlists) {
        if (!playlist)
            continue;
        const int type = playlist->playlistType();
        if (isFolderOrGroup(type)) {
            stats.raiseFoldersToDo();
            updateFromCloudSetupStats(stats, playlist->children(), items);
            continue;
        }
        if (!holdsSongs(type))
            continue;
        if (type == kTypePlaylist)
            stats.raisePlaylistsToDo();
        for (const auto &entry : cloudEntriesOf(playlist, items)) {
            stats.raiseTracksToDo(entry->restorationValue() + 1);
            // Raised after the value is read, as in the restore pass, so an entry object met in
            // two playlists is seen with counts 0 and 1 both times.
            entry->setRestorationPlaylistCount(qint8(entry->restorationPlaylistCount() + 1));
        }
    }
}

// Walks through the backup's folders but makes no node for them here: a folder's node is looked up
// or made only when a new playlist below it needs a parent.
void CVLMediaController::doUpdateMediaPlaylistsFromCloud(const QList<BackupPlaylist> &playlists, const Entries &items,
                                                         bool autoImportIfNecessary, bool removeExtraSongsFromPlaylists,
                                                         const std::shared_ptr<CVLConfigData> &config,
                                                         PractyxCloudRestoreStats &stats)
{
    for (const auto &playlist : playlists) {
        if (!playlist)
            continue;
        const int type = playlist->playlistType();
        if (holdsSongs(type))
            doUpdateMediaPlaylistFromCloud(playlist, items, autoImportIfNecessary, removeExtraSongsFromPlaylists,
                                           config, stats);
        else if (isFolderOrGroup(type))
            doUpdateMediaPlaylistsFromCloud(playlist->children(), items, autoImportIfNecessary,
                                            removeExtraSongsFromPlaylists, config, stats);
    }
}

void CVLMediaController::doUpdateMediaPlaylistFromCloud(const BackupPlaylist &playlist, const Entries &items,
                                                        bool autoImportIfNecessary, bool removeExtraSongsFromPlaylists,
                                                        const std::shared_ptr<CVLConfigData> &config,
                                                        PractyxCloudRestoreStats &stats)
{
    Playlist node;
    onQueueOf(config, [&] { node = mediaPlaylistForCloudPlaylist(playlist, config, stats); });
    if (!node) {
        stats.raisePlaylistsFailed();
        return;
    }
    int type = -1;
    // The type is read from the node rather than taken from the backup, because the two can
    // differ: a marks list from the backup may have come back as a plain playlist.
    onQueueOf(node, [&] { type = typeOf(node); });
    if (holdsSongs(type))
        doMediaPlaylistContainsSongsFromCloudPlaylist(node, playlist, items, autoImportIfNecessary,
                                                      removeExtraSongsFromPlaylists, stats);
}

// Calls itself for the parent, climbing until a node is found or the top is reached, where a
// missing parent stands for the library's own playlists node. The missing ones are then made on
// the way back. For a new playlist in folder B inside folder A, neither known yet, A is made
// first, then B, then the playlist. It reads and changes nodes, so it runs on the configuration's
// queue.
Playlist CVLMediaController::mediaPlaylistForCloudPlaylist(const BackupPlaylist &playlist,
                                                           const std::shared_ptr<CVLConfigData> &config,
                                                           PractyxCloudRestoreStats &stats)
{
    if (!config)
        return nullptr;
    if (!playlist)
        return config->playlists();
    const int type = playlist->playlistType();
    if (type == kTypeAllTunes)
        return mediaPlaylistAllTunes();
    const Playlist found = doMediaPlaylistForPersistentID(playlist->persistentID(), config->managedObjectContext());
    // A backup's marks list came back as a plain playlist the first time: a
    // repeated restore finds it again rather than making one more.
    const bool sameKind =
        found && (typeOf(found) == type || (type == kTypeAllTunesWithMarks && typeOf(found) == kTypePlaylist));
    if (sameKind) {
        // A node found by its ID takes over the backup's name only. It stays under its present
        // parent, even when the backup has it elsewhere.
        if (!NSString_CVLDrawing::string(found->name(), playlist->name())) {
            logFailure(found->setName(playlist->name()), __func__);
            stats.raisePlaylistsUpdated();
        }
        return found;
    }
    const Playlist parent = mediaPlaylistForCloudPlaylist(playlist->parent(), config, stats);
    if (!parent)
        return nullptr;
    switch (type) {
    case kTypeFolder: {
        const Playlist folder = doMediaPlaylistCreate(kTypeFolder, playlist->name(), parent, playlist->persistentID(),
                                                      qint64(playlist->sortIndex()), config);
        if (folder)
            stats.raiseFoldersCreated();
        return folder;
    }
    case kTypePlaylist:
    case kTypeAllTunesWithMarks: {
        // The library's "All Tunes with Marks" is built in: a backup's comes back as a plain playlist.
        const Playlist made = doMediaPlaylistCreate(kTypePlaylist, playlist->name(), parent, playlist->persistentID(),
                                                    qint64(playlist->sortIndex()), config);
        if (made)
            stats.raisePlaylistsCreated();
        else
            stats.raisePlaylistsFailed();
        return made;
    }
    default:
        // Other types, a group among them, are not made here. Whatever the ID found is the answer;
        // if that is null, new nodes below it get no parent and are not made either.
        return found;
    }
}

void CVLMediaController::doMediaPlaylistContainsSongsFromCloudPlaylist(const Playlist &node,
                                                                       const BackupPlaylist &playlist,
                                                                       const Entries &items, bool autoImportIfNecessary,
                                                                       bool removeExtraSongsFromPlaylists,
                                                                       PractyxCloudRestoreStats &stats)
{
    // The songs are worked out before the node's queue is entered, so that the list can be
    // arranged in one go. Entries that lead to the same song want it once, at its first place.
    // `seen` holds bare pointers, which stay valid because `wanted` keeps the songs alive.
    QList<Song> wanted;
    QSet<const CVLMediaItemLocalData *> seen;
    for (const auto &entry : cloudEntriesOf(playlist, items)) {
        stats.raiseTracksConsidered(entry->restorationValue());
        entry->setRestorationPlaylistCount(qint8(entry->restorationPlaylistCount() + 1));
        const Song song = mediaItemLocalDataFromTrackDictionary(entry->itemDictionary(), autoImportIfNecessary);
        if (!song) {
            stats.raiseTracksFailed();
            continue;
        }
        if (!seen.contains(song.get())) {
            seen.insert(song.get());
            wanted.append(song);
        }
    }
    onQueueOf(node, [&] {
        for (qsizetype k = 0; k < wanted.size(); ++k) {
            const Song &song = wanted[k];
            // Read anew in each round, since an insert or a move shifts the indexes. With [C, A,
            // X] in the node and [A, B, C] wanted, A moves to 0 giving [A, C, X], B goes in at 1
            // giving [A, B, C, X], and C is already at 2. X, not in the backup, ends up behind
            // them.
            const QList<Song> songs = node->mediaItems();
            // If an earlier insert failed, the list can be shorter than k; the limit keeps the
            // index within it.
            const qsizetype t = std::min(k, songs.size());
            const qsizetype j = songs.indexOf(song);
            if (j < 0) {
                logFailure(node->insertMediaItems({song}, pf::IndexSet(t)), __func__);
                stats.raiseTracksAdded();
                continue;
            }
            if (j != t) {
                // The two calls bracket the move and belong together: the one without songs has to
                // follow even when the move fails, which is why the failure is only logged.
                objectsAreMovingInContainer(QList<Song>{song}, node);
                logFailure(node->moveMediaItemsObjectsAtIndexes(pf::IndexSet(j), j < t ? t - 1 : t), __func__);
                objectsAreMovingInContainer(std::nullopt, node);
            }
            stats.raiseTracksUpdated();
        }
        // Extras are judged only when the whole backup playlist was restored. With a selection,
        // songs that were merely not selected would look like extras and be taken out. The
        // built-in lists are left alone for any input.
        if (removeExtraSongsFromPlaylists && items.isEmpty() && typeOf(node) == kTypePlaylist) {
            QList<Song> extra;
            for (const Song &song : node->mediaItems())
                if (!seen.contains(song.get()))
                    extra.append(song);
            if (!extra.isEmpty()) {
                // They leave this playlist only; the library keeps them.
                logFailure(node->removeMediaItems(extra), __func__);
                stats.raiseTracksRemoved(quint64(extra.size()));
            }
        }
    });
}
