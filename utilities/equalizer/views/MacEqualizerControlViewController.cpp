/*
 * Builds four value groups, each a field and a stepper, and binds them through one object
 * controller whose content is the selected band's values. The widgets are bound once, in loadView;
 * selecting another band only swaps that content in setControl. observeControl adds what the
 * bindings do not deliver: it announces the selection again when a value changes and feeds units
 * and defaults to the formatters. Groups are addressed by index throughout (0 frequency, 1
 * bandwidth, 2 and 3 the further parameters), so the key table, the watch list and the group array
 * must agree.
 */
#include "MacEqualizerControlViewController.h"

#include "CVLBindingTypes.h"
#include "CVLBundleStrings.h"
#include "CVLControlBindings.h"
#include "CVLControllers.h"
#include "CVLEqualizerControlHelper.h"
#include "CVLEqualizerControlManager.h"
#include "CVLKVOManager.h"
#include "CVLMacEqualizerControl.h"
#include "CVLMacEqualizerNumberFormatter.h"
#include "CVLMacStepper.h"
#include "CVLMacUIView.h"
#include "CVLValueTransformer.h"
#include "DispatchQueue.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QString stripText(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// The value and step keys of each group, in the control values' names.
struct GroupKeys {
    // The key of the number itself, which the field and the stepper share.
    const char *value;
    // The prefix for the keys around it: "param2" gives "param2Increment", "param2Min" or
    // "param2Label", while the number itself is under "param2Value".
    const char *step;
};
// Indexed by group number, in the same order as m_groups.
constexpr GroupKeys kGroupKeys[4] = {
    {"frequency", "frequency"}, {"bandwidth", "bandwidth"}, {"param2Value", "param2"}, {"param3Value", "param3"}};
} // namespace

// The formatters exist before any widget does, because buildGroup attaches them to the fields. The
// parameters given here are starting values: observeControl replaces those of groups 1 to 3 with
// the band's own, while group 0 stays on frequency.
MacEqualizerControlViewController::MacEqualizerControlViewController()
    : m_kvoManager(CVLKVOManager::kvoManager()), m_filterObjectController(std::make_shared<ObjectController>())
{
    for (int g = 0; g < 4; ++g)
        m_groups[g].formatter = CVLMacEqualizerNumberFormatter::create(
            g == 0 ? CVLEqualizerParameterFrequency
                   : (g == 1 ? CVLEqualizerParameterOctaves : CVLEqualizerParameterGain));
}

// The observer blocks hold only weak references, so they do not keep the strip alive; their
// registrations are ended here.
MacEqualizerControlViewController::~MacEqualizerControlViewController()
{
    m_kvoManager->removeAllKvos();
}

