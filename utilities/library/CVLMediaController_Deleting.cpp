// Deleting songs and playlists: the warnings that decide whether the user is
// asked (and what), and the deletes, at once or as a task of one song per turn.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "CVLRecords.h"
#include "CVLTask.h"
#include "Format.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QSet>

namespace ctx = NSManagedObjectContext_Enhancements;
namespace song = CVLMediaItemLocalData_Enhancements;
using Playlist = CVLMediaController::Playlist;
using Song = CVLMediaController::Song;

using namespace CVLMediaController_Helpers;

namespace {

constexpr unsigned kMildTypeMusicLibrary = 2;
// Longer lists of one kind stop after this many names.
constexpr qsizetype kListedNames = 10;
constexpr qsizetype kListCutAbove = 20;

QString text(const char *key)
{
    return localized(QString::fromUtf8(key));
}

qsizetype markCount(const CVLMediaItemLocalData &s)
{
    return s.countOfObjectsForKey(CVLMediaItemLocalData::Keys::audioMark);
}

qsizetype playlistCount(const CVLMediaItemLocalData &s)
{
    return s.countOfObjectsForKey(CVLMediaItemLocalData::Keys::playlists);
}

// Appends in the order given and skips nulls. `seen` must already hold what `songs` holds,
// otherwise a song that is there gets in a second time.
void appendOnce(QList<Song> &songs, QSet<const CVLMediaItemLocalData *> &seen, const QList<Song> &more)
{
    for (const Song &s : more)
        if (s && !seen.contains(s.get())) {
            seen.insert(s.get());
            songs.append(s);
        }
}

bool isFolder(const Playlist &node)
{
    return node && node->playlistTypeAsEnum() == kTypeFolder;
}

// Whose queue an operation on songs of a node runs on: the node's, or, without
// a node (or one without a context), the first song's; then the songs leave
// the library whatever `deleteMild` said.
pf::ManagedObjectRef songsQueueOwner(const Playlist &node, const QList<Song> &songs, bool &deleteMild)
{
    if (node && node->managedObjectContext())
        return node;
    // This changes the caller's own flag, so the function has to be called before that flag is
    // read or captured. `songs` must not be empty, as first() needs an element; the callers return
    // early for an empty list.
    deleteMild = true;
    return songs.first();
}

} // namespace

// ---- text parts ----

std::optional<QString> CVLMediaController::mediaItemAudiomarkCountString(const Song &s, bool showWith)
{
    // No marks gives no phrase at all instead of "0 audiomarks", so that callers can drop the
    // brackets and separators around it. This form reads the song directly and belongs on its
    // queue; the form with one argument goes there by itself.
    const qsizetype n = s ? markCount(*s) : 0;
    if (n == 0)
        return std::nullopt;
    if (n == 1)
        return showWith ? text("with one audiomark") : text("audiomark");
    return pf::format(showWith ? text("with %u audiomarks") : text("%u audiomarks"), quint64(n));
}

std::optional<QString> CVLMediaController::mediaItemAudiomarkCountString(const Song &s)
{
    std::optional<QString> phrase;
    onQueueOf(s, [&] { phrase = mediaItemAudiomarkCountString(s, false); });
    return phrase;
}

QString CVLMediaController::doMediaItemDeletedMarksString(const Song &s)
{
    const auto marks = mediaItemAudiomarkCountString(s, false);
    return marks ? pf::format(text("and its %@"), *marks) : QString();
}

QString CVLMediaController::mediaItemPlaylistsCountWhenGT1(const Song &s)
{
    const auto marks = mediaItemAudiomarkCountString(s, true);
    const qsizetype c = s ? playlistCount(*s) : 0;
    // One of the song's playlists is left out of the number: three memberships read "from 2
    // playlists", and a single one adds nothing.
    std::optional<QString> lists;
    if (c >= 2)
        lists = pf::format(c - 1 == 1 ? text("from %lu playlist") : text("from %lu playlists"), quint64(c - 1));
    if (!marks && !lists)
        return QString();
    // The separator appears only between two parts. In English, three marks and three memberships
    // give " (with 3 audiomarks; from 2 playlists)", while marks alone give " (with 3
    // audiomarks)".
    return pf::format(text(" (%@%@%@)"), marks.value_or(QString()), marks && lists ? text("; ") : QString(),
                      lists.value_or(QString()));
}

