/*
 * Builds the main window and keeps its parts in step with the playback controller. The child
 * controllers are made on first request and kept. loadWindow makes the widgets; awakeFromNib then
 * sets the first state, installs the observers and binds the mode buttons. Changes of the song and
 * its import status lead through setMild and importStatusChanged to the control state, which can
 * force the song list open. appMode, showTunesList and forceShowTunesList are the source of the
 * five buttons' states, which updateModeButtonsStateAndEnabled works out anew after each change.
 */
#include "AppController.h"
#include "MacEqualizerChoiceModeChild.h"

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "AudioPlaybackController.h"
#include "BasicLoopPanelViewController.h"
#include "CVLColoredBorderView.h"
#include "CVLConfigData.h"
#include "CVLControlBindings.h"
#include "CVLIMediaItem.h"
#include "CVLITunesManager.h"
#include "CVLImportData.h"
#include "CVLLayoutConstraint.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLPlaybackParams.h"
#include "CVLSyncEvent.h"
#include "CVLTask.h"
#include "CVLURLDownloadManager.h"
#include "CrashReporter.h"
#include "DispatchQueue.h"
#include "DozUduzoOutlineViewController.h"
#include "Log.h"
#include "MacBottomToolbarViewController.h"
#include "MacGlobalHotkeysController.h"
#include "MacMarksEditorWindowController.h"
#include "MacMarksTableViewController.h"
#include "MacTopToolbarViewController.h"
#include "MacUpNextQueueViewController.h"
#include "MenuItems.h"
#include "NSObject_CVLObserving.h"
#include "NotificationCenter.h"
#include "PRPAlertView.h"
#include "PreferencesWindowController.h"
#include "RestorableState.h"
#include "RulerUnits.h"
#include "ShellTexts.h"
#include "ShellViewControllers.h"
#include "SyncResult.h"
#include "TempoPitchViewController.h"
#include "UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

using ShellTexts::text;

namespace {

// Carries its message under "warningText" in the user info; installObservations turns it into a
// warning bubble of ten seconds.
const QString kEndlessLoopNotification = QStringLiteral("CVLAudioPlaybackEngineInfiniteLoopNotification");

// Keys whose changes the controller announces itself.
const QStringList &ownAnnouncedKeys()
{
    // A key listed here is announced by willChangeValueForKey and didChangeValueForKey around the
    // write, which lets a setter return without a word when nothing changed. A key added here
    // without such calls would change and its observers would not hear of it.
    static const QStringList keys{QStringLiteral("showMarksList"),
                                  QStringLiteral("warningNoticeText"),
                                  QStringLiteral("tunesModeState"),
                                  QStringLiteral("waveformModeState"),
                                  QStringLiteral("lyricsModeState"),
                                  QStringLiteral("equalizerModeState"),
                                  QStringLiteral("stereoSeparationModeState"),
                                  QStringLiteral("tunesButtonEnabled"),
                                  QStringLiteral("waveformButtonEnabled"),
                                  QStringLiteral("lyricsButtonEnabled"),
                                  QStringLiteral("equalizerButtonEnabled"),
                                  QStringLiteral("stereoSeparationButtonEnabled"),
                                  QStringLiteral("showTunesList"),
                                  QStringLiteral("forceShowTunesList"),
                                  QStringLiteral("appMode"),
                                  QStringLiteral("stereoSeparationMute"),
                                  QStringLiteral("stereoSeparationSolo")};
    return keys;
}

// Index 0 is the song-list button; modes 0–3 are indexes 1, 2, 3, 4 in the
// order waveform, equalizer, stereo separation, lyrics.
const char *const kStateKeys[5] = {"tunesModeState", "waveformModeState", "equalizerModeState",
                                   "stereoSeparationModeState", "lyricsModeState"};
// Same index order as kStateKeys, m_modeStates and m_buttonEnabled, so the button of mode m is
// entry m + 1: lyrics, mode 3, is entry 4. The arrays must be changed together.
const char *const kEnabledKeys[5] = {"tunesButtonEnabled", "waveformButtonEnabled", "equalizerButtonEnabled",
                                     "stereoSeparationButtonEnabled", "lyricsButtonEnabled"};

// The platform's number equality: nil equals only nil.
bool sameNumber(const QVariant &a, const QVariant &b)
{
    // Past this test the values are compared as doubles, so the integer 1, 1.0 and true count as
    // the same state. Nil and 0 differ, which lets a first 0 written over nil be announced as a
    // change.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.toDouble() == b.toDouble();
}

} // namespace

const pf::KeyTable &AppController::classKeyTable()
{
    using C = AppController;
    // Built once, on the first call, on top of the base class's keys. A key given a getter alone,
    // such as the enabled keys, can be read and observed by name but has no setter for a binding
    // to write through.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("controlState"), &C::controlState)
            .add(QStringLiteral("appMode"), &C::appMode, &C::setAppMode)
            .add(QStringLiteral("showTunesList"), &C::showTunesList, &C::setShowTunesList)
            .add(QStringLiteral("forceShowTunesList"), &C::forceShowTunesList, &C::setForceShowTunesList)
            .add(QStringLiteral("tunesModeState"), &C::tunesModeState, &C::setTunesModeState)
            .add(QStringLiteral("waveformModeState"), &C::waveformModeState, &C::setWaveformModeState)
            .add(QStringLiteral("equalizerModeState"), &C::equalizerModeState, &C::setEqualizerModeState)
            .add(QStringLiteral("stereoSeparationModeState"), &C::stereoSeparationModeState,
                 &C::setStereoSeparationModeState)
            .add(QStringLiteral("lyricsModeState"), &C::lyricsModeState, &C::setLyricsModeState)
            .add(QStringLiteral("tunesButtonEnabled"), &C::tunesButtonEnabled)
            .add(QStringLiteral("waveformButtonEnabled"), &C::waveformButtonEnabled)
            .add(QStringLiteral("equalizerButtonEnabled"), &C::equalizerButtonEnabled)
            .add(QStringLiteral("stereoSeparationButtonEnabled"), &C::stereoSeparationButtonEnabled)
            .add(QStringLiteral("lyricsButtonEnabled"), &C::lyricsButtonEnabled)
            .add(QStringLiteral("warningNoticeText"), &C::warningNoticeText)
            .add(QStringLiteral("isStereoSeparationAvailable"), &C::isStereoSeparationAvailable)
            .add(QStringLiteral("hideStereoSeparationForMacVersion"), &C::hideStereoSeparationForMacVersion)
            .add(QStringLiteral("stereoSeparationMute"), &C::stereoSeparationMute, &C::setStereoSeparationMute)
            .add(QStringLiteral("stereoSeparationSolo"), &C::stereoSeparationSolo, &C::setStereoSeparationSolo);
    return table;
}

bool AppController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // The list is asked first, so the base class's answer counts only for keys that are not
    // announced by hand.
    return !ownAnnouncedKeys().contains(key) && pf::Object::automaticallyNotifiesObserversForKey(key);
}

