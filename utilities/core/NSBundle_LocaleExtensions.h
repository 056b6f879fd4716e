#pragma once
// The language the program shows its texts in.
#include <QString>

namespace NSBundle_LocaleExtensions {

// The first two characters of the first preferred localization; null when shorter.
QString preferredLocaleCode();
bool isEnglishLocale();

} // namespace NSBundle_LocaleExtensions
