/*
 * Checks that CVLNotificationManager runs its register and deregister closures in pairs, even when
 * calls repeat or name another object. A helper builds a manager whose closures log the owner they
 * receive and add or remove one observer. The tests then post that notification, so the logs show
 * which closures ran and the owner's counter shows whether the observer is in place.
 */
#include "CVLNotificationManager.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// An owner that listens to one notification through its manager and records
// every run of the two closures.
struct Owner : pf::Object {
    int received = 0;
};

struct Runs {
    std::vector<pf::Object *> registered;
    std::vector<pf::Object *> deregistered;
};

// The closures hold runs by reference and the manager's destructor can call the second one, so
// runs has to outlive the manager. The tests declare it first, so it is destroyed later.
std::unique_ptr<CVLNotificationManager> makeManager(Runs &runs)
{
    return std::make_unique<CVLNotificationManager>(
        [&runs](pf::NotificationCenter &center, pf::Object *owner) {
            runs.registered.push_back(owner);
            auto *o = static_cast<Owner *>(owner);
            center.addObserver(
                owner, [o](const pf::Notification &) { ++o->received; }, "CVLTestNotification");
        },
        [&runs](pf::NotificationCenter &center, pf::Object *owner) {
            runs.deregistered.push_back(owner);
            center.removeObserver(owner, "CVLTestNotification");
        });
}

} // namespace

TEST(NotificationManager, RegistersAndDeregistersInPairs)
{
    Runs runs;
    auto owner = std::make_shared<Owner>();
    auto manager = makeManager(runs);

    manager->deregisterNotifications(owner.get()); // nothing in place: nothing runs
    EXPECT_TRUE(runs.deregistered.empty());

    manager->registerNotifications(owner.get());
    // The second call must add nothing: a doubled observer would bring received to 2 after the
    // single post below.
    manager->registerNotifications(owner.get());
    EXPECT_EQ(runs.registered.size(), 1u);
    EXPECT_TRUE(manager->registered());
    EXPECT_EQ(manager->parentSelf(), owner.get());
    pf::NotificationCenter::defaultCenter().post("CVLTestNotification");
    EXPECT_EQ(owner->received, 1);

    // Another object still removes the registered owner's set.
    Owner stranger;
    // The closure has to get the stored owner; passing the stranger on would leave the observer in
    // place, and the next post would raise received to 2.
    manager->deregisterNotifications(&stranger);
    ASSERT_EQ(runs.deregistered.size(), 1u);
    EXPECT_EQ(runs.deregistered[0], owner.get());
    EXPECT_FALSE(manager->registered());
    pf::NotificationCenter::defaultCenter().post("CVLTestNotification");
    EXPECT_EQ(owner->received, 1);

    // Cycles repeat.
    manager->registerNotifications(owner.get());
    manager->deregisterNotifications(owner.get());
    EXPECT_EQ(runs.registered.size(), 2u);
    EXPECT_EQ(runs.deregistered.size(), 2u);
}

TEST(NotificationManager, DestructionRemovesAPlacedSetOnce)
{
    Runs runs;
    auto owner = std::make_shared<Owner>();
    {
        auto manager = makeManager(runs);
        manager->registerNotifications(owner.get());
    }
    ASSERT_EQ(runs.deregistered.size(), 1u);
    EXPECT_EQ(runs.deregistered[0], owner.get());
    pf::NotificationCenter::defaultCenter().post("CVLTestNotification");
    EXPECT_EQ(owner->received, 0);

    // A manager that never registered has nothing to undo, so its destructor must not run the
    // closure.
    Runs none;
    {
        auto manager = makeManager(none);
    }
    EXPECT_TRUE(none.deregistered.empty());
}
