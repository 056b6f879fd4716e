#pragma once
// One row of the marks list: the mark's type button, its label (a text field
// that becomes a combo box of the label presets while it is edited), short
// label, time, loop end, note and Segue changes, all bound to the row's mark
// row (`CVLAudioMarkProxy`). The cell sizes its note field, swaps the label
// editor, paints the secondary selection and keeps the time fields' ranges;
// the table that hosts it decides which row edits its note. Main thread only.
#include "CVLNSButton.h"
#include "MacMarksFields.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AudioPlaybackController;
class CVLAudioMarkProxy;
class CVLKVOManager;
class CVLMacUIView;
class CVLTimeIntervalFormatter;
class QHBoxLayout;
class QLabel;
class QSpacerItem;

// What the cell asks of its table.
class MacMarksTableViewProtocol {
public:
    virtual ~MacMarksTableViewProtocol();
    // The row whose note is being edited; at most one in the table.
    [[nodiscard]] virtual std::shared_ptr<CVLAudioMarkProxy> noteEditingMarkProxy() const = 0;
    virtual void setNoteEditingMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &proxy) = 0;
    // The row of that proxy must take its new height.
    virtual void tableViewRowHeightChangeForAudioMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &proxy) = 0;
};

class MacMarksTableCellView : public QWidget, public CVLFirstResponderProtocol {
public:
    static constexpr double kCollapsedNoteHeight = 12;
    static constexpr double kEditingNoteHeight = 57;
    static constexpr double kMarkLeading = 3;
    static constexpr double kSegueRowLeading = -31;
    static constexpr double kNoteEditDelay = 0.1;
    // Label and note of a mark start this far into the content.
    static constexpr int kLabelIndent = 27;
    // The Segue row's label starts this far from the row's edge.
    static constexpr int kSegueLabelLeft = 6;

    explicit MacMarksTableCellView(QWidget *parent = nullptr);
    ~MacMarksTableCellView() override;

    std::shared_ptr<CVLAudioMarkProxy> objectValue() const { return m_proxy; }
    void setObjectValue(const std::shared_ptr<CVLAudioMarkProxy> &proxy);
    // The host hands in its controller (the table, the shared one).
    void setAudioPlaybackController(const std::shared_ptr<AudioPlaybackController> &playback);
    void setTableViewDelegate(const std::weak_ptr<MacMarksTableViewProtocol> &delegate) { m_table = delegate; }

    void setupPlaceholders();
    void setupVariableConstraintsAnimated(bool animated);
    void setupNotesFieldHeightAnimated(bool animated);

    bool hideLabelComboBox() const { return m_hideLabelComboBox; }
    void setHideLabelComboBox(bool hide);
    double notesFieldHeight() const { return m_notesFieldHeight; }
    double segueLeading() const { return m_segueLeading; }

    bool cvlResponderShouldBecomeFirstResponder(QWidget *responder) override;
    bool cvlResponderShouldResignFirstResponder(QWidget *responder) override;

    void audioMarkTypeButtonPressed();
    void comboBoxSelectionDidChange();

    CVLMacUIView *contentView() const { return m_contentView; }
    CVLNSButton *markTypeButton() const { return m_typeButton; }
    MacMarksTextField *labelTextField() const { return m_labelField; }
    MacMarksComboBox *labelComboBox() const { return m_labelCombo; }
    MacMarksTextField *shortLabelTextField() const { return m_shortLabelField; }
    MacMarksNoteTextField *notesTextField() const { return m_notesField; }
    QLineEdit *timeField() const { return m_timeField; }
    QLineEdit *loopTimeField() const { return m_loopTimeField; }
    const std::shared_ptr<CVLTimeIntervalFormatter> &markTimeFormatter() const { return m_markTimeFormatter; }
    const std::shared_ptr<CVLTimeIntervalFormatter> &loopTimeFormatter() const { return m_loopTimeFormatter; }
    QFont miniSystemFont() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildFields();
    void setupPlaceholderColors();
    void observeProxy();
    void bindFields();
    void setupMarkTimeRange();
    void setupLoopTimeRange();
    void setupTypeButton();
    void fillLabelPresets();
    bool isNoteEditingRow() const;
    void placeContent();
    static int labelGap(bool segueRow);
    static constexpr int kTypeButtonWidth = 12;
    static constexpr int kFieldSpacing = 4;

    std::shared_ptr<CVLAudioMarkProxy> m_proxy;
    std::weak_ptr<MacMarksTableViewProtocol> m_table;
    std::shared_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<CVLKVOManager> m_kvo, m_playbackKvo;
    std::shared_ptr<CVLTimeIntervalFormatter> m_markTimeFormatter, m_loopTimeFormatter;
    // Lets queued follow-ups find out that the cell is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    QPointer<CVLMacUIView> m_contentView;
    QPointer<QWidget> m_content;
    QPointer<CVLNSButton> m_typeButton;
    QPointer<MacMarksTextField> m_labelField, m_shortLabelField;
    QPointer<MacMarksNoteTextField> m_notesField;
    QPointer<MacMarksComboBox> m_labelCombo;
    QPointer<QLineEdit> m_timeField, m_loopTimeField;
    QPointer<QLabel> m_segueChanges;
    QSpacerItem *m_labelGap = nullptr; // owned by m_top
    QHBoxLayout *m_top = nullptr;      // owned by the content's layout
    bool m_hideLabelComboBox = true;
    bool m_notesFieldBecomingFirstResponder = false;
    double m_notesFieldHeight = 0;
    double m_segueLeading = kMarkLeading;
};
