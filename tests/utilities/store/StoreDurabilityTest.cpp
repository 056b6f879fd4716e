// A process that saves songs in a loop is killed at random moments; each time
// the store stack opens the store with every committed song and nothing put aside.
#include "DurabilityModelSchema.h"

#include "ChildRuns.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StoreStackDurability, KilledWhileSavingSongsNeverLosesACommittedSong)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("Library/Application Support"));
    ASSERT_TRUE(QDir().mkpath(library));
    durability::runKills(storestacktest::durabilityModelSchema(), QStringLiteral(STORE_DURABILITY_CHILD),
                         QDir(library).filePath(QStringLiteral("Sonoverse.sqlite")), pftest::killCount());
    // The store and at most a cold journal SQLite left for its next write.
    for (const QString &name : QDir(library).entryList(QDir::Files))
        EXPECT_TRUE(name == "Sonoverse.sqlite" || name == "Sonoverse.sqlite-journal") << qPrintable(name);
}
