/*
 * Exercises a registry that finds dispatch queues by string key, keeps a suspend flag beside them
 * and runs closures on them, together with the tag that marks the main queue. Each test builds its
 * own manager, so named queues and flags do not carry over, while the main queue is shared by the
 * whole process. Asynchronous results are awaited with spinUntil, which lets the main queue run
 * while the test waits on the main thread.
 */
#include "CVLDispatchManager.h"

#include "Log.h"
#include "TestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

// This binary tags the main queue at load time like the program does; the
// probe library linked into it does the same, like the media-player library.
CVL_PREFIX_SETUP_AT_LOAD()

extern "C" bool cvlPrefixProbeRan();

namespace {

// Whether a block queued on `queue` has run within a short wait.
bool runsSoon(const CVLDispatchManager::Queue &queue, std::chrono::milliseconds wait = std::chrono::milliseconds(300))
{
    // The flag is shared with the closure because the closure may outlive this call: on a
    // suspended queue it runs only after a later resume, when a reference to a local would dangle.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    queue->async([ran] { ran->store(true); });
    return pftest::spinUntil([&] { return ran->load(); }, wait);
}

} // namespace

TEST(CVLDispatchManagerTest, QueuesAreCreatedOnceAndFoundByKey)
{
    CVLDispatchManager manager;
    auto import = manager.newQueueForKey("import");
    ASSERT_TRUE(import);
    EXPECT_EQ(manager.newQueueForKey("import"), import);
    EXPECT_EQ(manager.queueForKey("import"), import);
    EXPECT_EQ(import->label(), "import");
    EXPECT_EQ(import->kind(), pf::DispatchQueue::Kind::Serial);
    EXPECT_FALSE(manager.queueForKey("download"));
    EXPECT_EQ(manager.newQueueForKey("téléchargement")->label(), ""); // not ASCII: no label

    // The main queue is registered without being created here, and asking to remove it has no
    // effect.
    EXPECT_EQ(manager.queueForKey("com.corvellasoft.dispatchManager.main"), pf::DispatchQueue::main());
    manager.removeQueueForKey("com.corvellasoft.dispatchManager.main");
    EXPECT_EQ(manager.queueForKey("com.corvellasoft.dispatchManager.main"), pf::DispatchQueue::main());
    manager.removeQueueForKey("import");
    EXPECT_FALSE(manager.queueForKey("import"));
    manager.removeQueueForKey("never there");

    EXPECT_EQ(&CVLDispatchManager::sharedCVLDispatchManager(), &CVLDispatchManager::sharedCVLDispatchManager());
}

TEST(CVLDispatchManagerTest, SuspendBookkeeping)
{
    CVLDispatchManager manager;
    auto queue = manager.newQueueForKey("import");
    // An unmatched resume must neither push the count below zero nor create a flag entry.
    manager.resumeQueueForKey("import"); // not suspended: nothing to undo
    EXPECT_EQ(queue->suspendCount(), 0);
    EXPECT_FALSE(manager.queueKeys().contains("import_suspend"));

    manager.suspendQueueForKey("import");
    manager.suspendQueueForKey("import");
    // Two suspends leave a count of one, because the manager remembers a yes or no per key instead
    // of nesting.
    EXPECT_EQ(queue->suspendCount(), 1);
    EXPECT_FALSE(runsSoon(queue, std::chrono::milliseconds(100)));
    manager.resumeQueueForKey("import"); // one resume undoes any number of suspends
    EXPECT_EQ(queue->suspendCount(), 0);
    EXPECT_TRUE(runsSoon(queue));

    // Sorting keeps the comparison independent of the order in which keys are returned. The flag
    // is listed under the key with "_suspend" appended and stays there after the resume.
    QStringList keys = manager.queueKeys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"com.corvellasoft.dispatchManager.main", "import", "import_suspend"}));

    manager.suspendQueueForKey("nothing");
    manager.resumeQueueForKey("nothing");
    EXPECT_FALSE(manager.queueKeys().contains("nothing_suspend"));
}

