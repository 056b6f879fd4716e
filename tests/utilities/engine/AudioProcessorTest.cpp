/*
 * Checks the audio engine's buffer helpers: clipping, gains and ramps, pan, argument checks,
 * allocation, stream formats, buffer sizes and timed waits, with a short look at the effect chain
 * and equalizer. Most tests create a processor, which sets the largest frame and channel counts,
 * fill a non-interleaved buffer list, run a helper and compare samples. The processing helpers
 * answer the number of frames done or a negative errno value. Most expected values are worked out
 * in the tests, with exact comparison where the result should be bit for bit the same.
 */
#include "AudioProcessor.h"

#include "Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The processor comes from a create function and must go back through its matching free function,
// not through delete. The deleter does this even when an ASSERT leaves a test early.
struct ProcessorDeleter {
    void operator()(AudioProcessor *p) const { audioProcessorFree(p); }
};
// Buffer lists likewise need their own free function, as their sample memory is allocated with
// them.
struct ListDeleter {
    void operator()(pf::AudioBufferList *l) const { audioBufferListFree(l); }
};
using ProcessorPtr = std::unique_ptr<AudioProcessor, ProcessorDeleter>;
using ListPtr = std::unique_ptr<pf::AudioBufferList, ListDeleter>;

// The defaults allow up to 20480 frames in two channels. Tests that go beyond either limit do so
// on purpose.
ProcessorPtr makeProcessor(uint32_t frames = 20480, uint32_t channels = 2)
{
    return ProcessorPtr(audioProcessorCreate(frames, channels, 44100));
}

// A non-interleaved list whose channel c holds fill(c, k).
template <class Fill> ListPtr makeList(uint32_t channels, uint32_t frames, Fill fill)
{
    // Four bytes per sample is the size of a float, so fill's results can be written through
    // channel(c).
    ListPtr list(audioBufferListAlloc(channels, 4, frames));
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t k = 0; k < frames; ++k)
            list->channel(c)[k] = fill(c, k);
    return list;
}

// With the default of 1, a sample after processing equals the gain that was applied to it, which
// the ramp tests use.
ListPtr constantList(uint32_t channels, uint32_t frames, float value = 1.0f)
{
    return makeList(channels, frames, [value](uint32_t, uint32_t) { return value; });
}

} // namespace

TEST(AudioBufferHelpers, ClipInPlaceAndIntoAnotherList)
{
    auto processor = makeProcessor();
    const uint32_t n = 1000;
    // The sine scaled to 3 goes well past both limits, and the right channel has the opposite
    // sign.
    auto in = makeList(2, n, [](uint32_t c, uint32_t k) { return (c ? -3.0f : 3.0f) * std::sin(float(k)); });
    // A copy by value is needed, because the second half of the test overwrites the source list.
    auto original = makeList(2, n, [&](uint32_t c, uint32_t k) { return in->channel(c)[k]; });
    auto out = constantList(2, n, 0.0f);

    // With a separate output list the source must keep its samples, which the loop checks against
    // the copy.
    EXPECT_EQ(audioBufferClip(processor.get(), in.get(), out.get(), n), int(n));
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(in->channel(c)[k], original->channel(c)[k]) << "source changed at " << c << "," << k;
            EXPECT_FLOAT_EQ(out->channel(c)[k], std::clamp(original->channel(c)[k], -0.999f, 0.999f));
        }

    // A null output means that the input list is clipped in place. The result must equal the
    // earlier output sample for sample.
    EXPECT_EQ(audioBufferClip(processor.get(), in.get(), nullptr, n), int(n));
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_LE(std::fabs(in->channel(c)[k]), 0.999f);
            EXPECT_EQ(in->channel(c)[k], out->channel(c)[k]);
        }
}

TEST(AudioBufferHelpers, GainsAtOrBelowMinus96DbAreSilence)
{
    struct Row {
        float gain;
        float expected;
    };
    // The limit lies at about 1.5849e-5, since 20 · log10 of it is -96 dB. 1.6e-5 is about -95.9
    // dB and still passes, the value at the limit gives exact zeros. A negative gain is silence
    // too and does not invert the signal. A gain of 2 is applied without clipping.
    const Row rows[] = {
        {1.0f, 1.0f},       {0.5f, 0.5f},    {2.0f, 2.0f},  {1.6e-5f, 1.6e-5f},
        {1.5849e-5f, 0.0f}, {1.0e-6f, 0.0f}, {-1.0f, 0.0f},
    };
    auto processor = makeProcessor();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.gain);
        auto list = constantList(2, 64);
        // The same list may serve as input and output.
        EXPECT_EQ(audioBufferApplyGain(processor.get(), list.get(), list.get(), 64, row.gain), 64);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t k = 0; k < 64; ++k)
                EXPECT_EQ(list->channel(c)[k], row.expected);
    }
}

