#pragma once
// 'auou' 'ahal': a unit that talks to an audio device. Element 0 is the output
// side (the unit renders its input bus 0 and plays it), element 1 the input
// side (the device's capture, handed out by rendering output bus 1 from
// inside the input callback).
//
//   input scope 0   client format of what is played (any format: converted,
//                   resampled when the device runs at another rate)
//   output scope 0  the device's output format (read)
//   input scope 1   the device's input format (read)
//   output scope 1  client format of captured audio: float, non-interleaved,
//                   at the device's rate
//   2000 CurrentDevice (global; element 0 output device, element 1 input device)
//   2003 EnableIO (output scope 0, default 1; input scope 1, default 0)
//   2005 SetInputCallback: called on the device thread for each captured buffer
//   'xrun' underruns and overruns seen since start (uint32, read)
//
// The null devices run on a thread of their own at real-time pace; PortAudio
// devices run in PortAudio's callback. Either way the render path allocates
// nothing, takes no lock and does no I/O.
#include "AudioHardware.h"
#include "AudioUnit.h"
#include <thread>

namespace pf {

class ConverterUnit;

namespace UnitProperty {
constexpr AudioPropertyId DeviceUnderruns = fourCharCode("xrun");
// uint32, global: 1 when what is played must be heard as soon as it can
// (live input played through); 0, the default, lets the output take the
// device's safe latency for playback, which rides out a loaded machine.
// Applies at the next start.
constexpr AudioPropertyId PrefersLowLatency = fourCharCode("lowl");
} // namespace UnitProperty

class DeviceUnit : public AudioUnit {
public:
    DeviceUnit();
    ~DeviceUnit() override;

    AudioStatus getProperty(AudioPropertyId id, AudioScope scope, uint32_t element, void *data,
                            uint32_t *size) override;
    AudioStatus setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                            uint32_t size) override;
    AudioStatus start() override;
    AudioStatus stop() override;
    bool isRunning() const override { return m_running.load(); }

    // Frames the device side has consumed (output) since start.
    uint64_t framesPlayed() const { return m_framesPlayed.load(); }

    class Stream;

protected:
    AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                          AudioBufferList *data) override;
    bool acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &format) const override;

private:
    friend class Stream;
    // Device-thread entry points.
    void playOutput(float *const *channels, uint32_t channelCount, uint32_t frames);
    void captureInput(const float *const *channels, uint32_t channelCount, uint32_t frames);
    static AudioStatus converterSource(void *ref, AudioRenderFlags *flags, const AudioTimeStamp *ts, uint32_t bus,
                                       uint32_t frames, AudioBufferList *data);
    StreamDescription deviceFormat(bool input) const;
    AudioStatus openOutput();
    AudioStatus openInput();
    void closeStreams();

    AudioObjectId m_outputDevice = kAudioNoDevice;
    AudioObjectId m_inputDevice = kAudioNoDevice;
    uint32_t m_enableOutput = 1;
    uint32_t m_enableInput = 0;
    uint32_t m_prefersLowLatency = 0;
    RenderCallbackInfo m_inputCallback;

    std::unique_ptr<Stream> m_outStream;
    std::unique_ptr<Stream> m_inStream;
    std::unique_ptr<ConverterUnit> m_converter;
    std::atomic<bool> m_running{false};
    std::atomic<uint32_t> m_xruns{0};
    std::atomic<uint64_t> m_framesPlayed{0};
    double m_outSampleTime = 0;
    double m_inSampleTime = 0;
    // capture hand-off (device thread only)
    const float *const *m_captured = nullptr;
    uint32_t m_capturedChannels = 0;
    uint32_t m_capturedFrames = 0;
};

} // namespace pf
