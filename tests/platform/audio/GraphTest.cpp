/*
 * Drives the audio graph and its units with sources of constant values, so expected samples can be
 * worked out by hand. Most graph tests build a fixture in which two callbacks feed a mixer and the
 * mixer feeds a generic output. Rendering that output pulls the chain backwards, and the result
 * lands in a stereo buffer or in memory the unit lends. The other tests check status codes along
 * the graph's life from adding nodes to closing, formats read back from a lone unit, and the text
 * logged for a failed status.
 */
#include "AudioGraph.h"
#include "AudioStatusCheck.h"
#include "Log.h"
#include "StereoBuffer.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace pf;

namespace {

using pftest::Stereo;

// A source of constant values per channel, counting its calls.
struct ConstantSource {
    // Channel 0 gets left and any further channel gets right.
    float left = 0, right = 0;
    int calls = 0;
    // Status handed back from each pull; 0 means success.
    AudioStatus answer = 0;
    static AudioStatus render(void *ref, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                              AudioBufferList *data)
    {
        // The ref is the source's own address, put there by info().
        auto *self = static_cast<ConstantSource *>(ref);
        // Counted before anything else, so a pull that answers with an error still counts.
        ++self->calls;
        for (uint32_t c = 0; c < data->count; ++c) {
            float *p = static_cast<float *>(data->buffers[c].data);
            for (uint32_t i = 0; i < frames; ++i)
                p[i] = c == 0 ? self->left : self->right;
        }
        // The buffers are already filled when an error is returned. A unit that ignored the status
        // would therefore mix audible values, which the failing-bus test relies on.
        return self->answer;
    }
    // The callback holds a bare pointer to this object, so the source must stay at the same
    // address for as long as the graph may pull it.
    RenderCallbackInfo info() { return {&ConstantSource::render, this}; }
};

const ComponentDescription kGeneric{ComponentType::Output, ComponentSubType::GenericOutput, kSystemManufacturer};
const ComponentDescription kMixer{ComponentType::Mixer, ComponentSubType::MultiChannelMixer, kSystemManufacturer};

// callback A → mixer bus 0, callback B → mixer bus 1, mixer → generic output.
struct TwoBusGraph {
    AudioGraph graph;
    AudioNode out = 0, mixer = 0;
    // Obtained from the graph once it is open; the fixture only borrows them and never frees them.
    AudioUnit *outUnit = nullptr, *mixerUnit = nullptr;
    ConstantSource a, b;

    // Builds the chain in the order the graph needs: nodes first, then open, because units exist
    // only after that, then buses and connections, and initialize last. The checks are EXPECT
    // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
    TwoBusGraph()
    {
        EXPECT_EQ(graph.addNode(kGeneric, &out), 0);
        EXPECT_EQ(graph.addNode(kMixer, &mixer), 0);
        EXPECT_EQ(graph.open(), 0);
        EXPECT_EQ(graph.nodeInfo(out, nullptr, &outUnit), 0);
        EXPECT_EQ(graph.nodeInfo(mixer, nullptr, &mixerUnit), 0);
        const uint32_t buses = 2;
        // Asks for two input buses before a callback is attached to bus 1. The 4 is the byte size
        // of the uint32_t value.
        EXPECT_EQ(mixerUnit->setProperty(UnitProperty::ElementCount, Scope::Input, 0, &buses, 4), 0);
        EXPECT_EQ(graph.setNodeInputCallback(mixer, 0, a.info()), 0);
        EXPECT_EQ(graph.setNodeInputCallback(mixer, 1, b.info()), 0);
        EXPECT_EQ(graph.connectNodeInput(mixer, 0, out, 0), 0);
        EXPECT_EQ(graph.initialize(), 0);
    }
    // Renders through the output unit rather than the mixer, so the connection between them is
    // exercised too. The buffer must hold at least the given number of frames.
    AudioStatus render(Stereo &s, uint32_t frames)
    {
        AudioTimeStamp ts;
        ts.flags = TimeStampFlag::SampleTimeValid;
        return outUnit->render(nullptr, &ts, 0, frames, &s.list);
    }
};

} // namespace