TEST(AudioBufferHelpers, RampsReachTheirEndValues)
{
    const uint32_t n = 1024;
    struct Row {
        const char *name;
        std::function<int(AudioProcessor *, pf::AudioBufferList *, float *)> apply;
        float first;
        float last; // g(n - 1)
    };
    // A ramp moves by 1/n of the range per frame, so the last frame stops one step short of the
    // end value: 1 - 1023/1024, about 0.00098. The end value itself falls on the first frame of
    // the next buffer, which lets ramps join without a repeated step.
    const float lastLinear = 1.0f + float(n - 1) * (0.0f - 1.0f) / float(n);
    // The decibel ramp is even in decibels, not in gain. Its last frame lies at about -0.039 dB, a
    // factor of roughly 0.9955; its first at -40 dB is 0.01.
    const float lastDb = std::pow(10.0f, (-40.0f + float(n - 1) * 40.0f / float(n)) / 20.0f);
    // The half wave runs from the sine's lowest point at -π/2 towards its highest at π/2, so the
    // gain starts and ends with almost no slope. The falling ramp is one minus this curve.
    const float lastCosine = float(0.5 + 0.5 * std::sin(M_PI * (-0.5 + double(n - 1) / n)));
    const Row rows[] = {
        {"linear 1 -> 0",
         [](AudioProcessor *p, pf::AudioBufferList *l, float *) {
             return audioBufferApplyGainRamp(p, l, nullptr, n, 1.0f, 0.0f);
         },
         1.0f, lastLinear},
        {"decibel -40 -> 0",
         [](AudioProcessor *p, pf::AudioBufferList *l, float *) {
             return audioBufferApplyDbGainRamp(p, l, nullptr, n, -40.0f, 0.0f);
         },
         0.01f, lastDb},
        {"raised cosine 1 -> 0",
         [](AudioProcessor *p, pf::AudioBufferList *l, float *last) {
             // The last two arguments say which part of the fade this buffer covers; 0 to 1 is the
             // whole of it.
             return audioBufferApplyRaisedCosineGainRamp(p, l, nullptr, n, last, 1.0f, 0.0f, 0.0f, 1.0f);
         },
         1.0f, 1.0f - lastCosine},
        {"raised cosine 0 -> 1",
         [](AudioProcessor *p, pf::AudioBufferList *l, float *last) {
             return audioBufferApplyRaisedCosineGainRamp(p, l, nullptr, n, last, 0.0f, 1.0f, 0.0f, 1.0f);
         },
         0.0f, lastCosine},
    };
    auto processor = makeProcessor();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto list = constantList(2, n);
        // Only the raised cosine helpers report their last gain. The linear and decibel rows leave
        // this -1, which no gain in the table can equal, and the check below is skipped for them.
        float reported = -1.0f;
        EXPECT_EQ(row.apply(processor.get(), list.get(), &reported), int(n));
        for (uint32_t c = 0; c < 2; ++c) {
            EXPECT_NEAR(list->channel(c)[0], row.first, 1e-5);
            EXPECT_NEAR(list->channel(c)[n - 1], row.last, 1e-5);
        }
        if (reported != -1.0f) {
            // The input is 1 throughout, so the last sample is the last gain itself.
            EXPECT_EQ(reported, list->channel(0)[n - 1]);
        }
        // Monotonic all the way.
        for (uint32_t k = 1; k < n; ++k)
            EXPECT_TRUE(row.first > row.last ? list->channel(0)[k] <= list->channel(0)[k - 1]
                                             : list->channel(0)[k] >= list->channel(0)[k - 1])
                << "at " << k;
    }
}

