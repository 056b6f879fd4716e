// Finding the song of a persistent ID, an item or a file, creating it when
// asked, filling it from its audio file, unique titles and recordings.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "AudioFileTags.h"
#include "CVLFileManager.h"
#include "CVLIMediaItem.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLPersistentIDManager.h"
#include "Format.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ctx = NSManagedObjectContext_Enhancements;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace song_ = CVLMediaItemLocalData_Enhancements;
using Song = CVLMediaController::Song;
using MediaItem = CVLMediaController::MediaItem;
using Keys = CVLMediaItemLocalData::Keys;

using namespace CVLMediaController_Helpers;

namespace {

// A null string becomes the null variant, so a predicate looks for a missing value. An empty but
// non-null string stays text and matches only empty text.
QVariant textOrNull(const QString &text)
{
    return text.isNull() ? pf::nullVariant() : QVariant(text);
}

// Keeps the order of the fetch, which counts because the path lookup takes the last match. Objects
// of another class are dropped.
QList<Song> songsOf(const QList<pf::ManagedObjectRef> &objects)
{
    QList<Song> songs;
    for (const auto &object : objects)
        if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
            songs.append(song);
    return songs;
}

// The title a file's name gives: the last component without its extension,
// percent-decoded.
QString titleFromFileURL(const QUrl &url)
{
    QString name = url.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not start an extension, so ".mp3" stays whole instead of becoming
    // an empty title.
    if (dot > 0)
        name.truncate(dot);
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    return decoded.isEmpty() && !name.isEmpty() ? name : decoded;
}

} // namespace

// Compares cleaned path text only: the file need not exist and symbolic links are not resolved.
bool CVLMediaController::isPathInProgramDirectories(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    for (const QString &directory : {m_fileManager->applicationLibraryDirectory(), m_fileManager->cachedDataDirectory(),
                                     m_fileManager->offlineDataDirectory(), m_fileManager->criticalDataDirectory(),
                                     m_fileManager->tmpDataDirectory()}) {
        // The added slash keeps "/data/lib" from matching "/data/library/a.mp3". An empty
        // directory must be skipped, because it would leave just "/" as the prefix and match every
        // absolute path.
        if (!directory.isEmpty() && clean.startsWith(QDir::cleanPath(directory) + QLatin1Char('/')))
            return true;
    }
    return false;
}

// ---- by persistent ID ----

Song CVLMediaController::mediaItemLocalDataForPersistentID(const QVariant &persistentID)
{
    // Passes no media item, so if no song is stored the item is looked up from the ID.
    return mildForPersistentID(persistentID, true, nullptr);
}

Song CVLMediaController::mildForPersistentID(const QVariant &persistentID, bool createIfMissing, const MediaItem &item)
{
    return mildForPersistentID(persistentID, createIfMissing, item, managedObjectContext());
}

// Works in two steps: fetch a stored song by ID, then, if none is found and creation is wanted,
// hand a media item to matchOrCreateMildForMPMediaItem. The result is null for a missing ID, an ID
// with no signed form, or no context.
Song CVLMediaController::mildForPersistentID(const QVariant &persistentID, bool createIfMissing, const MediaItem &item,
                                             const Context &context)
{
    if (!persistentID.isValid() || pf::isNilOrNull(persistentID) || !context)
        return nullptr;
    // The predicate compares against the signed form, so the ID must be converted before the
    // fetch.
    const QVariant id = CVLPersistentIDManager::signedPersistentID(persistentID);
    if (!id.isValid())
        return nullptr;
    Song found;
    // The call waits for the block, so capturing the locals by reference is sound and found is set
    // once it returns.
    ctx::cvlPerformBlockAndWait(context, [&] {
        pf::FetchRequest request;
        request.entityName = CVLMediaItemLocalData::kEntityName;
        request.predicate =
            cachedPredicate(QStringLiteral("kPersistentIDPredicate"), QStringLiteral("persistentID == $KEY"))
                .predicateWithSubstitutionVariables({{QStringLiteral("KEY"), id}});
        const auto fetched = context->executeFetchRequest(request);
        // A failed fetch counts as no match, and if several songs share the ID the first one is
        // taken.
        if (fetched.ok() && !fetched.value().isEmpty())
            found = std::dynamic_pointer_cast<CVLMediaItemLocalData>(fetched.value().first());
        // Access dates are filled in only for callers that allow creation; a pure lookup leaves
        // the song as it is.
        if (found && createIfMissing)
            song_::addMissingLastAccessedDates(*found);
    });
    if (found || !createIfMissing)
        return found;
    // An item from the caller saves the lookup. Without one, the ID is used as it was passed in,
    // not in its signed form.
    const MediaItem source = item ? item : mpMediaItemFromPersistentID(persistentID);
    if (!source)
        return nullptr;
    return matchOrCreateMildForMPMediaItem(source, true, context);
}

