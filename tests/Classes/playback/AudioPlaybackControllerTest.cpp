/*
 * Checks the playback controller's state after construction and teardown, the observers it
 * registers, its key-value access and the way it mirrors the configuration. In the mirror tests a
 * value is written to the store, the controller's observer copies it to a property, and a watch
 * counts the announcements that follow. Some setters go the other way: they write to the store,
 * and the property changes only when the store's echo arrives, so such a test has to settle before
 * it reads. The counts matter as much as the values, since some keys announce every set and others
 * only a real change.
 */
#include "AudioPlaybackController.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLKVOManager.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLPlaybackParamsProvider.h"
#include "NotificationCenter.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using playbacktest::ControllerFixture;
using recordtest::Announcements;

TEST(AudioPlaybackController, ConstructionOverTheNullDevice)
{
    ControllerFixture f;
    auto &c = *f.controller;
    auto player = c.audioPlayer();
    ASSERT_TRUE(player);
    EXPECT_TRUE(c.uiIsVisible());
    EXPECT_TRUE(c.showingLoopControls());
    EXPECT_TRUE(c.canAnimate());
    EXPECT_EQ(c.currentItemIndex(), -1);
    EXPECT_EQ(c.shuffleIndex(), AudioPlaybackController::kNotFound);
    EXPECT_EQ(c.gainRangeDb(), (CVLPlaybackParamsRange{-96, 24}));
    EXPECT_EQ(c.panRange(), (CVLPlaybackParamsRange{-1, 1}));
    // The linear and the decibel gain ranges describe one interval.
    EXPECT_NEAR(20 * std::log10(c.gainRange().minimum), -96.0, 1e-3);
    // 24 dB is a factor of about 15.85, and the -96 dB at the low end is about 0.0000158.
    EXPECT_NEAR(20 * std::log10(c.gainRange().maximum), 24.0, 1e-6);
    // The tempo and pitch limits are the player's own, so they are compared with the player and
    // not with fixed numbers.
    EXPECT_EQ(c.tempoRange(), (CVLPlaybackParamsRange{player->tempoChangeRange().min, player->tempoChangeRange().max}));
    EXPECT_EQ(c.pitchRange(),
              (CVLPlaybackParamsRange{player->pitchSemiTonesRange().min, player->pitchSemiTonesRange().max}));
    EXPECT_EQ(c.mixerAudioFileInputGain(), player->mixerAudioFileInputGain());
    EXPECT_EQ(c.mixerAudioFileInputPan(), player->mixerAudioFileInputPan());
    EXPECT_EQ(c.mixerLineInputGain(), player->mixerLineInputGain());
    EXPECT_EQ(c.mixerLineInputPan(), player->mixerLineInputPan());
    EXPECT_EQ(c.mixerOutputGain(), player->mixerOutputGain());
    EXPECT_EQ(c.mediaItemPrevStartPosition(), player->previousStartTime());
    QStringList names;
    for (const QVariant &mode : c.panModes())
        names << mode.toMap().value("name").toString();
    EXPECT_EQ(names, (QStringList{"Balance", "Balance (Mono)", "Pan"}));
    EXPECT_EQ(c.inputLatencyChoices(), (QStringList{"Low (128 frames)", "Normal (256 frames)", "High (512 frames)"}));
    EXPECT_EQ(c.playbackPlaylistName(), QString(""));
    // Before a song: no sets, no marks.
    for (const QString &key : CVLEnginePlaybackController::playbackParamsKeys())
        EXPECT_FALSE(pf::objectFromVariant(*c.valueForKey(key))) << qPrintable(key);
    EXPECT_FALSE(c.currentItemLocalData());
    EXPECT_FALSE(c.inputGainAvailable());
    // With no input gain available the setter has no effect, and the getter goes on answering 0.
    c.setInputGain(0.5f);
    EXPECT_EQ(c.inputGain(), 0.0f);
    // The engine and the summary are wired back to the controller.
    ASSERT_TRUE(c.engine());
    ASSERT_TRUE(c.settingsSummary());
    // Compares owners, not copies: the summary must lead back to this very controller and to the
    // same configuration.
    EXPECT_EQ(c.settingsSummary()->playbackController(), f.controller);
    EXPECT_EQ(c.settingsSummary()->configData(), f.config);
    EXPECT_EQ(c.configData(), f.config);
}

