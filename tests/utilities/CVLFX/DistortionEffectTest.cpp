// The distortion effect: the bookkeeping of its units across graphs, what it
// writes to them and in which order, its parameters, and audio through a real
// unit.
#include "AudioGraph.h"
#include "CVLFXEffects.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Write = std::pair<pf::AudioParameterId, float>;

// A unit with the distortion's sixteen global parameters that records every
// write; `refused` answers no such parameter.
class RecordingUnit final : public pf::AudioUnit {
public:
    // The default of 99 lies outside the sixteen parameters, so a unit made without an argument
    // refuses none of them.
    explicit RecordingUnit(pf::AudioParameterId refused = 99)
        : AudioUnit({pf::ComponentType::Effect, pf::ComponentSubType::Distortion, pf::kSystemManufacturer}, 1, 1),
          m_refused(refused)
    {
    }
    std::vector<Write> writes;

protected:
    pf::AudioStatus renderBus(pf::AudioRenderFlags *, const pf::AudioTimeStamp *, uint32_t, uint32_t,
                              pf::AudioBufferList *) override
    {
        return 0;
    }
    ParameterSlot parameterSlot(pf::AudioParameterId id, pf::AudioScope scope, uint32_t element) override
    {
        // An empty slot is how the unit says it has no such parameter. The id is checked first, so
        // an id past the array never reaches the indexing below.
        if (id >= 16 || id == m_refused || scope != pf::Scope::Global || element != 0)
            return {};
        // The limits are far wider than any value used here, so range checks cannot get in the way
        // of what the tests write.
        return {&m_values[id], -1e9f, 1e9f};
    }
    void parameterChanged(pf::AudioParameterId id, pf::AudioScope, uint32_t) override
    {
        // The value is read back from the slot, so the record holds what the unit has stored, in
        // the order of the writes.
        writes.emplace_back(id, m_values[id].load());
    }

private:
    std::atomic<float> m_values[16] = {};
    pf::AudioParameterId m_refused;
};

std::shared_ptr<CVLFXDistortion> makeDistortion()
{
    // The effect starts without a unit; the tests hand it theirs, and it keeps plain pointers to
    // them.
    return std::dynamic_pointer_cast<CVLFXDistortion>(CVLFXBase::createEffectOfType(CVLFXTypeDistortion, 44100));
}

TEST(DistortionEffect, UnitsAreKeptPerGraphAndWrittenAlike)
{
    auto fx = makeDistortion();
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->baseType(), CVLFXBaseTypeAudioUnit);
    EXPECT_EQ(fx->audioUnit(), nullptr);
    pf::AudioGraph playback, exporting, unrelated;
    RecordingUnit a, b;
    fx->addAudioUnit(&a, &playback);
    fx->addAudioUnit(&b, &exporting);
    // Units are kept in the order they were added, and the first one is what audioUnit() answers.
    EXPECT_EQ(fx->audioUnits(), (std::vector<pf::AudioUnit *>{&a, &b}));
    EXPECT_EQ(fx->audioUnit(), &a);

    // Adding a unit writes all its parameters, so both records are emptied to leave only what the
    // next setter sends.
    a.writes.clear();
    b.writes.clear();
    fx->setDelay(120);
    EXPECT_EQ(a.writes, (std::vector<Write>{{0, 120.0f}}));
    EXPECT_EQ(b.writes, (std::vector<Write>{{0, 120.0f}}));

    fx->removeAudioUnitsForGraph(&unrelated);
    EXPECT_EQ(fx->audioUnitCount(), 2u) << "a graph that holds no unit of the effect changes nothing";
    fx->removeAudioUnitsForGraph(&playback);
    fx->setDecay(3);
    EXPECT_EQ(a.writes.size(), 1u) << "the closed graph's unit hears nothing more";
    EXPECT_EQ(b.writes.back(), (Write{1, 3.0f}));
    // With the first unit gone, the next in line takes its place.
    EXPECT_EQ(fx->audioUnit(), &b);
    // A unit added again for another graph is one unit, now of that graph.
    fx->addAudioUnit(&b, &playback);
    EXPECT_EQ(fx->audioUnitCount(), 1u);
    // The unit moved to the playback graph when it was added again, so closing the exporting graph
    // must no longer take it away.
    fx->removeAudioUnitsForGraph(&exporting);
    EXPECT_EQ(fx->audioUnitCount(), 1u);
    fx->removeAudioUnit(&b);
    EXPECT_EQ(fx->audioUnit(), nullptr);
}

