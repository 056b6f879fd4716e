// Import batches: files and folders sorted into media, lyrics, settings and
// unsupported files, folders turned into playlist folders, side files paired
// with their media files, then everything imported one file per main-queue
// turn, with the "File Exists" question for a file whose place is taken, and
// a summary for the user at the end.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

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
#include "PractyxCloudSyncController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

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

// Gives null for a missing task and for a task whose data is of another type, so the batch methods
// begin with this call and return early on null.
CVLImportDataRef dataOf(const Task &task)
{
    return task ? std::dynamic_pointer_cast<CVLImportData>(pf::objectFromVariant(task->taskData())) : nullptr;
}

pf::Error posixError(qint64 code, const QString &description = {})
{
    return pf::Error::make(pf::kPOSIXErrorDomain, code, description);
}

// Lets the summary tell a taken place (EEXIST) and a skipped file (ECANCELED) from real failures.
bool isPosix(const Result &result, qint64 code)
{
    return result.error && result.error->domain == pf::kPOSIXErrorDomain && result.error->code == code;
}

QString fileNameOf(const QUrl &url)
{
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).fileName();
}

// Only the last suffix goes: "My.Song.pxcfg" becomes "My.Song".
QString baseNameOf(const QUrl &url)
{
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).completeBaseName();
}

void deleteFile(const QUrl &url)
{
    if (url.isLocalFile())
        (void)QFile::remove(url.toLocalFile()); // a file that cannot go stays; the batch goes on
}

// A missing, unreadable or zero type becomes 1, so the folder choice and the stored value agree on
// the same number.
unsigned mildTypeOf(const QVariantMap &extraInfo)
{
    const unsigned type = extraInfo.value(CVLImportData::kExtraInfoMildTypeKey).toUInt();
    return type == 0 ? 1u : type;
}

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
    // A null result means "no usable name", and importOutputURL then leaves the naming to the file
    // manager. A name with a slash is refused whole, while control characters are only dropped:
    // "../a.mp3" gives null, " a<tab>b.mp3 " gives "ab.mp3".
    if (name.isNull())
        return {};
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        return {};
    QString clean;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c.category() != QChar::Other_Control)
            clean.append(c);
    clean = clean.trimmed();
    // Checked after the cleaning, since dropping characters or spaces can leave one of these names
    // behind.
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return {};
    return clean;
}

// ---- starting a batch ----

QList<Task> CVLMediaController::tasks() const
{
    // The caller gets a copy made under the lock and can go through it without holding the lock.
    std::lock_guard lock(m_tasksLock);
    return m_tasks;
}

// Only builds the task and its data. Nothing is sorted or started until importSetupData and
// runImport are called, in that order.
Task CVLMediaController::importTaskInitForURLs(const QList<QUrl> &urls, quint64 flags,
                                               std::function<void(const Task &)> stateChange)
{
    auto data = std::make_shared<CVLImportData>(urls);
    data->flags = flags;
    return CVLTask::taskWithName(text("Importing"), pf::toVariant(data), QVariant(), std::move(stateChange));
}

// Sorting, the separate lyrics and settings files, and the start of the first media file all
// happen before this returns. The task handed back may therefore already be complete, and
// stateChange may have run before the caller holds the task.
Task CVLMediaController::importFileURLs(const QList<QUrl> &urls, const Playlist &target, int mildType, quint64 flags,
                                        std::function<void(const Task &)> stateChange)
{
    const Task task = importTaskInitForURLs(urls, flags, std::move(stateChange));
    importSetupData(task, urls, target, mildType);
    runImport(task);
    return task;
}

Task CVLMediaController::importFileAtURL(const QUrl &url, const QVariantMap &extraInfo, quint64 flags,
                                         std::function<void(const Task &)> stateChange)
{
    const QVariant playlistID = extraInfo.value(CVLImportData::kExtraInfoPlaylistKey);
    const Playlist target = playlistID.isValid() ? mediaPlaylistForPersistentID(playlistID) : nullptr;
    // Without the subfolder flag a single file does not get a playlist created for it when the
    // target is a folder.
    return importFileURLs({url}, target, int(mildTypeOf(extraInfo)), flags & ~quint64(kImportFlagFoldersAndSubfolders),
                          std::move(stateChange));
}

bool CVLMediaController::importMayRecurseForImportIntoPlaylist(const Playlist &playlist)
{
    // No playlist means the library itself, where folders may become playlist folders. Below, a
    // plain playlist and the built-in lists refuse them, as importSetupData does.
    if (!playlist)
        return true;
    int type = -1;
    onQueueOf(playlist, [&] { type = int(playlist->playlistType().toLongLong()); });
    return !(type == kTypePlaylist || (type >= kTypeAllTunes && type <= kLastMusicLibraryView));
}

