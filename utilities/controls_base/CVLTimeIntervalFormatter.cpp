/*
 * Turns seconds into text and typed text back into seconds. The display methods remember the value
 * they are given and leave the layout to simpleStringForTimeValue, which rounds first and then
 * chooses the units. getObjectValue splits an entry into numbers with CVLNumberScanner, weights
 * them by position and clamps the sum to the range. The two directions share m_lastFormattedTime:
 * display writes it, and parsing falls back on it when the entry is empty or cannot be read. They
 * also share the day text and decimal separator, so changing either affects both.
 */
#include "CVLTimeIntervalFormatter.h"

#include "CVLBundleStrings.h"
#include "CVLNumberScanner.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

QString localized(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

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
    // The table is built once, on the first call. secondsFormat has a getter only, as it follows
    // from precision, and range is not among the keys added here.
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
    // Called although m_precision is already 0, because it also builds m_secondsFormat, which
    // would otherwise start empty.
    setPrecision(0);
}

std::shared_ptr<CVLTimeIntervalFormatter> CVLTimeIntervalFormatter::marksAndPlayback()
{
    auto formatter = std::make_shared<CVLTimeIntervalFormatter>();
    // With minutes forced, 5 seconds shows as "00:05.000".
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
    // A precision of 3 gives "%1.3f". This string only reports the format; the display prints from
    // m_precision itself.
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

QString CVLTimeIntervalFormatter::stringForObjectValue(const QVariant &value) const
{
    double seconds = 0;
    if (!isNumber(value, seconds))
        return {};
    remember(seconds);
    return simpleStringForTimeValue(seconds, true, m_showAsNegative);
}

QString CVLTimeIntervalFormatter::editingStringForObjectValue(const QVariant &value) const
{
    double seconds = 0;
    if (!isNumber(value, seconds))
        return {};
    remember(seconds);
    // Without units only the text after bare seconds is dropped. The day text stays, since the
    // parser needs it to tell a day count from the other numbers.
    return simpleStringForTimeValue(seconds, false, m_showAsNegative);
}

QString CVLTimeIntervalFormatter::simpleStringForTimeValue(double t, bool showUnits, bool showAsNegative) const
{
    if (!std::isfinite(t))
        return {};
    // The layout works on the absolute value; the sign is put in front once, either for a negative
    // time or because showAsNegative asks for it.
    double a = std::fabs(t);
    // Forcing a unit also forces the smaller ones, so there is no gap between days and minutes.
    const bool forceMinutes = m_showZeroMinutes || m_showZeroHours || m_showZeroDays;
    const bool forceHours = m_showZeroHours || m_showZeroDays;
    const double days = a / 86400.0;
    // The numbers are printed on the stack and the text is allocated once:
    // the time fields ask for a new text at every frame of playback.
    QVarLengthArray<char, 64> seconds;
    qsizetype dot = -1;
    if (days >= 1 && !m_showSecondsWhenDaysVisible) {
        // Half a minute rounds up: 183870 s is 3064.5 minutes, becomes 3065 and shows as "2d
        // 03:05".
        a = std::round(a / 60.0) * 60.0;
    } else {
        // A fraction that the shown decimals round up to a whole minute
        // carries into the minutes (59.96 s in tenths is 1:00.0, not 60.0).
        if (m_precision > 0 && m_precision < 16) {
            const double scale = std::pow(10.0, double(m_precision));
            // From 2^53 on a double holds whole numbers only, so rounding the scaled value could
            // change nothing.
            if (a * scale < 9007199254740992.0)
                a = std::round(a * scale) / scale;
        }
        const double s = std::fmod(a, 60.0);
        // The cap bounds the buffer and keeps the precision within int. The 8 extra places hold
        // two digits, the point and the closing zero with room to spare.
        const int precision = int(std::min<quint64>(m_precision, 4096));
        seconds.resize(qsizetype(precision) + 8);
        // Whole seconds are cut, not rounded: "%1.0f" alone would print 59.7 as 60, while floor
        // keeps it at 59.
        const int length = std::snprintf(seconds.data(), size_t(seconds.size()), "%1.*f", precision,
                                         m_precision == 0 ? std::floor(s) : s);
        // Drops the closing zero that snprintf writes but does not count; a negative result, its
        // sign of failure, leaves the buffer empty.
        seconds.resize(std::clamp<qsizetype>(length, 0, seconds.size() - 1));
        for (qsizetype i = 0; i < seconds.size(); ++i)
            if (seconds[i] == '.')
                dot = i;
    }
    const bool hasSeconds = !seconds.isEmpty();
    // The length as shown, with the point replaced by a separator that may be longer than one
    // character or empty.
    const qsizetype secondsLength = seconds.size() + (dot >= 0 ? m_decimalString.size() - 1 : 0);
    const auto appendSeconds = [&](QString &text) {
        for (qsizetype i = 0; i < seconds.size(); ++i) {
            if (i == dot)
                text += m_decimalString;
            else
                text += QLatin1Char(seconds[i]);
        }
    };
    QString text;
    text.reserve(secondsLength + m_secondsUnit.size() + m_dayString.size() + 40);
    if (t < 0 || showAsNegative)
        text += QLatin1Char('-');
    // Seconds stand alone only in this branch. A time whose seconds were dropped is at least a day
    // long and never gets here.
    if (!forceMinutes && a < 60) {
        appendSeconds(text);
        if (showUnits)
            text += m_secondsUnit;
        return text;
    }
    char number[64];
    if (days >= 1 || m_showZeroDays) {
        std::snprintf(number, sizeof number, "%1.0f", std::trunc(a / 86400.0));
        text += QLatin1StringView(number);
        text += m_dayString;
        text += QLatin1Char(' ');
    }
    if (forceHours || a >= 3600) {
        const int hours = int(std::fmod(a, 86400.0) / 3600.0);
        // Hours get two digits when days stand before them or a zero unit is forced, otherwise as
        // many as they need.
        std::snprintf(number, sizeof number, (forceHours || a >= 86400) ? "%02d:" : "%1d:", hours);
        text += QLatin1StringView(number);
    }
    const int minutes = int(std::fmod(a, 3600.0) / 60.0);
    // Minutes follow the same rule: 65 gives "1:05", while 3725 has hours in front and gives
    // "1:02:05".
    std::snprintf(number, sizeof number, (forceMinutes || a >= 3600) ? "%02d" : "%1d", minutes);
    text += QLatin1StringView(number);
    if (hasSeconds) {
        text += QLatin1Char(':');
        // Pads the seconds to two digits. "5" is known by its length and "5.25" by the point at
        // index 1; in "12.25" the point is at 2 and nothing is added.
        if (secondsLength == 1 || (!m_decimalString.isEmpty() && dot == 1))
            text += QLatin1Char('0');
        appendSeconds(text);
    }
    return text;
}

QString CVLTimeIntervalFormatter::timeErrorText()
{
    // The pieces join into one string that is itself the lookup key, so changing a word or a space
    // changes the key.
    return localized(QStringLiteral(
        "Could not understand the entered time value. Use a format like: '#d HH:MM:SS.sss' (#d, hours, and "
        "minutes are optional). Examples: 12:30 (twelve minutes 30 seconds); 1:01:01.01 (1 hour, 1 minute, "
        "1.01 "
        "seconds)."));
}

bool CVLTimeIntervalFormatter::getObjectValue(QVariant &value, const QString &string, QString &errorText) const
{
    // Starting from the remembered time lets an empty entry succeed with it and gives a failed one
    // a fallback.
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
            // An entry may end after a separator or the day text: "2d" is 172800 seconds and "5:"
            // is 5.
            if (scanner.isAtEnd())
                break;
            double number = 0;
            if (!scanner.scanDouble(number)) {
                ok = false;
                notFinite = scanner.foundNonFiniteNumber();
                break;
            }
            numbers[count++] = number;
            if (scanner.isAtEnd())
                break;
            // The day text counts only after the first number; later a ":" must follow, or the
            // entry fails.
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
            if (dayRead) {
                // After a day count the numbers are weighted from the left, so "2d 3" is two days
                // and three hours, 183600.
                static constexpr double kFactors[4] = {86400, 3600, 60, 1};
                result = 0;
                for (int i = 0; i < count; ++i)
                    result += numbers[i] * kFactors[i];
            } else {
                // Without days the last number is the seconds, so weights run from the right:
                // "1:30" is 30 * 1 + 1 * 60 = 90. Numbers above 59 are accepted, and "90:00" is
                // 5400.
                static constexpr double kFactors[3] = {1, 60, 3600};
                result = 0;
                for (int i = 0; i < count; ++i)
                    result += numbers[count - 1 - i] * kFactors[i];
            }
            // Each number is finite, but the weighted sum can still overflow; the remembered time
            // then takes its place.
            if (!std::isfinite(result)) {
                ok = false;
                notFinite = true;
                result = m_lastFormattedTime;
            }
        }
    }
    // Clamping is silent: with a range of 0 to 60, "2:00" gives 60 and still succeeds. The
    // fallback time is clamped too.
    if (m_rangeCheck) {
        if (result > m_range.maximum)
            result = m_range.maximum;
        if (result < m_range.minimum)
            result = m_range.minimum;
    }
    // Written on failure as well, so the caller must go by the returned bool and not by whether
    // value changed.
    value = result;
    if (!ok)
        errorText = notFinite ? CVLNumericValueErrorText() : timeErrorText();
    return ok;
}
