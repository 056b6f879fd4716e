/*
 * Checks the life of a task: which state changes its calls allow, how a change reaches the closure
 * and the key-value observers, and how subtask texts are throttled on their way to the display.
 * StateLog collects the states seen by the closure, ObservationRecorder the announced keys. A
 * timer on the main thread brings the latest text to the display, so the throttling tests spin the
 * event loop until the text or the timer reaches the expected state.
 */
#include "CVLTask.h"

#include "ObservationRecorder.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The closure captures this, so a StateLog must neither move nor die before the task that holds
// its block. The tests declare the log first, which makes it the last to be destroyed.
struct StateLog {
    std::vector<quint64> states;
    CVLTask::StateChangeBlock block()
    {
        return [this](const std::shared_ptr<CVLTask> &task) { states.push_back(task->state()); };
    }
};

} // namespace

TEST(CVLTaskTest, StateTransitions)
{
    using S = CVLTask::State;
    // Finished tasks are not revived by run or cancelling. Completing a task in Cancelling ends in
    // Cancelled, not Completed, while setStateCancelled overrides even Completed.
    struct Case {
        S from;
        void (CVLTask::*op)();
        S to;
    } cases[] = {
        {S::NotStarted, &CVLTask::run, S::Running},
        {S::Running, &CVLTask::run, S::Running},
        {S::Cancelled, &CVLTask::run, S::Cancelled},
        {S::Completed, &CVLTask::run, S::Completed},
        {S::NotStarted, &CVLTask::cancelling, S::Cancelling},
        {S::Running, &CVLTask::cancelling, S::Cancelling},
        {S::Completed, &CVLTask::cancelling, S::Completed},
        {S::Cancelled, &CVLTask::cancelling, S::Cancelled},
        {S::NotStarted, &CVLTask::complete, S::Completed},
        {S::Running, &CVLTask::complete, S::Completed},
        {S::Cancelling, &CVLTask::complete, S::Cancelled},
        {S::Cancelled, &CVLTask::complete, S::Cancelled},
        {S::Completed, &CVLTask::complete, S::Completed},
        {S::Completed, &CVLTask::setStateCancelled, S::Cancelled},
        {S::Running, &CVLTask::setStateCancelled, S::Cancelled},
        {S::Cancelled, &CVLTask::setStateCancelled, S::Cancelled},
    };
    for (const auto &c : cases) {
        StateLog log;
        auto task = CVLTask::taskWithName("job", {}, {}, log.block());
        // Forcing the start state runs the closure itself unless the state is NotStarted, which a
        // new task already has. The log is therefore cleared before the operation under test.
        task->setState(c.from);
        log.states.clear();
        ((*task).*c.op)();
        EXPECT_EQ(task->state(), quint64(c.to)) << c.from << " -> " << c.to;
        // The closure runs exactly when the state changed, and sees the new state.
        EXPECT_EQ(log.states, c.from == c.to ? std::vector<quint64>{} : std::vector<quint64>{quint64(c.to)});
    }
}

TEST(CVLTaskTest, StateIsAnnouncedOncePerChange)
{
    StateLog log;
    auto task = CVLTask::taskWithName("job", {}, {}, log.block());
    auto recorder = ObservationRecorder::create();
    EXPECT_OK(task->addObserver(recorder.get(), "state", pf::KeyValueObservingOptionNew));
    task->setState(CVLTask::Running);
    // Setting the same state again is silent, so these three calls give two entries.
    task->setState(CVLTask::Running);
    task->complete();
    EXPECT_EQ(recorder->keyPaths(), QStringList({"state", "state"}));
    EXPECT_EQ(log.states, (std::vector<quint64>{CVLTask::Running, CVLTask::Completed}));
    // Through key-value coding too, still once.
    recorder->clear();
    // The write by key must not add an announcement of its own to that of the setter.
    ASSERT_TRUE(task->setValueForKey("state", qulonglong(CVLTask::Cancelled)).ok());
    EXPECT_EQ(recorder->keyPaths(), QStringList({"state"}));
    task->removeObserver(recorder.get(), "state");
}

TEST(CVLTaskTest, TextsNumbersAndDescription)
{
    EXPECT_EQ(CVLTask::stringFromState(0), "Not Started");
    EXPECT_EQ(CVLTask::stringFromState(1), "Running");
    EXPECT_EQ(CVLTask::stringFromState(2), "Cancelling");
    EXPECT_EQ(CVLTask::stringFromState(3), "Cancelled");
    EXPECT_EQ(CVLTask::stringFromState(4), "Completed");
    // A number beyond the last state, here 7, also reads as Completed.
    EXPECT_EQ(CVLTask::stringFromState(7), "Completed");

    auto a = CVLTask::taskWithName("Import", 5, "user", nullptr);
    auto b = CVLTask::taskWithName("Delete", {}, {}, nullptr);
    // Numbers follow the order of creation, so this holds only while no other task is created
    // between the two.
    EXPECT_EQ(b->number(), a->number() + 1);
    EXPECT_EQ(a->taskData(), 5);
    EXPECT_EQ(a->userData(), "user");
    EXPECT_EQ(a->state(), quint64(CVLTask::NotStarted));
    EXPECT_TRUE(a->description().endsWith(": Import: Not Started")) << a->description().toStdString();

    // Two nulls count as the same task, but a null never matches an existing one.
    EXPECT_TRUE(CVLTask::task(nullptr, nullptr));
    EXPECT_TRUE(CVLTask::task(a, a));
    EXPECT_FALSE(CVLTask::task(a, nullptr));
    EXPECT_FALSE(CVLTask::task(a, b));
}

