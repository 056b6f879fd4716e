// The equalizer mode as the mode view places it: the choice view made by the
// shell's factory, its choice kept with the window's state under the mode
// view's "equalizerChoice" and given back at the next start.
#include "CVLEqualizerViewsProvider.h"
#include "MacEqualizerChoiceModeChild.h"
#include "MacEqualizerChoiceViewController.h"
#include "MacPractyxModeViewController.h"

#include <gtest/gtest.h>

namespace {
namespace eqmodechildtest {

std::shared_ptr<MacPractyxModeViewController> modeView()
{
    auto mode = std::make_shared<MacPractyxModeViewController>(nullptr);
    mode->setEqualizerChoiceFactory(
        []() -> std::shared_ptr<MacModeChild> { return std::make_shared<MacEqualizerChoiceModeChild>(); });
    return mode;
}

TEST(EqualizerModeChild, TheChoiceTravelsWithTheWindowsState)
{
    int invalidations = 0;
    MacEqualizerChoiceModeChild::installProvider([] { return nullptr; }, [&invalidations] { ++invalidations; }, {});
    QVariantMap saved;
    {
        auto mode = modeView();
        auto child = std::dynamic_pointer_cast<MacEqualizerChoiceModeChild>(mode->equalizerChoiceViewController());
        ASSERT_TRUE(child);
        EXPECT_EQ(child->modeView(), child->choice().view());
        child->choice().inputButtonPressed();
        EXPECT_GT(invalidations, 0);
        mode->encodeRestorableState(saved);
    }
    EXPECT_EQ(saved.value(QStringLiteral("equalizerChoice")).toMap().value(QStringLiteral("showMusicEQ")),
              QVariant(false));

    auto restored = modeView();
    restored->restoreState(saved);
    auto child = std::dynamic_pointer_cast<MacEqualizerChoiceModeChild>(restored->equalizerChoiceViewController());
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->choice().showMusicEQ());
    (void)child->modeView(); // loads the choice view: the restored choice shows at once
    EXPECT_EQ(child->choice().currentEqVC(), &child->choice().inputEqVC());
    (void)CVLEqualizerViewsProvider::install(nullptr); // the one replaced is this test's own
}

} // namespace eqmodechildtest
} // namespace
