// The parameter events a band writes for the N-band unit: which records, in
// which order, with which values, and what it remembers as sent.
#include "CVLEqualizerFilter.h"
#include "CVLEqualizerFilterData.h"
#include "Log.h"
#include "StoreRecordFixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace bandunitevents {

using recordtest::Store;

namespace {

// Fixed answers except bypassed, which a case can flip after the first send to see that one
// difference.
struct FakeEqualizer : CVLEqualizerDataSource {
    bool bypassed = false;
    double equalizerSampleRate() const override { return 48000; }
    CVLRange equalizerGainRange() const override { return {-24, 24}; }
    CVLRange equalizerFrequencyOfNeighbors(const CVLEqualizerFilter &) const override { return {20, 22040}; }
    CVLRange equalizerFrequencyRange() const override { return {20, 22040}; }
    bool equalizerBypassed() const override { return bypassed; }
};

// A band of a type at index 3, everything sent once.
struct Fixture {
    Store store;
    FakeEqualizer eq;
    std::shared_ptr<CVLEqualizerFilterData> data;
    std::shared_ptr<CVLEqualizerFilter> band;
    explicit Fixture(int type)
    {
        data = CVLEqualizerFilterData::createInContext(store.context);
        data->updateWithDictionary(QVariantMap{
            {"type", type}, {"frequency", 1000.0}, {"bandwidthOctaves", 1.5}, {"gain", 6.0}, {"resonance", 2.0}});
        // The index is added into each parameter number: 2003 is 2000 for the type plus 3, and
        // likewise 3003 is the frequency, 5003 the width or resonance, 4003 the gain and 1003 the
        // bypass.
        data->setIndexAsNumber(qint64(3));
        band = CVLEqualizerFilter::filterWithFilterData(data, &eq);
        pf::AudioUnitParameterEvent events[5];
        // A new band has sent nothing, so the first build writes all five records and fills the
        // array exactly. From here on only differences from these values count as changed.
        EXPECT_EQ(band->auImmediateParameterEvents(events, 5, 0), 5);
    }
};

} // namespace

TEST(EqualizerBandUnitEvents, WhatChangedSinceTheLastSendBecomesRecords)
{
    struct Record {
        uint32_t parameter;
        float value;
    };
    // The stored band has width 1.5, gain 6 and resonance 2. Type 1 uses none of them and sends 0
    // for width and gain, type 3 puts the 2 where the width goes, and type 14 goes out as type 0
    // with bypass 1.
    const struct {
        const char *what;
        int type;
        std::function<void(Fixture &)> change;
        std::vector<Record> records;
    } cases[] = {
        {"nothing changed", 0, [](Fixture &) {}, {}},
        {"everything after a reset",
         0,
         [](Fixture &f) { f.band->auResetPreviousParameterValues(); },
         {{2003, 0}, {3003, 1000}, {5003, 1.5}, {4003, 6}, {1003, 0}}},
        {"a new index sends all five",
         0,
         [](Fixture &f) { f.data->setIndexAsNumber(qint64(4)); },
         {{2004, 0}, {3004, 1000}, {5004, 1.5}, {4004, 6}, {1004, 0}}},
        {"a gain alone", 0, [](Fixture &f) { f.band->setGain(-3); }, {{4003, -3}}},
        {"a frequency keeps the octaves",
         0,
         [](Fixture &f) { f.band->setFrequencyAndOctaves(2000, 1.5); },
         {{3003, 2000}}},
        {"the whole equalizer bypassed", 0, [](Fixture &f) { f.eq.bypassed = true; }, {{1003, 1}}},
        {"a low pass sends no width",
         1,
         [](Fixture &f) { f.band->auResetPreviousParameterValues(); },
         {{2003, 1}, {3003, 1000}, {5003, 0}, {4003, 0}, {1003, 0}}},
        {"a resonant low pass sends its resonance",
         3,
         [](Fixture &f) { f.band->auResetPreviousParameterValues(); },
         {{2003, 3}, {3003, 1000}, {5003, 2}, {4003, 0}, {1003, 0}}},
        {"a type that is none is a bypassed band",
         14,
         [](Fixture &f) { f.band->auResetPreviousParameterValues(); },
         {{2003, 0}, {3003, 1000}, {5003, 0}, {4003, 0}, {1003, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.type);
        c.change(f);
        // Asked before the build, because the build stores what it writes and brings the count to
        // zero.
        EXPECT_EQ(f.band->auNumberOfParametersChanged(), c.records.size());
        pf::AudioUnitParameterEvent events[5];
        // A wrong count ends the test here, since the loop would read entries that were never
        // written.
        ASSERT_EQ(f.band->auImmediateParameterEvents(events, 5, 64), int(c.records.size()));
        for (size_t i = 0; i < c.records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].parameter, c.records[i].parameter);
            EXPECT_EQ(events[i].eventType, pf::ParameterEventType::Immediate);
            EXPECT_EQ(events[i].scope, pf::Scope::Global);
            EXPECT_EQ(events[i].element, 0u);
            EXPECT_EQ(events[i].values.immediate.bufferOffset, 64u);
            EXPECT_FLOAT_EQ(events[i].values.immediate.value, c.records[i].value);
        }
        EXPECT_EQ(f.band->auNumberOfParametersChanged(), 0u) << "what was sent is remembered";
    }
}

