/*
 * Keeps one mode view, or the song list, on a stage and switches by comparing a wanted state with
 * the state last shown. Observed changes of the source and the public setters write the wanted
 * state, then run updateViewsForCurrentModeAnimated, which picks both views and the transition,
 * places the new view and records what is shown. Child controllers are made on first request and
 * kept, so the source must be set before the view loads and a factory before its child is asked
 * for. A view that leaves the stage loses its parent, which is how later updates tell that it is
 * off stage.
 */
#include "MacPractyxModeViewController.h"

#include "Assert.h"
#include "CVLMacUIView.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "MacLyricsViewController.h"
#include "MacModePanes.h"
#include "MacStereoSeparationModeChild.h"
#include "MacZoomedWaveformViewController.h"
#include "MainWindowViewsSupport.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QThread>

using NSView_CVLEnhancements::TransitionDirection;
using NSView_CVLEnhancements::TransitionType;

namespace modeview {

// loadView subscribes with this list and the destructor unsubscribes with it. A key added here
// also needs its own branch in observeValueForKeyPath, where anything but appMode is taken for a
// change of the list.
const QStringList kSourceKeys{QStringLiteral("appMode"), QStringLiteral("showTunesList"),
                              QStringLiteral("forceShowTunesList")};

// The layer-drawing stage the mode views sit on, so that transitions animate.
class Stage : public CVLMacUIView {
public:
    explicit Stage(QWidget *parent) : CVLMacUIView(parent)
    {
        setObjectName(QStringLiteral("modeViewStage"));
        // Qt does not clear the stage before a paint, so the stage's own drawing has to cover it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
};

} // namespace modeview

MacPractyxModeViewController::MacPractyxModeViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
}

MacPractyxModeViewController::~MacPractyxModeViewController()
{
    // Observers are added in loadView, so a controller whose view never loaded has none to remove;
    // a source that is already gone is skipped.
    if (const pf::ObjectRef source = isViewLoaded() ? m_source.lock() : nullptr)
        for (const QString &key : modeview::kSourceKeys)
            source->removeObserver(this, key, nullptr);
}

// Changes reported off the main thread are handled there.
void MacPractyxModeViewController::observeValueForKeyPath(const QString &keyPath, pf::Object * /*object*/,
                                                          const QVariantMap &change, void *)
{
    // The value is copied out and the controller held weakly: a handler waiting in the queue then
    // needs neither the caller's change map nor a living controller.
    const QVariant value = change.value(pf::kKeyValueChangeNewKey);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    auto apply = [weak, keyPath, value] {
        auto self = std::static_pointer_cast<MacPractyxModeViewController>(weak.lock());
        const pf::ObjectRef source = self ? self->m_source.lock() : nullptr;
        if (!source)
            return;
        // The mode comes from the change itself, but the list depends on two keys, so it is worked
        // out afresh from the source: forceShowTunesList going false leaves the list open while
        // showTunesList is still true.
        if (keyPath == QLatin1String("appMode"))
            self->setAppMode(value.toInt());
        else
            self->setShowTunesList(self->forceShowTunesList() ||
                                   source->valueForKey(QStringLiteral("showTunesList")).valueOr({}).toBool());
    };
    // On the main thread the change is applied before this call returns, so one fired during a
    // running update lands in the m_updating branch of updateViewsForCurrentModeAnimated.
    if (QThread::currentThread() == qApp->thread())
        apply();
    else
        pf::DispatchQueue::main()->async(std::move(apply));
}

// ---- children ----

void MacPractyxModeViewController::setModeSource(const pf::ObjectRef &source)
{
    // loadView subscribes to the source and reads its first values; a source set later would not
    // be followed, and the destructor would look for observers on the wrong object.
    PF_ASSERT(!isViewLoaded(), "the mode source is set before the view loads");
    m_source = source;
}

void MacPractyxModeViewController::setSongListFactory(ChildFactory factory)
{
    // The factory is consulted while the child is still null, so one set after that would have no
    // effect.
    PF_ASSERT(!m_songList, "the song list's factory comes before the song list");
    m_songListFactory = std::move(factory);
}

void MacPractyxModeViewController::setEqualizerChoiceFactory(ChildFactory factory)
{
    PF_ASSERT(!m_equalizer, "the equalizer pane's factory comes before the pane");
    m_equalizerFactory = std::move(factory);
}

