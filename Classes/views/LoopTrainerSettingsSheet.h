#pragma once
// The loop trainer's settings of the current song as one small sheet: the
// tempo and pitch it starts and ends on, the number of steps, how often each
// step repeats, which of tempo and pitch it steps and what it does at the end.
// Done writes every value on the song's context (an entry the formatters
// refuse keeps the sheet up with its message and writes nothing); Cancel
// writes nothing. Without a current song the fields are disabled.
#include "CVLMacTaskProgressWindowController.h"
#include "MacAudioBaseViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class AudioPlaybackController;
class CVLFormatter;
class CVLKeyValueObserver;
class CVLMediaItemLocalData;
class CVLTempoFormatter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

// The trainer's settings as a view: the start and end tempo with defaults of
// their own (half speed, then the song's own speed), the pitch range, the
// number of steps and repeats each with a slider beside its field, and the end
// action, whose tool tip describes the song's current choice.
class MacLoopTrainerSettingsViewController : public MacAudioBaseViewController {
public:
    enum Field { StartTempo, EndTempo, StartPitch, EndPitch, Steps, RepeatsPerStep, FieldCount };
    // The formatters' defaults are rates: half speed, then the song's own speed.
    static constexpr double kStartTempoDefault = 0.5;
    static constexpr double kEndTempoDefault = 1.0;
    static constexpr int kMaximumCount = 64;

    explicit MacLoopTrainerSettingsViewController(Playback playback);
    ~MacLoopTrainerSettingsViewController() override;

    [[nodiscard]] QLineEdit *field(Field which);
    [[nodiscard]] QSlider *stepCountSlider();
    [[nodiscard]] QSlider *stepRepeatSlider();
    [[nodiscard]] QCheckBox *tempoEnabled();
    [[nodiscard]] QCheckBox *pitchEnabled();
    [[nodiscard]] QComboBox *endActionPopUp();
    [[nodiscard]] const std::shared_ptr<CVLTempoFormatter> &startTempoFormatter() const
    {
        return m_startTempoFormatter;
    }
    [[nodiscard]] const std::shared_ptr<CVLTempoFormatter> &endTempoFormatter() const { return m_endTempoFormatter; }
    // The five end actions' descriptions, by end action.
    [[nodiscard]] const QStringList &endActionDescriptions() const { return m_endActionDescriptions; }
    // The description of the song's end action.
    [[nodiscard]] QString endActionToolTip() const { return m_endActionToolTip; }

protected:
    void buildWidgets(QWidget *view) override;

private:
    void setEndActionToolTip(qint64 action);

    std::shared_ptr<CVLTempoFormatter> m_startTempoFormatter, m_endTempoFormatter;
    QStringList m_endActionDescriptions;
    QString m_endActionToolTip;
    std::shared_ptr<CVLKeyValueObserver> m_loopTrainerEndActionKvo;
    QPointer<QLineEdit> m_fields[FieldCount];
    QPointer<QSlider> m_stepCount, m_stepRepeat;
    QPointer<QCheckBox> m_tempoEnabled, m_pitchEnabled;
    QPointer<QComboBox> m_endAction;
};

class MacLoopTrainerSettingsWindowController : public MacAudioBaseWindowController {
public:
    using Field = MacLoopTrainerSettingsViewController::Field;
    static constexpr Field StartTempo = Field::StartTempo, EndTempo = Field::EndTempo, StartPitch = Field::StartPitch,
                           EndPitch = Field::EndPitch, Steps = Field::Steps, RepeatsPerStep = Field::RepeatsPerStep,
                           FieldCount = Field::FieldCount;

    explicit MacLoopTrainerSettingsWindowController(std::shared_ptr<AudioPlaybackController> playback);
    ~MacLoopTrainerSettingsWindowController() override;

    [[nodiscard]] QLineEdit *field(Field which);
    [[nodiscard]] QCheckBox *tempoEnabled();
    [[nodiscard]] QCheckBox *pitchEnabled();
    [[nodiscard]] QComboBox *endAction();
    [[nodiscard]] QLabel *errorLabel();
    [[nodiscard]] std::shared_ptr<MacLoopTrainerSettingsViewController> settingsViewController();
    void doneButtonPressed() override;

protected:
    void loadWindow() override;

private:
    void showStoredValues();

    std::shared_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<CVLMediaItemLocalData> m_song;
    std::shared_ptr<CVLFormatter> m_pitchFormatter;
    std::shared_ptr<MacLoopTrainerSettingsViewController> m_settings;
    QLabel *m_error = nullptr;
};
