/*
 * Keeps the process's list of audio devices, answers property queries about them and tells
 * listeners what changed. rebuild() restarts PortAudio to read the system's devices, publish()
 * joins them with the virtual ones and swaps in the new list, and notify() then queues the
 * listeners' blocks. A watcher thread polls a card list file and rebuilds when it changes, but
 * waits while a stream is open, because restarting PortAudio would end it. Where paLock and the
 * state lock are held together, paLock is taken first, and listeners are called with the state
 * lock released.
 */
#include "AudioHardware.h"
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <algorithm>
#include <alsa/asoundlib.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <jack/jack.h>
#include <map>
#include <portaudio.h>
#include <thread>

namespace pf {

namespace {
// The null devices have fixed ids below the counter's start at 16, so an id handed out later
// cannot clash with them. Virtual devices draw from that same counter.
constexpr AudioObjectId kNullOutputId = 2;
constexpr AudioObjectId kNullInputId = 3;
constexpr AudioObjectId kFirstPortAudioId = 16;
// The least a device's buffer holds while only the song plays. A sound
// server reached through ALSA's plugin that runs dry restarts the stream,
// which is heard as a second or two of silence; the plugin's own thread is
// an ordinary one, so this is what rides out a loaded machine's delays.
constexpr double kSafeOutputLatencySeconds = 0.25;
// Tried in this order by availableSampleRates(), so a probed answer comes out in ascending order.
const double kProbeRates[] = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// notify() works on copies of this record. They share one alive flag, so clearing it in
// removeListener() also silences calls already queued. hasContext is kept apart from the QPointer
// because the pointer turns null when its object dies, and the listener would then look like one
// added without a context.
struct Listener {
    AudioHardware::ListenerId id;
    AudioObjectId object;
    AudioPropertyAddress address;
    std::function<void()> block;
    QPointer<QObject> context;
    bool hasContext;
    std::shared_ptr<std::atomic<bool>> alive;
};

// Atomic because the watcher thread reads it while another thread may set it. A change takes
// effect at the next enumeration.
std::atomic<bool> g_soundLibraryMessagesShown{false};

void alsaQuiet(const char *, int, const char *, int, const char *, ...) {}
void jackQuiet(const char *) {}

// Every probe of the sound libraries writes lines about plugins, cards and
// servers that are not there, which read like faults; they are left out
// unless asked for. Set before each probe: a library may be loaded by it.
void quietSoundLibraries()
{
    // A null handler gives ALSA its own error printing back.
    if (g_soundLibraryMessagesShown) {
        snd_lib_error_set_handler(nullptr);
        return;
    }
    snd_lib_error_set_handler(&alsaQuiet);
    jack_set_error_function(&jackQuiet);
    jack_set_info_function(&jackQuiet);
}

// Compares what publish() reports as a changed device. Name and latencies are left out, so a
// change in those reaches the list without a notification.
bool sameDevice(const AudioDeviceInfo &a, const AudioDeviceInfo &b)
{
    return a.uid == b.uid && a.inputChannels == b.inputChannels && a.outputChannels == b.outputChannels &&
           a.sampleRate == b.sampleRate;
}

// Answers a property of fixed size. Null data asks for the size alone; a buffer that is too small
// is refused and *size keeps its value. The value is assigned, not constructed, so for a class
// type such as a string, data must already point to a live object.
template <typename T> AudioStatus answer(const T &value, uint32_t *size, void *data)
{
    if (!size)
        return AudioError::Param;
    if (data) {
        if (*size < sizeof(T))
            return AudioError::HardwareBadPropertySize;
        *static_cast<T *>(data) = value;
    }
    *size = sizeof(T);
    return AudioError::None;
}

// An array property: its byte size, or as many whole items as fit in
// `*size` bytes, each written by `put` (item index, destination).
template <typename Item, typename Put> AudioStatus answerArray(size_t count, uint32_t *size, void *data, Put &&put)
{
    if (!data) {
        *size = uint32_t(count * sizeof(Item));
        return AudioError::None;
    }
    // A short buffer is no error here, unlike in answer(): with 4-byte items and 10 bytes, 10 / 4
    // gives 2 items and *size comes back as 8. A buffer larger than needed is cut to the item
    // count.
    const uint32_t n = std::min<uint32_t>(*size / sizeof(Item), uint32_t(count));
    for (uint32_t i = 0; i < n; ++i)
        put(i, static_cast<Item *>(data) + i);
    *size = n * uint32_t(sizeof(Item));
    return AudioError::None;
}
} // namespace

// paLock covers the PortAudio calls and the id table, state covers the published list, defaults,
// rates and listeners, and watchLock covers what the watcher waits on and compares.
struct AudioHardware::Private {
    // Recursive, so a thread that took it through portAudioLock() can still call methods here that
    // lock it again.
    std::recursive_mutex paLock;
    bool paInitialized = false;

