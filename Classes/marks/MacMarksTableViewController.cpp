/*
 * Runs the marks list: it mirrors the playback controller's sorted marks into an array controller
 * and a table model, and sends the user's clicks, keys, deletions and mode switches back to
 * playback. Observations hop to the main queue and then read the current state afresh. The array
 * controller holds the authoritative selection; selectRows copies it to the view and
 * userSelectionChanged copies the user's choice back, with a syncing flag separating the two. Row
 * heights are cached, with a negative value meaning unmeasured. One editor cell follows the row
 * whose note is edited or the row under the pointer. Delayed work checks a weak token before it
 * touches the controller.
 */
#include "MacMarksTableViewController.h"

#include "AnimationContext.h"
#include "AudioPlaybackController.h"
#include "CVLArrayController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "CVLConfigData.h"
#include "CVLKVOManager.h"
#include "CVLLayoutConstraint.h"
#include "CVLMacUIView.h"
#include "DispatchQueue.h"
#include "KeyWatch.h"
#include "MacMarksEditorWindowController.h"
#include "MacMarksFields.h"
#include "MacMarksSwitcherViewController.h"
#include "MainWindowViewsSupport.h"
#include "NSString_CVLDrawing.h"
#include "PRPAlertView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using MainWindowViewsSupport::text;

namespace {
namespace macmarkstableviewcontroller {

using Self = MacMarksTableViewController;

// Holds the replacement for the system beep; an empty function means QApplication::beep is used.
std::function<void()> &beeper()
{
    static std::function<void()> beep;
    return beep;
}

void beep()
{
    if (beeper())
        beeper()();
    else
        QApplication::beep();
}

// The height of the Segue pane's content when it is open.
constexpr int kSegueContainerHeight = 150;

// A reaction on the main queue, later, while the controller lives. The hop
// is ours, not the observation's: a queued delivery of the observation would
// hold the observed controller until it ran, past the list's own end.
CVLKVOManager::Block onMain(const std::weak_ptr<pf::Object> &weak, std::function<void(Self &, const QVariantMap &)> f)
{
    // Both the observation and the queued job hold the controller weakly, so neither keeps it
    // alive. The change dictionary is copied because the job runs after the report has returned.
    // The weak pointer must refer to a MacMarksTableViewController, as the later cast is
    // unchecked.
    return [weak, f](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
        pf::DispatchQueue::main()->async([weak, f, change] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock()))
                f(*self, change);
        });
    };
}

// Presses on the editor cell outside its fields and buttons belong to the
// list: they select and jump as a press on a painted row does.
class EditorClickForwarder : public QObject {
public:
    EditorClickForwarder(QAbstractItemView *view, QObject *parent) : QObject(parent), m_view(view) {}

    // Walks up from the pressed widget until it meets a field, a button or the cell itself. A
    // child inside a field, such as the viewport of a text edit, therefore counts as the field and
    // keeps its click.
    static bool takesClicks(QWidget *widget)
    {
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
                qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w))
                return true;
            if (dynamic_cast<MacMarksTableCellView *>(w))
                return false;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto type = event->type();
        // Double clicks are forwarded along with presses and releases, so the list gets the full
        // sequence it would have got on a painted row.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !m_view || takesClicks(widget))
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        QWidget *viewport = m_view->viewport();
        // The event's local position belongs to whichever child was hit; only the global one can
        // be converted into the viewport's coordinates, where the list looks up its row.
        const QPointF at = viewport->mapFromGlobal(mouse->globalPosition());
        // A press the list did not get itself does not move the keyboard to it.
        if (type == QEvent::MouseButtonPress)
            m_view->setFocus(Qt::MouseFocusReason);
        QMouseEvent copy(type, at, mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers());
        QCoreApplication::sendEvent(viewport, &copy);
        // Swallows the original, so that the cell's own widget does not handle the same click a
        // second time.
        return true;
    }

private:
    QPointer<QAbstractItemView> m_view;
};

// Covers the children that exist at the time of the call. A field added to the cell later needs
// the filter installed on it too, or presses it does not use will not reach the list.
void forwardClicks(QWidget *cell, EditorClickForwarder *forwarder)
{
    cell->installEventFilter(forwarder);
    for (QWidget *child : cell->findChildren<QWidget *>())
        child->installEventFilter(forwarder);
}

} // namespace macmarkstableviewcontroller
} // namespace

using namespace macmarkstableviewcontroller;

// ---- life ----

MacMarksTableViewController::MacMarksTableViewController()
{
    setupMacMarksTableViewController();
}

MacMarksTableViewController::MacMarksTableViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
    setupMacMarksTableViewController();
}

MacMarksTableViewController::~MacMarksTableViewController()
{
    // Observations end before the members they act on are destroyed.
    m_kvoManager->removeAllKvos();
    m_cdKvoManager->removeAllKvos();
    if (m_table)
        m_table->setHost(nullptr);
}

void MacMarksTableViewController::setupMacMarksTableViewController()
{
    m_kvoManager = std::make_shared<CVLKVOManager>();
    m_cdKvoManager = std::make_shared<CVLKVOManager>();
    m_marksArrayController = std::make_shared<CVLArrayController>();
    // An empty selection must be possible, and new marks must not select themselves: the selection
    // follows the current mark and the user, not insertions.
    m_marksArrayController->setAvoidsEmptySelection(false);
    m_marksArrayController->setSelectsInsertedObjects(false);
}

void MacMarksTableViewController::setBeeper(std::function<void()> beeper)
{
    // The qualified name is needed because the parameter hides the function of the same name.
    macmarkstableviewcontroller::beeper() = std::move(beeper);
}

bool MacMarksTableViewController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // These keys are announced by hand around the actual change of the stored value, in setModeBit
    // and setShowSegueEditor. Automatic notification on top would report each change twice.
    if (key == QLatin1String("autoPlayEnabled") || key == QLatin1String("playNextEnabled") ||
        key == QLatin1String("showSegueEditor"))
        return false;
    return MacAudioBaseViewController::automaticallyNotifiesObserversForKey(key);
}

MacMarksTableView *MacMarksTableViewController::marksTableView()
{
    // The table exists only once the view is loaded, so asking for it loads the view.
    loadViewIfNeeded();
    return m_table;
}

