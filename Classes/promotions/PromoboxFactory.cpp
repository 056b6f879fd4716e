/*
 * Turns a JSON promotion feed into PromoboxData, read either from a server folder or from the copy
 * in the app's resources. createForBrandName runs the whole path: it forms the feed's address,
 * reads and parses the bytes, builds brands, campaigns and slidesets, and hands them over with the
 * brand name. Whether m_baseUrl is set decides between server and resources at each step that
 * forms an address. Unsuitable entries are dropped one by one, while a feed that can't be read or
 * parsed gives null with a message.
 */
#include "PromoboxFactory.h"

#include "CVLBundleStrings.h"
#include "PromoboxFetch.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace promoboxfactory {

// The 32-bit signed value of a number or numeric text, fractions cut off,
// kept as the unsigned 64-bit value the model stores.
quint64 integerValue(const QJsonObject &object, const char *key, quint64 fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    double number = 0;
    // Only an absent key takes the fallback. A JSON null, a boolean or text that is no number
    // counts as 0, and " 12.9 " becomes 12.
    if (value.isUndefined())
        return fallback;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isString())
        number = value.toString().trimmed().toDouble();
    // Text can parse to infinity or NaN, which could not be converted to an integer below.
    if (!std::isfinite(number))
        number = 0;
    // Large values stop at 2147483647. The lower bound only keeps the conversion to 64 bits
    // defined; after it the low 32 bits are taken and sign-extended. So -1 is stored as
    // 18446744073709551615, and users of the value have to bound it themselves.
    number = std::clamp(number, double(std::numeric_limits<qint64>::min()), double(std::numeric_limits<qint32>::max()));
    const auto whole = static_cast<qint32>(static_cast<qint64>(number) & 0xffffffff);
    return static_cast<quint64>(static_cast<qint64>(whole));
}

// A text at the key, the default when absent; none when it is of another kind.
std::optional<QString> textValue(const QJsonObject &object, const char *key, const QString &fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An explicit null counts as absent here, unlike in integerValue. A number or an object gives
    // none, on which the callers drop the whole entry.
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Anything but an array counts as an empty one, so callers can loop without checking the kind.
// Entries past kMaxEntries are ignored, which bounds the work and memory a single list can cost.
QJsonArray arrayOf(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    if (array.size() <= PromoboxFactory::kMaxEntries)
        return array;
    QJsonArray head;
    for (qsizetype i = 0; i < PromoboxFactory::kMaxEntries; ++i)
        head.append(array.at(i));
    return head;
}

} // namespace promoboxfactory

using namespace promoboxfactory;

const QString &PromoboxFactory::inAppFolder()
{
    static const QString folder = QStringLiteral(":/promobox");
    return folder;
}

PromoboxFactory::PromoboxFactory(std::optional<QUrl> baseUrl, QString jsonName)
    : m_baseUrl(std::move(baseUrl)), m_jsonName(std::move(jsonName))
{
    // An empty address means the in-app copy, just like none. Folding both into one state lets the
    // other methods test m_baseUrl alone.
    if (m_baseUrl && m_baseUrl->isEmpty())
        m_baseUrl.reset();
    const QStringList preferred = CVLBundleStrings::preferredLocalizations();
    m_languageCode = languageCodeOf(preferred.isEmpty() ? QStringLiteral("en") : preferred.first());
}

// Names from the feed become folder names in page paths, so a name must stay a single path
// segment. Separators, NUL and ".." anywhere are refused, which also rules out a name like "a..b".
bool PromoboxFactory::isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
           !name.contains(QLatin1String(".."));
}

void PromoboxFactory::addMessage(const QString &message)
{
    // The list exists only once createForBrandName has started; earlier messages are dropped.
    if (m_errorMessages)
        m_errorMessages->append(message);
}

