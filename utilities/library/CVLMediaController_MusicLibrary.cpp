// The system music library: items by persistent ID, a song's item found again
// by its description, an item's song, pointing songs at other items or files,
// and tempo and lyrics from a song's source.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "AudioFileReader.h"
#include "AudioFileTags.h"
#include "CVLIMediaLibrary.h"
#include "CVLIMediaQuery.h"
#include "CVLIMusicPlayerController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLPersistentIDManager.h"
#include "Format.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSString_CVLDrawing.h"

#include <QFileInfo>

#include <cmath>

namespace ctx = NSManagedObjectContext_Enhancements;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace song_ = CVLMediaItemLocalData_Enhancements;
using Song = CVLMediaController::Song;
using MediaItem = CVLMediaController::MediaItem;
using Keys = CVLMediaItemLocalData::Keys;

using namespace CVLMediaController_Helpers;

namespace {

// File lengths are asked for at this rate and divided by it again to get seconds, so both uses
// must share the one constant.
constexpr double kFileLengthSampleRate = 44100.0;
constexpr int kFileLengthChannels = 2;

// Guards the replaceable reader below. It is held only to copy or replace the reader, not while a
// file is being read.
std::mutex g_lengthReaderLock;
CVLMediaController::FileLengthReader &lengthReader()
{
    // Created on first use and never deleted, so it stays usable while other static objects are
    // being destroyed at exit.
    static auto *reader = new CVLMediaController::FileLengthReader;
    return *reader;
}

std::optional<qint64> platformFileLength(const QUrl &url, double sampleRate, int channels)
{
    // Only local files can be opened here. No value means the length is unknown, which
    // getFilePlaybackDurationAsInterval turns into 0.
    if (!url.isLocalFile())
        return std::nullopt;
    const auto reader = pf::AudioFileReader::open(url.toLocalFile(), sampleRate, channels);
    if (!reader.ok())
        return std::nullopt;
    return reader.value()->lengthFrames();
}

// A song's value for `key` when the song's validation accepts it.
bool validates(CVLMediaItemLocalData &song, QVariant &value, const QString &key)
{
    return song.validateValueForKey(value, key).ok();
}

QString extensionOfURLText(const QString &urlText)
{
    if (urlText.isEmpty())
        return {};
    return QFileInfo(QUrl(urlText).path()).suffix();
}

} // namespace

// ---- items by persistent ID ----

std::shared_ptr<CVLIMediaPropertyPredicate>
CVLMediaController::mpMediaPropertyPredicateForPersistendID(const QVariant &persistentID)
{
    // The library is queried with the unsigned form of the ID, while the song comparisons further
    // down use the signed form. An ID that can't be converted gives no predicate, and the lookups
    // built on it then return null.
    const QVariant id = CVLPersistentIDManager::unsignedPersistentID(persistentID);
    if (!id.isValid())
        return nullptr;
    std::lock_guard lock(m_mpMediaLibraryLock);
    return CVLIMediaPropertyPredicate::predicateWithValue(id, CVLIMediaItemPropertyPersistentID,
                                                          CVLIMediaPropertyPredicate::ComparisonEqualTo);
}

std::shared_ptr<CVLIMediaQuery> CVLMediaController::mpMediaQuerySearchingForPersistentID(const QVariant &persistentID)
{
    const auto predicate = mpMediaPropertyPredicateForPersistendID(persistentID);
    if (!predicate)
        return nullptr;
    std::lock_guard lock(m_mpMediaLibraryLock);
    return CVLIMediaQuery::initWithFilterPredicates({predicate});
}

MediaItem CVLMediaController::mpMediaItemFromPersistentID(const QVariant &persistentID)
{
    // A query for this one lookup only; callers with many IDs can use the overload below and keep
    // theirs.
    std::shared_ptr<CVLIMediaQuery> query;
    return mpMediaItemFromPersistentID(persistentID, query);
}

