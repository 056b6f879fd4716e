// The browser's song table: showing a playlist's songs, sorting and filtering
// them, following the store's changes and the song that plays, and handing a
// chosen song with its list to playback.
#include "DozUduzoOutlineViewController.h"

#include "AudioPlaybackController.h"
#include "CVLBrowserValueTransformers.h"
#include "CVLBundleStrings.h"
#include "CVLIMediaLibrary.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemSummaryData.h"
#include "CVLSongFilter.h"
#include "CVLSongTableModel.h"
#include "CVLTableViews.h"
#include "CVLTreeModel.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NSSortDescriptor_CVLEnhancements.h"
#include "Responder.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace browsersongtable {

QString tableText(const char *key)
{
    // The key doubles as the second argument of the lookup, so callers pass only the text as it
    // stands in the code.
    const QString k = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(k, k, QStringLiteral("Localizable"));
}

// One queue for the class: it guards the cached play list and summaries of
// every browser. Whoever holds it may then wait on a songs' context, never
// the other way round.
pf::DispatchQueue &playbackItemsArraySerialQueue()
{
    // Created on the first call and kept for the whole run. The four accessors of the cached play
    // list and summaries enter it through sync, and none of them calls another from inside its
    // block; keep it that way when changing them.
    static const auto queue = pf::DispatchQueue::create(QStringLiteral("playbackItemsArraySerialQueue"));
    return *queue;
}

// The tempo menu's key that a list re-sends to itself while handling it.
bool g_handlingKeyboardEquivalent = false;

} // namespace browsersongtable

using namespace browsersongtable;
using Song = DozUduzoOutlineViewController::Song;

// The list is read both ways: a clicked section gives its key by position, and a sort key gives
// the section for the arrow through indexOf. The order must therefore follow the model's columns,
// and a key must not occur twice.
const QStringList &DozUduzoOutlineViewController::mediaItemsColumnSortKeys()
{
    // By column position; the status column sorts by import status.
    static const QStringList keys{QStringLiteral("sortIndex"),
                                  QStringLiteral("title"),
                                  QStringLiteral("importStatusNumber"),
                                  QStringLiteral("playbackDuration"),
                                  QStringLiteral("artist"),
                                  QStringLiteral("albumTitle"),
                                  QStringLiteral("lastAccessedDate"),
                                  QStringLiteral("audioMarkCount"),
                                  QStringLiteral("bpm"),
                                  QStringLiteral("notes")};
    return keys;
}

bool DozUduzoOutlineViewController::isMildTypeEditable(qint32 type)
{
    // The sign is tested before the conversion: -1 as a quint64 would become 18446744073709551615
    // and be looked up as a type.
    return type >= 0 && CVLMildTypeIsEditable::isEditableType(quint64(type));
}

// ---- view ----

