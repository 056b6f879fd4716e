// Drops onto the browser's song table and playlist outline, with the data
// each source really writes: the song table's and the outline's records,
// a music-library pane's, and file lists from other programs (delivered as
// drop events, since a drag between processes cannot run here).
#include "SongTableFixture.h"

#include "CVLDraggableRecords.h"
#include "CVLTreeModel.h"
#include "UserDefaults.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace songtabletest;

namespace browserdropstest {

using Op = Browser::DragOperation;
// The operations a drag's source offers, as a mask. kCopy alone stands both for the copy key held
// during a drag inside the browser and for drags that only ever offer a copy, such as files from
// other programs.
constexpr unsigned kAll = unsigned(Op::Copy) | unsigned(Op::Move) | unsigned(Op::Link);
constexpr unsigned kCopy = unsigned(Op::Copy);

// One call of the import service, as the browser made it. Nothing is really imported: a test that
// wants songs to arrive calls the completion itself with songs it made.
struct Import {
    QList<QUrl> urls;
    Playlist target;
    int mildType = 0;
    quint64 flags = 0;
    Browser::ImportCompletion completion;
};

// Drives the browser's drag and drop methods directly, in the order a real drag would: begin,
// validate or accept, ended. Imports end up in a list instead of running, and alerts wait for the
// test to press a button unless it asks for immediate answers.
class BrowserDrops : public SongTableFixture {
protected:
    void SetUp() override
    {
        SongTableFixture::SetUp();
        // The answer "don't ask again" lives in the standard defaults, which outlast a single
        // test. It is cleared both here and in TearDown, or a test that ticks the box would
        // silence the question in the next one.
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(Browser::kSuppressDragAndDropAlertKey);
        Browser::Services services;
        services.handleImportFromURLs = [this](const QList<QUrl> &urls, const Playlist &target, int mildType,
                                               quint64 flags, Browser::ImportCompletion completion) {
            imports.push_back({urls, target, mildType, flags, std::move(completion)});
        };
        browser->setServices(services);
        // Drags that carry music-library songs name this table as their source.
        browser->addITunesItemTable(&paneTable);
        const QDir at(files.path());
        audio = at.filePath(QStringLiteral("take.mp3"));
        text = at.filePath(QStringLiteral("notes.txt"));
        image = at.filePath(QStringLiteral("cover.png"));
        folder = at.filePath(QStringLiteral("album"));
        write(audio, "ID3");
        write(text, "practise slowly\n");
        // The PNG signature, with its length of 8 bytes given outright. The other files hold just
        // as little; their names and first bytes are all that these tests provide.
        write(image, QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_TRUE(QDir().mkpath(folder));
        write(QDir(folder).filePath(QStringLiteral("track.mp3")), "ID3");
    }
    void TearDown() override
    {
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(Browser::kSuppressDragAndDropAlertKey);
        SongTableFixture::TearDown();
    }

    // ASSERT_TRUE needs a function returning void and leaves only this helper, so a file that
    // can't be opened is reported while SetUp carries on.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Makes a song and puts it in All Tunes, so it counts as part of the library before any
    // playlist refers to it.
    Song librarySong(const QString &title)
    {
        const auto s = song(title);
        EXPECT_TRUE(controller->mediaPlaylistAllTunes()->addMediaItems({s}).ok());
        return s;
    }
    // The titles in sort method 0, the playlist's manual order, so a test can compare positions as
    // well as contents. A failed query gives an empty list.
    QStringList songsIn(const Playlist &p)
    {
        QStringList titles;
        for (const auto &s :
             controller->mediaPlaylistMediaItemsArrangedBy(p, 0, true, pf::Predicate()).value_or(QList<Song>()))
            titles << s->title();
        return titles;
    }
    // What a file manager would offer: URLs only, with none of the browser's own record types.
    // Such drags are passed with a null source.
    static std::shared_ptr<QMimeData> fileList(const QStringList &paths)
    {
        auto data = std::make_shared<QMimeData>();
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }
    // Keeps only a raw pointer to the data, so the caller's shared pointer must outlive the
    // result. That is why the cases below assign to their outer variable inside the call, as in
    // info(outline(), data = outlineDrag({p})).
    static Browser::DragInfo info(QObject *source, const std::shared_ptr<QMimeData> &data, unsigned mask = kAll)
    {
        return {source, data.get(), mask};
    }
    // Starts a drag of these rows of the playlist now shown. The browser remembers the rows until
    // mediaItemsDragEnded(), so each test has to end the drag before it starts the next one. The
    // caller owns the data.
    std::shared_ptr<QMimeData> tableDrag(const QList<int> &rows)
    {
        return std::shared_ptr<QMimeData>(browser->mediaItemsDragWillBegin(rows));
    }
    // The outline's counterpart of tableDrag(), ended with playlistsDragEnded(). Each playlist
    // must already have a node in the tree. The result is null when the browser starts no drag, as
    // for All Tunes.
    std::shared_ptr<QMimeData> outlineDrag(const QList<Playlist> &playlists)
    {
        QList<CVLTreeNodeRef> nodes;
        for (const auto &p : playlists)
            nodes << node(p)->sharedNode();
        return std::shared_ptr<QMimeData>(browser->playlistsDragWillBegin(nodes));
    }
    // Writes the records straight to the pasteboard format without asking the browser to begin a
    // drag, so the browser has no dragged rows of its own to remember here.
    std::shared_ptr<QMimeData> paneDrag(const QList<Song> &songs)
    {
        QList<CVLPasteboardItem> items;
        for (const auto &s : songs)
            items << DraggableMediaItemLocalData::draggableItemFromMediaItemLocalData(s).pasteboardItem();
        return std::shared_ptr<QMimeData>(CVLPasteboard::mimeDataWithItems(items));
    }
    // Null when the playlist has no node in the tree; the trash test waits for exactly that.
    CVLTreeNode *node(const Playlist &p) const { return browser->playlistTreeController()->nodeForObject(p.get()); }
    // Reads the order from the tree's nodes rather than from the playlist, so it shows what the
    // outline would list.
    QStringList childNames(const Playlist &p) const
    {
        QStringList names;
        for (const auto &n : node(p)->childNodes())
            names << std::static_pointer_cast<CVLMediaPlaylist>(n->representedObject())->name();
        return names;
    }
    QObject *outline() { return browser->playlistOutlineView(); }

    QTemporaryDir files;
    QString audio, text, image, folder;
    // Never filled or shown; it matters only as the identity of a drag's source.
    QTableView paneTable;
    std::vector<Import> imports;
};

} // namespace browserdropstest

using namespace browserdropstest;

// Runs one validation per case and compares the operation offered. Validation alone changes no
// playlist, so the cases can share P, Q and F.
TEST_F(BrowserDrops, TheSongTableTakesWhatItsPlaylistAndOrderAllow)
{
    const auto a = librarySong(QStringLiteral("A")), b = librarySong(QStringLiteral("B")),
               c = librarySong(QStringLiteral("C"));
    const auto p = playlist(QStringLiteral("P"), {a, b, c});
    const auto q = playlist(QStringLiteral("Q"), {c});
    const auto f = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), config()->playlists());
    // Done after the folder is created and before any drag looks up a node in the tree.
    browser->playlistTreeController()->rearrangeObjects();
    enum class From { Table, TableCopyKey, OwnNode, OtherNode, Pane, Audio, Text, Image, Folder, Mixed, PlainText };
    // "shown" is the playlist on display, which receives the drop. onRow tells a drop onto a row
    // from one between rows. Sort method and filter matter because a row number means a place in
    // the playlist only in manual order with every song visible.
    const struct Case {
        const char *what;
        Playlist shown;
        From from;
        bool onRow;
        int sortMethod;
        QString filter;
        Op expected;
    } cases[] = {
        {"own rows in manual order", p, From::Table, false, 0, {}, Op::Move},
        {"own rows, copy key", p, From::TableCopyKey, false, 0, {}, Op::None},
        {"own rows onto a row", p, From::Table, true, 0, {}, Op::None},
        {"own rows sorted by title", p, From::Table, false, 1, {}, Op::None},
        {"own rows filtered", p, From::Table, false, 0, QStringLiteral("A"), Op::None},
        {"its own playlist's node", p, From::OwnNode, false, 0, {}, Op::None},
        {"another playlist's node", p, From::OtherNode, false, 0, {}, Op::Copy},
        {"music-library songs", p, From::Pane, false, 0, {}, Op::Copy},
        {"an audio file", p, From::Audio, false, 0, {}, Op::Copy},
        {"a text file on all tunes", controller->mediaPlaylistAllTunes(), From::Text, false, 0, {}, Op::Copy},
        {"an image", p, From::Image, false, 0, {}, Op::None},
        {"a folder", p, From::Folder, false, 0, {}, Op::None},
        {"audio and an image", p, From::Mixed, false, 0, {}, Op::None},
        {"plain text only", p, From::PlainText, false, 0, {}, Op::None},
        {"audio onto marked tunes", controller->mediaPlaylistAllTunesWithMarks(), From::Audio, false, 0, {}, Op::None},
        {"audio onto a folder", f, From::Audio, false, 0, {}, Op::None},
        {"audio onto a music-library list",
         controller->mediaPlaylistITunesOfType(5),
         From::Audio,
         false,
         0,
         {},
         Op::None},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // No case shows Q, so going through it makes the next selection a real change even when
        // two cases in a row show the same playlist.
        browser->selectMediaPlaylist(q);
        browser->selectMediaPlaylist(k.shown);
        ASSERT_EQ(browser->selectedPlaylist(), k.shown);
        // Set for each case, not just the sorted one: otherwise the title order of "own rows
        // sorted by title" would carry over into the cases after it.
        browser->setMediaItemsSortMethod(k.sortMethod, true, true);
        browser->setMediaItemsFilterText(k.filter);
        Browser::DragInfo drag;
        std::shared_ptr<QMimeData> data;
        auto plain = std::make_shared<QMimeData>();
        // The path of a real audio file, but as text: naming a file is not enough, the drag must
        // carry it as a URL.
        plain->setText(audio);
        switch (k.from) {
        case From::Table:
        case From::TableCopyKey:
            data = tableDrag({0});
            // The two cases differ in the mask alone. Rows dropped in their own playlist can only
            // be moved, so a drag that offers nothing but a copy leaves no operation and gives
            // None.
            drag = info(table, data, k.from == From::TableCopyKey ? kCopy : kAll);
            break;
        case From::OwnNode:
            drag = info(outline(), data = outlineDrag({p}));
            break;
        case From::OtherNode:
            drag = info(outline(), data = outlineDrag({q}));
            break;
        case From::Pane:
            // C is already in P, which doesn't stop the copy from being offered.
            drag = info(&paneTable, data = paneDrag({c}), kCopy);
            break;
        case From::Audio:
            drag = info(nullptr, data = fileList({audio}), kCopy);
            break;
        case From::Text:
            drag = info(nullptr, data = fileList({text}), kCopy);
            break;
        case From::Image:
            drag = info(nullptr, data = fileList({image}), kCopy);
            break;
        case From::Folder:
            drag = info(nullptr, data = fileList({folder}), kCopy);
            break;
        case From::Mixed:
            // One file that can't be imported refuses the whole list; the audio file isn't picked
            // out of it.
            drag = info(nullptr, data = fileList({audio, image}), kCopy);
            break;
        case From::PlainText:
            drag = info(nullptr, data = plain, kCopy);
            break;
        }
        // Row 1 lies between A and B in P, so a refusal doesn't come from dropping at either end
        // of the list.
        EXPECT_EQ(browser->mediaItemsValidateDrop(drag, 1, k.onRow), k.expected);
        // Both kinds of drag are ended whatever the source was, so no remembered rows or nodes
        // reach the next case. None says that the drag changed nothing.
        browser->mediaItemsDragEnded(Op::None);
        browser->playlistsDragEnded(Op::None);
        // Cleared now so that the next case's two selections run without a filter.
        browser->setMediaItemsFilterText({});
    }
}

