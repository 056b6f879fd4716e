// The MIDI preference pane over a MIDI controller on the in-process kit:
// the learn flow with its sheet, the table's colours and tool tips, resets.
#include "AlertPresenter.h"
#include "MacMidiPreferencesViewController.h"
#include "MidiFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace midipanetest {

using midifixture::MidiFixture;

// Drives the MIDI preference pane as a user would, by selecting table rows and pressing its
// buttons, and checks what reaches the controller, the table and the alerts. The fixture installs
// a scripted alert presenter before it makes the pane, so messages and sheets are recorded for the
// tests to inspect, and binds the pane to the base fixture's controller. MIDI starts off, so a
// test that needs it calls switchOn(), and refresh() before it reads the pane's switch or channel.
// Pad messages go in through send(), which drains the main queue before it returns.
struct PaneFixture : MidiFixture {
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(alerts);
    std::shared_ptr<MacMidiPreferencesViewController> pane = std::make_shared<MacMidiPreferencesViewController>();

    PaneFixture()
    {
        pane->setMidiController(midi);
        pane->view()->resize(640, 720);
    }
    // The pane goes first, while the controller and the scripted presenter still exist; the base
    // destructor then cancels any learning and releases the controller.
    ~PaneFixture()
    {
        pane.reset();
        pf::AlertPresenter::install(previous);
    }
    // Table rows follow the order of midiCommands(), so an index in that list is also a table row.
    // An unknown title gives -1, for which the table has no item, so titleColour() needs a title
    // that exists.
    int rowOf(const QString &title)
    {
        const auto &commands = midi->midiCommands();
        for (int row = 0; row < commands.size(); ++row)
            if (commands[row]->title() == title)
                return row;
        return -1;
    }
    void select(const QString &title) { pane->tableView()->selectRow(rowOf(title)); }
    QColor titleColour(const QString &title) { return pane->tableView()->item(rowOf(title), 1)->foreground().color(); }
    // Returns a copy of the latest sheet, so a test asks again after a step that may have ended
    // it.
    std::optional<pf::ScriptedAlertPresenter::SheetShown> sheet()
    {
        const auto sheets = alerts->sheets();
        if (sheets.empty())
            return std::nullopt;
        return sheets.back();
    }
};

// Compared with == against the title cell's foreground, so a merely similar red would not match.
const QColor kConflictRed = QColor::fromRgbF(1.0f, 0.2f, 0.2f, 1.0f);

} // namespace midipanetest

using midipanetest::kConflictRed;
using midipanetest::PaneFixture;

TEST(MidiPane, WithMidiOffLearnExplainsWhyAndShowsNoSheet)
{
    PaneFixture f;
    f.select(QStringLiteral("Skip"));
    f.pane->learnControllerButtonClicked();
    // ASSERT rather than EXPECT, because back() on an empty list is undefined.
    ASSERT_EQ(f.alerts->shown().size(), 1u);
    const auto request = f.alerts->shown().back().request;
    EXPECT_EQ(request.title, QStringLiteral("Learn MIDI Controller"));
    EXPECT_EQ(request.message, QStringLiteral("Cannot learn MIDI commands because MIDI is not enabled. Please select a "
                                              "MIDI channel to enable learning."));
    EXPECT_EQ(request.buttons, QStringList({"OK"})) << "one button to close it";
    EXPECT_EQ(request.window, f.pane->view()->window());
    EXPECT_TRUE(f.alerts->sheets().empty());
    EXPECT_FALSE(f.midi->learningCommand());
}

