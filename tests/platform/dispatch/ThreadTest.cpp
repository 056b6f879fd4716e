#include "Thread.h"
#include "AudioScheduling.h"
#include "Condition.h"
#include "Mutex.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(Thread, KernelNamesFitFifteenBytes)
{
    struct Case {
        const char *name;
        const char *kernel;
    } cases[] = {
        {"Process Audio", "Process Audio"},
        {"Audio Notifications", "AudioNotificati"},
        {"Equalizer Changes", "EqualizerChange"},
        {"Audio File Analyzer", "AudioFileAnalyz"},
        {"exactly15bytes!", "exactly15bytes!"},
        // Cut at a character boundary, never inside a multi-byte character.
        {"Überschallgeschwindigkeit", "Überschallgesc"},
        {"abcdefghijklmné", "abcdefghijklmn"},
        {"", ""},
    };
    for (const Case &c : cases) {
        const QByteArray kernel = pf::kernelThreadName(QString::fromUtf8(c.name));
        EXPECT_EQ(kernel, QByteArray(c.kernel)) << c.name;
        EXPECT_LE(kernel.size(), 15);
        EXPECT_TRUE(QString::fromUtf8(kernel).toUtf8() == kernel) << "valid UTF-8: " << c.name;
    }
}

TEST(Thread, NamesItselfAndKeepsTheFullName)
{
    QString full;
    char kernel[16] = {};
    pf::Thread thread(QStringLiteral("Audio Notifications"), 0.5, [&] {
        full = pf::currentThreadName();
        pthread_getname_np(pthread_self(), kernel, sizeof kernel);
    });
    thread.join();
    EXPECT_EQ(full, QStringLiteral("Audio Notifications"));
    EXPECT_STREQ(kernel, "AudioNotificati");
}

TEST(Thread, PrioritiesLowerNicenessOrFallBackFromRealTime)
{
    int lowNice = -100;
    pf::Thread low(QStringLiteral("low"), 0.0, [&] {
        errno = 0;
        lowNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    low.join();
    EXPECT_EQ(lowNice, 19);

    // Real time where the system allows it, else the thread still runs.
    bool granted = false;
    int policy = -1;
    bool ran = false;
    pf::Thread high(QStringLiteral("high"), 0.5, [&] {
        granted = pf::setCurrentThreadPriority(1.0);
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        ran = true;
    });
    high.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(policy == SCHED_FIFO, granted);
}

// Another thread's scheduling raised for audio (as the device callback's is):
// what the answer says is what the kernel shows for that thread, whichever
// the system allowed.
TEST(Thread, AThreadRaisedForAudioGetsWhatTheAnswerSays)
{
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        tid = pf::currentThreadId();
        while (!done)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(pftest::spinUntil([&] { return tid.load() != 0; }, 10s));
    const pf::AudioSchedule got = pf::raiseThreadForAudio(tid, QStringLiteral("test audio thread"));
    const int policy = sched_getscheduler(tid);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid.load()));
    const int ownNice = getpriority(PRIO_PROCESS, 0); // what the worker started with
    done = true;
    worker.join();
    switch (got) {
    case pf::AudioSchedule::RealTime:
    case pf::AudioSchedule::RealTimeKit:
        EXPECT_TRUE((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR)
            << policy;
        break;
    case pf::AudioSchedule::Nice:
        EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        EXPECT_LT(nice, ownNice);
        break;
    case pf::AudioSchedule::Unchanged:
        EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        EXPECT_EQ(nice, ownNice);
        break;
    }
    EXPECT_FALSE(pf::audioScheduleName(got).isEmpty());
}

TEST(Mutex, PriorityInheritanceMutexesExcludeAndRecurse)
{
    pf::PIMutex plain;
    pf::RecursivePIMutex recursive;
    EXPECT_TRUE(plain.inheritsPriority());
    EXPECT_TRUE(recursive.inheritsPriority());

    // The recursive one: the holder locks again; another thread cannot get it
    // until every lock is undone.
    recursive.lock();
    EXPECT_TRUE(recursive.try_lock());
    bool otherGot = true;
    std::thread([&] { otherGot = recursive.try_lock(); }).join();
    EXPECT_FALSE(otherGot);
    recursive.unlock();
    std::thread([&] {
        otherGot = recursive.try_lock();
        if (otherGot)
            recursive.unlock();
    }).join();
    EXPECT_FALSE(otherGot);
    recursive.unlock();
    std::thread([&] {
        otherGot = recursive.try_lock();
        if (otherGot)
            recursive.unlock();
    }).join();
    EXPECT_TRUE(otherGot);

    // Both under contention through std::lock_guard.
    long counter = 0;
    auto hammer = [&](auto &mutex) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 20000; ++i) {
                    std::lock_guard guard(mutex);
                    ++counter;
                }
            });
        for (auto &t : threads)
            t.join();
    };
    hammer(plain);
    hammer(recursive);
    EXPECT_EQ(counter, 160000);
}

