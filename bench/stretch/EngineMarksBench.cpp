// The marks engine on a song of 1,000 marks with Segue ramps.
//
// BM_FullRebuild: every mark's actions rebuilt, the range actions re-filed
// and the timeline handed to the input side, as one full update does.
//
// BM_InputSideShare: the generated three-minute song plays through the
// player with the engine bound, the ring drained as fast as the "Process
// Audio" thread fills it; that thread's CPU time per 2048-frame read is the
// reference. In the same run a second engine with the same marks is driven
// the way the thread drives it (the next action frame asked at every read,
// the actions run where they fall, the read reported), timed on this
// thread's CPU clock. The ratio is the input side's share of the thread's
// work per read. Goal: at most 2 %.
#include "CVLAudioMark.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLDataModel.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "PlayerBench.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

using namespace playerbench;
using Engine = CVLAudioPlaybackEngine;

constexpr int kMarks = 1000;
constexpr int64_t kRead = 2048;

std::map<std::string, double> &figures()
{
    static std::map<std::string, double> f;
    return f;
}

// A timer that never fires: the bench runs its updates itself.
struct NoTimer : CVLAudioPlaybackEngineTimer {
    void invalidate() override {}
};

// A player that takes every request and does nothing.
class SilentPlayer : public CVLAudioPlaybackEnginePlayer {
public:
    void engineInsertDelay(double, bool) override {}
    void engineInsertStop() override {}
    void engineInsertLoopOnceEnd() override {}
    void engineInsertEndOfFile() override {}
    void engineInsertOutputAction(uint64_t) override {}
    void engineSeekToFrame(int64_t) override {}
    void engineAbortLoopOnceEnd() override {}
    int playingMode() const override { return 1; }
    int64_t playbackProcessFileFrame() const override { return 0; }
    int64_t currentFrame() const override { return 0; }
    double framesPerSecond() const override { return kRate; }
};

// 1,000 Position marks over the song, each ramping tempo and pitch over 0.1 s.
struct MarkedSong {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::vector<CVLAudioMarkRef> stored;

    MarkedSong()
    {
        if (!coordinator->addStore(dir.filePath(QStringLiteral("bench.sqlite"))).ok())
            std::abort();
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        const double spacing = double(kSongFrames) / kRate / (kMarks + 1);
        for (int i = 0; i < kMarks; ++i) {
            auto mark = CVLAudioMark::createInContext(context);
            mark->setType(2);
            mark->setTimeAsInterval(spacing * (i + 1));
            mark->setChangePeriodAsInterval(0.1);
            mark->setChangeFlagsAsBits(1 | 2);
            // Values inside the ranges: nothing to refuse.
            (void)mark->changePlaybackParams()->setValueNoRoundingForParamType(i % 2 ? 10.0 : -10.0, 0);
            (void)mark->changePlaybackParams()->setValueNoRoundingForParamType(i % 3 - 1.0, 1);
            stored.push_back(mark);
        }
    }
    // An engine with every mark, Segue on, its timeline handed over.
    Engine::Ref engine(const std::shared_ptr<CVLAudioPlaybackEnginePlayer> &player) const
    {
        auto engine = Engine::create();
        engine->setUpdateTimerSource(
            [](std::chrono::milliseconds, std::function<void()>) { return std::make_shared<NoTimer>(); });
        engine->setEnginePlayer(player);
        engine->location(Engine::kPlaybackEnd)->setTime(double(kSongFrames) / kRate);
        engine->location(Engine::kPlaybackDuration)->setTime(double(kSongFrames) / kRate);
        for (const auto &mark : stored)
            // the engine keeps its marks
            (void)engine->addMarkForAudioMark(mark);
        engine->setMildSegue(true);
        std::unique_lock lock(engine->updateLock());
        engine->setupPlaybackEndAction();
        engine->updateAudioParametersForActionListChange(lock);
        return engine;
    }
};

const MarkedSong &markedSong()
{
    static const MarkedSong song;
    return song;
}

void BM_FullRebuild(benchmark::State &state)
{
    const auto engine = markedSong().engine(std::make_shared<SilentPlayer>());
    for (auto _ : state) {
        for (const auto &mark : engine->marks())
            engine->updateActionsForMark(mark);
        std::unique_lock lock(engine->updateLock());
        engine->doUpdateEverythingAndUnlock(lock);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    state.counters["marks"] = kMarks;
}
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond);

// The Process Audio thread's CPU seconds for the whole song with the engine bound.
double threadCpu()
{
    auto player = CVLTimeStretchAudioPlayer::init();
    const auto engine = markedSong().engine(player);
    engine->setAudioPlayer(player);
    player->setEngine(engine);
    openSong(*player);
    const clockid_t clock = processAudioClock();
    const double start = cpuSeconds(clock);
    player->play();
    (void)drain(*player); // only the processing time is measured
    const double cpu = cpuSeconds(clock) - start;
    player->setEngine(nullptr);
    player.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    return cpu;
}

// The same engine work on this thread: reads of 2048 frames through the song.
double inputSideCpu()
{
    const auto engine = markedSong().engine(std::make_shared<SilentPlayer>());
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    int64_t next = engine->inputExecuteActionsAtFrame(0, 1, true);
    for (int64_t position = 0; position < kSongFrames; position += kRead) {
        const int64_t end = std::min<int64_t>(position + kRead, kSongFrames);
        next = engine->inputActionFrame();
        for (int rounds = 0; rounds < 64 && next != kCVLAudioPlaybackNotFound && next < end; ++rounds)
            next = engine->inputExecuteActionsAtFrame(std::max(next, position), 1, false);
        engine->inputReadToFrame(end);
    }
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    return cpu;
}

void BM_InputSideShare(benchmark::State &state)
{
    // built before timing
    (void)songPath();
    (void)markedSong();
    for (auto _ : state) {
        const double thread = threadCpu();
        const double input = inputSideCpu();
        const double reads = double(kSongFrames) / double(kRead);
        state.SetIterationTime(thread);
        state.counters["thread_us_per_read"] = thread / reads * 1e6;
        state.counters["input_us_per_read"] = input / reads * 1e6;
        state.counters["input_share"] = input / thread;
        figures()["thread"] = thread / reads;
        figures()["input"] = input / reads;
    }
}
BENCHMARK(BM_InputSideShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (!runPlayerBenchmarks(argc, argv))
        return 1;
    if (figures().count("thread"))
        std::printf("input side %.2f us per 2048-frame read, Process Audio %.2f us: share %.2f %% (goal <= 2 %%)\n",
                    figures()["input"] * 1e6, figures()["thread"] * 1e6,
                    100.0 * figures()["input"] / figures()["thread"]);
    return 0;
}