// ---- sorting ----

// The batch's sorting in one place: the targets of folders depend on the
// files and folders sorted before them.
void CVLMediaController::importSetupData(const Task &task, const QList<QUrl> &urls, const Playlist &givenTarget,
                                         int mildType)
{
    // Calls itself once for each folder, and all levels append to the same task data. Subfolders
    // are sorted before the files of their parent, so their songs come first in the batch.
    const auto data = dataOf(task);
    if (!data)
        return;
    task->setSubtask(text("Initializing"));
    bool mayRecurse = data->flags & (kImportFlagFoldersAndSubfolders | kImportFlagFolderOnly);
    Playlist target = givenTarget;
    QString folderName;
    QVariant targetID;
    if (givenTarget) {
        // The playlist's values are read on the queue of its context; the call waits, so the local
        // variables are filled when it returns.
        onQueueOf(givenTarget, [&] {
            const int type = int(givenTarget->playlistType().toLongLong());
            if (type >= kTypeAllTunes && type <= kLastMusicLibraryView) {
                target = nullptr;
                // The built-in lists lose both target and recursion here, which leads to the All
                // Tunes branch below.
                mayRecurse = false;
            } else if (type == kTypeFolder || type == kTypeGroup) {
                target = nullptr;
                // A folder or group is not used as the song target. Its name is kept so that a
                // playlist of the same name can be made inside it once media files turn up.
                folderName = givenTarget->name();
            } else if (type == kTypePlaylist) {
                mayRecurse = false;
            }
            if (target)
                targetID = target->persistentID();
        });
        // A folder or group with recursion off does not pass this test, because its name was set
        // above.
        if (!target && !mayRecurse && folderName.isNull()) {
            target = mediaPlaylistAllTunes(); // the built-in lists take songs into All Tunes
            if (target)
                onQueueOf(target, [&] { targetID = target->persistentID(); });
        }
    }

    QList<QUrl> folders, media, lyrics, configs, unsupported;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo given(url.toLocalFile());
        // A link is followed to its target. A broken link has an empty canonical path and is left
        // out.
        const QString resolvedPath = given.isSymLink() ? given.canonicalFilePath() : given.absoluteFilePath();
        if (resolvedPath.isEmpty())
            continue;
        const QUrl resolved = QUrl::fromLocalFile(resolvedPath);
        m_fileManager->createBookmarkFromFileURL(resolved);
        const QFileInfo info(resolvedPath);
        if (!info.exists())
            continue;
        if (info.isDir()) {
            if (mayRecurse)
                folders.append(resolved);
            continue;
        }
        const QString extension = info.suffix().toLower();
        if (extension == QLatin1String("pxcfg") || extension == QLatin1String("json")) {
            // The URL as given goes on the list, not the resolved one, so names and pairing follow
            // the link's name; runImport resolves the link when it reads the file.
            configs.append(url);
            continue;
        }
        // Sorts the URL into one of the three lists passed in: media, lyrics or unsupported.
        CVLFileManager::addURL(url, CVLFileManager::mediaFileUTIs(), media, {QStringLiteral("text/plain")}, lyrics,
                               unsupported);
    }

    for (const QUrl &folder : folders) {
        // Links inside a folder are not followed: a link could lead the walk
        // in a circle or out into other folders of the user.
        const QFileInfoList entries = QDir(folder.toLocalFile())
                                          .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                         QDir::Name);
        // An empty folder leaves no playlist folder behind.
        if (entries.isEmpty())
            continue;
        QList<QUrl> listing;
        for (const QFileInfo &entry : entries)
            listing.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
        const QString name = QFileInfo(folder.toLocalFile()).fileName();
        // In a nested call givenTarget is the playlist folder made one level up, so the tree of
        // playlist folders mirrors the folders on disk.
        const Playlist parent = target ? target : (givenTarget && !folderName.isNull() ? givenTarget : nullptr);
        int childType = -1;
        Playlist playlistFolder = mediaPlaylistWithParent(parent ? parent : configData()->playlists(), name, &childType);
        // A child of the same name is reused only when it is a folder; a playlist with that name
        // stays as it is and a new folder is made.
        if (!playlistFolder || childType != kTypeFolder)
            playlistFolder = mediaPlaylistCreateFolderWithName(name, parent);
        if (!playlistFolder)
            continue;
        // Every folder dropped with "folder only" gets its playlist; the
        // playlist as target keeps its subfolders out.
        const Playlist contentTarget = (data->flags & kImportFlagFolderOnly)
                                           ? mediaPlaylistFindOrCreatePlaylistType(kTypePlaylist, name, playlistFolder)
                                           : playlistFolder;
        // Dropping "Album" with a.mp3 and Live/b.mp3, subfolders included, makes a folder "Album"
        // holding a folder "Live". Each of them gets a playlist of its own name, "Album" with
        // a.mp3 and "Live" with b.mp3.
        importSetupData(task, listing, contentTarget, mildType);
    }

    // All side files of this level go on the batch lists first, and those paired with a media file
    // are taken off again below. What stays is imported on its own.
    data->lyricsFiles.append(lyrics);
    data->configFiles.append(configs);

    QHash<QUrl, QUrl> pairedLyrics, pairedConfigs;
    for (const QUrl &url : media) {
        // Only the side files of this level are searched, so lyrics in another folder are not
        // paired. A paired file travels in its media file's info and gets no turn or count of its
        // own.
        if (const QUrl side = lyricFileURLforMediaFile(url, lyrics); !side.isEmpty()) {
            pairedLyrics.insert(url, side);
            data->lyricsFiles.removeAll(side);
        }
        if (const QUrl side = configFileURLforMediaFile(url, configs); !side.isEmpty()) {
            pairedConfigs.insert(url, side);
            data->configFiles.removeAll(side);
        }
    }

    // Made only when this level has media files, so a folder that holds nothing but subfolders
    // gets no empty playlist.
    if (!media.isEmpty() && !target && (data->flags & kImportFlagFoldersAndSubfolders) && !folderName.isNull()) {
        target = mediaPlaylistFindOrCreatePlaylistType(kTypePlaylist, folderName, givenTarget);
        if (target)
            onQueueOf(target, [&] { targetID = target->persistentID(); });
    }

    for (const QUrl &url : media) {
        // Later inserts win: the type passed in gives way to the batch's extra info, and both give
        // way to the side files and playlist found for this file.
        QVariantMap info{{CVLImportData::kExtraInfoMildTypeKey, mildType}};
        for (auto it = data->extraInfo.cbegin(); it != data->extraInfo.cend(); ++it)
            info.insert(it.key(), it.value());
        if (pairedLyrics.contains(url))
            info.insert(CVLImportData::kExtraInfoLyricsURLKey, pairedLyrics.value(url));
        if (pairedConfigs.contains(url))
            info.insert(CVLImportData::kExtraInfoSettingsURLKey, pairedConfigs.value(url));
        if (targetID.isValid())
            info.insert(CVLImportData::kExtraInfoPlaylistKey, targetID);
        data->extraInfoPerFile.insert(url, info);
        data->mediaURLsOrdered.append(url);
    }

    data->errorFiles.append(unsupported);
    // Unsupported files are never deleted: they are the user's, not the batch's.
    data->numberOfItemsToDo = quint64(data->mediaURLsOrdered.size() + data->lyricsFiles.size() +
                                      data->configFiles.size() + data->errorFiles.size());
}

