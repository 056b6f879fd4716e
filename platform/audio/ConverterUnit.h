#pragma once
// 'aufc' 'conv': converts between the stream format of its input bus and that
// of its output bus: sample rate (libsamplerate, sinc), channel count (mono is
// copied to every channel; more channels to fewer keeps the first ones, stereo
// to mono averages), float32 or int16 samples, interleaved or not.
//
// Everything is allocated when the unit is initialized (or a format changes);
// render() only pulls its input, as often as the rate ratio needs, and
// converts into memory it already has.
#include "AudioUnit.h"

struct SRC_STATE_tag;

namespace pf {

class ConverterUnit : public AudioUnit {
public:
    ConverterUnit();
    ~ConverterUnit() override;
    AudioStatus reset(AudioScope scope = Scope::Global, uint32_t element = 0) override;

protected:
    AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                          AudioBufferList *data) override;
    AudioStatus doInitialize() override;
    void doUninitialize() override;
    AudioStatus formatChanged(AudioScope scope, uint32_t element) override;
    double latencySeconds() const override { return m_latencySeconds; }

private:
    AudioStatus prepare();
    void release();
    // Input list (its own format) → planar float with the output's channel count.
    void decodeInput(const AudioBufferList &in, uint32_t frames, float *const *planar) const;
    void encodeOutput(float *const *planar, uint32_t frames, AudioBufferList *out, uint32_t offset) const;
    // Pulls `frames` input frames and leaves them as output-channel planar float.
    AudioStatus pullPlanar(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t frames);

    SRC_STATE_tag *m_resampler = nullptr;
    double m_ratio = 1.0; // output rate / input rate
    uint32_t m_channels = 2;
    std::vector<float> m_planar; // output channels × maxIn frames
    float *m_planarPtr[AudioBufferList::kCapacity] = {};
    uint32_t m_maxIn = 0;               // largest input pull
    std::vector<float> m_interleavedIn; // maxIn × channels
    std::vector<float> m_fifo;          // resampled, interleaved
    uint32_t m_fifoCapacity = 0;
    uint32_t m_fifoFrames = 0;
    std::vector<float> m_outPlanar; // channels × maxFrames
    float *m_outPlanarPtr[AudioBufferList::kCapacity] = {};
    double m_inputSampleTime = 0;
    // Measured on an impulse when the formats are set (the resampler does not
    // say); 0 without resampling.
    double m_latencySeconds = 0;
};

} // namespace pf
