// Each of the main window's views, built over a controller with a song and
// let go, leaves nothing holding the playback controller: the fixture checks
// that the controller goes with its teardown. A binding whose path ran
// through the controller into a stored object kept the controller until the
// store's queue let the observation go.
#include "BasicLoopPanelViewController.h"
#include "MacBottomToolbarViewController.h"
#include "MacTopToolbarViewController.h"
#include "PlaybackControllerFixture.h"
#include "TempoPitchViewController.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace viewsteardowntest {

using Playback = std::shared_ptr<AudioPlaybackController>;

TEST(MainWindowViewsTeardown, AViewLetGoHoldsNoPlaybackController)
{
    const struct {
        const char *name;
        std::function<std::shared_ptr<MacAudioBaseViewController>(const Playback &)> make;
    } views[] = {
        {"loop panel", [](const Playback &p) { return std::make_shared<BasicLoopPanelViewController>(p); }},
        {"transport", [](const Playback &p) { return std::make_shared<TunesNavigationViewController>(p); }},
        {"marks", [](const Playback &p) { return std::make_shared<MarkNavigationPanelViewController>(p); }},
        {"bottom toolbar", [](const Playback &p) { return std::make_shared<MacBottomToolbarViewController>(p); }},
        {"top toolbar", [](const Playback &p) { return std::make_shared<MacTopToolbarViewController>(p); }},
        {"tempo and pitch", [](const Playback &p) { return std::make_shared<TempoPitchViewController>(p); }},
    };
    for (const auto &v : views) {
        SCOPED_TRACE(v.name);
        playbacktest::ControllerFixture f;
        EXPECT_NE(playbacktest::loadSong(f, 60, {}), nullptr);
        auto view = v.make(f.controller);
        view->loadViewIfNeeded();
        std::weak_ptr<MacAudioBaseViewController> weak = view;
        view.reset();
        EXPECT_TRUE(weak.expired());
    }
}

} // namespace viewsteardowntest
} // namespace
