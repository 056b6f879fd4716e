/*
 * Sorts lists of variant maps by one or more keyed descriptors and compares the resulting titles
 * or ids with a known order; further tests turn descriptors into plain variant lists and read them
 * back. Comparing two maps pair by pair is the reference that the sort on cached keys has to
 * match. Locale-dependent orders follow the process-wide default QLocale, so the fixture pins that
 * to US English before each test and puts the old one back afterwards.
 */
#include "SortDescriptor.h"
#include "Log.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace pf;

namespace {

// An invalid n leaves the "n" entry out of the map altogether, so such a row has a missing key,
// not a stored null.
QVariantMap row(const QString &title, const QVariant &n = QVariant(), int id = 0)
{
    QVariantMap m{{QStringLiteral("title"), title}, {QStringLiteral("id"), id}};
    if (n.isValid())
        m.insert(QStringLiteral("n"), n);
    return m;
}

QStringList titles(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out.append(r.toMap().value(QStringLiteral("title")).toString());
    return out;
}

class SortDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale takes the default in force, so it has to be saved before
        // the next line replaces it.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Also undoes the switches a test makes itself, which would otherwise change the collation for
    // tests that run later in the same process.
    void TearDown() override { QLocale::setDefault(m_locale); }
    QLocale m_locale;
};

TEST_F(SortDescriptorTest, SelectorsOrderTextsAsNamed)
{
    // The input matches none of the expected orders, so a sort that did nothing would fail every
    // case.
    const QVariantList rows{row(QStringLiteral("track 10")), row(QStringLiteral("Track 9")),
                            row(QStringLiteral("track 1")), row(QStringLiteral("Ébène")), row(QStringLiteral("apple"))};
    struct C {
        QString selector;
        QStringList expected;
    };
    // The null selector in the second case has to act as kCompare. Without numeric comparison
    // digits go character by character, so "track 10" comes before "Track 9" because '1' is below
    // '9'; only the last case puts 9 before 10. Ignoring case alone still leaves "Ébène" last,
    // while the locale's rules move it between "apple" and "track 1".
    const C cases[] = {
        // code point order: capitals first, accented letters last
        {SortDescriptor::kCompare, {"Track 9", "apple", "track 1", "track 10", "Ébène"}},
        {QString(), {"Track 9", "apple", "track 1", "track 10", "Ébène"}},
        {SortDescriptor::kCaseInsensitiveCompare, {"apple", "track 1", "track 10", "Track 9", "Ébène"}},
        {SortDescriptor::kLocalizedCaseInsensitiveCompare, {"apple", "Ébène", "track 1", "track 10", "Track 9"}},
        // numbers inside texts compare by value, as a file manager lists them
        {SortDescriptor::kLocalizedStandardCompare, {"apple", "Ébène", "track 1", "Track 9", "track 10"}},
    };
    for (const C &c : cases) {
        EXPECT_EQ(
            titles(sortedArrayUsingDescriptors(rows, {SortDescriptor(QStringLiteral("title"), true, c.selector)})),
            c.expected)
            << c.selector.toStdString();
    }
    // Index 4 is the kLocalizedStandardCompare case, so this has to follow if the table is
    // reordered. No two titles tie under it, which is why descending order is the exact reverse.
    QStringList reversed = cases[4].expected;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(titles(sortedArrayUsingDescriptors(
                  rows, {SortDescriptor(QStringLiteral("title"), false, SortDescriptor::kLocalizedStandardCompare)})),
              reversed);
    // localizedCompare: keeps case apart, but still orders by the locale's rules.
    EXPECT_LT(SortDescriptor(QStringLiteral("title"), true, SortDescriptor::kLocalizedCompare)
                  .compareObject(row(QStringLiteral("Ébène")), row(QStringLiteral("track"))),
              0);
}

TEST_F(SortDescriptorTest, ArraysOfDescriptorsSortStablyAndNilComesFirst)
{
    // The last argument is the id, which tells equal rows apart: ids 2 and 5 are both "a" with n
    // 1, so only a stable sort is sure to keep 2 ahead of 5. Id 4 has no n at all.
    const QVariantList rows{row(QStringLiteral("b"), 2, 1), row(QStringLiteral("a"), 1, 2),
                            row(QStringLiteral("b"), 1, 3), row(QStringLiteral("a"), QVariant(), 4),
                            row(QStringLiteral("a"), 1, 5), row(QStringLiteral("c"), 1.5, 6)};
    // The title decides only where n ties. Ids 2, 3 and 5 share n 1 and have titles a, b and a,
    // which gives 2, 5, 3.
    const QList<SortDescriptor> byNThenTitle{SortDescriptor(QStringLiteral("n"), true),
                                             SortDescriptor(QStringLiteral("title"), true)};
    QList<int> ids;
    for (const QVariant &v : sortedArrayUsingDescriptors(rows, byNThenTitle))
        ids.append(v.toMap().value(QStringLiteral("id")).toInt());
    // nil first; 1 (a, a, b in their original order), 1.5, 2
    EXPECT_EQ(ids, (QList<int>{4, 2, 5, 3, 6, 1}));

    // Ids 2 and 5 agree on both keys, so they compare equal although the maps differ in "id",
    // which no descriptor names.
    EXPECT_EQ(compareObjectWithSortDescriptors(rows[1], rows[4], byNThenTitle), 0);
    EXPECT_LT(compareObjectWithSortDescriptors(rows[3], rows[1], byNThenTitle), 0);
    // Reversing a descriptor reverses the place of nil too: the row without n now comes after the
    // one with n 1.
    EXPECT_GT(compareObjectWithSortDescriptors(rows[3], rows[1], {byNThenTitle[0].reversedSortDescriptor()}), 0);
}

