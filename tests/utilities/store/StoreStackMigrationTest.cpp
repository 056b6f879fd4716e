// Stores written by older shapes of the data model open through the stack,
// migrated with their data; a migration that is cut off or fails never costs
// the original.
#include "StoreStackFixture.h"

#include "CVLConfigData.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "TestSupport.h"

#include <QFileInfo>

using namespace storestacktest;
using pf::AttributeType;
using pf::ManagedObjectRef;
using pf::RelationshipDescription;

namespace {

// These names build the older models and also fetch from the migrated store, so the entities
// fetched there must be spelled as in the current model.
const QString kConfig = QStringLiteral("CVLConfigData");
const QString kSong = QStringLiteral("CVLMediaItemLocalData");
const QString kMark = QStringLiteral("CVLAudioMark");
const QString kEqualizer = QStringLiteral("CVLEqualizerData");
const QString kBand = QStringLiteral("CVLEqualizerFilterData");

// The model before parameter sets and mark labels: the song carried its own
// tempo and music gain and pan; its beat count was an integer then.
std::shared_ptr<pf::ManagedObjectModel> modelWithParametersInTheSong()
{
    // A relationship is declared on both of its entities, and each side names the other as its
    // inverse: mediaItems names configData, and configData names mediaItems. A change to one side
    // needs the matching change on the other.
    auto model = std::make_shared<pf::ManagedObjectModel>();
    model->addEntity(kConfig)
        .addAttribute({QStringLiteral("audioQuality"), AttributeType::String})
        .addRelationship(
            RelationshipDescription(QStringLiteral("mediaItems"), kSong, QStringLiteral("configData"), true, true));
    // The attributes that move or change type are the point here. tempo, audioFileGain and
    // audioFilePan are later looked for as tempo, fileGain and filePan on the song's
    // playbackParams, while bpm stays on the song and is read back as a double.
    model->addEntity(kSong)
        .addAttribute({QStringLiteral("title"), AttributeType::String})
        .addAttribute({QStringLiteral("dateAdded"), AttributeType::Date})
        .addAttribute({QStringLiteral("bpm"), AttributeType::Integer32})
        .addAttribute({QStringLiteral("tempo"), AttributeType::Float})
        .addAttribute({QStringLiteral("audioFileGain"), AttributeType::Float})
        .addAttribute({QStringLiteral("audioFilePan"), AttributeType::Float})
        .addRelationship(
            RelationshipDescription(QStringLiteral("configData"), kConfig, QStringLiteral("mediaItems"), false))
        .addRelationship(
            RelationshipDescription(QStringLiteral("audioMark"), kMark, QStringLiteral("mediaItemLocalData"), true))
        .addRelationship(RelationshipDescription(QStringLiteral("playbackEQ"), kEqualizer,
                                                 QStringLiteral("mildForPlaybackEQ"), false));
    // A mark has no parameters of its own in this shape, so the changePlaybackParams expected
    // after migration must be made by the migration.
    model->addEntity(kMark)
        .addAttribute({QStringLiteral("time"), AttributeType::Double})
        .addAttribute({QStringLiteral("loopTime"), AttributeType::Double})
        .addAttribute({QStringLiteral("audioMarkType"), AttributeType::Integer64})
        .addRelationship(
            RelationshipDescription(QStringLiteral("mediaItemLocalData"), kSong, QStringLiteral("audioMark"), false));
    model->addEntity(kEqualizer)
        .addAttribute({QStringLiteral("bypass"), AttributeType::Boolean})
        .addRelationship(
            RelationshipDescription(QStringLiteral("mildForPlaybackEQ"), kSong, QStringLiteral("playbackEQ"), false));
    return model;
}

// The oldest model: the song carried its music equalizer, bands and all.
std::shared_ptr<pf::ManagedObjectModel> modelWithEqualizerInTheSong()
{
    // There is no equalizer entity in this shape. The equalizer's state is three attributes of the
    // song, and the bands hang directly on the song, so migration has to create an object between
    // the two.
    auto model = std::make_shared<pf::ManagedObjectModel>();
    model->addEntity(kConfig).addRelationship(
        RelationshipDescription(QStringLiteral("mediaItems"), kSong, QStringLiteral("configData"), true, true));
    model->addEntity(kSong)
        .addAttribute({QStringLiteral("title"), AttributeType::String})
        .addAttribute({QStringLiteral("audioFileGain"), AttributeType::Float})
        .addAttribute({QStringLiteral("equalizerBypassed"), AttributeType::Boolean})
        .addAttribute({QStringLiteral("equalizerPresetMatches"), AttributeType::Boolean})
        .addAttribute({QStringLiteral("equalizerPresetBasis"), AttributeType::String})
        .addRelationship(
            RelationshipDescription(QStringLiteral("configData"), kConfig, QStringLiteral("mediaItems"), false))
        .addRelationship(RelationshipDescription(QStringLiteral("equalizerFilters"), kBand, QStringLiteral("equalizer"),
                                                 true, true));
    // The band's equalizer relationship leads to a song here. After migration the same key must
    // lead to the new equalizer object.
    model->addEntity(kBand)
        .addAttribute({QStringLiteral("frequency"), AttributeType::Double})
        .addAttribute({QStringLiteral("gain"), AttributeType::Double})
        .addRelationship(
            RelationshipDescription(QStringLiteral("equalizer"), kSong, QStringLiteral("equalizerFilters"), false));
    return model;
}

// Writes a store with the model: `fill` inserts into a context, which is saved.
void writeStore(const QString &path, const std::shared_ptr<const pf::ManagedObjectModel> &model,
                const std::function<void(pf::ManagedObjectContext &)> &fill)
{
    // The store's folder may not exist yet, because this runs before any stack has been made over
    // it.
    QDir().mkpath(QFileInfo(path).path());
    // The coordinator and the context are locals, so this function keeps no hold on the file once
    // it returns, and the stack under test opens it afresh.
    auto coordinator = pf::PersistentStoreCoordinator::create(model);
    ASSERT_TRUE(coordinator->addStore(path).ok());
    auto context =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    // The work runs on the context's private queue while the caller waits, which is why the lambda
    // can capture the locals by reference.
    context->performAndWait([&] {
        fill(*context);
        pf::Status saved = context->save();
        // A failing ASSERT leaves just this lambda. The failure is still recorded for the test,
        // with the store's own error text.
        ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    });
}

// Inserts one object and sets its attributes by key. A refused key is reported by name and the
// remaining ones are still set. Relationships are left to the caller, and nothing reaches the file
// until writeStore saves.
ManagedObjectRef insert(pf::ManagedObjectContext &context, const QString &entity, const QVariantMap &values)
{
    ManagedObjectRef object = context.insertNewObjectForEntityForName(entity);
    for (auto it = values.begin(); it != values.end(); ++it)
        EXPECT_TRUE(object->setPrimitiveValueForKey(it.key(), it.value()).ok()) << qPrintable(it.key());
    return object;
}

// The songs of the opened store by title, with a context that keeps them alive.
struct Opened {
    // Declared first so that it is destroyed last: members go in reverse order, and the object
    // references below are released while their context still exists.
    std::shared_ptr<pf::ManagedObjectContext> context;
    // The map sorts by title, so its keys compare in a fixed order whatever order the fetch
    // returns. Two songs with one title would collapse into a single entry.
    QMap<QString, ManagedObjectRef> songs;
    QList<ManagedObjectRef> configs;
};

// Reads the songs and configurations through a new private context of the stack. A failed fetch
// yields an empty list instead of stopping, so callers notice it as a missing song or a wrong
// count.
Opened open(CVLStoreStack &stack)
{
    Opened opened;
    opened.context = stack.createPrivateManagedObjectContext();
    opened.context->performAndWait([&] {
        auto songs = opened.context->executeFetchRequest({kSong, {}, {}, 0});
        EXPECT_TRUE(songs.ok());
        for (const ManagedObjectRef &song : songs.valueOr(QList<ManagedObjectRef>{}))
            opened.songs.insert(song->primitiveValueForKey(QStringLiteral("title")).toString(), song);
        opened.configs = opened.context->executeFetchRequest({kConfig, {}, {}, 0}).valueOr(QList<ManagedObjectRef>{});
    });
    return opened;
}

// A null object gives an invalid QVariant, which reads as 0, false or an empty string. An expected
// true or nonzero value therefore also proves that the object exists, but an expected false does
// not.
QVariant value(const ManagedObjectRef &object, const char *key)
{
    return object ? object->primitiveValueForKey(QString::fromLatin1(key)) : QVariant();
}

// Given in UTC so that the instant is the same in whatever time zone the test runs.
const QDateTime kAdded = QDateTime(QDate(2014, 3, 1), QTime(12, 0), Qt::UTC);

// Writes two contrasting songs: one with all its attributes, an equalizer, marks and a place in
// the configuration, and one with just a title and a gain. The values must stay in step with
// expectMigratedParametersInTheSong, which checks them after migration.
void writeStoreWithParametersInTheSong(const QString &path)
{
    writeStore(path, modelWithParametersInTheSong(), [](pf::ManagedObjectContext &c) {
        auto config = insert(c, kConfig, {{"audioQuality", "high"}});
        // The fractions 0.5 and -0.25 are exact in binary, so they survive being stored as a float
        // and can be compared with EXPECT_EQ as doubles.
        auto listed = insert(c, kSong,
                             {{"title", "Listed"},
                              {"dateAdded", kAdded},
                              {"bpm", 120},
                              {"tempo", 80.0},
                              {"audioFileGain", 0.5},
                              {"audioFilePan", -0.25}});
        // This song is deliberately not added to the configuration and has no equalizer, so
        // migration must supply both. It has the same gain as the listed song, which lets one loop
        // check the two.
        [[maybe_unused]] auto unlisted = insert(c, kSong, {{"title", "Unlisted"}, {"audioFileGain", 0.5}});
        EXPECT_OK(config->addObjectForKey(QStringLiteral("mediaItems"), listed));
        auto equalizer = insert(c, kEqualizer, {{"bypass", false}});
        EXPECT_OK(listed->setObjectForKey(QStringLiteral("playbackEQ"), equalizer));
        // The first two marks have the same type 0 and differ in whether loopTime is set. The
        // third already has a type other than 0, which must be left alone.
        auto loop = insert(c, kMark, {{"time", 1.0}, {"loopTime", 2.0}, {"audioMarkType", 0}});
        auto position = insert(c, kMark, {{"time", 3.0}, {"audioMarkType", 0}});
        auto skip = insert(c, kMark, {{"time", 4.0}, {"audioMarkType", 3}});
        for (const auto &mark : {loop, position, skip})
            EXPECT_OK(listed->addObjectForKey(QStringLiteral("audioMark"), mark));
    });
}

// Checks what migration must make of the store from writeStoreWithParametersInTheSong. It holds
// equally right after the migration and on a later start, so tests call it for both. A failing
// ASSERT ends this function, not the calling test.
void expectMigratedParametersInTheSong(const Opened &opened)
{
    ASSERT_EQ(opened.songs.keys(), (QStringList{"Listed", "Unlisted"}));
    const ManagedObjectRef listed = opened.songs.value("Listed");
    EXPECT_EQ(value(listed, "dateAdded").toDateTime(), kAdded);
    EXPECT_EQ(value(listed, "bpm").toDouble(), 120.0) << "an integer becomes a float with its value";
    // Both songs pass through the same checks, so the bare one proves that parameters and
    // equalizers are created where the old store had none. The continue statements keep a missing
    // object from being used further down.
    for (const ManagedObjectRef &song : opened.songs) {
        SCOPED_TRACE(value(song, "title").toString().toStdString());
        const ManagedObjectRef params = song->objectForKey(QStringLiteral("playbackParams"));
        EXPECT_TRUE(params);
        if (!params)
            continue;
        EXPECT_EQ(value(params, "fileGain").toDouble(), 0.5);
        EXPECT_TRUE(song->objectForKey(QStringLiteral("segueParams")));
        // The two parameter sets must be separate objects; if they were shared, a change to one
        // would also change the other.
        EXPECT_NE(song->objectForKey(QStringLiteral("segueParams")), params);
        EXPECT_TRUE(song->objectForKey(QStringLiteral("playbackEQ")));
        EXPECT_TRUE(song->objectForKey(QStringLiteral("lineEQ")));
        if (!song->objectForKey(QStringLiteral("lineEQ")))
            continue;
        EXPECT_TRUE(value(song->objectForKey(QStringLiteral("lineEQ")), "bypass").toBool()) << "made anew: bypassed";
    }
    const ManagedObjectRef params = listed->objectForKey(QStringLiteral("playbackParams"));
    EXPECT_EQ(value(params, "filePan").toDouble(), -0.25);
    EXPECT_EQ(value(params, "tempo").toDouble(), 80.0);
    EXPECT_FALSE(value(listed->objectForKey(QStringLiteral("playbackEQ")), "bypass").toBool())
        << "the song's own equalizer is kept";
    // Keyed by time, which is different for the three marks, so the order in which the
    // relationship returns them does not matter.
    QMap<double, qint64> types;
    for (const ManagedObjectRef &mark : listed->objectsForKey(QStringLiteral("audioMark"))) {
        SCOPED_TRACE(testing::Message() << "mark at " << value(mark, "time").toDouble());
        // Recorded before the check for change parameters, so a mark that lacks them still counts
        // in the comparison of types below.
        types.insert(value(mark, "time").toDouble(), value(mark, "audioMarkType").toLongLong());
        const ManagedObjectRef change = mark->objectForKey(QStringLiteral("changePlaybackParams"));
        EXPECT_TRUE(change);
        if (!change)
            continue;
        // The song's own tempo was 80, and one caller also has a running configuration with a
        // tempo of -25. Neither may end up in the mark.
        EXPECT_EQ(value(change, "tempo").toDouble(),
                  CVLPlaybackParams::builtInDefaultValueForType(CVLPlaybackParamTypeTempo).toDouble())
            << "change parameters start from the built-in defaults";
        EXPECT_EQ(value(change, "fileCCCFreq").toDouble(),
                  CVLPlaybackParams::builtInDefaultValueForType(CVLPlaybackParamTypeFileCCCFreq).toDouble());
    }
    // The mark at 1.0 had type 0 and a loopTime of 2.0, so it becomes 1. The mark at 3.0 had type
    // 0 and no loopTime, so it becomes 2. The mark at 4.0 keeps its 3.
    EXPECT_EQ(types, (QMap<double, qint64>{{1.0, 1}, {3.0, 2}, {4.0, 3}})) << "a loop end makes a loop";
    ASSERT_EQ(opened.configs.size(), 1);
    // The old configuration listed one song. The other must be appended behind it, which gives two
    // items with the listed song still first.
    const auto items = opened.configs.first()->objectsForKey(QStringLiteral("mediaItems"));
    ASSERT_EQ(items.size(), 2) << "the configuration lists every song";
    EXPECT_EQ(items.first(), listed) << "a listed song keeps its place";
    EXPECT_EQ(value(opened.configs.first(), "audioQuality").toString(), QStringLiteral("high"));
}

} // namespace

