#pragma once
// One loaded promotion feed in memory, for one brand: its campaigns with
// their banners, its slidesets with their slides, its version and timing
// values. Built by the factory on the promotion service's worker thread and
// read afterwards from the main thread; after the hand-over only the
// banners' and slides' `didLoad` flags change.
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

// A banner's or slide's page: its name (also its folder) and where it is.
class PromoboxPage {
public:
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The page's address: the one set, else the page path below the feed's folder.
    [[nodiscard]] QUrl url() const;
    void setUrl(const QUrl &url)
    {
        m_url = url;
        m_folder = QUrl();
        m_pagePath.clear();
    }
    // The page "index.html" at `pagePath` below `folder`; the address is
    // formed when asked for, since most pages of a feed are never shown.
    void setPage(const QUrl &folder, const QString &pagePath)
    {
        m_url = QUrl();
        m_folder = folder;
        m_pagePath = pagePath;
    }
    // Whether the page is known to load: set at creation, cleared when showing it failed.
    [[nodiscard]] bool didLoad() const { return m_didLoad.load(); }
    void setDidLoad(bool loaded) { m_didLoad.store(loaded); }

private:
    QString m_name;
    QUrl m_url;
    QUrl m_folder;
    QString m_pagePath;
    std::atomic<bool> m_didLoad{true};
};

class PromoboxBanner : public PromoboxPage {};
class PromoboxSlide : public PromoboxPage {};

using PromoboxBannerList = QList<std::shared_ptr<PromoboxBanner>>;
using PromoboxSlideList = QList<std::shared_ptr<PromoboxSlide>>;

class PromoboxCampaign {
public:
    QString rootName; // "brands" or "campaigns": the folder the campaign stands in
    QString name;
    quint64 share = 0;
    PromoboxBannerList banners; // for the user's language
    // Filled only when a feed is loaded with all languages: feed key
    // ("banners", "banners-de") to its banners.
    std::optional<QMap<QString, PromoboxBannerList>> debugAllBannersByLanguage;

    // What the validator's page check walks: the banners of every language
    // when they were loaded, else those of the user's language.
    [[nodiscard]] PromoboxBannerList allBanners() const
    {
        return debugAllBannersByLanguage ? debugAllBanners() : banners;
    }
    [[nodiscard]] PromoboxBannerList debugAllBanners() const;
    // The "banners" list of all languages; none without them.
    [[nodiscard]] std::optional<PromoboxBannerList> debugAllDefaultBanners() const;
};

class PromoboxSlideset {
public:
    QString name;
    QString type = QStringLiteral("tip");
    QString device = QStringLiteral("all");
    std::optional<PromoboxSlideList> slides; // none for a slideset of another device
    std::optional<QMap<QString, PromoboxSlideList>> allSlidesByLanguage;

    [[nodiscard]] PromoboxSlideList allSlides() const;
    [[nodiscard]] bool isOnboarding() const { return type == QLatin1String("onboarding"); }
    [[nodiscard]] bool isForCurrentDevice() const;
    // The caller keeps the index within the slides.
    [[nodiscard]] std::shared_ptr<PromoboxSlide> slideAtIndex(qint64 index) const;
    // -1 when no slide has that name.
    [[nodiscard]] qint64 indexOfSlideNamed(const QString &name) const;
};

using PromoboxCampaignRef = std::shared_ptr<PromoboxCampaign>;
using PromoboxSlidesetRef = std::shared_ptr<PromoboxSlideset>;

class PromoboxData {
public:
    struct Values {
        std::optional<QString> version;
        quint64 bannerDuration = 30;
        quint64 refreshOnlineMinutes = 0;
        quint64 checkOnlineMinutes = 0;
    };
    PromoboxData(QUrl baseUrl, QString jsonName, Values values, QMap<QString, PromoboxCampaignRef> brands,
                 QList<PromoboxCampaignRef> campaigns, QList<PromoboxSlidesetRef> slidesets,
                 const std::optional<QString> &brandName);

    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }
    [[nodiscard]] QString jsonName() const { return m_jsonName; }
    [[nodiscard]] std::optional<QString> version() const { return m_values.version; }
    [[nodiscard]] quint64 bannerDuration() const { return m_values.bannerDuration; }
    [[nodiscard]] quint64 refreshOnlineMinutes() const { return m_values.refreshOnlineMinutes; }
    [[nodiscard]] quint64 checkOnlineMinutes() const { return m_values.checkOnlineMinutes; }
    [[nodiscard]] std::optional<QString> currentBrand() const { return m_currentBrand; }
    [[nodiscard]] const QMap<QString, PromoboxCampaignRef> &brands() const { return m_brands; }
    [[nodiscard]] const QList<PromoboxCampaignRef> &campaigns() const { return m_campaigns; }
    [[nodiscard]] const QList<PromoboxSlidesetRef> &slidesets() const { return m_slidesets; }
    [[nodiscard]] const PromoboxBannerList &bannerList() const { return m_bannerList; }

    // The brand's campaign's banners when it has one, else every campaign's.
    void setupBannerListForBrandName(const std::optional<QString> &brandName);
    [[nodiscard]] PromoboxSlideList slideList() const;
    [[nodiscard]] PromoboxSlideList allSlides() const;
    [[nodiscard]] PromoboxBannerList allBanners() const;
    [[nodiscard]] PromoboxSlidesetRef slidesetNamed(const QString &name) const;
    [[nodiscard]] PromoboxSlidesetRef onboardingSlideset() const;
    [[nodiscard]] bool hasLoadableBanner() const;
    // False without a base URL.
    [[nodiscard]] bool baseUrlMatches(const QUrl &url) const;

private:
    QUrl m_baseUrl;
    QString m_jsonName;
    Values m_values;
    QMap<QString, PromoboxCampaignRef> m_brands;
    QList<PromoboxCampaignRef> m_campaigns;
    QList<PromoboxSlidesetRef> m_slidesets;
    std::optional<QString> m_currentBrand;
    PromoboxBannerList m_bannerList;
};
