// Edges of the object store: objects that do not belong where they are used,
// identities across contexts, two contexts moving one object, and objects that
// are gone.
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "SqlStatement.h"
#include "StoreTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace pf;
using namespace storetest;

namespace {

using Type = ManagedObjectContext::ConcurrencyType;
using Store = TempStore;

// Keeps the order of the list it is given. The result of valueForKey is dereferenced unchecked, so
// pass objects whose entity has a name, such as playlists.
QStringList names(const QList<ManagedObjectRef> &objects)
{
    QStringList out;
    for (const auto &o : objects)
        out.append(o->valueForKey("name")->toString());
    return out;
}

} // namespace

TEST(StoreContextEdges, ObjectsWithoutAnEntityOrContextAreRefusedNotFollowed)
{
    Store store;
    auto context = store.context();
    auto playlist = context->insertNewObjectForEntityForName("Playlist");
    auto stray = std::make_shared<ManagedObject>(); // made by hand: no entity, no context

    EXPECT_FALSE(playlist->addObjectForKey("children", stray).ok());
    EXPECT_FALSE(playlist->setObjectForKey("parent", stray).ok());
    EXPECT_FALSE(playlist->setValueForKey("parent", toVariant(stray)).ok());
    // A refused edit must leave nothing half done: had the stray object entered the list before
    // the check, it would show up here.
    EXPECT_TRUE(playlist->objectsForKey("children").isEmpty());

    // The same edits from the other side. With no entity there is no relationship to look up, so
    // the four writes fail, while the two reads answer with null and an empty list.
    EXPECT_FALSE(stray->setObjectForKey("parent", playlist).ok());
    EXPECT_FALSE(stray->addObjectForKey("children", playlist).ok());
    EXPECT_FALSE(stray->insertObjectForKey("children", playlist, 0).ok());
    EXPECT_FALSE(stray->removeObjectForKey("children", playlist).ok());
    EXPECT_EQ(stray->objectForKey("parent"), nullptr);
    EXPECT_TRUE(stray->objectsForKey("children").isEmpty());
    // deleteObject gives no result that is looked at here, so the refusal is read from the flag,
    // which stays false.
    context->deleteObject(stray);
    EXPECT_FALSE(stray->isDeleted());

    // A class factory that makes nothing.
    auto model = std::make_shared<ManagedObjectModel>();
    // The factory returns null, yet the insertion further down still has to hand back an object
    // that takes a value and can be saved.
    model->addEntity("Mark").addAttribute({"name", AttributeType::String, true, false, {}}).setFactory([] {
        return nullptr;
    });
    QTemporaryDir dir;
    auto coordinator = PersistentStoreCoordinator::create(model);
    ASSERT_TRUE(coordinator->addStore(dir.filePath("Factory.sqlite")).ok());
    auto plain = ManagedObjectContext::create(Type::PrivateQueue, coordinator);
    auto mark = plain->insertNewObjectForEntityForName("Mark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->setValueForKey("name", "M").ok());
    EXPECT_TRUE(plain->save().ok());

    // With a null coordinator there is no model to find an entity in and no store to read. Lookups
    // that return an object give null, those that return a result give a failure, and the refused
    // insert leaves no pending change.
    auto lost = ManagedObjectContext::create(Type::PrivateQueue, nullptr);
    EXPECT_EQ(lost->insertNewObjectForEntityForName("Playlist"), nullptr);
    EXPECT_EQ(lost->objectWithID(ManagedObjectID("Playlist", 1, false)), nullptr);
    EXPECT_FALSE(lost->existingObjectWithID(ManagedObjectID("Playlist", 1, false)).ok());
    FetchRequest request;
    request.entityName = "Playlist";
    EXPECT_FALSE(lost->executeFetchRequest(request).ok());
    EXPECT_FALSE(lost->countForFetchRequest(request).ok());
    EXPECT_FALSE(lost->hasChanges());
}

TEST(StoreContextEdges, TwoContextsMovingOneObjectLeaveItWithTheLastSaversOwner)
{
    Store store;
    // Only IDs leave the block below. Every later context looks up its own objects by them,
    // because an object belongs to the context that made or loaded it.
    ManagedObjectID child, homes[3];
    {
        auto c = store.context();
        ManagedObjectRef made[3];
        for (int i = 0; i < 3; ++i) {
            made[i] = c->insertNewObjectForEntityForName("Playlist");
            EXPECT_OK(made[i]->setValueForKey("name", QStringLiteral("P%1").arg(i)));
        }
        auto x = c->insertNewObjectForEntityForName("Playlist");
        EXPECT_OK(x->setValueForKey("name", "X"));
        ASSERT_TRUE(x->setObjectForKey("parent", made[0]).ok());
        ASSERT_TRUE(c->save().ok());
        // The IDs are read after the save, since saving is what replaces a temporary ID with the
        // permanent one other contexts can find.
        for (int i = 0; i < 3; ++i)
            homes[i] = made[i]->objectID();
        child = x->objectID();
    }
    auto first = store.context();
    auto second = store.context();
    // Both contexts make their move before either saves, so both start from X under P0. The first
    // goes P0 to P1 and the second P0 to P2; when the second saves, the store has X under P1, a
    // home that context has not seen.
    ASSERT_TRUE((*first->existingObjectWithID(child))->setObjectForKey("parent", first->objectWithID(homes[1])).ok());
    ASSERT_TRUE((*second->existingObjectWithID(child))->setObjectForKey("parent", second->objectWithID(homes[2])).ok());
    ASSERT_TRUE(first->save().ok());
    ASSERT_TRUE(second->save().ok());
    ASSERT_TRUE(store.coordinator->checkIntegrity().ok());

    // A context that took no part in the edits reads what the store holds, not what one of the
    // editors still has in memory.
    auto check = store.context();
    auto x = *check->existingObjectWithID(child);
    ASSERT_NE(x->objectForKey("parent"), nullptr);
    EXPECT_EQ(x->objectForKey("parent")->valueForKey("name")->toString(), "P2");
    EXPECT_EQ(names(check->objectWithID(homes[0])->objectsForKey("children")), QStringList());
    EXPECT_EQ(names(check->objectWithID(homes[1])->objectsForKey("children")), QStringList())
        << "the first saver's row went when the second moved the object";
    EXPECT_EQ(names(check->objectWithID(homes[2])->objectsForKey("children")), QStringList{"X"});

    // The same from the to-many side: a mark belongs to one song.
    ManagedObjectID mark, songs[3];
    {
        auto c = store.context();
        ManagedObjectRef made[3];
        for (int i = 0; i < 3; ++i) {
            made[i] = c->insertNewObjectForEntityForName("Song");
            songs[i] = ManagedObjectID();
        }
        auto m = c->insertNewObjectForEntityForName("Mark");
        ASSERT_TRUE(m->setObjectForKey("song", made[0]).ok());
        ASSERT_TRUE(c->save().ok());
        for (int i = 0; i < 3; ++i)
            songs[i] = made[i]->objectID();
        mark = m->objectID();
    }
    auto third = store.context();
    auto fourth = store.context();
    // Here the mark's own song is not set at all. The move is written as an addition to songs[1]
    // and then to songs[2], so the change of owner has to follow from the inverse.
    ASSERT_TRUE(third->objectWithID(songs[1])->addObjectForKey("marks", third->objectWithID(mark)).ok());
    ASSERT_TRUE(fourth->objectWithID(songs[2])->addObjectForKey("marks", fourth->objectWithID(mark)).ok());
    ASSERT_TRUE(third->save().ok());
    ASSERT_TRUE(fourth->save().ok());
    auto last = store.context();
    EXPECT_TRUE(last->objectWithID(songs[0])->objectsForKey("marks").isEmpty());
    EXPECT_TRUE(last->objectWithID(songs[1])->objectsForKey("marks").isEmpty());
    EXPECT_EQ(last->objectWithID(songs[2])->objectsForKey("marks").size(), 1);
    // Comparing the objects themselves works because one context keeps a single object per row;
    // across contexts the IDs would have to be compared.
    EXPECT_EQ(last->objectWithID(mark)->objectForKey("song"), last->objectWithID(songs[2]));
}

TEST(StoreContextEdges, TemporaryIDsNameOneObjectInTheWholeProgram)
{
    Store store;
    auto first = store.context();
    auto second = store.context();
    auto a = first->insertNewObjectForEntityForName("Song");
    auto b = second->insertNewObjectForEntityForName("Song");
    ASSERT_TRUE(a->objectID().isTemporaryID());
    // Both are the first insert of their context. If temporary IDs were counted per context these
    // two could be equal, and the lookup below would return b when asked for a.
    EXPECT_NE(a->objectID(), b->objectID());
    EXPECT_EQ(second->objectWithID(a->objectID()), nullptr) << "another context's unsaved object is not here";
    EXPECT_FALSE(second->existingObjectWithID(a->objectID()).ok());
    EXPECT_EQ(*first->existingObjectWithID(a->objectID()), a);

    ASSERT_TRUE(first->save().ok());
    EXPECT_FALSE(a->objectID().isTemporaryID());
    // The ID is read from the object again because the save has changed it. b is still unsaved in
    // this context, so the object found must be a different one.
    auto seen = second->existingObjectWithID(a->objectID());
    ASSERT_TRUE(seen.ok()) << "once saved, the permanent ID reaches it from anywhere";
    EXPECT_NE(*seen, b);
}

TEST(StoreContextEdges, ObjectsGoneForGoodLeaveNoChangesBehind)
{
    Store store;
    auto context = store.context();
    auto saved = context->insertNewObjectForEntityForName("Song");
    auto keep = context->insertNewObjectForEntityForName("Song");
    ASSERT_TRUE(context->save().ok());
    context->deleteObject(saved);
    ASSERT_TRUE(context->save().ok());
    // An insert and a deletion with no save between them cancel out: there is no row to write and
    // none to remove.
    auto never = context->insertNewObjectForEntityForName("Song");
    context->deleteObject(never);
    ASSERT_FALSE(context->hasChanges());

    int saves = 0;
    // Passing the context as the object limits the count to its own saves. A save with nothing
    // pending posts no such notification, so the counter tells an empty save from a real one: it
    // stays 0 after the first save below and reaches 1 after the second.
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kManagedObjectContextWillSaveNotification, context.get(), {}, [&](const Notification &) { ++saves; });
    for (const auto &gone : {saved, never}) {
        EXPECT_TRUE(gone->isDeleted());
        // The write itself succeeds, as the caller may still hold the object; it is merely not
        // registered as work for the next save.
        EXPECT_TRUE(gone->setValueForKey("title", "late").ok());
        EXPECT_FALSE(context->hasChanges()) << "a change to a deleted object is no change to save";
    }
    EXPECT_TRUE(context->save().ok());
    EXPECT_EQ(saves, 0);
    // This edit of a living object shows that the observer does count, without which the zero
    // above would prove nothing.
    EXPECT_OK(keep->setValueForKey("title", "real"));
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(context->save().ok());
    EXPECT_EQ(saves, 1);
    // The observer refers to a local counter and the notification center outlives this test, so it
    // has to go before the function returns.
    NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST(StoreContextEdges, ADeletedObjectCannotBeRelatedAgain)
{
    Store store;
    auto context = store.context();
    auto song = context->insertNewObjectForEntityForName("Song");
    auto mark = context->insertNewObjectForEntityForName("Mark");
    auto never = context->insertNewObjectForEntityForName("Mark");
    ASSERT_TRUE(context->save().ok());
    // Both marks have rows by now and each deletion gets a save of its own, so both objects are
    // gone for good when the loop starts.
    context->deleteObject(mark);
    ASSERT_TRUE(context->save().ok());
    context->deleteObject(never);
    ASSERT_TRUE(context->save().ok());

    for (const auto &gone : {mark, never}) {
        EXPECT_FALSE(song->addObjectForKey("marks", gone).ok());
        // Setting the whole list has to apply the same check to its members as adding one does, or
        // it would be a way around the refusal.
        EXPECT_FALSE(song->setValueForKey("marks", QVariantList{toVariant(gone)}).ok());
        EXPECT_FALSE(gone->setObjectForKey("song", song).ok());
        // Clearing is allowed: it leaves no reference to a row that is gone.
        EXPECT_TRUE(gone->setObjectForKey("song", nullptr).ok());
    }
    EXPECT_TRUE(song->objectsForKey("marks").isEmpty());
    // A refused edit that stayed pending would make the next save write a link to a missing row.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(context->save().ok()) << "nothing points at a row that is gone";

    // Before its deletion is saved the object can still be taken back in.
    auto other = context->insertNewObjectForEntityForName("Mark");
    ASSERT_TRUE(context->save().ok());
    context->deleteObject(other);
    EXPECT_TRUE(song->addObjectForKey("marks", other).ok());
    // The rollback takes back the unsaved deletion, so the mark is alive again. The addition is
    // then repeated, and the save works on an object that has its row.
    context->rollback();
    EXPECT_FALSE(other->isDeleted());
    EXPECT_TRUE(song->addObjectForKey("marks", other).ok());
    EXPECT_TRUE(context->save().ok());
}

TEST(StoreContextEdges, ADeletionSavedElsewhereStandsAndLaterSavesStillSucceed)
{
    Store store;
    ManagedObjectID song, other, mark;
    {
        auto c = store.context();
        auto s = c->insertNewObjectForEntityForName("Song");
        auto o = c->insertNewObjectForEntityForName("Song");
        auto m = c->insertNewObjectForEntityForName("Mark");
        ASSERT_TRUE(c->save().ok());
        song = s->objectID();
        other = o->objectID();
        mark = m->objectID();
    }
    auto editor = store.context();
    auto remover = store.context();
    // The owner of the new row goes elsewhere.
    ASSERT_TRUE(editor->objectWithID(song)->addObjectForKey("marks", editor->objectWithID(mark)).ok());
    // The title makes the song a row to update as well as the owner of new links, so the save
    // meets both kinds of work for a row that has gone.
    ASSERT_TRUE(editor->objectWithID(song)->setValueForKey("title", "kept?").ok());
    auto fresh = editor->insertNewObjectForEntityForName("Mark");
    ASSERT_TRUE(editor->objectWithID(song)->addObjectForKey("marks", fresh).ok());
    // The remover sees the song without marks, since the editor's additions are not saved yet. The
    // cascade from a song to its marks therefore takes none along, and the mark is still there for
    // the second half.
    remover->deleteObject(remover->objectWithID(song));
    ASSERT_TRUE(remover->save().ok());
    Status saved = editor->save();
    EXPECT_TRUE(saved.ok()) << saved.error().description().toStdString();
    // Work that lost its row is dropped with the save. If it stayed pending, the later saves would
    // run into it again.
    EXPECT_FALSE(editor->hasChanges());

    // The target of the new row goes elsewhere.
    ASSERT_TRUE(editor->objectWithID(other)->addObjectForKey("marks", editor->objectWithID(mark)).ok());
    // Now the song called other survives and the mark at the far end of the new link is deleted,
    // so the save has to leave out the link though its owner exists.
    remover->deleteObject(remover->objectWithID(mark));
    ASSERT_TRUE(remover->save().ok());
    saved = editor->save();
    EXPECT_TRUE(saved.ok()) << saved.error().description().toStdString();
    EXPECT_TRUE(store.coordinator->checkIntegrity().ok());

    auto check = store.context();
    EXPECT_FALSE(check->existingObjectWithID(song).ok()) << "the deletion stands";
    EXPECT_FALSE(check->existingObjectWithID(mark).ok());
    EXPECT_TRUE(check->objectWithID(other)->objectsForKey("marks").isEmpty());
    auto kept = check->existingObjectWithID(fresh->objectID());
    ASSERT_TRUE(kept.ok()) << "the new mark itself was saved";
    // fresh had been added to the deleted song. Its row is kept and its owner reads as null,
    // instead of naming a song that is not there.
    EXPECT_EQ((*kept)->objectForKey("song"), nullptr);
}

TEST(StoreContextEdges, TwoContextsAddingToOneListBothKeepTheirObjects)
{
    Store store;
    ManagedObjectID playlist, kept, dropped;
    {
        auto c = store.context();
        auto p = c->insertNewObjectForEntityForName("Playlist");
        EXPECT_OK(p->setValueForKey("name", "root"));
        // Besides the two named children the root gets two songs without a title; they are the two
        // empty strings in the lists of titles below.
        for (const char *name : {"kept", "dropped"}) {
            auto child = c->insertNewObjectForEntityForName("Playlist");
            EXPECT_OK(child->setValueForKey("name", name));
            ASSERT_TRUE(p->addObjectForKey("children", child).ok());
            auto song = c->insertNewObjectForEntityForName("Song");
            ASSERT_TRUE(p->addObjectForKey("mediaItems", song).ok());
        }
        ASSERT_TRUE(c->save().ok());
        playlist = p->objectID();
        kept = p->objectsForKey("children")[0]->objectID();
        dropped = p->objectsForKey("children")[1]->objectID();
    }
    auto main = store.context();
    auto importer = store.context();
    auto mainRoot = main->objectWithID(playlist);
    auto importerRoot = importer->objectWithID(playlist);
    // Reading the lists loads them in both contexts before either one edits. Both then start from
    // the same two entries, and the second save has a real difference to merge.
    ASSERT_EQ(mainRoot->objectsForKey("children").size(), 2);
    ASSERT_EQ(importerRoot->objectsForKey("mediaItems").size(), 2);

    // Each context adds its own objects to the same lists, and one takes one out.
    auto fromMain = main->insertNewObjectForEntityForName("Playlist");
    EXPECT_OK(fromMain->setValueForKey("name", "main"));
    // This child joins from its to-one side and the importer's child below joins through the list,
    // so the merge is tried with edits made at either end.
    ASSERT_TRUE(fromMain->setObjectForKey("parent", mainRoot).ok());
    ASSERT_TRUE(mainRoot->removeObjectForKey("children", main->objectWithID(dropped)).ok());
    auto songFromMain = main->insertNewObjectForEntityForName("Song");
    EXPECT_OK(songFromMain->setValueForKey("title", "main"));
    ASSERT_TRUE(mainRoot->insertObjectForKey("mediaItems", songFromMain, 0).ok());
    auto fromImporter = importer->insertNewObjectForEntityForName("Playlist");
    EXPECT_OK(fromImporter->setValueForKey("name", "importer"));
    ASSERT_TRUE(importerRoot->addObjectForKey("children", fromImporter).ok());
    auto songFromImporter = importer->insertNewObjectForEntityForName("Song");
    EXPECT_OK(songFromImporter->setValueForKey("title", "importer"));
    ASSERT_TRUE(importerRoot->addObjectForKey("mediaItems", songFromImporter).ok());
    // The main context saves main, "", "" first. The importer then holds "", "", importer; its
    // save keeps that order and puts main, which it did not know, at the end.
    ASSERT_TRUE(main->save().ok());
    ASSERT_TRUE(importer->save().ok());

    auto check = store.context();
    auto root = check->objectWithID(playlist);
    // Sorted because the test makes no claim about the order of the children, just about which
    // ones are left.
    QStringList children = names(root->objectsForKey("children"));
    children.sort();
    EXPECT_EQ(children, (QStringList{"importer", "kept", "main"}))
        << "the importer's save keeps the main context's child and its removal";
    QStringList titles;
    for (const auto &song : root->objectsForKey("mediaItems"))
        titles.append(song->valueForKey("title")->toString());
    EXPECT_EQ(titles, (QStringList{"", "", "importer", "main"}))
        << "the last saver's order, the other's additions after it";
    EXPECT_EQ(check->objectWithID(dropped)->objectForKey("parent"), nullptr);
    EXPECT_EQ(songFromMain->objectsForKey("playlists").size(), 1);

    // A later save of the importer's list does not take the main context's objects out again.
    ASSERT_TRUE(importerRoot->moveObjectsForKey("mediaItems", IndexSet(0), 1).ok());
    ASSERT_TRUE(importer->save().ok());
    titles.clear();
    auto again = store.context();
    for (const auto &song : again->objectWithID(playlist)->objectsForKey("mediaItems"))
        titles.append(song->valueForKey("title")->toString());
    EXPECT_EQ(titles, (QStringList{"", "", "importer", "main"})) << titles.join(",").toStdString();
}

// Two contexts editing one to-many relationship: each keeps what the other
// saved unless it undid that itself.
TEST(StoreContextEdges, SavedToManyChangesOfOtherContextsMergeWithOurs)
{
    using Keys = QList<qint64>;
    // mine is the list as our context has it, baseline what it started from, and stored what the
    // store holds by the time we save; the numbers are row keys.
    struct Case {
        const char *what;
        Keys mine, baseline, stored, want;
    };
    // A key in stored but not in baseline was added elsewhere, and one in baseline but not in
    // stored was removed elsewhere. For mine {1}, baseline {1, 2} and stored {1, 2, 5}, key 2
    // stays out because we removed it, and 5 is new and goes after ours, giving {1, 5}.
    const Case cases[] = {
        {"nobody else saved: ours as it stands", {1, 2, 3}, {1, 2}, {1, 2}, {1, 2, 3}},
        {"ours reordered", {3, 1, 2}, {1, 2, 3}, {1, 2, 3}, {3, 1, 2}},
        {"another took one out: it stays out", {1, 2}, {1, 2}, {1}, {1}},
        {"another took one out while we added one", {1, 2, 4}, {1, 2}, {1}, {1, 4}},
        {"another added one: it follows ours", {1}, {1, 2}, {1, 2, 5}, {1, 5}},
        {"both added the same: ours places it", {6, 1}, {1}, {1, 6}, {6, 1}},
        {"another emptied it while we added", {7}, {1}, {}, {7}},
        {"nothing anywhere", {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mergeSavedToManyChanges(c.mine, c.baseline, c.stored), c.want);
    }
}

// A transaction undoes its work unless committed, and a rollback after SQLite
// already ended the transaction is no failure.
TEST(StoreContextEdges, TransactionsRollBackUnlessCommitted)
{
    // An in-memory database lives as long as its connection, so all the blocks below share this
    // handle and the table made on it.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(storesql::exec(db, "CREATE TABLE t (v)", "setting up").ok());
    auto rows = [&] {
        storesql::Statement count(db, "SELECT COUNT(*) FROM t");
        EXPECT_EQ(count.step(), SQLITE_ROW);
        return count.columnInt(0);
    };
    {
        // The constructor begins the transaction and begun holds the outcome. Leaving the scope
        // without a commit rolls it back, which is how an early return undoes its work.
        storesql::Transaction t(db, "dropped");
        ASSERT_TRUE(t.begun().ok());
        ASSERT_TRUE(storesql::exec(db, "INSERT INTO t VALUES (1)", "inserting").ok());
    }
    EXPECT_EQ(rows(), 0) << "left without a commit";
    {
        storesql::Transaction t(db, "kept");
        ASSERT_TRUE(storesql::exec(db, "INSERT INTO t VALUES (1)", "inserting").ok());
        EXPECT_TRUE(t.commit().ok());
    }
    EXPECT_EQ(rows(), 1);
    {
        storesql::Transaction t(db, "failed");
        ASSERT_TRUE(storesql::exec(db, "INSERT INTO t VALUES (2)", "inserting").ok());
        // rollingBack undoes the work and hands back the error it was given, so a caller can
        // return it in one step.
        const Error e = t.rollingBack(Error::make(kStoreErrorDomain, 1, "the work failed"));
        EXPECT_EQ(e.localizedDescription(), "the work failed");
        EXPECT_FALSE(e.userInfo.contains(kUnderlyingErrorKey)) << "the rollback itself succeeded";
        EXPECT_TRUE(t.rollback().ok()) << "a second rollback has nothing to undo";
    }
    EXPECT_EQ(rows(), 1);
    {
        storesql::Transaction t(db, "ended elsewhere");
        // The raw COMMIT ends the transaction without t knowing. A plain ROLLBACK would now be an
        // error in SQLite, and t has to treat it as nothing left to do.
        ASSERT_TRUE(storesql::exec(db, "COMMIT", "ending it behind its back").ok());
        EXPECT_TRUE(t.rollback().ok());
        storesql::Transaction nested(db, "second");
        ASSERT_TRUE(nested.begun().ok());
        storesql::Transaction inner(db, "inside another");
        EXPECT_FALSE(inner.begun().ok()) << "SQLite refuses a transaction inside another";
        // The commit must fail as well: sent to SQLite, it would end the transaction that nested
        // opened.
        EXPECT_FALSE(inner.commit().ok());
    }
    sqlite3_close(db);
}
