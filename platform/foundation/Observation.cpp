// Key-value observation.
//
// One registration (an Observance) listens at every (object, key) whose change
// can change the observed key path: each key along a dotted path and the keys
// the classes declare as affecting them. The listeners live in the target
// object's ObservationState. A change of a key that leads further along a path
// rebuilds the registration's listeners, so it follows new intermediate objects.
//
// All registration state is guarded by one process-wide mutex. It is never held
// while calling out: getters, dependency lists, observers and the log all run
// unlocked, and no strong reference to an Object is dropped under it (the last
// one would run ~Object, which takes the mutex).
#include "Assert.h"
#include "KeyWatch.h"
#include "Log.h"
#include "Object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace pf {

namespace {
std::mutex &observationMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

struct Observance {
    Object *root = nullptr;
    WeakObjectRef rootWeak;
    bool rootShared = false; // the root is owned by a shared_ptr; rootWeak tells whether it lives
    Object *observerRaw = nullptr;
    WeakObjectRef observer;
    QString keyPath;
    bool plainKey = false; // no dot: the value is the root's own key's, read without parsing a path
    KeyValueObservingOptions options = 0;
    void *context = nullptr;
    std::atomic<bool> removed{false};

    struct Attachment {
        Object *target;
        WeakObjectRef weak;
        bool shared;
        QString key;
        bool alive() const { return !shared || !weak.expired(); }
    };
    std::vector<Attachment> attachments; // guarded by the mutex
};

// One per registration and key: a registration listening at a key for more
// than one reason (the key itself and a key affecting it) is told once.
struct Listener {
    std::shared_ptr<Observance> observance;
    bool intermediate; // a change moves the registration to the new objects on its path
    bool direct;       // the observed key itself, on the observed object
};
// Never changed once published: registrations and removals make a new list,
// so an announcement takes the list as it stands with one reference.
using Listeners = std::shared_ptr<const std::vector<Listener>>;

// An object's place in a KeyWatch.
struct WatchEntry {
    std::shared_ptr<KeyWatch> watch;
    WeakObjectRef observer;
    const Object *observerRaw = nullptr;
};

// The listeners' table is searched with the key as announced, whatever kind
// of string it is, so that a change nobody listens to makes no string of it.
// FNV-1a over UTF-16 code units (the program's own names, see NameHash).
struct ListenerKeyHash {
    using is_transparent = void;
    std::size_t operator()(QAnyStringView key) const noexcept
    {
        return key.visit([](auto view) -> std::size_t {
            if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
                for (const char c : view)
                    if (uchar(c) >= 0x80) // not plain ASCII: hashed as the UTF-16 it stands for
                        return NameHash()(QString::fromUtf8(view.data(), view.size()));
            }
            std::uint64_t h = 0xcbf29ce484222325ULL;
            const auto mix = [&h](char16_t unit) {
                h ^= std::uint64_t(unit);
                h *= 0x100000001b3ULL;
            };
            if constexpr (std::is_same_v<decltype(view), QStringView>) {
                for (const QChar c : view)
                    mix(c.unicode());
            } else {
                for (const auto c : view) // Latin-1, or UTF-8 that is plain ASCII: one unit a byte
                    mix(char16_t(uchar(c)));
            }
            return std::size_t(h);
        });
    }
};

struct ListenerKeyEqual {
    using is_transparent = void;
    bool operator()(QAnyStringView a, QAnyStringView b) const noexcept { return a == b; }
};

struct ObservationState {
    std::vector<std::shared_ptr<Observance>> rooted; // registrations made on this object
    // By key; looked up on every announced change of an observed object, where
    // Qt's seeded string hash would cost more than the rest of the look-up.
    std::unordered_map<QString, Listeners, ListenerKeyHash, ListenerKeyEqual> listeners;
    std::vector<WatchEntry> watches; // watches this object joined
    bool empty() const { return rooted.empty() && listeners.empty() && watches.empty(); }

