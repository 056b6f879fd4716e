/*
 * Keeps registrations in one list under a mutex and matches each posted notification against them.
 * A post copies the matching registrations under the lock and runs their blocks after unlocking,
 * so a block may add, remove or post in turn. Removal takes a registration off the list and also
 * sets its flag, which reaches posts and queued blocks that already hold it. Shared-owned
 * observers that have gone are cleared out by the next post that matches them.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace pf {

struct NotificationCenter::Registration {
    const Object *observer = nullptr;
    std::weak_ptr<const Object> weakObserver;
    // Tells an observer that was never shared-owned from one that has gone: the weak pointer locks
    // to null in both cases.
    bool observerShared = false;
    QString name;
    const Object *sender = nullptr;
    NotificationBlock block;
    Executor queue;
    ObjectRef token; // block registrations: the object handed to the caller
    std::atomic<bool> removed{false};

    bool matches(const Notification &n) const
    {
        // A notification posted without a sender does not match a registration that names one.
        return (name.isEmpty() || name == n.name) && (!sender || sender == n.sender);
    }
};

namespace {
// What addObserverForName hands out: only its identity matters.
class NotificationObserverToken : public Object {
public:
    QString description() const override { return QStringLiteral("<NotificationObserver: %1>").arg(name); }
    QString name;
};
} // namespace

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Allocated and left alive, so objects destroyed at program exit can still unregister.
    static NotificationCenter *center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::addObserver(const Object *observer, NotificationBlock handler, const QString &name,
                                     const Object *sender)
{
    if (!observer || !handler)
        return;
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    // Stays empty for an observer not yet owned by a shared_ptr, as inside its constructor. Such a
    // registration has no liveness check and must be removed before the observer goes.
    r->weakObserver = observer->weak_from_this();
    r->observerShared = !r->weakObserver.expired();
    r->name = name;
    r->sender = sender;
    r->block = std::move(handler);
    std::lock_guard lock(m_mutex);
    m_registrations.push_back(std::move(r));
}

ObjectRef NotificationCenter::addObserverForName(const QString &name, const Object *sender, Executor queue,
                                                 NotificationBlock block)
{
    if (!block)
        return {};
    auto token = std::make_shared<NotificationObserverToken>();
    token->name = name;
    auto r = std::make_shared<Registration>();
    r->observer = token.get();
    r->name = name;
    r->sender = sender;
    r->block = std::move(block);
    r->queue = std::move(queue);
    // Keeps the token alive while registered, so its address stays unique and the block goes on
    // being called even if the caller drops the token.
    r->token = token;
    std::lock_guard lock(m_mutex);
    m_registrations.push_back(std::move(r));
    return token;
}

void NotificationCenter::removeObserver(const Object *observer)
{
    if (!observer)
        return;
    std::vector<std::shared_ptr<Registration>> removed; // released after unlocking
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](const std::shared_ptr<Registration> &r) {
        if (r->observer != observer)
            return false;
        // Set as well as erased, because a post may have copied this registration before the lock
        // was taken.
        r->removed.store(true);
        removed.push_back(r);
        return true;
    });
}

void NotificationCenter::removeObserver(const Object *observer, const QString &name, const Object *sender)
{
    if (!observer)
        return;
    std::vector<std::shared_ptr<Registration>> removed;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](const std::shared_ptr<Registration> &r) {
        // With a name or sender given, registrations made for every name or every sender stay:
        // removing "A" leaves one registered with an empty name.
        if (r->observer != observer || (!name.isEmpty() && r->name != name) || (sender && r->sender != sender))
            return false;
        r->removed.store(true);
        removed.push_back(r);
        return true;
    });
}

void NotificationCenter::post(const QString &name, const Object *sender, const QVariantMap &userInfo)
{
    // Locking the weak pointer gives the notification a share in the sender, which a queued block
    // may need long after the post. A sender that is not shared-owned leaves the object empty.
    Notification n{name, sender, sender ? std::const_pointer_cast<Object>(sender->weak_from_this().lock()) : nullptr,
                   userInfo};
    post(n);
}

void NotificationCenter::post(const Notification &notification)
{
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &r : m_registrations)
            if (r->matches(notification))
                targets.push_back(r);
    }
    std::vector<std::shared_ptr<Registration>> gone;
    for (const auto &r : targets) {
        // An earlier block in this same loop may have removed this registration.
        if (r->removed.load())
            continue;
        if (r->queue) {
            r->queue([r, notification] {
                // Tested again when the block runs, since the removal may come while it waits in
                // the queue.
                if (!r->removed.load())
                    r->block(notification);
            });
            continue;
        }
        // Holds the observer until its block has returned, even if the last other owner lets go
        // meanwhile.
        std::shared_ptr<const Object> hold;
        if (r->observerShared) {
            hold = r->weakObserver.lock();
            if (!hold) {
                gone.push_back(r);
                continue;
            }
        }
        r->block(notification);
    }
    // Entries already removed by someone else are simply not found. The vector still holds the
    // erased ones, so they are released after unlocking.
    if (!gone.empty()) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_registrations, [&](const std::shared_ptr<Registration> &r) {
            return std::find(gone.begin(), gone.end(), r) != gone.end();
        });
    }
}

} // namespace pf
