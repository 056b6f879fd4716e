#pragma once
// The loading-information notification: short texts on what the program does
// while it opens (and perhaps migrates) its store, for a start-up display.
#include <QString>

inline const QString kLoadingInfoNotificationKey = QStringLiteral("kLoadingInfoNotificationKey");
inline const QString kLoadingInfoNotificationMessageKey = QStringLiteral("kLoadingInfoNotificationMessageKey");

namespace NSNotificationCenter_Enhancements {

// Posts kLoadingInfoNotificationKey, without object, on the calling thread.
void postLoadingInfoNotification(const QString &message);

} // namespace NSNotificationCenter_Enhancements
