// The repairs a start runs after an unclean exit or with a new store: songs
// for files in the program's folders that no song knows, cached-file paths
// left over from an earlier place of the program's container, and music-
// library links and placeholder texts.
#include "CVLMediaController.h"

#include "AudioFileTags.h"
#include "AudioImportController.h"
#include "CVLApplicationExitState.h"
#include "CVLFileManager.h"
#include "CVLIMediaItem.h"
#include "CVLIMediaQuery.h"
#include "CVLMediaController_Helpers.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "NSString_CVLDrawing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>

using namespace CVLMediaController_Helpers;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace song_ = CVLMediaItemLocalData_Enhancements;
namespace ctx = NSManagedObjectContext_Enhancements;
using Keys = CVLMediaItemLocalData::Keys;

namespace {

// Files of recordings carry the signed form of their ID, copies of music-
// library songs the unsigned one: a number past the signed range is the
// negative ID with the same bits.
std::optional<qint64> persistentIDFromBaseName(const QString &baseName)
{
    // The empty name is turned away before the digit test; both lead to no ID, so the caller
    // treats the file as an ordinary one.
    if (baseName.isEmpty() || !NSString_CVLDrawing::isDecimalNumber(baseName))
        return std::nullopt;
    bool ok = false;
    // The signed reading comes first, so "42" gives 42 here and never reaches the unsigned one.
    // For a number that does not fit, ok turns false and the value is dropped.
    const qint64 asSigned = baseName.toLongLong(&ok);
    if (ok)
        return asSigned;
    // Reached only for digits the signed type cannot hold. For example 18446744073709551615 fits
    // the unsigned type with all bits set, and the cast below turns it into -1. Longer numbers
    // such as 99999999999999999999 fail here too and yield no ID.
    const quint64 asUnsigned = baseName.toULongLong(&ok);
    if (ok)
        return qint64(asUnsigned);
    return std::nullopt;
}

// When the file came to be: its birth time where the file system keeps one,
// else its last change.
QDateTime creationDate(const QFileInfo &info)
{
    struct statx attributes {};
    const QByteArray path = QFile::encodeName(info.filePath());
    // Success of the call is not enough: the kernel reports in stx_mask which fields it filled in,
    // and without the birth-time bit stx_btime stays zero, which would date the file to 1970.
    // Seconds and nanoseconds are joined to milliseconds: 5 s and 250000000 ns become 5250.
    if (statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &attributes) == 0 &&
        (attributes.stx_mask & STATX_BTIME))
        return QDateTime::fromMSecsSinceEpoch(qint64(attributes.stx_btime.tv_sec) * 1000 +
                                              attributes.stx_btime.tv_nsec / 1000000);
    return info.lastModified();
}

// The crash guard of the shell: the file being recovered, cleared once it was.
void recordImportPath(const QUrl &url)
{
    // An empty URL clears the record, which is how recoverMediaFile ends a recovery.
    CVLApplicationExitState::sharedApplicationExitState()->setImportPathBlacklist(url);
}

// Callers read the import status inside their block on the context and pass it in as a flag, so
// that the import itself starts only after that block has ended. The song may be null as long as
// needsImport is false.
void handToImport(const CVLMediaController::Song &song, bool needsImport)
{
    if (needsImport)
        (void)AudioImportController::sharedAudioImportController().import(song, QString()); // reports itself
}

} // namespace

QString CVLMediaController::applicationLibraryDirectory() const
{
    return QDir(containerDirectory()).filePath(QStringLiteral("Library"));
}

QString CVLMediaController::containerDirectory() const
{
    const QString container = m_fileManager->useApplicationGroupContainerAsHome()
                                  ? m_fileManager->applicationGroupContainerDirectory()
                                  : QString();
    // An empty answer stands both for "no group container wanted" and for "wanted, but there is
    // none"; either way the program's data directory takes its place.
    return container.isEmpty() ? CVLFileManager::programDataDirectory() : container;
}

