/*
 * Runs the row of loop buttons. Clicks become calls on the playback controller or named actions
 * sent to the app, through weak references that do nothing once this controller is gone. loadView
 * has the base load the view and then adds the loop type menu and the block for loop on and off,
 * while registerNotificationsForWeakSelf observes four more playback keys. Both routes end in the
 * update methods, which read the model's present value, not the click or the reported change, and
 * leave the button alone when it or the model is missing.
 */
#include "BasicLoopPanelViewController.h"

#include "AudioPlaybackController.h"
#include "CVLKeyValueObserver.h"
#include "MacBottomToolbarViewController.h"
#include "MainWindowViewsSupport.h"
#include "PractyxMacButton.h"

#include <QHBoxLayout>
#include <QMenu>

using MainWindowViewsSupport::glyphButton;
using MainWindowViewsSupport::text;

BasicLoopPanelViewController::BasicLoopPanelViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
    // The Loop menu's "A/B to the playhead" and "clear" reach these through the chain.
    setActionHandler(QStringLiteral("loopAButtonPressed:"), [this](const QVariant &s) { loopAButtonPressed(s); });
    // These names must match what the menus send, colon included.
    setActionHandler(QStringLiteral("loopBButtonPressed:"), [this](const QVariant &s) { loopBButtonPressed(s); });
    setActionHandler(QStringLiteral("loopXButtonPressed:"), [this](const QVariant &s) { loopXButtonPressed(s); });
}

BasicLoopPanelViewController::~BasicLoopPanelViewController()
{
    // Null when observing never began or has already been ended by
    // deregisterNotificationsForParentSelf.
    if (m_stateKvo)
        m_stateKvo->removeObservation();
}