// The query is passed in and out. Given a null pointer, the first lookup creates it; later calls
// with the same pointer only swap its filter. An unusable ID returns before the query is touched.
MediaItem CVLMediaController::mpMediaItemFromPersistentID(const QVariant &persistentID,
                                                          std::shared_ptr<CVLIMediaQuery> &query)
{
    const auto predicate = mpMediaPropertyPredicateForPersistendID(persistentID);
    if (!predicate)
        return nullptr;
    std::lock_guard lock(m_mpMediaLibraryLock);
    if (query)
        query->setFilterPredicates({predicate});
    else
        query = CVLIMediaQuery::initWithFilterPredicates({predicate});
    const auto items = query->items();
    // If several items come back, the first is taken without further checks.
    return items.isEmpty() ? nullptr : items.first();
}

// ---- a song's item ----

MediaItem CVLMediaController::matchMpMediaItemForMild(const Song &song, bool *didUpdatePersistentID,
                                                      bool *hasDuplicates)
{
    // Both flags are cleared before any return, so the caller can read them whatever the outcome.
    if (didUpdatePersistentID)
        *didUpdatePersistentID = false;
    if (hasDuplicates)
        *hasDuplicates = false;
    if (!song)
        return nullptr;
    unsigned type = 0;
    QString title, album, artist;
    QVariant persistentID;
    double duration = 0;
    // The song's values are copied out on its own queue, so the library search that follows
    // needn't touch the song.
    onQueueOf(song, [&] {
        type = song_::mildTypeAsEnum(*song);
        title = song->title();
        album = song->albumTitle();
        artist = song->artist();
        persistentID = song->persistentID();
        duration = import::playbackDurationAsInterval(*song);
    });
    if (type != song_::MildTypeITunes)
        return nullptr;
    // A hit by ID ends the search with both flags false. Duplicates are therefore looked for only
    // when the stored ID no longer finds an item.
    if (MediaItem item = mpMediaItemFromPersistentID(persistentID))
        return item;

    CVLIMediaQuery::Predicates predicates;
    const auto addPredicate = [&](const QString &value, const QString &property) {
        // Blank fields are left out of the query, as filtering on them would demand items with
        // that same blank value. The candidates are still compared on all fields afterwards.
        if (!NSString_CVLDrawing::isBlankString(value))
            predicates.append(CVLIMediaPropertyPredicate::predicateWithValue(value, property, 0));
    };
    addPredicate(title, CVLIMediaItemPropertyTitle);
    addPredicate(album, CVLIMediaItemPropertyAlbumTitle);
    addPredicate(artist, CVLIMediaItemPropertyArtist);

    MediaItem chosen;
    bool libraryAnswered = false;
    {
        // matchMpMediaItemFrom takes this lock again while it is held here, so the mutex has to be
        // a recursive one.
        std::lock_guard lock(m_mpMediaLibraryLock);
        const auto query = CVLIMediaQuery::initWithFilterPredicates(predicates);
        const auto items = query->items();
        // No candidates at all ends the search here, before the step that removes cache files.
        if (items.isEmpty())
            return nullptr;
        chosen = matchMpMediaItemFrom(items, title, album, artist, duration, hasDuplicates);
        // A library that went away meanwhile tells nothing about this song.
        libraryAnswered = CVLIMediaLibrary::defaultMediaLibrary()->isAvailable();
    }
    if (chosen) {
        // The song is announced and saved only if its ID really changed; the item is returned
        // either way.
        bool changed = false;
        onQueueOf(song, [&] {
            changed = files::updatePersistentIDFromMpMediaItem(*song, chosen);
            if (changed) {
                song_::postMildChangedNotification(*song);
                ctx::cvlSaveContextAsync(song->managedObjectContext());
            }
        });
        if (didUpdatePersistentID)
            *didUpdatePersistentID = changed;
        return chosen;
    }
    // Reached when the library offered candidates but none fitted, or more than one did. The cache
    // files are removed only if the library was still available after the comparison.
    if (libraryAnswered)
        onQueueOf(song, [&] { files::removeCacheFiles(*song); });
    return nullptr;
}

