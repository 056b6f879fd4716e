// The player's offline export against the bare libraries, on the same song.
//
// The generated three-minute song, written as a 16-bit WAV, is exported at
// 75 % tempo to M4A at 256 kbit/s through the player: "Process Audio"
// stretches it into the ring, the render loop pulls the export graph and
// encodes what it renders. The bare side decodes the same file with libav,
// stretches it with Rubber Band of the same engine and options and encodes
// it with libavcodec's AAC encoder at the same bit rate, in one plain loop.
// Both sides are timed on the process's CPU clock, since the export's work
// is spread over several threads; each runs alone, taking turns for three
// rounds. The goal's rounds run every thread on one processor: the export's
// threads work at once, and on a machine whose neighbouring processors share
// a core or its caches each of them then runs slower, so that the same work
// counts for more processor time than the bare loop's one thread is ever
// charged. Rounds on all the processors the bench was given follow, their
// processor and wall times printed beside. Goal: the export costs at most
// 1.10x the bare loop.
// PRACTYX_BENCH_EXPORT_COPY=<path> keeps a copy of the exported file.
#include "AudioFileReader.h"
#include "BareAv.h"
#include "BenchSong.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "Dirac.h"
#include "DiracCore.h"
#include "HeapPages.h"
#include "PlayerBench.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using namespace benchsong;
using namespace playerbench;

constexpr long kBlock = 2048;
constexpr float kTempoChange = -25.0f; // 75 % tempo
constexpr double kTimeFactor = 1.0 / 0.75;
constexpr quint64 kBitRateIndex = 2; // 256 kbit/s
constexpr int kBitRate = 256000;

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double exportCpu(double *wall, int64_t *frames)
{
    auto player = CVLTimeStretchAudioPlayer::init();
    auto engine = CVLAudioPlaybackEngine::create();
    if (player->replaceCurrentItemWithURL(QUrl::fromLocalFile(songPath())) != 0)
        std::abort();
    engine->setAudioPlayer(player);
    player->setEngine(engine);
    const double length = player->duration();
    engine->location(CVLAudioPlaybackEngine::kPlaybackDuration)->setTime(length);
    engine->location(CVLAudioPlaybackEngine::kPlaybackEnd)->setTime(length);
    player->setTempoChange(kTempoChange);
    player->setExportFileFormat(0);
    player->setExportBitRate(kBitRateIndex);
    player->setExportStartTime(0);
    player->setExportEndTime(length);
    const double wallStart = wallSeconds();
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    player->exportInit();
    player->exportStart();
    while (player->exportStatus() != CVLExportStatusCompleted && player->exportStatus() != CVLExportStatusFailed) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    *wall = wallSeconds() - wallStart;
    if (player->exportStatus() != CVLExportStatusCompleted) {
        std::fprintf(stderr, "the export failed\n");
        std::abort();
    }
    auto reader = pf::AudioFileReader::open(player->exportFileURL().toLocalFile());
    *frames = reader.ok() ? (*reader)->lengthFrames() : 0;
    // For listening to what was exported: a copy where the variable says.
    if (const QByteArray keep = qgetenv("PRACTYX_BENCH_EXPORT_COPY"); !keep.isEmpty())
        // best effort: the copy is only for listening
        (void)QFile::copy(player->exportFileURL().toLocalFile(), QString::fromLocal8Bit(keep));
    player->exportCleanup();
    player->setEngine(nullptr);
    player.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cpu;
}

// libav decodes the same file, a Rubber Band stretcher of the quality-0
// engine and options (the consistent pitch method, as the kit keeps it at
// quality 0) built for the factor stretches it, and libavcodec's AAC encoder
// writes it at the same bit rate into an M4A.
double bareCpu(double *wall, int64_t *frames)
{
    QTemporaryDir dir;
    const double wallStart = wallSeconds();
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    {
        bareav::AacWriter writer(dir.filePath(QStringLiteral("bare.m4a")), kBitRate);
        *frames = bareav::stretchFile(
            songPath(), pf::detail::DiracCore::rubberBandOptions(pf::DiracEngine::Faster, true), kTimeFactor, kBlock,
            [&](const float *const *channels, long n) { writer.write(channels, n); });
        writer.finish();
    }
    *wall = wallSeconds() - wallStart;
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
}

} // namespace

int main(int argc, char **argv)
{
    // The heap the program runs with (its main does the same).
    pf::restartWithHugePageHeap(argv);
    const BenchHome home;
    QCoreApplication app(argc, argv);
    (void)songPath(); // written before any round is timed
    const cpu_set_t given = allowedCpus();
    for (const bool oneCpu : {true, false}) {
        runAllThreadsOn(oneCpu ? firstCpuOf(given) : given);
        std::vector<double> exportWalls, bareWalls;
        int64_t exportFrames = 0, bareFrames = 0;
        const benchrounds::Sides sides = benchrounds::alternate(
            3,
            [&] {
                double wall = 0;
                const double cpu = exportCpu(&wall, &exportFrames);
                exportWalls.push_back(wall);
                return cpu;
            },
            [&] {
                double wall = 0;
                const double cpu = bareCpu(&wall, &bareFrames);
                bareWalls.push_back(wall);
                return cpu;
            });
        char what[240];
        std::snprintf(what, sizeof what,
                      "export of 3 min at 75 %% to M4A 256 kbit/s against bare libav decode + Rubber Band + AAC "
                      "encode, process CPU %s (lengths %.3f and %.3f of the stretched song)",
                      oneCpu ? "on one processor" : "on all processors given",
                      double(exportFrames) / (kSongFrames * kTimeFactor),
                      double(bareFrames) / (kSongFrames * kTimeFactor));
        benchrounds::print(what, sides, oneCpu ? 1.10 : 0, 1.0, "s");
        benchrounds::print("the same, wall time", {exportWalls, bareWalls}, 0, 1.0, "s");
    }
    return 0;
}
