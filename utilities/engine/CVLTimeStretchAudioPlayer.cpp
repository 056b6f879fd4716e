/*
 * Creates the player, opens songs, runs playback, pauses and fades, and tells observers what
 * changed. Opening a song settles its length from a cached text file or from the reader, then
 * waits for the processing thread to reset its pipeline. Playing seeks to the heard position, lets
 * that thread fill the ring, and only then starts the graph; an export is pulled by a background
 * render loop instead. The threads share status, fades and position through m_audioProcessLock:
 * methods that assert the lock need the caller to hold it, and those ending in AndUnlock can
 * release it. Status changes are announced later, on the main thread.
 */
#include "CVLTimeStretchAudioPlayer.h"

#include "AtomicFile.h"
#include "CVLDevice.h"
#include "CVLFXList.h"
#include "CVLFileManager.h"
#include "CVLKVOManager.h"
#include "CVLPlaybackAudioGraph.h"
#include "ConverterUnit.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Log.h"
#include "NotificationCenter.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace {

// The keys the player announces itself; "audioFileMono" names no property and
// is only kept out of automatic announcement.
const QStringList &handAnnouncedKeys()
{
    using Keys = CVLTimeStretchAudioPlayer::Keys;
    // A key in this list is refused automatic announcement, so its observers depend on explicit
    // willChange and didChange calls around each change.
    static const QStringList keys = {
        Keys::mode,
        Keys::silenceMode,
        Keys::fadeStatus,
        Keys::currentFrame,
        Keys::currentTime,
        Keys::status,
        Keys::outputDeviceLatencyFrames,
        Keys::audioQuality,
        Keys::pitchSemiTones,
        Keys::tempoChange,
        Keys::tempoFactor,
        Keys::playbackRate,
        Keys::mixerAudioFileInputGain,
        Keys::mixerAudioFileInputPan,
        Keys::audioFilePanMode,
        Keys::audioFileMono,
        Keys::exportStatus,
        Keys::exportPercentageDone,
        Keys::userIsScrubbing,
        Keys::userScrubAction,
        Keys::outputPlayheadAction,
        Keys::playheadAction,
        Keys::playheadActionFrame,
        Keys::deviceBufferFrames,
        Keys::fileLengthInFrames,
        Keys::duration,
    };
    return keys;
}

// A pending stop or end still counts as playing: isPlaying stays true and fadeOut is still
// accepted until the status moves on.
bool playsIn(int status)
{
    return status == CVLAudioPlayerStatusPlaying || status == CVLAudioPlayerStatusStopPending ||
           status == CVLAudioPlayerStatusEndPending;
}

// The statuses play() may start from. None, opening and a failed opening are left out, and so are
// the playing ones, so a second play() during playback returns at once.
bool readyIn(int status)
{
    return status == CVLAudioPlayerStatusReady || status == CVLAudioPlayerStatusPaused ||
           status == CVLAudioPlayerStatusStopReached || status == CVLAudioPlayerStatusEndReached ||
           status == CVLAudioPlayerStatusStopped;
}

// Rounds to the nearest frame instead of cutting off, so a duration computed as frames /
// kFramesPerSecond turns back into the same frame count despite floating-point error.
int64_t framesForSeconds(double seconds)
{
    return int64_t(std::llround(seconds * CVLTimeStretchAudioPlayer::kFramesPerSecond));
}

} // namespace

