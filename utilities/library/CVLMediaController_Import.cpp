// Import batches: files and folders sorted into media, lyrics, settings and
// unsupported files, folders turned into playlist folders, side files paired
// with their media files, then everything imported one file per main-queue
// turn, with the "File Exists" question for a file whose place is taken, and
// a summary for the user at the end.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "AudioFileTypes.h"
#include "AudioImportController.h"
#include "CVLConfigData.h"
#include "CVLFileManager.h"
#include "CVLImportData.h"
#include "CVLLibraryAlerts.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "CVLTask.h"
#include "DispatchQueue.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "PractyxSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace ctx = NSManagedObjectContext_Enhancements;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace song_ = CVLMediaItemLocalData_Enhancements;
using Song = CVLMediaController::Song;
using Playlist = CVLMediaController::Playlist;
using Task = std::shared_ptr<CVLTask>;
using Result = CVLImportData::Result;

using namespace CVLMediaController_Helpers;

namespace {

// Null both for a missing task and for one whose data is of another type, so callers test the
// result before they touch the batch.
CVLImportDataRef dataOf(const Task &task)
{
    return task ? std::dynamic_pointer_cast<CVLImportData>(pf::objectFromVariant(task->taskData())) : nullptr;
}

// Besides real failures this makes the two marker results of a batch: EEXIST for a file whose song
// was already there and ECANCELED for one that was skipped. importCompleted recognises them
// through isPosix.
pf::Error posixError(qint64 code, const QString &description = {})
{
    return pf::Error::make(pf::kPOSIXErrorDomain, code, description);
}

// The domain is compared along with the code because the same number can mean something else in
// another error domain. A null result or a song carries no error and gives false.
bool isPosix(const Result &result, qint64 code)
{
    return result.error && result.error->domain == pf::kPOSIXErrorDomain && result.error->code == code;
}

// A local URL goes through its file path and another one through its URL path, so a remote item
// can still be named in a message.
QString fileNameOf(const QUrl &url)
{
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).fileName();
}

// Cuts only after the last dot: "Take 1.5.pxcfg" gives "Take 1.5".
QString baseNameOf(const QUrl &url)
{
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).completeBaseName();
}

// Does nothing for a URL that is not a local file.
void deleteFile(const QUrl &url)
{
    if (url.isLocalFile())
        (void)QFile::remove(url.toLocalFile()); // a file that cannot go stays; the batch goes on
}

// A missing or non-numeric entry reads as 0, and 0 is turned into 1, so the callers never see mild
// type 0.
unsigned mildTypeOf(const QVariantMap &extraInfo)
{
    const unsigned type = extraInfo.value(CVLImportData::kExtraInfoMildTypeKey).toUInt();
    return type == 0 ? 1u : type;
}

// Works on a copy because replace() changes the string in place. The number is put in by text
// replacement rather than printf, so a translation without "%lu" does no harm; the count is then
// simply not shown.
QString filled(const QString &format, quint64 count)
{
    QString text = format;
    return text.replace(QStringLiteral("%lu"), QString::number(count));
}

// A text of the program; without a translation the text itself.
QString text(const char *key)
{
    return localized(QString::fromUtf8(key));
}

} // namespace

// ---- names from outside ----

QString CVLMediaController::safeImportFileName(const QString &name)
{
    // A null result means there is no usable name, and importOutputURL then gets a null name and
    // lets the file manager form one from the source.
    if (name.isNull())
        return {};
    // A name with a separator or a NUL is refused whole instead of being stripped: "a/b.mp3" gives
    // null, not "ab.mp3", since a cleaned path would be a name nobody gave.
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        return {};
    QString clean;
    // Other control characters are dropped and the rest of the name is kept, so a tab or line
    // break inside a name does not cost the user the whole name.
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c.category() != QChar::Other_Control)
            clean.append(c);
    // The trim and the test for "." and ".." must come after the control characters are gone;
    // otherwise ".." with a control character in it would pass the test and then turn into "..".
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return {};
    return clean;
}

// ---- starting a batch ----

QList<Task> CVLMediaController::tasks() const
{
    // Hands out a copy made under the lock, so the caller can walk the list while other code adds
    // or removes tasks.
    std::lock_guard lock(m_tasksLock);
    return m_tasks;
}

// Only makes the task. The flags have to be in the data before importSetupData runs, because that
// reads them to decide about folders; nothing is imported until runImport.
Task CVLMediaController::importTaskInitForURLs(const QList<QUrl> &urls, quint64 flags,
                                               std::function<void(const Task &)> stateChange)
{
    auto data = std::make_shared<CVLImportData>(urls);
    data->flags = flags;
    return CVLTask::taskWithName(text("Importing"), pf::toVariant(data), QVariant(), std::move(stateChange));
}

// Sorting must come before running, since runImport walks the lists that importSetupData fills.
// Loose lyrics and settings files are done before this returns, while media files go on over later
// main-queue turns, so the returned task may still be running.
Task CVLMediaController::importFileURLs(const QList<QUrl> &urls, const Playlist &target, int mildType, quint64 flags,
                                        std::function<void(const Task &)> stateChange)
{
    const Task task = importTaskInitForURLs(urls, flags, std::move(stateChange));
    importSetupData(task, urls, target, mildType);
    runImport(task);
    return task;
}

// The single-file form of importFileURLs. It reads the playlist and the mild type from extraInfo,
// and takes the subfolder flag out of the flags whatever the caller passed. An entry without a
// valid playlist ID gives a null target.
Task CVLMediaController::importFileAtURL(const QUrl &url, const QVariantMap &extraInfo, quint64 flags,
                                         std::function<void(const Task &)> stateChange)
{
    const QVariant playlistID = extraInfo.value(CVLImportData::kExtraInfoPlaylistKey);
    const Playlist target = playlistID.isValid() ? mediaPlaylistForPersistentID(playlistID) : nullptr;
    return importFileURLs({url}, target, int(mildTypeOf(extraInfo)), flags & ~quint64(kImportFlagFoldersAndSubfolders),
                          std::move(stateChange));
}

