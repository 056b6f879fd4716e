// Devices without sound hardware: PortAudio sees ALSA's "default" as a null
// PCM (a private HOME with its own .asoundrc, set before anything starts),
// and our null devices pace themselves on the clock.
#include "AllocationCounter.h"
#include "AudioGraph.h"
#include "AudioHardware.h"
#include "DeviceUnit.h"
#include "NullAlsaHome.h"
#include "TestSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <time.h>

using namespace pf;

namespace {

// Nothing below refers to this object: it is kept for what its construction does. At namespace
// scope it is built before any test body runs. As a local of one test it would come too late for
// tests that had already brought up the shared AudioHardware.
pftest::NullAlsaHome gHome;

const ComponentDescription kDevice{ComponentType::Output, ComponentSubType::DeviceOutput, kSystemManufacturer};
const ComponentDescription kMixer{ComponentType::Mixer, ComponentSubType::MultiChannelMixer, kSystemManufacturer};
const ComponentDescription kConverter{ComponentType::FormatConverter, ComponentSubType::Converter, kSystemManufacturer};
const ComponentDescription kEqualizer{ComponentType::Effect, ComponentSubType::NBandEqualizer, kSystemManufacturer};

// The value handed over is a QString object, not characters, so the size passed is that of the
// object, whatever the length of the text. A failed query is recorded but does not stop the test;
// the caller then compares whatever s holds, normally an empty string.
QString stringProperty(AudioObjectId id, uint32_t selector)
{
    QString s;
    uint32_t size = sizeof s;
    EXPECT_EQ(AudioHardware::shared().getPropertyData(id, {selector, HardwareScope::Global, 0}, &size, &s), 0);
    return s;
}

// Returns the first match in the order devices() gives. An id whose info cannot be read is passed
// over, and kAudioNoDevice means that nothing matched, so callers check for it before using the
// id.
AudioObjectId findDevice(const std::function<bool(const AudioDeviceInfo &)> &match)
{
    for (AudioObjectId id : AudioHardware::shared().devices()) {
        AudioDeviceInfo info;
        if (AudioHardware::shared().deviceInfo(id, &info) && match(info))
            return id;
    }
    return kAudioNoDevice;
}

// The channel test is needed because a null input also answers isNull(). So does a virtual output,
// which is why the test that plugs one in has to take it out again: left behind, it could be found
// here instead.
AudioObjectId nullOutput()
{
    return findDevice([](const AudioDeviceInfo &i) { return i.isNull() && i.outputChannels > 0; });
}

// Sine source that counts frames; marks its thread for allocation counting.
double threadSeconds()
{
    timespec t{};
    // This clock advances only while the calling thread is on a processor, so sleeping or being
    // preempted adds nothing. A reading of 1 s and 500000000 ns becomes 1.5.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Source {
    // Atomic because the render thread adds to it while the test thread polls it. The plain fields
    // below are set before the graph starts and are then left to the render thread.
    std::atomic<uint64_t> frames{0};
    // Kept between calls so that the sine runs on across buffer boundaries without a jump.
    double phase = 0;
    // Sets only the pitch step of the sine. The buffer durations in render() are reckoned at 44100
    // whatever this holds.
    double rate = 44100;
    bool markThread = false;
    // Each render takes this many of its buffers' durations: working or waiting.
    double busyBuffers = 0, waitingBuffers = 0;
    static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t n,
                              AudioBufferList *data)
    {
        auto *s = static_cast<Source *>(ref);
        // The mark belongs to a thread, and the test has no handle on the thread that renders, so
        // the callback marks the one it finds itself on. Repeating this on each call also covers a
        // change of thread.
        if (s->markThread)
            pftest::watchAllocationsOnThisThread();
        // The time the requested frames last when played: 441 frames give 10 ms, so busyBuffers =
        // 2 asks for 20 ms of processor time.
        const std::chrono::duration<double> buffer(n / 44100.0);
        // Sleeping lets real time pass while the thread's processor clock stands almost still.
        // That is the difference between the waiting and the busy case.
        if (s->waitingBuffers > 0)
            std::this_thread::sleep_for(s->waitingBuffers * buffer);
        // The deadline is in processor time, so a preempted thread still burns the full amount.
        // With busyBuffers at 0 the loop is never entered.
        const double busyUntil = threadSeconds() + s->busyBuffers * buffer.count();
        while (s->busyBuffers > 0 && threadSeconds() < busyUntil) {
        }
        // Writes one float per frame into each buffer, which suits non-interleaved data with one
        // channel per buffer. All channels get the same sample.
        for (uint32_t i = 0; i < n; ++i) {
            const float v = float(0.3 * std::sin(s->phase));
            s->phase += 2 * 3.14159265358979 * 440 / s->rate;
            for (uint32_t c = 0; c < data->count; ++c)
                static_cast<float *>(data->buffers[c].data)[i] = v;
        }
        // Added after the samples are written, so a test that sees the count reach its goal knows
        // that those frames were filled.
        s->frames.fetch_add(n);
        return 0;
    }
};

