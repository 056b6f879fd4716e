// The output side without a device: the test plays the render side, moving
// the frame leaving the mixer and queueing the segments it would have heard.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioUnit.h"
#include "EngineTestFiles.h"
#include "EqualizerController.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Recorder : public pf::Object {
public:
    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &, void *) override
    {
        values[keyPath].append(object->valueForKey(keyPath).value());
    }
    QHash<QString, QVariantList> values;
};

class PlayerNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(player);
        player->setFileLengthInFrames(44100 * 600);
        published.clear();
        timeObserver = pf::NotificationCenter::defaultCenter().addObserverForName(
            kCVLAudioPlayerCurrentTimeChangeNotification, player.get(), {}, [this](const pf::Notification &n) {
                published.push_back(n.userInfo.value(QStringLiteral("currentFrame")).toLongLong());
            });
        recorder = std::make_shared<Recorder>();
        for (const char *key : {"outputPlayheadAction", "playbackDelayTimeRemaining", "outputTempoChange", "status"})
            ASSERT_OK(player->addObserver(recorder.get(), QString::fromLatin1(key)));
    }
    void TearDown() override
    {
        stopRendering();
        for (const char *key : {"outputPlayheadAction", "playbackDelayTimeRemaining", "outputTempoChange", "status"})
            player->removeObserver(recorder.get(), QString::fromLatin1(key));
        pf::NotificationCenter::defaultCenter().removeObserver(timeObserver.get());
        player.reset();
    }

    // Queues what the render side hands on: a segment heard at `outputPosition`.
    void queue(int type, int64_t outputPosition, int64_t filePosition, double value = 0, int64_t length = 0,
               int param = CVLAudioSegmentParamNone)
    {
        std::lock_guard lock(player->audioProcessLock());
        auto node = player->getPlaybackSegmentNode();
        CVLAudioSegment &s = *node->segment();
        s.setupCVLAudioSegmentWithType(type);
        s.outputPosition = outputPosition;
        s.filePosition = filePosition;
        s.value = value;
        s.length = length;
        s.param = param;
        player->playbackOutputSegments()->pushNode(node);
    }
    // Playing from `fileFrame`, heard from ring frame 0.
    void startPlaying(int64_t fileFrame)
    {
        queue(CVLAudioSegmentTypeSeek, 0, fileFrame);
        queue(CVLAudioSegmentTypeFile, 0, fileFrame);
        std::lock_guard lock(player->audioProcessLock());
        player->doSetStatus(CVLAudioPlayerStatusPlaying);
        player->doSetFinalOutput(0, CVLAudioPlayerStatusPlaying);
    }
    void renderTo(int64_t frame)
    {
        std::lock_guard lock(player->audioProcessLock());
        player->doSetFinalOutput(frame, player->status());
    }
    // 512-frame buffers at real-time pace, as a device pulls them.
    void renderInRealTime()
    {
        rendering = true;
        renderer = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            while (rendering) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                renderTo(int64_t(seconds * 44100) / 512 * 512);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    void stopRendering()
    {
        rendering = false;
        if (renderer.joinable())
            renderer.join();
    }
    QVariantList seen(const char *key) { return recorder->values.value(QString::fromLatin1(key)); }

    std::shared_ptr<CVLTimeStretchAudioPlayer> player;
    pf::ObjectRef timeObserver;
    std::vector<qint64> published;
    std::shared_ptr<Recorder> recorder;
    std::atomic<bool> rendering{false};
    std::thread renderer;
};

TEST_F(PlayerNotifications, TheHeardFrameIsTheFrameLeavingTheMixerLessTheLatency)
{
    for (int64_t latency : {int64_t(0), int64_t(512), int64_t(4410)}) {
        SCOPED_TRACE(latency);
        TearDown();
        SetUp();
        player->setOutputDeviceLatencyFrames(latency);
        startPlaying(10000);
        renderTo(20000);
        EXPECT_TRUE(pftest::spinUntil([&] { return player->currentFrame() == 10000 + 20000 - latency; }))
            << player->currentFrame();
        {
            std::lock_guard lock(player->audioProcessLock());
            EXPECT_EQ(player->audioNotificationMonoFrame(), 20000 - latency);
        }
        // Published at most once per tick: the last one may be from an earlier pass.
        EXPECT_TRUE(pftest::spinUntil([&] { return !published.empty(); }));
        EXPECT_LE(published.back(), 30000 - latency);
    }
    player->setOutputDeviceLatencyFrames(-5);
    EXPECT_EQ(player->outputDeviceLatencyFrames(), 0);
}

TEST_F(PlayerNotifications, PositionsArePublishedOnATenthOfASecondGridAndRise)
{
    startPlaying(0);
    const auto start = std::chrono::steady_clock::now();
    renderInRealTime();
    // A loaded machine may hold either thread up: played until enough came.
    EXPECT_TRUE(pftest::spinUntil([&] { return published.size() >= 10; }, 30s)) << published.size();
    stopRendering();
    QCoreApplication::processEvents();
    const auto ticks = std::chrono::steady_clock::now() - start;
    // At most one per tick (the first may come at once), always rising.
    EXPECT_LE(double(published.size()), std::chrono::duration<double>(ticks).count() / 0.1 + 2) << published.size();
    for (size_t i = 1; i < published.size(); ++i)
        EXPECT_GT(published[i], published[i - 1]);
    // The last buffer rendered stops being followed after half a second: "Stop".
    EXPECT_TRUE(pftest::spinUntil([&] { return player->outputPlayheadAction() == CVLPlayheadActionStop; }, 20s));
    EXPECT_EQ(player->status(), CVLAudioPlayerStatusPlaying);
}

