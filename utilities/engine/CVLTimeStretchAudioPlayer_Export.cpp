// The offline export: the song as it is heard, written into a working file.
// A render pulls the export graph while "Process Audio" fills the ring as it
// does when playing; a plain conversion decodes and encodes the song file; a
// copy takes the file as it is when nothing would change it.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "AudioUnit.h"
#include "CVLPlaybackAudioGraph.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "PXStereoSeparation.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kRenderStepFrames = 512;
constexpr uint32_t kConvertStepFrames = 8192;
constexpr int kProcessingWaitMs = 10000;
constexpr auto kBehindSleep = std::chrono::microseconds(7500);
// A render that neither writes a frame nor hears the song move for this long
// will not finish: it ends as failed instead of leaving the user waiting.
constexpr auto kStallLimit = std::chrono::seconds(10);

// Segue's changed-parameter bits: tempo, pitch, file pan, file gain.
constexpr uint64_t kSegueTempo = 1, kSeguePitch = 2, kSegueFilePan = 4, kSegueFileGain = 8;

bool isWorking(int status)
{
    return status == CVLExportStatusRendering || status == CVLExportStatusConverting ||
           status == CVLExportStatusCopying;
}

pf::AudioFileType fileTypeForFormat(quint64 format)
{
    switch (format) {
    case 1:
        return pf::AudioFileType::AIFF;
    case 2:
        return pf::AudioFileType::WAV;
    default:
        return pf::AudioFileType::M4A;
    }
}

// Not a number counts as changed, like any value off its neutral one.
bool differs(float value, float neutral)
{
    return std::isnan(value) || value != neutral;
}

void runInBackground(std::function<void()> work)
{
    pf::DispatchQueue::global(pf::DispatchQueue::Priority::Background)->async(std::move(work));
}

} // namespace

QUrl CVLTimeStretchAudioPlayer::exportFileURL() const
{
    std::lock_guard lock(m_exportFileLock);
    return m_exportFilePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_exportFilePath);
}

// ---- what an export needs ----

quint32 CVLTimeStretchAudioPlayer::exportProcesses()
{
    quint32 flags = 0;
    const QString songExtension = QFileInfo(m_playerURL.toLocalFile()).suffix();
    // The working file takes the format's extension; compared before it exists too.
    const QString targetExtension = exportFileExtensionForFormat(m_exportFileFormat);
    if (fileNeedsConversionForExportWithSrcExtension(songExtension) ||
        songExtension.compare(targetExtension, Qt::CaseInsensitive) != 0)
        flags |= CVLExportProcessConversion;
    if (m_exportBypassProcessing)
        return flags;
    const uint64_t segue = m_segueChangedParamFlags;
    if (differs(m_tempoChange, 0) && !(segue & kSegueTempo))
        flags |= CVLExportProcessTempo;
    if (differs(m_pitchSemiTones, 0) && !(segue & kSeguePitch))
        flags |= CVLExportProcessPitch;
    if (segue & (kSegueTempo | kSeguePitch | kSegueFilePan | kSegueFileGain))
        flags |= CVLExportProcessSegue;
    if (m_exportLoop)
        flags |= CVLExportProcessLoop;
    if (const auto &eq = m_equalizerControllerForMediaEQ;
        eq && !eq->equalizerBypassed() && !eq->equalizerFilters().isEmpty())
        flags |= CVLExportProcessEqualizer;
    if (differs(m_mixerAudioFileInputGain, 1) && !(segue & kSegueFileGain))
        flags |= CVLExportProcessGain;
    if (differs(m_mixerAudioFileInputPan, 0) && !(segue & kSegueFilePan))
        flags |= CVLExportProcessPan;
    const auto input = engine();
    m_exportFileSkipParts = input && input->exportSkipsPartsForRange(m_exportLoop, m_exportStartTime, m_exportEndTime);
    if (m_exportFileSkipParts)
        flags |= CVLExportProcessSkipParts;
    if (input && input->isStereoSeparationEnabled())
        flags |= CVLExportProcessStereoSeparation;
    return flags;
}

// ---- status and progress ----

