/*
 * Checks closures attached to key paths: single registrations, the registry that holds them, and
 * the helpers that move work onto the queue of a stored object's context. A setter of the observed
 * object posts a change, the registration picks the thread or queue for it, and a shared recorder
 * notes what arrived and where. Since deliveries may be asynchronous, tests either spin the main
 * queue until a count is reached or pass an empty closure through a queue to wait out the work
 * before it.
 */
#include "CVLKVOManager.h"

#include "Log.h"
#include "NSObject_CVLObserving.h"
#include "TestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace NSObject_CVLObserving;

namespace {

// A plain observed object with two numbers and a link to another object.
class Thing : public pf::Object {
    PF_KEY_TABLE
public:
    int a() const
    {
        ++reads;
        return m_a;
    }
    // Counts reads of "a" through the getter, which lets a test notice an extra read made while a
    // registration is added. It is mutable because the getter is const, and atomic because reads
    // may come from another queue's thread.
    mutable std::atomic<int> reads{0};
    // The setters go through changeValue so that observers of the key hear of the change; a plain
    // assignment to the field would notify nobody.
    void setA(int v) { changeValue(u"a", m_a, v); }
    int b() const { return m_b; }
    void setB(int v) { changeValue(u"b", m_b, v); }
    pf::ObjectRef child() const { return m_child; }
    void setChild(pf::ObjectRef c) { changeValue(u"child", m_child, std::move(c)); }

private:
    int m_a = 0;
    int m_b = 0;
    pf::ObjectRef m_child;
};

const pf::KeyTable &Thing::classKeyTable()
{
    // Extending the base table makes these three names usable in key paths such as
    // "child.child.a". A name without an entry, such as "nokey", makes a set through the key path
    // fail.
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("a", &Thing::a, &Thing::setA)
                                          .add("b", &Thing::b, &Thing::setB)
                                          .add("child", &Thing::child, &Thing::setChild);
    return table;
}

// Stands in for a store context: runs closures on a queue of its own.
class FakeContext : public pf::Object, public CVLObservingOverrides {
public:
    std::shared_ptr<pf::DispatchQueue> queue = pf::DispatchQueue::create("context");
    std::atomic<int> asyncRuns{0};
    std::atomic<int> syncRuns{0};

