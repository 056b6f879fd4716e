/*
 * Puts values into a CloudKeyValueStore and reads them back through other instances on the same
 * path, so that the JSON file is what links them. Changes must reach the file, and other open
 * instances, without an explicit save.
 */
#include "CloudKeyValueStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CloudKeyValueStore, ValuesKeepTheirKindAcrossInstances)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.json");
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
    // Values that plain JSON would lose or blur: an integer beyond 32 bits, bytes with a NUL
    // (hence the explicit length 2), and a date with milliseconds.
    const QVariantMap values{
        {"bool", true},
        {"int", qint64(1) << 40},
        {"double", 2.5},
        {"text", "x"},
        {"data", QByteArray("\x00\xff", 2)},
        {"date", date},
        {"list", QVariantList{1, "a"}},
        {"map", QVariantMap{{"k", date}}},
    };
    {
        pf::CloudKeyValueStore store(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            store.setObject(it.value(), it.key());
    }
    pf::CloudKeyValueStore again(path);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(again.objectForKey(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(again.objectForKey("date").typeId(), QMetaType::QDateTime);
    EXPECT_FALSE(again.objectForKey("absent").isValid());
    again.removeObjectForKey("text");
    // A new instance reads the file while the old one is still alive, so the removal cannot wait
    // for a destructor.
    EXPECT_FALSE(pf::CloudKeyValueStore(path).objectForKey("text").isValid());
}

TEST(CloudKeyValueStore, SeesChangesFromElsewhereAndSurvivesDamage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.json");
    pf::CloudKeyValueStore mine(path);
    mine.setObject("a", "k");
    pf::CloudKeyValueStore other(path); // another machine's copy arriving through the sync
    other.setObject("b", "k2");
    EXPECT_EQ(mine.objectForKey("k2"), QVariant("b"));
    mine.setObject("c", "k3");
    // k, k2 and k3: each write must keep what the other instance stored.
    EXPECT_EQ(other.dictionaryRepresentation().size(), 3);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    // An unreadable file counts as an empty store, not as an error.
    EXPECT_TRUE(mine.synchronize());
    EXPECT_FALSE(mine.objectForKey("k").isValid());
    mine.setObject(1, "fresh");
    EXPECT_EQ(pf::CloudKeyValueStore(path).objectForKey("fresh"), QVariant(qint64(1)));
}

TEST(CloudKeyValueStore, DefaultStoreFollowsTheCloudFolder)
{
    QTemporaryDir a, b;
    pf::setCloudFolderPath(a.path());
    pf::CloudKeyValueStore::defaultStore()->setObject("one", "k");
    pf::setCloudFolderPath(b.path());
    EXPECT_FALSE(pf::CloudKeyValueStore::defaultStore()->objectForKey("k").isValid());
    EXPECT_TRUE(QFile::exists(a.filePath("KeyValueStore.json")));
    // The folder is state of the whole process; an empty path brings back the default for later
    // tests.
    pf::setCloudFolderPath({});
    EXPECT_TRUE(pf::cloudFolderPath().endsWith("/Practyx/Cloud"));
}
