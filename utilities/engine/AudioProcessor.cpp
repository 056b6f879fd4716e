/*
 * Applies clipping, gain, gain ramps, mono mixing and panning to lists of float buffers, and also
 * allocates such lists and fills in stream descriptions. An AudioProcessor owns scratch lists
 * sized at creation. The ramp functions write one gain per frame into them and then multiply, so
 * two ramps must not run on one processor at the same time. The gain, clip, mono and pan functions
 * check their arguments first and answer the frame count, or a negative errno value on failure.
 */
#include "AudioProcessor.h"

#include "CVLFXList.h"

#include "AudioStatusCheck.h"

#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// The quietest gain that is still applied; anything at or below it is silence.
constexpr float kSilentGain = 1.5849e-5f; // -96 dB
// Samples are held within ±0.999, just short of full scale.
constexpr float kClipLimit = 0.999f;
// Limits of a buffer made for a span of time.
constexpr uint32_t kLargestTimedBuffer = 0x50000;
// Both limits are in bytes: 0x4000 is 16384 and 0x50000 is 327680.
constexpr uint32_t kSmallestTimedBuffer = 0x4000;
// A rate must lie above this to be accepted. audioProcessorCreate falls back to 44100 otherwise,
// and the setter keeps the rate it had.
constexpr float kSmallestProcessorRate = 11000.0f;

// Does no bounds or type check: the caller keeps i below the list's count and passes only float
// buffers.
float *samples(const pf::AudioBufferList *list, uint32_t i)
{
    return static_cast<float *>(list->buffers[i].data);
}

// Where a helper writes channel i: `out` when given and different, else in place.
float *destination(pf::AudioBufferList *in, pf::AudioBufferList *out, uint32_t i)
{
    if (!out || out == in)
        return samples(in, i);
    // A null answer means the output has no such channel; forEachBuffer then skips that input
    // channel.
    return i < out->count ? samples(out, i) : nullptr;
}

// Runs `op(src, dst, frames)` over every buffer of `in`; interleaved buffers
// hold several samples per frame.
template <class Op>
int forEachBuffer(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out, uint32_t frames, Op op)
{
    // This check looks at the size of the first buffer only, which is why the loop limits n again
    // for each buffer.
    const int check = audioProcessorCheckArgs(processor, in, out, frames);
    if (check != 0)
        return check;
    for (uint32_t i = 0; i < in->count; ++i) {
        const float *src = samples(in, i);
        float *dst = destination(in, out, i);
        if (!src || !dst)
            continue;
        // A channel count of 0, which the allocator below writes, counts as one sample per frame.
        // Without this n would be 0 and the buffer would be passed over.
        const uint32_t perFrame = std::max<uint32_t>(1, in->buffers[i].channels);
        uint32_t n = frames * perFrame;
        // Keeps the loop inside this buffer: 4096 bytes hold 1024 floats, however many frames were
        // asked for.
        n = std::min<uint32_t>(n, in->buffers[i].byteSize / sizeof(float));
        if (out && out != in)
            n = std::min<uint32_t>(n, out->buffers[i].byteSize / sizeof(float));
        op(src, dst, n, perFrame);
    }
    return int(frames);
}

// Multiplies every buffer by the per-frame gains in `gains`.
int applyGainCurve(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out, uint32_t frames,
                   const float *gains)
{
    return forEachBuffer(processor, in, out, frames,
                         [gains](const float *src, float *dst, uint32_t n, uint32_t perFrame) {
                             if (perFrame == 1) {
                                 for (uint32_t k = 0; k < n; ++k)
                                     dst[k] = src[k] * gains[k];
                             } else {
                                 // The samples of one frame share one gain. With two channels,
                                 // samples 0 and 1 use gains[0], and samples 2 and 3 use gains[1].
                                 for (uint32_t k = 0; k < n; ++k)
                                     dst[k] = src[k] * gains[k / perFrame];
                             }
                         });
}

