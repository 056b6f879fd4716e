/*
 * Gathers usage events as JSON objects in a bounded queue and posts them one at a time to an HTTPS
 * service. The add methods build an event and hand it to queueEvent; a periodic ticker calls
 * sendEvent, which submits the oldest one, and handleReply decides from the status whether it
 * leaves the queue, how long the next period is and which server stands first. The enabled flag
 * carries the user's consent: while it is off nothing is queued or sent, and switching it off
 * drops the queue and its file. activate loads saved events before it starts the ticker, and
 * deactivate stops the ticker before it archives the rest. Queueing and sending belong to the main
 * thread.
 */
#include "ORBManager.h"

#include "Assert.h"
#include "AtomicFile.h"
#include "AudioPlaybackController.h"
#include "CVLDevice.h"
#include "CVLFileManager.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLOrbKit.h"
#include "CVLUUID.h"
#include "Log.h"
#include "NSData_HMAC.h"
#include "NSDictionary_CVLEnhancements.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "NetworkAccess.h"
#include "ServiceConfiguration.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

// These strings name values kept between runs. Renaming the first would lose a stored consent,
// which then reads as the default, false; renaming either of the others makes the next start look
// like an upgrade.
const QString ORBManager::kUsageEventsEnabledKey = QStringLiteral("com.corvellasoft.practyx.orb.usageEventsEnabled");
const QString ORBManager::kLastMajorVersionKey = QStringLiteral("practyxLastMajorVersionKey");
const QString ORBManager::kLastBuildVersionKey = QStringLiteral("practyxLastBuildVersionKey");

namespace orbmanager {

const QString kEventFeature = QStringLiteral("eventEndpoint");

// The ticker used when the options bring no factory. It rests on a QTimer, so its action runs from
// the event loop of the thread that made it and does not fire while that loop is blocked.
class MainLoopTicker : public ORBManager::Ticker {
public:
    void start(qint64 seconds, std::function<void()> action) override
    {
        m_timer.stop();
        // Drops the action of an earlier start; without this a restarted ticker would run the old
        // and the new action at each timeout.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(action));
        // QTimer counts milliseconds in an int, so 60 s becomes 60000 and the longest period that
        // fits is 2147483 s. kMaxInterval has to stay below that.
        m_timer.start(int(seconds * 1000));
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

// The archive has its own null; JSON null travels as it.
QVariant toArchivable(const QJsonValue &value)
{
    // Runs at every depth, because objects and arrays call this function again for their members.
    // An undefined value is stored as null too.
    if (value.isNull() || value.isUndefined())
        return NSDictionary_CVLEnhancements::nullPlaceholder();
    if (value.isObject()) {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), toArchivable(it.value()));
        return map;
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &item : value.toArray())
            list.append(toArchivable(item));
        return list;
    }
    return value.toVariant();
}

// The way back from toArchivable, again by recursion. An invalid variant becomes JSON null, just
// as the placeholder does.
QJsonValue fromArchived(const QVariant &value)
{
    if (NSDictionary_CVLEnhancements::isNullPlaceholder(value) || !value.isValid())
        return QJsonValue(QJsonValue::Null);
    if (value.typeId() == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), fromArchived(it.value()));
        return object;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(fromArchived(item));
        return array;
    }
    return QJsonValue::fromVariant(value);
}

// A failed read, an invalid value and a null one all become JSON null, so each requested key is
// present in the payload even when the song lacks the value.
QJsonValue songValue(const std::shared_ptr<CVLMediaItemLocalData> &song, const QString &key)
{
    const auto value = song->valueForKey(key);
    if (!value.ok() || !value.value().isValid() || value.value().isNull())
        return QJsonValue(QJsonValue::Null);
    const QJsonValue json = QJsonValue::fromVariant(value.value());
    return json.isUndefined() ? QJsonValue(QJsonValue::Null) : json;
}

