// The five kit effects: their parameters against the live effect, the stored
// keys, values that reach the kit objects, the echo's mix law and the tempo
// they follow.
#include "CVLFXEffects.h"
#include "CVLFXList.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectParameter.h"
#include "StoreRecordFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using recordtest::Store;

// One expected parameter, its fields in the order expectParameters compares them. Multiplier and
// offset are compared only when the type is F, so in rows of other types those two columns check
// nothing.
struct ParamRow {
    const char *name;
    const char *key;
    CVLFXParameterType type;
    const char *unit;
    // Limits and initial value are in shown units, and shown = kit value * multiplier + offset.
    // The flanger depth has 7.7 and 0.3, so a kit value of 0.16 shows as 0.16 * 7.7 + 0.3 = 1.532,
    // and the kit's 0 to 1 spans 0.3 to 8.
    double min, max, multiplier, offset, increment;
    int precision;
    double initial;
};

// F is more than shorthand for the table: expectParameters also tests against it to decide whether
// a row's multiplier and offset count.
constexpr auto F = CVLFXParameterTypeFloat;
constexpr auto B = CVLFXParameterTypeBool;
constexpr auto T = CVLFXParameterTypeBPM;

// What one effect type must offer. The parameters leave out the two entries that lead each
// interface list, and storedKeys may stand in any order because the test sorts both sides.
struct TypeRow {
    quint32 type;
    std::vector<ParamRow> parameters;
    std::vector<ParamRow> hidden;
    QStringList storedKeys;
};

// With no song yet the tempo in use is 0, which the "BPM" parameter shows
// raised into its range.
const std::vector<TypeRow> &typeTable()
{
    // "bpm" appears among the interface parameters of three types but in no storedKeys list: what
    // is stored is the hidden "effectBPM". A new parameter that is stored needs its key in
    // storedKeys as well as its own row.
    static const std::vector<TypeRow> rows{
        {CVLFXTypeReverb,
         {{"Mix", "mix", F, "%", 0, 100, 100, 0, 10, 0, 0},
          {"Stereo Width", "width", F, "", 0, 1, 1, 0, 0.1, 2, 1},
          {"Damping", "damp", F, "", 0, 1, 1, 0, 0.1, 2, 0.5},
          {"Room Size", "roomSize", F, "m", 0, 100, 100, 0, 10, 0, 80}},
         {},
         {"name", "enabled", "mix", "width", "damp", "roomSize"}},
        {CVLFXTypeFlanger,
         {{"Mix", "wet", F, "%", 0, 100, 100, 0, 10, 0, 70},
          {"Depth", "depth", F, "ms", 0.3, 8, 7.7, 0.3, 1, 1, 0.16 * 7.7 + 0.3},
          {"Jet Beats", "lfoBeats", F, "", 0.25, 64, 1, 0, 1, -1, 16},
          {"Use Song BPM", "useSongBPM", B, "", 0, 1, 1, 0, 1, 0, 1},
          {"BPM", "bpm", T, "", 60, 240, 1, 0, 5, 0, 60},
          {"Limit Level", "limitLevel", CVLFXParameterTypeDB, "dB", -20, 0, 1, 0, 1, 1, -3}},
         {{"Effect BPM", "effectBPM", T, "", 60, 240, 1, 0, 5, 0, 128}},
         {"name", "enabled", "wet", "depth", "lfoBeats", "useSongBPM", "limitLevel", "effectBPM"}},
        {CVLFXTypeEcho,
         {{"Mix", "mix", F, "%", 0, 100, 100, 0, 10, 0, 0},
          {"Use Song BPM", "useSongBPM", B, "", 0, 1, 1, 0, 1, 0, 1},
          {"BPM", "bpm", T, "", 60, 240, 1, 0, 5, 0, 60},
          {"Beats", "beats", F, "", 0.125, 2, 1, 0, 0.1, 2, 0.5},
          {"Decay", "decay", F, "", 0, 1, 1, 0, 0.1, 2, 0.5}},
         {{"Effect BPM", "effectBPM", T, "", 60, 240, 1, 0, 5, 0, 128}},
         {"name", "enabled", "mix", "useSongBPM", "beats", "decay", "effectBPM"}},
        {CVLFXTypeWhoosh,
         {{"Mix", "mix", F, "%", 0, 100, 100, 0, 10, 0, 40},
          {"Frequency", "frequency", CVLFXParameterTypeFrequency, "Hz", 20, 20000, 1, 0, 100, -1, 500}},
         {},
         {"name", "enabled", "mix", "frequency"}},
        {CVLFXTypeGate,
         {{"Mix", "mix", F, "%", 0, 100, 100, 0, 10, 0, 100},
          {"Use Song BPM", "useSongBPM", B, "", 0, 1, 1, 0, 1, 0, 1},
          {"BPM", "bpm", T, "", 60, 240, 1, 0, 5, 0, 60},
          {"Beats", "beats", F, "", 0.015625, 4, 1, 0, 0.1, 2, 1}},
         // The kit's own 40 lies below the range: the hidden parameter raises it.
         {{"Effect BPM", "effectBPM", T, "", 60, 240, 1, 0, 5, 0, 60}},
         {"name", "enabled", "mix", "useSongBPM", "beats", "effectBPM"}},
    };
    return rows;
}

