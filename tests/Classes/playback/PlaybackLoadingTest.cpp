/*
 * Loads songs into a playback controller and checks what it binds, mirrors and writes back:
 * parameter sets, equalizer data, effect chains, loop, range and start position. Most tests build
 * a fixture with two songs and a global set whose tempos differ, so a tempo read from the
 * controller tells which set is in force. They arrange the song and the configuration first, since
 * the load reads them, then call setCurrentItemLocalData and look at the controller, its player
 * and its engine. Results that arrive later, such as the loop switch set through the controller,
 * need settle() before they are read.
 */
#include "AudioPlaybackController.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLEqualizerData.h"
#include "CVLFXList.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLModelEffectList.h"
#include "EqualizerController.h"
#include "PXStereoSeparation.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

using playbacktest::ControllerFixture;
using recordtest::Announcements;

namespace {

using Song = std::shared_ptr<CVLMediaItemLocalData>;

// Two songs with their own sets, and global sets in the configuration.
struct TwoSongs : ControllerFixture {
    std::shared_ptr<CVLPlaybackParams> globalSet = newSet();
    // Both songs are made during member initialisation, when the ControllerFixture base with its
    // store and configuration already exists. The constructor body installs the global set after
    // that.
    Song a = song(5, "A"), b = song(7, "B");