    using Slot = std::pair<const QString, Listeners>;
    // The key found last, known again by its characters without hashing: an
    // object reports the same key many times a second (a position). Cleared
    // when its entry goes.
    Slot *lastFound = nullptr;
    Slot *find(QAnyStringView key)
    {
        // Two bytes a character: the view is of UTF-16, as the table's strings are.
        if (lastFound && key.size() == lastFound->first.size() && key.size_bytes() == 2 * key.size() &&
            std::memcmp(key.data(), lastFound->first.constData(), std::size_t(key.size_bytes())) == 0)
            return lastFound;
        const auto it = listeners.find(key);
        if (it == listeners.end())
            return nullptr;
        lastFound = &*it;
        return lastFound;
    }
    void erase(decltype(listeners)::iterator it)
    {
        if (&*it == lastFound)
            lastFound = nullptr;
        listeners.erase(it);
    }
};

namespace {

struct Target {
    Object *object;
    ObjectRef hold; // keeps intermediate objects alive until the listeners are in place
    QString key;
    bool intermediate;
    bool direct;
};

struct Pending {
    Object *object = nullptr;
    QString key;
    KeyValueChange kind = KeyValueChangeSetting;
    bool hasIndexes = false;
    IndexSet indexes;
    bool hasSetObjects = false;
    QVariantList setOld, setNew;
    bool automatic = false;
    Listeners listeners;             // as they stood when the change was announced
    std::vector<QVariant> olds;      // by listener, for those asking for the old value
    std::vector<WatchEntry> watches; // those that report this key
};

// What an announcement keeps per thread, in one place: reached from this
// shared library, each thread-local costs a look-up of its own, so a
// function finds the block once and keeps a reference.
struct ThreadAnnouncements {
    std::vector<Pending> pending;
    // Counts the announcements begun on this thread: a change record shared by
    // several registrations is read again once another change came in between.
    quint64 announcements = 0;
    // The last record of a plain new value made on this thread, filled again in
    // place by the next one when no observer kept a copy: the position reported
    // many times a second then makes no record of its own. Its value is emptied
    // once delivered, so that it keeps no object alive.
    QVariantMap plainRecord;
};
thread_local ThreadAnnouncements t_thread;

QVariant orNull(const QVariant &v)
{
    return isNil(v) ? nullVariant() : v;
}

QVariantList itemsAt(const Object *object, const QString &key, const IndexSet &indexes)
{
    const QVariantList list = object->valueForKey(key).valueOr(QVariant()).toList();
    QVariantList items;
    indexes.forEach([&](qsizetype i) { items.append(i < list.size() ? orNull(list.at(i)) : nullVariant()); });
    return items;
}

bool sameOwner(const WeakObjectRef &a, const WeakObjectRef &b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

// Works on Object's private members; every function here expects the caller
// to hold the mutex unless it says otherwise.
class Observation {
public:
    // The state if the object has one, without making one.
    static const ObservationState *stateIfAny(const Object *o) { return o->m_observation; }
    static ObservationState &stateOf(Object *o)
    {
        if (!o->m_observation) {
            o->m_observation = new ObservationState;
            o->m_observed.store(true, std::memory_order_release);
        }
        return *o->m_observation;
    }

    static void releaseIfEmpty(Object *o)
    {
        if (o->m_observation && o->m_observation->empty()) {
            delete o->m_observation;
            o->m_observation = nullptr;
            o->m_observed.store(false, std::memory_order_release);
        }
    }

    // Unlocked: asks the objects on the path for values and dependencies.
    static void collect(Object *object, const ObjectRef &hold, const QString &path, bool primary, bool leadsFurther,
                        int depth, std::vector<Target> &out, std::vector<std::pair<const void *, QString>> &seen)
    {
        if (depth > 32)
            return;
        const std::pair<const void *, QString> step{object, path};
        if (std::find(seen.begin(), seen.end(), step) != seen.end())
            return;
        seen.push_back(step);
        const qsizetype dot = path.indexOf(QLatin1Char('.'));
        const QString key = dot < 0 ? path : path.left(dot);
        const QString rest = dot < 0 ? QString() : path.mid(dot + 1);
        const bool intermediate = leadsFurther || !rest.isEmpty();
        out.push_back({object, hold, key, intermediate, primary && depth == 0 && rest.isEmpty()});
        for (const QString &affecting : object->keyPathsForValuesAffectingValueForKey(key)) {
            if (!affecting.isEmpty())
                collect(object, hold, affecting, false, intermediate, depth + 1, out, seen);
        }
        if (!rest.isEmpty()) {
            const ObjectRef child = objectFromVariant(object->valueForKey(key).valueOr(QVariant()));
            if (child)
                collect(child.get(), child, rest, false, leadsFurther, depth + 1, out, seen);
        }
    }

    static std::vector<Target> targetsFor(const Observance &o)
    {
        std::vector<Target> targets;
        // A path visits a handful of steps: a list searched in place costs
        // less than a hash set made and freed for every registration.
        std::vector<std::pair<const void *, QString>> seen;
        collect(o.root, nullptr, o.keyPath, true, false, 0, targets, seen);
        return targets;
    }

    static void install(const std::shared_ptr<Observance> &o, const std::vector<Target> &targets)
    {
        for (const Target &t : targets) {
            Listeners &slot = stateOf(t.object).listeners[t.key];
            auto next =
                slot ? std::make_shared<std::vector<Listener>>(*slot) : std::make_shared<std::vector<Listener>>();
            const auto mine =
                std::find_if(next->begin(), next->end(), [&](const Listener &l) { return l.observance == o; });
            if (mine != next->end()) {
                mine->intermediate |= t.intermediate;
                mine->direct |= t.direct;
            } else {
                next->push_back({o, t.intermediate, t.direct});
            }
            slot = std::move(next);
            if (t.hold)
                o->attachments.push_back({t.object, t.hold, true, t.key});
            else
                o->attachments.push_back({t.object, o->rootWeak, o->rootShared, t.key});
        }
    }

    static void detachAll(const std::shared_ptr<Observance> &o)
    {
        for (const Observance::Attachment &a : o->attachments) {
            // An expired target is being destroyed: its destructor waits for
            // the mutex and clears its own state.
            if (!a.alive() || !a.target->m_observation)
                continue;
            auto &listeners = a.target->m_observation->listeners;
            const auto it = listeners.find(a.key);
            if (it == listeners.end())
                continue;
            const auto mine = std::find_if(it->second->begin(), it->second->end(),
                                           [&](const Listener &l) { return l.observance == o; });
            if (mine != it->second->end()) {
                auto next = std::make_shared<std::vector<Listener>>();
                next->reserve(it->second->size() - 1);
                for (const Listener &l : *it->second)
                    if (l.observance != o)
                        next->push_back(l);
                if (next->empty())
                    a.target->m_observation->erase(it);
                else
                    it->second = std::move(next);
            }
            releaseIfEmpty(a.target);
        }
        o->attachments.clear();
    }

    // Unlocked.
    static void reattach(const std::shared_ptr<Observance> &o)
    {
        const std::vector<Target> targets = targetsFor(*o); // outlives the lock below
        std::lock_guard lock(observationMutex());
        if (o->removed.load())
            return;
        detachAll(o);
        install(o, targets);
    }

    // Unlocked. Drops a registration whose observer has gone.
    static void purge(const std::shared_ptr<Observance> &o)
    {
        std::lock_guard lock(observationMutex());
        if (o->removed.exchange(true))
            return;
        const bool rootAlive = !o->rootShared || !o->rootWeak.expired();
        if (rootAlive && o->root->m_observation)
            std::erase(o->root->m_observation->rooted, o);
        detachAll(o);
        if (rootAlive)
            releaseIfEmpty(o->root);
    }

    // Unlocked. Calls the observer when it and the observed object still live.
    static void deliver(const std::shared_ptr<Observance> &o, const QVariantMap &change)
    {
        if (o->removed.load())
            return;
        const ObjectRef observer = o->observer.lock();
        if (!observer) {
            purge(o);
            return;
        }
        observer->observeValueForKeyPath(o->keyPath, o->root, change, o->context);
    }

    static QVariant currentValue(const Observance &o)
    {
        return orNull(
            (o.plainKey ? o.root->valueForKey(o.keyPath) : o.root->valueForKeyPath(o.keyPath)).valueOr(QVariant()));
    }

    // Holds the observed object for the length of a delivery; false when it is gone.
    static bool holdRoot(const Observance &o, ObjectRef &hold)
    {
        if (!o.rootShared)
            return true;
        hold = o.rootWeak.lock();
        return hold != nullptr;
    }

    // Moves the entries whose observer has gone into `out`, for the caller to
    // release after the lock; the others keep their order. Nothing is
    // allocated when nothing has gone.
    static void dropExpired(std::vector<WatchEntry> &watches, std::vector<WatchEntry> &out)
    {
        auto kept =
            std::find_if(watches.begin(), watches.end(), [](const WatchEntry &e) { return e.observer.expired(); });
        if (kept == watches.end())
            return;
        for (auto it = kept; it != watches.end(); ++it) {
            if (it->observer.expired())
                out.push_back(std::move(*it));
            else
                *kept++ = std::move(*it);
        }
        watches.erase(kept, watches.end());
    }

    // Unlocked.
    static void detachWatch(const KeyWatch &watch, Object &object, Object &observer)
    {
        const WeakObjectRef weak = observer.weak_from_this();
        std::shared_ptr<KeyWatch> dropped; // released after the lock
        std::lock_guard lock(observationMutex());
        ObservationState *state = object.m_observation;
        if (!state)
            return;
        auto &watches = state->watches;
        const auto it = std::find_if(watches.begin(), watches.end(), [&](const WatchEntry &e) {
            return e.watch.get() == &watch && e.observerRaw == &observer && sameOwner(e.observer, weak);
        });
        if (it == watches.end())
            return;
        dropped = std::move(it->watch);
        watches.erase(it);
        releaseIfEmpty(&object);
    }

    // Unlocked.
    static void report(const WatchEntry &entry, Object &changed, const QString &key)
    {
        if (const ObjectRef observer = entry.observer.lock())
            entry.watch->m_handler(changed, key, *observer);
    }

    // Unlocked. Whether an announcement of `key` would reach anyone: a
    // listener, a watch, or an announcement of this object still open.
    static bool heard(Object &object, QAnyStringView key)
    {
        if (object.m_pendingChanges.load(std::memory_order_relaxed) != 0)
            return true;
        std::lock_guard lock(observationMutex());
        ObservationState *state = object.m_observation;
        return state && (!state->watches.empty() || state->find(key));
    }

    static void destroy(Object *object)
    {
        std::lock_guard lock(observationMutex());
        ObservationState *state = object->m_observation;
        if (!state)
            return;
        for (const auto &o : state->rooted) {
            o->removed.store(true);
            detachAll(o);
        }
        // Registrations rooted elsewhere forget this object.
        for (const auto &entry : state->listeners) {
            for (const Listener &l : *entry.second)
                std::erase_if(l.observance->attachments,
                              [&](const Observance::Attachment &a) { return a.target == object; });
        }
        delete state;
        object->m_observation = nullptr;
        object->m_observed.store(false, std::memory_order_release);
    }
};

Object::~Object()
{
    if (m_observed.load(std::memory_order_acquire))
        Observation::destroy(this);
}

// ---- watches ----

KeyWatch::KeyWatch(const QStringList &keys, Handler handler)
    : m_keys(keys.begin(), keys.end()), m_handler(std::move(handler))
{
}

std::shared_ptr<KeyWatch> KeyWatch::create(const QStringList &keys, Handler handler)
{
    return std::shared_ptr<KeyWatch>(new KeyWatch(keys, std::move(handler)));
}

void KeyWatch::attach(Object &object, Object &observer)
{
    const Pair pair{&object, &observer};
    attachEach({&pair, 1});
}

void KeyWatch::attachEach(std::span<const Pair> pairs)
{
    std::vector<WeakObjectRef> weak(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair &p = pairs[i];
        (void)PF_ASSERT(p.object && p.observer, "a watch joins an object for an observer");
        weak[i] = p.observer->weak_from_this();
        if (weak[i].expired())
            PF_LOG(QStringLiteral("watcher %1 of %2 is not owned by a shared_ptr; not attached")
                       .arg(QString::number(quintptr(p.observer), 16), p.object->className()));
    }
    // Each pair reads three things in turn, each cold for an object joined
    // long ago: the object's observation state, its list of entries, and the
    // counts of the observer an entry names. Asked for a few pairs ahead in
    // that order, they arrive while the pairs before them are joined.
    // Written out in the loop: a helper doing nothing but hint is taken by
    // the compiler for one without effect, and dropped.
    constexpr std::size_t kStateAhead = 6, kEntriesAhead = 4, kObserversAhead = 2;
    const std::size_t count = pairs.size();
    std::vector<WatchEntry> expired; // released after the lock
    std::lock_guard lock(observationMutex());
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kStateAhead < count)
            if (const ObservationState *state = Observation::stateIfAny(pairs[i + kStateAhead].object))
                __builtin_prefetch(&state->watches);
        if (i + kEntriesAhead < count)
            if (const ObservationState *state = Observation::stateIfAny(pairs[i + kEntriesAhead].object);
                state && !state->watches.empty())
                __builtin_prefetch(state->watches.data());
        if (i + kObserversAhead < count)
            if (const ObservationState *state = Observation::stateIfAny(pairs[i + kObserversAhead].object))
                for (const WatchEntry &e : state->watches)
                    if (e.watch.get() == this) // the counts just before an observer made by make_shared
                        __builtin_prefetch(reinterpret_cast<const char *>(e.observerRaw) - 2 * sizeof(void *));
        if (!weak[i].expired())
            joinLocked(*pairs[i].object, *pairs[i].observer, std::move(weak[i]), expired);
    }
}

