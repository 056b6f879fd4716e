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
#include "SortDescriptor.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class CVLImageForCVLMediaPlaylist;
class CVLMacOutlineView;
class CVLMediaController;
class CVLTask;
class CVLTreeModel;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

class DozUduzoOutlineViewController : public pf::ui::ViewController {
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
    // Until the song table comes, storing the playlist is all it does.
    void setSelectedPlaylist(const CVLMediaPlaylistRef &playlist);
    CVLTreeNode *selectedPlaylistNode() const;
    const QString &selectedTabIdentifier() const { return m_selectedTabIdentifier; }
    // Shows the page of that identifier (an unknown one shows none).
    void setSelectedTabIdentifier(const QString &identifier);
    bool shouldShowPractyxPlaylists() const { return m_showPractyxPlaylists; }
    // NO leaves only the music-library group in the outline.
    void setShouldShowPractyxPlaylists(bool show);
    bool allowsContentCreation() const { return m_allowsContentCreation; }
    void setAllowsContentCreation(bool allows) { m_allowsContentCreation = allows; }
    // The panes of the music library come later: none yet.
    pf::ui::ViewController *selectedViewController() const { return nullptr; }
    // Called before a page is shown (the set-up's first page included).
    std::function<void(const QString &identifier)> tabWillSelect;

    // ---- restoration ----
    void encodeRestorableState(QVariantMap &state);
    void restoreState(const QVariantMap &state);
    void saveExpandedNodePathsForNodes(const QList<CVLTreeNodeRef> &nodes, QStringList &paths);

    // ---- small operations ----
    void refresh() {}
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
    void playlistsAddButtonPressed(const QVariant &sender = {});

protected:
    void loadView() override;

private:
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
};
