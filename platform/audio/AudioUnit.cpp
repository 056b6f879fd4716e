/*
 * The base of the audio units: it stores properties and parameters, owns sample buffers, and
 * renders on demand. Control code sets formats, counts and sources first, then calls initialize(),
 * which sizes the buffers from those settings and lets render() run. A render() call takes in
 * queued parameter ramps, then hands the work to the subclass's renderBus(), whole or in short
 * slices while a ramp is active. A subclass fetches its input with pullInput() or pullInputInto(),
 * which call the bus's callback or the connected unit's render(), so one call at the end of a
 * chain pulls data through every unit before it.
 */
#include "AudioUnit.h"

#include "Assert.h"

#include <algorithm>
#include <cmath>

namespace pf {

namespace {
// Frames rendered between two steps of a ramped value. A smaller number gives finer steps but more
// renderBus() calls.
constexpr uint32_t kRampSlice = 32;

// Shared reply for the property getters. A null data pointer asks only for the size, which
// propertyInfo() relies on.
template <typename T> AudioStatus readValue(const T &value, void *data, uint32_t *size)
{
    if (!size)
        return AudioError::Param;
    if (!data) {
        *size = sizeof(T);
        return AudioError::None;
    }
    // A larger buffer is accepted, and the size is then cut to the bytes really written.
    if (*size < sizeof(T))
        return AudioError::InvalidPropertyValue;
    // Copying bytes asks nothing of the alignment of the caller's pointer, but T must be trivially
    // copyable.
    std::memcpy(data, &value, sizeof(T));
    *size = sizeof(T);
    return AudioError::None;
}

// Unlike readValue(), the size must match exactly, so a value of another type or layout is
// refused. On failure `out` keeps what it held.
template <typename T> bool takeValue(const void *data, uint32_t size, T &out)
{
    if (!data || size != sizeof(T))
        return false;
    std::memcpy(&out, data, sizeof(T));
    return true;
}
} // namespace

// Sets formats only. The sample memory stays empty until initialize(), because its size depends on
// formats and a slice length that may still change.
AudioUnit::AudioUnit(const ComponentDescription &description, uint32_t inputs, uint32_t outputs)
    : m_description(description), m_inputs(inputs), m_outputFormats(outputs, StreamDescription::defaultFormat())
{
    for (Input &in : m_inputs)
        in.format = StreamDescription::defaultFormat();
}

AudioUnit::~AudioUnit() = default;

// Names the base check explicitly, so a subclass can call this from its own acceptsFormat()
// without recursing into itself.
bool AudioUnit::acceptsPlanarStereoFloat(AudioScope scope, uint32_t element, const StreamDescription &f) const
{
    // Mono passes with or without the non-interleaved flag, since a single channel has the same
    // layout either way.
    return AudioUnit::acceptsFormat(scope, element, f) && f.isFloat() && f.channels <= 2 &&
           (f.isNonInterleaved() || f.channels == 1);
}

// Both sets go to the base's setProperty() by name, so an override of setProperty() can forward
// here without calling itself.
AudioStatus AudioUnit::setPropertyMirroringFormat(AudioPropertyId id, AudioScope scope, uint32_t element,
                                                  const void *data, uint32_t size)
{
    const AudioStatus st = AudioUnit::setProperty(id, scope, element, data, size);
    if (st == AudioError::None && element == 0 &&
        (id == UnitProperty::StreamFormat || id == UnitProperty::SampleRate) &&
        (scope == Scope::Input || scope == Scope::Output)) {
        // Read back after the first set, so a change of rate alone is mirrored as the complete
        // stored format, including its channels and sample type.
        const StreamDescription f = scope == Scope::Input ? inputFormat(0) : outputFormat(0);
        return AudioUnit::setProperty(UnitProperty::StreamFormat, scope == Scope::Input ? Scope::Output : Scope::Input,
                                      0, &f, sizeof f);
    }
    return st;
}

// Decides what setProperty() may store. The buffer code later trusts these fields for its pointer
// arithmetic, so an override that loosens the checks must keep the byte counts consistent.
bool AudioUnit::acceptsFormat(AudioScope, uint32_t, const StreamDescription &f) const
{
    if (f.formatId != kLinearPCMFormat || f.channels < 1 || f.channels > AudioBufferList::kCapacity)
        return false;
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(f.sampleRate > 0) || f.framesPerPacket != 1)
        return false;
    const bool isFloat32 = (f.formatFlags & FormatFlag::Float) && f.bitsPerChannel == 32;
    const bool isInt16 = (f.formatFlags & FormatFlag::SignedInteger) && f.bitsPerChannel == 16;
    if (!isFloat32 && !isInt16)
        return false;
    if (f.formatFlags & FormatFlag::BigEndian)
        return false;
    const uint32_t bytes = f.bitsPerChannel / 8;
    // The frame size must follow from the sample size: float32 with two channels per buffer needs
    // 8 bytes, int16 with one needs 2. layoutBuffers() and renderWithRamps() step through memory
    // by bytesPerFrame.
    return f.bytesPerFrame == bytes * f.channelsPerBuffer() && f.bytesPerPacket == f.bytesPerFrame;
}