    std::mutex state;
    std::vector<AudioDeviceInfo> devices;
    AudioObjectId defaultOutput = kNullOutputId;
    AudioObjectId defaultInput = kNullInputId;
    // Entries are not removed, so a device that goes away and comes back under the same UID gets
    // its old id, and ids kept by callers still mean the same device.
    std::map<QString, AudioObjectId> idForUid;
    AudioObjectId nextId = kFirstPortAudioId;
    // Filled by availableSampleRates() and emptied by publish().
    std::map<AudioObjectId, std::vector<double>> probedRates;
    // What PortAudio offered at the last enumeration, and the process's own
    // devices; `devices` is both together (paLock guards these).
    std::vector<AudioDeviceInfo> systemDevices;
    AudioObjectId systemDefaultOutput = kNullOutputId;
    AudioObjectId systemDefaultInput = kNullInputId;
    std::vector<AudioDeviceInfo> virtualDevices;
    AudioObjectId virtualDefaultOutput = kAudioNoDevice;
    AudioObjectId virtualDefaultInput = kAudioNoDevice;

    std::vector<Listener> listeners;
    ListenerId nextListener = 1;

    // Streams open in the whole process. While it is above zero, rebuild() does not touch
    // PortAudio.
    std::atomic<int> openStreams{0};
    std::atomic<uint64_t> enumerations{0};
    // An enumeration is owed: it was put off because of an open stream, or the card list changed.
    std::atomic<bool> pending{false};

    std::thread watcher;
    std::mutex watchLock;
    std::condition_variable watchWake;
    bool stopping = false;
    // Part of the watcher's wait condition; it ends the wait before the interval is over.
    bool wakeForRefresh = false;
    int intervalMs = 1500;
    QString cardListPath = QStringLiteral("/proc/asound/cards");
    QByteArray lastCardList;

    // Locks watchLock itself to copy the path, so it must be called without that lock, which is
    // not recursive. The file is read after the lock is released.
    QByteArray readCardList()
    {
        QString path;
        {
            std::lock_guard<std::mutex> l(watchLock);
            path = cardListPath;
        }
        QFile f(path);
        // A marker instead of empty bytes, so a file that cannot be opened differs from one that
        // is empty, and its coming or going counts as a change.
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<none>");
        // At most 64 KiB is compared; a change beyond that would go unseen.
        return f.read(65536);
    }

    AudioDeviceInfo nullOutput() const
    {
        AudioDeviceInfo n;
        n.id = kNullOutputId;
        n.uid = QStringLiteral("PractyxNullOutput");
        n.name = QStringLiteral("Null Output");
        n.manufacturer = QStringLiteral("Practyx");
        n.hostApi = QStringLiteral("null");
        n.outputChannels = kDefaultChannelCount;
        n.sampleRate = kDefaultSampleRate;
        // A filled list makes availableSampleRates() answer from here, so PortAudio is not asked
        // about a device it does not know.
        n.sampleRates = {22050, 32000, 44100, 48000, 88200, 96000};
        n.bufferFrames = 512;
        n.bufferMin = 32;
        n.bufferMax = 8192;
        return n;
    }

    AudioDeviceInfo nullInput() const
    {
        // Takes rates and buffer limits from the null output, then swaps the direction: no
        // outputs, two inputs.
        AudioDeviceInfo n = nullOutput();
        n.id = kNullInputId;
        n.uid = QStringLiteral("PractyxNullInput");
        n.name = QStringLiteral("Null Input");
        n.outputChannels = 0;
        n.inputChannels = 2;
        return n;
    }

