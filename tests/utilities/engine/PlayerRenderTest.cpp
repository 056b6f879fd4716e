// The song's render side called the way the graph calls it, over a ring the
// test fills and segments the test queues.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioUnit.h"
#include "EngineTestGraphs.h"
#include "PXStereoSeparation.h"
#include "PanPathRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Every render call in these tests asks for this many frames, and the expected numbers lean on it:
// segment positions, the fade length, the scrub count and the pull bound are all worked out in
// steps of 512.
constexpr uint32_t kN = 512;

// Two channels of `frames` frames the callbacks write into.
struct Buffer {
    // The samples start at 9.0, a value no test feeds in, so a callback that returns without
    // writing its output can't pass for silence.
    explicit Buffer(uint32_t frames = kN) : left(frames, 9.0f), right(frames, 9.0f)
    {
        list.count = 2;
        // One mono buffer per channel, sized in bytes: 512 frames of float make 2048.
        list.buffers[0] = {1, frames * 4, left.data()};
        list.buffers[1] = {1, frames * 4, right.data()};
    }
    std::vector<float> left, right;
    // Points into the two vectors above, so they must not be resized, nor this object copied,
    // while a callback uses the list.
    pf::AudioBufferList list;
    // Both channels must be exactly zero from this frame to the end. With 0 it covers the whole
    // buffer.
    bool silentFrom(size_t from) const
    {
        for (size_t i = from; i < left.size(); ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                return false;
        return true;
    }
};

// Googletest builds a new fixture for each test, so the empty count, fade, position and queued
// segments of one test don't reach the next. Within a test they carry over from buffer to buffer,
// which several tests rely on.
class PlayerRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(player);
        enginetest::keepRenderSideStill(*player);
        std::lock_guard lock(player->audioProcessLock());
        // The song's callback gives silence unless the player is playing, so the status is set
        // here, with the process lock held around the call.
        player->doSetStatus(CVLAudioPlayerStatusPlaying);
    }
    void TearDown() override { player.reset(); }

    // A ring block of `frames` frames of `value`, stamped at ring frame `at`.
    void produce(int64_t at, uint32_t frames, float value, uint32_t flags = 0)
    {
        produceStereo(at, frames, value, value, flags);
    }
    // Writes in two steps: the ring hands out the memory for a block, and the block counts as
    // queued once it is produced with its stamp. Callers pass stamps that follow on from the
    // previous block unless they clear the ring first.
    void produceStereo(int64_t at, uint32_t frames, float left, float right, uint32_t flags = 0)
    {
        pf::AudioBufferList block;
        ASSERT_TRUE(player->circularAudioBuffer()->prepareBlock(frames, &block));
        for (uint32_t c = 0; c < block.count; ++c)
            std::fill_n(static_cast<float *>(block.buffers[c].data), frames, c == 0 ? left : right);
        pf::AudioTimeStamp stamp;
        stamp.sampleTime = double(at);
        player->circularAudioBuffer()->produceBlock(stamp, flags);
    }
    // Pulls one buffer of song straight from the static callback, with the player as its context
    // pointer. Running short of audio is not an error: the tests expect 0 for silent buffers too.
    pf::AudioStatus renderSong(Buffer &b)
    {
        return CVLTimeStretchAudioPlayer::mediaMixerRenderCallback(player.get(), nullptr, nullptr, 0, kN, &b.list);
    }
    // The node comes from the player, is filled in and then pushed, all under one hold of the
    // process lock. The output position is in ring frames, the same scale as the block stamps.
    void queueSegment(int type, int param, double value, int64_t outputPosition)
    {
        std::lock_guard lock(player->audioProcessLock());
        auto node = player->getPlaybackSegmentNode();
        node->segment()->setupCVLAudioSegmentWithType(type);
        node->segment()->param = param;
        node->segment()->value = value;
        node->segment()->outputPosition = outputPosition;
        player->playbackCallbackSegments()->pushNode(node);
    }

    std::shared_ptr<CVLTimeStretchAudioPlayer> player;
};

