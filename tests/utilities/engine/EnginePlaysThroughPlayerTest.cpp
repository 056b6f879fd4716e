// The marks engine driving the real player, played through the null device:
// what the notification thread publishes is what was heard.
#include "CVLKeyValueObserver.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "EngineExecutionFixture.h"
#include "EngineTestFiles.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "NullOutput.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

using Engine = CVLAudioPlaybackEngine;

// A sine tone in a temporary file, loaded into the real player with the engine attached. The
// observers gather every reported position and status from the start, so a test can judge the
// whole run afterwards.
struct PlayedSong : StoredMarks {
    // Declared before the player, so it is destroyed after it and the song file stays in place as
    // long as the player exists.
    QTemporaryDir dir;
    std::shared_ptr<CVLTimeStretchAudioPlayer> player = CVLTimeStretchAudioPlayer::init();
    Engine::Ref engine = Engine::create();
    std::vector<qint64> positions;
    QList<int> statuses;
    pf::ObjectRef statusObserver, timeObserver;

    explicit PlayedSong(double seconds)
    {
        const int frames = int(seconds * kRate);
        const QString path = dir.filePath(QStringLiteral("song.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavBytes(44100, frames, -1, [](int, int k) {
            return qint16(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * k / 44100.0)));
        }));
        // Closed before the player opens it, so that all samples are written out.
        file.close();
        EXPECT_TRUE(player);
        // Chosen before the song is loaded and played, so that the test needs no sound device.
        enginetest::playThroughNullOutput(*player);
        statusObserver = pf::NotificationCenter::defaultCenter().addObserverForName(
            kCVLAudioPlayerStatusChangeNotification, player.get(), {},
            [this](const pf::Notification &n) { statuses << n.userInfo.value(QStringLiteral("status")).toInt(); });
        timeObserver = pf::NotificationCenter::defaultCenter().addObserverForName(
            kCVLAudioPlayerCurrentTimeChangeNotification, player.get(), {}, [this](const pf::Notification &n) {
                positions.push_back(n.userInfo.value(QStringLiteral("currentFrame")).toLongLong());
            });
        EXPECT_EQ(player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
        // The link is made in both directions: the engine gets the player to send requests to, and
        // the player gets the engine to ask at each read.
        engine->setAudioPlayer(player);
        player->setEngine(engine);
        // The engine is given the song's length by hand; the playback end action made in rebuild
        // depends on it.
        engine->location(Engine::kPlaybackEnd)->setTime(seconds);
        engine->location(Engine::kPlaybackDuration)->setTime(seconds);
    }
    ~PlayedSong()
    {
        // Playing stops before the engine is detached, and the observers go last, because their
        // callbacks write to members of this object.
        player->stop();
        player->setEngine(nullptr);
        pf::NotificationCenter::defaultCenter().removeObserver(statusObserver.get());
        pf::NotificationCenter::defaultCenter().removeObserver(timeObserver.get());
    }
    // Hands marks and loop settings to the input side, as handOver does in the other fixture. Call
    // it after the last change to them and before play. The lock is passed on to the update, so it
    // has to be a unique_lock.
    void rebuild()
    {
        std::unique_lock lock(engine->updateLock());
        engine->setupPlaybackStartAction();
        engine->setupPlaybackEndAction();
        engine->updateAudioParametersForActionListChange(lock);
    }
    bool waitForStatus(int status, std::chrono::milliseconds timeout = 20s)
    {
        // Looks for the status anywhere in the history, which is never cleared, so one that came
        // earlier satisfies the wait at once.
        return pftest::spinUntil([&] { return statuses.contains(status); }, timeout);
    }
};

// Log lines of the player's forced resets.
struct ForcedResets {
    // The sink can be called from the player's threads while the test reads the lines.
    std::mutex mutex;
    QStringList lines;
    ForcedResets()
    {
        // The sink keeps a pointer to this object, which is why the destructor has to replace it
        // with an empty one.
        pf::setLogSink([this](const QString &line) {
            if (line.contains(QStringLiteral("within")) && line.contains(QStringLiteral("audio processing thread"))) {
                std::lock_guard lock(mutex);
                lines << line;
            }
        });
    }
    ~ForcedResets() { pf::setLogSink({}); }
    // Returns a copy and leaves the lines in place, so asking twice gives the same answer.
    QStringList taken()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

} // namespace

TEST(EnginePlaysThroughPlayer, ASkipMarksStretchIsNotHeard)
{
    PlayedSong song(2.0);
    // The Skip at 0.5 s leads to the mark at 1.5 s, so of the 2 s song one second should go
    // unheard.
    song.engine->addMarkForAudioMark(song.storedMark(3, 0.5));
    song.engine->addMarkForAudioMark(song.storedMark(2, 1.5));
    song.rebuild();
    song.player->play();
    ASSERT_TRUE(song.waitForStatus(CVLAudioPlayerStatusEndReached));
    // What was heard last reaches the main thread a little later.
    EXPECT_TRUE(
        pftest::spinUntil([&] { return !song.positions.empty() && song.positions.back() >= frameAt(1.9); }, 10s));
    // Positions may run up to 50 ms past the Skip, to frame 24255; from there to the landing mark
    // at 66150 none may be reported.
    for (qint64 frame : song.positions)
        EXPECT_FALSE(frame > frameAt(0.55) && frame < frameAt(1.5)) << frame;
    // Needed besides the check above, which would also hold if the sound had come back much later
    // than 1.5 s.
    EXPECT_TRUE(std::any_of(song.positions.begin(), song.positions.end(), [](qint64 f) {
        return f >= frameAt(1.5) && f < frameAt(1.7);
    })) << "playing goes on at the next mark";
}