TEST(AudioGraph, MixerAppliesVolumePanEnableAndOutputVolume)
{
    // One row of mixer settings with the left and right samples they should give. Volume scales a
    // bus, pan lowers the side it moves away from, and the output volume scales the sum. In the
    // third row left is 0.5 * 0.5 + 2 * 0.1 = 0.45 and right is 0.5 * 0.25 + 2 * 0.2 = 0.525.
    struct Case {
        float volA, panA, enableA, volB, panB, enableB, outVol;
        float expectL, expectR;
    };
    // a = (0.5, 0.25), b = (0.1, 0.2)
    const Case cases[] = {
        {1, 0, 1, 1, 0, 1, 1, 0.6f, 0.45f},      {1, 0, 1, 1, 0, 0, 1, 0.5f, 0.25f}, // bus 1 off
        {0.5f, 0, 1, 2, 0, 1, 1, 0.45f, 0.525f},                                     // volumes
        {1, 1, 1, 1, 0, 0, 1, 0.0f, 0.25f},                                          // pan right silences the left side
        {1, -0.5f, 1, 1, 0, 0, 1, 0.5f, 0.125f},                                     // half left halves the right side
        {1, 0, 1, 1, -1, 1, 0.5f, 0.3f, 0.125f},                                     // output volume
        {1, 0, 0, 1, 0, 0, 1, 0.0f, 0.0f},                                           // all off
    };
    // One graph serves all rows, so each row sets all seven parameters; one left out would keep
    // its value from the row before.
    TwoBusGraph g;
    g.a.left = 0.5f, g.a.right = 0.25f, g.b.left = 0.1f, g.b.right = 0.2f;
    for (const Case &c : cases) {
        auto *m = g.mixerUnit;
        EXPECT_EQ(m->setParameter(MixerParameter::Volume, Scope::Input, 0, c.volA), 0);
        EXPECT_EQ(m->setParameter(MixerParameter::Pan, Scope::Input, 0, c.panA), 0);
        EXPECT_EQ(m->setParameter(MixerParameter::Enable, Scope::Input, 0, c.enableA), 0);
        EXPECT_EQ(m->setParameter(MixerParameter::Volume, Scope::Input, 1, c.volB), 0);
        EXPECT_EQ(m->setParameter(MixerParameter::Pan, Scope::Input, 1, c.panB), 0);
        EXPECT_EQ(m->setParameter(MixerParameter::Enable, Scope::Input, 1, c.enableB), 0);
        EXPECT_EQ(m->setParameter(MixerParameter::Volume, Scope::Output, 0, c.outVol), 0);
        Stereo s(256);
        // The counter runs on across rows, so only the difference over this render counts.
        const int callsB = g.b.calls;
        EXPECT_EQ(g.render(s, 256), 0);
        // Checking the first left frame and the last right frame covers both channels and both
        // ends of the buffer.
        EXPECT_NEAR(s.l[0], c.expectL, 1e-6);
        EXPECT_NEAR(s.r[255], c.expectR, 1e-6);
        // A disabled bus is not pulled at all.
        EXPECT_EQ(g.b.calls - callsB, c.enableB > 0 ? 1 : 0);
    }
}

TEST(AudioGraph, FailingBusIsSilentAndBuffersWithoutMemoryUseTheUnits)
{
    TwoBusGraph g;
    g.a.left = g.a.right = 0.5f;
    g.b.left = g.b.right = 0.25f;
    // Bus 1 still writes 0.25 but reports an error. The render as a whole must succeed and give
    // 0.5, not 0.75.
    g.b.answer = AudioError::NoDataYet;
    AudioBufferList list;
    list.count = 2; // null data pointers: the unit lends its own memory
    AudioTimeStamp ts;
    ASSERT_EQ(g.outUnit->render(nullptr, &ts, 0, 128, &list), 0);
    ASSERT_NE(list.buffers[0].data, nullptr);
    EXPECT_EQ(static_cast<float *>(list.buffers[0].data)[127], 0.5f);
}