// Tells whether folders may be dropped on this list; no list at all stands for the top level and
// takes them.
bool CVLMediaController::importMayRecurseForImportIntoPlaylist(const Playlist &playlist)
{
    if (!playlist)
        return true;
    // Stays -1 when the playlist has no context, because onQueueOf then runs nothing, and -1
    // counts as able to take folders.
    int type = -1;
    onQueueOf(playlist, [&] { type = int(playlist->playlistType().toLongLong()); });
    // False for 0 and for 3 to 8, so of the known node types only folder (1) and group (2) remain.
    // importTargetFor draws the same line and has to be kept in step with this.
    return !(type == kTypePlaylist || (type >= kTypeAllTunes && type <= kLastMusicLibraryView));
}

// ---- sorting ----

namespace {

// Where a batch's files go, from the list they were given to. A library
// view takes songs into All Tunes and no folders; a playlist takes songs but
// no folders; a folder or group takes folders, and its loose songs go into
// a playlist of its name.
struct ImportTarget {
    // Null as long as the songs have no playlist. For a folder or group, importSetupData may fill
    // it later, once it knows that there are loose songs.
    Playlist playlist;
    // The ID rather than the object goes into each file's info; importMediaAtURL looks the
    // playlist up again from it when the file's turn comes.
    QVariant playlistID;
    QString folderName; // null unless given a folder or group
    bool mayRecurse = false;
};

// Starts from the given list and the caller's wish about folders, then narrows both by the node
// type. A null target is returned as it is: no playlist, and folders allowed if the flags asked
// for them.
ImportTarget importTargetFor(CVLMediaController &controller, const Playlist &givenTarget, bool mayRecurse)
{
    ImportTarget where{givenTarget, {}, {}, mayRecurse};
    if (!givenTarget)
        return where;
    onQueueOf(givenTarget, [&] {
        const int type = int(givenTarget->playlistType().toLongLong());
        // Library views drop the playlist and the folders but leave folderName null; that
        // combination is what the test after this block looks for to choose All Tunes.
        if (type >= kTypeAllTunes && type <= kLastMusicLibraryView) {
            where.playlist = nullptr;
            where.mayRecurse = false;
        } else if (type == kTypeFolder || type == kTypeGroup) {
            where.playlist = nullptr;
            where.folderName = givenTarget->name();
        } else if (type == kTypePlaylist) {
            where.mayRecurse = false;
        }
        // The ID is read here because a managed object's properties belong to its context's queue.
        if (where.playlist)
            where.playlistID = where.playlist->persistentID();
    });
    // A folder or group also has no playlist at this point, but its folderName is set, so its
    // songs are not sent to All Tunes. For example type 5 without folders goes in here, and type 1
    // does not.
    if (!where.playlist && !where.mayRecurse && where.folderName.isNull()) {
        where.playlist = controller.mediaPlaylistAllTunes(); // the built-in lists take songs into All Tunes
        if (where.playlist)
            onQueueOf(where.playlist, [&] { where.playlistID = where.playlist->persistentID(); });
    }
    return where;
}

// The folder's entries whose names are not valid UTF-8: Qt's listing passes
// over them, so the batch would lose them without a word. Hidden entries and
// links are left out, as the listing leaves them out.
QList<QUrl> entriesWithUndecodableNames(const QString &folder)
{
    QList<QUrl> found;
    const QByteArray path = QFile::encodeName(folder);
    // A folder that cannot be opened gives an empty list, which leaves the caller with what Qt's
    // listing found.
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // This also drops "." and "..", which readdir reports like other entries.
        if (name.startsWith('.'))
            continue;
        const QString decoded = QFile::decodeName(name);
        // A name that comes back from decoding and encoding byte for byte is one that Qt can list,
        // so it is passed over here to keep it from entering the batch twice.
        if (QFile::encodeName(decoded) == name)
            continue;
        struct stat info {};
        // lstat looks at the link itself where stat would look at its target. The raw bytes of the
        // name are used because the decoded name no longer finds the entry.
        if (::lstat((path + '/' + name).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        // This URL names no existing file. importSetupData relies on that: its exists() test fails
        // and the entry ends up among the unsupported files, where the user gets to see it.
        found.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + decoded));
    }
    ::closedir(dir);
    // readdir promises no order, so the entries are sorted to give the same list each time.
    std::sort(found.begin(), found.end(), [](const QUrl &a, const QUrl &b) { return a.toString() < b.toString(); });
    return found;
}

// A dropped folder becomes the playlist folder of its name below `parent`
// (the one already there, if any), and what it holds is sorted into the
// batch as if dropped on that folder.
void importFolder(CVLMediaController &controller, const Task &task, const QUrl &folder, const Playlist &parent,
                  int mildType, quint64 flags)
{
    // Links inside a folder are not followed: a link could lead the walk
    // in a circle or out into other folders of the user.
    const QFileInfoList entries =
        QDir(folder.toLocalFile())
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    QList<QUrl> listing;
    for (const QFileInfo &entry : entries)
        listing.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    listing.append(entriesWithUndecodableNames(folder.toLocalFile()));
    // Left before any playlist is made, so an empty folder leaves no empty playlist folder behind.
    if (listing.isEmpty())
        return;
    const QString name = QFileInfo(folder.toLocalFile()).fileName();
    int childType = -1;
    // Without a parent the search starts at the root of the playlists. The type comes back as
    // well, because a plain playlist of the same name may be what is found.
    Playlist playlistFolder = CVLMediaController::mediaPlaylistWithParent(
        parent ? parent : controller.configData()->playlists(), name, &childType);
    // A child of that name which is not a folder cannot hold the contents, so a new folder is made
    // beside it.
    if (!playlistFolder || childType != kTypeFolder)
        playlistFolder = controller.mediaPlaylistCreateFolderWithName(name, parent);
    if (!playlistFolder)
        return;
    // Every folder dropped with "folder only" gets its playlist; the
    // playlist as target keeps its subfolders out.
    const Playlist contentTarget =
        (flags & CVLMediaController::kImportFlagFolderOnly)
            ? controller.mediaPlaylistFindOrCreatePlaylistType(kTypePlaylist, name, playlistFolder)
            : playlistFolder;
    // This calls back into the function that called importFolder, one level deeper for each nested
    // folder and with the same task, so the contents are added to the one batch.
    controller.importSetupData(task, listing, contentTarget, mildType);
}

} // namespace

