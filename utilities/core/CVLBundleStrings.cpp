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

struct State {
    std::mutex mutex;
    QString directory; // empty: resources
    QStringList languages; // empty: system
    QHash<QString, QHash<QString, QString>> tables; // "<lang>/<table>" -> entries
    QHash<QString, bool> loaded;
    // The folder's listing, read once: every look-up asks for it, and a song
    // with thousands of marks makes thousands of look-ups.
    std::optional<QStringList> localizations;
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
        const QString base = lang.section(QLatin1Char('_'), 0, 0);
        if (available.contains(base))
            add(base);
    }
    if (result.isEmpty())
        result.append(kDevelopmentLanguage);
    return result;
}

const QHash<QString, QString> &tableLocked(State &s, const QString &language, const QString &table)
{
    const QString id = language + QLatin1Char('/') + table;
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
    for (const QString &language : preferredLocked(s)) {
        const auto &entries = tableLocked(s, language, table);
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
}

void setPreferredLanguages(const QStringList &languages)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.languages = languages;
}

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
            while (j < format.size() && format.at(j).isDigit() && position < 1000)
                position = position * 10 + format.at(j++).digitValue();
            if (j + 1 < format.size() && j > i + 1 && format.at(j) == QLatin1Char('$')
                && format.at(j + 1) == QLatin1Char('@')) {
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
