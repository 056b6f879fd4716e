// Songs and settings in and out of the program: opened and dropped files and
// the open panel all end in one import; the settings and audio exports, the
// restore of a backup and the update command.
#include "AppController.h"
#include "CVLMediaItemSummaryData.h"
#include "CloudBackupWindowController.h"
#include "CloudRestoreWindowController.h"

#include "AtomicFile.h"
#include "AudioExportController.h"
#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLFileManager.h"
#include "CVLITunesManager.h"
#include "CVLImportData.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLTask.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "MacConfigExportSavePanelAccessoryViewController.h"
#include "MacExportSavePanelAccessoryViewController.h"
#include "MusicFolderLibrary.h"
#include "NSObject_CVLObserving.h"
#include "NSOpenPanel_CVLEnhancements.h"
#include "NSProcessInfo_CVLEnhancements.h"
#include "PRPAlertView.h"
#include "PractyxCloudSyncController.h"
#include "ShellTexts.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>

using ShellTexts::text;

namespace appcontrollerfiles {

// Each of these strings is both the reason handed to the process for holding off termination and
// the key by which endExport finds the matching entry, so the begin and the end of an export must
// use the same one.
constexpr char kExportingConfig[] = "Exporting Config";
constexpr char kExportingTunedSong[] = "Exporting Tuned Song";
constexpr char kExportingOriginalSong[] = "Exporting Original Song";

// The settings type the open panel offers besides the media types.
const QStringList &settingsExtensions()
{
    // Built on first use and kept, so the reference handed out stays valid. Both open panels take
    // their list from here.
    static const QStringList extensions{QStringLiteral("pxcfg"), QStringLiteral("json")};
    return extensions;
}

// A link resolved to what it names; a dangling link or a loop stays as it is,
// so the import reports it as the file it was given.
QUrl resolvedURL(const QUrl &url)
{
    const QString path = url.toLocalFile();
    // canonicalFilePath is empty when nothing exists at the end of the path, and that is how a
    // dangling link is told apart.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? url : QUrl::fromLocalFile(canonical);
}

// The play queue's summary records of the songs, leaving out whatever is no song.
QVariantList songSummaries(const QList<pf::ObjectRef> &songs)
{
    QVariantList summaries;
    for (const auto &summary : CVLMediaItemSummaryData::mediaItemSummaryArrayFromMediaItemLocalDataArray(songs))
        summaries.append(summary.toVariant());
    return summaries;
}

// Takes the drops the main window is offered: local files only.
class FileDropFilter : public QObject {
public:
    // The window passed as parent owns the filter, so the filter goes away together with the
    // window it watches.
    FileDropFilter(QObject *parent, std::function<void(const QList<QUrl> &)> drop)
        : QObject(parent), m_drop(std::move(drop))
    {
    }

protected:
    // Returning true ends the event here. Events without a local file go to the base class, which
    // lets the window handle them as if there were no filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both cases.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (AppController::droppedFileURLs(drag->mimeData()).isEmpty())
                return QObject::eventFilter(watched, event);
            // Forced to a copy so that the program the drag came from does not take it for a move
            // and remove its own files.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // The drop is judged by the same function as the drag, so what was shown as acceptable
            // is what gets imported.
            const QList<QUrl> urls = AppController::droppedFileURLs(drop->mimeData());
            if (urls.isEmpty())
                return QObject::eventFilter(watched, event);
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            m_drop(urls);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    std::function<void(const QList<QUrl> &)> m_drop;
};

} // namespace appcontrollerfiles

using namespace appcontrollerfiles;

