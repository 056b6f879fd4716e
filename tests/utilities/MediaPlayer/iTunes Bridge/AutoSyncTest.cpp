// Auto-sync: the switch, the time-out and its re-engage timer, and the timer
// each activation starts, run on stand-in timers and a wall clock the tests
// move (also backwards, as a user setting the clock does).
#include "BridgeTestSupport.h"
#include "CVLITunesManager.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace autosynctest {

using bridgetestsupport::StdoutCapture;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// One shared settings store serves the fixture and the managers under test, so values written
// through it outlast a single test unless clearKeys removes them.
std::shared_ptr<pf::UserDefaults> defaults()
{
    return pf::UserDefaults::standardUserDefaults();
}

// Timers that fire only when the test moves time on; a timer its owner let
// go of never fires, as a QTimer that is gone.
class FakeTimers {
public:
    // A one-shot timer: advance sets live to false before it fires, and invalidate does the same
    // for a timer cancelled early. Either way the entry stays in m_pending but is skipped from
    // then on.
    struct Pending : CVLITunesManager::Timer {
        void invalidate() override { live = false; }
        std::chrono::milliseconds due{};
        std::function<void()> fire;
        bool live = true;
    };

    // The returned function captures this FakeTimers, so the object must outlive whatever keeps
    // the scheduler.
    CVLITunesManager::TimerScheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            auto timer = std::make_shared<Pending>();
            timer->due = m_now + delay;
            timer->fire = std::move(fire);
            // Only a weak reference is kept. The caller holds the sole lasting owner, so dropping
            // the returned pointer is enough to cancel the timer, even without a call to
            // invalidate.
            m_pending.push_back(timer);
            delays.push_back(delay);
            return timer;
        };
    }
    // Moves the monotonic time and the wall clock on together, firing what falls due.
    void advance(std::chrono::milliseconds span)
    {
        // The target is fixed up front, then the loop rescans from scratch after each firing. A
        // callback that schedules a follow-up falling due before the target therefore gets that
        // one fired in the same call, which is how a single long advance can run through a chain
        // of shorter waits. A callback that kept re-arming itself with no delay would never let
        // the loop end.
        const auto end = m_now + span;
        while (true) {
            // A strong reference, so the timer and the function it is running survive when the
            // callback makes the owner let go of it or replace it.
            std::shared_ptr<Pending> next;
            for (const auto &weak : m_pending)
                if (const auto timer = weak.lock(); timer && timer->live && timer->due <= end)
                    if (!next || timer->due < next->due)
                        next = timer;
            if (!next)
                break;
            // Both clocks stop at the due moment before the callback runs, so code reading the
            // clock inside it sees the time the timer fell due, not the end of the span.
            wall += next->due - m_now;
            m_now = next->due;
            // Cleared before firing, so the rescan cannot pick this timer again and live() called
            // from the callback does not count it.
            next->live = false;
            next->fire();
        }
        // Covers what remains after the last firing. Advancing 3 s over a timer due at 2.25 s
        // moves the time by 2.25 s, fires, then moves it by the last 0.75 s.
        wall += end - m_now;
        m_now = end;
    }
    // Counts timers that are both still owned and not yet fired or invalidated.
    int live() const
    {
        int n = 0;
        for (const auto &weak : m_pending)
            if (const auto timer = weak.lock(); timer && timer->live)
                ++n;
        return n;
    }

    // Public, so a test can shift the wall clock alone. Due times are kept against m_now, so such
    // a shift leaves pending waits as long as they were.
    Clock::time_point wall = Clock::time_point(std::chrono::seconds(1614830400)); // 2021-03-04 04:00:00 UTC
    // Logs each requested delay, including those of timers later cancelled; tests clear it to look
    // at one stretch only.
    std::vector<std::chrono::milliseconds> delays;

private:
    std::chrono::milliseconds m_now{0};
    std::vector<std::weak_ptr<Pending>> m_pending;
};

class AutoSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before the manager is created, so it cannot start from values left behind by an
        // earlier test.
        clearKeys();
        manager = CVLITunesManager::create();
        manager->setTimerScheduler(timers.scheduler());
        // Reads timers.wall anew at each call, so a test's later shift of the clock is seen at
        // once.
        manager->setClock([this] { return timers.wall; });
        pf::NotificationCenter::defaultCenter().addObserver(
            &m_token, [this](const pf::Notification &) { ++changes; },
            CVLITunesManager::NotificationName::AutoSyncChanged(), manager.get());
    }
    void TearDown() override
    {
        // The observer's function captures this fixture, so it has to be gone before the fixture
        // is destroyed.
        pf::NotificationCenter::defaultCenter().removeObserver(&m_token);
        clearKeys();
    }
    static void clearKeys()
    {
        for (const QString &key :
             {CVLITunesManager::UserDefaultsITunesAutoSyncKey(), CVLITunesManager::UserDefaultsITunesTimeoutSyncKey(),
              CVLITunesManager::stateUserDefaultsKey()})
            defaults()->removeObjectForKey(key);
    }
    QDateTime wallDate() const
    {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(timers.wall.time_since_epoch()).count(), Qt::UTC);
    }
    // Seconds since the epoch as a number when a time is stored; an invalid variant means the key
    // is absent, which the tests use as the sign of a removed time.
    QVariant storedTime() const
    {
        return defaults()->objectForKey(CVLITunesManager::UserDefaultsITunesTimeoutSyncKey());
    }
    // Whether a sync was queued since the last look.
    bool queuedSync()
    {
        const auto item = manager->dispatchWorkItem();
        // A new sync is recognised by a different work item pointer. Asking again without a new
        // item gives false, so each call also resets the baseline for the next one.
        const bool queued = item && item != m_lastQueued;
        // Keeping the old item alive matters: were it freed, a new item could land at the same
        // address and pass for the old one.
        m_lastQueued = item;
        return queued;
    }

    // Declared before the manager and so destroyed after it, because the manager's scheduler
    // points into this object.
    FakeTimers timers;
    std::shared_ptr<CVLITunesManager> manager;
    int changes = 0;

private:
    pf::Object m_token;
    std::shared_ptr<CVLITunesManager::WorkItem> m_lastQueued;
};

TEST_F(AutoSync, EverySwitchAssignmentClearsPostsAndTriggersByDirtiness)
{
    StdoutCapture out;
    manager->setIsAutoSyncEnabled(true);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(queuedSync()) << "not dirty: nothing to sync";

    manager->setIsDirty(true);
    manager->setIsAutoSyncEnabled(true);
    EXPECT_EQ(changes, 2) << "the same value still posts";
    EXPECT_TRUE(queuedSync());
    EXPECT_FALSE(manager->isDirty());

    // With the wall clock at 04:00:00 this stores 1614830400 + 60 = 1614830460, the 04:01:00 in
    // the expected log.
    manager->beginAutoSyncTimeoutWithInterval(60);
    EXPECT_EQ(changes, 4) << "once from the switch, once from the timer";
    EXPECT_FALSE(manager->isAutoSyncEnabled());
    EXPECT_TRUE(manager->isAutoSyncDelayActive());
    EXPECT_EQ(storedTime().toDouble(), double(wallDate().toSecsSinceEpoch() + 60));
    EXPECT_EQ(manager->autoSyncReengageTime(), wallDate().addSecs(60));

    manager->setIsAutoSyncEnabled(false);
    EXPECT_EQ(changes, 6) << "the cleared timer and the switch";
    EXPECT_FALSE(manager->isAutoSyncDelayActive());
    EXPECT_FALSE(storedTime().isValid());
    EXPECT_EQ(timers.live(), 0);
    manager->triggerAutoSync();

    // Each line is looked for on its own, so the order and number of the messages are not checked.
    const QByteArray log = out.text();
    for (const char *line :
         {" M<iTunesManager>: Attempting Auto-sync, but the isDirty flag hasn't been reset since the last auto-sync\n",
          " M<iTunesManager>: Auto-sync Queued\n",
          " M<iTunesManager>: setting auto sync timeout 2021-03-04 04:01:00 +0000\n",
          " M<iTunesManager>: clearing auto sync timeout\n",
          " M<iTunesManager>: Attempting Auto-sync, but it is disabled\n"})
        EXPECT_TRUE(log.contains(line)) << line << log.constData();
}

