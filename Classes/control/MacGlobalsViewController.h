#pragma once
// The Globals preference pane: the switch of the global hot keys above a
// table of every keyboard action, in table order, each with its title
// ("ActionColumn") and the recorder of its shortcut ("HotkeyColumn"). Rows
// cannot be selected. Where the session offers no way to receive keys while
// another program is in front, the pane says so and the switch is off limits;
// the stored switch and shortcuts stay as they are.
#include "MacGlobalHotkeysController.h"
#include "MacPreferencesBaseViewController.h"

#include <QPointer>

namespace pf::hotkeys {
class HotkeyBinder;
}
class QCheckBox;
class QLabel;
class QTableWidget;
class ShortcutRecorder;

class MacGlobalsViewController : public MacPreferencesBaseViewController {
public:
    static inline const QString kActionColumn = QStringLiteral("ActionColumn");
    static inline const QString kHotkeyColumn = QStringLiteral("HotkeyColumn");

    MacGlobalsViewController();
    ~MacGlobalsViewController() override;

    // Held weakly; the shared controller on first read when none is set.
    [[nodiscard]] std::shared_ptr<MacGlobalHotkeysController> hotkeysController();
    void setHotkeysController(const std::shared_ptr<MacGlobalHotkeysController> &controller);

    [[nodiscard]] int numberOfRowsInTableView();
    [[nodiscard]] bool tableViewShouldSelectRow(int) const { return false; }

    [[nodiscard]] QTableWidget *tableView();
    [[nodiscard]] QCheckBox *enableSwitch();
    [[nodiscard]] QLabel *availabilityLabel();
    [[nodiscard]] ShortcutRecorder *recorderAtRow(int row);
    // Shows the binder's state of every row and whether hot keys can work here.
    void refresh();

protected:
    void loadView() override;

private:
    QWidget *viewForTableColumn(const QString &column, int row);

    std::weak_ptr<MacGlobalHotkeysController> m_hotkeys;
    // The binder whose states the rows show: the shared one when the view loaded.
    std::weak_ptr<pf::hotkeys::HotkeyBinder> m_binder;
    QPointer<QCheckBox> m_switch;
    QPointer<QLabel> m_availability;
    QPointer<QTableWidget> m_table;
};
