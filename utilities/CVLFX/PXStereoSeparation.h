#pragma once
// The stereo-separation effect as the player, the panel and the scope see it:
// the protocol `PXStereoSeparation`, the factory `PXEffect`, the effect over
// its processor, and the render-time call the player's song path makes.
//
// Every operation but process() and stereoSeparationProcess() is for control
// threads; parameters reach the render thread as the processor's single-value
// atomics, so nothing here takes a lock.
#include "AudioTypes.h"

#include <cstdint>
#include <memory>

class PXStereoSeparationSuperpoweredFX;

class PXStereoSeparation {
public:
    virtual ~PXStereoSeparation() = default;

    // The newest histogram the render thread handed over, in the effect's own
    // buffer (stable for the effect's life, overwritten by the next call):
    // getVisualizationNumFreqBins() rows of getVisualizationNumPanBins(). One
    // reader (the panel): each call drains what came since the last.
    virtual const float *getScopeData() = 0;
    virtual uint32_t getVisualizationNumFreqBins() const = 0;
    virtual uint32_t getVisualizationNumPanBins() const = 0;
    // The next block starts over and primes again; the histogram stays.
    virtual void reset() = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool mute() const = 0;
    virtual void setBypass(bool bypass) = 0;
    virtual bool bypass() const = 0;
    virtual void setAttenuation(float attenuation) = 0;
    virtual float attenuation() const = 0;
    virtual void setPanCenter(float panCenter) = 0;
    virtual float panCenter() const = 0;
    virtual void setPanWidth(float panWidth) = 0;
    virtual float panWidth() const = 0;
    virtual void setLowFreq(float hz) = 0;
    virtual float lowFreq() const = 0;
    virtual void setHighFreq(float hz) = 0;
    virtual float highFreq() const = 0;
    // Whole hertz (the fraction is dropped).
    virtual void setSampleRate(double sampleRate) = 0;
    virtual double sampleRate() const = 0;

    // Input the effect takes in before its first full block: a caller that
    // feeds N frames a call has a full block within ceil(primingFrames / N) + 1
    // calls after creation, a reset or a sample-rate change, and may render
    // silence when even that many calls gave none.
    virtual uint32_t primingFrames() const = 0;
    // Render thread: frames taken in since the last reset and not yet given
    // back, the delay between what goes in and what comes out now.
    virtual uint32_t heldFrames() const = 0;
    // Render thread: interleaved stereo in place; false while still priming
    // (the buffer then holds silence).
    virtual bool process(float *interleaved, uint32_t frames) = 0;
};

class PXEffect {
public:
    enum Type : int { StereoSeparation = 0 };
    // Type 0 answers a new stereo-separation effect; other types none.
    static std::shared_ptr<PXStereoSeparation> createEffectOfType(int type, double sampleRate);
    // Whether the effect's processor can be made here (its transform can be
    // planned); asked once, then remembered. The program's start installs it
    // as the stored parameters' availability answer.
    static bool isStereoSeparationAvailable();
};

class PXStereoSeparationEffect final : public PXStereoSeparation {
public:
    explicit PXStereoSeparationEffect(double sampleRate = 44100.0);
    ~PXStereoSeparationEffect() override;

    PXStereoSeparationSuperpoweredFX *stereoSeparationFX() const { return m_fx.get(); }

    const float *getScopeData() override;
    uint32_t getVisualizationNumFreqBins() const override;
    uint32_t getVisualizationNumPanBins() const override;
    void reset() override;
    void setMute(bool mute) override;
    bool mute() const override;
    void setBypass(bool bypass) override;
    bool bypass() const override;
    void setAttenuation(float attenuation) override;
    float attenuation() const override;
    void setPanCenter(float panCenter) override;
    float panCenter() const override;
    void setPanWidth(float panWidth) override;
    float panWidth() const override;
    void setLowFreq(float hz) override;
    float lowFreq() const override;
    void setHighFreq(float hz) override;
    float highFreq() const override;
    void setSampleRate(double sampleRate) override;
    double sampleRate() const override;
    uint32_t primingFrames() const override;
    uint32_t heldFrames() const override;
    bool process(float *interleaved, uint32_t frames) override;

private:
    std::unique_ptr<PXStereoSeparationSuperpoweredFX> m_fx;
    std::unique_ptr<float[]> m_scopeData;
};

// Interleaves the first two channels of `list` into `workData` (room for 2 ×
// `frames` floats), lets the effect process them and de-interleaves back.
// True when the effect delivered a full block; false without an effect (audio
// untouched) or while it primes (both channels then hold silence).
bool stereoSeparationProcess(PXStereoSeparation *effect, float *workData, pf::AudioBufferList *list, uint32_t frames);