TEST(AudioPlaybackController, TeardownLeavesNoObservationAndNoOwner)
{
    recordtest::Store store;
    // Built without the fixture, so that the local pointer is the one strong reference the test
    // holds and the expiry check at the end means something.
    auto config = store.insert<CVLConfigData>();
    auto controller = AudioPlaybackController::create(config);
    std::weak_ptr<AudioPlaybackController> weak = controller;
    // The manager is held separately, so that its list can still be read after the teardown.
    auto kvo = controller->kvoManager();
    // Without this check the empty list after the teardown would prove nothing.
    EXPECT_FALSE(kvo->kvosForObject(config).empty());
    controller->teardown();
    EXPECT_TRUE(kvo->kvos().empty());
    // The player's notifications no longer reach it.
    pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerStatusChangeNotification, nullptr, {{"status", 4}});
    EXPECT_FALSE(controller->isPlaying());
    controller.reset();
    // If an observer or a callback still held the controller strongly, it would outlive the reset
    // and this would fail.
    EXPECT_TRUE(weak.expired());
}

TEST(AudioPlaybackController, PlayerAndEngineObservedAndTheirReactionsRun)
{
    ControllerFixture f;
    auto &c = *f.controller;
    // An object may be observed through several registrations, each with its own key paths; this
    // gathers them into one list.
    const auto keysObserved = [&](const pf::ObjectRef &object) {
        QStringList keys;
        for (const auto &kvo : c.kvoManager()->kvosForObject(object))
            keys << kvo->keyPaths();
        return keys;
    };
    const QStringList player = keysObserved(c.audioPlayer());
    for (const char *key :
         {"fadeStatus", "audioQuality", "playbackDelayTimeRemaining", "mode", "outputPlayheadAction",
          "mixerAudioFileInputGain", "mixerAudioFileInputPan", "mixerLineInputGain", "mixerLineInputPan",
          "mixerOutputGain", "outputTempoChange", "outputPitchSemiTones", "outputFileGain", "outputFilePan"})
        EXPECT_TRUE(player.contains(key)) << key;
    const QStringList engine = keysObserved(c.engine());
    for (const char *key :
         {"currentMark", "currentTimeMark", "segueMark", "upNextMark", "currentNonLoopMark", "currentLoopMark",
          "loopStartMark", "loopEndMark", "loopTrainerRepetitionsRemaining", "prevSongThresholdTime"})
        EXPECT_TRUE(engine.contains(key)) << key;
    // The player's mode reaches the mirror (announced on every report) and the live-input switch (on a flip).
    auto watch = Announcements::watch(f.controller, {"mode", "fuseboxEnabled"});
    c.doSetMode(CVLPlayerMode::Fusebox);
    c.doSetMode(CVLPlayerMode::Fusebox);
    EXPECT_TRUE(c.fuseboxEnabled());
    // The first call changes the mode and the second repeats it, which gives two announcements of
    // the mode but one flip of the switch.
    EXPECT_EQ(watch->count("mode"), 2);
    EXPECT_EQ(watch->count("fuseboxEnabled"), 1);
}

