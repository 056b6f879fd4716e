/*
 * Moves stores written under one model to a newer one and checks the result, both when the copy
 * succeeds and when it fails. The main test writes an old store, adjusts steps matched by entity
 * name, runs migrateStore into a temporary file beside it, then puts that file in place with
 * replaceStore and reopens it under the newer model. Steps work in two passes: the first makes the
 * destination objects, the second links them, so a link can point at an object of another entity.
 * The tests of failures and refusals compare raw file bytes and directory entries from before and
 * after.
 */
#include "StoreFixture.h"
#include "StoreMigration.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pf;
using namespace storetest;

namespace {

// The fixture's model a version later: songs gain a required gain with a
// default and an optional note, their rating becomes a double, the artwork
// goes, and a new entity holds per-song settings that older stores lack.
std::shared_ptr<ManagedObjectModel> makeNewerModel()
{
    // Relationships are declared from both ends, each naming the other as its inverse, so a change
    // to one end here needs the matching change in the other entity.
    auto model = std::make_shared<ManagedObjectModel>();
    model->addEntity(QStringLiteral("Playlist"))
        .addAttribute({QStringLiteral("name"), AttributeType::String, true, false, {}})
        .addAttribute({QStringLiteral("sortIndex"), AttributeType::Integer32, false, false, qint64(0)})
        .addRelationship({QStringLiteral("mediaItems"), QStringLiteral("Song"), QStringLiteral("playlists"), true, true,
                          true, DeleteRule::Nullify})
        .addRelationship({QStringLiteral("children"), QStringLiteral("Playlist"), QStringLiteral("parent"), true, false,
                          true, DeleteRule::Cascade})
        .addRelationship({QStringLiteral("parent"), QStringLiteral("Playlist"), QStringLiteral("children"), false,
                          false, true, DeleteRule::Nullify});
    // The first flag of an attribute makes it optional. gain is required, and its default of 1.0
    // is what songs from an older store receive; note is optional and stays empty unless a step
    // fills it.
    model->addEntity(QStringLiteral("Song"))
        .addAttribute({QStringLiteral("title"), AttributeType::String, true, false, {}})
        .addAttribute({QStringLiteral("artist"), AttributeType::String, true, false, {}})
        .addAttribute({QStringLiteral("duration"), AttributeType::Double, false, false, 0.0})
        .addAttribute({QStringLiteral("rating"), AttributeType::Double, false, false, 0.0})
        .addAttribute({QStringLiteral("favorite"), AttributeType::Boolean, false, false, false})
        .addAttribute({QStringLiteral("added"), AttributeType::Date, true, false, {}})
        .addAttribute({QStringLiteral("gain"), AttributeType::Double, false, false, 1.0})
        .addAttribute({QStringLiteral("note"), AttributeType::String, true, false, {}})
        .addRelationship({QStringLiteral("playlists"), QStringLiteral("Playlist"), QStringLiteral("mediaItems"), true,
                          false, true, DeleteRule::Nullify})
        .addRelationship({QStringLiteral("marks"), QStringLiteral("Mark"), QStringLiteral("song"), true, false, true,
                          DeleteRule::Cascade})
        .addRelationship({QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("song"), false, false,
                          true, DeleteRule::Cascade});
    // kind is required. One of the failure cases clears it in the copied marks to have the save
    // refused, so making it optional would take away that failure.
    model->addEntity(QStringLiteral("Mark"))
        .addAttribute({QStringLiteral("position"), AttributeType::Double, false, false, 0.0})
        .addAttribute({QStringLiteral("name"), AttributeType::String, true, false, {}})
        .addAttribute({QStringLiteral("kind"), AttributeType::Integer16, false, false, qint64(2)})
        .addRelationship({QStringLiteral("song"), QStringLiteral("Song"), QStringLiteral("marks"), false, false, true,
                          DeleteRule::Nullify});
    // The older model has no entity of this name to copy from, so these objects exist after a
    // migration only because the song step in songSteps inserts them.
    model->addEntity(QStringLiteral("Settings"))
        .addAttribute({QStringLiteral("tempo"), AttributeType::Double, false, false, 1.0})
        .addRelationship({QStringLiteral("song"), QStringLiteral("Song"), QStringLiteral("settings"), false, false,
                          true, DeleteRule::Nullify});
    return model;
}

// Creates the file when there is none, which is how the tests make their stores. A store that
// can't be added is recorded as a failure and gives a null context, so callers that go on to use
// the result check it first.
std::shared_ptr<ManagedObjectContext> openContext(const std::shared_ptr<const ManagedObjectModel> &model,
                                                  const QString &path)
{
    auto coordinator = PersistentStoreCoordinator::create(model);
    if (Status s = coordinator->addStore(path); !s) {
        ADD_FAILURE() << qPrintable(s.error().description());
        return nullptr;
    }
    return ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
}

// Sorted by a key, so that the checks can go by index whatever order the rows were copied in. A
// failed fetch is recorded and gives an empty list.
QList<ManagedObjectRef> fetchAll(const std::shared_ptr<ManagedObjectContext> &context, const QString &entity,
                                 const QString &sortKey)
{
    FetchRequest request{entity, {}, {SortDescriptor(sortKey, true)}, 0};
    auto result = context->executeFetchRequest(request);
    EXPECT_TRUE(result.ok());
    return result.valueOr({});
}

// A missing value comes out as an empty string. The key can be changed so that playlists, which
// have a name and no title, can be listed too.
QStringList titles(const QList<ManagedObjectRef> &objects, const QString &key = QStringLiteral("title"))
{
    QStringList out;
    for (const auto &o : objects)
        out.append(o->primitiveValueForKey(key).toString());
    return out;
}

// The 123 milliseconds are there on purpose for the check: a copy that cut dates to whole seconds
// would no longer compare equal.
const QDateTime kAdded = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);