AppController::AppController()
{
    installPlaybackCommands();
    installMixCommands();
    installSheetCommands();
    installEditCommands();
    installLessonCommands();
    installFileCommands();
    installHelpCommands();
    // The handlers made here hold a bare `this`. shared_from_this cannot be used in a constructor,
    // as no shared pointer owns the object yet, so the weak pointers taken elsewhere in this class
    // are not to be had here.
    setActionHandler(QStringLiteral("lyricsPageUpMenuItemSelected:"),
                     [this](const QVariant &) { scrollLyricsOnePageUp(true); });
    setActionHandler(QStringLiteral("lyricsPageDownMenuItemSelected:"),
                     [this](const QVariant &) { scrollLyricsOnePageUp(false); });
    setActionHandler(QStringLiteral("preferencesMenuSelected:"),
                     [this](const QVariant &) { preferencesMenuSelected(); });
    // The first function carries out the command and the second says whether the item is enabled.
    // Entry 0 of the states is 1 while the list shows, so choosing the item then writes 0 and
    // hides it. A forced list disables the item together with the toolbar button.
    setActionHandler(
        QStringLiteral("showSongListMenuItemSelected:"),
        [this](const QVariant &) { setTunesModeState(m_modeStates[0].toInt() ? 0 : 1); },
        [this](const QVariant &) { return tunesButtonEnabled(); });
    // The side bar's two panes, each a check item of the Window menu.
    for (const bool marks : {true, false}) {
        // Asks the side bar at each use instead of keeping a flag, so the check mark is right even
        // when the pane was shown or hidden by other means, such as restoreState. It is copied
        // into both handlers below with its own value of `marks`.
        const auto visible = [this, marks] {
            const auto side = tunesAndMarksSideBarViewController();
            return marks ? side->marksVisible() : side->upNextVisible();
        };
        setActionHandler(
            marks ? QStringLiteral("toggleMarksListMenuItemSelected:")
                  : QStringLiteral("toggleUpNextQueueMenuItemSelected:"),
            [this, marks, visible](const QVariant &) {
                const auto side = tunesAndMarksSideBarViewController();
                if (marks)
                    side->setMarksVisible(!visible());
                else
                    side->setUpNextVisible(!visible());
                // The button update also writes the side bar's width from its requiredWidth(), so
                // a change of panes has to end with it.
                updateModeButtonsStateAndEnabled();
            },
            [visible](const QVariant &sender) {
                // The check mark is set while the item is being validated; the answer itself is
                // true, so the item stays enabled.
                if (QAction *item = MenuItems::itemOf(sender)) {
                    item->setCheckable(true);
                    item->setChecked(visible());
                }
                return true;
            });
    }
}

AppController::~AppController()
{
    // The notification center outlives this object, so the entries made under `this` in
    // installObservations and installSyncObservers are taken out first.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    m_kvo->removeAllKvos();
    m_songKvo->removeAllKvos();
    m_stereoKvo->removeAllKvos();
    // Both timers are made with the status label as their parent, and their timeout functions are
    // tied to the label but use this object. The label may outlive the controller, so the timers
    // go here, before one can fire on a controller that is gone.
    if (m_statusClearTimer)
        delete m_statusClearTimer;
    if (m_statusFadeTimer)
        delete m_statusFadeTimer;
    // The open panel's accessory has no parent between panels: it is ours.
    if (m_addToPractyxAccessory && !m_addToPractyxAccessory->parent())
        delete m_addToPractyxAccessory;
}

std::shared_ptr<AudioPlaybackController> AppController::audioPlaybackController()
{
    // Without a delegate this answers null and tries again at the next call; once found, the
    // controller is kept. Several makers below, the scrubber's and the mode view's among them,
    // pass m_playback as it stands, so this has to be called before them.
    if (!m_playback)
        if (const auto delegate = AppDelegate::sharedAppDelegate())
            m_playback = delegate->audioPlaybackController();
    return m_playback;
}

std::shared_ptr<CVLMediaController> AppController::cvlMediaController()
{
    // The library is held weakly, so this object does not keep it alive. When it has gone, the
    // shared one is fetched again, and a caller should hold the returned pointer for as long as it
    // uses the library.
    auto library = m_library.lock();
    if (!library) {
        library = CVLMediaController::sharedCVLMediaController();
        m_library = library;
    }
    return library;
}

QImage AppController::artworkOfLibraryItem(const std::shared_ptr<CVLIMediaItem> &item)
{
    // A null image stands for "no artwork"; the count is asked first so that getArtwork is not
    // called on an item that has none.
    if (!item || item->artworkCount().toLongLong() <= 0)
        return {};
    return item->getArtwork();
}

// ---- children ----

std::shared_ptr<MacTopToolbarViewController> AppController::topToolbarViewController()
{
    if (!m_topToolbar) {
        m_topToolbar = std::make_shared<MacTopToolbarViewController>(audioPlaybackController());
        m_topToolbar->setAppController(std::static_pointer_cast<AppController>(shared_from_this()));
        // This object owns the toolbar and the toolbar keeps the function below. A strong pointer
        // in it would close a circle, and neither object would be freed. Once the controller or
        // the library is gone, the function answers with a null image.
        std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
        m_topToolbar->setArtworkProvider([weak](const MacTopToolbarViewController::Song &song) {
            const auto self = weak.lock();
            const auto library = self ? self->cvlMediaController() : nullptr;
            return library ? artworkOfLibraryItem(library->matchMpMediaItemForMild(song)) : QImage();
        });
    }
    return m_topToolbar;
}

std::shared_ptr<MacBottomToolbarViewController> AppController::bottomToolbarViewController()
{
    if (!m_bottomToolbar) {
        m_bottomToolbar = std::make_shared<MacBottomToolbarViewController>(audioPlaybackController());
        m_bottomToolbar->setAppController(std::static_pointer_cast<AppController>(shared_from_this()));
    }
    return m_bottomToolbar;
}

std::shared_ptr<MacScrubberWaveformViewController> AppController::scrubberWaveformViewController()
{
    if (!m_scrubber) {
        // Takes m_playback directly, so the pointer must be set by now. In loadWindow the top
        // toolbar comes first, and its maker fetches it through audioPlaybackController().
        m_scrubber = std::make_shared<MacScrubberWaveformViewController>(m_playback);
        m_scrubber->setAppController(std::static_pointer_cast<AppController>(shared_from_this()));
    }
    return m_scrubber;
}

std::shared_ptr<DozUduzoOutlineViewController> AppController::libraryBrowser()
{
    if (!m_libraryBrowser) {
        m_libraryBrowser = std::make_shared<DozUduzoOutlineViewController>(cvlMediaController());
        m_libraryBrowser->setAudioPlaybackController(m_playback);
        // Choosing a song in the list shows it in the main area.
        std::weak_ptr<pf::Object> weak = weak_from_this();
        // The browser belongs to this object, so its callback holds the controller weakly and does
        // nothing once that is gone. The call goes through setShowTunesList, so the buttons follow
        // a choice made in the list just as they follow a click.
        m_libraryBrowser->setShowTunesList = [weak](bool show) {
            if (auto self = std::static_pointer_cast<AppController>(weak.lock()))
                self->setShowTunesList(show);
        };
        m_libraryBrowser->setServices(browserServices());
    }
    return m_libraryBrowser;
}

std::shared_ptr<MacPractyxModeViewController> AppController::practyxModeViewController()
{
    if (!m_modeView) {
        m_modeView = std::make_shared<MacPractyxModeViewController>(m_playback);
        m_modeView->setAppController(std::static_pointer_cast<AppController>(shared_from_this()));
        m_modeView->setModeSource(shared_from_this());
        std::weak_ptr<pf::Object> weak = weak_from_this();
        // The song list's mode child wraps the one browser this object keeps, so the mode view and
        // the controller work on the same list. With the controller gone, the child is made around
        // a null browser.
        m_modeView->setSongListFactory([weak]() -> std::shared_ptr<MacModeChild> {
            auto self = std::static_pointer_cast<AppController>(weak.lock());
            return std::make_shared<SongListModeChild>(self ? self->libraryBrowser() : nullptr);
        });
        // The equalizer mode: the music and input panes with their choice.
        m_modeView->setEqualizerChoiceFactory(
            []() -> std::shared_ptr<MacModeChild> { return std::make_shared<MacEqualizerChoiceModeChild>(); });
        // The song list is built with the window, before the library opens,
        // so that it follows the library's opening like the window does.
        (void)m_modeView->songListController()->modeView();
        // Marks the saved state as out of date. The delegate and its state object may each be
        // absent, and then the call passes without effect.
        m_modeView->invalidateRestorableState = [] {
            if (const auto app = AppDelegate::sharedAppDelegate(); app && app->restorableState())
                app->restorableState()->invalidate();
        };
    }
    return m_modeView;
}

