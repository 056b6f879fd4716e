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
    return frames <= 0 ? 0 : quint64((frames + CVLAudioFileAnalyzer::kBlockFrames - 1) / CVLAudioFileAnalyzer::kBlockFrames);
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
        const float peak = pf::dsp::peakMagnitude(samples + start * numChannels, std::size_t((end - start) * numChannels));
        const auto value = quint16(std::min(double(peak) * 65535.0, 65535.0));
        out[2 * written] = uchar(value & 0xff);
        out[2 * written + 1] = uchar(value >> 8);
        ++written;
    }
    return written;
}

// Kept as one read loop: the waveform blocks, the tempo feed, progress and
// the pause between reads all work on the same buffer and position.
void CVLAudioFileAnalyzer::openFileAndAnalyze(const TrackerRef &tracker)
{
    const bool overwriteBpmValue = tracker->overwriteBpmValue();
    switch (tracker->importStatus()) {
    case StatusNeedsAnalysis:
    case StatusRedoAnalysis:
        tracker->setImportStatus(StatusAnalyzing);
        break;
    case StatusAnalyzing:
    case StatusAnalysisPaused:
        break;
    default:
        return;
    }
    const auto analyzing = [&] { return tracker->importStatus() == StatusAnalyzing; };

    const QString outputPath = tracker->outputPath();
    QString path = QFileInfo(outputPath).canonicalFilePath();
    if (path.isEmpty())
        path = outputPath;
    if (outputPath.isEmpty() || !QFileInfo(path).isFile()) {
        tracker->appendSupportText(kFailed + QStringLiteral("(FileNotExist: %1 resolvedURL: %2 outputURL: %3)")
                                                 .arg(tracker->persistentIDText(), path, outputPath));
        tracker->setImportStatus(StatusFailed, tracker->missingFileFailedReason());
        return;
    }
    auto opened = pf::AudioFileReader::open(path, kSampleRate, kChannels);
    if (!opened.ok()) {
        if (analyzing()) {
            tracker->appendSupportText(kFailed + QStringLiteral("(CVLMediaItemImportStatusAnalyzing-Failed to open %1 rc %2)")
                                                     .arg(path)
                                                     .arg(opened.error().code));
            tracker->setImportStatus(StatusFailed, kReasonUnreadable);
        }
        return;
    }
    std::unique_ptr<pf::AudioFileReader> reader = std::move(opened.value());

    const QString analysisPath = tracker->analysisPath();
    const QString markerPath = tracker->markerPath();
    QFile::remove(analysisPath);
    if (!markerPath.isEmpty()) {
        QFile marker(markerPath);
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            PF_LOG(QStringLiteral("Cannot create the marker %1").arg(markerPath));
    }

    // Lengths in 44.1 kHz frames, like everything read below.
    const qint64 lengthFrames = std::max<qint64>(0, reader->lengthFrames());
    const double fileRate = reader->fileDescription().sampleRate;
    double playbackDuration = fileRate > 0 ? double(reader->fileDescription().lengthFrames) / fileRate
                                           : double(lengthFrames) / kSampleRate;
    const quint64 expectedLength = 2 * valuesFor(lengthFrames);
    const quint64 reservedLength =
        std::min<quint64>(expectedLength, 2 * valuesFor(qint64(kMaximumReservedSeconds * kSampleRate)));

    bool needBpm = overwriteBpmValue, needBeat = false;
    if (analyzing())
        tracker->withSongValues([&](SongValues &values) {
            bool changed = false;
            if (values.playbackDuration != playbackDuration) {
                values.playbackDuration = playbackDuration;
                changed = true;
            }
            if (!values.hasBpm || !(values.bpm > 0))
                needBpm = needBeat = true;
            if (!values.hasBeatStart || !(values.beatStart > 0))
                needBeat = true;
            if (!values.hasKeyIndex || values.keyIndex == -1)
                needBeat = true;
            return changed;
        });
    std::unique_ptr<pf::dsp::OfflineAnalyzer> tempo;
    if (needBpm || needBeat)
        tempo = std::make_unique<pf::dsp::OfflineAnalyzer>(kSampleRate, playbackDuration);

    QByteArray waveform(qsizetype(reservedLength), '\0');
    std::size_t numSamplesWritten = 0;

    tracker->setImportStatusObserver([this] {
        std::lock_guard lock(m_mutex);
        m_analysisCond.broadcast();
    });

    std::vector<float> buffer(std::size_t(kReadFrames) * kChannels);
    float last = 0.0f;
    qint64 framesRead = 0;
    quint64 required = 0;
    bool failed = false, aborted = false;
    for (;;) {
        // Paused while disabled; a status changed elsewhere drops the song.
        bool stop = false;
        for (;;) {
            if (m_analysisThreadStopped) {
                aborted = stop = true;
                break;
            }
            const unsigned status = tracker->importStatus();
            if (status != StatusAnalyzing && status != StatusAnalysisPaused) {
                stop = true;
                break;
            }
            if (m_enabled)
                break;
            tracker->setImportStatus(StatusAnalysisPaused);
            {
                std::unique_lock lock(m_mutex);
                while (!m_enabled && tracker->importStatus() == StatusAnalysisPaused)
                    m_analysisCond.wait(m_mutex);
            }
            if (tracker->importStatus() == StatusAnalysisPaused)
                tracker->setImportStatus(StatusAnalyzing);
        }
        if (stop)
            break;

        std::fill(buffer.begin(), buffer.end(), 0.0f);
        const auto read = reader->readInterleavedFloat(buffer.data(), kReadFrames);
        if (!read.ok()) {
            PF_LOG(QStringLiteral("Audio file read. %1").arg(read.error().description()));
            const qint64 rc = read.error().code;
            if (isInvalidFileError(read.error())) {
                tracker->appendSupportText(
                    QStringLiteral("ImportTracker CVLMediaItemImportStatusInvalidFileType(ExtAudioFileRead rc=%1)").arg(rc));
                tracker->setImportStatus(StatusInvalidFile);
            } else {
                tracker->appendSupportText(kFailed + QStringLiteral("(ExtAudioFileRead-default rc=%1)").arg(rc));
                tracker->setImportStatus(StatusFailed, tracker->readFailedReason());
            }
            failed = true;
            break;
        }
        const qint64 frames = read.value();
        if (frames <= 0)
            break;
        required = 2 * (numSamplesWritten + quint64(frames / kBlockFrames));
        // A partial last block is a value too: grow for it as well.
        const quint64 needed = 2 * (numSamplesWritten + valuesFor(frames));
        if (quint64(waveform.size()) < needed)
            waveform.resize(qsizetype(needed), '\0');
        numSamplesWritten = buildWaveForm(waveform, numSamplesWritten, buffer.data(), frames, kChannels);
        if (tempo)
            tempo->process(buffer.data(), uint32_t(frames), -1);

        const float progress = lengthFrames > 0 ? float(double(framesRead) / double(lengthFrames) * 100.0) : 0.0f;
        if (progress >= last + kProgressStep) {
            // Only the growing view reads these; the final file is the one
            // forced to disk, and the marker tells an interrupted one.
            const pf::Status written = pf::writeFileAtomically(analysisPath, waveform, pf::Durability::Visible);
            if (!written.ok()) {
                tracker->appendSupportText(kFailed + QStringLiteral("(Could not write waveFormData to analysisURL '%1': %2)")
                                                         .arg(analysisPath, written.error().description()));
                tracker->setImportStatus(StatusFailed);
                failed = true;
                break;
            }
            tracker->setImportProgress(progress);
            last = progress;
        }
        framesRead += frames;
    }
    (void)failed;

    if (aborted) {
        // Shutting down: the song waits for its analysis at the next start.
        QFile::remove(analysisPath);
        tracker->setImportStatusObserver({});
        if (analyzing() || tracker->importStatus() == StatusAnalysisPaused)
            tracker->setImportStatus(StatusRedoAnalysis);
        return;
    }
    tracker->setImportProgress(kFinalProgress);
    reader.reset();
    if (analyzing()) {
        if (required != expectedLength) {
            std::function<void(const QString &)> crashLog;
            {
                std::lock_guard lock(m_mutex);
                crashLog = m_crashLog;
            }
            const QString line = QStringLiteral("Expected data length: %1, required: %2, allocated: %3 : %4")
                                     .arg(expectedLength)
                                     .arg(required)
                                     .arg(waveform.size())
                                     .arg(QUrl::fromLocalFile(outputPath).toString());
            if (crashLog)
                crashLog(line);
            else
                PF_LOG(line);
        }
        waveform.truncate(qsizetype(2 * numSamplesWritten));
        const pf::Status written = pf::writeFileAtomically(analysisPath, waveform);
        if (!written.ok()) {
            tracker->appendSupportText(kFailed + QStringLiteral("(Could not write waveFormData2 to analysisURL '%1': %2)")
                                                     .arg(analysisPath, written.error().description()));
            tracker->setImportStatus(StatusFailed);
        }
    }

    if (analyzing()) {
        if (!markerPath.isEmpty())
            QFile::remove(markerPath);
        playbackDuration = double(framesRead) / kSampleRate;
        float bpm = -1.0f;
        if (tempo && playbackDuration > kMinimumTempoSeconds) {
            const auto results = tempo->results(60.0f, 200.0f);
            PF_LOG(QStringLiteral("Bpm is %1, average loudness is %2 db, peak volume is %3 db.")
                       .arg(results.bpm)
                       .arg(results.averageLoudnessDb)
                       .arg(results.peakDb));
            if (results.bpm > 0)
                bpm = results.bpm;
        }
        tracker->withSongValues([&](SongValues &values) {
            if (needBpm) {
                values.hasBpm = true;
                values.bpm = bpm;
            }
            if (needBeat) {
                values.hasBeatStart = true;
                values.beatStart = -1.0f;
                if (!values.hasKeyIndex || values.keyIndex == -1) {
                    values.hasKeyIndex = true;
                    values.keyIndex = 0;
                }
            }
            if (values.playbackDuration != playbackDuration)
                values.playbackDuration = playbackDuration;
            return true;
        });
        tracker->setImportStatusObserver({});
        tracker->setImportStatus(StatusReadyToPlay);
    } else {
        QFile::remove(analysisPath);
        tracker->setImportStatusObserver({});
    }
}