TEST(MidiPane, ALearnedPadClosesTheSheetAndMarksTheConflict)
{
    PaneFixture f;
    f.switchOn();
    // The pane was filled while MIDI was still off, so it has to be read again before the switch
    // is checked.
    f.pane->refresh();
    EXPECT_TRUE(f.pane->enableSwitch()->isChecked());
    f.select(QStringLiteral("Play or Pause"));
    f.pane->learnControllerButtonClicked();
    const auto sheet = f.sheet();
    ASSERT_TRUE(sheet && sheet->sheet);
    auto *box = qobject_cast<QMessageBox *>(sheet->sheet.data());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Play or Pause"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Trigger the MIDI controller you want to map to 'Play or Pause' or tap Cancel to abort."));
    f.send("B0297F"); // the pad: control change 41
    EXPECT_EQ(f.command(QStringLiteral("Play or Pause"))->controller(), 41);
    ASSERT_TRUE(f.sheet()->ended);
    EXPECT_EQ(f.sheet()->response, MacMidiPreferencesViewController::kEndedReturnCode);
    EXPECT_EQ(f.titleColour(QStringLiteral("Play or Pause")), kConflictRed);
    // A conflict marks both sides: the command that just learned 41 and the one that shares the
    // number with it. Skip, checked next, stays unmarked.
    EXPECT_EQ(f.titleColour(QStringLiteral("Reset Loop")), kConflictRed);
    EXPECT_NE(f.titleColour(QStringLiteral("Skip")), kConflictRed);
    EXPECT_EQ(f.pane->tableView()->item(f.rowOf(QStringLiteral("Play or Pause")), 0)->text(), QStringLiteral("41"));
    // Gives a command queued by the pad's message time to run, so that the empty list means
    // something. The fixture cleared the list after its own set-up.
    f.drain();
    EXPECT_TRUE(f.controller->commands.isEmpty()) << "the learning message ran nothing";

    // Reset All: every command back to its default, no conflict left.
    f.pane->resetToDefaults();
    EXPECT_EQ(f.command(QStringLiteral("Play or Pause"))->controller(), 3);
    EXPECT_TRUE(f.midi->conflictedMidiControllers().isEmpty());
    EXPECT_NE(f.titleColour(QStringLiteral("Reset Loop")), kConflictRed);
}

