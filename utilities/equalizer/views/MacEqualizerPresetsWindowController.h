#pragma once
// The "Equalizer Presets" window, one for the run and shared by both
// equalizers: a chooser that switches between the list of predefined presets
// and the list of the user's own. In the lists a double click loads a preset,
// the user's presets are added, deleted, renamed and described in place.
// Every action goes through the equalizer controller the chooser was last
// given. Main thread only.
#include "CVLFormatter.h"
#include "Controllers.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <memory>

class ArrayController;
class CVLEqualizerPreset;
class CVLKVOManager;
class EqualizerController;
class MacEqualizerPresetsViewController;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Checks a preset name as it is committed: the controller decides which names
// may be used; a refusal's error text is the controller's reason.
class CVLMacEqualizerPresetNameFormatter : public CVLFormatter {
public:
    std::shared_ptr<EqualizerController> equalizerController() const { return m_equalizerController.lock(); }
    void setEqualizerController(const std::shared_ptr<EqualizerController> &c) { m_equalizerController = c; }
    std::shared_ptr<CVLEqualizerPreset> preset() const { return m_preset.lock(); }
    void setPreset(const std::shared_ptr<CVLEqualizerPreset> &preset) { m_preset = preset; }

    QString stringForObjectValue(const QVariant &value) const override { return value.toString(); }
    bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override;

private:
    std::weak_ptr<EqualizerController> m_equalizerController;
    std::weak_ptr<CVLEqualizerPreset> m_preset;
};

// One row: the preset's picture, its shown name and its description.
class CVLMacEqualizerPresetTableCellView : public QFrame {
    Q_OBJECT
public:
    CVLMacEqualizerPresetTableCellView(MacEqualizerPresetsViewController *list, int row, QWidget *parent = nullptr);

    int row() const { return m_row; }
    std::shared_ptr<CVLEqualizerPreset> objectValue() const { return m_preset; }
    void setObjectValue(const std::shared_ptr<CVLEqualizerPreset> &preset);
    void setEqualizerController(const std::shared_ptr<EqualizerController> &controller);
    // Shows the preset's picture as it is stored now.
    void refreshImage();
    QLineEdit *presetNameField() const { return m_nameField; }
    QPlainTextEdit *presetDescriptionField() const { return m_descriptionField; }
    QLabel *imageView() const { return m_imageView; }
    const std::shared_ptr<CVLMacEqualizerPresetNameFormatter> &nameFormatter() const { return m_nameFormatter; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Puts the name (or the description) into editing.
    void beginEditing(QWidget *field);
    bool isEditing() const;
    // The reason the last rename was refused; empty when none stands.
    QString errorText() const { return m_errorText; }
    // Commits the typed name: false (and still editing) when it is refused.
    [[nodiscard]] bool commitName();
    void commitDescription();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void showError(const QString &text);
    void endEditing(QWidget *field);

    MacEqualizerPresetsViewController *m_list;
    int m_row;
    std::shared_ptr<CVLEqualizerPreset> m_preset;
    std::weak_ptr<EqualizerController> m_equalizerController;
    std::shared_ptr<CVLMacEqualizerPresetNameFormatter> m_nameFormatter;
    QLabel *m_imageView = nullptr;
    QLineEdit *m_nameField = nullptr;
    QPlainTextEdit *m_descriptionField = nullptr;
    QLabel *m_errorLabel = nullptr;
    QString m_errorText;
    bool m_selected = false;
    bool m_committing = false;
};

// One list: the predefined presets, or the user's own.
class MacEqualizerPresetsViewController : public pf::ui::ViewController {
public:
    static constexpr int kMinimumRowHeight = 80;
    static constexpr int kRowEditingDelayMilliseconds = 1500;

    explicit MacEqualizerPresetsViewController(bool userDefinedPresets);
    ~MacEqualizerPresetsViewController() override;

    bool userDefinedPresets() const { return m_userDefinedPresets; }
    void setUserDefinedPresets(bool userDefined);
    std::shared_ptr<EqualizerController> equalizerController() const { return m_equalizerController.lock(); }
    void setupEqualizerController(const std::shared_ptr<EqualizerController> &controller);
    ArrayController &presetsArrayController() const { return *m_presetsArrayController; }
    bool addedPreset() const { return m_addedPreset; }
    void setAddedPreset(bool added) { m_addedPreset = added; }

    // ---- actions ----
    void tableViewDoubleClickAction(int clickedRow);
    void addButtonPressed();
    void delButtonPressed();
    // Whether this list holds the basis (and selected it).
    [[nodiscard]] bool selectPresetBasisAndEdit(bool edit);

