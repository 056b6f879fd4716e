/*
 * Lets the user switch MIDI on, pick its channel and map controllers to commands, handing each
 * change to the MIDI controller and then redrawing from it. loadView makes the widgets and
 * buildTable the rows, paired by index with the controller's commands; refresh and refreshRow fill
 * in whatever can change later. Changes to a command's label or conflict flag come in through
 * observeValueForKeyPath, which folds a burst of them into one refresh on the main queue. The
 * activity light is polled by a timer instead. Learning runs a sheet beside the controller's own
 * learning, and the end of either one ends the other.
 */
#include "MacMidiPreferencesViewController.h"

#include "AlertPresenter.h"
#include "CVLBundleStrings.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NSImage_CVLEnhancements.h"
#include "NSString_CVLDrawing.h"
#include "PRPAlertView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace midipane {

QString text(const char *key, const char *english)
{
    return CVLBundleStrings::localizedString(QString::fromUtf8(key), QString::fromUtf8(english),
                                             QStringLiteral("Localizable"));
}

// How long after the last received command the light stays lit: an age of 299 ms is lit, 300 ms is
// not. As the light is polled every 100 ms, it goes dark up to about 100 ms later than that.
constexpr qint64 kActivityMs = 300;
// One above Qt::UserRole, which the header items use for their column identifiers.
constexpr int kImageRole = Qt::UserRole + 1;

// Draws a command's picture in the colour of the text beside it, so it
// follows the appearance and the selection.
class CommandCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call must come first: it puts the item's foreground colour into the palette
        // that is read below. That is how the conflict colour set in refreshRow reaches the
        // picture as well as the text.
        QStyledItemDelegate::initStyleOption(option, index);
        // A command without a picture keeps the plain option, so its text is drawn with no gap for
        // an icon.
        const QImage image = index.data(kImageRole).value<QImage>();
        if (image.isNull())
            return;
        const bool selected = option->state & QStyle::State_Selected;
        const QColor colour = option->palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        option->icon = QIcon(QPixmap::fromImage(NSImage_CVLEnhancements::cvlImageWithColor(image, colour)));
        // The style draws the icon only when this feature flag is set.
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
};

} // namespace midipane

using midipane::text;

MacMidiPreferencesViewController::MacMidiPreferencesViewController() = default;

MacMidiPreferencesViewController::~MacMidiPreferencesViewController()
{
    // Walks the commands noted in buildTable, not those of the current controller, which may have
    // been replaced or destroyed since. Commands that are gone need no removal. The two keys must
    // match the ones registered there.
    for (const auto &weak : std::as_const(m_observed))
        if (const auto command = weak.lock()) {
            command->removeObserver(this, QStringLiteral("label"));
            command->removeObserver(this, QStringLiteral("inConflict"));
        }
}

std::shared_ptr<PractyxMidiController> MacMidiPreferencesViewController::midiController()
{
    // An unset or expired pointer falls back to the shared controller, which is then remembered
    // for later calls.
    auto controller = m_midi.lock();
    if (!controller) {
        controller = PractyxMidiController::sharedPractyxMidiController();
        m_midi = controller;
    }
    return controller;
}

void MacMidiPreferencesViewController::setMidiController(const std::shared_ptr<PractyxMidiController> &controller)
{
    // Neither the rows nor the observers are rebuilt here: they stay with the commands the table
    // was built from, so set the controller before the view loads.
    m_midi = controller;
}

QString MacMidiPreferencesViewController::helpAddress()
{
    // The English text passed along is empty. When the result is empty too, loadView hides the
    // Help button.
    return CVLBundleStrings::localizedString(QStringLiteral("MIDI Help Address"), QString(),
                                             QStringLiteral("Localizable"));
}

bool MacMidiPreferencesViewController::midiSystemAvailable()
{
    // A backend that is already in place answers for itself; only without one is the computer
    // asked.
    if (const auto backend = pf::midi::MidiBusClient::backend())
        return backend->isSystem();
    return pf::midi::MidiBusClient::systemMidiAvailable();
}

