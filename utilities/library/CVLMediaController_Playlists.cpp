// The playlist tree of a configuration: the library lists, creation under the
// tree's rules, paths of IDs and names, lookups and listings.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLPersistentIDManager.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QSet>

namespace ctx = NSManagedObjectContext_Enhancements;
using Playlist = CVLMediaController::Playlist;

using namespace CVLMediaController_Helpers;

namespace {

QString idText(const QVariant &persistentID)
{
    // The ID is written as a signed 64-bit decimal, so a negative ID keeps its minus sign. An
    // invalid variant converts to 0 and gives "0".
    return QString::number(persistentID.toLongLong());
}

} // namespace

// ---- songs in the library lists ----

void CVLMediaController::mediaItemCheckMemberShipInAllTunes(const Song &song)
{
    // A null song, a song without a configuration and a configuration without the type 3 list all
    // end here quietly.
    const auto config = song ? song->configData() : nullptr;
    const auto allTunes = config ? config->mediaPlaylistAllTunesOfType(3) : nullptr;
    if (!allTunes)
        return;
    // The song's own list of playlists is short; the library's may be long.
    for (const auto &playlist : song->playlists()) {
        if (playlist == allTunes)
            return;
    }
    // Reached when none of the song's playlists is the list, so a second call for the same song
    // adds no duplicate. A failed add goes to logFailure and the caller learns nothing of it.
    logFailure(allTunes->addMediaItems({song}), __func__);
}

// Moves a song into the given configuration and then into that configuration's type 3 list.
void CVLMediaController::addMediaItemLocalDataToMediaItemsInConfigData(const Song &song,
                                                                       const std::shared_ptr<CVLConfigData> &config)
{
    // A song that is already in this configuration is left as it is, and its place in the type 3
    // list is not checked again.
    if (!song || !config || song->configData() == config)
        return;
    clearPersistentIDCacheListForConfigData(config.get());
    logFailure(config->addMediaItemsObject(song), __func__);
    // This has to follow the add: the check takes the configuration from the song itself, so it
    // finds the right list after the song has joined.
    mediaItemCheckMemberShipInAllTunes(song);
}

void CVLMediaController::addMediaItemLocalDataToMediaItems(const Song &song)
{
    // The target configuration is the one that belongs to the song's own context. If there is
    // none, the called method returns without a change.
    if (song)
        addMediaItemLocalDataToMediaItemsInConfigData(song,
                                                      configDataForManagedObjectContext(song->managedObjectContext()));
}

// ---- built-in lists ----

Playlist CVLMediaController::mediaPlaylistAllTunes()
{
    Playlist result;
    const auto config = configData();
    // The lambda writes to a local by reference, and the value is returned right after. This
    // pattern recurs below and relies on onQueueOf coming back after the block has run.
    onQueueOf(config, [&] { result = config ? config->mediaPlaylistAllTunesOfType(3) : nullptr; });
    return result;
}

Playlist CVLMediaController::mediaPlaylistAllTunesWithMarks()
{
    Playlist result;
    const auto config = configData();
    onQueueOf(config, [&] { result = config ? config->mediaPlaylistAllTunesOfType(4) : nullptr; });
    return result;
}

Playlist CVLMediaController::mediaPlaylistITunesOfType(int type)
{
    Playlist result;
    const auto config = configData();
    onQueueOf(config, [&] { result = config ? config->mediaPlaylistITunesOfType(type) : nullptr; });
    return result;
}

// ---- a song's playlist ----

bool CVLMediaController::mediaPlaylistHasParent(const Playlist &node, const Playlist &parent)
{
    // The order of the two null tests matters. A null node fails whatever the parent is, while a
    // null parent sets no condition, so a real node passes.
    if (!node)
        return false;
    if (!parent)
        return true;
    // The walk starts at the node's parent, so a node does not count as its own parent.
    // mediaPlaylistIsDescendantOfPlaylist differs there: it counts the node itself.
    for (auto above = node->parent(); above; above = above->parent()) {
        if (above == parent)
            return true;
    }
    return false;
}

