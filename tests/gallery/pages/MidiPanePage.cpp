// The MIDI pane of the preferences: MIDI on with Replay sharing Play or
// Pause's controller (both red) and a command on a note, the same with every
// text 40 % longer, a machine without a MIDI system with MIDI off, and the
// sheet that waits for a controller to learn.
#include "Gallery.h"

#include "AlertPresenter.h"
#include "MacMidiPreferencesViewController.h"
#include "MidiBus.h"
#include "PractyxKeyboardActionController.h"
#include "PractyxMidiController.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace midipanepage {

// What the panes stand on lives as long as the gallery; the MIDI kit is
// started once, so the panes with MIDI on share one controller.
struct Kept {
    // A fresh directory for the defaults files, so no preferences of the user reach the panes.
    QTemporaryDir dir;
    // Keeps alive, by base type, the action controllers from controller() and the panes from
    // pane(), whose views stay on the page after the local pointers are gone.
    std::vector<std::shared_ptr<pf::Object>> objects;
    // Null until controller() is first asked for that state.
    std::shared_ptr<PractyxMidiController> on, off;
};
Kept &kept()
{
    // Never deleted, so none of these destructors run at exit, after the application object is
    // gone.
    static auto *k = new Kept;
    return *k;
}

// Builds a state's controller on the first call and returns the same one from then on, so a change
// made through one pane reaches the others that share it.
std::shared_ptr<PractyxMidiController> controller(bool on)
{
    auto &k = kept();
    // A reference, so the assignment to slot below fills k.on or k.off itself.
    auto &slot = on ? k.on : k.off;
    if (slot)
        return slot;
    PractyxMidiController::Services services;
    services.defaults =
        pf::UserDefaults::create(k.dir.filePath(on ? QStringLiteral("on.plist") : QStringLiteral("off.plist")));
    services.actions = std::make_shared<PractyxKeyboardActionController>();
    services.previousRunExitedCleanly = [] { return true; };
    // Held here too, so it stays alive whether or not the controller keeps a reference.
    k.objects.push_back(services.actions);
    slot = PractyxMidiController::create(services);
    if (on) {
        // The virtual ports are in place before setEnabled(true), so that enabling meets them and
        // not the devices of the machine.
        auto backend = std::make_shared<pf::midi::VirtualMidiBackend>(true);
        backend->addPort(QStringLiteral("USB Keyboard"),
                         pf::midi::InterfaceFilter::Source | pf::midi::InterfaceFilter::Physical);
        backend->addPort(QStringLiteral("Foot Switch"),
                         pf::midi::InterfaceFilter::Source | pf::midi::InterfaceFilter::Physical);
        pf::midi::MidiBusClient::setBackend(backend);
        slot->setEnabled(true);
        slot->setMidiChannel(10);
        // Several rounds, since handling one event can post another for the next round.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        for (const auto &command : slot->midiCommands()) {
            // Only Replay is assigned here; the clash rests on Play or Pause already having 3.
            if (command->title() == QLatin1String("Replay"))
                command->setController(int16_t(3));
            // Notes are numbered from 128 up: note 60, shown as C3, becomes 188, which keeps it
            // apart from controller 60.
            if (command->title() == QLatin1String("Go To Next Mark"))
                command->setController(int16_t(128 + 60));
        }
    }
    return slot;
}

// Each call makes a new pane. The flag "on" picks the shared controller, while "system" only sets
// what this pane shows, so the two can be combined freely.
std::shared_ptr<MacMidiPreferencesViewController> pane(bool on, bool system)
{
    const auto controller = std::make_shared<MacMidiPreferencesViewController>();
    // Qualified because the local variable of the same name hides the function.
    controller->setMidiController(midipanepage::controller(on));
    controller->setShownMidiSystemAvailable(system);
    controller->loadViewIfNeeded(); // built now, inside the page
    controller->refresh();
    kept().objects.push_back(controller);
    return controller;
}

// Expects table rows in the order of midiCommands(), one row for each command. An unknown title
// leaves the selection as it was.
void select(MacMidiPreferencesViewController &pane, const QString &title)
{
    const auto &commands = pane.midiController()->midiCommands();
    for (int row = 0; row < commands.size(); ++row)
        if (commands[row]->title() == title)
            pane.tableView()->selectRow(row);
}

// One size for every pane, so longer texts have to fit the same space instead of widening it.
QWidget *finished(QWidget *view)
{
    view->setFixedSize(560, 460);
    return view;
}

// Changes this pane's widgets only, not the commands of the shared controller, so the other panes
// keep their texts.
QWidget *longer(MacMidiPreferencesViewController &pane)
{
    QWidget *view = pane.view();
    const QString filler = QStringLiteral(" ~ÄÖÜßéèà~ÄÖÜßéèà~ÄÖÜßéèà");
    // Rounded down but at least 2: 20 characters gain 8, and 3 gain 2 instead of 1.
    auto longer = [&](const QString &text) { return text + filler.left(std::max<qsizetype>(2, text.size() * 4 / 10)); };
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            label->setText(longer(label->text()));
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        if (!button->text().isEmpty())
            button->setText(longer(button->text()));
    QTableWidget *table = pane.tableView();
    // Relies on every row having an item in column 1.
    for (int row = 0; row < table->rowCount(); ++row)
        table->item(row, 1)->setText(longer(table->item(row, 1)->text()));
    return view;
}

// The learning sheet, taken off its window and shown in place.
QWidget *learningSheet()
{
    // Installed before the button is clicked, so the sheet goes to this presenter and can be
    // fetched from it. The previous presenter is put back below for whatever is built later.
    const auto scripted = std::make_shared<pf::ScriptedAlertPresenter>();
    const auto previous = pf::AlertPresenter::install(scripted);
    const auto owner = pane(true, true);
    // The click learns for the selected row, so the selection comes first.
    select(*owner, QStringLiteral("Go To Next Mark"));
    owner->learnControllerButtonClicked();
    QWidget *sheet = scripted->currentSheet();
    pf::AlertPresenter::install(previous);
    // Learning runs on the controller the other panes share, so it is ended here, once the sheet
    // has been fetched.
    owner->midiController()->cancelControllerLearning();
    if (!sheet)
        return new QLabel(QStringLiteral("(no sheet)"));
    // Without its old parent and the window flags the sheet becomes an ordinary child of the cell
    // it is put in.
    sheet->setParent(nullptr);
    sheet->setWindowFlags(Qt::Widget);
    return sheet;
}

} // namespace midipanepage

QWidget *midiPanePage()
{
    using namespace midipanepage;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto onPane = pane(true, true);
    select(*onPane, QStringLiteral("Replay"));
    const auto longPane = pane(true, true);
    layout->addWidget(
        row({cell(QStringLiteral("on, channel 10: Replay shares controller 3 (both red), Go To Next Mark on C3"),
                  finished(onPane->view())),
             cell(QStringLiteral("texts 40 % longer"), finished(longer(*longPane)))}));
    layout->addWidget(row({cell(QStringLiteral("no MIDI system, MIDI off"), finished(pane(false, false)->view())),
                           cell(QStringLiteral("learning a controller for Go To Next Mark"), learningSheet())}));
    return page;
}

} // namespace gallery
