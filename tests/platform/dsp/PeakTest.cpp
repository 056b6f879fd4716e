/*
 * Runs peakMagnitude() over a table of buffers and compares exactly, as the result is one of the
 * samples without its sign, or 0.
 */
#include "Peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(Peak, largestMagnitudeWhereverItLies)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    struct Row {
        const char *name;
        std::vector<float> samples;
        float expected;
    };
    // Lengths around the vector widths, so that a lost tail would show.
    std::vector<float> tail(37, 0.25f);
    // 37 samples leave a remainder in blocks of 4, 8, 16 or 32.
    tail.back() = -0.75f;
    std::vector<float> body(131, -0.5f);
    body[70] = -0.875f;
    // The NaN follows the peak directly. If it wiped the running maximum, the later 0.625 would
    // win over 0.875.
    body[71] = nan;
    body[128] = 0.625f;
    const std::vector<Row> rows = {
        {"none", {}, 0.0f},
        {"silence", std::vector<float>(64, 0.0f), 0.0f},
        {"negative largest", {0.5f, -0.9f, 0.2f}, 0.9f},
        {"negative zero", {-0.0f}, 0.0f},
        {"in the tail", tail, 0.75f},
        {"in the body, beside a NaN", body, 0.875f},
        {"NaN passed over", {0.1f, nan, -0.3f, nan}, 0.3f},
        {"infinity counts", {0.1f, -inf, 0.2f}, inf},
        {"denormal", {1e-40f}, 1e-40f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pf::dsp::peakMagnitude(row.samples.data(), row.samples.size()), row.expected);
    }
}
