// The lists and the chooser of the presets window (declared with the window).
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLControllers.h"
#include "CVLEqualizerPreset.h"
#include "CVLKVOManager.h"
#include "CVLMacUIView.h"
#include "CVLTableViews.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Format.h"
#include "MacEqualizerPresetsWindowController.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NSView_CVLEnhancements.h"
#include "PRPAlertView.h"
#include "Predicate.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <climits>

namespace presetlists {

QString text(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// The result may be null, so callers that read from the preset check it first.
std::shared_ptr<CVLEqualizerPreset> presetOf(const QVariant &object)
{
    return pf::objectFromVariant<CVLEqualizerPreset>(object);
}

// Runs a block when the watched widget changes its size.
class ResizeWatcher : public QObject {
public:
    // The parent owns the watcher, so the block must stay callable for as long as that parent
    // lives.
    ResizeWatcher(QObject *parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt has already given the widget its new geometry when this event arrives, so the block
        // can read the new width. The event is still passed on afterwards, and the widget handles
        // its own resize.
        if (event->type() == QEvent::Resize && m_resized)
            m_resized();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_resized;
};

// The keyboard in a list: Up and Down move the selection, Return loads the
// selected preset, F2 edits its name, Delete and Backspace delete.
class ListKeys : public QObject {
public:
    ListKeys(QObject *parent, MacEqualizerPresetsViewController *list) : QObject(parent), m_list(list) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true swallows a key the list has dealt with, so the scroll area does not also
        // scroll on Up or Down. Only the key code is handed over; modifiers do not reach
        // handleKey().
        if (event->type() == QEvent::KeyPress && m_list->handleKey(static_cast<QKeyEvent *>(event)->key()))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    // Not owned, and used without a check: the list must outlive the scroll area this filter is
    // installed on.
    MacEqualizerPresetsViewController *m_list;
};

} // namespace presetlists

// ---- one list ----

MacEqualizerPresetsViewController::MacEqualizerPresetsViewController(bool userDefinedPresets)
    : m_userDefinedPresets(!userDefinedPresets), m_presetsArrayController(std::make_shared<ArrayController>()),
      m_kvoManager(CVLKVOManager::kvoManager())
{
    // An empty selection is a valid state here: selectPresetBasisAndEdit() clears the selection
    // when there is no basis.
    m_presetsArrayController->setAvoidsEmptySelection(false);
    // Newly inserted presets do not take the selection by themselves. A preset added with the
    // button is selected by editAddedPreset() once it has become the basis.
    m_presetsArrayController->setSelectsInsertedObjects(false);
    // The initializer stored the opposite value on purpose. With the same value this call would
    // return at its equality test, no filter would be set, and the list would show both kinds of
    // presets.
    setUserDefinedPresets(userDefinedPresets);
    m_reenableTimer.setSingleShot(true);
    m_reenableTimer.setInterval(kRowEditingDelayMilliseconds);
    // The timer is a member, so it cannot fire after the list it captures is gone.
    QObject::connect(&m_reenableTimer, &QTimer::timeout, [this] { reenableRowEditing(); });
}

MacEqualizerPresetsViewController::~MacEqualizerPresetsViewController()
{
    m_kvoManager->removeAllKvos();
    m_presetsArrayController->unbindContentArray();
}

// Chooses which presets the list shows by replacing the filter of the array controller. The
// content itself stays bound to the full preset list, so both lists can share one source. If the
// predicate cannot be built, the previous filter stays.
void MacEqualizerPresetsViewController::setUserDefinedPresets(bool userDefined)
{
    if (userDefined == m_userDefinedPresets)
        return;
    m_userDefinedPresets = userDefined;
    // Rows of one kind only: the user's own presets, or the shipped ones.
    auto predicate = pf::Predicate::predicateWithFormat(QStringLiteral("modifiable == %@"), {QVariant(userDefined)});
    if (predicate)
        m_presetsArrayController->setFilterPredicate(*predicate);
}

// Moves the list to another controller: drops the observations on the old one, watches the basis
// of the new one, rebinds the content and tells the existing rows. A null controller, or one
// without config data, leaves an empty list.
void MacEqualizerPresetsViewController::setupEqualizerController(const std::shared_ptr<EqualizerController> &controller)
{
    // The controller is held weakly, so one that has been destroyed compares as null here.
    if (controller == m_equalizerController.lock())
        return;
    // Only the observations on the old controller go. Those that loadView() made on the array
    // controller must stay, because they keep the rows up to date.
    if (const auto old = m_equalizerController.lock())
        m_kvoManager->removeAllKvosForObject(old);
    m_equalizerController = controller;
    const auto config = controller ? controller->configData() : nullptr;
    if (controller) {
        const std::weak_ptr<pf::Object> weak = weak_from_this();
        // This is the second trigger for editing a new preset, next to tableViewDidAddRows();
        // whichever comes when the basis is listed does the work. For ordinary basis changes
        // editAddedPreset() does nothing, as m_addedPreset is not set. The block holds the list
        // weakly since it is delivered later on the main queue.
        m_kvoManager->addKvoWithObject(
            controller, this, QStringLiteral("equalizerPresetBasis"), 0, CVLKVOBlockMethodMainAsync, nullptr,
            [weak](auto &, auto &, auto &, auto &) {
                if (auto self = std::static_pointer_cast<MacEqualizerPresetsViewController>(weak.lock()))
                    self->editAddedPreset();
            });
    }
    // The old binding goes first in every case, so that a list left without config data does not
    // keep following the previous one.
    m_presetsArrayController->unbindContentArray();
    if (config)
        m_presetsArrayController->bindContentArray(config, QStringLiteral("equalizerPresets"));
    else
        m_presetsArrayController->setContent({});
    // Rows that exist already are updated here; rows made later get the controller in
    // rebuildRows().
    for (const auto &row : std::as_const(m_rows))
        if (row)
            row->setEqualizerController(controller);
}

// Builds the table as a scroll area around a container with one widget per preset, then starts the
// observations that fill it. The layout has to exist before those observations, as rebuildRows()
// returns early without it.
void MacEqualizerPresetsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(m_userDefinedPresets ? QStringLiteral("userDefinedPresets")
                                             : QStringLiteral("predefinedPresets"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new QScrollArea(view);
    m_tableView->setObjectName(QStringLiteral("presetsTable"));
    // The container follows the viewport width, and with the horizontal bar switched off long
    // descriptions must wrap. The row heights in rowHeightForDetails() are computed for just that
    // width.
    m_tableView->setWidgetResizable(true);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setFocusPolicy(Qt::StrongFocus);
    // The scroll area is both the watched object and the parent, so the filter is deleted with it.
    m_tableView->installEventFilter(new presetlists::ListKeys(m_tableView, this));
    m_tableView->setAccessibleName(m_userDefinedPresets ? presetlists::text(QStringLiteral("User Defined Presets"))
                                                        : presetlists::text(QStringLiteral("Predefined Presets")));
    m_rowsContainer = new QWidget;
    m_rowsContainer->setBackgroundRole(QPalette::Base);
    m_rowsContainer->setAutoFillBackground(true);
    m_rowsLayout = new QVBoxLayout(m_rowsContainer);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(1);
    // The stretch stays the last item and takes up the spare height, which keeps a short list
    // packed at the top. Rows are inserted in front of it.
    m_rowsLayout->addStretch(1);
    m_tableView->setWidget(m_rowsContainer);
    // The viewport is watched, not the scroll area: its width also changes when the vertical
    // scroll bar appears or goes, and then the descriptions wrap differently.
    m_tableView->viewport()->installEventFilter(
        new presetlists::ResizeWatcher(m_tableView, [this] { relayoutRows(); }));
    layout->addWidget(m_tableView, 1);
    // The shipped presets are neither added nor deleted here.
    if (m_userDefinedPresets) {
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(4, 2, 4, 4);
        m_addPresetButton = new QPushButton(QStringLiteral("+"), view);
        m_addPresetButton->setFixedWidth(32);
        m_addPresetButton->setObjectName(QStringLiteral("addPresetButton"));
        m_addPresetButton->setFlat(true);
        m_addPresetButton->setAccessibleName(presetlists::text(QStringLiteral("Add Preset")));
        m_addPresetButton->setToolTip(presetlists::text(QStringLiteral("Add a preset from the current filters.")));
        m_delPresetButton = new QPushButton(QStringLiteral("−"), view);
        m_delPresetButton->setFixedWidth(32);
        m_delPresetButton->setObjectName(QStringLiteral("delPresetButton"));
        m_delPresetButton->setFlat(true);
        m_delPresetButton->setAccessibleName(presetlists::text(QStringLiteral("Delete Preset")));
        m_delPresetButton->setToolTip(presetlists::text(QStringLiteral("Delete the selected presets.")));
        QObject::connect(m_addPresetButton, &QPushButton::clicked, view, [this] { addButtonPressed(); });
        QObject::connect(m_delPresetButton, &QPushButton::clicked, view, [this] { delButtonPressed(); });
        buttons->addWidget(m_addPresetButton);
        buttons->addWidget(m_delPresetButton);
        buttons->addStretch(1);
        layout->addLayout(buttons);
    }
    setView(view);
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // The initial option asks for one call with the present content, so presets that were bound
    // before the view was loaded get their rows too. Later calls follow each change of the
    // filtered list.
    m_kvoManager->addKvoWithObject(
        m_presetsArrayController, this, QStringLiteral("arrangedObjects"), pf::KeyValueObservingOptionInitial,
        CVLKVOBlockMethodMainAsync, nullptr, [weak](auto &, auto &, auto &, auto &) {
            if (auto self = std::static_pointer_cast<MacEqualizerPresetsViewController>(weak.lock()))
                self->rebuildRows();
        });
    // No initial call is needed here, because rebuildRows() ends by showing the selection.
    m_kvoManager->addKvoWithObject(m_presetsArrayController, this, QStringLiteral("selectionIndexes"), 0,
                                   CVLKVOBlockMethodMainAsync, nullptr, [weak](auto &, auto &, auto &, auto &) {
                                       if (auto self =
                                               std::static_pointer_cast<MacEqualizerPresetsViewController>(weak.lock()))
                                           self->showSelection();
                                   });
}

// Brings the row widgets in line with the arranged presets, position by position. Going from 5
// presets to 3 deletes the last two widgets and gives the other three their presets; going from 3
// to 5 keeps three and makes two.
void MacEqualizerPresetsViewController::rebuildRows()
{
    if (!m_rowsLayout)
        return;
    const QVariantList arranged = m_presetsArrayController->arrangedObjects();
    // Counted before rows are removed or added, so that the test at the end can tell whether the
    // list has grown.
    const int before = int(m_rows.size());
    // Rows are kept where they still show the same preset, so that an entry
    // being typed survives a change elsewhere in the list.
    while (m_rows.size() > arranged.size())
        delete m_rows.takeLast().data();
    const auto controller = m_equalizerController.lock();
    for (int row = 0; row < arranged.size(); ++row) {
        const auto preset = presetlists::presetOf(arranged.at(row));
        // The entries are guarded pointers: a cell that was deleted elsewhere leaves a null entry,
        // which is filled again in place.
        if (row >= m_rows.size() || !m_rows.at(row)) {
            auto *cell = new CVLMacEqualizerPresetTableCellView(this, row, m_rowsContainer);
            cell->setEqualizerController(controller);
            if (m_userDefinedPresets) {
                cell->presetNameField()->setToolTip(
                    presetlists::text(QStringLiteral("Click to edit the preset name.")));
                cell->presetDescriptionField()->setToolTip(
                    presetlists::text(QStringLiteral("Click to edit the preset description.")));
            }
            // The layout index equals the row number, which also keeps the new cell in front of
            // the closing stretch.
            m_rowsLayout->insertWidget(row, cell);
            if (row < m_rows.size())
                m_rows[row] = cell;
            else
                m_rows.append(cell);
        }
        // A row is left alone only if it shows this very preset and is being edited. Other rows
        // are set again even with the same preset, so changed texts appear; a row that now stands
        // for another preset is replaced even during an edit.
        if (m_rows.at(row)->objectValue() != preset || !m_rows.at(row)->isEditing())
            m_rows.at(row)->setObjectValue(preset);
    }
    // The steps below need the finished rows: the image blocks look cells up by row number, the
    // heights are set on each cell, and cells made just now do not show the selection yet.
    observeImages(arranged);
    relayoutRows();
    showSelection();
    if (m_rows.size() > before || m_addedPreset)
        tableViewDidAddRows();
}

// A picture that could not be read is drawn again in the background: the
// row shows it once it is there.
void MacEqualizerPresetsViewController::observeImages(const QVariantList &presets)
{
    // Each block keeps the row number it was registered with, and a rebuild can move presets to
    // other rows. All image observations are therefore dropped and made anew, or a finished
    // picture would refresh the wrong row.
    for (const auto &preset : std::as_const(m_observedPresets))
        m_kvoManager->removeKvoForObjectAndKeyPath(preset, QStringLiteral("image"));
    m_observedPresets.clear();
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    for (int row = 0; row < presets.size(); ++row) {
        const pf::ObjectRef preset = pf::objectFromVariant(presets.at(row));
        if (!preset)
            continue;
        // Remembered so that the next rebuild can remove the observation even if the preset has
        // left the list by then.
        m_observedPresets << preset;
        m_kvoManager->addKvoWithObject(preset, this, QStringLiteral("image"), 0, CVLKVOBlockMethodMainAsync, nullptr,
                                       [weak, row](auto &, auto &, auto &, auto &) {
                                           auto self =
                                               std::static_pointer_cast<MacEqualizerPresetsViewController>(weak.lock());
                                           if (auto *cell = self ? self->rowView(row) : nullptr)
                                               cell->refreshImage();
                                       });
    }
}

// Heights depend on how the descriptions wrap, so this runs after each rebuild and whenever the
// viewport changes its size.
void MacEqualizerPresetsViewController::relayoutRows()
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row))
            m_rows.at(row)->setFixedHeight(heightOfRow(row));
}

