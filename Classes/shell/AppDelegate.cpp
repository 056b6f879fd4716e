/*
 * Carries the program from launch to quit and routes what reaches it from outside: files, links,
 * activation and another copy's arguments. doEarlyItemSetup() prepares process-wide services
 * before the library opens; applicationWillFinishLaunching() reads the saved state and shows the
 * window from a timer. Work that needs the library waits in members: the saved queue until
 * libraryStatusChanged() reports maintenance or ready, opened files until the window is shown and
 * the library is ready. Asynchronous callbacks hold the delegate weakly, and several hop to the
 * main queue first. Quitting ends exports and playback, then saves state, library and backup in
 * that order.
 */
#include "AppDelegate.h"
#include "MacEqualizerChoiceModeChild.h"

#include "AlertPresenter.h"
#include "AppController.h"
#include "AudioImportController_Copy.h"
#include "AudioPlaybackController.h"
#include "AudioPlaybackControllerStereoSeparation.h"
#include "CVLApplicationExitState.h"
#include "CVLAudioFileAnalyzer.h"
#include "CVLBrowserRelinkSheets.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLExportFile.h"
#include "CVLFileManager.h"
#include "CVLITunesManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLOrbKit.h"
#include "CVLOrbUser.h"
#include "CVLPlaybackParams.h"
#include "CVLStoreStack.h"
#include "CVLURLDownloadManager.h"
#include "CrashReporter.h"
#include "DispatchQueue.h"
#include "DozUduzoOutlineViewController.h"
#include "EqualizerController.h"
#include "InstanceChannel.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSNotificationCenter_Enhancements.h"
#include "NSURL_Enhancements.h"
#include "NetworkAccess.h"
#include "NotificationCenter.h"
#include "ORBManager.h"
#include "ORBStats.h"
#include "PRPAlertView.h"
#include "PRPLibraryAlerts.h"
#include "PXStereoSeparation.h"
#include "PartnersDataController.h"
#include "PersistentStoreCoordinator.h"
#include "PractyxCloudSyncController.h"
#include "PractyxMidiController.h"
#include "RestorableState.h"
#include "ServiceConfiguration.h"
#include "ShellTexts.h"
#include "UserDefaults.h"
#include "WindowCloseWatcher.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ShellTexts::text;

