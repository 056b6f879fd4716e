// Repairs of songs' cached audio files: shared files split into copies of
// their own, stray prefixes taken out of titles and names, and files of an
// old folder layout moved into the offline-data and caches folders.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLFileManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLUUID.h"
#include "Format.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace ctx = NSManagedObjectContext_Enhancements;
namespace files = CVLMediaItemLocalData_Files;
using Song = CVLMediaController::Song;

using namespace CVLMediaController_Helpers;

namespace {

// The fetch below finds titles that start with this text, while the repairs take out each
// occurrence wherever it stands: "CachesimportSong" becomes "Song".
const QString kStrayPrefix = QStringLiteral("Cachesimport");
const QStringList kSideFileExtensions = {QStringLiteral("meta"), QStringLiteral("png")};

// Makes two spellings of one path compare equal: "/a/b/../c.m4a" becomes "/a/c.m4a". Symbolic
// links are not followed, so a link and its target stay different paths.
QString cleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether the file lies inside one of the program's own folders.
bool insideProgramFolders(const QString &path)
{
    const auto services = files::libraryServices();
    // Without the library services no folder is known, so the file counts as the user's own and
    // the repairs leave it where it is.
    if (path.isEmpty() || !services)
        return false;
    const QString clean = cleanPath(path);
    // The added slash makes the match end at a folder's name: "/lib/Caches2/a.m4a" does not lie
    // inside "/lib/Caches", though the text begins the same.
    for (const QString &directory : services->programDirectories())
        if (!directory.isEmpty() && clean.startsWith(cleanPath(directory) + QLatin1Char('/')))
            return true;
    return false;
}

// The fetch must have succeeded before this is called, as its value is read unchecked. Objects
// that are not songs are dropped.
QList<Song> songsOf(const pf::Result<QList<pf::ManagedObjectRef>> &fetched)
{
    QList<Song> songs;
    for (const auto &object : fetched.value())
        if (auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
            songs.append(std::move(s));
    return songs;
}

// The request's songs, fetched on the context's queue; none on a fetch error.
std::optional<QList<Song>> songsFetched(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                        const pf::FetchRequest &request)
{
    // Filled by reference from the block, which is waited for. It stays unset when the fetch
    // fails, so a caller can tell that from a fetch that found no songs.
    std::optional<QList<Song>> songs;
    ctx::cvlPerformBlockAndWait(context, [&] {
        const auto fetched = context->executeFetchRequest(request);
        if (fetched.ok())
            songs = songsOf(fetched);
    });
    return songs;
}

// Moves a song's file and then its side files ("meta", "png" beside it) to
// where `sideDestination` puts each; failures are left as they are.
void moveWithSideFiles(const QString &oldPath, const QString &newPath,
                       const std::function<QString(const QString &)> &sideDestination)
{
    (void)CVLMediaController::moveOrRemoveItemAtPath(oldPath, newPath); // a failure leaves it
    // The side files are looked for beside the old path, so this works whether or not the song's
    // file could be moved. For "/x/a.m4a" they are "/x/a.meta" and "/x/a.png".
    for (const QString &extension : kSideFileExtensions) {
        const QString side = CVLFileManager::changeFileExtension(oldPath, extension);
        if (QFileInfo::exists(side) && insideProgramFolders(side))
            (void)CVLMediaController::moveOrRemoveItemAtPath(side, sideDestination(side)); // as the song's file
    }
}

QString installation()
{
    return CVLUUID::sharedAppUUID()->asString().value_or(QString());
}

} // namespace

// A file already at the destination wins: the source is then deleted and the destination keeps its
// content. Callers must therefore be sure that both names stand for the same data. The error text
// is set only on failure.
bool CVLMediaController::moveOrRemoveItemAtPath(const QString &source, const QString &destination, QString *error)
{
    // A file already where it belongs is not "in the way of itself".
    if (cleanPath(source) == cleanPath(destination))
        return true;
    bool done;
    if (QFileInfo::exists(destination)) {
        done = QFile::remove(source);
    } else {
        // The rename needs the destination's folder to exist. The result of mkpath is not looked
        // at, because a folder that could not be made shows up as a failed rename.
        QDir().mkpath(QFileInfo(destination).absolutePath());
        done = QFile::rename(source, destination);
    }
    if (!done && error)
        *error = QStringLiteral("Could not move or remove '%1'").arg(source);
    return done;
}

// Gives each song but the first a copy of its own when several name one file. With songs A, B and
// C on x.m4a, A becomes the reference, and B and C are each pointed at a new copy. The answer says
// that a shared file was met; the changes are not saved here.
bool CVLMediaController::detectMildWithDuplicateAudioDataAndCorrectInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return false;
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    // Sorting by URL puts songs that share a file next to each other. The loop depends on it,
    // since it compares each song with a single reference only.
    request.sortDescriptors = {pf::SortDescriptor(CVLMediaItemLocalData::Keys::cachedAudioDataURL, true)};
    const QList<Song> songs = songsFetched(context, request).value_or(QList<Song>());
    bool found = false;
    Song reference;
    for (const Song &s : songs) {
        QString url, title, referenceURL;
        qint64 persistentID = 0;
        onQueueOf(s, [&] {
            url = s->valueForKey(CVLMediaItemLocalData::Keys::cachedAudioDataURL).valueOr(QVariant()).toString();
            title = s->title();
            persistentID = s->valueForKey(CVLMediaItemLocalData::Keys::persistentID).valueOr(QVariant()).toLongLong();
        });
        if (reference)
            onQueueOf(reference, [&] {
                referenceURL = reference->valueForKey(CVLMediaItemLocalData::Keys::cachedAudioDataURL)
                                   .valueOr(QVariant())
                                   .toString();
            });
        const QString shared = QUrl(url).toLocalFile();
        // A song without a URL, with another URL than the reference, or whose file is gone has
        // nothing to split, so it starts a new run as the reference. The first song comes here
        // too, as referenceURL is still empty.
        if (url.isEmpty() || referenceURL.isEmpty() || url != referenceURL || !QFileInfo::exists(shared)) {
            reference = s;
            continue;
        }
        // A user's own file stays untouched: its copy goes into the program's folders.
        QString copy;
        if (insideProgramFolders(shared)) {
            copy = CVLFileManager::duplicateFilePathFromPath(shared);
        } else {
            copy = m_fileManager->offlineDataFilenameFor(shared, QString(), QString());
            if (QFileInfo::exists(copy))
                copy = CVLFileManager::duplicateFilePathFromPath(copy);
        }
        // QFile::copy does not overwrite: it fails if the target exists. A failed copy is tried
        // once more after the audio cache files are flushed.
        bool copied = QFile::copy(shared, copy);
        if (!copied) {
            flushAudioCacheFiles();
            copied = QFile::copy(shared, copy);
        }
        if (copied) {
            // The song is pointed at the copy only once that copy exists; after a failure it keeps
            // playing from the shared file.
            onQueueOf(s, [&] { files::setCachedAudioDataURLAsPath(*s, copy); });
            const QString message = pf::format("UUID %@: Duplicate MILD path for %@ '%@': Copied '%@' to '%@'",
                                               installation(), persistentID, title, shared, copy);
            pf::log(__func__,
                    pf::format("%@: %@: %@:", QStringLiteral("Duplicate MILD path"), message, QStringLiteral("nil")));
            PF_LOG(message);
        } else {
            const QString message = pf::format("UUID: %@; Could not copy '%@' to '%@'", installation(), shared, copy);
            pf::log(__func__,
                    pf::format("%@: %@: %@:", QStringLiteral("Duplicate MILD path"), message, QStringLiteral("nil")));
            PF_LOG(pf::format("%@: %@", message, QStringLiteral("nil")));
        }
        // The reference stays: a third song on the same file meets the first again.
        found = true;
    }
    return found;
}

