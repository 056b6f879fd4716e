// The "Process Audio" thread driven end to end: a song file goes in, the
// song ring is drained the way the song mixer's callback drains it, and what
// came out is checked frame by frame.
#include "CVLTimeStretchAudioPlayer.h"
#include "Dirac.h"
#include "DispatchQueue.h"
#include "EngineTestFiles.h"
#include "EngineTestGraphs.h"
#include "Log.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int64_t kTolerance = 220; // 5 ms at 44.1 kHz
// More song frames than the song ring can hold at once.
constexpr int64_t kRingFramesAtMost = CVLTimeStretchAudioPlayer::kRingBytes / 8;

// The engine's input side: actions at chosen song frames, and the song's end.
class ScriptedEngine : public CVLAudioPlaybackEngineInput {
public:
    CVLTimeStretchAudioPlayer *player = nullptr;
    int64_t length = 0;
    int delayType = 0;
    // Song frame -> what happens there; run once each.
    std::map<int64_t, std::function<void()>> actions;
    // Called on every read plan (the thread's side, lock released).
    std::function<void(int64_t)> onReadTo;
    // Answers "run it again" this many times at a frame before moving on: an engine that is stuck there.
    std::map<int64_t, int> stuckRounds;

    int64_t next(int64_t from)
    {
        std::lock_guard lock(mutex);
        auto it = actions.lower_bound(from);
        if (it != actions.end())
            return it->first;
        auto st = stuckRounds.lower_bound(from);
        if (st != stuckRounds.end() && st->second > 0)
            return st->first;
        return endDone ? kNoActionAhead : length;
    }
    int64_t inputActionFrame() override { return next(player->playbackProcessFileFrame()); }
    int64_t inputExecuteActionsAtFrame(int64_t frame, int, bool userInitiated) override
    {
        if (userInitiated)
            return next(frame);
        std::function<void()> run;
        {
            std::lock_guard lock(mutex);
            if (auto st = stuckRounds.find(frame); st != stuckRounds.end() && st->second > 0) {
                --st->second;
                return frame;
            }
            if (auto it = actions.find(frame); it != actions.end()) {
                run = std::move(it->second);
                actions.erase(it);
            }
        }
        if (run) {
            run();
            return next(frame);
        }
        if (frame >= length && !endDone.exchange(true))
            player->engineInsertEndOfFile();
        return next(frame + 1);
    }
    void inputReadToFrame(int64_t frame) override
    {
        if (onReadTo)
            onReadTo(frame);
    }
    int64_t inputSeekedToFrame(int64_t frame) override
    {
        endDone = false;
        return next(frame);
    }
    CVLLoopDelayType loopDelayType() override { return CVLLoopDelayType(delayType); }

    std::atomic<bool> endDone{false};
    std::mutex mutex;
};

struct Block {
    double sampleTime;
    uint32_t frames;
    uint32_t flags;
};

// What the drain took out of the ring, in ring-frame order.
struct Drained {
    std::vector<float> left;
    std::vector<Block> blocks;
    int64_t firstRingFrame = -1;
    bool stopSeen = false;

    // Where the energy in [from, to) is centred, as a ring frame (-1 when silent). Stretching
    // smears a click over a window either side, so its centre is where it is.
    double centreIn(int64_t from, int64_t to) const
    {
        double sum = 0, weighted = 0;
        for (int64_t f = std::max<int64_t>(from, firstRingFrame); f < to; ++f) {
            const size_t i = size_t(f - firstRingFrame);
            if (i >= left.size())
                break;
            const double e = double(left[i]) * double(left[i]);
            sum += e;
            weighted += e * double(f);
        }
        return sum > 1e-3 ? weighted / sum : -1.0;
    }
    // Ring frame of the first sample at or above `threshold` in [from, to).
    int64_t onsetIn(int64_t from, int64_t to, float threshold = 0.05f) const
    {
        for (int64_t f = std::max<int64_t>(from, firstRingFrame); f < to; ++f) {
            const size_t i = size_t(f - firstRingFrame);
            if (i >= left.size())
                break;
            if (std::fabs(left[i]) >= threshold)
                return f;
        }
        return -1;
    }
};

