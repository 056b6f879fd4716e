/*
 * Keeps one promotion feed current and turns through its banners. A load runs on the low-priority
 * worker thread, where the feed is read and checked; the result then goes to the main thread,
 * which replaces the current data, posts notices and restarts the banners. When the online feed is
 * absent or fails its check, the data built into the app takes its place. The main thread owns the
 * current data, the banner index and the timer, so worker code reaches them only through
 * runOnMain. Each banner is timed by a single-shot timer, and moving to another banner starts the
 * next one.
 */
#include "Promobox.h"

#include "Assert.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NetworkAccess.h"
#include "NotificationCenter.h"
#include "PromoboxFactory.h"
#include "ServiceConfiguration.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace promobox {

// False while no application object exists, in which case runOnMain queues its work instead of
// running it at once.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

constexpr quint64 kOneDay = 24 * 60 * 60;

} // namespace promobox

using namespace promobox;

const QString &Promobox::feedName()
{
    static const QString name = QStringLiteral("practyx-pro-promobox");
    return name;
}

std::shared_ptr<Promobox> Promobox::sharedInstance()
{
    // Never destroyed: its worker may be blocked in a read when the process ends.
    static const auto *shared = new std::shared_ptr<Promobox>(
        create({pf::network::serviceConfiguration().origin(QStringLiteral("promotionServer")), {}, {}, true}));
    return *shared;
}

// Loading starts here and not in the constructor because runOnWorker calls shared_from_this, which
// needs an owning shared pointer to exist already.
std::shared_ptr<Promobox> Promobox::create(Options options)
{
    // Read before the options are moved from on the next line.
    const bool start = options.startLoading;
    auto service = std::make_shared<Promobox>(std::move(options));
    if (start)
        service->loadPromoboxInBackground();
    return service;
}

Promobox::Promobox(Options options) : m_options(std::move(options))
{
    // An address that isn't https is dropped, so productionUrl then gives an empty URL and a
    // production load goes straight to the in-app data.
    if (!m_options.serverBaseUrl.isEmpty() && !pf::network::isSecureURL(m_options.serverBaseUrl)) {
        pf::log(__func__, QStringLiteral("No promotion server: not an https address"));
        m_options.serverBaseUrl = QUrl();
    }
    m_worker.setObjectName(QStringLiteral("com.corvellasoft.practyx.promobox"));
    // Has no parent, because Qt doesn't move an object with a parent to another thread. Work
    // posted to this object runs on the worker, one job after another.
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_worker);
    // The context belongs to the worker, so its deletion is tied to the end of that thread; Qt
    // still carries out deferred deletes after the event loop has stopped.
    QObject::connect(&m_worker, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_worker.start(QThread::LowPriority);
}

// Blocks until the job in progress returns, so it must not run on the worker, which would then
// wait for itself. Jobs still queued find their weak reference expired and do nothing.
Promobox::~Promobox()
{
    m_worker.quit();
    m_worker.wait();
    delete m_bannerTimer.data();
}

pf::UserDefaults &Promobox::defaults() const
{
    return m_options.defaults ? *m_options.defaults : *pf::UserDefaults::standardUserDefaults();
}

QDateTime Promobox::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

// Queues work for the worker, even when called from there. A waiting job holds only a weak
// reference and so doesn't keep the service alive; while it runs, a strong one does. Needs a
// service owned by a shared pointer, so neither the constructor nor the destructor may call it.
void Promobox::runOnWorker(std::function<void(Promobox &)> work)
{
    std::weak_ptr<Promobox> weak = std::static_pointer_cast<Promobox>(shared_from_this());
    QMetaObject::invokeMethod(
        m_workerContext,
        [weak, work = std::move(work)] {
            auto me = weak.lock();
            if (!me)
                return;
            work(*me);
            // The service waits for this thread when it goes, so its last
            // reference is never dropped here.
            pf::DispatchQueue::main()->async([keep = std::move(me)] {});
        },
        Qt::QueuedConnection);
}

// On the main thread the work is done before this returns, which lets callers there rely on its
// effect in their next line. From elsewhere it is queued, and dropped if the service has gone by
// then.
void Promobox::runOnMain(std::function<void(Promobox &)> work)
{
    std::weak_ptr<Promobox> weak = std::static_pointer_cast<Promobox>(shared_from_this());
    const auto run = [weak, work = std::move(work)] {
        if (const auto me = weak.lock())
            work(*me);
    };
    if (onMainThread())
        run();
    else
        pf::DispatchQueue::main()->async(run);
}

