// Change tracking of a context: announcements, saving, throwing changes away,
// delete rules, validation and the hooks stored objects get.
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "StoreTestContext.h"
#include "TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace pf;
using namespace storetest;

namespace {

using Ctx = std::shared_ptr<ManagedObjectContext>;
using Store = TempStore;

QString text(const ManagedObjectRef &o, const QString &key)
{
    // A failed read turns into a marker text, so the comparison in the test fails and shows it
    // instead of reading a value that isn't there.
    auto v = o->valueForKey(key);
    return v.ok() ? v->toString() : QStringLiteral("<error>");
}

// Keeps the order of the objects, so comparing the result also checks the order of a relationship
// or a fetch.
QStringList texts(const QList<ManagedObjectRef> &objects, const QString &key)
{
    QStringList out;
    for (const auto &o : objects)
        out.append(text(o, key));
    return out;
}

// Every notification one context posts, in order.
struct Heard {
    struct Entry {
        QString name;
        QList<ManagedObjectRef> inserted, updated, deleted;
    };
    QList<Entry> entries;
    ObjectRef token;

    // The empty name lets notifications of any name through, while the context as sender keeps out
    // those of other contexts. The block holds the address of this object, so a Heard must stay
    // where it was made until its destructor has removed the observer.
    explicit Heard(const Ctx &context)
    {
        token = NotificationCenter::defaultCenter().addObserverForName(
            {}, context.get(), {}, [this](const Notification &n) {
                // A key the notification doesn't carry yields an empty list, so an entry can be
                // built from any of the context's notifications.
                auto objects = [&](const QString &key) {
                    QList<ManagedObjectRef> list;
                    for (const QVariant &v : n.userInfo.value(key).toList())
                        list.append(objectFromVariant<ManagedObject>(v));
                    return list;
                };
                entries.append(
                    {n.name, objects(kInsertedObjectsKey), objects(kUpdatedObjectsKey), objects(kDeletedObjectsKey)});
            });
    }
    ~Heard() { NotificationCenter::defaultCenter().removeObserver(token.get()); }
    QStringList names() const
    {
        QStringList out;
        for (const auto &e : entries)
            out.append(e.name);
        return out;
    }
};

// Folders may not go while they hold items; items count their hooks.
struct HookCounts {
    int inserts = 0, fetches = 0, saves = 0, deletions = 0;
};

// A stored object that counts its hook calls in a HookCounts owned by the test. The counter is
// shared by all the items a model's factory makes, whichever context they live in, so the numbers
// add up across contexts.
class Item : public ManagedObject {
public:
    explicit Item(HookCounts *counts) : m_counts(counts) {}
    void awakeFromInsert() override { ++m_counts->inserts; }
    void awakeFromFetch() override { ++m_counts->fetches; }
    void willSave() override { ++m_counts->saves; }
    void prepareForDeletion() override { ++m_counts->deletions; }
    // A rule of the class on top of the model's.
    Status validateValueForKey(QVariant &value, const QString &key) override
    {
        // The model's check goes first because it may convert the value in place, and its error is
        // returned as it is. The title rule below then sees a value the model already accepts.
        if (Status s = ManagedObject::validateValueForKey(value, key); !s)
            return s;
        // A null value has an empty text too, so without the isValid() test a missing title would
        // count as blank. As written, null passes and "  " is refused.
        if (key == QLatin1String("title") && value.toString().trimmed().isEmpty() && value.isValid()) {
            Error e = Error::make(kStoreErrorDomain, StoreErrorValidation, QStringLiteral("A title cannot be blank"));
            // The failing key travels in the error, which is how the validation test tells one
            // failure inside a combined error from another.
            e.userInfo.insert(QStringLiteral("NSValidationErrorKey"), key);
            return e;
        }
        return {};
    }

private:
    HookCounts *m_counts;
};

// The factory keeps the bare counts pointer, so the counts must outlive the model and whatever
// still creates items from it. The tests declare them before the store for that reason.
std::shared_ptr<ManagedObjectModel> folderModel(HookCounts *counts)
{
    auto model = std::make_shared<ManagedObjectModel>();
    // The two sides have different delete rules: deleting an item just takes it out of its folder,
    // while deleting a stored folder that still has items makes the save fail.
    model->addEntity(QStringLiteral("Folder"))
        .addAttribute({QStringLiteral("name"), AttributeType::String})
        .addRelationship({QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("folder"), true, false, true,
                          DeleteRule::Deny});
    // The default of 0 lets a new item be saved without setting size, although null is refused for
    // it. A test that wants a size failure has to set null itself.
    model->addEntity(QStringLiteral("Item"))
        .addAttribute({QStringLiteral("title"), AttributeType::String})
        .addAttribute({QStringLiteral("size"), AttributeType::Integer32, false, false, qint64(0)})
        .addRelationship({QStringLiteral("folder"), QStringLiteral("Folder"), QStringLiteral("items"), false, false,
                          true, DeleteRule::Nullify})
        .setFactory([counts] { return std::make_shared<Item>(counts); });
    return model;
}

} // namespace

