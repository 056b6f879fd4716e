// The effect-list dictionary on the stored effect records: writing, reading
// back into another store, merging by identity, and what reading announces.
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLUUID.h"
#include "StoreRecordFixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

using recordtest::Store;

// Checks how an effect list is written to a dictionary and merged back by uuid. Effects are built
// in a store by addEffect, while entry and param build dictionaries by hand, so that keys can be
// left out or values spoiled. One test sends a list through JSON into a second store; another runs
// a table of dictionaries against the same starting list and watches the announcements through
// EffectsLog. The last two deal with single effects: attributes that are reset, and parameters
// looked up or made on demand.
const QString kUuidA = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString kUuidB = QStringLiteral("22222222-2222-2222-2222-222222222222");
const QString kUuidC = QStringLiteral("33333333-3333-3333-3333-333333333333");

std::shared_ptr<CVLModelEffect> addEffect(Store &store, const std::shared_ptr<CVLModelEffectList> &list, qint64 type,
                                          const QString &uuid, const QString &name, bool enabled, double mix)
{
    // The new effect has no parameters, so the three calls below make them: the second argument
    // asks for a missing one to be created and the third is its first value. The enabled state is
    // kept as a number, 1 or 0.
    auto effect = CVLModelEffect::createInContext(store.context);
    effect->setType(type);
    effect->setUuid(uuid);
    EXPECT_NE(effect->parameterForKey(QStringLiteral("name"), true, name), nullptr);
    EXPECT_NE(effect->parameterForKey(QStringLiteral("enabled"), true, enabled ? 1.0 : 0.0), nullptr);
    EXPECT_NE(effect->parameterForKey(QStringLiteral("mix"), true, mix), nullptr);
    EXPECT_OK(list->addEffectsObject(effect));
    return effect;
}

// Parameters come in no defined order; sorted by key the forms compare.
QVariantMap normalized(QVariantMap dictionary)
{
    // Lists and maps taken out of a variant are copies, so each level changed here has to be put
    // back into the one above, from parameter to effect to list.
    QVariantList effects = dictionary.value(QStringLiteral("effects")).toList();
    for (QVariant &entry : effects) {
        QVariantMap effect = entry.toMap();
        QVariantList params = effect.value(QStringLiteral("params")).toList();
        std::sort(params.begin(), params.end(), [](const QVariant &a, const QVariant &b) {
            return a.toMap().value(QStringLiteral("paramKey")).toString() <
                   b.toMap().value(QStringLiteral("paramKey")).toString();
        });
        for (QVariant &p : params) {
            QVariantMap m = p.toMap();
            // Going through JSON can change the variant's number type, so 35 is brought to a
            // double on both sides. The test for the key keeps an absent number from turning into
            // 0; the type below is treated likewise.
            if (m.contains(QStringLiteral("paramNumber")))
                m.insert(QStringLiteral("paramNumber"), m.value(QStringLiteral("paramNumber")).toDouble());
            p = m;
        }
        effect.insert(QStringLiteral("params"), params);
        if (effect.contains(QStringLiteral("type")))
            effect.insert(QStringLiteral("type"), effect.value(QStringLiteral("type")).toLongLong());
        entry = effect;
    }
    // An absent list stays absent. Inserting an empty one would make an empty dictionary differ
    // from itself after normalizing.
    if (!effects.isEmpty())
        dictionary.insert(QStringLiteral("effects"), effects);
    return dictionary;
}

QVariantMap entry(const QString &uuid, const QVariant &type, const QVariantList &params)
{
    // A null uuid or an invalid type leaves its key out entirely, which is how the tests describe
    // an incomplete entry. The parameters are written even when there are none.
    QVariantMap map{{QStringLiteral("params"), params}};
    if (!uuid.isNull())
        map.insert(QStringLiteral("uuid"), uuid);
    if (type.isValid())
        map.insert(QStringLiteral("type"), type);
    return map;
}

QVariantMap param(const QString &key, const QVariant &number)
{
    QVariantMap map{{QStringLiteral("paramNumber"), number}};
    if (!key.isNull())
        map.insert(QStringLiteral("paramKey"), key);
    return map;
}

double storedNumber(const std::shared_ptr<CVLModelEffect> &effect, const QString &key)
{
    const auto p = effect->parameterForKey(key);
    // NaN equals nothing, not even itself, so a missing parameter fails any equality check instead
    // of passing for a stored 0.
    return p ? p->paramNumber().toDouble() : std::numeric_limits<double>::quiet_NaN();
}