// Sorts one level of items into the task's data. Since importFolder calls it again for each
// folder, it may only append to the batch's lists and never reset them; the local lists hold this
// level alone.
void CVLMediaController::importSetupData(const Task &task, const QList<QUrl> &urls, const Playlist &givenTarget,
                                         int mildType)
{
    const auto data = dataOf(task);
    if (!data)
        return;
    task->setSubtask(text("Initializing"));
    // Either of the two folder flags lets folders in here; they differ later, in the target
    // importFolder picks for the contents.
    ImportTarget where =
        importTargetFor(*this, givenTarget, data->flags & (kImportFlagFoldersAndSubfolders | kImportFlagFolderOnly));

    QList<QUrl> folders, media, lyrics, configs, unsupported;
    for (const QUrl &url : urls) {
        // What cannot be found by its name is still one of the user's items:
        // a name that is not valid UTF-8 reaches us altered and names nothing,
        // and the batch must say so rather than lose it.
        if (!url.isLocalFile()) {
            // The item stays in the batch as a failure, so it is counted and named in the summary.
            unsupported.append(url);
            continue;
        }
        const QFileInfo given(url.toLocalFile());
        // canonicalFilePath() is empty for a link whose target is gone, which the next test sends
        // to the unsupported files. A plain path is only made absolute.
        const QString resolvedPath = given.isSymLink() ? given.canonicalFilePath() : given.absoluteFilePath();
        if (resolvedPath.isEmpty()) {
            unsupported.append(url);
            continue;
        }
        const QUrl resolved = QUrl::fromLocalFile(resolvedPath);
        m_fileManager->createBookmarkFromFileURL(resolved);
        const QFileInfo info(resolvedPath);
        if (!info.exists()) {
            unsupported.append(url);
            continue;
        }
        // Folders are just collected here and walked after the loop. Where the target takes none,
        // they are left out of the batch and of its count.
        if (info.isDir()) {
            if (where.mayRecurse)
                folders.append(resolved);
            continue;
        }
        // The extension is that of the resolved file, so a link is sorted by what it points to.
        // The list still gets the URL as given, and runImport resolves it again.
        const QString extension = info.suffix().toLower();
        if (extension == QLatin1String("pxcfg") || extension == QLatin1String("json")) {
            configs.append(url);
            continue;
        }
        // addURL reports a refusal only by adding to the unsupported list, so its size before the
        // call is what shows whether this file was refused.
        const qsizetype refusedBefore = unsupported.size();
        CVLFileManager::addURL(url, CVLFileManager::mediaFileUTIs(), media, {QStringLiteral("text/plain")}, lyrics,
                               unsupported);
        // Only refused files are probed. The reason shown is the probe's own error, or "not a song
        // file" when the probe itself succeeds; importCompleted prints it in brackets after the
        // file name.
        if (unsupported.size() > refusedBefore) {
            const auto probed = pf::probeAudioFile(resolvedPath);
            data->errorReasons.insert(url, probed ? text("not a song file") : probed.error().localizedDescription());
        }
    }

    // New playlist folders go below the given folder or group. There where.playlist is still null,
    // so the given target is used; without a target the null parent stands for the top level.
    const Playlist folderParent =
        where.playlist ? where.playlist : (givenTarget && !where.folderName.isNull() ? givenTarget : nullptr);
    // Folders are walked before this level's own files are appended, so the songs inside dropped
    // folders come earlier in the import order than loose songs dropped with them.
    for (const QUrl &folder : folders)
        importFolder(*this, task, folder, folderParent, mildType, data->flags);

    // All side files enter the batch as loose files first; the ones that find a media file are
    // taken out again in the loop below and travel with their song instead.
    data->lyricsFiles.append(lyrics);
    data->configFiles.append(configs);

    QHash<QUrl, QUrl> pairedLyrics, pairedConfigs;
    // Pairing looks only at side files of the same level, so lyrics in one folder are not matched
    // with a song in another. One side file may serve two media files; removing it a second time
    // does nothing.
    for (const QUrl &url : media) {
        if (const QUrl side = lyricFileURLforMediaFile(url, lyrics); !side.isEmpty()) {
            pairedLyrics.insert(url, side);
            data->lyricsFiles.removeAll(side);
        }
        if (const QUrl side = configFileURLforMediaFile(url, configs); !side.isEmpty()) {
            pairedConfigs.insert(url, side);
            data->configFiles.removeAll(side);
        }
    }

    // The playlist is made only when there are loose songs for it. Dropping "a.mp3" on the folder
    // "Jazz" with the subfolder flag finds or creates a playlist "Jazz" inside it, and its ID is
    // then fetched for the loop below.
    if (!media.isEmpty() && !where.playlist && (data->flags & kImportFlagFoldersAndSubfolders) &&
        !where.folderName.isNull()) {
        where.playlist = mediaPlaylistFindOrCreatePlaylistType(kTypePlaylist, where.folderName, givenTarget);
        if (where.playlist)
            onQueueOf(where.playlist, [&] { where.playlistID = where.playlist->persistentID(); });
    }

    for (const QUrl &url : media) {
        QVariantMap info{{CVLImportData::kExtraInfoMildTypeKey, mildType}};
        // The order of the inserts decides who wins: batch-wide values replace the mild type set
        // above, and the side files and playlist found for this file replace batch-wide values.
        for (auto it = data->extraInfo.cbegin(); it != data->extraInfo.cend(); ++it)
            info.insert(it.key(), it.value());
        if (pairedLyrics.contains(url))
            info.insert(CVLImportData::kExtraInfoLyricsURLKey, pairedLyrics.value(url));
        if (pairedConfigs.contains(url))
            info.insert(CVLImportData::kExtraInfoSettingsURLKey, pairedConfigs.value(url));
        if (where.playlistID.isValid())
            info.insert(CVLImportData::kExtraInfoPlaylistKey, where.playlistID);
        // The info is looked up by URL when the file's turn comes; the separate list keeps the
        // order, which the hash does not.
        data->extraInfoPerFile.insert(url, info);
        data->mediaURLsOrdered.append(url);
    }

    // The count is taken from the whole lists at each call, so the outermost call, which ends
    // last, leaves the right total. Three songs, one loose lyrics file, one loose settings file
    // and one unsupported file make 6; paired side files are not counted, as they go with their
    // song.
    data->errorFiles.append(unsupported);
    // Unsupported files are never deleted: they are the user's, not the batch's.
    data->numberOfItemsToDo = quint64(data->mediaURLsOrdered.size() + data->lyricsFiles.size() +
                                      data->configFiles.size() + data->errorFiles.size());
}

