#include "CVLWindows.h"

#include "AlertPresenter.h"
#include "Responder.h"
#include "WindowCloseWatcher.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>

// ---- auto-closing window ----

CVLAutoCloseWindow::CVLAutoCloseWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    followMainWindow();
}

CVLAutoCloseWindow::~CVLAutoCloseWindow() = default; // the connection ends with either side

void CVLAutoCloseWindow::followMainWindow()
{
    QWidget *main = pf::MessageBoxAlertPresenter::mainWindow();
    if (!main || main == this || main == m_followed)
        return;
    if (m_followed)
        disconnect(pf::ui::WindowCloseWatcher::of(m_followed), nullptr, this, nullptr);
    m_followed = main;
    connect(pf::ui::WindowCloseWatcher::of(main), &pf::ui::WindowCloseWatcher::willClose, this, &QWidget::close);
}

void CVLAutoCloseWindow::showEvent(QShowEvent *event)
{
    if (!m_followed)
        followMainWindow();
    QWidget::showEvent(event);
}

// ---- main window ----

PractyxWindow::PractyxWindow(QWidget *parent) : QMainWindow(parent)
{
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &PractyxWindow::focusChanged);
}

// QWidget's destructor still closes the window and moves the focus; by then
// this part of the object is gone and must hear nothing.
PractyxWindow::~PractyxWindow()
{
    disconnect(m_focusConnection);
}

void PractyxWindow::setDisallowChangesToFirstResponder(bool disallow)
{
    m_disallow = disallow;
    m_lockedFocus = disallow ? focusWidget() : nullptr;
}

bool PractyxWindow::makeFirstResponder(QWidget *widget)
{
    if (m_disallow)
        return false;
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
    else if (QWidget *current = focusWidget())
        current->clearFocus();
    return true;
}

void PractyxWindow::focusChanged(QWidget *, QWidget *now)
{
    // Qt moves the focus on a click without asking the window, so the lock
    // puts it back; only changes inside this window count.
    if (!m_disallow || m_restoring || !now || now->window() != this || now == m_lockedFocus)
        return;
    if (!m_lockedFocus) {
        m_lockedFocus = now; // nothing had the focus when the lock began
        return;
    }
    m_restoring = true;
    m_lockedFocus->setFocus(Qt::OtherFocusReason);
    m_restoring = false;
}

void PractyxWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // Only the lyrics scroll on these keys; with nobody to scroll them
        // (no main controller yet) the key does nothing.
        (void)pf::ui::sendAction(kScrollLyricsAction, nullptr, QVariant(event->key() == Qt::Key_PageUp));
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- text field ----

PractyxTextField::PractyxTextField(QWidget *parent) : QLineEdit(parent) {}

bool PractyxTextField::event(QEvent *event)
{
    // Polishing comes once, before the field is first shown or measured: the
    // moment it is ready, with the flags its maker set.
    if (event->type() == QEvent::Polish && !m_fontApplied) {
        m_fontApplied = true;
        if (!m_overrideSystemFont) {
            QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            QFont own = font();
            own.setFamilies(system.families().isEmpty() ? QStringList{system.family()} : system.families());
            setFont(own);
        }
    }
    return QLineEdit::event(event);
}

// ---- text view ----

PractyxTextView::PractyxTextView(QWidget *parent) : QTextEdit(parent) {}

void PractyxTextView::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & Qt::ControlModifier) && hasFocus()) {
        // The text edit's own answer keeps the focus while it is editable.
        QWidget::focusNextPrevChild(!(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}
