/*
 * Runs a managed object context through its whole life: inserting and editing objects, keeping
 * both ends of relationships in step, announcing changes, fetching, saving and deleting. The tests
 * work on a temporary store of their own and share no state. Most follow one path: edit in one
 * context, save, then read through another context, so that the answer comes from the store and
 * not from objects still in memory. Objects stay with their context and are matched across
 * contexts by ID, which has to be read after the save that makes it permanent.
 */
#include "ManagedObjectContext.h"
#include "StoreTestContext.h"
#include "TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace pf;
using namespace storetest;

namespace {

using Store = TempStore;

// A failed read is recorded as a test failure and comes back as an invalid variant, so the test
// goes on. A nil attribute also gives an invalid variant but records nothing; the expectation is
// what tells the two apart.
QVariant get(const ManagedObjectRef &o, const QString &key)
{
    auto v = o->valueForKey(key);
    EXPECT_TRUE(v.ok()) << key.toStdString();
    return v.ok() ? *v : QVariant();
}

// Keeps the order of the objects, which several tests compare. A nil value turns into an empty
// string here, so use get where nil and empty must differ.
QStringList titles(const QList<ManagedObjectRef> &objects, const QString &key = "title")
{
    QStringList out;
    for (const auto &o : objects)
        out.append(get(o, key).toString());
    return out;
}

} // namespace

TEST(StoreContext, RoundTripThroughSaveAndReopen)
{
    Store store;
    // The time ends in 123 milliseconds, so storage that rounded to whole seconds would be
    // noticed.
    const QDateTime added = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    ManagedObjectID songID;
    {
        auto context = store.context();
        auto song = context->insertNewObjectForEntityForName("Song");
        ASSERT_TRUE(song);
        EXPECT_EQ(context->insertNewObjectForEntityForName("Nothing"), nullptr);
        EXPECT_TRUE(song->objectID().isTemporaryID());
        EXPECT_EQ(get(song, "rating").toLongLong(), 0) << "model default";
        // The quotes, the semicolon and the accented letter would break a statement pasted
        // together from text; they have to come back unchanged as data.
        ASSERT_TRUE(song->setValueForKey("title", "Étude \"1\"; DROP TABLE x").ok());
        ASSERT_TRUE(song->setValueForKey("duration", 183.25).ok());
        ASSERT_TRUE(song->setValueForKey("rating", 4).ok());
        ASSERT_TRUE(song->setValueForKey("favorite", true).ok());
        ASSERT_TRUE(song->setValueForKey("added", added).ok());
        // The length is given because the bytes 0, 1, 2 begin with a zero, at which a plain C
        // string would end.
        ASSERT_TRUE(song->setValueForKey("artwork", QByteArray("\0\1\2", 3)).ok());
        ASSERT_TRUE(song->setValueForKey("playing", true).ok());
        // The two refused writes must leave the object as it was: the rating read after reopening
        // is still 4.
        EXPECT_FALSE(song->setValueForKey("rating", "four").ok()) << "strings are not numbers";
        EXPECT_FALSE(song->setValueForKey("nothing", 1).ok());

        auto playlist = context->insertNewObjectForEntityForName("Playlist");
        EXPECT_OK(playlist->setValueForKey("name", "Practice"));
        // Neither alphabetical nor reversed, so a list read back in a sorted order would not
        // match. With the song inserted at index 1 the stored order is C, song, A, B.
        QStringList order{"C", "A", "B"};
        for (const QString &t : order) {
            auto other = context->insertNewObjectForEntityForName("Song");
            EXPECT_OK(other->setValueForKey("title", t));
            ASSERT_TRUE(playlist->addObjectForKey("mediaItems", other).ok());
        }
        ASSERT_TRUE(playlist->insertObjectForKey("mediaItems", song, 1).ok());
        // The marks are tied from their to-one side and through a variant, whereas the playlist
        // above is filled from its list.
        for (double p : {1.5, 0.5}) {
            auto mark = context->insertNewObjectForEntityForName("Mark");
            EXPECT_OK(mark->setValueForKey("position", p));
            ASSERT_TRUE(mark->setValueForKey("song", toVariant(song)).ok());
        }
        EXPECT_TRUE(context->hasChanges());
        const Status saved = context->save();
        ASSERT_TRUE(saved.ok()) << saved.error().description().toStdString();
        EXPECT_FALSE(context->hasChanges());
        EXPECT_FALSE(song->objectID().isTemporaryID());
        songID = song->objectID();
    }
    // The context and objects of the block are gone by now, so the values below have to come from
    // the file.
    store.reopen();
    auto context = store.context();
    auto songResult = context->existingObjectWithID(songID);
    ASSERT_TRUE(songResult.ok());
    auto song = *songResult;
    EXPECT_EQ(get(song, "title").toString(), "Étude \"1\"; DROP TABLE x");
    EXPECT_EQ(get(song, "duration").toDouble(), 183.25);
    EXPECT_EQ(get(song, "rating").toLongLong(), 4);
    EXPECT_EQ(get(song, "favorite").toBool(), true);
    EXPECT_EQ(get(song, "added").toDateTime(), added);
    EXPECT_EQ(get(song, "artwork").toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(get(song, "playing").toBool(), false) << "transient values are not stored";
    EXPECT_FALSE(get(song, "artist").isValid()) << "nil stays nil";

    auto playlists = fetch(context, "Playlist");
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(titles(playlists.first()->objectsForKey("mediaItems")),
              (QStringList{"C", "Étude \"1\"; DROP TABLE x", "A", "B"}));
    // The playlist was filled from its own side; reading it from the song shows that the inverse
    // is found after loading too.
    EXPECT_EQ(song->objectsForKey("playlists"), playlists);
    QList<double> positions;
    for (const auto &m : song->objectsForKey("marks")) {
        positions.append(get(m, "position").toDouble());
        EXPECT_EQ(m->objectForKey("song"), song);
    }
    // Marks are compared without regard to order, unlike the playlist's items, hence the sort.
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (QList<double>{0.5, 1.5}));
    // The song itself and C, A and B.
    EXPECT_EQ(fetch(context, "Song").size(), 4);
}