// Under the observation lock.
void KeyWatch::joinLocked(Object &object, Object &observer, WeakObjectRef weak, std::vector<WatchEntry> &expired)
{
    auto &watches = Observation::stateOf(&object).watches;
    // An entry of this watch whose observer has gone takes the new observer
    // in place: an owner that let its entries expire and joins again (the
    // same song bound anew) costs neither an allocation nor a release.
    WatchEntry *vacant = nullptr;
    for (WatchEntry &e : watches) {
        if (e.watch.get() != this)
            continue;
        if (e.observer.expired()) {
            if (!vacant)
                vacant = &e;
        } else if (e.observerRaw == &observer && sameOwner(e.observer, weak)) {
            Observation::dropExpired(watches, expired); // joined already
            return;
        }
    }
    if (vacant) {
        vacant->observer = std::move(weak);
        vacant->observerRaw = &observer;
    }
    Observation::dropExpired(watches, expired);
    if (!vacant)
        watches.push_back({shared_from_this(), std::move(weak), &observer});
}

void KeyWatch::detach(Object &object, Object &observer)
{
    Observation::detachWatch(*this, object, observer);
}

Status Object::addObserver(Object *observer, const QString &keyPath, KeyValueObservingOptions options, void *context)
{
    if (!observer || keyPath.isEmpty())
        return Error::make(kKeyValueCodingErrorDomain, KeyValueCodingUndefinedKey,
                           QStringLiteral("an observation needs an observer and a key path"));
    WeakObjectRef weakObserver = observer->weak_from_this();
    if (weakObserver.expired()) {
        const QString text = QStringLiteral("observer %1 of %2.%3 is not owned by a shared_ptr; not registered")
                                 .arg(QString::number(quintptr(observer), 16), className(), keyPath);
        PF_LOG(text);
        return Error::make(kKeyValueCodingErrorDomain, KeyValueCodingNotAnObject, text);
    }
    auto o = std::make_shared<Observance>();
    o->root = this;
    o->rootWeak = weak_from_this();
    o->rootShared = !o->rootWeak.expired();
    o->observerRaw = observer;
    o->observer = std::move(weakObserver);
    o->keyPath = keyPath;
    o->plainKey = !keyPath.contains(QLatin1Char('.'));
    o->options = options;
    o->context = context;

    const std::vector<Target> targets = Observation::targetsFor(*o);
    {
        std::lock_guard lock(observationMutex());
        Observation::stateOf(this).rooted.push_back(o);
        Observation::install(o, targets);
    }
    if (options & KeyValueObservingOptionInitial) {
        QVariantMap change{{kKeyValueChangeKindKey, int(KeyValueChangeSetting)}};
        if (options & KeyValueObservingOptionNew)
            change.insert(kKeyValueChangeNewKey, Observation::currentValue(*o));
        Observation::deliver(o, change);
    }
    return {};
}

