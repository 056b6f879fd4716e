#pragma once
// The effect kinds on which the concrete effects are built: kit effects run in
// the chain's render step, audio-unit effects are units of the player's graph,
// and the pitch-correcting effect runs on its own kit.
//
#include "CVLFXBase.h"
#include "Effect.h"
#include "KitEffects.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {
class AudioGraph;
class AudioUnit;
} // namespace pf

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
    // "Use Song BPM" and "BPM" of the tempo effects (switches to the song's tempo first).
    QList<CVLFXParameterRef> tempoParameters();
    // The hidden "Effect BPM", the effect's own tempo, stored.
    QList<CVLFXParameterRef> effectTempoParameters();

private:
    std::unique_ptr<pf::dsp::Effect> m_kit;
};

// A kit effect on one `pf::dsp` object. Each setting the effect exposes is one
// 32-bit store into the object, which the render thread picks up from its next
// block; effects whose object keeps a tempo hold `bpm` there.
template <class Dsp, CVLFXType Type> class CVLFXKitEffect : public CVLFXSuperpowered {
public:
    static constexpr CVLFXType kType = Type;
    static constexpr bool kHasTempo = requires(Dsp & d) { d.bpm.get(); };

    float bpm() const override
    {
        if constexpr (kHasTempo) {
            if (const Dsp *k = kit())
                return k->bpm.get();
        }
        return CVLFXSuperpowered::bpm();
    }

protected:
    Dsp *kit() const { return static_cast<Dsp *>(kitEffect()); }
    std::unique_ptr<pf::dsp::Effect> makeKitEffect(uint32_t sampleRate) const override
    {
        return std::make_unique<Dsp>(sampleRate);
    }
    void subclassSetBpm(float bpm) override
    {
        if constexpr (kHasTempo) {
            if (Dsp *k = kit())
                k->bpm.set(bpm);
        } else {
            CVLFXSuperpowered::subclassSetBpm(bpm);
        }
    }
    float value(pf::dsp::Setting Dsp::*setting) const
    {
        const Dsp *k = kit();
        return k ? (k->*setting).get() : 0.0f;
    }
    // Stores into the kit object and announces `key`.
    void setValue(const char *key, pf::dsp::Setting Dsp::*setting, float value)
    {
        if (Dsp *k = kit())
            changeValueForKey(key, [&] { (k->*setting).set(value); });
    }
};

class CVLFXReverb final : public CVLFXKitEffect<pf::dsp::Reverb, CVLFXTypeReverb> {
    PF_KEY_TABLE

public:
    pf::dsp::Reverb *reverb() const { return kit(); }
    float mix() const { return value(&pf::dsp::Reverb::mix); }
    void setMix(float v) { setValue("mix", &pf::dsp::Reverb::mix, v); }
    float width() const { return value(&pf::dsp::Reverb::width); }
    void setWidth(float v) { setValue("width", &pf::dsp::Reverb::width, v); }
    float damp() const { return value(&pf::dsp::Reverb::damp); }
    void setDamp(float v) { setValue("damp", &pf::dsp::Reverb::damp, v); }
    float roomSize() const { return value(&pf::dsp::Reverb::roomSize); }
    void setRoomSize(float v) { setValue("roomSize", &pf::dsp::Reverb::roomSize, v); }

protected:
    QList<CVLFXParameterRef> createUIParameters() override;
};

// Its "Limit Level" drives the output limiter's threshold: `limitLevel` is
// the linear level (10^(dB/20)) and the threshold its 20·log10; the limiter's
// maximum stays at the kit's +6 dB.
class CVLFXFlanger final : public CVLFXKitEffect<pf::dsp::Flanger, CVLFXTypeFlanger> {
    PF_KEY_TABLE

public:
    pf::dsp::Flanger *flanger() const { return kit(); }
    float wet() const { return value(&pf::dsp::Flanger::wet); }
    void setWet(float v) { setValue("wet", &pf::dsp::Flanger::wet, v); }
    float depth() const { return value(&pf::dsp::Flanger::depth); }
    void setDepth(float v) { setValue("depth", &pf::dsp::Flanger::depth, v); }
    float lfoBeats() const { return value(&pf::dsp::Flanger::lfoBeats); }
    void setLfoBeats(float v) { setValue("lfoBeats", &pf::dsp::Flanger::lfoBeats, v); }
    float clipperThresholdDb() const { return value(&pf::dsp::Flanger::clipperThresholdDb); }
    void setClipperThresholdDb(float v) { setValue("clipperThresholdDb", &pf::dsp::Flanger::clipperThresholdDb, v); }
    float clipperMaximumDb() const { return value(&pf::dsp::Flanger::clipperMaximumDb); }
    void setClipperMaximumDb(float v) { setValue("clipperMaximumDb", &pf::dsp::Flanger::clipperMaximumDb, v); }
    float limitLevel() const { return m_limitLevel; }
    // Levels that are not a positive number leave it as it is.
    void setLimitLevel(float level);

protected:
    QList<CVLFXParameterRef> createUIParameters() override;
    QList<CVLFXParameterRef> createHiddenParameters() override;

private:
    float m_limitLevel = 0.70794576f; // −3 dB, the kit's initial threshold
};

