/*
 * Runs groups of property changes through AnimationContext and checks the end values, the
 * completion callbacks and the easing. The changes closure is called inside runAnimationGroup, and
 * each animate call in it joins that group. Values then move while the test waits in spinUntil, so
 * end values are read only after that wait. A group with nothing to animate, or with zero
 * duration, must have completed by the time runAnimationGroup returns.
 */
#include "AnimationContext.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using pf::ui::AnimationContext;
using pf::ui::AnimationTiming;

namespace {

class Target : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue)
public:
    double value() const { return m_value; }
    void setValue(double v)
    {
        m_value = v;
        ++writes;
    }
    // Counts every setter call, even one that repeats the value, so a test can tell stepwise
    // movement from a single jump to the end.
    int writes = 0;

private:
    double m_value = 0;
};

} // namespace

TEST(AnimationContext, NothingAnimatedCompletesAtOnce)
{
    bool completed = false;
    AnimationContext::runAnimationGroup(
        0.3, AnimationTiming::Default, [] {}, [&] { completed = true; });
    EXPECT_TRUE(completed);
}

TEST(AnimationContext, ChangesOfAGroupRunForItsDurationAndEndExactlyAtTheirValues)
{
    Target a, b;
    bool completed = false;
    QElapsedTimer clock;
    clock.start();
    // A value that interpolation does not reach exactly by adding up steps.
    const double end = double(123.4f);
    AnimationContext::runAnimationGroup(
        0.15, AnimationTiming::EaseOut,
        [&] {
            EXPECT_TRUE(AnimationContext::isCollecting());
            EXPECT_DOUBLE_EQ(AnimationContext::currentDuration(), 0.15);
            AnimationContext::animate(&a, "value", end);
            AnimationContext::animate(&b, "value", -7.1);
        },
        [&] { completed = true; });
    EXPECT_FALSE(AnimationContext::isCollecting());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(AnimationContext::isAnimating(&a, "value"));
    ASSERT_TRUE(pftest::spinUntil([&] { return completed; }));
    // The clock starts before the group does; 140 leaves 10 ms of tolerance below the requested
    // 150 ms.
    EXPECT_GE(clock.elapsed(), 140);
    // EXPECT_EQ compares doubles exactly, where EXPECT_DOUBLE_EQ would let a tiny rounding error
    // at the end pass.
    EXPECT_EQ(a.value(), end);
    EXPECT_EQ(b.value(), -7.1);
    EXPECT_GT(a.writes, 1) << "the value moved in steps";
}

TEST(AnimationContext, ANewerAnimationOfTheSamePropertyWinsAndBothGroupsComplete)
{
    Target t;
    int firstCompleted = 0, secondCompleted = 0;
    AnimationContext::runAnimationGroup(
        0.2, AnimationTiming::Default, [&] { AnimationContext::animate(&t, "value", 100.0); },
        [&] { ++firstCompleted; });
    // Starts while the 0.2 s animation is still under way and ends before it would, so a first
    // animation that kept running would write 100 last.
    AnimationContext::runAnimationGroup(
        0.1, AnimationTiming::Default, [&] { AnimationContext::animate(&t, "value", 50.0); },
        [&] { ++secondCompleted; });
    ASSERT_TRUE(pftest::spinUntil([&] { return firstCompleted && secondCompleted; }));
    // The condition is never true, so this simply waits 250 ms: past the first group's 200 ms,
    // long enough for a late write or a second completion to show.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_EQ(t.value(), 50.0);
    EXPECT_EQ(firstCompleted, 1);
    EXPECT_EQ(secondCompleted, 1);
}

TEST(AnimationContext, AZeroDurationSetsAtOnce)
{
    Target t;
    bool completed = false;
    AnimationContext::runAnimationGroup(
        0, AnimationTiming::Default, [&] { AnimationContext::animate(&t, "value", 3.0); }, [&] { completed = true; });
    EXPECT_EQ(t.value(), 3.0);
    EXPECT_TRUE(completed);
}

TEST(AnimationContext, EasingFollowsTheTiming)
{
    EXPECT_EQ(AnimationContext::easingCurve(AnimationTiming::EaseIn).type(), QEasingCurve::InQuad);
    EXPECT_EQ(AnimationContext::easingCurve(AnimationTiming::EaseOut).type(), QEasingCurve::OutQuad);
    EXPECT_EQ(AnimationContext::easingCurve(AnimationTiming::Default).type(), QEasingCurve::InOutQuad);
}

#include "AnimationContextTest.moc"
