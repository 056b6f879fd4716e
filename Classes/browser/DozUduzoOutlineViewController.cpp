/*
 * Runs the library browser: a playlist outline fed by a tree controller on one side, a stack of
 * tab pages on the other. Selection passes both ways between outline and controller, and a change
 * in the controller picks the playlist that is shown. New lists are made in the store by the media
 * controller, given nodes by rearranging the tree, then moved into place and numbered. Deletion
 * runs as a task whose end renumbers the siblings left behind. The view is built first and
 * observed afterwards, because the observers report as soon as they are registered.
 */
#include "DozUduzoOutlineViewController.h"

#include "Appearance.h"
#include "Assert.h"
#include "CVLBrowserDragViews.h"
#include "CVLBrowserValueTransformers.h"
#include "CVLBundleStrings.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLMediaController.h"
#include "CVLRecords.h"
#include "CVLTableViews.h"
#include "CVLTask.h"
#include "CVLTreeModel.h"
#include "CVLValueTransformers.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NSColor_AppColors.h"
#include "NSSortDescriptor_CVLEnhancements.h"
#include "NotificationCenter.h"
#include "PRPAlertView.h"
#include "Responder.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString browserText(const char *key)
{
    const QString k = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(k, k, QStringLiteral("Localizable"));
}

const QString kSortIndexKey = QStringLiteral("sortIndex");

} // namespace

// These texts go into the saved window state and name the tab pages, and the last two are keys in
// the user defaults, so changing one cuts the link to what was stored under it before.
const QString DozUduzoOutlineViewController::kTunesSelectedTabIdentifier =
    QStringLiteral("kTunesSelectedTabIdentifier");
const QString DozUduzoOutlineViewController::kSongsSelectedTabIdentifier =
    QStringLiteral("kSongsSelectedTabIdentifier");
const QString DozUduzoOutlineViewController::kPlaylistsSelectedTabIdentifier =
    QStringLiteral("kPlaylistsSelectedTabIdentifier");
const QString DozUduzoOutlineViewController::kArtistsSelectedTabIdentifier =
    QStringLiteral("kArtistsSelectedTabIdentifier");
const QString DozUduzoOutlineViewController::kAlbumsSelectedTabIdentifier =
    QStringLiteral("kAlbumsSelectedTabIdentifier");
const QString DozUduzoOutlineViewController::kNoItunesLibraryFoundSelectedTabIdentifier =
    QStringLiteral("kNoItunesLibraryFoundSelectedTabIdentifier");
const QString DozUduzoOutlineViewController::kTunesMediaItemsSortDescriptorsUserDefaultsKey =
    QStringLiteral("kTunesMediaItemsSortDescriptorsUserDefaultsKey");
const QString DozUduzoOutlineViewController::kTunesPlaylistsSortDescriptorsUserDefaultsKey =
    QStringLiteral("kTunesPlaylistsSortDescriptorsUserDefaultsKey");

// The order here is the order of the pages: buildView adds one page per identifier and others find
// a page by its position in this list. The tunes identifier has to stay first, since setupView
// shows page 0 under that name.
const QStringList &DozUduzoOutlineViewController::tabIdentifiers()
{
    static const QStringList identifiers{kTunesSelectedTabIdentifier,     kSongsSelectedTabIdentifier,
                                         kPlaylistsSelectedTabIdentifier, kArtistsSelectedTabIdentifier,
                                         kAlbumsSelectedTabIdentifier,    kNoItunesLibraryFoundSelectedTabIdentifier};
    return identifiers;
}

DozUduzoOutlineViewController::DozUduzoOutlineViewController(std::shared_ptr<CVLMediaController> mediaController)
    : m_mediaController(std::move(mediaController)), m_kvo(std::make_shared<CVLKVOManager>()),
      m_tree(std::make_shared<CVLTreeController>()),
      m_imageForPlaylistTransformer(std::make_shared<CVLImageForCVLMediaPlaylist>())
{
    m_tree->setEntityName(CVLMediaPlaylist::kEntityName);
    // With this key the playlist itself says whether it is a leaf, so a folder is not taken for
    // one just because it is empty. movePlaylist and movePlaylists rely on the answer when they
    // choose between placing beside a node and placing inside it.
    m_tree->setLeafKeyPath(QStringLiteral("isLeaf"));
    CVLBrowserValueTransformers::registerNamedTransformers();
}

DozUduzoOutlineViewController::~DozUduzoOutlineViewController()
{
    // The observations and the notification registration name this object, so they are withdrawn
    // while its members still exist.
    m_kvo->removeAllKvos();
    if (m_rowEditingTimer)
        m_rowEditingTimer->stop();
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- view ----

void DozUduzoOutlineViewController::loadView()
{
    // What the interface file would wake up with.
    m_tree->setShouldSetSortIndex(true);
    m_allowsContentCreation = true;
    // Called with the value already held, for its side effect: it turns the flag into the tree's
    // fetch predicate. That has to happen before attachLibrary, which may start the first fetch at
    // once.
    setShouldShowPractyxPlaylists(m_showPractyxPlaylists);
    attachLibrary();
    // With nothing stored the tree keeps the descriptors it has; if that is none, the observer
    // registered in setupView puts in the default.
    if (const auto descriptors = NSSortDescriptor_CVLEnhancements::sortDescriptorArrayFromUserDefaultsForKey(
            kTunesPlaylistsSortDescriptorsUserDefaultsKey))
        m_tree->setSortDescriptors(*descriptors);
    setView(buildView());
    // Comes after buildView because the observers it registers run immediately and use the
    // outline, the model and the tab pages.
    setupView();
}

void DozUduzoOutlineViewController::attachLibrary()
{
    if (!m_mediaController)
        return;
    if (m_mediaController->status() == CVLMediaController::StatusReady) {
        m_tree->setManagedObjectContext(m_mediaController->managedObjectContext());
        return;
    }
    // A library still opening: the outline fills once it is ready. The first
    // look is taken again once watching, as the library may have become ready
    // on its own queue since the check above.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_kvo->addKvoWithObject(m_mediaController, this, QStringLiteral("status"),
                            pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
                            CVLKVOBlockMethodMainAsync, nullptr,
                            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
                                // The status can be reported more than once. A tree that already
                                // has a context has been attached, so later reports stop here
                                // instead of fetching the whole outline again.
                                if (!self || !self->m_mediaController || self->m_tree->managedObjectContext() ||
                                    self->m_mediaController->status() != CVLMediaController::StatusReady)
                                    return;
                                self->m_tree->setManagedObjectContext(self->m_mediaController->managedObjectContext());
                            });
}

