#pragma once
// The base of every live effect: identity (type, uuid, name), on/off state,
// sample rate, tempo model, parameters, the link to a stored effect and the
// effect's own observation registry. Its class operations are the factory and
// the render-time dispatch.
#include "AudioTypes.h"
#include "CVLFXParameter.h"
#include "Object.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

class CVLKVOManager;
class CVLModelEffect;
class CVLUUID;

enum CVLFXType : quint32 {
    CVLFXTypeReverb = 0,
    CVLFXTypeFlanger = 1,
    CVLFXTypeEcho = 2,
    CVLFXTypeWhoosh = 3,
    CVLFXTypeGate = 4,
    CVLFXTypeDistortion = 5,
    CVLFXTypeAutoTune = 6,
};

enum CVLFXBaseType : qint32 {
    CVLFXBaseTypeKit = 0,             // runs in the chain's render step on the kit
    CVLFXBaseTypeAudioUnit = 1,       // a unit in the player's graph; the render step skips it
    CVLFXBaseTypePitchCorrection = 2, // runs in the chain's render step on the pitch-correction kit
};

class CVLFXBase : public pf::Object {
    PF_KEY_TABLE

public:
    // The base types by the names the graph code uses.
    static constexpr CVLFXBaseType InProcess = CVLFXBaseTypeKit;
    static constexpr CVLFXBaseType AudioUnitEffect = CVLFXBaseTypeAudioUnit;
    static constexpr CVLFXBaseType PitchCorrection = CVLFXBaseTypePitchCorrection;

    CVLFXBase() = default;
    ~CVLFXBase() override;

    // A new effect of the type bound to `model` (or to none); none for a type
    // outside the table or an effect whose setup fails, and `model` is then untouched.
    [[nodiscard]] static std::shared_ptr<CVLFXBase> createEffectOfType(quint32 type, float sampleRate,
                                                                       const std::shared_ptr<CVLModelEffect> &model);
    [[nodiscard]] static std::shared_ptr<CVLFXBase> createEffectOfType(quint32 type, float sampleRate);
    [[nodiscard]] static QString stringForEffectType(quint32 type);
    static constexpr CVLFXRange bpmRangeDefault() { return CVLFXParameter::bpmRangeDefault(); }
    // A bare key that is equal to the live effect of that type and uuid.
    [[nodiscard]] static std::shared_ptr<CVLFXBase> dummySearchEffectOfType(quint32 type,
                                                                            const std::shared_ptr<CVLUUID> &uuid);

    // Two-phase creation of a concrete class: made, then initialized.
    template <class T>
    [[nodiscard]] static std::shared_ptr<T> make(float sampleRate, const std::shared_ptr<CVLUUID> &uuid)
    {
        auto fx = std::make_shared<T>();
        if (!fx->initWithType(T::kType, sampleRate, uuid))
            return nullptr;
        return fx;
    }

    CVLFXBaseType baseType() const { return m_baseType; }
    quint32 type() const { return m_type; }
    std::shared_ptr<CVLUUID> uuid() const { return m_uuid; }
    QString uuidString() const;
    QString defaultName() const { return m_defaultName; }
    QString name() const { return m_name; }
    void setName(const QString &name) { changeValue("name", m_name, name); }
    bool enabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { changeValue("enabled", m_enabled, enabled); }
    float sampleRate() const { return m_sampleRate; }
    virtual void setSampleRate(float sampleRate) { changeValue("sampleRate", m_sampleRate, sampleRate); }
    // Brings the DSP side back in line with the effect's state.
    virtual void reset() {}

    // Tempo model: `bpm` follows `songBPM` or `effectBPM` by `useSongBPM`.
    virtual float bpm() const { return m_bpm; }
    void setBpm(float bpm);
    float effectBPM() const { return m_effectBPM; }
    void setEffectBPM(float bpm);
    float songBPM() const { return m_songBPM; }
    // Folds the song's tempo into `bpmRange` by halving or doubling.
    void setSongBPM(float bpm);
    bool useSongBPM() const { return m_useSongBPM; }
    void setUseSongBPM(bool use);
    void setupBPM();
    void doSetBpm(float bpm);
    CVLFXRange bpmRange() const { return m_bpmRange; }
    void setBpmRange(const CVLFXRange &range) { m_bpmRange = range; }

    const QList<CVLFXParameterRef> &uiParameters() const { return m_uiParameters; }
    const QList<CVLFXParameterRef> &hiddenParameters() const { return m_hiddenParameters; }
    std::shared_ptr<CVLModelEffect> modelEffect() const { return m_modelEffect; }
    // Binds every stored parameter to the stored effect (stored values win),
    // drops stored parameters of foreign keys and reconciles uuid and type.
    void setModelEffect(const std::shared_ptr<CVLModelEffect> &model);
    const std::shared_ptr<CVLKVOManager> &kvoManager() const { return m_kvoManager; }
    // Ends every observation the effect's parameters make.
    void stopObservations();

    bool isEqual(const CVLFXBase &other) const;
    size_t hash() const;
    QString description() const override;

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // The render side of the audio-unit kind.
    virtual pf::ComponentDescription auComponentDescription() const { return {}; }
    // The kit effect of base type 0 (none for other kinds).
    virtual class KitProcessor *kitProcessor() { return nullptr; }

    // Called by the factory through make(); false when setup fails.
    [[nodiscard]] bool initWithType(quint32 type, float sampleRate, const std::shared_ptr<CVLUUID> &uuid);

protected:
    // Prepares the DSP side at `sampleRate`; sets the base type.
    [[nodiscard]] virtual bool setup() { return true; }
    void setBaseType(CVLFXBaseType type) { m_baseType = type; }
    virtual void subclassSetBpm(float bpm) { m_bpm = bpm; }
    virtual QList<CVLFXParameterRef> createUIParameters() { return {}; }
    virtual QList<CVLFXParameterRef> createHiddenParameters() { return {}; }
    std::shared_ptr<pf::Object> self() { return shared_from_this(); }

private:
    CVLFXBaseType m_baseType = CVLFXBaseTypeKit;
    quint32 m_type = 0;
    std::shared_ptr<CVLUUID> m_uuid;
    QString m_defaultName, m_name;
    bool m_enabled = false;
    float m_sampleRate = 44100.0f;
    float m_bpm = 0, m_effectBPM = 0, m_songBPM = 0;
    bool m_useSongBPM = false;
    CVLFXRange m_bpmRange = bpmRangeDefault();
    QList<CVLFXParameterRef> m_uiParameters, m_hiddenParameters;
    std::shared_ptr<CVLModelEffect> m_modelEffect;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
};

using CVLFXBaseRef = std::shared_ptr<CVLFXBase>;

// What a kit effect runs on the render thread: interleaved stereo in place.
class KitProcessor {
public:
    virtual ~KitProcessor() = default;
    virtual void process(float *interleaved, uint32_t frames) = 0;
};

// Runs one effect on an interleaved stereo block in place: kit effects and
// pitch correction process, every other kind does nothing. No lock, no allocation.
void fxBaseProcess(CVLFXBase *effect, float *interleaved, uint32_t frames);