// More than a plain question: the match behind it can store a new ID on the song or remove its
// cache files. The answer is false whenever the stored ID still finds an item.
bool CVLMediaController::hasDuplicateMpMediaItemsForMild(const Song &song)
{
    bool duplicates = false;
    (void)matchMpMediaItemForMild(song, nullptr, &duplicates); // only the flag is asked
    return duplicates;
}

// True means that this call replaced the song's stored ID, with the same possible effects as any
// other match.
bool CVLMediaController::checkMildPersistentID(const Song &song)
{
    bool changed = false;
    (void)matchMpMediaItemForMild(song, &changed, nullptr); // only the flag is asked
    return changed;
}

MediaItem CVLMediaController::matchMpMediaItemFrom(const QList<MediaItem> &items, const QString &expectedTitle,
                                                   const QString &expectedAlbum, const QString &expectedArtist,
                                                   double duration, bool *hasDuplicates)
{
    std::lock_guard lock(m_mpMediaLibraryLock);
    MediaItem kept;
    for (const MediaItem &item : items) {
        if (!item)
            continue;
        // Title, album, artist and duration must all agree. A duration off by exactly the
        // tolerance still fits here, whereas matchMildFromByExpectedPersistentID wants it strictly
        // smaller.
        const bool fits = NSString_CVLDrawing::trimString(item->title(), expectedTitle) &&
                          NSString_CVLDrawing::trimString(item->cvlAlbumAsString(), expectedAlbum) &&
                          NSString_CVLDrawing::trimString(item->artist(), expectedArtist) &&
                          std::fabs(duration - item->cvlPlaybackDurationAsInterval()) <= kMatchDurationTolerance;
        if (!fits)
            continue;
        // Two fitting items leave no way to choose, so the result is null rather than a guess. If
        // the first and third of three items fit, the first is kept until the third sets the flag
        // and ends the search. The flag is never set to false here; that is left to the caller.
        if (kept) {
            if (hasDuplicates)
                *hasDuplicates = true;
            return nullptr;
        }
        kept = item;
    }
    return kept;
}

// ---- an item's song ----

Song CVLMediaController::matchMildByTitleAlbumArtistForMPMediaItem(const MediaItem &item, const Context &context)
{
    if (!item || !context)
        return nullptr;
    QString title, album, artist, extension;
    QVariant expectedID, itemID;
    double duration = 0;
    {
        // Everything needed from the item is copied under the library lock, so the fetch below can
        // run without it.
        std::lock_guard lock(m_mpMediaLibraryLock);
        title = item->cvlTitleAsString();
        album = item->cvlAlbumAsString();
        artist = item->cvlArtistAsString();
        itemID = item->cvlPersistentIDAsNumber();
        expectedID = CVLPersistentIDManager::signedPersistentID(itemID);
        duration = item->valueForProperty(CVLIMediaItemPropertyPlaybackDuration).toDouble();
        extension = QFileInfo(item->assetURL().path()).suffix();
    }
    // A null QString inside a QVariant still counts as a string. Passing an explicit null instead
    // lets an item without, say, an album match songs that have no album stored.
    const auto orNull = [](const QString &text) { return text.isNull() ? pf::nullVariant() : QVariant(text); };
    const pf::Predicate predicate =
        cachedPredicate(QStringLiteral("kMildTitleAlbumArtistMildTypePredicate"),
                        QStringLiteral("mildType == $MILDTYPE AND title == $TITLE AND albumTitle == $ALBUM AND "
                                       "artist == $ARTIST"))
            .predicateWithSubstitutionVariables({{QStringLiteral("MILDTYPE"), qint64(song_::MildTypeITunes)},
                                                 {QStringLiteral("TITLE"), orNull(title)},
                                                 {QStringLiteral("ALBUM"), orNull(album)},
                                                 {QStringLiteral("ARTIST"), orNull(artist)}});
    Song chosen;
    ctx::cvlPerformBlockAndWait(context, [&] {
        const auto fetched =
            context->executeFetchRequest(fetchRequestForMediaItemLocalDataWithSortOrder(1, true, predicate));
        // A failed fetch is treated like an empty one: no song matches.
        if (!fetched.ok() || fetched.value().isEmpty())
            return;
        QList<Song> songs;
        for (const auto &object : fetched.value())
            if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
                songs.append(song);
        chosen = matchMildFromByExpectedPersistentID(songs, expectedID, duration, extension);
    });
    if (!chosen)
        return nullptr;
    // The block can't return from the method itself, so it reports through this flag.
    bool belongsElsewhere = false;
    onQueueOf(chosen, [&] {
        // A song that still has an item of its own belongs to that one.
        if (const MediaItem own = files::mpMediaItem(*chosen)) {
            std::lock_guard lock(m_mpMediaLibraryLock);
            // With two copies of a track in the library, a song tied to item 5 is not handed to
            // item 9. The result for item 9 is null, and matchOrCreateMildForMPMediaItemInContext
            // may then create a separate song for it.
            belongsElsewhere = own->persistentID() != item->persistentID();
        }
        if (belongsElsewhere)
            return;
        // Reached when the song has no item of its own, and then it takes over this item's ID, or
        // when its item is this very one.
        if (files::updatePersistentIDFromMpMediaItem(*chosen, item)) {
            song_::postMildChangedNotification(*chosen);
            ctx::cvlSaveContextAsync(chosen->managedObjectContext());
        }
    });
    return belongsElsewhere ? nullptr : chosen;
}

