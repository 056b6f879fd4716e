/*
 * Runs the equalizer pane: a header with bypass and preset buttons, the graph carrying one control
 * per band, a strip for the selected band and a popup for adding filters. User actions change the
 * equalizer controller, and its notifications and observed keys bring the result back to the
 * labels, so buttons do not update the pane themselves. A control manager looks after the band
 * controls and uses this pane as its delegate to find, style, show and remove them. Controller and
 * view may arrive in either order, as both paths end in setupUI. The manager must be released
 * before the graph and its controls are destroyed.
 */
#include "MacEqualizerViewController.h"

#include "CVLBundleStrings.h"
#include "CVLEqualizerViewsProvider.h"
#include "CVLKVOManager.h"
#include "CVLMacEqualizerControl.h"
#include "CVLMacEqualizerGraph.h"
#include "CVLMacEqualizerHandle.h"
#include "CVLMacToolbarView.h"
#include "CVLMacUIView.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Format.h"
#include "MacEqualizerAddFilterViewController.h"
#include "MacEqualizerControlViewController.h"
#include "MacEqualizerPresetsWindowController.h"
#include "NSColor_AppColors.h"
#include "NSView_CVLEnhancements.h"
#include "NotificationCenter.h"
#include "PRPAlertView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace eqpane {

QString text(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// The images of a band control, by name.
CVLMacEqualizerControl::ImageNames imageNames()
{
    // The image names do not mirror the fields: a bypassed handle uses "handle_eq_disabled", while
    // "handle_eq_bypassed" is the one for a handle both bypassed and selected.
    CVLMacEqualizerControl::ImageNames n;
    n.horizontalLine = QStringLiteral("line_eq_bw_horizontal");
    n.verticalLine = QStringLiteral("line_eq_bw_vertical");
    n.centerHandleHighlighted = QStringLiteral("handle_eq_pressed");
    n.centerHandleNormal = QStringLiteral("handle_eq_enabled");
    n.centerHandleBypassed = QStringLiteral("handle_eq_disabled");
    n.centerHandleSelected = QStringLiteral("handle_eq_selected");
    n.centerHandleBypassedSelected = QStringLiteral("handle_eq_bypassed");
    n.sideHandleHighlighted = QStringLiteral("handle_eq_bw_right_pressed");
    n.sideHandle = QStringLiteral("handle_eq_bw_right");
    return n;
}

// The pane's view: tells the pane it is going while the band controls, its
// grandchildren, still live, so that the control manager lets go of them
// before Qt deletes them (a window may take the view with it first).
class PaneView : public CVLMacUIView {
public:
    // The callback runs whenever the view dies, possibly after the pane, so it must not rely on
    // the pane being alive; loadView gives it a weak reference.
    explicit PaneView(std::function<void()> going) : m_going(std::move(going)) {}
    ~PaneView() override
    {
        if (m_going)
            m_going();
    }

private:
    std::function<void()> m_going;
};

} // namespace eqpane

const pf::KeyTable &MacEqualizerViewController::classKeyTable()
{
    // Built once, on first use, on top of the base class's table. The names must match the keys
    // used when a change is announced, such as "controlName" in setControlName.
    static const pf::KeyTable table = [] {
        pf::KeyTable t = pf::KeyTable::extending(pf::Object::classKeyTable());
        t.add("controlName", &MacEqualizerViewController::controlName);
        t.add("eqBypassedButtonTitle", &MacEqualizerViewController::eqBypassedButtonTitle);
        return t;
    }();
    return table;
}

MacEqualizerViewController::MacEqualizerViewController()
    : m_kvoManager(CVLKVOManager::kvoManager()), m_controlManager(CVLEqualizerControlManager::create()),
      m_eqControlViewController(std::make_shared<MacEqualizerControlViewController>()),
      m_popoverViewController(std::make_shared<MacEqualizerAddFilterViewController>())
{
    // The manager gets a plain pointer to the pane, which is why releaseControls has to clear it.
    // Observations wait for setEqualizerController, because weak_from_this gives nothing inside a
    // constructor.
    m_controlManager->setDelegate(this);
    m_controlManager->setEqualizerControlsMode(0);
}

