/*
 * Shows, records and clears one shortcut kept in the user defaults. The stored value is the
 * reference: recording and clearing change it first, then refresh() reads it back and sets the
 * field and the clear button from it. When editing ends, editingFinished() passes the typed
 * sequence to recordShortcut(), which checks it before writing. Without a key or a defaults object
 * nothing is written.
 */
#include "ShortcutRecorder.h"

#include "CVLBundleStrings.h"
#include "Shortcut.h"

#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace shortcutrecorder {

QString text(const char *key, const char *english)
{
    return CVLBundleStrings::localizedString(QString::fromLatin1(key), QString::fromUtf8(english),
                                             QStringLiteral("Localizable"));
}

} // namespace shortcutrecorder

ShortcutRecorder::ShortcutRecorder(std::shared_ptr<pf::UserDefaults> defaults, QWidget *parent)
    : QWidget(parent), m_defaults(std::move(defaults))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_edit = new QKeySequenceEdit(this);
    m_edit->setAccessibleName(shortcutrecorder::text("Shortcut", "Shortcut"));
    m_edit->setToolTip(shortcutrecorder::text("ShortcutRecorderHelp", "Type a combination with Ctrl, Alt or Super."));
    m_clear = new QToolButton(this);
    m_clear->setText(shortcutrecorder::text("Clear", "Clear"));
    m_clear->setAccessibleName(shortcutrecorder::text("Clear Shortcut", "Clear Shortcut"));
    // Tab focus only: a mouse click on the button leaves the focus where it was.
    m_clear->setFocusPolicy(Qt::TabFocus);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->setVisible(false);
    QFont small = m_note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_note->setFont(small);
    row->addWidget(m_edit, 1);
    row->addWidget(m_clear);
    column->addLayout(row);
    column->addWidget(m_note);
    connect(m_edit, &QKeySequenceEdit::editingFinished, this, [this] { editingFinished(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clearShortcut(); });
}

void ShortcutRecorder::setAssociatedUserDefaultsKey(const QString &key)
{
    m_key = key;
    refresh();
}

void ShortcutRecorder::refresh()
{
    const auto parsed =
        pf::hotkeys::parseStoredShortcut(m_defaults && !m_key.isEmpty() ? m_defaults->objectForKey(m_key) : QVariant());
    const QKeySequence shown = parsed.combination ? QKeySequence(*parsed.combination) : QKeySequence();
    // Set on a difference only, so that a refresh that changes nothing leaves the field alone.
    if (m_edit->keySequence() != shown)
        m_edit->setKeySequence(shown);
    m_clear->setEnabled(parsed.combination.has_value());
}

bool ShortcutRecorder::recordShortcut(const QKeySequence &sequence)
{
    // An empty field is no request to clear: the stored combination is put back, and removal is
    // left to clearShortcut().
    if (sequence.isEmpty() || m_key.isEmpty() || !m_defaults) {
        refresh();
        return false;
    }
    // One combination: the first the user typed.
    const QKeyCombination combination = sequence[0];
    if (!pf::hotkeys::isAcceptableGlobalShortcut(combination)) {
        setNote(shortcutrecorder::text("ShortcutNeedsModifier",
                                       "Use Ctrl, Alt or Super with the key, or one of F13 to F35."));
        // Puts the stored combination back in place of the refused one; the note stays, as
        // refresh() does not touch it.
        refresh();
        return false;
    }
    setNote({});
    // Written before the refresh, which reads from the store. Of Ctrl+K, Ctrl+J only Ctrl+K is
    // kept.
    m_defaults->setObject(pf::hotkeys::storedTextForShortcut(combination), m_key);
    refresh();
    return true;
}

void ShortcutRecorder::clearShortcut()
{
    if (m_key.isEmpty() || !m_defaults)
        return;
    setNote({});
    m_defaults->removeObjectForKey(m_key);
    refresh();
}

void ShortcutRecorder::setNote(const QString &note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    // Measured again also while the pane is not on screen (its table sizes rows by it).
    layout()->invalidate();
    if (QWidget *cell = parentWidget(); cell && cell->layout())
        cell->layout()->invalidate();
}

void ShortcutRecorder::editingFinished()
{
    // Recorded: the focus leaves the field, so that the window's own keys
    // (Tab, Ctrl+W) work again instead of being recorded. A refusal keeps it
    // there for another try, with its note.
    const bool focused = m_edit->hasFocus();
    // Recording comes first: its refresh enables the clear button, and a disabled button could not
    // take the focus. A focus that was already elsewhere is not pulled back.
    if (recordShortcut(m_edit->keySequence()) && focused)
        m_clear->setFocus(Qt::TabFocusReason);
}
