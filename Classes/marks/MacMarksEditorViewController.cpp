/*
 * Lets the user edit the selected mark through its proxy: its label, note, type and times, and the
 * changes to tempo, pitch, gain and pan stored with it. Most fields are tied straight to the proxy
 * or to its parameter set by control bindings; the note, the type and a chosen label preset are
 * written by methods here. Changes come back through two observer managers, one for the playback
 * controller and one for the proxy, and those reactions refresh the formatters, captions and
 * pop-up. The formatters are shared state: their ranges depend on the mark, the media duration and
 * the incremental switches. A proxy may be selected before the view loads, so loadView applies the
 * state kept until then to the new widgets.
 */
#include "MacMarksEditorViewController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "CVLConfigData.h"
#include "CVLControlBindings.h"
#include "CVLKVOManager.h"
#include "CVLNSButton.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParams_Texts.h"
#include "CVLTimeIntervalFormatter.h"
#include "DispatchQueue.h"
#include "MacMarksTypeMenu.h"
#include "MainWindowViewsSupport.h"
#include "PanGainKnobSliders.h"

#include <QCheckBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

using MainWindowViewsSupport::text;

namespace {
namespace macmarkseditorviewcontroller {

using MarksEditor = MacMarksEditorViewController;
using Reaction = std::function<void(MarksEditor &, const QVariant &newValue)>;

const QString kValue = QStringLiteral("value");
// In UTF-16 units, as QString counts. The test in showNote is strict, so a note of exactly 10000
// still wraps at words and one of 10001 does not.
constexpr qsizetype kLongNote = 10000;

// A note field whose edit is written when it is left; Tab leaves it, so the
// pane stays reachable by keyboard.
class NoteEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Called after the field has lost the focus; may stay empty.
    std::function<void()> left;

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        // The base class finishes its own handling first, so the callback sees a field that has
        // already been left.
        QPlainTextEdit::focusOutEvent(event);
        // Calling an empty std::function would throw.
        if (left)
            left();
    }
};

// Registers one reaction for the given keys. The reaction receives just the new value, which is an
// invalid QVariant when the change carries none, so reactions that read their state from the
// editor can ignore it.
void observe(CVLKVOManager &kvo, const pf::ObjectRef &object, const QStringList &keys,
             pf::KeyValueObservingOptions options, qint32 method, MarksEditor *editor, Reaction reaction)
{
    // Needs an editor already owned by a shared_ptr: inside the constructor this pointer would be
    // empty and the reaction would never run. That is why the constructors register nothing.
    std::weak_ptr<pf::Object> weak = editor->weak_from_this();
    kvo.addKvoWithObject(
        object, &kvo, keys, options, method, nullptr,
        [weak, reaction](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            // The lock keeps the editor alive while the reaction runs; one delivered after the
            // editor is gone is dropped.
            if (auto self = std::static_pointer_cast<MarksEditor>(weak.lock()))
                reaction(*self, change.value(pf::kKeyValueChangeNewKey));
        });
}

// Moves a widget's binding to another object. A null object leaves the widget unbound, which is
// how the pane lets go of a mark when nothing is selected.
void rebind(QWidget *widget, const QString &binding, const pf::ObjectRef &object, const QString &key)
{
    if (!widget)
        return;
    auto *bindings = CVLControlBindings::forWidget(widget);
    (void)bindings->unbind(binding); // nothing bound before is fine
    if (object)
        (void)bindings->bind(binding, object, key); // the standard bindings take every key
}

// Fills the "%@" places of a catalogue format in order.
QString formatted(QString format, const QStringList &values)
{
    // The search resumes behind each inserted value, so a "%@" inside a label is not taken for the
    // next place. With "%@: %@", "Segue Changes" and "A%@", the first value ends at 13, the second
    // place is found at 15, and the result is "Segue Changes: A%@".
    qsizetype from = 0;
    for (const QString &value : values) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"), from);
        // Values without a place are dropped; places without a value stay as they are.
        if (at < 0)
            break;
        format.replace(at, 2, value);
        from = at + value.size();
    }
    return format;
}

// Puts two bounds in order, since callers pass times that can come either way round: (180, 0)
// gives 0 to 180, and (200, 180) gives 180 to 200.
CVLPlaybackParamsRange spanOf(double a, double b)
{
    return {std::min(a, b), std::max(a, b)};
}

// Makes a plain field owned by its parent; the caller attaches the formatter that turns its text
// into a number.
QLineEdit *numberField(QWidget *parent, const char *name, const QString &accessible)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setAccessibleName(accessible);
    field->setMinimumWidth(70);
    return field;
}

// The stored change flags the pane offers, with their captions.
const struct {
    // Serves as the check box's object name and as the proxy key it is bound to. The order of the
    // entries counts as well, because buildSegueBox places the boxes by index.
    const char *key;
    const char *caption;
} kFlags[] = {{"changeFlagTempo", "Tempo"},
              {"changeFlagPitch", "Pitch"},
              {"changeFlagFileGain", "Gain"},
              {"changeFlagFilePan", "Pan"}};

} // namespace macmarkseditorviewcontroller
} // namespace

