// The play queue: the list of persistent IDs and its current index, shuffle,
// next and previous, removals from the source playlist, and which song the
// index makes current.
//
// The list lock is a plain mutex. Operations named "...AndUnlock" take it as a
// `std::unique_lock` by value: they release it themselves before calling
// back into the controller, and the lock object makes sure it is released
// exactly once on every path. Songs are looked up only with it released.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "Assert.h"
#include "AudioImportController.h"
#include "AudioImportTracker.h"
#include "CVLAudioFileAnalyzer.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLIMediaItem.h"
#include "CVLKVOManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "DispatchQueue.h"
#include "NSUserDefaults_CVLEnhancements.h"
#include "NotificationCenter.h"
#include "TempoChange.h"
#include "UserDefaults.h"

#include <algorithm>

namespace {

using APC = AudioPlaybackController;

// Gives no value for a nil or null variant and for anything that does not convert to a 64-bit
// integer, so callers can skip bad entries instead of storing 0 as an ID. Two missing IDs compare
// equal, which willChangeCurrentItemLocalDataForItemIndex relies on.
std::optional<qint64> persistentIDOf(const QVariant &value)
{
    if (pf::isNilOrNull(value))
        return std::nullopt;
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Tests the stored type, not whether a conversion would succeed: a string such as "42" or a bool
// is not a number here, although persistentIDOf alone would accept the string.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- services ----

const AudioPlaybackController::QueueServices &AudioPlaybackController::queueServices()
{
    auto &s = m_queueServices;
    if (!s.songForPersistentID)
        s.songForPersistentID = [](const QVariant &pid) -> Song {
            auto library = CVLMediaController::sharedIfMade();
            return library ? library->mediaItemLocalDataForPersistentID(pid) : nullptr;
        };
    if (!s.importSong)
        s.importSong = [](const Song &song) {
            // The import controller decides itself whether the song needs it.
            (void)AudioImportController::sharedAudioImportController().import(song, QString());
        };
    if (!s.analyzeSong)
        s.analyzeSong = [](const Song &song) {
            CVLAudioFileAnalyzer_Songs::analyze(CVLAudioFileAnalyzer::sharedFileAnalyzer(), song, false,
                                                CVLMediaController::sharedIfMade());
        };
    if (!s.promptToReplace)
        s.promptToReplace = [](const Song &song) {
            if (auto library = CVLMediaController::sharedIfMade())
                library->promptUserToReplaceMILD(song);
        };
    if (!s.matchLibraryItem)
        s.matchLibraryItem = [](const Song &song) -> MediaItem {
            auto library = CVLMediaController::sharedIfMade();
            return library ? library->matchMpMediaItemForMild(song) : nullptr;
        };
    if (!s.openInPlayer) {
        // Held weakly so that the stored hook does not keep the player alive. Once the player is
        // gone the hook answers ENODATA instead of opening the URL.
        std::weak_ptr<CVLTimeStretchAudioPlayer> weak = m_audioPlayer;
        s.openInPlayer = [weak](const QUrl &url, const QUrl &meta) {
            auto player = weak.lock();
            return player ? player->replaceCurrentItemWithURL(url, meta) : ENODATA;
        };
    }
    if (!s.allTunes)
        s.allTunes = []() -> Playlist {
            auto library = CVLMediaController::sharedIfMade();
            return library ? library->mediaPlaylistAllTunes() : nullptr;
        };
    if (!s.objectsMovingInContainer)
        s.objectsMovingInContainer = [](const Playlist &playlist) -> std::optional<QList<Song>> {
            auto library = CVLMediaController::sharedIfMade();
            return library ? library->objectsMovingInContainer(playlist) : std::nullopt;
        };
    if (!s.appendSupportText)
        s.appendSupportText = [](const QString &line) {
            NSUserDefaults_CVLEnhancements::appendPractyxSupportText(*pf::UserDefaults::standardUserDefaults(), line);
        };
    if (!s.waveformFileForAudioPath)
        s.waveformFileForAudioPath = [](const QString &path) {
            return CVLMediaItemLocalData_Files::waveformDataURLForAudioDataURL(QUrl::fromLocalFile(path)).toLocalFile();
        };
    return s;
}

// Only announces that the saved state is out of date, with this controller as sender; nothing is
// written here.
void AudioPlaybackController::invalidateRestorableState()
{
    pf::NotificationCenter::defaultCenter().post(kInvalidateRestorableStateNotification, this);
}

// ---- the list ----

QList<qint64> AudioPlaybackController::playbackItemsPersistentIDList() const
{
    std::lock_guard lock(m_playbackItemsLock);
    return m_playbackItemsPersistentIDs;
}

QVariantList AudioPlaybackController::playbackItemsPersistentIDs() const
{
    QVariantList ids;
    // Iterates over a copy taken under the lock, so the lock is already free while the variants
    // are built.
    for (qint64 id : playbackItemsPersistentIDList())
        ids.append(id);
    return ids;
}

// The plain store of the list (state restore); no song is chosen by it.
void AudioPlaybackController::setPlaybackItemsPersistentIDs(const QVariantList &ids)
{
    // Entries without a usable ID are dropped, so the stored list can be shorter than the one
    // passed in and later entries move down.
    QList<qint64> list;
    for (const QVariant &value : ids)
        if (const auto id = persistentIDOf(value))
            list.append(*id);
    // Both keys are announced outside the lock. An observer may read the list in response, and
    // those getters take the same non-recursive mutex, so announcing while holding it would
    // deadlock.
    willChangeValueForKey(Keys::playbackItemsPersistentIDs);
    willChangeValueForKey(Keys::playbackItemsPersistentIDArray);
    {
        std::lock_guard lock(m_playbackItemsLock);
        m_playbackItemsPersistentIDs = list;
        // The array of maps is derived from the ID list, so both change under one lock and a
        // reader never sees them out of step.
        updatePlaybackItemsPersistentIDArray();
    }
    didChangeValueForKey(Keys::playbackItemsPersistentIDArray);
    didChangeValueForKey(Keys::playbackItemsPersistentIDs);
}

QVariantList AudioPlaybackController::playbackItemsPersistentIDArray() const
{
    std::lock_guard lock(m_playbackItemsLock);
    return m_playbackItemsPersistentIDArray;
}

QList<int64_t> AudioPlaybackController::shuffleOrderIndexes() const
{
    std::lock_guard lock(m_playbackItemsLock);
    return m_shuffleOrder;
}

QVariantList AudioPlaybackController::shuffleOrder() const
{
    QVariantList order;
    for (int64_t index : shuffleOrderIndexes())
        order.append(qint64(index));
    return order;
}

QVariantList AudioPlaybackController::persistentIDsRemoved() const
{
    std::lock_guard lock(m_playbackItemsLock);
    QVariantList ids;
    for (qint64 id : m_persistentIDsRemoved)
        ids.append(id);
    return ids;
}

void AudioPlaybackController::setPlaybackItemsPersistentIDArray(const QVariantList &items,
                                                                const pf::ObjectRef &provider, const Playlist &playlist,
                                                                const QString &playlistName)
{
    // Index -1 asks for no particular song: a current song that is also in the new list stays
    // current, at its new position.
    setPlaybackItemsPersistentIDArray(items, provider, playlist, playlistName, -1, {});
}

// Replaces the queue together with its provider, playlist, name and summaries, then settles the
// current index. Differences are worked out first so that only keys that really change are
// announced, yet the index step runs even for an identical list, because the caller may just want
// another song from it.
void AudioPlaybackController::setPlaybackItemsPersistentIDArray(const QVariantList &items,
                                                                const pf::ObjectRef &provider, const Playlist &playlist,
                                                                const QString &playlistName, int64_t currentItemIndex,
                                                                const QVariantList &summaryArray)
{
    // An entry is either a map holding the ID under kPersistentIDKey or a bare number; others are
    // dropped. currentItemIndex therefore counts the kept entries: from 11, "x", 33 the list
    // becomes 11, 33, and 33 is at index 1, not 2.
    QList<qint64> ids;
    ids.reserve(items.size());
    for (const QVariant &item : items) {
        std::optional<qint64> id;
        if (item.typeId() == QMetaType::QVariantMap)
            id = persistentIDOf(item.toMap().value(kPersistentIDKey));
        else if (isNumber(item))
            id = persistentIDOf(item);
        if (id)
            ids.append(*id);
    }

    bool idsDiffer = false, providerDiffers = false, playlistDiffers = false, summaryDiffers = false;
    {
        std::lock_guard lock(m_playbackItemsLock);
        idsDiffer = ids != m_playbackItemsPersistentIDs;
        // Provider and playlist are held weakly, so one that has since been destroyed compares as
        // null and counts as different from a live one.
        providerDiffers = provider != m_playbackItemsProvider.lock();
        playlistDiffers = playlist != m_playbackPlaylist.lock();
        summaryDiffers = summaryArray != m_playbackItemSummaryArray;
    }
    // The "will" calls come before the matching field changes and outside the lock. Their "did"
    // partners follow in reverse order once the list and index are settled, so the pairs nest
    // properly.
    if (idsDiffer)
        willChangeValueForKey(Keys::playbackItemsPersistentIDArray);
    if (providerDiffers) {
        willChangeValueForKey(Keys::playbackItemsProvider);
        m_playbackItemsProvider = provider;
    }
    if (playlistDiffers) {
        willChangeValueForKey(Keys::playbackPlaylist);
        m_playbackPlaylist = playlist;
    }
    if (summaryDiffers) {
        willChangeValueForKey(Keys::playbackItemSummaryArray);
        m_playbackItemSummaryArray = summaryArray;
    }

    QString name = playlistName;
    // A null name means "ask the playlist", which is read inside its own block; a name that is not
    // null is taken as given. Whatever the source, the name passed on is not null.
    if (name.isNull()) {
        name = QStringLiteral("");
        if (playlist)
            playlist->cvlPerformBlockAndWait([&] { name = playlist->name(); });
        if (name.isNull())
            name = QStringLiteral("");
    }
    setPlaybackPlaylistName(name);

    // Taken as a movable lock because the next call takes it over and releases it. The new list
    // and the index that goes with it are worked out under this one hold.
    ItemsLock lock(m_playbackItemsLock);
    if (idsDiffer)
        m_playbackItemsPersistentIDs = ids;
    playbackItemsPersistentIDsUpdatedAndUnlock(std::move(lock), currentItemIndex, providerDiffers);

    if (summaryDiffers)
        didChangeValueForKey(Keys::playbackItemSummaryArray);
    if (playlistDiffers)
        didChangeValueForKey(Keys::playbackPlaylist);
    if (providerDiffers)
        didChangeValueForKey(Keys::playbackItemsProvider);
    if (idsDiffer)
        didChangeValueForKey(Keys::playbackItemsPersistentIDArray);

    // Called even when nothing differs; it returns early if the same playlist is already being
    // observed.
    setPlaybackItemsTrackingPlaylist(playlist);
    if (idsDiffer || providerDiffers || playlistDiffers || summaryDiffers)
        invalidateRestorableState();
}

// The caller must hold the list lock, and must call this after every change to the ID list, since
// the array is a stored copy and not computed on reading.
void AudioPlaybackController::updatePlaybackItemsPersistentIDArray()
{
    QVariantList array;
    array.reserve(m_playbackItemsPersistentIDs.size());
    for (qint64 id : m_playbackItemsPersistentIDs)
        array.append(QVariantMap{{kPersistentIDKey, id}});
    m_playbackItemsPersistentIDArray = array;
}

// Must be entered with the list already changed and its lock held. It settles the index, rebuilds
// what is derived from the list, and only then hands the lock on to be released.
void AudioPlaybackController::playbackItemsPersistentIDsUpdatedAndUnlock(ItemsLock lock, int64_t index,
                                                                         bool providerChanged)
{
    const int64_t count = m_playbackItemsPersistentIDs.size();
    // With a current song and no valid index, the song is searched for by ID. From 11, 22, 33 with
    // 22 current at 1, dropping 11 finds 22 at 0. Dropping 22 itself finds nothing, so with the
    // same provider the index stays 1 and 33 moves into place. If 33 had been current at 2, index
    // 2 no longer fits the two remaining entries and becomes kNotFound. A new provider never
    // inherits the old number, because it would point at an unrelated song.
    if (m_currentItemLocalData && (index < 0 || index >= count)) {
        const auto pid = persistentIDOf(m_currentItemPid);
        const int64_t found = pid ? m_playbackItemsPersistentIDs.indexOf(*pid) : -1;
        if (found >= 0)
            index = found;
        else if (!providerChanged)
            index = (m_currentItemIndex >= 0 && m_currentItemIndex < count) ? m_currentItemIndex : int64_t(kNotFound);
        else
            index = int64_t(kNotFound);
    }
    updatePlaybackItemsPersistentIDArray();
    // The new order has to exist before the index is set, because setting the index looks up its
    // position in the shuffle order.
    setupShuffleWithFirstIndex(index < 0 ? kNotFound : uint64_t(index), uint64_t(m_currentItemIndex));
    safeSetCurrentItemIndexAndUnlock(std::move(lock), index, false);
    // The lock was given away above, so the count is read afresh under a new one. Until the next
    // line m_numMediaItems still holds the old count, which observers of the index change may see.
    const int64_t newCount = playbackItemsPersistentIDList().size();
    (void)setOwn(Keys::numMediaItems, m_numMediaItems, newCount); // announced if changed
}

// ---- the current index ----

void AudioPlaybackController::setCurrentItemIndex(int64_t index, bool resetLastPlayedPosition)
{
    safeSetCurrentItemIndexAndUnlock(ItemsLock(m_playbackItemsLock), index, resetLastPlayedPosition);
}

// Copies the ID under the lock and looks the song up after releasing it, as the library may call
// back into code that needs the lock. An index outside the list gives null, and so does a caller
// that still holds the lock.
AudioPlaybackController::Song AudioPlaybackController::mediaItemLocalDataFromIndex(int64_t index)
{
    QVariant pid;
    {
        std::lock_guard lock(m_playbackItemsLock);
        if (index >= 0 && index < m_playbackItemsPersistentIDs.size())
            pid = m_playbackItemsPersistentIDs.at(index);
    }
    if (!pid.isValid())
        return nullptr;
    if (!PF_ASSERT(!m_playbackItemsLock.heldByCurrentThread(), "a song looked up under the playback-list lock"))
        return nullptr;
    return queueServices().songForPersistentID(pid);
}

// Tells whether choosing this index would change the current song, and corrects the index in
// place: 5 in a list of 3 becomes 2, and 0 in an empty list becomes -1. IDs are compared, not
// positions, so a second entry with the same ID counts as no change.
bool AudioPlaybackController::willChangeCurrentItemLocalDataForItemIndex(int64_t &index)
{
    QVariant pid;
    {
        std::lock_guard lock(m_playbackItemsLock);
        const int64_t count = m_playbackItemsPersistentIDs.size();
        if (index >= count)
            index = count - 1;
        if (index >= 0)
            pid = m_playbackItemsPersistentIDs.at(index);
    }
    const auto current = persistentIDOf(m_currentItemPid);
    const auto there = persistentIDOf(pid);
    return current != there;
}

// Statuses with no work attached may be set back so that the status reaction
// runs again for a newly chosen song; a copy (2), an analysis under way (6),
// queued (8) or paused (10) is left to finish.
bool AudioPlaybackController::resetImportStatusForChosenSong(const Song &song)
{
    // The result says whether the status value really moved, not whether it was written. Status 3
    // with a cached audio URL becomes 5 and returns true; status 5 with one is written as 5 again
    // and returns false. safeSetCurrentItemIndexAndUnlock uses this to decide if it must run the
    // status reaction itself.
    bool changed = false;
    if (!song)
        return changed;
    song->cvlPerformBlockAndWait([&] {
        const unsigned status = CVLMediaItemLocalData_Import::importStatus(*song);
        switch (status) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 7:
        case 9: {
            const unsigned reset = song->cachedAudioDataURL().isEmpty() ? 1u : 5u;
            changed = reset != status;
            CVLMediaItemLocalData_Import::setImportStatus(*song, reset);
            break;
        }
        default:
            break;
        }
    });
    return changed;
}

// All changes of the current index in this code end here. The lock is accepted so that callers can
// alter the list and choose the index without letting go in between, but it is released first,
// because everything below takes it again for short spells or calls out to songs and observers.
void AudioPlaybackController::safeSetCurrentItemIndexAndUnlock(ItemsLock lock, int64_t index,
                                                               bool resetLastPlayedPosition)
{
    lock.unlock();
    // An index past the end makes the last song current, and that song is the
    // one loaded: the index and the current song never disagree.
    int64_t clamped = index;
    const bool differs = willChangeCurrentItemLocalDataForItemIndex(clamped);
    const Song song = mediaItemLocalDataFromIndex(clamped);
    bool cannotPlay = false;
    if (song)
        song->cvlPerformBlockAndWait([&] { cannotPlay = !CVLMediaItemLocalData_Import::canPlay(*song); });
    if (differs && m_audioPlayer && m_audioPlayer->isPlaying())
        pausePlayer();
    // Choosing the current song again normally does nothing, but one that cannot play takes the
    // full path, so that its status is reset and its loading gets another chance.
    if (differs || (song && cannotPlay)) {
        const bool statusChanged = resetImportStatusForChosenSong(song);
        // Must be read before setCurrentItemLocalData replaces the song it compares with.
        const bool sameSong = song == m_currentItemLocalData;
        willChangeValueForKey(Keys::currentItemIndex);
        // The index and the shuffle position are stored before the song, so whatever reacts to the
        // new song already finds them right. The next and previous flags come afterwards because
        // they are computed from both.
        m_currentItemIndex = clamped;
        setShuffleIndexFromCurrentItemIndex();
        setCurrentItemLocalData(song, resetLastPlayedPosition);
        updateNextPreviousItemExists();
        didChangeValueForKey(Keys::currentItemIndex);
        invalidateRestorableState();
        // Loading a new song, or a changed status, runs the status reaction
        // through the song's observation; the same song with its status as
        // it stands runs it here.
        if (sameSong && song && !statusChanged)
            mediaItemImportStatusChangedResetLastPlayedPosition(resetLastPlayedPosition);
    } else if (clamped != m_currentItemIndex) {
        // Same song at another position, for instance after songs before it were removed: only the
        // index moves, and playback is neither paused nor reloaded.
        willChangeValueForKey(Keys::currentItemIndex);
        m_currentItemIndex = clamped;
        setShuffleIndexFromCurrentItemIndex();
        updateNextPreviousItemExists();
        didChangeValueForKey(Keys::currentItemIndex);
        invalidateRestorableState();
    }
}

// ---- shuffle ----

void AudioPlaybackController::setShuffleIndexFromCurrentItemIndex()
{
    // With shuffle off the order is empty, so the position becomes kNotFound.
    std::lock_guard lock(m_playbackItemsLock);
    const auto at = m_shuffleOrder.indexOf(m_currentItemIndex);
    m_shuffleIndex = at < 0 ? kNotFound : uint64_t(at);
}

// Deals a new random order of all list indexes; the caller holds the lock. A valid first index is
// placed at the front, and current is kept from the front unless it is that same index. For two or
// more songs m_shuffleIndex is left untouched, so each caller must set it to suit the new order.
void AudioPlaybackController::setupShuffleWithFirstIndex(uint64_t first, uint64_t current)
{
    m_shuffleOrder.clear();
    const int64_t n = m_playbackItemsPersistentIDs.size();
    if (!m_shuffle || n == 0) {
        m_shuffleIndex = kNotFound;
        return;
    }
    if (n == 1) {
        m_shuffleOrder.append(0);
        m_shuffleIndex = 0;
        return;
    }
    // Applies to the first pick only. With 4 songs, no first index and current 2, a draw of 2 is
    // thrown away and drawn again; once another index, say 0, is placed, 2 can come at any later
    // position. Without this, a reshuffle could play the song just heard twice in a row.
    uint64_t avoid = (first == current && first != kNotFound) ? kNotFound : current;
    QList<int64_t> pool;
    pool.reserve(n);
    for (int64_t i = 0; i < n; ++i)
        pool.append(i);
    while (!pool.isEmpty()) {
        const auto size = uint64_t(pool.size());
        uint64_t pick;
        // The first index counts as a pool position while the pool is whole.
        if (first != kNotFound && first < size) {
            pick = first;
            first = kNotFound;
        } else if (size == 1) {
            pick = 0;
        } else {
            pick = m_shuffleGenerator.bounded(quint64(size));
        }
        if (avoid != kNotFound && uint64_t(pool.at(qsizetype(pick))) == avoid) {
            // Only while another element is left to choose.
            if (size > 1)
                continue;
        }
        // Taking the index out of the pool makes the order a permutation: each index appears
        // exactly once and the loop ends when the pool is empty.
        m_shuffleOrder.append(pool.takeAt(qsizetype(pick)));
        avoid = kNotFound;
    }
}

// Turning shuffle on keeps the current song and puts it at the front of the order: with current 3
// of 5, the order starts with 3 and position 0 leads back to index 3. With no current song, the
// first index of the random order is chosen. Turning it off keeps the index, so playback goes on
// from there in list order.
void AudioPlaybackController::setShuffle(bool on)
{
    if (on == m_shuffle)
        return;
    willChangeValueForKey(Keys::shuffle);
    ItemsLock lock(m_playbackItemsLock);
    // Set before the order is dealt, since setupShuffleWithFirstIndex reads it to decide between
    // building an order and clearing it.
    m_shuffle = on;
    const uint64_t current = m_currentItemIndex < 0 ? kNotFound : uint64_t(m_currentItemIndex);
    setupShuffleWithFirstIndex(current, current);
    if (on) {
        m_shuffleIndex = m_shuffleOrder.isEmpty() ? kNotFound : 0;
        shuffleSetCurrentItemIndexAndUnlock(std::move(lock), m_isPlaying);
    } else {
        lock.unlock();
    }
    didChangeValueForKey(Keys::shuffle);
    pf::UserDefaults::standardUserDefaults()->setBool(on, kShuffleDefaultsKey);
    // Needed here as well, because switching off does not touch the index, and switching on may
    // leave it as it was; the flags still change, as they now count positions in another sequence.
    updateNextPreviousItemExists();
}

// Turns the shuffle position into a list index; a position outside the order falls back to the
// current index. The lock must go before setCurrentItemIndex, which takes it again on the same
// thread.
void AudioPlaybackController::shuffleSetCurrentItemIndexAndUnlock(ItemsLock lock, bool resetLastPlayedPosition)
{
    const int64_t index = m_shuffleIndex < uint64_t(m_shuffleOrder.size())
                              ? m_shuffleOrder.at(qsizetype(m_shuffleIndex))
                              : m_currentItemIndex;
    lock.unlock();
    setCurrentItemIndex(index, resetLastPlayedPosition);
}

bool AudioPlaybackController::shuffleNextResetLastPlayedPosition(bool reset)
{
    ItemsLock lock(m_playbackItemsLock);
    if (m_shuffleIndex == kNotFound)
        return false;
    // Running past the end deals a new order that does not begin with the current index when there
    // is more than one song. From order 2, 0, 1 at position 2, the next step gives 3, so a new
    // order starting with 0 or 2 is dealt and its first entry becomes current.
    ++m_shuffleIndex;
    if (m_shuffleIndex >= uint64_t(m_shuffleOrder.size())) {
        if (!m_restartPlaylist) {
            // Stopping, changing isPlaying and posting the notification can all reach code that
            // reads the queue, so the lock is dropped for them and retaken before the order is
            // rebuilt.
            lock.unlock();
            if (m_isPlaying) {
                if (m_audioPlayer)
                    m_audioPlayer->stop();
                setIsPlaying(false);
            }
            notifyDidReachEndOfPlaylist();
            lock.lock();
        }
        setupShuffleWithFirstIndex(kNotFound, m_currentItemIndex < 0 ? kNotFound : uint64_t(m_currentItemIndex));
        m_shuffleIndex = 0;
    }
    // A lone song would be the same ID at the same index, which the index setter treats as no
    // change, so it has to be restarted explicitly.
    if (m_playbackItemsPersistentIDs.size() == 1 && m_currentItemIndex == 0 && m_isPlaying) {
        lock.unlock();
        restartSingleSong();
        return false;
    }
    shuffleSetCurrentItemIndexAndUnlock(std::move(lock), reset);
    return false;
}

// Going back from position 0 ends the queue when the playlist does not restart: playback stops and
// the result is true. When it does restart, a new order is dealt and entered from its last
// position. Without a position in the order nothing happens.
bool AudioPlaybackController::shufflePrevious()
{
    ItemsLock lock(m_playbackItemsLock);
    if (m_shuffleIndex == 0) {
        if (!m_restartPlaylist) {
            lock.unlock();
            if (m_isPlaying)
                stop();
            return true;
        }
        setupShuffleWithFirstIndex(kNotFound, m_currentItemIndex < 0 ? kNotFound : uint64_t(m_currentItemIndex));
        m_shuffleIndex = m_shuffleOrder.isEmpty() ? kNotFound : uint64_t(m_shuffleOrder.size() - 1);
    } else if (m_shuffleIndex == kNotFound) {
        return false;
    } else {
        --m_shuffleIndex;
    }
    shuffleSetCurrentItemIndexAndUnlock(std::move(lock), m_isPlaying);
    return false;
}

// ---- next and previous ----

void AudioPlaybackController::pausePlayer()
{
    if (m_audioPlayer)
        m_audioPlayer->pause();
}

// Rewinds to m_playbackStartTime, not necessarily to zero, and then plays.
void AudioPlaybackController::restartSingleSong()
{
    setMediaItemCurrentPositionAndStopScrubbing(m_playbackStartTime);
    play();
}

// In list order the result is true only when the end was reached and the playlist does not
// restart. Even then the first song is made current again, so the queue stands ready at its
// beginning; the difference is that playback has been stopped and the end announced.
bool AudioPlaybackController::nextItemResetLastPlayedPosition(bool reset)
{
    if (m_shuffle)
        return shuffleNextResetLastPlayedPosition(reset);
    if (m_currentItemIndex < m_numMediaItems - 1) {
        pausePlayer();
        setCurrentItemIndex(m_currentItemIndex + 1, reset);
        return false;
    }
    if (m_restartPlaylist) {
        pausePlayer();
    } else {
        if (m_audioPlayer)
            m_audioPlayer->stop();
        setIsPlaying(false);
    }
    // Setting index 0 while it is already current would change nothing, so a single repeating song
    // is started again by hand.
    if (m_restartPlaylist && m_currentItemIndex == 0 && m_numMediaItems == 1 && m_isPlaying) {
        restartSingleSong();
        return false;
    }
    setCurrentItemIndex(0, reset);
    if (m_restartPlaylist)
        return false;
    notifyDidReachEndOfPlaylist();
    return true;
}

bool AudioPlaybackController::previousItem()
{
    // Far enough into a song, "previous" means back to its start. While playing at rate 1 the
    // limit is the engine's threshold plus 0.4; at or below it the queue really moves back.
    const double threshold =
        (m_engine ? m_engine->prevSongThresholdTime() : 0.0) + double(extraTimeForJumpDuringPlayback(true));
    // The heard position as the player last reported it.
    if (m_mediaItemCurrentPosition > threshold) {
        setMediaItemCurrentPositionAndStopScrubbing(0.0);
        return false;
    }
    if (m_shuffle)
        return shufflePrevious();
    if (m_currentItemIndex < 1) {
        if (!m_restartPlaylist) {
            if (m_isPlaying)
                stop();
            return true;
        }
        pausePlayer();
        // Wraps round to the last song: with 5 songs this is index 4. An empty list gives -1,
        // which selects no song.
        setCurrentItemIndex(m_numMediaItems - 1, m_isPlaying);
        return false;
    }
    pausePlayer();
    setCurrentItemIndex(m_currentItemIndex - 1, m_isPlaying);
    return false;
}

// Posts at once on the main thread and otherwise queues the post there, so observers are called on
// the main thread either way. The queued block holds the controller weakly: if it is gone by then,
// nothing is posted.
void AudioPlaybackController::notifyDidReachEndOfPlaylist()
{
    const auto post = [](const pf::Object *sender) {
        pf::NotificationCenter::defaultCenter().post(kAudioPlaybackControllerDidReachEndOfPlaylistNotification, sender);
    };
    if (pf::DispatchQueue::isMainThread()) {
        post(this);
        return;
    }
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, post] {
        if (auto self = weak.lock())
            post(self.get());
    });
}

