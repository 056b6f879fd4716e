// Analysis of a three-minute song (waveform file, duration, tempo and
// loudness on the analyzer's thread) against decoding the same file bare:
// libavformat and libavcodec decoding, libswresample converting to 44.1 kHz
// float in 23,760-frame reads, as a plain program would read it for an
// analysis; nothing of the program's reader is used on that side. The sides
// take turns over five rounds; min and median of each are printed with the
// ratio of the medians and the load average. Goal: analysis <= 1.6 x the bare
// decode in processor time. The program's own reader and the reader feeding
// the tempo analysis alone are printed against the same bare decode, to show
// where the time goes.
//
// The analyzer's thread runs at the lowest priority, so every decode runs on a
// thread of that priority too: on a busy machine both sides then wait alike
// for the other programs. The process's CPU time is the work each side costs
// whatever else the machine does; wall time is printed without a goal.
#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "BareAv.h"
#include "CVLAudioFileAnalyzer.h"
#include "HeapPages.h"
#include "OfflineAnalyzer.h"
#include "Rounds.h"
#include "TempoSongs.h"
#include "Thread.h"

#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <mutex>

namespace {

class BenchTracker : public CVLAudioFileAnalyzer::Tracker {
public:
    BenchTracker(QString audio, QString dir) : m_audio(std::move(audio)), m_dir(std::move(dir)) {}
    QString objectID() const override { return QStringLiteral("bench"); }
    unsigned importStatus() const override
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }
    void setImportStatus(unsigned status, unsigned) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_status = status;
        }
        m_changed.notify_all();
    }
    void setImportProgress(float) override {}
    bool overwriteBpmValue() const override { return true; }
    void setOverwriteBpmValue(bool) override {}
    QString outputPath() const override { return m_audio; }
    QString analysisPath() const override { return m_dir + QStringLiteral("/bench.waveformdata"); }
    QString markerPath() const override { return m_dir + QStringLiteral("/bench.waveformwriting"); }
    unsigned missingFileFailedReason() const override { return 1; }
    unsigned readFailedReason() const override { return 0; }
    QString persistentIDText() const override { return {}; }
    void withSongValues(const std::function<bool(CVLAudioFileAnalyzer::SongValues &)> &block) override
    {
        (void)block(values); // nothing is stored here
    }
    void setImportStatusObserver(std::function<void()>) override {}
    void appendSupportText(const QString &line) override { std::fprintf(stderr, "%s\n", qPrintable(line)); }

    // Waits without spinning, so that the waiting costs no CPU time.
    void waitForTheEnd()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_status == 7 || m_status == 3 || m_status == 4; });
    }

    CVLAudioFileAnalyzer::SongValues values;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_status = 8;
    QString m_audio, m_dir;
};

struct Cost {
    double wall = 0, cpu = 0;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The wall and process CPU time `work` takes.
template <class F> Cost measure(F &&work)
{
    const double wall = benchrounds::wallSeconds(), cpu = processCpuSeconds();
    work();
    return {benchrounds::wallSeconds() - wall, processCpuSeconds() - cpu};
}

void decodeOnThisThread(const QString &path, pf::dsp::OfflineAnalyzer *tempo)
{
    auto reader = pf::AudioFileReader::open(path, 44100, 2);
    if (!reader.ok())
        std::abort();
    std::vector<float> buffer(23760 * 2);
    for (;;) {
        auto read = (*reader)->readInterleavedFloat(buffer.data(), 23760);
        if (!read.ok() || *read == 0)
            break;
        if (tempo)
            tempo->process(buffer.data(), uint32_t(*read), -1);
    }
}

// A decode on a thread of the analyzer's priority.
void decode(const QString &path, pf::dsp::OfflineAnalyzer *tempo)
{
    pf::Thread(QStringLiteral("Bench decode"), 0.0, [&] { decodeOnThisThread(path, tempo); }).join();
}

// The bare decode, on a thread of the same priority.
void bareDecode(const QString &path)
{
    pf::Thread(QStringLiteral("Bench bare decode"), 0.0, [&] {
        bareav::Decoder decoder(path);
        std::vector<float> left(23760), right(23760);
        float *channels[2] = {left.data(), right.data()};
        while (decoder.read(channels, 23760) > 0) {
        }
    }).join();
}

} // namespace

int main(int, char **argv)
{
    // The heap the program runs with (its main does the same).
    pf::restartWithHugePageHeap(argv);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/song.m4a");
    {
        const auto song = pftest::drumsAndChords(123, 180.0);
        auto writer = pf::AudioFileWriter::create(path, pf::AudioFileType::M4A);
        if (!writer.ok())
            std::abort();
        const qint64 frames = qint64(song.size() / 2);
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        for (qint64 i = 0; i < frames; ++i) {
            left[std::size_t(i)] = song[std::size_t(2 * i)];
            right[std::size_t(i)] = song[std::size_t(2 * i + 1)];
        }
        const float *channels[2] = {left.data(), right.data()};
        if (!(*writer)->write(channels, frames).ok() || !(*writer)->finish().ok())
            std::abort();
    }

    // Each round runs every side once, in an order that turns with the rounds.
    constexpr int kRounds = 5;
    benchrounds::Sides analysisCpu, analysisWall, readerCpu, tempoCpu;
    float bpm = 0;
    CVLAudioFileAnalyzer analyzer;
    analyzer.setEnabled(true);
    const std::function<void()> sides[] = {
        [&] {
            const Cost bare = measure([&] { bareDecode(path); });
            for (auto *s : {&analysisCpu, &readerCpu, &tempoCpu})
                s->bare.push_back(bare.cpu);
            analysisWall.bare.push_back(bare.wall);
        },
        [&] {
            auto tracker = std::make_shared<BenchTracker>(path, dir.path());
            const Cost c = measure([&] {
                analyzer.analyze(tracker, true);
                tracker->waitForTheEnd();
            });
            analysisCpu.ours.push_back(c.cpu);
            analysisWall.ours.push_back(c.wall);
            bpm = tracker->values.bpm;
        },
        [&] { readerCpu.ours.push_back(measure([&] { decode(path, nullptr); }).cpu); },
        [&] {
            // The tempo and loudness share: the reader feeding the offline analyzer.
            tempoCpu.ours.push_back(measure([&] {
                                        pf::dsp::OfflineAnalyzer tempo(44100, 180);
                                        decode(path, &tempo);
                                        // Only its cost counts here, not its answer.
                                        (void)tempo.results();
                                    }).cpu);
        },
    };
    constexpr int kSides = int(std::size(sides));
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < kSides; ++i)
            sides[(round + i) % kSides]();
    std::printf("three minutes of AAC, tempo %.2f BPM; bare: libav decoding to 44.1 kHz float\n", double(bpm));
    benchrounds::print("analysis, cpu", analysisCpu, 1.6);
    benchrounds::print("analysis, wall", analysisWall, 0);
    benchrounds::print("the program's reader alone, cpu", readerCpu, 0);
    benchrounds::print("the reader feeding tempo and loudness, cpu", tempoCpu, 0);
    return 0;
}
