/*
 * Builds the pan and gain knobs, each with a preset menu, a snap point at 0 and a sheet for typing
 * an exact value. A sheet binds its field to a key path of the playback controller, so a finished
 * entry reaches the song while the sheet is still open, and Cancel writes back the value read at
 * the start. PanGainKnobServices hands out the controller and the formatters on request. A pan
 * knob asks for the controller only while it is being made, so a provider set later does not
 * change its mode items.
 */
#include "PanGainKnobSliders.h"

#include "CVLBundleStrings.h"
#include "CVLControlBindings.h"
#include "CVLFormatter.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParamsProvider.h"
#include "CVLPlaybackParamsTypes.h"
#include "CVLPlaybackParams_Texts.h"
#include "CVLValueTransformer.h"
#include "NSObject_CVLObserving.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace {

const QString kPanMode = QStringLiteral("panMode");
const QString kMono = QStringLiteral("mono");
const QString kShowEffects = QStringLiteral("showEffects");

QString localized(const QString &key, const QString &fallback = {})
{
    return CVLBundleStrings::localizedString(key, fallback, QStringLiteral("Localizable"));
}

// The function-local static is made on first use, so the provider can be set or read from other
// static initialisers. The two formatter factories below work the same way.
std::function<pf::ObjectRef()> &controllerProvider()
{
    static std::function<pf::ObjectRef()> provider;
    return provider;
}

std::function<std::shared_ptr<CVLFormatter>()> &panFactory()
{
    static std::function<std::shared_ptr<CVLFormatter>()> factory;
    return factory;
}

std::function<std::shared_ptr<CVLFormatter>()> &gainFactory()
{
    static std::function<std::shared_ptr<CVLFormatter>()> factory;
    return factory;
}

// Runs one sheet from creation to closing and returns its response. The key path is set before the
// sheet is shown, because that call binds the field and notes the value Cancel gives back. The
// slot belongs to the knob and is filled only while the sheet is up.
template <typename Sheet> int runSheet(std::shared_ptr<Sheet> &slot, const QString &keyPath, QWidget *knob)
{
    slot = std::make_shared<Sheet>();
    slot->setKeyPath(keyPath);
    // On the knob's own window; a knob outside any window uses the main one.
    QWidget *window = knob->window() != knob ? knob->window() : nullptr;
    const int response = NSWindowController_CVLEnhancements::showWindowAsModalSheetFromWindow(*slot, window);
    // The dialog was made without a parent, so it is disposed of here. This has to happen before
    // the reset, which gives up the slot's hold on the controller that leads to the window.
    if (slot->isWindowLoaded())
        slot->window()->deleteLater();
    slot.reset();
    return response;
}

} // namespace

// ---- services ----

void PanGainKnobServices::setPlaybackControllerProvider(std::function<pf::ObjectRef()> provider)
{
    controllerProvider() = std::move(provider);
}

pf::ObjectRef PanGainKnobServices::playbackController()
{
    // The playback controller registers itself as the formatters' source of
    // defaults when it is made, so the knobs need no install step of their own.
    return controllerProvider() ? controllerProvider()() : CVLPlaybackParamsProvider::defaultsSource();
}

// Passing an empty function brings the built-in formatter back. A factory is called once for each
// sheet made, so a change takes effect with the next sheet.
void PanGainKnobServices::setFormatterFactories(std::function<std::shared_ptr<CVLFormatter>()> pan,
                                                std::function<std::shared_ptr<CVLFormatter>()> gain)
{
    panFactory() = std::move(pan);
    gainFactory() = std::move(gain);
}

std::shared_ptr<CVLFormatter> PanGainKnobServices::panFormatter()
{
    return panFactory() ? panFactory()() : std::make_shared<CVLPanFormatter>();
}

std::shared_ptr<CVLFormatter> PanGainKnobServices::gainFormatter()
{
    return gainFactory() ? gainFactory()() : std::make_shared<CVLGainFormatter>();
}

// ---- sheets ----

