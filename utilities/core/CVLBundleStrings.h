#pragma once
// The program's localized string tables: one JSON object per table and language,
// shipped as Qt resources under :/localization/<language>/<table>.json.
// A table only needs the entries that differ from the text the caller falls back to.
#include <QString>
#include <QStringList>

namespace CVLBundleStrings {

// The text for `key` in `table` for the first preferred localization that has the
// table and the key; `value` when none has it. The tables are read once and kept.
QString localizedString(const QString &key, const QString &value, const QString &table);

// The languages the program has tables for ("en", "de", "en_GB", …).
QStringList localizations();

// The program's localizations in the order the user prefers them, the development
// language ("en") last when the user prefers none of them.
QStringList preferredLocalizations();

// Reads the tables from `directory` (same layout, without the resource prefix)
// instead of the resources; an empty text returns to the resources. Drops the kept tables.
void setTablesDirectory(const QString &directory);

// Replaces the user's language list (as QLocale::uiLanguages gives it); an empty
// list returns to the system's.
void setPreferredLanguages(const QStringList &languages);

// Fills "%@" (and positional "%1$@") placeholders in order; "%%" gives "%".
QString formatWithTexts(const QString &format, const QStringList &arguments);

} // namespace CVLBundleStrings
