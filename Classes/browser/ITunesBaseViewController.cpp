/*
 * Loads library lists for a pane, shows them in a table and an optional tree, and keeps their sort
 * order and filter. A request passes through loadOffMain(), which reads on the library queue and
 * installs the result on the main queue in an array or tree controller behind the views. Queued
 * observations of these controllers run the pane's handlers. Atomic flags keep two loads of one
 * list from overlapping, and counters tell a landing load that its input changed, so a counter
 * must be raised before the reload is requested. setHasSourceList() has to run before the view is
 * built.
 */
#include "ITunesBaseViewController.h"

#include "AlertPresenter.h"
#include "Appearance.h"
#include "Assert.h"
#include "AudioPlaybackController.h"
#include "CVLBrowserValueTransformers.h"
#include "CVLBundleStrings.h"
#include "CVLDraggableRecords.h"
#include "CVLIMediaItem.h"
#include "CVLIMediaItemCollection.h"
#include "CVLIPlaylist.h"
#include "CVLITunesManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemSummaryData.h"
#include "CVLTreeModel.h"
#include "DispatchQueue.h"
#include "ITunesSyncButton.h"
#include "Log.h"
#include "MusicLibrary.h"
#include "NSColor_AppColors.h"
#include "NSSortDescriptor_CVLEnhancements.h"
#include "NotificationCenter.h"
#include "Responder.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace itunesbasepane {

