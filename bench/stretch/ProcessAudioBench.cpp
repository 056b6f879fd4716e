// The "Process Audio" thread against the bare libraries, on the same file.
//
// The generated three-minute song, written as a 16-bit WAV, plays at 75 %
// tempo through the player: its processing thread reads the file, stretches
// it and fills the song ring, which this bench drains as fast as the ring
// fills. The bare side decodes the same file with libav and stretches it
// with a Rubber Band stretcher of the same engine and options, built for the
// factor it gets, in one plain loop. The sides take turns for three rounds at
// each quality, each on its own thread's CPU clock (the processing thread's
// is found by its name). Goal: at most 1.03x at quality 0, 1.05x at quality 1.
#include "BareAv.h"
#include "BenchSong.h"
#include "BlockRing.h"
#include "CVLAudioPlaybackEngineInput.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "Dirac.h"
#include "DiracCore.h"
#include "HeapPages.h"
#include "PlayerBench.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace benchsong;
using namespace playerbench;

constexpr long kBlock = 2048;
constexpr float kTempoChange = -25.0f; // 75 % tempo
constexpr double kTimeFactor = 1.0 / 0.75;

// The whole song from its start, then its end.
class WholeSong : public CVLAudioPlaybackEngineInput {
public:
    CVLTimeStretchAudioPlayer *player = nullptr;
    int64_t length = kSongFrames;
    std::atomic<bool> endDone{false};
    int64_t next() const { return endDone ? kNoActionAhead : length; }
    int64_t inputActionFrame() override { return next(); }
    int64_t inputExecuteActionsAtFrame(int64_t frame, int, bool userInitiated) override
    {
        if (!userInitiated && frame >= length && !endDone.exchange(true))
            player->engineInsertEndOfFile();
        return next();
    }
    void inputReadToFrame(int64_t) override {}
    int64_t inputSeekedToFrame(int64_t) override
    {
        endDone = false;
        return next();
    }
};

double playerCpu(int quality, int64_t *ringFrames)
{
    auto player = CVLTimeStretchAudioPlayer::init();
    auto engine = std::make_shared<WholeSong>();
    engine->player = player.get();
    player->setEngine(engine);
    player->setAudioQuality(CVLAudioQuality(quality));
    openSong(*player);
    player->setTempoChange(kTempoChange);
    const clockid_t clock = processAudioClock();
    const double start = cpuSeconds(clock);
    player->play();
    *ringFrames = drain(*player);
    const double cpu = cpuSeconds(clock) - start;
    player.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cpu;
}

// The same file decoded by libav and stretched by a Rubber Band stretcher
// of the engine and options the quality uses, built for the factor it gets,
// in one plain loop on this thread. Quality 0 keeps the consistent pitch
// method throughout; quality 1 runs without it at a pitch factor of 1.
double bareCpu(int quality, int64_t *outFrames)
{
    const auto engine = quality == 0 ? pf::DiracEngine::Faster : pf::diracEngineForQuality(1, false);
    const auto options = pf::detail::DiracCore::rubberBandOptions(engine, quality == 0);
    float sum = 0;
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    *outFrames = bareav::stretchFile(songPath(), options, kTimeFactor, kBlock,
                                     [&](const float *const *channels, long) { sum += channels[0][0]; });
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    benchmark::DoNotOptimize(sum);
    return cpu;
}

} // namespace

int main(int argc, char **argv)
{
    // The heap the program runs with (its main does the same).
    pf::restartWithHugePageHeap(argv);
    const BenchHome home;
    QCoreApplication app(argc, argv);
    (void)songPath(); // written before any round is timed
    for (int quality : {0, 1}) {
        int64_t ringFrames = 0, bareFrames = 0;
        const benchrounds::Sides sides = benchrounds::alternate(
            3, [&] { return playerCpu(quality, &ringFrames); }, [&] { return bareCpu(quality, &bareFrames); });
        char what[160];
        std::snprintf(what, sizeof what,
                      "quality %d, 3 min at 75 %% tempo: Process Audio thread against bare libav + Rubber Band, CPU "
                      "(lengths %.3f and %.3f of the stretched song)",
                      quality, double(ringFrames) / (kSongFrames * kTimeFactor),
                      double(bareFrames) / (kSongFrames * kTimeFactor));
        benchrounds::print(what, sides, quality == 0 ? 1.03 : 1.05, 1.0, "s");
    }
    return 0;
}
