// Decoding speed of pf::AudioFileReader on a three-minute AAC (M4A), MP3 and Ogg
// Vorbis file, next to a bare libav loop in the same process that demuxes, decodes
// and resamples the same file to the same 44.1 kHz stereo float. The files are made
// once by ffmpeg under the temporary folder. At the end the ratio reader / bare loop
// is printed per file (the goal is at most 1.3).
#include "AudioFileReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// The folder sits in the system's temporary directory and outlives the process, so later runs find
// the fixtures and skip the encoding.
const QString kFolder = QDir::tempPath() + QStringLiteral("/practyx-bench-audiofile");

// Returns the path of a test file and encodes it on the first call. A file is recognised by its
// name alone, so after changing codecArgs or the filter graph the old file must be deleted or it
// will be used again. The path comes back even when ffmpeg fails; only the line on stderr tells.
QString fixture(const char *name, const char *codecArgs)
{
    const QString path = kFolder + QLatin1Char('/') + QLatin1String(name);
    // QFileInfo::size() is 0 for a missing file as well as an empty one, so one test covers both.
    if (QFileInfo(path).size() > 0)
        return path;
    QDir().mkpath(kFolder);
    // Three minutes of a chord with some noise, so the encoder has real work.
    const QString command =
        QStringLiteral("ffmpeg -v error -y -f lavfi -i 'sine=f=220:d=180' -f lavfi -i 'sine=f=331:d=180' "
                       "-f lavfi -i 'anoisesrc=d=180:a=0.05:r=44100' -filter_complex "
                       "'[0][1][2]amix=inputs=3,aformat=sample_rates=44100,pan=stereo|c0=c0|c1=c0' %1 '%2'")
            .arg(QLatin1String(codecArgs), path);
    // std::system blocks until the shell command ends, so the encoding is over before anything is
    // timed.
    if (std::system(command.toLocal8Bit().constData()) != 0)
        std::fprintf(stderr, "could not make %s\n", qPrintable(path));
    return path;
}

// Wall time per decode, and CPU time of the process, so that a busy machine does
// not decide the ratio.
std::map<std::string, double> &seconds()
{
    // Built on first use and shared by the benchmarks, which write it, and main, which reads it.
    // Each file has four keys, for aac "reader aac", "reader cpu aac", "bare aac" and "bare cpu
    // aac". The library may call a benchmark several times with growing iteration counts; each
    // call overwrites the last, so the final figures stay.
    static std::map<std::string, double> s;
    return s;
}