void CVLTimeStretchAudioPlayer::setExportStatus(int status)
{
    std::lock_guard lock(m_exportStatusLock);
    if (status == m_exportStatus)
        return;
    willChangeValueForKey(Keys::exportStatus);
    // The status's percentage is stored before the status: a thread that sees
    // "completed" without taking the lock must not read the old percentage.
    const int percentage = exportPercentageDoneForStatusAndValue(status, m_exportPercentageDone);
    const bool percentageChanges = percentage != m_exportPercentageDone;
    if (percentageChanges)
        willChangeValueForKey(Keys::exportPercentageDone);
    m_exportPercentageDone = percentage;
    {
        // Under the processing lock: a render loop about to wait on the
        // condition sees the new status or is woken by the broadcast.
        std::lock_guard processLock(m_audioProcessLock);
        m_exportStatus = status;
        m_audioProcessCond.broadcast();
    }
    if (percentageChanges)
        didChangeValueForKey(Keys::exportPercentageDone);
    didChangeValueForKey(Keys::exportStatus);
    pf::NotificationCenter::defaultCenter().post(
        kCVLTimeStretchAudioPlayerExportStatusNotification, this,
        {{QStringLiteral("status"), quint32(m_exportStatus.load())},
         {QStringLiteral("percentage"), qint32(m_exportPercentageDone.load())}});
}

bool CVLTimeStretchAudioPlayer::changeExportPercentageDone(int percentage)
{
    std::lock_guard lock(m_exportStatusLock);
    const int mapped = exportPercentageDoneForStatusAndValue(m_exportStatus, percentage);
    if (mapped == m_exportPercentageDone)
        return false;
    willChangeValueForKey(Keys::exportPercentageDone);
    m_exportPercentageDone = mapped;
    didChangeValueForKey(Keys::exportPercentageDone);
    return true;
}

void CVLTimeStretchAudioPlayer::setExportPercentageDone(int percentage)
{
    std::lock_guard lock(m_exportStatusLock);
    if (!changeExportPercentageDone(percentage))
        return;
    pf::NotificationCenter::defaultCenter().post(
        kCVLTimeStretchAudioPlayerExportStatusNotification, this,
        {{QStringLiteral("status"), quint32(m_exportStatus.load())},
         {QStringLiteral("percentage"), qint32(m_exportPercentageDone.load())}});
}

// ---- the client's steps ----

void CVLTimeStretchAudioPlayer::exportInit()
{
    if (m_exportStatus != CVLExportStatusNone)
        return;
    stop();
    const pf::Result<QString> file = createExportWorkingFile(exportFileExtensionForFormat(m_exportFileFormat));
    if (!file.ok())
        PF_LOG(QStringLiteral("Export working file: %1").arg(file.error().description()));
    {
        std::lock_guard lock(m_exportFileLock);
        m_exportFilePath = file.ok() ? file.value() : QString();
        // Without a working file the export fails when it starts: this is why.
        m_exportFailureReason = file.ok() ? QString() : file.error().localizedDescription();
    }
    m_exportPreinitFrame = std::max<int64_t>(0, m_currentFrame);
    setExportPercentageDone(0);
    setExportStatus(CVLExportStatusInitialized);
    m_exportPreviousMode = m_mode;
    setMode(CVLPlayerMode::Export);
}

void CVLTimeStretchAudioPlayer::exportStart()
{
    std::shared_ptr<CVLTimeStretchAudioPlayer> self;
    {
        std::lock_guard lock(m_exportStatusLock);
        if (m_exportStatus != CVLExportStatusInitialized)
            return;
        self = std::static_pointer_cast<CVLTimeStretchAudioPlayer>(shared_from_this());
        const quint32 flags = exportProcesses();
        if (flags == CVLExportProcessConversion) {
            setExportStatus(CVLExportStatusConverting);
            runInBackground([self] { self->exportConvertToM4A(); });
            return;
        }
        if (flags == 0) {
            setExportStatus(CVLExportStatusCopying);
            runInBackground([self] { self->exportCopyOriginalFile(); });
            return;
        }
        setExportStatus(CVLExportStatusRendering);
    }
    {
        std::lock_guard lock(m_exportReadFailureLock);
        m_exportReadFailure.clear();
        m_exportReadFailed = false;
    }
    // "Process Audio" drops the kit's latency after its reset and flushes the
    // kit at the range's end, so the range is rendered as it stands.
    setCurrentTime(m_exportStartTime);
    if (const auto input = engine()) {
        const double end = m_exportEndTime > 0 ? std::min(m_exportEndTime, m_duration) : m_duration;
        input->setPlaybackRangeTimes(m_exportStartTime, end);
        input->updateNow();
    }
    play();
}

