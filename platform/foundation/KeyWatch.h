#pragma once
// One observation shared by many objects: a set of keys and one handler,
// joined by each object on behalf of an observer. A key-value registration
// resolves its key path and the keys that affect it, and keeps change records;
// joining a watch only adds an entry to the object's observation state, so an
// observer of a thousand objects of one kind pays a thousand entries, not a
// thousand registrations. What a watch reports is which object changed which
// key, after the change, on the thread that made it.
#include "Object.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace pf {

struct WatchEntry;

class KeyWatch : public std::enable_shared_from_this<KeyWatch> {
public:
    // `observer` is the one that joined `changed`; it lives for the call.
    using Handler = std::function<void(Object &changed, const QString &key, Object &observer)>;

    // Reports the changes of `keys`, every key when the list is empty. Only
    // the keys themselves: keys declared as affecting them are not followed.
    [[nodiscard]] static std::shared_ptr<KeyWatch> create(const QStringList &keys, Handler handler);

    // Joins `object` for `observer`, which must be owned by a std::shared_ptr
    // and is held weakly; a pair joins once however often it is attached. An
    // observer that goes without detaching leaves an entry that is dropped at
    // the object's next change or attachment: an owner of many entries may
    // let them all go without touching each object again.
    void attach(Object &object, Object &observer);
    // The same for many pairs at once, under one lock: for an owner that
    // joins thousands of objects together (the marks of a song being bound).
    struct Pair {
        Object *object;
        Object *observer;
    };
    void attachEach(std::span<const Pair> pairs);
    // Leaves; a pair that has not joined is ignored.
    void detach(Object &object, Object &observer);

    [[nodiscard]] bool reports(const QString &key) const { return m_keys.isEmpty() || m_keys.contains(key); }

private:
    friend class Observation;
    KeyWatch(const QStringList &keys, Handler handler);
    void joinLocked(Object &object, Object &observer, WeakObjectRef weak, std::vector<WatchEntry> &expired);

    QSet<QString> m_keys;
    Handler m_handler;
};

} // namespace pf
