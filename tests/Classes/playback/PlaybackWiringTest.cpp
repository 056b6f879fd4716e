/*
 * Checks that an AudioPlaybackController stays in step with the objects around it: the device
 * manager, the player, the engine, the current song with its marks, the user defaults and the
 * notification center. A test sets up a controller through a fixture or by hand, causes a change
 * from outside (a posted notification, a key-value change, a call through the engine's interface)
 * and reads the controller's properties back. Work handed to the main queue has run only after
 * spinUntil() or settle(), so checks made without either also prove that the effect was immediate.
 * Observers given as bare pointers are removed before they are destroyed.
 */
#include "AudioPlaybackController.h"
#include "CVLAudioDeviceManager.h"
#include "CVLAudioMark.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLAudioPlaybackMark.h"
#include "CVLEqualizerPreset.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "PlaybackControllerFixture.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QImage>

#include <thread>

using playbacktest::ControllerFixture;
using recordtest::Announcements;

namespace {

// Counts announcements of one key and those made off the main thread.
class MainThreadWatch : public pf::Object {
public:
    // Atomic because an announcement made on the wrong thread would be counted on that thread
    // while the test reads the numbers on the main one.
    std::atomic<int> changes{0}, offMain{0};
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override
    {
        ++changes;
        if (!pf::DispatchQueue::isMainThread())
            ++offMain;
    }
};

} // namespace

TEST(PlaybackWiring, DeviceManagerMadeAtConstructionHandsItsDevicesToThePlayer)
{
    ControllerFixture f;
    auto &c = *f.controller;
    auto manager = c.audioDeviceManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(c.audioPlayer()->inputDevice(), manager->selectedInputDevice());
    EXPECT_EQ(c.audioPlayer()->outputDevice(), manager->selectedOutputDevice());
    // A selection made later reaches the player through these observations, so losing one would
    // leave the player on an old device.
    EXPECT_EQ(c.kvoManager()->kvosForObject(manager).size(), 2u);
    // The same manager again: its two observations are made afresh, not doubled.
    c.doSetAudioDeviceManager(manager);
    EXPECT_EQ(c.kvoManager()->kvosForObject(manager).size(), 2u);
    c.doSetAudioDeviceManager(nullptr);
    // The local pointer still holds the manager, so an empty list means the observations were
    // ended, not that the observed object went away.
    EXPECT_TRUE(c.kvoManager()->kvosForObject(manager).empty());
    EXPECT_FALSE(c.audioDeviceManager());
}

TEST(PlaybackWiring, InputLatencyIsKeptAndSetsTheLiveInputModesBuffer)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // The key is cleared before the fixture builds its controller, because a controller reads the
    // kept choice when it is made; a value left there would upset the two checks below.
    defaults->removeObjectForKey(AudioPlaybackController::kInputLatencyDefaultsKey);
    ControllerFixture f;
    auto &c = *f.controller;
    EXPECT_EQ(c.inputLatency(), 0) << "no choice kept reads as the lowest latency";
    EXPECT_EQ(c.audioPlayer()->deviceBufferFramesForMode(CVLPlayerMode::Fusebox), 128u);
    // The default keeps the choice given; the property is read back from the player.
    struct Row {
        int choice;
        uint32_t frames;
        int held;
    };
    // Choices 0 to 3 double the buffer from 128 frames: 128, 256, 512, 1024. Anything outside that
    // range gives 256 frames and reads back as 1. The row for 7 follows the one for 3, so its 256
    // cannot be left over from the row before.
    for (const Row &row :
         {Row{1, 256, 1}, Row{2, 512, 2}, Row{0, 128, 0}, Row{3, 1024, 3}, Row{7, 256, 1}, Row{-3, 256, 1}}) {
        SCOPED_TRACE(row.choice);
        c.setInputLatency(row.choice);
        EXPECT_EQ(c.audioPlayer()->deviceBufferFramesForMode(CVLPlayerMode::Fusebox), row.frames);
        EXPECT_EQ(c.audioPlayer()->deviceBufferFramesForMode(CVLPlayerMode::PlaybackInputBuffer), row.frames);
        EXPECT_EQ(c.inputLatency(), row.held);
        // The default holds the raw choice, so after setInputLatency(7) it reads 7 while
        // inputLatency() reads 1.
        EXPECT_EQ(defaults->integerForKey(AudioPlaybackController::kInputLatencyDefaultsKey), row.choice);
    }
    // A controller made later starts from the choice kept.
    c.setInputLatency(2);
    // Built from the same configuration while the first controller still lives, so the kept
    // default is what carries the choice over. It does not belong to the fixture, hence the
    // explicit teardown() below.
    auto again = playbacktest::RecordingController::make(f.config);
    EXPECT_EQ(again->inputLatency(), 2);
    EXPECT_EQ(again->audioPlayer()->deviceBufferFramesForMode(CVLPlayerMode::Fusebox), 512u);
    again->teardown();
    // The defaults are shared, so a choice left behind would become the starting latency of
    // controllers made by later tests.
    defaults->removeObjectForKey(AudioPlaybackController::kInputLatencyDefaultsKey);
}