TEST(StoreContext, InversesFollowEveryEdit)
{
    Store store;
    auto context = store.context();
    auto s1 = context->insertNewObjectForEntityForName("Song");
    auto s2 = context->insertNewObjectForEntityForName("Song");
    auto mark = context->insertNewObjectForEntityForName("Mark");

    ASSERT_TRUE(mark->setObjectForKey("song", s1).ok());
    EXPECT_EQ(s1->objectsForKey("marks"), QList<ManagedObjectRef>{mark});
    // A mark has one song, so adding it to s2 has to take it from s1 although nothing is called on
    // s1.
    ASSERT_TRUE(s2->addObjectForKey("marks", mark).ok()) << "taking it over from the to-many side";
    EXPECT_TRUE(s1->objectsForKey("marks").isEmpty());
    EXPECT_EQ(mark->objectForKey("song"), s2);
    // An invalid variant stands for nil and clears the to-one; the list at the other end loses the
    // mark with it.
    ASSERT_TRUE(mark->setValueForKey("song", QVariant()).ok());
    EXPECT_TRUE(s2->objectsForKey("marks").isEmpty());

    auto parent = context->insertNewObjectForEntityForName("Playlist");
    auto child = context->insertNewObjectForEntityForName("Playlist");
    ASSERT_TRUE(child->setObjectForKey("parent", parent).ok());
    EXPECT_EQ(parent->objectsForKey("children"), QList<ManagedObjectRef>{child});

    auto list = context->insertNewObjectForEntityForName("Playlist");
    ASSERT_TRUE(list->setValueForKey("mediaItems", QVariantList{toVariant(s2), toVariant(s1)}).ok());
    EXPECT_EQ(s1->objectsForKey("playlists"), QList<ManagedObjectRef>{list});
    // A many-to-many link can be cut from either end: removing the list from the song takes the
    // song out of the list and leaves s2 there.
    ASSERT_TRUE(s1->removeObjectForKey("playlists", list).ok());
    EXPECT_EQ(list->objectsForKey("mediaItems"), QList<ManagedObjectRef>{s2});
    ASSERT_TRUE(context->save().ok());

    // The same edits on saved objects reach the file.
    ASSERT_TRUE(mark->setObjectForKey("song", s1).ok());
    ASSERT_TRUE(list->insertObjectForKey("mediaItems", s1, 0).ok());
    ASSERT_TRUE(context->save().ok());
    auto other = store.context();
    auto list2 = *other->existingObjectWithID(list->objectID());
    ASSERT_EQ(list2->objectsForKey("mediaItems").size(), 2);
    // IDs are compared because the two contexts hold separate objects for the same row.
    EXPECT_EQ(list2->objectsForKey("mediaItems").first()->objectID(), s1->objectID());
    auto marks = fetch(other, "Mark");
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first()->objectForKey("song")->objectID(), s1->objectID());
    // Of the three playlists, parent, child and list, just the child has a parent, so the
    // condition has to pick exactly one.
    auto children = fetch(other, "Playlist", "parent != nil");
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first()->objectForKey("parent")->objectID(), parent->objectID());
}

