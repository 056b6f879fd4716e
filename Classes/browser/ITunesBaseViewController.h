#pragma once
// A pane over the synced music library: an optional source list (a tree of
// library objects, such as playlists, albums or artists) whose selection
// decides what the items table lists, a filter field and a sync button. Both
// lists are read on one serial background queue that every pane shares, and
// installed on the main queue; a request while a load of the same list is in
// flight is dropped, not queued behind it, and a load that read a source, a
// filter or a library changed since runs once more when it lands. Choosing an
// item hands the listed songs to playback, or the song alone to a completion
// handler when the browser picks a song for someone else.
//
// Main thread, except the loaders (itemsForItemsArray,
// itemsForSourceListItemsArray), which run on the background queue and read
// only the bridge's in-memory model, and the loading flags, which change on
// both sides.
#include "CVLArrayTableModel.h"
#include "CVLControllers.h"
#include "CVLKVOManager.h"
#include "CVLMediaPlaylist.h"
#include "CVLTreeController.h"
#include "MacAudioBaseViewController.h"
#include "Predicate.h"

#include <QPointer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CVLIMediaItem;
class CVLMediaController;
class CVLTreeModel;
class ITunesSyncButton;
class QLineEdit;
class QMenu;
class QMimeData;
class QTableView;
class QTreeView;
namespace pf {
class DispatchQueue;
}

// One node of a source list as a loader builds it: the library object it
// shows and the nodes below it.
struct ITunesSourceNode {
    pf::ObjectRef representedObject;
    QList<std::shared_ptr<ITunesSourceNode>> children;
};
using ITunesSourceNodeRef = std::shared_ptr<ITunesSourceNode>;
using ITunesSourceNodes = QList<ITunesSourceNodeRef>;

class ITunesBaseViewControllerPlaylistCreationDelegate {
public:
    virtual ~ITunesBaseViewControllerPlaylistCreationDelegate() = default;
    virtual void itunesBaseViewControllerDidCreateNewPlaylist(const CVLMediaPlaylistRef &playlist) = 0;
};

class ITunesBaseViewController : public MacAudioBaseViewController {
    PF_KEY_TABLE
public:
    using MediaItem = std::shared_ptr<CVLIMediaItem>;
    // Receives the chosen song; none for a chosen object without one.
    using CompletionHandler = std::function<void(const MediaItem &song)>;

    static const QString kITunesMediaErrorDomain;
    static constexpr qint64 kSongNotDownloadedError = 1000;
    static constexpr qint64 kSongIsProtectedError = 1001;

    // The serial queue "iTunesLibraryBackgroundQueue" of every read of the
    // synced library for the panes and the library search.
    static const std::shared_ptr<pf::DispatchQueue> &itunesLibraryBackgroundQueue();
    // Opens the music folder in the file manager; tests put in a hook.
    static void launchMusicApp();
    static void setLaunchMusicAppHook(std::function<void()> hook);
    static void openUrlForMpMediaItem(const MediaItem &song, bool toPurchase);
    // A music-library item is its own song; a playlist entry has its item.
    [[nodiscard]] static MediaItem songOfItem(const QVariant &object);

    ITunesBaseViewController(Playback playback, std::shared_ptr<CVLMediaController> mediaController);
    ~ITunesBaseViewController() override;