void DozUduzoOutlineViewController::buildSongTable(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    m_filterField = new QLineEdit(page);
    m_filterField->setObjectName(QStringLiteral("mediaItemsFilterField"));
    m_filterField->setClearButtonEnabled(true);
    m_filterField->setPlaceholderText(tableText("Filter"));
    m_filterField->setAccessibleName(tableText("Filter Songs"));
    // The field itself is the context object, so the connection ends with it. Setting the filter
    // writes the text back only when it differs, so typing does not come round again.
    QObject::connect(m_filterField, &QLineEdit::textChanged, m_filterField,
                     [this](const QString &text) { setMediaItemsFilterText(text); });
    column->addWidget(m_filterField);

    m_songTable = new CVLSongTableView(page);
    m_songTable->setObjectName(QStringLiteral("mediaItemsTableView"));
    m_songTable->setAccessibleName(tableText("Songs"));
    // The model and the delegate are children of the table and go away with it; the pointers kept
    // here do not own them.
    m_songModel = new CVLSongTableModel(m_mediaController, m_songTable);
    // The model asks the controller before a cell is edited, so the rules for columns, song types
    // and the pause after a click stay in shouldEditTableColumn. Note the order: column first,
    // then row.
    m_songModel->canEdit = [this](int column, int row) { return shouldEditTableColumn(column, row); };
    m_songTable->setModel(m_songModel);
    m_songTable->setItemDelegate(new CVLTableRowDelegate(m_songTable));
    m_songTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_songTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts with a click on a selected cell or with the edit key. A double click is left
    // out because it hands the song to playback.
    m_songTable->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_songTable->setTextElideMode(Qt::ElideRight);
    m_songTable->setShowGrid(false);
    m_songTable->setAlternatingRowColors(true);
    m_songTable->setWordWrap(false);
    m_songTable->setColumnToUseForDrag(CVLSongTableModel::TitleColumn);
    m_songTable->setDragEnabled(true);
    // A fixed row height: the view never measures 20,000 rows.
    m_songTable->verticalHeader()->hide();
    m_songTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_songTable->verticalHeader()->setDefaultSectionSize(m_songTable->fontMetrics().height() + 6);
    QHeaderView *header = m_songTable->horizontalHeader();
    header->setObjectName(QStringLiteral("mediaItemsTableHeader"));
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSortIndicatorClearable(false);
    // Widths follow the header texts, so a longer translation is not clipped.
    const QFontMetrics metrics(header->font());
    for (int c = 0; c < CVLSongTableModel::ColumnCount; ++c) {
        const QString title = m_songModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // For every column but the title the text gets 28 pixels of room and the result is at
        // least 48: a text 30 wide gives 58, one 10 wide gives 48. The title column starts at 220
        // or more.
        header->resizeSection(
            c, std::max(metrics.horizontalAdvance(title) + 28, c == CVLSongTableModel::TitleColumn ? 220 : 48));
    }
    QObject::connect(header, &QHeaderView::sectionClicked, m_songTable, [this](int section) {
        // A section beyond the key list gives an empty key instead of a failed access.
        const QString key = mediaItemsColumnSortKeys().value(section);
        // A second click on the sorted column turns the direction round.
        bool ascending = true;
        // Only the front descriptor counts. With the title sorted ascending, a click on it gives
        // descending, while a click on the artist starts ascending again.
        if (!m_tableSortDescriptors.isEmpty() && m_tableSortDescriptors.front().key() == key)
            ascending = !m_tableSortDescriptors.front().ascending();
        // The new descriptor replaces the whole list, so an earlier column does not stay on as a
        // second sort key.
        tableViewSortDescriptorsDidChange({pf::SortDescriptor(key, ascending)});
    });
    QObject::connect(m_songTable, &QAbstractItemView::doubleClicked, m_songTable,
                     [this](const QModelIndex &) { mediaItemsTableViewDoubleClickAction(); });
    // A view has no selection model until it has a model, so this connection has to come after
    // setModel above.
    QObject::connect(m_songTable->selectionModel(), &QItemSelectionModel::selectionChanged, m_songTable,
                     [this] { tableSelectionDidChange(); });
    m_songTable->spacePressed = [this] { mediaItemsTableSpacePressed(); };
    m_songTable->deletePressed = [this] { deleteSelection(); };
    column->addWidget(m_songTable, 1);

    // A single shot that each selection change starts anew; when it runs out, the cells may be
    // edited again.
    m_rowEditingTimer = new QTimer(m_songTable);
    m_rowEditingTimer->setObjectName(QStringLiteral("reenableRowEditingTimer"));
    m_rowEditingTimer->setSingleShot(true);
    m_rowEditingTimer->setInterval(kReenableRowEditingDelayMs);
    QObject::connect(m_rowEditingTimer, &QTimer::timeout, m_songTable, [this] { reenableRowEditing(); });

    // The outline keeps the same keys; Space there only plays or pauses.
    auto *keeper = new CVLListKeyKeeper(m_outline);
    keeper->spacePressed = [this] { outlineSpacePressed(); };
    keeper->deletePressed = [this] { deleteSelection(); };
    m_outline->installEventFilter(keeper);

    // The menu's tempo commands and Delete stop here while the focus is in the browser.
    for (const char *action : {"moveUp:", "moveDown:", "moveUpAndModifySelection:", "moveDownAndModifySelection:"})
        setActionHandler(QString::fromLatin1(action),
                         [this, action](const QVariant &) { handleKeyboardEquivalent(QString::fromLatin1(action)); });
    // Delete goes to the list with the focus, and only while it has something selected.
    setActionHandler(
        QStringLiteral("deleteSelection:"), [this](const QVariant &sender) { deleteSelection(sender); },
        [this](const QVariant &) {
            // The answer depends on the focused widget alone: a selection in the table does not
            // enable Delete while the outline or the filter field has the focus.
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus == m_songTable)
                return m_songTable->selectionModel()->hasSelection();
            if (focus && focus == m_outline)
                return !m_tree->selectedNodes().isEmpty();
            return false;
        });
}

CVLSongTableView *DozUduzoOutlineViewController::mediaItemsTableView()
{
    // The table is built with the view, so asking for it early builds the view first. The filter
    // field's accessor does the same.
    loadViewIfNeeded();
    return m_songTable;
}

QLineEdit *DozUduzoOutlineViewController::mediaItemsFilterField()
{
    loadViewIfNeeded();
    return m_filterField;
}

QTimer *DozUduzoOutlineViewController::rowEditingTimer() const
{
    // Unlike the two accessors above, this one does not load the view; before buildSongTable has
    // run there is no timer to give.
    return m_rowEditingTimer.data();
}

bool DozUduzoOutlineViewController::viewIsVisible() const
{
    // A set override wins, even when it says false. Otherwise isVisible also takes a hidden parent
    // into account, so a table on a page that is not shown counts as not visible.
    if (m_viewIsVisibleOverride)
        return *m_viewIsVisibleOverride;
    return m_songTable && m_songTable->isVisible();
}

void DozUduzoOutlineViewController::setAudioPlaybackController(const std::shared_ptr<AudioPlaybackController> &playback)
{
    if (m_playback == playback)
        return;
    // Observations are removed by the object they watch, so this has to happen while m_playback
    // still names the old controller.
    if (m_playback)
        m_kvo->removeAllKvosForObject(m_playback);
    m_playback = playback;
    // With a null controller this returns at once, so passing null simply ends the following.
    observeCurrentItem();
}

