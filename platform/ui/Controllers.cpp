#include "Controllers.h"

#include <QHash>

#include <functional>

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
template <class Owner> void track(QHash<const QWidget *, Owner *> &table, QWidget *widget, Owner *owner)
{
    table.insert(widget, owner);
    QObject::connect(widget, &QObject::destroyed, [&table, widget, owner] {
        if (table.value(widget) == owner)
            table.remove(widget);
    });
}

template <class Owner> void untrack(QHash<const QWidget *, Owner *> &table, QWidget *widget, Owner *owner)
{
    if (widget && table.value(widget) == owner)
        table.remove(widget);
}

// Deletes the widget an owner holds (if Qt has not already) and forgets it.
template <class Owner> void release(QHash<const QWidget *, Owner *> &table, QPointer<QWidget> &slot, Owner *owner)
{
    if (!slot)
        return;
    untrack(table, slot.data(), owner);
    delete slot.data();
    slot = nullptr;
}

// Takes a new widget in place of the old one.
template <class Owner>
void adopt(QHash<const QWidget *, Owner *> &table, QPointer<QWidget> &slot, QWidget *widget, Owner *owner)
{
    if (widget == slot)
        return;
    release(table, slot, owner);
    slot = widget;
    if (widget)
        track(table, widget, owner);
}

// Builds the widget on first use: `load` may hand one over; without one a
// plain widget is made; `didLoad` runs after either.
void loadOnce(const QPointer<QWidget> &slot, bool &loading, const std::function<void()> &load,
              const std::function<void(QWidget *)> &adoptPlain, const std::function<void()> &didLoad)
{
    if (!slot && !loading) {
        loading = true;
        load();
        loading = false;
        if (!slot)
            adoptPlain(new QWidget);
        didLoad();
    }
}

} // namespace

// ---- view controller ----

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    release(viewControllers(), m_view, this);
}

QWidget *ViewController::view()
{
    loadViewIfNeeded();
    return m_view.data();
}

void ViewController::loadViewIfNeeded()
{
    loadOnce(
        m_view, m_loading, [this] { loadView(); }, [this](QWidget *w) { setView(w); }, [this] { viewDidLoad(); });
}

void ViewController::setView(QWidget *view)
{
    adopt(viewControllers(), m_view, view, this);
}

ViewController *ViewController::controllerOfView(const QWidget *view)
{
    return view ? viewControllers().value(view) : nullptr;
}

void ViewController::loadView()
{
    setView(new QWidget);
}

// ---- window controller ----

WindowController::WindowController() = default;

WindowController::~WindowController()
{
    release(windowControllers(), m_window, this);
}

QWidget *WindowController::window()
{
    loadWindowIfNeeded();
    return m_window.data();
}

void WindowController::loadWindowIfNeeded()
{
    loadOnce(
        m_window, m_loading, [this] { loadWindow(); }, [this](QWidget *w) { setWindow(w); },
        [this] { windowDidLoad(); });
}

void WindowController::setWindow(QWidget *window)
{
    adopt(windowControllers(), m_window, window, this);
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

void WindowController::loadWindow()
{
    setWindow(new QWidget);
}

} // namespace pf::ui