// The pane has to be owned by a shared pointer. Its callbacks go through weak_from_this, and with
// any other ownership they would find no pane and do nothing.
std::shared_ptr<MacEqualizerViewController> MacEqualizerViewController::create()
{
    return std::make_shared<MacEqualizerViewController>();
}

MacEqualizerViewController::~MacEqualizerViewController()
{
    // Observations stop first, so no change is reported to a pane that is half taken down.
    if (m_bypassObservation)
        pf::NotificationCenter::defaultCenter().removeObserver(m_bypassObservation.get());
    m_kvoManager->removeAllKvos();
    releaseControls();
    // The popover has no parent widget, so nothing else deletes it. The pointer is null if the
    // view was never loaded, and deleting null does nothing.
    delete m_addFilterPopover.data();
}

// Runs when the view is destroyed and again from the pane's destructor, in whichever order they
// go; a second run only repeats the same resets. If the pane's own destruction takes the view
// along, the view's weak reference no longer locks and the destructor's call is the one that
// counts.
void MacEqualizerViewController::releaseControls()
{
    // Set before the manager is touched and not cleared again: from here on, controls are removed
    // without animation and lookups by filter find nothing.
    m_tearingDown = true;
    m_eqControlViewController->setControl(nullptr);
    m_eqControlViewController->setControlManagerDelegate(nullptr);
    // The data source goes before the delegate, so whatever the manager asks of its delegate while
    // letting go of the controls still gets through.
    m_controlManager->setDataSource(nullptr);
    m_controlManager->setDelegate(nullptr);
}

// ---- binding ----

void MacEqualizerViewController::setEqualizerController(const std::shared_ptr<EqualizerController> &controller)
{
    // Setting the same controller again keeps the observations and the current selection as they
    // are.
    if (controller == m_equalizerController)
        return;
    auto &center = pf::NotificationCenter::defaultCenter();
    if (m_bypassObservation)
        center.removeObserver(m_bypassObservation.get());
    // The old observation is dropped before the controller changes, so a late notice from the
    // previous equalizer cannot refresh the pane for the new one.
    m_bypassObservation.reset();
    doSetEqualizerController(controller);
    if (controller) {
        const std::weak_ptr<pf::Object> weak = weak_from_this();
        // Posted on the thread that changed the flag.
        m_bypassObservation = center.addObserverForName(
            kCVLEqualizerBypassChangedNotification, controller.get(), nullptr, [weak](const pf::Notification &) {
                // The pane is locked only inside the main queue block. The posting thread
                // therefore never holds a reference to it and cannot become the one that destroys
                // it.
                pf::DispatchQueue::main()->async([weak] {
                    if (auto self = std::static_pointer_cast<MacEqualizerViewController>(weak.lock()))
                        self->equalizerBypassChangeNotification();
                });
            });
    }
    // A graph that does not exist yet gets its data source in loadView instead.
    if (m_equalizerGraph)
        m_equalizerGraph->helper().setDataSource(controller.get());
    m_controlManager->setDataSource(controller);
    setupUI();
}

void MacEqualizerViewController::doSetEqualizerController(const std::shared_ptr<EqualizerController> &controller)
{
    // Without this the previous controller's changes would go on updating the labels. With a null
    // controller nothing is observed afterwards, and setupUI, called next by
    // setEqualizerController, blanks the texts.
    m_kvoManager->removeAllKvos();
    m_equalizerController = controller;
    if (!controller)
        return;
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // The initial option makes the block run once on registration too, so an open presets window
    // follows a new controller without waiting for a change. The block needs nothing of the pane
    // and captures nothing.
    m_kvoManager->addKvoWithObject(
        controller, this, QStringLiteral("equalizerPresetBasis"), pf::KeyValueObservingOptionInitial,
        CVLKVOBlockMethodMainAsync, nullptr, [](auto &, auto &, auto &, auto &) {
            // An open presets window follows the basis; none made, nothing to follow.
            if (const auto window = MacEqualizerPresetsWindowController::existingSharedEqPresetsWindowController())
                window->presetsChooserVC().switchToListForPresetsBasis();
        });
    // Both keys share one block because updatePresetControls refreshes the name and the Save
    // button together.
    m_kvoManager->addKvoWithObject(
        controller, this,
        QStringList{QStringLiteral("equalizerPresetAsString"), QStringLiteral("equalizerPresetSaveEnabled")},
        pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodMainAsync, nullptr,
        [weak](auto &, auto &, auto &, auto &) {
            if (auto self = std::static_pointer_cast<MacEqualizerViewController>(weak.lock()))
                self->updatePresetControls();
        });
}