// An older store: a folder with a cascading child, songs listed out of their
// creation order, marks on each song.
void writeOldStore(const QString &path, int songs = 3)
{
    // The context is local, so it is released when the function returns, and the callers read the
    // file's bytes after that. On a failed ASSERT the function returns early and the calling test
    // continues.
    auto context = openContext(makeModel(), path);
    ASSERT_TRUE(context);
    auto folder = context->insertNewObjectForEntityForName("Playlist");
    EXPECT_OK(folder->setValueForKey("name", "Folder"));
    auto list = context->insertNewObjectForEntityForName("Playlist");
    EXPECT_OK(list->setValueForKey("name", "List"));
    EXPECT_OK(list->setValueForKey("sortIndex", 7));
    EXPECT_OK(list->setObjectForKey("parent", folder));
    QList<ManagedObjectRef> made;
    for (int i = 0; i < songs; ++i) {
        auto song = context->insertNewObjectForEntityForName("Song");
        // Values are derived from the index so that the checks can compute them again: song 2 is
        // "s2" with rating 5, duration 62.5 and marks at 20 and 21.
        EXPECT_OK(song->setValueForKey("title", QStringLiteral("s%1").arg(i)));
        EXPECT_OK(song->setValueForKey("rating", 3 + i));
        EXPECT_OK(song->setValueForKey("duration", 60.5 + i));
        EXPECT_OK(song->setValueForKey("favorite", i % 2 == 0));
        EXPECT_OK(song->setValueForKey("added", kAdded));
        // The newer model has no artwork, so this gives the migration real data that it must leave
        // behind.
        EXPECT_OK(song->setValueForKey("artwork", QByteArray("png")));
        for (int m = 0; m < 2; ++m) {
            auto mark = context->insertNewObjectForEntityForName("Mark");
            EXPECT_OK(mark->setValueForKey("position", i * 10.0 + m));
            EXPECT_OK(mark->setObjectForKey("song", song));
        }
        made.append(song);
    }
    // Listed newest first: the order must come from the list, not the rows.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        EXPECT_OK(list->addObjectForKey("mediaItems", *it));
    ASSERT_TRUE(context->save().ok());
}