constexpr int kClickFrames = 64;

// A song of silence with a 64-frame burst at each click frame.
std::function<qint16(int, int)> clicks(std::vector<int> at)
{
    return [at = std::move(at)](int, int k) -> qint16 {
        for (int c : at)
            if (k >= c && k < c + kClickFrames)
                return qint16(k % 2 ? 24000 : -24000);
        return 0;
    };
}

class ProcessAudioTest : public testing::Test {
protected:
    void SetUp() override
    {
        pf::setLogToStderr(false);
        m_player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(m_player);
        enginetest::keepRenderSideStill(*m_player); // the test is the render side
        m_engine = std::make_shared<ScriptedEngine>();
        m_engine->player = m_player.get();
        m_player->setEngine(m_engine);
    }
    void TearDown() override
    {
        m_player.reset();
        bool done = false;
        pf::DispatchQueue::main()->async([&done] { done = true; });
        pftest::spinUntil([&done] { return done; });
        pf::setLogToStderr(true);
    }

    void open(int frames, const std::function<qint16(int, int)> &sample)
    {
        const QString path = m_dir.filePath(enginetest::uniqueSongName(QStringLiteral("song.wav")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(enginetest::wavBytes(44100, frames, -1, sample));
        file.close();
        QFile::remove(CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(QUrl::fromLocalFile(path)).toLocalFile());
        m_engine->length = frames;
        ASSERT_EQ(m_player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
        ASSERT_TRUE(waitForThreadState(CVLProcessAudioThreadStateSleeping));
        EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusReady);
    }

    // Failure time-out only: the thread answers long before on any machine.
    bool waitForThreadState(int state)
    {
        std::lock_guard lock(m_player->audioProcessLock());
        const timespec deadline = pf::timespecFromNowPlusMs(60000);
        while (m_player->processAudioThreadState() != state)
            if (!m_player->audioProcessCond().waitUntil(m_player->audioProcessLock(), deadline))
                return m_player->processAudioThreadState() == state;
        return true;
    }

    // Drains like the song mixer's callback: `callbackFrames` at a time, under
    // the player's lock, waking the thread after each take. Stops after the
    // block flagged as the last before a stop, or after `maxFrames`.
    Drained drain(int64_t maxFrames, uint32_t callbackFrames = 512, const std::function<void(Drained &)> &each = {})
    {
        Drained out;
        pf::BlockRing *ring = m_player->circularAudioBuffer();
        std::vector<float> skip(callbackFrames);
        auto &lock = m_player->audioProcessLock();
        const timespec deadline = pf::timespecFromNowPlusMs(120000);
        lock.lock();
        while (!out.stopSeen && int64_t(out.left.size()) < maxFrames) {
            pf::BlockRing::HeadInfo info;
            uint32_t taken = 0;
            while (taken < callbackFrames && ring->peekHead(&info)) {
                if (out.firstRingFrame < 0)
                    out.firstRingFrame = int64_t(info.timeStamp.sampleTime) + (info.writtenFrames - info.frames);
                if (info.frames == info.writtenFrames) {
                    out.blocks.push_back({info.timeStamp.sampleTime, info.writtenFrames, info.flags});
                    // A cleared ring starts again further on: keep ring frames as indices.
                    const int64_t at = int64_t(info.timeStamp.sampleTime) - out.firstRingFrame;
                    if (at >= 0 && size_t(at) > out.left.size())
                        out.left.resize(size_t(at), 0.0f);
                    else if (at >= 0 && size_t(at) < out.left.size())
                        out.left.resize(size_t(at));
                }
                pf::AudioBufferList list;
                const uint32_t n = ring->headBuffers(&list, callbackFrames - taken);
                const float *l = list.channel(0);
                out.left.insert(out.left.end(), l, l + n);
                ring->consumeFrames(n);
                taken += n;
                if (info.frames == n && (info.flags & kCVLRingBlockLastBeforeStop)) {
                    out.stopSeen = true;
                    break;
                }
            }
            m_player->audioProcessCond().broadcast();
            if (each) {
                lock.unlock();
                each(out);
                lock.lock();
            }
            if (taken == 0) {
                (void)m_player->audioProcessCond().waitMs(lock, 5); // woken or timed out, the loop polls again
                struct timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (now.tv_sec > deadline.tv_sec) {
                    ADD_FAILURE() << "the ring stayed empty";
                    break;
                }
            }
        }
        lock.unlock();
        return out;
    }

    // What the song mixer's callback does when its buffer size changes.
    void tellCallbackSize(int64_t frames)
    {
        std::lock_guard lock(m_player->audioProcessLock());
        m_player->setPlaybackCallbackBufferSize(frames);
        m_player->setPlaybackCallbackBufferOffset(-1);
        m_player->audioProcessCond().broadcast();
    }

    struct Dispatched {
        int type;
        int64_t length;
        int64_t outputPosition;
    };
    std::vector<Dispatched> outputSegments()
    {
        std::lock_guard lock(m_player->audioProcessLock());
        std::vector<Dispatched> out;
        for (auto n = queueHeadNode(*m_player->playbackOutputSegments()); n; n = n->next()) {
            const CVLAudioSegment *s = segmentNode(n)->segment();
            out.push_back({s->type, s->length, s->outputPosition});
        }
        return out;
    }
    const Dispatched *find(const std::vector<Dispatched> &segments, int type)
    {
        for (const auto &s : segments)
            if (s.type == type)
                return &s;
        return nullptr;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<CVLTimeStretchAudioPlayer> m_player;
    std::shared_ptr<ScriptedEngine> m_engine;
};

} // namespace

TEST_F(ProcessAudioTest, StateNamesAndTheRequestsStateTable)
{
    EXPECT_EQ(CVLTimeStretchAudioPlayer::stringFromProcessAudioThreadState(0), "Nil");
    EXPECT_EQ(CVLTimeStretchAudioPlayer::stringFromProcessAudioThreadState(10), "SeekPending");
    EXPECT_EQ(CVLTimeStretchAudioPlayer::stringFromProcessAudioThreadState(11), "Nil");
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateNil);

    open(441000, clicks({})); // start: 0 -> 1 -> 7 -> reset -> 3 -> 4, opening -> ready
    m_player->play();
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateProcessing);
    (void)drain(20000); // runs to where the next step starts: what was drained is not checked