// An equal ID wins at once, whatever the duration. Failing that, the closest duration among songs
// with the same extension wins, and only then the closest among the others. Null means that
// nothing came within the tolerance.
Song CVLMediaController::matchMildFromByExpectedPersistentID(const QList<Song> &songs,
                                                             const QVariant &expectedPersistentID, double duration,
                                                             const QString &optionalExtension)
{
    const QVariant expected = CVLPersistentIDManager::signedPersistentID(expectedPersistentID);
    Song sameExtension, other;
    double bestSameExtension = kMatchDurationTolerance;
    double bestOther = kMatchDurationTolerance;
    for (const Song &song : songs) {
        if (!song)
            continue;
        QVariant id;
        double songDuration = 0;
        QString extension;
        onQueueOf(song, [&] {
            id = song->persistentID();
            songDuration = import::playbackDurationAsInterval(*song);
            // The stored URL: resolving a music-library song's item here would
            // match every candidate against the library in turn.
            extension = extensionOfURLText(song->primitiveValueForKey(Keys::assetURL).toString());
        });
        if (expected.isValid() && id.isValid() && id.toLongLong() == expected.toLongLong())
            return song;
        const double difference = std::fabs(duration - songDuration);
        // Suppose "mp3" and 200.0 seconds are wanted and both candidates are within the tolerance.
        // An mp3 of 200.4 seconds then beats an m4a of exactly 200.0, because the two groups are
        // ranked apart. On equal differences the earlier song stays, since the comparison is
        // strict.
        if (!optionalExtension.isEmpty() && extension == optionalExtension && difference < bestSameExtension) {
            bestSameExtension = difference;
            sameExtension = song;
        } else if (difference < bestOther) {
            bestOther = difference;
            other = song;
        }
    }
    return sameExtension ? sameExtension : other;
}

Song CVLMediaController::matchMildFromByPersistentID(const QList<Song> &songs, const QVariant &persistentID)
{
    // Matches by ID alone, with no fallback to duration or extension. Both sides are compared as
    // signed 64-bit numbers.
    const QVariant wanted = CVLPersistentIDManager::signedPersistentID(persistentID);
    if (!wanted.isValid())
        return nullptr;
    for (const Song &song : songs) {
        QVariant id;
        onQueueOf(song, [&] { id = song->persistentID(); });
        if (id.isValid() && id.toLongLong() == wanted.toLongLong())
            return song;
    }
    return nullptr;
}

Song CVLMediaController::matchOrCreateMildForMPMediaItemInContext(const MediaItem &item, const Context &context,
                                                                  bool createIfMissing)
{
    Song song = matchMildByTitleAlbumArtistForMPMediaItem(item, context);
    // Creation also follows when a matching song exists but belongs to another item, because the
    // match returns null for that too.
    if (!song && createIfMissing)
        song = createMildForMPMediaItem(item, context);
    return song;
}