namespace {

// Weak, so that looking the delegate up does not keep it alive. It is set in
// audioPlaybackController() and setAppController(), since shared_from_this() needs a shared_ptr
// that already owns the object, which a constructor does not have. Until one of them has run,
// sharedAppDelegate() returns null.
std::weak_ptr<AppDelegate> g_shared;
// Raised inside the call_once block, so calling doEarlyItemSetup() again after a finished setup
// leaves the count as it is.
std::atomic<int> g_earlyItemSetupRuns{0};

// The group container the program's folders live in.
const QString kApplicationGroupContainerID = QStringLiteral("PX7Q2R9K4D.com.corvellasoft.Practyx");

// QUrl hands out the scheme in lower case, so an exact comparison is enough however the link was
// typed. absoluteArguments() and openPendingArguments() share this test: a link the first leaves
// untouched is recognised as a link by the second.
bool isLinkScheme(const QString &scheme)
{
    return scheme == QLatin1String("practyx-dl") || scheme == QLatin1String("practyx-orb");
}

// A lone byte 0xE9 decodes to U+FFFD and encodes back to the three bytes EF BF BD, so the
// comparison fails. A name that really contains U+FFFD encodes back to itself and passes.
bool isUtf8(const QByteArray &bytes)
{
    // Invalid sequences decode to U+FFFD, which does not encode back to them.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The bytes of a file URL's path, as a URL that kept them percent-encoded has them.
QByteArray pathBytes(const QUrl &url)
{
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing, and "%E9" then becomes
    // the single byte 0xE9 without passing through a text decoder.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// A file whose name is no UTF-8 cannot be reached by any path Qt, the
// decoder or the store can hold: it is opened by its bytes and copied to a
// file of the program named as it shows, with replacement characters
// ("caf\xe9.wav" becomes "caf\uFFFD.wav"). None when it cannot be read.
std::optional<QString> readableCopy(const QByteArray &path)
{
    // The file is opened with the system call because QFile takes its name as a QString, which
    // cannot carry these bytes. Nothing owns the descriptor, so each way out below has to close
    // it.
    const int from = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return std::nullopt;
    struct stat info {};
    // Only a regular file is copied; a folder or a device gives no copy. The check is made on the
    // open descriptor and so concerns the very file that is read afterwards.
    if (::fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(from);
        return std::nullopt;
    }
    const QString folder = CVLFileManager::programDataDirectory() + QStringLiteral("/Opened Files/") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    QFile to(folder + QLatin1Char('/') + name);
    bool copied = QDir().mkpath(folder) && to.open(QIODevice::WriteOnly);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    while (copied) {
        // One read may return less than the buffer holds, so the loop goes on until a read returns
        // 0. With full reads a file of 150000 bytes takes 65536, 65536 and 18928 bytes, then 0. An
        // interrupted read is repeated; another error, or a write that takes fewer bytes than were
        // read, ends the loop with copied false.
        const ssize_t got = ::read(from, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = to.write(buffer.constData(), got) == got;
    }
    ::close(from);
    to.close();
    if (!copied) {
        // The folder was named for this call alone, so removing all of it takes the partial copy
        // away and touches no other opened file.
        QDir(folder).removeRecursively();
        return std::nullopt;
    }
    return to.fileName();
}

} // namespace

AppDelegate::AppDelegate()
{
    installKeyboardActions();
    pf::ui::setApplicationDelegate(this);
}

AppDelegate::~AppDelegate()
{
    // The channel goes first, so that no arguments from another copy arrive while the rest is
    // taken down. The observers are registered under this object's address and have to be gone
    // before that address is.
    m_instanceChannel.reset();
    m_kvo->removeAllKvos();
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    // Withdrawn only while it is still this object: a delegate that registered later stays in
    // place.
    if (pf::ui::applicationDelegate() == this)
        pf::ui::setApplicationDelegate(nullptr);
}

QString AppDelegate::applicationGroupContainerID()
{
    return kApplicationGroupContainerID;
}

std::shared_ptr<AppDelegate> AppDelegate::sharedAppDelegate()
{
    return g_shared.lock();
}

std::shared_ptr<AudioPlaybackController> AppDelegate::audioPlaybackController()
{
    // The first call fetches the shared controller and records this delegate in g_shared as well.
    // A controller given earlier to setAudioPlaybackController() is returned as it is, and then
    // g_shared depends on setAppController(). Setting null makes the next call fetch the shared
    // one again.
    if (!m_playback) {
        m_playback = AudioPlaybackController::sharedAudioPlaybackController();
        g_shared = std::static_pointer_cast<AppDelegate>(shared_from_this());
    }
    return m_playback;
}

void AppDelegate::setAudioPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller)
{
    m_playback = controller;
}

std::shared_ptr<CVLMediaController> AppDelegate::cvlMediaController() const
{
    return CVLMediaController::sharedCVLMediaController();
}

void AppDelegate::setAppController(const std::shared_ptr<AppController> &controller)
{
    // Recorded before the early return and before doEarlyItemSetup(), because the closures
    // installed there find the delegate through sharedAppDelegate().
    g_shared = std::static_pointer_cast<AppDelegate>(shared_from_this());
    if (controller == m_appController)
        return;
    // The member is set first: the line below registers a raw pointer, and this shared_ptr is what
    // keeps the object behind it alive.
    m_appController = controller;
    pf::ui::setApplicationController(controller.get());
    doEarlyItemSetup();
}

QMainWindow *AppDelegate::window() const
{
    // Null as long as no controller is set, so callers have to test the result.
    return m_appController ? m_appController->mainWindow() : nullptr;
}

int AppDelegate::earlyItemSetupRuns()
{
    return g_earlyItemSetupRuns.load();
}

void AppDelegate::doEarlyItemSetup()
{
    // The flag is static, so the setup runs once for the process and not once for each delegate.
    // setAppController() and applicationWillFinishLaunching() both call it, and whichever comes
    // first does the work; a call from another thread meanwhile waits until it is done. The order
    // inside matters, as the notes on the steps say: a step moved up may run before the folders or
    // handlers it relies on are in place.
    static std::once_flag once;
    std::call_once(once, [] {
        g_earlyItemSetupRuns.fetch_add(1);
        CrashReporter::setupCrashReporterOrUncaughtExceptionHandler();
        // Before anything asks whether the last run ended cleanly.
        CVLApplicationExitState::sharedApplicationExitState();
        // Before anything asks for a directory: every folder of the program
        // lies in its own container from here on.
        const auto fileManager = CVLFileManager::sharedCVLFileManager();
        fileManager->setApplicationGroupContainerID(applicationGroupContainerID());
        fileManager->setUseApplicationGroupContainerAsHome(true);
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        for (const char *key : {"ipodcache", "import", "download"})
            queues.newQueueForKey(QString::fromLatin1(key));
        CVLAudioFileAnalyzer::sharedFileAnalyzer().setEnabled(true);
        // Before the library opens: the shipped equalizer presets a first
        // start makes are drawn as they are made and kept with them.
        EqualizerController::installPresetImageRenderer();
        // The equalizer mode's views reach the playback controller's
        // equalizers, the window's state and the usage events through this.
        MacEqualizerChoiceModeChild::installProvider(
            [] {
                // The delegate is looked up at each call and not captured, because these closures
                // belong to the process and can outlive the delegate whose call installed them.
                // Without a delegate the answer is null.
                const auto app = AppDelegate::sharedAppDelegate();
                return app ? app->audioPlaybackController() : nullptr;
            },
            [] {
                if (const auto app = AppDelegate::sharedAppDelegate(); app && app->restorableState())
                    app->restorableState()->invalidate();
            },
            [](const QString &name, const QVariant &value) {
                ORBStats::shared().addEventNamed(name, QJsonObject::fromVariantMap(value.toMap()));
            });
        // Songs the library finds waiting for their copy are copied from here on.
        AudioImportController_Copy::install();
        // What exports of a killed run left in the temporary folder.
        if (const int stale = removeStaleExportWorkingFiles(); stale > 0)
            pf::log("doEarlyItemSetup", QStringLiteral("Removed %1 working files of earlier exports").arg(stale));
        PRPLibraryAlerts::install();
        CVLBrowserRelinkSheets::install();
        // Stored stereo-separation settings read as bypassed where the effect cannot run.
        CVLPlaybackParams::setStereoSeparationAvailability(&PXEffect::isStereoSeparationAvailable);
        // The stereo-separation panel reads the song, the effect and the player through the controller.
        MacStereoSeparationProvider::install(std::make_shared<AudioPlaybackControllerStereoSeparation>([] {
            const auto delegate = sharedAppDelegate();
            return delegate ? delegate->audioPlaybackController() : nullptr;
        }));
        pf::log("doEarlyItemSetup", QStringLiteral("Ran early item setup"));
    });
}

// ---- launch ----

void AppDelegate::applicationWillFinishLaunching()
{
    doEarlyItemSetup();
    // Where the network features go, and the extra authority to trust: read
    // once, before anything is fetched (restarted downloads included).
    (void)pf::network::serviceConfiguration();
    setUpAccountService();
    // The window and the play queue as the last run left them.
    if (!m_restorableState) {
        m_restorableState = std::make_unique<pf::ui::RestorableState>(restorableStatePath());
        // The record asks for its content through this function, so what is written is gathered at
        // that moment, and invalidate() and flush() need no data. Capturing this is enough here
        // because the record is a member and goes with the delegate.
        m_restorableState->setProvider([this] {
            QVariantMap state;
            applicationWillEncodeRestorableState(state);
            return state;
        });
    }
    // With an empty map neither the window nor the queue is touched. Otherwise the frame is set
    // now, while the window is still waiting for the timer below, so that it does not open in one
    // place and then jump to another.
    const QVariantMap restored = m_restorableState->read();
    if (!restored.isEmpty()) {
        if (QMainWindow *window = this->window())
            pf::ui::RestorableState::restoreFrame(window, restored.value(QStringLiteral("mainWindow")));
        applicationDidDecodeRestorableState(restored);
    }
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
    // The timer fires from the event loop, after this method has returned. The delegate, its
    // controller or the window may be missing by then, so each is tested before use.
    QTimer::singleShot(kShowWindowDelayMs, [weak] {
        auto self = weak.lock();
        if (!self || !self->m_appController)
            return;
        QMainWindow *window = self->m_appController->mainWindow();
        if (!window)
            return;
        window->setWindowTitle(QStringLiteral("Practyx"));
        // Closing the window ends in windowWillClose(), which asks the program to quit. The window
        // is the connection's context, so the connection goes away with it.
        QObject::connect(pf::ui::WindowCloseWatcher::of(window), &pf::ui::WindowCloseWatcher::willClose, window,
                         [weak] {
                             if (auto self = weak.lock())
                                 self->windowWillClose();
                         });
        PRPAlertView::setDefaultFromWindow(window);
        self->m_appController->setMainWindow(window);
        window->show();
        window->raise();
        window->activateWindow();
        // One of the two gates in openPendingArguments(). The window and the library can become
        // ready in either order, so this block and libraryStatusChanged() both call that method,
        // and the later of the two opens the files.
        self->m_windowShown = true;
        pf::log("applicationWillFinishLaunching", QStringLiteral("Main window shown"));
        // Called only now because it may show alerts and offer a crash report, which belong to the
        // window that has just appeared.
        self->afterUncleanExit();
        self->openPendingArguments();
    });
}

std::shared_ptr<PractyxMidiController> AppDelegate::midiController()
{
    if (!m_midiController)
        m_midiController = PractyxMidiController::sharedPractyxMidiController();
    return m_midiController;
}

void AppDelegate::applicationDidFinishLaunching()
{
    (void)midiController(); // made now: it starts MIDI input when it was left on
    // A user who disconnected the music library stays disconnected across
    // launches; a failed connection is tried again.
    auto &manager = CVLITunesManager::sharedInstance();
    if (manager.state() == qint64(CVLITunesManager::State::neverConnected))
        manager.connectWithBlock({}, cvlMediaController());
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [](const pf::Notification &notification) {
            pf::log("loading", notification.userInfo.value(kLoadingInfoNotificationMessageKey).toString());
        },
        kLoadingInfoNotificationKey, nullptr);
    // The queue changed: the record is written again, a burst of changes once.
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const pf::Notification &) {
            // The record is invalidated from the main queue whichever thread posted the
            // notification. The delegate and the record are tested again when the block runs,
            // since either may be gone by then.
            pf::DispatchQueue::main()->async([weak] {
                if (auto self = weak.lock(); self && self->m_restorableState)
                    self->m_restorableState->invalidate();
            });
        },
        AudioPlaybackController::kInvalidateRestorableStateNotification, nullptr);
    // The status is read when it is announced and acted on in the main queue.
    m_libraryObserved = true;
    // The Initial option asks for a first callback at registration, so a library that reached its
    // status before this point is not missed.
    if (auto library = cvlMediaController())
        m_kvo->addKvoWithObject(
            library, this, QStringLiteral("status"),
            pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
                auto library = std::static_pointer_cast<CVLMediaController>(object);
                // The status is copied into a plain number before the hop. The main queue then
                // handles the value that was announced, even when the library has moved on, and
                // sees maintenance and ready as two separate calls.
                const int status = library ? library->status() : 0;
                pf::DispatchQueue::main()->async([weak, status] {
                    if (auto self = weak.lock())
                        self->libraryStatusChanged(status);
                });
            });
    showMigrationImportRequiredIfNeededPrompt();
    PractyxCloudSyncController::sharedPractyxCloudSyncController()->synchronize();
    // Songs deleted from the library can come back from the backup written first.
    DozUduzoOutlineViewController::setBeforeDeletingSongs(
        [] { PractyxCloudSyncController::sharedPractyxCloudSyncController()->createAutomatedConfigBackup(); });
    startUsageEvents();
}

