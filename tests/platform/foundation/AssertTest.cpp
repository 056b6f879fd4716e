/*
 * Checks that PF_ASSERT answers whether its condition held, and that a failure logs once per site
 * or aborts, depending on a global mode. An AssertRecorder holds the log-once mode and collects
 * the lines while it lives. The tests share clampedIndex() because its single site makes repeated
 * failures count together.
 */
#include "Assert.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A function with one contract, recovering the way callers are meant to.
int clampedIndex(int index, int count)
{
    if (!PF_ASSERT(index >= 0 && index < count, "index %d out of range for %d elements", index, count))
        return 0;
    return index;
}

TEST(Assert, HoldingConditionAnswersTrueAndFormatsNothing)
{
    pftest::AssertRecorder recorder;
    int formatted = 0;
    // Counts how often the message argument is evaluated, which a holding condition must not do.
    auto counted = [&] {
        ++formatted;
        return 1;
    };
    EXPECT_TRUE(PF_ASSERT(1 + 1 == 2, "never shown %d", counted()));
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(recorder.lines().isEmpty());
}

TEST(Assert, ReleaseModeLogsEachSiteOnceAndContinues)
{
    pftest::AssertRecorder recorder;
    EXPECT_EQ(clampedIndex(7, 3), 0);
    // The same site fails again: no second line, yet the caller still gets its fallback.
    EXPECT_EQ(clampedIndex(9, 3), 0);
    EXPECT_EQ(clampedIndex(2, 3), 2);
    const QStringList lines = recorder.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("clampedIndex index 7 out of range for 3 elements")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("AssertTest.cpp"))) << lines[0].toStdString();

    // Another site reports its own first failure.
    EXPECT_FALSE(PF_ASSERT(false, "second site"));
    EXPECT_EQ(recorder.lines().size(), 2);
}

TEST(Assert, EachRecorderSeesASiteTrippedBeforeItReportedAgain)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pftest::AssertRecorder recorder;
        EXPECT_EQ(clampedIndex(4, 1), 0);
        EXPECT_EQ(clampedIndex(6, 1), 0);
        // The second round would see 0 lines if the site stayed marked as logged.
        EXPECT_EQ(recorder.lines().size(), 1);
    }
}

TEST(Assert, RecorderRestoresTheBuildMode)
{
    const pf::AssertMode before = pf::assertMode();
    {
        pftest::AssertRecorder recorder;
        EXPECT_EQ(pf::assertMode(), pf::AssertMode::LogOnce);
    }
    EXPECT_EQ(pf::assertMode(), before);
#ifdef NDEBUG
    EXPECT_EQ(before, pf::AssertMode::LogOnce);
#else
    EXPECT_EQ(before, pf::AssertMode::Abort);
#endif
}

TEST(AssertDeathTest, AbortModeStopsWithTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs this test afresh in a child process, which sets Abort here too
    // before it reaches the failing call.
    const pf::AssertMode before = pf::setAssertMode(pf::AssertMode::Abort);
    EXPECT_DEATH(clampedIndex(5, 2), "index 5 out of range for 2 elements");
    pf::setAssertMode(before);
}

} // namespace
