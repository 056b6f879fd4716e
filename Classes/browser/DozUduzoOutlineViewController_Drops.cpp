// Drags out of the song table and the playlist outline and drops onto them:
// songs moved in a playlist or added to another, playlists and folders moved
// or copied in the outline, files from other programs imported, and the
// questions asked before an import.
#include "DozUduzoOutlineViewController.h"

#include "AudioImportTracker.h"
#include "CVLBrowserDragViews.h"
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLDraggableRecords.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLSongTableModel.h"
#include "CVLTreeModel.h"
#include "DispatchQueue.h"
#include "IndexSet.h"
#include "Log.h"
#include "NSIndexPath_Enhancements.h"
#include "NSURL_Enhancements.h"
#include "PRPAlertView.h"
#include "UserDefaults.h"

#include <QFileInfo>
#include <QMimeData>

#include <sys/stat.h>

#include <algorithm>

namespace browserdrops {

QString dropText(const char *key)
{
    const QString k = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(k, k, QStringLiteral("Localizable"));
}

// Bound by reference, not copied, so this file does not depend on the other constant having been
// initialised first.
const QString &kLinkToDragAndDropSongsKey = AudioImportTracker::kLinkToDragAndDropSongsKey;

using Op = DozUduzoOutlineViewController::DragOperation;

// The operations serve as bits of a mask, so a source that offers copying and moving has both set.
// Comparing a mask with bit(Op::Copy) asks whether copying is the sole offer.
constexpr unsigned bit(Op op)
{
    return unsigned(op);
}

// What the outline's rules read of a proposed item's playlist.
struct TargetFacts {
    // These defaults also stand for a missing playlist, which then reads as a plain one. Callers
    // that must tell the two apart test the pointer first and use -1 as the type.
    int type = CVLMediaPlaylistTypePlaylist;
    bool headsTunes = false;
    bool headsITunesLists = false;
    bool parentHeadsTunes = false;
};

// Reads the facts in one block, so they describe the same moment, and returns plain values that
// can be used outside the block.
TargetFacts factsOf(const CVLMediaPlaylistRef &playlist)
{
    TargetFacts facts;
    if (!playlist)
        return facts;
    playlist->cvlPerformBlockAndWait([&] {
        facts.type = playlist->playlistTypeAsEnum();
        facts.headsTunes = bool(playlist->configDataTunes());
        facts.headsITunesLists = bool(playlist->configDataITunesLists());
        const auto parent = playlist->parent();
        facts.parentHeadsTunes = parent && parent->configDataTunes();
    });
    return facts;
}

bool isRegularFile(const QString &path)
{
    // stat follows symbolic links, so a link to an ordinary file passes. A missing or unreachable
    // path makes stat fail and gives false.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace browserdrops

using namespace browserdrops;
using Song = DozUduzoOutlineViewController::Song;

const QString DozUduzoOutlineViewController::kSuppressDragAndDropAlertKey = QStringLiteral("suppressDragAndDropAlert");

// ---- operations and sources ----

unsigned DozUduzoOutlineViewController::maskFromQt(Qt::DropActions actions)
{
    unsigned mask = 0;
    if (actions & Qt::CopyAction)
        mask |= bit(Op::Copy);
    if (actions & Qt::MoveAction)
        mask |= bit(Op::Move);
    if (actions & Qt::LinkAction)
        mask |= bit(Op::Link);
    return mask;
}

Qt::DropAction DozUduzoOutlineViewController::toQt(DragOperation operation)
{
    // An operation without a Qt counterpart becomes IgnoreAction, which refuses the drop.
    switch (operation) {
    case Op::Copy:
        return Qt::CopyAction;
    case Op::Move:
        return Qt::MoveAction;
    case Op::Link:
        return Qt::LinkAction;
    default:
        return Qt::IgnoreAction;
    }
}

DozUduzoOutlineViewController::DragOperation DozUduzoOutlineViewController::fromQt(Qt::DropAction action)
{
    // TargetMoveAction (0x8002) contains the bit of MoveAction (0x2), so clearing it turns a plain
    // move into 0. Both kinds of move therefore end in the default branch, where the original
    // value still has the bit and gives Move. Copy (0x1) and Link (0x4) pass through unchanged.
    switch (action & ~Qt::TargetMoveAction) {
    case Qt::CopyAction:
        return Op::Copy;
    case Qt::MoveAction:
        return Op::Move;
    case Qt::LinkAction:
        return Op::Link;
    default:
        return (action & Qt::TargetMoveAction) ? Op::Move : Op::None;
    }
}

DozUduzoOutlineViewController::DragInfo DozUduzoOutlineViewController::dragInfoFromEvent(const QDropEvent *event)
{
    DragInfo info;
    // Qt gives a null source when the drag comes from another program, which is how outside drags
    // are told apart further on.
    info.source = event->source();
    info.data = event->mimeData();
    // Takes the whole set of actions the source offers, not the one Qt proposes. With copy and
    // move offered, holding Ctrl leaves copy; if just moving was offered, Ctrl leaves an empty
    // mask.
    info.sourceMask = maskFromQt(event->possibleActions());
    // Ctrl is the copy key: the drag then offers copying alone.
    if (event->modifiers() & Qt::ControlModifier)
        info.sourceMask &= bit(Op::Copy);
    return info;
}

QWidget *DozUduzoOutlineViewController::iTunesDraggingSource(const DragInfo &info) const
{
    // Two things must agree: the data offers one of the browser's own types, and the drag started
    // in a known widget. The data types alone are not enough.
    const bool ours = CVLPasteboard::offersType(info.data, CVLPasteboardTypes::kPersistentID) ||
                      CVLPasteboard::offersType(info.data, CVLPasteboardTypes::kPlaylist);
    if (!ours || !info.source)
        return nullptr;
    for (const auto &table : m_iTunesItemTables)
        if (table && table == info.source)
            return table;
    return nullptr;
}

QWidget *DozUduzoOutlineViewController::internalDraggingSource(const DragInfo &info) const
{
    // Our own outline or song table counts as the source only while its drag is remembered, that
    // is between the begin and ended hooks. The iTunes tables are tried last and have no such
    // condition.
    const bool ours = CVLPasteboard::offersType(info.data, CVLPasteboardTypes::kPersistentID) ||
                      CVLPasteboard::offersType(info.data, CVLPasteboardTypes::kPlaylist);
    if (ours && info.source && info.source == m_outline && m_draggedPlaylistNodes)
        return m_outline;
    if (ours && info.source && info.source == m_songTable && m_draggedMediaItemIndexes)
        return m_songTable;
    return iTunesDraggingSource(info);
}

// ---- files from other programs ----

DozUduzoOutlineViewController::DroppedFileKind DozUduzoOutlineViewController::kindOfDroppedFile(const QUrl &url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return DroppedFileKind::Unsupported;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    // Folders are sorted out before the test for regular files, which they would fail.
    if (info.isDir())
        return DroppedFileKind::Folder;
    // Devices, pipes and sockets are no files to import: reading one could
    // block or never end.
    if (!isRegularFile(path))
        return DroppedFileKind::Unsupported;
    // Media is tested before text, so a file that passes both tests counts as media.
    if (CVLFileManager::validIpodLibraryURL(url))
        return DroppedFileKind::Media;
    // Settings files are recognised by their suffix in upper or lower case; other files must count
    // as plain text.
    if (info.suffix().compare(QLatin1String("pxcfg"), Qt::CaseInsensitive) == 0 ||
        CVLFileManager::doesfileURL(url, {QStringLiteral("text/plain")}))
        return DroppedFileKind::TextOrSettings;
    return DroppedFileKind::Unsupported;
}

std::optional<QList<DozUduzoOutlineViewController::DroppedFile>>
DozUduzoOutlineViewController::droppedFiles(const QMimeData *data)
{
    // Returns no list when the data has no file names or breaks a limit, so an oversized drop is
    // refused whole instead of being cut short.
    if (!data || !data->hasFormat(CVLPasteboardTypes::kURIList))
        return std::nullopt;
    const QByteArray names = data->data(CVLPasteboardTypes::kURIList);
    // The size is checked before the parsing, which keeps the work per drop bounded.
    if (names.size() > kMaximumDroppedNamesBytes)
        return std::nullopt;
    QList<DroppedFile> files;
    qsizetype from = 0;
    // Reads the list line by line; trimming also removes the carriage return before each line
    // break, and blank lines and # comments are skipped. After a last line without a break, from
    // ends up beyond the size and the loop stops.
    while (from < names.size()) {
        qsizetype end = names.indexOf('\n', from);
        if (end < 0)
            end = names.size();
        const QByteArrayView line = QByteArrayView(names).sliced(from, end - from).trimmed();
        from = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Checked before adding, so a list of exactly the maximum length still passes and one more
        // name refuses the drop.
        if (files.size() == kMaximumDroppedFiles)
            return std::nullopt;
        // An unusable name still adds an entry, with an empty URL, so the validation sees that
        // something in the drop could not be read. The accept methods skip entries with an empty
        // URL.
        DroppedFile file;
        // A name that is no absolute local file (another scheme, another
        // machine, a relative or damaged address) gives no file.
        const QUrl url = QUrl::fromEncoded(line.toByteArray(), QUrl::StrictMode);
        // isLocalFile looks at the scheme alone, so a file address naming another host would pass
        // it. An empty host and localhost are the two that count as this machine.
        const bool thisMachine = url.host().isEmpty() || url.host() == QLatin1String("localhost");
        if (url.isValid() && url.isLocalFile() && thisMachine && QFileInfo(url.toLocalFile()).isAbsolute()) {
            file.url = NSURL_Enhancements::fileURLFromStringResolvedSymlinksAndAliases(url.toLocalFile());
            // The kind is taken from the resolved address, so kind and URL describe the same file
            // even when a link was dropped.
            file.kind = kindOfDroppedFile(file.url);
        }
        files.append(file);
    }
    // A list made up of blank lines and comments counts as no files at all.
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

const QList<DozUduzoOutlineViewController::DroppedFile> *
DozUduzoOutlineViewController::cachedDroppedFiles(const QMimeData *data)
{
    // Validation runs again and again while the drag moves, and sorting the files means asking the
    // file system, so the result is kept for the drag. A refused list is kept as well and is not
    // parsed again.
    const QByteArray names = data ? data->data(CVLPasteboardTypes::kURIList) : QByteArray();
    // The pointer is compared but not followed. The names are compared too, because a later drag
    // may get its data at the same address. The returned list holds until other data is asked
    // about or the drag leaves.
    if (data != m_dropFilesData || names != m_dropFilesNames) {
        m_dropFilesData = data;
        m_dropFilesNames = names;
        m_dropFiles = droppedFiles(data);
    }
    return m_dropFiles ? &*m_dropFiles : nullptr;
}

void DozUduzoOutlineViewController::importDroppedURLs(const QList<QUrl> &urls, const CVLMediaPlaylistRef &target,
                                                      quint64 flags, ImportCompletion completion)
{
    // Without the service or without URLs nothing is imported, and the completion is not called
    // either.
    if (m_services.handleImportFromURLs && !urls.isEmpty())
        m_services.handleImportFromURLs(urls, target, 6, flags, std::move(completion));
}

// ---- the questions before an import ----

void DozUduzoOutlineViewController::presentModalDragAndDropAlert(std::function<void(bool mayImport)> answer)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // With the alert suppressed, the answer is given before this method returns; otherwise it
    // comes later from a button. Callers have to work with both.
    if (defaults->boolForKey(kSuppressDragAndDropAlertKey)) {
        answer(true);
        return;
    }
    // The adjacent string pieces join into one key, so the complete wording has to match the entry
    // in the table of translations.
    QString message = defaults->boolForKey(kLinkToDragAndDropSongsKey)
                          ? dropText("Practyx is configured to play drag and dropped songs from their current "
                                     "folder. If the file is moved or deleted, Practyx will not be able to play it "
                                     "back.")
                          : dropText("Practyx is configured to make a copy of dragged and dropped songs on import.");
    message += dropText("\n\nDrag and drop import settings can be changed in Preferences -> Advanced.");
    // Builds the handler for one button with its answer fixed, so both buttons share the code that
    // stores the suppression setting.
    const auto answered = [answer](bool mayImport) {
        return [answer, mayImport](const CVLAlertResult &result) {
            // The box counts whichever button was pressed.
            if (result.shouldSuppress())
                pf::UserDefaults::standardUserDefaults()->setBool(true, kSuppressDragAndDropAlertKey);
            answer(mayImport);
        };
    };
    const QVariantMap options{{PRPAlertView::kPRPAlertViewOptionSuppressionTextKey, QString()}};
    PRPAlertView::showWithTitle(dropText("Drag and Drop"), message, options, dropText("Cancel"), answered(false),
                                {{{dropText("Import"), answered(true)}}});
}

void DozUduzoOutlineViewController::presentFolderImportQuestion(const QList<QUrl> &urls,
                                                                const CVLMediaPlaylistRef &target)
{
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Makes one handler per button, differing just in the import flag. Both lead to an import; the
    // place to cancel is the drag and drop alert that comes before this question.
    const auto importWith = [weak, urls, target](quint64 flags) {
        return [weak, urls, target, flags](const CVLAlertResult &) {
            if (auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock()))
                self->importDroppedURLs(urls, target, flags, {});
        };
    };
    PRPAlertView::showWithTitle(
        dropText("Folder Import"),
        dropText("Should Practyx import all songs found in subfolders or just the songs in the folder itself?"),
        dropText("Songs in Folder and Subfolders"), importWith(CVLMediaController::kImportFlagFoldersAndSubfolders),
        dropText("Songs in Folder Only"), importWith(CVLMediaController::kImportFlagFolderOnly));
}

// ---- the song table ----

QMimeData *DozUduzoOutlineViewController::mediaItemsDragWillBegin(const QList<int> &rows)
{
    QList<Song> songs;
    songs.reserve(rows.size());
    for (int row : rows)
        if (const Song song = m_arranged.value(row))
            songs.append(song);
    // A null result means there is nothing to drag. It is returned before the rows are remembered,
    // so a refused drag leaves no trace for later drops.
    if (songs.isEmpty())
        return nullptr;
    // These rows mark the drag as the table's own for internalDraggingSource, and a drop uses them
    // to find the songs again in m_arranged.
    m_draggedMediaItemIndexes = rows;
    QMimeData *data = DraggableMediaItemLocalData::mimeDataWithRecords(
        DraggableMediaItemLocalData::draggableItemsFromMediaItemLocalData(songs));
    // What counts here is that the type is offered: the source checks ask for its presence and
    // read no payload themselves.
    data->setData(CVLPasteboardTypes::kPersistentID, QByteArray());
    return data;
}

void DozUduzoOutlineViewController::mediaItemsDragEnded(DragOperation operation)
{
    if (operation == Op::Delete && m_draggedMediaItemIndexes)
        deleteMediaItemsAtIndexes(*m_draggedMediaItemIndexes, false);
    // Cleared however the drag ended, since rows left behind would refer to a list that may have
    // changed since.
    m_draggedMediaItemIndexes.reset();
}

DozUduzoOutlineViewController::DragOperation DozUduzoOutlineViewController::mediaItemsValidateDrop(const DragInfo &info,
                                                                                                   int row, bool onRow)
{
    // Without a selected playlist the type is -1 and the drop is refused. factsOf alone would
    // report a plain playlist there, because that is its default.
    const int type = m_selectedPlaylist ? factsOf(m_selectedPlaylist).type : -1;
    if (type != CVLMediaPlaylistTypePlaylist && type != CVLMediaPlaylistTypeAllTunes)
        return Op::None;
    PF_LOG(QStringLiteral("tableView:validateDrop:(operationMask: %1) proposedRow:%2 proposedOperation:%3")
               .arg(info.sourceMask)
               .arg(row)
               .arg(onRow ? 0 : 1));
    // Songs go between rows, so a drop onto a row itself is refused.
    if (onRow)
        return Op::None;
    QWidget *source = internalDraggingSource(info);
    // Reordering needs sort method 0 and no filter: with songs filtered out, a visible row does
    // not tell the place in the full list. A drag that offers copying alone is refused as well.
    if (source && source == m_songTable)
        return info.sourceMask != bit(Op::Copy) && m_sortMethod == 0 && m_filterPredicate.isNull() ? Op::Move
                                                                                                   : Op::None;
    if (source) {
        // The source is the outline or an iTunes table here. If the shown playlist is among the
        // dragged ones the drop is refused, since it would be added to itself.
        CVLTreeNode *shown = selectedPlaylistNode();
        const bool ownList = shown && m_draggedPlaylistNodes &&
                             std::any_of(m_draggedPlaylistNodes->cbegin(), m_draggedPlaylistNodes->cend(),
                                         [shown](const CVLTreeNodeRef &node) { return node.get() == shown; });
        return ownList ? Op::None : Op::Copy;
    }
    const QList<DroppedFile> *files = cachedDroppedFiles(info.data);
    if (!files)
        return Op::None;
    // One folder or unsupported file refuses the whole drop, so an accepted drop does not leave
    // part of the files out.
    const bool all = std::all_of(files->cbegin(), files->cend(), [](const DroppedFile &file) {
        return file.kind == DroppedFileKind::Media || file.kind == DroppedFileKind::TextOrSettings;
    });
    return all ? Op::Copy : Op::None;
}

void DozUduzoOutlineViewController::insertSongsOfDraggedNodes(int row)
{
    if (!m_draggedPlaylistNodes || !m_mediaController)
        return;
    CVLTreeNode *shown = selectedPlaylistNode();
    // Inserted last first at the same row, they end up in the dragged order.
    const QList<CVLTreeNodeRef> nodes = *m_draggedPlaylistNodes;
    // Dragging playlists A and B to row 4 inserts B's songs at 4 first. A's songs then go in at 4
    // and push B's down, which leaves A before B.
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        if (it->get() == shown)
            continue;
        // Asks with sort method 0 and an empty predicate, so the table's own filter does not hold
        // back songs of the dragged playlist.
        const auto songs = m_mediaController->mediaPlaylistMediaItemsArrangedBy(playlistOf(it->get()), 0,
                                                                                m_sortAscending, pf::Predicate());
        if (songs && !songs->isEmpty())
            m_mediaController->mediaPlaylistInsertMediaItems(m_selectedPlaylist, m_arranged, *songs, row, m_sortMethod,
                                                             m_sortAscending, m_filterPredicate);
    }
}

