// The browser's song commands and its two context menus: deleting songs or
// taking them out of the shown playlist, importing, reloading the tempo,
// copying and pasting marks, Get Info, and what the menus offer for the row
// they were opened on.
#include "DozUduzoOutlineViewController.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLClipboardHelper.h"
#include "CVLITunesManager.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLRecords.h"
#include "CVLSongTableModel.h"
#include "CVLTableViews.h"
#include "CVLTask.h"
#include "CVLTreeModel.h"
#include "DispatchQueue.h"
#include "IndexSet.h"
#include "Log.h"
#include "MacGetInfoWindowController.h"
#include "PRPAlertView.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace browsercommands {

// The English wording is itself the lookup key in the Localizable table, so rewording a title in
// this code also changes which entry is looked up.
QString commandText(const char *key)
{
    const QString k = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(k, k, QStringLiteral("Localizable"));
}

// Fills the value in after the lookup, so a translation may put the name wherever its grammar
// needs it. "Delete '%@'" with the value Blue gives "Delete 'Blue'"; a format without %@ comes
// back unchanged.
QString commandFormat(const char *key, const QString &value)
{
    QString format = commandText(key);
    return format.replace(QStringLiteral("%@"), value);
}

pf::IndexSet indexSetOf(const QList<int> &rows)
{
    pf::IndexSet set;
    for (int row : rows)
        set.add(row);
    return set;
}

// The object name, not the title, identifies the action afterwards, because the update methods
// rewrite titles when a menu opens. The menu owns the action and is also the context of the
// connection, so both end with it.
QAction *addCommand(QMenu *menu, const char *objectName, const char *title, const std::function<void()> &run)
{
    QAction *action = menu->addAction(commandText(title));
    action->setObjectName(QString::fromLatin1(objectName));
    QObject::connect(action, &QAction::triggered, menu, [run] { run(); });
    return action;
}

// Gives null when no action has that name. The update methods use the result without a test, so
// the names they ask for must match those given in buildContextMenus letter for letter.
QAction *actionNamed(const QMenu *menu, const char *name)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

} // namespace browsercommands

using namespace browsercommands;
using Song = DozUduzoOutlineViewController::Song;

const QString DozUduzoOutlineViewController::kTunesOutlineViewErrorDomain =
    QStringLiteral("TunesOutlineViewErrorDomain");

// ---- target rows ----