void MacEqualizerPresetsViewController::tableViewDidAddRows()
{
    if (!m_addedPreset)
        return;
    // The new preset becomes the basis after its row arrives (the store's
    // queue may answer later still: the basis observation tries again).
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // Put on the main queue so that rebuildRows() has returned before the selection moves and an
    // editor opens.
    pf::DispatchQueue::main()->async([weak] {
        if (auto self = std::static_pointer_cast<MacEqualizerPresetsViewController>(weak.lock()))
            self->editAddedPreset();
    });
}

void MacEqualizerPresetsViewController::editAddedPreset()
{
    // The flag is cleared only when the basis was found in this list. Until then it stays set, and
    // the next rebuild or basis change tries again.
    if (m_addedPreset && selectPresetBasisAndEdit(true))
        m_addedPreset = false;
}

// Paints the selection of the array controller onto the cells. The controller is the one source of
// truth; row numbers are positions in its arranged objects.
void MacEqualizerPresetsViewController::showSelection()
{
    const pf::IndexSet selected = m_presetsArrayController->selectionIndexes();
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row))
            m_rows.at(row)->setSelected(selected.contains(row));
}

int MacEqualizerPresetsViewController::numberOfRows() const
{
    return int(m_rows.size());
}

CVLMacEqualizerPresetTableCellView *MacEqualizerPresetsViewController::rowView(int row) const
{
    // A row out of range, such as the -1 for no selection, gives null, as does a cell that has
    // been deleted. Callers test for it.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).data() : nullptr;
}