TEST(CVLTaskTest, SubtaskDisplayIsThrottled)
{
    auto task = CVLTask::taskWithName("job", {}, {}, nullptr);
    auto recorder = ObservationRecorder::create();
    EXPECT_OK(task->addObserver(recorder.get(), "subtask"));
    EXPECT_OK(task->addObserver(recorder.get(), "subtaskDisplayed"));

    // The first text is displayed at once. The next two come before the event loop has run, so
    // they are only stored, and c replaces b before a tick can show it.
    task->setSubtask(QStringLiteral("a"));
    task->setSubtask(QStringLiteral("b"));
    task->setSubtask(QStringLiteral("c"));
    EXPECT_EQ(task->subtask(), "c");
    EXPECT_EQ(task->subtaskDisplayed(), "a"); // first change after a quiet period: at once
    ASSERT_TRUE(task->subtaskUpdateTimer());
    EXPECT_EQ(task->subtaskUpdateTimer()->interval(), 100);

    ASSERT_TRUE(pftest::spinUntil([&] { return task->subtaskDisplayed() == QStringLiteral("c"); }));
    EXPECT_TRUE(task->subtaskUpdateTimer()); // one more tick to notice the quiet
    ASSERT_TRUE(pftest::spinUntil([&] { return !task->subtaskUpdateTimer(); }));
    const QStringList keys = recorder->keyPaths();
    EXPECT_EQ(keys.count("subtask"), 3);
    // The immediate display happens inside setSubtask, ahead of the notice for subtask itself.
    // Showing a and then c makes two display notices; the upper bound allows one more.
    EXPECT_EQ(keys.first(), "subtaskDisplayed");
    EXPECT_LE(keys.count("subtaskDisplayed"), 3);
    EXPECT_GE(keys.count("subtaskDisplayed"), 2);

    // The same text again changes nothing and announces nothing.
    recorder->clear();
    task->setSubtask(QStringLiteral("c"));
    EXPECT_TRUE(recorder->keyPaths().isEmpty());
    EXPECT_FALSE(task->subtaskUpdateTimer());

    // After the quiet period the next text shows at once again; nil is a text too.
    task->setSubtask(std::nullopt);
    // Going from a text to none counts as a change and is displayed without waiting for a tick.
    EXPECT_EQ(task->subtaskDisplayed(), std::nullopt);
    ASSERT_TRUE(pftest::spinUntil([&] { return !task->subtaskUpdateTimer(); }));
    task->removeObserver(recorder.get(), "subtask");
    task->removeObserver(recorder.get(), "subtaskDisplayed");
}

TEST(CVLTaskTest, SubtaskFromAJobThreadShowsOnTheMainThreadAfterwards)
{
    auto task = CVLTask::taskWithName("job", {}, {}, nullptr);
    std::thread job([&] {
        task->setSubtask(QStringLiteral("one"));
        EXPECT_EQ(task->subtaskDisplayed(), "one");
        task->setSubtask(QStringLiteral("two"));
        task->setProgress(0.5f);
    });
    // No events have been handled here since the job began, yet the timer must already exist and
    // belong to this thread. In the job thread, which runs no event loop, it could not tick.
    job.join();
    ASSERT_TRUE(task->subtaskUpdateTimer());
    EXPECT_EQ(task->subtaskUpdateTimer()->thread(), QThread::currentThread());
    ASSERT_TRUE(pftest::spinUntil([&] { return task->subtaskDisplayed() == QStringLiteral("two"); }));
    ASSERT_TRUE(pftest::spinUntil([&] { return !task->subtaskUpdateTimer(); }));
    EXPECT_FLOAT_EQ(task->progress(), 0.5f);
}

TEST(CVLTaskTest, DestroyingATaskStopsItsTimer)
{
    // A QPointer becomes null when its object is deleted, so the timer can be examined after the
    // task is gone without being kept alive.
    QPointer<QTimer> timer;
    {
        auto task = CVLTask::taskWithName("job", {}, {}, nullptr);
        task->setSubtask(QStringLiteral("x"));
        task->setSubtask(QStringLiteral("y"));
        timer = task->subtaskUpdateTimer().get();
        ASSERT_TRUE(timer);
    }
    // The timer may already be deleted or still be waiting for its deferred deletion; in the
    // second case it must no longer tick.
    EXPECT_TRUE(timer.isNull() || !timer->isActive());
    // Nothing runs the event loop here, so pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());
}
