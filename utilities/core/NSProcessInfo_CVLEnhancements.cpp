#include "NSProcessInfo_CVLEnhancements.h"

#include "Log.h"

namespace NSProcessInfo_CVLEnhancements {

void disableTerminationWithReason(const QString &reason)
{
    PF_LOG(reason);
}

// The end of a held stretch says nothing new: its start named the reason.
void enableTerminationWithReason(const QString &) {}

} // namespace NSProcessInfo_CVLEnhancements