// ---- running ----

void CVLMediaController::runImport(const Task &task)
{
    // Separate lyrics and settings files are imported here in two loops, before any media file.
    // Media files then go one per turn, because a file may have to wait for the user's answer.
    const auto data = dataOf(task);
    if (!data)
        return;
    // Must come before the loops: importIncrementNumberOfItemsDoneInTask refuses a task that is
    // not running, and the loops would end after one file.
    task->run();
    {
        // The lock covers only the list and is released before the import work starts.
        std::lock_guard lock(m_tasksLock);
        m_tasks.append(task);
    }
    const bool deleteSources = data->flags & kImportFlagDeleteSources;
    // The loop runs over a copy, so a change to the list during an import does not disturb it.
    for (const QUrl &url : QList<QUrl>(data->lyricsFiles)) {
        task->setSubtask(pf::format("%@: %@", text("Lyrics"), fileNameOf(url)));
        pf::Error error;
        const Song song = addLyricsFromMatchingAssetURL(url, &error);
        // There are three outcomes: a song that took the lyrics, an error, or a null result when
        // neither came back. An empty domain means that no error was set, and the summary counts
        // the null result as failed.
        data->lyricsResults.insert(url, song                    ? Result::ofSong(song)
                                        : !error.domain.isEmpty() ? Result::ofError(error)
                                                                  : Result::null());
        // The source goes only once a song has taken its lyrics.
        if (deleteSources && song)
            deleteFile(url);
        if (!importIncrementNumberOfItemsDoneInTask(task))
            break;
    }
    for (const QUrl &url : QList<QUrl>(data->configFiles)) {
        task->setSubtask(pf::format("%@: %@", text("Config"), fileNameOf(url)));
        const QFileInfo info(url.toLocalFile());
        const QUrl resolved = info.isSymLink() ? QUrl::fromLocalFile(info.canonicalFilePath()) : url;
        pf::Error error;
        const auto backup = PractyxCloudSyncController::sharedPractyxCloudSyncController()->importUserConfig(
            resolved, baseNameOf(url), &error);
        // For settings a null result means success, unlike for lyrics and media, where it counts
        // as a failure.
        if (backup)
            data->configResults.insert(url, Result::null());
        else
            data->configResults.insert(
                url, Result::ofError(!error.domain.isEmpty()
                                         ? error
                                         : posixError(EINVAL, QStringLiteral("No song settings in %1").arg(fileNameOf(url)))));
        if (deleteSources && backup)
            deleteFile(url);
        if (!importIncrementNumberOfItemsDoneInTask(task))
            break;
    }
    // Also called after a stop, since this is the way to importCompleted, which writes the summary
    // and completes the task.
    importNextMediaFileInImportTask(task);
}