    // ---- the rows ----
    int numberOfRows() const;
    CVLMacEqualizerPresetTableCellView *rowView(int row) const;
    QList<int> selectedRows() const;
    int heightOfRow(int row) const;
    // The height of a row showing these details in a list this wide.
    static int rowHeightForDetails(const QString &details, int tableWidth);
    // The font the details are shown and measured in.
    static QFont detailsFont();
    QScrollArea *tableView() const { return m_tableView; }
    QPushButton *addPresetButton() const { return m_addPresetButton; }
    QPushButton *delPresetButton() const { return m_delPresetButton; }

    // ---- the editing guard: no edit starts within 1.5 s of a selection change ----
    bool disableRowEditing() const { return m_disableRowEditing; }
    bool rowEditingReenablePending() const { return m_reenableTimer.isActive(); }
    void tableViewSelectionIsChanging();
    void tableViewSelectionDidChange();
    // What the guard's timer runs when it fires.
    void reenableRowEditing();
    bool shouldEditRow(int row) const;

    // A press on a row (on its name or description field: `field`), and
    // what it selects.
    void rowPressed(int row, Qt::KeyboardModifiers modifiers, QWidget *field);
    // A key pressed in the list; whether the list used it.
    [[nodiscard]] bool handleKey(int key);

protected:
    void loadView() override;

private:
    void rebuildRows();
    void showSelection();
    void tableViewDidAddRows();
    void editAddedPreset();
    void relayoutRows();
    void observeImages(const QVariantList &presets);

    bool m_userDefinedPresets;
    std::weak_ptr<EqualizerController> m_equalizerController;
    std::shared_ptr<ArrayController> m_presetsArrayController;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    bool m_addedPreset = false;
    bool m_disableRowEditing = false;
    QTimer m_reenableTimer;
    QPointer<QScrollArea> m_tableView;
    QPointer<QWidget> m_rowsContainer;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QPointer<CVLMacEqualizerPresetTableCellView>> m_rows;
    QList<pf::ObjectRef> m_observedPresets;
    QPointer<QPushButton> m_addPresetButton, m_delPresetButton;
    int m_lastPressedRow = -1;
};

class MacEqualizerPresetsChooserViewController : public pf::ui::ViewController {
public:
    static constexpr double kTransitionDuration = 0.2;

    MacEqualizerPresetsChooserViewController();
    ~MacEqualizerPresetsChooserViewController() override;

    std::shared_ptr<EqualizerController> equalizerController() const { return m_equalizerController; }
    void setEqualizerController(const std::shared_ptr<EqualizerController> &controller);
    bool userDefined() const { return m_userDefined; }
    void setUserDefined(bool userDefined, bool animated = true);
    void predefinedButtonPressed() { setUserDefined(false); }
    void userDefinedButtonPressed() { setUserDefined(true); }
    MacEqualizerPresetsViewController *currentVC() const { return m_currentVC; }
    void setCurrentVC(MacEqualizerPresetsViewController *list, bool animated = true);
    void switchToListForPresetsBasis();
    bool addedPreset() const;
    void setAddedPreset(bool added);

    MacEqualizerPresetsViewController &userDefinedPresetsViewController() const { return *m_userList; }
    MacEqualizerPresetsViewController &predefinedPresetsViewController() const { return *m_predefinedList; }
    QPushButton *predefinedButton() const { return m_predefinedButton; }
    QPushButton *userDefinedButton() const { return m_userDefinedButton; }

protected:
    void loadView() override;

private:
    void setupButtons();

    std::shared_ptr<EqualizerController> m_equalizerController;
    bool m_userDefined = false;
    std::shared_ptr<MacEqualizerPresetsViewController> m_userList, m_predefinedList;
    MacEqualizerPresetsViewController *m_currentVC = nullptr;
    QPointer<QPushButton> m_predefinedButton, m_userDefinedButton;
    QPointer<QWidget> m_containerView;
};

class MacEqualizerPresetsWindowController : public pf::ui::WindowController {
public:
    MacEqualizerPresetsWindowController();
    ~MacEqualizerPresetsWindowController() override;

    // The one window of the run, made on first use.
    static const std::shared_ptr<MacEqualizerPresetsWindowController> &sharedEqPresetsWindowController();
    // The window when it was made, else none (nothing to follow then).
    static std::shared_ptr<MacEqualizerPresetsWindowController> existingSharedEqPresetsWindowController();

    MacEqualizerPresetsChooserViewController &presetsChooserVC();

protected:
    void loadWindow() override;

private:
    std::shared_ptr<MacEqualizerPresetsChooserViewController> m_presetsChooserVC;
};
