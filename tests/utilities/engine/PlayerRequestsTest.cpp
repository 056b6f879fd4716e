/*
 * Loads a one-second generated song into a fresh player for each test, then calls the player's
 * setters and reads back what they stored, clamped, queued and announced. Observers collect the
 * key-value notifications, and a walk over the processing queue shows the segments still waiting.
 * Two routes are told apart: while the player is stopped a change reaches the output values at
 * once, while a playing status sends it through the queue as a segment. The playing status is set
 * by hand rather than by starting playback. What the player posts to the main queue is seen after
 * the test drains that queue.
 */
#include "CVLTimeStretchAudioPlayer.h"

#include "DispatchQueue.h"
#include "EngineTestFiles.h"
#include "Log.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using enginetest::wavBytes;

namespace {

class KeyLog : public pf::Object {
public:
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        // A change can be announced twice, before and after it happens. The prior notice is
        // dropped, so one change leaves one entry in keys.
        if (!change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool())
            keys << keyPath;
        // Taken on each notification, prior ones included, so it tells the thread of the latest
        // one.
        onMain = pf::DispatchQueue::isMainThread();
    }
    QStringList keys;
    bool onMain = false;
};

class RequestsTest : public testing::Test {
protected:
    void SetUp() override
    {
        pf::setLogToStderr(false);
        m_player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(m_player);
        const QString path = m_dir.filePath(enginetest::uniqueSongName(QStringLiteral("song.wav")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavBytes(44100, 44100));
        file.close();
        // The cache location is derived from the song's URL, so a cache left by an earlier song of
        // that name would be read for this one. It goes before the song is opened.
        QFile::remove(CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(QUrl::fromLocalFile(path)).toLocalFile());
        ASSERT_EQ(m_player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
    }
    void TearDown() override
    {
        // The player goes first and the main queue is drained afterwards, so blocks it had posted
        // run here and not in the middle of the next test.
        m_player.reset();
        drain();
        pf::setLogToStderr(true);
    }
    void drain()
    {
        bool done = false;
        // This block queues behind those already posted, so once it has run the earlier ones have
        // run as well.
        pf::DispatchQueue::main()->async([&done] { done = true; });
        pftest::spinUntil([&done] { return done; });
    }
    // The segments waiting to be sorted, as (param, value, outputProcessed).
    std::vector<std::tuple<int, double, bool>> pendingParams()
    {
        std::vector<std::tuple<int, double, bool>> out;
        // Walks from the head without taking anything out, so the result is in request order and
        // the queue stays as it was. Segments of other types, such as seeks, are passed over.
        for (auto n = queueHeadNode(*m_player->playbackSegmentsToProcess()); n; n = n->next()) {
            const CVLAudioSegment *s = segmentNode(n)->segment();
            if (s->type == CVLAudioSegmentTypeProParam)
                out.emplace_back(s->param, s->value, s->outputProcessed);
        }
        return out;
    }

    // Declared before the player, so the folder with the song is removed after the player is
    // destroyed.
    QTemporaryDir m_dir;
    std::shared_ptr<CVLTimeStretchAudioPlayer> m_player;
};

float factor(float change)
{
    // The time factor is the inverse of the speed: a change of +50 percent gives 1 / 1.5 = 0.667,
    // -70 gives 1 / 0.3 = 3.33, and 0 gives 1.
    return 1.0f / (change * 0.01f + 1.0f);
}

} // namespace

TEST_F(RequestsTest, TempoFactorsForBothQualities)
{
    struct Row {
        int quality;
        float change;
        // The change that is left after clamping to the range of the row's quality: -70 to 150 for
        // quality 0, -95 to 300 for quality 1.
        float inForce;
    };
    const Row rows[] = {
        {0, 50, 50},   {0, 250, 150}, {0, -80, -70}, {0, 150, 150},
        {1, 250, 250}, {1, 400, 300}, {1, -99, -95}, {1, -70, -70},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "quality " << row.quality << " change " << row.change);
        // Quality is set before tempo because it decides which range the tempo factor is clamped
        // to. The rows share one player, so each starts from the values of the one before.
        m_player->setAudioQuality(CVLAudioQuality(row.quality));
        m_player->setTempoChange(row.change);
        // The request is kept unclamped and the limit shows in the derived values alone. Asking
        // for 250 at quality 0 still reads back 250, while the factor is 1 / 2.5 = 0.4 and the
        // rate 2.5.
        EXPECT_EQ(m_player->tempoChange(), row.change);
        EXPECT_FLOAT_EQ(m_player->tempoFactor(), factor(row.inForce));
        EXPECT_FLOAT_EQ(m_player->playbackRate(), (row.inForce + 100) / 100);
        // Stopped: the output values and both kits' factors follow at once.
        EXPECT_EQ(m_player->outputTempoChange(), row.change);
        EXPECT_FLOAT_EQ(m_player->outputTempoFactor(), factor(row.inForce));
        EXPECT_FLOAT_EQ(m_player->finalOutputTempoFactor(), factor(row.inForce));
        // The two kits have ranges of their own that do not follow the quality. For a change of
        // 250 this one stops at 150 and gets 0.4, while the required factor below takes the full
        // 250 and gets 1 / 3.5 = 0.286.
        EXPECT_FLOAT_EQ(m_player->diracFxTimeFactor(), factor(std::clamp(row.change, -70.0f, 150.0f)));
        EXPECT_FLOAT_EQ(m_player->diracTimeFactorRequired(), factor(std::clamp(row.change, -95.0f, 300.0f)));
    }
    struct PitchRow {
        float semitones;
        float fx;
        float required;
    };
    // The first kit stops at 12 semitones either way, the required pitch at 24.9 upwards. So 30
    // gives factors of 2 and about 4.21, and -13 gives 0.5 and about 0.472.
    const PitchRow pitches[] = {{30, 12, 24.9f}, {-5, -5, -5}, {-13, -12, -13}, {0, 0, 0}};
    for (const PitchRow &row : pitches) {
        SCOPED_TRACE(testing::Message() << "pitch " << row.semitones);
        m_player->setPitchSemiTones(row.semitones);
        EXPECT_EQ(m_player->outputPitchSemiTones(), row.semitones);
        EXPECT_FLOAT_EQ(m_player->diracFxPitchFactor(), std::pow(2.0f, row.fx / 12));
        EXPECT_FLOAT_EQ(m_player->diracPitchFactorRequired(), std::pow(2.0f, row.required / 12));
    }
}