void MacPractyxModeViewController::setStereoSeparationFactory(ChildFactory factory)
{
    PF_ASSERT(!m_stereo, "the stereo-separation pane's factory comes before the pane");
    m_stereoFactory = std::move(factory);
}

std::shared_ptr<MacZoomedWaveformViewController> MacPractyxModeViewController::zoomedWaveformViewController()
{
    // The app controller is handed over once, at creation, before a caller can ask for the view.
    if (!m_zoomed) {
        m_zoomed = std::make_shared<MacZoomedWaveformViewController>(audioPlaybackController());
        m_zoomed->setAppController(appController());
    }
    return m_zoomed;
}

std::shared_ptr<MacModeChild> MacPractyxModeViewController::equalizerChoiceViewController()
{
    // The result of a factory is used without a null check by the callers here, so a factory has
    // to return a child.
    if (!m_equalizer)
        m_equalizer = m_equalizerFactory ? m_equalizerFactory()
                                         : std::make_shared<MacEqualizerBypassPane>(audioPlaybackController());
    return m_equalizer;
}

std::shared_ptr<MacModeChild> MacPractyxModeViewController::stereoSeparationViewController()
{
    // Without a factory the pane is a MacStereoSeparationModeChild, not the bypass pane of
    // MacModePanes.h.
    if (!m_stereo)
        m_stereo = m_stereoFactory ? m_stereoFactory()
                                   : std::make_shared<MacStereoSeparationModeChild>(audioPlaybackController());
    return m_stereo;
}

std::shared_ptr<MacLyricsViewController> MacPractyxModeViewController::lyricsViewController()
{
    if (!m_lyrics) {
        m_lyrics = std::make_shared<MacLyricsViewController>(audioPlaybackController());
        m_lyrics->setAppController(appController());
    }
    return m_lyrics;
}

std::shared_ptr<MacModeChild> MacPractyxModeViewController::songListController()
{
    if (!m_songList)
        m_songList = m_songListFactory ? m_songListFactory() : std::make_shared<MacSongListPlaceholder>();
    return m_songList;
}

QWidget *MacPractyxModeViewController::modalViewForAppMode(int mode)
{
    // Asking for a view makes its controller. A number outside 0 to 3 gives null, on which
    // doUpdateViews leaves the screen and the shown state as they are.
    switch (mode) {
    case 0:
        return zoomedWaveformViewController()->view();
    case 1:
        return equalizerChoiceViewController()->modeView();
    case 2:
        return stereoSeparationViewController()->modeView();
    case 3:
        return lyricsViewController()->view();
    default:
        return nullptr;
    }
}

// ---- loading ----

void MacPractyxModeViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("modeView"));
    view->setFocusPolicy(Qt::StrongFocus);
    view->setAccessibleName(MainWindowViewsSupport::text("Main Area"));
    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new modeview::Stage(view), 0, 0);
}

void MacPractyxModeViewController::loadView()
{
    // Must come first: the update at the end of this method looks for the stage below view().
    MacAudioBaseViewController::loadView();
    m_animationDuration = 0;
    // Observed directly: an observation object would hold the window
    // controller, which holds this one.
    if (const pf::ObjectRef source = m_source.lock()) {
        // A key that cannot be observed is logged and loading goes on; its current value is still
        // read below.
        for (const QString &key : modeview::kSourceKeys)
            if (const pf::Status added = source->addObserver(this, key, pf::KeyValueObservingOptionNew, nullptr);
                !added.ok())
                pf::log("loadView", QStringLiteral("Cannot follow %1").arg(key));
        // Read after subscribing, so that a change in between is not missed. A key that cannot be
        // read counts as false, or as mode 0.
        m_showTunesList =
            forceShowTunesList() || source->valueForKey(QStringLiteral("showTunesList")).valueOr({}).toBool();
        m_appMode = source->valueForKey(QStringLiteral("appMode")).valueOr({}).toInt();
    }
    // So that the first update always switches.
    m_prevShowTunesList = false;
    // With mode 0 wanted the shown mode becomes 1, so the two differ. The first update therefore
    // also makes the child of that other mode, whose view is dropped as outgoing when it has no
    // parent.
    m_prevAppMode = m_appMode == 0 ? 1 : 0;
    updateViewsForCurrentModeAnimated(false);
    m_animationDuration = kAnimationDuration;
}