void CVLTimeStretchAudioPlayer::exportCancel()
{
    std::lock_guard lock(m_exportStatusLock);
    const int status = m_exportStatus;
    if (!isWorking(status))
        return;
    setExportStatus(CVLExportStatusCancelled);
    if (status == CVLExportStatusRendering)
        stop();
}

void CVLTimeStretchAudioPlayer::exportCleanup()
{
    if (m_exportStatus == CVLExportStatusNone)
        return;
    exportCancel();
    // The background work finishes with the graph and the file before either goes.
    {
        std::lock_guard work(m_exportWorkLock);
    }
    QString path;
    {
        std::lock_guard lock(m_exportFileLock);
        path = std::exchange(m_exportFilePath, QString());
        m_exportFailureReason.clear();
    }
    if (!path.isEmpty())
        // best effort: a working file left behind is only clutter
        (void)QFile::remove(path);
    if (const auto input = engine()) {
        input->resetControls();
        input->updateNow();
    }
    setExportStatus(CVLExportStatusNone);
    setMode(m_exportPreviousMode);
    setCurrentFrame(m_exportPreinitFrame);
}

void CVLTimeStretchAudioPlayer::exportFileSent()
{
    std::lock_guard lock(m_exportStatusLock);
    if (m_exportStatus == CVLExportStatusCompleted)
        setExportStatus(CVLExportStatusSent);
}

void CVLTimeStretchAudioPlayer::exportCompleted()
{
    endExportWork(CVLExportStatusCompleted);
}

void CVLTimeStretchAudioPlayer::exportFailed(const QString &reason)
{
    // Recursive: the cause is in place before the status that announces it.
    std::lock_guard lock(m_exportStatusLock);
    // The first cause is kept: a later step often fails only because of it.
    QString kept = reason;
    if (isWorking(m_exportStatus)) {
        std::lock_guard file(m_exportFileLock);
        if (m_exportFailureReason.isEmpty())
            m_exportFailureReason = reason;
        else
            kept = m_exportFailureReason;
    }
    endExportWork(CVLExportStatusFailed, kept);
}

bool CVLTimeStretchAudioPlayer::exportIsWorking() const
{
    return isWorking(m_exportStatus);
}

QString CVLTimeStretchAudioPlayer::exportFailureReason() const
{
    std::lock_guard lock(m_exportFileLock);
    return m_exportFailureReason;
}

void CVLTimeStretchAudioPlayer::endExportWork(int status, const QString &reason)
{
    // After a cancel or a cleanup the work's late word changes nothing.
    std::lock_guard lock(m_exportStatusLock);
    const int now = m_exportStatus;
    if (!isWorking(now))
        return;
    if (status == CVLExportStatusFailed)
        PF_LOG(QStringLiteral("Export failed: %1").arg(reason.isEmpty() ? QStringLiteral("no reason given") : reason));
    if (now == CVLExportStatusRendering)
        stop();
    setExportStatus(status);
}

QString CVLTimeStretchAudioPlayer::exportReadFailure() const
{
    std::lock_guard lock(m_exportReadFailureLock);
    return m_exportReadFailure;
}

// ---- rendering ----