// Follows one full migration from the status changes and messages to the files left on disk and
// the data, then starts a second time to show that nothing is migrated again.
TEST(StoreStackMigration, StoreWithParametersInTheSongMigratesWithItsData)
{
    ScratchProgram program;
    writeStoreWithParametersInTheSong(program.storePath());
    // This is a different instance from the one that wrote the store, so the stack has to
    // recognise the store by the content of the model, not by the identity of the object.
    auto older = std::shared_ptr<const pf::ManagedObjectModel>(modelWithParametersInTheSong());
    // A configuration of the running program with defaults of its own, which
    // the migrated marks must not take.
    auto elsewhere = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue,
                                                      pf::PersistentStoreCoordinator::create(CVLDataModel::model()));
    // The coordinator behind this context is given no store and nothing here is saved. The objects
    // live in memory, just to answer as the program's current configuration.
    auto config = std::dynamic_pointer_cast<CVLConfigData>(
        elsewhere->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
    auto defaults = std::dynamic_pointer_cast<CVLPlaybackParams>(
        elsewhere->insertNewObjectForEntityForName(CVLPlaybackParams::kEntityName));
    ASSERT_TRUE(config && defaults && config->setDefaultPlaybackParams(defaults).ok());
    defaults->setTempoAsFloat(-25);
    EXPECT_OK(defaults->setValueForKey(QStringLiteral("fileCCCFreq"), 500.0));
    // The source is static, so it applies to the whole process. The lambda holds its own reference
    // to the configuration, which keeps it alive while the source is installed.
    CVLPlaybackParams::setConfigurationSource([config] { return config; });
    auto stack = program.stack({older});
    auto coordinator = stack->persistentStoreCoordinator();
    // Cleared as soon as the store has been opened and before the next ASSERT, since a test that
    // ended early would otherwise leave its configuration in place for the tests that follow.
    CVLPlaybackParams::setConfigurationSource({});
    ASSERT_TRUE(coordinator->hasStore());
    EXPECT_EQ(program.statuses, (QList<qint64>{1, 2}));
    EXPECT_EQ(program.messages,
              (QStringList{"Mapping model...", "About to migrate DB Files", "Loading migrated database storage."}));
    // True after a migration as well, not just when an empty store had to be made.
    EXPECT_TRUE(stack->databaseWasCreated());
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationInProgressKey));
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
    // The exact file list shows that no temporary copy, journal or set-aside original remains
    // after a successful migration.
    EXPECT_EQ(QDir(program.library()).entryList(QDir::Files), QStringList{"Sonoverse.sqlite"});
    ASSERT_FALSE(program.progress.isEmpty());
    // Progress may repeat a value but must never go back, and it must end at exactly 1.0. Another
    // test below waits for that exact value to know that the copy is complete.
    EXPECT_TRUE(std::is_sorted(program.progress.begin(), program.progress.end()));
    EXPECT_EQ(program.progress.last(), 1.0);
    // The temporary returned by open lives until the end of the full expression, so its context
    // outlasts the checks.
    expectMigratedParametersInTheSong(open(*stack));

    // Migrated once: the next start opens it as it is.
    stack.reset();
    // The test holds a reference of its own to the coordinator. Dropping the stack alone would
    // leave the old store open during the next start.
    coordinator.reset();
    program.clearRecords();
    auto again = program.stack({older});
    ASSERT_TRUE(again->persistentStoreCoordinator()->hasStore());
    // One message is expected, so neither the mapping nor the copying step ran this time.
    EXPECT_EQ(program.messages, QStringList{"Loading database storage with compatible object model"});
    expectMigratedParametersInTheSong(open(*again));
}