// dst[k] = start + k (end - start) / n: the ramp every gain curve is built from.
void fillLinearRamp(float *dst, uint32_t n, float start, float end)
{
    // The end value itself is not reached: 4 frames from 0 to 1 give 0, 0.25, 0.5 and 0.75. A
    // following buffer that starts at 1 therefore continues evenly without repeating a value.
    const float step = n ? (end - start) / float(n) : 0.0f;
    for (uint32_t k = 0; k < n; ++k)
        dst[k] = start + float(k) * step;
}

// The first channel of a scratch list, room for maxFrames samples.
float *scratchChannel(pf::AudioBufferList *list)
{
    // The scratch lists are not interleaved, so their first buffer holds maxFrames floats. Callers
    // must have checked frames against maxFrames before filling it.
    return samples(list, 0);
}

// Shared entry test of the two stereo functions. The result says whether there is work to do, and
// answer holds what the caller returns if not. A mono list gives false with the frame count, so it
// counts as success and stays unchanged.
bool validProcessorArgs(AudioProcessor *processor, pf::AudioBufferList *list, uint32_t frames, int *answer)
{
    *answer = audioProcessorCheckArgs(processor, list, nullptr, frames);
    if (*answer != 0)
        return false;
    // These functions know only left and right, so more than two buffers are refused even if the
    // processor was made for more channels.
    if (list->count > 2) {
        *answer = -ENOBUFS;
        return false;
    }
    *answer = int(frames);
    return list->count == 2 && samples(list, 0) && samples(list, 1);
}

} // namespace

// ---- status checks ----

bool checkAudioStatus(pf::AudioStatus status, const QString &what)
{
    // The pf:: prefix selects the library function; without it the call could resolve to this very
    // function.
    return pf::checkAudioStatus(status, what);
}

bool checkAudioStatusPrint(pf::AudioStatus status, const QString &what)
{
    if (status == 0)
        return true;
    // Prints only for a status other than 0, so successful calls leave standard output alone.
    QTextStream(stdout) << pf::audioStatusLine(status, what) << '\n';
    return false;
}

// ---- stream descriptions ----

void audioFormatSetLinearPCM(pf::StreamDescription *description, uint32_t bytesPerSample, uint32_t channels,
                             uint32_t flags, double sampleRate)
{
    // A non-interleaved description counts the bytes of one channel's buffer per frame.
    *description = pf::StreamDescription::linearPCM(sampleRate, channels, bytesPerSample, flags);
}

static void setKeepingRate(pf::StreamDescription *description, const pf::StreamDescription &format)
{
    // The rate has to be saved before the assignment overwrites the whole description. The callers
    // pass a format with rate 0, which never reaches the result, so the description must already
    // hold a meaningful rate.
    const double rate = description->sampleRate;
    *description = format;
    description->sampleRate = rate;
}

void audioFormatSetSInt16Interleaved(pf::StreamDescription *description, uint32_t channels)
{
    setKeepingRate(description, pf::StreamDescription::int16Interleaved(0, channels));
}

void audioFormatSetInterleavedFloat(pf::StreamDescription *description, uint32_t channels)
{
    setKeepingRate(description, pf::StreamDescription::floatInterleaved(0, channels));
}

void audioFormatSetFloatNonInterleaved(pf::StreamDescription *description, uint32_t channels)
{
    setKeepingRate(description, pf::StreamDescription::floatNonInterleaved(0, channels));
}

