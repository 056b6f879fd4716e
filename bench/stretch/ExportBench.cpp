// The player's offline export against the bare libraries, on the same song.
//
// The generated three-minute song, written as a 16-bit WAV, is exported at
// 75 % tempo to M4A at 256 kbit/s through the player: "Process Audio"
// stretches it into the ring, the render loop pulls the export graph and
// encodes what it renders. In the same run one plain loop decodes the same
// file (pf::AudioFileReader), stretches it with the bare push instance of the
// same engine and options (quality 0) and encodes it (pf::AudioFileWriter,
// the same format and bit rate). Both sides are timed on the process's CPU
// clock, since the export's work is spread over several threads; each side
// runs alone. Goal: the export costs at most 1.10x the bare loop.
// PRACTYX_BENCH_EXPORT_COPY=<path> keeps a copy of the exported file.
#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "BenchSong.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "Dirac.h"
#include "PlayerBench.h"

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

double g_export = 0, g_bare = 0, g_exportWall = 0, g_bareWall = 0;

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
        (void)QFile::copy(player->exportFileURL().toLocalFile(), QString::fromLocal8Bit(keep));
    player->exportCleanup();
    player->setEngine(nullptr);
    player.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cpu;
}

double bareCpu(double *wall, int64_t *frames)
{
    QTemporaryDir dir;
    const double wallStart = wallSeconds();
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    auto opened = pf::AudioFileReader::open(songPath());
    auto created =
        pf::AudioFileWriter::create(dir.filePath(QStringLiteral("bare.m4a")), pf::AudioFileType::M4A, kBitRate);
    if (!opened.ok() || !created.ok())
        std::abort();
    auto &reader = *opened;
    auto &writer = *created;
    auto fx = pf::DiracFx::create(2, kRate, pf::DiracEngine::Faster);
    std::vector<float> inL(kBlock), inR(kBlock), outL(pf::kDiracMaxReadFrames), outR(pf::kDiracMaxReadFrames);
    float *in[2] = {inL.data(), inR.data()};
    float *out[2] = {outL.data(), outR.data()};
    long flush = -1;
    long skip = -1;
    for (;;) {
        auto read = reader->readFloat(in, kBlock);
        long n = read.ok() ? long(*read) : 0;
        if (n < kBlock) {
            if (flush < 0)
                flush = fx->flushFrames();
            const long zeros = std::min(flush, kBlock - n);
            std::fill_n(inL.data() + n, zeros, 0.0f);
            std::fill_n(inR.data() + n, zeros, 0.0f);
            flush -= zeros;
            n += zeros;
        }
        if (n == 0)
            break;
        long made = fx->process(in, out, n, pf::kDiracMaxReadFrames, kTimeFactor, 1.0);
        if (skip < 0)
            skip = fx->latencySkipFrames();
        const long dropped = std::min(skip, made);
        skip -= dropped;
        const float *written[2] = {out[0] + dropped, out[1] + dropped};
        if (made > dropped && !writer->write(written, made - dropped).ok())
            std::abort();
    }
    if (!writer->finish().ok())
        std::abort();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    *wall = wallSeconds() - wallStart;
    auto back = pf::AudioFileReader::open(dir.filePath(QStringLiteral("bare.m4a")));
    *frames = back.ok() ? (*back)->lengthFrames() : 0;
    return cpu;
}

void BM_ExportAgainstBareLoop(benchmark::State &state)
{
    (void)songPath();
    for (auto _ : state) {
        double exportWall = 0, bareWall = 0;
        int64_t exportFrames = 0, bareFrames = 0;
        const double exported = exportCpu(&exportWall, &exportFrames);
        const double bare = bareCpu(&bareWall, &bareFrames);
        state.SetIterationTime(exported);
        state.counters["export_cpu_s"] = exported;
        state.counters["bare_cpu_s"] = bare;
        state.counters["export_over_bare"] = exported / bare;
        state.counters["wall_over_bare"] = exportWall / bareWall;
        state.counters["export_length_ratio"] = double(exportFrames) / (kSongFrames * kTimeFactor);
        state.counters["bare_length_ratio"] = double(bareFrames) / (kSongFrames * kTimeFactor);
        g_export = exported;
        g_bare = bare;
        g_exportWall = exportWall;
        g_bareWall = bareWall;
    }
}

BENCHMARK(BM_ExportAgainstBareLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (!runPlayerBenchmarks(argc, argv))
        return 1;
    if (g_bare > 0)
        std::printf("export of 3 min at 75 %% to M4A 256 kbit/s: %.2f CPU-s, bare decode+stretch+encode %.2f CPU-s, "
                    "ratio %.3f (goal <= 1.10); wall %.2f s against %.2f s\n",
                    g_export, g_bare, g_export / g_bare, g_exportWall, g_bareWall);
    return 0;
}
