/*
 * Wraps a message text in a notification's info map under a fixed key and posts it through the
 * default centre.
 */
#include "NSNotificationCenter_Enhancements.h"

#include "NotificationCenter.h"

namespace NSNotificationCenter_Enhancements {

void postLoadingInfoNotification(const QString &message)
{
    pf::NotificationCenter::defaultCenter().post(kLoadingInfoNotificationKey, nullptr,
                                                 {{kLoadingInfoNotificationMessageKey, message}});
}

} // namespace NSNotificationCenter_Enhancements