// Steps matched by name, with the per-song additions a newer program makes:
// a note from the old values and a settings object for every song.
QList<EntityMigrationStep> songSteps(const ManagedObjectModel &from, const ManagedObjectModel &to)
{
    // Matching by name covers the entities present in both models; just the step for songs is
    // changed, and the others go back as they were made.
    QList<EntityMigrationStep> steps = StoreMigration::stepsMatchingEntityNames(from, to);
    for (EntityMigrationStep &step : steps) {
        if (step.sourceEntity != QLatin1String("Song"))
            continue;
        // First pass, called for one source song at a time. The copy by name has to come first,
        // because the new song is then looked up through its source; last() needs a list that
        // isn't empty, hence the early return on failure.
        step.createDestinationInstances = [](StoreMigration &m, const EntityMigrationStep &st,
                                             const ManagedObjectRef &source) {
            if (Status s = m.createDestinationInstancesByName(st, source); !s)
                return s;
            const auto made = m.destinationInstances(st.name, {source});
            return made.last()->setValueForKey("note", source->primitiveValueForKey("title").toString() + "!");
        };
        // Second pass, when the destination objects exist. Links present in both models are copied
        // by name, then a settings object without any source is inserted directly into the
        // destination context.
        step.createRelationships = [](StoreMigration &m, const EntityMigrationStep &, const ManagedObjectRef &source,
                                      const QList<ManagedObjectRef> &destinations) {
            for (const auto &song : destinations) {
                if (Status s = m.copyRelationshipsByName(source, song); !s)
                    return s;
                // The tempo is the duration over 60, so that it can be traced to its song: 60.5
                // gives about 1.008 for s0.
                auto settings = m.destinationContext()->insertNewObjectForEntityForName("Settings");
                if (Status s =
                        settings->setValueForKey("tempo", source->primitiveValueForKey("duration").toDouble() / 60);
                    !s)
                    return s;
                // Sets one end of the link; the test later reads the other end, from the settings
                // back to the song.
                if (Status s = song->setObjectForKey("settings", settings); !s)
                    return s;
            }
            return Status();
        };
    }
    return steps;
}

} // namespace

