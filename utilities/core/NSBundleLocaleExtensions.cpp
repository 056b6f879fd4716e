/*
 * Cuts the first preferred localization to two characters, so "en-GB" gives "en", and tests that
 * code for English, minding letter case.
 */
#include "NSBundleLocaleExtensions.h"

#include "CVLBundleStrings.h"

namespace NSBundleLocaleExtensions {

QString preferredLocaleCode()
{
    const QStringList preferred = CVLBundleStrings::preferredLocalizations();
    if (preferred.isEmpty() || preferred.first().size() < 2)
        return QString();
    return preferred.first().left(2);
}

bool isEnglishLocale()
{
    return preferredLocaleCode() == QLatin1String("en");
}

} // namespace NSBundleLocaleExtensions
