// The audio cache: keeping the music-library copies within the configured
// size, and undoing an import.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

namespace ctx = NSManagedObjectContext_Enhancements;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
using Song = CVLMediaController::Song;

using namespace CVLMediaController_Helpers;

namespace {

// Decimal megabytes: a file of 5000000 bytes counts as 5.0.
constexpr double kBytesPerMegabyte = 1000000.0;

// A song without a recorded size counts as 0, since an empty variant converts to 0.
double megabytes(const CVLMediaItemLocalData &song)
{
    return song.valueForKey(CVLMediaItemLocalData::Keys::cachedAudioDataFileSize).valueOr(QVariant()).toDouble() /
           kBytesPerMegabyte;
}

} // namespace

// Removes cached copies from the front of the list, the least recently opened first, until the
// total no longer exceeds the target. It must run on the queue of the config's context; both
// callers here see to that.
void CVLMediaController::doFlushAudioCacheFilesWithConfigData(const std::shared_ptr<CVLConfigData> &config,
                                                              const Song &skip, bool keepMaxCache)
{
    if (!config)
        return;
    const qint64 limit = qint64(config->megabytesOfDataToCache().toDouble());
    // When the limit is to be respected, 0 or less means unlimited, so nothing is removed.
    if (keepMaxCache && limit <= 0)
        return;
    // A target of 0 asks for everything removable. The comparison below is strict, so a total
    // exactly at the limit removes nothing.
    const double target = keepMaxCache ? double(limit) : 0.0;
    const auto cached = mediaItemLocalDataCacheFilesFetchSortByName(false, config->managedObjectContext());
    if (!cached || cached->size() < 2)
        return;
    double total = 0;
    // Only copies of music library songs count towards the total, and the loop below removes no
    // others.
    for (const Song &song : *cached)
        if (files::isValidiPodLibraryImport(*song))
            total += megabytes(*song);
    bool flushed = false;
    // The most recently opened song (the last) always keeps its copy.
    for (qsizetype i = 0; i + 1 < cached->size() && total > target; ++i) {
        const Song &song = (*cached)[i];
        if (song == skip || !files::isValidiPodLibraryImport(*song))
            continue;
        files::removeCacheFiles(*song);
        // A copy outside the program's folders is not the program's to remove.
        if (files::cachedAudioDataURLisValid(*song))
            continue;
        import::setImportStatus(*song, 1);
        total -= megabytes(*song);
        flushed = true;
    }
    if (flushed)
        ctx::cvlSaveContextAsync(config->managedObjectContext());
}

// Trims to the configured limit on the config's queue, with no song exempted by the caller.
void CVLMediaController::flushAudioCacheFiles()
{
    const auto config = configData();
    onQueueOf(config, [&] { doFlushAudioCacheFilesWithConfigData(config, nullptr, true); });
}

void CVLMediaController::flushAudioCacheFilesInBackgroundSkipMild(const Song &skip, bool keepMaxCache)
{
    const auto config = configData();
    const auto context = config ? config->managedObjectContext() : nullptr;
    if (!context)
        return;
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    const std::weak_ptr<CVLConfigData> weakConfig = config;
    const std::weak_ptr<CVLMediaItemLocalData> weakSkip = skip;
    // A skipped song that has vanished becomes null and then exempts nothing; a vanished config
    // ends the flush at its first check.
    ctx::cvlPerformBlock(context, [weakSelf, weakConfig, weakSkip, keepMaxCache] {
        if (const auto self = weakSelf.lock())
            self->doFlushAudioCacheFilesWithConfigData(weakConfig.lock(), weakSkip.lock(), keepMaxCache);
    });
}

void CVLMediaController::debugFlushAudioCacheFilesInBackground()
{
    flushAudioCacheFilesInBackgroundSkipMild(nullptr, false);
}

// Undoes an import. RemoveOptionReset always keeps the song, RemoveOptionResetKeepLink keeps it
// only if it has an asset to go back to, and any other option removes it.
void CVLMediaController::removeImportedDataForMediaItemLocalData(const Song &song, int removeOption)
{
    if (!song)
        return;
    const auto context = song->managedObjectContext();
    onQueueOf(song, [&] {
        if (files::cachedAudioDataURLisValid(*song))
            files::removeCacheFiles(*song);
        CVLMediaItemLocalData_Enhancements::setIsCurrentItem(*song, false);
        // An asset counts if either the stored value or the looked-up URL is non-empty.
        const bool hasAsset = !song->primitiveValueForKey(CVLMediaItemLocalData::Keys::assetURL).toString().isEmpty() ||
                              !files::assetURL(*song).isEmpty();
        bool remove = false;
        switch (removeOption) {
        case RemoveOptionReset:
            if (hasAsset) {
                import::setImportStatus(*song, 1);
                files::setCachedAudioDataURLAsPath(*song, QString());
            } else {
                import::setImportStatus(*song, 0);
            }
            break;
        case RemoveOptionResetKeepLink:
            import::setImportStatus(*song, hasAsset ? 1 : 0);
            remove = !hasAsset;
            break;
        default:
            import::setImportStatus(*song, 0);
            remove = true;
            break;
        }
        if (remove)
            doRemoveMild(song, context);
    });
}

// Works in two steps: the song is first detached from its config and playlists and that state is
// saved, then a separately queued block deletes the object and saves again.
void CVLMediaController::doRemoveMild(const Song &song, const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!song || !context)
        return;
    if (const auto config = song->configData()) {
        clearPersistentIDCacheListForConfigData(config.get());
        logFailure(config->removeMediaItems({song}), __func__);
    }
    for (const auto &playlist : song->playlists())
        logFailure(playlist->removeMediaItems({song}), __func__);
    context->processPendingChanges();
    ctx::cvlSaveContextSync(context);
    const std::weak_ptr<pf::ManagedObjectContext> weakContext = context;
    // The block owns the song, so it still exists when the deletion runs. The context is held
    // weakly, and if it is gone the deletion is dropped.
    ctx::cvlPerformBlock(context, [song, weakContext] {
        if (const auto context = weakContext.lock()) {
            context->deleteObject(song);
            ctx::cvlSaveContextSync(context);
        }
    });
}