DozUduzoOutlineViewController::Services AppController::browserServices()
{
    using Browser = DozUduzoOutlineViewController;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Looks the controller up again at each call of a service. When it is gone, the two import
    // services do nothing and the info window service answers null.
    const auto self = [weak] { return std::static_pointer_cast<AppController>(weak.lock()); };
    // The browser hears its songs as songs; the import hands over objects.
    const auto songsOf = [](const Browser::ImportCompletion &completion) -> ImportCompletion {
        // An empty completion must stay empty. Wrapped, it would look like a real one to the
        // import, and the wrapper would then call an empty function.
        if (!completion)
            return {};
        return [completion](const Songs &objects) {
            QList<Browser::Song> songs;
            for (const auto &object : objects)
                if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
                    songs.append(song);
            completion(songs);
        };
    };
    Browser::Services services;
    services.handleImportFromURLs = [self, songsOf](const QList<QUrl> &urls, const CVLMediaPlaylistRef &playlist,
                                                    int mildType, quint64 flags, Browser::ImportCompletion completion) {
        if (auto controller = self())
            controller->handleImportFromURLs(urls, playlist, mildType, flags, songsOf(completion));
    };
    services.importFileFromOpenPanelIntoPlaylist = [self, songsOf](const CVLMediaPlaylistRef &playlist,
                                                                   Browser::ImportCompletion completion) {
        if (auto controller = self())
            controller->importFileFromOpenPanelIntoPlaylist(playlist, songsOf(completion));
    };
    services.getInfoWindowController = [self]() -> std::shared_ptr<MacGetInfoWindowController> {
        auto controller = self();
        return controller ? controller->ensureGetInfoWindowController() : nullptr;
    };
    return services;
}

void AppController::commitEditsForQuit()
{
    // Takes the lyrics view only if it was made already: one that was not has no edits to save,
    // and quitting is no time to build it.
    if (const auto lyrics = m_modeView ? m_modeView->madeLyricsViewController() : nullptr)
        lyrics->saveLyrics();
}

std::shared_ptr<TempoPitchViewController> AppController::tempoPitchViewController()
{
    if (!m_tempoPitch) {
        m_tempoPitch = std::make_shared<TempoPitchViewController>(audioPlaybackController());
        m_tempoPitch->setAppController(std::static_pointer_cast<AppController>(shared_from_this()));
    }
    return m_tempoPitch;
}

std::shared_ptr<DozUduzoAndMarksSideBarViewController> AppController::tunesAndMarksSideBarViewController()
{
    if (m_sideBar)
        return m_sideBar;
    // Copied to a local so that the queue factory below holds the playback controller itself and
    // needs no way back to this object.
    const auto playback = m_playback;
    m_sideBar = std::make_shared<DozUduzoAndMarksSideBarViewController>(playback);
    const auto self = std::static_pointer_cast<AppController>(shared_from_this());
    m_sideBar->setAppController(self);
    std::weak_ptr<AppController> weak = self;
    m_sideBar->setUpNextQueueFactory([playback] {
        auto queue = std::make_shared<MacUpNextQueueViewController>(playback);
        // The pane returned below carries the queue along with two functions that use it. They
        // hold it weakly, so the queue lives as long as its owner wants and not as long as the
        // functions do; once it is gone, the first does nothing and the second answers null.
        std::weak_ptr<MacUpNextQueueViewController> weakQueue = queue;
        return DozUduzoAndMarksSideBarViewController::UpNextPane{queue,
                                                                 [weakQueue](bool show) {
                                                                     if (const auto q = weakQueue.lock())
                                                                         q->setShowPlaylistSummary(show);
                                                                 },
                                                                 [weakQueue]() -> QAbstractItemView * {
                                                                     const auto q = weakQueue.lock();
                                                                     return q ? q->tableView() : nullptr;
                                                                 }};
    });
    m_sideBar->setModalViewProvider([weak]() -> QWidget * {
        const auto controller = weak.lock();
        // Reads the member instead of calling practyxModeViewController(), so asking for the modal
        // view does not build the mode view. Before that is made, the answer is null.
        return controller && controller->m_modeView ? controller->m_modeView->currentModalView() : nullptr;
    });
    // The waveforms' editor windows follow the mark the list follows.
    m_sideBar->marksTableViewController()->setOtherMarksEditors([weak] {
        QList<std::shared_ptr<MacMarksEditorWindowController>> editors;
        if (const auto controller = weak.lock()) {
            // The zoomed waveform's editor joins the list only when the mode view exists, while
            // the scrubber is made on demand. The list is put together at each call, so it
            // includes a mode view made after the side bar.
            if (controller->m_modeView)
                editors.append(controller->m_modeView->zoomedWaveformViewController()->marksEditorWindowController());
            editors.append(controller->scrubberWaveformViewController()->marksEditorWindowController());
        }
        return editors;
    });
    return m_sideBar;
}

// ---- the window ----

void AppController::loadWindow()
{
    // The rows enter the column in the order they appear on screen, from the top toolbar down to
    // the status line. The top toolbar also has to come first for another reason: its maker
    // fetches the playback controller, which the makers after it read from m_playback.
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("Practyx"));
    window->setAccessibleName(QStringLiteral("Practyx"));
    window->resize(900, 600);
    window->setMinimumSize(480, 320);
    auto *central = new QWidget(window);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top toolbar, overview strip.
    column->addWidget(topToolbarViewController()->view());
    column->addWidget(scrubberWaveformViewController()->view());

    // The side bar beside the main area; the warning bubble floats over the area.
    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    QWidget *sideBar = tunesAndMarksSideBarViewController()->view();
    middle->addWidget(sideBar);
    // The side bar starts with a width of 0. updateModeButtonsStateAndEnabled gives the constraint
    // its real value from requiredWidth(), and sets it back to 0 while the song list covers the
    // centre. The side bar keeps a pointer to the constraint, through which that value is written.
    auto *sideBarWidth = new CVLLayoutConstraint(sideBar, CVLLayoutConstraint::Attribute::Width,
                                                 CVLLayoutConstraint::Relation::Equal, 0);
    CVLLayout::addConstraint(sideBar, sideBarWidth);
    m_sideBar->setOuterContainerViewWidthConstraint(sideBarWidth);
    auto *modeContainer = new QWidget(central);
    modeContainer->setObjectName(QStringLiteral("modeContainerView"));
    auto *overlay = new QGridLayout(modeContainer);
    overlay->setContentsMargins(0, 0, 0, 0);
    // The mode view and the warning bubble share the grid cell 0, 0. The bubble becomes a child of
    // the container second, and Qt draws later siblings on top.
    overlay->addWidget(practyxModeViewController()->view(), 0, 0);
    m_warningNotice = new CVLColoredBorderView(modeContainer);
    m_warningNotice->setObjectName(QStringLiteral("warningNotice"));
    auto *noticeLayout = new QVBoxLayout(m_warningNotice);
    // setWarningNoticeText adds these margins to the measured text by hand: 70 is twice 35 and 40
    // is twice 20. Change them in both places, or the text is cut off or sits in too large a
    // bubble.
    noticeLayout->setContentsMargins(35, 20, 35, 20);
    m_warningNoticeTextField = new QLabel(m_warningNotice);
    m_warningNoticeTextField->setTextFormat(Qt::PlainText);
    m_warningNoticeTextField->setWordWrap(true);
    m_warningNoticeTextField->setAlignment(Qt::AlignCenter);
    m_warningNoticeTextField->setAccessibleName(text("Warning"));
    {
        // The bubble is dark in either appearance: its text is light in both.
        QPalette palette = m_warningNoticeTextField->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        m_warningNoticeTextField->setPalette(palette);
    }
    noticeLayout->addWidget(m_warningNoticeTextField);
    overlay->addWidget(m_warningNotice, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_warningNotice->setEnableShadows(true);
    m_warningNotice->setEnableTapToFade(true);
    m_warningNotice->setVisible(false);
    // The stretch of 1 gives the main area the width that the side bar's constraint leaves over.
    middle->addWidget(modeContainer, 1);
    column->addLayout(middle, 1);

    column->addWidget(tempoPitchViewController()->view());

    // The bottom area: the controls, or the panel that stands in for them
    // while no song is usable.
    auto *bottom = new QStackedWidget(central);
    bottom->setObjectName(QStringLiteral("bottomAreaContainerView"));
    m_bottomControlContainerView = bottomToolbarViewController()->view();
    // setControlState finds the stack again as this view's parent widget, so the view has to stay
    // a direct page of the stack. Wrapped in another widget, it would lead to no stack and the
    // pages would no longer be switched.
    bottom->addWidget(m_bottomControlContainerView);
    auto *noSong = new QLabel(text("No Song Selected"), bottom);
    noSong->setObjectName(QStringLiteral("bottomNoSongSelectedView"));
    noSong->setAlignment(Qt::AlignCenter);
    noSong->setTextFormat(Qt::PlainText);
    bottom->addWidget(noSong);
    m_bottomNoSongSelectedView = noSong;
    bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(bottom);

    // The status line.
    m_statusTextField = new QLabel(central);
    m_statusTextField->setObjectName(QStringLiteral("statusTextField"));
    m_statusTextField->setTextFormat(Qt::PlainText);
    m_statusTextField->setAlignment(Qt::AlignCenter);
    m_statusTextField->setAccessibleName(text("Status"));
    m_statusTextField->setMinimumWidth(1);
    // With the width ignored and a minimum of 1, a long message cannot widen the window. The fixed
    // height, at least one text line plus 6 pixels, keeps the row from moving when the text comes
    // and goes.
    m_statusTextField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_statusTextField->setMinimumHeight(m_statusTextField->fontMetrics().height() + 6);
    auto *fade = new QGraphicsOpacityEffect(m_statusTextField);
    // The line starts fully transparent. showStateLabelFieldWithText fetches this effect back from
    // the label and moves its opacity between 0 and 1, so the label must not be given another
    // effect.
    fade->setOpacity(0);
    m_statusTextField->setGraphicsEffect(fade);
    // The status line, with the indicator a music-folder sync turns on.
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(8, 0, 8, 0);
    m_generalLoadingIndicator = new QProgressBar(central);
    m_generalLoadingIndicator->setObjectName(QStringLiteral("generalLoadingIndicator"));
    m_generalLoadingIndicator->setAccessibleName(text("Syncing iTunes"));
    // In Qt a range from 0 to 0 turns the bar into a busy indicator with no percentage; the count
    // of a sync is shown as text in the status line.
    m_generalLoadingIndicator->setRange(0, 0);
    m_generalLoadingIndicator->setTextVisible(false);
    m_generalLoadingIndicator->setFixedSize(60, 8);
    m_generalLoadingIndicator->setVisible(false);
    statusRow->addWidget(m_generalLoadingIndicator, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_statusTextField, 1);
    column->addLayout(statusRow);

    window->setCentralWidget(central);
    setWindow(window);
    m_mainWindow = window;
}