// Usage events: recorded only with the user's consent, which the uploader
// checks itself; the statistics of the song records go through the batcher.
void AppDelegate::startUsageEvents()
{
    // Remembered so that applicationWillTerminate() deactivates the uploader only in a run that
    // activated it.
    m_usageEventsStarted = true;
    CVLMediaItemLocalData_Enhancements::setUsageEventRecorder([](const QString &name, const QVariantMap &value) {
        ORBStats::shared().addEventNamed(name, QJsonObject::fromVariantMap(value));
    });
    const auto uploader = ORBManager::sharedORBManager();
    uploader->observePlayback(audioPlaybackController());
    uploader->activate();
}

void AppDelegate::libraryStatusChanged(int status)
{
    // In both of these statuses the saved queue can be handed over; any other status leaves it
    // waiting in the members for a later call.
    if (status != CVLMediaController::StatusMaintenance && status != CVLMediaController::StatusReady)
        return;
    // The members are emptied after the hand-over, so a ready status that follows maintenance does
    // not set the same queue again over what the user has begun to play. Without a saved queue the
    // controls only move on from their no-song state, and a later state is left alone.
    if (hasStartupQueue()) {
        handOverQueue(m_startupPersistentIDs, m_startupPlaylistPath, m_startupPlaylistName, m_startupItemIndex,
                      m_startupPlaybackItemSummaryArray);
        m_startupPersistentIDs.clear();
        m_startupItemIndex = -1;
        m_startupPlaylistPath.clear();
        m_startupPlaylistName.clear();
        m_startupPlaybackItemSummaryArray.clear();
    } else if (m_appController && m_appController->controlState() <= AppController::kControlStateNoSong) {
        m_appController->setControlState(AppController::kControlStateNoUsableSong, false);
    }
    // What follows is for the first ready status of the run. A library that goes through
    // maintenance later and becomes ready again does not repeat it.
    if (status != CVLMediaController::StatusReady || m_libraryReady)
        return;
    m_libraryReady = true;
    qsizetype songs = 0;
    // The songs are counted inside the context's own block because managed objects may be used
    // only there. The call waits for the block, so capturing the local counter by reference is
    // sound.
    if (auto library = cvlMediaController())
        if (const auto config = library->configData())
            NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(config->managedObjectContext(),
                                                                        [&] { songs = config->mediaItems().size(); });
    pf::log("libraryStatusChanged", QStringLiteral("Library ready: %1 songs").arg(songs));
    if (m_appController)
        m_appController->showMainWindow();
    // Opens what arrived while the library was still opening. If the window is not shown yet, the
    // arguments stay queued for the timer in applicationWillFinishLaunching().
    openPendingArguments();
}

namespace appdelegateaccount {

// The account service's user as the activation's refresh sees it.
class OrbAccountUser : public AccountUser {
public:
    // The user must not be null, since the methods below call through it without a test. The
    // factory in setUpAccountService() keeps to this by making an adapter only when there is a
    // current user.
    explicit OrbAccountUser(std::shared_ptr<CVLOrbUser> user) : m_user(std::move(user)) {}
    [[nodiscard]] bool isEmailVerified() const override { return m_user->isEmailVerified(); }
    void refreshUserInBackgroundWithBlock(std::function<void(bool succeeded)> completion) override
    {
        // Only a refresh that ends the session fails: one the service could
        // not answer leaves the user signed in, and saying otherwise would be wrong.
        m_user->refreshUserInBackgroundWithBlock(
            [completion](std::shared_ptr<CVLOrbUser> user, const std::optional<pf::Error> &) {
                // The error is not looked at. A user that comes back together with an error counts
                // as success; only a null user is a failure, which refreshAccount() answers with
                // the message that the account was logged out.
                if (completion)
                    completion(user != nullptr);
            });
    }

private:
    std::shared_ptr<CVLOrbUser> m_user;
};

} // namespace appdelegateaccount

