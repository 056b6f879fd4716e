/*
 * Checks the small helpers that take the place of platform classes: URL queries, links and
 * bookmarks, date texts and calendar comparisons, the preferred locale, metadata keys as text and
 * a value transformer. Most tests feed literal input straight to free functions. The locale test
 * works through process-wide settings in CVLBundleStrings, which it sets first and clears at the
 * end so that later tests do not inherit them. The bookmark test passes its own in-memory store,
 * and tests that need real files create them in a temporary folder that goes away with its
 * QTemporaryDir.
 */
#include "AVMetadataItem_CVLEnhancements.h"
#include "CVLBundleStrings.h"
#include "CVLTransformToEmptyString.h"
#include "NSBundle_LocaleExtensions.h"
#include "NSDate_Enhancements.h"
#include "NSURL_Enhancements.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace NSURL_Enhancements;

TEST(UrlHelpers, QueryParsing)
{
    struct Case {
        const char *url;
        QVariantMap decoded;
        QVariantMap raw;
    };
    // Splitting comes before decoding, so the escaped slash in "u=x%2Fy" ends up inside the value.
    // A name without "=" gets an empty value, a second "=" ends the value ("a=1=2" gives "1"), and
    // the last of several equal names wins. "%FF" is not valid UTF-8: the decoded map drops that
    // entry, while the raw map keeps its text. Names are decoded in both maps.
    const Case cases[] = {
        {"practyx-orb://x/y?a=1&b=x%20y&c",
         {{"a", "1"}, {"b", "x y"}, {"c", ""}},
         {{"a", "1"}, {"b", "x%20y"}, {"c", ""}}},
        {"practyx-orb://x?a=1=2", {{"a", "1"}}, {{"a", "1"}}},
        {"practyx-dl://x?u=x%2Fy", {{"u", "x/y"}}, {{"u", "x%2Fy"}}},
        {"practyx-dl://x?a=1&a=2", {{"a", "2"}}, {{"a", "2"}}},
        {"practyx-dl://x?k%20ey=v", {{"k ey", "v"}}, {{"k ey", "v"}}},
        {"practyx-dl://x?bad=%FF&ok=1", {{"ok", "1"}}, {{"bad", "%FF"}, {"ok", "1"}}},
        {"practyx-dl://x", {}, {}},
    };
    for (const auto &c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(parseQuery(url), c.decoded) << c.url;
        EXPECT_EQ(parseQueryNonDecodedValues(url), c.raw) << c.url;
    }
}

TEST(UrlHelpers, SymlinksAndEquality)
{
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a symbolic link. The canonical path makes the
    // expected URL comparable with the fully resolved one.
    const QString real = QDir(dir.path()).canonicalPath() + "/real.mp3";
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString link = dir.filePath("link.mp3");
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(fileURLFromStringResolvedSymlinksAndAliases(link), QUrl::fromLocalFile(real));
    // Nothing exists at this path, so there is no link to resolve; the ".." is still folded away
    // with the component before it.
    EXPECT_EQ(fileURLFromStringResolvedSymlinksAndAliases("/no/such/../file"), QUrl::fromLocalFile("/no/file"));

    const QUrl a("file:///a"), b("file:///a"), c("file:///c");
    // The arguments are pointers: two nulls count as equal, one null never equals a URL, and
    // otherwise the values are compared, as a and b are separate objects.
    EXPECT_TRUE(URL(nullptr, nullptr));
    EXPECT_FALSE(URL(&a, nullptr));
    EXPECT_TRUE(URL(&a, &b));
    EXPECT_FALSE(URL(&a, &c));
}

TEST(DateHelpers, TextsAndCalendarComparisons)
{
    using namespace NSDate_Enhancements;
    const QDateTime t = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::LocalTime);
    // Passing the UTC form of a local time shows that the helper converts back, so the expected
    // text holds in whatever time zone the test runs.
    EXPECT_EQ(localTimeString(t.toUTC()), "2024-03-05 07:08:09");
    EXPECT_EQ(localDateString(t), "2024-03-05");

    // Noon is the default hour, which keeps the dates well away from midnight and from clock
    // changes around it.
    auto at = [](int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime); };
    // 2024-05-31 is a Friday and 2024-06-01 a Saturday: one calendar week, two months.
    EXPECT_FALSE(isSameWeekAs(at(2024, 5, 31), at(2024, 6, 1)));
    // A Tuesday and a Wednesday of one week within one month. Together with the line above, this
    // shows that the week comparison also wants the month to match.
    EXPECT_TRUE(isSameWeekAs(at(2024, 6, 4), at(2024, 6, 5)));
    EXPECT_FALSE(isSameWeekAs(at(2024, 6, 4), at(2023, 6, 4)));
    EXPECT_TRUE(isSameMonthAs(at(2024, 6, 1), at(2024, 6, 30)));
    EXPECT_FALSE(isSameMonthAs(at(2024, 6, 1), at(2023, 6, 1)));
    EXPECT_TRUE(isSameDayAs(at(2024, 6, 1, 1), at(2024, 6, 1, 23)));
    EXPECT_FALSE(isSameHourAs(at(2024, 6, 1, 1), at(2024, 6, 1, 2)));
    // 01:00 plus 59 minutes is 01:59, still the same clock hour, whereas 01:00 and 02:00 above
    // differ.
    EXPECT_TRUE(isSameHourAs(at(2024, 6, 1, 1), at(2024, 6, 1, 1).addSecs(59 * 60)));
    const QDateTime now = QDateTime::currentDateTime();
    // The hour may turn over between reading the clock and the check. The second attempt takes a
    // fresh time, so a run across the boundary still passes; the day check below does the same.
    EXPECT_TRUE(isCurrentHour(now) || isCurrentHour(QDateTime::currentDateTime()));
    EXPECT_TRUE(isCurrentDay(now) || isCurrentDay(QDateTime::currentDateTime()));
    // A year back has the same month number, so this fails unless the year is compared too.
    EXPECT_FALSE(isCurrentMonth(now.addYears(-1)));
    EXPECT_FALSE(isCurrentWeek(now.addDays(-40)));

    // Weeks starting on Monday: June 2024 starts on a Saturday.
    EXPECT_EQ(weekOfMonth(QDate(2024, 6, 1), Qt::Monday), 1);
    // 2 June 2024 is a Sunday. It closes the first week when weeks start on Monday, but opens the
    // second when they start on Sunday, as the last expectation shows.
    EXPECT_EQ(weekOfMonth(QDate(2024, 6, 2), Qt::Monday), 1);
    EXPECT_EQ(weekOfMonth(QDate(2024, 6, 3), Qt::Monday), 2);
    EXPECT_EQ(weekOfMonth(QDate(2024, 6, 2), Qt::Sunday), 2);
}