std::optional<QString> CVLMediaController::mediaItemRemoveFromPlaylistsAlert(const Song &s,
                                                                             const std::optional<QString> &message)
{
    const qsizetype c = s ? playlistCount(*s) : 0;
    if (c <= 1)
        return message;
    // A song with marks is also in "All Tunes with Marks".
    const qsizetype d = c - 1 - (song::audioMarkCount(*s) != 0 ? 1 : 0);
    // The message comes back untouched, null or not, when there is nothing to announce. A song
    // with marks in four lists gives 4 - 1 - 1 = 2 and is announced; with marks in two lists it
    // gives 0 and is not.
    if (d <= 0)
        return message;
    const QString sentence = d == 1 ? text("The Tune will be removed from one playlist.")
                                    : pf::format(text("The Tune will be removed from %lu playlists."), quint64(d));
    return (message ? *message + QStringLiteral("\n\n") : QString()) + sentence;
}

std::optional<QString> CVLMediaController::mediaPlaylistStringForChildCount(const Playlist &node)
{
    // No node and an empty node both give no text, which callers turn into an empty string. For
    // folders and groups only the direct children count, not what lies deeper.
    if (!node)
        return std::nullopt;
    const int type = node->playlistTypeAsEnum();
    if (type == kTypeFolder || type == kTypeGroup) {
        const auto children = node->children();
        if (children.isEmpty())
            return std::nullopt;
        if (children.size() == 1)
            return isFolder(children.first()) ? text("(one folder)") : text("(one playlist)");
        return pf::format(text("(%lu playlists or folders)"), quint64(children.size()));
    }
    const qsizetype songs = node->mediaItems().size();
    if (songs == 0)
        return std::nullopt;
    if (songs == 1)
        return text("(one tune)");
    return pf::format(text("(%lu tunes)"), quint64(songs));
}

// Lists a folder before what it contains; a group passes on its contents but is never listed
// itself. With `nonEmptyOnly` a folder counts as non-empty as soon as it has a child, even an
// empty one: folder F with the empty playlist P gives F alone, and without the flag F and P.
QList<Playlist> CVLMediaController::doMediaPlaylistGetDescendants(const Playlist &node, bool nonEmptyOnly)
{
    QList<Playlist> found;
    if (!node)
        return found;
    const int type = node->playlistTypeAsEnum();
    if (type == kTypeFolder || type == kTypeGroup) {
        const auto children = node->children();
        if (type == kTypeFolder && (!nonEmptyOnly || !children.isEmpty()))
            found.append(node);
        for (const Playlist &child : children) {
            const int childType = child->playlistTypeAsEnum();
            if (childType == kTypeFolder || childType == kTypeGroup) {
                // The recursive call lists a child folder itself as well, so it is not added here
                // separately.
                for (const Playlist &below : doMediaPlaylistGetDescendants(child, nonEmptyOnly))
                    if (!found.contains(below))
                        found.append(below);
            } else if (!nonEmptyOnly || !child->mediaItems().isEmpty()) {
                found.append(child);
            }
        }
        return found;
    }
    if (!nonEmptyOnly || !node->mediaItems().isEmpty())
        found.append(node);
    return found;
}

// Deletes nothing in spite of its name: it adds the songs of the node and of everything below it
// to `songs`, each once. Callers run it before they delete the node, while its songs and children
// can still be read.
void CVLMediaController::doMediaPlaylistDelete(const Playlist &node, QList<Song> &songs)
{
    if (!node)
        return;
    // Filled anew from `songs` on each call, so a song is also recognised when it came from
    // another node or from a level further up.
    QSet<const CVLMediaItemLocalData *> seen;
    for (const Song &s : songs)
        seen.insert(s.get());
    appendOnce(songs, seen, node->mediaItems());
    for (const Playlist &child : node->children())
        doMediaPlaylistDelete(child, songs);
}

