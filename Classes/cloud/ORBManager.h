#pragma once
// The usage-event uploader: track, upgrade and user events wait in a queue
// of at most 100 and go out one per request, oldest first, on a repeating
// timer while the network is reachable; replies steer the timer's back-off,
// the server list and the removal of the event. Events still queued at the
// end of a run are saved to a file in the caches folder and read back at the
// next activation.
//
// Nothing happens unless the user opted in (kUsageEventsEnabledKey, off by
// default) and the build names an event origin: while off nothing is
// recorded, queued, written or sent, and the event file is deleted.
//
// Everything here belongs to the main thread. The timer and the clock come
// through seams so that tests move time by hand.
#include "Object.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AudioPlaybackController;
class CVLKVOManager;
class CVLMediaItemLocalData;
class QNetworkReply;

class ORBManager : public pf::Object {
public:
    // The user default that holds the user's consent (registered NO).
    static const QString kUsageEventsEnabledKey;
    static const QString kLastMajorVersionKey; // "practyxLastMajorVersionKey"
    static const QString kLastBuildVersionKey; // "practyxLastBuildVersionKey"

    static constexpr qsizetype kMaxQueuedEvents = 100;
    static constexpr qint64 kDefaultInterval = 10;
    static constexpr qint64 kMinInterval = 5;
    static constexpr qint64 kMaxInterval = 86400;
    // A saved event file larger than this is not read, only deleted.
    static constexpr qint64 kMaxEventFileBytes = 1024 * 1024;
    // A reply body beyond this stops the request.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;
    // A Location longer than this is not taken as a server.
    static constexpr qsizetype kMaxLocationLength = 2048;

    // The repeating timer behind the send period.
    class Ticker {
    public:
        virtual ~Ticker() = default;
        virtual void start(qint64 seconds, std::function<void()> action) = 0;
        virtual void stop() = 0;
    };

    struct Options {
        QStringList servers;        // the initial server list, first is current
        QStringList serviceDomains; // hosts a redirect may move the servers to
        QString eventFilename;      // the event file's path
        QString shortVersion;
        QString buildVersion;
        std::function<QDateTime()> clock;                    // empty: the system's UTC clock
        std::function<std::unique_ptr<Ticker>()> makeTicker; // empty: a timer on the main loop
        // Whether activation watches the machine's connectivity; without it
        // (or without a backend) the network counts as reachable.
        bool watchReachability = true;
        int stallTimeoutMs = 30'000; // a reply without progress for this long fails
    };

    // The uploader of the program, made from the service configuration on
    // first use.
    [[nodiscard]] static std::shared_ptr<ORBManager> sharedORBManager();
    // Whether the build names an event origin (the check box is off without).
    [[nodiscard]] static bool isServiceConfigured();
    // The event origin: the configuration's "eventEndpoint" unless set here
    // (tests); none puts the configuration's back.
    static void setEventOrigin(const std::optional<QUrl> &origin);
    [[nodiscard]] static QUrl eventOrigin();
    [[nodiscard]] static QString noServiceText();
    [[nodiscard]] static QString optInTitle();
    // The user's consent as stored.
    [[nodiscard]] static bool usageEventsEnabled();
    // Stores the consent and applies it to the program's uploader.
    static void setUsageEventsEnabled(bool enabled);

    explicit ORBManager(Options options);
    ~ORBManager() override;

    // Follows the playback controller's current song: each one is a track event.
    void observePlayback(const std::shared_ptr<AudioPlaybackController> &playback);

    void activate();
    void deactivate();
    // Turns recording on or off now (the stored consent is the caller's).
    void setEnabled(bool enabled);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }

    void addTrackEvent(const std::shared_ptr<CVLMediaItemLocalData> &song);
    void addUpgradeEvent(const QString &shortVersion, const QString &buildVersion);
    void addUserEvents(const QJsonArray &payload);
    void checkForUpgrade();
    void queueEvent(const QJsonObject &event);

    void sendEvent();
    void submitRequestToORBServer(const QJsonObject &event);

    void startTimer();
    void stopTimer();
    void resetTimerInterval(qint64 seconds);
    void resetTimerInterval() { resetTimerInterval(kDefaultInterval); }
    void backOffTimer();

    [[nodiscard]] QString chooseServer() const;
    void switchToServer(const QString &server);
    void tryAnotherServer();

    void writeEvents();
    void readEvents();

    // What the reachability monitor reports.
    void setHasNetworkConnectivity(bool reachable);

    // ---- plain accessors ----
    [[nodiscard]] QStringList apiURLStrings() const { return m_servers; }
    [[nodiscard]] qint64 timerInterval() const { return m_interval; }
    [[nodiscard]] bool isTimerRunning() const { return m_timerRunning; }
    [[nodiscard]] const QList<QJsonObject> &queuedEvents() const { return m_queue; }
    [[nodiscard]] QString deviceInfo() const { return m_deviceInfo; }
    [[nodiscard]] QString eventFilename() const { return m_options.eventFilename; }
    [[nodiscard]] bool hasNetworkConnectivity() const { return m_hasNetworkConnectivity; }
    [[nodiscard]] bool isRequestInFlight() const { return m_inFlight; }

    // The record's body as sent: compact JSON, keys sorted.
    [[nodiscard]] static QByteArray bodyOfEvent(const QJsonObject &event);
    // The "Content-HMAC" value of a body.
    [[nodiscard]] static QByteArray signatureOfBody(const QByteArray &body);
    // The seconds a "Retry-After" asks for, before clamping: 10 when it is
    // no whole number of seconds or 0.
    [[nodiscard]] static qint64 retryAfterSeconds(const QByteArray &value);
    // Whether a redirect's Location may become a server.
    [[nodiscard]] bool acceptsLocation(const QByteArray &location) const;

private:
    [[nodiscard]] QJsonObject baseEvent(const QString &target, const QString &action) const;
    [[nodiscard]] QString nowText() const;
    void handleReply(const QJsonObject &event, int status, bool failed, const QByteArray &location,
                     const std::optional<QByteArray> &retryAfter);
    void startWatchingReachability();
    void stopWatchingReachability();
    void deleteEventFile();

    Options m_options;
    QStringList m_servers;
    qint64 m_interval = kDefaultInterval;
    std::unique_ptr<Ticker> m_ticker;
    bool m_timerRunning = false;
    QList<QJsonObject> m_queue;
    QString m_deviceInfo;
    bool m_hasNetworkConnectivity = false;
    bool m_enabled = false;
    bool m_inFlight = false;
    bool m_watching = false;
    bool m_active = false; // between activate and deactivate
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::unique_ptr<QObject> m_reachabilityContext;
};