TEST(PlaybackWiring, EngineAsyncFlagSetOnAnotherThreadIsTakenAtOnceAndAnnouncedOnMain)
{
    ControllerFixture f;
    auto &c = *f.controller;
    auto watch = std::make_shared<MainThreadWatch>();
    ASSERT_TRUE(f.controller->addObserver(watch.get(), "nextTempoChangeAsync").ok());
    // The engine reaches the controller through its own interface.
    std::shared_ptr<CVLEnginePlaybackController> asEngineSees = f.controller;
    // After join() the setter has returned, yet the main queue has not been run. The flag
    // therefore has to be stored on the calling thread, and only its announcement may wait for the
    // main thread.
    std::thread([asEngineSees] { asEngineSees->setNextTempoChangeAsync(true); }).join();
    EXPECT_TRUE(c.nextTempoChangeAsync()) << "the next tempo change must see the flag";
    // Spinning lets the queued announcement arrive; one set must give one announcement.
    EXPECT_TRUE(pftest::spinUntil([&] { return watch->changes.load() == 1; }));
    EXPECT_EQ(watch->offMain.load(), 0);
    // The flag serves one change.
    c.setTempoChange(5);
    EXPECT_FALSE(c.nextTempoChangeAsync());
    // The fixture outlives the watch, and addObserver() was given a bare pointer, so the
    // observation has to end before the watch is destroyed.
    f.controller->removeObserver(watch.get(), "nextTempoChangeAsync");
}

namespace {

// A controller whose current song carries marks at the given seconds, 2, 4 and 6 by default. The
// list keeps the marks in the order they were made, which is also their time order as long as the
// times are given ascending.
struct SongWithMarks : ControllerFixture {
    std::shared_ptr<CVLMediaItemLocalData> song = store.insert<CVLMediaItemLocalData>();
    QList<std::shared_ptr<CVLAudioMark>> marks;

    explicit SongWithMarks(std::initializer_list<double> times = {2, 4, 6})
    {
        EXPECT_TRUE(song->setPlaybackParams(newSet()).ok());
        for (double time : times) {
            // The mark gets its time before it joins the song, so the song never holds it without
            // one.
            auto mark = CVLAudioMark::createInContext(store.context);
            mark->setTimeAsInterval(time);
            EXPECT_TRUE(mark->setMediaItemLocalData(song).ok());
            marks << mark;
        }
        controller->setCurrentItemLocalData(song, false);
        // Loading seeks the player, which reports the position back on its own time.
        EXPECT_TRUE(pftest::spinUntil([&] { return controller->mediaItemCurrentPosition() >= 0; }));
    }
    void post(const QString &name, const pf::ObjectRef &object, const QVariantMap &info = {})
    {
        pf::NotificationCenter::defaultCenter().post(name, object.get(), info);
    }
    // Places the playhead by posting the time notification instead of seeking, with fromPlayer
    // false and no sender, so a test can choose any position without real playback.
    void positionAt(double seconds)
    {
        pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerCurrentTimeChangeNotification, nullptr,
                                                     {{"currentTime", seconds}, {"fromPlayer", false}});
    }
};

} // namespace

