// Songs of a node as a song table shows them, order changes made in such a
// table, the moving-songs table, and copying or moving songs and playlists.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"

using namespace librarytest;
using Playlist = CVLMediaController::Playlist;
using Song = CVLMediaController::Song;

namespace {

// Joins the titles without a separator. The songs here have one-letter titles, so a single
// comparison with "ABCD" checks order, missing songs and duplicates together.
QString titles(const QList<Song> &songs)
{
    QString out;
    for (const auto &s : songs)
        out += s->title();
    return out;
}

// Keeps the order of the given list, so comparing the result with a QStringList also checks in
// which order the controller returned the playlists.
QStringList names(const QList<Playlist> &list)
{
    QStringList out;
    for (const auto &p : list)
        out << p->name();
    return out;
}

// Records, at each announcement of a playlist's songs, what the controller
// says is moving in it.
class MovingRecorder : public pf::Object {
public:
    // A plain pointer that owns nothing. The test sets it, and the playlist below, before
    // registering the recorder, because the callback uses both without a check.
    CVLMediaController *controller = nullptr;
    Playlist playlist;
    // One entry per announcement. An entry without a value means the controller reported no move
    // in progress for the playlist at that moment.
    QList<std::optional<QList<Song>>> seen;
    // The arguments are ignored: what matters is the controller's answer while the announcement is
    // still being delivered, which could not be asked for once the move has returned.
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override
    {
        seen.append(controller->objectsMovingInContainer(playlist));
    }
};

} // namespace