QString paneText(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// A function-local static, made on first use and handed out by reference so that
// setLaunchMusicAppHook() can assign it and launchMusicApp() can call it.
std::function<void()> &launchHook()
{
    static std::function<void()> hook;
    return hook;
}

// The pane's blocks keep it alive across the background queue; the last
// reference always goes on the main thread, where its widgets live.
void releaseOnMain(std::shared_ptr<pf::Object> object)
{
    // The block has no body because its capture does the work: it carries the reference over to
    // the main queue.
    if (object)
        pf::DispatchQueue::main()->async([object = std::move(object)] {});
}

// One load of a list: read on the library's queue, landed on the main queue.
// `begin` answers the inputs the load starts from, or nothing while another
// load is in flight (it takes this request along); `fetch` reads the content,
// an empty one as none; `land` installs it with the inputs it was read for.
template <typename Begin, typename Fetch, typename Land>
void loadOffMain(std::weak_ptr<pf::Object> weak, Begin begin, Fetch fetch, Land land)
{
    // The queued block holds the pane weakly, so a pane closed before its turn is not read at all.
    // The cast is unchecked: `weak` must belong to an ITunesBaseViewController.
    ITunesBaseViewController::itunesLibraryBackgroundQueue()->async([weak = std::move(weak), begin, fetch, land] {
        auto self = std::static_pointer_cast<ITunesBaseViewController>(weak.lock());
        if (!self)
            return;
        // `begin` runs here and not in the caller. The queue is serial, so testing and setting the
        // loading flag cannot interleave with another load's `begin`, and the input number is
        // taken before `fetch`, so that a change made during the read shows up at landing.
        const std::optional<quint64> inputs = begin(*self);
        if (!inputs) {
            // The lock above may have made this the last reference, so the early way out must not
            // simply drop it on this queue. On the normal path the main queue's block takes it
            // over instead.
            releaseOnMain(std::move(self));
            return;
        }
        auto content = fetch(*self);
        if (content && content->isEmpty())
            content.reset();
        pf::DispatchQueue::main()->async([self = std::move(self), content = std::move(content), inputs = *inputs,
                                          land] { land(*self, std::move(content), inputs); });
    });
}

// Rounds to the nearest second and writes minutes and two-digit seconds: 185.4 gives "3:05" and
// 59.6 gives "1:00". Hours are not split off, so 3725 gives "62:05". A value that is no number,
// not finite or negative gives an empty text.
QString durationText(const QVariant &seconds)
{
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return {};
    const qint64 whole = qint64(value + 0.5);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The items table reads its cells straight from the songs, since library
// items never change while listed, and adds tool tips and drags.
class ItemsTableModel : public CVLArrayTableModel {
public:
    ItemsTableModel(ITunesBaseViewController *pane, std::shared_ptr<ArrayController> controller, QList<Column> columns,
                    QObject *parent)
        : CVLArrayTableModel(std::move(controller), std::move(columns), parent), m_pane(pane)
    {
        setObservesRows(false);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::ToolTipRole)
            return m_pane->toolTipForRow(index.row());
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return CVLArrayTableModel::data(index, role);
        // The row's object may be a library item or a playlist entry; songOfItem() resolves both,
        // so one model serves either kind of list.
        const auto song = ITunesBaseViewController::songOfItem(objectAtRow(index.row()));
        if (!song)
            return {};
        // The cell is chosen by position and not by the column's key path, so the numbers here
        // must keep to the column order of itemColumns().
        switch (index.column()) {
        case 0:
            return song->cvlTitleAsString();
        case 1:
            return song->cvlArtistAsString();
        case 2:
            return song->cvlAlbumAsString();
        case 3:
            return durationText(song->cvlPlaybackDurationAsInterval());
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return CVLArrayTableModel::flags(index) | Qt::ItemIsDragEnabled;
    }
    QStringList mimeTypes() const override { return DraggableMediaItemLocalData::readableTypes(); }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        // A selected row arrives once per column, so two selected rows of four columns come as
        // eight indexes and have to be reduced to two row numbers.
        QList<int> rows;
        for (const QModelIndex &i : indexes)
            if (!rows.contains(i.row()))
                rows.append(i.row());
        // Puts the dragged songs in the order of the table, whatever order the rows were selected
        // in: rows 5 and 2 are handed on as 2, 5.
        std::sort(rows.begin(), rows.end());
        return m_pane->pasteboardDataForRows(rows);
    }

private:
    ITunesBaseViewController *m_pane;
};

// Sorts a list once per content and order and filters the sorted list, so a
// keystroke in the filter field only evaluates the filter: library lists
// are long and never change while listed.
class SortOnceArrayController : public ArrayController {
public:
    QVariantList arrangeObjects(const QVariantList &objects) override
    {
        // Tells the same list by its size and data address, without comparing elements. This works
        // because QVariantList is implicitly shared: m_content keeps the buffer alive, so its
        // address cannot pass to another list, and a write to another copy detaches that copy. An
        // equal list built separately counts as new and is sorted again.
        const bool sameContent =
            objects.size() == m_content.size() && (objects.isEmpty() || objects.constData() == m_content.constData());
        if (!sameContent || m_sortedBy != sortDescriptors()) {
            m_content = objects;
            m_sortedBy = sortDescriptors();
            // Without sort descriptors the list keeps the order in which it was loaded.
            m_sorted = m_sortedBy.isEmpty() ? objects : pf::sortedArrayUsingDescriptors(objects, m_sortedBy);
        }
        const pf::Predicate &filter = filterPredicate();
        if (filter.isNull())
            return m_sorted;
        QVariantList kept;
        // Filtering walks the sorted list, so the kept objects are in order and need no second
        // sort.
        for (const QVariant &object : std::as_const(m_sorted))
            if (filter.evaluateWithObject(object))
                kept.append(object);
        return kept;
    }

private:
    QVariantList m_content;
    QList<pf::SortDescriptor> m_sortedBy;
    QVariantList m_sorted;
};

// Hands key presses of a view to the pane before the view sees them.
class KeyFilter : public QObject {
public:
    KeyFilter(std::function<bool(const QString &)> handler, QObject *parent)
        : QObject(parent), m_handler(std::move(handler))
    {
    }
    // A press with a modifier goes straight to the view. For the others the handler's answer
    // decides: true swallows the key, false lets the view act on it as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() == Qt::NoModifier && m_handler(key->text()))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(const QString &)> m_handler;
};

} // namespace itunesbasepane

using namespace itunesbasepane;

const QString ITunesBaseViewController::kITunesMediaErrorDomain = QStringLiteral("CVLITunesMediaErrorDomain");

const pf::KeyTable &ITunesBaseViewController::classKeyTable()
{
    using P = ITunesBaseViewController;
    // Extends the base class's table, so its keys stay readable next to "isLoading". The key must
    // match the one that setIsLoadingFromFlags() announces.
    static const pf::KeyTable table =
        pf::KeyTable::extending(MacAudioBaseViewController::classKeyTable())
            .add<P>(QStringLiteral("isLoading"), [](const P &p) { return QVariant(p.isLoading()); });
    return table;
}