// The row under the playlists: add and delete on the left; the cloud, the
// automatic sync and the sync on the right.
QHBoxLayout *DozUduzoOutlineViewController::buildSideButtons(QWidget *side)
{
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 4, 2);
    m_addButton = new QToolButton(side);
    m_addButton->setObjectName(QStringLiteral("playlistsAddButton"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAccessibleName(browserText("Add Playlist or Folder"));
    m_addButton->setToolTip(m_addButton->accessibleName());
    m_addMenu = new QMenu(m_addButton);
    m_addMenu->setObjectName(QStringLiteral("playlistsAddButtonMenu"));
    QObject::connect(m_addMenu->addAction(browserText("New Playlist")), &QAction::triggered, m_addMenu,
                     [this] { newPlaylistMenuPressed(); });
    QObject::connect(m_addMenu->addAction(browserText("New Folder")), &QAction::triggered, m_addMenu,
                     [this] { newPlaylistFolderMenuPressed(); });
    QObject::connect(m_addMenu->addAction(browserText("New Folder with Selection")), &QAction::triggered, m_addMenu,
                     [this] { newFolderWithSelectionMenuPressed(); });
    // The menu belongs to the button, so the keyboard and assistive tools
    // know it opens one.
    m_addButton->setMenu(m_addMenu);
    // The add button has no click handler of its own and opens its menu on the press. The cloud
    // button below uses a delayed popup instead, so a plain click runs cloudButtonClicked and only
    // holding the button brings up the menu.
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_delButton = new QToolButton(side);
    m_delButton->setObjectName(QStringLiteral("playlistsDelButton"));
    m_delButton->setText(QStringLiteral("\u2212"));
    m_delButton->setAccessibleName(browserText("Delete Playlist"));
    m_delButton->setToolTip(m_delButton->accessibleName());
    QObject::connect(m_delButton, &QToolButton::clicked, m_delButton, [this] { playlistsDeleteButtonPressed(); });
    m_refreshButton = new QToolButton(side);
    m_refreshButton->setObjectName(QStringLiteral("iTunesRefreshButton"));
    m_refreshButton->setText(QStringLiteral("\u21bb"));
    m_refreshButton->setToolTip(browserText("synchronize-with-music-app"));
    m_refreshButton->setAccessibleName(m_refreshButton->toolTip());
    m_cloudButton = new QToolButton(side);
    m_cloudButton->setObjectName(QStringLiteral("cloudButton"));
    m_cloudButton->setText(QStringLiteral("\u2601"));
    m_cloudButton->setAccessibleName(browserText("Restore from Backup"));
    m_cloudButton->setToolTip(m_cloudButton->accessibleName());
    m_cloudMenu = new QMenu(m_cloudButton);
    m_cloudMenu->setObjectName(QStringLiteral("cloudMenu"));
    QObject::connect(m_cloudMenu->addAction(browserText("Restore from Backup")), &QAction::triggered, m_cloudMenu,
                     [this] { importFromCloudMenuSelected(); });
    m_cloudButton->setMenu(m_cloudMenu);
    m_cloudButton->setPopupMode(QToolButton::DelayedPopup);
    QObject::connect(m_cloudButton, &QToolButton::clicked, m_cloudButton,
                     [this] { cloudButtonClicked(m_cloudButton); });
    m_autoSyncButton = new QToolButton(side);
    m_autoSyncButton->setObjectName(QStringLiteral("autoSyncButton"));
    // A clock face the common desktop fonts carry (a stopwatch glyph is missing
    // from them and drew as an empty box).
    m_autoSyncButton->setText(QStringLiteral("\u25f7"));
    m_autoSyncButton->setAccessibleName(browserText("Automatic Sync"));
    m_autoSyncButton->setToolTip(m_autoSyncButton->accessibleName());
    QObject::connect(m_autoSyncButton, &QToolButton::clicked, m_autoSyncButton, [this] { toggleAutoSyncOptions(); });
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_delButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cloudButton);
    buttons->addWidget(m_autoSyncButton);
    buttons->addWidget(m_refreshButton);
    updateContentCreationControls();
    return buttons;
}

void DozUduzoOutlineViewController::setAllowsContentCreation(bool allows)
{
    m_allowsContentCreation = allows;
    updateContentCreationControls();
}

// A picker has no use for making, deleting, restoring or syncing lists, and a
// command it offered would change the library behind the sheet's back.
void DozUduzoOutlineViewController::updateContentCreationControls()
{
    // The pointers are null until the buttons have been made, and the loop passes over them;
    // buildSideButtons calls this again once they exist.
    for (QToolButton *button : {m_addButton.data(), m_delButton.data(), m_cloudButton.data(), m_autoSyncButton.data(),
                                m_refreshButton.data()})
        if (button)
            button->setHidden(!m_allowsContentCreation);
}

