#pragma once
// The pane of the Segue row: the song's Segue starting values (tempo, pitch,
// music gain and pan) that the changes at the marks start from. Its controls
// are bound to the song's Segue parameter set; the switcher enables it while
// it is on screen. Main thread only.
#include "MacAudioBaseViewController.h"

#include <QPointer>

#include <memory>

class CVLKVOManager;
class CVLPanFormatter;
class CVLPitchFormatter;
class CVLTempoFormatter;
class GainKnobSlider;
class PanKnobSlider;
class QGroupBox;
class QLabel;
class QLineEdit;

class MacSegueEditorViewController : public MacAudioBaseViewController {
public:
    MacSegueEditorViewController();
    explicit MacSegueEditorViewController(Playback playback);
    ~MacSegueEditorViewController() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QString panLabel() const { return m_panLabel; }

    QGroupBox *segueBox() const { return m_segueBox; }
    QLineEdit *tempoTextField() const { return m_tempoField; }
    QLineEdit *pitchTextField() const { return m_pitchField; }
    GainKnobSlider *musicGainKnobSlider() const { return m_musicGain; }
    PanKnobSlider *musicPanKnobSlider() const { return m_musicPan; }
    const std::shared_ptr<CVLPanFormatter> &panFormatter() const { return m_panFormatter; }

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    void bindToSong();

    std::shared_ptr<CVLKVOManager> m_kvo;
    bool m_enabled = false;
    QString m_panLabel;
    std::shared_ptr<CVLTempoFormatter> m_tempoFormatter;
    std::shared_ptr<CVLPitchFormatter> m_pitchFormatter;
    std::shared_ptr<CVLPanFormatter> m_panFormatter;
    QPointer<QGroupBox> m_segueBox;
    QPointer<QLineEdit> m_tempoField, m_pitchField;
    QPointer<GainKnobSlider> m_musicGain;
    QPointer<PanKnobSlider> m_musicPan;
    QPointer<QLabel> m_panCaption;
};
