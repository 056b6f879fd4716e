// A context belongs to its queue: use from elsewhere is a caller's fault the
// contract check reports (release builds log it once and go on).
#include "ManagedObjectContext.h"
#include "StoreTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace pf;
using namespace storetest;

namespace {

using Type = ManagedObjectContext::ConcurrencyType;

TEST(StoreContextConfinement, PrivateContextUsedWhileItsQueueRunsABlockIsReported)
{
    TempStore store;
    auto context = store.context(Type::PrivateQueue);
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    // The block parks on the queue until release is set, so the queue is certain to be running it
    // while the test thread fetches.
    context->perform([&, released] {
        entered.set_value();
        released.wait();
    });
    // Without this wait the fetch could come before the queue had picked the block up, and there
    // would be nothing to report.
    entered.get_future().wait();

    pftest::AssertRecorder recorder;
    FetchRequest request;
    request.entityName = QStringLiteral("Playlist");
    EXPECT_TRUE(context->executeFetchRequest(request).ok());
    // This has to come before performAndWait, which would otherwise wait behind a block that
    // cannot end.
    release.set_value();
    context->performAndWait([] {}); // the block above has ended

    const QStringList lines = recorder.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(
        "executeFetchRequest: a private-queue context used from another thread while its queue runs a block of it")))
        << lines[0].toStdString();
}

TEST(StoreContextConfinement, PrivateContextUsedInsideItsBlocksOrByOneThreadIsFine)
{
    TempStore store;
    auto context = store.context(Type::PrivateQueue);
    pftest::AssertRecorder recorder;
    context->performAndWait([&] { EXPECT_TRUE(context->insertNewObjectForEntityForName("Playlist")); });
    context->perform([&] { context->insertNewObjectForEntityForName("Playlist"); });
    context->performAndWait([] {});
    // The empty performAndWait has drained the queue, so this save from the test thread overlaps
    // no block.
    EXPECT_TRUE(context->save().ok());
    EXPECT_TRUE(recorder.lines().isEmpty()) << recorder.lines().join('\n').toStdString();
}

TEST(StoreContextConfinement, MainContextUsedOffTheMainThreadIsReported)
{
    TempStore store;
    auto context = store.context(Type::MainQueue);
    pftest::AssertRecorder recorder;
    // Joining first keeps the two inserts apart in time; the single line expected below therefore
    // comes from the wrong thread, not from an overlap.
    std::thread([&] { context->insertNewObjectForEntityForName("Playlist"); }).join();
    context->insertNewObjectForEntityForName("Playlist"); // on the main thread: fine

    const QStringList lines = recorder.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("insertNewObjectForEntityForName: a main-queue context used off the main thread")))
        << lines[0].toStdString();
}

#ifndef NDEBUG
TEST(StoreContextConfinementDeathTest, DebugBuildsStopAtAMainContextUsedOffTheMainThread)
{
    // The threadsafe style runs the test binary afresh for the death statement instead of going on
    // from a plain fork, which suits a statement that starts a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempStore store;
    auto context = store.context(Type::MainQueue);
    EXPECT_DEATH(std::thread([&] { context->reset(); }).join(), "reset: a main-queue context used off the main thread");
}
#endif

} // namespace
