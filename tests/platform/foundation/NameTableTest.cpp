#include "NameHash.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Names asked with their table's own characters, with a copy of them and with
// the same text elsewhere must all find the same value; text that only shares
// the characters' place (a shorter view of them) must not.
TEST(NameTable, FindsByPlaceOrContentAndNeverByPlaceAlone)
{
    pf::NameTable<int> table;
    QStringList names;
    for (int i = 0; i < 200; ++i) // grows its place slots several times
        names.append(QStringLiteral("attribute%1").arg(i));
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(table.insert(names[i], i));
    for (int i = 0; i < names.size(); ++i) {
        const QString shared = names[i];
        const QString elsewhere(names[i].constData(), names[i].size());
        ASSERT_NE(elsewhere.constData(), names[i].constData());
        for (const QString &asked : {shared, elsewhere}) {
            const int *found = table.find(asked);
            ASSERT_TRUE(found) << asked.toStdString();
            EXPECT_EQ(*found, i);
        }
    }
    const QString prefix = QString::fromRawData(names[12].constData(), names[12].size() - 1); // "attribute1"
    ASSERT_TRUE(table.find(prefix));
    EXPECT_EQ(*table.find(prefix), 1);
    const QString none = QString::fromRawData(names[150].constData(), 4); // "attr"
    EXPECT_EQ(table.find(none), nullptr);
    EXPECT_EQ(table.find(QString()), nullptr);
    EXPECT_EQ(table.size(), 200u);
}

TEST(NameTable, TheFirstInsertedCountsAndAssignReplaces)
{
    static const QString key = QStringLiteral("tempo");
    pf::NameTable<int> table;
    EXPECT_TRUE(table.insert(key, 1));
    EXPECT_FALSE(table.insert(QStringLiteral("tempo"), 2));
    EXPECT_EQ(*table.find(key), 1);
    table.assign(QString::fromLatin1("tempo"), 3);
    EXPECT_EQ(*table.find(key), 3);
    table.assign(QStringLiteral("pitch"), 4);
    EXPECT_EQ(*table.find(QString::fromLatin1("pitch")), 4);
    EXPECT_EQ(table.size(), 2u);
}

// A class's key table starts as a copy of its base's and then adds and
// replaces entries of its own: neither table may answer from the other.
TEST(NameTable, ACopyAnswersFromItsOwnValues)
{
    static const QString name = QStringLiteral("name");
    static const QString age = QStringLiteral("age");
    auto base = std::make_unique<pf::NameTable<QString>>();
    base->insert(name, QStringLiteral("base name"));
    pf::NameTable<QString> derived(*base);
    derived.assign(name, QStringLiteral("derived name"));
    derived.assign(age, QStringLiteral("derived age"));
    EXPECT_EQ(*base->find(name), QStringLiteral("base name"));
    EXPECT_EQ(base->find(age), nullptr);
    pf::NameTable<QString> assigned;
    assigned = *base;
    base.reset();
    EXPECT_EQ(*derived.find(name), QStringLiteral("derived name"));
    EXPECT_EQ(*derived.find(age), QStringLiteral("derived age"));
    EXPECT_EQ(*assigned.find(name), QStringLiteral("base name"));
    const pf::NameTable<QString> moved(std::move(derived));
    EXPECT_EQ(*moved.find(name), QStringLiteral("derived name"));
}

} // namespace