QString MacMidiPreferencesViewController::toolTipForCell(const QString &column, int row)
{
    const auto controller = midiController();
    // A row without a command gives an empty tooltip, so callers need not check the range first.
    if (!controller || row < 0 || row >= controller->midiCommands().size())
        return {};
    const auto &command = controller->midiCommands()[row];
    if (column == kControllerColumn) {
        // Only the low byte picks the label: a value of 0x141 gives 0x41, which is entry 65. A
        // list too short for the index gives an empty tooltip.
        const int index = command->controller() & 0xFF;
        const QStringList &labels = controller->midiControllerLabels();
        return index < labels.size() ? labels[index] : QString();
    }
    if (column == kCommandColumn)
        return command->commandDescription();
    return {};
}

QTableWidget *MacMidiPreferencesViewController::tableView()
{
    loadViewIfNeeded();
    return m_table;
}

QCheckBox *MacMidiPreferencesViewController::enableSwitch()
{
    loadViewIfNeeded();
    return m_switch;
}

QComboBox *MacMidiPreferencesViewController::channelPopUp()
{
    loadViewIfNeeded();
    return m_channel;
}

QLabel *MacMidiPreferencesViewController::noSystemLabel()
{
    loadViewIfNeeded();
    return m_noSystem;
}

QLabel *MacMidiPreferencesViewController::interfacesLabel()
{
    loadViewIfNeeded();
    return m_interfaces;
}

QLabel *MacMidiPreferencesViewController::activityLight()
{
    loadViewIfNeeded();
    return m_light;
}

QPushButton *MacMidiPreferencesViewController::helpButton()
{
    loadViewIfNeeded();
    return m_help;
}

PractyxMidiController::Command MacMidiPreferencesViewController::selectedCommand()
{
    const auto controller = midiController();
    // tableView() loads the view if needed, so m_table can be used on the next line.
    const int row = tableView() ? m_table->currentRow() : -1;
    // The table can have a current row while nothing is selected, so the selection is tested on
    // its own. The row is also checked against the command list, as the table's row count was
    // fixed when it was built.
    if (!controller || row < 0 || row >= controller->midiCommands().size() || m_table->selectedItems().isEmpty())
        return nullptr;
    return controller->midiCommands()[row];
}

// ---- actions ----

void MacMidiPreferencesViewController::resetToDefaults()
{
    if (const auto controller = midiController())
        controller->resetChannelCommandsToDefaults();
    // Redraws at once instead of waiting for the refresh that the observers schedule.
    refresh();
}

void MacMidiPreferencesViewController::resetControllerToDefaultButtonClicked()
{
    // With no row selected no command changes and the pane is merely redrawn.
    if (const auto command = selectedCommand())
        command->setController(command->defaultController());
    refresh();
}

void MacMidiPreferencesViewController::helpButtonClicked()
{
    const QUrl address(helpAddress());
    // An empty or invalid address is passed over in silence; only an address that could not be
    // opened is logged.
    if (address.isValid() && !address.isEmpty() && !QDesktopServices::openUrl(address))
        pf::log("helpButtonClicked", QStringLiteral("could not open %1").arg(address.toString()));
}