// Converts a duration into a buffer size and the number of whole packets that fit. With 4-byte
// packets of one frame at 44100 Hz, 0.5 seconds gives 88200 bytes and 22050 packets; 0.05 seconds
// gives 8820 bytes, which is raised to 16384 and holds 4096 packets. Either output pointer may be
// null.
void audioBufferSizeForTime(uint32_t maxPacketSize, uint32_t *outBufferSize, uint32_t *outPackets, double seconds,
                            const pf::StreamDescription &description)
{
    double size;
    // With 0 frames per packet the duration cannot be turned into packets, and the division would
    // fail, so the large limit is used instead.
    if (description.framesPerPacket != 0)
        size = double(maxPacketSize) * (description.sampleRate / description.framesPerPacket * seconds);
    else
        size = double(std::max(maxPacketSize, kLargestTimedBuffer));
    // The cap is not applied when the size is no larger than one packet, so that the buffer can
    // still hold a packet bigger than the cap.
    if (size > kLargestTimedBuffer && size > maxPacketSize)
        size = kLargestTimedBuffer;
    else if (size < kSmallestTimedBuffer)
        size = kSmallestTimedBuffer;
    const uint32_t bytes = uint32_t(size);
    if (outBufferSize)
        *outBufferSize = bytes;
    if (outPackets)
        *outPackets = maxPacketSize ? bytes / maxPacketSize : 0;
}

// ---- buffer lists and channel buffers ----

pf::AudioBufferList *audioBufferListAllocWithLayout(uint32_t channels, uint32_t bytesPerSample, uint32_t frames,
                                                    bool interleaved)
{
    // Null is the answer for zero frames, too many buffers, a size beyond 32 bits, or failed
    // memory. Zero channels or zero bytes per sample are not errors: they stand for 2 and 4.
    if (frames == 0)
        return nullptr;
    if (channels == 0)
        channels = 2;
    if (bytesPerSample == 0)
        bytesPerSample = 4;
    const uint32_t buffers = interleaved ? 1 : channels;
    if (buffers > pf::AudioBufferList::kCapacity)
        return nullptr;
    // Computed in 64 bits because the product can exceed the 32-bit byteSize. 1024 frames of 4
    // bytes take 4096 bytes per buffer, or 8192 when two channels are interleaved.
    const uint64_t bytes64 = uint64_t(frames) * bytesPerSample * (interleaved ? channels : 1);
    if (bytes64 > UINT32_MAX)
        return nullptr;
    const uint32_t bytes = uint32_t(bytes64);
    auto *list = new (std::nothrow) pf::AudioBufferList;
    if (!list)
        return nullptr;
    list->count = buffers;
    // aligned_alloc wants a size that is a multiple of the alignment, so 4004 bytes are allocated
    // as 4016. byteSize keeps the 4004 that was asked for.
    const size_t rounded = (size_t(bytes) + 15) & ~size_t(15);
    for (uint32_t i = 0; i < buffers; ++i) {
        // The memory is not cleared, so a new list has to be written before it is read. The
        // channel buffers further down do start at zero.
        void *data = std::aligned_alloc(16, rounded);
        if (!data) {
            // The count is already the full number here, so the free also visits entries not
            // filled yet; it relies on their data being null.
            audioBufferListFree(list);
            return nullptr;
        }
        list->buffers[i].channels = 0;
        list->buffers[i].byteSize = bytes;
        list->buffers[i].data = data;
    }
    return list;
}

pf::AudioBufferList *audioBufferListAlloc(uint32_t channels, uint32_t bytesPerSample, uint32_t frames)
{
    return audioBufferListAllocWithLayout(channels, bytesPerSample, frames, false);
}

pf::AudioBufferList *audioBufferListAllocInterleaved(uint32_t channels, uint32_t bytesPerSample, uint32_t frames)
{
    return audioBufferListAllocWithLayout(channels, bytesPerSample, frames, true);
}

// Frees the sample memory and the list itself, so it suits only lists made by the allocators
// above, whose data came from aligned_alloc and whose list came from new. Null is accepted.
void audioBufferListFree(pf::AudioBufferList *list)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < list->count && i < pf::AudioBufferList::kCapacity; ++i)
        std::free(list->buffers[i].data);
    delete list;
}

