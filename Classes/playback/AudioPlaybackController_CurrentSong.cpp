// What the current song's import status asks for (importing, the replace
// prompt, analysis, opening its file in the player), the waveform peaks read
// while it is analysed, and its last played position.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLAudioFileAnalyzer.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLIMediaItem.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

using APC = AudioPlaybackController;
namespace Import = CVLMediaItemLocalData_Import;
namespace Files = CVLMediaItemLocalData_Files;

constexpr unsigned kMildTypeMusicLibrary = 2;

// Work runs before this returns when the caller is already on the main thread, and is queued
// otherwise, so a caller on another thread can't count on the result being in place afterwards.
void onMainThread(std::function<void()> work)
{
    if (pf::DispatchQueue::isMainThread())
        work();
    else
        pf::DispatchQueue::main()->async(std::move(work));
}

// A failure reason for a song whose library item cannot give its file.
unsigned failedReasonForItem(const std::shared_ptr<CVLIMediaItem> &item, unsigned otherwise)
{
    // Cloud is tested before protection, so an item that is both gets the cloud reason. A null
    // item falls through to the caller's own answer, which may be 0 for no particular reason.
    if (item && item->cvlIsCloudItem())
        return Import::ImportFailedReasonCloudItem;
    if (item && item->hasProtectedAsset())
        return Import::ImportFailedReasonProtectedAsset;
    return otherwise;
}

} // namespace

// ---- import status ----

void AudioPlaybackController::closePlayerFile()
{
    (void)queueServices().openInPlayer(QUrl(), QUrl()); // closing: there is no file to report on
}

void AudioPlaybackController::mediaItemImportStatusChangedResetLastPlayedPosition(bool resetLastPlayedPosition)
{
    const Song song = m_currentItemLocalData;
    if (!song) {
        closePlayerFile();
        clearWaveformData();
        return;
    }
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
    // The block holds the controller and the song weakly, so a pending reaction keeps neither
    // alive; if either is gone by the time it runs, nothing happens.
    song->cvlPerformBlock([weak, weakSong, resetLastPlayedPosition] {
        auto self = weak.lock();
        auto song = weakSong.lock();
        // A reaction for a song that is no longer current would act on the next one's player.
        if (self && song && song == self->m_currentItemLocalData)
            self->reactToImportStatus(song, resetLastPlayedPosition);
    });
}

// Answers false when the status was changed because the file cannot be
// opened: the status observation then runs the reaction for the new status.
bool AudioPlaybackController::openCurrentSongFile(const Song &song, bool resetLastPlayedPosition)
{
    // The library item's own file comes first and the cached copy is the fallback. With neither,
    // the empty URL still goes to openInPlayer, and its result decides the status like any other.
    QUrl url;
    if (const auto item = Files::mpMediaItem(*song))
        url = item->cvlAssetURLAsURL();
    if (url.isEmpty())
        url = Files::cachedAudioDataURLAsURL(*song);
    // The status can change while the same file is already open, for example from 6 to 7. Opening
    // it again would move the playhead, since the success branch below sets the position, so the
    // reset argument has no effect here.
    if (!url.isEmpty() && m_audioPlayer && url == m_audioPlayer->playerURL())
        return true;
    const int result = queueServices().openInPlayer(
        url, url.isEmpty() ? QUrl() : CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(url));
    const auto supportLine = [&](const char *format) {
        return QString::fromLatin1(format).arg(song->title(), song->albumTitle(), song->artist(),
                                               url.toString(QUrl::FullyEncoded));
    };
    switch (result) {
    case 0:
        currentItemGetOrResetCurrentPosition(resetLastPlayedPosition);
        return true;
    case ENOENT:
        queueServices().appendSupportText(
            supportLine("CVLMediaItemImportStatusFailed(ENOENT-No such file or directory,%1,%2,%3,%4)"));
        Import::setImportStatus(*song, 4);
        return false;
    case EACCES:
        queueServices().appendSupportText(
            supportLine("CVLMediaItemImportStatusFailed(EACCES-PermissionDenied,%1,%2,%3,%4)"));
        Import::setImportStatus(*song, 9);
        return false;
    case EINVAL: {
        queueServices().appendSupportText(
            supportLine("CVLMediaItemImportStatusInvalidFileType(EINVAL-Invalid argument,%1,%2,%3,%4)"));
        const auto item = queueServices().matchLibraryItem(song);
        // With 0 as the fallback, a non-zero answer means a cloud or protected item explains the
        // refusal: status 4 with that reason. A 0 puts it down to the file's type: status 3.
        const unsigned reason = failedReasonForItem(item, 0);
        if (reason)
            Import::setImportStatus(*song, 4, reason);
        else
            Import::setImportStatus(*song, 3);
        return false;
    }
    // Other error codes leave the status and the position as they are, and the caller goes on with
    // the status it had.
    default:
        return true;
    }
}