using namespace macmarkseditorviewcontroller;

MacMarksEditorViewController::MacMarksEditorViewController()
{
    setupMacMarksEditorViewController();
}

MacMarksEditorViewController::MacMarksEditorViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
    setupMacMarksEditorViewController();
}

// The playback controller and the proxy can outlive the editor, so its registrations are taken off
// them here while the members are still intact.
MacMarksEditorViewController::~MacMarksEditorViewController()
{
    m_kvo->removeAllKvos();
    m_proxyKvo->removeAllKvos();
}

// Creates what exists without a view. The formatters must be there before the build methods attach
// them and before a proxy is selected, since that already sets their ranges.
void MacMarksEditorViewController::setupMacMarksEditorViewController()
{
    m_kvo = std::make_shared<CVLKVOManager>();
    // Kept apart from m_kvo so that selecting another mark can drop the old proxy's observers and
    // leave those on the playback controller running.
    m_proxyKvo = std::make_shared<CVLKVOManager>();
    m_segueLabel = text("Segue");
    m_tempoFormatter = std::make_shared<CVLTempoFormatter>();
    m_pitchFormatter = std::make_shared<CVLPitchFormatter>();
    m_panFormatter = std::make_shared<CVLPanFormatter>();
    // The two time fields need a formatter each, because their ranges differ: a loop's start is
    // limited by its end, and the end by its start.
    m_markTimeFormatter = CVLTimeIntervalFormatter::marksAndPlayback();
    m_loopTimeFormatter = CVLTimeIntervalFormatter::marksAndPlayback();
    m_delayFormatter = CVLTimeIntervalFormatter::withTenths();
    m_periodFormatter = CVLTimeIntervalFormatter::withTenths();
    for (const auto &formatter : {m_markTimeFormatter, m_loopTimeFormatter, m_delayFormatter, m_periodFormatter})
        formatter->setRangeCheck(true);
    // This range is fixed. The other range-checked formatters get theirs from the media item, the
    // mark or the playback controller.
    m_delayFormatter->setRange({0, 30});
    m_tempoFormatter->setRangeCheck(true);
    m_pitchFormatter->setRangeCheck(true);
}

// The position in the list is the type number, and setAudioMarkTypeString relies on that to turn a
// name back into a type. The list is built at the first call and kept.
const QStringList &MacMarksEditorViewController::allAudioMarkTypeStringValues()
{
    static const QStringList names{CVLAudioMark::stringForAudioMarkType(0), CVLAudioMark::stringForAudioMarkType(1),
                                   CVLAudioMark::stringForAudioMarkType(2), CVLAudioMark::stringForAudioMarkType(3)};
    return names;
}

QString MacMarksEditorViewController::noteLabel() const
{
    return text("Note");
}

void MacMarksEditorViewController::setShowLabelAndNote(bool show)
{
    // The layout is chosen once, when the view loads.
    if (!PF_ASSERT(!didLoadView(), "showLabelAndNote set after the view loaded"))
        return;
    // A late call must leave the flag alone: setupSegueLabel reads it each time, and the title
    // would then disagree with the rows and spacing already laid out.
    m_showLabelAndNote = show;
}

int MacMarksEditorViewController::segueSpacing() const
{
    return m_showLabelAndNote ? kSegueSpacingWithLabels : kSegueSpacingWithoutLabels;
}

