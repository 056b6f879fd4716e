/*
 * Binds a library song to the record that its copy and its waveform analysis work from. Creating a
 * tracker for a song installs observers, works out the source, output, waveform and marker
 * locations, and publishes them together under m_mutex. Status and progress set through the
 * tracker are written to the song, and observation brings them back into the atomic mirrors the
 * analyzer reads. Song access goes through performInSongContext, which skips a song that is gone.
 * The copy flags decide at destruction whether an unfinished output file is removed, and the
 * functions at the end hand songs to the analyzer.
 */
#include "AudioImportTracker.h"

#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Values.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSUserDefaults_CVLEnhancements.h"
#include "UserDefaults.h"

#include <QFile>
#include <QFileInfo>

namespace {

namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace song_ = CVLMediaItemLocalData_Enhancements;
namespace ctx = NSManagedObjectContext_Enhancements;

template <class F> void inSongContext(const AudioImportTracker::Song &song, F &&work)
{
    (void)AudioImportTracker::performInSongContext(song, work); // a gone song: nothing to do
}

// An empty key means this source type has no link setting, so setMild keeps the output location it
// worked out.
QString linkDefaultsKeyForMildType(unsigned mildType)
{
    switch (mildType) {
    case song_::MildTypeImport:
        return AudioImportTracker::kLinkToAddToPractyxSongsKey;
    case song_::MildTypeITunes:
        return AudioImportTracker::kLinkToITunesSongsKey;
    case song_::MildTypeDragAndDrop:
        return AudioImportTracker::kLinkToDragAndDropSongsKey;
    default:
        return {};
    }
}

// Gives null when the observer is not a tracker; the observation blocks test for that before using
// it.
std::shared_ptr<AudioImportTracker> trackerOf(const pf::ObjectRef &observer)
{
    return std::dynamic_pointer_cast<AudioImportTracker>(observer);
}

} // namespace

AudioImportTracker::Ref AudioImportTracker::importTrackerForMild(const Song &song, const QString &fileName,
                                                                 const std::shared_ptr<CVLMediaController> &controller)
{
    // The constructor is private, so std::make_shared cannot be used here.
    Ref tracker(new AudioImportTracker);
    tracker->m_cvlMediaController = controller;
    tracker->setMild(song, fileName);
    return tracker;
}

// False means that work did not run: no song, no context, or a song already deleted. Callers that
// capture locals by reference rely on the call waiting for the block to end.
bool AudioImportTracker::performInSongContext(const Song &song, const std::function<void()> &work)
{
    const auto context = song ? song->managedObjectContext() : nullptr;
    if (!context)
        return false;
    bool ran = false;
    ctx::cvlPerformBlockAndWait(context, [&] {
        // Deletion is tested inside the context, right before the work, so both see the same state
        // of the song.
        if (song->isDeleted())
            return;
        ran = true;
        work();
    });
    return ran;
}

// m_mild stays null, so setters called on this tracker do nothing. Equality and hash use
// m_objectID alone, which is all a lookup needs; for a null song it stays empty.
AudioImportTracker::Ref AudioImportTracker::importTrackerSearchingForMild(const Song &song)
{
    Ref tracker(new AudioImportTracker);
    if (song)
        tracker->m_objectID = song->objectID().uriRepresentation();
    return tracker;
}

AudioImportTracker::~AudioImportTracker()
{
    removeObservations();
    // Only a copy this tracker made, in this run, and that never completed
    // is removed: a tracker made for the analysis of a long-imported song
    // must not take the song's only file with it when a read fails.
    const unsigned status = m_importStatus.load();
    bool unfinishedCopy = false;
    {
        // The flags are read in a scope of their own because deleteOutputFile takes the same
        // non-recursive mutex and would deadlock if it were still held. A lookup tracker also
        // carries the initial status 4, but its copy never started, so it removes nothing.
        std::lock_guard lock(m_mutex);
        unfinishedCopy = m_copyStarted && !m_copyCompleted;
    }
    if (unfinishedCopy && (status == import::ImportStatusInvalidFile || status == import::ImportStatusFailed))
        deleteOutputFile();
}