int64_t CVLTimeStretchAudioPlayer::exportGraphLatencyFrames() const
{
    const CVLPlaybackAudioGraph *graph = m_exportAudioGraph.get();
    if (!graph || !graph->graph())
        return 0;
    std::vector<pf::AudioUnit *> units = {graph->ioUnit(), graph->mixerUnit(), graph->mediaConverterUnit(),
                                          graph->mediaEqUnit(), graph->mediaMixerUnit()};
    units.insert(units.end(), graph->mediaEffectUnits().begin(), graph->mediaEffectUnits().end());
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    double seconds = 0;
    for (pf::AudioUnit *unit : units) {
        double latency = 0;
        uint32_t size = sizeof latency;
        if (unit &&
            unit->getProperty(pf::UnitProperty::Latency, pf::Scope::Global, 0, &latency, &size) ==
                pf::AudioError::None &&
            latency > 0)
            seconds += latency;
    }
    return int64_t(std::llround(seconds * kFramesPerSecond));
}

// What a render keeps from one step of the export graph to the next.
struct CVLTimeStretchAudioPlayer::ExportRender {
    pf::AudioUnit *io = nullptr;
    std::unique_ptr<pf::AudioFileWriter> writer;
    std::vector<float> left = std::vector<float>(kRenderStepFrames);
    std::vector<float> right = std::vector<float>(kRenderStepFrames);
    pf::AudioBufferList list;
    pf::AudioTimeStamp stamp;
    int64_t startFrame = 0;
    double span = 0;      // the range's song frames, for the progress
    int64_t leaveOut = 0; // what the graph's own units hold back
    int64_t framesPassed = 0;
    uint32_t step = kRenderStepFrames;
    bool drained = false;
    // Where the range ends, in rendered frames, once the ring is complete:
    // its frames and those the stereo separation holds (-1 until then).
    int64_t endAt = -1;
    QString error; // why the render failed, when it did
};

bool CVLTimeStretchAudioPlayer::waitForExportPlaying(QString *failure)
{
    std::unique_lock lock(m_audioProcessLock);
    const auto deadline = std::chrono::steady_clock::now() + kStallLimit;
    // Wait until "Process Audio" plays; a song that failed to open fails the export.
    while (m_exportStatus == CVLExportStatusRendering) {
        const int status = m_status;
        if (status == CVLAudioPlayerStatusNone || status == CVLAudioPlayerStatusOpenFailed) {
            *failure = QStringLiteral("the song file is not open");
            return false;
        }
        if (status == CVLAudioPlayerStatusOpening || status == CVLAudioPlayerStatusReady ||
            status == CVLAudioPlayerStatusPaused || status == CVLAudioPlayerStatusStopped) {
            if (std::chrono::steady_clock::now() >= deadline) {
                *failure = QStringLiteral("the player did not start playing (status %1)").arg(status);
                return false;
            }
            // a timeout is expected: the loop checks again
            (void)m_audioProcessCond.waitMs(m_audioProcessLock, kProcessingWaitMs);
        } else {
            break;
        }
    }
    return m_exportStatus == CVLExportStatusRendering;
}

bool CVLTimeStretchAudioPlayer::openExportRender(ExportRender &render, QString *failure)
{
    render.io = m_exportAudioGraph ? m_exportAudioGraph->ioUnit() : nullptr;
    pf::StreamDescription client;
    uint32_t formatSize = sizeof client;
    if (!render.io ||
        render.io->getProperty(pf::UnitProperty::StreamFormat, pf::Scope::Output, 0, &client, &formatSize) !=
            pf::AudioError::None ||
        client.sampleRate != kFramesPerSecond || client.channels != 2 || !client.isFloat() ||
        !client.isNonInterleaved()) {
        *failure = QStringLiteral("the export graph gives no stereo float output");
        return false;
    }
    auto created = pf::AudioFileWriter::create(exportFileURL().toLocalFile(), fileTypeForFormat(m_exportFileFormat),
                                               exportBitRateForIndex(m_exportBitRate));
    if (!created.ok()) {
        *failure = QStringLiteral("the working file could not be made: %1").arg(created.error().description());
        return false;
    }
    render.writer = std::move(created.value());
    render.list.count = 2;
    render.list.buffers[0].data = render.left.data();
    render.list.buffers[1].data = render.right.data();
    render.stamp.sampleTime = 0.0;
    render.stamp.flags = pf::TimeStampFlag::SampleTimeValid;
    const auto input = engine();
    render.startFrame = input ? input->playbackStartFrame() : 0;
    const int64_t endFrame = input && input->playbackEndFrame() >= 0 ? input->playbackEndFrame() : m_fileLengthInFrames;
    render.span = double(endFrame - render.startFrame);
    render.leaveOut = exportGraphLatencyFrames();
    return true;
}

