#pragma once
// The small sheets that take one value from the keyboard: a time (jump to a
// position, a loop end, the loop's length or place), the tempo and the pitch.
// Done commits the entry even while the field is still being edited; Cancel
// writes nothing.
#include "CVLMacTaskProgressWindowController.h"
#include "PanGainKnobSliders.h"

#include <QString>

#include <memory>

class AudioPlaybackController;
class CVLTimeIntervalFormatter;
class QLabel;
class QLineEdit;

// A time for the playback controller: what the type says it sets.
class JumpToPositionWindowController : public MacAudioBaseWindowController {
public:
    enum Type { JumpToTime = 0, SetAPosition = 1, SetBPosition = 2, SetLoopLength = 3, MoveLoopToPosition = 4 };

    explicit JumpToPositionWindowController(std::shared_ptr<AudioPlaybackController> playback);
    [[nodiscard]] int windowControllerType() const { return m_type; }
    // Sets the label, the starting value and the allowed range of the field.
    void setWindowControllerType(int type);
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] QLabel *label() const { return m_label; }
    [[nodiscard]] QLabel *errorLabel() const { return m_error; }
    [[nodiscard]] static QString labelForType(int type);
    // Applies the entry and ends the sheet; an entry the formatter refuses
    // shows its message and keeps the sheet up.
    void doneButtonPressed() override;

protected:
    void loadWindow() override;

private:
    std::shared_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<CVLTimeIntervalFormatter> m_formatter;
    int m_type = JumpToTime;
    QLabel *m_label = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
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