// The controller is held weakly, so a tracker does not keep it alive. Once it is gone, or if none
// was given, the shared one is used if it has been made; the result can be null and callers test
// for that.
std::shared_ptr<CVLMediaController> AudioImportTracker::cvlMediaController() const
{
    if (auto controller = m_cvlMediaController.lock())
        return controller;
    return CVLMediaController::sharedIfMade();
}

QUrl AudioImportTracker::assetURL() const
{
    std::lock_guard lock(m_mutex);
    return m_assetURL;
}

QUrl AudioImportTracker::outputURL() const
{
    std::lock_guard lock(m_mutex);
    return m_outputURL;
}

QUrl AudioImportTracker::analysisURL() const
{
    std::lock_guard lock(m_mutex);
    return m_analysisURL;
}

QVariant AudioImportTracker::persistentID() const
{
    std::lock_guard lock(m_mutex);
    return m_persistentID;
}

// Each handle is reset after it is removed, so a second call, as from setMild and later the
// destructor, finds nothing left to do.
void AudioImportTracker::removeObservations()
{
    for (auto *kvo : {&m_mildImportStatusKVO, &m_mildImportProgressKVO, &m_mildPersistentIDKVO}) {
        if (*kvo)
            (*kvo)->removeObservation();
        kvo->reset();
    }
}

// A null song, or the one already bound, changes nothing. For another song the old observations
// end before m_mild changes, so they cannot feed the old song's values into the new record.
void AudioImportTracker::setMild(const Song &song, const QString &fileName)
{
    if (!song || song == m_mild)
        return;
    removeObservations();
    m_mild = song;
    const pf::KeyValueObservingOptions options = pf::KeyValueObservingOptionNew;
    // The blocks run inside the song's context, where reading it is safe.
    m_mildImportStatusKVO = CVLKeyValueObserver::addKvoWithObject(
        song, this, CVLMediaItemLocalData::Keys::importStatusNumber, options,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
            const auto self = trackerOf(observer);
            const auto changed = std::dynamic_pointer_cast<pf::ManagedObject>(object);
            if (self && changed)
                self->doSetImportStatus(import::importStatus(*changed));
        });
    m_mildImportProgressKVO = CVLKeyValueObserver::addKvoWithObject(
        song, this, CVLMediaItemLocalData::Keys::importProgress, options,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
            const auto self = trackerOf(observer);
            const auto changed = std::dynamic_pointer_cast<pf::ManagedObject>(object);
            if (self && changed)
                self->doSetImportProgress(import::importProgressAsFloat(*changed));
        });
    // Takes the new value from the change dictionary, which is why the New option is requested.
    // This field is a plain QVariant under m_mutex, unlike the atomic status and progress.
    m_mildPersistentIDKVO = CVLKeyValueObserver::addKvoWithObject(
        song, this, CVLMediaItemLocalData::Keys::persistentID, options,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (const auto self = trackerOf(observer)) {
                std::lock_guard lock(self->m_mutex);
                self->m_persistentID = change.value(pf::kKeyValueChangeNewKey);
            }
        });

    m_objectID = song->objectID().uriRepresentation();
    const auto controller = cvlMediaController();
    const CVLMediaController::MediaItem matched = controller ? controller->matchMpMediaItemForMild(song) : nullptr;

    // Values are gathered in locals so that m_mutex is not held while waiting for the song's
    // context. The persistentID block above runs in that context and takes m_mutex, so holding
    // both here could deadlock.
    QUrl asset, output, analysis, marker;
    QVariant persistentID;
    // These starting values stand when the song is gone and the block below does not run: status
    // failed, progress -1.
    unsigned mildType = 0, status = import::ImportStatusFailed;
    float progress = -1.0f;
    inSongContext(song, [&] {
        if (matched && !matched->assetURL().isEmpty())
            asset = matched->assetURL();
        else
            asset = files::assetURLasURL(*song);
        persistentID = song->persistentID();
        mildType = song_::mildTypeAsEnum(*song);
        QString name = fileName;
        const QUrl cached = files::cachedAudioDataURLAsURL(*song);
        // Null means no name was given, so the name of the existing cached file is kept; an empty
        // but non-null name is left as passed.
        if (name.isNull() && asset.isLocalFile() && cached.isLocalFile())
            name = QFileInfo(cached.toLocalFile()).fileName();
        // The matched item's own cvlAssetURL becomes the source, while the output location is
        // still derived from its assetURL.
        if (controller && matched && !matched->cvlAssetURLAsURL().isEmpty()) {
            asset = matched->cvlAssetURLAsURL();
            output = controller->importOutputURL(matched->assetURL(), mildType, name);
        }
        // A known source gets its location from the controller even if a cached file is recorded.
        // The cached URL serves when there is no source or no controller: with an empty asset the
        // first test fails and output becomes cached.
        if (!asset.isEmpty() && output.isEmpty() && controller)
            output = controller->importOutputURL(asset, mildType, name);
        else if (output.isEmpty() && !cached.isEmpty())
            output = cached;
        status = import::importStatus(*song);
        progress = import::importProgressAsFloat(*song);
    });
    // Played where it lies when the user asked so for songs of this source;
    // a movie never is: only its audio can be played.
    const QString linkKey = linkDefaultsKeyForMildType(mildType);
    if (controller && !linkKey.isEmpty() && !asset.isEmpty() && controller->defaults()->boolForKey(linkKey) &&
        !CVLFileManager::isVideoAsset(asset))
        output = asset;
    // Comes after the link decision because both files are derived from the final output, which
    // for a linked song is the source itself.
    if (controller && output.isLocalFile()) {
        analysis = controller->fileManager()->cachedDataURLFor(output, QStringLiteral("waveformdata"));
        marker = controller->fileManager()->cachedDataURLFor(output, QStringLiteral("waveformwriting"));
    }
    {
        // One lock for all the fields, so another thread cannot see the new output beside the old
        // source.
        std::lock_guard lock(m_mutex);
        m_outputURL = output;
        m_analysisURL = analysis;
        m_markerURL = marker;
        m_persistentID = persistentID;
        m_assetURL = asset;
        m_cloudItem = matched && matched->cvlIsCloudItem();
    }
    doSetImportStatus(status);
    doSetImportProgress(progress);
}

