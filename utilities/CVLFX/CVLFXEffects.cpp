#include "CVLFXEffects.h"

#include "KitEffects.h"

#include <cmath>

bool CVLFXSuperpowered::setup()
{
    if (!CVLFXBase::setup())
        return false;
    setBaseType(CVLFXBaseTypeKit);
    const float rate = sampleRate();
    if (!(rate >= 1.0f) || rate > float(pf::dsp::Effect::kDefaultMaximumRate))
        return false;
    m_kit = makeKitEffect(uint32_t(std::lround(rate)));
    if (!m_kit)
        return false;
    m_kit->setEnabled(enabled());
    return true;
}

void CVLFXSuperpowered::setEnabled(bool enabled)
{
    CVLFXBase::setEnabled(enabled);
    if (m_kit)
        m_kit->setEnabled(enabled);
}

void CVLFXSuperpowered::setSampleRate(float sampleRate)
{
    CVLFXBase::setSampleRate(sampleRate);
    if (m_kit && sampleRate >= 1.0f)
        m_kit->setSampleRate(uint32_t(std::lround(sampleRate)));
}

void CVLFXSuperpowered::reset()
{
    if (m_kit)
        m_kit->setEnabled(enabled());
}

void CVLFXSuperpowered::process(float *interleaved, uint32_t frames)
{
    m_kit->process(interleaved, interleaved, frames);
}

bool CVLFXAudioUnit::setup()
{
    if (!CVLFXBase::setup())
        return false;
    setBaseType(CVLFXBaseTypeAudioUnit);
    return true;
}

void CVLFXAudioUnit::addAudioUnit(pf::AudioUnit *unit, const pf::AudioGraph *graph)
{
    if (!unit)
        return;
    std::lock_guard lock(m_unitsLock);
    m_units.emplace_back(graph, unit);
}

void CVLFXAudioUnit::removeAudioUnitsForGraph(const pf::AudioGraph *graph)
{
    std::lock_guard lock(m_unitsLock);
    std::erase_if(m_units, [graph](const auto &entry) { return entry.first == graph; });
}

size_t CVLFXAudioUnit::audioUnitCount() const
{
    std::lock_guard lock(m_unitsLock);
    return m_units.size();
}

pf::ComponentDescription CVLFXDistortion::auComponentDescription() const
{
    return {pf::ComponentType::Effect, pf::ComponentSubType::Distortion, pf::kSystemManufacturer, 0, 0};
}

bool CVLFXAutoTune::setup()
{
    setBaseType(CVLFXBaseTypePitchCorrection);
    return false;
}