// ---- loading ----

void Promobox::loadPromoboxInBackground()
{
    runOnWorker([](Promobox &me) { me.loadProductionPromoboxData(); });
}

void Promobox::reloadPromoboxInBackgroundForBrand(const std::optional<QString> &brand)
{
    // Without current data the brand counts as none, so asking for no brand then starts no load.
    const std::optional<QString> current = m_current ? m_current->currentBrand() : std::nullopt;
    if (brand != current)
        loadPromoboxInBackground();
}

// Runs on the worker, since reading the feed may block. The timer is stopped first so that banners
// don't turn while the load is under way.
void Promobox::loadProductionPromoboxData()
{
    const QUrl url = loadPromoboxUrl();
    pf::log(__func__, QStringLiteral("Loading production PromoboxData. loadPromoboxUrl=%1").arg(url.toString()));
    runOnMain([](Promobox &me) { me.stopBannerTimer(); });
    std::shared_ptr<PromoboxData> data;
    if (url.isValid()) {
        PromoboxFactory factory(url, feedName());
        data = factory.createForBrandName(std::nullopt);
    }
    const bool valid = data && m_validator.validateMinimum(*data);
    std::shared_ptr<PromoboxData> inApp;
    // Read here and not in finishProductionLoad, to keep this work off the main thread; it stays
    // null when the online feed is valid.
    if (!valid)
        inApp = PromoboxFactory::local(feedName()).createForBrandName(std::nullopt);
    runOnMain([data, valid, inApp](Promobox &me) { me.finishProductionLoad(data, valid, inApp); });
}

void Promobox::finishProductionLoad(const std::shared_ptr<PromoboxData> &data, bool valid,
                                    const std::shared_ptr<PromoboxData> &inApp)
{
    if (valid) {
        // Must come before the next two calls, which take the version and the timeouts from the
        // current data.
        setCurrentPromoboxData(data, true);
        clearUrlCacheIfNeeded();
        updateRefreshTimeouts();
    } else {
        applyInAppData(inApp);
    }
    // Set after a failed load too. The failure doesn't hold up the next attempt, because
    // resumePromobox loads again whatever the time while in-app data is current.
    m_lastOnlineLoad = now();
    // After a failed load listeners may hear twice: applyInAppData reports true for the in-app
    // data it put in place, then this reports false for the online feed.
    postPromoboxLoadCompletedNotificationIsValid(valid);
    showFirstBanner();
}

void Promobox::loadInAppPromoboxDataAsync()
{
    runOnWorker([](Promobox &me) {
        const auto inApp = PromoboxFactory::local(feedName()).createForBrandName(std::nullopt);
        me.runOnMain([inApp](Promobox &service) { service.applyInAppData(inApp); });
    });
}

void Promobox::loadInAppPromoboxData()
{
    // Spares the read when nothing would change; applyInAppData makes the same test again for its
    // other callers.
    if (isInAppPromobox())
        return;
    applyInAppData(PromoboxFactory::local(feedName()).createForBrandName(std::nullopt));
}

void Promobox::applyInAppData(const std::shared_ptr<PromoboxData> &inApp)
{
    // Tested on arrival because the current data may have changed while the worker was reading.
    // In-app data already in place keeps its banner index.
    if (isInAppPromobox())
        return;
    pf::log(__func__, QStringLiteral("Loading InApp PromoboxData"));
    stopBannerTimer();
    setCurrentPromoboxData(inApp, true);
    postPromoboxLoadCompletedNotificationIsValid(true);
    showFirstBanner();
}

void Promobox::setCurrentPromoboxDataToInAppPromobox()
{
    setCurrentPromoboxData(PromoboxFactory::local(feedName()).createForBrandName(std::nullopt), true);
}

void Promobox::setCurrentPromoboxData(const std::shared_ptr<PromoboxData> &data, bool isValid)
{
    PF_ASSERT(onMainThread(), "the current data is replaced on the main thread");
    m_current = data;
    // The old index counted in the previous list, so it starts again at the first banner.
    m_bannerIndex = 0;
    m_currentValid = isValid;
}

// Clears only when the version differs from the stored one. A version missing on either side
// counts as a change: stored "12" and feed "12" return early, while stored "12" and a feed without
// a version clears.
void Promobox::clearUrlCacheIfNeeded()
{
    const QVariant stored = defaults().objectForKey(kPromoboxLastVersionKey);
    const std::optional<QString> version = m_current ? m_current->version() : std::nullopt;
    if (stored.isValid() && version && stored.toString() == *version)
        return;
    pf::log(__func__, QStringLiteral("Clearing the NSURLCache for changed version=%1, lastVersion=%2")
                          .arg(version.value_or(QStringLiteral("(null)")),
                               stored.isValid() ? stored.toString() : QStringLiteral("(null)")));
    clearUrlCache();
}