TEST(Condition, DeadlinesCarryNanosecondsIntoSeconds)
{
    struct Case {
        timespec base;
        std::int64_t ms;
        timespec expected;
    } cases[] = {
        {{10, 500000000}, 999, {11, 499000000}},
        {{10, 500000000}, -999, {11, 499000000}}, // a negative count waits as long
        {{10, 0}, 1000, {11, 0}},
        {{10, 999999999}, 1, {11, 999999}},
        {{10, 250000000}, 0, {10, 250000000}},
        {{0, 0}, 123456, {123, 456000000}},
    };
    for (const Case &c : cases) {
        const timespec r = pf::timespecPlusMs(c.base, c.ms);
        EXPECT_EQ(r.tv_sec, c.expected.tv_sec) << c.base.tv_sec << "." << c.base.tv_nsec << " + " << c.ms;
        EXPECT_EQ(r.tv_nsec, c.expected.tv_nsec) << c.base.tv_sec << "." << c.base.tv_nsec << " + " << c.ms;
    }
}

TEST(Condition, TimedWaitEndsAtTheDeadlineOrWhenSignalled)
{
    pf::PIMutex mutex;
    pf::Condition condition;

    // Nobody signals: the wait runs out, and not before its deadline.
    {
        std::lock_guard guard(mutex);
        const timespec before = pf::monotonicNow();
        const timespec deadline = pf::timespecFromNowPlusMs(50);
        bool signalled = true;
        while (signalled) // spurious wake-ups go round again
            signalled = condition.waitUntil(mutex, deadline);
        const timespec after = pf::monotonicNow();
        const double waited = double(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
        EXPECT_GE(waited, 0.050);
    }

    // A signal ends a long wait early; works with the recursive mutex too.
    pf::RecursivePIMutex recursive;
    bool ready = false;
    std::thread signaller([&] {
        std::this_thread::sleep_for(20ms);
        std::lock_guard guard(recursive);
        ready = true;
        condition.broadcast();
    });
    {
        std::lock_guard guard(recursive);
        bool inTime = true;
        while (!ready && inTime)
            inTime = condition.waitMs(recursive, 10000);
        EXPECT_TRUE(ready);
        EXPECT_TRUE(inTime);
    }
    signaller.join();
}

// The holder is known: to the thread that locked, not to another, and again
// after a condition wait gave the mutex up and took it back.
TEST(PIMutex, KnowsWhetherTheCallingThreadHoldsIt)
{
    pf::PIMutex mutex;
    pf::Condition condition;
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    {
        std::lock_guard guard(mutex);
        EXPECT_TRUE(mutex.isHeldByCurrentThread());
        bool seenElsewhere = true;
        std::thread([&] { seenElsewhere = mutex.isHeldByCurrentThread(); }).join();
        EXPECT_FALSE(seenElsewhere);
        (void)condition.waitMs(mutex, 1); // runs out: only the wait's release and re-take matter
        EXPECT_TRUE(mutex.isHeldByCurrentThread());
    }
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    pf::RecursivePIMutex recursive;
    std::lock_guard outer(recursive);
    {
        std::lock_guard inner(recursive);
        EXPECT_TRUE(recursive.isHeldByCurrentThread());
    }
    EXPECT_TRUE(recursive.isHeldByCurrentThread());
}
