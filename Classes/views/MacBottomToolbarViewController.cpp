/*
 * Builds the strip of mark, transport and loop controls and wires its buttons to the player. The
 * strip creates each panel's controller on first request, hands it the playback and app
 * controllers, and lays the panel's view out in a container of its own. In the mark and transport
 * panels, clicks go down to the playback controller or out as app actions, while state comes back
 * through key observers whose blocks re-read the player and restyle the buttons. The blocks and
 * click handlers hold weak references, so these controllers have to be owned by shared pointers
 * before their views are loaded. Alt-clicks are recognised by a small event filter that records
 * the modifiers of the latest press or release.
 */
#include "MacBottomToolbarViewController.h"

#include "AudioPlaybackController.h"
#include "BasicLoopPanelViewController.h"
#include "CVLConfigData.h"
#include "CVLKeyValueObserver.h"
#include "MainWindowViewsSupport.h"
#include "PractyxMacButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

using MainWindowViewsSupport::glyphButton;
using MainWindowViewsSupport::text;

// ---- click modifiers ----

ButtonClickModifiers::ButtonClickModifiers(QAbstractButton *button) : QObject(button)
{
    // This name is the key altHeldOn searches by, so the two strings have to stay equal.
    setObjectName(QStringLiteral("clickModifiers"));
    // A filter sees an event before the button handles it, so the modifiers are already stored
    // when the button emits clicked.
    button->installEventFilter(this);
}

// Keeps the modifiers of the latest mouse or key event and passes every event on. A mouse click is
// emitted during the release, so the release decides: Alt pressed after the mouse button went down
// still counts, and Alt let go before the release does not.
bool ButtonClickModifiers::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        m_modifiers = static_cast<QMouseEvent *>(event)->modifiers();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        m_modifiers = static_cast<QKeyEvent *>(event)->modifiers();
        break;
    default:
        break;
    }
    // False lets the button go on to process the event; true would swallow it and the button would
    // stop responding to presses.
    return false;
}

// Answers from the recorder attached to the button. A null button, or one that was given no
// recorder, counts as Alt not held.
bool ButtonClickModifiers::altHeldOn(const QAbstractButton *button)
{
    if (!button)
        return false;
    // The recorder is created with the button as its parent, so searching the direct children is
    // enough and cannot pick up a recorder belonging to a nested widget.
    auto *recorder =
        button->findChild<ButtonClickModifiers *>(QStringLiteral("clickModifiers"), Qt::FindDirectChildrenOnly);
    return recorder && recorder->altHeld();
}

// ---- transport ----

TunesNavigationViewController::TunesNavigationViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
}

TunesNavigationViewController::~TunesNavigationViewController()
{
    // Either observer may be null, because loadView registers nothing when there is no playback
    // controller.
    for (auto *kvo : {&m_repeatPlaybackStartPointKvo, &m_playButtonStateKvo})
        if (*kvo)
            (*kvo)->removeObservation();
}

