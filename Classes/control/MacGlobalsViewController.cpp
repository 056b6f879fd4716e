/*
 * Fills the pane once in loadView and afterwards only brings its widgets up to date through
 * refresh, which runs at the end of loading, after each toggle of the switch and on each
 * states-changed notification from the binder. A toggle writes to the hot keys controller, and
 * refresh then reads controller and binder back, so what the pane shows comes from them and not
 * from the click. Controller and binder are held weakly and locked anew at each use. The widget
 * accessors load the view first, while refresh returns at once as long as there is no switch.
 */
#include "MacGlobalsViewController.h"

#include "CVLBundleStrings.h"
#include "HotkeyBinder.h"
#include "NotificationCenter.h"
#include "ShortcutRecorder.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace globalspane {

// The key is read as Latin-1 and the English text as UTF-8, so only the English text may hold
// characters beyond Latin-1.
QString text(const char *key, const char *english)
{
    return CVLBundleStrings::localizedString(QString::fromLatin1(key), QString::fromUtf8(english),
                                             QStringLiteral("Localizable"));
}

} // namespace globalspane

using pf::hotkeys::HotkeyBinder;
using pf::hotkeys::HotkeySession;
using pf::hotkeys::HotkeyState;

MacGlobalsViewController::MacGlobalsViewController() = default;

MacGlobalsViewController::~MacGlobalsViewController()
{
    // Undoes the addObserver of loadView, which registered under this same pointer.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<MacGlobalHotkeysController> MacGlobalsViewController::hotkeysController()
{
    // A controller that was set but has since been destroyed is replaced here by the shared one,
    // so whoever sets one must keep it alive.
    auto controller = m_hotkeys.lock();
    if (!controller) {
        controller = MacGlobalHotkeysController::sharedGlobalHotkeysController();
        m_hotkeys = controller;
    }
    return controller;
}

void MacGlobalsViewController::setHotkeysController(const std::shared_ptr<MacGlobalHotkeysController> &controller)
{
    // Swaps the pointer only. The row count and the key and defaults of each recorder are taken
    // from the controller while loadView runs, so a controller must be set before the view loads
    // for its actions to be listed.
    m_hotkeys = controller;
}

int MacGlobalsViewController::numberOfRowsInTableView()
{
    const auto controller = hotkeysController();
    // Without a controller the table gets no rows instead of failing.
    return controller ? int(controller->numberOfActions()) : 0;
}

QTableWidget *MacGlobalsViewController::tableView()
{
    loadViewIfNeeded();
    return m_table;
}

QCheckBox *MacGlobalsViewController::enableSwitch()
{
    loadViewIfNeeded();
    return m_switch;
}

QLabel *MacGlobalsViewController::availabilityLabel()
{
    loadViewIfNeeded();
    return m_availability;
}

ShortcutRecorder *MacGlobalsViewController::recorderAtRow(int row)
{
    // Calling tableView() first loads the view, so m_table is set by the time it is used. A row
    // outside the table has no cell widget and gives null.
    QWidget *cell = tableView() ? m_table->cellWidget(row, 1) : nullptr;
    // The cell is a plain wrapper made by viewForTableColumn with the recorder as its direct
    // child, so the search need not go deeper.
    return cell ? cell->findChild<ShortcutRecorder *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget *MacGlobalsViewController::viewForTableColumn(const QString &column, int row)
{
    const auto controller = hotkeysController();
    // Made without a parent: the table takes ownership when loadView hands the cell to
    // setCellWidget. A column name that is neither of the two known ones yields an empty cell.
    auto *cell = new QWidget;
    cell->setObjectName(column);
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(6, 3, 6, 3);
    if (column == kActionColumn) {
        // One line: the column grows with the longest title (a longer translation too).
        auto *field = new QLabel(controller ? controller->titleForActionAtIndex(row) : QString(), cell);
        layout->addWidget(field);
    } else if (column == kHotkeyColumn) {
        auto *recorder = new ShortcutRecorder(controller ? controller->defaults() : nullptr, cell);
        recorder->setAssociatedUserDefaultsKey(controller ? controller->userDefaultsKeyForActionAtIndex(row)
                                                          : QString());
        // The title stands in another cell, so the editor carries it as its description to tell
        // assistive tools which action the shortcut belongs to.
        if (controller)
            recorder->editor()->setAccessibleDescription(controller->titleForActionAtIndex(row));
        layout->addWidget(recorder);
    }
    return cell;
}

void MacGlobalsViewController::loadView()
{
    // Taken before the observer is added below, which names this binder as the object to listen
    // to.
    m_binder = HotkeyBinder::sharedBinder();
    QWidget *pane = makePaneView(globalspane::text("Globals", "Globals"));
    // The cast is unchecked: it relies on makePaneView giving the pane a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(pane->layout());
    m_switch = new QCheckBox(globalspane::text("Enable global hot keys", "Enable global hot keys"), pane);
    m_switch->setObjectName(QStringLiteral("enableGlobalHotkeys"));
    m_availability = new QLabel(pane);
    m_availability->setWordWrap(true);
    m_availability->setAccessibleName(
        globalspane::text("Global hot keys availability", "Global hot keys availability"));
    // The number of rows is fixed here, and row numbers double as action indexes. Column 0 holds
    // the title and column 1 the recorder, which recorderAtRow and refresh count on.
    m_table = new QTableWidget(numberOfRowsInTableView(), 2, pane);
    m_table->setAccessibleName(globalspane::text("Global Hot Keys", "Global Hot Keys"));
    auto *actionHeader = new QTableWidgetItem(globalspane::text("Action", "Action"));
    // The identifier travels with the header because the visible text changes with the language.
    actionHeader->setData(Qt::UserRole, kActionColumn);
    auto *hotkeyHeader = new QTableWidgetItem(globalspane::text("Hot Key", "Hot Key"));
    hotkeyHeader->setData(Qt::UserRole, kHotkeyColumn);
    m_table->setHorizontalHeaderItem(0, actionHeader);
    m_table->setHorizontalHeaderItem(1, hotkeyHeader);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < m_table->rowCount(); ++row) {
        m_table->setCellWidget(row, 0, viewForTableColumn(kActionColumn, row));
        m_table->setCellWidget(row, 1, viewForTableColumn(kHotkeyColumn, row));
    }
    // Must follow the loop above, since the row heights come from the cell widgets.
    m_table->resizeRowsToContents();
    layout->addWidget(m_switch);
    layout->addWidget(m_availability);
    layout->addWidget(m_table, 1);
    setView(pane);

    // The connection and the observer hold the pane weakly, so neither keeps it alive, and a call
    // that comes after its end does nothing.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    QObject::connect(m_switch, &QCheckBox::toggled, m_switch, [weak](bool on) {
        const auto self = std::static_pointer_cast<MacGlobalsViewController>(weak.lock());
        if (!self)
            return;
        // Setting the switch binds or unbinds every key again, so a value the controller already
        // has is not sent.
        if (const auto controller = self->hotkeysController(); controller && controller->enableGlobalHotkeys() != on)
            controller->setEnableGlobalHotkeys(on);
        // Puts the box back to the controller's value should that differ from what was clicked.
        self->refresh();
    });
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const pf::Notification &) {
            if (const auto self = std::static_pointer_cast<MacGlobalsViewController>(weak.lock()))
                self->refresh();
        },
        HotkeyBinder::kStatesChangedNotification, m_binder.lock().get());
    // Comes last because refresh uses the switch, the label and the table.
    refresh();
}