void DozUduzoOutlineViewController::observeCurrentItem()
{
    if (!m_playback)
        return;
    // The observation holds the controller weakly: it does not keep it alive, and a notification
    // that comes after its end finds nothing to lock and is dropped. This needs a controller owned
    // by a shared_ptr; without one the weak pointer is empty and no change gets through.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_kvo->addKvoWithObject(m_playback, this, AudioPlaybackController::Keys::currentItemIndex,
                            pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
                            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                if (auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock()))
                                    self->selectCurrentItemAndScroll(false);
                            });
}

// ---- showing a playlist ----

void DozUduzoOutlineViewController::setSelectedPlaylist(const CVLMediaPlaylistRef &playlist, bool force)
{
    // Selecting the shown playlist again does nothing unless forced; a forced call goes through
    // all the steps, including the removal and renewal of the observation.
    if (!force && playlist == m_selectedPlaylist)
        return;
    // Done before the new playlist takes its place, so changes to the old list no longer reach the
    // table and a forced call does not observe the same list twice.
    if (m_selectedPlaylist)
        m_kvo->removeAllKvosForObject(m_selectedPlaylist);
    changeValue("selectedPlaylist", m_selectedPlaylist, playlist);
    // The kept list belongs to the previous playlist. Left marked as current, it would be filtered
    // and shown under the new one.
    m_unfilteredIsCurrent = false;
    if (playlist) {
        std::weak_ptr<pf::Object> weak = weak_from_this();
        std::weak_ptr<CVLMediaPlaylist> observed = playlist;
        // The handler needs all three options: an insertion reads the new songs, a removal reads
        // the old ones, and the prior call lets it look at a removal before it happens.
        m_kvo->addKvoWithObject(
            playlist, this, QStringLiteral("mediaItems"),
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionPrior,
            [weak, observed](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
                if (self)
                    self->updateMediaItemsArrangedObjectsForPlaylist(observed.lock(), change);
            });
    }
    // No playlist is treated as an ordinary one, which empties the table, with deletion switched
    // off and file import left on.
    const int type = playlist ? playlist->playlistTypeAsEnum() : CVLMediaPlaylistTypePlaylist;
    bool reload = false;
    switch (type) {
    case CVLMediaPlaylistTypePlaylist:
        m_allowsDeletion = bool(playlist);
        m_allowsFileImport = true;
        reload = true;
        break;
    case CVLMediaPlaylistTypeFolder:
        m_allowsDeletion = m_allowsFileImport = false;
        reload = true;
        break;
    case CVLMediaPlaylistTypeAllTunes:
        m_allowsDeletion = m_allowsFileImport = true;
        reload = true;
        break;
    case CVLMediaPlaylistTypeAllTunesWithMarks:
        m_allowsDeletion = true;
        m_allowsFileImport = false;
        reload = true;
        break;
    default:
        // Groups, the music-library lists and anything unknown keep the rows shown.
        m_allowsDeletion = m_allowsFileImport = false;
        break;
    }
    // The tab is chosen before the early return, so kinds that keep the rows shown still switch
    // their page.
    selectTabForPlaylistType(type);
    if (!reload)
        return;
    // The playlist carries its own order, which the header saved there earlier. Passing true moves
    // the header's arrow to match it.
    setMediaItemsSortMethod(playlist ? int(playlist->mediaSortOrder().toLongLong()) : 0,
                            playlist ? playlist->mediaSortAscending().toBool() : false, true);
    // The sort call above has already arranged the songs. On the main thread with a playlist set,
    // this call finds the fetched list kept and only filters and reloads it.
    updateMediaItemsArrangedObjectsAndReload(true);
    selectCurrentItemAndScroll(true);
}

void DozUduzoOutlineViewController::selectTabForPlaylistType(int type)
{
    // While the view is being set up, choosing a playlist leaves the tabs alone.
    if (m_settingUpView)
        return;
    switch (type) {
    case CVLMediaPlaylistTypePlaylist:
    case CVLMediaPlaylistTypeFolder:
    case CVLMediaPlaylistTypeAllTunes:
    case CVLMediaPlaylistTypeAllTunesWithMarks:
        setSelectedTabIdentifier(kTunesSelectedTabIdentifier);
        break;
    case CVLMediaPlaylistTypeSongs:
    case CVLMediaPlaylistTypePlaylists:
    case CVLMediaPlaylistTypeArtists:
    case CVLMediaPlaylistTypeAlbums:
        // A music library that cannot be read shows the page that says so.
        if (CVLIMediaLibrary::defaultMediaLibrary()->iTunesLibraryAccessStatus() != CVLIMediaLibrary::kAccessStatusOK) {
            // Leaving the switch here keeps the tab below from being selected over this page.
            showNoITunesLibraryView();
            break;
        }
        setSelectedTabIdentifier(type == CVLMediaPlaylistTypeSongs       ? kSongsSelectedTabIdentifier
                                 : type == CVLMediaPlaylistTypePlaylists ? kPlaylistsSelectedTabIdentifier
                                 : type == CVLMediaPlaylistTypeArtists   ? kArtistsSelectedTabIdentifier
                                                                         : kAlbumsSelectedTabIdentifier);
        break;
    default:
        break;
    }
}