TEST(AudioBufferHelpers, RaisedCosineFadeOverSeveralBuffersEqualsOneRamp)
{
    // One fade over 2048 frames is compared with the same fade in four buffers of 512, the way
    // playback would deliver it.
    const uint32_t n = 512, parts = 4;
    auto processor = makeProcessor();
    auto whole = constantList(2, n * parts);
    float lastWhole = 0;
    ASSERT_EQ(audioBufferApplyRaisedCosineGainRamp(processor.get(), whole.get(), nullptr, n * parts, &lastWhole, 1.0f,
                                                   0.0f, 0.0f, 1.0f),
              int(n * parts));
    float lastPiece = 0;
    for (uint32_t j = 0; j < parts; ++j) {
        SCOPED_TRACE(j);
        auto piece = constantList(2, n);
        // Piece j covers the fade from j/4 to (j + 1)/4. Start and end gain stay 1 and 0 for each
        // piece; passing the gains of the piece instead would bend the curve anew in every buffer.
        ASSERT_EQ(audioBufferApplyRaisedCosineGainRamp(processor.get(), piece.get(), nullptr, n, &lastPiece, 1.0f, 0.0f,
                                                       float(j) / parts, float(j + 1) / parts),
                  int(n));
        for (uint32_t k = 0; k < n; ++k)
            EXPECT_NEAR(piece->channel(1)[k], whole->channel(1)[j * n + k], 1e-5) << "frame " << k;
    }
    EXPECT_NEAR(lastPiece, lastWhole, 1e-5);
    // The last frame is one step before the end, so the gain is tiny but not yet zero.
    EXPECT_GT(lastWhole, 0.0f);
}

TEST(AudioBufferHelpers, PanLawsAcrossThePanRange)
{
    // Left carries 1, right 0.5; the expectations follow the three laws.
    struct Row {
        int mode;
        float pan;
        float left;
        float right;
    };
    // Balance lowers the side away from the pan: at -0.5 the right channel becomes 0.5 · 0.5 =
    // 0.25. The mono variant first puts the mean, (1 + 0.5) / 2 = 0.75, into both channels and
    // then balances. Pan blends the other channel in instead: at 0.5 the left is half of 1 plus
    // half of 0.5, which is 0.75, while the right stays as it was.
    const Row rows[] = {
        {AudioPanModeBalance, 0.0f, 1.0f, 0.5f},
        {AudioPanModeBalance, 0.5f, 0.5f, 0.5f},
        {AudioPanModeBalance, -0.5f, 1.0f, 0.25f},
        {AudioPanModeBalance, 1.0f, 0.0f, 0.5f},
        {AudioPanModeBalance, 3.0f, 0.0f, 0.5f},  // beyond +1 acts as +1
        {AudioPanModeBalance, -7.0f, 1.0f, 0.0f}, // beyond -1 acts as -1
        {AudioPanModeBalanceMono, 0.0f, 0.75f, 0.75f},
        {AudioPanModeBalanceMono, 0.5f, 0.375f, 0.75f},
        {AudioPanModeBalanceMono, -1.0f, 0.75f, 0.0f},
        {AudioPanModePan, 0.0f, 1.0f, 0.5f},
        {AudioPanModePan, 0.5f, 0.75f, 0.5f},
        {AudioPanModePan, 1.0f, 0.5f, 0.5f},  // both carry the right channel
        {AudioPanModePan, -1.0f, 1.0f, 1.0f}, // both carry the left channel
        {AudioPanModePan, 2.0f, 0.5f, 0.5f},
        {7, 1.0f, 1.0f, 0.5f}, // unknown mode: unchanged
    };
    auto processor = makeProcessor();
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " pan " << row.pan);
        auto list = makeList(2, 16, [](uint32_t c, uint32_t) { return c ? 0.5f : 1.0f; });
        // An unknown mode still answers the full frame count, so the caller does not see it as an
        // error.
        EXPECT_EQ(audioBufferApplyPanMode(processor.get(), list.get(), 16, row.mode, row.pan), 16);
        EXPECT_FLOAT_EQ(list->channel(0)[15], row.left);
        EXPECT_FLOAT_EQ(list->channel(1)[15], row.right);
    }
}