bool CVLMediaController::doMediaItemIsITunesImportThatCouldBeDeleted(const Song &s)
{
    // Picks out music-library imports that carry nothing of the user's: no marks, no edited
    // lyrics, no notes, and membership in exactly one playlist. The result depends on when it is
    // asked: a song in two playlists passes only after it was taken out of one, so the delete
    // methods remove songs from the node first.
    if (!s || song::mildTypeAsEnum(*s) != kMildTypeMusicLibrary || CVLMediaItemLocalData_Import::importStatus(*s) != 1)
        return false;
    if (playlistCount(*s) != 1 || markCount(*s) != 0 || song::lyricsUserEditedAsBool(*s))
        return false;
    const QVariant notes = s->valueForKey(CVLMediaItemLocalData::Keys::notes).valueOr(QVariant());
    return notes.isNull() || notes.toString().isEmpty();
}

// For callers outside the song's queue; code already running there uses the do-form directly.
bool CVLMediaController::mediaItemIsITunesImportThatCouldBeDeleted(const Song &s)
{
    bool deletable = false;
    onQueueOf(s, [&] { deletable = doMediaItemIsITunesImportThatCouldBeDeleted(s); });
    return deletable;
}

// ---- warnings ----

unsigned CVLMediaController::doMediaItemsWarningForDelete(const QList<Song> &songs, unsigned incomingCount,
                                                          CVLMessageHolder *messages)
{
    if (songs.isEmpty())
        return 0;
    // The two kinds are worded apart because an import can be fetched again and a song of our own
    // cannot. Each song is dereferenced, so the list must not contain nulls.
    QList<Song> imports, own;
    for (const Song &s : songs)
        (song::mildTypeAsEnum(*s) == kMildTypeMusicLibrary ? imports : own).append(s);
    const QString retrieval = text("iTunes imports can be retrieved from iTunes again later.");
    QString title, message;
    if (imports.size() == 1 && own.isEmpty()) {
        const Song &s = imports.first();
        title = text("Remove iTunes Import");
        message = pf::format(text("Remove iTunes import '%@'%@?"), s->title(), doMediaItemDeletedMarksString(s)) +
                  pf::format(QStringLiteral("\n\n%@"), retrieval);
        message = mediaItemRemoveFromPlaylistsAlert(s, message).value_or(QString());
    } else if (imports.isEmpty() && own.size() == 1) {
        const Song &s = own.first();
        title = text("Permanently Delete Tune");
        message = pf::format(text("Permanently delete '%@'%@?"), s->title(), doMediaItemDeletedMarksString(s));
        message = mediaItemRemoveFromPlaylistsAlert(s, message).value_or(QString());
    } else {
        title = own.isEmpty()       ? text("Remove iTunes Imports")
                : imports.isEmpty() ? text("Permanently Delete Tunes")
                                    : text("Delete Tunes");
        // `incomingCount` only helps decide whether the lists are cut; the names, the title and
        // the returned number cover just the songs passed in.
        const qsizetype total = imports.size() + qsizetype(incomingCount) + own.size();
        const auto list = [&](const QList<Song> &kind) {
            // Both limits must be passed. With 12 imports and 9 songs of our own the total is 21:
            // the imports stop after 10 names with "and 2 others.", and the 9 are listed in full.
            // At a total of 20 nothing is cut.
            const bool cut = total > kListCutAbove && kind.size() > kListedNames;
            for (qsizetype i = 0; i < kind.size(); ++i) {
                if (cut && i == kListedNames) {
                    message += pf::format(text("\nand %lu others."), quint64(kind.size() - kListedNames));
                    break;
                }
                message += pf::format(QStringLiteral("\n    '%@'%@"), kind[i]->title(),
                                      mediaItemPlaylistsCountWhenGT1(kind[i]));
            }
        };
        if (!own.isEmpty()) {
            message += text("Permanently Delete Tunes");
            list(own);
        }
        if (!imports.isEmpty()) {
            if (!own.isEmpty())
                message += QStringLiteral("\n\n");
            message += text("Remove iTunes Imports:");
            list(imports);
            message += pf::format(QStringLiteral("\n\n%@"), retrieval);
        }
    }
    // The holder is optional: a caller who only wants to know whether there is something to ask
    // passes null and uses the count.
    if (messages) {
        messages->setTitle(title);
        messages->setMessage(message);
    }
    return unsigned(imports.size() + own.size());
}