TEST(PlaybackWiring, MarkValueAndTouchNotificationsRecomputeTheSkipBooleans)
{
    for (const QString &name :
         {CVLAudioPlaybackMark::kValueChangedNotification, CVLAudioPlaybackMark::kUserTouchingChangeNotification}) {
        SCOPED_TRACE(qPrintable(name));
        // A fresh fixture for each name, so that what the first notification brought about cannot
        // satisfy the checks of the second.
        SongWithMarks f;
        auto &c = *f.controller;
        c.setShowingLoopControls(false);
        // At 5 s the mark at 6 lies ahead and those at 2 and 4 lie behind, so both directions
        // start out true.
        f.positionAt(5);
        c.updateCanSkipToMarksBooleans();
        EXPECT_TRUE(c.canSkipToNextMark());
        EXPECT_TRUE(c.canSkipToPrevMark());
        // The last mark moves behind the playhead: nothing is left ahead.
        f.marks[2]->setTimeAsInterval(3);
        // The marks now stand at 2, 4 and 3 s. The sorted list is dropped so that the
        // recomputation does not work from the old order.
        c.doResetCurrentItemSortedAudioMarkArray();
        // Forced to true by hand, so a false below can only come from the notification. No
        // settle() follows the post: on the main thread the handler has to act at once.
        c.setCanSkipToNextMark(true);
        f.post(name, f.marks[2]);
        EXPECT_FALSE(c.canSkipToNextMark());
        EXPECT_TRUE(c.canSkipToPrevMark());
    }
}

TEST(PlaybackWiring, SkipBooleansCountTheLoopEndsOnlyWhileTheLoopControlsShow)
{
    SongWithMarks f({1});
    auto &c = *f.controller;
    f.song->cvlPerformBlockAndWait([&] {
        // Duration and range end are written before the loop points, so the loop from 3 to 8 s
        // already lies inside the 20 s range when it is written.
        EXPECT_TRUE(f.song->setValueForKey("playbackDuration", 20.0).ok());
        EXPECT_TRUE(f.song->setValueForKey("playbackEndTime", 20.0).ok());
        EXPECT_TRUE(f.song->setValueForKey("loopPositionB", 8.0).ok());
        EXPECT_TRUE(f.song->setValueForKey("loopPositionA", 3.0).ok());
    });
    // The controller has to report the song's loop end before the checks below can mean anything.
    ASSERT_EQ(c.loopPositionB(), 8.0);
    f.positionAt(5);
    // While stopped the range's end is a stop too; playing, only loop end B is.
    c.setIsPlaying(true);
    // With the playhead at 5 s the lone mark at 1 s is behind, so loop end B at 8 s is the one
    // stop ahead. Hiding the loop controls further down takes that stop away while nothing else
    // changes.
    c.setShowingLoopControls(true);
    c.updateCanSkipToMarksBooleans();
    EXPECT_TRUE(c.canSkipToNextMark()) << "loop end B lies ahead";
    c.setShowingLoopControls(false);
    c.updateCanSkipToMarksBooleans();
    EXPECT_FALSE(c.canSkipToNextMark());
    EXPECT_TRUE(c.canSkipToPrevMark()) << "the mark at 1 s lies behind";
}