// May run before the view is loaded or without a controller: missing widgets are skipped, and no
// controller means an empty name and a disabled Save button.
void MacEqualizerViewController::updatePresetControls()
{
    if (m_presetNameLabel)
        m_presetNameLabel->setText(m_equalizerController ? m_equalizerController->equalizerPresetAsString()
                                                         : QString());
    if (m_presetSaveButton)
        m_presetSaveButton->setEnabled(m_equalizerController && m_equalizerController->equalizerPresetSaveEnabled());
}

// Brings the whole pane in line with the current controller. It is the last step both of setting a
// controller and of loading the view, so each part copes with the other one missing.
void MacEqualizerViewController::setupUI()
{
    updatePresetControls();
    // No band is selected yet for this controller, so the label shows the prompt to select or add
    // one.
    updateControlName(nullptr);
    m_popoverViewController->setDataSource(m_equalizerController);
    m_eqControlViewController->setEqualizerController(m_equalizerController);
    if (m_eqGraphTitleLabel)
        m_eqGraphTitleLabel->setText(m_equalizerController ? m_equalizerController->title() : QString());
    // The band controls are children of the graph, so they are brought in only once it exists.
    if (m_equalizerGraph) {
        m_controlManager->controlsWillAppear();
        m_equalizerGraph->update();
    }
    setupEqBypassedButton();
}

void MacEqualizerViewController::setupEqBypassedButton()
{
    // The title names what a press will do, not the present state: a bypassed equalizer reads
    // "Activate", an active one "Bypass". Having no controller counts as active.
    const bool bypassed = m_equalizerController && m_equalizerController->equalizerBypassed();
    m_eqBypassedButtonTitle =
        bypassed ? eqpane::text(QStringLiteral("Activate")) : eqpane::text(QStringLiteral("Bypass"));
    if (m_eqBypassedButton)
        m_eqBypassedButton->setText(m_eqBypassedButtonTitle);
}

void MacEqualizerViewController::setControlName(const QString &name)
{
    // The change goes through changeValue with the key from the class table, so that observers of
    // the name learn of it; the label is set separately.
    changeValue(QStringLiteral("controlName"), m_controlName, name);
    if (m_controlNameLabel)
        m_controlNameLabel->setText(name);
}

void MacEqualizerViewController::updateControlName(CVLMacEqualizerControl *control)
{
    // A null control means no selection and gives the prompt text, looked up by its own key rather
    // than by the English sentence.
    setControlName(control ? control->values().value(QStringLiteral("nameString")).toString()
                           : CVLBundleStrings::localizedString(QStringLiteral("EqualizerControlNotSelected"),
                                                               QStringLiteral("Select or Add an equalizer filter."),
                                                               QStringLiteral("Localizable")));
}

void MacEqualizerViewController::equalizerBypassChangeNotification()
{
    setupEqBypassedButton();
    if (m_equalizerGraph)
        m_equalizerGraph->update();
    // A usage event is recorded only when the change leaves the equalizer active: switching bypass
    // on adds none, switching it off adds one. Without a views provider nothing is recorded.
    if (m_equalizerController && !m_equalizerController->equalizerBypassed())
        if (const auto provider = CVLEqualizerViewsProvider::current())
            provider->addUsageEvent(kBypassUsageEvent, QVariantMap());
}

void MacEqualizerViewController::bypassButtonPressed()
{
    // Only the flag is changed here. The title follows through the notification: from active, a
    // press sets bypassed, the notice reaches the main queue, and the button then reads
    // "Activate".
    if (m_equalizerController)
        m_equalizerController->setEqualizerBypassed(!m_equalizerController->equalizerBypassed());
}

// ---- the view ----