// Compares position by position, so the order of the rows is part of what is checked. It serves
// both the interface list and the hidden list.
void expectParameters(const QList<CVLFXParameterRef> &actual, const std::vector<ParamRow> &expected)
{
    // The loop indexes both lists by the expected size, so a difference in length has to stop it
    // here. The assertion leaves only this function; the calling test goes on with its other
    // checks.
    ASSERT_EQ(size_t(actual.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ParamRow &e = expected[i];
        const auto &p = actual[qsizetype(i)];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p->name(), QString::fromUtf8(e.name));
        EXPECT_EQ(p->key(), QString::fromUtf8(e.key));
        EXPECT_EQ(p->type(), e.type);
        EXPECT_EQ(p->unit(), QString::fromUtf8(e.unit));
        // The limits are compared exactly, unlike the values further down: a 0.3 that had been
        // rounded to float on the way would fail.
        EXPECT_EQ(p->info().range.min, e.min);
        EXPECT_EQ(p->info().range.max, e.max);
        if (e.type == F) {
            EXPECT_DOUBLE_EQ(p->info().multiplier, e.multiplier);
            EXPECT_DOUBLE_EQ(p->info().offset, e.offset);
        }
        EXPECT_DOUBLE_EQ(p->info().increment, e.increment);
        EXPECT_EQ(p->info().precision, e.precision);
        // The value comes back from the kit's float through the multiplier and offset, so it is
        // compared with a small tolerance instead of exactly.
        EXPECT_NEAR(p->paramAsNumber(), e.initial, 1e-5);
    }
}

TEST(KitEffects, ParametersStoredKeysAndInitialStateByType)
{
    for (const TypeRow &row : typeTable()) {
        SCOPED_TRACE(CVLFXBase::stringForEffectType(row.type).toStdString());
        // A fresh store and model for each type, so the keys gathered below can only come from
        // this one effect.
        Store store;
        auto model = CVLModelEffect::createInContext(store.context);
        const auto fx = CVLFXBase::createEffectOfType(row.type, 44100, model);
        ASSERT_TRUE(fx);
        // The cast on the next statement is valid only for kit effects, which this base type
        // stands for.
        EXPECT_EQ(fx->baseType(), CVLFXBaseTypeKit);
        auto *kit = static_cast<CVLFXSuperpowered *>(fx.get())->kitEffect();
        ASSERT_TRUE(kit);
        EXPECT_FALSE(fx->enabled());
        EXPECT_FALSE(kit->enabled()) << "new kit effects start disabled";
        EXPECT_EQ(kit->sampleRate(), 44100u);
        const auto ui = fx->uiParameters();
        // The table does not describe the first two interface parameters, so mid(2) skips them.
        // This makes sure they are there to skip.
        ASSERT_GE(ui.size(), 2);
        expectParameters(ui.mid(2), row.parameters);
        expectParameters(fx->hiddenParameters(), row.hidden);

        QStringList stored;
        for (const auto &p : model->params())
            stored << p->paramKey();
        // Sorting both lists makes the order of storage irrelevant, while a missing, additional or
        // doubled key still shows up as a difference.
        stored.sort();
        QStringList expected = row.storedKeys;
        expected.sort();
        EXPECT_EQ(stored, expected);
    }
}

