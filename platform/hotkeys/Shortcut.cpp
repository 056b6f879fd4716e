/*
 * Reads a global shortcut from its stored form and writes it back. A stored value passes a chain
 * of checks, from its type through its length and the number of combinations to the key itself,
 * and the first check that fails names the problem. What survives must also pass the rule for
 * system-wide use, which parsing shares with outside callers. The functions keep no state.
 */
#include "Shortcut.h"

#include <QKeySequence>

namespace pf::hotkeys {

ParsedShortcut parseStoredShortcut(const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return {std::nullopt, ShortcutProblem::Absent};
    if (stored.typeId() != QMetaType::QString)
        return {std::nullopt, ShortcutProblem::NotText};
    // Blanks around the text are dropped here because the comparison with Qt's own spelling
    // further down would fail on them.
    const QString text = stored.toString().trimmed();
    if (text.isEmpty())
        return {std::nullopt, ShortcutProblem::Absent};
    if (text.size() > kLongestShortcutText)
        return {std::nullopt, ShortcutProblem::Unreadable};
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.count() > 1)
        return {std::nullopt, ShortcutProblem::Several};
    if (sequence.count() == 0)
        return {std::nullopt, ShortcutProblem::Unreadable};
    const QKeyCombination combination = sequence[0];
    const Qt::Key key = combination.key();
    // Qt reads an unknown name as Key_unknown and "Ctrl+" as the modifier alone.
    if (key == Qt::Key_unknown || key == 0 || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift ||
        key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        return {std::nullopt, ShortcutProblem::Unreadable};
    // A text Qt half understood ("Nonsense+Q" reads as Q with no modifier on
    // some versions) does not come back as itself.
    if (QKeySequence(combination).toString(QKeySequence::PortableText).compare(text, Qt::CaseInsensitive) != 0)
        return {std::nullopt, ShortcutProblem::Unreadable};
    if (!isAcceptableGlobalShortcut(combination))
        return {std::nullopt, ShortcutProblem::TakesAPlainKey};
    return {combination, ShortcutProblem::None};
}

bool isAcceptableGlobalShortcut(QKeyCombination combination)
{
    // Shift alone does not count, since it still types text: Shift+P is refused and Ctrl+P
    // accepted, while F13 passes with no modifier and F12 does not.
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    const int key = int(combination.key());
    return key >= int(Qt::Key_F13) && key <= int(Qt::Key_F35);
}

// Parsing accepts only this spelling, letter case aside. Qt writes Ctrl before Alt, so a
// hand-written "Alt+Ctrl+P" comes back as "Ctrl+Alt+P" and is judged unreadable.
QString storedTextForShortcut(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::PortableText);
}

QString describeProblem(ShortcutProblem problem)
{
    switch (problem) {
    case ShortcutProblem::None:
    case ShortcutProblem::Absent:
        return {};
    case ShortcutProblem::NotText:
        return QStringLiteral("the stored shortcut is not text");
    case ShortcutProblem::Unreadable:
        return QStringLiteral("the stored shortcut names no key combination");
    case ShortcutProblem::Several:
        return QStringLiteral("the stored shortcut holds more than one combination");
    case ShortcutProblem::TakesAPlainKey:
        return QStringLiteral("the stored shortcut has no Ctrl, Alt or Super");
    }
    return {};
}

} // namespace pf::hotkeys