QWidget *DozUduzoOutlineViewController::buildView()
{
    auto *split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("libraryBrowser"));
    split->setChildrenCollapsible(false);

    auto *side = new QWidget(split);
    side->setObjectName(QStringLiteral("playlistSide"));
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(2);

    m_outline = new CVLPlaylistOutlineView(side);
    m_outline->setObjectName(QStringLiteral("playlistOutlineView"));
    m_outline->setAccessibleName(browserText("Playlists"));
    m_outline->setHeaderHidden(true);
    m_outline->setUniformRowHeights(true);
    m_outline->setTextElideMode(Qt::ElideRight);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    m_outline->setMinimumWidth(160);
    // The model takes the tree's single listener slot, so a second model on the same tree would
    // cut this one off from its edits. The outline owns the model, and the model shares ownership
    // of the tree, so the tree is still there when the model gives the slot back.
    m_model = new CVLTreeModel(m_tree, m_outline);
    m_model->setDataFunction([this](const CVLTreeNode *node, int role) { return rowData(node, role); });
    m_model->setFlagsFunction([](const CVLTreeNode *node) {
        // Editing and dragging share one test, shouldEditItem, while drops are let through on each
        // row whatever its kind; where a dropped list may really go is for the code handling the
        // drop.
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        if (shouldSelectItem(node))
            flags |= Qt::ItemIsSelectable;
        // Playlists and folders are the rows a drag can take along.
        if (shouldEditItem(node))
            flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
        return flags | Qt::ItemIsDropEnabled;
    });
    m_model->setSetDataFunction([this](CVLTreeNode *node, const QVariant &value) { return renameNode(node, value); });
    m_outline->setModel(m_model);
    m_outline->header()->setStretchLastSection(true);
    // Connected only now because setModel gives the view a new selection model; a connection made
    // earlier would hang on the old one and hear nothing.
    QObject::connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, m_outline,
                     [this] { selectionFromView(); });
    sideLayout->addWidget(m_outline, 1);

    sideLayout->addLayout(buildSideButtons(side));

    auto *content = new QWidget(split);
    content->setObjectName(QStringLiteral("browserContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(buildSearchBar());
    m_tabView = new QStackedWidget(content);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    // A page's number is its identifier's position in the list: the playlists identifier is third,
    // so its page is 2. The identifier also becomes the page's object name. Only the tunes and the
    // no-library pages are filled here.
    for (const QString &identifier : tabIdentifiers()) {
        auto *page = new QWidget(m_tabView);
        page->setObjectName(identifier);
        m_tabView->addWidget(page);
        if (identifier == kTunesSelectedTabIdentifier)
            buildSongTable(page);
        else if (identifier == kNoItunesLibraryFoundSelectedTabIdentifier)
            buildNoLibraryPage(page);
    }
    contentLayout->addWidget(m_tabView, 1);
    split->addWidget(side);
    split->addWidget(content);
    // With stretch 0 and 1 the playlists keep their width when the window grows and the content
    // takes the extra room; 220 and 600 are only the starting sizes.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 600});
    buildContextMenus();
    connectDrags();
    return split;
}

void DozUduzoOutlineViewController::setupView()
{
    // The handlers hold the browser weakly and look it up on each call. A strong reference would
    // keep the browser alive through its own observation manager.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto self = [weak] { return std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock()); };
    // The handlers below run during registration and could replace the identifier, so the restored
    // one is set aside here and put back when they are done. Until then m_settingUpView keeps
    // setSelectedTabIdentifier to turning the page alone.
    const QString restoredTab = m_selectedTabIdentifier;
    m_settingUpView = true;
    // The initial report matters when the library was ready before the view existed: the tree is
    // then already filled and would not announce its contents again on its own.
    const pf::KeyValueObservingOptions options = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    m_kvo->addKvoWithObject(m_tree, this, QStringLiteral("selectedObjects"), options,
                            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                if (auto browser = self())
                                    browser->selectedObjectsChanged();
                            });
    m_kvo->addKvoWithObject(m_tree, this, QStringLiteral("arrangedObjects"), options,
                            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                if (auto browser = self())
                                    browser->arrangedObjectsChanged();
                            });
    m_kvo->addKvoWithObject(m_tree, this, QStringLiteral("sortDescriptors"), options,
                            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                if (auto browser = self())
                                    browser->updatePlaylistsSortDecriptors();
                            });
    pf::ui::Appearance::observe(m_outline, [self] {
        if (auto browser = self())
            browser->applyColors();
    });
    applyColors();
    m_settingUpView = false;
    // Assigned directly and not through the setter, so no page step runs yet; the page is chosen
    // below.
    m_selectedTabIdentifier = restoredTab;

    // The first page: a restored one, but never the no-library page, which
    // only a failed search for the library may show.
    if (!m_selectedTabIdentifier.isEmpty()) {
        if (m_selectedTabIdentifier == kNoItunesLibraryFoundSelectedTabIdentifier)
            setSelectedTabIdentifier(kTunesSelectedTabIdentifier);
        // An identifier that is not in the list gives -1, which max turns into page 0, the tunes
        // page.
        m_tabView->setCurrentIndex(std::max<qsizetype>(0, tabIdentifiers().indexOf(m_selectedTabIdentifier)));
        showPaneForTab(m_selectedTabIdentifier);
    } else {
        // Nothing to restore: page 0 is the tunes page, so the page shown and the identifier
        // handed to the callback agree.
        m_tabView->setCurrentIndex(0);
        if (tabWillSelect)
            tabWillSelect(kTunesSelectedTabIdentifier);
    }
}

void DozUduzoOutlineViewController::applyColors()
{
    if (!m_outline)
        return;
    // Works on a copy of the outline's palette and replaces one role, so the text and selection
    // colours stay as they are. Runs again at each appearance change, as the colour is looked up
    // afresh.
    QPalette palette = m_outline->palette();
    palette.setColor(QPalette::Base, NSColor_AppColors::practyxOutlineViewBackgroundColor());
    m_outline->setPalette(palette);
}

// Asking for the outline builds the view if that has not happened yet, with all that loadView
// does, such as attaching the library. The accessors after this one behave the same way.
CVLMacOutlineView *DozUduzoOutlineViewController::playlistOutlineView()
{
    loadViewIfNeeded();
    return m_outline;
}

QStackedWidget *DozUduzoOutlineViewController::tabView()
{
    loadViewIfNeeded();
    return m_tabView;
}

QToolButton *DozUduzoOutlineViewController::playlistsAddButton()
{
    loadViewIfNeeded();
    return m_addButton;
}

QToolButton *DozUduzoOutlineViewController::playlistsDelButton()
{
    loadViewIfNeeded();
    return m_delButton;
}

QMenu *DozUduzoOutlineViewController::playlistsAddButtonMenu()
{
    loadViewIfNeeded();
    return m_addMenu;
}

QToolButton *DozUduzoOutlineViewController::iTunesRefreshButton()
{
    loadViewIfNeeded();
    return m_refreshButton;
}

// ---- rows ----

CVLMediaPlaylistRef DozUduzoOutlineViewController::playlistOf(const CVLTreeNode *node) const
{
    // Null for a missing node, for the root, which represents nothing, and for an object that is
    // not a playlist. Callers pass the result on as a parent, where the root's null stands for the
    // top level.
    return node ? std::dynamic_pointer_cast<CVLMediaPlaylist>(node->representedObject()) : nullptr;
}

bool DozUduzoOutlineViewController::isGroupItem(const CVLTreeNode *node)
{
    const auto playlist = node ? std::dynamic_pointer_cast<CVLMediaPlaylist>(node->representedObject()) : nullptr;
    return playlist && playlist->playlistTypeAsEnum() == CVLMediaPlaylistTypeGroup;
}