TEST(StoreContext, ChangesAreObservable)
{
    Store store;
    auto context = store.context();
    auto playlist = context->insertNewObjectForEntityForName("Playlist");
    auto a = context->insertNewObjectForEntityForName("Song");
    auto b = context->insertNewObjectForEntityForName("Song");
    // Added before anyone observes, so it is not among the recorded changes.
    EXPECT_OK(playlist->addObjectForKey("mediaItems", a));
    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(playlist->addObserver(recorder.get(), "mediaItems", KeyValueObservingOptionNew).ok());
    ASSERT_TRUE(a->addObserver(recorder.get(), "title", KeyValueObservingOptionNew | KeyValueObservingOptionOld).ok());
    ASSERT_TRUE(a->addObserver(recorder.get(), "playlists").ok());

    // The list goes from a to b, a, which is an insertion at index 0. Taking a out then reports
    // index 1, the place it had before the removal.
    EXPECT_OK(playlist->insertObjectForKey("mediaItems", b, 0));
    EXPECT_OK(playlist->removeObjectForKey("mediaItems", a));
    EXPECT_OK(a->setValueForKey("title", "New"));
    // Stores the value without announcing it, so the recorder ends with four entries and title
    // appears once, with New.
    EXPECT_OK(a->setPrimitiveValueForKey("title", "Silent"));

    // Removing a from the list announces mediaItems first and then playlists on a. The insertion
    // of b changes b's playlists as well, but nobody observes that object.
    ASSERT_EQ(recorder->keys, (QStringList{"mediaItems", "mediaItems", "playlists", "title"}));
    EXPECT_EQ(recorder->changes[0].value(kKeyValueChangeKindKey).toInt(), KeyValueChangeInsertion);
    EXPECT_EQ(recorder->changes[0].value(kKeyValueChangeIndexesKey).value<IndexSet>(), IndexSet(0));
    EXPECT_EQ(recorder->changes[1].value(kKeyValueChangeKindKey).toInt(), KeyValueChangeRemoval);
    EXPECT_EQ(recorder->changes[1].value(kKeyValueChangeIndexesKey).value<IndexSet>(), IndexSet(1));
    EXPECT_EQ(recorder->changes[3].value(kKeyValueChangeNewKey).toString(), "New");
    EXPECT_EQ(get(a, "title").toString(), "Silent");
    EXPECT_TRUE(a->changedKeys().contains("title"));
    // Observers are registered by raw pointer, so they are taken off before the recorder goes
    // away.
    a->removeObserver(recorder.get(), "title");
    a->removeObserver(recorder.get(), "playlists");
    playlist->removeObserver(recorder.get(), "mediaItems");
}