bool DozUduzoOutlineViewController::mediaItemsAcceptDrop(const DragInfo &info, int row, bool onRow)
{
    PF_LOG(QStringLiteral("tableView:acceptDrop:(operationMask: %1) proposedRow:%2 proposedOperation:%3")
               .arg(info.sourceMask)
               .arg(row)
               .arg(onRow ? 0 : 1));
    if (onRow || !m_mediaController)
        return false;
    QWidget *source = internalDraggingSource(info);
    if (source && source == m_songTable) {
        // Repeats the main conditions from the validation and also needs the remembered rows,
        // which are dereferenced below.
        if (info.sourceMask == bit(Op::Copy) || m_sortMethod != 0 || !m_draggedMediaItemIndexes)
            return false;
        pf::IndexSet indexes;
        for (int dragged : *m_draggedMediaItemIndexes)
            indexes.add(dragged);
        // The indexes are rows of m_arranged, so that list goes along with them, as do the sort
        // and filter settings it was built with.
        m_mediaController->mediaPlaylistMoveMediaItemsAtIndexes(m_selectedPlaylist, m_arranged, indexes, row,
                                                                m_sortMethod, m_sortAscending, m_filterPredicate);
        return true;
    }
    if (source) {
        insertSongsOfDraggedNodes(row);
        return true;
    }
    return acceptOutsideDropOnTable(info, row);
}