const std::shared_ptr<pf::DispatchQueue> &ITunesBaseViewController::itunesLibraryBackgroundQueue()
{
    static const std::shared_ptr<pf::DispatchQueue> queue =
        pf::DispatchQueue::create(QStringLiteral("iTunesLibraryBackgroundQueue"));
    return queue;
}

// An empty function takes the hook out again, since launchMusicApp() tests it before the call.
void ITunesBaseViewController::setLaunchMusicAppHook(std::function<void()> hook)
{
    launchHook() = std::move(hook);
}

void ITunesBaseViewController::launchMusicApp()
{
    // A hook replaces the whole action: neither the library nor the desktop is asked.
    if (launchHook()) {
        launchHook()();
        return;
    }
    // The music folder is what stands for the music program here.
    QString folder;
    if (const auto library = CVLITunesManager::connectedLibrary())
        folder = library->mediaFolderLocation();
    // Reached with no connected library as well as with one that names no folder; both fall back
    // to the user's standard music location.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        PF_LOG(QStringLiteral("could not open the music folder %1").arg(folder));
}

// Neither the song nor the flag has an effect: each call opens the same place as launchMusicApp().
void ITunesBaseViewController::openUrlForMpMediaItem(const MediaItem &, bool)
{
    launchMusicApp();
}

// Tries the two kinds in turn. An object of neither kind, or no object, gives null, so callers
// have to test the result.
ITunesBaseViewController::MediaItem ITunesBaseViewController::songOfItem(const QVariant &object)
{
    const pf::ObjectRef o = pf::objectFromVariant(object);
    if (auto item = std::dynamic_pointer_cast<CVLIMediaItem>(o))
        return item;
    if (auto entry = std::dynamic_pointer_cast<CVLIPlaylistItem>(o))
        return entry->mediaItem();
    return nullptr;
}

ITunesBaseViewController::ITunesBaseViewController(Playback playback,
                                                   std::shared_ptr<CVLMediaController> mediaController)
    : MacAudioBaseViewController(std::move(playback)), m_mediaController(std::move(mediaController)),
      m_itemsController(std::make_shared<SortOnceArrayController>()), m_kvo(std::make_shared<CVLKVOManager>())
{
    // No row is chosen for the user: a selection means the current song or a choice.
    m_itemsController->setAvoidsEmptySelection(false);
    // The arrows are also the tempo commands: in a list they move the list.
    for (const char *action : {"moveUp:", "moveDown:"})
        setActionHandler(QString::fromLatin1(action),
                         [this, action](const QVariant &) { handleKeyboardEquivalent(QString::fromLatin1(action)); });
}

ITunesBaseViewController::~ITunesBaseViewController()
{
    // Both registries know the pane by its address, so it has to be gone from them before the
    // object is. Unlike deregisterNotificationsForParentSelf(), the call on the center names no
    // notification.
    m_kvo->removeAllKvos();
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

// Whether m_tree exists decides whether buildWidgets() makes the outline, whether the tree is
// observed and whether refreshSourceList() loads anything, so a call after the view is built comes
// too late. A second call keeps the existing controller.
void ITunesBaseViewController::setHasSourceList()
{
    if (!m_tree)
        m_tree = std::make_shared<CVLTreeController>();
}

// Serves both the order made from defaultSortKey() and the reading of a stored order, so the two
// agree.
QString ITunesBaseViewController::defaultSortSelector() const
{
    return pf::SortDescriptor::kCompare;
}

// Two collections are the same when their representative items are. Null or an object that is no
// collection matches nothing, so a pane whose source objects are of another kind needs its own
// override.
bool ITunesBaseViewController::sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                                       const pf::ObjectRef &sought) const
{
    const auto a = std::dynamic_pointer_cast<CVLIMediaItemCollection>(candidate);
    const auto b = std::dynamic_pointer_cast<CVLIMediaItemCollection>(sought);
    return a && b && a->representativeItem() == b->representativeItem();
}

// ---- views ----