// source → mixer → null output device, initialised and not yet started.
void playThroughNullOutput(AudioGraph &graph, Source &source, AudioUnit *&device)
{
    // A failed ASSERT returns from this helper only, not from the test. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE; without that they would go on with a device pointer that
    // may still be null.
    AudioNode out = 0, mixer = 0;
    ASSERT_EQ(graph.addNode(kDevice, &out), 0);
    ASSERT_EQ(graph.addNode(kMixer, &mixer), 0);
    ASSERT_EQ(graph.open(), 0);
    ASSERT_EQ(graph.nodeInfo(out, nullptr, &device), 0);
    // The null output is picked explicitly because the default device may be another one, and the
    // tests built on this rely on the null device's own pacing and underrun count.
    const AudioObjectId id = nullOutput();
    ASSERT_EQ(device->setProperty(UnitProperty::CurrentDevice, Scope::Global, 0, &id, 4), 0);
    ASSERT_EQ(graph.setNodeInputCallback(mixer, 0, {&Source::render, &source}), 0);
    ASSERT_EQ(graph.connectNodeInput(mixer, 0, out, 0), 0);
    ASSERT_EQ(graph.initialize(), 0);
}

} // namespace

TEST(AudioDevices, NullOutputIsAlwaysListedWithTheProperties)
{
    AudioHardware &hw = AudioHardware::shared();
    const AudioObjectId id = nullOutput();
    ASSERT_NE(id, kAudioNoDevice);
    uint32_t size = 0;
    ASSERT_EQ(hw.getPropertyDataSize(kAudioSystemObject, {HardwareProperty::Devices, HardwareScope::Global, 0}, &size),
              0);
    EXPECT_GE(size, 2 * sizeof(AudioObjectId)); // a null output and an input of some kind
    AudioObjectId def = 0;
    // The size goes in by address and may be changed by the call, so it is set anew before each
    // query.
    size = 4;
    ASSERT_EQ(hw.getPropertyData(kAudioSystemObject, {HardwareProperty::DefaultOutputDevice, HardwareScope::Global, 0},
                                 &size, &def),
              0);
    EXPECT_NE(def, kAudioNoDevice);

    EXPECT_EQ(stringProperty(id, HardwareProperty::DeviceUID), QStringLiteral("PractyxNullOutput"));
    EXPECT_FALSE(stringProperty(id, HardwareProperty::Name).isEmpty());
    AudioBufferList config;
    size = sizeof config;
    ASSERT_EQ(hw.getPropertyData(id, {HardwareProperty::StreamConfiguration, HardwareScope::Output, 0}, &size, &config),
              0);
    EXPECT_EQ(config.count, 1u);
    EXPECT_EQ(config.buffers[0].channels, 2u);
    // config still holds count 1 from the output query, so reading 0 below proves that this call
    // wrote it.
    size = sizeof config;
    ASSERT_EQ(hw.getPropertyData(id, {HardwareProperty::StreamConfiguration, HardwareScope::Input, 0}, &size, &config),
              0);
    EXPECT_EQ(config.count, 0u); // no input streams
    // Starts as 0 and 0, which would fail the strict comparison if the call left the range
    // unwritten.
    double range[2] = {};
    size = sizeof range;
    ASSERT_EQ(hw.getPropertyData(id, {HardwareProperty::BufferFrameSizeRange, HardwareScope::Global, 0}, &size, range),
              0);
    EXPECT_LT(range[0], range[1]);
    // The expected answer is 0, so the variable starts at another value; otherwise an untouched
    // result would pass.
    uint32_t offset = 99;
    size = 4;
    ASSERT_EQ(hw.getPropertyData(id, {HardwareProperty::SafetyOffset, HardwareScope::Output, 0}, &size, &offset), 0);
    EXPECT_EQ(offset, 0u);
    StreamDescription f;
    size = sizeof f;
    ASSERT_EQ(hw.getPropertyData(id, {HardwareProperty::StreamFormat, HardwareScope::Output, 0}, &size, &f), 0);
    EXPECT_EQ(f.channels, 2u);
    // What Linux lacks answers "not there".
    EXPECT_FALSE(hw.hasProperty(id, {HardwareProperty::DataSource, HardwareScope::Output, 0}));
    float volume = 0;
    size = 4;
    EXPECT_NE(hw.getPropertyData(id, {HardwareProperty::VolumeScalar, HardwareScope::Output, 0}, &size, &volume), 0);
    // The unknown id has to be the error reported, although four bytes would not hold the QString
    // that Name yields either.
    EXPECT_EQ(hw.getPropertyData(987654, {HardwareProperty::Name, HardwareScope::Global, 0}, &size, &volume),
              AudioError::HardwareBadObject);
}

