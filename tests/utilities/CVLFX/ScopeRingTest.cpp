// The scope's way from the render thread to its reader: whole frames through
// a four-slot ring, skipped while the reader lags, never torn, and a render
// thread that neither waits nor allocates however long the reader stalls.
#include "AllocationCounter.h"
#include "Interleave.h"
#include "PXScopeRing.h"
#include "PXStereoSeparation.h"
#include "PXStereoSeparationSuperpoweredFX.h"
#include "TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace scoperingtest {

constexpr uint32_t kCells = PXStereoSeparationSuperpoweredFX::kScopeCells;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> stamped(float stamp)
{
    return std::vector<float>(kCells, stamp);
}

// Interleaved stereo: a centre tone and a left-only one.
std::vector<float> block(uint64_t &position, uint32_t frames)
{
    std::vector<float> v(2 * size_t(frames));
    for (uint32_t i = 0; i < frames; ++i, ++position) {
        const double t = double(position) / 44100.0;
        const float centre = float(0.3 * std::sin(2 * kPi * 440 * t));
        const float left = float(0.2 * std::sin(2 * kPi * 150 * t));
        v[2 * i] = centre + left;
        v[2 * i + 1] = centre;
    }
    return v;
}

TEST(ScopeRing, KeepsFourFramesForALaggingReaderAndHandsOverTheNewest)
{
    PXScopeRing ring(kCells);
    std::vector<float> out = stamped(-1);
    EXPECT_FALSE(ring.drainNewest(out.data())) << "nothing published yet";
    EXPECT_EQ(out, stamped(-1)) << "and the reader's buffer untouched";

    // Each step: the stamp published, whether it fitted, and what a drain then
    // answers (-1 for no drain).
    struct Step {
        float stamp;
        bool fits;
        float drained;
    };
    const Step steps[] = {
        {1, true, -1}, {2, true, -1}, {3, true, -1},
        {4, true, -1}, {5, false, 4}, // full: the fifth is skipped; the reader gets the newest kept
        {6, true, 6},                 // a drain frees every slot
        {7, true, -1}, {8, true, 8},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "frame " << s.stamp);
        const auto frame = stamped(s.stamp);
        EXPECT_EQ(ring.publish(frame.data()), s.fits);
        if (s.drained >= 0) {
            ASSERT_TRUE(ring.drainNewest(out.data()));
            EXPECT_EQ(out, stamped(s.drained));
            EXPECT_FALSE(ring.drainNewest(out.data())) << "drained to the newest";
        }
    }
    // The counts wrap without losing their way.
    for (int i = 0; i < 1000; ++i) {
        const auto frame = stamped(float(i));
        ASSERT_TRUE(ring.publish(frame.data()));
        ASSERT_TRUE(ring.drainNewest(out.data()));
        ASSERT_EQ(out[kCells - 1], float(i));
    }
}

TEST(ScopeRing, AFrameReadNeverMixesTwoWrittenFrames)
{
    PXScopeRing ring(kCells);
    constexpr int kFrames = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> frame(kCells);
        for (int n = 1; n <= kFrames; ++n) {
            std::fill(frame.begin(), frame.end(), float(n));
            (void)ring.publish(frame.data()); // a skipped frame is the ring's answer to a slow reader
        }
        done = true;
    });
    std::vector<float> out(kCells);
    float last = 0;
    int reads = 0, torn = 0, backwards = 0;
    for (;;) {
        const bool finished = done.load();
        if (!ring.drainNewest(out.data())) {
            if (finished)
                break;
            continue;
        }
        ++reads;
        for (float cell : out)
            if (cell != out[0]) {
                ++torn;
                break;
            }
        if (out[0] < last)
            ++backwards;
        last = out[0];
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " frames read";
    EXPECT_EQ(backwards, 0) << "the newest frame never goes back in time";
    EXPECT_GT(reads, 0);
}

TEST(ScopeRing, TheRenderThreadGoesOnWhileTheReaderStalls)
{
    PXStereoSeparationSuperpoweredFX fx(44100);
    fx.setEnabled(true);
    uint64_t position = 0;
    std::vector<std::vector<float>> blocks;
    for (int b = 0; b < 120; ++b)
        blocks.push_back(block(position, 512));
    // Priming, with a reader that keeps up.
    std::vector<float> cells(kCells);
    for (int b = 0; b < 40; ++b) {
        (void)fx.process(blocks[size_t(b)].data(), blocks[size_t(b)].data(), 512); // priming answers false
        fx.copyScopeData(cells.data());
    }
    // The reader stalls for 80 blocks: every block is still delivered, and the
    // render thread allocates nothing (it waits on no one, or this thread
    // would hang here).
    pftest::resetWatchedAllocations();
    pftest::watchAllocationsOnThisThread(true);
    int delivered = 0;
    for (int b = 40; b < 120; ++b)
        delivered += fx.process(blocks[size_t(b)].data(), blocks[size_t(b)].data(), 512) ? 1 : 0;
    pftest::watchAllocationsOnThisThread(false);
    EXPECT_EQ(pftest::watchedAllocations(), 0);
    EXPECT_EQ(delivered, 80);
    // What waited is a whole frame with the tones in it; once drained, the
    // next block's frame comes through.
    fx.copyScopeData(cells.data());
    const std::vector<float> stale = cells;
    float energy = 0;
    for (float c : stale) {
        ASSERT_TRUE(std::isfinite(c));
        energy += c;
    }
    EXPECT_GT(energy, 0.0f);
    auto next = block(position, 512);
    ASSERT_TRUE(fx.process(next.data(), next.data(), 512));
    fx.copyScopeData(cells.data());
    EXPECT_NE(cells, stale) << "after a drain the newest block's frame is handed over";
}

// The program's arrangement: a render thread pulls the song path without a
// pause while the main thread drains the scope every 60 ms. Run under the
// thread checker too.
TEST(ScopeRing, RenderThreadAndSixtyMillisecondDrainOnTheMainThread)
{
    auto effect = PXEffect::createEffectOfType(PXEffect::StereoSeparation, 44100);
    effect->setBypass(false);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread render([&] {
        uint64_t position = 0;
        std::vector<float> left(512), right(512), work(1024);
        pf::AudioBufferList list;
        list.count = 2;
        list.buffers[0] = {1, uint32_t(512 * sizeof(float)), left.data()};
        list.buffers[1] = {1, uint32_t(512 * sizeof(float)), right.data()};
        while (!stop.load()) {
            const auto interleaved = block(position, 512);
            pf::dsp::deinterleave(interleaved.data(), left.data(), right.data(), 512);
            if (stereoSeparationProcess(effect.get(), work.data(), &list, 512))
                ++delivered;
        }
    });
    int ticks = 0, lit = 0;
    bool finite = true;
    QTimer timer;
    timer.setInterval(60);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const float *cells = effect->getScopeData();
        bool any = false;
        for (uint32_t i = 0; i < kCells; ++i) {
            finite = finite && std::isfinite(cells[i]);
            any = any || cells[i] > 0;
        }
        lit += any ? 1 : 0;
        ++ticks;
    });
    timer.start();
    EXPECT_TRUE(pftest::spinUntil([&] { return ticks >= 12 && lit >= 3; }));
    timer.stop();
    stop = true;
    render.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(delivered.load(), 0);
}

} // namespace scoperingtest