// Must have run by the time the base class's loadView returns, because our loadView uses the
// widgets straight after it.
void MacMarksEditorViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("marksEditorView"));
    auto *layout = new QVBoxLayout(view);
    m_layout = layout;
    layout->setContentsMargins(10, 10, 10, 10);
    buildLabelRows(view, layout);
    buildTypeRow(view, layout);
    layout->addSpacing(segueSpacing());
    buildSegueBox(view, layout);
    layout->addStretch(1);
    // The keyboard goes through the pane in reading order: label, short
    // label, note, type, times, then each change with its value.
    QList<QWidget *> chain{m_labelCombo, m_shortLabelField, m_noteField, m_typePopup, m_timeField, m_loopTimeField};
    for (const auto &box : m_flagBoxes) {
        chain << box;
        // The object name tells which change a box stands for, so its value field and incremental
        // box follow it directly in the chain.
        if (box->objectName() == QLatin1String("changeFlagTempo"))
            chain << m_tempoField << m_tempoIncrementalBox;
        else if (box->objectName() == QLatin1String("changeFlagPitch"))
            chain << m_pitchField << m_pitchIncrementalBox;
    }
    chain << m_delayField << m_periodField;
    // Qt builds the tab order from linked pairs, so they are set front to back, and only after
    // every widget in the chain exists.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MacMarksEditorViewController::buildLabelRows(QWidget *view, QVBoxLayout *layout)
{
    m_labelRows = new QWidget(view);
    m_labelRows->setObjectName(QStringLiteral("labelRows"));
    auto *form = new QFormLayout(m_labelRows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_labelCombo = new MacMarksComboBox(m_labelRows);
    m_labelCombo->setObjectName(QStringLiteral("labelComboBox"));
    m_labelCombo->setAccessibleName(text("Label"));
    m_labelCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt emits activated for a choice by the user, not for text set by the program. Filling the
    // presets or showing another mark therefore does not write a label back.
    QObject::connect(m_labelCombo, &QComboBox::activated, m_labelCombo, [this] { comboBoxSelectionDidChange(); });
    form->addRow(text("Label"), m_labelCombo);
    m_shortLabelField = new MacMarksTextField(m_labelRows);
    m_shortLabelField->setObjectName(QStringLiteral("shortLabelTextField"));
    m_shortLabelField->setAccessibleName(text("Short Label"));
    m_shortLabelField->setAlignment(Qt::AlignCenter);
    // Makes the field ask cvlResponderShouldResignFirstResponder here before it gives up the
    // focus.
    m_shortLabelField->setFirstResponderDelegate(this);
    form->addRow(text("Short Label"), m_shortLabelField);
    auto *note = new NoteEdit(m_labelRows);
    note->setObjectName(QStringLiteral("noteField"));
    note->setAccessibleName(noteLabel());
    note->setTabChangesFocus(true);
    note->setFixedHeight(60);
    note->left = [this] { writeNote(); };
    m_noteField = note;
    form->addRow(noteLabel(), note);
    layout->addWidget(m_labelRows);
    // The rows are hidden rather than left out: fillLabelPresets and bindToProxy use the combo box
    // without a null check, so it has to exist in both layouts.
    m_labelRows->setVisible(m_showLabelAndNote);
}

void MacMarksEditorViewController::buildTypeRow(QWidget *view, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    m_typeButton = new CVLNSButton(view);
    m_typeButton->setObjectName(QStringLiteral("markTypeButton"));
    m_typeButton->setAccessibleName(text("Mark Type"));
    m_typeButton->setFixedSize(12, 18);
    QObject::connect(m_typeButton, &QAbstractButton::clicked, m_typeButton, [this] { audioMarkTypeButtonPressed(); });
    row->addWidget(m_typeButton);
    m_typePopup = new QComboBox(view);
    m_typePopup->setObjectName(QStringLiteral("audioMarkTypePopUp"));
    m_typePopup->setAccessibleName(text("Mark Type"));
    // This signal too comes from the user alone, so setAudioMarkType can refill the pop-up without
    // causing a write to the mark.
    QObject::connect(m_typePopup, &QComboBox::textActivated, m_typePopup,
                     [this](const QString &name) { setAudioMarkTypeString(name); });
    row->addWidget(m_typePopup);
    row->addStretch(1);
    row->addWidget(new QLabel(text("Time"), view));
    m_timeField = numberField(view, "timeField", text("Time"));
    row->addWidget(m_timeField);
    // Built for every mark; setAudioMarkType shows the field and its caption for type 1 and hides
    // them otherwise.
    m_loopTimeField = numberField(view, "loopTimeField", text("Loop End"));
    m_loopTimeCaption = new QLabel(text("Loop End"), view);
    row->addWidget(m_loopTimeCaption);
    row->addWidget(m_loopTimeField);
    // The formatters go on before loadView binds the fields, so the first value shown is already
    // formatted.
    CVLControlBindings::forWidget(m_timeField)->setFormatter(m_markTimeFormatter);
    CVLControlBindings::forWidget(m_loopTimeField)->setFormatter(m_loopTimeFormatter);
    layout->addLayout(row);
}

void MacMarksEditorViewController::buildSegueBox(QWidget *view, QVBoxLayout *layout)
{
    // The title may already be that of a mark selected before the view loaded; setupSegueLabel
    // keeps it in m_segueLabel for this case.
    m_segueBox = new QGroupBox(m_segueLabel, view);
    m_segueBox->setObjectName(QStringLiteral("segueBox"));
    auto *grid = new QGridLayout(m_segueBox);
    grid->addWidget(new QLabel(text("Input"), m_segueBox), 0, 0);
    grid->addWidget(new QLabel(text("Music"), m_segueBox), 0, 2);
    for (const auto &flag : kFlags) {
        auto *box = new QCheckBox(text(flag.caption), m_segueBox);
        // bindToProxy, buildWidgets and changeFlagBox all go by this name, so changing it would
        // bind the box to another key.
        box->setObjectName(QString::fromLatin1(flag.key));
        m_flagBoxes << box;
    }
    m_tempoField = numberField(m_segueBox, "tempoTextField", text("Tempo"));
    m_pitchField = numberField(m_segueBox, "pitchTextField", text("Pitch"));
    CVLControlBindings::forWidget(m_tempoField)->setFormatter(m_tempoFormatter);
    CVLControlBindings::forWidget(m_pitchField)->setFormatter(m_pitchFormatter);
    m_tempoIncrementalBox = new QCheckBox(text("Incremental"), m_segueBox);
    m_tempoIncrementalBox->setObjectName(QStringLiteral("tempoIncrementalBox"));
    m_pitchIncrementalBox = new QCheckBox(text("Incremental"), m_segueBox);
    m_pitchIncrementalBox->setObjectName(QStringLiteral("pitchIncrementalBox"));
    // The indexes follow kFlags: 0 is tempo, 1 pitch, 2 gain and 3 pan. Reordering that table
    // means changing these four places too.
    grid->addWidget(m_flagBoxes[0], 1, 0);
    grid->addWidget(m_tempoField, 1, 1);
    grid->addWidget(m_tempoIncrementalBox, 1, 2);
    grid->addWidget(m_flagBoxes[1], 2, 0);
    grid->addWidget(m_pitchField, 2, 1);
    grid->addWidget(m_pitchIncrementalBox, 2, 2);
    m_musicGain = new GainKnobSlider(m_segueBox);
    m_musicGain->setObjectName(QStringLiteral("musicGainKnobSlider"));
    m_musicGain->setAccessibleName(text("Gain"));
    m_musicPan = new PanKnobSlider(m_segueBox);
    m_musicPan->setObjectName(QStringLiteral("musicPanKnobSlider"));
    // The pan limits are constants, whereas the gain limits come from the playback controller in
    // loadView.
    m_musicPan->setMinValue(-1);
    m_musicPan->setMaxValue(1);
    for (QWidget *knob : {static_cast<QWidget *>(m_musicGain.data()), static_cast<QWidget *>(m_musicPan.data())})
        knob->setMinimumSize(36, 36);
    grid->addWidget(m_flagBoxes[2], 3, 0);
    grid->addWidget(m_musicGain, 3, 1);
    grid->addWidget(m_flagBoxes[3], 4, 0);
    grid->addWidget(m_musicPan, 4, 1);
    // Left empty here; the reaction to the pan mode in observePlayback fills it in.
    m_panCaption = new QLabel(m_segueBox);
    m_panCaption->setObjectName(QStringLiteral("panLabel"));
    grid->addWidget(m_panCaption, 4, 2);
    m_delayField = numberField(m_segueBox, "delayTimeField", text("Delay Time"));
    m_periodField = numberField(m_segueBox, "changePeriodField", text("Change Period"));
    CVLControlBindings::forWidget(m_delayField)->setFormatter(m_delayFormatter);
    CVLControlBindings::forWidget(m_periodField)->setFormatter(m_periodFormatter);
    grid->addWidget(new QLabel(text("Delay Time"), m_segueBox), 5, 0);
    grid->addWidget(m_delayField, 5, 1);
    grid->addWidget(new QLabel(text("Change Period"), m_segueBox), 6, 0);
    grid->addWidget(m_periodField, 6, 1);
    auto *note = new QLabel(text("Note: These values take effect when Segue is enabled."), m_segueBox);
    note->setWordWrap(true);
    grid->addWidget(note, 7, 0, 1, 3);
    layout->addWidget(m_segueBox);
}

// Finds a box by its flag key, as listed in kFlags; an unknown key, or a view not built yet, gives
// null.
QCheckBox *MacMarksEditorViewController::changeFlagBox(const QString &key) const
{
    for (const auto &box : m_flagBoxes)
        if (box && box->objectName() == key)
            return box;
    return nullptr;
}

// The order matters. The base class comes first, since the steps after it need the widgets, and
// the proxy is bound once observers and presets are in place.
void MacMarksEditorViewController::loadView()
{
    MacAudioBaseViewController::loadView();
    if (const auto playback = audioPlaybackController()) {
        // Read once at load and not observed, unlike the tempo and pitch ranges.
        const CVLPlaybackParamsRange gain = playback->gainRangeDb();
        m_musicGain->setMinValue(gain.minimum);
        m_musicGain->setMaxValue(gain.maximum);
        m_musicGain->setupRotation();
        // Declared by the formatter.
        (void)m_panFormatter->bind(QStringLiteral("option"), playback, AudioPlaybackController::Keys::mediaPanMode);
    }
    observePlayback();
    // Done before bindToProxy, so the combo box is emptied and refilled while its line edit is not
    // yet tied to the mark's label.
    fillLabelPresets();
    bindToProxy();
    // Runs again for the type already stored, because an earlier call had no pop-up, button or
    // loop field to act on.
    setAudioMarkType(m_audioMarkType);
    setupSegueEnabled();
}

void MacMarksEditorViewController::observePlayback()
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    using Keys = AudioPlaybackController::Keys;
    // With the initial option each reaction also runs for the value already there, so ranges, pan
    // caption and knob defaults are filled without waiting for a change.
    const auto options = pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew;
    observe(*m_kvo, playback, {Keys::tempoRange}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &) { e.setupTempoRange(); });
    observe(*m_kvo, playback, {Keys::pitchRange}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &) { e.setupPitchRange(); });
    observe(*m_kvo, playback, {Keys::mediaItemDuration}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &) {
                const auto p = e.audioPlaybackController();
                const double d = p ? p->mediaItemDuration() : 0;
                // Keeps the bounds in order and 0 inside them: a duration of 240 gives 0 to 240,
                // and none gives 0 to 0.
                e.m_periodFormatter->setRange({std::min(d, 0.0), std::max(d, 0.0)});
                // Both time ranges can end at the duration, so a new media item moves them too.
                e.setupMarkTimeFormatter();
                e.setupLoopTimeFormatter();
            });
    observe(*m_kvo, playback, {Keys::mediaPanMode}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &mode) {
                e.m_panLabel = CVLPlaybackParamsTexts::stringForPanMode(mode.toInt());
                if (e.m_panCaption)
                    e.m_panCaption->setText(e.m_panLabel);
            });
    // The knobs' defaults follow the default set, whichever set that is now.
    observe(*m_kvo, playback, {Keys::defaultPlaybackParams}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &) {
                const auto p = e.audioPlaybackController();
                const pf::ObjectRef defaults = p ? p->defaultPlaybackParams() : nullptr;
                // This is a binding of its own beside "value", so replacing the default set leaves
                // the knob's tie to the mark untouched. Without a default set the knob is just
                // unbound from the old one.
                rebind(e.m_musicGain, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::fileGainDb);
                rebind(e.m_musicPan, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::filePan);
            });
}