// Each step builds on the order the one before it left in P, so the expected lists must be read
// from top to bottom.
TEST_F(BrowserDrops, DropsOnTheSongTableMoveInsertOrImport)
{
    const auto a = librarySong(QStringLiteral("A")), b = librarySong(QStringLiteral("B")),
               c = librarySong(QStringLiteral("C")), d = librarySong(QStringLiteral("D"));
    const auto p = playlist(QStringLiteral("P"), {a, b, c});
    const auto q = playlist(QStringLiteral("Q"), {d});
    browser->selectMediaPlaylist(p);

    // Own rows to the end, in manual order.
    auto data = tableDrag({0});
    // The drop row counts the rows as they stand before the move. With A, B, C, row 3 is the place
    // after C, so moving row 0 there gives B, C, A.
    ASSERT_TRUE(browser->mediaItemsAcceptDrop(info(table, data), 3, false));
    // The order is checked only after the source has been told of the move. The accept has already
    // moved the row, so the end must not take A out a second time.
    browser->mediaItemsDragEnded(Op::Move);
    EXPECT_EQ(songsIn(p), (QStringList{"B", "C", "A"}));
    EXPECT_FALSE(browser->draggedMediaItemIndexes().has_value());

    // Another playlist's songs at the drop row.
    data = outlineDrag({q});
    // Row 1 is the place before C in B, C, A, so D lands between B and C.
    ASSERT_TRUE(browser->mediaItemsAcceptDrop(info(outline(), data), 1, false));
    browser->playlistsDragEnded(Op::Copy);
    EXPECT_EQ(songsIn(p), (QStringList{"B", "D", "C", "A"}));

    // Music-library songs are taken but add nothing.
    data = paneDrag({a});
    EXPECT_TRUE(browser->mediaItemsAcceptDrop(info(&paneTable, data, kCopy), 0, false));
    EXPECT_EQ(songsIn(p).size(), 4);

    // An audio file: asked first, imported into the playlist, then placed at the row.
    data = fileList({audio});
    // Accepting returns true while the question is still open; the import service is called only
    // when button 0 is pressed.
    ASSERT_TRUE(browser->mediaItemsAcceptDrop(info(nullptr, data, kCopy), 1, false));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(imports.empty());
    ASSERT_TRUE(alerts->press(0));
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports.front().target, p);
    EXPECT_EQ(imports.front().mildType, 6);
    // The target is P, but the flag goes with it because the drop has a row: the songs are placed
    // by the completion instead, which still knows that row.
    EXPECT_EQ(imports.front().flags, CVLMediaController::kImportFlagNoTargetPlaylist);
    const auto made = librarySong(QStringLiteral("take"));
    // Plays the importer's part by handing back a finished song. The browser inserts it at row 1
    // of B, D, C, A, the row of the drop, although the question and the import came in between.
    imports.front().completion({made});
    EXPECT_EQ(songsIn(p), (QStringList{"B", "take", "D", "C", "A"}));

    // A text file onto All Tunes: no question, no target playlist.
    browser->selectMediaPlaylist(controller->mediaPlaylistAllTunes());
    data = fileList({text});
    ASSERT_TRUE(browser->mediaItemsAcceptDrop(info(nullptr, data, kCopy), 0, false));
    // Still the one alert from the audio file above, so this drop asked nothing.
    EXPECT_EQ(alerts->shown().size(), 1u);
    ASSERT_EQ(imports.size(), 2u);
    // All Tunes is not passed on as a target; the importer gets null.
    EXPECT_EQ(imports.back().target, nullptr);
    EXPECT_EQ(imports.back().urls, QList<QUrl>{QUrl::fromLocalFile(text)});
}

