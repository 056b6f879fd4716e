#pragma once
// The promotion service: loads the promotion feed from the promotion server,
// falls back to the in-app copy when the feed lacks the minimum content,
// reloads after a refresh interval on resume, and rotates through the
// banners on a timer for a view that shows banner pages. Nothing in the
// program starts it yet; a banner or slide view is its intended user.
//
// Loads run one at a time on the service's worker thread (the network read
// blocks only that thread); their results are posted to the main thread,
// where the current data, the banner index and the validity are replaced
// and the notifications below are posted. Everything else is main-thread only.
#include "Object.h"
#include "PromoboxData.h"
#include "PromoboxValidator.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pf {
class UserDefaults;
}

// Posted with the service as sender, on the main thread.
inline const QString kPromoboxLoadCompletedNotification = QStringLiteral("kPromoboxLoadCompletedNotification");
inline const QString kPromoboxLoadCompletedNotificationIsValidKey =
    QStringLiteral("kPromoboxLoadCompletedNotificationIsValidKey");
inline const QString kPromoboxBannerChangedNotification = QStringLiteral("kPromoboxBannerChangedNotification");
// Posted on the thread that changes the switch.
inline const QString kPromoboxBannerEnabledNotification = QStringLiteral("kPromoboxBannerEnabledNotification");
inline const QString kPromoboxEnabledStateKey = QStringLiteral("kPromoboxEnabledStateKey");

// User-defaults keys.
inline const QString kPromoboxLastVersionKey = QStringLiteral("PromoboxLastVersionKey");
inline const QString kPromoboxDebugLastLoadUrlPathKey = QStringLiteral("PromoboxDebugLastLoadUrlPath");

class Promobox : public pf::Object {
public:
    struct Options {
        // The promotion server's https origin; none sends production loads to the in-app copy.
        QUrl serverBaseUrl;
        std::function<QDateTime()> clock;           // now, in UTC
        std::shared_ptr<pf::UserDefaults> defaults; // the standard ones when none
        bool startLoading = true;                   // the first production load at once
    };

    // The run's service, created on first use with the configured server
    // (which starts its first load) and never destroyed.
    [[nodiscard]] static std::shared_ptr<Promobox> sharedInstance();
    [[nodiscard]] static std::shared_ptr<Promobox> create(Options options);
    explicit Promobox(Options options);
    ~Promobox() override;

    static const QString &feedName();

    // ---- loading ----
    void loadPromoboxInBackground();
    void reloadPromoboxInBackgroundForBrand(const std::optional<QString> &brand);
    void loadInAppPromoboxDataAsync();
    // Reads the in-app copy here and now, unless it is already in use.
    void loadInAppPromoboxData();
    void setCurrentPromoboxDataToInAppPromobox();
    void setCurrentPromoboxData(const std::shared_ptr<PromoboxData> &data, bool isValid);
    void clearUrlCacheIfNeeded();
    void clearUrlCache();
    void updateRefreshTimeouts();
    // Taken only from 1 to 1439.
    void setRefreshOnlineMinutes(quint64 minutes);
    void setCheckOnlineMinutes(quint64 minutes);

    [[nodiscard]] std::shared_ptr<PromoboxData> currentPromoboxData() const { return m_current; }
    [[nodiscard]] bool currentLoadValidationStatus() const { return m_currentValid; }
    [[nodiscard]] quint64 currentBannerIndex() const { return m_bannerIndex; }
    void setCurrentBannerIndex(quint64 index) { m_bannerIndex = index; }
    [[nodiscard]] quint64 refreshOnlineMinutes() const { return m_refreshOnlineMinutes; }
    [[nodiscard]] quint64 checkOnlineMinutes() const { return m_checkOnlineMinutes; }
    [[nodiscard]] std::optional<QDateTime> lastOnlineLoadRequestTimestamp() const { return m_lastOnlineLoad; }
    void setLastOnlineLoadRequestTimestamp(const std::optional<QDateTime> &when) { m_lastOnlineLoad = when; }

    // ---- locations ----
    [[nodiscard]] QString productionUrlPath() const { return baseUrlPathWithSuffix(QStringLiteral("prod")); }
    [[nodiscard]] QString testUrlPath() const { return baseUrlPathWithSuffix(QStringLiteral("test")); }
    [[nodiscard]] QString inAppPath() const { return baseUrlPathWithSuffix(QStringLiteral("inapp")); }
    [[nodiscard]] QString baseUrlPathWithSuffix(const QString &suffix) const;
    [[nodiscard]] QUrl baseUrlWithSuffix(const QString &suffix) const;
    [[nodiscard]] QUrl baseUrlWithPath(const QString &path) const;
    [[nodiscard]] bool isInAppPath(const QString &path) const { return path == inAppPath(); }
    [[nodiscard]] QUrl productionUrl() const;
    [[nodiscard]] QUrl loadPromoboxUrl() const { return productionUrl(); }
    [[nodiscard]] QUrl baseUrl() const { return m_current ? m_current->baseUrl() : QUrl(); }
    [[nodiscard]] bool baseUrlMatches(const QUrl &url) const { return m_current && m_current->baseUrlMatches(url); }
    [[nodiscard]] bool isProductionPromobox() const { return baseUrlMatches(productionUrl()); }
    [[nodiscard]] bool isInAppPromobox() const { return m_current && m_current->baseUrl().isEmpty(); }
    [[nodiscard]] PromoboxSlidesetRef slidesetNamed(const QString &name) const;
    [[nodiscard]] PromoboxSlidesetRef onboardingSlideset() const;