QList<int> DozUduzoOutlineViewController::selectedMediaItemsWithClick() const
{
    // Works out which rows a menu command acts on. With rows 2 and 5 selected, a click on 5 gives
    // 2 and 5, a click on 7 gives 7 alone, and no click gives the selection.
    QList<int> rows;
    if (!m_songTable)
        return rows;
    for (const QModelIndex &index : m_songTable->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no row order, so the rows are sorted to hand callers an
    // ascending list.
    std::sort(rows.begin(), rows.end());
    // A clicked row beyond the end of m_arranged is ignored and the selection is used instead, so
    // a click remembered from a longer list cannot name a row that is gone.
    if (m_clickedRow >= 0 && m_clickedRow < m_arranged.size() && !rows.contains(m_clickedRow))
        return {m_clickedRow};
    return rows;
}

// Needs a clicked row, unlike selectedMediaItemsWithClick, and writes row only when it returns
// true. With rows 1, 2 and 3 selected, a click on 2 fails because three songs are meant, while a
// click on 6 succeeds with 6.
bool DozUduzoOutlineViewController::singleTargetRow(int &row) const
{
    if (!m_songTable || m_clickedRow < 0 || m_clickedRow >= m_arranged.size())
        return false;
    const QModelIndexList selected = m_songTable->selectionModel()->selectedRows();
    const bool clickedSelected = std::any_of(selected.cbegin(), selected.cend(),
                                             [this](const QModelIndex &i) { return i.row() == m_clickedRow; });
    if (clickedSelected && selected.size() != 1)
        return false;
    row = m_clickedRow;
    return true;
}

// ---- deleting ----

void DozUduzoOutlineViewController::mediaItemsDeleteButtonPressed(const QVariant &)
{
    // Takes the selection alone and leaves m_clickedRow out, since this command is not tied to the
    // row a menu was opened on. The false makes it delete in the same way as the menu's Remove
    // Selection from Playlist.
    QList<int> rows;
    if (m_songTable)
        for (const QModelIndex &index : m_songTable->selectionModel()->selectedRows())
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    deleteMediaItemsAtIndexes(rows, false);
}

void DozUduzoOutlineViewController::mediaItemsDeleteMenuItemPressed(const QVariant &)
{
    // This command and the removal below take the same rows and differ only in the last argument,
    // which is passed on unchanged to both the warning check and the deletion.
    deleteMediaItemsAtIndexes(selectedMediaItemsWithClick(), true);
}

void DozUduzoOutlineViewController::mediaItemsRemoveFromPlaylistMenuItemPressed(const QVariant &)
{
    deleteMediaItemsAtIndexes(selectedMediaItemsWithClick(), false);
}

void DozUduzoOutlineViewController::deleteSelection(const QVariant &sender)
{
    // The focused widget decides whether songs or playlists are meant. The comparison is exact, so
    // when the focus is in some other widget, even a child of the table or outline, the command
    // does nothing.
    QWidget *focus = view() ? view()->window()->focusWidget() : nullptr;
    if (focus && focus == m_songTable)
        mediaItemsDeleteButtonPressed(sender);
    else if (focus && focus == m_outline)
        playlistsDeleteButtonPressed(sender);
}

// Asks the media controller first whether a warning is due; the same call fills in the alert's
// title and message. Without a warning the deletion starts at once, otherwise it waits for the
// Delete button.
void DozUduzoOutlineViewController::deleteMediaItemsAtIndexes(const QList<int> &rows, bool deleteMild)
{
    if (!m_mediaController || rows.isEmpty())
        return;
    auto messages = std::make_shared<CVLMessageHolder>();
    // The songs as shown now: the alert may stay up while the table changes.
    const QList<Song> shown = m_arranged;
    // The rows are positions in the list passed beside them, so shown and rows have to travel
    // together from here to doDeleteMediaItems. Pairing the rows with a newer m_arranged could
    // pick other songs.
    const bool warn = m_mediaController->mediaPlaylistWarningForDeleteMediaItemsAtIndexes(
        m_selectedPlaylist, shown, indexSetOf(rows), deleteMild, messages.get());
    // Runs the hook directly before the deletion on both paths, so pressing Cancel does not
    // trigger it. The hook may be unset, hence the test before the call.
    const auto backup = [] {
        if (const auto &hook = beforeDeletingSongs())
            hook();
    };
    if (!warn) {
        backup();
        doDeleteMediaItems(shown, rows, deleteMild);
        return;
    }
    // The alert can outlast this controller. A weak pointer neither keeps the controller alive for
    // the alert's sake nor leaves a dangling one in the handler.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    PRPAlertView::showWithTitle(messages->title(), messages->message(), commandText("Cancel"), {},
                                commandText("Delete"), [weak, shown, rows, deleteMild, backup](const CVLAlertResult &) {
                                    // The deletion becomes a main queue job of its own instead of
                                    // running inside the alert's callback.
                                    pf::DispatchQueue::main()->async([weak, shown, rows, deleteMild, backup] {
                                        auto self =
                                            std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
                                        // The controller is looked up in the queued job, not when
                                        // the button is pressed, because it may go away between
                                        // the two. In that case neither the hook nor the deletion
                                        // runs.
                                        if (!self)
                                            return;
                                        backup();
                                        self->doDeleteMediaItems(shown, rows, deleteMild);
                                    });
                                });
}