void MacMarksEditorViewController::fillLabelPresets()
{
    QStringList labels;
    const auto playback = audioPlaybackController();
    // The labels are read inside the configuration's own block, and the combo box is touched after
    // it. Waiting for the block is what allows the list to be captured by reference.
    if (const auto config = playback ? playback->configData() : nullptr)
        config->cvlPerformBlockAndWait([&] {
            for (const auto &preset : config->audioMarkLabels())
                labels << preset->label();
        });
    // Clearing an editable combo box also empties its text, so the text is kept and put back.
    const QString shown = m_labelCombo->currentText();
    m_labelCombo->clear();
    m_labelCombo->addItems(labels);
    m_labelCombo->setEditText(shown);
}

// Switches the pane to another mark, or to none with null. The old observers go before the new
// proxy is in place, so no reaction registered for the old mark is left behind.
void MacMarksEditorViewController::setSelectedAudioMarkProxy(const Proxy &proxy)
{
    if (proxy == m_proxy)
        return;
    changeValueForKey(QStringLiteral("selectedAudioMarkProxy"), [&] {
        m_proxyKvo->removeAllKvos();
        m_proxy = proxy;
    });
    if (proxy) {
        // Uses the doSet form on purpose: showing a mark in its own mode is not a change of mode,
        // and setTempoIncremental would swap the values stored in that mark.
        doSetTempoIncremental(proxy->changeIncrementalTempo().toBool());
        doSetPitchIncremental(proxy->changeIncrementalPitch().toBool());
        // The two switches and the type are applied by hand before observing, which is why
        // observeProxy asks for no initial call for them.
        setAudioMarkType(proxy->audioMarkType().toInt());
        observeProxy();
    } else {
        doSetTempoIncremental(false);
        doSetPitchIncremental(false);
    }
    // Also runs for a null proxy, to unbind the fields. Before the view exists there is nothing to
    // bind, and loadView does it later.
    if (didLoadView())
        bindToProxy();
    if (proxy)
        setupPlaceholders();
    setupSegueLabel();
}