// Adds the player's keys to those of the base class, once, on first use. An entry with a second
// function can also be written by key; one with a getter alone is there for reading.
const pf::KeyTable &CVLTimeStretchAudioPlayer::classKeyTable()
{
    using P = CVLTimeStretchAudioPlayer;
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(Keys::status, &P::status)
            .add(Keys::outputDeviceLatencyFrames, &P::outputDeviceLatencyFrames)
            .add(Keys::playbackDelayTime, &P::playbackDelayTime)
            .add(Keys::playbackDelayTimeRemaining, &P::playbackDelayTimeRemaining)
            .add(Keys::playbackDelayIsLoopDelay, &P::playbackDelayIsLoopDelay)
            .add(Keys::isPlaying, &P::isPlaying)
            .add(Keys::playingMode, &P::playingMode)
            .add(Keys::fadeStatus, &P::fadeStatus)
            .add(Keys::audioQuality, &P::audioQuality)
            .add(Keys::tempoChange, &P::tempoChange)
            .add(Keys::tempoFactor, &P::tempoFactor)
            .add(Keys::playbackRate, &P::playbackRate)
            .add(Keys::pitchSemiTones, &P::pitchSemiTones)
            .add(Keys::outputTempoChange, &P::outputTempoChange, &P::setOutputTempoChange)
            .add(Keys::outputTempoFactor, &P::outputTempoFactor, &P::setOutputTempoFactor)
            .add(Keys::outputPlaybackRate, &P::outputPlaybackRate, &P::setOutputPlaybackRate)
            .add(Keys::outputPitchSemiTones, &P::outputPitchSemiTones, &P::setOutputPitchSemiTones)
            .add(Keys::fileLengthInFrames, &P::fileLengthInFrames)
            .add(Keys::duration, &P::duration)
            .add(Keys::currentFrame, &P::currentFrame)
            .add(Keys::currentTime, &P::currentTime)
            .add(Keys::userScrubAction, &P::userScrubAction)
            .add(Keys::userIsScrubbing, &P::userIsScrubbing)
            .add(Keys::playheadAction, &P::playheadAction)
            .add(Keys::playheadActionFrame, &P::playheadActionFrame)
            .add(Keys::outputPlayheadAction, &P::outputPlayheadAction)
            .add(Keys::outputPlayheadActionTime, &P::outputPlayheadActionTime, &P::setOutputPlayheadActionTime)
            .add(Keys::mode, &P::mode)
            .add(Keys::silenceMode, &P::silenceMode)
            .add(Keys::mixerAudioFileInputGain, &P::mixerAudioFileInputGain)
            .add(Keys::mixerAudioFileInputPan, &P::mixerAudioFileInputPan)
            .add(Keys::audioFilePanMode, &P::audioFilePanMode)
            .add(Keys::mixerLineInputGain, &P::mixerLineInputGain)
            .add(Keys::mixerLineInputPan, &P::mixerLineInputPan)
            .add(Keys::lineInputPanMode, &P::lineInputPanMode)
            .add(Keys::mixerOutputGain, &P::mixerOutputGain)
            .add(Keys::outputFileGain, &P::outputFileGain, &P::setOutputFileGain)
            .add(Keys::outputFilePan, &P::outputFilePan, &P::setOutputFilePan);
    return table;
}

// A key has to pass both tests: it is not announced by hand here, and the base class also allows
// automatic announcement.
bool CVLTimeStretchAudioPlayer::automaticallyNotifiesObserversForKey(const QString &key) const
{
    return !handAnnouncedKeys().contains(key) && pf::Object::automaticallyNotifiesObserversForKey(key);
}

// An action outside 0 to 7 reads as "Stop" and never indexes past the table: 6 gives "Jump", 8
// gives "Stop".
QString CVLTimeStretchAudioPlayer::stringForPlayheadAction(uint64_t action)
{
    static const char *const names[] = {"Stop",          "Play",        "Scrubbing", "Scrolling",
                                        "End Scrolling", "JumpPending", "Jump",      "Tempo"};
    return QString::fromLatin1(action < 8 ? names[action] : names[0]);
}

// Any quality but Best gets the light range, in percent of tempo change.
CVLTimeStretchAudioPlayer::ValueRange CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality quality)
{
    const pf::TempoRange range =
        quality == CVLAudioQuality::Best ? pf::TempoChange::kFullRange : pf::TempoChange::kLightRange;
    return {range.minPercent, range.maxPercent};
}

// In semitones, so 12 is one octave either way. With Best, a device class of 4 gives 24.9 and a
// class of 3 gives 12.9.
CVLTimeStretchAudioPlayer::ValueRange CVLTimeStretchAudioPlayer::pitchSemiTonesRangeForQuality(CVLAudioQuality quality)
{
    if (quality != CVLAudioQuality::Best)
        return {-12.0, 12.0};
    // The wide range needs a device class above 3; a desktop always has it.
    return CVLDevice::sharedDevice()->deviceClass() > 3 ? ValueRange{-24.9, 24.9} : ValueRange{-12.9, 12.9};
}

// ---- creation and teardown ----

CVLTimeStretchAudioPlayer::CVLTimeStretchAudioPlayer() = default;

std::shared_ptr<CVLTimeStretchAudioPlayer> CVLTimeStretchAudioPlayer::init()
{
    return initWithURL(QUrl());
}

// The work is done in setup() and not in the constructor because announceOnMainThread relies on
// weak_from_this, which is empty until a shared pointer owns the object. A failed setup drops the
// half-built player and answers null.
std::shared_ptr<CVLTimeStretchAudioPlayer> CVLTimeStretchAudioPlayer::initWithURL(const QUrl &url)
{
    auto player = std::make_shared<CVLTimeStretchAudioPlayer>();
    return player->setup(url) ? player : nullptr;
}