// ---- running ----

void CVLMediaController::runImport(const Task &task)
{
    const auto data = dataOf(task);
    if (!data)
        return;
    // The task must be running before the loops, because importIncrementNumberOfItemsDoneInTask
    // answers false for a task in another state and the first file would end the loop.
    task->run();
    {
        // The lock covers just the append; cancelTask acts only on tasks found in this list.
        std::lock_guard lock(m_tasksLock);
        m_tasks.append(task);
    }
    const bool deleteSources = data->flags & kImportFlagDeleteSources;
    // Loose lyrics come before the media files, so they can only match songs already in the
    // library. The loop walks a copy of the list.
    for (const QUrl &url : QList<QUrl>(data->lyricsFiles)) {
        task->setSubtask(pf::format("%@: %@", text("Lyrics"), fileNameOf(url)));
        pf::Error error;
        const Song song = addLyricsFromMatchingAssetURL(url, &error);
        // Three outcomes are told apart: a song took the lyrics, there was an error, or neither.
        // importCompleted lists the last two as failures.
        data->lyricsResults.insert(url, song                      ? Result::ofSong(song)
                                        : !error.domain.isEmpty() ? Result::ofError(error)
                                                                  : Result::null());
        // The source goes only after a song has taken the lyrics; on failure the user keeps the
        // file.
        if (deleteSources && song)
            deleteFile(url);
        // False means that the task was stopped. The files left over get no result and so do not
        // appear in the summary.
        if (!importIncrementNumberOfItemsDoneInTask(task))
            break;
    }
    for (const QUrl &url : QList<QUrl>(data->configFiles)) {
        task->setSubtask(pf::format("%@: %@", text("Config"), fileNameOf(url)));
        const QFileInfo info(url.toLocalFile());
        // The content is read from the link's target, while the name handed over below is still
        // that of the link the user gave.
        const QUrl resolved = info.isSymLink() ? QUrl::fromLocalFile(info.canonicalFilePath()) : url;
        pf::Error error;
        const auto backup = PractyxSettingsFile::importUserConfig(resolved, baseNameOf(url), &error);
        // Settings have no song to record, so a null result stands for success here, unlike for
        // media and lyrics where null counts as a failure.
        if (backup)
            data->configResults.insert(url, Result::null());
        else
            data->configResults.insert(
                url, Result::ofError(
                         !error.domain.isEmpty()
                             ? error
                             : posixError(EINVAL, QStringLiteral("No song settings in %1").arg(fileNameOf(url)))));
        if (deleteSources && backup)
            deleteFile(url);
        if (!importIncrementNumberOfItemsDoneInTask(task))
            break;
    }
    // Called for a stopped task and for a batch without media as well, since this is the way to
    // importCompleted.
    importNextMediaFileInImportTask(task);
}

// One step of the media loop: it starts the next file and returns, and the file's callback queues
// the next call. When the files run out or the task is no longer running, it closes the batch
// instead.
void CVLMediaController::importNextMediaFileInImportTask(const Task &task)
{
    const auto data = dataOf(task);
    if (!data)
        return;
    if (task->state() == CVLTask::Running && data->mediaCurrentIndex < quint64(data->mediaURLsOrdered.size())) {
        const QUrl url = data->mediaURLsOrdered[qsizetype(data->mediaCurrentIndex)];
        // Advanced before the import starts, because the callback may run before importMediaAtURL
        // returns, and the next turn must find the following file.
        ++data->mediaCurrentIndex;
        task->setSubtask(pf::format("%@: %@", text("Song"), fileNameOf(url)));
        // Held weakly so that a waiting batch does not keep the controller alive; if the
        // controller goes, the chain of turns just ends. shared_from_this() needs a controller
        // that is owned by a shared_ptr.
        const std::weak_ptr<CVLMediaController> weak = std::static_pointer_cast<CVLMediaController>(shared_from_this());
        importMediaAtURL(url, data->extraInfoPerFile.value(url), task, [weak](const Task &t) {
            const auto self = weak.lock();
            if (!self)
                return;
            (void)self->importIncrementNumberOfItemsDoneInTask(t); // a stopped task completes on the next turn
            // Queued rather than called directly: files that finish at once would otherwise nest
            // one call inside another for the length of the batch, and the main queue would get
            // nothing else done meanwhile.
            pf::DispatchQueue::main()->async([weak, t] {
                if (const auto again = weak.lock())
                    again->importNextMediaFileInImportTask(t);
            });
        });
        return;
    }
    importCompleted(task);
}

// Counts one finished item and doubles as the check whether to go on: false means the task has no
// import data or is no longer running, and then nothing is counted.
bool CVLMediaController::importIncrementNumberOfItemsDoneInTask(const Task &task)
{
    const auto data = dataOf(task);
    if (!data || task->state() != CVLTask::Running)
        return false;
    ++data->numberOfItemsDone;
    // With 2 of 8 items done the progress is 0.25. The test for zero keeps an empty total from
    // being divided by.
    task->setProgress(data->numberOfItemsToDo ? float(data->numberOfItemsDone) / float(data->numberOfItemsToDo) : 1.0f);
    return true;
}

