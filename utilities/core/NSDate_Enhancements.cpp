/*
 * Formats date-times and compares them by calendar unit. Both sides of a comparison are first
 * converted to local time, so two instants on one UTC day may fall on different days here.
 * Comparisons also check the larger units, and the "current" variants pass the present moment to
 * them.
 */
#include "NSDate_Enhancements.h"

#include <QLocale>

namespace NSDate_Enhancements {
namespace {

QDateTime local(const QDateTime &d)
{
    return d.toLocalTime();
}

} // namespace

QString localTimeString(const QDateTime &self)
{
    return QLocale().toString(local(self), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString localDateString(const QDateTime &self)
{
    return QLocale().toString(local(self), QStringLiteral("yyyy-MM-dd"));
}

int weekOfMonth(const QDate &date, Qt::DayOfWeek firstDayOfWeek)
{
    const QDate first(date.year(), date.month(), 1);
    // Days of the first (partial) week that come before the 1st.
    const int lead = (first.dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
    // With Monday first and the 1st on a Wednesday, `lead` is 2: the 5th gives (4 + 2) / 7 + 1 = 1
    // and the 6th gives 2.
    return (date.day() - 1 + lead) / 7 + 1;
}

bool isSameMonthAs(const QDateTime &self, const QDateTime &other)
{
    const QDate a = local(self).date(), b = local(other).date();
    return a.year() == b.year() && a.month() == b.month();
}

bool isSameWeekAs(const QDateTime &self, const QDateTime &other)
{
    const QDate a = local(self).date(), b = local(other).date();
    // The default locale decides where weeks start, so a Sunday and the following Monday may or
    // may not match.
    const Qt::DayOfWeek first = QLocale().firstDayOfWeek();
    return a.year() == b.year() && a.month() == b.month() && weekOfMonth(a, first) == weekOfMonth(b, first);
}

bool isSameDayAs(const QDateTime &self, const QDateTime &other)
{
    return local(self).date() == local(other).date();
}

bool isSameHourAs(const QDateTime &self, const QDateTime &other)
{
    const QDateTime a = local(self), b = local(other);
    return a.date() == b.date() && a.time().hour() == b.time().hour();
}

bool isCurrentMonth(const QDateTime &self)
{
    return isSameMonthAs(self, QDateTime::currentDateTime());
}

bool isCurrentWeek(const QDateTime &self)
{
    return isSameWeekAs(self, QDateTime::currentDateTime());
}

bool isCurrentDay(const QDateTime &self)
{
    return isSameDayAs(self, QDateTime::currentDateTime());
}

bool isCurrentHour(const QDateTime &self)
{
    return isSameHourAs(self, QDateTime::currentDateTime());
}

} // namespace NSDate_Enhancements