Song CVLMediaController::matchOrCreateMildForMPMediaItem(const MediaItem &item, bool createIfMissing, Context context)
{
    // A null context means the controller's own one; the song belongs to whichever context is used
    // here.
    if (!context)
        context = managedObjectContext();
    if (!context)
        return nullptr;
    Song song;
    ctx::cvlPerformBlockAndWait(
        context, [&] { song = matchOrCreateMildForMPMediaItemInContext(item, context, createIfMissing); });
    return song;
}

// ---- by path ----

Song CVLMediaController::mediaItemLocalDataFromPath(const QString &path)
{
    const auto context = managedObjectContext();
    Song song;
    // Neither creates a song nor changes its URL, but the call can still update access dates, file
    // size, config data and import status of a song it finds.
    if (context)
        ctx::cvlPerformBlockAndWait(context, [&] { song = mediaItemLocalDataFromPath(path, false, false, context); });
    return song;
}

// Fetches and edits directly, without a block of its own, so the caller must already be running on
// the context's queue, as the one-argument overload arranges.
Song CVLMediaController::mediaItemLocalDataFromPath(const QString &path, bool createIfNeeded, bool updateURL,
                                                    const Context &context)
{
    if (path.isNull() || !context)
        return nullptr;
    const QString fullURL = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    const QString lastComponent = fullURL.mid(fullURL.lastIndexOf(QLatin1Char('/')) + 1);
    // The leading slash makes the suffix test cover a whole file name; without it "Song.mp3" would
    // also match "MySong.mp3".
    const QString relativeURL = QLatin1Char('/') + lastComponent;

    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    request.predicate =
        cachedPredicate(QStringLiteral("kCachedAudioDataURLPredicate"),
                        QStringLiteral("(cachedAudioDataURL == $FULLURL) OR (cachedAudioDataURL endswith $RELATIVEURL) "
                                       "OR (assetURL == $FULLURL)"))
            .predicateWithSubstitutionVariables(
                {{QStringLiteral("FULLURL"), fullURL}, {QStringLiteral("RELATIVEURL"), relativeURL}});
    const auto fetched = context->executeFetchRequest(request);
    const QList<Song> candidates = fetched.ok() ? songsOf(fetched.value()) : QList<Song>();

    // The file itself first; a song whose file merely has the same name is
    // the program's own copy that moved with the program's folders, so a
    // name alone counts only for a file inside them.
    QList<Song> exact, byName;
    // The fetch mixes both kinds of match, so they are separated here. An assetURL can only match
    // in full, never by name alone.
    for (const Song &song : candidates) {
        if (song->cachedAudioDataURL() == fullURL || song->primitiveValueForKey(Keys::assetURL).toString() == fullURL)
            exact.append(song);
        else
            byName.append(song);
    }
    const QList<Song> matches = !exact.isEmpty() ? exact : isPathInProgramDirectories(path) ? byName : QList<Song>();
    // Duplicates are logged but do not stop the lookup.
    if (matches.size() > 1) {
        pf::log(__func__, pf::format("mildFromPath:ERROR - found more than one matching URL - can cause data "
                                     "corruption. fileURL: %@; relativeURL: %@",
                                     fullURL, lastComponent));
        for (qsizetype i = 0; i < matches.size(); ++i)
            pf::log(__func__, pf::format("mildFromPath:ERROR multiple match(%d) mild=%@/%@/%@; fileURL: %@; "
                                         "relativeURL: %@",
                                         qint64(i), matches[i]->title(), matches[i]->artist(), matches[i]->albumTitle(),
                                         fullURL, lastComponent));
    }
    if (!matches.isEmpty()) {
        // Only one song is taken for the file: the last, as the log says.
        const Song song = matches.last();
        bool changed = false;
        if (updateURL) {
            // A song known only by its assetURL keeps an empty cachedAudioDataURL; otherwise its
            // source file would be recorded as the cached copy.
            const bool sourceOnly = song->cachedAudioDataURL().isEmpty() &&
                                    !song->primitiveValueForKey(Keys::assetURL).toString().isEmpty();
            // A different URL may mean different audio, so the song is marked for analysis along
            // with the new URL.
            if (!sourceOnly && song->cachedAudioDataURL() != fullURL) {
                CVLStoredValues::setValue(*song, Keys::cachedAudioDataURL, fullURL);
                import::setImportStatus(*song, import::ImportStatusNeedsAnalysis);
                changed = true;
            }
        }
        song_::addMissingLastAccessedDates(*song);
        if (!song->configData()) {
            addMediaItemLocalDataToMediaItems(song);
            changed = true;
        }
        // The size is written only when it is missing or differs, so an unchanged file causes no
        // edit. A file that does not exist leaves the stored size alone.
        const QFileInfo info(path);
        if (info.exists()) {
            const qint64 size = info.size();
            const QVariant stored = song->cachedAudioDataFileSize();
            if (!stored.isValid() || stored.toLongLong() != size)
                CVLStoredValues::setValue(*song, Keys::cachedAudioDataFileSize, size);
        }
        // Comes after the URL update, so a song just marked as needing analysis is not switched to
        // redoing it.
        if (import::importStatus(*song) == import::ImportStatusUninitialized)
            import::setImportStatus(*song, import::ImportStatusRedoAnalysis);
        // Only a new URL or added config data requests a save here; the dates, size and status do
        // not set the flag.
        if (changed)
            ctx::cvlSaveContextAsync(context);
        return song;
    }
    if (!createIfNeeded)
        return nullptr;
    const Song song = song_::createInContext(context);
    if (!song)
        return nullptr;
    song_::getUniquePersistentID(*song);
    // The URL has to be set before the metadata update, which finds the file to read through it.
    // The null title passed there lets the file name supply one.
    CVLStoredValues::setValue(*song, Keys::assetURL, fullURL);
    song_::setupMildTypeFromUndefined(*song);
    doUpdateMediaItemLocalDataMetaData(song, QString());
    ctx::cvlSaveContextAsync(context);
    return song;
}