SetParamWindowController::SetParamWindowController(const QString &name, const QString &label,
                                                   std::shared_ptr<CVLFormatter> formatter)
{
    auto *dialog = new QDialog;
    dialog->setObjectName(name);
    // Named after what it asks for, not after the program.
    dialog->setWindowTitle(label);
    auto *form = new QFormLayout(dialog);
    m_field = new QLineEdit(dialog);
    m_field->setObjectName(QStringLiteral("valueField"));
    form->addRow(label, m_field);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *done =
        buttons->addButton(localized(QStringLiteral("Done"), QStringLiteral("Done")), QDialogButtonBox::AcceptRole);
    QPushButton *cancel =
        buttons->addButton(localized(QStringLiteral("Cancel"), QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    // Return in the field therefore presses Done, which commits the entry itself if that is still
    // pending.
    done->setDefault(true);
    form->addRow(buttons);
    QObject::connect(done, &QPushButton::clicked, dialog, [this] { doneButtonPressed(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelButtonPressed(); });
    // The formatter is attached in the constructor, ahead of setKeyPath, so the first bound value
    // is already shown in its format.
    if (formatter)
        CVLControlBindings::forWidget(m_field)->setFormatter(std::move(formatter));
    setWindow(dialog);
}

// Connects the sheet to the song. Without a controller or a key path the field stays unbound and
// Cancel has nothing to restore. The controller is remembered weakly and locked again on Cancel,
// so an open sheet does not keep it alive by that reference.
void SetParamWindowController::setKeyPath(const QString &keyPath)
{
    m_keyPath = keyPath;
    const pf::ObjectRef controller = PanGainKnobServices::playbackController();
    m_controller = controller;
    m_edited = false;
    if (!controller || keyPath.isEmpty())
        return;
    // Read before the field is bound, so it is the value from before any edit in this sheet.
    m_valueAtStart = controller->valueForKeyPath(keyPath).valueOr(QVariant());
    // Not continuously: a half-typed entry never reaches the song, and Cancel
    // has at most one finished entry to give back. Each sheet binds its own
    // field, so a second sheet works as the first did.
    (void)CVLControlBindings::forWidget(m_field)->bind(QStringLiteral("value"), controller, keyPath);
    QObject::connect(m_field, &QLineEdit::editingFinished, m_field, [this] { noteEdited(); });
    bindKeyPath(controller, keyPath);
}

// A hook for sheets with a second control on the same key path. It runs last in setKeyPath, and
// only with a controller and a key path that are set; the base has nothing to add.
void SetParamWindowController::bindKeyPath(const pf::ObjectRef &, const QString &) {}

// Closes the sheet only once the entry has been taken. The modified flag is tested twice: first to
// find an edit not yet committed, then to see whether the binding refused it. In the second case
// the sheet stays open for a correction.
void SetParamWindowController::doneButtonPressed()
{
    // An empty entry would clear the value, which no sheet offers.
    if (m_field->text().trimmed().isEmpty()) {
        const QString message = localized(QStringLiteral("Enter a value."), QStringLiteral("Enter a value."));
        // The sheet stays open, and the message is left on the field as a property and as its
        // tooltip.
        m_field->setProperty("cvlErrorText", message);
        m_field->setToolTip(message);
        return;
    }
    // An entry still being edited is committed before the sheet goes.
    if (m_field->isModified())
        emit m_field->editingFinished();
    // The binding leaves a refused entry modified, with the formatter's message.
    if (m_field->isModified())
        return;
    MacAudioBaseWindowController::doneButtonPressed();
}

// Gives the song its starting value back: with pan at 0.2 on opening and 0.5 entered since, Cancel
// sends 0.2.
void SetParamWindowController::cancelButtonPressed()
{
    const pf::ObjectRef controller = m_controller.lock();
    // Without an edit nothing is written, so a change made elsewhere while the sheet was open is
    // not undone.
    if (m_edited && controller && !m_keyPath.isEmpty()) {
        // Queued as the bindings write, so it lands after anything they sent.
        const pf::WeakObjectRef weak = controller;
        // The key path and the value are copied into the closure because the sheet may be gone
        // when it runs. The weak reference covers the controller in the same way.
        NSObject_CVLObserving::cvlPerformBlock(controller.get(), [weak, keyPath = m_keyPath, value = m_valueAtStart] {
            if (const auto target = weak.lock())
                (void)target->setValueForKeyPath(keyPath, value); // the bound key takes numbers
        });
    }
    // Cleared so that a second Cancel does not queue the old value again.
    m_edited = false;
    MacAudioBaseWindowController::cancelButtonPressed();
}

SetPanWindowController::SetPanWindowController()
    : SetParamWindowController(QStringLiteral("SetPanWindowController"),
                               localized(QStringLiteral("Pan"), QStringLiteral("Pan")),
                               PanGainKnobServices::panFormatter())
{
    // Hundredths of the pan's −1…+1, so the slider moves in whole steps.
    m_slider = new QSlider(Qt::Horizontal, window());
    m_slider->setObjectName(QStringLiteral("panSlider"));
    m_slider->setRange(-100, 100);
    m_slider->setAccessibleName(localized(QStringLiteral("Pan"), QStringLiteral("Pan")));
    // Row 0 is the field and the buttons come last, so row 1 puts the slider between them.
    if (auto *form = qobject_cast<QFormLayout *>(window()->layout()))
        form->insertRow(1, QString(), m_slider);
}

void SetPanWindowController::bindKeyPath(const pf::ObjectRef &controller, const QString &keyPath)
{
    // A slider holds whole numbers, so without the conversion only −1, 0 and 1 could be reached.
    // With it a pan of 0.25 stands at 25, and moving to −40 writes −0.4.
    const auto hundredths =
        CVLValueTransformer::withBlocks([](const QVariant &v) { return QVariant(v.toDouble() * 100.0); },
                                        [](const QVariant &v) { return QVariant(v.toDouble() / 100.0); });
    // A binding every slider has.
    (void)CVLControlBindings::forWidget(m_slider)->bind(QStringLiteral("value"), controller, keyPath,
                                                        {{NSValueTransformerBindingOption, pf::toVariant(hundredths)}});
    // Drags emit sliderMoved; keys, wheel and clicks in the groove emit actionTriggered. A value
    // set by the binding emits neither, so it does not count as an edit.
    QObject::connect(m_slider, &QSlider::sliderMoved, m_slider, [this] { noteEdited(); });
    QObject::connect(m_slider, &QSlider::actionTriggered, m_slider, [this] { noteEdited(); });
}

SetGainWindowController::SetGainWindowController()
    : SetParamWindowController(QStringLiteral("SetGainWindowController"),
                               localized(QStringLiteral("Gain"), QStringLiteral("Gain")),
                               PanGainKnobServices::gainFormatter())
{
}

// ---- pan knob ----

PanKnobSlider::PanKnobSlider(QWidget *parent) : PractyxKnobSlider(parent)
{
    setupPanKnobSlider();
}

PanKnobSlider::~PanKnobSlider()
{
    // The pan manager is the knob's own and is unbound here, while the mode it sets still exists.
    m_panBindingManager->unbindAll();
}

void PanKnobSlider::setupPanKnobSlider()
{
    // Guards the setter below: if it is called after the knob is gone, it does nothing.
    const QPointer<PanKnobSlider> self(this);
    // "mono" is accepted as a name but sets nothing: the knob has no such property.
    m_panBindingManager = CVLBindingManager::bindingManagerForParent(
        {kPanMode, kMono}, [](const QString &, QVariant &, pf::Error &) { return true; },
        [self](const QString &binding, const QVariant &value) {
            if (!self || binding != kPanMode)
                return;
            // Nil has its own path, which selects Balance by name instead of relying on what toInt
            // makes of an empty value.
            if (pf::isNilOrNull(value))
                self->setNilValueForKey(binding);
            else
                self->setPanMode(value.toInt());
        });
    CVLControlBindings::forWidget(this)->addManager(m_panBindingManager);

    m_playbackController = PanGainKnobServices::playbackController();

    m_panMenu = new QMenu(localized(QStringLiteral("Pan")), this);
    // Adds one preset and returns it, so that each call below can attach its pan value: the middle
    // and both ends of the −1 … +1 range.
    const auto preset = [this](const char *title, void (PanKnobSlider::*slot)()) {
        QAction *item = m_panMenu->addAction(localized(QString::fromLatin1(title)));
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    preset("Center", &PanKnobSlider::centerMenuItemSelected)->setData(0.0);
    preset("Left", &PanKnobSlider::leftMenuItemSelected)->setData(-1.0);
    preset("Right", &PanKnobSlider::rightMenuItemSelected)->setData(1.0);
    QAction *sheet = m_panMenu->addAction(localized(QStringLiteral("Set Pan...")));
    // The sheet applies it.
    connect(sheet, &QAction::triggered, this, [this] { (void)setPanMenuItemSelected(); });

    // The mode items are made now and shown only while effects are.
    m_effectsSeparator = new QAction(this);
    m_effectsSeparator->setSeparator(true);
    // Each entry is a map whose "name" becomes the item's title. The entry's place in the list is
    // kept as the item's data and later used as the mode number, so the list has to be in mode
    // order. Without a controller, or when the read fails, there are no mode items.
    const QVariantList modes =
        m_playbackController
            ? m_playbackController->valueForKey(CVLPlaybackParamsProvider::panModesKey).valueOr(QVariant()).toList()
            : QVariantList();
    for (int i = 0; i < modes.size(); ++i) {
        auto *item = new QAction(modes[i].toMap().value(QStringLiteral("name")).toString(), this);
        item->setData(i);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { panModeMenuItemSelected(item); });
        m_panModeItems << item;
    }
    setMenu(m_panMenu);

    setKnobSliderType(QStringLiteral("pan"));
    setValueToSnapTo(0.0);
    // Just above 0.05, so that 0.05 itself snaps.
    setValueToSnapThreshold({0.050000000001, 0});
    setAltIncrementValue(0.1);
    setMinValue(-1);
    setMaxValue(1);
}

// Changes the knob's own state only; doSetPanMode is the way out to the binding. The early return
// keeps a mode that comes back unchanged from emitting the signal again.
void PanKnobSlider::setPanMode(int mode)
{
    if (mode == m_panMode)
        return;
    m_panMode = mode;
    setPanModeMenuStates();
    emit panModeChanged(mode);
}

// An item is ticked when its list position equals the mode, so at most one is, and none for a mode
// the list does not have.
void PanKnobSlider::setPanModeMenuStates()
{
    for (QAction *item : std::as_const(m_panModeItems))
        item->setChecked(item->data().toInt() == m_panMode);
}

// Hands writeBack the mode as an unsigned number under its key, together with a closure that
// applies it to the knob itself.
void PanKnobSlider::doSetPanMode(int mode)
{
    writeBack(kPanMode, QVariant::fromValue<uint>(uint(mode)), [this, mode] { setPanMode(mode); });
}

// Only 0, 1 and 2 are passed on. Another number, such as −1 or 3, becomes Balance, and a null item
// counts as 0.
void PanKnobSlider::panModeMenuItemSelected(QAction *item)
{
    int tag = item ? item->data().toInt() : 0;
    if (tag < 0 || tag >= 3)
        tag = Balance;
    doSetPanMode(tag);
}

// Adds or removes the separator and the mode items at the end of the menu. The knob owns these
// actions, not the menu, so removing them does not delete them and they can be shown again.
void PanKnobSlider::setShowEffects(bool show)
{
    if (show == m_showEffects)
        return;
    m_showEffects = show;
    if (show) {
        m_panMenu->addAction(m_effectsSeparator);
        m_panMenu->addActions(m_panModeItems);
        // Brings the ticks in line with the current mode as the items appear.
        setPanModeMenuStates();
    } else {
        for (QAction *item : std::as_const(m_panModeItems))
            m_panMenu->removeAction(item);
        m_panMenu->removeAction(m_effectsSeparator);
    }
    emit showEffectsChanged(show);
}

// Keys other than these two are ignored.
void PanKnobSlider::setNilValueForKey(const QString &key)
{
    if (key == kPanMode)
        setPanMode(Balance);
    else if (key == kShowEffects)
        setShowEffects(false);
}

// Returns only when the sheet has closed, with its response. The menu action drops that response,
// since the sheet has written the value by then.
int PanKnobSlider::setPanMenuItemSelected()
{
    return runSheet(m_sheet, m_panKeyPath, this);
}

// ---- gain knob ----

GainKnobSlider::GainKnobSlider(QWidget *parent) : PractyxKnobSlider(parent)
{
    m_gainMenu = new QMenu(localized(QStringLiteral("Gain")), this);
    // The presets come from the shared playback texts, so this menu follows that list without a
    // copy of its own.
    const QVariantList values = CVLPlaybackParamsTexts::playbackParamsGainMenuValues();
    for (const QVariant &value : values)
        m_gainMenu->addAction(gainValueMenuItemForValue(value.toDouble()));
    m_gainMenu->addSeparator();
    QAction *sheet = m_gainMenu->addAction(localized(QStringLiteral("Set Gain..."), QStringLiteral("Set Gain...")));
    // The sheet applies it.
    connect(sheet, &QAction::triggered, this, [this] { (void)setGainMenuItemSelected(); });
    setMenu(m_gainMenu);

    setKnobSliderType(QStringLiteral("gain"));
    setValueToSnapTo(0.0);
    // Slightly more than 1.5, as with the pan knob, so that a gain of exactly 1.5 still snaps to
    // 0.
    setValueToSnapThreshold({1.5000000001, 0});
    setAltIncrementValue(1.0);
    setNumberOfTickMarks(21);
    // Sets the arc for the limits the knob starts with; the two limit setters repeat this for
    // later ranges.
    setupRotation();
}

GainKnobSlider::~GainKnobSlider() = default;

// The base has to store the limit first, because setupRotation reads it back through minValue().
// The same order holds for the maximum below.
void GainKnobSlider::setMinValue(double value)
{
    PractyxKnobSlider::setMinValue(value);
    setupRotation();
}

void GainKnobSlider::setMaxValue(double value)
{
    PractyxKnobSlider::setMaxValue(value);
    setupRotation();
}

// Turns the arc according to where 0 lies in the range. From −10 to 10 that is the fraction 0.5,
// and the two terms cancel to a rotation of 0. From −30 to 10 it is 0.75, giving 1.9635 − 2.9452 =
// −0.9817. Both limits enter the result, so a change of either calls for a new rotation.
void GainKnobSlider::setupRotation()
{
    setGapArcSize(kGapArcSize);
    // An empty range has no place for 0 dB: the arc stays as it was.
    const double span = maxValue() - minValue();
    // Limits at plus and minus the largest double overflow the span to infinity, which the second
    // test catches along with NaN. The gap size has been set by then in any case.
    if (span == 0 || !std::isfinite(span))
        return;
    // The value angle of 0 dB plus the rotation makes a whole turn.
    setRotation(1.9634954084936207 - 3.9269908169872414 * (0 - minValue()) / span);
}

// The title is made from the value as a float, but the item keeps the double as its data, and that
// is what a click applies.
QAction *GainKnobSlider::gainValueMenuItemForValue(double value)
{
    auto *item = new QAction(
        CVLPlaybackParamsTexts::stringForParamType(CVLPlaybackParamTypeFileGainDb, float(value), false, 0, 1, 0), this);
    item->setData(value);
    connect(item, &QAction::triggered, this, [this, item] { gainValueMenuItemSelected(item); });
    return item;
}

// Reads the value from the item's data, not from its localized title.
void GainKnobSlider::gainValueMenuItemSelected(QAction *item)
{
    if (item)
        doSetValue(item->data().toDouble());
}

// Waits for the sheet to close, as the pan knob's counterpart does, but with the gain's own key
// path and slot.
int GainKnobSlider::setGainMenuItemSelected()
{
    return runSheet(m_sheet, m_gainKeyPath, this);
}
