#include "CVLAudioFileAnalyzer.h"

#include "AtomicFile.h"
#include "AudioFileReader.h"
#include "Log.h"
#include "OfflineAnalyzer.h"
#include "Peak.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum : unsigned {
    StatusInvalidFile = 3,
    StatusFailed = 4,
    StatusNeedsAnalysis = 5,
    StatusAnalyzing = 6,
    StatusReadyToPlay = 7,
    StatusRedoAnalysis = 8,
    StatusAnalysisPaused = 10,
};
constexpr unsigned kReasonUnreadable = 4;
constexpr float kProgressStep = 5.0f;
constexpr float kFinalProgress = 99.0f;

const QString kFailed = QStringLiteral("ImportTracker-CVLMediaItemImportStatusFailed");

quint64 valuesFor(qint64 frames)
{
    return frames <= 0
               ? 0
               : quint64((frames + CVLAudioFileAnalyzer::kBlockFrames - 1) / CVLAudioFileAnalyzer::kBlockFrames);
}

// A damaged or unreadable stream is an invalid file; anything else a failure.
bool isInvalidFileError(const pf::Error &error)
{
    if (error.domain != pf::kAudioFileErrorDomain)
        return false;
    switch (pf::AudioFileErrorCode(error.code)) {
    case pf::AudioFileErrorCode::InvalidFormat:
    case pf::AudioFileErrorCode::ReadFailed:
    case pf::AudioFileErrorCode::LimitExceeded:
        return true;
    default:
        return false;
    }
}

// Takes a song that waits for its analysis, or was in one; a song of any
// other status no longer wants it.
bool takeForAnalysis(CVLAudioFileAnalyzer::Tracker &tracker)
{
    switch (tracker.importStatus()) {
    case StatusNeedsAnalysis:
    case StatusRedoAnalysis:
        tracker.setImportStatus(StatusAnalyzing);
        return true;
    case StatusAnalyzing:
    case StatusAnalysisPaused:
        return true;
    default:
        return false;
    }
}

} // namespace

CVLAudioFileAnalyzer &CVLAudioFileAnalyzer::sharedFileAnalyzer()
{
    // Never destroyed: its thread may be reading while the process ends.
    static auto *analyzer = new CVLAudioFileAnalyzer;
    return *analyzer;
}

CVLAudioFileAnalyzer::CVLAudioFileAnalyzer()
{
    m_thread = pf::Thread(QStringLiteral("Audio File Analyzer"), 0.0, [this] { run(); });
}