// Returns an empty string when the path does not belong to the container. It only computes a path
// and does not look whether a file is there; cleanupStaleObjectsInContext does that.
QString CVLMediaController::rebasedPathInContainer(const QString &path) const
{
    // Only a path that lay in the program's own container, at an earlier
    // place (another home, a moved data folder), is moved over; a user's own
    // file keeps its path so that relinking can show where it was.
    const QString container = containerDirectory();
    const QString containerName = QFileInfo(container).fileName();
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    // Searched from the end, so the deepest match wins. Starting at size - 2 guarantees a part
    // after the folder, stopping at 1 guarantees one before it. With the container /home/new/App,
    // the path /home/old/App/Library/Songs/12.caf has Library at index 4 with App before it; the
    // rest is Songs/12.caf and the result /home/new/App/Library/Songs/12.caf.
    for (qsizetype i = parts.size() - 2; i >= 1; --i) {
        const QString &part = parts[i];
        const bool topFolder = part.compare(QLatin1String("Library"), Qt::CaseInsensitive) == 0 ||
                               part.compare(QLatin1String("Documents"), Qt::CaseInsensitive) == 0 ||
                               part.compare(QLatin1String("Private Documents"), Qt::CaseInsensitive) == 0;
        // Folder names match in any case, but the container's name must match exactly. A folder
        // called Library somewhere else, as in /music/Library/a.mp3, is therefore passed over
        // unless its parent bears that name.
        if (topFolder && parts[i - 1] == containerName) {
            const QString rest = parts.mid(i + 1).join(QLatin1Char('/'));
            if (part.compare(QLatin1String("Library"), Qt::CaseInsensitive) == 0)
                return QDir(applicationLibraryDirectory()).filePath(rest);
            // Documents is not simply appended to the container: the file manager decides where
            // this folder lies now.
            if (part.compare(QLatin1String("Documents"), Qt::CaseInsensitive) == 0)
                return QDir(m_fileManager->criticalDataDirectory()).filePath(rest);
            return QDir(QDir(container).filePath(part)).filePath(rest);
        }
    }
    return QString();
}

// Walks basePath depth first and returns whether anything was changed in it or below. The
// subdirectory is relative to basePath and empty for the top level; each recursion passes it one
// folder longer, as "A" and then "A/B".
bool CVLMediaController::addMildForApplicableFilesRelativeToPath(const QString &basePath, const QString &subdirectory,
                                                                 bool treatCAFasRecording, const Context &context)
{
    if (basePath.isEmpty() || !context)
        return false;
    bool changed = false;
    const QDir directory(subdirectory.isEmpty() ? basePath : QDir(basePath).filePath(subdirectory));
    // The list is complete before the loop starts, so the renames and removals below do not
    // disturb the walk. Hidden and system entries are included, and sorting by name gives a fixed
    // order.
    const QFileInfoList entries =
        directory.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // Starts null and goes by reference to each recoverMediaFile call of this folder, so all its
    // library lookups share one pointer. A subfolder has its own.
    std::shared_ptr<CVLIMediaQuery> query;
    for (const QFileInfo &entry : entries) {
        const QString relative = subdirectory.isEmpty() ? entry.fileName() : subdirectory + u'/' + entry.fileName();
        const QString full = entry.filePath();
        // A link is no file of the program's: following one could lead the
        // walk out of the program's folders.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            // The |= always evaluates the call. A short-circuiting "changed || ..." would skip
            // every remaining folder after the first change.
            changed |= addMildForApplicableFilesRelativeToPath(basePath, relative, treatCAFasRecording, context);
            continue;
        }
        if (!entry.isFile())
            continue;
        const QString extension = entry.suffix();
        if (extensionIsForSupportedMediaFileType(extension)) {
            changed |= recoverMediaFile(entry, treatCAFasRecording, context, query);
        } else if (extensionIsForKnownMetadataFileType(extension) && extension == QLatin1String("meta")) {
            // The file manager derives the name this side file should have from its present path.
            // If both are the same file, nothing is to be done; compared as absolute paths, a
            // different spelling of the folder does not matter.
            const QString target = m_fileManager->cachedDataFilenameFor(full, QString(), QString());
            if (QFileInfo(target).absoluteFilePath() == entry.absoluteFilePath())
                continue;
            // Two side files of one name cannot both be right: neither is kept.
            if (QFileInfo::exists(target)) {
                QFile::remove(full);
                QFile::remove(target);
            } else {
                QFile::rename(full, target);
            }
            changed = true;
        }
    }
    return changed;
}

