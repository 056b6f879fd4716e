// The playlist tree: where new nodes land, find-or-create, duplicates, ID and
// name paths (also after deletes), lookups by ID, the listings and ancestry.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"

using namespace librarytest;
using Playlist = CVLMediaController::Playlist;

// Builds one small tree that the tests share as a starting point. GoogleTest makes a new fixture
// object for each test, so nodes that one test adds or deletes do not reach the next. The members
// keep direct handles to the nodes, letting tests compare results by identity rather than by name.
class LibraryPlaylists : public LibraryFixture {
protected:
    void SetUp() override
    {
        open();
        c = config();
        // playlists group: top (0), F (1) { P1 }, E (2) {}, G (3) { H { P2 } }
        top = make(0, "top", nullptr, 0);
        // Parents are made before their children because make() takes the parent node itself. The
        // last argument orders siblings: top, F, E and G carry 0 to 3 within the group, and the
        // listing tests depend on exactly that order.
        folderF = make(1, "F", nullptr, 1);
        p1 = make(0, "P1", folderF, 1);
        emptyE = make(1, "E", nullptr, 2);
        folderG = make(1, "G", nullptr, 3);
        folderH = make(1, "H", folderG, 1);
        p2 = make(0, "P2", folderH, 1);
    }
    Playlist make(int type, const char *name, const Playlist &parent, qint64 sortIndex)
    {
        auto node =
            controller->doMediaPlaylistCreate(type, QString::fromLatin1(name), parent, QVariant(), sortIndex, c);
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and do not
        // compile in a function that returns one. A failed creation is reported under the node's
        // name and null is handed on.
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    // The song starts in the main context with a title only. It belongs to no configuration and no
    // playlist until a test adds it.
    std::shared_ptr<CVLMediaItemLocalData> song(const QString &title)
    {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(title);
        return s;
    }
    static QStringList names(const QList<Playlist> &list)
    {
        QStringList out;
        for (const auto &p : list)
            out << p->name();
        return out;
    }

    std::shared_ptr<CVLConfigData> c;
    Playlist top, folderF, p1, emptyE, folderG, folderH, p2;
};

TEST_F(LibraryPlaylists, NewNodesLandWhereTheRulesSay)
{
    struct Row {
        const char *what;
        int type;
        Playlist parent;
        Playlist expectedParent; // none with `refused`
        bool refused;
    };
    // A requested parent that cannot hold the node is replaced by a place near it. P1 is a
    // playlist, so a node asked for under P1 becomes its sibling in F. The rows run one after
    // another on the same tree and their nodes stay, so several siblings called "new" must be
    // accepted.
    const Row rows[] = {
        {"no parent", 0, nullptr, c->playlists(), false},
        {"a folder", 0, folderF, folderF, false},
        {"next to a playlist in a folder", 0, p1, folderF, false},
        {"next to a playlist in the group", 1, top, c->playlists(), false},
        {"the library group", 0, c->tunes(), c->playlists(), false},
        {"next to All Tunes", 0, c->mediaPlaylistAllTunesOfType(3), c->playlists(), false},
        {"next to a music-library view", 0, c->mediaPlaylistITunesOfType(5), c->iTunesLists(), false},
        {"a built-in list type under a folder", 3, folderF, folderF, false},
        {"a group", 2, folderF, nullptr, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto node = controller->doMediaPlaylistCreate(row.type, QStringLiteral("new"), row.parent, QVariant(),
                                                            CVLMediaPlaylist::kSortIndexLast, c);
        if (row.refused) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent(), row.expectedParent);
        // The type is checked as well as the place: moving a node to another parent must not
        // change what was asked for, including type 3 inside an ordinary folder.
        EXPECT_EQ(node->playlistTypeAsEnum(), row.type);
    }
}

TEST_F(LibraryPlaylists, FindOrCreateAndDuplicate)
{
    // A match needs the same parent, name and type. Type 0 with "P1" in F returns the existing
    // node, while the next call with type 1 finds no match and creates a folder beside it.
    EXPECT_EQ(controller->mediaPlaylistFindOrCreatePlaylistType(0, QStringLiteral("P1"), folderF), p1);
    const auto folderNamedP1 = controller->mediaPlaylistFindOrCreatePlaylistType(1, QStringLiteral("P1"), folderF);
    ASSERT_NE(folderNamedP1, nullptr);
    EXPECT_NE(folderNamedP1, p1) << "another type makes a second node of that name";
    EXPECT_EQ(folderNamedP1->parent(), folderF);
    // Nothing in F matches type 5, and this function does not create a node of that type, so the
    // result is null.
    EXPECT_EQ(controller->mediaPlaylistFindOrCreatePlaylistType(5, QStringLiteral("x"), folderF), nullptr);
    // Starting from -1 makes it visible that a failed lookup leaves the output argument untouched.
    int type = -1;
    EXPECT_EQ(CVLMediaController::mediaPlaylistWithParent(folderF, QStringLiteral("p1"), &type), nullptr) << "exact";
    EXPECT_EQ(type, -1);
    const auto loose = controller->mediaPlaylistFindOrCreatePlaylistType(0, QStringLiteral("Loose"), nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->parent(), c->playlists());

    const auto allTunes = c->mediaPlaylistAllTunesOfType(3);
    for (const char *title : {"one", "two", "three"})
        controller->addMediaItemLocalDataToMediaItems(song(QString::fromLatin1(title)));
    // The source has type 3 but the copy is an ordinary playlist of type 0. With no parent given
    // it goes into the playlists group, and it lists the same songs in the same order.
    const auto copy = controller->mediaPlaylistCreateDuplicate(allTunes, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), QStringLiteral("Copy of All Tunes"));
    EXPECT_EQ(copy->playlistTypeAsEnum(), 0);
    EXPECT_EQ(copy->parent(), c->playlists());
    EXPECT_EQ(copy->mediaItems(), allTunes->mediaItems());
    EXPECT_EQ(copy->mediaItems().size(), 3);
    // Folders cannot be duplicated this way, and neither can the type 5 list in the next check;
    // both give null.
    EXPECT_EQ(controller->mediaPlaylistCreateDuplicate(folderF, nullptr), nullptr);
    EXPECT_EQ(controller->mediaPlaylistCreateDuplicate(c->mediaPlaylistITunesOfType(5), nullptr), nullptr);
}