TEST(AudioGraph, ErrorsAreReportedWithTheirStatus)
{
    AudioGraph graph;
    AudioNode node = 0;
    EXPECT_EQ(graph.addNode({fourCharCode("aufx"), fourCharCode("none"), kSystemManufacturer}, &node),
              AudioError::ComponentNotFound);
    // Creating a unit directly has no status to return, so an unknown component shows up as a null
    // pointer.
    EXPECT_EQ(AudioUnit::create({fourCharCode("aufx"), fourCharCode("none"), kSystemManufacturer}), nullptr);
    AudioNode out = 0, out2 = 0, mixer = 0;
    ASSERT_EQ(graph.addNode(kGeneric, &out), 0);
    // A graph takes a single output node; the second is refused when added, not later at
    // initialize.
    EXPECT_EQ(graph.addNode(kGeneric, &out2), AudioError::GraphOutputNode);
    ASSERT_EQ(graph.addNode(kMixer, &mixer), 0);
    EXPECT_EQ(graph.initialize(), AudioError::CannotDoInCurrentContext); // not open
    AudioUnit *unit = nullptr;
    // Before open the node can be looked up successfully, but it has no unit yet.
    ASSERT_EQ(graph.nodeInfo(mixer, nullptr, &unit), 0);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(graph.nodeInfo(999, nullptr, &unit), AudioError::NodeNotFound);
    ASSERT_EQ(graph.open(), 0);
    ASSERT_EQ(graph.nodeInfo(mixer, nullptr, &unit), 0);
    ASSERT_NE(unit, nullptr);

    Stereo s(64);
    // Opening creates the unit but does not make it ready to render; that takes initialize.
    EXPECT_EQ(unit->render(nullptr, nullptr, 0, 64, &s.list), AudioError::Uninitialized);

    // Properties: unknown id, bad scope and element, wrong size, not writable.
    uint32_t size = 4;
    uint32_t value = 0;
    EXPECT_EQ(unit->getProperty(77777, Scope::Global, 0, &value, &size), AudioError::InvalidProperty);
    StreamDescription f;
    // The size passed in states how much room the caller has, so it must match the structure
    // before the format is asked for.
    size = sizeof f;
    EXPECT_EQ(unit->getProperty(UnitProperty::StreamFormat, Scope::Input, 5, &f, &size), AudioError::InvalidElement);
    EXPECT_EQ(unit->getProperty(UnitProperty::StreamFormat, Scope::Global, 0, &f, &size), AudioError::InvalidScope);
    EXPECT_EQ(unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &f, 12), AudioError::InvalidPropertyValue);
    const double latency = 1;
    // The value has the right size for a double, so the refusal comes from the property being
    // read-only.
    EXPECT_EQ(unit->setProperty(UnitProperty::Latency, Scope::Global, 0, &latency, 8), AudioError::PropertyNotWritable);
    // The mixer refuses interleaved stereo and 16-bit samples.
    f = StreamDescription::floatInterleaved(44100, 2);
    EXPECT_EQ(unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &f, sizeof f),
              AudioError::FormatNotSupported);
    f = StreamDescription::int16Interleaved(44100, 1);
    EXPECT_EQ(unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &f, sizeof f),
              AudioError::FormatNotSupported);
    // A missing element gives InvalidParameter here, whereas the property calls above answer
    // InvalidElement.
    EXPECT_EQ(unit->setParameter(MixerParameter::Volume, Scope::Input, 3, 1.0f), AudioError::InvalidParameter);
    EXPECT_EQ(unit->setParameter(99, Scope::Input, 0, 1.0f), AudioError::InvalidParameter);

    const uint32_t slice = 512;
    // The limit has to be set before initialize. Afterwards the change to 1024 is refused, and a
    // render of 1024 frames fails because it exceeds these 512.
    ASSERT_EQ(unit->setProperty(UnitProperty::MaximumFramesPerSlice, Scope::Global, 0, &slice, 4), 0);
    ASSERT_EQ(graph.connectNodeInput(mixer, 0, out, 0), 0);
    EXPECT_EQ(graph.connectNodeInput(mixer, 0, out, 0), AudioError::InvalidConnection); // bus taken
    ASSERT_EQ(graph.initialize(), 0);
    const uint32_t other = 1024;
    EXPECT_EQ(unit->setProperty(UnitProperty::MaximumFramesPerSlice, Scope::Global, 0, &other, 4),
              AudioError::Initialized);
    Stereo big(1024);
    EXPECT_EQ(unit->render(nullptr, nullptr, 0, 1024, &big.list), AudioError::TooManyFramesToProcess);
    // Starts as true so that reading false proves the call wrote its answer.
    bool running = true;
    ASSERT_EQ(graph.isRunning(&running), 0);
    EXPECT_FALSE(running);
    ASSERT_EQ(graph.start(), 0);
    ASSERT_EQ(graph.isRunning(&running), 0);
    EXPECT_TRUE(running);
    // Closing a graph that is still running succeeds without a stop first.
    ASSERT_EQ(graph.close(), 0);
    EXPECT_FALSE(graph.isOpen());
}

TEST(AudioGraph, PropertiesRoundTripAndFormatsFollowOnTheGenericOutput)
{
    auto unit = AudioUnit::create(kGeneric);
    ASSERT_NE(unit, nullptr);
    const StreamDescription mono = StreamDescription::floatNonInterleaved(48000, 1);
    ASSERT_EQ(unit->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &mono, sizeof mono), 0);
    StreamDescription back;
    uint32_t size = sizeof back;
    // The format was set on the input side only; reading it from the output side shows that the
    // output follows.
    ASSERT_EQ(unit->getProperty(UnitProperty::StreamFormat, Scope::Output, 0, &back, &size), 0);
    EXPECT_EQ(back, mono);
    EXPECT_EQ(size, 40u);
    uint32_t writableSize = 0;
    bool writable = false;
    ASSERT_EQ(unit->propertyInfo(UnitProperty::MaximumFramesPerSlice, Scope::Global, 0, &writableSize, &writable), 0);
    EXPECT_EQ(writableSize, 4u);
    EXPECT_TRUE(writable);
}