QUrl PromoboxFactory::jsonUrl() const
{
    const QString file = QStringLiteral("%1.json").arg(m_jsonName);
    // With the base path "/prod" and the name "feed" the result is "/prod/feed.json". Nothing
    // checks here that the server has it.
    if (m_baseUrl) {
        QUrl url = *m_baseUrl;
        url.setPath(url.path() + (url.path().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + file);
        return url;
    }
    const QString path = inAppFolder() + QLatin1Char('/') + file;
    // QFileInfo takes the ":/" form of a resource path, while a URL needs the "qrc:/" form. A
    // missing resource gives an empty URL.
    return QFileInfo(path).isFile() ? QUrl(QStringLiteral("qrc") + path) : QUrl();
}

// The same choice as in jsonUrl, for the page in the folder basePath. The builders call it only
// for the in-app copy; server pages keep folder and path and form their address when asked.
QUrl PromoboxFactory::resourceUrlFromBasePath(const QString &basePath) const
{
    if (m_baseUrl) {
        QUrl url = *m_baseUrl;
        url.setPath(url.path() + (url.path().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + basePath +
                    QStringLiteral("/index.html"));
        return url;
    }
    const QString path = inAppFolder() + QLatin1Char('/') + basePath + QStringLiteral("/index.html");
    return QFileInfo(path).isFile() ? QUrl(QStringLiteral("qrc") + path) : QUrl();
}

std::shared_ptr<PromoboxData> PromoboxFactory::createForBrandName(const std::optional<QString> &brandName,
                                                                  bool loadAllLanguages)
{
    // Each call starts a fresh list. Success adds a message too, so a null result marks a failure,
    // not a list with entries.
    m_errorMessages = QStringList();
    const QUrl url = jsonUrl();
    const QString shown = url.toString();
    std::optional<QByteArray> bytes;
    // Both ways of reading get the same size limit. The empty URL of a missing in-app feed is kept
    // away from the network read.
    if (PromoboxFetch::isLocal(url))
        bytes = PromoboxFetch::readLocal(url, PromoboxFetch::kFeedBytes);
    else if (!url.isEmpty())
        bytes = PromoboxFetch::get(url, PromoboxFetch::kFeedBytes, true).body;
    if (!bytes) {
        addMessage(QStringLiteral("Can not find json file: %1").arg(shown));
        return nullptr;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        addMessage(QStringLiteral("Could not parse json: %1").arg(shown));
        return nullptr;
    }
    const QJsonObject feed = document.object();
    PromoboxData::Values values;
    // A version that is not text is left out instead of being converted.
    if (const QJsonValue version = feed.value(QLatin1String("version")); version.isString())
        values.version = version.toString();
    values.bannerDuration = integerValue(feed, "banner-duration", 30);
    values.refreshOnlineMinutes = integerValue(feed, "refresh-online-minutes", 0);
    values.checkOnlineMinutes = integerValue(feed, "check-online-minutes", 0);
    auto brands = buildBrandsFrom(feed, loadAllLanguages);
    auto campaigns = buildCampaignsFrom(feed, loadAllLanguages);
    auto slidesets = buildSlidesetsFrom(feed, loadAllLanguages);
    addMessage(QStringLiteral("Loaded jsonUrl: %1").arg(shown));
    // The in-app copy is handed over with an empty base URL, by which Promobox::isInAppPromobox
    // recognizes it.
    return std::make_shared<PromoboxData>(m_baseUrl.value_or(QUrl()), m_jsonName, values, std::move(brands),
                                          std::move(campaigns), std::move(slidesets), brandName);
}

QMap<QString, PromoboxCampaignRef> PromoboxFactory::buildBrandsFrom(const QJsonObject &feed, bool loadAllBanners) const
{
    QMap<QString, PromoboxCampaignRef> brands;
    for (const QJsonValue &entry : arrayOf(feed.value(QLatin1String("brands"))))
        if (entry.isObject())
            if (auto campaign = buildCampaignFrom(entry.toObject(), QStringLiteral("brands"), loadAllBanners))
                brands.insert(campaign->name, campaign);
    return brands;
}

// Keeps the feed's order and also campaigns with equal names, as the banner list is made by
// joining them in this order.
QList<PromoboxCampaignRef> PromoboxFactory::buildCampaignsFrom(const QJsonObject &feed, bool loadAllBanners) const
{
    QList<PromoboxCampaignRef> campaigns;
    for (const QJsonValue &entry : arrayOf(feed.value(QLatin1String("campaigns"))))
        if (entry.isObject())
            if (auto campaign = buildCampaignFrom(entry.toObject(), QStringLiteral("campaigns"), loadAllBanners))
                campaigns << campaign;
    return campaigns;
}

PromoboxCampaignRef PromoboxFactory::buildCampaignFrom(const QJsonObject &object, const QString &rootName,
                                                       bool loadAllBanners) const
{
    const auto name = textValue(object, "name", QStringLiteral("Unnamed Campaign"));
    // The name becomes a folder in every page path, so a campaign without a usable one is dropped
    // with all its banners.
    if (!name || !isPlainName(*name))
        return nullptr;
    auto campaign = std::make_shared<PromoboxCampaign>();
    // Root name and name must be set before the banners are built, because buildBannersFrom reads
    // both from the campaign.
    campaign->rootName = rootName;
    campaign->name = *name;
    campaign->share = integerValue(object, "share", 0);
    campaign->banners = buildBannersFrom(getLocalizedJsonArrayFrom(object, QStringLiteral("banners")), *campaign);
    if (loadAllBanners)
        campaign->debugAllBannersByLanguage = buildBannersByLanguageFrom(object, *campaign);
    return campaign;
}

PromoboxBannerList PromoboxFactory::buildBannersFrom(const QJsonValue &names, const PromoboxCampaign &campaign) const
{
    PromoboxBannerList banners;
    for (const QJsonValue &entry : arrayOf(names)) {
        const QString name = entry.toString();
        if (!entry.isString() || !isPlainName(name))
            continue;
        auto banner = std::make_shared<PromoboxBanner>();
        banner->setName(name);
        // The banner "spring" of the brand "acme" gets "brands/acme/spring".
        const QString pagePath =
            campaign.rootName + QLatin1Char('/') + campaign.name + QLatin1Char('/') + banner->name();
        // Server pages only store the folder and path. In-app pages are looked up at once; one
        // that is missing stays in the list with an empty address.
        if (m_baseUrl)
            banner->setPage(*m_baseUrl, pagePath);
        else
            banner->setUrl(resourceUrlFromBasePath(pagePath));
        banners << banner;
    }
    return banners;
}

// Makes new banner objects even for names already in the campaign's own list, so a didLoad flag
// changed on one leaves its counterpart alone.
QMap<QString, PromoboxBannerList> PromoboxFactory::buildBannersByLanguageFrom(const QJsonObject &object,
                                                                              const PromoboxCampaign &campaign) const
{
    QMap<QString, PromoboxBannerList> byLanguage;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() == QLatin1String("banners") || it.key().startsWith(QLatin1String("banners-")))
            byLanguage.insert(it.key(), buildBannersFrom(it.value(), campaign));
    return byLanguage;
}

QJsonValue PromoboxFactory::getLocalizedJsonArrayFrom(const QJsonObject &object, const QString &baseKey) const
{
    const QString localized = QStringLiteral("%1-%2").arg(baseKey, m_languageCode);
    // The presence of the key decides, not its content. With the language code "de", an empty
    // "banners-de" yields no banners although "banners" has some.
    if (object.contains(localized))
        return object.value(localized);
    return object.value(baseKey);
}

QList<PromoboxSlidesetRef> PromoboxFactory::buildSlidesetsFrom(const QJsonObject &feed, bool loadAllSlides) const
{
    QList<PromoboxSlidesetRef> slidesets;
    for (const QJsonValue &entry : arrayOf(feed.value(QLatin1String("slidesets")))) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        const auto name = textValue(object, "name", QStringLiteral("Unnamed Slideset"));
        const auto type = textValue(object, "type", QStringLiteral("tip"));
        const auto device = textValue(object, "device", QStringLiteral("all"));
        // A type or device that is not text drops the slideset too, but only the name has to be a
        // plain folder name.
        if (!name || !type || !device || !isPlainName(*name))
            continue;
        auto slideset = std::make_shared<PromoboxSlideset>();
        // Name and device must be set before the steps below: slide paths use the name, and the
        // device decides whether the slideset is kept.
        slideset->name = *name;
        slideset->type = *type;
        slideset->device = *device;
        if (loadAllSlides)
            slideset->allSlidesByLanguage = buildSlidesByLanguageFrom(object, *slideset);
        if (slideset->isForCurrentDevice()) {
            slideset->slides = buildSlidesFrom(getLocalizedJsonArrayFrom(object, QStringLiteral("slides")), *slideset);
            slidesets << slideset;
        } else if (loadAllSlides) {
            // With all languages loaded, slidesets of other devices are kept as well, with their
            // slides left at none. Otherwise they are dropped.
            slidesets << slideset;
        }
    }
    return slidesets;
}

