/*
 * Builds small playlist trees in a store and checks the values that a playlist derives from its
 * type, its parent and its children. The helpers create playlists of a given type, with an
 * optional parent and ID, and songs that carry just an ID. Parents are changed from the child's
 * side and from the parent's side, and parent, depth and child count have to agree afterwards.
 * Other tests cover the ordered song list, the dictionary written for a playlist and the entry
 * read back from it. Persistent IDs are also tracked by a shared manager outside the store, so
 * tests ask for fixed, distinctive numbers and check what happens when one is taken.
 */
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLPersistentIDManager.h"
#include "QtPrinters.h"
#include "StoreRecordFixture.h"

#include <functional>
#include <gtest/gtest.h>

using namespace recordtest;

namespace {

// Without a parent the node is a root with depth 0. A requested ID is used only if it is free; a
// taken one is replaced by another.
CVLMediaPlaylistRef make(Store &store, int type, const QString &name, const CVLMediaPlaylistRef &parent = nullptr,
                         const QVariant &id = {})
{
    return CVLMediaPlaylist::createPlaylistOfType(type, name, parent, id, store.context);
}

std::shared_ptr<CVLMediaItemLocalData> songWithID(Store &store, qint64 id)
{
    auto s = store.insert<CVLMediaItemLocalData>();
    // The primitive write puts the number straight into the record, so a test can choose any ID,
    // negative ones included.
    EXPECT_OK(s->setPrimitiveValueForKey("persistentID", id));
    return s;
}

} // namespace

TEST(MediaPlaylist, TypesNamesIconsAndLeaves)
{
    struct Case {
        int type;
        const char *name, *icon;
        bool leaf, iTunes;
    };
    // Types 0 to 8 have a name and an icon; 9 and -1 lie just outside the range on either side and
    // must both fall back to "Undefined" with an empty icon name.
    const Case cases[] = {
        {0, "Playlist", "icon_tunes_playlist", true, false},
        {1, "Folder", "icon_tunes_folder", false, false},
        {2, "Group", "icon_tunes_folder", false, false},
        {3, "All Tunes", "icon_tunes_alltunes", true, false},
        {4, "All Tunes with Marks", "icon_tunes_withmarks", true, false},
        {5, "Songs", "icon_itunes_songs", true, true},
        {6, "Playlists", "icon_itunes_playlists", true, true},
        {7, "Artists", "icon_itunes_artists", true, true},
        {8, "Albums", "icon_itunes_albums", true, true},
        {9, "Undefined", "", true, false},
        {-1, "Undefined", "", true, false},
    };
    Store store;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(CVLMediaPlaylist::stringForPlaylistType(c.type), c.name);
        EXPECT_EQ(CVLMediaPlaylist::iconNameForPlaylistType(c.type), c.icon);
        // The out-of-range types have no image, and the loop moves on before a playlist of such a
        // type would be created.
        if (c.type < 0 || c.type > 8) {
            EXPECT_TRUE(CVLMediaPlaylist::iconImageForPlaylistType(c.type).isNull());
            continue;
        }
        auto p = make(store, c.type, "x");
        EXPECT_EQ(p->isLeaf().toBool(), c.leaf);
        EXPECT_EQ(p->isITunesList(), c.iTunes);
    }
    // The music-library group itself counts as a music-library list.
    auto group = make(store, 2, "Music");
    // By its type alone a group is no music-library list. It becomes one when a configuration
    // refers to it through iTunesLists, so the answer depends on that relation as well as on the
    // type.
    EXPECT_FALSE(group->isITunesList());
    auto config = store.context->insertNewObjectForEntityForName("CVLConfigData");
    EXPECT_OK(config->setObjectForKey("iTunesLists", group));
    EXPECT_TRUE(group->isITunesList());
}