// Here the equalizer itself has to be created from attributes of the song, and the song's bands
// have to be moved over to it in their order.
TEST(StoreStackMigration, StoreWithTheEqualizerInTheSongGetsAnEqualizerWithTheBands)
{
    ScratchProgram program;
    writeStore(program.storePath(), modelWithEqualizerInTheSong(), [](pf::ManagedObjectContext &c) {
        auto song = insert(c, kSong,
                           {{"title", "Old"},
                            {"audioFileGain", 0.5},
                            {"equalizerBypassed", false},
                            {"equalizerPresetMatches", true},
                            {"equalizerPresetBasis", "Rock"}});
        // The bands are added in rising frequency and compared below without sorting, so their
        // order must survive the migration.
        for (double frequency : {100.0, 1000.0, 10000.0})
            EXPECT_OK(song->addObjectForKey(QStringLiteral("equalizerFilters"),
                                            insert(c, kBand, {{"frequency", frequency}, {"gain", frequency / 1000}})));
        // The song is not linked to this configuration, so finding it under mediaItems at the end
        // proves that the migration put it there.
        insert(c, kConfig, {});
    });
    auto stack = program.stack({modelWithEqualizerInTheSong()});
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    const Opened opened = open(*stack);
    ASSERT_EQ(opened.songs.size(), 1);
    const ManagedObjectRef song = opened.songs.first();
    const ManagedObjectRef equalizer = song->objectForKey(QStringLiteral("playbackEQ"));
    ASSERT_TRUE(equalizer);
    // The song's equalizerBypassed, equalizerPresetMatches and equalizerPresetBasis must arrive
    // under the shorter keys on the new equalizer.
    EXPECT_FALSE(value(equalizer, "bypass").toBool());
    EXPECT_TRUE(value(equalizer, "presetMatches").toBool());
    EXPECT_EQ(value(equalizer, "presetBasis").toString(), QStringLiteral("Rock"));
    QList<double> frequencies;
    for (const ManagedObjectRef &band : equalizer->objectsForKey(QStringLiteral("equalizerFilters"))) {
        frequencies << value(band, "frequency").toDouble();
        // Checks the way back as well: a band that still pointed at the song, or at nothing, would
        // fail here.
        EXPECT_EQ(band->objectForKey(QStringLiteral("equalizer")), equalizer) << frequencies.last();
    }
    EXPECT_EQ(frequencies, (QList<double>{100.0, 1000.0, 10000.0}));
    EXPECT_TRUE(value(song->objectForKey(QStringLiteral("lineEQ")), "bypass").toBool());
    EXPECT_EQ(value(song->objectForKey(QStringLiteral("playbackParams")), "fileGain").toDouble(), 0.5);
    ASSERT_EQ(opened.configs.size(), 1);
    EXPECT_EQ(opened.configs.first()->objectsForKey(QStringLiteral("mediaItems")), QList<ManagedObjectRef>{song});
}