// Only the user's own playlists and folders pass. The same two kinds are let through by
// sanitizedPlaylistsForDeletionFromTreeNodes, so a further editable kind has to be considered in
// both places.
bool DozUduzoOutlineViewController::shouldEditItem(const CVLTreeNode *node)
{
    const auto playlist = node ? std::dynamic_pointer_cast<CVLMediaPlaylist>(node->representedObject()) : nullptr;
    if (!playlist)
        return false;
    const int type = playlist->playlistTypeAsEnum();
    return type == CVLMediaPlaylistTypePlaylist || type == CVLMediaPlaylistTypeFolder;
}

QVariant DozUduzoOutlineViewController::rowData(const CVLTreeNode *node, int role) const
{
    const auto playlist = playlistOf(node);
    if (!playlist)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Groups and the built-in lists show their names through the
        // catalogue (the music-library group keeps the stored name its
        // selector looks for); a name's line breaks show as spaces.
        QString name = playlist->name();
        // Relies on the order of the type values: the kinds below the group type are left alone,
        // so a name the user typed is shown as typed even when the catalogue happens to hold the
        // same word.
        if (playlist->playlistTypeAsEnum() >= CVLMediaPlaylistTypeGroup)
            name = CVLBundleStrings::localizedString(name, name, QStringLiteral("Localizable"));
        name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        return name;
    }
    // The editor gets the stored name, not the displayed one; otherwise confirming an edit without
    // changes would write back the name with its line breaks turned into spaces.
    case Qt::EditRole:
        return playlist->name();
    case Qt::DecorationRole:
        return m_imageForPlaylistTransformer->transformedValue(pf::toVariant(playlist));
    case Qt::FontRole:
        if (isGroupItem(node)) {
            QFont font = m_outline ? m_outline->font() : QFont();
            font.setBold(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

bool DozUduzoOutlineViewController::renameNode(CVLTreeNode *node, const QVariant &value)
{
    const auto playlist = playlistOf(node);
    // The kind is tested again although the row flags already withhold editing, because setData on
    // the model does not look at the flags.
    if (!playlist || !shouldEditItem(node) || !value.canConvert<QString>())
        return false;
    const pf::Status s = playlist->setName(value.toString());
    if (!s.ok()) {
        // Answering false keeps the model from sending dataChanged, so the view is not told of a
        // rename that did not happen.
        PF_LOG(QStringLiteral("could not rename %1: %2").arg(playlist->description(), s.error().description()));
        return false;
    }
    return true;
}

// ---- properties ----

CVLTreeNode *DozUduzoOutlineViewController::selectedPlaylistNode() const
{
    // Null both when no playlist is shown and when the shown one has no node in the arranged tree,
    // for instance because the fetch predicate leaves it out.
    return m_selectedPlaylist ? m_tree->nodeForObject(m_selectedPlaylist.get()) : nullptr;
}

void DozUduzoOutlineViewController::setSelectedTabIdentifier(const QString &identifier)
{
    // This test also ends the recursion: the new identifier is stored before the page steps run,
    // so when they call back with the same one nothing more happens.
    if (identifier == m_selectedTabIdentifier)
        return;
    m_selectedTabIdentifier = identifier;
    // Before the view is built only the identifier is kept, and setupView shows its page later. A
    // state restored early takes this way.
    if (!m_tabView)
        return;
    // During set-up the page is turned and nothing else, since setupView decides at its end which
    // tab is really opened. An unknown identifier leaves the current page in front.
    if (m_settingUpView) {
        const qsizetype page = tabIdentifiers().indexOf(identifier);
        if (page >= 0)
            m_tabView->setCurrentIndex(int(page));
        return;
    }
    // The page's own steps end here again with the same identifier.
    selectTabPage(identifier);
    selectITunesPlaylistInSourceList();
}

void DozUduzoOutlineViewController::setShouldShowPractyxPlaylists(bool show)
{
    m_showPractyxPlaylists = show;
    if (m_mediaSearchViewController)
        m_mediaSearchViewController->setAllowsPractyxLibraryResults(show);
    // Both formats ask for objects without a parent, because the tree reaches the lower levels
    // through the children key. The LIKE has no wildcard, so it must match the whole stored name;
    // translating or renaming that group in the store would leave the outline empty when the flag
    // is off.
    const QString format =
        show ? QStringLiteral("parent == nil") : QStringLiteral("parent == nil AND name LIKE 'iTunes'");
    const auto predicate = pf::Predicate::predicateWithFormat(format);
    PF_ASSERT(predicate.ok(), "the outline's fetch predicates parse");
    if (predicate.ok())
        m_tree->setFetchPredicate(*predicate);
}

void DozUduzoOutlineViewController::emailSupportButtonClicked(const QVariant &sender)
{
    if (!pf::ui::sendAction(QStringLiteral("emailSupportMenuItemSelected:"), nullptr, sender, m_outline))
        PF_LOG(QStringLiteral("nobody sends support mail"));
}

// ---- restoration ----

void DozUduzoOutlineViewController::encodeRestorableState(QVariantMap &state)
{
    // With no tab chosen an invalid variant is stored; restoreState accepts only a string there
    // and so leaves the current tab alone.
    state.insert(QStringLiteral("selectedTabIdentifier"),
                 m_selectedTabIdentifier.isEmpty() ? QVariant() : QVariant(m_selectedTabIdentifier));
    const QVariantList selected = m_tree->selectedObjects();
    // Of several selected lists only the first is remembered.
    if (!selected.isEmpty())
        state.insert(QStringLiteral("selectedSourceListItem"),
                     CVLMediaController::mediaPlaylistIDPath(
                         std::dynamic_pointer_cast<CVLMediaPlaylist>(pf::objectFromVariant(selected.front()))));
    if (m_selectedViewController)
        m_selectedViewController->encodeRestorableState(state);
    QStringList paths;
    saveExpandedNodePathsForNodes(m_tree->arrangedObjects()->childNodes(), paths);
    state.insert(QStringLiteral("expandedPathsArray"), paths);
}

void DozUduzoOutlineViewController::restoreState(const QVariantMap &state)
{
    // The tab goes first because the pane restored next is looked up by m_selectedTabIdentifier.
    const QVariant tab = state.value(QStringLiteral("selectedTabIdentifier"));
    if (tab.typeId() == QMetaType::QString)
        setSelectedTabIdentifier(tab.toString());
    if (const auto pane = paneForTabIdentifier(m_selectedTabIdentifier))
        pane->restoreState(state);
    const QVariant expanded = state.value(QStringLiteral("expandedPathsArray"));
    // Without a usable list the first expansion falls back to opening the top-level nodes. An
    // empty list ends the same way, as outlineViewRestoreExpandedNodes tests for that too.
    if (!expanded.isValid() || !expanded.canConvert<QVariantList>()) {
        m_restorePaths.reset();
        return;
    }
    QStringList paths;
    for (const QVariant &path : expanded.toList())
        if (path.typeId() == QMetaType::QString)
            paths << path.toString();
    // Only kept here, since the tree may have no rows yet. The paths are used once, at the first
    // expansion, so the state has to be restored before the tree is first shown with contents.
    m_restorePaths = paths;
}

void DozUduzoOutlineViewController::saveExpandedNodePathsForNodes(const QList<CVLTreeNodeRef> &nodes,
                                                                  QStringList &paths)
{
    for (const auto &node : nodes) {
        // The children are visited whether or not this node is open, so a folder left expanded
        // inside a closed one is remembered too. What is stored is a path of playlist IDs and not
        // of rows, so reordering the lists in between does no harm.
        if (m_outline && m_outline->isExpanded(m_model->indexForNode(node.get())))
            paths << CVLMediaController::mediaPlaylistIDPath(playlistOf(node.get()));
        saveExpandedNodePathsForNodes(node->childNodes(), paths);
    }
}

// ---- selection and expansion ----

void DozUduzoOutlineViewController::selectedObjectsChanged()
{
    // Runs before the test for an empty selection, so the outline's rows are cleared as well when
    // nothing is selected any more. The shown playlist, by contrast, stays as it was in that case.
    selectionFromController();
    const QVariantList selected = m_tree->selectedObjects();
    if (selected.isEmpty())
        return;
    // The shown playlist is kept while it is among the selected ones. With A shown, extending the
    // selection to A and B keeps A; selecting B alone shows B.
    bool shownStays = false;
    for (const QVariant &o : selected)
        shownStays = shownStays || (m_selectedPlaylist && pf::objectFromVariant(o) == m_selectedPlaylist);
    if (!shownStays)
        setSelectedPlaylist(std::dynamic_pointer_cast<CVLMediaPlaylist>(pf::objectFromVariant(selected.front())));
    // One match is enough: a selected list counts when its direct parent holds the library's own
    // tunes, except for the list of all tunes with marks.
    bool allTunes = false;
    for (const QVariant &o : selected) {
        const auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(pf::objectFromVariant(o));
        const auto parent = playlist ? playlist->parent() : nullptr;
        allTunes = allTunes || (parent && parent->configDataTunes() &&
                                playlist->playlistTypeAsEnum() != CVLMediaPlaylistTypeAllTunesWithMarks);
    }
    changeValue("playlistAllTunesSelected", m_allTunesSelected, allTunes);
}

void DozUduzoOutlineViewController::selectionFromController()
{
    // Selecting rows makes the outline report a change, which leads to selectionFromView, and
    // setting the controller's selection leads back here. The shared flag breaks the circle in
    // both directions.
    if (!m_outline || m_syncingSelection)
        return;
    m_syncingSelection = true;
    QItemSelection selection;
    for (const CVLIndexPath &path : m_tree->selectionIndexPaths()) {
        const QModelIndex index = m_model->indexForIndexPath(path);
        if (index.isValid())
            selection.select(index, index);
    }
    // Replaces the old selection in a single step. Paths without a row were left out above, so an
    // empty result simply clears the outline.
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Moves the current row, from which keyboard steps start, along with the selection; NoUpdate
    // keeps this from altering the rows just selected.
    if (!selection.isEmpty())
        m_outline->selectionModel()->setCurrentIndex(selection.indexes().front(), QItemSelectionModel::NoUpdate);
    m_syncingSelection = false;
}

void DozUduzoOutlineViewController::selectionFromView()
{
    // While the tree is being edited the view only follows the rows; the
    // controller keeps its own selection across the edit.
    if (m_syncingSelection || m_tree->isArranging())
        return;
    m_syncingSelection = true;
    QList<CVLIndexPath> paths;
    QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    // Qt promises no order for the selected rows. Index paths compare element by element, so {0,2}
    // comes before {0,2,1} and that before {1}: the order on screen. The first selected object is
    // thus the topmost one, which selectedObjectsChanged and the commands here start from.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return m_model->nodeForIndex(a)->indexPath() < m_model->nodeForIndex(b)->indexPath();
    });
    for (const QModelIndex &index : rows)
        paths << m_model->nodeForIndex(index)->indexPath();
    (void)m_tree->setSelectionIndexPaths(paths); // announced if changed
    m_syncingSelection = false;
}

