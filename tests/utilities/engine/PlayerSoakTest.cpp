// Long playback through the null device while everything the user can touch
// keeps changing. A plain run plays a few seconds; the `long` label runs the
// same tests for a minute (allocations) and ten minutes (soak).
#include "CVLTimeStretchAudioPlayer.h"

#include "AllocationCounter.h"
#include "CVLPlaybackAudioGraph.h"
#include "DeviceUnit.h"
#include "EngineTestFiles.h"
#include "NullOutput.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
// Twenty seconds at 44100 Hz, 882000 frames.
constexpr int kSongFrames = 44100 * 20;

int secondsFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // Unset, non-numeric, zero and negative values give the fallback, so a run is at least one
    // second long for a positive fallback.
    return ok && value > 0 ? value : fallback;
}

// Loops the song: at its end the engine jumps back to the start.
class LoopingEngine : public CVLAudioPlaybackEngineInput {
public:
    explicit LoopingEngine(CVLTimeStretchAudioPlayer *player) : m_player(player) {}
    int64_t inputActionFrame() override { return kSongFrames; }
    int64_t inputExecuteActionsAtFrame(int64_t frame, int, bool userInitiated) override
    {
        // Playback arriving at the end jumps back to frame 0. Actions the user started are left
        // out, so a user's move to the end does not trigger the loop.
        if (!userInitiated && frame >= kSongFrames)
            m_player->engineSeekToFrame(0);
        return kSongFrames;
    }
    void inputReadToFrame(int64_t) override {}
    int64_t inputSeekedToFrame(int64_t) override { return kSongFrames; }

private:
    CVLTimeStretchAudioPlayer *m_player;
};

// Watches the render thread (a graph restart brings a new one) for allocations.
void watchRenderThread(void *, const pf::AudioBufferList *, uint32_t)
{
    pftest::watchAllocationsOnThisThread();
}

class PlayerSoak : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = m_dir.filePath(QStringLiteral("chord.wav"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two sines per channel, 220 Hz in both plus 277 Hz in the first and 330 Hz in the second.
        // Each peaks at 6000, so their sum stays within 12000 and fits 16-bit samples.
        f.write(enginetest::wavBytes(44100, kSongFrames, -1, [](int c, int k) {
            const double t = k / 44100.0;
            return qint16(
                std::lround(6000.0 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * (c ? 330 : 277) * t))));
        }));
        f.close();
        player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(player);
        enginetest::playThroughNullOutput(*player);
        ASSERT_TRUE(player->outputDevice());
        ASSERT_EQ(player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
        player->setEngine(std::make_shared<LoopingEngine>(player.get()));
    }
    void TearDown() override
    {
        // The tap is taken off first, so stopping and destroying the player no longer calls into
        // the allocation watch.
        player->setOutputTap(nullptr, nullptr);
        player->stop();
        player.reset();
    }
    uint32_t underruns() const
    {
        uint32_t xruns = 0, size = sizeof xruns;
        pf::AudioUnit *unit = player->playbackAudioGraph() ? player->playbackAudioGraph()->ioUnit() : nullptr;
        // Without a graph, a unit or a readable property the count is 0. The callers compare two
        // readings, so what matters is the growth between them.
        if (!unit || unit->getProperty(pf::UnitProperty::DeviceUnderruns, pf::Scope::Global, 0, &xruns, &size) != 0)
            return 0;
        return xruns;
    }
    // Runs `each` every 100 ms for `seconds`, letting the main thread work.
    void every100ms(int seconds, const std::function<void(int tick)> &each)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int tick = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds); ++tick) {
            each(tick);
            // Each deadline is counted from the start and not from the previous tick, so lateness
            // does not add up: tick 3 ends at start + 400 ms. If a callback overruns its deadline,
            // the next tick follows without waiting.
            const auto next = start + tick * 100ms + 100ms;
            while (std::chrono::steady_clock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                std::this_thread::sleep_for(2ms);
            }
        }
    }

    QTemporaryDir m_dir;
    std::shared_ptr<CVLTimeStretchAudioPlayer> player;
    // The fixed seed gives the same series of random values in each run.
    std::mt19937 random{12345};
};

