// A process that saves in a loop over the small model is killed at random
// moments; the store always holds the last saved state or the one being saved.
#include "DurabilityFixtureSchema.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StoreDurability, KilledWhileSavingKeepsLastOrCurrentState)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    durability::runKills(storetest::durabilitySchema(), QStringLiteral(STORE_DURABILITY_CHILD),
                         dir.filePath(QStringLiteral("store.sqlite")), 50);
}