void AppController::installFileCommands()
{
    // These commands stay enabled whatever the state, so each handler has to cope by itself with a
    // missing song or library.
    const auto always = [](const QVariant &) { return true; };
    // The entries capture the controller, so they need std::function; plain function pointers, as
    // in the table of playback commands, cannot hold a capture.
    const std::pair<const char *, std::function<void()>> commands[] = {
        {"exportConfigMenuItemSelected:", [this] { exportConfigAll(true); }},
        {"exportSongSettings:", [this] { exportConfigAll(false); }},
        {"importConfigMenuItemSelected:", [this] { importConfigMenuItemSelected(); }},
        {"exportTunedSongMenuItemSelected:", [this] { exportTunedSongMenuItemSelected(); }},
        {"exportOriginalSongMenuItemSelected:", [this] { exportOriginalSongMenuItemSelected(); }},
        {"checkForUpdatesMenuItemSelected:", [this] { checkForUpdatesMenuItemSelected(); }},
        {"synchronizeWithMusicApp:", [this] { synchronizeWithMusicApp(); }},
        {"saveBackupMenuItemSelected:", [this] { showSaveBackupSheet(); }},
    };
    // The function is copied into the handler because the table is a local.
    for (const auto &[action, call] : commands)
        setActionHandler(
            QString::fromLatin1(action), [call = call](const QVariant &) { call(); }, always);
    // Without a backup there is nothing to restore from.
    setActionHandler(
        QStringLiteral("importFromiCloudMenuItemSelected:"),
        [this](const QVariant &) { importFromiCloudMenuItemSelected(); },
        [this](const QVariant &) { return canShowImportFromiCloudSheet(); });
}

// ---- opening files ----

bool AppController::openFileFromURL(const QUrl &url, ImportCompletion completion)
{
    // False means that the URL was not taken: no import was started and the completion will not be
    // called.
    if (url.scheme() != QLatin1String("file"))
        return false;
    // A window that is already visible is left alone, neither raised nor activated.
    if (m_mainWindow && !m_mainWindow->isVisible()) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    // Type 1 with no flags takes the direct way through handleImportFromURLs, without the check
    // for unreadable folders.
    handleImportFromURLs({url}, nullptr, 1, 0, std::move(completion));
    return true;
}

// Imports either as one batch or, for type 6 with a folder flag, as one import per URL after
// checking that folders can be read. In the second case the completion is copied to each import,
// so it can run several times: three dropped folders start three imports, each with songs of its
// own.
void AppController::handleImportFromURLs(const QList<QUrl> &urls, const std::shared_ptr<CVLMediaPlaylist> &playlist,
                                         int mildType, quint64 flags, ImportCompletion completion)
{
    const quint64 screeningFlags =
        CVLMediaController::kImportFlagFoldersAndSubfolders | CVLMediaController::kImportFlagFolderOnly;
    // Both conditions are needed for the folder check. Type 6 with neither folder flag goes
    // through as a batch, and so does any other type whatever its flags.
    if (mildType != 6 || !(flags & screeningFlags)) {
        handleImportFromURLsWhichHaveBeenScreenedForPermissions(urls, playlist, mildType, flags, std::move(completion));
        return;
    }
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    for (const QUrl &url : urls) {
        // Links are resolved first so that the check below looks at the folder itself and not at
        // the link to it.
        const QUrl resolved = resolvedURL(url);
        const QFileInfo info(resolved.toLocalFile());
        if (info.exists() && info.isDir() && !info.isReadable()) {
            // The panel only explains: the import of the folder runs whatever
            // the answer, and reports what it could not read.
            const auto done = [weak, resolved, playlist, flags, completion] {
                // The panel may be answered long after this function has returned, so the
                // controller is held weakly while the arguments of the import are copied.
                if (auto self = weak.lock())
                    self->handleImportFromURLsWhichHaveBeenScreenedForPermissions({resolved}, playlist, 6, flags,
                                                                                  completion);
            };
            // Whichever way the question is put, the import of this folder starts when done is
            // called. An asker that does not call it leaves the folder out.
            if (m_accessAsker)
                m_accessAsker(resolved, done);
            else
                NSOpenPanel_CVLEnhancements::showOpenPanelForRightsAccessTo(resolved, QString(),
                                                                            [done](const QUrl &) { done(); });
            // The loop does not wait for the answer: the remaining URLs are started right away,
            // and this folder follows later.
            continue;
        }
        handleImportFromURLsWhichHaveBeenScreenedForPermissions({resolved}, playlist, 6, flags, completion);
    }
}

