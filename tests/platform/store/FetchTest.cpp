// Fetches answer predicates in SQL where they can. Whatever path a predicate
// takes, the objects must be those the predicate accepts in memory, in the
// same order, before and after unsaved changes.
#include "ManagedObjectContext.h"
#include "StoreFixture.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pf;
using namespace storetest;

namespace {

// The text, date and artwork columns are QVariant so that a row can leave a value out: an invalid
// variant stands for null, which the cases below tell apart from an empty string, as in `title ==
// nil OR title == ''`.
struct SongRow {
    QVariant title, artist;
    double duration;
    int rating;
    bool favorite;
    QVariant added, artwork;
};

// Two rows carry exactly this time, one is a day later, one a second later, one a day earlier and
// two have none. So `added > %@` with this value should pick the rows a second and a day later,
// and `added == %@` the two equal ones.
const QDateTime kBase = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);

// A store filled with known rows and a context that reads them back. The temporary directory is
// the first member, so it is destroyed last, after the objects, the context and the coordinator
// have let go of the file inside it.
struct Library {
    QTemporaryDir dir;
    std::shared_ptr<PersistentStoreCoordinator> coordinator = PersistentStoreCoordinator::create(makeModel());
    std::shared_ptr<ManagedObjectContext> context;
    ManagedObjectRef playlist;
    QList<ManagedObjectRef> songs;

    // The rows are written through a context of their own and saved; the members are then fetched
    // through a second one, so the tests start from stored rows and not from objects that are
    // still pending.
    Library()
    {
        EXPECT_TRUE(coordinator->addStore(dir.filePath("Store.sqlite")).ok());
        auto writer = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
        // The values sit on the edges of the cases: letters that differ by accent or case, the
        // wildcard characters % and *, a quote that would end an SQL string, null beside empty
        // text, and a duration of exactly 75.25. `duration > 75.25` must leave that last row out
        // and take 120.5, 90 and 200.
        const SongRow rows[] = {
            {QStringLiteral("Crème Brûlée"), QStringLiteral("Ägnes"), 120.5, 3, true, kBase, QByteArray("x")},
            {QStringLiteral("creme brulee"), QStringLiteral("agnes"), 90, 1, false, kBase.addDays(1), {}},
            {QStringLiteral("Cachesimport-12"), {}, 0, 0, false, {}, {}},
            {{}, QStringLiteral("Unknown"), 60, 5, true, kBase.addDays(-1), QByteArray()},
            {QStringLiteral("[Live] 100% *"), QStringLiteral("Band"), 200, 2, false, kBase, {}},
            {QString(""), QStringLiteral("x' OR 1=1 --"), -1, 4, true, {}, {}},
            {QStringLiteral("Étude"), QStringLiteral("ÉTUDE"), 75.25, 2, false, kBase.addSecs(1), {}},
        };
        auto list = writer->insertNewObjectForEntityForName("Playlist");
        EXPECT_OK(list->setValueForKey("name", "Mix"));
        int n = 0;
        for (const SongRow &r : rows) {
            auto s = writer->insertNewObjectForEntityForName("Song");
            EXPECT_OK(s->setValueForKey("title", r.title));
            EXPECT_OK(s->setValueForKey("artist", r.artist));
            EXPECT_OK(s->setValueForKey("duration", r.duration));
            EXPECT_OK(s->setValueForKey("rating", r.rating));
            EXPECT_OK(s->setValueForKey("favorite", r.favorite));
            EXPECT_OK(s->setValueForKey("added", r.added));
            EXPECT_OK(s->setValueForKey("artwork", r.artwork));
            // Rows 0, 2, 4 and 6 join the playlist, so a test of membership in mediaItems has
            // songs on both sides.
            if (n++ % 2 == 0) {
                EXPECT_OK(list->addObjectForKey("mediaItems", s));
            }
        }
        // Marks on the first two songs and one on none; a child playlist.
        for (int i = 0; i < 3; ++i) {
            auto mark = writer->insertNewObjectForEntityForName("Mark");
            EXPECT_OK(mark->setValueForKey("position", double(i)));
            if (i < 2) {
                // The songs are not saved yet, so this fetch has to return pending inserts. The
                // marks at positions 0 and 1 get a song; the one at 2 keeps none and serves `song
                // == nil`.
                EXPECT_OK(mark->setObjectForKey("song", writer->executeFetchRequest({"Song", {}, {}, 0})->value(i)));
            }
        }
        auto child = writer->insertNewObjectForEntityForName("Playlist");
        EXPECT_OK(child->setValueForKey("name", "Child"));
        // Gives the Playlist cases one object with a parent and one without.
        EXPECT_OK(child->setObjectForKey("parent", list));
        EXPECT_TRUE(writer->save().ok());
        context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
        songs = fetchAll();
        playlist = fetchRequest("Playlist", {}).value(0);
    }

