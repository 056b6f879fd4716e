#pragma once
// The system's audio devices as objects with properties, the way device
// menus and the player ask for them: each property is read, written or
// listened to by selector, scope and element (four-character codes).
//
// Devices come from PortAudio, plus a null output that is always there (it
// consumes audio at real-time pace on its own thread) and a null input
// (silence) when PortAudio offers no input. A background thread watches the
// system's card list about every 1.5 s; PortAudio is enumerated again only
// while no stream is open (otherwise when the last stream closes or a device
// is chosen). Listeners run on the thread of their context object (the main
// thread by default), never on an audio thread.
//
// Properties Linux has no equivalent for: data sources are absent (has =
// false), volume scalars cannot be read (so callers fall back to 1.0), the
// safety offset reads 0.
#include "AudioTypes.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {

using AudioObjectId = uint32_t;
constexpr AudioObjectId kAudioSystemObject = 1;
constexpr AudioObjectId kAudioNoDevice = 0;

struct AudioPropertyAddress {
    uint32_t selector = 0;
    uint32_t scope = 0;
    uint32_t element = 0;
};

namespace HardwareScope {
constexpr uint32_t Global = fourCharCode("glob");
constexpr uint32_t Input = fourCharCode("inpt");
constexpr uint32_t Output = fourCharCode("outp");
constexpr uint32_t PlayThrough = fourCharCode("ptru");
} // namespace HardwareScope
constexpr uint32_t kMasterElement = 0;

// Value types: uint32 unless noted. Strings are QString values (the data
// pointer points at a QString; the size is sizeof(QString)).
namespace HardwareProperty {
constexpr uint32_t Devices = fourCharCode("dev#"); // AudioObjectId[]
constexpr uint32_t DefaultOutputDevice = fourCharCode("dOut");
constexpr uint32_t DefaultInputDevice = fourCharCode("dIn ");
constexpr uint32_t DeviceUID = fourCharCode("uid ");           // QString
constexpr uint32_t Name = fourCharCode("lnam");                // QString
constexpr uint32_t Manufacturer = fourCharCode("lmak");        // QString
constexpr uint32_t StreamConfiguration = fourCharCode("slay"); // AudioBufferList (channels per stream)
constexpr uint32_t BufferFrameSize = fourCharCode("fsiz");
constexpr uint32_t BufferFrameSizeRange = fourCharCode("fsz#");        // double[2]
constexpr uint32_t BufferSize = fourCharCode("bsiz");                  // bytes, for listening
constexpr uint32_t Latency = fourCharCode("ltnc");                     // frames
constexpr uint32_t SafetyOffset = fourCharCode("saft");                // frames
constexpr uint32_t StreamFormat = fourCharCode("sfmt");                // StreamDescription
constexpr uint32_t NominalSampleRate = fourCharCode("nsrt");           // double
constexpr uint32_t AvailableNominalSampleRates = fourCharCode("nsr#"); // double[2] per range
constexpr uint32_t DataSource = fourCharCode("ssrc");                  // the current source's id
constexpr uint32_t DataSources = fourCharCode("ssc#");                 // uint32 ids
constexpr uint32_t DataSourceNameForID = fourCharCode("lscn");         // DataSourceNameTranslation
constexpr uint32_t VolumeScalar = fourCharCode("volm");                // float
constexpr uint32_t PreferredChannelsForStereo = fourCharCode("dch2");
constexpr uint32_t DeviceHasChanged = fourCharCode("diff");
constexpr uint32_t DeviceIsAlive = fourCharCode("livn");
constexpr uint32_t DeviceIsRunning = fourCharCode("goin");
} // namespace HardwareProperty

// What the device units need to open a stream.
// The id goes in, the source's name comes out.
struct DataSourceNameTranslation {
    uint32_t id = 0;
    QString name;
};

// One of the inputs or outputs a device can switch between.
struct AudioDataSource {
    uint32_t id = 0;
    QString name;
};

