#include "Controllers.h"

#include <QHash>

namespace pf::ui {

namespace {

// Main thread only, as every widget.
QHash<const QWidget *, ViewController *> &viewControllers()
{
    static QHash<const QWidget *, ViewController *> table;
    return table;
}

QHash<const QWidget *, WindowController *> &windowControllers()
{
    static QHash<const QWidget *, WindowController *> table;
    return table;
}

// Registers `owner` for `widget` and drops the entry when either goes. The
// entry is removed by the owner's destructor; the widget's destroyed signal
// removes it when Qt deletes the widget first.
template <class Owner>
void track(QHash<const QWidget *, Owner *> &table, QWidget *widget, Owner *owner)
{
    table.insert(widget, owner);
    QObject::connect(widget, &QObject::destroyed, [&table, widget, owner] {
        if (table.value(widget) == owner)
            table.remove(widget);
    });
}

template <class Owner>
void untrack(QHash<const QWidget *, Owner *> &table, QWidget *widget, Owner *owner)
{
    if (widget && table.value(widget) == owner)
        table.remove(widget);
}

} // namespace

// ---- view controller ----

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    if (m_view) {
        untrack(viewControllers(), m_view.data(), this);
        delete m_view.data();
    }
}

QWidget *ViewController::view()
{
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        m_loading = false;
        if (!m_view)
            setView(new QWidget);
        viewDidLoad();
    }
    return m_view.data();
}

void ViewController::setView(QWidget *view)
{
    if (view == m_view)
        return;
    if (m_view) {
        untrack(viewControllers(), m_view.data(), this);
        delete m_view.data();
    }
    m_view = view;
    if (view)
        track(viewControllers(), view, this);
}

ViewController *ViewController::controllerOfView(const QWidget *view)
{
    return view ? viewControllers().value(view) : nullptr;
}

void ViewController::loadView() { setView(new QWidget); }

// ---- window controller ----

WindowController::WindowController() = default;

WindowController::~WindowController()
{
    if (m_window) {
        untrack(windowControllers(), m_window.data(), this);
        delete m_window.data();
    }
}

QWidget *WindowController::window()
{
    if (!m_window && !m_loading) {
        m_loading = true;
        loadWindow();
        m_loading = false;
        if (!m_window)
            setWindow(new QWidget);
        windowDidLoad();
    }
    return m_window.data();
}

void WindowController::setWindow(QWidget *window)
{
    if (window == m_window)
        return;
    if (m_window) {
        untrack(windowControllers(), m_window.data(), this);
        delete m_window.data();
    }
    m_window = window;
    if (window)
        track(windowControllers(), window, this);
}

void WindowController::showWindow()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void WindowController::close()
{
    if (m_window)
        m_window->close();
}

WindowController *WindowController::controllerOfWindow(const QWidget *window)
{
    return window ? windowControllers().value(window) : nullptr;
}

void WindowController::loadWindow() { setWindow(new QWidget); }

} // namespace pf::ui