// Picks one playlist to stand for the song, in three steps: the first one at any depth below the
// given parent, then the first one without a parent, then the first in the song's list. It reads
// the song directly, so it belongs on the song's queue; mediaPlaylistForMILD takes it there.
Playlist CVLMediaController::doMediaPlaylistForMILD(const Song &song, const Playlist &parent)
{
    if (!song)
        return nullptr;
    const auto playlists = song->playlists();
    for (const auto &playlist : playlists) {
        if (parent ? mediaPlaylistHasParent(playlist, parent) : !playlist->parent())
            return playlist;
    }
    // The second try passes a null parent and so cannot come back to this line; the recursion is
    // one level deep.
    if (parent)
        return doMediaPlaylistForMILD(song, nullptr);
    // Example: the song is in A and B, both inside folder F, and the parent asked for is G.
    // Neither is below G and neither lacks a parent, so the result is A. A song in no playlist
    // gives null.
    return playlists.isEmpty() ? nullptr : playlists.first();
}

Playlist CVLMediaController::mediaPlaylistForMILD(const Song &song, const Playlist &parent)
{
    Playlist result;
    onQueueOf(song, [&] { result = doMediaPlaylistForMILD(song, parent); });
    return result;
}

// ---- creation ----

Playlist CVLMediaController::doMediaPlaylistCreate(int type, const QString &name, const Playlist &parent,
                                                   const QVariant &persistentID, qint64 sortIndex,
                                                   const std::shared_ptr<CVLConfigData> &config)
{
    // Groups cannot be created through this method, and without a configuration there is neither a
    // fallback parent nor a context to create in.
    if (type == kTypeGroup || !config)
        return nullptr;
    // No parent means the configuration's playlists group.
    Playlist into = parent ? parent : config->playlists();
    // Only folders and groups take children here. With a playlist "Set 1" inside folder "Rock" as
    // the parent, the new node goes into "Rock", beside "Set 1".
    if (into && into->playlistTypeAsEnum() != kTypeFolder && into->playlistTypeAsEnum() != kTypeGroup) {
        // Next to a playlist means in the playlist's folder.
        into = into->parent();
        if (!into)
            into = config->playlists();
    }
    // A target with configDataTunes() set is swapped for the playlists group. The test comes last
    // so that it also covers a target reached by stepping up from a playlist.
    if (into && into->configDataTunes())
        into = config->playlists();
    return CVLMediaPlaylist::createPlaylistOfType(type, name, into, persistentID, sortIndex,
                                                  config->managedObjectContext());
}

// Creates a folder at the end of its parent's order and starts a save. The tree rules are applied
// in doMediaPlaylistCreate, so the folder may land somewhere other than directly in the given
// parent.
Playlist CVLMediaController::mediaPlaylistCreateFolderWithName(const QString &name, const Playlist &parent)
{
    // The parent's context decides the configuration, so the new node is made in the same context
    // as the parent it will hang from. The controller's own configuration is used when there is no
    // parent.
    const auto config = parent ? configDataForManagedObjectContext(parent->managedObjectContext()) : configData();
    Playlist created;
    onQueueOf(config, [&] {
        created =
            doMediaPlaylistCreate(kTypeFolder, name, parent, QVariant(), CVLMediaPlaylist::kSortIndexLast, config);
    });
    // The save is requested after the block on the queue has ended, and just when something was
    // created.
    if (created)
        ctx::cvlSaveContextAsync(created->managedObjectContext());
    return created;
}

// Works as mediaPlaylistCreateFolderWithName does, with kTypePlaylist as the type.
Playlist CVLMediaController::mediaPlaylistCreateWithName(const QString &name, const Playlist &parent)
{
    const auto config = parent ? configDataForManagedObjectContext(parent->managedObjectContext()) : configData();
    Playlist created;
    onQueueOf(config, [&] {
        created =
            doMediaPlaylistCreate(kTypePlaylist, name, parent, QVariant(), CVLMediaPlaylist::kSortIndexLast, config);
    });
    if (created)
        ctx::cvlSaveContextAsync(created->managedObjectContext());
    return created;
}

// Looks through the direct children, not deeper, for an exact match of the name, case included.
// With several children of that name the first one wins.
Playlist CVLMediaController::mediaPlaylistWithParent(const Playlist &parent, const QString &name, int *type)
{
    // A null name ends the search, but an empty string that is not null is compared like other
    // names.
    if (!parent || name.isNull())
        return nullptr;
    Playlist found;
    onQueueOf(parent, [&] {
        for (const auto &child : parent->children()) {
            if (child->name() == name) {
                found = child;
                // The type is written on a hit and left untouched otherwise, so a caller must set
                // its own starting value.
                if (type)
                    *type = child->playlistTypeAsEnum();
                return;
            }
        }
    });
    return found;
}

