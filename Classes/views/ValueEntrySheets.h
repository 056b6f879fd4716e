#pragma once
// The small sheets that take one value from the keyboard: a time (jump to a
// position, a loop end, the loop's length or place), the tempo and the pitch.
// Done commits the entry even while the field is still being edited; Cancel
// writes nothing.
#include "CVLMacTaskProgressWindowController.h"
#include "PanGainKnobSliders.h"

#include <QString>

#include <memory>
#include <optional>

class AudioPlaybackController;
class CVLTimeIntervalFormatter;
class QLabel;
class QLineEdit;

// A time for the playback controller: what the type says it sets. The field
// starts with the controller's current value and takes times within the
// type's range (a time outside it is clamped to the nearer end). Text the
// formatter cannot read raises "Invalid Time Entered" on the sheet: "Discard
// Changes" puts the last accepted text back, "OK" goes on editing; it is
// never applied. A type outside 0 to 4 shows the sheet as it is made, and
// Done only closes it.
class JumpToPositionWindowController : public MacAudioBaseWindowController {
public:
    enum Type { JumpToTime = 0, SetAPosition = 1, SetBPosition = 2, SetLoopLength = 3, MoveLoopToPosition = 4 };

    explicit JumpToPositionWindowController(std::shared_ptr<AudioPlaybackController> playback);
    [[nodiscard]] int windowControllerType() const { return m_type; }
    // Sets the prompt, the starting value and the allowed range of the field.
    void setWindowControllerType(int type);
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] QLabel *label() const { return m_label; }
    [[nodiscard]] const std::shared_ptr<CVLTimeIntervalFormatter> &timeFormatter() const { return m_formatter; }
    [[nodiscard]] static QString labelForType(int type);
    // Applies the entry and ends the sheet; text the formatter cannot read
    // raises the alert and keeps the sheet up.
    void doneButtonPressed() override;
    // Leaving the field: readable text is accepted (shown as the formatter
    // writes it) and its clamped time returned; other text raises the alert.
    [[nodiscard]] std::optional<double> commitEditing();

protected:
    void loadWindow() override;

private:
    void controlDidFailToFormatString(const QString &errorDescription);

    std::shared_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<CVLTimeIntervalFormatter> m_formatter;
    int m_type = JumpToTime;
    QLabel *m_label = nullptr;
    QLineEdit *m_field = nullptr;
    QString m_acceptedText;
    bool m_alertShown = false;
};

// The tempo and pitch sheets: the field bound to the controller's output
// tempo change or pitch, its placeholder the default set's value.
class SetTempoWindowController : public SetParamWindowController {
public:
    explicit SetTempoWindowController(const std::shared_ptr<AudioPlaybackController> &playback);
};

class SetPitchWindowController : public SetParamWindowController {
public:
    explicit SetPitchWindowController(const std::shared_ptr<AudioPlaybackController> &playback);
};
