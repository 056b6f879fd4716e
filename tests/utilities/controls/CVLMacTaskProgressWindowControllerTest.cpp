/*
 * Drives task progress sheets and modal sheets through their life: presented, updated or answered,
 * then ended. Four tests swap in a scripted presenter and read its list of sheets; the two
 * OnTheRealPresenter tests install null instead and send key presses to visible widgets. Task
 * changes reach the sheet through the event loop, so a test changes the task, spins, and then
 * looks at the sheet. The installed presenter is shared by the whole process, which is why each
 * test puts the previous one back.
 */
#include "CVLMacTaskProgressWindowController.h"

#include "CVLTask.h"

#include "AlertPresenter.h"
#include "DispatchQueue.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <thread>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace taskprogresstest {

namespace {

// Lets the event loop run for a while.
void spinFor(int ms)
{
    pftest::spinFor(std::chrono::milliseconds(ms));
}

// Keeps a scripted presenter installed for its own lifetime. Member order matters: previous is
// initialised by installing presenter, so presenter must exist first; install returns the one that
// was in place, which the destructor reinstates. Declared first in a test, it outlives the widgets
// and controllers declared after it.
struct ScriptedSheets {
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    ~ScriptedSheets() { pf::AlertPresenter::install(previous); }
    // Sheets up now.
    int up() const
    {
        // Ended sheets stay in the presenter's list. The list's size therefore counts sheets ever
        // presented, while this counts the ones not yet ended.
        int count = 0;
        for (const auto &sheet : presenter->sheets())
            count += sheet.ended ? 0 : 1;
        return count;
    }
};

std::shared_ptr<CVLTask> makeTask(quint64 state)
{
    auto task = CVLTask::taskWithName(QStringLiteral("Exporting"), {}, {}, {});
    // A NotStarted task is left as the factory made it, so setState is called only for the other
    // states, and before a controller observes the task.
    if (state != CVLTask::NotStarted)
        task->setState(state);
    return task;
}

} // namespace