CVLAudioFileAnalyzer::~CVLAudioFileAnalyzer()
{
    {
        std::lock_guard lock(m_mutex);
        m_analysisThreadStopped = true;
        m_enabled = true; // a paused analysis runs on to its next read and ends there
        m_analysisCond.broadcast();
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool CVLAudioFileAnalyzer::enabled() const
{
    return m_enabled;
}

void CVLAudioFileAnalyzer::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
    m_analysisCond.broadcast();
}

void CVLAudioFileAnalyzer::setCrashLog(std::function<void(const QString &)> log)
{
    std::lock_guard lock(m_mutex);
    m_crashLog = std::move(log);
}

long CVLAudioFileAnalyzer::indexOfLocked(const QString &objectID) const
{
    for (std::size_t i = 0; i < m_queue.size(); ++i)
        if (m_queue[i]->objectID() == objectID)
            return long(i);
    return -1;
}

void CVLAudioFileAnalyzer::analyze(const TrackerRef &tracker, bool overwriteBpm)
{
    if (!tracker)
        return;
    std::unique_lock lock(m_mutex);
    const long index = indexOfLocked(tracker->objectID());
    const TrackerRef chosen = index >= 0 ? m_queue[std::size_t(index)] : tracker;
    if (overwriteBpm)
        chosen->setOverwriteBpmValue(true);
    doAnalyzeWithTracker(lock, chosen, index);
}

void CVLAudioFileAnalyzer::analyzeWithTracker(const TrackerRef &tracker)
{
    if (!tracker)
        return;
    std::unique_lock lock(m_mutex);
    doAnalyzeWithTracker(lock, tracker, indexOfLocked(tracker->objectID()));
}

void CVLAudioFileAnalyzer::doAnalyzeWithTracker(std::unique_lock<pf::PIMutex> &lock, const TrackerRef &tracker,
                                                long index)
{
    // Index 0 is the song being analysed while an analysis runs.
    const long front = m_analysisInProgress && !m_queue.empty() ? 1 : 0;
    if (index != 0 && index != front) {
        if (index < 0) {
            m_queue.insert(m_queue.begin() + front, tracker);
            while (m_queue.size() > kQueueCapacity)
                m_queue.pop_back();
        } else {
            m_queue.erase(m_queue.begin() + index);
            m_queue.insert(m_queue.begin() + front, tracker);
        }
    }
    // While disabled, the newest request takes over the pause: the paused
    // song goes back to waiting for its analysis.
    if (!m_enabled && m_currentTracker && m_currentTracker->importStatus() == StatusAnalysisPaused) {
        const TrackerRef paused = m_currentTracker;
        lock.unlock();
        paused->setImportStatus(StatusRedoAnalysis);
        lock.lock();
    }
    m_analysisCond.broadcast();
}

bool CVLAudioFileAnalyzer::isItemQueuedForAnalysis(const QString &objectID) const
{
    if (objectID.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    return indexOfLocked(objectID) >= 0;
}

std::vector<CVLAudioFileAnalyzer::TrackerRef> CVLAudioFileAnalyzer::analysisLifoQueue() const
{
    std::lock_guard lock(m_mutex);
    return {m_queue.begin(), m_queue.end()};
}

CVLAudioFileAnalyzer::TrackerRef CVLAudioFileAnalyzer::currentTracker() const
{
    std::lock_guard lock(m_mutex);
    return m_currentTracker;
}

bool CVLAudioFileAnalyzer::analysisInProgress() const
{
    std::lock_guard lock(m_mutex);
    return m_analysisInProgress;
}

void CVLAudioFileAnalyzer::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_analysisThreadStopped) {
        if (m_queue.empty()) {
            m_analysisCond.wait(m_mutex);
            continue;
        }
        m_analysisInProgress = true;
        const TrackerRef tracker = m_queue.front();
        m_currentTracker = tracker;
        lock.unlock();
        openFileAndAnalyze(tracker);
        lock.lock();
        m_analysisInProgress = false;
        m_currentTracker.reset();
        const long index = indexOfLocked(tracker->objectID());
        if (index >= 0 && m_queue[std::size_t(index)] == tracker)
            m_queue.erase(m_queue.begin() + index);
    }
}

std::size_t CVLAudioFileAnalyzer::buildWaveForm(QByteArray &waveform, std::size_t written, const float *samples,
                                                qint64 numFrames, int numChannels)
{
    const std::size_t capacity = std::size_t(waveform.size()) / 2;
    auto *out = reinterpret_cast<uchar *>(waveform.data());
    for (qint64 start = 0; start < numFrames && written < capacity; start += kBlockFrames) {
        const qint64 end = std::min<qint64>(numFrames, start + kBlockFrames);
        const float peak =
            pf::dsp::peakMagnitude(samples + start * numChannels, std::size_t((end - start) * numChannels));
        const auto value = quint16(std::min(double(peak) * 65535.0, 65535.0));
        out[2 * written] = uchar(value & 0xff);
        out[2 * written + 1] = uchar(value >> 8);
        ++written;
    }
    return written;
}

qint64 CVLAudioFileAnalyzer::maximumWaveformBytesForDuration(double seconds)
{
    const double known =
        std::isfinite(seconds) && seconds > 0 ? std::min(seconds * 1.01 + 1.0, 1e7) : kMaximumReservedSeconds;
    return qint64(2 * valuesFor(qint64(std::ceil(known * kSampleRate))));
}

// One song's analysis, from opening its file to its final status. The steps
// share the reader, the waveform so far and the position in the file.
class CVLAudioFileAnalyzer::Analysis {
public:
    Analysis(CVLAudioFileAnalyzer &analyzer, TrackerRef tracker) : m_analyzer(analyzer), m_tracker(std::move(tracker))
    {
    }
    void run();

private:
    enum class NextRead { Read, Dropped, ShuttingDown };

    bool analyzing() const { return m_tracker->importStatus() == StatusAnalyzing; }
    bool openFile();
    void prepare(bool overwriteBpm);
    void decideTempo(bool overwriteBpm);
    bool readWholeFile();
    NextRead waitForNextRead();
    void failRead(const pf::Error &error);
    bool addRead(const float *samples, qint64 frames);
    void abandonForShutdown();
    void writeFinalWaveform();
    void logUnexpectedLength() const;
    float measuredBpm() const;
    void storeResults();

