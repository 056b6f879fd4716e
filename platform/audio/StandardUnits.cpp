/*
 * Renders two pull-driven units: one passes its single input straight through, the other sums many
 * inputs into the caller's buffers. Each renderBus call pulls its inputs for the same time stamp
 * and frame count, so no audio is kept here between calls. Mixer parameters live in atomics that
 * parameterSlot hands out by pointer with their range, and renderBus reads them with relaxed
 * loads, once per bus. Initialization rejects setups the render code has no handling for.
 */
#include "StandardUnits.h"
#include <algorithm>

namespace pf {

// ---- generic output ---------------------------------------------------------

GenericOutputUnit::GenericOutputUnit()
    : AudioUnit({ComponentType::Output, ComponentSubType::GenericOutput, kSystemManufacturer}, 1, 1)
{
}

AudioStatus GenericOutputUnit::doInitialize()
{
    // Rendering pulls the input directly into the output's buffers with no conversion step, so the
    // formats must be equal.
    return inputFormat(0) == outputFormat(0) ? AudioError::None : AudioError::FormatNotSupported;
}

AudioStatus GenericOutputUnit::setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                                           uint32_t size)
{
    return setPropertyMirroringFormat(id, scope, element, data, size);
}

AudioStatus GenericOutputUnit::start()
{
    // The flag only feeds isRunning(); renderBus does not test it.
    m_running = true;
    return AudioError::None;
}

AudioStatus GenericOutputUnit::stop()
{
    m_running = false;
    return AudioError::None;
}

AudioStatus GenericOutputUnit::renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t,
                                         uint32_t frames, AudioBufferList *data)
{
    // On failure the buffers may hold partial data, so they are cleared, and the caller still gets
    // the error.
    const AudioStatus st = pullInputInto(0, flags, timeStamp, frames, data);
    if (st != AudioError::None)
        data->zero();
    return st;
}

// ---- mixer --------------------------------------------------------------------

MixerUnit::MixerUnit()
    : AudioUnit({ComponentType::Mixer, ComponentSubType::MultiChannelMixer, kSystemManufacturer}, 1, 1)
{
    // All 64 slots are set, not just those in use, so a bus added later starts enabled, centred
    // and at unity.
    for (uint32_t i = 0; i < kMaxBuses; ++i) {
        m_volume[i] = 1.0f;
        m_enable[i] = 1.0f;
        m_pan[i] = 0.0f;
    }
}

bool MixerUnit::acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &f) const
{
    // Mono is accepted even when flagged interleaved, because one channel has the same layout
    // either way.
    return AudioUnit::acceptsFormat(scope, element, f) && f.isFloat() && (f.isNonInterleaved() || f.channels == 1);
}

AudioStatus MixerUnit::doInitialize()
{
    // The input count is writable and can outgrow the fixed parameter arrays: 65 buses fail here.
    if (inputCount() > kMaxBuses)
        return AudioError::FailedInitialization;
    return AudioError::None;
}

AudioUnit::ParameterSlot MixerUnit::parameterSlot(AudioParameterId id, AudioScope scope, uint32_t element)
{
    if (scope == Scope::Output) {
        if (element == 0 && id == MixerParameter::Volume)
            return {&m_outputVolume, 0.0f, 16.0f};
        return {};
    }
    if (scope != Scope::Input || element >= inputCount() || element >= kMaxBuses)
        return {};
    switch (id) {
    case MixerParameter::Volume:
        return {&m_volume[element], 0.0f, 16.0f};
    case MixerParameter::Enable:
        return {&m_enable[element], 0.0f, 1.0f};
    case MixerParameter::Pan:
        return {&m_pan[element], -1.0f, 1.0f};
    default:
        return {};
    }
}

AudioStatus MixerUnit::renderBus(AudioRenderFlags *, const AudioTimeStamp *timeStamp, uint32_t, uint32_t frames,
                                 AudioBufferList *data)
{
    const uint32_t outChannels = data->count;
    for (uint32_t c = 0; c < outChannels; ++c)
        std::fill_n(static_cast<float *>(data->buffers[c].data), frames, 0.0f);

    const uint32_t buses = std::min(inputCount(), kMaxBuses);
    for (uint32_t b = 0; b < buses; ++b) {
        // A disabled bus is not pulled at all, while one at zero volume is pulled first and then
        // left out of the sum.
        if (m_enable[b].load(std::memory_order_relaxed) < 0.5f || !inputIsConnected(b))
            continue;
        AudioBufferList *in = nullptr;
        AudioRenderFlags busFlags = 0;
        if (pullInput(b, &busFlags, timeStamp, frames, in) != AudioError::None)
            continue;
        const float volume = m_volume[b].load(std::memory_order_relaxed);
        const float pan = std::clamp(m_pan[b].load(std::memory_order_relaxed), -1.0f, 1.0f);
        const uint32_t inChannels = in->count;
        if (inChannels == 0 || volume == 0.0f)
            continue;
        for (uint32_t c = 0; c < outChannels; ++c) {
            float gain = volume;
            // With volume 0.8 and pan 0.25, left gets 0.8 × 0.75 = 0.6 and right stays at 0.8.
            if (outChannels == 2) {
                if (c == 0 && pan > 0)
                    gain *= 1.0f - pan;
                else if (c == 1 && pan < 0)
                    gain *= 1.0f + pan;
            }
            // Missing channels repeat the last one, so mono feeds both stereo sides; surplus input
            // channels are dropped.
            const float *src = static_cast<const float *>(in->buffers[std::min(c, inChannels - 1)].data);
            float *dst = static_cast<float *>(data->buffers[c].data);
            if (!src || gain == 0.0f)
                continue;
            for (uint32_t i = 0; i < frames; ++i)
                dst[i] += gain * src[i];
        }
    }
    const float out = m_outputVolume.load(std::memory_order_relaxed);
    if (out != 1.0f) {
        for (uint32_t c = 0; c < outChannels; ++c) {
            float *dst = static_cast<float *>(data->buffers[c].data);
            for (uint32_t i = 0; i < frames; ++i)
                dst[i] *= out;
        }
    }
    return AudioError::None;
}

} // namespace pf