// Without an application object there is no main thread to compare with, so any thread counts as
// it.
bool onMainThread()
{
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

std::optional<QUrl> &originOverride()
{
    static std::optional<QUrl> origin;
    return origin;
}

std::shared_ptr<ORBManager> &sharedSlot()
{
    static std::shared_ptr<ORBManager> shared;
    return shared;
}

} // namespace orbmanager

using namespace orbmanager;

// ---- the program's uploader ----

void ORBManager::setEventOrigin(const std::optional<QUrl> &origin)
{
    // isServiceConfigured sees the new origin at once, but sharedORBManager takes its server list
    // from it only while creating the manager. An override meant for the shared manager must be
    // set before that first call.
    originOverride() = origin;
}

QUrl ORBManager::eventOrigin()
{
    // A set override wins even when it holds an empty URL, which makes the service count as not
    // configured. An origin that fails the security test gives the same result.
    const QUrl origin =
        originOverride() ? *originOverride() : pf::network::serviceConfiguration().origin(kEventFeature);
    return pf::network::isSecureURL(origin) ? origin : QUrl();
}

bool ORBManager::isServiceConfigured()
{
    return eventOrigin().isValid();
}

QString ORBManager::noServiceText()
{
    return QCoreApplication::translate("ORBManager", "No usage-event service is configured in this build.");
}

QString ORBManager::optInTitle()
{
    return QCoreApplication::translate("ORBManager", "Send anonymous usage statistics to help improve Practyx");
}

bool ORBManager::usageEventsEnabled()
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // Registered before the read, so a user who has not chosen yet counts as not having agreed.
    defaults->registerDefaults({{kUsageEventsEnabledKey, false}});
    return defaults->boolForKey(kUsageEventsEnabledKey);
}

void ORBManager::setUsageEventsEnabled(bool enabled)
{
    // Stored first, because sharedORBManager may create the manager on the next line and reads the
    // stored choice while doing so. The choice is kept even without a configured service; the
    // manager itself then stays off.
    pf::UserDefaults::standardUserDefaults()->setBool(enabled, kUsageEventsEnabledKey);
    sharedORBManager()->setEnabled(enabled && isServiceConfigured());
}

std::shared_ptr<ORBManager> ORBManager::sharedORBManager()
{
    auto &shared = sharedSlot();
    if (shared)
        return shared;
    Options options;
    const auto &configuration = pf::network::serviceConfiguration();
    const QUrl origin = eventOrigin();
    if (origin.isValid()) {
        // The fixed path replaces whatever path the origin had. The origin's host also becomes the
        // first domain to which a redirect may lead.
        QUrl server = origin;
        server.setPath(QStringLiteral("/api/v1"));
        options.servers.append(server.toString());
        options.serviceDomains.append(origin.host());
    }
    // A comma-separated list that widens where redirects may lead but adds no server. An entry of
    // blanks is trimmed to an empty string, which acceptsLocation skips.
    const QStringList extra =
        configuration.value(QStringLiteral("eventServiceDomains")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &domain : extra)
        options.serviceDomains.append(domain.trimmed());
    options.eventFilename =
        CVLFileManager::sharedCVLFileManager()->cachedDataDirectory() + QStringLiteral("/ORBEvents.txt");
    options.shortVersion = QCoreApplication::applicationVersion();
    options.buildVersion = qApp ? qApp->property("practyxBuildNumber").toString() : QString();
    shared = std::make_shared<ORBManager>(std::move(options));
    // Must come before checkForUpgrade: that method stores the new versions in any case, but its
    // event is dropped while the manager is disabled.
    shared->setEnabled(usageEventsEnabled() && !shared->m_servers.isEmpty());
    shared->checkForUpgrade();
    return shared;
}

// ---- creation ----

