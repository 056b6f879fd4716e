#pragma once
// The music-library sync's manager as the shell sees it: its connection
// state, kept across runs, and the automatic-sync switch, with the
// notifications the window shows. This build has no music library to sync
// with, so nothing ever starts a sync; the notifications are still the ones
// a sync would post. Main thread only.
#include <QDateTime>
#include <QString>

class CVLITunesManager {
public:
    // Connection states.
    static constexpr int kStateNeverConnected = 0;
    static constexpr int kStateConnected = 1;
    static constexpr int kStateDisconnectedByUser = 3;

    struct NotificationName {
        static QString AutoSyncChanged() { return QStringLiteral("CVLITunesManagerAutoSyncChanged"); }
        static QString SyncStart() { return QStringLiteral("CVLITunesManagerSyncStart"); }
        // user info "event": a map with "eventName", "total", "current"
        static QString SyncEvent() { return QStringLiteral("CVLITunesManagerSyncEvent"); }
        // user info under NotificationUserInfo::SyncResult(): a map whose
        // "errors" lists maps with "domain", "code", "description", "failureReason"
        static QString SyncStop() { return QStringLiteral("CVLITunesManagerSyncStop"); }
        static QString StateChanged() { return QStringLiteral("CVLITunesManagerStateChanged"); }
    };
    struct NotificationUserInfo {
        static QString SyncResult() { return QStringLiteral("SyncResult"); }
    };
    static QString UserDefaultsITunesAutoSyncKey() { return QStringLiteral("UserDefaultsITunesAutoSync"); }

    static CVLITunesManager &sharedInstance();

    [[nodiscard]] int state() const;
    void setState(int state);
    [[nodiscard]] bool isAutoSyncEnabled() const;
    void setIsAutoSyncEnabled(bool enabled);
    // When a paused automatic sync comes back; invalid when none is paused.
    [[nodiscard]] QDateTime autoSyncReengageTime() const { return m_reengageTime; }
    void setAutoSyncReengageTime(const QDateTime &time) { m_reengageTime = time; }
    // Nothing to sync with: no timer is armed and none is dropped.
    void pokeAutoSync() {}
    void clearPractyxForegroundingTimer() {}

private:
    QDateTime m_reengageTime;
};
