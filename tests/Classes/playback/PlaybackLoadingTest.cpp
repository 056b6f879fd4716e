#include "AudioPlaybackController.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemSettingsSummary.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

using playbacktest::ControllerFixture;
using recordtest::Announcements;

namespace {

using Song = std::shared_ptr<CVLMediaItemLocalData>;

// Two songs with their own sets, and global sets in the configuration.
struct TwoSongs : ControllerFixture {
    std::shared_ptr<CVLPlaybackParams> globalSet = newSet();
    Song a = song(5, "A"), b = song(7, "B");

    TwoSongs()
    {
        globalSet->setTempoAsFloat(50);
        EXPECT_TRUE(config->setGlobalPlaybackParams(globalSet).ok());
    }
    Song song(float tempo, const QString &title)
    {
        auto s = store.insert<CVLMediaItemLocalData>();
        auto own = newSet();
        own->setTempoAsFloat(tempo);
        EXPECT_TRUE(s->setPlaybackParams(own).ok());
        EXPECT_TRUE(s->setTitle(title).ok());
        EXPECT_TRUE(config->addMediaItemsObject(s).ok());
        return s;
    }
};

} // namespace

TEST(PlaybackLoading, GlobalSwitchesAndSegueFlagsChooseTheSets)
{
    // Properties in hand-over order; 'g' global, 'o' the song's own.
    const QStringList properties = {"inputGainPlaybackParams", "inputPanPlaybackParams", "inputPanModePlaybackParams",
                                    "mediaGainPlaybackParams", "mediaPanPlaybackParams", "mediaPanModePlaybackParams",
                                    "tempoPlaybackParams",     "pitchPlaybackParams"};
    struct Row {
        const char *name;
        bool tempoPitch, playbackGainPan, lineGainPan;
        const char *segueFlag; // a Segue changed-parameter flag set on the song, or none
        const char *expected;
    };
    const Row rows[] = {
        {"no switch", false, false, false, nullptr, "oooooooo"},
        {"tempo and pitch global", true, false, false, nullptr, "oooooogg"},
        {"Segue changes tempo", true, false, false, "segueChangedParamTempo", "ooooooog"},
        {"Segue changes pitch", true, false, false, "segueChangedParamPitch", "oooooogo"},
        {"music gain and pan global", false, true, false, nullptr, "ooogggoo"},
        {"Segue changes music gain", false, true, false, "segueChangedParamFileGain", "oooogg" "oo"},
        {"Segue changes music pan", false, true, false, "segueChangedParamFilePan", "ooogogoo"},
        {"input global", false, false, true, nullptr, "gggooooo"},
        {"Segue changes input gain", false, false, true, "segueChangedParamLineGain", "oggooooo"},
        {"Segue changes input pan", false, false, true, "segueChangedParamLinePan", "gogooooo"},
        {"all global", true, true, true, nullptr, "gggggggg"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TwoSongs f;
        f.setConfig("globalTempoPitch", row.tempoPitch);
        f.setConfig("globalPlaybackGainPan", row.playbackGainPan);
        f.setConfig("globalGainPan", row.lineGainPan);
        if (row.segueFlag)
            EXPECT_TRUE(f.a->setValueForKey(row.segueFlag, true).ok());
        f.controller->setCurrentItemLocalData(f.a, false);
        QString got;
        for (const QString &key : properties) {
            auto set = pf::objectFromVariant<CVLPlaybackParams>(*f.controller->valueForKey(key));
            got += set == f.globalSet ? 'g' : set == f.a->playbackParams() ? 'o' : '?';
        }
        EXPECT_EQ(got, QString(row.expected));
        // The player plays the chosen tempo.
        EXPECT_FLOAT_EQ(f.controller->tempoChange(), f.controller->tempoPlaybackParams()->tempoAsFloat());
        EXPECT_EQ(f.controller->stereoSeparationPlaybackParams(), f.a->playbackParams());
    }
}

TEST(PlaybackLoading, SwitchingSongsRebindsAndTheSameSongAgainDoesNothing)
{
    TwoSongs f;
    auto &c = *f.controller;
    c.setCurrentItemLocalData(f.a, false);
    EXPECT_EQ(c.currentItemLocalData(), f.a);
    EXPECT_FLOAT_EQ(c.tempoChange(), 5);
    EXPECT_EQ(c.settingsSummary()->mild(), f.a);
    EXPECT_EQ(c.mediaItemLastSavedPosition(), -1);
    EXPECT_FALSE(c.currentItemLocalDataChanging());

    auto watch = Announcements::watch(f.controller, {"currentItemLocalData", "tempoPlaybackParams"});
    c.calls.clear();
    c.setCurrentItemLocalData(f.a, false);
    EXPECT_EQ(watch->count("currentItemLocalData"), 0);
    EXPECT_TRUE(c.calls.isEmpty()) << "no save of the outgoing state";

    c.setCurrentItemLocalData(f.b, false);
    EXPECT_EQ(watch->count("currentItemLocalData"), 1);
    EXPECT_FLOAT_EQ(c.tempoChange(), 7);
    // The outgoing song's observations are gone: its changes reach nothing.
    f.a->playbackParams()->setTempoAsFloat(33);
    EXPECT_FLOAT_EQ(c.tempoChange(), 7);
    f.b->playbackParams()->setTempoAsFloat(9);
    EXPECT_FLOAT_EQ(c.tempoChange(), 9);
}

TEST(PlaybackLoading, LoadingNothingClearsTheSets)
{
    TwoSongs f;
    auto &c = *f.controller;
    c.setCurrentItemLocalData(f.a, false);
    c.setCurrentItemLocalData(nullptr, false);
    EXPECT_FALSE(c.currentItemLocalData());
    for (const QString &key : CVLEnginePlaybackController::playbackParamsKeys())
        EXPECT_FALSE(pf::objectFromVariant(*c.valueForKey(key))) << qPrintable(key);
    EXPECT_FALSE(c.stereoSeparationPlaybackParams());
    EXPECT_FALSE(c.settingsSummary()->mild());
    EXPECT_FALSE(c.currentItemPid().isValid());
}

TEST(PlaybackLoading, CurrentItemFlagsAreSweptOncePerRun)
{
    TwoSongs f;
    namespace Mild = CVLMediaItemLocalData_Enhancements;
    // A crash left both flagged.
    Mild::setIsCurrentItem(*f.a, true);
    Mild::setIsCurrentItem(*f.b, true);
    auto c2 = f.song(1, "C");
    f.controller->setCurrentItemLocalData(c2, false);
    f.settle();
    EXPECT_FALSE(Mild::isCurrentItem(*f.a));
    EXPECT_FALSE(Mild::isCurrentItem(*f.b));
    EXPECT_TRUE(Mild::isCurrentItem(*c2));
    EXPECT_TRUE(f.controller->didCheckAllMildIsCurrentItem());
    // Later loads only turn the outgoing song's flag off.
    Mild::setIsCurrentItem(*f.b, true);
    f.controller->setCurrentItemLocalData(f.a, false);
    f.settle();
    EXPECT_FALSE(Mild::isCurrentItem(*c2));
    EXPECT_TRUE(Mild::isCurrentItem(*f.a));
    EXPECT_TRUE(Mild::isCurrentItem(*f.b)) << "no second sweep";
}

TEST(PlaybackLoading, FailedSongIsSetBackToNotImported)
{
    TwoSongs f;
    EXPECT_TRUE(f.a->setImportStatusNumber(4).ok());
    f.controller->setCurrentItemLocalData(f.a, false);
    EXPECT_EQ(f.a->importStatusNumber().toInt(), 1);
}

TEST(PlaybackLoading, TrainerSwitchedOffByLoadingRestoresIntoTheOutgoingSongOnly)
{
    TwoSongs f;
    auto &c = *f.controller;
    c.setCurrentItemLocalData(f.a, false);
    c.setLoopTrainerEnabled(true);
    ASSERT_TRUE(c.loopTrainerEnabled());
    EXPECT_FLOAT_EQ(c.loopTrainerUserTempo(), 5);
    // The trainer raises A's tempo while it runs.
    f.a->playbackParams()->setTempoAsFloat(40);
    c.setCurrentItemLocalData(f.b, false);
    f.settle();
    EXPECT_FALSE(c.loopTrainerEnabled());
    EXPECT_FLOAT_EQ(f.a->playbackParams()->tempoAsFloat(), 5) << "the user's tempo is back in A";
    EXPECT_FLOAT_EQ(f.b->playbackParams()->tempoAsFloat(), 7) << "B's stored tempo is untouched";
    EXPECT_FLOAT_EQ(c.tempoChange(), 7);
}

TEST(PlaybackLoading, TrainerOffLeavesASegueChangedTempoAlone)
{
    TwoSongs f;
    auto &c = *f.controller;
    EXPECT_TRUE(f.a->setValueForKey("segueChangedParamTempo", true).ok());
    c.setCurrentItemLocalData(f.a, false);
    c.setLoopTrainerEnabled(true);
    f.a->playbackParams()->setTempoAsFloat(40);
    c.setLoopTrainerEnabled(false);
    EXPECT_FLOAT_EQ(f.a->playbackParams()->tempoAsFloat(), 40);
}