TEST_F(LibraryPlaylists, PathsResolveToTheDeepestNodeThatStillExists)
{
    const QString idPath = controller->mediaPlaylistIDPath(p1);
    const QStringList parts = idPath.split(QLatin1Char('/'));
    // The path holds one ID for each level, from the playlists group through F to P1, so three
    // parts are expected.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts.first().toLongLong(), c->playlists()->persistentID().toLongLong());
    EXPECT_EQ(parts.last().toLongLong(), p1->persistentID().toLongLong());
    EXPECT_EQ(controller->mediaPlaylistFromIDPath(idPath), p1);
    EXPECT_EQ(controller->mediaPlaylistPath(p1), QStringLiteral("Practyx Playlists/F/P1"));
    // With true as the second argument the group's name is left out in front of other names. The
    // next check shows the exception: when the group itself is the node, its name stays, so the
    // path is not empty.
    EXPECT_EQ(CVLMediaController::doMediaPlaylistPath(p1, true), QStringLiteral("F/P1"));
    EXPECT_EQ(CVLMediaController::doMediaPlaylistPath(c->playlists(), true), QStringLiteral("Practyx Playlists"));
    // Names are not escaped.
    const auto slashed = make(0, "A/B", folderF, 5);
    // A node B in a folder A below F would give the same text, so a name path cannot be split back
    // into nodes with certainty. The ID path does not have this ambiguity.
    EXPECT_EQ(CVLMediaController::doMediaPlaylistPath(slashed, true), QStringLiteral("F/A/B"));

    main()->deleteObject(p1);
    main()->processPendingChanges();
    // The path still ends in P1's ID. Resolving follows the IDs from the group downwards and stops
    // at the last one that still has a node, here F.
    EXPECT_EQ(controller->mediaPlaylistFromIDPath(idPath), folderF);
    // This path is taken while P2 still exists. Once G is deleted, the first step below the group
    // fails, so the result is the group even though two more IDs follow.
    const QString deepPath = controller->mediaPlaylistIDPath(p2);
    main()->deleteObject(folderG); // takes H and P2 along
    main()->processPendingChanges();
    EXPECT_EQ(controller->mediaPlaylistFromIDPath(deepPath), c->playlists());
    // The second part is F's valid ID, but an unknown first part gives null: there has to be a
    // starting node before a partial result is possible.
    EXPECT_EQ(controller->mediaPlaylistFromIDPath(QStringLiteral("12345/") + parts[1]), nullptr);
    EXPECT_EQ(controller->mediaPlaylistFromIDPath(QString()), nullptr);
}

TEST_F(LibraryPlaylists, LookupByPersistentID)
{
    const QVariant id = p2->persistentID();
    EXPECT_EQ(controller->mediaPlaylistForPersistentID(id), p2);
    // The same ID can be passed in its signed or its unsigned form, and both must lead to the same
    // node.
    EXPECT_EQ(controller->mediaPlaylistForPersistentID(CVLPersistentIDManager::unsignedPersistentID(id)), p2);
    EXPECT_EQ(controller->mediaPlaylistForPersistentID(QVariant()), nullptr);
    EXPECT_EQ(controller->mediaPlaylistForPersistentID(qint64(1)), nullptr);
    // Another context finds its own instance of the same node once it is saved.
    controller->saveContextSync();
    const auto other = controller->createPrivateManagedObjectContext();
    Playlist found;
    // performAndWait returns after the block has run, so found is set before it is checked on the
    // next line.
    other->performAndWait([&] { found = controller->doMediaPlaylistForPersistentID(id, other); });
    ASSERT_NE(found, nullptr);
    // Each context has its own object for a stored node. The pointers differ while the object IDs
    // agree, so comparisons across contexts must use objectID().
    EXPECT_NE(found, p2);
    EXPECT_EQ(found->objectID(), p2->objectID());
}

