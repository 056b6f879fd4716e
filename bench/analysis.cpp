// Analysis of a three-minute song (waveform file, duration and tempo on the
// analyzer's thread) against a plain decode of the same file with
// pf::AudioFileReader in 23,760-frame reads. Each side runs five times; the
// best of each is compared. Goal: analysis ≤ 1.6 × decode in processor time.
//
// The analyzer's thread runs at the lowest priority, so the decodes run on a
// thread of that priority too: on a busy machine both sides then wait alike
// for the other programs. Wall time and the process's CPU time are shown; the
// CPU time is the work each side costs whatever else the machine does.
#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "CVLAudioFileAnalyzer.h"
#include "OfflineAnalyzer.h"
#include "TempoSongs.h"
#include "Thread.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
        (void)block(values);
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
    double wall = 1e9, cpu = 1e9;
};

class Measure {
public:
    Measure() : m_wall(std::chrono::steady_clock::now()), m_cpu(processCpuSeconds()) {}
    void into(Cost &best) const
    {
        best.wall =
            std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count());
        best.cpu = std::min(best.cpu, processCpuSeconds() - m_cpu);
    }

private:
    static double processCpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu;
};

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

} // namespace

int main()
{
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

    Cost decodeAlone, decodeAndTempo, analysis;
    float bpm = 0;
    CVLAudioFileAnalyzer analyzer;
    analyzer.setEnabled(true);
    for (int round = 0; round < 5; ++round) {
        {
            const Measure m;
            decode(path, nullptr);
            m.into(decodeAlone);
        }
        {
            // The tempo's share: the same decode feeding the offline analyzer.
            const Measure m;
            pf::dsp::OfflineAnalyzer tempo(44100, 180);
            decode(path, &tempo);
            (void)tempo.results();
            m.into(decodeAndTempo);
        }
        auto tracker = std::make_shared<BenchTracker>(path, dir.path());
        const Measure m;
        analyzer.analyze(tracker, true);
        tracker->waitForTheEnd();
        m.into(analysis);
        bpm = tracker->values.bpm;
    }
    std::printf("three minutes of AAC, best of 5     wall       cpu\n");
    std::printf("decode alone:                    %7.3f s %7.3f s\n", decodeAlone.wall, decodeAlone.cpu);
    std::printf("decode and tempo only:           %7.3f s %7.3f s\n", decodeAndTempo.wall, decodeAndTempo.cpu);
    std::printf("analysis (tempo %6.2f BPM):     %7.3f s %7.3f s\n", double(bpm), analysis.wall, analysis.cpu);
    std::printf("ratio analysis/decode:           %7.2f   %7.2f   (goal: cpu <= 1.6)\n",
                analysis.wall / decodeAlone.wall, analysis.cpu / decodeAlone.cpu);
    return 0;
}