// A sort that reads each key once (with collation keys for the locale's
// comparisons) must order exactly as comparing the objects pair by pair does:
// ties kept in place, case, accents, numbers in texts, empty and ignorable
// texts, nil and other kinds, in locales that order letters differently.
TEST_F(SortDescriptorTest, SortingOnKeysReadOnceOrdersAsComparingPairsDoes)
{
    const QVariantList titleValues{QStringLiteral("apple"),
                                   QStringLiteral("Apple"),
                                   QStringLiteral("äpple"),
                                   QStringLiteral("Zebra"),
                                   QStringLiteral("zebra"),
                                   QStringLiteral("track 10"),
                                   QStringLiteral("Track 9"),
                                   QStringLiteral("track 9"),
                                   QStringLiteral("Ébène"),
                                   QStringLiteral("ebene"),
                                   QStringLiteral("straße"),
                                   QStringLiteral("strasse"),
                                   QStringLiteral("ø"),
                                   QStringLiteral("o"),
                                   QString(),
                                   QStringLiteral("\u0001"),
                                   QStringLiteral("\u0001b"),
                                   QStringLiteral("b"),
                                   QStringLiteral("a\u0000b"),
                                   QStringLiteral("\U0001D49C"),
                                   QVariant(),
                                   5,
                                   QStringLiteral("apple"),
                                   QStringLiteral("  spaced")};
    QVariantList rows;
    for (int i = 0; i < titleValues.size(); ++i) {
        // The id equals the row's position in the input, which lets positions and ids be compared
        // directly further down. The group splits the 24 rows into three groups of eight, so a
        // second descriptor has ties to settle.
        QVariantMap m{{QStringLiteral("id"), i}, {QStringLiteral("group"), i % 3}};
        if (titleValues[i].isValid())
            m.insert(QStringLiteral("title"), titleValues[i]);
        rows.append(m);
    }
    const QStringList selectors{SortDescriptor::kCompare, SortDescriptor::kCaseInsensitiveCompare,
                                SortDescriptor::kLocalizedCompare, SortDescriptor::kLocalizedCaseInsensitiveCompare,
                                SortDescriptor::kLocalizedStandardCompare};
    const QList<QLocale> locales{QLocale(QLocale::English, QLocale::UnitedStates),
                                 QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Swedish, QLocale::Sweden),
                                 QLocale::c()};
    for (const QLocale &locale : locales) {
        // Set before the descriptors are built and before either sort runs, so both sides work
        // under the same locale.
        QLocale::setDefault(locale);
        for (const QString &selector : selectors) {
            for (const bool ascending : {true, false}) {
                const QList<QList<SortDescriptor>> sorts{
                    {SortDescriptor(QStringLiteral("title"), ascending, selector)},
                    {SortDescriptor(QStringLiteral("group"), true),
                     SortDescriptor(QStringLiteral("title"), ascending, selector)}};
                for (const auto &descriptors : sorts) {
                    QVariantList expected = rows;
                    // A stable sort on the pairwise comparison fixes one exact answer, ties
                    // included: the two "apple" rows stay in input order when descending as well,
                    // since a tie compares as 0 in both directions.
                    std::stable_sort(expected.begin(), expected.end(), [&](const QVariant &a, const QVariant &b) {
                        return compareObjectWithSortDescriptors(a, b, descriptors) < 0;
                    });
                    QList<int> want, got;
                    for (const QVariant &r : expected)
                        want.append(r.toMap().value(QStringLiteral("id")).toInt());
                    // The result holds positions into rows, not the rows themselves; as each id is
                    // its row's position, no lookup is needed.
                    for (const qsizetype i : stableSortOrderUsingDescriptors(rows, descriptors))
                        got.append(int(i));
                    // A mismatch does not end the loops, so all 80 combinations (4 locales, 5
                    // selectors, 2 directions, 2 descriptor lists) get checked, and the message
                    // names the one that differs.
                    EXPECT_EQ(got, want) << qPrintable(locale.name()) << " " << qPrintable(selector)
                                         << (ascending ? " ascending" : " descending") << " with " << descriptors.size()
                                         << " keys";
                }
            }
        }
    }
    EXPECT_TRUE(stableSortOrderUsingDescriptors({}, {SortDescriptor(QStringLiteral("title"), true)}).empty());
    EXPECT_EQ(stableSortOrderUsingDescriptors(rows, {}).size(), size_t(rows.size())) << "no keys: the order as given";
}