// Records each announcement of "effects" with its kind and indexes.
class EffectsLog : public pf::Object {
public:
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &change, void *) override
    {
        const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
        const auto indexes = change.value(pf::kKeyValueChangeIndexesKey).value<pf::IndexSet>();
        // An entry reads kind, colon, number of indexes. In the table below, 3:2 is a removal of
        // two effects and 2:3 an insertion of three.
        entries << QStringLiteral("%1:%2").arg(kind).arg(indexes.count());
    }
    QStringList entries;
};

TEST(EffectListDictionary, SeveralEffectsTravelThroughJsonIntoAnotherStore)
{
    Store first;
    auto list = first.insert<CVLModelEffectList>();
    addEffect(first, list, 0, kUuidA, QStringLiteral("Reverb"), true, 35);
    addEffect(first, list, 2, kUuidB, QStringLiteral("Echo"), false, 50);
    addEffect(first, list, 4, kUuidC, QStringLiteral("Gate"), true, 10);
    const QVariantMap written = list->asDictionary();
    ASSERT_EQ(written.value(QStringLiteral("effects")).toList().size(), 3);

    // Passing through text proves that the dictionary holds nothing JSON cannot carry, and that
    // the reader copes with the types that come back.
    const QByteArray json = QJsonDocument::fromVariant(written).toJson();
    const QVariant read = QJsonDocument::fromJson(json).toVariant();

    Store second;
    auto copy = second.insert<CVLModelEffectList>();
    copy->updateFromDictionary(read);
    EXPECT_EQ(normalized(copy->asDictionary()), normalized(written));
    EXPECT_EQ(copy->uuids(), (QStringList{kUuidA, kUuidB, kUuidC}));
    // The details name enabled effects only, in list order, so Echo is left out although it was
    // copied with the others.
    EXPECT_EQ(copy->settingsDetails(), QStringLiteral("Reverb, Gate"));

    Store third;
    auto empty = third.insert<CVLModelEffectList>();
    EXPECT_TRUE(empty->asDictionary().isEmpty()) << "an empty list writes an empty dictionary";
    EXPECT_TRUE(empty->settingsDetails().isNull());
}