    void cvlPerformBlock(Block block) override
    {
        // The count rises after the block, so a test that sees the new number knows the block has
        // finished. The closure holds a bare pointer to the context, which therefore has to
        // outlive what it queued.
        queue->async([this, block] {
            block();
            ++asyncRuns;
        });
    }
    void cvlPerformBlockAndWait(const Block &block) override
    {
        queue->sync(block);
        ++syncRuns;
    }
    // The context is never itself the observed object or the start of a key path in these tests,
    // so this and the next two overrides only give empty answers.
    pf::ObjectRef cvlKeyPathNSMangedObject(const QString &) override { return nullptr; }
    pf::Status cvlAddObserver(pf::Object *, const QString &, pf::KeyValueObservingOptions, void *) override
    {
        return {};
    }
    void cvlRemoveObserver(pf::Object *, const QString &, void *) override {}
};

// Stands in for a stored object on that context.
class FakeStored : public Thing, public CVLStoredObject {
public:
    // The stored object owns its context, while the context keeps no reference back, so the two do
    // not hold each other alive.
    std::shared_ptr<FakeContext> context;
    bool deleted = false;
    bool fault = false;
    pf::ObjectRef cvlStoredObjectContext() const override { return context; }
    bool cvlIsDeleted() const override { return deleted; }
    bool cvlIsFault() const override { return fault; }
};

// A recorded call holds strong references to observer and object and so keeps both alive. A test
// that expects the observed object to be freed must have recorded no calls for it.
struct Call {
    pf::ObjectRef observer;
    QString keyPath;
    pf::ObjectRef object;
    QVariantMap change;
    bool onMain = false;
    QThread *thread = nullptr;
};

// Collects closure calls from any thread.
struct Calls {
    std::mutex lock;
    std::vector<Call> calls;
    // The returned closure points at this object, so registrations using it have to be stopped or
    // destroyed before it goes away.
    CVLKeyValueObserver::Block block()
    {
        return [this](const pf::ObjectRef &observer, const QString &keyPath, const pf::ObjectRef &object,
                      const QVariantMap &change) {
            std::lock_guard l(lock);
            calls.push_back(
                {observer, keyPath, object, change, pf::DispatchQueue::isMainThread(), QThread::currentThread()});
        };
    }
    size_t size()
    {
        std::lock_guard l(lock);
        return calls.size();
    }
    QStringList keyPaths()
    {
        // Sorted, so that tests can compare key paths without depending on the order of delivery.
        std::lock_guard l(lock);
        QStringList out;
        for (const auto &c : calls)
            out << c.keyPath;
        out.sort();
        return out;
    }
    // Returns a copy, so the caller can look at it after the lock is released. An index out of
    // range throws.
    Call at(size_t i)
    {
        std::lock_guard l(lock);
        return calls.at(i);
    }
};

// Captures log lines.
struct LogCapture {
    // The sink gets its own shares of the lock and the list, so a line logged on another thread
    // while this object is being destroyed still has somewhere to go.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
    LogCapture()
    {
        pf::setLogToStderr(false);
        pf::setLogSink([lock = lock, lines = lines](const QString &line) {
            std::lock_guard l(*lock);
            lines->append(line);
        });
    }
    ~LogCapture()
    {
        pf::setLogSink({});
        pf::setLogToStderr(true);
    }
    // Counts the lines containing the text, not its occurrences: a line that has it twice counts
    // once.
    int count(const QString &part)
    {
        std::lock_guard l(*lock);
        return int(lines->filter(part).size());
    }
};

constexpr auto kNew = pf::KeyValueObservingOptionNew;

void onOtherThread(const std::function<void()> &work)
{
    // The work may itself wait for the main thread, so joining straight away could hang. The flag
    // lets this thread keep serving the main queue until the work is over, and the join then takes
    // little time.
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    // The main queue keeps running meanwhile.
    pftest::spinUntil([&] { return done.load(); });
    t.join();
}

} // namespace

TEST(CVLKVOManagerTest, OneCallPerChangedKeyPath)
{
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    Calls calls;
    auto kvo =
        CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), QStringList{"a", "b", "a"}, kNew, calls.block());
    ASSERT_TRUE(kvo);
    // "a" was given twice but is kept once; otherwise the single change to it below would be
    // delivered twice.
    EXPECT_EQ(kvo->keyPaths().size(), 2);
    thing->setA(1);
    thing->setB(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.keyPaths(), QStringList({"a", "b"}));
    EXPECT_EQ(calls.at(0).observer, owner);
    EXPECT_EQ(calls.at(0).object, thing);
    EXPECT_EQ(calls.at(0).change.value(pf::kKeyValueChangeNewKey), 1);

    // Starting twice registers once; stopping and starting again works.
    kvo->addObservation();
    thing->setA(3);
    EXPECT_EQ(calls.size(), 3u);
    kvo->removeObservation();
    EXPECT_FALSE(kvo->addedObserver());
    EXPECT_TRUE(kvo->disabled());
    thing->setA(4);
    EXPECT_EQ(calls.size(), 3u);
    kvo->addObservation();
    EXPECT_FALSE(kvo->disabled());
    // Only this change arrives. The 4 set while observation was stopped is not made up for
    // afterwards, so the count goes from 3 to 4.
    thing->setA(5);
    EXPECT_EQ(calls.size(), 4u);

    // Another context is not ours.
    kvo->observeValueForKeyPath("a", thing.get(), {}, nullptr);
    EXPECT_EQ(calls.size(), 4u);
    kvo->removeObservation();
}