TEST(AudioBufferHelpers, PanAndMonoOnOneAndFourBufferLists)
{
    // Four channels let the four-buffer list pass the general argument check, so the refusals
    // below come from the helpers' own need for at most two buffers.
    auto processor = makeProcessor(1024, 4);
    auto one = constantList(1, 16, 0.8f);
    // With one buffer there is nothing to pan or mix, so both helpers succeed and leave the
    // samples as they are.
    EXPECT_EQ(audioBufferApplyPanMode(processor.get(), one.get(), 16, AudioPanModePan, 1.0f), 16);
    EXPECT_EQ(audioBufferStereoToMono(processor.get(), one.get(), 16), 16);
    EXPECT_EQ(one->channel(0)[3], 0.8f);

    auto four = constantList(4, 16, 0.8f);
    EXPECT_EQ(audioBufferApplyPanMode(processor.get(), four.get(), 16, AudioPanModePan, 1.0f), -ENOBUFS);
    EXPECT_EQ(audioBufferStereoToMono(processor.get(), four.get(), 16), -ENOBUFS);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(four->channel(c)[3], 0.8f);

    auto stereoProcessor = makeProcessor();
    // A stereo processor refuses the same list with the same error, as it has more buffers than
    // the processor has channels.
    EXPECT_EQ(audioBufferApplyPanMode(stereoProcessor.get(), four.get(), 16, AudioPanModePan, 1.0f), -ENOBUFS);
}

TEST(AudioBufferHelpers, ProcessorCheckAnswersItsThreeErrorsAndTouchesNothing)
{
    auto processor = makeProcessor();
    // The list really holds 21000 frames, so asking for that many fails at the processor's limit
    // of 20480 and not at the size of the buffer.
    auto stereo = constantList(2, 21000, 2.0f);
    auto shortList = constantList(2, 100, 2.0f);
    auto four = constantList(4, 64, 2.0f);
    struct Row {
        const char *name;
        AudioProcessor *processor;
        pf::AudioBufferList *in;
        pf::AudioBufferList *out;
        uint32_t frames;
        int expected;
    };
    // Each failing row breaks one condition and keeps the others satisfied, so its error can be
    // tied to a cause. The valid row asks for exactly 20480 frames, which shows that the limit
    // itself is still allowed.
    const Row rows[] = {
        {"no processor", nullptr, stereo.get(), nullptr, 64, -EINVAL},
        {"no in list", processor.get(), nullptr, nullptr, 64, -EINVAL},
        {"more frames than the processor takes", processor.get(), stereo.get(), nullptr, 21000, -ENOMEM},
        {"in buffer too small", processor.get(), shortList.get(), nullptr, 200, -ENOMEM},
        {"out buffer too small", processor.get(), stereo.get(), shortList.get(), 200, -ENOMEM},
        {"more buffers than channels", processor.get(), four.get(), nullptr, 64, -ENOBUFS},
        {"valid", processor.get(), stereo.get(), nullptr, 20480, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(audioProcessorCheckArgs(row.processor, row.in, row.out, row.frames), row.expected);
        // The check answers 0 for valid arguments while the helpers answer a frame count, so the
        // calls below make sense for the failing rows alone.
        if (row.expected == 0)
            continue;
        EXPECT_EQ(audioBufferClip(row.processor, row.in, row.out, row.frames), row.expected);
        EXPECT_EQ(audioBufferApplyGain(row.processor, row.in, row.out, row.frames, 0.5f), row.expected);
        EXPECT_EQ(audioBufferApplyGainRamp(row.processor, row.in, row.out, row.frames, 0.0f, 1.0f), row.expected);
        if (row.in) {
            // The samples are 2, which clipping and a gain of 0.5 would both change. A value still
            // at 2 therefore shows that the call stopped before writing.
            EXPECT_EQ(row.in->channel(0)[0], 2.0f);
        }
    }
}

TEST(AudioBufferHelpers, AllocationsAlignedAndSized)
{
    struct Row {
        uint32_t channels, bytes, frames;
        bool interleaved;
        uint32_t buffers, byteSize;
    };
    // Non-interleaved lists have one buffer per channel, sized frames · bytes: 100 · 4 = 400.
    // Interleaved lists put all channels into one buffer, so six channels of 4 bytes over 10
    // frames need 240.
    const Row rows[] = {
        {2, 4, 100, false, 2, 400}, {0, 0, 100, false, 2, 400}, // defaults: two channels of floats
        {2, 2, 100, true, 1, 400},  {6, 4, 10, true, 1, 240},   {1, 4, 3, false, 1, 12},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << "x" << row.bytes << "x" << row.frames);
        ListPtr list(audioBufferListAllocWithLayout(row.channels, row.bytes, row.frames, row.interleaved));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->count, row.buffers);
        for (uint32_t i = 0; i < list->count; ++i) {
            EXPECT_EQ(list->buffers[i].byteSize, row.byteSize);
            // The sample memory starts on a 16-byte boundary, which vector instructions commonly
            // require.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(list->buffers[i].data) % 16, 0u);
        }
    }
    // Zero frames and more channels than a list can hold give null instead of an unusable list, so
    // callers have to check the result.
    EXPECT_EQ(audioBufferListAlloc(2, 4, 0), nullptr);
    EXPECT_EQ(audioBufferListAlloc(pf::AudioBufferList::kCapacity + 1, 4, 16), nullptr);
    audioBufferListFree(nullptr);

    float **channels = floatChannelBuffersAlloc(2, 32);
    ASSERT_TRUE(channels);
    // Fresh channel buffers are already zero. The last sample of the last channel is used to show
    // that clearing reaches the very end.
    EXPECT_EQ(channels[1][31], 0.0f);
    channels[1][31] = 5.0f;
    floatChannelBuffersClear(channels, 2, 32);
    EXPECT_EQ(channels[1][31], 0.0f);
    // The array of pointers does not carry its length, so the channel count has to be the one used
    // for the allocation.
    floatChannelBuffersFree(channels, 2);
}