// A stored value, as a settings file or the interface writes it, and what it
// does to the kit object.
TEST(KitEffects, StoredValuesReachTheKitObjects)
{
    // One write and its two results: check looks at the kit object, readBack is what the stored
    // record must hold afterwards. The two numbers differ where the value is clamped, such as
    // beats 3, which reads back as 2.
    struct Row {
        quint32 type;
        const char *key;
        double stored;
        std::function<void(CVLFXBase &)> check;
        double readBack;
    } rows[] = {
        {CVLFXTypeReverb, "roomSize", 50,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXReverb &>(fx).reverb()->roomSize.get(), 0.5f); }, 50},
        {CVLFXTypeReverb, "mix", 30,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXReverb &>(fx).reverb()->mix.get(), 0.3f); }, 30},
        {CVLFXTypeFlanger, "depth", 8,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXFlanger &>(fx).flanger()->depth.get(), 1.0f); }, 8},
        {CVLFXTypeFlanger, "depth", 0.3,
         [](CVLFXBase &fx) { EXPECT_NEAR(static_cast<CVLFXFlanger &>(fx).flanger()->depth.get(), 0.0f, 1e-7); }, 0.3},
        {CVLFXTypeFlanger, "limitLevel", -12,
         [](CVLFXBase &fx) {
             auto &f = static_cast<CVLFXFlanger &>(fx);
             EXPECT_NEAR(f.flanger()->clipperThresholdDb.get(), -12.0f, 1e-4);
             // The effect answers the limit as a linear gain while the kit keeps decibels: -12 dB
             // is 10^(-12/20), about 0.251.
             EXPECT_NEAR(f.limitLevel(), std::pow(10.0, -12.0 / 20), 1e-6);
             EXPECT_FLOAT_EQ(f.flanger()->clipperMaximumDb.get(), 6.0f) << "the limiter maximum stays";
         },
         -12},
        {CVLFXTypeFlanger, "limitLevel", -40,
         [](CVLFXBase &fx) {
             // The range ends at -20 dB, so a stored -40 reaches the kit as -20 and the record is
             // corrected to match.
             EXPECT_NEAR(static_cast<CVLFXFlanger &>(fx).flanger()->clipperThresholdDb.get(), -20.0f, 1e-4);
         },
         -20},
        {CVLFXTypeEcho, "mix", 30,
         [](CVLFXBase &fx) {
             // The echo does not crossfade. At 30 the dry signal is still at full level beside a
             // wet 0.3; the next row, at 80, has a wet 0.8 with dry lowered to 0.7. A plain "dry =
             // 1 - wet" would fail both rows.
             auto *e = static_cast<CVLFXEcho &>(fx).echo();
             EXPECT_FLOAT_EQ(e->wet.get(), 0.3f);
             EXPECT_FLOAT_EQ(e->dry.get(), 1.0f);
         },
         30},
        {CVLFXTypeEcho, "mix", 80,
         [](CVLFXBase &fx) {
             auto *e = static_cast<CVLFXEcho &>(fx).echo();
             EXPECT_FLOAT_EQ(e->wet.get(), 0.8f);
             EXPECT_FLOAT_EQ(e->dry.get(), 0.7f);
         },
         80},
        {CVLFXTypeEcho, "beats", 3,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXEcho &>(fx).echo()->beats.get(), 2.0f); }, 2},
        {CVLFXTypeEcho, "decay", 0.25,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXEcho &>(fx).echo()->decay.get(), 0.25f); }, 0.25},
        {CVLFXTypeWhoosh, "frequency", 25000,
         [](CVLFXBase &fx) {
             // 25000 lies above the 20000 that the type table gives as this parameter's maximum,
             // yet it must reach the kit and read back unchanged. Here the range is not a clamp on
             // stored values.
             EXPECT_FLOAT_EQ(static_cast<CVLFXWhoosh &>(fx).whoosh()->frequency.get(), 25000.0f);
             // Index 3 is the frequency: two leading entries, then Mix, then Frequency.
             EXPECT_EQ(fx.uiParameters()[3]->formattedStringForValue(25000), QStringLiteral("25.000kHz"));
         },
         25000},
        {CVLFXTypeWhoosh, "mix", 100,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXWhoosh &>(fx).whoosh()->wet.get(), 1.0f); }, 100},
        {CVLFXTypeGate, "beats", 0.01,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXGate &>(fx).gate()->beats.get(), 0.015625f); }, 0.015625},
        {CVLFXTypeGate, "mix", 45,
         [](CVLFXBase &fx) { EXPECT_FLOAT_EQ(static_cast<CVLFXGate &>(fx).gate()->wet.get(), 0.45f); }, 45},
        {CVLFXTypeGate, "enabled", 1,
         [](CVLFXBase &fx) { EXPECT_TRUE(static_cast<CVLFXGate &>(fx).gate()->enabled()); }, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << CVLFXBase::stringForEffectType(row.type).toStdString() << " " << row.key
                                        << " = " << row.stored);
        Store store;
        auto model = CVLModelEffect::createInContext(store.context);
        const auto fx = CVLFXBase::createEffectOfType(row.type, 44100, model);
        ASSERT_TRUE(fx);
        // The parameter is taken from the model, not from the effect, so the write enters through
        // the stored record as it would from a settings file.
        const auto stored = model->parameterForKey(QString::fromLatin1(row.key));
        ASSERT_TRUE(stored);
        // Nothing is called between this write and the check, so the write alone has to carry the
        // value to the kit object.
        EXPECT_OK(stored->setValueForKey(QStringLiteral("paramNumber"), row.stored));
        row.check(*fx);
        EXPECT_NEAR(stored->paramNumber().toDouble(), row.readBack, 1e-4) << "the stored value reads back clamped";
    }
}