Song CVLMediaController::createMildForMPMediaItem(const MediaItem &item, const Context &context)
{
    if (!item || !context)
        return nullptr;
    Song song;
    // Creating and filling happen in one block on the context's queue, which the updateMild
    // overload called here relies on.
    ctx::cvlPerformBlockAndWait(context, [&] {
        song = song_::createInContext(context);
        if (song)
            updateMild(song, item, context, false);
    });
    return song;
}

// ---- pointing a song elsewhere ----

void CVLMediaController::updateMild(const Song &song, const MediaItem &item, const Context &context,
                                    bool sendLibraryUpdatedNotification)
{
    // This overload writes to the song without entering its queue, so the caller must already be
    // on it. The file overload below enters the queue itself.
    if (!song || !item)
        return;
    removeImportedDataForMediaItemLocalData(song, RemoveOptionReset);
    (void)files::updatePersistentIDFromMpMediaItem(*song, item); // unchanged or updated alike
    QString title, artist, album;
    double duration = 0;
    QVariant lyrics;
    {
        // The item is read in one go under the library lock, and the song is written after the
        // lock is released.
        std::lock_guard lock(m_mpMediaLibraryLock);
        title = item->cvlTitleAsString();
        artist = item->cvlArtistAsString();
        album = item->cvlAlbumAsString();
        duration = item->cvlPlaybackDurationAsInterval();
        lyrics = item->valueForProperty(CVLIMediaItemPropertyLyrics);
    }
    song_::setTitle(*song, title);
    song_::setArtist(*song, artist);
    song_::setAlbumTitle(*song, album);
    song_::setMildTypeAsEnum(*song, song_::MildTypeITunes);
    import::setPlaybackDurationAsInterval(*song, duration);
    // The loop end must lie inside the new audio. With a new duration of 180, a stored end of 250
    // or a missing one becomes 180, while an end of 100 stays.
    const QVariant loopEnd = song->loopPositionB();
    if (!loopEnd.isValid() || loopEnd.isNull() || !(loopEnd.toDouble() < duration))
        CVLStoredValues::setValue(*song, Keys::loopPositionB, duration);
    (void)loadBPMFromMPMediaItem(item, song); // no tempo keeps the song's
    // Lyrics the user edited survive the change of item. Otherwise the item's lyrics replace the
    // old ones, and text that fails validation is stored as no value, so the old source's lyrics
    // don't linger.
    if (!song_::lyricsUserEditedAsBool(*song)) {
        if (!validates(*song, lyrics, Keys::lyrics))
            lyrics = QVariant();
        CVLStoredValues::setValue(*song, Keys::lyrics, lyrics);
        song_::setLyricsUserEditedAsBool(*song, false);
    }
    addMediaItemLocalDataToMediaItems(song);
    import::setImportStatus(*song, import::ImportStatusNotImported);
    // The save is requested before the notifications go out. Without a given context, the song's
    // own is used.
    ctx::cvlSaveContextAsync(context ? context : song->managedObjectContext());
    song_::postMildChangedNotification(*song);
    if (sendLibraryUpdatedNotification)
        pf::NotificationCenter::defaultCenter().post(kCVLiPodLibraryChangedNotification, this);
}