std::shared_ptr<MacMarksEditorWindowController> MacMarksTableViewController::marksEditorWindowController()
{
    // Made on first use and then kept, so later calls reach the same window.
    if (!m_marksEditorWindowController)
        m_marksEditorWindowController = std::make_shared<MacMarksEditorWindowController>(audioPlaybackController());
    return m_marksEditorWindowController;
}

std::shared_ptr<MacMarksSwitcherViewController> MacMarksTableViewController::segueSwitcherViewController()
{
    if (!m_segueSwitcherViewController)
        m_segueSwitcherViewController = std::make_shared<MacMarksSwitcherViewController>(audioPlaybackController());
    return m_segueSwitcherViewController;
}

// ---- the view ----

void MacMarksTableViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("marksTableViewControllerView"));
    view->setAccessibleName(text("Marks"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_table = new MacMarksTableView(view);
    m_table->setObjectName(QStringLiteral("marksTableView"));
    m_table->setAccessibleName(text("Marks"));
    m_table->setHost(this);
    m_table->setKeyPressDelegate(this);
    m_model = new MacMarksTableModel(m_table);
    m_table->setModel(m_model);
    // The selection model must be built on the same model and set after setModel, which installs a
    // default selection model of its own.
    m_selection = new MacMarksSelectionModel(m_model, m_table);
    m_selection->setGate([this](int row) { return tableViewShouldSelectRow(row); });
    m_table->setSelectionModel(m_selection);
    // Fires for the controller's own selections as well; userSelectionChanged filters those out by
    // the syncing flag.
    QObject::connect(m_selection, &QItemSelectionModel::selectionChanged, m_table,
                     [this](const QItemSelection &, const QItemSelection &) { userSelectionChanged(); });
    m_delegate = new MacMarksRowDelegate(this, m_table);
    m_table->setItemDelegate(m_delegate);
    column->addWidget(m_table, 1);

    // The cell is a child of the viewport, so the rectangles from visualRect can be used as its
    // geometry without conversion.
    m_editorCell = new MacMarksTableCellView(m_table->viewport());
    m_editorCell->setObjectName(QStringLiteral("marksEditorCell"));
    m_editorCell->setAudioPlaybackController(audioPlaybackController());
    // shared_from_this works only while a shared pointer owns the controller, so the widgets
    // cannot be built from the constructor. The cell keeps this reference weakly.
    m_editorCell->setTableViewDelegate(std::dynamic_pointer_cast<MacMarksTableViewProtocol>(shared_from_this()));
    m_editorCell->hide();
    forwardClicks(m_editorCell, new EditorClickForwarder(m_table, m_editorCell));

    buildSeguePane(view);
    buildBottomBar(view);
}

void MacMarksTableViewController::buildSeguePane(QWidget *view)
{
    m_segueEditorView = new CVLMacUIView(view);
    m_segueEditorView->setObjectName(QStringLiteral("segueEditorView"));
    m_segueEditorView->setAccessibleName(text("Segue"));
    m_segueContainerView = new QWidget(m_segueEditorView);
    m_segueContainerView->setObjectName(QStringLiteral("segueContainerView"));
    using A = CVLLayoutConstraint::Attribute;
    using R = CVLLayoutConstraint::Relation;
    // The container is tied to the pane's left, right and top edges but not to its bottom. Its
    // height is its own, so sliding the pane open or shut reveals or covers the contents without
    // squeezing them.
    CVLLayout::addConstraint(m_segueEditorView, new CVLLayoutConstraint(m_segueContainerView, A::Left, R::Equal, 0));
    CVLLayout::addConstraint(m_segueEditorView, new CVLLayoutConstraint(m_segueContainerView, A::Right, R::Equal, 0));
    CVLLayout::addConstraint(m_segueEditorView, new CVLLayoutConstraint(m_segueContainerView, A::Top, R::Equal, 0));
    m_segueContainerHeightConstraint =
        new CVLLayoutConstraint(m_segueContainerView, A::Height, R::Equal, kSegueContainerHeight);
    CVLLayout::addConstraint(m_segueEditorView, m_segueContainerHeightConstraint);
    // The pane starts closed at height 0; doShowSegueEditorAnimated changes this constant to open
    // it.
    m_segueEditorHeightConstraint = new CVLLayoutConstraint(m_segueEditorView, A::Height, R::Equal, 0);
    CVLLayout::addConstraint(m_segueEditorView, m_segueEditorHeightConstraint);
    // Relies on buildWidgets having given the view a QVBoxLayout. The order of the build calls
    // also sets the order on screen: table, pane, bar.
    static_cast<QVBoxLayout *>(view->layout())->addWidget(m_segueEditorView);
}

void MacMarksTableViewController::buildBottomBar(QWidget *view)
{
    m_bottomMenuView = new QWidget(view);
    m_bottomMenuView->setObjectName(QStringLiteral("bottomMenuView"));
    auto *row = new QHBoxLayout(m_bottomMenuView);
    row->setContentsMargins(4, 2, 4, 2);
    m_deleteMarkButton = new QPushButton(text("Delete"), m_bottomMenuView);
    m_deleteMarkButton->setObjectName(QStringLiteral("deleteMarkButton"));
    m_deleteMarkButton->setAccessibleName(text("Delete Mark"));
    // Passes a valid sender, which keeps deleteMarkButtonPressed silent when there is nothing to
    // delete; the keyboard path passes an invalid one and beeps.
    QObject::connect(m_deleteMarkButton, &QPushButton::clicked, m_bottomMenuView,
                     [this] { deleteMarkButtonPressed(QStringLiteral("button")); });
    auto *segue = new QToolButton(m_bottomMenuView);
    segue->setObjectName(QStringLiteral("segueEditorButton"));
    segue->setText(text("Segue"));
    segue->setAccessibleName(text("Show Segue Editor"));
    segue->setCheckable(true);
    // The toggled signal also fires when code changes the check state, so setShowSegueEditor
    // blocks the button's signals while it updates it.
    QObject::connect(segue, &QToolButton::toggled, m_bottomMenuView, [this](bool on) { setShowSegueEditor(on); });
    m_segueButton = segue;
    m_autoPlayButton = new QCheckBox(text("Auto-Play"), m_bottomMenuView);
    m_autoPlayButton->setObjectName(QStringLiteral("autoPlayButton"));
    m_playNextButton = new QCheckBox(text("Up Next"), m_bottomMenuView);
    m_playNextButton->setObjectName(QStringLiteral("playNextButton"));
    QObject::connect(m_autoPlayButton, &QCheckBox::toggled, m_bottomMenuView,
                     [this](bool on) { setAutoPlayEnabled(on); });
    QObject::connect(m_playNextButton, &QCheckBox::toggled, m_bottomMenuView,
                     [this](bool on) { setPlayNextEnabled(on); });
    row->addWidget(m_deleteMarkButton);
    row->addWidget(segue);
    row->addStretch(1);
    row->addWidget(m_autoPlayButton);
    row->addWidget(m_playNextButton);
    static_cast<QVBoxLayout *>(view->layout())->addWidget(m_bottomMenuView);
}

void MacMarksTableViewController::loadView()
{
    // Must come first, as the steps below use the widgets that buildWidgets creates.
    MacAudioBaseViewController::loadView();
    setupCdKVO();
    observePlayback();
    setupMarkSelectionMode();
    m_segueEditorView->setBackgroundColor(QColor::fromRgbF(0.93f, 0.93f, 0.93f, 1.0f));
    {
        // The pane stays light in the dark appearance too: its captions stay dark on it.
        QPalette palette = m_segueEditorView->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 217));
        palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 110));
        m_segueEditorView->setPalette(palette);
    }
    // Applies a pane state that was set before the view existed; until now the constraints were
    // missing and the call had no effect.
    doShowSegueEditorAnimated(false);
}

