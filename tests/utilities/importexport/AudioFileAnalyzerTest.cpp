/*
 * Runs the waveform and tempo analyzer on small WAV files made here and compares its output with
 * values worked out independently. A recording tracker plays the song: the analyzer reports status
 * and progress to it from its own thread, and the tracker notes them together with the files on
 * disk at that moment. Hooks in the progress call let a test pause, block or change the song in
 * the middle of an analysis. Tests enable the analyzer, queue a tracker and poll until the work is
 * over before they read the results.
 */
#include "CVLAudioFileAnalyzer.h"

#include "AudioFileReader.h"
#include "TempoSongs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using Analyzer = CVLAudioFileAnalyzer;

// 16-bit PCM WAV; `claimedDataBytes` overrides the data chunk's size field.
QByteArray wavBytes(const std::vector<float> &interleaved, int channels, int rate, qint64 claimedDataBytes = -1)
{
    QByteArray data;
    for (float x : interleaved) {
        // The upper limit is one step below 1.0: 1.0 * 32768 would be 32768, which does not fit a
        // qint16. Clamped, 1.0 becomes 32767 and -1.0 becomes -32768.
        const auto v = qint16(std::lround(std::clamp(x, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
        data.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto le32 = [](QByteArray &b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    QByteArray out("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, and the samples come on top.
    le32(out, quint32(36 + data.size()));
    out.append("WAVEfmt ");
    le32(out, 16);
    le16(out, 1);
    le16(out, quint16(channels));
    le32(out, quint32(rate));
    le32(out, quint32(rate * channels * 2));
    le16(out, quint16(channels * 2));
    le16(out, 16);
    out.append("data");
    // Just this field takes the claimed size. The RIFF size above and the samples below stay true,
    // so a test can make the header promise more audio than follows.
    le32(out, quint32(claimedDataBytes >= 0 ? claimedDataBytes : data.size()));
    return out + data;
}

// A stereo ramp of distinct peaks so that every block's value differs.
std::vector<float> ramp(qint64 frames, int channels)
{
    std::vector<float> v(std::size_t(frames * channels));
    // The amplitude climbs from 0.2 to just under 0.95 over 5000 frames and starts again, so no
    // sample clips. Channel c is shifted by c radians, which keeps left and right apart.
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[std::size_t(i * channels + c)] =
                float(std::sin(double(i) * 0.0007 + c) * (0.2 + 0.75 * double(i % 5000) / 5000.0));
    return v;
}

// The waveform by the format's rules, from the file read as 44.1 kHz stereo.
QByteArray expectedWaveform(const QString &path)
{
    auto reader = pf::AudioFileReader::open(path, 44100, 2);
    EXPECT_TRUE(reader.ok());
    QByteArray out;
    // 23760 is 60 * 396, so a full read ends on a block boundary and no block is split between two
    // reads. Another buffer size would have to stay a multiple of 396.
    std::vector<float> buffer(23760 * 2);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        auto read = (*reader)->readInterleavedFloat(buffer.data(), 23760);
        if (!read.ok() || *read == 0)
            break;
        // Each block of 396 frames gives one value, the largest magnitude over both channels. The
        // inner limit stops at the frames really read, so a short last block still yields a value.
        for (qint64 b = 0; b < *read; b += 396) {
            float peak = 0;
            for (qint64 i = b * 2; i < std::min<qint64>(*read, b + 396) * 2; ++i)
                peak = std::max(peak, std::fabs(buffer[std::size_t(i)]));
            // The conversion truncates: a peak of 0.5 gives 32767.5 and is stored as 32767, low
            // byte first. Rounding here would break the comparison byte for byte.
            const auto value = quint16(std::min(double(peak) * 65535.0, 65535.0));
            out.append(char(value & 0xff)).append(char(value >> 8));
        }
    }
    return out;
}

// The state on disk at one progress call, which is gone by the time the analysis ends: the
// waveform file's content so far and whether the marker file was there.
struct Snapshot {
    float progress;
    QByteArray file;
    bool markerExists;
};

// Keeps a song's import state in memory and records each change. The analyzer calls it from its
// own thread while the test reads it, so the recorded lists sit behind a mutex and the single
// values are atomic.
class FakeTracker : public Analyzer::Tracker {
public:
    FakeTracker(QString id, QString dir, QString audio, unsigned status = 8)
        : m_id(std::move(id)), m_dir(std::move(dir)), m_audio(std::move(audio)), m_status(status)
    {
    }

    QString objectID() const override { return m_id; }
    unsigned importStatus() const override { return m_status; }
    void setImportStatus(unsigned status, unsigned reason) override
    {
        // The observer is copied under the lock but called after its release. It may then call
        // back into this tracker, which would deadlock on the non-recursive mutex otherwise.
        std::function<void()> observer;
        {
            std::lock_guard lock(m_mutex);
            m_status = status;
            m_reason = reason;
            m_statuses.push_back(status);
            observer = m_observer;
        }
        if (observer)
            observer();
    }
    void setImportProgress(float progress) override
    {
        // The files are read before the hook runs, so the snapshot shows what the analyzer left,
        // untouched by anything the hook does.
        QFile file(analysisPath());
        Snapshot s{progress, {}, QFile::exists(markerPath())};
        if (file.open(QIODevice::ReadOnly))
            s.file = file.readAll();
        {
            std::lock_guard lock(m_mutex);
            m_snapshots.push_back(s);
        }
        // Called without the lock, as hooks here block for a while or call setImportStatus, which
        // takes the mutex. The hook itself is unguarded and has to be set before the analysis
        // starts.
        if (m_onProgress)
            m_onProgress(progress);
    }
    bool overwriteBpmValue() const override { return m_overwrite; }
    void setOverwriteBpmValue(bool overwrite) override { m_overwrite = overwrite; }
    QString outputPath() const override { return m_audio; }
    QString analysisPath() const override
    {
        return m_dir + "/" + QFileInfo(m_audio).completeBaseName() + ".waveformdata";
    }
    QString markerPath() const override
    {
        return m_dir + "/" + QFileInfo(m_audio).completeBaseName() + ".waveformwriting";
    }
    // The two reasons differ, so a test can tell a missing file (1) from one that could not be
    // read (0).
    unsigned missingFileFailedReason() const override { return 1; }
    unsigned readFailedReason() const override { return 0; }
    QString persistentIDText() const override { return QStringLiteral("42"); }
    void withSongValues(const std::function<bool(Analyzer::SongValues &)> &block) override
    {
        // The block runs with the mutex held, so it must not call a method of this tracker that
        // locks too. A save is counted when the block returns true.
        std::lock_guard lock(m_mutex);
        if (block(values))
            ++saves;
    }
    void setImportStatusObserver(std::function<void()> observer) override
    {
        std::lock_guard lock(m_mutex);
        m_observer = std::move(observer);
    }
    void appendSupportText(const QString &line) override
    {
        std::lock_guard lock(m_mutex);
        support << line;
    }

    unsigned reason() const { return m_reason; }
    std::vector<unsigned> statuses() const
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }
    std::vector<Snapshot> snapshots() const
    {
        std::lock_guard lock(m_mutex);
        return m_snapshots;
    }

    // Tests read and write this without the lock, which is why they do so before the analysis is
    // queued or after it has ended.
    Analyzer::SongValues values;
    int saves = 0;
    QStringList support;
    std::function<void(float)> m_onProgress;

private:
    QString m_id, m_dir, m_audio;
    std::atomic<unsigned> m_status;
    std::atomic<unsigned> m_reason{0};
    std::atomic<bool> m_overwrite{false};
    mutable std::mutex m_mutex;
    std::vector<unsigned> m_statuses;
    std::vector<Snapshot> m_snapshots;
    std::function<void()> m_observer;
};

// Polls every 2 ms and returns false once the time is up. The condition is tested before the
// clock, so one that already holds succeeds without any sleep.
bool waitFor(const std::function<bool()> &done, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class AudioFileAnalyzerTest : public testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The analysis and marker paths come from the audio file's name, not from the id. Trackers of
    // the same audio with different ids are therefore different songs to the queue but share those
    // files.
    std::shared_ptr<FakeTracker> tracker(const QString &audio, unsigned status = 8, const QString &id = "song")
    {
        return std::make_shared<FakeTracker>(id, dir.path(), audio, status);
    }
    // Runs one analysis to its end on an enabled analyzer.
    void analyse(Analyzer &analyzer, const std::shared_ptr<FakeTracker> &t, bool overwrite = false)
    {
        analyzer.setEnabled(true);
        analyzer.analyze(t, overwrite);
        // Waits for an empty queue and for no analysis in progress, so that the tracker's values
        // and the files are final when the caller looks at them.
        ASSERT_TRUE(waitFor([&] { return analyzer.analysisLifoQueue().empty() && !analyzer.analysisInProgress(); }));
    }
    // A file that cannot be opened reads as empty.
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

} // namespace

TEST(AudioFileAnalyzerBuild, blocksAndValues)
{
    // Two blocks and a partial third; the partial one counts whole.
    std::vector<float> frames(2 * (396 * 2 + 1), 0.0f);
    // Samples are interleaved, so a sample's index is 2 * frame + channel. Index 2 * 395 + 1 is
    // the right sample of frame 395, the last that belongs to block 0.
    frames[0] = -0.5f;                            // block 0, left
    frames[2 * 395 + 1] = 0.75f;                  // block 0, right, last frame
    frames[2 * 396] = 2.0f;                       // block 1: limited to 65535
    frames[2 * 792 + 1] = 1.0f / 65535.0f * 3.9f; // block 2: truncated to 3
    // Eight bytes hold four values, one more than the three blocks give. The fourth has to stay 0,
    // which shows that nothing is written behind the last block.
    QByteArray waveform(8, '\0');
    const std::size_t written = Analyzer::buildWaveForm(waveform, 0, frames.data(), 396 * 2 + 1, 2);
    ASSERT_EQ(written, 3u);
    // The casts to uchar matter where char is signed: a low byte of 0xff would become -1 and set
    // all the upper bits of the combined value.
    auto at = [&](int i) { return quint16(uchar(waveform[2 * i]) | (uchar(waveform[2 * i + 1]) << 8)); };
    EXPECT_EQ(at(0), quint16(0.75 * 65535.0));
    EXPECT_EQ(at(1), 65535);
    EXPECT_EQ(at(2), 3);
    EXPECT_EQ(at(3), 0);
    // Never past the buffer's length.
    QByteArray small(2, '\0');
    EXPECT_EQ(Analyzer::buildWaveForm(small, 0, frames.data(), 396 * 2 + 1, 2), 1u);
    EXPECT_EQ(small.size(), 2);
}

TEST_F(AudioFileAnalyzerTest, waveformFilesByteForByte)
{
    // The lengths aim at the edges: 118800 frames fill exactly 300 blocks, one more frame opens
    // block 301, and 23760 * 3 + 17 needs a fourth, short read. The other rows need a change of
    // channel count or sample rate.
    struct Row {
        const char *name;
        int rate, channels;
        qint64 frames;
    };
    const Row rows[] = {
        {"exact", 44100, 2, 396 * 300},
        {"partial_last_block", 44100, 2, 396 * 300 + 1},
        {"several_reads", 44100, 2, 23760 * 3 + 17},
        {"mono", 44100, 1, 50000},
        {"low_rate", 22050, 2, 22050 * 3 + 5},
        {"high_rate", 48000, 2, 48000 * 2 + 3},
    };
    Analyzer analyzer;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path =
            write(QString(row.name) + ".wav", wavBytes(ramp(row.frames, row.channels), row.channels, row.rate));
        auto t = tracker(path, 8, row.name);
        analyse(analyzer, t);
        EXPECT_EQ(t->importStatus(), 7u);
        const QByteArray expected = expectedWaveform(path);
        const qint64 frames44 = (*pf::AudioFileReader::open(path, 44100, 2))->lengthFrames();
        // Adding 395 before dividing rounds up to whole blocks: 118800 frames give 300 values and
        // 118801 give 301, at two bytes each. The count uses frames at 44.1 kHz, whatever the
        // file's own rate.
        EXPECT_EQ(expected.size(), 2 * qsizetype((frames44 + 395) / 396));
        EXPECT_TRUE(contents(t->analysisPath()) == expected);
        EXPECT_FALSE(QFile::exists(t->markerPath()));
        EXPECT_NEAR(t->values.playbackDuration, double(frames44) / 44100, 1e-9);
        // Progress: steps of at least 5 points, counted in 44.1 kHz frames
        // (never past 100), then 99.
        const auto shots = t->snapshots();
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(shots.back().progress, 99.0f);
        float previous = 0;
        // The closing 99 is left out, as it may follow the previous report by less than 5 points.
        // Starting from 0 means that the first report has to be at 5 or more as well.
        for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
            EXPECT_GE(shots[i].progress, previous + 5.0f) << i;
            EXPECT_LT(shots[i].progress, 100.0f) << i;
            previous = shots[i].progress;
        }
        EXPECT_EQ(t->statuses().front(), 6u);
        EXPECT_EQ(t->statuses().back(), 7u);
    }
}

TEST_F(AudioFileAnalyzerTest, intermediateFilesHaveTheReservedLengthAndTheMarker)
{
    const qint64 frames = 23760 * 40 + 100;
    const QString path = write("long.wav", wavBytes(ramp(frames, 2), 2, 44100));
    auto t = tracker(path);
    Analyzer analyzer;
    analyse(analyzer, t);
    // 950500 frames give 2401 values, so the file has 4802 bytes from the first snapshot on, long
    // before all of its values are known.
    const qsizetype reserved = 2 * qsizetype((frames + 395) / 396);
    const QByteArray final = contents(t->analysisPath());
    EXPECT_EQ(final.size(), reserved);
    const auto shots = t->snapshots();
    ASSERT_GE(shots.size(), 3u);
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shots[i].file.size(), reserved);
        EXPECT_TRUE(shots[i].markerExists);
        // The values of the reads so far (progress counts the frames before
        // the current read), then only zeros.
        const qint64 before = std::llround(double(shots[i].progress) / 100.0 * double(frames));
        // The current read is already in the file when its progress is reported. With 71280 frames
        // before it, (71280 + 23760 + 395) / 396 gives 240 values, so the first 480 bytes must
        // equal the final ones.
        const qsizetype values = qsizetype((std::min<qint64>(frames, before + 23760) + 395) / 396);
        EXPECT_TRUE(shots[i].file.left(2 * values) == final.left(2 * values));
        // The zero bytes are counted in the tail alone. Their number equals the tail's length just
        // when the whole tail is zero.
        EXPECT_TRUE(shots[i].file.mid(2 * values).count('\0') == shots[i].file.size() - 2 * values);
    }
    EXPECT_FALSE(QFile::exists(t->markerPath()));
}