// The primitive to-one setter stays silent on its own object, so a caller can
// frame it in announcements it opened itself; the inverse still follows and
// announces on its side.
TEST(StoreContext, PrimitiveToOneEditKeepsTheInverseAndLetsTheCallerAnnounce)
{
    Store store;
    auto context = store.context();
    auto s1 = context->insertNewObjectForEntityForName("Song");
    auto s2 = context->insertNewObjectForEntityForName("Song");
    auto mark = context->insertNewObjectForEntityForName("Mark");
    ASSERT_TRUE(mark->setObjectForKey("song", s1).ok());

    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(
        mark->addObserver(recorder.get(), "song", KeyValueObservingOptionNew | KeyValueObservingOptionOld).ok());
    ASSERT_TRUE(s2->addObserver(recorder.get(), "marks").ok());

    // The announcement is opened while the mark still has s1, because that is when the old value
    // is taken. Opened after the setter, it would report s2 as the old value.
    mark->willChangeValueForKey(QStringLiteral("song"));
    ASSERT_TRUE(mark->setPrimitiveObjectForKey("song", s2).ok());
    EXPECT_EQ(recorder->keys, QStringList{"marks"}) << "only the inverse announced itself";
    // Closing the announcement is what delivers song, with s1 as the old value and s2 as the new
    // one.
    mark->didChangeValueForKey(QStringLiteral("song"));

    ASSERT_EQ(recorder->keys, (QStringList{"marks", "song"}));
    EXPECT_EQ(objectFromVariant<ManagedObject>(recorder->changes[1].value(kKeyValueChangeOldKey)), s1);
    EXPECT_EQ(objectFromVariant<ManagedObject>(recorder->changes[1].value(kKeyValueChangeNewKey)), s2);
    EXPECT_TRUE(s1->objectsForKey("marks").isEmpty());
    EXPECT_EQ(s2->objectsForKey("marks"), QList<ManagedObjectRef>{mark});
    EXPECT_TRUE(mark->changedKeys().contains("song"));

    // Two different refusals: a mark has no relationship marks, and a song has one, but it is a
    // to-many that this setter cannot write.
    EXPECT_FALSE(mark->setPrimitiveObjectForKey("marks", s1).ok()) << "not a to-one of a mark";
    EXPECT_FALSE(s1->setPrimitiveObjectForKey("marks", mark).ok()) << "a to-many";
    ASSERT_TRUE(mark->setPrimitiveObjectForKey("song", nullptr).ok());
    EXPECT_TRUE(s2->objectsForKey("marks").isEmpty());
    // Two entries were there before. Clearing the song adds marks from s2 and nothing from the
    // mark, as no announcement was opened around this call.
    EXPECT_EQ(recorder->keys.size(), 3) << "the inverse's removal only";
    mark->removeObserver(recorder.get(), "song");
    s2->removeObserver(recorder.get(), "marks");
}

