#pragma once
// Plain helpers the playback engine shares: status checks, linear-PCM
// descriptions, buffer-list allocation, the in-process effect state with its
// sample helpers (clip, gains, ramps, mono, pan laws) and millisecond waits.
//
// Only the *Alloc/*Create helpers allocate and only checkAudioStatus and
// checkAudioStatusPrint log, so every other helper may run on a render thread.
// Helpers that answer frames answer a negative errno instead when their
// arguments fail audioProcessorCheckArgs, and then leave the buffers as they were.
#include "AudioTypes.h"
#include "Condition.h"

#include <QString>
#include <cstdint>
#include <ctime>

// ---- status checks ----

// True for 0; otherwise logs "failed <status> (<four characters>): <what>" and answers false.
bool checkAudioStatus(pf::AudioStatus status, const QString &what);
// The same line written to standard output.
bool checkAudioStatusPrint(pf::AudioStatus status, const QString &what);
// True for 0; logs nothing (the render threads' form).
inline bool checkAudioStatusSilent(pf::AudioStatus status, const char * /*what*/ = nullptr)
{
    return status == 0;
}
inline bool audioStatusOK(pf::AudioStatus status)
{
    return status == 0;
}

// ---- stream descriptions ----

void audioFormatSetLinearPCM(pf::StreamDescription *description, uint32_t bytesPerSample, uint32_t channels,
                             uint32_t flags, double sampleRate);
// The next three keep the description's sample rate.
void audioFormatSetSInt16Interleaved(pf::StreamDescription *description, uint32_t channels);
void audioFormatSetInterleavedFloat(pf::StreamDescription *description, uint32_t channels);
void audioFormatSetFloatNonInterleaved(pf::StreamDescription *description, uint32_t channels);

// Bytes and packets of a buffer for `seconds` of audio in `description`, for
// packets of at most `maxPacketSize` bytes; kept between 16 KiB and 320 KiB
// unless one packet alone is larger.
void audioBufferSizeForTime(uint32_t maxPacketSize, uint32_t *outBufferSize, uint32_t *outPackets, double seconds,
                            const pf::StreamDescription &description);

// ---- buffer lists and channel buffers ----

// A list whose data is 16-byte aligned: one buffer of frames × bytes × channels
// when interleaved, else one buffer of frames × bytes per channel. channels 0
// means 2 and bytesPerSample 0 means 4. None for 0 frames, for more channels
// than a list holds, or when an allocation fails.
pf::AudioBufferList *audioBufferListAllocWithLayout(uint32_t channels, uint32_t bytesPerSample, uint32_t frames,
                                                    bool interleaved);
pf::AudioBufferList *audioBufferListAlloc(uint32_t channels, uint32_t bytesPerSample, uint32_t frames);
pf::AudioBufferList *audioBufferListAllocInterleaved(uint32_t channels, uint32_t bytesPerSample, uint32_t frames);
void audioBufferListFree(pf::AudioBufferList *list);

// Arrays of `channels` zeroed channel buffers of `frames` samples; none on failure.
float **floatChannelBuffersAlloc(uint32_t channels, uint32_t frames);
int16_t **int16ChannelBuffersAlloc(uint32_t channels, uint32_t frames);
void floatChannelBuffersFree(float **buffers, uint32_t channels);
void int16ChannelBuffersFree(int16_t **buffers, uint32_t channels);
void floatChannelBuffersClear(float **buffers, uint32_t channels, uint32_t frames);
void int16ChannelBuffersClear(int16_t **buffers, uint32_t channels, uint32_t frames);

// Distance from `from` forward to `to` on a ring of `size`.
inline int64_t ringDistance(int64_t from, int64_t to, int64_t size)
{
    return to >= from ? to - from : to - from + size;
}

// ---- the in-process effect state ----

struct AudioProcessor {
    pf::AudioBufferList *scratch0 = nullptr; // non-interleaved, maxFrames per channel
    pf::AudioBufferList *scratch1 = nullptr;
    pf::AudioBufferList *scratch2 = nullptr;
    pf::AudioBufferList *work = nullptr; // interleaved, maxFrames × channels
    uint32_t maxFrames = 0;              // largest frame count a call may pass
    uint32_t channels = 0;               // largest buffer count a call may pass
    uint32_t bytesPerSample = 4;
    float sampleRate = 44100.0f; // the given rate when above 11000
};

AudioProcessor *audioProcessorCreate(uint32_t maxFrames, uint32_t channels, float sampleRate);
void audioProcessorFree(AudioProcessor *processor);
void audioProcessorSetSampleRate(AudioProcessor *processor, float sampleRate);

// 0 when a helper may run with these arguments; -EINVAL without a processor or
// in list, -ENOMEM when a first buffer is too small or frames exceed maxFrames,
// -ENOBUFS when `in` holds more buffers than the processor's channels.
int audioProcessorCheckArgs(const AudioProcessor *processor, const pf::AudioBufferList *in,
                            const pf::AudioBufferList *out, uint32_t frames);
pf::AudioBufferList *audioProcessorScratchBuffer(AudioProcessor *processor);
pf::AudioBufferList *audioProcessorWorkBuffer(AudioProcessor *processor);

class CVLFXList;
// The chain's render step through the processor's work buffer.
void fxListProcessEffects(CVLFXList *list, AudioProcessor *processor, pf::AudioBufferList *bufferList, uint32_t frames);

// The result goes to `out`; with no out (or out == in) it replaces `in`.
// Each answers the frame count or a negative errno.
int audioBufferClip(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out, uint32_t frames);
// A gain at or below -96 dB is applied as 0.
int audioBufferApplyGain(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out, uint32_t frames,
                         float gain);
// g(k) = g0 + k (g1 - g0) / n.
int audioBufferApplyGainRamp(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out,
                             uint32_t frames, float gain0, float gain1);
// g(k) = 10^((d0 + k (d1 - d0) / n) / 20).
int audioBufferApplyDbGainRamp(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out,
                               uint32_t frames, float db0, float db1);
// g(k) = g0 + (g1 - g0)(0.5 + 0.5 sin(pi ((p0 - 0.5) + k (p1 - p0) / n))): phases 0 to 1
// make one S-shaped move; a fade over several buffers gives each its share of
// the phase. `lastGain` (optional) receives g(n - 1).
int audioBufferApplyRaisedCosineGainRamp(AudioProcessor *processor, pf::AudioBufferList *in, pf::AudioBufferList *out,
                                         uint32_t frames, float *lastGain, float gain0, float gain1, float phase0,
                                         float phase1);
// Both channels become (L + R) / 2; a one-buffer list is left alone.
int audioBufferStereoToMono(AudioProcessor *processor, pf::AudioBufferList *list, uint32_t frames);

// Pan modes of the song and input paths.
enum AudioPanMode : int { AudioPanModeBalance = 0, AudioPanModeBalanceMono = 1, AudioPanModePan = 2 };
// Applies the pan law of `panMode` for `pan` (clamped to -1..+1) in place.
int audioBufferApplyPanMode(AudioProcessor *processor, pf::AudioBufferList *list, uint32_t frames, int panMode,
                            float pan);

// ---- timed waits ----

// Waits on `condition` (mutex held) at most |ms| milliseconds on the monotonic
// clock; answers 0 when woken, ETIMEDOUT when the deadline passed.
int condTimedWaitMs(pf::Condition &condition, pf::PIMutex &mutex, int64_t ms);

// "[min, max]" with six decimals each.
QString valueRangeDescription(double minimum, double maximum);