TEST(KitEffects, SampleRateIsTruncatedAndResetKeepsSettings)
{
    // Created without a model: this test sets values directly on the effect, and no stored record
    // takes part.
    auto fx = CVLFXBase::createEffectOfType(CVLFXTypeEcho, 44100);
    auto *echo = static_cast<CVLFXEcho *>(fx.get());
    // The fraction is dropped, not rounded: 22050.7 must arrive as 22050, where rounding would
    // give 22051.
    fx->setSampleRate(22050.7f);
    EXPECT_EQ(echo->echo()->sampleRate(), 22050u);
    fx->setSampleRate(44100);
    EXPECT_EQ(echo->echo()->sampleRate(), 44100u);
    echo->setDecay(0.3f);
    // A reset brings the kit object's switch in line with the effect's own and leaves the settings
    // alone. It is tried with the effect disabled here and enabled below, since a reset that
    // simply switched the kit on or off would pass one of the two.
    fx->reset();
    EXPECT_FALSE(echo->echo()->enabled()) << "a disabled effect stays disabled";
    EXPECT_FLOAT_EQ(echo->decay(), 0.3f);
    fx->setEnabled(true);
    echo->echo()->setEnabled(false); // as if the kit object had drifted
    fx->reset();
    EXPECT_TRUE(echo->echo()->enabled());
}