void MacMarksTableViewController::observePlayback()
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    using Keys = AudioPlaybackController::Keys;
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // Registers one playback key, with its reaction running later on the main queue. Several
    // reports can therefore be queued before the first reaction runs, so reactions to state read
    // it from playback instead of from the change.
    const auto add = [&](const QString &key, pf::KeyValueObservingOptions options,
                         std::function<void(Self &, const QVariantMap &)> f) {
        m_kvoManager->addKvoWithObject(playback, this, key, options, CVLKVOBlockMethodInPlace, nullptr,
                                       onMain(weak, std::move(f)));
    };
    // The initial report fills the list without waiting for the first change of the marks.
    add(Keys::sortedAudioMarkProxyArray, pf::KeyValueObservingOptionInitial, [](Self &self, const QVariantMap &) {
        const auto playback = self.audioPlaybackController();
        QVariantList content;
        for (const Proxy &proxy : playback ? playback->sortedAudioMarkProxyArray() : QList<Proxy>())
            content.append(pf::toVariant(proxy));
        self.m_marksArrayController->setContent(content);
        self.arrangedObjectsChanged();
    });
    add(Keys::audioMarkSelectedByUser, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        [](Self &self, const QVariantMap &) { self.selectCurrentAudiomarkAndScroll(true); });
    add(Keys::segue, {}, [](Self &self, const QVariantMap &) { self.segueChanged(); });
    add(Keys::audioMarkSecondarySelect, pf::KeyValueObservingOptionNew, [](Self &self, const QVariantMap &change) {
        const QVariant value = change.value(pf::kKeyValueChangeNewKey);
        // A cleared secondary selection arrives as a null or nil value and must not scroll;
        // scrollToAudioMark would take a missing mark as row 0.
        if (pf::isNull(value) || pf::isNil(value))
            return;
        self.scrollToAudioMark(pf::objectFromVariant<CVLAudioMark>(value));
    });
    add(Keys::markSelectionMode, {}, [](Self &self, const QVariantMap &) { self.setupMarkSelectionMode(); });
}

// ---- rows ----

void MacMarksTableViewController::arrangedObjectsChanged()
{
    // Rebuilds the model from the array controller and then restores, in this order, the
    // selection, the editor cell, a waiting editor window and the current mark. It does nothing
    // before the view is loaded.
    if (!m_model)
        return;
    QList<Proxy> rows;
    for (const QVariant &object : m_marksArrayController->arrangedObjects())
        if (auto proxy = pf::objectFromVariant<CVLAudioMarkProxy>(object))
            rows.append(proxy);
    // The watch is made once and attached to the rows of each new list. Its keys are the proxy
    // values that affect how a row looks or how high it is.
    if (!m_rowWatch) {
        const QStringList keys{QStringLiteral("audioMarkLabel"), QStringLiteral("audioMarkShortLabel"),
                               QStringLiteral("audioMarkType"),  QStringLiteral("time"),
                               QStringLiteral("loopTime"),       QStringLiteral("textNote"),
                               QStringLiteral("segueRows"),      QStringLiteral("segueChanges"),
                               QStringLiteral("isUpNext"),       QStringLiteral("hasSecondarySelection")};
        m_rowWatch = pf::KeyWatch::create(keys, [](pf::Object &changed, const QString &, pf::Object &observer) {
            static_cast<Self &>(observer).proxyChanged(static_cast<CVLAudioMarkProxy &>(changed));
        });
    }
    for (const Proxy &proxy : rows)
        m_rowWatch->attach(*proxy, *this);
    // Needs one entry per row and must be in place before the model reset, since the table may ask
    // for heights as soon as the rows change.
    m_heights = QList<double>(rows.size(), -1.0);
    // Row numbers noted for the old list mean nothing in the new one.
    m_changedRows.clear();
    // Keeps whatever the reset does to the view's selection from being taken for the user's choice
    // and written to the array controller.
    m_selection->setSyncing(true);
    m_model->setRows(rows);
    m_selection->setSyncing(false);
    // The array controller kept its selection by objects across the change.
    selectRows(selectedRows());
    if (m_pointerRow >= rows.size())
        m_pointerRow = -1;
    m_editorRow = -2; // whatever row it was, its proxy may be another now
    chooseEditorRow();
    // Completes a showMarksEditorForAudioMark call that came before the mark had a row. The mark
    // is held weakly, so nothing opens if it has gone in the meantime.
    if (const Mark pending = m_pendingEditorMark.lock())
        for (const Proxy &proxy : rows)
            if (proxy->isEqual(*pending)) {
                // Cleared before the window opens, so the next change of the list does not open it
                // again.
                m_pendingEditorMark.reset();
                marksEditorWindowController()->setSelectedAudioMarkProxy(proxy);
                marksEditorWindowController()->showWindow();
                break;
            }
    // Runs last, so the current mark replaces the restored selection, except where that one holds
    // several rows including the mark's.
    selectCurrentAudiomarkAndScroll(true);
}