TEST_F(PlayerSoak, RenderThreadsAllocateNothingWhileEverythingChanges)
{
    const int seconds = secondsFromEnvironment("PRACTYX_ALLOCATION_SECONDS", 6);
    player->setOutputTap(&watchRenderThread, nullptr);
    player->play();
    // Playback must have passed 4410 frames, a tenth of a second, before the counter is cleared,
    // so allocations made while starting up are not held against the render thread.
    ASSERT_TRUE(pftest::spinUntil([&] { return player->currentFrame() > 4410; }, 10s));
    pftest::resetWatchedAllocations();
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    every100ms(seconds, [&](int tick) {
        // One kind of change per tick, so the cycle repeats every 800 ms; the default 6 seconds
        // give about 60 ticks.
        switch (tick % 8) {
        case 0:
            player->setTempoChangeAsync(30.0f * unit(random));
            break;
        case 1:
            player->setPitchSemiTonesAsync(5.0f * unit(random));
            break;
        case 2:
            player->setMixerAudioFileInputGainAsync(0.5f + 0.4f * unit(random));
            break;
        case 3:
            player->setMixerAudioFileInputPanAsync(unit(random));
            break;
        case 4:
            // A short fade out stops the song; it plays on with a fade in.
            if (tick % 40 == 4)
                player->fadeOut(0.05);
            break;
        case 5:
            if (player->status() != CVLAudioPlayerStatusPlaying) {
                player->play();
                player->fadeIn(0.1);
            }
            break;
        case 6:
            // Alternates between starting and ending a scrub: tick 6 begins one, tick 14 ends it,
            // tick 22 begins the next.
            player->setUserScrubAction(tick % 16 == 6 ? CVLPlayheadActionScrubbing : CVLPlayheadActionPlay);
            break;
        default:
            player->setTempoChange(20.0f * unit(random));
            break;
        }
    });
    // The run may stop in the middle of a scrub: with 60 ticks the last change of this kind is
    // tick 54, and 54 % 16 is 6, a start.
    player->setUserScrubAction(CVLPlayheadActionPlay);
    EXPECT_EQ(pftest::watchedAllocations(), 0);
    EXPECT_GT(player->currentFrame(), 0);
}

TEST_F(PlayerSoak, TempoChangesEvery100msUnderrunNorStarveAtEitherQuality)
{
    const int seconds = secondsFromEnvironment("PRACTYX_SOAK_SECONDS", 6);
    player->play();
    ASSERT_TRUE(pftest::spinUntil([&] { return player->status() == CVLAudioPlayerStatusPlaying; }, 10s));
    // The first second may start short while the kit fills its window.
    std::this_thread::sleep_for(1s);
    // Both counters are read after the settling second and compared at the end, so what happened
    // during the start does not count.
    const uint64_t emptyAfterStart = player->circularBufferEmptyCount();
    const uint32_t underrunsAfterStart = underruns();
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    every100ms(seconds, [&](int tick) {
        // At ten ticks a second this is the halfway point: tick 30 of the default 6 seconds.
        if (tick == seconds * 5)
            player->setAudioQuality(CVLAudioQuality::Best); // the second half at the other quality
        player->setTempoChangeAsync(40.0f * unit(random));
        // Pitch and gain change at intervals of 7 and 11 ticks, so they fall on the same tick just
        // once in 77 and otherwise join the tempo change separately.
        if (tick % 7 == 0)
            player->setPitchSemiTonesAsync(4.0f * unit(random));
        if (tick % 11 == 0)
            player->setMixerAudioFileInputGainAsync(0.6f + 0.3f * unit(random));
    });
    EXPECT_EQ(player->status(), CVLAudioPlayerStatusPlaying);
    EXPECT_EQ(underruns(), underrunsAfterStart);
    EXPECT_EQ(player->circularBufferEmptyCount(), emptyAfterStart);
}

} // namespace