namespace {
void removeObservance(ObservationState *&state, Object *observer, const QString &keyPath, void *context,
                      bool anyContext, std::shared_ptr<Observance> &found)
{
    if (!state)
        return;
    const WeakObjectRef owner = observer->weak_from_this();
    auto &rooted = state->rooted;
    for (auto it = rooted.rbegin(); it != rooted.rend(); ++it) {
        const Observance &o = **it;
        if (o.observerRaw == observer && o.keyPath == keyPath && (anyContext || o.context == context) &&
            sameOwner(o.observer, owner)) {
            found = *it;
            rooted.erase(std::next(it).base());
            break;
        }
    }
}
} // namespace

void Object::removeObserver(Object *observer, const QString &keyPath, void *context)
{
    if (!observer)
        return;
    std::shared_ptr<Observance> found;
    {
        std::lock_guard lock(observationMutex());
        removeObservance(m_observation, observer, keyPath, context, false, found);
        if (found) {
            found->removed.store(true);
            Observation::detachAll(found);
            Observation::releaseIfEmpty(this);
        }
    }
    if (!found)
        PF_LOG(QStringLiteral("observer 0x%1 is not registered for %2.%3; nothing removed")
                   .arg(QString::number(quintptr(observer), 16), className(), keyPath));
}

void Object::removeObserver(Object *observer, const QString &keyPath)
{
    if (!observer)
        return;
    std::shared_ptr<Observance> found;
    {
        std::lock_guard lock(observationMutex());
        removeObservance(m_observation, observer, keyPath, nullptr, true, found);
        if (found) {
            found->removed.store(true);
            Observation::detachAll(found);
            Observation::releaseIfEmpty(this);
        }
    }
    if (!found)
        PF_LOG(QStringLiteral("observer 0x%1 is not registered for %2.%3; nothing removed")
                   .arg(QString::number(quintptr(observer), 16), className(), keyPath));
}

