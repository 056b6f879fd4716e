#include "WindowCloseWatcher.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace pf::ui {

WindowCloseWatcher::WindowCloseWatcher(QWidget *window) : QObject(window)
{
    setObjectName(QStringLiteral("pf_ui_WindowCloseWatcher"));
    window->installEventFilter(this);
}

WindowCloseWatcher *WindowCloseWatcher::of(QWidget *window)
{
    if (!window)
        return nullptr;
    if (auto *existing = window->findChild<WindowCloseWatcher *>(QStringLiteral("pf_ui_WindowCloseWatcher"),
                                                                 Qt::FindDirectChildrenOnly))
        return existing;
    return new WindowCloseWatcher(window);
}

bool WindowCloseWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || m_delivering || watched != parent())
        return false;
    // Filters see an event before the window decides on it, so the window gets
    // it here first; its answer stays in the event for whoever closes it.
    m_delivering = true;
    QCoreApplication::sendEvent(watched, event);
    m_delivering = false;
    if (event->isAccepted())
        emit willClose();
    return true;
}

} // namespace pf::ui