// ---- metadata ----

void CVLMediaController::doUpdateMediaItemLocalDataMetaData(const Song &song, const QString &suggestedTitle)
{
    if (!song)
        return;
    // The cached copy is preferred, and the assetURL is used only when there is none.
    const QUrl file =
        !song->cachedAudioDataURL().isEmpty() ? files::cachedAudioDataURLAsURL(*song) : files::assetURLasURL(*song);
    // An accepted title tag wins over the suggested title, which wins over the file name. Only a
    // null suggestion falls back to the file name; an empty one does not.
    QString title = suggestedTitle;
    if (title.isNull() && !file.isEmpty())
        title = titleFromFileURL(file);
    if (file.isLocalFile()) {
        const auto tags = pf::readAudioFileTags(file.toLocalFile());
        if (tags.ok()) {
            // Validation runs on the copy v, while the tag's own text is what gets stored. An
            // empty or rejected tag leaves the value the song already has.
            const auto accept = [&](const QString &value, const QString &key) {
                QVariant v(value);
                return !value.isEmpty() && song->validateValueForKey(v, key).ok();
            };
            if (accept(tags->title, Keys::title))
                title = tags->title;
            if (accept(tags->album, Keys::albumTitle))
                song_::setAlbumTitle(*song, tags->album);
            if (accept(tags->artist, Keys::artist))
                song_::setArtist(*song, tags->artist);
            if (accept(tags->lyrics, Keys::lyrics))
                CVLStoredValues::setValue(*song, Keys::lyrics, tags->lyrics);
        }
        (void)loadBPMFromAVAsset(file, song); // a file without a tempo keeps the song's
    }
    // Set once, after the tags have been read, so the song never holds an interim title. With no
    // title from any source, an invalid variant is passed.
    song_::setTitle(*song, title.isNull() ? QVariant() : QVariant(title));
    if (file.isLocalFile()) {
        const QFileInfo info(file.toLocalFile());
        if (info.exists())
            CVLStoredValues::setValue(*song, Keys::cachedAudioDataFileSize, info.size());
    }
    if (!song->configData())
        addMediaItemLocalDataToMediaItems(song);
    // Only a song without a status gets one, so earlier import progress is kept. An assetURL
    // decides first; with neither URL the status stays uninitialized.
    if (import::importStatus(*song) == import::ImportStatusUninitialized) {
        if (!files::assetURL(*song).isEmpty())
            import::setImportStatus(*song, import::ImportStatusNotImported);
        else if (!song->cachedAudioDataURL().isEmpty())
            import::setImportStatus(*song, import::ImportStatusNeedsAnalysis);
    }
}