bool MacPractyxModeViewController::forceShowTunesList() const
{
    const pf::ObjectRef source = m_source.lock();
    return source && source->valueForKey(QStringLiteral("forceShowTunesList")).valueOr({}).toBool();
}

// ---- the wanted state ----

void MacPractyxModeViewController::setAppMode(int mode)
{
    // The wanted mode is stored even when the update has to wait, and the queued update then reads
    // the newest one. The source is not written back.
    m_appMode = mode;
    updateViewsForCurrentModeAnimated(true);
}

void MacPractyxModeViewController::setShowTunesList(bool show)
{
    setShowTunesList(show, !forceShowTunesList());
}

void MacPractyxModeViewController::setShowTunesList(bool show, bool animated)
{
    m_showTunesList = show;
    updateViewsForCurrentModeAnimated(animated);
}

// ---- updating ----

// The platform's lock would deadlock on an update started inside an update;
// here the inner one waits for the outer one to end and then runs once.
void MacPractyxModeViewController::updateViewsForCurrentModeAnimated(bool animated)
{
    if (m_updating) {
        // The first request made during an update queues one task; later ones merge into it, and a
        // single animated request makes the whole update animated. False followed by true thus
        // runs once, animated.
        const bool first = !m_pendingUpdate;
        m_pendingUpdate = m_pendingUpdate.value_or(false) || animated;
        if (first) {
            std::weak_ptr<pf::Object> weak = weak_from_this();
            pf::DispatchQueue::main()->async([weak] {
                auto self = std::static_pointer_cast<MacPractyxModeViewController>(weak.lock());
                if (!self || !self->m_pendingUpdate)
                    return;
                const bool pendingAnimated = *self->m_pendingUpdate;
                // Cleared before the update runs, so that a request made inside that update can
                // queue a new task.
                self->m_pendingUpdate.reset();
                self->updateViewsForCurrentModeAnimated(pendingAnimated);
            });
        }
        return;
    }
    m_updating = true;
    doUpdateViews(animated);
    m_updating = false;
}

bool MacPractyxModeViewController::chooseViews(const Wanted &wanted, QWidget *&incoming, QWidget *&outgoing,
                                               Transition &transition)
{
    // A change of the list outranks a change of mode. If the mode goes from 0 to 2 under the open
    // list, the shown mode becomes 2 at once, and closing the list reveals mode 2 with no push.
    if (wanted.showTunesList == m_prevShowTunesList) {
        // Under the list a new mode is only remembered; it shows when the list goes.
        if (wanted.showTunesList) {
            m_prevAppMode = wanted.appMode;
            return false;
        }
        if (wanted.appMode == m_prevAppMode)
            return false;
        incoming = modalViewForAppMode(wanted.appMode);
        outgoing = modalViewForAppMode(m_prevAppMode);
        transition.type = TransitionType::Push;
        // From mode 1 to 3 the new view enters from the right, from 3 to 0 from the left.
        transition.direction =
            m_prevAppMode < wanted.appMode ? TransitionDirection::FromRight : TransitionDirection::FromLeft;
    } else if (wanted.showTunesList) {
        // The list is brought up to date before its view is placed; the mode views get no such
        // call here.
        songListController()->refresh();
        incoming = songListController()->modeView();
        outgoing = modalViewForAppMode(m_prevAppMode);
        transition.type = TransitionType::MoveIn;
        transition.direction = TransitionDirection::FromTop;
    } else {
        incoming = modalViewForAppMode(wanted.appMode);
        outgoing = songListController()->modeView();
        transition.type = TransitionType::Reveal;
        transition.direction = TransitionDirection::FromBottom;
    }
    return true;
}