TEST(MediaPlaylist, UpperCaseNameFollowsTheType)
{
    struct Case {
        int type;
        const char *setter;
        QString name, upper;
    };
    // Only type 2 changes the case. Writing nameUpperCase stores the text unchanged as the name:
    // on a group, "Mixed Case" stays the name while the upper-case reading gives "MIXED CASE".
    const Case cases[] = {
        {2, "name", "library", "LIBRARY"},
        {1, "name", "library", "library"},
        {0, "nameUpperCase", "Mixed Case", "Mixed Case"},
        {2, "nameUpperCase", "Mixed Case", "MIXED CASE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setter);
        Store store;
        auto p = make(store, c.type, "old");
        // Writing by key shows that the key reaches the same rule, also for nameUpperCase, which
        // ends up in the name.
        EXPECT_OK(p->setValueForKey(c.setter, c.name));
        EXPECT_EQ(p->name(), c.name);
        EXPECT_EQ(p->nameUpperCase(), c.upper);
    }
}

TEST(MediaPlaylist, SortOrderRuleForFoldersAndGroups)
{
    // The arguments are the order and then the type. Folders (1) and groups (2) turn 0 into 1, a
    // playlist (0) keeps 0, and an order other than 0, such as 5, passes through.
    EXPECT_EQ(CVLMediaPlaylist::sortOrderForSortOrder(0, 1), 1);
    EXPECT_EQ(CVLMediaPlaylist::sortOrderForSortOrder(0, 2), 1);
    EXPECT_EQ(CVLMediaPlaylist::sortOrderForSortOrder(0, 0), 0);
    EXPECT_EQ(CVLMediaPlaylist::sortOrderForSortOrder(5, 1), 5);

    struct Case {
        const char *what;
        int type;
        QVariant order;
        int newType;
        QVariant orderAfter;
        bool leafAfter;
    };
    const Case cases[] = {
        {"0 on a folder stores 1", 1, 0, 1, 1, false},
        {"0 on a playlist stores 0", 0, 0, 0, 0, true},
        {"a playlist with order 0 turned into a folder gets 1", 0, 0, 1, 1, false},
        {"a playlist with order 4 turned into a folder keeps 4", 0, 4, 1, 4, false},
        {"a folder turned into a playlist keeps its order", 1, 1, 0, 1, true},
        {"a group without order gets 1 at creation", 2, QVariant(), 2, 1, false},
        {"no order on a folder stores 1", 1, QVariant::fromValue(pf::Null()), 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto p = make(store, c.type, "x");
        // An invalid order means the setter is not called, so the value from creation is what gets
        // checked. A Null is a valid variant and does go through the setter, which is how the last
        // case differs from the group case.
        if (c.order.isValid())
            p->setMediaSortOrder(c.order);
        // Watching starts after the order has been written, so only announcements caused by
        // setting the type are counted.
        auto seen = Announcements::watch(p, {"mediaSortOrder", "isLeaf"});
        p->setPlaylistTypeAsEnum(c.newType);
        EXPECT_EQ(p->mediaSortOrder().toInt(), c.orderAfter.toInt());
        EXPECT_EQ(p->isLeaf().toBool(), c.leafAfter);
        if (c.newType == c.type) {
            EXPECT_EQ(seen->count("mediaSortOrder"), 0); // the same type again changes neither
            EXPECT_EQ(seen->count("isLeaf"), 0);
        }
    }
}

TEST(MediaPlaylist, DepthFollowsTheParentDownTheSubtree)
{
    Store store;
    // The tree is Playlists > A > B > C on one side and Playlists > Moved > Inner > Leaf on the
    // other. With the root at 0, C has depth 3 and so does Leaf.
    auto root = make(store, 2, "Playlists");
    auto a = make(store, 1, "A", root);
    auto b = make(store, 1, "B", a);
    auto c = make(store, 1, "C", b);
    auto moved = make(store, 1, "Moved", root);
    auto inner = make(store, 1, "Inner", moved);
    auto leaf = make(store, 0, "Leaf", inner);
    EXPECT_EQ(moved->depth().toInt(), 1);
    EXPECT_EQ(leaf->depth().toInt(), 3);
    EXPECT_EQ(root->childrenCount().toInt(), 2);

    (void)moved->setParent(c); // depth 1 -> 4
    // A node's depth is its parent's plus one. C is at 3, so Moved goes to 4, and the change has
    // to run down the subtree: Inner to 5 and Leaf to 6.
    EXPECT_EQ(moved->depth().toInt(), 4);
    EXPECT_EQ(inner->depth().toInt(), 5);
    EXPECT_EQ(leaf->depth().toInt(), 6);
    EXPECT_EQ(root->childrenCount().toInt(), 1);
    EXPECT_EQ(c->childrenCount().toInt(), 1);

    // A parent of the same depth changes no child.
    auto seen = Announcements::watch(inner, {"depth"});
    // Sibling hangs under B just as C does, so its depth is also 3 and Moved stays at 4. Inner
    // must then announce nothing.
    auto sibling = make(store, 1, "Sibling", b);
    EXPECT_OK(moved->setParent(sibling));
    EXPECT_EQ(moved->depth().toInt(), 4);
    EXPECT_EQ(seen->count("depth"), 0);

    // This time the new parent adopts the node. The old parent has to lose it in the same step, or
    // Moved would be counted under both.
    EXPECT_OK(c->addChildrenObject(moved));
    EXPECT_EQ(moved->parent(), c);
    EXPECT_EQ(c->childrenCount().toInt(), 1);
    EXPECT_EQ(sibling->childrenCount().toInt(), 0);
    // A released node has no parent left and becomes a root again, with depth 0.
    EXPECT_OK(c->removeChildrenObject(moved));
    EXPECT_EQ(moved->depth().toInt(), 0);
    EXPECT_EQ(c->childrenCount().toInt(), 0);
}

TEST(MediaPlaylist, SongsAreHeldOnceInTheirOwnOrder)
{
    Store store;
    auto p = make(store, 0, "P");
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    for (qint64 id = 1; id <= 5; ++id)
        songs.append(songWithID(store, id));
    auto ids = [&] {
        QList<qint64> out;
        for (const auto &s : p->mediaItems())
            out.append(s->primitiveValueForKey("persistentID").toLongLong());
        return out;
    };
    // The first song is given twice; the second mention is dropped and the song keeps its first
    // place.
    EXPECT_OK(p->addMediaItems({songs[0], songs[1], songs[2], songs[0]}));
    EXPECT_EQ(ids(), (QList<qint64>{1, 2, 3}));
    // The indexes are places in the finished list. Song 4 goes to 0, giving 4 1 2 3, and then song
    // 5 to 2, giving 4 1 5 2 3.
    EXPECT_OK(p->insertMediaItems({songs[3], songs[4]}, pf::IndexSet{0, 2}));
    EXPECT_EQ(ids(), (QList<qint64>{4, 1, 5, 2, 3}));
    // The target index counts after the moved songs are taken out. Without 4 and 1 the list is 5 2
    // 3, and inserting them at 2 gives 5 2 4 1 3.
    EXPECT_OK(p->moveMediaItemsObjectsAtIndexes(pf::IndexSet{0, 1}, 2));
    EXPECT_EQ(ids(), (QList<qint64>{5, 2, 4, 1, 3}));
    // Songs are removed by identity: these are the ones with IDs 5 and 2, and the rest keep their
    // order.
    EXPECT_OK(p->removeMediaItems({songs[4], songs[1]}));
    EXPECT_EQ(ids(), (QList<qint64>{4, 1, 3}));
}

TEST(MediaPlaylist, DictionaryByTypeAndReadBack)
{
    Store store;
    auto group = make(store, 2, "Playlists", nullptr, 100);
    auto folder = make(store, 1, "Folder", group, 200);
    auto empty = make(store, 1, "Empty", group, 201);
    auto playlist = make(store, 0, "Set list", folder, 300);
    auto emptyList = make(store, 0, "Nothing", group, 301);
    auto allTunes = make(store, 3, "All Tunes", nullptr, 400);
    // Second is created later but gets the lower sort index, so the order of the children read
    // back below shows whether the index is used.
    playlist->setSortIndex(2);
    playlist->setMediaSortAscending(false);
    auto second = make(store, 0, "Second", folder, 302);
    second->setSortIndex(1);
    // The negative ID checks that the sign survives the way into text and back.
    EXPECT_OK(playlist->addMediaItems({songWithID(store, -5), songWithID(store, 7)}));
    EXPECT_OK(allTunes->addMediaItems({songWithID(store, 9)}));

    const QVariantMap p = playlist->asDictionary();
    EXPECT_EQ(p.value("persistentIDAsString"), "300");
    EXPECT_EQ(p.value("parentPersistentIDAsString"), "200");
    EXPECT_EQ(p.value("mediaItems").toList(), (QVariantList{"-5", "7"}));
    EXPECT_EQ(p.value("name"), "Set list");
    // Depth is left out of the dictionary; it follows from the parent. A playlist, being a leaf,
    // writes no children either.
    EXPECT_FALSE(p.contains("depth"));
    EXPECT_FALSE(p.contains("children"));

    // Empty lists leave their key out altogether. An "All Tunes" list writes no songs even though
    // it holds one, and a node without a parent writes no parent ID.
    EXPECT_FALSE(emptyList->asDictionary().contains("mediaItems"));
    EXPECT_FALSE(empty->asDictionary().contains("children"));
    EXPECT_FALSE(allTunes->asDictionary().contains("mediaItems"));
    EXPECT_FALSE(allTunes->asDictionary().contains("parentPersistentIDAsString"));
    EXPECT_EQ(folder->asDictionary().value("children").toList().size(), 2);
    EXPECT_FALSE(folder->asDictionaryRecursive(false).contains("children"));
    EXPECT_EQ(emptyList->asDictionary().value("parentPersistentIDAsString"), "100");

    EXPECT_TRUE(CVLMediaPlaylist::validPList(p));
    // Taking out just the ID is enough to make the dictionary invalid, and reading it then gives
    // no entry at all.
    QVariantMap withoutID = p;
    withoutID.remove("persistentIDAsString");
    EXPECT_FALSE(CVLMediaPlaylist::validPList(withoutID));
    EXPECT_FALSE(CVLMediaPlaylist::entryFromDictionary(withoutID));

    // Read back as the restore reads it.
    const auto tree = CVLMediaPlaylist::entryFromDictionary(group->asDictionary());
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->playlistType, 2);
    EXPECT_EQ(tree->persistentID, 100);
    // The folder is looked up by name because the test sets no sort index on the group's children.
    const auto f =
        std::find_if(tree->children.begin(), tree->children.end(), [](auto &e) { return e.name == "Folder"; });
    ASSERT_NE(f, tree->children.end());
    ASSERT_EQ(f->children.size(), 2);
    EXPECT_EQ(f->children[0].name, "Second"); // by sortIndex
    EXPECT_EQ(f->children[1].mediaItems, (QList<qint64>{-5, 7}));
    EXPECT_FALSE(f->children[1].mediaSortAscending);
    EXPECT_TRUE(f->children[0].mediaSortAscending); // absent reads YES
    EXPECT_EQ(f->children[0].mediaSortOrder, 0u);

    // A list of type 6 can be written as a dictionary but is not read back as an entry.
    EXPECT_FALSE(CVLMediaPlaylist::entryFromDictionary(make(store, 6, "Playlists", nullptr, 500)->asDictionary()));
    // For type 3 the reader accepts songs that the writer leaves out, and an ID of "0" does not
    // stop it.
    const auto all = CVLMediaPlaylist::entryFromDictionary(
        QVariantMap{{"playlistType", 3}, {"persistentIDAsString", "0"}, {"mediaItems", QVariantList{"9"}}});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->mediaItems, QList<qint64>{9});
}