// Adds one kind of file to the summary: a success line if the count is above zero, then the failed
// files if there are some. With neither, the text comes back unchanged, so calls can be chained
// without leaving gaps.
QString CVLMediaController::importAddToResults(const QString &textSoFar, quint64 successCount,
                                               const QString &successFormat, const QList<QUrl> &failureURLs,
                                               const QString &failureMessage, const QHash<QUrl, QString> &reasons)
{
    QString result = textSoFar;
    if (successCount > 0) {
        if (!result.isEmpty())
            result += QStringLiteral("\n\n");
        result += filled(successFormat, successCount);
    }
    if (!failureURLs.isEmpty()) {
        if (!result.isEmpty())
            result += QStringLiteral("\n\n");
        result += failureMessage;
        // Up to four failures are listed in full; from five on, three are listed and the rest
        // counted. Four are a case of their own so that the text never says "and 1 others".
        const qsizetype shown = failureURLs.size() == 4 ? 4 : std::min<qsizetype>(3, failureURLs.size());
        for (qsizetype i = 0; i < shown; ++i) {
            result += QStringLiteral("\n    ") + fileNameOf(failureURLs[i]);
            if (const QString why = reasons.value(failureURLs[i]); !why.isEmpty())
                result += QStringLiteral(" (") + why + u')';
        }
        // Five failures show three names and "and 2 others."
        if (failureURLs.size() > 4)
            result += QStringLiteral("\n") + filled(text("\nand %lu others."), quint64(failureURLs.size() - 3));
    }
    return result;
}

// Ends the batch whether it ran through or was stopped, turning the results collected so far into
// the summary and the error counts. A batch with neither results nor unsupported files gets no
// summary.
void CVLMediaController::importCompleted(const Task &task)
{
    const auto data = dataOf(task);
    if (!data)
        return;
    if (!data->mediaItemResults.isEmpty() || !data->lyricsResults.isEmpty() || !data->configResults.isEmpty() ||
        !data->errorFiles.isEmpty()) {
        quint64 mediaDone = 0, lyricsDone = 0, configDone = 0;
        // Unsupported files open the list of failed media, so both share one heading and one
        // count.
        QList<QUrl> mediaFailed = data->errorFiles, lyricsFailed, configFailed;
        for (const QUrl &url : data->mediaURLsOrdered) {
            // A batch stopped early has media files that never had a turn; they are neither
            // imported nor failed.
            if (!data->mediaItemResults.contains(url))
                continue;
            const Result &r = data->mediaItemResults[url];
            // A file whose song already existed carries EEXIST, even when it was replaced, so it
            // counts as neither imported nor failed. Skipped files are passed over in the same
            // way.
            if (r.isSong())
                ++mediaDone;
            else if (!isPosix(r, EEXIST) && !isPosix(r, ECANCELED)) {
                mediaFailed.append(url);
                // A null result has no error to quote, so that file is listed without a reason.
                if (r.isError())
                    data->errorReasons.insert(url, r.error->localizedDescription());
            }
        }
        for (auto it = data->lyricsResults.cbegin(); it != data->lyricsResults.cend(); ++it) {
            if (it->isSong())
                ++lyricsDone;
            else if (!isPosix(*it, ECANCELED))
                lyricsFailed.append(it.key());
        }
        for (auto it = data->configResults.cbegin(); it != data->configResults.cend(); ++it) {
            // An error is the only sign of failure here, because success is stored as a null
            // result.
            if (it->isError()) {
                if (!isPosix(*it, ECANCELED))
                    configFailed.append(it.key());
            } else {
                ++configDone;
            }
        }
        // Hash order is no order: failures are listed by name.
        const auto byName = [](QList<QUrl> &list, qsizetype from) {
            std::sort(list.begin() + from, list.end(),
                      [](const QUrl &a, const QUrl &b) { return a.toString() < b.toString(); });
        };
        byName(lyricsFailed, 0);
        byName(configFailed, 0);
        QString summary =
            importAddToResults(QString(), mediaDone, text("Successfully imported %lu media files."), mediaFailed,
                               text("Failed to import the following media files:"), data->errorReasons);
        summary = importAddToResults(summary, lyricsDone, text("Successfully imported %lu lyrics files."), lyricsFailed,
                                     text("Failed to import the following lyrics files:"));
        summary = importAddToResults(summary, configDone, text("Successfully imported %lu configuration files."),
                                     configFailed, text("Failed to import the following configuration files:"));
        if (configDone > 0)
            summary += text("\nUse iCloud Config Import to restore song settings.");
        // If each file was skipped or already existed, no text was made, and the title and
        // description stay unset.
        if (!summary.isEmpty()) {
            data->resultsDescription = summary;
            data->resultsTitle = localized(QStringLiteral("Import Results"), QStringLiteral("Import Results"));
        }
        data->mediaErrorCount = quint64(mediaFailed.size());
        data->lyricsErrorCount = quint64(lyricsFailed.size());
        data->configErrorCount = quint64(configFailed.size());
    }
    // Unsupported files are in the total but never get a turn, so the running count can stop
    // short, for example at 5 of 6. The progress is therefore set to full by hand.
    task->setProgress(1.0f);
    task->complete();
}

void CVLMediaController::cancelTask(const Task &task)
{
    bool listed = false;
    {
        // Removing the task is also the test whether it was listed, so a second call for the same
        // task does nothing.
        std::lock_guard lock(m_tasksLock);
        listed = m_tasks.removeAll(task) > 0;
    }
    // Done after the lock is released, so that code reacting to the new state can call tasks()
    // without meeting the held lock. The batch itself notices when it next checks the state.
    if (listed)
        task->setStateCancelled();
}

// ---- one media file ----

