/*
 * Drives the player's read side by hand, without its processing thread, and checks which segments
 * it plans and which samples it delivers. A test scripts the engine's answers, then asks for a
 * block; during that call the player asks the engine for the next action frame, lets it run
 * actions and tells it how far it has read. The test then compares the buffering queue, the frames
 * the engine was told and the two sample buffers. The song has to be opened before the first block
 * is asked for, because that step also stops the thread and empties the queue. The engine double
 * also counts calls made under the player's lock, and teardown expects none.
 */
#include "CVLTimeStretchAudioPlayer.h"

#include "DispatchQueue.h"
#include "EngineTestFiles.h"
#include "Log.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using enginetest::countingSample;
using enginetest::wavBytes;

namespace {

// The engine's input side as a test drives it: answers and actions are set per test.
class FakeEngine : public CVLAudioPlaybackEngineInput {
public:
    // The next song frame with an action. The default lets a whole block be planned in one piece.
    // It also answers after a seek, so one lambda covers both questions.
    std::function<int64_t()> actionFrame = [] { return kNoActionAhead; };
    // Runs what is due at a frame and returns the next action frame. A test that inserts segments
    // does so from here, in the middle of the player's planning.
    std::function<int64_t(int64_t frame, bool userInitiated)> execute = [](int64_t, bool) { return kNoActionAhead; };
    std::vector<int64_t> readTo, seekedTo, executedAt;
    // Calls that came while the player's lock was held (the engine's actions take it again).
    int calledLocked = 0;
    // Not owned. While it is null the lock check is skipped.
    CVLTimeStretchAudioPlayer *player = nullptr;