void AppController::handleImportFromURLsWhichHaveBeenScreenedForPermissions(
    const QList<QUrl> &urls, const std::shared_ptr<CVLMediaPlaylist> &playlist, int mildType, quint64 flags,
    ImportCompletion completion)
{
    // With nothing to import no task is made, and the completion is not called.
    if (urls.isEmpty())
        return;
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // Called by the library at each change of the task's state. It only notes the state and passes
    // it on to importTaskChanged on the main queue.
    TaskStateBlock stateChange = [weak, completion](const std::shared_ptr<CVLTask> &task) {
        // The library changes the task's state on its own queues; the result
        // handling shows windows.
        const quint64 state = task ? task->state() : CVLTask::NotStarted;
        // The state travels as a copy. Read again on the main queue it might already be a later
        // one, and a step such as Cancelling could be missed or Completed handled twice.
        pf::DispatchQueue::main()->async([weak, task, state, completion] {
            if (auto self = weak.lock())
                self->importTaskChanged(task, state, completion);
        });
    };
    // Whatever the caller asked for, an import started here is not told to delete its source
    // files. The cast comes before the inversion so that the mask is 64 bits wide; inverting a
    // narrower unsigned value would clear the upper flags as well.
    const quint64 handedFlags = flags & ~quint64(CVLMediaController::kImportFlagDeleteSources);
    std::shared_ptr<CVLTask> task;
    // A starter that has been set stands in for the library. With neither of them the task stays
    // null, no progress window is shown and the completion is not called.
    if (m_importStarter) {
        task = m_importStarter(urls, playlist, mildType, handedFlags, std::move(stateChange));
    } else if (auto library = cvlMediaController()) {
        task = library->importFileURLs(urls, playlist, mildType, handedFlags, std::move(stateChange));
    }
    // The window keeps itself while the task runs.
    if (task)
        (void)CVLMacTaskProgressWindowController::presentTaskProgress(task, m_mainWindow, 0.5);
}

// Runs on the main queue for each change of state. Only the final states lead on to the results:
// the songs go to the play queue, then the user is told, and the completion comes last.
void AppController::importTaskChanged(const std::shared_ptr<CVLTask> &task, quint64 state,
                                      const ImportCompletion &completion)
{
    if (!task)
        return;
    // Cancelling is a request and not yet an end, so the library is told and nothing is reported.
    // The results are handled when Cancelled arrives.
    if (state == CVLTask::Cancelling) {
        if (auto library = cvlMediaController())
            library->cancelTask(task);
        return;
    }
    // Cancelled goes on just as Completed does, so songs that came in before the cancellation
    // still reach the play queue and the completion.
    if (state != CVLTask::Cancelled && state != CVLTask::Completed)
        return;
    // Task data of another kind, or none, gives a null pointer and is treated as an import without
    // songs.
    const auto data = pf::objectFromVariant<CVLImportData>(task->taskData());
    const Songs songs = data ? data->mediaItemsOrdered : Songs();
    if (!songs.isEmpty() && audioPlaybackController()) {
        // The songs' values are to be read inside a block of the first song. If that object does
        // not offer such blocks, the hand-over runs directly instead.
        auto *first = dynamic_cast<NSObject_CVLObserving::CVLObservingOverrides *>(songs.first().get());
        std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
        auto handOver = [weak, songs] {
            auto self = weak.lock();
            // Checked again because the block may run later, when the controller or its playback
            // may already be gone.
            if (!self || !self->m_playback)
                return;
            QVariantList ids;
            // One entry per song, in import order. An ID that cannot be read becomes an empty
            // value instead of shortening the list.
            for (const auto &song : songs)
                ids.append(QVariantMap{{AudioPlaybackController::kPersistentIDKey,
                                        song->valueForKey(QStringLiteral("persistentID")).valueOr({})}});
            self->m_playback->setPlaybackItemsPersistentIDArray(ids, self->shared_from_this(), nullptr,
                                                                text("Imported Song"), 0, songSummaries(songs));
        };
        if (first)
            first->cvlPerformBlock(handOver);
        else
            handOver();
    }
    // True when at least one settings file was read without error and no song came in. With 3
    // results and 1 error, 1 < 3 holds; with 2 of 2 failed, or with no settings files at all (0 <
    // 0), it does not.
    const bool settingsOnly = data && data->configErrorCount < quint64(data->configResults.size()) && songs.isEmpty();
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    const auto restore = [weak] {
        if (auto self = weak.lock()) {
            self->showMainWindow();
            self->importFromiCloudMenuItemSelected();
        }
    };
    // The results are shown only when both texts are there. After a settings-only import the
    // restore step then waits for OK; without an alert it follows at once.
    if (data && !data->resultsTitle.isEmpty() && !data->resultsDescription.isEmpty()) {
        showMainWindow();
        PRPAlertView::showWithTitle(data->resultsTitle, data->resultsDescription, text("OK"),
                                    settingsOnly ? CVLAlertBlock([restore](const CVLAlertResult &) { restore(); })
                                                 : CVLAlertBlock());
    } else if (settingsOnly) {
        restore();
    }
    // Reached once for each final state, with an empty list when nothing was imported, so the
    // caller has to accept that.
    if (completion)
        completion(songs);
}

