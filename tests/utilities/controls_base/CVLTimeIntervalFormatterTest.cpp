/*
 * Checks turning a number of seconds into time text and turning typed text back into seconds, both
 * through CVLTimeIntervalFormatter. The two directions meet in the last formatted time: formatting
 * a finite number stores it, and parsing hands it back for an empty or refused entry. The decimal
 * separator comes from the default locale, so each test puts a LocaleScope in place before it
 * makes a formatter. Table rows run against a fresh formatter, so no setting or last time leaks
 * from one row into the next.
 */
#include "CVLTimeIntervalFormatter.h"

#include "CVLNumberScanner.h"
#include "LocaleScope.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using controlstest::LocaleScope;

// The order of the members matters: the rows fill them by position. {3, true} means precision 3
// with forced minutes, and {0, false, false, true} forces days; a member added in the middle would
// shift these meanings without a compile error.
struct Options {
    quint64 precision = 0;
    bool zeroMinutes = false;
    bool zeroHours = false;
    bool zeroDays = false;
    bool secondsWithDays = false;
};

// Sets each of the five options, the false ones too, so a row's result does not rest on the
// formatter's own defaults.
std::shared_ptr<CVLTimeIntervalFormatter> make(const Options &o)
{
    auto f = std::make_shared<CVLTimeIntervalFormatter>();
    f->setPrecision(o.precision);
    f->setShowZeroMinutes(o.zeroMinutes);
    f->setShowZeroHours(o.zeroHours);
    f->setShowZeroDays(o.zeroDays);
    f->setShowSecondsWhenDaysVisible(o.secondsWithDays);
    return f;
}

const QLocale kC(QLocale::C);

} // namespace

