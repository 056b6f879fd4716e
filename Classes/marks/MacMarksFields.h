#pragma once
// The fields of the marks views. Each asks its owner before it takes or after
// it gives up the keyboard focus, so that the owner can swap editors, grow a
// row or refresh placeholders around the edit. Qt cannot refuse a focus loss,
// so "should resign" is asked and its answer only decides whether the field
// lets go by itself (Return, Escape). Main thread only.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

// Both questions answer yes unless the owner says otherwise.
class CVLFirstResponderProtocol {
public:
    virtual ~CVLFirstResponderProtocol();
    [[nodiscard]] virtual bool cvlResponderShouldBecomeFirstResponder(QWidget *responder);
    [[nodiscard]] virtual bool cvlResponderShouldResignFirstResponder(QWidget *responder);
};

// The short delays that sequence the marks views (a note edit starting, the
// label of an editor that slid in taking the focus). Tests put in their own
// runner to step time; the default queues on the main queue after the delay.
namespace MacMarksDelay {
using Block = std::function<void()>;
using Runner = std::function<void(double seconds, Block block)>;
void after(double seconds, Block block);
// An empty runner restores the main queue.
void setRunner(Runner runner);
} // namespace MacMarksDelay

class MacMarksTextField : public QLineEdit {
public:
    explicit MacMarksTextField(QWidget *parent = nullptr);
    // The owner, which outlives its fields; none asks nobody.
    CVLFirstResponderProtocol *firstResponderDelegate() const { return m_delegate; }
    void setFirstResponderDelegate(CVLFirstResponderProtocol *delegate) { m_delegate = delegate; }
    // The placeholder drawn in the colour of disabled text, whatever palette
    // the field is shown under.
    void setPlaceholderDimmed(bool dimmed);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void textDidEndEditing();
    void dimPlaceholder();

    CVLFirstResponderProtocol *m_delegate = nullptr;
    bool m_resignAnswered = false; // the delegate already agreed to this focus loss
    bool m_placeholderDimmed = false;
};

// The note of a mark: any length the store holds, over as many lines as it
// has. Return ends the edit as in the row's other fields; Shift+Return or
// Alt+Return starts a new line, Tab moves on to the next field.
class MacMarksNoteTextField : public QPlainTextEdit {
public:
    explicit MacMarksNoteTextField(QWidget *parent = nullptr);
    CVLFirstResponderProtocol *firstResponderDelegate() const { return m_delegate; }
    void setFirstResponderDelegate(CVLFirstResponderProtocol *delegate) { m_delegate = delegate; }
    void setPlaceholderDimmed(bool dimmed);
    [[nodiscard]] QString text() const { return toPlainText(); }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void dimPlaceholder();

    CVLFirstResponderProtocol *m_delegate = nullptr;
    bool m_resignAnswered = false;
    bool m_placeholderDimmed = false;
};

// An editable combo box. Escape ends the edit (the owner is asked) instead of
// putting the old text back.
class MacMarksComboBox : public QComboBox {
public:
    explicit MacMarksComboBox(QWidget *parent = nullptr);
    CVLFirstResponderProtocol *firstResponderDelegate() const { return m_delegate; }
    void setFirstResponderDelegate(CVLFirstResponderProtocol *delegate) { m_delegate = delegate; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void resignAfterAnswer();

    CVLFirstResponderProtocol *m_delegate = nullptr;
    bool m_typed = false; // typed into since the field was last left
    bool m_resignAnswered = false;
};