TEST(MidiPane, CancelKeepsTheControllerAndVolumeClosesAtOnce)
{
    PaneFixture f;
    f.switchOn();
    f.select(QStringLiteral("Skip"));
    f.pane->learnControllerButtonClicked();
    auto *box = qobject_cast<QMessageBox *>(f.sheet()->sheet.data());
    ASSERT_TRUE(box);
    auto *cancel = box->findChild<QPushButton *>(QStringLiteral("learningCancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    EXPECT_EQ(f.sheet()->response, MacMidiPreferencesViewController::kCancelReturnCode);
    EXPECT_FALSE(f.midi->learningCommand());
    // The same message that taught a command in the test above must now leave Skip at 9, as
    // learning has been cancelled.
    f.send("B0297F");
    EXPECT_EQ(f.command(QStringLiteral("Skip"))->controller(), 9);

    f.select(QStringLiteral("Volume"));
    f.pane->learnControllerButtonClicked();
    // No pad message is sent for Volume: the sheet has ended by the time the click returns, with
    // the ended code and not the cancel code, and the number stays 7.
    ASSERT_TRUE(f.sheet()->ended) << "refused at once";
    EXPECT_EQ(f.sheet()->response, MacMidiPreferencesViewController::kEndedReturnCode);
    EXPECT_EQ(f.command(QStringLiteral("Volume"))->controller(), 7);
}

TEST(MidiPane, ToolTipsNameTheControllerOrDescribeTheCommand)
{
    PaneFixture f;
    const int row = f.rowOf(QStringLiteral("Go To Next Mark"));
    // 188 lies beyond 0 to 127, the range of a control change number, and the tool tip shows it as
    // a note name.
    f.command(QStringLiteral("Go To Next Mark"))->setController(int16_t(188));
    using Pane = MacMidiPreferencesViewController;
    EXPECT_EQ(f.pane->toolTipForCell(Pane::kControllerColumn, row), QStringLiteral("C3"));
    EXPECT_EQ(f.pane->toolTipForCell(Pane::kCommandColumn, row),
              QStringLiteral("Moves the playhead to the next mark.\nValue is ignored."));
    // An unknown column, row 62 and a negative row give a null string, which isNull() tells apart
    // from an empty one.
    EXPECT_TRUE(f.pane->toolTipForCell(QStringLiteral("Other"), row).isNull());
    EXPECT_TRUE(f.pane->toolTipForCell(Pane::kControllerColumn, 62).isNull());
    EXPECT_TRUE(f.pane->toolTipForCell(Pane::kControllerColumn, -1).isNull());
    // Reset of the selection; nothing without one.
    f.pane->tableView()->clearSelection();
    f.pane->resetControllerToDefaultButtonClicked();
    EXPECT_EQ(f.command(QStringLiteral("Go To Next Mark"))->controller(), 188);
    f.select(QStringLiteral("Go To Next Mark"));
    f.pane->resetControllerToDefaultButtonClicked();
    EXPECT_EQ(f.command(QStringLiteral("Go To Next Mark"))->controller(), 21);
}

TEST(MidiPane, TheSwitchAndTheChannelReachTheController)
{
    PaneFixture f;
    // The view is never shown in this test, so isVisible() would be false for any child.
    // isVisibleTo() tells whether the label would appear if the view did.
    EXPECT_FALSE(f.pane->noSystemLabel()->isVisibleTo(f.pane->view())) << "the backend stands for a system";
    EXPECT_TRUE(f.pane->helpButton()->isHidden()) << "no help address: no Help button";
    EXPECT_EQ(f.pane->channelPopUp()->currentIndex(), 0) << "never on: channel 0, which means channel 1";
    f.pane->enableSwitch()->click();
    EXPECT_TRUE(f.midi->enabled());
    ASSERT_TRUE(pftest::spinUntil([&] { return f.padEnabled(); }));
    f.drain();
    f.pane->refresh();
    EXPECT_TRUE(f.pane->interfacesLabel()->text().contains(QStringLiteral("Pad")));
    QComboBox *channels = f.pane->channelPopUp();
    ASSERT_EQ(channels->count(), 17);
    EXPECT_EQ(channels->itemText(16), QStringLiteral("OMNI (All Channels)"));
    channels->setCurrentIndex(4);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it. Index 4 becomes channel 5, and the bus mask has bit 4 set: 1 << 4 =
    // 0x0010.
    emit channels->activated(4);
    EXPECT_EQ(f.midi->midiChannel(), 5);
    EXPECT_EQ(pf::midi::MidiBusClient::midiBusChannels(), 0x0010);
}

TEST(MidiPane, AStoredChannelBeyondTheTableShowsNoChannel)
{
    PaneFixture f;
    f.defaults->setInteger(99, PractyxMidiController::kChannelKey);
    f.switchOn(99);
    f.pane->refresh();
    EXPECT_EQ(f.pane->channelPopUp()->currentIndex(), -1);
    EXPECT_TRUE(f.pane->enableSwitch()->isChecked());
    // Controller 3 is the default of Play or Pause, as the reset in an earlier test shows, sent
    // here on channel 1. With channel 99 set it must run nothing.
    f.send("B0037F");
    EXPECT_TRUE(f.controller->commands.isEmpty());
}

TEST(MidiPane, TheRealSheetsCancelAndEscapeBothCancelLearning)
{
    PaneFixture f;
    // Replaces the scripted presenter with real message boxes; the fixture's destructor still puts
    // back the one from before the test.
    pf::AlertPresenter::install(std::make_shared<pf::MessageBoxAlertPresenter>());
    f.switchOn();
    f.pane->view()->show();
    for (const bool byEscape : {false, true}) {
        f.select(QStringLiteral("Skip"));
        f.pane->learnControllerButtonClicked();
        QMessageBox *box = f.pane->learningAlert();
        ASSERT_TRUE(box && box->isVisible());
        ASSERT_EQ(f.midi->learningCommand(), f.command(QStringLiteral("Skip")));
        // QDialog answers the Escape key with reject(), so the call stands for the key press.
        if (byEscape)
            box->reject();
        else
            box->findChild<QPushButton *>(QStringLiteral("learningCancel"))->click();
        EXPECT_FALSE(f.midi->learningCommand()) << (byEscape ? "Escape" : "Cancel");
        f.drain();
        // After closing, the box may be gone or merely hidden, and either counts as closed.
        EXPECT_TRUE(!f.pane->learningAlert() || !f.pane->learningAlert()->isVisible());
    }
    f.send("B0297F");
    EXPECT_EQ(f.command(QStringLiteral("Skip"))->controller(), 9);
}
