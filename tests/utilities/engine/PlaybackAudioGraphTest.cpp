/*
 * Tests the audio graph behind playback and export on two levels. The static property checks run
 * on bare mixers, without a graph, and a counting mixer shows whether a port was set or left alone
 * because it already held the value. The rest opens whole graphs, aligns them with a mode, and
 * reads formats and parameters back from the units themselves. Opening has to come before
 * alignment, and closing makes alignment fail again. Node refusals stand in for units that cannot
 * be made, and the last test renders by calling the export graph's output unit directly.
 */
#include "CVLPlaybackAudioGraph.h"

#include "Log.h"
#include "StandardUnits.h"

#include <gtest/gtest.h>

namespace {

// A mixer that counts the properties set on it.
class CountingMixer : public pf::MixerUnit {
public:
    int sets = 0;
    pf::AudioStatus setProperty(pf::AudioPropertyId id, pf::AudioScope scope, uint32_t element, const void *data,
                                uint32_t size) override
    {
        // Counted before the base class judges the value, so a refused set counts as well; passing
        // it on keeps the mixer's real behaviour.
        ++sets;
        return pf::MixerUnit::setProperty(id, scope, element, data, size);
    }
};

CVLAudioUnitPortDescription port(pf::AudioUnit *unit, pf::AudioScope scope, uint32_t element)
{
    return CVLAudioUnitPortDescription::portDescriptionForAudioUnit(unit, QStringLiteral("port"), scope, element);
}

class PropertyCheckTest : public testing::Test {
protected:
    void SetUp() override { pf::setLogToStderr(false); }
    void TearDown() override { pf::setLogToStderr(true); }
    // Not the units' own format, so that a port that does not hold it must be set.
    const pf::StreamDescription format = pf::StreamDescription::floatNonInterleaved(48000.0, 2);
    CountingMixer held, other, last;
};

} // namespace

TEST_F(PropertyCheckTest, APortThatHoldsTheValueIsNotSetAgain)
{
    ASSERT_EQ(held.setProperty(pf::UnitProperty::StreamFormat, pf::Scope::Input, 0, &format, sizeof(format)), 0);
    held.sets = 0;
    const std::vector<CVLAudioUnitPortDescription> ports = {port(&held, pf::Scope::Input, 0),
                                                            port(&other, pf::Scope::Input, 0)};
    EXPECT_EQ(CVLPlaybackAudioGraph::checkStreamFormat(format, ports), 0);
    EXPECT_EQ(held.sets, 0);
    EXPECT_EQ(other.sets, 1);
    EXPECT_EQ(other.inputFormat(0), format);
    // Once every port holds it, a second check sets nothing.
    EXPECT_EQ(CVLPlaybackAudioGraph::checkStreamFormat(format, ports), 0);
    EXPECT_EQ(other.sets, 1);
}