template <class Sample> static Sample **channelBuffersAlloc(uint32_t channels, uint32_t frames)
{
    // calloc may answer null for a size of zero, which would look like a failure, so at least one
    // element is requested here and for each channel.
    auto **array = static_cast<Sample **>(std::calloc(channels ? channels : 1, sizeof(Sample *)));
    if (!array)
        return nullptr;
    for (uint32_t c = 0; c < channels; ++c) {
        array[c] = static_cast<Sample *>(std::calloc(frames ? frames : 1, sizeof(Sample)));
        if (!array[c]) {
            // Only the channels before c were allocated, so only those are released before giving
            // up.
            for (uint32_t j = 0; j < c; ++j)
                std::free(array[j]);
            std::free(array);
            return nullptr;
        }
    }
    return array;
}

// channels must be the number given at allocation: a smaller one leaks the remaining channels, a
// larger one reads past the pointer array.
template <class Sample> static void channelBuffersFree(Sample **array, uint32_t channels)
{
    if (!array)
        return;
    for (uint32_t c = 0; c < channels; ++c) {
        std::free(array[c]);
        array[c] = nullptr;
    }
    std::free(array);
}

// Sizes are not stored with these arrays, so the caller must not pass more channels or frames than
// were allocated.
template <class Sample> static void channelBuffersClear(Sample **array, uint32_t channels, uint32_t frames)
{
    if (!array)
        return;
    for (uint32_t c = 0; c < channels; ++c)
        if (array[c])
            std::fill_n(array[c], frames, Sample(0));
}

float **floatChannelBuffersAlloc(uint32_t channels, uint32_t frames)
{
    return channelBuffersAlloc<float>(channels, frames);
}
int16_t **int16ChannelBuffersAlloc(uint32_t channels, uint32_t frames)
{
    return channelBuffersAlloc<int16_t>(channels, frames);
}
void floatChannelBuffersFree(float **buffers, uint32_t channels)
{
    channelBuffersFree(buffers, channels);
}
void int16ChannelBuffersFree(int16_t **buffers, uint32_t channels)
{
    channelBuffersFree(buffers, channels);
}
void floatChannelBuffersClear(float **buffers, uint32_t channels, uint32_t frames)
{
    channelBuffersClear(buffers, channels, frames);
}
void int16ChannelBuffersClear(int16_t **buffers, uint32_t channels, uint32_t frames)
{
    channelBuffersClear(buffers, channels, frames);
}

// ---- the in-process effect state ----

AudioProcessor *audioProcessorCreate(uint32_t maxFrames, uint32_t channels, float sampleRate)
{
    auto *processor = new (std::nothrow) AudioProcessor;
    if (!processor)
        return nullptr;
    processor->maxFrames = maxFrames;
    processor->channels = channels;
    processor->bytesPerSample = sizeof(float);
    processor->sampleRate = sampleRate > kSmallestProcessorRate ? sampleRate : 44100.0f;
    processor->scratch0 = audioBufferListAlloc(channels, sizeof(float), maxFrames);
    processor->scratch1 = audioBufferListAlloc(channels, sizeof(float), maxFrames);
    processor->scratch2 = audioBufferListAlloc(channels, sizeof(float), maxFrames);
    processor->work = audioBufferListAllocInterleaved(channels, sizeof(float), maxFrames);
    // The four allocations are tested together, since audioProcessorFree accepts lists that are
    // null. A maxFrames of 0 also ends here, because the allocator answers null for it.
    if (!processor->scratch0 || !processor->scratch1 || !processor->scratch2 || !processor->work) {
        audioProcessorFree(processor);
        return nullptr;
    }
    return processor;
}

// Pointers handed out by audioProcessorScratchBuffer and audioProcessorWorkBuffer refer to these
// lists and are invalid afterwards.
void audioProcessorFree(AudioProcessor *processor)
{
    if (!processor)
        return;
    audioBufferListFree(processor->scratch0);
    audioBufferListFree(processor->scratch1);
    audioBufferListFree(processor->scratch2);
    audioBufferListFree(processor->work);
    delete processor;
}

void audioProcessorSetSampleRate(AudioProcessor *processor, float sampleRate)
{
    if (processor && sampleRate > kSmallestProcessorRate)
        processor->sampleRate = sampleRate;
}

