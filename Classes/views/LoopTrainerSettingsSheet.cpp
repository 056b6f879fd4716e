/*
 * Shows a song's loop trainer settings in a dialog and writes them back when Done is pressed. The
 * window controller builds the dialog around the settings view, remembers the song that is current
 * at that moment and fills the widgets from it. Done parses the fields first and then stores the
 * values in one block on that song. The view keeps each slider in step with its count field and
 * observes the song's end action for the tooltip. Both controllers rely on the order of the field
 * enumeration, which ties labels, stored keys and parsing together.
 */
#include "LoopTrainerSettingsSheet.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "TempoChange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace Loop = CVLMediaItemLocalData_Loop;

namespace {

QString trainerText(const char *key)
{
    const QString english = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

using TrainerKeys = CVLMediaItemLocalData::Keys;

// The stored value of each field, in field order.
const QString &trainerKeyFor(int field)
{
    // Indexed by the field enumeration, so the order must match it: a swapped pair would load and
    // store values under each other's key. Static storage keeps the returned reference valid.
    static const QString keys[] = {TrainerKeys::loopTrainerStartTempo, TrainerKeys::loopTrainerEndTempo,
                                   TrainerKeys::loopTrainerStartPitch, TrainerKeys::loopTrainerEndPitch,
                                   TrainerKeys::loopTrainerNumLoops,   TrainerKeys::loopTrainerRepeatStepAsNumber};
    return keys[field];
}

// A count of steps or repeats: a whole number of at least 1.
bool parseCount(const QString &text, qint64 &count)
{
    bool ok = false;
    // Read in the default locale, as the fields are written, so under US English 1,000 is taken as
    // 1000. The count is overwritten even when the text is refused, so use it only after true.
    count = QLocale().toLongLong(text.trimmed(), &ok);
    return ok && count >= 1;
}

} // namespace

// ---- the settings view ----

MacLoopTrainerSettingsViewController::MacLoopTrainerSettingsViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback)), m_startTempoFormatter(std::make_shared<CVLTempoFormatter>()),
      m_endTempoFormatter(std::make_shared<CVLTempoFormatter>()),
      m_endActionDescriptions(Loop::loopTrainerEndActionDescriptions())
{
    // An emptied field means these, whatever the stored default parameters say.
    m_startTempoFormatter->setManualValueDefault(true);
    m_startTempoFormatter->setValueDefault(kStartTempoDefault);
    m_endTempoFormatter->setManualValueDefault(true);
    m_endTempoFormatter->setValueDefault(kEndTempoDefault);
}

MacLoopTrainerSettingsViewController::~MacLoopTrainerSettingsViewController()
{
    if (m_loopTrainerEndActionKvo)
        m_loopTrainerEndActionKvo->removeObservation();
}

QLineEdit *MacLoopTrainerSettingsViewController::field(Field which)
{
    // The widgets exist only once the view is built, so this and the accessors below load it
    // before they read a pointer.
    loadViewIfNeeded();
    return m_fields[which];
}

QSlider *MacLoopTrainerSettingsViewController::stepCountSlider()
{
    loadViewIfNeeded();
    return m_stepCount;
}

QSlider *MacLoopTrainerSettingsViewController::stepRepeatSlider()
{
    loadViewIfNeeded();
    return m_stepRepeat;
}

QCheckBox *MacLoopTrainerSettingsViewController::tempoEnabled()
{
    loadViewIfNeeded();
    return m_tempoEnabled;
}

QCheckBox *MacLoopTrainerSettingsViewController::pitchEnabled()
{
    loadViewIfNeeded();
    return m_pitchEnabled;
}

QComboBox *MacLoopTrainerSettingsViewController::endActionPopUp()
{
    loadViewIfNeeded();
    return m_endAction;
}

void MacLoopTrainerSettingsViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("MacLoopTrainerSettingsViewController"));
    auto *form = new QFormLayout(view);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    const char *const labels[] = {
        "Start Tempo:", "End Tempo:", "Start Pitch:", "End Pitch:", "Steps:", "Repeat Each Step:"};
    for (int i = 0; i < FieldCount; ++i) {
        m_fields[i] = new QLineEdit(view);
        m_fields[i]->setObjectName(trainerKeyFor(i));
        m_fields[i]->setMinimumWidth(120);
        auto *label = new QLabel(trainerText(labels[i]), view);
        label->setBuddy(m_fields[i]);
        m_fields[i]->setAccessibleName(label->text());
        if (i == Steps || i == RepeatsPerStep) {
            // A slider beside the count: both show the same whole number.
            auto *slider = new QSlider(Qt::Horizontal, view);
            slider->setObjectName(i == Steps ? QStringLiteral("stepCountSlider") : QStringLiteral("stepRepeatSlider"));
            slider->setAccessibleName(label->text());
            // Raising the minimum to 1 lifts the slider's value from 0 to 1 before anything is
            // connected, so the count field stays empty until showStoredValues fills it.
            slider->setRange(1, kMaximumCount);
            // Whole steps, also with the alternate modifier held.
            slider->setSingleStep(1);
            slider->setPageStep(1);
            QLineEdit *count = m_fields[i];
            // The two connections must not feed each other. Dragging to 5 sets the text to 5, and
            // the text handler then finds the slider already at 5 and stops.
            QObject::connect(slider, &QSlider::valueChanged, count,
                             [count](int value) { count->setText(QLocale().toString(value)); });
            QObject::connect(count, &QLineEdit::textChanged, slider, [slider](const QString &text) {
                qint64 value = 0;
                // Text that is no valid count, or one above the slider's range, leaves the slider
                // where it was. Done still accepts such a large count, as it checks only the lower
                // bound.
                if (parseCount(text, value) && value <= slider->maximum() && value != slider->value()) {
                    // Without the blocker the slider would write its number back into the field
                    // while the user types: 007 would turn into 7 under the cursor.
                    const QSignalBlocker quiet(slider);
                    slider->setValue(int(value));
                }
            });
            auto *row = new QHBoxLayout;
            row->addWidget(count);
            row->addWidget(slider, 1);
            form->addRow(label, row);
            (i == Steps ? m_stepCount : m_stepRepeat) = slider;
        } else {
            form->addRow(label, m_fields[i]);
        }
    }
    // The placeholders show the defaults as the percent changes the fields hold.
    m_fields[StartTempo]->setPlaceholderText(CVLPlaybackParams::stringFromTempo(
        float(pf::TempoChange::fromRate(kStartTempoDefault).percent()), false, 0, 0));
    m_fields[EndTempo]->setPlaceholderText(
        CVLPlaybackParams::stringFromTempo(float(pf::TempoChange::fromRate(kEndTempoDefault).percent()), false, 0, 0));
    m_tempoEnabled = new QCheckBox(trainerText("Step the Tempo"), view);
    m_pitchEnabled = new QCheckBox(trainerText("Step the Pitch"), view);
    form->addRow(m_tempoEnabled);
    form->addRow(m_pitchEnabled);
    m_endAction = new QComboBox(view);
    m_endAction->setObjectName(QStringLiteral("endActionPopUp"));
    // Done stores the chosen item's index as the action's number, so the names must come in the
    // order of those numbers.
    m_endAction->addItems(Loop::loopTrainerEndActionNames());
    for (int i = 0; i < m_endAction->count() && i < m_endActionDescriptions.size(); ++i)
        m_endAction->setItemData(i, m_endActionDescriptions[i], Qt::ToolTipRole);
    auto *endLabel = new QLabel(trainerText("At the End:"), view);
    endLabel->setBuddy(m_endAction);
    m_endAction->setAccessibleName(endLabel->text());
    form->addRow(endLabel, m_endAction);

    // The song that is current now is the one these settings are of.
    const auto song = mild();
    if (!song)
        return;
    // The Initial option reports the present value too, so the tooltip is set without waiting for
    // a change. It follows the stored action, not a choice that Done has not yet saved.
    m_loopTrainerEndActionKvo = CVLKeyValueObserver::addKvoWithObject(
        song, this, TrainerKeys::loopTrainerEndAction,
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodMainAsync,
        pf::DispatchQueue::main(),
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto *settings = dynamic_cast<MacLoopTrainerSettingsViewController *>(observer.get())) {
                const QVariant value = change.value(pf::kKeyValueChangeNewKey);
                settings->setEndActionToolTip(pf::isNilOrNull(value) ? 0 : value.toLongLong());
            }
        });
}

void MacLoopTrainerSettingsViewController::setEndActionToolTip(qint64 action)
{
    // The range is checked before narrowing to int. With three descriptions, actions 0 to 2 give a
    // text, and 3 or -1 clears the tooltip.
    m_endActionToolTip =
        action >= 0 && action < m_endActionDescriptions.size() ? m_endActionDescriptions[int(action)] : QString();
    if (m_endAction)
        m_endAction->setToolTip(m_endActionToolTip);
}