TEST_F(PropertyCheckTest, TheFirstFailureEndsTheCheck)
{
    struct Row {
        const char *name;
        pf::AudioPropertyId property;
        uint32_t element;
        uint64_t value;
        uint32_t size;
        // 0 here means that some failure is wanted, whichever code it has, not that success is:
        // the loop then only asks for a status other than 0.
        pf::AudioStatus expected;
    };
    const Row rows[] = {
        // The slice size is 4 bytes: a value of 8 is of another size.
        {"size mismatch", pf::UnitProperty::MaximumFramesPerSlice, 0, 4096, 8, pf::AudioError::InvalidPropertyValue},
        {"no such element", pf::UnitProperty::StreamFormat, 40, 0, uint32_t(sizeof(pf::StreamDescription)), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        other.sets = last.sets = 0;
        pf::StreamDescription value = format;
        // The row's value is a uint64_t, so the 8 bytes announced for it are there to be read. For
        // the stream format the value column is unused and the data is the fixture's format.
        const void *data = row.property == pf::UnitProperty::StreamFormat ? static_cast<const void *>(&value)
                                                                          : static_cast<const void *>(&row.value);
        // The port that fails comes first. In the second row `last` has the element and does not
        // hold the format, so a check that went on past the failure would set it and raise its
        // count.
        const pf::AudioStatus status = CVLPlaybackAudioGraph::checkProperty(
            row.property, {port(&other, pf::Scope::Input, row.element), port(&last, pf::Scope::Input, 0)}, data,
            row.size);
        if (row.expected != 0)
            EXPECT_EQ(status, row.expected);
        else
            EXPECT_NE(status, 0);
        EXPECT_EQ(other.sets, 0);
        EXPECT_EQ(last.sets, 0) << "the ports after a failure are left alone";
    }
}

namespace {

struct Port {
    pf::AudioUnit *unit;
    pf::AudioScope scope;
    uint32_t element;
    bool operator==(const Port &o) const { return unit == o.unit && scope == o.scope && element == o.element; }
};

// The order is kept, so comparing two lists also checks the order of the ports; the names are
// dropped.
std::vector<Port> ports(const std::vector<CVLAudioUnitPortDescription> &list)
{
    std::vector<Port> out;
    for (const auto &p : list)
        out.push_back({p.audioUnit, p.scope, p.element});
    return out;
}

float parameter(pf::AudioUnit *unit, pf::AudioParameterId id, pf::AudioScope scope, uint32_t element)
{
    // No caller expects -1, so a read that fails without writing a value also fails the
    // comparison. The status is checked with EXPECT because a fatal ASSERT compiles only in
    // functions that return void.
    float value = -1;
    EXPECT_EQ(unit->getParameter(id, scope, element, &value), 0);
    return value;
}

pf::StreamDescription formatOf(pf::AudioUnit *unit, pf::AudioScope scope, uint32_t element)
{
    pf::StreamDescription format;
    uint32_t size = sizeof(format);
    EXPECT_EQ(unit->getProperty(pf::UnitProperty::StreamFormat, scope, element, &format, &size), 0);
    return format;
}

class PlaybackGraphTest : public testing::Test {
protected:
    void SetUp() override { pf::setLogToStderr(false); }
    void TearDown() override { pf::setLogToStderr(true); }
    CVLPlaybackAudioGraph graph{{}, QStringLiteral("playback")};
    const pf::StreamDescription player = pf::StreamDescription::floatNonInterleaved(44100.0, 2);
};

} // namespace

TEST_F(PlaybackGraphTest, PlaybackAndExportLayouts)
{
    ASSERT_TRUE(graph.openGraphForMode(CVLPlayerMode::Playback));
    EXPECT_TRUE(graph.inputIsSetup());
    EXPECT_EQ(graph.ioUnit()->description().subType, pf::ComponentSubType::DeviceOutput);
    EXPECT_EQ(graph.mixerUnit()->inputCount(), 2u);
    ASSERT_TRUE(graph.inputMixerUnit());
    ASSERT_TRUE(graph.mediaEqUnit());
    ASSERT_TRUE(graph.inputEqUnit());
    EXPECT_EQ(graph.lastMediaEffectUnit(), graph.mediaEqUnit());
    EXPECT_EQ(graph.lastInputEffectUnit(), graph.inputEqUnit());
    EXPECT_EQ(graph.mediaEffectUnits(), std::vector<pf::AudioUnit *>{graph.mediaEqUnit()});
    EXPECT_EQ(ports(graph.portsToCheckFormat()), (std::vector<Port>{{graph.ioUnit(), pf::Scope::Input, 0},
                                                                    {graph.mediaMixerUnit(), pf::Scope::Input, 0},
                                                                    {graph.inputMixerUnit(), pf::Scope::Input, 0},
                                                                    {graph.mixerUnit(), pf::Scope::Input, 1}}));
    for (pf::AudioUnit *eq : {graph.mediaEqUnit(), graph.inputEqUnit()})
        for (uint32_t band = 0; band < CVLPlaybackAudioGraph::kEqualizerBands; ++band)
            EXPECT_EQ(parameter(eq, 1000 + band, pf::Scope::Global, 0), 1.0f) << "band " << band;
    EXPECT_EQ(graph.mediaMixerUnit()->maximumFramesPerSlice(), CVLPlaybackAudioGraph::kMaxFramesPerSlice);

    CVLPlaybackAudioGraph exportGraph({}, QStringLiteral("export"));
    ASSERT_TRUE(exportGraph.openGraphForMode(CVLPlayerMode::Export));
    EXPECT_FALSE(exportGraph.inputIsSetup());
    EXPECT_EQ(exportGraph.ioUnit()->description().subType, pf::ComponentSubType::GenericOutput);
    EXPECT_EQ(exportGraph.mixerUnit()->inputCount(), 1u);
    EXPECT_EQ(exportGraph.inputMixerUnit(), nullptr);
    EXPECT_EQ(exportGraph.inputEqUnit(), nullptr);
    // Without an input branch there is no last unit at all. That differs from a branch where only
    // the equalizer is missing: there the input mixer takes its place, as the refusal test below
    // expects.
    EXPECT_EQ(exportGraph.lastInputEffectUnit(), nullptr);
    EXPECT_TRUE(exportGraph.inputEffectUnits().empty());
    EXPECT_EQ(exportGraph.lastMediaEffectUnit(), exportGraph.mediaEqUnit());
    EXPECT_EQ(ports(exportGraph.portsToCheckFormat()),
              (std::vector<Port>{{exportGraph.mediaMixerUnit(), pf::Scope::Input, 0}}));
}

TEST_F(PlaybackGraphTest, AlignmentSetsBusesGainsAndFormats)
{
    EXPECT_FALSE(graph.alignGraphWithMode(CVLPlayerMode::Playback)) << "a closed graph is never aligned";
    ASSERT_TRUE(graph.openGraphForMode(CVLPlayerMode::Playback));
    // Values alignment must put right.
    ASSERT_EQ(graph.mediaMixerUnit()->setParameter(pf::MixerParameter::Volume, pf::Scope::Input, 0, 0.25f), 0);
    const pf::StreamDescription odd = pf::StreamDescription::floatNonInterleaved(22050.0, 2);
    // This port is one of those in portsToCheckFormat, so the format comparison in the loop finds
    // it at 22050 Hz unless alignment has put 44100 Hz back.
    ASSERT_EQ(graph.mixerUnit()->setProperty(pf::UnitProperty::StreamFormat, pf::Scope::Input, 1, &odd, sizeof(odd)),
              0);
    struct Row {
        CVLPlayerMode mode;
        float live;
    };
    // The modes follow one another on the same open graph, so the changes between them are tested
    // as well: the live input goes 0, 1, 1, 0, and the last row fails if alignment can only switch
    // it on.
    for (const Row row : {Row{CVLPlayerMode::Playback, 0.0f}, Row{CVLPlayerMode::FuseboxAsked, 1.0f},
                          Row{CVLPlayerMode::Fusebox, 1.0f}, Row{CVLPlayerMode::PlaybackAlwaysOn, 0.0f}}) {
        SCOPED_TRACE(toStored(row.mode));
        ASSERT_TRUE(graph.alignGraphWithMode(row.mode));
        EXPECT_EQ(parameter(graph.mediaMixerUnit(), pf::MixerParameter::Volume, pf::Scope::Input, 0), 1.0f);
        EXPECT_EQ(parameter(graph.mediaMixerUnit(), pf::MixerParameter::Enable, pf::Scope::Input, 0), 1.0f);
        EXPECT_EQ(parameter(graph.mixerUnit(), pf::MixerParameter::Enable, pf::Scope::Input, 0), 1.0f);
        // The live input is switched in two places, at input 1 of the final mixer and at input 0
        // of its own mixer, and both must agree.
        EXPECT_EQ(parameter(graph.mixerUnit(), pf::MixerParameter::Enable, pf::Scope::Input, 1), row.live);
        EXPECT_EQ(parameter(graph.inputMixerUnit(), pf::MixerParameter::Enable, pf::Scope::Input, 0), row.live);
        for (const auto &port : graph.portsToCheckFormat())
            EXPECT_EQ(formatOf(port.audioUnit, port.scope, port.element), player) << port.name.toStdString();
        EXPECT_TRUE(std::isinf(graph.mixerMediaGain()) && std::isinf(graph.mixerInputGain()) &&
                    std::isinf(graph.mixerOutputGain()));
    }
    graph.closeGraph();
    EXPECT_EQ(graph.graph(), nullptr);
    EXPECT_FALSE(graph.alignGraphWithMode(CVLPlayerMode::Playback));
}

TEST_F(PlaybackGraphTest, WithoutEqualizerNodesTheGraphStillOpens)
{
    struct Row {
        const char *refused;
    };
    for (const Row row : {Row{"add NBand EQ for media"}, Row{"add NBand EQ for input"}}) {
        SCOPED_TRACE(row.refused);
        // Each row needs a new graph, because a graph remembers that an equalizer was refused:
        // reusing one would leave the second row with no equalizer to refuse.
        CVLPlaybackAudioGraph g({}, QStringLiteral("playback"));
        // Only the end of the text is matched. The function holds `row` by reference, so it must
        // not outlive this pass of the loop; `g` goes with the pass.
        g.setNodeRefusal([&](const QString &what) { return what.endsWith(QLatin1String(row.refused)); });
        ASSERT_TRUE(g.openGraphForMode(CVLPlayerMode::Playback));
        EXPECT_FALSE(g.useNBandEqAudioUnit());
        // Only the input one failed: the media one is gone as well, and neither is in the graph.
        EXPECT_EQ(g.mediaEqUnit(), nullptr);
        EXPECT_EQ(g.inputEqUnit(), nullptr);
        // The count is the same whichever equalizer was refused, so a media node already made when
        // the input one fails has to be taken out of the graph, not just forgotten.
        EXPECT_EQ(g.graph()->nodeCount(), 5u);
        EXPECT_EQ(g.lastMediaEffectUnit(), g.mediaMixerUnit());
        EXPECT_EQ(g.lastInputEffectUnit(), g.inputMixerUnit());
        EXPECT_TRUE(g.mediaEffectUnits().empty());
        // Later openings go without them, even when the nodes could now be made.
        g.setNodeRefusal({});
        ASSERT_TRUE(g.openGraphForMode(CVLPlayerMode::Playback));
        EXPECT_EQ(g.mediaEqUnit(), nullptr);
    }
    // A node the graph cannot do without fails the opening and leaves the graph closed.
    graph.setNodeRefusal([](const QString &what) { return what == QLatin1String("add mixer node"); });
    EXPECT_FALSE(graph.openGraphForMode(CVLPlayerMode::Playback));
    EXPECT_EQ(graph.graph(), nullptr);
    EXPECT_EQ(graph.ioUnit(), nullptr);
}

TEST_F(PlaybackGraphTest, TheExportGraphRendersOfflineThroughTheGenericOutput)
{
    CVLPlaybackAudioGraph exportGraph({}, QStringLiteral("export"));
    ASSERT_TRUE(exportGraph.openGraphForMode(CVLPlayerMode::Export));
    ASSERT_TRUE(exportGraph.alignGraphWithMode(CVLPlayerMode::Export));
    // Filled with 5 so that silence has to be written to pass. The list below points into these
    // vectors, so they must not be resized, and 4096 frames is the most they can take.
    std::vector<float> left(4096, 5.0f), right(4096, 5.0f);
    pf::AudioBufferList list;
    list.count = 2;
    list.buffers[0] = {1, uint32_t(left.size() * sizeof(float)), left.data()};
    list.buffers[1] = {1, uint32_t(right.size() * sizeof(float)), right.data()};
    pf::AudioRenderFlags flags = 0;
    pf::AudioTimeStamp stamp;
    for (uint32_t frames : {512u, 4096u}) {
        SCOPED_TRACE(frames);
        // The byte size gives the room for this pass: 512 frames are 512 * 4 = 2048 bytes, and
        // 4096 frames are the whole 16384.
        list.buffers[0].byteSize = list.buffers[1].byteSize = frames * sizeof(float);
        EXPECT_EQ(exportGraph.ioUnit()->render(&flags, &stamp, 0, frames, &list), 0);
        // The rings are not read yet: the whole chain renders silence.
        for (uint32_t k = 0; k < frames; ++k)
            ASSERT_EQ(list.channel(0)[k], 0.0f) << k;
        // The second pass starts where the first one ended, 512 frames on, so the graph sees one
        // continuous time line.
        stamp.sampleTime += frames;
    }
}