// Answers false only when an audio buffer, an effect state or a ring cannot be had. A graph, song
// or notification thread that fails to open or start still leaves a usable object, so callers have
// to look at the status as well.
bool CVLTimeStretchAudioPlayer::setup(const QUrl &url)
{
    m_userScrubAction = CVLPlayheadActionPlay;
    for (auto *queue : {&m_playbackSegmentsFreeList, &m_playbackSegmentsToProcess, &m_playbackFileReadSegments,
                        &m_playbackProcessingSegments, &m_playbackBufferingSegments, &m_playbackOutputSegments,
                        &m_playbackCallbackSegments})
        *queue = CVLQueue::queue();
    {
        std::lock_guard lock(m_audioProcessLock);
        for (int i = 0; i < kInitialSegmentNodes; ++i)
            m_playbackSegmentsFreeList->pushNode(CVLAudioSegmentNode::node());
    }
    m_kvoManager = std::make_shared<CVLKVOManager>();
    m_inputEffects = CVLFXList::initWithSampleRate(float(kFramesPerSecond));
    m_mediaEffects = CVLFXList::initWithSampleRate(float(kFramesPerSecond));
    // Both chains with their old and new effects: a change of either may add or
    // remove an audio-unit effect, which only a rebuilt graph picks up.
    for (const auto &list : {m_inputEffects, m_mediaEffects}) {
        // Held weakly because the block lives as long as the observation: a strong reference would
        // let the observation keep alive the very list it watches.
        std::weak_ptr<CVLFXList> weakList = list;
        m_kvoManager->addKvoWithObject(
            list, this, QStringLiteral("effects"), pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld,
            [weakList](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &,
                       const QVariantMap &change) {
                // An observer of another type makes the cast null, and the change is then ignored.
                if (auto player = std::dynamic_pointer_cast<CVLTimeStretchAudioPlayer>(observer))
                    player->effectListChanged(weakList.lock(), change);
            });
    }

    // The best quality first, so that choosing the other runs in full and takes its ranges.
    m_audioQuality = CVLAudioQuality::Best;
    setAudioQuality(CVLAudioQuality::Better);
    // Starts at a value other than the 0 set next, so a setter that skips equal values still runs
    // in full. The pitch below is handled the same way.
    m_tempoChange = -1.0f;
    setTempoChange(0.0f);
    m_pitchSemiTones = -1.0f;
    setPitchSemiTones(0.0f);

    m_mixerAudioFileInputGain = m_mixerCurrentMediaGain = 1.0f;
    // Centred, as the pan the setter compares with: a pan the song never asked
    // for would otherwise hold until its pan changed.
    m_mixerAudioFileInputPan = m_mixerCurrentMediaPan = 0.0f;
    m_mixerOutputGain = m_outputFileGain = m_mixerLineInputGain = 1.0f;
    m_framesPerSecond = kFramesPerSecond;

    // The channel count has to match the 2 given to floatChannelBuffersFree in the destructor.
    m_audioFloatClipBuffer = floatChannelBuffersAlloc(2, kMaxReadFrames);
    m_inputEffectsState = audioProcessorCreate(kMaxReadFrames, 2, float(kFramesPerSecond));
    m_musicEffectsState = audioProcessorCreate(kMaxReadFrames, 2, float(kFramesPerSecond));
    // Whatever was allocated before the failure is released by the destructor when initWithURL
    // drops the player.
    if (!m_audioFloatClipBuffer || !m_inputEffectsState || !m_musicEffectsState)
        return false;
    // The rings report a lack of memory by throwing, unlike the buffers above, which come back
    // null; both end as a false answer.
    try {
        m_circularAudioBuffer = std::make_unique<pf::BlockRing>(kRingBytes, 2);
        m_inputAudioBuffer = std::make_unique<pf::BlockRing>(kRingBytes, 2);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Set before the graph is opened, since the graph is aligned with this mode right after.
    m_mode = CVLPlayerMode::Playback;
    m_inputAudioCheckBuffers = 0;
    // Tried twice: a device can be busy for a moment.
    if (openPlaybackGraph() || openPlaybackGraph()) {
        if (!alignAudioGraphWithMode())
            PF_LOG(QStringLiteral("Could not align the playback graph."));
    }
    // An unopened song leaves the player empty, which its status shows.
    (void)replaceCurrentItemWithURL(url);
    if (!audioNotificationThreadStart())
        PF_LOG(QStringLiteral("Could not start the audio notification thread."));
    observeEqualizerNotifications();
    return true;
}

// Observers, threads and graphs go first, the reader, clip buffer and effect states last. Freed
// earlier, these could still be in use by a running thread or a render pass.
CVLTimeStretchAudioPlayer::~CVLTimeStretchAudioPlayer()
{
    for (const auto &observer : m_equalizerObservers)
        pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
    audioNotificationThreadStop();
    equalizerChangeThreadStop();
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
    processAudioThreadStop();
    stopAuGraph();
    closePlaybackGraph();
    closeExportAudioGraph();
    if (m_effectsChangeTimer) {
        // A QTimer has to be deleted in the thread it belongs to. The last reference to the player
        // can be dropped elsewhere, for instance by the background queue after doExport, and then
        // deleteLater hands the deletion to the timer's own event loop.
        if (pf::DispatchQueue::isMainThread())
            delete m_effectsChangeTimer;
        else
            m_effectsChangeTimer->deleteLater();
    }
    if (m_fileReader)
        m_fileReader->closeFile();
    m_fileReader.reset();
    floatChannelBuffersFree(m_audioFloatClipBuffer, 2);
    audioProcessorFree(m_inputEffectsState);
    audioProcessorFree(m_musicEffectsState);
}

// ---- status ----

bool CVLTimeStretchAudioPlayer::isReadyToPlay() const
{
    return readyIn(m_status);
}

// The block is queued even when the caller is already on the main thread, so it runs after the
// caller has gone on. Values that belong to the moment of the call have to be captured in it, and
// a player destroyed in the meantime simply drops it.
void CVLTimeStretchAudioPlayer::announceOnMainThread(std::function<void(CVLTimeStretchAudioPlayer &)> block)
{
    // weak_from_this: a thread may still report while the player is being torn down.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, block = std::move(block)] {
        if (auto player = weak.lock())
            block(static_cast<CVLTimeStretchAudioPlayer &>(*player));
    });
}