TEST(StoreContextChanges, ObjectsDidChangeAnnouncesWhatChangedSinceTheLastCall)
{
    Store store;
    auto context = store.context();
    auto kept = context->insertNewObjectForEntityForName("Song");
    auto gone = context->insertNewObjectForEntityForName("Song");
    // Saving first makes kept and gone stored objects. Without it gone would be inserted and
    // deleted before anyone heard of it, like fleeting below, and would not be announced as
    // deleted.
    ASSERT_TRUE(context->save().ok());

    // Made after the first save so the notifications of the setup are not among the entries.
    Heard heard(context);
    auto added = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(added->setValueForKey("title", "New"));
    EXPECT_OK(kept->setValueForKey("title", "Changed"));
    EXPECT_OK(kept->setValueForKey("rating", 3));
    context->deleteObject(gone);
    auto fleeting = context->insertNewObjectForEntityForName("Song");
    context->deleteObject(fleeting); // never announced: nobody heard of it
    EXPECT_TRUE(heard.entries.isEmpty()) << "changes are gathered, not announced one by one";

    context->processPendingChanges();
    ASSERT_EQ(heard.names(), QStringList{kManagedObjectContextObjectsDidChangeNotification});
    // An object appears in one list only: added was edited after its insertion but counts as
    // inserted, and the two edits of kept give a single updated entry.
    EXPECT_EQ(heard.entries[0].inserted, QList<ManagedObjectRef>{added});
    EXPECT_EQ(heard.entries[0].updated, QList<ManagedObjectRef>{kept});
    EXPECT_EQ(heard.entries[0].deleted, QList<ManagedObjectRef>{gone});
    context->processPendingChanges();
    EXPECT_EQ(heard.entries.size(), 1) << "nothing new, nothing announced";

    // A block run through the context announces its changes when it ends.
    context->performAndWait([&] {
        // The changes of the inner block wait for the outer one to end, so the edits of both
        // blocks arrive as one announcement, the second entry.
        context->performAndWait([&] { EXPECT_OK(added->setValueForKey("title", "Newer")); });
        EXPECT_EQ(heard.entries.size(), 1) << "the inner block is part of the outer one";
        EXPECT_OK(kept->setValueForKey("artist", "Someone"));
    });
    ASSERT_EQ(heard.entries.size(), 2);
    EXPECT_TRUE(heard.entries[1].inserted.isEmpty()) << "an object inserted earlier is not inserted again";
    EXPECT_EQ(heard.entries[1].updated.size(), 1) << "the inserted object's edit is part of its insertion";
    EXPECT_EQ(heard.entries[1].updated.value(0), kept);
}

TEST(StoreContextChanges, MainQueueContextAnnouncesOncePerTurnOfTheMainQueue)
{
    Store store;
    // With this concurrency type nobody has to call processPendingChanges(): the context announces
    // by itself once the main queue gets to run.
    auto context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, store.coordinator);
    Heard heard(context);
    auto a = context->insertNewObjectForEntityForName("Song");
    auto b = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(a->setValueForKey("title", "A"));
    EXPECT_TRUE(heard.entries.isEmpty());
    // Nothing can arrive while the test holds the main thread; spinning lets the queue run until
    // the announcement comes.
    ASSERT_TRUE(pftest::spinUntil([&] { return !heard.entries.isEmpty(); }));
    ASSERT_EQ(heard.entries.size(), 1);
    EXPECT_EQ(heard.entries[0].inserted.size(), 2);
    // The condition never holds, so this spins for the whole 50 milliseconds and gives a second,
    // unwanted announcement time to show up. The result is of no interest.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(heard.entries.size(), 1) << "one announcement for the whole turn";
}

