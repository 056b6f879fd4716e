#include "CVLApplicationExitState.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

// Each record stands for one start of the program, in the order of the rows:
// a first start, runs that quit, and runs that stopped without quitting.
TEST(CVLApplicationExitState, CleanExitIsReadOnceAndMarkedNotCleanAtStart)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(CVLApplicationExitState::kApplicationDidExitCleanlyKey);
    struct Case {
        const char *what;
        bool cleanly;  // what the start reads
        bool quitting; // how the run ends: a normal quit, or a crash
    };
    const Case cases[] = {
        {"first start of a fresh home", true, false},
        {"after that run crashed", false, true},
        {"after a normal quit", true, true},
        {"again after a normal quit", true, false},
        {"after a crash", false, false},
        {"after another crash", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CVLApplicationExitState state;
        EXPECT_EQ(state.applicationDidExitCleanly(), c.cleanly);
        // Until the run quits, it reads as one that did not.
        EXPECT_FALSE(defaults->boolForKey(CVLApplicationExitState::kApplicationDidExitCleanlyKey));
        if (c.quitting) {
            state.storeApplicationDidExitCleanly(true);
            EXPECT_TRUE(defaults->boolForKey(CVLApplicationExitState::kApplicationDidExitCleanlyKey));
        }
        EXPECT_EQ(state.applicationDidExitCleanly(), c.cleanly); // the run keeps its answer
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
    EXPECT_FALSE(
        pf::UserDefaults::standardUserDefaults()->objectForKey(CVLApplicationExitState::kImportPathKey).isValid());
}