QWidget *AppController::addToPractyxOpenPanelAccessoryViewController()
{
    // The view is built once and reused by later panels. It is made again if the member is found
    // null.
    if (!m_addToPractyxAccessory) {
        auto *view = new QWidget;
        view->setObjectName(QStringLiteral("addToPractyxOpenPanelAccessory"));
        auto *row = new QVBoxLayout(view);
        row->setContentsMargins(0, 0, 0, 0);
        auto *link = new QCheckBox(text("Leave the songs where they are (link instead of copying)"), view);
        link->setObjectName(QStringLiteral("linkToAddToPractyxSongs"));
        link->setAccessibleName(link->text());
        // The same word serves as the object name of the check box and as the key of the stored
        // setting.
        const QString key = QStringLiteral("linkToAddToPractyxSongs");
        // Set before the signal is connected, so loading the stored value does not write it
        // straight back.
        link->setChecked(pf::UserDefaults::standardUserDefaults()->boolForKey(key));
        // The view is the context object, so the connection ends when the view is destroyed. Each
        // change is stored at once, and cancelling the panel afterwards does not undo it.
        QObject::connect(link, &QCheckBox::toggled, view,
                         [key](bool on) { pf::UserDefaults::standardUserDefaults()->setBool(on, key); });
        row->addWidget(link);
        m_addToPractyxAccessory = view;
    }
    return m_addToPractyxAccessory;
}

void AppController::importFileFromOpenPanelIntoPlaylist(const std::shared_ptr<CVLMediaPlaylist> &playlist,
                                                        ImportCompletion completion)
{
    pf::OpenPanelRequest request;
    request.title = text("Add to Practyx");
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.allowedMimeTypes = CVLFileManager::mimeTypesForSupportedMediaFileTypes();
    // Media types are offered by MIME type and settings files by extension, so the request needs
    // both lists. This one adds plain text to the types.
    request.allowedMimeTypes << QStringLiteral("text/plain");
    request.allowedExtensions = settingsExtensions();
    // Songs live in the music folder, not wherever the program was started from.
    if (const QString music = pf::MusicFolderLibrary::configuredFolderPath(); QFileInfo(music).isDir())
        request.directory = music;
    else
        request.directory = QDir::homePath();
    request.accessory = addToPractyxOpenPanelAccessoryViewController();
    request.window = m_mainWindow;
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    pf::AlertPresenter::current()->presentOpenPanel(
        request, [weak, playlist, completion](int response, const QList<QUrl> &urls) {
            // Cancelling, or an empty choice, ends here without calling the completion.
            if (response != pf::kModalResponseOK || urls.isEmpty())
                return;
            if (auto self = weak.lock())
                self->handleImportFromURLs(urls, playlist, 1, 0, completion);
        });
}