bool CVLMediaController::detectMildWithDuplicateAudioDataAndCorrect()
{
    const auto m = managedObjectContext();
    const bool found = detectMildWithDuplicateAudioDataAndCorrectInContext(m);
    // The repair only changes the songs in memory, so the save is queued here, on the context's
    // own queue. It may still be running when this method returns.
    if (found && m)
        ctx::cvlPerformBlock(m, [m] { ctx::cvlSaveContextAsync(m); });
    return found;
}

pf::FetchRequest CVLMediaController::fetchRequestForMediaItemLocalDataBadImportTitleInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &)
{
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    request.predicate = cachedPredicate(QStringLiteral("kMediaItemLocalDataBadImportTitleFilesFetchPredicate"),
                                        QStringLiteral("(title != nil) AND (title like 'Cachesimport*')"));
    return request;
}

std::optional<QList<Song>> CVLMediaController::mediaItemLocalDataArrayForMediaItemLocalDataBadImportTitleInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    return context ? songsFetched(context, fetchRequestForMediaItemLocalDataBadImportTitleInContext(context))
                   : std::nullopt;
}

// Each song's title and path are changed on its queue first, and its files are moved afterwards,
// outside the queue. True means that songs matched, not that each one was changed.
bool CVLMediaController::fixBadImportTitlesInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    const auto songs = mediaItemLocalDataArrayForMediaItemLocalDataBadImportTitleInContext(context);
    if (!songs || songs->isEmpty())
        return false;
    for (const Song &s : *songs) {
        QString oldPath, newPath;
        onQueueOf(s, [&] {
            oldPath = files::cachedAudioDataURLAsPath(*s);
            // Leaving the block here keeps newPath empty, which is the sign below to skip the
            // song. Its title then stays as it is too.
            if (!insideProgramFolders(oldPath))
                return;
            // Only the file name is carried over, so the old folder plays no part in the new path:
            // "CachesimportSong.m4a" is placed as "Song.m4a".
            QString name = QFileInfo(oldPath).fileName();
            name.remove(kStrayPrefix);
            newPath = m_fileManager->offlineDataFilenameFor(name, QString(), QString());
            QString title = s->title();
            title.remove(kStrayPrefix);
            s->setTitle(title);
            files::setCachedAudioDataURLAsPath(*s, newPath);
        });
        if (newPath.isEmpty())
            continue;
        // The audio goes to the offline data and the side files to the caches, so they need a
        // destination of their own, with the prefix taken out in the same way.
        moveWithSideFiles(oldPath, newPath, [&](QString side) {
            side = QFileInfo(side).fileName();
            side.remove(kStrayPrefix);
            return m_fileManager->cachedDataFilenameFor(side, QString(), QString());
        });
    }
    return true;
}