QList<CVLArrayTableModel::Column> ITunesBaseViewController::itemColumns() const
{
    using C = CVLArrayTableModel::Column;
    // The order of these columns is relied on elsewhere: ItemsTableModel::data() picks the text by
    // column number, and buildWidgets() sets the first three widths by position.
    C title(paneText(QStringLiteral("Title")), QStringLiteral("title"));
    title.sortSelector = pf::SortDescriptor::kLocalizedCaseInsensitiveCompare;
    C artist(paneText(QStringLiteral("Artist")), QStringLiteral("artist"));
    artist.sortSelector = pf::SortDescriptor::kLocalizedCaseInsensitiveCompare;
    C album(paneText(QStringLiteral("Album")), QStringLiteral("album"));
    album.sortSelector = pf::SortDescriptor::kLocalizedCaseInsensitiveCompare;
    // The key path names the duration itself, not the "3:05" text that the cell shows.
    C duration(paneText(QStringLiteral("Time")), QStringLiteral("playbackDuration"));
    return {title, artist, album, duration};
}

QVariant ITunesBaseViewController::sourceListData(const CVLTreeNode *, int) const
{
    return {};
}

void ITunesBaseViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(className());
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 0);
    m_filterField = new QLineEdit(view);
    m_filterField->setObjectName(QStringLiteral("filterSearchField"));
    m_filterField->setPlaceholderText(paneText(QStringLiteral("Filter")));
    m_filterField->setAccessibleName(paneText(QStringLiteral("Filter")));
    m_filterField->setClearButtonEnabled(true);
    // The widget is also the context object of the connection, so the lambda, which holds a plain
    // pointer to the pane, is disconnected when the widget goes. The other connections here follow
    // the same pattern. Emptying the field with its clear button also arrives as textChanged.
    QObject::connect(m_filterField, &QLineEdit::textChanged, m_filterField, [this] { updateFilter(); });
    m_refreshButton = new ITunesSyncButton(view);
    m_refreshButton->setObjectName(QStringLiteral("refreshITunesButton"));
    m_refreshButton->setToolTip(paneText(QStringLiteral("synchronize-with-music-app")));
    m_refreshButton->setAccessibleName(m_refreshButton->toolTip());
    m_refreshButton->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_refreshButton, &QAbstractButton::clicked, m_refreshButton, [this] { refreshITunes(); });
    // Opens the menu 4 pixels below the button's lower left corner, wherever the click was. A menu
    // that was never set, or has been destroyed since, shows nothing.
    QObject::connect(m_refreshButton, &QWidget::customContextMenuRequested, m_refreshButton, [this] {
        if (m_syncMenu)
            m_syncMenu->popup(m_refreshButton->mapToGlobal(QPoint(0, m_refreshButton->height() + 4)));
    });
    bar->addWidget(m_filterField, 1);
    bar->addWidget(m_refreshButton);
    layout->addLayout(bar);

    auto *split = new QSplitter(Qt::Horizontal, view);
    split->setChildrenCollapsible(false);
    // In a pane without a tree controller m_outline and m_treeModel stay null, and the table is
    // the splitter's sole widget.
    if (m_tree) {
        m_outline = new QTreeView(split);
        m_outline->setObjectName(QStringLiteral("sourceListOutlineView"));
        m_outline->setAccessibleName(paneText(className() + QStringLiteral(" source list")));
        m_outline->setHeaderHidden(true);
        m_outline->setMinimumWidth(160);
        m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
        m_treeModel = new CVLTreeModel(m_tree, m_outline);
        m_treeModel->setDataFunction([this](const CVLTreeNode *node, int role) { return sourceListData(node, role); });
        m_treeModel->setFlagsFunction([this](const CVLTreeNode *node) {
            return sourceListRowIsSelectable(node) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
        });
        m_outline->setModel(m_treeModel);
        // Carries the user's choice from the view to the tree controller as index paths; an empty
        // selection is passed on too and clears the controller's. While m_syncingSourceSelection
        // is set the change stays in the view, which keeps the two from answering each other.
        QObject::connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, m_outline, [this] {
            if (m_syncingSourceSelection)
                return;
            QList<CVLIndexPath> paths;
            for (const QModelIndex &index : m_outline->selectionModel()->selectedRows())
                if (CVLTreeNode *node = m_treeModel->nodeForIndex(index))
                    paths.append(node->indexPath());
            (void)m_tree->setSelectionIndexPaths(paths); // announced if changed
        });
        // The filter is a child of the view it watches and goes with it, so the pointer to the
        // pane inside the handler is not used after the view is gone.
        m_outline->installEventFilter(
            new KeyFilter([this](const QString &text) { return sourceListKeyPressed(text); }, m_outline));
        split->addWidget(m_outline);
    }
    m_table = new QTableView(split);
    m_table->setObjectName(QStringLiteral("itemsTableView"));
    m_table->setAccessibleName(paneText(className() + QStringLiteral(" items")));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setDragEnabled(true);
    m_table->setDragDropMode(QAbstractItemView::DragOnly);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->setShowGrid(true);
    m_tableModel = new ItemsTableModel(this, m_itemsController, itemColumns(), m_table);
    m_table->setModel(m_tableModel);
    // Has to follow setModel(): the view creates its selection model there, and a later setModel()
    // would put a new one in its place.
    m_tableModel->attachSelectionModel(m_table->selectionModel());
    QHeaderView *header = m_table->horizontalHeader();
    header->setObjectName(QStringLiteral("itemsTableHeader"));
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    header->resizeSection(0, 220);
    header->resizeSection(1, 150);
    header->resizeSection(2, 150);
    // The header turns its sort indicator before it emits sectionClicked, so sortIndicatorOrder()
    // already gives the new direction. A second click on the same column thus reverses the order.
    QObject::connect(header, &QHeaderView::sectionClicked, m_table,
                     [this, header](int section) { m_tableModel->sort(section, header->sortIndicatorOrder()); });
    QObject::connect(m_table, &QAbstractItemView::doubleClicked, m_table, [this] { handleDoubleClickAction(); });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_table, &QWidget::customContextMenuRequested, m_table, [this](const QPoint &at) {
        // The position is in viewport coordinates, which is also why the viewport maps it back for
        // the menu. Below the last row the index is invalid and the row is -1, the value for no
        // clicked row.
        const int row = m_table->indexAt(at).row();
        setClickedRow(row);
        QMenu *menu = itemsTableViewMenu();
        menuNeedsUpdate(menu);
        // exec() returns after the menu has closed and the chosen action has been triggered, so
        // actions can still read the clicked row, which is reset just afterwards.
        menu->exec(m_table->viewport()->mapToGlobal(at));
        setClickedRow(-1);
    });
    m_table->installEventFilter(
        new KeyFilter([this](const QString &text) { return itemsTableKeyPressed(text); }, m_table));
    split->addWidget(m_table);
    // The table takes the extra width when the pane grows. It is the splitter's second widget
    // (index 1) beside an outline and its first (index 0) without one.
    split->setStretchFactor(m_tree ? 1 : 0, 1);
    layout->addWidget(split, 1);

    // What the stored order says, before the observations complete it.
    if (const auto stored = NSSortDescriptor_CVLEnhancements::sortDescriptorArrayFromUserDefaultsForKey(
            sortDescriptorUserDefaultsKey(), defaultSortSelector()))
        m_itemsController->setSortDescriptors(*stored);
}