// Returns the child of that name and type, or creates it. With a null parent the search finds
// nothing, and the new node goes to the playlists group.
Playlist CVLMediaController::mediaPlaylistFindOrCreatePlaylistType(int type, const QString &name,
                                                                   const Playlist &parent)
{
    int foundType = -1;
    // Name and type must both agree. Asked for a playlist "Live" where the child found is a folder
    // "Live", the method goes on and creates a playlist beside it.
    if (const auto found = mediaPlaylistWithParent(parent, name, &foundType); found && foundType == type)
        return found;
    if (type == kTypePlaylist)
        return mediaPlaylistCreateWithName(name, parent);
    if (type == kTypeFolder)
        return mediaPlaylistCreateFolderWithName(name, parent);
    // Types other than playlist and folder can be found but not created.
    return nullptr;
}

// Makes an ordinary playlist that holds the source's songs. The parent goes through the rules of
// doMediaPlaylistCreate, so passing the source's neighbour or the source itself puts the copy in
// the same folder.
Playlist CVLMediaController::doMediaPlaylistCreateDuplicate(const Playlist &source, const Playlist &parent,
                                                            const std::shared_ptr<CVLConfigData> &config)
{
    if (!source)
        return nullptr;
    const int type = source->playlistTypeAsEnum();
    // Folders, groups and the types 5 to 8 are not duplicated. Other types are accepted, and their
    // copy is a kTypePlaylist whatever the source was.
    if (type == kTypeFolder || type == kTypeGroup || (type >= 5 && type <= 8))
        return nullptr;
    const QString format = QStringLiteral("Copy of %@");
    const QString name = CVLBundleStrings::formatWithTexts(
        CVLBundleStrings::localizedString(format, format, QStringLiteral("Localizable")), {source->name()});
    const Playlist copy =
        doMediaPlaylistCreate(kTypePlaylist, name, parent, QVariant(), CVLMediaPlaylist::kSortIndexLast, config);
    // The copy lists the same song objects as the source; the songs are not duplicated. If adding
    // them fails, the new playlist is still returned.
    if (copy)
        logFailure(copy->addMediaItems(source->mediaItems()), __func__);
    return copy;
}

Playlist CVLMediaController::mediaPlaylistCreateDuplicate(const Playlist &source, const Playlist &parent)
{
    if (!source)
        return nullptr;
    // The configuration comes from the source, not from the parent, and the work runs on the
    // source's queue.
    const auto config = configDataForManagedObjectContext(source->managedObjectContext());
    Playlist copy;
    onQueueOf(source, [&] { copy = doMediaPlaylistCreateDuplicate(source, parent, config); });
    if (copy)
        ctx::cvlSaveContextAsync(copy->managedObjectContext());
    return copy;
}

// ---- paths and lookups ----

QString CVLMediaController::doMediaPlaylistIDPath(const Playlist &node)
{
    if (!node)
        return QString();
    const auto parent = node->parent();
    // The recursion climbs to the top first and appends on the way back, so the root's ID comes
    // first. A root 5 with folder 12 and playlist -7 gives "5/12/-7", the form that
    // mediaPlaylistFromIDPath reads.
    return parent ? doMediaPlaylistIDPath(parent) + QLatin1Char('/') + idText(node->persistentID())
                  : idText(node->persistentID());
}

QString CVLMediaController::mediaPlaylistIDPath(const Playlist &node)
{
    QString path;
    onQueueOf(node, [&] { path = doMediaPlaylistIDPath(node); });
    return path;
}

QString CVLMediaController::doMediaPlaylistPath(const Playlist &node, bool skipGroup)
{
    if (!node)
        return QString();
    const auto parent = node->parent();
    // With skipGroup the climb stops below the first group, which drops the group and whatever is
    // above it. For group "Playlists", folder "Rock" and playlist "Set 1" the result is "Rock/Set
    // 1", and without skipGroup "Playlists/Rock/Set 1".
    if (parent && (!skipGroup || parent->playlistTypeAsEnum() != kTypeGroup))
        return doMediaPlaylistPath(parent, skipGroup) + QLatin1Char('/') + node->name();
    // Names go in unescaped, so a name that contains a slash cannot be told from two levels. Use
    // the ID path to find a node again.
    return node->name();
}

