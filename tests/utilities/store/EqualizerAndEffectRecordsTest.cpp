// The equalizer, preset and effect records: what their creation sets, how
// their typed readers clamp, which values they derive, and what they announce.
#include "CVLBundleStrings.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"
#include "NotificationCenter.h"
#include "StoreRecordFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

using recordtest::Store;

namespace {

// Reads the stored positions in the order the owner lists its bands. A single comparison with {0,
// 1, 2} therefore checks two things: the numbering has no gaps, and it agrees with the list order.
QList<qint64> positions(const QList<CVLEqualizerFilterDataRef> &bands)
{
    QList<qint64> list;
    for (const auto &band : bands)
        list << band->indexAsNumber().toLongLong();
    return list;
}

// The frequency acts as a band's identity here, since each band under test gets a different one.
// Comparing frequencies shows which band stands where, independently of the positions the owner
// writes.
QList<double> frequencies(const QList<CVLEqualizerFilterDataRef> &bands)
{
    QList<double> list;
    for (const auto &band : bands)
        list << band->frequency().toDouble();
    return list;
}

} // namespace

// Each stored value goes into both fields, because the two readers treat out-of-range numbers
// differently. The type is held at its upper end, so 15 reads as 11, and so does -1. The units
// fall back to 0 instead: 2 is kept, but 3 and everything above it in the table read as 0. An
// unset value reads as 0 in both.
TEST(EqualizerRecords, TypedReadersClampTheStoredNumbers)
{
    Store store;
    auto band = CVLEqualizerFilterData::createInContext(store.context);
    ASSERT_TRUE(band);
    const struct {
        QVariant stored;
        quint64 type;
        quint64 units;
    } cases[] = {
        {{}, 0, 0},          {qint64(0), 0, 0},   {qint64(2), 2, 2}, {qint64(3), 3, 0},
        {qint64(11), 11, 0}, {qint64(15), 11, 0}, {qint64(7), 7, 0}, {qint64(-1), 11, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        band->setType(c.stored);
        band->setBandwidthUnits(c.stored);
        EXPECT_EQ(band->typeAsEnum(), c.type);
        EXPECT_EQ(band->bandwidthUnitsAsEnum(), c.units);
    }
}

TEST(EqualizerRecords, BandsKeepTheirPositionThroughEveryEditAndLoad)
{
    Store store;
    auto equalizer = CVLEqualizerData::createInContext(store.context);
    auto preset = CVLEqualizerPreset::createWithName(QStringLiteral("Mine"), true, store.context);
    ASSERT_TRUE(equalizer && preset);
    EXPECT_TRUE(equalizer->bypass().toBool()) << "a new equalizer starts bypassed";

    // The same edits on both kinds of band owner.
    const std::function<QList<CVLEqualizerFilterDataRef>()> lists[] = {[&] { return equalizer->equalizerFilters(); },
                                                                       [&] { return preset->equalizerFilters(); }};
    // Both owners must pass the same sequence of edits, and each step works on the list the step
    // before it left behind. The trace names the owner, as the failing line alone would not tell
    // which one broke.
    for (int owner = 0; owner < 2; ++owner) {
        SCOPED_TRACE(owner == 0 ? "equalizer" : "preset");
        auto add = [&](const CVLEqualizerFilterDataRef &b) {
            return owner == 0 ? equalizer->addEqualizerFiltersObject(b) : preset->addEqualizerFiltersObject(b);
        };
        for (double hz : {100.0, 1000.0, 10000.0}) {
            auto band = CVLEqualizerFilterData::createInContext(store.context);
            band->setFrequency(hz);
            EXPECT_OK(add(band));
        }
        EXPECT_EQ(positions(lists[owner]()), (QList<qint64>{0, 1, 2}));

        // The first of three moved to the end.
        const pf::Status moved = owner == 0 ? equalizer->moveEqualizerFitlersObjectsAtIndexes(pf::IndexSet(0), 2)
                                            : preset->moveEqualizerFitlersObjectsAtIndexes(pf::IndexSet(0), 2);
        EXPECT_OK(moved);
        // The destination counts in the list as it stands after the move. Taking 100 out of {100,
        // 1000, 10000} and putting it at index 2 gives {1000, 10000, 100}; counting before the
        // removal would have left it in the middle.
        EXPECT_EQ(frequencies(lists[owner]()), (QList<double>{1000, 10000, 100}));
        EXPECT_EQ(positions(lists[owner]()), (QList<qint64>{0, 1, 2}));

        auto first = CVLEqualizerFilterData::createInContext(store.context);
        first->setFrequency(50.0);
        const pf::Status inserted = owner == 0 ? equalizer->insertObjectInEqualizerFiltersAtIndex(first, 0)
                                               : preset->insertObjectInEqualizerFiltersAtIndex(first, 0);
        EXPECT_OK(inserted);
        // Without the fourth band the steps below would remove the wrong one. Skipping to the next
        // owner, rather than asserting, still lets the preset be tested when the equalizer fails.
        if (!inserted.ok())
            continue;
        EXPECT_EQ(positions(lists[owner]()), (QList<qint64>{0, 1, 2, 3}));
        // The list is now {50, 1000, 10000, 100}, so index 1 is the 1000 Hz band.
        const auto second = lists[owner]().at(1);
        const pf::Status removed =
            owner == 0 ? equalizer->removeEqualizerFiltersObject(second) : preset->removeEqualizerFiltersObject(second);
        EXPECT_OK(removed);
        if (!removed.ok())
            continue;
        // Removing a band from its owner and deleting its record are separate steps. The record is
        // deleted only once the owner has let go of it, and the remaining bands must then have
        // closed the gap to 0, 1, 2.
        store.context->deleteObject(second);
        EXPECT_EQ(frequencies(lists[owner]()), (QList<double>{50, 10000, 100}));
        EXPECT_EQ(positions(lists[owner]()), (QList<qint64>{0, 1, 2}));
    }

    // Positions written out of step are put right when the equalizer is loaded.
    for (const auto &band : equalizer->equalizerFilters())
        band->setIndexAsNumber(qint64(9));
    auto loaded = store.reloaded(equalizer);
    ASSERT_TRUE(loaded);
    // All three bands were stored with position 9, so the positions could not supply an order. The
    // expected sequence has to come from the order of the list itself, and the numbers are then
    // rewritten from it.
    EXPECT_EQ(frequencies(loaded->equalizerFilters()), (QList<double>{50, 10000, 100}));
    EXPECT_EQ(positions(loaded->equalizerFilters()), (QList<qint64>{0, 1, 2}));
}

TEST(EqualizerRecords, DisplayedPresetNamesComeFromTheTranslationTableForBuiltInPresetsOnly)
{
    QTemporaryDir tables;
    ASSERT_TRUE(QDir(tables.path()).mkpath(QStringLiteral("en")));
    QFile table(tables.path() + QStringLiteral("/en/EqualizerPresetsLocalized.json"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(R"({"BassBoost": "Bass Boost", "BassBoostDetails": "More low end."})");
    // Closing flushes the table to disk, which has to happen before anything looks a name up in
    // it.
    table.close();
    CVLBundleStrings::setTablesDirectory(tables.path());
    CVLBundleStrings::setPreferredLanguages({QStringLiteral("en")});

    Store store;
    const struct {
        const char *name;
        const char *details;
        bool modifiable;
        const char *shownName;
        const char *shownDetails;
    } cases[] = {
        {"BassBoost", "BassBoostDetails", false, "Bass Boost", "More low end."},
        {"Unknown", "Plain", false, "Unknown", "Plain"},
        {"BassBoost", "BassBoostDetails", true, "BassBoost", "BassBoostDetails"},
    };
    // The first and third cases hold the same two keys and differ only in being modifiable, so
    // that flag alone decides whether the table is consulted. The second case shows the fallback:
    // a key the table lacks is displayed as it stands.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto preset = CVLEqualizerPreset::createWithName(QString::fromLatin1(c.name), c.modifiable, store.context);
        EXPECT_TRUE(preset);
        if (!preset)
            continue;
        preset->setDetails(QString::fromLatin1(c.details));
        EXPECT_EQ(preset->nameLocalized(), QString::fromLatin1(c.shownName));
        EXPECT_EQ(preset->detailsLocalized(), QString::fromLatin1(c.shownDetails));
        auto loaded = store.reloaded(preset);
        EXPECT_TRUE(loaded);
        if (!loaded)
            continue;
        EXPECT_EQ(loaded->nameLocalized(), QString::fromLatin1(c.shownName)) << "derived again when loaded";
    }

    // A dictionary that names the preset before saying it is the user's.
    auto preset = CVLEqualizerPreset::createWithName(QStringLiteral("x"), false, store.context);
    // The preset starts out as not modifiable. A displayed name worked out before the new flag
    // took effect would be "Bass Boost", so the raw key shows that the final state of both values
    // counts.
    preset->updateFromDictionary(
        QVariantMap{{"name", "BassBoost"}, {"modifiable", true}, {"equalizerFilters", QVariantList{}}});
    EXPECT_EQ(preset->nameLocalized(), QStringLiteral("BassBoost"));

    // These settings are static and outlast the test, while the temporary folder goes away with
    // it. After they are set the test uses only EXPECT checks, because a failing ASSERT would
    // return early and leave the path pointing at a deleted folder.
    CVLBundleStrings::setTablesDirectory({});
    CVLBundleStrings::setPreferredLanguages({});
}

TEST(PresetRecords, NewPresetsHaveAnIdentifierTheirValuesAndAButtonTitle)
{
    Store store;
    auto preset = CVLModelPractyxPreset::createInContext(store.context);
    ASSERT_TRUE(preset);
    // 36 characters is a UUID in text form without braces: 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(preset->uuid().size(), 36);
    ASSERT_TRUE(preset->playbackParams());
    EXPECT_EQ(preset->playbackParams()->valueForKey(QStringLiteral("fileCCCFreq"))->toDouble(), 3000.0)
        << "the built-in defaults";
    ASSERT_TRUE(preset->mediaEqData() && preset->inputEqData());
    EXPECT_TRUE(preset->mediaEqData()->bypass().toBool());
    // The two equalizers must be separate records, or an edit to one would show up in the other.
    EXPECT_NE(preset->mediaEqData(), preset->inputEqData());
    EXPECT_NE(CVLModelPractyxPreset::createInContext(store.context)->uuid(), preset->uuid());

    const struct {
        QString name;
        QVariant index;
        QString title;
    } cases[] = {
        {QString(), QVariant(), QStringLiteral("")},
        {QString(), qint64(3), QStringLiteral("3")},
        {QStringLiteral("Slow"), qint64(3), QStringLiteral("Slow")},
        {QStringLiteral("Slow"), QVariant(), QStringLiteral("Slow")},
        {QStringLiteral(""), qint64(3), QStringLiteral("")},
    };
    // A name that is set wins over the button index, even when it is empty; only a null name falls
    // back to the number. So null with 3 gives "3", but "" with 3 stays "". One preset serves all
    // the cases, which is why both fields are written each time.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        preset->setName(c.name);
        preset->setButtonIndex(c.index);
        EXPECT_EQ(preset->buttonName(), c.title);
        // QString treats a null and an empty string as equal, so the comparison above cannot tell
        // them apart. This check requires the title to be a real, if empty, string.
        EXPECT_FALSE(preset->buttonName().isNull());
    }

    // A preset stored without its values gets them when it is loaded.
    auto bare = store.insert<CVLModelPractyxPreset>();
    bare->setName(QStringLiteral("Bare"));
    EXPECT_EQ(bare->buttonName(), QStringLiteral("Bare"));
    auto loaded = store.reloaded(bare);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->buttonName(), QStringLiteral("Bare"));
    EXPECT_TRUE(loaded->playbackParams() && loaded->mediaEqData() && loaded->inputEqData());
}