TEST_F(RequestsTest, SameTempoAnnouncesNothing)
{
    auto log = std::make_shared<KeyLog>();
    ASSERT_TRUE(m_player->addObserver(log.get(), QStringLiteral("tempoChange")).ok());
    // The new player's tempo change is already 0, so setting it to 0 is no change and must stay
    // silent.
    m_player->setTempoChange(0.0f);
    EXPECT_TRUE(log->keys.isEmpty());
    m_player->setTempoChange(10.0f);
    EXPECT_EQ(log->keys, QStringList{QStringLiteral("tempoChange")});
    // The observer was registered through a bare pointer, so it is taken off while log still keeps
    // the object alive.
    m_player->removeObserver(log.get(), QStringLiteral("tempoChange"));
}

TEST_F(RequestsTest, WhilePlayingValuesGoThroughThePipelineInStepOrAtOnce)
{
    m_player->setStatus(CVLAudioPlayerStatusPlaying);
    m_player->setTempoChange(30.0f); // plain: shown at once
    EXPECT_EQ(m_player->outputTempoChange(), 30.0f);
    EXPECT_EQ(m_player->diracFxTimeFactor(), 1.0f); // the kit waits for the segment
    // With these flags set, both tempo and pitch hold back their output values: the checks below
    // still find 30 and 0 after new requests.
    m_player->setSegueChangedParamFlags(1 | 2);
    m_player->setTempoChange(250.0f); // Segue's: shown when heard
    m_player->setPitchSemiTones(3.0f);
    EXPECT_EQ(m_player->outputTempoChange(), 30.0f);
    EXPECT_EQ(m_player->outputPitchSemiTones(), 0.0f);
    EXPECT_FLOAT_EQ(m_player->tempoFactor(), factor(150)); // the range in force
    m_player->setPitchSemiTonesAsync(4.0f);
    // The rate is another way to ask for a tempo: 1.5 is queued as a change of (1.5 - 1) * 100 =
    // 50, the last pending entry.
    m_player->setPlaybackRate(1.5f);
    const auto pending = pendingParams();
    // Five requests give five segments in call order; a later tempo does not replace an earlier
    // one. Just the first, made before the flags were set, is marked as already shown in the
    // output.
    ASSERT_EQ(pending.size(), 5u);
    EXPECT_EQ(pending[0], std::make_tuple(int(CVLAudioSegmentParamTempo), 30.0, true));
    EXPECT_EQ(pending[1], std::make_tuple(int(CVLAudioSegmentParamTempo), 250.0, false)); // unclamped
    EXPECT_EQ(pending[2], std::make_tuple(int(CVLAudioSegmentParamPitch), 3.0, false));
    EXPECT_EQ(pending[3], std::make_tuple(int(CVLAudioSegmentParamPitch), 4.0, false));
    EXPECT_EQ(pending[4], std::make_tuple(int(CVLAudioSegmentParamTempo), 50.0, false));

    // Processing the segments sets the kits' factors, each clamped to its own range.
    std::vector<float> left(4096), right(4096);
    float *buffers[2] = {left.data(), right.data()};
    m_player->setSegueChangedParamFlags(0);
    // Queued behind the tempo of 50, so this request is the one whose factors remain after
    // processing.
    m_player->setTempoChange(250.0f);
    // The read must deliver the full 4096 frames, which the 44100-frame song can supply, before
    // the segments up to frame 0 are worked off.
    ASSERT_EQ(m_player->fillAudioBufferAndHandleActionsForFrames(4096, buffers), 4096);
    m_player->executeProcessingAudioSegmentsToFrame(0);
    EXPECT_FLOAT_EQ(m_player->diracFxTimeFactor(), factor(150));
    EXPECT_FLOAT_EQ(m_player->diracTimeFactorRequired(), factor(250));
    // Pitches 3 and 4 were both waiting. The later one wins, giving 2^(4/12), about 1.26.
    EXPECT_FLOAT_EQ(m_player->diracPitchFactorRequired(), std::pow(2.0f, 4.0f / 12));
}