// Changes of many rows arrive one by one; one pass repaints them.
void MacMarksTableViewController::proxyChanged(CVLAudioMarkProxy &proxy)
{
    if (!m_model)
        return;
    const auto &rows = m_model->rows();
    // The proxy's own sort index gives the row without a search, but it may already be the new
    // position while the model still holds the old order. The row is therefore accepted only if
    // that very proxy sits there; otherwise the list is searched.
    int row = rowForAudioMarkProxy(std::static_pointer_cast<CVLAudioMarkProxy>(proxy.shared_from_this()));
    if (row < 0 || row >= rows.size() || rows.at(row).get() != &proxy) {
        row = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).get() == &proxy) {
                row = i;
                break;
            }
    }
    if (row < 0)
        return;
    m_changedRows.append(row);
    // Only the first change since the last flush schedules one; later changes just add their rows
    // to it.
    if (std::exchange(m_flushScheduled, true))
        return;
    std::weak_ptr<int> alive = m_alive;
    pf::DispatchQueue::main()->async([this, alive] {
        if (!alive.expired())
            flushChangedRows();
    });
}

void MacMarksTableViewController::flushChangedRows()
{
    // Reset before any work, so that a change reported during the flush schedules another one
    // instead of being lost.
    m_flushScheduled = false;
    const QList<int> rows = std::exchange(m_changedRows, {});
    bool heightChanged = false;
    for (int row : rows) {
        if (row < 0 || row >= m_heights.size())
            continue;
        // An unmeasured height of -1 differs from any measured one and so counts as a change. A
        // row listed twice is compared with its fresh height the second time and adds nothing.
        const double before = m_heights.at(row);
        m_heights[row] = -1.0;
        // Once one height has changed, the rest are not measured here: they stay at -1 until the
        // new layout asks for them.
        heightChanged = heightChanged || before != tableViewHeightOfRow(row);
        m_model->rowsChanged(row, row);
    }
    // A full layout is needed only for a new height; otherwise the repaint requested by
    // rowsChanged is enough.
    if (heightChanged && m_table) {
        m_table->noteHeightOfRowsChanged();
        placeEditorCell();
    }
}

QList<int> MacMarksTableViewController::selectedRows() const
{
    QList<int> rows;
    // Reads the array controller, not the view, because it keeps the selection while the model is
    // being reset.
    for (qsizetype i : m_marksArrayController->selectionIndexes().toList())
        rows.append(int(i));
    return rows;
}

QList<MacMarksTableViewController::Proxy> MacMarksTableViewController::selectedProxies() const
{
    QList<Proxy> proxies;
    for (int row : selectedRows())
        if (auto proxy = m_model ? m_model->proxyAtRow(row) : nullptr)
            proxies.append(proxy);
    return proxies;
}

MacMarksTableViewController::Proxy MacMarksTableViewController::firstSelectedProxy() const
{
    const QList<int> rows = selectedRows();
    return rows.isEmpty() || !m_model ? nullptr : m_model->proxyAtRow(rows.first());
}

// Sets the selection in both places, the array controller and the view. Rows outside the model are
// dropped, and an empty list clears the selection.
void MacMarksTableViewController::selectRows(const QList<int> &rows)
{
    pf::IndexSet indexes;
    const int count = m_model ? m_model->rowCount() : 0;
    for (int row : rows)
        if (row >= 0 && row < count)
            indexes.add(row);
    (void)m_marksArrayController->setSelectionIndexes(indexes); // the same selection again is no change
    if (!m_selection)
        return;
    // While syncing, the gate lets everything through and userSelectionChanged ignores the signal,
    // so this selection neither gets refused nor comes back as the user's.
    m_selection->setSyncing(true);
    QItemSelection selection;
    indexes.forEach([&](qsizetype row) {
        const QModelIndex index = m_model->index(int(row));
        selection.select(index, index);
    });
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the keyboard position to the first selected row without touching the
    // selection, so the next arrow key starts from there.
    if (!indexes.isEmpty())
        m_selection->setCurrentIndex(m_model->index(int(indexes.firstIndex())), QItemSelectionModel::NoUpdate);
    m_selection->setSyncing(false);
}

void MacMarksTableViewController::userSelectionChanged()
{
    if (!m_selection || m_selection->isSyncing())
        return;
    // The user's selection replaces the array controller's as a whole, read from the view after
    // the change instead of being pieced together from the signal's differences.
    pf::IndexSet indexes;
    for (const QModelIndex &index : m_selection->selectedIndexes())
        indexes.add(index.row());
    (void)m_marksArrayController->setSelectionIndexes(indexes); // the same selection again is no change
}

int MacMarksTableViewController::rowForAudioMarkProxy(const Proxy &proxy) const
{
    if (!proxy)
        return -1;
    const auto playback = const_cast<Self *>(this)->audioPlaybackController();
    // Marks count from 1 and the Segue row counts as 0. With Segue on, that row is at the top, so
    // mark 3 is in row 3; with Segue off everything moves up and mark 3 is in row 2.
    const int sorted = proxy->isSegueRow() ? 0 : proxy->sortedIndex().toInt();
    const bool segue = playback && playback->segue();
    return segue ? sorted : sorted - 1;
}

// ---- following the current mark ----

void MacMarksTableViewController::handToEditors(const Proxy &proxy, bool everyEditor)
{
    // Both getters create their controller on first use, so this call can bring them into being
    // without showing them.
    marksEditorWindowController()->setSelectedAudioMarkProxy(proxy);
    segueSwitcherViewController()->setSelectedAudioMarkProxy(proxy);
    if (everyEditor && m_otherEditors)
        for (const auto &editor : m_otherEditors())
            if (editor)
                editor->setSelectedAudioMarkProxy(proxy);
}