void DozUduzoOutlineViewController::refreshSelectedPlaylistFolder(const CVLMediaPlaylistRef &playlist)
{
    if (!playlist)
        return;
    int type = 0;
    // The type is read inside the playlist's own context, and the call waits, so the local
    // variable may be captured by reference.
    playlist->cvlPerformBlockAndWait([&] { type = playlist->playlistTypeAsEnum(); });
    if (type != CVLMediaPlaylistTypeFolder && type != CVLMediaPlaylistTypeGroup)
        return;
    // Read before the outline is cleared, because clearing and selecting may change
    // m_selectedPlaylist.
    const bool shown = m_selectedPlaylist == playlist;
    (void)m_tree->setSelectionIndexPaths({}); // announced if changed
    selectMediaPlaylist(playlist);
    // An empty outline selection keeps the shown list, so selecting the shown
    // folder again changes nothing by itself: its songs (those of the
    // playlists inside, which it does not announce) are read anew here.
    if (shown && m_selectedPlaylist == playlist) {
        // Without this the arranging below would filter the kept list once more instead of
        // fetching the folder's songs.
        m_unfilteredIsCurrent = false;
        updateMediaItemsArrangedObjectsAndReload(true);
    }
}

// ---- arranging ----

void DozUduzoOutlineViewController::updateMediaItemsArrangedObjectsAndReload(bool reload)
{
    // On the main thread the work is done before the call returns, and callers such as
    // setSelectedPlaylist go on to use the new rows at once. From another thread the call returns
    // first and the list follows later.
    if (pf::DispatchQueue::isMainThread()) {
        doUpdateMediaItemsArrangedObjectsAndReload(reload);
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, reload] {
        if (auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock()))
            self->doUpdateMediaItemsArrangedObjectsAndReload(reload);
    });
}

void DozUduzoOutlineViewController::doUpdateMediaItemsArrangedObjectsAndReload(bool reload)
{
    // Counts each arranging, whether it fetches or only filters; m_reloadCount below counts those
    // that also refill the table.
    ++m_arrangeCount;
    if (m_unfilteredIsCurrent) {
        // Only the filter changed: the kept list is filtered here, with the
        // same predicate the store would apply, instead of fetching twice.
        m_arranged = m_filterPredicate.isNull() ? m_unfiltered : filteredSongs(m_unfiltered);
    } else {
        const auto arrange = [this](const pf::Predicate &filter) {
            // No media controller, no playlist and a fetch without a result all end the same way,
            // with an empty list.
            if (!m_mediaController || !m_selectedPlaylist)
                return QList<Song>();
            return m_mediaController
                ->mediaPlaylistMediaItemsArrangedBy(m_selectedPlaylist, m_sortMethod, m_sortAscending, filter)
                .value_or(QList<Song>());
        };
        // The fetch goes out without the filter, and the filtering is done here. One fetch thus
        // serves both the rows shown and the full list that playback takes.
        const QList<Song> unfiltered = arrange({});
        m_arranged = m_filterPredicate.isNull() ? unfiltered : filteredSongs(unfiltered);
        // This also drops the play list and summaries built from the previous songs.
        setUnfilteredMediaItemsArrangedObjects(unfiltered);
        // Without a playlist nothing counts as kept, so the next call goes through the fetch
        // branch again.
        m_unfilteredIsCurrent = bool(m_selectedPlaylist);
    }
    // With reload false only the lists here change and the table keeps its old rows, so m_arranged
    // and the model may then differ in length.
    if (reload && m_songModel) {
        ++m_reloadCount;
        // The rows still shown stay selected (a keystroke in the filter must
        // not lose what the user chose); the current row too, when shown.
        QSet<const void *> selected;
        // The pointers serve as identities for comparing and are not followed. Songs are
        // remembered rather than row numbers, since a sort or filter moves the rows.
        const void *current = nullptr;
        if (m_songTable) {
            for (const QModelIndex &row : m_songTable->selectionModel()->selectedRows())
                selected.insert(m_songModel->songAt(row.row()).get());
            current = m_songModel->songAt(m_songTable->selectionModel()->currentIndex().row()).get();
        }
        // The selection has to be gathered before this line, because afterwards the old row
        // numbers name other songs.
        m_songModel->setSongs(m_arranged, m_sortAscending);
        if (m_songTable && !selected.isEmpty()) {
            QItemSelection kept;
            int currentRow = -1;
            // Each range runs from the first to the last column, so that selectedRows, which wants
            // whole rows, finds them again. Example: of songs A, B and C, B and C are selected; a
            // filter that hides A leaves rows 0 and 1 selected.
            const int last = m_songModel->columnCount() - 1;
            for (int row = 0; row < m_songModel->rowCount(); ++row) {
                const void *song = m_songModel->songAt(row).get();
                if (selected.contains(song))
                    kept.select(m_songModel->index(row, 0), m_songModel->index(row, last));
                if (current && song == current)
                    currentRow = row;
            }
            QItemSelectionModel *selection = m_songTable->selectionModel();
            // One call for all rows replaces the selection in a single step instead of one change
            // per song.
            selection->select(kept, QItemSelectionModel::ClearAndSelect);
            // NoUpdate moves only the current row; any other flag could undo the selection just
            // restored.
            if (currentRow >= 0)
                selection->setCurrentIndex(m_songModel->index(currentRow, 0), QItemSelectionModel::NoUpdate);
        }
    }
    // Updated here outright, since a model reset clears a selection without a selectionChanged
    // signal.
    updateMediaItemsAreSelected();
}

