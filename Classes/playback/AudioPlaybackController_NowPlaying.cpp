// The now-playing dictionary of the current song, handed to the bridge's
// now-playing centre when there is one.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLIMediaItem.h"
#include "CVLINowPlayingInfoCenter.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "DispatchQueue.h"
#include "TempoChange.h"

#include <algorithm>
#include <cmath>

namespace {

using APC = AudioPlaybackController;
// Compared with the song's mild type. Only songs of this type are looked up in the library for
// track numbers, composer and genre.
constexpr unsigned kMildTypeMusicLibrary = 2;

// Past the longest file the reader opens (some 18 days): a stored length
// beyond it (1e300, infinity) is no length at all.
constexpr double kLongestSongSeconds = 2.0e6;

// The stored length as the desktop is told it: 0 (unknown) unless it is a
// length a song can have.
double publishedDuration(double stored)
{
    return std::isfinite(stored) && stored > 0 && stored <= kLongestSongSeconds ? stored : 0;
}

// The position within [0, length]; within [0, the longest song] while the
// length is unknown.
double publishedPosition(double position, double duration)
{
    if (!std::isfinite(position) || position < 0)
        return 0;
    // A position slightly beyond the end is cut back, so 200.4 in a song of 200 s is published as
    // 200.
    return std::min(position, duration > 0 ? duration : kLongestSongSeconds);
}

// The desktop's play, pause and stop (media keys among them) act as the window's do.
std::function<void(CVLINowPlayingCommand)> commandHandler(std::weak_ptr<APC> weak)
{
    // Holds the controller weakly, so a handler left in the now-playing centre does not keep it
    // alive.
    return [weak = std::move(weak)](CVLINowPlayingCommand command) {
        // The transport is driven on the main thread, whichever thread the bus answered on.
        if (!pf::DispatchQueue::isMainThread()) {
            // The command is run again through a fresh handler, which then passes the thread check
            // and only there locks the controller.
            pf::DispatchQueue::main()->async([weak, command] { commandHandler(weak)(command); });
            return;
        }
        const auto self = weak.lock();
        if (!self)
            return;
        switch (command) {
        // Play and Pause are ignored when they would change nothing, so a repeated key has no
        // effect. Stop is passed on in any state.
        case CVLINowPlayingCommand::Play:
            if (!self->isPlaying())
                self->play();
            break;
        case CVLINowPlayingCommand::Pause:
            if (self->isPlaying())
                self->pause();
            break;
        case CVLINowPlayingCommand::PlayPause:
            if (self->isPlaying())
                self->pause();
            else
                self->play();
            break;
        case CVLINowPlayingCommand::Stop:
            self->stop();
            break;
        }
    };
}

} // namespace

