// The program's data model: every entity is made by its class, stores every
// stored attribute and relationship, and comes back the same from the file.
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pf;

namespace {

// Puts the data model through a store file by walking its own descriptions, so an attribute or
// relationship added there is tested without new code here. Small helpers make the sample values
// and name the exceptions: values repaired or derived on loading, and objects made when missing.
// The round trip fills and links objects in one context, saves, notes what they hold under their
// URIs, then compares that with what a second context reads from the same path. The remaining
// tests check the model's shape, the typed accessors with their inverses, and what a deletion
// takes along.
std::shared_ptr<ManagedObjectContext> openContext(const QString &path)
{
    auto coordinator = PersistentStoreCoordinator::create(CVLDataModel::model());
    Status opened = coordinator->addStore(path);
    EXPECT_TRUE(opened.ok()) << (opened ? QString() : opened.error().description()).toStdString();
    return ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
}

// A value of the attribute's kind that differs from attribute to attribute.
QVariant sampleValue(const AttributeDescription &a, int n)
{
    // The number n comes from a running counter in the caller, so neighbouring attributes get
    // different numbers: n = 3 gives 1003 for an integer, 3.5 for a decimal and a date three
    // seconds after the base. Starting at 1000 keeps integers clear of 0 and still well inside 16
    // bits.
    switch (a.type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return QVariant::fromValue<qint64>(1000 + n);
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
        // A half has an exact binary form, so the value survives a column of single precision and
        // can be compared with plain equality after reading.
        return QVariant(n + 0.5);
    case AttributeType::Boolean:
        // Alternates from one attribute to the next. The second object's counter starts at 500, an
        // even number, so both objects hold the same flag for the same attribute.
        return QVariant(n % 2 == 0);
    case AttributeType::String:
        // Built from the name alone, not from n: it tells two attributes of one object apart, but
        // not the two objects of one entity. The binary sample below works the same way.
        return QVariant(QStringLiteral("value of %1").arg(a.name));
    case AttributeType::Date:
        // Whole seconds in UTC leave no fraction or time zone to be lost on the way through the
        // file.
        return QVariant(QDateTime::fromSecsSinceEpoch(1'700'000'000 + n, Qt::UTC));
    case AttributeType::Binary:
        return QVariant(a.name.toUtf8());
    }
    // Reached only for a type that has no case above. Without a default label the compiler can
    // warn when the enumeration grows; until a case is added, such an attribute gets an invalid
    // value.
    return {};
}

// Values a song derives or repairs whenever it is loaded, so they need not come
// back as written.
bool isRepairedOnLoading(const QString &entity, const QString &attribute)
{
    // Attributes named here are left out of the comparison after reopening altogether, so a key
    // added to this list is no longer checked by the round trip.
    static const QStringList songKeys{QStringLiteral("sectionIdentifier"),
                                      QStringLiteral("albumTitleSectionId"),
                                      QStringLiteral("artistSectionId"),
                                      QStringLiteral("loopType"),
                                      QStringLiteral("loopTrainerRepetitionsAsNumber"),
                                      QStringLiteral("loopTrainerTempoIncrementAsNumber"),
                                      QStringLiteral("loopTrainerPitchIncrement"),
                                      QStringLiteral("playbackStartTime"),
                                      QStringLiteral("playbackEndTime")};
    // A band's position is its place in its equalizer's list.
    if (entity == CVLEqualizerFilterData::kEntityName && attribute == QLatin1String("indexAsNumber"))
        return true;
    // The song's two families of segue keys are matched by prefix, so further members of a family
    // are excused without being listed. The entity is tested first, because the same key on
    // another entity must still come back as written.
    return entity == CVLMediaItemLocalData::kEntityName &&
           (songKeys.contains(attribute) || attribute.startsWith(QLatin1String("segueUserParam")) ||
            attribute.startsWith(QLatin1String("segueChangedParam")));
}

bool isClassOf(const QString &entity, const ManagedObjectRef &object)
{
    // Maps an entity's name to a cast to the class expected for it. The cast yields null for an
    // object of another class, and a subclass would pass too. A new entity needs a row here, or
    // the round trip reports its objects as being of the wrong class.
    static const QHash<QString, std::function<bool(const ManagedObjectRef &)>> checks = {
        {CVLConfigData::kEntityName, [](auto &o) { return bool(std::dynamic_pointer_cast<CVLConfigData>(o)); }},
        {CVLMediaItemLocalData::kEntityName,
         [](auto &o) { return bool(std::dynamic_pointer_cast<CVLMediaItemLocalData>(o)); }},
        {CVLPlaybackParams::kEntityName, [](auto &o) { return bool(std::dynamic_pointer_cast<CVLPlaybackParams>(o)); }},
        {CVLAudioMark::kEntityName, [](auto &o) { return bool(std::dynamic_pointer_cast<CVLAudioMark>(o)); }},
        {CVLAudioMarkLabel::kEntityName, [](auto &o) { return bool(std::dynamic_pointer_cast<CVLAudioMarkLabel>(o)); }},
        {CVLMediaPlaylist::kEntityName, [](auto &o) { return bool(std::dynamic_pointer_cast<CVLMediaPlaylist>(o)); }},
        {CVLEqualizerData::kEntityName, [](auto &o) { return bool(std::dynamic_pointer_cast<CVLEqualizerData>(o)); }},
        {CVLEqualizerFilterData::kEntityName,
         [](auto &o) { return bool(std::dynamic_pointer_cast<CVLEqualizerFilterData>(o)); }},
        {CVLEqualizerPreset::kEntityName,
         [](auto &o) { return bool(std::dynamic_pointer_cast<CVLEqualizerPreset>(o)); }},
        {CVLModelPractyxPreset::kEntityName,
         [](auto &o) { return bool(std::dynamic_pointer_cast<CVLModelPractyxPreset>(o)); }},
        {CVLModelEffectList::kEntityName,
         [](auto &o) { return bool(std::dynamic_pointer_cast<CVLModelEffectList>(o)); }},
        {CVLModelEffect::kEntityName, [](auto &o) { return bool(std::dynamic_pointer_cast<CVLModelEffect>(o)); }},
        {CVLModelEffectParameter::kEntityName,
         [](auto &o) { return bool(std::dynamic_pointer_cast<CVLModelEffectParameter>(o)); }},
    };
    auto check = checks.find(entity);
    // An entity without a row counts as a mismatch; the end test must come first, since the
    // iterator may not be followed otherwise.
    return check != checks.end() && (*check)(object);
}

// Transient values that a class computes from stored ones whenever an object is loaded.
QStringList derivedOnLoad()
{
    // Builds keys of the form entity, dot, attribute, which the round trip forms in the same way
    // from the description. A misspelt key would excuse nothing: the derived value would then be
    // compared with null and fail.
    QStringList keys;
    for (const char *key : {"audioMarkLabel", "audioMarkShortLabel", "audioMarkLongLabel", "changeFlagTempo",
                            "changeFlagPitch", "changeFlagFilePan", "changeFlagFileGain", "changeFlagLinePan",
                            "changeFlagLineGain", "changeIncrementalTempo", "changeIncrementalPitch"})
        keys << QStringLiteral("CVLAudioMark.%1").arg(QLatin1String(key));
    for (const char *key : {"tempoNoRounding", "pitchNoRounding", "fileGainDb", "lineGainDb", "filePanModeCombined",
                            "linePanModeCombined"})
        keys << QStringLiteral("CVLPlaybackParams.%1").arg(QLatin1String(key));
    for (const char *key : {"childrenCount", "depth", "isLeaf"})
        keys << QStringLiteral("CVLMediaPlaylist.%1").arg(QLatin1String(key));
    keys << QStringLiteral("CVLEqualizerPreset.nameLocalized") << QStringLiteral("CVLEqualizerPreset.detailsLocalized")
         << QStringLiteral("CVLModelPractyxPreset.buttonName");
    return keys;
}

// Objects a class makes when one it relies on is missing as it is loaded: a
// song's effect chains, a preset's parameter set and equalizers.
bool isMadeWhenMissing(const QString &entity, const QString &relationship)
{
    // The suffix covers the song's chains as a group. The answer says only that a replacement is
    // allowed; the caller also checks that nothing was linked when the file was written.
    if (entity == CVLMediaItemLocalData::kEntityName)
        return relationship.endsWith(QLatin1String("Effects"));
    if (entity == CVLModelPractyxPreset::kEntityName)
        return relationship == QLatin1String("playbackParams") || relationship.endsWith(QLatin1String("EqData"));
    return false;
}

QStringList relatedIDs(const ManagedObjectRef &object, const RelationshipDescription &r)
{
    // Objects of two contexts cannot be compared by pointer, so the related ones are turned into
    // their URIs. To-one relationships pass through here as well and give a list of at most one.
    QStringList ids;
    for (const auto &member : object->objectsForKey(r.name))
        ids << member->objectID().uriRepresentation();
    // An unordered set may come back in another sequence, so it is sorted before comparing. An
    // ordered one is left alone, which makes a lost order show up as a failure.
    if (!r.ordered)
        ids.sort();
    return ids;
}

} // namespace

TEST(DataModel, ThirteenEntitiesWithInversesThatValidate)
{
    auto model = CVLDataModel::model();
    EXPECT_TRUE(model->validate().ok());
    // Has to be raised together with the table in isClassOf when an entity is added.
    EXPECT_EQ(model->entities().size(), 13);
    // The round trip depends on this too: it decides which side of a pair makes the link by
    // comparing a relationship's name with that of its inverse.
    for (const EntityDescription *entity : model->entities())
        for (const RelationshipDescription &r : entity->relationships())
            EXPECT_FALSE(r.inverseName.isEmpty()) << entity->name().toStdString() << "." << r.name.toStdString();
    // A second build has the same shape, so stores written by one open with the other.
    EXPECT_EQ(CVLDataModel::buildModel()->versionHash(), model->versionHash());
}

// Two objects of every entity; every attribute gets a value, and every
// relationship pair links the first object of one side with the second of
// the other. All of it must come back from the file, transient values not.
TEST(DataModel, EveryEntityIsSavedAndReopenedWithAllItsValues)
{
    // Declared before both contexts and the lists of objects, so it is destroyed after them and
    // the directory is not removed while they are still in use.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Store.sqlite"));
    auto model = CVLDataModel::model();

    QHash<QString, QList<ManagedObjectRef>> made;
    QHash<QString, QHash<QString, QVariant>> expectedValues;     // uri -> key -> value
    QHash<QString, QHash<QString, QStringList>> expectedRelated; // uri -> relationship -> ids
    {
        auto context = openContext(path);
        // A failed insertion is noted and the loop goes on, so one run reports all entities that
        // cannot be made. The assertion after the loop then stops the test, because the links take
        // elements 0 and 1 of each list.
        bool allMade = true;
        for (const EntityDescription *entity : model->entities()) {
            SCOPED_TRACE(entity->name().toStdString());
            for (int k = 0; k < 2; ++k) {
                auto object = context->insertNewObjectForEntityForName(entity->name());
                EXPECT_TRUE(object);
                if (!object) {
                    allMade = false;
                    continue;
                }
                EXPECT_TRUE(isClassOf(entity->name(), object));
                // Keeps the two objects apart: an integer attribute in fourth place gets 1003 in
                // the first and 1503 in the second. The ranges stay separate as long as an entity
                // has no more than 500 attributes.
                int n = k * 500;
                for (const AttributeDescription &a : entity->attributes())
                    EXPECT_OK(object->setValueForKey(a.name, sampleValue(a, n++)))
                        << entity->name().toStdString() << "." << a.name.toStdString();
                made[entity->name()] << object;
            }
        }
        ASSERT_TRUE(allMade) << "the links below need two objects of every entity";
        for (const EntityDescription *entity : model->entities()) {
            for (const RelationshipDescription &r : entity->relationships()) {
                // Each pair once, from the side whose name sorts first.
                if (std::pair(entity->name(), r.name) > std::pair(r.destinationEntity, r.inverseName))
                    continue;
                // Taking different positions matters where an entity is related to itself, as
                // playlists are to their children: the object is never linked to itself. The link
                // also leaves the first object of the target side and the second of the owner side
                // without a partner, so empty relationships are tested as well.
                const auto &owner = made[entity->name()][0];
                const auto &target = made[r.destinationEntity][1];
                Status linked =
                    r.toMany ? owner->addObjectForKey(r.name, target) : owner->setObjectForKey(r.name, target);
                EXPECT_OK(linked) << entity->name().toStdString() << "." << r.name.toStdString();
            }
        }
        // Must come before the expectations are noted, since they are filed under the URIs the
        // objects have once they are stored.
        Status saved = context->save();
        ASSERT_TRUE(saved.ok()) << saved.error().description().toStdString();
        for (const EntityDescription *entity : model->entities())
            for (const auto &object : made[entity->name()]) {
                const QString uri = object->objectID().uriRepresentation();
                // Takes what the object holds after linking and saving, not the sample it was
                // given, so a value that a class adjusts on the way is compared in its final form.
                // Transient attributes are expected to be null, whatever was set.
                for (const AttributeDescription &a : entity->attributes())
                    expectedValues[uri][a.name] = a.transient ? QVariant() : *object->valueForKey(a.name);
                for (const RelationshipDescription &r : entity->relationships())
                    expectedRelated[uri][r.name] = relatedIDs(object, r);
            }
    }

    // A new coordinator and context on the same path, so the values compared below are loaded from
    // the file and not taken from the objects made above.
    auto context = openContext(path);
    for (const EntityDescription *entity : model->entities()) {
        SCOPED_TRACE(entity->name().toStdString());
        FetchRequest request;
        request.entityName = entity->name();
        auto fetched = context->executeFetchRequest(request);
        EXPECT_OK(fetched);
        if (!fetched.ok())
            continue;
        // Objects made for what a loaded object lacks are not from the file.
        fetched->removeIf([](const ManagedObjectRef &object) { return object->isInserted(); });
        // Counted after the newly made objects are dropped; they would otherwise push the number
        // past two and have no expectations under their URIs.
        EXPECT_EQ(fetched->size(), 2) << entity->name().toStdString();
        if (fetched->size() != 2)
            continue;
        for (const auto &object : *fetched) {
            EXPECT_TRUE(isClassOf(entity->name(), object)) << entity->name().toStdString();
            const QString uri = object->objectID().uriRepresentation();
            EXPECT_TRUE(expectedRelated.contains(uri)) << uri.toStdString();
            // Indexing the hash with an unknown URI would quietly add an empty entry and bury the
            // one real failure under a mismatch for each attribute.
            if (!expectedRelated.contains(uri))
                continue;
            // A transient value passes in two ways: it is null, as expected, or it is set and
            // listed in derivedOnLoad. One that is set but not listed falls through to the
            // comparison and fails.
            for (const AttributeDescription &a : entity->attributes()) {
                // Classes rebuild their derived values when an object is loaded.
                if (a.transient && !object->valueForKey(a.name)->isNull() &&
                    derivedOnLoad().contains(entity->name() + "." + a.name))
                    continue;
                if (isRepairedOnLoading(entity->name(), a.name))
                    continue;
                EXPECT_EQ(*object->valueForKey(a.name), expectedValues[uri][a.name])
                    << entity->name().toStdString() << "." << a.name.toStdString();
            }
            for (const RelationshipDescription &r : entity->relationships()) {
                // Both conditions are needed. If a chain was linked when the file was written,
                // that same object must come back, and a replacement is an error. With nothing
                // linked, the relationship must hold an object that is still inserted, which shows
                // it was made on loading.
                const bool newChain =
                    isMadeWhenMissing(entity->name(), r.name) && expectedRelated[uri][r.name].isEmpty();
                if (newChain)
                    EXPECT_TRUE(object->objectForKey(r.name) && object->objectForKey(r.name)->isInserted())
                        << r.name.toStdString();
                else
                    EXPECT_EQ(relatedIDs(object, r), expectedRelated[uri][r.name])
                        << entity->name().toStdString() << "." << r.name.toStdString();
            }
        }
    }
}

TEST(DataModel, PlainAccessorsReachTheStoredValuesAndTypedRelations)
{
    QTemporaryDir dir;
    auto context = openContext(dir.filePath(QStringLiteral("Store.sqlite")));
    auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    auto params = std::dynamic_pointer_cast<CVLPlaybackParams>(
        context->insertNewObjectForEntityForName(CVLPlaybackParams::kEntityName));
    auto mark =
        std::dynamic_pointer_cast<CVLAudioMark>(context->insertNewObjectForEntityForName(CVLAudioMark::kEntityName));
    auto config =
        std::dynamic_pointer_cast<CVLConfigData>(context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
    // All four casts are checked at once, since everything below follows these pointers.
    ASSERT_TRUE(song && params && mark && config);

    // Before anything is set, a text reads as a null string and a number as an invalid variant, so
    // unset can be told from empty or zero.
    EXPECT_TRUE(song->title().isNull());
    EXPECT_FALSE(song->persistentID().isValid());
    song->setTitle(QStringLiteral("Etude"));
    song->setPersistentID(QVariant::fromValue<qint64>(-42));
    song->setDateAdded(QDateTime::fromSecsSinceEpoch(978'307'200, Qt::UTC));
    // Links are made from one side only; the expectations further down read them from the other,
    // which shows that the inverses are kept up without a save.
    EXPECT_TRUE(song->setPlaybackParams(params).ok());
    EXPECT_TRUE(song->addAudioMarkObject(mark).ok());
    EXPECT_TRUE(config->insertObjectInMediaItemsAtIndex(song, 0).ok());
    EXPECT_EQ(song->title(), QStringLiteral("Etude"));
    EXPECT_EQ(song->persistentID().toLongLong(), -42);
    EXPECT_EQ(params->mediaItemLocalData(), song);
    EXPECT_EQ(mark->mediaItemLocalData(), song);
    EXPECT_EQ(song->configData(), config);
    EXPECT_EQ(config->mediaItems(), QList<CVLMediaItemLocalDataRef>{song});
    // A null text sets nil; a text of the wrong kind is refused.
    song->setNotes(QString());
    // Read through the key and not the accessor, because an invalid variant proves that nothing is
    // stored, where an empty text would still be valid.
    EXPECT_FALSE(song->valueForKey(QStringLiteral("notes"))->isValid());
    EXPECT_FALSE(song->setValueForKey(QStringLiteral("trackNumber"), QStringLiteral("x")).ok());
}

TEST(DataModel, OwnedObjectsGoWithTheirOwnerAndSharedOnesStay)
{
    QTemporaryDir dir;
    auto context = openContext(dir.filePath(QStringLiteral("Store.sqlite")));
    auto insert = [&](const QString &entity) { return context->insertNewObjectForEntityForName(entity); };
    auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(insert(CVLMediaItemLocalData::kEntityName));
    auto params = std::dynamic_pointer_cast<CVLPlaybackParams>(insert(CVLPlaybackParams::kEntityName));
    auto mark = std::dynamic_pointer_cast<CVLAudioMark>(insert(CVLAudioMark::kEntityName));
    auto change = std::dynamic_pointer_cast<CVLPlaybackParams>(insert(CVLPlaybackParams::kEntityName));
    auto eq = std::dynamic_pointer_cast<CVLEqualizerData>(insert(CVLEqualizerData::kEntityName));
    auto band = std::dynamic_pointer_cast<CVLEqualizerFilterData>(insert(CVLEqualizerFilterData::kEntityName));
    auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(insert(CVLMediaPlaylist::kEntityName));
    auto child = std::dynamic_pointer_cast<CVLMediaPlaylist>(insert(CVLMediaPlaylist::kEntityName));
    auto config = std::dynamic_pointer_cast<CVLConfigData>(insert(CVLConfigData::kEntityName));
    // Builds two chains that meet at the song. Below it hang its parameters, a mark with
    // parameters of its own, and an equalizer with one band; above it are a child playlist inside
    // a parent playlist, and the configuration.
    ASSERT_TRUE(song->setPlaybackParams(params).ok());
    ASSERT_TRUE(mark->setChangePlaybackParams(change).ok());
    ASSERT_TRUE(song->addAudioMarkObject(mark).ok());
    ASSERT_TRUE(song->setPlaybackEQ(eq).ok());
    ASSERT_TRUE(eq->addEqualizerFiltersObject(band).ok());
    ASSERT_TRUE(playlist->addChildrenObject(child).ok());
    ASSERT_TRUE(child->addMediaItemsObject(song).ok());
    ASSERT_TRUE(config->addMediaItemsObject(song).ok());
    // Saving first makes the deletions below act on stored objects and not on ones that were
    // merely inserted.
    ASSERT_TRUE(context->save().ok());

    context->deleteObject(song);
    // The rule has to work through two levels: the change goes with its mark and the band with its
    // equalizer. It is checked before any save, so the deletion must spread at once. The element
    // type is spelled out because the pointers are of different classes.
    for (const ManagedObjectRef &gone : std::initializer_list<ManagedObjectRef>{params, mark, change, eq, band})
        EXPECT_TRUE(gone->isDeleted()) << gone->description().toStdString();
    EXPECT_FALSE(child->isDeleted());
    EXPECT_FALSE(config->isDeleted());
    // The holders stay but must let go of the song, or their lists would still name a deleted
    // object.
    EXPECT_TRUE(child->mediaItems().isEmpty());
    EXPECT_TRUE(config->mediaItems().isEmpty());

    // The same relationship seen from the owner's side: a parent takes its child playlist along,
    // although the child did not go with the song it held.
    context->deleteObject(playlist);
    EXPECT_TRUE(child->isDeleted());
    ASSERT_TRUE(context->save().ok());
}