TEST(AudioDevices, BufferSizeWritesAreCheckedAndAnnounced)
{
    AudioHardware &hw = AudioHardware::shared();
    const AudioObjectId id = nullOutput();
    int heard = 0;
    QObject context;
    // The listener is registered for the global scope while the writes below go through the output
    // scope, so the test also shows that a change made through one is announced to the other.
    const auto listener = hw.addListener(
        id, {HardwareProperty::BufferFrameSize, HardwareScope::Global, 0}, [&] { ++heard; }, &context);
    const AudioPropertyAddress a{HardwareProperty::BufferFrameSize, HardwareScope::Output, 0};
    EXPECT_TRUE(hw.isPropertySettable(id, a));
    const uint32_t tooSmall = 1, fine = 256;
    // A refused write must not be announced either: a notice for it would make heard 2 instead of
    // 1 by the final check.
    EXPECT_EQ(hw.setPropertyData(id, a, 4, &tooSmall), AudioError::HardwareIllegalOperation);
    ASSERT_EQ(hw.setPropertyData(id, a, 4, &fine), 0);
    EXPECT_TRUE(pftest::spinUntil([&] { return heard == 1; }));
    uint32_t now = 0, size = 4;
    ASSERT_EQ(hw.getPropertyData(id, a, &size, &now), 0);
    EXPECT_EQ(now, 256u);
    // The listener's lambda refers to the local counter, so it has to be gone before the test
    // returns.
    hw.removeListener(listener);
    // Changes the size once more, from 256 to 512, now that nobody listens. Events are processed
    // afterwards so that a notice still on its way would arrive and spoil the count of 1.
    const uint32_t back = 512;
    ASSERT_EQ(hw.setPropertyData(id, a, 4, &back), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1);
}