// Creates the five buttons, the play button's menu and the connections. The panel is the context
// object of the connections, so Qt drops them when the panel is destroyed.
void TunesNavigationViewController::buildWidgets(QWidget *panel)
{
    panel->setObjectName(QStringLiteral("TunesNavigationViewController"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_rewindButton = glyphButton(panel, QStringLiteral("labelRewind"), "rewindButton", text("Previous Song"));
    m_replayButton = glyphButton(panel, QStringLiteral("labelReplay"), "replayButton", text("Jump Backward"));
    m_playButton = glyphButton(panel, QStringLiteral("labelPlay"), "playButton", text("Play or Pause"));
    m_forwardButton = glyphButton(panel, QStringLiteral("labelSkip"), "forwardButton", text("Jump Forward"));
    m_nextSongButton = glyphButton(panel, QStringLiteral("labelForward"), "nextSongButton", text("Next Song"));
    m_playButton->setMinimumSize(44, 28);
    // No pointer is kept: the play button owns the recorder as its child, and playButtonPressed
    // finds it again through altHeldOn.
    new ButtonClickModifiers(m_playButton);
    // This order is the order on screen: previous song, jump backward, play, jump forward, next
    // song.
    for (PractyxMacButton *button : {m_rewindButton.data(), m_replayButton.data(), m_playButton.data(),
                                     m_forwardButton.data(), m_nextSongButton.data()})
        row->addWidget(button);

    // Play's menu: right-click (or the context-menu key) on the button.
    m_playMenu = new QMenu(panel);
    m_playMenu->setObjectName(QStringLiteral("playMenu"));
    // The handlers lock this weak reference on each call. A strong one would let the widgets keep
    // the controller alive; with this, a click that arrives after the controller is gone does
    // nothing.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<TunesNavigationViewController>(weak.lock()); };
    m_playMenu->addAction(text("Delayed Play"), panel, [self] {
        if (auto s = self())
            s->delayedPlayMenuItemSelected();
    });
    m_playMenu->addAction(text("Fade In/Out"), panel, [self] {
        if (auto s = self())
            s->fadeInOrOutMenuItemSelected();
    });
    m_playMenu->addSeparator();
    m_playMenu->addAction(text("Playback Preferences…"), panel, [self] {
        if (auto s = self())
            s->playbackPreferencesMenuItemSelected({});
    });
    m_playMenu->addAction(text("Durations Preferences…"), panel, [self] {
        if (auto s = self())
            s->durationsPreferencesMenuItemSelected({});
    });
    // With this policy Qt emits customContextMenuRequested instead of handling the request itself.
    // The point arrives in the button's own coordinates, hence the mapping to global ones before
    // the popup.
    m_playButton->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_playButton, &QWidget::customContextMenuRequested, panel, [this](const QPoint &at) {
        if (m_playMenu && m_playButton)
            m_playMenu->popup(m_playButton->mapToGlobal(at));
    });

    QObject::connect(m_playButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->playButtonPressed({});
    });
    QObject::connect(m_replayButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->previousButtonPressed();
    });
    // The handler names do not match the button names: the forward button jumps ahead through
    // nextButtonPressed, while the next-song button changes the item through forwardButtonPressed.
    // The replay and rewind buttons are crossed in the same way with previousButtonPressed and
    // rewindButtonPressed.
    QObject::connect(m_forwardButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->nextButtonPressed();
    });
    QObject::connect(m_rewindButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->rewindButtonPressed();
    });
    QObject::connect(m_nextSongButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->forwardButtonPressed();
    });
}

void TunesNavigationViewController::loadView()
{
    // The base goes first because both updates below work on the buttons; they return without
    // effect while the buttons are missing.
    MacAudioBaseViewController::loadView();
    updatePlaybackButtons();
    updateButtonsForTranscribeMode();
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // Wraps an update method in the four-argument block the observer expects. The arguments are
    // ignored because the updates read the current value from the player, so a late or repeated
    // notification still leaves the buttons showing the present state.
    auto on = [weak](void (TunesNavigationViewController::*update)()) {
        return [weak, update](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto s = std::static_pointer_cast<TunesNavigationViewController>(weak.lock()))
                ((*s).*update)();
        };
    };
    m_repeatPlaybackStartPointKvo = CVLKeyValueObserver::addKvoWithObject(
        playback, this, AudioPlaybackController::Keys::repeatPlaybackStartPoint, 0, CVLKVOBlockMethodMainAsync, nullptr,
        on(&TunesNavigationViewController::updateButtonsForTranscribeMode));
    m_playButtonStateKvo = CVLKeyValueObserver::addKvoWithObject(
        playback, this, AudioPlaybackController::Keys::playButtonState, 0, CVLKVOBlockMethodMainAsync, nullptr,
        on(&TunesNavigationViewController::updatePlaybackButtons));
}

// Returns the delay in whole seconds, rounded down: 5.9 gives 5 and 0.4 gives 0. Without a
// configuration it is 5; a negative, infinite or NaN setting gives 0.
double TunesNavigationViewController::delayForDelayedPlay() const
{
    const auto config = cd();
    double seconds = 5;
    // The block writes to the local variable by reference, so it has to have finished before the
    // checks below read the value.
    if (config)
        config->cvlPerformBlockAndWait([&] { seconds = config->delayedPlaybackTimeAsInterval(); });
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return std::floor(seconds);
}

void TunesNavigationViewController::playButtonPressed(const QVariant &)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Alt starts a delayed play whatever the player is doing. A running player is paused first, so
    // the sound stops for the length of the delay.
    if (ButtonClickModifiers::altHeldOn(m_playButton)) {
        if (playback->isPlaying())
            playback->pause();
        playback->playWithDelay(delayForDelayedPlay());
        return;
    }
    playback->playOrStop();
}

void TunesNavigationViewController::previousButtonPressed()
{
    if (auto p = audioPlaybackController())
        p->jumpBackwardOrPlayAtPoint();
}

