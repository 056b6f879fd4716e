#pragma once
// The base of the main window's view controllers. It keeps the way to the
// playback controller and the main window's controller, and turns changes of
// the playback controller, of the current song and of the equalizers into
// closures that always run on the main thread ("bridges"). A subclass
// installs only the bridges it needs by setting their blocks, normally in
// its loadView after calling the base; setting a block starts the
// observation behind it, clearing it stops it.
//
// Deliveries never hold the controller across a thread hop, and each bridge
// carries a generation number: a delivery queued before its block was
// cleared or replaced (or before the song changed) is dropped on arrival.
// Main thread only, except where the observations report.
#include "Controllers.h"
#include "NotificationCenter.h"
#include "Object.h"

#include <QString>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class AudioPlaybackController;
class CVLConfigData;
class CVLKeyValueObserver;
class CVLMediaItemLocalData;
class CVLNotificationManager;
class QMenu;

// What the views ask of the main window's controller, which lies above them:
// the menus it fills and the commands it answers. The shell's controller
// implements it and registers itself; tests put in their own.
class MacAudioAppHost {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    virtual ~MacAudioAppHost();

    // Runs one of the window's commands ("addMarkMenuSelected:", ...); answers
    // whether anyone handled it.
    virtual bool performAppAction(const QString &action, const QVariant &sender) = 0;
    // One item per loop type (tag = type, the current one checked) sending `action`.
    virtual void addLoopTypeMenuItemsToMenu(QMenu *menu, const QString &action) = 0;
    virtual void updateLoopTypeMenuItemsInMenu(QMenu *menu) = 0;
    virtual void updateInputDeviceMenu(QMenu *menu) = 0;
    virtual void updateOutputDeviceMenu(QMenu *menu) = 0;
    virtual void updateInputLatencyMenu(QMenu *menu) = 0;
    virtual void updateEqualizerPresetMenu(QMenu *menu, bool inputMenu) = 0;
    // Selects a pane of the preferences window once it shows: "playback" or "durations".
    virtual void showPreferencesPane(const QString &pane) = 0;
    virtual bool hideStereoSeparationForMacVersion() const { return false; }
    // The Get Info window on one song.
    virtual void showGetInfoForSongs(const QList<Song> &songs, int selectedIndex) = 0;
    // The object the mode buttons bind to (its "...ModeState" and "...ButtonEnabled" keys).
    virtual pf::ObjectRef modeStateObject() = 0;

    // The host the views find when none was given to them (held weakly).
    static void setShared(const std::weak_ptr<MacAudioAppHost> &host);
    static std::shared_ptr<MacAudioAppHost> shared();
};

class MacAudioBaseViewController : public pf::ui::ViewController {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    using Playback = std::shared_ptr<AudioPlaybackController>;
    template <class... Args>
    using Block = std::shared_ptr<const std::function<void(MacAudioBaseViewController &, Args...)>>;
    // Wraps a closure as a block; blocks compare by identity, so setting the
    // same block again is no change.
    template <class... Args, class F> static Block<Args...> makeBlock(F f)
    {
        return std::make_shared<const std::function<void(MacAudioBaseViewController &, Args...)>>(std::move(f));
    }

    using PositionBlock = Block<double>;
    using PlayheadActionBlock = Block<quint64, double>;
    using DoubleBlock = Block<double>;
    using BoolBlock = Block<bool>;
    using IntBlock = Block<int>;
    using IndexBlock = Block<qint64>;
    using SongBlock = Block<const Song &>;
    using ImportStatusBlock = Block<const Song &, int, float>;

    // The shared playback controller, taken on first use.
    MacAudioBaseViewController();
    // The given one; none means none (a window shown before the library opens).
    explicit MacAudioBaseViewController(Playback playback);
    ~MacAudioBaseViewController() override;

    // ---- shortcuts ----
    Playback audioPlaybackController();
    void setAudioPlaybackController(const Playback &playback) { m_playback = playback; }
    std::shared_ptr<MacAudioAppHost> appController();
    void setAppController(const std::shared_ptr<MacAudioAppHost> &host) { m_appController = host; }
    std::shared_ptr<CVLConfigData> cd() const { return m_cd; }
    void setCd(const std::shared_ptr<CVLConfigData> &config) { m_cd = config; }
    // Sends a command to the main window's controller.
    bool sendAppAction(const QString &action, const QVariant &sender = {});

    // ---- the song the song bridges observe ----
    Song mild() const { return m_mild; }
    void setMild(const Song &song);

    bool didSetView() const { return m_didSetView; }
    bool didLoadView() const { return m_didLoadView; }
    // Replaces the view; after loading, the notifications are registered again.
    void setView(QWidget *view);
    bool viewIsVisible() const { return m_viewIsVisible; }
    virtual void setViewIsVisible(bool visible) { m_viewIsVisible = visible; }
    CVLNotificationManager *notificationManager() const { return m_notificationManager.get(); }