TEST(AudioBufferHelpers, FormatBuilders)
{
    pf::StreamDescription d;
    // The whole description is compared, so the derived sizes have to be filled in along with the
    // values passed.
    audioFormatSetLinearPCM(&d, 4, 2, 41, 44100.0);
    EXPECT_EQ(d, pf::StreamDescription::floatNonInterleaved(44100.0, 2));
    audioFormatSetLinearPCM(&d, 2, 2, 12, 48000.0);
    EXPECT_EQ(d, pf::StreamDescription::int16Interleaved(48000.0, 2));

    // The builders that follow take no sample rate and must keep the one already in the
    // description.
    d.sampleRate = 22050.0;
    audioFormatSetInterleavedFloat(&d, 2);
    EXPECT_EQ(d, pf::StreamDescription::floatInterleaved(22050.0, 2));
    audioFormatSetFloatNonInterleaved(&d, 2);
    EXPECT_EQ(d.formatFlags, 41u);
    // In a non-interleaved format a frame counts one channel's sample, 4 bytes, however many
    // channels there are. The interleaved 16-bit format below also has 4, but as two channels of 2
    // bytes.
    EXPECT_EQ(d.bytesPerFrame, 4u);
    EXPECT_EQ(d.sampleRate, 22050.0);
    audioFormatSetSInt16Interleaved(&d, 2);
    EXPECT_EQ(d.formatFlags, 12u);
    EXPECT_EQ(d.bytesPerPacket, 4u);
}

TEST(AudioBufferHelpers, BufferSizeForTimeStaysWithinItsLimits)
{
    struct Row {
        uint32_t packet;
        double seconds;
        uint32_t framesPerPacket;
        uint32_t size;
    };
    // Packets of one frame are counted as seconds · 44100, so 0.01 s of 4-byte packets is 441 · 4
    // = 1764 bytes, below the least. Ten seconds of 8-byte packets is 3,528,000 bytes, above the
    // most. With 0 frames per packet the time cannot be converted, so the larger of the upper
    // limit and one packet is used.
    const Row rows[] = {
        {4, 0.5, 1, 88200},                                 // 4 × 22050
        {4, 0.01, 1, 16384},                                // raised to the least
        {8, 10.0, 1, 327680},                               // cut to the most
        {400000, 1.0, 1, 327680}, {400000, 1.0, 0, 400000}, // one packet larger than the most stays whole
        {2048, 1.0, 0, 327680},                             // unknown packets: the most
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.packet << " " << row.seconds);
        pf::StreamDescription d = pf::StreamDescription::floatInterleaved(44100, 1);
        d.framesPerPacket = row.framesPerPacket;
        uint32_t size = 0, packets = 0;
        audioBufferSizeForTime(row.packet, &size, &packets, row.seconds, d);
        EXPECT_EQ(size, row.size);
        // The division rounds down: 327680 / 2048 is 160 packets, while a 400000-byte packet cut
        // to 327680 bytes counts as 0.
        EXPECT_EQ(packets, size / row.packet);
    }
}

