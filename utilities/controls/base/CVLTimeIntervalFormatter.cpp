/*
 * Turns seconds into clock-like text and parses such text back into seconds. Display and editing
 * text both come from simpleStringForTimeValue and differ only in the seconds unit. Each
 * formatting call first stores its finite time in m_lastFormattedTime, and getObjectValue falls
 * back to that time for an empty or refused entry, so what was formatted last decides what an
 * empty entry means. Writer and parser share the day string and the decimal string, so changing
 * either affects both directions.
 */
#include "CVLTimeIntervalFormatter.h"

#include "CVLBundleStrings.h"
#include "CVLNumberScanner.h"

#include <cmath>
#include <limits>

namespace {

QString localized(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// On refusal `out` keeps its old value, so callers have to test the result before using it.
bool isNumber(const QVariant &value, double &out)
{
    if (!CVLIsNumberValue(value))
        return false;
    out = value.toDouble();
    return true;
}

} // namespace

const pf::KeyTable &CVLTimeIntervalFormatter::classKeyTable()
{
    // Built once, on first use, on top of the base class's keys. "secondsFormat" has a getter
    // only, because setPrecision derives it and a separate write could make the two disagree.
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLFormatter::classKeyTable())
            .add("precision", &CVLTimeIntervalFormatter::precision, &CVLTimeIntervalFormatter::setPrecision)
            .add("secondsFormat", &CVLTimeIntervalFormatter::secondsFormat)
            .add("showZeroMinutes", &CVLTimeIntervalFormatter::showZeroMinutes,
                 &CVLTimeIntervalFormatter::setShowZeroMinutes)
            .add("showZeroHours", &CVLTimeIntervalFormatter::showZeroHours, &CVLTimeIntervalFormatter::setShowZeroHours)
            .add("showZeroDays", &CVLTimeIntervalFormatter::showZeroDays, &CVLTimeIntervalFormatter::setShowZeroDays)
            .add("showSecondsWhenDaysVisible", &CVLTimeIntervalFormatter::showSecondsWhenDaysVisible,
                 &CVLTimeIntervalFormatter::setShowSecondsWhenDaysVisible)
            .add("showAsNegative", &CVLTimeIntervalFormatter::showAsNegative,
                 &CVLTimeIntervalFormatter::setShowAsNegative)
            .add("dayString", &CVLTimeIntervalFormatter::dayString, &CVLTimeIntervalFormatter::setDayString)
            .add("secondsUnit", &CVLTimeIntervalFormatter::secondsUnit, &CVLTimeIntervalFormatter::setSecondsUnit)
            .add("decimalString", &CVLTimeIntervalFormatter::decimalString, &CVLTimeIntervalFormatter::setDecimalString)
            .add("rangeCheck", &CVLTimeIntervalFormatter::rangeCheck, &CVLTimeIntervalFormatter::setRangeCheck)
            .add("lastFormattedTime", &CVLTimeIntervalFormatter::lastFormattedTime,
                 &CVLTimeIntervalFormatter::setLastFormattedTime);
    return table;
}

CVLTimeIntervalFormatter::CVLTimeIntervalFormatter()
    : m_dayString(localized(QStringLiteral("d"))), m_secondsUnit(localized(QStringLiteral("s"))),
      m_decimalString(CVLNumberScanner::userDecimalSeparator())
{
    // Goes through the setter because that also builds the seconds format matching the precision.
    setPrecision(0);
}

// Three decimals and forced minutes: 5.25 reads 00:05.250 with a point as decimal string.
std::shared_ptr<CVLTimeIntervalFormatter> CVLTimeIntervalFormatter::marksAndPlayback()
{
    auto formatter = std::make_shared<CVLTimeIntervalFormatter>();
    formatter->setPrecision(3);
    formatter->setShowZeroMinutes(true);
    return formatter;
}

std::shared_ptr<CVLTimeIntervalFormatter> CVLTimeIntervalFormatter::withTenths()
{
    auto formatter = std::make_shared<CVLTimeIntervalFormatter>();
    formatter->setPrecision(1);
    return formatter;
}