void AppDelegate::setUpAccountService()
{
    const auto &configuration = pf::network::serviceConfiguration();
    CVLOrbKit::setApplicationId(configuration.value(QStringLiteral("accountApplicationId")),
                                configuration.value(QStringLiteral("accountClientKey")));
    // A factory set beforehand is kept. This one asks for the current user at each refresh and
    // stores none, so a sign-in or sign-out during the run is seen the next time.
    if (!m_accountUser)
        m_accountUser = []() -> std::shared_ptr<AccountUser> {
            const auto user = CVLOrbUser::currentUser();
            return user ? std::make_shared<appdelegateaccount::OrbAccountUser>(user) : nullptr;
        };
    // The keyring answers later: a user it brings back after the program
    // became active is refreshed then.
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
    CVLOrbUser::loadCurrentUser([weak](std::shared_ptr<CVLOrbUser> restored) {
        auto self = weak.lock();
        // A program that is not active yet needs nothing here, because
        // applicationDidBecomeActive() refreshes the account anyway. The factory is set above,
        // before the loading starts, so that refreshAccount() finds it even when the answer comes
        // at once.
        if (self && restored && QGuiApplication::applicationState() == Qt::ApplicationActive)
            self->refreshAccount();
    });
}

void AppDelegate::applicationDidBecomeActive()
{
    PractyxCloudSyncController::sharedPractyxCloudSyncController()->synchronize();
    CVLITunesManager::sharedInstance().pokeAutoSync();
    PartnersDataController::sharedPartnersDataController()->refresh();
    refreshAccount();
}

void AppDelegate::refreshAccount()
{
    const auto user = m_accountUser ? m_accountUser() : nullptr;
    if (!user)
        return;
    // Time is counted in seconds. A clock set in m_clock takes the place of the system's, which
    // gives milliseconds and is divided by 1000.
    const double now = m_clock ? m_clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // A verified user is due only when more than kAccountRefreshInterval seconds have passed; at
    // exactly that many the call still returns. An unverified user is asked about at each
    // activation, so that a confirmed email address is noticed soon.
    if (!(now - m_lastAccountRefresh > kAccountRefreshInterval || !user->isEmailVerified()))
        return;
    // One at a time: an activation while the last refresh is still out (the
    // restored user's own, say) would only ask the same again.
    if (m_refreshingAccount)
        return;
    m_refreshingAccount = true;
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
    user->refreshUserInBackgroundWithBlock([weak, now](bool succeeded) {
        // The service may answer on any thread; the window is the main thread's.
        pf::DispatchQueue::main()->async([weak, now, succeeded] {
            auto self = weak.lock();
            if (!self)
                return;
            // Cleared before the outcome is looked at. If a failed refresh left the flag set, no
            // account refresh would start again in this run.
            self->m_refreshingAccount = false;
            if (succeeded) {
                // The time counted is that of the request and not of the answer: asked at 1000 and
                // answered at 1030, the interval runs from 1000. A failure leaves the old time in
                // place, so the next activation may try again.
                self->m_lastAccountRefresh = now;
                return;
            }
            PRPAlertView::showWithTitle(text("An error occurred"),
                                        text("You have been logged out of your Practyx account. Please log-in again."),
                                        text("OK"), {}, std::nullopt, {}, self->window());
        });
    });
}

void AppDelegate::showMigrationImportRequiredIfNeededPrompt()
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    if (!defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey))
        return;
    PRPAlertView::showWithTitle(
        text("Your song settings were not imported automatically"),
        text("Import a backup from iCloud to restore your playlists, marks, settings, lyrics, ..."), text("Ignore"), {},
        text("Import from iCloud"), [](const CVLAlertResult &) {
            // The backup restore comes with the settings commands.
            pf::log("showMigrationImportRequiredIfNeededPrompt", QStringLiteral("Backup import asked for"));
        });
    // Asked once, whatever the answer.
    defaults->setBool(false, CVLStoreStack::kMigrationImportLastBackupRequiredKey);
    (void)defaults->synchronize(); // a failed write is logged; quitting goes on
}

void AppDelegate::applicationWillResignActive()
{
    // A sync waiting for the program to settle in the foreground is dropped.
    CVLITunesManager::sharedInstance().clearPractyxForegroundingTimer();
    // Until the library has been ready once, losing the foreground saves nothing.
    // applicationWillHide() takes this same path.
    if (m_libraryReady)
        (void)saveLibraryIfChanged(); // a failed save is reported where it fails
}

bool AppDelegate::saveLibraryIfChanged()
{
    // The result says whether there were changes to save. It is false as well when there is no
    // library or no context.
    const auto library = cvlMediaController();
    const auto context = library ? library->managedObjectContext() : nullptr;
    if (!context)
        return false;
    // A start that changed nothing leaves the store, and the log, untouched.
    bool changed = false;
    // Testing and saving share one block on the context, so no other change made through its queue
    // comes between them. The call waits, which is why the local flag can be captured by reference
    // and returned below.
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context, [&] {
        changed = context->hasChanges();
        if (changed)
            NSManagedObjectContext_Enhancements::cvlSaveContext(context);
    });
    return changed;
}

void AppDelegate::applicationWillHide()
{
    applicationWillResignActive();
}

void AppDelegate::afterUncleanExit()
{
    const auto exitState = CVLApplicationExitState::sharedApplicationExitState();
    if (exitState->applicationDidExitCleanly())
        return;
    // A QPointer turns null when the window is destroyed, so the report offer at the end does not
    // get a dangling pointer if the window goes while the cleanup runs.
    QPointer<QMainWindow> window = this->window();
    // The file a stopped run was opening: the user hears of it, our own copy of it goes.
    exitState->cleanupBlacklist(
        CVLFileManager::sharedCVLFileManager()->applicationGroupContainerDirectory(), [window](const QUrl &url) {
            PRPAlertView::showWithTitle(
                text("Corrupt File"),
                ShellTexts::format(text("File '%@' is corrupt and is not playable."), {url.fileName()}), text("OK"));
        });
    const QString report = CrashReporter::takeReportToOffer();
    if (!report.isEmpty())
        CrashReporter::offerReport(report, window);
}

// ---- quitting ----