void Promobox::clearUrlCache()
{
    pf::log(__func__, QStringLiteral("Clearing the NSURLCache cache."));
    // No manager keeps a disk cache; what they keep are open connections.
    pf::network::accessManager().clearAccessCache();
    // Remembers the version cleared for, so that the next load of the same version leaves the
    // cache alone. Without a version the key is removed.
    const std::optional<QString> version = m_current ? m_current->version() : std::nullopt;
    if (version)
        (void)defaults().setObject(*version, kPromoboxLastVersionKey); // a text is always a property-list value
    else
        defaults().removeObjectForKey(kPromoboxLastVersionKey);
}

void Promobox::updateRefreshTimeouts()
{
    if (!m_current)
        return;
    setRefreshOnlineMinutes(m_current->refreshOnlineMinutes());
    setCheckOnlineMinutes(m_current->checkOnlineMinutes());
}

void Promobox::setRefreshOnlineMinutes(quint64 minutes)
{
    // Accepts one minute up to one minute short of a day (1,440). A value outside, such as 0 or
    // 1,440, leaves the previous setting in force.
    if (minutes >= 1 && minutes <= 1439)
        m_refreshOnlineMinutes = minutes;
}

void Promobox::setCheckOnlineMinutes(quint64 minutes)
{
    if (minutes >= 1 && minutes <= 1439)
        m_checkOnlineMinutes = minutes;
}

// ---- locations ----

QString Promobox::baseUrlPathWithSuffix(const QString &suffix) const
{
    QString base = m_options.serverBaseUrl.toString(QUrl::FullyEncoded);
    // Drops one trailing slash so that the join has just one: "base/" and "prod" give "base/prod".
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QStringLiteral("%1/%2").arg(base, suffix);
}

QUrl Promobox::baseUrlWithSuffix(const QString &suffix) const
{
    return baseUrlWithPath(baseUrlPathWithSuffix(suffix));
}

QUrl Promobox::baseUrlWithPath(const QString &path) const
{
    if (isInAppPath(path))
        return {};
    return QUrl(path);
}

QUrl Promobox::productionUrl() const
{
    // Tested first because joining an empty base with the suffix would still give a non-empty
    // path, "/prod".
    if (m_options.serverBaseUrl.isEmpty())
        return {};
    return baseUrlWithSuffix(QStringLiteral("prod"));
}

PromoboxSlidesetRef Promobox::slidesetNamed(const QString &name) const
{
    return m_current ? m_current->slidesetNamed(name) : nullptr;
}

PromoboxSlidesetRef Promobox::onboardingSlideset() const
{
    return m_current ? m_current->onboardingSlideset() : nullptr;
}

// ---- banners ----

void Promobox::setAdvertisingEnabled(bool enabled)
{
    m_advertisingEnabled = enabled;
    // Follows the flag, which it reads: switching off leaves the timer stopped, switching on
    // starts a full duration.
    resetBannerTimer();
    pf::NotificationCenter::defaultCenter().post(kPromoboxBannerEnabledNotification, this,
                                                 {{kPromoboxEnabledStateKey, qint64(enabled ? 1 : 0)}});
}

PromoboxBannerList Promobox::bannerList() const
{
    return m_current ? m_current->bannerList() : PromoboxBannerList();
}

std::shared_ptr<PromoboxBanner> Promobox::currentBanner()
{
    const PromoboxBannerList list = bannerList();
    if (!m_advertisingEnabled || list.isEmpty())
        return nullptr;
    // The index may lie beyond the present list; index 5 with 3 banners goes back to 0.
    if (m_bannerIndex >= quint64(list.size()))
        m_bannerIndex = 0;
    return list.at(qsizetype(m_bannerIndex));
}

void Promobox::showFirstBanner()
{
    // A feed without banners stops the timer and posts no banner notice.
    if (bannerList().isEmpty()) {
        stopBannerTimer();
        return;
    }
    m_bannerIndex = 0;
    resetBannerTimer();
    postBannerChangedNotification();
}

// Called by the timer as well as for a manual step; either way the new banner gets its full
// duration. With 3 banners index 2 becomes 3 and wraps to 0; with none it also ends at 0.
void Promobox::showNextBanner()
{
    const auto count = quint64(bannerList().size());
    m_bannerIndex += 1;
    if (m_bannerIndex >= count)
        m_bannerIndex = 0;
    resetBannerTimer();
    postBannerChangedNotification();
}