int audioProcessorCheckArgs(const AudioProcessor *processor, const pf::AudioBufferList *in,
                            const pf::AudioBufferList *out, uint32_t frames)
{
    if (!processor || !in)
        return -EINVAL;
    // For 512 frames of 4-byte samples the first buffer must hold at least 2048 bytes. The product
    // is 64-bit so that a huge frame count cannot wrap around and pass.
    const uint64_t bytes = uint64_t(frames) * processor->bytesPerSample;
    if ((in->count > 0 && in->buffers[0].byteSize < bytes) || frames > processor->maxFrames ||
        (out && (out->count == 0 || out->buffers[0].byteSize < bytes)))
        return -ENOMEM;
    // Keeps loops over in->count within the fixed buffer array. An input list without buffers
    // passes the check, and there is then nothing to process.
    if (in->count > processor->channels || in->count > pf::AudioBufferList::kCapacity)
        return -ENOBUFS;
    return 0;
}

// The processor keeps ownership of the list. The gain ramps use scratch1 and scratch2, so audio
// kept in this one survives them.
pf::AudioBufferList *audioProcessorScratchBuffer(AudioProcessor *processor)
{
    return processor ? processor->scratch0 : nullptr;
}

pf::AudioBufferList *audioProcessorWorkBuffer(AudioProcessor *processor)
{
    return processor ? processor->work : nullptr;
}

int audioBufferClip(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out, uint32_t frames)
{
    return forEachBuffer(processor, in, out, frames, [](const float *src, float *dst, uint32_t n, uint32_t) {
        for (uint32_t k = 0; k < n; ++k)
            dst[k] = std::clamp(src[k], -kClipLimit, kClipLimit);
    });
}

int audioBufferApplyGain(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out, uint32_t frames,
                         float gain)
{
    // Negative gains also fall below the limit, so they give silence and not an inverted signal.
    // The ramp functions do not apply this limit.
    if (gain <= kSilentGain)
        gain = 0.0f;
    return forEachBuffer(processor, in, out, frames, [gain](const float *src, float *dst, uint32_t n, uint32_t) {
        for (uint32_t k = 0; k < n; ++k)
            dst[k] = src[k] * gain;
    });
}

int audioBufferApplyGainRamp(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out,
                             uint32_t frames, float gain0, float gain1)
{
    // The check has to come before the scratch list is touched: a null processor would be
    // dereferenced, and too many frames would run past the curve. The later check in
    // applyGainCurve comes too late for that.
    const int check = audioProcessorCheckArgs(processor, in, out, frames);
    if (check != 0)
        return check;
    float *gains = scratchChannel(processor->scratch1);
    fillLinearRamp(gains, frames, gain0, gain1);
    return applyGainCurve(processor, in, out, frames, gains);
}

int audioBufferApplyDbGainRamp(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out,
                               uint32_t frames, float db0, float db1)
{
    const int check = audioProcessorCheckArgs(processor, in, out, frames);
    if (check != 0)
        return check;
    float *exponents = scratchChannel(processor->scratch2);
    float *gains = scratchChannel(processor->scratch1);
    // The ramp runs over dB / 20, the exponent of ten, so the level changes evenly in decibels.
    // Halfway from 0 to -40 dB the exponent is -1 and the gain 0.1.
    fillLinearRamp(exponents, frames, db0 / 20.0f, db1 / 20.0f);
    for (uint32_t k = 0; k < frames; ++k)
        gains[k] = std::pow(10.0f, exponents[k]);
    return applyGainCurve(processor, in, out, frames, gains);
}