struct AudioDeviceInfo {
    AudioObjectId id = kAudioNoDevice;
    QString uid;
    QString name;
    QString manufacturer;
    QString hostApi;
    int portAudioIndex = -1; // -1: a null device
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 0;
    double sampleRate = kDefaultSampleRate;
    std::vector<double> sampleRates;
    uint32_t bufferFrames = 512;
    double bufferMin = 64, bufferMax = 4096;
    uint32_t inputLatencyFrames = 0;
    uint32_t outputLatencyFrames = 0;
    // The device's own figure for output that need not be heard at once.
    uint32_t outputSafeLatencyFrames = 0;
    // The system's devices offer none here (the sound server routes ports
    // itself); a virtual device may, and then answers and switches them.
    std::vector<AudioDataSource> dataSources;
    uint32_t dataSource = 0;
    bool isNull() const { return portAudioIndex < 0; }
};

class AudioHardware {
public:
    static AudioHardware &shared();
    // Whether the sound libraries' own messages (ALSA's and JACK's probing of
    // devices and servers) reach standard error; off unless asked for.
    static void setSoundLibraryMessagesShown(bool shown);

    bool hasProperty(AudioObjectId object, const AudioPropertyAddress &address);
    AudioStatus getPropertyDataSize(AudioObjectId object, const AudioPropertyAddress &address, uint32_t *size);
    AudioStatus getPropertyData(AudioObjectId object, const AudioPropertyAddress &address, uint32_t *size, void *data);
    AudioStatus setPropertyData(AudioObjectId object, const AudioPropertyAddress &address, uint32_t size,
                                const void *data);
    bool isPropertySettable(AudioObjectId object, const AudioPropertyAddress &address);

    using ListenerId = uint64_t;
    // The block runs on `context`'s thread (the application's main thread when
    // null) and not at all once the context is gone or the listener removed.
    ListenerId addListener(AudioObjectId object, const AudioPropertyAddress &address, std::function<void()> block,
                           QObject *context = nullptr);
    void removeListener(ListenerId id);

    // Snapshot of a device (for the units); false for an unknown id.
    bool deviceInfo(AudioObjectId device, AudioDeviceInfo *info);
    std::vector<AudioObjectId> devices();
    AudioObjectId defaultDevice(bool input);

    // Streams in use keep PortAudio from being enumerated again.
    void streamOpened();
    void streamClosed();
    // Enumerates again now if the card list changed (or `force`) and no stream
    // is open; answers whether it did.
    bool refresh(bool force = false);
    // How many times the device list was built (tests watch it).
    uint64_t enumerationCount() const;
    // Watching: interval (default 1500 ms) and the file to watch (tests).
    void setWatch(int intervalMs, const QString &cardListPath);

    // Devices that exist only in this process: they stand beside the system's
    // devices, play and capture like the null devices (silence in, audio
    // consumed at real-time pace), and let tests and tools plug, unplug and
    // make default without hardware. Adding, removing and choosing a default
    // announce exactly as a change of the system's cards does. A device added
    // again under the same UID gets its old id back. `info.id` is ignored.
    AudioObjectId addVirtualDevice(const AudioDeviceInfo &info);
    void removeVirtualDevice(AudioObjectId device);
    // Makes a listed device the default of its direction until cleared with
    // kAudioNoDevice or the device leaves.
    void setVirtualDefaultDevice(bool input, AudioObjectId device);

    // Serialises the PortAudio calls of control threads (open, close, start).
    std::recursive_mutex &portAudioLock();

    ~AudioHardware();

private:
    AudioHardware();
    // The rates a device takes: its own list, else those PortAudio accepts.
    std::vector<double> availableSampleRates(AudioObjectId object, const AudioDeviceInfo &dev, uint32_t channels);
    AudioStatus setDataSource(AudioObjectId object, uint32_t size, const void *data);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pf