TEST_F(AudioFileAnalyzerTest, pauseAndResumeFromTheSamePosition)
{
    const qint64 frames = 23760 * 30;
    const QString path = write("pause.wav", wavBytes(ramp(frames, 2), 2, 44100));
    auto t = tracker(path);
    Analyzer analyzer;
    std::atomic<bool> pausedOnce = false;
    t->m_onProgress = [&](float progress) {
        // The exchange lets the hook pause once. After the resume the progress is still above 20,
        // and pausing again would keep the song from ever reaching status 7.
        if (progress > 20 && progress < 99 && !pausedOnce.exchange(true))
            analyzer.setEnabled(false);
    };
    analyzer.setEnabled(true);
    analyzer.analyze(t, false);
    // Status 10 is the sign that the analyzer has really stopped. setEnabled(false) is called from
    // inside the progress hook, when the current step is not finished yet.
    ASSERT_TRUE(waitFor([&] { return t->importStatus() == 10; }));
    const auto before = t->snapshots().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(t->snapshots().size(), before); // nothing read while paused
    analyzer.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return t->importStatus() == 7; }));
    const auto statuses = t->statuses();
    const auto paused = std::find(statuses.begin(), statuses.end(), 10u);
    ASSERT_NE(paused, statuses.end());
    // The song goes from 10 straight back to 6. Reading one past the found entry is valid here,
    // because status 7 has been recorded after the pause.
    EXPECT_EQ(*(paused + 1), 6u);
    // A block that was skipped or written twice around the pause would shift or change bytes, so
    // equality shows that reading went on where it had stopped.
    EXPECT_TRUE(contents(t->analysisPath()) == expectedWaveform(path));
}

