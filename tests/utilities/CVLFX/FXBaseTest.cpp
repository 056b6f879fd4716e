// The effect base: the factory, binding to a stored effect, identity and the
// tempo model.
#include "CVLFXBase.h"
#include "CVLFXEffects.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectParameter.h"
#include "CVLUUID.h"
#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

namespace {

using recordtest::Store;

// Each row asks the factory for one type number. Types 0 to 6 yield an effect with the listed base
// type and name, while 7 and 1000 yield none, although stringForEffectType still answers "Unknown"
// for them.
TEST(FXBase, FactoryMakesTheTableTypesAndLeavesOthersAlone)
{
    struct Row {
        quint32 type;
        bool made;
        CVLFXBaseType baseType;
        const char *name;
    } rows[] = {
        {0, true, CVLFXBaseTypeKit, "Reverb"},
        {1, true, CVLFXBaseTypeKit, "Flanger"},
        {2, true, CVLFXBaseTypeKit, "Echo"},
        {3, true, CVLFXBaseTypeKit, "Whoosh"},
        {4, true, CVLFXBaseTypeKit, "Gate"},
        {5, true, CVLFXBaseTypeAudioUnit, "Distortion"},
        {6, true, CVLFXBaseTypePitchCorrection, "Auto Tune"},
        {7, false, CVLFXBaseTypeKit, "Unknown"},
        {1000, false, CVLFXBaseTypeKit, "Unknown"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        // A fresh store per row keeps one row's uuid and parameters from reaching the next, so the
        // null uuid expected for a refused type really belongs to that row's stored effect.
        Store store;
        auto model = CVLModelEffect::createInContext(store.context);
        model->setType(qint64(row.type));
        const auto fx = CVLFXBase::createEffectOfType(row.type, 44100, model);
        EXPECT_EQ(CVLFXBase::stringForEffectType(row.type), QString::fromLatin1(row.name));
        // This has to be an ASSERT: the lines after the early continue dereference fx, and a row
        // that wrongly got no effect would otherwise go on past a mere failed expectation.
        ASSERT_EQ(bool(fx), row.made);
        if (!fx) {
            EXPECT_TRUE(model->params().isEmpty()) << "the stored effect stays untouched";
            EXPECT_TRUE(model->uuid().isNull());
            continue;
        }
        EXPECT_EQ(fx->baseType(), row.baseType);
        EXPECT_EQ(fx->type(), row.type);
        EXPECT_EQ(fx->name(), QString::fromLatin1(row.name));
        // The size is asserted before indexes 0 and 1 are read. Name and enabled hold these two
        // places for every type in the table, and effect-specific parameters may follow them.
        ASSERT_GE(fx->uiParameters().size(), 2);
        EXPECT_EQ(fx->uiParameters()[0]->key(), QStringLiteral("name"));
        EXPECT_EQ(fx->uiParameters()[1]->key(), QStringLiteral("enabled"));
        // The stored uuid was never set, so creation has to fill it. 36 is the length of a uuid
        // text with its four hyphens and without braces.
        EXPECT_EQ(model->uuid().size(), 36) << "a stored effect without uuid takes the live one's";
        EXPECT_EQ(model->uuid(), fx->uuidString());
    }
    // The stored effect is optional: without one, the factory still returns a usable effect.
    EXPECT_EQ(CVLFXBase::createEffectOfType(5, 44100)->auComponentDescription().subType,
              pf::ComponentSubType::Distortion);
}

TEST(FXBase, SongTempoFoldsIntoTheRange)
{
    auto fx = CVLFXBase::createEffectOfType(CVLFXTypeEcho, 44100);
    ASSERT_TRUE(fx);
    // Tempos above 240 are halved and those below 60 doubled until they fit: 500 goes to 250 and
    // then 125, and 30 goes to 60. Both bounds belong to the range. Zero and negative input could
    // never be doubled into it, so they give 60.
    const struct {
        float in, out;
    } rows[] = {{300, 150}, {500, 125}, {241, 120.5f}, {30, 60},   {50, 100}, {59, 118},
                {0, 60},    {-5, 60},   {60, 60},      {240, 240}, {100, 100}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.in);
        fx->setSongBPM(row.in);
        // Exact comparison works because halving and doubling lose nothing in binary floating
        // point; 241 becomes exactly 120.5.
        EXPECT_EQ(fx->songBPM(), row.out);
    }
}

TEST(FXBase, TempoInUseFollowsTheChosenSource)
{
    auto fx = CVLFXBase::createEffectOfType(CVLFXTypeGate, 44100);
    auto watch = recordtest::Announcements::watch(fx, {QStringLiteral("bpm"), QStringLiteral("songBPM")});
    fx->setUseSongBPM(true);
    fx->setSongBPM(150);
    EXPECT_EQ(fx->bpm(), 150);
    // The effect's own tempo is kept although the song's is in use, so bpm() stays at 150 here and
    // turns to 100 once the source is switched below.
    fx->setEffectBPM(100);
    EXPECT_EQ(fx->bpm(), 150);
    fx->setBpm(90);
    EXPECT_EQ(fx->effectBPM(), 100) << "the interface BPM writes nothing while the song's tempo is used";
    fx->setUseSongBPM(false);
    EXPECT_EQ(fx->bpm(), 100);
    fx->setUseSongBPM(true);
    EXPECT_EQ(fx->bpm(), 150);
    // Switching the source has already announced "bpm" several times, so a baseline is taken and
    // only the difference is judged. "songBPM" can be checked as a total: setting 150 was its
    // single change.
    const int bpmChanges = watch->count(QStringLiteral("bpm"));
    fx->setSongBPM(300); // folds to 150: no change
    EXPECT_EQ(watch->count(QStringLiteral("bpm")), bpmChanges);
    EXPECT_EQ(watch->count(QStringLiteral("songBPM")), 1);
}

TEST(FXBase, BindingLetsStoredValuesWinAndReconcilesIdentity)
{
    Store store;
    auto model = CVLModelEffect::createInContext(store.context);
    const QString uuid = QStringLiteral("44444444-4444-4444-4444-444444444444");
    model->setUuid(uuid);
    // The stored type deliberately differs from the live Reverb, type 0, so that the check after
    // binding can tell which side was overwritten.
    model->setType(qint64(3));
    // With true as second argument the lookup creates a missing parameter with the given value;
    // the one-argument form used after binding only searches. "foreign" matches no parameter of a
    // Reverb, so binding has to drop it from the stored effect.
    EXPECT_NE(model->parameterForKey(QStringLiteral("enabled"), true, 1.0), nullptr);
    EXPECT_NE(model->parameterForKey(QStringLiteral("foreign"), true, 5.0), nullptr);

    auto fx = CVLFXBase::createEffectOfType(CVLFXTypeReverb, 44100);
    ASSERT_TRUE(fx);
    // The live effect starts disabled, so the true seen after binding can only have come from the
    // stored parameter.
    EXPECT_FALSE(fx->enabled());
    fx->setModelEffect(model);
    EXPECT_TRUE(fx->enabled()) << "the stored value wins";
    EXPECT_EQ(fx->uuidString(), uuid) << "the stored uuid wins";
    EXPECT_EQ(model->typeAsEnum(), 0u) << "the live type is written into the stored effect";
    EXPECT_EQ(model->parameterForKey(QStringLiteral("foreign")), nullptr);
    ASSERT_TRUE(model->parameterForKey(QStringLiteral("name")));
    EXPECT_EQ(model->name(), QStringLiteral("Reverb")) << "a missing stored parameter takes the effect's value";

    // Both sides follow each other; a value already held touches neither.
    fx->setEnabled(false);
    EXPECT_FALSE(model->enabled());
    model->setEnabled(true);
    EXPECT_TRUE(fx->enabled());
    // Both watches start once the two sides hold true. The repeated writes then go in through the
    // parameter and through the effect, and neither path may announce anything.
    auto watch = recordtest::Announcements::watch(fx->uiParameters()[1], {QStringLiteral("paramValue")});
    auto storedWatch = recordtest::Announcements::watch(model->parameterForKey(QStringLiteral("enabled")),
                                                        {QStringLiteral("paramNumber")});
    fx->uiParameters()[1]->doSetParamValue(true);
    fx->setEnabled(true);
    EXPECT_EQ(watch->count(QStringLiteral("paramValue")), 0);
    EXPECT_EQ(storedWatch->count(QStringLiteral("paramNumber")), 0);

    // Unbinding leaves the stored effect as it is.
    fx->setModelEffect(nullptr);
    fx->setEnabled(false);
    // The live effect was just disabled while the stored one keeps true, which shows that the link
    // is cut in this direction.
    EXPECT_TRUE(model->enabled());
    for (const auto &parameter : fx->uiParameters())
        EXPECT_EQ(parameter->modelParameter(), nullptr);
}

// The sample rate takes no part in equality: a and b differ only in 44100 against 48000 and must
// be equal with equal hashes. The same uuid on another type, or the same type made without that
// uuid, is not equal.
TEST(FXBase, EqualityIsTypeAndUuid)
{
    const auto uuid = CVLUUID::uuid();
    auto a = CVLFXBase::make<CVLFXEcho>(44100, uuid);
    auto b = CVLFXBase::make<CVLFXEcho>(48000, uuid);
    auto other = CVLFXBase::make<CVLFXGate>(44100, uuid);
    ASSERT_TRUE(a && b && other);
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*other));
    // The search dummy needs just type and uuid to equal a real effect, so it can stand in for one
    // when a list is searched by equality.
    EXPECT_TRUE(CVLFXBase::dummySearchEffectOfType(CVLFXTypeEcho, uuid)->isEqual(*a));
    EXPECT_FALSE(CVLFXBase::make<CVLFXEcho>(44100, nullptr)->isEqual(*a));
    EXPECT_TRUE(a->description().endsWith(QStringLiteral(" : Echo")));
}

} // namespace
