/*
 * Pulls audio from input bus 0, turns it into planar float with the output's channel count, and
 * writes it in the output format. With equal sample rates that is one pull per render; otherwise
 * the planar frames are interleaved, run through libsamplerate and collected in m_fifo until the
 * request can be met, and what is left over waits for the next render. prepare() sizes the buffers
 * and creates the resampler for the current formats, so it has to succeed before rendering. A null
 * m_resampler is what tells the render path that no rate conversion is needed.
 */
#include "ConverterUnit.h"
#include <algorithm>
#include <cmath>
#include <samplerate.h>
#include <vector>

namespace pf {

namespace {

constexpr int kConverterType = SRC_SINC_MEDIUM_QUALITY;

// The delay, in output frames, with which the resampler hands on an impulse:
// where the peak of its answer falls (to a fraction of a frame, from the
// parabola through the peak and its neighbours) less where the impulse was.
// The library does not report it, so it is measured once per format.
double measuredResamplerDelay(int converterType, double ratio)
{
    constexpr long kImpulseAt = 256;
    // Room after the impulse for the filter at its widest (ratios down to 1/256).
    const long inputFrames = kImpulseAt + 4096 + long(std::ceil(512 / std::min(ratio, 1.0)));
    std::vector<float> in(size_t(inputFrames), 0.f);
    in[kImpulseAt] = 1.f;
    std::vector<float> out(size_t(std::ceil(inputFrames * ratio)) + 64, 0.f);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = inputFrames;
    d.data_out = out.data();
    d.output_frames = long(out.size());
    d.src_ratio = ratio;
    d.end_of_input = 1;
    // A failed or too short measurement counts as no delay; the parabola needs three frames.
    if (src_simple(&d, converterType, 1) != 0 || d.output_frames_gen < 3)
        return 0.0;
    const auto generated = out.begin() + d.output_frames_gen;
    // Compared by magnitude, so a peak of either sign is found.
    const long peak =
        long(std::max_element(out.begin(), generated, [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
             out.begin());
    double offset = 0.0;
    // For neighbours 0.5 and 0.7 around a peak of 1.0, curve is -0.8 and the offset 0.5 * -0.2 /
    // -0.8 = 0.125 frames, towards the larger neighbour.
    if (peak > 0 && peak + 1 < d.output_frames_gen) {
        const double y0 = out[size_t(peak - 1)], y1 = out[size_t(peak)], y2 = out[size_t(peak + 1)];
        const double curve = y0 - 2.0 * y1 + y2;
        if (curve != 0.0)
            offset = 0.5 * (y0 - y2) / curve;
    }
    return std::max(0.0, double(peak) + offset - double(kImpulseAt) * ratio);
}

} // namespace

ConverterUnit::ConverterUnit()
    : AudioUnit({ComponentType::FormatConverter, ComponentSubType::Converter, kSystemManufacturer}, 1, 1)
{
}

ConverterUnit::~ConverterUnit()
{
    release();
}

void ConverterUnit::release()
{
    if (m_resampler)
        src_delete(m_resampler);
    m_resampler = nullptr;
}

AudioStatus ConverterUnit::prepare()
{
    // A format change comes here with a resampler still in place; it is freed first, and an
    // unsupported ratio then leaves none behind.
    release();
    const StreamDescription &in = inputFormat(0);
    const StreamDescription &out = outputFormat(0);
    m_channels = out.channels;
    m_ratio = out.sampleRate / in.sampleRate;
    // libsamplerate converts by ratios from 1/256 to 256.
    if (m_ratio < 1.0 / 256 || m_ratio > 256)
        return AudioError::FormatNotSupported;
    const bool resample = in.sampleRate != out.sampleRate;
    // One pull never asks for more than the slice size of input.
    m_maxIn = m_maxFrames;
    m_planar.assign(size_t(m_channels) * m_maxIn, 0.f);
    for (uint32_t c = 0; c < m_channels; ++c)
        m_planarPtr[c] = m_planar.data() + size_t(c) * m_maxIn;
    m_outPlanar.assign(size_t(m_channels) * m_maxFrames, 0.f);
    for (uint32_t c = 0; c < m_channels; ++c)
        m_outPlanarPtr[c] = m_outPlanar.data() + size_t(c) * m_maxFrames;
    m_fifoFrames = 0;
    m_latencySeconds = 0;
    if (resample) {
        int error = 0;
        m_resampler = src_new(kConverterType, int(m_channels), &error);
        if (!m_resampler)
            return AudioError::FailedInitialization;
        m_interleavedIn.assign(size_t(m_channels) * m_maxIn, 0.f);
        // Room for one full pull's output on top of what may be left before it, which is less than
        // one render. From 44100 to 48000 Hz with slices of 512, that is 558 + 512 + 64 = 1134
        // frames.
        m_fifoCapacity = uint32_t(std::ceil(m_maxIn * m_ratio)) + m_maxFrames + 64;
        m_fifo.assign(size_t(m_channels) * m_fifoCapacity, 0.f);
        // The delay is counted in output frames, so the output rate turns it into seconds.
        m_latencySeconds = measuredResamplerDelay(kConverterType, m_ratio) / out.sampleRate;
    } else {
        m_interleavedIn.clear();
        m_fifo.clear();
        m_fifoCapacity = 0;
    }
    return AudioError::None;
}

AudioStatus ConverterUnit::doInitialize()
{
    return prepare();
}

void ConverterUnit::doUninitialize()
{
    release();
}

AudioStatus ConverterUnit::formatChanged(AudioScope, uint32_t)
{
    return prepare();
}

AudioStatus ConverterUnit::reset(AudioScope, uint32_t)
{
    // Clears the filter's history along with the queued frames, so nothing from before the reset
    // is heard after it.
    if (m_resampler)
        src_reset(m_resampler);
    m_fifoFrames = 0;
    m_inputSampleTime = 0;
    return AudioError::None;
}

void ConverterUnit::decodeInput(const AudioBufferList &list, uint32_t frames, float *const *planar) const
{
    const StreamDescription &in = inputFormat(0);
    const uint32_t inChannels = in.channels;
    auto sample = [&](uint32_t ch, uint32_t i) -> float {
        const uint32_t buffer = in.isNonInterleaved() ? ch : 0;
        const uint32_t index = in.isNonInterleaved() ? i : i * inChannels + ch;
        // A list with too few buffers repeats its last one, and a null buffer reads as silence.
        const void *data = list.buffers[std::min(buffer, list.count ? list.count - 1 : 0)].data;
        if (!data)
            return 0.f;
        if (in.isFloat())
            return static_cast<const float *>(data)[index];
        // Maps -32768 to -1.0 and 16384 to 0.5.
        return float(static_cast<const int16_t *>(data)[index]) * (1.0f / 32768.0f);
    };
    for (uint32_t c = 0; c < m_channels; ++c) {
        float *dst = planar[c];
        if (inChannels == 2 && m_channels == 1) {
            for (uint32_t i = 0; i < frames; ++i)
                dst[i] = 0.5f * (sample(0, i) + sample(1, i));
        } else {
            const uint32_t src = std::min(c, inChannels - 1);
            // When the layout already matches, the channel is copied whole; the general path goes
            // sample by sample.
            if (in.isFloat() && in.isNonInterleaved() && src < list.count && list.buffers[src].data) {
                std::memcpy(dst, list.buffers[src].data, size_t(frames) * 4);
            } else {
                for (uint32_t i = 0; i < frames; ++i)
                    dst[i] = sample(src, i);
            }
        }
    }
}

void ConverterUnit::encodeOutput(float *const *planar, uint32_t frames, AudioBufferList *list, uint32_t offset) const
{
    const StreamDescription &out = outputFormat(0);
    for (uint32_t c = 0; c < m_channels; ++c) {
        const uint32_t buffer = out.isNonInterleaved() ? c : 0;
        if (buffer >= list->count || !list->buffers[buffer].data)
            continue;
        void *data = list->buffers[buffer].data;
        const float *src = planar[c];
        if (out.isFloat()) {
            float *dst = static_cast<float *>(data);
            if (out.isNonInterleaved())
                std::memcpy(dst + offset, src, size_t(frames) * 4);
            else
                for (uint32_t i = 0; i < frames; ++i)
                    dst[(offset + i) * m_channels + c] = src[i];
        } else {
            int16_t *dst = static_cast<int16_t *>(data);
            const uint32_t stride = out.isNonInterleaved() ? 1 : m_channels;
            const uint32_t first = out.isNonInterleaved() ? 0 : c;
            for (uint32_t i = 0; i < frames; ++i) {
                // Limited before the conversion because 1.0 scales to 32768, one more than int16_t
                // holds; it becomes 32767.
                const float v = std::clamp(src[i] * 32768.0f, -32768.0f, 32767.0f);
                dst[(offset + i) * stride + first] = int16_t(std::lrint(v));
            }
        }
    }
}

AudioStatus ConverterUnit::pullPlanar(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t frames)
{
    AudioBufferList *in = nullptr;
    AudioTimeStamp ts = timeStamp ? *timeStamp : AudioTimeStamp{};
    if (m_resampler) {
        // The caller's sample time counts output frames; the source runs at another rate, so it
        // gets a count of the input frames pulled so far.
        ts.sampleTime = m_inputSampleTime;
        ts.flags |= TimeStampFlag::SampleTimeValid;
    }
    const AudioStatus st = pullInput(0, flags, &ts, frames, in);
    if (st != AudioError::None)
        return st;
    // Advanced after a successful pull, so a failed one is asked for again with the same time.
    m_inputSampleTime += frames;
    decodeInput(*in, frames, m_planarPtr);
    return AudioError::None;
}

AudioStatus ConverterUnit::renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t,
                                     uint32_t frames, AudioBufferList *data)
{
    if (!inputIsConnected(0)) {
        data->zero();
        return AudioError::NoConnection;
    }
    if (!m_resampler) {
        const AudioStatus st = pullPlanar(flags, timeStamp, frames);
        if (st != AudioError::None) {
            data->zero();
            return st;
        }
        encodeOutput(m_planarPtr, frames, data, 0);
        return AudioError::None;
    }

    // Resample: pull input until the output FIFO holds enough frames.
    int guard = 0;
    while (m_fifoFrames < frames) {
        const uint32_t missing = frames - m_fifoFrames;
        // 512 missing frames at 48000 / 44100 need 470.4 input frames, so 473 are pulled. The
        // upper limit is the size of the planar buffers; a larger need is met by further passes of
        // the loop.
        uint32_t want = uint32_t(std::ceil(missing / m_ratio)) + 2;
        want = std::clamp<uint32_t>(want, 16, m_maxIn);
        const AudioStatus st = pullPlanar(flags, timeStamp, want);
        if (st != AudioError::None) {
            // The request is answered with silence, but frames already in the FIFO stay there for
            // the next call.
            data->zero();
            return st;
        }
        for (uint32_t i = 0; i < want; ++i)
            for (uint32_t c = 0; c < m_channels; ++c)
                m_interleavedIn[size_t(i) * m_channels + c] = m_planarPtr[c][i];
        SRC_DATA d{};
        d.data_in = m_interleavedIn.data();
        d.input_frames = long(want);
        // New output goes behind the frames left from earlier passes.
        d.data_out = m_fifo.data() + size_t(m_fifoFrames) * m_channels;
        d.output_frames = long(m_fifoCapacity - m_fifoFrames);
        d.src_ratio = m_ratio;
        // More input will follow, so the filter keeps its last frames for the next call instead of
        // flushing them.
        d.end_of_input = 0;
        if (src_process(m_resampler, &d) != 0) {
            data->zero();
            return AudioError::FailedInitialization;
        }
        m_fifoFrames += uint32_t(d.output_frames_gen);
        // The converter takes all input while there is room; when it stalls,
        // give up rather than spin (it cannot happen with the sizes above).
        if (++guard > 64) {
            data->zero();
            return AudioError::CannotDoInCurrentContext;
        }
    }
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < m_channels; ++c)
            m_outPlanarPtr[c][i] = m_fifo[size_t(i) * m_channels + c];
    m_fifoFrames -= frames;
    // memmove, because the leftover may overlap the place it moves to.
    std::memmove(m_fifo.data(), m_fifo.data() + size_t(frames) * m_channels,
                 size_t(m_fifoFrames) * m_channels * sizeof(float));
    encodeOutput(m_outPlanarPtr, frames, data, 0);
    return AudioError::None;
}

} // namespace pf