TEST_F(AudioFileAnalyzerTest, queueOrderAndCap)
{
    // A long song keeps the thread busy while the requests arrive.
    const QString running = write("running.wav", wavBytes(ramp(23760 * 40, 2), 2, 44100));
    Analyzer analyzer;
    auto first = tracker(running, 8, "running");
    std::atomic<bool> hold = true;
    // Blocks the analyzer's thread inside its first progress call. The running song then stays in
    // the queue, and the order can be checked without racing the analysis.
    first->m_onProgress = [&](float) {
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    analyzer.setEnabled(true);
    analyzer.analyze(first, false);
    ASSERT_TRUE(waitFor([&] { return analyzer.analysisInProgress(); }));
    std::vector<std::shared_ptr<FakeTracker>> later;
    for (int i = 0; i < 7; ++i) {
        // These songs are already in status 7 and so need no analysis. The queue's order is tested
        // without paying for seven more of them.
        later.push_back(tracker(running, 7, QStringLiteral("later%1").arg(i)));
        analyzer.analyze(later.back(), false);
    }
    auto ids = [&] {
        QStringList out;
        for (const auto &q : analyzer.analysisLifoQueue())
            out << q->objectID();
        return out;
    };
    // The newest request comes right after the running song, and six entries remain with the
    // running one included. Seven requests therefore push out the two oldest, later0 and later1.
    EXPECT_EQ(ids(), QStringList({"running", "later6", "later5", "later4", "later3", "later2"}));
    // A queued song moves to the front; the running one stays where it is.
    analyzer.analyze(tracker(running, 7, "later3"), true);
    // The request comes with a new tracker object but a known id. The id decides: the entry moves
    // up, nothing is added and nothing is pushed out.
    EXPECT_EQ(ids(), QStringList({"running", "later3", "later6", "later5", "later4", "later2"}));
    EXPECT_TRUE(later[3]->overwriteBpmValue()); // the queued tracker took the flag
    analyzer.analyze(tracker(running, 7, "running"), false);
    EXPECT_EQ(ids().front(), "running");
    EXPECT_TRUE(analyzer.isItemQueuedForAnalysis("later2"));
    EXPECT_FALSE(analyzer.isItemQueuedForAnalysis("later1"));
    hold = false;
    ASSERT_TRUE(waitFor([&] { return analyzer.analysisLifoQueue().empty(); }));
    // Songs in status 7 return at once: their status never changes.
    for (const auto &t : later)
        EXPECT_TRUE(t->statuses().empty()) << t->objectID().toStdString();
}

TEST_F(AudioFileAnalyzerTest, tempoOnlyWhereNeededAndLongerThanFiveSeconds)
{
    Analyzer analyzer;
    const QString song = write("song.wav", wavBytes(pftest::drumsAndChords(126, 30.0), 2, 44100));
    const QString shortSong = write("short.wav", wavBytes(pftest::drumsAndChords(126, 5.0), 2, 44100));
    {
        SCOPED_TRACE("no stored tempo: measured");
        auto t = tracker(song, 8, "a");
        analyse(analyzer, t);
        // The tolerance is half a percent, 0.63 beats per minute at 126. The next two values are
        // what a song without a stored beat start or key gets.
        EXPECT_NEAR(t->values.bpm, 126.0f, 126 * 0.005);
        EXPECT_EQ(t->values.beatStart, -1.0f);
        EXPECT_EQ(t->values.keyIndex, 0);
    }
    {
        SCOPED_TRACE("5 s: no analysis, -1 stored");
        auto t = tracker(shortSong, 8, "b");
        analyse(analyzer, t);
        // Exactly 5.0 seconds falls on the side without a tempo measurement. The waveform is still
        // written and the song still ends in 7, so a short song does not count as a failure.
        EXPECT_EQ(t->values.bpm, -1.0f);
        EXPECT_EQ(t->importStatus(), 7u);
        EXPECT_TRUE(QFileInfo(t->analysisPath()).size() > 0);
    }
    Analyzer::SongValues stored;
    stored.hasBpm = stored.hasBeatStart = stored.hasKeyIndex = true;
    stored.bpm = 90;
    stored.beatStart = 0.25f;
    stored.keyIndex = 5;
    {
        SCOPED_TRACE("stored values kept");
        auto t = tracker(song, 8, "c");
        t->values = stored;
        analyse(analyzer, t);
        EXPECT_EQ(t->values.bpm, 90.0f);
        EXPECT_EQ(t->values.beatStart, 0.25f);
        EXPECT_EQ(t->values.keyIndex, 5);
    }
    {
        SCOPED_TRACE("overwrite: only the tempo measured again");
        auto t = tracker(song, 8, "d");
        t->values = stored;
        analyse(analyzer, t, true);
        // The stored 90 gives way to the measured tempo because of the overwrite flag, while the
        // same stored values without the flag, in the block before, stayed as they were.
        EXPECT_NEAR(t->values.bpm, 126.0f, 126 * 0.005);
        EXPECT_EQ(t->values.beatStart, 0.25f);
        EXPECT_EQ(t->values.keyIndex, 5);
    }
}

TEST_F(AudioFileAnalyzerTest, damagedFilesFailOrGiveTheAudioThereIsWithoutCrashing)
{
    // Two seconds of stereo are 352800 data bytes behind a 44-byte header. Cutting the data in
    // half leaves 176400 bytes, one second, which is the duration expected for that row below.
    const QByteArray good = wavBytes(ramp(44100 * 2, 2), 2, 44100);
    struct Row {
        const char *name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"empty", QByteArray()},
        {"header_only", good.left(44)},
        {"truncated_header", good.left(20)},
        {"garbage", QByteArray(5000, 'x')},
        // Half of its data gone: what is left is the song, as a player plays it.
        {"truncated_data", good.left(44 + (good.size() - 44) / 2)},
        // A data size of 4 GB: about 6.8 hours, far beyond the bytes there are.
        {"claims_hours", wavBytes(ramp(44100, 2), 2, 44100, 0xfffffff0)},
        // The same claim at 1 Hz stereo reads as days at 44.1 kHz.
        {"claims_days", wavBytes(ramp(1000, 2), 2, 8000, 0xfffffff0)},
    };
    Analyzer analyzer;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto t = tracker(write(QString(row.name) + ".wav", row.bytes), 8, row.name);
        analyse(analyzer, t);
        const unsigned status = t->importStatus();
        // A file whose header overstates its length is read to its real end:
        // the waveform and the duration are those of the audio there is.
        const QByteArray name(row.name);
        if (name == "claims_hours" || name == "truncated_data") {
            EXPECT_EQ(status, 7u);
            EXPECT_NEAR(t->values.playbackDuration, 1.0, 0.01);
            // One second at 44.1 kHz gives (44100 + 395) / 396 = 112 values, or 224 bytes. A
            // length taken from the claimed size would make the file far larger.
            EXPECT_EQ(QFileInfo(t->analysisPath()).size(), 2 * ((44100 + 395) / 396));
        } else if (name == "claims_days") {
            EXPECT_EQ(status, 7u);
            EXPECT_NEAR(t->values.playbackDuration, 1000.0 / 8000.0, 0.01);
        } else {
            EXPECT_TRUE(status == 3 || status == 4) << status;
        }
        // A song that ends in any status but 7 must leave no waveform behind, which could be taken
        // for a finished one.
        if (status != 7) {
            EXPECT_FALSE(QFile::exists(t->analysisPath()));
        }
    }
    {
        SCOPED_TRACE("missing file");
        auto t = tracker(dir.path() + "/gone.wav", 8, "gone");
        analyse(analyzer, t);
        EXPECT_EQ(t->importStatus(), 4u);
        // Reason 1 is the tracker's missing-file reason, and the 42 in the support line is its
        // persistent id text.
        EXPECT_EQ(t->reason(), 1u);
        ASSERT_FALSE(t->support.isEmpty());
        EXPECT_TRUE(t->support.last().startsWith("ImportTracker-CVLMediaItemImportStatusFailed(FileNotExist: 42"));
    }
}

TEST_F(AudioFileAnalyzerTest, aSongChangedElsewhereIsDroppedAndKeepsItsMarker)
{
    const QString path = write("dropped.wav", wavBytes(ramp(23760 * 20, 2), 2, 44100));
    auto t = tracker(path);
    // The change comes from within the analyzer's own progress call, so it is certain to fall in
    // the middle of the analysis.
    t->m_onProgress = [&](float progress) {
        if (progress > 10 && progress < 99)
            t->setImportStatus(1, 0);
    };
    Analyzer analyzer;
    analyse(analyzer, t);
    // The analyzer must not write its own 7 over a status that someone else has set. It drops the
    // partial waveform, but the marker stays.
    EXPECT_EQ(t->importStatus(), 1u);
    EXPECT_FALSE(QFile::exists(t->analysisPath()));
    EXPECT_TRUE(QFile::exists(t->markerPath()));
}