int audioBufferApplyRaisedCosineGainRamp(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out,
                                         uint32_t frames, float *lastGain, float gain0, float gain1, float phase0,
                                         float phase1)
{
    const int check = audioProcessorCheckArgs(processor, in, out, frames);
    if (check != 0)
        return check;
    float *gains = scratchChannel(processor->scratch1);
    // Shifting the phase by half maps 0 to 1 onto the rising half of the sine: phase 0 gives
    // gain0, 0.5 the midpoint and 1 gives gain1. A long fade can be spread over buffers, for
    // instance with phases 0 to 0.5 and then 0.5 to 1.
    fillLinearRamp(gains, frames, phase0 - 0.5f, phase1 - 0.5f);
    const float pi = float(M_PI);
    const float span = gain1 - gain0;
    for (uint32_t k = 0; k < frames; ++k)
        gains[k] = gain0 + span * (0.5f + 0.5f * std::sin(pi * gains[k]));
    // Reports the gain of the last frame, which lies one step before phase1. With zero frames the
    // caller's value stays as it was.
    if (frames > 0 && lastGain)
        *lastGain = gains[frames - 1];
    return applyGainCurve(processor, in, out, frames, gains);
}

int audioBufferStereoToMono(AudioProcessor *processor, pf::AudioBufferList *list, uint32_t frames)
{
    int answer;
    if (!validProcessorArgs(processor, list, frames, &answer))
        return answer;
    float *left = samples(list, 0);
    float *right = samples(list, 1);
    for (uint32_t k = 0; k < frames; ++k) {
        // Half the sum keeps the result within the range of the inputs: 0.8 and 0.4 give 0.6 on
        // both sides. It is computed before either channel is overwritten.
        const float mono = (left[k] + right[k]) * 0.5f;
        left[k] = mono;
        right[k] = mono;
    }
    return answer;
}

int audioBufferApplyPanMode(AudioProcessor *processor, pf::AudioBufferList *list, uint32_t frames, int panMode,
                            float pan)
{
    int answer;
    if (!validProcessorArgs(processor, list, frames, &answer))
        return answer;
    // An unknown mode leaves the samples alone and still answers the frame count, so callers do
    // not see it as an error.
    if (panMode != AudioPanModeBalance && panMode != AudioPanModeBalanceMono && panMode != AudioPanModePan)
        return answer;
    // Mixing comes before the test for a centred pan, so this mode gives mono even when pan is 0.
    if (panMode == AudioPanModeBalanceMono)
        audioBufferStereoToMono(processor, list, frames);
    const float p = std::clamp(pan, -1.0f, 1.0f);
    if (p == 0.0f)
        return answer;
    const float a = std::fabs(p);
    // Panning right quietens the left channel, panning left the right one.
    float *attenuated = p > 0.0f ? samples(list, 0) : samples(list, 1);
    const float *kept = p > 0.0f ? samples(list, 1) : samples(list, 0);
    const float keep = 1.0f - a;
    // Pan mode moves sound across, while the balance modes only turn one side down. At 0.25 the
    // left channel becomes 0.75 left plus 0.25 right; at 1 it equals the right channel. The
    // balance modes just multiply left by 0.75.
    if (panMode == AudioPanModePan) {
        for (uint32_t k = 0; k < frames; ++k)
            attenuated[k] = attenuated[k] * keep + kept[k] * a;
    } else {
        for (uint32_t k = 0; k < frames; ++k)
            attenuated[k] *= keep;
    }
    return answer;
}

// ---- timed waits ----

int condTimedWaitMs(pf::Condition &condition, pf::PIMutex &mutex, int64_t ms)
{
    // ETIMEDOUT is returned as a positive number, unlike the negative codes of the audio functions
    // above.
    return condition.waitMs(mutex, ms) ? 0 : ETIMEDOUT;
}

QString valueRangeDescription(double minimum, double maximum)
{
    // %f prints six decimals, so 0 and 1 give "[0.000000, 1.000000]".
    return QString::asprintf("[%f, %f]", minimum, maximum);
}

void fxListProcessEffects(CVLFXList *list, AudioProcessor *processor, pf::AudioBufferList *bufferList, uint32_t frames)
{
    // Calls the overload that takes a buffer list in place of the processor, lending it the
    // processor's work list. Without a processor that argument is null.
    fxListProcessEffects(list, processor ? audioProcessorWorkBuffer(processor) : nullptr, bufferList, frames);
}