TEST_F(PlayerNotifications, APlayDelayIsReportedFallingWhileThePlayheadStops)
{
    startPlaying(0);
    queue(CVLAudioSegmentTypePlayDelay, 4410, 4410, 3.0, 3 * 44100);
    queue(CVLAudioSegmentTypeFile, 4410 + 3 * 44100, 4410);
    renderInRealTime();
    ASSERT_TRUE(pftest::spinUntil([&] { return player->playbackDelayTime() == 3.0; }, 3s));
    EXPECT_TRUE(pftest::spinUntil([&] { return player->outputPlayheadAction() == CVLPlayheadActionStop; }));
    EXPECT_TRUE(pftest::spinUntil([&] { return player->playbackDelayTime() == 0.0; }, 8s));
    EXPECT_EQ(player->playbackDelayTimeRemaining(), 0.0);
    EXPECT_TRUE(pftest::spinUntil([&] { return player->outputPlayheadAction() == CVLPlayheadActionPlay; }));
    stopRendering();

    const QVariantList remaining = seen("playbackDelayTimeRemaining");
    ASSERT_GE(remaining.size(), 6);
    EXPECT_NEAR(remaining.first().toDouble(), 3.0, 0.15);
    EXPECT_EQ(remaining.last().toDouble(), 0.0);
    std::vector<double> steps;
    for (qsizetype i = 1; i + 1 < remaining.size(); ++i) {
        EXPECT_LT(remaining[i].toDouble(), remaining[i - 1].toDouble()) << i;
        steps.push_back(remaining[i - 1].toDouble() - remaining[i].toDouble());
    }
    // Reports come at most once per tick of the 0.1 s grid (a late pass
    // brings the next tick's report closer), so mostly one tick apart.
    EXPECT_LE(remaining.size(), 3.0 / 0.1 + 3);
    std::sort(steps.begin(), steps.end());
    EXPECT_GE(steps[steps.size() / 2], 0.05);
    EXPECT_LT(steps[steps.size() / 2], 0.2);
}

TEST_F(PlayerNotifications, HeardStopsEndsAndFadesSetTheStatus)
{
    struct Row {
        const char *what;
        int segment; // or -1: a fade-out that runs out
        int status;
    } rows[] = {{"stop", CVLAudioSegmentTypeStop, CVLAudioPlayerStatusStopReached},
                {"loop once", CVLAudioSegmentTypeLoopOnce, CVLAudioPlayerStatusStopReached},
                {"end of song", CVLAudioSegmentTypeEndOfFile, CVLAudioPlayerStatusEndReached},
                {"fade-out run out", -1, CVLAudioPlayerStatusStopReached}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        startPlaying(0);
        if (row.segment >= 0)
            queue(row.segment, 8000, 8000);
        else
            player->fadeOut(0);
        renderTo(4000);
        QCoreApplication::processEvents();
        if (row.segment >= 0) {
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(player->status(), CVLAudioPlayerStatusPlaying); // not heard yet
            renderTo(9000);
        }
        EXPECT_TRUE(pftest::spinUntil([&] { return player->status() == row.status; })) << player->status();
        EXPECT_TRUE(pftest::spinUntil([&] { return player->outputPlayheadAction() == CVLPlayheadActionStop; }));
    }
}

// The thread held up while the device plays on: its next pass finds the
// audio past a skip or a stop already heard. No position it publishes lies in
// the song the listener never heard.
TEST_F(PlayerNotifications, ALatePassPublishesNothingPastTheNextSegment)
{
    struct Row {
        const char *what;
        int segment;
        int64_t filePosition; // where the song goes on after the segment
        double value;
        int64_t unheardTo; // the song up to here, from frame 22050 on, is never heard
        int status;
    } rows[] = {
        {"a skip", CVLAudioSegmentTypeSeek, 66150, 1.0, 66150, CVLAudioPlayerStatusPlaying},
        {"a stop", CVLAudioSegmentTypeStop, 22050, 0, INT64_MAX, CVLAudioPlayerStatusStopReached},
        {"the end of the song", CVLAudioSegmentTypeEndOfFile, 22050, 0, INT64_MAX, CVLAudioPlayerStatusEndReached}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        startPlaying(0);
        queue(row.segment, 22050, row.filePosition, row.value);
        renderTo(2048);
        ASSERT_TRUE(pftest::spinUntil([&] { return player->currentFrame() == 2048; }, 20s)) << player->currentFrame();
        // Longer than a tick without a render: the late pass is due to publish.
        std::this_thread::sleep_for(150ms);
        renderTo(44100);
        EXPECT_TRUE(pftest::spinUntil(
            [&] {
                return player->status() == row.status && !published.empty() && published.back() == row.filePosition;
            },
            20s))
            << player->status() << " " << (published.empty() ? -1 : published.back());
        for (qint64 frame : published)
            EXPECT_FALSE(frame > 22050 && frame < row.unheardTo) << frame;
    }
}

