/*
 * Pulls input into the caller's buffers and distorts it there, leaving the signal work to one
 * dsp::Distortion. Parameter slots point straight at that object's storage, and a reset is only
 * requested here, not carried out.
 */
#include "DistortionUnit.h"
#include <cmath>

namespace pf {

DistortionUnit::DistortionUnit()
    : AudioUnit({ComponentType::Effect, ComponentSubType::Distortion, kSystemManufacturer}, 1, 1),
      m_distortion(uint32_t(std::lround(outputFormat(0).sampleRate)))
{
}

bool DistortionUnit::acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &f) const
{
    return acceptsPlanarStereoFloat(scope, element, f);
}

AudioStatus DistortionUnit::setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                                        uint32_t size)
{
    return setPropertyMirroringFormat(id, scope, element, data, size);
}

AudioUnit::ParameterSlot DistortionUnit::parameterSlot(AudioParameterId id, AudioScope scope, uint32_t element)
{
    // The id is tested before range() and parameter() are asked about it; an empty slot marks it
    // as unknown.
    if (scope != Scope::Global || element != 0 || id >= dsp::DistortionParameter::Count)
        return {};
    const dsp::ParameterRange r = dsp::Distortion::range(id);
    return {&m_distortion.parameter(id).storage(), r.minimum, r.maximum};
}

AudioStatus DistortionUnit::reset(AudioScope, uint32_t)
{
    m_distortion.requestReset();
    return AudioError::None;
}

AudioStatus DistortionUnit::renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t,
                                      uint32_t frames, AudioBufferList *data)
{
    const AudioStatus st = pullInputInto(0, flags, timeStamp, frames, data);
    // A failed pull hands back silence along with the status, so nothing half filled gets played.
    if (st != AudioError::None) {
        data->zero();
        return st;
    }
    // Passing the rate on every render lets a format change take effect without any handling in
    // setProperty.
    m_distortion.setSampleRate(uint32_t(std::lround(outputFormat(0).sampleRate)));
    float *channels[2] = {data->channel(0), data->count > 1 ? data->channel(1) : nullptr};
    m_distortion.process(channels, data->count > 1 ? 2 : 1, frames);
    return AudioError::None;
}

} // namespace pf