ORBManager::ORBManager(Options options) : m_options(std::move(options))
{
    // Keeps the given order and drops repeats. The order matters, as chooseServer takes the first
    // entry.
    for (const QString &server : m_options.servers)
        if (!m_servers.contains(server))
            m_servers.append(server);
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_ticker = m_options.makeTicker ? m_options.makeTicker() : std::make_unique<MainLoopTicker>();
    m_deviceInfo = QStringLiteral("%1|%2|%3")
                       .arg(CVLDevice::deviceModelName(), CVLDevice::deviceModelNumber(), CVLDevice::deviceOSVersion());
    m_kvoManager = std::make_shared<CVLKVOManager>();
}

ORBManager::~ORBManager()
{
    // Aborting makes the reply finish, and its handler then finds the weak pointer expired, so
    // handleReply is not run on a manager being destroyed.
    stopWatchingReachability();
    if (m_reply)
        m_reply->abort();
}

void ORBManager::observePlayback(const std::shared_ptr<AudioPlaybackController> &playback)
{
    if (!playback)
        return;
    // The callback holds a weak reference so that the observation does not keep the manager alive.
    // shared_from_this requires that a shared_ptr already owns the manager. With the Initial
    // option the item current at registration is reported as well, not just later changes.
    std::weak_ptr<pf::Object> weak = shared_from_this();
    m_kvoManager->addKvoWithObject(
        playback, this, AudioPlaybackController::Keys::currentItemLocalData,
        pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
            auto self = std::static_pointer_cast<ORBManager>(weak.lock());
            auto controller = std::static_pointer_cast<AudioPlaybackController>(object);
            if (self && controller)
                self->addTrackEvent(controller->currentItemLocalData());
        });
}

void ORBManager::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Set before the abort below: the aborted reply ends in handleReply, which returns at once
    // when it finds the flag off and so cannot restart the timer.
    m_enabled = enabled;
    if (enabled) {
        // Before activation just the flag changes; activate starts the timer later.
        if (m_active) {
            startTimer();
            startWatchingReachability();
        }
        return;
    }
    // Consent withdrawn: what was gathered goes with it.
    m_queue.clear();
    stopTimer();
    if (m_reply)
        m_reply->abort();
    deleteEventFile();
}

// ---- events ----

