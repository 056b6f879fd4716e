/*
 * Checks that sort orders survive the trip into a defaults store and back, and that they compare
 * objects as described. Descriptors are written as a list of dictionaries with key, ascending and
 * selector, then read again into an optional list that has no value when nothing usable is stored.
 * Later cases put incomplete or damaged lists into the store directly.
 */
#include "NSSortDescriptor_CVLEnhancements.h"

#include <gtest/gtest.h>

using namespace NSSortDescriptor_CVLEnhancements;

namespace {
// Reading and writing sort orders need just these two members, so the tests can inspect the raw
// stored values.
struct MemoryDefaults {
    QVariantMap values;
    QVariant objectForKey(const QString &key) const { return values.value(key); }
    void setObject(const QVariant &value, const QString &key) { values.insert(key, value); }
};
} // namespace

TEST(SortDescriptorDefaults, StoreAndRead)
{
    MemoryDefaults d;
    const QList<pf::SortDescriptor> descriptors{pf::SortDescriptor("title", true, "localizedStandardCompare:"),
                                                pf::SortDescriptor("duration", false)};
    storeSortDescriptors(descriptors, "kTunesMediaItemsSortDescriptorsUserDefaultsKey", d);
    const QVariantList stored = d.values.value("kTunesMediaItemsSortDescriptorsUserDefaultsKey").toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toMap().value("key"), QVariant("title"));
    EXPECT_EQ(stored[1].toMap().value("ascending").toBool(), false);
    // The second descriptor was built without a selector, yet "compare:" is written out for it.
    EXPECT_EQ(stored[1].toMap().value("selector"), QVariant("compare:"));
    EXPECT_EQ(sortDescriptorArrayFromUserDefaultsForKey("kTunesMediaItemsSortDescriptorsUserDefaultsKey", QString(), d),
              descriptors);

    // With no selector stored, the caller's default is used. A missing "ascending" reads as false.
    d.setObject(QVariantList{QVariantMap{{"key", "name"}}}, "noSelector");
    const auto read = sortDescriptorArrayFromUserDefaultsForKey("noSelector", "caseInsensitiveCompare:", d);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->at(0).selector(), "caseInsensitiveCompare:");
    EXPECT_FALSE(read->at(0).ascending());

    // An empty list is treated like an absent key: the caller gets no value instead of a list
    // without descriptors.
    d.setObject(QVariantList{}, "empty");
    EXPECT_FALSE(sortDescriptorArrayFromUserDefaultsForKey("empty", QString(), d).has_value());
    EXPECT_FALSE(sortDescriptorArrayFromUserDefaultsForKey("absent", QString(), d).has_value());
    // Reading does not step over the bad entry and go on, as that would give two descriptors, for
    // "a" and "b".
    d.setObject(QVariantList{QVariantMap{{"key", "a"}}, "not a dictionary", QVariantMap{{"key", "b"}}}, "damaged");
    const auto partial = sortDescriptorArrayFromUserDefaultsForKey("damaged", QString(), d);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->size(), 1);

    const QVariantMap x{{"title", "a"}, {"duration", 2}}, y{{"title", "a"}, {"duration", 1}};
    // The titles tie, so the duration decides. With descending order 2 comes before 1, hence x
    // sorts first and the result is -1.
    EXPECT_EQ(compareObject(x, y, descriptors), -1); // duration descending
    EXPECT_EQ(compareObject(x, x, descriptors), 0);
}