TEST_F(RequestsTest, SeeksClampToTheLengthAndLiftPendingStops)
{
    // Statuses are faked by hand below: a running processing thread would take up the
    // segments this test inspects.
    m_player->processAudioThreadStop();
    // Far past the end, so the position stops at the song's length of 44100 frames. A negative
    // time stops at 0 in the same way, and 0.5 s lands on 0.5 * 44100 = 22050.
    m_player->setCurrentFrame(10'000'000);
    EXPECT_EQ(m_player->currentFrame(), 44100);
    m_player->setCurrentTime(-3.0);
    EXPECT_EQ(m_player->currentFrame(), 0);
    m_player->setCurrentTime(0.5);
    EXPECT_EQ(m_player->currentFrame(), 22050);
    EXPECT_DOUBLE_EQ(m_player->currentTime(), 0.5);

    for (int pending : {CVLAudioPlayerStatusStopPending, CVLAudioPlayerStatusEndPending}) {
        SCOPED_TRACE(pending);
        m_player->setStatus(pending);
        // A seek during a pending stop or end cancels it: the status returns to playing, and the
        // processing position moves to the clamped frame along with the shown one.
        m_player->setCurrentFrame(99'999'999);
        EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusPlaying);
        EXPECT_EQ(m_player->playbackProcessFileFrame(), 44100);
        EXPECT_EQ(m_player->currentFrame(), 44100);
        EXPECT_TRUE(m_player->playbackProcessSeekForced());
    }
    // The engine's own jump while playing only inserts a Seek, forced.
    m_player->setStatus(CVLAudioPlayerStatusPlaying);
    m_player->engineSeekToFrame(1000);
    // The new segment is expected last in the queue, with the target in filePosition and the
    // forced mark carried as a value of 1.
    auto tail = m_player->playbackSegmentsToProcess()->tailNode();
    ASSERT_TRUE(tail);
    EXPECT_EQ(segmentNode(tail)->segment()->type, CVLAudioSegmentTypeSeek);
    EXPECT_EQ(segmentNode(tail)->segment()->filePosition, 1000);
    EXPECT_EQ(segmentNode(tail)->segment()->value, 1.0);
}