// Checks what the outline offers for each pairing of dragged thing and target. The targets cover a
// plain playlist, a folder, a folder inside it, the playlists group, the library lists and the top
// level.
TEST_F(BrowserDrops, TheOutlineTakesPlaylistsSongsAndFilesWhereTheyBelong)
{
    const auto a = librarySong(QStringLiteral("A"));
    const auto p = playlist(QStringLiteral("P"), {a});
    const auto q = playlist(QStringLiteral("Q"), {});
    const auto f = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), config()->playlists());
    // Lies inside F, so that dragging F onto it would make a folder its own descendant.
    const auto inner = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("Inner"), f);
    browser->playlistTreeController()->rearrangeObjects();
    // The song drags take row 0 of the shown playlist, which is A in P. This makes P "their own
    // playlist" and Q another one.
    browser->selectMediaPlaylist(p);
    const auto group = config()->playlists();
    const auto allTunes = controller->mediaPlaylistAllTunes();
    const auto marked = controller->mediaPlaylistAllTunesWithMarks();
    enum class From { Playlist, PlaylistCopy, Folder, FolderCopy, AllTunes, Songs, Pane, Audio, Text, Dir, Mixed };
    // Audio and text differ by target: a text file may go to the top level or a folder, while an
    // audio file needs a playlist or All Tunes. A directory goes to a folder or the group, never
    // to the plain playlist Q.
    const struct Case {
        const char *what;
        From from;
        Playlist onto; // none: the top level
        Op expected;
    } cases[] = {
        {"a playlist into a folder", From::Playlist, f, Op::Move},
        {"a playlist copied into a folder", From::PlaylistCopy, f, Op::Copy},
        {"a playlist onto a playlist", From::Playlist, q, Op::None},
        {"a playlist onto the top level", From::Playlist, nullptr, Op::Move},
        {"a playlist into the library lists", From::Playlist, config()->tunes(), Op::None},
        {"a folder into the group", From::Folder, group, Op::Move},
        {"a folder onto itself", From::Folder, f, Op::None},
        {"a folder into its descendant", From::Folder, inner, Op::None},
        {"a folder copied", From::FolderCopy, group, Op::None},
        {"all tunes moved", From::AllTunes, group, Op::None},
        {"all tunes copied", From::AllTunes, group, Op::None},
        {"songs onto another playlist", From::Songs, q, Op::Copy},
        {"songs onto all tunes", From::Songs, allTunes, Op::Copy},
        {"songs onto their own playlist", From::Songs, p, Op::None},
        {"songs onto a folder", From::Songs, f, Op::None},
        {"music-library songs onto a playlist", From::Pane, q, Op::Copy},
        {"music-library songs onto a folder", From::Pane, f, Op::None},
        {"audio onto a playlist", From::Audio, q, Op::Copy},
        {"audio onto all tunes", From::Audio, allTunes, Op::Copy},
        {"audio onto a folder", From::Audio, f, Op::None},
        {"audio onto the top level", From::Audio, nullptr, Op::None},
        {"audio onto marked tunes", From::Audio, marked, Op::None},
        {"text onto the top level", From::Text, nullptr, Op::Copy},
        {"text onto a folder", From::Text, f, Op::Copy},
        {"a music folder onto a folder", From::Dir, f, Op::Copy},
        {"a music folder onto the group", From::Dir, group, Op::Copy},
        {"a music folder onto a playlist", From::Dir, q, Op::None},
        {"audio with an image", From::Mixed, q, Op::None},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::shared_ptr<QMimeData> data;
        Browser::DragInfo drag;
        switch (k.from) {
        case From::Playlist:
            drag = info(outline(), data = outlineDrag({p}));
            break;
        case From::PlaylistCopy:
            // The same data as the case above with a narrower mask. A playlist turns from Move to
            // Copy, while a folder in the same position gets None, as folders aren't copied.
            drag = info(outline(), data = outlineDrag({p}), kCopy);
            break;
        case From::Folder:
            drag = info(outline(), data = outlineDrag({f}));
            break;
        case From::FolderCopy:
            drag = info(outline(), data = outlineDrag({f}), kCopy);
            break;
        case From::AllTunes:
            // The list itself starts no drag.
            EXPECT_EQ(outlineDrag({allTunes}), nullptr);
            // No drag began, so there is nothing to validate or end.
            continue;
        case From::Songs:
            drag = info(table, data = tableDrag({0}));
            break;
        case From::Pane:
            drag = info(&paneTable, data = paneDrag({a}), kCopy);
            break;
        case From::Audio:
            drag = info(nullptr, data = fileList({audio}), kCopy);
            break;
        case From::Text:
            drag = info(nullptr, data = fileList({text}), kCopy);
            break;
        case From::Dir:
            drag = info(nullptr, data = fileList({folder}), kCopy);
            break;
        case From::Mixed:
            drag = info(nullptr, data = fileList({audio, image}), kCopy);
            break;
        }
        CVLTreeNode *item = k.onto ? node(k.onto) : nullptr;
        // The outline takes a null item as the top level. Without this check, a target missing
        // from the tree would quietly be tested as the top level and might even give the expected
        // answer.
        ASSERT_TRUE(!k.onto || item);
        // Index -1 means onto the item itself, not between two of its children.
        EXPECT_EQ(browser->outlineValidateDrop(drag, item, -1), k.expected);
        browser->mediaItemsDragEnded(Op::None);
        browser->playlistsDragEnded(Op::None);
    }
}