QString ORBManager::nowText() const
{
    // The fixed locale keeps the user's digits and formats out of the text. The time is turned
    // into UTC first, which the literal Z promises: 14:05:09 at two hours ahead of UTC is written
    // as 12:05:09Z.
    return QLocale(QStringLiteral("en_US"))
        .toString(m_options.clock().toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QJsonObject ORBManager::baseEvent(const QString &target, const QString &action) const
{
    QJsonObject event;
    event.insert(QStringLiteral("target"), target);
    event.insert(QStringLiteral("action"), action);
    event.insert(QStringLiteral("user_key"), CVLUUID::sharedAppUUID()->asString().value_or(QString()));
    event.insert(QStringLiteral("version"), 1);
    event.insert(QStringLiteral("ts"), nowText());
    return event;
}

void ORBManager::addTrackEvent(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    if (!m_enabled || !song)
        return;
    QJsonObject item;
    // The block fills item by reference, so the event may be put together only after
    // cvlPerformBlockAndWait has run it.
    const auto read = [&] {
        for (const char *key : {"artist", "albumTitle", "title", "playbackDuration", "mildType"})
            item.insert(QLatin1String(key), songValue(song, QLatin1String(key)));
    };
    song->cvlPerformBlockAndWait(read);
    QJsonObject event = baseEvent(QStringLiteral("media_item"), QStringLiteral("select"));
    event.insert(QStringLiteral("device"), m_deviceInfo);
    event.insert(QStringLiteral("payload"), QJsonObject{{QStringLiteral("mediaItem"), item}});
    queueEvent(event);
}

void ORBManager::addUpgradeEvent(const QString &shortVersion, const QString &buildVersion)
{
    if (!m_enabled)
        return;
    QJsonObject event = baseEvent(QStringLiteral("app"), QStringLiteral("version"));
    event.insert(QStringLiteral("device"), m_deviceInfo);
    // The platform's name where the event format asks for the program's.
    event.insert(QStringLiteral("payload"), QJsonObject{{QStringLiteral("version"), shortVersion},
                                                        {QStringLiteral("locale"), QLocale().name()},
                                                        {QStringLiteral("appName"), QStringLiteral("Linux")},
                                                        {QStringLiteral("buildId"), buildVersion}});
    queueEvent(event);
}

// The caller's array becomes the payload unchanged. Unlike track and upgrade events, this one
// carries no device field.
void ORBManager::addUserEvents(const QJsonArray &payload)
{
    if (!m_enabled)
        return;
    QJsonObject event = baseEvent(QStringLiteral("user"), QStringLiteral("actions"));
    event.insert(QStringLiteral("payload"), payload);
    queueEvent(event);
}

void ORBManager::checkForUpgrade()
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    const QString storedShort = defaults->stringForKey(kLastMajorVersionKey);
    const QString storedBuild = defaults->stringForKey(kLastBuildVersionKey);
    // Tells a key that was never stored from one stored as an empty string, so a first run is
    // noticed even when the program's own version strings are empty.
    const bool absent = !defaults->objectForKey(kLastMajorVersionKey).isValid() ||
                        !defaults->objectForKey(kLastBuildVersionKey).isValid();
    if (!absent && storedShort == m_options.shortVersion && storedBuild == m_options.buildVersion)
        return;
    const bool stored = defaults->setObject(m_options.shortVersion, kLastMajorVersionKey) &&
                        defaults->setObject(m_options.buildVersion, kLastBuildVersionKey);
    // A failure is just logged and the event still goes out; the next start then finds the old
    // versions and reports the change again.
    if (!stored || !defaults->synchronize())
        pf::log("checkForUpgrade", QStringLiteral("ORB: the versions seen could not be stored"));
    addUpgradeEvent(m_options.shortVersion, m_options.buildVersion);
}

void ORBManager::queueEvent(const QJsonObject &event)
{
    if (!PF_ASSERT(onMainThread(), "the usage-event queue belongs to the main thread") || !m_enabled)
        return;
    m_queue.append(event);
    // Drops from the front, so the oldest events go first. That may be the event now being sent;
    // handleReply removes by value, not by position, and so does not take a different event in its
    // place.
    if (m_queue.size() > kMaxQueuedEvents)
        m_queue.remove(0, m_queue.size() - kMaxQueuedEvents);
}

// ---- the timer ----

void ORBManager::startTimer()
{
    // Activation, consent and returning connectivity can each ask for the timer; a running one
    // keeps its phase instead of starting its period again.
    if (m_timerRunning)
        return;
    m_timerRunning = true;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_ticker->start(m_interval, [weak] {
        if (auto self = std::static_pointer_cast<ORBManager>(weak.lock()))
            self->sendEvent();
    });
}

void ORBManager::stopTimer()
{
    if (!m_timerRunning)
        return;
    m_timerRunning = false;
    m_ticker->stop();
}

void ORBManager::resetTimerInterval(qint64 seconds)
{
    // An unchanged period leaves the running timer alone. Otherwise the value is clamped to the
    // allowed range, and the timer is stopped first because startTimer ignores a call while it
    // runs.
    if (seconds == m_interval)
        return;
    m_interval = std::clamp(seconds, kMinInterval, kMaxInterval);
    stopTimer();
    startTimer();
}

void ORBManager::backOffTimer()
{
    // With a period of 40 s and a cap of 100 s, repeated failures would give 80, then 100, and
    // from there on no change and no restart.
    const qint64 doubled = std::min(2 * m_interval, kMaxInterval);
    if (doubled != m_interval)
        resetTimerInterval(doubled);
}

// ---- servers ----

QString ORBManager::chooseServer() const
{
    return m_servers.value(0);
}

void ORBManager::switchToServer(const QString &server)
{
    if (!m_servers.contains(server))
        m_servers.prepend(server);
}

void ORBManager::tryAnotherServer()
{
    // Moves the first server to the end: A, B, C becomes B, C, A. A single server stays where it
    // is.
    if (m_servers.size() > 1)
        m_servers.append(m_servers.takeFirst());
}

bool ORBManager::acceptsLocation(const QByteArray &location) const
{
    if (location.isEmpty() || location.size() > kMaxLocationLength)
        return false;
    // A relative Location has no scheme and is refused here, as is anything other than https.
    const QUrl url(QString::fromLatin1(location), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    for (const QString &domain : m_options.serviceDomains) {
        const QString wanted = domain.toLower();
        // The dot in front makes the match end at a label boundary: for the domain corp.test,
        // eu.corp.test passes and mycorp.test does not. Both sides are in lower case, since host
        // names ignore case.
        if (!wanted.isEmpty() && (host == wanted || host.endsWith(QLatin1Char('.') + wanted)))
            return true;
    }
    return false;
}

// ---- sending ----

void ORBManager::sendEvent()
{
    if (!PF_ASSERT(onMainThread(), "usage events are sent from the main thread") || !m_enabled)
        return;
    // Going offline does not stop the timer by itself; the next tick does so here, and
    // setHasNetworkConnectivity starts it again.
    if (!m_hasNetworkConnectivity) {
        stopTimer();
        return;
    }
    // One request at a time: a slow reply must not send its event twice.
    if (m_queue.isEmpty() || m_inFlight)
        return;
    // The event is read, not taken: it stays in the queue until handleReply removes it, so a
    // failed attempt is repeated on a later tick.
    submitRequestToORBServer(m_queue.first());
}

QByteArray ORBManager::bodyOfEvent(const QJsonObject &event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

QByteArray ORBManager::signatureOfBody(const QByteArray &body)
{
    return QByteArrayLiteral("sha1 ") +
           NSData_HMAC::hmacSHA1SignatureWithKey(body, CVLOrbKit::getHMacSHA1SignatureKey()).toLatin1();
}

// Accepts plain seconds only. "120" gives 120, while "0", an empty value, a signed number or the
// date form gives the default period. The digit test is needed because toLongLong would take a
// sign. The result may lie outside the allowed range; resetTimerInterval clamps it.
qint64 ORBManager::retryAfterSeconds(const QByteArray &value)
{
    const QByteArray digits = value.trimmed();
    if (digits.isEmpty())
        return kDefaultInterval;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return kDefaultInterval;
    bool ok = false;
    const qint64 seconds = digits.toLongLong(&ok);
    if (!ok) // more digits than a number holds: as long as the longest period
        return kMaxInterval;
    return seconds == 0 ? kDefaultInterval : seconds;
}

void ORBManager::submitRequestToORBServer(const QJsonObject &event)
{
    if (!m_enabled || !m_hasNetworkConnectivity || m_inFlight)
        return;
    const QUrl url(chooseServer());
    if (!pf::network::isSecureURL(url))
        return;
    // Serialised once, because the signature in Content-HMAC must cover exactly the bytes that are
    // posted.
    const QByteArray body = bodyOfEvent(event);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are the reply table's to judge.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QList<QSslCertificate> extra = pf::network::extraCertificateAuthorities();
    if (!extra.isEmpty()) {
        // Works on a copy of the default configuration, so the extra authorities add to the
        // system's and apply to this request alone.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extra);
        request.setSslConfiguration(ssl);
    }
    static const QByteArray language = CVLOrbKit::getAcceptedLanguage().toUtf8();
    static const QByteArray agent = CVLOrbKit::getUserAgent().toUtf8();
    request.setRawHeader("Accept-Language", language);
    request.setRawHeader("User-Agent", agent);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Content-HMAC", signatureOfBody(body));
    m_inFlight = true;
    QNetworkReply *reply = pf::network::accessManager().post(request, body);
    m_reply = reply;
    // Owned by the reply and deleted with it. Each sign of progress restarts it, so it measures
    // silence and not the total duration: a slow transfer that keeps moving is not cut off.
    auto *stall = new QTimer(reply);
    stall->setSingleShot(true);
    auto received = std::make_shared<qint64>(0);
    QObject::connect(stall, &QTimer::timeout, reply, [reply] { reply->abort(); });
    const auto touch = [stall] { stall->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, stall, received] {
        stall->start();
        // Only the status and two headers matter: the body is counted, not kept.
        *received += reply->readAll().size();
        // An oversized reply is aborted and then counts as failed, even if its status was 200.
        if (*received > kMaxReplyBytes)
            reply->abort();
    });
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The event is captured by value, since the queue may be trimmed or cleared before the reply
    // ends.
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, stall, event] {
        stall->stop();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool failed = reply->error() != QNetworkReply::NoError;
        const QByteArray location = reply->rawHeader("Location");
        std::optional<QByteArray> retryAfter;
        if (reply->hasRawHeader("Retry-After"))
            retryAfter = reply->rawHeader("Retry-After");
        reply->disconnect();
        // The handler runs inside a signal of the reply, so deletion has to wait for the event
        // loop. All values needed were read above.
        reply->deleteLater();
        if (auto self = std::static_pointer_cast<ORBManager>(weak.lock())) {
            self->m_inFlight = false;
            self->handleReply(event, status, failed, location, retryAfter);
        }
    });
    // Sets the interval that the later start() calls without an argument use again.
    stall->start(m_options.stallTimeoutMs);
}