TEST_F(RequestsTest, ScrubActionsMapAndEndWithThePlayheadAction)
{
    struct Row {
        uint64_t action;
        uint64_t stored;
        bool scrubbing;
    };
    // Actions 2, 3 and 9 are stored as they are and count as scrubbing; 0, 4, 5, 6 and 7 are
    // stored as 1 and end it. Each ending row follows a scrubbing one, so there is a scrub to end.
    const Row rows[] = {
        {2, 2, true},  {0, 1, false}, {3, 3, true},  {4, 1, false}, {9, 9, true},
        {5, 1, false}, {2, 2, true},  {6, 1, false}, {3, 3, true},  {7, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        m_player->setUserScrubAction(row.action);
        EXPECT_EQ(m_player->userScrubAction(), row.stored);
        EXPECT_EQ(m_player->userIsScrubbing(), row.scrubbing);
    }

    // Ending a scroll: "End Scrolling" while playing, "Stop" while stopped; published on the main thread.
    // Without the processing thread, which would then halt for the seek to the scroll's frame and
    // show "Jump Pending".
    m_player->processAudioThreadStop();
    struct EndRow {
        int status;
        uint64_t playhead;
    };
    for (const EndRow &row : {EndRow{CVLAudioPlayerStatusPlaying, CVLPlayheadActionEndScrolling},
                              EndRow{CVLAudioPlayerStatusPaused, CVLPlayheadActionStop}}) {
        SCOPED_TRACE(row.status);
        m_player->setStatus(row.status);
        m_player->setUserScrubAction(CVLPlayheadActionScrolling);
        EXPECT_EQ(m_player->playheadAction(), CVLPlayheadActionScrolling);
        // Lets the scroll's own publication go out before the observer is added. Otherwise it
        // would be logged too, and the single entry expected below would not hold.
        drain();
        auto log = std::make_shared<KeyLog>();
        ASSERT_TRUE(m_player->addObserver(log.get(), QStringLiteral("outputPlayheadAction")).ok());
        m_player->setUserScrubAction(CVLPlayheadActionPlay);
        EXPECT_EQ(m_player->playheadAction(), row.playhead);
        // playheadAction changes within the setter, but its output copy is published from the main
        // queue, so it is checked after draining.
        drain();
        EXPECT_EQ(m_player->outputPlayheadAction(), row.playhead);
        EXPECT_EQ(log->keys, QStringList{QStringLiteral("outputPlayheadAction")});
        EXPECT_TRUE(log->onMain);
        m_player->removeObserver(log.get(), QStringLiteral("outputPlayheadAction"));
    }
    EXPECT_EQ(CVLTimeStretchAudioPlayer::stringForPlayheadAction(4), QStringLiteral("End Scrolling"));
    // A number with no name of its own falls back to "Stop".
    EXPECT_EQ(CVLTimeStretchAudioPlayer::stringForPlayheadAction(42), QStringLiteral("Stop"));
}

TEST_F(RequestsTest, PlayheadActionsMoveTheirFrameOrAnnounceAgain)
{
    auto log = std::make_shared<KeyLog>();
    for (const char *key : {"playheadAction", "playheadActionFrame"})
        ASSERT_TRUE(m_player->addObserver(log.get(), QString::fromLatin1(key)).ok());
    struct Row {
        uint64_t action;
        int64_t frame;
        QStringList announced;
    };
    // The rows run in order on one player, and each expectation depends on the action and frame
    // the previous row left behind.
    const Row rows[] = {
        {CVLPlayheadActionJumpPending, 100, {"playheadAction"}},
        {CVLPlayheadActionJumpPending, 200, {"playheadActionFrame"}}, // only the frame moves
        {CVLPlayheadActionJump, 300, {"playheadAction"}},
        {CVLPlayheadActionJump, 400, {"playheadAction"}}, // announced again
        {CVLPlayheadActionJump, 400, {}},                 // unchanged
        {CVLPlayheadActionPlay, 500, {"playheadAction"}},
        {CVLPlayheadActionPlay, 600, {}}, // playing: nothing
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.action << " at " << row.frame);
        log->keys.clear();
        {
            // The action is set with the process lock held. The inner scope lets go of it before
            // the getters are called.
            std::lock_guard lock(m_player->audioProcessLock());
            m_player->setPlayheadAction(row.action, row.frame);
        }
        EXPECT_EQ(log->keys, row.announced);
        EXPECT_EQ(m_player->playheadAction(), row.action);
    }
    // The last row asked for 600 while the action was already Play. That request is dropped whole,
    // so the frame of the row before remains.
    EXPECT_EQ(m_player->playheadActionFrame(), 500);
    for (const char *key : {"playheadAction", "playheadActionFrame"})
        m_player->removeObserver(log.get(), QString::fromLatin1(key));
}