bool DozUduzoOutlineViewController::acceptOutsideDropOnTable(const DragInfo &info, int row)
{
    const QList<DroppedFile> *files = cachedDroppedFiles(info.data);
    if (!files)
        return false;
    QList<QUrl> urls;
    bool media = false;
    for (const DroppedFile &file : *files) {
        if (file.url.isEmpty())
            continue;
        urls.append(file.url);
        // A single media file is enough to bring up the drag and drop alert. A drop of just text
        // or settings files is imported without it.
        media = media || file.kind == DroppedFileKind::Media;
    }
    // When the shown playlist's parent carries configDataTunes, the import runs without a target
    // and the completion inserts nothing.
    const CVLMediaPlaylistRef target = factsOf(m_selectedPlaylist).parentHeadsTunes ? nullptr : m_selectedPlaylist;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto import = [weak, urls, target, row] {
        auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
        if (!self)
            return;
        // The import is told not to fill the target itself, because the completion below puts the
        // songs at the row they were dropped on. An import that brings no songs leaves the
        // playlist as it was.
        self->importDroppedURLs(urls, target, CVLMediaController::kImportFlagNoTargetPlaylist,
                                [weak, target, row](const QList<Song> &songs) {
                                    // The controller is looked up a second time, since the import
                                    // may take long enough for it to go away.
                                    auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
                                    if (!self || !target || songs.isEmpty() || !self->m_mediaController)
                                        return;
                                    self->m_mediaController->mediaPlaylistInsertMediaItems(
                                        target, self->m_arranged, songs, row, self->m_sortMethod, self->m_sortAscending,
                                        self->m_filterPredicate);
                                });
    };
    if (media)
        presentModalDragAndDropAlert([import](bool mayImport) {
            if (mayImport)
                import();
        });
    else
        import();
    // True means the drop was taken. It is returned without waiting for the alert or the import.
    return true;
}