// The rows come in ascending order, so the first entry is the topmost selected row; handleKey()
// relies on that.
QList<int> MacEqualizerPresetsViewController::selectedRows() const
{
    QList<int> rows;
    const pf::IndexSet selected = m_presetsArrayController->selectionIndexes();
    for (qsizetype i = 0; i < m_presetsArrayController->arrangedObjects().size(); ++i)
        if (selected.contains(i))
            rows << int(i);
    return rows;
}

QFont MacEqualizerPresetsViewController::detailsFont()
{
    // The small control size: 11 points where the regular one has 13.
    QFont font = QApplication::font();
    // Scales whatever the application font is: 13 points become 11, and 10 points become about
    // 8.5.
    font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    return font;
}

// Computes the height a row needs for its wrapped description. For a table 400 wide the text gets
// 400 - 110 = 290; if it wraps to a height of 28, the row needs 28 + 25 + 6 = 59, or the minimum
// height if that is larger.
int MacEqualizerPresetsViewController::rowHeightForDetails(const QString &details, int tableWidth)
{
    if (details.isEmpty())
        return kMinimumRowHeight;
    const QFontMetrics metrics(detailsFont());
    // Keeps the width positive in a very narrow table: 100 - 110 would be -10 and becomes 1.
    const int width = std::max(1, tableWidth - 110);
    // The huge height leaves the text free to wrap to as many lines as it needs; only the width
    // limits it.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap, details);
    return std::max(kMinimumRowHeight, bounds.height() + 25 + 6);
}

