// Analysis of a three-minute song (waveform file, duration and tempo on the
// analyzer's thread) against a plain decode of the same file with
// pf::AudioFileReader in 23,760-frame reads. Each side runs five times; the
// best wall time of each is compared. Goal: analysis ≤ 2 × decode.
#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "CVLAudioFileAnalyzer.h"
#include "OfflineAnalyzer.h"
#include "TempoSongs.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

class BenchTracker : public CVLAudioFileAnalyzer::Tracker {
public:
    BenchTracker(QString audio, QString dir) : m_audio(std::move(audio)), m_dir(std::move(dir)) {}
    QString objectID() const override { return QStringLiteral("bench"); }
    unsigned importStatus() const override { return m_status; }
    void setImportStatus(unsigned status, unsigned) override { m_status = status; }
    void setImportProgress(float) override {}
    bool overwriteBpmValue() const override { return true; }
    void setOverwriteBpmValue(bool) override {}
    QString outputPath() const override { return m_audio; }
    QString analysisPath() const override { return m_dir + QStringLiteral("/bench.waveformdata"); }
    QString markerPath() const override { return m_dir + QStringLiteral("/bench.waveformwriting"); }
    unsigned missingFileFailedReason() const override { return 1; }
    unsigned readFailedReason() const override { return 0; }
    QString persistentIDText() const override { return {}; }
    void withSongValues(const std::function<bool(CVLAudioFileAnalyzer::SongValues &)> &block) override { (void)block(values); }
    void setImportStatusObserver(std::function<void()>) override {}
    void appendSupportText(const QString &line) override { std::fprintf(stderr, "%s\n", qPrintable(line)); }
    CVLAudioFileAnalyzer::SongValues values;
    std::atomic<unsigned> m_status{8};

private:
    QString m_audio, m_dir;
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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

    double decodeBest = 1e9, analysisBest = 1e9, tempoBest = 1e9;
    float bpm = 0;
    CVLAudioFileAnalyzer analyzer;
    analyzer.setEnabled(true);
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        {
            auto reader = pf::AudioFileReader::open(path, 44100, 2);
            if (!reader.ok())
                std::abort();
            std::vector<float> buffer(23760 * 2);
            for (;;) {
                auto read = (*reader)->readInterleavedFloat(buffer.data(), 23760);
                if (!read.ok() || *read == 0)
                    break;
            }
        }
        decodeBest = std::min(decodeBest, seconds(start));

        // The tempo's share: the same decode feeding the offline analyzer.
        start = std::chrono::steady_clock::now();
        {
            auto reader = pf::AudioFileReader::open(path, 44100, 2);
            if (!reader.ok())
                std::abort();
            pf::dsp::OfflineAnalyzer tempo(44100, 180);
            std::vector<float> buffer(23760 * 2);
            for (;;) {
                auto read = (*reader)->readInterleavedFloat(buffer.data(), 23760);
                if (!read.ok() || *read == 0)
                    break;
                tempo.process(buffer.data(), uint32_t(*read), -1);
            }
            (void)tempo.results();
        }
        tempoBest = std::min(tempoBest, seconds(start));

        auto tracker = std::make_shared<BenchTracker>(path, dir.path());
        start = std::chrono::steady_clock::now();
        analyzer.analyze(tracker, true);
        while (tracker->importStatus() != 7 && tracker->importStatus() != 3 && tracker->importStatus() != 4)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        analysisBest = std::min(analysisBest, seconds(start));
        bpm = tracker->values.bpm;
    }
    std::printf("decode and tempo only: %.3f s\n", tempoBest);
    std::printf("decode alone:   %.3f s\nanalysis:       %.3f s (tempo %.2f BPM)\nratio analysis/decode: %.2f (goal <= 2)\n",
                decodeBest, analysisBest, bpm, analysisBest / decodeBest);
    return 0;
}