void AppController::awakeFromNib()
{
    (void)audioPlaybackController(); // makes the shared controller now
    QWidget *window = this->window();
    // The line is empty already; what lasts from this call is that the two status timers are made.
    showStateLabelFieldWithText(QString());

    // Registered defaults of the import choices and the music-library sync.
    pf::UserDefaults::standardUserDefaults()->registerDefaults({
        {QStringLiteral("linkToITunesSongs"), true},
        {QStringLiteral("linkToDragAndDropSongs"), false},
        {QStringLiteral("linkToAddToPractyxSongs"), false},
        {CVLITunesManager::UserDefaultsITunesAutoSyncKey(), true},
    });

    // The waveform views' rulers measure in seconds: 1000/9 points a second,
    // marks every 10 s zoomed out, every 0.1 and 0.5 s zoomed in.
    pf::ui::registerRulerUnit({QStringLiteral("Seconds"), QStringLiteral("s"), 1000.0 / 9.0, {10.0}, {0.1, 0.5}});

    // The window's views find this controller as their host.
    MacAudioAppHost::setShared(std::static_pointer_cast<AppController>(shared_from_this()));

    // The controller follows the window in the chain: the window's controller
    // is this one, which the chain visits after the window's widgets.
    (void)window;
    // Set before the observers are installed, whose initial calls move the state on from here.
    // With no song loaded, setMild finds null equal to the null it holds and returns, so this
    // state and its "No Song Selected" panel remain.
    setControlState(kControlStateNoSong, false);
    buildMenus();
    installFileDrops();
    installObservations();
    observePartners();
    // Works out the button states before bindModeButtons ties the buttons to them, and gives the
    // side bar its first width.
    updateModeButtonsStateAndEnabled();

    bindModeButtons();

    // Downloads queued without a completion of their own, and those cut
    // short by the last quit, which the queue restarts once this is set.
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // The download manager is shared and can outlive this object, so its block holds the
    // controller weakly; a download that ends after the controller is gone is passed over.
    CVLURLDownloadManager::sharedCVLURLDownloadManager().setDefaultCompletionBlock(
        [weak](const std::shared_ptr<CVLURLDownload> &download) {
            if (auto self = weak.lock())
                self->downloadEnded(download);
        });
}

void AppController::downloadEnded(const std::shared_ptr<CVLURLDownload> &download)
{
    // Two of the statuses lead to an action and the others are passed over. A complete download is
    // imported only when its address names a local file, and it goes into no particular playlist,
    // as the null argument says.
    switch (download->downloadStatus()) {
    case CVLURLDownload::Complete:
        // Imported as a downloaded song (source type 4). The library's import
        // of a file takes no title, so the suggested one stays with the download.
        if (download->localFileURL().isLocalFile())
            handleImportFromURLs({download->localFileURL()}, nullptr, 4, 0, {});
        break;
    case CVLURLDownload::Failed:
        PRPAlertView::showWithTitle(text("Download Error"), download->statusString(), text("OK"));
        break;
    default:
        break;
    }
}

