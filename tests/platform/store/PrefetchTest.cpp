// Relationships read ahead for many objects at once, and the statements the
// store keeps prepared between uses.
#include "ManagedObjectContext.h"
#include "StoreTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pf;
using namespace storetest;

namespace {

QStringList names(const QList<ManagedObjectRef> &objects, const QString &key)
{
    QStringList out;
    for (const auto &o : objects)
        out.append(o->valueForKey(key).valueOr(QVariant()).toString());
    return out;
}

ManagedObjectRef byTitle(const QList<ManagedObjectRef> &songs, const QString &title)
{
    for (const auto &s : songs)
        if (s->valueForKey(QStringLiteral("title")).valueOr(QVariant()).toString() == title)
            return s;
    return nullptr;
}

// Songs A, B, C; playlist P holds C then A, Q holds A; A has marks m1, m2.
void fillLibrary(TempStore &store)
{
    auto context = store.context();
    QHash<QString, ManagedObjectRef> songs;
    for (const char *t : {"A", "B", "C"}) {
        songs[t] = context->insertNewObjectForEntityForName("Song");
        EXPECT_OK(songs[t]->setValueForKey("title", t));
    }
    auto p = context->insertNewObjectForEntityForName("Playlist");
    EXPECT_OK(p->setValueForKey("name", "P"));
    EXPECT_OK(p->addObjectForKey("mediaItems", songs["C"]));
    EXPECT_OK(p->addObjectForKey("mediaItems", songs["A"]));
    auto q = context->insertNewObjectForEntityForName("Playlist");
    EXPECT_OK(q->setValueForKey("name", "Q"));
    EXPECT_OK(q->addObjectForKey("mediaItems", songs["A"]));
    for (const char *name : {"m1", "m2"}) {
        auto mark = context->insertNewObjectForEntityForName("Mark");
        EXPECT_OK(mark->setValueForKey("name", name));
        EXPECT_OK(mark->setObjectForKey("song", songs["A"]));
    }
    ASSERT_TRUE(context->save().ok());
}

// Every song; with a filter, the same songs through a predicate (the
// relationships of a fetch of every row are read another way).
QList<ManagedObjectRef> fetchSongs(const std::shared_ptr<ManagedObjectContext> &context, const QStringList &prefetch,
                                   bool filtered = false)
{
    FetchRequest request;
    request.entityName = QStringLiteral("Song");
    request.relationshipKeyPathsForPrefetching = prefetch;
    if (filtered)
        request.predicate = Predicate::predicateWithFormat(QStringLiteral("title != 'none'")).valueOr(Predicate());
    auto fetched = context->executeFetchRequest(request);
    EXPECT_TRUE(fetched.ok());
    return fetched.valueOr({});
}

} // namespace

TEST(StorePrefetch, PrefetchedRelationshipsReadAsThoseLoadedOneByOne)
{
    TempStore store;
    fillLibrary(store);
    const QList<QStringList> prefetches = {{}, {"playlists", "marks"}, {"marks"}, {"noSuchKey", "playlists"}};
    for (const bool filtered : {false, true})
        for (const QStringList &prefetch : prefetches) {
            SCOPED_TRACE(prefetch.join(',').toStdString() + (filtered ? " filtered" : ""));
            auto context = store.context();
            const auto songs = fetchSongs(context, prefetch, filtered);
            ASSERT_EQ(songs.size(), 3);
            const auto a = byTitle(songs, "A");
            EXPECT_EQ(a->countOfObjectsForKey("marks"), 2);
            EXPECT_EQ(byTitle(songs, "B")->countOfObjectsForKey("playlists"), 0);
            EXPECT_EQ(a->countOfObjectsForKey("noSuchKey"), 0);
            EXPECT_EQ(names(a->objectsForKey("playlists"), "name"), (QStringList{"P", "Q"}));
            EXPECT_EQ(names(a->objectsForKey("marks"), "name"), (QStringList{"m1", "m2"}));
            EXPECT_TRUE(byTitle(songs, "B")->objectsForKey("marks").isEmpty());
            EXPECT_EQ(names(byTitle(songs, "C")->objectsForKey("playlists"), "name"), (QStringList{"P"}));
            for (const auto &mark : a->objectsForKey("marks"))
                EXPECT_EQ(mark->objectForKey("song"), a) << "each mark knows its song";
            const auto p = a->objectsForKey("playlists").first();
            EXPECT_EQ(names(p->objectsForKey("mediaItems"), "title"), (QStringList{"C", "A"}))
                << "the list keeps its order";
        }
}