void DozUduzoOutlineViewController::doDeleteMediaItems(const QList<Song> &songs, const QList<int> &rows,
                                                       bool deleteMild)
{
    // The order matters here: playback is released first, then the deletion starts, then the table
    // is refreshed and the progress shown.
    if (!m_mediaController)
        return;
    // Playback lets go of the song before it goes.
    if (m_playback) {
        const Song current = m_playback->currentItemLocalData();
        // A null current song is ruled out first, so it cannot match an empty entry in the list.
        // Rows outside the list are skipped because at() requires a valid position.
        const bool playing = current && std::any_of(rows.cbegin(), rows.cend(), [&](int row) {
                                 return row >= 0 && row < songs.size() && songs.at(row) == current;
                             });
        if (playing)
            m_playback->setPlaybackItemsPersistentIDArray({}, shared_from_this(), m_selectedPlaylist, QString(), -1,
                                                          {});
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The handler may be called for several task states and from another thread. It refreshes on
    // Cancelled and Completed, directly when already on the main thread and through the main queue
    // otherwise, since the refresh touches views.
    const auto task = m_mediaController->mediaPlaylistDeleteMediaItemsAtIndexes(
        m_selectedPlaylist, songs, indexSetOf(rows), deleteMild, [weak](const std::shared_ptr<CVLTask> &task) {
            // A cancelled task counts as finished just as a completed one does; in other states
            // the deletion has not ended and the table is left alone.
            if (task->state() != CVLTask::Cancelled && task->state() != CVLTask::Completed)
                return;
            const auto refresh = [weak] {
                if (auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock()))
                    self->refreshSelectedPlaylistFolder(self->selectedPlaylist());
            };
            if (pf::DispatchQueue::isMainThread())
                refresh();
            else
                pf::DispatchQueue::main()->async(refresh);
        });
    // Brings the table up to date right after the start; the handler above refreshes again once
    // the task ends.
    refreshSelectedPlaylistFolder(m_selectedPlaylist);
    if (task)
        // The sheet keeps itself; a task already over shows none.
        (void)CVLMacTaskProgressWindowController::presentTaskProgress(task, nullptr, 0.5);
}

// ---- creating and importing ----

void DozUduzoOutlineViewController::newPlaylistWithSelectionMenuPressed(const QVariant &)
{
    // The songs are collected before the playlist is made, so whatever doNewPlaylistAction does to
    // the selection or the table cannot change which songs go in. Rows without a song give null
    // and are skipped.
    QList<Song> songs;
    for (int row : selectedMediaItemsWithClick())
        if (const Song song = m_arranged.value(row))
            songs.append(song);
    const auto playlist = doNewPlaylistAction();
    // Without songs the new playlist still exists and simply stays empty.
    if (playlist && !songs.isEmpty() && m_mediaController)
        m_mediaController->mediaPlaylistAddMediaItems(playlist, songs);
}

void DozUduzoOutlineViewController::mediaItemsImportFileMenuPressed(const QVariant &)
{
    // Settles where the imported songs go. The target becomes null when the view is hidden, when
    // no playlist node is selected, when the node is not a leaf, or when its parent carries
    // configDataTunes.
    CVLTreeNode *node = selectedPlaylistNode();
    CVLMediaPlaylistRef target = node ? playlistOf(node) : nullptr;
    if (!viewIsVisible() || !node || !node->isLeaf())
        target = nullptr;
    if (target) {
        bool inLibraryLists = false;
        // The block writes to a local variable by reference, and the result is read directly
        // afterwards. This relies on the call waiting until the block has run.
        target->cvlPerformBlockAndWait([&] {
            const auto parent = target->parent();
            inLibraryLists = parent && parent->configDataTunes();
        });
        if (inLibraryLists)
            target = nullptr;
    }
    if (!m_services.importFileFromOpenPanelIntoPlaylist)
        return;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_services.importFileFromOpenPanelIntoPlaylist(target, [weak, target](const QList<Song> &songs) {
        // The result is handled on the main queue because it changes the selection, and the
        // controller is looked up again there since the import may outlast it.
        pf::DispatchQueue::main()->async([weak, target, songs] {
            auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
            if (!self || !self->m_mediaController)
                return;
            const Song first = songs.isEmpty() ? nullptr : songs.front();
            // Shows the first imported song in the target playlist, or in the playlist of all
            // tunes when there was no target. An empty import passes null as the song.
            self->selectMediaItemLocalData(first, target ? target : self->m_mediaController->mediaPlaylistAllTunes());
        });
    });
}

