// The dictionary form of stored objects, and what happens to a save that
// cannot reach the file.
#include "CVLCoreDataManager.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "StoreStackFixture.h"

#include "ManagedObjectContext.h"
#include "TestSupport.h"

using namespace storestacktest;
using namespace NSManagedObject_CVLAudioPlayer;
using pf::AttributeType;
using pf::ManagedObjectRef;

namespace {

// One day after the start of 2001 plus half a second. The half shows whether a conversion drops
// fractions of a second.
const QDateTime kDate = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC); // 86400.5 s after 2001
// The leading zero byte shows up code that treats the data as a C string, and the bytes above 7f
// show up code that treats it as plain text.
const QByteArray kBytes = QByteArray::fromHex("00ff10ab");

// A value of the attribute's kind that no entity rule changes on its way in.
QVariant sampleValue(const pf::AttributeDescription &a)
{
    // There is no default branch: a kind not listed here falls through to the invalid value at the
    // end.
    switch (a.type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        // Small enough for all three integer widths, so no attribute can overflow.
        return qint64(1);
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
        // 1.5 is exact in float as well as in double, so a value stored in the narrower type still
        // compares equal after it is read back.
        return 1.5;
    case AttributeType::Boolean:
        return true;
    case AttributeType::String:
        // Carrying the attribute's name makes two text attributes that were swapped on the way
        // differ from what was expected.
        return QStringLiteral("text of %1").arg(a.name);
    case AttributeType::Date:
        return kDate;
    case AttributeType::Binary:
        return kBytes;
    }
    return {};
}

std::shared_ptr<pf::ManagedObjectContext> newContext(CVLStoreStack &stack)
{
    return stack.createPrivateManagedObjectContext();
}

} // namespace

// The first run fills, saves and exports one object of each entity. The second run reopens the
// file, compares its exports with the first ones, and feeds each into a fresh object.
TEST(StoredObjectHelpers, EveryEntityIsSavedReopenedAndGoesThroughItsDictionaryAndBack)
{
    ScratchProgram program;
    // Exports of the first run by entity name. The map lies outside the block because it has to
    // outlive the first stack.
    QMap<QString, QVariantMap> written;
    {
        auto stack = program.stack();
        auto context = newContext(*stack);
        context->performAndWait([&] {
            // Collects failures so that each entity that cannot be made is reported; the ASSERT
            // after the loop then stops before a save with objects missing.
            bool allMade = true;
            for (const pf::EntityDescription *entity : stack->managedObjectModel()->entities()) {
                ManagedObjectRef object = context->insertNewObjectForEntityForName(entity->name());
                EXPECT_TRUE(object) << qPrintable(entity->name());
                if (!object) {
                    allMade = false;
                    continue;
                }
                for (const pf::AttributeDescription &a : entity->attributes())
                    if (!a.transient) {
                        EXPECT_OK(object->setValueForKey(a.name, sampleValue(a)));
                    }
            }
            ASSERT_TRUE(allMade);
            // A failure here leaves the block and not the test. The map then stays empty, and the
            // size check after the block ends the test.
            ASSERT_TRUE(context->save().ok());
            for (const pf::EntityDescription *entity : stack->managedObjectModel()->entities()) {
                SCOPED_TRACE(qPrintable(entity->name()));
                auto objects = context->executeFetchRequest({entity->name(), {}, {}, 0});
                EXPECT_OK(objects);
                if (!objects.ok())
                    continue;
                EXPECT_EQ(objects->size(), 1);
                if (objects->size() != 1)
                    continue;
                written.insert(entity->name(), attributesAsMutableDictionary(*objects->first()));
            }
        });
    }
    // One entry for each entity of the program's model, so the number has to change when an entity
    // is added or removed.
    ASSERT_EQ(written.size(), 13);
    // Spot checks of the form itself.
    const QVariantMap song = written.value(QStringLiteral("CVLMediaItemLocalData"));
    // The date leaves as a number: 2 January 2001, 0:00:00.5 is one day of 86400 seconds plus 0.5
    // after the start of 2001.
    EXPECT_EQ(song.value(QStringLiteral("dateAdded")), QVariant(86400.5)) << "seconds since 2001";
    // Binary data leaves as lower-case hex text, two digits a byte.
    EXPECT_EQ(song.value(QStringLiteral("lyricsAttributedString")), QVariant(QStringLiteral("00ff10ab")));
    EXPECT_EQ(song.value(QStringLiteral("title")), QVariant(QStringLiteral("text of title")));

    auto stack = program.stack();
    auto context = newContext(*stack);
    context->performAndWait([&] {
        for (const pf::EntityDescription *entity : stack->managedObjectModel()->entities()) {
            SCOPED_TRACE(entity->name().toStdString());
            auto objects = context->executeFetchRequest({entity->name(), {}, {}, 0});
            EXPECT_OK(objects);
            if (!objects.ok())
                continue;
            // A song loaded without effect chains gets new ones, which are not from the file.
            objects->removeIf([](const ManagedObjectRef &object) { return object->isInserted(); });
            // Counted after the newly inserted objects are dropped, so it is the one object from
            // the file that has to be there.
            EXPECT_EQ(objects->size(), 1);
            if (objects->size() != 1)
                continue;
            // The song record derives and repairs values when it is loaded and when
            // it is given them; its dictionary form has tests of its own.
            if (entity->name() == QLatin1String("CVLMediaItemLocalData"))
                continue;
            const QVariantMap reopened = attributesAsMutableDictionary(*objects->first());
            EXPECT_EQ(reopened, written.value(entity->name())) << "saved and reopened";
            // Works in both directions: each stored attribute was given a value that is not empty
            // and must appear, and a transient one must not.
            for (const pf::AttributeDescription &a : entity->attributes())
                EXPECT_EQ(reopened.contains(a.name), !a.transient) << qPrintable(a.name);

            ManagedObjectRef copy = context->insertNewObjectForEntityForName(entity->name());
            // The result says whether anything changed. An entity without stored attributes
            // exports an empty dictionary, and applying that must answer false.
            EXPECT_EQ(updateAttributesFromDictionary(*copy, reopened, 0), !reopened.isEmpty());
            EXPECT_EQ(attributesAsMutableDictionary(*copy), reopened) << "read back from its dictionary";
            // Applying the same dictionary again compares equal throughout, so a repeated import
            // reports no change.
            EXPECT_FALSE(updateAttributesFromDictionary(*copy, reopened, 0)) << "nothing left to change";
        }
    });
}