// Changes the status and the fields derived from it together under the lock, queues the
// announcements, and answers the status that was in force before. An unchanged status wakes nobody
// and announces nothing.
int CVLTimeStretchAudioPlayer::doSetStatus(int status)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const int old = m_status;
    if (status == old)
        return old;
    const bool wasPlaying = m_isPlaying;
    const int oldPlayingMode = m_playingMode;
    m_status = status;
    m_isPlaying = playsIn(status);
    // 0 while not playing, 1 for ordinary playback, 2 for playing with an export status set.
    // Playing with an export status of 0 gives 1; Paused gives 0 whatever the export status is.
    m_playingMode = m_isPlaying ? (m_exportStatus != 0 ? 2 : 1) : 0;
    // Threads asleep on either condition look at the new status now. doWaitForRingPrefill, for
    // one, waits on the first and ends as soon as the status is no longer Playing.
    m_audioProcessCond.broadcast();
    m_audioNotificationsCond.broadcast();
    const bool playingChanged = wasPlaying != m_isPlaying;
    const bool modeChanged = oldPlayingMode != m_playingMode;
    // The fields already hold their new values when this runs, and a still later status may have
    // replaced them. The notification therefore carries the captured status of this change, while
    // a getter gives the present one.
    announceOnMainThread([status, playingChanged, modeChanged](CVLTimeStretchAudioPlayer &player) {
        player.willChangeValueForKey(Keys::status);
        if (playingChanged) {
            player.willChangeValueForKey(Keys::isPlaying);
            player.didChangeValueForKey(Keys::isPlaying);
        }
        if (modeChanged) {
            player.willChangeValueForKey(Keys::playingMode);
            player.didChangeValueForKey(Keys::playingMode);
        }
        player.didChangeValueForKey(Keys::status);
        pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerStatusChangeNotification, &player,
                                                     {{QStringLiteral("status"), qint32(status)}});
    });
    return old;
}

// Answers the status it found, changed or not, so the caller learns the outcome by comparing the
// answer with `current`: asked to change from StopPending, an answer of Playing means nothing was
// done.
int CVLTimeStretchAudioPlayer::doSetStatusIfCurrentStatusIs(int status, int current)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    return m_status == current ? doSetStatus(status) : m_status.load();
}

// Takes the lock itself; code that already holds it calls doSetStatus instead.
int CVLTimeStretchAudioPlayer::setStatus(int status)
{
    std::lock_guard lock(m_audioProcessLock);
    return doSetStatus(status);
}

int CVLTimeStretchAudioPlayer::setStatusIfCurrentStatusIs(int status, int current)
{
    std::lock_guard lock(m_audioProcessLock);
    return doSetStatusIfCurrentStatusIs(status, current);
}

// ---- opening ----