QList<QUrl> AppController::droppedFileURLs(const QMimeData *data)
{
    QList<QUrl> files;
    // Null data is accepted and counts as a drop without files.
    if (!data || !data->hasUrls())
        return files;
    // A mixed drop keeps its usable part: two files and a web link give the two files. A list with
    // nothing local comes back empty, which is how the filter knows to let the event pass.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    return files;
}

void AppController::installFileDrops()
{
    QMainWindow *window = m_mainWindow;
    if (!window)
        return;
    // Without this Qt does not send the window any drag or drop events, and the filter would have
    // nothing to see.
    window->setAcceptDrops(true);
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // The window's children pass drops they do not take up to it.
    window->installEventFilter(new FileDropFilter(window, [weak](const QList<QUrl> &urls) {
        // Type 6 with the folder flag takes the checked way through handleImportFromURLs, so each
        // dropped item becomes an import of its own and an unreadable folder is asked about first.
        if (auto self = weak.lock())
            self->handleImportFromURLs(urls, nullptr, 6, CVLMediaController::kImportFlagFoldersAndSubfolders, {});
    }));
}

// ---- settings files ----

void AppController::exportConfigAll(bool all)
{
    // Gathers the data first, then holds off termination, and lets go again in the panel's answer.
    // Every early return has to stay ahead of the hold, because only that answer releases it.
    QVariantMap dictionary;
    QString remembered;
    QString defaultName;
    QString title;
    std::shared_ptr<CVLMediaItemLocalData> song;
    if (all) {
        const auto library = cvlMediaController();
        const auto config = library ? library->configData() : nullptr;
        if (!config)
            return;
        // The block fills locals by reference, so it has to be waited for.
        config->cvlPerformBlockAndWait([&] {
            config->addConfigExportToDictionary(dictionary);
            remembered = config->valueForKey(QStringLiteral("sharingFileName")).valueOr({}).toString();
        });
        // A set m_today supplies the date instead of the clock. With the year first, the file
        // names sort in date order.
        const QDate today = m_today ? m_today() : QDate::currentDate();
        defaultName = QStringLiteral("practyx-export-%1").arg(today.toString(QStringLiteral("yyyy-MM-dd")));
    } else {
        const auto playback = audioPlaybackController();
        song = playback ? playback->currentItemLocalData() : nullptr;
        if (!song)
            return; // nothing to export; no guard was taken
        song->cvlPerformBlockAndWait([&] {
            // A single song is wrapped in a list of one.
            dictionary.insert(QStringLiteral("trackData"),
                              QVariantList{CVLMediaItemLocalData_Dictionary::asDictionary(*song)});
            remembered = song->valueForKey(QStringLiteral("shareOriginalFileName")).valueOr({}).toString();
            defaultName = CVLMediaItemLocalData_Files::fileNameForExportBypassProcessingIncludeDate(*song, false);
            title = song->valueForKey(QStringLiteral("title")).valueOr({}).toString();
        });
    }
    dictionary.insert(QStringLiteral("version"), 1);

    const QString reason = QString::fromLatin1(kExportingConfig);
    NSProcessInfo_CVLEnhancements::disableTerminationWithReason(reason);
    // Records the hold so that cancelExportsForQuit can release it if the program quits with the
    // panel still open.
    beginExport(reason);
    auto accessory = std::make_shared<MacConfigExportSavePanelAccessoryViewController>();
    accessory->setExportAll(all);
    accessory->setDataDictionary(dictionary);
    accessory->setDefaultExportFileName(defaultName);
    const auto library = cvlMediaController();
    // Called with a name to keep or with none. No name stores a null value, which clears the
    // remembered one, and the next export proposes the default again.
    accessory->setRememberNameBlock([library, song, all](const std::optional<QString> &name) {
        const QVariant value = name ? QVariant(*name) : QVariant();
        const auto store = [&value](pf::Object &object, const QString &key) {
            // A name not kept is only a convenience lost: the file is written.
            if (const pf::Status status = object.setValueForKey(key, value); !status.ok())
                pf::log("exportConfigAll", QStringLiteral("Name not kept: %1").arg(status.error().description()));
        };
        if (all) {
            // The name is kept where it was read from: with the settings for a full export, with
            // the song for a single one.
            if (const auto config = library ? library->configData() : nullptr)
                config->cvlPerformBlockAndWait([&] { store(*config, QStringLiteral("sharingFileName")); });
        } else if (song) {
            song->cvlPerformBlockAndWait([&] { store(*song, QStringLiteral("shareOriginalFileName")); });
        }
    });
    auto panel = std::make_shared<pf::SavePanel>();
    panel->title = text("Practyx Config Export");
    panel->message = all ? text("Export marks and song settings for all imported songs.")
                         : ShellTexts::format(text("Export marks and song settings for: %@"), {title});
    // A name remembered from an earlier export wins over the one built above.
    panel->nameFieldValue = remembered.isEmpty() ? defaultName : remembered;
    panel->window = m_mainWindow;
    panel->accessory = accessory->loadView();
    accessory->setSavePanel(panel);
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // The accessory is captured strongly, because it holds the data to be written and has to last
    // until the panel is answered.
    pf::AlertPresenter::current()->presentSavePanel(panel, [weak, accessory, reason](int response, const QUrl &url) {
        if (response == pf::kModalResponseOK && !url.isEmpty())
            accessory->exportToURL(url);
        // Released after the export call and on Cancel too. This does not depend on the controller
        // still existing, whereas the controller's own record does.
        NSProcessInfo_CVLEnhancements::enableTerminationWithReason(reason);
        if (auto self = weak.lock())
            self->endExport(reason);
    });
}

