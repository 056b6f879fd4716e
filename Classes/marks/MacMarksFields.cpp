#include "MacMarksFields.h"

#include "DispatchQueue.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextDocument>

#include <chrono>

CVLFirstResponderProtocol::~CVLFirstResponderProtocol() = default;

bool CVLFirstResponderProtocol::cvlResponderShouldBecomeFirstResponder(QWidget *)
{
    return true;
}

bool CVLFirstResponderProtocol::cvlResponderShouldResignFirstResponder(QWidget *)
{
    return true;
}

namespace {
namespace macmarksfields {

MacMarksDelay::Runner &runner()
{
    static MacMarksDelay::Runner instance;
    return instance;
}

} // namespace macmarksfields
} // namespace

void MacMarksDelay::after(double seconds, Block block)
{
    if (macmarksfields::runner()) {
        macmarksfields::runner()(seconds, std::move(block));
        return;
    }
    const auto delay = std::chrono::nanoseconds(qint64(seconds * 1e9));
    pf::DispatchQueue::main()->after(delay, std::move(block));
}

void MacMarksDelay::setRunner(Runner runner)
{
    macmarksfields::runner() = std::move(runner);
}

MacMarksTextField::MacMarksTextField(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::editingFinished, this, [this] { textDidEndEditing(); });
}

void MacMarksTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_resignAnswered = false;
    // A no hands the focus elsewhere; the owner does that itself.
    if (m_delegate)
        (void)m_delegate->cvlResponderShouldBecomeFirstResponder(this); // see above
}

void MacMarksTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    const bool answered = std::exchange(m_resignAnswered, false);
    if (m_delegate && !answered && event->reason() != Qt::PopupFocusReason)
        (void)m_delegate->cvlResponderShouldResignFirstResponder(this); // Qt cannot keep the focus
}

void MacMarksTextField::setPlaceholderDimmed(bool dimmed)
{
    m_placeholderDimmed = dimmed;
    if (dimmed)
        dimPlaceholder();
}

// The colour is the field's own, so it is taken again whenever the palette
// changes (another appearance): it would otherwise stay that of the palette
// it was first set under. Setting the same palette again changes nothing, so
// the change this makes ends here.
void MacMarksTextField::dimPlaceholder()
{
    QPalette dimmed = palette();
    dimmed.setColor(QPalette::PlaceholderText, dimmed.color(QPalette::Disabled, QPalette::Text));
    setPalette(dimmed);
}

void MacMarksTextField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_placeholderDimmed)
        dimPlaceholder();
}

void MacMarksTextField::textDidEndEditing()
{
    // Return ends the edit while the field still has the focus; a focus loss
    // asks through focusOutEvent.
    if (!hasFocus() || !m_delegate)
        return;
    if (m_delegate->cvlResponderShouldResignFirstResponder(this)) {
        m_resignAnswered = true;
        clearFocus();
    }
}

MacMarksNoteTextField::MacMarksNoteTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(1);
}

void MacMarksNoteTextField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    m_resignAnswered = false;
    if (m_delegate)
        (void)m_delegate->cvlResponderShouldBecomeFirstResponder(this); // the owner acts on a no
}

void MacMarksNoteTextField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    const bool answered = std::exchange(m_resignAnswered, false);
    if (m_delegate && !answered && event->reason() != Qt::PopupFocusReason)
        (void)m_delegate->cvlResponderShouldResignFirstResponder(this); // Qt cannot keep the focus
}

void MacMarksNoteTextField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        if (enter) {
            // A line break, whichever modifier asked for it.
            event->accept();
            insertPlainText(QStringLiteral("\n"));
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!m_delegate || m_delegate->cvlResponderShouldResignFirstResponder(this)) {
        m_resignAnswered = true;
        clearFocus();
    }
}

void MacMarksNoteTextField::setPlaceholderDimmed(bool dimmed)
{
    m_placeholderDimmed = dimmed;
    if (dimmed)
        dimPlaceholder();
}

void MacMarksNoteTextField::dimPlaceholder()
{
    QPalette dimmed = palette();
    dimmed.setColor(QPalette::PlaceholderText, dimmed.color(QPalette::Disabled, QPalette::Text));
    setPalette(dimmed);
}

void MacMarksNoteTextField::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_placeholderDimmed)
        dimPlaceholder();
}

MacMarksComboBox::MacMarksComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_typed = true; });
    connect(lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (hasFocus() && m_delegate && m_delegate->cvlResponderShouldResignFirstResponder(this))
            resignAfterAnswer();
    });
}

void MacMarksComboBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    m_resignAnswered = false;
    if (m_delegate)
        (void)m_delegate->cvlResponderShouldBecomeFirstResponder(this); // the owner acts on a no
}

void MacMarksComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Typing a preset's text lets the completion take it over, which marks the
    // field unchanged: the field's end of editing would then never come, and
    // what was typed would be lost. It comes for whatever was typed.
    if (event->reason() != Qt::PopupFocusReason && std::exchange(m_typed, false) && !lineEdit()->isModified()) {
        lineEdit()->setModified(true);
        emit lineEdit()->editingFinished();
    }
    const bool answered = std::exchange(m_resignAnswered, false);
    // Opening the list moves the focus to the popup for a moment: still editing.
    if (m_delegate && !answered && event->reason() != Qt::PopupFocusReason)
        (void)m_delegate->cvlResponderShouldResignFirstResponder(this); // Qt cannot keep the focus
}

void MacMarksComboBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QComboBox::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!m_delegate || m_delegate->cvlResponderShouldResignFirstResponder(this))
        resignAfterAnswer();
}

void MacMarksComboBox::resignAfterAnswer()
{
    m_resignAnswered = true;
    clearFocus();
}