// The rows depend on their order. Clearing the ring resets neither the empty count nor the fact
// that the song has been heard, so the count goes 0, 1 and then 2 in the dry-ring case below.
TEST_F(PlayerRender, AShortRingWaitsUnlessTheStopFlagEndsIt)
{
    struct Row {
        const char *what;
        uint32_t flags;
        bool played;
    } rows[] = {{"more is coming: silence, nothing taken", 0, false},
                {"last block before a stop: it plays, the rest is silent", kCVLRingBlockLastBeforeStop, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        player->circularAudioBuffer()->clear();
        produce(0, 256, 0.5f, row.flags);
        Buffer b;
        EXPECT_EQ(renderSong(b), 0);
        EXPECT_EQ(b.left[0], row.played ? 0.5f : 0.0f);
        EXPECT_EQ(b.right[255], row.played ? 0.5f : 0.0f);
        EXPECT_TRUE(b.silentFrom(row.played ? 256 : 0));
        EXPECT_EQ(player->circularAudioBuffer()->framesQueued(), row.played ? 0u : 256u);
        // Before the song's first frame the device only takes the silence
        // before it; once the song is heard, a short buffer is a gap.
        EXPECT_EQ(player->circularBufferEmptyCount(), row.played ? 1u : 0u);
    }
    {
        player->circularAudioBuffer()->clear();
        Buffer b;
        EXPECT_EQ(renderSong(b), 0);
        EXPECT_TRUE(b.silentFrom(0));
        EXPECT_EQ(player->circularBufferEmptyCount(), 2u) << "a dry ring once the song is heard";
    }
    // Not playing: silence, the ring untouched.
    player->circularAudioBuffer()->clear();
    // A full buffer is queued, so the silence can only come from the pause and not from a short
    // ring.
    produce(0, kN, 0.5f);
    player->setStatus(CVLAudioPlayerStatusPaused);
    Buffer b;
    EXPECT_EQ(renderSong(b), 0);
    EXPECT_TRUE(b.silentFrom(0));
    EXPECT_EQ(player->circularAudioBuffer()->framesQueued(), kN);
}

TEST_F(PlayerRender, APartlyReadHeadBlockReportsItsOffsetAndRingPositionsFollow)
{
    produce(0, kN, 0.25f);
    // Leaves 312 of the block's 512 frames, too few for a buffer. The first render therefore takes
    // nothing, but it already reports the offset of 200, while the position stays at -1.
    player->circularAudioBuffer()->consumeFrames(200);
    Buffer first;
    EXPECT_EQ(renderSong(first), 0);
    EXPECT_EQ(player->playbackCallbackBufferOffset(), 200);
    EXPECT_TRUE(first.silentFrom(0));
    EXPECT_EQ(player->playbackCallbackMonoFrame(), -1);

    produce(kN, kN, 0.75f);
    Buffer second;
    EXPECT_EQ(renderSong(second), 0);
    EXPECT_EQ(second.left[0], 0.25f);
    // The buffer takes the 312 frames left in the first block and then 200 of the second, so the
    // value changes at index 512 - 200 = 312.
    EXPECT_EQ(second.left[kN - 200], 0.75f);
    EXPECT_EQ(player->playbackCallbackMonoFrame(), 200); // the ring frame of the first frame taken
    // Nothing more: the position runs on with the buffers.
    Buffer third;
    produce(2 * kN, 100, 0.1f); // short, more to come
    EXPECT_EQ(renderSong(third), 0);
    // 312 + 100 = 412 frames are queued, too few, so this buffer takes none of them. The position
    // still moves on by a whole buffer, to 712, which is also the ring frame of the next unread
    // sample.
    EXPECT_EQ(player->playbackCallbackMonoFrame(), 200 + int64_t(kN));
}

TEST_F(PlayerRender, SongGainAndPanTakeEffectInTheFirstBufferThatStartsAtOrPastTheirRingPosition)
{
    // Position 700 falls inside the buffer covering 512 to 1023, which still plays at gain 1; the
    // buffer at 1024 is the first to use 0.25. Likewise the pan at 1100 waits for the buffer at
    // 1536.
    queueSegment(CVLAudioSegmentTypeAUParam, CVLAudioSegmentParamGain, 0.25, 700);
    queueSegment(CVLAudioSegmentTypeAUParam, CVLAudioSegmentParamPan, -0.5, 1100);
    struct Row {
        int64_t at;
        float gain, pan;
    } rows[] = {{0, 1.0f, 0.0f}, {512, 1.0f, 0.0f}, {1024, 0.25f, 0.0f}, {1536, 0.25f, -0.5f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.at);
        produce(row.at, kN, 0.5f);
        Buffer b;
        EXPECT_EQ(renderSong(b), 0);
        EXPECT_EQ(player->mixerCurrentMediaGain(), row.gain);
        EXPECT_EQ(player->mixerCurrentMediaPan(), row.pan);
    }
    std::lock_guard lock(player->audioProcessLock());
    // Segments that have taken effect can stay in the queue, marked as processed, so the walk
    // looks at the mark and holds the lock meanwhile.
    for (auto n = queueHeadNode(*player->playbackCallbackSegments()); n; n = n->next())
        EXPECT_TRUE(segmentNode(n)->segment()->processed);
}

TEST_F(PlayerRender, FadesAreOneRaisedCosineAcrossBuffersAndDelaysDoNotUseThemUp)
{
    // The length is given in seconds: 1024 / 44100 is about 0.023 s and comes back as 1024 frames,
    // two buffers' worth.
    player->fadeOut(2 * kN / 44100.0);
    ASSERT_EQ(player->fadeStatus(), CVLFadeStatusFadingOut);
    ASSERT_EQ(player->fadeFrames(), 2 * int64_t(kN));
    std::vector<float> heard;
    for (int i = 0; i < 3; ++i) {
        // The middle buffer lies inside a delay: it is ramped but the fade does not advance.
        produce(i * kN, kN, 1.0f, i == 1 ? kCVLRingBlockInsideDelay : 0);
        Buffer b;
        EXPECT_EQ(renderSong(b), 0);
        // The input is 1.0, so the samples are the fade's gain itself. The delay buffer is left
        // out because it doesn't advance the fade; with it the joined curve would repeat a
        // stretch.
        if (i != 1)
            heard.insert(heard.end(), b.left.begin(), b.left.end());
        EXPECT_EQ(player->fadeFramesRemaining(), i == 0 ? int64_t(kN) : i == 1 ? int64_t(kN) : 0) << i;
    }
    // What was heard outside the delay is one S-shaped move from 1 to 0.
    const size_t n = heard.size();
    for (size_t k = 0; k < n; k += 97) {
        // At k = 0 the sine is -1 and the gain 1; halfway, at 512 of 1024, the sine is 0 and the
        // gain 0.5.
        const double expected = 1.0 - (0.5 + 0.5 * std::sin(M_PI * ((0.0 - 0.5) + double(k) / n)));
        EXPECT_NEAR(heard[k], expected, 2e-3) << k;
    }
    EXPECT_NEAR(player->fadeVolume(), 0.0f, 1e-3);
}

TEST_F(PlayerRender, AScrubPositionHeldStillGoesSilentAfterATenthOfASecond)
{
    player->setCurrentFrame(1000);
    player->setUserScrubAction(CVLPlayheadActionScrubbing);
    ASSERT_TRUE(player->userIsScrubbing());
    int64_t at = 0;
    int soundBuffers = 0;
    // The bound of one second ends the loop even if silence never comes; the count below then
    // fails.
    for (; at < 44100; at += kN) {
        produce(at, kN, 0.5f);
        Buffer b;
        EXPECT_EQ(renderSong(b), 0);
        if (b.silentFrom(0))
            break;
        ++soundBuffers;
    }
    // Buffers play until one starts more than 4410 frames after the position
    // came to rest (that one still plays); then silence.
    EXPECT_EQ(soundBuffers, int(4410 / kN) + 2);
    EXPECT_TRUE(player->scrubbSilence());
    player->setUserScrubAction(CVLPlayheadActionPlay);
}

TEST(PlayerRenderGain, MixerGainsAreSetOnceAndMinus96DecibelsIsSilence)
{
    auto mixer = pf::AudioUnit::create(
        {pf::ComponentType::Mixer, pf::ComponentSubType::MultiChannelMixer, pf::kSystemManufacturer});
    ASSERT_TRUE(mixer);
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        // The gain last set, the gain wanted, the value returned for the caller to keep, and what
        // the unit then holds. An infinite cached value equals no real gain, so it forces a set.
        // The second row is 10^(-96/20), about 1.5849e-5, which shows that the limit itself
        // already counts as silence.
        float cached, gain, answer, onUnit;
    } rows[] = {{inf, 0.5f, 0.5f, 0.5f},
                {inf, 1.5849e-5f, 0.0f, 0.0f},
                {inf, 1e-7f, 0.0f, 0.0f},
                {0.7f, 0.7f, 0.7f, 0.0f /* unchanged: not set again */}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.gain);
        // The unit is put back to 0 before each row, so in the last row a reading of 0 proves that
        // the matching cached gain kept the call from touching it.
        EXPECT_EQ(mixer->setParameter(pf::MixerParameter::Volume, pf::Scope::Input, 0, 0.0f), pf::AudioError::None);
        EXPECT_EQ(
            CVLTimeStretchAudioPlayer::setMixerGainIfChanged(mixer.get(), pf::Scope::Input, 0, row.cached, row.gain),
            row.answer);
        float now = -1;
        ASSERT_EQ(mixer->getParameter(pf::MixerParameter::Volume, pf::Scope::Input, 0, &now), 0);
        EXPECT_EQ(now, row.onUnit);
    }
    // Without a unit the next buffer tries again.
    EXPECT_EQ(CVLTimeStretchAudioPlayer::setMixerGainIfChanged(nullptr, pf::Scope::Input, 0, 1.0f, 0.5f), inf);
}