// Tries three readings of an unknown file in turn: a recording, a copy of a music-library song,
// and last a plain file. The first two need a number as base name. Returns true when a song came
// of it, false for a file already known.
bool CVLMediaController::recoverMediaFile(const QFileInfo &entry, bool treatCAFasRecording, const Context &context,
                                          std::shared_ptr<CVLIMediaQuery> &query)
{
    const QString full = entry.filePath();
    const QUrl url = QUrl::fromLocalFile(full);
    Song known;
    // Lookup only: the second argument is false here and true in the last step of this method,
    // once the recording and library cases have had their turn.
    ctx::cvlPerformBlockAndWait(context, [&] { known = mediaItemLocalDataFromPath(full, false, true, context); });
    if (known)
        return false;
    // Set after the lookup, so known files never touch the guard, and before the first step that
    // works on the file's content.
    recordImportPath(url);
    // The complete base name reaches to the last dot: "12.caf" gives 12, while "12.old.caf" gives
    // "12.old", which is no number.
    const std::optional<qint64> persistentID = persistentIDFromBaseName(entry.completeBaseName());

    // All three conditions are needed. Without the flag, a numbered caf file goes on to the
    // library lookup with the same ID.
    if (treatCAFasRecording && persistentID && entry.suffix() == QLatin1String("caf")) {
        const QString title = CVLBundleStrings::formatWithTexts(
            localized(QStringLiteral("%@ %@")), {localized(QStringLiteral("Recording")),
                                                 QLocale().toString(creationDate(entry).date(), QLocale::ShortFormat)});
        pf::Error error;
        const Song recording = createMediaRecordingFromURL(url, title, QVariant(*persistentID), &error);
        if (!recording) {
            pf::log(__func__,
                    QStringLiteral("Failed to recover:%1; error: %2").arg(entry.fileName(), error.description()));
            return false;
        }
        onQueueOf(recording, [&] {
            song_::setAlbumTitle(*recording, localized(QStringLiteral("Recordings")));
            song_::setArtist(*recording, localized(QStringLiteral("Practyx")));
        });
        recordImportPath(QUrl());
        return true;
    }

    if (persistentID) {
        // An ID without a library item, or an item for which no song results, is no failure:
        // control falls through to the plain-file step below.
        if (const MediaItem item = mpMediaItemFromPersistentID(QVariant(*persistentID), query)) {
            Song song;
            bool needsImport = false;
            ctx::cvlPerformBlockAndWait(context, [&] {
                song = matchOrCreateMildForMPMediaItem(item, true, context);
                if (!song)
                    return;
                // Ties the song to the file already on disk.
                files::setCachedAudioDataURLAsPath(*song, full);
                const QDateTime created = creationDate(entry);
                const QDateTime added = song->dateAdded();
                // The earlier date wins. A song added on 10 May with a file from 3 May moves to 3
                // May; a file from 12 May changes nothing. A missing date in the song is filled,
                // and an invalid file date is never written.
                if (created.isValid() && (!added.isValid() || created < added))
                    song->setDateAdded(created);
                // cleanupStaleObjectsInContext relies on this type: only such songs are set back
                // to "not imported" when their file is gone.
                song_::setMildTypeAsEnum(*song, song_::MildTypeITunes);
                needsImport = import::importStatus(*song) == import::ImportStatusNotImported;
            });
            if (song) {
                handToImport(song, needsImport);
                recordImportPath(QUrl());
                return true;
            }
        }
    }

    Song song;
    bool needsImport = false;
    ctx::cvlPerformBlockAndWait(context, [&] {
        song = mediaItemLocalDataFromPath(full, true, true, context);
        // The null test comes first, so a failed creation leaves the flag false and handToImport
        // does nothing with the null song.
        needsImport = song && import::importStatus(*song) == import::ImportStatusNotImported;
    });
    handToImport(song, needsImport);
    recordImportPath(QUrl());
    return bool(song);
}