// Counts the CPU time of all threads of the process in seconds, so any helper threads of the
// reader are charged to it too. Only the difference of two calls means anything.
double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void readerDecode(benchmark::State &state, const QString &path, const std::string &key)
{
    std::vector<float> left(4096), right(4096);
    float *planes[2] = {left.data(), right.data()};
    qint64 frames = 0;
    double total = 0;
    const double cpuStart = processCpu();
    for (auto _ : state) {
        // The clock starts before open(), so probing the file and setting up the decoder are part
        // of each iteration, as they are in the bare loop.
        const auto start = std::chrono::steady_clock::now();
        auto reader = pf::AudioFileReader::open(path, 44100, 2);
        // Returning here skips the writes to seconds(), so a failed call adds no averages for main
        // to compare.
        if (!reader.ok()) {
            state.SkipWithError("cannot open");
            return;
        }
        // Reset per iteration, so the counter shows the frames of one decode and not their sum.
        frames = 0;
        for (;;) {
            // Both an error and the end of the file (0 frames) end the loop. A decode that stopped
            // early shows only in the frames counter.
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
    // 180 s at 44,100 Hz is 7,938,000 frames. Both sides should report about that; a large gap
    // means they did not do the same work.
    state.counters["frames"] = double(frames);
    seconds()["reader " + key] = total / double(state.iterations());
    seconds()["reader cpu " + key] = (processCpu() - cpuStart) / double(state.iterations());
}

// The same work without the reader: open, decode every packet of the first audio
// track, convert to 44.1 kHz stereo planar float in blocks of 4096 frames.
qint64 bareDecodeOnce(const QString &path, std::vector<float> &left, std::vector<float> &right)
{
    // With a null context avformat_open_input allocates one, and frees it again on failure, so the
    // early return has nothing to release.
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return -1;
    // Stays -1 until every setup step has succeeded, which is how bareDecode tells a failed setup
    // from a stream without frames.
    qint64 frames = -1;
    const AVCodec *codec = nullptr;
    AVCodecContext *dec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int stream = -1;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Picks the audio stream libav ranks best and fills in its decoder; the index is negative if
    // there is none.
    if (avformat_find_stream_info(fmt, nullptr) >= 0)
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // Each step needs the one before it, and && stops at the first failure. The assignment to
    // thread_count yields 1 and so counts as true; it must come before avcodec_open2, which reads
    // it.
    if (stream >= 0 && codec && (dec = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 && (dec->thread_count = 1) &&
        avcodec_open2(dec, codec, nullptr) >= 0 &&
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, 44100, &dec->ch_layout, dec->sample_fmt,
                            dec->sample_rate, 0, nullptr) >= 0 &&
        swr_init(swr) >= 0) {
        frames = 0;
        // Planar float has one buffer per channel, and swr takes them as byte pointers. Capacity
        // is counted in frames per channel, not bytes.
        uint8_t *out[2] = {reinterpret_cast<uint8_t *>(left.data()), reinterpret_cast<uint8_t *>(right.data())};
        const int capacity = int(left.size());
        auto drain = [&] {
            // A non-zero result means the decoder wants more input or is finished, so this takes
            // every frame that is ready.
            while (avcodec_receive_frame(dec, frame) == 0) {
                int got = swr_convert(swr, out, capacity, const_cast<const uint8_t **>(frame->extended_data),
                                      frame->nb_samples);
                // Output that does not fit stays inside swr, and calls with null input fetch it. A
                // 1024-sample frame at 44.1 kHz fits in 4096, so the first pass adds 1024 and the
                // next call returns 0.
                while (got > 0) {
                    frames += got;
                    got = swr_convert(swr, out, capacity, nullptr, 0);
                }
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
                drain();
            // av_read_frame hands over a new reference each time, so packets of other streams must
            // be released too.
            av_packet_unref(pkt);
        }
        // A null packet tells the decoder that the input is over, and it then gives out the frames
        // it held back. Only after that can the resampler be emptied of its own tail below.
        avcodec_send_packet(dec, nullptr);
        drain();
        for (int got = swr_convert(swr, out, capacity, nullptr, 0); got > 0;
             got = swr_convert(swr, out, capacity, nullptr, 0))
            frames += got;
    }
    // The pointers started as null and these calls accept null, so this cleanup serves every way
    // the setup can fail.
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return frames;
}

// Timed exactly like readerDecode, with buffers allocated outside the clock. Keep the two in step,
// or the ratio compares different things.
void bareDecode(benchmark::State &state, const QString &path, const std::string &key)
{
    std::vector<float> left(4096), right(4096);
    qint64 frames = 0;
    double total = 0;
    const double cpuStart = processCpu();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frames = bareDecodeOnce(path, left, right);
        if (frames < 0) {
            state.SkipWithError("cannot decode");
            return;
        }
        benchmark::DoNotOptimize(left.data());
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    state.counters["frames"] = double(frames);
    seconds()["bare " + key] = total / double(state.iterations());
    seconds()["bare cpu " + key] = (processCpu() - cpuStart) / double(state.iterations());
}

const char *const kAac = "-c:a aac -b:a 192k";
const char *const kMp3 = "-c:a libmp3lame -b:a 192k";
const char *const kVorbis = "-c:a libvorbis -q:a 5";

void BM_ReaderAac(benchmark::State &state)
{
    // fixture() returns before readerDecode starts its clocks, so a first-run encoding is not
    // measured. The bare twin must use the same file name and key, since main pairs the results by
    // key.
    readerDecode(state, fixture("song.m4a", kAac), "aac");
}
void BM_BareAac(benchmark::State &state)
{
    bareDecode(state, fixture("song.m4a", kAac), "aac");
}
void BM_ReaderMp3(benchmark::State &state)
{
    readerDecode(state, fixture("song.mp3", kMp3), "mp3");
}
void BM_BareMp3(benchmark::State &state)
{
    bareDecode(state, fixture("song.mp3", kMp3), "mp3");
}
void BM_ReaderVorbis(benchmark::State &state)
{
    readerDecode(state, fixture("song.ogg", kVorbis), "vorbis");
}
void BM_BareVorbis(benchmark::State &state)
{
    bareDecode(state, fixture("song.ogg", kVorbis), "vorbis");
}

// UseManualTime makes the library use the values given to SetIterationTime; MinTime repeats the
// decode until about two seconds have been gathered.
BENCHMARK(BM_ReaderAac)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareAac)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReaderMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReaderVorbis)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareVorbis)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char *key : {"aac", "mp3", "vorbis"}) {
        const auto reader = seconds().find(std::string("reader ") + key);
        const auto bare = seconds().find(std::string("bare ") + key);
        // With a benchmark filter on the command line one side may not have run. Such a pair is
        // left out, as is a zero time that would break the division.
        if (reader == seconds().end() || bare == seconds().end() || bare->second <= 0)
            continue;
        // The CPU figures are stored right after the wall figures, so these lookups find existing
        // entries.
        const double readerCpu = seconds()[std::string("reader cpu ") + key];
        const double bareCpu = seconds()[std::string("bare cpu ") + key];
        std::printf("%s: reader %.1f ms (cpu %.1f ms), bare libav loop %.1f ms (cpu %.1f ms), "
                    "ratio wall %.2f, cpu %.2f (goal <= 1.30)\n",
                    key, reader->second * 1000, readerCpu * 1000, bare->second * 1000, bareCpu * 1000,
                    reader->second / bare->second, bareCpu > 0 ? readerCpu / bareCpu : 0.0);
    }
    return 0;
}
