#include "AudioPlaybackController.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLEqualizerData.h"
#include "CVLFXList.h"
#include "CVLModelEffectList.h"
#include "EqualizerController.h"
#include "PXStereoSeparation.h"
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

namespace {

// Records what reaches the player's stereo-separation effect, in order.
class RecordingSeparation final : public PXStereoSeparation {
public:
    QStringList calls;
    const float *getScopeData() override { return nullptr; }
    uint32_t getVisualizationNumFreqBins() const override { return 0; }
    uint32_t getVisualizationNumPanBins() const override { return 0; }
    void reset() override {}
    void setMute(bool v) override { calls << QString("mute:%1").arg(v); }
    bool mute() const override { return false; }
    void setBypass(bool v) override { calls << QString("bypass:%1").arg(v); }
    bool bypass() const override { return false; }
    void setAttenuation(float v) override { calls << QString("attenuation:%1").arg(v); }
    float attenuation() const override { return 0; }
    void setPanCenter(float v) override { calls << QString("panCenter:%1").arg(v); }
    float panCenter() const override { return 0; }
    void setPanWidth(float v) override { calls << QString("panWidth:%1").arg(v); }
    float panWidth() const override { return 0; }
    void setLowFreq(float v) override { calls << QString("lowFreq:%1").arg(v); }
    float lowFreq() const override { return 0; }
    void setHighFreq(float v) override { calls << QString("highFreq:%1").arg(v); }
    float highFreq() const override { return 0; }
    void setSampleRate(double) override {}
    double sampleRate() const override { return 44100; }
    uint32_t primingFrames() const override { return 0; }
    bool process(float *, uint32_t) override { return true; }
};

} // namespace

TEST(PlaybackLoading, EqualizerDataFollowsTheGlobalSwitches)
{
    const std::tuple<const char *, bool, bool> rows[] = {
        {"both the song's", false, false}, {"music global", true, false}, {"input global", false, true},
        {"both global", true, true}};
    for (const auto &[name, music, input] : rows) {
        SCOPED_TRACE(name);
        TwoSongs f;
        auto globalMusic = CVLEqualizerData::createInContext(f.store.context);
        auto globalInput = CVLEqualizerData::createInContext(f.store.context);
        EXPECT_TRUE(f.config->setGlobalPlaybackEQData(globalMusic).ok());
        EXPECT_TRUE(f.config->setGlobalLineEQData(globalInput).ok());
        f.setConfig("globalPlaybackEQ", music);
        f.setConfig("globalLineEQ", input);
        f.controller->setCurrentItemLocalData(f.a, false);
        ASSERT_TRUE(f.a->playbackEQ()) << "a song without equalizer data gets its own";
        ASSERT_TRUE(f.a->lineEQ());
        EXPECT_EQ(f.controller->mediaEqController()->equalizerData(), music ? globalMusic : f.a->playbackEQ());
        EXPECT_EQ(f.controller->inputEqController()->equalizerData(), input ? globalInput : f.a->lineEQ());
        // A later switch re-binds without a reload.
        f.setConfig("globalPlaybackEQ", !music);
        EXPECT_EQ(f.controller->mediaEqController()->equalizerData(), !music ? globalMusic : f.a->playbackEQ());
    }
}

TEST(PlaybackLoading, EffectChainsAndStereoSeparationReceiveTheSongsSettings)
{
    TwoSongs f;
    auto &c = *f.controller;
    auto separation = std::make_shared<RecordingSeparation>();
    c.audioPlayer()->setStereoSeparationEffect(separation);
    auto media = f.store.insert<CVLModelEffectList>();
    auto input = f.store.insert<CVLModelEffectList>();
    EXPECT_TRUE(f.a->setMediaEffects(media).ok());
    EXPECT_TRUE(f.a->setInputEffects(input).ok());
    EXPECT_TRUE(f.a->setBpm(100.0f).ok());
    auto params = f.a->playbackParams();
    params->setStereoSeparationBypassAsBool(true);
    params->setStereoSeparationAttenuationAsFloat(0.5f);
    params->setStereoSeparationHighFreqAsFloat(8000);
    params->setStereoSeparationLowFreqAsFloat(200);
    params->setStereoSeparationPanCenterAsFloat(0.25f);
    params->setStereoSeparationPanWidthAsFloat(0.75f);
    params->setStereoSeparationMuteAsBool(true);

    c.setCurrentItemLocalData(f.a, false);
    const QString bypass = QString("bypass:%1").arg(params->stereoSeparationBypassAsBool());
    EXPECT_EQ(separation->calls, (QStringList{bypass, "attenuation:0.5", "highFreq:8000", "lowFreq:200",
                                              "panCenter:0.25", "panWidth:0.75", "mute:1"}));
    EXPECT_EQ(c.audioPlayer()->mediaEffects()->modelList(), media);
    EXPECT_EQ(c.audioPlayer()->inputEffects()->modelList(), input);
    // The chains take the song's tempo as heard from the controller.
    EXPECT_FLOAT_EQ(c.outputBPM(), 100.0f * (c.outputTempoChange() + 100) / 100);
    EXPECT_FLOAT_EQ(c.audioPlayer()->mediaEffects()->songBPM(), c.outputBPM());
    EXPECT_FLOAT_EQ(c.audioPlayer()->inputEffects()->songBPM(), c.outputBPM());
}