TEST(EnginePlaysThroughPlayer, LoopsRepeatAndALoopOncePassStops)
{
    struct Row {
        const char *name;
        int64_t loopType;
    };
    const Row rows[] = {{"an A-B loop repeats", 1}, {"a loop-once pass ends in a stop", Engine::kLoopTypeOnce}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PlayedSong song(3.0);
        song.engine->location(Engine::kLoopStart)->setTime(0.5);
        song.engine->location(Engine::kLoopEnd)->setTime(1.0);
        EXPECT_TRUE(song.engine->doSetLoopEnabled(true));
        (void)song.engine->doSetLoopType(row.loopType); // a row may ask for the type already set
        song.rebuild();
        song.player->play();
        if (row.loopType == Engine::kLoopTypeOnce) {
            ASSERT_TRUE(song.waitForStatus(CVLAudioPlayerStatusStopReached));
            // Tells the stop at the loop end from a run through to the end of the 3 s song.
            EXPECT_FALSE(song.statuses.contains(CVLAudioPlayerStatusEndReached));
            // The 4410 frames are a tenth of a second of tolerance, so the limit is frame 48510
            // for a loop end at 44100.
            for (qint64 frame : song.positions)
                EXPECT_LE(frame, frameAt(1.0) + 4410) << "nothing past the loop end is heard";
            continue;
        }
        // Counts the places where a reported position is lower than the one before it. For 0.8,
        // 0.95, 0.55, 0.7 the result is 1.
        const auto jumpsBack = [&] {
            int back = 0;
            for (size_t i = 1; i < song.positions.size(); ++i)
                back += song.positions[i] < song.positions[i - 1];
            return back;
        };
        // Two jumps back show that the loop goes on repeating and did not end after its first
        // return.
        ASSERT_TRUE(pftest::spinUntil([&] { return jumpsBack() >= 2; }, 20s));
        for (qint64 frame : song.positions)
            EXPECT_LE(frame, frameAt(1.0) + 4410) << "the loop end is never passed";
    }
}

TEST(EnginePlaysThroughPlayer, ASegueTempoRampReachesItsTargetWhenHeard)
{
    PlayedSong song(3.0);
    auto controller = std::make_shared<CVLEnginePlaybackController>();
    auto tempo = CVLPlaybackParams::createInContext(song.store.context);
    controller->setTempoPlaybackParams(tempo);
    song.engine->setPlaybackController(controller);
    // Standing in for the playback controller: the song's tempo goes to the player.
    auto follower = std::make_shared<pf::Object>();
    // Closes the circle: the engine writes the ramp's values into the controller's tempo set, and
    // this observer passes each change on to the player.
    auto kvo = CVLKeyValueObserver::addKvoWithObject(
        tempo, follower.get(), QStringLiteral("tempo"), pf::KeyValueObservingOptionNew,
        [&song](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            song.player->setTempoChangeAsync(change.value(pf::kKeyValueChangeNewKey).toFloat());
        });
    // The ramp runs from 0.3 to 0.9 s, well inside the 3 s song, so its last step is heard before
    // the end.
    song.engine->addMarkForAudioMark(song.changingMark(2, 0.3, 0.6, 1, 0, {{0, 20.0f}}));
    song.engine->setMildSegue(true);
    song.rebuild();
    song.player->play();
    // An exact comparison is possible because the last step sets the target itself and not a
    // computed share of it. The value is read on the output side, so it changes only when the
    // sound gets there.
    EXPECT_TRUE(pftest::spinUntil([&] { return song.player->outputTempoChange() == 20.0f; }, 20s))
        << song.player->outputTempoChange();
    EXPECT_EQ(tempo->tempoAsFloat(), 20.0f);
    EXPECT_TRUE(song.waitForStatus(CVLAudioPlayerStatusEndReached));
}

TEST(EnginePlaysThroughPlayer, StoppingWhileTheInputSideWritesBackNeverStalls)
{
    // Declared before the song, so it is destroyed after it and the log sink stays valid while the
    // player shuts down.
    ForcedResets resets;
    PlayedSong song(4.0);
    auto controller = std::make_shared<CVLEnginePlaybackController>();
    controller->setTempoPlaybackParams(CVLPlaybackParams::createInContext(song.store.context));
    song.engine->setPlaybackController(controller);
    // A long ramp: a write-back at nearly every read of the processing thread.
    song.engine->addMarkForAudioMark(song.changingMark(2, 0.05, 3.5, 1, 0, {{0, 30.0f}}));
    song.engine->setMildSegue(true);
    song.rebuild();
    // The main thread does not turn to its queue in between: a processing
    // thread waiting for it would hold up every stop for the full wait.
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    // Each round takes at least 40 ms, so the player is started and stopped at most 38 times, with
    // the ramp's mark only 50 ms into the song.
    while (std::chrono::steady_clock::now() < until) {
        song.player->play();
        std::this_thread::sleep_for(40ms);
        song.player->stop();
    }
    // Lets the main queue run at last, so that work held back during the loop is done before the
    // result is judged.
    pftest::spinFor(100ms);
    EXPECT_TRUE(resets.taken().isEmpty()) << resets.taken().join(u'\n').toStdString();
    // A second sign besides the log: the processing thread must not have been left in the reset
    // state after the last stop.
    EXPECT_NE(song.player->processAudioThreadState(), CVLProcessAudioThreadStateGoReset);
}