// ---- the outline ----

QMimeData *DozUduzoOutlineViewController::playlistsDragWillBegin(const QList<CVLTreeNodeRef> &nodes)
{
    QList<CVLPasteboardItem> items;
    QList<CVLTreeNodeRef> dragged;
    for (const auto &node : nodes) {
        const auto playlist = playlistOf(node.get());
        // A node without a playlist gets -1 and is left out; the default facts would pass it off
        // as a plain playlist.
        const int type = playlist ? factsOf(playlist).type : -1;
        // Groups, the library's lists and the music-library entries stay where they are.
        if (type != CVLMediaPlaylistTypePlaylist && type != CVLMediaPlaylistTypeFolder)
            continue;
        items.append(DraggableMediaPlaylist::draggableItemFromMediaPlaylist(playlist).pasteboardItem());
        dragged.append(node);
    }
    if (items.isEmpty())
        return nullptr;
    // Holds just the nodes that passed the filter, so dragging a mixed selection carries its
    // playlists and folders and leaves the rest in place.
    m_draggedPlaylistNodes = dragged;
    QMimeData *data = CVLPasteboard::mimeDataWithItems(items);
    data->setData(CVLPasteboardTypes::kPlaylist, QByteArray());
    return data;
}

void DozUduzoOutlineViewController::playlistsDragEnded(DragOperation operation)
{
    if (operation == Op::Delete && m_draggedPlaylistNodes) {
        // The nodes are copied, so the two calls below work on a list of their own and not on the
        // remembered drag.
        QList<CVLTreeNodeRef> nodes = *m_draggedPlaylistNodes;
        const auto playlists = sanitizedPlaylistsForDeletionFromTreeNodes(nodes);
        deleteTreeNodes(nodes, playlists, false);
    }
    m_draggedPlaylistNodes.reset();
}

