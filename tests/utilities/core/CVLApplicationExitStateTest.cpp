#include "CVLApplicationExitState.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

// Each record stands for one start of the program.
TEST(CVLApplicationExitState, CleanExitIsReadOnceAndClearedAtStart)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    struct Case {
        const char *what;
        QVariant storedBefore;
        bool cleanly;
    };
    const Case cases[] = {
        {"first run ever", QVariant(), false},
        {"after a normal quit", true, true},
        {"after a crash", QVariant(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults->setObject(c.storedBefore, CVLApplicationExitState::kApplicationDidExitCleanlyKey);
        CVLApplicationExitState state;
        EXPECT_EQ(state.applicationDidExitCleanly(), c.cleanly);
        EXPECT_FALSE(defaults->objectForKey(CVLApplicationExitState::kApplicationDidExitCleanlyKey).isValid());
        state.storeApplicationDidExitCleanly(true);
        EXPECT_TRUE(defaults->boolForKey(CVLApplicationExitState::kApplicationDidExitCleanlyKey));
        EXPECT_TRUE(state.applicationDidExitCleanly() == c.cleanly); // the run keeps its answer
    }
}

TEST(CVLApplicationExitState, ImportPathIsStoredAndRemoved)
{
    auto state = CVLApplicationExitState::sharedApplicationExitState();
    ASSERT_EQ(state, CVLApplicationExitState::sharedApplicationExitState());
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/some song.mp3"));
    state->setImportPathBlacklist(file);
    EXPECT_EQ(state->importPathBlacklist(), file);
    state->setImportPathBlacklist(QUrl());
    EXPECT_FALSE(state->importPathBlacklist().isValid());
    EXPECT_FALSE(pf::UserDefaults::standardUserDefaults()->objectForKey(CVLApplicationExitState::kImportPathKey).isValid());
}