TEST(AudioGraph, ScheduledEventsApplyImmediatelyOrAsRamps)
{
    TwoBusGraph g;
    // With a source of 1.0 and the other bus off, each output sample equals the volume in force at
    // that frame.
    g.a.left = g.a.right = 1.0f;
    ASSERT_EQ(g.mixerUnit->setParameter(MixerParameter::Enable, Scope::Input, 1, 0), 0);

    AudioUnitParameterEvent e;
    e.scope = Scope::Input;
    e.element = 0;
    e.parameter = MixerParameter::Volume;
    e.eventType = ParameterEventType::Immediate;
    e.values.immediate = {0, 0.25f};
    ASSERT_EQ(g.mixerUnit->scheduleParameters(&e, 1), 0);
    float v = 0;
    // Read before any render: an immediate event changes the parameter as soon as it is scheduled.
    EXPECT_EQ(g.mixerUnit->getParameter(MixerParameter::Volume, Scope::Input, 0, &v), 0);
    EXPECT_EQ(v, 0.25f);
    Stereo s(512);
    ASSERT_EQ(g.render(s, 512), 0);
    EXPECT_EQ(s.l[0], 0.25f);

    e.eventType = ParameterEventType::Ramped;
    // Start frame 0, length 512 frames, from 0.0 to 1.0, so the ramp fills exactly one buffer.
    e.values.ramp = {0, 512, 0.0f, 1.0f};
    ASSERT_EQ(g.mixerUnit->scheduleParameters(&e, 1), 0);
    ASSERT_EQ(g.render(s, 512), 0);
    EXPECT_EQ(s.l[0], 0.0f);
    for (int i = 1; i < 512; ++i)
        ASSERT_GE(s.l[i], s.l[i - 1]);
    EXPECT_GT(s.l[511], 0.9f);
    // Once the ramp is over its end value stays in force.
    ASSERT_EQ(g.render(s, 512), 0);
    EXPECT_EQ(s.l[0], 1.0f);

    // A ramp that starts past the end of the next buffer waits for it.
    e.values.ramp = {600, 256, 1.0f, 0.0f};
    // The start at frame 600 falls 88 frames into the second 512-frame buffer, and the ramp ends
    // at 88 + 256 = 344. So frame 0 is still 1.0, frame 200 is on the way down and frame 511 is
    // 0.0.
    ASSERT_EQ(g.mixerUnit->scheduleParameters(&e, 1), 0);
    ASSERT_EQ(g.render(s, 512), 0);
    EXPECT_EQ(s.l[511], 1.0f);
    ASSERT_EQ(g.render(s, 512), 0);
    EXPECT_EQ(s.l[0], 1.0f);
    EXPECT_LT(s.l[200], 1.0f);
    EXPECT_EQ(s.l[511], 0.0f);

    e.parameter = 4242;
    EXPECT_EQ(g.mixerUnit->scheduleParameters(&e, 1), AudioError::InvalidParameter);
}

TEST(AudioStatusCheck, FormatsTheStatusAsNumberAndFourCharacters)
{
    EXPECT_EQ(audioStatusLine(AudioStatus(fourCharCode("who?")), QStringLiteral("get thing")),
              QStringLiteral("failed 2003332927 (who?): get thing"));
    // A zero byte is shown as an exclamation mark while the other bytes are kept, so 4 becomes
    // three marks and the character 4.
    EXPECT_EQ(audioStatusCode(4), QStringLiteral("!!!\x04"));
    EXPECT_EQ(audioStatusCode(0x41004200), QStringLiteral("A!B!"));
    QStringList lines;
    // The sink captures the local list by reference, so it must be removed before the test ends.
    pf::setLogSink([&](const QString &line) { lines << line; });
    // Keeps the expected failure out of the test output; switched back on below because the
    // setting outlives this test.
    pf::setLogToStderr(false);
    EXPECT_TRUE(checkAudioStatus(0, QStringLiteral("fine")));
    EXPECT_FALSE(checkAudioStatus(AudioError::InvalidPropertyValue, QStringLiteral("set max frames per slice")));
    pf::setLogSink({});
    pf::setLogToStderr(true);
    // Two checks but one line: a status of 0 logs nothing.
    ASSERT_EQ(lines.size(), 1);
    // The four characters between the parentheses are left unchecked; only the text on either side
    // is compared.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("failed -10851 (")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("): set max frames per slice")));
}