TEST_F(LibraryPlaylists, ListingsAreDepthFirstWithFoldersBeforeTheirContents)
{
    EXPECT_EQ(names(controller->allMediaPlaylistsAndFolders()),
              (QStringList{"Practyx Playlists", "top", "F", "P1", "E", "G", "H", "P2"}));
    EXPECT_EQ(names(controller->allMediaFolders()), (QStringList{"Practyx Playlists", "F", "E", "G", "H"}));
    // A folder is listed here only if there is a playlist somewhere below it. G holds just H, but
    // H holds P2, so both stay; the empty folder E is dropped, and so is the group itself.
    EXPECT_EQ(names(controller->allMediaPlaylists()), (QStringList{"top", "F", "P1", "G", "H", "P2"}));
    // The final false reverses the siblings at each level, not the finished list. G now comes
    // before E, F and top, yet H and P2 still follow G. The starting node is not part of the
    // result.
    EXPECT_EQ(names(controller->doAllMediaPlaylistsAndFoldersFromParent(c->playlists(), true, true, true, false)),
              (QStringList{"G", "H", "P2", "E", "F", "P1", "top"}));
    // The name test ignores case and matches anywhere, so "p" finds "top". Folders that do not
    // match are still searched: P1 is found below F, and P2 below G and H.
    EXPECT_EQ(names(controller->allMediaPlaylistsAndFoldersMatchingName(QStringLiteral("p"))),
              (QStringList{"Practyx Playlists", "top", "P1", "P2"}));
    EXPECT_TRUE(controller->doAllMediaPlaylistsAndFoldersFromParent(emptyE, true, true, true, true).isEmpty());
}

TEST_F(LibraryPlaylists, AncestryAndDescent)
{
    EXPECT_TRUE(CVLMediaController::mediaPlaylistHasParent(p2, folderG));
    EXPECT_TRUE(CVLMediaController::mediaPlaylistHasParent(p2, nullptr));
    // mediaPlaylistHasParent looks at ancestors at any depth but does not count the node itself. A
    // null parent counts as an ancestor of an existing node, whereas a null node has none.
    EXPECT_FALSE(CVLMediaController::mediaPlaylistHasParent(p2, p2));
    EXPECT_FALSE(CVLMediaController::mediaPlaylistHasParent(nullptr, folderG));
    EXPECT_FALSE(CVLMediaController::mediaPlaylistHasParent(p1, folderG));
    EXPECT_TRUE(CVLMediaController::mediaPlaylistIsDescendantOfPlaylist(p2, folderG));
    // Unlike the parent check, this one counts a node as its own descendant. Swapping one check
    // for the other changes the answer exactly when both arguments are the same node.
    EXPECT_TRUE(CVLMediaController::mediaPlaylistIsDescendantOfPlaylist(folderF, folderF));
    EXPECT_FALSE(CVLMediaController::mediaPlaylistIsDescendantOfPlaylist(folderF, p1));
}

TEST_F(LibraryPlaylists, SongsJoinTheLibraryListsOnceAndFindTheirPlaylist)
{
    const auto allTunes = c->mediaPlaylistAllTunesOfType(3);
    const auto before = c->mediaItems().size();
    const auto s = song(QStringLiteral("new"));
    controller->addMediaItemLocalDataToMediaItems(s);
    // The repeated call must change nothing: the configuration grows by one, not two, and All
    // Tunes holds the song once.
    controller->addMediaItemLocalDataToMediaItems(s);
    EXPECT_EQ(c->mediaItems().size(), before + 1);
    EXPECT_EQ(c->mediaItems().last(), s);
    EXPECT_EQ(allTunes->mediaItems().last(), s);
    EXPECT_EQ(allTunes->mediaItems().count(s), 1);

    ASSERT_TRUE(p2->addMediaItems({s}).ok());
    EXPECT_EQ(controller->mediaPlaylistForMILD(s, folderG), p2);
    // The song is in All Tunes and P2, and neither lies below F. The call then falls back to one
    // of the song's lists instead of returning null, and the test leaves open which one.
    const auto fallback = controller->mediaPlaylistForMILD(s, folderF);
    EXPECT_TRUE(fallback == allTunes || fallback == p2) << "none below F and none without parent: any of its lists";
}