TEST(StoreMigration, OlderStoreMovesToNewerModelWithValuesAndRelationships)
{
    QTemporaryDir dir;
    const QString store = dir.filePath("store.sqlite"), temporary = dir.filePath("migrating.sqlite");
    writeOldStore(store);
    // Taken before the migration, to show afterwards that reading the old store didn't change a
    // byte of it.
    const QByteArray before = fileBytes(store);
    auto oldModel = makeModel();
    auto newModel = makeNewerModel();

    auto metadata = PersistentStoreCoordinator::metadataForStore(store);
    ASSERT_TRUE(metadata.ok());
    // The newer model stands first in the list, so a search that took the first candidate without
    // comparing it to the metadata would fail here. With no matching model the answer is null.
    EXPECT_EQ(StoreMigration::modelForStoreMetadata({newModel, oldModel}, *metadata), oldModel);
    EXPECT_EQ(StoreMigration::modelForStoreMetadata({newModel}, *metadata), nullptr);

    auto migration = StoreMigration::create(oldModel, newModel);
    QList<double> progress;
    migration->setProgressHandler([&](double p) { progress.append(p); });
    const Status s = migration->migrateStore(store, temporary, songSteps(*oldModel, *newModel));
    ASSERT_TRUE(s.ok()) << qPrintable(s.error().description());
    EXPECT_EQ(fileBytes(store), before) << "the old store is only read";
    ASSERT_FALSE(progress.isEmpty());
    // Progress may repeat a value but must not go back, and it has to end at exactly 1.0.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_EQ(migration->valueForKey(kMigrationProgressKey).valueOr({}).toDouble(), 1.0);
    EXPECT_FALSE(migration->sourceContext()) << "the files are closed after the copy";

    // The first argument is the path to fill, the second the file that moves there. One entry is
    // left in the directory, so neither the temporary file nor any side file of the database may
    // remain.
    ASSERT_TRUE(StoreMigration::replaceStore(store, temporary).ok());
    EXPECT_EQ(directoryEntries(dir.path()), QStringList{"store.sqlite"});
    auto reopened = PersistentStoreCoordinator::metadataForStore(store);
    ASSERT_TRUE(reopened.ok());
    // The migrated file is a store with an identity of its own and doesn't take over the
    // identifier of the old one.
    EXPECT_NE(reopened->value(kStoreUUIDKey), metadata->value(kStoreUUIDKey));

    auto context = openContext(newModel, store);
    ASSERT_TRUE(context);
    const auto songs = fetchAll(context, "Song", "title");
    ASSERT_EQ(titles(songs), (QStringList{"s0", "s1", "s2"}));
    for (int i = 0; i < songs.size(); ++i) {
        const auto &song = songs[i];
        SCOPED_TRACE(i);
        const QVariant rating = song->primitiveValueForKey("rating");
        EXPECT_EQ(rating.typeId(), QMetaType::Double) << "an integer became a double";
        EXPECT_EQ(rating.toDouble(), 3.0 + i);
        EXPECT_EQ(song->primitiveValueForKey("duration").toDouble(), 60.5 + i);
        EXPECT_EQ(song->primitiveValueForKey("favorite").toBool(), i % 2 == 0);
        EXPECT_EQ(song->primitiveValueForKey("added").toDateTime(), kAdded);
        EXPECT_EQ(song->primitiveValueForKey("gain").toDouble(), 1.0) << "a new attribute gets its default";
        EXPECT_EQ(song->primitiveValueForKey("note").toString(), QStringLiteral("s%1!").arg(i));
        // Reading an attribute the model doesn't have gives an invalid variant.
        EXPECT_FALSE(song->primitiveValueForKey("artist").isValid());
        const auto marks = song->objectsForKey("marks");
        ASSERT_EQ(marks.size(), 2);
        for (const auto &mark : marks) {
            EXPECT_EQ(mark->objectForKey("song"), song);
            // The tens of the position name the song: 21 / 10 is 2 in integer division. A mark
            // linked to the wrong song is found this way even if both ends of its link agree.
            EXPECT_EQ(int(mark->primitiveValueForKey("position").toDouble()) / 10, i);
            EXPECT_EQ(mark->primitiveValueForKey("kind").toLongLong(), 2);
        }
        auto settings = song->objectForKey("settings");
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->objectForKey("song"), song);
        EXPECT_DOUBLE_EQ(settings->primitiveValueForKey("tempo").toDouble(), (60.5 + i) / 60);
    }
    const auto playlists = fetchAll(context, "Playlist", "name");
    ASSERT_EQ(titles(playlists, "name"), (QStringList{"Folder", "List"}));
    const auto &folder = playlists[0];
    const auto &list = playlists[1];
    EXPECT_EQ(list->primitiveValueForKey("sortIndex").toLongLong(), 7);
    // The list was filled in reverse, so creation order would give s0, s1, s2 and fail.
    EXPECT_EQ(titles(list->objectsForKey("mediaItems")), (QStringList{"s2", "s1", "s0"})) << "ordered as listed";
    EXPECT_EQ(folder->objectsForKey("children"), QList<ManagedObjectRef>{list});
    EXPECT_EQ(list->objectForKey("parent"), folder);
    EXPECT_EQ(songs[1]->objectsForKey("playlists"), QList<ManagedObjectRef>{list});
    // Three songs with two marks each make 6. The totals also catch duplicates and stray objects
    // that the checks going through the songs can't reach.
    EXPECT_EQ(fetchAll(context, "Mark", "position").size(), 6);
    EXPECT_EQ(fetchAll(context, "Settings", "tempo").size(), 3);
}