void MacMarksTableViewController::selectCurrentAudiomarkAndScroll(bool scroll)
{
    const auto playback = audioPlaybackController();
    if (!playback || !m_model)
        return;
    const Mark mark = playback->audioMarkSelectedByUser();
    const QList<Proxy> list = playback->sortedAudioMarkProxyArray();
    // Searches playback's list, not the model, and compares by isEqual with the mark, because the
    // list holds proxies and not marks.
    int index = -1;
    if (mark)
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i)->isEqual(*mark)) {
                index = i;
                break;
            }
    int row = -1;
    if (mark && index >= 0) {
        const Proxy proxy = list.at(index);
        const QList<Proxy> selected = selectedProxies();
        if (selected.size() > 1 && selected.contains(proxy))
            return; // a selection of several that holds it stays, unscrolled
        // The current mark has a row: it becomes the single selected one and goes to every editor.
        row = index;
        handToEditors(proxy, true);
        selectRows({row});
    } else if (!mark && playback->segue()) {
        // With Segue on and no current mark, the top row stands in for it. It goes only to this
        // controller's own editors, and is null if the list is empty.
        const Proxy first = list.value(0);
        if (first)
            selectRows({0});
        handToEditors(first, false);
        row = 0;
    } else {
        row = list.isEmpty() ? -1 : 0;
        // No current mark, or one without a row: only the first selected row is released. With
        // rows 2 and 5 selected, 5 stays selected, and the view still scrolls to the top.
        QList<int> selected = selectedRows();
        if (!selected.isEmpty()) {
            selected.removeFirst();
            selectRows(selected);
        }
    }
    if (!scroll || row < 0 || list.isEmpty())
        return;
    // The scroll waits for a later pass of the main queue, so work already queued, such as a
    // height change, is done before the position is computed.
    std::weak_ptr<int> alive = m_alive;
    pf::DispatchQueue::main()->async([this, alive, row] {
        if (!alive.expired())
            scrollRowToVisible(row, true);
    });
}

void MacMarksTableViewController::scrollRowToVisible(int row, bool animated)
{
    // Checked here because the row was chosen earlier and the list may have become shorter since.
    if (!m_table || row < 0 || row >= m_model->rowCount())
        return;
    if (animated && useAnimation())
        pf::ui::AnimationContext::runAnimationGroup(pf::ui::AnimationContext::kDefaultDuration, {},
                                                    [this, row] { m_table->scrollRowToVisibleMiddle(row); });
    else
        m_table->scrollRowToVisibleMiddle(row);
}

void MacMarksTableViewController::scrollToAudioMark(const Mark &mark)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    const QList<Proxy> list = playback->sortedAudioMarkProxyArray();
    // A null or unknown mark leaves row 0, so the list scrolls to its top.
    int row = 0;
    for (int i = 0; mark && i < list.size(); ++i)
        if (list.at(i)->isEqual(*mark)) {
            row = i;
            break;
        }
    scrollRowToVisible(row, true);
}

void MacMarksTableViewController::reselectLater()
{
    // Gives playback time to take up a jump before the selection is matched to the mark that is
    // then current.
    std::weak_ptr<int> alive = m_alive;
    MacMarksDelay::after(kReselectDelay, [this, alive] {
        if (!alive.expired())
            selectCurrentAudiomarkAndScroll(true);
    });
}

void MacMarksTableViewController::tableViewAction()
{
    // The press of this click has already made a secondary selection in tableViewShouldSelectRow,
    // so its release must not also jump. The flag is used up by one click.
    if (std::exchange(m_skipNextSelection, false))
        return;
    const Proxy proxy = firstSelectedProxy();
    const auto playback = audioPlaybackController();
    if (!proxy || !playback)
        return;
    const Mark mark = proxy->audioMark();
    playback->skipToAudioMarkFromMarksList(mark);
    // If the jump did not make the mark current at once, the selected row and the playing mark
    // disagree; the delayed call brings them together again.
    if (mark != playback->audioMarkSelectedByUser())
        reselectLater();
}

// Acts as the selection gate. While playing in play-next mode, rows cannot be selected: a left
// press picks the mark as the secondary selection, and other attempts are just refused. In other
// states every row may be selected.
bool MacMarksTableViewController::tableViewShouldSelectRow(int row)
{
    const auto playback = audioPlaybackController();
    if (!playback || !playback->isPlaying() || !(playback->markSelectionMode() & kPlayNextBit))
        return true;
    if (m_table && m_table->isInLeftMouseDown()) {
        const Proxy proxy = m_model->proxyAtRow(row);
        if (const Mark mark = proxy ? proxy->audioMark() : nullptr) {
            playback->audioMarkSecondarySelectMark(mark);
            // Set only when a mark was really picked. tableViewAction reads it when the mouse
            // button is released.
            m_skipNextSelection = true;
        }
    }
    return false;
}

// ---- keys ----

bool MacMarksTableViewController::tableViewHandleKey(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        QWidget *focus = QApplication::focusWidget();
        // Up and Down are reported as taken even when the handler does nothing with them, so the
        // list's default handling does not move the selection as well.
        handleKeyboardEquivalentWithArrowKey(event, focus ? focus : m_table.data());
        return true;
    }
    if (event->text() == QLatin1String(" "))
        return tableViewShouldTypeSelect(event);
    return false;
}

void MacMarksTableViewController::handleKeyboardEquivalentWithArrowKey(QKeyEvent *event, QWidget *firstResponder)
{
    QWidget *ownView = didSetView() ? view() : nullptr;
    // Arrows count only when the table, its viewport or the controller's view has the focus; in a
    // text field of the editor cell they do not move the list.
    const bool ours = firstResponder && (firstResponder == m_table || firstResponder == ownView ||
                                         (m_table && firstResponder == m_table->viewport()));
    if (!ours || !m_model || m_model->rowCount() == 0)
        return;
    const auto playback = audioPlaybackController();
    // The same condition as in tableViewShouldSelectRow: the gate would refuse an ordinary move
    // here, so the arrows step the secondary selection instead.
    if (playback && playback->isPlaying() && (playback->markSelectionMode() & kPlayNextBit)) {
        if (event->key() == Qt::Key_Up)
            playback->audioMarkSecondarySelectPrev();
        else
            playback->audioMarkSecondarySelectNext();
        return;
    }
    // Only the table itself or its viewport passes the key on as a list move; with the focus on
    // the surrounding view the key has no effect.
    if (firstResponder != ownView)
        m_table->keyDownAsList(event);
}