TEST(AudioPlaybackController, NilThroughKeyValueCodingGivesTheOutputDefaults)
{
    ControllerFixture f;
    // One set serves tempo, pitch, gain and pan, and starts with values away from the defaults, so
    // that each reset can be read back from it.
    auto set = f.newSet();
    set->setTempoAsFloat(12);
    set->setPitchAsFloat(3);
    set->setFileGainAsFloat(0.5f);
    set->setFilePanAsFloat(-0.5f);
    f.controller->setTempoPlaybackParams(set);
    f.controller->setPitchPlaybackParams(set);
    f.controller->setMediaGainPlaybackParams(set);
    f.controller->setMediaPanPlaybackParams(set);
    struct Row {
        const char *key;
        float (CVLPlaybackParams::*read)() const;
        float expected;
    };
    // Gain falls back to 1, which leaves the level as it is; the other three fall back to 0. The
    // file gain, for example, goes from 0.5 to 1 and the pan from -0.5 to 0.
    for (const Row &row : {Row{"outputTempoChange", &CVLPlaybackParams::tempoAsFloat, 0.0f},
                           Row{"outputPitchSemiTones", &CVLPlaybackParams::pitchAsFloat, 0.0f},
                           Row{"outputFileGain", &CVLPlaybackParams::fileGainAsFloat, 1.0f},
                           Row{"outputFilePan", &CVLPlaybackParams::filePanAsFloat, 0.0f}}) {
        SCOPED_TRACE(row.key);
        // An invalid QVariant plays the part of nil.
        EXPECT_TRUE(f.controller->setValueForKey(row.key, QVariant()).ok());
        EXPECT_FLOAT_EQ((set.get()->*row.read)(), row.expected);
    }
    // Any other key answers an error, not a crash.
    EXPECT_FALSE(f.controller->setValueForKey("jumpForwardSeconds", QVariant()).ok());
    EXPECT_FALSE(f.controller->setValueForKey("noSuchKey", QVariant()).ok());
}

TEST(AudioPlaybackController, OwnKeysAnnounceOnlyRealChangesAndSetterKeysEverySet)
{
    ControllerFixture f;
    auto &c = *f.controller;
    auto watch = Announcements::watch(f.controller, {"isPlaying", "jumpForwardSeconds", "showingLoopControls"});
    // Both values are already in place, so nothing may be announced; the change to true below is
    // the first real one.
    c.setIsPlaying(false);
    c.setShowingLoopControls(true);
    EXPECT_EQ(watch->count("isPlaying"), 0);
    EXPECT_EQ(watch->count("showingLoopControls"), 0);
    c.setIsPlaying(true);
    EXPECT_EQ(watch->count("isPlaying"), 1);
    // Sets the value the property already has, and this key still announces it.
    c.setJumpForwardSeconds(c.jumpForwardSeconds());
    EXPECT_EQ(watch->count("jumpForwardSeconds"), 1);
    // A key added to the list or taken from it has to be counted here too.
    EXPECT_EQ(AudioPlaybackController::ownAnnouncedKeys().size(), 73);
    // The two kinds of key differ here: loopDelaySeconds is left out of automatic notification and
    // announces its own changes, while jumpForwardSeconds is announced by every set.
    EXPECT_FALSE(c.automaticallyNotifiesObserversForKey("loopDelaySeconds"));
    EXPECT_TRUE(c.automaticallyNotifiesObserversForKey("jumpForwardSeconds"));
}

// ---- configuration mirror ----