TEST(BundleLocale, PreferredCodeFromTheFirstLocalization)
{
    QTemporaryDir dir;
    // Empty folders are enough here: a localization is found by its folder name, not by a table
    // inside it.
    for (const char *l : {"en", "en_GB", "de"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(l));
    CVLBundleStrings::setTablesDirectory(dir.path());
    CVLBundleStrings::setPreferredLanguages({"en-GB", "de"});
    // The requested "en-GB" matches the folder "en_GB" in spite of the different separator, and
    // the locale code then drops the region.
    EXPECT_EQ(CVLBundleStrings::preferredLocalizations().first(), "en_GB");
    EXPECT_EQ(NSBundle_LocaleExtensions::preferredLocaleCode(), "en");
    EXPECT_TRUE(NSBundle_LocaleExtensions::isEnglishLocale());
    // There is no folder for the Austrian variant, so the match falls back to plain "de".
    CVLBundleStrings::setPreferredLanguages({"de-AT", "en"});
    EXPECT_EQ(NSBundle_LocaleExtensions::preferredLocaleCode(), "de");
    EXPECT_FALSE(NSBundle_LocaleExtensions::isEnglishLocale());
    CVLBundleStrings::setPreferredLanguages({"ja"});
    EXPECT_EQ(NSBundle_LocaleExtensions::preferredLocaleCode(), "en"); // the development language
    // Both settings are global and the temporary folder is about to be deleted, so they must not
    // outlive this test.
    CVLBundleStrings::setTablesDirectory({});
    CVLBundleStrings::setPreferredLanguages({});
}

TEST(MetadataKeys, KeysAsText)
{
    using AVMetadataItem_CVLEnhancements::cvlKeyAsString;
    EXPECT_EQ(cvlKeyAsString(QVariant("tmpo")), "tmpo");
    // A numeric key is read as four bytes, highest first. Here they are 00 41 42 43; the leading
    // zero is left out and the rest reads "ABC".
    EXPECT_EQ(cvlKeyAsString(QVariant(0x00414243u)), "ABC");
    EXPECT_EQ(cvlKeyAsString(QVariant(qint64(0x746D706F))), "tmpo");
    EXPECT_EQ(cvlKeyAsString(QVariant(0xA96C7972u)), QString::fromUtf8("©lyr"));
    EXPECT_EQ(cvlKeyAsString(QVariant(0)), "");
    // An invalid variant gives a null string, so a missing key can be told from an empty one.
    EXPECT_TRUE(cvlKeyAsString(QVariant()).isNull());
    EXPECT_EQ(AVMetadataItem_CVLEnhancements::fromMacRoman(QByteArray("\x80\xDB\xFF")), QString::fromUtf8("Ä€ˇ"));
}

TEST(ValueTransformers, EmptyStringForEverything)
{
    CVLTransformToEmptyString t;
    EXPECT_FALSE(CVLTransformToEmptyString::allowsReverseTransformation());
    EXPECT_EQ(CVLTransformToEmptyString::transformedValueClass(), QMetaType::fromType<QString>());
    for (const QVariant &v : {QVariant(), QVariant(5), QVariant("x")})
        EXPECT_EQ(t.transformedValue(v), QVariant(QString("")));
}

TEST(UrlHelpers, BookmarksUnderThePath)
{
    // The bookmark functions take the store as an argument and accept this local type, so nothing
    // reaches the real user defaults.
    struct MemoryDefaults {
        QVariantMap values;
        QVariant objectForKey(const QString &key) const { return values.value(key); }
        void setObject(const QVariant &value, const QString &key) { values.insert(key, value); }
        void removeObjectForKey(const QString &key) { values.remove(key); }
    } d;
    QTemporaryDir dir;
    const QString path = dir.filePath("song.mp3");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QUrl url = QUrl::fromLocalFile(path);
    // The entry is stored with the path itself as its key, which the checks on d.values below rely
    // on.
    EXPECT_FALSE(bookmarkDataWithPath(path, false, d).isEmpty());
    EXPECT_EQ(restoreURLFromPath(path, false, d), url);
    // A web address is not a local file, so it yields no bookmark. The empty map at the end also
    // shows that nothing was stored for it.
    EXPECT_TRUE(saveBookmark(QUrl("https://example.com/x"), d).isEmpty());

    QFile::remove(path);
    EXPECT_TRUE(restoreBookmark(url, d).isEmpty());
    EXPECT_FALSE(d.values.contains(path)); // a bookmark that leads nowhere is dropped
    // A value that is not bookmark data must give an empty URL rather than a wrong one.
    d.setObject("not data", path);
    EXPECT_TRUE(restoreBookmark(url, d).isEmpty());
    removeBookmark(url, d);
    EXPECT_TRUE(d.values.isEmpty());
}
