// The stereo-separation panel over the real controller and player: it edits
// the current song's own set, reaches the player's effect, follows song
// changes and bypass edits made elsewhere, and leaves the effect alone
// without a song.
#include "AudioPlaybackController.h"
#include "AudioPlaybackControllerStereoSeparation.h"
#include "CVLMediaItemLocalData.h"
#include "CVLNSButton.h"
#include "MacStereoSeparationViewController.h"
#include "PXStereoSeparation.h"
#include "PlaybackControllerFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace playbackstereopaneltest {

using Song = std::shared_ptr<CVLMediaItemLocalData>;

struct PanelOverController : playbacktest::ControllerFixture {
    Song song(float centre, float low, float high)
    {
        auto s = store.insert<CVLMediaItemLocalData>();
        auto own = newSet();
        own->setStereoSeparationPanCenterAsFloat(centre);
        own->setStereoSeparationPanWidthAsFloat(0.4f);
        own->setStereoSeparationHighFreqAsFloat(high);
        own->setStereoSeparationLowFreqAsFloat(low);
        own->setStereoSeparationMuteAsBool(true);
        own->setStereoSeparationBypassAsBool(false);
        EXPECT_TRUE(s->setPlaybackParams(own).ok());
        EXPECT_TRUE(config->addMediaItemsObject(s).ok());
        return s;
    }
};

TEST(PlaybackStereoSeparationPanel, EditsTheCurrentSongAndFollowsTheController)
{
    PanelOverController f;
    auto &c = *f.controller;
    const auto effect = c.audioPlayer()->stereoSeparationEffect();
    ASSERT_TRUE(effect);
    effect->setPanCenter(0.9f);
    std::weak_ptr<AudioPlaybackController> weak = f.controller;
    auto provider = std::make_shared<AudioPlaybackControllerStereoSeparation>([weak] { return weak.lock(); });
    MacStereoSeparationViewController panel(provider);
    QWidget *view = panel.view();
    view->resize(600, 400);

    // No song: nothing to edit, and the effect keeps what it has.
    EXPECT_TRUE(panel.scopeView()->bypass());
    EXPECT_FALSE(panel.powerButton()->isEnabled());
    panel.setPanCenter(0.1f);
    EXPECT_FLOAT_EQ(effect->panCenter(), 0.9f);

    const Song a = f.song(0.3f, 200, 2000), b = f.song(0.7f, 300, 3000);
    c.setCurrentItemLocalData(a, false);
    ASSERT_TRUE(pftest::spinUntil([&] { return panel.scopeView()->panCenter() == 0.3f; }));
    EXPECT_FLOAT_EQ(panel.scopeView()->lowFreq(), 200);
    EXPECT_TRUE(panel.powerButton()->isEnabled());
    EXPECT_EQ(panel.powerButton()->state(), 1);

    // An edit lands in the song's own set and in the player's effect.
    panel.setPanCenter(0.45f);
    EXPECT_FLOAT_EQ(a->playbackParams()->stereoSeparationPanCenterAsFloat(), 0.45f);
    EXPECT_FLOAT_EQ(effect->panCenter(), 0.45f);
    panel.loadPreset(1);
    EXPECT_FLOAT_EQ(effect->highFreq(), 2500);
    EXPECT_FALSE(effect->mute());
    EXPECT_FALSE(effect->bypass());

    // Another song brings its own values.
    c.setCurrentItemLocalData(b, false);
    ASSERT_TRUE(pftest::spinUntil([&] { return panel.scopeView()->panCenter() == 0.7f; }));
    EXPECT_FLOAT_EQ(panel.scopeView()->highFreq(), 3000);
    EXPECT_FLOAT_EQ(a->playbackParams()->stereoSeparationHighFreqAsFloat(), 2500) << "the first song kept its edit";

    // A bypass set elsewhere (a menu command, a preset) reaches the panel.
    b->playbackParams()->setStereoSeparationBypassAsBool(true);
    ASSERT_TRUE(pftest::spinUntil([&] { return panel.powerButton()->state() == 0; }));
    EXPECT_TRUE(panel.scopeView()->bypass());
}

} // namespace playbackstereopaneltest
