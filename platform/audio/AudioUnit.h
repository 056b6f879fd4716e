#pragma once
// A processing unit of the graph: properties by identifier, scope and element,
// parameters (set now or scheduled), input buses fed by a render callback or
// by another unit, and pull rendering.
//
// Threads: properties are set from control threads while the unit is not
// rendering (the graph is stopped). Parameters may be set from any thread at
// any time: they are atomics. Scheduled events go through a bounded queue that
// the render thread drains without locking. render() allocates nothing.
#include "AudioTypes.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {

class AudioUnit {
public:
    virtual ~AudioUnit();
    AudioUnit(const AudioUnit &) = delete;
    AudioUnit &operator=(const AudioUnit &) = delete;

    // A unit for a description, or nullptr with ComponentNotFound when no such
    // component exists.
    static std::unique_ptr<AudioUnit> create(const ComponentDescription &description, AudioStatus *status = nullptr);
    static bool componentExists(const ComponentDescription &description);

    const ComponentDescription &description() const { return m_description; }

    // ---- properties ----
    // `size` holds the buffer size on entry and the value's size on return.
    [[nodiscard]] virtual AudioStatus getProperty(AudioPropertyId id, AudioScope scope, uint32_t element, void *data,
                                                  uint32_t *size);
    [[nodiscard]] virtual AudioStatus setProperty(AudioPropertyId id, AudioScope scope, uint32_t element,
                                                  const void *data, uint32_t size);
    [[nodiscard]] AudioStatus propertyInfo(AudioPropertyId id, AudioScope scope, uint32_t element, uint32_t *size,
                                           bool *writable);

    // ---- parameters ----
    [[nodiscard]] AudioStatus setParameter(AudioParameterId id, AudioScope scope, uint32_t element, float value,
                                           uint32_t bufferOffset = 0);
    [[nodiscard]] AudioStatus getParameter(AudioParameterId id, AudioScope scope, uint32_t element, float *value);
    // Immediate events take effect at once (their buffer offset is not used);
    // ramps start at their offset within the next render call and move the
    // value at every slice of 32 frames.
    [[nodiscard]] AudioStatus scheduleParameters(const AudioUnitParameterEvent *events, uint32_t count);

    // ---- life cycle ----
    [[nodiscard]] AudioStatus initialize();
    [[nodiscard]] AudioStatus uninitialize();
    bool isInitialized() const { return m_initialized; }
    // Clears the unit's processing state (delay lines, converter history).
    [[nodiscard]] virtual AudioStatus reset(AudioScope scope = Scope::Global, uint32_t element = 0);

    // ---- rendering ----
    // Renders `frames` frames of output bus `bus` into `data`. Buffers with a
    // null data pointer are pointed at the unit's own memory. No allocation.
    [[nodiscard]] AudioStatus render(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus,
                                     uint32_t frames, AudioBufferList *data);

    uint32_t maximumFramesPerSlice() const { return m_maxFrames; }
    uint32_t inputCount() const { return uint32_t(m_inputs.size()); }
    uint32_t outputCount() const { return uint32_t(m_outputFormats.size()); }
    const StreamDescription &inputFormat(uint32_t bus) const { return m_inputs[bus].format; }
    const StreamDescription &outputFormat(uint32_t bus) const { return m_outputFormats[bus]; }

    // Output units (device, generic) only.
    [[nodiscard]] virtual AudioStatus start() { return AudioError::InvalidAudioUnit; }
    [[nodiscard]] virtual AudioStatus stop() { return AudioError::InvalidAudioUnit; }
    virtual bool isRunning() const { return false; }

protected:
    AudioUnit(const ComponentDescription &description, uint32_t inputs, uint32_t outputs);

    // Parameter storage a subclass exposes; nullptr means "no such parameter".
    struct ParameterSlot {
        std::atomic<float> *value = nullptr;
        float minimum = 0;
        float maximum = 0;
    };
    virtual ParameterSlot parameterSlot(AudioParameterId id, AudioScope scope, uint32_t element);
    // Called after any parameter of the unit changes (any thread).
    virtual void parameterChanged(AudioParameterId, AudioScope, uint32_t) {}

    // Hooks
    virtual AudioStatus doInitialize() { return AudioError::None; }
    virtual void doUninitialize() {}
    virtual AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus,
                                  uint32_t frames, AudioBufferList *data) = 0;
    // Whether the unit accepts a format on a bus (the base takes any linear PCM
    // of float32 or int16, 1–8 channels).
    virtual bool acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &format) const;
    // For in-place units: float, one or two channels, one buffer per channel.
    bool acceptsPlanarStereoFloat(AudioScope scope, uint32_t element, const StreamDescription &format) const;
    // For units whose output format follows the input: the base's setProperty,
    // and a format or rate set on one side of element 0 is set on the other.
    AudioStatus setPropertyMirroringFormat(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                                           uint32_t size);
    // A format changed on a bus of an initialized unit (control thread).
    virtual AudioStatus formatChanged(AudioScope, uint32_t) { return AudioError::None; }
    // Input element count may change (mixers); others refuse.
    virtual bool inputCountIsWritable() const { return false; }
    // How late the output carries what came in, in seconds (the latency
    // property); units that process sample by sample have none.
    virtual double latencySeconds() const { return 0.0; }

    // Pulls input bus `bus` into the bus's own buffers; `out` points at them.
    AudioStatus pullInput(uint32_t bus, AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t frames,
                          AudioBufferList *&out);
    // Pulls input bus `bus` straight into the caller's list (same layout).
    AudioStatus pullInputInto(uint32_t bus, AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t frames,
                              AudioBufferList *data);
    bool inputIsConnected(uint32_t bus) const;
    // A buffer list laid out for `format` over `memory` (frames per buffer).
    static void layoutBuffers(const StreamDescription &format, float *memory, uint32_t frames, AudioBufferList *list);
    AudioStatus setInputCount(uint32_t count);

    ComponentDescription m_description;
    bool m_initialized = false;
    uint32_t m_maxFrames = 4096;

    struct Input {
        StreamDescription format;
        RenderCallbackInfo callback;
        UnitConnection connection;
        std::vector<float> memory; // maxFrames × channels
        AudioBufferList list;
    };
    std::vector<Input> m_inputs;
    std::vector<StreamDescription> m_outputFormats;
    std::vector<float> m_outputMemory; // used when a caller passes null data pointers

private:
    // The stored stream format of one input or output element, or why there is none.
    AudioStatus formatSlot(AudioScope scope, uint32_t element, StreamDescription *&slot);
    void allocateBuffers();
    void applyScheduledEvents(uint32_t frames, uint32_t offset);
    AudioStatus renderWithRamps(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                AudioBufferList *data);

    // Scheduled events: producers serialise on a mutex, the render thread reads
    // without one.
    static constexpr uint32_t kEventCapacity = 256;
    std::mutex m_eventWriteLock;
    AudioUnitParameterEvent m_events[kEventCapacity];
    std::atomic<uint32_t> m_eventWrite{0};
    std::atomic<uint32_t> m_eventRead{0};
    struct Ramp {
        ParameterSlot slot;
        AudioParameterId id;
        AudioScope scope;
        uint32_t element;
        float start, end;
        uint32_t startOffset, duration, elapsed;
    };
    static constexpr uint32_t kMaxRamps = 64;
    Ramp m_ramps[kMaxRamps];
    uint32_t m_rampCount = 0;
    AudioStatus m_lastRenderError = 0;
};

} // namespace pf