bool AppDelegate::applicationShouldTerminate()
{
    ORBStats::shared().addEventNamed(ORBStats::kTerminationEventName, QJsonObject());
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_willTerminateRan)
        return;
    // Set before the work, so that a second announcement of the quit does nothing. The order of
    // the steps below is needed: edits are committed before the library is saved, or they would
    // miss the save, and the backup comes after both.
    m_willTerminateRan = true;
    // An export under way ends through its own cancel, which removes its
    // unfinished file, before anything else goes.
    if (m_appController)
        m_appController->cancelExportsForQuit();
    // The member is read directly, because audioPlaybackController() would fetch a controller just
    // to find that nothing plays.
    if (m_playback && m_playback->isPlaying())
        m_playback->pauseNoFade();
    if (m_appController)
        m_appController->commitEditsForQuit();
    // Written while the playback controller and the window still exist, since the provider reads
    // the queue and the frame from them.
    if (m_restorableState)
        m_restorableState->flush();
    // A run that never opened the library has nothing to save.
    if (m_libraryObserved && saveLibraryIfChanged())
        pf::log("applicationWillTerminate", QStringLiteral("Library saved"));
    // The settings as this run leaves them, unless the newest backup holds them already.
    if (m_libraryReady) {
        // A run whose library never became ready writes no backup, so an unopened library cannot
        // end up as the newest one.
        const auto cloud = PractyxCloudSyncController::sharedPractyxCloudSyncController();
        cloud->flushBackupItems();
        cloud->createAutomatedConfigBackup();
    }
    if (m_usageEventsStarted)
        ORBManager::sharedORBManager()->deactivate();
}

void AppDelegate::windowWillClose()
{
    // Closing the main window quits the program through the function set in m_terminate, the same
    // one the "terminate:" action uses. With none set, nothing more happens.
    if (m_terminate)
        m_terminate();
}

std::optional<int> AppDelegate::becomeTheRunningCopy(const QStringList &arguments)
{
    // The result tells the caller how to go on. No value means continue the launch as the running
    // copy; a number is the exit code, 0 when another copy took the arguments over and 1 when one
    // is running but gave no answer.
    m_instanceChannel = std::make_unique<pf::ui::InstanceChannel>(CVLFileManager::programDataDirectory());
    switch (m_instanceChannel->start(arguments)) {
    case pf::ui::InstanceChannel::Outcome::Primary: {
        std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
        // Arguments can arrive before the window is shown or the library is open. openArguments()
        // queues them, so the channel may listen from the start.
        QObject::connect(m_instanceChannel.get(), &pf::ui::InstanceChannel::argumentsReceived, m_instanceChannel.get(),
                         [weak](const QStringList &handed) {
                             if (auto self = weak.lock()) {
                                 pf::log("becomeTheRunningCopy",
                                         QStringLiteral("Opening %1 handed over").arg(handed.size()));
                                 self->openArguments(handed);
                             }
                         });
        return std::nullopt;
    }
    case pf::ui::InstanceChannel::Outcome::HandedOver:
        pf::log("becomeTheRunningCopy", QStringLiteral("Handed over to the running copy"));
        return 0;
    case pf::ui::InstanceChannel::Outcome::NoAnswer:
        pf::log("becomeTheRunningCopy", QStringLiteral("Practyx is running already but does not answer."));
        return 1;
    case pf::ui::InstanceChannel::Outcome::Failed:
        break;
    }
    // Without a channel nothing tells two copies apart: the store's own lock keeps the second off it.
    m_instanceChannel.reset();
    return std::nullopt;
}

QString AppDelegate::restorableStatePath()
{
    // Qt builds this folder from the organization and application names, so both have to be set
    // before the first call, or the state is read from and written to a different place.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/WindowState.json");
}

bool AppDelegate::libraryCanOpen() const
{
    const auto library = cvlMediaController();
    // A missing library, a missing coordinator and a coordinator without a store all give the same
    // answer: the library cannot be opened.
    const auto coordinator = library ? library->storeStack()->persistentStoreCoordinator() : nullptr;
    if (!coordinator || !coordinator->hasStore()) {
        pf::log("libraryCanOpen", QStringLiteral("The library could not be opened"));
        return false;
    }
    return true;
}

void AppDelegate::applicationDidTerminate()
{
    // Done here already, so that nothing announced during the rest of the shutdown reaches this
    // object. The destructor makes both calls again for a delegate that never got this far.
    m_kvo->removeAllKvos();
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- files and links ----

QStringList AppDelegate::absoluteArguments(const QStringList &arguments)
{
    // Relative paths are resolved here, in the process whose working directory they refer to.
    // Started in /music, "song.wav" becomes "/music/song.wav"; handed over unresolved, it would be
    // looked for in the running copy's directory. Empty arguments are dropped, so the result may
    // be shorter than the input.
    QStringList out;
    out.reserve(arguments.size());
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        // Links of the program and file URLs pass through unchanged. An address with another
        // scheme is treated as a file name, made absolute like the rest, and later turned down by
        // openPendingArguments() because no such file exists.
        if (url.isValid() && (isLinkScheme(url.scheme()) || url.scheme() == QLatin1String("file"))) {
            out.append(argument);
            continue;
        }
        out.append(QFileInfo(argument).absoluteFilePath());
    }
    return out;
}

QStringList AppDelegate::argumentsKeepingNameBytes(const QStringList &decoded, int argc, const char *const *argv)
{
    QStringList out = decoded;
    // Starts at 1 because argv[0] is the program itself. Empty arguments, options and names that
    // are valid UTF-8 keep the form they already have in the decoded list.
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        if (bytes.isEmpty() || bytes.startsWith('-') || isUtf8(bytes))
            continue;
        // The raw name is decoded again to find its place in the list, so this has to run before
        // absoluteArguments() changes relative names. Two names that decode to the same text are
        // still told apart: the first match is replaced by a URL below, and the next search finds
        // the second.
        const int at = int(out.indexOf(QString::fromLocal8Bit(bytes)));
        if (at < 0)
            continue;
        QByteArray absolute = bytes;
        if (!absolute.startsWith('/'))
            absolute = QFile::encodeName(QDir::currentPath()) + '/' + absolute;
        out[at] = QStringLiteral("file://") + QString::fromLatin1(absolute.toPercentEncoding("/"));
    }
    return out;
}

void AppDelegate::openArguments(const QStringList &arguments)
{
    // Queued first and then tried, so arguments that come too early are kept in their order, and
    // those that come later are opened at once.
    m_pendingArguments.append(arguments);
    openPendingArguments();
}