TEST(DistortionEffect, ANewUnitGetsTheFinalMixFirstThenEveryDetailInOrder)
{
    auto fx = makeDistortion();
    EXPECT_EQ(fx->mix(), 50.0f);
    for (pf::AudioParameterId p = 0; p < 15; ++p)
        EXPECT_EQ(fx->detail(p), 0.0f) << "before any unit, parameter " << p;
    // There is no unit yet, so these values are only stored. They have to turn up in the writes
    // when a unit is added.
    fx->setDelay(200);
    fx->setSoftClipGain(-6);
    // The final mix is the mix while the effect is enabled and 0 otherwise, so without this the
    // first write below would be 0 and not 50.
    fx->setEnabled(true);

    RecordingUnit unit;
    pf::AudioGraph graph;
    fx->addAudioUnit(&unit, &graph);
    // The final mix is parameter 15 and is expected first, followed by 0 to 14 in rising order.
    // Delay is parameter 0 with 200, the soft clip gain is parameter 14 with -6, and the details
    // between are still 0.
    std::vector<Write> expected{{15, 50.0f}};
    for (pf::AudioParameterId p = 0; p < 15; ++p)
        expected.emplace_back(p, p == 0 ? 200.0f : p == 14 ? -6.0f : 0.0f);
    EXPECT_EQ(unit.writes, expected);

    // Enabling writes the final mix; the mix itself stays.
    unit.writes.clear();
    fx->setEnabled(false);
    EXPECT_EQ(unit.writes, (std::vector<Write>{{15, 0.0f}}));
    EXPECT_EQ(fx->mix(), 50.0f);
    fx->setMix(80);
    EXPECT_EQ(unit.writes.back(), (Write{15, 0.0f})) << "a disabled effect keeps its unit silent";
    fx->setEnabled(true);
    EXPECT_EQ(unit.writes.back(), (Write{15, 80.0f}));
    // A reset writes everything again.
    unit.writes.clear();
    fx->reset();
    // One final mix and fifteen details make sixteen writes, in the same order as for a newly
    // added unit.
    EXPECT_EQ(unit.writes.size(), 16u);
    EXPECT_EQ(unit.writes.front(), (Write{15, 80.0f}));
}

TEST(DistortionEffect, GettersReadTheLiveUnitAndFailuresAreLogged)
{
    auto fx = makeDistortion();
    // The first unit refuses parameter 2, the delay mix. It is added first because the getters ask
    // the first unit, so one test covers both a failed write and a failed read.
    RecordingUnit refusing(2), good;
    pf::AudioGraph graph;
    QStringList logged;
    // The sink refers to a local list, so it has to be taken out again before the test returns.
    pf::setLogSink([&logged](const QString &line) { logged << line; });
    pf::setLogToStderr(false);
    fx->addAudioUnit(&refusing, &graph);
    fx->addAudioUnit(&good, &graph);
    // The refusing unit was already written to while it was being added; clearing the list keeps
    // that out of the counts below.
    logged.clear();
    fx->setDelayMix(40);
    EXPECT_EQ(good.writes.back(), (Write{2, 40.0f})) << "the next unit is still written";
    // Exactly one line is expected for two units, since only the refusing one fails.
    EXPECT_EQ(logged.filter(QStringLiteral("set distortion delay mix to 40.000000")).size(), 1)
        << logged.join(QLatin1Char('\n')).toStdString();

    // The first unit answers the getters: a value changed in the unit is read.
    EXPECT_EQ(refusing.setParameter(5, pf::Scope::Global, 0, 33), 0);
    // 33 was written straight to the unit and never passed through the effect, so it can only have
    // come from a live read.
    EXPECT_EQ(fx->decimationMix(), 33.0f);
    logged.clear();
    EXPECT_EQ(fx->delayMix(), 40.0f) << "a failed read leaves the stored value";
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("get distortion delay mix"))) << logged[0].toStdString();

    // Taking a unit's values: those it reads go through the setters to every unit.
    EXPECT_EQ(good.setParameter(7, pf::Scope::Global, 0, 12), 0);
    // The record already holds the writes made when this unit was added; without clearing it,
    // older entries could be mistaken for the ones passed on now.
    refusing.writes.clear();
    fx->getAudioUnitParameters(&good);
    // Other parameters are read from the unit as well, so the test looks for this one write among
    // them instead of comparing the whole list.
    EXPECT_NE(std::find(refusing.writes.begin(), refusing.writes.end(), Write{7, 12.0f}), refusing.writes.end());
    EXPECT_EQ(fx->squaredTerm(), 12.0f);
    pf::setLogSink({});
    pf::setLogToStderr(true);
}