class CVLFXEcho final : public CVLFXKitEffect<pf::dsp::Echo, CVLFXTypeEcho> {
    PF_KEY_TABLE

public:
    pf::dsp::Echo *echo() const { return kit(); }
    // Written through the kit's mix law (wet = v, dry 1 up to 0.5 and 1.5 − v
    // above), read back as the wet level.
    float mix() const { return kit() ? kit()->mix() : 0.0f; }
    void setMix(float v);
    float beats() const { return value(&pf::dsp::Echo::beats); }
    void setBeats(float v) { setValue("beats", &pf::dsp::Echo::beats, v); }
    float decay() const { return value(&pf::dsp::Echo::decay); }
    void setDecay(float v) { setValue("decay", &pf::dsp::Echo::decay, v); }

protected:
    QList<CVLFXParameterRef> createUIParameters() override;
    QList<CVLFXParameterRef> createHiddenParameters() override;
};

class CVLFXWhoosh final : public CVLFXKitEffect<pf::dsp::Whoosh, CVLFXTypeWhoosh> {
    PF_KEY_TABLE

public:
    pf::dsp::Whoosh *whoosh() const { return kit(); }
    float mix() const { return value(&pf::dsp::Whoosh::wet); }
    void setMix(float v) { setValue("mix", &pf::dsp::Whoosh::wet, v); }
    float frequency() const { return value(&pf::dsp::Whoosh::frequency); }
    void setFrequency(float v) { setValue("frequency", &pf::dsp::Whoosh::frequency, v); }

protected:
    QList<CVLFXParameterRef> createUIParameters() override;
};

class CVLFXGate final : public CVLFXKitEffect<pf::dsp::Gate, CVLFXTypeGate> {
    PF_KEY_TABLE

public:
    pf::dsp::Gate *gate() const { return kit(); }
    float mix() const { return value(&pf::dsp::Gate::wet); }
    void setMix(float v) { setValue("mix", &pf::dsp::Gate::wet, v); }
    float beats() const { return value(&pf::dsp::Gate::beats); }
    void setBeats(float v) { setValue("beats", &pf::dsp::Gate::beats, v); }

protected:
    QList<CVLFXParameterRef> createUIParameters() override;
    QList<CVLFXParameterRef> createHiddenParameters() override;
};

// An effect that runs as a unit in the player's graph (base type 1). The same
// effect may sit in more than one graph at once (playback and export): it keeps
// the unit each graph made for it and writes every parameter to all of them.
class CVLFXAudioUnit : public CVLFXBase {
public:
    // Remembers `unit` (by address) as made by `graph` (by identity), then
    // gives every unit the effect's current values.
    void addAudioUnit(pf::AudioUnit *unit, const pf::AudioGraph *graph);
    void removeAudioUnit(pf::AudioUnit *unit);
    // Forgets every unit remembered for that very graph.
    void removeAudioUnitsForGraph(const pf::AudioGraph *graph);
    // The units at the time of the call, in the order they were added.
    std::vector<pf::AudioUnit *> audioUnits() const;
    // The first of them, or none.
    pf::AudioUnit *audioUnit() const;
    size_t audioUnitCount() const { return audioUnits().size(); }

    // Sets the parameter on every unit; a failure is logged ("set <name> to
    // <value>") and the next unit is tried.
    void setAudioUnitParameter(pf::AudioParameterId parameter, const QString &name, float value, pf::AudioScope scope,
                               uint32_t element);
    void setAudioUnitParameter(pf::AudioParameterId parameter, const QString &name, float value);
    // Reads a parameter of `unit` into `valueOut` (when given); false without a
    // unit or when the read fails (logged as "get <name>").
    [[nodiscard]] bool getAudioUnit(pf::AudioUnit *unit, pf::AudioParameterId parameter, const QString &name,
                                    pf::AudioScope scope, uint32_t element, float *valueOut) const;
    [[nodiscard]] bool getAudioUnit(pf::AudioUnit *unit, pf::AudioParameterId parameter, const QString &name,
                                    float *valueOut) const;
    // The same from audioUnit().
    [[nodiscard]] bool getAudioUnitParameter(pf::AudioParameterId parameter, const QString &name,
                                             float *valueOut) const;