QWidget *MacEqualizerViewController::buildHeader(QWidget *parent)
{
    // Creates and connects the widgets but leaves the title, bypass and preset name texts empty.
    // setupUI fills them at the end of loadView.
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    m_eqGraphTitleLabel = new QLabel(header);
    m_eqGraphTitleLabel->setObjectName(QStringLiteral("eqGraphTitleLabel"));
    m_eqGraphTitleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_eqGraphTitleLabel->font();
    titleFont.setBold(true);
    m_eqGraphTitleLabel->setFont(titleFont);
    m_eqBypassedButton = new QPushButton(header);
    m_eqBypassedButton->setObjectName(QStringLiteral("eqBypassedButton"));
    // Inside a dialog, an auto-default button would be pressed by Return; this one, and the three
    // preset buttons below, should react only to being used directly.
    m_eqBypassedButton->setAutoDefault(false);
    // With the header as context, the connection ends when the header is destroyed.
    QObject::connect(m_eqBypassedButton, &QPushButton::clicked, header, [this] { bypassButtonPressed(); });
    m_presetTextField = new QLabel(header);
    m_presetTextField->setObjectName(QStringLiteral("presetTextField"));
    m_presetTextField->setTextFormat(Qt::PlainText);
    m_presetNameLabel = new QLabel(header);
    m_presetNameLabel->setObjectName(QStringLiteral("presetNameLabel"));
    // Preset names can be typed by the user, so they are shown as plain text and not interpreted
    // as markup.
    m_presetNameLabel->setTextFormat(Qt::PlainText);
    m_presetNameLabel->setMinimumWidth(60);
    m_presetsButton = new QPushButton(eqpane::text(QStringLiteral("Presets…")), header);
    m_presetsButton->setObjectName(QStringLiteral("presetsButton"));
    m_presetSaveButton = new QPushButton(eqpane::text(QStringLiteral("Save")), header);
    m_presetSaveButton->setObjectName(QStringLiteral("presetSaveButton"));
    m_presetSaveButton->setToolTip(eqpane::text(QStringLiteral("Save the filters into the current preset.")));
    m_addPresetButton = new QPushButton(QStringLiteral("+"), header);
    m_addPresetButton->setFixedWidth(32);
    m_addPresetButton->setObjectName(QStringLiteral("addPresetButton"));
    m_addPresetButton->setFlat(true);
    // A bare "+" tells a screen reader nothing, hence the spoken name.
    m_addPresetButton->setAccessibleName(eqpane::text(QStringLiteral("Add Preset")));
    m_addPresetButton->setToolTip(eqpane::text(QStringLiteral("Add a preset from the current filters.")));
    for (QPushButton *b : {m_presetsButton.data(), m_presetSaveButton.data(), m_addPresetButton.data()})
        b->setAutoDefault(false);
    QObject::connect(m_presetsButton, &QPushButton::clicked, header, [this] { presetsButtonPressed(); });
    QObject::connect(m_presetSaveButton, &QPushButton::clicked, header, [this] { presetSaveButtonPressed(); });
    QObject::connect(m_addPresetButton, &QPushButton::clicked, header, [this] { presetAddButtonPressed(); });
    row->addWidget(m_eqGraphTitleLabel);
    row->addSpacing(12);
    row->addWidget(m_eqBypassedButton);
    row->addStretch(1);
    row->addWidget(m_presetTextField);
    row->addWidget(m_presetNameLabel);
    row->addWidget(m_presetsButton);
    row->addWidget(m_presetSaveButton);
    row->addWidget(m_addPresetButton);
    return header;
}

void MacEqualizerViewController::buildPopover()
{
    // A popup without a parent is a window of its own, placed in screen coordinates and deleted by
    // the pane's destructor. It is built once and then only shown and hidden.
    auto *popover = new QWidget(nullptr, Qt::Popup);
    popover->setObjectName(QStringLiteral("addFilterPopover"));
    popover->setAccessibleName(eqpane::text(QStringLiteral("Add Filter")));
    // The press that closes the popover does not reach the widget under it,
    // so a second press on the add button closes the list without opening it again.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(popover);
    // The one-pixel margin at top and bottom is the 2 that presentAddFilterPopoverFromRect adds to
    // the list's height.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_popoverViewController->view());
    m_addFilterPopover = popover;
}