// A stereo separation that hands back what it is given at once, or one that
// never delivers a block.
class TestSeparation : public PXStereoSeparation {
public:
    // The one flag settles both how many priming frames are reported and whether a block is ever
    // delivered.
    explicit TestSeparation(bool primes) : m_primes(primes) {}
    int calls = 0;
    const float *getScopeData() override { return nullptr; }
    uint32_t getVisualizationNumFreqBins() const override { return 0; }
    uint32_t getVisualizationNumPanBins() const override { return 0; }
    void reset() override {}
    void setMute(bool) override {}
    bool mute() const override { return false; }
    void setBypass(bool) override {}
    bool bypass() const override { return false; }
    void setAttenuation(float) override {}
    float attenuation() const override { return 0; }
    void setPanCenter(float) override {}
    float panCenter() const override { return 0; }
    void setPanWidth(float) override {}
    float panWidth() const override { return 0; }
    void setLowFreq(float) override {}
    float lowFreq() const override { return 0; }
    void setHighFreq(float) override {}
    float highFreq() const override { return 0; }
    void setSampleRate(double) override {}
    double sampleRate() const override { return 44100; }
    uint32_t primingFrames() const override { return m_primes ? 0 : 1500; }
    uint32_t heldFrames() const override { return 0; }
    // Works in place on interleaved stereo, hence 2 * frames floats. Returning true without
    // touching them passes the song through unchanged.
    bool process(float *interleaved, uint32_t frames) override
    {
        ++calls;
        if (!m_primes)
            std::fill_n(interleaved, 2 * frames, 0.3f); // whatever it leaves must not be heard
        return m_primes;
    }

private:
    bool m_primes;
};