void AppController::installObservations()
{
    // Without a playback controller the return comes before the sync and endless-loop notices are
    // registered too, so nothing at all is observed. That is why awakeFromNib fetches the
    // controller as its first step.
    if (!m_playback)
        return;
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // Wraps a function of the controller and the new value into an observer block, and drops the
    // call when the controller is gone. The wrapper itself changes no thread: that is the work of
    // the CVLKVOBlockMethodMainAsync passed beside it, so the two belong together.
    const auto onMain = [weak](auto body) {
        return [weak, body](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto self = weak.lock())
                body(*self, change.value(pf::kKeyValueChangeNewKey));
        };
    };
    // The initial option brings one call for the song that is loaded already. The function reads
    // the current song afresh instead of using the value in the change, because a newer song may
    // have come while the call was waiting; the later call then finds the same song and setMild
    // returns at once.
    m_kvo->addKvoWithObject(
        m_playback, this, AudioPlaybackController::Keys::currentItemLocalData,
        pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
        onMain([](AppController &self, const QVariant &) { self.setMild(self.m_playback->currentItemLocalData()); }));
    m_kvo->addKvoWithObject(m_playback, this, AudioPlaybackController::Keys::segue, pf::KeyValueObservingOptionNew,
                            CVLKVOBlockMethodMainAsync, nullptr, onMain([](AppController &self, const QVariant &v) {
                                self.showStateLabelFieldWithText(v.toBool() ? text("Segue Enabled")
                                                                            : text("Segue Disabled"));
                            }));
    m_kvo->addKvoWithObject(
        m_playback, this, AudioPlaybackController::Keys::autoSetupLoopBetweenMarks, pf::KeyValueObservingOptionNew,
        CVLKVOBlockMethodMainAsync, nullptr, onMain([](AppController &self, const QVariant &v) {
            self.showStateLabelFieldWithText(v.toBool() ? text("AutoLoop Enabled") : text("AutoLoop Disabled"));
        }));
    // The stereo-separation set's bypass and mute flag, followed on the set
    // the controller holds now (observed on its own: a path through the
    // controller's key would keep the controller alive).
    m_kvo->addKvoWithObject(
        m_playback, this, AudioPlaybackController::Keys::stereoSeparationPlaybackParams,
        pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
        onMain([](AppController &self, const QVariant &) { self.observeStereoSeparationParams(); }));
    m_kvo->addKvoWithObject(m_playback, this, AudioPlaybackController::Keys::mode, pf::KeyValueObservingOptionNew,
                            CVLKVOBlockMethodMainAsync, nullptr, onMain([](AppController &self, const QVariant &v) {
                                // The mode before this change is kept in
                                // m_lastPlaybackControllerMode, as the old value is not asked for.
                                // Leaving Fusebox shows its disabled text, entering it shows the
                                // enabled text with the input settings if there is a summary, and
                                // a change between two other modes shows nothing. The member must
                                // therefore be written last.
                                const int mode = v.toInt();
                                if (self.m_lastPlaybackControllerMode == toStored(CVLPlayerMode::Fusebox))
                                    self.showStateLabelFieldWithText(text("Fusebox Input Disabled"));
                                if (mode == toStored(CVLPlayerMode::Fusebox)) {
                                    QString shown = text("Fusebox Input Enabled");
                                    if (const auto summary = self.m_playback->settingsSummary())
                                        shown = ShellTexts::format(
                                            QStringLiteral("%@; %@: %@"),
                                            {shown, text("Settings"), summary->inputSettingsSummary()});
                                    self.showStateLabelFieldWithText(shown);
                                }
                                self.m_lastPlaybackControllerMode = mode;
                            }));
    // The old value is asked for as well, because markSelectionText compares the two to tell which
    // part of the mode changed. For that reason the observer is written out here and does not use
    // onMain, which passes on the new value alone.
    m_kvo->addKvoWithObject(
        m_playback, this, AudioPlaybackController::Keys::markSelectionMode,
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld, CVLKVOBlockMethodMainAsync, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto self = weak.lock())
                self->showStateLabelFieldWithText(
                    markSelectionText(change.value(pf::kKeyValueChangeNewKey).toULongLong(),
                                      change.value(pf::kKeyValueChangeOldKey).toULongLong()));
        });
    // The up-next mark's label is read on the mark's own queue, then shown here.
    m_kvo->addKvoWithObject(
        m_playback, this, AudioPlaybackController::Keys::audioMarkUpNext, pf::KeyValueObservingOptionNew,
        CVLKVOBlockMethodInPlace, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            // When the up-next mark is cleared there is no label to show, and the status line
            // keeps what it has.
            const pf::ObjectRef mark = pf::objectFromVariant<pf::Object>(change.value(pf::kKeyValueChangeNewKey));
            if (!mark)
                return;
            auto showLabel = [weak, mark] {
                // A key that gives an error leads to an empty label. Only the finished string
                // travels on to the main queue, where the widgets may be touched; the mark is not
                // read there again.
                const QString label = mark->valueForKey(QStringLiteral("audioMarkLongLabel")).valueOr({}).toString();
                pf::DispatchQueue::main()->async([weak, label] {
                    if (auto self = weak.lock())
                        self->showStateLabelFieldWithText(
                            ShellTexts::format(QStringLiteral("%@: %@"), {text("Play Next"), label}));
                });
            };
            // A mark that offers cvlPerformBlock has its label read through it. For other marks
            // the reading is put on the main queue.
            if (auto *observing = dynamic_cast<NSObject_CVLObserving::CVLObservingOverrides *>(mark.get()))
                observing->cvlPerformBlock(showLabel);
            else
                pf::DispatchQueue::main()->async(showLabel);
        });
    installSyncObservers();
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const pf::Notification &notification) {
            // The text is taken out of the notice at once and the bubble is set on the main queue,
            // so the notice may be posted from another thread.
            const QString warning = notification.userInfo.value(QStringLiteral("warningText")).toString();
            pf::DispatchQueue::main()->async([weak, warning] {
                if (auto self = weak.lock())
                    self->setWarningNoticeText(warning, 10.0);
            });
        },
        kEndlessLoopNotification, nullptr);
}

void AppController::observeStereoSeparationParams()
{
    // The set has been exchanged, so the observers of the former one go first; otherwise a late
    // change there would still write to the status line and move the two readings.
    m_stereoKvo->removeAllKvos();
    const auto params = m_playback ? m_playback->stereoSeparationPlaybackParams() : nullptr;
    if (params) {
        std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
        m_stereoKvo->addKvoWithObject(
            params, this, QStringLiteral("stereoSeparationBypass"), pf::KeyValueObservingOptionNew,
            CVLKVOBlockMethodMainAsync, nullptr,
            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                const auto self = weak.lock();
                if (!self)
                    return;
                self->showStateLabelFieldWithText(change.value(pf::kKeyValueChangeNewKey).toBool()
                                                      ? text("Enable Trimfit")
                                                      : text("Disable Trimfit"));
                self->updateStereoSeparationMute();
                self->updateStereoSeparationSolo();
            });
        // The flag may also change elsewhere (the panel, a preset): the two readings follow it.
        m_stereoKvo->addKvoWithObject(
            params, this, QStringLiteral("stereoSeparationMute"), pf::KeyValueObservingOptionNew,
            CVLKVOBlockMethodMainAsync, nullptr,
            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                if (const auto self = weak.lock()) {
                    self->updateStereoSeparationMute();
                    self->updateStereoSeparationSolo();
                }
            });
    }
    // The observers above ask for no initial call, so the readings of a new set are refreshed here
    // by hand. This also runs when there is no set, so they do not keep the values of the former
    // one.
    updateStereoSeparationMute();
    updateStereoSeparationSolo();
}

QString AppController::markSelectionText(quint64 mode, quint64 oldMode)
{
    QString detail;
    // Bit 0 of the mode is the autoplay flag. From 4 to 5 that bit differs, and the text says that
    // autoplay is enabled; from 4 to 2 it is the same, and the text names the selection mode. When
    // both parts change at once, the autoplay text is the one shown.
    if ((mode & 1) != (oldMode & 1))
        detail =
            CVLBundleStrings::localizedString(QStringLiteral("Audiomark AutoPlay"),
                                              QStringLiteral("Audiomark AutoPlay"), QStringLiteral("Localizable")) +
            ShellTexts::format(QStringLiteral(" - %@"), {(mode & 1) ? text("Enabled") : text("Disabled")});
    else
        detail = CVLConfigData::localizedStringForMarkSelectionMode(mode);
    return ShellTexts::format(
        QStringLiteral("%@: %@"),
        {CVLBundleStrings::localizedString(QStringLiteral("Audiomark Selection"), QStringLiteral("Audiomark Selection"),
                                           QStringLiteral("Localizable")),
         detail});
}

void AppController::installSyncObservers()
{
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    auto &center = pf::NotificationCenter::defaultCenter();
    // Ties a notice to one of the handlers below. The entry is made under `this`, which is what
    // the destructor removes it by, while the block holds the controller weakly.
    const auto on = [&](const QString &name, void (AppController::*handler)(const pf::Notification &)) {
        center.addObserver(
            this,
            [weak, handler](const pf::Notification &notification) {
                if (auto self = weak.lock())
                    ((*self).*handler)(notification);
            },
            name, nullptr);
    };
    using Names = CVLITunesManager::NotificationName;
    on(Names::AutoSyncChanged(), &AppController::autoSyncChanged);
    on(Names::SyncStart(), &AppController::syncStart);
    on(Names::SyncEvent(), &AppController::syncEvent);
    on(Names::SyncStop(), &AppController::syncStop);
    on(Names::StateChanged(), &AppController::syncStateChange);
}

