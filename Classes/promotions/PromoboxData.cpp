/*
 * Answers questions about one loaded feed by walking its lists of campaigns, slidesets and pages.
 * The constructor takes over finished lists and then derives the banner list for one brand. That
 * list shares its banner objects with the campaigns, so a didLoad flag cleared through one is seen
 * through the other. A lookup that finds nothing says so with null, none or -1.
 */
#include "PromoboxData.h"

#include "Assert.h"

QUrl PromoboxPage::url() const
{
    if (m_folder.isEmpty())
        return m_url;
    // A folder path "/prod" and a page path "campaigns/a/b" give "/prod/campaigns/a/b/index.html",
    // with or without a slash at the folder's end.
    QUrl url = m_folder;
    const QString path = url.path();
    url.setPath(path + (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + m_pagePath +
                QStringLiteral("/index.html"));
    return url;
}

PromoboxBannerList PromoboxCampaign::debugAllBanners() const
{
    PromoboxBannerList all;
    if (debugAllBannersByLanguage)
        for (const PromoboxBannerList &list : *debugAllBannersByLanguage)
            all += list;
    return all;
}

// None also when the campaign has only localized lists such as "banners-de".
std::optional<PromoboxBannerList> PromoboxCampaign::debugAllDefaultBanners() const
{
    if (!debugAllBannersByLanguage)
        return std::nullopt;
    const auto found = debugAllBannersByLanguage->constFind(QStringLiteral("banners"));
    if (found == debugAllBannersByLanguage->constEnd())
        return std::nullopt;
    return *found;
}

// Unlike a campaign's allBanners, this does not fall back to the current language's list: it is
// empty unless all languages were loaded.
PromoboxSlideList PromoboxSlideset::allSlides() const
{
    PromoboxSlideList all;
    if (allSlidesByLanguage)
        for (const PromoboxSlideList &list : *allSlidesByLanguage)
            all += list;
    return all;
}

bool PromoboxSlideset::isForCurrentDevice() const
{
    const QString lower = device.toLower();
    return lower == QLatin1String("all") || lower == QLatin1String("mac");
}

std::shared_ptr<PromoboxSlide> PromoboxSlideset::slideAtIndex(qint64 index) const
{
    // The slide list is tested first, so the size of an absent list is not read.
    if (!PF_ASSERT(slides && index >= 0 && index < slides->size(), "slide %lld of a slideset of %lld",
                   static_cast<long long>(index), static_cast<long long>(slides ? slides->size() : 0)))
        return nullptr;
    return slides->at(index);
}

qint64 PromoboxSlideset::indexOfSlideNamed(const QString &name) const
{
    if (!slides)
        return -1;
    for (qsizetype i = 0; i < slides->size(); ++i)
        if (slides->at(i)->name() == name)
            return i;
    return -1;
}

PromoboxData::PromoboxData(QUrl baseUrl, QString jsonName, Values values, QMap<QString, PromoboxCampaignRef> brands,
                           QList<PromoboxCampaignRef> campaigns, QList<PromoboxSlidesetRef> slidesets,
                           const std::optional<QString> &brandName)
    : m_baseUrl(std::move(baseUrl)), m_jsonName(std::move(jsonName)), m_values(std::move(values)),
      m_brands(std::move(brands)), m_campaigns(std::move(campaigns)), m_slidesets(std::move(slidesets))
{
    // Reads m_brands and m_campaigns, so it has to follow their initialization.
    setupBannerListForBrandName(brandName);
}

void PromoboxData::setupBannerListForBrandName(const std::optional<QString> &brandName)
{
    // Keeps the name that was asked for, even when the feed has no such brand.
    m_currentBrand = brandName;
    m_bannerList.clear();
    if (brandName) {
        // An unknown name yields a null reference and falls through to the campaigns. A known
        // brand without banners returns here with an empty list.
        if (const auto brand = m_brands.value(*brandName)) {
            m_bannerList = brand->banners;
            return;
        }
    }
    for (const PromoboxCampaignRef &campaign : m_campaigns)
        m_bannerList += campaign->banners;
}

PromoboxSlideList PromoboxData::slideList() const
{
    PromoboxSlideList all;
    for (const PromoboxSlidesetRef &slideset : m_slidesets)
        if (slideset->slides)
            all += *slideset->slides;
    return all;
}

PromoboxSlideList PromoboxData::allSlides() const
{
    PromoboxSlideList all;
    for (const PromoboxSlidesetRef &slideset : m_slidesets)
        all += slideset->allSlides();
    return all;
}

PromoboxBannerList PromoboxData::allBanners() const
{
    PromoboxBannerList all;
    for (const PromoboxCampaignRef &brand : m_brands)
        all += brand->allBanners();
    for (const PromoboxCampaignRef &campaign : m_campaigns)
        all += campaign->allBanners();
    return all;
}

PromoboxSlidesetRef PromoboxData::slidesetNamed(const QString &name) const
{
    // Slidesets of other devices can be in the list when all languages were loaded, hence the
    // device test. The first match wins.
    for (const PromoboxSlidesetRef &slideset : m_slidesets)
        if (slideset->isForCurrentDevice() && slideset->name == name)
            return slideset;
    return nullptr;
}

PromoboxSlidesetRef PromoboxData::onboardingSlideset() const
{
    for (const PromoboxSlidesetRef &slideset : m_slidesets)
        if (slideset->isForCurrentDevice() && slideset->isOnboarding())
            return slideset;
    return nullptr;
}

bool PromoboxData::hasLoadableBanner() const
{
    for (const auto &banner : m_bannerList)
        if (banner->didLoad())
            return true;
    return false;
}

// Compares the encoded text exactly, so "/prod" and "/prod/" differ.
bool PromoboxData::baseUrlMatches(const QUrl &url) const
{
    return !m_baseUrl.isEmpty() && m_baseUrl.toString(QUrl::FullyEncoded) == url.toString(QUrl::FullyEncoded);
}