namespace {

// What a media file's turn hands to the step that ends it: the buttons of
// "File Exists" run theirs after importMediaAtURL has returned.
struct MediaTurn {
    // Weak because the alert's buttons hold the turn: an open question must not keep the
    // controller alive.
    std::weak_ptr<CVLMediaController> controller;
    QUrl sourceURL;
    // Where the library copy would lie. The question shows this file name, and renameAndImport
    // derives the free name from it.
    QUrl outputURL;
    QVariantMap extraInfo;
    Task task;
    CVLImportDataRef data;
    Playlist target;
    // The song that already holds the output file, null when the place is free; the steps tell a
    // new import from a replacement by it.
    Song existing;
    QUrl lyricsURL;
    QUrl settingsURL;
    bool deleteSources = false;
    // Moves the batch on to the next file, so a step has to call it or hand it on exactly once.
    std::function<void(const Task &)> resultBlock;
};
using MediaTurnRef = std::shared_ptr<const MediaTurn>;

// The side files paired with the media file, applied to its song.
void importSideFiles(CVLMediaController &controller, const MediaTurn &turn, const Song &song)
{
    // Results go into the same tables that runImport fills for loose side files, so the summary
    // treats both alike. Paired files do not advance the progress.
    CVLImportData &data = *turn.data;
    if (!turn.lyricsURL.isEmpty()) {
        pf::Error lyricsError;
        if (controller.addLyricsFromURL(turn.lyricsURL, song, &lyricsError)) {
            data.lyricsResults.insert(turn.lyricsURL, Result::ofSong(song));
            // Deleted only after the lyrics were taken, as for loose files.
            if (turn.deleteSources)
                deleteFile(turn.lyricsURL);
        } else if (!lyricsError.domain.isEmpty()) {
            data.lyricsResults.insert(turn.lyricsURL, Result::ofError(lyricsError));
        }
    }
    if (!turn.settingsURL.isEmpty()) {
        pf::Error settingsError;
        if (controller.readConfig(turn.settingsURL, song, turn.sourceURL, &settingsError)) {
            data.configResults.insert(turn.settingsURL, Result::null());
            if (turn.deleteSources)
                deleteFile(turn.settingsURL);
        } else if (!settingsError.domain.isEmpty()) {
            data.configResults.insert(turn.settingsURL, Result::ofError(settingsError));
        }
    }
}

// Imports the file, or without `replace` takes the existing song for it.
void importStep(const MediaTurn &turn, bool replace, std::optional<bool> applyToAll)
{
    // With the controller gone there is nothing to import into, and the result block is not called
    // either.
    const auto self = turn.controller.lock();
    if (!self)
        return;
    CVLImportData &data = *turn.data;
    // Remembers an answer for the rest of the batch only when the user asked for that, and only
    // the first such answer. Calls without a question pass nullopt and leave the option alone.
    if (applyToAll.value_or(false) && data.allOption == 0)
        data.allOption = replace ? CVLMediaController::kImportAllReplace : CVLMediaController::kImportAllAdd;
    if (!replace && turn.existing) {
        data.existingMedia.insert(turn.sourceURL, turn.existing);
        data.addMediaItemOrdered(turn.existing);
    }
    Song song;
    pf::Error error;
    const auto context = self->managedObjectContext();
    // Waits for the context's queue, which is why the block may fill song and error by reference
    // and both can be read right after it.
    ctx::cvlPerformBlockAndWait(context, [&] {
        // A free place is imported whatever `replace` says; a taken one is imported again only
        // with `replace`, and otherwise its song is used as it stands.
        song = !turn.existing || replace ? self->doImportMediaItemAtURL(turn.sourceURL, turn.extraInfo, &error, context)
                                         : turn.existing;
    });
    if (song) {
        if (turn.existing) {
            // Not a failure: the marker keeps a replaced or reused song out of both counts in the
            // summary.
            data.mediaItemResults.insert(turn.sourceURL, Result::ofError(posixError(EEXIST)));
        } else {
            data.addMediaItemOrdered(song);
            data.mediaItemResults.insert(turn.sourceURL, Result::ofSong(song));
        }
        // Runs for new, replaced and reused songs alike; for a reused one this is what the "Add"
        // button does.
        if (turn.target && !(data.flags & CVLMediaController::kImportFlagNoTargetPlaylist))
            self->mediaPlaylistAddMediaItems(turn.target, {song});
        // Only now, because lyrics and settings need a song to be applied to.
        importSideFiles(*self, turn, song);
    } else {
        data.mediaItemResults.insert(turn.sourceURL, error.domain.isEmpty() ? Result::null() : Result::ofError(error));
    }
    // A media source is never deleted here: an imported song's copy is
    // still to be made from it, and a file that was not imported is the
    // user's.
    if (turn.resultBlock)
        turn.resultBlock(turn.task);
}

// Skips the file, or with `cancel` stops the batch at it.
void skipStep(const MediaTurn &turn, bool cancel, std::optional<bool> applyToAll)
{
    CVLImportData &data = *turn.data;
    // Cancel is kept apart from skip-all, since it stops the whole task and needs no remembered
    // answer.
    if (!cancel && applyToAll.value_or(false) && data.allOption == 0)
        data.allOption = CVLMediaController::kImportAllSkip;
    const Result cancelled = Result::ofError(posixError(ECANCELED));
    data.mediaItemResults.insert(turn.sourceURL, cancelled);
    // The paired side files were taken out of the loose lists, so their fate is recorded here
    // together with the file's.
    if (!turn.lyricsURL.isEmpty())
        data.lyricsResults.insert(turn.lyricsURL, cancelled);
    if (!turn.settingsURL.isEmpty())
        data.configResults.insert(turn.settingsURL, cancelled);
    // Nothing was imported from these files, so none of them is deleted.
    if (cancel)
        turn.task->cancelling();
    // The task's state is changed before this call, so the count and the next turn already find it
    // stopped.
    if (turn.controller.lock() && turn.resultBlock)
        turn.resultBlock(turn.task);
}

// Calls no result block itself: renameAndImport passes it on to a fresh turn under the new name,
// which ends in a step of its own.
void keepBothStep(const MediaTurn &turn, bool applyToAll)
{
    if (applyToAll && turn.data->allOption == 0)
        turn.data->allOption = CVLMediaController::kImportAllKeepBoth;
    if (const auto self = turn.controller.lock())
        self->renameAndImport(turn.sourceURL, turn.outputURL, turn.existing, turn.extraInfo, turn.resultBlock,
                              turn.task);
}

// "File Exists": the batch waits here until a button runs a step.
void askFileExists(CVLMediaController &controller, const MediaTurnRef &turn)
{
    QString existingTitle, targetName;
    // Titles and names are read on their objects' own queues and copied out, so the message can be
    // built outside them.
    onQueueOf(turn->existing, [&] { existingTitle = turn->existing->title(); });
    const Playlist allTunes = controller.mediaPlaylistAllTunes();
    if (turn->target)
        onQueueOf(turn->target, [&] { targetName = turn->target->name(); });
    QString message = localized(QStringLiteral("The file '%@' you are importing already exists with title '%@'."));
    // The order of the arguments is part of the translated text: the file name comes first, then
    // the existing title.
    message = pf::format(message, fileNameOf(turn->outputURL), existingTitle);
    message += QStringLiteral("\n\n") + localized(QStringLiteral("Replace the existing file? Keep both?"));
    std::vector<CVLLibraryAlerts::Button> buttons;
    // Each button captures the shared turn, which keeps its data alive after this function and
    // importMediaAtURL have returned.
    buttons.push_back(
        {localized(QStringLiteral("Replace")), [turn](bool suppress) { importStep(*turn, true, suppress); }});
    buttons.push_back(
        {localized(QStringLiteral("Keep Both")), [turn](bool suppress) { keepBothStep(*turn, suppress); }});
    // With a single item there is nothing to go on to, so "Skip" and the "apply to all" box are
    // left out and Cancel serves instead.
    const bool several = turn->data->numberOfItemsToDo >= 2;
    if (several) {
        message += QLatin1Char(' ') + localized(QStringLiteral("Skip this file?"));
        buttons.push_back(
            {localized(QStringLiteral("Skip")), [turn](bool suppress) { skipStep(*turn, false, suppress); }});
    }
    // "Add" is offered only for a real target playlist; with All Tunes as the target it would have
    // nothing to add the song to.
    if (turn->target && turn->target != allTunes) {
        message += QLatin1Char(' ') +
                   pf::format(localized(QStringLiteral("Add the existing file to playlist '%@'?")), targetName);
        buttons.push_back(
            {localized(QStringLiteral("Add")), [turn](bool suppress) { importStep(*turn, false, suppress); }});
    }
    // Ignores the box: cancelling ends the batch, so there are no further files for the answer to
    // apply to.
    const CVLLibraryAlerts::Button cancel{localized(QStringLiteral("Cancel")),
                                          [turn](bool) { skipStep(*turn, true, std::nullopt); }};
    CVLLibraryAlerts::show(
        localized(QStringLiteral("File Exists")), message, cancel, buttons,
        several ? localized(QStringLiteral("ImportApplySuppression"), QStringLiteral("Apply to all existing files."))
                : QString(),
        turn->task ? turn->task->windowController() : pf::ObjectRef{});
}

} // namespace