TEST(StoreContext, FetchSeesUnsavedWorkAndKeepsOneObjectPerRow)
{
    Store store;
    auto context = store.context();
    for (const char *t : {"Alpha", "Beta", "Gamma"}) {
        auto s = context->insertNewObjectForEntityForName("Song");
        EXPECT_OK(s->setValueForKey("title", t));
        auto m = context->insertNewObjectForEntityForName("Mark");
        EXPECT_OK(m->setObjectForKey("song", s));
    }
    ASSERT_TRUE(context->save().ok());

    // A second context has none of these objects loaded, which lets the test watch a fault being
    // filled.
    auto reader = store.context();
    auto songs = fetch(reader, "Song");
    // The indexes used below rely on this unsorted fetch coming in order of insertion: 0 is Alpha,
    // 1 is Beta, 2 is Gamma.
    ASSERT_EQ(songs.size(), 3);
    EXPECT_EQ(fetch(reader, "Song"), songs) << "the same objects again";
    auto mark = songs[1]->objectsForKey("marks").first();
    EXPECT_TRUE(mark->isFault());
    EXPECT_EQ(mark->valueForKeyPath("song.title")->toString(), "Beta");
    EXPECT_FALSE(mark->isFault()) << "a key path read fires the fault";

    // An update, a deletion and an insertion stay unsaved from here on. The store still has Alpha,
    // Beta and Gamma, while the fetches must see Zulu, Beta and Delta.
    EXPECT_OK(songs[0]->setValueForKey("title", "Zulu"));
    reader->deleteObject(songs[2]);
    EXPECT_TRUE(songs[2]->isDeleted());
    auto fresh = reader->insertNewObjectForEntityForName("Song");
    EXPECT_OK(fresh->setValueForKey("title", "Delta"));

    FetchRequest request;
    request.entityName = "Song";
    request.sortDescriptors = {SortDescriptor("title", true)};
    EXPECT_EQ(titles(*reader->executeFetchRequest(request)), (QStringList{"Beta", "Delta", "Zulu"}));
    // The limit has to be applied after the unsaved work is merged in and sorted. Two rows taken
    // straight from the store would be Alpha and Beta, and Delta would be missed.
    request.fetchLimit = 2;
    EXPECT_EQ(titles(*reader->executeFetchRequest(request)), (QStringList{"Beta", "Delta"}));
    // Zero means no limit.
    request.fetchLimit = 0;
    request.predicate = *Predicate::predicateWithFormat("title contains[cd] %@", {"U"});
    // The match ignores case, so U finds the u in Zulu; neither Beta nor Delta has one.
    EXPECT_EQ(*reader->countForFetchRequest(request), 1);
    FetchRequest marks;
    marks.entityName = "Mark";
    marks.predicate = *Predicate::predicateWithFormat("song.title == 'Zulu'");
    // In the store this mark's song is still Alpha, so a condition checked there would find
    // nothing.
    EXPECT_EQ(reader->countForFetchRequest(marks).valueOr(-1), 1) << "through a relationship, with unsaved values";

    const auto updated = reader->updatedObjects();
    // The list holds changed objects that already have a row: the inserted song is not in it, nor
    // is the deleted one.
    EXPECT_EQ(updated, QList<ManagedObjectRef>{songs[0]}) << "the deleted song's mark went with it";
    ASSERT_TRUE(reader->save().ok());
    auto check = store.context();
    // The renamed song keeps its row and so its place, and the new one comes last.
    EXPECT_EQ(titles(fetch(check, "Song")), (QStringList{"Zulu", "Beta", "Delta"}));
    EXPECT_EQ(fetch(check, "Mark").size(), 2);
    EXPECT_FALSE(check->existingObjectWithID(songs[2]->objectID()).ok());
}

TEST(StoreContext, ContextsWritePropertyByProperty)
{
    Store store;
    ManagedObjectID id;
    {
        auto c = store.context();
        auto s = c->insertNewObjectForEntityForName("Song");
        EXPECT_OK(s->setValueForKey("title", "T0"));
        EXPECT_OK(s->setValueForKey("artist", "A0"));
        ASSERT_TRUE(c->save().ok());
        id = s->objectID();
    }
    auto first = store.context();
    auto second = store.context();
    auto a = *first->existingObjectWithID(id);
    auto b = *second->existingObjectWithID(id);
    // The edits overlap in the rating alone. b was loaded with title T0, and its save must not put
    // that back over T1: a save writes the properties its context changed, not the whole row.
    EXPECT_OK(a->setValueForKey("title", "T1"));
    EXPECT_OK(a->setValueForKey("rating", 1));
    EXPECT_OK(b->setValueForKey("artist", "A2"));
    EXPECT_OK(b->setValueForKey("rating", 2));
    ASSERT_TRUE(first->save().ok());
    ASSERT_TRUE(second->save().ok());
    auto check = *store.context()->existingObjectWithID(id);
    EXPECT_EQ(get(check, "title").toString(), "T1");
    EXPECT_EQ(get(check, "artist").toString(), "A2");
    EXPECT_EQ(get(check, "rating").toLongLong(), 2) << "the last saver wins the property both changed";
}

