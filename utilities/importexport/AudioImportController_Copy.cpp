/*
 * Copies the audio of a newly imported song from its source to its output place and records the
 * outcome on the song. The installed handler makes a tracker for the song and passes it to the
 * import queue, where the output place is claimed, the importer started and its end sorted into
 * success or failure. The song's import status ties these steps together: work starts from
 * NotImported, moves to CopyingFile, and the updates in claimOutput, copySucceeded and copyFailed
 * apply only while it is still CopyingFile. A change made elsewhere during the copy therefore
 * wins. Abandoned and finished imports alike are reported through importEnded.
 */
#include "AudioImportController_Copy.h"

#include "AudioFileError.h"
#include "AudioImportController.h"
#include "CVLDispatchManager.h"
#include "CVLLyricsDocument.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace AudioImportController_Copy {

namespace {

namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace ctx = NSManagedObjectContext_Enhancements;

const QString kImportQueueKey = QStringLiteral("import");
// Common start of several support lines; the text in parentheses appended to it tells the failures
// apart.
const QString kFailed = QStringLiteral("ImportTracker-CVLMediaItemImportStatusFailed");

// Held weakly: a library controller of a test ends with its test.
std::weak_ptr<CVLMediaController> &installedController()
{
    // Allocated once and never deleted, so no static destructor can take it away from a handler
    // that still runs at exit.
    static auto *controller = new std::weak_ptr<CVLMediaController>;
    return *controller;
}

// Callers read a false result as "the song is gone" and must not rely on anything the work would
// have set.
template <class F> bool inSongContext(const AudioImportTracker::Song &song, F &&work)
{
    return AudioImportTracker::performInSongContext(song, work);
}

// Each early exit must call this before returning; once importAsset has been started, the call is
// left to importFinished.
void importEnded(const AudioImportTracker::Ref &tracker)
{
    AudioImportController::sharedAudioImportController().importDidEnd(tracker->mild());
}

// The text file lying beside the source under the source's own name (in any
// case), read through the lyrics reader; null when there is none.
QString sideFileLyrics(const QUrl &asset)
{
    if (!asset.isLocalFile())
        return {};
    const QFileInfo source(asset.toLocalFile());
    // Only the last suffix is dropped: "Song.Live.mp3" gives "song.live", which matches
    // "song.live.txt" but not "Song.txt".
    const QString base = source.completeBaseName().toLower();
    static const QMimeDatabase mimes;
    const QFileInfoList entries = QDir(source.absolutePath()).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.completeBaseName().toLower() != base || entry.isHidden())
            continue;
        // The type is judged by extension alone, without reading contents. The audio source is in
        // the listing too, under the same base name, and drops out here; types derived from
        // text/plain are accepted.
        if (!mimes.mimeTypeForFile(entry, QMimeDatabase::MatchExtension).inherits(QStringLiteral("text/plain")))
            continue;
        // The first matching text file decides: if it is too large or cannot be opened, the search
        // ends without trying later entries.
        if (entry.size() > CVLLyricsDocument::kMaximumSize)
            return {};
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Never more than the limit, even when the file grew since it was listed.
        const std::optional<QString> text =
            CVLLyricsDocument::plainTextFromData(file.read(CVLLyricsDocument::kMaximumSize + 1));
        return text ? *text : QString();
    }
    return {};
}

// The copy's place is stored with the song, and saved, before the copy can
// appear there: a kill at any moment later leaves a file that the start-up
// recovery finds belonging to this song, never a stranger to make a second
// song of. False when the song went away meanwhile.
bool claimOutput(const AudioImportTracker::Ref &tracker, const QUrl &output)
{
    const auto song = tracker->mild();
    bool claimed = false;
    const bool alive = inSongContext(song, [&] {
        // Leaves claimed false, so the caller starts no copy for a song whose status has moved on.
        if (import::importStatus(*song) != import::ImportStatusCopyingFile)
            return;
        if (files::cachedAudioDataURLAsURL(*song) != output)
            files::setCachedAudioDataURLAsURL(*song, output);
        // The plain save, not the Async one used after the copy: the claim has to be stored before
        // importAsset begins to write.
        ctx::cvlSaveContext(song->managedObjectContext());
        claimed = true;
    });
    return alive && claimed;
}