    // ---- what each pane supplies ----
    // The pane's class name, from which its stored keys are made.
    [[nodiscard]] virtual QString className() const = 0;
    // Run on the background queue; none or empty: nothing listed.
    [[nodiscard]] virtual std::optional<QVariantList> itemsForItemsArray() { return std::nullopt; }
    [[nodiscard]] virtual std::optional<ITunesSourceNodes> itemsForSourceListItemsArray() { return std::nullopt; }
    [[nodiscard]] virtual QString defaultSortKey() const { return {}; }
    [[nodiscard]] virtual QString defaultSortSelector() const;
    // With the variable $FILTER; a null predicate filters nothing.
    [[nodiscard]] virtual pf::Predicate filterPredicateTemplate() { return {}; }
    [[nodiscard]] virtual QString playlistName() const { return m_playlistName; }
    void setPlaylistName(const QString &name) { m_playlistName = name; }
    // The identity of source objects across loads; may run on any thread.
    [[nodiscard]] virtual bool sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                                       const pf::ObjectRef &sought) const;
    // The state a window keeps across runs, and its restoration.
    virtual void encodeRestorableState(QVariantMap & /*state*/) const {}
    virtual void restoreState(const QVariantMap & /*state*/) {}

    // ---- loading ----
    void refresh();
    virtual void refreshSourceList();
    // The bridge finished a sync.
    void iTunesLibraryDidChange();
    [[nodiscard]] bool isLoading() const { return m_isLoading.load(); }
    [[nodiscard]] bool itemsLoading() const { return m_itemsLoading.load(); }
    [[nodiscard]] bool sourceListItemsLoading() const { return m_sourceListItemsLoading.load(); }
    void setItemsLoading(bool loading);
    void setSourceListItemsLoading(bool loading);
    [[nodiscard]] const std::optional<QVariantList> &items() const { return m_items; }
    [[nodiscard]] const std::optional<ITunesSourceNodes> &sourceListItems() const { return m_sourceListItems; }

    // ---- controllers and views ----
    [[nodiscard]] const std::shared_ptr<ArrayController> &itemsArrayController() const { return m_itemsController; }
    // None in a pane without a source list.
    [[nodiscard]] const std::shared_ptr<CVLTreeController> &sourceListTreeController() const { return m_tree; }
    QTableView *itemsTableView();
    CVLArrayTableModel *itemsTableModel();
    QTreeView *sourceListOutlineView();
    CVLTreeModel *sourceListModel();
    QLineEdit *filterSearchField();
    ITunesSyncButton *refreshITunesButton();
    // The browser's sync menu, shown by the refresh button's context menu.
    void setSyncMenu(QMenu *menu);
    [[nodiscard]] QMenu *syncMenu() const;
    void refreshITunes(const QVariant &sender = {});

    // ---- sort order and filter ----
    [[nodiscard]] QString sortDescriptorUserDefaultsKey();
    void updateSortDescriptors();
    virtual void updateFilter(const QVariant &sender = {});

    // ---- selection ----
    // Read by the loaders on the background queue as well.
    [[nodiscard]] pf::ObjectRef selectedSourceListItem() const
    {
        std::lock_guard guard(m_selectionLock);
        return m_selectedSourceListItem;
    }
    virtual void setSelectedSourceListItem(const pf::ObjectRef &object);
    void selectedSourceDidChange(const QVariantList &selectedObjects);
    // The arranged node that shows the object; null when none does.
    [[nodiscard]] CVLTreeNode *treeNodeForSourceListItem(const pf::ObjectRef &object) const;
    [[nodiscard]] bool itemBeingSelectedFromSearchList() const { return m_itemBeingSelectedFromSearchList; }
    void setItemBeingSelectedFromSearchList(bool value) { m_itemBeingSelectedFromSearchList = value; }
    [[nodiscard]] QVariant selectedItem() const { return m_selectedItem; }
    void setSelectedItem(const QVariant &item);
    [[nodiscard]] QVariant pendingItemSelectionObject() const { return m_pendingItemSelectionObject; }
    [[nodiscard]] pf::ObjectRef pendingSourceListSelectionObject() const { return m_pendingSourceListSelectionObject; }
    void selectCurrentItemAndScroll(bool scroll);
    void setViewIsVisible(bool visible) override;

    // ---- choosing ----
    void setCompletionHandler(CompletionHandler handler) { m_completionHandler = std::move(handler); }
    [[nodiscard]] const CompletionHandler &completionHandler() const { return m_completionHandler; }
    void setDelegate(const std::shared_ptr<ITunesBaseViewControllerPlaylistCreationDelegate> &delegate)
    {
        m_delegate = delegate;
    }
    // Hides or shows the song list (the main window's); none by default.
    std::function<void(bool show)> setShowTunesList;
    void handleDoubleClickAction(const QVariant &sender = {});
    void selectCurrentSelection();
    void selectedObjectsDidChange(const QVariantList &selectedObjects);
    // One {"persistentID": id} per arranged object, built once per arrangement.
    [[nodiscard]] QVariantList playbackItemsArray();
    [[nodiscard]] QVariantList playbackItemSummaryArray();
    // Space in the items table: choose, then play or pause. Answers whether
    // the key was taken.
    bool itemsTableKeyPressed(const QString &characters);
    bool sourceListKeyPressed(const QString &characters);
    // "moveUp:" or "moveDown:" reaching the pane while one of its lists has
    // the focus (and rows) moves that list's selection.
    void handleKeyboardEquivalent(const QString &action);

    // ---- context menu, tool tips, drags ----
    QMenu *itemsTableViewMenu();
    void menuNeedsUpdate(QMenu *menu);
    // The row a context menu was opened on; -1: none.
    void setClickedRow(int row) { m_clickedRow = row; }
    [[nodiscard]] int clickedRow() const { return m_clickedRow; }
    void createPlaylistWithSelection(const QVariant &sender = {});
    [[nodiscard]] QString toolTipForRow(int row) const;
    // The records of the rows' songs; none when no row has one.
    [[nodiscard]] QMimeData *pasteboardDataForRows(const QList<int> &rows) const;
    // "title - artist - album" of the row's song, the text a drag carries.
    [[nodiscard]] QString dragTextForRow(int row) const;

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;
    void registerNotificationsForWeakSelf(pf::NotificationCenter &center) override;
    void deregisterNotificationsForParentSelf(pf::NotificationCenter &center) override;
    // Called on the pane's own class: makes the tree controller of a source list.
    void setHasSourceList();
    // The items table's columns; the playlists pane reads through its entries.
    [[nodiscard]] virtual QList<CVLArrayTableModel::Column> itemColumns() const;
    // What a source row shows, and whether it can be selected.
    [[nodiscard]] virtual QVariant sourceListData(const CVLTreeNode *node, int role) const;
    [[nodiscard]] virtual bool sourceListRowIsSelectable(const CVLTreeNode * /*node*/) const { return true; }
    // Runs once the source list's arranged tree changed, after the base's work.
    virtual void sourceListArrangedObjectsDidChange() {}
    // What the source list's loader reads changed (a filter of the pane's own):
    // loads it again, and once more after a load in flight that read the old.
    void sourceListInputsDidChange();
    [[nodiscard]] std::shared_ptr<CVLMediaController> mediaController() const { return m_mediaController; }
    [[nodiscard]] std::shared_ptr<ITunesBaseViewController> sharedPane()
    {
        return std::static_pointer_cast<ITunesBaseViewController>(shared_from_this());
    }