void MacMidiPreferencesViewController::learnControllerButtonClicked()
{
    const auto controller = midiController();
    QWidget *window = view()->window();
    // When learning is not possible the user gets a plain alert and the method ends, before any
    // sheet or learning has begun.
    if (!controller || !controller->canLearnMidiCommands()) {
        PRPAlertView::showWithTitle(NSString_CVLDrawing::learnMIDICommand(),
                                    NSString_CVLDrawing::cannotLearnMIDICommand(),
                                    {{PRPAlertView::kPRPAlertViewOptionWindow, QVariant::fromValue(window)}},
                                    // The platform's single default button: here an alert shows only the buttons named.
                                    text("OK", "OK"), {}, PRPAlertView::ButtonList{});
        return;
    }
    const auto command = selectedCommand();
    const QString title = command ? command->title() : QString();
    auto *alert = new QMessageBox(window);
    // Closing must not delete the box, since the sheet's completion below does that.
    alert->setAttribute(Qt::WA_DeleteOnClose, false);
    alert->setIcon(QMessageBox::Information);
    alert->setText(title);
    // The title is put in after translation, so a translated text has to keep the %@ mark where
    // the title belongs.
    alert->setInformativeText(text("Waiting for MIDI command learning message",
                                   "Trigger the MIDI controller you want to map to '%@' or tap Cancel to abort.")
                                  .replace(QStringLiteral("%@"), title));
    alert->setAccessibleName(NSString_CVLDrawing::learnMIDICommand());
    // Named for what it waits for, not after the program.
    alert->setWindowTitle(NSString_CVLDrawing::learnMIDICommand());
    QPushButton *cancel = alert->addButton(text("Cancel", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("learningCancel"));
    // A box left over from an earlier call is dropped before the new one takes its place.
    if (m_learningAlert)
        m_learningAlert->deleteLater();
    m_learningAlert = alert;
    const auto presenter = pf::AlertPresenter::current();
    // Turns null once the box is deleted, so the callbacks below can run later than that without
    // touching a dead object.
    QPointer<QMessageBox> guarded = alert;
    // The box's own button ends the sheet: the presenter runs the completion once.
    QObject::connect(cancel, &QPushButton::clicked, alert, [presenter, guarded] {
        if (guarded)
            presenter->endSheet(guarded, kCancelReturnCode);
    });
    // The box can also be rejected without a click on Cancel, for example by closing its window,
    // and the sheet has to end then as well.
    QObject::connect(alert, &QDialog::rejected, alert, [presenter, guarded] {
        if (guarded)
            presenter->endSheet(guarded, kCancelReturnCode);
    });
    // The sheet's callbacks hold controller and pane weakly, as either may be gone by the time the
    // user answers.
    std::weak_ptr<PractyxMidiController> weakController = controller;
    std::weak_ptr<pf::Object> weakSelf = weak_from_this();
    // The return code tells who ended the sheet. Cancel means learning is still running and must
    // be stopped; the ended code comes from the learning callback below, when there is nothing
    // left to cancel.
    presenter->beginSheet(alert, window, [weakController, weakSelf, guarded](int response) {
        if (response == kCancelReturnCode)
            if (const auto midi = weakController.lock())
                midi->cancelControllerLearning();
        // Deleted later and not at once, because this can run inside a signal of the box itself.
        if (guarded)
            guarded->deleteLater();
        if (const auto self = std::static_pointer_cast<MacMidiPreferencesViewController>(weakSelf.lock()))
            self->refresh();
    });
    // Started only after the sheet is up, so a result that arrives at once finds a sheet to end.
    controller->learnControllerForMidiCommand(
        command, [presenter, guarded, weakSelf](const PractyxMidiController::Command &,
                                                PractyxMidiController::LearningStatus status) {
            // When the cancel came from the sheet, its completion already deletes the box and
            // refreshes the pane.
            if (status == PractyxMidiController::LearningStatus::Cancelled)
                return;
            // Ends the sheet with the ended code, so that its completion does not cancel a
            // learning that has already finished.
            if (guarded)
                presenter->endSheet(guarded, kEndedReturnCode);
            if (const auto self = std::static_pointer_cast<MacMidiPreferencesViewController>(weakSelf.lock()))
                self->refresh();
        });
}

// ---- the view ----

void MacMidiPreferencesViewController::loadView()
{
    QWidget *pane = makePaneView(text("MIDI", "MIDI"));
    // An unchecked cast, which holds as long as makePaneView lays the pane out with a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(pane->layout());
    const auto controller = midiController();

    // Made in every case; refresh decides whether it shows, and also writes its text to the log.
    m_noSystem = new QLabel(
        text("No MIDI system", "No MIDI system: the ALSA sequencer is not available on this computer."), pane);
    m_noSystem->setObjectName(QStringLiteral("noMidiSystem"));
    m_noSystem->setWordWrap(true);

    auto *top = new QHBoxLayout;
    m_switch = new QCheckBox(text("Enable MIDI", "Enable MIDI"), pane);
    m_switch->setObjectName(QStringLiteral("enabled"));
    auto *channelLabel = new QLabel(text("MIDI Channel:", "Channel:"), pane);
    m_channel = new QComboBox(pane);
    m_channel->setObjectName(QStringLiteral("midiChannel"));
    m_channel->setAccessibleName(text("MIDI Channel", "MIDI Channel"));
    channelLabel->setBuddy(m_channel);
    // The entries keep the order of the controller's labels, because the position chosen in the
    // box is passed on as the label index.
    if (controller)
        m_channel->addItems(controller->midiChannelViewLabels());
    m_light = new QLabel(pane);
    m_light->setObjectName(QStringLiteral("midiActivity"));
    m_light->setAccessibleName(text("MIDI activity", "MIDI activity"));
    m_light->setFixedSize(12, 12);
    top->addWidget(m_switch);
    top->addSpacing(16);
    top->addWidget(channelLabel);
    top->addWidget(m_channel);
    top->addStretch(1);
    top->addWidget(m_light);

    auto *note = new QLabel(text("MIDI value note",
                                 "A control change runs its command on every value it sends, 0 included: a "
                                 "pedal that sends one value when pressed and another when released runs it twice."),
                            pane);
    note->setWordWrap(true);

    m_table = new QTableWidget(0, 2, pane);
    m_table->setAccessibleName(text("MIDI Commands", "MIDI Commands"));
    // Needs m_table, and makes rows whose controller cells are still blank until the refresh at
    // the end of this method.
    buildTable();

    auto *buttons = new QHBoxLayout;
    m_learn = new QPushButton(NSString_CVLDrawing::learnMIDICommand(), pane);
    m_learn->setObjectName(QStringLiteral("learn"));
    m_reset = new QPushButton(text("Reset", "Reset"), pane);
    m_reset->setObjectName(QStringLiteral("reset"));
    m_resetAll = new QPushButton(text("Reset All", "Reset All"), pane);
    m_resetAll->setObjectName(QStringLiteral("resetAll"));
    m_help = new QPushButton(text("Help", "Help"), pane);
    m_help->setObjectName(QStringLiteral("help"));
    // Decided once, while loading: without an address the button would have nothing to open.
    m_help->setVisible(!helpAddress().isEmpty());
    for (QPushButton *button : {m_learn.data(), m_reset.data(), m_resetAll.data()})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(m_help);

    m_interfaces = new QLabel(pane);
    m_interfaces->setObjectName(QStringLiteral("interfaces"));
    m_interfaces->setWordWrap(true);
    m_interfaces->setTextInteractionFlags(Qt::TextSelectableByMouse);

    layout->addWidget(m_noSystem);
    layout->addLayout(top);
    layout->addWidget(note);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_interfaces);
    setView(pane);

    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Each handler turns this into a strong pointer only while it runs, so the widgets never keep
    // the pane alive. weak_from_this gives an empty pointer unless a shared_ptr owns the pane, and
    // then the handlers do nothing.
    auto self = [weak] { return std::static_pointer_cast<MacMidiPreferencesViewController>(weak.lock()); };
    // The controller is written to only when its value differs from the box.
    QObject::connect(m_switch, &QCheckBox::toggled, m_switch, [self](bool on) {
        if (const auto pane = self())
            if (const auto midi = pane->midiController(); midi && midi->enabled() != on) {
                midi->setEnabled(on);
                pane->refresh();
            }
    });
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so a
    // refresh cannot write the channel back.
    QObject::connect(m_channel, &QComboBox::activated, m_channel, [self](int index) {
        if (const auto pane = self())
            if (const auto midi = pane->midiController(); midi && index >= 0) {
                midi->setMidiChannelLabelIndex(uint16_t(index));
                // Shows the channel the controller now reports, whatever was picked.
                pane->refresh();
            }
    });
    QObject::connect(m_learn, &QPushButton::clicked, m_learn, [self] {
        if (const auto pane = self())
            pane->learnControllerButtonClicked();
    });
    QObject::connect(m_reset, &QPushButton::clicked, m_reset, [self] {
        if (const auto pane = self())
            pane->resetControllerToDefaultButtonClicked();
    });
    QObject::connect(m_resetAll, &QPushButton::clicked, m_resetAll, [self] {
        if (const auto pane = self())
            pane->resetToDefaults();
    });
    QObject::connect(m_help, &QPushButton::clicked, m_help, [self] {
        if (const auto pane = self())
            pane->helpButtonClicked();
    });
    // A child of the pane, so the polling ends when the pane is destroyed. An interval of 100 ms
    // fits about three times into the time the light stays lit.
    m_activityTimer = new QTimer(pane);
    m_activityTimer->setInterval(100);
    QObject::connect(m_activityTimer, &QTimer::timeout, pane, [self] {
        if (const auto pane = self())
            pane->refreshActivity();
    });
    m_activityTimer->start();
    // Comes last because refresh uses nearly every widget made above, the light included.
    refresh();
}