CVLTreeNode *DozUduzoOutlineViewController::playlistsGroupNode() const
{
    // Finds the tree node of the group that the configuration names as playlists. It stands in for
    // the target when a drop hits no entry. Without a controller, configuration or group the
    // result is null and the drop is refused.
    const auto config = m_mediaController ? m_mediaController->configData() : nullptr;
    CVLMediaPlaylistRef group;
    if (config)
        config->cvlPerformBlockAndWait([&] { group = config->playlists(); });
    return group ? m_tree->nodeForObject(group.get()) : nullptr;
}

DozUduzoOutlineViewController::DragOperation DozUduzoOutlineViewController::outlineValidateDrop(const DragInfo &info,
                                                                                                CVLTreeNode *item, int)
{
    const TargetFacts facts = factsOf(playlistOf(item));
    const int t = item ? facts.type : CVLMediaPlaylistTypePlaylist;
    // A range check over neighbouring enumerators, so the result depends on their order. A drop
    // beside the entries has the type of a plain playlist and gets past it.
    if (t >= CVLMediaPlaylistTypeAllTunesWithMarks && t <= CVLMediaPlaylistTypeAlbums)
        return Op::None;
    CVLTreeNode *target = item ? item : playlistsGroupNode();
    if (!target)
        return Op::None;
    const bool r1 = item && facts.headsTunes;
    const bool r2 = item && facts.headsITunesLists;
    // Tested before the other sources because internalDraggingSource returns these tables too.
    // Their songs may be copied into a leaf that carries neither of the two configuration links.
    if (iTunesDraggingSource(info))
        return target->isLeaf() && !r1 && !r2 ? Op::Copy : Op::None;
    QWidget *source = internalDraggingSource(info);
    if (source && source == m_outline)
        return validateOutlineDropFromOutline(info, target, r1, r2);
    // Songs from the table can be added to another playlist, but not to the one they are shown in.
    if (source && source == m_songTable)
        return target->isLeaf() && target != selectedPlaylistNode() ? Op::Copy : Op::None;
    return validateOutsideDropOnOutline(info, t, target->isLeaf(), r1, r2);
}