TEST_F(PlayerRender, AnEffectThatNeverPrimesGivesSilenceAfterBoundedPulls)
{
    ASSERT_TRUE(player->currentAudioGraph());
    auto effect = std::make_shared<TestSeparation>(false);
    player->setStereoSeparationEffect(effect);
    Buffer b;
    EXPECT_EQ(CVLTimeStretchAudioPlayer::mixerRenderCallback(player.get(), nullptr, nullptr, 0, kN, &b.list), 0);
    // The bound follows from the 1500 priming frames reported: (1500 + 511) / 512 is 3 whole
    // buffers, and one more makes 4 calls. Without a bound, an effect that always returns false
    // would keep the render call pulling.
    EXPECT_EQ(effect->calls, int((1500 + kN - 1) / kN) + 1);
    EXPECT_TRUE(b.silentFrom(0));
    player->setStereoSeparationEffect(nullptr);
}

TEST_F(PlayerRender, TheSongPanModeAndPanShapeWhatLeavesTheSongMixer)
{
    ASSERT_TRUE(player->currentAudioGraph());
    player->setStereoSeparationEffect(std::make_shared<TestSeparation>(true));
    int64_t at = 0;
    for (const enginetest::PanPathRow &row : enginetest::kPanPathRows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " pan " << row.pan);
        player->setAudioFilePanMode(row.mode);
        player->setMixerAudioFileInputPan(row.pan);
        // The two channels are fed separate values so that a mode which mixes or moves channels
        // shows up. Each row gets its own block, stamped right after the last, and the render uses
        // it up.
        produceStereo(at, kN, enginetest::kPanPathLeft, enginetest::kPanPathRight);
        at += kN;
        Buffer b;
        EXPECT_EQ(CVLTimeStretchAudioPlayer::mixerRenderCallback(player.get(), nullptr, nullptr, 0, kN, &b.list), 0);
        // Through the song path's units: within a hair of the law.
        EXPECT_NEAR(b.left[kN / 2], row.left, 1e-4);
        EXPECT_NEAR(b.right[kN / 2], row.right, 1e-4);
    }
    player->setStereoSeparationEffect(nullptr);
}

