#pragma once
// The main window's controller: builds the window from its child view
// controllers, keeps the control state (no song, no usable song, ready), the
// status line, the main-area mode and the warning bubble, and answers the
// window's commands. It follows the window in the responder chain, before the
// application delegate. Main thread only.
#include "CVLColoredBorderView.h"
#include "CVLKVOManager.h"
#include "Controllers.h"
#include "DozUduzoOutlineViewController.h"
#include "Error.h"
#include "MacAudioBaseViewController.h"
#include "NotificationCenter.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioPlaybackController;
class CVLAudioMark;
class CVLIMediaItem;
class CVLMediaController;
class CVLMediaItemLocalData;
class CVLMediaPlaylist;
class CVLTask;
class CVLURLDownload;
class DozUduzoAndMarksSideBarViewController;
class DozUduzoOutlineViewController;
class MacBottomToolbarViewController;
class MacExportSavePanelAccessoryViewController;
class MacGetInfoWindowController;
class MacPractyxModeViewController;
class MacScrubberWaveformViewController;
class MacTopToolbarViewController;
class PartnersDataController;
class PractyxAboutWindowController;
class PractyxHelpWindowController;
class PreferencesWindowController;
class QAction;
class QMenu;
class QMenuBar;
class QKeySequence;
class QFile;
namespace pf {
class AtomicFileWriter;
} // namespace pf
class QMimeData;
class QTimer;
class TempoPitchViewController;

// What the Lessons menu says when no service is configured to list lessons.
inline constexpr char kLessonsNeedAServiceText[] =
    "Lessons need a service address: give \"partnerList\" one in services.json in Practyx's configuration folder.";

class AppController : public pf::ui::WindowController, public MacAudioAppHost {
    PF_KEY_TABLE
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    using Songs = QList<pf::ObjectRef>;
    using ImportCompletion = std::function<void(const Songs &)>;

    // Control states.
    static constexpr int kControlStateNoSong = 1;
    static constexpr int kControlStateNoUsableSong = 2;
    static constexpr int kControlStateReady = 3;

    // The status line: how long a text stays, and its fade.
    static constexpr std::chrono::milliseconds kStatusShowTime{4000};
    static constexpr std::chrono::milliseconds kStatusFadeTime{200};

    AppController();
    ~AppController() override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // Builds the window's content, its menus and the observations.
    void awakeFromNib();

    // ---- what the window's views ask of it ----
    bool performAppAction(const QString &action, const QVariant &sender) override;
    void addLoopTypeMenuItemsToMenu(QMenu *menu, const QString &action) override;
    void updateLoopTypeMenuItemsInMenu(QMenu *menu) override;
    void updateInputDeviceMenu(QMenu *menu) override { updateDeviceMenu(menu, true); }
    void updateOutputDeviceMenu(QMenu *menu) override { updateDeviceMenu(menu, false); }
    void updateInputLatencyMenu(QMenu *menu) override;
    void updateEqualizerPresetMenu(QMenu *menu, bool inputMenu) override;
    void showPreferencesPane(const QString &pane) override;
    void showGetInfoForSongs(const QList<Song> &songs, int selectedIndex) override;
    // What the library browser asks of the program.
    [[nodiscard]] DozUduzoOutlineViewController::Services browserServices();
    // The Get Info window, made on first use.
    [[nodiscard]] std::shared_ptr<MacGetInfoWindowController> ensureGetInfoWindowController();
    pf::ObjectRef modeStateObject() override { return shared_from_this(); }
    [[nodiscard]] std::shared_ptr<MacGetInfoWindowController> getInfoWindowController() const
    {
        return m_getInfoWindowController;
    }