TEST(AudioPlaybackControllerMirror, EachMirroredKeyFollowsTheStoreWithItsAnnouncement)
{
    struct Row {
        // The store's key and the property mostly share a name, but
        // repeatPlaybackStartPointAsNumber feeds repeatPlaybackStartPoint, so a row keeps both.
        const char *configKey;
        const char *property;
        // The two values must differ, or the second write would be no change and a row marked as
        // own would announce nothing.
        QVariant first, second;
        bool own; // announced only on a real change
    };
    const Row rows[] = {
        {"loopDelaySeconds", "loopDelaySeconds", 1.5, 2.5, true},
        {"restartPlaylistWhenReachEnd", "restartPlaylistWhenReachEnd", true, false, true},
        {"jumpForwardSeconds", "jumpForwardSeconds", 4.0, 6.0, false},
        {"jumpBackwardSeconds", "jumpBackwardSeconds", 3.0, 7.0, false},
        {"stopAtEndOfSong", "stopAtEndOfSong", true, false, true},
        {"nextTrackAfterStopAtEndOfSong", "nextTrackAfterStopAtEndOfSong", true, false, true},
        {"delayedPlaybackEnabled", "delayedPlaybackEnabled", true, false, true},
        {"delayedPlaybackTime", "delayedPlaybackTime", 2.0, 9.0, false},
        {"repeatPlaybackStartPointAsNumber", "repeatPlaybackStartPoint", true, false, true},
        {"markSelectionMode", "markSelectionMode", 2, 3, true},
        {"displayAudioMarksDuringPlayback", "displayAudioMarksDuringPlayback", true, false, false},
        {"displayAudioMarkDisplayTime", "displayAudioMarkDisplayTime", 1.0, 2.0, false},
        {"displayAudioMarkLeadInTime", "displayAudioMarkLeadInTime", 0.5, 1.5, false},
        // Through the player's master mixer and back from it.
        {"mixerOutputGain", "mixerOutputGain", 0.5, 0.25, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.configKey);
        ControllerFixture f;
        // Stored before attaching: the attachment reads it.
        f.setConfig(row.configKey, row.first);
        // This second controller is attached after the first value was stored, so it must pick the
        // value up by reading the store and not from a change.
        auto c = playbacktest::RecordingController::make(f.config);
        // As doubles, true and false become 1 and 0, so one comparison serves switches, modes and
        // times.
        EXPECT_EQ(c->valueForKey(row.property)->toDouble(), row.first.toDouble());
        auto watch = Announcements::watch(c, {row.property});
        f.setConfig(row.configKey, row.second);
        EXPECT_EQ(c->valueForKey(row.property)->toDouble(), row.second.toDouble());
        EXPECT_EQ(watch->count(row.property), 1);
        f.setConfig(row.configKey, row.second);
        // The same value written again reaches the controller, but only the keys not marked as own
        // announce it a second time.
        EXPECT_EQ(watch->count(row.property), row.own ? 1 : 2);
        // The watch goes before the controller it observes is torn down. The fixture does not know
        // this controller, so the test has to tear it down itself.
        watch.reset();
        c->teardown();
    }
}

TEST(AudioPlaybackControllerMirror, FadeOptionsAnnounceEveryEcho)
{
    ControllerFixture f;
    auto watch = Announcements::watch(f.controller, {"fadeInEnabled", "fadeOutTime"});
    f.setConfig("fadeInEnabled", true);
    f.setConfig("fadeInEnabled", true);
    f.setConfig("fadeOutTime", 2.0);
    EXPECT_TRUE(f.controller->fadeInEnabled());
    EXPECT_EQ(f.controller->fadeOutTime(), 2.0);
    // The second write repeats true and is announced all the same.
    EXPECT_EQ(watch->count("fadeInEnabled"), 2);
    EXPECT_EQ(watch->count("fadeOutTime"), 1);
}

TEST(AudioPlaybackControllerMirror, QualityTextsMapToTheTwoQualities)
{
    const std::pair<QVariant, int> rows[] = {
        {QString("Best"), 1}, {QString("Better"), 0}, {QString("Normal"), 0}, {QString("Loud"), 0}, {QVariant(), 0}};
    for (const auto &[text, quality] : rows) {
        SCOPED_TRACE(qPrintable(text.toString()));
        ControllerFixture f;
        // "Best" comes first so that the quality is 1 before the row's text arrives; an unknown or
        // null text must then bring it back to 0 and not leave it alone.
        f.setConfig("audioQuality", QString("Best"));
        f.setConfig("audioQuality", text);
        EXPECT_EQ(toStored(f.controller->audioQualityDesired()), quality);
        // The wish and the quality the player really uses have to agree.
        EXPECT_EQ(toStored(f.controller->audioPlayerQuality()), quality);
    }
}

