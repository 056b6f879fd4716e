#pragma once

// Window and text classes used in place of Qt's plain ones:
// - CVLAutoCloseWindow closes itself when the main window closes;
// - PractyxWindow, the main window: a lock on focus changes, and the page keys
//   scroll the lyrics (through the responder chain);
// - PractyxTextField takes the system font family at its own size;
// - PractyxTextView: Ctrl+Return moves the focus instead of starting a line.
// Main thread only.

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

class CVLAutoCloseWindow : public QWidget {
    Q_OBJECT
public:
    // Follows the main window registered with the alert presenter now (or, if
    // none is yet, when it is first shown).
    explicit CVLAutoCloseWindow(QWidget *parent = nullptr);
    ~CVLAutoCloseWindow() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followMainWindow();
    QPointer<QWidget> m_followed;
};

class PractyxWindow : public QMainWindow {
    Q_OBJECT
public:
    // The action the page keys send, with true for page up and false for page down.
    static inline const QString kScrollLyricsAction = QStringLiteral("scrollLyricsOnePageUp:");

    explicit PractyxWindow(QWidget *parent = nullptr);
    ~PractyxWindow() override;

    // While set, the focus stays where it is: neither clicks nor
    // makeFirstResponder move it.
    [[nodiscard]] bool disallowChangesToFirstResponder() const { return m_disallow; }
    void setDisallowChangesToFirstResponder(bool disallow);

    // Gives the widget the keyboard focus; false (and no change) while locked.
    bool makeFirstResponder(QWidget *widget);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void focusChanged(QWidget *old, QWidget *now);

    bool m_disallow = false;
    bool m_restoring = false;
    QPointer<QWidget> m_lockedFocus;
    QMetaObject::Connection m_focusConnection;
};

class PractyxTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit PractyxTextField(QWidget *parent = nullptr);

    // Set: the field keeps the font it was given.
    [[nodiscard]] bool overrideSystemFont() const { return m_overrideSystemFont; }
    void setOverrideSystemFont(bool keep) { m_overrideSystemFont = keep; }
    // Kept for the window that made the field; the field does not use it.
    [[nodiscard]] QString backgroundStyleString() const { return m_backgroundStyleString; }
    void setBackgroundStyleString(const QString &style) { m_backgroundStyleString = style; }

protected:
    bool event(QEvent *event) override;

private:
    bool m_overrideSystemFont = false;
    bool m_fontApplied = false;
    QString m_backgroundStyleString;
};

class PractyxTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit PractyxTextView(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