TEST(StorePrefetch, EditsAfterAPrefetchSaveAsAnyOthers)
{
    TempStore store;
    fillLibrary(store);
    {
        auto context = store.context();
        const auto songs = fetchSongs(context, {"playlists", "marks"});
        const auto a = byTitle(songs, "A"), b = byTitle(songs, "B");
        const auto m1 = a->objectsForKey("marks").first();
        EXPECT_OK(m1->setObjectForKey("song", b));
        const auto q = a->objectsForKey("playlists").last();
        EXPECT_OK(q->addObjectForKey("mediaItems", b));
        EXPECT_OK(a->removeObjectForKey("playlists", a->objectsForKey("playlists").first()));
        ASSERT_TRUE(context->save().ok());
    }
    auto check = store.context();
    const auto songs = fetch(check, "Song");
    EXPECT_EQ(names(byTitle(songs, "A")->objectsForKey("marks"), "name"), (QStringList{"m2"}));
    EXPECT_EQ(names(byTitle(songs, "B")->objectsForKey("marks"), "name"), (QStringList{"m1"}));
    EXPECT_EQ(names(byTitle(songs, "A")->objectsForKey("playlists"), "name"), (QStringList{"Q"}));
    const auto playlists = fetch(check, "Playlist", "name == 'Q'");
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(names(playlists.first()->objectsForKey("mediaItems"), "title"), (QStringList{"A", "B"}));
}

TEST(StorePrefetch, UnsavedWorkOnARelationshipIsNotReadOver)
{
    TempStore store;
    fillLibrary(store);
    auto context = store.context();
    const auto a = byTitle(fetch(context, "Song"), "A");
    auto extra = context->insertNewObjectForEntityForName("Mark");
    EXPECT_OK(extra->setValueForKey("name", "new"));
    EXPECT_OK(extra->setObjectForKey("song", a));
    const auto m2 = a->objectsForKey("marks")[1];
    context->deleteObject(m2);
    for (const bool filtered : {false, true})
        EXPECT_EQ(names(byTitle(fetchSongs(context, {"marks"}, filtered), "A")->objectsForKey("marks"), "name"),
                  (QStringList{"m1", "new"}));
}

TEST(StoreStatements, KeptStatementsHoldNoReadOpenOnTheFile)
{
    TempStore store;
    fillLibrary(store);
    auto reader = store.context();
    const auto songs = fetchSongs(reader, {"marks"});
    (void)byTitle(songs, "C")->objectsForKey("playlists"); // fires the fault: the fetches counted below are the check
    FetchRequest count;
    count.entityName = QStringLiteral("Mark");
    EXPECT_EQ(reader->countForFetchRequest(count).valueOr(-1), 2);
    // Another connection writes at once: a statement left mid-read would
    // keep its lock and make this save fail as busy.
    auto other = PersistentStoreCoordinator::create(store.model);
    ASSERT_TRUE(other->addStore(store.dir.filePath("Store.sqlite")).ok());
    auto writer = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, other);
    auto song = writer->insertNewObjectForEntityForName("Song");
    EXPECT_OK(song->setValueForKey("title", "D"));
    const Status saved = writer->save();
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? std::string() : saved.error().description().toStdString());
    EXPECT_EQ(fetch(store.context(), "Song").size(), 4) << "the kept statements read the new row";
    other->removeStore();
    store.coordinator->removeStore();
    EXPECT_FALSE(store.coordinator->hasStore());
}