TEST(KitEffects, TempoFollowsTheSongOrTheEffectsOwn)
{
    // These are the three types with a tempo of their own. The helper below and the parameter
    // index rely on the list holding no others.
    for (quint32 type : {CVLFXTypeFlanger, CVLFXTypeEcho, CVLFXTypeGate}) {
        SCOPED_TRACE(CVLFXBase::stringForEffectType(type).toStdString());
        Store store;
        auto model = CVLModelEffect::createInContext(store.context);
        auto chain = CVLFXList::initWithSampleRate(44100);
        auto fx = CVLFXBase::createEffectOfType(type, 44100, model);
        ASSERT_TRUE(fx);
        auto *kit = static_cast<CVLFXSuperpowered *>(fx.get())->kitEffect();
        // Reads the tempo straight from the kit object. The last branch casts without a check, so
        // a further type in the loop needs its own dynamic_cast before it.
        auto kitBpm = [&] {
            if (auto *f = dynamic_cast<pf::dsp::Flanger *>(kit))
                return f->bpm.get();
            if (auto *e = dynamic_cast<pf::dsp::Echo *>(kit))
                return e->bpm.get();
            return static_cast<pf::dsp::Gate *>(kit)->bpm.get();
        };
        // Two leading entries come before the rows of the type table. BPM is the flanger's fifth
        // row, so 2 + 4 = 6, and the third row of echo and gate, so 2 + 2 = 4. The assertion on
        // the key below catches a shifted list.
        const auto bpmParameter = fx->uiParameters()[type == CVLFXTypeFlanger ? 6 : 4];
        const auto useSong = model->parameterForKey(QStringLiteral("useSongBPM"));
        const auto own = model->parameterForKey(QStringLiteral("effectBPM"));
        ASSERT_EQ(bpmParameter->key(), QStringLiteral("bpm"));
        EXPECT_FALSE(bpmParameter->enabled()) << "the BPM control rests while the song's tempo is used";

        // The song's tempo is set before the effect joins, so the effect has to pick it up on
        // being added and not only when it changes.
        chain->setSongBPM(300); // folded to 150
        chain->addEffect(fx);
        EXPECT_FLOAT_EQ(kitBpm(), 150);
        EXPECT_DOUBLE_EQ(bpmParameter->paramAsNumber(), 150);

        // The song's tempo off: the effect's own (stored, hidden) tempo drives the kit.
        EXPECT_OK(useSong->setValueForKey(QStringLiteral("paramNumber"), 0.0));
        EXPECT_FALSE(fx->useSongBPM());
        EXPECT_TRUE(bpmParameter->enabled());
        // The gate's own tempo starts raised to the lower limit of 60; flanger and echo start from
        // 128.
        const float ownTempo = type == CVLFXTypeGate ? 60 : 128;
        EXPECT_FLOAT_EQ(kitBpm(), ownTempo);
        bpmParameter->setParamValue(90.0);
        EXPECT_FLOAT_EQ(kitBpm(), 90);
        EXPECT_DOUBLE_EQ(own->paramNumber().toDouble(), 90) << "the interface BPM lands in the own tempo";
        // An own tempo above the range is clamped to 240, whereas the song's 300 earlier was
        // halved to 150. The two paths treat the same number differently.
        EXPECT_OK(own->setValueForKey(QStringLiteral("paramNumber"), 300.0));
        EXPECT_FLOAT_EQ(kitBpm(), 240) << "a stored own tempo is clamped into the range";
        // The kit ignores this for now, but the chain must remember it: once the song's tempo is
        // switched back on, the kit is expected at 100 with no further call to setSongBPM.
        chain->setSongBPM(100);
        EXPECT_FLOAT_EQ(kitBpm(), 240) << "the song's tempo is not followed";

        EXPECT_OK(useSong->setValueForKey(QStringLiteral("paramNumber"), 1.0));
        EXPECT_FLOAT_EQ(kitBpm(), 100);
        bpmParameter->setParamValue(200.0);
        EXPECT_FLOAT_EQ(kitBpm(), 100) << "the BPM control writes nothing while the song's tempo is used";
    }
}

TEST(KitEffects, DisabledEffectsLeaveTheChainsAudioAlone)
{
    auto chain = CVLFXList::initWithSampleRate(44100);
    QList<CVLFXBaseRef> effects;
    for (quint32 type : {0u, 1u, 2u, 3u, 4u})
        effects << CVLFXBase::createEffectOfType(type, 44100);
    for (const auto &e : effects)
        chain->addEffect(e);
    chain->commit();
    const uint32_t frames = 512;
    // The work buffer holds both channels interleaved, hence twice the frames.
    std::vector<float> left(frames), right(frames), work(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = std::sin(0.01f * float(i));
        right[i] = std::cos(0.02f * float(i));
    }
    // Copies taken before processing, because the chain works in place on left and right.
    const auto l0 = left, r0 = right;
    pf::AudioBufferList list, workList;
    list.count = 2;
    // Each buffer is given as channels, size in bytes and data. One channel of 512 floats is 512 *
    // 4 = 2048 bytes; the interleaved work buffer below has two channels and 512 * 8 = 4096.
    list.buffers[0] = {1, frames * 4, left.data()};
    list.buffers[1] = {1, frames * 4, right.data()};
    workList.count = 1;
    workList.buffers[0] = {2, frames * 8, work.data()};
    fxListProcessEffects(chain.get(), &workList, &list, frames);
    // Compared exactly: a chain of disabled effects may not even send the samples through a
    // calculation that rounds them.
    EXPECT_EQ(left, l0);
    EXPECT_EQ(right, r0);
    // Enabled, the same chain changes it.
    static_cast<CVLFXReverb *>(effects[0].get())->setMix(0.5f);
    // The reverb's mix starts at 0, so it is raised before the effect is switched on; enabling
    // alone need not alter the sound. No second commit follows, so both changes must take hold in
    // a chain that is already committed.
    effects[0]->setEnabled(true);
    fxListProcessEffects(chain.get(), &workList, &list, frames);
    EXPECT_NE(left, l0);
}

} // namespace