DozUduzoOutlineViewController::DragOperation
DozUduzoOutlineViewController::validateOutlineDropFromOutline(const DragInfo &info, CVLTreeNode *target, bool r1,
                                                              bool r2)
{
    // Entries can be dropped into a folder or group, not into a playlist, and the remembered nodes
    // are needed to judge them.
    if (target->isLeaf() || r1 || r2 || !m_draggedPlaylistNodes)
        return Op::None;
    // Copying is meant only when it is the sole operation on offer, as with Ctrl held; with copy
    // and move both offered this is a move.
    const Op op = info.sourceMask == bit(Op::Copy) ? Op::Copy : Op::Move;
    for (const auto &node : *m_draggedPlaylistNodes) {
        if (isGroupItem(node.get()))
            return Op::None;
        if (node->isLeaf()) {
            // A playlist whose parent carries one of the two configuration links may be copied out
            // but not moved, so without Ctrl the whole drag is refused.
            const TargetFacts parent = factsOf(playlistOf(node->parentNode()));
            if ((parent.headsTunes || parent.headsITunesLists) && op != Op::Copy)
                return Op::None;
            continue;
        }
        // A folder moves, and never into itself.
        const CVLTreeNodeRef into = target->sharedNode();
        // Moving a folder into itself or into something below it would cut that branch off the
        // tree. As folders cannot be copied, Ctrl with a playlist and a folder refuses both.
        if (op != Op::Move || into == node || NSTreeNode_Enhancements::isDescendantOfNode(into, node))
            return Op::None;
    }
    return op;
}

DozUduzoOutlineViewController::DragOperation
DozUduzoOutlineViewController::validateOutsideDropOnOutline(const DragInfo &info, int type, bool targetIsLeaf, bool r1,
                                                            bool r2)
{
    const QList<DroppedFile> *files = cachedDroppedFiles(info.data);
    if (!files)
        return Op::None;
    for (const DroppedFile &file : *files) {
        // Media needs a playlist as its target, text and settings files pass on whatever target
        // got this far, and a folder needs a folder or group. One file that fails refuses the
        // drop. Beside the entries the type is that of a plain playlist, so folders are refused
        // there.
        const bool passes = (file.kind == DroppedFileKind::Media && targetIsLeaf) ||
                            file.kind == DroppedFileKind::TextOrSettings ||
                            (file.kind == DroppedFileKind::Folder && !r1 && !r2 &&
                             (type == CVLMediaPlaylistTypeFolder || type == CVLMediaPlaylistTypeGroup));
        if (!passes)
            return Op::None;
    }
    return Op::Copy;
}

bool DozUduzoOutlineViewController::outlineAcceptDrop(const DragInfo &info, CVLTreeNode *item, int childIndex)
{
    // Also covers the helpers called from here, which use the media controller without a test of
    // their own.
    if (!m_mediaController)
        return false;
    if (iTunesDraggingSource(info))
        return acceptITunesDropOnOutline(info, item);
    QWidget *source = internalDraggingSource(info);
    if (source && source == m_outline)
        return acceptOutlineDropFromOutline(info, item, childIndex);
    if (source && source == m_songTable) {
        // Checks the same limits as the validation, plus the remembered rows, which are needed to
        // find the songs.
        if (!item || !item->isLeaf() || item == selectedPlaylistNode() || !m_draggedMediaItemIndexes)
            return false;
        QList<Song> songs;
        for (int row : *m_draggedMediaItemIndexes)
            if (const Song song = m_arranged.value(row))
                songs.append(song);
        m_mediaController->mediaPlaylistAddMediaItems(playlistOf(item), songs);
        return true;
    }
    return acceptOutsideDropOnOutline(info, item);
}