TEST(CVLDispatchManagerTest, RemovingASuspendedQueueLetsItsWorkRun)
{
    CVLDispatchManager manager;
    auto queue = manager.newQueueForKey("ipodcache");
    manager.suspendQueueForKey("ipodcache");
    auto ran = std::make_shared<std::atomic<bool>>(false);
    queue->async([ran] { ran->store(true); });
    // Removal has to resume the queue, otherwise the closure already waiting on it could never
    // run.
    manager.removeQueueForKey("ipodcache");
    // The test gives up its own reference too, so the pending work must finish without anyone here
    // holding the queue.
    queue.reset();
    EXPECT_TRUE(pftest::spinUntil([&] { return ran->load(); }));
    EXPECT_TRUE(manager.queueKeys().contains("ipodcache_suspend")); // the flag stays
}

TEST(CVLDispatchManagerTest, DispatchByKey)
{
    CVLDispatchManager manager;
    auto queue = manager.newQueueForKey("import");
    // Capturing the counter by reference works because each closure that gets queued is waited for
    // before the test ends.
    std::atomic<int> runs{0};
    QThread *thread = nullptr;
    manager.dispatchSyncOnQueueForKey("import", [&] {
        ++runs;
        // A closure may use the registry: no lock is held while it runs.
        EXPECT_EQ(manager.queueForKey("import"), queue);
        thread = QThread::currentThread();
    });
    EXPECT_EQ(runs.load(), 1);
    manager.dispatchAsyncOnQueueForKey("import", [&] { ++runs; });
    EXPECT_TRUE(pftest::spinUntil([&] { return runs.load() == 2; }));

    pf::setLogToStderr(false);
    // Without a queue for the key the closures are dropped. The later total of 3 proves it: two
    // runs on "import" and one on the main queue.
    manager.dispatchSyncOnQueueForKey("missing", [&] { ++runs; });
    manager.dispatchAsyncOnQueueForKey("missing", [&] { ++runs; });
    pf::setLogToStderr(true);

    bool onMain = false;
    // The test is already on the main thread, so queueing the closure and waiting for it would
    // block forever; it has to run in place.
    manager.dispatchSyncOnMainQueue([&] {
        onMain = pf::DispatchQueue::isMainThread();
        ++runs;
    });
    EXPECT_TRUE(onMain);
    manager.dispatchAsyncOnMainQueue([&] { ++runs; });
    EXPECT_EQ(runs.load(), 3); // asynchronous even from the main thread
    EXPECT_TRUE(pftest::spinUntil([&] { return runs.load() == 4; }));
}

TEST(CVLDispatchManagerTest, MainQueueIsTaggedAtLoad)
{
    // The same pointer serves as key and as value, so a queue carries the tag when looking up the
    // key returns the key itself.
    const void *key = kCVLMainQueueSpecificKey;
    ASSERT_EQ(key, CVLMainQueueSpecificKey());
    EXPECT_TRUE(cvlPrefixProbeRan());
    EXPECT_EQ(pf::DispatchQueue::main()->getSpecific(key), key);
    EXPECT_EQ(pf::DispatchQueue::currentSpecific(key), key);

    // A second run finds the tag and leaves it alone.
    CVLPrefixSetup();
    EXPECT_EQ(pf::DispatchQueue::main()->getSpecific(key), key);

    CVLDispatchManager manager;
    // Starting from a non-null value tells a closure that found no tag from one that did not run.
    void *onSerial = reinterpret_cast<void *>(1);
    manager.dispatchSyncOnQueueForKey("import", [] {});
    manager.newQueueForKey("import")->sync([&] { onSerial = pf::DispatchQueue::currentSpecific(key); });
    EXPECT_EQ(onSerial, nullptr);
}