TEST(MediaPlaylist, PersistentIDsStayUniqueAndStable)
{
    Store store;
    auto first = make(store, 0, "First", nullptr, 777001);
    EXPECT_EQ(first->persistentID().toLongLong(), 777001);
    // The first playlist still holds the number, so the second has to get a different but valid
    // one.
    auto second = make(store, 0, "Second", nullptr, 777001);
    EXPECT_NE(second->persistentID().toLongLong(), 777001);
    EXPECT_TRUE(second->persistentID().isValid());

    // Saved and fetched again in another context, a playlist keeps its ID.
    auto again = store.reloaded(first);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->persistentID().toLongLong(), 777001);
    EXPECT_EQ(again->depth().toInt(), 0);
    EXPECT_EQ(again->isLeaf().toBool(), true);

    // Deleting gives the ID back.
    auto registry = CVLPersistentIDManager::sharedPersistentIDManager();
    // The ID is read before the deletion, because the record is not to be relied on afterwards. No
    // save follows: deleting alone has to free the number.
    const QVariant id = second->persistentID();
    store.context->deleteObject(second);
    EXPECT_FALSE(registry->persistentIDInUse(id, CVLMediaPlaylist::kPersistentIDDomain));
}

TEST(MediaPlaylist, AFetchedDuplicateOrMissingIDGetsAFreshOne)
{
    Store store;
    auto holder = make(store, 0, "Holder", nullptr, 888001);
    auto other = make(store, 0, "Other", nullptr, 888002);
    auto none = make(store, 0, "None", nullptr, 888003);
    // Written behind the registry's back, as an older store might hold them.
    EXPECT_OK(other->setPrimitiveValueForKey("persistentID", 888001));
    EXPECT_OK(none->setPrimitiveValueForKey("persistentID", QVariant()));
    // Reloading saves the record and fetches it in another context. Holder still owns 888001, so
    // the fetched record has to come up with another ID.
    auto otherAgain = store.reloaded(other);
    ASSERT_TRUE(otherAgain);
    EXPECT_NE(otherAgain->persistentID().toLongLong(), 888001);
    auto noneAgain = store.reloaded(none);
    ASSERT_TRUE(noneAgain);
    EXPECT_TRUE(noneAgain->persistentID().isValid());
    EXPECT_NE(noneAgain->persistentID().toLongLong(), 0);
}

