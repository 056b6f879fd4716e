#include "ValueEntrySheets.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeIntervalFormatter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// The sheets' texts: keys of the default string table, each shown as itself
// when no table translates it.
QString sheetText(const char *key)
{
    const QString english = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

} // namespace

// ---- time entry ----

JumpToPositionWindowController::JumpToPositionWindowController(std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback)), m_formatter(CVLTimeIntervalFormatter::marksAndPlayback())
{
}

QString JumpToPositionWindowController::labelForType(int type)
{
    switch (type) {
    case SetAPosition:
        return sheetText("Set A Position:");
    case SetBPosition:
        return sheetText("Set B Position:");
    case SetLoopLength:
        return sheetText("Set Loop Length:");
    case MoveLoopToPosition:
        return sheetText("Move Loop to Position:");
    default:
        return sheetText("Jump To Time");
    }
}

void JumpToPositionWindowController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("JumpToPositionWindowController"));
    auto *form = new QFormLayout(dialog);
    m_label = new QLabel(dialog);
    m_label->setTextFormat(Qt::PlainText);
    m_field = new QLineEdit(dialog);
    m_field->setObjectName(QStringLiteral("valueField"));
    m_field->setMinimumWidth(120);
    form->addRow(m_label, m_field);
    m_error = new QLabel(dialog);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    form->addRow(m_error);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *done = buttons->addButton(sheetText("Done"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(sheetText("Cancel"), QDialogButtonBox::RejectRole);
    done->setDefault(true);
    form->addRow(buttons);
    QObject::connect(done, &QPushButton::clicked, dialog, [this] { doneButtonPressed(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelButtonPressed(); });
    setWindow(dialog);
    setWindowControllerType(m_type);
}

void JumpToPositionWindowController::setWindowControllerType(int type)
{
    m_type = type;
    if (!m_field)
        return;
    m_label->setText(labelForType(type));
    if (!m_playback)
        return;
    // Positions and lengths stay within the song's playable range.
    const double low = m_playback->loopPositionAMinimum();
    const double high = m_playback->loopPositionBMaximum();
    m_formatter->setRange(
        {type == SetLoopLength ? 0.0 : low, high > low ? (type == SetLoopLength ? high - low : high) : 0.0});
    m_formatter->setRangeCheck(high > low);
    double start = m_playback->mediaItemCurrentPosition();
    if (type == SetAPosition || type == MoveLoopToPosition)
        start = m_playback->loopPositionA();
    else if (type == SetBPosition)
        start = m_playback->loopPositionB();
    else if (type == SetLoopLength)
        start = m_playback->loopPositionB() - m_playback->loopPositionA();
    m_field->setText(m_formatter->editingStringForObjectValue(start));
}

void JumpToPositionWindowController::doneButtonPressed()
{
    (void)window();
    QVariant value;
    QString error;
    const QString entry = m_field->text().trimmed();
    const bool ok =
        !entry.isEmpty() && m_formatter->getObjectValue(value, entry, error) && std::isfinite(value.toDouble());
    if (!ok) {
        m_error->setText(error.isEmpty() ? CVLTimeIntervalFormatter::timeErrorText() : error);
        m_error->setVisible(true);
        return;
    }
    const double seconds = value.toDouble();
    if (m_playback) {
        switch (m_type) {
        case SetAPosition:
            m_playback->setLoopPositionA(seconds);
            break;
        case SetBPosition:
            m_playback->setLoopPositionB(seconds);
            break;
        case SetLoopLength:
            m_playback->loopSetLength(seconds);
            break;
        case MoveLoopToPosition:
            m_playback->loopSetPosition(seconds);
            break;
        default:
            m_playback->setMediaItemCurrentPosition(seconds);
            break;
        }
    }
    MacAudioBaseWindowController::doneButtonPressed();
}

// ---- tempo and pitch ----

namespace {

// The default set's value as the field shows it, read on the set's context.
QString defaultParamText(const std::shared_ptr<AudioPlaybackController> &playback, bool tempo,
                         const CVLFormatter &formatter)
{
    const auto defaults = playback ? playback->defaultPlaybackParams() : nullptr;
    if (!defaults)
        return {};
    float value = 0;
    defaults->cvlPerformBlockAndWait([&] { value = tempo ? defaults->tempoAsFloat() : defaults->pitchAsFloat(); });
    return formatter.stringForObjectValue(double(value));
}

} // namespace

SetTempoWindowController::SetTempoWindowController(const std::shared_ptr<AudioPlaybackController> &playback)
    : SetParamWindowController(QStringLiteral("SetTempoWindowController"), sheetText("Tempo"),
                               std::make_shared<CVLTempoFormatter>())
{
    setKeyPath(AudioPlaybackController::Keys::outputTempoChange);
    CVLTempoFormatter placeholder;
    field()->setPlaceholderText(defaultParamText(playback, true, placeholder));
}

SetPitchWindowController::SetPitchWindowController(const std::shared_ptr<AudioPlaybackController> &playback)
    : SetParamWindowController(QStringLiteral("SetPitchWindowController"), sheetText("Pitch"),
                               std::make_shared<CVLPitchFormatter>())
{
    setKeyPath(AudioPlaybackController::Keys::outputPitchSemiTones);
    CVLPitchFormatter placeholder;
    field()->setPlaceholderText(defaultParamText(playback, false, placeholder));
}