void CVLMediaController::updateMild(const Song &song, const QUrl &fileURL, bool sendLibraryUpdatedNotification)
{
    if (!song)
        return;
    // Done while the song still carries its old URLs, before the new ones are written below.
    removeImportedDataForMediaItemLocalData(song, RemoveOptionReset);
    // Measured before entering the song's queue, so that opening the file doesn't hold the queue
    // up.
    const double duration = getFilePlaybackDurationAsInterval(fileURL);
    onQueueOf(song, [&] {
        song_::setMildTypeAsEnum(*song, song_::MildTypeImport);
        files::setAssetURLasURL(*song, fileURL);
        // Cleared first so that no cached audio of the old source remains when linking is off.
        files::setCachedAudioDataURLAsURL(*song, QUrl());
        import::setPlaybackDurationAsInterval(*song, duration);
        // With linking on, the dropped file itself serves as the cached audio, so the song goes
        // straight to waiting for analysis. With it off there is no cached audio and the song
        // counts as not imported.
        if (m_defaults->boolForKey(QStringLiteral("linkToDragAndDropSongs"))) {
            files::setCachedAudioDataURLAsURL(*song, QUrl::fromLocalFile(fileURL.toLocalFile()));
            import::setImportStatus(*song, import::ImportStatusNeedsAnalysis);
        } else {
            import::setImportStatus(*song, import::ImportStatusNotImported);
        }
        // Comes after the new URLs, type and duration are in place, so the metadata update sees
        // the new source.
        doUpdateMediaItemLocalDataMetaData(song, QString());
    });
    saveContextAsync();
    onQueueOf(song, [&] { song_::postMildChangedNotification(*song); });
    if (sendLibraryUpdatedNotification)
        pf::NotificationCenter::defaultCenter().post(kCVLiPodLibraryChangedNotification, this);
}

void CVLMediaController::resetFromMpMediaItemForMild(const Song &song)
{
    // Only the import status is reset. The item is not looked up, and title, lyrics and the other
    // fields stay as they are.
    onQueueOf(song, [&] { import::setImportStatus(*song, import::ImportStatusNotImported); });
}

void CVLMediaController::setFileLengthReader(FileLengthReader reader)
{
    std::lock_guard lock(g_lengthReaderLock);
    // Passing an empty function brings back the platform reader, since
    // getFilePlaybackDurationAsInterval tests for one.
    lengthReader() = std::move(reader);
}

double CVLMediaController::getFilePlaybackDurationAsInterval(const QUrl &fileURL)
{
    FileLengthReader reader;
    {
        std::lock_guard lock(g_lengthReaderLock);
        // The reader is copied under the lock and called outside it. A slow read then doesn't
        // block other threads, and a reader may itself call setFileLengthReader without
        // deadlocking.
        reader = lengthReader();
    }
    // A set reader replaces the platform one completely; if it returns no value, the platform
    // reader is not tried.
    const std::optional<qint64> frames = reader
                                             ? reader(fileURL, kFileLengthSampleRate, kFileLengthChannels)
                                             : platformFileLength(fileURL, kFileLengthSampleRate, kFileLengthChannels);
    // 441000 frames at 44100 per second give 10.0 seconds. An unknown, zero or negative length
    // gives 0.
    return frames && *frames > 0 ? double(*frames) / kFileLengthSampleRate : 0.0;
}

Song CVLMediaController::mediaItemLocalDataFromIpod(bool storePlaybackTime, MediaItem *outItem)
{
    if (outItem)
        *outItem = nullptr;
    // Held for the whole method, while the matching below takes the same lock again, which works
    // only because the mutex is recursive.
    std::lock_guard lock(m_mpMediaLibraryLock);
    const auto player = CVLIMusicPlayerController::systemMusicPlayer();
    const MediaItem item = player ? player->nowPlayingItem() : nullptr;
    if (!item)
        return nullptr;
    // Set before the song is looked up, so the caller gets the playing item even when no song
    // matches it.
    if (outItem)
        *outItem = item;
    // The false asks for a match only: playing an unknown item doesn't add a song.
    const Song song = matchOrCreateMildForMPMediaItem(item, false);
    if (song && storePlaybackTime) {
        const double position = player->currentPlaybackTime();
        onQueueOf(song, [&] { CVLStoredValues::setValue(*song, Keys::lastPlayedPosition, position); });
    }
    return song;
}

// ---- tempo and lyrics ----