void MacMidiPreferencesViewController::buildTable()
{
    // Meant to run once for each table: another run would register the observers and add to
    // m_observed again.
    const auto controller = midiController();
    const int rows = controller ? int(controller->midiCommands().size()) : 0;
    m_table->setRowCount(rows);
    auto *controllerHeader = new QTableWidgetItem(text("Controller", "Controller"));
    controllerHeader->setData(Qt::UserRole, kControllerColumn);
    auto *commandHeader = new QTableWidgetItem(text("Command", "Command"));
    commandHeader->setData(Qt::UserRole, kCommandColumn);
    m_table->setHorizontalHeaderItem(0, controllerHeader);
    m_table->setHorizontalHeaderItem(1, commandHeader);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row number is used as the index into the command list, so the rows must never change
    // their order.
    m_table->setSortingEnabled(false);
    // Tab leaves the table for the buttons; the arrows move between rows.
    m_table->setTabKeyNavigation(false);
    m_table->setIconSize(QSize(20, 16));
    // The view does not take ownership of a delegate; the table as its parent deletes it.
    m_table->setItemDelegateForColumn(1, new midipane::CommandCellDelegate(m_table));
    for (int row = 0; row < rows; ++row) {
        const auto &command = controller->midiCommands()[row];
        // Left empty here: refreshRow sets its text, tooltip and font, which change with the
        // mapping.
        auto *label = new QTableWidgetItem;
        label->setTextAlignment(Qt::AlignCenter);
        auto *title = new QTableWidgetItem(command->title());
        // Stored under its own role and not as the item's decoration, so that the delegate can
        // colour it at each painting.
        title->setData(midipane::kImageRole, command->controllerTypeImage());
        title->setToolTip(toolTipForCell(kCommandColumn, row));
        m_table->setItem(row, 0, label);
        m_table->setItem(row, 1, title);
        // A failed registration is only logged. The row still appears, and is brought up to date
        // whenever something else calls refresh.
        for (const char *key : {"label", "inConflict"})
            if (!command->addObserver(this, QString::fromLatin1(key)).ok())
                pf::log("buildTable", QStringLiteral("row %1 will not follow its command").arg(row));
        // Remembered for the destructor, which has to remove these observers.
        m_observed << command;
    }
}

