#pragma once
// Adds and removes all of an owner's notification observers as one set, in pairs:
// added at most once, removed only when added, and removed for the owner that
// added it — also when the manager goes away with the set still in place.
// Not locked: each owner uses its manager from one thread.
#include "NotificationCenter.h"
#include "Object.h"

#include <functional>

class CVLNotificationManager : public pf::Object {
public:
    using NotificationBlock = std::function<void(pf::NotificationCenter &center, pf::Object *owner)>;

    // Both closures are required.
    CVLNotificationManager(NotificationBlock registrationBlock, NotificationBlock deregistrationBlock);
    ~CVLNotificationManager() override;

    // Runs the registration closure with the default center unless the set is in place.
    void registerNotifications(pf::Object *owner);
    // Runs the deregistration closure for the owner given at registration (not
    // `owner`, when that differs) if the set is in place.
    void deregisterNotifications(pf::Object *owner);

    const NotificationBlock &registrationBlock() const { return m_registrationBlock; }
    void setRegistrationBlock(NotificationBlock block) { m_registrationBlock = std::move(block); }
    const NotificationBlock &deregistrationBlock() const { return m_deregistrationBlock; }
    void setDeregistrationBlock(NotificationBlock block) { m_deregistrationBlock = std::move(block); }
    bool registered() const { return m_registered; }
    void setRegistered(bool registered) { m_registered = registered; }
    pf::Object *parentSelf() const { return m_parentSelf; }
    void setParentSelf(pf::Object *owner) { m_parentSelf = owner; }

private:
    bool m_registered = false;
    NotificationBlock m_registrationBlock;
    NotificationBlock m_deregistrationBlock;
    pf::Object *m_parentSelf = nullptr; // not owned
};
