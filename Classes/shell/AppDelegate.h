#pragma once
// The application delegate: the one object through which the interface
// reaches the playback controller, the library and the main window. It runs
// the start-up (early set-up once, the launch steps, the deferred showing of
// the window), hands a restored or opened play queue to the playback
// controller once the library is open, answers the keyboard menu's movement
// actions as the last responder, and runs the steps of quitting. Main thread
// only, except where said.
#include "CVLKVOManager.h"
#include "Controllers.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace pf {
struct AlertRequest;
}
namespace pf::ui {
class InstanceChannel;
class RestorableState;
} // namespace pf::ui

class AppController;
class AudioPlaybackController;
class PractyxMidiController;
class CVLMediaController;
class QMainWindow;

// The signed-in user of the account service, as the activation's refresh
// sees it: the account service's current user, unless a test provides one.
class AccountUser {
public:
    virtual ~AccountUser() = default;
    [[nodiscard]] virtual bool isEmailVerified() const = 0;
    // Fetches the user's record; the completion gets whether the service took the session.
    virtual void refreshUserInBackgroundWithBlock(std::function<void(bool succeeded)> completion) = 0;
};

class AppDelegate : public pf::Object, public pf::ui::Responder {
public:
    // How long a successful account refresh holds for a verified address, in seconds.
    static constexpr double kAccountRefreshInterval = 1200;
    // How long after will-finish-launching the window is titled and shown.
    static constexpr int kShowWindowDelayMs = 170;

    AppDelegate();
    ~AppDelegate() override;

    // The group container every folder of the program lies in.
    [[nodiscard]] static QString applicationGroupContainerID();

    // The delegate of the running application (none before one is made).
    static std::shared_ptr<AppDelegate> sharedAppDelegate();

    [[nodiscard]] std::shared_ptr<AudioPlaybackController> audioPlaybackController();
    void setAudioPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller);
    [[nodiscard]] std::shared_ptr<CVLMediaController> cvlMediaController() const;
    // The MIDI controller, taken from the shared one on first read and held;
    // launching reads it, which starts MIDI input when it was left on.
    [[nodiscard]] std::shared_ptr<PractyxMidiController> midiController();
    [[nodiscard]] std::shared_ptr<AppController> appController() const { return m_appController; }
    // Stores the controller and, for a new one, runs the early set-up.
    void setAppController(const std::shared_ptr<AppController> &controller);
    [[nodiscard]] QMainWindow *window() const;

    // Runs the process-wide set-up once; later calls return at once.
    void doEarlyItemSetup();
    [[nodiscard]] static int earlyItemSetupRuns();

    // ---- launch ----
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // The signed-in user (none: nobody), and the clock in seconds; tests put in their own.
    using AccountUserProvider = std::function<std::shared_ptr<AccountUser>()>;
    void setAccountUserProvider(AccountUserProvider provider) { m_accountUser = std::move(provider); }
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    [[nodiscard]] double lastAccountRefreshTime() const { return m_lastAccountRefresh; }
    // The account service's identifiers from the service configuration, the
    // user it kept as the one the refresh sees (unless one was provided),
    // and the keyring's read of it started. Part of launching.
    void setUpAccountService();
    void startUsageEvents();
    // After a launch whose store had to be made anew: offers the backup once.
    void showMigrationImportRequiredIfNeededPrompt();
    void applicationWillResignActive();
    void applicationWillHide();

    // ---- quitting ----
    // Answers whether the application may quit now.
    [[nodiscard]] bool applicationShouldTerminate();
    // Saves what must outlive the run. Runs once.
    void applicationWillTerminate();
    void windowWillClose();
    // Asks the application to quit through its one path (set by the application).
    void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

    // One running copy per data directory: hands the arguments to a copy that
    // runs already and answers the exit code to leave with (0 handed over, 1
    // no answer), or none when this copy is the one that runs. The running
    // copy opens what later launches hand over.
    [[nodiscard]] std::optional<int> becomeTheRunningCopy(const QStringList &arguments);

    // The window-restoration record (in the config directory), read at launch
    // and written at quit and, held back a second, when the queue changes.
    [[nodiscard]] pf::ui::RestorableState *restorableState() const { return m_restorableState.get(); }
    [[nodiscard]] static QString restorableStatePath();

    // Whether the library's store opened; one of a later version, or one
    // another copy holds, is left as it is.
    [[nodiscard]] bool libraryCanOpen() const;
    // After the event loop: lets go of the observations.
    void applicationDidTerminate();

    // ---- files and links ----
    // Command-line arguments as the running copy understands them: links
    // ("practyx-dl:", "practyx-orb:") and file URLs as they are, paths made
    // absolute against the current folder.
    [[nodiscard]] static QStringList absoluteArguments(const QStringList &arguments);
    // The arguments as the command line gave them, with each whose bytes are
    // no UTF-8 (a Linux file name is bytes) as a file URL that keeps its
    // bytes percent-encoded: the decoded text has lost them.
    [[nodiscard]] static QStringList argumentsKeepingNameBytes(const QStringList &decoded, int argc,
                                                               const char *const *argv);
    // Files (absolute paths) and links to open once the window shows; before
    // that they wait.
    void openArguments(const QStringList &arguments);
    [[nodiscard]] bool applicationOpenFile(const QString &path);
    void handleGetURLEvent(const QUrl &url);
    // A "practyx-dl" link: answers whether it is taken. Only "download-song"
    // with a song (and an optional settings file) at https addresses; the
    // user is asked first ("Download a song?"), one link at a time, and at
    // most kMaxWaitingLinks wait behind the question.
    [[nodiscard]] bool handlePractyxDownloadURL(const QUrl &url);
    static constexpr int kMaxWaitingLinks = 10;
    // The question asked before a song and its optional settings file are
    // downloaded: its title, text and buttons (Download first, Cancel second).
    [[nodiscard]] static pf::AlertRequest downloadQuestion(const QUrl &songURL, const std::optional<QUrl> &settingsURL);
    // The addresses a link may name: https with a host.
    [[nodiscard]] static bool isAllowedDownloadURL(const QUrl &url);
    // Opens a downloaded file; the main window's controller unless a test puts in its own.
    using OpenURLHandler = std::function<bool(const QUrl &)>;
    void setOpenURLHandler(OpenURLHandler handler) { m_openURL = std::move(handler); }

    // ---- restoration ----
    void applicationWillEncodeRestorableState(QVariantMap &state);
    void applicationDidDecodeRestorableState(const QVariantMap &state);
    void restoreApplicationState(const QVariantMap &state);
    // The status handling of the library's start-up.
    void libraryStatusChanged(int status);

    [[nodiscard]] bool hasStartupQueue() const { return !m_startupPersistentIDs.isEmpty() && m_startupItemIndex >= 0; }

    // After a run that did not end cleanly: the file it was opening, and the report it left.
    void afterUncleanExit();