// Moves and copies playlists for real and follows the children of F through each step, starting
// from X, Y.
TEST_F(BrowserDrops, PlaylistsMoveAndCopyInTheOutlineKeepingTheirOrder)
{
    const auto a = librarySong(QStringLiteral("A"));
    const auto p = playlist(QStringLiteral("P"), {a});
    const auto q = playlist(QStringLiteral("Q"), {});
    const auto r = playlist(QStringLiteral("R"), {});
    const auto f = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), config()->playlists());
    const auto existing = controller->mediaPlaylistCreateWithName(QStringLiteral("X"), f);
    const auto last = controller->mediaPlaylistCreateWithName(QStringLiteral("Y"), f);
    browser->playlistTreeController()->rearrangeObjects();

    // Onto the folder's row: appended.
    auto data = outlineDrag({p});
    ASSERT_TRUE(browser->outlineAcceptDrop(info(outline(), data), node(f), -1));
    browser->playlistsDragEnded(Op::Move);
    EXPECT_EQ(childNames(f), (QStringList{"X", "Y", "P"}));
    // The tree's order alone doesn't prove the move; the playlist itself must have F as its parent
    // too.
    EXPECT_EQ(p->parent(), f);

    // Two playlists between two children keep their order.
    data = outlineDrag({q, r});
    // Index 1 is the gap between X and Y. Both playlists go in there with Q still before R, so the
    // second must not be inserted at the same index in front of the first.
    ASSERT_TRUE(browser->outlineAcceptDrop(info(outline(), data), node(f), 1));
    browser->playlistsDragEnded(Op::Move);
    EXPECT_EQ(childNames(f), (QStringList{"X", "Q", "R", "Y", "P"}));

    // With the copy key: a copy at the drop place, the original stays.
    data = outlineDrag({last});
    ASSERT_EQ(browser->outlineValidateDrop(info(outline(), data, kCopy), node(config()->playlists()), 0), Op::Copy);
    // Accepting is given the drag, not the operation found by validating, so the copy-only mask
    // has to be passed again. With the full mask, this would be a move.
    ASSERT_TRUE(browser->outlineAcceptDrop(info(outline(), data, kCopy), node(config()->playlists()), 0));
    browser->playlistsDragEnded(Op::Copy);
    // value(0) gives an empty name for a group without children, so a failed copy shows up as a
    // mismatch instead of an index out of range.
    EXPECT_EQ(childNames(config()->playlists()).value(0), QStringLiteral("Copy of Y"));
    EXPECT_EQ(childNames(f), (QStringList{"X", "Q", "R", "Y", "P"}));

    // Songs dragged from the table onto another playlist are appended there.
    browser->selectMediaPlaylist(f);
    // Going through F first makes this a change of selection whatever was shown before. A is the
    // only song in the library, so row 0 is A.
    browser->selectMediaPlaylist(controller->mediaPlaylistAllTunes());
    data = tableDrag({0});
    ASSERT_TRUE(browser->outlineAcceptDrop(info(table, data), node(existing), -1));
    browser->mediaItemsDragEnded(Op::Copy);
    EXPECT_EQ(songsIn(existing), QStringList{"A"});
}

