#pragma once
// A stored global shortcut: one key combination kept under a user-defaults
// key as the portable text of a QKeySequence ("Ctrl+Alt+P"). The stored form
// names keys, never keyboard positions, so it survives a change of layout.
#include <QKeyCombination>
#include <QString>
#include <QVariant>

#include <optional>

namespace pf::hotkeys {

// Why a stored value gives no shortcut.
enum class ShortcutProblem {
    None,          // a usable shortcut
    Absent,        // nothing stored: no shortcut, not a fault
    NotText,       // a number, a list, data: not the stored form
    Unreadable,    // text that names no key, or a modifier without a key
    Several,       // more than one combination
    TakesAPlainKey // no Ctrl, Alt or Super, and not one of F13–F35
};

struct ParsedShortcut {
    std::optional<QKeyCombination> combination;
    ShortcutProblem problem = ShortcutProblem::Absent;
};

// Longest stored text read at all: a real combination is a few dozen characters.
inline constexpr qsizetype kLongestShortcutText = 64;

// The combination a stored value holds, or why it holds none.
[[nodiscard]] ParsedShortcut parseStoredShortcut(const QVariant &stored);
// Whether a combination may be taken from every program: one with Ctrl, Alt
// or Super, or a key no keyboard types text with (F13 to F35).
[[nodiscard]] bool isAcceptableGlobalShortcut(QKeyCombination combination);
// The stored form of a combination.
[[nodiscard]] QString storedTextForShortcut(QKeyCombination combination);
// A line for the log: what is wrong with the value under `key`.
[[nodiscard]] QString describeProblem(ShortcutProblem problem);

} // namespace pf::hotkeys