bool MacMarksTableViewController::tableViewShouldTypeSelect(QKeyEvent *event)
{
    if (!event || event->text() != QLatin1String(" "))
        return false;
    const auto playback = audioPlaybackController();
    // Space counts as taken even without playback, so it does not fall through to the list's own
    // handling.
    if (!playback)
        return true;
    const Proxy proxy = firstSelectedProxy();
    const Mark mark = proxy ? proxy->audioMark() : nullptr;
    // Space on a row other than the current mark's jumps there; on the current one, or with
    // nothing selected, it toggles play and pause. A selected row without a mark, while another
    // mark is current, makes no jump and only has the selection put back later.
    if (proxy && mark != playback->audioMarkSelectedByUser()) {
        if (mark)
            playback->skipToAudioMarkFromMarksList(mark);
        reselectLater();
    } else {
        (void)sendAppAction(QStringLiteral("playPauseMenuItemSelected:")); // without a window nobody plays
    }
    return true;
}

// ---- deleting ----

bool MacMarksTableViewController::cvlDeleteSelectionFromTableView(QAbstractItemView *)
{
    // The invalid sender marks a deletion by key, which beeps when there is nothing to delete.
    deleteMarkButtonPressed({});
    return true;
}

void MacMarksTableViewController::deleteMarkButtonPressed(const QVariant &sender)
{
    // The selection comes first; the row last clicked is used only if nothing is selected.
    QList<Proxy> doomed = selectedProxies();
    if (doomed.isEmpty() && m_table && m_table->clickedRow() >= 0)
        if (const Proxy clicked = m_model->proxyAtRow(m_table->clickedRow()))
            doomed.append(clicked);
    if (doomed.isEmpty()) {
        if (!sender.isValid())
            beep();
        return;
    }
    const auto weak = std::weak_ptr<pf::Object>(weak_from_this());
    // The proxies are captured when the question is asked, so the answer applies to those rows
    // even if the selection changes meanwhile. The controller is captured weakly and may be gone
    // by then.
    PRPAlertView::showWithTitle(text("Confirm Delete"), text("Confirm Delete"), text("Cancel"), {}, text("Delete"),
                                [weak, doomed](const CVLAlertResult &) {
                                    const auto self = std::static_pointer_cast<Self>(weak.lock());
                                    const auto playback = self ? self->audioPlaybackController() : nullptr;
                                    if (!playback)
                                        return;
                                    for (const Proxy &proxy : doomed) {
                                        // Note editing ends before its mark is deleted, so the
                                        // table does not go on treating a removed row as the
                                        // edited one.
                                        if (proxy == self->noteEditingMarkProxy())
                                            self->setNoteEditingMarkProxy(nullptr);
                                        // The Segue row has no mark and is skipped, even when it
                                        // is part of the selection.
                                        if (const Mark mark = proxy->audioMark())
                                            playback->deleteAudioMark(mark);
                                    }
                                });
}

// ---- the editor window and the context menu ----

void MacMarksTableViewController::showMarksEditorForAudioMark(const Mark &mark)
{
    Proxy found;
    const auto playback = audioPlaybackController();
    if (mark && playback)
        for (const Proxy &proxy : playback->sortedAudioMarkProxyArray())
            if (proxy->isEqual(*mark)) {
                found = proxy;
                break;
            }
    // A mark just added may get its row a moment later: the editor opens on it then.
    m_pendingEditorMark = found ? nullptr : mark;
    // The mark has no row yet, so the request stays pending and arrangedObjectsChanged opens the
    // window. A null mark does not wait: the window opens with no mark selected.
    if (!found && mark)
        return;
    const auto editor = marksEditorWindowController();
    editor->setSelectedAudioMarkProxy(found);
    editor->showWindow();
}

void MacMarksTableViewController::editMenuItemSelected()
{
    // Works on the clicked row, not on the selection; a click below the last row gives -1 and
    // therefore no proxy.
    const Proxy proxy = m_table && m_model ? m_model->proxyAtRow(m_table->clickedRow()) : nullptr;
    if (!proxy)
        return;
    const auto editor = marksEditorWindowController();
    editor->setSelectedAudioMarkProxy(proxy);
    editor->showWindow();
}

bool MacMarksTableViewController::validateMenuItem() const
{
    return m_table && m_table->clickedRow() >= 0;
}

QMenu *MacMarksTableViewController::contextMenu()
{
    // Built once and then reused; the table owns it.
    if (m_contextMenu || !m_table)
        return m_contextMenu;
    m_contextMenu = new QMenu(m_table);
    m_contextMenu->setObjectName(QStringLiteral("marksContextMenu"));
    QAction *edit = m_contextMenu->addAction(text("Edit…"));
    edit->setObjectName(QStringLiteral("editMenuItem"));
    QAction *remove = m_contextMenu->addAction(text("Delete"));
    remove->setObjectName(QStringLiteral("deleteMenuItem"));
    QObject::connect(edit, &QAction::triggered, m_contextMenu, [this] { editMenuItemSelected(); });
    QObject::connect(remove, &QAction::triggered, m_contextMenu, [this] { deleteMenuItemSelected(); });
    // The menu is reused, so its items are checked again at each opening against the row clicked
    // this time.
    QObject::connect(m_contextMenu, &QMenu::aboutToShow, m_contextMenu, [this] {
        for (QAction *item : m_contextMenu->actions())
            item->setEnabled(validateMenuItem());
    });
    return m_contextMenu;
}

void MacMarksTableViewController::tableViewContextMenu(QPoint viewportPosition)
{
    if (QMenu *menu = contextMenu())
        menu->popup(m_table->viewport()->mapToGlobal(viewportPosition));
}

// ---- heights ----