void AppDelegate::openPendingArguments()
{
    // Files wait until the window shows and the library is open.
    if (!m_windowShown || !m_libraryReady || !m_appController || m_pendingArguments.isEmpty())
        return;
    // The queue is emptied before the loop, so arguments that arrive while these are handled are
    // neither lost nor handled twice.
    const QStringList arguments = std::exchange(m_pendingArguments, {});
    QList<QUrl> files;
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        // A link is handled at once and takes no part in the common import of the files below.
        if (url.isValid() && isLinkScheme(url.scheme())) {
            handleGetURLEvent(url);
            continue;
        }
        QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        // Only a file URL can carry such bytes, and argumentsKeepingNameBytes() makes one for each
        // name like that which it finds in the list. Names in valid UTF-8 are opened where they
        // lie, without a copy.
        if (url.isLocalFile() && !isUtf8(pathBytes(url))) {
            const auto copy = readableCopy(pathBytes(url));
            if (!copy) {
                pf::log("openPendingArguments", QStringLiteral("Not opened: %1").arg(path));
                continue;
            }
            // The copy stays: the song's file is read from it after the import
            // task has ended, and a song linked instead of copied keeps it.
            path = *copy;
        }
        const QFileInfo info(path);
        // A relative path is refused and not resolved, because this process may have a different
        // working directory from the one it was meant for. One bad argument is logged and skipped;
        // the others are still opened.
        if (!info.isAbsolute() || !info.exists() || !(info.isFile() || info.isDir())) {
            pf::log("openPendingArguments", QStringLiteral("Not opened: %1").arg(path));
            continue;
        }
        files.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    // One import for all of them: the first opened song becomes the current one.
    if (!files.isEmpty())
        m_appController->handleImportFromURLs(files, nullptr, 1, 0, {});
}

bool AppDelegate::applicationOpenFile(const QString &path)
{
    // Opens the file right away, without the queue and its wait for the window and the library.
    // Without a controller the answer is false.
    return m_appController && m_appController->openFileFromURL(QUrl::fromLocalFile(path));
}

void AppDelegate::handleGetURLEvent(const QUrl &url)
{
    if (!url.isValid())
        return;
    // A download link ends here whether it was taken or not. A scheme that is neither of the two
    // is passed over without a log entry.
    if (url.scheme() == QLatin1String("practyx-dl")) {
        if (!handlePractyxDownloadURL(url))
            pf::log("handleGetURLEvent", QStringLiteral("Download link ignored"));
        return;
    }
    if (url.scheme() == QLatin1String("practyx-orb") && !CVLOrbKit::handlePractyxORBURL(url))
        pf::log("handleGetURLEvent", QStringLiteral("Account link ignored"));
}

bool AppDelegate::openURL(const QUrl &url)
{
    // A function set in m_openURL replaces the usual opening, and its result is returned as it is.
    // Both finished downloads in downloadLink() come through here.
    if (m_openURL)
        return m_openURL(url);
    return m_appController && m_appController->openFileFromURL(url);
}

bool AppDelegate::handlePractyxDownloadURL(const QUrl &url)
{
    const QVariantMap parsed = NSURL_Enhancements::parseQueryNonDecodedValues(url);
    if (parsed.isEmpty())
        return false;
    // Only what names the download passes on: a link does not choose the
    // file name, the header fields or the playlist.
    QVariantMap query;
    for (const char *key : {"action", "songurl", "pxcfg"})
        if (parsed.contains(QLatin1String(key)))
            query.insert(QLatin1String(key), parsed.value(QLatin1String(key)));
    if (query.value(QStringLiteral("action")).toString() != QLatin1String("download-song") ||
        !query.contains(QStringLiteral("songurl")))
        return false;
    const QUrl songURL(query.value(QStringLiteral("songurl")).toString());
    // Whether the link has a settings field is kept apart from what the field holds. A field that
    // is there but empty is checked like any other address and does not turn the link into one for
    // a song alone.
    const bool hasSettings = query.contains(QStringLiteral("pxcfg"));
    const QUrl settingsURL(query.value(QStringLiteral("pxcfg")).toString());
    // Partner lists are not fetched through links.
    if (QFileInfo(songURL.path()).fileName() == QLatin1String("partnerData.json"))
        return false;
    // A link names what it fetches: nothing unless every address it names is
    // https, so a link cannot reach a local file or a plain-text server.
    if (!isAllowedDownloadURL(songURL) || (hasSettings && !isAllowedDownloadURL(settingsURL))) {
        pf::log(__func__, QStringLiteral("Download link refused: only https addresses are fetched"));
        pf::AlertRequest refusal;
        refusal.title = text("Download Error");
        refusal.message = text(pf::network::insecureAddressText());
        refusal.buttons = {text("OK")};
        refusal.cancelButton = 0;
        refusal.window = window();
        pf::AlertPresenter::current()->present(refusal, [](int, bool, const QString &) {});
        return false;
    }
    // The question on screen is not counted, because askNextDownloadLink() takes its link out of
    // the list. With the list full there can thus be kMaxWaitingLinks links waiting and one more
    // being asked about.
    if (int(m_waitingLinks.size()) >= kMaxWaitingLinks) {
        pf::log(__func__, QStringLiteral("Download link dropped: too many wait for an answer"));
        return false;
    }
    m_waitingLinks.push_back({songURL, hasSettings ? std::optional<QUrl>(settingsURL) : std::nullopt, query});
    // Asks at once when no question is open; otherwise the link waits its turn. The true returned
    // below means that the link was accepted, not that anything has been downloaded.
    askNextDownloadLink();
    return true;
}

pf::AlertRequest AppDelegate::downloadQuestion(const QUrl &songURL, const std::optional<QUrl> &settingsURL)
{
    // The name is what follows the last slash of the path, so "/songs/intro.mp3" is shown as
    // "intro.mp3". When no name is left, the host stands in for it, so the question does not show
    // a blank.
    const auto nameOf = [](const QUrl &url) {
        const QString name = CVLURLDownload::safeFileName(url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1));
        return name.isEmpty() ? url.host() : name;
    };
    QString message = ShellTexts::format(text("%@ from %@"), {nameOf(songURL), songURL.host()});
    if (settingsURL)
        message += QLatin1Char('\n') + ShellTexts::format(text("with the settings file %@ from %@"),
                                                          {nameOf(*settingsURL), settingsURL->host()});
    pf::AlertRequest request;
    request.title = text("Download a song?");
    request.message = message;
    // The order matters: askNextDownloadLink() takes the first button as consent, and cancelButton
    // below is the index of "Cancel" in this list.
    request.buttons = {text("Download"), text("Cancel")};
    request.cancelButton = 1;
    return request;
}