void CVLTimeIntervalFormatter::setPrecision(quint64 precision)
{
    m_precision = precision;
    // A precision of 3 gives "%1.3f". The result is a printf format for asprintf, not a
    // QString::arg pattern.
    m_secondsFormat = QStringLiteral("%1.") + QString::number(precision) + QStringLiteral("f");
}

// An empty entry gives the last shown time back, so a time without text is
// never remembered.
void CVLTimeIntervalFormatter::remember(double seconds) const
{
    if (std::isfinite(seconds))
        m_lastFormattedTime = seconds;
}

QString CVLTimeIntervalFormatter::stringForTimeInterval(double seconds, bool showAsNegative)
{
    remember(seconds);
    return simpleStringForTimeValue(seconds, true, showAsNegative);
}

QString CVLTimeIntervalFormatter::stringForTimeInterval(double seconds)
{
    return stringForTimeInterval(seconds, m_showAsNegative);
}

// A value that is not a number gives empty text and leaves the remembered time alone.
QString CVLTimeIntervalFormatter::stringForObjectValue(const QVariant &value) const
{
    double seconds = 0;
    if (!isNumber(value, seconds))
        return {};
    remember(seconds);
    return simpleStringForTimeValue(seconds, true, m_showAsNegative);
}

// Leaves out the seconds unit, because getObjectValue takes only numbers, the day string and
// colons, and would refuse a trailing unit.
QString CVLTimeIntervalFormatter::editingStringForObjectValue(const QVariant &value) const
{
    double seconds = 0;
    if (!isNumber(value, seconds))
        return {};
    remember(seconds);
    return simpleStringForTimeValue(seconds, false, m_showAsNegative);
}

// Works on the magnitude and builds the text from right to left: seconds first, then minutes,
// hours and days in front as the size or the show-zero flags demand, and the sign last. With no
// decimals and nothing forced, 3725 gives "5", padded to "05", then "02:05", then "1:02:05".
QString CVLTimeIntervalFormatter::simpleStringForTimeValue(double t, bool showUnits, bool showAsNegative) const
{
    if (!std::isfinite(t))
        return {};
    double a = std::fabs(t);
    // The flags cascade: forcing days also forces hours, and forcing hours also forces minutes, so
    // no unit is missing in the middle.
    const bool forceMinutes = m_showZeroMinutes || m_showZeroHours || m_showZeroDays;
    const bool forceHours = m_showZeroHours || m_showZeroDays;
    const double days = a / 86400.0;
    QString secondsText;
    // With seconds hidden the time is rounded to whole minutes before it is split, so 86430
    // becomes 86460 and reads as one day and 00:01. The seconds text stays empty, which also drops
    // its colon below.
    if (days >= 1 && !m_showSecondsWhenDaysVisible) {
        a = std::round(a / 60.0) * 60.0;
    } else {
        // A fraction that the shown decimals round up to a whole minute
        // carries into the minutes (59.96 s in tenths is 1:00.0, not 60.0).
        if (m_precision > 0 && m_precision < 16) {
            const double scale = std::pow(10.0, double(m_precision));
            // From 2^53 upward a double has no fraction left to round, so such products are left
            // as they are.
            if (a * scale < 9007199254740992.0)
                a = std::round(a * scale) / scale;
        }
        const double s = std::fmod(a, 60.0);
        // Without decimals the seconds are floored, so 59.9 shows 59; printf's own rounding would
        // give 60. QString::asprintf writes a point whatever the locale, hence the replacement
        // that follows.
        secondsText = QString::asprintf(m_secondsFormat.toLatin1().constData(), m_precision == 0 ? std::floor(s) : s);
        if (m_decimalString != QLatin1String("."))
            secondsText.replace(QLatin1Char('.'), m_decimalString);
    }
    const QString sign = (t < 0 || showAsNegative) ? QStringLiteral("-") : QString();
    if (!forceMinutes && a < 60)
        return sign + secondsText + (showUnits ? m_secondsUnit : QString());
    // Behind minutes the seconds need two digits: "5" becomes "05" and "5.2" becomes "05.2", while
    // "15.2" stays.
    if (secondsText.size() == 1 || (!m_decimalString.isEmpty() && secondsText.indexOf(m_decimalString) == 1))
        secondsText.prepend(QLatin1Char('0'));
    // Whole hours are taken off first. Two digits are used only when forced or when hours stand in
    // front, so 75 seconds start with "1:" and 3675 seconds have "01:" after the hour.
    const int minutes = int(std::fmod(a, 3600.0) / 60.0);
    QString text = QString::asprintf((forceMinutes || a >= 3600) ? "%02d" : "%1d", minutes) +
                   (secondsText.isEmpty() ? QString() : QStringLiteral(":")) + secondsText;
    if (forceHours || a >= 3600) {
        const int hours = int(std::fmod(a, 86400.0) / 3600.0);
        text = QString::asprintf((forceHours || a >= 86400) ? "%02d:" : "%1d:", hours) + text;
    }
    if (days >= 1 || m_showZeroDays)
        text = QString::asprintf("%1.0f", std::trunc(a / 86400.0)) + m_dayString + QLatin1Char(' ') + text;
    return sign + text;
}

