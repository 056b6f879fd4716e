#include "TempoChange.h"

#include <gtest/gtest.h>

#include <limits>

namespace tempochangetest {

struct Units {
    double percent;
    double rate;
    double timeFactor;
};

} // namespace tempochangetest

// The three units agree, whichever one a value starts from.
TEST(TempoChange, PercentRateAndTimeFactorAgree)
{
    using tempochangetest::Units;
    for (const Units &row : {Units{0, 1.0, 1.0}, Units{-50, 0.5, 2.0}, Units{25, 1.25, 0.8}, Units{-95, 0.05, 20.0},
                             Units{300, 4.0, 0.25}}) {
        SCOPED_TRACE(row.percent);
        const auto fromPercent = pf::TempoChange::fromPercent(row.percent);
        EXPECT_DOUBLE_EQ(fromPercent.rate(), row.rate);
        EXPECT_DOUBLE_EQ(fromPercent.timeFactor(), row.timeFactor);
        EXPECT_DOUBLE_EQ(pf::TempoChange::fromRate(row.rate).percent(), row.percent);
    }
    EXPECT_EQ(pf::TempoChange(), pf::TempoChange::fromPercent(0));
}

// A clamp keeps a change inside the range and reads a non-number as "as recorded";
// the stretcher's factors are held to the full range's ends.
TEST(TempoChange, ClampsToTheRange)
{
    const pf::TempoRange light = pf::TempoChange::kLightRange;
    EXPECT_EQ(pf::TempoChange::fromPercent(200).clampedTo(light).percent(), light.maxPercent);
    EXPECT_EQ(pf::TempoChange::fromPercent(-90).clampedTo(light).percent(), light.minPercent);
    EXPECT_EQ(pf::TempoChange::fromPercent(-20).clampedTo(light).percent(), -20);
    EXPECT_EQ(pf::TempoChange::fromPercent(std::numeric_limits<double>::quiet_NaN()).clampedTo(light).percent(), 0);

    EXPECT_DOUBLE_EQ(pf::TempoChange::minTimeFactor(), 0.25);
    EXPECT_DOUBLE_EQ(pf::TempoChange::maxTimeFactor(), 20.0);
    EXPECT_EQ(pf::TempoChange::clampTimeFactor(100.0), pf::TempoChange::maxTimeFactor());
    EXPECT_EQ(pf::TempoChange::clampTimeFactor(0.01), pf::TempoChange::minTimeFactor());
    EXPECT_EQ(pf::TempoChange::clampTimeFactor(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(pf::TempoChange::clampTimeFactor(0.5), 0.5);
}