void CVLMediaController::importNextMediaFileInImportTask(const Task &task)
{
    // Takes one file and returns. The result block counts the file and queues the next call, so
    // the batch is a chain of calls instead of a loop and can pause for a question as long as
    // needed.
    const auto data = dataOf(task);
    if (!data)
        return;
    if (task->state() == CVLTask::Running && data->mediaCurrentIndex < quint64(data->mediaURLsOrdered.size())) {
        const QUrl url = data->mediaURLsOrdered[qsizetype(data->mediaCurrentIndex)];
        // Moved on before the import starts, because the result block may run before
        // importMediaAtURL returns.
        ++data->mediaCurrentIndex;
        task->setSubtask(pf::format("%@: %@", text("Song"), fileNameOf(url)));
        // The closures hold the controller weakly, so a waiting batch does not keep it alive; once
        // it is gone the chain simply ends.
        const std::weak_ptr<CVLMediaController> weak = std::static_pointer_cast<CVLMediaController>(shared_from_this());
        importMediaAtURL(url, data->extraInfoPerFile.value(url), task, [weak](const Task &t) {
            const auto self = weak.lock();
            if (!self)
                return;
            (void)self->importIncrementNumberOfItemsDoneInTask(t); // a stopped task completes on the next turn
            // Going through the main queue instead of calling directly keeps the stack flat in a
            // long batch and lets other main-queue work run between files.
            pf::DispatchQueue::main()->async([weak, t] {
                if (const auto again = weak.lock())
                    again->importNextMediaFileInImportTask(t);
            });
        });
        return;
    }
    // Reached when the list is used up and also when the task is no longer running.
    importCompleted(task);
}

// The return value tells the loops whether to go on: false means the task has stopped or has no
// data, and nothing was counted.
bool CVLMediaController::importIncrementNumberOfItemsDoneInTask(const Task &task)
{
    const auto data = dataOf(task);
    if (!data || task->state() != CVLTask::Running)
        return false;
    ++data->numberOfItemsDone;
    // Two of five items give 0.4; a total of zero gives 1 instead of a division by zero.
    task->setProgress(data->numberOfItemsToDo ? float(data->numberOfItemsDone) / float(data->numberOfItemsToDo)
                                              : 1.0f);
    return true;
}

QString CVLMediaController::importAddToResults(const QString &textSoFar, quint64 successCount,
                                               const QString &successFormat, const QList<QUrl> &failureURLs,
                                               const QString &failureMessage)
{
    // Appends up to two paragraphs, the success count and the list of failures, each set off by a
    // blank line from the text before it. With no successes and no failures the text comes back
    // unchanged.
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
        // Four failures are all named, so the closing line does not have to speak of one other.
        // From five on, three are named and the rest counted: five failures give three names and
        // "and 2 others."
        const qsizetype shown = failureURLs.size() == 4 ? 4 : std::min<qsizetype>(3, failureURLs.size());
        for (qsizetype i = 0; i < shown; ++i)
            result += QStringLiteral("\n    ") + fileNameOf(failureURLs[i]);
        if (failureURLs.size() > 4)
            result += QStringLiteral("\n") + filled(text("\nand %lu others."), quint64(failureURLs.size() - 3));
    }
    return result;
}