// Runs the same migration with one fault at a time, in the first pass, in the second and in the
// save. Whatever the moment, the old store must be unchanged and still open, and nothing may be
// left of the new file.
TEST(StoreMigration, FailedCopyLeavesOldStoreAndNoNewFile)
{
    struct Case {
        const char *name;
        std::function<void(QList<EntityMigrationStep> &)> spoil;
    };
    // Returns a function that rewires the steps of one entity so that the nth call of the chosen
    // pass fails. Earlier calls do the normal work and succeed, which leaves the migration with a
    // partly filled destination.
    auto failOn = [](const char *entity, int nth, bool secondPass) {
        return [=](QList<EntityMigrationStep> &steps) {
            for (auto &step : steps) {
                if (step.sourceEntity != QLatin1String(entity))
                    continue;
                // The counter is shared because the closures are copied into std::function
                // objects. With a plain int captured by value the copies would each have their own
                // number, and a const one at that.
                auto count = std::make_shared<int>(0);
                auto fault = [=]() -> Status {
                    if (++*count == nth)
                        return Error::make("Test", 99, "injected");
                    return {};
                };
                if (secondPass) {
                    // The links are copied before the fault is raised, so the failing call has
                    // already changed the destination.
                    step.createRelationships = [=](StoreMigration &m, const EntityMigrationStep &,
                                                   const ManagedObjectRef &src, const QList<ManagedObjectRef> &dest) {
                        for (const auto &d : dest)
                            EXPECT_OK(m.copyRelationshipsByName(src, d));
                        return fault();
                    };
                } else {
                    // Takes the place of the callback set by songSteps, so no notes are written
                    // here; the settings from the second pass of the song step stay in place.
                    step.createDestinationInstances = [=](StoreMigration &m, const EntityMigrationStep &st,
                                                          const ManagedObjectRef &src) {
                        if (Status s = m.createDestinationInstancesByName(st, src); !s)
                            return s;
                        return fault();
                    };
                }
            }
        };
    };
    // With the six songs written below there are twelve marks, so failing at the second song and
    // at the fourth mark both stop a pass that still has objects to go.
    const std::vector<Case> cases = {
        {"first pass, midway", failOn("Song", 2, false)},
        {"second pass, midway", failOn("Mark", 4, true)},
        {"save refused: a required value left empty",
         [](QList<EntityMigrationStep> &steps) {
             for (auto &step : steps)
                 if (step.sourceEntity == QLatin1String("Mark"))
                     step.createDestinationInstances = [](StoreMigration &m, const EntityMigrationStep &st,
                                                          const ManagedObjectRef &src) {
                         if (Status s = m.createDestinationInstancesByName(st, src); !s)
                             return s;
                         // Both passes succeed in this case. The empty kind breaks a rule of the
                         // model, and that is noticed when the destination is saved.
                         return m.destinationInstances(st.name, {src})
                             .last()
                             ->setPrimitiveValueForKey("kind", QVariant());
                     };
         }},
    };
    auto oldModel = makeModel();
    auto newModel = makeNewerModel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString store = dir.filePath("store.sqlite"), temporary = dir.filePath("migrating.sqlite");
        writeOldStore(store, 6);
        const QByteArray before = fileBytes(store);
        QList<EntityMigrationStep> steps = songSteps(*oldModel, *newModel);
        // Comes after songSteps, since it overwrites callbacks that songSteps has set.
        c.spoil(steps);
        auto migration = StoreMigration::create(oldModel, newModel);
        QList<double> progress;
        migration->setProgressHandler([&](double p) { progress.append(p); });
        const Status s = migration->migrateStore(store, temporary, steps);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(fileBytes(store), before);
        EXPECT_EQ(directoryEntries(dir.path()), QStringList{"store.sqlite"});
        // A run that fails early may report nothing at all, but it must not have reported
        // completion.
        EXPECT_TRUE(progress.isEmpty() || progress.last() < 1.0);
        // The destination context is released after a failure too, so no open file is held on to.
        EXPECT_FALSE(migration->destinationContext());
        // The old store still opens for its own model.
        EXPECT_TRUE(openContext(oldModel, store));
    }
}

