/*
 * Shows one of two equalizer panes in a container below a pair of buttons. A button press, the
 * first load and a restored state all go through setShowMusicEQ, which records the choice, hands
 * the matching pane to setCurrentEqVC once a view exists, and brings the buttons into line. The
 * panes are made on first use and kept, so a switch only moves their views in and out of the
 * container. A state restored before loadView is stored and applied when the view is built.
 */
#include "MacEqualizerChoiceViewController.h"

#include "CVLBundleStrings.h"
#include "CVLEqualizerViewsProvider.h"
#include "CVLMacUIView.h"
#include "EqualizerController.h"
#include "MacEqualizerPresetsWindowController.h"
#include "MacEqualizerViewController.h"
#include "NSView_CVLEnhancements.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace eqchoice {
QString text(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}
} // namespace eqchoice

MacEqualizerChoiceViewController::MacEqualizerChoiceViewController() = default;
MacEqualizerChoiceViewController::~MacEqualizerChoiceViewController() = default;

// Runs once per pane, since mediaEqVC and inputEqVC keep the result. The provider is looked up
// only here: with none current, the pane is made without an equalizer controller.
std::shared_ptr<MacEqualizerViewController> MacEqualizerChoiceViewController::makePane(const QString &title, bool music)
{
    auto pane = MacEqualizerViewController::create();
    pane->setTitle(eqchoice::text(title));
    if (const auto provider = CVLEqualizerViewsProvider::current())
        pane->setEqualizerController(music ? provider->mediaEqController() : provider->inputEqController());
    return pane;
}

MacEqualizerViewController &MacEqualizerChoiceViewController::mediaEqVC()
{
    if (!m_mediaEqVC)
        m_mediaEqVC = makePane(QStringLiteral("Music"), true);
    return *m_mediaEqVC;
}

MacEqualizerViewController &MacEqualizerChoiceViewController::inputEqVC()
{
    if (!m_inputEqVC)
        m_inputEqVC = makePane(QStringLiteral("Input"), false);
    return *m_inputEqVC;
}

void MacEqualizerChoiceViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("MacEqualizerChoiceViewController"));
    // The mode view's transitions draw over the stage: the view paints all of itself.
    view->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 6, 8, 2);
    m_musicButton = new QPushButton(eqchoice::text(QStringLiteral("Music")), view);
    m_musicButton->setObjectName(QStringLiteral("musicButton"));
    m_musicButton->setToolTip(eqchoice::text(QStringLiteral("Show the music equalizer.")));
    m_inputButton = new QPushButton(eqchoice::text(QStringLiteral("Input")), view);
    m_inputButton->setObjectName(QStringLiteral("inputButton"));
    m_inputButton->setToolTip(eqchoice::text(QStringLiteral("Show the input equalizer.")));
    for (QPushButton *b : {m_musicButton.data(), m_inputButton.data()}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
    }
    // The view is the context object, so both connections end with it.
    QObject::connect(m_musicButton, &QPushButton::clicked, view, [this] { musicButtonPressed(); });
    QObject::connect(m_inputButton, &QPushButton::clicked, view, [this] { inputButtonPressed(); });
    buttons->addStretch(1);
    buttons->addWidget(m_musicButton);
    buttons->addWidget(m_inputButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto *container = new CVLMacUIView(view);
    container->setObjectName(QStringLiteral("containerView"));
    // The incoming pane moves in over the old one: nothing may show beside them.
    container->setAutoFillBackground(true);
    m_containerView = container;
    layout->addWidget(container, 1);
    setView(view);
    // Has to follow setView and the container's assignment: setShowMusicEQ places a pane only when
    // the view counts as loaded, and the pane goes into m_containerView. Without a restored state
    // the music pane comes first.
    setShowMusicEQ(m_didRestoreStateFromCoder ? m_showMusicEQ : true, false);
    m_didSetShowMusicEQ = true;
}

void MacEqualizerChoiceViewController::setShowMusicEQ(bool show, bool animated)
{
    m_showMusicEQ = show;
    if (isViewLoaded())
        setCurrentEqVC(show ? mediaEqVC() : inputEqVC(), animated);
    setupButtons();
    if (const auto provider = CVLEqualizerViewsProvider::current())
        provider->invalidateRestorableState();
}

// A click on a checkable button toggles it, so pressing the one already shown would uncheck it;
// setting both from m_showMusicEQ undoes that. setChecked does not emit clicked, so this cannot
// loop back into the press handlers.
void MacEqualizerChoiceViewController::setupButtons()
{
    if (m_musicButton)
        m_musicButton->setChecked(m_showMusicEQ);
    if (m_inputButton)
        m_inputButton->setChecked(!m_showMusicEQ);
}

// The pane is held by a plain pointer from here on, so it must outlive its time as the current
// one; the two panes made here do, being kept by shared pointers.
void MacEqualizerChoiceViewController::setCurrentEqVC(MacEqualizerViewController &pane, bool animated)
{
    if (animated && &pane == m_currentEqVC)
        return;
    QWidget *to = pane.view();
    // Null when there is no pane yet or the same one is set again. The first pane therefore takes
    // the plain branch even when animation was asked for. The guarded pointer covers a view
    // destroyed before the transition ends.
    QPointer<QWidget> from = m_currentEqVC && m_currentEqVC != &pane ? m_currentEqVC->view() : nullptr;
    if (animated && from) {
        NSView_CVLEnhancements::addAutoLayoutSubview(m_containerView, to);
        to->show();
        NSView_CVLEnhancements::transitionWithType(NSView_CVLEnhancements::TransitionType::MoveIn, from, to,
                                                   NSView_CVLEnhancements::TransitionDirection::FromRight,
                                                   kTransitionDuration, [from, to] {
                                                       // A quick switch back may have put the old pane in front again.
                                                       if (from && from != to && from->isHidden())
                                                           from->setParent(nullptr);
                                                   });
    } else {
        if (from) {
            from->hide();
            from->setParent(nullptr);
        }
        NSView_CVLEnhancements::addAutoLayoutSubview(m_containerView, to);
        to->show();
    }
    m_currentEqVC = &pane;
    // An open presets window follows the equalizer shown.
    if (const auto window = MacEqualizerPresetsWindowController::existingSharedEqPresetsWindowController()) {
        // Only a window that already exists is updated; switching panes does not create one.
        window->presetsChooserVC().setEqualizerController(pane.equalizerController());
        window->presetsChooserVC().switchToListForPresetsBasis();
    }
}

void MacEqualizerChoiceViewController::encodeRestorableState(QVariantMap &state) const
{
    if (m_didSetShowMusicEQ)
        state.insert(kShowMusicEQKey, m_showMusicEQ);
}

void MacEqualizerChoiceViewController::restoreState(const QVariantMap &state)
{
    // A stored string "false", for example, leaves show at true and m_didSetShowMusicEQ untouched,
    // so it is not taken for a decision that encodeRestorableState should write back.
    bool show = true;
    const QVariant stored = state.value(kShowMusicEQKey);
    if (stored.typeId() == QMetaType::Bool) {
        show = stored.toBool();
        m_didSetShowMusicEQ = true;
    }
    m_showMusicEQ = show;
    m_didRestoreStateFromCoder = true;
    setShowMusicEQ(show, false);
}
