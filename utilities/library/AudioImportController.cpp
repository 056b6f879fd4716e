/*
 * Decides whether a song may be imported and hands accepted songs to the installed handler. A song
 * stays tracked from its acceptance until `importDidEnd`, and a tracked song is refused. The check
 * and the entry into `m_tracked` happen under one lock, so of two callers asking at once only one
 * gets through.
 */
#include "AudioImportController.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "Format.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

AudioImportController &AudioImportController::sharedAudioImportController()
{
    // Never destroyed: imports may be asked for while the process ends.
    static auto *controller = new AudioImportController;
    return *controller;
}

bool AudioImportController::import(const Song &song, const QString &fileName)
{
    if (!song)
        return false;
    unsigned status = 0;
    // Read before `m_mutex` is taken: waiting for the context's queue with the mutex held could
    // deadlock with a block there that asks this controller.
    if (const auto context = song->managedObjectContext())
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
            context, [&] { status = CVLMediaItemLocalData_Import::importStatus(*song); });
    else
        status = CVLMediaItemLocalData_Import::importStatus(*song);
    ImportHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (trackedLocked(song) || status != CVLMediaItemLocalData_Import::ImportStatusNotImported)
            return false;
        m_tracked[song.get()] = song;
        // Copied so that the call below runs unlocked; a handler may then call `importDidEnd`
        // directly.
        handler = m_handler;
    }
    if (handler)
        handler(song, fileName);
    else
        PF_LOG(pf::format("No import runs here; '%@' waits for its copy", song->title()));
    return true;
}

void AudioImportController::importDidEnd(const Song &song)
{
    std::lock_guard lock(m_mutex);
    m_tracked.erase(song.get());
}

bool AudioImportController::isTrackingImportForSong(const Song &song) const
{
    std::lock_guard lock(m_mutex);
    return trackedLocked(song);
}

bool AudioImportController::trackedLocked(const Song &song) const
{
    const auto found = m_tracked.find(song.get());
    return found != m_tracked.end() && found->second.lock() == song;
}

AudioImportController::ImportHandler AudioImportController::setImportHandler(ImportHandler handler)
{
    std::lock_guard lock(m_mutex);
    std::swap(m_handler, handler);
    return handler;
}