// Extra allowance that grows with the playback rate and is zero when not playing. Rate 2 gives
// 0.8, rate 0.5 gives 0.275, and both formulas meet at 0.4 for rate 1, so there is no jump there.
float AudioPlaybackController::extraTimeForJumpDuringPlayback(bool duringPlayback) const
{
    if (!duringPlayback || !m_isPlaying)
        return 0.0f;
    const float x = float(pf::TempoChange::fromPercent(tempoChange()).rate());
    return x >= 1.0f ? x * 0.4f : x * 0.25f + 0.15f;
}

// Uses the same position test as previousItem, so the flags match what that call will do. Call it
// after any change to the list, order, index or repeat setting; nothing here is recomputed on
// reading.
void AudioPlaybackController::updateNextPreviousItemExists()
{
    const double threshold = (m_engine ? m_engine->prevSongThresholdTime() : 0.0);
    const bool past = m_mediaItemCurrentPosition > threshold + double(extraTimeForJumpDuringPlayback(true));
    bool next = false, previous = false;
    {
        std::lock_guard lock(m_playbackItemsLock);
        const uint64_t count =
            m_shuffle ? uint64_t(m_shuffleOrder.size()) : uint64_t(m_playbackItemsPersistentIDs.size());
        const uint64_t position = m_shuffle ? m_shuffleIndex : uint64_t(m_currentItemIndex);
        // With several songs and a restarting playlist both directions exist. Otherwise, at index
        // 2 of 3 the test 2 < 2 fails, so there is no next song. A single song offers only a
        // return to its own start, once far enough in.
        if (count > 1) {
            next = previous = true;
            if (!m_restartPlaylist) {
                next = position < count - 1;
                previous = past || (m_shuffle ? position != 0 : m_currentItemIndex > 0);
            }
        } else {
            previous = past && count != 0;
        }
    }
    (void)setOwn(Keys::nextItemExists, m_nextItemExists, next);                         // announced if changed
    (void)setOwn(Keys::previousItemExists, m_previousItemExists, previous);             // announced if changed
    (void)setOwn(Keys::previousItemIsStartOfTrack, m_previousItemIsStartOfTrack, past); // announced if changed
}

