/*
 * Turns shortcuts stored under defaults keys into key grabs and runs the bound blocks when a
 * grabbed combination is pressed. A change in the defaults arrives through observation and ends in
 * apply, which parses the value, releases the old combination and asks the backend for the new
 * one. Keys that store the same combination share one entry in m_grabs, so the backend is asked
 * once per combination. Bindings and grabs are handled on the main thread without a lock, and
 * state changes are gathered into one queued notification. The in-memory backend at the end
 * answers grabs from its own sets.
 */
#include "HotkeyBinder.h"

#include "Assert.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "X11HotkeyBinder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <mutex>

namespace pf::hotkeys {

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<HotkeyBinder> g_shared;

bool onMainThread()
{
    // Without an application object there is no main thread to compare with, so any thread is
    // accepted.
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

std::shared_ptr<HotkeyBinder> HotkeyBinder::sharedBinder()
{
    // Held through creation, so two first callers cannot each make a binder.
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        const auto defaults = pf::UserDefaults::standardUserDefaults();
        if (currentSession() != HotkeySession::None)
            g_shared = X11HotkeyBinder::createOnApplicationConnection(defaults);
        if (!g_shared)
            g_shared = MemoryHotkeyBinder::create(false, defaults);
    }
    return g_shared;
}

void HotkeyBinder::setSharedBinder(std::shared_ptr<HotkeyBinder> binder)
{
    // Passing null makes the next sharedBinder call create a binder again.
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(binder);
}

HotkeySession HotkeyBinder::currentSession()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return HotkeySession::None;
    // The xcb platform inside a Wayland session means the program runs through XWayland.
    return qgetenv("XDG_SESSION_TYPE") == "wayland" ? HotkeySession::XWayland : HotkeySession::X11;
}

HotkeyBinder::HotkeyBinder(std::shared_ptr<pf::UserDefaults> defaults) : m_defaults(std::move(defaults)) {}

HotkeyBinder::~HotkeyBinder()
{
    // Only the observations are undone here. The derived part is already destroyed, so a virtual
    // ungrab could no longer reach the backend.
    if (m_defaults)
        for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it)
            m_defaults->removeObserver(this, it.key());
}

void HotkeyBinder::bindShortcutWithDefaultsKey(const QString &defaultsKey, Block block)
{
    if (!PF_ASSERT(onMainThread(), "shortcuts are bound on the main thread") || defaultsKey.isEmpty())
        return;
    // Asked before operator[] creates the entry. Binding a key again replaces its block but must
    // not add a second observation.
    const bool known = m_bindings.contains(defaultsKey);
    m_bindings[defaultsKey].block = std::move(block);
    if (!known && m_defaults) {
        const pf::Status observed = m_defaults->addObserver(this, defaultsKey, pf::KeyValueObservingOptionNew);
        if (!observed.ok())
            pf::log("bindShortcutWithDefaultsKey",
                    QStringLiteral("%1 is not followed: %2").arg(defaultsKey, observed.error().description()));
    }
    apply(defaultsKey);
}

void HotkeyBinder::breakBindingWithDefaultsKey(const QString &defaultsKey)
{
    if (!PF_ASSERT(onMainThread(), "shortcuts are unbound on the main thread"))
        return;
    auto it = m_bindings.find(defaultsKey);
    if (it == m_bindings.end())
        return;
    // Has to come before the erase, since it reads the binding's combination to find the grab to
    // give back.
    release(defaultsKey, *it);
    m_bindings.erase(it);
    if (m_defaults)
        m_defaults->removeObserver(this, defaultsKey);
    // Erasing a binding does not pass through setState, so the change is announced here.
    announce();
}

HotkeyState HotkeyBinder::stateForDefaultsKey(const QString &defaultsKey) const
{
    const auto it = m_bindings.constFind(defaultsKey);
    return it == m_bindings.cend() ? HotkeyState::Unbound : it->state;
}

std::optional<QKeyCombination> HotkeyBinder::combinationForDefaultsKey(const QString &defaultsKey) const
{
    const auto it = m_bindings.constFind(defaultsKey);
    return it == m_bindings.cend() ? std::nullopt : it->combination;
}