void MacGlobalsViewController::refresh()
{
    if (!m_switch)
        return;
    const auto controller = hotkeysController();
    const auto binder = m_binder.lock();
    // A binder that no longer exists counts as unavailable.
    const bool available = binder && binder->isAvailable();
    QString note;
    if (!available)
        note = globalspane::text(
            "GlobalHotkeysNeedX11",
            "Global hot keys need an X11 session. This session offers no way for Practyx to receive keys "
            "while another application is in front, so they stay off.");
    else if (HotkeyBinder::currentSession() == HotkeySession::XWayland)
        note =
            globalspane::text("GlobalHotkeysXWayland",
                              "In this Wayland session the keys reach Practyx only while an X11 window is in front.");
    m_availability->setText(note);
    m_availability->setVisible(!note.isEmpty());
    {
        // setChecked would emit toggled on a change, and its handler would call refresh again from
        // inside this one.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(controller && controller->enableGlobalHotkeys());
    }
    // Only the box is disabled. A stored "on" without an X11 session therefore shows as checked
    // but greyed out.
    m_switch->setEnabled(available);
    const QString inUse = globalspane::text("In use by another program", "In use by another program");
    for (int row = 0; row < m_table->rowCount(); ++row) {
        ShortcutRecorder *recorder = recorderAtRow(row);
        if (!recorder)
            continue;
        recorder->refresh();
        const bool taken =
            binder && binder->stateForDefaultsKey(recorder->associatedUserDefaultsKey()) == HotkeyState::InUse;
        // A note is touched only when the key is taken or when the note is this pane's own text,
        // so any other text in the recorder's note stays.
        if (taken || recorder->noteLabel()->text() == inUse) {
            // Read before setNote can change it. A hidden note on a key now taken gives shown
            // false and taken true, so the row is measured again; on the next refresh both are
            // true and the height stays.
            const bool shown = !recorder->noteLabel()->isHidden();
            recorder->setNote(taken ? inUse : QString());
            // A note makes the row taller, its going shorter again.
            if (shown != taken)
                m_table->setRowHeight(row, std::max(m_table->cellWidget(row, 0)->sizeHint().height(),
                                                    m_table->cellWidget(row, 1)->sizeHint().height()));
        }
    }
}