    // A failed fetch is recorded as a test failure and gives an empty list, so the caller goes on
    // without a check of its own. A limit of 0 means no limit.
    QList<ManagedObjectRef> fetchRequest(const QString &entity, const Predicate &p, qsizetype limit = 0)
    {
        FetchRequest request;
        request.entityName = entity;
        request.predicate = p;
        request.fetchLimit = limit;
        auto r = context->executeFetchRequest(request);
        EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().description().toStdString());
        return r.ok() ? *r : QList<ManagedObjectRef>{};
    }
    QList<ManagedObjectRef> fetchAll() { return fetchRequest("Song", {}); }

    // The fetch against the predicate run over every object in memory, and the count against both.
    void compare(const Predicate &p, const QString &entity = QStringLiteral("Song"))
    {
        // The expected list comes from an unfiltered fetch put through the predicate in memory. It
        // keeps the order of that fetch, so the comparison below also fails when the right objects
        // come back in another order.
        QList<ManagedObjectRef> expected;
        for (const auto &o : fetchRequest(entity, {}))
            if (p.evaluateWithObject(toVariant(o)))
                expected.append(o);
        const auto fetched = fetchRequest(entity, p);
        EXPECT_EQ(fetched, expected) << "fetched " << fetched.size() << ", expected " << expected.size();
        FetchRequest request;
        request.entityName = entity;
        request.predicate = p;
        // The fallback of -1 can't equal a list size, so a count that fails doesn't pass for a
        // count of zero.
        EXPECT_EQ(context->countForFetchRequest(request).valueOr(-1), expected.size());
        // The limit caps the count as well: seven matches count as 2, a single match as 1. The
        // limited fetch must give the first two matches, which rules out applying the limit before
        // the predicate.
        request.fetchLimit = 2;
        EXPECT_EQ(context->countForFetchRequest(request).valueOr(-1), std::min<qsizetype>(2, expected.size()));
        EXPECT_EQ(fetchRequest(entity, p, 2), expected.mid(0, 2));
    }
};

// Values in args fill the %@ places of the format in order, so objects, dates and text with quotes
// need not be written into the predicate text.
struct Case {
    const char *format;
    QVariantList args;
};

// Built anew on each call, because several arguments are objects taken from the library, and a
// test may have changed or reloaded those in between. The library must hold at least six songs, as
// songs[5] is read without a bounds check.
QList<Case> cases(const Library &lib)
{
    const QString f = QStringLiteral("RE");
    return {
        {"title == 'Crème Brûlée'", {}},
        {"title ==[cd] 'CREME brulee'", {}},
        {"title !=[c] 'crème brûlée'", {}},
        {"title contains[cd] 'RE'", {}},
        {"title beginswith 'C' AND NOT (title endswith '2')", {}},
        {"title like[c] 'c?eme*'", {}},
        {"title like '[Live]*'", {}},
        {"title == nil OR title == ''", {}},
        {"artist == %@", {QStringLiteral("x' OR 1=1 --")}},
        {"artist IN {'Band', 'agnes', nil}", {}},
        {"duration > 75.25", {}},
        {"duration <= 60 OR rating >= 4", {}},
        {"rating == 2 AND favorite == NO", {}},
        {"favorite == YES", {}},
        {"added > %@", {kBase}},
        {"added == nil", {}},
        {"added == %@", {kBase}},
        {"artwork != nil", {}},
        {"SELF == %@", {toVariant(lib.songs[2])}},
        {"SELF IN %@", {QVariantList{toVariant(lib.songs[0]), toVariant(lib.songs[5])}}},
        {"title contains[cd] %@ OR artist contains[cd] %@ OR title beginswith[cd] %@ OR artist endswith[cd] %@",
         {f, f, f, f}},
        // These need memory: a relationship, two columns, a transient attribute.
        {"SELF IN %@.mediaItems", {toVariant(lib.playlist)}},
        {"rating > 1 AND SELF IN %@.mediaItems", {toVariant(lib.playlist)}},
        {"title == artist", {}},
        {"playing == NO", {}},
        {"TRUEPREDICATE", {}},
        {"FALSEPREDICATE", {}},
    };
}

