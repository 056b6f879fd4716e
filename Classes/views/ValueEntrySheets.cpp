/*
 * Turns text typed into a sheet into a time, tempo or pitch for the playback controller. For a
 * time, the sheet's type picks a starting value and a range read from the controller; the
 * formatter holds that range, and Done parses the text and hands the seconds to the matching
 * setter. Text that cannot be read goes to an alert, whose answers come back later and work on the
 * field. The tempo and pitch sheets call no setter here: they give the base class a formatter and
 * a key path, and read the default set just for the placeholder.
 */
#include "ValueEntrySheets.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeIntervalFormatter.h"
#include "PRPAlertView.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>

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
    // JumpToTime lands here, as does a number outside the enum, though setWindowControllerType
    // asks for a prompt only when the type is in range.
    default:
        return sheetText("Jump To Time");
    }
}

void JumpToPositionWindowController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("JumpToPositionWindowController"));
    auto *form = new QFormLayout(dialog);
    // Longer translations wrap under the prompt rather than squeeze the field.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_label = new QLabel(dialog);
    m_label->setTextFormat(Qt::PlainText);
    m_field = new QLineEdit(dialog);
    m_field->setObjectName(QStringLiteral("valueField"));
    m_field->setMinimumWidth(120);
    m_label->setBuddy(m_field);
    form->addRow(m_label, m_field);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *done = buttons->addButton(sheetText("Done"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(sheetText("Cancel"), QDialogButtonBox::RejectRole);
    done->setObjectName(QStringLiteral("doneButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    done->setDefault(true);
    form->addRow(buttons);
    // The dialog is the context of these connections and of the focus one below. The application
    // object outlives the sheet, so without a context its signal would go on reaching a lambda
    // that uses m_field.
    QObject::connect(done, &QPushButton::clicked, dialog, [this] { doneButtonPressed(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelButtonPressed(); });
    // Leaving the field for another control of the sheet checks the text, as
    // a cell ends editing; Return and the buttons check it themselves.
    QObject::connect(qApp, &QApplication::focusChanged, dialog, [this](QWidget *old, QWidget *now) {
        // Only checked here: the time is applied on Done.
        if (old == m_field && now && now->window() == m_field->window() && !m_alertShown)
            (void)commitEditing(); // a value it refuses stays in the field
    });
    setWindow(dialog);
    // A type set before the window was loaded was only stored, as there was no field to fill.
    // Setting it again, once label and field exist, brings in the prompt, range and starting text.
    setWindowControllerType(m_type);
}

namespace {
namespace jumptoposition {

// The field's starting value and its range ends (either order) per type.
struct TimeEntry {
    double start, p, q;
};

std::optional<TimeEntry> timeEntryForType(const AudioPlaybackController &c, int type)
{
    const double a = c.loopPositionA(), b = c.loopPositionB();
    const double aMinimum = c.loopPositionAMinimum(), bMaximum = c.loopPositionBMaximum();
    switch (type) {
    case JumpToPositionWindowController::JumpToTime:
        return TimeEntry{c.mediaItemCurrentPosition(), c.playbackStartTime(), c.playbackEndTime()};
    // The other loop end bounds the inner side, so an entry can bring the two ends together but
    // not past each other.
    case JumpToPositionWindowController::SetAPosition:
        return TimeEntry{a, aMinimum, b};
    case JumpToPositionWindowController::SetBPosition:
        return TimeEntry{b, a, bMaximum};
    // With A at 10, B at 14 and limits 0 and 60, the field starts at 4 and takes 0 to 60: the
    // whole span between the limits, not just the room after A.
    case JumpToPositionWindowController::SetLoopLength:
        return TimeEntry{b - a, 0.0, bMaximum - aMinimum};
    // The upper end leaves room for the loop's present length: with A at 10, B at 14 and a limit
    // of 60, A may go up to 56, which puts B at 60.
    case JumpToPositionWindowController::MoveLoopToPosition:
        return TimeEntry{a, aMinimum, bMaximum - (b - a)};
    default:
        return std::nullopt;
    }
}

} // namespace jumptoposition
} // namespace

// Range and starting text are a snapshot of the controller at this call; a later change there
// reaches the sheet only when the type is set again.
void JumpToPositionWindowController::setWindowControllerType(int type)
{
    m_type = type;
    if (!m_field)
        return;
    const auto entry = m_playback ? jumptoposition::timeEntryForType(*m_playback, type) : std::nullopt;
    if (type >= JumpToTime && type <= MoveLoopToPosition) {
        const QString prompt = labelForType(type);
        m_label->setText(prompt);
        // Screen readers name the sheet and its field by the prompt.
        m_field->window()->setWindowTitle(prompt);
        m_field->setAccessibleName(prompt);
    }
    // Without a controller the prompt is already in place, but the field's text and the
    // formatter's range stay as they were.
    if (!entry)
        return;
    m_formatter->setRange({std::min(entry->p, entry->q), std::max(entry->p, entry->q)});
    m_formatter->setRangeCheck(true);
    // Kept as the accepted text too, so that discarding a bad first entry brings back the starting
    // value.
    m_acceptedText = m_formatter->editingStringForObjectValue(entry->start);
    m_field->setText(m_acceptedText);
}

std::optional<double> JumpToPositionWindowController::commitEditing()
{
    loadWindowIfNeeded();
    QVariant value;
    QString error;
    const QString entry = m_field->text().trimmed();
    // Empty text is refused before the formatter sees it, which leaves the error empty and the
    // general time message to be shown. A value that parses but is infinite or not a number is
    // refused as well.
    if (entry.isEmpty() || !m_formatter->getObjectValue(value, entry, error) || !std::isfinite(value.toDouble())) {
        controlDidFailToFormatString(error.isEmpty() ? CVLTimeIntervalFormatter::timeErrorText() : error);
        return std::nullopt;
    }
    m_acceptedText = m_formatter->editingStringForObjectValue(value);
    m_field->setText(m_acceptedText);
    return value.toDouble();
}

void JumpToPositionWindowController::controlDidFailToFormatString(const QString &errorDescription)
{
    // Set before the alert goes up: while it holds, focus moving away from the field does not
    // check the same text again and raise a second alert.
    m_alertShown = true;
    QPointer<QLineEdit> field = m_field;
    const QString accepted = m_acceptedText;
    // The alert may outlive the sheet: it reaches the field through a guard.
    const auto answered = [this, field] {
        // A living field is taken as the sign that the controller lives too, so `this` is touched
        // only after the guard has been tested.
        if (field)
            m_alertShown = false;
    };
    PRPAlertView::showWithTitle(
        sheetText("Invalid Time Entered"), errorDescription, sheetText("Discard Changes"),
        [field, accepted, answered](const CVLAlertResult &) {
            answered();
            if (field) {
                field->setText(accepted);
                field->setFocus();
            }
        },
        sheetText("OK"),
        [field, answered](const CVLAlertResult &) {
            // The refused text stays in the field, so leaving it unchanged raises the alert again.
            answered();
            if (field)
                field->setFocus();
        },
        m_field->window());
}

void JumpToPositionWindowController::doneButtonPressed()
{
    loadWindowIfNeeded();
    // With nothing to apply to, the sheet ends without reading the text, so even unreadable text
    // raises no alert here.
    if (!m_playback || m_type < JumpToTime || m_type > MoveLoopToPosition) {
        MacAudioBaseWindowController::doneButtonPressed();
        return;
    }
    const auto entered = commitEditing();
    if (!entered)
        return;
    const double seconds = *entered;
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
    // Only JumpToTime gets here, since the check at the top has turned away types out of range.
    default:
        m_playback->setMediaItemCurrentPosition(seconds);
        break;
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
    // The block writes to a local by reference, which relies on this call not returning before the
    // block has run.
    defaults->cvlPerformBlockAndWait([&] { value = tempo ? defaults->tempoAsFloat() : defaults->pitchAsFloat(); });
    return formatter.stringForObjectValue(double(value));
}

} // namespace

SetTempoWindowController::SetTempoWindowController(const std::shared_ptr<AudioPlaybackController> &playback)
    : SetParamWindowController(QStringLiteral("SetTempoWindowController"), sheetText("Tempo"),
                               std::make_shared<CVLTempoFormatter>())
{
    setKeyPath(AudioPlaybackController::Keys::outputTempoChange);
    // The field's own formatter went to the base class; this short-lived one only writes the
    // placeholder in the same form.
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