// Each way out of a file's turn runs exactly one step (import, skip, keep
// both), at once or when the user answers.
void CVLMediaController::importMediaAtURL(const QUrl &sourceURL, const QVariantMap &extraInfo, const Task &task,
                                          std::function<void(const Task &)> resultBlock)
{
    const auto data = dataOf(task);
    if (!data) {
        // The caller still hears back without import data, so a chain waiting for this file does
        // not hang.
        if (resultBlock)
            resultBlock(task);
        return;
    }
    const QVariant playlistID = extraInfo.value(CVLImportData::kExtraInfoPlaylistKey);
    const Playlist target = playlistID.isValid() ? mediaPlaylistForPersistentID(playlistID) : nullptr;
    // The name is checked again each time it is read from the info, whoever put it there; a
    // missing entry gives null and the source's own name is used.
    const QString fileName = safeImportFileName(extraInfo.value(CVLImportData::kExtraInfoFileNameKey).toString());
    const QUrl outputURL = importOutputURL(sourceURL, mildTypeOf(extraInfo), fileName);
    // Both must hold: a file at the output place and a song for it. A file there without a song
    // raises no question, and the import goes on as for a free place.
    const Song existing = !outputURL.isEmpty() && QFileInfo::exists(outputURL.toLocalFile())
                              ? mediaItemLocalDataFromPath(outputURL.toLocalFile())
                              : nullptr;
    // The result block is moved into the turn, so from here on it has to be taken from
    // turn->resultBlock; the parameter is empty.
    const auto turn = std::make_shared<const MediaTurn>(MediaTurn{
        .controller = std::static_pointer_cast<CVLMediaController>(shared_from_this()),
        .sourceURL = sourceURL,
        .outputURL = outputURL,
        .extraInfo = extraInfo,
        .task = task,
        .data = data,
        .target = target,
        .existing = existing,
        .lyricsURL = extraInfo.value(CVLImportData::kExtraInfoLyricsURLKey).toUrl(),
        .settingsURL = extraInfo.value(CVLImportData::kExtraInfoSettingsURLKey).toUrl(),
        .deleteSources = bool(data->flags & kImportFlagDeleteSources),
        .resultBlock = std::move(resultBlock),
    });

    if (!existing) {
        importStep(*turn, true, std::nullopt);
        return;
    }
    // Zero, the state before an "apply to all" answer, falls to the default and asks. A remembered
    // answer runs the same step as its button, at once and without nullopt being stored again.
    switch (data->allOption) {
    case kImportAllReplace:
        importStep(*turn, true, std::nullopt);
        return;
    case kImportAllAdd:
        importStep(*turn, false, std::nullopt);
        return;
    case kImportAllKeepBoth:
        renameAndImport(sourceURL, outputURL, existing, extraInfo, turn->resultBlock, task);
        return;
    case kImportAllSkip:
        skipStep(*turn, false, std::nullopt);
        return;
    default:
        askFileExists(*this, turn);
    }
}