bool DozUduzoOutlineViewController::acceptITunesDropOnOutline(const DragInfo &info, CVLTreeNode *item)
{
    if (!CVLPasteboard::offersType(info.data, CVLPasteboardTypes::kPersistentID) || !item)
        return false;
    QList<Song> songs;
    // Songs arrive as persistent IDs and are looked up in the media controller. Records without an
    // ID and IDs that match no song are skipped; if nothing is left, the drop fails.
    for (const auto &record : CVLPasteboard::readObjects<DraggableMediaItemLocalData>(info.data))
        if (record.persistentID)
            if (const Song song = m_mediaController->mediaItemLocalDataForPersistentID(*record.persistentID))
                songs.append(song);
    if (songs.isEmpty())
        return false;
    m_mediaController->mediaPlaylistAddMediaItems(playlistOf(item), songs);
    return true;
}

bool DozUduzoOutlineViewController::acceptOutlineDropFromOutline(const DragInfo &info, CVLTreeNode *item,
                                                                 int childIndex)
{
    const unsigned mask = info.sourceMask;
    if (!(mask & (bit(Op::Copy) | bit(Op::Move))) || !m_draggedPlaylistNodes)
        return false;
    // The top level takes what the playlists group takes, as validation said.
    CVLTreeNode *target = item ? item : playlistsGroupNode();
    if (!target)
        return false;
    const CVLTreeNodeRef into = target->sharedNode();
    const CVLMediaPlaylistRef parent = playlistOf(target);
    // Each entry goes just behind the one placed before it.
    int n = childIndex < 0 ? int(target->childNodes().size()) : childIndex;
    // Moving wins whenever it is offered, in line with the validation: copy and move together give
    // Move, copy alone gives Copy.
    const Op op = (mask & bit(Op::Move)) ? Op::Move : Op(mask);
    // Goes through a copy of the list, because moving nodes changes the tree while the loop runs.
    for (const auto &node : QList<CVLTreeNodeRef>(*m_draggedPlaylistNodes)) {
        const TargetFacts facts = factsOf(playlistOf(node.get()));
        if (facts.type == CVLMediaPlaylistTypeGroup)
            continue;
        if (op == Op::Copy) {
            if (facts.type == CVLMediaPlaylistTypeFolder)
                continue;
            const auto copy = m_mediaController->mediaPlaylistCreateDuplicate(playlistOf(node.get()), parent);
            if (!copy)
                continue;
            // Lets the tree take up the new playlist before movePlaylist is asked to place its
            // node.
            m_tree->rearrangeObjects();
            // The target's path is read afresh for each entry, since earlier moves may have
            // shifted the target itself.
            CVLTreeNode *made = movePlaylist(copy, into->indexPath() + CVLIndexPath{n});
            if (made && made->parentNode() == into.get())
                n = made->row() + 1;
        } else if (op == Op::Move) {
            // A playlist whose parent carries configDataTunes keeps its place; the others in the
            // drag still move.
            if (facts.parentHeadsTunes)
                continue;
            m_tree->moveNode(node, into->indexPath() + CVLIndexPath{n});
            // The next position comes from where the node ended up, not from n plus one. Taking an
            // entry from higher up in the same parent shifts the rest, so a node that lands in row
            // 2 makes the next one go to 3.
            if (node->parentNode() == into.get())
                n = node->row() + 1;
        }
    }
    return true;
}

bool DozUduzoOutlineViewController::acceptOutsideDropOnOutline(const DragInfo &info, CVLTreeNode *item)
{
    const QList<DroppedFile> *files = cachedDroppedFiles(info.data);
    if (!files)
        return false;
    QList<QUrl> urls;
    bool media = false;
    bool folder = false;
    for (const DroppedFile &file : *files) {
        if (file.url.isEmpty())
            continue;
        urls.append(file.url);
        // A folder counts as media for the alert, since it may bring in songs.
        media = media || file.kind == DroppedFileKind::Media || file.kind == DroppedFileKind::Folder;
        folder = folder || file.kind == DroppedFileKind::Folder;
    }
    const CVLMediaPlaylistRef playlist = playlistOf(item);
    // Files dropped on a group, or on a playlist whose parent carries configDataTunes, are
    // imported without a target playlist.
    const CVLMediaPlaylistRef target = isGroupItem(item) || factsOf(playlist).parentHeadsTunes ? nullptr : playlist;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto import = [weak, urls, target, folder] {
        auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
        if (!self)
            return;
        // The question about subfolders appears only when a folder was dropped and the controller
        // says an import into this target may go into them. It follows the drag and drop alert, so
        // one drop can ask twice.
        if (folder && self->m_mediaController->importMayRecurseForImportIntoPlaylist(target))
            self->presentFolderImportQuestion(urls, target);
        else
            self->importDroppedURLs(urls, target, 0, {});
    };
    if (media)
        presentModalDragAndDropAlert([import](bool mayImport) {
            if (mayImport)
                import();
        });
    else
        import();
    return true;
}

