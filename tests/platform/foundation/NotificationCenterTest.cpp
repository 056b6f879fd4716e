/*
 * Posts notifications to a local center and checks which observers run, in what order and where.
 * An observer is registered under an object that identifies it, with an optional name and sender
 * as filters; a post runs the blocks whose filters match, either at once or by handing them to a
 * queue function. Removal uses the same object, name and sender to pick what goes.
 */
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pf;

namespace {
// Its address identifies the registrations, and its list records deliveries in the order they
// arrive.
class Listener : public Object {
public:
    QStringList seen;
};
} // namespace

TEST(NotificationCenter, NamesSendersAndUserInfoSelectTheObservers)
{
    NotificationCenter center;
    auto a = std::make_shared<Object>(), b = std::make_shared<Object>();
    auto l = std::make_shared<Listener>();
    const QString ping = "PingNotification", pong = "PongNotification";
    center.addObserver(
        l.get(), [&](const Notification &n) { l->seen << "ping-any:" + n.userInfo.value("k").toString(); }, ping);
    center.addObserver(
        l.get(), [&](const Notification &) { l->seen << "ping-a"; }, ping, a.get());
    // The empty name matches every notification, so this block also runs for pong.
    center.addObserver(
        l.get(), [&](const Notification &n) { l->seen << "all:" + n.name; }, QString());
    center.addObserver(
        l.get(),
        [&](const Notification &n) {
            EXPECT_EQ(n.sender, b.get());
            EXPECT_EQ(n.object, b); // the sender travels with the notification
            l->seen << "pong-b";
        },
        pong, b.get());

    center.post(ping, a.get(), {{"k", "1"}});
    center.post(ping, b.get(), {{"k", "2"}});
    center.post(pong, a.get());
    center.post(pong, b.get());
    // Blocks run in the order they were added. The first post matches three of them, the second
    // misses ping-a because its sender is b, and pong from a reaches only the block without a
    // name.
    EXPECT_EQ(l->seen, (QStringList{"ping-any:1", "ping-a", "all:PingNotification", "ping-any:2",
                                    "all:PingNotification", "all:PongNotification", "all:PongNotification", "pong-b"}));

    // Removal by name (and sender), then of everything the observer has.
    l->seen.clear();
    // Only the registration made with this sender goes; the one for ping from any sender stays.
    center.removeObserver(l.get(), ping, a.get());
    center.post(ping, a.get(), {{"k", "3"}});
    EXPECT_EQ(l->seen, (QStringList{"ping-any:3", "all:PingNotification"}));
    l->seen.clear();
    // Without a sender this takes the remaining ping registration, but not the one registered for
    // all names.
    center.removeObserver(l.get(), ping);
    center.post(ping, a.get());
    EXPECT_EQ(l->seen, (QStringList{"all:PingNotification"}));
    l->seen.clear();
    center.removeObserver(l.get());
    center.post(ping, a.get());
    center.post(pong, b.get());
    EXPECT_TRUE(l->seen.isEmpty());
}

TEST(NotificationCenter, BlockObserversRunInPlaceOrOnTheirQueue)
{
    NotificationCenter center;
    std::vector<std::function<void()>> queued; // a queue we drain by hand
    int inPlace = 0, onQueue = 0;
    const auto postingThread = std::this_thread::get_id();
    auto direct = center.addObserverForName("N", nullptr, nullptr, [&](const Notification &) {
        EXPECT_EQ(std::this_thread::get_id(), postingThread);
        ++inPlace;
    });
    // The queue function receives the delivery as a callable and stores it, so nothing runs until
    // the test calls it.
    auto viaQueue = center.addObserverForName(
        "N", nullptr, [&](std::function<void()> b) { queued.push_back(std::move(b)); },
        [&](const Notification &n) {
            EXPECT_EQ(n.userInfo.value("x"), 7); // a copy travels
            ++onQueue;
        });
    ASSERT_TRUE(direct && viaQueue);
    center.post("N", nullptr, {{"x", 7}});
    EXPECT_EQ(inPlace, 1);
    EXPECT_EQ(onQueue, 0);
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(onQueue, 1);

    // Removed before its queue ran it: the block is skipped.
    center.post("N");
    center.removeObserver(viaQueue.get());
    center.removeObserver(direct.get());
    // This delivery was queued by the second post, before the removal, so the check has to happen
    // when it runs, not when it is queued.
    queued[1]();
    center.post("N");
    EXPECT_EQ(inPlace, 2);
    EXPECT_EQ(onQueue, 1);
}

TEST(NotificationCenter, ObserversAreHeldWeaklyAndMayReenter)
{
    NotificationCenter center;
    int calls = 0;
    {
        auto l = std::make_shared<Listener>();
        center.addObserver(
            l.get(), [&](const Notification &) { ++calls; }, "N");
    }
    center.post("N"); // the observer is gone: nothing runs
    EXPECT_EQ(calls, 0);

    auto l = std::make_shared<Listener>();
    center.addObserver(
        l.get(),
        [&](const Notification &) {
            ++calls;
            // The block goes on using its captures after this line, so the center must keep a
            // running block alive even once it is removed.
            center.removeObserver(l.get()); // removes itself
            center.addObserver(
                l.get(), [&](const Notification &) { calls += 10; }, "M");
            center.post("M"); // posts from inside a delivery
        },
        "N");
    center.post("N");
    center.post("N");
    // The first post adds 1 and, through the nested M, 10; the second finds no observer for N
    // left.
    EXPECT_EQ(calls, 11);
    EXPECT_NE(&NotificationCenter::defaultCenter(), &center);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