void AppDelegate::askNextDownloadLink()
{
    // One question at a time. The flag is set before the alert is presented and cleared in its
    // answer, so links that come in between only join the list.
    if (m_askingDownloadLink || m_waitingLinks.empty())
        return;
    m_askingDownloadLink = true;
    // Taken as a copy, because erasing the first element would leave a reference to it dangling.
    // The answer's closure keeps a copy of its own for the same reason.
    const DownloadLink link = m_waitingLinks.front();
    m_waitingLinks.erase(m_waitingLinks.begin());
    pf::AlertRequest request = downloadQuestion(link.song, link.settings);
    pf::log(__func__, QStringLiteral("Asking before a download: %1").arg(request.message.simplified()));
    request.window = window();
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
    pf::AlertPresenter::current()->present(request, [weak, link](int code, bool, const QString &) {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared first, or askNextDownloadLink() would return at once and the remaining links
        // would never be asked about. An answer other than the first button drops this link and
        // goes on to the next.
        self->m_askingDownloadLink = false;
        if (code == pf::AlertRequest::kFirstButtonCode)
            self->downloadLink(link);
        // The next question after this one has gone.
        pf::DispatchQueue::main()->async([weak] {
            if (auto next = weak.lock())
                next->askNextDownloadLink();
        });
    });
}

void AppDelegate::downloadLink(const DownloadLink &link)
{
    const QUrl settingsURL = link.settings.value_or(QUrl());
    const bool hasSettings = link.settings.has_value();
    const QVariantMap query = link.query;
    auto &manager = CVLURLDownloadManager::sharedCVLURLDownloadManager();
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
    auto settingsDone = [weak](const std::shared_ptr<CVLURLDownload> &download) {
        auto self = weak.lock();
        // A download that ended in another way than complete has no file to open, so the callback
        // stops here.
        if (!self || download->downloadStatus() != CVLURLDownload::Complete)
            return;
        QUrl local = download->localFileURL();
        // A settings file that came with ".txt" added gets its own name back;
        // when that name is taken the file keeps the one it has, so that
        // another file is never opened in its place.
        const QString path = local.toLocalFile();
        if (QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0) {
            // The four characters are the dot and "txt": "mix.pxcfg.txt" becomes "mix.pxcfg".
            // QFile::rename does not overwrite either, so a file that appears just after the check
            // is kept too, and the download stays under its longer name.
            const QString renamed = path.left(path.size() - 4);
            if (!QFileInfo::exists(renamed) && QFile::rename(path, renamed))
                local = QUrl::fromLocalFile(renamed);
        }
        (void)self->openURL(local); // one that fails leaves all as it was
    };
    // The settings are requested from the song's own completion, so the song is opened before its
    // settings file is. When the song's download fails or turns out to be a web page, the settings
    // are not fetched at all.
    auto songDone = [weak, hasSettings, settingsURL, query,
                     settingsDone](const std::shared_ptr<CVLURLDownload> &download) {
        auto self = weak.lock();
        if (!self || download->downloadStatus() != CVLURLDownload::Complete)
            return;
        // Sent on to a web page: there is no song to import.
        if (download->responseURL().path() != download->downloadURL().path() &&
            download->responseMimeType().contains(QLatin1String("html"))) {
            // Both signs are needed to get here: the path changed on the way and the answer is
            // HTML. A redirect to another address that delivers audio is accepted. The query is
            // left out of the log because it may hold private values.
            pf::log("handlePractyxDownloadURL", QStringLiteral("The song link led to a web page: %1")
                                                    .arg(download->responseURL().toString(QUrl::RemoveQuery)));
            // The page that came in place of the song is deleted, so that it does not stay among
            // the downloads.
            QFile::remove(download->localFileURL().toLocalFile());
            return;
        }
        (void)self->openURL(download->localFileURL()); // as above
        // The manager keeps the download.
        if (hasSettings)
            (void)CVLURLDownloadManager::sharedCVLURLDownloadManager().enqueueDownloadWithURL(settingsURL, query,
                                                                                              settingsDone);
    };
    (void)manager.enqueueDownloadWithURL(link.song, query, songDone); // the manager keeps it
}

bool AppDelegate::isAllowedDownloadURL(const QUrl &url)
{
    return pf::network::isSecureURL(url);
}

// ---- restoration ----

void AppDelegate::applicationWillEncodeRestorableState(QVariantMap &state)
{
    const auto playback = audioPlaybackController();
    // An index of -1 stands for no queue. The queue's own keys are then left out, and
    // restoreApplicationState() hands nothing over when it reads the -1 back.
    const qint64 index = playback ? playback->currentItemIndex() : -1;
    state.insert(QStringLiteral("currentItemIndex"), index);
    if (index >= 0) {
        state.insert(QStringLiteral("playbackItemsPersistentIDArray"), playback->playbackItemsPersistentIDArray());
        const auto playlist = playback->playbackPlaylist();
        // A queue that came from a playlist is stored by the playlist's path, and its name is left
        // null. The name is stored only for a queue without a playlist, and only if it has one.
        state.insert(QStringLiteral("playbackItemsPlaylist"),
                     playlist ? QVariant(CVLMediaController::mediaPlaylistIDPath(playlist)) : QVariant());
        state.insert(QStringLiteral("playbackPlaylistName"), playlist || playback->playbackPlaylistName().isNull()
                                                                 ? QVariant()
                                                                 : QVariant(playback->playbackPlaylistName()));
        const QVariantList summary = playback->playbackItemSummaryArray();
        state.insert(QStringLiteral("playbackItemSummaryArray"), summary);
    }
    if (m_appController)
        m_appController->encodeRestorableState(state);
    // pos() includes the window's frame and size() does not, which is the pair that move() and
    // resize() take back. Using geometry() here would mix the two and could shift the window at
    // each start.
    if (QMainWindow *window = this->window())
        state.insert(QStringLiteral("mainWindow"),
                     pf::ui::RestorableState::frameToVariant(QRect(window->pos(), window->size())));
}

void AppDelegate::applicationDidDecodeRestorableState(const QVariantMap &state)
{
    restoreApplicationState(state);
}

void AppDelegate::restoreApplicationState(const QVariantMap &state)
{
    const QVariantList ids = state.value(QStringLiteral("playbackItemsPersistentIDArray")).toList();
    // A record without this key starts at item 0. That differs from a stored -1, which says that
    // there was no queue.
    const qint64 index = state.value(QStringLiteral("currentItemIndex"), 0).toLongLong();
    const QString path = state.value(QStringLiteral("playbackItemsPlaylist")).toString();
    const QString name = state.value(QStringLiteral("playbackPlaylistName")).toString();
    const QVariantList summary = state.value(QStringLiteral("playbackItemSummaryArray")).toList();
    const auto library = cvlMediaController();
    const int status = library ? library->status() : 0;
    // With the library open, the queue is handed over at once. Otherwise it is kept in the startup
    // members, and libraryStatusChanged() hands it over when the library gets that far, since
    // songs cannot be looked up by their IDs before.
    if (status == CVLMediaController::StatusMaintenance || status == CVLMediaController::StatusReady) {
        if (index >= 0)
            handOverQueue(ids, path, name, index, summary);
        // A queue still waiting from an earlier restore is dropped, so that it cannot replace this
        // newer one later.
        m_startupPersistentIDs.clear();
        m_startupItemIndex = -1;
        m_startupPlaylistPath.clear();
        m_startupPlaylistName.clear();
        m_startupPlaybackItemSummaryArray.clear();
    } else {
        m_startupPersistentIDs = ids;
        m_startupItemIndex = index;
        m_startupPlaylistPath = path;
        m_startupPlaylistName = name;
        m_startupPlaybackItemSummaryArray = summary;
    }
    if (m_appController)
        m_appController->restoreState(state);
}