TEST(CVLKVOManagerTest, CreationNeedsEveryPart)
{
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    Calls calls;
    // Each call leaves out one part, and each gives no registration instead of one that could not
    // deliver.
    EXPECT_FALSE(CVLKeyValueObserver::kvoWithObject(nullptr, owner.get(), "a", kNew, calls.block()));
    EXPECT_FALSE(CVLKeyValueObserver::kvoWithObject(thing, nullptr, "a", kNew, calls.block()));
    EXPECT_FALSE(CVLKeyValueObserver::kvoWithObject(thing, owner.get(), QString(), kNew, calls.block()));
    EXPECT_FALSE(CVLKeyValueObserver::kvoWithObject(thing, owner.get(), QStringList(), kNew, calls.block()));
    EXPECT_FALSE(CVLKeyValueObserver::kvoWithObject(thing, owner.get(), "a", kNew, nullptr));
    EXPECT_FALSE(CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), QStringList(), kNew, calls.block()));

    auto kvo = CVLKeyValueObserver::kvoWithObject(thing, owner.get(), "a", kNew, calls.block());
    ASSERT_TRUE(kvo);
    EXPECT_FALSE(kvo->addedObserver()); // created, not started
    thing->setA(1);
    EXPECT_EQ(calls.size(), 0u);
    // The address of the registration serves as its context number, which makes it unique among
    // the registrations alive at the same time.
    EXPECT_EQ(kvo->contextNumber(), qint64(quintptr(kvo.get())));
    EXPECT_EQ(kvo->blockMethod(), CVLKVOBlockMethodInPlace);
    EXPECT_TRUE(kvo->description().endsWith(" keyPaths: a")) << kvo->description().toStdString();

    auto manager = CVLKVOManager::kvoManager();
    // The registry takes null and empty arguments as nothing to do, so it is still empty after all
    // six calls.
    manager->addKvo(nullptr);
    manager->addKvoWithObject(nullptr, owner.get(), "a", kNew, calls.block());
    manager->removeKvo(nullptr);
    manager->removeAllKvosForObject(nullptr);
    manager->removeKvosForObjectAndKeyPaths(thing, {});
    manager->removeKvoForObjectAndKeyPath(thing, QString());
    EXPECT_TRUE(manager->kvos().empty());
    EXPECT_TRUE(manager->description().startsWith("kvoManager ")) << manager->description().toStdString();
    EXPECT_TRUE(manager->description().contains(" : objects: ")) << manager->description().toStdString();
    EXPECT_TRUE(manager->description().contains("  kvos: ")) << manager->description().toStdString();
}

TEST(CVLKVOManagerTest, GoneObserverIsLoggedUntilRemovalIsAsked)
{
    // Declared first and so destroyed last, which means lines logged while the other objects go
    // away still end up here.
    LogCapture log;
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    Calls calls;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, calls.block());
    // The registration does not keep its observer alive, so this really ends it while the
    // observation itself goes on.
    owner.reset();
    thing->setA(1);
    thing->setA(2);
    EXPECT_EQ(calls.size(), 0u);
    // Both changes reached the registration, found no observer and left one line each. The next
    // two counts look for further parts of those messages.
    EXPECT_EQ(log.count("cancelled: block: "), 2);
    EXPECT_EQ(log.count("disabled: NO"), 2);
    EXPECT_EQ(log.count("(Thing).a"), 2);

    kvo->removeObservation();
    // This calls the delivery step directly, as a change already under way during the removal
    // might, and it must not add a third line.
    kvo->observationForKeyPath("a", thing.get(), {});
    EXPECT_EQ(log.count("cancelled"), 2); // silent once removal was asked for
}