// ---- wiring the views ----

void DozUduzoOutlineViewController::connectDrags()
{
    // The cast is unchecked, so m_outline has to be a CVLPlaylistOutlineView when this runs.
    auto *outline = static_cast<CVLPlaylistOutlineView *>(m_outline.data());
    // Drops the cached file list when a drag leaves, so the next drag is read anew even if its
    // data has the same address and names.
    const auto forget = [this] {
        m_dropFilesData = nullptr;
        m_dropFilesNames.clear();
        m_dropFiles.reset();
    };
    // Turns the pointer position into a parent node and a child index. Validation and acceptance
    // both use it, so a drop lands where it was judged. An index of -1 means on the node itself.
    const auto outlineProposal = [this](const QDropEvent *event, int *childIndex) -> CVLTreeNode * {
        QModelIndex index;
        const auto position = CVLBrowserDrag::positionAt(m_outline, event->position().toPoint(), &index);
        CVLTreeNode *node = m_model->nodeForIndex(index);
        *childIndex = -1;
        if (position == CVLBrowserDrag::Position::Viewport || !node)
            return nullptr;
        if (position == CVLBrowserDrag::Position::On)
            return node;
        // Just below an expanded folder lies the place before its first child, so the drop goes
        // into the folder at 0 and not behind it.
        if (position == CVLBrowserDrag::Position::Below && !node->isLeaf() && m_outline->isExpanded(index)) {
            *childIndex = 0;
            return node;
        }
        // Otherwise the drop goes beside the node, in its parent. For a node in row 2 the upper
        // edge gives index 2 and the lower edge 3.
        CVLTreeNode *parent = node->parentNode();
        *childIndex = node->row() + (position == CVLBrowserDrag::Position::Below ? 1 : 0);
        // A parent without a parent of its own is the root, which is not an entry. Null stands for
        // the top level instead.
        return parent && parent->parentNode() ? parent : nullptr;
    };
    outline->dragHooks.begin = [this](const QModelIndexList &indexes) {
        QList<CVLTreeNodeRef> nodes;
        for (const QModelIndex &index : indexes)
            if (CVLTreeNode *node = m_model->nodeForIndex(index))
                nodes.append(node->sharedNode());
        return playlistsDragWillBegin(nodes);
    };
    outline->dragHooks.ended = [this](Qt::DropAction action) { playlistsDragEnded(fromQt(action)); };
    outline->dragHooks.validate = [this, outlineProposal](const QDropEvent *event) {
        int childIndex = -1;
        CVLTreeNode *item = outlineProposal(event, &childIndex);
        return toQt(outlineValidateDrop(dragInfoFromEvent(event), item, childIndex));
    };
    outline->dragHooks.accept = [this, outlineProposal](const QDropEvent *event) {
        int childIndex = -1;
        CVLTreeNode *item = outlineProposal(event, &childIndex);
        return outlineAcceptDrop(dragInfoFromEvent(event), item, childIndex);
    };
    outline->dragHooks.left = forget;

    // Gives the gap the songs go into, counted from the top. The upper edge of row 3 gives 3 and
    // its lower edge 4; the empty area below ten songs gives 10, which is the end of the list.
    const auto tableProposal = [this](const QDropEvent *event, bool *onRow) {
        QModelIndex index;
        const auto position = CVLBrowserDrag::positionAt(m_songTable, event->position().toPoint(), &index);
        *onRow = position == CVLBrowserDrag::Position::On;
        if (position == CVLBrowserDrag::Position::Viewport)
            return int(m_arranged.size());
        return index.row() + (position == CVLBrowserDrag::Position::Below ? 1 : 0);
    };
    m_songTable->dragHooks.begin = [this](const QModelIndexList &indexes) {
        QList<int> rows;
        for (const QModelIndex &index : indexes)
            rows.append(index.row());
        return mediaItemsDragWillBegin(rows);
    };
    m_songTable->dragHooks.ended = [this](Qt::DropAction action) { mediaItemsDragEnded(fromQt(action)); };
    m_songTable->dragHooks.validate = [this, tableProposal](const QDropEvent *event) {
        bool onRow = false;
        const int row = tableProposal(event, &onRow);
        return toQt(mediaItemsValidateDrop(dragInfoFromEvent(event), row, onRow));
    };
    m_songTable->dragHooks.accept = [this, tableProposal](const QDropEvent *event) {
        bool onRow = false;
        const int row = tableProposal(event, &onRow);
        return mediaItemsAcceptDrop(dragInfoFromEvent(event), row, onRow);
    };
    m_songTable->dragHooks.left = forget;
    m_songTable->setAcceptDrops(true);
    m_songTable->setDragDropMode(QAbstractItemView::DragDrop);
    // In a scrolling view the drag events arrive at the viewport, so it has to accept drops as
    // well as the table.
    m_songTable->viewport()->setAcceptDrops(true);
}