TEST(DistortionEffect, ParametersAndThePresetLabel)
{
    auto fx = makeDistortion();
    const auto ui = fx->uiParameters();
    const QStringList keys{
        "name",          "enabled",      "mix",          "preset",         "customize",  "delay",       "decay",
        "delayMix",      "decimation",   "rounding",     "decimationMix",  "linearTerm", "squaredTerm", "cubicTerm",
        "polynomialMix", "ringModFreq1", "ringModFreq2", "ringModBalance", "ringModMix", "softClipGain"};
    // The order counts, because the checks below go by position. From index 5 on, the position is
    // the unit's parameter number plus 5: decimationMix at 10 is parameter 5, and softClipGain at
    // 19 is parameter 14.
    ASSERT_EQ(ui.size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(ui[i]->key(), keys[i]);
    EXPECT_TRUE(fx->hiddenParameters().isEmpty());
    EXPECT_EQ(ui[2]->paramAsNumber(), 50);
    EXPECT_EQ(ui[3]->type(), CVLFXParameterTypeEnum);
    EXPECT_EQ(ui[3]->enumStrings().size(), 22);
    EXPECT_EQ(ui[3]->enumStrings()[21], QStringLiteral("Speech: Waves"));
    EXPECT_EQ(ui[15]->type(), CVLFXParameterTypeFrequency);
    EXPECT_EQ(ui[15]->info().range, (CVLFXRange{0.5, 8000}));
    // The shown balance is the unit's value times 0.02 minus 1, so 0 shows as -1, 50 as 0 and 100
    // as 1.
    EXPECT_EQ(ui[17]->info().multiplier, 0.02);
    EXPECT_EQ(ui[17]->info().offset, -1);
    EXPECT_EQ(ui[17]->paramAsNumber(), -1) << "the unit's 0 shows as -1";
    EXPECT_EQ(ui[19]->unit(), QStringLiteral("dB"));
    EXPECT_EQ(ui[6]->unit(), QString()) << "Decay has an empty unit text";

    // The detailed parameters are offered only while customizing.
    for (qsizetype i = 5; i < ui.size(); ++i)
        EXPECT_FALSE(ui[i]->enabled()) << keys[i].toStdString();
    ui[4]->setParamValue(true);
    EXPECT_TRUE(fx->customize());
    for (qsizetype i = 5; i < ui.size(); ++i)
        EXPECT_TRUE(ui[i]->enabled()) << keys[i].toStdString();
    // The mix stands before the detailed parameters and stays available whether or not customizing
    // is on.
    EXPECT_TRUE(ui[2]->enabled());

    // Values that are not numbers are refused, not echoed between the effect
    // and its parameter without end.
    ui[5]->setParamValue(std::numeric_limits<double>::quiet_NaN());
    ui[2]->setParamValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(fx->delay(), 0.0f);
    EXPECT_EQ(fx->mix(), 50.0f);

    // The preset is a label: kept as given, named only inside the list, never
    // written to a unit.
    RecordingUnit unit;
    pf::AudioGraph graph;
    fx->addAudioUnit(&unit, &graph);
    // Emptied after the unit was added, so that a single write caused by a preset would fail the
    // check at the end.
    unit.writes.clear();
    const struct {
        qint64 index;
        const char *name;
    } rows[] = {{3, "Broken Speaker"}, {0, "Drums: Bit Brush"}, {21, "Speech: Waves"}, {22, ""}, {-1, ""}, {1000, ""}};
    // The list has 22 names, at 0 to 21. 22, -1 and 1000 fall outside: the index is still kept,
    // and only its name comes back empty.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.index);
        ui[3]->setParamValue(double(row.index));
        EXPECT_EQ(fx->preset(), row.index);
        EXPECT_EQ(fx->presetName(), QString::fromUtf8(row.name));
    }
    EXPECT_TRUE(unit.writes.empty());
}