CVLTimeStretchAudioPlayer::ExportStep CVLTimeStretchAudioPlayer::nextExportStep(ExportRender &render)
{
    // The first render after a reset primes the stereo separation with
    // several pulls of the chain: they all find audio, or silence would be
    // slipped in before the song.
    uint32_t need = kRenderStepFrames;
    if (render.framesPassed == 0 && m_stereoSeparationEffect) {
        const uint32_t priming = m_stereoSeparationEffect->primingFrames();
        need = ((priming + kRenderStepFrames - 1) / kRenderStepFrames + 1) * kRenderStepFrames;
    }
    bool playing, behind;
    {
        std::lock_guard lock(m_audioProcessLock);
        playing = m_isPlaying;
        const int status = m_status;
        // The end is dispatched a moment before its last block enters the
        // ring: until the thread has committed it, the ring is not complete.
        const bool endPending = status == CVLAudioPlayerStatusStopPending || status == CVLAudioPlayerStatusEndPending;
        behind = status == CVLAudioPlayerStatusPlaying ||
                 (endPending && m_processAudioThreadState == CVLProcessAudioThreadStateProcessing);
    }
    // Counted only after the state was read: a count taken before could
    // miss the thread's last blocks.
    const uint32_t ready = m_circularAudioBuffer->framesQueued(std::max(render.step, need));
    render.step = kRenderStepFrames;
    if (ready >= need)
        return ExportStep::Write;
    if (behind) {
        // "Process Audio" is behind: give it time rather than spin.
        return ExportStep::Wait;
    }
    // The ring is complete. Its last frames and what the stereo separation
    // holds go out in whole steps, the last one cut where the range ends: a
    // shorter pull found the separation between two of its blocks, which
    // pulled the chain again and counted that silence as held, so that
    // much silence followed the song (some 320 frames at half tempo).
    if (render.endAt < 0)
        render.endAt = render.framesPassed +
                       int64_t(m_circularAudioBuffer->framesQueued(std::numeric_limits<uint32_t>::max())) +
                       m_stereoSeparationLeadFrames;
    if (render.framesPassed < render.endAt)
        return ExportStep::Write;
    return nextExportTailStep(render, playing);
}

CVLTimeStretchAudioPlayer::ExportStep CVLTimeStretchAudioPlayer::nextExportTailStep(ExportRender &render, bool playing)
{
    // Everything is written; what remains is hearing the end.
    if (!playing)
        return ExportStep::Done;
    if (render.drained) {
        render.drained = false;
        return ExportStep::Wait;
    }
    // These renders only move the heard position on to the end.
    render.drained = true;
    render.step = kRenderStepFrames;
    return ExportStep::RenderOnly;
}

bool CVLTimeStretchAudioPlayer::renderExportStep(ExportRender &render, bool write, QString *failure)
{
    const uint32_t step = render.step;
    CVLTimeStretchAudioPlayer::resetAudioBufferListSizes(&render.list, step);
    pf::AudioRenderFlags flags = 0;
    if (const pf::AudioStatus rendered = render.io->render(&flags, &render.stamp, 0, step, &render.list);
        rendered != pf::AudioError::None) {
        *failure = QStringLiteral("the export graph failed to render (status %1)").arg(rendered);
        return false;
    }
    if (write) {
        const int64_t skip = std::clamp<int64_t>(render.leaveOut - render.framesPassed, 0, step);
        const int64_t keep =
            render.endAt >= 0 ? std::clamp<int64_t>(render.endAt - render.framesPassed, 0, step) : int64_t(step);
        if (skip < keep) {
            const float *channels[2] = {render.left.data() + skip, render.right.data() + skip};
            if (const pf::Status written = render.writer->write(channels, keep - skip); !written.ok()) {
                *failure =
                    QStringLiteral("the working file could not be written: %1").arg(written.error().description());
                return false;
            }
        }
        render.framesPassed += step;
        const int64_t done = m_currentFrame - render.startFrame;
        if (done > 0 && render.span > 0)
            setExportPercentageDone(int(double(done) * 100.0 / render.span));
    }
    render.stamp.sampleTime += step;
    return true;
}