TEST(StorePrefetch, CountsLeaveOutWhatThisContextDeleted)
{
    TempStore store;
    fillLibrary(store);
    auto context = store.context();
    const auto marks = fetch(context, "Mark", "name == 'm1'");
    ASSERT_EQ(marks.size(), 1);
    const auto songs = fetchSongs(context, {"marks"});
    const auto a = byTitle(songs, "A");
    // A mark fetched alone knows nothing of the prefetch: deleting it must
    // still leave the song's count right, before and after the save.
    context->deleteObject(marks.first());
    EXPECT_EQ(a->countOfObjectsForKey("marks"), 1);
    EXPECT_EQ(names(a->objectsForKey("marks"), "name"), (QStringList{"m2"}));
    ASSERT_TRUE(context->save().ok());
    EXPECT_EQ(a->countOfObjectsForKey("marks"), 1);
    EXPECT_EQ(byTitle(fetchSongs(store.context(), {"marks"}), "A")->countOfObjectsForKey("marks"), 1);
}

namespace {

// Counts the statements a connection runs while it lives.
class StatementCounter {
public:
    explicit StatementCounter(sqlite3 *db) : m_db(db)
    {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void *count, void *, void *) {
                ++*static_cast<int *>(count);
                return 0;
            },
            &m_count);
    }
    ~StatementCounter() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    int count() const { return m_count; }

private:
    sqlite3 *m_db;
    int m_count = 0;
};

// Song "S" with `marks` marks named m0, m1, ... and song "T" with two more.
void fillMarkedSong(TempStore &store, int marks)
{
    auto context = store.context();
    auto s = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(s->setValueForKey("title", "S"));
    for (int i = 0; i < marks; ++i) {
        auto mark = context->insertNewObjectForEntityForName("Mark");
        EXPECT_OK(mark->setValueForKey("name", QStringLiteral("m%1").arg(i)));
        EXPECT_OK(mark->setValueForKey("position", double(i)));
        EXPECT_OK(mark->setObjectForKey("song", s));
    }
    auto t = context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(t->setValueForKey("title", "T"));
    for (const char *name : {"t0", "t1"}) {
        auto mark = context->insertNewObjectForEntityForName("Mark");
        EXPECT_OK(mark->setValueForKey("name", name));
        EXPECT_OK(mark->setObjectForKey("song", t));
    }
    ASSERT_TRUE(context->save().ok());
}

QStringList markNames(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("m%1").arg(i));
    return out;
}

} // namespace

TEST(StoreFaults, MarksOfASongAreReadInAFewStatementsNotOnePerMark)
{
    // Reading every mark of a fetched song whose marks are not loaded: in a
    // context that never held a mark, the relationship's rows joined with
    // the marks' in one statement; in one that did, the relationship's rows,
    // then at once the rows of the marks among them (one mark alone is read
    // when it fires). A mark changed and saved elsewhere after that makes
    // the marks read again when they fire, in batches of 1,024, not one by
    // one.
    struct Case {
        int marks;
        bool changedElsewhere;
        bool markMetBefore;
        int loading;
        int readAgain;
    };
    for (const Case c : {Case{1, false, false, 1, 0}, Case{2, false, false, 1, 0}, Case{1000, false, false, 1, 0},
                         Case{2500, false, false, 1, 0}, Case{2, true, false, 1, 1}, Case{1000, true, false, 1, 1},
                         Case{2500, true, false, 1, 3}, Case{1, false, true, 1, 1}, Case{2, false, true, 2, 0},
                         Case{1000, false, true, 2, 0}, Case{2, true, true, 2, 1}, Case{2500, true, true, 2, 3}}) {
        SCOPED_TRACE(testing::Message() << c.marks << (c.changedElsewhere ? " changed elsewhere" : "")
                                        << (c.markMetBefore ? " another mark met before" : ""));
        TempStore store;
        fillMarkedSong(store, c.marks);
        auto context = store.context();
        if (c.markMetBefore) {
            ASSERT_TRUE(fetch(context, "Mark", "name == 't0'").value(0));
        }
        const auto song = fetch(context, "Song", "title == 'S'").value(0);
        ASSERT_TRUE(song);
        QList<ManagedObjectRef> marks;
        {
            StatementCounter counter(store.coordinator->connection());
            marks = song->objectsForKey("marks");
            EXPECT_EQ(counter.count(), c.loading);
        }
        QStringList expected = markNames(c.marks);
        if (c.changedElsewhere) {
            auto other = store.context();
            const auto m1 = fetch(other, "Mark", "name == 'm1'").value(0);
            ASSERT_TRUE(m1);
            EXPECT_OK(m1->setValueForKey("name", "m1 renamed"));
            ASSERT_TRUE(other->save().ok());
            expected[1] = QStringLiteral("m1 renamed");
        }
        StatementCounter counter(store.coordinator->connection());
        EXPECT_EQ(names(marks, "name"), expected);
        double positions = 0;
        for (const auto &mark : marks)
            positions += mark->valueForKey("position").valueOr(QVariant()).toDouble();
        EXPECT_EQ(positions, double(c.marks) * (c.marks - 1) / 2);
        EXPECT_EQ(counter.count(), c.readAgain);
    }
}