    // Builds the list from PortAudio (initialising it again); paLock held.
    std::vector<AudioDeviceInfo> enumerate(AudioObjectId &defOut, AudioObjectId &defIn)
    {
        quietSoundLibraries();
        // PortAudio fixes its device list when it is initialized, so new devices appear only after
        // a restart. Pa_Terminate also closes streams that are still open, which is why rebuild()
        // checks openStreams first.
        if (paInitialized)
            Pa_Terminate();
        paInitialized = Pa_Initialize() == paNoError;
        std::vector<AudioDeviceInfo> list;
        // The null output is listed whatever PortAudio answers, so there is a default output even
        // when initialization fails and the loop below is skipped.
        list.push_back(nullOutput());
        defOut = kNullOutputId;
        defIn = kAudioNoDevice;
        bool anyInput = false;
        if (paInitialized) {
            const int count = Pa_GetDeviceCount();
            const int paDefOut = Pa_GetDefaultOutputDevice();
            const int paDefIn = Pa_GetDefaultInputDevice();
            std::map<QString, int> seen;
            for (int i = 0; i < count; ++i) {
                const PaDeviceInfo *pi = Pa_GetDeviceInfo(i);
                // An entry without channels in either direction can neither play nor record, so it
                // gets no id.
                if (!pi || (pi->maxInputChannels <= 0 && pi->maxOutputChannels <= 0))
                    continue;
                const PaHostApiInfo *api = Pa_GetHostApiInfo(pi->hostApi);
                AudioDeviceInfo d;
                d.hostApi = api ? QString::fromUtf8(api->name) : QStringLiteral("unknown");
                d.name = QString::fromUtf8(pi->name).trimmed();
                QString uid = d.hostApi + u':' + d.name;
                // Two devices may share host API and name. The first keeps the plain UID, say
                // "ALSA:USB", and the second becomes "ALSA:USB#2". The number follows PortAudio's
                // order, so the UIDs of equal devices depend on that order staying the same.
                const int n = ++seen[uid];
                if (n > 1)
                    uid += QStringLiteral("#%1").arg(n);
                d.uid = uid;
                d.portAudioIndex = i;
                // Plugins such as "null" claim hundreds of channels; nothing here uses more than 32.
                d.inputChannels = uint32_t(std::clamp(pi->maxInputChannels, 0, 32));
                d.outputChannels = uint32_t(std::clamp(pi->maxOutputChannels, 0, 32));
                d.sampleRate = pi->defaultSampleRate > 0 ? pi->defaultSampleRate : kDefaultSampleRate;
                // PortAudio gives latency in seconds; times the rate it becomes frames, so 0.01 s
                // at 48000 Hz is 480.
                d.inputLatencyFrames = uint32_t(std::lround(pi->defaultLowInputLatency * d.sampleRate));
                d.outputLatencyFrames = uint32_t(std::lround(pi->defaultLowOutputLatency * d.sampleRate));
                // The largest of three latencies. With a high latency of 0.035 s and a low one of
                // 0.009 s the floor of 0.25 s wins, which is 12000 frames at 48000 Hz.
                d.outputSafeLatencyFrames = uint32_t(std::lround(
                    std::max({pi->defaultHighOutputLatency, pi->defaultLowOutputLatency, kSafeOutputLatencySeconds}) *
                    d.sampleRate));
                auto known = idForUid.find(uid);
                if (known == idForUid.end())
                    known = idForUid.emplace(uid, nextId++).first;
                d.id = known->second;
                // PortAudio's default counts only if the device has channels in that direction;
                // otherwise the starting value stays.
                if (i == paDefOut && d.outputChannels > 0)
                    defOut = d.id;
                if (i == paDefIn && d.inputChannels > 0)
                    defIn = d.id;
                anyInput = anyInput || d.inputChannels > 0;
                list.push_back(d);
            }
        }
        // The null input is listed only when no device can record, while the null output is there
        // in any case.
        if (!anyInput)
            list.push_back(nullInput());
        // If inputs exist but PortAudio names no default, there is none, and the
        // DefaultInputDevice query answers HardwareUnspecified. The null input becomes the default
        // only when it is the sole input.
        if (defIn == kAudioNoDevice)
            defIn = anyInput ? kAudioNoDevice : kNullInputId;
        return list;
    }

    // Calls the blocks that match object, selector and scope; a Global scope on either side
    // matches any. The calls in this file leave scope at Global, so here scope excludes no
    // listener. The caller must not hold state, which is locked below and is not recursive.
    void notify(AudioObjectId object, uint32_t selector, uint32_t scope = HardwareScope::Global)
    {
        // Matches are copied under the lock and called after it is released, so a block may add or
        // remove listeners or read properties.
        std::vector<Listener> matched;
        {
            std::lock_guard<std::mutex> l(state);
            for (const Listener &li : listeners)
                if (li.object == object && li.address.selector == selector &&
                    (li.address.scope == scope || li.address.scope == HardwareScope::Global ||
                     scope == HardwareScope::Global))
                    matched.push_back(li);
        }
        for (const Listener &li : matched) {
            auto alive = li.alive;
            auto block = li.block;
            // Captures the flag and the block, not the listener, because the record may be erased
            // before the queued call runs. The flag is read at that moment.
            auto run = [alive, block] {
                if (alive->load())
                    block();
            };
            if (li.hasContext) {
                // If the context object is gone, the call is dropped rather than sent to the
                // application object.
                if (QObject *ctx = li.context.data())
                    QMetaObject::invokeMethod(ctx, run, Qt::QueuedConnection);
            } else if (QCoreApplication *app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
            } else {
                // Without an application object there is nowhere to queue, so the block runs at
                // once on the calling thread, which can be the watcher.
                run();
            }
        }
    }

