#pragma once
// The MIDI preference pane: the switch, the channel, the command table (in
// the MIDI controller's order, unsorted: the tool tips count rows so) with
// each command's assigned controller and its picture and title (red while
// another command shares its controller), the buttons that learn a
// controller for the selected command, reset it or reset every command, the
// interfaces seen, and a light that shows MIDI arriving. Where the machine
// has no MIDI system the pane says so; the settings stay usable.
//
// Learning shows a window-modal message box on the pane's window until a
// controller arrives (or the request is refused) or the user cancels.
#include "MacPreferencesBaseViewController.h"
#include "PractyxMidiController.h"

#include <QMessageBox>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;

class QPushButton;
class QTableWidget;
class QTimer;

class MacMidiPreferencesViewController : public MacPreferencesBaseViewController {
public:
    static inline const QString kControllerColumn = QStringLiteral("MidiControllerTableColumn");
    static inline const QString kCommandColumn = QStringLiteral("PractyxCommandTableColumn");
    // The return codes of the learning sheet.
    static constexpr int kCancelReturnCode = 1000;
    static constexpr int kEndedReturnCode = 1001;

    MacMidiPreferencesViewController();
    ~MacMidiPreferencesViewController() override;

    // Held weakly; the shared controller on first read when none is set.
    [[nodiscard]] std::shared_ptr<PractyxMidiController> midiController();
    void setMidiController(const std::shared_ptr<PractyxMidiController> &controller);

    // The tool tip of a cell: the controller's label or the command's
    // description; null for another column or a row outside the table.
    [[nodiscard]] QString toolTipForCell(const QString &column, int row);
    // Where the help page lives (a catalogue entry; empty: no Help button).
    [[nodiscard]] static QString helpAddress();
    // Whether the MIDI kit reaches the system's MIDI (or would, once started).
    [[nodiscard]] static bool midiSystemAvailable();
    // What the pane says about the MIDI system regardless of the kit (none:
    // ask the kit); for showing both states side by side.
    void setShownMidiSystemAvailable(std::optional<bool> available) { m_shownSystemAvailable = available; }

    void resetToDefaults();
    void resetControllerToDefaultButtonClicked();
    void learnControllerButtonClicked();
    void helpButtonClicked();

    [[nodiscard]] QTableWidget *tableView();
    [[nodiscard]] QCheckBox *enableSwitch();
    [[nodiscard]] QComboBox *channelPopUp();
    [[nodiscard]] QLabel *noSystemLabel();
    [[nodiscard]] QLabel *interfacesLabel();
    [[nodiscard]] QLabel *activityLight();
    [[nodiscard]] QPushButton *helpButton();
    [[nodiscard]] QMessageBox *learningAlert() const { return m_learningAlert; }
    // The selected command; none without a selection.
    [[nodiscard]] PractyxMidiController::Command selectedCommand();
    // Shows what the controller holds now.
    void refresh();

    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

protected:
    void loadView() override;

private:
    void buildTable();
    void refreshRow(int row);
    void refreshActivity();
    void scheduleRefresh();

    std::weak_ptr<PractyxMidiController> m_midi;
    QPointer<QCheckBox> m_switch;
    QPointer<QComboBox> m_channel;
    QPointer<QLabel> m_noSystem, m_interfaces, m_light;
    QPointer<QTableWidget> m_table;
    QPointer<QPushButton> m_learn, m_reset, m_resetAll, m_help;
    QPointer<QMessageBox> m_learningAlert;
    QPointer<QTimer> m_activityTimer;
    QList<std::weak_ptr<PractyxMIDICommand>> m_observed;
    bool m_refreshScheduled = false;
    std::optional<bool> m_shownSystemAvailable;
    bool m_noSystemLogged = false;
};