void TunesNavigationViewController::nextButtonPressed()
{
    if (auto p = audioPlaybackController())
        p->jumpForwardOrMoveAndPlay();
}

void TunesNavigationViewController::rewindButtonPressed()
{
    if (auto p = audioPlaybackController())
        (void)p->previousItem(); // the end of a list that does not restart needs no answer here
}

void TunesNavigationViewController::forwardButtonPressed()
{
    if (auto p = audioPlaybackController())
        p->nextItem();
}

// Unlike an Alt-click, this leaves the delay and the handling of a running player to the playback
// controller; delayForDelayedPlay is not consulted.
void TunesNavigationViewController::delayedPlayMenuItemSelected()
{
    if (auto p = audioPlaybackController())
        p->delayPlayButtonAction();
}

void TunesNavigationViewController::fadeInOrOutMenuItemSelected()
{
    if (auto p = audioPlaybackController())
        p->fadeInOrOut();
}

// Sends the action that opens the preferences first and selects the pane afterwards, and that only
// if the action returned true and an app controller exists.
void TunesNavigationViewController::playbackPreferencesMenuItemSelected(const QVariant &sender)
{
    if (sendAppAction(QStringLiteral("preferencesMenuSelected:"), sender))
        if (auto host = appController())
            host->showPreferencesPane(QStringLiteral("playback"));
}

void TunesNavigationViewController::durationsPreferencesMenuItemSelected(const QVariant &sender)
{
    if (sendAppAction(QStringLiteral("preferencesMenuSelected:"), sender))
        if (auto host = appController())
            host->showPreferencesPane(QStringLiteral("durations"));
}

// Maps the player's button state to glyphs, insets, the on or off state and the enabled flag. It
// changes nothing while the button or the playback controller is missing.
void TunesNavigationViewController::updatePlaybackButtons()
{
    PractyxMacButton *button = m_playButton;
    const auto playback = audioPlaybackController();
    if (!button || !playback)
        return;
    const int state = playback->playButtonState();
    QString defaultLabel = QStringLiteral("labelPlay"), onLabel = QStringLiteral("labelPlay");
    int buttonState = 0;
    int leftInset = 0;
    // States 3 and 4 show the transcribe glyph, off, with a left inset of 1. States 7 and 8 are on
    // with the play label's "on" glyph, and 9 is on with the fade-out glyph. Any other state, 0
    // included, shows the plain play glyph, off.
    switch (state) {
    case 3:
    case 4:
        defaultLabel = QStringLiteral("labelTranscribePlay");
        leftInset = 1;
        break;
    case 7:
    case 8:
        buttonState = 1;
        break;
    case 9:
        onLabel = QStringLiteral("labelPauseFadeout");
        buttonState = 1;
        break;
    default:
        break;
    }
    // The lookup returns a default and an "on" glyph for each label, and the unwanted one lands in
    // the spare variable. For state 7 both glyphs come from the play label. For state 9 the last
    // lookup overwrites the "on" glyph, so it has to stay after the other two.
    ImageDrawFunction defaultGlyph = nullptr, onGlyph = nullptr, unused = nullptr;
    // Only the glyphs are wanted.
    (void)PractyxMacButton::getDrawingFunctionForLabelType(defaultLabel, &defaultGlyph, &unused, nullptr, nullptr);
    (void)PractyxMacButton::getDrawingFunctionForLabelType(onLabel, &unused, &onGlyph, nullptr, nullptr);
    // The state 9 "on" glyph is the fade-out glyph's own default drawing.
    // The glyph alone.
    if (state == 9)
        (void)PractyxMacButton::getDrawingFunctionForLabelType(onLabel, &onGlyph, nullptr, nullptr, nullptr);
    // Each property is written only on a change: an unchanged state causes no redraw.
    if (button->defaultImageDrawFunction() != defaultGlyph)
        button->setDefaultImageDrawFunction(defaultGlyph);
    if (button->onImageDrawFunction() != onGlyph)
        button->setOnImageDrawFunction(onGlyph);
    // An inset that was never set arrives as an invalid variant and counts as different, so the
    // first pass writes it even where the wanted value is 0.
    const auto setInset = [](const QVariant &current, int value, auto setter) {
        if (!current.isValid() || current.toDouble() != value)
            setter(QVariant(double(value)));
    };
    setInset(button->leftInset(), leftInset, [button](const QVariant &v) { button->setLeftInset(v); });
    setInset(button->rightInset(), 0, [button](const QVariant &v) { button->setRightInset(v); });
    setInset(button->topInset(), 1, [button](const QVariant &v) { button->setTopInset(v); });
    setInset(button->bottomInset(), 0, [button](const QVariant &v) { button->setBottomInset(v); });
    if (button->state() != buttonState)
        button->setState(buttonState);
    // State 0 is the one state that disables the button.
    if (button->isEnabled() != (state != 0))
        button->setEnabled(state != 0);
}