void DozUduzoOutlineViewController::reloadBPMFromFile(const QVariant &)
{
    const QList<int> rows = selectedMediaItemsWithClick();
    if (rows.isEmpty() || !m_mediaController)
        return;
    bool failed = false;
    // The load call stands to the left of the ||, so it runs for each song even after an earlier
    // one failed. With the operands swapped, the first failure would stop the remaining songs from
    // being loaded.
    for (int row : rows)
        if (const Song song = m_arranged.value(row))
            failed = !m_mediaController->loadBPMFromFileForMild(song) || failed;
    // One alert covers the whole run, however many of the songs failed.
    if (failed)
        PRPAlertView::showWithTitle(commandText("Reload BPM From File"),
                                    commandText("The original file does not contain BPM information."),
                                    commandText("OK"));
}

// ---- marks ----

void DozUduzoOutlineViewController::presentError(const pf::Error &error)
{
    // The error's own description has priority. Without one, the message is built from domain and
    // code: the domain Files with code 7 reads "(Files 7 error)".
    QString message = error.description();
    if (message.isEmpty())
        message = commandFormat("The operation couldn’t be completed. (%@ error)",
                                QStringLiteral("%1 %2").arg(error.domain).arg(error.code));
    PRPAlertView::showWithTitle(commandText("Error"), message, commandText("OK"));
}

void DozUduzoOutlineViewController::makeCopyOfAudioMarksToClipboard(const QVariant &)
{
    int row = -1;
    // Copying gives up silently when the click does not settle on one song, whereas pasting
    // reports that case as an error.
    if (!singleTargetRow(row))
        return;
    const Song song = m_arranged.value(row);
    if (!song)
        return;
    const pf::Status copied = CVLClipboardHelper::makeCopyOfMildToClipboard(song);
    if (!copied.ok())
        presentError(copied.error());
}

void DozUduzoOutlineViewController::pasteAudiomarks(const QVariant &)
{
    int row = -1;
    // Marks are applied to exactly one song, so a click inside a selection of several, or no click
    // at all, ends in an error message rather than a guess at the song meant.
    if (!singleTargetRow(row)) {
        presentError(pf::Error::make(kTunesOutlineViewErrorDomain, kPasteNeedsOneSongError));
        return;
    }
    const Song song = m_arranged.value(row);
    if (!song)
        return;
    const pf::Status pasted = CVLClipboardHelper::applyAudiomarksToMildFromClipboard(song);
    if (!pasted.ok())
        presentError(pasted.error());
}

// ---- Get Info and the sync ----

void DozUduzoOutlineViewController::getInfoWithSelectionMenuClicked(const QVariant &)
{
    // Both the service and the window it returns may be missing; the command then does nothing.
    const auto window = m_services.getInfoWindowController ? m_services.getInfoWindowController() : nullptr;
    if (!window)
        return;
    // The window gets the whole shown list, so its item indexes equal the table's rows. The list
    // has to be set before the index that refers to it.
    window->setMediaItems(m_arranged);
    QList<int> selected;
    if (m_songTable)
        for (const QModelIndex &index : m_songTable->selectionModel()->selectedRows())
            selected.append(index.row());
    std::sort(selected.begin(), selected.end());
    // The clicked row wins, then the topmost selected row, then the first song. With rows 3 and 8
    // selected, a click on 5 opens song 5 and no click opens song 3; an empty table sets no index.
    if (m_clickedRow >= 0)
        window->setSelectedItemIndex(m_clickedRow);
    else if (!selected.isEmpty())
        window->setSelectedItemIndex(selected.front());
    else if (!m_arranged.isEmpty())
        window->setSelectedItemIndex(0);
    window->showWindow();
}

void DozUduzoOutlineViewController::refreshITunes(const QVariant &)
{
    CVLITunesManager::sharedInstance().syncWithBlock({});
}

// ---- context menus ----

