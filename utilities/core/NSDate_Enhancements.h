#pragma once
// Date texts and calendar comparisons in the user's time zone and calendar.
#include <QDateTime>
#include <QString>

namespace NSDate_Enhancements {

QString localTimeString(const QDateTime &self); // "yyyy-MM-dd HH:mm:ss"
QString localDateString(const QDateTime &self); // "yyyy-MM-dd"

bool isSameMonthAs(const QDateTime &self, const QDateTime &other);
// Same year, month and week of the month: two days of one calendar week that lie
// in different months are not in the same week.
bool isSameWeekAs(const QDateTime &self, const QDateTime &other);
bool isSameDayAs(const QDateTime &self, const QDateTime &other);
bool isSameHourAs(const QDateTime &self, const QDateTime &other);
bool isCurrentMonth(const QDateTime &self);
bool isCurrentWeek(const QDateTime &self);
bool isCurrentDay(const QDateTime &self);
bool isCurrentHour(const QDateTime &self);

// The week of the month (1-based) with weeks starting on `firstDayOfWeek`.
int weekOfMonth(const QDate &date, Qt::DayOfWeek firstDayOfWeek);

} // namespace NSDate_Enhancements