// In the old shape an effect points to at most one preset for its side. In the new one a preset
// holds a set of effects per side, so the same effect can belong to several presets.
TEST(StoreStackMigration, EachEffectsPresetBecomesAMembershipOfThatPresetsSet)
{
    ScratchProgram program;
    writeStore(program.storePath(), CVLDataModel::modelWithOnePresetPerEffect(), [](pf::ManagedObjectContext &c) {
        auto song = insert(c, kSong, {{"title", "Song"}});
        auto media = insert(c, QStringLiteral("CVLModelEffectList"), {});
        auto input = insert(c, QStringLiteral("CVLModelEffectList"), {});
        EXPECT_OK(song->setObjectForKey(QStringLiteral("mediaEffects"), media));
        EXPECT_OK(song->setObjectForKey(QStringLiteral("inputEffects"), input));
        QMap<QString, ManagedObjectRef> presets;
        for (const char *uuid : {"A", "B"}) {
            presets.insert(uuid, insert(c, QStringLiteral("CVLModelPractyxPreset"), {{"uuid", uuid}}));
            EXPECT_OK(song->addObjectForKey(QStringLiteral("presets"), presets.value(uuid)));
        }
        // e1 and e2 belong to A on the media side, e4 belongs to B on the input side, and e3 has
        // no preset. The expected sets are thus {e1, e2} for A's media, none for A's input and
        // {e4} for B's input.
        const struct {
            const char *uuid;
            bool onInput;
            const char *preset;
        } effects[] = {{"e1", false, "A"}, {"e2", false, "A"}, {"e3", false, nullptr}, {"e4", true, "B"}};
        for (const auto &e : effects) {
            auto fx = insert(c, QStringLiteral("CVLModelEffect"), {{"uuid", e.uuid}});
            EXPECT_OK((e.onInput ? input : media)->addObjectForKey(QStringLiteral("effects"), fx));
            // The side decides the key: an effect in the input list is linked through presetInput,
            // one in the media list through presetMedia. Without a preset no link is made.
            if (e.preset) {
                EXPECT_OK(fx->setObjectForKey(e.onInput ? QStringLiteral("presetInput") : QStringLiteral("presetMedia"),
                                              presets.value(e.preset)));
            }
        }
    });
    auto stack = program.stack(CVLDataModel::olderModels());
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    // The last message tells a migration apart from an opening with a compatible model, which
    // reports a different text.
    EXPECT_EQ(program.messages.last(), QStringLiteral("Loading migrated database storage."));

    // Sorted because these relationships are compared as sets; the order in which they return
    // their objects is not under test.
    const auto uuids = [](const QList<ManagedObjectRef> &objects) {
        QStringList out;
        for (const ManagedObjectRef &o : objects)
            out << value(o, "uuid").toString();
        out.sort();
        return out;
    };
    const auto presetsByUuid = [](pf::ManagedObjectContext &context) {
        QMap<QString, ManagedObjectRef> byUuid;
        for (const ManagedObjectRef &p :
             context.executeFetchRequest({QStringLiteral("CVLModelPractyxPreset"), {}, {}, 0})
                 .valueOr(QList<ManagedObjectRef>{}))
            byUuid.insert(value(p, "uuid").toString(), p);
        return byUuid;
    };
    const Opened opened = open(*stack);
    // The context has a private queue, so later reads and changes of its objects go through
    // performAndWait too, not just the fetch inside open.
    opened.context->performAndWait([&] {
        const auto presets = presetsByUuid(*opened.context);
        ASSERT_EQ(presets.keys(), (QStringList{"A", "B"}));
        const ManagedObjectRef a = presets.value("A"), b = presets.value("B");
        EXPECT_EQ(uuids(a->objectsForKey(QStringLiteral("mediaEnabledEffects"))), (QStringList{"e1", "e2"}));
        EXPECT_EQ(uuids(a->objectsForKey(QStringLiteral("inputEnabledEffects"))), QStringList{});
        EXPECT_EQ(uuids(b->objectsForKey(QStringLiteral("inputEnabledEffects"))), QStringList{"e4"});
        // value(0) gives null for an empty list, which the ASSERT below reports. The last check
        // expects B to hold e1, so this relies on e1 coming first in A's set.
        const ManagedObjectRef e1 = a->objectsForKey(QStringLiteral("mediaEnabledEffects")).value(0);
        ASSERT_TRUE(e1);
        EXPECT_EQ(e1->objectsForKey(QStringLiteral("presetMedia")), QList<ManagedObjectRef>{a});
        // The new shape: one effect in the sets of two presets.
        EXPECT_OK(b->addObjectForKey(QStringLiteral("mediaEnabledEffects"), e1));
        EXPECT_OK(opened.context->save());
    });
    // A second context reads the store again, so the checks see what was saved and not the objects
    // changed in memory above.
    const Opened again = open(*stack);
    again.context->performAndWait([&] {
        const auto presets = presetsByUuid(*again.context);
        // A must still hold e1 after B took it in. With the old single link, giving the effect to
        // B would have removed it from A.
        EXPECT_EQ(uuids(presets.value("A")->objectsForKey(QStringLiteral("mediaEnabledEffects"))),
                  (QStringList{"e1", "e2"}));
        EXPECT_EQ(uuids(presets.value("B")->objectsForKey(QStringLiteral("mediaEnabledEffects"))), QStringList{"e1"});
    });
}