// Only fills in the list; the memory stays the caller's and must be large enough, as floatsFor()
// computes it, for the given frames.
void AudioUnit::layoutBuffers(const StreamDescription &format, float *memory, uint32_t frames, AudioBufferList *list)
{
    const uint32_t buffers = std::min(format.bufferCount(), AudioBufferList::kCapacity);
    list->count = buffers;
    const uint32_t bytes = frames * format.bytesPerFrame;
    uint8_t *p = reinterpret_cast<uint8_t *>(memory);
    for (uint32_t i = 0; i < buffers; ++i) {
        list->buffers[i] = AudioBuffer{format.channelsPerBuffer(), bytes, p};
        // Each buffer starts on a multiple of 16 bytes from the first. With 101 mono float frames,
        // 404 bytes are used and the next buffer begins at 416.
        p += size_t(bytes + 15) / 16 * 16;
    }
}

// Floats needed to hold every buffer of a format. The rounding has to match layoutBuffers(), or
// its last buffer could run past the end.
static size_t floatsFor(const StreamDescription &f, uint32_t frames)
{
    // Frames under 4 bytes are counted as 4, so int16 mono gets twice its size. For two float
    // buffers of 4096 frames this gives 16384 bytes each, and 8196 floats in total with the 4
    // extra.
    const size_t perBuffer = (size_t(frames) * std::max<uint32_t>(f.bytesPerFrame, 4) + 15) / 16 * 16;
    return perBuffer * f.bufferCount() / sizeof(float) + 4;
}

// Must run again after a change of format or input count, because assign() may move the memory and
// leave the pointers in the lists stale. It also zeroes all samples.
void AudioUnit::allocateBuffers()
{
    for (Input &in : m_inputs) {
        in.memory.assign(floatsFor(in.format, m_maxFrames), 0.f);
        layoutBuffers(in.format, in.memory.data(), m_maxFrames, &in.list);
    }
    // All outputs share one block, sized for the largest of them. What one bus rendered there
    // lasts only until the next render into the unit's own memory.
    size_t most = 0;
    for (const StreamDescription &f : m_outputFormats)
        most = std::max(most, floatsFor(f, m_maxFrames));
    m_outputMemory.assign(most, 0.f);
}

// New inputs take the format of the last existing one, or the default when there was none.
// Shrinking drops the removed inputs with their callbacks and connections.
AudioStatus AudioUnit::setInputCount(uint32_t count)
{
    if (count > 64)
        return AudioError::InvalidPropertyValue;
    const StreamDescription fmt = m_inputs.empty() ? StreamDescription::defaultFormat() : m_inputs.back().format;
    const size_t old = m_inputs.size();
    m_inputs.resize(count);
    for (size_t i = old; i < count; ++i)
        m_inputs[i].format = fmt;
    // Added inputs have no memory yet, and an initialized unit may be asked to pull them at the
    // next render.
    if (m_initialized)
        allocateBuffers();
    return AudioError::None;
}

