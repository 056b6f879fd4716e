/*
 * Writes the given reason to the log from either call and does nothing else.
 */
#include "NSProcessInfoCVLEnhancements.h"

#include "Log.h"

namespace NSProcessInfoCVLEnhancements {

void disableTerminationWithReason(const QString &reason)
{
    PF_LOG(reason);
}

void enableTerminationWithReason(const QString &reason)
{
    PF_LOG(reason);
}

} // namespace NSProcessInfoCVLEnhancements
