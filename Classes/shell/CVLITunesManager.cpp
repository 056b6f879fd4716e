/*
 * Keeps the connection state and the automatic-sync switch in the user defaults rather than in the
 * object, so both getters read the stored value anew. A setter stores first and posts afterwards,
 * so an observer that reads back sees the new value.
 */
#include "CVLITunesManager.h"

#include "NotificationCenter.h"
#include "UserDefaults.h"

namespace {
const QString kITunesManagerStateKey = QStringLiteral("CVLITunesManagerState");
}

CVLITunesManager &CVLITunesManager::sharedInstance()
{
    static CVLITunesManager *manager = new CVLITunesManager;
    return *manager;
}

int CVLITunesManager::state() const
{
    return int(pf::UserDefaults::standardUserDefaults()->integerForKey(kITunesManagerStateKey));
}

void CVLITunesManager::setState(int state)
{
    if (state == this->state())
        return;
    pf::UserDefaults::standardUserDefaults()->setInteger(state, kITunesManagerStateKey);
    pf::NotificationCenter::defaultCenter().post(NotificationName::StateChanged());
}

bool CVLITunesManager::isAutoSyncEnabled() const
{
    return pf::UserDefaults::standardUserDefaults()->boolForKey(UserDefaultsITunesAutoSyncKey());
}

void CVLITunesManager::setIsAutoSyncEnabled(bool enabled)
{
    // Unlike setState, this stores and posts even when the value is unchanged.
    pf::UserDefaults::standardUserDefaults()->setBool(enabled, UserDefaultsITunesAutoSyncKey());
    pf::NotificationCenter::defaultCenter().post(NotificationName::AutoSyncChanged());
}