void Object::observeValueForKeyPath(const QString &keyPath, Object *object, const QVariantMap &, void *)
{
    PF_LOG(QStringLiteral("%1 received a change of %2.%3 it does not handle")
               .arg(description(), object ? object->className() : QStringLiteral("nil"), keyPath));
}

bool Object::automaticallyNotifiesObserversForKey(const QString &) const
{
    return true;
}

QStringList Object::keyPathsForValuesAffectingValueForKey(const QString &) const
{
    return {};
}

void Object::announceWill(QAnyStringView keyView, KeyValueChange kind, const IndexSet *indexes,
                          const std::pair<KeyValueSetMutation, QVariantList> *mutation, bool automatic)
{
    ThreadAnnouncements &thread = t_thread;
    ++thread.announcements;
    QString key; // made only when someone is told
    Pending p;
    std::vector<WatchEntry> expired; // released after the lock
    {
        std::lock_guard lock(observationMutex());
        if (m_observation) {
            if (const ObservationState::Slot *slot = m_observation->find(keyView)) {
                p.listeners = slot->second;
                key = slot->first; // the table's own string, shared
            }
            Observation::dropExpired(m_observation->watches, expired);
            if (!m_observation->watches.empty() && key.isNull())
                key = keyView.toString();
            for (const WatchEntry &e : m_observation->watches)
                if (e.watch->reports(key))
                    p.watches.push_back(e);
            Observation::releaseIfEmpty(this);
        }
    }
    // Nobody to tell: the did finds nothing and returns. A change inside
    // another of this object's announcements still takes its place on the
    // stack, so that each did meets its own will.
    if (!p.listeners && p.watches.empty() && m_pendingChanges.load(std::memory_order_relaxed) == 0)
        return;

    p.object = this;
    p.key = key.isNull() ? keyView.toString() : key;
    p.kind = kind;
    p.automatic = automatic;
    if (indexes) {
        p.hasIndexes = true;
        p.indexes = *indexes;
    }
    if (mutation) {
        // Which objects really come and go, judged against the current content.
        const QVariantList current = valueForKey(p.key).valueOr(QVariant()).toList();
        const QVariantList &objects = mutation->second;
        p.hasSetObjects = true;
        switch (mutation->first) {
        case KeyValueUnionSetMutation:
            p.kind = KeyValueChangeInsertion;
            for (const QVariant &v : objects)
                if (!current.contains(v) && !p.setNew.contains(v))
                    p.setNew.append(v);
            break;
        case KeyValueMinusSetMutation:
            p.kind = KeyValueChangeRemoval;
            for (const QVariant &v : objects)
                if (current.contains(v) && !p.setOld.contains(v))
                    p.setOld.append(v);
            break;
        case KeyValueIntersectSetMutation:
            p.kind = KeyValueChangeRemoval;
            for (const QVariant &v : current)
                if (!objects.contains(v))
                    p.setOld.append(v);
            break;
        case KeyValueSetSetMutation:
            p.kind = KeyValueChangeReplacement;
            for (const QVariant &v : current)
                if (!objects.contains(v))
                    p.setOld.append(v);
            for (const QVariant &v : objects)
                if (!current.contains(v) && !p.setNew.contains(v))
                    p.setNew.append(v);
            break;
        }
    }

    const bool toMany = p.kind != KeyValueChangeSetting;
    const std::size_t count = p.listeners ? p.listeners->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Listener &d = (*p.listeners)[i];
        const Observance &o = *d.observance;
        if (!(o.options & (KeyValueObservingOptionOld | KeyValueObservingOptionPrior)) || o.removed.load())
            continue;
        ObjectRef hold;
        if (!Observation::holdRoot(o, hold))
            continue;
        const bool itemwise = d.direct && toMany;
        QVariant old;
        if (o.options & KeyValueObservingOptionOld) {
            if (!itemwise)
                old = Observation::currentValue(o);
            else if (p.kind != KeyValueChangeInsertion) // an insertion has nothing old
                old = p.hasSetObjects ? QVariant(p.setOld) : QVariant(itemsAt(this, p.key, p.indexes));
            if (old.isValid()) {
                p.olds.resize(count);
                p.olds[i] = old;
            }
        }
        if (o.options & KeyValueObservingOptionPrior) {
            QVariantMap change{{kKeyValueChangeKindKey, int(itemwise ? p.kind : KeyValueChangeSetting)},
                               {kKeyValueChangeNotificationIsPriorKey, true}};
            if (itemwise && p.hasIndexes)
                change.insert(kKeyValueChangeIndexesKey, QVariant::fromValue(p.indexes));
            if (old.isValid())
                change.insert(kKeyValueChangeOldKey, old);
            Observation::deliver(d.observance, change);
        }
    }

    thread.pending.push_back(std::move(p));
    m_pendingChanges.fetch_add(1, std::memory_order_relaxed);
}