void MacMidiPreferencesViewController::refreshRow(int row)
{
    const auto controller = midiController();
    // Both the table and the command list are checked, since the table keeps the row count it was
    // built with.
    if (!m_table || !controller || row < 0 || row >= m_table->rowCount() || row >= controller->midiCommands().size())
        return;
    const auto &command = controller->midiCommands()[row];
    QTableWidgetItem *label = m_table->item(row, 0);
    QTableWidgetItem *title = m_table->item(row, 1);
    label->setText(command->label());
    label->setToolTip(toolTipForCell(kControllerColumn, row));
    QFont font = label->font();
    // Bold marks a mapping that differs from the command's default.
    font.setBold(!command->isDefaultValue());
    label->setFont(font);
    // Out of conflict the palette's text colour, whatever the appearance is by then.
    const QVariant colour = command->inConflict() ? QVariant(QBrush(command->titleDisplayColor())) : QVariant();
    // An empty variant clears the colour set by an earlier conflict. The picture beside the title
    // follows this colour through the delegate.
    title->setData(Qt::ForegroundRole, colour);
    label->setData(Qt::ForegroundRole, colour);
}

void MacMidiPreferencesViewController::refresh()
{
    // Cleared before anything else, even the early return, so that a change observed while this
    // runs can schedule another refresh. Cleared at the end, such a change would be lost.
    m_refreshScheduled = false;
    // Nothing to draw before the view is loaded.
    if (!m_table)
        return;
    const auto controller = midiController();
    if (controller)
        (void)controller->conflictedMidiControllers(); // refreshes every command's flag before the rows read them
    for (int row = 0; row < m_table->rowCount(); ++row)
        refreshRow(row);
    {
        // Without the blocker a changed check mark would run the toggled handler in the middle of
        // this refresh.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(controller && controller->enabled());
    }
    {
        const QSignalBlocker quiet(m_channel);
        // Before MIDI was ever on the channel is 0, which stands for channel 1.
        const int index = !controller ? -1 : controller->midiChannel() == 0 ? 0 : controller->midiChannelLabelIndex();
        // An index outside the list leaves the box with no selection: with 16 entries, index 15
        // selects the last one and 16 becomes -1.
        m_channel->setCurrentIndex(index >= 0 && index < m_channel->count() ? index : -1);
    }
    // A value in m_shownSystemAvailable wins over the real answer. The argument of value_or is
    // evaluated in either case, so midiSystemAvailable runs on each refresh.
    const bool noSystem = !m_shownSystemAvailable.value_or(midiSystemAvailable());
    if (noSystem && !m_noSystemLogged) {
        // Said once in the log too, for whoever reads it to learn why nothing arrives.
        pf::log("refresh", m_noSystem->text());
        m_noSystemLogged = true;
    }
    m_noSystem->setVisible(noSystem);
    QStringList names;
    if (controller && controller->allInterfaces())
        for (const auto &interface : controller->allInterfaces()->getInterfaces())
            names << interface.name;
    // Two interfaces A and B read as "A, B" in place of the %@ mark; with no controller, no
    // interface list or an empty one, the text for none is shown.
    m_interfaces->setText(names.isEmpty() ? text("No MIDI interfaces", "MIDI interfaces: none")
                                          : text("MIDI interfaces: %@", "MIDI interfaces: %@")
                                                .replace(QStringLiteral("%@"), names.join(QStringLiteral(", "))));
    refreshActivity();
}