void Promobox::showPreviousBanner()
{
    const auto count = quint64(bannerList().size());
    // From the first banner it goes to the last: with 3 banners 0 becomes 2. An empty list is
    // handled apart because count - 1 would wrap round in unsigned arithmetic.
    if (m_bannerIndex == 0)
        m_bannerIndex = count == 0 ? 0 : count - 1;
    else
        m_bannerIndex -= 1;
    resetBannerTimer();
    postBannerChangedNotification();
}

// Stopping comes first because startBannerTimer does nothing while a timer exists.
void Promobox::resetBannerTimer()
{
    stopBannerTimer();
    if (m_advertisingEnabled)
        startBannerTimer();
}

// Keeps the duration between one second and one day: 0 becomes 1, 30 stays 30, and 100,000 becomes
// 86,400.
quint64 Promobox::effectiveBannerDuration(quint64 feedSeconds)
{
    // A duration of 0 from the feed would fire at every turn of the event loop.
    return std::clamp<quint64>(feedSeconds, 1, kOneDay);
}

void Promobox::startBannerTimer()
{
    runOnMain([](Promobox &me) {
        if (me.m_bannerTimer)
            return;
        // Without current data a banner lasts 30 seconds.
        const quint64 seconds = effectiveBannerDuration(me.m_current ? me.m_current->bannerDuration() : 30);
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::CoarseTimer);
        timer->setInterval(std::chrono::seconds(seconds));
        std::weak_ptr<Promobox> weak = std::static_pointer_cast<Promobox>(me.shared_from_this());
        // The weak reference lets the service go while a timer is pending. The timer is also the
        // connection's context, so the connection ends with it.
        QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
            // Deferred because the timer is still emitting its own signal here.
            timer->deleteLater();
            if (const auto service = weak.lock()) {
                // Forgotten only if it is still the timer on record, so that a newer one stays in
                // place.
                if (service->m_bannerTimer == timer)
                    service->m_bannerTimer = nullptr;
                service->bannerTimerExpired();
            }
        });
        me.m_bannerTimer = timer;
        timer->start();
    });
}

void Promobox::stopBannerTimer()
{
    runOnMain([](Promobox &me) {
        if (QTimer *timer = me.m_bannerTimer.data()) {
            // Cleared at once although deletion waits for the event loop, so that a new timer can
            // start in the same call.
            me.m_bannerTimer = nullptr;
            timer->stop();
            timer->deleteLater();
        }
    });
}

void Promobox::bannerTimerExpired()
{
    showNextBanner();
}

void Promobox::postPromoboxLoadCompletedNotificationIsValid(bool valid)
{
    runOnMain([valid](Promobox &me) {
        pf::NotificationCenter::defaultCenter().post(kPromoboxLoadCompletedNotification, &me,
                                                     {{kPromoboxLoadCompletedNotificationIsValidKey, valid}});
    });
}

void Promobox::postBannerChangedNotification()
{
    runOnMain(
        [](Promobox &me) { pf::NotificationCenter::defaultCenter().post(kPromoboxBannerChangedNotification, &me); });
}

// ---- a page view's callbacks ----

void Promobox::bannerLoaded(const std::shared_ptr<PromoboxBanner> &banner)
{
    if (banner)
        banner->setDidLoad(true);
}

void Promobox::bannerFailedToLoad(const std::shared_ptr<PromoboxBanner> &banner)
{
    if (!banner)
        return;
    pf::log(__func__,
            QStringLiteral("Failed to load banner: %1, url=%2").arg(banner->name(), banner->url().toString()));
    // Recorded before hasLoadableBanner is asked, so the question is put with this failure known.
    // If no banner is left, the in-app data replaces the feed, unless it is already current.
    banner->setDidLoad(false);
    if (m_current && m_current->hasLoadableBanner())
        showNextBanner();
    else
        loadInAppPromoboxDataAsync();
}

void Promobox::failedToLoadSlideset(const PromoboxSlidesetRef &slideset, const std::shared_ptr<PromoboxSlide> &slide)
{
    if (!slideset || !slide)
        return;
    pf::log(__func__,
            QStringLiteral("Failed to load slideset: %1, url=%2").arg(slideset->name, slide->url().toString()));
    slide->setDidLoad(false);
}

// ---- resume ----