// Needs m_valuesContainerView to exist, as it is the parent of the group. Object names come from
// the keys: group 2 yields "param2ValueField" and "param2Stepper". The optional extra widget sits
// between field and stepper, and adding it to the row makes the group's container its parent.
QWidget *MacEqualizerControlViewController::buildGroup(int group, const QString &valueKey, const QString &stepKey,
                                                       QWidget *extra)
{
    Group &g = m_groups[group];
    g.container = new QWidget(m_valuesContainerView);
    g.container->setObjectName(valueKey + QStringLiteral("Group"));
    auto *row = new QHBoxLayout(g.container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The bandwidth group has no label, and its pointer stays null: code that touches labels has
    // to leave out group 1.
    if (group != 1) {
        g.label = new QLabel(g.container);
        row->addWidget(g.label);
    }
    g.field = new QLineEdit(g.container);
    g.field->setObjectName(valueKey + QStringLiteral("Field"));
    g.field->setMinimumWidth(70);
    g.field->setAlignment(Qt::AlignRight);
    // Attached before bindGroups binds the value, so that the first value shown is already
    // formatted.
    CVLControlBindings::forWidget(g.field)->setFormatter(g.formatter);
    row->addWidget(g.field);
    if (extra)
        row->addWidget(extra);
    g.stepper = new CVLMacStepper(g.container);
    g.stepper->setObjectName(stepKey + QStringLiteral("Stepper"));
    row->addWidget(g.stepper);
    return g.container;
}

void MacEqualizerControlViewController::loadView()
{
    auto *view = new CVLMacUIView;
    view->setObjectName(QStringLiteral("MacEqualizerControlViewController"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(8, 4, 8, 4);
    m_addFilterButton = new QPushButton(QStringLiteral("+"), view);
    m_addFilterButton->setFixedWidth(32);
    m_addFilterButton->setObjectName(QStringLiteral("addFilterButton"));
    m_addFilterButton->setFlat(true);
    m_addFilterButton->setToolTip(stripText(QStringLiteral("Add an equalizer filter.")));
    m_addFilterButton->setAccessibleName(stripText(QStringLiteral("Add Filter")));
    m_delFilterButton = new QPushButton(QStringLiteral("−"), view);
    m_delFilterButton->setFixedWidth(32);
    m_delFilterButton->setObjectName(QStringLiteral("delFilterButton"));
    m_delFilterButton->setFlat(true);
    m_delFilterButton->setToolTip(stripText(QStringLiteral("Delete the selected equalizer filter.")));
    m_delFilterButton->setAccessibleName(stripText(QStringLiteral("Delete Filter")));
    QObject::connect(m_addFilterButton, &QPushButton::clicked, view, [this] { filterAddButtonPressed(); });
    QObject::connect(m_delFilterButton, &QPushButton::clicked, view, [this] { filterDelButtonPressed(); });
    layout->addWidget(m_addFilterButton);
    layout->addWidget(m_delFilterButton);

    m_valuesContainerView = new QWidget(view);
    m_valuesContainerView->setObjectName(QStringLiteral("valuesContainerView"));
    auto *values = new QHBoxLayout(m_valuesContainerView);
    values->setContentsMargins(12, 0, 0, 0);
    values->setSpacing(16);
    // Made without a parent; buildGroup's row adopts it as the extra widget of group 1.
    m_bandwidthPopUpButton = new QComboBox;
    m_bandwidthPopUpButton->setObjectName(QStringLiteral("bandwidthPopUpButton"));
    m_bandwidthPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_bandwidthPopUpButton->setAccessibleName(stripText(QStringLiteral("Bandwidth Units")));
    for (int g = 0; g < 4; ++g)
        values->addWidget(buildGroup(g, QLatin1String(kGroupKeys[g].value), QLatin1String(kGroupKeys[g].step),
                                     g == 1 ? m_bandwidthPopUpButton.data() : nullptr));
    values->addStretch(1);
    layout->addWidget(m_valuesContainerView);
    layout->addStretch(1);
    m_groups[0].label->setText(CVLEqualizerControlHelper::parameterToString(CVLEqualizerParameterFrequency));
    m_groups[0].field->setAccessibleName(m_groups[0].label->text());
    m_groups[1].field->setAccessibleName(stripText(QStringLiteral("Bandwidth")));
    setView(view);
    // Comes after the groups are built, because it binds their fields, labels and steppers; the
    // layout call after it then hides what the present selection does not have.
    bindGroups();
    layoutFilterValuesAnimated(false);
}

// Every binding name below is one these widgets have: bind answers false
// only for a name no manager knows, so its answer is not needed.
void MacEqualizerControlViewController::bindGroups()
{
    // The paths run through the controller's selection, for example "selection.param2Increment",
    // so they stay valid when setControl puts another band's values in. Field and stepper are
    // bound to the same value key, which keeps the two in step with each other.
    const pf::ObjectRef selection = m_filterObjectController;
    const auto path = [](const QString &key) { return QStringLiteral("selection.") + key; };
    for (int g = 0; g < 4; ++g) {
        const QString value = QLatin1String(kGroupKeys[g].value);
        const QString step = QLatin1String(kGroupKeys[g].step);
        Group &group = m_groups[g];
        // Bindings the controls declare: always handled.
        (void)CVLControlBindings::forWidget(group.field)->bind(QStringLiteral("value"), selection, path(value));
        (void)group.stepper->bind(QStringLiteral("value"), selection, path(value));
        (void)group.stepper->bind(QStringLiteral("increment"), selection, path(step + QStringLiteral("Increment")));
        (void)group.stepper->bind(QStringLiteral("decrement"), selection, path(step + QStringLiteral("Decrement")));
        (void)group.stepper->bind(QStringLiteral("minValue"), selection, path(step + QStringLiteral("Min")));
        (void)group.stepper->bind(QStringLiteral("maxValue"), selection, path(step + QStringLiteral("Max")));
        if (g == 0) {
            // Enabled exactly while a band is selected: the controller's
            // content is the selected control's values. (A binding holds its
            // object: bound to the strip itself, the stepper would keep it.)
            (void)group.stepper->bind(QStringLiteral("enabled"), selection, QStringLiteral("content"),
                                      {{NSValueTransformerNameBindingOption, NSIsNotNilTransformerName}});
        } else {
            // Declared by the stepper.
            (void)group.stepper->bind(QStringLiteral("enabled"), selection, path(step + QStringLiteral("Enabled")));
        }
        // What these two groups stand for depends on the band, so their label and tool tips come
        // from the values. Groups 0 and 1 have a fixed meaning and get their texts in loadView.
        if (g >= 2) {
            auto *bindings = CVLControlBindings::forWidget(group.field);
            // Declared by every control.
            (void)bindings->bind(QStringLiteral("toolTip"), selection, path(step + QStringLiteral("FieldToolTip")));
            (void)CVLControlBindings::forWidget(group.label)
                ->bind(QStringLiteral("value"), selection, path(step + QStringLiteral("Label")));
            (void)CVLControlBindings::forWidget(group.stepper)
                ->bind(QStringLiteral("toolTip"), selection, path(step + QStringLiteral("StepperToolTip")));
        }
    }
    (void)CVLControlBindings::forWidget(m_bandwidthPopUpButton) // declared by the pop-up button
        ->bind(QStringLiteral("selectedIndex"), selection, path(QStringLiteral("bandwidthUnits")));
}

// The order matters: the old band's observers go while m_control still points to it, then the new
// control is stored because observeControl reads it, and the controller's content changes last.
void MacEqualizerControlViewController::setControl(CVLMacEqualizerControl *control)
{
    if (control == m_control)
        return;
    if (m_control)
        m_kvoManager->removeAllKvosForObject(m_control->values().shared_from_this());
    m_control = control;
    if (m_bandwidthPopUpButton && control) {
        const QStringList units = control->values().value(QStringLiteral("bandwidthUnitsStrings")).toStringList();
        // The entries are replaced only when their number differs. Signals are blocked meanwhile,
        // since clearing and refilling move the current index, which would otherwise look like a
        // choice of units by the user.
        if (units.size() != m_bandwidthPopUpButton->count()) {
            const QSignalBlocker block(m_bandwidthPopUpButton);
            m_bandwidthPopUpButton->clear();
            m_bandwidthPopUpButton->addItems(units);
        }
    }
    // The formatters take the band's parameters before the fields show the values.
    if (control)
        observeControl();
    // Without a control the content is an invalid variant, which is also what turns the frequency
    // stepper off through its "content" binding.
    m_filterObjectController->setContent(control ? pf::toVariant(control->values().shared_from_this()) : QVariant());
    layoutFilterValuesAnimated(true);
}

// Requires a control; setControl calls it only with one. All registrations are made on the band's
// values object, which is what lets setControl drop them together for the old band.
void MacEqualizerControlViewController::observeControl()
{
    const pf::ObjectRef values = m_control->values().shared_from_this();
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // The object controller's selection answers the values' keys but does
    // not pass their changes on: a band moved by a drag or a key would leave
    // the fields as they were. Each change announces the selection anew, and
    // every binding through it reads its value again.
    QStringList bound{QStringLiteral("bandwidthUnits")};
    // Adds nine keys for each group, its value and eight suffixed ones, which with the units key
    // makes 37 observed by a single registration.
    for (const GroupKeys &keys : kGroupKeys) {
        const QString step = QLatin1String(keys.step);
        bound << QLatin1String(keys.value);
        for (const char *suffix :
             {"Increment", "Decrement", "Min", "Max", "Enabled", "Label", "FieldToolTip", "StepperToolTip"})
            bound << step + QLatin1String(suffix);
    }
    m_kvoManager->addKvoWithObject(
        values, this, bound, 0, CVLKVOBlockMethodMainAsync, nullptr, [weak](auto &, auto &, auto &, auto &) {
            // Delivery is asynchronous, so the strip may be gone by the time the block runs.
            auto self = std::static_pointer_cast<MacEqualizerControlViewController>(weak.lock());
            if (!self)
                return;
            self->m_filterObjectController->willChangeValueForKey(QStringLiteral("selection"));
            self->m_filterObjectController->didChangeValueForKey(QStringLiteral("selection"));
        });
    // key, the group it formats, whether it names the parameter (else the default)
    struct Watch {
        const char *key;
        int group;
        bool parameter;
    };
    // Frequency has a default but no parameter entry, as its formatter keeps the parameter set in
    // the constructor. The initial option in the registration below makes every entry report once
    // for a newly selected band, not just on later changes.
    static constexpr Watch kWatches[] = {{"bandwidthParameter", 1, true}, {"param2Parameter", 2, true},
                                         {"param3Parameter", 3, true},    {"frequencyDefault", 0, false},
                                         {"bandwidthDefault", 1, false},  {"param2Default", 2, false},
                                         {"param3Default", 3, false}};
    for (const Watch &w : kWatches) {
        const QString key = QLatin1String(w.key);
        const int group = w.group;
        const bool parameter = w.parameter;
        m_kvoManager->addKvoWithObject(
            values, this, key, pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodMainAsync, nullptr,
            [weak, key, group, parameter](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object,
                                          const QVariantMap &) {
                auto self = std::static_pointer_cast<MacEqualizerControlViewController>(weak.lock());
                auto *v = dynamic_cast<CVLMacEqualizerControlValues *>(object.get());
                if (!self || !v)
                    return;
                // Read from the object when the block runs, so a late delivery still picks up the
                // present value.
                const QVariant value = v->value(key);
                if (parameter) {
                    // An absent parameter leaves the formatter in the units it had.
                    if (value.isValid())
                        self->m_groups[group].formatter->setParameter(value.toInt());
                    self->refreshField(group);
                    // The band announces its units before the value in them:
                    // show the field again once the value has followed.
                    pf::DispatchQueue::main()->async([weak, group] {
                        if (auto strip = std::static_pointer_cast<MacEqualizerControlViewController>(weak.lock()))
                            strip->refreshField(group);
                    });
                } else {
                    // Changes only the formatter; the text in the field is not rewritten for it.
                    self->m_groups[group].formatter->setValueDefault(value);
                }
            });
    }
}

// Shows the field's bound value again, in the formatter's present units.
void MacEqualizerControlViewController::refreshField(int group)
{
    // There is no field before loadView, and no value to read without a band.
    QLineEdit *field = m_groups[group].field;
    if (!field || !m_control)
        return;
    if (field->hasFocus() && field->isModified())
        return; // the user's entry stays until committed
    const QVariant value = m_control->values().value(QLatin1String(kGroupKeys[group].value));
    // Rewriting the text here is no user input, so the field's signals are held back. A focused
    // field gets the editing form of the value, any other the formatted display form.
    const QSignalBlocker block(field);
    const auto *formatter = m_groups[group].formatter.get();
    field->setText(field->hasFocus() ? formatter->editingStringForObjectValue(value)
                                     : NSCell_CVLEnhancements::formattedString(value, formatter));
    // The check above relies on this flag: left set, it would make the text written here pass for
    // an unfinished entry, and later refreshes of the focused field would be skipped.
    field->setModified(false);
    const QString slot = QLatin1String(kGroupKeys[group].step);
    // Refreshed along with the units because the meaning of these groups changes with the
    // parameter.
    if (group >= 2) {
        field->setAccessibleName(m_control->values().value(slot + QStringLiteral("FieldDescription")).toString());
        m_groups[group].stepper->setAccessibleName(
            m_control->values().value(slot + QStringLiteral("StepperDescription")).toString());
    }
}

void MacEqualizerControlViewController::layoutFilterValuesAnimated(bool animated)
{
    if (!m_valuesContainerView)
        return;
    const bool hasControl = m_control;
    // Answers false without a control, so a deselection hides groups 1 to 3 at once, whatever
    // happens to the container around them.
    const auto enabled = [this](const char *key) {
        return m_control && m_control->values().value(QLatin1String(key)).toBool();
    };
    m_groups[1].container->setVisible(enabled("bandwidthEnabled"));
    m_groups[2].container->setVisible(enabled("param2Enabled"));
    m_groups[3].container->setVisible(enabled("param3Enabled"));
    m_groups[0].container->setVisible(true);
    QPointer<QWidget> container = m_valuesContainerView;
    // Only an animated deselection of a visible strip goes on to the delayed path. Selecting a
    // band, or calling this from loadView, sets the visibility immediately.
    if (!animated || !m_valuesContainerView->isVisible() || hasControl) {
        m_valuesContainerView->setVisible(hasControl);
        return;
    }
    // Fading out before hiding, so that a deselection does not snap away.
    CVLMacUIView::animateWithDuration(
        0.2, [] {},
        [container, this](bool) {
            // Looks at m_control anew: if another band was selected within the 0.2 seconds, the
            // container stays visible instead of being hidden by the earlier deselection. The
            // guarded pointer covers a view destroyed in the meantime.
            if (container)
                container->setVisible(m_control != nullptr);
        });
}

// A button's geometry is in its parent's coordinates, so the parent goes along as the widget the
// rectangle refers to. Without a delegate the press does nothing.
void MacEqualizerControlViewController::filterAddButtonPressed()
{
    if (m_controlManagerDelegate && m_addFilterButton)
        m_controlManagerDelegate->equalizerControlAddFromRect(m_addFilterButton->geometry(),
                                                              m_addFilterButton->parentWidget());
}

// Leaves the removal to the control. m_control is a guarded pointer and turns null by itself if
// the control is destroyed, so a further press then has no effect.
void MacEqualizerControlViewController::filterDelButtonPressed()
{
    if (m_control)
        m_control->eqControlHelperDelete();
}