TEST(CVLKVOManagerTest, DeliveryMethods)
{
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    QThread *mainThread = QThread::currentThread();

    // Method 0: in place, on any thread.
    {
        Calls calls;
        auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 0, nullptr, calls.block());
        thing->setA(1);
        ASSERT_EQ(calls.size(), 1u);
        onOtherThread([&] {
            thing->setA(2);
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls.at(1).thread, QThread::currentThread());
        });
        kvo->removeObservation();
    }
    // Method 1: in place on the main thread; queued to it from elsewhere, with a copy.
    {
        Calls calls;
        auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 1, nullptr, calls.block());
        thing->setA(3);
        ASSERT_EQ(calls.size(), 1u); // before the setter returned
        // 99 is a count these tests cannot reach, so it stands for "not written yet".
        std::atomic<size_t> seenInThread{99};
        std::thread t([&] {
            thing->setA(4);
            seenInThread = calls.size();
        });
        // Joining without serving the main queue means the queued delivery cannot have run yet.
        // The thread therefore saw only the first call, and the second appears once the main queue
        // is spun below.
        t.join();
        EXPECT_EQ(seenInThread.load(), 1u);
        ASSERT_TRUE(pftest::spinUntil([&] { return calls.size() == 2; }));
        EXPECT_TRUE(calls.at(1).onMain);
        EXPECT_EQ(calls.at(1).change.value(pf::kKeyValueChangeNewKey), 4);
        kvo->removeObservation();
    }
    // Method 2: the posting thread waits for the main thread.
    {
        Calls calls;
        auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 2, nullptr, calls.block());
        thing->setA(5);
        ASSERT_EQ(calls.size(), 1u);
        std::atomic<size_t> seenInThread{99};
        std::thread t([&] {
            thing->setA(6);
            seenInThread = calls.size();
        });
        // Here the main thread must be served before the join: the setter in the other thread
        // waits for the main thread to run the closure, so joining first would leave both waiting
        // for each other.
        ASSERT_TRUE(pftest::spinUntil([&] { return seenInThread.load() != 99; }));
        t.join();
        // The setter came back only after the delivery, so the thread already sees both calls,
        // unlike with method 1.
        EXPECT_EQ(seenInThread.load(), 2u);
        EXPECT_EQ(calls.at(1).thread, mainThread);
        kvo->removeObservation();
    }
    // Method 3 without a queue: the main queue, asynchronously even from the main thread.
    {
        Calls calls;
        auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 3, nullptr, calls.block());
        thing->setA(7);
        // Nothing has arrived right after the setter, although it ran on the very thread that will
        // deliver.
        EXPECT_EQ(calls.size(), 0u);
        EXPECT_EQ(kvo->blockQueue(), pf::DispatchQueue::main());
        ASSERT_TRUE(pftest::spinUntil([&] { return calls.size() == 1; }));
        EXPECT_TRUE(calls.at(0).onMain);
        // Removed before the queued step runs: dropped.
        thing->setA(8);
        kvo->removeObservation();
        // A condition that stays false makes the wait last its full 30 milliseconds, which gives a
        // wrongly kept delivery time to show up.
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(calls.size(), 1u);
    }
    // Method 3 with a queue of its own.
    {
        Calls calls;
        auto queue = pf::DispatchQueue::create("observer");
        auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 3, queue, calls.block());
        thing->setA(9);
        // The queue works in order, so when this empty closure has run, the delivery queued before
        // it is done as well.
        queue->sync([] {});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(calls.at(0).onMain);
        kvo->removeObservation();
    }
    // Any other method: never.
    {
        Calls calls;
        auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 7, nullptr, calls.block());
        // An unknown method number still gives a registration, but its changes are dropped without
        // falling back to another method.
        thing->setA(10);
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(calls.size(), 0u);
        kvo->removeObservation();
    }
}

TEST(CVLKVOManagerTest, QueuedDeliveryChecksAgainWhenItRuns)
{
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    Calls calls;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 3, nullptr, calls.block());
    thing->setA(1);
    // The observer was alive when the change was posted, so a check made only at that moment would
    // still have let the call through.
    owner.reset(); // observer gone before the step runs
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(calls.size(), 0u);

    auto owner2 = std::make_shared<Thing>();
    auto kvo2 = CVLKeyValueObserver::addKvoWithObject(thing, owner2.get(), "a", kNew, 3, nullptr, calls.block());
    // The first registration is still active and hears this change too, but its observer is gone,
    // so it stays silent for that reason.
    thing->setA(2);
    // Here the observer lives on and the registration goes. The step already on the main queue
    // must notice this by itself and must not touch the destroyed object.
    kvo2.reset(); // registration gone before the step runs
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(calls.size(), 0u);
    kvo->removeObservation();
}

