/*
 * Pins down the table of keyboard actions without performing any of them: its order, its
 * identifiers, its English titles and the operation behind each row. Stored data refers to
 * identifiers while the interface lists positions, so the two are checked against a fixed list,
 * and an action moved or renumbered by accident fails here. The remaining tests cover the image of
 * a single action and operations looked up by selector alone.
 */
#include "MacGlobalHotkeysController.h"
#include "PractyxKeyboardActionController.h"

#include <gtest/gtest.h>

#include <QSet>

namespace keyboardactiontabletest {

// The listing order's identifiers, position 1 first: stored shortcuts and MIDI
// commands refer to identifiers, the pane lists positions.
const qint64 kIdentifiersByPosition[] = {1,  38, 10, 11, 62, 63, 22, 23, 3,  14, 15, 27, 28, 29, 30, 31,
                                         32, 33, 34, 35, 4,  2,  55, 5,  6,  7,  8,  9,  12, 13, 16, 17,
                                         18, 19, 20, 21, 24, 25, 26, 36, 37, 56, 39, 40, 41, 42, 43, 44,
                                         45, 46, 59, 47, 48, 49, 50, 51, 52, 53, 54, 57, 58, 60, 61};

} // namespace keyboardactiontabletest

TEST(KeyboardActionTable, PositionsIdentifiersAndLookups)
{
    PractyxKeyboardActionController c;
    const auto &actions = c.availableKeyboardActions();
    // This has to stop the test on a mismatch, because the loop indexes the fixed list by the
    // table's size.
    ASSERT_EQ(actions.size(), qsizetype(std::size(keyboardactiontabletest::kIdentifiersByPosition)));
    QSet<qint64> seen;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(actions[i]->title().toStdString());
        EXPECT_EQ(actions[i]->identifier(), keyboardactiontabletest::kIdentifiersByPosition[i]) << "position " << i + 1;
        EXPECT_TRUE(PractyxKeyboardActionController::operationRuns(actions[i]->selector()).has_value())
            << "every row names an operation: " << actions[i]->selector().toStdString();
        seen.insert(actions[i]->identifier());
    }
    // The table has 63 rows, so 63 different identifiers leave no room for a duplicate, which the
    // set would have swallowed.
    EXPECT_EQ(seen.size(), 63) << "each identifier once";
    // The addresses are compared: a second call must return the same list, not an equal copy.
    EXPECT_EQ(&c.availableKeyboardActions(), &actions) << "built once";

    // Identifiers run from 1 to 63 without a gap, so 0 and 64 lie just outside. An unknown one
    // gives null.
    for (qint64 none : {qint64(0), qint64(64), qint64(-1)})
        EXPECT_EQ(c.keyboardActionForIdentifier(none), nullptr) << none;
    const auto first = c.keyboardActionForIdentifier(27);
    ASSERT_TRUE(first);
    EXPECT_EQ(actions.indexOf(first), 11) << "mark 1 is position 12";
    EXPECT_EQ(first->selector(), "selectMarkNumber1:");
}

TEST(KeyboardActionTable, EnglishTitlesWithoutTranslations)
{
    PractyxKeyboardActionController c;
    const auto &actions = c.availableKeyboardActions();
    ASSERT_EQ(actions.size(), 63);
    // The keys are positions counted from 1, hence the `it.key() - 1` when indexing below.
    const QHash<int, QString> titles = {
        {1, "Play or Pause"},
        {2, "Toggle Loop Enabled"},
        {23, "Fade-In / Fade-Out"},
        {37, "Select Previous Mark"},
        {38, "Select Next Mark"},
        {39, "Go To Selected Mark"},
        {52, "Segue"},
        {10, "Fine Increase Tempo"},
        {63, "Decrease Gain"},
    };
    for (auto it = titles.cbegin(); it != titles.cend(); ++it)
        EXPECT_EQ(actions[it.key() - 1]->title(), it.value()) << "position " << it.key();
    // The nine mark rows stand together: n = 1 reads index 11, which is position 12, and n = 9
    // reads index 19.
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(actions[10 + n]->title(), QStringLiteral("Select Mark %1").arg(n));
        EXPECT_EQ(actions[10 + n]->selector(), QStringLiteral("selectMarkNumber%1:").arg(n));
    }
}

TEST(KeyboardActionTable, ImagesComeFromGlyphsOrStayEmptyAndAreLookedForAgain)
{
    auto drawn = PractyxKeyboardAction::keyboardActionForTitle("Play", "label_playback_play", 1, "playOrStop:");
    EXPECT_FALSE(drawn->image().isNull()) << "the play glyph";
    // An image name without artwork must still give a usable action, only with a null image.
    auto missing = PractyxKeyboardAction::keyboardActionForTitle("Trainer", "label_without_artwork", 59, "x:");
    EXPECT_TRUE(missing->image().isNull());
    QImage given(4, 4, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is filled to make the comparison below
    // meaningful.
    given.fill(Qt::red);
    missing->setImage(given);
    EXPECT_EQ(missing->image(), given) << "an image set is kept";
}

TEST(KeyboardActionTable, OperationsOutsideTheTableAreReachableByName)
{
    const char *names[] = {"extendLoopToPreviousMark:",
                           "shrinkBToPreviousMark:",
                           "shrinkAToNextMark:",
                           "extendLoopToNextMark:",
                           "halveLoopSize:",
                           "doubleLoopSize:",
                           "nudgeALeft:",
                           "nudgeARight:",
                           "nudgeBLeft:",
                           "nudgeBRight:",
                           "nudgeLoopLeft:",
                           "nudgeLoopRight:",
                           "addMarkAndEdit:",
                           "addLoopMarkAndEdit:",
                           "deleteMark:",
                           "deleteLoopMark:"};
    // Only the lookup is checked: each name must be known and marked to run on the main queue, so
    // a misspelt or dropped one shows up here.
    for (const char *name : names)
        EXPECT_EQ(PractyxKeyboardActionController::operationRuns(QString::fromLatin1(name)),
                  PractyxKeyboardActionController::Runs::OnMainQueue)
            << name;
    PractyxKeyboardActionController c;
    // An unknown selector is reported through the return value.
    EXPECT_FALSE(c.performSelector(QStringLiteral("noSuchOperation:"), {}));
}