    int64_t inputActionFrame() override
    {
        checkUnlocked();
        return actionFrame();
    }
    int64_t inputExecuteActionsAtFrame(int64_t frame, int, bool userInitiated) override
    {
        checkUnlocked();
        executedAt.push_back(frame);
        return execute(frame, userInitiated);
    }
    void inputReadToFrame(int64_t frame) override
    {
        checkUnlocked();
        readTo.push_back(frame);
    }
    int64_t inputSeekedToFrame(int64_t frame) override
    {
        checkUnlocked();
        seekedTo.push_back(frame);
        return actionFrame();
    }

private:
    // Detects the lock by trying to take it, up to 500 times with 1 ms sleeps. A brief hold by
    // another thread passes, while a lock kept for about half a second is counted.
    void checkUnlocked()
    {
        if (!player)
            return;
        // Another thread may hold the lock for a moment; a lock held by this thread never comes free.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (player->audioProcessLock().try_lock()) {
                player->audioProcessLock().unlock();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Only counted here. The failure is reported in TearDown, so the test body runs on to its
        // end first.
        ++calledLocked;
    }
};

// The three fields of a segment that the expectations compare. Other segment data does not take
// part in equality.
struct Planned {
    int type;
    int64_t filePosition;
    int64_t length;
    bool operator==(const Planned &o) const
    {
        return type == o.type && filePosition == o.filePosition && length == o.length;
    }
};

// Lets gtest print a mismatch in readable form, for instance "type@100+1948" for 1948 frames
// planned from file frame 100.
std::ostream &operator<<(std::ostream &os, const Planned &p)
{
    return os << CVLAudioSegment::stringForType(p.type).toStdString() << "@" << p.filePosition << "+" << p.length;
}

// Copies a queue from head to tail, so the result is in planning order. It takes no lock itself
// and relies on the processing thread being stopped.
std::vector<Planned> contents(const CVLQueue &queue)
{
    std::vector<Planned> out;
    for (auto n = queueHeadNode(queue); n; n = n->next()) {
        const CVLAudioSegment *s = segmentNode(n)->segment();
        out.push_back({s->type, s->filePosition, s->length});
    }
    return out;
}

class PipelineTest : public testing::Test {
protected:
    void SetUp() override
    {
        pf::setLogToStderr(false);
        m_player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(m_player);
        m_engine = std::make_shared<FakeEngine>();
        m_engine->player = m_player.get();
        m_player->setEngine(m_engine);
    }
    void TearDown() override
    {
        // The engine is still null if SetUp gave up on a missing player.
        if (m_engine) {
            EXPECT_EQ(m_engine->calledLocked, 0) << "the engine was called with the player's lock held";
            // Clears the raw pointer before the player is released, so the engine double is not
            // left with a dangling one.
            m_engine->player = nullptr;
        }
        m_player.reset();
        bool done = false;
        // The block writes to a local variable by reference, so TearDown must not return before it
        // has run.
        pf::DispatchQueue::main()->async([&done] { done = true; });
        pftest::spinUntil([&done] { return done; });
        pf::setLogToStderr(true);
    }
    // Writes a 44.1 kHz WAV file, by default one second long, and loads it. A failed ASSERT only
    // leaves this helper, not the test that called it.
    void openPlaying(int frames = 44100, const std::function<qint16(int, int)> &sample = countingSample)
    {
        const QString path = m_dir.filePath(enginetest::uniqueSongName(QStringLiteral("song.wav")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavBytes(44100, frames, -1, sample));
        // Closing flushes the buffered samples to disk before the player opens the same path.
        file.close();
        QFile::remove(CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(QUrl::fromLocalFile(path)).toLocalFile());
        ASSERT_EQ(m_player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
        // The read side is driven by hand here, from an empty pipeline: without the processing
        // thread, and without the Seek segment its reset left for it.
        m_player->processAudioThreadStop();
        {
            std::lock_guard lock(m_player->audioProcessLock());
            // Returns leftover segments to the pool, so the first planned segment a test sees
            // comes from its own requests.
            m_player->playbackSegmentsFreeList()->pushAndClearQueue(m_player->playbackSegmentsToProcess());
        }
        m_player->setStatus(CVLAudioPlayerStatusPlaying);
    }
    // Returns the number of song frames delivered. The buffers start at -5.0, a value no expected
    // sample has, so a frame the player leaves unwritten fails the comparison instead of passing
    // as silence.
    int64_t fill(uint32_t frames = 2048)
    {
        m_left.assign(frames, -5.0f);
        m_right.assign(frames, -5.0f);
        float *buffers[2] = {m_left.data(), m_right.data()};
        return m_player->fillAudioBufferAndHandleActionsForFrames(frames, buffers);
    }
    std::vector<Planned> buffering() { return contents(*m_player->playbackBufferingSegments()); }
    // Whether the delivered frames are song frames from..from+count.
    void expectSongFrames(int64_t offset, int64_t from, int64_t count)
    {
        for (int64_t j = 0; j < count; ++j) {
            // 16-bit samples become floats by dividing by 32768. ASSERT stops at the first wrong
            // frame instead of reporting thousands.
            ASSERT_FLOAT_EQ(m_left[size_t(offset + j)], countingSample(0, int(from + j)) / 32768.0f) << "frame " << j;
            ASSERT_FLOAT_EQ(m_right[size_t(offset + j)], countingSample(1, int(from + j)) / 32768.0f) << "frame " << j;
        }
    }

    QTemporaryDir m_dir;
    std::shared_ptr<CVLTimeStretchAudioPlayer> m_player;
    std::shared_ptr<FakeEngine> m_engine;
    std::vector<float> m_left, m_right;
};

constexpr int File = CVLAudioSegmentTypeFile, Seek = CVLAudioSegmentTypeSeek, Stop = CVLAudioSegmentTypeStop,
              EndOfFile = CVLAudioSegmentTypeEndOfFile, OutputAction = CVLAudioSegmentTypeOutputAction,
              LoopDelay = CVLAudioSegmentTypeLoopDelay, ProParam = CVLAudioSegmentTypeProParam;

} // namespace

TEST_F(PipelineTest, NoActionAheadPlansOneFileSegment)
{
    openPlaying();
    EXPECT_EQ(fill(2048), 2048);
    EXPECT_EQ(m_player->playbackProcessFileFrame(), 2048);
    EXPECT_EQ(m_player->playbackProcessMonoFrame(), 2048);
    EXPECT_EQ(buffering(), (std::vector<Planned>{{File, 0, 2048}}));
    EXPECT_EQ(m_engine->readTo, (std::vector<int64_t>{2048}));
    expectSongFrames(0, 0, 2048);
    EXPECT_EQ(fill(2048), 2048);
    expectSongFrames(0, 2048, 2048);
}

TEST_F(PipelineTest, AnActionInsideTheBlockSplitsIt)
{
    openPlaying();
    bool done = false;
    // Answers 100 until the action has run. Without the switch the same action would stay due.
    m_engine->actionFrame = [&] { return done ? FakeEngine::kNoActionAhead : int64_t(100); };
    m_engine->execute = [&](int64_t frame, bool) {
        EXPECT_EQ(frame, 100);
        m_player->engineInsertOutputAction(7);
        m_player->engineInsertDelay(1.5, true);
        done = true;
        return FakeEngine::kNoActionAhead;
    };
    EXPECT_EQ(fill(2048), 2048);
    // The inserted segments have no length and sit at frame 100, in the order they were inserted.
    // The rest of the block is 2048 - 100 = 1948 frames.
    EXPECT_EQ(buffering(),
              (std::vector<Planned>{{File, 0, 100}, {OutputAction, 100, 0}, {LoopDelay, 100, 0}, {File, 100, 1948}}));
    EXPECT_EQ(m_engine->readTo, (std::vector<int64_t>{100, 2048}));
    expectSongFrames(0, 0, 2048);
}

TEST_F(PipelineTest, ActionsDueNowRunFirstAndTheirJumpMovesTheReader)
{
    openPlaying();
    bool jumped = false;
    // The action is due before anything is read, so no File segment from frame 0 may come ahead of
    // the Seek.
    m_engine->actionFrame = [&] { return jumped ? FakeEngine::kNoActionAhead : FakeEngine::kExecuteNow; };
    m_engine->execute = [&](int64_t frame, bool userInitiated) {
        if (!jumped) {
            EXPECT_EQ(frame, 0);
            EXPECT_FALSE(userInitiated);
            jumped = true;
            m_player->engineSeekToFrame(5000);
        }
        return FakeEngine::kNoActionAhead;
    };
    EXPECT_EQ(fill(1024), 1024);
    EXPECT_EQ(buffering(), (std::vector<Planned>{{Seek, 5000, 0}, {File, 5000, 1024}}));
    expectSongFrames(0, 5000, 1024);
    EXPECT_EQ(m_player->playbackProcessFileFrame(), 6024);
}

TEST_F(PipelineTest, TheScrubJumpIsUsedOnce)
{
    openPlaying();
    EXPECT_EQ(fill(1000), 1000);
    m_player->setUserScrubAction(CVLPlayheadActionScrubbing);
    m_player->setCurrentFrame(3000);  // the first change after scrubbing starts seeks at once
    m_player->setCurrentFrame(20000); // later ones leave the jump to the read side
    EXPECT_EQ(m_player->scrubbDesiredFrame(), 20000);
    EXPECT_EQ(fill(1000), 1000);
    const std::vector<Planned> planned = buffering();
    ASSERT_GE(planned.size(), 2u);
    // The scrub's Seek carries 20000 in its length as well, unlike the zero length that
    // engineSeekToFrame gives. The size check above keeps this index in range.
    EXPECT_EQ(planned[planned.size() - 2], (Planned{Seek, 20000, 20000}));
    EXPECT_EQ(planned.back(), (Planned{File, 20000, 1000}));
    expectSongFrames(0, 20000, 1000);
    // -1 means the pending jump was taken, so the next block gets only a File segment that goes on
    // at 20000 + 1000.
    EXPECT_EQ(m_player->scrubbDesiredFrame(), -1);
    EXPECT_EQ(m_player->scrubbAudioDataThrough(), CVLTimeStretchAudioPlayer::kScrubAudioFrames);

    const size_t before = buffering().size();
    EXPECT_EQ(fill(1000), 1000);
    EXPECT_EQ(buffering().size(), before + 1);
    EXPECT_EQ(buffering().back(), (Planned{File, 21000, 1000}));
}

TEST_F(PipelineTest, NothingIsPlannedOrEntersBehindAStop)
{
    struct Row {
        const char *name;
        std::function<void(CVLTimeStretchAudioPlayer &)> insert;
        int type;
    };
    const Row rows[] = {
        {"Stop", [](CVLTimeStretchAudioPlayer &p) { p.engineInsertStop(); }, Stop},
        {"LoopOnce", [](CVLTimeStretchAudioPlayer &p) { p.engineInsertLoopOnceEnd(); }, CVLAudioSegmentTypeLoopOnce},
        {"EndOfFile", [](CVLTimeStretchAudioPlayer &p) { p.engineInsertEndOfFile(); }, EndOfFile},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh player, because a planned stop blocks all later planning. gtest
        // still calls TearDown after the body; by then the player is empty and resetting it again
        // does nothing.
        SetUp();
        openPlaying();
        m_engine->actionFrame = [] { return int64_t(100); };
        m_engine->execute = [&](int64_t, bool) {
            row.insert(*m_player);
            m_player->engineInsertOutputAction(3); // dropped: behind the stop
            // Keeps answering the same frame, so it is the planned stop that ends the block at 100
            // frames, not the engine.
            return int64_t(100);
        };
        EXPECT_EQ(fill(2048), 100);
        EXPECT_EQ(buffering(), (std::vector<Planned>{{File, 0, 100}, {row.type, 100, 0}}));
        EXPECT_TRUE(m_player->playbackProcessContainsStop());
        m_player->engineInsertDelay(2.0, false);
        EXPECT_EQ(m_player->playbackSegmentsToProcess()->count(), 0u);
        // A second request delivers nothing and leaves the reader at frame 100, but the buffers
        // must still be overwritten with silence.
        EXPECT_EQ(fill(2048), 0);
        EXPECT_EQ(m_player->playbackProcessFileFrame(), 100);
        EXPECT_EQ(m_left[0], 0.0f);
        EXPECT_EQ(m_right[2047], 0.0f);
        TearDown();
    }
}

TEST_F(PipelineTest, InsertsAreIgnoredWhileScrubbing)
{
    openPlaying();
    m_player->setUserScrubAction(CVLPlayheadActionScrubbing);
    m_player->engineInsertStop();
    m_player->engineInsertDelay(1.0, false);
    m_player->engineInsertOutputAction(1);
    EXPECT_EQ(m_player->playbackSegmentsToProcess()->count(), 0u);
    EXPECT_FALSE(m_player->playbackProcessContainsStop());
}

TEST_F(PipelineTest, SamplesAreClippedAndShortReadsPaddedWithSilence)
{
    // Odd frames are at full scale, positive on the left and negative on the right; even frames
    // hold 100. 32767 / 32768 is about 0.99997 and is expected to be limited to 0.999, while 100
    // passes unchanged.
    openPlaying(1000, [](int channel, int k) { return qint16(k % 2 ? (channel ? -32768 : 32767) : 100); });
    EXPECT_EQ(fill(2048), 1000);
    EXPECT_EQ(m_left[1], 0.999f);
    EXPECT_EQ(m_right[1], -0.999f);
    EXPECT_FLOAT_EQ(m_left[2], 100 / 32768.0f);
    for (size_t k = 1000; k < 2048; ++k) {
        ASSERT_EQ(m_left[k], 0.0f) << k;
        ASSERT_EQ(m_right[k], 0.0f) << k;
    }
}

TEST_F(PipelineTest, UnknownSegmentTypesAreDroppedBackIntoThePool)
{
    openPlaying();
    // Counted before any node is taken, so the three unknown segments must all be back for the
    // final sum to hold. Only the File segment's two nodes may be missing.
    const quint64 pool = m_player->playbackSegmentsFreeList()->count();
    {
        std::lock_guard lock(m_player->audioProcessLock());
        for (int type : {0, 11, -3}) {
            auto node = m_player->getPlaybackSegmentNode();
            node->segment()->setupCVLAudioSegmentWithType(type);
            m_player->playbackSegmentsPushNode(node);
        }
    }
    EXPECT_EQ(fill(512), 512);
    EXPECT_EQ(buffering(), (std::vector<Planned>{{File, 0, 512}}));
    // The File segment's node stays on the read side and its copy waits for the ring.
    EXPECT_EQ(m_player->playbackSegmentsFreeList()->count(), pool - 2);
}

TEST_F(PipelineTest, ATempoChangeTakesEffectAtItsProcessingPosition)
{
    openPlaying();
    // Reads 5 * 2048 = 10240 frames, which is the position the tempo change then gets.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(fill(2048), 2048);
    m_player->setTempoChange(50.0f);
    ASSERT_EQ(fill(2048), 2048);
    const std::vector<Planned> planned = buffering();
    ASSERT_EQ(planned[planned.size() - 2].type, ProParam);
    // Planning the change must not apply it yet. Processing to 10000 is still short of 10240, and
    // only reaching 10240 sets the factor to 1 / (1 + 50 / 100), about 0.667.
    EXPECT_EQ(m_player->diracFxTimeFactor(), 1.0f);
    m_player->executeProcessingAudioSegmentsToFrame(10000);
    EXPECT_EQ(m_player->diracFxTimeFactor(), 1.0f);
    m_player->executeProcessingAudioSegmentsToFrame(10240);
    EXPECT_FLOAT_EQ(m_player->diracFxTimeFactor(), 1.0f / 1.5f);
    EXPECT_EQ(m_player->playbackProcessingSegments()->count(), 0u);
}

TEST_F(PipelineTest, OversizedRequestsAndStuckEnginesStayBounded)
{
    openPlaying();
    // A request beyond the read scratch breaks the contract; a release build serves it up to
    // the scratch's size and the rest is silence.
    {
        pftest::AssertRecorder asserts;
        EXPECT_EQ(fill(30000), int64_t(CVLTimeStretchAudioPlayer::kMaxReadFrames));
        EXPECT_EQ(asserts.lines().size(), 1);
    }
    expectSongFrames(0, 0, CVLTimeStretchAudioPlayer::kMaxReadFrames);
    for (size_t k = CVLTimeStretchAudioPlayer::kMaxReadFrames; k < 30000; ++k)
        ASSERT_EQ(m_left[k], 0.0f) << k;

    // An engine that keeps answering an action it never runs cannot hold the thread.
    m_engine->actionFrame = [this] { return m_player->playbackProcessFileFrame(); };
    m_engine->execute = [this](int64_t, bool) { return m_player->playbackProcessFileFrame(); };
    EXPECT_EQ(fill(2048), 0);
    // The bounds are loose on purpose: they require repeated attempts and a limit on them, without
    // fixing the exact number.
    EXPECT_GT(m_engine->executedAt.size(), 10u);
    EXPECT_LT(m_engine->executedAt.size(), 1000u);
}