    TwoSongs()
    {
        // The value differs from the songs' tempos of 5 and 7, so the three sets cannot be
        // mistaken for one another.
        globalSet->setTempoAsFloat(50);
        EXPECT_TRUE(config->setGlobalPlaybackParams(globalSet).ok());
    }
    // Makes a song with a parameter set of its own, already carrying the tempo, and adds it to the
    // configuration's media items.
    Song song(float tempo, const QString &title)
    {
        auto s = store.insert<CVLMediaItemLocalData>();
        auto own = newSet();
        own->setTempoAsFloat(tempo);
        EXPECT_TRUE(s->setPlaybackParams(own).ok());
        s->setTitle(title);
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
    // Each switch moves one group of letters to the global set: the first the last two, the second
    // the middle three, the third the first three. A Segue flag takes a single property back to
    // the song. With music gain and pan global the letters are ooogggoo; a changed music pan makes
    // them ooogogoo, and the pan mode stays global.
    const Row rows[] = {
        {"no switch", false, false, false, nullptr, "oooooooo"},
        {"tempo and pitch global", true, false, false, nullptr, "oooooogg"},
        {"Segue changes tempo", true, false, false, "segueChangedParamTempo", "ooooooog"},
        {"Segue changes pitch", true, false, false, "segueChangedParamPitch", "oooooogo"},
        {"music gain and pan global", false, true, false, nullptr, "ooogggoo"},
        {"Segue changes music gain", false, true, false, "segueChangedParamFileGain",
         "oooogg"
         "oo"},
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
        // The flag is set on the song before the load, which is when the sets are chosen.
        if (row.segueFlag) {
            EXPECT_TRUE(f.a->setValueForKey(row.segueFlag, true).ok());
        }
        f.controller->setCurrentItemLocalData(f.a, false);
        QString got;
        for (const QString &key : properties) {
            auto set = pf::objectFromVariant<CVLPlaybackParams>(*f.controller->valueForKey(key));
            // A set that is neither of the two, or no set at all, gives a question mark and so
            // fails the comparison with a readable string.
            got += set == f.globalSet ? 'g' : set == f.a->playbackParams() ? 'o' : '?';
        }
        EXPECT_EQ(got, QString(row.expected));
        // The player plays the chosen tempo.
        EXPECT_FLOAT_EQ(f.controller->tempoChange(), f.controller->tempoPlaybackParams()->tempoAsFloat());
        // Stereo separation has no global switch among these: it stays with the song's own set
        // even in the row where all three are on.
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
    // Cleared after the first load, so an empty list speaks for the repeated load alone.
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

    // One set in force for two values stays followed for the one it keeps.
    ASSERT_EQ(c.pitchPlaybackParams(), f.b->playbackParams());
    // From here the tempo follows A's set and the pitch still follows B's. B's tempo of 8 is
    // therefore ignored while its pitch of 2 arrives, and A's pitch of -3 is ignored. Dropping the
    // observation of B's whole set when the tempo leaves it would lose the pitch.
    c.setTempoPlaybackParams(f.a->playbackParams());
    EXPECT_FLOAT_EQ(c.tempoChange(), 33);
    f.b->playbackParams()->setTempoAsFloat(8);
    EXPECT_FLOAT_EQ(c.tempoChange(), 33);
    f.b->playbackParams()->setPitchAsFloat(2);
    EXPECT_FLOAT_EQ(c.pitchSemiTones(), 2);
    f.a->playbackParams()->setPitchAsFloat(-3);
    EXPECT_FLOAT_EQ(c.pitchSemiTones(), 2);
}

TEST(PlaybackLoading, LoadingNothingClearsTheSets)
{
    TwoSongs f;
    auto &c = *f.controller;
    c.setCurrentItemLocalData(f.a, false);
    c.setCurrentItemLocalData(nullptr, false);
    EXPECT_FALSE(c.currentItemLocalData());
    // Goes through the controller's own list of parameter keys, so a key added there is covered
    // here without a change.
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
    // The first load sweeps the flags of the other songs as well as marking its own. The result is
    // read after settle().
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
    // Loading writes to the song here: status 4 is replaced by 1 on the song itself, not just in
    // the controller.
    f.a->setImportStatusNumber(4);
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
    // The tempo in force at the moment of switching on is remembered, here A's 5, and is what a
    // later switch-off puts back.
    EXPECT_FLOAT_EQ(c.loopTrainerUserTempo(), 5);
    // The trainer raises A's tempo while it runs.
    f.a->playbackParams()->setTempoAsFloat(40);
    // The trainer has to restore into A's set although B is becoming current. Restoring through
    // whichever set is in force after the rebinding would write 5 over B's 7.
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
    // With this flag the song's tempo belongs to the Segue change. Switching the trainer off then
    // leaves the 40 in place, where an unflagged song would get its remembered 5 back.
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
    // The parameter setters append their name and value here. QString::arg writes a bool as 1 or 0
    // and a whole float without decimals, hence entries such as mute:1 and highFreq:8000. The
    // getters return fixed values, so the list is the place to look for what was set.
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
    // Not recorded, like reset(), so a change of rate does not disturb the exact comparison of the
    // list.
    void setSampleRate(double) override {}
    double sampleRate() const override { return 44100; }
    uint32_t primingFrames() const override { return 0; }
    uint32_t heldFrames() const override { return 0; }
    bool process(float *, uint32_t) override { return true; }
};

} // namespace

TEST(PlaybackLoading, EqualizerDataFollowsTheGlobalSwitches)
{
    // The two switches are independent, so all four combinations are tried: the music equalizer
    // must not react to the input switch, nor the other way round.
    const std::tuple<const char *, bool, bool> rows[] = {{"both the song's", false, false},
                                                         {"music global", true, false},
                                                         {"input global", false, true},
                                                         {"both global", true, true}};
    for (const auto &[name, music, input] : rows) {
        SCOPED_TRACE(name);
        TwoSongs f;
        auto globalMusic = CVLEqualizerData::createInContext(f.store.context);
        auto globalInput = CVLEqualizerData::createInContext(f.store.context);
        EXPECT_TRUE(f.config->setGlobalPlaybackEQData(globalMusic).ok());
        EXPECT_TRUE(f.config->setGlobalLineEQData(globalInput).ok());
        // The switches and both global data sets are in place before the load, so the first pair
        // of expectations tests the choice made while loading.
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
    // The effect is installed ahead of the load, so it is there to receive the complete hand-over
    // of settings.
    c.audioPlayer()->setStereoSeparationEffect(separation);
    auto media = f.store.insert<CVLModelEffectList>();
    auto input = f.store.insert<CVLModelEffectList>();
    EXPECT_TRUE(f.a->setMediaEffects(media).ok());
    EXPECT_TRUE(f.a->setInputEffects(input).ok());
    f.a->setBpm(100.0f);
    auto params = f.a->playbackParams();
    // Set before the song is loaded, when nothing observes this set yet, so the recorded calls
    // come from loading and not from single changes.
    params->setStereoSeparationBypassAsBool(true);
    params->setStereoSeparationAttenuationAsFloat(0.5f);
    params->setStereoSeparationHighFreqAsFloat(8000);
    params->setStereoSeparationLowFreqAsFloat(200);
    params->setStereoSeparationPanCenterAsFloat(0.25f);
    params->setStereoSeparationPanWidthAsFloat(0.75f);
    params->setStereoSeparationMuteAsBool(true);

    c.setCurrentItemLocalData(f.a, false);
    // The expected bypass text is taken from what the set reads back, while the other expected
    // entries are written out.
    const QString bypass = QString("bypass:%1").arg(params->stereoSeparationBypassAsBool());
    // The whole list is compared, so the order counts as well: bypass first, mute last, and no
    // parameter sent twice.
    EXPECT_EQ(separation->calls, (QStringList{bypass, "attenuation:0.5", "highFreq:8000", "lowFreq:200",
                                              "panCenter:0.25", "panWidth:0.75", "mute:1"}));
    EXPECT_EQ(c.audioPlayer()->mediaEffects()->modelList(), media);
    EXPECT_EQ(c.audioPlayer()->inputEffects()->modelList(), input);
    // The chains take the song's tempo as heard from the controller.
    EXPECT_FLOAT_EQ(c.outputBPM(), 100.0f * (c.outputTempoChange() + 100) / 100);
    EXPECT_FLOAT_EQ(c.audioPlayer()->mediaEffects()->songBPM(), c.outputBPM());
    EXPECT_FLOAT_EQ(c.audioPlayer()->inputEffects()->songBPM(), c.outputBPM());
}

TEST(PlaybackLoading, TheSongsLoopAndRangeAreMirroredAndTheEngineIsBound)
{
    namespace Loop = CVLMediaItemLocalData_Loop;
    TwoSongs f;
    auto &c = *f.controller;
    // Both songs get the same range and loop points, so after the switch to B a loop start of 10
    // is B's own value.
    for (const auto &s : {f.a, f.b}) {
        EXPECT_TRUE(s->setValueForKey("playbackDuration", 60.0).ok());
        EXPECT_TRUE(s->setValueForKey("playbackEndTime", 50.0).ok());
        EXPECT_TRUE(s->setValueForKey("playbackStartTime", 1.0).ok());
        EXPECT_TRUE(s->setValueForKey("loopPositionB", 20.0).ok());
        EXPECT_TRUE(s->setValueForKey("loopPositionA", 10.0).ok());
    }
    Loop::setLoopTypeAsEnum(*f.a, Loop::LoopTypeOnce);
    Loop::setLoopDelayTypeAsEnum(*f.a, 2);
    // Drops the calls made while the fixture was built, so those found below were made by the
    // load.
    c.calls.clear();
    c.setCurrentItemLocalData(f.a, false);
    EXPECT_EQ(c.engine()->mild(), f.a);
    EXPECT_EQ(c.playbackStartTime(), 1.0);
    EXPECT_EQ(c.playbackEndTime(), 50.0);
    EXPECT_EQ(c.loopPositionA(), 10.0);
    EXPECT_EQ(c.loopPositionB(), 20.0);
    EXPECT_EQ(c.loopType(), int(Loop::LoopTypeOnce));
    EXPECT_EQ(toStored(c.loopDelayType()), 2);
    EXPECT_FALSE(c.loopEnabled());
    EXPECT_TRUE(c.calls.contains("importStatus")) << qPrintable(c.calls.join(','));
    const auto setup = c.calls.indexOf("nowPlaying(setup)");
    // indexOf gives -1 for a missing entry, and the next line would then look at index 0. Stopping
    // here keeps that from passing for the successor.
    ASSERT_GE(setup, 0);
    // The setup must be followed directly by this update. QList::value returns an empty string
    // past the end, so a missing successor fails the expectation without an out-of-range access.
    EXPECT_EQ(c.calls.value(setup + 1), "nowPlaying(0)");

    auto watch = Announcements::watch(f.controller, {"loopEnabled", "loopPositionA"});
    // The setter writes to the song, and the controller's mirror changes when the song reports
    // back. That is why the value is still false here, and why a single announcement follows, from
    // the echo.
    c.setLoopEnabled(true);
    EXPECT_FALSE(c.loopEnabled()) << "the switch waits for the song's echo";
    f.settle();
    EXPECT_TRUE(c.loopEnabled());
    EXPECT_EQ(watch->count("loopEnabled"), 1);
    c.setCurrentItemLocalData(f.b, false);
    EXPECT_EQ(c.engine()->mild(), f.b);
    // The outgoing song's echoes reach nothing any more.
    watch->clear();
    EXPECT_TRUE(f.a->setValueForKey("loopPositionA", 12.0).ok());
    // Still B's loop start. A's 12 would show up here if its observation had outlived the switch.
    EXPECT_EQ(c.loopPositionA(), 10.0);
    EXPECT_EQ(watch->count("loopPositionA"), 0);
    EXPECT_TRUE(f.b->setValueForKey("loopPositionA", 15.0).ok());
    EXPECT_EQ(c.loopPositionA(), 15.0);
    // The engine follows the same song, and only it.
    const auto &engineLoopStart = c.engine()->location(CVLAudioPlaybackEngine::kLoopStart);
    // The engine keeps a location of its own for the loop start, so it is checked apart from the
    // controller's mirror: it takes B's 15 and must ignore A's 13.
    EXPECT_EQ(engineLoopStart->time(), 15.0);
    EXPECT_TRUE(f.a->setValueForKey("loopPositionA", 13.0).ok());
    EXPECT_EQ(engineLoopStart->time(), 15.0);
}

TEST(PlaybackLoading, LoopingSwitchedOffAlsoSwitchesTheTrainerOff)
{
    namespace Loop = CVLMediaItemLocalData_Loop;
    TwoSongs f;
    auto &c = *f.controller;
    Loop::setLoopEnabledAsBool(*f.a, true);
    c.setCurrentItemLocalData(f.a, false);
    ASSERT_TRUE(c.loopEnabled());
    c.setLoopTrainerEnabled(true);
    ASSERT_TRUE(c.loopTrainerEnabled());
    // Written to the song itself, not through the controller's setter, so the mirror follows at
    // once and no settle() is needed. The trainer depends on the loop and has to go off with it.
    Loop::setLoopEnabledAsBool(*f.a, false);
    EXPECT_FALSE(c.loopEnabled());
    EXPECT_FALSE(c.loopTrainerEnabled());
}

TEST(PlaybackLoading, PositionResumedOrResetOnLoading)
{
    struct Row {
        const char *name;
        bool reset;
        QVariant last; // the song's last played position
        bool saveOption;
        double expected;
        bool written; // the chosen position is written back as the last one
    };
    // The range is 2 to 50 with a margin of 5 s, so the limit for resuming lies at 45: 46 goes
    // back to 2, while 44.9 is kept. A song without a last position starts from 0, not from the
    // range's start at 2.
    const Row rows[] = {
        {"resumes the last position", false, 12.0, true, 12.0, false},
        {"reset asked: the range's start", true, 12.0, true, 2.0, true},
        {"within 5 s of the end: the start", false, 46.0, true, 2.0, true},
        {"just outside the end margin: resumed", false, 44.9, true, 44.9, false},
        {"option off: the start", false, 12.0, false, 2.0, true},
        {"never played: from 0, written", false, QVariant(), true, 0.0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TwoSongs f;
        auto &c = *f.controller;
        EXPECT_TRUE(f.a->setValueForKey("playbackDuration", 60.0).ok());
        EXPECT_TRUE(f.a->setValueForKey("playbackEndTime", 50.0).ok());
        EXPECT_TRUE(f.a->setValueForKey("playbackStartTime", 2.0).ok());
        // An invalid variant stands for a song that was never played.
        EXPECT_TRUE(f.a->setValueForKey("lastPlayedPosition", row.last).ok());
        f.setConfig("saveLastPlayedPosition", row.saveOption);
        c.setCurrentItemLocalData(f.a, row.reset);
        EXPECT_NEAR(c.mediaItemPrevStartPosition(), row.expected, 1e-4);
        const float stored = f.a->valueForKey("lastPlayedPosition")->toFloat();
        // Where nothing is written back, the song must still hold the position it had before. The
        // tolerance is needed because the value is read as a float, which cannot hold 44.9
        // exactly.
        EXPECT_NEAR(stored, row.written ? row.expected : row.last.toDouble(), 1e-4);
    }
}

TEST(PlaybackLoading, ResetToDefaultsReadsTheConfigurationsDefaultSet)
{
    TwoSongs f;
    auto &c = *f.controller;
    // The library's configuration is where new sets and the reset read their defaults.
    std::weak_ptr<CVLConfigData> weakConfig = f.config;
    CVLPlaybackParams::setConfigurationSource([weakConfig] { return weakConfig.lock(); });
    std::shared_ptr<CVLPlaybackParams> defaults;
    // The set is fetched inside the configuration's own block. The call waits for the block, so
    // capturing the local by reference is sound.
    f.config->cvlPerformBlockAndWait([&] { defaults = f.config->defaultPlaybackParams(); });
    ASSERT_TRUE(defaults);
    EXPECT_EQ(c.defaultPlaybackParams(), defaults);
    defaults->setTempoAsFloat(-20);
    defaults->setFileGainAsFloat(0.5f);
    // Type 0 with false reads the tempo, and the -20 shows that the class now takes its defaults
    // from this configuration.
    EXPECT_FLOAT_EQ(CVLPlaybackParams::defaultValueForType(0, false).toFloat(), -20);

    auto mediaEffects = f.store.insert<CVLModelEffectList>();
    EXPECT_TRUE(f.b->setMediaEffects(mediaEffects).ok());
    f.b->playbackParams()->setFileGainAsFloat(2.0f);
    c.setCurrentItemLocalData(f.a, false);
    // Changed after loading, so the 3 is in force when the reset replaces it with the default of
    // 0.5.
    f.a->playbackParams()->setFileGainAsFloat(3.0f);

    // The current song: its sets in force take the defaults, tempo included.
    c.resetToDefaultsAndDisableEffectsResetInput(false);
    f.settle();
    EXPECT_FLOAT_EQ(f.a->playbackParams()->tempoAsFloat(), -20);
    EXPECT_FLOAT_EQ(f.a->playbackParams()->fileGainAsFloat(), 0.5f);
    EXPECT_TRUE(c.mediaEqController()->equalizerData()->bypass().toBool());
    // Another song keeps its tempo; its gain and equalizer are reset.
    c.resetToDefaultsAndDisableEffectsOnMild(f.b, false);
    f.settle();
    EXPECT_FLOAT_EQ(f.b->playbackParams()->tempoAsFloat(), 7);
    EXPECT_FLOAT_EQ(f.b->playbackParams()->fileGainAsFloat(), 0.5f);
    EXPECT_TRUE(f.b->playbackParams()->stereoSeparationBypassAsBool());
    // The source is shared by all parameter sets of the process, so it is emptied again for the
    // tests that follow.
    CVLPlaybackParams::setConfigurationSource({});
}

TEST(PlaybackLoading, ReanalysingAskedOnlyOfACurrentSongThatCannotPlay)
{
    // Pairs of the import status before and after the request: 1 and 4 become 8, while 7 and 5 are
    // left as they are.
    const std::pair<int, int> rows[] = {{1, 8}, {4, 8}, {7, 7}, {5, 5}};
    for (const auto &[status, after] : rows) {
        SCOPED_TRACE(status);
        TwoSongs f;
        f.controller->setCurrentItemLocalData(f.a, false);
        // Set after the load on purpose: loading a song with status 4 turns it into 1, and the row
        // for 4 would then repeat the row for 1.
        CVLMediaItemLocalData_Import::setImportStatus(*f.a, unsigned(status));
        f.controller->reanalyseSong();
        EXPECT_EQ(f.a->importStatusNumber().toInt(), after);
    }
}