TEST(AudioBufferHelpers, TimedWaitsAndRanges)
{
    // Deadlines carry whole seconds and a negative count waits like its absolute value.
    struct Row {
        timespec base;
        int64_t ms;
        timespec expected;
    };
    // The nanoseconds must stay below one second. 500 ms + 999 ms is 1.499 s, so one second is
    // carried over and 499,000,000 ns remain; in the last row 1 ms on top of 999,999,999 ns leaves
    // 999,999.
    const Row rows[] = {
        {{10, 500'000'000}, 999, {11, 499'000'000}},
        {{10, 500'000'000}, -999, {11, 499'000'000}},
        {{10, 0}, 2500, {12, 500'000'000}},
        {{10, 999'999'999}, 1, {11, 999'999}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.ms);
        const timespec t = pf::timespecPlusMs(row.base, row.ms);
        EXPECT_EQ(t.tv_sec, row.expected.tv_sec);
        EXPECT_EQ(t.tv_nsec, row.expected.tv_nsec);
        EXPECT_LT(t.tv_nsec, 1'000'000'000);
    }
    pf::PIMutex mutex;
    pf::Condition condition;
    // A condition wait needs the mutex held by the caller. It holds it again on return, also after
    // a timeout, so the unlock below is required.
    mutex.lock();
    EXPECT_EQ(condTimedWaitMs(condition, mutex, 0), ETIMEDOUT);
    mutex.unlock();

    EXPECT_EQ(valueRangeDescription(-70, 150), QStringLiteral("[-70.000000, 150.000000]"));
    QStringList logged;
    // The sink refers to the local list, so it has to be removed before the list goes out of
    // scope.
    pf::setLogSink([&logged](const QString &line) { logged << line; });
    EXPECT_TRUE(checkAudioStatus(0, QStringLiteral("nothing")));
    EXPECT_TRUE(logged.isEmpty());
    // A status whose bytes are printable is logged as a number and as its four characters:
    // 1718449215 is 0x666D743F, which spells "fmt?".
    EXPECT_FALSE(checkAudioStatus(pf::AudioStatus(pf::fourCharCode("fmt?")), QStringLiteral("open")));
    EXPECT_FALSE(checkAudioStatus(-50, QStringLiteral("set")));
    pf::setLogSink({});
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("failed 1718449215 (fmt?): open"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains(QStringLiteral("failed -50 ("))) << logged[1].toStdString();
    EXPECT_FALSE(checkAudioStatusSilent(-50));
    // The distance runs forward from the first position to the second and wraps at the size: from
    // 10 to 4 in a ring of 16 is 6 steps to the end and 4 more, so 10.
    EXPECT_EQ(ringDistance(10, 4, 16), 10);
    EXPECT_EQ(ringDistance(4, 10, 16), 6);
}

#include "CVLFXList.h"
#include "EqualizerController.h"

TEST(EngineNeighbours, StereoSeparationIsMadeAndLeavesAudioAloneWithoutAnEffect)
{
    auto effect = PXEffect::createEffectOfType(PXEffect::StereoSeparation, 44100);
    ASSERT_TRUE(effect);
    EXPECT_GT(effect->primingFrames(), 0u);
    // A type the factory does not build gives null, so callers have to check before using the
    // effect.
    EXPECT_EQ(PXEffect::createEffectOfType(1, 44100), nullptr);

    auto processor = makeProcessor(256);
    auto list = makeList(2, 256, [](uint32_t c, uint32_t k) { return float(k) * (c ? -0.001f : 0.001f); });
    // The scratch memory is borrowed from the processor, which has to stay alive while the pointer
    // is in use.
    float *work = static_cast<float *>(audioProcessorWorkBuffer(processor.get())->buffers[0].data);
    // Without an effect or without work memory the call answers false and must not touch a sample.
    // The two channels have opposite signs, so any mixing between them would show.
    EXPECT_FALSE(stereoSeparationProcess(nullptr, work, list.get(), 256));
    EXPECT_FALSE(stereoSeparationProcess(effect.get(), nullptr, list.get(), 256));
    for (uint32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(list->channel(0)[k], float(k) * 0.001f);
        EXPECT_EQ(list->channel(1)[k], float(k) * -0.001f);
    }

    // The empty chain and the band-less equalizer leave audio alone.
    auto chain = CVLFXList::initWithSampleRate(44100);
    EXPECT_TRUE(chain->effects().isEmpty());
    fxListProcessEffects(chain.get(), processor.get(), list.get(), 256);
    const auto equalizer = EqualizerController::create();
    // The equalizer is not bypassed, so the unchanged samples below come from its having no bands.
    EXPECT_FALSE(equalizer->equalizerBypassed());
    equalizerProcessFilterEntries(equalizer.get(), list.get(), 256);
    EXPECT_EQ(list->channel(1)[255], 255 * -0.001f);
}