void Promobox::resumePromobox()
{
    resetBannerTimer();
    // In-app data stands in for a feed that could not be had, so the online feed is tried again
    // regardless of the time passed.
    if (isInAppPromobox() || hasTimeoutExpired(m_refreshOnlineMinutes))
        loadPromoboxInBackground();
}

bool Promobox::hasTimeoutExpired(quint64 minutes) const
{
    if (!m_lastOnlineLoad)
        return true;
    const qint64 seconds = m_lastOnlineLoad->secsTo(now());
    // A load that seems to lie ahead (the clock was set back) counts as long ago.
    if (seconds < 0)
        return true;
    // Whole minutes must exceed the limit: with a limit of 60, 3,659 seconds give 60 and haven't
    // expired, 3,660 give 61 and have.
    return quint64(seconds / 60) > minutes;
}

// ---- checking a feed ----

void Promobox::setDebugValidatePromoboxData(bool validate)
{
#ifndef NDEBUG
    m_debugValidate = validate;
#else
    (void)validate; // release builds load only the production feed
#endif
}

QString Promobox::debugLastLoadUrlPath() const
{
    const QString stored = defaults().stringForKey(kPromoboxDebugLastLoadUrlPathKey);
    return stored.isEmpty() ? testUrlPath() : stored;
}

void Promobox::setDebugLastLoadUrlPath(const std::optional<QString> &path)
{
    (void)defaults().setObject(path.value_or(inAppPath()), kPromoboxDebugLastLoadUrlPathKey); // always a text
}

// A missing or empty address is stored as the in-app path, so a later read doesn't fall back to
// the test path.
void Promobox::setDebugLastLoadUrl(const std::optional<QUrl> &url)
{
    setDebugLastLoadUrlPath(url && !url->isEmpty() ? std::optional<QString>(url->toString(QUrl::FullyEncoded))
                                                   : std::nullopt);
}

// No address at all passes. Otherwise something must follow the scheme prefix, so a bare prefix
// fails, and plain http passes in debug builds only.
bool Promobox::validateBaseUrl(const std::optional<QUrl> &url)
{
    if (!url)
        return true;
    const QString text = url->toString(QUrl::FullyEncoded);
    const auto longerThan = [&](const char *prefix) {
        return text.startsWith(QLatin1String(prefix)) && text.size() > qsizetype(qstrlen(prefix));
    };
#ifndef NDEBUG
    if (longerThan("http://"))
        return true;
#endif
    return longerThan("https://") && pf::network::isSecureURL(*url);
}

void Promobox::debugLoadPromoboxDataFromUrlAsync(const std::optional<QUrl> &url)
{
    // Remembered even when debug checking is off and the production feed is loaded instead.
    setDebugLastLoadUrl(url);
    if (!m_debugValidate) {
        loadPromoboxInBackground();
        return;
    }
    runOnWorker([url](Promobox &me) { me.debugLoadPromoboxDataFromUrl(url); });
}

void Promobox::debugLoadPromoboxDataFromUrl(const std::optional<QUrl> &url)
{
    runOnMain([](Promobox &me) { me.clearUrlCache(); });
    // A refused address ends the load: the current data stays and no completion notice is posted.
    if (url && !validateBaseUrl(url))
        return;
    pf::log(__func__, QStringLiteral("Loading debug PromoboxData: %1").arg(url ? url->toString() : QString()));
    runOnMain([](Promobox &me) { me.stopBannerTimer(); });
    PromoboxFactory factory(url, feedName());
    const auto data = factory.createForBrandName(std::nullopt, true);
    const bool valid = data && m_validator.debugValidateFull(*data);
    runOnMain([url, data, valid](Promobox &me) { me.finishDebugLoad(url, data, valid); });
}

// Unlike a production load, a feed that failed its check still becomes current, marked as not
// valid, and there is no fallback to in-app data. The refresh timeouts and the time of the last
// online load are left as they were.
void Promobox::finishDebugLoad(const std::optional<QUrl> &url, const std::shared_ptr<PromoboxData> &data, bool valid)
{
    if (data) {
        setCurrentPromoboxData(data, valid);
    } else {
        valid = false;
        const QString wanted = url ? url->toString(QUrl::FullyEncoded) : QString();
        // Nothing could be read. If the current data came from this same address it stays but is
        // marked not valid; data from elsewhere keeps its mark.
        if (m_current && m_current->baseUrl().toString(QUrl::FullyEncoded) == wanted)
            setCurrentPromoboxData(m_current, false);
    }
    postPromoboxLoadCompletedNotificationIsValid(valid);
    showFirstBanner();
}