TEST(AudioPlaybackControllerMirror, GlobalSwitchesReselectWithoutValuesAndAttachingTwiceAddsNothing)
{
    ControllerFixture f;
    auto &c = *f.controller;
    EXPECT_EQ(c.selections, 0) << "attaching selects nothing";
    for (const char *key :
         {"globalTempoPitch", "globalGainPan", "globalPlaybackGainPan", "globalPlaybackEQ", "globalLineEQ"}) {
        SCOPED_TRACE(key);
        // Read anew for each switch, because every switch adds one selection to the running count.
        const int before = c.selections;
        f.setConfig(key, true);
        EXPECT_EQ(c.selections, before + 1);
    }
    const auto registered = c.kvoManager()->kvosForObject(f.config).size();
    const int selections = c.selections;
    // Attaching the same configuration again must neither register its observers twice nor select
    // again.
    c.setConfigData(f.config);
    EXPECT_EQ(c.kvoManager()->kvosForObject(f.config).size(), registered);
    EXPECT_EQ(c.selections, selections);
}

TEST(AudioPlaybackControllerMirror, DefaultSetIsTheConfigurations)
{
    ControllerFixture f;
    std::shared_ptr<CVLPlaybackParams> defaults;
    // The configuration's set is read inside its own block. The call waits for the block, so the
    // local it fills is ready on the next line.
    f.config->cvlPerformBlockAndWait([&] { defaults = f.config->defaultPlaybackParams(); });
    EXPECT_EQ(f.controller->defaultPlaybackParams(), defaults);
}

TEST(AudioPlaybackControllerMirror, NumberFormattersReachItsRangesAndDefaults)
{
    ControllerFixture f;
    // The provider is asked through static functions, and they must lead to the fixture's
    // controller as the source of both the ranges and the defaults.
    EXPECT_EQ(CVLPlaybackParamsProvider::ranges().get(), f.controller.get());
    EXPECT_EQ(CVLPlaybackParamsProvider::defaultsSource(), f.controller);
    EXPECT_EQ(CVLPlaybackParamsProvider::defaultKeyPath("tempo"), "defaultPlaybackParams.tempo");
}

TEST(AudioPlaybackControllerMirror, EndOfSongSettersWriteTheStoreAndTheEchoSetsTheProperty)
{
    ControllerFixture f;
    auto &c = *f.controller;
    c.setStopAtEndOfSong(true);
    EXPECT_FALSE(c.stopAtEndOfSong()) << "the controller waits for the store's echo";
    // Lets the store's write come back to the controller; before this the property still has its
    // old value.
    f.settle();
    EXPECT_TRUE(c.stopAtEndOfSong());
    EXPECT_TRUE(c.repeatStopStatusShowsStop());
}

TEST(AudioPlaybackControllerMirror, RepeatStopIndicatorInAnyOrderOfChanges)
{
    // Every target combination, reached through every order of the three switches.
    const char *keys[] = {"stopAtEndOfSong", "restartPlaylistWhenReachEnd", "nextTrackAfterStopAtEndOfSong"};
    // The target is a bit set in the order of the keys: bit 0 stop, bit 1 restart, bit 2 next.
    // Target 5, for example, is stop and next without restart.
    for (int target = 0; target < 8; ++target) {
        // next_permutation visits all six orders only when it starts from the sorted one, so the
        // order is reset for each target.
        int order[] = {0, 1, 2};
        do {
            SCOPED_TRACE(
                QString("target %1 order %2%3%4").arg(target).arg(order[0]).arg(order[1]).arg(order[2]).toStdString());
            ControllerFixture f;
            auto watch = Announcements::watch(f.controller, {"repeatStopStatusShowsStop"});
            for (int i : order)
                f.setConfig(keys[i], bool(target & (1 << i)));
            const bool stop = target & 1, restart = target & 2, next = target & 4;
            // Stop shows unless both others are on: target 3 (stop and restart) shows it, target 7
            // (all three) does not.
            EXPECT_EQ(f.controller->repeatStopStatusShowsStop(), stop && !(restart && next));
            // The count depends on the order. For target 7, stop first turns the indicator on and
            // the last switch turns it off, which makes two changes; with stop last it never comes
            // on.
            EXPECT_LE(watch->count("repeatStopStatusShowsStop"), 2);
        } while (std::next_permutation(std::begin(order), std::end(order)));
    }
}