// The trash takes the drop itself, so no accept call is made: the browser learns of it only from
// the Delete operation when the drag ends.
TEST_F(BrowserDrops, DraggingToTheTrashDeletesAfterTheUsualConfirmation)
{
    const auto a = librarySong(QStringLiteral("A")), b = librarySong(QStringLiteral("B"));
    const auto p = playlist(QStringLiteral("P"), {a, b});
    const auto q = playlist(QStringLiteral("Q"), {a});
    // Answers each alert with its first button as soon as it appears, so no press() is needed
    // below.
    alerts->answerImmediately(0);

    // Playlists: gone, their songs stay.
    auto data = outlineDrag({q});
    browser->playlistsDragEnded(Op::Delete);
    // The node may vanish only after events have run, so the test spins until it does. A
    // comparison made straight after the drag could come too early.
    ASSERT_TRUE(spinUntil([&] { return node(q) == nullptr; }));
    // A was the song in Q and is still in the library beside B.
    EXPECT_EQ(config()->mediaItems().size(), 2);
    EXPECT_FALSE(browser->draggedPlaylistNodes().has_value());

    // Songs of a plain playlist leave the playlist only.
    browser->selectMediaPlaylist(p);
    // Row 1 of P is B, so A must be the one left.
    data = tableDrag({1});
    browser->mediaItemsDragEnded(Op::Delete);
    ASSERT_TRUE(spinUntil([&] { return songsIn(p) == QStringList{"A"}; }));
    // B is out of P but still counted: deleting from a plain playlist doesn't touch the library.
    EXPECT_EQ(config()->mediaItems().size(), 2);
}