void DozUduzoOutlineViewController::arrangedObjectsChanged()
{
    // A model reset in the middle of an edit clears the rows' selection
    // without telling anyone; the controller's selection is the one that counts.
    selectionFromController();
    outlineViewRestoreExpandedNodes();
    const auto &top = m_tree->arrangedObjects()->childNodes();
    // Picks a first playlist only while none is shown, so later changes of the tree leave the
    // user's choice alone.
    if (m_selectedPlaylist || top.isEmpty())
        return;
    const int wanted = m_showPractyxPlaylists ? CVLMediaPlaylistTypeAllTunes : CVLMediaPlaylistTypeSongs;
    // Looks only at the children of the top-level groups, which is where the wanted list is
    // expected; deeper folders are not searched.
    for (const auto &node : top) {
        for (const auto &child : node->childNodes()) {
            const auto playlist = playlistOf(child.get());
            if (playlist && playlist->playlistTypeAsEnum() == wanted)
                selectMediaPlaylist(playlist);
        }
    }
}

void DozUduzoOutlineViewController::outlineViewRestoreExpandedNodes()
{
    const auto &top = m_tree->arrangedObjects()->childNodes();
    // This is called for each announced change of the tree. It waits until there are rows and an
    // outline, then acts once; without the flag, each later change would open again what the user
    // has closed.
    if (m_didFirstExpansion || top.isEmpty() || !m_outline)
        return;
    m_didFirstExpansion = true;
    if (m_restorePaths && !m_restorePaths->isEmpty()) {
        QStringList paths = *m_restorePaths;
        // std::unique drops only neighbouring duplicates, so the list is sorted first: b, a, b
        // becomes a, b, b and then a, b.
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        for (const QString &path : paths) {
            // A list deleted since the state was saved gives no playlist, and one the predicate
            // hides gives no node; both are passed over and the rest is still expanded.
            const auto playlist = m_mediaController ? m_mediaController->mediaPlaylistFromIDPath(path) : nullptr;
            CVLTreeNode *node = playlist ? m_tree->nodeForObject(playlist.get()) : nullptr;
            if (node)
                m_outline->expand(m_model->indexForNode(node));
        }
    } else {
        for (const auto &node : top)
            m_outline->expand(m_model->indexForNode(node.get()));
    }
    m_restorePaths.reset();
}