// The status is stored before the observer runs, so a paused analysis woken by it reads the new
// value. The observer is copied and called without m_mutex because the analyzer's observer takes
// the analyzer's own mutex.
void AudioImportTracker::doSetImportStatus(unsigned status)
{
    m_importStatus = status;
    std::function<void()> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_statusObserver;
    }
    if (observer)
        observer();
}

// Writes to the song, not to m_importStatus; the mirror follows through the observation. A song
// without configData is left as it is.
void AudioImportTracker::setImportStatus(unsigned status, unsigned failedReason)
{
    inSongContext(m_mild, [&] {
        if (m_mild->configData())
            import::setImportStatus(*m_mild, status, failedReason);
    });
}

void AudioImportTracker::setImportProgress(float progress)
{
    inSongContext(m_mild, [&] {
        if (m_mild->configData())
            import::setImportProgressAsFloat(*m_mild, progress);
    });
}

// Created under the lock so that concurrent first callers share one importer, and given its queue
// before anyone can receive it.
std::shared_ptr<TSLibraryImport> AudioImportTracker::importer()
{
    std::lock_guard lock(m_mutex);
    if (!m_importer) {
        m_importer = std::make_shared<TSLibraryImport>();
        m_importer->setBlockExecutionQueue(
            CVLDispatchManager::sharedCVLDispatchManager().queueForKey(QStringLiteral("import")));
    }
    return m_importer;
}

// Equal source and output mark a linked song, which returns early and keeps its URL. Otherwise the
// URL is cleared even if no file was there, so a second call does nothing and outputPath becomes
// empty.
void AudioImportTracker::deleteOutputFile()
{
    std::lock_guard lock(m_mutex);
    if (m_outputURL.isEmpty() || m_outputURL == m_assetURL)
        return;
    const QString path = m_outputURL.toLocalFile();
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists() && !info.isDir())
        QFile::remove(path);
    m_outputURL.clear();
}

void AudioImportTracker::setCopyStarted()
{
    std::lock_guard lock(m_mutex);
    m_copyStarted = true;
}

void AudioImportTracker::setCopyCompleted()
{
    std::lock_guard lock(m_mutex);
    m_copyCompleted = true;
}

QString AudioImportTracker::description() const
{
    // The fields are read directly; the getters would lock the same mutex again.
    std::lock_guard lock(m_mutex);
    return QStringLiteral("pid:%1 assetURL:%2 outputURL:%3 status:%4")
        .arg(m_persistentID.toString(), m_assetURL.toString(), m_outputURL.toString())
        .arg(m_importStatus.load());
}