int CVLTimeStretchAudioPlayer::replaceCurrentItemWithURL(const QUrl &url, const QUrl &)
{
    // Answers 0 or an errno value: ENODATA for an empty URL, ENOENT or EACCES for a file that
    // cannot be opened, EINVAL when the reader refuses it, ENOMEM without a processing thread. The
    // URL already in place is not opened again.
    if (url == m_playerURL)
        return 0;
    // An export reads the open song to its end: another song taking its place
    // ends it as failed, and its work is over before the file is closed.
    if (exportIsWorking()) {
        exportFailed(QStringLiteral("another song was opened while this one was exported"));
        // Taken only to wait: once it is granted, the export work that held it is over, and it is
        // released at the end of this block.
        std::lock_guard work(m_exportWorkLock);
    }
    // Set before any length is, because changeFileLength writes to this file: with the old name,
    // the new song's length would land in the old song's cache.
    m_metaDataCacheURL = metaDataCacheURLForSong(url);
    // Opening is not a ready status, so play() does nothing until the song is prepared.
    setStatus(CVLAudioPlayerStatusOpening);
    if (m_fileReader)
        closeAudioFileRef();
    m_playerURL = url;
    if (url.isEmpty()) {
        setStatus(CVLAudioPlayerStatusNone);
        return ENODATA;
    }
    // Bookmarks are plain paths here: there is no scoped access to start.
    const QFileInfo info(url.toLocalFile());
    const QString resolved = info.canonicalFilePath();
    // The canonical path is empty for a missing file or a link that leads nowhere. The file is
    // really opened as well, since permission bits alone do not prove that it can be read.
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile() || !QFileInfo(resolved).isReadable() ||
        !QFile(resolved).open(QIODevice::ReadOnly)) {
        setStatus(CVLAudioPlayerStatusOpenFailed);
        // A directory or a file closed to this user exists and gives EACCES; a missing file gives
        // ENOENT.
        return info.exists() ? EACCES : ENOENT;
    }
    // Kept local until it has opened, so a failed opening leaves m_fileReader empty.
    auto reader = std::make_unique<CVLEAFRead>();
    if (reader->openFileForRead(url, kFramesPerSecond, 2, true) != 0) {
        setStatus(CVLAudioPlayerStatusOpenFailed);
        reader->closeFile();
        return EINVAL;
    }
    m_fileReader = std::move(reader);
    m_framesPerSecond = kFramesPerSecond;
    setupFileLengthInFrames();
    // A cached length of 0 stands for unknown, as after a missing or unreadable cache file; the
    // reader's own count is then taken and written to the cache.
    if (m_fileLengthInFrames == 0)
        setFileLengthInFrames(m_fileReader->fileNumFrames());
    std::lock_guard lock(m_audioProcessLock);
    if (!doProcessAudioThreadStart()) {
        PF_LOG(QStringLiteral("Could not start the audio processing thread."));
        return ENOMEM;
    }
    // The song is ready once the thread has reset its pipeline for it.
    if (m_processAudioThreadState == CVLProcessAudioThreadStateGoReset)
        doProcessAudioThreadWaitForStateChange();
    return 0;
}

// An empty song URL gives an empty cache URL, which the reading and writing of the length both
// take as having no cache file.
QUrl CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(const QUrl &url)
{
    return url.isEmpty() ? QUrl()
                         : CVLFileManager::sharedCVLFileManager()->cachedDataURLFor(url, QStringLiteral("meta"));
}

// The reader is moved out of the member under the lock, so code that looks for it there under the
// lock no longer finds it, and is closed after the lock is released.
void CVLTimeStretchAudioPlayer::closeAudioFileRef()
{
    std::unique_ptr<CVLEAFRead> reader;
    {
        std::lock_guard lock(m_audioProcessLock);
        reader = std::move(m_fileReader);
        // -1 means no heard position: play() starts such a song at frame 0, and even frame 0
        // counts as a change in setCurrentFrameAndNotify.
        m_currentFrame = -1;
        m_currentTime = 0;
    }
    if (reader)
        reader->closeFile();
    // Announced outside the lock, since an observer may call back into methods that take it.
    willChangeValueForKey(Keys::duration);
    {
        std::lock_guard lock(m_audioProcessLock);
        m_duration = 0;
    }
    didChangeValueForKey(Keys::duration);
}

// The cache file holds the length as plain decimal text: "1323000" with a line end gives 1323000
// frames. Text that is no number, or a negative one, counts as 0.
void CVLTimeStretchAudioPlayer::setupFileLengthInFrames()
{
    qint64 frames = 0;
    QFile file(m_metaDataCacheURL.toLocalFile());
    if (!m_metaDataCacheURL.isEmpty() && file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        frames = QString::fromLatin1(file.read(64)).trimmed().toLongLong(&ok);
        if (!ok || frames < 0)
            frames = 0;
    }
    {
        std::lock_guard lock(m_audioProcessLock);
        // No length read above is negative, so the call below sees a change even when the new song
        // is exactly as long as the last one, and observers are told.
        m_fileLengthInFrames = -1;
    }
    setFileLengthInFrames(frames);
}

void CVLTimeStretchAudioPlayer::setFileLengthInFrames(int64_t frames)
{
    if (frames != m_fileLengthInFrames)
        changeFileLength(frames, double(frames) / kFramesPerSecond);
}

// Keeps the seconds as given and compares in whole frames: a difference too small to move the
// rounded count leaves the old duration in place.
void CVLTimeStretchAudioPlayer::setDuration(double seconds)
{
    const int64_t frames = framesForSeconds(seconds);
    if (frames != m_fileLengthInFrames)
        changeFileLength(frames, seconds);
}

// Frames and seconds change together under the lock, so no reader holding it sees one without the
// other. The file is written outside the lock, where a slow disk cannot hold up the audio threads.
void CVLTimeStretchAudioPlayer::changeFileLength(int64_t frames, double seconds)
{
    willChangeValueForKey(Keys::fileLengthInFrames);
    willChangeValueForKey(Keys::duration);
    {
        std::lock_guard lock(m_audioProcessLock);
        m_fileLengthInFrames = frames;
        m_duration = seconds;
    }
    // Rewritten on every change, so the file always holds the length in force.
    writeMetaFile();
    didChangeValueForKey(Keys::duration);
    didChangeValueForKey(Keys::fileLengthInFrames);
}