// Answers whether to ask before deleting, and writes the question into `messages`. The texts come
// from two sources, the songs that would go and the non-empty playlists and folders, and the
// number of each picks the wording. Everything is read on the first node's queue, so the nodes
// have to share one context.
bool CVLMediaController::mediaPlaylistWarningForDelete(const QList<Playlist> &nodes, bool deleteMild,
                                                       CVLMessageHolder *messages)
{
    if (nodes.isEmpty() || !nodes.first())
        return false;
    bool warn = false;
    onQueueOf(nodes.first(), [&] {
        const auto config = configDataForManagedObjectContext(nodes.first()->managedObjectContext());
        // The warning leaves out what the delete leaves out, so it never
        // announces a deletion that will not happen.
        QList<Playlist> deleted;
        for (const Playlist &node : nodes)
            if (node && !(config && (node == config->tunes() || node->parent() == config->tunes() ||
                                     node == config->playlists())))
                deleted.append(node);
        QString songsTitle, songsMessage;
        unsigned songCount = 0;
        if (deleteMild) {
            QList<Song> songs;
            for (const Playlist &node : deleted)
                doMediaPlaylistDelete(node, songs);
            // A holder of its own, because the songs' text may become just the first part of the
            // final message.
            const auto holder = std::make_shared<CVLMessageHolder>();
            songCount = doMediaItemsWarningForDelete(songs, 0, holder.get());
            songsTitle = holder->title();
            songsMessage = holder->message();
        }
        QList<Playlist> descendants;
        for (const Playlist &node : deleted)
            for (const Playlist &below : doMediaPlaylistGetDescendants(node, true))
                if (!descendants.contains(below))
                    descendants.append(below);
        // Empty playlists are not among the descendants, so deleting only those raises no
        // question.
        warn = descendants.size() + songCount > 0;
        QString title, message;
        if (songCount == 0 && descendants.size() == 1) {
            const Playlist &n = descendants.first();
            const QString path = doMediaPlaylistPath(n, true);
            // If a folder is the only entry, everything in it is empty: a child with content would
            // have been listed too and made the number two or more. That is why the text can call
            // its contents empty.
            if (isFolder(n)) {
                title = text("Remove Playlist Folder");
                message = pf::format(text("Playlist folder '%@' contains %lu empty playlists or folders. Remove them?"),
                                     path, quint64(n->children().size()));
            } else {
                title = text("Remove Playlist");
                message = pf::format(text("Playlist '%@' references %lu tunes. Remove it?"), path,
                                     quint64(n->mediaItems().size())) +
                          pf::format(QStringLiteral("\n\n%@"),
                                     text("Removal of a playlist does not permanently delete the referenced tunes."));
            }
        } else if (!descendants.isEmpty()) {
            // The title depends on the mix. Two playlists and one folder give folders = 1 of 3, so
            // neither "only playlists" nor "only folders" applies and the title names both.
            const qsizetype folders = std::count_if(descendants.cbegin(), descendants.cend(), isFolder);
            const bool allFolders = folders == descendants.size();
            if (songCount > 0)
                title = allFolders ? text("Remove Playlist Folders and Tunes")
                                   : text("Remove Playlists, Folders, and Tunes");
            else
                title = folders == 0 ? text("Remove Playlists")
                        : allFolders ? text("Remove Playlist Folders")
                                     : text("Remove Playlists and Folders");
            if (songCount > 0)
                message = songsMessage + QStringLiteral("\n\n");
            message += text("Remove the following non-empty playlists and folders:");
            for (const Playlist &entry : descendants)
                message += pf::format(QStringLiteral("\n    '%@' %@"), doMediaPlaylistPath(entry, true),
                                      mediaPlaylistStringForChildCount(entry).value_or(QString()));
            if (!allFolders)
                message += pf::format(QStringLiteral("\n\n%@"),
                                      text("Removal of a playlist does not permanently delete the referenced tunes."));
        } else if (songCount > 0) {
            // Only songs to delete: their warning stands as written.
            title = songsTitle;
            message = songsMessage;
        }
        // The holder is written even when there is nothing to warn about; it then receives two
        // empty texts in place of what it had.
        if (messages) {
            messages->setTitle(title);
            messages->setMessage(message);
        }
    });
    return warn;
}

