#pragma once
// The loop trainer's settings of the current song as one small sheet: the
// tempo and pitch it starts and ends on, the number of steps, how often each
// step repeats, which of tempo and pitch it steps and what it does at the end.
// Done writes every value on the song's context (an entry the formatters
// refuse keeps the sheet up with its message and writes nothing); Cancel
// writes nothing. Without a current song the fields are disabled.
#include "CVLMacTaskProgressWindowController.h"

#include <QString>

#include <memory>

class AudioPlaybackController;
class CVLFormatter;
class CVLMediaItemLocalData;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class MacLoopTrainerSettingsWindowController : public MacAudioBaseWindowController {
public:
    enum Field { StartTempo, EndTempo, StartPitch, EndPitch, Steps, RepeatsPerStep, FieldCount };

    explicit MacLoopTrainerSettingsWindowController(std::shared_ptr<AudioPlaybackController> playback);
    ~MacLoopTrainerSettingsWindowController() override;

    [[nodiscard]] QLineEdit *field(Field which);
    [[nodiscard]] QCheckBox *tempoEnabled();
    [[nodiscard]] QCheckBox *pitchEnabled();
    [[nodiscard]] QComboBox *endAction();
    [[nodiscard]] QLabel *errorLabel();
    void doneButtonPressed() override;

protected:
    void loadWindow() override;

private:
    void showStoredValues();

    std::shared_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<CVLMediaItemLocalData> m_song;
    std::shared_ptr<CVLFormatter> m_tempoFormatter, m_pitchFormatter;
    QLineEdit *m_fields[FieldCount] = {};
    QCheckBox *m_tempoEnabled = nullptr;
    QCheckBox *m_pitchEnabled = nullptr;
    QComboBox *m_endAction = nullptr;
    QLabel *m_error = nullptr;
};