// Starts the file's turn again under a name that is free next to outputURL. The new turn works out
// its own output place and looks for an existing song there.
void CVLMediaController::renameAndImport(const QUrl &sourceURL, const QUrl &outputURL, const Song &otherMild,
                                         const QVariantMap &extraInfo, std::function<void(const Task &)> resultBlock,
                                         const Task &task)
{
    QVariantMap info = extraInfo;
    // If no free name is found, the info keeps its old file name.
    if (const QUrl duplicate = CVLFileManager::duplicateFileURLFromURL(outputURL); !duplicate.isEmpty())
        info.insert(CVLImportData::kExtraInfoFileNameKey, fileNameOf(duplicate));
    // The second song gets a title of its own, so the two can be told apart in the library;
    // doImportMediaItemAtURL sets it over the title from the file.
    if (otherMild)
        if (const QString title = uniqueTitleFromMild(otherMild); !title.isNull())
            info.insert(CVLImportData::kExtraInfoTitleKey, title);
    importMediaAtURL(sourceURL, info, task, std::move(resultBlock));
}

QUrl CVLMediaController::importOutputURL(const QUrl &sourceURL, unsigned mildType, const QString &fileName)
{
    // The mild type chooses between the two library folders; the same choice must be used for the
    // check below, or good places would be refused.
    const bool backup = files::shouldBackupAssetForMildType(mildType);
    QUrl output = m_fileManager->outputURLFromAssetURL(sourceURL, backup, fileName);
    // However the name was formed, the copy lies directly in our folder.
    const QString folder =
        QDir::cleanPath(backup ? m_fileManager->criticalDataDirectory() : m_fileManager->offlineDataDirectory());
    // cleanPath resolves ".." first, so "/lib/../x/a.mp3" is seen to lie in "/x" and not in
    // "/lib". A given name that leads elsewhere is dropped and the place worked out once more
    // without it; if that fails too the result is empty, which ends the recursion.
    if (!output.isEmpty() && QFileInfo(QDir::cleanPath(output.toLocalFile())).absolutePath() != folder)
        output = !fileName.isNull() ? importOutputURL(sourceURL, mildType, QString()) : QUrl();
    return output;
}

// Finds or makes the song record for the output place, fills in its data and starts the copy.
// Callers run it on the context's queue, as importStep does. Null comes with an error for no
// usable name, no folder or no new record.
Song CVLMediaController::doImportMediaItemAtURL(const QUrl &sourceURL, const QVariantMap &extraInfo, pf::Error *error,
                                                const Context &context)
{
    const unsigned mildType = mildTypeOf(extraInfo);
    const QString suggestedTitle = extraInfo.value(CVLImportData::kExtraInfoSuggestedTitleKey).toString();
    const QVariant title = extraInfo.value(CVLImportData::kExtraInfoTitleKey);
    const QString fileName = safeImportFileName(extraInfo.value(CVLImportData::kExtraInfoFileNameKey).toString());
    // Worked out from the same values as in importMediaAtURL, so both arrive at the same place.
    const QUrl outputURL = importOutputURL(sourceURL, mildType, fileName);
    if (outputURL.isEmpty()) {
        if (error)
            *error = posixError(EINVAL, QStringLiteral("No library file name for %1").arg(fileNameOf(sourceURL)));
        return nullptr;
    }
    const QString outputPath = outputURL.toLocalFile();
    // Null for a source that is not a local file, which keeps it out of the test for a song's own
    // copy below.
    const QString sourcePath = sourceURL.isLocalFile() ? sourceURL.toLocalFile() : QString();
    const QString parent = QFileInfo(outputPath).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent)) {
        if (error)
            *error = posixError(EACCES, QStringLiteral("Cannot create %1").arg(parent));
        return nullptr;
    }
    Song song = mediaItemLocalDataFromPath(outputPath, false, false, context);
    bool toCopy = true;
    // True when the user imports a file out of the library folder itself. Without this case the
    // branch below would remove the song's imported data, and with it the very file that is the
    // source.
    if (song && !sourcePath.isNull() && sourcePath == outputPath &&
        files::cachedAudioDataURLAsPath(*song) == outputPath) {
        // The file already is this song's copy: nothing to copy, analyse again.
        toCopy = false;
        const unsigned status = import::importStatus(*song);
        // A ready song and the listed other states are set to be analysed; a status outside both
        // tests is left as it is.
        if (status == import::ImportStatusReadyToPlay)
            import::setImportStatus(*song, import::ImportStatusNeedsAnalysis);
        else if (status == 0 || status == 1 || status == 3 || status == 4 || status == 9)
            import::setImportStatus(*song, import::ImportStatusRedoAnalysis);
    } else if (song) {
        // Replacing keeps the song object and empties it of the old import before the new source
        // is set, rather than inserting a second record for the same place.
        removeImportedDataForMediaItemLocalData(song, 0);
        files::setAssetURLasURL(*song, sourceURL);
        logFailure(song->setValueForKey(CVLMediaItemLocalData::Keys::mildType, qint64(mildType)), __func__);
    } else {
        // The cast gives null when the context does not return an object of the expected class,
        // and that is reported as EIO.
        song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        if (!song) {
            if (error)
                *error = posixError(EIO);
            return nullptr;
        }
        song_::getUniquePersistentID(*song);
        files::setAssetURLasURL(*song, sourceURL);
        logFailure(song->setValueForKey(CVLMediaItemLocalData::Keys::mildType, qint64(mildType)), __func__);
        song_::setupMildTypeFromUndefined(*song);
    }
    doUpdateMediaItemLocalDataMetaData(song, suggestedTitle.isEmpty() ? QString() : suggestedTitle);
    bool titled = false;
    // Must follow the metadata update, so that a title chosen by the caller, such as the unique
    // one for "Keep Both", is not overwritten by the file's own.
    if (title.isValid() && !title.toString().isNull()) {
        song->setTitle(title.toString());
        titled = true;
    }
    // Runs once the song is filled in, and its answer is kept because a correction alone is reason
    // enough to save.
    const bool corrected = detectMildWithDuplicateAudioDataAndCorrectInContext(context);
    if (toCopy || titled || corrected)
        ctx::cvlSaveContextAsync(context);
    // The copy may still be under way when the song is returned, so a song from this function
    // means that the record exists, not that its audio is in place.
    if (toCopy)
        (void)AudioImportController::sharedAudioImportController().import(song, fileName); // the copy reports itself
    return song;
}