// A row that is out of range, or has no preset or no description, gets the minimum height.
int MacEqualizerPresetsViewController::heightOfRow(int row) const
{
    const QVariantList &arranged = m_presetsArrayController->arrangedObjects();
    if (row < 0 || row >= arranged.size())
        return kMinimumRowHeight;
    const auto preset = presetlists::presetOf(arranged.at(row));
    // Without a table view there is no width to measure, and 400 is assumed.
    const int width = m_tableView ? m_tableView->viewport()->width() : 400;
    return rowHeightForDetails(preset ? preset->detailsLocalized() : QString(), width);
}

// ---- editing guard ----

void MacEqualizerPresetsViewController::tableViewSelectionIsChanging()
{
    // From here until the timer fires, shouldEditRow() refuses. Otherwise the click that selects a
    // row could also open an editor in it.
    m_disableRowEditing = true;
}

void MacEqualizerPresetsViewController::tableViewSelectionDidChange()
{
    // Starting a running timer restarts it, so during quick selection changes the guard ends one
    // full delay after the last of them.
    m_reenableTimer.start();
}

void MacEqualizerPresetsViewController::reenableRowEditing()
{
    m_reenableTimer.stop();
    m_disableRowEditing = false;
}

// Gates editing by mouse. The shipped presets are never editable here, and a row number without a
// row is refused.
bool MacEqualizerPresetsViewController::shouldEditRow(int row) const
{
    return m_userDefinedPresets && !m_disableRowEditing && row >= 0 && row < m_rows.size();
}