    // Writes every value of the effect to every unit (the base has none).
    virtual void updateAudioUnitParameters() {}
    void reset() override;

protected:
    [[nodiscard]] bool setup() override;

private:
    mutable std::mutex m_unitsLock;
    std::vector<std::pair<pf::AudioUnit *, const pf::AudioGraph *>> m_units;
};

// The graph's distortion unit with sixteen parameters: the fifteen detailed
// ones, offered while `customize` is on, and the final mix, which follows
// `mix` while the effect is enabled and is 0 while it is not. The preset is a
// label kept with the settings: the unit has no factory presets to apply.
class CVLFXDistortion final : public CVLFXAudioUnit {
    PF_KEY_TABLE

public:
    static constexpr CVLFXType kType = CVLFXTypeDistortion;
    static constexpr int kDetailCount = 15;
    static constexpr pf::AudioParameterId kFinalMix = 15;

    pf::ComponentDescription auComponentDescription() const override;
    static const QStringList &presetNames();
    // The name of a preset index; empty for an index outside the list.
    static QString presetNameForIndex(qint64 index);
    // The unit parameter's name in log lines.
    static QString parameterLogName(pf::AudioParameterId parameter);

    void setEnabled(bool enabled) override;
    float mix() const { return m_mix; }
    void setMix(float mix);
    qint64 preset() const { return m_preset; }
    // Any index is kept as given (settings files may carry any number).
    void setPreset(qint64 preset);
    QString presetName() const { return presetNameForIndex(m_preset); }
    bool customize() const { return m_customize; }
    void setCustomize(bool customize) { changeValue("customize", m_customize, customize); }

    // The detailed values by unit parameter number 0–14. The getter reads the
    // live value of the first unit into the stored one first. Values that are
    // not finite numbers are refused here and by setMix (a unit refuses them too).
    float detail(pf::AudioParameterId parameter) const;
    void setDetail(pf::AudioParameterId parameter, float value);
    float delay() const { return detail(0); }
    void setDelay(float v) { setDetail(0, v); }
    float decay() const { return detail(1); }
    void setDecay(float v) { setDetail(1, v); }
    float delayMix() const { return detail(2); }
    void setDelayMix(float v) { setDetail(2, v); }
    float decimation() const { return detail(3); }
    void setDecimation(float v) { setDetail(3, v); }
    float rounding() const { return detail(4); }
    void setRounding(float v) { setDetail(4, v); }
    float decimationMix() const { return detail(5); }
    void setDecimationMix(float v) { setDetail(5, v); }
    float linearTerm() const { return detail(6); }
    void setLinearTerm(float v) { setDetail(6, v); }
    float squaredTerm() const { return detail(7); }
    void setSquaredTerm(float v) { setDetail(7, v); }
    float cubicTerm() const { return detail(8); }
    void setCubicTerm(float v) { setDetail(8, v); }
    float polynomialMix() const { return detail(9); }
    void setPolynomialMix(float v) { setDetail(9, v); }
    float ringModFreq1() const { return detail(10); }
    void setRingModFreq1(float v) { setDetail(10, v); }
    float ringModFreq2() const { return detail(11); }
    void setRingModFreq2(float v) { setDetail(11, v); }
    float ringModBalance() const { return detail(12); }
    void setRingModBalance(float v) { setDetail(12, v); }
    float ringModMix() const { return detail(13); }
    void setRingModMix(float v) { setDetail(13, v); }
    float softClipGain() const { return detail(14); }
    void setSoftClipGain(float v) { setDetail(14, v); }

    void updateMix();
    // Nothing to apply: the preset is a label.
    void updatePreset() {}
    // Final mix first, then parameters 0–14 in order, to every unit.
    void updateAudioUnitParameters() override;
    // Takes parameters 0–14 from `unit` (those it reads) through the setters.
    void getAudioUnitParameters(pf::AudioUnit *unit);

protected:
    QList<CVLFXParameterRef> createUIParameters() override;

private:
    static const char *detailKey(pf::AudioParameterId parameter);

    float m_mix = 50;
    qint64 m_preset = 0;
    bool m_customize = false;
    mutable std::array<float, kDetailCount> m_details{};
};

#include "CVLFXAutoTune.h"
