#include "NSProcessInfo_CVLEnhancements.h"

#include "Log.h"

namespace NSProcessInfo_CVLEnhancements {

void disableTerminationWithReason(const QString &reason)
{
    PF_LOG(reason);
}

void enableTerminationWithReason(const QString &reason)
{
    PF_LOG(reason);
}

} // namespace NSProcessInfo_CVLEnhancements