void Object::announceDid(QAnyStringView key)
{
    ThreadAnnouncements &thread = t_thread;
    auto &stack = thread.pending;
    auto it = std::find_if(stack.rbegin(), stack.rend(),
                           [&](const Pending &p) { return p.object == this && QAnyStringView(p.key) == key; });
    if (it == stack.rend())
        return; // a did without its will, or the will came before the first observer
    Pending p = std::move(*it);
    stack.erase(std::next(it).base());
    m_pendingChanges.fetch_sub(1, std::memory_order_relaxed);

    // Registrations of the same key path on the same object that want the
    // plain new value share one record, read once: an observer showing a
    // playhead costs a delivery, not a look-up and a record of its own. A
    // change announced while delivering (an observer writing back) makes the
    // next one read the value again.
    struct Shared {
        const Observance *like = nullptr;
        quint64 announcements = 0;
        QVariantMap change;
    } shared;
    // This object outlives its deliveries, whichever observer lets go of it;
    // held once here rather than by each of its registrations.
    const ObjectRef self = weak_from_this().lock();
    const bool toMany = p.kind != KeyValueChangeSetting;
    const std::size_t count = p.listeners ? p.listeners->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Listener &d = (*p.listeners)[i];
        const Observance &o = *d.observance;
        if (o.removed.load())
            continue;
        ObjectRef hold;
        if (o.root != this && !Observation::holdRoot(o, hold))
            continue;
        if (d.intermediate)
            Observation::reattach(d.observance);
        const bool itemwise = d.direct && toMany;
        if (!itemwise && !(o.options & KeyValueObservingOptionOld)) {
            const auto wanted = o.options & KeyValueObservingOptionNew;
            if (!shared.like || shared.announcements != thread.announcements || shared.like->root != o.root ||
                (shared.like->options & KeyValueObservingOptionNew) != wanted || shared.like->keyPath != o.keyPath) {
                shared.change = QVariantMap(); // let go first, so that the kept record may be filled again
                if (wanted) {
                    const QVariant value = Observation::currentValue(o);
                    if (thread.plainRecord.size() == 2 && thread.plainRecord.isDetached())
                        thread.plainRecord.insert(kKeyValueChangeNewKey, value);
                    else
                        thread.plainRecord = {{kKeyValueChangeKindKey, int(KeyValueChangeSetting)},
                                              {kKeyValueChangeNewKey, value}};
                    shared.change = thread.plainRecord;
                } else {
                    shared.change = {{kKeyValueChangeKindKey, int(KeyValueChangeSetting)}};
                }
                shared.like = &o;
                shared.announcements = thread.announcements;
            }
            Observation::deliver(d.observance, shared.change);
            continue;
        }
        QVariantMap change{{kKeyValueChangeKindKey, int(itemwise ? p.kind : KeyValueChangeSetting)}};
        if (itemwise && p.hasIndexes)
            change.insert(kKeyValueChangeIndexesKey, QVariant::fromValue(p.indexes));
        if (o.options & KeyValueObservingOptionNew) {
            if (!itemwise)
                change.insert(kKeyValueChangeNewKey, Observation::currentValue(o));
            else if (p.hasSetObjects && p.kind != KeyValueChangeRemoval)
                change.insert(kKeyValueChangeNewKey, p.setNew);
            else if (p.kind != KeyValueChangeRemoval)
                change.insert(kKeyValueChangeNewKey, itemsAt(this, p.key, p.indexes));
        }
        if ((o.options & KeyValueObservingOptionOld) && i < p.olds.size() && p.olds[i].isValid())
            change.insert(kKeyValueChangeOldKey, p.olds[i]);
        Observation::deliver(d.observance, change);
    }
    if (!shared.change.isEmpty()) {
        shared.change = QVariantMap();
        if (thread.plainRecord.isDetached())
            thread.plainRecord.insert(kKeyValueChangeNewKey, QVariant());
        else
            thread.plainRecord = QVariantMap(); // an observer kept it (or an outer announcement holds it)
    }
    for (const WatchEntry &e : p.watches)
        Observation::report(e, *this, p.key);
}

