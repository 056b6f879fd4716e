// A filter's coefficient hand-over between a parameter writer and the audio thread.
#include "Biquad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace pf::dsp;

namespace {
constexpr double kRate = 44100;

Filter make(Design d, std::initializer_list<double> values)
{
    Filter f(d);
    double p[kMaxParameters] = {};
    int i = 0;
    for (double v : values)
        p[i++] = v;
    f.setParameters(p);
    return f;
}
} // namespace

// The audio thread filters while another thread changes the design many times
// per render call: neither side may touch a coefficient set the other uses
// (the ThreadSanitizer run holds this), and the render calls after the last
// change filter with exactly that change's set.
TEST(Biquad, ParameterChangesDuringRenderCallsHandOverWholeSets)
{
    Filter shared = make(Design::ButterworthBandShelf, {kRate, 2, 1000, 300, 6});
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread render([&] {
        std::vector<float> l(256), r(256);
        std::mt19937 rng(5);
        while (!stop.load(std::memory_order_acquire)) {
            for (size_t i = 0; i < l.size(); ++i)
                l[i] = r[i] = std::uniform_real_distribution<float>(-1, 1)(rng);
            shared.process(int(l.size()), l.data(), r.data());
            for (float x : l)
                if (!std::isfinite(x))
                    finite = false;
        }
    });
    double p[kMaxParameters] = {kRate, 2, 1000, 300, 6};
    for (int i = 0; i < 20000; ++i) {
        p[2] = 200 + (i % 97) * 150;
        p[4] = (i % 2) ? 12 : -24;
        shared.setParameters(p);
    }
    stop = true;
    render.join();
    EXPECT_TRUE(finite.load());

    const Filter last = make(Design::ButterworthBandShelf, {p[0], p[1], p[2], p[3], p[4]});
    Filter fresh = last;
    std::vector<float> a(64, 0.f), b(64, 0.f);
    a[0] = b[0] = 1;
    shared.reset();
    shared.process(64, a.data(), nullptr);
    fresh.reset();
    fresh.process(64, b.data(), nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(shared.responseDb(1000), last.responseDb(1000), 1e-12);
}