// Runs the helpers on a made-up entity: first the export, then single values with their options,
// then whole dictionaries. No store is added, so everything stays in memory.
TEST(StoredObjectHelpers, AbsentValuesNullMarkersAndImportOptions)
{
    // A small entity with a model default, beside the program's model.
    auto model = std::make_shared<pf::ManagedObjectModel>();
    // level is the one attribute with a default, 7, and shown is the transient one. The rest fall
    // back to nil when reset.
    model->addEntity(QStringLiteral("Thing"))
        .addAttribute({QStringLiteral("title"), AttributeType::String})
        .addAttribute({QStringLiteral("when"), AttributeType::Date})
        .addAttribute({QStringLiteral("blob"), AttributeType::Binary})
        .addAttribute({QStringLiteral("level"), AttributeType::Integer64, true, false, qint64(7)})
        .addAttribute({QStringLiteral("shown"), AttributeType::Double, true, true});
    auto coordinator = pf::PersistentStoreCoordinator::create(model);
    auto context =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    const QVariant null = pf::nullVariant();

    context->performAndWait([&] {
        auto make = [&](const QVariantMap &values) {
            ManagedObjectRef thing = context->insertNewObjectForEntityForName(QStringLiteral("Thing"));
            // Start values go in through the primitive setter, so they do not depend on the
            // helpers being tested.
            for (auto it = values.begin(); it != values.end(); ++it)
                EXPECT_OK(thing->setPrimitiveValueForKey(it.key(), it.value()));
            return thing;
        };
        auto get = [](const ManagedObjectRef &thing, const char *key) {
            return thing->primitiveValueForKey(QString::fromLatin1(key));
        };

        // Export: "" and nil are absent, or null markers when asked for.
        ManagedObjectRef empty =
            make({{"title", QString("")}, {"blob", QByteArray("")}, {"level", qint64(3)}, {"shown", 2.0}});
        EXPECT_EQ(attributesAsMutableDictionary(*empty), (QVariantMap{{"level", qint64(3)}}));
        // Asking for null markers does not bring back the transient attribute: shown holds 2.0 and
        // is still left out.
        EXPECT_EQ(attributesAsMutableDictionary(*empty, true),
                  (QVariantMap{{"title", null}, {"when", null}, {"blob", null}, {"level", qint64(3)}}));
        EXPECT_EQ(mutableDictionaryFromAttributes(*empty, {"level", "shown", "nothing"}),
                  (QVariantMap{{"level", qint64(3)}}))
            << "transient and unknown names are skipped";

        // One value at a time.
        struct Case {
            // In the rows below, start is what the object holds beforehand, changed is the answer
            // expected from safeSetValue, and after is the value read back. Option 2 keeps the old
            // value when a null would reset it to nil, and option 4 refuses empty text.
            const char *what;
            QVariantMap start;
            const char *key;
            QVariant value;
            quint64 options;
            bool changed;
            QVariant after;
        } cases[] = {
            {"same value", {{"title", "a"}}, "title", QString("a"), 0, false, QString("a")},
            {"both nil", {}, "title", null, 0, false, {}},
            {"null marker: model default", {{"level", qint64(3)}}, "level", null, 0, true, qint64(7)},
            {"null marker, option 2, default not nil", {{"level", qint64(3)}}, "level", null, 2, true, qint64(7)},
            {"null marker, option 2, nil default", {{"title", "a"}}, "title", null, 2, false, QString("a")},
            {"null marker, no option: nil default", {{"title", "a"}}, "title", null, 0, true, {}},
            {"empty text stored", {{"title", "a"}}, "title", QString(""), 0, true, QString("")},
            {"empty text refused with option 4", {{"title", "a"}}, "title", QString(""), 4, false, QString("a")},
            {"date from seconds since 2001", {}, "when", 86400.5, 0, true, kDate},
            {"data from hex", {}, "blob", QString("00FF10ab"), 0, true, kBytes},
            {"text that is not hex", {}, "blob", QString("xyz1"), 0, false, {}},
            {"transient", {}, "shown", 1.0, 0, false, {}},
            {"not an attribute", {}, "other", 1.0, 0, false, {}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // A new object for each row, so no row sees what an earlier one stored.
            ManagedObjectRef thing = make(c.start);
            EXPECT_EQ(safeSetValue(*thing, c.value, QString::fromLatin1(c.key), c.options), c.changed);
            // Checked for refused values too: text that is not hex must leave the attribute as it
            // was and not store part of the bytes.
            EXPECT_EQ(get(thing, c.key), c.after);
        }

        // Whole dictionaries.
        const QVariantMap full{{"title", "a"}, {"when", 0.0}, {"blob", "00"}, {"level", qint64(1)}};
        ManagedObjectRef thing = make({});
        EXPECT_TRUE(updateAttributesFromDictionary(*thing, full, 0));
        EXPECT_EQ(attributesAsMutableDictionary(*thing), full);
        EXPECT_FALSE(updateAttributesFromDictionary(*thing, QVariantMap{}, 0)) << "option 0: only keys present";
        EXPECT_FALSE(updateAttributesFromDictionary(*thing, QVariantList{}, 1)) << "not a dictionary";
        // Option 1 treats an absent key as null, and option 2 keeps values whose default is nil.
        // So title, when and blob stay, and level goes from 1 back to 7, which is the change
        // reported.
        EXPECT_TRUE(updateAttributesFromDictionary(*thing, QVariantMap{}, 1 | 2))
            << "absent keys, but nil is not stored: only the one with a default changes";
        EXPECT_EQ(attributesAsMutableDictionary(*thing),
                  (QVariantMap{{"title", "a"}, {"when", 0.0}, {"blob", "00"}, {"level", qint64(7)}}));
        // Moves level off its default again; otherwise the 7 expected below would be there without
        // any reset.
        EXPECT_OK(thing->setPrimitiveValueForKey(QStringLiteral("level"), qint64(1)));
        EXPECT_TRUE(updateAttributesFromDictionary(*thing, QVariantMap{}, 1)) << "absent keys reset";
        EXPECT_EQ(attributesAsMutableDictionary(*thing), (QVariantMap{{"level", qint64(7)}}));
        // The dictionary also offers 2 for level, but level is not among the names passed, so it
        // keeps its 7.
        EXPECT_TRUE(updateAttributes(*thing, {"title"}, QVariantMap{{"title", "b"}, {"level", qint64(2)}}, 0));
        EXPECT_EQ(get(thing, "level"), QVariant(qint64(7))) << "only the names asked for";
    });
}

// Checks both results of the call: the text it returns and the lines it logs. An error with
// details gives one line for each detail, and a plain error gives one in all.
TEST(StoredObjectHelpers, ErrorTextNamesEachDetailedError)
{
    QStringList logged;
    // The sink writes to a local list, so it has to be taken out again before the test ends.
    pf::setLogSink([&](const QString &line) { logged << line; });
    pf::Error error = pf::Error::make(pf::kStoreErrorDomain, pf::StoreErrorMultipleErrors, QStringLiteral("many"));
    QVariantList details;
    for (int i = 0; i < 3; ++i) {
        pf::Error d = pf::Error::make(pf::kStoreErrorDomain, pf::StoreErrorValidation, QStringLiteral("bad %1").arg(i));
        // The details travel inside userInfo, which holds variants, so each error is converted
        // first.
        details << CVLCoreDataManager::errorAsVariant(d);
    }
    error.userInfo.insert(pf::kDetailedErrorsKey, details);
    const QString text = CVLCoreDataManager::errorStringFromCoreDataError(error, QStringLiteral("saveContextFailed"));
    // One line break for each detail and none for the outer error, so sections 0 to 2 are the
    // details in the order they were added.
    EXPECT_EQ(text.count('\n'), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "detail " << i);
        EXPECT_TRUE(text.section('\n', i, i).contains(QStringLiteral("bad %1").arg(i))) << qPrintable(text);
        // Any position in the log will do. What counts is the tag: the given identifier, a dash
        // and the detail's index, as in "saveContextFailed-2: ".
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString &line) {
            return line.contains(QStringLiteral("saveContextFailed-%1: ").arg(i));
        })) << qPrintable(logged.join('\n'));
    }

    // Emptied so that the count below belongs to the plain error alone.
    logged.clear();
    const pf::Error plain = pf::Error::make(pf::kStoreErrorDomain, pf::StoreErrorSQLite, QStringLiteral("disk full"));
    const QString single = CVLCoreDataManager::errorStringFromCoreDataError(plain, QStringLiteral("id"));
    EXPECT_TRUE(single.contains(QStringLiteral("disk full")));
    EXPECT_EQ(logged.size(), 1);
    // Without details the identifier stands by itself, with no index after it.
    EXPECT_TRUE(logged.value(0).contains(QStringLiteral("id: ")));
    pf::setLogSink({});
}