void MacEqualizerViewController::loadView()
{
    // The view may outlive the pane, so its farewell callback holds the pane weakly and does
    // nothing once it is gone.
    const std::weak_ptr<pf::Object> weakPane = weak_from_this();
    auto *view = new eqpane::PaneView([weakPane] {
        if (auto self = std::static_pointer_cast<MacEqualizerViewController>(weakPane.lock()))
            self->releaseControls();
    });
    view->setObjectName(QStringLiteral("MacEqualizerViewController"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader(view));
    m_eqBackgroundGradientView = new CVLMacGradientView(view);
    m_eqBackgroundGradientView->setObjectName(QStringLiteral("eqBackgroundGradientView"));
    m_eqBackgroundGradientView->setGradientWithColors(NSColor_AppColors::practyxPlaybackGradientColors());
    auto *graphLayout = new QVBoxLayout(m_eqBackgroundGradientView);
    graphLayout->setContentsMargins(0, 0, 0, 0);
    m_equalizerGraph = new CVLMacEqualizerGraph(m_eqBackgroundGradientView);
    m_equalizerGraph->setObjectName(QStringLiteral("equalizerGraph"));
    m_equalizerGraph->setAccessibleName(eqpane::text(QStringLiteral("Equalizer Graph")));
    m_equalizerGraph->setMinimumSize(320, 160);
    graphLayout->addWidget(m_equalizerGraph);
    layout->addWidget(m_eqBackgroundGradientView, 1);
    m_controlNameLabel = new QLabel(view);
    m_controlNameLabel->setObjectName(QStringLiteral("controlNameLabel"));
    m_controlNameLabel->setTextFormat(Qt::PlainText);
    m_controlNameLabel->setContentsMargins(10, 4, 10, 0);
    layout->addWidget(m_controlNameLabel);
    auto *stripContainer = new CVLMacToolbarView(view);
    stripContainer->setObjectName(QStringLiteral("eqControlContainerView"));
    m_eqControlContainerView = stripContainer;
    layout->addWidget(stripContainer);
    setView(view);

    CVLEqualizerGraphHelper &helper = m_equalizerGraph->helper();
    // A controller set before the view was loaded found no graph to bind to, so the graph gets it
    // here; it is null if none was set yet.
    helper.setDataSource(m_equalizerController.get());
    helper.setDelegate(this);
    helper.setGraphEdgeInsets(QMarginsF(22, 14, 14, 14), false);
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setWeight(QFont::Light);
    font.setPointSizeF(10);
    helper.setGraphTextFont(font);
    m_equalizerGraph->setControlManager(m_controlManager.get());
    // The colon is joined to the translated word, so the word alone is looked up; in English the
    // label reads "Preset:".
    m_presetTextField->setText(pf::format(QStringLiteral("%@:"), eqpane::text(QStringLiteral("Preset"))));
    auto *stripLayout = new QVBoxLayout(stripContainer);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->addWidget(m_eqControlViewController->view());
    m_eqControlViewController->setControlManagerDelegate(this);
    buildPopover();
    // The pane owns the popover's controller, which keeps this block. A strong reference in the
    // block would form a cycle and neither would ever be freed.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    m_popoverViewController->setSelectionBlock([weak](int type) {
        if (auto self = std::static_pointer_cast<MacEqualizerViewController>(weak.lock()))
            self->equalizerFilterAdd(type);
    });
    // Comes last because it fills the widgets created above and lets the control manager bring its
    // controls into the finished graph.
    setupUI();
}

// ---- presets ----

MacEqualizerPresetsChooserViewController &MacEqualizerViewController::presetsChooserViewController()
{
    // Makes the window on first use. Code that should only follow an already made window asks for
    // the existing one instead.
    return MacEqualizerPresetsWindowController::sharedEqPresetsWindowController()->presetsChooserVC();
}

void MacEqualizerViewController::showPresets()
{
    // The window is shared by both equalizers, so the chooser is pointed at this pane's controller
    // first; otherwise it would show, and look for the basis of, the one that used it last.
    presetsChooserViewController().setEqualizerController(m_equalizerController);
    MacEqualizerPresetsWindowController::sharedEqPresetsWindowController()->showWindow();
    presetsChooserViewController().switchToListForPresetsBasis();
}

