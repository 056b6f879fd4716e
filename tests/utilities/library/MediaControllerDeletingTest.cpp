// Deleting songs and playlists: the warnings' titles and messages, the
// deletable-import rule, and the deletes at once and as tasks.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "CVLRecords.h"
#include "CVLTask.h"
#include "TestSupport.h"

using namespace librarytest;
using Playlist = CVLMediaController::Playlist;
using Song = CVLMediaController::Song;

namespace {

const QString kRetrieval = QStringLiteral("Music library imports can be retrieved from the music library again later.");
const QString kNotDeleted = QStringLiteral("Removal of a playlist does not permanently delete the referenced tunes.");

// Calls a closure at each change of the task's subtask.
class SubtaskWatcher : public pf::Object {
public:
    std::function<void(const QString &)> onChange;
    void observeValueForKeyPath(const QString &, pf::Object *object, const QVariantMap &, void *) override
    {
        // The cast relies on the watcher being added to a CVLTask and to nothing else. No subtask
        // is passed on as an empty string.
        if (onChange)
            onChange(static_cast<CVLTask *>(object)->subtask().value_or(QString()));
    }
};

} // namespace

class LibraryDeleting : public LibraryFixture {
protected:
    void SetUp() override
    {
        open();
        c = config();
        allTunes = c->mediaPlaylistAllTunesOfType(3);
    }
    // A song in the library and in "All Tunes"; type 2 is a music-library import.
    Song song(const QString &title, unsigned type = 1)
    {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(title);
        // The type is set by key before the song joins the library. At the end an import gets
        // import status 1 and an own song 2, and the rule for deletable imports depends on that
        // difference.
        EXPECT_TRUE(s->setValueForKey(QStringLiteral("mildType"), qint64(type)).ok());
        EXPECT_TRUE(c->addMediaItems({s}).ok());
        EXPECT_TRUE(allTunes->addMediaItems({s}).ok());
        // A status reads as stored only once the song is in a library.
        CVLMediaItemLocalData_Import::setImportStatus(*s, type == 2 ? 1 : 2);
        return s;
    }
    QList<Song> songs(const QString &prefix, int n, unsigned type = 1)
    {
        QList<Song> list;
        // Titles count from 0, so the third song of prefix "T" is "T2".
        for (int i = 0; i < n; ++i)
            list.append(song(prefix + QString::number(i), type));
        return list;
    }
    Playlist playlist(const char *name, const Playlist &parent = nullptr, int type = 0)
    {
        auto node = controller->doMediaPlaylistCreate(type, QString::fromLatin1(name), parent, QVariant(),
                                                      CVLMediaPlaylist::kSortIndexLast, c);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    qsizetype storedSongs()
    {
        // A fresh context counts what is in the store, so songs added or deleted in the main
        // context show up here after a save. The tests save first and then take their starting
        // count.
        const auto reader = controller->createPrivateManagedObjectContext();
        qsizetype n = -1;
        reader->performAndWait([&] {
            pf::FetchRequest request;
            request.entityName = CVLMediaItemLocalData::kEntityName;
            // A failed count gives -1, which cannot be mistaken for an empty library.
            n = reader->countForFetchRequest(request).valueOr(-1);
        });
        return n;
    }

    std::shared_ptr<CVLConfigData> c;
    Playlist allTunes;
};

TEST_F(LibraryDeleting, SongWarningsNameWhatGoes)
{
    const auto import = song(QStringLiteral("Imported"), 2);
    for (double t : {1.0, 2.0})
        ASSERT_NE(controller->addAudioMarkToMediaItemLocalData(import, t, QVariant()), nullptr);
    // The import is now in All Tunes and in this list. Its warning speaks of one playlist, so All
    // Tunes is left out of that sentence.
    const auto list = playlist("List");
    ASSERT_TRUE(list->addMediaItems({import}).ok());
    const auto own = song(QStringLiteral("Own"));
    const auto marked = song(QStringLiteral("Marked"));
    ASSERT_NE(controller->addAudioMarkToMediaItemLocalData(marked, 1.0, QVariant()), nullptr);
    ASSERT_TRUE(list->addMediaItems({marked}).ok());

    struct Row {
        const char *what;
        QList<Song> songs;
        // The expected return value, which equals the number of songs passed in, whether or not
        // the message lists them all.
        unsigned count;
        QString title;
        QString message; // empty: checked by the lines below
    };
    const QList<Song> own25 = songs(QStringLiteral("O"), 25);
    const QList<Song> imports8 = songs(QStringLiteral("I"), 8, 2);
    // The title depends on what the set holds: imports alone are removed, own songs alone are
    // permanently deleted, and a mixture reads just "Delete Tunes". One song gives the singular
    // and a full question, several give a list. In that list 'Marked' shows 2 playlists, so All
    // Tunes is counted there.
    const Row rows[] = {
        {"one import with two marks in three lists",
         {import},
         1,
         "Remove Music Library Import",
         "Remove music library import 'Imported' and its 2 audiomarks?\n\n" + kRetrieval +
             "\n\nThe Tune will be removed from one playlist."},
        {"one own song only in All Tunes", {own}, 1, "Permanently Delete Tune", "Permanently delete 'Own'?"},
        {"two own songs, one with a mark in a playlist",
         {own, marked},
         2,
         "Permanently Delete Tunes",
         "Permanently Delete Tunes\n    'Own'\n    'Marked' (with one audiomark; from 2 playlists)"},
        {"25 own songs", own25, 25, "Permanently Delete Tunes", {}},
        {"15 own songs and 8 imports", own25.mid(0, 15) + imports8, 23, "Delete Tunes", {}},
        {"8 imports", imports8, 8, "Remove Music Library Imports", {}},
        {"nothing", {}, 0, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new holder for each row, so that the empty title expected for no songs cannot come
        // from, or be hidden by, the row before.
        const auto holder = std::make_shared<CVLMessageHolder>();
        EXPECT_EQ(controller->doMediaItemsWarningForDelete(row.songs, 0, holder.get()), row.count);
        EXPECT_EQ(holder->title(), row.title);
        if (!row.message.isEmpty()) {
            EXPECT_EQ(holder->message(), row.message);
        }
    }

    const auto holder = std::make_shared<CVLMessageHolder>();
    // The message is the check, not the alert's style.
    (void)controller->doMediaItemsWarningForDelete(own25, 0, holder.get());
    QStringList lines = holder->message().split('\n');
    EXPECT_EQ(lines.size(), 12) << "the title line, ten songs and the rest";
    // Ten of the 25 songs are named, which leaves 15. Fifteen songs on their own are listed in
    // full, as the next check shows, so the cut does not start at eleven.
    EXPECT_EQ(lines.last(), "and 15 others.");
    // The message is the check, not the alert's style.
    (void)controller->doMediaItemsWarningForDelete(own25.mid(0, 15), 0, holder.get());
    EXPECT_EQ(holder->message().split('\n').size(), 16) << "15 songs are all listed";
    // The message is the check, not the alert's style.
    (void)controller->doMediaItemsWarningForDelete(own25.mid(0, 15) + imports8, 0, holder.get());
    lines = holder->message().split('\n');
    // Next to 8 imports the same 15 own songs are shortened: ten are named and 5 are summed up.
    // The 8 imports are still listed in full under their own heading.
    EXPECT_TRUE(lines.contains("and 5 others."));
    EXPECT_TRUE(lines.contains("Remove Music Library Imports:"));
    // Matches the indented lines whose quoted title starts with I, which are the imports I0 to I7;
    // the own songs here start with O.
    EXPECT_EQ(lines.filter(QRegularExpression("^    'I")).size(), 8);
    EXPECT_EQ(lines.last(), kRetrieval);

    // Out of a user playlist songs stay in the library: nothing to ask.
    EXPECT_FALSE(controller->mediaPlaylistWarningForDeleteMediaItems(list, {own}, false, holder.get()));
    EXPECT_TRUE(controller->mediaPlaylistWarningForDeleteMediaItems(allTunes, {own}, false, holder.get()));
    // No playlist means the library itself, so the songs would really go and the question is
    // asked.
    EXPECT_TRUE(controller->mediaPlaylistWarningForDeleteMediaItems(nullptr, {own}, false, holder.get()));
    // Index 1 picks 'Marked' alone, hence the singular title. With the flag true, even a user
    // playlist asks. The last check shows that an empty index set asks nothing, flag or not.
    EXPECT_TRUE(controller->mediaPlaylistWarningForDeleteMediaItemsAtIndexes(list, {own, marked}, pf::IndexSet(1), true,
                                                                             holder.get()));
    EXPECT_EQ(holder->title(), "Permanently Delete Tune");
    EXPECT_FALSE(controller->mediaPlaylistWarningForDeleteMediaItemsAtIndexes(list, {own}, {}, true, holder.get()));
}

TEST_F(LibraryDeleting, PlaylistWarningsByWhatTheSetHolds)
{
    const auto three = playlist("Three");
    ASSERT_TRUE(three->addMediaItems(songs(QStringLiteral("S"), 3)).ok());
    const auto emptyOne = playlist("Empty");
    // This folder holds two playlists without songs. It still counts as non-empty because it has
    // children, whereas the single empty playlist goes without a question.
    const auto folder = playlist("F", nullptr, 1);
    playlist("A", folder);
    playlist("B", folder);
    // A folder with one playlist that holds one song. The warning lists both, the inner one by its
    // path 'M/In', although only the folder is passed in.
    const auto mixed = playlist("M", nullptr, 1);
    const auto inMixed = playlist("In", mixed);
    ASSERT_TRUE(inMixed->addMediaItems({song(QStringLiteral("Deep"))}).ok());

    struct Row {
        const char *what;
        QList<Playlist> nodes;
        bool deleteSongs;
        bool warn;
        QString title;
        QString message;
    };
    // The note that tunes are not deleted appears when a listed playlist holds tunes, so the
    // folder of empty playlists goes without it. When songs are deleted too, their own warning
    // comes first and the list of playlists follows. The last row shows that built-in nodes add
    // nothing, even though All Tunes holds songs by then.
    const Row rows[] = {
        {"nothing", {}, false, false, {}, {}},
        {"an empty playlist", {emptyOne}, false, false, {}, {}},
        {"a playlist with three songs",
         {three},
         false,
         true,
         "Remove Playlist",
         "Playlist 'Three' references 3 tunes. Remove it?\n\n" + kNotDeleted},
        {"a folder of two empty playlists",
         {folder},
         false,
         true,
         "Remove Playlist Folder",
         "Playlist folder 'F' contains 2 empty playlists or folders. Remove them?"},
        {"two non-empty entries",
         {three, mixed},
         false,
         true,
         "Remove Playlists and Folders",
         "Remove the following non-empty playlists and folders:\n    'Three' (3 tunes)\n    'M' (one playlist)\n"
         "    'M/In' (one tune)\n\n" +
             kNotDeleted},
        {"a folder and its songs",
         {mixed},
         true,
         true,
         "Remove Playlists, Folders, and Tunes",
         "Permanently delete 'Deep'?\n\nThe Tune will be removed from one playlist.\n\nRemove the following non-empty "
         "playlists and folders:\n    'M' (one playlist)\n"
         "    'M/In' (one tune)\n\n" +
             kNotDeleted},
        {"the built-in nodes are never deleted, so never announced",
         {c->playlists(), c->tunes(), allTunes, c->mediaPlaylistAllTunesOfType(4), emptyOne},
         true,
         false,
         {},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto holder = std::make_shared<CVLMessageHolder>();
        EXPECT_EQ(controller->mediaPlaylistWarningForDelete(row.nodes, row.deleteSongs, holder.get()), row.warn);
        EXPECT_EQ(holder->title(), row.title);
        EXPECT_EQ(holder->message(), row.message);
    }
}

TEST_F(LibraryDeleting, DeletableImportRule)
{
    struct Row {
        const char *what;
        std::function<void(const Song &)> change;
        bool deletable;
    };
    // Each change is made to a fresh import that is in the library and in All Tunes, has status 1
    // and has no marks or notes. One change at a time shows which condition blocks the deletion.
    // Being in All Tunes does not block it, and empty notes count as none.
    const Row rows[] = {
        {"untouched import", [](const Song &) {}, true},
        {"own song", [](const Song &s) { EXPECT_OK(s->setValueForKey("mildType", qint64(1))); }, false},
        {"imported already", [](const Song &s) { CVLMediaItemLocalData_Import::setImportStatus(*s, 2); }, false},
        {"in a playlist too", [this](const Song &s) { EXPECT_OK(playlist("P")->addMediaItems({s})); }, false},
        {"with a mark",
         [this](const Song &s) {
             EXPECT_NE(controller->addAudioMarkToMediaItemLocalData(s, 1.0, QVariant()), nullptr);
         },
         false},
        {"with notes", [](const Song &s) { s->setNotes("practise slowly"); }, false},
        {"with empty notes", [](const Song &s) { s->setNotes(""); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto s = song(QStringLiteral("S"), 2);
        row.change(s);
        EXPECT_EQ(controller->mediaItemIsITunesImportThatCouldBeDeleted(s), row.deletable);
    }
}

TEST_F(LibraryDeleting, ASongTaskDeletesOneSongPerTurnAndStopsOnCancel)
{
    const QList<Song> ten = songs(QStringLiteral("T"), 10);
    ASSERT_TRUE(main()->save().ok());
    const qsizetype before = storedSongs();
    std::vector<quint64> states;
    // Declared before the closure that captures it by reference, and filled in later; the closure
    // tests it for null before use.
    std::shared_ptr<CVLTask> task;
    const auto watcher = std::make_shared<SubtaskWatcher>();
    watcher->onChange = [&](const QString &subtask) {
        // Cancelled while the third song goes: it goes, the fourth does not.
        if (subtask == QStringLiteral("Song: T2") && task)
            task->cancelling();
    };
    // The callback stores each state it is told. It refers to the local vector, so the task has to
    // finish before this test returns, which the wait below sees to.
    task = controller->mediaPlaylistDeleteMediaItems(
        allTunes, ten, false, false, [&](const std::shared_ptr<CVLTask> &t) { states.push_back(t->state()); });
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->addObserver(watcher.get(), QStringLiteral("subtask"), 0).ok());
    EXPECT_EQ(task->name(), QStringLiteral("Delete"));
    // The songs go one per turn of the event loop, so the loop must run for the task to get
    // anywhere.
    EXPECT_TRUE(spinUntil([&] { return task->state() == CVLTask::Cancelled; }));
    task->removeObserver(watcher.get(), QStringLiteral("subtask"));
    // Ten songs plus one make the 11, and the three deleted songs plus one make the 4.
    EXPECT_FLOAT_EQ(task->progress(), 4.0f / 11.0f) << "three steps done";
    // T0, T1 and T2 are gone from the store. A cancel does not bring them back, and the deletions
    // already made are saved.
    EXPECT_TRUE(spinUntil([&] { return storedSongs() == before - 3; })) << "what was deleted stays deleted, saved";
    qsizetype left = 0;
    for (const Song &s : ten)
        left += c->mediaItems().contains(s) ? 1 : 0;
    EXPECT_EQ(left, 7) << "out of All Tunes at once, out of the library one by one";
    EXPECT_EQ(states.front(), quint64(CVLTask::Running));
    EXPECT_EQ(states.back(), quint64(CVLTask::Cancelled));

    // With no songs there is no task at all, so a caller has to be ready for a null result.
    EXPECT_EQ(controller->mediaPlaylistDeleteMediaItems(allTunes, {}, true, true, {}), nullptr);
}

TEST_F(LibraryDeleting, PlaylistDeletesTakeChildrenAndSparesTheBuiltInNodes)
{
    const auto folder = playlist("F", nullptr, 1);
    const auto inside = playlist("In", folder);
    const QList<Song> three = songs(QStringLiteral("S"), 3);
    ASSERT_TRUE(inside->addMediaItems(three).ok());
    // In All Tunes but not in the folder, so it must survive a delete that takes the folder's
    // songs along.
    const auto keep = song(QStringLiteral("Kept"));
    ASSERT_TRUE(main()->save().ok());
    const qsizetype before = storedSongs();

    // Three built-in nodes are passed along with the folder. They are skipped without failing the
    // task, and their songs stay: the store loses just the three songs inside the folder.
    const auto task = controller->mediaPlaylistDelete({folder, allTunes, c->playlists(), c->tunes()}, true, {});
    EXPECT_TRUE(spinUntil([&] { return task->state() == CVLTask::Completed; }));
    EXPECT_FLOAT_EQ(task->progress(), 1.0f);
    // Deletion shows in two ways: isDeleted() holds until the save, and after it the object has no
    // context. The save may or may not have happened here, so either will do.
    EXPECT_TRUE(folder->isDeleted() || !folder->managedObjectContext());
    EXPECT_TRUE(inside->isDeleted() || !inside->managedObjectContext()) << "a deleted folder takes its children";
    EXPECT_EQ(allTunes->parent(), c->tunes());
    EXPECT_NE(c->playlists(), nullptr);
    EXPECT_TRUE(spinUntil([&] { return storedSongs() == before - 3; }));
    EXPECT_TRUE(allTunes->mediaItems().contains(keep));

    // The at-once forms do the same work.
    const auto list = playlist("L");
    const QList<Song> two = songs(QStringLiteral("U"), 2);
    ASSERT_TRUE(list->addMediaItems(two).ok());
    // Without a callback this is the form that works at once. From a user playlist it takes the
    // song out of that list alone, so U0 stays in All Tunes until the next delete.
    controller->mediaPlaylistDeleteMediaItems(list, {two[0]}, false, false);
    EXPECT_EQ(list->mediaItems(), QList<Song>{two[1]});
    EXPECT_TRUE(allTunes->mediaItems().contains(two[0])) << "out of a user playlist only";
    controller->mediaPlaylistDeleteMediaItems(allTunes, {two[0]}, false, false);
    // The song may leave All Tunes a little later than the call returns, so this waits instead of
    // checking at once.
    EXPECT_TRUE(spinUntil([&] { return !allTunes->mediaItems().contains(two[0]); }));
    // With the flag true the songs go too. The list holds just U1 by now, and it disappears from
    // All Tunes along with the list.
    controller->mediaPlaylistDelete({list}, true);
    EXPECT_TRUE(list->isDeleted() || !list->managedObjectContext());
    EXPECT_TRUE(spinUntil([&] { return !allTunes->mediaItems().contains(two[1]); }));
}
