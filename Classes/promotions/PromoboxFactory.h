#pragma once
// Reads the promotion feed, from a folder on the promotion server or from
// the in-app copy among the program's resources, and builds the data of one
// brand for the user's language. A factory serves one load and then goes.
//
// Names from the feed become folders of page addresses, so a campaign,
// banner, slideset or slide name must be one plain path component (no "/",
// "\", "..", NUL); anything else is skipped, as are entries of the wrong
// JSON kind. Each list is read up to its first 1,000 entries.
#include "PromoboxData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

class PromoboxFactory {
public:
    // Entries read from one list of the feed (brands, campaigns, slidesets,
    // a campaign's banners, a slideset's slides); the rest is left out.
    static constexpr qsizetype kMaxEntries = 1000;

    // From the folder at `baseUrl`; none reads the in-app copy.
    PromoboxFactory(std::optional<QUrl> baseUrl, QString jsonName);
    [[nodiscard]] static PromoboxFactory local(QString jsonName) { return {std::nullopt, std::move(jsonName)}; }

    [[nodiscard]] std::shared_ptr<PromoboxData> createForBrandName(const std::optional<QString> &brandName)
    {
        return createForBrandName(brandName, false);
    }
    // All languages also keep every language's banners and slides and the
    // slidesets of other devices, for checking a feed.
    [[nodiscard]] std::shared_ptr<PromoboxData> createForBrandName(const std::optional<QString> &brandName,
                                                                   bool loadAllLanguages);

    [[nodiscard]] std::optional<QUrl> baseUrl() const { return m_baseUrl; }
    [[nodiscard]] QString jsonName() const { return m_jsonName; }
    [[nodiscard]] QString languageCode() const { return m_languageCode; }
    void setLanguageCode(const QString &code) { m_languageCode = code.left(2); }
    // The last create call's messages; none before the first.
    [[nodiscard]] const std::optional<QStringList> &errorMessages() const { return m_errorMessages; }

    // The feed's address; none when the in-app copy lacks it.
    [[nodiscard]] QUrl jsonUrl() const;
    // A page's address from its path below the feed's folder; none when the
    // in-app copy lacks it.
    [[nodiscard]] QUrl resourceUrlFromBasePath(const QString &basePath) const;

    // The build steps.
    [[nodiscard]] QMap<QString, PromoboxCampaignRef> buildBrandsFrom(const QJsonObject &feed,
                                                                     bool loadAllBanners) const;
    [[nodiscard]] QList<PromoboxCampaignRef> buildCampaignsFrom(const QJsonObject &feed, bool loadAllBanners) const;
    [[nodiscard]] PromoboxCampaignRef buildCampaignFrom(const QJsonObject &object, const QString &rootName,
                                                        bool loadAllBanners) const;
    [[nodiscard]] PromoboxBannerList buildBannersFrom(const QJsonValue &names, const PromoboxCampaign &campaign) const;
    [[nodiscard]] QMap<QString, PromoboxBannerList> buildBannersByLanguageFrom(const QJsonObject &object,
                                                                               const PromoboxCampaign &campaign) const;
    [[nodiscard]] QJsonValue getLocalizedJsonArrayFrom(const QJsonObject &object, const QString &baseKey) const;
    [[nodiscard]] QList<PromoboxSlidesetRef> buildSlidesetsFrom(const QJsonObject &feed, bool loadAllSlides) const;
    [[nodiscard]] PromoboxSlideList buildSlidesFrom(const QJsonValue &names, const PromoboxSlideset &slideset) const;
    [[nodiscard]] QMap<QString, PromoboxSlideList> buildSlidesByLanguageFrom(const QJsonObject &object,
                                                                             const PromoboxSlideset &slideset) const;

    // A localization's language: its first two characters ("pt-BR" → "pt").
    [[nodiscard]] static QString languageCodeOf(const QString &localization) { return localization.left(2); }
    // Whether a feed name may stand as one folder of an address.
    [[nodiscard]] static bool isPlainName(const QString &name);
    // The folder of the in-app copy among the resources.
    static const QString &inAppFolder();

private:
    void addMessage(const QString &message);

    std::optional<QUrl> m_baseUrl;
    QString m_jsonName;
    QString m_languageCode;
    std::optional<QStringList> m_errorMessages;
};