// Rebuilds the dictionary in three steps: the song's own texts, the library item's details, then
// the ID once more. Rate, position and length are added later by
// updateCurrentItemNowPlayingInfoIsPlaying.
void AudioPlaybackController::setupCurrentItemNowPlayingInfo()
{
    m_currentItemNowPlayingInfo.clear();
    const Song song = m_currentItemLocalData;
    if (!song)
        return;
    auto &info = m_currentItemNowPlayingInfo;
    // Stays invalid unless the song is of the library type, which is how the later steps tell the
    // two kinds apart.
    QVariant kept;
    song->cvlPerformBlockAndWait([&] {
        if (CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(*song) == kMildTypeMusicLibrary) {
            kept = song->persistentID();
            info.insert(CVLIMediaItemPropertyPersistentID, kept);
        }
        const auto keep = [&](const QString &key, const QString &text) {
            if (!text.isEmpty())
                info.insert(key, text);
        };
        keep(CVLIMediaItemPropertyTitle, song->title());
        keep(CVLIMediaItemPropertyArtist, song->artist());
        keep(CVLIMediaItemPropertyAlbumTitle, song->albumTitle());
    });
    if (kept.isValid()) {
        if (const auto item = queueServices().matchLibraryItem(song)) {
            const auto library = CVLMediaController::sharedIfMade();
            // Taken outside the song's block, so this method never waits for the library lock
            // while inside that block. Without a library the lock stays empty and holds nothing.
            std::unique_lock<std::recursive_mutex> lock;
            if (library)
                lock = std::unique_lock(library->mpMediaLibraryLock());
            const auto keep = [&](const QString &key, const QVariant &value) {
                if (!pf::isNilOrNull(value) && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
                    info.insert(key, value);
            };
            keep(CVLIMediaItemPropertyAlbumTrackNumber, item->cvlTrackNumberAsNumber());
            keep(CVLIMediaItemPropertyAlbumTrackCount, item->cvlTrackCountAsNumber());
            keep(CVLIMediaItemPropertyComposer, item->composer());
            keep(CVLIMediaItemPropertyGenre, item->genre());
        }
    }
    song->cvlPerformBlockAndWait([&] {
        const QVariant pid = song->persistentID();
        // Supplies the ID for songs of other types, and replaces it if it changed between the two
        // blocks.
        if (!kept.isValid() || kept != pid)
            info.insert(CVLIMediaItemPropertyPersistentID, pid);
    });
}

void AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(bool playing)
{
    // The tempo heard, not the one asked for: a trainer's step or a change
    // made while playing is in force only once it reaches the output.
    const float heard = m_audioPlayer ? m_audioPlayer->outputTempoChange() : tempoChange();
    const float rate = playing ? float(pf::TempoChange::fromPercent(heard).rate()) : 0.0f;
    std::weak_ptr<CVLMediaItemLocalData> weakSong = m_currentItemLocalData;
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    // The rate is fixed when the update is asked for, while position, length and index are read
    // when the block runs, on the main thread. The weak pointers keep a queued block from
    // prolonging the life of the song or the controller.
    const auto work = [weak, weakSong, rate] {
        auto self = weak.lock();
        if (!self)
            return;
        // This update carries the present state, so a pending delayed one is no longer needed.
        self->nowPlayingInfoTimerClear();
        const auto center = CVLINowPlayingInfoCenter::defaultCenter();
        if (center)
            center->setCommandHandler(commandHandler(weak));
        // Only tells whether the song still exists. If it is gone, the published dictionary is
        // emptied, unless it is empty already.
        if (weakSong.lock()) {
            auto &info = self->m_currentItemNowPlayingInfo;
            const double duration = publishedDuration(self->m_mediaItemDuration);
            info.insert(CVLINowPlayingInfoPropertyPlaybackRate, rate);
            info.insert(CVLINowPlayingInfoPropertyElapsedPlaybackTime,
                        float(publishedPosition(self->m_mediaItemCurrentPosition, duration)));
            info.insert(CVLINowPlayingInfoPropertyPlaybackQueueCount,
                        qint64(self->playbackItemsPersistentIDList().size()));
            info.insert(CVLINowPlayingInfoPropertyPlaybackQueueIndex, qint64(self->m_currentItemIndex));
            info.insert(CVLIMediaItemPropertyPlaybackDuration, float(duration));
            if (center)
                center->setNowPlayingInfo(info);
        } else if (center && !center->nowPlayingInfo().isEmpty()) {
            center->setNowPlayingInfo({});
        }
    };
    if (pf::DispatchQueue::isMainThread())
        work();
    else
        pf::DispatchQueue::main()->async(work);
}

void AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange()
{
    // Limits a run of tempo changes. The first is published at once and starts a timer of 1 s;
    // later ones return here while it runs, and its callback publishes the tempo heard by then.
    if (m_nowPlayingInfoTimer)
        return;
    updateCurrentItemNowPlayingInfoIsPlaying(true);
    // Must come after the update, which clears any running timer when it is done on the main
    // thread.
    nowPlayingInfoTimerStartUserUpdated(false, true);
}

void AudioPlaybackController::nowPlayingInfoTimerStartUserUpdated(bool, bool isPlaying)
{
    if (m_nowPlayingInfoTimer)
        return;
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    // Lets a late callback be recognised: if timer 4 was cleared and timer 5 started, the callback
    // of 4 finds a timer set but a different number, and stops.
    const uint64_t generation = ++m_nowPlayingInfoTimerGeneration;
    m_nowPlayingInfoTimer = scheduleTimer(1.0, false, [weak, generation, isPlaying] {
        auto self = weak.lock();
        if (!self || !self->m_nowPlayingInfoTimer || generation != self->m_nowPlayingInfoTimerGeneration)
            return;
        // Reset before the update, so that nowPlayingInfoTimerClear has nothing to invalidate and
        // a new timer can be started.
        self->m_nowPlayingInfoTimer.reset();
        self->updateCurrentItemNowPlayingInfoIsPlaying(isPlaying);
    });
}

void AudioPlaybackController::nowPlayingInfoTimerClear()
{
    if (!m_nowPlayingInfoTimer)
        return;
    m_nowPlayingInfoTimer->invalidate();
    m_nowPlayingInfoTimer.reset();
}