// ---- the sheet ----

MacLoopTrainerSettingsWindowController::MacLoopTrainerSettingsWindowController(
    std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback)), m_pitchFormatter(std::make_shared<CVLPitchFormatter>())
{
}

MacLoopTrainerSettingsWindowController::~MacLoopTrainerSettingsWindowController() = default;

std::shared_ptr<MacLoopTrainerSettingsViewController> MacLoopTrainerSettingsWindowController::settingsViewController()
{
    // The settings view and the error label are made in loadWindow, so this and the accessors
    // below load the window first.
    loadWindowIfNeeded();
    return m_settings;
}

QLineEdit *MacLoopTrainerSettingsWindowController::field(Field which)
{
    loadWindowIfNeeded();
    return m_settings->field(which);
}

QCheckBox *MacLoopTrainerSettingsWindowController::tempoEnabled()
{
    loadWindowIfNeeded();
    return m_settings->tempoEnabled();
}

QCheckBox *MacLoopTrainerSettingsWindowController::pitchEnabled()
{
    loadWindowIfNeeded();
    return m_settings->pitchEnabled();
}

QComboBox *MacLoopTrainerSettingsWindowController::endAction()
{
    loadWindowIfNeeded();
    return m_settings->endActionPopUp();
}

QLabel *MacLoopTrainerSettingsWindowController::errorLabel()
{
    loadWindowIfNeeded();
    return m_error;
}