bool CVLMediaController::mediaPlaylistWarningForDeleteMediaItems(const Playlist &node, const QList<Song> &songs,
                                                                 bool deleteMild, CVLMessageHolder *messages)
{
    if (songs.isEmpty())
        return false;
    // Decided in the same way as in songsQueueOwner, so `withNode` is false exactly when that
    // function falls back to the first song and sets deleteMild.
    const bool withNode = node && node->managedObjectContext();
    const pf::ManagedObjectRef queueOwner = songsQueueOwner(node, songs, deleteMild);
    bool warn = false;
    onQueueOf(queueOwner, [&] {
        const auto config = configDataForManagedObjectContext(queueOwner->managedObjectContext());
        const bool inLibraryList = withNode && config && node->parent() == config->tunes();
        // Taking songs out of a user playlist keeps them: nothing to ask.
        if (!deleteMild && !inLibraryList)
            return;
        warn = doMediaItemsWarningForDelete(songs, 0, messages) != 0;
    });
    return warn;
}

bool CVLMediaController::mediaPlaylistWarningForDeleteMediaItemsAtIndexes(const Playlist &node,
                                                                          const QList<Song> &arranged,
                                                                          const pf::IndexSet &indexes, bool deleteMild,
                                                                          CVLMessageHolder *messages)
{
    if (arranged.isEmpty() || indexes.isEmpty())
        return false;
    // The positions refer to the list as the user sees it, so they are turned into songs at once,
    // before its order can change.
    const QList<Song> songs = atIndexes(arranged, indexes);
    return mediaPlaylistWarningForDeleteMediaItems(node, songs, deleteMild, messages);
}

// ---- deletes ----

void CVLMediaController::doDeleteMediaItems(const QList<Song> &songs, qsizetype index,
                                            const std::shared_ptr<CVLTask> &task,
                                            const std::function<bool(const Song &)> &deletionCheck)
{
    // Handles the song at `index` and then posts itself for the next one. The end of the list, a
    // task that is no longer running and a missing context all lead to the same finish below. A
    // cancel therefore takes effect between two songs, not within one.
    const auto m = managedObjectContext();
    if (index < songs.size() && task && task->state() == CVLTask::Running && m) {
        const Song &s = songs[index];
        // The title is read before the song is deleted.
        task->setSubtask(pf::format(QStringLiteral("%@: %@"), text("Song"), s->title()));
        // Asked at the song's own turn and not for the whole list in advance, so the answer takes
        // earlier deletions into account. Without a check every song goes.
        if (!deletionCheck || deletionCheck(s))
            removeImportedDataForMediaItemLocalData(s, RemoveOptionDelete);
        // Two ahead of the index: one step for this song and one for the opening step that
        // mediaPlaylistDelete reports. For the last of three songs that is 4 / 4.
        task->setProgress(float(index + 2) / float(songs.size() + 1));
        const std::weak_ptr<CVLMediaController> weakSelf =
            std::static_pointer_cast<CVLMediaController>(shared_from_this());
        // Posting instead of calling lets other work on the queue in between, and keeps the stack
        // from growing with the list. The block has its own copies of the list and the check,
        // because the caller's may be gone by the time it runs.
        ctx::cvlPerformBlock(m, [weakSelf, songs, index, task, deletionCheck] {
            if (const auto self = weakSelf.lock())
                self->doDeleteMediaItems(songs, index + 1, task, deletionCheck);
        });
        return;
    }
    // Done, or cancelled: what was deleted stays deleted and is saved.
    if (m)
        ctx::cvlSaveContextAsync(m);
    if (task)
        task->complete();
}