void ORBManager::handleReply(const QJsonObject &event, int status, bool failed, const QByteArray &location,
                             const std::optional<QByteArray> &retryAfter)
{
    if (!m_enabled)
        return;
    // The status only: a body may carry what is not ours to log.
    if (status == 200 && !failed)
        pf::log("handleReply", QStringLiteral("success：%1").arg(status));
    else
        pf::log("handleReply", QStringLiteral("error: %1").arg(status));
    // 400 is treated like success: the server refuses this event, and sending the same bytes again
    // would block the queue behind it. removeAll compares content, and timestamps have whole
    // seconds, so identical events from one second leave together.
    if ((status == 200 && !failed) || status == 400) {
        m_queue.removeAll(event);
        resetTimerInterval();
    } else if (status == 0) {
        // Status 0 means that no HTTP answer came, as with an unreachable host or a stall before
        // the headers. The next attempt waits longer and goes to another server.
        backOffTimer();
        tryAnotherServer();
    } else if (status == 301 || status == 307) {
        // The event stays queued and goes to the new server on a later tick. A refused location
        // changes nothing.
        if (acceptsLocation(location))
            switchToServer(QString::fromLatin1(location));
    } else if (status == 429 || status == 503) {
        // Without the header the period stays as it is.
        if (retryAfter)
            resetTimerInterval(retryAfterSeconds(*retryAfter));
    } else {
        // Takes the remaining statuses, such as 500, and also a 200 whose transfer broke off. The
        // server answered, so it keeps its place and just the period grows.
        backOffTimer();
    }
}