// The wanted state is read once: what an observation changes meanwhile is
// the next update's business.
void MacPractyxModeViewController::doUpdateViews(bool animated)
{
    const Wanted wanted{m_showTunesList, m_appMode};
    // The duration is still 0 while loadView runs, so the first view appears without animation, as
    // does any change while the list is forced open.
    bool animate = animated && m_animationDuration > 0 && !forceShowTunesList();
    QWidget *incoming = nullptr, *outgoing = nullptr;
    Transition transition{TransitionType::Push, TransitionDirection::FromRight, false};
    if (!chooseViews(wanted, incoming, outgoing, transition))
        return;
    // A view without a parent is not on stage and has nothing to leave.
    if (outgoing && !outgoing->parentWidget())
        outgoing = nullptr;
    // Returning before the shown state is recorded keeps the difference, so the next update tries
    // the switch again.
    if (!incoming || incoming == outgoing)
        return;
    // Recorded before the transition starts, so that callbacks run from it already find the new
    // state.
    m_prevShowTunesList = wanted.showTunesList;
    m_prevAppMode = wanted.appMode;
    animate = animate && outgoing;
    transition.animated = animate;
    runTransition(incoming, outgoing, transition);
    // Asks m_zoomed directly because the accessor would make the controller; the waveform hears of
    // its coming or going only if its view exists.
    if (m_zoomed && m_zoomed->isViewLoaded()) {
        QWidget *waveform = m_zoomed->view();
        if (outgoing == waveform)
            m_zoomed->hideWaveFormViewAnimated(animate);
        if (incoming == waveform)
            m_zoomed->showWaveFormViewAnimated(animate);
    }
    if (invalidateRestorableState)
        invalidateRestorableState();
}

void MacPractyxModeViewController::runTransition(QWidget *incoming, QWidget *outgoing, const Transition &transition)
{
    QWidget *stage = view()->findChild<modeview::Stage *>();
    // Takes the focus away from the outgoing view before that view is hidden.
    view()->setFocus(Qt::OtherFocusReason);
    NSView_CVLEnhancements::addAutoLayoutSubview(stage, incoming);
    incoming->hide();
    // Set before the transition starts: the end handler of an earlier transition that is still
    // running compares its views with this one.
    m_currentModalView = incoming;
    if (transitionStarted)
        transitionStarted(transition);
    if (!transition.animated) {
        incoming->show();
        if (outgoing) {
            outgoing->hide();
            // Off the stage the widget no longer belongs to it, and its null parent marks it as
            // not shown for doUpdateViews.
            outgoing->setParent(nullptr);
        }
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Guarded pointers, because any of the three widgets may be destroyed before the animation
    // ends.
    QPointer<QWidget> from(outgoing), to(incoming), onStage(stage);
    NSView_CVLEnhancements::transitionWithType(
        transition.type, outgoing, incoming, transition.direction, m_animationDuration, [weak, from, to, onStage] {
            auto self = std::static_pointer_cast<MacPractyxModeViewController>(weak.lock());
            if (!self)
                return;
            // A view that came back on stage meanwhile stays.
            if (from && from != self->m_currentModalView)
                from->setParent(nullptr);
            // Covers a switch made during the animation. Going 0 to 1 and back to 0, the first
            // handler finds the waveform current although it was the one leaving: it stays, and is
            // placed and shown again.
            if (QWidget *current = self->m_currentModalView; current && current != to && onStage) {
                NSView_CVLEnhancements::addAutoLayoutSubview(onStage, current);
                current->show();
            }
        });
}

// ---- restoration ----

QList<std::shared_ptr<MacModeChild>> MacPractyxModeViewController::viewControllersToRestore()
{
    // Makes both children if they do not exist yet, unlike encodeRestorableState.
    return {songListController(), equalizerChoiceViewController()};
}

// Only children that were made have a state to keep: saving the window's
// state makes none (making the song list reads the library).
void MacPractyxModeViewController::encodeRestorableState(QVariantMap &state)
{
    // The two key names must match those read in restoreState, or the kept state is ignored.
    if (m_songList) {
        QVariantMap songList;
        m_songList->encodeRestorableState(songList);
        state.insert(QStringLiteral("libraryBrowser"), songList);
    }
    if (m_equalizer) {
        QVariantMap equalizer;
        m_equalizer->encodeRestorableState(equalizer);
        state.insert(QStringLiteral("equalizerChoice"), equalizer);
    }
}

// A child gets only a state that was kept for it; anything else leaves it as
// it is (restoring a song list from nothing would move its selection).
void MacPractyxModeViewController::restoreState(const QVariantMap &state)
{
    // A missing key gives an invalid QVariant, which fails the map test below, so its child is not
    // even made.
    const QVariant songList = state.value(QStringLiteral("libraryBrowser"));
    const QVariant equalizer = state.value(QStringLiteral("equalizerChoice"));
    if (songList.typeId() == QMetaType::QVariantMap)
        songListController()->restoreState(songList.toMap());
    if (equalizer.typeId() == QMetaType::QVariantMap)
        equalizerChoiceViewController()->restoreState(equalizer.toMap());
}