void CVLTimeStretchAudioPlayer::writeMetaFile()
{
    // A negative length is the marker set by setupFileLengthInFrames and is never stored.
    if (m_metaDataCacheURL.isEmpty() || m_fileLengthInFrames < 0)
        return;
    // Written as the same decimal text that setupFileLengthInFrames reads. A failure is only
    // logged, as the length in memory stays valid.
    const pf::Status written =
        pf::writeFileAtomically(m_metaDataCacheURL.toLocalFile(), QByteArray::number(qulonglong(m_fileLengthInFrames)));
    if (!written.ok())
        PF_LOG(written.error().description());
}

// ---- play, pause, stop ----

void CVLTimeStretchAudioPlayer::play()
{
    if (!isReadyToPlay())
        return;
    // In export mode only the render plays, once: a second start would seek
    // under it and pull the same graph into the same file from two threads.
    if (m_mode == CVLPlayerMode::Export && (m_exportStatus != CVLExportStatusRendering || m_exportRenderRunning))
        return;
    // Locked by hand instead of with a guard, because doSeekToFrameAndUnlock releases it.
    m_audioProcessLock.lock();
    // A song just opened has no heard position yet (-1): it starts at its beginning.
    (void)doSeekToFrameAndUnlock(std::max<int64_t>(0, m_currentFrame), true, true, false);
    const bool exporting = m_mode == CVLPlayerMode::Export;
    if (!exporting) {
        // The song is in the ring before the device asks for its first
        // buffer: a device started on an empty ring plays silence first, and
        // a count-in played along with the song would be that much early.
        std::unique_lock lock(m_audioProcessLock);
        // The status has to be Playing before the wait: doWaitForRingPrefill returns at once under
        // any other.
        doSetStatus(CVLAudioPlayerStatusPlaying);
        doProcessAudioThreadProcess();
        doWaitForRingPrefill();
    }
    if (!startAuGraph()) {
        // In ordinary playback the status is already Playing and the processing thread at work;
        // stop() takes both back.
        stop();
        if (exporting)
            exportFailed(QStringLiteral("the export graph could not start"));
        return;
    }
    m_previousStartTime = m_currentTime;
    if (exporting) {
        // An export can start without a filled ring: no device is asking for buffers, and the
        // render loop is only started below.
        std::lock_guard lock(m_audioProcessLock);
        doSetStatus(CVLAudioPlayerStatusPlaying);
        doProcessAudioThreadProcess();
    }
    // Nothing pulls the export graph but the render loop.
    if (m_mode == CVLPlayerMode::Export && m_exportStatus == CVLExportStatusRendering &&
        !m_exportRenderRunning.exchange(true)) {
        // The exchange in the condition lets one caller through, so two overlapping calls cannot
        // start two renders. The strong reference keeps the player alive until doExport returns.
        auto self = std::static_pointer_cast<CVLTimeStretchAudioPlayer>(shared_from_this());
        pf::DispatchQueue::global(pf::DispatchQueue::Priority::Background)->async([self] { self->doExport(); });
    }
}

void CVLTimeStretchAudioPlayer::doWaitForRingPrefill()
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    const int64_t buffer = m_playbackCallbackBufferSize;
    // A device start fills its whole buffer at once (a quarter second while
    // only the song plays): the ring holds that much first, or the song's
    // first moments would have gaps. The ring's room bounds it.
    const int64_t deviceBuffer =
        m_mode == CVLPlayerMode::FuseboxAsked || m_mode == CVLPlayerMode::Fusebox ? 0 : kPrefillDeviceFrames;
    // The largest of three needs. With no device share, a callback buffer of 256 frames counts as
    // 512, doubled to 1024, so the floor of 4096 wins; a buffer of 4096 asks for 8192.
    const uint32_t want = uint32_t(std::max<int64_t>({2 * std::max<int64_t>(buffer, 512), 4096, deviceBuffer}));
    // Past this time playback starts with whatever is queued, so a stalled processing thread
    // cannot block play() for good. The steady clock is not moved by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRingPrefillWaitMs);
    // The thread fills the ring far faster than it plays; a song that ends
    // (or a stop planned) sooner sends the thread to sleep with less.
    while (m_status == CVLAudioPlayerStatusPlaying &&
           m_processAudioThreadState == CVLProcessAudioThreadStateProcessing &&
           m_circularAudioBuffer->framesQueued(want) < want && std::chrono::steady_clock::now() < deadline)
        // a timeout is expected: the loop checks again
        (void)m_audioProcessCond.waitMs(m_audioProcessLock, 2);
}

// Answers true when it has released the lock and false when the caller still holds it. Release
// happens only by way of ending a running fade, so a caller has to check the answer before
// unlocking.
bool CVLTimeStretchAudioPlayer::doPauseToStatusAndUnlock(int status, bool waitForNotificationThread)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    doSetStatus(status);
    doProcessAudioThreadSleep();
    if (waitForNotificationThread)
        doAudioNotificationThreadSleeping();
    if (m_fadeStatus != CVLFadeStatusNone) {
        doSetFadeStatusAndUnlock(CVLFadeStatusNone);
        return true;
    }
    return false;
}