    // ---- banners ----
    [[nodiscard]] bool advertisingEnabled() const { return m_advertisingEnabled; }
    void setAdvertisingEnabled(bool enabled);
    [[nodiscard]] PromoboxBannerList bannerList() const;
    [[nodiscard]] std::shared_ptr<PromoboxBanner> currentBanner();
    void showFirstBanner();
    void showNextBanner();
    void showPreviousBanner();
    void resetBannerTimer();
    void startBannerTimer();
    void stopBannerTimer();
    void bannerTimerExpired();
    // The rotation timer while it is scheduled.
    [[nodiscard]] const QTimer *bannerTimer() const { return m_bannerTimer.data(); }

    // ---- a page view's callbacks ----
    void bannerLoaded(const std::shared_ptr<PromoboxBanner> &banner);
    void bannerFailedToLoad(const std::shared_ptr<PromoboxBanner> &banner);
    void loadedSlideset(const PromoboxSlidesetRef &, const std::shared_ptr<PromoboxSlide> &) {}
    void failedToLoadSlideset(const PromoboxSlidesetRef &slideset, const std::shared_ptr<PromoboxSlide> &slide);

    // ---- resume and pause ----
    void resumePromobox();
    void pausePromobox() { stopBannerTimer(); }
    void handleApplicationWillEnterForegroundNotification() { resumePromobox(); }
    void handleApplicationDidEnterBackgroundNotification() { pausePromobox(); }
    [[nodiscard]] bool hasTimeoutExpired(quint64 minutes) const;

    // ---- checking a feed ----
    // Really loading from a given address is for debug builds only: in a
    // release build the switch stays off.
    [[nodiscard]] bool debugValidatePromoboxData() const { return m_debugValidate; }
    void setDebugValidatePromoboxData(bool validate);
    [[nodiscard]] QString debugLastLoadUrlPath() const;
    void setDebugLastLoadUrlPath(const std::optional<QString> &path);
    [[nodiscard]] QUrl debugLastLoadUrl() const { return baseUrlWithPath(debugLastLoadUrlPath()); }
    void setDebugLastLoadUrl(const std::optional<QUrl> &url);
    // Debug builds take plain http too; release builds https alone.
    [[nodiscard]] static bool validateBaseUrl(const std::optional<QUrl> &url);
    void debugLoadPromoboxDataFromUrlAsync(const std::optional<QUrl> &url);

    // The seconds a banner stays up: the feed's value within one second and one day.
    [[nodiscard]] static quint64 effectiveBannerDuration(quint64 feedSeconds);

private:
    void runOnWorker(std::function<void(Promobox &)> work);
    void runOnMain(std::function<void(Promobox &)> work);
    // Worker side of the loads.
    void loadProductionPromoboxData();
    void debugLoadPromoboxDataFromUrl(const std::optional<QUrl> &url);
    // Main side.
    void finishProductionLoad(const std::shared_ptr<PromoboxData> &data, bool valid,
                              const std::shared_ptr<PromoboxData> &inApp);
    void applyInAppData(const std::shared_ptr<PromoboxData> &inApp);
    void finishDebugLoad(const std::optional<QUrl> &url, const std::shared_ptr<PromoboxData> &data, bool valid);
    void postPromoboxLoadCompletedNotificationIsValid(bool valid);
    void postBannerChangedNotification();
    [[nodiscard]] pf::UserDefaults &defaults() const;
    [[nodiscard]] QDateTime now() const;

    Options m_options;
    std::shared_ptr<PromoboxData> m_current;
    bool m_currentValid = false;
    quint64 m_bannerIndex = 0;
    bool m_advertisingEnabled = false;
    QPointer<QTimer> m_bannerTimer;
    std::optional<QDateTime> m_lastOnlineLoad;
    quint64 m_refreshOnlineMinutes = 120;
    quint64 m_checkOnlineMinutes = 15;
    bool m_debugValidate = false;
    PromoboxValidator m_validator; // worker thread only
    QThread m_worker;
    QObject *m_workerContext = nullptr;
};