QString CVLTimeIntervalFormatter::timeErrorText()
{
    return localized(QStringLiteral(
        "Could not understand the entered time value. Use a format like: '#d HH:MM:SS.sss' (#d, hours, and "
        "minutes are optional). Examples: 12:30 (twelve minutes 30 seconds); 1:01:01.01 (1 hour, 1 minute, "
        "1.01 "
        "seconds)."));
}

// Reads numbers separated by colons, at most three, or four when the day string follows the first.
// `value` is written on refusal too, with the last shown time, so callers must go by the returned
// flag; `errorText` is touched only on refusal.
bool CVLTimeIntervalFormatter::getObjectValue(QVariant &value, const QString &string, QString &errorText) const
{
    double result = m_lastFormattedTime;
    bool ok = true;
    bool notFinite = false;
    const QString trimmed = string.trimmed();
    if (!trimmed.isEmpty()) {
        CVLNumberScanner scanner(trimmed, m_decimalString);
        double numbers[4] = {};
        int count = 0;
        bool dayRead = false;
        for (;;) {
            // Before the end test, so a separator after the last number allowed fails.
            if ((dayRead && count == 4) || (!dayRead && count > 2)) {
                ok = false;
                break;
            }
            // Also reached after a separator with nothing behind it: a day count alone is a
            // complete entry, and one day gives 86400.
            if (scanner.isAtEnd())
                break;
            double number = 0;
            if (!scanner.scanDouble(number)) {
                ok = false;
                // Separates a number too large for a double from text that is no number, as the
                // two get different messages.
                notFinite = scanner.foundNonFiniteNumber();
                break;
            }
            numbers[count++] = number;
            if (scanner.isAtEnd())
                break;
            if (!dayRead && count == 1 && scanner.scanString(m_dayString)) {
                dayRead = true;
                continue;
            }
            if (!scanner.scanString(QStringLiteral(":"))) {
                ok = false;
                break;
            }
        }
        if (ok && count > 0) {
            // After a day count the numbers are weighted from the left, otherwise from the right.
            // So 2:30 alone is 150 seconds, but behind one day it means 2 hours 30 minutes, and
            // the total is 86400 + 7200 + 1800 = 95400.
            if (dayRead) {
                static constexpr double kFactors[4] = {86400, 3600, 60, 1};
                result = 0;
                for (int i = 0; i < count; ++i)
                    result += numbers[i] * kFactors[i];
            } else {
                static constexpr double kFactors[3] = {1, 60, 3600};
                result = 0;
                for (int i = 0; i < count; ++i)
                    result += numbers[count - 1 - i] * kFactors[i];
            }
            // Finite numbers can still overflow once multiplied and added, as 1e308 hours do. The
            // entry is then refused and the last shown time put back.
            if (!std::isfinite(result)) {
                ok = false;
                notFinite = true;
                result = m_lastFormattedTime;
            }
        }
    }
    // Clamping leaves `ok` alone, so an entry outside the range is accepted and moved to the
    // nearer limit. The fallback time is clamped as well.
    if (m_rangeCheck) {
        if (result > m_range.maximum)
            result = m_range.maximum;
        if (result < m_range.minimum)
            result = m_range.minimum;
    }
    value = result;
    if (!ok)
        errorText = notFinite ? CVLNumericValueErrorText() : timeErrorText();
    return ok;
}