TEST_F(BrowserDrops, TheImportQuestionsPassTheUsersAnswer)
{
    const auto q = playlist(QStringLiteral("Q"), {});
    const auto f = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), config()->playlists());
    browser->playlistTreeController()->rearrangeObjects();
    // The data is gone when this returns, while the question may still be open. The browser must
    // therefore have read the URLs by then and can't go back to the drag when the answer comes.
    const auto drop = [&](const QStringList &paths, const Playlist &onto) {
        const auto data = fileList(paths);
        return browser->outlineAcceptDrop(info(nullptr, data, kCopy), node(onto), -1);
    };

    // Cancel with the box ticked: nothing now, and no question next time.
    ASSERT_TRUE(drop({audio}, q));
    ASSERT_EQ(alerts->shown().size(), 1u);
    const pf::AlertRequest asked = alerts->shown().front().request;
    EXPECT_EQ(asked.buttons, (QStringList{"Import", "Cancel"}));
    EXPECT_TRUE(asked.showsSuppression);
    EXPECT_TRUE(asked.message.startsWith(QStringLiteral("Practyx is configured to make a copy")));
    // Button 1 is Cancel, and true ticks the suppression box. The tick is stored even though the
    // import is called off.
    ASSERT_TRUE(alerts->press(1, true));
    EXPECT_TRUE(imports.empty());
    EXPECT_TRUE(pf::UserDefaults::standardUserDefaults()->boolForKey(Browser::kSuppressDragAndDropAlertKey));
    ASSERT_TRUE(drop({audio}, q));
    EXPECT_EQ(alerts->shown().size(), 1u);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports.back().target, q);
    // A drop on the playlist's node has no row to keep, so it carries no flags, unlike the drop
    // between rows of the song table.
    EXPECT_EQ(imports.back().flags, 0u);

    // A folder: the folder question, each answer with its flags.
    for (const auto &[button, flags] : {std::pair{0, CVLMediaController::kImportFlagFolderOnly},
                                        std::pair{1, CVLMediaController::kImportFlagFoldersAndSubfolders}}) {
        SCOPED_TRACE(button);
        const size_t before = imports.size();
        ASSERT_TRUE(drop({folder}, f));
        // The suppression key is still set from the step above, yet this question appears: ticking
        // the box silences the file question only. back() is the newest alert.
        ASSERT_EQ(alerts->shown().back().request.title, QStringLiteral("Folder Import"));
        ASSERT_EQ(imports.size(), before);
        ASSERT_TRUE(alerts->press(button));
        ASSERT_EQ(imports.size(), before + 1);
        EXPECT_EQ(imports.back().flags, flags);
        EXPECT_EQ(imports.back().target, f);
    }

    // Without suppression, "Import" goes ahead.
    pf::UserDefaults::standardUserDefaults()->removeObjectForKey(Browser::kSuppressDragAndDropAlertKey);
    ASSERT_TRUE(drop({audio, text}, q));
    // Counted after the drop, while the question is open. An import that didn't wait for the
    // answer would already be in this count, and the check after the press would fail.
    const size_t before = imports.size();
    ASSERT_TRUE(alerts->press(0));
    ASSERT_EQ(imports.size(), before + 1);
    // Both files travel in one import, in the order they were dropped, after a single question.
    EXPECT_EQ(imports.back().urls, (QList<QUrl>{QUrl::fromLocalFile(audio), QUrl::fromLocalFile(text)}));
}

