/*
 * Reads loosely typed stored values as booleans and integers, and runs the first-launch and
 * migration operations on the shared stores. The header's templates rely on both readers: a
 * missing schema version reads as 0 here, which is below the current version and so triggers the
 * migration.
 */
#include "NSUserDefaults_CVLEnhancements.h"

#include "CloudKeyValueStore.h"
#include "UserDefaults.h"

#include <QTimeZone>

namespace NSUserDefaults_CVLEnhancements {

bool boolValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = value.toString();
        qsizetype i = 0;
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
            ++i;
        // Skipping zeros lets the first other character decide: "-007" stops at 7 and is true,
        // "000" runs out and is false.
        while (i < s.size() && s.at(i) == QLatin1Char('0'))
            ++i;
        if (i >= s.size())
            return false;
        const char16_t c = s.at(i).unicode();
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
        return value.canConvert<qint64>() && value.toLongLong() != 0;
    }
}

qint64 integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Converting a double outside the range of qint64 is undefined in C++. The negated test
        // also catches NaN, which fails both comparisons.
        if (!(d > -9.2e18 && d < 9.2e18))
            return 0;
        return qint64(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const QString s = value.toString().trimmed();
        const qint64 v = s.toLongLong(&ok);
        if (ok)
            return v;
        // The platform reads the leading number of a text and ignores the rest.
        qsizetype end = 0;
        if (end < s.size() && (s.at(end) == QLatin1Char('-') || s.at(end) == QLatin1Char('+')))
            ++end;
        while (end < s.size() && s.at(end).isDigit())
            ++end;
        // "12 songs" gives 12. No leading digits, or too many for 64 bits, give 0.
        return s.left(end).toLongLong();
    }
    default:
        return value.canConvert<qint64>() ? value.toLongLong() : 0;
    }
}

QDateTime dateOfFirstLaunch(pf::CloudKeyValueStore &store)
{
    const QVariant stored = store.objectForKey(kDateOfFirstLaunchKey);
    // A value of another type or an invalid date counts as missing and is overwritten below.
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        return stored.toDateTime();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store.setObject(now, kDateOfFirstLaunchKey);
    return now;
}

void performNSUserDefaultMigrations()
{
    performNSUserDefaultMigrations(*pf::UserDefaults::standardUserDefaults());
}

QDateTime dateOfFirstLaunch()
{
    return dateOfFirstLaunch(*pf::CloudKeyValueStore::defaultStore());
}

} // namespace NSUserDefaults_CVLEnhancements