TEST_F(AutoSync, PausingWhileOffOnlyEndsAnArmedTimeOut)
{
    manager->setIsAutoSyncEnabled(false);
    changes = 0;
    manager->beginAutoSyncTimeoutWithInterval(60);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(storedTime().isValid());
    EXPECT_FALSE(manager->isAutoSyncDelayActive());

    manager->setIsAutoSyncEnabled(true);
    manager->beginAutoSyncTimeoutWithInterval(60);
    changes = 0;
    // The second request does not replace the 60 s wait with a 120 s one: the switch is already
    // off, so it only ends what was armed.
    manager->beginAutoSyncTimeoutWithInterval(120);
    EXPECT_EQ(changes, 1) << "suspended: the armed time-out ends and the switch is already off";
    EXPECT_FALSE(manager->isAutoSyncEnabled());
    EXPECT_FALSE(manager->isAutoSyncDelayActive());
    EXPECT_FALSE(storedTime().isValid());
}

TEST_F(AutoSync, TrippingAndClearingWithoutATimer)
{
    // A time is put in the store directly, so there is a date but no armed timer behind it.
    const double ahead = double(wallDate().toSecsSinceEpoch() + 600);
    defaults()->setDouble(ahead, CVLITunesManager::UserDefaultsITunesTimeoutSyncKey());
    manager->clearAutoSyncTimeout();
    EXPECT_EQ(storedTime().toDouble(), ahead) << "no timer: the stored time stays";
    EXPECT_EQ(changes, 0);

    manager->setIsDirty(true);
    manager->tripAutoSyncTimeout();
    EXPECT_TRUE(manager->isAutoSyncEnabled());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(queuedSync());
}

TEST_F(AutoSync, TheReengageTimerTripsAtTheStoredTimeInStepsOfAtMostADay)
{
    manager->setIsAutoSyncEnabled(true);
    manager->beginAutoSyncTimeoutWithInterval(90);
    timers.advance(89s);
    EXPECT_TRUE(manager->isAutoSyncDelayActive());
    StdoutCapture out;
    timers.advance(1s);
    EXPECT_TRUE(out.text().contains(" M<iTunesManager>: trip auto sync timeout\n"));
    EXPECT_TRUE(manager->isAutoSyncEnabled());
    EXPECT_FALSE(manager->isAutoSyncDelayActive());
    EXPECT_FALSE(storedTime().isValid());

    // A year ahead: no single wait longer than a day.
    manager->beginAutoSyncTimeoutWithInterval(365.0 * 86400.0);
    // Drops the delay requested when the time-out was armed; what is checked below are the waits
    // requested while time moves on.
    timers.delays.clear();
    timers.advance(std::chrono::hours(24 * 364));
    EXPECT_TRUE(manager->isAutoSyncDelayActive());
    timers.advance(std::chrono::hours(24));
    EXPECT_FALSE(manager->isAutoSyncDelayActive());
    EXPECT_TRUE(manager->isAutoSyncEnabled());
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(timers.delays.empty());
    for (const auto delay : timers.delays)
        EXPECT_LE(delay, CVLITunesManager::maximumTimerStep);
}