QString CVLMediaController::mediaPlaylistPath(const Playlist &node)
{
    QString path;
    onQueueOf(node, [&] { path = doMediaPlaylistPath(node, false); });
    return path;
}

Playlist CVLMediaController::mediaPlaylistFromIDPath(const QString &path)
{
    // Empty parts are dropped, so "/5//12/" reads the same as "5/12". A path with no parts left
    // gives null.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return nullptr;
    const auto config = configData();
    Playlist current;
    onQueueOf(config, [&] {
        if (!config)
            return;
        const qint64 first = CVLPersistentIDManager::persisentIDFromString(components.first());
        // The first ID must belong to one of the three root nodes; it is not searched for
        // elsewhere in the tree.
        for (const Playlist &root : {config->tunes(), config->playlists(), config->iTunesLists()}) {
            // The validity test is needed because an invalid variant converts to 0 and would match
            // a path part that reads as 0.
            if (root && root->persistentID().isValid() && root->persistentID().toLongLong() == first) {
                current = root;
                break;
            }
        }
        // Each further ID is looked up among the children of the node reached so far. If no root
        // matched, current is null and the loop does not start.
        for (qsizetype i = 1; current && i < components.size(); ++i) {
            const qint64 id = CVLPersistentIDManager::persisentIDFromString(components.at(i));
            Playlist next;
            for (const auto &child : current->children()) {
                if (child->persistentID().isValid() && child->persistentID().toLongLong() == id) {
                    next = child;
                    break;
                }
            }
            // A missing step ends the walk but keeps the node reached. For "5/12/99" where 12 has
            // no child 99 the result is node 12, so a non-null result does not prove that the
            // whole path exists.
            if (!next)
                break;
            current = next;
        }
    });
    return current;
}

// Fetches by ID through the given context. It does not switch queues itself;
// mediaPlaylistForPersistentID wraps it in the context's block.
Playlist CVLMediaController::doMediaPlaylistForPersistentID(const QVariant &persistentID,
                                                            const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    const QVariant id = CVLPersistentIDManager::signedPersistentID(persistentID);
    if (!id.isValid() || !context)
        return nullptr;
    pf::FetchRequest request;
    request.entityName = CVLMediaPlaylist::kEntityName;
    // The predicate is parsed once and kept under its name with $KEY open. Each call fills the ID
    // into what it gets back.
    request.predicate =
        cachedPredicate(QStringLiteral("kPersistentIDPredicate"), QStringLiteral("persistentID == $KEY"))
            .predicateWithSubstitutionVariables({{QStringLiteral("KEY"), id}});
    const auto fetched = context->executeFetchRequest(request);
    // A failed fetch and an ID without a playlist both come out as null, and neither is logged
    // here.
    if (!fetched.ok() || fetched.value().isEmpty())
        return nullptr;
    return std::dynamic_pointer_cast<CVLMediaPlaylist>(fetched.value().first());
}

Playlist CVLMediaController::mediaPlaylistForPersistentID(const QVariant &persistentID)
{
    const auto m = managedObjectContext();
    Playlist found;
    if (m)
        ctx::cvlPerformBlockAndWait(m, [&] { found = doMediaPlaylistForPersistentID(persistentID, m); });
    return found;
}

// ---- listings ----

const pf::SortDescriptor &CVLMediaController::mediaPlaylistSortDescriptorAscending() const
{
    // Both descriptors are made together on first use. call_once makes other threads wait until
    // both are set, after which they are just read.
    std::call_once(m_playlistSortDescriptorsMade, [this] {
        m_mediaPlaylistSortDescriptorAscending = pf::SortDescriptor(QStringLiteral("sortIndex"), true);
        m_mediaPlaylistSortDescriptorDescending = pf::SortDescriptor(QStringLiteral("sortIndex"), false);
    });
    return m_mediaPlaylistSortDescriptorAscending;
}

const pf::SortDescriptor &CVLMediaController::mediaPlaylistSortDescriptorDescending() const
{
    (void)mediaPlaylistSortDescriptorAscending(); // makes both descriptors
    // The call above is needed for its effect: without it this member could be returned before it
    // was set.
    return m_mediaPlaylistSortDescriptorDescending;
}

void CVLMediaController::mediaPlaylistPrint(const Playlist &node) const
{
    doMediaPlaylistPrint(node, QString());
}

void CVLMediaController::doMediaPlaylistPrint(const Playlist &, const QString &) const {}