PromoboxSlideList PromoboxFactory::buildSlidesFrom(const QJsonValue &names, const PromoboxSlideset &slideset) const
{
    PromoboxSlideList slides;
    for (const QJsonValue &entry : arrayOf(names)) {
        if (!entry.isString() || !isPlainName(entry.toString()))
            continue;
        auto slide = std::make_shared<PromoboxSlide>();
        slide->setName(entry.toString());
        // Slidesets have one fixed root folder, so the slide "intro" of "welcome" gets
        // "slidesets/welcome/intro".
        const QString pagePath = QStringLiteral("slidesets/") + slideset.name + QLatin1Char('/') + slide->name();
        if (m_baseUrl)
            slide->setPage(*m_baseUrl, pagePath);
        else
            slide->setUrl(resourceUrlFromBasePath(pagePath));
        slides << slide;
    }
    return slides;
}

QMap<QString, PromoboxSlideList> PromoboxFactory::buildSlidesByLanguageFrom(const QJsonObject &object,
                                                                            const PromoboxSlideset &slideset) const
{
    QMap<QString, PromoboxSlideList> byLanguage;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() == QLatin1String("slides") || it.key().startsWith(QLatin1String("slides-")))
            byLanguage.insert(it.key(), buildSlidesFrom(it.value(), slideset));
    return byLanguage;
}