    // A user seek while playing halts the thread until the seek comes.
    {
        std::lock_guard lock(m_player->audioProcessLock());
        m_player->doProcessAudioThreadSeekPending();
        EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateSeekPending);
        EXPECT_EQ(m_player->playheadAction(), CVLPlayheadActionJumpPending);
    }
    m_player->processAudioThreadSeek();
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateProcessing);

    m_player->pause();
    EXPECT_TRUE(waitForThreadState(CVLProcessAudioThreadStateSleeping));
    // Requests outside their states change nothing.
    m_player->processAudioThreadSleep();
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateSleeping);

    m_player->processAudioThreadStop();
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateNil);
    EXPECT_FALSE(m_player->processAudioThreadRunning());
    EXPECT_TRUE(m_player->processAudioThreadStart());
    EXPECT_TRUE(waitForThreadState(CVLProcessAudioThreadStateSleeping));
    // Started again while running: a full reset, and the answer is yes at once.
    EXPECT_TRUE(m_player->processAudioThreadStart());
    EXPECT_TRUE(waitForThreadState(CVLProcessAudioThreadStateSleeping));
}

TEST_F(ProcessAudioTest, AThreadThatCannotMakeItsKitIsTriedThreeTimes)
{
    std::atomic<int> tries{0};
    m_player->setDiracFxFactory([&tries]() -> std::unique_ptr<pf::DiracFx> {
        ++tries;
        return nullptr;
    });
    EXPECT_FALSE(m_player->processAudioThreadStart());
    EXPECT_EQ(tries.load(), 3);
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateNil);

    m_player->setDiracFxFactory({});
    EXPECT_TRUE(m_player->processAudioThreadStart());
    EXPECT_TRUE(waitForThreadState(CVLProcessAudioThreadStateSleeping));
}