void MacMarksEditorViewController::observeProxy()
{
    const auto options = pf::KeyValueObservingOptionNew;
    const auto initial = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    observe(*m_proxyKvo, m_proxy, {QStringLiteral("changeIncrementalTempo")}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &on) { e.setTempoIncremental(on.toBool()); });
    observe(*m_proxyKvo, m_proxy, {QStringLiteral("changeIncrementalPitch")}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &on) { e.setPitchIncremental(on.toBool()); });
    observe(*m_proxyKvo, m_proxy, {QStringLiteral("audioMarkType")}, options, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &type) { e.setAudioMarkType(type.toInt()); });
    observe(*m_proxyKvo, m_proxy, {QStringLiteral("audioMarkLongLabel")}, initial, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &) { e.setupSegueLabel(); });
    // The loop's end limits its start and, in the next registration, the start limits the end.
    // With a start of 10, an end of 20 and a duration of 180, the start may lie in 0 to 20 and the
    // end in 10 to 180. No new value is asked for, as the reaction reads it from the proxy.
    observe(*m_proxyKvo, m_proxy, {QStringLiteral("loopTime")}, pf::KeyValueObservingOptionInitial,
            CVLKVOBlockMethodInPlace, this, [](MarksEditor &e, const QVariant &) { e.setupMarkTimeFormatter(); });
    observe(*m_proxyKvo, m_proxy, {QStringLiteral("time")}, initial, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &) { e.setupLoopTimeFormatter(); });
    observe(*m_proxyKvo, m_proxy, {QStringLiteral("textNote")}, initial, CVLKVOBlockMethodMainAsync, this,
            [](MarksEditor &e, const QVariant &) { e.showNote(); });
}