TEST_F(AutoSync, TheReengageTimerFollowsTheWallClockBothWays)
{
    manager->setIsAutoSyncEnabled(true);
    // The date is 06:00. After the shift back, the 2 h wait ends at 06:00 the day before, leaving
    // 24 h, which the re-armed timer then waits out.
    manager->beginAutoSyncTimeoutWithInterval(2 * 3600);
    // The clock set back a day: the timer's wait ends, the date has not come.
    timers.wall -= std::chrono::hours(24);
    timers.advance(std::chrono::hours(2));
    EXPECT_TRUE(manager->isAutoSyncDelayActive()) << "armed again for what is left";
    timers.advance(std::chrono::hours(24));
    EXPECT_FALSE(manager->isAutoSyncDelayActive());
    EXPECT_TRUE(manager->isAutoSyncEnabled());

    // The clock set on past the date (or the machine slept through it).
    manager->beginAutoSyncTimeoutWithInterval(3.0 * 86400.0);
    // The date is three days off and the clock jumps four. Since one wait lasts at most a day, the
    // timer looks at the clock within 24 h and finds the date passed, rather than sleeping out the
    // full three days.
    timers.wall += std::chrono::hours(24 * 4);
    timers.advance(std::chrono::hours(24));
    EXPECT_FALSE(manager->isAutoSyncDelayActive()) << "tripped at the next look at the clock";
    EXPECT_TRUE(manager->isAutoSyncEnabled());
}

TEST_F(AutoSync, TheFirstActivationInitializesAndLaterOnesStartTheForegroundingTimer)
{
    // 2021-03-04 05:06:07 UTC, an hour and more ahead.
    defaults()->setDouble(1614834367.0, CVLITunesManager::UserDefaultsITunesTimeoutSyncKey());
    StdoutCapture out;
    manager->pokeAutoSync();
    manager->triggerAutoSync();
    const QByteArray log = out.text();
    EXPECT_TRUE(manager->hasAttemptedFirstSync());
    EXPECT_TRUE(manager->isAutoSyncDelayActive()) << "a stored time still ahead is armed again";
    EXPECT_TRUE(manager->isDirty());
    for (const char *line : {" M<iTunesManager>: Initializing Auto-sync\n",
                             " M<iTunesManager>: Attempting Auto-sync, but it is currently disabled until "
                             "Optional(2021-03-04 05:06:07 +0000)\n",
                             " M<iTunesManager>: Auto-sync is delayed until 2021-03-04 05:06:07 +0000\n"})
        EXPECT_TRUE(log.contains(line)) << line << log.constData();
    EXPECT_FALSE(queuedSync());

    // Two activations within the delay leave one timer, counted from the later.
    manager->tripAutoSyncTimeout();
    EXPECT_TRUE(queuedSync()) << "switched on while the library is marked dirty";
    manager->pokeAutoSync();
    timers.advance(1s);
    // The delay is 2.25 s. The first activation alone would fire at 2.25 s, but this one at 1 s
    // moves it to 3.25 s, so nothing has happened at 3 s and the last 250 ms bring it due.
    manager->pokeAutoSync();
    EXPECT_EQ(timers.live(), 1);
    timers.advance(2s);
    EXPECT_FALSE(queuedSync()) << "3 s after the first, 2 s after the second";
    timers.advance(250ms);
    EXPECT_TRUE(queuedSync()) << "the timer marked the library dirty and triggered";

    // A running sync: an activation schedules nothing.
    manager->setIsSyncing(true);
    manager->pokeAutoSync();
    EXPECT_EQ(timers.live(), 0);
    manager->setIsSyncing(false);
}

TEST_F(AutoSync, TheForegroundingTimerMarksDirtyEvenWhileOff)
{
    // Uses up the first activation, which initializes instead of starting the timer. Its dirty
    // mark is then removed, so the one seen later can only come from the timer.
    manager->pokeAutoSync();
    manager->setIsDirty(false);
    manager->pokeAutoSync();
    timers.advance(3s);
    EXPECT_TRUE(manager->isDirty());
    EXPECT_FALSE(queuedSync());
    manager->setIsAutoSyncEnabled(true);
    EXPECT_TRUE(queuedSync()) << "switching on syncs what the timer marked";
}