bool CVLMediaController::loadBPMFromAVAsset(const QUrl &fileURL, const Song &song)
{
    if (!fileURL.isLocalFile())
        return false;
    const auto tags = pf::readAudioFileTags(fileURL.toLocalFile());
    if (!tags.ok())
        return false;
    // The MP4 tempo atom wins over an ID3 tempo frame.
    const std::optional<double> tempo = tags->mp4Tempo ? tags->mp4Tempo : tags->id3Tempo;
    // Tested after conversion to float, the precision that gets stored, so a value that rounds to
    // zero is refused. Written as a negation, the test refuses NaN as well.
    if (!song || !tempo || !(float(*tempo) > 0.0f))
        return false;
    // Going through float rounds the tempo to single precision: 120.1 is stored as about
    // 120.099998.
    onQueueOf(song, [&] { CVLStoredValues::setValue(*song, Keys::bpm, double(float(*tempo))); });
    return true;
}

bool CVLMediaController::loadBPMFromMPMediaItem(const MediaItem &item, const Song &song)
{
    if (!item)
        return false;
    int tempo = 0;
    {
        std::lock_guard lock(m_mpMediaLibraryLock);
        tempo = item->cvlBpmValueAsInt();
    }
    // Zero or less counts as no tempo, and the song's stored one is left alone.
    if (!song || tempo <= 0)
        return false;
    onQueueOf(song, [&] { CVLStoredValues::setValue(*song, Keys::bpm, double(float(tempo))); });
    return true;
}

bool CVLMediaController::loadBPMFromFileForMild(const Song &song)
{
    if (!song)
        return false;
    // A matched item settles the answer: if it has no tempo, the result is false and the song's
    // file is not tried. The match can also update the song's stored ID.
    if (const MediaItem item = matchMpMediaItemForMild(song))
        return loadBPMFromMPMediaItem(item, song);
    QUrl url;
    onQueueOf(song, [&] {
        url = files::assetURLasURL(*song);
        // The song's own file comes first; the cached audio stands in when the asset URL is not a
        // local file.
        if (!url.isLocalFile())
            url = files::cachedAudioDataURLAsURL(*song);
    });
    return url.isLocalFile() && loadBPMFromAVAsset(url, song);
}

QString CVLMediaController::lyricsFromFileForMild(const Song &song)
{
    if (!song)
        return {};
    QString lyrics;
    // The library item is asked first, and the cached audio's tags are read only if it yields
    // nothing.
    if (const MediaItem item = matchMpMediaItemForMild(song)) {
        std::lock_guard lock(m_mpMediaLibraryLock);
        const QVariant value = item->valueForProperty(CVLIMediaItemPropertyLyrics);
        if (!pf::isNilOrNull(value))
            lyrics = value.toString();
    }
    if (NSString_CVLDrawing::stringByTrimmingWhiteSpace(lyrics).isNull()) {
        // Drops whatever the item gave, so that text of mere white space isn't returned when the
        // file has no lyrics either.
        lyrics = QString();
        QUrl cached;
        onQueueOf(song, [&] { cached = files::cachedAudioDataURLAsURL(*song); });
        if (cached.isLocalFile()) {
            if (const auto tags = pf::readAudioFileTags(cached.toLocalFile()); tags.ok() && !tags->lyrics.isEmpty())
                lyrics = tags->lyrics;
        }
    }
    if (lyrics.isNull())
        return {};
    bool valid = false;
    // Lyrics the song would refuse are reported as none, so a caller can store the result as it
    // is. Validation works on a copy, and the text returned is the one that was read.
    onQueueOf(song, [&] {
        QVariant value(lyrics);
        valid = validates(*song, value, Keys::lyrics);
    });
    return valid ? lyrics : QString();
}

void CVLMediaController::reloadLyricsFromFileForMild(const Song &song)
{
    // Fetched before entering the queue, since the lookup may search the library and read a file.
    const QString lyrics = lyricsFromFileForMild(song);
    onQueueOf(song, [&] {
        // Unlike updateMild, this also overwrites lyrics the user edited, and finding none clears
        // the stored ones. The edited flag is then reset, so a later updateMild may replace them.
        CVLStoredValues::setValue(*song, Keys::lyrics, lyrics.isNull() ? QVariant() : QVariant(lyrics));
        song_::setLyricsUserEditedAsBool(*song, false);
    });
}
