#include "CVLFXList.h"

#include <algorithm>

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

const pf::KeyTable &CVLFXList::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
        .add(QStringLiteral("effects"), &CVLFXList::effects)
        .add(QStringLiteral("effectsBeingMoved"), &CVLFXList::effectsBeingMoved);
    return table;
}

std::shared_ptr<CVLFXList> CVLFXList::initWithSampleRate(float sampleRate)
{
    return std::make_shared<CVLFXList>(sampleRate);
}

void CVLFXList::setModelList(const std::shared_ptr<CVLModelEffectList> &modelList)
{
    if (modelList == m_modelList.lock())
        return;
    m_modelList = modelList;
}

void CVLFXList::setSongBPMObject(const std::shared_ptr<pf::Object> &object, const QString &keyPath)
{
    m_songBPMObject = object;
    m_songBPMKeyPath = keyPath;
}

void CVLFXList::reset() {}

void fxListProcessEffects(CVLFXList *, AudioProcessor *, pf::AudioBufferList *, uint32_t) {}

namespace {

class PassThroughStereoSeparation : public PXStereoSeparation {
public:
    explicit PassThroughStereoSeparation(double sampleRate) : m_sampleRate(sampleRate) {}
    void reset() override {}
    void setSampleRate(double sampleRate) override { m_sampleRate = sampleRate; }
    double sampleRate() const override { return m_sampleRate; }
    uint32_t primingFrames() const override { return 0; }
    bool process(float *, uint32_t) override { return true; }

private:
    double m_sampleRate;
};

} // namespace

std::shared_ptr<PXStereoSeparation> PXEffect::createEffectOfType(int type, double sampleRate)
{
    if (type != StereoSeparation)
        return nullptr;
    return std::make_shared<PassThroughStereoSeparation>(sampleRate);
}

bool stereoSeparationProcess(PXStereoSeparation *effect, float *workData, pf::AudioBufferList *list,
                             uint32_t frames)
{
    if (!effect || !workData || !list || list->count < 2 || !list->channel(0) || !list->channel(1))
        return false;
    float *left = list->channel(0);
    float *right = list->channel(1);
    for (uint32_t k = 0; k < frames; ++k) {
        workData[2 * k] = left[k];
        workData[2 * k + 1] = right[k];
    }
    const bool full = effect->process(workData, frames);
    for (uint32_t k = 0; k < frames; ++k) {
        left[k] = workData[2 * k];
        right[k] = workData[2 * k + 1];
    }
    return full;
}