// Points every bound field at the current proxy. It can be called again at any time, since rebind
// removes the previous binding first.
void MacMarksEditorViewController::bindToProxy()
{
    const pf::ObjectRef proxy = m_proxy;
    const struct {
        QWidget *widget;
        const char *key;
    } bound[] = {{m_labelCombo->lineEdit(), "label"},
                 {m_shortLabelField, "shortLabel"},
                 {m_timeField, "time"},
                 {m_loopTimeField, "loopTime"},
                 {m_delayField, "delayTime"},
                 {m_periodField, "changePeriod"},
                 {m_tempoIncrementalBox, "changeIncrementalTempo"},
                 {m_pitchIncrementalBox, "changeIncrementalPitch"}};
    for (const auto &entry : bound)
        rebind(entry.widget, kValue, proxy, QString::fromLatin1(entry.key));
    for (const auto &box : m_flagBoxes)
        rebind(box, kValue, proxy, box->objectName());
    // The change values live in the mark's own parameter set.
    const pf::ObjectRef params = m_proxy ? m_proxy->changePlaybackParams() : nullptr;
    // These four follow the parameter set rather than the proxy; without a proxy the set is null
    // and they end up unbound.
    rebind(m_tempoField, kValue, params, CVLPlaybackParams::Keys::tempo);
    rebind(m_pitchField, kValue, params, CVLPlaybackParams::Keys::pitch);
    rebind(m_musicGain, kValue, params, CVLPlaybackParams::Keys::fileGainDb);
    rebind(m_musicPan, kValue, params, CVLPlaybackParams::Keys::filePan);
    // The note has no binding: showNote reads it and writeNote stores it, so typing is not written
    // with each key.
    showNote();
}

void MacMarksEditorViewController::showNote()
{
    // While the user is in the field their text wins; a change arriving from the mark must not
    // replace it.
    if (!m_noteField || m_noteField->hasFocus())
        return;
    const QString note = m_proxy ? m_proxy->textNote().toString() : QString();
    // Setting equal text would still reset the cursor and the undo history, for instance when our
    // own write comes back through the observer.
    if (m_noteField->toPlainText() == note)
        return;
    // Looking for word boundaries in a huge note (a settings file can hold
    // one) takes minutes; such a note wraps at any character. The old text
    // goes first, so that it is never laid out again in the other mode.
    m_noteField->clear();
    m_noteField->setWordWrapMode(note.size() > kLongNote ? QTextOption::WrapAnywhere
                                                         : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_noteField->setPlainText(note);
}

// Runs when the note field is left. Comparing as strings treats a missing note and an empty one as
// equal, so passing through the field does not store an empty note.
void MacMarksEditorViewController::writeNote()
{
    if (!m_proxy || !m_noteField)
        return;
    if (m_noteField->toPlainText() != m_proxy->textNote().toString())
        m_proxy->setTextNote(m_noteField->toPlainText());
}

void MacMarksEditorViewController::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (didLoadView())
        view()->setEnabled(enabled);
    // The box has a rule of its own: for a mark of type 3 it stays off even when the pane as a
    // whole is enabled again.
    setupSegueEnabled();
}

void MacMarksEditorViewController::setupSegueEnabled()
{
    if (m_segueBox)
        m_segueBox->setEnabled(m_segueControlsEnabled);
}

// For a mark with the long label "Verse" the title is "Segue Changes: Verse" when the label rows
// are hidden and "Segue Changes" when they are shown. With no mark it is "Segue".
void MacMarksEditorViewController::setupSegueLabel()
{
    const QString longLabel = m_proxy ? m_proxy->audioMarkLongLabel().toString() : QString();
    const QString title = text("Segue Changes");
    QString label = title;
    if (!longLabel.isEmpty() && !m_showLabelAndNote)
        label = formatted(text("%@: %@"), {title, longLabel});
    if (!m_proxy)
        label = text("Segue");
    m_segueLabel = label;
    if (m_segueBox)
        m_segueBox->setTitle(label);
}