TEST(CVLKVOManagerTest, RegistryRemovesPerObjectKeyPathOrAll)
{
    auto thing = std::make_shared<Thing>();
    auto twin = std::make_shared<Thing>(); // equal in every value, another object
    auto owner = std::make_shared<Thing>();
    Calls calls;
    auto manager = CVLKVOManager::kvoManager();
    manager->addKvoWithObject(thing, owner.get(), QStringList{"a", "b"}, kNew, calls.block());
    ASSERT_EQ(manager->kvos().size(), 1u);
    // Kept only to be compared later; the registration it belongs to is about to be replaced.
    void *oldToken = manager->kvos().front()->context();

    // Objects are told apart by identity, so removing for the twin leaves the registration on the
    // first object working.
    manager->removeAllKvosForObject(twin);
    thing->setA(1);
    EXPECT_EQ(calls.size(), 1u);

    // Taking "a" out of a registration for "a" and "b" replaces it with a new one for "b" alone,
    // already started and under a context of its own. Code that kept the old registration or its
    // context no longer refers to the active one.
    manager->removeKvoForObjectAndKeyPath(thing, "a");
    ASSERT_EQ(manager->kvos().size(), 1u);
    auto replacement = manager->kvos().front();
    EXPECT_NE(replacement->context(), oldToken);
    EXPECT_EQ(replacement->keyPaths(), QStringList({"b"}));
    EXPECT_TRUE(replacement->addedObserver());
    EXPECT_EQ(manager->kvosForObject(thing).size(), 1u);
    thing->setA(2);
    thing->setB(3);
    // The two entries are the first change to "a" and the change to "b"; setting "a" to 2 after
    // the removal added nothing.
    EXPECT_EQ(calls.keyPaths(), QStringList({"a", "b"}));

    // A key path the registration does not have changes nothing.
    manager->removeKvoForObjectAndKeyPath(thing, "child");
    EXPECT_EQ(manager->kvos().front(), replacement);

    // Removing the last key path takes the whole registration away and leaves no empty one behind.
    manager->removeKvosForObjectAndKeyPaths(thing, {"b"});
    EXPECT_TRUE(manager->kvos().empty());
    EXPECT_TRUE(manager->kvosForObject(thing).empty());
    thing->setB(4);
    // The count stays at two from here on, so every later removal is proved by changes that
    // deliver nothing.
    EXPECT_EQ(calls.size(), 2u);

    manager->addKvoWithObject(thing, owner.get(), "a", kNew, calls.block());
    manager->addKvoWithObject(twin, owner.get(), "a", kNew, calls.block());
    auto single = manager->kvosForObject(twin).front();
    manager->removeKvo(single);
    EXPECT_FALSE(single->addedObserver());
    EXPECT_EQ(manager->kvos().size(), 1u);
    manager->removeAllKvosForObject(thing);
    EXPECT_TRUE(manager->kvos().empty());
    thing->setA(5);
    twin->setA(5);
    EXPECT_EQ(calls.size(), 2u);

    manager->addKvoWithObject(thing, owner.get(), "a", kNew, calls.block());
    manager->addKvoWithObject(twin, owner.get(), "b", kNew, calls.block());
    manager->removeAllKvos();
    thing->setA(6);
    twin->setB(6);
    EXPECT_EQ(calls.size(), 2u);

    // A registry going away takes its registrations back.
    manager->addKvoWithObject(thing, owner.get(), "a", kNew, calls.block());
    // This drops the only reference to the registry, whose end must also stop the registrations it
    // still holds.
    manager.reset();
    thing->setA(7);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(CVLKVOManagerTest, ClosuresMayUseTheRegistry)
{
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    auto manager = CVLKVOManager::kvoManager();
    int calls = 0;
    manager->addKvoWithObject(thing, owner.get(), "a", kNew,
                              [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                  ++calls;
                                  // The closure removes the very registration that is calling it.
                                  // That registration has to survive until the closure returns,
                                  // and the registry may hold no lock during the call. The second
                                  // change then finds no observer, so the count stays at one.
                                  manager->removeAllKvosForObject(thing);
                              });
    thing->setA(1);
    thing->setA(2);
    EXPECT_EQ(calls, 1);
}

TEST(CVLKVOManagerTest, DestroyedRegistrationIsTakenBack)
{
    LogCapture log;
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    Calls calls;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, calls.block());
    // The last reference goes without removeObservation being called, so destruction itself has to
    // unregister; otherwise the next change would reach an object that no longer exists.
    kvo.reset();
    thing->setA(1);
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_EQ(log.count("not registered"), 0); // removed exactly once
}