TEST_F(ProcessAudioTest, ARequestTheThreadDoesNotAnswerTimesOutIntoGoReset)
{
    open(441000, clicks({}));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    std::atomic<bool> holdOnce{true};
    m_engine->onReadTo = [&](int64_t) {
        if (holdOnce.exchange(false)) {
            entered.set_value();
            released.wait(); // the thread is stuck in the engine, the lock released
        }
    };
    m_player->play();
    entered.get_future().wait();
    m_player->processAudioThreadSleep(); // waits its 3000 ms, then forces GoReset
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateGoReset);
    release.set_value();
    // Still playing: the forced reset ends in processing.
    EXPECT_TRUE(waitForThreadState(CVLProcessAudioThreadStateProcessing));
    m_player->pause();
    EXPECT_TRUE(waitForThreadState(CVLProcessAudioThreadStateSleeping));
    m_player->processAudioThreadStop(); // before the engine's hook and what it holds go away
}

TEST_F(ProcessAudioTest, BlockSizesFollowTheCallbackSizeAndOffset)
{
    struct Row {
        int64_t callback;
        uint32_t block;
    };
    for (const Row row : {Row{-1, 512}, Row{1024, 512}, Row{768, 384}, Row{640, 128}, Row{256, 256}, Row{100, 128}}) {
        SCOPED_TRACE(row.callback);
        SetUp();
        open(88200, clicks({}));
        m_player->play();
        // Starting the graph sets the device's size; the render side then reports its own.
        tellCallbackSize(row.callback);
        const Drained out = drain(60000);
        // Blocks made before the report can fill the ring; those after it have the new size.
        const double after = double(out.firstRingFrame + kRingFramesAtMost);
        size_t checked = 0;
        for (size_t i = 1; i + 1 < out.blocks.size(); ++i) {
            if (out.blocks[i].sampleTime < after)
                continue;
            EXPECT_EQ(out.blocks[i].frames, row.block) << "block " << i;
            ++checked;
        }
        EXPECT_GE(checked, 4u);
        TearDown();
    }

    // The render side's offset makes the blocks longer by offset mod size from then on.
    SetUp();
    open(441000, clicks({}));
    m_player->play();
    tellCallbackSize(1024);
    bool set = false;
    size_t setAt = 0;
    const Drained out = drain(80000, 1024, [&](Drained &d) {
        if (!set && d.left.size() > 20000) {
            set = true;
            setAt = d.blocks.size();
            m_player->setPlaybackCallbackBufferOffset(100);
        }
    });
    // Blocks already in the ring keep their size; the ring holds at most a few dozen of them.
    ASSERT_GT(out.blocks.size(), setAt + 80);
    for (size_t i = out.blocks.size() - 20; i + 1 < out.blocks.size(); ++i)
        EXPECT_EQ(out.blocks[i].frames, 612u) << "block " << i;
}