// Changes only the labels of the two jump buttons. Their click handlers call the same player
// methods in both modes.
void TunesNavigationViewController::updateButtonsForTranscribeMode()
{
    const auto playback = audioPlaybackController();
    if (!playback || !m_forwardButton || !m_replayButton)
        return;
    const bool transcribe = playback->repeatPlaybackStartPoint();
    m_forwardButton->setPractyxButtonLabelType(transcribe ? QStringLiteral("labelTranscribeSkip")
                                                          : QStringLiteral("labelSkip"));
    m_replayButton->setPractyxButtonLabelType(transcribe ? QStringLiteral("labelTranscribeReplay")
                                                         : QStringLiteral("labelReplay"));
}

// ---- marks ----

MarkNavigationPanelViewController::MarkNavigationPanelViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
}

MarkNavigationPanelViewController::~MarkNavigationPanelViewController()
{
    // Null when the view was never loaded or was loaded without a playback controller.
    if (m_canDeleteMarkKvo)
        m_canDeleteMarkKvo->removeObservation();
}

void MarkNavigationPanelViewController::buildWidgets(QWidget *panel)
{
    panel->setObjectName(QStringLiteral("MarkNavigationPanelViewController"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_prevMarkButton = glyphButton(panel, QStringLiteral("labelPrevMark"), "prevMarkButton", text("Previous Mark"));
    m_addMarkButton =
        glyphButton(panel, QStringLiteral("labelToggleAddDeleteMark"), "addMarkButton", text("Add or Delete Mark"));
    m_nextMarkButton = glyphButton(panel, QStringLiteral("labelNextMark"), "nextMarkButton", text("Next Mark"));
    // Lets addMarkButtonPressed tell an Alt-click, which adds a mark and opens it for editing,
    // from a plain one.
    new ButtonClickModifiers(m_addMarkButton);
    row->addWidget(m_prevMarkButton);
    row->addWidget(m_addMarkButton);
    row->addWidget(m_nextMarkButton);
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<MarkNavigationPanelViewController>(weak.lock()); };
    QObject::connect(m_prevMarkButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->prevMarkButtonPressed();
    });
    QObject::connect(m_addMarkButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->addMarkButtonPressed({});
    });
    QObject::connect(m_nextMarkButton, &QAbstractButton::clicked, panel, [self] {
        if (auto s = self())
            s->nextMarkButtonPressed();
    });
}

void MarkNavigationPanelViewController::loadView()
{
    MacAudioBaseViewController::loadView();
    // Sets the button once directly, so it matches the player before the first change is reported.
    updateMarkButton();
    if (const auto playback = audioPlaybackController()) {
        const std::weak_ptr<pf::Object> weak = weak_from_this();
        m_canDeleteMarkKvo = CVLKeyValueObserver::addKvoWithObject(
            playback, this, AudioPlaybackController::Keys::canDeleteMark, 0, CVLKVOBlockMethodMainAsync, nullptr,
            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                if (auto s = std::static_pointer_cast<MarkNavigationPanelViewController>(weak.lock()))
                    s->updateMarkButton();
            });
    }
}

// State 1 stands for delete and 0 for add, the same test addMarkButtonPressed uses to choose its
// action, so the button's face and its effect agree.
void MarkNavigationPanelViewController::updateMarkButton()
{
    const auto playback = audioPlaybackController();
    if (m_addMarkButton && playback)
        m_addMarkButton->setState(playback->canDeleteMark() ? 1 : 0);
}

void MarkNavigationPanelViewController::addMarkButtonPressed(const QVariant &sender)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Deleting wins over Alt.
    if (playback->canDeleteMark())
        (void)sendAppAction(QStringLiteral("deleteMarkMenuSelected:"), sender); // the app handles these
    else if (ButtonClickModifiers::altHeldOn(m_addMarkButton))
        (void)sendAppAction(QStringLiteral("addMarkAndEditMenuSelected:"), sender);
    else
        (void)sendAppAction(QStringLiteral("addMarkMenuSelected:"), sender);
    // Brings the button in line with the player straight away, without waiting for the observer,
    // and also when the action changed nothing.
    updateMarkButton();
}