// A URL that is not a local file gives an empty path, which the analyzer reports as a missing
// file.
QString AudioImportTracker::outputPath() const
{
    return outputURL().toLocalFile();
}

QString AudioImportTracker::analysisPath() const
{
    return analysisURL().toLocalFile();
}

// Empty when there was no controller or no local output; the analyzer then writes no marker.
QString AudioImportTracker::markerPath() const
{
    std::lock_guard lock(m_mutex);
    return m_markerURL.toLocalFile();
}

unsigned AudioImportTracker::missingFileFailedReason() const
{
    std::lock_guard lock(m_mutex);
    return m_cloudItem ? import::ImportFailedReasonCloudItem : import::ImportFailedReasonMissing;
}

unsigned AudioImportTracker::readFailedReason() const
{
    std::lock_guard lock(m_mutex);
    return m_cloudItem ? import::ImportFailedReasonCloudItem : import::ImportFailedReasonNone;
}

QString AudioImportTracker::persistentIDText() const
{
    return persistentID().toString();
}

// The block edits a copy of the values inside the song's context, and its answer decides whether
// they are written back and saved. If the song is gone the block does not run at all.
void AudioImportTracker::withSongValues(const std::function<bool(CVLAudioFileAnalyzer::SongValues &values)> &block)
{
    const Song song = m_mild;
    inSongContext(song, [&] {
        CVLAudioFileAnalyzer::SongValues values;
        values.playbackDuration = import::playbackDurationAsInterval(*song);
        const QVariant bpm = song->bpm(), beatStart = song->beatStart(), key = song->keyIndex();
        // The has flags keep an unset value apart from zero. A song without a tempo arrives as
        // hasBpm false and bpm 0; if the block changes just the duration, an invalid QVariant is
        // written back and the tempo stays unset.
        values.hasBpm = bpm.isValid();
        values.bpm = bpm.toFloat();
        values.hasBeatStart = beatStart.isValid();
        values.beatStart = beatStart.toFloat();
        values.hasKeyIndex = key.isValid();
        values.keyIndex = key.isValid() ? key.toInt() : -1;
        if (!block(values))
            return;
        import::setPlaybackDurationAsInterval(*song, values.playbackDuration);
        song->setBpm(values.hasBpm ? QVariant(values.bpm) : QVariant());
        song->setBeatStart(values.hasBeatStart ? QVariant(values.beatStart) : QVariant());
        song->setKeyIndex(values.hasKeyIndex ? QVariant(values.keyIndex) : QVariant());
        ctx::cvlSaveContextAsync(song->managedObjectContext());
    });
}

// An empty function ends the notices, since doSetImportStatus tests it before calling.
void AudioImportTracker::setImportStatusObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    m_statusObserver = std::move(observer);
}

void AudioImportTracker::appendSupportText(const QString &line)
{
    const auto controller = cvlMediaController();
    if (controller && controller->defaults())
        NSUserDefaults_CVLEnhancements::appendPractyxSupportText(*controller->defaults(), line);
    else
        PF_LOG(line);
}

namespace CVLAudioFileAnalyzer_Songs {

namespace {
// An early filter before a tracker is built; performInSongContext tests again inside the context.
bool isLiveSong(const AudioImportTracker::Song &song)
{
    return song && !song->isDeleted() && song->managedObjectContext();
}
} // namespace

void analyze(CVLAudioFileAnalyzer &analyzer, const AudioImportTracker::Song &song, bool overwriteBPM,
             const std::shared_ptr<CVLMediaController> &controller)
{
    if (!isLiveSong(song))
        return;
    // If the song is already queued, the analyzer keeps the queued tracker and this one is
    // dropped. That removes no file, as its copy never started.
    analyzer.analyze(AudioImportTracker::importTrackerForMild(song, QString(), controller), overwriteBPM);
}

// The song being analysed counts as queued too, because the analyzer takes it off the queue after
// its analysis ends.
bool isItemQueuedForAnalysis(const CVLAudioFileAnalyzer &analyzer, const AudioImportTracker::Song &song)
{
    return isLiveSong(song) && analyzer.isItemQueuedForAnalysis(song->objectID().uriRepresentation());
}

} // namespace CVLAudioFileAnalyzer_Songs
