#pragma once
// The bridge's console log: one line per call on standard output, with the
// local time to the nanosecond and a module tag, e.g.
//   2021-03-04 09:05:03.40000000 M<iTunesManager>: Syncing iTunes
// The nanoseconds are not padded, so 40 ms reads as 40000000.
#include "CVLIMediaPlayer.h"

#include <QString>

#include <ctime>
#include <functional>

class CVLIMEDIAPLAYER_EXPORT Logger {
public:
    // Module names the bridge offers its callers.
    struct CVLIMEDIAPLAYER_EXPORT CoreModule {
        static QString ITunesLibrary() { return QStringLiteral("ITunesLibrary"); }
        static QString SyncStop() { return QStringLiteral("SyncStop"); }
        static QString SyncEvent() { return QStringLiteral("SyncEvent"); }
        static QString StateChanged() { return QStringLiteral("StateChanged"); }
    };

    // Writes the line at once, on the calling thread. The source position is
    // taken for the callers' sake and not written.
    static void log(const QString &message, const QString &module, const char *file, const char *function, int line);

    // The line (without its newline) for a moment of the real-time clock.
    [[nodiscard]] static QByteArray line(const QString &message, const QString &module, const timespec &when);

    // The clock the lines read; an empty function puts the system's back.
    using Clock = std::function<timespec()>;
    static void setClock(Clock clock);
};