void DozUduzoOutlineViewController::buildContextMenus()
{
    // Needs the song table, outline and refresh button to exist already. The menus are children of
    // their views and go with them, and the titles set here are placeholders that the update
    // methods replace.
    m_mediaItemsContextMenu = new QMenu(m_songTable);
    QMenu *songs = m_mediaItemsContextMenu;
    songs->setObjectName(QStringLiteral("mediaItemsContextMenu"));
    addCommand(songs, "mediaItemsDeleteSelMenuItem", "Delete Selection", [this] { mediaItemsDeleteMenuItemPressed(); });
    addCommand(songs, "mediaItemsRemoveSelMenuItem", "Remove Selection from Playlist",
               [this] { mediaItemsRemoveFromPlaylistMenuItemPressed(); });
    addCommand(songs, "mediaItemsNewPlaylistWithSelMenuItem", "New Playlist with Selection",
               [this] { newPlaylistWithSelectionMenuPressed(); });
    songs->addSeparator();
    addCommand(songs, "makeCopyAudiomarksMenuItem", "Copy Audiomarks", [this] { makeCopyOfAudioMarksToClipboard(); });
    addCommand(songs, "pasteAudiomarksMenuItem", "Paste Audiomarks", [this] { pasteAudiomarks(); });
    songs->addSeparator();
    addCommand(songs, "getInfoMenuItem", "Get Info", [this] { getInfoWithSelectionMenuClicked(); });
    addCommand(songs, "reloadBPMMenuItem", "Reload BPM From File", [this] { reloadBPMFromFile(); });
    addCommand(songs, "importFileMenuItem", "Import Files…", [this] { mediaItemsImportFileMenuPressed(); });
    // Titles and enabled states are worked out just before the menu appears, so they reflect the
    // current click, selection and clipboard.
    QObject::connect(songs, &QMenu::aboutToShow, songs, [this] { menuNeedsUpdate(m_mediaItemsContextMenu); });
    // The clicked row counts for the command the menu sends, which runs after the menu hid.
    QObject::connect(songs, &QMenu::aboutToHide, songs,
                     [this] { QTimer::singleShot(0, m_songTable, [this] { m_clickedRow = -1; }); });

    m_playlistsContextMenu = new QMenu(m_outline);
    QMenu *playlists = m_playlistsContextMenu;
    playlists->setObjectName(QStringLiteral("playlistsContextMenu"));
    addCommand(playlists, "playlistsContextDeleteMenuItem", "Delete Selection",
               [this] { playlistsDeleteButtonPressed(); });
    addCommand(playlists, "playlistsContextPermDeleteMenuItem", "Delete Selection and Tunes",
               [this] { playlistsDeleteSelectionAndTunesMenuItemPressed(); });
    addCommand(playlists, "playlistsContextNewFolderWithSelMenuItem", "New Folder with Selection",
               [this] { newFolderWithSelectionMenuPressed(); });
    addCommand(playlists, "playlistsContextDuplicateMenuItem", "Duplicate",
               [this] { playlistDuplicateMenuItemPressed(); });
    QObject::connect(playlists, &QMenu::aboutToShow, playlists, [this] { menuNeedsUpdate(m_playlistsContextMenu); });
    // The clicked node is dropped one turn of the event loop later for the same reason as the
    // clicked row above: clearing it at once would take it from the command just chosen.
    QObject::connect(playlists, &QMenu::aboutToHide, playlists,
                     [this] { QTimer::singleShot(0, m_outline, [this] { setClickedNode(nullptr); }); });

    m_songTable->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_songTable, &QWidget::customContextMenuRequested, m_songTable,
                     [this](const QPoint &at) { showMediaItemsContextMenu(at); });
    QObject::connect(m_outline, &QWidget::customContextMenuRequested, m_outline,
                     [this](const QPoint &at) { showPlaylistsContextMenu(at); });
    QObject::connect(m_refreshButton, &QToolButton::clicked, m_refreshButton,
                     [this] { toggleITunesSyncButtonClicked(); });
}

QMenu *DozUduzoOutlineViewController::mediaItemsContextMenu()
{
    // The menu is a child of the song table, so the view has to be loaded before there is a menu
    // to return.
    loadViewIfNeeded();
    return m_mediaItemsContextMenu;
}