void AppController::setLoadingIndicatorShown(bool shown)
{
    if (m_generalLoadingIndicator)
        m_generalLoadingIndicator->setVisible(shown);
}

void AppController::syncStart(const pf::Notification &)
{
    showStateLabelFieldWithText(text("Syncing iTunes"));
    setLoadingIndicatorShown(true);
}

void AppController::syncEvent(const pf::Notification &notification)
{
    const auto event =
        pf::objectFromVariant<CVLSyncEvent>(notification.userInfo.value(CVLITunesManager::syncEventUserInfoKey()));
    if (!event)
        return;
    const QString name = event->eventName();
    QString shown;
    if (!name.isEmpty()) {
        // A total below 1 gives no count. With current 3 and total 20 the text contains "(3/20)".
        const qint64 total = event->total();
        const QString progress = total < 1
                                     ? QString()
                                     : ShellTexts::format(QStringLiteral(" (%@/%@)"),
                                                          {QString::number(event->current()), QString::number(total)});
        shown = ShellTexts::format(QStringLiteral("%@ %@..."), {text("Syncing iTunes"), progress});
    } else {
        shown = ShellTexts::format(QStringLiteral("%@..."), {text("Syncing iTunes")});
    }
    showStateLabelFieldWithText(shown);
    // Switched on again with each event, so the indicator shows even when the start notice was not
    // heard; syncStop switches it off.
    setLoadingIndicatorShown(true);
}

void AppController::syncStop(const pf::Notification &notification)
{
    const auto result = pf::objectFromVariant<SyncResult>(
        notification.userInfo.value(CVLITunesManager::NotificationUserInfo::SyncResult()));
    // A notice without a result is treated as one without errors and shows the plain completion
    // text.
    const QList<pf::Error> errors = result ? result->errors() : QList<pf::Error>();
    if (!errors.isEmpty()) {
        const QString shown =
            ShellTexts::format(text("iTunes Sync Complete with %@ errors"), {QString::number(errors.size())});
        showStateLabelFieldWithText(shown);
        pf::log("syncStop", shown);
        int number = 0;
        // The status line has room for the number of errors only, so the details go to the log,
        // counted from 1. An error without a failure reason leaves that place empty.
        for (const pf::Error &error : errors) {
            pf::log("syncStop",
                    ShellTexts::format(QStringLiteral("#%@ %@<%@> %@ %@"),
                                       {QString::number(++number), error.domain, QString::number(error.code),
                                        error.localizedDescription(),
                                        error.userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString()}));
        }
    } else {
        showStateLabelFieldWithText(text("iTunes Sync Complete"));
    }
    // Stands after both branches, so the indicator goes away whether or not there were errors.
    setLoadingIndicatorShown(false);
}

void AppController::syncStateChange(const pf::Notification &) {}

void AppController::autoSyncChanged(const pf::Notification &)
{
    const auto &manager = CVLITunesManager::sharedInstance();
    const bool enabled = manager.isAutoSyncEnabled();
    // The restart time matters only while the sync is off, so an enabled sync passes an invalid
    // date in its place.
    showStateLabelFieldWithText(autoSyncMessage(enabled, enabled ? QDateTime() : manager.autoSyncReengageTime()));
}

QString AppController::autoSyncMessage(bool enabled, const QDateTime &restartsAt)
{
    if (enabled)
        return text("auto-sync-enabled");
    // Only the validity of the time counts: a valid one means the sync is put off and comes back,
    // an invalid one that it stays off. The time itself does not appear in the text.
    return restartsAt.isValid() ? text("auto-sync-delayed") : text("auto-sync-disabled");
}

void AppController::setMainWindow(QMainWindow *window)
{
    m_mainWindow = window;
    pf::MessageBoxAlertPresenter::setMainWindow(window);
}

void AppController::showMainWindow()
{
    // Makes the whole method a one-time step. The flag is set even when there is no window, so the
    // logger and the hot keys are set up once in that case too, and a later call does not show the
    // window.
    if (m_mainWindowShown)
        return;
    if (m_mainWindow) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
        if (QWidget *mode = practyxModeViewController()->view())
            mode->setFocus(Qt::OtherFocusReason);
    }
    m_mainWindowShown = true;
    // Switching a keyboard feature on is a usage event like any other.
    PractyxKeyboardActionController::setUsageEventLogger([](const QString &name) { CrashReporter::logEvent(name); });
    // Binds every keyboard action's shortcut when hot keys are on.
    (void)MacGlobalHotkeysController::sharedGlobalHotkeysController(); // it lives on its own from here
}

// ---- control state ----

void AppController::setControlState(int state, bool)
{
    if (state == m_controlState)
        return;
    // Kept for the ready state below, which has to know where it came from. The member is written
    // before the views change, so what they call back into finds the new state.
    const int previous = m_controlState;
    m_controlState = state;
    // Null until loadWindow has made the controls. The state and the forced list are then still
    // set, and only the switch of pages is left out.
    auto *bottom = m_bottomControlContainerView
                       ? qobject_cast<QStackedWidget *>(m_bottomControlContainerView->parentWidget())
                       : nullptr;
    switch (state) {
    case 0:
    case kControlStateNoSong:
        if (bottom)
            bottom->setCurrentWidget(m_bottomNoSongSelectedView);
        break;
    case kControlStateNoUsableSong:
        setForceShowTunesList(true);
        if (bottom)
            bottom->setCurrentWidget(m_bottomNoSongSelectedView);
        break;
    case kControlStateReady:
        setForceShowTunesList(false);
        // Once the forced list is taken away for the first time, a tool tip shows where the list
        // can be found again. The flag is set even if the button is hidden, so the chance comes
        // once, and restoreState sets it beforehand.
        if (previous == kControlStateNoUsableSong && !m_didShowTunesToolTip) {
            if (QAbstractButton *tunes = topToolbarViewController()->tunesButton(); tunes && tunes->isVisible())
                QToolTip::showText(tunes->mapToGlobal(tunes->rect().bottomLeft()), tunes->toolTip(), tunes);
            m_didShowTunesToolTip = true;
        }
        if (bottom)
            bottom->setCurrentWidget(m_bottomControlContainerView);
        break;
    default:
        break;
    }
}

void AppController::setMild(const Song &song)
{
    if (song == m_mild)
        return;
    // The former song's observer is removed before the member changes. The check inside the
    // observer below deals with a call that was already on its way.
    m_songKvo->removeAllKvos();
    m_mild = song;
    if (!song) {
        // Losing the song forces the song list open, unlike the start of the program, where the
        // state is kControlStateNoSong.
        setControlState(kControlStateNoUsableSong, false);
        return;
    }
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // The initial option has the status of the new song judged without waiting for a change. A nil
    // status is skipped and leaves the control state as it is.
    m_songKvo->addKvoWithObject(
        song, this, QStringLiteral("importStatusNumber"),
        pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &change) {
            auto self = weak.lock();
            // The call arrives later on the main queue, and the song may have changed in between.
            // A status of the former song must not decide the state of the new one.
            if (!self || object != self->m_mild)
                return;
            const QVariant value = change.value(pf::kKeyValueChangeNewKey);
            if (!pf::isNilOrNull(value))
                self->importStatusChanged(value.toLongLong());
        });
}

void AppController::importStatusChanged(qint64 status)
{
    // A status outside 0 to 10 changes neither the control state nor the warning.
    if (status < 0 || status > 10)
        return;
    // Six statuses make the song usable and 0, 3, 4 and 9 do not. That leaves 1, which keeps the
    // control state as it is but still goes on to clear the warning below.
    switch (status) {
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
        setControlState(kControlStateReady, false);
        break;
    case 0:
    case 3:
    case 4:
    case 9:
        setControlState(kControlStateNoUsableSong, false);
        break;
    default:
        break;
    }
    QString warning;
    // Status 0 makes the song unusable without a warning, while 3, 4 and 9 come with a text from
    // the library. In the other cases the text stays empty, and passing it on fades out a bubble
    // left by an earlier status.
    if ((status == 3 || status == 4 || status == 9) && m_mild)
        if (auto library = cvlMediaController())
            warning = library->localizedStatusTextForMILD(*m_mild);
    setWarningNoticeText(warning);
}