TEST(StoreFaults, MarksReadWithTheirSiblingsKeepWhatThisContextKnows)
{
    TempStore store;
    fillMarkedSong(store, 4);
    auto context = store.context();
    // m1 is loaded and changed here, m2 deleted here, m3 changed and saved
    // by another context after this one met the marks as faults.
    const auto m1 = fetch(context, "Mark", "name == 'm1'").value(0);
    ASSERT_TRUE(m1);
    EXPECT_OK(m1->setValueForKey("position", 10.0));
    const auto song = fetch(context, "Song", "title == 'S'").value(0);
    const auto marks = song->objectsForKey("marks");
    ASSERT_EQ(marks.size(), 4);
    EXPECT_TRUE(marks[0]->isFault());
    context->deleteObject(marks[2]);
    {
        auto other = store.context();
        const auto m3 = fetch(other, "Mark", "name == 'm3'").value(0);
        EXPECT_OK(m3->setValueForKey("name", "m3 renamed"));
        ASSERT_TRUE(other->save().ok());
    }
    EXPECT_EQ(names(song->objectsForKey("marks"), "name"), (QStringList{"m0", "m1", "m3 renamed"}));
    EXPECT_EQ(m1->valueForKey("position").valueOr(QVariant()).toDouble(), 10.0) << "the unsaved change stands";
    // A mark turned back into a fault reads the store again.
    context->rollback();
    EXPECT_EQ(m1->valueForKey("position").valueOr(QVariant()).toDouble(), 1.0);
    EXPECT_EQ(song->countOfObjectsForKey("marks"), 4);
}

TEST(StoreFaults, MarksMetTogetherLeaveTheirSongEachOnItsOwn)
{
    // The marks of a song met as faults know their song at once; moving one
    // to another song or deleting one changes that mark alone.
    TempStore store;
    fillMarkedSong(store, 4);
    {
        auto context = store.context();
        const auto s = fetch(context, "Song", "title == 'S'").value(0);
        const auto t = fetch(context, "Song", "title == 'T'").value(0);
        ASSERT_TRUE(s && t);
        const auto marks = s->objectsForKey("marks");
        ASSERT_EQ(marks.size(), 4);
        EXPECT_OK(marks[1]->setObjectForKey("song", t));
        context->deleteObject(marks[2]);
        EXPECT_EQ(marks[0]->objectForKey("song"), s);
        EXPECT_EQ(marks[1]->objectForKey("song"), t);
        EXPECT_EQ(marks[2]->objectForKey("song"), nullptr);
        EXPECT_EQ(marks[3]->objectForKey("song"), s);
        EXPECT_EQ(names(s->objectsForKey("marks"), "name"), (QStringList{"m0", "m3"}));
        EXPECT_EQ(names(t->objectsForKey("marks"), "name"), (QStringList{"t0", "t1", "m1"}));
        ASSERT_TRUE(context->save().ok());
    }
    auto context = store.context();
    const auto s = fetch(context, "Song", "title == 'S'").value(0);
    const auto t = fetch(context, "Song", "title == 'T'").value(0);
    EXPECT_EQ(names(s->objectsForKey("marks"), "name"), (QStringList{"m0", "m3"}));
    EXPECT_EQ(names(t->objectsForKey("marks"), "name"), (QStringList{"t0", "t1", "m1"}));
    for (const auto &mark : t->objectsForKey("marks"))
        EXPECT_EQ(mark->objectForKey("song"), t);
}