TEST_F(AutoSync, AFirstActivationWhileDisconnectedArmsNothingButCounts)
{
    defaults()->setDouble(double(wallDate().toSecsSinceEpoch() + 600),
                          CVLITunesManager::UserDefaultsITunesTimeoutSyncKey());
    manager->setState(CVLITunesManager::State::disconnected);
    manager->setIsAutoSyncEnabled(true);
    StdoutCapture out;
    manager->pokeAutoSync();
    EXPECT_TRUE(out.text().contains(" M<iTunesManager>: iTunes disconnected, clearing any extranous timeouts\n"));
    EXPECT_TRUE(manager->hasAttemptedFirstSync());
    EXPECT_FALSE(manager->isAutoSyncDelayActive());
    EXPECT_EQ(timers.live(), 0);
    EXPECT_FALSE(queuedSync());
    manager->pokeAutoSync();
    EXPECT_EQ(timers.live(), 1) << "the next activation starts the timer";
    ASSERT_FALSE(timers.delays.empty());
    EXPECT_EQ(timers.delays.back(), 2250ms);
}

TEST_F(AutoSync, ATimeThatPassedWhileClosedLeavesAutoSyncOff)
{
    // One second in the past is enough for the time to count as gone: no timer is armed and the
    // switch is not turned back on.
    defaults()->setDouble(double(wallDate().toSecsSinceEpoch() - 1),
                          CVLITunesManager::UserDefaultsITunesTimeoutSyncKey());
    manager->pokeAutoSync();
    EXPECT_FALSE(manager->isAutoSyncDelayActive());
    EXPECT_FALSE(manager->isAutoSyncEnabled());
    EXPECT_FALSE(manager->autoSyncReengageTime().isValid());
    EXPECT_TRUE(storedTime().isValid()) << "read as none, yet left stored";
}

TEST_F(AutoSync, HostileStoredValuesReadAsNone)
{
    // Wrong types, non-finite numbers and a finite number far too large for a date. The list holds
    // a number that would be a date well ahead if it were unwrapped, so reading it loosely would
    // show up as an armed delay.
    const QVariant times[] = {QVariant(QStringLiteral("tomorrow")),
                              QVariant(QDateTime::currentDateTimeUtc().addDays(1)),
                              QVariant(QVariantList{1e10}),
                              QVariant(std::numeric_limits<double>::quiet_NaN()),
                              QVariant(std::numeric_limits<double>::infinity()),
                              QVariant(-std::numeric_limits<double>::infinity()),
                              QVariant(1e300),
                              QVariant(true)};
    for (const QVariant &value : times) {
        defaults()->setObject(value, CVLITunesManager::UserDefaultsITunesTimeoutSyncKey());
        // A new manager for each value, because a stored time is armed only on a manager's first
        // activation; reusing one would skip that path after the first round.
        auto fresh = CVLITunesManager::create();
        fresh->setTimerScheduler(timers.scheduler());
        fresh->setClock([this] { return timers.wall; });
        EXPECT_FALSE(fresh->autoSyncReengageTime().isValid()) << value.typeName();
        fresh->pokeAutoSync();
        EXPECT_FALSE(fresh->isAutoSyncDelayActive()) << value.typeName();
    }
    const QVariant switches[] = {QVariant(QVariantList{true}), QVariant(QVariantMap{{"on", true}}),
                                 QVariant(std::numeric_limits<double>::quiet_NaN())};
    for (const QVariant &value : switches) {
        defaults()->setObject(value, CVLITunesManager::UserDefaultsITunesAutoSyncKey());
        manager->setIsDirty(true);
        manager->triggerAutoSync(); // whatever it reads, it reads without harm
        // The test does not fix which way a value reads, only that the result is consistent. Read
        // as on, the trigger queues a sync and clears the dirty mark; read as off, the mark stays.
        // So enabled must be the opposite of dirty.
        EXPECT_EQ(manager->isAutoSyncEnabled(), !manager->isDirty()) << value.typeName();
    }
    EXPECT_FALSE(manager->autoSyncReengageTimeWithInterval(std::numeric_limits<double>::infinity()).isValid());
}

} // namespace autosynctest