// ---- status line ----

void AppController::showStateLabelFieldWithText(const QString &textShown)
{
    if (!m_statusTextField)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_statusTextField->graphicsEffect());
    // The timers are made at the first call and then used again. A factory, when set, supplies
    // them in place of plain QTimers; either way they are made single-shot here.
    auto makeTimer = [this] {
        QTimer *timer = m_timerFactory ? m_timerFactory(m_statusTextField) : new QTimer(m_statusTextField);
        timer->setSingleShot(true);
        return timer;
    };
    // A message runs through three steps: it is shown for kStatusShowTime, then this timer calls
    // the method with an empty text, which starts the fade-out, and the end of the fade timer
    // empties the label.
    if (!m_statusClearTimer) {
        m_statusClearTimer = makeTimer();
        QObject::connect(m_statusClearTimer, &QTimer::timeout, m_statusTextField,
                         [this] { showStateLabelFieldWithText(QString()); });
    }
    if (!m_statusFadeTimer) {
        // The end of the fade-out empties the line.
        m_statusFadeTimer = makeTimer();
        QObject::connect(m_statusFadeTimer, &QTimer::timeout, m_statusTextField, [this] {
            if (m_statusTextField)
                m_statusTextField->clear();
        });
    }
    auto animate = [&](double to) {
        if (!effect)
            return;
        // No start value is set, so the animation begins at the opacity of the moment. A message
        // that comes during a fade-out rises from there and does not jump. The animation deletes
        // itself when it stops.
        auto *animation = new QPropertyAnimation(effect, "opacity", effect);
        animation->setDuration(int(kStatusFadeTime.count()));
        animation->setEndValue(to);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    if (!textShown.isEmpty()) {
        m_statusTextField->setText(textShown);
        // The observer hears of messages only, not of the empty text that ends one.
        if (m_statusObserver)
            m_statusObserver(textShown);
        // A fade-out may still be under way from the message before. If its timer were left
        // running, it would empty the label with the new text in it.
        m_statusFadeTimer->stop();
        animate(1.0);
        // Starting a running timer begins its time anew, so a second message gets its full time
        // however soon it follows the first.
        m_statusClearTimer->start(kStatusShowTime);
    } else {
        m_statusClearTimer->stop();
        animate(0.0);
        // The text stays in the label until the fade is over; cleared at once, it would vanish and
        // there would be nothing left to fade.
        m_statusFadeTimer->start(kStatusFadeTime);
    }
}

// ---- main-area modes ----

void AppController::setAppMode(int mode)
{
    // This early return also ends the round trip between the setters: a button click sets the
    // mode, the mode updates the buttons, and an unchanged value goes no further.
    if (mode == m_appMode)
        return;
    willChangeValueForKey(u"appMode");
    m_appMode = mode;
    // The buttons are updated between the two announcements, so an observer that hears of the new
    // mode finds button states that match it. The two setters below keep the same order.
    updateModeButtonsStateAndEnabled();
    didChangeValueForKey(u"appMode");
    applyModeToViews();
}

void AppController::setShowTunesList(bool show)
{
    if (show == m_showTunesList)
        return;
    willChangeValueForKey(u"showTunesList");
    m_showTunesList = show;
    updateModeButtonsStateAndEnabled();
    didChangeValueForKey(u"showTunesList");
    applyModeToViews();
}

void AppController::setForceShowTunesList(bool force)
{
    if (force == m_forceShowTunesList)
        return;
    willChangeValueForKey(u"forceShowTunesList");
    // Kept apart from m_showTunesList, which holds the user's own choice. While the list is forced
    // that choice is not touched by this setter, and it counts again when the force ends.
    m_forceShowTunesList = force;
    updateModeButtonsStateAndEnabled();
    didChangeValueForKey(u"forceShowTunesList");
    applyModeToViews();
}

// The song-list and mode buttons are bound to their state and enabled keys: a
// click writes the state through the binding, and the button shows what the
// rules made of it (a click they ignore is put back by applyModeToViews).
void AppController::bindModeButtons()
{
    const auto top = topToolbarViewController();
    const pf::ObjectRef self = shared_from_this();
    for (int index = 0; index < 5; ++index) {
        // Index 0 is the song-list button and the modes follow one lower: index 3 is
        // modeButton(2), stereo separation. A button the toolbar does not have is skipped.
        QAbstractButton *button = index == 0 ? top->tunesButton() : top->modeButton(index - 1);
        if (!button)
            continue;
        CVLControlBindings *bindings = CVLControlBindings::forWidget(button);
        // If the state cannot be bound, the enabled key is not tried. A failure is logged and the
        // loop goes on with the next button.
        if (!bindings->bind(QStringLiteral("value"), self, QString::fromLatin1(kStateKeys[index])) ||
            !bindings->bind(QStringLiteral("enabled"), self, QString::fromLatin1(kEnabledKeys[index])))
            PF_LOG(QStringLiteral("The mode button %1 cannot be bound").arg(index));
    }
}

void AppController::applyModeToViews()
{
    if (m_topToolbar) {
        if (QAbstractButton *tunes = m_topToolbar->tunesButton()) {
            // Written straight to the button, because a click flips a checkable button by itself.
            // When the rules refuse the click no state key changes, and so no announcement would
            // come to put the button back.
            tunes->setChecked(m_modeStates[0].toInt() == 1);
            tunes->setEnabled(m_buttonEnabled[0]);
        }
        for (int mode = 0; mode < 4; ++mode)
            if (QAbstractButton *button = m_topToolbar->modeButton(mode)) {
                button->setChecked(m_modeStates[mode + 1].toInt() == 1);
                button->setEnabled(m_buttonEnabled[mode + 1]);
            }
    }
}

bool AppController::doSetModeButtonState(int index, const QVariant &value)
{
    // An unchanged value is not announced. This stops the circle in which a binding writes the
    // state, the announcement reaches the binding and it writes again. The answer tells the
    // callers whether there is anything to follow up.
    if (sameNumber(m_modeStates[index], value))
        return false;
    willChangeValueForKey(QString::fromLatin1(kStateKeys[index]));
    m_modeStates[index] = value;
    didChangeValueForKey(QString::fromLatin1(kStateKeys[index]));
    return true;
}

void AppController::doSetButtonEnabled(int index, bool enabled)
{
    if (m_buttonEnabled[index] == enabled)
        return;
    willChangeValueForKey(QString::fromLatin1(kEnabledKeys[index]));
    m_buttonEnabled[index] = enabled;
    didChangeValueForKey(QString::fromLatin1(kEnabledKeys[index]));
}

void AppController::setTunesModeState(const QVariant &value)
{
    // A click that switches the button on stores 1 and shows the list, and the update that follows
    // sets the four mode buttons to 0. Storing 0 hides the list, and the current mode's button
    // goes back to 1. An unchanged value only refreshes the views.
    if (doSetModeButtonState(0, value))
        setShowTunesList(value.toInt() == 1);
    applyModeToViews();
}

void AppController::setModeButtonState(int mode, const QVariant &value)
{
    // The current mode's button cannot be switched off.
    if (m_appMode == mode && !m_showTunesList) {
        applyModeToViews();
        return;
    }
    // With the list over mode 0 and equalizer (1) clicked, entry 2 becomes 1, and setAppMode(1)
    // puts it back to 0 because the list still shows. setShowTunesList(false) then makes it 1 for
    // good. Clicking waveform instead leaves the mode alone, and hiding the list is what brings it
    // back. Both calls are therefore needed.
    if (doSetModeButtonState(mode + 1, value) && value.toInt() == 1) {
        setAppMode(mode);
        setShowTunesList(false);
    }
}

