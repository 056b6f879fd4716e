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
#include "BenchSong.h"
#include "CVLAudioPlaybackEngineInput.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "AudioFileReader.h"
#include "BlockRing.h"
#include "Dirac.h"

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

constexpr long kBlock = 2048;
constexpr float kTempoChange = -25.0f; // 75 % tempo
constexpr double kTimeFactor = 1.0 / 0.75;

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return -1.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The CPU clock of the thread of this process with the given kernel name:
// Linux encodes a thread's CPU clock from its id (what pthread_getcpuclockid
// answers for threads one holds a handle of).
bool threadCpuClock(const char *name, clockid_t *clock)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(("/proc/self/task/" + tid + "/comm").toStdString());
        std::string line;
        if (std::getline(comm, line) && line == name) {
            *clock = static_cast<clockid_t>((~static_cast<clockid_t>(tid.toInt()) << 3) | 6);
            return true;
        }
    }
    return false;
}

std::map<std::string, double> &seconds()
{
    static std::map<std::string, double> all;
    return all;
}

const QString &songPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("bench-song.wav"));
        const Song &s = song();
        QByteArray out;
        auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
        auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
        const quint32 bytes = quint32(kSongFrames) * 4;
        out.append("RIFF");
        u32(36 + bytes);
        out.append("WAVEfmt ");
        u32(16);
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        out.append("data");
        u32(bytes);
        out.reserve(out.size() + qsizetype(bytes));
        for (long k = 0; k < kSongFrames; ++k) {
            u16(quint16(qint16(std::lround(s.left[size_t(k)] * 32767.0f))));
            u16(quint16(qint16(std::lround(s.right[size_t(k)] * 32767.0f))));
        }
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
            std::abort();
        return p;
    }();
    return path;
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

bool waitForThreadState(CVLTimeStretchAudioPlayer &player, int state)
{
    std::lock_guard lock(player.audioProcessLock());
    const timespec deadline = pf::timespecFromNowPlusMs(60000);
    while (player.processAudioThreadState() != state)
        if (!player.audioProcessCond().waitUntil(player.audioProcessLock(), deadline))
            return player.processAudioThreadState() == state;
    return true;
}

// Takes everything out of the ring as it comes, as the song mixer's callback
// would if it never waited, until the block flagged last before the stop.
int64_t drain(CVLTimeStretchAudioPlayer &player)
{
    pf::BlockRing *ring = player.circularAudioBuffer();
    auto &lock = player.audioProcessLock();
    int64_t frames = 0;
    float sum = 0;
    bool stop = false;
    const timespec deadline = pf::timespecFromNowPlusMs(600000);
    lock.lock();
    while (!stop) {
        uint32_t taken = 0;
        pf::BlockRing::HeadInfo info;
        while (ring->peekHead(&info)) {
            pf::AudioBufferList list;
            const uint32_t n = ring->headBuffers(&list, 4096);
            if (n > 0)
                sum += list.channel(0)[0];
            ring->consumeFrames(n);
            frames += n;
            taken += n;
            if (info.frames == n && (info.flags & kCVLRingBlockLastBeforeStop)) {
                stop = true;
                break;
            }
        }
        player.audioProcessCond().broadcast();
        if (taken == 0 && !stop) {
            (void)player.audioProcessCond().waitMs(lock, 2);
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > deadline.tv_sec) {
                std::fprintf(stderr, "the ring stayed empty\n");
                std::abort();
            }
        }
    }
    lock.unlock();
    benchmark::DoNotOptimize(sum);
    return frames;
}

double playerCpu(int quality, int64_t *ringFrames)
{
    auto player = CVLTimeStretchAudioPlayer::init();
    auto engine = std::make_shared<WholeSong>();
    engine->player = player.get();
    player->setEngine(engine);
    player->setAudioQuality(quality);
    const QUrl url = QUrl::fromLocalFile(songPath());
    QFile::remove(CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(url).toLocalFile());
    if (player->replaceCurrentItemWithURL(url) != 0 ||
        !waitForThreadState(*player, CVLProcessAudioThreadStateSleeping)) {
        std::fprintf(stderr, "the player did not open the song\n");
        std::abort();
    }
    player->setTempoChange(kTempoChange);
    clockid_t clock;
    if (!threadCpuClock("Process Audio", &clock)) {
        std::fprintf(stderr, "no thread named Process Audio\n");
        std::abort();
    }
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
        auto dirac = pf::Dirac::create(2, kRate, pf::diracEngineForQuality(1, false),
                                       [&](float *const *channels, long frames) {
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

BENCHMARK(BM_ProcessAudioThread)->ArgName("quality")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // The player keeps a cache beside each song it opens: keep it out of the user's folders.
    QTemporaryDir home;
    for (const char *var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(var, QDir(home.path()).filePath(QString::fromLatin1(var)).toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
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