    // ---- bridges ----
    PositionBlock mediaItemCurrentPositionChangeBlock() const { return m_positionBlock; }
    void setMediaItemCurrentPositionChangeBlock(PositionBlock block);
    PlayheadActionBlock playheadActionChangedBlock() const { return m_playheadBlock; }
    void setPlayheadActionChangedBlock(PlayheadActionBlock block);
    DoubleBlock loopPositionAChangedBlock() const { return m_loopABlock; }
    void setLoopPositionAChangedBlock(DoubleBlock block);
    DoubleBlock loopPositionBChangedBlock() const { return m_loopBBlock; }
    void setLoopPositionBChangedBlock(DoubleBlock block);
    BoolBlock loopEnabledChangedBlock() const { return m_loopEnabledBlock; }
    void setLoopEnabledChangedBlock(BoolBlock block);
    IntBlock audioPlaybackControllerModeChangedBlock() const { return m_modeBlock; }
    void setAudioPlaybackControllerModeChangedBlock(IntBlock block);
    IndexBlock currentItemIndexChangedBlock() const { return m_indexBlock; }
    void setCurrentItemIndexChangedBlock(IndexBlock block);
    ImportStatusBlock mediaItemLocalDataImportStatusChangedBlock() const { return m_importBlock; }
    void setMediaItemLocalDataImportStatusChangedBlock(ImportStatusBlock block);
    BoolBlock segueEnabledChangeBlock() const { return m_segueBlock; }
    void setSegueEnabledChangeBlock(BoolBlock block);
    BoolBlock eqEnabledChangeBlock() const { return m_eqBlock; }
    void setEqEnabledChangeBlock(BoolBlock block);
    SongBlock mediaItemLocalDataChangedBlock() const { return m_songChangedBlock; }
    void setMediaItemLocalDataChangedBlock(SongBlock block) { m_songChangedBlock = std::move(block); }

    // The handlers of the two notifications behind the last two bridges.
    void currentItemLocalDataChanged();
    void eqEnabledNotification();

protected:
    // Sets a plain widget as the view, lets the subclass fill it
    // (buildWidgets), then registers the notifications; subclasses install
    // their bridges after calling it.
    void loadView() override;
    virtual void buildWidgets(QWidget * /*view*/) {}
    // Hooks run at each registration and before each deregistration of the
    // controller's notifications; empty here.
    virtual void registerNotificationsForWeakSelf(pf::NotificationCenter & /*center*/) {}
    virtual void deregisterNotificationsForParentSelf(pf::NotificationCenter & /*center*/) {}

private:
    enum Bridge { Position, Playhead, LoopA, LoopB, LoopEnabled, Mode, Index, Import, Segue, Eq, BridgeCount };
    using Generations = std::array<std::atomic<quint64>, BridgeCount>;
    // One observation of a playback controller's key shared by the bridges of
    // every view on it; defined beside the delivery.
    class FanOut;
    void installPlaybackBridge(Bridge bridge, bool present);
    void registerMediaItemLocalDataImportStatusChanged();
    void deregisterMediaItemLocalDataImportStatusChanged();
    void setupNotificationsIfReady();
    void setupNotifications();

    Playback m_playback;
    bool m_takesSharedPlayback = false;
    std::weak_ptr<MacAudioAppHost> m_appController;
    std::shared_ptr<CVLConfigData> m_cd;
    Song m_mild;
    std::shared_ptr<CVLNotificationManager> m_notificationManager;
    bool m_didSetView = false;
    bool m_didLoadView = false;
    bool m_viewIsVisible = false;
    // Shared with the deliveries, which never hold the controller off the main thread.
    std::shared_ptr<Generations> m_generations = std::make_shared<Generations>();
    std::array<std::shared_ptr<CVLKeyValueObserver>, BridgeCount> m_kvos; // the song bridges'
    std::array<std::shared_ptr<FanOut>, BridgeCount> m_fanOuts;           // the playback bridges'

    std::shared_ptr<CVLKeyValueObserver> m_importProgressKvo;

    PositionBlock m_positionBlock;
    PlayheadActionBlock m_playheadBlock;
    DoubleBlock m_loopABlock, m_loopBBlock;
    BoolBlock m_loopEnabledBlock;
    IntBlock m_modeBlock;
    IndexBlock m_indexBlock;
    ImportStatusBlock m_importBlock;
    BoolBlock m_segueBlock;
    BoolBlock m_eqBlock;
    SongBlock m_songChangedBlock;
    bool m_eqObserving = false;
};