    // The delegate's controller, taken on first read (tests set their own first).
    [[nodiscard]] std::shared_ptr<AudioPlaybackController> audioPlaybackController();
    void setAudioPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller)
    {
        m_playback = controller;
    }
    [[nodiscard]] std::shared_ptr<CVLMediaController> cvlMediaController();
    // The artwork the top strip shows for a music-library song's item: its
    // own when the library says it has some, else none (the strip's
    // placeholder).
    [[nodiscard]] static QImage artworkOfLibraryItem(const std::shared_ptr<CVLIMediaItem> &item);
    // The library the commands read the configuration from (the shared one unless set).
    void setCvlMediaController(const std::shared_ptr<CVLMediaController> &library) { m_library = library; }

    [[nodiscard]] QMainWindow *mainWindow() const { return m_mainWindow; }
    // The window being shown is the one sheets and alerts without a window
    // of their own attach to: until then, a sheet asked for (a song whose
    // file is gone) is not shown at all.
    void setMainWindow(QMainWindow *window);
    // Brings the window to the front the first time; later calls do nothing.
    void showMainWindow();
    [[nodiscard]] bool mainWindowShown() const { return m_mainWindowShown; }

    // ---- children ----
    std::shared_ptr<MacTopToolbarViewController> topToolbarViewController();
    std::shared_ptr<MacBottomToolbarViewController> bottomToolbarViewController();
    std::shared_ptr<MacScrubberWaveformViewController> scrubberWaveformViewController();
    std::shared_ptr<MacPractyxModeViewController> practyxModeViewController();
    // The song list shown over the main area, made on first use.
    std::shared_ptr<DozUduzoOutlineViewController> libraryBrowser();
    // Writes what the window holds unsaved (typed lyrics) before the library saves at quit.
    void commitEditsForQuit();
    std::shared_ptr<TempoPitchViewController> tempoPitchViewController();
    std::shared_ptr<DozUduzoAndMarksSideBarViewController> tunesAndMarksSideBarViewController();

    // ---- control state ----
    [[nodiscard]] int controlState() const { return m_controlState; }
    void setControlState(int state, bool animated = false);
    void setMild(const Song &song);
    void importStatusChanged(qint64 status);
    [[nodiscard]] bool didShowTunesToolTip() const { return m_didShowTunesToolTip; }

    // ---- status line ----
    // Shows the text (none or empty: fades the line out); a text stays 4 s
    // after the last one shown.
    void showStateLabelFieldWithText(const QString &text);
    [[nodiscard]] QLabel *statusTextField() const { return m_statusTextField; }
    // Makes the timers of the status line; tests put in their own.
    using TimerFactory = std::function<QTimer *(QObject *parent)>;
    void setTimerFactory(TimerFactory factory) { m_timerFactory = std::move(factory); }
    // Hears every text the line shows, in order; for tests.
    void setStatusTextObserver(std::function<void(const QString &)> observer)
    {
        m_statusObserver = std::move(observer);
    }

    // ---- texts of the playback controller's and the music-folder sync's changes ----
    [[nodiscard]] static QString markSelectionText(quint64 mode, quint64 oldMode);
    [[nodiscard]] static QString autoSyncMessage(bool enabled, const QDateTime &restartsAt);
    void syncStart(const pf::Notification &notification);
    void syncEvent(const pf::Notification &notification);
    void syncStop(const pf::Notification &notification);
    void syncStateChange(const pf::Notification &notification);
    void autoSyncChanged(const pf::Notification &notification);
    [[nodiscard]] QProgressBar *generalLoadingIndicator() const { return m_generalLoadingIndicator; }

    // ---- main-area modes ----
    [[nodiscard]] int appMode() const { return m_appMode; }
    void setAppMode(int mode);
    [[nodiscard]] bool showTunesList() const { return m_showTunesList; }
    void setShowTunesList(bool show);
    [[nodiscard]] bool forceShowTunesList() const { return m_forceShowTunesList; }
    void setForceShowTunesList(bool force);
    [[nodiscard]] QVariant tunesModeState() const { return m_modeStates[0]; }
    [[nodiscard]] QVariant waveformModeState() const { return m_modeStates[1]; }
    [[nodiscard]] QVariant equalizerModeState() const { return m_modeStates[2]; }
    [[nodiscard]] QVariant stereoSeparationModeState() const { return m_modeStates[3]; }
    [[nodiscard]] QVariant lyricsModeState() const { return m_modeStates[4]; }
    void setTunesModeState(const QVariant &value);
    void setWaveformModeState(const QVariant &value) { setModeButtonState(0, value); }
    void setEqualizerModeState(const QVariant &value) { setModeButtonState(1, value); }
    void setStereoSeparationModeState(const QVariant &value) { setModeButtonState(2, value); }
    void setLyricsModeState(const QVariant &value) { setModeButtonState(3, value); }
    [[nodiscard]] bool tunesButtonEnabled() const { return m_buttonEnabled[0]; }
    [[nodiscard]] bool waveformButtonEnabled() const { return m_buttonEnabled[1]; }
    [[nodiscard]] bool equalizerButtonEnabled() const { return m_buttonEnabled[2]; }
    [[nodiscard]] bool stereoSeparationButtonEnabled() const { return m_buttonEnabled[3]; }
    [[nodiscard]] bool lyricsButtonEnabled() const { return m_buttonEnabled[4]; }
    void updateModeButtonsStateAndEnabled();
    void bindModeButtons();
    [[nodiscard]] QVariant modeButtonStateIsCurrentMode(bool isCurrent) const;
    [[nodiscard]] bool modeButtonEnabledIsCurrentMode(bool isCurrent) const;
    void scrollLyricsOnePageUp(bool up);

    // ---- warning bubble ----
    [[nodiscard]] QString warningNoticeText() const { return m_warningNoticeText; }
    void setWarningNoticeText(const QString &text, double seconds);
    void setWarningNoticeText(const QString &text) { setWarningNoticeText(text, 0); }
    [[nodiscard]] CVLColoredBorderView *warningNoticeColoredBorderView() const { return m_warningNotice; }

    // ---- preferences ----
    // The preferences window's controller, made on first read.
    std::shared_ptr<PreferencesWindowController> prefsWindowController();
    [[nodiscard]] bool hasPrefsWindowController() const { return m_prefsWindowController != nullptr; }
    void preferencesMenuSelected();
    // The window a restoration record names: the preferences window for
    // "prefsWindow" (made on demand), none for any other.
    [[nodiscard]] QWidget *restoreWindowWithIdentifier(const QString &identifier);

    // ---- restoration ----
    void encodeRestorableState(QVariantMap &state) const;
    void restoreState(const QVariantMap &state);

    // ---- opening files ----
    // Imports a local file and makes it the play queue; answers false (doing
    // nothing) for any other URL.
    bool openFileFromURL(const QUrl &url, ImportCompletion completion = {});
    void handleImportFromURLs(const QList<QUrl> &urls, const std::shared_ptr<CVLMediaPlaylist> &playlist, int mildType,
                              quint64 flags, ImportCompletion completion);
    // What a download queued without a completion of its own does when it ends.
    void downloadEnded(const std::shared_ptr<CVLURLDownload> &download);
    void importFileFromOpenPanelIntoPlaylist(const std::shared_ptr<CVLMediaPlaylist> &playlist,
                                             ImportCompletion completion);
    // Hands the URLs to the library's import without screening them.
    void handleImportFromURLsWhichHaveBeenScreenedForPermissions(const QList<QUrl> &urls,
                                                                 const std::shared_ptr<CVLMediaPlaylist> &playlist,
                                                                 int mildType, quint64 flags,
                                                                 ImportCompletion completion);
    // The library's import task; tests put in their own.
    using TaskStateBlock = std::function<void(const std::shared_ptr<CVLTask> &)>;
    using ImportStarter = std::function<std::shared_ptr<CVLTask>(
        const QList<QUrl> &urls, const std::shared_ptr<CVLMediaPlaylist> &playlist, int mildType, quint64 flags,
        TaskStateBlock stateChange)>;
    void setImportStarter(ImportStarter starter) { m_importStarter = std::move(starter); }
    // Asks about a folder the program may not read, then runs `done` whatever
    // the answer; tests put in their own.
    using AccessAsker = std::function<void(const QUrl &folder, std::function<void()> done)>;
    void setAccessAsker(AccessAsker asker) { m_accessAsker = std::move(asker); }
    // The widgets below the open panel (made on first read).
    [[nodiscard]] QWidget *addToPractyxOpenPanelAccessoryViewController();
    // The main window takes dropped local files as drag-and-drop imports.
    void installFileDrops();
    // Whether a drop of these MIME data would be taken, and the files it names.
    [[nodiscard]] static QList<QUrl> droppedFileURLs(const QMimeData *data);

    // ---- settings files, audio export, restore and update ----
    void exportConfigAll(bool all);
    void importConfigMenuItemSelected();
    void importFromiCloudMenuItemSelected() { showImportFromiCloudSheet(); }
    void showImportFromiCloudSheet();
    // The sheet that saves all settings or the current song's as a backup.
    void showSaveBackupSheet();
    // Opens the restore sheet in place of the backup catalogue's; for tests.
    void setRestoreSheetOpener(std::function<void()> opener) { m_restoreSheetOpener = std::move(opener); }
    [[nodiscard]] bool canShowImportFromiCloudSheet() const;
    void exportTunedSongMenuItemSelected();
    void exportOriginalSongMenuItemSelected();
    void exportOriginalSongFromMild(const Song &song);
    void checkForUpdatesMenuItemSelected();
    // Starts a sync of the music library's copy the program reads.
    void synchronizeWithMusicApp();
    // The program's version ("2.5.1").
    [[nodiscard]] static QString bundleVersion();
    // Today's date for the settings file's default name; tests put in their own.
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }
    // Copies the file over `target` through a file beside it, so that a
    // failure leaves the old one; answers the error text, empty on success.
    // The copier writes the content (tests make it fail midway).
    using FileCopier = std::function<pf::Status(QFile &from, pf::AtomicFileWriter &to)>;
    [[nodiscard]] static QString copyFileKeepingOld(const QString &source, const QString &target,
                                                    const FileCopier &copier = {});
    void setFileCopier(FileCopier copier) { m_fileCopier = std::move(copier); }
    // The reasons of the exports under way, in the order begun.
    [[nodiscard]] QStringList heldTerminationReasons() const;
    // Before quitting: cancels every export under way through its own cancel.
    void cancelExportsForQuit();

    // ---- information and help ----
    std::shared_ptr<PractyxAboutWindowController> aboutWindowController();
    void aboutPractyxMenuItemSelected();
    void launchWhatsNew();
    void introductoryVideoClicked();
    void emailSupportMenuItemSelected();
    void keyboardShortcutMenuItemSelected();
    void creditsMenuItemSelected();
    // Opens an address in the desktop's browser or mail program; tests put in their own.
    using URLOpener = std::function<bool(const QUrl &)>;
    static void setURLOpener(URLOpener opener);
    static bool openExternalURL(const QUrl &url);
    // The addresses the help items open; empty: the item is hidden.
    [[nodiscard]] static QUrl helpAddress(const QString &key);
    [[nodiscard]] static QUrl whatsNewURL(const QString &languageCode);
    [[nodiscard]] static QUrl introductoryVideoURL(const QString &languageCode);
    [[nodiscard]] static QUrl supportMailURL();
    // The help window of the program's own documents.
    [[nodiscard]] std::shared_ptr<PractyxHelpWindowController> helpWindowController();

    // The keyboard menu's items, for tests and the delegate's validation.
    [[nodiscard]] QList<QAction *> keyboardMenuActions() const { return m_keyboardActions; }
    [[nodiscard]] QAction *playPauseMenuItem() const { return m_playPauseMenuItem; }

    // ---- the main menu's commands ----
    using Mark = std::shared_ptr<CVLAudioMark>;
    // How far a nudge moves a loop end.
    static constexpr double kNudgeSeconds = 0.0058;
    // Adds a position mark at the playhead, or asks to delete the current
    // plain mark; answers the mark added, if any.
    Mark addOrDeleteMark() { return addOrDeleteMarkAsLoopMark(false); }
    // The same with the loop mark spanning the current loop.
    Mark addOrDeleteLoopMark() { return addOrDeleteMarkAsLoopMark(true); }
    // Opens the marks editor on a mark; the add-and-edit commands call it after the event.
    void setMarksEditorOpener(std::function<void(const Mark &)> opener) { m_marksEditorOpener = std::move(opener); }
    // ---- the Lessons menu ----
    // The partners the menu lists: the shared controller unless one is set before awakeFromNib.
    [[nodiscard]] std::shared_ptr<PartnersDataController> partnersDataController();
    void setPartnersDataController(const std::shared_ptr<PartnersDataController> &partners) { m_partners = partners; }
    // Makes the menu item of a partner (its submenu holding the partner's
    // site and lessons); the first partner's item is told so.
    using PartnerMenuItemFactory = std::function<QAction *(const pf::ObjectRef &partner, bool first, QMenu *menu)>;
    void setPartnerMenuItemFactory(PartnerMenuItemFactory factory) { m_partnerMenuItemFactory = std::move(factory); }
    [[nodiscard]] QList<pf::ObjectRef> partnerDataArray() const { return m_partnerDataArray; }
    // Rebuilds the Lessons menu when the list differs from the one held.
    void setPartnerDataArray(const QList<pf::ObjectRef> &partners);
    void partnerDataDidChange(const pf::Object *sender);
    void updateLessonsMenu(QMenu *menu);
    // An item that sends its action along the chain, validated at the press;
    // also for the items other parts put in the menus (a lesson's).
    static QAction *addChainItem(QMenu *menu, const QString &action, const QString &title, const QKeySequence &key);

    // Runs a value-entry sheet on the main window and answers how it ended;
    // tests put in their own runner.
    using SheetRunner = std::function<int(const std::shared_ptr<pf::ui::WindowController> &sheet)>;
    void setSheetRunner(SheetRunner runner) { m_sheetRunner = std::move(runner); }
    int runSheet(const std::shared_ptr<pf::ui::WindowController> &sheet);
    // Rebuilds the dynamic submenus before they open; others stay as they are.
    void menuNeedsUpdate(QMenu *menu);
    // Titles, checks and enabling of the items whose state follows the
    // playback controller; `sender` is the item asking.
    bool validateMenuItem(const QVariant &sender);
    // Validates every item of the menu along the chain, as at its opening.
    static void validateMenuItems(QMenu *menu);
    // ---- stereo separation ----
    // The effect is part of every build here.
    [[nodiscard]] bool isStereoSeparationAvailable() const { return true; }
    [[nodiscard]] bool hideStereoSeparationForMacVersion() const { return !isStereoSeparationAvailable(); }
    // Two readings of the one stored mute flag (set: mute, clear: solo);
    // both off while the effect is bypassed. Announced by hand.
    [[nodiscard]] bool stereoSeparationMute() const { return m_stereoSeparationMute; }
    [[nodiscard]] bool stereoSeparationSolo() const { return m_stereoSeparationSolo; }
    void setStereoSeparationMute(bool mute);
    void setStereoSeparationSolo(bool solo);
    void updateStereoSeparationMute();
    void updateStereoSeparationSolo();

    [[nodiscard]] QMenu *addMarkMenu() const { return m_addMarkMenu; }
    [[nodiscard]] QMenu *addLoopMarkMenu() const { return m_addLoopMarkMenu; }
    [[nodiscard]] QMenu *loopModeMenu() const { return m_loopModeMenu; }
    [[nodiscard]] QMenu *mixMenu() const { return m_mixMenu; }
    [[nodiscard]] QMenu *musicGainMenu() const { return m_musicGainMenu; }
    [[nodiscard]] QMenu *inputGainMenu() const { return m_inputGainMenu; }
    [[nodiscard]] QMenu *musicMixMenu() const { return m_musicMixMenu; }
    [[nodiscard]] QMenu *inputMixMenu() const { return m_inputMixMenu; }
    [[nodiscard]] QAction *inputFuseboxMenuItem() const { return m_inputFuseboxMenuItem; }
    [[nodiscard]] QMenu *inputDeviceMenu() const { return m_inputDeviceMenu; }
    [[nodiscard]] QMenu *outputDeviceMenu() const { return m_outputDeviceMenu; }
    [[nodiscard]] QMenu *inputLatencyMenu() const { return m_inputLatencyMenu; }
    [[nodiscard]] QMenu *eqMusicPresetsMenu() const { return m_eqMusicPresetsMenu; }
    [[nodiscard]] QMenu *eqInputPresetsMenu() const { return m_eqInputPresetsMenu; }
    [[nodiscard]] QMenu *lessonsMenu() const { return m_lessonsMenu; }
    [[nodiscard]] QAction *markEditMenuItem() const { return m_markEditMenuItem; }
    [[nodiscard]] QAction *loopMarkEditMenuItem() const { return m_loopMarkEditMenuItem; }
    [[nodiscard]] QAction *markAutoplayMenuItem() const { return m_markAutoplayMenuItem; }
    [[nodiscard]] QAction *markUpNextMenuItem() const { return m_markUpNextMenuItem; }

