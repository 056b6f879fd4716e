/*
 * Reduces the first preferred localization to its leading two characters; with none available the
 * code is null and the English test fails.
 */
#include "NSBundle_LocaleExtensions.h"

#include "CVLBundleStrings.h"

namespace NSBundle_LocaleExtensions {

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

} // namespace NSBundle_LocaleExtensions