// ---- removals and changed IDs ----

void AudioPlaybackController::setPlaybackItemsTrackingPlaylist(const Playlist &playlist)
{
    Playlist tracked = playlist;
    const bool allTunes = !playlist;
    if (allTunes)
        tracked = queueServices().allTunes();
    // Set before the early return, because the same playlist object can be tracked first by name
    // and then as the whole library.
    m_playbackItemsTrackingAllTunes = allTunes;
    if (tracked == m_playbackItemsTrackingPlaylist)
        return;
    if (m_playbackItemsTrackingPlaylist)
        m_kvoManager->removeAllKvosForObject(m_playbackItemsTrackingPlaylist);
    m_playbackItemsTrackingPlaylist = tracked;
    if (!tracked)
        return;
    // The Prior option is essential: updatePlaybackItemsForChange collects the removed IDs from
    // the notification sent before the change and acts on the one sent after it.
    m_kvoManager->addKvoWithObject(
        tracked, this, CVLMediaPlaylist::Keys::mediaItems,
        pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionPrior,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto c = playbackdetail::controllerOf(o))
                c->updatePlaybackItemsForChange(change);
        });
}

// Handles removals in two steps. The prior notification only gathers IDs into
// m_persistentIDsRemoved; the later one takes them and updates the queue, when the playlist has
// already changed. Other kinds of change are ignored.
void AudioPlaybackController::updatePlaybackItemsForChange(const QVariantMap &change)
{
    if (change.value(pf::kKeyValueChangeKindKey).toInt() != pf::KeyValueChangeRemoval)
        return;
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    if (prior) {
        QList<Song> removed;
        for (const QVariant &value : change.value(pf::kKeyValueChangeOldKey).toList())
            if (auto song = pf::objectFromVariant<CVLMediaItemLocalData>(value))
                removed.append(song);
        // A drag inside the playlist removes and inserts the same songs.
        if (const auto moving = queueServices().objectsMovingInContainer(m_playbackItemsTrackingPlaylist))
            removed.removeIf([&](const Song &song) { return moving->contains(song); });
        const auto gather = [&] {
            std::lock_guard lock(m_playbackItemsLock);
            for (const Song &song : removed)
                if (const auto id = persistentIDOf(song->persistentID()))
                    m_persistentIDsRemoved.append(*id);
        };
        // Runs inside the config data's block when there is one; the list lock is taken within it,
        // so code already holding the list lock must not enter here.
        if (m_configData)
            m_configData->cvlPerformBlockAndWait(gather);
        else
            gather();
        return;
    }

    QList<qint64> gathered;
    {
        std::lock_guard lock(m_playbackItemsLock);
        // Swapping empties the shared list in the same step, so no removed ID is handled twice.
        gathered.swap(m_persistentIDsRemoved);
    }
    if (gathered.isEmpty())
        return;
    if (m_playbackPlaylist.lock()) {
        playbackItemsRemoved(gathered);
        return;
    }
    // The list shows the library itself: it keeps its IDs, and a removed
    // current song gives way to the song after it.
    int64_t candidate = -1;
    bool currentRemoved = false;
    {
        std::lock_guard lock(m_playbackItemsLock);
        const auto current = persistentIDOf(m_currentItemPid);
        for (qint64 id : gathered) {
            const auto at = m_playbackItemsPersistentIDs.indexOf(id);
            if (at >= 0) {
                candidate = at + 1;
                if (candidate == m_playbackItemsPersistentIDs.size() || m_playbackItemsTrackingAllTunes)
                    candidate = -1;
            }
            if (current && id == *current)
                currentRemoved = true;
        }
    }
    // The list itself was not altered, so the index still fits it. A candidate of -1 leaves the
    // queue without a current song.
    if (currentRemoved)
        setCurrentItemIndex(candidate);
}