private:
    void itemsArrangedObjectsChanged();
    void sourceArrangedObjectsChanged();
    void installSourceListItems(std::optional<ITunesSourceNodes> nodes);
    void selectSourceNode(CVLTreeNode *node);
    void syncViewSelectionFromTree();
    void showWarning(qint64 code, const MediaItem &song);
    void setIsLoadingFromFlags(bool changedTo);
    void applyColors();
    [[nodiscard]] std::optional<qint64> currentSongPersistentID() const;

    std::shared_ptr<CVLMediaController> m_mediaController;
    std::shared_ptr<ArrayController> m_itemsController;
    std::shared_ptr<CVLTreeController> m_tree;
    std::shared_ptr<CVLKVOManager> m_kvo;
    QPointer<QTableView> m_table;
    CVLArrayTableModel *m_tableModel = nullptr;
    QPointer<QTreeView> m_outline;
    CVLTreeModel *m_treeModel = nullptr;
    QPointer<QLineEdit> m_filterField;
    QPointer<ITunesSyncButton> m_refreshButton;
    QPointer<QMenu> m_syncMenu;
    QPointer<QMenu> m_itemsMenu;

    std::optional<QVariantList> m_items;
    std::optional<ITunesSourceNodes> m_sourceListItems;
    // The children of each shown object, as the last load built them.
    QHash<const pf::Object *, QList<pf::ObjectRef>> m_sourceChildren;
    std::atomic<bool> m_itemsLoading{false};
    std::atomic<bool> m_sourceListItemsLoading{false};
    std::atomic<bool> m_isLoading{false};
    // Bumped whenever what a loader reads changes (the selected source, the
    // library, a filter): a load that finds another number when it lands
    // read the old state, and its list loads once more.
    std::atomic<quint64> m_itemsInputs{0};
    std::atomic<quint64> m_sourceListInputs{0};
    mutable std::mutex m_selectionLock;
    pf::ObjectRef m_selectedSourceListItem;
    pf::ObjectRef m_pendingSourceListSelectionObject;
    QVariant m_selectedItem;
    QVariant m_pendingItemSelectionObject;
    bool m_itemBeingSelectedFromSearchList = false;
    bool m_syncingSourceSelection = false;
    bool m_handlingKeyboardEquivalent = false;
    std::optional<QVariantList> m_playbackItemsArray;
    std::optional<QVariantList> m_playbackItemSummaryArray;
    QString m_playlistName;
    QString m_sortDescriptorUserDefaultsKey;
    CompletionHandler m_completionHandler;
    std::weak_ptr<ITunesBaseViewControllerPlaylistCreationDelegate> m_delegate;
    int m_clickedRow = -1;
};