// Only shows a type and never writes it to the mark, so it can serve both as the reaction to the
// proxy and as the refresh at load.
void MacMarksEditorViewController::setAudioMarkType(int type)
{
    m_audioMarkType = type;
    setupMarkTimeFormatter();
    const QString name = CVLAudioMark::stringForAudioMarkType(type);
    // An equal name is skipped, so that observers of audioMarkTypeString are not told of a change
    // that did not happen.
    if (name != m_audioMarkTypeString)
        changeValue(QStringLiteral("audioMarkTypeString"), m_audioMarkTypeString, name);
    // A Loop mark stays one; no other mark becomes one here.
    if (type == 1)
        m_typeStrings = {name};
    else
        m_typeStrings = {CVLAudioMark::stringForAudioMarkType(2), CVLAudioMark::stringForAudioMarkType(3)};
    m_popupHidden = type == 1;
    // Type 3 is the one type for which the box is switched off.
    m_segueControlsEnabled = type != 3;
    setupSegueEnabled();
    if (m_typePopup) {
        m_typePopup->clear();
        m_typePopup->addItems(m_typeStrings);
        m_typePopup->setCurrentText(name);
        m_typePopup->setHidden(m_popupHidden);
    }
    if (m_loopTimeField) {
        m_loopTimeField->setVisible(type == 1);
        m_loopTimeCaption->setVisible(type == 1);
    }
    if (m_typeButton) {
        m_typeButton->setToolTip(name);
        m_typeButton->setDefaultBezelImageName(CVLAudioMark::imageNameForAudioMarkType(type));
        // The menu is offered for an existing mark of type 2 or 3. audioMarkTypeButtonPressed
        // takes this setting as its permission, so the rule stands here alone.
        m_typeButton->setShowDropMenuOnHover(m_proxy && m_proxy->audioMark() && (type == 2 || type == 3));
    }
}

// Writes the chosen type to the proxy; the pane follows when the observer calls setAudioMarkType.
// An unknown name gives -1 and writes nothing.
void MacMarksEditorViewController::setAudioMarkTypeString(const QString &name)
{
    const qsizetype type = allAudioMarkTypeStringValues().indexOf(name);
    if (type >= 0 && m_proxy)
        m_proxy->setAudioMarkType(qint64(type));
    // The pop-up shows the stored type until the change comes back.
    if (m_typePopup)
        m_typePopup->setCurrentText(m_audioMarkTypeString);
}

void MacMarksEditorViewController::audioMarkTypeButtonPressed()
{
    const auto mark = m_proxy ? m_proxy->audioMark() : nullptr;
    if (!m_typeButton || !m_typeButton->showDropMenuOnHover() || !mark)
        return;
    // popup returns at once, so the menu lives on the heap; it deletes itself on closing, or goes
    // with the button that owns it.
    auto *menu = new MacMarksTypeMenu(QString(), m_typeButton);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAudioMark(mark);
    menu->popup(QCursor::pos());
}

// A loop may start anywhere up to its end, another mark anywhere up to the duration. A loop ending
// at 20 gives 0 to 20; another mark in an item of 180 gives 0 to 180.
void MacMarksEditorViewController::setupMarkTimeFormatter()
{
    const auto playback = audioPlaybackController();
    const bool loop = m_proxy && m_proxy->audioMarkType().toInt() == 1;
    const double x = loop ? m_proxy->loopTime().toDouble() : (playback ? playback->mediaItemDuration() : 0);
    const auto range = spanOf(x, 0);
    m_markTimeFormatter->setRange({range.minimum, range.maximum});
}

// The end may lie between the mark's time and the duration: 10 and 180 give 10 to 180. For a mark
// beyond the end, 200 and 180 give 180 to 200, so the range is never upside down.
void MacMarksEditorViewController::setupLoopTimeFormatter()
{
    const auto playback = audioPlaybackController();
    const double d = playback ? playback->mediaItemDuration() : 0;
    const double t = m_proxy ? m_proxy->time().toDouble() : 0;
    const auto range = spanOf(t, d);
    m_loopTimeFormatter->setRange({range.minimum, range.maximum});
}

void MacMarksEditorViewController::setupTempoRange()
{
    const auto playback = audioPlaybackController();
    const CVLPlaybackParamsRange range = playback ? playback->tempoRange() : CVLPlaybackParamsRange{};
    const double span = range.maximum - range.minimum;
    // An increment can at most lead from one end of the range to the other: limits of 50 and 200
    // have a span of 150, so the field takes -150 to 150.
    m_tempoRange = m_tempoIncremental ? CVLPlaybackParamsRange{-span, span} : range;
    m_tempoFormatter->setRange(m_tempoRange);
}

void MacMarksEditorViewController::setupPitchRange()
{
    const auto playback = audioPlaybackController();
    const CVLPlaybackParamsRange range = playback ? playback->pitchRange() : CVLPlaybackParamsRange{};
    const double span = range.maximum - range.minimum;
    // Limits of -12 and 12, for example, have a span of 24, so increments run from -24 to 24.
    m_pitchRange = m_pitchIncremental ? CVLPlaybackParamsRange{-span, span} : range;
    m_pitchFormatter->setRange(m_pitchRange);
}

// Sets the mode without touching the mark's values. The flag has to change before setupTempoRange,
// which reads it to choose the range.
void MacMarksEditorViewController::doSetTempoIncremental(bool on)
{
    changeValue(QStringLiteral("tempoIncremental"), m_tempoIncremental, on);
    m_tempoFormatter->setIncremental(on);
    setupTempoRange();
}