    void rebuild()
    {
        {
            // Held over the check and the enumeration together, then released before publish(), so
            // paLock is not held by this method while listeners are called.
            std::lock_guard<std::recursive_mutex> pa(paLock);
            // Streams open under this lock, so this check cannot go stale.
            if (openStreams.load() != 0) {
                // Leaves the old list in place. The watcher picks this up once the last stream has
                // closed.
                pending = true;
                return;
            }
            systemDevices = enumerate(systemDefaultOutput, systemDefaultInput);
        }
        pending = false;
        ++enumerations;
        publish();
    }

    // The system's devices and the virtual ones become the list; listeners
    // hear what changed.
    void publish()
    {
        std::vector<AudioDeviceInfo> list;
        AudioObjectId defOut, defIn;
        {
            std::lock_guard<std::recursive_mutex> pa(paLock);
            list = systemDevices;
            list.insert(list.end(), virtualDevices.begin(), virtualDevices.end());
            // An override counts only while its id is in the joined list. It may also name a
            // PortAudio device. If the device is missing, the system default applies, and the
            // override takes hold again once the device is back.
            auto listed = [&](AudioObjectId id) {
                return std::any_of(list.begin(), list.end(), [&](const AudioDeviceInfo &i) { return i.id == id; });
            };
            defOut = virtualDefaultOutput != kAudioNoDevice && listed(virtualDefaultOutput) ? virtualDefaultOutput
                                                                                            : systemDefaultOutput;
            defIn = virtualDefaultInput != kAudioNoDevice && listed(virtualDefaultInput) ? virtualDefaultInput
                                                                                         : systemDefaultInput;
        }
        std::vector<AudioObjectId> changed;
        bool listChanged = false, outChanged = false, inChanged = false;
        {
            std::lock_guard<std::mutex> l(state);
            // A different size shows a removal; the loop finds new ids. Together they catch a
            // swap: going from 16, 17 to 16, 18 keeps the size, but 18 is not in the old list.
            listChanged = list.size() != devices.size();
            for (AudioDeviceInfo &d : list) {
                auto old = std::find_if(devices.begin(), devices.end(),
                                        [&](const AudioDeviceInfo &o) { return o.id == d.id; });
                if (old == devices.end()) {
                    listChanged = true;
                    continue;
                }
                // Keep buffer sizes chosen for devices that stay.
                d.bufferFrames = old->bufferFrames;
                if (!sameDevice(*old, d))
                    changed.push_back(d.id);
            }
            outChanged = defOut != defaultOutput;
            inChanged = defIn != defaultInput;
            devices = std::move(list);
            defaultOutput = defOut;
            defaultInput = defIn;
            // The rates were probed against the old list, and a device may answer differently now.
            probedRates.clear();
        }
        // The notifications start here because notify() locks state itself. By now the new list is
        // in place, so a listener that asks sees the new values.
        if (listChanged)
            notify(kAudioSystemObject, HardwareProperty::Devices);
        if (outChanged)
            notify(kAudioSystemObject, HardwareProperty::DefaultOutputDevice);
        if (inChanged)
            notify(kAudioSystemObject, HardwareProperty::DefaultInputDevice);
        // What sets a device apart besides its UID is its rate and channels,
        // that is its stream format.
        for (AudioObjectId id : changed) {
            notify(id, HardwareProperty::StreamFormat);
            notify(id, HardwareProperty::DeviceHasChanged);
        }
    }

    // Holds watchLock except while it reads the card list and rebuilds; readCardList() takes that
    // lock itself, and setWatch() or the destructor would otherwise wait for a whole enumeration.
    void watch()
    {
        std::unique_lock<std::mutex> lock(watchLock);
        while (!stopping) {
            // Wakes at the interval, on a refresh request or on shutdown. The condition is also
            // tested before waiting, so a request made while the loop was busy ends the wait at
            // once.
            watchWake.wait_for(lock, std::chrono::milliseconds(intervalMs), [&] { return stopping || wakeForRefresh; });
            if (stopping)
                break;
            const bool forced = wakeForRefresh;
            // Cleared before the work, not after it, so a request that arrives during the work is
            // kept for the next round.
            wakeForRefresh = false;
            lock.unlock();
            const QByteArray cards = readCardList();
            bool cardsChanged;
            {
                std::lock_guard<std::mutex> relock(watchLock);
                cardsChanged = cards != lastCardList;
                lastCardList = cards;
            }
            if (cardsChanged || (forced && pending))
                pending = true;
            // Tested in each round, so an owed enumeration is made up even without a wake-up call.
            // rebuild() checks the stream count again under paLock, since a stream may open in
            // between.
            if (pending && openStreams.load() == 0)
                rebuild();
            lock.lock();
        }
    }