namespace {

// Notes the node's depth each time its parent is announced as changed.
class DepthAtParentChange : public pf::Object {
public:
    // The depth is read inside the callback, so a depth that is only updated after the
    // announcement would be caught as stale. The cast holds because this observer is only
    // registered on playlists.
    void observeValueForKeyPath(const QString &, pf::Object *object, const QVariantMap &, void *) override
    {
        depths.append(static_cast<CVLMediaPlaylist *>(object)->depth().toInt());
    }
    // One move may announce the parent more than once, so each reading is kept and not just the
    // last.
    QList<int> depths;
};

} // namespace

TEST(MediaPlaylist, ObserversOfTheParentSeeTheNewDepth)
{
    struct Case {
        const char *what;
        std::function<void(const std::shared_ptr<CVLMediaPlaylist> &moved,
                           const std::shared_ptr<CVLMediaPlaylist> &root,
                           const std::shared_ptr<CVLMediaPlaylist> &folder)>
            move;
        int depth;
    };
    // The node starts at depth 1 under the root. Folder is also at 1, so moving below it gives 2,
    // and being released gives 0.
    const Case cases[] = {
        {"the node takes a new parent", [](auto &moved, auto &, auto &folder) { EXPECT_OK(moved->setParent(folder)); },
         2},
        {"a folder adopts the node",
         [](auto &moved, auto &, auto &folder) { EXPECT_OK(folder->addChildrenObject(moved)); }, 2},
        {"its parent lets it go", [](auto &moved, auto &root, auto &) { EXPECT_OK(root->removeChildrenObject(moved)); },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto root = make(store, 2, "Playlists");
        auto folder = make(store, 1, "Folder", root);
        auto moved = make(store, 0, "Moved", root);
        auto observer = std::make_shared<DepthAtParentChange>();
        EXPECT_OK(moved->addObserver(observer.get(), "parent"));
        c.move(moved, root, folder);
        // The observer was registered by raw pointer and is destroyed at the end of this turn, so
        // it has to be taken off first.
        moved->removeObserver(observer.get(), "parent");
        // Without this check, a move that announces nothing would pass, since the loop below would
        // have no depth to compare.
        EXPECT_FALSE(observer->depths.isEmpty());
        for (int depth : observer->depths)
            EXPECT_EQ(depth, c.depth);
    }
}

TEST(MediaPlaylist, LettingGoOfAnotherNodesChildChangesNothing)
{
    Store store;
    auto root = make(store, 2, "Playlists");
    auto folder = make(store, 1, "Folder", root);
    auto inner = make(store, 0, "Inner", folder);
    // Inner belongs to Folder, not to the root. The call still reports success, but parent and
    // depth must stay as they are.
    EXPECT_OK(root->removeChildrenObject(inner));
    EXPECT_EQ(inner->parent(), folder);
    EXPECT_EQ(inner->depth().toInt(), 2);
}