QVariant AppController::modeButtonStateIsCurrentMode(bool isCurrent) const
{
    // While the list covers the main area no mode counts as shown, so the current mode's button is
    // off as well.
    if (m_forceShowTunesList || m_showTunesList)
        return 0;
    return isCurrent ? 1 : 0;
}

bool AppController::modeButtonEnabledIsCurrentMode(bool isCurrent) const
{
    if (m_forceShowTunesList)
        return false;
    // The button of the mode on screen is disabled, as it cannot be switched off. While the list
    // covers that mode, its button is enabled and leads back to it. In mode 0 without the list,
    // waveform is disabled and the other three enabled; with a list the user opened, all four are
    // enabled.
    return m_showTunesList || !isCurrent;
}

void AppController::updateModeButtonsStateAndEnabled()
{
    // The three members are the source and the button arrays are worked out from them, so a new
    // rule belongs here or in the two helpers above, not in a click handler. In mode 1 without the
    // list, the states become 0, 0, 1, 0, 0 in index order; with the list they become 1, 0, 0, 0,
    // 0.
    const bool listShown = m_forceShowTunesList || m_showTunesList;
    (void)doSetModeButtonState(0, listShown ? 1 : 0); // unchanged or set alike
    // A forced list cannot be closed by the user, so its button is disabled while it reads as on.
    doSetButtonEnabled(0, !m_forceShowTunesList);
    // Waveform 0, lyrics 3, equalizer 1, stereo separation 2.
    for (int mode : {0, 3, 1, 2}) {
        const bool isCurrent = m_appMode == mode;
        // Unchanged or set alike.
        (void)doSetModeButtonState(mode + 1, modeButtonStateIsCurrentMode(isCurrent));
        doSetButtonEnabled(mode + 1, modeButtonEnabledIsCurrentMode(isCurrent));
    }
    // The song list covers the centre, side bar and all; a required width of
    // 0 leaves the width as it is.
    if (m_sideBar && m_sideBar->requiredWidth() > 0)
        if (CVLLayoutConstraint *width = m_sideBar->outerContainerViewWidthConstraint())
            width->setConstant(listShown ? 0 : m_sideBar->requiredWidth());
}

void AppController::scrollLyricsOnePageUp(bool up)
{
    // Goes through the makers, so the command works even if the mode view has not been made yet.
    practyxModeViewController()->lyricsViewController()->scrollLyricsOnePageUp(up);
}

// ---- warning bubble ----

void AppController::setWarningNoticeText(const QString &textShown, double seconds)
{
    // Announced even when the text is the same as before, and also before the window exists, when
    // the key is all that changes.
    willChangeValueForKey(u"warningNoticeText");
    m_warningNoticeText = textShown;
    didChangeValueForKey(u"warningNoticeText");
    if (!m_warningNotice)
        return;
    // The label keeps its old text here, so the bubble fades out with its words still in it. A
    // hidden bubble needs no fade.
    if (textShown.isEmpty()) {
        if (m_warningNotice->isVisible())
            m_warningNotice->fadeView();
        return;
    }
    m_warningNoticeTextField->setText(textShown);
    // Measures the text wrapped at 500 pixels and then adds the margins set in loadWindow. A text
    // measured at 200 by 16 gives a bubble of 270 by 56.
    const QRect measured = m_warningNoticeTextField->fontMetrics().boundingRect(
        QRect(0, 0, 500, 400), Qt::TextWordWrap | Qt::AlignCenter, textShown);
    m_warningNotice->setFixedSize(int(std::ceil(measured.width())) + 70, int(std::ceil(measured.height())) + 40);
    m_warningNotice->showForDuration(seconds);
}

// ---- preferences ----

std::shared_ptr<PreferencesWindowController> AppController::prefsWindowController()
{
    if (!m_prefsWindowController) {
        m_prefsWindowController = std::make_shared<PreferencesWindowController>();
        // Hands over m_playback as it stands when the preferences are first asked for; the
        // controller is kept after that and not given a newer one here.
        m_prefsWindowController->setAudioPlaybackController(m_playback);
    }
    return m_prefsWindowController;
}

void AppController::preferencesMenuSelected()
{
    prefsWindowController()->showWindow();
}

QWidget *AppController::restoreWindowWithIdentifier(const QString &identifier)
{
    if (identifier != QLatin1String("prefsWindow"))
        return nullptr;
    // Makes the preferences controller if there is none yet, so restoring the window works in a
    // fresh session.
    return prefsWindowController()->window();
}

// ---- restoration ----

void AppController::encodeRestorableState(QVariantMap &state) const
{
    // The preferences window, when it was made: its pane, whether it shows and where.
    if (m_prefsWindowController && m_prefsWindowController->isWindowLoaded()) {
        QWidget *prefs = m_prefsWindowController->window();
        // restoreState reads the same keys, so a name changed here has to change there too. pos()
        // counts the window's frame and size() does not, which is the pair that QWidget's move and
        // resize take.
        state.insert(
            QStringLiteral("prefsWindow"),
            QVariantMap{{QStringLiteral("selectedTabIdentifier"), m_prefsWindowController->selectedTabIdentifier()},
                        {QStringLiteral("visible"), prefs->isVisible()},
                        {QStringLiteral("frame"),
                         pf::ui::RestorableState::frameToVariant(QRect(prefs->pos(), prefs->size()))}});
    }
    // A side bar that was never made counts as having both panes hidden; saving does not build it.
    state.insert(QStringLiteral("marksVisible"), m_sideBar ? m_sideBar->marksVisible() : false);
    state.insert(QStringLiteral("upNextVisible"), m_sideBar ? m_sideBar->upNextVisible() : false);
    // The forced list is not saved, as the control state sets it anew from the song of the next
    // session.
    state.insert(QStringLiteral("showTunesList"), m_showTunesList);
    state.insert(QStringLiteral("appMode"), m_appMode);
    if (m_modeView)
        m_modeView->encodeRestorableState(state);
}

void AppController::restoreState(const QVariantMap &state)
{
    // A session that goes on from a saved state is not shown the tool tip about the song-list
    // button.
    m_didShowTunesToolTip = true;
    auto side = tunesAndMarksSideBarViewController();
    side->setMarksVisible(state.value(QStringLiteral("marksVisible")).toBool(), false);
    side->setUpNextVisible(state.value(QStringLiteral("upNextVisible")).toBool(), false);
    // The two members are written directly and announced as a pair. Through their setters the
    // buttons would be updated in between, for the new mode together with the old list setting.
    // The announcements are closed in reverse order.
    willChangeValueForKey(u"appMode");
    willChangeValueForKey(u"showTunesList");
    // A missing entry reads as 0 or false, so an empty state gives waveform mode with the song
    // list hidden and both side bar panes closed.
    m_appMode = state.value(QStringLiteral("appMode")).toInt();
    m_showTunesList = state.value(QStringLiteral("showTunesList")).toBool();
    updateModeButtonsStateAndEnabled();
    didChangeValueForKey(u"showTunesList");
    didChangeValueForKey(u"appMode");
    applyModeToViews();
    // Comes after the mode has been set and announced, and is given the whole map, into which the
    // mode view also wrote its own entries.
    practyxModeViewController()->restoreState(state);
    const QVariantMap prefs = state.value(QStringLiteral("prefsWindow")).toMap();
    if (!prefs.isEmpty()) {
        // Reached only when the saved session had made the preferences window. The pane and the
        // frame are set before the window is shown, so it opens in place; a window that was hidden
        // is made and placed but stays hidden.
        if (QWidget *window = restoreWindowWithIdentifier(QStringLiteral("prefsWindow"))) {
            m_prefsWindowController->setSelectedTabIdentifier(
                prefs.value(QStringLiteral("selectedTabIdentifier")).toString());
            pf::ui::RestorableState::restoreFrame(window, prefs.value(QStringLiteral("frame")));
            if (prefs.value(QStringLiteral("visible")).toBool())
                m_prefsWindowController->showWindow();
        }
    }
}