// Looks at each song with a cached file that is no longer there, and either moves its path to the
// container's present place or marks it for a new import. Returns whether a song was changed;
// saving is left to the caller.
bool CVLMediaController::cleanupStaleObjectsInContext(const Context &context)
{
    if (!context)
        return false;
    std::optional<QList<Song>> songs;
    ctx::cvlPerformBlockAndWait(context, [&] { songs = mediaItemLocalDataCacheFilesFetchSortByName(false, context); });
    if (!songs)
        return false;
    bool changed = false;
    for (const Song &song : *songs) {
        QUrl cached;
        // The block writes to a local variable by reference and the next line reads it, so
        // onQueueOf has to have run the block by the time it returns.
        onQueueOf(song, [&] { cached = files::cachedAudioDataURLAsURL(*song); });
        // The stored value may be a file URL or a bare path without a scheme; toLocalFile would
        // give an empty string for the latter.
        QString path = cached.isLocalFile() ? cached.toLocalFile() : cached.path();
        // Qt returns an empty canonical path for a file that does not exist, so a missing file
        // keeps its path as stored, which the rebasing below needs.
        if (const QString resolved = QFileInfo(path).canonicalFilePath(); !resolved.isEmpty())
            path = resolved;
        if (path.isEmpty() || QFileInfo::exists(path))
            continue;
        const QString rebased = rebasedPathInContainer(path);
        const QString newPath = rebased.isEmpty() ? path : rebased;
        const bool found = !rebased.isEmpty() && QFileInfo::exists(rebased);
        onQueueOf(song, [&] {
            const bool hasAssetURL = !song->primitiveValueForKey(Keys::assetURL).toString().isEmpty();
            // A song without an asset URL has no other source, so its path follows the container
            // even if the file is not there yet. A song with one gets the new path only when the
            // file was found at it.
            if (found || !hasAssetURL) {
                // An unchanged path leaves the import status alone, so a repeated run does not ask
                // for the analysis again.
                if (files::cachedAudioDataURLAsPath(*song) != newPath) {
                    files::setCachedAudioDataURLAsPath(*song, newPath);
                    import::setImportStatus(*song, import::ImportStatusNeedsAnalysis);
                    changed = true;
                }
            } else if (song_::mildTypeAsEnum(*song) == song_::MildTypeITunes) {
                // Copied again from the music library when next needed.
                import::setImportStatus(*song, import::ImportStatusNotImported);
                changed = true;
            }
        });
    }
    return changed;
}