void Object::announceSetMutation(QAnyStringView key, KeyValueSetMutation mutation, const QVariantList &objects)
{
    const std::pair<KeyValueSetMutation, QVariantList> m{mutation, objects};
    announceWill(key, KeyValueChangeSetting, nullptr, &m);
}

void Object::changeObservedValue(QAnyStringView key, void (*run)(void *), void *mutateContext)
{
    const auto mutate = [&] { run(mutateContext); };
    // Inside setValueForKey's own announcement of this key: announce once.
    if (const auto &pending = t_thread.pending; !pending.empty()) {
        const Pending &top = pending.back();
        if (top.object == this && top.automatic && QAnyStringView(top.key) == key) {
            mutate();
            return;
        }
    }
    // Nobody to tell (a flag set on every tick of an observed object): no
    // announcement, nor the key's string to ask whether it announces itself.
    if (!Observation::heard(*this, key) || !automaticallyNotifiesObserversForKey(key.toString())) {
        mutate();
        return;
    }
    announceWill(key, KeyValueChangeSetting, nullptr, nullptr, true);
    mutate();
    didChangeValueForKey(key);
}

Status Object::setValueForKey(const QString &key, const QVariant &value)
{
    const KeyTable::Entry *entry = keyTable().find(key);
    if (!entry)
        return setValueForUndefinedKey(key, value);
    if (!entry->set)
        return Error::make(kKeyValueCodingErrorDomain, KeyValueCodingReadOnlyKey,
                           QStringLiteral("%1: key \"%2\" is read-only").arg(className(), key));
    if (!m_observed.load(std::memory_order_relaxed) || !automaticallyNotifiesObserversForKey(key))
        return entry->set(*this, key, value);
    announceWill(key, KeyValueChangeSetting, nullptr, nullptr, true);
    const Status status = entry->set(*this, key, value);
    didChangeValueForKey(key);
    return status;
}

} // namespace pf