void DozUduzoOutlineViewController::setUnfilteredMediaItemsArrangedObjects(const QList<Song> &songs)
{
    // The two caches are derived from this list, so they must be emptied whenever it is replaced.
    // An empty optional means "build at the next request", which is not the same as an empty list.
    m_unfiltered = songs;
    setPlaybackItemsArray(std::nullopt);
    setPlaybackItemSummaryArray(std::nullopt);
}

QList<Song> DozUduzoOutlineViewController::filteredSongs(const QList<Song> &songs) const
{
    return CVLSongFilter(m_filterPredicate).filtered(songs);
}

void DozUduzoOutlineViewController::updateMediaItemsAreSelected()
{
    // Before the table is built, nothing counts as selected.
    const bool selected = m_songTable && m_songTable->selectionModel()->hasSelection();
    changeValue("mediaItemsAreSelected", m_mediaItemsAreSelected, selected);
}

// ---- sorting and filtering ----

void DozUduzoOutlineViewController::setMediaItemsSortMethod(int method)
{
    m_sortMethod = method;
    // The store does the sorting, so the kept list is in the old order and has to be fetched
    // again. The same holds for the other sort setters, but not for a change of filter.
    m_unfilteredIsCurrent = false;
    updateMediaItemsArrangedObjectsAndReload(true);
}

void DozUduzoOutlineViewController::setMediaItemsSortAscending(bool ascending)
{
    m_sortAscending = ascending;
    m_unfilteredIsCurrent = false;
    updateMediaItemsArrangedObjectsAndReload(true);
}