void AudioPlaybackController::reactToImportStatus(const Song &song, bool resetLastPlayedPosition)
{
    if (Import::canPlay(*song)) {
        // On false the status has just been changed and its observation runs this reaction anew.
        // Going on here as well would handle the new status twice, for instance asking for a
        // replacement two times.
        if (!openCurrentSongFile(song, resetLastPlayedPosition))
            return;
    } else {
        closePlayerFile();
        clearWaveformData();
    }
    const unsigned status = Import::importStatus(*song);
    // The remembered path survives only while the status stays 4. Statuses 3 and 9 prompt below
    // too, but with the path already forgotten.
    if (status != 4)
        m_lastPromptedFailedImportPath.clear();
    const auto &services = queueServices();
    switch (status) {
    case 1: {
        // Status 1 is settled by what the song still has: an original file is imported, a cached
        // copy alone gives 4 or 8 depending on the song's type, and with neither it fails with the
        // item's reason, or as missing.
        if (!Files::assetURLasURL(*song).isEmpty()) {
            services.importSong(song);
        } else if (!song->cachedAudioDataURL().isEmpty()) {
            Import::setImportStatus(
                *song, CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(*song) == kMildTypeMusicLibrary ? 4u : 8u);
        } else {
            const auto item = services.matchLibraryItem(song);
            Import::setImportStatus(*song, 4, failedReasonForItem(item, Import::ImportFailedReasonMissing));
        }
        break;
    }
    case 3:
    case 4:
    case 9:
        services.promptToReplace(song);
        if (m_isPlaying)
            stop();
        break;
    case 5:
        // Status 5 moves on at once: to 7 when the cached file's analysis is complete and a
        // duration is known, otherwise to 8. The change is observed in turn, so 7 loads the
        // waveform and 8 starts the analysis.
        if (Files::analysisDidCompleteForAudioDataURL(Files::cachedAudioDataURLAsURL(*song)) &&
            m_mediaItemDuration != 0) {
            Import::setImportStatus(*song, 7);
            NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*song);
        } else {
            Import::setImportStatus(*song, 8);
        }
        break;
    case 6:
        loadWaveformDataForMild(song);
        break;
    case 7: {
        waveformUpdateTimerStop();
        loadWaveformDataForMild(song);
        const double songDuration = Import::playbackDurationAsInterval(*song);
        // The player's length is corrected only while it holds the cached file. Differences up to
        // 0.0001 s are ignored: 200.00005 against 200 stays, 200.01 is set to 200.
        if (m_audioPlayer && std::abs(songDuration - m_audioPlayer->duration()) > 1e-4 &&
            m_audioPlayer->playerURL() == Files::cachedAudioDataURLAsURL(*song)) {
            pf::log(Q_FUNC_INFO, QStringLiteral("Had to change audio player's duration from %1 to %2.")
                                     .arg(m_audioPlayer->duration(), 0, 'f', 6)
                                     .arg(songDuration, 0, 'f', 6));
            m_audioPlayer->setDuration(songDuration);
        }
        break;
    }
    case 8:
        services.analyzeSong(song);
        break;
    case 10:
        waveformUpdateTimerStop();
        break;
    default:
        break;
    }
}

// ---- waveform ----

void AudioPlaybackController::loadWaveformDataForMild(const Song &song)
{
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    onMainThread([weak, song] {
        auto self = weak.lock();
        if (!self)
            return;
        self->setWaveFormDataLoadedForMild(nullptr);
        // Stopping the timer also clears the loading song, so the new one has to be set after this
        // call; the other way round, the result would be dropped on arrival.
        self->waveformUpdateTimerStop();
        self->setWaveFormDataLoadingForMild(song);
        self->dispatchLoadWaveformDataForMild(song);
    });
}

void AudioPlaybackController::dispatchLoadWaveformDataForMild(const Song &song)
{
    // The worker holds neither the controller nor its services: a controller
    // let go meanwhile is gone at once, and its result is dropped.
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    auto locate = queueServices().waveformFileForAudioPath;
    const auto &queue = queueServices().waveformQueue ? queueServices().waveformQueue : pf::DispatchQueue::global();
    queue->async([weak, song, locate] { doLoadWaveformDataForMild(weak, song, locate); });
}

