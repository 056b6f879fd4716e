#pragma once
// The live effect chains of the song and input paths, and the stereo
// separation effect, as the playback engine drives them.
//
// The chain holds no effects yet and the stereo separation passes audio
// through, complete from its first buffer (no priming frames).
#include "AudioTypes.h"
#include "Object.h"

#include <QVariantList>
#include <memory>
#include <mutex>
#include <vector>

class CVLModelEffectList;
struct AudioProcessor;
namespace pf {
class AudioGraph;
class AudioUnit;
}

// One effect of a chain.
class CVLFXBase : public pf::Object {
public:
    enum BaseType : int { InProcess = 0, AudioUnitEffect = 1, PitchCorrection = 2 };
    virtual int baseType() const { return InProcess; }
    // The component of an audio-unit effect's unit.
    virtual pf::ComponentDescription auComponentDescription() const { return {}; }
};

// An effect that runs as a unit in the graph.
class CVLFXAudioUnit : public CVLFXBase {
public:
    int baseType() const override { return AudioUnitEffect; }
    // Remembers the unit made for this effect in `graph` and sends it the effect's parameters.
    void addAudioUnit(pf::AudioUnit *unit, const pf::AudioGraph *graph);
    // Forgets every unit remembered for `graph`.
    void removeAudioUnitsForGraph(const pf::AudioGraph *graph);
    size_t audioUnitCount() const;

private:
    mutable std::mutex m_unitsLock;
    std::vector<std::pair<const pf::AudioGraph *, pf::AudioUnit *>> m_units;
};

class CVLFXList : public pf::Object {
    PF_KEY_TABLE

public:
    explicit CVLFXList(float sampleRate = 44100.0f) : m_sampleRate(sampleRate) {}
    static std::shared_ptr<CVLFXList> initWithSampleRate(float sampleRate);

    // The chain's effects in order; observable as "effects".
    QVariantList effects() const { return m_effects; }
    // The effects of a move in progress; empty otherwise.
    QVariantList effectsBeingMoved() const { return {}; }
    float sampleRate() const { return m_sampleRate; }

    // Rebuilds the live chain from a stored list when it differs.
    void setModelList(const std::shared_ptr<CVLModelEffectList> &modelList);
    std::shared_ptr<CVLModelEffectList> modelList() const { return m_modelList.lock(); }
    // Tempo-synchronised effects follow `keyPath` of `object`.
    void setSongBPMObject(const std::shared_ptr<pf::Object> &object, const QString &keyPath);
    // Clears every effect's audio state.
    void reset();

private:
    float m_sampleRate;
    QVariantList m_effects;
    std::weak_ptr<CVLModelEffectList> m_modelList;
    std::weak_ptr<pf::Object> m_songBPMObject;
    QString m_songBPMKeyPath;
};

// Runs the chain's in-process effects over two non-interleaved float channels
// through the processor's interleaved work buffer. No lock, no allocation.
void fxListProcessEffects(CVLFXList *list, AudioProcessor *processor, pf::AudioBufferList *bufferList,
                          uint32_t frames);

// The stereo-separation effect's interface.
class PXStereoSeparation {
public:
    virtual ~PXStereoSeparation() = default;
    virtual void reset() = 0;
    virtual void setSampleRate(double sampleRate) = 0;
    virtual double sampleRate() const = 0;
    // Frames the effect takes in before its first full output.
    virtual uint32_t primingFrames() const = 0;
    // Processes interleaved stereo in place; false while it is still priming
    // (the buffer then holds silence).
    virtual bool process(float *interleaved, uint32_t frames) = 0;
};

class PXEffect {
public:
    enum Type : int { StereoSeparation = 0 };
    // Type 0 answers a new stereo-separation effect; other types none.
    static std::shared_ptr<PXStereoSeparation> createEffectOfType(int type, double sampleRate);
};

// Interleaves `list` into `workData`, lets the effect process it and
// de-interleaves back. Answers true when the effect produced a full buffer;
// false without touching the audio when the effect or the work data is missing.
bool stereoSeparationProcess(PXStereoSeparation *effect, float *workData, pf::AudioBufferList *list,
                             uint32_t frames);