// Asks getProperty() for the size with no data pointer. That call is virtual, so properties added
// by a subclass are reported too.
AudioStatus AudioUnit::propertyInfo(AudioPropertyId id, AudioScope scope, uint32_t element, uint32_t *size,
                                    bool *writable)
{
    uint32_t s = 0;
    const AudioStatus st = getProperty(id, scope, element, nullptr, &s);
    if (st != AudioError::None)
        return st;
    if (size)
        *size = s;
    if (writable)
        *writable = id != UnitProperty::LastRenderError && id != UnitProperty::Latency;
    return AudioError::None;
}

AudioStatus AudioUnit::getProperty(AudioPropertyId id, AudioScope scope, uint32_t element, void *data, uint32_t *size)
{
    switch (id) {
    case UnitProperty::StreamFormat:
    // The rate is a field of the stream format, not a value of its own, so both identifiers read
    // the same slot.
    case UnitProperty::SampleRate: {
        StreamDescription *f = nullptr;
        if (AudioStatus st = const_cast<AudioUnit *>(this)->formatSlot(scope, element, f); st != 0)
            return st;
        if (id == UnitProperty::SampleRate)
            return readValue(f->sampleRate, data, size);
        return readValue(*f, data, size);
    }
    case UnitProperty::MaximumFramesPerSlice:
        return readValue(m_maxFrames, data, size);
    case UnitProperty::ElementCount: {
        // Scopes other than input and output count as a single element.
        uint32_t n = 1;
        if (scope == Scope::Input)
            n = uint32_t(m_inputs.size());
        else if (scope == Scope::Output)
            n = uint32_t(m_outputFormats.size());
        return readValue(n, data, size);
    }
    case UnitProperty::Latency:
        return readValue(latencySeconds(), data, size);
    case UnitProperty::LastRenderError:
        return readValue(m_lastRenderError, data, size);
    case UnitProperty::SetRenderCallback:
        if (scope != Scope::Input)
            return AudioError::InvalidScope;
        if (element >= m_inputs.size())
            return AudioError::InvalidElement;
        return readValue(m_inputs[element].callback, data, size);
    case UnitProperty::MakeConnection:
        if (scope != Scope::Input)
            return AudioError::InvalidScope;
        if (element >= m_inputs.size())
            return AudioError::InvalidElement;
        return readValue(m_inputs[element].connection, data, size);
    default:
        return AudioError::InvalidProperty;
    }
}

// The pointer handed out leads into a vector, so it holds only until the number of elements
// changes. On failure the slot is left untouched.
AudioStatus AudioUnit::formatSlot(AudioScope scope, uint32_t element, StreamDescription *&slot)
{
    if (scope == Scope::Input) {
        if (element >= m_inputs.size())
            return AudioError::InvalidElement;
        slot = &m_inputs[element].format;
        return 0;
    }
    if (scope == Scope::Output) {
        if (element >= m_outputFormats.size())
            return AudioError::InvalidElement;
        slot = &m_outputFormats[element];
        return 0;
    }
    return AudioError::InvalidScope;
}