// Removes every occurrence of the given IDs. Passing -1 with an unchanged provider lets the update
// step find the current song at its new place or, if it was removed, keep its position so that the
// following song takes over.
void AudioPlaybackController::playbackItemsRemoved(const QList<qint64> &persistentIDs)
{
    if (persistentIDs.isEmpty())
        return;
    willChangeValueForKey(Keys::playbackItemsPersistentIDArray);
    ItemsLock lock(m_playbackItemsLock);
    m_playbackItemsPersistentIDs.removeIf([&](qint64 id) { return persistentIDs.contains(id); });
    playbackItemsPersistentIDsUpdatedAndUnlock(std::move(lock), -1, false);
    didChangeValueForKey(Keys::playbackItemsPersistentIDArray);
}

// Follows a song whose ID changes, leaving its place in the queue as it is. In 11, 22, 33 a change
// from 22 to 44 gives 11, 44, 33. A change from 22 to 33, or to no ID, removes the entry instead,
// so the rename adds no duplicate.
void AudioPlaybackController::mildPersistentIDChanged(const pf::Notification &notification)
{
    if (notification.userInfo.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool())
        return;
    const auto oldID = persistentIDOf(notification.userInfo.value(pf::kKeyValueChangeOldKey));
    const auto newID = persistentIDOf(notification.userInfo.value(pf::kKeyValueChangeNewKey));
    if (!oldID)
        return;
    // The library may rename on its own queue; the list changes and is announced on the main thread.
    onMain([oldID, newID](APC &self) {
        // Checked first so that a change to a song outside the queue announces nothing.
        if (!self.playbackItemsPersistentIDList().contains(*oldID))
            return;
        self.willChangeValueForKey(Keys::playbackItemsPersistentIDArray);
        {
            std::lock_guard lock(self.m_playbackItemsLock);
            // Searched again because the lock was free since the check above and the list may have
            // changed meanwhile.
            const auto at = self.m_playbackItemsPersistentIDs.indexOf(*oldID);
            if (at >= 0) {
                if (newID && !self.m_playbackItemsPersistentIDs.contains(*newID))
                    self.m_playbackItemsPersistentIDs[at] = *newID;
                else
                    self.m_playbackItemsPersistentIDs.removeAt(at);
            }
            self.updatePlaybackItemsPersistentIDArray();
        }
        self.didChangeValueForKey(Keys::playbackItemsPersistentIDArray);
        self.invalidateRestorableState();
    });
}