void DozUduzoOutlineViewController::setMediaItemsSortMethod(int method, bool ascending, bool updateTableSortDescriptor)
{
    // Both values are set before the single arranging below; going through the two setters above
    // would fetch twice.
    m_sortMethod = method;
    m_sortAscending = ascending;
    m_unfilteredIsCurrent = false;
    if (updateTableSortDescriptor) {
        // A method outside the key list gives an empty key, which has no column, so the section
        // becomes -1 and the header shows no arrow.
        const QString key = CVLMediaController::mediaItemSortKeys().value(method);
        m_tableSortDescriptors = {pf::SortDescriptor(key, ascending)};
        if (m_songTable) {
            QHeaderView *header = m_songTable->horizontalHeader();
            // The arrow is only brought into line here; blocked signals keep the header from
            // announcing it as a new sort.
            const QSignalBlocker quiet(header);
            const int section = int(mediaItemsColumnSortKeys().indexOf(key));
            header->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }
    updateMediaItemsArrangedObjectsAndReload(true);
}

void DozUduzoOutlineViewController::tableViewSortDescriptorsDidChange(const QList<pf::SortDescriptor> &descriptors)
{
    m_tableSortDescriptors = descriptors;
    // An empty list falls back to method 0, ascending, with no column marked.
    const int method = descriptors.isEmpty() ? 0 : CVLMediaController::mediaItemSortForKey(descriptors.front().key());
    const bool ascending = descriptors.isEmpty() || descriptors.front().ascending();
    if (m_songTable) {
        QHeaderView *header = m_songTable->horizontalHeader();
        const QSignalBlocker quiet(header);
        const int section =
            descriptors.isEmpty() ? -1 : int(mediaItemsColumnSortKeys().indexOf(descriptors.front().key()));
        header->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    // False, because the descriptors and the arrow have just been set above.
    setMediaItemsSortMethod(method, ascending, false);
    if (m_selectedPlaylist) {
        // The order is stored in the playlist, where setSelectedPlaylist reads it when the list is
        // shown again.
        m_selectedPlaylist->setMediaSortAscending(ascending);
        m_selectedPlaylist->setMediaSortOrder(qint64(method));
    }
    NSSortDescriptor_CVLEnhancements::storeSortDescriptors(descriptors, kTunesMediaItemsSortDescriptorsUserDefaultsKey);
}

void DozUduzoOutlineViewController::setMediaItemsFilterPredicate(const pf::Predicate &predicate)
{
    // The kept list stays marked as current, so a keystroke in the filter costs only a pass over
    // the songs in memory, not a fetch.
    m_filterPredicate = predicate;
    updateMediaItemsArrangedObjectsAndReload(true);
}

void DozUduzoOutlineViewController::setMediaItemsFilterText(const QString &text)
{
    // When the text comes from the field itself it is already equal and the field is left alone,
    // cursor included. Text set from code is written with signals blocked, or textChanged would
    // call this method a second time.
    if (m_filterField && m_filterField->text() != text) {
        const QSignalBlocker quiet(m_filterField);
        m_filterField->setText(text);
    }
    // A null predicate means no filter. An empty text gives one, and so does a missing media
    // controller.
    setMediaItemsFilterPredicate(m_mediaController && !text.isEmpty()
                                     ? m_mediaController->predicateForMediaItemLocalDataFilter(text)
                                     : pf::Predicate());
}

// ---- following the shown playlist ----

QList<Song> DozUduzoOutlineViewController::songsFromChange(const QVariant &value) const
{
    // Values that are not songs are skipped, and a change without the asked key gives an empty
    // list.
    QList<Song> songs;
    for (const QVariant &v : value.toList())
        if (auto song = pf::objectFromVariant<CVLMediaItemLocalData>(v))
            songs.append(song);
    return songs;
}

void DozUduzoOutlineViewController::updateMediaItemsArrangedObjectsForPlaylist(const CVLMediaPlaylistRef &playlist,
                                                                               const QVariantMap &change)
{
    const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
    // The notification comes twice, before and after the change. The later one lacks this key,
    // which reads as false.
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    switch (kind) {
    case 1: // setting
    case 4: // replacement
        // The songs are read anew as a whole, so the call before the change has nothing to do.
        if (!prior) {
            m_unfilteredIsCurrent = false;
            updateMediaItemsArrangedObjectsAndReload(true);
        }
        break;
    case 2: // insertion
        if (!prior) {
            QList<Song> inserted = songsFromChange(change.value(pf::kKeyValueChangeNewKey));
            if (!m_filterPredicate.isNull())
                inserted = filteredSongs(inserted);
            // Marked as out of date even when the filter hides every new song. The rows then stay
            // as they are, and clearing the filter later fetches the list with the new songs in
            // it.
            m_unfilteredIsCurrent = false;
            if (!inserted.isEmpty())
                updateMediaItemsArrangedObjectsAndReload(true);
        }
        break;
    case 3: // removal
        // The removed songs are looked at before the change, while they are still in place; the
        // call after it only acts on what was noted here.
        if (prior) {
            const bool moving =
                m_mediaController && playlist && m_mediaController->objectsMovingInContainer(playlist).has_value();
            if (moving) {
                // For songs that are only being moved nothing is noted, so the second call does
                // not reload the table halfway through the move.
                m_mediaItemsRemoved.reset();
            } else {
                QList<Song> removed = songsFromChange(change.value(pf::kKeyValueChangeOldKey));
                if (!m_filterPredicate.isNull())
                    removed = filteredSongs(removed);
                // Only songs that pass the filter are noted: if the filter hid all of them, the
                // visible rows do not change.
                m_mediaItemsRemoved = removed;
            }
        } else {
            m_unfilteredIsCurrent = false;
            if (m_mediaItemsRemoved && !m_mediaItemsRemoved->isEmpty()) {
                // Cleared before the reload, so the note serves one removal only.
                m_mediaItemsRemoved.reset();
                updateMediaItemsArrangedObjectsAndReload(true);
            }
        }
        break;
    default:
        break;
    }
}

// ---- following the current song ----

void DozUduzoOutlineViewController::selectCurrentItemAndScroll(bool scroll)
{
    // A table that is not visible is left alone; showing a playlist calls this again.
    if (!viewIsVisible() || !m_songTable || !m_playback)
        return;
    const qint64 current = m_playback->currentItemIndex();
    // A negative index means that no song is current, so no row may look as if it were.
    if (current < 0) {
        m_songTable->clearSelection();
        return;
    }
    const auto playbackPlaylist = m_playback->playbackPlaylist();
    // Playback may run without a playlist of its own; the shown one is followed then.
    const CVLMediaPlaylistRef followed = playbackPlaylist ? playbackPlaylist : m_selectedPlaylist;
    const QVariantList outlineSelection = m_tree->selectedObjects();
    // The outline is touched only while nothing is selected in it, so a list the user chose is not
    // replaced by the one that plays.
    if (outlineSelection.isEmpty() && followed)
        if (CVLTreeNode *node = m_tree->nodeForObject(followed.get()))
            (void)m_tree->setSelectionIndexPath(node->indexPath()); // announced if changed
    // Asked for again rather than taken from outlineSelection, because the lines above may just
    // have selected a node.
    const auto firstSelected = m_tree->selectedObjects().isEmpty()
                                   ? nullptr
                                   : pf::objectFromVariant<CVLMediaPlaylist>(m_tree->selectedObjects().front());
    const Song currentSong = m_playback->currentItemLocalData();
    qsizetype row = -1;
    // The queue's index names a row only while the table shows the queue's
    // list in the queue's order: a re-sort or a filter moves the song, so the
    // index is trusted only when that row holds the current song.
    if (playbackPlaylist && playbackPlaylist == firstSelected && m_filterPredicate.isNull() &&
        current < m_arranged.size() && m_arranged.at(current) == currentSong)
        row = current;
    else if (currentSong)
        row = m_arranged.indexOf(currentSong);
    // The row comes from m_arranged, which may be longer than the model after an arranging without
    // reload, so the model's own count is checked too.
    if (row < 0 || row >= m_songModel->rowCount()) {
        m_songTable->clearSelection();
        return;
    }
    const QModelIndex index = m_songModel->index(int(row), 0);
    m_songTable->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A change of song arrives here with false and only moves the selection; showing a playlist
    // passes true and brings both lists into position.
    if (scroll) {
        if (followed)
            scrollToPlaylist(followed);
        m_songTable->scrollRowToVisibleMiddle(int(row));
    }
}

void DozUduzoOutlineViewController::scrollToMediaItem(const Song &song)
{
    if (m_songTable)
        m_songTable->scrollRowToVisibleMiddle(int(m_arranged.indexOf(song)));
}

void DozUduzoOutlineViewController::selectMediaItemLocalData(const Song &song, const CVLMediaPlaylistRef &playlist)
{
    selectMediaPlaylist(playlist);
    // The playlist may not have become the shown one; its song must then not be looked up among
    // another list's rows.
    if (!m_songTable || m_selectedPlaylist != playlist)
        return;
    const qsizetype row = m_arranged.indexOf(song);
    // A song hidden by the filter has no row, and the selection stays as it was.
    if (row < 0)
        return;
    m_songTable->selectionModel()->setCurrentIndex(m_songModel->index(int(row), 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_songTable->scrollRowToVisibleMiddle(int(row));
}

void DozUduzoOutlineViewController::scrollToPlaylist(const CVLMediaPlaylistRef &playlist)
{
    if (!m_outline || !playlist)
        return;
    // A playlist without a node in the tree leaves the outline where it is.
    if (CVLTreeNode *node = m_tree->nodeForObject(playlist.get()))
        m_outline->scrollTo(m_model->indexForNode(node), QAbstractItemView::PositionAtCenter);
}

// ---- handing the list to playback ----

void DozUduzoOutlineViewController::mediaItemsTableViewDoubleClickAction(const QVariant &)
{
    setupPlaybackItemsFromCurrentSelection();
}

void DozUduzoOutlineViewController::setupPlaybackItemsFromCurrentSelectionBringToView(bool bringToView)
{
    if (!m_songTable || !m_playback)
        return;
    QModelIndexList rows = m_songTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // Selected rows come in no promised order. Sorted, the front is the topmost one, and playback
    // starts there.
    std::sort(rows.begin(), rows.end());
    qsizetype index = rows.front().row();
    // Playback gets the whole unfiltered list, so a row of the filtered table has to be
    // translated. Example: of A, B, C, D and E the filter shows B and D; row 1 is D, which becomes
    // index 3. Without a filter both lists are the same and the row is the index.
    if (!m_filterPredicate.isNull()) {
        const Song song = m_arranged.value(index);
        index = m_unfiltered.indexOf(song);
        if (index < 0)
            return;
    }
    // Both caches are emptied first, so playback gets the songs' present data and not what an
    // earlier request left behind.
    setPlaybackItemsArray(std::nullopt);
    setPlaybackItemSummaryArray(std::nullopt);
    // Items and summaries are built from the same list in the same order, so one index fits both.
    const QVariantList items = playbackItemsArray();
    const QVariantList summaries = playbackItemSummaryArray().value_or(QVariantList());
    // Handing itself over as a shared pointer requires that a shared_ptr already owns this
    // controller.
    m_playback->setPlaybackItemsPersistentIDArray(items, shared_from_this(), m_selectedPlaylist, QString(), index,
                                                  summaries);
    if (bringToView && setShowTunesList)
        setShowTunesList(false);
}

QVariantList DozUduzoOutlineViewController::playbackItemsArray()
{
    QVariantList result;
    playbackItemsArraySerialQueue().sync([&] {
        // Built on the first request and kept until the unfiltered list changes or a new handover
        // empties it.
        if (!m_playbackItemsArray) {
            QVariantList items;
            items.reserve(m_unfiltered.size());
            const auto fill = [&] {
                for (const Song &song : m_unfiltered)
                    items.append(QVariantMap{{AudioPlaybackController::kPersistentIDKey, song->persistentID()}});
            };
            // An empty list has no first song whose context could be used, so the block runs
            // directly and leaves an empty list.
            if (m_unfiltered.isEmpty())
                fill();
            else
                m_unfiltered.front()->cvlPerformBlockAndWait(fill);
            m_playbackItemsArray = items;
        }
        result = *m_playbackItemsArray;
    });
    return result;
}

void DozUduzoOutlineViewController::setPlaybackItemsArray(const std::optional<QVariantList> &items)
{
    playbackItemsArraySerialQueue().sync([&] { m_playbackItemsArray = items; });
}

std::optional<QVariantList> DozUduzoOutlineViewController::playbackItemSummaryArray()
{
    std::optional<QVariantList> result;
    playbackItemsArraySerialQueue().sync([&] {
        // With no songs the optional stays empty here, whereas the play list above becomes an
        // empty list; the caller turns this into an empty list itself.
        if (!m_playbackItemSummaryArray && !m_unfiltered.isEmpty()) {
            QVariantList summaries;
            m_unfiltered.front()->cvlPerformBlockAndWait([&] {
                QList<pf::ObjectRef> objects;
                objects.reserve(m_unfiltered.size());
                for (const Song &song : m_unfiltered)
                    objects.append(song);
                summaries = CVLMediaItemSummaryData::toVariantList(
                    CVLMediaItemSummaryData::mediaItemSummaryArrayFromMediaItemLocalDataArray(objects));
            });
            m_playbackItemSummaryArray = summaries;
        }
        result = m_playbackItemSummaryArray;
    });
    return result;
}

void DozUduzoOutlineViewController::setPlaybackItemSummaryArray(const std::optional<QVariantList> &summaries)
{
    playbackItemsArraySerialQueue().sync([&] { m_playbackItemSummaryArray = summaries; });
}

// ---- keyboard ----

void DozUduzoOutlineViewController::mediaItemsTableSpacePressed()
{
    // The song that is already current in this list is not handed over again:
    // that would load it anew and the play or pause would go to the load.
    const QModelIndexList rows = m_songTable ? m_songTable->selectionModel()->selectedRows() : QModelIndexList();
    const Song selected = rows.isEmpty() ? nullptr : m_arranged.value(rows.front().row());
    // The song and the playlist must both match. The same song playing from another playlist is
    // handed over again, so that playback goes on through the list shown here.
    const bool alreadyCurrent = selected && m_playback && m_playback->currentItemLocalData() == selected &&
                                m_playback->playbackPlaylist() == m_selectedPlaylist;
    if (!alreadyCurrent)
        mediaItemsTableViewDoubleClickAction();
    // Sent after the handover, so that the command meets the chosen song. The table is named as
    // the starting point, and a false answer means that nobody took the action.
    if (!pf::ui::sendAction(QStringLiteral("playPauseMenuItemSelected:"), nullptr, QVariant(), m_songTable))
        PF_LOG(QStringLiteral("nobody plays or pauses"));
}

void DozUduzoOutlineViewController::outlineSpacePressed()
{
    if (!pf::ui::sendAction(QStringLiteral("playPauseMenuItemSelected:"), nullptr, QVariant(), m_outline))
        PF_LOG(QStringLiteral("nobody plays or pauses"));
}

void DozUduzoOutlineViewController::handleKeyboardEquivalent(const QString &action)
{
    // The flag is shared by all browsers, so a command that comes back through another one stops
    // here as well.
    if (g_handlingKeyboardEquivalent || !m_songTable)
        return;
    QWidget *focus = QApplication::focusWidget();
    // With the focus elsewhere, in the filter field for example, neither list moves.
    if (!focus || (focus != m_songTable && focus != m_outline))
        return;
    // The list moves its selection with the arrow the command came from; a
    // command the list sends back up while doing so stops here.
    g_handlingKeyboardEquivalent = true;
    // The direction and the Shift key are read from the action's name:
    // "moveDownAndModifySelection:" becomes the Down arrow with Shift, which extends the
    // selection.
    const bool up = action.startsWith(QLatin1String("moveUp"));
    const bool extend = action.contains(QLatin1String("ModifySelection"));
    QKeyEvent press(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, extend ? Qt::ShiftModifier : Qt::NoModifier);
    // sendEvent delivers at once, so the flag covers the whole handling and the event may live on
    // the stack. A posted event would arrive after the flag had been lowered.
    QApplication::sendEvent(focus, &press);
    g_handlingKeyboardEquivalent = false;
}

// ---- editing ----

bool DozUduzoOutlineViewController::shouldEditTableColumn(int column, int row) const
{
    // Checked first, so during the pause after a selection change no column can be edited, not
    // even the notes.
    if (m_disableRowEditing)
        return false;
    // A row outside the list gives a null song and so no editing.
    const Song song = m_arranged.value(row);
    if (!song)
        return false;
    switch (column) {
    case CVLSongTableModel::TitleColumn:
    case CVLSongTableModel::ArtistColumn:
    case CVLSongTableModel::AlbumColumn:
        // Title, artist and album depend on the song's type, while tempo and notes below may be
        // edited for any song. The other columns refuse.
        return isMildTypeEditable(qint32(song->mildType().toLongLong()));
    case CVLSongTableModel::BpmColumn:
    case CVLSongTableModel::NotesColumn:
        return true;
    default:
        return false;
    }
}

void DozUduzoOutlineViewController::tableSelectionDidChange()
{
    // A click that selects a row does not also start editing its cell.
    m_disableRowEditing = true;
    // Starting a running timer begins its interval again, so the pause counts from the last
    // selection change and moving quickly through the rows keeps editing off throughout.
    if (m_rowEditingTimer)
        m_rowEditingTimer->start();
    updateMediaItemsAreSelected();
}