void AppController::importConfigMenuItemSelected()
{
    pf::OpenPanelRequest request;
    request.title = text("Practyx Config Import");
    request.message = text("Imports marks and song settings.");
    request.allowsMultipleSelection = false;
    request.allowedExtensions = settingsExtensions();
    request.window = m_mainWindow;
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    pf::AlertPresenter::current()->presentOpenPanel(request, [weak](int response, const QList<QUrl> &urls) {
        if (response != pf::kModalResponseOK || urls.isEmpty())
            return;
        // Settings files take the same import as songs. When only settings come in,
        // importTaskChanged goes on to the restore step.
        if (auto self = weak.lock())
            self->handleImportFromURLs(urls, nullptr, 1, 0, {});
    });
}

bool AppController::canShowImportFromiCloudSheet() const
{
    // Asked anew at each validation, so the menu item follows the backups as they come and go.
    return !PractyxCloudSyncController::sharedPractyxCloudSyncController()->availableConfigBackups().isEmpty();
}

void AppController::showImportFromiCloudSheet()
{
    // An opener that has been set replaces the sheet and is called even when there is no backup.
    if (m_restoreSheetOpener) {
        m_restoreSheetOpener();
        return;
    }
    // Checked here as well as in the menu's validator, since this method can be reached without
    // going through the menu item.
    if (PractyxCloudSyncController::sharedPractyxCloudSyncController()->availableConfigBackups().isEmpty()) {
        pf::log("showImportFromiCloudSheet", QStringLiteral("No backup to restore from"));
        return;
    }
    // The sheet's answer says nothing the shell acts on.
    (void)runSheet(std::make_shared<CloudRestoreWindowController>());
}

void AppController::showSaveBackupSheet()
{
    // Cancel and Save both end the sheet; the backup itself is written in the background.
    (void)runSheet(std::make_shared<CloudBackupWindowController>(m_playback));
}

// ---- audio export ----

void AppController::beginExport(const QString &reason, std::function<void()> cancel)
{
    // Entries are not merged: two exports with the same reason make two entries, and each needs
    // its own endExport.
    m_heldExports.push_back({reason, std::move(cancel)});
}

void AppController::endExport(const QString &reason)
{
    // Removes the first entry with this reason and stops, both because one end answers one begin
    // and because erasing makes the iterator invalid. A reason that is not in the list is ignored,
    // as happens when a quit has already emptied it.
    for (auto it = m_heldExports.begin(); it != m_heldExports.end(); ++it)
        if (it->reason == reason) {
            m_heldExports.erase(it);
            return;
        }
}