// ---- activation ----

void ORBManager::activate()
{
    m_active = true;
    // Comes before the consent test because readEvents also deletes a left-over file when events
    // are disabled.
    readEvents();
    if (!m_enabled)
        return;
    startTimer();
    startWatchingReachability();
}

void ORBManager::deactivate()
{
    m_active = false;
    // Ends before the timer is stopped, so that a late connectivity change cannot start it again.
    stopWatchingReachability();
    stopTimer();
    writeEvents();
}

void ORBManager::setHasNetworkConnectivity(bool reachable)
{
    m_hasNetworkConnectivity = reachable;
    if (reachable && m_enabled)
        startTimer();
}

void ORBManager::startWatchingReachability()
{
    if (m_watching)
        return;
    m_watching = true;
    // The monitor sees the machine's connectivity, not the server's host:
    // the back-off covers a host that cannot be reached on a live network.
    QNetworkInformation *info = nullptr;
    // When watching is not wanted or no backend offers reachability, the network is taken as
    // present, since sending would otherwise never begin.
    if (m_options.watchReachability &&
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        info = QNetworkInformation::instance();
    if (!info) {
        setHasNetworkConnectivity(true);
        return;
    }
    // The lambda holds a bare this. Destroying this context object, as stopWatchingReachability
    // does, cuts the connection and discards calls still queued.
    m_reachabilityContext = std::make_unique<QObject>();
    const auto apply = [this](QNetworkInformation::Reachability reachability) {
        // Any state but Disconnected counts as connected, including an unknown one or a merely
        // local network.
        setHasNetworkConnectivity(reachability != QNetworkInformation::Reachability::Disconnected);
    };
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, m_reachabilityContext.get(), apply,
                     Qt::QueuedConnection);
    // The signal tells changes only, so the present state is applied once by hand.
    apply(info->reachability());
}