TEST_F(SortDescriptorTest, MixedKindsKeepAConsistentOrder)
{
    const QVariantList values{QStringLiteral("x"), 3, QVariant(), 2.5, QStringLiteral("a"), true};
    QVariantList rows;
    // Unlike in row(), the nil value is stored here as an entry holding an invalid QVariant, and
    // it still has to sort first.
    for (const QVariant &v : values)
        rows.append(QVariantMap{{QStringLiteral("v"), v}});
    const QVariantList sorted = sortedArrayUsingDescriptors(rows, {SortDescriptor(QStringLiteral("v"), true)});
    QVariantList out;
    for (const QVariant &r : sorted)
        out.append(r.toMap().value(QStringLiteral("v")));
    // Integers and doubles compare by value with each other, so 2.5 goes before 3; true comes
    // ahead of both and texts come after the numbers.
    EXPECT_EQ(out, (QVariantList{QVariant(), true, 2.5, 3, QStringLiteral("a"), QStringLiteral("x")}));
}

TEST_F(SortDescriptorTest, StoredFormRoundTrips)
{
    const QList<SortDescriptor> descriptors{SortDescriptor(QStringLiteral("representativeItem.album"), true,
                                                           SortDescriptor::kLocalizedCaseInsensitiveCompare),
                                            SortDescriptor(QStringLiteral("trackNumber"), false)};
    const QVariantList stored = storedFormFromSortDescriptors(descriptors);
    // Stops the test on a wrong size, as the checks below index into the list.
    ASSERT_EQ(stored.size(), 2);
    // Compares the whole map, so an added or renamed entry in the stored form fails here.
    EXPECT_EQ(stored[0].toMap(),
              (QVariantMap{{QStringLiteral("key"), QStringLiteral("representativeItem.album")},
                           {QStringLiteral("ascending"), true},
                           {QStringLiteral("selector"), QStringLiteral("localizedCaseInsensitiveCompare:")}}));
    // The second descriptor was built without a selector, yet its stored form names the default
    // comparison outright.
    EXPECT_EQ(stored[1].toMap().value(QStringLiteral("selector")).toString(), QStringLiteral("compare:"));
    auto back = sortDescriptorsFromStoredForm(stored);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, descriptors);
}

TEST_F(SortDescriptorTest, ReadingTheStoredForm)
{
    const QVariantMap noSelector{{QStringLiteral("key"), QStringLiteral("title")}, {QStringLiteral("ascending"), true}};
    const QVariantMap noAscending{{QStringLiteral("key"), QStringLiteral("artist")}};
    // Its "ascending" is the number 1, not a bool, and has to read as true.
    const QVariantMap unknown{{QStringLiteral("key"), QStringLiteral("n")},
                              {QStringLiteral("ascending"), 1},
                              {QStringLiteral("selector"), QStringLiteral("removeFromSuperview")}};

    // The second argument supplies the selector for entries that name none.
    auto withDefault = sortDescriptorsFromStoredForm(QVariantList{noSelector, noAscending},
                                                     SortDescriptor::kLocalizedCaseInsensitiveCompare);
    ASSERT_TRUE(withDefault.has_value());
    ASSERT_EQ(withDefault->size(), 2);
    EXPECT_EQ((*withDefault)[0].selector(), SortDescriptor::kLocalizedCaseInsensitiveCompare);
    EXPECT_TRUE((*withDefault)[0].ascending());
    EXPECT_FALSE((*withDefault)[1].ascending()) << "a missing \"ascending\" reads NO";

    auto plain = sortDescriptorsFromStoredForm(QVariantList{noSelector});
    EXPECT_EQ(plain->front().selector(), SortDescriptor::kCompare);

    // Stored defaults could hold any name: only known comparisons are used.
    setLogToStderr(false);
    QStringList logged;
    // The sink writes to a local list by reference, so it must be gone before this function
    // returns. It is removed ahead of the assertions below, because a failing ASSERT returns at
    // once.
    setLogSink([&](const QString &line) { logged.append(line); });
    auto fallback = sortDescriptorsFromStoredForm(QVariantList{unknown});
    setLogSink({});
    setLogToStderr(true);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->front().selector(), SortDescriptor::kCompare);
    EXPECT_TRUE(fallback->front().ascending());
    // Exactly one line is logged, and it names the rejected selector.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().contains(QLatin1String("removeFromSuperview")));

    // Reading stops at an entry that is no map and keeps what came before.
    auto partial = sortDescriptorsFromStoredForm(QVariantList{noSelector, QStringLiteral("junk"), noAscending});
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->size(), 1);
    // With nothing read before the bad entry the result is no value, not an empty list; an empty
    // list, an invalid variant and a plain text give the same.
    EXPECT_FALSE(sortDescriptorsFromStoredForm(QVariantList{QStringLiteral("junk")}).has_value());
    EXPECT_FALSE(sortDescriptorsFromStoredForm(QVariantList{}).has_value());
    EXPECT_FALSE(sortDescriptorsFromStoredForm(QVariant()).has_value());
    EXPECT_FALSE(sortDescriptorsFromStoredForm(QStringLiteral("title")).has_value());
}

} // namespace