TEST(TimeIntervalFormatter, DisplayAndEditingTexts)
{
    LocaleScope locale(kC);
    struct Row {
        const char *name;
        Options options;
        double seconds;
        const char *display;
        const char *editing;
    };
    // At precision 0 a lone 5.7 is cut to 5, but with decimals shown the value is rounded first:
    // 59.96 at precision 1 becomes 60.0 and so "1:00.0". Once a day shows and seconds are off,
    // rounding goes to the minute: 2 * 86400 - 10 is 1 day 23:59:50, which rounds to 24:00 and
    // carries into "2d 00:00". 1.6 days leave 51840 seconds after the whole day, which is 14:24.
    const Row rows[] = {
        {"seconds alone, truncated at precision 0", {}, 5.7, "5s", "5"},
        {"zero", {}, 0, "0s", "0"},
        {"a minute and more", {}, 65.2, "1:05", "1:05"},
        {"exactly a minute", {}, 60, "1:00", "1:00"},
        {"hours", {}, 3725, "1:02:05", "1:02:05"},
        {"ten hours take no padding of the hours", {}, 36000, "10:00:00", "10:00:00"},
        {"a day drops the seconds, rounded to the minute", {}, 90000, "1d 01:00", "1d 01:00"},
        {"half a minute rounds away from zero", {}, 86400 + 30, "1d 00:01", "1d 00:01"},
        {"rounding can carry into the next day", {}, 2 * 86400 - 10, "2d 00:00", "2d 00:00"},
        {"a fraction of a day is truncated like hours", {}, 1.6 * 86400, "1d 14:24", "1d 14:24"},
        {"seconds kept with days", {0, false, false, false, true}, 90000, "1d 01:00:00", "1d 01:00:00"},
        {"forced minutes take two digits", {3, true}, 5.25, "00:05.250", "00:05.250"},
        {"forced minutes below a second", {3, true}, 0.5, "00:00.500", "00:00.500"},
        {"forced hours", {0, false, true}, 65, "00:01:05", "00:01:05"},
        {"forced days keep seconds under a day", {0, false, false, true}, 30, "0d 00:00:30", "0d 00:00:30"},
        {"tenths below a minute", {1}, 1.5, "1.5s", "1.5"},
        {"tenths pad the seconds", {1}, 65.2, "1:05.2", "1:05.2"},
        {"shown decimals that round to a minute carry", {1}, 59.96, "1:00.0", "1:00.0"},
        {"and carry inside the minutes", {1}, 119.96, "2:00.0", "2:00.0"},
        {"precision 2", {2}, 3.14159, "3.14s", "3.14"},
        {"negative", {}, -65, "-1:05", "-1:05"},
        {"negative seconds alone", {1}, -1.5, "-1.5s", "-1.5"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto f = make(row.options);
        EXPECT_EQ(f->stringForObjectValue(row.seconds), QString::fromUtf8(row.display));
        // What is kept is the exact number passed in, not the rounded or truncated one shown:
        // after "5s" it is still 5.7.
        EXPECT_EQ(f->lastFormattedTime(), row.seconds);
        // Cleared so that the check after the editing call cannot pass on what the display call
        // stored.
        f->setLastFormattedTime(0);
        // The editing text differs from the display text just in dropping the "s" of lone seconds;
        // as soon as minutes or days show, the two are equal.
        EXPECT_EQ(f->editingStringForObjectValue(row.seconds), QString::fromUtf8(row.editing));
        EXPECT_EQ(f->lastFormattedTime(), row.seconds);
    }
}

TEST(TimeIntervalFormatter, SignPresetsAndValuesWithoutText)
{
    LocaleScope locale(kC);
    auto f = std::make_shared<CVLTimeIntervalFormatter>();
    EXPECT_EQ(f->secondsFormat(), QStringLiteral("%1.0f"));
    // The second argument asks for the minus sign itself, so a positive 5 comes out as "-5s"
    // without the formatter's setting being touched.
    EXPECT_EQ(f->stringForTimeInterval(5, true), QStringLiteral("-5s"));
    EXPECT_EQ(f->stringForTimeInterval(5), QStringLiteral("5s"));
    f->setShowAsNegative(true);
    EXPECT_EQ(f->stringForTimeInterval(65), QStringLiteral("-1:05"));
    EXPECT_EQ(f->editingStringForObjectValue(65), QStringLiteral("-1:05"));
    // Explicitly not negative wins over the formatter's own setting.
    EXPECT_EQ(f->stringForTimeInterval(65, false), QStringLiteral("1:05"));
    // The setting from setShowAsNegative(true) is still on here, yet these arguments give a text
    // without a sign.
    EXPECT_EQ(f->simpleStringForTimeValue(65, true, false), QStringLiteral("1:05"));

    const auto marks = CVLTimeIntervalFormatter::marksAndPlayback();
    EXPECT_EQ(marks->precision(), 3u);
    EXPECT_TRUE(marks->showZeroMinutes());
    EXPECT_EQ(marks->secondsFormat(), QStringLiteral("%1.3f"));
    EXPECT_EQ(marks->stringForTimeInterval(3725.5), QStringLiteral("1:02:05.500"));
    const auto tenths = CVLTimeIntervalFormatter::withTenths();
    EXPECT_EQ(tenths->precision(), 1u);
    EXPECT_FALSE(tenths->showZeroMinutes());
    EXPECT_EQ(tenths->stringForTimeInterval(2), QStringLiteral("2.0s"));

    // Nothing to show for what is no number or no finite time, and the last
    // formatted time stays.
    f->setLastFormattedTime(7);
    // Three ways to have no usable number: an invalid variant, a text that does not convert, and a
    // double that is NaN. The 7 set before must survive each of them, as a later refused entry
    // would hand it back.
    for (const QVariant &v : {QVariant(), QVariant(QStringLiteral("abc")), QVariant(std::nan(""))}) {
        SCOPED_TRACE(v.toString().toStdString());
        EXPECT_TRUE(f->stringForObjectValue(v).isEmpty());
        EXPECT_EQ(f->lastFormattedTime(), 7);
    }
    EXPECT_TRUE(f->simpleStringForTimeValue(INFINITY, true, false).isEmpty());
    // Huge finite times still have a text.
    EXPECT_FALSE(f->stringForTimeInterval(1e300).isEmpty());
}

TEST(TimeIntervalFormatter, CommaLocale)
{
    LocaleScope locale{QLocale(QLocale::German, QLocale::Germany)};
    auto f = CVLTimeIntervalFormatter::marksAndPlayback();
    EXPECT_EQ(f->decimalString(), QStringLiteral(","));
    // The preset's three decimals and forced minutes are independent of the locale; just the
    // separator changes, so 5.25 gives "00:05,250" and not "00:05.250".
    EXPECT_EQ(f->stringForTimeInterval(5.25), QStringLiteral("00:05,250"));
    auto tenths = CVLTimeIntervalFormatter::withTenths();
    EXPECT_EQ(tenths->stringForTimeInterval(1.5), QStringLiteral("1,5s"));
    EXPECT_EQ(tenths->stringForTimeInterval(65.2), QStringLiteral("1:05,2"));

    QVariant value;
    QString error;
    // One minute plus 1,5 seconds: 60 + 1.5 = 61.5. Parsing follows the same separator that
    // formatting writes, so a shown text can be typed back.
    EXPECT_TRUE(f->getObjectValue(value, QStringLiteral("1:01,5"), error));
    EXPECT_DOUBLE_EQ(value.toDouble(), 61.5);
    // The point is no decimal separator here.
    EXPECT_FALSE(f->getObjectValue(value, QStringLiteral("1:01.5"), error));
}

TEST(TimeIntervalFormatter, Parsing)
{
    LocaleScope locale(kC);
    struct Row {
        const char *entry;
        bool ok;
        double value; // on failure: what comes back all the same
    };
    // No good entry in the table gives 42, and an unset variant would read as 0, so a 42 shows
    // that the last time was really handed back.
    const double last = 42;
    // Without a day the numbers count from the right: "12:30" is 12 * 60 + 30 = 750. After a day
    // they count from the left, starting with hours: "1d 2" is 86400 + 2 * 3600 = 93600. An empty
    // or blank entry is accepted and means the last time. One separator at the end is allowed, but
    // not after the third number.
    const Row rows[] = {
        {"5", true, 5},
        {"-5", true, -5},
        {"12:30", true, 750},
        {"1:01:01.01", true, 3661.01},
        {" 1 : 2 ", true, 62},
        {"1:2:", true, 62},
        {"1d 2", true, 93600},
        {"1D2", true, 93600},
        {"1d 02:03:04", true, 86400 + 2 * 3600 + 3 * 60 + 4},
        {"1d 02:03:", true, 86400 + 2 * 3600 + 3 * 60},
        {"1d", true, 86400},
        {"", true, last},
        {"  \n", true, last},
        {"1:2:3:4", false, last},
        {"1:2:3:", false, last},
        {"1d 2:3:4:5", false, last},
        {"1d 2:3:4:", false, last},
        {"2:1d", false, last},
        {"abc", false, last},
        {"12:", true, 12}, // a separator at the end adds no number
        {"12 30", false, last},
        {":30", false, last},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry);
        auto f = std::make_shared<CVLTimeIntervalFormatter>();
        f->setLastFormattedTime(last);
        QVariant value;
        QString error;
        EXPECT_EQ(f->getObjectValue(value, QString::fromUtf8(row.entry), error), row.ok);
        EXPECT_NEAR(value.toDouble(), row.value, 1e-9);
        // The error text and the returned flag must agree: empty on success, filled on refusal.
        EXPECT_EQ(error.isEmpty(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(error, CVLTimeIntervalFormatter::timeErrorText());
        }
    }
    EXPECT_TRUE(CVLTimeIntervalFormatter::timeErrorText().startsWith(
        QStringLiteral("Could not understand the entered time value. Use a format like: '#d HH:MM:SS.sss'")));
}

TEST(TimeIntervalFormatter, NumbersNoTimeCanHoldAreRefused)
{
    LocaleScope locale(kC);
    // Some entries are infinite or NaN from the start; others overflow on the way. 1e308 is a
    // valid double, but as minutes it is multiplied by 60, and 1e305 hours times 3600 is 3.6e308,
    // past the largest double of about 1.8e308.
    for (const char *entry : {"inf", "-inf", "nan", "Infinity", "1e400", "1:1e400", "1e308:0", "1d 1e305"}) {
        SCOPED_TRACE(entry);
        auto f = std::make_shared<CVLTimeIntervalFormatter>();
        f->setLastFormattedTime(3);
        // With the check off nothing is clamped into the range, so the refusal must come from the
        // number itself.
        f->setRangeCheck(false);
        QVariant value;
        QString error;
        EXPECT_FALSE(f->getObjectValue(value, QString::fromUtf8(entry), error));
        // Numbers that cannot be held get another message than entries whose format is not
        // understood.
        EXPECT_EQ(error, CVLNumericValueErrorText());
        EXPECT_EQ(value.toDouble(), 3);
    }
    EXPECT_EQ(CVLNumericValueErrorText(), QStringLiteral("Could not find a numeric value."));
}

TEST(TimeIntervalFormatter, RangeClamp)
{
    LocaleScope locale(kC);
    struct Row {
        const char *entry;
        bool check;
        double value;
    };
    // "12:30" is 750 and is pulled down to 600, and -5 is pulled up to 0. Clamping does not turn
    // an entry into an error; it just changes the value handed back.
    const Row rows[] = {
        {"12:30", true, 600},
        {"12:30", false, 750},
        {"-5", true, 0},
        {"-5", false, -5},
        {"5", true, 5},
        // A refused entry hands back the last time, clamped too.
        {"x", true, 600},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.entry) + (row.check ? " checked" : " unchecked"));
        auto f = std::make_shared<CVLTimeIntervalFormatter>();
        // Lies outside the range of 0 to 600 on purpose: the refused "x" falls back to this 1000
        // and must still come out as 600.
        f->setLastFormattedTime(1000);
        f->setRange({0, 600});
        f->setRangeCheck(row.check);
        QVariant value;
        QString error;
        // Refused entries answer false: the value left is the check.
        (void)f->getObjectValue(value, QString::fromUtf8(row.entry), error);
        EXPECT_EQ(value.toDouble(), row.value);
    }
    // Range checking is on from the start, over the whole double range.
    auto f = std::make_shared<CVLTimeIntervalFormatter>();
    EXPECT_TRUE(f->rangeCheck());
    EXPECT_EQ(f->range(), CVLTimeIntervalFormatter::kFullRange);
}