// The flag is set and the store still has its old shape, so the stack must drop the partial copy
// and start over. The next test sets the same flag over a store that is already migrated.
TEST(StoreStackMigration, MigrationCutOffIsRunAgainFromTheOriginal)
{
    ScratchProgram program;
    writeStoreWithParametersInTheSong(program.storePath());
    const QByteArray original = fileBytes(program.storePath());
    // What a process killed while migrating leaves: the flag set and a partial copy.
    program.defaults->setBool(true, CVLStoreStack::kMigrationInProgressKey);
    {
        // The inner scope closes the file, so the partial copy is written out before the stack
        // starts.
        QFile partial(QDir(program.library()).filePath(QStringLiteral("SonoverseTmp.sqlite")));
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write(original.left(1024));
    }

    auto stack = program.stack({modelWithParametersInTheSong()});
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_EQ(program.messages.value(0),
              QStringLiteral("Migration was started before but not completed. Migrating again."));
    EXPECT_EQ(program.messages.last(), QStringLiteral("Loading migrated database storage."));
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationInProgressKey));
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
    // The partial copy must be gone, replaced or removed on the way, with the finished store alone
    // in the folder.
    EXPECT_EQ(QDir(program.library()).entryList(QDir::Files), QStringList{"Sonoverse.sqlite"});
    expectMigratedParametersInTheSong(open(*stack));
}