TEST_F(ProcessAudioTest, DelaysAreExactRunsOfSilenceAndTheSongGoesOnWhereItStopped)
{
    struct Row {
        const char *name;
        bool loop;
        int type;
        float tempo;
        int64_t zeros;
        double t;
    };
    const Row rows[] = {
        {"play delay 2 s", false, 0, 0.0f, 88200, 1.0},
        {"loop delay 1 s, song time, time factor 1.5", true, 2, -100.0f / 3.0f, 66150, 1.5},
        {"loop delay 1 s, clock time, time factor 1.5", true, 0, -100.0f / 3.0f, 44100, 1.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const int64_t at = row.loop ? 22050 : 0;
        const int64_t click = at + 4410;
        open(88200, clicks({int(click)}));
        m_engine->delayType = row.type;
        m_engine->actions[at] = [&] { m_player->engineInsertDelay(row.loop ? 1.0 : 2.0, row.loop); };
        m_player->setTempoChange(row.tempo);
        m_player->play();
        const Drained out = drain(1 << 22);
        EXPECT_TRUE(out.stopSeen);
        const auto segments = outputSegments();
        const Dispatched *delay =
            find(segments, row.loop ? CVLAudioSegmentTypeLoopDelay : CVLAudioSegmentTypePlayDelay);
        ASSERT_TRUE(delay);
        EXPECT_EQ(delay->length, row.zeros);
        const int64_t start = delay->outputPosition;
        EXPECT_NEAR(double(start), double(at) * row.t, double(kTolerance));
        for (int64_t f = start; f < start + row.zeros; ++f)
            ASSERT_EQ(out.left[size_t(f - out.firstRingFrame)], 0.0f) << "ring frame " << f;
        for (const Block &b : out.blocks) {
            const int64_t end = int64_t(b.sampleTime) + b.frames;
            const bool inside = end > start && end < start + row.zeros;
            EXPECT_EQ(bool(b.flags & kCVLRingBlockInsideDelay), inside) << "block at " << b.sampleTime;
        }
        const double expected = (click + kClickFrames / 2.0) * row.t + double(row.zeros);
        EXPECT_NEAR(out.centreIn(int64_t(expected) - 4000, int64_t(expected) + 4000), expected, double(kTolerance));
        TearDown();
    }
}

TEST_F(ProcessAudioTest, AStopInMidBlockCutsItFlagsItAndSendsTheThreadToSleep)
{
    open(441000, clicks({}));
    m_engine->actions[30000] = [&] { m_player->engineInsertStop(); };
    m_player->play();
    const Drained out = drain(1 << 22);
    ASSERT_TRUE(out.stopSeen);
    const Block &last = out.blocks.back();
    EXPECT_LT(last.frames, 512u);
    EXPECT_EQ(last.flags & kCVLRingBlockLastBeforeStop, kCVLRingBlockLastBeforeStop);
    const auto segments = outputSegments();
    const Dispatched *stop = find(segments, CVLAudioSegmentTypeStop);
    ASSERT_TRUE(stop);
    EXPECT_EQ(int64_t(last.sampleTime) + last.frames, stop->outputPosition);
    EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusStopPending);
    EXPECT_TRUE(waitForThreadState(CVLProcessAudioThreadStateSleeping));
    for (size_t i = 0; i + 1 < out.blocks.size(); ++i)
        EXPECT_EQ(out.blocks[i].flags & kCVLRingBlockLastBeforeStop, 0u);
}

TEST_F(ProcessAudioTest, ClicksComeOutAtTheirSegmentsOutputPositions)
{
    struct Row {
        int quality;
        float tempo;
        double t;
    };
    // The last click sits in the song's last 100 frames: all of it is in the ring before the end.
    const std::vector<int> at = {10000, 40000, 70000, 88000};
    for (const Row row : {Row{0, 100.0f, 0.5}, Row{0, 0.0f, 1.0}, Row{0, -100.0f / 3.0f, 1.5}, Row{1, 100.0f, 0.5},
                          Row{1, 0.0f, 1.0}, Row{1, -100.0f / 3.0f, 1.5}}) {
        SCOPED_TRACE(testing::Message() << "quality " << row.quality << " time factor " << row.t);
        SetUp();
        open(88100, clicks(at));
        m_player->setAudioQuality(CVLAudioQuality(row.quality));
        m_player->setTempoChange(row.tempo);
        m_player->play();
        const Drained out = drain(1 << 22);
        EXPECT_TRUE(out.stopSeen);
        EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusEndPending);
        for (int click : at) {
            const double expected = (click + kClickFrames / 2.0) * row.t;
            EXPECT_NEAR(out.centreIn(int64_t(expected) - 4000, int64_t(expected) + 4000), expected, double(kTolerance))
                << "click at song frame " << click;
        }
        TearDown();
    }
}