void MarkNavigationPanelViewController::prevMarkButtonPressed()
{
    if (auto p = audioPlaybackController())
        p->skipToPreviousAudioMark(false);
}

void MarkNavigationPanelViewController::nextMarkButtonPressed()
{
    if (auto p = audioPlaybackController())
        p->skipToNextAudioMark(false);
}

// ---- the strip ----

MacBottomToolbarViewController::MacBottomToolbarViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
}

// Creates the controller on the first call and returns the same one afterwards. This method passes
// on the playback and app controllers at creation only, so the strip needs both before the first
// call.
std::shared_ptr<TunesNavigationViewController> MacBottomToolbarViewController::tunesNavigationViewController()
{
    if (!m_tunes) {
        m_tunes = std::make_shared<TunesNavigationViewController>(audioPlaybackController());
        m_tunes->setAppController(appController());
    }
    return m_tunes;
}

std::shared_ptr<MarkNavigationPanelViewController> MacBottomToolbarViewController::markNavigationPanelViewController()
{
    if (!m_marks) {
        m_marks = std::make_shared<MarkNavigationPanelViewController>(audioPlaybackController());
        m_marks->setAppController(appController());
    }
    return m_marks;
}

// Follows the same create-once pattern as the other two panels, with the same need for the
// controllers to be set beforehand.
std::shared_ptr<BasicLoopPanelViewController> MacBottomToolbarViewController::basicLoopPanelViewController()
{
    if (!m_loop) {
        m_loop = std::make_shared<BasicLoopPanelViewController>(audioPlaybackController());
        m_loop->setAppController(appController());
    }
    return m_loop;
}

QAbstractButton *MacBottomToolbarViewController::playButton()
{
    // The play button comes into being when the transport panel's view is built, which happens
    // while the strip lays itself out, so the strip is loaded before the button is asked for.
    loadViewIfNeeded();
    return tunesNavigationViewController()->playButton();
}

// Lays out three empty containers first and fills them afterwards, which lets the order on screen
// differ from the order in which the panels are built.
void MacBottomToolbarViewController::buildWidgets(QWidget *bar)
{
    bar->setObjectName(QStringLiteral("bottomToolbar"));
    bar->setAccessibleName(text("Transport"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(12);
    m_markContainer = new QWidget(bar);
    m_markContainer->setObjectName(QStringLiteral("markNavigationPanelContainerView"));
    m_loopContainer = new QWidget(bar);
    m_loopContainer->setObjectName(QStringLiteral("basicLoopPanelContainerView"));
    m_tunesContainer = new QWidget(bar);
    m_tunesContainer->setObjectName(QStringLiteral("tunesNavigationContainerView"));
    // Marks at the left, transport in the middle, the loop at the right; the
    // Tab order follows.
    row->addWidget(m_markContainer);
    // The two stretches have equal weight and share the spare width: 100 spare points put 50 on
    // each side of the transport. It therefore sits at the exact centre of the bar only when the
    // mark and loop panels are equally wide.
    row->addStretch(1);
    row->addWidget(m_tunesContainer);
    row->addStretch(1);
    row->addWidget(m_loopContainer);
    // The panels go in mark, loop, transport order.
    // Pinned by a layout, so each container takes its panel's size.
    const auto pin = [](QWidget *container, QWidget *panel) {
        // Adding the panel to the container's layout also makes the container its Qt parent. The
        // controllers stay with the strip, which holds them in its shared pointers.
        auto *fill = new QHBoxLayout(container);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(panel);
    };
    // Asking for a view builds the panel, so these calls are what create the buttons used below.
    pin(m_markContainer, markNavigationPanelViewController()->view());
    pin(m_loopContainer, basicLoopPanelViewController()->view());
    pin(m_tunesContainer, tunesNavigationViewController()->view());
    // This has to follow the pinning: the two buttons do not exist before their views are built,
    // and Qt needs both widgets in the same window to link them in the Tab order.
    QWidget::setTabOrder(markNavigationPanelViewController()->nextMarkButton(),
                         tunesNavigationViewController()->rewindButton());
    // The fixed vertical policy holds the bar at its natural height, so extra window height goes
    // to the views around it.
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