// Fixture with a small tree of playlists and folders that the tests rearrange. Songs are named by
// single letters, so a playlist's content can be written as a string: fill() sets it, titles()
// reads it from memory and storedTitles() reads it from the store.
class LibraryArranging : public LibraryFixture {
protected:
    void SetUp() override
    {
        open();
        c = config();
        // Playlist P: A B C D. Folder F { P1 {A B}, H { P2 {B C} } }, empty folder E.
        for (const char *t : {"A", "B", "C", "D", "X", "Y"})
            songs[t] = song(QString::fromLatin1(t));
        // The first argument is the node type, 0 for a playlist and 1 for a folder. The last is
        // the sort index among siblings: P, F and E are 0, 1 and 2 at the top, P1 and H are 0 and
        // 1 inside F.
        p = make(0, "P", nullptr, 0);
        folderF = make(1, "F", nullptr, 1);
        p1 = make(0, "P1", folderF, 0);
        folderH = make(1, "H", folderF, 1);
        p2 = make(0, "P2", folderH, 0);
        emptyE = make(1, "E", nullptr, 2);
        // B lies in both P1 and P2, which lets the folder tests check that a song reached by two
        // paths is listed once.
        fill(p, "ABCD");
        fill(p1, "AB");
        fill(p2, "BC");
        main()->processPendingChanges();
        // The tree has to be in the store before a test starts, since storedTitles() looks a
        // playlist up by its object ID from a separate context.
        ASSERT_TRUE(main()->save().ok());
    }
    Playlist make(int type, const char *name, const Playlist &parent, qint64 sortIndex)
    {
        auto node =
            controller->doMediaPlaylistCreate(type, QString::fromLatin1(name), parent, QVariant(), sortIndex, c);
        // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that
        // returns a value. A failed creation therefore hands a null playlist on to the caller.
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    Song song(const QString &title)
    {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(title);
        // The song is added to the configuration as well as inserted in the context; playlists get
        // their songs later through fill().
        EXPECT_TRUE(c->addMediaItems({s}).ok());
        return s;
    }
    // Turns letters into the songs made in SetUp. A repeated letter gives the same song object
    // twice, which the insertion tests use for duplicates.
    QList<Song> list(const char *letters)
    {
        QList<Song> out;
        // The letters must be among A, B, C, D, X and Y: operator[] of the hash would add a null
        // song for an unknown title instead of reporting it.
        for (const char *l = letters; *l; ++l)
            out.append(songs[QString(QChar::fromLatin1(*l))]);
        return out;
    }
    void fill(const Playlist &playlist, const char *letters)
    {
        // Emptying first makes the result depend on the letters alone. Songs left from an earlier
        // row could otherwise keep their old positions.
        EXPECT_TRUE(playlist->removeMediaItems(playlist->mediaItems()).ok());
        EXPECT_TRUE(playlist->addMediaItems(list(letters)).ok());
    }
    // What the store holds for the playlist, read through a context of its own.
    QString storedTitles(const Playlist &playlist)
    {
        // A new context for each call, so that a repeated poll does not read objects an earlier
        // call had already loaded.
        const auto reader = controller->createPrivateManagedObjectContext();
        QString out;
        // The call waits for the block to finish, which is why the block may write to the local
        // string by reference.
        reader->performAndWait([&] {
            const auto found = reader->existingObjectWithID(playlist->objectID());
            // A playlist that cannot be found gives an empty string, so a poll simply goes on
            // until its time is up.
            if (!found.ok())
                return;
            for (const auto &s : found.value()->objectsForKey(QStringLiteral("mediaItems")))
                out += s->valueForKey(QStringLiteral("title")).valueOr(QVariant()).toString();
        });
        return out;
    }
    pf::Predicate titleContains(const char *text)
    {
        // The [cd] modifier ignores case and accents, so the filter "b" finds the song titled "B".
        // If the format could not be parsed, an empty predicate would come back instead.
        return pf::Predicate::predicateWithFormat(QStringLiteral("title contains[cd] %@"), {QString::fromLatin1(text)})
            .valueOr(pf::Predicate());
    }

    std::shared_ptr<CVLConfigData> c;
    QHash<QString, Song> songs;
    Playlist p, folderF, p1, folderH, p2, emptyE;
};

// Checks the list a table shows for different kinds of node. Sort order 0 is the node's own order
// and 1 sorts by title; the direction and the filter are applied on top. Folder F shows how songs
// are gathered: P1 gives A B, P2 inside H gives B C, and the result is ABC with B once.
TEST_F(LibraryArranging, ListsEachNodeAsItsTableShowsIt)
{
    const Playlist allTunes = c->mediaPlaylistAllTunesOfType(3);
    struct Row {
        const char *what;
        Playlist node;
        int sortOrder;
        bool ascending;
        // Null stands for no filter and is passed on as a default-constructed predicate.
        const char *filter;
        QString expected;
    };
    const Row rows[] = {
        {"playlist, own order", p, 0, true, nullptr, "ABCD"},
        {"playlist, own order reversed", p, 0, false, nullptr, "DCBA"},
        {"playlist, reversed and filtered", p, 0, false, "b", "B"},
        {"playlist, by title descending", p, 1, false, nullptr, "DCBA"},
        {"All Tunes, own order", allTunes, 0, true, nullptr, titles(allTunes->mediaItems())},
        {"folder: each song of its playlists once, sub-folders too", folderF, 1, true, nullptr, "ABC"},
        {"folder, by title descending and filtered", folderF, 1, false, "c", "C"},
        {"empty folder", emptyE, 1, true, nullptr, ""},
        {"the playlists group holds no songs itself", c->playlists(), 0, true, nullptr, ""},
        {"music-library view", c->mediaPlaylistITunesOfType(5), 0, true, nullptr, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto arranged = controller->mediaPlaylistMediaItemsArrangedBy(
            row.node, row.sortOrder, row.ascending, row.filter ? titleContains(row.filter) : pf::Predicate());
        // Fatal, because the next line dereferences the optional. An empty folder must still give
        // a value, namely an empty list.
        ASSERT_TRUE(arranged.has_value());
        EXPECT_EQ(titles(*arranged), row.expected);
    }
    // A null node gives no value at all, which callers can tell apart from a node without songs.
    EXPECT_FALSE(controller->mediaPlaylistMediaItemsArrangedBy(nullptr, 0, true, {}).has_value());
}

// Indexes and drop position refer to the list as shown, before anything is taken out. Moving index
// 0 to drop 3 in ABCD removes A and puts it behind C, giving BCAD. In a descending table DCBA is
// shown, so index 0 is D; dropped at 4 it is shown as CBAD and stored as DABC.
TEST_F(LibraryArranging, MovesFollowTheShownOrderAndOnlyTheOwnOrder)
{
    struct Row {
        const char *what;
        bool ascending;
        pf::IndexSet indexes;
        // A gap between shown rows, not a row: 0 is above the first song and 4 is below the last
        // of four.
        qsizetype drop;
        int sortOrder;
        const char *filter;
        // The playlist's own ascending order, also for the descending rows, where the table shows
        // its reverse.
        QString stored;
    };
    const Row rows[] = {
        {"first after the third", true, pf::IndexSet(0), 3, 0, nullptr, "BCAD"},
        {"first two to the end", true, pf::IndexSet{0, 1}, 4, 0, nullptr, "CDAB"},
        {"last to the top", true, pf::IndexSet(3), 0, 0, nullptr, "DABC"},
        {"descending: shown first after the last", false, pf::IndexSet(0), 4, 0, nullptr, "DABC"},
        {"descending: shown middle two to the top", false, pf::IndexSet{1, 2}, 0, 0, nullptr, "ADBC"},
        {"sorted table: nothing", true, pf::IndexSet(0), 3, 2, nullptr, "ABCD"},
        {"filtered table: nothing", true, pf::IndexSet(0), 3, 0, "a", "ABCD"},
        {"no indexes: nothing", true, pf::IndexSet(), 3, 0, nullptr, "ABCD"},
        {"an index beyond the list: nothing", true, pf::IndexSet(7), 0, 0, nullptr, "ABCD"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one playlist, so the order left by the row before has to be undone.
        fill(p, "ABCD");
        controller->mediaPlaylistMoveMediaItemsAtIndexes(p, {}, row.indexes, row.drop, row.sortOrder, row.ascending,
                                                         row.filter ? titleContains(row.filter) : pf::Predicate());
        EXPECT_EQ(titles(p->mediaItems()), row.stored);
    }
    // The store is polled instead of read once, because the save need not be finished when the
    // move call returns.
    EXPECT_TRUE(spinUntil([&] { return storedTitles(p) == titles(p->mediaItems()); })) << "a move is saved";
}

// New songs go to the shown gap and are turned round for a descending table. With DCBA shown, X
// and Y dropped at 1 give DXYCBA, which is stored as ABCYXD. In a sorted or filtered table the
// drop position has no meaning in the own order, so the songs are appended.
TEST_F(LibraryArranging, InsertsLandAtTheDropPositionOrAppend)
{
    struct Row {
        const char *what;
        bool ascending;
        const char *inserted;
        // May lie beyond the end: 9 in a list of four acts like 4. In a descending table the shown
        // end is the stored beginning, hence XABCD.
        qsizetype drop;
        int sortOrder;
        const char *filter;
        QString stored;
    };
    const Row rows[] = {
        {"two at 1", true, "XY", 1, 0, nullptr, "AXYBCD"},
        {"descending: two at shown 1", false, "XY", 1, 0, nullptr, "ABCYXD"},
        {"beyond the end", true, "X", 9, 0, nullptr, "ABCDX"},
        {"descending beyond the end", false, "X", 9, 0, nullptr, "XABCD"},
        {"a song given twice counts once", true, "XXY", 1, 0, nullptr, "AXYBCD"},
        {"a held song stays where it is", true, "CX", 0, 0, nullptr, "XABCD"},
        {"sorted table: appended", true, "YX", 0, 3, nullptr, "ABCDYX"},
        {"filtered table: appended once", true, "XAX", 0, 0, "x", "ABCDX"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Restores four songs so that X and Y are new to the playlist in each row.
        fill(p, "ABCD");
        controller->mediaPlaylistInsertMediaItems(p, {}, list(row.inserted), row.drop, row.sortOrder, row.ascending,
                                                  row.filter ? titleContains(row.filter) : pf::Predicate());
        EXPECT_EQ(titles(p->mediaItems()), row.stored);
    }
    // The last row appended in a filtered table: saved without waiting too.
    EXPECT_TRUE(spinUntil([&] { return storedTitles(p) == "ABCDX"; }));
    // P holds ABCDX from the last row. Y is given twice but added once, and A is already there and
    // keeps its place, so ABCDXY results.
    controller->mediaPlaylistAddMediaItems(p, list("YYA"));
    EXPECT_EQ(titles(p->mediaItems()), "ABCDXY");
    EXPECT_TRUE(spinUntil([&] { return storedTitles(p) == "ABCDXY"; }));
}

// The controller keeps a record of the songs being moved while the playlist announces its changes,
// and drops it afterwards. Moving indexes 0 and 2 of ABCD to the end takes out A and C and gives
// BDAC.
TEST_F(LibraryArranging, ObserversFindTheMovingSongsWhileAMoveAnnouncesItself)
{
    const auto recorder = std::make_shared<MovingRecorder>();
    MovingRecorder &observer = *recorder;
    observer.controller = controller.get();
    observer.playlist = p;
    // With the prior option an announcement also comes before a change, so the recorder is asked
    // at those moments too.
    ASSERT_TRUE(p->addObserver(recorder.get(), QStringLiteral("mediaItems"), pf::KeyValueObservingOptionPrior).ok());
    controller->mediaPlaylistMoveMediaItemsAtIndexes(p, {}, pf::IndexSet{0, 2}, 4, 0, true, {});
    // Unregistered before the fatal checks below: one of them could leave the test early and
    // destroy the recorder while the playlist still refers to it.
    p->removeObserver(recorder.get(), QStringLiteral("mediaItems"));
    EXPECT_EQ(titles(p->mediaItems()), "BDAC");
    // A lower bound, since the prior announcements add to the count. It also keeps the loop below
    // from passing with nothing recorded.
    ASSERT_GE(observer.seen.size(), 2) << "a removal and an insertion";
    for (const auto &moving : observer.seen) {
        ASSERT_TRUE(moving.has_value());
        // The answer is the same at each announcement, whether the songs are at that moment still
        // in the playlist or already taken out.
        EXPECT_EQ(titles(*moving), "AC");
    }
    EXPECT_FALSE(controller->objectsMovingInContainer(p).has_value()) << "the table is empty afterwards";
}

// Operations are bits: 1 is move, 2 is copy, 3 is both. The answer holds those bits of the
// requested mask that the node allows. All Tunes asked with 3 gives 2, while Marked Tunes asked
// with 1 gives 0, because copying was not requested.
TEST_F(LibraryArranging, PlaylistOperationsByNodeKind)
{
    using C = CVLMediaController;
    // A second empty folder at the top, so that F has a destination besides E and the order of the
    // offered folders can be checked.
    const Playlist folderG = make(1, "G", nullptr, 3);
    const Playlist allTunes = c->mediaPlaylistAllTunesOfType(3);
    struct Row {
        const char *what;
        Playlist into;
        unsigned mask;
        Playlist playlist;
        unsigned valid;
    };
    const Row rows[] = {
        {"a playlist: anything", emptyE, 3, p, 3},
        {"All Tunes: copied, never moved", emptyE, 3, allTunes, 2},
        {"Marked Tunes: copied, never moved", emptyE, 1, c->mediaPlaylistAllTunesOfType(4), 0},
        {"a folder: moved, never copied", folderG, 3, folderF, 1},
        {"a folder into itself", folderF, 1, folderF, 0},
        {"a folder into its sub-folder", folderH, 1, folderF, 0},
        {"a group", emptyE, 3, c->playlists(), C::kOperationNone},
        {"a music-library view", emptyE, 2, c->mediaPlaylistITunesOfType(6), C::kOperationNone},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A folder is refused for itself and for folders below it, since either would make the
        // tree contain a cycle.
        EXPECT_EQ(C::doMediaPlaylistOperationsAreValidWithPlaylist(row.into, row.mask, row.playlist), row.valid);
    }

    // Checks which folders are offered as a destination for a whole selection. One playlist that
    // permits nothing, such as a music-library view, empties the list for the others as well.
    struct Destinations {
        const char *what;
        unsigned mask;
        QList<Playlist> playlists;
        // The folder the playlists are dragged out of is left out of the answer. Null names no
        // such folder, so the group is offered for F in the first row and missing in the second.
        Playlist from;
        QStringList expected;
    };
    // The group's name is read from the node, so the expectations do not depend on how it is
    // worded.
    const QString group = c->playlists()->name();
    const Destinations destinations[] = {
        {"moving a folder: not itself, not below it", 1, {folderF}, nullptr, {group, "E", "G"}},
        {"moving a folder out of the group", 1, {folderF}, c->playlists(), {"E", "G"}},
        {"copying a folder: only the group", 2, {folderF}, nullptr, {group}},
        {"copying a folder out of the group: nowhere", 2, {folderF}, c->playlists(), {}},
        {"a playlist out of F", 3, {p1}, folderF, {group, "H", "E", "G"}},
        {"with a music-library view: nowhere", 3, {p, c->mediaPlaylistITunesOfType(5)}, nullptr, {}},
        {"no playlists: every folder", 1, {}, nullptr, names(controller->allMediaFolders())},
    };
    for (const Destinations &row : destinations) {
        SCOPED_TRACE(row.what);
        // The order counts here: a sub-folder comes before the next folder of the upper level, so
        // H is listed before E and G.
        EXPECT_EQ(names(controller->mediaPlaylistValidDestinationsForOperations(row.mask, row.playlists, row.from)),
                  row.expected);
    }
}

// One playlist that does not permit the operation stops it for the whole selection. The permitted
// cases then run one after the other on the same tree, so each step starts from what the previous
// one left.
TEST_F(LibraryArranging, ExecutingOnPlaylistsChangesAllOrNothing)
{
    const Playlist allTunes = c->mediaPlaylistAllTunesOfType(3);
    // All Tunes cannot be moved: P1 stays too.
    controller->mediaPlaylistsExecuteOperation({p1, allTunes}, CVLMediaController::kOperationMove, emptyE);
    // Nothing signals that an operation was refused. The event loop gets a few short turns, so
    // that a wrongly scheduled change would have the chance to show before the checks.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(p1->parent(), folderF);
    EXPECT_EQ(allTunes->parent(), c->tunes());

    controller->mediaPlaylistsExecuteOperation({p1}, CVLMediaController::kOperationMove, emptyE);
    EXPECT_TRUE(spinUntil([&] { return p1->parent() == emptyE; }));
    // P1 had sort index 0 in F. The move does not carry that over but gives it the largest signed
    // 32-bit value, behind siblings with smaller indexes.
    EXPECT_EQ(p1->sortIndex().toLongLong(), 2147483647);

    controller->mediaPlaylistsExecuteOperation({allTunes}, CVLMediaController::kOperationCopy, folderF);
    // P1 has left F by now and H is the only child, so a size of two means that the copy has
    // arrived.
    EXPECT_TRUE(spinUntil([&] { return folderF->children().size() == 2; }));
    EXPECT_EQ(allTunes->parent(), c->tunes()) << "copied, not moved";
    for (const auto &child : folderF->children())
        if (child != folderH) {
            // The copy of All Tunes is an ordinary playlist of type 0, as made in SetUp, and not a
            // second All Tunes.
            EXPECT_EQ(child->playlistTypeAsEnum(), 0);
            EXPECT_EQ(titles(child->mediaItems()), titles(allTunes->mediaItems()));
        }
    // No pending changes in the main context means that the copy has also been saved.
    EXPECT_TRUE(spinUntil([&] { return !main()->hasChanges(); })) << "saved without waiting";
}

// A move removes the songs from the source and adds the missing ones to the destination. Moving C
// and A from ABCD into AB leaves BD and gives ABC: A leaves the source although the destination
// already had it. From All Tunes only the copy bit has an effect.
TEST_F(LibraryArranging, SongsMoveOnlyOutOfAUserPlaylist)
{
    using C = CVLMediaController;
    const Playlist allTunes = c->mediaPlaylistAllTunesOfType(3);
    // Taken before the rows run, so that a song lost from All Tunes shows up as a difference.
    const QString allTunesBefore = titles(allTunes->mediaItems());
    struct Row {
        const char *what;
        Playlist from;
        unsigned mask;
        const char *moved;
        QString source;
        QString destination;
    };
    const Row rows[] = {
        {"moved out of a playlist; a held song stays", p, C::kOperationMove, "CA", "BD", "ABC"},
        {"copied out of a playlist", p, C::kOperationCopy, "D", "ABCD", "ABD"},
        {"only moving out of All Tunes: nothing", allTunes, C::kOperationMove, "D", allTunesBefore, "AB"},
        {"moving and copying out of All Tunes copies", allTunes, C::kOperationMove | C::kOperationCopy, "D",
         allTunesBefore, "ABD"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Source and destination are both reset, since a row may change either one.
        fill(p, "ABCD");
        fill(p1, "AB");
        controller->mediaPlaylistExecuteOperation(row.from, row.mask, list(row.moved), p1);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(titles(row.from->mediaItems()), row.source);
        EXPECT_EQ(titles(p1->mediaItems()), row.destination);
    }

    const QStringList every = names(controller->allMediaPlaylists());
    QStringList withoutP = every;
    withoutP.removeAll(QStringLiteral("P"));
    // A move cannot end in the playlist it starts from, so P is missing while the other playlists
    // keep their order.
    EXPECT_EQ(names(controller->mediaPlaylistValidDestinationsForMediaItemOperation(p, C::kOperationMove)), withoutP);
    EXPECT_TRUE(controller->mediaPlaylistValidDestinationsForMediaItemOperation(allTunes, C::kOperationMove).isEmpty());
    // For copying nothing is left out, and the answer is the same when no source playlist is
    // given.
    EXPECT_EQ(names(controller->mediaPlaylistValidDestinationsForMediaItemOperation(allTunes, C::kOperationCopy)),
              every);
    EXPECT_EQ(names(controller->mediaPlaylistValidDestinationsForMediaItemOperation(nullptr, C::kOperationCopy)),
              every);
}