AudioStatus AudioUnit::setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                                   uint32_t size)
{
    switch (id) {
    case UnitProperty::StreamFormat:
    case UnitProperty::SampleRate: {
        StreamDescription *f = nullptr;
        if (AudioStatus st = formatSlot(scope, element, f); st != 0)
            return st;
        // The change is made on a copy, so a refused size or format leaves the stored one as it
        // was.
        StreamDescription next = *f;
        if (id == UnitProperty::SampleRate) {
            double rate = 0;
            if (!takeValue(data, size, rate))
                return AudioError::InvalidPropertyValue;
            next.sampleRate = rate;
        } else if (!takeValue(data, size, next)) {
            return AudioError::InvalidPropertyValue;
        }
        if (!acceptsFormat(scope, element, next))
            return AudioError::FormatNotSupported;
        // Setting the same format again skips the reallocation and the formatChanged() hook.
        if (next == *f)
            return AudioError::None;
        const StreamDescription old = *f;
        *f = next;
        // The new format is already stored here, since both allocateBuffers() and the hook read it
        // from the slot.
        if (m_initialized) {
            allocateBuffers();
            const AudioStatus st = formatChanged(scope, element);
            // When the hook refuses, the old format and matching buffers come back. The hook is
            // not called a second time, so on failure it must leave its own state fitting the old
            // format.
            if (st != AudioError::None) {
                *f = old;
                allocateBuffers();
                return st;
            }
        }
        return AudioError::None;
    }
    // Accepts 1 to 65536 frames. Buffers are sized from this value, so it can't change while
    // initialized; repeating the current value still succeeds.
    case UnitProperty::MaximumFramesPerSlice: {
        uint32_t n = 0;
        if (!takeValue(data, size, n) || n == 0 || n > 65536)
            return AudioError::InvalidPropertyValue;
        if (n == m_maxFrames)
            return AudioError::None;
        if (m_initialized)
            return AudioError::Initialized;
        m_maxFrames = n;
        return AudioError::None;
    }
    case UnitProperty::ElementCount: {
        uint32_t n = 0;
        if (!takeValue(data, size, n))
            return AudioError::InvalidPropertyValue;
        if (scope != Scope::Input)
            return AudioError::PropertyNotWritable;
        // Setting the current count succeeds even on units that don't let it change.
        if (n == m_inputs.size())
            return AudioError::None;
        if (!inputCountIsWritable())
            return AudioError::PropertyNotWritable;
        return setInputCount(n);
    }
    case UnitProperty::SetRenderCallback: {
        if (scope != Scope::Input)
            return AudioError::InvalidScope;
        if (element >= m_inputs.size())
            return AudioError::InvalidElement;
        RenderCallbackInfo cb;
        if (!takeValue(data, size, cb))
            return AudioError::InvalidPropertyValue;
        m_inputs[element].callback = cb;
        // A bus has one source at most, so setting a callback drops the connection, and the
        // reverse below. An empty callback therefore disconnects the bus.
        m_inputs[element].connection = UnitConnection{};
        return AudioError::None;
    }
    case UnitProperty::MakeConnection: {
        if (scope != Scope::Input)
            return AudioError::InvalidScope;
        if (element >= m_inputs.size())
            return AudioError::InvalidElement;
        UnitConnection c;
        if (!takeValue(data, size, c))
            return AudioError::InvalidPropertyValue;
        // A unit feeding itself would make render() call itself without end.
        if (c.source == this)
            return AudioError::InvalidConnection;
        // Checked only when there is a source; a connection without one is accepted and clears the
        // bus. A connected source must outlive the connection, as pulling calls through the stored
        // pointer.
        if (c.source && c.sourceOutput >= c.source->outputCount())
            return AudioError::InvalidElement;
        // The element argument decides the destination, whatever the caller's struct said.
        c.destinationInput = element;
        m_inputs[element].connection = c;
        m_inputs[element].callback = RenderCallbackInfo{};
        return AudioError::None;
    }
    case UnitProperty::Latency:
    case UnitProperty::LastRenderError:
        return AudioError::PropertyNotWritable;
    default:
        return AudioError::InvalidProperty;
    }
}

// The base has no parameters. The null value pointer in the empty slot is what makes the callers
// below answer InvalidParameter.
AudioUnit::ParameterSlot AudioUnit::parameterSlot(AudioParameterId, AudioScope, uint32_t)
{
    return {};
}

AudioStatus AudioUnit::setParameter(AudioParameterId id, AudioScope scope, uint32_t element, float value, uint32_t)
{
    const ParameterSlot slot = parameterSlot(id, scope, element);
    if (!slot.value)
        return AudioError::InvalidParameter;
    // Needed before the clamp: NaN compares false with both limits and would pass through
    // unchanged.
    if (!std::isfinite(value))
        return AudioError::InvalidParameter;
    // Out-of-range values are limited, not refused: 5 in a range of 0 to 1 is stored as 1 and
    // reported as success. Relaxed order is enough because the float stands alone and guards no
    // other data.
    slot.value->store(std::clamp(value, slot.minimum, slot.maximum), std::memory_order_relaxed);
    parameterChanged(id, scope, element);
    return AudioError::None;
}