void CVLTimeStretchAudioPlayer::doExport()
{
    // The render counts as running until just before its end is announced:
    // whoever hears the end may start the next export at once, and a start
    // that still found this one running would be dropped and never render.
    struct Ended {
        std::atomic<bool> &running;
        bool released = false;
        void release()
        {
            if (!std::exchange(released, true))
                running = false;
        }
        ~Ended() { release(); }
    } ended{m_exportRenderRunning};
    std::unique_lock work(m_exportWorkLock);
    if (QString failure; !waitForExportPlaying(&failure)) {
        work.unlock();
        ended.release();
        if (!failure.isEmpty())
            exportFailed(failure);
        return;
    }
    ExportRender render;
    QString failure;
    if (!openExportRender(render, &failure)) {
        finishExportRender(render, work, failure);
        ended.release();
        return announceExportEnd(failure);
    }
    auto lastProgress = std::chrono::steady_clock::now();
    int64_t writtenSeen = 0, heardSeen = m_currentFrame;
    while (m_exportStatus == CVLExportStatusRendering) {
        if (m_exportReadFailed) {
            failure = exportReadFailure();
            break;
        }
        const ExportStep next = nextExportStep(render);
        if (next == ExportStep::Done || m_exportStatus != CVLExportStatusRendering)
            break;
        if (next == ExportStep::Wait)
            std::this_thread::sleep_for(kBehindSleep);
        else if (!renderExportStep(render, next == ExportStep::Write, &failure))
            break;
        const auto now = std::chrono::steady_clock::now();
        const int64_t heard = m_currentFrame;
        if (render.framesPassed != writtenSeen || heard != heardSeen) {
            writtenSeen = render.framesPassed;
            heardSeen = heard;
            lastProgress = now;
        } else if (now - lastProgress >= kStallLimit) {
            failure = QStringLiteral("no progress for %1 s at %2 s of the song (player status %3)")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(kStallLimit).count())
                          .arg(double(heard) / kFramesPerSecond, 0, 'f', 2)
                          .arg(m_status.load());
            break;
        }
    }
    // A read that fell short while the last steps ran still fails the render.
    if (failure.isEmpty() && m_exportReadFailed)
        failure = exportReadFailure();
    finishExportRender(render, work, failure);
    ended.release();
    announceExportEnd(failure);
}

void CVLTimeStretchAudioPlayer::finishExportRender(ExportRender &render, std::unique_lock<std::mutex> &work,
                                                   QString &failure)
{
    // A cancelled or failed render keeps nothing; the rest is completed and moved into place.
    if (render.writer) {
        if (failure.isEmpty() && m_exportStatus == CVLExportStatusRendering) {
            if (const pf::Status finished = render.writer->finish(); !finished.ok())
                failure = QStringLiteral("the file could not be finished: %1").arg(finished.error().description());
        } else {
            render.writer->cancel();
        }
    }
    work.unlock();
}

void CVLTimeStretchAudioPlayer::announceExportEnd(const QString &failure)
{
    if (failure.isEmpty())
        exportCompleted();
    else
        exportFailed(failure);
}

// ---- converting and copying ----