TEST(EffectListDictionary, ReadingMergesByIdentity)
{
    // Each row starts from A with mix 35 and B with mix 50, in that order. Where a row gives no
    // usable mix for A, 35 must remain. If the sequence of uuids is unchanged, nothing is
    // announced, even when a value changes; if it differs, the old list is removed as a whole and
    // the new one inserted, so adding C to two effects gives 3:2 and then 2:3.
    struct Row {
        const char *name;
        QVariantList entries;
        QStringList order;     // uuids afterwards
        double mixOfA;         // A's stored mix afterwards
        QStringList announced; // kind:count of each "effects" announcement
    } rows[] = {
        {"same order, new value",
         {entry(kUuidA, 0, {param("mix", 60)}), entry(kUuidB, 2, {})},
         {kUuidA, kUuidB},
         60,
         {}},
        {"reordered: removal of all, then insertion of all",
         {entry(kUuidB, 2, {}), entry(kUuidA, 0, {})},
         {kUuidB, kUuidA},
         35,
         {"3:2", "2:2"}},
        {"entry without uuid skipped",
         {entry(QString(), 0, {}), entry(kUuidA, 0, {}), entry(kUuidB, 2, {})},
         {kUuidA, kUuidB},
         35,
         {}},
        {"duplicate keeps first place, last values",
         {entry(kUuidA, 0, {param("mix", 1)}), entry(kUuidB, 2, {}), entry(kUuidA, 0, {param("mix", 2)})},
         {kUuidA, kUuidB},
         2,
         {}},
        {"new effect appended",
         {entry(kUuidA, 0, {}), entry(kUuidB, 2, {}), entry(kUuidC, 4, {})},
         {kUuidA, kUuidB, kUuidC},
         35,
         {"3:2", "2:3"}},
        {"parameter entry without key skipped",
         {entry(kUuidA, 0, {param(QString(), 99)}), entry(kUuidB, 2, {})},
         {kUuidA, kUuidB},
         35,
         {}},
        {"non-finite number refused",
         {entry(kUuidA, 0, {param("mix", std::numeric_limits<double>::infinity())}), entry(kUuidB, 2, {})},
         {kUuidA, kUuidB},
         35,
         {}},
        {"not a number refused",
         {entry(kUuidA, 0, {param("mix", std::numeric_limits<double>::quiet_NaN())}), entry(kUuidB, 2, {})},
         {kUuidA, kUuidB},
         35,
         {}},
        {"no effects empties the list", {}, {}, 35, {"3:2"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store per row, so no row sees what an earlier one moved or changed.
        Store store;
        auto list = store.insert<CVLModelEffectList>();
        auto a = addEffect(store, list, 0, kUuidA, QStringLiteral("Reverb"), true, 35);
        auto b = addEffect(store, list, 2, kUuidB, QStringLiteral("Echo"), true, 50);
        auto log = std::make_shared<EffectsLog>();
        // With the prior option the observer is called twice for a change, once before and once
        // after it. It is passed as a bare pointer, so it is taken off again at the end of the row
        // while the log still exists.
        ASSERT_TRUE(list->addObserver(log.get(), QStringLiteral("effects"), pf::KeyValueObservingOptionPrior));
        const QVariantMap dictionary{{QStringLiteral("effects"), row.entries}};
        list->updateFromDictionary(dictionary);
        EXPECT_EQ(list->uuids(), row.order);
        EXPECT_EQ(storedNumber(a, QStringLiteral("mix")), row.mixOfA);
        EXPECT_EQ(storedNumber(a, QStringLiteral("enabled")), 1.0) << "unnamed parameters keep their values";
        QStringList afterChanges;
        // Calls come in pairs, before and after, so the odd positions are the finished changes. A
        // reorder logs four entries, and those at 1 and 3 are compared with the row.
        for (qsizetype i = 1; i < log->entries.size(); i += 2)
            afterChanges << log->entries[i];
        EXPECT_EQ(afterChanges, row.announced);
        EXPECT_FALSE(a->isDeleted());
        EXPECT_FALSE(b->isDeleted()) << "effects that leave are detached, never deleted";

        // The list now matches the dictionary, so a second reading finds the same uuids in the
        // same order. In the reordered row, that means B before A is no longer a change.
        log->entries.clear();
        list->updateFromDictionary(dictionary);
        EXPECT_TRUE(log->entries.isEmpty()) << "reading the same dictionary again announces nothing";
        list->removeObserver(log.get(), QStringLiteral("effects"));
    }
}

TEST(EffectListDictionary, EffectEntryResetsMissingAttributes)
{
    Store store;
    auto list = store.insert<CVLModelEffectList>();
    auto a = addEffect(store, list, 3, kUuidA, QStringLiteral("Whoosh"), true, 35);
    // The effect starts with type 3, so the check shows that the old value is cleared and not
    // merely left unset.
    a->updateFromDictionary(QVariantMap{{QStringLiteral("uuid"), kUuidA}});
    EXPECT_FALSE(a->type().isValid()) << "a missing type resets to the default";
    // The unset type and a stored 0 look alike through this accessor; only the variant tells them
    // apart.
    EXPECT_EQ(a->typeAsEnum(), 0u);
    a->updateFromDictionary(QVariantMap{{QStringLiteral("uuid"), kUuidA}, {QStringLiteral("type"), 6}});
    EXPECT_EQ(a->typeAsEnum(), 6u);
    ASSERT_TRUE(a->uuidAsUUID());
    EXPECT_EQ(a->uuidAsUUID()->asString(), kUuidA);
    a->setUuid(QString());
    EXPECT_EQ(a->uuidAsUUID(), nullptr);
}

TEST(EffectRecordForms, EnabledStateParametersAndLookups)
{
    Store store;
    auto list = store.insert<CVLModelEffectList>();
    auto bare = CVLModelEffect::createInContext(store.context);
    bare->setEnabled(true);
    EXPECT_FALSE(bare->enabled()) << "no \"enabled\" parameter, nothing written";
    EXPECT_TRUE(bare->params().isEmpty());
    EXPECT_FALSE(CVLModelEffect::enabledFromDictionary(bare->asDictionary()));
    // A null key is refused even when creation is asked for, while a proper key gives nothing if
    // creation is not.
    EXPECT_EQ(bare->parameterForKey(QString(), true, 1.0), nullptr);
    EXPECT_EQ(bare->parameterForKey(QStringLiteral("mix"), false, 1.0), nullptr);

    auto a = addEffect(store, list, 0, kUuidA, QStringLiteral("Reverb"), false, 35);
    auto b = addEffect(store, list, 2, kUuidB, QStringLiteral("Echo"), true, 50);
    // Works here, unlike on the bare effect above, because addEffect has already made the
    // parameter that holds the state.
    a->setEnabled(true);
    EXPECT_TRUE(a->enabled());
    EXPECT_TRUE(CVLModelEffect::enabledFromDictionary(a->asDictionary()));
    EXPECT_EQ(a->parameterForKey(QStringLiteral("name"))->paramString(), QStringLiteral("Reverb"));
    EXPECT_EQ(list->settingsDetails(), QStringLiteral("Reverb, Echo"));
    // The result follows the list and not the request: B was asked for first but comes second, and
    // C, which the list does not hold, is passed over.
    EXPECT_EQ(list->effectsForUUIDs({kUuidB, kUuidA, kUuidC}), (QList<std::shared_ptr<CVLModelEffect>>{a, b}));
}

} // namespace