void ITunesBaseViewController::loadView()
{
    MacAudioBaseViewController::loadView();
    // Needs the widgets made by the base call above. The source list is requested first, and on
    // the serial queue its read is therefore queued ahead of the items' read.
    refreshSourceList();
    refresh();
    // The block receives the pane as its base type; the downcast holds because the block is set on
    // this very object. It passes false, asking for the selection without scrolling.
    setMediaItemLocalDataChangedBlock(makeBlock<const Song &>([](MacAudioBaseViewController &self, const Song &) {
        static_cast<ITunesBaseViewController &>(self).selectCurrentItemAndScroll(false);
    }));
    // The colours follow the appearance, once now and at every change.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The observer holds the pane weakly, so waiting for a change of appearance does not keep a
    // closed pane alive.
    pf::ui::Appearance::observe(m_table, [weak] {
        if (auto self = std::static_pointer_cast<ITunesBaseViewController>(weak.lock()))
            self->applyColors();
    });
    applyColors();
}

void ITunesBaseViewController::applyColors()
{
    // Starts from the widget's present palette, so the roles not set here keep their colours.
    if (m_table) {
        QPalette palette = m_table->palette();
        palette.setColor(QPalette::Mid, NSColor_AppColors::practyxGridColor());
        m_table->setPalette(palette);
    }
    if (m_outline) {
        QPalette outline = m_outline->palette();
        outline.setColor(QPalette::Base, NSColor_AppColors::practyxOutlineViewBackgroundColor());
        m_outline->setPalette(outline);
    }
}

// Like the accessors that follow, this builds the view on first use, so asking for a widget has
// the side effects of loadView(), the first loads included.
QTableView *ITunesBaseViewController::itemsTableView()
{
    loadViewIfNeeded();
    return m_table;
}