// Makes the buttons, connects their clicks and builds the two settings menus. The loop type menu
// waits for loadView, and the states shown come later from the update methods.
void BasicLoopPanelViewController::buildWidgets(QWidget *panel)
{
    panel->setObjectName(QStringLiteral("BasicLoopPanelViewController"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_loopAButton = glyphButton(panel, QStringLiteral("labelA"), "loopAButton", text("Set Loop Start A"));
    m_loopBButton = glyphButton(panel, QStringLiteral("labelB"), "loopBButton", text("Set Loop End B"));
    m_loopXButton = glyphButton(panel, QStringLiteral("labelX"), "loopXButton", text("Clear Loop"));
    m_loopTypeButton = glyphButton(panel, QStringLiteral("labelLoop"), "loopTypeButton", text("Loop On or Off"));
    m_loopAddMarkButton = glyphButton(panel, QStringLiteral("labelToggleAddDeleteLoopMark"), "loopAddMarkButton",
                                      text("Add or Delete Loop Mark"));
    m_intervalTrainerButton =
        glyphButton(panel, QStringLiteral("labelStepper"), "intervalTrainerButton", text("Loop Trainer On or Off"));
    m_loopDelayButton = glyphButton(panel, QStringLiteral("labelDelay"), "loopDelayButton", text("Loop Delay"));
    // The two switches show whether they are on, to the eye (the on bezel and
    // the lit glyph) and to assistive technology (checked or not).
    for (PractyxMacButton *toggle : {m_loopTypeButton.data(), m_intervalTrainerButton.data()}) {
        toggle->setCheckable(true);
        toggle->setEnableDrawingOfBezelOnState(true);
    }
    // loopAddMarkButtonPressed asks altHeldOn about this same button to tell a plain click from
    // one with Alt held.
    new ButtonClickModifiers(m_loopAddMarkButton);
    for (PractyxMacButton *b :
         {m_loopAButton.data(), m_loopBButton.data(), m_loopXButton.data(), m_loopTypeButton.data(),
          m_loopAddMarkButton.data(), m_intervalTrainerButton.data(), m_loopDelayButton.data()})
        row->addWidget(b);

    // The panel's connections can outlast this controller, so they hold it weakly. The controller
    // must be owned by a shared_ptr; otherwise lock() gives null and the clicks do nothing.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // The strong pointer returned keeps the controller alive for the length of one handler call.
    auto self = [weak] { return std::static_pointer_cast<BasicLoopPanelViewController>(weak.lock()); };
    // Connects a button to a member function without arguments. The panel is the context, so the
    // connection ends when the panel is destroyed.
    const auto onClick = [panel, self](QAbstractButton *button, void (BasicLoopPanelViewController::*press)()) {
        QObject::connect(button, &QAbstractButton::clicked, panel, [self, press] {
            if (auto s = self())
                ((*s).*press)();
        });
    };
    // The same for handlers that also serve as named actions or pass a sender on; a click gives
    // them an empty QVariant.
    const auto onClickWithSender = [panel, self](QAbstractButton *button,
                                                 void (BasicLoopPanelViewController::*press)(const QVariant &)) {
        QObject::connect(button, &QAbstractButton::clicked, panel, [self, press] {
            if (auto s = self())
                ((*s).*press)(QVariant());
        });
    };
    onClickWithSender(m_loopAButton, &BasicLoopPanelViewController::loopAButtonPressed);
    onClickWithSender(m_loopBButton, &BasicLoopPanelViewController::loopBButtonPressed);
    onClickWithSender(m_loopXButton, &BasicLoopPanelViewController::loopXButtonPressed);
    onClick(m_loopTypeButton, &BasicLoopPanelViewController::loopTypeButtonPressed);
    onClickWithSender(m_loopAddMarkButton, &BasicLoopPanelViewController::loopAddMarkButtonPressed);
    onClick(m_intervalTrainerButton, &BasicLoopPanelViewController::intervalTrainerButtonPressed);
    onClick(m_loopDelayButton, &BasicLoopPanelViewController::loopDelayButtonPressed);

    // The trainer's and the delay's menus open on a right click.
    m_trainerMenu = new QMenu(panel);
    // The empty braces pass an invalid QVariant as sender, which the handler forwards with the app
    // action.
    m_intervalTrainerMenuItem = m_trainerMenu->addAction(text("Loop Trainer Settings…"), panel, [self] {
        if (auto s = self())
            s->intervalTrainerMenuItemSelected({});
    });
    m_delayMenu = new QMenu(panel);
    m_loopDelayPrefsMenuItem = m_delayMenu->addAction(text("Loop Delay Preferences…"), panel, [self] {
        if (auto s = self())
            s->loopDelayPrefsMenuItemSelected({});
    });
    // Gives a button its right-click menu. The QPointers turn null if the button or menu is
    // destroyed first, and a disabled button opens nothing.
    const auto attach = [panel](PractyxMacButton *button, QMenu *menu) {
        // Without this policy Qt does not emit customContextMenuRequested.
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        QPointer<PractyxMacButton> b = button;
        QPointer<QMenu> m = menu;
        QObject::connect(button, &QWidget::customContextMenuRequested, panel, [b, m](const QPoint &at) {
            // The signal's point is relative to the button, while popup needs screen coordinates.
            if (b && m && b->isEnabled())
                m->popup(b->mapToGlobal(at));
        });
        button->setShowDropMenuOnHover(true);
    };
    attach(m_intervalTrainerButton, m_trainerMenu);
    attach(m_loopDelayButton, m_delayMenu);
}

void BasicLoopPanelViewController::loadView()
{
    // Must run first: the code below uses view() and m_loopTypeButton without checking them.
    MacAudioBaseViewController::loadView();
    // The new value is ignored because updateLoopEnabledState reads it from the model. The cast
    // down holds since the block is set on this very object.
    setLoopEnabledChangedBlock(makeBlock<bool>([](MacAudioBaseViewController &c, bool) {
        static_cast<BasicLoopPanelViewController &>(c).updateLoopEnabledState();
    }));
    // Gives the mark button its state now, without waiting for the first observed change.
    updateLoopMarkButton();
    QWidget *panel = view();
    m_loopButtonMenu = new QMenu(text("Loop Mode"), panel);
    m_loopButtonMenu->setObjectName(QStringLiteral("loopButtonMenu"));
    // The host fills the menu and is given the action name for its items; without a host the menu
    // stays empty.
    if (auto host = appController())
        host->addLoopTypeMenuItemsToMenu(m_loopButtonMenu, QStringLiteral("loopTypeMenuItemSelected:"));
    QPointer<QMenu> menu = m_loopButtonMenu;
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // Brings the items up to date each time the menu is about to open, so nothing has to track the
    // loop type while it is closed.
    QObject::connect(m_loopButtonMenu, &QMenu::aboutToShow, panel, [weak, menu] {
        if (auto s = std::static_pointer_cast<BasicLoopPanelViewController>(weak.lock()))
            s->menuNeedsUpdate(menu);
    });
    m_loopTypeButton->setContextMenuPolicy(Qt::CustomContextMenu);
    m_loopTypeButton->setShowDropMenuOnHover(true);
    QPointer<PractyxMacButton> button = m_loopTypeButton;
    // Connected here and not through attach in buildWidgets, because this menu does not exist
    // until now.
    QObject::connect(m_loopTypeButton, &QWidget::customContextMenuRequested, panel, [button, menu](const QPoint &at) {
        if (button && menu)
            menu->popup(button->mapToGlobal(at));
    });
}

void BasicLoopPanelViewController::registerNotificationsForWeakSelf(pf::NotificationCenter &)
{
    // Without a playback controller there is nothing to observe, and an earlier observation is
    // left as it is.
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Ends the earlier observation, so that registering twice does not report each change twice.
    if (m_stateKvo)
        m_stateKvo->removeObservation();
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // One observation of the four keys, each reported at once and on every change.
    m_stateKvo = CVLKeyValueObserver::addKvoWithObject(
        playback, this,
        QStringList{AudioPlaybackController::Keys::loopDelayType, AudioPlaybackController::Keys::loopTrainerEnabled,
                    AudioPlaybackController::Keys::canDeleteLoopMark, AudioPlaybackController::Keys::loopType},
        pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodMainAsync, nullptr,
        [weak](const pf::ObjectRef &, const QString &keyPath, const pf::ObjectRef &, const QVariantMap &) {
            // A report that arrives after this controller is gone is dropped here.
            auto s = std::static_pointer_cast<BasicLoopPanelViewController>(weak.lock());
            if (!s)
                return;
            // Only the key decides what happens; the values in the report are unused. Loop on or
            // off is not among these keys and comes through the block set in loadView.
            if (keyPath == AudioPlaybackController::Keys::loopDelayType)
                s->updateLoopDelayButton();
            else if (keyPath == AudioPlaybackController::Keys::loopTrainerEnabled)
                s->updateLoopTrainerButton();
            else if (keyPath == AudioPlaybackController::Keys::canDeleteLoopMark)
                s->updateLoopMarkButton();
            else if (keyPath == AudioPlaybackController::Keys::loopType)
                s->updateLoopType();
        });
}

void BasicLoopPanelViewController::deregisterNotificationsForParentSelf(pf::NotificationCenter &)
{
    if (m_stateKvo) {
        m_stateKvo->removeObservation();
        // Clearing the pointer lets a later registration or the destructor see that nothing is
        // left to remove.
        m_stateKvo.reset();
    }
}

// ---- actions ----

void BasicLoopPanelViewController::loopAButtonPressed(const QVariant &)
{
    if (auto p = audioPlaybackController())
        p->loopAButtonAction();
}

void BasicLoopPanelViewController::loopBButtonPressed(const QVariant &)
{
    if (auto p = audioPlaybackController())
        p->loopBButtonAction();
}

void BasicLoopPanelViewController::loopXButtonPressed(const QVariant &)
{
    if (auto p = audioPlaybackController())
        p->loopXButtonAction();
}

void BasicLoopPanelViewController::loopTypeButtonPressed()
{
    // Asks for the opposite of the model's value, not of the button's look, so a button out of
    // step cannot send the wrong request.
    if (auto p = audioPlaybackController())
        p->setLoopEnabled(!p->loopEnabled());
    // The state follows the controller's echo, not the click.
    updateLoopEnabledState();
}

void BasicLoopPanelViewController::loopTypeMenuItemSelected(int tag)
{
    if (auto p = audioPlaybackController())
        p->setLoopType(tag);
}

void BasicLoopPanelViewController::loopAddMarkButtonPressed(const QVariant &sender)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Deleting comes first, so Alt makes no difference while a mark can be deleted. Otherwise Alt
    // adds a mark and edits it, and a plain click just adds one.
    if (playback->canDeleteLoopMark())
        (void)sendAppAction(QStringLiteral("deleteLoopMarkMenuSelected:"), sender); // the app handles these
    else if (ButtonClickModifiers::altHeldOn(m_loopAddMarkButton))
        (void)sendAppAction(QStringLiteral("addLoopMarkAndEditMenuSelected:"), sender);
    else
        (void)sendAppAction(QStringLiteral("addLoopMarkMenuSelected:"), sender);
    updateLoopMarkButton();
}

void BasicLoopPanelViewController::intervalTrainerButtonPressed()
{
    if (auto p = audioPlaybackController())
        p->setLoopTrainerEnabled(!p->loopTrainerEnabled());
    // Qt flips a checkable button by itself on a click; reading the model back makes the button
    // show what was accepted.
    updateLoopTrainerButton();
}

void BasicLoopPanelViewController::intervalTrainerMenuItemSelected(const QVariant &sender)
{
    // The app handles it.
    (void)sendAppAction(QStringLiteral("tempoLadderTrainerSettingsMenuItemSelected:"), sender);
}

void BasicLoopPanelViewController::loopDelayButtonPressed()
{
    // The playback controller decides which delay type comes next; the button only reads the
    // outcome.
    if (auto p = audioPlaybackController())
        p->loopDelayButtonAction();
    updateLoopDelayButton();
}

void BasicLoopPanelViewController::loopDelayPrefsMenuItemSelected(const QVariant &sender)
{
    // The pane is chosen only if the app took the action, since showing the preferences has to
    // come before picking "durations" in them.
    if (sendAppAction(QStringLiteral("preferencesMenuSelected:"), sender))
        if (auto host = appController())
            host->showPreferencesPane(QStringLiteral("durations"));
}

void BasicLoopPanelViewController::menuNeedsUpdate(QMenu *menu)
{
    // Menus other than the loop type menu, and null, are ignored.
    if (menu && menu == m_loopButtonMenu)
        if (auto host = appController())
            host->updateLoopTypeMenuItemsInMenu(menu);
}

// ---- states ----

void BasicLoopPanelViewController::updateLoopEnabledState()
{
    const auto p = audioPlaybackController();
    if (m_loopTypeButton && p)
        m_loopTypeButton->setState(p->loopEnabled() ? 1 : 0);
}

void BasicLoopPanelViewController::updateLoopType()
{
    const auto p = audioPlaybackController();
    if (!m_loopTypeButton || !p)
        return;
    // Types 0 and 1 share the plain loop glyph and 2 has its own. Another value keeps the glyph
    // last set, yet still reaches the on/off update below.
    switch (p->loopType()) {
    case 0:
    case 1:
        m_loopTypeButton->setPractyxButtonLabelType(QStringLiteral("labelLoop"));
        break;
    case 2:
        m_loopTypeButton->setPractyxButtonLabelType(QStringLiteral("labelLoopOnce"));
        break;
    default:
        break;
    }
    updateLoopEnabledState();
}

void BasicLoopPanelViewController::updateLoopDelayButton()
{
    const auto p = audioPlaybackController();
    if (!m_loopDelayButton || !p)
        return;
    // Maps the delay type to the button's three states: 0 to 0, 1 to 1 and 2 to -1. Another value
    // leaves the button as it was.
    switch (int(p->loopDelayType())) {
    case 0:
        m_loopDelayButton->setState(0);
        break;
    case 1:
        m_loopDelayButton->setState(1);
        break;
    case 2:
        m_loopDelayButton->setState(-1);
        break;
    default:
        break;
    }
}

void BasicLoopPanelViewController::updateLoopTrainerButton()
{
    const auto p = audioPlaybackController();
    if (m_intervalTrainerButton && p)
        m_intervalTrainerButton->setState(p->loopTrainerEnabled() ? 1 : 0);
}

void BasicLoopPanelViewController::updateLoopMarkButton()
{
    const auto p = audioPlaybackController();
    // State 1 means a click would delete the mark and 0 that it would add one, the same test
    // loopAddMarkButtonPressed uses to choose its action.
    if (m_loopAddMarkButton && p)
        m_loopAddMarkButton->setState(p->canDeleteLoopMark() ? 1 : 0);
}