void CVLTimeStretchAudioPlayer::exportConvertToM4A()
{
    std::unique_lock work(m_exportWorkLock);
    if (m_exportStatus != CVLExportStatusConverting)
        return; // cleaned up before it began
    const auto finishWith = [this, &work](const QString &failure) {
        work.unlock();
        if (failure.isEmpty())
            exportCompleted();
        else
            exportFailed(failure);
    };
    auto reader = pf::AudioFileReader::open(m_playerURL.toLocalFile(), kFramesPerSecond, 2);
    if (!reader.ok())
        return finishWith(QStringLiteral("the song file could not be opened: %1").arg(reader.error().description()));
    auto created = pf::AudioFileWriter::create(exportFileURL().toLocalFile(), fileTypeForFormat(m_exportFileFormat),
                                               exportBitRateForIndex(m_exportBitRate));
    if (!created.ok())
        return finishWith(QStringLiteral("the working file could not be made: %1").arg(created.error().description()));
    std::unique_ptr<pf::AudioFileWriter> writer = std::move(created.value());
    std::vector<float> left(kConvertStepFrames), right(kConvertStepFrames);
    float *channels[2] = {left.data(), right.data()};
    const int64_t declared = reader.value()->lengthFrames();
    const int64_t length = m_fileLengthInFrames > 0 ? m_fileLengthInFrames : declared;
    int64_t total = 0;
    QString failure;
    qint64 got = 1;
    while (got > 0 && m_exportStatus == CVLExportStatusConverting) {
        const auto read = reader.value()->readFloat(channels, kConvertStepFrames);
        if (!read.ok()) {
            failure = QStringLiteral("the song file could not be read at %1 s: %2")
                          .arg(double(total) / kFramesPerSecond, 0, 'f', 2)
                          .arg(read.error().description());
            break;
        }
        got = read.value();
        if (got > 0) {
            if (const pf::Status written = writer->write(channels, got); !written.ok()) {
                failure =
                    QStringLiteral("the working file could not be written: %1").arg(written.error().description());
                break;
            }
        }
        total += got;
        if (length > 0)
            setExportPercentageDone(int(double(total) * 100.0 / double(length)));
    }
    // The reader's length is the file's own: ending before it means a damaged or cut file.
    if (failure.isEmpty() && m_exportStatus == CVLExportStatusConverting && total < declared)
        failure = QStringLiteral("the song file ends at %1 s, before its length of %2 s: it is damaged or cut short")
                      .arg(double(total) / kFramesPerSecond, 0, 'f', 2)
                      .arg(double(declared) / kFramesPerSecond, 0, 'f', 2);
    if (failure.isEmpty() && m_exportStatus == CVLExportStatusConverting) {
        if (const pf::Status finished = writer->finish(); !finished.ok())
            failure = QStringLiteral("the file could not be finished: %1").arg(finished.error().description());
    } else {
        writer->cancel();
    }
    finishWith(failure);
}

void CVLTimeStretchAudioPlayer::exportCopyOriginalFile()
{
    std::unique_lock work(m_exportWorkLock);
    if (m_exportStatus != CVLExportStatusCopying)
        return; // cleaned up before it began
    const QString source = m_playerURL.toLocalFile();
    QString extension = QFileInfo(source).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("m4a");
    QString error;
    // A fresh private working file with the song's extension takes the place of the first.
    const pf::Result<QString> file = createExportWorkingFile(extension);
    QString target;
    if (file.ok()) {
        target = file.value();
        QString previous;
        {
            std::lock_guard lock(m_exportFileLock);
            previous = std::exchange(m_exportFilePath, target);
            m_exportFailureReason.clear(); // the first working file's trouble is over
        }
        if (!previous.isEmpty() && previous != target)
            // best effort: a working file left behind is only clutter
            (void)QFile::remove(previous);
        QFile in(source), out(target);
        if (!in.open(QIODevice::ReadOnly))
            error = in.errorString();
        else if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            error = out.errorString();
        while (error.isEmpty()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty()) {
                if (in.error() != QFile::NoError)
                    error = in.errorString();
                break;
            }
            if (out.write(chunk) != chunk.size())
                error = out.errorString();
        }
        if (error.isEmpty() && !out.flush())
            error = out.errorString();
    } else {
        error = file.error().description();
    }
    work.unlock();
    if (error.isEmpty()) {
        exportCompleted();
        return;
    }
    PF_LOG(QStringLiteral("Export copy failed: %1").arg(error));
    exportFailed(QStringLiteral("the song file could not be copied: %1").arg(error));
}