TEST(StoreContextChanges, SaveAnnouncesWillAndDidWithTheSavedObjects)
{
    Store store;
    auto context = store.context();
    auto kept = context->insertNewObjectForEntityForName("Song");
    auto gone = context->insertNewObjectForEntityForName("Song");
    ASSERT_TRUE(context->save().ok());

    Heard heard(context);
    auto added = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(kept->setValueForKey("title", "Changed"));
    context->deleteObject(gone);
    ManagedObjectID idAtDidSave;
    // The ID has to be read while did-save is being posted. The entries of heard hold the objects
    // themselves, and looking at their IDs after the save would not tell when the permanent one
    // was assigned.
    auto watch = NotificationCenter::defaultCenter().addObserverForName(
        kManagedObjectContextDidSaveNotification, context.get(), {},
        [&](const Notification &) { idAtDidSave = added->objectID(); });
    ASSERT_TRUE(context->save().ok());
    NotificationCenter::defaultCenter().removeObserver(watch.get());

    // Saving first announces the changes still pending, so observers have heard of them before
    // will-save arrives.
    EXPECT_EQ(heard.names(),
              (QStringList{kManagedObjectContextObjectsDidChangeNotification, kManagedObjectContextWillSaveNotification,
                           kManagedObjectContextDidSaveNotification}));
    const auto &did = heard.entries.last();
    EXPECT_EQ(did.inserted, QList<ManagedObjectRef>{added});
    EXPECT_EQ(did.updated, QList<ManagedObjectRef>{kept});
    EXPECT_EQ(did.deleted, QList<ManagedObjectRef>{gone});
    EXPECT_FALSE(idAtDidSave.isTemporaryID()) << "did-save comes after the objects got their permanent IDs";
    // The ID of the deleted object stays readable, but the lookup reports that the row is gone.
    const auto lookup = context->existingObjectWithID(gone->objectID());
    ASSERT_FALSE(lookup.ok());
    EXPECT_EQ(lookup.error().code, StoreErrorObjectNotFound);

    // A save that fails announces that it was going to save, and nothing more.
    heard.entries.clear();
    // A null duration is not valid, so the save fails. Both announcements made before that point
    // still go out; did-save does not follow.
    EXPECT_OK(kept->setValueForKey("duration", QVariant()));
    ASSERT_FALSE(context->save().ok());
    EXPECT_EQ(heard.names(), (QStringList{kManagedObjectContextObjectsDidChangeNotification,
                                          kManagedObjectContextWillSaveNotification}));
    // Cleared before the edit and the rollback, so the empty list at the end covers these two as
    // well: the edit was undone before it was ever announced.
    heard.entries.clear();
    EXPECT_OK(kept->setValueForKey("duration", 1.0));
    context->rollback();
    EXPECT_TRUE(context->save().ok());
    EXPECT_TRUE(heard.entries.isEmpty()) << "a save without changes writes and announces nothing";
}