void AppDelegate::handOverQueue(const QVariantList &ids, const QString &playlistPath, const QString &playlistName,
                                qint64 index, const QVariantList &summary)
{
    const auto playback = audioPlaybackController();
    const auto library = cvlMediaController();
    if (!playback)
        return;
    // Without a library or a stored path the playlist is null, and the stored name is then all
    // that describes where the queue came from.
    const auto playlist = library && !playlistPath.isEmpty() ? library->mediaPlaylistFromIDPath(playlistPath) : nullptr;
    playback->setPlaybackItemsPersistentIDArray(ids, shared_from_this(), playlist, playlistName, index, summary);
}

// ---- keyboard menu ----

void AppDelegate::setPosition(double seconds)
{
    // The position is passed on as given; the keyboard steps below limit theirs to the playback
    // range first.
    if (const auto playback = audioPlaybackController())
        playback->setMediaItemCurrentPosition(seconds);
}

void AppDelegate::installKeyboardActions()
{
    using Body = std::function<void(AudioPlaybackController &)>;
    // The names are those of text-editing commands, used here for playback, so the body tells what
    // a key does and the name does not: "moveUp:" raises the tempo, and
    // "moveToBeginningOfDocument:" raises the pitch.
    const std::pair<const char *, Body> actions[] = {
        {"moveLeft:", [](AudioPlaybackController &p) { p.skipToPreviousAudioMark(true); }},
        {"moveRight:", [](AudioPlaybackController &p) { p.skipToNextAudioMark(true); }},
        {"moveWordRight:",
         [](AudioPlaybackController &p) {
             // A step of 0.01 seconds that stops at the end of the playback range: from 9.995 with
             // the end at 10, min(10.005, 10) gives 10.
             p.setMediaItemCurrentPosition(std::min(p.mediaItemCurrentPosition() + 0.01, p.playbackEndTime()));
         }},
        {"moveWordLeft:",
         [](AudioPlaybackController &p) {
             // The same step backwards, held at the start: from 0.005 with the start at 0,
             // max(-0.005, 0) gives 0.
             p.setMediaItemCurrentPosition(std::max(p.mediaItemCurrentPosition() - 0.01, p.playbackStartTime()));
         }},
        {"moveWordLeftAndModifySelection:", [](AudioPlaybackController &p) { p.moveLoopAToPreviousMark(); }},
        {"moveWordRightAndModifySelection:", [](AudioPlaybackController &p) { p.moveLoopAToNextMark(); }},
        {"moveLeftAndModifySelection:", [](AudioPlaybackController &p) { p.jumpBackward(); }},
        {"moveRightAndModifySelection:", [](AudioPlaybackController &p) { p.jumpForward(); }},
        {"moveUp:", [](AudioPlaybackController &p) { p.incrementTempo(false); }},
        {"moveUpAndModifySelection:", [](AudioPlaybackController &p) { p.incrementTempo(true); }},
        {"moveDown:", [](AudioPlaybackController &p) { p.decrementTempo(false); }},
        {"moveDownAndModifySelection:", [](AudioPlaybackController &p) { p.decrementTempo(true); }},
        {"moveToBeginningOfDocument:", [](AudioPlaybackController &p) { p.incrementPitch(false); }},
        {"moveToBeginningOfDocumentAndModifySelection:", [](AudioPlaybackController &p) { p.incrementPitch(true); }},
        {"moveToEndOfDocument:", [](AudioPlaybackController &p) { p.decrementPitch(false); }},
        {"moveToEndOfDocumentAndModifySelection:", [](AudioPlaybackController &p) { p.decrementPitch(true); }},
        // At the first song: nothing.
        {"moveToBeginningOfLine:", [](AudioPlaybackController &p) { (void)p.previousItem(); }},
        {"moveToEndOfLine:", [](AudioPlaybackController &p) { p.nextItem(); }},
        {"moveToBeginningOfLineAndModifySelection:",
         [](AudioPlaybackController &p) { p.setMediaItemCurrentPosition(p.playbackStartTime()); }},
        {"moveToEndOfLineAndModifySelection:",
         [](AudioPlaybackController &p) { p.setMediaItemCurrentPosition(p.playbackEndTime()); }},
        {"moveWordForwardAndModifySelection:", [](AudioPlaybackController &p) { p.audioMarkSecondarySelectNext(); }},
        {"moveWordBackwardAndModifySelection:", [](AudioPlaybackController &p) { p.audioMarkSecondarySelectPrev(); }},
        {"playOrPause:", [](AudioPlaybackController &p) { p.playOrStop(); }},
    };
    for (const auto &[action, body] : actions) {
        const QString name = QString::fromLatin1(action);
        const bool isSkip = name == QLatin1String("moveRightAndModifySelection:");
        // Each body is copied into its handler, because the table is local and gone once this
        // method returns, long before a key is pressed.
        setActionHandler(
            name,
            [this, body = body](const QVariant &) {
                // The controller is fetched at each key press. The handlers are installed in the
                // constructor, before a playback controller can have been set, and so work with
                // whichever one is in use later.
                if (const auto playback = audioPlaybackController())
                    body(*playback);
            },
            [isSkip](const QVariant &item) {
                // Every item is enabled; the skip item's title is set anew each time.
                if (isSkip)
                    if (auto *action = qobject_cast<QAction *>(item.value<QObject *>()))
                        action->setText(text("Skip"));
                return true;
            });
    }
    // m_terminate is read when the action runs, so it can be set after construction. The same
    // holds for the window's controller in the handler below.
    setActionHandler(QStringLiteral("terminate:"), [this](const QVariant &) {
        if (m_terminate)
            m_terminate();
    });
    setActionHandler(QStringLiteral("openFileMenuSelected:"), [this](const QVariant &) {
        if (m_appController)
            m_appController->importFileFromOpenPanelIntoPlaylist(nullptr, {});
    });
}