void DozUduzoOutlineViewController::updatePlaylistsSortDecriptors()
{
    // Sorting by the sort index is what lets the controller store the arranged order, so it is the
    // default. Setting it changes the very key being observed and may lead back into this method,
    // but the list is then no longer empty and the second pass only stores it.
    if (m_tree->sortDescriptors().isEmpty())
        m_tree->setSortDescriptors({pf::SortDescriptor(kSortIndexKey, true)});
    NSSortDescriptor_CVLEnhancements::storeSortDescriptors(m_tree->sortDescriptors(),
                                                           kTunesPlaylistsSortDescriptorsUserDefaultsKey);
}

void DozUduzoOutlineViewController::selectMediaPlaylist(const CVLMediaPlaylistRef &playlist)
{
    // A playlist that has no node in the tree leaves the selection untouched.
    if (CVLTreeNode *node = playlist ? m_tree->nodeForObject(playlist.get()) : nullptr)
        (void)m_tree->setSelectionIndexPath(node->indexPath()); // announced if changed
}

void DozUduzoOutlineViewController::setClickedNode(CVLTreeNode *node)
{
    // Held weakly: if the clicked row disappears before a command runs, the click no longer counts
    // and the selection is used.
    m_clickedNode = node ? node->sharedNode() : nullptr;
}

QList<CVLTreeNodeRef> DozUduzoOutlineViewController::selectedPlaylistNodesIncludingClick() const
{
    QList<CVLTreeNodeRef> nodes = m_tree->selectedNodes();
    // A click outside the selection stands for that row alone, a click inside it for the whole
    // selection. With A and B selected, clicking C gives C, and clicking B gives A and B.
    if (const auto clicked = m_clickedNode.lock(); clicked && !nodes.contains(clicked))
        return {clicked};
    return nodes;
}

void DozUduzoOutlineViewController::selectPlaylistNodeAndMakeFirstResponder(CVLTreeNode *node)
{
    if (!node || !m_outline)
        return;
    if (CVLTreeNode *parent = node->parentNode()) {
        // A top-level node's parent is the root, which has no row to expand. For deeper nodes the
        // parent must be opened first, or the row would be hidden and could be neither scrolled to
        // nor edited in place.
        if (parent->parentNode())
            m_outline->expand(m_model->indexForNode(parent));
        (void)m_tree->setSelectionIndexPath(node->indexPath()); // announced if changed
        const QModelIndex index = m_model->indexForNode(node);
        m_outline->setCurrentIndex(index);
        m_outline->scrollTo(index);
        m_outline->setFocus(Qt::OtherFocusReason);
        // Opens the name editor, so a list just created under its default name can be renamed at
        // once. It comes last because the editor sits on the row, which has to be visible and in
        // focus by then.
        m_outline->edit(index);
    } else {
        m_outline->setFocus(Qt::OtherFocusReason);
    }
}

CVLTreeNode *DozUduzoOutlineViewController::allTunesNode() const
{
    const auto allTunes = m_mediaController ? m_mediaController->mediaPlaylistAllTunes() : nullptr;
    return allTunes ? m_tree->nodeForObject(allTunes.get()) : nullptr;
}

// ---- creating, moving, deleting ----

CVLTreeNode *DozUduzoOutlineViewController::movePlaylist(const CVLMediaPlaylistRef &playlist,
                                                         const std::optional<CVLIndexPath> &target)
{
    CVLTreeNode *node = playlist ? m_tree->nodeForObject(playlist.get()) : nullptr;
    // Without a place to go the list stays where it is. This and the refusals below still answer
    // the existing node, so a caller gets a node back even if nothing moved; it is null only when
    // the list is not in the tree.
    if (!target || target->isEmpty() || !playlist)
        return node;
    CVLTreeNode *parent = m_tree->parentOfNodeAtIndexPath(*target);
    if (!parent || parent->isLeaf())
        return node;
    // Nothing is placed among the library's own lists.
    if (const auto parentPlaylist = playlistOf(parent); parentPlaylist && parentPlaylist->configDataTunes())
        return node;
    // The target counts in the tree before the move. Within one parent, a node at row 1 stays put
    // for target 2 and ends at row 2 for target 3. The node object itself is kept, so the same
    // pointer is answered.
    if (node) {
        m_tree->moveNode(node->sharedNode(), *target);
        return node;
    }
    // A list the tree does not hold yet is inserted, and its new node is then read back from the
    // place it was given.
    m_tree->insertObject(playlist, *target);
    return m_tree->arrangedObjects()->descendantNodeAtIndexPath(*target);
}

CVLTreeNode *DozUduzoOutlineViewController::movePlaylists(const QList<CVLMediaPlaylistRef> &playlists, bool before,
                                                          CVLTreeNode *selectedNode)
{
    if (!selectedNode) {
        const auto selected = m_tree->selectedNodes();
        selectedNode = selected.isEmpty() ? nullptr : selected.front().get();
    }
    if (!selectedNode)
        return nullptr;
    CVLIndexPath parentPath;
    CVLIndexPath target;
    const CVLIndexPath path = selectedNode->indexPath();
    // A leaf takes the lists beside it, anything else takes them inside at the top, where `before`
    // plays no part. For a leaf at {0,2} the target is {0,2} before it or {0,3} behind it; for a
    // folder there it is {0,2,0}.
    if (selectedNode->isLeaf()) {
        parentPath = path.mid(0, path.size() - 1);
        target = before ? path : parentPath + CVLIndexPath{path.last() + 1};
    } else {
        parentPath = path;
        target = parentPath + CVLIndexPath{0};
    }
    CVLTreeNode *first = nullptr;
    for (const auto &playlist : playlists) {
        CVLTreeNode *node = movePlaylist(playlist, target);
        if (!first)
            first = node;
        if (node) {
            // The next target lies just behind where this node really ended, since a move within
            // one parent shifts the rows. With a, b, c, L and target 4, a lands at row 3 and the
            // target is 4 again; b then follows it, giving c, L, a, b. A node that ended under
            // another parent leaves the target alone.
            const CVLIndexPath at = node->indexPath();
            if (at.mid(0, at.size() - 1) == parentPath)
                target = parentPath + CVLIndexPath{at.last() + 1};
        }
    }
    return first;
}