void ORBManager::stopWatchingReachability()
{
    m_watching = false;
    m_reachabilityContext.reset();
}

// ---- the event file ----

void ORBManager::deleteEventFile()
{
    const QString path = m_options.eventFilename;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        pf::log(
            "deleteEventFile",
            QStringLiteral("ORB: Problem deleting old event file at location '%1': %2").arg(path, file.errorString()));
}

void ORBManager::writeEvents()
{
    if (!m_enabled || m_queue.isEmpty() || m_options.eventFilename.isEmpty())
        return;
    const QString path = m_options.eventFilename;
    QVariantList records;
    for (const QJsonObject &event : std::as_const(m_queue))
        records.append(toArchivable(event));
    const QByteArray bytes = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(records);
    const bool madeFolder = QDir().mkpath(QFileInfo(path).absolutePath());
    // An empty archive or a missing folder counts as a failed write, so an earlier file is not
    // replaced by nothing.
    const pf::Status written =
        bytes.isEmpty() || !madeFolder
            ? pf::Status(pf::Error::make(QStringLiteral("ORBManager"), 0, QStringLiteral("no archive")))
            : pf::writeFileAtomically(path, bytes, pf::Durability::Visible);
    if (!written) {
        // Kept in memory: a later write may still succeed.
        pf::log("writeEvents",
                QStringLiteral("ORB: Trouble writing %1 events to file '%2'").arg(m_queue.size()).arg(path));
        return;
    }
    // The file now holds these events and readEvents puts them back at the next activation;
    // keeping them here too would double them.
    m_queue.clear();
}

void ORBManager::readEvents()
{
    const QString path = m_options.eventFilename;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!m_enabled) {
        deleteEventFile();
        return;
    }
    QList<QJsonObject> saved;
    // The size is tested before anything is loaded, and the same limit is handed to the
    // unarchiver.
    if (QFileInfo(path).size() > kMaxEventFileBytes) {
        pf::log("readEvents", QStringLiteral("ORB: event file '%1' too large, not read").arg(path));
    } else {
        NSKeyedUnarchiver_CVLEnhancements::Limits limits;
        limits.archiveBytes = kMaxEventFileBytes;
        const QVariant root = NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithFile(path, limits);
        if (root.typeId() == QMetaType::QVariantList) {
            for (const QVariant &item : root.toList())
                if (item.typeId() == QMetaType::QVariantMap)
                    saved.append(fromArchived(item).toObject());
        } else {
            pf::log("readEvents", QStringLiteral("ORB: event file '%1' unreadable").arg(path));
        }
    }
    // Saved events are older and go in front, so they are sent first and also trimmed first. With
    // a limit of 100, 90 saved and 20 new events lose the 10 oldest saved ones.
    m_queue = saved + m_queue;
    if (m_queue.size() > kMaxQueuedEvents)
        m_queue.remove(0, m_queue.size() - kMaxQueuedEvents);
    // Also removes a file that was too large or unreadable, which would otherwise fail again at
    // each activation. After a good read it prevents the same events from being loaded twice.
    deleteEventFile();
}