void MacMidiPreferencesViewController::refreshActivity()
{
    const auto controller = midiController();
    const QDateTime last = controller ? controller->lastCommandReceivedDate() : QDateTime();
    // The validity test matters: msecsTo gives 0 for an invalid date, which would light the lamp
    // before any command had arrived.
    const bool lit = last.isValid() && last.msecsTo(QDateTime::currentDateTimeUtc()) < midipane::kActivityMs;
    m_light->setStyleSheet(lit ? QStringLiteral("background: #2ecc40; border-radius: 6px;")
                               : QStringLiteral("background: palette(mid); border-radius: 6px;"));
    // Says in words what the light otherwise shows by colour alone.
    m_light->setToolTip(lit ? text("MIDI arriving", "MIDI arriving") : text("No MIDI arriving", "No MIDI arriving"));
}

void MacMidiPreferencesViewController::scheduleRefresh()
{
    // Further calls return here until refresh clears the flag, so five changes in a row queue a
    // single refresh.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The pane may be destroyed before the queued block runs, and the block then does nothing.
    pf::DispatchQueue::main()->async([weak] {
        if (const auto self = std::static_pointer_cast<MacMidiPreferencesViewController>(weak.lock()))
            self->refresh();
    });
}

// Which command or key changed is ignored, because refresh redraws every row.
void MacMidiPreferencesViewController::observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &,
                                                              void *)
{
    // One assignment changes several commands' values: one refresh on the next turn.
    scheduleRefresh();
}