// Works out the wanted selection from the modifiers and then either applies it or, if nothing
// changes, treats the press as a request to edit. A press therefore selects first, and only a
// later one edits. The arrow keys come through here too, without modifiers and without a field.
void MacEqualizerPresetsViewController::rowPressed(int row, Qt::KeyboardModifiers modifiers, QWidget *field)
{
    const pf::IndexSet before = m_presetsArrayController->selectionIndexes();
    pf::IndexSet wanted;
    // Toggles one row and keeps the others. Qt reports the Command key as ControlModifier on
    // macOS. This is tested before Shift, so both keys together toggle.
    if (modifiers & Qt::ControlModifier) {
        wanted = before;
        if (wanted.contains(row))
            wanted.remove(row);
        else
            wanted.add(row);
    } else if ((modifiers & Qt::ShiftModifier) && m_lastPressedRow >= 0) {
        wanted = before;
        // The range includes both ends and works in either direction: after a press on row 5,
        // Shift on row 2 adds 4 rows starting at 2. Rows selected before stay selected.
        wanted.addRange(std::min(row, m_lastPressedRow), std::abs(row - m_lastPressedRow) + 1);
    } else {
        wanted.add(row);
    }
    // Every press moves this anchor, Shift presses included, so the next range starts from the row
    // pressed last.
    m_lastPressedRow = row;
    if (wanted != before) {
        tableViewSelectionIsChanging();
        (void)m_presetsArrayController->setSelectionIndexes(wanted); // rows it holds
        // The selection observation arrives later on the main queue; drawing here shows the press
        // at once.
        showSelection();
        tableViewSelectionDidChange();
        // Leaving here keeps a press that changed the selection from editing as well. Past this
        // point the selection is unchanged, so a single selected row is the pressed one.
        return;
    }
    // A press on a field of the one selected row, once the guard is over, edits it.
    if (field && before.count() == 1 && shouldEditRow(row))
        if (auto *cell = rowView(row))
            cell->beginEditing(field);
}

// Returns true for each key the list claims, even if it had nothing to do, so that the scroll area
// does not act on it as well.
bool MacEqualizerPresetsViewController::handleKey(int key)
{
    const QList<int> selected = selectedRows();
    // With several rows selected the topmost one counts: with rows 2 and 4 selected, Down selects
    // row 3 alone.
    const int current = selected.isEmpty() ? -1 : selected.first();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // With no selection current is -1, so Down gives 0, and Up gives -2, which is raised to 0.
        // At the last row Down stays where it is.
        const int next = std::clamp(current + (key == Qt::Key_Up ? -1 : 1), 0, numberOfRows() - 1);
        if (numberOfRows() > 0 && next != current) {
            rowPressed(next, {}, nullptr);
            if (auto *cell = rowView(next))
                m_tableView->ensureWidgetVisible(cell, 0, 0);
        }
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a selection this passes -1, which the action rejects.
        tableViewDoubleClickAction(current);
        return true;
    case Qt::Key_F2:
        // An explicit key needs no guard against stray clicks, so this does not ask
        // shouldEditRow() and checks the kind of list itself.
        if (auto *cell = rowView(current); cell && m_userDefinedPresets)
            cell->beginEditing(cell->presetNameField());
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (m_userDefinedPresets)
            delButtonPressed();
        return true;
    default:
        return false;
    }
}

// ---- actions ----