TEST(StoreContextChanges, RollbackReturnsToTheLastSavedState)
{
    Store store;
    auto context = store.context();
    auto playlist = context->insertNewObjectForEntityForName("Playlist");
    auto a = context->insertNewObjectForEntityForName("Song");
    auto b = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(a->setValueForKey("title", "A"));
    EXPECT_OK(b->setValueForKey("title", "B"));
    EXPECT_OK(playlist->addObjectForKey("mediaItems", a));
    EXPECT_OK(playlist->addObjectForKey("mediaItems", b));
    ASSERT_TRUE(context->save().ok());

    // The observer is registered as a bare pointer, so it is removed at the end of the test while
    // the recorder still exists.
    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(a->addObserver(recorder.get(), "title", KeyValueObservingOptionNew).ok());
    EXPECT_OK(a->setValueForKey("title", "A2"));
    auto added = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(added->setValueForKey("title", "C"));
    // Puts the new song ahead of A and B, so the rollback has an order to restore and not just a
    // member to drop.
    EXPECT_OK(playlist->insertObjectForKey("mediaItems", added, 0));
    context->deleteObject(b);
    ASSERT_TRUE(context->hasChanges());
    // Drops the change to "A2", so what is recorded from here on comes from the rollback.
    recorder->changes.clear();

    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(text(a, "title"), "A");
    ASSERT_EQ(recorder->changes.size(), 1) << "observers hear the value go back";
    EXPECT_EQ(recorder->changes[0].value(kKeyValueChangeNewKey).toString(), "A");
    EXPECT_FALSE(b->isDeleted());
    // Both sides of the relationship must come back: the playlist has its two songs in their saved
    // order, and b, deleted a moment ago, names the playlist again.
    EXPECT_EQ(texts(playlist->objectsForKey("mediaItems"), "title"), (QStringList{"A", "B"}));
    EXPECT_EQ(b->objectsForKey("playlists"), QList<ManagedObjectRef>{playlist});
    EXPECT_EQ(added->managedObjectContext(), nullptr) << "an object inserted since the save leaves the context";
    EXPECT_EQ(texts(fetch(context, "Song"), "title"), (QStringList{"A", "B"}));
    EXPECT_TRUE(context->save().ok());
    // A fresh context reads from the store, which shows that the save after the rollback wrote
    // none of the undone changes.
    EXPECT_EQ(texts(fetch(store.context(), "Song"), "title"), (QStringList{"A", "B"}));
    a->removeObserver(recorder.get(), "title");
}

// An entity's change count moves with every change to one of its objects,
// whichever way it comes (a set, a link from the other side, a transient
// value, a rollback, a deletion saved), and never with a read.
TEST(StoreContextChanges, AnEntityCountsTheChangesOfItsObjectsAndNotTheirReads)
{
    Store store;
    auto context = store.context(ManagedObjectContext::ConcurrencyType::MainQueue);
    auto playlist = context->insertNewObjectForEntityForName("Playlist");
    auto song = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(song->setValueForKey("title", "A"));
    ASSERT_TRUE(context->save().ok());
    // Fetched once, before the rows run, because the last row deletes the song.
    const EntityDescription &songs = song->entity();
    struct Row {
        const char *name;
        std::function<void()> step;
        bool moves;
    };
    // The reads drop what they read: only the changes they might count matter.
    const Row rows[] = {
        {"a value read", [&] { (void)text(song, "title"); }, false},
        {"the song read as a fault in another context", [&] { (void)texts(fetch(store.context(), "Song"), "title"); },
         false},
        {"a playlist renamed", [&] { EXPECT_OK(playlist->setValueForKey("name", "P")); }, false},
        {"a value set", [&] { EXPECT_OK(song->setValueForKey("title", "B")); }, true},
        {"a transient value set", [&] { EXPECT_OK(song->setValueForKey("playing", true)); }, true},
        {"linked from the playlist's side", [&] { EXPECT_OK(playlist->addObjectForKey("mediaItems", song)); }, true},
        {"rolled back", [&] { context->rollback(); }, true},
        {"deleted and saved",
         [&] {
             // An ASSERT in here leaves just this lambda; the loop below still goes on to compare
             // the counts.
             context->deleteObject(song);
             ASSERT_TRUE(context->save().ok());
         },
         true},
    };
    // The rows share their objects and build on each other. The rollback needs the edits of the
    // rows before it to have something to undo, and the deletion comes last because no row can use
    // the song after it.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const quint64 before = songs.changeCount();
        row.step();
        // Checks whether the count moved, not by how much, since one step may change several
        // things: the rollback undoes a title, a transient value and a link.
        EXPECT_EQ(songs.changeCount() != before, row.moves);
    }
}