// A sine into both channels of the graph's distortion node.
struct Sine {
    // Frames produced so far. It carries the phase from one render call to the next, and the
    // measurement below uses it to work out the input again.
    uint64_t position = 0;
    static pf::AudioStatus render(void *ref, pf::AudioRenderFlags *, const pf::AudioTimeStamp *, uint32_t,
                                  uint32_t frames, pf::AudioBufferList *data)
    {
        auto *s = static_cast<Sine *>(ref);
        for (uint32_t i = 0; i < frames; ++i, ++s->position) {
            const float v = float(0.25 * std::sin(2 * 3.14159265358979 * 440 * double(s->position) / 44100));
            // The same sample goes to each channel, so checking one output channel is enough later
            // on.
            for (uint32_t c = 0; c < data->count; ++c)
                data->channel(c)[i] = v;
        }
        return 0;
    }
};

TEST(DistortionEffect, AudioThroughARealUnitFollowsTheEffect)
{
    const pf::ComponentDescription generic{pf::ComponentType::Output, pf::ComponentSubType::GenericOutput,
                                           pf::kSystemManufacturer};
    auto fx = makeDistortion();
    pf::AudioGraph graph;
    pf::AudioNode output = 0, node = 0;
    ASSERT_EQ(graph.addNode(generic, &output), 0);
    ASSERT_EQ(graph.addNode(fx->auComponentDescription(), &node), 0);
    // The units exist only once the graph is open, so they are asked for after this and before the
    // wiring.
    ASSERT_EQ(graph.open(), 0);
    pf::AudioUnit *out = nullptr, *unit = nullptr;
    ASSERT_EQ(graph.nodeInfo(output, nullptr, &out), 0);
    ASSERT_EQ(graph.nodeInfo(node, nullptr, &unit), 0);
    Sine sine;
    ASSERT_EQ(graph.setNodeInputCallback(node, 0, {&Sine::render, &sine}), 0);
    ASSERT_EQ(graph.connectNodeInput(node, 0, output, 0), 0);
    // The effect writes its values when it is given the unit, so they are in place before the
    // first render.
    fx->addAudioUnit(unit, &graph);
    ASSERT_EQ(graph.initialize(), 0);
    ASSERT_EQ(graph.start(), 0);

    // How far the output strays from the input over a quarter second, after a
    // quarter second for ramps to settle.
    const uint32_t block = 512;
    std::vector<float> l(block), r(block);
    pf::AudioBufferList list;
    list.count = 2;
    // Each buffer holds one channel of 512 four-byte floats, 2048 bytes, so left and right arrive
    // separately and not interleaved.
    list.buffers[0] = {1, block * 4, l.data()};
    list.buffers[1] = {1, block * 4, r.data()};
    auto deviation = [&] {
        double worst = 0;
        // 44 blocks of 512 are 22528 frames, about half a second at 44100. The first 22 are
        // rendered but not measured, so parameter ramps have time to finish.
        for (int b = 0; b < 44; ++b) {
            // Taken before rendering, because the callback moves the position on by a block; read
            // afterwards, it would compare the output with the wrong stretch of the sine.
            const uint64_t start = sine.position;
            EXPECT_EQ(out->render(nullptr, nullptr, 0, block, &list), 0);
            if (b < 22)
                continue;
            for (uint32_t i = 0; i < block; ++i) {
                const double in = 0.25 * std::sin(2 * 3.14159265358979 * 440 * double(start + i) / 44100);
                // Only the largest difference is kept, so one stray sample in the measured stretch
                // is enough to fail a bound.
                worst = std::max(worst, std::fabs(double(l[i]) - in));
            }
        }
        return worst;
    };
    EXPECT_LT(deviation(), 1e-6) << "disabled: the final mix is 0";
    fx->setEnabled(true);
    fx->setRingModFreq1(1000);
    fx->setRingModFreq2(1000);
    fx->setRingModMix(100);
    EXPECT_GT(deviation(), 0.1) << "enabled with ring modulation";
    // Ring modulation is still fully on, so an unchanged signal shows that the final mix alone
    // decides whether the effect is heard.
    fx->setMix(0);
    EXPECT_LT(deviation(), 1e-6) << "mix 0";
    fx->setMix(100);
    fx->setRingModMix(0);
    // Here the signal does go through the effect, with the final mix at 100, and the bound is
    // wider than in the two cases where the mix was 0.
    EXPECT_LT(deviation(), 1e-4) << "every stage mixed out";

    // The effect must let go of the unit while the graph is still open, since it holds only a
    // pointer to it. The graph is then taken down in the reverse order of its setup.
    fx->removeAudioUnitsForGraph(&graph);
    EXPECT_EQ(graph.stop(), 0);
    EXPECT_EQ(graph.uninitialize(), 0);
    EXPECT_EQ(graph.close(), 0);
}

} // namespace