// The status changes before the effect is reset, because resetStereoSeparationEffect leaves the
// effect of a playing player alone.
void CVLTimeStretchAudioPlayer::pauseStopToStatus(int status)
{
    m_audioProcessLock.lock();
    if (!doPauseToStatusAndUnlock(status, true))
        m_audioProcessLock.unlock();
    // The song the stereo separation still holds lies past the heard position,
    // where playing resumes: a graph kept running would play it out now and
    // again then. Its reset is taken up by the next render pass.
    resetStereoSeparationEffect();
    stopAuGraphForMode();
}

void CVLTimeStretchAudioPlayer::pause()
{
    pauseStopToStatus(CVLAudioPlayerStatusPaused);
}

// Differs from pause() only in the status it leaves behind.
void CVLTimeStretchAudioPlayer::stop()
{
    pauseStopToStatus(CVLAudioPlayerStatusStopped);
}

void CVLTimeStretchAudioPlayer::engineAbortLoopOnceEnd()
{
    std::lock_guard lock(m_audioProcessLock);
    // Only a stop that is still pending can be taken back; once it has been reached, or while the
    // user scrubs, this does nothing.
    if (m_userIsScrubbing || m_status != CVLAudioPlayerStatusStopPending)
        return;
    doSetStatus(CVLAudioPlayerStatusPlaying);
    // With a stop planned the processing thread may already have gone to sleep, so it is set to
    // work again.
    doProcessAudioThreadProcess();
}

// ---- fades ----

void CVLTimeStretchAudioPlayer::fadeIn(double seconds)
{
    const int64_t frames = framesForSeconds(seconds);
    m_audioProcessLock.lock();
    // From a ready status the fade is prepared first and playback started after, so the first
    // frames already come at the fade's starting volume. A fade still marked as running goes on
    // from its present volume, otherwise it starts at 0.
    if (readyIn(m_status)) {
        float start = 0.0f;
        if (m_fadeStatus != CVLFadeStatusNone)
            start = m_fadeVolume;
        else
            m_fadeVolume = 0.0f;
        m_fadeFrames = m_fadeFramesRemaining = frames;
        m_fadeVolumeStart = start;
        // This releases the lock, which play() then takes for itself.
        doSetFadeStatusAndUnlock(CVLFadeStatusFadingIn);
        play();
        return;
    }
    if (playsIn(m_status) && m_fadeStatus == CVLFadeStatusFadingOut) {
        // The fade turns round where it stands, without a jump in volume.
        m_fadeFrames = m_fadeFramesRemaining = frames;
        m_fadeVolumeStart = m_fadeVolume;
        doSetFadeStatusAndUnlock(CVLFadeStatusFadingIn);
        return;
    }
    // Reached when the song plays without fading out, or when none is ready: the fade is left as
    // it is.
    m_audioProcessLock.unlock();
}

void CVLTimeStretchAudioPlayer::fadeOut(double seconds)
{
    m_audioProcessLock.lock();
    if (!playsIn(m_status)) {
        m_audioProcessLock.unlock();
        return;
    }
    // Total and remaining frames start out equal, so a new fade runs its full length even when it
    // replaces one half done.
    m_fadeFrames = m_fadeFramesRemaining = framesForSeconds(seconds);
    float start = 1.0f;
    if (m_fadeStatus != CVLFadeStatusNone)
        start = m_fadeVolume;
    else
        m_fadeVolume = 1.0f;
    // A fade-in that has got to 0.3 turns downward from 0.3; with no fade running the start is
    // 1.0.
    m_fadeVolumeStart = start;
    doSetFadeStatusAndUnlock(CVLFadeStatusFadingOut);
}

// Releases the lock on both paths, so the caller must not unlock afterwards. An unchanged fade
// status is not announced.
void CVLTimeStretchAudioPlayer::doSetFadeStatusAndUnlock(int fadeStatus)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    if (fadeStatus == m_fadeStatus) {
        m_audioProcessLock.unlock();
        return;
    }
    m_fadeStatus = fadeStatus;
    // Released before announcing: on the main thread the observers run inside this call and may
    // need the lock.
    m_audioProcessLock.unlock();
    auto announce = [](CVLTimeStretchAudioPlayer &player) {
        player.willChangeValueForKey(u"fadeStatus");
        player.didChangeValueForKey(u"fadeStatus");
    };
    if (pf::DispatchQueue::isMainThread())
        announce(*this);
    else
        announceOnMainThread(announce);
}

void CVLTimeStretchAudioPlayer::setFadeVolume(float volume)
{
    std::lock_guard lock(m_audioProcessLock);
    m_fadeVolume = volume;
}