pf::FetchRequest CVLMediaController::fetchRequestForPreOS5MediaItemLocalDataCacheFilesInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &)
{
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    // Picks songs whose URL is in neither a "Library/Private..." folder nor "Documents":
    // ".../Library/Caches/a.m4a" matches, ".../Documents/a.m4a" does not. Linked files of the user
    // can match as well, so the migration checks the folder again.
    request.predicate = cachedPredicate(
        QStringLiteral("kMediaItemLocalDataOldDirectoryCacheFilesFetchPredicate"),
        QStringLiteral("(cachedAudioDataURL != nil) AND (NOT (cachedAudioDataURL like '*/Library/Private*/*')) AND "
                       "(NOT (cachedAudioDataURL like '*/Documents/*'))"));
    return request;
}

std::optional<QList<Song>> CVLMediaController::mediaItemLocalDataArrayForPreOS5CacheFilesInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    return context ? songsFetched(context, fetchRequestForPreOS5MediaItemLocalDataCacheFilesInContext(context))
                   : std::nullopt;
}

// Works like the title repair, but keeps the file names: the path is changed on the song's queue,
// then the files follow. Songs already moved into the new layout no longer match the fetch, so
// running it again passes them by.
bool CVLMediaController::migrateDataFromLibraryToCachesDirectoryInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    const auto songs = mediaItemLocalDataArrayForPreOS5CacheFilesInContext(context);
    if (!songs || songs->isEmpty())
        return false;
    for (const Song &s : *songs) {
        QString oldPath, newPath;
        onQueueOf(s, [&] {
            oldPath = files::cachedAudioDataURLAsPath(*s);
            // A user's linked file lies outside the program's folders: not ours to move.
            if (!insideProgramFolders(oldPath))
                return;
            newPath = m_fileManager->offlineDataFilenameFor(oldPath, QString(), QString());
            files::setCachedAudioDataURLAsPath(*s, newPath);
        });
        if (newPath.isEmpty())
            continue;
        moveWithSideFiles(oldPath, newPath, [&](const QString &side) {
            return m_fileManager->cachedDataFilenameFor(side, QString(), QString());
        });
    }
    return true;
}
