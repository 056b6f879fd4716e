#pragma once
// Brackets around long operations that must not be cut short by the system.
// Linux ends no process on its own to reclaim memory, so these only leave a
// trace: one line naming the reason as the operation starts.
#include <QString>

namespace NSProcessInfo_CVLEnhancements {

void disableTerminationWithReason(const QString &reason);
void enableTerminationWithReason(const QString &reason);

} // namespace NSProcessInfo_CVLEnhancements