// ---- unique titles ----

QString CVLMediaController::uniqueTitleFromMild(const Song &song)
{
    QString candidate;
    onQueueOf(song, [&] {
        const auto context = song->managedObjectContext();
        // The base stays fixed so that suffixes do not pile up. A null title is first searched for
        // as null, and only the numbered candidates start from empty text.
        const QString base = song->title().isNull() ? QString(QLatin1String("")) : song->title();
        candidate = song->title();
        const pf::Predicate predicate =
            cachedPredicate(QStringLiteral("kMildTitleAlbumAristPredicate"),
                            QStringLiteral("(title == $THETITLE) AND (artist == $THEARTIST) AND "
                                           "(albumTitle == $THEALBUM)"));
        // Tries names until a fetch finds none with the same artist and album. If "Etude" and
        // "Etude - Copy 1" are taken, n = 1 and n = 2 find songs and n = 3 returns "Etude - Copy
        // 2". The song itself is not excluded, so its own stored title counts as taken. A failed
        // fetch also ends the loop, with the candidate unchecked.
        for (qint64 n = 1;; ++n) {
            pf::FetchRequest request;
            request.entityName = CVLMediaItemLocalData::kEntityName;
            request.predicate = predicate.predicateWithSubstitutionVariables(
                {{QStringLiteral("THETITLE"), textOrNull(candidate)},
                 {QStringLiteral("THEARTIST"), textOrNull(song->artist())},
                 {QStringLiteral("THEALBUM"), textOrNull(song->albumTitle())}});
            const auto fetched = context->executeFetchRequest(request);
            if (!fetched.ok() || fetched.value().isEmpty())
                break;
            candidate = base + pf::format(localized(QStringLiteral(" - Copy %ld")), n);
        }
    });
    return candidate;
}

// ---- recordings ----

Song CVLMediaController::createMediaRecordingFromURL(const QUrl &url, const QString &title,
                                                     const QVariant &persistentID, pf::Error *error)
{
    // A null title is refused, while an empty one is accepted.
    if (url.isEmpty() || title.isNull())
        return nullptr;
    // The same ID names the file and is given to the song below, so it must be settled before the
    // move.
    const QVariant id =
        song_::getUniquePersitentIDForSuggestedPersistentID(pf::isNilOrNull(persistentID) ? QVariant() : persistentID);
    const QString source = url.toLocalFile();
    const QString target =
        m_fileManager->criticalDataFilenameFor(pf::format("%@", id), QFileInfo(source).suffix(), QString());
    // A recording already at its target is left there. QFile::rename does not overwrite, so
    // renaming a file onto itself would fail.
    if (QDir::cleanPath(target) != QDir::cleanPath(source)) {
        QFile file(source);
        // The move comes before the song is created, so a failed move leaves no song without its
        // file. The error is filled in only if the caller passed a place for it.
        if (!file.rename(target)) {
            if (error)
                *error =
                    pf::Error::make(QStringLiteral("NSCocoaErrorDomain"), 512,
                                    pf::format("Could not move '%@' to '%@': %@", source, target, file.errorString()));
            return nullptr;
        }
    }
    const auto context = managedObjectContext();
    Song song;
    if (!context)
        return nullptr;
    ctx::cvlPerformBlockAndWait(context, [&] {
        song = song_::createInContext(context);
        if (!song)
            return;
        song_::setPersistentID(*song, id);
        song_::setMildTypeAsEnum(*song, song_::MildTypeRecord);
        // The URL must be set before the metadata update, which reads tags and size through it.
        // Album and artist are set first as defaults, so valid tags in the file replace them.
        files::setCachedAudioDataURLAsURL(*song, QUrl::fromLocalFile(target));
        song_::setAlbumTitle(*song, localized(QStringLiteral("Recordings")));
        song_::setArtist(*song, localized(QStringLiteral("Practyx")));
        doUpdateMediaItemLocalDataMetaData(song, title);
        ctx::cvlSaveContextAsync(context);
    });
    return song;
}