// The effect has no fields of its own to set for these two values: it looks them up among its
// parameters by key, so adding or changing a parameter changes what the effect reports. The later
// steps depend on the running count of notifications.
TEST(EffectRecords, NameAndEnabledStateLiveInParametersAndSwitchingIsAnnounced)
{
    Store store;
    auto list = store.insert<CVLModelEffectList>();
    auto effect = CVLModelEffect::createInContext(store.context);
    ASSERT_TRUE(list && effect);
    EXPECT_TRUE(effect->name().isNull());
    EXPECT_FALSE(effect->enabled()) << "no \"enabled\" parameter";

    // The parameter is not attached to any effect yet; the caller does that with addParamsObject,
    // which lets the test change values both before and after.
    auto param = [&](const char *key) {
        auto p = CVLModelEffectParameter::createInContext(store.context);
        p->setParamKey(QString::fromLatin1(key));
        return p;
    };
    auto name = param("name");
    name->setParamString(QStringLiteral("Reverb"));
    EXPECT_OK(effect->addParamsObject(name));
    EXPECT_EQ(effect->name(), QStringLiteral("Reverb"));

    QList<pf::Notification> posted;
    auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLModelEffectParameter::kEnableChangeNotification, nullptr, nullptr,
        [&](const pf::Notification &n) { posted << n; });

    auto enabled = param("enabled");
    // The key was set first, and it is what marks this parameter as one whose number is announced.
    enabled->setParamNumber(true);
    ASSERT_EQ(posted.size(), 1) << "announced also before the parameter belongs to an effect";
    EXPECT_TRUE(pf::isNull(posted[0].userInfo.value("effect")));
    EXPECT_TRUE(pf::isNull(posted[0].userInfo.value("list")));

    EXPECT_OK(effect->addParamsObject(enabled));
    EXPECT_OK(list->addEffectsObject(effect));
    enabled->setParamNumber(false);
    // The count goes from 1 to 2 through the number change alone, so attaching the parameter and
    // adding the effect to the list announced nothing.
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[1].object, enabled);
    EXPECT_EQ(pf::objectFromVariant(posted[1].userInfo.value("effect")), effect);
    EXPECT_EQ(pf::objectFromVariant(posted[1].userInfo.value("list")), list);
    EXPECT_EQ(posted[1].userInfo.value(pf::kKeyValueChangeNewKey), QVariant(false));
    EXPECT_FALSE(effect->enabled());
    enabled->setParamNumber(true);
    EXPECT_TRUE(effect->enabled());

    // The third notification came from switching "enabled" back on. Changing the number of the
    // "name" parameter must leave the count there.
    name->setParamNumber(1.0);
    EXPECT_EQ(posted.size(), 3) << "other parameters are not announced";
    pf::NotificationCenter::defaultCenter().removeObserver(observer.get());

    // Identifiers in chain order; an effect without one is left out.
    effect->setUuid(QStringLiteral("B"));
    auto first = CVLModelEffect::createInContext(store.context);
    first->setUuid(QStringLiteral("A"));
    // Inserted at the front, although it was created later. The chain is then A, B and an effect
    // without an identifier, which gives {"A", "B"}.
    EXPECT_OK(list->insertObjectInEffectsAtIndex(first, 0));
    EXPECT_OK(list->addEffectsObject(CVLModelEffect::createInContext(store.context)));
    EXPECT_EQ(list->uuids(), (QStringList{"A", "B"}));
}