double MacMarksTableViewController::measuredRowHeight(const Proxy &proxy) const
{
    // A row without a mark is the Segue row, whose height is fixed and ignores notes and changes.
    if (!proxy->audioMark())
        return kSegueRowHeight;
    double height = kPlainRowHeight;
    const QString note = proxy->textNote().toString();
    // While its note is edited a row has a fixed height, however long the text is.
    if (proxy == noteEditingMarkProxy()) {
        height = kNoteEditingRowHeight;
    } else if (!note.isEmpty()) {
        // The table can be narrower than the inset before its first layout; the lower bound keeps
        // the measuring width positive.
        const double width = std::max(1.0, (m_table ? m_table->viewport()->width() : 0) - kNoteWidthInset);
        QFont font = m_table ? m_table->font() : QApplication::font();
        // Font size and text limit have to match those used in MacMarksRowDelegate::paint, or the
        // painted note would not fit the measured row.
        font.setPointSizeF(9);
        height = NSString_CVLDrawing::sizeWithBoundingSize(note.left(MacMarksTableModel::kNoteShownLimit),
                                                           QSizeF(width, kNoteHeightLimit), font)
                     .height() +
                 1 + kNoteRowExtra;
    }
    const auto playback = const_cast<Self *>(this)->audioPlaybackController();
    // Change lines take space only while Segue is on: two of them add twice kSegueChangeRowHeight
    // plus one kSegueChangesExtra.
    if (playback && playback->segue() && proxy->segueRows() > 0)
        height += double(proxy->segueRows()) * kSegueChangeRowHeight + kSegueChangesExtra;
    return std::max(kMinimumRowHeight, height);
}

double MacMarksTableViewController::tableViewHeightOfRow(int row)
{
    const Proxy proxy = m_model ? m_model->proxyAtRow(row) : nullptr;
    if (!proxy)
        return kMinimumRowHeight;
    // Returns the cached height if there is one. Anything that alters a row's height has to set
    // its entry back to -1, or the old height stays in use.
    if (row < m_heights.size() && m_heights.at(row) >= 0)
        return m_heights.at(row);
    const double height = measuredRowHeight(proxy);
    if (row < m_heights.size())
        m_heights[row] = height;
    return height;
}

// Drops the cached heights and lays the table out in a later pass of the main queue. The list may
// have changed by then, so the row numbers are checked against the cache again.
void MacMarksTableViewController::tableViewNoteHeightOfRowsWithIndexesChangedNotAnimated(const QList<int> &rows)
{
    std::weak_ptr<int> alive = m_alive;
    pf::DispatchQueue::main()->async([this, alive, rows] {
        if (alive.expired() || !m_table)
            return;
        for (int row : rows)
            if (row >= 0 && row < m_heights.size())
                m_heights[row] = -1.0;
        m_table->noteHeightOfRowsChanged();
        placeEditorCell();
    });
}

void MacMarksTableViewController::tableViewRowHeightChangeForAudioMarkProxy(const Proxy &proxy)
{
    // Looks for the same proxy object in the model; one that is no longer listed gives -1 and
    // nothing is laid out.
    const int row = m_model ? int(m_model->rows().indexOf(proxy)) : -1;
    if (row >= 0)
        tableViewNoteHeightOfRowsWithIndexesChangedNotAnimated({row});
}

void MacMarksTableViewController::setNoteEditingMarkProxy(const Proxy &proxy)
{
    const Proxy current = noteEditingMarkProxy();
    if (proxy == current)
        return;
    QList<int> rows;
    // Both rows change height, the one that stops being edited and the one that starts, so both
    // are collected. A null or unlisted proxy adds no row.
    for (const Proxy &p : {current, proxy})
        if (const int row = p && m_model ? int(m_model->rows().indexOf(p)) : -1; row >= 0)
            rows.append(row);
    m_noteEditingMarkProxy = proxy;
    chooseEditorRow();
    if (!rows.isEmpty())
        tableViewNoteHeightOfRowsWithIndexesChangedNotAnimated(rows);
}

// ---- the one editor cell ----

void MacMarksTableViewController::tableViewPointerOverRow(int row)
{
    // Mouse moves arrive constantly, so anything but a change of row ends here.
    if (row == m_pointerRow)
        return;
    m_pointerRow = row;
    chooseEditorRow();
}

void MacMarksTableViewController::chooseEditorRow()
{
    if (!m_editorCell || !m_model)
        return;
    // A cell the user types into stays where it is.
    if (QWidget *focus = QApplication::focusWidget(); focus && m_editorCell->isAncestorOf(focus) && m_editorRow >= 0)
        return;
    // A note being edited keeps the cell on its row wherever the pointer goes. If that proxy has
    // left the list, the row is -1 and the cell gets hidden.
    const Proxy editing = noteEditingMarkProxy();
    int row = editing ? int(m_model->rows().indexOf(editing)) : m_pointerRow;
    if (row >= m_model->rowCount())
        row = -1;
    const Proxy proxy = m_model->proxyAtRow(row);
    // The proxy is compared too, because after a new list the same row number can stand for
    // another mark.
    if (row != m_editorRow || m_editorCell->objectValue() != proxy) {
        if (proxy && m_editorCell->objectValue() != proxy)
            m_editorCell->setObjectValue(proxy);
        m_editorRow = proxy ? row : -1;
        // The delegate must know the covered row so as not to paint its text beneath the cell. The
        // repaint brings back the row just uncovered.
        m_delegate->setCoveredRow(m_editorRow);
        m_table->viewport()->update();
    }
    placeEditorCell();
}

void MacMarksTableViewController::tableViewRowsMoved()
{
    // Notes wrap at the list's width: another width measures them again.
    if (m_table && m_table->viewport()->width() != m_measuredWidth) {
        // Stored before the new layout, which calls back here through updateGeometries; with the
        // width already noted, that call does not start another round.
        m_measuredWidth = m_table->viewport()->width();
        bool measured = false;
        for (double &height : m_heights) {
            measured = measured || height >= 0;
            height = -1.0;
        }
        // With no height measured so far there is nothing outdated to lay out again.
        if (measured) {
            std::weak_ptr<int> alive = m_alive;
            // Laid out later because this call can come from inside the table's own layout, which
            // must not be re-entered.
            pf::DispatchQueue::main()->async([this, alive] {
                if (!alive.expired() && m_table)
                    m_table->noteHeightOfRowsChanged();
            });
        }
    }
    placeEditorCell();
}