TEST_F(ProcessAudioTest, AQualityChangeWhilePlayingGoesOnWithoutAPipelineReset)
{
    open(441000, clicks({}));
    m_player->play();
    Drained before = drain(30000);
    const int64_t seekFrame = m_player->audioNotificationSeekFrame();
    m_player->setAudioQuality(CVLAudioQuality::Best);
    const Drained after = drain(60000);
    EXPECT_EQ(m_player->audioNotificationSeekFrame(), seekFrame);
    EXPECT_EQ(m_player->processAudioThreadState(), CVLProcessAudioThreadStateProcessing);
    // The ring was not cleared: the blocks go on from where the first drain stopped.
    ASSERT_FALSE(after.blocks.empty());
    EXPECT_EQ(int64_t(after.firstRingFrame), before.firstRingFrame + int64_t(before.left.size()));
    for (size_t i = 1; i < after.blocks.size(); ++i)
        ASSERT_EQ(after.blocks[i].sampleTime, after.blocks[i - 1].sampleTime + after.blocks[i - 1].frames) << i;
}

TEST_F(ProcessAudioTest, AfterASeekATempoChangeTakesEffectAtItsProcessingPosition)
{
    // Played from the start, then a seek far in (the processing timeline does not restart at a
    // seek), then a change to the pull instance, whose own input count restarts at its reset:
    // the tempo change must still take effect at the song frame where the engine made it.
    const int64_t target = 200000;
    const int64_t spacing = 13230;
    std::vector<int> at;
    for (int k = 0; k < 10; ++k)
        at.push_back(int(target + spacing * k));
    open(350000, clicks(at));
    const int64_t change = target + spacing * 5 + spacing / 2;
    m_engine->actions[change] = [&] { m_player->setTempoChange(50.0f); };
    // Switched where the engine reads, so the run is the same however the threads are scheduled.
    m_engine->actions[target + spacing + 100] = [&] { m_player->setAudioQuality(CVLAudioQuality::Best); };
    m_player->play();
    (void)drain(60000); // runs to where the next step starts: what was drained is not checked
    m_player->setCurrentFrame(target);
    const Drained out = drain(1 << 22);
    EXPECT_TRUE(out.stopSeen);
    // Positions relative to click 3, which comes after the change of instance. A factor reaches
    // the kit at the first processing step that starts at or after its position, and the kit
    // applies it to the input it still holds: the change lands within one step of its position.
    const double t = 1.0 / 1.5;
    const double step = 2048.0 * (1.0 - t);
    const int64_t start = m_player->audioNotificationSeekFrame();
    // The instance change drops what the old instance held (and click 1 with it), which moves
    // what follows earlier: click 3 is the first click at least 3000 frames past click 2's place.
    const int64_t third = out.onsetIn(start + spacing * 2 + 3000, start + spacing * 4);
    ASSERT_GE(third, 0);
    const double reference = out.centreIn(third - 3000, third + 3000);
    ASSERT_GT(reference, 0.0);
    for (int k = 4; k < 10; ++k) {
        const double song = double(spacing * k);
        const double before = double(change - target);
        const double offset =
            song <= before ? song - double(spacing * 3) : before - double(spacing * 3) + (song - before) * t;
        const double expected = reference + offset;
        EXPECT_NEAR(out.centreIn(int64_t(expected) - 4000, int64_t(expected) + 4000), expected,
                    double(kTolerance) + (song <= before ? 0.0 : step))
            << "click " << k;
    }
}

TEST_F(ProcessAudioTest, TheReadFramesOfAShortBlockAllGoThroughTheKit)
{
    // The engine is stuck at one frame long enough for the flush allowance to run out, then
    // again in the middle of a later read: that read comes back short, and its song frames,
    // a click among them, must still be stretched.
    open(200000, clicks({60500}));
    m_engine->stuckRounds[40000] = 64 * 12;
    m_engine->stuckRounds[61000] = 65;
    m_player->play();
    const Drained out = drain(1 << 22);
    EXPECT_TRUE(out.stopSeen);
    EXPECT_GE(out.onsetIn(0, int64_t(out.left.size()) + out.firstRingFrame), 0) << "the click was dropped";
}
