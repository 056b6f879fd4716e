// The "Process Audio" thread against the bare stretch kit, on the same file.
//
// The generated three-minute song, written as a 16-bit WAV, plays at 75 %
// tempo through the player: its processing thread reads the file, stretches
// it and fills the song ring, which this bench drains as fast as the ring
// fills. In the same run the bare kit instance of the same quality (the push
// instance at quality 0, the pull instance at quality 1) stretches the same
// file read through pf::AudioFileReader in one plain loop. Both sides are
// timed on their own thread's CPU clock: the processing thread's is found by
// its name. Goal: the thread costs at most 1.05x the bare loop per second of
// song, at each quality.
#include "AudioFileReader.h"
#include "BenchSong.h"
#include "BlockRing.h"
#include "CVLAudioPlaybackEngineInput.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "Dirac.h"
#include "PlayerBench.h"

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

std::map<std::string, double> &seconds()
{
    static std::map<std::string, double> all;
    return all;
}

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

// The song file as the thread reads it: frames while there are any, then up
// to the instance's flush allowance of zeros.
struct FileFeed {
    std::unique_ptr<pf::AudioFileReader> reader;
    long flush = -1;
    long read(float *const *channels, long frames, const std::function<long()> &flushFrames)
    {
        auto read = reader->readFloat(channels, frames);
        long n = read.ok() ? long(*read) : 0;
        if (n < frames) {
            if (flush < 0)
                flush = flushFrames();
            const long zeros = std::min(flush, frames - n);
            std::fill_n(channels[0] + n, zeros, 0.0f);
            std::fill_n(channels[1] + n, zeros, 0.0f);
            flush -= zeros;
            n += zeros;
        }
        return n;
    }
};

// The bare instance of the quality, the file read in one plain loop.
double bareCpu(int quality, int64_t *outFrames)
{
    auto opened = pf::AudioFileReader::open(songPath());
    if (!opened.ok()) {
        std::fprintf(stderr, "the reader did not open the song\n");
        std::abort();
    }
    FileFeed feed{std::move(*opened)};
    std::vector<float> inL(pf::kDiracMaxReadFrames), inR(pf::kDiracMaxReadFrames), outL(pf::kDiracMaxReadFrames),
        outR(pf::kDiracMaxReadFrames);
    float *in[2] = {inL.data(), inR.data()};
    float *out[2] = {outL.data(), outR.data()};
    int64_t made = 0;
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    if (quality == 0) {
        auto fx = pf::DiracFx::create(2, kRate, pf::DiracEngine::Faster);
        for (long n; (n = feed.read(in, kBlock, [&] { return fx->flushFrames(); })) > 0;)
            made += fx->process(in, out, n, pf::kDiracMaxReadFrames, kTimeFactor, 1.0);
    } else {
        pf::Dirac *self = nullptr;
        auto dirac =
            pf::Dirac::create(2, kRate, pf::diracEngineForQuality(1, false), [&](float *const *channels, long frames) {
                return feed.read(channels, frames, [&] { return self->flushFrames(); });
            });
        self = dirac.get();
        dirac->setBlockSize(kBlock);
        dirac->setTimeFactor(kTimeFactor);
        for (long n = kBlock; n == kBlock;) {
            n = dirac->process(out, kBlock);
            made += n;
        }
    }
    benchmark::DoNotOptimize(outL.data());
    *outFrames = made;
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
}

void BM_ProcessAudioThread(benchmark::State &state)
{
    const int quality = static_cast<int>(state.range(0));
    (void)songPath();
    for (auto _ : state) {
        int64_t ringFrames = 0, bareFrames = 0;
        const double thread = playerCpu(quality, &ringFrames);
        const double bare = bareCpu(quality, &bareFrames);
        const double songSeconds = kSongFrames / kRate;
        state.SetIterationTime(thread);
        state.counters["thread_cpu_per_song_s"] = thread / songSeconds;
        state.counters["bare_cpu_per_song_s"] = bare / songSeconds;
        state.counters["thread_over_bare"] = thread / bare;
        state.counters["ring_length_ratio"] = double(ringFrames) / kSongFrames;
        state.counters["bare_length_ratio"] = double(bareFrames) / kSongFrames;
        const std::string q = std::to_string(quality);
        seconds()["thread " + q] = thread / songSeconds;
        seconds()["bare " + q] = bare / songSeconds;
    }
}

BENCHMARK(BM_ProcessAudioThread)
    ->ArgName("quality")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (!runPlayerBenchmarks(argc, argv))
        return 1;
    for (int quality : {0, 1}) {
        const std::string q = std::to_string(quality);
        if (!seconds().count("thread " + q))
            continue;
        const double thread = seconds()["thread " + q], bare = seconds()["bare " + q];
        std::printf("quality %d: Process Audio %.4f CPU-s per second of song, bare kit loop %.4f, "
                    "ratio %.3f (goal <= 1.05)\n",
                    quality, thread, bare, thread / bare);
    }
    return 0;
}
