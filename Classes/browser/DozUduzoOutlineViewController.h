#pragma once
// The library browser: the outline of playlists and folders at the left of a
// split view, beside a stack of pages (the program's songs, the four views of
// the music library, and the page that says no music library was found). The
// outline's music-library entries and the pages follow each other. The
// outline is fed by an ordered tree controller, so the order the user arranges
// is what the store keeps. Main thread only.
#include "CVLKVOManager.h"
#include "CVLMediaPlaylist.h"
#include "CVLTreeController.h"
#include "Controllers.h"
#include "Error.h"
#include "ITunesBaseViewController.h"
#include "MediaSearchViewController.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AudioPlaybackController;
class CVLDelayOption;
class CVLImageForCVLMediaPlaylist;
class ITunesAlbumsViewController;
class ITunesArtistsViewController;
class ITunesPlaylistsViewController;
class ITunesSongsViewController;
class MacGetInfoWindowController;
class QHBoxLayout;
class QDropEvent;
class QMimeData;
class QUrl;
class CVLMediaItemLocalData;
class CVLSongTableModel;
class CVLSongTableView;
class CVLMacOutlineView;
class CVLMediaController;
class CVLTask;
class CVLTreeModel;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QAction;

class DozUduzoOutlineViewController : public pf::ui::ViewController,
                                      public ITunesBaseViewControllerPlaylistCreationDelegate,
                                      public MediaSearchSelectionProtocol {
public:
    // Page identifiers, in the order of the pages.
    static const QString kTunesSelectedTabIdentifier;
    static const QString kSongsSelectedTabIdentifier;
    static const QString kPlaylistsSelectedTabIdentifier;
    static const QString kArtistsSelectedTabIdentifier;
    static const QString kAlbumsSelectedTabIdentifier;
    static const QString kNoItunesLibraryFoundSelectedTabIdentifier;
    static const QStringList &tabIdentifiers();

    static const QString kTunesMediaItemsSortDescriptorsUserDefaultsKey;
    static const QString kTunesPlaylistsSortDescriptorsUserDefaultsKey;

    explicit DozUduzoOutlineViewController(std::shared_ptr<CVLMediaController> mediaController);
    ~DozUduzoOutlineViewController() override;

    std::shared_ptr<CVLMediaController> cvlMediaController() const { return m_mediaController; }
    const std::shared_ptr<CVLTreeController> &playlistTreeController() const { return m_tree; }
    CVLMacOutlineView *playlistOutlineView();
    CVLTreeModel *playlistOutlineModel() const { return m_model; }
    QStackedWidget *tabView();
    QToolButton *playlistsAddButton();
    QToolButton *playlistsDelButton();
    QMenu *playlistsAddButtonMenu();
    QToolButton *iTunesRefreshButton();

    // ---- properties ----
    bool playlistAllTunesSelected() const { return m_allTunesSelected; }
    bool didFirstExpansion() const { return m_didFirstExpansion; }
    const std::optional<QStringList> &playlistRestorePaths() const { return m_restorePaths; }
    CVLMediaPlaylistRef selectedPlaylist() const { return m_selectedPlaylist; }
    // Shows the playlist's songs (nothing when it is shown already).
    void setSelectedPlaylist(const CVLMediaPlaylistRef &playlist) { setSelectedPlaylist(playlist, false); }
    // With force, the shown playlist is observed, arranged and reselected anew.
    void setSelectedPlaylist(const CVLMediaPlaylistRef &playlist, bool force);
    CVLTreeNode *selectedPlaylistNode() const;
    const QString &selectedTabIdentifier() const { return m_selectedTabIdentifier; }
    // Shows the page of that identifier; the same identifier again does
    // nothing, and an unknown one is kept without changing the page.
    void setSelectedTabIdentifier(const QString &identifier);
    bool shouldShowPractyxPlaylists() const { return m_showPractyxPlaylists; }
    // NO leaves only the music-library group in the outline.
    void setShouldShowPractyxPlaylists(bool show);
    bool allowsContentCreation() const { return m_allowsContentCreation; }
    // NO hides the commands that make or change lists (add, delete, restore,
    // sync), leaving a browser to pick a song from.
    void setAllowsContentCreation(bool allows);
    // The music-library pane the shown page holds; none on the other pages.
    ITunesBaseViewController *selectedViewController() const { return m_selectedViewController.get(); }

    // ---- the music-library panes, each made on first use ----
    std::shared_ptr<ITunesSongsViewController> iTunesSongsViewController();
    std::shared_ptr<ITunesPlaylistsViewController> iTunesPlaylistsViewController();
    std::shared_ptr<ITunesAlbumsViewController> iTunesAlbumsViewController();
    std::shared_ptr<ITunesArtistsViewController> iTunesArtistsViewController();
    // The pane of a page identifier; none for the other pages.
    std::shared_ptr<ITunesBaseViewController> paneForTabIdentifier(const QString &identifier);
    // Hands the block to the four panes, making those not yet made.
    void setCompletionHandler(const ITunesBaseViewController::CompletionHandler &handler);
    void itunesBaseViewControllerDidCreateNewPlaylist(const CVLMediaPlaylistRef &playlist) override;

    // ---- the music-library connection and auto-sync menus ----
    [[nodiscard]] static std::shared_ptr<CVLDelayOption> delayOptionAtIndex(qsizetype index);
    // The pause items for the indexes 0 to 3; another index is a programming error.
    QAction *delayOptionMenuItemAtIndex(qsizetype index);
    QMenu *syncMenu();
    QMenu *connectITunesMenu();
    QMenu *disconnectITunesMenu();
    QMenu *autoSyncMenu();
    QAction *enableAutoSyncButton();
    QAction *disableAutoSyncButton();
    QToolButton *autoSyncButton();
    QToolButton *cloudButton();
    void setupAutoSync();
    void autoSyncChanged();
    void syncStop() {}
    // Pops the menu up just below the sender.
    void showMenu(QMenu *menu, QWidget *sender);
    // Where showMenu pops up, in the sender's own coordinates.
    [[nodiscard]] static QPoint popUpPointForSender(const QWidget *sender);
    // Pops a menu up at a point of the browser's view; tests put in their own.
    std::function<void(QMenu *menu, const QPoint &inBrowserView)> popUpMenuHook;
    void toggleAutoSyncOptions(const QVariant &sender = {});
    void enableAutoSync(const QVariant &sender = {});
    void disableAutoSync(const QVariant &sender = {});
    void disableAutoSync15Minutes(const QVariant & = {}) { beginTimeout(0); }
    void disableAutoSync1Hour(const QVariant & = {}) { beginTimeout(1); }
    void disableAutoSync4Hours(const QVariant & = {}) { beginTimeout(2); }
    void disableAutoSync12Hours(const QVariant & = {}) { beginTimeout(3); }
    void beginTimeout(qsizetype index);
    void toggleITunesSyncButtonClicked(const QVariant &sender = {});
    void connectITunes(const QVariant &sender = {});
    void disconnectITunes(const QVariant &sender = {});
    void cloudButtonClicked(QWidget *sender);
    void importFromCloudMenuSelected(const QVariant &sender = {});
    // Called before a page is shown (the set-up's first page included).
    std::function<void(const QString &identifier)> tabWillSelect;

    // ---- restoration ----
    void encodeRestorableState(QVariantMap &state);
    void restoreState(const QVariantMap &state);
    void saveExpandedNodePathsForNodes(const QList<CVLTreeNodeRef> &nodes, QStringList &paths);

    // ---- small operations ----
    // The shown music-library pane reloads its source list, then its items.
    void refresh();
    void emailSupportButtonClicked(const QVariant &sender);

    // ---- outline rows ----
    static bool isGroupItem(const CVLTreeNode *node);
    static bool shouldSelectItem(const CVLTreeNode *node) { return !isGroupItem(node); }
    static bool shouldEditItem(const CVLTreeNode *node);

    // ---- selection and expansion ----
    void outlineViewRestoreExpandedNodes();
    void updatePlaylistsSortDecriptors();
    void selectMediaPlaylist(const CVLMediaPlaylistRef &playlist);
    // The selected nodes; a context-menu click on a row outside them: that row alone.
    QList<CVLTreeNodeRef> selectedPlaylistNodesIncludingClick() const;
    // The row a context menu was opened on (none after it closed).
    void setClickedNode(CVLTreeNode *node);
    void selectPlaylistNodeAndMakeFirstResponder(CVLTreeNode *node);

    // ---- creating, moving, deleting ----
    CVLTreeNode *movePlaylist(const CVLMediaPlaylistRef &playlist, const std::optional<CVLIndexPath> &target);
    CVLTreeNode *movePlaylists(const QList<CVLMediaPlaylistRef> &playlists, bool before, CVLTreeNode *selectedNode);
    CVLTreeNode *createNewPlaylistFolderFromTreeNode(CVLTreeNode *node, const QString &name);
    CVLMediaPlaylistRef createNewPlaylistFromTreeNode(CVLTreeNode **node, const QString &name);
    CVLMediaPlaylistRef doNewPlaylistAction();
    // Keeps in `nodes` the nodes of playlists and folders and answers their playlists.
    QSet<CVLMediaPlaylistRef> sanitizedPlaylistsForDeletionFromTreeNodes(QList<CVLTreeNodeRef> &nodes) const;
    void deleteTreeNodes(const QList<CVLTreeNodeRef> &nodes, const QSet<CVLMediaPlaylistRef> &playlists,
                         bool deleteMediaItems);
    void doDeleteTreeNodes(const QList<CVLTreeNodeRef> &nodes, const QSet<CVLMediaPlaylistRef> &playlists,
                           bool deleteMediaItems);

    // ---- commands ----
    void newPlaylistMenuPressed(const QVariant &sender = {});
    void newPlaylistFolderMenuPressed(const QVariant &sender = {});
    void newFolderWithSelectionMenuPressed(const QVariant &sender = {});
    void playlistDuplicateMenuItemPressed(const QVariant &sender = {});
    void playlistsDeleteButtonPressed(const QVariant &sender = {});
    void playlistsDeleteSelectionAndTunesMenuItemPressed(const QVariant &sender = {});
    // Runs just before playlists are deleted together with their songs (the
    // program writes an automatic backup there); none by default.
    static void setBeforeDeletingSongs(std::function<void()> hook);
    static const std::function<void()> &beforeDeletingSongs();
    void playlistsAddButtonPressed(const QVariant &sender = {});

    // ---- the song table ----
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    // Where the chosen songs are handed; none: double clicks and space do nothing.
    void setAudioPlaybackController(const std::shared_ptr<AudioPlaybackController> &playback);
    std::shared_ptr<AudioPlaybackController> audioPlaybackController() const { return m_playback; }
    // Hides or shows the song list (the main window's controller); none by default.
    std::function<void(bool show)> setShowTunesList;
    // Whether the browser's view is in a shown window; tests may set it.
    bool viewIsVisible() const;
    void setViewIsVisible(bool visible) { m_viewIsVisibleOverride = visible; }

    CVLSongTableView *mediaItemsTableView();
    CVLSongTableModel *mediaItemsTableModel() const { return m_songModel; }
    QLineEdit *mediaItemsFilterField();
    const QList<Song> &mediaItemsArrangedObjects() const { return m_arranged; }
    const QList<Song> &unfilteredMediaItemsArrangedObjects() const { return m_unfiltered; }
    void setUnfilteredMediaItemsArrangedObjects(const QList<Song> &songs);
    int mediaItemsSortMethod() const { return m_sortMethod; }
    bool mediaItemsSortAscending() const { return m_sortAscending; }
    void setMediaItemsSortMethod(int method);
    void setMediaItemsSortAscending(bool ascending);
    void setMediaItemsSortMethod(int method, bool ascending, bool updateTableSortDescriptor);
    const pf::Predicate &mediaItemsFilterPredicate() const { return m_filterPredicate; }
    void setMediaItemsFilterPredicate(const pf::Predicate &predicate);
    // The filter field's text through the library's filter template ("" clears).
    void setMediaItemsFilterText(const QString &text);
    bool mediaItemsAreSelected() const { return m_mediaItemsAreSelected; }
    void updateMediaItemsAreSelected();
    bool selectedPlaylistAllowsDeletion() const { return m_allowsDeletion; }
    bool selectedPlaylistAllowsFileImport() const { return m_allowsFileImport; }
    bool disableRowEditing() const { return m_disableRowEditing; }
    void setDisableRowEditing(bool disable) { m_disableRowEditing = disable; }
    void reenableRowEditing() { m_disableRowEditing = false; }
    // The restartable timer that re-enables editing after the selection settles.
    QTimer *rowEditingTimer() const;
    static constexpr int kReenableRowEditingDelayMs = 1500;
    // Both counted, so that a change that should not reload can be seen not to.
    int mediaItemsArrangeCount() const { return m_arrangeCount; }
    int mediaItemsReloadCount() const { return m_reloadCount; }

    void updateMediaItemsArrangedObjectsAndReload(bool reload);
    void doUpdateMediaItemsArrangedObjectsAndReload(bool reload);
    void updateMediaItemsArrangedObjectsForPlaylist(const CVLMediaPlaylistRef &playlist, const QVariantMap &change);
    void refreshSelectedPlaylistFolder(const CVLMediaPlaylistRef &playlist);
    // A header click, or descriptors set in code.
    void tableViewSortDescriptorsDidChange(const QList<pf::SortDescriptor> &descriptors);
    const QList<pf::SortDescriptor> &mediaItemsTableSortDescriptors() const { return m_tableSortDescriptors; }
    // The sort key each column's header sorts by, by position.
    static const QStringList &mediaItemsColumnSortKeys();

    void selectCurrentItemAndScroll(bool scroll);
    void scrollToMediaItem(const Song &song);
    // Shows the playlist and selects the song's row in it.
    void selectMediaItemLocalData(const Song &song, const CVLMediaPlaylistRef &playlist);
    void scrollToPlaylist(const CVLMediaPlaylistRef &playlist);
    void setupPlaybackItemsFromCurrentSelection() { setupPlaybackItemsFromCurrentSelectionBringToView(true); }
    void setupPlaybackItemsFromCurrentSelectionBringToView(bool bringToView);
    void mediaItemsTableViewDoubleClickAction(const QVariant &sender = {});
    // The play list handed to playback: one {"persistentID": id} per song of
    // the unfiltered list, built once per change of that list.
    QVariantList playbackItemsArray();
    void setPlaybackItemsArray(const std::optional<QVariantList> &items);
    // The songs' summaries in the same order; none for an empty list.
    std::optional<QVariantList> playbackItemSummaryArray();
    void setPlaybackItemSummaryArray(const std::optional<QVariantList> &summaries);
    // Space in the song table: hand the list over, then play or pause.
    void mediaItemsTableSpacePressed();
    // Space in the outline: play or pause only.
    void outlineSpacePressed();
    // Delete or Backspace in the browser's lists; the song commands answer it.
    void deleteSelection(const QVariant &sender = {});
    // A tempo command ("moveUp:", …) reaching the browser while one of its
    // lists has the focus moves that list's selection instead.
    void handleKeyboardEquivalent(const QString &action);
    // The songs whose cell may start editing in that column position.
    bool shouldEditTableColumn(int column, int row) const;
    static bool isMildTypeEditable(qint32 type);

    // ---- song commands and context menus ----
    // What the browser asks of the program around it; a service not set does nothing.
    using ImportCompletion = std::function<void(const QList<Song> &songs)>;
    struct Services {
        std::function<void(const QList<QUrl> &urls, const CVLMediaPlaylistRef &playlist, int mildType, quint64 flags,
                           ImportCompletion completion)>
            handleImportFromURLs;
        std::function<void(const CVLMediaPlaylistRef &playlist, ImportCompletion completion)>
            importFileFromOpenPanelIntoPlaylist;
        std::function<std::shared_ptr<MacGetInfoWindowController>()> getInfoWindowController;
    };
    void setServices(Services services) { m_services = std::move(services); }
    const Services &services() const { return m_services; }
    // The error a paste of marks without a single song gives.
    static const QString kTunesOutlineViewErrorDomain;
    static constexpr qint64 kPasteNeedsOneSongError = 1000;

    // The rows a command acts on: the selected ones, or the right-clicked row
    // alone when it lies outside them.
    QList<int> selectedMediaItemsWithClick() const;
    // The row a context menu was opened on; -1: none.
    int mediaItemsClickedRow() const { return m_clickedRow; }
    void setMediaItemsClickedRow(int row) { m_clickedRow = row; }
    void mediaItemsDeleteButtonPressed(const QVariant &sender = {});
    void mediaItemsDeleteMenuItemPressed(const QVariant &sender = {});
    void mediaItemsRemoveFromPlaylistMenuItemPressed(const QVariant &sender = {});
    void deleteMediaItemsAtIndexes(const QList<int> &rows, bool deleteMild);
    void doDeleteMediaItems(const QList<Song> &songs, const QList<int> &rows, bool deleteMild);
    void newPlaylistWithSelectionMenuPressed(const QVariant &sender = {});
    void mediaItemsImportFileMenuPressed(const QVariant &sender = {});
    void reloadBPMFromFile(const QVariant &sender = {});
    void makeCopyOfAudioMarksToClipboard(const QVariant &sender = {});
    void pasteAudiomarks(const QVariant &sender = {});
    void getInfoWithSelectionMenuClicked(const QVariant &sender = {});
    // A full sync of the music library.
    void refreshITunes(const QVariant &sender = {});
    // Shows the error as an alert.
    void presentError(const pf::Error &error);
    QMenu *mediaItemsContextMenu();
    QMenu *playlistsContextMenu();
    // Titles, enables and hides the items of the two context menus; other menus are left alone.
    void menuNeedsUpdate(QMenu *menu);
    // Opens a list's context menu at a point of its viewport, as a right click does.
    void showMediaItemsContextMenu(const QPoint &at);
    void showPlaylistsContextMenu(const QPoint &at);

    // ---- drag and drop ----
    // The operations of a drag, as bits of a mask.
    enum class DragOperation : unsigned { None = 0, Copy = 1, Link = 4, Move = 16, Delete = 32 };
    static unsigned maskFromQt(Qt::DropActions actions);
    static Qt::DropAction toQt(DragOperation operation);
    static DragOperation fromQt(Qt::DropAction action);
    // A drag as a drop target sees it.
    struct DragInfo {
        QObject *source = nullptr;
        const QMimeData *data = nullptr;
        unsigned sourceMask = 0;
    };
    // Ctrl narrows the source's operations to Copy.
    static DragInfo dragInfoFromEvent(const QDropEvent *event);
    static const QString kSuppressDragAndDropAlertKey;
    // More files than this in one drop refuse it.
    static constexpr qsizetype kMaximumDroppedFiles = 10'000;
    static constexpr qsizetype kMaximumDroppedNamesBytes = 16 * 1024 * 1024;
    enum class DroppedFileKind { Unsupported, Media, TextOrSettings, Folder };
    struct DroppedFile {
        QUrl url; // empty: the name gives no file
        DroppedFileKind kind = DroppedFileKind::Unsupported;
    };
    // The files a drop names; none when it names none or too many.
    static std::optional<QList<DroppedFile>> droppedFiles(const QMimeData *data);
    static DroppedFileKind kindOfDroppedFile(const QUrl &url);

    QWidget *internalDraggingSource(const DragInfo &info) const;
    QWidget *iTunesDraggingSource(const DragInfo &info) const;
    // The item tables of the music-library panes, whose drags count as theirs.
    void addITunesItemTable(QWidget *table) { m_iTunesItemTables.append(table); }
    const std::optional<QList<int>> &draggedMediaItemIndexes() const { return m_draggedMediaItemIndexes; }
    const std::optional<QList<CVLTreeNodeRef>> &draggedPlaylistNodes() const { return m_draggedPlaylistNodes; }

    // The song table as a source: the records of the rows; none when no row has a song.
    QMimeData *mediaItemsDragWillBegin(const QList<int> &rows);
    void mediaItemsDragEnded(DragOperation operation);
    DragOperation mediaItemsValidateDrop(const DragInfo &info, int row, bool onRow);
    bool mediaItemsAcceptDrop(const DragInfo &info, int row, bool onRow);
    // The outline as a source: none when no node can be dragged.
    QMimeData *playlistsDragWillBegin(const QList<CVLTreeNodeRef> &nodes);
    void playlistsDragEnded(DragOperation operation);
    // `item` none: the top level; `childIndex` -1: onto the item.
    DragOperation outlineValidateDrop(const DragInfo &info, CVLTreeNode *item, int childIndex);
    bool outlineAcceptDrop(const DragInfo &info, CVLTreeNode *item, int childIndex);
    // Asks before dropped media files are imported (unless suppressed); the
    // answer comes later, after the drop has returned.
    void presentModalDragAndDropAlert(std::function<void(bool mayImport)> answer);
    void presentFolderImportQuestion(const QList<QUrl> &urls, const CVLMediaPlaylistRef &target);

    // ---- the library search and the pages ----
    // The field whose text searches everything at once in a popover.
    QLineEdit *songSearchField();
    // The popover: a window under the field that never takes the keyboard.
    QWidget *mediaSearchPopover();
    [[nodiscard]] bool mediaSearchPopoverIsShown() const;
    const std::shared_ptr<MediaSearchViewController> &mediaSearchViewController();
    [[nodiscard]] bool allowSearchFieldToResignFirstResponder() const
    {
        return m_allowSearchFieldToResignFirstResponder;
    }
    void searchFieldFilterChanged(const QVariant &sender = {});
    void popoverWillShow();
    void popoverDidShow();
    void popoverDidClose();
    // Whether the focus may leave the control.
    [[nodiscard]] bool controlTextShouldEndEditing(const QWidget *control) const;
    // The focus left the control: for the search field, closes the popover and empties it.
    void controlTextDidEndEditing(const QWidget *control);
    void updateFilter(const QVariant &sender = {});
    void clearFilterSearchField();
    void clearFilterSearchFieldForITunesController(const std::shared_ptr<ITunesBaseViewController> &pane);
    void didSelectSongWithMediaItem(const std::shared_ptr<CVLIMediaItem> &item) override;
    void didSelectTuneWithMILD(const std::shared_ptr<CVLMediaItemLocalData> &song) override;
    void didSelectPlaylist(const pf::ObjectRef &playlist) override;
    void didSelectArtist(const std::shared_ptr<CVLIMediaItemCollection> &artist) override;
    void didSelectAlbum(const std::shared_ptr<CVLIMediaItemCollection> &album) override;
    void didSelectPractyxPlaylist(const CVLMediaPlaylistRef &playlist) override;
    using TabSelector = void (DozUduzoOutlineViewController::*)(const QVariant &);
    void didSelectSourceListForViewController(const std::shared_ptr<ITunesBaseViewController> &pane,
                                              const pf::ObjectRef &sourceListItem, TabSelector selectTab);
    void selectTunesMenuItem(const QVariant &sender = {});
    // The four music-library pages show the no-library page instead while
    // the music library cannot be read.
    void selectSongsMenuItem(const QVariant &sender = {});
    void selectPlaylistsMenuItem(const QVariant &sender = {});
    void selectAlbumsMenuItem(const QVariant &sender = {});
    void selectArtistsMenuItem(const QVariant &sender = {});
    // Selects the page unless it is shown, then refreshes the shown pane.
    void doSelectTabViewItem(const QString &identifier);
    // The steps before a page shows: the loading indicator follows the
    // page's pane, the pane's view goes in, the panes hear which is visible.
    void tabViewWillSelectTabViewItem(const QString &identifier);
    void selectITunesPlaylistInSourceList();
    // The shown pane hands its selected item to its completion handler.
    void selectCurrentItem();
    void showNoITunesLibraryView();
    void updateITunesLibraryNotFoundView(int status);
    void retryAccessingITunesLibrary(const QVariant &sender = {});
    QProgressBar *loadingIndicator();
    [[nodiscard]] bool loadingIndicatorIsAnimating() const { return m_loadingIndicatorAnimating; }
    QLabel *noITunesLibraryTitleTextField();
    QLabel *noITunesLibraryDescriptionTextField();
    QPushButton *noITunesLibraryRetryButton();
    QWidget *noItunesInstructionsView();

protected:
    void loadView() override;

private:
    void buildSongTable(QWidget *page);
    void observeCurrentItem();
    QList<Song> filteredSongs(const QList<Song> &songs) const;
    QList<Song> songsFromChange(const QVariant &value) const;
    void selectTabForPlaylistType(int type);
    void tableSelectionDidChange();
    void attachLibrary();
    QWidget *buildView();
    void setupView();
    void selectedObjectsChanged();
    void arrangedObjectsChanged();
    void selectionFromController();
    void selectionFromView();
    void applyColors();
    void deletePlaylists(bool deleteMediaItems);
    QVariant rowData(const CVLTreeNode *node, int role) const;
    bool renameNode(CVLTreeNode *node, const QVariant &value);
    CVLMediaPlaylistRef playlistOf(const CVLTreeNode *node) const;
    CVLTreeNode *allTunesNode() const;
    CVLTreeNode *numberedNodeForNewEntry(const CVLMediaPlaylistRef &entry);

    std::shared_ptr<CVLMediaController> m_mediaController;
    std::shared_ptr<CVLKVOManager> m_kvo;
    std::shared_ptr<CVLTreeController> m_tree;
    std::shared_ptr<CVLImageForCVLMediaPlaylist> m_imageForPlaylistTransformer;
    CVLTreeModel *m_model = nullptr;
    QPointer<CVLMacOutlineView> m_outline;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QToolButton> m_addButton;
    QPointer<QToolButton> m_delButton;
    QPointer<QToolButton> m_refreshButton;
    QPointer<QMenu> m_addMenu;
    std::weak_ptr<CVLTreeNode> m_clickedNode;

    CVLMediaPlaylistRef m_selectedPlaylist;
    bool m_allTunesSelected = false;
    bool m_didFirstExpansion = false;
    std::optional<QStringList> m_restorePaths;
    QString m_selectedTabIdentifier;
    bool m_showPractyxPlaylists = true;
    bool m_allowsContentCreation = false;
    bool m_syncingSelection = false;
    // While the view is being set up, the restored (or first) page wins over
    // the page of the playlist the outline starts on.
    bool m_settingUpView = false;

    // The song table.
    std::shared_ptr<AudioPlaybackController> m_playback;
    QPointer<CVLSongTableView> m_songTable;
    CVLSongTableModel *m_songModel = nullptr;
    QPointer<QLineEdit> m_filterField;
    QPointer<QTimer> m_rowEditingTimer;
    QList<Song> m_arranged;
    QList<Song> m_unfiltered;
    // Whether m_unfiltered still is the playlist's list in the current order,
    // so that a new filter can be applied to it without asking the store.
    bool m_unfilteredIsCurrent = false;
    int m_sortMethod = 0;
    bool m_sortAscending = true;
    QList<pf::SortDescriptor> m_tableSortDescriptors;
    pf::Predicate m_filterPredicate;
    std::optional<QList<Song>> m_mediaItemsRemoved;
    bool m_mediaItemsAreSelected = false;
    bool m_allowsDeletion = false;
    bool m_allowsFileImport = false;
    bool m_disableRowEditing = false;
    std::optional<bool> m_viewIsVisibleOverride;
    int m_arrangeCount = 0;
    int m_reloadCount = 0;
    // Guarded by the class-wide "playbackItemsArraySerialQueue".
    std::optional<QVariantList> m_playbackItemsArray;
    std::optional<QVariantList> m_playbackItemSummaryArray;
    // The music-library panes and menus.
    std::shared_ptr<ITunesBaseViewController> m_selectedViewController;
    std::shared_ptr<ITunesSongsViewController> m_songsPane;
    std::shared_ptr<ITunesPlaylistsViewController> m_playlistsPane;
    std::shared_ptr<ITunesAlbumsViewController> m_albumsPane;
    std::shared_ptr<ITunesArtistsViewController> m_artistsPane;
    ITunesBaseViewController::CompletionHandler m_completionHandler;
    QPointer<QMenu> m_syncMenu;
    QPointer<QMenu> m_connectITunesMenu;
    QPointer<QMenu> m_disconnectITunesMenu;
    QPointer<QMenu> m_autoSyncMenu;
    QPointer<QAction> m_enableAutoSyncButton;
    QPointer<QAction> m_disableAutoSyncButton;
    QList<QPointer<QAction>> m_delayAutoSync;
    QPointer<QAction> m_syncMenuConnect;
    QPointer<QAction> m_syncMenuDisconnect;
    QPointer<QToolButton> m_autoSyncButton;
    QPointer<QToolButton> m_cloudButton;
    QPointer<QMenu> m_cloudMenu;
    // The library search and the pages.
    QWidget *buildSearchBar();
    QHBoxLayout *buildSideButtons(QWidget *side);
    void updateContentCreationControls();
    void buildNoLibraryPage(QWidget *page);
    void setLoadingIndicatorAnimating(bool animating);
    // Runs the steps before a page shows, then shows it; once per change.
    void selectTabPage(const QString &identifier);
    QString m_pageBeingSelected;
    void observeLoadingOfPane(const std::shared_ptr<ITunesBaseViewController> &pane);
    QPointer<QLineEdit> m_songSearchField;
    QPointer<QWidget> m_mediaSearchPopover;
    std::shared_ptr<MediaSearchViewController> m_mediaSearchViewController;
    bool m_allowSearchFieldToResignFirstResponder = true;
    QPointer<QProgressBar> m_loadingIndicator;
    bool m_loadingIndicatorAnimating = false;
    std::weak_ptr<ITunesBaseViewController> m_loadingObservedPane;
    QPointer<QLabel> m_noITunesLibraryTitle;
    QPointer<QLabel> m_noITunesLibraryDescription;
    QPointer<QPushButton> m_noITunesLibraryRetryButton;
    QPointer<QWidget> m_noItunesInstructionsView;
    void buildLibraryMenus();
    void setupPane(const std::shared_ptr<ITunesBaseViewController> &pane, const QString &identifier);
    void showPaneForTab(const QString &identifier);
    // Song commands and drops.
    void buildContextMenus();
    void updateMediaItemsContextMenu();
    void updatePlaylistsContextMenu();
    void connectDrags();
    bool singleTargetRow(int &row) const;
    void importDroppedURLs(const QList<QUrl> &urls, const CVLMediaPlaylistRef &target, quint64 flags,
                           ImportCompletion completion);
    void insertSongsOfDraggedNodes(int row);
    bool acceptOutsideDropOnTable(const DragInfo &info, int row);
    DragOperation validateOutlineDropFromOutline(const DragInfo &info, CVLTreeNode *target, bool r1, bool r2);
    DragOperation validateOutsideDropOnOutline(const DragInfo &info, int type, bool targetIsLeaf, bool r1, bool r2);
    bool acceptOutlineDropFromOutline(const DragInfo &info, CVLTreeNode *target, int childIndex);
    bool acceptOutsideDropOnOutline(const DragInfo &info, CVLTreeNode *target);
    bool acceptITunesDropOnOutline(const DragInfo &info, CVLTreeNode *target);
    const QList<DroppedFile> *cachedDroppedFiles(const QMimeData *data);
    CVLTreeNode *playlistsGroupNode() const;
    Services m_services;
    int m_clickedRow = -1;
    QPointer<QMenu> m_mediaItemsContextMenu;
    QPointer<QMenu> m_playlistsContextMenu;
    QList<QPointer<QWidget>> m_iTunesItemTables;
    std::optional<QList<int>> m_draggedMediaItemIndexes;
    std::optional<QList<CVLTreeNodeRef>> m_draggedPlaylistNodes;
    // The files of the drag under way, read once rather than at every move.
    const QMimeData *m_dropFilesData = nullptr;
    QByteArray m_dropFilesNames;
    std::optional<QList<DroppedFile>> m_dropFiles;
};