// Sources that can't be migrated and a destination that is already there are refused with a
// distinct error code, and both paths stay as they were found.
TEST(StoreMigration, RefusesBadSourcesAndExistingDestinations)
{
    auto oldModel = makeModel();
    auto newModel = makeNewerModel();
    struct Case {
        const char *name;
        std::function<void(const QString &store, const QString &temporary)> prepare;
        qint64 code;
    };
    // Opening with WriteOnly empties an existing file first, so the bytes replace the content. The
    // file is closed when the lambda returns.
    auto writeBytes = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const std::vector<Case> cases = {
        {"no file", [](const QString &, const QString &) {}, StoreErrorNoSuchFile},
        {"random bytes", [&](const QString &store, const QString &) { writeBytes(store, QByteArray(8192, 'x')); },
         StoreErrorNotAStore},
        {"truncated store",
         [&](const QString &store, const QString &) {
             // The store is read in full before it is opened for writing. Its first 1500 bytes
             // still include the 100-byte SQLite header, so the file begins like a database but
             // ends too soon.
             writeOldStore(store);
             writeBytes(store, fileBytes(store).left(1500));
         },
         StoreErrorNotAStore},
        {"store of another model",
         [&](const QString &store, const QString &) { ASSERT_TRUE(openContext(newModel, store)); },
         StoreErrorIncompatibleModel},
        {"destination exists",
         [&](const QString &store, const QString &temporary) {
             // The source is a good store here, so the refusal can come just from the file in the
             // way, whose bytes must survive.
             writeOldStore(store);
             writeBytes(temporary, "keep me");
         },
         StoreErrorDestinationExists},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString store = dir.filePath("store.sqlite"), temporary = dir.filePath("migrating.sqlite");
        c.prepare(store, temporary);
        // Taken after the preparation, so each case is compared with its own starting point; for
        // "no file" that is an empty directory, and it has to stay empty.
        const QStringList entries = directoryEntries(dir.path());
        const QByteArray storeBytes = fileBytes(store), temporaryBytes = fileBytes(temporary);
        auto migration = StoreMigration::create(oldModel, newModel);
        const Status s =
            migration->migrateStore(store, temporary, StoreMigration::stepsMatchingEntityNames(*oldModel, *newModel));
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, c.code) << qPrintable(s.error().description());
        EXPECT_EQ(directoryEntries(dir.path()), entries);
        EXPECT_EQ(fileBytes(store), storeBytes);
        EXPECT_EQ(fileBytes(temporary), temporaryBytes);
    }
}

// replaceStore must check the new file before it touches the old one, as a file that isn't a store
// would otherwise destroy the data it replaces.
TEST(StoreMigration, ReplaceTakesOnlyCompleteStores)
{
    QTemporaryDir dir;
    const QString store = dir.filePath("store.sqlite"), other = dir.filePath("other.sqlite");
    writeOldStore(store);
    const QByteArray before = fileBytes(store);
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The inner scope closes the file, so its 4096 zero bytes are written out before
        // replaceStore looks at it.
        f.write(QByteArray(4096, '\0'));
    }
    Status s = StoreMigration::replaceStore(store, other);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(fileBytes(store), before);
    EXPECT_EQ(fileBytes(other), QByteArray(4096, '\0'));

    // A store can't replace itself, nor can a missing file replace it; both calls must leave the
    // content alone.
    EXPECT_FALSE(StoreMigration::replaceStore(store, store).ok());
    EXPECT_FALSE(StoreMigration::replaceStore(store, dir.filePath("missing.sqlite")).ok());
    EXPECT_EQ(fileBytes(store), before);

    // A store may replace nothing too: the file simply appears.
    const QString fresh = dir.filePath("fresh.sqlite");
    // The existing store is now the second argument, the file that moves. Its bytes arrive
    // unchanged under the new name and the old path is gone, so this is a move and not a copy.
    ASSERT_TRUE(StoreMigration::replaceStore(fresh, store).ok());
    EXPECT_EQ(fileBytes(fresh), before);
    EXPECT_FALSE(QFile::exists(store));
}
