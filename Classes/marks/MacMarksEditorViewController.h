/*
 * Declares one reusable pane that edits whichever mark row it is handed. The host first chooses
 * whether the label rows are shown, then lets the view load, then enables the pane and gives it a
 * row. When the pane is put aside it is disabled and its row is set to null, so the same object,
 * with its widgets, serves one mark after another. The public getters expose the controls and
 * formatters, while the private part keeps the row, the state derived for it and the pointers to
 * the controls.
 */
#pragma once
// The editor pane of one mark: its type, label (with the configuration's
// label presets), short label, note, time and loop end, and its Segue
// changes (tempo and pitch, each absolute or incremental, music gain and pan,
// delay and change period). Every control writes into the mark row at once;
// the value comes back through the row after the store's rules, so there is
// nothing to commit or cancel. The marks switcher holds two of these and
// alternates between them. Main thread only.
#include "CVLNSButton.h"
#include "CVLPlaybackParamsRange.h"
#include "MacAudioBaseViewController.h"
#include "MacMarksFields.h"
#include "PanGainKnobSliders.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>

#include <memory>

// Forward declarations are enough here because the class holds these types only through
// shared_ptr, QPointer or plain pointers. Code that calls into a formatter or the row has to
// include its header itself.
class CVLAudioMarkProxy;
class CVLKVOManager;
class CVLPanFormatter;
class CVLPitchFormatter;
class CVLTempoFormatter;
class CVLTimeIntervalFormatter;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The pane is also a CVLFirstResponderProtocol, so it can be the delegate of the fields in its
// rows. Those keep a plain pointer to their delegate, so the pane must outlive them. It overrides
// only the question about giving up the focus; the one about taking it keeps the default yes.
class MacMarksEditorViewController : public MacAudioBaseViewController, public CVLFirstResponderProtocol {
public:
    using Proxy = std::shared_ptr<CVLAudioMarkProxy>;
    static constexpr int kSegueSpacingWithLabels = 10;
    static constexpr int kSegueSpacingWithoutLabels = 20;

    MacMarksEditorViewController();
    explicit MacMarksEditorViewController(Playback playback);
    ~MacMarksEditorViewController() override;

    Proxy selectedAudioMarkProxy() const { return m_proxy; }
    // Null is a regular value: the switcher passes it once the pane has left the screen. For a
    // pane coming in, the switcher calls setEnabled(true) first and this second, both before the
    // slide starts, so the pane arrives with its mark.
    void setSelectedAudioMarkProxy(const Proxy &proxy);

    bool tempoIncremental() const { return m_tempoIncremental; }
    void setTempoIncremental(bool on);
    bool pitchIncremental() const { return m_pitchIncremental; }
    void setPitchIncremental(bool on);
    CVLPlaybackParamsRange tempoRange() const { return m_tempoRange; }
    CVLPlaybackParamsRange pitchRange() const { return m_pitchRange; }

    int audioMarkType() const { return m_audioMarkType; }
    // The type rule: what the pop-up offers and whether the Segue changes apply.
    void setAudioMarkType(int type);
    QString audioMarkTypeString() const { return m_audioMarkTypeString; }
    // The user's choice in the pop-up: writes the type to the mark.
    void setAudioMarkTypeString(const QString &name);
    QStringList audioMarkTypeStringValues() const { return m_typeStrings; }
    static const QStringList &allAudioMarkTypeStringValues();
    bool audioMarkTypePopupHidden() const { return m_popupHidden; }
    bool segueControlsEnabled() const { return m_segueControlsEnabled; }

    // Set by the host before the view loads.
    bool showLabelAndNote() const { return m_showLabelAndNote; }
    // The switcher calls this on both of its panes before it first asks them for view(), and only
    // when it shows its button bar.
    void setShowLabelAndNote(bool show);
    int segueSpacing() const;
    bool isEnabled() const { return m_enabled; }
    // Off until the host turns it on. The switcher enables the pane before it slides in and
    // disables it when it has slid out. Its delayed request for label focus checks isEnabled(), so
    // a pane that was replaced in the meantime does not grab the keyboard.
    void setEnabled(bool enabled);

    QString noteLabel() const;
    QString segueLabel() const { return m_segueLabel; }
    QString panLabel() const { return m_panLabel; }

    void audioMarkTypeButtonPressed();
    void comboBoxSelectionDidChange();
    // The switcher calls this a short delay after the pane has come to rest, not during the slide.
    void setLabelAsFirstResponder();
    // Asked by the marks fields on Return, by the combo box also on Escape, and after a focus loss
    // not yet agreed to. On the keys, true makes the field clear its own focus; after a loss the
    // answer is ignored. Focus that moves to a popup does not ask.
    bool cvlResponderShouldResignFirstResponder(QWidget *responder) override;

