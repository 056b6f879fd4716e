// The time-entry sheet of the five time commands, run as a window-modal sheet
// over a controller whose song is 200 s long with a loop from 10 s to 14 s:
// its prompt, starting value and range per command, what Done and Cancel
// send to the controller, and text the formatter cannot read.
#include "ValueEntrySheets.h"

#include "AlertPresenter.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLTimeIntervalFormatter.h"
#include "PlaybackControllerFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace timeentrysheettest {

using playbacktest::StandInPlayerController;
using Sheet = JumpToPositionWindowController;
namespace Sheets = NSWindowController_CVLEnhancements;

// Members are built in this order and destroyed in reverse: the locale is in place before anything
// formats a time, and the song goes before the store it came from. The destructor's body puts the
// earlier presenter back before any member goes.
struct TimeEntry : ::testing::Test {
    // Times are typed and shown as text, so the default locale is fixed for the test. The saved
    // member copies the old default before the constructor's body replaces it.
    struct EnglishLocale {
        QLocale saved;
        EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~EnglishLocale() { QLocale::setDefault(saved); }
    } locale;
    // Store, configuration and controller depend on each other in this order. The destructor's
    // body tears the controller down while all three still exist.
    struct World {
        recordtest::Store store;
        std::shared_ptr<CVLConfigData> config = playbacktest::configurationWithDefaults(store);
        std::shared_ptr<StandInPlayerController> controller = StandInPlayerController::make(config);
        ~World() { controller->teardown(); }
        std::shared_ptr<CVLPlaybackParams> newSet() { return CVLPlaybackParams::createInContext(store.context); }
    } f;
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(
        f, 200, {}, nullptr, [](CVLMediaItemLocalData &s) { CVLMediaItemLocalData_Loop::setLoopA(s, 10, 14); });
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    // install() hands back the presenter it replaces, which the fixture's destructor installs
    // again.
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    QWidget mainWindow;

    TimeEntry()
    {
        // The song's queued work has to run before the position is set, so that every test starts
        // from a loaded song heard at 7 s.
        settle();
        f.controller->heardAt(7);
        mainWindow.resize(400, 300);
        mainWindow.show();
    }
    ~TimeEntry() override { pf::AlertPresenter::install(previous); }

    StandInPlayerController &c() { return *f.controller; }
    // Queues a block on the song and waits until it has run. The block writes to a local, so the
    // wait must not be left out.
    void settle()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    // Runs the sheet as the application controller does; `act` runs once the
    // sheet is up and must end it.
    int run(Sheet &sheet, const std::function<void()> &act)
    {
        // The call below returns only when the sheet has ended, so the action is queued first and
        // fires from the sheet's own event loop.
        QTimer::singleShot(0, &mainWindow, act);
        return Sheets::showWindowAsModalSheetFromWindow(sheet, &mainWindow);
    }
    // Counts the recorded commands that contain "seek(". The record keeps growing, so tests
    // compare the count before and after.
    int seeks() const { return int(f.controller->commands.filter(QStringLiteral("seek(")).size()); }
};

TEST_F(TimeEntry, EachCommandShowsItsPromptStartAndRange)
{
    // The ranges follow from the loop and the song: A may go up to B (14), B from A (10) to the
    // end (200). The loop length starts at 14 - 10 = 4, and a moved loop must still fit, so its
    // start ends at 200 - 4 = 196.
    const struct {
        int type;
        const char *prompt;
        double start, low, high;
    } cases[] = {
        {Sheet::JumpToTime, "Jump To Time", 7, 0, 200},
        {Sheet::SetAPosition, "Set A Position:", 10, 0, 14},
        {Sheet::SetBPosition, "Set B Position:", 14, 10, 200},
        {Sheet::SetLoopLength, "Set Loop Length:", 4, 0, 200},
        {Sheet::MoveLoopToPosition, "Move Loop to Position:", 10, 0, 196},
    };
    ASSERT_EQ(c().loopPositionA(), 10);
    ASSERT_EQ(c().loopPositionB(), 14);
    for (const auto &e : cases) {
        SCOPED_TRACE(e.prompt);
        Sheet sheet(f.controller);
        sheet.setWindowControllerType(e.type);
        sheet.loadWindowIfNeeded();
        EXPECT_EQ(sheet.label()->text(), QString::fromLatin1(e.prompt));
        // The expected text comes from the sheet's own formatter, so the test fixes the starting
        // value and not how a time is written.
        EXPECT_EQ(sheet.field()->text(), sheet.timeFormatter()->editingStringForObjectValue(e.start));
        EXPECT_DOUBLE_EQ(sheet.timeFormatter()->range().minimum, e.low);
        EXPECT_DOUBLE_EQ(sheet.timeFormatter()->range().maximum, e.high);
        EXPECT_EQ(sheet.label()->buddy(), sheet.field());
    }
}

