#include "Responder.h"

#include "Controllers.h"

#include <QApplication>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <typeinfo>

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
    if (!m_lastAction.isNull() && action.constData() == m_lastAction.constData() &&
        action.size() == m_lastAction.size())
        return m_lastEntry;
    const auto it = m_actions.constFind(action);
    if (it == m_actions.cend())
        return nullptr;
    // Kept only when found: a walk asks every responder before the handler.
    m_lastAction = action;
    m_lastEntry = &*it;
    return m_lastEntry;
}

bool Responder::respondsToAction(const QString &action) const
{
    return entry(action) != nullptr;
}

bool Responder::validateAction(const QString &action, const QVariant &item) const
{
    const Entry *e = entry(action);
    return e && e->validator ? e->validator(item) : true;
}

void Responder::setActionHandler(const QString &action, Handler handler, Validator validator)
{
    forgetLastLookup();
    m_actions.insert(action, {std::move(handler), std::move(validator)});
}

void Responder::removeActionHandler(const QString &action)
{
    forgetLastLookup();
    m_actions.remove(action);
}

void Responder::forgetLastLookup()
{
    m_lastAction = QString();
    m_lastEntry = nullptr;
}

void Responder::performAction(const QString &action, const QVariant &sender)
{
    if (const Entry *e = entry(action); e && e->handler) {
        // A copy: the handler may replace its own declaration while it runs.
        Handler handler = e->handler;
        handler(sender);
    }
}

namespace {

// The responders one walk has met. A chain is a handful of responders, so
// they stay on the stack and a search of them costs next to nothing.
using Seen = QVarLengthArray<Responder *, 16>;

// Visits `start` and the responders its explicit links lead to, until one
// is met again (a loop) or `found` answers yes for one, which is answered.
template <class Found> Responder *alongLinks(Responder *start, Seen &seen, const Found &found)
{
    for (Responder *r = start; r; r = r->nextResponder()) {
        if (std::find(seen.cbegin(), seen.cend(), r) != seen.cend())
            return nullptr;
        seen.append(r);
        if (found(r))
            return r;
    }
    return nullptr;
}

// A widget's responder side. Most widgets have none, and a cross-cast that
// fails searches the widget's whole class tree at every press: the classes
// found to be no responders are remembered. typeid and the cast agree on the
// class at every moment, in a constructor too, so a remembered class never
// hides a responder.
Responder *responderOfWidget(QWidget *widget)
{
    static QSet<const std::type_info *> plainWidgetClasses;
    // A press walks the same few widget classes each time: the latest ones
    // are compared before the set is asked.
    static std::array<const std::type_info *, 8> recentPlainClasses{};
    static std::size_t nextRecent = 0;
    const std::type_info *type = &typeid(*widget);
    if (std::find(recentPlainClasses.cbegin(), recentPlainClasses.cend(), type) != recentPlainClasses.cend())
        return nullptr;
    const bool known = plainWidgetClasses.contains(type);
    auto *responder = known ? nullptr : dynamic_cast<Responder *>(widget);
    if (!responder) {
        plainWidgetClasses.insert(type);
        recentPlainClasses[nextRecent++ % recentPlainClasses.size()] = type;
    }
    return responder;
}

// Walks the chain from `start` in order (see responderChain) without
// building it, until `found` answers yes for a responder, which is answered.
template <class Found> Responder *alongChain(QWidget *start, const Found &found)
{
    Seen seen;
    if (!start) {
        start = QApplication::focusWidget();
        if (!start)
            start = QApplication::activeWindow();
    }
    for (QWidget *w = start; w; w = w->parentWidget()) {
        if (Responder *r = alongLinks(responderOfWidget(w), seen, found))
            return r;
        if (Responder *r = alongLinks(ViewController::controllerOfView(w), seen, found))
            return r;
        if (w->isWindow()) {
            if (Responder *r = alongLinks(WindowController::controllerOfWindow(w), seen, found))
                return r;
            break;
        }
    }
    if (Responder *r = alongLinks(g_applicationController, seen, found))
        return r;
    return alongLinks(g_applicationDelegate, seen, found);
}

// The first responder along the explicit links from `start` that handles the
// action; the walk stops on a loop.
Responder *handlerAlongLinks(Responder *start, const QString &action)
{
    Seen seen;
    return alongLinks(start, seen, [&action](Responder *r) { return r->respondsToAction(action); });
}

} // namespace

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
    (void)alongChain(start, [&chain](Responder *r) { // collects the chain
        chain.push_back(r);
        return false;
    });
    return chain;
}

Responder *targetForAction(const QString &action, Responder *target, QWidget *start)
{
    if (target)
        return target;
    return alongChain(start, [&action](Responder *r) { return r->respondsToAction(action); });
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

void setApplicationController(Responder *controller)
{
    g_applicationController = controller;
}
Responder *applicationController()
{
    return g_applicationController;
}
void setApplicationDelegate(Responder *delegate)
{
    g_applicationDelegate = delegate;
}
Responder *applicationDelegate()
{
    return g_applicationDelegate;
}

} // namespace pf::ui