TEST_F(PlayerNotifications, ATempoChangeIsPublishedWhenHeardWithTheTempoPlayhead)
{
    startPlaying(0);
    queue(CVLAudioSegmentTypeProParam, 22050, 22050, 25.0, 0, CVLAudioSegmentParamTempo);
    renderTo(11025);
    EXPECT_TRUE(pftest::spinUntil([&] { return player->outputPlayheadAction() == CVLPlayheadActionPlay; }));
    EXPECT_EQ(player->outputTempoChange(), 0.0f);
    renderTo(22050 + 512);
    EXPECT_TRUE(pftest::spinUntil([&] { return player->outputTempoChange() == 25.0f; }));
    EXPECT_NEAR(player->outputTempoFactor(), 0.8f, 1e-6);
    EXPECT_NEAR(player->outputPlaybackRate(), 1.25f, 1e-6);
    EXPECT_NEAR(player->finalOutputTempoFactor(), 0.8f, 1e-6);
    // Both are published from the render side, the action not always first.
    EXPECT_TRUE(pftest::spinUntil([&] { return seen("outputPlayheadAction").size() >= 2; }));
    EXPECT_TRUE(pftest::spinUntil([&] {
        for (const QVariant &v : seen("outputPlayheadAction"))
            if (v.toULongLong() == CVLPlayheadActionTempo)
                return true;
        return false;
    }));
    // Past the change the song runs 1.25 times as fast as the ring.
    renderTo(22050 + 512 + 44100);
    const int64_t expected = 22050 + int64_t((512 + 44100) / 0.8);
    EXPECT_TRUE(pftest::spinUntil([&] { return std::abs(player->currentFrame() - expected) <= 1; }))
        << player->currentFrame();
}

TEST_F(PlayerNotifications, PauseWaitsForTheThreadToSleep)
{
    startPlaying(0);
    renderTo(4096);
    EXPECT_TRUE(pftest::spinUntil([&] {
        return player->audioNotificationThreadState() == CVLAudioNotificationThreadStateWaitingForAudio ||
               player->audioNotificationThreadState() == CVLAudioNotificationThreadStateRunning;
    }));
    {
        std::lock_guard lock(player->audioProcessLock());
        player->doSetFinalOutput(4096, CVLAudioPlayerStatusPaused); // what the render side sees after pause
    }
    player->pause();
    EXPECT_EQ(player->audioNotificationThreadState(), CVLAudioNotificationThreadStateSleeping);
}

TEST_F(PlayerNotifications, EqualizerChangesAreGatheredAndHeldBackDuringAListReplacement)
{
    auto controller = std::make_shared<EqualizerController>();
    auto unit = pf::AudioUnit::create(
        {pf::ComponentType::Effect, pf::ComponentSubType::NBandEqualizer, pf::kSystemManufacturer});
    controller->setEqualizerAudioUnit(unit.get());
    player->setEqualizerControllerForMediaEQ(controller);
    auto &center = pf::NotificationCenter::defaultCenter();
    const QVariantMap band{{QStringLiteral("band"), 1}};

    // Without the thread (the in-process path) nothing is gathered. The
    // playback graph's units started it with the player: stopped for the test.
    player->equalizerChangeThreadStop();
    center.post(kCVLEqualizerFilterChangeNotification, controller.get(), band);
    player->equalizerChangeThreadStart();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(player->equalizerChangesApplied(), 0u);

    // A burst of band changes is applied once.
    for (int i = 0; i < 5; ++i)
        center.post(kCVLEqualizerFilterChangeNotification, controller.get(), band);
    EXPECT_TRUE(pftest::spinUntil([&] { return player->equalizerChangesApplied() == 1; }, 2s));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(player->equalizerChangesApplied(), 1u);

    // A list replacement applies nothing until its did-change, then within the gathering time.
    center.post(kCVLEqualizerFilterListWillChangeNotification, controller.get(), {});
    center.post(kCVLEqualizerFilterChangeNotification, controller.get(), band);
    center.post(kCVLEqualizerBypassChangedNotification, controller.get(), band);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(player->equalizerChangesApplied(), 1u);
    center.post(kCVLEqualizerFilterListDidChangeNotification, controller.get(), {});
    EXPECT_TRUE(pftest::spinUntil([&] { return player->equalizerChangesApplied() == 2; }, 2s));

    // Another controller's changes are not ours; a stopped thread takes none.
    auto other = std::make_shared<EqualizerController>();
    center.post(kCVLEqualizerFilterChangeNotification, other.get(), band);
    player->equalizerChangeThreadStop();
    center.post(kCVLEqualizerFilterChangeNotification, controller.get(), band);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(player->equalizerChangesApplied(), 2u);
    player->setEqualizerControllerForMediaEQ(nullptr);
}

} // namespace