void HotkeyBinder::observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &, void *)
{
    if (onMainThread()) {
        if (m_bindings.contains(keyPath))
            apply(keyPath);
        return;
    }
    // Defaults post changes on the changing thread, so the work moves to the main queue. The weak
    // pointer lets the binder die meanwhile, and the key is looked up again because it may have
    // been unbound before the block runs.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, keyPath] {
        if (const auto self = std::static_pointer_cast<HotkeyBinder>(weak.lock());
            self && self->m_bindings.contains(keyPath))
            self->apply(keyPath);
    });
}

void HotkeyBinder::apply(const QString &defaultsKey)
{
    auto it = m_bindings.find(defaultsKey);
    if (it == m_bindings.end())
        return;
    Binding &binding = *it;
    const ParsedShortcut parsed = parseStoredShortcut(m_defaults ? m_defaults->objectForKey(defaultsKey) : QVariant());
    if (parsed.problem != ShortcutProblem::None && parsed.problem != ShortcutProblem::Absent)
        pf::log("apply",
                QStringLiteral("%1: %2; nothing is bound for it").arg(defaultsKey, describeProblem(parsed.problem)));
    // An unchanged combination keeps its grab and state, so storing the same shortcut again causes
    // no ungrab and grab.
    const bool same = binding.combination && parsed.combination && *binding.combination == *parsed.combination;
    if (same && binding.state != HotkeyState::Unavailable)
        return;
    // The old combination goes first, also when the new value is absent or invalid; otherwise the
    // old shortcut would stay grabbed.
    release(defaultsKey, binding);
    if (!parsed.combination) {
        setState(binding, parsed.problem == ShortcutProblem::Absent ? HotkeyState::NoShortcut : HotkeyState::Invalid);
        return;
    }
    if (!isAvailable()) {
        setState(binding, HotkeyState::Unavailable);
        return;
    }
    binding.combination = parsed.combination;
    Grab &grabbed = m_grabs[parsed.combination->toCombined()];
    // An empty key set means operator[] has just made the entry. A second defaults key with the
    // same combination skips the grab and takes over the state already found.
    const bool first = grabbed.keys.isEmpty();
    grabbed.keys.insert(defaultsKey);
    if (first) {
        switch (grab(*parsed.combination)) {
        case GrabAnswer::Granted:
            grabbed.state = HotkeyState::Active;
            break;
        case GrabAnswer::Refused:
            grabbed.state = HotkeyState::InUse;
            break;
        case GrabAnswer::NoSuchKey:
            pf::log("apply", QStringLiteral("%1: no key of this keyboard makes %2")
                                 .arg(defaultsKey, storedTextForShortcut(*parsed.combination)));
            grabbed.state = HotkeyState::Invalid;
            break;
        case GrabAnswer::Pending:
            grabbed.state = HotkeyState::Pending;
            break;
        }
    }
    // The answer may have come in already while grabbing (and `binding` may have moved since).
    setState(m_bindings[defaultsKey], m_grabs.value(parsed.combination->toCombined()).state);
}

void HotkeyBinder::release(const QString &defaultsKey, Binding &binding)
{
    if (!binding.combination)
        return;
    const QKeyCombination combination = *binding.combination;
    // Cleared before the lookup, so the binding no longer claims a combination even if backendLost
    // has already dropped the grab.
    binding.combination.reset();
    auto it = m_grabs.find(combination.toCombined());
    if (it == m_grabs.end())
        return;
    it->keys.remove(defaultsKey);
    // With two keys on one combination, releasing the first leaves one key in the set and the grab
    // stays; releasing the second empties it and goes on.
    if (!it->keys.isEmpty())
        return;
    const HotkeyState held = it->state;
    m_grabs.erase(it);
    // A refused or impossible grab was never held, so there is nothing to give back. A pending one
    // may still be granted and has to be withdrawn.
    if (held == HotkeyState::Active || held == HotkeyState::Pending)
        ungrab(combination);
}

void HotkeyBinder::setState(Binding &binding, HotkeyState state)
{
    if (binding.state == state)
        return;
    binding.state = state;
    announce();
}