AudioStatus AudioUnit::getParameter(AudioParameterId id, AudioScope scope, uint32_t element, float *value)
{
    const ParameterSlot slot = parameterSlot(id, scope, element);
    if (!slot.value)
        return AudioError::InvalidParameter;
    // A null pointer is allowed, which turns the call into a test of whether the parameter exists.
    if (value)
        *value = slot.value->load(std::memory_order_relaxed);
    return AudioError::None;
}

AudioStatus AudioUnit::scheduleParameters(const AudioUnitParameterEvent *events, uint32_t count)
{
    if (!events && count)
        return AudioError::Param;
    // The whole batch is checked first, so one unknown parameter refuses it before any event has
    // taken effect.
    for (uint32_t i = 0; i < count; ++i)
        if (!parameterSlot(events[i].parameter, events[i].scope, events[i].element).value)
            return AudioError::InvalidParameter;
    std::lock_guard<std::mutex> lock(m_eventWriteLock);
    for (uint32_t i = 0; i < count; ++i) {
        const AudioUnitParameterEvent &e = events[i];
        const bool ramp = e.eventType == ParameterEventType::Ramped && e.values.ramp.durationInFrames > 0;
        // Both counters run freely and wrap. The unsigned difference stays right across the wrap:
        // write 2 and read 4294967290 give 8 waiting events. This and the modulo below need a
        // capacity that is a power of two.
        const uint32_t write = m_eventWrite.load(std::memory_order_relaxed);
        const uint32_t read = m_eventRead.load(std::memory_order_acquire);
        if (!ramp || !m_initialized || write - read >= kEventCapacity) {
            // Values take effect at once (atomics); only ramps need the render
            // thread. With nothing rendering, or no room left, a ramp jumps to
            // its end.
            const float v =
                e.eventType == ParameterEventType::Ramped ? e.values.ramp.endValue : e.values.immediate.value;
            (void)setParameter(e.parameter, e.scope, e.element, v); // every event's parameter was checked above
            continue;
        }
        m_events[write % kEventCapacity] = e;
        // Stored after the event is written. The release pairs with the acquire in
        // applyScheduledEvents(), so the render thread doesn't see a half-filled entry.
        m_eventWrite.store(write + 1, std::memory_order_release);
    }
    return AudioError::None;
}

// Moves waiting events into the ramp table, which only the render thread touches while the unit
// renders. It runs before each render, so an event takes part in the first render call that sees
// it.
void AudioUnit::applyScheduledEvents(uint32_t, uint32_t)
{
    const uint32_t write = m_eventWrite.load(std::memory_order_acquire);
    uint32_t read = m_eventRead.load(std::memory_order_relaxed);
    for (; read != write; ++read) {
        const AudioUnitParameterEvent &e = m_events[read % kEventCapacity];
        const ParameterSlot slot = parameterSlot(e.parameter, e.scope, e.element);
        if (!slot.value)
            continue;
        if (e.eventType == ParameterEventType::Ramped && e.values.ramp.durationInFrames > 0) {
            // A new ramp of the same parameter replaces the old one.
            uint32_t i = 0;
            while (i < m_rampCount && m_ramps[i].slot.value != slot.value)
                ++i;
            if (i == m_rampCount) {
                if (m_rampCount == kMaxRamps)
                    continue;
                ++m_rampCount;
            }
            m_ramps[i] = Ramp{slot,
                              e.parameter,
                              e.scope,
                              e.element,
                              e.values.ramp.startValue,
                              e.values.ramp.endValue,
                              e.values.ramp.startBufferOffset,
                              e.values.ramp.durationInFrames,
                              0};
        } else {
            const float v =
                e.eventType == ParameterEventType::Ramped ? e.values.ramp.endValue : e.values.immediate.value;
            if (std::isfinite(v)) {
                slot.value->store(std::clamp(v, slot.minimum, slot.maximum), std::memory_order_relaxed);
                parameterChanged(e.parameter, e.scope, e.element);
            }
        }
    }
    // Published after the entries have been copied out; from then on scheduleParameters() may
    // overwrite them.
    m_eventRead.store(read, std::memory_order_release);
}