TEST(StoredObjectHelpers, SaveWithoutAStoreIsReportedAndKeepsTheChanges)
{
    ScratchProgram program;
    auto stack = program.stack();
    auto manager = std::make_shared<CVLCoreDataManager>(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    // The manager gets its data source before it is first asked for a context, and a repeated
    // request must then return the same context.
    manager->setDataSource(stack);
    auto context = manager->managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(manager->managedObjectContext(), context);

    QList<pf::Notification> reports;
    auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLCoreDataManagerContextSaveError, nullptr, {}, [&](const pf::Notification &n) { reports << n; });
    // The store is taken away after the context exists, so it is the save that fails and not the
    // making of the context.
    stack->persistentStoreCoordinator()->removeStore();
    context->performAndWait([&] { context->insertNewObjectForEntityForName(QStringLiteral("CVLMediaPlaylist")); });
    // The observer is removed right after this call, so the report has to arrive before
    // saveContextSync returns.
    manager->saveContextSync();
    pf::NotificationCenter::defaultCenter().removeObserver(observer.get());

    // An ASSERT, because first() must not be called on an empty list.
    ASSERT_EQ(reports.size(), 1);
    // The notification carries the context as its base type, so the pointer is cast for the two to
    // compare.
    EXPECT_EQ(reports.first().object, std::static_pointer_cast<pf::Object>(context));
    // The error is stored as a map, so its code is read by key and not from a pf::Error.
    EXPECT_EQ(reports.first().userInfo.value(kCVLCoreDataManagerErrorKey).toMap().value("code").toLongLong(),
              pf::StoreErrorNoStore);
    EXPECT_TRUE(reports.first()
                    .userInfo.value(kCVLCoreDataManagerErrorMessageKey)
                    .toString()
                    .contains(QStringLiteral("does not have any stores")));
    // A failed save must not lose the user's work: the inserted playlist is still waiting to be
    // saved.
    context->performAndWait([&] { EXPECT_TRUE(context->hasChanges()); });
}