    CVLAudioFileAnalyzer &m_analyzer;
    const TrackerRef m_tracker;
    QString m_outputPath, m_analysisPath, m_markerPath;
    std::unique_ptr<pf::AudioFileReader> m_reader;
    // Lengths in 44.1 kHz frames, like everything read.
    qint64 m_lengthFrames = 0;
    qint64 m_framesRead = 0;
    double m_playbackDuration = 0;
    // The waveform's bytes as the header's length promises them, and as the
    // whole blocks read so far ask for.
    quint64 m_expectedLength = 0;
    quint64 m_required = 0;
    bool m_needBpm = false, m_needBeat = false;
    std::unique_ptr<pf::dsp::OfflineAnalyzer> m_tempo;
    QByteArray m_waveform;
    std::size_t m_numSamplesWritten = 0;
    float m_lastProgress = 0.0f;
};

void CVLAudioFileAnalyzer::openFileAndAnalyze(const TrackerRef &tracker)
{
    Analysis(*this, tracker).run();
}

void CVLAudioFileAnalyzer::Analysis::run()
{
    const bool overwriteBpm = m_tracker->overwriteBpmValue();
    if (!takeForAnalysis(*m_tracker) || !openFile())
        return;
    prepare(overwriteBpm);
    if (!readWholeFile()) {
        abandonForShutdown();
        return;
    }
    m_tracker->setImportProgress(kFinalProgress);
    m_reader.reset();
    if (analyzing())
        writeFinalWaveform();
    // The final write may have failed the song.
    if (analyzing()) {
        storeResults();
    } else {
        QFile::remove(m_analysisPath);
        m_tracker->setImportStatusObserver({});
    }
}

// A missing file fails the song whatever its status; a file that does not
// open fails it only while it is still being analysed.
bool CVLAudioFileAnalyzer::Analysis::openFile()
{
    m_outputPath = m_tracker->outputPath();
    QString path = QFileInfo(m_outputPath).canonicalFilePath();
    if (path.isEmpty())
        path = m_outputPath;
    if (m_outputPath.isEmpty() || !QFileInfo(path).isFile()) {
        m_tracker->appendSupportText(kFailed + QStringLiteral("(FileNotExist: %1 resolvedURL: %2 outputURL: %3)")
                                                   .arg(m_tracker->persistentIDText(), path, m_outputPath));
        m_tracker->setImportStatus(StatusFailed, m_tracker->missingFileFailedReason());
        return false;
    }
    auto opened = pf::AudioFileReader::open(path, kSampleRate, kChannels);
    if (!opened.ok()) {
        if (analyzing()) {
            m_tracker->appendSupportText(kFailed +
                                         QStringLiteral("(CVLMediaItemImportStatusAnalyzing-Failed to open %1 rc %2)")
                                             .arg(path)
                                             .arg(opened.error().code));
            m_tracker->setImportStatus(StatusFailed, kReasonUnreadable);
        }
        return false;
    }
    m_reader = std::move(opened.value());
    return true;
}

void CVLAudioFileAnalyzer::Analysis::prepare(bool overwriteBpm)
{
    m_analysisPath = m_tracker->analysisPath();
    m_markerPath = m_tracker->markerPath();
    QFile::remove(m_analysisPath);
    if (!m_markerPath.isEmpty()) {
        QFile marker(m_markerPath);
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            PF_LOG(QStringLiteral("Cannot create the marker %1").arg(m_markerPath));
    }

    m_lengthFrames = std::max<qint64>(0, m_reader->lengthFrames());
    const double fileRate = m_reader->fileDescription().sampleRate;
    m_playbackDuration = fileRate > 0 ? double(m_reader->fileDescription().lengthFrames) / fileRate
                                      : double(m_lengthFrames) / kSampleRate;
    m_expectedLength = 2 * valuesFor(m_lengthFrames);
    const quint64 reservedLength =
        std::min<quint64>(m_expectedLength, 2 * valuesFor(qint64(kMaximumReservedSeconds * kSampleRate)));

    decideTempo(overwriteBpm);
    m_waveform = QByteArray(qsizetype(reservedLength), '\0');

    // A status changed elsewhere wakes a paused read to look at it.
    m_tracker->setImportStatusObserver([analyzer = &m_analyzer] {
        std::lock_guard lock(analyzer->m_mutex);
        analyzer->m_analysisCond.broadcast();
    });
}