AudioStatus AudioUnit::initialize()
{
    if (m_initialized)
        return AudioError::None;
    // Buffers come first so that doInitialize() can use them. The flag is set last, so a failed
    // hook leaves the unit uninitialized and the call can be repeated.
    allocateBuffers();
    const AudioStatus st = doInitialize();
    if (st != AudioError::None)
        return st;
    m_initialized = true;
    return AudioError::None;
}

AudioStatus AudioUnit::uninitialize()
{
    if (!m_initialized)
        return AudioError::None;
    doUninitialize();
    m_initialized = false;
    // Active ramps are dropped where they stand, and moving the read counter up to the write
    // counter discards waiting events. Both belong to the render thread, so rendering must have
    // stopped.
    m_rampCount = 0;
    m_eventRead.store(m_eventWrite.load());
    return AudioError::None;
}

// The base keeps no signal history; units with delay lines or converters override this.
AudioStatus AudioUnit::reset(AudioScope, uint32_t)
{
    return AudioError::None;
}

bool AudioUnit::inputIsConnected(uint32_t bus) const
{
    return bus < m_inputs.size() && (m_inputs[bus].callback.proc || m_inputs[bus].connection.source);
}

// Delivers input in memory the bus owns. `out` points at the bus's list, which the next pull of
// the same bus overwrites.
AudioStatus AudioUnit::pullInput(uint32_t bus, AudioRenderFlags *flags, const AudioTimeStamp *timeStamp,
                                 uint32_t frames, AudioBufferList *&out)
{
    if (!PF_ASSERT(bus < m_inputs.size(), "pullInput: input %u out of range for %u inputs", bus,
                   uint32_t(m_inputs.size())))
        return AudioError::InvalidElement;
    // The layout below would otherwise reach past memory sized for m_maxFrames.
    if (!PF_ASSERT(frames <= m_maxFrames, "pullInput: %u frames exceed the %u the input buffers were made for", frames,
                   m_maxFrames))
        return AudioError::TooManyFramesToProcess;
    Input &in = m_inputs[bus];
    // Reset byte sizes each time: a callback may have shortened them.
    layoutBuffers(in.format, in.memory.data(), frames, &in.list);
    out = &in.list;
    AudioRenderFlags local = 0;
    if (!flags)
        flags = &local;
    if (in.callback.proc)
        return in.callback.proc(in.callback.reference, flags, timeStamp, bus, frames, &in.list);
    // The source's render() runs its own renderBus(), which may pull its inputs in turn; this is
    // how a request travels up the chain.
    if (in.connection.source)
        return in.connection.source->render(flags, timeStamp, in.connection.sourceOutput, frames, &in.list);
    return AudioError::NoConnection;
}

// Avoids a copy for units that work in place. The bus's own memory isn't used, so there is no
// frame check against it, and the caller must set the byte sizes.
AudioStatus AudioUnit::pullInputInto(uint32_t bus, AudioRenderFlags *flags, const AudioTimeStamp *timeStamp,
                                     uint32_t frames, AudioBufferList *data)
{
    if (!PF_ASSERT(bus < m_inputs.size(), "pullInputInto: input %u out of range for %u inputs", bus,
                   uint32_t(m_inputs.size())))
        return AudioError::InvalidElement;
    Input &in = m_inputs[bus];
    AudioRenderFlags local = 0;
    if (!flags)
        flags = &local;
    if (in.callback.proc)
        return in.callback.proc(in.callback.reference, flags, timeStamp, bus, frames, data);
    if (in.connection.source)
        return in.connection.source->render(flags, timeStamp, in.connection.sourceOutput, frames, data);
    return AudioError::NoConnection;
}