// The manager here has no data source, and the contexts come from the stack. The observers hear
// them all the same, so registration is not tied to a context of the manager.
TEST(StoredObjectHelpers, SaveObserversHearEveryContextUntilTheyAreDeregistered)
{
    ScratchProgram program;
    auto stack = program.stack();
    CVLCoreDataManager manager(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    // Serves as the key of both registrations. Deregistering one kind with it must leave the other
    // kind in place.
    auto observer = std::make_shared<pf::Object>();
    QStringList heard;
    manager.registerContextWillSaveObserver(observer.get(), [&](const pf::Notification &) { heard << "will"; });
    manager.registerContextDidSaveObserver(observer.get(), [&](const pf::Notification &) { heard << "did"; });

    // Each call saves through a new context, and one successful save gives one "will" followed by
    // one "did".
    auto save = [&] {
        auto context = stack->createPrivateManagedObjectContext();
        context->performAndWait([&] {
            context->insertNewObjectForEntityForName(QStringLiteral("CVLMediaPlaylist"));
            EXPECT_TRUE(context->save().ok());
        });
    };
    save();
    EXPECT_EQ(heard, (QStringList{"will", "did"}));
    manager.deregisterContextWillSaveObserver(observer.get());
    save();
    // The second save adds a single "did", making three entries. The third save, with nothing
    // registered, must leave the count at three.
    EXPECT_EQ(heard, (QStringList{"will", "did", "did"})) << "only the will-save registration is gone";
    manager.deregisterContextDidSaveObserver(observer.get());
    save();
    EXPECT_EQ(heard.size(), 3);
}

namespace {

// Notes the key path of each call in order and ignores the object, the change and the context
// pointer, which is enough to see whether an initial record was delivered.
class Recorder : public pf::Object {
public:
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &, void *) override
    {
        keyPaths << keyPath;
    }
    QStringList keyPaths;
};

} // namespace