TEST(StoreContext, FailedSaveReportsAndWritesNothing)
{
    Store store;
    auto context = store.context();
    auto keep = context->insertNewObjectForEntityForName("Song");
    ASSERT_TRUE(context->save().ok());
    EXPECT_OK(keep->setValueForKey("title", "Changed"));
    // Neither duration nor position may be nil, so this save has two faults, one in each object.
    // The new title is valid by itself, but it must not reach the store either.
    EXPECT_OK(keep->setValueForKey("duration", QVariant()));
    auto mark = context->insertNewObjectForEntityForName("Mark");
    EXPECT_OK(mark->setValueForKey("position", QVariant()));
    const Status s = context->save();
    ASSERT_FALSE(s.ok());
    // With several faults the error is a wrapper, and the single ones are listed in its user info.
    EXPECT_EQ(s.error().code, StoreErrorMultipleErrors);
    EXPECT_EQ(s.error().userInfo.value(kDetailedErrorsKey).toList().size(), 2);
    // The mark got no row, so it keeps its temporary ID, and the edits stay pending for another
    // try.
    EXPECT_TRUE(mark->objectID().isTemporaryID());
    EXPECT_TRUE(context->hasChanges());
    // The first save stored no title, so nil here shows that Changed was not written.
    EXPECT_FALSE(get(fetch(store.context(), "Song").first(), "title").isValid());
    EXPECT_TRUE(fetch(store.context(), "Mark").isEmpty());

    // With one of the two mended a single fault is left, and it is reported directly, without the
    // wrapper.
    EXPECT_OK(mark->setValueForKey("position", 2.0));
    const Status one = context->save();
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().code, StoreErrorValidation);
    EXPECT_OK(keep->setValueForKey("duration", 1.0));
    // The edits outlived both failed saves, so once the values are valid the same context can save
    // them.
    EXPECT_TRUE(context->save().ok());
}

TEST(StoreContext, PerformRunsOnTheContextsQueue)
{
    Store store;
    auto privateContext = store.context();
    // A plain int will do, since performAndWait returns after its block has run. The flags set
    // through perform are atomic because those blocks run later, while this thread is already
    // looking.
    int depth = 0;
    privateContext->performAndWait([&] {
        ++depth;
        privateContext->performAndWait([&] { ++depth; }); // in place, no deadlock
    });
    EXPECT_EQ(depth, 2);
    std::atomic<bool> ran{false};
    privateContext->perform([&] { ran = true; });
    EXPECT_TRUE(pftest::spinUntil([&] { return ran.load(); }));

    auto mainContext = store.context(ManagedObjectContext::ConcurrencyType::MainQueue);
    bool onMain = false;
    mainContext->performAndWait([&] { onMain = DispatchQueue::isMainThread(); });
    EXPECT_TRUE(onMain);
    std::atomic<bool> later{false};
    // perform just queues the block. The main thread has to get round to its queue during the
    // wait, or the flag would not be set.
    mainContext->perform([&] { later = DispatchQueue::isMainThread(); });
    EXPECT_TRUE(pftest::spinUntil([&] { return later.load(); }));
}

