/*
 * Feeds a controller the notifications a player would post and checks three outcomes: the calls
 * recorded in `calls`, the values the controller holds, and the key-value changes it announces.
 * Status and time reports go through postStatus and postTime, and their effects are read straight
 * after the post, so the controller has to react before post returns. The later tests change
 * quality, tempo and pitch through the controller, the config or a parameter set. Part of that
 * work is queued, so they run the queue with settle or spinUntil before reading such results.
 */
#include "AudioPlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

#include <thread>

using playbacktest::ControllerFixture;
using recordtest::Announcements;

namespace {

// Posts synchronously and with no sender, so the controller must accept a status that names no
// player.
void postStatus(const QVariant &status)
{
    QVariantMap info;
    // An invalid QVariant leaves the key out altogether instead of storing an empty value; the
    // "missing status" row depends on that.
    if (status.isValid())
        info.insert("status", status);
    pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerStatusChangeNotification, nullptr, info);
}

// A true fromPlayer stands for an ordinary tick; false stands for a position that came from
// elsewhere, such as a jump or a scrub.
void postTime(double time, bool fromPlayer = true)
{
    pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerCurrentTimeChangeNotification, nullptr,
                                                 {{"currentTime", time}, {"fromPlayer", fromPlayer}});
}

} // namespace

