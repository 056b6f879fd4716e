/*
 * Wraps a caller-supplied pair of closures in a registered flag: registering stores the owner and
 * sets the flag, and both explicit removal and destruction read them back.
 */
#include "CVLNotificationManager.h"

#include "Log.h"

CVLNotificationManager::CVLNotificationManager(NotificationBlock registrationBlock,
                                               NotificationBlock deregistrationBlock)
    : m_registrationBlock(std::move(registrationBlock)), m_deregistrationBlock(std::move(deregistrationBlock))
{
    if (!m_registrationBlock || !m_deregistrationBlock)
        PF_LOG(QStringLiteral("a registration and a deregistration closure are required"));
}

CVLNotificationManager::~CVLNotificationManager()
{
    deregisterNotifications(m_parentSelf);
}

void CVLNotificationManager::registerNotifications(pf::Object *owner)
{
    if (m_registered)
        return;
    if (m_registrationBlock)
        m_registrationBlock(pf::NotificationCenter::defaultCenter(), owner);
    // Kept because the destructor has no caller to name the owner. It is a plain pointer, so the
    // owner must outlive the registration if the removal closure uses it.
    m_parentSelf = owner;
    m_registered = true;
}

void CVLNotificationManager::deregisterNotifications(pf::Object *owner)
{
    Q_UNUSED(owner);
    if (!m_registered)
        return;
    if (m_deregistrationBlock)
        m_deregistrationBlock(pf::NotificationCenter::defaultCenter(), m_parentSelf);
    m_registered = false;
}