// Works in turns: file reading outside the song's context, a short look at the song, then one
// block that stores everything together.
void copySucceeded(const AudioImportTracker::Ref &tracker, TSLibraryImport &importer)
{
    const auto song = tracker->mild();
    const auto controller = tracker->cvlMediaController();
    const QUrl output = importer.outputURL(), asset = tracker->assetURL();
    const qint64 size = QFileInfo(output.toLocalFile()).size();
    // Files are read here, on the import queue; the song's context only stores.
    const QString sideLyrics = sideFileLyrics(asset);
    bool needsDuration = false;
    // The duration is measured only when the song has none (0), and outside the context, since
    // that means reading the new file.
    inSongContext(song, [&] { needsDuration = import::playbackDurationAsInterval(*song) == 0; });
    const double duration = needsDuration && controller ? controller->getFilePlaybackDurationAsInterval(output) : 0;
    bool reloadLyrics = false;
    inSongContext(song, [&] {
        // Checked again although importFinished has just done so: the status can change while the
        // files are being read.
        if (import::importStatus(*song) != import::ImportStatusCopyingFile)
            return;
        // An unset size also converts to 0, so the isValid test is what gets a size of 0 stored on
        // a song that had none.
        if (song->cachedAudioDataFileSize().toLongLong() != size || !song->cachedAudioDataFileSize().isValid())
            song->setCachedAudioDataFileSize(size);
        files::setCachedAudioDataURLAsURL(*song, output);
        if (!sideLyrics.isEmpty())
            song->setLyrics(sideLyrics);
        // The library's own lyrics (the item's, the file's tags) only fill a
        // song that has none: they must not replace the side file's.
        else if (song->lyrics().isEmpty())
            reloadLyrics = true;
        // A measurement that yields 0 leaves the stored duration alone.
        if (needsDuration && duration > 0)
            import::setPlaybackDurationAsInterval(*song, duration);
        import::setImportStatus(*song, import::ImportStatusRedoAnalysis);
        ctx::cvlSaveContextAsync(song->managedObjectContext());
        tracker->setCopyCompleted();
    });
    // Queued only after the block above has finished; the lambda holds the controller and the song
    // until the main queue gets to it.
    if (reloadLyrics && controller)
        CVLDispatchManager::sharedCVLDispatchManager().dispatchAsyncOnMainQueue(
            [controller, song] { controller->reloadLyricsFromFileForMild(song); });
    if (controller)
        controller->flushAudioCacheFilesInBackgroundSkipMild(song);
}

void copyFailed(const AudioImportTracker::Ref &tracker, TSLibraryImport &importer)
{
    const auto error = importer.importError();
    tracker->appendSupportText(kFailed + QStringLiteral("(PID %1, error: %2, outputURL:%3, status:%4)")
                                             .arg(tracker->persistentIDText(),
                                                  error ? error->description() : QStringLiteral("(null)"),
                                                  importer.outputURL().toString())
                                             .arg(importer.status()));
    const FailureStatus failure = failureStatusForImportError(error);
    // A null line means the failure has nothing to add to the general line above.
    if (!failure.supportLine.isNull())
        tracker->appendSupportText(failure.supportLine);
    const auto song = tracker->mild();
    inSongContext(song, [&] {
        if (import::importStatus(*song) != import::ImportStatusCopyingFile)
            return;
        // A denied library item keeps the importer's output URL on the song. Otherwise the URL is
        // cleared only if it is still the one claimOutput stored; when output and asset are the
        // same file no claim was made, so the URL stays.
        if (failure.status == import::ImportStatusDeniedPermissions &&
            files::assetURLasURL(*song).scheme() == QStringLiteral("ipod-library"))
            files::setCachedAudioDataURLAsURL(*song, importer.outputURL());
        else if (files::cachedAudioDataURLAsURL(*song) == tracker->outputURL() &&
                 tracker->outputURL() != tracker->assetURL())
            files::setCachedAudioDataURLAsURL(*song, QUrl()); // the claim of a copy that never came
        import::setImportStatus(*song, failure.status);
        ctx::cvlSaveContextAsync(song->managedObjectContext());
    });
}

// The importer's completion handler. Success needs all three: no error, an output URL and the
// completed status; anything else counts as a failure, even without an error object.
void importFinished(const AudioImportTracker::Ref &tracker, TSLibraryImport &importer)
{
    bool alive = false;
    unsigned status = 0;
    const auto song = tracker->mild();
    alive = inSongContext(song, [&] { status = import::importStatus(*song); });
    if (!alive || status != import::ImportStatusCopyingFile) {
        // Deleted, or another part changed the song meanwhile: its copy is not wanted.
        tracker->deleteOutputFile();
    } else if (!importer.importError() && !importer.outputURL().isEmpty() &&
               importer.status() == TSLibraryImport::StatusCompleted) {
        copySucceeded(tracker, importer);
    } else {
        copyFailed(tracker, importer);
    }
    importEnded(tracker);
}

} // namespace