void MacMarksEditorViewController::doSetPitchIncremental(bool on)
{
    changeValue(QStringLiteral("pitchIncremental"), m_pitchIncremental, on);
    m_pitchFormatter->setIncremental(on);
    setupPitchRange();
}

void MacMarksEditorViewController::setTempoIncremental(bool on)
{
    // Besides saving work this keeps the swap to one per real change; swapping again for an equal
    // value would bring back the number of the other mode.
    if (on == m_tempoIncremental)
        return;
    doSetTempoIncremental(on);
    swapTemporary(true);
}

void MacMarksEditorViewController::setPitchIncremental(bool on)
{
    if (on == m_pitchIncremental)
        return;
    // The formatter takes on the new mode before the swap, because the number that comes back is
    // formatted with it.
    doSetPitchIncremental(on);
    swapTemporary(false);
}

// The value entered in the other mode comes back, and the field shows it in
// the new mode (cleared first, so that it redraws even for an equal number).
void MacMarksEditorViewController::swapTemporary(bool tempo)
{
    const auto params = m_proxy ? m_proxy->changePlaybackParams() : nullptr;
    if (!params)
        return;
    // The set and the editor are held weakly, as either may be gone by the time the blocks run.
    std::weak_ptr<CVLPlaybackParams> weakParams = params;
    std::weak_ptr<pf::Object> weakSelf = weak_from_this();
    params->cvlPerformBlock([weakParams, weakSelf, tempo] {
        const auto set = weakParams.lock();
        // A set can still be in memory although it has been deleted from its store, so both are
        // checked.
        if (!set || set->isDeleted())
            return;
        tempo ? set->swapTempoTemporary() : set->swapPitchTemporary();
        // Read in the same block, right after the swap, so the number passed on belongs to the new
        // mode.
        const double value = (tempo ? set->tempo() : set->pitch()).toDouble();
        // Widgets may be touched on the main thread only, so just the plain number travels back.
        pf::DispatchQueue::main()->async([weakSelf, tempo, value] {
            auto self = std::static_pointer_cast<MarksEditor>(weakSelf.lock());
            QLineEdit *field = self ? (tempo ? self->m_tempoField : self->m_pitchField).data() : nullptr;
            if (!field)
                return;
            const auto formatter = CVLControlBindings::forWidget(field)->formatter();
            field->clear();
            field->setText(formatter ? formatter->stringForObjectValue(value) : QString::number(value));
        });
    });
}

// Applies a chosen preset: the mark takes its label, short label and colour together.
void MacMarksEditorViewController::comboBoxSelectionDidChange()
{
    if (!m_proxy)
        return;
    // Read before anything is written, since the combo box's text is bound to the label that is
    // about to change.
    const QString chosen = m_labelCombo->currentText();
    QVariant shortLabel, colorName;
    const auto playback = audioPlaybackController();
    if (const auto config = playback ? playback->configData() : nullptr)
        config->cvlPerformBlockAndWait([&] {
            for (const auto &preset : config->audioMarkLabels())
                if (preset->label() == chosen) {
                    // The loop stops here, so among presets with the same label the first one
                    // counts. If none matches, both values stay invalid and are passed on like
                    // that.
                    shortLabel = preset->shortLabel();
                    colorName = preset->colorName();
                    break;
                }
        });
    m_proxy->setLabel(chosen);
    m_proxy->setShortLabel(shortLabel);
    m_proxy->setColorName(colorName);
}

// Shows, dimmed, the short label the mark itself gives when asked with an empty argument. The mark
// is asked inside its own block and skipped if deleted; without a mark the placeholder is empty.
void MacMarksEditorViewController::setupPlaceholders()
{
    QString placeholder;
    const auto mark = m_proxy ? m_proxy->audioMark() : nullptr;
    if (mark)
        mark->cvlPerformBlockAndWait([&] {
            if (!mark->isDeleted())
                placeholder = mark->audioMarkShortLabelForLabel({});
        });
    if (!m_shortLabelField)
        return;
    m_shortLabelField->setPlaceholderText(placeholder);
    m_shortLabelField->setPlaceholderDimmed(true);
}

// Never holds the focus back; it only uses the moment the short label field is left to refresh the
// placeholder.
bool MacMarksEditorViewController::cvlResponderShouldResignFirstResponder(QWidget *responder)
{
    if (responder == m_shortLabelField)
        setupPlaceholders();
    return true;
}

void MacMarksEditorViewController::setLabelAsFirstResponder()
{
    // isVisibleTo is false when the label rows are hidden, so no hidden field gets the focus, yet
    // it holds for a pane whose window is not on screen yet.
    if (m_labelCombo && m_labelCombo->isVisibleTo(view()))
        m_labelCombo->setFocus(Qt::OtherFocusReason);
}