TEST(PlaybackWiring, MarkIndexNotificationMovesOneStepOrRebuilds)
{
    SongWithMarks f;
    auto &c = *f.controller;
    f.settle();
    // The marks must be in their starting order, 2, 4 and 6 s, before a move can be judged.
    ASSERT_EQ(c.sortedAudioMarkArray(), f.marks);
    // The first mark moves past the second; the store renumbers, the notice names its old place.
    f.marks[0]->setTimeAsInterval(5);
    (void)f.marks[0]->checkSortedIndex(); // re-sorts the song: the notice below carries the old place
    f.post(CVLAudioPlaybackMark::kIndexChangeNotification, f.marks[0], {{"sortedIndex", 1}});
    f.settle();
    // The times are now 5, 4 and 6 s in the order the marks were made, so the first and second
    // have traded places.
    EXPECT_EQ(c.sortedAudioMarkArray(), (QList{f.marks[1], f.marks[0], f.marks[2]}));
    // Without a place: rebuilt from the song.
    f.marks[2]->setTimeAsInterval(0.5);
    (void)f.marks[2]->checkSortedIndex(); // re-sorts the song: the notice below carries no place
    f.post(CVLAudioPlaybackMark::kIndexChangeNotification, f.marks[2]);
    f.settle();
    // At 0.5 s the last mark goes to the front, two places at once, which a move of one step could
    // not achieve. The times then run 0.5, 4, 5.
    EXPECT_EQ(c.sortedAudioMarkArray(), (QList{f.marks[2], f.marks[1], f.marks[0]}));
}

TEST(PlaybackWiring, PersistentIDChangeRenamesTheSongInThePlaybackList)
{
    ControllerFixture f;
    auto &c = *f.controller;
    c.setPlaybackItemsPersistentIDs({qint64(11), qint64(22), qint64(44)});
    // Watching starts after the list is filled, so the counts below leave that first set out.
    auto watch = Announcements::watch(f.controller, {"playbackItemsPersistentIDArray"});
    auto song = f.store.insert<CVLMediaItemLocalData>();
    const auto post = [&](qint64 from, qint64 to, bool prior) {
        pf::NotificationCenter::defaultCenter().post(
            CVLMediaItemLocalData_Enhancements::kPersistentIDChangeNotification, song.get(),
            {{pf::kKeyValueChangeOldKey, from},
             {pf::kKeyValueChangeNewKey, to},
             {pf::kKeyValueChangeNotificationIsPriorKey, prior}});
    };
    // A change is told twice, before and after it happens; acting on the first notice would rename
    // too early and announce twice.
    post(11, 33, true);
    EXPECT_EQ(c.playbackItemsPersistentIDs(), (QVariantList{qint64(11), qint64(22), qint64(44)}))
        << "the prior notice changes nothing";
    post(11, 33, false);
    // The new ID takes the old one's place in the list, so the order of playback is kept.
    EXPECT_EQ(c.playbackItemsPersistentIDs(), (QVariantList{qint64(33), qint64(22), qint64(44)}));
    EXPECT_EQ(c.playbackItemsPersistentIDArray().first(), (QVariantMap{{"persistentID", qint64(33)}}));
    EXPECT_EQ(watch->count("playbackItemsPersistentIDArray"), 1);
    post(55, 66, false);
    EXPECT_EQ(watch->count("playbackItemsPersistentIDArray"), 1) << "an ID not in the list announces nothing";
}

