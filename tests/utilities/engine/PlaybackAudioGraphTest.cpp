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
    struct Row { const char *name; pf::AudioPropertyId property; uint32_t element; uint64_t value; uint32_t size;
                 pf::AudioStatus expected; };
    const Row rows[] = {
        // The slice size is 4 bytes: a value of 8 is of another size.
        {"size mismatch", pf::UnitProperty::MaximumFramesPerSlice, 0, 4096, 8, pf::AudioError::InvalidPropertyValue},
        {"no such element", pf::UnitProperty::StreamFormat, 40, 0, uint32_t(sizeof(pf::StreamDescription)), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        other.sets = last.sets = 0;
        pf::StreamDescription value = format;
        const void *data = row.property == pf::UnitProperty::StreamFormat ? static_cast<const void *>(&value)
                                                                         : static_cast<const void *>(&row.value);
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