private:
    void installKeyboardActions();
    // Saves the library's main context when it holds changes; answers whether it did.
    [[nodiscard]] bool saveLibraryIfChanged();
    void handOverQueue(const QVariantList &ids, const QString &playlistPath, const QString &playlistName, qint64 index,
                       const QVariantList &summary);
    void openPendingArguments();
    void setPosition(double seconds);
    bool openURL(const QUrl &url);
    void refreshAccount();

    std::shared_ptr<AppController> m_appController;
    std::shared_ptr<AudioPlaybackController> m_playback;
    bool m_usageEventsStarted = false;
    std::shared_ptr<PractyxMidiController> m_midiController;
    std::shared_ptr<CVLKVOManager> m_kvo = std::make_shared<CVLKVOManager>();
    std::function<void()> m_terminate;
    OpenURLHandler m_openURL;
    struct DownloadLink {
        QUrl song;
        std::optional<QUrl> settings;
        QVariantMap query;
    };
    void askNextDownloadLink();
    void downloadLink(const DownloadLink &link);
    std::vector<DownloadLink> m_waitingLinks;
    bool m_askingDownloadLink = false;
    AccountUserProvider m_accountUser;
    std::function<double()> m_clock;
    double m_lastAccountRefresh = 0;
    bool m_refreshingAccount = false;
    std::unique_ptr<pf::ui::InstanceChannel> m_instanceChannel;
    std::unique_ptr<pf::ui::RestorableState> m_restorableState;
    bool m_willTerminateRan = false;
    bool m_windowShown = false;
    bool m_libraryReady = false;
    bool m_libraryObserved = false;
    QStringList m_pendingArguments;

    QVariantList m_startupPersistentIDs;
    qint64 m_startupItemIndex = -1;
    QString m_startupPlaylistPath;
    QString m_startupPlaylistName;
    QVariantList m_startupPlaybackItemSummaryArray;
};