QStringList AppController::heldTerminationReasons() const
{
    QStringList reasons;
    for (const auto &held : m_heldExports)
        reasons << held.reason;
    return reasons;
}

void AppController::cancelExportsForQuit()
{
    // The list is taken out of the member before the loop, so a cancel function that calls
    // endExport finds an empty list and cannot disturb the iteration.
    const auto held = std::exchange(m_heldExports, {});
    for (const auto &export_ : held) {
        // The function is optional, and the exports started in these commands pass none; for them
        // only the hold is released.
        if (export_.cancel)
            export_.cancel();
        NSProcessInfo_CVLEnhancements::enableTerminationWithReason(export_.reason);
    }
    // These exports are past their save panel and no longer hold off termination. They are kept as
    // weak pointers, so those whose accessory is gone are skipped; the others are cancelled first
    // and then cleaned up.
    for (const auto &weak : std::exchange(m_runningExports, {}))
        if (const auto accessory = weak.lock()) {
            accessory->cancelButtonPressed();
            accessory->exportController()->cleanupExport();
        }
}

void AppController::exportTunedSongMenuItemSelected()
{
    const QString reason = QString::fromLatin1(kExportingTunedSong);
    NSProcessInfo_CVLEnhancements::disableTerminationWithReason(reason);
    beginExport(reason);
    const auto source = AudioExportPlaybackSource::forController(audioPlaybackController());
    // Playback is paused before the panel opens. The source can be null, and the panel is then
    // still shown.
    if (source)
        source->pauseNoFade();
    auto accessory = std::make_shared<MacExportSavePanelAccessoryViewController>(source);
    const auto controller = accessory->exportController();
    auto panel = std::make_shared<pf::SavePanel>();
    panel->title = text("Export Tuned Song");
    panel->window = m_mainWindow;
    accessory->setSavePanel(panel);
    panel->accessory = accessory->loadView();
    panel->setAllowedMimeTypes(controller->exportFileFormatTypes());
    const QString proposed = controller->fileNameToExport();
    // The proposal may be a bare name or a whole path. "/music/song.wav" sets the folder to /music
    // and the name to song.wav, while "song.wav" leaves the panel's folder alone.
    if (proposed.contains(QLatin1Char('/')))
        panel->directory = QFileInfo(proposed).absolutePath();
    panel->nameFieldValue = QFileInfo(proposed).fileName();
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    pf::AlertPresenter::current()->presentSavePanel(panel, [weak, accessory, reason](int response, const QUrl &url) {
        // Unlike the settings export, this lets go of the hold before the export starts. From then
        // on a quit reaches the export through the list of running ones.
        NSProcessInfo_CVLEnhancements::enableTerminationWithReason(reason);
        auto self = weak.lock();
        if (self)
            self->endExport(reason);
        if (response != pf::kModalResponseOK || url.isEmpty())
            return;
        accessory->exportToURL(url);
        // Added once the export has been started, so a cancelled panel leaves no entry behind.
        if (self)
            self->m_runningExports.push_back(accessory);
    });
}

void AppController::exportOriginalSongMenuItemSelected()
{
    const auto playback = audioPlaybackController();
    // A missing song is passed on as null and reported later, once a target has been chosen.
    exportOriginalSongFromMild(playback ? playback->currentItemLocalData() : nullptr);
}