// Each row gets a new controller, so neither the playing flag nor a setting carries over from the
// row before.
TEST(PlaybackStatus, StatusTable)
{
    struct Row {
        const char *name;
        QVariant status;
        bool playing; // the controller's flag before
        bool stopAtEnd, nextAfterStop;
        // The exact calls expected, in order; an empty list means the status must cause no
        // recorded call at all.
        QStringList calls;
        bool playingAfter;
    };
    // Status 9 shows how the settings combine: with neither set it calls next(1) and keeps the
    // flag, with stopAtEnd it calls stop and clears the flag, and with both it calls stop and then
    // next(1). An export under way drops that last next(1).
    const Row rows[] = {
        {"ready while playing starts", 3, true, false, false, {"play"}, true},
        {"end heard while exporting: stop only", 9, true, true, true, {"stop"}, false},
        {"ready while not playing stays", 3, false, false, false, {}, false},
        {"playing sets the flag", 4, false, false, false, {}, true},
        {"stop pending sets the flag", 6, false, false, false, {}, true},
        {"end pending sets the flag", 8, false, false, false, {}, true},
        {"paused does nothing", 5, true, false, false, {}, true},
        {"stop reached pauses", 7, true, false, false, {"pauseNoFade"}, true},
        {"end heard: next item", 9, true, false, false, {"next(1)"}, true},
        {"end heard: stop at end", 9, true, true, false, {"stop"}, false},
        {"end heard: stop and move on", 9, true, true, true, {"stop", "next(1)"}, false},
        {"stopped clears the flag", 10, true, false, false, {}, false},
        {"unknown status", 42, true, false, false, {}, true},
        {"missing status reads 0", QVariant(), true, false, false, {}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ControllerFixture f;
        auto &c = *f.controller;
        f.setConfig("stopAtEndOfSong", row.stopAtEnd);
        f.setConfig("nextTrackAfterStopAtEndOfSong", row.nextAfterStop);
        c.setIsPlaying(row.playing);
        // The row's text selects the export case. Renamed without "exporting", the row would run
        // as plain "stop and move on" and fail on the extra next(1).
        if (QString(row.name).contains("exporting"))
            c.playerExportStatusValue = 1;
        // Setting the config and the flag may record calls of its own; only those caused by the
        // status are compared.
        c.calls.clear();
        postStatus(row.status);
        EXPECT_EQ(c.calls, row.calls);
        EXPECT_EQ(c.isPlaying(), row.playingAfter);
    }
}

// The second report repeats the position but changes its origin. The position therefore goes 0 to
// 1.5 and is announced once, while the flag goes false, true, false and is announced twice.
TEST(PlaybackStatus, TimeUpdatesThePositionOnceAndNotesWhereItCameFrom)
{
    ControllerFixture f;
    auto watch = Announcements::watch(f.controller, {"mediaItemCurrentPosition", "mediaItemPositionUpdatedByPlayer"});
    postTime(1.5, true);
    postTime(1.5, false);
    EXPECT_EQ(f.controller->mediaItemCurrentPosition(), 1.5);
    EXPECT_FALSE(f.controller->mediaItemPositionUpdatedByPlayer());
    EXPECT_EQ(watch->count("mediaItemCurrentPosition"), 1);
    EXPECT_EQ(watch->count("mediaItemPositionUpdatedByPlayer"), 2);
    // Not playing: nothing is saved, and the desktop hears where it stands.
    EXPECT_EQ(f.controller->calls, QStringList{"nowPlaying(0)"});
}

TEST(PlaybackStatus, WhereThePositionCameFromIsAnnouncedOnlyWhenItFlips)
{
    ControllerFixture f;
    auto watch = Announcements::watch(f.controller, {"mediaItemCurrentPosition", "mediaItemPositionUpdatedByPlayer"});
    // Ticks while playing, a jump, a scrub, playing again; the flag read after each.
    const std::pair<double, bool> reports[] = {{1.0, true},  {1.1, true},  {1.2, true}, {4.0, false},
                                               {4.5, false}, {4.5, false}, {4.6, true}, {4.7, true}};
    // Reading the flag after each report shows that it is right even on the reports that announce
    // nothing.
    for (const auto &[time, fromPlayer] : reports) {
        postTime(time, fromPlayer);
        EXPECT_EQ(f.controller->mediaItemPositionUpdatedByPlayer(), fromPlayer) << time;
    }
    // Eight reports give seven changes, because the second 4.5 equals the position already held.
    EXPECT_EQ(watch->count("mediaItemCurrentPosition"), 7);
    // The flag starts false and flips at 1.0, at 4.0 and at 4.6.
    EXPECT_EQ(watch->count("mediaItemPositionUpdatedByPlayer"), 3);
}

// While playing, a save needs an even whole second that differs from the last one saved: 2.0 saves
// 2, 2.5 is still second 2 and saves nothing, 3.9 is odd, 4.0 saves 4, and 6.2 saves 6. With
// status 8 each of the eleven ticks saves, repeated seconds included.
TEST(PlaybackStatus, LastPositionSavedEveryOtherSecondWhilePlayingAndEveryTickAtTheEnd)
{
    // Positions reported one after another; the seconds at which a save happens.
    const double ticks[] = {0.0, 0.5, 1.0, 1.9, 2.0, 2.5, 3.9, 4.0, 4.1, 5.0, 6.2};
    struct Row {
        const char *name;
        bool playing;
        int status;
        int mode;
        // The whole seconds held as last saved, one entry for each tick that saved.
        QList<int> saved;
    };
    // The "exporting" row differs from "playing" only in its mode, so the mode alone must hold
    // back the saves.
    const Row rows[] = {
        {"playing", true, 4, 0, {2, 4, 6}},
        {"the end being heard", true, 8, 0, {0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 6}},
        {"not playing", false, 5, 0, {}},
        {"exporting", true, 4, 4, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ControllerFixture f;
        auto &c = *f.controller;
        c.playerPlaying = row.playing;
        c.playerStatusValue = row.status;
        c.doSetMode(CVLPlayerMode(row.mode));
        // The first tick differs from the position held (0): start one step before it.
        postTime(-1.0);
        // The opening tick can record calls too, and they must not count towards the first tick of
        // the list.
        c.calls.clear();
        QList<int> saved;
        for (double t : ticks) {
            postTime(t);
            // removeAll returns how many entries it removed, so this both detects a save and
            // clears it before the next tick.
            if (c.calls.removeAll("save") > 0)
                saved << c.mediaItemLastSavedPosition();
        }
        // Second 0 is what construction holds as saved: it is not saved again.
        EXPECT_EQ(saved, row.saved);
        EXPECT_EQ(c.mediaItemCurrentPosition(), 6.2) << "the position follows the player in every case";
    }
}

// The second, identical call must add neither an announcement nor a recorded call, which is why
// each action is set twice.
TEST(PlaybackStatus, PlayheadActionsAnnouncedOncePerChangeAndReachNowPlaying)
{
    struct Row {
        uint64_t action;
        // Null where the action must not reach now playing.
        const char *call;
    };
    const Row rows[] = {{0, "nowPlaying(0)"}, {1, nullptr},         {2, nullptr},         {3, nullptr},
                        {4, "nowPlaying(1)"}, {5, "nowPlaying(1)"}, {6, "nowPlaying(1)"}, {7, "nowPlaying(tempo)"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        ControllerFixture f;
        auto &c = *f.controller;
        auto watch = Announcements::watch(f.controller, {"playheadAction"});
        c.calls.clear();
        c.setPlayheadAction(row.action, 2.0);
        c.setPlayheadAction(row.action, 2.0);
        EXPECT_EQ(watch->count("playheadAction"), 1);
        EXPECT_EQ(c.playheadActionTime(), 2.0);
        EXPECT_EQ(c.calls, row.call ? QStringList{row.call} : QStringList{});
    }
}

// The mirror of a player value has to move to the main thread before observers hear of it,
// whichever thread changed the player.
TEST(PlaybackStatus, PlayerValuesChangedOnAnotherThreadAreAnnouncedOnTheMainThread)
{
    ControllerFixture f;
    auto &c = *f.controller;
    class MainOnly : public pf::Object {
    public:
        // Counted apart, so that a missing announcement and one on the wrong thread fail different
        // checks.
        int changes = 0, offMain = 0;
        void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override
        {
            ++changes;
            if (!pf::DispatchQueue::isMainThread())
                ++offMain;
        }
    };
    auto observer = std::make_shared<MainOnly>();
    ASSERT_TRUE(f.controller->addObserver(observer.get(), "mixerOutputGain").ok());
    auto player = c.audioPlayer();
    // join blocks the main thread, so the setter must return without waiting for it. The
    // controller's copy can then change only once spinUntil runs the main queue.
    std::thread([player] { player->setMixerOutputGain(0.25f); }).join();
    EXPECT_TRUE(pftest::spinUntil([&] { return c.mixerOutputGain() == 0.25f; }));
    EXPECT_EQ(observer->changes, 1);
    EXPECT_EQ(observer->offMain, 0);
    // The observer was registered by raw pointer, so it is removed while the shared pointer still
    // keeps it alive.
    f.controller->removeObserver(observer.get(), "mixerOutputGain");
}

TEST(PlaybackStatus, CurrentSongNotificationCarriesOnlyTheCurrentSong)
{
    ControllerFixture f;
    int posts = 0;
    QVariantMap info;
    // Naming the controller as sender keeps posts by other objects out of the count.
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName(
        kAPCCurrentItemLocalDataChangedNotification, f.controller.get(), nullptr, [&](const pf::Notification &n) {
            ++posts;
            info = n.userInfo;
        });
    // With no current song the notification is still posted, but with empty user info.
    f.controller->postCurrentItemLocalDataChangedNotification(nullptr);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(info.isEmpty());
    // Another song's change posts nothing while there is no current song.
    auto other = f.store.insert<CVLMediaItemLocalData>();
    pf::NotificationCenter::defaultCenter().post(kAPCMildChangedNotification, nullptr,
                                                 {{pf::kKeyValueChangeNewKey, pf::toVariant(other)}});
    EXPECT_EQ(posts, 1);
    // The block captures locals by reference and must not outlive them in the shared center.
    pf::NotificationCenter::defaultCenter().removeObserver(token.get());
}

// ---- tempo, pitch and quality ----

TEST(PlaybackTempo, PitchInRangeRoundsToHundredthsAndClamps)
{
    ControllerFixture f;
    const auto range = f.controller->pitchRange();
    // Rounding goes to the nearest hundredth on both sides of zero: -3.454 becomes -3.45 and
    // -0.006 becomes -0.01. The limits are read from the controller, so the last two rows follow
    // whatever range is in force.
    const std::pair<float, float> rows[] = {{3.456f, 3.46f},
                                            {-3.454f, -3.45f},
                                            {1.234f, 1.23f},
                                            {-0.006f, -0.01f},
                                            {100.0f, float(range.maximum)},
                                            {-100.0f, float(range.minimum)}};
    for (const auto &[in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_NEAR(f.controller->pitchInRange(in), out, 1e-5);
    }
}

// Values allowed at Best fall outside the range of Better: tempo 300 has to come down to 150 and
// pitch 20 to 12. The clamp is written into the set itself, not just applied to playback.
TEST(PlaybackTempo, LowerQualityClampsTheStoredTempoAndPitch)
{
    ControllerFixture f;
    auto &c = *f.controller;
    f.setConfig("audioQuality", QString("Best"));
    ASSERT_EQ(toStored(c.audioPlayerQuality()), 1);
    EXPECT_EQ(c.tempoRange(), (CVLPlaybackParamsRange{-95, 300}));
    auto set = f.newSet();
    set->setTempoAsFloat(300);
    set->setPitchAsFloat(20);
    // Tempo and pitch each have their own set in force; only a set installed here is within the
    // controller's reach when the quality drops.
    c.setTempoPlaybackParams(set);
    c.setPitchPlaybackParams(set);
    f.setConfig("audioQuality", QString("Better"));
    // The clamping is queued, so both values are awaited together instead of being read at once.
    EXPECT_TRUE(pftest::spinUntil([&] { return set->tempoAsFloat() == 150.0f && set->pitchAsFloat() == 12.0f; }))
        << set->tempoAsFloat() << " " << set->pitchAsFloat();
    EXPECT_EQ(c.tempoRange(), (CVLPlaybackParamsRange{-70, 150}));
    EXPECT_EQ(c.pitchRange(), (CVLPlaybackParamsRange{-12, 12}));
}

// A pitch chosen right after a quality change, before the main queue has
// run, is the one that stays: an export started then renders it throughout.
TEST(PlaybackTempo, APitchChosenRightAfterAQualityChangeStays)
{
    ControllerFixture f;
    auto &c = *f.controller;
    auto set = f.newSet();
    c.setTempoPlaybackParams(set);
    c.setPitchPlaybackParams(set);
    // Runs whatever adopting the set queued, so that only the quality change has work waiting
    // later.
    f.settle();
    // Starting from 0 makes Best a real change; otherwise there would be no late work to compete
    // with the pitch.
    ASSERT_EQ(toStored(c.audioPlayerQuality()), 0);
    c.setAudioQuality(CVLAudioQuality::Best, {});
    // There is deliberately no settle before this write. Queued work that put back the earlier
    // pitch would overwrite 12 and fail the checks below.
    set->setPitchAsFloat(12);
    f.settle();
    EXPECT_EQ(set->pitchAsFloat(), 12.0f);
    EXPECT_TRUE(pftest::spinUntil([&] { return c.audioPlayer()->pitchSemiTones() == 12.0f; }))
        << c.audioPlayer()->pitchSemiTones();
}

// Both notifications arrive before the setter returns, the player's first and the setting's
// second. The player's carries the old and new quality as numbers, the setting's carries the name.
TEST(PlaybackTempo, QualityChangesPostBothNotificationsOnlyOnAChange)
{
    ControllerFixture f;
    QStringList posted;
    auto &center = pf::NotificationCenter::defaultCenter();
    auto a = center.addObserverForName(
        "CVLAudioPlayerSettingsQualityChangeNotification", f.controller.get(), nullptr,
        [&](const pf::Notification &n) { posted << "setting:" + n.userInfo.value("audioQuality").toString(); });
    auto b = center.addObserverForName("kAudioPlaybackControllerDidChangeAudioQuality", f.controller.get(), nullptr,
                                       [&](const pf::Notification &n) {
                                           posted << QString("player:%1>%2")
                                                         .arg(n.userInfo.value("fromAudioQuality").toInt())
                                                         .arg(n.userInfo.value("toAudioQuality").toInt());
                                       });
    f.controller->setAudioQualityDesired(CVLAudioQuality::Best);
    f.controller->setAudioQualityDesired(CVLAudioQuality::Best);
    EXPECT_EQ(posted, (QStringList{"player:0>1", "setting:Best"}));
    // Storing the choice in the config is queued, unlike the notifications.
    f.settle();
    EXPECT_EQ(f.config->audioQualityAsEnum(), 1) << "the choice is stored";
    // The same quality with a new reason tells only why; an equal reason again tells nothing.
    QString reason;
    auto c =
        center.addObserverForName("kAudioPlaybackControllerDidChangeAudioQuality", f.controller.get(), nullptr,
                                  [&](const pf::Notification &n) { reason = n.userInfo.value("reason").toString(); });
    posted.clear();
    f.controller->setAudioQuality(CVLAudioQuality::Best, "export");
    f.controller->setAudioQuality(CVLAudioQuality::Best, "export");
    // From and to are equal because only the reason changed, and no "setting" entry appears since
    // the choice is the same.
    EXPECT_EQ(posted, (QStringList{"player:1>1"}));
    EXPECT_EQ(reason, "export");
    EXPECT_EQ(f.controller->localizedStringForDesiredAudioQuality(),
              CVLConfigData::localizedStringForAudioPlayerQuality(1));
    // All three blocks hold references to locals of this test.
    center.removeObserver(c.get());
    center.removeObserver(a.get());
    center.removeObserver(b.get());
}

// Each flag is used up by the next change of its own value, so a caller must set it again before
// every change that is to be asynchronous.
TEST(PlaybackTempo, AsynchronousFlagsServeOneChange)
{
    ControllerFixture f;
    auto &c = *f.controller;
    c.setNextTempoChangeAsync(true);
    c.setTempoChange(10);
    EXPECT_FALSE(c.nextTempoChangeAsync());
    // The 10 is not read back, since it may still be on its way; 20 must be readable at once.
    c.setTempoChange(20);
    EXPECT_FLOAT_EQ(c.tempoChange(), 20) << "the second change is immediate";
    c.setNextPitchChangeAsync(true);
    c.setPitchSemiTones(2);
    EXPECT_FALSE(c.nextPitchChangeAsync());
}

TEST(PlaybackTempo, TempoSetReachesThePlayerAndOutputBpmFollowsTheSongTempo)
{
    ControllerFixture f;
    auto &c = *f.controller;
    auto set = f.newSet();
    set->setTempoAsFloat(25);
    c.setTempoPlaybackParams(set);
    EXPECT_FLOAT_EQ(c.tempoChange(), 25);
    // The set is already in force, so writing to it is enough: the controller follows it without
    // being handed the set again.
    set->setTempoAsFloat(-10);
    EXPECT_FLOAT_EQ(c.tempoChange(), -10);
    // Without a song tempo: no texts.
    EXPECT_EQ(c.outputBPM(), 0.0f);
    EXPECT_TRUE(c.outputBPMText().isEmpty());
    c.setSongTempo(120);
    // The result is rounded to a whole number. With an output tempo of -10 percent, 120 gives 120
    // * 90 / 100 = 108.
    EXPECT_EQ(c.outputBPMValue(), QString::number(120.0 * (c.outputTempoChange() + 100) / 100, 'f', 0));
    EXPECT_TRUE(c.outputBPMText().endsWith(" BPM"));
}