namespace {

// The nodes a playlist delete leaves in place whatever it is given.
bool isProtectedNode(const Playlist &node, const std::shared_ptr<CVLConfigData> &config)
{
    // mediaPlaylistWarningForDelete spells out the same condition; the two have to change
    // together, or the warning and the delete will disagree. Without a configuration only null
    // nodes are held back.
    return !node ||
           (config && (node == config->tunes() || node->parent() == config->tunes() || node == config->playlists()));
}

} // namespace

// Deletes the nodes before it returns, while the songs go one per turn afterwards under the
// returned task. Even with nothing to delete the caller gets a task, already completed, so
// stateChange can be relied on to end the user's wait.
std::shared_ptr<CVLTask>
CVLMediaController::mediaPlaylistDelete(const QList<Playlist> &nodes, bool deleteMild,
                                        std::function<void(const std::shared_ptr<CVLTask> &)> stateChange)
{
    const auto task = CVLTask::taskWithName(text("Delete"), QVariant(), QVariant(), std::move(stateChange));
    task->run();
    if (nodes.isEmpty() || !nodes.first()) {
        doDeleteMediaItems({}, 0, task, {});
        return task;
    }
    onQueueOf(nodes.first(), [&] {
        const auto context = nodes.first()->managedObjectContext();
        const auto config = configDataForManagedObjectContext(context);
        QList<Song> songs;
        task->setSubtask(text("Initializing"));
        for (const Playlist &node : nodes) {
            if (isProtectedNode(node, config))
                continue;
            // Collected while the node is still whole. Without deleteMild the list stays empty and
            // the songs remain in the library.
            if (deleteMild)
                doMediaPlaylistDelete(node, songs);
            // Detached from its parent before the delete, so the parent no longer lists it in the
            // meantime. A failure is logged and the delete goes on.
            logFailure(node->setParent(nullptr), __func__);
            task->setSubtask(pf::format(QStringLiteral("%@: %@"),
                                        CVLMediaPlaylist::stringForPlaylistType(node->playlistTypeAsEnum()),
                                        node->name()));
            context->deleteObject(node);
        }
        // The opening step stands for the nodes just deleted. With three songs it is 1 / 4, and
        // the songs continue with 2 / 4, 3 / 4 and 4 / 4; without songs it is 1 / 1 at once.
        task->setProgress(1.0f / float(songs.size() + 1));
        doDeleteMediaItems(songs, 0, task, {});
    });
    return task;
}

// The form without a task: nodes and songs all go within one turn on the queue, followed by a
// single save. It blocks for as long as that takes and cannot be cancelled.
void CVLMediaController::mediaPlaylistDelete(const QList<Playlist> &nodes, bool deleteMild)
{
    if (nodes.isEmpty() || !nodes.first())
        return;
    onQueueOf(nodes.first(), [&] {
        const auto context = nodes.first()->managedObjectContext();
        const auto config = configDataForManagedObjectContext(context);
        QList<Song> songs;
        for (const Playlist &node : nodes) {
            if (isProtectedNode(node, config))
                continue;
            if (deleteMild)
                doMediaPlaylistDelete(node, songs);
            logFailure(node->setParent(nullptr), __func__);
            context->deleteObject(node);
        }
        // Runs after the loop, when the songs of all nodes have been gathered, so a song shared by
        // two of the playlists is removed once.
        for (const Song &s : songs)
            removeImportedDataForMediaItemLocalData(s, RemoveOptionDelete);
        ctx::cvlSaveContextAsync(context);
    });
}

