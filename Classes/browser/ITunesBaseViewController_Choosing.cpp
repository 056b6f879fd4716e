// Selection, choosing, the warnings, the context menu, tool tips and drags of
// the music-library panes.
#include "ITunesBaseViewController.h"

#include "AlertPresenter.h"
#include "AudioPlaybackController.h"
#include "CVLBrowserValueTransformers.h"
#include "CVLBundleStrings.h"
#include "CVLDraggableRecords.h"
#include "CVLIMediaItem.h"
#include "CVLIPlaylist.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemSummaryData.h"
#include "CVLTreeModel.h"
#include "Log.h"
#include "Responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QTreeView>

namespace itunesbasechoosing {

// The key serves as both of the first two arguments, so one English string in the code names the
// entry and goes along with it.
QString choosingText(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// The persistent ID a play-list record carries for a listed object.
QVariant persistentIDOfObject(const QVariant &object)
{
    // The two known item types are tried before the general key lookup because their typed getters
    // need no lookup that can fail. The result is a qint64 in each successful case, which lets
    // records be compared with one another by value.
    const pf::ObjectRef o = pf::objectFromVariant(object);
    if (const auto item = std::dynamic_pointer_cast<CVLIMediaItem>(o))
        return QVariant(qint64(item->persistentID()));
    if (const auto entry = std::dynamic_pointer_cast<CVLIPlaylistItem>(o))
        return QVariant(entry->persistentID().toLongLong());
    if (o) {
        // Other objects are asked by key name. A failed lookup or an invalid value falls through
        // to the invalid variant at the end, and so does a null object.
        const auto value = o->valueForKey(QStringLiteral("persistentID"));
        if (value.ok() && value->isValid())
            return QVariant(value->toLongLong());
    }
    return {};
}

} // namespace itunesbasechoosing

using namespace itunesbasechoosing;

// ---- source selection ----

void ITunesBaseViewController::syncViewSelectionFromTree()
{
    // Another source means other songs, so both cached playback arrays go now and are built again
    // at the next request.
    m_playbackItemsArray.reset();
    m_playbackItemSummaryArray.reset();
    if (m_outline && m_treeModel) {
        // The flag is up just while select() runs, marking the outline's change as one that came
        // from the tree and not from the user.
        m_syncingSourceSelection = true;
        QItemSelection selection;
        for (const CVLTreeNodeRef &node : m_tree->selectedNodes()) {
            // A node the model does not know gives an invalid index and is left out. If no index
            // remains, ClearAndSelect empties the outline's selection.
            const QModelIndex index = m_treeModel->indexForNode(node.get());
            if (index.isValid())
                selection.select(index, index);
        }
        m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        m_syncingSourceSelection = false;
    }
    // A reload drops the old nodes, and with them the selection, just before
    // the object waiting to be found again is selected anew.
    const QVariantList selected = m_tree->selectedObjects();
    // Going on with an empty list would set the source to null and refresh the items for it,
    // although the wanted object is still waiting.
    if (selected.isEmpty() && m_pendingSourceListSelectionObject)
        return;
    selectedSourceDidChange(selected);
}

void ITunesBaseViewController::selectedSourceDidChange(const QVariantList &selectedObjects)
{
    // The first selected object alone decides the source; an empty selection makes it null.
    setSelectedSourceListItem(selectedObjects.isEmpty() ? nullptr : pf::objectFromVariant(selectedObjects.first()));
}

// Sets the tree's selection and the scroll position. Copying the selection into the outline is
// left to syncViewSelectionFromTree. A null node or a pane with no tree does nothing.
void ITunesBaseViewController::selectSourceNode(CVLTreeNode *node)
{
    if (!node || !m_tree)
        return;
    (void)m_tree->setSelectionIndexPath(node->indexPath()); // announced if changed
    if (m_outline && m_treeModel) {
        const QModelIndex index = m_treeModel->indexForNode(node);
        m_outline->scrollTo(index, QAbstractItemView::PositionAtCenter);
    }
}

void ITunesBaseViewController::setSelectedSourceListItem(const pf::ObjectRef &object)
{
    // Setting the object already held does nothing, which also ends the round trip when a tree
    // selection made from here comes back through selectedSourceDidChange. The search-list flag
    // overrides this, so that the row of an unchanged source is still scrolled into view.
    if (object == m_selectedSourceListItem && !m_itemBeingSelectedFromSearchList)
        return;
    {
        // The lock covers the assignment alone. It is released before the calls into the tree and
        // refresh(), which run without it.
        std::lock_guard guard(m_selectionLock);
        m_selectedSourceListItem = object;
    }
    if (object && m_tree) {
        const QList<CVLTreeNodeRef> selected = m_tree->selectedNodes();
        // When the change began in the tree, its first selected node already holds this object and
        // need not be selected again.
        const bool shown = !selected.isEmpty() && selected.first()->representedObject() == object;
        if (!shown || m_itemBeingSelectedFromSearchList) {
            // With no node for the object, as when the tree is not loaded yet, the object is kept
            // waiting and sourceArrangedObjectsChanged looks for it again.
            if (CVLTreeNode *node = treeNodeForSourceListItem(object))
                selectSourceNode(node);
            else
                m_pendingSourceListSelectionObject = object;
        }
    }
    // The flag serves one selection. It is cleared this late because both tests above read it.
    m_itemBeingSelectedFromSearchList = false;
    ++m_itemsInputs;
    refresh();
}

// Matches through sourceListItemIsEqualTo, so a pane can accept a different object that stands for
// the same source. The returned pointer does not own the node; it is good only as long as the tree
// keeps that node.
CVLTreeNode *ITunesBaseViewController::treeNodeForSourceListItem(const pf::ObjectRef &object) const
{
    if (!m_tree || !object)
        return nullptr;
    // Each top-level node first, then its descendants depth first.
    std::function<CVLTreeNode *(CVLTreeNode *)> search = [&](CVLTreeNode *node) -> CVLTreeNode * {
        if (sourceListItemIsEqualTo(node->representedObject(), object))
            return node;
        for (const CVLTreeNodeRef &child : node->childNodes())
            if (CVLTreeNode *found = search(child.get()))
                return found;
        return nullptr;
    };
    for (const CVLTreeNodeRef &top : m_tree->arrangedObjects()->childNodes())
        if (CVLTreeNode *found = search(top.get()))
            return found;
    return nullptr;
}

void ITunesBaseViewController::sourceArrangedObjectsChanged()
{
    if (!m_pendingSourceListSelectionObject)
        return;
    // If the new nodes do not hold the object either, it stays waiting for the next change.
    if (CVLTreeNode *node = treeNodeForSourceListItem(m_pendingSourceListSelectionObject)) {
        // Cleared before selecting, because the selection can lead back into
        // setSelectedSourceListItem, which may store a new waiting object that a later reset would
        // wipe out.
        m_pendingSourceListSelectionObject = nullptr;
        selectSourceNode(node);
    }
}

// ---- item selection ----

void ITunesBaseViewController::setSelectedItem(const QVariant &item)
{
    if (item == m_selectedItem && !m_itemBeingSelectedFromSearchList)
        return;
    m_selectedItem = item;
    // The search goes by variant equality and gives -1 when the item is not among the arranged
    // rows, for instance because its source is still loading. It is then kept for
    // itemsArrangedObjectsChanged.
    const qsizetype row = m_itemsController->arrangedObjects().indexOf(item);
    if (row >= 0) {
        // a row of the arranged objects is always taken
        (void)m_itemsController->setSelectionIndex(row);
        if (m_table)
            m_table->scrollTo(m_table->model()->index(int(row), 0), QAbstractItemView::PositionAtCenter);
    } else {
        m_pendingItemSelectionObject = item;
    }
    m_itemBeingSelectedFromSearchList = false;
}

void ITunesBaseViewController::itemsArrangedObjectsChanged()
{
    // These must go first: selectCurrentItemAndScroll below finds its row through
    // playbackItemsArray(), and an array in the old order would give the wrong row.
    m_playbackItemsArray.reset();
    m_playbackItemSummaryArray.reset();
    const qsizetype row = m_pendingItemSelectionObject.isValid()
                              ? m_itemsController->arrangedObjects().indexOf(m_pendingItemSelectionObject)
                              : -1;
    // Nothing is waiting, or the waiting item is not here yet. The playing song is selected
    // without scrolling, and a waiting item is kept for a later change.
    if (row < 0) {
        selectCurrentItemAndScroll(false);
        return;
    }
    // a row of the arranged objects is always taken
    (void)m_itemsController->setSelectionIndex(row);
    m_pendingItemSelectionObject = QVariant();
    if (m_table)
        m_table->scrollTo(m_table->model()->index(int(row), 0), QAbstractItemView::PositionAtCenter);
}

std::optional<qint64> ITunesBaseViewController::currentSongPersistentID() const
{
    // The cast is needed because audioPlaybackController() is called from a const method.
    const auto playback = const_cast<ITunesBaseViewController *>(this)->audioPlaybackController();
    const Song song = playback ? playback->currentItemLocalData() : nullptr;
    if (!song)
        return std::nullopt;
    QVariant id;
    // The block writes to a local captured by reference and the value is read right after, so this
    // relies on the call returning only when the block has run.
    song->cvlPerformBlockAndWait([&] { id = song->persistentID(); });
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

void ITunesBaseViewController::selectCurrentItemAndScroll(bool scroll)
{
    const std::optional<qint64> current = currentSongPersistentID();
    qsizetype found = -1;
    if (current) {
        const QVariantList records = playbackItemsArray();
        // Wrapped as a qint64, the same type persistentIDOfObject stores. The first match wins:
        // with the records 7, 9, 9 and the playing song 9, the loop stops with row 1.
        const QVariant wanted(*current);
        for (qsizetype i = 0; i < records.size() && found < 0; ++i)
            if (records.at(i).toMap().value(AudioPlaybackController::kPersistentIDKey) == wanted)
                found = i;
    }
    // No song is playing or it is not in this list, so no row stays selected.
    if (found < 0) {
        (void)m_itemsController->setSelectionIndexes(pf::IndexSet()); // an empty selection is always taken
        return;
    }
    // a row of the arranged objects is always taken
    (void)m_itemsController->setSelectionIndex(found);
    if (scroll && m_table)
        m_table->scrollTo(m_table->model()->index(int(found), 0), QAbstractItemView::PositionAtCenter);
}

void ITunesBaseViewController::setViewIsVisible(bool visible)
{
    // The base class goes first, so its visible state is up to date before anything is loaded or
    // selected here.
    MacAudioBaseViewController::setViewIsVisible(visible);
    if (!visible)
        return;
    // Both lists are loaded on the first showing and not before; later showings find them filled
    // and skip this.
    if (m_tree && !m_sourceListItems)
        refreshSourceList();
    if (!m_items)
        refresh();
    // An item on its way from the search list takes precedence over the playing song.
    if (!m_itemBeingSelectedFromSearchList)
        selectCurrentItemAndScroll(true);
}

// ---- choosing ----

QVariantList ITunesBaseViewController::playbackItemsArray()
{
    // Builds one record for each arranged object in the same order, so a row number is valid in
    // both lists. An object without an ID still gets a record, since leaving it out would shift
    // the rows after it.
    if (!m_playbackItemsArray) {
        QVariantList records;
        const QVariantList &arranged = m_itemsController->arrangedObjects();
        records.reserve(arranged.size());
        for (const QVariant &object : arranged)
            records.append(QVariantMap{{AudioPlaybackController::kPersistentIDKey, persistentIDOfObject(object)}});
        m_playbackItemsArray = records;
    }
    return *m_playbackItemsArray;
}

QVariantList ITunesBaseViewController::playbackItemSummaryArray()
{
    // Cached like the ID records and reset together with them, so the two describe the same
    // arrangement.
    if (!m_playbackItemSummaryArray) {
        QList<pf::ObjectRef> objects;
        for (const QVariant &object : m_itemsController->arrangedObjects())
            objects.append(pf::objectFromVariant(object));
        m_playbackItemSummaryArray = CVLMediaItemSummaryData::toVariantList(
            CVLMediaItemSummaryData::mediaItemSummaryArrayFromMPMediaItemArray(objects));
    }
    return *m_playbackItemSummaryArray;
}

// The argument is ignored; what counts is the controller's selection at this moment.
void ITunesBaseViewController::handleDoubleClickAction(const QVariant &)
{
    selectCurrentSelection();
}

void ITunesBaseViewController::selectCurrentSelection()
{
    selectedObjectsDidChange(m_itemsController->selectedObjects());
}

// Decides what a choice leads to: a warning, the completion handler, or playback. Only the first
// selected object is used, and a hidden pane ignores the call.
void ITunesBaseViewController::selectedObjectsDidChange(const QVariantList &selectedObjects)
{
    if (selectedObjects.isEmpty() || !viewIsVisible())
        return;
    const std::optional<qint64> current = currentSongPersistentID();
    const QVariant chosen = selectedObjects.first();
    const MediaItem song = songOfItem(chosen);
    // The download test comes before the protection test, so a song that meets both conditions
    // gets the first warning. Either warning ends the choice: nothing plays and the list stays
    // open.
    if (song && song->cvlIsCloudItem()) {
        showWarning(kSongNotDownloadedError, song);
        return;
    }
    if (song && song->hasProtectedAsset()) {
        showWarning(kSongIsProtectedError, song);
        return;
    }
    // A completion handler replaces playback altogether. It is also called when the chosen object
    // has no song, and then receives null.
    if (m_completionHandler) {
        // Choosing the song that is already current hands over no new list, so it is not started
        // again: with 42 playing, choosing 42 skips this branch and choosing 43 enters it.
        m_completionHandler(song);
    } else if (!current || !song || qint64(song->persistentID()) != *current) {
        const auto playback = audioPlaybackController();
        // The start index is taken from the arranged objects and applies to both arrays because
        // they keep the same order and length.
        if (playback)
            playback->setPlaybackItemsPersistentIDArray(
                playbackItemsArray(), shared_from_this(), nullptr, playlistName(),
                m_itemsController->arrangedObjects().indexOf(chosen), playbackItemSummaryArray());
    }
    // The callback is optional. It is reached after each choice that raised no warning, even if
    // nothing new was played.
    if (setShowTunesList)
        setShowTunesList(false);
}

void ITunesBaseViewController::showWarning(qint64 code, const MediaItem &song)
{
    // Any code other than kSongNotDownloadedError shows the protection texts.
    const bool notDownloaded = code == kSongNotDownloadedError;
    pf::AlertRequest request;
    request.title =
        choosingText(notDownloaded ? QStringLiteral("Song Not Downloaded") : QStringLiteral("Song Is Protected"));
    request.message = choosingText(notDownloaded ? QStringLiteral("Song Not Downloaded Message Mac")
                                                 : QStringLiteral("Song Is Protected Message"));
    // The order matters: index 0 opens the song and index 1 is named as the cancel button below.
    request.buttons = {choosingText(QStringLiteral("Open iTunes")), choosingText(QStringLiteral("Cancel"))};
    request.cancelButton = 1;
    // The window is asked for only if the view exists, so a warning does not load the view.
    request.window = isViewLoaded() ? view()->window() : nullptr;
    // The callback holds its own reference to the song and does not capture the controller, so the
    // answer may come after the pane is gone.
    pf::AlertPresenter::current()->present(request, [song](int answer, bool, const QString &) {
        if (answer == pf::AlertRequest::kFirstButtonCode)
            openUrlForMpMediaItem(song, true);
    });
}

bool ITunesBaseViewController::itemsTableKeyPressed(const QString &characters)
{
    if (characters != QStringLiteral(" "))
        return false;
    // The selection is chosen first, so the play or pause action that follows applies to the
    // selected song. The key counts as handled even if nobody takes the action.
    selectCurrentSelection();
    if (!pf::ui::sendAction(QStringLiteral("playPauseMenuItemSelected:"), nullptr, QVariant(), m_table))
        PF_LOG(QStringLiteral("nobody plays or pauses"));
    return true;
}

bool ITunesBaseViewController::sourceListKeyPressed(const QString &characters)
{
    if (characters != QStringLiteral(" "))
        return false;
    // Space in the source list just sends the action; unlike in the items table, no song is chosen
    // first.
    if (!pf::ui::sendAction(QStringLiteral("playPauseMenuItemSelected:"), nullptr, QVariant(), m_outline))
        PF_LOG(QStringLiteral("nobody plays or pauses"));
    return true;
}

void ITunesBaseViewController::handleKeyboardEquivalent(const QString &action)
{
    QWidget *focus = QApplication::focusWidget();
    auto *list = qobject_cast<QAbstractItemView *>(focus);
    // Does nothing unless the focus is in one of this pane's two lists and that list has rows.
    if (m_handlingKeyboardEquivalent || !list || (list != m_table && list != m_outline) || !list->model() ||
        list->model()->rowCount() == 0)
        return;
    // The list moves with the arrow the command came from; a command it sends
    // back up meanwhile stops here.
    m_handlingKeyboardEquivalent = true;
    // Any action that does not begin with "moveUp" becomes the down arrow. The event can live on
    // the stack because sendEvent returns after it has been handled, which also keeps the flag up
    // for the whole of that time.
    QKeyEvent press(QEvent::KeyPress, action.startsWith(QLatin1String("moveUp")) ? Qt::Key_Up : Qt::Key_Down,
                    Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    m_handlingKeyboardEquivalent = false;
}

// ---- context menu ----

QMenu *ITunesBaseViewController::itemsTableViewMenu()
{
    // Made once and owned by the table. The menu is also the connection's context, so the lambda
    // that captures this controller is dropped together with the menu.
    if (!m_itemsMenu) {
        m_itemsMenu = new QMenu(m_table);
        m_itemsMenu->setObjectName(QStringLiteral("itemsTableViewMenu"));
        QAction *create = m_itemsMenu->addAction(choosingText(QStringLiteral("Create Playlist with Selection")));
        QObject::connect(create, &QAction::triggered, m_itemsMenu, [this] { createPlaylistWithSelection(); });
    }
    return m_itemsMenu;
}

void ITunesBaseViewController::menuNeedsUpdate(QMenu *menu)
{
    if (!menu || menu != m_itemsMenu)
        return;
    // A clicked row is enough even if it is not selected, matching the rows
    // createPlaylistWithSelection gathers.
    const bool enabled = m_clickedRow >= 0 || !m_itemsController->selectionIndexes().isEmpty();
    for (QAction *action : menu->actions())
        action->setEnabled(enabled);
}

void ITunesBaseViewController::createPlaylistWithSelection(const QVariant &)
{
    if (!m_mediaController)
        return;
    const CVLMediaPlaylistRef playlist =
        m_mediaController->mediaPlaylistCreateWithName(choosingText(QStringLiteral("Untitled Playlist")), nullptr);
    if (!playlist)
        return;
    QList<int> rows;
    m_itemsController->selectionIndexes().forEach([&](qsizetype i) { rows.append(int(i)); });
    // A row clicked outside the selection joins it, and sorting restores the order on screen: rows
    // 2 and 5 selected with row 3 clicked give 2, 3, 5.
    if (m_clickedRow >= 0 && !rows.contains(m_clickedRow))
        rows.append(m_clickedRow);
    std::sort(rows.begin(), rows.end());
    const QVariantList &arranged = m_itemsController->arrangedObjects();
    QList<Song> songs;
    for (int row : rows) {
        // value() returns an invalid variant for a row past the end, so a clicked row that no
        // longer exists is no out-of-range access.
        const MediaItem song = songOfItem(arranged.value(row));
        if (!song)
            continue;
        // A song for which the controller returns nothing is left out and the others are still
        // added.
        if (Song mild = m_mediaController->mildForPersistentID(QVariant(qint64(song->persistentID())), true, song))
            songs.append(mild);
    }
    if (!songs.isEmpty()) {
        if (const pf::Status added = playlist->addMediaItems(songs); !added.ok())
            PF_LOG(QStringLiteral("could not fill the new playlist: %1").arg(added.error().description()));
    }
    // The delegate is held weakly and may be gone. It is told of the new playlist even when no
    // song was added, because the playlist already exists.
    if (const auto delegate = m_delegate.lock())
        delegate->itunesBaseViewControllerDidCreateNewPlaylist(playlist);
}

// ---- tool tips and drags ----

QString ITunesBaseViewController::toolTipForRow(int row) const
{
    // A row outside the list gives an invalid variant here, which ends in an empty tip.
    const MediaItem song = songOfItem(m_itemsController->arrangedObjects().value(row));
    if (!song)
        return {};
    return CVLMediaItemStatusTooltipTransformer().transformedValue(QVariant(qint64(song->status()))).toString();
}

QString ITunesBaseViewController::dragTextForRow(int row) const
{
    const MediaItem song = songOfItem(m_itemsController->arrangedObjects().value(row));
    if (!song)
        return {};
    // All three texts go into one arg() call. Chained calls would substitute again inside a title
    // that itself contains "%2".
    return QStringLiteral("%1 - %2 - %3").arg(song->title(), song->artist(), song->album());
}

QMimeData *ITunesBaseViewController::pasteboardDataForRows(const QList<int> &rows) const
{
    // Records and texts grow together in the loop, so text line n describes record n.
    QList<DraggableMediaItemLocalData> records;
    QStringList texts;
    const QVariantList &arranged = m_itemsController->arrangedObjects();
    for (int row : rows) {
        if (row < 0 || row >= arranged.size())
            continue;
        DraggableMediaItemLocalData record =
            DraggableMediaItemLocalData::draggableItemFromMPMediaItem(pf::objectFromVariant(arranged.at(row)));
        // A record with no persistent ID could not be matched to a song, so its row is left out of
        // the drag.
        if (!record.persistentID)
            continue;
        records.append(record);
        texts.append(dragTextForRow(row));
    }
    // With no usable row the result is null, not an empty data object.
    if (records.isEmpty())
        return nullptr;
    QMimeData *data = DraggableMediaItemLocalData::mimeDataWithRecords(records);
    // Text is added only if the records did not already supply some, so theirs is not overwritten.
    if (!data->hasText())
        data->setText(texts.join(QLatin1Char('\n')));
    return data;
}
