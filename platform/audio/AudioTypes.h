#pragma once
#include "AudioDefaults.h"

// Plain value types shared by the unit graph, the devices and the rings.
// Everything here is trivially copyable so it can cross into render code.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pf {

// 32-bit signed result of every audio call; 0 is success. Many values are
// four-character codes so that a log line can print them as letters.
using AudioStatus = int32_t;

constexpr uint32_t fourCharCode(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

namespace AudioError {
constexpr AudioStatus None = 0;
constexpr AudioStatus NoDataYet = -2; // a render source has nothing yet
constexpr AudioStatus Param = -50;
constexpr AudioStatus ComponentNotFound = -2005;
constexpr AudioStatus InvalidProperty = -10879;
constexpr AudioStatus InvalidParameter = -10878;
constexpr AudioStatus InvalidElement = -10877;
constexpr AudioStatus NoConnection = -10876;
constexpr AudioStatus FailedInitialization = -10875;
constexpr AudioStatus TooManyFramesToProcess = -10874;
constexpr AudioStatus FormatNotSupported = -10868;
constexpr AudioStatus Uninitialized = -10867;
constexpr AudioStatus InvalidScope = -10866;
constexpr AudioStatus PropertyNotWritable = -10865;
constexpr AudioStatus InvalidAudioUnit = -10864;
constexpr AudioStatus CannotDoInCurrentContext = -10863;
constexpr AudioStatus GraphOutputNode = -10862;
constexpr AudioStatus InvalidConnection = -10861;
constexpr AudioStatus NodeNotFound = -10860;
constexpr AudioStatus InvalidPropertyValue = -10851;
constexpr AudioStatus Initialized = -10849;
// Device layer
constexpr AudioStatus HardwareNotRunning = AudioStatus(fourCharCode("stop"));
constexpr AudioStatus HardwareUnspecified = AudioStatus(fourCharCode("what"));
constexpr AudioStatus HardwareUnknownProperty = AudioStatus(fourCharCode("who?"));
constexpr AudioStatus HardwareBadPropertySize = AudioStatus(fourCharCode("!siz"));
constexpr AudioStatus HardwareIllegalOperation = AudioStatus(fourCharCode("nope"));
constexpr AudioStatus HardwareBadObject = AudioStatus(fourCharCode("!obj"));
constexpr AudioStatus HardwareBadDevice = AudioStatus(fourCharCode("!dev"));
constexpr AudioStatus HardwareUnsupportedOperation = AudioStatus(fourCharCode("unop"));
} // namespace AudioError

// ---- Stream description (40 bytes) --------------------------------------

constexpr uint32_t kLinearPCMFormat = fourCharCode("lpcm");

namespace FormatFlag {
constexpr uint32_t Float = 1u << 0;
constexpr uint32_t BigEndian = 1u << 1;
constexpr uint32_t SignedInteger = 1u << 2;
constexpr uint32_t Packed = 1u << 3;
constexpr uint32_t AlignedHigh = 1u << 4;
constexpr uint32_t NonInterleaved = 1u << 5;
} // namespace FormatFlag

struct StreamDescription {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0; // per channel buffer when non-interleaved
    uint32_t channels = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;

    bool operator==(const StreamDescription &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
    bool isNonInterleaved() const { return formatFlags & FormatFlag::NonInterleaved; }
    bool isFloat() const { return formatFlags & FormatFlag::Float; }
    // Buffers a list in this format holds, and channels per buffer.
    uint32_t bufferCount() const { return isNonInterleaved() ? channels : 1; }
    uint32_t channelsPerBuffer() const { return isNonInterleaved() ? 1 : channels; }

    // Linear PCM, one frame per packet; bytesPerSample 4 with float, 2 or 4 with integers.
    static StreamDescription linearPCM(double rate, uint32_t channels, uint32_t bytesPerSample, uint32_t flags);
    static StreamDescription floatNonInterleaved(double rate, uint32_t channels);
    static StreamDescription floatInterleaved(double rate, uint32_t channels);
    static StreamDescription int16Interleaved(double rate, uint32_t channels);
    // Float, non-interleaved, at the default rate and channel count.
    static StreamDescription defaultFormat() { return floatNonInterleaved(kDefaultSampleRate, kDefaultChannelCount); }
};
static_assert(sizeof(StreamDescription) == 40);

inline StreamDescription StreamDescription::linearPCM(double rate, uint32_t ch, uint32_t bytes, uint32_t flags)
{
    StreamDescription d;
    d.sampleRate = rate;
    d.formatId = kLinearPCMFormat;
    d.formatFlags = flags;
    d.framesPerPacket = 1;
    d.channels = ch;
    d.bitsPerChannel = bytes * 8;
    d.bytesPerFrame = (flags & FormatFlag::NonInterleaved) ? bytes : bytes * ch;
    d.bytesPerPacket = d.bytesPerFrame;
    return d;
}
inline StreamDescription StreamDescription::floatNonInterleaved(double rate, uint32_t ch)
{
    return linearPCM(rate, ch, 4, FormatFlag::Float | FormatFlag::Packed | FormatFlag::NonInterleaved);
}
inline StreamDescription StreamDescription::floatInterleaved(double rate, uint32_t ch)
{
    return linearPCM(rate, ch, 4, FormatFlag::Float | FormatFlag::Packed);
}
inline StreamDescription StreamDescription::int16Interleaved(double rate, uint32_t ch)
{
    return linearPCM(rate, ch, 2, FormatFlag::SignedInteger | FormatFlag::Packed);
}

// ---- Buffer lists ---------------------------------------------------------

struct AudioBuffer {
    uint32_t channels = 0; // interleaved channels in this buffer
    uint32_t byteSize = 0;
    void *data = nullptr;
};

// A fixed number of buffer slots, so a list lives on the stack or inside a
// unit and never allocates while rendering.
struct AudioBufferList {
    static constexpr uint32_t kCapacity = 8;
    uint32_t count = 0;
    AudioBuffer buffers[kCapacity];

    float *channel(uint32_t i) const { return i < count ? static_cast<float *>(buffers[i].data) : nullptr; }
    // Zeroes every buffer whole.
    void zero() const
    {
        for (uint32_t i = 0; i < count; ++i)
            if (buffers[i].data)
                std::memset(buffers[i].data, 0, buffers[i].byteSize);
    }
};

// ---- Time stamps, render flags, callbacks ---------------------------------

namespace TimeStampFlag {
constexpr uint32_t SampleTimeValid = 1u << 0;
constexpr uint32_t HostTimeValid = 1u << 1;
constexpr uint32_t RateScalarValid = 1u << 2;
} // namespace TimeStampFlag

struct AudioTimeStamp {
    double sampleTime = 0;
    uint64_t hostTime = 0; // steady-clock nanoseconds
    double rateScalar = 0;
    uint64_t wordClock = 0;
    uint32_t markerFlags = 0; // free word the producers of blocks use for their own flags
    uint32_t flags = 0;       // which of the fields above are valid
};

using AudioRenderFlags = uint32_t;
namespace RenderFlag {
constexpr uint32_t PreRender = 1u << 2;
constexpr uint32_t PostRender = 1u << 3;
constexpr uint32_t OutputIsSilence = 1u << 4;
constexpr uint32_t PostRenderError = 1u << 8;
} // namespace RenderFlag

using AudioRenderCallback = AudioStatus (*)(void *reference, AudioRenderFlags *flags, const AudioTimeStamp *timeStamp,
                                            uint32_t bus, uint32_t frames, AudioBufferList *data);

struct RenderCallbackInfo {
    AudioRenderCallback proc = nullptr;
    void *reference = nullptr;
};

// ---- Components, scopes, properties, parameters ---------------------------

struct ComponentDescription {
    uint32_t type = 0;
    uint32_t subType = 0;
    uint32_t manufacturer = 0;
    uint32_t flags = 0;
    uint32_t flagsMask = 0;
    bool operator==(const ComponentDescription &o) const
    {
        return type == o.type && subType == o.subType && manufacturer == o.manufacturer;
    }
};

namespace ComponentType {
constexpr uint32_t Output = fourCharCode("auou");
constexpr uint32_t Mixer = fourCharCode("aumx");
constexpr uint32_t FormatConverter = fourCharCode("aufc");
constexpr uint32_t Effect = fourCharCode("aufx");
} // namespace ComponentType
namespace ComponentSubType {
constexpr uint32_t DeviceOutput = fourCharCode("ahal");
constexpr uint32_t GenericOutput = fourCharCode("genr");
constexpr uint32_t MultiChannelMixer = fourCharCode("mcmx");
constexpr uint32_t Converter = fourCharCode("conv");
constexpr uint32_t NBandEqualizer = fourCharCode("nbeq");
constexpr uint32_t Distortion = fourCharCode("dist");
} // namespace ComponentSubType
constexpr uint32_t kSystemManufacturer = fourCharCode("appl");

using AudioScope = uint32_t;
namespace Scope {
constexpr AudioScope Global = 0;
constexpr AudioScope Input = 1;
constexpr AudioScope Output = 2;
} // namespace Scope

using AudioPropertyId = uint32_t;
namespace UnitProperty {
constexpr AudioPropertyId MakeConnection = 1;         // UnitConnection, input scope
constexpr AudioPropertyId SampleRate = 2;             // double
constexpr AudioPropertyId StreamFormat = 8;           // StreamDescription
constexpr AudioPropertyId ElementCount = 11;          // uint32
constexpr AudioPropertyId Latency = 12;               // double seconds
constexpr AudioPropertyId MaximumFramesPerSlice = 14; // uint32
constexpr AudioPropertyId LastRenderError = 22;       // AudioStatus
constexpr AudioPropertyId SetRenderCallback = 23;     // RenderCallbackInfo, input scope
constexpr AudioPropertyId CurrentDevice = 2000;       // uint32 device id
constexpr AudioPropertyId EnableIO = 2003;            // uint32
constexpr AudioPropertyId HasIO = 2006;               // uint32
constexpr AudioPropertyId SetInputCallback = 2005;    // RenderCallbackInfo
constexpr AudioPropertyId NumberOfBands = 2200;       // uint32, equalizer
constexpr AudioPropertyId MaxNumberOfBands = 2201;    // uint32, equalizer
} // namespace UnitProperty

class AudioUnit;
struct UnitConnection {
    AudioUnit *source = nullptr;
    uint32_t sourceOutput = 0;
    uint32_t destinationInput = 0;
};

using AudioParameterId = uint32_t;
namespace MixerParameter {
constexpr AudioParameterId Volume = 0; // input or output scope, linear gain
constexpr AudioParameterId Enable = 1; // input scope, 0 or 1
constexpr AudioParameterId Pan = 2;    // input scope, -1 .. +1
} // namespace MixerParameter
namespace EqualizerParameter {
constexpr AudioParameterId GlobalGain = 0;    // dB
constexpr AudioParameterId BypassBand = 1000; // + band
constexpr AudioParameterId FilterType = 2000; // + band
constexpr AudioParameterId Frequency = 3000;  // + band, Hz
constexpr AudioParameterId Gain = 4000;       // + band, dB
constexpr AudioParameterId Bandwidth = 5000;  // + band, octaves (or resonance)
} // namespace EqualizerParameter
namespace EqualizerFilterType {
constexpr int Parametric = 0, ButterworthLowPass = 1, ButterworthHighPass = 2, ResonantLowPass = 3,
              ResonantHighPass = 4, BandPass = 5, BandStop = 6, LowShelf = 7, HighShelf = 8, ResonantLowShelf = 9,
              ResonantHighShelf = 10;
} // namespace EqualizerFilterType

namespace ParameterEventType {
constexpr uint32_t Immediate = 1;
constexpr uint32_t Ramped = 2;
} // namespace ParameterEventType

// A parameter change for a unit, now or over a span of frames (32 bytes).
struct AudioUnitParameterEvent {
    AudioScope scope = 0;
    uint32_t element = 0;
    AudioParameterId parameter = 0;
    uint32_t eventType = 0;
    union {
        struct {
            uint32_t startBufferOffset;
            uint32_t durationInFrames;
            float startValue;
            float endValue;
        } ramp;
        struct {
            uint32_t bufferOffset;
            float value;
        } immediate;
    } values{};
};
static_assert(sizeof(AudioUnitParameterEvent) == 32);

} // namespace pf
