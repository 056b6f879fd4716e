#pragma once
// The pitch-correcting effect (base type 2): pulls the voice in the left
// channel towards the nearest allowed note and writes the corrected left
// channel to both output channels.
//
// Threads: the render function runs in the chain's render pass; setters,
// setSampleRate and reset come from control threads (serialised among
// themselves by the effect's control lock, which the render thread never
// takes). An instance and its buffers are made off the audio thread and handed
// over with one atomic pointer swap; one a render pass may still hold is
// released by a later control call that finds no pass in flight, so a render
// pass never sees its instance replaced, flushed or freed under it.
#include "CVLFXBase.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// What the effect needs of a pitch corrector (the program's is
// `pf::PitchCorrector`): a mono corrector with a key list, key statuses, four
// correction values and a fixed latency.
class CVLFXPitchCorrectionKit {
public:
    virtual ~CVLFXPitchCorrectionKit() = default;
    virtual long latencyFrames() const = 0;
    virtual void setKeyList(const float *centsAboveC, int count, int keysFromLowestOctave) = 0;
    virtual void setKeyStatus(int keyIndex, bool enabled) = 0;
    virtual void setProperties(float amountPercent, float captureCents, float autoBypassCents,
                               float ambienceThreshold) = 0;
    // Render thread: `frames` samples of `in` corrected into `out`.
    virtual void process(const float *in, float *out, long frames) = 0;
};

class CVLFXAutoTune final : public CVLFXBase, public KitProcessor {
    PF_KEY_TABLE

public:
    static constexpr CVLFXType kType = CVLFXTypeAutoTune;
    static constexpr int kKeys = 12;
    static constexpr float kReferenceTuning = 440.0f;
    // Room past the corrector's latency in each chunk.
    static constexpr uint32_t kChunkMargin = 2048;

    // Makes a corrector for a sample rate and reference tuning, or none.
    using KitFactory = std::function<std::unique_ptr<CVLFXPitchCorrectionKit>(double sampleRate, double reference)>;
    // Installs how correctors are made (tests); an empty factory restores
    // `pf::PitchCorrector`. Answers the previous one.
    static KitFactory setKitFactory(KitFactory factory);

    CVLFXAutoTune();
    ~CVLFXAutoTune() override;

    // The four correction values reach the instance only when they change;
    // values that are not finite numbers are refused.
    float correctionAmountPercent() const { return m_amount; }
    void setCorrectionAmountPercent(float value) { setCorrection("correctionAmountPercent", m_amount, value); }
    float correctionCaptureCent() const { return m_capture; }
    void setCorrectionCaptureCent(float value) { setCorrection("correctionCaptureCent", m_capture, value); }
    float correctionAutoBypassThreshold() const { return m_bypass; }
    void setCorrectionAutoBypassThreshold(float value)
    {
        setCorrection("correctionAutoBypassThreshold", m_bypass, value);
    }
    float correctionAmbienceThreshold() const { return m_ambience; }
    void setCorrectionAmbienceThreshold(float value)
    {
        setCorrection("correctionAmbienceThreshold", m_ambience, value);
    }

    // Key indices 0 (C) … 11 (B).
    bool enableKey(int keyIndex) const { return keyIndex >= 0 && keyIndex < kKeys && m_keys[size_t(keyIndex)]; }
    void setEnableKey(int keyIndex, bool enabled);
    static const char *keyName(int keyIndex);

    void setEnabled(bool enabled) override;
    // Makes a new instance and buffers for the new rate and hands them over.
    void setSampleRate(float sampleRate) override;
    // Starts the instance over (a fresh one for the same rate, handed over)
    // when it has processed anything since it was made.
    void reset() override;

    // Builds an instance for the current rate with the current keys and
    // values and hands it over; false (and no instance) when one cannot be made.
    [[nodiscard]] bool createZtxVudaveInstance();
    void applyProperties();
    bool hasInstance() const;
    // The largest chunk corrected at once: the instance's latency + 2048; 0 without one.
    uint32_t bufferFrames() const;

    KitProcessor *kitProcessor() override { return this; }
    void process(float *interleaved, uint32_t frames) override;

protected:
    [[nodiscard]] bool setup() override;
    QList<CVLFXParameterRef> createUIParameters() override;

private:
    friend void fxAutoTuneProcess(CVLFXAutoTune *effect, float *interleaved, uint32_t frames);
    struct Instance;
    struct FreeFloats {
        void operator()(float *p) const;
    };

    void setCorrection(const char *key, float &field, float value);
    bool buildAndInstall();                       // the caller holds m_controlLock
    void install(std::unique_ptr<Instance> next); // the caller holds m_controlLock
    void reclaim();                               // the caller holds m_controlLock

    float m_amount = 100;
    float m_capture = 10;
    float m_bypass = 100;
    float m_ambience = 0.3f;
    std::array<bool, kKeys> m_keys{};

    std::mutex m_controlLock;
    std::atomic<Instance *> m_live{nullptr};
    std::atomic<int> m_passesInFlight{0};
    std::atomic<bool> m_renderEnabled{false};
    std::atomic<bool> m_used{false}; // the live instance has processed audio
    std::vector<std::unique_ptr<Instance>> m_retired;
};

// The render call: nothing while the effect is disabled or has no instance;
// otherwise the block in chunks of at most bufferFrames(), each left channel
// corrected into both channels. No lock, no allocation.
void fxAutoTuneProcess(CVLFXAutoTune *effect, float *interleaved, uint32_t frames);