bool MacEqualizerPresetsViewController::selectPresetBasisAndEdit(bool edit)
{
    // Selects the preset the controller currently uses as its basis, scrolls to it and, if asked,
    // opens its name for editing. The result says whether this list holds the basis; callers with
    // a newly added preset keep their flag while it is false.
    const auto controller = m_equalizerController.lock();
    const auto basis = controller ? controller->equalizerPresetBasis() : nullptr;
    if (!basis) {
        (void)m_presetsArrayController->setSelectionIndexes({}); // clearing is always taken
        showSelection();
        return false;
    }
    const qsizetype row = m_presetsArrayController->arrangedObjects().indexOf(pf::toVariant(basis));
    if (row < 0)
        return false;
    (void)m_presetsArrayController->setSelectedObjects({pf::toVariant(basis)}); // none when not listed
    // A following Shift press extends from the row selected here.
    m_lastPressedRow = int(row);
    showSelection();
    tableViewSelectionDidChange();
    if (m_tableView && row < m_rows.size() && m_rows.at(row)) {
        QWidget *cell = m_rows.at(row);
        // Cells added just now may not be placed yet; adjusting the container settles its layout
        // before the position of the cell is read.
        m_rowsContainer->adjustSize();
        const int middle = cell->y() + cell->height() / 2;
        // Puts the middle of the row in the middle of the viewport: a row at 300 with height 50
        // has its middle at 325, and a viewport 200 high scrolls to 225. The scroll bar limits
        // values beyond its range, so rows near the ends need no special case.
        m_tableView->verticalScrollBar()->setValue(middle - m_tableView->viewport()->height() / 2);
    }
    if (edit)
        if (auto *cell = rowView(int(row)))
            cell->beginEditing(cell->presetNameField());
    return true;
}

// Loads the preset at once when the current filters are saved, and asks first when loading would
// discard changes. Return on the keyboard comes here as well.
void MacEqualizerPresetsViewController::tableViewDoubleClickAction(int clickedRow)
{
    const QVariantList &arranged = m_presetsArrayController->arrangedObjects();
    const auto controller = m_equalizerController.lock();
    if (clickedRow < 0 || clickedRow >= arranged.size() || !controller)
        return;
    const auto preset = presetlists::presetOf(arranged.at(clickedRow));
    if (!preset)
        return;
    // The name is taken now, because the confirmation runs later and the row may show another
    // preset by then.
    const QString name = preset->name();
    if (!controller->equalizerPresetUnsaved()) {
        controller->equalizerLoadPresetNamed(name);
        return;
    }
    // Held weakly so that an open alert does not keep the controller alive; if it has gone by the
    // time of the answer, nothing is loaded.
    const std::weak_ptr<EqualizerController> weak = controller;
    PRPAlertView::showWithTitle(
        presetlists::text(QStringLiteral("Load Preset")),
        pf::format(presetlists::text(
                       QStringLiteral("Unsaved changes to the equalizer filters will be lost. Load preset '%@'?")),
                   preset->nameLocalized()),
        presetlists::text(QStringLiteral("Cancel")), {}, presetlists::text(QStringLiteral("OK")),
        [weak, name](const CVLAlertResult &) {
            if (const auto c = weak.lock())
                c->equalizerLoadPresetNamed(name);
        });
}

void MacEqualizerPresetsViewController::addButtonPressed()
{
    const auto controller = m_equalizerController.lock();
    if (!controller)
        return;
    // Set before the preset is made, so that a rebuild or basis change set off by the creation
    // already finds it. The new row is not handled here; tableViewDidAddRows() and the basis
    // observation take over.
    m_addedPreset = true;
    pf::Error error;
    if (!controller->equalizerCreateUserDefinedPresetFromCurrentFiltersError(&error)) {
        // Without this a later, unrelated basis change would open the name editor.
        m_addedPreset = false;
        PRPAlertView::showWithTitle(presetlists::text(QStringLiteral("Cannot Add Preset")),
                                    error.userInfo.value(kCVLEqualizerPresetErrorReasonKey).toString(),
                                    presetlists::text(QStringLiteral("OK")));
    }
}

void MacEqualizerPresetsViewController::delButtonPressed()
{
    const QVariantList selected = m_presetsArrayController->selectedObjects();
    const auto controller = m_equalizerController.lock();
    if (selected.isEmpty() || !controller)
        return;
    // The names are collected before the question is asked, so confirming deletes the presets that
    // were selected then, even if the selection has changed since.
    QStringList names;
    for (const QVariant &object : selected)
        if (const auto preset = presetlists::presetOf(object))
            names << preset->name();
    const auto first = presetlists::presetOf(selected.first());
    // A single preset is named in the question; for several a general wording is used.
    const QString message =
        selected.size() == 1 && first
            ? pf::format(presetlists::text(QStringLiteral("Permanently delete the preset named '%@'?")),
                         first->nameLocalized())
            : presetlists::text(QStringLiteral("Permanently delete the selected presets?"));
    const std::weak_ptr<EqualizerController> weak = controller;
    PRPAlertView::showWithTitle(presetlists::text(QStringLiteral("Delete Preset")), message,
                                presetlists::text(QStringLiteral("Cancel")), {},
                                presetlists::text(QStringLiteral("OK")), [weak, names](const CVLAlertResult &) {
                                    if (const auto c = weak.lock())
                                        for (const QString &name : names)
                                            c->equalizerRemovePresetNamed(name);
                                });
}

// ---- the chooser ----

