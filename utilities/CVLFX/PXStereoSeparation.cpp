/*
 * Passes the effect's controls and audio on to the processor it owns, turning rates into whole
 * hertz and bypass into its opposite, enabled. The processor reads the control values when it next
 * handles audio. A song block enters through stereoSeparationProcess(), which interleaves two
 * channels, runs the effect in place and splits the result back.
 */
#include "PXStereoSeparation.h"

#include "FrequencyDomain.h"
#include "Interleave.h"
#include "PXStereoSeparationSuperpoweredFX.h"

#include <cmath>

namespace {

// The whole hertz of a rate, 0 for one that is not a usable rate.
uint32_t wholeHertz(double sampleRate)
{
    // The upper limit keeps the cast below defined. 44100.9 gives 44100; NaN or 0.5 gives 0, which
    // the processor's constructor replaces with 44100 and its setSampleRate() ignores.
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > 1.0e7)
        return 0;
    return uint32_t(sampleRate);
}

} // namespace

std::shared_ptr<PXStereoSeparation> PXEffect::createEffectOfType(int type, double sampleRate)
{
    if (type != StereoSeparation)
        return nullptr;
    return std::make_shared<PXStereoSeparationEffect>(sampleRate);
}

bool PXEffect::isStereoSeparationAvailable()
{
    static const bool available = [] {
        const pf::dsp::FrequencyDomain transform;
        return transform.usable();
    }();
    return available;
}

PXStereoSeparationEffect::PXStereoSeparationEffect(double sampleRate)
    : m_fx(std::make_unique<PXStereoSeparationSuperpoweredFX>(wholeHertz(sampleRate))),
      m_scopeData(std::make_unique<float[]>(PXStereoSeparationSuperpoweredFX::kScopeCells))
{
}

// Defined here, where the processor's type is complete, because the unique_ptr has to delete it.
PXStereoSeparationEffect::~PXStereoSeparationEffect() = default;

const float *PXStereoSeparationEffect::getScopeData()
{
    m_fx->copyScopeData(m_scopeData.get());
    return m_scopeData.get();
}

uint32_t PXStereoSeparationEffect::getVisualizationNumFreqBins() const
{
    return PXStereoSeparationSuperpoweredFX::getNumFreqBins();
}

uint32_t PXStereoSeparationEffect::getVisualizationNumPanBins() const
{
    return PXStereoSeparationSuperpoweredFX::getNumPanBins();
}

void PXStereoSeparationEffect::reset()
{
    m_fx->requestReset();
}
void PXStereoSeparationEffect::setMute(bool mute)
{
    // Picks which bins are attenuated: those inside the pan and frequency window when true, those
    // outside it when false.
    m_fx->setMute(mute);
}
bool PXStereoSeparationEffect::mute() const
{
    return m_fx->getMute();
}
void PXStereoSeparationEffect::setBypass(bool bypass)
{
    // Bypassed audio still goes through the transform and its queue, so switching keeps the delay.
    m_fx->setEnabled(!bypass);
}
bool PXStereoSeparationEffect::bypass() const
{
    return !m_fx->enabled();
}
void PXStereoSeparationEffect::setAttenuation(float attenuation)
{
    // The picked bins get a gain of 1 − attenuation: 0.75 leaves a quarter of their magnitude.
    m_fx->setAttenuation(attenuation);
}
float PXStereoSeparationEffect::attenuation() const
{
    return m_fx->getAttenuation();
}
void PXStereoSeparationEffect::setPanCenter(float panCenter)
{
    // A bin's position is right / (left + right) of its magnitudes, so centre 0.5 with width 0.2
    // covers 0.4 to 0.6.
    m_fx->setPanCenter(panCenter);
}
float PXStereoSeparationEffect::panCenter() const
{
    return m_fx->getPanCenter();
}
void PXStereoSeparationEffect::setPanWidth(float panWidth)
{
    m_fx->setPanWidth(panWidth);
}
float PXStereoSeparationEffect::panWidth() const
{
    return m_fx->getPanWidth();
}
void PXStereoSeparationEffect::setLowFreq(float hz)
{
    m_fx->setLowFreq(hz);
}
float PXStereoSeparationEffect::lowFreq() const
{
    return m_fx->getLowFreq();
}
void PXStereoSeparationEffect::setHighFreq(float hz)
{
    m_fx->setHighFreq(hz);
}
float PXStereoSeparationEffect::highFreq() const
{
    return m_fx->getHighFreq();
}
void PXStereoSeparationEffect::setSampleRate(double sampleRate)
{
    m_fx->setSampleRate(wholeHertz(sampleRate));
}
double PXStereoSeparationEffect::sampleRate() const
{
    return m_fx->sampleRate();
}

uint32_t PXStereoSeparationEffect::primingFrames() const
{
    return PXStereoSeparationSuperpoweredFX::kPrimingFrames;
}

uint32_t PXStereoSeparationEffect::heldFrames() const
{
    return m_fx->heldFrames();
}

bool PXStereoSeparationEffect::process(float *interleaved, uint32_t frames)
{
    // One buffer can be both input and output because the processor takes in the whole block
    // before writing any of it.
    return m_fx->process(interleaved, interleaved, frames);
}

bool stereoSeparationProcess(PXStereoSeparation *effect, float *workData, pf::AudioBufferList *list, uint32_t frames)
{
    if (!effect || !workData || !list || list->count < 2 || !list->channel(0) || !list->channel(1))
        return false;
    float *left = list->channel(0);
    float *right = list->channel(1);
    pf::dsp::interleave(left, right, workData, frames);
    const bool full = effect->process(workData, frames);
    // Done even when the block is not full, so that the priming silence replaces the input in both
    // channels.
    pf::dsp::deinterleave(workData, left, right, frames);
    return full;
}
