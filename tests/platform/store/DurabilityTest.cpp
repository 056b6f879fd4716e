// A process that saves in a loop over the small model is killed at random
// moments (PRACTYX_KILLS times, 50 unless set); the store always holds the last
// saved state or the one being saved.
#include "DurabilityFixtureSchema.h"

#include "ChildRuns.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StoreDurability, KilledWhileSavingKeepsLastOrCurrentState)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    durability::runKills(storetest::durabilitySchema(), QStringLiteral(STORE_DURABILITY_CHILD),
                         dir.filePath(QStringLiteral("store.sqlite")), pftest::killCount());
}