void AudioPlaybackController::doLoadWaveformDataForMild(const std::weak_ptr<AudioPlaybackController> &weak,
                                                        const Song &song,
                                                        const std::function<QString(const QString &)> &locate)
{
    if (!song) {
        onMainThread([weak] {
            if (auto self = weak.lock())
                self->clearWaveformData();
        });
        return;
    }
    qint64 status = 0;
    QString path;
    double duration = 0;
    // All values are read in one block on the song's queue, so that status, duration and path
    // belong together. The cached file is preferred here, and the original is used only when there
    // is none.
    song->cvlPerformBlockAndWait([&] {
        status = song->importStatusNumber().toLongLong();
        duration = CVLMediaItemLocalData_Import::playbackDurationAsInterval(*song);
        path = Files::cachedAudioDataURLAsPath(*song);
        if (path.isEmpty())
            path = Files::assetURLasURL(*song).path();
    });
    // Only status 7 is final. With any other status the result is provisional and another read is
    // scheduled below, even when nothing was read this time.
    const bool polling = status != 7;
    QByteArray data;
    const QString waveform = path.isEmpty() ? QString() : locate(path);
    if ((status == 6 || status == 7 || status > 10) && !waveform.isEmpty()) {
        // Read again and again while the analysis runs: never more than the
        // song's length has values for, whatever lies in the file.
        QFile file(waveform);
        if (file.open(QIODevice::ReadOnly) && file.size() > 0)
            data = file.read(std::min(file.size(), CVLAudioFileAnalyzer::maximumWaveformBytesForDuration(duration)));
    }
    std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
    pf::DispatchQueue::main()->async([weak, weakSong, data, polling] {
        auto self = weak.lock();
        auto song = weakSong.lock();
        // Another song started loading meanwhile: this result is not its.
        if (!self || !song || self->m_waveFormDataLoadingForMild.lock() != song)
            return;
        self->setCurrentItemWaveFormData(data);
        if (polling) {
            // Until the first bytes appear the file is looked for four times a second; once there
            // is something to show, once a second is enough.
            self->waveformUpdateTimerStartWithMild(song, data.isEmpty() ? 0.25 : 1.0);
        } else {
            self->setWaveFormDataLoadingForMild(nullptr);
            self->setWaveFormDataLoadedForMild(song);
        }
    });
}

void AudioPlaybackController::waveformUpdateTimerStartWithMild(const Song &song, double seconds)
{
    // One read is pending at a time; a second request leaves the first timer and its interval in
    // place.
    if (m_waveFormDataTimer)
        return;
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
    // The number tells a late timer from its successor: if timer 5 is stopped and 6 is started, a
    // late firing of 5 finds 6 here and does nothing.
    const uint64_t generation = ++m_waveFormDataTimerGeneration;
    m_waveFormDataTimer = scheduleTimer(seconds, false, [weak, weakSong, generation] {
        auto self = weak.lock();
        // Only the pending timer counts: a stopped one may still fire once.
        if (!self || !self->m_waveFormDataTimer || generation != self->m_waveFormDataTimerGeneration)
            return;
        // Released before the next read is dispatched, because the start method refuses to
        // schedule while a timer is set and polling would end after one round.
        self->m_waveFormDataTimer.reset();
        auto song = weakSong.lock();
        if (song && song == self->m_waveFormDataLoadingForMild.lock())
            self->dispatchLoadWaveformDataForMild(song);
    });
}

void AudioPlaybackController::waveformUpdateTimerStop()
{
    if (m_waveFormDataTimer) {
        m_waveFormDataTimer->invalidate();
        m_waveFormDataTimer.reset();
    }
    // Forgetting the loading song also cancels a read already under way: its result is compared
    // with this song on the main queue and dropped when they differ.
    if (!m_waveFormDataLoadingForMild.expired())
        setWaveFormDataLoadingForMild(nullptr);
}

void AudioPlaybackController::clearWaveformData()
{
    waveformUpdateTimerStop();
    if (!m_waveFormDataLoadedForMild.expired())
        setWaveFormDataLoadedForMild(nullptr);
    if (!m_currentItemWaveFormData.isNull())
        setCurrentItemWaveFormData(QByteArray());
}

// ---- last played position ----

void AudioPlaybackController::saveCurrentItemStateSaveLastPosition(bool save, bool resetPosition, bool saveContext)
{
    const Song song = m_currentItemLocalData;
    if (!song || (!save && !saveContext))
        return;
    // The position is fixed now, not when the block runs, so a song change in between can't write
    // the next song's position into this one. A reset gives the previous start position when
    // playback repeats from there, otherwise 0.
    const double position =
        resetPosition ? (m_repeatPlaybackStartPoint ? m_mediaItemPrevStartPosition : 0.0) : m_mediaItemCurrentPosition;
    std::weak_ptr<CVLMediaItemLocalData> weak = song;
    song->cvlPerformBlock([weak, position, save, saveContext] {
        auto s = weak.lock();
        if (!s || s->isFault())
            return;
        if (save)
            s->setLastPlayedPosition(float(position));
        if (saveContext)
            NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*s);
    });
}

// "Last Played" is the moment the song began to sound, never that it was chosen.
void AudioPlaybackController::stampCurrentItemPlayed()
{
    const Song song = m_currentItemLocalData;
    if (!song)
        return;
    std::weak_ptr<CVLMediaItemLocalData> weak = song;
    song->cvlPerformBlock([weak] {
        auto s = weak.lock();
        if (!s || s->isFault())
            return;
        // The date is saved right away and doesn't depend on a later save of the position.
        CVLMediaItemLocalData_Enhancements::setLastAccessedDateToNow(*s);
        NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*s);
    });
}
