#pragma once
// The effect kinds on which the concrete effects are built: kit effects run in
// the chain's render step, audio-unit effects are units of the player's graph,
// and the pitch-correcting effect runs on its own kit.
//
// The concrete classes carry the common parameters ("Name", "Enabled"); their
// own settings stay at the kit's initial values until they get parameters.
#include "CVLFXBase.h"
#include "Effect.h"
#include "KitEffects.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {
class AudioGraph;
class AudioUnit;
}

// An effect on the audio kit (base type 0).
class CVLFXSuperpowered : public CVLFXBase, public KitProcessor {
public:
    void setEnabled(bool enabled) override;
    void setSampleRate(float sampleRate) override;
    // Re-applies the on/off state to the kit object.
    void reset() override;
    KitProcessor *kitProcessor() override { return this; }
    void process(float *interleaved, uint32_t frames) override;
    pf::dsp::Effect *kitEffect() const { return m_kit.get(); }

protected:
    [[nodiscard]] bool setup() override;
    // The kit object at the effect's sample rate.
    [[nodiscard]] virtual std::unique_ptr<pf::dsp::Effect> makeKitEffect(uint32_t sampleRate) const = 0;

private:
    std::unique_ptr<pf::dsp::Effect> m_kit;
};

template <class Dsp, CVLFXType Type>
class CVLFXKitEffect final : public CVLFXSuperpowered {
public:
    static constexpr CVLFXType kType = Type;

protected:
    std::unique_ptr<pf::dsp::Effect> makeKitEffect(uint32_t sampleRate) const override
    {
        return std::make_unique<Dsp>(sampleRate);
    }
};

using CVLFXReverb = CVLFXKitEffect<pf::dsp::Reverb, CVLFXTypeReverb>;
using CVLFXFlanger = CVLFXKitEffect<pf::dsp::Flanger, CVLFXTypeFlanger>;
using CVLFXEcho = CVLFXKitEffect<pf::dsp::Echo, CVLFXTypeEcho>;
using CVLFXWhoosh = CVLFXKitEffect<pf::dsp::Whoosh, CVLFXTypeWhoosh>;
using CVLFXGate = CVLFXKitEffect<pf::dsp::Gate, CVLFXTypeGate>;

// An effect that runs as a unit in the player's graph (base type 1).
class CVLFXAudioUnit : public CVLFXBase {
public:
    // Remembers the unit made for this effect in `graph`.
    void addAudioUnit(pf::AudioUnit *unit, const pf::AudioGraph *graph);
    // Forgets every unit remembered for `graph`.
    void removeAudioUnitsForGraph(const pf::AudioGraph *graph);
    size_t audioUnitCount() const;

protected:
    [[nodiscard]] bool setup() override;

private:
    mutable std::mutex m_unitsLock;
    std::vector<std::pair<const pf::AudioGraph *, pf::AudioUnit *>> m_units;
};

class CVLFXDistortion final : public CVLFXAudioUnit {
public:
    static constexpr CVLFXType kType = CVLFXTypeDistortion;
    pf::ComponentDescription auComponentDescription() const override;
};

// The pitch-correcting effect (base type 2). Its kit is not part of this
// platform, so its setup fails and the factory gives none.
class CVLFXAutoTune final : public CVLFXBase {
public:
    static constexpr CVLFXType kType = CVLFXTypeAutoTune;

protected:
    [[nodiscard]] bool setup() override;
};