// The header's duration is stored at once. A song without a tempo (or one
// to measure again) is measured; one missing its beat start or key is given
// the defaults at the end.
void CVLAudioFileAnalyzer::Analysis::decideTempo(bool overwriteBpm)
{
    m_needBpm = overwriteBpm;
    if (analyzing())
        m_tracker->withSongValues([&](SongValues &values) {
            bool changed = false;
            if (values.playbackDuration != m_playbackDuration) {
                values.playbackDuration = m_playbackDuration;
                changed = true;
            }
            if (!values.hasBpm || !(values.bpm > 0))
                m_needBpm = m_needBeat = true;
            if (!values.hasBeatStart || !(values.beatStart > 0))
                m_needBeat = true;
            if (!values.hasKeyIndex || values.keyIndex == -1)
                m_needBeat = true;
            return changed;
        });
    if (m_needBpm || m_needBeat)
        m_tempo = std::make_unique<pf::dsp::OfflineAnalyzer>(kSampleRate, m_playbackDuration);
}

// False when the analyzer shuts down in the middle; a failed read, a failed
// write or a song dropped elsewhere ends the reading as the file's end does,
// the song's status telling which.
bool CVLAudioFileAnalyzer::Analysis::readWholeFile()
{
    std::vector<float> buffer(std::size_t(kReadFrames) * kChannels);
    for (;;) {
        switch (waitForNextRead()) {
        case NextRead::ShuttingDown:
            return false;
        case NextRead::Dropped:
            return true;
        case NextRead::Read:
            break;
        }
        // Only the frames a read returns are looked at: no clearing between reads.
        const auto read = m_reader->readInterleavedFloat(buffer.data(), kReadFrames);
        if (!read.ok()) {
            failRead(read.error());
            return true;
        }
        const qint64 frames = read.value();
        if (frames <= 0 || !addRead(buffer.data(), frames))
            return true;
    }
}

// Paused while disabled; a status changed elsewhere drops the song.
CVLAudioFileAnalyzer::Analysis::NextRead CVLAudioFileAnalyzer::Analysis::waitForNextRead()
{
    for (;;) {
        if (m_analyzer.m_analysisThreadStopped)
            return NextRead::ShuttingDown;
        const unsigned status = m_tracker->importStatus();
        if (status != StatusAnalyzing && status != StatusAnalysisPaused)
            return NextRead::Dropped;
        if (m_analyzer.m_enabled)
            return NextRead::Read;
        m_tracker->setImportStatus(StatusAnalysisPaused);
        {
            std::unique_lock lock(m_analyzer.m_mutex);
            while (!m_analyzer.m_enabled && m_tracker->importStatus() == StatusAnalysisPaused)
                m_analyzer.m_analysisCond.wait(m_analyzer.m_mutex);
        }
        if (m_tracker->importStatus() == StatusAnalysisPaused)
            m_tracker->setImportStatus(StatusAnalyzing);
    }
}

void CVLAudioFileAnalyzer::Analysis::failRead(const pf::Error &error)
{
    PF_LOG(QStringLiteral("Audio file read. %1").arg(error.description()));
    const qint64 rc = error.code;
    if (isInvalidFileError(error)) {
        m_tracker->appendSupportText(
            QStringLiteral("ImportTracker CVLMediaItemImportStatusInvalidFileType(ExtAudioFileRead rc=%1)").arg(rc));
        m_tracker->setImportStatus(StatusInvalidFile);
    } else {
        m_tracker->appendSupportText(kFailed + QStringLiteral("(ExtAudioFileRead-default rc=%1)").arg(rc));
        m_tracker->setImportStatus(StatusFailed, m_tracker->readFailedReason());
    }
}