CVLArrayTableModel *ITunesBaseViewController::itemsTableModel()
{
    loadViewIfNeeded();
    return m_tableModel;
}

// Null even after loading when the pane has no source list; the same holds for sourceListModel().
QTreeView *ITunesBaseViewController::sourceListOutlineView()
{
    loadViewIfNeeded();
    return m_outline;
}

CVLTreeModel *ITunesBaseViewController::sourceListModel()
{
    loadViewIfNeeded();
    return m_treeModel;
}

QLineEdit *ITunesBaseViewController::filterSearchField()
{
    loadViewIfNeeded();
    return m_filterField;
}

ITunesSyncButton *ITunesBaseViewController::refreshITunesButton()
{
    loadViewIfNeeded();
    return m_refreshButton;
}

// The pane keeps a QPointer and does not take ownership: the menu's owner may destroy it, and it
// then reads as null here.
void ITunesBaseViewController::setSyncMenu(QMenu *menu)
{
    m_syncMenu = menu;
}

QMenu *ITunesBaseViewController::syncMenu() const
{
    return m_syncMenu;
}

// Starts a sync and reloads nothing itself. The lists follow when the SyncStop notification
// reaches iTunesLibraryDidChange(), in each pane registered for it.
void ITunesBaseViewController::refreshITunes(const QVariant &)
{
    CVLITunesManager::sharedInstance().syncWithBlock({});
}

// ---- observations ----

void ITunesBaseViewController::registerNotificationsForWeakSelf(pf::NotificationCenter &center)
{
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Wraps a member function as an observation block. The pane is locked for the length of the
    // call, and a block that runs after the pane is gone does nothing.
    const auto on = [weak](void (ITunesBaseViewController::*handler)()) {
        return [weak, handler](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto self = std::static_pointer_cast<ITunesBaseViewController>(weak.lock()))
                (self.get()->*handler)();
        };
    };
    // The initial option has each handler run once for the state found at registration, not just
    // for later changes. This first call is what brings in the default sort order and sets the
    // header's mark.
    const pf::KeyValueObservingOptions options = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    // Always queued, never in place: the handlers may change what they observe.
    const auto add = [&](const pf::ObjectRef &object, const char *key, void (ITunesBaseViewController::*handler)()) {
        m_kvo->addKvoWithObject(object, this, QString::fromLatin1(key), options, CVLKVOBlockMethodQueue,
                                pf::DispatchQueue::main(), on(handler));
    };
    add(m_itemsController, "sortDescriptors", &ITunesBaseViewController::updateSortDescriptors);
    add(m_itemsController, "arrangedObjects", &ITunesBaseViewController::itemsArrangedObjectsChanged);
    // The tree's keys can be observed only where there is a tree controller.
    if (m_tree) {
        add(m_tree, "selectedObjects", &ITunesBaseViewController::syncViewSelectionFromTree);
        add(m_tree, "arrangedObjects", &ITunesBaseViewController::sourceArrangedObjectsChanged);
    }
    center.addObserver(
        this,
        [weak](const pf::Notification &) {
            if (auto self = std::static_pointer_cast<ITunesBaseViewController>(weak.lock()))
                self->iTunesLibraryDidChange();
        },
        CVLITunesManager::NotificationName::SyncStop());
}

void ITunesBaseViewController::deregisterNotificationsForParentSelf(pf::NotificationCenter &center)
{
    // Removes all of this class's key observations but just one notification by name, so that
    // others registered under the same observer stay in place.
    m_kvo->removeAllKvos();
    center.removeObserver(this, CVLITunesManager::NotificationName::SyncStop());
}

void ITunesBaseViewController::iTunesLibraryDidChange()
{
    // Raised before refresh() asks for the reload. If a load that began with number 5 is in
    // flight, the new request is dropped; that load then lands, finds 6 and starts another. Raised
    // afterwards, the change could be missed.
    ++m_itemsInputs;
    sourceListInputsDidChange();
    refresh();
}

void ITunesBaseViewController::sourceListInputsDidChange()
{
    // The same order as for the items: first the number, then the request.
    ++m_sourceListInputs;
    refreshSourceList();
}

// ---- loading ----

