#include "EqualizerController.h"

#include "CVLEqualizerData.h"

std::shared_ptr<CVLEqualizerData> EqualizerController::equalizerData() const
{
    std::lock_guard lock(m_bandLock);
    return m_equalizerData;
}

void EqualizerController::setEqualizerData(const std::shared_ptr<CVLEqualizerData> &data)
{
    std::lock_guard lock(m_bandLock);
    m_equalizerData = data;
}

bool EqualizerController::equalizerBypassed() const
{
    const auto data = equalizerData();
    return !data || data->bypass().toBool();
}

void EqualizerController::setEqualizerAudioUnit(pf::AudioUnit *unit)
{
    std::lock_guard lock(m_bandLock);
    m_audioUnit = unit;
}

pf::AudioUnit *EqualizerController::equalizerAudioUnit() const
{
    std::lock_guard lock(m_bandLock);
    return m_audioUnit;
}

void EqualizerController::setSampleRate(double sampleRate)
{
    std::lock_guard lock(m_bandLock);
    if (sampleRate > 0)
        m_sampleRate = sampleRate;
}

double EqualizerController::sampleRate() const
{
    std::lock_guard lock(m_bandLock);
    return m_sampleRate;
}

pf::AudioStatus EqualizerController::audioUnitFiltersApplyChanges(pf::AudioUnit *, uint32_t, uint32_t)
{
    std::lock_guard lock(m_bandLock);
    return 0;
}

void EqualizerController::audioUnitResetAllFilters()
{
    std::lock_guard lock(m_bandLock);
}

void EqualizerController::resetFilters() {}

void equalizerProcessFilterEntries(EqualizerController *, pf::AudioBufferList *, uint32_t) {}
