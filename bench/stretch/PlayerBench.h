#pragma once
// What the benches of the player's processing thread share: the generated
// song written as a WAV file, the CPU clock of a named thread, and a drain
// that empties the song ring as fast as the thread fills it.
#include "BenchSong.h"
#include "BlockRing.h"
#include "CVLTimeStretchAudioPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sched.h>
#include <string>

namespace playerbench {

using namespace benchsong;

inline double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return -1.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The kernel's ids of this process's threads.
inline QStringList threadIds()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The CPU clock of the thread of this process with the given kernel name:
// Linux encodes a thread's CPU clock from its id (what pthread_getcpuclockid
// answers for threads one holds a handle of).
inline bool threadCpuClock(const char *name, clockid_t *clock)
{
    for (const QString &tid : threadIds()) {
        std::ifstream comm(("/proc/self/task/" + tid + "/comm").toStdString());
        std::string line;
        if (std::getline(comm, line) && line == name) {
            *clock = static_cast<clockid_t>((~static_cast<clockid_t>(tid.toInt()) << 3) | 6);
            return true;
        }
    }
    return false;
}

// The processors this process may run on, as it was started.
inline cpu_set_t allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        std::abort();
    return set;
}

// The first processor of `set` alone.
inline cpu_set_t firstCpuOf(const cpu_set_t &set)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            CPU_SET(cpu, &one);
            break;
        }
    return one;
}

// Lets every thread of this process run on `set` only; threads made later
// take it from the thread that makes them. Twice over, for a thread made
// while the first pass ran.
inline void runAllThreadsOn(const cpu_set_t &set)
{
    for (int pass = 0; pass < 2; ++pass)
        for (const QString &tid : threadIds())
            // a thread that ended meanwhile has nothing left to place
            (void)sched_setaffinity(pid_t(tid.toInt()), sizeof set, &set);
}

inline const QString &songPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("bench-song.wav"));
        const Song &s = song();
        QByteArray out;
        auto u32 = [&](quint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            out.append(b, 4);
        };
        auto u16 = [&](quint16 v) {
            char b[2];
            qToLittleEndian(v, b);
            out.append(b, 2);
        };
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

inline bool waitForThreadState(CVLTimeStretchAudioPlayer &player, int state)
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
inline int64_t drain(CVLTimeStretchAudioPlayer &player)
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
            // a timeout is expected: the loop checks again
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

// Opens the bench song in the player and waits until its thread sleeps.
inline void openSong(CVLTimeStretchAudioPlayer &player)
{
    const QUrl url = QUrl::fromLocalFile(songPath());
    QFile::remove(CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(url).toLocalFile());
    if (player.replaceCurrentItemWithURL(url) != 0 || !waitForThreadState(player, CVLProcessAudioThreadStateSleeping)) {
        std::fprintf(stderr, "the player did not open the song\n");
        std::abort();
    }
}

// The CPU clock of the player's processing thread.
inline clockid_t processAudioClock()
{
    clockid_t clock;
    if (!threadCpuClock("Process Audio", &clock)) {
        std::fprintf(stderr, "no thread named Process Audio\n");
        std::abort();
    }
    return clock;
}

// The player keeps a cache beside each song it opens: kept out of the user's folders.
struct BenchHome {
    QTemporaryDir home;
    BenchHome()
    {
        for (const char *var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(var, QDir(home.path()).filePath(QString::fromLatin1(var)).toLocal8Bit());
    }
};

// Runs this program's benchmarks with the player's cache in a scratch home
// and an application object for the player's queues; false when an argument
// is not a benchmark's.
inline bool runPlayerBenchmarks(int argc, char **argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

} // namespace playerbench