void CVLMediaController::importCompleted(const Task &task)
{
    // The summary is built only when there is something to report, but progress and completion at
    // the end are set either way, so an empty batch completes too.
    const auto data = dataOf(task);
    if (!data)
        return;
    if (!data->mediaItemResults.isEmpty() || !data->lyricsResults.isEmpty() || !data->configResults.isEmpty() ||
        !data->errorFiles.isEmpty()) {
        quint64 mediaDone = 0, lyricsDone = 0, configDone = 0;
        // Unsupported files head the list of failed media.
        QList<QUrl> mediaFailed = data->errorFiles, lyricsFailed, configFailed;
        for (const QUrl &url : data->mediaURLsOrdered) {
            // Files that a stopped batch did not reach have no result and are left out. The test
            // also keeps the lookup below from adding an empty entry.
            if (!data->mediaItemResults.contains(url))
                continue;
            const Result &r = data->mediaItemResults[url];
            // A file whose place was taken carries EEXIST, whether the song was replaced or kept,
            // and a skipped one ECANCELED. Neither counts as imported or as failed.
            if (r.isSong())
                ++mediaDone;
            else if (!isPosix(r, EEXIST) && !isPosix(r, ECANCELED))
                mediaFailed.append(url);
        }
        for (auto it = data->lyricsResults.cbegin(); it != data->lyricsResults.cend(); ++it) {
            if (it->isSong())
                ++lyricsDone;
            else if (!isPosix(*it, ECANCELED))
                lyricsFailed.append(it.key());
        }
        for (auto it = data->configResults.cbegin(); it != data->configResults.cend(); ++it) {
            // Only an error is a failure here, because a null result stands for settings that were
            // read.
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
        // The media failures are not sorted: they already follow the order of the batch.
        byName(lyricsFailed, 0);
        byName(configFailed, 0);
        QString summary = importAddToResults(QString(), mediaDone, text("Successfully imported %lu media files."),
                                             mediaFailed, text("Failed to import the following media files:"));
        summary = importAddToResults(summary, lyricsDone, text("Successfully imported %lu lyrics files."),
                                     lyricsFailed, text("Failed to import the following lyrics files:"));
        summary = importAddToResults(summary, configDone, text("Successfully imported %lu configuration files."),
                                     configFailed, text("Failed to import the following configuration files:"));
        if (configDone > 0)
            summary += text("\nUse iCloud Config Import to restore song settings.");
        // The summary stays empty when every file was skipped, for instance, and the task then
        // gets no title or text for its results.
        if (!summary.isEmpty()) {
            data->resultsDescription = summary;
            data->resultsTitle = localized(QStringLiteral("Import Results"), QStringLiteral("Import Results"));
        }
        data->mediaErrorCount = quint64(mediaFailed.size());
        data->lyricsErrorCount = quint64(lyricsFailed.size());
        data->configErrorCount = quint64(configFailed.size());
    }
    // Unsupported files are in the total but have no turn, so three songs and one unsupported file
    // stand at 0.75 until this line.
    task->setProgress(1.0f);
    task->complete();
}

void CVLMediaController::cancelTask(const Task &task)
{
    bool listed = false;
    {
        std::lock_guard lock(m_tasksLock);
        listed = m_tasks.removeAll(task) > 0;
    }
    // Done after the lock is released, so code reacting to the change can call tasks(). A task no
    // longer on the list is left alone, which makes a second call harmless.
    if (listed)
        task->setStateCancelled();
}

// ---- one media file ----

// One media file's turn, kept whole: each way out ends the turn by running
// exactly one of the step closures defined here (import, skip, keep both).
void CVLMediaController::importMediaAtURL(const QUrl &sourceURL, const QVariantMap &extraInfo, const Task &task,
                                          std::function<void(const Task &)> resultBlock)
{
    const auto data = dataOf(task);
    if (!data) {
        // The block runs even without data, because the caller's chain goes on only through it.
        if (resultBlock)
            resultBlock(task);
        return;
    }
    const QVariant playlistID = extraInfo.value(CVLImportData::kExtraInfoPlaylistKey);
    const Playlist target = playlistID.isValid() ? mediaPlaylistForPersistentID(playlistID) : nullptr;
    const unsigned mildType = mildTypeOf(extraInfo);
    // A missing name becomes null here, and importOutputURL then takes the name from the source.
    const QString fileName = safeImportFileName(extraInfo.value(CVLImportData::kExtraInfoFileNameKey).toString());
    const QUrl outputURL = importOutputURL(sourceURL, mildType, fileName);
    // A taken place needs both a file on disk and a song that belongs to that path. A file without
    // a song raises no question.
    const Song existing = !outputURL.isEmpty() && QFileInfo::exists(outputURL.toLocalFile())
                              ? mediaItemLocalDataFromPath(outputURL.toLocalFile())
                              : nullptr;

    const std::weak_ptr<CVLMediaController> weak = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    const QUrl lyricsURL = extraInfo.value(CVLImportData::kExtraInfoLyricsURLKey).toUrl();
    const QUrl settingsURL = extraInfo.value(CVLImportData::kExtraInfoSettingsURLKey).toUrl();
    const bool deleteSources = data->flags & kImportFlagDeleteSources;

    // With no existing song, or with replace, the file is imported; otherwise the existing song is
    // kept and only gets the playlist entry and the side files. applyToAll is the state of the
    // checkbox, and nullopt means nobody was asked.
    const auto importStep = [weak, sourceURL, extraInfo, task, data, target, existing, lyricsURL, settingsURL,
                             deleteSources, resultBlock](bool replace, std::optional<bool> applyToAll) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Only the first "apply to all" answer is stored; a choice already made for the batch is
        // not overwritten.
        if (applyToAll.value_or(false) && data->allOption == 0)
            data->allOption = replace ? kImportAllReplace : kImportAllAdd;
        if (!replace && existing) {
            data->existingMedia.insert(sourceURL, existing);
            data->addMediaItemOrdered(existing);
        }
        Song song;
        pf::Error error;
        const auto context = self->managedObjectContext();
        // The block is waited for, so song and error, captured by reference, are set before they
        // are read below.
        ctx::cvlPerformBlockAndWait(context, [&] {
            song = !existing || replace ? self->doImportMediaItemAtURL(sourceURL, extraInfo, &error, context) : existing;
        });
        if (song) {
            // Also stored after a replacement, so the summary leaves the file out of its count.
            if (existing) {
                data->mediaItemResults.insert(sourceURL, Result::ofError(posixError(EEXIST)));
            } else {
                data->addMediaItemOrdered(song);
                data->mediaItemResults.insert(sourceURL, Result::ofSong(song));
            }
            if (target && !(data->flags & kImportFlagNoTargetPlaylist))
                self->mediaPlaylistAddMediaItems(target, {song});
            // Side files come after the song, because they are attached to it. Each has a result
            // of its own and is deleted only after its own success.
            if (!lyricsURL.isEmpty()) {
                pf::Error lyricsError;
                if (self->addLyricsFromURL(lyricsURL, song, &lyricsError)) {
                    data->lyricsResults.insert(lyricsURL, Result::ofSong(song));
                    if (deleteSources)
                        deleteFile(lyricsURL);
                } else if (!lyricsError.domain.isEmpty()) {
                    data->lyricsResults.insert(lyricsURL, Result::ofError(lyricsError));
                }
            }
            if (!settingsURL.isEmpty()) {
                pf::Error settingsError;
                if (self->readConfig(settingsURL, song, sourceURL, &settingsError)) {
                    data->configResults.insert(settingsURL, Result::null());
                    if (deleteSources)
                        deleteFile(settingsURL);
                } else if (!settingsError.domain.isEmpty()) {
                    data->configResults.insert(settingsURL, Result::ofError(settingsError));
                }
            }
        } else {
            // For a media file a null result counts as a failure in the summary, so a missing
            // error does not hide it.
            data->mediaItemResults.insert(sourceURL,
                                          error.domain.isEmpty() ? Result::null() : Result::ofError(error));
        }
        // A media source is never deleted here: an imported song's copy is
        // still to be made from it, and a file that was not imported is the
        // user's.
        if (resultBlock)
            resultBlock(task);
    };

    // Marks the media file and its paired side files as ECANCELED, which the summary passes over.
    // Skip and Cancel differ only in that Cancel also stops the batch and is not remembered for
    // later files.
    const auto skipStep = [weak, sourceURL, task, data, lyricsURL, settingsURL, resultBlock](bool cancel,
                                                                                          std::optional<bool> applyToAll) {
        if (!cancel && applyToAll.value_or(false) && data->allOption == 0)
            data->allOption = kImportAllSkip;
        const Result cancelled = Result::ofError(posixError(ECANCELED));
        data->mediaItemResults.insert(sourceURL, cancelled);
        if (!lyricsURL.isEmpty())
            data->lyricsResults.insert(lyricsURL, cancelled);
        if (!settingsURL.isEmpty())
            data->configResults.insert(settingsURL, cancelled);
        // Nothing was imported from these files, so none of them is deleted.
        if (cancel)
            task->cancelling();
        if (weak.lock() && resultBlock)
            resultBlock(task);
    };

    if (!existing) {
        // No question was asked, so nullopt leaves the batch-wide choice untouched.
        importStep(true, std::nullopt);
        return;
    }
    // An earlier "apply to all" answer settles the matter here without a question. Zero means no
    // such answer yet and falls through to the alert.
    switch (data->allOption) {
    case kImportAllReplace:
        importStep(true, std::nullopt);
        return;
    case kImportAllAdd:
        importStep(false, std::nullopt);
        return;
    case kImportAllKeepBoth:
        renameAndImport(sourceURL, outputURL, existing, extraInfo, resultBlock, task);
        return;
    case kImportAllSkip:
        skipStep(false, std::nullopt);
        return;
    default:
        break;
    }

    // "File Exists": the batch waits here until a button runs a step.
    QString existingTitle, targetName;
    onQueueOf(existing, [&] { existingTitle = existing->title(); });
    const Playlist allTunes = mediaPlaylistAllTunes();
    if (target)
        onQueueOf(target, [&] { targetName = target->name(); });
    QString message = localized(QStringLiteral("The file '%@' you are importing already exists with title '%@'."));
    message = pf::format(message, fileNameOf(outputURL), existingTitle);
    message += QStringLiteral("\n\n") + localized(QStringLiteral("Replace the existing file? Keep both?"));
    std::vector<CVLLibraryAlerts::Button> buttons;
    buttons.push_back({localized(QStringLiteral("Replace")), [importStep](bool suppress) { importStep(true, suppress); }});
    // This button runs neither step itself, so it stores the batch-wide choice on its own. The
    // file's turn ends through the second importMediaAtURL call made by renameAndImport.
    buttons.push_back({localized(QStringLiteral("Keep Both")),
                       [weak, data, sourceURL, outputURL, existing, extraInfo, resultBlock, task](bool suppress) {
                           if (suppress && data->allOption == 0)
                               data->allOption = kImportAllKeepBoth;
                           if (const auto self = weak.lock())
                               self->renameAndImport(sourceURL, outputURL, existing, extraInfo, resultBlock, task);
                       }});
    // Skip and the checkbox make sense only when other items are in the batch; a single file can
    // just be cancelled.
    const bool several = data->numberOfItemsToDo >= 2;
    if (several) {
        message += QLatin1Char(' ') + localized(QStringLiteral("Skip this file?"));
        buttons.push_back({localized(QStringLiteral("Skip")), [skipStep](bool suppress) { skipStep(false, suppress); }});
    }
    // Add keeps the existing song and puts it into the target playlist, so it is offered only for
    // a target other than All Tunes.
    if (target && target != allTunes) {
        message += QLatin1Char(' ') +
                   pf::format(localized(QStringLiteral("Add the existing file to playlist '%@'?")), targetName);
        buttons.push_back({localized(QStringLiteral("Add")), [importStep](bool suppress) { importStep(false, suppress); }});
    }
    const CVLLibraryAlerts::Button cancel{localized(QStringLiteral("Cancel")),
                                          [skipStep](bool) { skipStep(true, std::nullopt); }};
    CVLLibraryAlerts::show(localized(QStringLiteral("File Exists")), message, cancel,
                           buttons,
                           several ? localized(QStringLiteral("ImportApplySuppression"),
                                               QStringLiteral("Apply to all existing files."))
                                   : QString(),
                           task ? task->windowController() : pf::ObjectRef{});
}