TEST(TaskProgressSheet, TasksThatAreOverOrStoppingGetNoSheet)
{
    ScriptedSheets sheets;
    QWidget window;
    struct Row {
        const char *name;
        std::shared_ptr<CVLTask> task;
        bool shows;
    };
    const std::vector<Row> rows = {
        {"no task", nullptr, false},
        {"completed", makeTask(CVLTask::Completed), false},
        {"cancelling", makeTask(CVLTask::Cancelling), false},
        {"cancelled", makeTask(CVLTask::Cancelled), false},
        {"not started", makeTask(CVLTask::NotStarted), true},
        {"running", makeTask(CVLTask::Running), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier rows leave their ended sheets in the list, so the growth is compared and not the
        // size: the "not started" row takes it from 0 to 1, "running" from 1 to 2.
        const size_t before = sheets.presenter->sheets().size();
        auto controller = CVLMacTaskProgressWindowController::presentTaskProgress(row.task, &window, 0.5);
        EXPECT_EQ(controller != nullptr, row.shows);
        EXPECT_EQ(sheets.presenter->sheets().size(), before + (row.shows ? 1 : 0));
        if (row.shows) {
            EXPECT_EQ(sheets.presenter->sheets().back().parent, &window);
            EXPECT_EQ(row.task->windowController(), controller);
            // Ending this row's sheet before the next row starts keeps two sheets from being up on
            // the same window.
            row.task->complete();
            EXPECT_TRUE(pftest::spinUntil([&] { return sheets.up() == 0; }));
        }
    }
}

TEST(TaskProgressSheet, CompletionEndsTheSheetAndCancelWaitsForTheJob)
{
    ScriptedSheets sheets;
    QWidget window;
    auto finishing = makeTask(CVLTask::Running);
    // The returned shared pointer dies at the end of this statement. Only a weak one is kept, so
    // the controller survives here only if something other than the test holds it.
    std::weak_ptr<CVLMacTaskProgressWindowController> weak =
        CVLMacTaskProgressWindowController::presentTaskProgress(finishing, &window, 0);
    ASSERT_FALSE(weak.expired()) << "the observation keeps the controller while the sheet is up";
    EXPECT_EQ(sheets.up(), 1);
    // The job finishes on another thread; the sheet ends on the main queue.
    std::thread([&] { finishing->complete(); }).join();
    // The end of the sheet and the release of the controller are waited for one after the other,
    // so the test does not demand that both happen in the same turn of the event loop.
    ASSERT_TRUE(pftest::spinUntil([&] { return sheets.up() == 0; }));
    EXPECT_TRUE(pftest::spinUntil([&] { return weak.expired(); })) << "once over, nothing holds the controller";

    auto job = makeTask(CVLTask::Running);
    auto controller = CVLMacTaskProgressWindowController::presentTaskProgress(job, &window, 0);
    ASSERT_TRUE(controller);
    // The click only asks the job to stop: the state is Cancelling as soon as it returns, but the
    // sheet ends only after setStateCancelled below.
    controller->cancelButton()->click();
    EXPECT_EQ(job->state(), quint64(CVLTask::Cancelling));
    // Gives a sheet that would end too early the time to do so. Without this spin the next check
    // would pass even with the end already queued.
    spinFor(30);
    EXPECT_EQ(sheets.up(), 1) << "the sheet waits for the job to stop";
    EXPECT_FALSE(controller->cancelButton()->isEnabled());
    job->setStateCancelled();
    EXPECT_TRUE(pftest::spinUntil([&] { return sheets.up() == 0; }));
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST(TaskProgressSheet, TheSheetFollowsTheJobAndTheSameTaskKeepsItsObservation)
{
    ScriptedSheets sheets;
    auto job = makeTask(CVLTask::Running);
    auto controller = CVLMacTaskProgressWindowController::presentTaskProgress(job, nullptr, 0);
    ASSERT_TRUE(controller);
    spinFor(30);
    EXPECT_EQ(controller->nameLabel()->text(), QStringLiteral("Exporting"));
    EXPECT_EQ(controller->progressIndicator()->maximum(), 0) << "busy while no progress is known";
    job->setProgress(0.25f);
    job->setSubtaskDisplayed(QStringLiteral("Song 3 of 12"));
    spinFor(30);
    // Once a progress is known the bar leaves its busy range, maximum 0, for one of 1000 steps:
    // 0.25 × 1000 = 250.
    EXPECT_EQ(controller->progressIndicator()->maximum(), 1000);
    EXPECT_EQ(controller->progressIndicator()->value(), 250);
    EXPECT_EQ(controller->subtaskLabel()->text(), QStringLiteral("Song 3 of 12"));

    // Compared twice below: setting the same task must leave the observation as it is, and setting
    // another must replace it.
    const auto observation = controller->taskStateKvo();
    controller->setTask(job);
    EXPECT_EQ(controller->taskStateKvo(), observation);
    // Another task replaces the observation; the old one no longer ends the sheet.
    auto other = makeTask(CVLTask::Running);
    controller->setTask(other);
    EXPECT_NE(controller->taskStateKvo(), observation);
    job->complete();
    // The old task's completion gets time to arrive; only after that does a sheet still up show
    // that nobody listens to the old task.
    spinFor(30);
    EXPECT_EQ(sheets.up(), 1);
    other->complete();
    EXPECT_TRUE(pftest::spinUntil([&] { return sheets.up() == 0; }));
}

TEST(ModalSheet, AnswersStopOrAbortAndTheCallerWaitsUntilTheSheetIsGone)
{
    using namespace NSWindowController_CVLEnhancements;
    ScriptedSheets sheets;
    QWidget main;
    // The main window is process-wide and becomes the sheet's parent, as checked below. It is
    // reset to null at the end because main is a local widget.
    pf::MessageBoxAlertPresenter::setMainWindow(&main);
    struct Row {
        const char *name;
        void (*action)(pf::ui::WindowController &);
        int expected;
    };
    const std::vector<Row> rows = {
        {"OK action", stopModalSheet, kModalResponseStop},
        {"cancel action", cancelModalSheet, kModalResponseAbort},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto controller = std::make_shared<pf::ui::WindowController>();
        // Records the order of steps across the blocking call. The queued block captures locals by
        // reference, which works because it runs before showWindowAsModalSheetFromMainWindow
        // returns. It has to be queued before that call, since the test gets no control back until
        // the sheet is answered.
        QStringList order;
        // The sheet's own action, run by the event loop while the caller waits.
        pf::DispatchQueue::main()->async([&] {
            order << QStringLiteral("sheet up");
            EXPECT_EQ(sheets.presenter->currentSheet(), controller->window());
            row.action(*controller);
            order << QStringLiteral("action");
        });
        const int response = showWindowAsModalSheetFromMainWindow(*controller);
        order << QStringLiteral("after");
        EXPECT_EQ(response, row.expected);
        EXPECT_EQ(order, (QStringList{"sheet up", "action", "after"}));
        ASSERT_FALSE(sheets.presenter->sheets().empty());
        EXPECT_TRUE(sheets.presenter->sheets().back().ended) << "gone before the caller goes on";
        EXPECT_EQ(sheets.presenter->sheets().back().parent, &main);
        EXPECT_FALSE(controller->window()->isVisible());
    }
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

TEST(ModalSheet, OnTheRealPresenterEscapeCancelsTheDialogSheet)
{
    using namespace NSWindowController_CVLEnhancements;
    // Null puts the real presenter to work; the one that was installed is kept for the last line
    // of the test.
    const auto previous = pf::AlertPresenter::install(nullptr);
    QWidget main;
    main.show();
    auto controller = std::make_shared<pf::ui::WindowController>();
    auto *dialog = new QDialog;
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    QObject::connect(ok, &QPushButton::clicked, dialog, [&] { stopModalSheet(*controller); });
    controller->setWindow(dialog);
    // Both rounds use the same controller and dialog, so the second also shows that a sheet can be
    // presented again after it was dismissed.
    for (const auto &[key, expected] :
         {std::pair{Qt::Key_Escape, kModalResponseAbort}, std::pair{Qt::Key_Space, kModalResponseStop}}) {
        SCOPED_TRACE(int(key));
        // key is a structured binding, which a C++17 lambda cannot capture directly, so an init
        // capture copies it.
        pf::DispatchQueue::main()->async([&, key = key] {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            // Space goes to the button, which Qt clicks on that key, and so runs stopModalSheet.
            // Escape goes to the dialog itself and must come back as an abort.
            if (key == Qt::Key_Space)
                QTest::keyClick(ok, key);
            else
                QTest::keyClick(dialog, key);
        });
        EXPECT_EQ(showWindowAsModalSheetFromWindow(*controller, &main), expected);
        EXPECT_FALSE(dialog->isVisible());
    }
    pf::AlertPresenter::install(previous);
}

TEST(TaskProgressSheet, OnTheRealPresenterEscapeAsksTheJobToStopAndTheSheetWaits)
{
    const auto previous = pf::AlertPresenter::install(nullptr);
    QWidget window;
    window.show();
    auto job = makeTask(CVLTask::Running);
    auto controller = CVLMacTaskProgressWindowController::presentTaskProgress(job, &window, 0.5);
    ASSERT_TRUE(controller);
    const QPointer<QWidget> sheet = controller->window();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Escape acts like the cancel button here and not like closing a dialog: the job turns to
    // Cancelling while the sheet stays visible until the job is over.
    QTest::keyClick(sheet, Qt::Key_Escape);
    spinFor(30);
    EXPECT_EQ(job->state(), quint64(CVLTask::Cancelling));
    EXPECT_TRUE(sheet->isVisible());
    job->complete(); // a job told to stop ends as cancelled
    EXPECT_TRUE(pftest::spinUntil([&] { return !sheet->isVisible(); }));
    pf::AlertPresenter::install(previous);
}

} // namespace taskprogresstest
} // namespace