// False when the growing waveform file could not be written.
bool CVLAudioFileAnalyzer::Analysis::addRead(const float *samples, qint64 frames)
{
    m_required = 2 * (m_numSamplesWritten + quint64(frames / kBlockFrames));
    // A partial last block is a value too: grow for it as well.
    const quint64 needed = 2 * (m_numSamplesWritten + valuesFor(frames));
    if (quint64(m_waveform.size()) < needed)
        m_waveform.resize(qsizetype(needed), '\0');
    m_numSamplesWritten = buildWaveForm(m_waveform, m_numSamplesWritten, samples, frames, kChannels);
    if (m_tempo)
        m_tempo->process(samples, uint32_t(frames), -1);

    const float progress = m_lengthFrames > 0 ? float(double(m_framesRead) / double(m_lengthFrames) * 100.0) : 0.0f;
    if (progress >= m_lastProgress + kProgressStep) {
        // Only the growing view reads these; the final file is the one
        // forced to disk, and the marker tells an interrupted one.
        const pf::Status written = pf::writeFileAtomically(m_analysisPath, m_waveform, pf::Durability::Visible);
        if (!written.ok()) {
            m_tracker->appendSupportText(kFailed +
                                         QStringLiteral("(Could not write waveFormData to analysisURL '%1': %2)")
                                             .arg(m_analysisPath, written.error().description()));
            m_tracker->setImportStatus(StatusFailed);
            return false;
        }
        m_tracker->setImportProgress(progress);
        m_lastProgress = progress;
    }
    m_framesRead += frames;
    return true;
}

// Shutting down: the song waits for its analysis at the next start.
void CVLAudioFileAnalyzer::Analysis::abandonForShutdown()
{
    QFile::remove(m_analysisPath);
    m_tracker->setImportStatusObserver({});
    if (analyzing() || m_tracker->importStatus() == StatusAnalysisPaused)
        m_tracker->setImportStatus(StatusRedoAnalysis);
}

void CVLAudioFileAnalyzer::Analysis::writeFinalWaveform()
{
    if (m_required != m_expectedLength)
        logUnexpectedLength();
    m_waveform.truncate(qsizetype(2 * m_numSamplesWritten));
    const pf::Status written = pf::writeFileAtomically(m_analysisPath, m_waveform);
    if (!written.ok()) {
        m_tracker->appendSupportText(kFailed + QStringLiteral("(Could not write waveFormData2 to analysisURL '%1': %2)")
                                                   .arg(m_analysisPath, written.error().description()));
        m_tracker->setImportStatus(StatusFailed);
    }
}

// A file whose data does not match its header's length is worth a line in
// the crash reporter's log, where there is one.
void CVLAudioFileAnalyzer::Analysis::logUnexpectedLength() const
{
    std::function<void(const QString &)> crashLog;
    {
        std::lock_guard lock(m_analyzer.m_mutex);
        crashLog = m_analyzer.m_crashLog;
    }
    const QString line = QStringLiteral("Expected data length: %1, required: %2, allocated: %3 : %4")
                             .arg(m_expectedLength)
                             .arg(m_required)
                             .arg(m_waveform.size())
                             .arg(QUrl::fromLocalFile(m_outputPath).toString());
    if (crashLog)
        crashLog(line);
    else
        PF_LOG(line);
}

// -1 where no tempo was measured or none was found.
float CVLAudioFileAnalyzer::Analysis::measuredBpm() const
{
    if (!m_tempo || !(m_playbackDuration > kMinimumTempoSeconds))
        return -1.0f;
    const auto results = m_tempo->results(60.0f, 200.0f);
    PF_LOG(QStringLiteral("Bpm is %1, average loudness is %2 db, peak volume is %3 db.")
               .arg(results.bpm)
               .arg(results.averageLoudnessDb)
               .arg(results.peakDb));
    return results.bpm > 0 ? results.bpm : -1.0f;
}

void CVLAudioFileAnalyzer::Analysis::storeResults()
{
    if (!m_markerPath.isEmpty())
        QFile::remove(m_markerPath);
    // The duration read replaces the header's.
    m_playbackDuration = double(m_framesRead) / kSampleRate;
    const float bpm = measuredBpm();
    m_tracker->withSongValues([&](SongValues &values) {
        if (m_needBpm) {
            values.hasBpm = true;
            values.bpm = bpm;
        }
        if (m_needBeat) {
            values.hasBeatStart = true;
            values.beatStart = -1.0f;
            if (!values.hasKeyIndex || values.keyIndex == -1) {
                values.hasKeyIndex = true;
                values.keyIndex = 0;
            }
        }
        if (values.playbackDuration != m_playbackDuration)
            values.playbackDuration = m_playbackDuration;
        return true;
    });
    m_tracker->setImportStatusObserver({});
    m_tracker->setImportStatus(StatusReadyToPlay);
}