QMenu *DozUduzoOutlineViewController::playlistsContextMenu()
{
    loadViewIfNeeded();
    return m_playlistsContextMenu;
}

void DozUduzoOutlineViewController::showMediaItemsContextMenu(const QPoint &at)
{
    if (!m_songTable || !m_mediaItemsContextMenu)
        return;
    const QModelIndex index = m_songTable->indexAt(at);
    // Has to be set before popup, which fires aboutToShow and so the update that reads it. A click
    // below the last song gives -1, and the menu then speaks of the selection.
    m_clickedRow = index.isValid() ? index.row() : -1;
    // For a scrolling view the requested point is in viewport coordinates, so the viewport, not
    // the table, converts it to a screen position.
    m_mediaItemsContextMenu->popup(m_songTable->viewport()->mapToGlobal(at));
}

void DozUduzoOutlineViewController::showPlaylistsContextMenu(const QPoint &at)
{
    if (!m_outline || !m_playlistsContextMenu)
        return;
    setClickedNode(m_model->nodeForIndex(m_outline->indexAt(at)));
    m_playlistsContextMenu->popup(m_outline->viewport()->mapToGlobal(at));
}

void DozUduzoOutlineViewController::menuNeedsUpdate(QMenu *menu)
{
    // The null test keeps a null argument from matching a menu pointer that is itself still null.
    if (menu && menu == m_mediaItemsContextMenu)
        updateMediaItemsContextMenu();
    else if (menu && menu == m_playlistsContextMenu)
        updatePlaylistsContextMenu();
}

// Chooses between wording for the selection and wording for one named song, by the same rule as
// selectedMediaItemsWithClick, so the titles agree with the rows the commands take. With rows 2
// and 5 selected, a click on 5 keeps "Delete Selection", while a click on 7 names song 7.
void DozUduzoOutlineViewController::updateMediaItemsContextMenu()
{
    QMenu *menu = m_mediaItemsContextMenu;
    QString deleteTitle = commandText("Delete Selection");
    QString removeTitle = commandText("Remove Selection from Playlist");
    QString newTitle = commandText("New Playlist with Selection");
    QString copyTitle = CVLClipboardHelper::makeCopyAudiomarksMenuItemTitle(QString());
    const QString pasteTitle = CVLClipboardHelper::pasteAudiomarkMenuItemTitle();
    QList<int> selected;
    for (const QModelIndex &index : m_songTable->selectionModel()->selectedRows())
        selected.append(index.row());
    // Stays false when nothing is selected or clicked, and also when the clicked row no longer
    // holds a song.
    bool enabled = false;
    if (m_clickedRow < 0) {
        enabled = !selected.isEmpty();
    } else if (selected.contains(m_clickedRow) && selected.size() > 1) {
        enabled = true;
    } else if (const Song song = m_arranged.value(m_clickedRow)) {
        QString title;
        song->cvlPerformBlockAndWait([&] { title = song->title(); });
        deleteTitle = commandFormat("Delete '%@'", title);
        removeTitle = commandFormat("Remove '%@' from Playlist", title);
        newTitle = commandFormat("New Playlist with '%@'", title);
        copyTitle = CVLClipboardHelper::makeCopyAudiomarksMenuItemTitle(title);
        enabled = true;
    }
    QAction *deleteItem = actionNamed(menu, "mediaItemsDeleteSelMenuItem");
    QAction *removeItem = actionNamed(menu, "mediaItemsRemoveSelMenuItem");
    QAction *newItem = actionNamed(menu, "mediaItemsNewPlaylistWithSelMenuItem");
    QAction *pasteItem = actionNamed(menu, "pasteAudiomarksMenuItem");
    deleteItem->setText(deleteTitle);
    removeItem->setText(removeTitle);
    newItem->setText(newTitle);
    actionNamed(menu, "makeCopyAudiomarksMenuItem")->setText(copyTitle);
    pasteItem->setText(pasteTitle);
    // Pasting is hidden, not greyed out, while the clipboard holds no marks.
    pasteItem->setVisible(CVLClipboardHelper::hasAudiomarksOnClipboard());
    deleteItem->setEnabled(enabled);
    newItem->setEnabled(enabled);
    // Removing also depends on m_allowsDeletion, while deleting needs just a target row.
    removeItem->setEnabled(enabled && m_allowsDeletion);
    // The commands that follow act on the same rows.
    const bool rows = enabled;
    // Get Info is offered without a target row too, because its command falls back to the first
    // song in the list.
    actionNamed(menu, "getInfoMenuItem")->setEnabled(rows || !m_arranged.isEmpty());
    actionNamed(menu, "reloadBPMMenuItem")->setEnabled(rows);
    actionNamed(menu, "importFileMenuItem")->setEnabled(m_allowsFileImport);
}