MacEqualizerPresetsChooserViewController::MacEqualizerPresetsChooserViewController()
    : m_userList(std::make_shared<MacEqualizerPresetsViewController>(true)),
      m_predefinedList(std::make_shared<MacEqualizerPresetsViewController>(false))
{
}

MacEqualizerPresetsChooserViewController::~MacEqualizerPresetsChooserViewController() = default;

// Keeps the controller strongly, while the two lists hold it only weakly. Both lists are set up,
// not just the visible one, so switching between them needs no further loading.
void MacEqualizerPresetsChooserViewController::setEqualizerController(
    const std::shared_ptr<EqualizerController> &controller)
{
    if (controller == m_equalizerController)
        return;
    m_equalizerController = controller;
    m_userList->setupEqualizerController(controller);
    m_predefinedList->setupEqualizerController(controller);
}

void MacEqualizerPresetsChooserViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("MacEqualizerPresetsChooserViewController"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *buttons = new QHBoxLayout;
    m_predefinedButton = new QPushButton(presetlists::text(QStringLiteral("Predefined")), view);
    m_predefinedButton->setObjectName(QStringLiteral("predefinedButton"));
    m_userDefinedButton = new QPushButton(presetlists::text(QStringLiteral("User Defined")), view);
    m_userDefinedButton->setObjectName(QStringLiteral("userDefinedButton"));
    // The buttons are checkable but not in an exclusive group; setupButtons() sees to it that just
    // one is checked.
    for (QPushButton *b : {m_predefinedButton.data(), m_userDefinedButton.data()}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
    }
    QObject::connect(m_predefinedButton, &QPushButton::clicked, view, [this] { predefinedButtonPressed(); });
    QObject::connect(m_userDefinedButton, &QPushButton::clicked, view, [this] { userDefinedButtonPressed(); });
    buttons->addStretch(1);
    buttons->addWidget(m_predefinedButton);
    buttons->addWidget(m_userDefinedButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_containerView = new CVLMacUIView(view);
    m_containerView->setObjectName(QStringLiteral("presetsContainerView"));
    layout->addWidget(m_containerView, 1);
    // Has to come before setUserDefined() below, which switches lists only once a view is loaded.
    setView(view);
    // Covers the lists before their views are built. A list that already has this controller
    // returns at once, so the repetition costs nothing.
    m_userList->setupEqualizerController(m_equalizerController);
    m_predefinedList->setupEqualizerController(m_equalizerController);
    for (MacEqualizerPresetsViewController *list : {m_userList.get(), m_predefinedList.get()}) {
        // Both lists live in the container permanently and start hidden. Switching only shows and
        // hides them, so each keeps its rows and scroll position.
        NSView_CVLEnhancements::addAutoLayoutSubview(m_containerView, list->view());
        list->view()->hide();
    }
    // With no current list, setCurrentVC() cannot return early and has no old view to hide, so the
    // first list is simply shown.
    m_currentVC = nullptr;
    setUserDefined(false, false);
}

void MacEqualizerPresetsChooserViewController::setUserDefined(bool userDefined, bool animated)
{
    m_userDefined = userDefined;
    if (isViewLoaded())
        setCurrentVC(userDefined ? m_userList.get() : m_predefinedList.get(), animated);
    // Runs even if the list stays the same: a click flips a checkable button, so pressing the
    // chosen one again would otherwise leave it unchecked.
    setupButtons();
}

void MacEqualizerPresetsChooserViewController::setupButtons()
{
    if (m_predefinedButton)
        m_predefinedButton->setChecked(!m_userDefined);
    if (m_userDefinedButton)
        m_userDefinedButton->setChecked(m_userDefined);
}

void MacEqualizerPresetsChooserViewController::setCurrentVC(MacEqualizerPresetsViewController *list, bool animated)
{
    if (list == m_currentVC)
        return;
    QWidget *from = m_currentVC ? m_currentVC->view() : nullptr;
    QWidget *to = list->view();
    // A fade needs an outgoing view, so the first list is shown directly even if animation was
    // asked for.
    if (animated && from) {
        NSView_CVLEnhancements::transitionWithType(NSView_CVLEnhancements::TransitionType::Fade, from, to,
                                                   NSView_CVLEnhancements::TransitionDirection::FromRight,
                                                   kTransitionDuration);
    } else {
        if (from)
            from->hide();
        to->show();
    }
    m_currentVC = list;
}

// Shows the list that contains the current basis and selects it there. The way goes from the
// caller through the perform block of the preset, where its kind is read, and back to the main
// queue, where the widgets are changed.
void MacEqualizerPresetsChooserViewController::switchToListForPresetsBasis()
{
    const auto basis = m_equalizerController ? m_equalizerController->equalizerPresetBasis() : nullptr;
    const std::weak_ptr<pf::Object> weakSelf = weak_from_this();
    if (!basis) {
        pf::DispatchQueue::main()->async([weakSelf] {
            if (auto self = std::static_pointer_cast<MacEqualizerPresetsChooserViewController>(weakSelf.lock())) {
                // Nothing to select: whether a list held it does not matter.
                (void)self->m_userList->selectPresetBasisAndEdit(false);
                (void)self->m_predefinedList->selectPresetBasisAndEdit(false); // not listed: nothing
            }
        });
        return;
    }
    const std::weak_ptr<CVLEqualizerPreset> weakBasis = basis;
    // Only a plain bool leaves the block, so the main queue does not have to read the preset
    // itself. Chooser and preset are held weakly, and if either has gone the switch is dropped.
    basis->cvlPerformBlock([weakSelf, weakBasis] {
        const auto preset = weakBasis.lock();
        if (!preset)
            return;
        const bool modifiable = preset->modifiable().toBool();
        pf::DispatchQueue::main()->async([weakSelf, modifiable] {
            auto self = std::static_pointer_cast<MacEqualizerPresetsChooserViewController>(weakSelf.lock());
            if (!self)
                return;
            self->setUserDefined(modifiable);
            // Read once, so that the same answer decides both whether to edit and whether to clear
            // the flag. The flag is cleared only after the user list has found the basis.
            const bool added = self->addedPreset();
            if (self->m_userList->selectPresetBasisAndEdit(added) && added)
                self->setAddedPreset(false);
            // The basis is in one list only; the other one just lets its selection go.
            (void)self->m_predefinedList->selectPresetBasisAndEdit(false);
        });
    });
}

// The flag is kept by the user list alone, as only that list has a button for adding.
bool MacEqualizerPresetsChooserViewController::addedPreset() const
{
    return m_userList->addedPreset();
}

void MacEqualizerPresetsChooserViewController::setAddedPreset(bool added)
{
    m_userList->setAddedPreset(added);
}

// ---- the window ----

MacEqualizerPresetsWindowController::MacEqualizerPresetsWindowController() = default;
MacEqualizerPresetsWindowController::~MacEqualizerPresetsWindowController() = default;

namespace presetlists {
// Made once and never destroyed, as every shared object of the run: the
// window lives as long as the program. A static that owned it deleted its
// widgets after the application, with the program's statics (the crash at
// exit); deleting it earlier, at the application's end, also ended the
// equalizer controller the chooser holds strongly after the playback
// controller and the store it belongs to. Left alone, it goes with the process.
std::shared_ptr<MacEqualizerPresetsWindowController> &sharedWindow()
{
    static auto *window = new std::shared_ptr<MacEqualizerPresetsWindowController>;
    return *window;
}
} // namespace presetlists

const std::shared_ptr<MacEqualizerPresetsWindowController> &
MacEqualizerPresetsWindowController::sharedEqPresetsWindowController()
{
    // Main thread only, like every window: no other thread can race the making.
    auto &window = presetlists::sharedWindow();
    if (!window)
        window = std::make_shared<MacEqualizerPresetsWindowController>();
    return window;
}

// Returns null if the window has not been asked for yet. Unlike sharedEqPresetsWindowController()
// this never creates it, so callers must check.
std::shared_ptr<MacEqualizerPresetsWindowController>
MacEqualizerPresetsWindowController::existingSharedEqPresetsWindowController()
{
    return presetlists::sharedWindow();
}

// Made on first use, so a controller can be handed to the chooser before the window is loaded.
MacEqualizerPresetsChooserViewController &MacEqualizerPresetsWindowController::presetsChooserVC()
{
    if (!m_presetsChooserVC)
        m_presetsChooserVC = std::make_shared<MacEqualizerPresetsChooserViewController>();
    return *m_presetsChooserVC;
}

void MacEqualizerPresetsWindowController::loadWindow()
{
    // Without a parent and with the window flag this is a top-level window of its own.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("MacEqualizerPresetsWindowController"));
    window->setWindowTitle(presetlists::text(QStringLiteral("Equalizer Presets")));
    window->setAccessibleName(window->windowTitle());
    window->resize(460, 520);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *container = new QWidget(window);
    container->setObjectName(QStringLiteral("containerView"));
    layout->addWidget(container);
    // Asking for the chooser's view here brings both lists into being along with the window.
    NSView_CVLEnhancements::addAutoLayoutSubview(container, presetsChooserVC().view());
    setWindow(window);
}