// Done sends one operation with the typed time clamped into the range.
TEST_F(TimeEntry, DoneSendsTheClampedTimeOnceAndCancelNothing)
{
    // "9:00" is 540 s and is cut to the song's 200. "0:30" is past B, so A lands on B and both are
    // 14. Length 5 keeps A and moves B to 15. "3:30" is 210 s, cut to 196, and the loop keeps its
    // 4 s, so B is 200.
    const struct {
        int type;
        const char *typed;
        double a, b, position;
    } cases[] = {
        {Sheet::JumpToTime, "9:00", 10, 14, 200}, {Sheet::SetAPosition, "0:12", 12, 14, 7},
        {Sheet::SetAPosition, "0:30", 14, 14, 7}, {Sheet::SetBPosition, "1:00", 10, 60, 7},
        {Sheet::SetLoopLength, "5", 10, 15, 7},   {Sheet::MoveLoopToPosition, "3:30", 196, 200, 7},
    };
    for (const auto &e : cases) {
        SCOPED_TRACE(e.typed);
        // The row before may have moved the loop or the position, so both are put back to 10, 14
        // and 7. The seek count is taken only after that.
        CVLMediaItemLocalData_Loop::setLoopA(*song, 10, 14);
        settle();
        c().heardAt(7);
        const int seeksBefore = seeks();
        Sheet sheet(f.controller);
        sheet.setWindowControllerType(e.type);
        const int response = run(sheet, [&] {
            sheet.field()->setText(QString::fromLatin1(e.typed));
            sheet.doneButtonPressed();
        });
        EXPECT_EQ(response, Sheets::kModalResponseStop);
        // The loop positions are read only after the song's queued work has run.
        settle();
        EXPECT_DOUBLE_EQ(c().loopPositionA(), e.a);
        EXPECT_DOUBLE_EQ(c().loopPositionB(), e.b);
        EXPECT_DOUBLE_EQ(c().mediaItemCurrentPosition(), e.position);
        // Setting or moving the loop never seeks; only the jump does, and it does so once.
        EXPECT_EQ(seeks() - seeksBefore, e.type == Sheet::JumpToTime ? 1 : 0);
    }
    // Cancel after typing writes nothing.
    CVLMediaItemLocalData_Loop::setLoopA(*song, 10, 14);
    settle();
    // Types 0 to 4 are the five commands. Two seconds would show for each of them if it were sent:
    // as a seek, as a new A, as a B cut to 10, as a length or as a moved loop.
    for (int type = 0; type <= 4; ++type) {
        const int seeksBefore = seeks();
        Sheet sheet(f.controller);
        sheet.setWindowControllerType(type);
        const int response = run(sheet, [&] {
            sheet.field()->setText(QStringLiteral("0:02"));
            sheet.cancelButtonPressed();
        });
        EXPECT_EQ(response, Sheets::kModalResponseAbort);
        settle();
        EXPECT_EQ(c().loopPositionA(), 10) << type;
        EXPECT_EQ(c().loopPositionB(), 14) << type;
        EXPECT_EQ(seeks(), seeksBefore) << type;
    }
}

TEST_F(TimeEntry, UnreadableTextRaisesTheAlertAndDiscardPutsTheLastTimeBack)
{
    Sheet sheet(f.controller);
    sheet.setWindowControllerType(Sheet::JumpToTime);
    const int seeksBefore = seeks();
    QString afterDiscard, afterOk;
    const int response = run(sheet, [&] {
        const QString accepted = sheet.field()->text();
        sheet.field()->setText(QStringLiteral("zz"));
        // Done does not end the sheet here: it raises the alert and leaves the sheet up, which is
        // why the later Cancel decides the response.
        sheet.doneButtonPressed();
        ASSERT_EQ(presenter->pendingCount(), 1);
        const auto alert = presenter->shown().back().request;
        EXPECT_EQ(alert.title, QStringLiteral("Invalid Time Entered"));
        EXPECT_EQ(alert.message, CVLTimeIntervalFormatter::timeErrorText());
        // The order matters to the presses below: index 0 is "OK" and index 1 is "Discard
        // Changes".
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Discard Changes")}));
        EXPECT_EQ(alert.window, sheet.window());
        // "OK": go on editing what was typed.
        EXPECT_TRUE(presenter->press(0));
        afterOk = sheet.field()->text();
        // Leaving the field with it raises the alert again; "Discard Changes".
        EXPECT_FALSE(sheet.commitEditing());
        EXPECT_TRUE(presenter->press(1));
        afterDiscard = sheet.field()->text();
        // Discarding brings back the text the field had before "zz" was typed, not an empty field.
        EXPECT_EQ(afterDiscard, accepted);
        sheet.cancelButtonPressed();
    });
    EXPECT_EQ(response, Sheets::kModalResponseAbort);
    EXPECT_EQ(afterOk, QStringLiteral("zz"));
    EXPECT_EQ(seeks(), seeksBefore);
    EXPECT_EQ(c().mediaItemCurrentPosition(), 7);
    // Readable text is accepted as the formatter writes it.
    Sheet other(f.controller);
    other.setWindowControllerType(Sheet::SetLoopLength);
    other.loadWindowIfNeeded();
    other.field()->setText(QStringLiteral("4.5"));
    // commitEditing() answers the time it read, or nothing when the text cannot be read, so the
    // result is checked before it is dereferenced.
    const auto entered = other.commitEditing();
    ASSERT_TRUE(entered);
    EXPECT_DOUBLE_EQ(*entered, 4.5);
    EXPECT_EQ(other.field()->text(), other.timeFormatter()->editingStringForObjectValue(4.5));
}

TEST_F(TimeEntry, ATypeBeyondTheCommandsOnlyCloses)
{
    Sheet sheet(f.controller);
    // 5 is the first number past the commands. The label stays empty, and Done closes the sheet
    // without reading the text: "zz" raises no alert and nothing reaches the controller.
    sheet.setWindowControllerType(5);
    const int seeksBefore = seeks();
    const int response = run(sheet, [&] {
        EXPECT_TRUE(sheet.label()->text().isEmpty());
        sheet.field()->setText(QStringLiteral("zz"));
        sheet.doneButtonPressed();
    });
    EXPECT_EQ(response, Sheets::kModalResponseStop);
    EXPECT_EQ(presenter->shown().size(), 0u);
    settle();
    EXPECT_EQ(c().loopPositionA(), 10);
    EXPECT_EQ(c().loopPositionB(), 14);
    EXPECT_EQ(seeks(), seeksBefore);
}

} // namespace timeentrysheettest
} // namespace