// Turns the importer's error into the status to store and an optional extra support line; errors
// not recognised here become a plain ImportStatusFailed.
FailureStatus failureStatusForImportError(const std::optional<pf::Error> &error)
{
    // Reached when the importer stopped without an error but also without a completed output.
    if (!error)
        return {import::ImportStatusFailed, {}};
    if (error->domain == kNSURLErrorDomain && error->code == kNSURLErrorFileDoesNotExist)
        return {import::ImportStatusFailed,
                kFailed + QStringLiteral("(CVLMediaItemImportStatusUserDeniedPermissions)")};
    if (error->domain == kNSURLErrorDomain && error->code == kNSURLErrorNoPermissionsToReadFile)
        return {import::ImportStatusDeniedPermissions,
                QStringLiteral(
                    "ImportTracker-CVLMediaItemImportStatusUserDeniedPermissions(NSURLErrorNoPermissionsToReadFile)")};
    if (error->domain == pf::kAudioFileErrorDomain && (error->code == qint64(pf::AudioFileErrorCode::CannotOpen) ||
                                                       error->code == qint64(pf::AudioFileErrorCode::InvalidFormat)))
        return {import::ImportStatusInvalidFile,
                QStringLiteral("ImportTracker-CVLMediaItemImportStatusInvalidFileType(importError.code = %1)")
                    .arg(error->code)};
    return {import::ImportStatusFailed, {}};
}

void doImportForImportTracker(const AudioImportTracker::Ref &tracker)
{
    // The handler tested this before queueing; the status may have changed while the tracker
    // waited its turn.
    if (tracker->importStatus() != import::ImportStatusNotImported) {
        importEnded(tracker);
        return;
    }
    // Must come before claimOutput and the importer's callbacks, which do nothing for a song that
    // is not in this state.
    tracker->setImportStatus(import::ImportStatusCopyingFile);
    const auto importer = tracker->importer();
    if (!importer) {
        PF_LOG(QStringLiteral("Failed to allocate importer!"));
        if (tracker->importStatus() == import::ImportStatusCopyingFile) {
            tracker->appendSupportText(kFailed + QStringLiteral("(CVLMediaItemImportStatusCopyingFile)"));
            tracker->setImportStatus(import::ImportStatusFailed);
        }
        importEnded(tracker);
        return;
    }
    const QUrl asset = tracker->assetURL(), output = tracker->outputURL();
    // With output equal to asset the file is used where it lies: there is no place to claim and no
    // copy to mark as started.
    if (output != asset) {
        if (!claimOutput(tracker, output)) {
            importEnded(tracker);
            return;
        }
        tracker->setCopyStarted();
    }
    // Both callbacks hold the tracker by value, so it lasts as long as the importer keeps them. A
    // progress of 0.25 is stored as 25, and late reports are ignored once the status has changed.
    importer->importAsset(
        asset, output, [tracker](TSLibraryImport &done) { importFinished(tracker, done); },
        [tracker](TSLibraryImport &running) {
            // Stored as a percentage, as the status text shows it.
            if (tracker->importStatus() == import::ImportStatusCopyingFile)
                tracker->setImportProgress(running.progress() * 100.0f);
        });
}

void install(const std::shared_ptr<CVLMediaController> &controller)
{
    // Calling install again replaces the controller for later imports; trackers already made keep
    // the one they were given.
    installedController() = controller;
    // The previous handler is not needed.
    (void)AudioImportController::sharedAudioImportController().setImportHandler(
        [](const AudioImportTracker::Song &song, const QString &fileName) {
            // The lock gives null once the controller is gone; the import still runs, and
            // copySucceeded then skips the duration, the lyrics reload and the cache flush.
            const auto tracker = AudioImportTracker::importTrackerForMild(song, fileName, installedController().lock());
            auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
            if (tracker->importStatus() != import::ImportStatusNotImported || !queues.queueForKey(kImportQueueKey)) {
                // Only the missing queue is logged; a song already past NotImported is an ordinary
                // repeat. In both cases the status is left as it was.
                if (tracker->importStatus() == import::ImportStatusNotImported)
                    PF_LOG(QStringLiteral("No import queue; '%1' waits for its copy").arg(tracker->description()));
                importEnded(tracker);
                return;
            }
            queues.dispatchAsyncOnQueueForKey(kImportQueueKey, [tracker] { doImportForImportTracker(tracker); });
        });
}

} // namespace AudioImportController_Copy
