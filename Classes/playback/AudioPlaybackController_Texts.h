#pragma once
// Texts of the transport, the loop controls, the trainer and the mark labels:
// looked up in the string catalogue, numbers formatted in the user's locale.
#include "CVLBundleStrings.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace playbacktexts {

// The catalogue text of `key` in the table "Localizable"; `english` (the key
// itself when not given) when no localization has it.
inline QString text(const QString &key, const QString &english = {})
{
    return CVLBundleStrings::localizedString(key, english.isNull() ? key : english, QStringLiteral("Localizable"));
}

// Fills a catalogue format's "%d", "%.Nf" and "%@" in order with the
// arguments, numbers in the user's locale; "%%" gives "%".
inline QString format(const QString &pattern, const QVariantList &arguments)
{
    const QLocale locale;
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != u'%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar d = pattern.at(i + 1);
        if (d == u'%') {
            out += u'%';
            ++i;
        } else if (d == u'@') {
            out += arguments.value(next++).toString();
            ++i;
        } else if (d == u'd') {
            out += locale.toString(arguments.value(next++).toLongLong());
            ++i;
        } else if (d == u'.' && i + 3 < pattern.size() && pattern.at(i + 2).isDigit() && pattern.at(i + 3) == u'f') {
            const int decimals = pattern.at(i + 2).digitValue();
            out += locale.toString(arguments.value(next++).toDouble(), 'f', decimals);
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace playbacktexts