TEST(StoreContext, DeletionCascadesWhereTheModelSays)
{
    Store store;
    auto context = store.context();
    auto root = context->insertNewObjectForEntityForName("Playlist");
    auto child = context->insertNewObjectForEntityForName("Playlist");
    auto grandchild = context->insertNewObjectForEntityForName("Playlist");
    auto song = context->insertNewObjectForEntityForName("Song");
    auto mark = context->insertNewObjectForEntityForName("Mark");
    // Builds a chain of three playlists, with a song in the lowest and a mark on the song, so that
    // one deletion has to pass two levels and then stop at the song.
    EXPECT_OK(child->setObjectForKey("parent", root));
    EXPECT_OK(grandchild->setObjectForKey("parent", child));
    EXPECT_OK(grandchild->addObjectForKey("mediaItems", song));
    EXPECT_OK(song->addObjectForKey("marks", mark));
    ASSERT_TRUE(context->save().ok());

    // The cascade runs at once, as the flags below are set before any save. Children go with their
    // parent, while a song merely loses its place in the list.
    context->deleteObject(root);
    EXPECT_TRUE(child->isDeleted());
    EXPECT_TRUE(grandchild->isDeleted());
    EXPECT_FALSE(song->isDeleted()) << "songs are only taken out of the playlist";
    EXPECT_TRUE(song->objectsForKey("playlists").isEmpty());
    ASSERT_TRUE(context->save().ok());
    auto check = store.context();
    EXPECT_TRUE(fetch(check, "Playlist").isEmpty());
    ASSERT_EQ(fetch(check, "Song").size(), 1);

    // Marks belong to their song, so here the cascade does apply.
    context->deleteObject(song);
    EXPECT_TRUE(mark->isDeleted());
    ASSERT_TRUE(context->save().ok());
    // A new context again, because check has already loaded the song and could answer from memory.
    auto after = store.context();
    EXPECT_TRUE(fetch(after, "Song").isEmpty());
    EXPECT_TRUE(fetch(after, "Mark").isEmpty());
}

// Models come and go (migrations hold two at once, tests make many); an
// entity made where a freed one lived must not inherit the freed one's keys.
TEST(StoreContext, KeysFollowTheirOwnModelAfterAnotherModelIsFreed)
{
    // The model is released at the end of each round, and twenty rounds give the allocator many
    // chances to use the same address again.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString key = round % 2 ? QStringLiteral("tempo") : QStringLiteral("title");
        auto model = std::make_shared<ManagedObjectModel>();
        // The second attribute takes turns between title, a text, and tempo, a double, at the same
        // index. A key looked up under the freed entity's address would be missing or have the
        // wrong type, and the write below would fail.
        model->addEntity(QStringLiteral("Thing"))
            .addAttribute({QStringLiteral("other"), AttributeType::Integer32, true, false, {}})
            .addAttribute({key, round % 2 ? AttributeType::Double : AttributeType::String, true, false, {}});
        QTemporaryDir dir;
        auto coordinator = PersistentStoreCoordinator::create(model);
        ASSERT_TRUE(coordinator->addStore(dir.filePath("Store.sqlite")).ok());
        auto context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
        context->performAndWait([&] {
            auto thing = context->insertNewObjectForEntityForName(QStringLiteral("Thing"));
            const QVariant value = round % 2 ? QVariant(1.5) : QVariant(QStringLiteral("a"));
            EXPECT_TRUE(thing->setValueForKey(key, value).ok()) << key.toStdString();
            EXPECT_EQ(thing->valueForKey(key).valueOr({}), value);
        });
    }
}