// Copies by way of an atomic writer and returns an empty string on success, otherwise a message
// fit to show the user. The source is opened first, so an unreadable one fails before anything is
// prepared at the target.
QString AppController::copyFileKeepingOld(const QString &source, const QString &target, const FileCopier &copier)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return ShellTexts::format(text("The file “%@” could not be read."), {QFileInfo(source).fileName()});
    // Nothing appears at the target until the whole copy is there: a failure
    // leaves the user's old file as it was.
    auto writer = pf::AtomicFileWriter::create(target);
    if (!writer.ok())
        return writer.error().localizedDescription();
    pf::AtomicFileWriter &out = *writer.value();
    pf::Status copied;
    // A copier that is passed in replaces the loop below; opening, discarding and committing stay
    // here in both cases.
    if (copier) {
        copied = copier(in, out);
    } else {
        while (copied.ok() && !in.atEnd()) {
            // Reads blocks of 1 << 20 bytes, so a long song is not held in memory whole: 2.5 MiB
            // take three reads, the last one half full.
            const QByteArray block = in.read(1 << 20);
            // read() returns an empty block on failure too, so the error has to be asked for.
            // Without that a damaged source could pass for a complete copy.
            if (block.isEmpty() && in.error() != QFileDevice::NoError)
                copied = pf::Error::make(pf::kPOSIXErrorDomain, EIO, in.errorString());
            else
                copied = out.write(block.constData(), block.size());
        }
    }
    if (!copied.ok()) {
        out.discard();
        return copied.error().localizedDescription();
    }
    // Up to here the target is untouched. The commit is the step that puts the finished copy in
    // place, and its failure has to be reported like any other.
    if (pf::Status status = out.commit(); !status.ok())
        return status.error().localizedDescription();
    return {};
}

void AppController::exportOriginalSongFromMild(const Song &song)
{
    // The same pairing as in the other exports: held here and released in the panel's answer,
    // whatever that answer is.
    const QString reason = QString::fromLatin1(kExportingOriginalSong);
    NSProcessInfo_CVLEnhancements::disableTerminationWithReason(reason);
    beginExport(reason);
    if (const auto playback = audioPlaybackController())
        playback->pauseNoFade();
    QString source;
    // The path is read inside the song's block and waited for. Without a song it stays empty, and
    // the panel still opens with an empty name.
    if (song)
        song->cvlPerformBlockAndWait(
            [&] { source = CVLMediaItemLocalData_Files::cachedAudioDataURLAsURL(*song).toLocalFile(); });
    auto panel = std::make_shared<pf::SavePanel>();
    panel->title = text("Export Original Song");
    panel->nameFieldValue = QFileInfo(source).fileName();
    panel->window = m_mainWindow;
    const QString suffix = QFileInfo(source).suffix();
    // The bytes are copied unchanged, so the panel is limited to the source's own extension:
    // song.mp3 allows mp3. A file without one sets no limit.
    if (!suffix.isEmpty())
        panel->setAllowedFileExtensions({suffix});
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    pf::AlertPresenter::current()->presentSavePanel(panel, [weak, source, reason](int response, const QUrl &url) {
        auto self = weak.lock();
        // The target has to be a local file, since the copy works on paths. Any other answer just
        // releases the hold.
        if (response == pf::kModalResponseOK && url.isLocalFile()) {
            // An empty source gets its own message instead of a failed read. If the controller is
            // gone, an empty copier is passed and the built-in loop does the copying.
            const QString failure = source.isEmpty() ? text("The song has no audio file.")
                                                     : copyFileKeepingOld(source, url.toLocalFile(),
                                                                          self ? self->m_fileCopier : FileCopier());
            if (!failure.isEmpty())
                PRPAlertView::showWithTitle(text("File Save Failed"), failure, text("OK"));
        }
        // The copy above runs inside this callback, so termination is held off until it has
        // finished or failed.
        NSProcessInfo_CVLEnhancements::enableTerminationWithReason(reason);
        if (self)
            self->endExport(reason);
    });
}

// ---- library and updates ----

QString AppController::bundleVersion()
{
    return QCoreApplication::applicationVersion();
}

void AppController::synchronizeWithMusicApp()
{
    // The window hears the run through the manager's notifications.
    CVLITunesManager::sharedInstance().syncWithBlock({});
}

void AppController::checkForUpdatesMenuItemSelected()
{
    // Updates come with the system's software updates: nothing is fetched.
    PRPAlertView::showWithTitle(ShellTexts::format(text("Practyx %@"), {bundleVersion()}),
                                text("Practyx is updated with your system's software updates."), text("OK"));
}