TEST(StoreContextChanges, ResetForgetsEveryObject)
{
    Store store;
    auto context = store.context();
    auto saved = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(saved->setValueForKey("title", "Saved"));
    ASSERT_TRUE(context->save().ok());
    // Left unsaved so that the title read after the reset shows where the values come from:
    // "Saved" is the stored one.
    EXPECT_OK(saved->setValueForKey("title", "Unsaved"));
    auto added = context->insertNewObjectForEntityForName("Song");

    context->reset();
    EXPECT_FALSE(context->hasChanges());
    // References held from before the reset stay valid as pointers, but the objects no longer
    // belong to a context. To go on working, fetch again.
    EXPECT_EQ(saved->managedObjectContext(), nullptr);
    EXPECT_EQ(added->managedObjectContext(), nullptr);
    const auto again = fetch(context, "Song");
    ASSERT_EQ(again.size(), 1);
    EXPECT_NE(again[0], saved) << "the row comes back as a new object";
    EXPECT_EQ(text(again[0], "title"), "Saved");
}

TEST(StoreContextChanges, DenyRuleRefusesTheSaveWhileTheRelationshipHoldsObjects)
{
    // Declared before the store, so it is destroyed after it; the items write to it through a bare
    // pointer.
    HookCounts counts;
    Store store(folderModel(&counts));
    auto context = store.context();
    auto folder = context->insertNewObjectForEntityForName("Folder");
    auto empty = context->insertNewObjectForEntityForName("Folder");
    auto item = context->insertNewObjectForEntityForName("Item");
    EXPECT_OK(item->setObjectForKey("folder", folder));
    ASSERT_TRUE(context->save().ok());

    EXPECT_EQ(folder->validateForDelete().error().code, StoreErrorDeleteDenied) << "callers may ask first";
    EXPECT_TRUE(empty->validateForDelete().ok());
    // The deletion itself is accepted and stays pending; the rule is enforced when saving. Code
    // that wants to know earlier has to call validateForDelete(), as above.
    context->deleteObject(folder);
    EXPECT_EQ(item->objectForKey("folder"), folder) << "a denying relationship is left as it is";
    const Status refused = context->save();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, StoreErrorDeleteDenied);
    // The error names the relationship that stands in the way, not the folder's other keys.
    EXPECT_EQ(refused.error().userInfo.value("NSValidationErrorKey").toString(), "items");
    EXPECT_TRUE(refused.error().description().contains("items")) << refused.error().description().toStdString();
    // Counted in another context because this one still has the folder marked as deleted.
    EXPECT_EQ(fetch(store.context(), "Folder").size(), 2) << "nothing was written";

    // Once the items are gone too, so may the folder.
    context->deleteObject(item);
    // The refused save did not undo the folder's deletion, so it needs no second deleteObject().
    // The next save carries three: the item, the empty folder and the folder refused before.
    context->deleteObject(empty);
    ASSERT_TRUE(context->save().ok());
    auto check = store.context();
    EXPECT_TRUE(fetch(check, "Folder").isEmpty());
    EXPECT_TRUE(fetch(check, "Item").isEmpty());

    // An unsaved folder can always go; its items let go of it.
    auto fresh = context->insertNewObjectForEntityForName("Folder");
    auto loose = context->insertNewObjectForEntityForName("Item");
    EXPECT_OK(loose->setObjectForKey("folder", fresh));
    context->deleteObject(fresh);
    // Unlike the stored folder above, whose item kept its link, deleting one that was never saved
    // clears the link at once. The item can then be saved without a folder.
    EXPECT_EQ(loose->objectForKey("folder"), nullptr);
    EXPECT_TRUE(context->save().ok());
}

