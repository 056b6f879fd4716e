#pragma once
// The switch that turns every global hot key on or off, and the rows the
// preferences pane lists: one per keyboard action, in table order, each with
// the user-defaults key its shortcut is stored under ("hotkeyId-<identifier>").
// Switching on binds every action's key, also those without a shortcut, so a
// shortcut recorded later works at once; switching off breaks every binding
// and keeps the stored shortcuts. Each call binds or unbinds all keys again.
//
// Main thread only.
#include "Object.h"
#include "PractyxKeyboardActionController.h"
#include "UserDefaults.h"

#include <QList>
#include <QString>

#include <memory>

class MacGlobalHotkeysController : public pf::Object {
public:
    // Hot keys on; no default is registered, so a missing key reads as off.
    static inline const QString kEnabledDefaultsKey = QStringLiteral("com.corvellasoft.practyx.mac.1.hotkeys.enabled");

    // The controller of the process, made on first call and never destroyed.
    [[nodiscard]] static std::shared_ptr<MacGlobalHotkeysController> sharedGlobalHotkeysController();
    // A controller over these actions and defaults that has read its switch.
    [[nodiscard]] static std::shared_ptr<MacGlobalHotkeysController>
    create(std::shared_ptr<PractyxKeyboardActionController> actions,
           std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standardUserDefaults());

    // The key a shortcut of the action with that identifier is stored under.
    [[nodiscard]] static QString userDefaultsKeyForIdentifier(qint64 identifier);

    [[nodiscard]] bool enableGlobalHotkeys() const { return m_enabled; }
    void setEnableGlobalHotkeys(bool enabled);

    // The action table, held weakly: the keyboard-action controller owns it.
    [[nodiscard]] QList<PractyxKeyboardActionController::Action> availableKeyboardActions();
    void setAvailableKeyboardActions(const QList<PractyxKeyboardActionController::Action> &actions);
    [[nodiscard]] qint64 numberOfActions();
    // Null for an index that is no position of the table.
    [[nodiscard]] QString titleForActionAtIndex(qint64 index);
    [[nodiscard]] QString userDefaultsKeyForActionAtIndex(qint64 index);

    [[nodiscard]] const std::shared_ptr<pf::UserDefaults> &defaults() const { return m_defaults; }

private:
    MacGlobalHotkeysController(std::shared_ptr<PractyxKeyboardActionController> actions,
                               std::shared_ptr<pf::UserDefaults> defaults);
    // The stored switch; a value that is no yes or no reads as off, logged.
    [[nodiscard]] bool storedSwitch() const;

    std::shared_ptr<PractyxKeyboardActionController> m_actionController;
    std::shared_ptr<pf::UserDefaults> m_defaults;
    QList<std::weak_ptr<PractyxKeyboardAction>> m_actions;
    bool m_enabled = false;
};