void ITunesBaseViewController::setIsLoadingFromFlags(bool changedTo)
{
    // The pane counts as loading while either list is. If both are and the items finish first,
    // this returns because the source list's flag is still set; the end of the second load then
    // turns the state off.
    if (!changedTo && (m_itemsLoading.load() || m_sourceListItemsLoading.load()))
        return;
    // Observers are told of real changes alone: a second list that starts loading while the first
    // one is under way announces nothing.
    if (m_isLoading.load() == changedTo)
        return;
    // The announcement is made on the calling thread. A load turns the state on from the library
    // queue and off from the main queue, so observers of "isLoading" must cope with both.
    willChangeValueForKey("isLoading");
    m_isLoading.store(changedTo);
    didChangeValueForKey("isLoading");
}

void ITunesBaseViewController::setItemsLoading(bool loading)
{
    // The flag is stored before the common state is worked out; otherwise a finishing load would
    // still see its own flag set and isLoading would stay on.
    m_itemsLoading.store(loading);
    setIsLoadingFromFlags(loading);
}

void ITunesBaseViewController::setSourceListItemsLoading(bool loading)
{
    m_sourceListItemsLoading.store(loading);
    setIsLoadingFromFlags(loading);
}

void ITunesBaseViewController::refresh()
{
    if (!m_itemsController)
        return;
    loadOffMain(
        weak_from_this(),
        [](ITunesBaseViewController &pane) -> std::optional<quint64> {
            // The flag stays set until the content has landed on the main queue, not just until
            // the read is done, so a request in between is dropped as well.
            if (pane.m_itemsLoading.load())
                return std::nullopt;
            pane.setItemsLoading(true);
            return pane.m_itemsInputs.load();
        },
        [](ITunesBaseViewController &pane) { return pane.itemsForItemsArray(); },
        [](ITunesBaseViewController &pane, std::optional<QVariantList> items, quint64 inputs) {
            // Taken before setContent() replaces the rows that the selection refers to. With
            // nothing selected it also clears an earlier pending object.
            pane.m_pendingItemSelectionObject = pane.m_selectedItem;
            pane.m_items = items;
            // A load without content leaves m_items as none, but the controller still gets an
            // empty list, which clears the table.
            pane.m_itemsController->setContent(items.value_or(QVariantList()));
            // Must come before the refresh() below, whose `begin` would otherwise find the flag
            // set and drop the repeated load.
            pane.setItemsLoading(false);
            // A source chosen while this load ran had its request dropped:
            // without another load the list would keep the previous source's items.
            if (pane.m_itemsInputs.load() != inputs)
                pane.refresh();
        });
}

void ITunesBaseViewController::refreshSourceList()
{
    // Callers need not know whether the pane has a source list: iTunesLibraryDidChange() gets here
    // in panes of both kinds.
    if (!m_tree)
        return;
    loadOffMain(
        weak_from_this(),
        [](ITunesBaseViewController &pane) -> std::optional<quint64> {
            if (pane.m_sourceListItemsLoading.load())
                return std::nullopt;
            pane.setSourceListItemsLoading(true);
            return pane.m_sourceListInputs.load();
        },
        [](ITunesBaseViewController &pane) { return pane.itemsForSourceListItemsArray(); },
        [](ITunesBaseViewController &pane, std::optional<ITunesSourceNodes> nodes, quint64 inputs) {
            pane.installSourceListItems(std::move(nodes));
            // Cleared before the comparison, as for the items, so that the repeated load is not
            // dropped.
            pane.setSourceListItemsLoading(false);
            if (pane.m_sourceListInputs.load() != inputs)
                pane.refreshSourceList();
        });
}