// Lists a subtree depth first: each level is ordered by sortIndex and a folder stands directly
// before its contents. The start node itself is not in the result.
QList<Playlist> CVLMediaController::doAllMediaPlaylistsAndFoldersFromParent(const Playlist &node, bool includePlaylists,
                                                                            bool includeEmptyFolders,
                                                                            bool includeFolders, bool sortAscending)
{
    QList<Playlist> listed;
    if (!node)
        return listed;
    QList<Playlist> children = node->children();
    const pf::SortDescriptor &order =
        sortAscending ? mediaPlaylistSortDescriptorAscending() : mediaPlaylistSortDescriptorDescending();
    // The sort is stable, so children with equal sort indexes keep the order in which the node
    // returned them.
    std::stable_sort(children.begin(), children.end(), [&order](const Playlist &a, const Playlist &b) {
        return order.compareValues(a->sortIndex(), b->sortIndex()) < 0;
    });
    for (const Playlist &child : children) {
        // Children that are neither folders nor plain playlists are passed over together with what
        // lies below them.
        const int type = child->playlistTypeAsEnum();
        if (type == kTypeFolder) {
            const auto below = doAllMediaPlaylistsAndFoldersFromParent(child, includePlaylists, includeEmptyFolders,
                                                                       includeFolders, sortAscending);
            // Empty means that nothing below was listed, not that the folder has no children. With
            // playlists left out, a folder that holds nothing but playlists counts as empty.
            if (includeEmptyFolders || !below.isEmpty()) {
                // Asking for empty folders lists folders even when includeFolders is false.
                if (includeFolders || includeEmptyFolders)
                    listed.append(child);
                listed.append(below);
            }
        } else if (type == kTypePlaylist && includePlaylists) {
            listed.append(child);
        }
    }
    return listed;
}

// The playlists group comes first, followed by its folders, empty ones too, and its playlists.
QList<Playlist> CVLMediaController::allMediaPlaylistsAndFolders()
{
    return listingBelowPlaylistsGroup(true, true, true);
}

QList<Playlist> CVLMediaController::allMediaPlaylistsAndFoldersMatchingName(const QString &text)
{
    // The [cd] modifier ignores case and accents, so "resume" finds "Résumé". Folders and the
    // group itself can match too.
    const pf::Predicate matching =
        cachedPredicate(QStringLiteral("kPlaylistNamePredicate"), QStringLiteral("name contains[cd] $NAME"))
            .predicateWithSubstitutionVariables({{QStringLiteral("NAME"), text}});
    QList<Playlist> found;
    for (const Playlist &playlist : allMediaPlaylistsAndFolders()) {
        if (matching.evaluateWithObject(pf::toVariant(playlist)))
            found.append(playlist);
    }
    return found;
}

// With playlists left out and empty folders kept, the list is the group followed by the folders
// below it at every depth.
QList<Playlist> CVLMediaController::allMediaFolders()
{
    return listingBelowPlaylistsGroup(false, true, true);
}

// The result holds more than playlists: listingBelowPlaylistsGroup passes includeFolders as true,
// so a folder with a playlist somewhere below it is listed before its contents. Folders without
// one are left out, and so is the group.
QList<Playlist> CVLMediaController::allMediaPlaylists()
{
    return listingBelowPlaylistsGroup(true, false, false);
}

QList<Playlist> CVLMediaController::listingBelowPlaylistsGroup(bool includePlaylists, bool includeEmptyFolders,
                                                               bool withGroup)
{
    QList<Playlist> listed;
    const auto config = configData();
    onQueueOf(config, [&] {
        if (const auto group = config->playlists()) {
            if (withGroup)
                listed.append(group);
            listed.append(
                doAllMediaPlaylistsAndFoldersFromParent(group, includePlaylists, includeEmptyFolders, true, true));
        }
    });
    return listed;
}

bool CVLMediaController::mediaPlaylistIsDescendantOfPlaylist(const Playlist &node, const Playlist &ancestor)
{
    if (!node || !ancestor)
        return false;
    // A node counts as its own descendant. A caller that checks a move gets true for moving a node
    // into itself as well as into something below it.
    if (node == ancestor)
        return true;
    // Searches downwards through the children, so the cost grows with the ancestor's subtree,
    // while mediaPlaylistHasParent climbs a single chain.
    for (const auto &child : ancestor->children()) {
        if (mediaPlaylistIsDescendantOfPlaylist(node, child))
            return true;
    }
    return false;
}
