#pragma once
// Named notifications with an optional sender filter and a user-info map,
// delivered synchronously on the posting thread, or handed to a target queue.
#include "Object.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {

struct Notification {
    QString name;
    const Object *sender = nullptr; // compared by identity
    ObjectRef object;               // the sender, kept alive with the notification (empty when not shared-owned)
    QVariantMap userInfo;
};

using NotificationBlock = std::function<void(const Notification &)>;
// Runs a block somewhere else, e.g. [q](auto b) { q->async(std::move(b)); } for a dispatch queue.
using Executor = std::function<void(std::function<void()>)>;

class NotificationCenter {
public:
    // The process-wide centre; created on first use, never destroyed.
    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // `observer` identifies the registration for removal; when it is owned by a
    // shared_ptr it is held weakly and the handler is not called once it is gone.
    // An empty name matches every name, a null sender every sender.
    void addObserver(const Object *observer, NotificationBlock handler, const QString &name,
                     const Object *sender = nullptr);
    // A block registration; the returned object identifies it for removeObserver.
    // With a queue the block runs there (the notification is copied), else in place.
    ObjectRef addObserverForName(const QString &name, const Object *sender, Executor queue, NotificationBlock block);

    // Every registration of the observer.
    void removeObserver(const Object *observer);
    // Registrations of the observer for that name (any name when empty) and sender (any when null).
    void removeObserver(const Object *observer, const QString &name, const Object *sender = nullptr);

    void post(const Notification &notification);
    void post(const QString &name, const Object *sender = nullptr, const QVariantMap &userInfo = {});

private:
    struct Registration;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
};

} // namespace pf