    // ---- the pane's controls (after loading) ----
    MacMarksComboBox *labelComboBox() const { return m_labelCombo; }
    MacMarksTextField *shortLabelTextField() const { return m_shortLabelField; }
    QPlainTextEdit *noteField() const { return m_noteField; }
    CVLNSButton *markTypeButton() const { return m_typeButton; }
    QComboBox *audioMarkTypePopUp() const { return m_typePopup; }
    QLineEdit *timeField() const { return m_timeField; }
    QLineEdit *loopTimeField() const { return m_loopTimeField; }
    QLineEdit *tempoTextField() const { return m_tempoField; }
    QLineEdit *pitchTextField() const { return m_pitchField; }
    QLineEdit *delayTimeField() const { return m_delayField; }
    QLineEdit *changePeriodField() const { return m_periodField; }
    QCheckBox *changeFlagBox(const QString &key) const;
    QCheckBox *tempoIncrementalBox() const { return m_tempoIncrementalBox; }
    QCheckBox *pitchIncrementalBox() const { return m_pitchIncrementalBox; }
    GainKnobSlider *musicGainKnobSlider() const { return m_musicGain; }
    PanKnobSlider *musicPanKnobSlider() const { return m_musicPan; }
    QGroupBox *segueBox() const { return m_segueBox; }
    QWidget *labelRows() const { return m_labelRows; }
    // These getters return references to the pane's own members. A caller that needs a formatter
    // beyond the pane's life has to copy the shared_ptr.
    const std::shared_ptr<CVLTempoFormatter> &tempoFormatter() const { return m_tempoFormatter; }
    const std::shared_ptr<CVLPitchFormatter> &pitchFormatter() const { return m_pitchFormatter; }
    const std::shared_ptr<CVLPanFormatter> &panFormatter() const { return m_panFormatter; }
    const std::shared_ptr<CVLTimeIntervalFormatter> &markTimeFormatter() const { return m_markTimeFormatter; }
    const std::shared_ptr<CVLTimeIntervalFormatter> &loopTimeFormatter() const { return m_loopTimeFormatter; }
    const std::shared_ptr<CVLTimeIntervalFormatter> &delayTimeFormatter() const { return m_delayFormatter; }
    const std::shared_ptr<CVLTimeIntervalFormatter> &changePeriodTimeFormatter() const { return m_periodFormatter; }

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    void setupMacMarksEditorViewController();
    void buildLabelRows(QWidget *view, QVBoxLayout *layout);
    void buildTypeRow(QWidget *view, QVBoxLayout *layout);
    void buildSegueBox(QWidget *view, QVBoxLayout *layout);
    void observePlayback();
    void observeProxy();
    void bindToProxy();
    void fillLabelPresets();
    void doSetTempoIncremental(bool on);
    void doSetPitchIncremental(bool on);
    void swapTemporary(bool tempo);
    void setupTempoRange();
    void setupPitchRange();
    void setupMarkTimeFormatter();
    void setupLoopTimeFormatter();
    void setupPlaceholders();
    void setupSegueLabel();
    void setupSegueEnabled();
    void writeNote();
    void showNote();

    Proxy m_proxy;
    // Two managers, so that removing every observation from one leaves those held by the other in
    // place.
    std::shared_ptr<CVLKVOManager> m_kvo, m_proxyKvo;
    bool m_tempoIncremental = false, m_pitchIncremental = false;
    CVLPlaybackParamsRange m_tempoRange, m_pitchRange;
    int m_audioMarkType = 0;
    QString m_audioMarkTypeString;
    QStringList m_typeStrings;
    bool m_popupHidden = false;
    bool m_segueControlsEnabled = true;
    bool m_showLabelAndNote = false;
    bool m_enabled = false;
    QString m_segueLabel, m_panLabel;

    std::shared_ptr<CVLTempoFormatter> m_tempoFormatter;
    std::shared_ptr<CVLPitchFormatter> m_pitchFormatter;
    std::shared_ptr<CVLPanFormatter> m_panFormatter;
    std::shared_ptr<CVLTimeIntervalFormatter> m_markTimeFormatter, m_loopTimeFormatter, m_delayFormatter,
        m_periodFormatter;

    // QPointers, because Qt parents own and delete widgets: each pointer is null before its
    // control is made and becomes null again when the control is destroyed. Code that may run
    // outside that span has to test them.
    QPointer<QWidget> m_labelRows;
    QPointer<MacMarksComboBox> m_labelCombo;
    QPointer<MacMarksTextField> m_shortLabelField;
    QPointer<QPlainTextEdit> m_noteField;
    QPointer<CVLNSButton> m_typeButton;
    QPointer<QComboBox> m_typePopup;
    QPointer<QLineEdit> m_timeField, m_loopTimeField, m_tempoField, m_pitchField, m_delayField, m_periodField;
    QPointer<QCheckBox> m_tempoIncrementalBox, m_pitchIncrementalBox;
    QList<QPointer<QCheckBox>> m_flagBoxes;
    QPointer<GainKnobSlider> m_musicGain;
    QPointer<PanKnobSlider> m_musicPan;
    QPointer<QGroupBox> m_segueBox;
    QPointer<QLabel> m_panCaption, m_loopTimeCaption;
    QPointer<QVBoxLayout> m_layout;
};