CVLTreeNode *DozUduzoOutlineViewController::createNewPlaylistFolderFromTreeNode(CVLTreeNode *node, const QString &name)
{
    if (!m_mediaController)
        return nullptr;
    auto playlist = playlistOf(node);
    // The library's own lists are no place for a new folder, so it is made under the list of all
    // tunes, and the node is switched along with it to keep the two in step.
    if (playlist && playlist->isITunesList()) {
        playlist = m_mediaController->mediaPlaylistAllTunes();
        node = allTunesNode();
    }
    const auto folder = m_mediaController->mediaPlaylistCreateFolderWithName(name, playlist);
    if (!folder)
        return nullptr;
    // So far the folder exists only in the store; rearranging gives it the node that the steps
    // below look up.
    m_tree->rearrangeObjects();
    // Next to a leaf the folder goes in front of it, whereas createNewPlaylistFromTreeNode puts a
    // playlist behind. In the other cases it stays where it was created and only the numbering
    // follows.
    if (node && node->isLeaf())
        return movePlaylists({folder}, true, node);
    return numberedNodeForNewEntry(folder);
}

CVLTreeNode *DozUduzoOutlineViewController::numberedNodeForNewEntry(const CVLMediaPlaylistRef &entry)
{
    // A new entry is marked last; two of them in a row would share the mark
    // and lose their order, so its siblings are numbered at once.
    CVLTreeNode *node = m_tree->nodeForObject(entry.get());
    // Passing false limits the numbering to this one level; the contents of the siblings keep
    // their own numbers.
    if (node)
        m_tree->updateSortOrderOfNodesWithParentNode(node->parentNode(), false);
    return node;
}

// `node` goes in as the place to create at and comes out as the new playlist's node. When nothing
// can be created it is left unchanged and the answer is null, so callers test the answer and not
// the node.
CVLMediaPlaylistRef DozUduzoOutlineViewController::createNewPlaylistFromTreeNode(CVLTreeNode **node,
                                                                                 const QString &name)
{
    if (!node || !m_mediaController)
        return nullptr;
    const auto playlist = m_mediaController->mediaPlaylistCreateWithName(name, playlistOf(*node));
    if (!playlist)
        return nullptr;
    m_tree->rearrangeObjects();
    if (*node && (*node)->isLeaf())
        *node = movePlaylists({playlist}, false, *node);
    else
        *node = numberedNodeForNewEntry(playlist);
    return playlist;
}

CVLMediaPlaylistRef DozUduzoOutlineViewController::doNewPlaylistAction()
{
    const auto selected = m_tree->selectedNodes();
    CVLTreeNode *node = selected.isEmpty() ? nullptr : selected.front().get();
    // As with new folders, one of the library's own lists is swapped for the list of all tunes.
    // Here the caller does it, because createNewPlaylistFromTreeNode takes the node as given.
    if (const auto playlist = playlistOf(node); playlist && playlist->isITunesList())
        node = allTunesNode();
    const auto playlist = createNewPlaylistFromTreeNode(&node, browserText("Untitled Playlist"));
    if (playlist)
        selectPlaylistNodeAndMakeFirstResponder(node);
    return playlist;
}

void DozUduzoOutlineViewController::newPlaylistMenuPressed(const QVariant &)
{
    (void)doNewPlaylistAction(); // selected and shown there
}

void DozUduzoOutlineViewController::newPlaylistFolderMenuPressed(const QVariant &)
{
    const auto selected = m_tree->selectedNodes();
    CVLTreeNode *node = createNewPlaylistFolderFromTreeNode(selected.isEmpty() ? nullptr : selected.front().get(),
                                                            browserText("Untitled Folder"));
    // A failed creation gives a null node, which is ignored there.
    selectPlaylistNodeAndMakeFirstResponder(node);
}

void DozUduzoOutlineViewController::newFolderWithSelectionMenuPressed(const QVariant &sender)
{
    const QList<CVLTreeNodeRef> nodes = selectedPlaylistNodesIncludingClick();
    if (nodes.isEmpty() || !m_mediaController) {
        newPlaylistFolderMenuPressed(sender);
        return;
    }
    // Read before anything is created, while the first node still has its old place. With nodes at
    // {0,2} and {0,3}, the folder is put at {0,2}, pushing them down, and they then move in from
    // {0,2,0} on. Their new parent's path is taken from the folder's node after its own move.
    const CVLIndexPath place = nodes.front()->indexPath();
    const auto folder = m_mediaController->mediaPlaylistCreateFolderWithName(browserText("Untitled Folder"),
                                                                             playlistOf(nodes.front()->parentNode()));
    if (!folder)
        return;
    m_tree->rearrangeObjects();
    CVLTreeNode *folderNode = movePlaylist(folder, place);
    if (!folderNode)
        return;
    m_tree->moveNodes(nodes, folderNode->indexPath() + CVLIndexPath{0});
    selectPlaylistNodeAndMakeFirstResponder(folderNode);
}

void DozUduzoOutlineViewController::playlistDuplicateMenuItemPressed(const QVariant &)
{
    if (!m_mediaController)
        return;
    CVLTreeNode *first = nullptr;
    // The list of nodes is settled before the loop starts, so the copies made along the way are
    // not duplicated in turn.
    for (const auto &node : selectedPlaylistNodesIncludingClick()) {
        CVLTreeNode *parent = node->parentNode();
        const auto copy = m_mediaController->mediaPlaylistCreateDuplicate(playlistOf(node.get()), playlistOf(parent));
        if (!copy || !parent)
            continue;
        // Done for each copy, so that it has a node and the row read next is current. With
        // originals at rows 1 and 2, the first copy goes to row 2, which pushes the second
        // original to row 3 and its copy to row 4.
        m_tree->rearrangeObjects();
        CVLTreeNode *made = movePlaylist(copy, parent->indexPath() + CVLIndexPath{node->row() + 1});
        if (!first)
            first = made;
    }
    if (first)
        selectPlaylistNodeAndMakeFirstResponder(first);
}

