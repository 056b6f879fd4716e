#include "Responder.h"

#include "Controllers.h"

#include <QApplication>

#include <algorithm>

namespace pf::ui {

namespace {

Responder *g_applicationController = nullptr;
Responder *g_applicationDelegate = nullptr;

// The application-level responders unregister themselves when they go.
void forgetApplicationResponder(Responder *responder)
{
    if (g_applicationController == responder)
        g_applicationController = nullptr;
    if (g_applicationDelegate == responder)
        g_applicationDelegate = nullptr;
}

} // namespace

Responder::Responder() : m_self(std::make_shared<Responder *>(this)) {}

Responder::~Responder()
{
    *m_self = nullptr;
    forgetApplicationResponder(this);
}

Responder *Responder::nextResponder() const
{
    auto next = m_next.lock();
    return next ? *next : nullptr;
}

void Responder::setNextResponder(Responder *next)
{
    if (next == this)
        next = nullptr; // a link to itself would make every walk endless
    m_next = next ? std::weak_ptr<Responder *>(next->m_self) : std::weak_ptr<Responder *>();
}

const Responder::Entry *Responder::entry(const QString &action) const
{
    auto it = std::find_if(m_actions.begin(), m_actions.end(), [&](const Entry &e) { return e.action == action; });
    return it == m_actions.end() ? nullptr : &*it;
}

bool Responder::respondsToAction(const QString &action) const { return entry(action) != nullptr; }

bool Responder::validateAction(const QString &action, const QVariant &item) const
{
    const Entry *e = entry(action);
    return e && e->validator ? e->validator(item) : true;
}

void Responder::setActionHandler(const QString &action, Handler handler, Validator validator)
{
    removeActionHandler(action);
    m_actions.push_back({action, std::move(handler), std::move(validator)});
}

void Responder::removeActionHandler(const QString &action)
{
    std::erase_if(m_actions, [&](const Entry &e) { return e.action == action; });
}

void Responder::performAction(const QString &action, const QVariant &sender)
{
    if (const Entry *e = entry(action); e && e->handler) {
        // A copy: the handler may replace its own declaration while it runs.
        Handler handler = e->handler;
        handler(sender);
    }
}

// The first responder along the explicit links from `start` that handles the
// action; the walk stops on a loop.
static Responder *handlerAlongLinks(Responder *start, const QString &action)
{
    std::vector<Responder *> seen;
    for (Responder *r = start; r; r = r->nextResponder()) {
        if (std::find(seen.begin(), seen.end(), r) != seen.end())
            return nullptr;
        seen.push_back(r);
        if (r->respondsToAction(action))
            return r;
    }
    return nullptr;
}

bool Responder::tryToPerform(const QString &action, const QVariant &sender)
{
    Responder *handler = handlerAlongLinks(this, action);
    if (!handler)
        return false;
    handler->performAction(action, sender);
    return true;
}

std::vector<Responder *> responderChain(QWidget *start)
{
    std::vector<Responder *> chain;
    auto append = [&chain](Responder *r) {
        for (; r; r = r->nextResponder()) {
            if (std::find(chain.begin(), chain.end(), r) != chain.end())
                return;
            chain.push_back(r);
        }
    };
    if (!start) {
        start = QApplication::focusWidget();
        if (!start)
            start = QApplication::activeWindow();
    }
    QWidget *window = nullptr;
    for (QWidget *w = start; w; w = w->parentWidget()) {
        append(dynamic_cast<Responder *>(w));
        append(ViewController::controllerOfView(w));
        if (w->isWindow()) {
            window = w;
            break;
        }
    }
    if (window)
        append(WindowController::controllerOfWindow(window));
    append(g_applicationController);
    append(g_applicationDelegate);
    return chain;
}

Responder *targetForAction(const QString &action, Responder *target, QWidget *start)
{
    if (target)
        return target;
    for (Responder *r : responderChain(start)) {
        if (r->respondsToAction(action))
            return r;
    }
    return nullptr;
}

bool sendAction(const QString &action, Responder *target, const QVariant &sender, QWidget *start)
{
    if (target)
        return target->tryToPerform(action, sender);
    Responder *handler = targetForAction(action, nullptr, start);
    if (!handler)
        return false;
    return handler->tryToPerform(action, sender);
}

bool validate(const QString &action, const QVariant &item, Responder *target, QWidget *start)
{
    // An explicit target validates through its own links, as it performs.
    Responder *handler = target ? handlerAlongLinks(target, action) : targetForAction(action, nullptr, start);
    return handler && handler->validateAction(action, item);
}

void setApplicationController(Responder *controller) { g_applicationController = controller; }
Responder *applicationController() { return g_applicationController; }
void setApplicationDelegate(Responder *delegate) { g_applicationDelegate = delegate; }
Responder *applicationDelegate() { return g_applicationDelegate; }

} // namespace pf::ui