TEST(StoredObjectHelpers, DeletedObjectsRunNothingAndCopiesTakeOnlyAttributes)
{
    ScratchProgram program;
    auto stack = program.stack();
    auto context = newContext(*stack);
    // Declared outside the blocks because the same two objects are used from several of them.
    ManagedObjectRef song, mark;
    context->performAndWait([&] {
        song = context->insertNewObjectForEntityForName(QStringLiteral("CVLMediaItemLocalData"));
        EXPECT_OK(song->setValueForKey(QStringLiteral("title"), QStringLiteral("Song")));
        mark = context->insertNewObjectForEntityForName(QStringLiteral("CVLAudioMark"));
        EXPECT_OK(song->addObjectForKey(QStringLiteral("audioMark"), mark));
        // Saved first, so the mark deleted below is a stored object and not merely a discarded
        // insertion.
        ASSERT_TRUE(context->save().ok());
    });

    // Queued, then deleted before it runs: nothing runs.
    int ran = 0;
    context->performAndWait([&] {
        // The call is made from a block already running on the context's private queue, so the new
        // block has to wait. By the time it could run, the mark has been deleted.
        cvlPerformBlock(*mark, [&] { ++ran; });
        context->deleteObject(mark);
    });
    // An empty block that waits its turn: once it has run, the block queued before it has been
    // dealt with. Without it the count could be checked too early.
    context->performAndWait([] {});
    cvlPerformBlockAndWait(*mark, [&] { ++ran; });
    EXPECT_EQ(ran, 0);
    // The counterpart with a live object: it shows that the zero above comes from the deletion and
    // not from a helper that runs nothing.
    cvlPerformBlockAndWait(*song, [&] { ++ran; });
    EXPECT_EQ(ran, 1);

    // No initial record for a deleted object; one for a live one.
    auto recorder = std::make_shared<Recorder>();
    // Adding the observer still succeeds for the deleted mark; what is missing is the initial
    // record.
    EXPECT_TRUE(
        cvlAddObserver(*mark, recorder.get(), QStringLiteral("time"), pf::KeyValueObservingOptionInitial, nullptr)
            .ok());
    EXPECT_TRUE(recorder->keyPaths.isEmpty());
    EXPECT_TRUE(
        cvlAddObserver(*song, recorder.get(), QStringLiteral("title"), pf::KeyValueObservingOptionInitial, nullptr)
            .ok());
    EXPECT_EQ(recorder->keyPaths, QStringList{"title"});
    // Observers were added by plain pointer, so both are removed while the recorder still exists.
    cvlRemoveObserver(*song, recorder.get(), QStringLiteral("title"), nullptr);
    cvlRemoveObserver(*mark, recorder.get(), QStringLiteral("time"), nullptr);

    // createCopy is called from outside the context's queue, while the values of the copy are read
    // inside a block on it.
    ManagedObjectRef copy = createCopy(*song);
    ASSERT_TRUE(copy);
    context->performAndWait([&] {
        EXPECT_EQ(copy->primitiveValueForKey(QStringLiteral("title")).toString(), QStringLiteral("Song"));
        EXPECT_TRUE(copy->objectsForKey(QStringLiteral("audioMark")).isEmpty());
        // The copy belongs to the same context as its source, so it is saved or discarded together
        // with it.
        EXPECT_EQ(copy->managedObjectContext(), context);
    });
}