void DozUduzoOutlineViewController::updatePlaylistsContextMenu()
{
    QMenu *menu = m_playlistsContextMenu;
    QString deleteTitle = commandText("Delete Selection");
    QString permTitle = commandText("Delete Selection and Tunes");
    QString folderTitle = commandText("New Folder with Selection");
    bool canDelete = false;
    bool canDuplicate = true;
    const QList<CVLTreeNodeRef> selected = m_tree->selectedNodes();
    // The node is held weakly. If it has left the tree, clicked is null and the menu speaks of the
    // selection instead.
    const CVLTreeNodeRef clicked = m_clickedNode.lock();
    // One entry is meant when the click lies outside the selection or on its sole member.
    // Otherwise the click belongs to a larger selection and the branch below judges all of it.
    if (clicked && (!selected.contains(clicked) || selected.size() == 1)) {
        const auto playlist = playlistOf(clicked.get());
        int type = -1;
        QString name;
        if (playlist)
            playlist->cvlPerformBlockAndWait([&] {
                type = playlist->playlistTypeAsEnum();
                name = playlist->name();
            });
        // A folder can be deleted but not duplicated; a plain playlist allows both.
        if (type == CVLMediaPlaylistTypePlaylist || type == CVLMediaPlaylistTypeFolder) {
            canDelete = true;
            canDuplicate = type == CVLMediaPlaylistTypePlaylist;
        } else if (type >= CVLMediaPlaylistTypeGroup && type <= CVLMediaPlaylistTypeAlbums) {
            canDelete = canDuplicate = false;
        }
        if (canDelete) {
            deleteTitle = commandFormat("Delete '%@'", name);
            permTitle = commandFormat("Delete '%@' and Tunes", name);
            folderTitle = commandFormat("New Folder with '%@'", name);
        }
    } else {
        canDelete = !selected.isEmpty();
        // One entry in the range from Group to Albums blocks both deleting and duplicating and
        // ends the search. A folder blocks just the duplicating, so a playlist selected together
        // with a folder can be deleted but not duplicated.
        for (const auto &node : selected) {
            const auto playlist = playlistOf(node.get());
            int type = -1;
            if (playlist)
                playlist->cvlPerformBlockAndWait([&] { type = playlist->playlistTypeAsEnum(); });
            if (type >= CVLMediaPlaylistTypeGroup && type <= CVLMediaPlaylistTypeAlbums) {
                canDelete = canDuplicate = false;
                break;
            }
            if (type == CVLMediaPlaylistTypeFolder)
                canDuplicate = false;
        }
    }
    QAction *deleteItem = actionNamed(menu, "playlistsContextDeleteMenuItem");
    QAction *permItem = actionNamed(menu, "playlistsContextPermDeleteMenuItem");
    QAction *folderItem = actionNamed(menu, "playlistsContextNewFolderWithSelMenuItem");
    deleteItem->setText(deleteTitle);
    permItem->setText(permTitle);
    folderItem->setText(folderTitle);
    deleteItem->setEnabled(canDelete);
    permItem->setEnabled(canDelete);
    // A new folder takes the selection in, so it follows the same condition as deleting.
    folderItem->setEnabled(canDelete);
    actionNamed(menu, "playlistsContextDuplicateMenuItem")->setEnabled(canDuplicate);
}
