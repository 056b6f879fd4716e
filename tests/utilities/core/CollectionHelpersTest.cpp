/*
 * Checks small collection, number, index path, tree and record helpers against fixed inputs and
 * expected results, mostly at the edges: missing keys, indexes out of range, null pointers and
 * invalid variants. Ordered lists are written as words that letters() splits into one-character
 * strings, so "abcd" to "cabd" shows a whole reordering. Several tests change one local list or
 * map step by step, so later expectations depend on the statements before them. The random helpers
 * have no fixed result and are checked by range alone.
 */
#include "CVLGeometryStrings.h"
#include "CVLRecords.h"
#include "NSArray_Enhancements.h"
#include "NSDictionary_CVLEnhancements.h"
#include "NSIndexPath_Enhancements.h"
#include "NSNumber_Enhancements.h"
#include "NSOrderedSet_CVLEnhancements.h"
#include "RandomCGFloat.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace {
QList<QString> letters(const QString &s)
{
    QList<QString> out;
    for (QChar c : s)
        out.append(QString(c));
    return out;
}
} // namespace

TEST(ArrayHelpers, MovingObjectsAtIndexes)
{
    struct Case {
        pf::IndexSet indexes;
        // Counted in the list as it stands before anything is taken out.
        qsizetype to;
        QString expected;
    };
    // Moving {0, 1} to 3: taking out a and b leaves "cd", and the target drops by the two moved
    // items that stood before it, so 3 - 2 = 1 gives "cabd". Moved items keep their relative
    // order, and a target past the end, such as 99, appends.
    const Case cases[] = {
        {{0, 1}, 3, "cabd"}, {{0, 1}, 4, "cdab"}, {{3}, 0, "dabc"}, {{1, 3}, 0, "bdac"},
        {{2}, 2, "abcd"},    {{0}, 99, "bcda"},   {{}, 1, "abcd"},  {{0, 1, 2, 3}, 2, "abcd"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NSArray_Enhancements::arrayByMovingObjectsAtIndexes(letters("abcd"), c.indexes, c.to),
                  letters(c.expected))
            << c.to;
    EXPECT_TRUE(NSArray_Enhancements::arrayByMovingObjectsAtIndexes(QList<QString>(), pf::IndexSet{0}, 0).isEmpty());
}

TEST(ArrayHelpers, TolerantAccess)
{
    using namespace NSArray_Enhancements;
    QVariantList list{1, 2};
    EXPECT_EQ(safeObjectAtIndex(list, 1), QVariant(2));
    // With two items the first index out of range is 2; it and -1 both answer with an invalid
    // variant.
    EXPECT_FALSE(safeObjectAtIndex(list, 2).isValid());
    EXPECT_FALSE(safeObjectAtIndex(list, -1).isValid());

    EXPECT_FALSE(safeRemoveObjectAtIndex(list, 2));
    EXPECT_EQ(list.size(), 2);
    EXPECT_TRUE(safeRemoveObjectAtIndex(list, 0));
    EXPECT_EQ(list, QVariantList{2});

    // An invalid variant is not added, so only 2, 3 and 4 are in the list below.
    safeAddObject(list, QVariant());
    safeAddObject(list, QVariant(3));
    enqueue(list, QVariant(4));
    EXPECT_EQ(list, (QVariantList{2, 3, 4}));
    // Items leave at the front and enter at the back, so the oldest one, 2, comes out first.
    EXPECT_EQ(dequeue(list), QVariant(2));
    list.clear();
    EXPECT_FALSE(dequeue(list).isValid());
    EXPECT_TRUE(list.isEmpty());

    // Two separate lists, so a true result comes from equal contents and not from a shared
    // address. Two null pointers do not count as equal here, whereas indexPath() takes them as
    // equal.
    const QVariantList a{1}, b{1};
    EXPECT_TRUE(array(&a, &b));
    EXPECT_FALSE(array(&a, static_cast<const QVariantList *>(nullptr)));
    EXPECT_FALSE(array(static_cast<const QVariantList *>(nullptr), static_cast<const QVariantList *>(nullptr)));
}

TEST(OrderedSetHelpers, UpdateFromOrderedSetKeepsTheReceiversObjects)
{
    struct Item {
        QString name;
    };
    auto a = std::make_shared<Item>(Item{"a"});
    auto b = std::make_shared<Item>(Item{"b"});
    auto c = std::make_shared<Item>(Item{"c"});
    auto d = std::make_shared<Item>(Item{"d"});
    QList<std::shared_ptr<Item>> set{a, b, c};
    // One call drops b, adds d and moves c to the front. Equality of shared_ptr compares
    // addresses, so the next check is about the very objects, not their names.
    EXPECT_TRUE(NSOrderedSet_CVLEnhancements::updateFromOrderedSet(set, {c, a, d}));
    EXPECT_EQ(set, (QList<std::shared_ptr<Item>>{c, a, d}));
    // The set already matches, so the result reports that nothing changed.
    EXPECT_FALSE(NSOrderedSet_CVLEnhancements::updateFromOrderedSet(set, {c, a, d}));
}

TEST(OrderedSetHelpers, UpdateTable)
{
    struct Case {
        QString from, to;
        bool changed;
    };
    // Order counts as well as membership: "abc" to "bca" keeps the same members and is still a
    // change.
    const Case cases[] = {
        {"abc", "cad", true},   {"abc", "abc", false}, {"", "ab", true},    {"ab", "", true},
        {"abcd", "dcba", true}, {"abc", "bca", true},  {"abc", "ab", true}, {"", "", false},
    };
    for (const auto &c : cases) {
        QList<QString> set = letters(c.from);
        EXPECT_EQ(NSOrderedSet_CVLEnhancements::updateFromOrderedSet(set, letters(c.to)), c.changed)
            << c.from.toStdString();
        EXPECT_EQ(set, letters(c.to));
    }
}

TEST(OrderedSetHelpers, MemberAndIndexes)
{
    using namespace NSOrderedSet_CVLEnhancements;
    const QList<QString> set = letters("abc");
    EXPECT_EQ(member(set, QString("b")), "b");
    EXPECT_TRUE(member(set, QString("z")).isNull());
    // The result holds positions in the set, not in the request: c is at 2, a at 0, and the
    // unknown z is skipped.
    EXPECT_EQ(indexesOfObjects(set, QStringList{"c", "z", "a"}), (pf::IndexSet{0, 2}));
    // No match at all gives an empty optional rather than an empty index set.
    EXPECT_FALSE(indexesOfObjects(set, QStringList{"z"}).has_value());
}

TEST(DictionaryHelpers, TolerantAccessors)
{
    using namespace NSDictionary_CVLEnhancements;
    const QVariantMap map{
        {"null", nullPlaceholder()}, {"text", "42"},          {"big", qint64(2147483648LL)},
        {"neg", qint64(-5)},         {"double", 3.9},         {"bool", true},
        {"padded", " -17xyz"},       {"huge", "99999999999"}, {"word", "abc"},
    };
    EXPECT_FALSE(objectForKeyNULLToNil(map, "null").isValid());
    EXPECT_FALSE(objectForKeyNULLToNil(map, "absent").isValid());
    EXPECT_EQ(objectForKeyNULLToNil(map, "text"), QVariant("42"));
    // A stored null placeholder is returned as it is; the default is for absent keys only.
    EXPECT_TRUE(isNullPlaceholder(stringValueForKey(map, "null", "d")));
    EXPECT_EQ(stringValueForKey(map, "absent", "d"), QVariant("d"));
    EXPECT_EQ(stringValueForKey(map, "big", "d"), QVariant(qint64(2147483648LL)));

    // Numbers too wide for 32 bits wrap, so 2147483648 becomes the minimum, while a text too large
    // is held at the maximum. Fractions are cut off, and a text is read up to its first non-digit
    // after leading space and sign. The placeholder gives 0, and only the absent key gives the
    // default 7.
    const std::pair<const char *, qint32> ints[] = {
        {"text", 42},    {"big", -2147483647 - 1}, {"neg", -5}, {"double", 3}, {"bool", 1},
        {"padded", -17}, {"huge", 2147483647},     {"word", 0}, {"null", 0},   {"absent", 7},
    };
    for (const auto &[key, want] : ints)
        EXPECT_EQ(integerValueForKey(map, key, 7), want) << key;

    QVariantMap m{{"a", 1}};
    safeRemoveObjectForKey(m, QString());
    safeRemoveObjectForKey(m, "b");
    EXPECT_EQ(m.size(), 1);
    safeRemoveObjectForKey(m, "a");
    EXPECT_TRUE(m.isEmpty());
}

TEST(NumberHelpers, NilSafeComparison)
{
    using namespace NSNumber_Enhancements;
    EXPECT_TRUE(number(QVariant(), QVariant()));
    EXPECT_FALSE(number(QVariant(1), QVariant()));
    EXPECT_TRUE(number(QVariant(1), QVariant(1.0)));
    EXPECT_TRUE(number(QVariant(true), QVariant(1)));
    // A double has 53 significant bits, so 2^60 + 1 and 2^60 would become the same number in it;
    // the comparison has to stay in integers.
    EXPECT_FALSE(number(QVariant((qint64(1) << 60) + 1), QVariant(qint64(1) << 60)));
    // Both have all 64 bits set, so the signs must be taken into account to tell them apart.
    EXPECT_FALSE(number(QVariant(quint64(~0ULL)), QVariant(qint64(-1))));
    EXPECT_TRUE(isWithin(QVariant(1.0), 0.1, QVariant(1.05)));
    EXPECT_FALSE(isWithin(QVariant(1.0), 0.01, QVariant(1.05)));
}

TEST(IndexPathAndTreeHelpers, PathsAndDescendants)
{
    using namespace NSIndexPath_Enhancements;
    const QList<qsizetype> p{1, 4, 2}, q{1, 4, 2};
    EXPECT_EQ(lastIndex(p), 2);
    EXPECT_EQ(lastIndex({}), kNotFound);
    EXPECT_TRUE(indexPath(nullptr, nullptr));
    EXPECT_FALSE(indexPath(&p, nullptr));
    EXPECT_TRUE(indexPath(&p, &q));

    // The tree helpers accept this local type, so they work on a node type that offers
    // childNodes() and isLeaf().
    struct Node {
        QString name;
        QList<std::shared_ptr<Node>> children;
        QList<std::shared_ptr<Node>> childNodes() const { return children; }
        bool isLeaf() const { return children.isEmpty(); }
    };
    auto y = std::make_shared<Node>(Node{"y", {}});
    auto x = std::make_shared<Node>(Node{"x", {y}});
    auto z = std::make_shared<Node>(Node{"z", {}});
    auto root = std::make_shared<Node>(Node{"root", {x, z}});
    // Each node comes before its own children and siblings keep their order; the root itself is
    // left out.
    EXPECT_EQ(NSTreeNode_Enhancements::descendants(root), (QList<std::shared_ptr<Node>>{x, y, z}));
    EXPECT_TRUE(NSTreeNode_Enhancements::isDescendantOfNode(y, root));
    EXPECT_FALSE(NSTreeNode_Enhancements::isDescendantOfNode(root, x));
    EXPECT_FALSE(NSTreeNode_Enhancements::isDescendantOfNode(z, x));
}

TEST(SmallRecords, StatusAndHelpers)
{
    // Taken before the record is built, so the start time the record sets for itself cannot be
    // earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    auto status = std::make_shared<CVLStatus>(QVariant(qint64(12)), 3, "ok", QVariant());
    EXPECT_GE(status->queryStartedTimestamp(), before);
    EXPECT_FALSE(status->updatedTimestamp().isValid());
    EXPECT_FALSE(status->albumArtImage().isValid());
    EXPECT_EQ(status->valueForKey("code").value(), QVariant(3));
    EXPECT_FALSE(status->setValueForKey("code", 4).ok()); // read-only
    EXPECT_TRUE(status->setValueForKey("albumArtImage", "art").ok());
    EXPECT_EQ(status->albumArtImage(), QVariant("art"));
    static_assert(!std::is_default_constructible_v<CVLStatus>);

    auto slot = std::make_shared<CVLNameValue>();
    EXPECT_TRUE(slot->setValueForKey("name", "Tempo").ok());
    slot->setValue(1.5);
    EXPECT_EQ(slot->valueForKey("value").value(), QVariant(1.5));
    EXPECT_EQ(slot->name(), "Tempo");

    for (int i = 0; i < 200; ++i) {
        const double r = RandomCGFloat::random();
        EXPECT_GE(r, 0.0);
        EXPECT_LE(r, 1.0);
        const double s = RandomCGFloat::randomSign();
        EXPECT_TRUE(s == 1.0 || s == -1.0);
        const double w = RandomCGFloat::randomWithMin(-2, 3);
        EXPECT_GE(w, -2.0);
        EXPECT_LE(w, 3.0);
    }

    // One decimal is always written: 1.26 rounds to 1.3 and -2 becomes -2.0.
    EXPECT_EQ(CVLStringFromPoint({1.26, -2}), "{1.3, -2.0}");
    EXPECT_EQ(CVLStringFromSize({3, 4.06}), "{3.0, 4.1}");
    EXPECT_EQ(CVLStringFromRect({1, 2, 3, 4}), "{{1.0, 2.0}, {3.0, 4.0}}");
}
