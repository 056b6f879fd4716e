#pragma once
// The shell's texts: keys of the default string table ("Localizable"), each
// shown as itself when no table translates it.
#include "CVLBundleStrings.h"

#include <QString>
#include <QStringList>

namespace ShellTexts {

inline QString text(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

inline QString text(const char *key)
{
    return text(QString::fromUtf8(key));
}

inline QString format(const QString &format, const QStringList &arguments)
{
    return CVLBundleStrings::formatWithTexts(format, arguments);
}

} // namespace ShellTexts