// Gives the file a free name and a title of its own, then sends it through importMediaAtURL again.
// The new name leads to another output path, so the import makes a second song instead of meeting
// the existing one. The result block is handed on, not run here, so the turn still ends once.
void CVLMediaController::renameAndImport(const QUrl &sourceURL, const QUrl &outputURL, const Song &otherMild,
                                         const QVariantMap &extraInfo, std::function<void(const Task &)> resultBlock,
                                         const Task &task)
{
    QVariantMap info = extraInfo;
    if (const QUrl duplicate = CVLFileManager::duplicateFileURLFromURL(outputURL); !duplicate.isEmpty())
        info.insert(CVLImportData::kExtraInfoFileNameKey, fileNameOf(duplicate));
    if (otherMild)
        if (const QString title = uniqueTitleFromMild(otherMild); !title.isNull())
            info.insert(CVLImportData::kExtraInfoTitleKey, title);
    importMediaAtURL(sourceURL, info, task, std::move(resultBlock));
}

QUrl CVLMediaController::importOutputURL(const QUrl &sourceURL, unsigned mildType, const QString &fileName)
{
    // The type decides between the two library folders; the check below has to compare with the
    // same folder that was chosen here.
    const bool backup = files::shouldBackupAssetForMildType(mildType);
    QUrl output = m_fileManager->outputURLFromAssetURL(sourceURL, backup, fileName);
    // However the name was formed, the copy lies directly in our folder.
    const QString folder = QDir::cleanPath(backup ? m_fileManager->criticalDataDirectory()
                                                  : m_fileManager->offlineDataDirectory());
    // A given name that leads outside the folder is dropped and the path formed once more from the
    // source alone. The second call has a null name, so it ends there, with an empty URL if that
    // path does not fit either.
    if (!output.isEmpty() && QFileInfo(QDir::cleanPath(output.toLocalFile())).absolutePath() != folder)
        output = !fileName.isNull() ? importOutputURL(sourceURL, mildType, QString()) : QUrl();
    return output;
}