// The flag alone must not cause a second migration. When the store already fits the current model,
// the stack just opens it and clears the flag.
TEST(StoreStackMigration, StartEndedRightAfterTheCopyTookTheStoresPlaceCountsAsMigrated)
{
    ScratchProgram program;
    writeStoreWithParametersInTheSong(program.storePath());
    {
        // The inner scope releases the first stack and its store before the second start is played
        // out.
        auto stack = program.stack({modelWithParametersInTheSong()});
        ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    }
    // The process ended between the rename and clearing the flag.
    program.defaults->setBool(true, CVLStoreStack::kMigrationInProgressKey);
    // The records grow across stacks, so without this the messages of the first migration would be
    // part of the comparison below.
    program.clearRecords();

    auto stack = program.stack({modelWithParametersInTheSong()});
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_EQ(program.messages, QStringList{"Loading database storage with compatible object model"});
    EXPECT_TRUE(stack->databaseWasCreated()) << "the start-up recovery still runs once";
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationInProgressKey));
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
    expectMigratedParametersInTheSong(open(*stack));
}

// A migration that fails before its copy is finished must leave the program usable: the old store
// is moved aside unchanged, an empty one takes its place, and a flag asks for the last backup to
// be imported.
TEST(StoreStackMigration, FailedMigrationKeepsTheOriginalAsideAndStartsEmpty)
{
    ScratchProgram program;
    writeStoreWithParametersInTheSong(program.storePath());
    const QByteArray original = fileBytes(program.storePath());
    // The temporary file's place is taken by something that cannot be removed.
    const QString blocker = QDir(program.library()).filePath(QStringLiteral("SonoverseTmp.sqlite"));
    // A directory with something inside cannot be deleted like a plain file, so the migration
    // finds its temporary path blocked.
    ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/inside")));

    auto stack = program.stack({modelWithParametersInTheSong()});
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_TRUE(program.messages.contains(QStringLiteral("About to migrate DB Files")));
    // Just the beginning is compared, because the rest of the message carries the error text.
    EXPECT_TRUE(std::any_of(program.messages.begin(), program.messages.end(), [](const QString &m) {
        return m.startsWith(QStringLiteral("Migration failed: "));
    })) << program.messages.join('|').toStdString();
    // fileBytes returns an empty array for a file it cannot open, so a missing set-aside store
    // fails here too.
    EXPECT_EQ(fileBytes(stack->movedAsideStorePath()), original) << "the original is kept as it was";
    EXPECT_TRUE(stack->databaseWasCreated());
    EXPECT_TRUE(open(*stack).songs.isEmpty());
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationInProgressKey));
    // This sets the case apart from a successful migration, after which both flags are clear.
    EXPECT_TRUE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
    // The failure is not fatal here because the program can go on with an empty store. The next
    // test covers the case where it is.
    EXPECT_EQ(program.fatalErrors, 0);
}