TEST(PlaybackWiring, PropertySurfaceAnswersEveryKeyThroughKeyValueCoding)
{
    ControllerFixture f;
    auto &c = *f.controller;
    for (const QString &key : AudioPlaybackController::ownAnnouncedKeys()) {
        SCOPED_TRACE(qPrintable(key));
        EXPECT_TRUE(c.valueForKey(key).ok());
        // The setters announce their own changes. Automatic notification on top of that would tell
        // observers about one set twice.
        EXPECT_FALSE(c.automaticallyNotifiesObserversForKey(key));
    }
    // "setter" keys announce every set, the equal value included.
    for (const char *key :
         {"playPauseLabel", "skippingToMark", "navigatingMarks", "numMediaItems", "nextItemExists",
          "loopAButtonEnabled", "canHalveLoopSize", "canShiftLoopToNextMark", "delayPlayLabel", "fadeInOutLabel",
          "canFadeInOrOut", "inputLatency", "canSkipToNextMark", "loopPositionAMinimum", "currentItemFailureRetries"}) {
        SCOPED_TRACE(key);
        const auto value = c.valueForKey(key);
        ASSERT_TRUE(value.ok());
        auto watch = Announcements::watch(f.controller, {key});
        // The value just read is written back unchanged, twice. A count of 2 shows that equal
        // values are still announced, and that no set is announced more than once.
        EXPECT_TRUE(c.setValueForKey(key, *value).ok());
        EXPECT_TRUE(c.setValueForKey(key, *value).ok());
        EXPECT_EQ(watch->count(key), 2);
    }
    // Computed keys read but cannot be set.
    for (const char *key : {"uiIsVisible", "canAnimate", "cvlMediaController", "loopTypePressedImages"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(c.valueForKey(key).ok());
        // The refusal comes back as a failed status, which a caller has to check.
        EXPECT_FALSE(c.setValueForKey(key, QVariant()).ok());
    }
}

TEST(PlaybackWiring, EngineObservationsOfTheTrainerCountAndThresholdReachTheirHooks)
{
    // Replaces the two hooks with counters, so the test sees that an engine observation leads to
    // the right hook without running the controller's own work.
    struct Hooked : playbacktest::RecordingController {
        int trainer = 0, threshold = 0;
        void loopTrainerMessageTimerStart() override { ++trainer; }
        void updateNextPreviousItemExists() override { ++threshold; }
        static std::shared_ptr<Hooked> make(const std::shared_ptr<CVLConfigData> &config)
        {
            auto c = std::make_shared<Hooked>();
            // Construction is a second step because a base class constructor cannot reach
            // overrides of a derived class; by now the object is complete and owned by a
            // shared_ptr.
            c->construct(config);
            return c;
        }
    };
    recordtest::Store store;
    auto config = store.insert<CVLConfigData>();
    auto c = Hooked::make(config);
    const auto registered = c->kvoManager()->kvosForObject(c->engine());
    QStringList keys;
    for (const auto &kvo : registered)
        keys << kvo->keyPaths();
    EXPECT_TRUE(keys.contains(CVLAudioPlaybackEngine::kLoopTrainerRepetitionsRemainingKey));
    EXPECT_TRUE(keys.contains("prevSongThresholdTime"));
    // A will/did pair announces the key without altering its value, so the hook must answer to the
    // announcement itself. A count of exactly 1 also shows that building the controller had not
    // called the hook.
    c->engine()->willChangeValueForKey(CVLAudioPlaybackEngine::kLoopTrainerRepetitionsRemainingKey);
    c->engine()->didChangeValueForKey(CVLAudioPlaybackEngine::kLoopTrainerRepetitionsRemainingKey);
    EXPECT_EQ(c->trainer, 1);
    c->engine()->willChangeValueForKey(u"prevSongThresholdTime");
    c->engine()->didChangeValueForKey(u"prevSongThresholdTime");
    EXPECT_EQ(c->threshold, 1);
    c->teardown();
}

TEST(PlaybackWiring, SkipBooleansAreWorkedOutWhenASongIsTakenOver)
{
    SongWithMarks f;
    auto &c = *f.controller;
    // No position was posted and no update asked for: taking the song over worked this out by
    // itself. Next without previous means the playhead stands before the first mark at 2 s.
    EXPECT_TRUE(c.canSkipToNextMark());
    EXPECT_FALSE(c.canSkipToPrevMark());
    c.setCurrentItemLocalData(nullptr, false);
    // Without a song there are no marks, so the values of the former song must not linger.
    EXPECT_FALSE(c.canSkipToNextMark());
    EXPECT_FALSE(c.canDeleteMark());
}

TEST(PlaybackWiring, EveryEqualizerPresetHasAPictureShortlyAfterStart)
{
    recordtest::Store store;
    auto config = playbacktest::configurationWithDefaults(store);
    const auto preset = [&](const QByteArray &image) {
        auto p = store.insert<CVLEqualizerPreset>();
        // Named after the size of its image, "Preset 0" and "Preset 13", so a failure message
        // tells which of the two it was.
        p->setName(QStringLiteral("Preset %1").arg(image.size()));
        // A preset without a picture never has setImage() called, which keeps the missing image
        // apart from the one holding unreadable bytes.
        if (!image.isEmpty()) {
            p->setImage(image);
        }
        EXPECT_TRUE(config->addEqualizerPresetsObject(p).ok());
        return p;
    };
    // Both presets join the configuration before the controller is made, since its start is what
    // sets off the drawing of pictures.
    const auto none = preset({}), broken = preset("not a picture");
    auto c = playbacktest::RecordingController::make(config);
    for (const auto &p : {none, broken}) {
        EXPECT_TRUE(pftest::spinUntil([&] {
            QByteArray data;
            p->cvlPerformBlockAndWait([&] { data = p->image(); });
            // QImage gives a null image for bytes it cannot decode, so the broken preset passes
            // only once its data has been replaced by a real picture.
            return !QImage::fromData(data).isNull();
        })) << qPrintable(p->name());
    }
    c->teardown();
}

TEST(PlaybackWiring, MarkNoticesFromAnotherThreadChangeTheBooleansOnTheMainThread)
{
    SongWithMarks f;
    auto &c = *f.controller;
    ASSERT_TRUE(c.canSkipToNextMark());
    auto watch = std::make_shared<MainThreadWatch>();
    ASSERT_TRUE(f.controller->addObserver(watch.get(), "canSkipToNextMark").ok());
    f.positionAt(10); // past every mark
    const auto mark = f.marks[0];
    // The thread keeps its own reference to the mark, and the bare pointer posted stays valid for
    // the whole call.
    std::thread([mark] {
        pf::NotificationCenter::defaultCenter().post(CVLAudioPlaybackMark::kValueChangedNotification, mark.get(), {});
    }).join();
    // Spinning runs the main queue, where the recomputation has to take place.
    EXPECT_TRUE(pftest::spinUntil([&] { return !c.canSkipToNextMark(); }));
    EXPECT_EQ(watch->offMain.load(), 0);
    f.controller->removeObserver(watch.get(), "canSkipToNextMark");
}

TEST(PlaybackWiring, PersistentIDRenameFromAnotherThreadIsAppliedAndAnnouncedOnTheMainThread)
{
    ControllerFixture f;
    auto &c = *f.controller;
    c.setPlaybackItemsPersistentIDs({qint64(11), qint64(22), qint64(44)});
    auto watch = std::make_shared<MainThreadWatch>();
    ASSERT_TRUE(f.controller->addObserver(watch.get(), "playbackItemsPersistentIDArray").ok());
    // There is no sender and no prior flag: the handler has to work from the two IDs alone and
    // take a missing flag as the notice after the change.
    std::thread([] {
        pf::NotificationCenter::defaultCenter().post(
            CVLMediaItemLocalData_Enhancements::kPersistentIDChangeNotification, nullptr,
            {{pf::kKeyValueChangeOldKey, qint64(22)}, {pf::kKeyValueChangeNewKey, qint64(44)}});
    }).join();
    // 44 is listed already, so the renamed entry goes.
    EXPECT_TRUE(pftest::spinUntil([&] { return watch->changes.load() == 1; }));
    EXPECT_EQ(c.playbackItemsPersistentIDList(), (QList<qint64>{11, 44}));
    EXPECT_EQ(watch->offMain.load(), 0);
    f.controller->removeObserver(watch.get(), "playbackItemsPersistentIDArray");
}