QSet<CVLMediaPlaylistRef>
DozUduzoOutlineViewController::sanitizedPlaylistsForDeletionFromTreeNodes(QList<CVLTreeNodeRef> &nodes) const
{
    QSet<CVLMediaPlaylistRef> playlists;
    // The loop runs over a copy because it removes entries from the caller's list.
    const QList<CVLTreeNodeRef> copy = nodes;
    for (const auto &node : copy) {
        const auto playlist = playlistOf(node.get());
        if (!playlist)
            continue;
        const int type = playlist->playlistTypeAsEnum();
        // Groups and built-in lists are taken out of the caller's nodes as well, so they have no
        // part in the deletion or in the renumbering after it.
        if (type == CVLMediaPlaylistTypePlaylist || type == CVLMediaPlaylistTypeFolder)
            playlists.insert(playlist);
        else
            nodes.removeAll(node);
    }
    return playlists;
}

void DozUduzoOutlineViewController::deletePlaylists(bool deleteMediaItems)
{
    QList<CVLTreeNodeRef> nodes = selectedPlaylistNodesIncludingClick();
    // This call also trims `nodes`, so it has to come before they are handed on.
    const auto playlists = sanitizedPlaylistsForDeletionFromTreeNodes(nodes);
    deleteTreeNodes(nodes, playlists, deleteMediaItems);
}

void DozUduzoOutlineViewController::playlistsDeleteButtonPressed(const QVariant &)
{
    deletePlaylists(false);
}

void DozUduzoOutlineViewController::playlistsDeleteSelectionAndTunesMenuItemPressed(const QVariant &)
{
    deletePlaylists(true);
}

void DozUduzoOutlineViewController::deleteTreeNodes(const QList<CVLTreeNodeRef> &nodes,
                                                    const QSet<CVLMediaPlaylistRef> &playlists, bool deleteMediaItems)
{
    if (!m_mediaController)
        return;
    auto messages = std::make_shared<CVLMessageHolder>();
    const QList<CVLMediaPlaylistRef> list(playlists.cbegin(), playlists.cend());
    // Answers whether the user must be asked, and fills in the texts of that question.
    const bool warn = m_mediaController->mediaPlaylistWarningForDelete(list, deleteMediaItems, messages.get());
    // Later, and only while the browser is still there.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The question may stay open for a while, so the nodes are held weakly and those gone by then
    // are skipped. The playlists are held strongly: they say what is deleted, while the nodes only
    // lead to the parents to renumber.
    QList<std::weak_ptr<CVLTreeNode>> weakNodes;
    for (const auto &node : nodes)
        weakNodes << node;
    const auto schedule = [weak, weakNodes, playlists, deleteMediaItems] {
        // Even without a question the deletion waits for a later turn of the main queue, so the
        // menu or button handler that asked for it has returned before rows disappear.
        pf::DispatchQueue::main()->async([weak, weakNodes, playlists, deleteMediaItems] {
            auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
            if (!self)
                return;
            QList<CVLTreeNodeRef> nodes;
            for (const auto &node : weakNodes)
                if (auto n = node.lock())
                    nodes << n;
            self->doDeleteTreeNodes(nodes, playlists, deleteMediaItems);
        });
    };
    if (warn)
        PRPAlertView::showWithTitle(messages->title(), messages->message(), browserText("Cancel"), {},
                                    browserText("Delete"), [schedule](const CVLAlertResult &) { schedule(); });
    else
        schedule();
}

namespace {

std::function<void()> &beforeDeletingSongsHook()
{
    // One hook serves all browsers in the process. Being local to the function it is created at
    // first use, so it can be set however early the caller runs.
    static std::function<void()> hook;
    return hook;
}

} // namespace

void DozUduzoOutlineViewController::setBeforeDeletingSongs(std::function<void()> hook)
{
    beforeDeletingSongsHook() = std::move(hook);
}

const std::function<void()> &DozUduzoOutlineViewController::beforeDeletingSongs()
{
    return beforeDeletingSongsHook();
}

void DozUduzoOutlineViewController::doDeleteTreeNodes(const QList<CVLTreeNodeRef> &nodes,
                                                      const QSet<CVLMediaPlaylistRef> &playlists, bool deleteMediaItems)
{
    // Ends here when the selection held only groups or built-in lists, as these were sorted out
    // before.
    if (!m_mediaController || playlists.isEmpty())
        return;
    // Runs only when songs are to be deleted along with the lists, and before the deletion starts.
    if (deleteMediaItems && beforeDeletingSongsHook())
        beforeDeletingSongsHook()();
    // Noted before the deletion, because a node taken out of the tree no longer leads to its old
    // parent. Held weakly, since a folder may be deleted together with a list inside it.
    QList<std::weak_ptr<CVLTreeNode>> parents;
    for (const auto &node : nodes)
        if (CVLTreeNode *parent = node->parentNode())
            parents << parent->sharedNode();
    std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto renumber = [weak, parents] {
        auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
        if (!self)
            return;
        // The deleted ones leave the tree first, so they count in no numbering.
        self->m_tree->rearrangeObjects();
        // Two lists deleted from one folder name that folder twice, and it is numbered once; a
        // parent that went away itself is dropped.
        QList<CVLTreeNode *> live;
        for (const auto &parent : parents)
            if (auto p = parent.lock(); p && !live.contains(p.get()))
                live << p.get();
        self->m_tree->updateSortOrderOfNodesWithParentNodes(live, false);
    };
    const QList<CVLMediaPlaylistRef> list(playlists.cbegin(), playlists.cend());
    const auto task = m_mediaController->mediaPlaylistDelete(
        list, deleteMediaItems, [renumber](const std::shared_ptr<CVLTask> &task) {
            // Other states are ignored, so an ongoing task does not renumber. A cancelled one
            // does, as it may have deleted some of the lists before it stopped.
            if (task->state() != CVLTask::Cancelled && task->state() != CVLTask::Completed)
                return;
            // The tree may be touched on the main thread only, and this report can come from
            // another one.
            if (pf::DispatchQueue::isMainThread())
                renumber();
            else
                pf::DispatchQueue::main()->async(renumber);
        });
    // The sheet keeps itself; a task already over shows none.
    (void)CVLMacTaskProgressWindowController::presentTaskProgress(task, nullptr, 0.5);
}

void DozUduzoOutlineViewController::playlistsAddButtonPressed(const QVariant &)
{
    if (!m_addButton || !m_addMenu)
        return;
    const QRect frame = m_addButton->geometry();
    // A point in the button's own coordinates, at its left edge and 4 pixels below its bottom: for
    // a button 20 pixels high, (0, 24), then mapped to the screen.
    const QPoint at = m_addButton->mapToGlobal(QPoint(0, frame.height() + 4));
    m_addMenu->popup(at);
}