TEST_F(PlayerRender, TheOutputIsClippedJustInsideFullScaleWhenAsked)
{
    ASSERT_TRUE(player->currentAudioGraph());
    player->setStereoSeparationEffect(std::make_shared<TestSeparation>(true));
    struct Row {
        bool clip;
        // The tolerance of 1e-4 is finer than the 0.001 between 0.999 and full scale, so a clip at
        // exactly 1.0 would fail. The third row shows that samples within range pass unchanged,
        // the last that clipping can be switched off on a running player.
        float in, out;
    } rows[] = {{true, 1.5f, 0.999f}, {true, -3.0f, -0.999f}, {true, 0.5f, 0.5f}, {false, 1.5f, 1.5f}};
    int64_t at = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "clip " << row.clip << " in " << row.in);
        player->setOutputClipEnabled(row.clip);
        produce(at, kN, row.in);
        at += kN;
        Buffer b;
        EXPECT_EQ(CVLTimeStretchAudioPlayer::outputRenderCallback(player.get(), nullptr, nullptr, 0, kN, &b.list), 0);
        EXPECT_NEAR(b.left[kN / 2], row.out, 1e-4);
        EXPECT_NEAR(b.right[kN - 1], row.out, 1e-4);
    }
    // The last row leaves clipping off, so it is turned on again before the effect is taken out.
    player->setOutputClipEnabled(true);
    player->setStereoSeparationEffect(nullptr);
}

} // namespace