TEST(StoreContextChanges, OrderedMovesReportIndexesAndPersist)
{
    Store store;
    auto context = store.context();
    auto playlist = context->insertNewObjectForEntityForName("Playlist");
    for (const char *t : {"0", "1", "2", "3", "4"}) {
        auto s = context->insertNewObjectForEntityForName("Song");
        EXPECT_OK(s->setValueForKey("title", t));
        EXPECT_OK(playlist->addObjectForKey("mediaItems", s));
    }
    ASSERT_TRUE(context->save().ok());

    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(playlist->addObserver(recorder.get(), "mediaItems").ok());
    // The destination counts in the list left after the moved objects are taken out. From 0 1 2 3
    // 4, removing indexes 0 and 2 leaves 1 3 4; inserting at 2 gives 1 3 0 2 4, with the moved
    // ones in their old order.
    ASSERT_TRUE(playlist->moveObjectsForKey("mediaItems", IndexSet{0, 2}, 2).ok());
    EXPECT_EQ(texts(playlist->objectsForKey("mediaItems"), "title"), (QStringList{"1", "3", "0", "2", "4"}));
    // Observers hear a move as two changes. The removal's indexes refer to the list before the
    // move, 0 and 2; the insertion's refer to the list after it, 2 and 3.
    ASSERT_EQ(recorder->changes.size(), 2);
    EXPECT_EQ(recorder->changes[0].value(kKeyValueChangeKindKey).toInt(), KeyValueChangeRemoval);
    EXPECT_EQ(recorder->changes[0].value(kKeyValueChangeIndexesKey).value<IndexSet>(), (IndexSet{0, 2}));
    EXPECT_EQ(recorder->changes[1].value(kKeyValueChangeKindKey).toInt(), KeyValueChangeInsertion);
    EXPECT_EQ(recorder->changes[1].value(kKeyValueChangeIndexesKey).value<IndexSet>(), IndexSet::range(2, 2));
    for (const auto &song : playlist->objectsForKey("mediaItems"))
        EXPECT_EQ(song->objectsForKey("playlists"), QList<ManagedObjectRef>{playlist}) << "a move keeps the inverse";

    // Moving the first to the end, then refusing moves that do not fit.
    ASSERT_TRUE(playlist->moveObjectsForKey("mediaItems", IndexSet{0}, 4).ok());
    // Taking one object out of five leaves four, so 4 is the last destination that fits and means
    // the end.
    EXPECT_EQ(texts(playlist->objectsForKey("mediaItems"), "title"), (QStringList{"3", "0", "2", "4", "1"}));
    recorder->changes.clear();
    // Taking out two leaves three objects, so 4 lies past the end. In the next line the source is
    // out of range: five objects have the indexes 0 to 4.
    EXPECT_FALSE(playlist->moveObjectsForKey("mediaItems", IndexSet{0, 1}, 4).ok());
    EXPECT_FALSE(playlist->moveObjectsForKey("mediaItems", IndexSet{5}, 0).ok());
    EXPECT_FALSE(playlist->moveObjectsForKey("children", IndexSet{0}, 0).ok()) << "not ordered";
    // A refused move fails before it touches the list, so observers don't hear of a removal
    // without its insertion.
    EXPECT_TRUE(recorder->changes.isEmpty());
    playlist->removeObserver(recorder.get(), "mediaItems");

    ASSERT_TRUE(context->save().ok());
    auto check = store.context();
    // Read through a fresh context, so the order comes from the store and not from the objects
    // moved above.
    EXPECT_EQ(texts(fetch(check, "Playlist")[0]->objectsForKey("mediaItems"), "title"),
              (QStringList{"3", "0", "2", "4", "1"}));
}

TEST(StoreContextChanges, ValidationRunsTheObjectsRulesAndNamesEachFailure)
{
    HookCounts counts;
    Store store(folderModel(&counts));
    auto context = store.context();
    auto item = context->insertNewObjectForEntityForName("Item");

    // A number without a fraction is converted to the attribute's integer type, while a text is
    // refused even if it looks like a number.
    QVariant number = 12.0;
    QVariant bad = QStringLiteral("12");
    QVariant nothing;
    // The value is passed by reference and may be replaced, so a caller should go on with the
    // variable it passed in, not with its own earlier copy.
    EXPECT_TRUE(item->validateValueForKey(number, "size").ok());
    EXPECT_EQ(number.typeId(), QMetaType::LongLong) << "the value comes back in the attribute's type";
    EXPECT_FALSE(item->validateValueForKey(bad, "size").ok());
    EXPECT_FALSE(item->validateValueForKey(nothing, "size").ok()) << "size is required";
    EXPECT_TRUE(item->validateValueForKey(nothing, "title").ok());

    auto other = context->insertNewObjectForEntityForName("Item");
    // Setting a value does not validate it. Both bad values are accepted here and come out when
    // the context is saved.
    EXPECT_OK(item->setValueForKey("title", "  "));
    EXPECT_OK(other->setValueForKey("size", QVariant()));
    const Status s = context->save();
    ASSERT_FALSE(s.ok());
    // Two objects fail in the same save, so the error is a combined one that carries the single
    // errors in its user info.
    ASSERT_EQ(s.error().code, StoreErrorMultipleErrors);
    QStringList keys;
    // Each single error arrives as a map with its own nested user info, and the failing key is in
    // there.
    for (const QVariant &d : s.error().userInfo.value(kDetailedErrorsKey).toList())
        keys.append(d.toMap().value("userInfo").toMap().value("NSValidationErrorKey").toString());
    // Sorted because the test doesn't depend on the order in which the objects are validated.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"size", "title"})) << "the class's rule and the model's, each named";

    // The failed save kept both objects and their changes in the context, so correcting the values
    // and saving again is enough.
    EXPECT_OK(item->setValueForKey("title", "Fine"));
    EXPECT_OK(other->setValueForKey("size", 2));
    EXPECT_TRUE(context->save().ok());
}

