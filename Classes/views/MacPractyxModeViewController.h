#pragma once
// The centre of the main window: one of four mode views chosen by the
// window controller's "appMode" (0 the zoomed waveform, 1 the equalizers,
// 2 stereo separation, 3 the lyrics), or the song list over them while
// "showTunesList" (or "forceShowTunesList") is set. Every change is animated
// by a transition: the list moves in from the top and is revealed away from
// the bottom, modes push from the right going up and from the left going down.
//
// The song list and the equalizer and stereo-separation panes come from
// controllers above or beside this folder; the window controller hands in
// their factories. Until it does, the two panes are the least ones of
// MacModePanes.h and the list is an empty placeholder. Main thread only.
#include "MacAudioBaseViewController.h"
#include "NSView_CVLEnhancements.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MacLyricsViewController;
class MacZoomedWaveformViewController;
class QWidget;

// A child controller the mode view places: its view, a refresh before it is
// shown, and its part of the window's restorable state.
class MacModeChild {
public:
    virtual ~MacModeChild();
    virtual QWidget *modeView() = 0;
    virtual void refresh() {}
    virtual void encodeRestorableState(QVariantMap & /*state*/) {}
    virtual void restoreState(const QVariantMap & /*state*/) {}
};

class MacPractyxModeViewController : public MacAudioBaseViewController {
public:
    using ChildFactory = std::function<std::shared_ptr<MacModeChild>()>;
    using TransitionType = NSView_CVLEnhancements::TransitionType;
    using TransitionDirection = NSView_CVLEnhancements::TransitionDirection;
    struct Transition {
        TransitionType type;
        TransitionDirection direction;
        bool animated;
        bool operator==(const Transition &) const = default;
    };
    static constexpr double kAnimationDuration = 0.2;

    explicit MacPractyxModeViewController(Playback playback);
    ~MacPractyxModeViewController() override;

    // The object whose "appMode", "showTunesList" and "forceShowTunesList"
    // the view follows (the window controller, which owns this one: held
    // weakly); set before the view loads.
    void setModeSource(const pf::ObjectRef &source);
    // Each before its child is first asked for.
    void setSongListFactory(ChildFactory factory);
    void setEqualizerChoiceFactory(ChildFactory factory);
    void setStereoSeparationFactory(ChildFactory factory);

    // ---- wanted and shown state ----
    [[nodiscard]] int appMode() const { return m_appMode; }
    void setAppMode(int mode);
    [[nodiscard]] bool showTunesList() const { return m_showTunesList; }
    // Animated unless the list is forced open.
    void setShowTunesList(bool show);
    void setShowTunesList(bool show, bool animated);
    [[nodiscard]] int prevAppMode() const { return m_prevAppMode; }
    [[nodiscard]] bool prevShowTunesList() const { return m_prevShowTunesList; }
    [[nodiscard]] QWidget *currentModalView() const { return m_currentModalView; }
    [[nodiscard]] double animationDuration() const { return m_animationDuration; }

    // ---- the children, made on first use ----
    std::shared_ptr<MacZoomedWaveformViewController> zoomedWaveformViewController();
    std::shared_ptr<MacModeChild> equalizerChoiceViewController();
    std::shared_ptr<MacModeChild> stereoSeparationViewController();
    std::shared_ptr<MacLyricsViewController> lyricsViewController();
    // The lyrics controller when it was made, else none.
    [[nodiscard]] std::shared_ptr<MacLyricsViewController> madeLyricsViewController() const { return m_lyrics; }
    std::shared_ptr<MacModeChild> songListController();
    // The view of a mode (its controller made on demand); none outside 0–3.
    QWidget *modalViewForAppMode(int mode);

    // Brings the screen to the wanted state. An update asked while one runs
    // (an observation firing inside it) is remembered and run once, queued on
    // the main queue, after the running one.
    void updateViewsForCurrentModeAnimated(bool animated);

    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

    // ---- restoration ----
    QList<std::shared_ptr<MacModeChild>> viewControllersToRestore();
    void encodeRestorableState(QVariantMap &state);
    void restoreState(const QVariantMap &state);

    // Told of each transition begun; and asked to save the window's state again.
    std::function<void(const Transition &)> transitionStarted;
    std::function<void()> invalidateRestorableState;

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    bool forceShowTunesList() const;
    void doUpdateViews(bool animated);
    // Chooses the views and the transition; false when nothing changes on screen.
    struct Wanted {
        bool showTunesList;
        int appMode;
    };
    bool chooseViews(const Wanted &wanted, QWidget *&incoming, QWidget *&outgoing, Transition &transition);
    void runTransition(QWidget *incoming, QWidget *outgoing, const Transition &transition);

    pf::WeakObjectRef m_source;
    ChildFactory m_songListFactory, m_equalizerFactory, m_stereoFactory;
    int m_appMode = 0;
    bool m_showTunesList = false;
    int m_prevAppMode = 0;
    bool m_prevShowTunesList = false;
    QPointer<QWidget> m_currentModalView;
    double m_animationDuration = 0;
    bool m_updating = false;
    std::optional<bool> m_pendingUpdate;

    std::shared_ptr<MacZoomedWaveformViewController> m_zoomed;
    std::shared_ptr<MacModeChild> m_equalizer, m_stereo, m_songList;
    std::shared_ptr<MacLyricsViewController> m_lyrics;
};