    // Call with state held. The pointer goes into the list that publish() replaces, so
    // deviceInfo() copies the record before it unlocks.
    const AudioDeviceInfo *find(AudioObjectId id) const
    {
        for (const AudioDeviceInfo &d : devices)
            if (d.id == id)
                return &d;
        return nullptr;
    }
};

void AudioHardware::setSoundLibraryMessagesShown(bool shown)
{
    g_soundLibraryMessagesShown = shown;
}

AudioHardware &AudioHardware::shared()
{
    static AudioHardware *instance = new AudioHardware; // lives for the process
    return *instance;
}

AudioHardware::AudioHardware() : d(std::make_unique<Private>())
{
    // Read before the enumeration: a card that appears between the two makes the watcher see a
    // difference and enumerate again. The other way round, it would be missed until the next
    // change.
    d->lastCardList = d->readCardList();
    // Runs on the constructing thread before the watcher exists, so the list is filled when the
    // constructor returns.
    d->rebuild();
    d->watcher = std::thread([this] {
        // Linux takes at most 15 characters here and refuses longer names; this one has 14.
        pthread_setname_np(pthread_self(), "pf-audio-watch");
        d->watch();
    });
}

AudioHardware::~AudioHardware()
{
    {
        // Set under the lock, so the watcher cannot test the flag, miss the change and then go to
        // sleep. The thread is joined before Pa_Terminate because it may be in the middle of an
        // enumeration.
        std::lock_guard<std::mutex> l(d->watchLock);
        d->stopping = true;
    }
    d->watchWake.notify_all();
    if (d->watcher.joinable())
        d->watcher.join();
    std::lock_guard<std::recursive_mutex> pa(d->paLock);
    if (d->paInitialized)
        Pa_Terminate();
}

uint64_t AudioHardware::enumerationCount() const
{
    return d->enumerations.load();
}

// Hold this while opening a stream and until streamOpened() has been called. rebuild() tests the
// count under the same lock, and could otherwise restart PortAudio in between.
std::recursive_mutex &AudioHardware::portAudioLock()
{
    return d->paLock;
}

void AudioHardware::setWatch(int intervalMs, const QString &cardListPath)
{
    {
        std::lock_guard<std::mutex> l(d->watchLock);
        // The floor of 10 ms keeps an interval of 0 or less from turning the watcher into a busy
        // loop.
        d->intervalMs = std::max(10, intervalMs);
        d->cardListPath = cardListPath;
    }
    // Takes the new file's content as the baseline, or the switch of path would itself look like a
    // changed card. It is read between the two locked blocks because readCardList() locks
    // watchLock.
    const QByteArray now = d->readCardList();
    {
        std::lock_guard<std::mutex> l(d->watchLock);
        d->lastCardList = now;
    }
    d->watchWake.notify_all();
}

void AudioHardware::streamOpened()
{
    ++d->openStreams;
}

// The last stream to close hands an owed enumeration to the watcher, so the closing thread does
// not wait for it. Each call must pair with one streamOpened(), or the count never gets back to
// zero.
void AudioHardware::streamClosed()
{
    if (--d->openStreams == 0 && d->pending) {
        std::lock_guard<std::mutex> l(d->watchLock);
        d->wakeForRefresh = true;
        d->watchWake.notify_all();
    }
}

// Enumerates on the calling thread. Force skips the test for an owed enumeration, but not the one
// for open streams. A refusal is not remembered: pending stays as it was, so the caller has to ask
// again.
bool AudioHardware::refresh(bool force)
{
    if (d->openStreams.load() != 0)
        return false;
    if (!force && !d->pending)
        return false;
    d->rebuild();
    return true;
}

// Adds a device or, when the UID is already listed as virtual, replaces its record under the same
// id. The id and PortAudio index in info are ignored.
AudioObjectId AudioHardware::addVirtualDevice(const AudioDeviceInfo &info)
{
    AudioObjectId id;
    {
        std::lock_guard<std::recursive_mutex> pa(d->paLock);
        auto known = d->idForUid.find(info.uid);
        if (known == d->idForUid.end())
            known = d->idForUid.emplace(info.uid, d->nextId++).first;
        id = known->second;
        AudioDeviceInfo dev = info;
        dev.id = id;
        dev.portAudioIndex = -1;
        // Must not stay empty: availableSampleRates() would go on to probe PortAudio with the
        // index -1 set above.
        if (dev.sampleRates.empty())
            dev.sampleRates = {dev.sampleRate};
        auto it = std::find_if(d->virtualDevices.begin(), d->virtualDevices.end(),
                               [&](const AudioDeviceInfo &v) { return v.id == id; });
        if (it != d->virtualDevices.end())
            *it = dev;
        else
            d->virtualDevices.push_back(dev);
    }
    d->publish();
    return id;
}

// Adding the same UID later gives the old id back, but not its place as default, since the
// overrides are cleared here.
void AudioHardware::removeVirtualDevice(AudioObjectId device)
{
    {
        std::lock_guard<std::recursive_mutex> pa(d->paLock);
        std::erase_if(d->virtualDevices, [&](const AudioDeviceInfo &v) { return v.id == device; });
        if (d->virtualDefaultOutput == device)
            d->virtualDefaultOutput = kAudioNoDevice;
        if (d->virtualDefaultInput == device)
            d->virtualDefaultInput = kAudioNoDevice;
    }
    d->publish();
}

// The id is not checked here; publish() passes over one that is not listed. kAudioNoDevice gives
// the choice back to the system default.
void AudioHardware::setVirtualDefaultDevice(bool input, AudioObjectId device)
{
    {
        std::lock_guard<std::recursive_mutex> pa(d->paLock);
        (input ? d->virtualDefaultInput : d->virtualDefaultOutput) = device;
    }
    d->publish();
}

// Hands out a copy, so the caller holds no lock and sees no later change. With a null info it just
// tests whether the device exists.
bool AudioHardware::deviceInfo(AudioObjectId device, AudioDeviceInfo *info)
{
    std::lock_guard<std::mutex> l(d->state);
    const AudioDeviceInfo *found = d->find(device);
    if (!found)
        return false;
    if (info)
        *info = *found;
    return true;
}

std::vector<AudioObjectId> AudioHardware::devices()
{
    std::lock_guard<std::mutex> l(d->state);
    std::vector<AudioObjectId> ids;
    for (const AudioDeviceInfo &i : d->devices)
        ids.push_back(i.id);
    return ids;
}

// For input this can be kAudioNoDevice, when inputs exist but none is the default.
AudioObjectId AudioHardware::defaultDevice(bool input)
{
    std::lock_guard<std::mutex> l(d->state);
    return input ? d->defaultInput : d->defaultOutput;
}

// The object is not checked, so a listener may name a device that is not there. Without a context
// the block is queued to the application object. The returned id is what removeListener() needs.
AudioHardware::ListenerId AudioHardware::addListener(AudioObjectId object, const AudioPropertyAddress &address,
                                                     std::function<void()> block, QObject *context)
{
    std::lock_guard<std::mutex> l(d->state);
    const ListenerId id = d->nextListener++;
    d->listeners.push_back(Listener{id, object, address, std::move(block), QPointer<QObject>(context),
                                    context != nullptr, std::make_shared<std::atomic<bool>>(true)});
    return id;
}

void AudioHardware::removeListener(ListenerId id)
{
    std::lock_guard<std::mutex> l(d->state);
    auto it = std::find_if(d->listeners.begin(), d->listeners.end(), [&](const Listener &li) { return li.id == id; });
    if (it != d->listeners.end()) {
        // Clearing the flag stops calls that are queued but not yet run. A block already running
        // on another thread is not waited for.
        it->alive->store(false);
        d->listeners.erase(it);
    }
}

bool AudioHardware::hasProperty(AudioObjectId object, const AudioPropertyAddress &a)
{
    uint32_t size = 0;
    // DeviceHasChanged is announced but has no value to read, so the size query below would deny
    // it; existing as a device is enough.
    if (a.selector == HardwareProperty::DeviceHasChanged || a.selector == HardwareProperty::BufferSize)
        return object != kAudioSystemObject && deviceInfo(object, nullptr);
    // A property exists if its size can be had. DefaultInputDevice therefore counts as missing
    // while there is no default input, and asking for AvailableNominalSampleRates may probe the
    // device.
    return getPropertyDataSize(object, a, &size) == AudioError::None;
}

bool AudioHardware::isPropertySettable(AudioObjectId object, const AudioPropertyAddress &a)
{
    return object != kAudioSystemObject && a.selector == HardwareProperty::BufferFrameSize &&
           deviceInfo(object, nullptr);
}

AudioStatus AudioHardware::getPropertyDataSize(AudioObjectId object, const AudioPropertyAddress &a, uint32_t *size)
{
    return getPropertyData(object, a, size, nullptr);
}

// Takes the first source that has an answer: the record's own list, the rates probed earlier, or a
// new probe. The result holds at least one rate.
std::vector<double> AudioHardware::availableSampleRates(AudioObjectId object, const AudioDeviceInfo &dev,
                                                        uint32_t channels)
{
    if (!dev.sampleRates.empty())
        return dev.sampleRates;
    {
        // Released before the probe, so other queries go on meanwhile and paLock is not requested
        // while state is held. Two threads may probe the same device at once; the later result
        // replaces the earlier.
        std::lock_guard<std::mutex> l(d->state);
        auto it = d->probedRates.find(object);
        if (it != d->probedRates.end())
            return it->second;
    }
    // Asked once per device: the answer is kept until the device list changes.
    std::vector<double> rates;
    std::lock_guard<std::recursive_mutex> pa(d->paLock);
    for (double r : kProbeRates) {
        PaStreamParameters p{};
        p.device = dev.portAudioIndex;
        // Kept between 1 and 2: 0 channels are probed as 1, and 8 as 2.
        p.channelCount = int(std::min<uint32_t>(std::max<uint32_t>(channels, 1), 2));
        p.sampleFormat = paFloat32 | paNonInterleaved;
        // A device with outputs is probed for output even if it can record too; only a pure input
        // device is probed as input. If PortAudio is not initialized, no rate passes and the
        // fallback below applies.
        const bool ok =
            d->paInitialized && Pa_IsFormatSupported(dev.inputChannels && !dev.outputChannels ? &p : nullptr,
                                                     dev.outputChannels ? &p : nullptr, r) == paFormatIsSupported;
        if (ok)
            rates.push_back(r);
    }
    // With no rate confirmed, the device's default rate is offered, so callers do not get an empty
    // list.
    if (rates.empty())
        rates.push_back(dev.sampleRate);
    std::lock_guard<std::mutex> l(d->state);
    d->probedRates[object] = rates;
    return rates;
}

// Serves size queries too: null data gives the size alone. The system object answers for the list
// and the defaults; other objects are looked up as devices. The answers come from copies, so no
// lock is held while data is written.
AudioStatus AudioHardware::getPropertyData(AudioObjectId object, const AudioPropertyAddress &a, uint32_t *size,
                                           void *data)
{
    if (!size)
        return AudioError::Param;
    if (object == kAudioSystemObject) {
        switch (a.selector) {
        case HardwareProperty::Devices: {
            const std::vector<AudioObjectId> ids = devices();
            return answerArray<AudioObjectId>(ids.size(), size, data,
                                              [&](uint32_t i, AudioObjectId *out) { *out = ids[i]; });
        }
        case HardwareProperty::DefaultOutputDevice:
            return answer(defaultDevice(false), size, data);
        case HardwareProperty::DefaultInputDevice: {
            const AudioObjectId id = defaultDevice(true);
            if (id == kAudioNoDevice)
                return AudioError::HardwareUnspecified;
            return answer(id, size, data);
        }
        default:
            return AudioError::HardwareUnknownProperty;
        }
    }

    AudioDeviceInfo dev;
    if (!deviceInfo(object, &dev))
        return AudioError::HardwareBadObject;
    const bool input = a.scope == HardwareScope::Input;
    const bool output = a.scope == HardwareScope::Output;
    // A scope that is neither Input nor Output takes the larger count: 2 inputs and 6 outputs give
    // 6.
    const uint32_t channels = input    ? dev.inputChannels
                              : output ? dev.outputChannels
                                       : std::max(dev.inputChannels, dev.outputChannels);
    switch (a.selector) {
    case HardwareProperty::DeviceUID:
        return answer(dev.uid, size, data);
    case HardwareProperty::Name:
        return answer(dev.name, size, data);
    case HardwareProperty::Manufacturer:
        return answer(dev.manufacturer, size, data);
    case HardwareProperty::StreamConfiguration: {
        AudioBufferList list;
        // All channels go into one buffer. A direction without channels gives an empty list, not
        // an error, unlike StreamFormat and Latency below.
        list.count = channels > 0 ? 1 : 0;
        list.buffers[0].channels = channels;
        return answer(list, size, data);
    }
    case HardwareProperty::BufferFrameSize:
        return answer(dev.bufferFrames, size, data);
    case HardwareProperty::BufferSize:
        // Follows the frame count: 512 frames answer 2048.
        return answer(uint32_t(dev.bufferFrames * 4), size, data);
    case HardwareProperty::BufferFrameSizeRange: {
        // The caller's buffer must have this layout: two doubles, the minimum first.
        struct Range {
            double minimum, maximum;
        };
        return answer(Range{dev.bufferMin, dev.bufferMax}, size, data);
    }
    case HardwareProperty::Latency:
        if (channels == 0)
            return AudioError::HardwareUnknownProperty;
        // Scopes other than Input get the output latency.
        return answer(input ? dev.inputLatencyFrames : dev.outputLatencyFrames, size, data);
    case HardwareProperty::SafetyOffset:
        return answer(uint32_t(0), size, data);
    case HardwareProperty::StreamFormat:
        if (channels == 0)
            return AudioError::HardwareUnknownProperty;
        // Offers at most two channels, even when StreamConfiguration reports more.
        return answer(StreamDescription::floatNonInterleaved(dev.sampleRate, std::min<uint32_t>(channels, 2)), size,
                      data);
    case HardwareProperty::NominalSampleRate:
        return answer(dev.sampleRate, size, data);
    case HardwareProperty::AvailableNominalSampleRates: {
        // One range per rate, from the rate to itself.
        using Range = std::array<double, 2>;
        const std::vector<double> rates = availableSampleRates(object, dev, channels);
        return answerArray<Range>(rates.size(), size, data, [&](uint32_t i, Range *out) {
            *out = {rates[i], rates[i]};
        });
    }
    case HardwareProperty::DeviceIsAlive:
        // A device that has gone was already answered with HardwareBadObject above, so one that
        // gets here is listed.
        return answer(uint32_t(1), size, data);
    case HardwareProperty::DeviceIsRunning:
        // Counts streams of the process, not of this device: one open stream makes each device
        // answer 1.
        return answer(uint32_t(d->openStreams.load() > 0), size, data);
    case HardwareProperty::DataSource:
        if (dev.dataSources.empty())
            return AudioError::HardwareUnknownProperty;
        return answer(dev.dataSource, size, data);
    case HardwareProperty::DataSources:
        if (dev.dataSources.empty())
            return AudioError::HardwareUnknownProperty;
        return answerArray<uint32_t>(dev.dataSources.size(), size, data,
                                     [&](uint32_t i, uint32_t *out) { *out = dev.dataSources[i].id; });
    case HardwareProperty::DataSourceNameForID: {
        // The buffer carries the id in and the name out, so null data is refused here instead of
        // being taken as a size query.
        if (!data || *size < sizeof(DataSourceNameTranslation))
            return AudioError::HardwareBadPropertySize;
        auto *translation = static_cast<DataSourceNameTranslation *>(data);
        const auto it = std::find_if(dev.dataSources.begin(), dev.dataSources.end(),
                                     [&](const AudioDataSource &s) { return s.id == translation->id; });
        if (it == dev.dataSources.end())
            return AudioError::HardwareIllegalOperation;
        translation->name = it->name;
        *size = sizeof(DataSourceNameTranslation);
        return AudioError::None;
    }
    default:
        // Volume scalars, stereo channel pairs: not on this system.
        return AudioError::HardwareUnknownProperty;
    }
}

AudioStatus AudioHardware::setPropertyData(AudioObjectId object, const AudioPropertyAddress &a, uint32_t size,
                                           const void *data)
{
    if (object == kAudioSystemObject)
        return AudioError::HardwareUnsupportedOperation;
    if (a.selector == HardwareProperty::DataSource)
        return setDataSource(object, size, data);
    // Tells a property that cannot be set from a device that does not exist.
    if (a.selector != HardwareProperty::BufferFrameSize)
        return deviceInfo(object, nullptr) ? AudioError::HardwareUnknownProperty : AudioError::HardwareBadObject;
    if (!data || size != sizeof(uint32_t))
        return AudioError::HardwareBadPropertySize;
    const uint32_t frames = *static_cast<const uint32_t *>(data);
    {
        std::lock_guard<std::mutex> l(d->state);
        auto it = std::find_if(d->devices.begin(), d->devices.end(),
                               [&](const AudioDeviceInfo &i) { return i.id == object; });
        if (it == d->devices.end())
            return AudioError::HardwareBadObject;
        // Both limits are allowed: with the null output's 32 to 8192, 32 is accepted and 31
        // refused.
        if (frames < it->bufferMin || frames > it->bufferMax)
            return AudioError::HardwareIllegalOperation;
        // Setting the current value succeeds without a notification, so a listener that writes the
        // same size back does not start a loop.
        if (it->bufferFrames == frames)
            return AudioError::None;
        it->bufferFrames = frames;
    }
    // Sent after state is released, because notify() locks it. BufferSize is announced as well,
    // since it is worked out from the frame count.
    d->notify(object, HardwareProperty::BufferFrameSize);
    d->notify(object, HardwareProperty::BufferSize);
    return AudioError::None;
}

AudioStatus AudioHardware::setDataSource(AudioObjectId object, uint32_t size, const void *data)
{
    if (!data || size != sizeof(uint32_t))
        return AudioError::HardwareBadPropertySize;
    const uint32_t source = *static_cast<const uint32_t *>(data);
    {
        std::lock_guard<std::mutex> l(d->state);
        auto it = std::find_if(d->devices.begin(), d->devices.end(),
                               [&](const AudioDeviceInfo &i) { return i.id == object; });
        if (it == d->devices.end())
            return AudioError::HardwareBadObject;
        // An id that is not on offer is refused in two ways: a device without sources does not
        // have the property, while one with sources was given a wrong value.
        if (std::none_of(it->dataSources.begin(), it->dataSources.end(),
                         [&](const AudioDataSource &s) { return s.id == source; }))
            return it->dataSources.empty() ? AudioError::HardwareUnknownProperty : AudioError::HardwareIllegalOperation;
        if (it->dataSource == source)
            return AudioError::None;
        it->dataSource = source;
        // The virtual device's own record too, or the next look at the
        // system's devices would bring the old source back.
        for (AudioDeviceInfo &v : d->virtualDevices)
            if (v.id == object)
                v.dataSource = source;
    }
    // Reached only when the source really changed; the lock is released by now, as notify()
    // requires.
    d->notify(object, HardwareProperty::DataSource);
    return AudioError::None;
}

} // namespace pf