AudioStatus AudioUnit::render(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                              AudioBufferList *data)
{
    if (!m_initialized)
        return AudioError::Uninitialized;
    if (!data)
        return AudioError::Param;
    if (frames > m_maxFrames)
        return AudioError::TooManyFramesToProcess;
    if (!PF_ASSERT(bus < m_outputFormats.size(), "render: output %u out of range for %u outputs", bus,
                   uint32_t(m_outputFormats.size())))
        return AudioError::InvalidElement;
    // One missing pointer is enough to lay out the whole list again, which also replaces any
    // pointers the caller did supply.
    bool needOwn = data->count == 0;
    for (uint32_t i = 0; i < data->count && !needOwn; ++i)
        needOwn = data->buffers[i].data == nullptr;
    if (needOwn)
        layoutBuffers(m_outputFormats[bus], m_outputMemory.data(), frames, data);

    // Has to come before the m_rampCount test below, so that a ramp queued since the last call is
    // rendered in slices at once.
    applyScheduledEvents(frames, 0);
    AudioRenderFlags local = 0;
    if (!flags)
        flags = &local;
    // renderBus() thus gets a valid time stamp even when the caller passed none.
    AudioTimeStamp ts;
    if (timeStamp)
        ts = *timeStamp;
    const AudioStatus st =
        m_rampCount ? renderWithRamps(flags, &ts, bus, frames, data) : renderBus(flags, &ts, bus, frames, data);
    // NoDataYet is returned but not remembered as an error. A success doesn't clear the stored
    // status, so it keeps the latest real failure.
    if (st != AudioError::None && st != AudioError::NoDataYet)
        m_lastRenderError = st;
    return st;
}

// Renders in slices, moving each active ramp before its slice. The unit sees several short calls
// instead of one: 100 frames become 32, 32, 32 and 4.
AudioStatus AudioUnit::renderWithRamps(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus,
                                       uint32_t frames, AudioBufferList *data)
{
    const StreamDescription &fmt = m_outputFormats[bus];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min(kRampSlice, frames - done);
        for (uint32_t i = 0; i < m_rampCount;) {
            Ramp &r = m_ramps[i];
            // The ramp waits while the slice ends at or before its start. Starts are rounded down
            // to a slice: an offset of 40 skips frames 0 to 31 and begins with the slice at 32.
            if (done + n <= r.startOffset) {
                ++i;
                continue;
            }
            const float t = std::min(1.0f, float(r.elapsed) / float(r.duration));
            const float v = r.start + (r.end - r.start) * t;
            r.slot.value->store(std::clamp(v, r.slot.minimum, r.slot.maximum), std::memory_order_relaxed);
            parameterChanged(r.id, r.scope, r.element);
            r.elapsed += n;
            if (t >= 1.0f) {
                // The last ramp fills the gap, so i stays put to let the moved one be handled for
                // this slice too.
                m_ramps[i] = m_ramps[--m_rampCount];
                continue;
            }
            // A ramp that ends within this slice takes its end value now. Going from 0 to 1 over
            // 128 frames, four slices render at 0, 0.25, 0.5 and 1.
            if (r.elapsed >= r.duration) {
                r.slot.value->store(std::clamp(r.end, r.slot.minimum, r.slot.maximum), std::memory_order_relaxed);
                parameterChanged(r.id, r.scope, r.element);
                m_ramps[i] = m_ramps[--m_rampCount];
                continue;
            }
            ++i;
        }
        AudioBufferList part;
        part.count = data->count;
        for (uint32_t b = 0; b < data->count; ++b) {
            const uint32_t bpf = fmt.bytesPerFrame;
            // Points into the caller's buffers without copying: with 4 bytes per frame, the slice
            // at frame 64 starts 256 bytes in. The data must therefore be in the bus's output
            // format.
            part.buffers[b] = AudioBuffer{data->buffers[b].channels, n * bpf,
                                          static_cast<uint8_t *>(data->buffers[b].data) + size_t(done) * bpf};
        }
        AudioTimeStamp ts = *timeStamp;
        // Advanced per slice so that sources pulled by renderBus() see continuous time.
        ts.sampleTime += done;
        const AudioStatus st = renderBus(flags, &ts, bus, n, &part);
        if (st != AudioError::None)
            return st;
        done += n;
    }
    // Offsets count from the start of the render call that took the event.
    for (uint32_t i = 0; i < m_rampCount; ++i)
        m_ramps[i].startOffset = m_ramps[i].startOffset > frames ? m_ramps[i].startOffset - frames : 0;
    return AudioError::None;
}

} // namespace pf