void MacMarksTableViewController::placeEditorCell()
{
    if (!m_editorCell || !m_table)
        return;
    // Also covers the -2 set while a new list is taken over, so the cell is never placed on a row
    // that does not exist.
    if (m_editorRow < 0 || m_editorRow >= m_model->rowCount()) {
        m_editorCell->hide();
        return;
    }
    const QRect rect = m_table->visualRect(m_model->index(m_editorRow));
    // One pixel shorter than the row, which leaves the separator line at its bottom visible.
    m_editorCell->setGeometry(rect.adjusted(0, 0, 0, -1));
    m_editorCell->show();
}

// ---- the Segue pane ----

void MacMarksTableViewController::doShowSegueEditorAnimated(bool animated)
{
    // Before the view is loaded there is nothing to resize; the stored flag is applied by
    // loadView.
    if (!m_segueEditorHeightConstraint || !m_segueContainerHeightConstraint)
        return;
    // The switcher and its editors are made when the pane first opens: most
    // songs never use Segue.
    if (m_showSegueEditor && m_segueContainerView && !m_segueContainerView->findChild<QWidget *>()) {
        QWidget *switcher = segueSwitcherViewController()->view();
        switcher->setParent(m_segueContainerView);
        CVLLayout::pinToAllEdges(switcher);
        switcher->show();
        // Takes the switcher's preferred height within 150 to 300: a hint of 210 is kept, 90
        // becomes 150 and 400 becomes 300.
        m_segueContainerHeightConstraint->setConstant(
            std::clamp(switcher->sizeHint().height(), kSegueContainerHeight, 2 * kSegueContainerHeight));
    }
    const double height = m_showSegueEditor ? m_segueContainerHeightConstraint->constant() : 0.0;
    // Compared with the last requested height, not the constraint's present value, which may still
    // be on its way during a slide.
    if (height == m_segueEditorHeight)
        return;
    m_segueEditorHeight = height;
    if (animated)
        pf::ui::AnimationContext::animate(m_segueEditorHeightConstraint, "constant", height);
    else
        m_segueEditorHeightConstraint->setConstant(height);
}

void MacMarksTableViewController::setShowSegueEditor(bool show, bool animated)
{
    if (show == m_showSegueEditor)
        return;
    // Any actual switch cancels the note that Segue opened the pane by itself, so a pane the user
    // reopened stays open when Segue goes off. segueChanged sets the flag again after its own
    // call.
    m_didAutomaticallyShowSegueEditor = false;
    willChangeValueForKey(u"showSegueEditor");
    m_showSegueEditor = show;
    didChangeValueForKey(u"showSegueEditor");
    if (m_segueButton && m_segueButton->isChecked() != show) {
        // Keeps the button's toggled signal from calling this method again.
        const QSignalBlocker quiet(m_segueButton);
        m_segueButton->setChecked(show);
    }
    if (!animated) {
        doShowSegueEditorAnimated(false);
        // The list's visible part has a new size, so the current mark is selected and scrolled to
        // again.
        selectCurrentAudiomarkAndScroll(true);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    CVLMacUIView::animateWithDuration(
        kSegueSlideDuration,
        [this, alive] {
            if (!alive.expired())
                doShowSegueEditorAnimated(true);
        },
        [this, alive](bool) {
            // The slide can end after the controller is gone, so the token is checked before any
            // member is used.
            if (alive.expired())
                return;
            if (didSetView())
                view()->update();
            selectCurrentAudiomarkAndScroll(true);
        });
}

void MacMarksTableViewController::segueChanged()
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Rows with changes get a new height when Segue goes on and also when it goes off, since
    // measuredRowHeight counts the changes only while it is on.
    QList<int> rows;
    if (m_model)
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (const Proxy proxy = m_model->proxyAtRow(row); !proxy->segueChanges().isEmpty() || proxy->segueRows())
                rows.append(row);
    if (!rows.isEmpty())
        tableViewNoteHeightOfRowsWithIndexesChangedNotAnimated(rows);
    if (playback->segue() && !m_showSegueEditor) {
        setShowSegueEditor(true, true);
        // Set after the call, because setShowSegueEditor clears it.
        m_didAutomaticallyShowSegueEditor = true;
    } else if (!playback->segue() && m_didAutomaticallyShowSegueEditor) {
        // Only Segue going off closes what it opened: a repeated report of
        // Segue on must not fold the pane away.
        setShowSegueEditor(false, true);
    }
}

// ---- the selection mode ----

void MacMarksTableViewController::setModeBit(bool &stored, const QString &key, bool on, quint64 bit)
{
    // Stores one mode switch, shows it in the check boxes and passes it to playback. Observers
    // hear only of an actual change, while boxes and playback are brought into line even without
    // one.
    if (stored != on) {
        willChangeValueForKey(key);
        stored = on;
        didChangeValueForKey(key);
    }
    for (QCheckBox *box : {m_autoPlayButton.data(), m_playNextButton.data()})
        if (box) {
            // Without the blocker, setting a box from code would call back into the setter through
            // toggled.
            const QSignalBlocker quiet(box);
            box->setChecked(box == m_autoPlayButton ? m_autoPlayEnabled : m_playNextEnabled);
        }
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Changes just the one bit and leaves the rest of the mode alone. Writing only on a difference
    // also ends the circle in which playback reports the new mode and setupMarkSelectionMode comes
    // back here.
    const quint64 mode = playback->markSelectionMode();
    if (!on && (mode & bit))
        playback->setMarkSelectionMode(mode & ~bit);
    else if (on && !(mode & bit))
        playback->setMarkSelectionMode(mode | bit);
}

void MacMarksTableViewController::setAutoPlayEnabled(bool on)
{
    setModeBit(m_autoPlayEnabled, QStringLiteral("autoPlayEnabled"), on, kAutoPlayBit);
}

void MacMarksTableViewController::setPlayNextEnabled(bool on)
{
    setModeBit(m_playNextEnabled, QStringLiteral("playNextEnabled"), on, kPlayNextBit);
}

void MacMarksTableViewController::setupMarkSelectionMode()
{
    const auto playback = audioPlaybackController();
    // Without playback the mode counts as 0, which switches both options off.
    const quint64 mode = playback ? playback->markSelectionMode() : 0;
    setAutoPlayEnabled(mode & kAutoPlayBit);
    setPlayNextEnabled(mode & kPlayNextBit);
}