TEST(CVLKVOManagerTest, PlainObjectBlocks)
{
    auto thing = std::make_shared<Thing>();
    bool ran = false;
    // An object without a context uses the main queue. The plain bool is enough because the
    // closure and this test run on the same thread.
    cvlPerformBlock(thing.get(), [&] { ran = true; });
    EXPECT_FALSE(ran); // queued, also on the main thread
    EXPECT_TRUE(pftest::spinUntil([&] { return ran; }));
    ran = false;
    // The waiting form has to run the closure in place here, since the main thread cannot wait for
    // its own queue.
    cvlPerformBlockAndWait(thing.get(), [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CVLKVOManagerTest, StoredObjectOnTheKeyPath)
{
    auto context = std::make_shared<FakeContext>();
    auto stored = std::make_shared<FakeStored>();
    stored->context = context;
    auto inner = std::make_shared<Thing>();
    stored->setChild(inner);
    auto plainChild = std::make_shared<Thing>();
    plainChild->setChild(std::make_shared<Thing>());

    // The chain is now root, stored object, inner object, and only the middle one belongs to a
    // context.
    auto root = std::make_shared<Thing>();
    root->setChild(stored);
    // The search returns the stored object met on the way, even if plain objects follow it before
    // the last key.
    EXPECT_EQ(cvlKeyPathNSMangedObject(root.get(), "child.child.a"), stored);
    EXPECT_EQ(cvlKeyPathNSMangedObject(root.get(), "child.a"), stored);
    EXPECT_FALSE(cvlKeyPathNSMangedObject(root.get(), "a"));
    // The value of the last key is not examined: only objects whose properties the path goes
    // through count, and here that is the plain root alone.
    EXPECT_FALSE(cvlKeyPathNSMangedObject(root.get(), "child"));
    root->setChild(plainChild);
    EXPECT_FALSE(cvlKeyPathNSMangedObject(root.get(), "child.a"));
    EXPECT_FALSE(cvlKeyPathNSMangedObject(root.get(), "child.child.a"));
    root->setChild(nullptr);
    // A null link or an unknown key ends the search with no result instead of an error.
    EXPECT_FALSE(cvlKeyPathNSMangedObject(root.get(), "child.child.a"));
    EXPECT_FALSE(cvlKeyPathNSMangedObject(root.get(), "nokey.a"));

    // Setting through the key path runs on the context's queue.
    root->setChild(stored);
    EXPECT_TRUE(cvlSetValue(root.get(), 11, "child.a").ok());
    EXPECT_EQ(stored->a(), 11);
    EXPECT_EQ(context->syncRuns.load(), 1);
    cvlAsyncSetValue(root.get(), 12, "child.a");
    // Waits until the set queued just before has run on the context's queue.
    context->queue->sync([] {});
    EXPECT_EQ(stored->a(), 12);
    // The root's own "a" passes through no stored object, so it is set directly and the count of
    // waiting runs stays at 1.
    EXPECT_TRUE(cvlSetValue(root.get(), 13, "a").ok());
    EXPECT_FALSE(cvlSetValue(root.get(), 14, "nokey").ok()); // the setter's refusal comes back
    EXPECT_EQ(root->a(), 13);
    EXPECT_EQ(context->syncRuns.load(), 1);

    // Adding with the initial option: none for a deleted stored object.
    const auto initial = pf::KeyValueObservingOptionInitial | kNew;
    auto owner = std::make_shared<Thing>();
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted);
        stored->deleted = deleted;
        Calls calls;
        const int syncBefore = context->syncRuns.load();
        auto kvo = CVLKeyValueObserver::addKvoWithObject(root, owner.get(), "child.a", initial, calls.block());
        EXPECT_EQ(context->syncRuns.load(), syncBefore + 1); // registered on the context's queue
        // The initial option delivers the current value while adding, except for a deleted object.
        // Later changes arrive in both cases, so the counts go from 1 to 2 when live and from 0 to
        // 1 when deleted.
        EXPECT_EQ(calls.size(), deleted ? 0u : 1u);
        stored->setA(20);
        EXPECT_EQ(calls.size(), deleted ? 1u : 2u);

        // Removal waits for the context's queue and keeps the registration alive.
        const int asyncBefore = context->asyncRuns.load();
        kvo->removeObservation();
        EXPECT_TRUE(kvo->disabled());
        // The test's reference is dropped while the removal is still queued, so the queued block
        // has to keep the registration alive until it has been unregistered.
        std::weak_ptr<CVLKeyValueObserver> weak = kvo;
        kvo.reset();
        ASSERT_TRUE(pftest::spinUntil([&] { return context->asyncRuns.load() == asyncBefore + 1; }));
        // Needs its own wait: the count rises inside the queued closure, and the reference that
        // closure holds is released only a little later.
        EXPECT_TRUE(pftest::spinUntil([&] { return weak.expired(); }));
        stored->setA(21);
        EXPECT_EQ(calls.size(), deleted ? 1u : 2u);
    }

    // Stopped at once: nothing is queued or delivered afterwards, and nothing
    // holds the registration or the object it observed.
    {
        Calls calls;
        auto observed = std::make_shared<Thing>();
        observed->setChild(stored);
        auto kvo = CVLKeyValueObserver::addKvoWithObject(observed, owner.get(), "child.a", kNew, calls.block());
        const int asyncBefore = context->asyncRuns.load();
        const std::weak_ptr<Thing> weakObserved = observed;
        const std::weak_ptr<CVLKeyValueObserver> weakKvo = kvo;
        // Unlike removeObservation, this finishes before returning and leaves nothing on the
        // context's queue. Calling it a second time below changes nothing.
        kvo->removeObservationNow();
        EXPECT_TRUE(kvo->disabled());
        EXPECT_FALSE(kvo->addedObserver());
        kvo->removeObservationNow();
        kvo.reset();
        observed.reset();
        // Checked without spinning, because a reference held by queued work would show at once as
        // an object that has not expired.
        EXPECT_TRUE(weakKvo.expired());
        EXPECT_TRUE(weakObserved.expired());
        stored->setA(22);
        EXPECT_EQ(calls.size(), 0u);
        // Lets anything wrongly queued run first; otherwise the unchanged count below would prove
        // little.
        context->queue->sync([] {});
        EXPECT_EQ(context->asyncRuns.load(), asyncBefore);
    }

    // A fault is filled (the key path read once) before the registration takes
    // its initial value.
    stored->deleted = false;
    int readsPerAdd[2] = {0, 0};
    for (bool fault : {false, true}) {
        stored->fault = fault;
        Calls calls;
        const int before = stored->reads.load();
        auto kvo = CVLKeyValueObserver::addKvoWithObject(root, owner.get(), "child.a", initial, calls.block());
        // The bool picks the slot: 0 without a fault, 1 with one. The difference covers only the
        // reads made while adding.
        readsPerAdd[fault] = stored->reads.load() - before;
        EXPECT_EQ(calls.size(), 1u);
        kvo->removeObservation();
        // Removal is queued on the context, so each round waits for it before its recorder goes
        // out of scope and the next registration is added.
        context->queue->sync([] {});
    }
    // Compared with the other round rather than a fixed number, because taking the initial value
    // reads the key as well.
    EXPECT_EQ(readsPerAdd[1], readsPerAdd[0] + 1);
}

TEST(CVLKVOManagerTest, QueueMethodFromAnotherThread)
{
    auto thing = std::make_shared<Thing>();
    auto owner = std::make_shared<Thing>();
    Calls calls;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(thing, owner.get(), "a", kNew, 3, nullptr, calls.block());
    std::thread t([&] { thing->setA(1); });
    // Joining first cannot hang here, since method 3 only queues the delivery and the setter
    // returns without waiting for the main thread. The change has to stay intact after the thread
    // that posted it has ended.
    t.join();
    ASSERT_TRUE(pftest::spinUntil([&] { return calls.size() == 1; }));
    EXPECT_TRUE(calls.at(0).onMain);
    EXPECT_EQ(calls.at(0).change.value(pf::kKeyValueChangeNewKey), 1);
    kvo->removeObservation();
}