// Checks agreement between the two ways of answering and not fixed results, so it can run again
// after any change to the data. A failed ASSERT leaves this function but not the test that called
// it.
void compareAll(Library &lib)
{
    for (const Case &c : cases(lib)) {
        SCOPED_TRACE(c.format);
        auto p = Predicate::predicateWithFormat(QString::fromUtf8(c.format), c.args);
        ASSERT_TRUE(p.ok());
        lib.compare(*p);
    }
    // To-one relationships, from the side that keeps the rows and from the other.
    const auto playlists = lib.fetchRequest("Playlist", {});
    // These use value(), which yields an empty reference where the list is too short, instead of
    // reading past its end.
    const QList<std::pair<QString, Case>> related = {
        {"Mark", {"song == %@", {toVariant(lib.songs.value(0))}}},
        {"Mark", {"song != %@", {toVariant(lib.songs.value(1))}}},
        {"Mark", {"song == nil", {}}},
        {"Mark", {"song != nil AND position > 0", {}}},
        {"Mark", {"song IN %@", {QVariantList{toVariant(lib.songs.value(0)), toVariant(lib.songs.value(1))}}}},
        {"Mark", {"song.title contains[cd] 'e'", {}}},
        {"Playlist", {"parent == %@", {toVariant(playlists.value(0))}}},
        {"Playlist", {"parent == nil", {}}},
    };
    for (const auto &[entity, c] : related) {
        SCOPED_TRACE(c.format);
        auto p = Predicate::predicateWithFormat(QString::fromUtf8(c.format), c.args);
        ASSERT_TRUE(p.ok());
        lib.compare(*p, entity);
    }
}

} // namespace

TEST(StoreFetch, PredicatesSelectTheSameObjectsInSqlAndInMemory)
{
    Library lib;
    // Stops here if a row is missing, since the cases index into the list.
    ASSERT_EQ(lib.songs.size(), 7);
    compareAll(lib);
}

// The stored rows and the objects in memory disagree until the save. A fetch answered from SQL
// alone would return rows that no longer match and miss those that match now, for example the
// title 'Crème Brûlée', which moves from songs[0] to songs[2].
TEST(StoreFetch, UnsavedChangesDecideOverTheStoredRows)
{
    Library lib;
    // Objects that start and stop matching, one gone, one new, one loaded only as a fault.
    EXPECT_OK(lib.songs[0]->setValueForKey("title", "Other"));
    EXPECT_OK(lib.songs[1]->setValueForKey("rating", 5));
    EXPECT_OK(lib.songs[2]->setValueForKey("title", "Crème Brûlée"));
    EXPECT_OK(lib.songs[4]->setValueForKey("added", QVariant()));
    EXPECT_OK(lib.songs[3]->setValueForKey("favorite", false));
    // The list keeps its reference to the deleted song; no case uses songs[6] as an argument.
    lib.context->deleteObject(lib.songs[6]);
    auto fresh = lib.context->insertNewObjectForEntityForName("Song");
    EXPECT_OK(fresh->setValueForKey("title", "Creme new"));
    EXPECT_OK(fresh->setValueForKey("artist", "Band"));
    EXPECT_OK(fresh->setValueForKey("rating", 4));
    // The new song now equals kBase while songs[4] has lost its date, so `added == %@` has to drop
    // a stored row and add one that has no row yet.
    EXPECT_OK(fresh->setValueForKey("added", kBase));
    EXPECT_OK(lib.playlist->addObjectForKey("mediaItems", fresh));
    auto marks = lib.fetchRequest("Mark", {});
    // Relationships change without a save too: one mark moves to another song, a mark without a
    // song gets the new one, and a new mark points at songs[0].
    EXPECT_OK(marks[0]->setObjectForKey("song", lib.songs[1]));
    EXPECT_OK(marks[2]->setObjectForKey("song", fresh));
    auto newMark = lib.context->insertNewObjectForEntityForName("Mark");
    EXPECT_OK(newMark->setObjectForKey("song", lib.songs[0]));
    compareAll(lib);

    // Saved, the same answers come from the store alone.
    ASSERT_TRUE(lib.context->save().ok());
    compareAll(lib);
    // An object of another context is not the row it stands for in this one.
    const auto others = lib.songs;
    // Only the context is replaced here. The songs and the playlist in the library still belong to
    // the previous one, so the next run passes foreign objects as arguments.
    lib.context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, lib.coordinator);
    compareAll(lib);
    // From here on the arguments belong to the current context again.
    lib.songs = lib.fetchAll();
    lib.playlist = lib.fetchRequest("Playlist", {}).value(0);
    compareAll(lib);
}
