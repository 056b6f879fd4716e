/*
 * Checks a loaded feed in steps and notes what it finds instead of stopping at the first fault.
 * The minimum check looks at the data in memory; the full check runs it first, because it starts
 * the message list, then adds the default banners and a request for each remote page.
 */
#include "PromoboxValidator.h"

#include "PromoboxFetch.h"

void PromoboxValidator::addMessage(const QString &message)
{
    if (m_errorMessages)
        m_errorMessages->append(message);
}

bool PromoboxValidator::validateMinimum(const PromoboxData &data)
{
    m_errorMessages = QStringList();
    bool valid = true;
    bool banners = false;
    for (const PromoboxCampaignRef &campaign : data.campaigns())
        banners = banners || !campaign->banners.isEmpty();
    if (!data.version()) {
        addMessage(QStringLiteral("Version not found."));
        valid = false;
    }
    if (!banners) {
        addMessage(QStringLiteral("No banners found."));
        valid = false;
    }
    // One onboarding slideset with slides settles this last point, but the result still carries
    // the earlier ones: with the version missing, it returns false here too.
    for (const PromoboxSlidesetRef &slideset : data.slidesets())
        if (slideset->isOnboarding() && slideset->slides && !slideset->slides->isEmpty())
            return valid;
    addMessage(QStringLiteral("Onboarding slides not found."));
    return false;
}

bool PromoboxValidator::debugValidateFull(const PromoboxData &data)
{
    bool valid = validateMinimum(data);
    for (const PromoboxCampaignRef &brand : data.brands()) {
        const auto defaults = brand->debugAllDefaultBanners();
        if (!defaults || defaults->isEmpty()) {
            addMessage(QStringLiteral("No default banners defined for brand: %1").arg(brand->name));
            valid = false;
        }
    }
    if (!validateBannersAndSlidesExist(data))
        valid = false;
    return valid;
}

bool PromoboxValidator::validateBannersAndSlidesExist(const PromoboxData &data)
{
    bool valid = true;
    for (const auto &banner : data.allBanners()) {
        // An empty address is reported by name and not requested.
        if (banner->url().isEmpty()) {
            addMessage(QStringLiteral("banner '%1' not found").arg(banner->name()));
            valid = false;
        } else if (!validateUrl(banner->url(), banner->name())) {
            valid = false;
        }
    }
    for (const auto &slide : data.allSlides()) {
        if (slide->url().isEmpty()) {
            addMessage(QStringLiteral("slide '%1' not found").arg(slide->name()));
            valid = false;
        } else if (!validateUrl(slide->url(), slide->name())) {
            valid = false;
        }
    }
    return valid;
}

bool PromoboxValidator::validateUrl(const QUrl &url, const QString &name)
{
    int status = 0;
    // A file has no HTTP status, so 200 and 404 stand in and share the test below.
    if (PromoboxFetch::isLocal(url))
        status = PromoboxFetch::localExists(url) ? 200 : 404;
    else
        status = PromoboxFetch::get(url, 0, false).status;
    // No answer is status 0 and fails; so does a final 304, since only 200 to 299 pass.
    const bool passed = status >= 200 && status <= 299;
    QString line = QStringLiteral("status = %1, name = %2,    url = %3").arg(status).arg(name, url.toString());
    if (!passed)
        line += QStringLiteral(" --- Failed ---");
    addMessage(line);
    return passed;
}