// Takes the songs out of the node and decides for each whether it leaves the library too. It does
// for deleteMild and for the library's own lists; otherwise only an import without anything of the
// user's goes, and only if deleteITunesMedia is set.
void CVLMediaController::mediaPlaylistDeleteMediaItems(const Playlist &node, const QList<Song> &songs, bool deleteMild,
                                                       bool deleteITunesMedia)
{
    if (songs.isEmpty())
        return;
    const bool withNode = node && node->managedObjectContext();
    const pf::ManagedObjectRef queueOwner = songsQueueOwner(node, songs, deleteMild);
    onQueueOf(queueOwner, [&] {
        const auto context = queueOwner->managedObjectContext();
        const auto config = configDataForManagedObjectContext(context);
        const bool all = deleteMild || (withNode && config && node->parent() == config->tunes());
        // Has to come before the loop: an import in this playlist and one other counts 2
        // memberships until it is taken out here, and doMediaItemIsITunesImportThatCouldBeDeleted
        // accepts only 1.
        if (withNode)
            logFailure(node->removeMediaItems(songs), __func__);
        for (const Song &s : songs)
            if (all || (deleteITunesMedia && doMediaItemIsITunesImportThatCouldBeDeleted(s)))
                removeImportedDataForMediaItemLocalData(s, RemoveOptionDelete);
        ctx::cvlSaveContextAsync(context);
    });
}

void CVLMediaController::mediaPlaylistDeleteMediaItemsAtIndexes(const Playlist &node, const QList<Song> &arranged,
                                                                const pf::IndexSet &indexes, bool deleteMild)
{
    if (arranged.isEmpty() || indexes.isEmpty())
        return;
    const QList<Song> songs = atIndexes(arranged, indexes);
    // The final true lets imports without marks, notes or edited lyrics leave the library with
    // their last removal, even from an ordinary playlist.
    mediaPlaylistDeleteMediaItems(node, songs, deleteMild, true);
}

// The same decision as in the form without a task, but spread over one song per turn. An empty
// list gives a null task here, unlike mediaPlaylistDelete, so callers must test the result.
std::shared_ptr<CVLTask>
CVLMediaController::mediaPlaylistDeleteMediaItems(const Playlist &node, const QList<Song> &songs, bool deleteMild,
                                                  bool deleteITunesMedia,
                                                  std::function<void(const std::shared_ptr<CVLTask> &)> stateChange)
{
    if (songs.isEmpty())
        return nullptr;
    const bool withNode = node && node->managedObjectContext();
    const pf::ManagedObjectRef queueOwner = songsQueueOwner(node, songs, deleteMild);
    std::shared_ptr<CVLTask> task;
    // `task` and `stateChange` are used by reference, and the task is returned right after, so the
    // block has to finish first. The first song is handled within it; the others follow in later
    // turns.
    onQueueOf(queueOwner, [&] {
        task = CVLTask::taskWithName(text("Delete"), QVariant(), QVariant(), std::move(stateChange));
        task->run();
        const auto config = configDataForManagedObjectContext(queueOwner->managedObjectContext());
        const bool all = deleteMild || (withNode && config && node->parent() == config->tunes());
        if (withNode)
            logFailure(node->removeMediaItems(songs), __func__);
        // A song given twice gets one turn, and the progress counts it once.
        const QList<Song> once = withoutRepeats(songs);
        const std::weak_ptr<CVLMediaController> weakSelf =
            std::static_pointer_cast<CVLMediaController>(shared_from_this());
        // The check lives on after this method returns, so it copies the two flags and holds the
        // controller weakly. With `all` false and the controller gone it answers no, and the song
        // is kept.
        doDeleteMediaItems(once, 0, task, [all, deleteITunesMedia, weakSelf](const Song &s) {
            const auto self = weakSelf.lock();
            return all || (deleteITunesMedia && self && self->doMediaItemIsITunesImportThatCouldBeDeleted(s));
        });
    });
    return task;
}

std::shared_ptr<CVLTask> CVLMediaController::mediaPlaylistDeleteMediaItemsAtIndexes(
    const Playlist &node, const QList<Song> &arranged, const pf::IndexSet &indexes, bool deleteMild,
    std::function<void(const std::shared_ptr<CVLTask> &)> stateChange)
{
    if (arranged.isEmpty() || indexes.isEmpty())
        return nullptr;
    // The songs are fixed here, so the later turns do not depend on the order of the displayed
    // list.
    const QList<Song> songs = atIndexes(arranged, indexes);
    return mediaPlaylistDeleteMediaItems(node, songs, deleteMild, true, std::move(stateChange));
}