// The ramp starts at the gain of 6 the fixture sent and ends at −9. The end is what is remembered,
// so a following ramp would carry on from there.
TEST(EqualizerBandUnitEvents, RampsRunFromTheLastSentValue)
{
    Fixture f(0);
    f.band->setGain(-9);
    pf::AudioUnitParameterEvent events[5];
    ASSERT_EQ(f.band->auRampedParameterEvents(events, 5, 16, 512), 1);
    EXPECT_EQ(events[0].parameter, 4003u);
    EXPECT_EQ(events[0].eventType, pf::ParameterEventType::Ramped);
    EXPECT_EQ(events[0].values.ramp.startBufferOffset, 16u);
    EXPECT_EQ(events[0].values.ramp.durationInFrames, 512u);
    EXPECT_EQ(events[0].values.ramp.startValue, 6.0f);
    EXPECT_EQ(events[0].values.ramp.endValue, -9.0f);
    EXPECT_EQ(f.band->auPreviousGain(), -9.0f);
}

TEST(EqualizerBandUnitEvents, TooLittleRoomIsReported)
{
    QStringList logged;
    // The sink refers to a local list, so it must be taken out before the test returns. The checks
    // in between are EXPECTs, which carry on after a failure and still reach the reset at the end.
    pf::setLogSink([&logged](const QString &line) { logged << line; });
    pf::setLogToStderr(false);

    Fixture f(0);
    pf::AudioUnitParameterEvent events[5];
    EXPECT_EQ(f.band->auImmediateParameterEvents(nullptr, 5, 0), -22);
    f.band->setGain(1);
    EXPECT_EQ(f.band->auImmediateParameterEvents(events, 0, 0), -22);
    EXPECT_EQ(f.band->auNumberOfParametersChanged(), 1u) << "a refused build changes nothing";

    f.band->auResetPreviousParameterValues();
    // Five records are due and three fit: type, frequency and width are written, gain and bypass
    // are not. The index stays at nothing sent, and a differing index makes all five due again, so
    // the count below is 5 and not 2.
    EXPECT_EQ(f.band->auImmediateParameterEvents(events, 3, 0), -28);
    // One line for three refused builds: the two −22 answers above log nothing.
    EXPECT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.value(0).contains("not enough space in events."));
    EXPECT_EQ(f.band->auPreviousFrequency(), 1000.0f) << "the records written are remembered";
    EXPECT_EQ(f.band->auPreviousIndex(), CVLEqualizerFilter::kAuNothingSent);
    EXPECT_EQ(f.band->auNumberOfParametersChanged(), 5u) << "so the next build sends the band whole";
    EXPECT_EQ(f.band->auImmediateParameterEvents(events, 5, 0), 5);

    pf::setLogSink({});
    pf::setLogToStderr(true);
}

} // namespace bandunitevents
} // namespace
