// Decoding speed of pf::AudioFileReader on a three-minute AAC (M4A) and MP3 file,
// next to `ffmpeg -f null` on the same file in the same run. The files are made
// once by ffmpeg under the temporary folder. At the end the ratio reader / ffmpeg
// is printed per file (the goal is at most 1.3).
#include "AudioFileReader.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sys/resource.h>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const QString kFolder = QDir::tempPath() + QStringLiteral("/practyx-bench-audiofile");

QString fixture(const char *name, const char *codecArgs)
{
    const QString path = kFolder + QLatin1Char('/') + QLatin1String(name);
    if (QFileInfo(path).size() > 0)
        return path;
    QDir().mkpath(kFolder);
    // Three minutes of a chord with some noise, so the encoder has real work.
    const QString command =
        QStringLiteral("ffmpeg -v error -y -f lavfi -i 'sine=f=220:d=180' -f lavfi -i 'sine=f=331:d=180' "
                       "-f lavfi -i 'anoisesrc=d=180:a=0.05:r=44100' -filter_complex "
                       "'[0][1][2]amix=inputs=3,aformat=sample_rates=44100,pan=stereo|c0=c0|c1=c0' %1 '%2'")
            .arg(QLatin1String(codecArgs), path);
    if (std::system(command.toLocal8Bit().constData()) != 0)
        std::fprintf(stderr, "could not make %s\n", qPrintable(path));
    return path;
}

// Wall time per decode, and CPU time (ours, or the tool's as a child process), so
// that a busy machine does not decide the ratio.
std::map<std::string, double> &seconds()
{
    static std::map<std::string, double> s;
    return s;
}

double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double childrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void readerDecode(benchmark::State &state, const QString &path, const std::string &key)
{
    std::vector<float> left(4096), right(4096);
    float *planes[2] = {left.data(), right.data()};
    qint64 frames = 0;
    double total = 0;
    const double cpuStart = processCpu();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reader = pf::AudioFileReader::open(path, 44100, 2);
        if (!reader.ok()) {
            state.SkipWithError("cannot open");
            return;
        }
        frames = 0;
        for (;;) {
            auto got = (*reader)->readFloat(planes, 4096);
            if (!got.ok() || *got == 0)
                break;
            frames += *got;
        }
        benchmark::DoNotOptimize(left.data());
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    state.counters["frames"] = double(frames);
    seconds()["reader " + key] = total / double(state.iterations());
    seconds()["reader cpu " + key] = (processCpu() - cpuStart) / double(state.iterations());
}

void toolDecode(benchmark::State &state, const QString &path, const std::string &key)
{
    const QByteArray command = QStringLiteral("ffmpeg -v error -nostdin -i '%1' -f null -").arg(path).toLocal8Bit();
    double total = 0;
    const double cpuStart = childrenCpu();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    seconds()["ffmpeg " + key] = total / double(state.iterations());
    seconds()["ffmpeg cpu " + key] = (childrenCpu() - cpuStart) / double(state.iterations());
}

void BM_ReaderAac(benchmark::State &state) { readerDecode(state, fixture("song.m4a", "-c:a aac -b:a 192k"), "aac"); }
void BM_FfmpegAac(benchmark::State &state) { toolDecode(state, fixture("song.m4a", "-c:a aac -b:a 192k"), "aac"); }
void BM_ReaderMp3(benchmark::State &state) { readerDecode(state, fixture("song.mp3", "-c:a libmp3lame -b:a 192k"), "mp3"); }
void BM_FfmpegMp3(benchmark::State &state) { toolDecode(state, fixture("song.mp3", "-c:a libmp3lame -b:a 192k"), "mp3"); }

BENCHMARK(BM_ReaderAac)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FfmpegAac)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReaderMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FfmpegMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char *key : {"aac", "mp3"}) {
        const auto reader = seconds().find(std::string("reader ") + key);
        const auto tool = seconds().find(std::string("ffmpeg ") + key);
        if (reader == seconds().end() || tool == seconds().end() || tool->second <= 0)
            continue;
        const double readerCpu = seconds()[std::string("reader cpu ") + key];
        const double toolCpu = seconds()[std::string("ffmpeg cpu ") + key];
        std::printf("%s: reader %.1f ms (cpu %.1f ms), ffmpeg -f null %.1f ms (cpu %.1f ms), "
                    "ratio wall %.2f, cpu %.2f (goal <= 1.30)\n",
                    key, reader->second * 1000, readerCpu * 1000, tool->second * 1000, toolCpu * 1000,
                    reader->second / tool->second, toolCpu > 0 ? readerCpu / toolCpu : 0.0);
    }
    return 0;
}