TEST(AudioDevices, CardListChangesAreNoticedButWaitForOpenStreams)
{
    AudioHardware &hw = AudioHardware::shared();
    QTemporaryDir dir;
    const QString cards = dir.filePath(QStringLiteral("cards"));
    // The ASSERT leaves only this lambda. If the file cannot be opened, the failure is recorded
    // and the test carries on.
    auto write = [&](const char *text) {
        QFile f(cards);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // The file has to have its first contents before the watch is turned to it, so that the second
    // write is a change to a known list and not its first appearance.
    write(" 0 [Card]: first\n");
    hw.setWatch(30, cards);
    // Read after setWatch(), so that an enumeration caused by that call is not mistaken for the
    // answer to the new card. The test then asks for more than this number, not for exactly one
    // more.
    const uint64_t before = hw.enumerationCount();
    write(" 0 [Card]: first\n 1 [Other]: second\n");
    EXPECT_TRUE(pftest::spinUntil([&] { return hw.enumerationCount() > before; }, std::chrono::seconds(5)));

    // While a stream is open the change waits; it is taken up when it closes.
    hw.streamOpened();
    // Taken after the stream is declared open and before the file changes, so the equality below
    // speaks of this change alone. No real stream is needed: streamOpened() and streamClosed() are
    // called directly and must stay paired.
    const uint64_t during = hw.enumerationCount();
    write(" 0 [Card]: first\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(hw.enumerationCount(), during);
    hw.streamClosed();
    EXPECT_TRUE(pftest::spinUntil([&] { return hw.enumerationCount() > during; }, std::chrono::seconds(5)));
    // AudioHardware is shared by all tests and outlives this one, whereas the temporary directory
    // is deleted on return. The watch must therefore be turned back to the system's list.
    hw.setWatch(1500, QStringLiteral("/proc/asound/cards"));
}

// How close to real time the null device plays is measured in the benchmark; a
// shared machine may always be late, so here only what load cannot excuse is
// checked: the graph gets pulled, and never faster than real time.
TEST(NullDevice, PullsAGraphNeverFasterThanRealTime)
{
    AudioGraph graph;
    Source source;
    AudioUnit *device = nullptr;
    ASSERT_NO_FATAL_FAILURE(playThroughNullOutput(graph, source, device));
    // Taken before start(), so the measured span can only be longer than the playing time, never
    // shorter.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(graph.start(), 0);
    EXPECT_TRUE(pftest::spinUntil([&] { return source.frames.load() >= 22050; }, std::chrono::seconds(30)));
    // The frames are read before the clock. In the other order, frames rendered between the two
    // readings would count against a time that does not include them, and the device could seem
    // too fast.
    const uint64_t frames = source.frames.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(graph.stop(), 0);
    // One device buffer may be rendered ahead of the clock.
    EXPECT_LE(double(frames), seconds * 44100.0 + 8192.0);
    uint32_t xruns = 99, size = 4;
    // Only the status is checked here; the underrun count itself has its own test below.
    EXPECT_EQ(device->getProperty(UnitProperty::DeviceUnderruns, Scope::Global, 0, &xruns, &size), 0);
}

TEST(NullDevice, RenderThreadAllocatesNothing)
{
    // callback (48 kHz) → converter → equalizer → mixer → device (null, 44.1 kHz)
    AudioGraph graph;
    AudioNode out = 0, mixer = 0, eq = 0, conv = 0;
    ASSERT_EQ(graph.addNode(kDevice, &out), 0);
    ASSERT_EQ(graph.addNode(kMixer, &mixer), 0);
    ASSERT_EQ(graph.addNode(kEqualizer, &eq), 0);
    ASSERT_EQ(graph.addNode(kConverter, &conv), 0);
    ASSERT_EQ(graph.open(), 0);
    AudioUnit *device = nullptr, *eqUnit = nullptr, *convUnit = nullptr, *mixerUnit = nullptr;
    EXPECT_EQ(graph.nodeInfo(out, nullptr, &device), 0);
    EXPECT_EQ(graph.nodeInfo(eq, nullptr, &eqUnit), 0);
    EXPECT_EQ(graph.nodeInfo(conv, nullptr, &convUnit), 0);
    EXPECT_EQ(graph.nodeInfo(mixer, nullptr, &mixerUnit), 0);
    const AudioObjectId id = nullOutput();
    ASSERT_EQ(device->setProperty(UnitProperty::CurrentDevice, Scope::Global, 0, &id, 4), 0);
    // Only the converter's input is set to 48 kHz, which forces a real rate conversion into the
    // path. The source's rate is set to match, so its sine stays at 440 Hz.
    const StreamDescription in48 = StreamDescription::floatNonInterleaved(48000, 2);
    ASSERT_EQ(convUnit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &in48, sizeof in48), 0);
    Source source;
    source.rate = 48000;
    source.markThread = true;
    ASSERT_EQ(graph.setNodeInputCallback(conv, 0, {&Source::render, &source}), 0);
    ASSERT_EQ(graph.connectNodeInput(conv, 0, eq, 0), 0);
    ASSERT_EQ(graph.connectNodeInput(eq, 0, mixer, 0), 0);
    ASSERT_EQ(graph.connectNodeInput(mixer, 0, out, 0), 0);
    ASSERT_EQ(graph.initialize(), 0);
    // Clears what earlier tests counted. It has to come before start(), because the render thread
    // marks itself in its first callback and everything from then on must be counted.
    pftest::resetWatchedAllocations();
    ASSERT_EQ(graph.start(), 0);
    // Change parameters while it plays: bands are redesigned on the render thread.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(eqUnit->setParameter(EqualizerParameter::Gain + uint32_t(i % 4), Scope::Global, 0, float(i % 7) - 3),
                  0);
        EXPECT_EQ(
            eqUnit->setParameter(EqualizerParameter::FilterType + uint32_t(i % 4), Scope::Global, 0, float(i % 11)), 0);
        AudioUnitParameterEvent e;
        e.scope = Scope::Input;
        e.parameter = MixerParameter::Volume;
        e.eventType = ParameterEventType::Ramped;
        e.values.ramp = {0, 2000, 0.5f, 1.0f};
        EXPECT_EQ(mixerUnit->scheduleParameters(&e, 1), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // A loaded machine may render slowly; what counts is that enough was rendered.
    EXPECT_TRUE(pftest::spinUntil([&] { return source.frames.load() > 10000u; }, std::chrono::seconds(30)));
    // Stopped before the count is read, so that the zero covers the whole run including the last
    // render.
    ASSERT_EQ(graph.stop(), 0);
    EXPECT_EQ(pftest::watchedAllocations(), 0);

    // The counter itself sees allocations on a marked thread.
    std::thread([] {
        pftest::watchAllocationsOnThisThread();
        int *p = new int(1);
        asm volatile("" : : "g"(p) : "memory"); // keep the pair from being elided
        delete p;
    }).join();
    // Exactly 1: the count stood at 0, new adds one and delete adds none. The join before it makes
    // sure the thread has finished.
    EXPECT_EQ(pftest::watchedAllocations(), 1);
}

TEST(AudioDevices, DefaultInputDeliversSilenceThroughTheInputCallback)
{
    // The null input when PortAudio has none, else ALSA's null default. Only
    // ours promises silence: ALSA's null capture leaves its buffer as it was.
    const AudioObjectId input = AudioHardware::shared().defaultDevice(true);
    ASSERT_NE(input, kAudioNoDevice);
    AudioDeviceInfo info;
    ASSERT_TRUE(AudioHardware::shared().deviceInfo(input, &info));
    auto unit = AudioUnit::create(kDevice);
    const uint32_t off = 0, on = 1;
    // A unit used for capture alone: output is switched off on element 0 and input switched on at
    // element 1. The device is then set on element 1 as well.
    ASSERT_EQ(unit->setProperty(UnitProperty::EnableIO, Scope::Output, 0, &off, 4), 0);
    ASSERT_EQ(unit->setProperty(UnitProperty::EnableIO, Scope::Input, 1, &on, 4), 0);
    ASSERT_EQ(unit->setProperty(UnitProperty::CurrentDevice, Scope::Global, 1, &input, 4), 0);
    // The input callback only says that data is ready; its own buffer list goes unused. To get the
    // samples it calls render() on the same unit with buffers from this struct, passing on the
    // flags, time stamp and bus it was given.
    struct Capture {
        AudioUnit *unit;
        std::atomic<int> calls{0};
        std::atomic<int> nonZero{0};
        std::atomic<int> failures{0};
        float l[8192], r[8192];
        static AudioStatus cb(void *ref, AudioRenderFlags *flags, const AudioTimeStamp *ts, uint32_t bus,
                              uint32_t frames, AudioBufferList *)
        {
            auto *c = static_cast<Capture *>(ref);
            AudioBufferList list;
            list.count = 2;
            // One channel per buffer, with the size in bytes: 512 frames make 2048.
            list.buffers[0] = {1, frames * 4, c->l};
            list.buffers[1] = {1, frames * 4, c->r};
            const AudioStatus st = c->unit->render(flags, ts, bus, frames, &list);
            // Counts frames, not samples: a frame with sound on both sides adds one.
            for (uint32_t i = 0; i < frames; ++i)
                if (c->l[i] != 0 || c->r[i] != 0)
                    ++c->nonZero;
            if (st != 0)
                ++c->failures;
            // Raised last, so that once the test sees three calls, the results of those three are
            // already in the other counters.
            ++c->calls;
            return st;
        }
    } capture;
    capture.unit = unit.get();
    const RenderCallbackInfo cb{&Capture::cb, &capture};
    ASSERT_EQ(unit->setProperty(UnitProperty::SetInputCallback, Scope::Global, 0, &cb, sizeof cb), 0);
    ASSERT_EQ(unit->initialize(), 0);
    ASSERT_EQ(unit->start(), 0);
    EXPECT_TRUE(pftest::spinUntil([&] { return capture.calls.load() >= 3; }, std::chrono::seconds(5)));
    ASSERT_EQ(unit->stop(), 0);
    if (info.isNull()) {
        EXPECT_EQ(capture.nonZero.load(), 0);
    }
    EXPECT_EQ(capture.failures.load(), 0);
}

TEST(PortAudioDevice, StreamsThroughTheDefaultAlsaDevice)
{
    // ALSA's "default" is preferred because the private .asoundrc makes it a null PCM. Any other
    // real output is the second choice, and only when there is none is the test skipped.
    const AudioObjectId id = findDevice([](const AudioDeviceInfo &i) {
        return !i.isNull() && i.outputChannels > 0 && i.name == QStringLiteral("default");
    });
    const AudioObjectId any =
        id != kAudioNoDevice ? id
                             : findDevice([](const AudioDeviceInfo &i) { return !i.isNull() && i.outputChannels > 0; });
    if (any == kAudioNoDevice)
        GTEST_SKIP() << "PortAudio offers no output device on this machine (not even ALSA's null default)";
    AudioDeviceInfo info;
    ASSERT_TRUE(AudioHardware::shared().deviceInfo(any, &info));
    EXPECT_FALSE(info.uid.isEmpty());
    EXPECT_TRUE(info.uid.startsWith(info.hostApi + u':'));

    AudioGraph graph;
    AudioNode out = 0;
    ASSERT_EQ(graph.addNode(kDevice, &out), 0);
    ASSERT_EQ(graph.open(), 0);
    AudioUnit *device = nullptr;
    EXPECT_EQ(graph.nodeInfo(out, nullptr, &device), 0);
    ASSERT_EQ(device->setProperty(UnitProperty::CurrentDevice, Scope::Global, 0, &any, 4), 0);
    Source source;
    // The source feeds the output node directly, without a mixer, so this covers the device unit
    // pulling from a callback by itself.
    ASSERT_EQ(graph.setNodeInputCallback(out, 0, {&Source::render, &source}), 0);
    ASSERT_EQ(graph.initialize(), 0);
    ASSERT_EQ(graph.start(), 0);
    bool running = false;
    EXPECT_EQ(graph.isRunning(&running), 0);
    EXPECT_TRUE(running);
    EXPECT_TRUE(pftest::spinUntil([&] { return source.frames.load() >= 44100; }, std::chrono::seconds(10)));
    ASSERT_EQ(graph.stop(), 0);
    // The cast holds because the node was added with kDevice. framesPlayed() is reached through
    // DeviceUnit and not through the general unit pointer.
    EXPECT_GT(static_cast<DeviceUnit *>(device)->framesPlayed(), 0u);
    // Starts at 1 so that the 0 expected after stop() must have been written by the query.
    uint32_t isRunning = 1, size = 4;
    ASSERT_EQ(AudioHardware::shared().getPropertyData(
                  any, {HardwareProperty::DeviceIsRunning, HardwareScope::Global, 0}, &size, &isRunning),
              0);
    EXPECT_EQ(isRunning, 0u);
}

TEST(AudioDevices, VirtualDevicesArePluggedUnpluggedAndMadeDefaultWithAnnouncements)
{
    AudioHardware &hw = AudioHardware::shared();
    QObject context;
    int listHeard = 0, defaultHeard = 0;
    const auto l1 = hw.addListener(
        kAudioSystemObject, {HardwareProperty::Devices, HardwareScope::Global, 0}, [&] { ++listHeard; }, &context);
    const auto l2 = hw.addListener(
        kAudioSystemObject, {HardwareProperty::DefaultOutputDevice, HardwareScope::Global, 0}, [&] { ++defaultHeard; },
        &context);
    // Remembered before anything is plugged in, to compare with after the virtual device has gone.
    const AudioObjectId systemDefault = hw.defaultDevice(false);
    AudioDeviceInfo info;
    info.uid = QStringLiteral("test:virtual-out");
    info.name = QStringLiteral("Virtual Out");
    info.outputChannels = 2;
    const AudioObjectId id = hw.addVirtualDevice(info);
    ASSERT_NE(id, kAudioNoDevice);
    EXPECT_TRUE(pftest::spinUntil([&] { return listHeard == 1; }));
    EXPECT_EQ(stringProperty(id, HardwareProperty::DeviceUID), info.uid);
    AudioDeviceInfo got;
    ASSERT_TRUE(hw.deviceInfo(id, &got));
    EXPECT_TRUE(got.isNull()); // plays like the null device

    hw.setVirtualDefaultDevice(false, id);
    EXPECT_TRUE(pftest::spinUntil([&] { return defaultHeard == 1; }));
    EXPECT_EQ(hw.defaultDevice(false), id);

    // Unplugging takes its default status with it; plugging back keeps the id.
    hw.removeVirtualDevice(id);
    EXPECT_TRUE(pftest::spinUntil([&] { return listHeard == 2 && defaultHeard == 2; }));
    // A null pointer serves where only the question whether the id is still known matters.
    EXPECT_FALSE(hw.deviceInfo(id, nullptr));
    EXPECT_EQ(hw.defaultDevice(false), systemDefault);
    // The same description, uid included, gets its old id back, but not its default status: the
    // next line still expects the system's default.
    EXPECT_EQ(hw.addVirtualDevice(info), id);
    EXPECT_EQ(hw.defaultDevice(false), systemDefault);
    hw.removeVirtualDevice(id);
    // Both lambdas refer to counters local to this test, so they are removed while those still
    // exist.
    hw.removeListener(l1);
    hw.removeListener(l2);
}

// An underrun of the null device is a render that costs more processor time
// than the buffer it fills; a render held up while not working (the machine
// busy elsewhere) is not one.
TEST(NullDevice, CountsARenderCostlierThanItsBufferAsAnUnderrun)
{
    struct Case {
        double busy, waiting;
        bool underruns;
    };
    // With a buffer of 441 frames (10 ms), the first case burns 20 ms of processor time per render
    // and must count as an underrun. The second sleeps 20 ms, uses next to no processor time and
    // must not.
    for (const Case c : {Case{2.0, 0.0, true}, Case{0.0, 2.0, false}}) {
        SCOPED_TRACE(c.busy);
        AudioGraph graph;
        Source source;
        source.busyBuffers = c.busy;
        source.waitingBuffers = c.waiting;
        AudioUnit *device = nullptr;
        ASSERT_NO_FATAL_FAILURE(playThroughNullOutput(graph, source, device));
        ASSERT_EQ(graph.start(), 0);
        // At two buffers' time per buffer, 8192 frames take at least 0.37 s in either case; the
        // long limit is for a loaded machine.
        EXPECT_TRUE(pftest::spinUntil([&] { return source.frames.load() >= 8192; }, std::chrono::seconds(30)));
        ASSERT_EQ(graph.stop(), 0);
        uint32_t xruns = 0, size = 4;
        EXPECT_EQ(device->getProperty(UnitProperty::DeviceUnderruns, Scope::Global, 0, &xruns, &size), 0);
        // Only whether there were underruns is compared, since their number depends on how many
        // renders took place. It is printed on failure.
        EXPECT_EQ(xruns > 0, c.underruns) << xruns;
    }
}