void MacEqualizerViewController::presetSaveButtonPressed()
{
    // Without a basis there is no preset to overwrite.
    if (!m_equalizerController || !m_equalizerController->equalizerPresetBasis())
        return;
    // Saving asks the controller twice: once as a precheck, so that a preset that cannot be
    // updated is reported before the user is asked to confirm, and once for real from the alert's
    // handler. The second call can still be refused if things changed meanwhile.
    if (!updatePresetWithCurrentFiltersPrecheck(true))
        return;
    // The pane may be closed while the question is open; the handler then does nothing.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    PRPAlertView::showWithTitle(eqpane::text(QStringLiteral("Update Preset")),
                                pf::format(eqpane::text(QStringLiteral("Overwrite preset '%@' filter values?")),
                                           m_equalizerController->equalizerPresetBasisLocalizedName()),
                                eqpane::text(QStringLiteral("Cancel")), {}, eqpane::text(QStringLiteral("OK")),
                                [weak](const CVLAlertResult &) {
                                    if (auto self = std::static_pointer_cast<MacEqualizerViewController>(weak.lock()))
                                        // A refusal now shows its own alert; nothing else to do with the answer.
                                        (void)self->updatePresetWithCurrentFiltersPrecheck(false);
                                });
}

bool MacEqualizerViewController::updatePresetWithCurrentFiltersPrecheck(bool precheck)
{
    // False without an alert means there is no controller; every other false has already shown the
    // controller's reason, so callers need not report it again.
    if (!m_equalizerController)
        return false;
    pf::Error error;
    if (m_equalizerController->equalizerUpdatePresetBasisFromCurrentFiltersError(&error, precheck))
        return true;
    PRPAlertView::showWithTitle(eqpane::text(QStringLiteral("Cannot Update Preset")),
                                error.userInfo.value(kCVLEqualizerPresetErrorReasonKey).toString(),
                                eqpane::text(QStringLiteral("OK")));
    return false;
}

void MacEqualizerViewController::addPreset()
{
    if (!m_equalizerController)
        return;
    MacEqualizerPresetsChooserViewController &chooser = presetsChooserViewController();
    chooser.setEqualizerController(m_equalizerController);
    // Raised before the preset is created, so the flag already stands when the new preset reaches
    // the list. A refusal lowers it again below, or the next preset to appear could be taken for
    // an added one.
    chooser.setAddedPreset(true);
    pf::Error error;
    if (m_equalizerController->equalizerCreateUserDefinedPresetFromCurrentFiltersError(&error)) {
        // The new preset belongs to the user's own list, so the chooser is switched there before
        // the window is shown.
        chooser.setUserDefined(true);
        showPresets();
        chooser.switchToListForPresetsBasis();
        return;
    }
    chooser.setAddedPreset(false);
    PRPAlertView::showWithTitle(eqpane::text(QStringLiteral("Cannot Add Preset")),
                                error.userInfo.value(kCVLEqualizerPresetErrorReasonKey).toString(),
                                eqpane::text(QStringLiteral("OK")));
}

// ---- adding bands ----

void MacEqualizerViewController::equalizerFilterAdd(int type)
{
    // The popup is put away first. Frequency and gain were stored when it was opened, since the
    // type is only known now, and go with the type to the control manager.
    closeAddFilterPopover();
    m_controlManager->equalizerControlAddWithType(type, m_addFilterFrequency, m_addFilterGain);
}

bool MacEqualizerViewController::addFilterPopoverShown() const
{
    return m_addFilterPopover && m_addFilterPopover->isVisible();
}

void MacEqualizerViewController::closeAddFilterPopover()
{
    if (m_addFilterPopover)
        m_addFilterPopover->hide();
}