void MacLoopTrainerSettingsWindowController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("MacLoopTrainerSettingsWindowController"));
    // Named as the menu item that opens it, without its ellipsis.
    dialog->setWindowTitle(trainerText("Loop Trainer Settings"));
    auto *layout = new QVBoxLayout(dialog);
    m_settings = std::make_shared<MacLoopTrainerSettingsViewController>(m_playback);
    layout->addWidget(m_settings->view());
    m_error = new QLabel(dialog);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    layout->addWidget(m_error);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *done = buttons->addButton(trainerText("Done"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(trainerText("Cancel"), QDialogButtonBox::RejectRole);
    done->setDefault(true);
    layout->addWidget(buttons);
    // Done goes to our own handler and not straight to the dialog's accept, so that the entries
    // can be checked before the dialog closes.
    QObject::connect(done, &QPushButton::clicked, dialog, [this] { doneButtonPressed(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelButtonPressed(); });
    setWindow(dialog);
    // The song is fixed here: if playback moves on while the dialog is open, Done still writes to
    // the song whose values are shown.
    m_song = m_playback ? m_playback->currentItemLocalData() : nullptr;
    showStoredValues();
}

void MacLoopTrainerSettingsWindowController::showStoredValues()
{
    QVariant stored[FieldCount];
    bool tempoOn = false, pitchOn = false;
    qint64 action = 0;
    if (m_song) {
        // All values are read in one block and the widgets are filled after it, so the block
        // touches only the song and locals.
        m_song->cvlPerformBlockAndWait([&] {
            for (int i = 0; i < FieldCount; ++i)
                stored[i] = m_song->valueForKey(trainerKeyFor(i)).valueOr(QVariant());
            tempoOn = m_song->valueForKey(TrainerKeys::loopTrainerTempoEnabled).valueOr(QVariant()).toBool();
            pitchOn = m_song->valueForKey(TrainerKeys::loopTrainerPitchEnabled).valueOr(QVariant()).toBool();
            action = m_song->valueForKey(TrainerKeys::loopTrainerEndAction).valueOr(QVariant()).toLongLong();
        });
    }
    auto &settings = *m_settings;
    for (int i = 0; i < FieldCount; ++i) {
        QLineEdit *f = settings.field(Field(i));
        const double value = stored[i].toDouble();
        // The comparisons rest on the order two tempos, two pitches, two counts. A missing or zero
        // count is shown as 1, the smallest that Done accepts. Setting a count's text also moves
        // its slider.
        if (i <= EndTempo)
            f->setText((i == StartTempo ? settings.startTempoFormatter() : settings.endTempoFormatter())
                           ->editingStringForObjectValue(value));
        else if (i <= EndPitch)
            f->setText(m_pitchFormatter->editingStringForObjectValue(value));
        else
            f->setText(QLocale().toString(qMax<qint64>(1, stored[i].toLongLong())));
        f->setEnabled(m_song != nullptr);
    }
    settings.tempoEnabled()->setChecked(tempoOn);
    settings.pitchEnabled()->setChecked(pitchOn);
    QComboBox *endAction = settings.endActionPopUp();
    // A stored action outside the list shows the first item, and Done then stores 0 in its place
    // unless another is chosen.
    endAction->setCurrentIndex(action >= 0 && action < endAction->count() ? int(action) : 0);
    // The sliders are included because moving one would still write into its disabled field.
    for (QWidget *w : {static_cast<QWidget *>(settings.tempoEnabled()), static_cast<QWidget *>(settings.pitchEnabled()),
                       static_cast<QWidget *>(endAction), static_cast<QWidget *>(settings.stepCountSlider()),
                       static_cast<QWidget *>(settings.stepRepeatSlider())})
        w->setEnabled(m_song != nullptr);
}

void MacLoopTrainerSettingsWindowController::doneButtonPressed()
{
    loadWindowIfNeeded();
    // With no song there is nothing to save, so only the base class's handling of Done runs.
    if (!m_song) {
        MacAudioBaseWindowController::doneButtonPressed();
        return;
    }
    // Every entry is read before anything is written, so a refused one writes nothing.
    QVariant values[FieldCount];
    auto &settings = *m_settings;
    for (int i = 0; i < FieldCount; ++i) {
        const QString entry = settings.field(Field(i))->text().trimmed();
        QString error;
        bool ok = false;
        if (i <= EndTempo) {
            // An emptied tempo field takes its own default (its placeholder).
            const auto &formatter = i == StartTempo ? settings.startTempoFormatter() : settings.endTempoFormatter();
            // The finite check comes after the formatter has succeeded, since the value is not
            // meaningful before that.
            ok = formatter->getObjectValue(values[i], entry, error) && std::isfinite(values[i].toDouble());
        } else if (i <= EndPitch) {
            // An empty pitch has no default to fall back on and is refused; the error text is then
            // still empty, so the general message below is shown.
            ok = !entry.isEmpty() && m_pitchFormatter->getObjectValue(values[i], entry, error) &&
                 std::isfinite(values[i].toDouble());
        } else {
            qint64 count = 0;
            ok = parseCount(entry, count);
            values[i] = count;
            if (!ok)
                error = trainerText("Enter a whole number of 1 or more.");
        }
        // The first refused field ends the attempt and gets the focus; later ones are not looked
        // at until Done is pressed again.
        if (!ok) {
            m_error->setText(error.isEmpty() ? trainerText("Invalid value") : error);
            m_error->setVisible(true);
            settings.field(Field(i))->setFocus();
            return;
        }
    }
    m_error->setVisible(false);
    // The widgets are read before the block, which then works on plain values alone.
    const bool tempoOn = settings.tempoEnabled()->isChecked();
    const bool pitchOn = settings.pitchEnabled()->isChecked();
    const qint64 action = settings.endActionPopUp()->currentIndex();
    const auto song = m_song;
    song->cvlPerformBlockAndWait([&] {
        Loop::setLoopTrainerStartTempo(*song, values[StartTempo].toDouble());
        Loop::setLoopTrainerEndTempo(*song, values[EndTempo].toDouble());
        Loop::setLoopTrainerStartPitch(*song, values[StartPitch].toDouble());
        Loop::setLoopTrainerEndPitch(*song, values[EndPitch].toDouble());
        Loop::setLoopTrainerNumLoops(*song, values[Steps]);
        Loop::setLoopTrainerRepeatStepAsNumber(*song, values[RepeatsPerStep]);
        // The song keeps at least one of the two on; the one turned on goes first.
        if (tempoOn) {
            // When the choice goes from pitch only to tempo only, tempo is on before pitch goes
            // off, so the two are not both off in between.
            Loop::setLoopTrainerTempoEnabled(*song, true);
            Loop::setLoopTrainerPitchEnabled(*song, pitchOn);
        } else {
            // From tempo only to pitch only, pitch is turned on first. With both boxes clear, both
            // calls pass false and the song's own rule decides what stays on.
            Loop::setLoopTrainerPitchEnabled(*song, pitchOn);
            Loop::setLoopTrainerTempoEnabled(*song, false);
        }
        // Written under the key that the settings view observes, so a new action also reaches the
        // tooltip.
        CVLStoredValues::setValue(*song, TrainerKeys::loopTrainerEndAction, action);
    });
    MacAudioBaseWindowController::doneButtonPressed();
}