void CVLTimeStretchAudioPlayer::setFadeStatus(int fadeStatus)
{
    // No guard here, as the call below does the unlocking and a guard would unlock a second time.
    m_audioProcessLock.lock();
    doSetFadeStatusAndUnlock(fadeStatus);
}

// ---- quality ----

void CVLTimeStretchAudioPlayer::setAudioQuality(CVLAudioQuality quality)
{
    if (quality == m_audioQuality)
        return;
    willChangeValueForKey(u"audioQuality");
    float clamped;
    {
        std::lock_guard lock(m_audioProcessLock);
        m_audioQuality = quality;
        // Any other quality value keeps the ranges already in force.
        if (quality == CVLAudioQuality::Better || quality == CVLAudioQuality::Best) {
            m_tempoChangeRange = tempoChangeRangeForQuality(quality);
            m_pitchSemiTonesRange = pitchSemiTonesRangeForQuality(quality);
        }
        // The present tempo is fitted to the new range, since going from Best to Better can leave
        // it outside the light one.
        clamped = float(tempoInRange(m_tempoChange, m_tempoChangeRange).percent());
    }
    // Called once the lock is free, yet before didChange, so observers of the quality find the
    // fitted tempo in place.
    setTempoChange(clamped, false, false);
    didChangeValueForKey(u"audioQuality");
}

// ---- position ----

void CVLTimeStretchAudioPlayer::setCurrentFrameAndNotify(int64_t frame, bool notify, bool fromPlayer)
{
    // The end itself is a valid position: with 1000 frames, -5 becomes 0 and 1200 becomes 1000.
    // The inner maximum keeps the upper bound from falling below 0 while the length is the marker
    // -1.
    frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(0, m_fileLengthInFrames));
    if (frame != m_currentFrame) {
        m_currentFrame = frame;
        m_currentTime = double(frame) / kFramesPerSecond;
    }
    // Compared with the last announced frame, not the current one: a frame first set silently is
    // still announced by a later call that asks for it, and the same frame is not announced twice
    // running.
    if (notify && frame != m_notifiedFrame) {
        m_notifiedFrame = frame;
        postCurrentFrameNotificationFromPlayer(fromPlayer);
    }
}

void CVLTimeStretchAudioPlayer::postCurrentFrameNotificationFromPlayer(bool fromPlayer)
{
    // Copied now because the block runs later, when the position may have moved on.
    const double time = m_currentTime;
    const int64_t frame = m_currentFrame;
    announceOnMainThread([time, frame, fromPlayer](CVLTimeStretchAudioPlayer &player) {
        pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerCurrentTimeChangeNotification, &player,
                                                     {{QStringLiteral("currentTime"), float(time)},
                                                      {QStringLiteral("currentFrame"), qint64(frame)},
                                                      {QStringLiteral("fromPlayer"), fromPlayer}});
    });
}

// ---- neighbours ----

void CVLTimeStretchAudioPlayer::setEngine(const std::shared_ptr<CVLAudioPlaybackEngineInput> &engine)
{
    std::lock_guard lock(m_engineLock);
    m_engine = engine;
}

// The caller gets its own reference, so the engine stays alive for it even if setEngine replaces
// it meanwhile.
std::shared_ptr<CVLAudioPlaybackEngineInput> CVLTimeStretchAudioPlayer::engine() const
{
    std::lock_guard lock(m_engineLock);
    return m_engine;
}

// Made on first use. A failed creation leaves the pointer null, so callers check it, and the next
// call tries again.
std::shared_ptr<PXStereoSeparation> CVLTimeStretchAudioPlayer::stereoSeparationEffect()
{
    if (!m_stereoSeparationEffect)
        m_stereoSeparationEffect = PXEffect::createEffectOfType(PXEffect::StereoSeparation, kFramesPerSecond);
    return m_stereoSeparationEffect;
}

// The held audio is dropped only when the player is not playing and no export is rendering; the
// sample rate is set either way.
void CVLTimeStretchAudioPlayer::resetStereoSeparationEffect()
{
    const auto effect = stereoSeparationEffect();
    if (!effect)
        return;
    // A render's end stops the player while the song's last frames are still
    // in the effect: they are written out first.
    if (!m_isPlaying && m_exportStatus != CVLExportStatusRendering)
        effect->reset();
    effect->setSampleRate(kFramesPerSecond);
}

// Sets each buffer to one channel of `frames` floats: 512 frames give 2048 bytes. The data
// pointers are not touched, so the memory behind them has to be at least that large.
void CVLTimeStretchAudioPlayer::resetAudioBufferListSizes(pf::AudioBufferList *list, uint32_t frames)
{
    if (!list)
        return;
    // Bounded by the array's capacity as well, so a larger count does not write past its end.
    for (uint32_t i = 0; i < list->count && i < pf::AudioBufferList::kCapacity; ++i) {
        list->buffers[i].channels = 1;
        list->buffers[i].byteSize = frames * sizeof(float);
    }
}