// Sends raw bytes through real Qt events to both views, because malformed data has to pass the
// widgets' own handling as well as the browser's checks.
TEST_F(BrowserDrops, BadFileListsAreRefusedOrImportedFileByFile)
{
    const auto q = playlist(QStringLiteral("Q"), {});
    browser->selectMediaPlaylist(q);
    // With the question silenced, an accepted list goes straight to the import service and no
    // alert has to be answered.
    pf::UserDefaults::standardUserDefaults()->setBool(true, Browser::kSuppressDragAndDropAlertKey);
    const QString fifo = QDir(files.path()).filePath(QStringLiteral("pipe.mp3"));
    // Its name ends like an audio file's, so the name alone can't rule it out. Opening a pipe for
    // reading normally blocks until something writes to it, which would hang the program.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each line names the real audio file, so only the number of lines can be the reason for
    // refusing the list.
    QByteArray many;
    for (int i = 0; i < 100'000; ++i)
        many += QUrl::fromLocalFile(audio).toEncoded() + "\r\n";
    const QByteArray audioLine = QUrl::fromLocalFile(audio).toEncoded();
    // The path starts with a slash, so section 0 is empty and section 1 is the first folder. For
    // /tmp/x/take.mp3 the machine's name becomes tmp and the rest is built from x/take.mp3.
    const QByteArray otherMachine = "file://" + QUrl::toPercentEncoding(audio.section(u'/', 1, 1)) +
                                    QUrl::fromLocalFile(u'/' + audio.section(u'/', 2)).toEncoded(QUrl::RemoveScheme);
    // The bytes are set as they are under the given type, which allows addresses that a list of
    // QUrl could not express. "taken" is the answer expected from both views.
    const struct Case {
        const char *what;
        QString type;
        QByteArray bytes;
        bool taken;
    } cases[] = {
        {"a web address", CVLPasteboardTypes::kURIList, "http://example.com/take.mp3\r\n", false},
        {"a relative address", CVLPasteboardTypes::kURIList, "take.mp3\r\n", false},
        // The audio file's first folder read as a machine's name: the rest
        // would name the same file here.
        {"another machine's file", CVLPasteboardTypes::kURIList, otherMachine, false},
        {"a device", CVLPasteboardTypes::kURIList, "file:///dev/zero\r\n", false},
        {"a pipe named like audio", CVLPasteboardTypes::kURIList, QUrl::fromLocalFile(fifo).toEncoded(), false},
        {"100,000 lines", CVLPasteboardTypes::kURIList, many, false},
        {"a name with a line break", CVLPasteboardTypes::kURIList, "file:///tmp/a%0Ab.mp3\r\n", false},
        {"a bad escape", CVLPasteboardTypes::kURIList, "file:///tmp/%zz.mp3\r\n", false},
        {"comments and the audio file", CVLPasteboardTypes::kURIList, "# from a file manager\r\n" + audioLine, true},
        {"10 MB of text", QStringLiteral("text/plain"), QByteArray(10 * 1024 * 1024, 'x'), false},
        {"garbage under the song type", CVLPasteboardTypes::kPersistentID, "\x01\x02garbage", false},
        {"garbage under the items type", CVLPasteboardTypes::kItems, QByteArray(4096, '\xff'), false},
    };
    auto *outlineView = browser->playlistOutlineView();
    // Shown before the row is measured, since the rectangle of Q's row depends on the view's
    // layout. Event positions are in the viewport's coordinates, as visualRect() is.
    browser->view()->show();
    const QPoint onQ = outlineView->visualRect(browser->playlistOutlineModel()->indexForNode(node(q))).center();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Outlives both events of both views, which only point to it.
        auto data = std::make_unique<QMimeData>();
        data->setData(k.type, k.bytes);
        // Emptied for each case, so the check at the end sees this case's imports alone.
        imports.clear();
        // A real drop event on the outline's row of Q and on the song table.
        for (QWidget *viewport : {outlineView->viewport(), table->viewport()}) {
            // Q is on display and empty, so any point inside the table will do; the outline needs
            // the point on Q's row.
            const QPoint at = viewport == table->viewport() ? QPoint(5, 2) : onQ;
            // The list keeps the drag (the window must not import what it refuses) ...
            QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            // sendEvent() returns after the handlers have run, so the event's answer can be read
            // at once.
            QApplication::sendEvent(viewport, &enter);
            EXPECT_TRUE(enter.isAccepted());
            // Accepting the event and choosing an action are separate answers: a refused list
            // gives an accepted event whose action is IgnoreAction.
            EXPECT_EQ(enter.dropAction(), k.taken ? Qt::CopyAction : Qt::IgnoreAction);
            // ... and takes the drop only when it can.
            QDropEvent event(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
            // Here acceptance itself is the answer, so a refused drop must leave the event
            // unaccepted. The added text tells which of the two views failed.
            EXPECT_EQ(event.isAccepted(), k.taken) << (viewport == table->viewport() ? "table" : "outline");
        }
        // Whatever was imported must be the audio file and nothing else; in the list with a
        // comment line, that line must not turn into a URL.
        for (const Import &i : imports)
            EXPECT_EQ(i.urls, QList<QUrl>{QUrl::fromLocalFile(audio)});
    }
    browser->view()->hide();
}