void ITunesBaseViewController::installSourceListItems(std::optional<ITunesSourceNodes> nodes)
{
    // Unlike the items' pending object, this one is kept when nothing is selected, so an object
    // still waiting for its row survives the load.
    if (m_selectedSourceListItem)
        m_pendingSourceListSelectionObject = m_selectedSourceListItem;
    // Flattens the nodes into a table from each object to its children: A with B and C below gives
    // A: {B, C}, B: {}, C: {}. It is shared because the function given to the tree controller
    // keeps using it after this method returns. The keys are plain addresses and own nothing; the
    // nodes hold the objects.
    auto children = std::make_shared<QHash<const pf::Object *, QList<pf::ObjectRef>>>();
    // A std::function and not a plain lambda, because it has to call itself by name.
    std::function<void(const ITunesSourceNodes &)> collect = [&](const ITunesSourceNodes &level) {
        for (const ITunesSourceNodeRef &node : level) {
            // A node without an object is left out together with everything below it.
            if (!node || !node->representedObject)
                continue;
            QList<pf::ObjectRef> below;
            for (const ITunesSourceNodeRef &child : node->children)
                if (child && child->representedObject)
                    below.append(child->representedObject);
            // An object that appears in several nodes keeps the children of the node visited last,
            // since insert() replaces the earlier entry.
            children->insert(node->representedObject.get(), below);
            collect(node->children);
        }
    };
    QList<pf::ObjectRef> top;
    if (nodes) {
        collect(*nodes);
        for (const ITunesSourceNodeRef &node : *nodes)
            if (node && node->representedObject)
                top.append(node->representedObject);
    }
    // Moves the nodes away, so it has to follow the loops that read them. It comes before
    // setContent(), so that the stored nodes are already the new ones when the tree changes.
    m_sourceListItems = std::move(nodes);
    // An object not in the table yields an empty list and is shown as a leaf.
    m_tree->setContent(top, [children](const pf::Object &object) { return children->value(&object); });
    sourceListArrangedObjectsDidChange();
}

// ---- sort order and filter ----

QString ITunesBaseViewController::sortDescriptorUserDefaultsKey()
{
    // Made on first use and not in the constructor, where the pure virtual className() could not
    // be called. The stored order is found by this name, so a changed class name loses it.
    if (m_sortDescriptorUserDefaultsKey.isEmpty())
        m_sortDescriptorUserDefaultsKey = className() + QStringLiteral("SortDescriptorsKey");
    return m_sortDescriptorUserDefaultsKey;
}

void ITunesBaseViewController::updateSortDescriptors()
{
    // Cannot go round endlessly: the order set here is not empty, so the next announcement passes
    // this test. A pane without a default key goes on with the empty order, which leaves the
    // header alone and is stored as it is.
    if (m_itemsController->sortDescriptors().isEmpty() && !defaultSortKey().isEmpty()) {
        // Completing the order announces it again; that second round only stores.
        m_itemsController->setSortDescriptors({pf::SortDescriptor(defaultSortKey(), true, defaultSortSelector())});
        return;
    }
    const QList<pf::SortDescriptor> descriptors = m_itemsController->sortDescriptors();
    if (m_table && m_tableModel && !descriptors.isEmpty()) {
        // The header marks the column sorted by; an order by a key no column
        // shows (the track number) marks none.
        const auto columns = m_tableModel->columns();
        // Stays -1 when no column matches, which QHeaderView takes as showing no indicator.
        int sorted = -1;
        for (int c = 0; c < columns.size() && sorted < 0; ++c) {
            // Compares by the sort key, or by the key path for a column without one. Just the
            // first descriptor counts: an order by "album" and then "title" marks column 2.
            const QString key = columns.at(c).sortKey.isEmpty() ? columns.at(c).keyPath : columns.at(c).sortKey;
            if (key == descriptors.first().key())
                sorted = c;
        }
        // Setting the mark from code would emit sortIndicatorChanged as a click does; blocked, it
        // stays a matter of display.
        const QSignalBlocker quiet(m_table->horizontalHeader());
        m_table->horizontalHeader()->setSortIndicator(sorted, descriptors.first().ascending() ? Qt::AscendingOrder
                                                                                              : Qt::DescendingOrder);
        m_table->viewport()->update();
    }
    // Also reached after a click on a header, so the order last used is the one buildWidgets()
    // reads back under the same key.
    NSSortDescriptor_CVLEnhancements::storeSortDescriptors(descriptors, sortDescriptorUserDefaultsKey());
}

void ITunesBaseViewController::updateFilter(const QVariant &)
{
    // Before the view is built there is no field, which counts as an empty text.
    const QString text = m_filterField ? m_filterField->text() : QString();
    const pf::Predicate filter = filterPredicateTemplate();
    // An empty text or a pane without a template sets a null predicate, and the controller then
    // lists everything. Otherwise the typed text takes the place of $FILTER in the template.
    // Either way the sorted list is reused.
    if (text.isEmpty() || filter.isNull())
        m_itemsController->setFilterPredicate(pf::Predicate());
    else
        m_itemsController->setFilterPredicate(
            filter.predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), text}}));
}