// Two independent passes over one request with changing predicates: first missing asset URLs, then
// placeholder texts. A failed fetch in the first is logged and leaves its list empty, and the
// second still runs.
bool CVLMediaController::cleanupObjectsWithNoRelationshipsInContext(const Context &context)
{
    if (!context)
        return false;
    bool changed = false;
    pf::FetchRequest request = fetchAll(CVLMediaItemLocalData::kEntityName);

    // Songs of the music library without the URL of their item.
    QList<Song> withoutURL;
    ctx::cvlPerformBlockAndWait(context, [&] {
        request.predicate = *pf::Predicate::predicateWithFormat(QStringLiteral("(assetURL == nil)"));
        const auto fetched = context->executeFetchRequest(request);
        if (!fetched.ok()) {
            logFailure(fetched.error(), __func__);
            return;
        }
        for (const auto &object : *fetched)
            if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
                withoutURL.append(song);
    });
    for (const Song &song : withoutURL) {
        QVariant persistentID;
        onQueueOf(song, [&] { persistentID = song->persistentID(); });
        QString url;
        {
            // The library lock covers just the lookup and is taken between the two visits to the
            // song's queue, never inside one, so no thread holds the lock while waiting for that
            // queue here.
            std::lock_guard lock(m_mpMediaLibraryLock);
            if (const MediaItem item = mpMediaItemFromPersistentID(persistentID))
                url = item->cvlAssetURLAsURL().toString();
        }
        if (persistentID.isNull() || url.isEmpty())
            continue;
        onQueueOf(song, [&] {
            // Asked again because the queue was left in between: a URL set meanwhile by someone
            // else is kept.
            if (song->primitiveValueForKey(Keys::assetURL).toString().isEmpty()) {
                song->setAssetURL(url);
                changed = true;
            }
        });
    }

    // Placeholder album and artist texts, replaced from the item or the file's tags.
    const QString unknownArtist = localized(QStringLiteral("Unknown Artist"));
    const QString unknownAlbum = localized(QStringLiteral("Unknown Album"));
    QList<Song> withPlaceholders;
    bool fetchFailed = false;
    ctx::cvlPerformBlockAndWait(context, [&] {
        // Matches the fixed English word as well as the text in the present language. The
        // arguments fill the %@ in order, album first and artist second.
        request.predicate = *pf::Predicate::predicateWithFormat(
            QStringLiteral("((albumTitle == 'Unknown') OR (artist == 'Unknown') OR (albumTitle == %@) OR "
                           "(artist == %@))"),
            {unknownAlbum, unknownArtist});
        const auto fetched = context->executeFetchRequest(request);
        if (!fetched.ok()) {
            logFailure(fetched.error(), __func__);
            fetchFailed = true;
            return;
        }
        for (const auto &object : *fetched)
            if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
                withPlaceholders.append(song);
    });
    // Changes of the first pass still have to be reported, hence not simply false.
    if (fetchFailed)
        return changed;
    for (const Song &song : withPlaceholders) {
        QVariant persistentID;
        QString album, artist;
        QUrl cached;
        onQueueOf(song, [&] {
            persistentID = song->persistentID();
            album = song->albumTitle();
            artist = song->artist();
            cached = files::cachedAudioDataURLAsURL(*song);
        });
        // The fetch joins its conditions with OR, so it does not tell which field matched. Each is
        // tested here on its own, and a good artist stays untouched beside a placeholder album.
        const bool albumIsPlaceholder = album == QLatin1String("Unknown") || album == unknownAlbum;
        const bool artistIsPlaceholder = artist == QLatin1String("Unknown") || artist == unknownArtist;
        if (!albumIsPlaceholder && !artistIsPlaceholder)
            continue;
        changed = true;
        QString newAlbum = album, newArtist = artist;
        bool hasItem = false;
        {
            std::lock_guard lock(m_mpMediaLibraryLock);
            if (const MediaItem item = mpMediaItemFromPersistentID(persistentID)) {
                hasItem = true;
                if (albumIsPlaceholder && !NSString_CVLDrawing::string(album, item->cvlAlbumAsString()))
                    newAlbum = item->cvlAlbumAsString();
                if (artistIsPlaceholder && !NSString_CVLDrawing::string(artist, item->cvlArtistAsString()))
                    newArtist = item->cvlArtistAsString();
            }
        }
        // Tags are only the second source: with a library item at hand the file is not opened,
        // even if the item had nothing better to offer. The file is read outside the lock and the
        // song's queue.
        if (!hasItem && cached.isLocalFile()) {
            if (const auto tags = pf::readAudioFileTags(cached.toLocalFile()); tags.ok()) {
                onQueueOf(song, [&] {
                    // A tag must be non-empty, differ from the present text and pass the song's
                    // own validation for that key; otherwise the old text stays. The validation
                    // works on a QVariant copy, so the tag itself is not altered.
                    const auto accept = [&](const QString &value, const QString &key, const QString &current) {
                        QVariant v(value);
                        return !value.isEmpty() && value != current && song->validateValueForKey(v, key).ok();
                    };
                    if (albumIsPlaceholder && accept(tags->album, Keys::albumTitle, album))
                        newAlbum = tags->album;
                    if (artistIsPlaceholder && accept(tags->artist, Keys::artist, artist))
                        newArtist = tags->artist;
                });
            }
        }
        // Everything is captured by value, the song pointer included, so the block does not depend
        // on this loop's variables.
        song->cvlPerformBlock([song, albumIsPlaceholder, artistIsPlaceholder, newAlbum, newArtist] {
            if (albumIsPlaceholder)
                song_::setAlbumTitle(*song, newAlbum);
            if (artistIsPlaceholder)
                song_::setArtist(*song, newArtist);
        });
    }
    return changed;
}