void HotkeyBinder::announce()
{
    // One notice for a burst of changes (binding 63 keys is one change to whoever shows them).
    if (m_announcing)
        return;
    m_announcing = true;
    // Needs a binder owned by a shared_ptr; the queued notice is dropped if the binder is gone by
    // then.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Cleared before posting, so a change made by an observer of this notice queues another
        // one.
        static_cast<HotkeyBinder &>(*self).m_announcing = false;
        pf::NotificationCenter::defaultCenter().post(kStatesChangedNotification, self.get());
    });
}

void HotkeyBinder::grabAnswered(QKeyCombination combination, bool granted)
{
    auto it = m_grabs.find(combination.toCombined());
    // An answer for a combination released in the meantime, or already settled, is ignored.
    if (it == m_grabs.end() || it->state != HotkeyState::Pending)
        return;
    it->state = granted ? HotkeyState::Active : HotkeyState::InUse;
    const HotkeyState state = it->state;
    // One answer settles every defaults key that shares the combination.
    for (const QString &key : std::as_const(it->keys))
        if (auto b = m_bindings.find(key); b != m_bindings.end())
            setState(*b, state);
}

void HotkeyBinder::combinationPressed(QKeyCombination combination)
{
    const auto it = m_grabs.constFind(combination.toCombined());
    if (it == m_grabs.cend() || it->state != HotkeyState::Active)
        return;
    // A block may bind or unbind keys: run copies.
    std::vector<Block> blocks;
    for (const QString &key : it->keys)
        if (const auto b = m_bindings.constFind(key); b != m_bindings.cend() && b->block)
            blocks.push_back(b->block);
    // All blocks were collected beforehand, so a key unbound by an earlier block still has its own
    // block run for this press.
    for (const Block &block : blocks)
        block();
}

void HotkeyBinder::backendLost()
{
    // Entries are dropped without ungrab, as the backend that held them is gone.
    m_grabs.clear();
    for (Binding &binding : m_bindings) {
        // Bindings with no shortcut or an unparsable one keep their state, since the loss changes
        // nothing for them.
        const bool hadShortcut = binding.combination.has_value() || binding.state == HotkeyState::Unavailable;
        binding.combination.reset();
        if (hadShortcut)
            setState(binding, HotkeyState::Unavailable);
    }
    announce();
}

void HotkeyBinder::reapplyAll()
{
    // Works on a copy of the keys, so the loop does not depend on m_bindings staying untouched
    // while apply runs.
    const QStringList keys = m_bindings.keys();
    for (const QString &key : keys)
        apply(key);
    announce();
}

// ---- in memory ----

std::shared_ptr<MemoryHotkeyBinder> MemoryHotkeyBinder::create(bool available,
                                                               std::shared_ptr<pf::UserDefaults> defaults)
{
    auto binder = std::shared_ptr<MemoryHotkeyBinder>(new MemoryHotkeyBinder(std::move(defaults)));
    binder->m_available = available;
    return binder;
}

void MemoryHotkeyBinder::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    if (available) {
        reapplyAll();
    } else {
        // Emptied here because backendLost does not call ungrab for the combinations it forgets.
        m_grabbed.clear();
        backendLost();
    }
}

bool MemoryHotkeyBinder::press(QKeyCombination combination)
{
    // True tells that the combination was grabbed, not that a block ran.
    if (!m_available || !m_grabbed.contains(combination.toCombined()))
        return false;
    combinationPressed(combination);
    return true;
}

HotkeyBinder::GrabAnswer MemoryHotkeyBinder::grab(QKeyCombination combination)
{
    // Logged before the answer, so refused requests show up too: "+" marks a grab and "-" an
    // ungrab, in the order they were made.
    m_requests << QLatin1Char('+') + storedTextForShortcut(combination);
    if (m_taken.contains(combination.toCombined()))
        return GrabAnswer::Refused;
    m_grabbed.insert(combination.toCombined());
    return GrabAnswer::Granted;
}

void MemoryHotkeyBinder::ungrab(QKeyCombination combination)
{
    m_requests << QLatin1Char('-') + storedTextForShortcut(combination);
    m_grabbed.remove(combination.toCombined());
}

} // namespace pf::hotkeys
