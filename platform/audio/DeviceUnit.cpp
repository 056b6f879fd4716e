/*
 * Connects a chain of audio units to a playback and a capture device, through PortAudio or through
 * a thread that imitates a device. start() opens a stream for each enabled direction, and from
 * then on the streams' own threads drive everything. For playback, playOutput() pulls input bus 0,
 * by way of a ConverterUnit if the device's format differs, and puts silence where that fails. For
 * capture, captureInput() lends out the device's buffers while the client's callback runs, and the
 * client fetches them by rendering bus 1. The streams must be stopped before the converter goes,
 * because their threads use it.
 */
#include "DeviceUnit.h"
#include "AudioScheduling.h"
#include "ConverterUnit.h"
#include "DispatchQueue.h"
#include <QDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <portaudio.h>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

namespace pf {

namespace {
uint64_t nowNanoseconds()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void raisePriority()
{
    // Real-time scheduling where the system allows it; plain otherwise.
    sched_param p{};
    // On Linux the lowest SCHED_FIFO priority is 1, so this asks for 11; if the request is refused
    // the thread keeps its scheduling.
    p.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 10);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}
// The kernel IDs of this process's threads, sorted.
std::vector<pid_t> processThreads()
{
    std::vector<pid_t> ids;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // Entries here are named by thread ID; a name that is not a number is passed over.
        const pid_t id = pid_t(entry.toInt(&ok));
        if (ok)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::chrono::nanoseconds threadProcessorTime()
{
    // Counts the processor time of the calling thread alone, so both readings around a render must
    // be taken on the thread that renders.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}
} // namespace

// One direction of one device.
class DeviceUnit::Stream {
public:
    Stream(DeviceUnit *owner, bool input, uint32_t channels, double rate, uint32_t frames)
        : m_owner(owner), m_input(input), m_channels(channels), m_rate(rate), m_frames(frames)
    {
    }
    // Each subclass stops in its own destructor: by the time this one runs, the buffers and
    // handles its thread used are gone.
    virtual ~Stream() = default;
    virtual AudioStatus start() = 0;
    virtual void stop() = 0;
    double rate() const { return m_rate; }
    uint32_t channels() const { return m_channels; }
    // How long audio takes from the callback to the device's jack, buffer
    // included; 0 for the null devices.
    virtual double latencySeconds() const { return 0; }

protected:
    void play(float *const *channels, uint32_t frames) { m_owner->playOutput(channels, m_channels, frames); }
    void capture(const float *const *channels, uint32_t frames) { m_owner->captureInput(channels, m_channels, frames); }

    // Not owned. The unit holds the streams and has to outlive their threads.
    DeviceUnit *m_owner;
    bool m_input;
    uint32_t m_channels;
    double m_rate;
    uint32_t m_frames;
};

namespace {

// The null device: a thread that plays (discards) or captures (silence) one
// buffer per period, on a steady-clock schedule.
class NullStream : public DeviceUnit::Stream {
public:
    using Stream::Stream;
    ~NullStream() override { stop(); }

    AudioStatus start() override
    {
        m_memory.assign(size_t(m_channels) * m_frames, 0.f);
        for (uint32_t c = 0; c < m_channels; ++c)
            m_ptr[c] = m_memory.data() + size_t(c) * m_frames;
        m_stop = false;
        m_thread = std::thread([this] { run(); });
        return AudioError::None;
    }

    void stop() override
    {
        // The thread looks at the flag once per period, so the join may take the rest of a render
        // and its sleep. Calling this from the stream's own thread would make it wait for itself.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // The owner's underrun counter, set before start(); null means no counting.
    std::atomic<uint32_t> *xruns = nullptr;

private:
    void run()
    {
        pthread_setname_np(pthread_self(), m_input ? "pf-null-input" : "pf-null-output");
        raisePriority();
        using clock = std::chrono::steady_clock;
        // 480 frames at 48000 Hz make a period of 10 ms.
        const auto period =
            std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(m_frames / m_rate));
        auto origin = clock::now();
        uint64_t periods = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            const auto cpuBefore = threadProcessorTime();
            if (m_input) {
                std::fill(m_memory.begin(), m_memory.end(), 0.f);
                capture(m_ptr, m_frames);
            } else {
                play(m_ptr, m_frames);
            }
            const auto after = clock::now();
            // A render that needs more processor time than the buffer it
            // fills could never keep up with a real device: that is what
            // counts as an underrun here. Its wall time would also count
            // the moments the machine gave the processor to someone else,
            // which says nothing about the render.
            if (threadProcessorTime() - cpuBefore > period && xruns)
                xruns->fetch_add(1, std::memory_order_relaxed);
            // After three periods of 10 ms the next wake-up is 30 ms from the origin, however long
            // the renders took.
            ++periods;
            // Scheduled from the origin so that rounding never accumulates.
            auto next = origin + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(double(periods) * m_frames / m_rate));
            // With 10 ms periods, a wake-up due at 40 ms is given up once the time is past 80 ms.
            // Smaller delays are made good, since sleep_until() returns at once for a time already
            // past.
            if (after > next + 4 * period) {
                // The thread was held up (a loaded machine): start a new
                // schedule instead of rushing to catch up.
                origin = after;
                periods = 0;
                next = after;
            }
            std::this_thread::sleep_until(next);
        }
    }

    std::vector<float> m_memory;
    float *m_ptr[AudioBufferList::kCapacity] = {};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// A real device through PortAudio, whose callback thread does the rendering or capturing. Opening,
// starting, stopping and closing all hold the PortAudio lock; callback() itself does not take it.
class PortAudioStream : public DeviceUnit::Stream {
public:
    PortAudioStream(DeviceUnit *owner, bool input, uint32_t channels, double rate, uint32_t frames, int device,
                    double latencySeconds)
        : Stream(owner, input, channels, rate, frames), m_device(device), m_latency(latencySeconds)
    {
    }
    ~PortAudioStream() override { stop(); }

    std::atomic<uint32_t> *xruns = nullptr;

    AudioStatus start() override
    {
        // Recursive, because openOutput() and openInput() hold the same lock when they call this.
        std::lock_guard<std::recursive_mutex> pa(AudioHardware::shared().portAudioLock());
        PaStreamParameters p{};
        p.device = m_device;
        p.channelCount = int(m_channels);
        // Without interleaving PortAudio passes an array of channel pointers, which is the form
        // play() and capture() take.
        p.sampleFormat = paFloat32 | paNonInterleaved;
        p.suggestedLatency = m_latency;
        // Taken before the stream is opened, so that threads appearing afterwards can be told from
        // the older ones.
        const std::vector<pid_t> before = processThreads();
        PaError e = Pa_OpenStream(&m_stream, m_input ? &p : nullptr, m_input ? nullptr : &p, m_rate, m_frames,
                                  paClipOff, &PortAudioStream::callback, this);
        if (e != paNoError) {
            // A null m_stream is what makes a later stop() do nothing.
            m_stream = nullptr;
            return AudioError::HardwareUnspecified;
        }
        // Reported as soon as the stream is open, because closeLocked() reports the closing on the
        // failure path below too.
        AudioHardware::shared().streamOpened();
        e = Pa_StartStream(m_stream);
        if (e != paNoError) {
            closeLocked();
            return AudioError::HardwareNotRunning;
        }
        raiseStreamThreads(before);
        return AudioError::None;
    }

    void stop() override
    {
        std::lock_guard<std::recursive_mutex> pa(AudioHardware::shared().portAudioLock());
        if (!m_stream)
            return;
        // Waits for the callback to finish while the lock is held, so code running inside the
        // callback must not wait for that lock.
        Pa_StopStream(m_stream);
        closeLocked();
    }

private:
    // The callback's thread is the stream's own, known once it first runs: a
    // background block waits for it (a stream that never calls back is let
    // go after two seconds) and raises it for audio work, together with the
    // threads the sound library started for the stream (a sound server's
    // client thread, behind ALSA's plugin, moves every buffer to the server:
    // late, the server runs dry and restarts the stream).
    void raiseStreamThreads(std::vector<pid_t> before)
    {
        // The block holds its own reference and does not touch the stream, which may be destroyed
        // while it still waits.
        const std::shared_ptr<std::atomic<pid_t>> thread = m_callbackThread;
        const QString name = m_input ? QStringLiteral("audio input") : QStringLiteral("audio output");
        DispatchQueue::global(DispatchQueue::Priority::Background)->async([thread, name, before] {
            for (int i = 0; i < 200; ++i) {
                // Zero until the callback has run; the acquire pairs with the release store made
                // there.
                if (const pid_t tid = thread->load(std::memory_order_acquire)) {
                    (void)raiseThreadForAudio(tid, name); // logged there
                    // Threads missing from the sorted snapshot are taken to be the library's. The
                    // callback's thread is left out, having been raised above.
                    for (pid_t started : processThreads())
                        if (started != tid && !std::binary_search(before.begin(), before.end(), started))
                            (void)raiseThreadForAudio(started, name + QStringLiteral(" (sound library)"));
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    void closeLocked()
    {
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
        AudioHardware::shared().streamClosed();
    }

    static int callback(const void *input, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags status, void *user)
    {
        auto *self = static_cast<PortAudioStream *>(user);
        if (status & (paOutputUnderflow | paInputOverflow))
            if (self->xruns)
                self->xruns->fetch_add(1, std::memory_order_relaxed);
        // Naming the thread and passing on its ID are needed once; m_once is read and written in
        // the callback alone.
        if (!self->m_once) {
            self->m_once = true;
            pthread_setname_np(pthread_self(), "pf-audio-io");
            // The scheduling is asked for off this thread (it may wait for the bus).
            self->m_callbackThread->store(currentThreadId(), std::memory_order_release);
        }
        if (self->m_input)
            self->capture(static_cast<const float *const *>(input), uint32_t(frames));
        else
            self->play(static_cast<float *const *>(output), uint32_t(frames));
        // Keeps the stream going even when a render failed; playOutput() has put silence in the
        // buffer then.
        return paContinue;
    }

public:
    double latencySeconds() const override
    {
        std::lock_guard<std::recursive_mutex> pa(AudioHardware::shared().portAudioLock());
        const PaStreamInfo *info = m_stream ? Pa_GetStreamInfo(m_stream) : nullptr;
        if (!info)
            return 0;
        const double reported = m_input ? info->inputLatency : info->outputLatency;
        // A figure below one buffer cannot hold the buffer itself.
        const double buffer = double(m_frames) / m_rate;
        // With 512 frames at 48000 Hz a buffer lasts 10.7 ms: a reported 5 ms becomes 15.7 ms, a
        // reported 20 ms stays.
        return reported < buffer ? reported + buffer : reported;
    }

private:
    int m_device;
    double m_latency;
    PaStream *m_stream = nullptr;
    bool m_once = false;
    std::shared_ptr<std::atomic<pid_t>> m_callbackThread = std::make_shared<std::atomic<pid_t>>(0);
};

} // namespace

DeviceUnit::DeviceUnit() : AudioUnit({ComponentType::Output, ComponentSubType::DeviceOutput, kSystemManufacturer}, 2, 2)
{
    AudioHardware &hw = AudioHardware::shared();
    m_outputDevice = hw.defaultDevice(false);
    m_inputDevice = hw.defaultDevice(true);
    m_outputFormats[0] = deviceFormat(false);
    m_inputs[1].format = deviceFormat(true);
    // What the client reads from bus 1 starts as stereo at the capture device's rate, whatever the
    // device's channel count.
    m_outputFormats[1] = StreamDescription::floatNonInterleaved(m_inputs[1].format.sampleRate, 2);
}

DeviceUnit::~DeviceUnit()
{
    // Ends the streams' threads while the members they use still exist.
    stop();
}

StreamDescription DeviceUnit::deviceFormat(bool input) const
{
    AudioDeviceInfo info;
    if (!AudioHardware::shared().deviceInfo(input ? m_inputDevice : m_outputDevice, &info))
        return StreamDescription::defaultFormat();
    // An eight-channel device is used as stereo, and one with no channels still gets a valid
    // format of one.
    const uint32_t ch = std::clamp<uint32_t>(input ? info.inputChannels : info.outputChannels, 1, 2);
    return StreamDescription::floatNonInterleaved(info.sampleRate, ch);
}

bool DeviceUnit::acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &f) const
{
    if (!AudioUnit::acceptsFormat(scope, element, f))
        return false;
    // Captured audio is copied without conversion into one float buffer per channel; mono passes
    // either way, since interleaving means nothing for one channel.
    if (scope == Scope::Output && element == 1)
        return f.isFloat() && (f.isNonInterleaved() || f.channels == 1) && f.channels <= 2;
    return true;
}

AudioStatus DeviceUnit::getProperty(AudioPropertyId id, AudioScope scope, uint32_t element, void *data, uint32_t *size)
{
    // Shared answer for 32-bit properties. A null data pointer asks just for the size, while a
    // null size pointer is an error.
    auto put = [&](uint32_t v) {
        if (!size)
            return AudioError::Param;
        if (data) {
            if (*size < 4)
                return AudioError::InvalidPropertyValue;
            std::memcpy(data, &v, 4);
        }
        *size = 4;
        return AudioError::None;
    };
    switch (id) {
    case UnitProperty::CurrentDevice:
        return put(element == 1 ? m_inputDevice : m_outputDevice);
    case UnitProperty::EnableIO:
        if (scope == Scope::Output && element == 0)
            return put(m_enableOutput);
        if (scope == Scope::Input && element == 1)
            return put(m_enableInput);
        return AudioError::InvalidElement;
    case UnitProperty::HasIO: {
        AudioDeviceInfo info;
        const bool input = element == 1;
        if (!AudioHardware::shared().deviceInfo(input ? m_inputDevice : m_outputDevice, &info))
            return put(0);
        return put((input ? info.inputChannels : info.outputChannels) > 0);
    }
    case UnitProperty::SetInputCallback:
        if (!size)
            return AudioError::Param;
        if (data && *size >= sizeof m_inputCallback)
            std::memcpy(data, &m_inputCallback, sizeof m_inputCallback);
        *size = sizeof m_inputCallback;
        return AudioError::None;
    case UnitProperty::DeviceUnderruns:
        return put(m_xruns.load());
    case UnitProperty::PrefersLowLatency:
        return put(m_prefersLowLatency);
    case UnitProperty::Latency: {
        if (!size)
            return AudioError::Param;
        const std::unique_ptr<Stream> &stream = element == 1 ? m_inStream : m_outStream;
        const double seconds = stream ? stream->latencySeconds() : 0.0;
        if (data) {
            if (*size < sizeof seconds)
                return AudioError::InvalidPropertyValue;
            std::memcpy(data, &seconds, sizeof seconds);
        }
        *size = sizeof seconds;
        return AudioError::None;
    }
    case UnitProperty::StreamFormat:
        // The device sides always answer what the device has now.
        if (scope == Scope::Output && element == 0)
            m_outputFormats[0] = deviceFormat(false);
        if (scope == Scope::Input && element == 1)
            m_inputs[1].format = deviceFormat(true);
        return AudioUnit::getProperty(id, scope, element, data, size);
    default:
        return AudioUnit::getProperty(id, scope, element, data, size);
    }
}

AudioStatus DeviceUnit::setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                                    uint32_t size)
{
    uint32_t v = 0;
    const bool word = data && size == 4;
    // Copied bytewise, as data need not be aligned for a 32-bit value; word tells the cases below
    // whether v is meaningful.
    if (word)
        std::memcpy(&v, data, 4);
    switch (id) {
    case UnitProperty::CurrentDevice: {
        if (!word)
            return AudioError::InvalidPropertyValue;
        // Choosing a device is a moment to pick up a changed device list.
        AudioHardware::shared().refresh();
        AudioDeviceInfo info;
        if (!AudioHardware::shared().deviceInfo(v, &info))
            return AudioError::HardwareBadDevice;
        const bool input = element == 1;
        if ((input ? info.inputChannels : info.outputChannels) == 0)
            return AudioError::HardwareBadDevice;
        // The open stream belongs to the old device, so a running unit is stopped, switched and
        // started again.
        const bool wasRunning = isRunning();
        if (wasRunning)
            stop();
        (input ? m_inputDevice : m_outputDevice) = v;
        if (input) {
            m_inputs[1].format = deviceFormat(true);
            StreamDescription client = m_outputFormats[1];
            // There is no converter on the capture side, so the client's format follows the new
            // device's rate and keeps its channel count.
            client.sampleRate = m_inputs[1].format.sampleRate;
            m_outputFormats[1] = client;
        } else {
            m_outputFormats[0] = deviceFormat(false);
        }
        // If the restart fails its error is returned, and the new device stays selected.
        return wasRunning ? start() : AudioError::None;
    }
    case UnitProperty::EnableIO:
        if (!word)
            return AudioError::InvalidPropertyValue;
        // The directions are fixed while the unit is initialized; start() reads them when it opens
        // streams.
        if (isInitialized())
            return AudioError::Initialized;
        if (scope == Scope::Output && element == 0)
            m_enableOutput = v ? 1 : 0;
        else if (scope == Scope::Input && element == 1)
            m_enableInput = v ? 1 : 0;
        else
            return AudioError::InvalidElement;
        return AudioError::None;
    case UnitProperty::SetInputCallback:
        if (!data || size != sizeof m_inputCallback)
            return AudioError::InvalidPropertyValue;
        std::memcpy(&m_inputCallback, data, sizeof m_inputCallback);
        return AudioError::None;
    case UnitProperty::StreamFormat:
    case UnitProperty::SampleRate:
        if ((scope == Scope::Output && element == 0) || (scope == Scope::Input && element == 1))
            return AudioError::PropertyNotWritable; // the device decides
        return AudioUnit::setProperty(id, scope, element, data, size);
    case UnitProperty::PrefersLowLatency:
        if (!word)
            return AudioError::InvalidPropertyValue;
        // Read when the output is opened, so a running stream keeps its latency until the next
        // start.
        m_prefersLowLatency = v ? 1 : 0;
        return AudioError::None;
    case UnitProperty::DeviceUnderruns:
    case UnitProperty::HasIO:
        return AudioError::PropertyNotWritable;
    default:
        return AudioUnit::setProperty(id, scope, element, data, size);
    }
}

AudioStatus DeviceUnit::converterSource(void *ref, AudioRenderFlags *flags, const AudioTimeStamp *ts, uint32_t,
                                        uint32_t frames, AudioBufferList *data)
{
    // The converter's input callback: hands it the unit's own input bus 0, still in the client's
    // format.
    auto *self = static_cast<DeviceUnit *>(ref);
    return self->pullInputInto(0, flags, ts, frames, data);
}

AudioStatus DeviceUnit::openOutput()
{
    // Held throughout, so the device list cannot be rebuilt between looking
    // the device up and opening its stream.
    std::lock_guard<std::recursive_mutex> pa(AudioHardware::shared().portAudioLock());
    AudioDeviceInfo info;
    if (!AudioHardware::shared().deviceInfo(m_outputDevice, &info) || info.outputChannels == 0)
        return AudioError::HardwareBadDevice;
    const StreamDescription &client = inputFormat(0);
    const uint32_t channels = std::min<uint32_t>(info.outputChannels, 2);
    // The client's rate is tried first, so that a 44100 Hz client needs no resampling on a device
    // that accepts 44100; if not, the device's own rate is used.
    double rate = client.sampleRate;
    if (!info.isNull()) {
        PaStreamParameters p{};
        p.device = info.portAudioIndex;
        p.channelCount = int(channels);
        p.sampleFormat = paFloat32 | paNonInterleaved;
        if (Pa_IsFormatSupported(nullptr, &p, rate) != paFormatIsSupported)
            rate = info.sampleRate; // play at the device's rate, resampled here
    }
    const StreamDescription device = StreamDescription::floatNonInterleaved(rate, channels);
    m_converter.reset();
    // A mono client on a stereo device gets a converter even at equal rates.
    if (!(device == client)) {
        m_converter = std::make_unique<ConverterUnit>();
        AudioStatus st = m_converter->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &client, sizeof client);
        if (st == AudioError::None)
            st = m_converter->setProperty(UnitProperty::StreamFormat, Scope::Output, 0, &device, sizeof device);
        // The converter must accept slices as long as those playOutput() asks for, which go up to
        // m_maxFrames. This and the later steps are skipped once one has failed.
        if (st == AudioError::None)
            st = m_converter->setProperty(UnitProperty::MaximumFramesPerSlice, Scope::Global, 0, &m_maxFrames, 4);
        const RenderCallbackInfo cb{&DeviceUnit::converterSource, this};
        if (st == AudioError::None)
            st = m_converter->setProperty(UnitProperty::SetRenderCallback, Scope::Input, 0, &cb, sizeof cb);
        if (st == AudioError::None)
            st = m_converter->initialize();
        if (st != AudioError::None) {
            m_converter.reset();
            return st;
        }
    }
    const uint32_t frames = info.bufferFrames;
    if (info.isNull()) {
        auto s = std::make_unique<NullStream>(this, false, channels, rate, frames);
        s->xruns = &m_xruns;
        m_outStream = std::move(s);
    } else {
        // Playback takes the device's safe latency: the device's buffer then
        // holds what a loaded machine's scheduling delays need, while what
        // the player queues ahead of it stays short enough for a change to
        // be heard at once.
        const uint32_t latency = m_prefersLowLatency ? info.outputLatencyFrames : info.outputSafeLatencyFrames;
        // The latency figures are divided by the device's own rate, whatever rate the stream is
        // opened with: 1024 frames at 48000 Hz are 21.3 ms.
        auto s = std::make_unique<PortAudioStream>(this, false, channels, rate, frames, info.portAudioIndex,
                                                   double(latency) / info.sampleRate);
        s->xruns = &m_xruns;
        m_outStream = std::move(s);
    }
    // Set before the start, because the callback may run before start() returns.
    m_outSampleTime = 0;
    return m_outStream->start();
}

AudioStatus DeviceUnit::openInput()
{
    std::lock_guard<std::recursive_mutex> pa(AudioHardware::shared().portAudioLock());
    AudioDeviceInfo info;
    if (!AudioHardware::shared().deviceInfo(m_inputDevice, &info) || info.inputChannels == 0)
        return AudioError::HardwareBadDevice;
    const uint32_t channels = std::min<uint32_t>(info.inputChannels, 2);
    // The null device can take any rate, so it captures at the client's; a real one runs at its
    // own, as there is no converter on this side.
    const double rate = info.isNull() ? outputFormat(1).sampleRate : info.sampleRate;
    const uint32_t frames = info.bufferFrames;
    if (info.isNull()) {
        auto s = std::make_unique<NullStream>(this, true, channels, rate, frames);
        s->xruns = &m_xruns;
        m_inStream = std::move(s);
    } else {
        auto s = std::make_unique<PortAudioStream>(this, true, channels, rate, frames, info.portAudioIndex,
                                                   double(info.inputLatencyFrames) / info.sampleRate);
        s->xruns = &m_xruns;
        m_inStream = std::move(s);
    }
    m_inSampleTime = 0;
    return m_inStream->start();
}

void DeviceUnit::closeStreams()
{
    // Both streams are stopped before anything is freed. Either may be missing, which lets start()
    // clean up after a half-finished opening.
    if (m_outStream)
        m_outStream->stop();
    if (m_inStream)
        m_inStream->stop();
    m_outStream.reset();
    m_inStream.reset();
    m_converter.reset();
}

AudioStatus DeviceUnit::start()
{
    if (m_running)
        return AudioError::None;
    if (!isInitialized())
        return AudioError::Uninitialized;
    // Cleared before the streams open, since their threads add to both.
    m_xruns = 0;
    m_framesPlayed = 0;
    AudioStatus st = AudioError::None;
    if (m_enableOutput)
        st = openOutput();
    // Tried after the output; a failure of either closes both.
    if (st == AudioError::None && m_enableInput)
        st = openInput();
    if (st != AudioError::None) {
        closeStreams();
        return st;
    }
    m_running = true;
    return AudioError::None;
}

AudioStatus DeviceUnit::stop()
{
    if (!m_running)
        return AudioError::None;
    closeStreams();
    m_running = false;
    return AudioError::None;
}

void DeviceUnit::playOutput(float *const *channels, uint32_t channelCount, uint32_t frames)
{
    uint32_t done = 0;
    while (done < frames) {
        // A device buffer longer than the slice limit is rendered in pieces: 1024 frames with a
        // limit of 400 give 400, 400 and 224.
        const uint32_t n = std::min(frames - done, m_maxFrames);
        AudioBufferList list;
        list.count = channelCount;
        for (uint32_t c = 0; c < channelCount; ++c)
            list.buffers[c] = AudioBuffer{1, n * 4, channels[c] + done};
        AudioTimeStamp ts;
        ts.sampleTime = m_outSampleTime;
        ts.hostTime = nowNanoseconds();
        ts.rateScalar = 1.0;
        ts.flags = TimeStampFlag::SampleTimeValid | TimeStampFlag::HostTimeValid | TimeStampFlag::RateScalarValid;
        AudioRenderFlags flags = 0;
        AudioStatus st;
        if (m_converter)
            st = m_converter->render(&flags, &ts, 0, n, &list);
        else
            st = pullInputInto(0, &flags, &ts, n, &list);
        // A failed piece is played as silence, and the sample time still moves on, so it stays in
        // step with the device.
        if (st != AudioError::None)
            list.zero();
        m_outSampleTime += n;
        done += n;
    }
    m_framesPlayed.fetch_add(frames, std::memory_order_relaxed);
}

void DeviceUnit::captureInput(const float *const *channels, uint32_t channelCount, uint32_t frames)
{
    // Lent for the length of the callback: the client calls render on bus 1 from inside it, and
    // renderBus() copies from these pointers. They are the device's own buffers and are not kept.
    m_captured = channels;
    m_capturedChannels = channelCount;
    m_capturedFrames = frames;
    if (m_inputCallback.proc) {
        AudioTimeStamp ts;
        ts.sampleTime = m_inSampleTime;
        ts.hostTime = nowNanoseconds();
        ts.rateScalar = 1.0;
        ts.flags = TimeStampFlag::SampleTimeValid | TimeStampFlag::HostTimeValid | TimeStampFlag::RateScalarValid;
        AudioRenderFlags flags = 0;
        // No buffers are passed along; the client brings its own when it renders bus 1.
        m_inputCallback.proc(m_inputCallback.reference, &flags, &ts, 1, frames, nullptr);
    }
    m_inSampleTime += frames;
    // A render of bus 1 outside the callback then fails instead of reading a buffer the device has
    // taken back.
    m_captured = nullptr;
    m_capturedFrames = 0;
}

AudioStatus DeviceUnit::renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t bus,
                                  uint32_t frames, AudioBufferList *data)
{
    if (bus == 0) {
        // Rendering the output side by hand pulls what would be played.
        return pullInputInto(0, flags, timeStamp, frames, data);
    }
    // Asking for fewer frames than were captured gives the first ones; asking for more is refused.
    if (!m_captured || frames > m_capturedFrames) {
        data->zero();
        return AudioError::CannotDoInCurrentContext;
    }
    for (uint32_t c = 0; c < data->count; ++c) {
        float *dst = static_cast<float *>(data->buffers[c].data);
        // Extra client channels repeat the last captured one, so a mono microphone reaches both
        // sides of a stereo client.
        const float *src = m_captured[std::min(c, m_capturedChannels - 1)];
        if (dst && src)
            std::memcpy(dst, src, size_t(frames) * 4);
    }
    return AudioError::None;
}

} // namespace pf