// Works as a toggle: called while the popup is open, it closes it and opens nothing.
void MacEqualizerViewController::presentAddFilterPopoverFromRect(const QRect &rect, QWidget *view)
{
    if (!m_addFilterPopover || !view)
        return;
    if (addFilterPopoverShown()) {
        closeAddFilterPopover();
        return;
    }
    // Updated before the height is read below, so the popup is sized for what the list holds now.
    m_popoverViewController->update();
    // The width is fixed and the height follows the list: a list 200 high gives a popup of 202.
    // For a rectangle ending at x 99 and centred on y 50, its corner then lies at (100, -51) in
    // the view, before it is fitted to the screen.
    const QSize size(MacEqualizerAddFilterViewController::kWidth, int(m_popoverViewController->height()) + 2);
    // To the right of the rectangle, centred on it, kept on its screen.
    QPoint at = view->mapToGlobal(QPoint(rect.right() + 1, rect.center().y() - size.height() / 2));
    if (const QScreen *screen = view->screen()) {
        const QRect area = screen->availableGeometry();
        // No room on the right: the popup moves to the other side, its right edge meeting the
        // rectangle's left.
        if (at.x() + size.width() > area.right())
            at.setX(view->mapToGlobal(rect.topLeft()).x() - size.width());
        // On a screen reaching from 0 to 1079, a popup 202 high can start at 877 at the lowest, so
        // a start of 950 becomes 877. The inner maximum keeps the upper limit from falling below
        // the lower one, which std::clamp forbids; a popup taller than the screen starts at its
        // top.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    m_addFilterPopover->setGeometry(QRect(at, size));
    m_addFilterPopover->show();
    // The filter list takes the keyboard at once. It is found by object name, so renaming that
    // widget would silently lose this.
    if (auto *table = m_addFilterPopover->findChild<QWidget *>(QStringLiteral("filterTypesTable")))
        table->setFocus(Qt::PopupFocusReason);
}

void MacEqualizerViewController::equalizerGraphDoubleTapAtPoint(QPointF point)
{
    if (!m_equalizerController || !m_equalizerGraph)
        return;
    // A full equalizer offers no popup: with a maximum of 10, the ninth control still allows one
    // and the tenth does not.
    if (m_controlManager->equalizerControls().size() >= m_equalizerController->equalizerMaximumNumberOfFilters())
        return;
    // The point is turned into frequency and gain now and kept until a filter type is picked.
    m_addFilterFrequency = m_equalizerGraph->helper().frequencyForPoint(point.x());
    m_addFilterGain = m_equalizerGraph->helper().gainForPoint(point.y());
    // The popup needs a rectangle, so the point gets one of 2 by 2 around it: (100, 50) becomes
    // (99, 49, 2, 2), and the popup opens just to its right.
    presentAddFilterPopoverFromRect(QRectF(point.x() - 1, point.y() - 1, 2, 2).toRect(), m_equalizerGraph);
}

void MacEqualizerViewController::equalizerControlAddFromRect(const QRect &rect, QWidget *view)
{
    // Replaces the frequency an earlier double click in the graph may have left, which would
    // otherwise be used for this band.
    m_addFilterFrequency = -1;
    presentAddFilterPopoverFromRect(rect, view);
}

void MacEqualizerViewController::equalizerControlAddWithType(int type, double hz, double gain)
{
    if (m_equalizerController)
        m_equalizerController->equalizerFilterAdd(type, hz, gain);
}

void MacEqualizerViewController::equalizerControlDelete(CVLEqualizerControlProtocol *control)
{
    // Removes the filter only. The control's widget is taken away separately, in
    // equalizerControlRemoveFromSuperview.
    if (m_equalizerController && control)
        m_equalizerController->equalizerFilterRemove(control->equalizerControlHelper().filter());
}

// ---- the band controls ----

CVLEqualizerGraphHelper *MacEqualizerViewController::equalizerGraphHelper()
{
    // Null until loadView has built the graph, so callers must check.
    return m_equalizerGraph ? &m_equalizerGraph->helper() : nullptr;
}

void MacEqualizerViewController::equalizerGraphSetNeedsDisplay()
{
    if (m_equalizerGraph)
        m_equalizerGraph->update();
}

void MacEqualizerViewController::equalizerListDidChange()
{
    // A control that was just added stands on top of the others and at no set place in the Tab
    // order, so both orders are rebuilt before the redraw.
    setupEqualizerControlsViewOrder();
    equalizerGraphSetNeedsDisplay();
}

CVLEqualizerControlProtocol *
MacEqualizerViewController::equalizerControlWithFilter(const std::shared_ptr<CVLEqualizerFilter> &band)
{
    // During teardown no control is handed out, so nothing new takes hold of widgets that are
    // about to be deleted.
    if (!m_equalizerGraph || m_tearingDown)
        return nullptr;
    return CVLMacEqualizerControl::equalizerControlWithFilter(band, m_equalizerGraph);
}

void MacEqualizerViewController::equalizerControlSetup(CVLEqualizerControlProtocol *control)
{
    // The cast is unchecked: the controls this delegate receives have to be CVLMacEqualizerControl
    // objects, here and in the methods below.
    auto *c = static_cast<CVLMacEqualizerControl *>(control);
    CVLEqualizerControlHelper &helper = c->equalizerControlHelper();
    helper.setGainAreaColor(QColor::fromRgbF(0.76f, 0.51f, 0.12f, 1.0f));
    helper.setSideHandleGap(6);
    helper.setBandwidthHandlePosition(2);
    c->setImageNames(eqpane::imageNames());
}

void MacEqualizerViewController::equalizerControlAddToView(CVLEqualizerControlProtocol *control, bool animated)
{
    auto *c = static_cast<CVLMacEqualizerControl *>(control);
    if (!m_equalizerGraph)
        return;
    // Set before the control is shown, so an animated one does not flash at full strength before
    // it fades in.
    c->setAlpha(animated ? 0 : 1);
    c->setGeometry(m_equalizerGraph->rect());
    // Changing the parent hides a widget, which is why show must follow. The control covers the
    // whole graph, and the graph's rectangle starts at its origin, where the new parent places it
    // anyway.
    c->setParent(m_equalizerGraph);
    c->show();
    // The parts are laid out without animation, so only the opacity changes while the control
    // appears.
    c->equalizerControlLayoutAnimated(false);
    if (animated)
        c->setAlpha(1, true);
}

void MacEqualizerViewController::equalizerControlRemoveFromSuperview(CVLEqualizerControlProtocol *control,
                                                                     bool animated, std::function<void()> completion)
{
    // The graph may delete the control while the fade is running. The guarded pointer then turns
    // null, and the completion is still called.
    QPointer<CVLMacEqualizerControl> c = static_cast<CVLMacEqualizerControl *>(control);
    const auto remove = [c, completion = std::move(completion)] {
        if (c) {
            c->hide();
            // Deletion waits for the event loop, because the removal may have been started by one
            // of the control's own events.
            c->deleteLater();
        }
        if (completion)
            completion();
    };
    // A fade makes sense only for a control that can be seen. During teardown it would also end
    // after the graph is gone, so the control is removed and the completion called at once.
    if (!animated || !c || !c->isVisible() || m_tearingDown) {
        remove();
        return;
    }
    CVLMacUIView::animateWithDuration(
        0.2,
        [c] {
            if (c)
                c->setAlpha(0);
        },
        [remove](bool) { remove(); });
}

void MacEqualizerViewController::equalizerControlBringToFront(CVLEqualizerControlProtocol *control)
{
    if (control && m_equalizerGraph && control->equalizerControlView())
        NSView_CVLEnhancements::bringSubviewToFront(m_equalizerGraph, control->equalizerControlView());
}

void MacEqualizerViewController::equalizerControlWasSelected(CVLEqualizerControlProtocol *control)
{
    auto *c = static_cast<CVLMacEqualizerControl *>(control);
    // A null control clears the strip, and the label returns to its prompt.
    m_eqControlViewController->setControl(c);
    updateControlName(c);
}

void MacEqualizerViewController::setupEqualizerControlsViewOrder()
{
    if (!m_equalizerGraph)
        return;
    // Band controls stand above every other child, in band order.
    for (CVLEqualizerControlProtocol *control : m_controlManager->equalizerControls())
        if (QWidget *w = control->equalizerControlView())
            w->raise();
    // The keyboard goes bypass, the bands by frequency, then the add button.
    QWidget *previous = m_eqBypassedButton;
    // Each handle is linked to the one before it; two bands give bypass, first handle, second
    // handle, add button. A control without a handle is passed over and does not break the chain.
    // Without a bypass button there is no starting point and no order is set.
    for (CVLEqualizerControlProtocol *control : m_controlManager->equalizerControls()) {
        auto *c = static_cast<CVLMacEqualizerControl *>(control);
        if (previous && c->centerHandle()) {
            QWidget::setTabOrder(previous, c->centerHandle());
            previous = c->centerHandle();
        }
    }
    if (previous && m_eqControlViewController->addFilterButton())
        QWidget::setTabOrder(previous, m_eqControlViewController->addFilterButton());
}
