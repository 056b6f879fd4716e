/*
 * Turns the colour comparison of the GUI helpers into a GoogleTest assertion whose failure message
 * names both expressions, prints both colours and gives their largest component difference.
 */
#pragma once
// GoogleTest assertions over the GUI helpers.
#include "GuiSupport.h"

#include <gtest/gtest.h>

namespace pftest {

// EXPECT_PRED_FORMAT3 passes the source text of the three arguments first, then their values. The
// tolerance's text goes unused, so that parameter has no name.
inline ::testing::AssertionResult colorNear(const char *actualText, const char *expectedText, const char *,
                                            const QColor &actual, const QColor &expected, int tolerance)
{
    if (colorsClose(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualText << " is " << colorText(actual).toStdString() << ", expected "
                                         << expectedText << " = " << colorText(expected).toStdString() << " (within "
                                         << tolerance << ", off by " << colorDistance(actual, expected) << ")";
}

} // namespace pftest

// Colours equal within `tolerance` in each 8-bit component (alpha included).
#define EXPECT_COLOR_NEAR(actual, expected, tolerance)                                                                 \
    EXPECT_PRED_FORMAT3(::pftest::colorNear, actual, expected, tolerance)
// Tolerance 0 accepts only identical 8-bit components.
#define EXPECT_COLOR_EQ(actual, expected) EXPECT_COLOR_NEAR(actual, expected, 0)
