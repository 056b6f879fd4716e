#include "LoopTrainerSettingsSheet.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParamNumberFormatter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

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
    static const QString keys[] = {TrainerKeys::loopTrainerStartTempo, TrainerKeys::loopTrainerEndTempo,
                                   TrainerKeys::loopTrainerStartPitch, TrainerKeys::loopTrainerEndPitch,
                                   TrainerKeys::loopTrainerNumLoops,   TrainerKeys::loopTrainerRepeatStepAsNumber};
    return keys[field];
}

// A count of steps or repeats: a whole number of at least 1.
bool parseCount(const QString &text, qint64 &count)
{
    bool ok = false;
    count = QLocale().toLongLong(text.trimmed(), &ok);
    return ok && count >= 1;
}

} // namespace

MacLoopTrainerSettingsWindowController::MacLoopTrainerSettingsWindowController(
    std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback)), m_tempoFormatter(std::make_shared<CVLTempoFormatter>()),
      m_pitchFormatter(std::make_shared<CVLPitchFormatter>())
{
}

MacLoopTrainerSettingsWindowController::~MacLoopTrainerSettingsWindowController() = default;

QLineEdit *MacLoopTrainerSettingsWindowController::field(Field which)
{
    (void)window();
    return m_fields[which];
}

QCheckBox *MacLoopTrainerSettingsWindowController::tempoEnabled()
{
    (void)window();
    return m_tempoEnabled;
}

QCheckBox *MacLoopTrainerSettingsWindowController::pitchEnabled()
{
    (void)window();
    return m_pitchEnabled;
}

QComboBox *MacLoopTrainerSettingsWindowController::endAction()
{
    (void)window();
    return m_endAction;
}

QLabel *MacLoopTrainerSettingsWindowController::errorLabel()
{
    (void)window();
    return m_error;
}

void MacLoopTrainerSettingsWindowController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("MacLoopTrainerSettingsWindowController"));
    auto *form = new QFormLayout(dialog);
    const char *const labels[] = {
        "Start Tempo:", "End Tempo:", "Start Pitch:", "End Pitch:", "Steps:", "Repeat Each Step:"};
    for (int i = 0; i < FieldCount; ++i) {
        m_fields[i] = new QLineEdit(dialog);
        m_fields[i]->setObjectName(trainerKeyFor(i));
        m_fields[i]->setMinimumWidth(120);
        form->addRow(trainerText(labels[i]), m_fields[i]);
    }
    m_tempoEnabled = new QCheckBox(trainerText("Step the Tempo"), dialog);
    m_pitchEnabled = new QCheckBox(trainerText("Step the Pitch"), dialog);
    form->addRow(m_tempoEnabled);
    form->addRow(m_pitchEnabled);
    m_endAction = new QComboBox(dialog);
    m_endAction->addItems(Loop::loopTrainerEndActionNames());
    form->addRow(trainerText("At the End:"), m_endAction);
    m_error = new QLabel(dialog);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    form->addRow(m_error);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *done = buttons->addButton(trainerText("Done"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(trainerText("Cancel"), QDialogButtonBox::RejectRole);
    done->setDefault(true);
    form->addRow(buttons);
    QObject::connect(done, &QPushButton::clicked, dialog, [this] { doneButtonPressed(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelButtonPressed(); });
    setWindow(dialog);
    m_song = m_playback ? m_playback->currentItemLocalData() : nullptr;
    showStoredValues();
}

void MacLoopTrainerSettingsWindowController::showStoredValues()
{
    QVariant stored[FieldCount];
    bool tempoOn = false, pitchOn = false;
    qint64 action = 0;
    if (m_song) {
        m_song->cvlPerformBlockAndWait([&] {
            for (int i = 0; i < FieldCount; ++i)
                stored[i] = m_song->valueForKey(trainerKeyFor(i)).valueOr(QVariant());
            tempoOn = m_song->valueForKey(TrainerKeys::loopTrainerTempoEnabled).valueOr(QVariant()).toBool();
            pitchOn = m_song->valueForKey(TrainerKeys::loopTrainerPitchEnabled).valueOr(QVariant()).toBool();
            action = m_song->valueForKey(TrainerKeys::loopTrainerEndAction).valueOr(QVariant()).toLongLong();
        });
    }
    for (int i = 0; i < FieldCount; ++i) {
        QLineEdit *f = m_fields[i];
        const double value = stored[i].toDouble();
        if (i <= EndTempo)
            f->setText(m_tempoFormatter->editingStringForObjectValue(value));
        else if (i <= EndPitch)
            f->setText(m_pitchFormatter->editingStringForObjectValue(value));
        else
            f->setText(QLocale().toString(qMax<qint64>(1, stored[i].toLongLong())));
        f->setEnabled(m_song != nullptr);
    }
    m_tempoEnabled->setChecked(tempoOn);
    m_pitchEnabled->setChecked(pitchOn);
    m_endAction->setCurrentIndex(action >= 0 && action < m_endAction->count() ? int(action) : 0);
    for (QWidget *w : {static_cast<QWidget *>(m_tempoEnabled), static_cast<QWidget *>(m_pitchEnabled),
                       static_cast<QWidget *>(m_endAction)})
        w->setEnabled(m_song != nullptr);
}

void MacLoopTrainerSettingsWindowController::doneButtonPressed()
{
    (void)window();
    if (!m_song) {
        MacAudioBaseWindowController::doneButtonPressed();
        return;
    }
    // Every entry is read before anything is written, so a refused one writes nothing.
    QVariant values[FieldCount];
    for (int i = 0; i < FieldCount; ++i) {
        const QString entry = m_fields[i]->text().trimmed();
        QString error;
        bool ok = false;
        if (i <= EndPitch) {
            const auto &formatter = i <= EndTempo ? m_tempoFormatter : m_pitchFormatter;
            ok = !entry.isEmpty() && formatter->getObjectValue(values[i], entry, error) &&
                 std::isfinite(values[i].toDouble());
        } else {
            qint64 count = 0;
            ok = parseCount(entry, count);
            values[i] = count;
            if (!ok)
                error = trainerText("Enter a whole number of 1 or more.");
        }
        if (!ok) {
            m_error->setText(error.isEmpty() ? trainerText("Invalid value") : error);
            m_error->setVisible(true);
            m_fields[i]->setFocus();
            return;
        }
    }
    m_error->setVisible(false);
    const bool tempoOn = m_tempoEnabled->isChecked();
    const bool pitchOn = m_pitchEnabled->isChecked();
    const qint64 action = m_endAction->currentIndex();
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
            Loop::setLoopTrainerTempoEnabled(*song, true);
            Loop::setLoopTrainerPitchEnabled(*song, pitchOn);
        } else {
            Loop::setLoopTrainerPitchEnabled(*song, pitchOn);
            Loop::setLoopTrainerTempoEnabled(*song, false);
        }
        (void)song->setValueForKey(TrainerKeys::loopTrainerEndAction, action);
    });
    MacAudioBaseWindowController::doneButtonPressed();
}