// New objects start from values they share until one writes; a whole row set
// at once counts only the values that differ and converts them as single
// writes do. None of it may let one object's write show in another.
TEST(StoreContext, ObjectsMadeAlikeKeepTheirOwnValues)
{
    Store store;
    auto c = store.context();
    ManagedObjectID savedID;
    c->performAndWait([&] {
        auto first = c->insertNewObjectForEntityForName("Song");
        auto second = c->insertNewObjectForEntityForName("Song");
        EXPECT_OK(first->setValueForKey("title", "First"));
        EXPECT_OK(first->setValueForKey("duration", 3.5));
        EXPECT_EQ(get(second, "title"), QVariant()) << "a write to one new object shows in another";
        EXPECT_EQ(get(second, "duration").toDouble(), 0.0);

        // One value per attribute, in the order of the entity's indexes, which is the form
        // setPrimitiveValues takes.
        QList<QVariant> row;
        for (int i = 0; i < first->entity().attributes().size(); ++i)
            row.append(first->attributeValueAtIndex(i));
        auto copy = c->insertNewObjectForEntityForName("Song");
        auto other = c->insertNewObjectForEntityForName("Song");
        ASSERT_OK(copy->setPrimitiveValues(row));
        ASSERT_OK(other->setPrimitiveValues(row));
        EXPECT_EQ(copy->changedKeys(), (QSet<QString>{"title", "duration"})) << "only values that differ are changes";
        // copy and other were filled from the same list and may still share its values. This write
        // has to give copy its own before it changes anything.
        EXPECT_OK(copy->setValueForKey("title", "Copy"));
        EXPECT_EQ(get(other, "title").toString(), "First");
        EXPECT_EQ(get(first, "title").toString(), "First");
        EXPECT_EQ(get(copy, "duration").toDouble(), 3.5);

        // A row that cannot be taken whole leaves every value as it was.
        const auto withAt = [&](int index, const QVariant &value) {
            QList<QVariant> changed = row;
            changed[index] = value;
            return changed;
        };
        const int title = first->entity().attributeIndex("title");
        const int rating = first->entity().attributeIndex("rating");
        // Two rows of the wrong length, then two of the right length with one value of the wrong
        // type. They cover a check of the count and a check of every value before any is stored.
        struct Refused {
            const char *what;
            QList<QVariant> row;
        } const refused[] = {
            {"a row too short", row.mid(1)},
            {"a row too long", row + QList<QVariant>{QVariant(1)}},
            {"a text for a number", withAt(rating, QStringLiteral("3"))},
            {"a number for a text", withAt(title, 7)},
        };
        for (const Refused &r : refused) {
            EXPECT_FALSE(other->setPrimitiveValues(r.row).ok()) << r.what;
            // The object has carried title First and rating 0 since the row was accepted, and that
            // is what a refusal must leave.
            EXPECT_EQ(get(other, "title").toString(), "First") << r.what;
            EXPECT_EQ(get(other, "rating").toLongLong(), 0) << r.what;
        }
        // Values are converted to the attribute's type, as one write would.
        ASSERT_OK(other->setPrimitiveValues(withAt(rating, 4.0)));
        // The type is checked apart from the value, since a double of 4.0 left unconverted would
        // also read as 4 through toLongLong.
        EXPECT_EQ(other->attributeValueAtIndex(rating).metaType(), QMetaType::fromType<qint64>());
        EXPECT_EQ(get(other, "rating").toLongLong(), 4);
        ASSERT_TRUE(c->save().ok());
        // Read after the save, so it is the permanent ID that the reader can look up.
        savedID = other->objectID();
    });
    auto reader = store.context();
    // The reader's work runs on its own queue. A fatal assertion in here leaves the block, not the
    // whole test.
    reader->performAndWait([&] {
        auto saved = reader->existingObjectWithID(savedID);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(get(*saved, "title").toString(), "First");
        EXPECT_EQ(get(*saved, "duration").toDouble(), 3.5);
        EXPECT_EQ(get(*saved, "rating").toLongLong(), 4);
        // A fetched object starts from shared values too; its row is its own.
        EXPECT_OK((*saved)->setValueForKey("title", "Changed"));
        // The other song came from the same row, so it has the same duration; it is found by its
        // own title, and the unsaved change above must not affect it.
        auto again = fetch(reader, "Song", "title == 'Copy'");
        ASSERT_EQ(again.size(), 1);
        EXPECT_EQ(get(again.first(), "duration").toDouble(), 3.5);
    });
}