Song CVLMediaController::doImportMediaItemAtURL(const QUrl &sourceURL, const QVariantMap &extraInfo, pf::Error *error,
                                                const Context &context)
{
    // Expects to run on the queue of the context, as importStep arranges. It finds or creates the
    // song, fills in its details, asks for a save and starts the copy. A null return means no song
    // was made or changed.
    const unsigned mildType = mildTypeOf(extraInfo);
    const QString suggestedTitle = extraInfo.value(CVLImportData::kExtraInfoSuggestedTitleKey).toString();
    const QVariant title = extraInfo.value(CVLImportData::kExtraInfoTitleKey);
    const QString fileName = safeImportFileName(extraInfo.value(CVLImportData::kExtraInfoFileNameKey).toString());
    // Worked out from the same values as in importMediaAtURL, so both look at the same place for
    // an existing song.
    const QUrl outputURL = importOutputURL(sourceURL, mildType, fileName);
    if (outputURL.isEmpty()) {
        if (error)
            *error = posixError(EINVAL, QStringLiteral("No library file name for %1").arg(fileNameOf(sourceURL)));
        return nullptr;
    }
    const QString outputPath = outputURL.toLocalFile();
    const QString sourcePath = sourceURL.isLocalFile() ? sourceURL.toLocalFile() : QString();
    const QString parent = QFileInfo(outputPath).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent)) {
        if (error)
            *error = posixError(EACCES, QStringLiteral("Cannot create %1").arg(parent));
        return nullptr;
    }
    Song song = mediaItemLocalDataFromPath(outputPath, false, false, context);
    bool toCopy = true;
    // All three must hold: a song is known for the output path, the source is that very file, and
    // the song's cached audio is that file too. Copying would then mean copying a file onto
    // itself.
    if (song && !sourcePath.isNull() && sourcePath == outputPath &&
        files::cachedAudioDataURLAsPath(*song) == outputPath) {
        // The file already is this song's copy: nothing to copy, analyse again.
        toCopy = false;
        const unsigned status = import::importStatus(*song);
        // A song that was ready goes back to needing analysis, and the listed states become a
        // repeat of it. A song in another state keeps it.
        if (status == import::ImportStatusReadyToPlay)
            import::setImportStatus(*song, import::ImportStatusNeedsAnalysis);
        else if (status == 0 || status == 1 || status == 3 || status == 4 || status == 9)
            import::setImportStatus(*song, import::ImportStatusRedoAnalysis);
    } else if (song) {
        // Replacement keeps the song object, so what refers to it stays valid. The data from the
        // old file is removed before the new source is set.
        removeImportedDataForMediaItemLocalData(song, 0);
        files::setAssetURLasURL(*song, sourceURL);
        logFailure(song->setValueForKey(CVLMediaItemLocalData::Keys::mildType, qint64(mildType)), __func__);
    } else {
        song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        // Nothing has been filled in yet at this point, so the caller gets just an error and no
        // half-made song.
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
    // Set after the metadata update, so that the title chosen for "keep both" wins over one found
    // in the file.
    if (title.isValid() && !title.toString().isNull()) {
        logFailure(song->setTitle(title.toString()), __func__);
        titled = true;
    }
    // Runs once the song has its source and details, and its answer tells whether it changed
    // something that has to be saved.
    const bool corrected = detectMildWithDuplicateAudioDataAndCorrectInContext(context);
    // The save is asynchronous, so the song is returned, and the copy below begun, without waiting
    // for it to finish.
    if (toCopy || titled || corrected)
        ctx::cvlSaveContextAsync(context);
    // The name goes along so that the copy follows the one chosen for "keep both" instead of the
    // source's.
    if (toCopy)
        (void)AudioImportController::sharedAudioImportController().import(song, fileName); // the copy reports itself
    return song;
}