protected:
    void loadWindow() override;

private:
    void buildMenus();
    void buildMixMenu(QMenuBar *bar);
    // A menu of the bar or a submenu, rebuilt and validated at each opening.
    QMenu *addMenu(QWidget *parent, const QString &title, const char *name);
    void prepareMenuOnOpening(QMenu *menu);
    void installPlaybackCommands();
    void installEditCommands();
    void installLessonCommands();
    // Follows the partners controller's list and the notices of its records.
    void observePartners();
    void installSheetCommands();
    Mark addOrDeleteMarkAsLoopMark(bool loop);
    void openMarksEditorLater(const Mark &mark);
    void updateMarkLabelItems(QMenu *menu, QAction *fixedItem, const QString &action);
    void updateLoopModeMenu(QMenu *menu);
    void installMixCommands();
    // The state of an item of the Mix menu's submenus; none for other items.
    std::optional<bool> validateMixItem(QAction *item);
    // Answers whether the menu was one of the Mix menu's.
    bool menuNeedsUpdateMix(QMenu *menu);
    void updateGainMenu(QMenu *menu);
    void updateMixMenu(QMenu *menu);
    void updateDeviceMenu(QMenu *menu, bool input);
    void installObservations();
    void installSyncObservers();
    void observeStereoSeparationParams();
    void setLoadingIndicatorShown(bool shown);
    void setModeButtonState(int mode, const QVariant &value);
    // Stores a button's state or enabled flag, announcing only a change.
    bool doSetModeButtonState(int index, const QVariant &value);
    void doSetButtonEnabled(int index, bool enabled);
    void applyModeToViews();
    // At each state the import task reported (read as it changed).
    void importTaskChanged(const std::shared_ptr<CVLTask> &task, quint64 state, const ImportCompletion &completion);

    std::shared_ptr<AudioPlaybackController> m_playback;
    std::weak_ptr<CVLMediaController> m_library;
    std::shared_ptr<CVLKVOManager> m_kvo = std::make_shared<CVLKVOManager>();
    std::shared_ptr<CVLKVOManager> m_songKvo = std::make_shared<CVLKVOManager>();
    std::shared_ptr<CVLKVOManager> m_stereoKvo = std::make_shared<CVLKVOManager>();
    QPointer<QMainWindow> m_mainWindow;
    bool m_mainWindowShown = false;

    std::shared_ptr<MacTopToolbarViewController> m_topToolbar;
    std::shared_ptr<MacBottomToolbarViewController> m_bottomToolbar;
    std::shared_ptr<MacScrubberWaveformViewController> m_scrubber;
    std::shared_ptr<MacPractyxModeViewController> m_modeView;
    std::shared_ptr<DozUduzoOutlineViewController> m_libraryBrowser;
    std::shared_ptr<TempoPitchViewController> m_tempoPitch;
    std::shared_ptr<DozUduzoAndMarksSideBarViewController> m_sideBar;
    std::shared_ptr<PreferencesWindowController> m_prefsWindowController;
    std::shared_ptr<MacGetInfoWindowController> m_getInfoWindowController;

    int m_controlState = 0;
    Song m_mild;
    bool m_didShowTunesToolTip = false;
    int m_lastPlaybackControllerMode = 0;
    bool m_stereoSeparationMute = false;
    bool m_stereoSeparationSolo = false;

    QPointer<QLabel> m_statusTextField;
    QPointer<QProgressBar> m_generalLoadingIndicator;
    QPointer<QWidget> m_bottomNoSongSelectedView;
    QPointer<QWidget> m_bottomControlContainerView;
    QPointer<QTimer> m_statusClearTimer;
    QPointer<QTimer> m_statusFadeTimer;
    TimerFactory m_timerFactory;
    std::function<void(const QString &)> m_statusObserver;

    int m_appMode = 0;
    bool m_showTunesList = false;
    bool m_forceShowTunesList = false;
    // tunes, waveform, equalizer, stereo separation, lyrics
    QVariant m_modeStates[5];
    bool m_buttonEnabled[5] = {false, false, false, false, false};

    QString m_warningNoticeText;
    QPointer<CVLColoredBorderView> m_warningNotice;
    QPointer<QLabel> m_warningNoticeTextField;

    QList<QAction *> m_keyboardActions;
    QPointer<QAction> m_playPauseMenuItem;
    QPointer<QAction> m_markUpNextMenuItem;
    QPointer<QAction> m_markAutoplayMenuItem;
    QPointer<QAction> m_markEditMenuItem;
    QPointer<QAction> m_loopMarkEditMenuItem;
    QPointer<QMenu> m_addMarkMenu;
    QPointer<QAction> m_addPositionMarkMenuItem;
    QPointer<QMenu> m_addLoopMarkMenu;
    QPointer<QAction> m_addPositionLoopMarkMenuItem;
    QPointer<QMenu> m_loopModeMenu;
    QPointer<QMenu> m_mixMenu;
    QPointer<QMenu> m_musicGainMenu;
    QPointer<QMenu> m_inputGainMenu;
    QPointer<QMenu> m_musicMixMenu;
    QPointer<QMenu> m_inputMixMenu;
    QPointer<QAction> m_inputFuseboxMenuItem;
    QPointer<QMenu> m_inputDeviceMenu;
    QPointer<QMenu> m_outputDeviceMenu;
    QPointer<QMenu> m_inputLatencyMenu;
    QPointer<QMenu> m_eqMusicPresetsMenu;
    QPointer<QMenu> m_eqInputPresetsMenu;
    QPointer<QMenu> m_lessonsMenu;
    std::function<void(const Mark &)> m_marksEditorOpener;
    SheetRunner m_sheetRunner;
    QList<pf::ObjectRef> m_partnerDataArray;
    std::shared_ptr<PartnersDataController> m_partners;
    PartnerMenuItemFactory m_partnerMenuItemFactory;

    // Files in and out.
    void installFileCommands();
    void installHelpCommands();
    void beginExport(const QString &reason, std::function<void()> cancel = {});
    void endExport(const QString &reason);
    ImportStarter m_importStarter;
    AccessAsker m_accessAsker;
    QPointer<QWidget> m_addToPractyxAccessory;
    std::function<QDate()> m_today;
    FileCopier m_fileCopier;
    struct HeldExport {
        QString reason;
        std::function<void()> cancel;
    };
    std::vector<HeldExport> m_heldExports;
    std::vector<std::weak_ptr<MacExportSavePanelAccessoryViewController>> m_runningExports;
    std::function<void()> m_restoreSheetOpener;
    std::shared_ptr<PractyxAboutWindowController> m_aboutWindowController;
    std::shared_ptr<PractyxHelpWindowController> m_helpWindowController;
};
