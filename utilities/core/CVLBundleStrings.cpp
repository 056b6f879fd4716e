/*
 * Looks up texts by key, table and language, and fills placeholders in them. A look-up goes from
 * the preferred languages to "<lang>/<table>" ids and on to the entries of each table; these
 * stages are worked out on first use and kept in one shared State. Functions that touch the State
 * from outside take its mutex, while the helpers ending in Locked expect it to be held. Both
 * setters drop what their change makes stale; formatWithTexts uses no State at all.
 */
#include "CVLBundleStrings.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <mutex>
#include <optional>

namespace CVLBundleStrings {
namespace {

const QString kDevelopmentLanguage = QStringLiteral("en");

// The mutex is not recursive, so code that holds it must call the Locked helpers and not the
// public functions, which would lock it a second time.
struct State {
    std::mutex mutex;
    QString directory;                              // empty: resources
    QStringList languages;                          // empty: system
    QHash<QString, QHash<QString, QString>> tables; // "<lang>/<table>" -> entries
    // True once a read was tried, even if the file was missing, so a failed read is not repeated
    // for each look-up.
    QHash<QString, bool> loaded;
    // The folder's listing, read once: every look-up asks for it, and a song
    // with thousands of marks makes thousands of look-ups.
    std::optional<QStringList> localizations;
    // The languages to look in, worked out for the default locale it names:
    // asking the system for its languages reads the environment, and a song
    // with thousands of marks asks once per mark.
    std::optional<QStringList> preferred;
    QLocale preferredFor;
    // "<lang>/<table>" of each preferred language, by table, for the
    // languages named in idsFor.
    QHash<QString, QStringList> ids;
    QStringList idsFor;
};

State &state()
{
    static State s;
    return s;
}

QString rootLocked(const State &s)
{
    return s.directory.isEmpty() ? QStringLiteral(":/localization") : s.directory;
}

QStringList localizationsLocked(State &s)
{
    if (!s.localizations)
        s.localizations = QDir(rootLocked(s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return *s.localizations;
}

// "en-GB" and "en_GB" name the same localization.
QString normalized(QString language)
{
    return language.replace(QLatin1Char('-'), QLatin1Char('_'));
}

QStringList preferredLocked(State &s)
{
    // A list set by setPreferredLanguages does not depend on the locale; one from the system is
    // worked out anew once the default QLocale has changed.
    if (s.preferred && (!s.languages.isEmpty() || s.preferredFor == QLocale()))
        return *s.preferred;
    const QStringList available = localizationsLocked(s);
    const QStringList wanted = s.languages.isEmpty() ? QLocale().uiLanguages() : s.languages;
    QStringList result;
    auto add = [&](const QString &l) {
        if (!result.contains(l))
            result.append(l);
    };
    for (const QString &w : wanted) {
        const QString lang = normalized(w);
        if (available.contains(lang)) {
            add(lang);
            continue;
        }
        // Falls back to the bare language: with only "de" and "en" available, "de-AT", "de-CH",
        // "en-GB" give "de", "en", as add drops the repeat. Steps between are not tried, so
        // "zh_Hant_TW" goes straight to "zh".
        const QString base = lang.section(QLatin1Char('_'), 0, 0);
        if (available.contains(base))
            add(base);
    }
    if (result.isEmpty())
        result.append(kDevelopmentLanguage);
    s.preferred = result;
    s.preferredFor = QLocale();
    return result;
}

// The reference points into s.ids and holds until that hash next changes; localizedString may loop
// over it because tableLocked touches only tables and loaded.
const QStringList &idsLocked(State &s, const QString &table)
{
    const QStringList languages = preferredLocked(s);
    if (languages != s.idsFor) {
        s.ids.clear();
        s.idsFor = languages;
    }
    auto it = s.ids.constFind(table);
    if (it == s.ids.constEnd()) {
        QStringList ids;
        for (const QString &language : languages)
            ids.append(language + QLatin1Char('/') + table);
        it = s.ids.insert(table, ids);
    }
    return *it;
}

const QHash<QString, QString> &tableLocked(State &s, const QString &id)
{
    if (!s.loaded.value(id)) {
        s.loaded.insert(id, true);
        QHash<QString, QString> entries;
        QFile file(rootLocked(s) + QLatin1Char('/') + id + QStringLiteral(".json"));
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it.value().isString())
                    entries.insert(it.key(), it.value().toString());
            }
        }
        s.tables.insert(id, entries);
    }
    return s.tables[id];
}

} // namespace

QString localizedString(const QString &key, const QString &value, const QString &table)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    for (const QString &id : idsLocked(s, table)) {
        const auto &entries = tableLocked(s, id);
        const auto it = entries.constFind(key);
        if (it != entries.constEnd())
            return *it;
    }
    return value;
}

QStringList localizations()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return localizationsLocked(s);
}

QStringList preferredLocalizations()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return preferredLocked(s);
}

void setTablesDirectory(const QString &directory)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.directory = directory;
    s.tables.clear();
    s.loaded.clear();
    s.localizations.reset();
    // The ids can stay: they name language and table without the folder, and idsLocked drops them
    // if the languages change.
    s.preferred.reset();
}

void setPreferredLanguages(const QStringList &languages)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.languages = languages;
    s.preferred.reset();
}

// Walks the format once and never rescans inserted text, so a "%@" inside an argument stays as it
// is. With arguments A and B, "%2$@-%@-%@-%@" gives "B-A-B-": positional placeholders do not
// advance next, and a missing argument becomes nothing.
QString formatWithTexts(const QString &format, const QStringList &arguments)
{
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out.append(c);
            continue;
        }
        const QChar d = format.at(i + 1);
        if (d == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
        } else if (d == QLatin1Char('@')) {
            out.append(next < arguments.size() ? arguments.at(next) : QString());
            ++next;
            ++i;
        } else {
            // A positional placeholder "%<n>$@"; anything else stays as written.
            qsizetype j = i + 1;
            int position = 0;
            // The limit keeps position from overflowing: "%12345$@" stops after 1234, finds "5"
            // where "$" would have to be, and is copied as written.
            while (j < format.size() && format.at(j).isDigit() && position < 1000)
                position = position * 10 + format.at(j++).digitValue();
            if (j + 1 < format.size() && j > i + 1 && format.at(j) == QLatin1Char('$') &&
                format.at(j + 1) == QLatin1Char('@')) {
                if (position >= 1 && position <= arguments.size())
                    out.append(arguments.at(position - 1));
                i = j + 1;
            } else {
                out.append(c);
            }
        }
    }
    return out;
}

} // namespace CVLBundleStrings