TEST(StoreContextChanges, HooksRunOnceAtTheirMoment)
{
    HookCounts counts;
    Store store(folderModel(&counts));
    // Carries the object's identity out of the block below. The context and the item end with that
    // block, so the second context starts without the object loaded.
    ManagedObjectID id;
    {
        auto context = store.context();
        auto item = context->insertNewObjectForEntityForName("Item");
        EXPECT_EQ(counts.inserts, 1);
        EXPECT_OK(item->setValueForKey("size", 1));
        ASSERT_TRUE(context->save().ok());
        // Each save calls the hook once for a changed object, so the count follows the number of
        // saves: 1 here, 2 after the next edit.
        EXPECT_EQ(counts.saves, 1);
        EXPECT_OK(item->setValueForKey("size", 2));
        ASSERT_TRUE(context->save().ok());
        EXPECT_EQ(counts.saves, 2);
        id = item->objectID();
    }
    auto context = store.context();
    auto fault = context->objectWithID(id);
    // Asking by ID gives back a placeholder without reading its values, so the fetch hook has not
    // run yet. The first read of a value loads the object and runs it.
    EXPECT_TRUE(fault->isFault());
    EXPECT_EQ(counts.fetches, 0);
    EXPECT_EQ(fault->valueForKey("size")->toLongLong(), 2);
    EXPECT_EQ(counts.fetches, 1) << "the fault fired and woke the object";
    // The fetch returns a row whose object is already loaded in this context, which must not count
    // as another awakening.
    fetch(context, "Item");
    EXPECT_EQ(counts.fetches, 1) << "a loaded object is not woken again";
    context->deleteObject(fault);
    // The deletion hook runs when deleteObject() is called, not when the deletion is saved.
    EXPECT_EQ(counts.deletions, 1);
    ASSERT_TRUE(context->save().ok());
    // Two from the first context and one for saving the deletion; the total spans both contexts
    // because their items share the counter.
    EXPECT_EQ(counts.saves, 3) << "deleted objects are told too";
    EXPECT_EQ(counts.inserts, 1);
}

TEST(StoreContextChanges, AFaultLoadedByItsIDWakesLikeAnyOther)
{
    HookCounts counts;
    Store store(folderModel(&counts));
    ManagedObjectID id;
    {
        auto context = store.context();
        auto item = context->insertNewObjectForEntityForName("Item");
        EXPECT_OK(item->setValueForKey("size", 3));
        ASSERT_TRUE(context->save().ok());
        id = item->objectID();
    }
    auto context = store.context();
    auto fault = context->objectWithID(id);
    ASSERT_TRUE(fault->isFault());
    // Another way to load than reading a value: this call looks the row up right away and fills
    // the fault that the context already has. The caller gets that same object, not a second one.
    auto loaded = context->existingObjectWithID(id);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, fault);
    EXPECT_FALSE(fault->isFault());
    // The hook has to run on this path as well, and just once: the value read below finds the
    // object loaded and leaves the count at 1.
    EXPECT_EQ(counts.fetches, 1);
    EXPECT_EQ(fault->valueForKey("size")->toLongLong(), 3);
    EXPECT_EQ(counts.fetches, 1);
}
