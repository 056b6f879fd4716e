#pragma once
// The units every graph has: the generic output (pulled by its caller) and
// the multichannel mixer.
#include "AudioUnit.h"

namespace pf {

// 'auou' 'genr': nothing pulls it but its caller, who renders bus 0 in steps
// of at most the slice size (export, tests). Input and output formats match.
class GenericOutputUnit : public AudioUnit {
public:
    GenericOutputUnit();
    // A format set on either side is set on the other side too.
    AudioStatus setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                            uint32_t size) override;
    AudioStatus start() override;
    AudioStatus stop() override;
    bool isRunning() const override { return m_running.load(); }

protected:
    AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                          AudioBufferList *data) override;
    AudioStatus doInitialize() override;

private:
    std::atomic<bool> m_running{false};
};

// 'aumx' 'mcmx': sums its enabled input buses, each with its volume and pan,
// then applies the output volume. Float non-interleaved on every bus. A bus
// whose source fails or has no data yet contributes silence.
//
// Pan (stereo output only), p in −1..+1: the channel away from the pan is
// scaled by 1 − |p|, the other is left alone (a balance law; centre is unity).
class MixerUnit : public AudioUnit {
public:
    static constexpr uint32_t kMaxBuses = 64;
    MixerUnit();

protected:
    AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                          AudioBufferList *data) override;
    ParameterSlot parameterSlot(AudioParameterId id, AudioScope scope, uint32_t element) override;
    bool acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &format) const override;
    AudioStatus doInitialize() override;
    bool inputCountIsWritable() const override { return true; }

private:
    std::atomic<float> m_volume[kMaxBuses];
    std::atomic<float> m_enable[kMaxBuses];
    std::atomic<float> m_pan[kMaxBuses];
    std::atomic<float> m_outputVolume{1.0f};
};

} // namespace pf