// Here the copy succeeds but cannot be swapped in. The stack must then open nothing at all, report
// one fatal error and leave the original and the flag in place, so that the next start can try
// again.
TEST(StoreStackMigration, CopyThatCannotTakeTheStoresPlaceLeavesTheOriginalForTheNextStart)
{
    ScratchProgram program;
    writeStoreWithParametersInTheSong(program.storePath());
    const QByteArray original = fileBytes(program.storePath());
    // Once the copy is complete, something holds the old store open.
    const QString inUse = program.storePath() + QStringLiteral("-wal");
    program.onProgress = [&](double fraction) {
        // The hook runs during the migration itself, after the last of the copying and before the
        // swap. The directory it makes sits where SQLite's write-ahead log would be and is not
        // empty, so it cannot be removed as a file.
        if (fraction == 1.0)
            QDir().mkpath(inUse + QStringLiteral("/held"));
    };
    {
        auto stack = program.stack({modelWithParametersInTheSong()});
        EXPECT_FALSE(stack->persistentStoreCoordinator()->hasStore());
        EXPECT_EQ(program.fatalErrors, 1);
        // The flag stays set so that the next start knows a migration is unfinished. No import of
        // a backup is requested, since the original still holds the data.
        EXPECT_TRUE(program.defaults->boolForKey(CVLStoreStack::kMigrationInProgressKey));
        EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
        EXPECT_EQ(fileBytes(program.storePath()), original);
    }

    // Without this the second migration would also reach 1.0 and block itself again.
    program.onProgress = {};
    ASSERT_TRUE(QDir(inUse).removeRecursively());
    program.clearRecords();
    auto stack = program.stack({modelWithParametersInTheSong()});
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_EQ(program.messages.value(0),
              QStringLiteral("Migration was started before but not completed. Migrating again."));
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationInProgressKey));
    expectMigratedParametersInTheSong(open(*stack));
}
