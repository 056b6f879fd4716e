// A backup's playlist tree: which playlists and folders come out, their
// order, All Tunes, the counts the restore window shows, collecting the songs
// of chosen nodes, and the node icons.
#include "PractyxCloudBackupPlaylist.h"

#include "CVLMediaPlaylist.h"
#include "Object.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {
namespace cloudbackupplaylisttest {

using Node = PractyxCloudBackupPlaylistRef;

// Songs with IDs 1…n, each once.
QList<PractyxCloudBackupItemRef> songs(int n)
{
    // IDs are decimal strings starting at 1, so items[i] carries ID i + 1. The tests below lean on
    // that offset: a playlist naming "2" is expected to hold items[1].
    QList<PractyxCloudBackupItemRef> list;
    for (int i = 1; i <= n; ++i)
        list.append(PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(
            {{"persistentIDAsString", QString::number(i)}, {"title", QString("Song %1").arg(i)}}));
    return list;
}

// The songs of a playlist are given by ID string only. They are matched against the list of backup
// songs passed in beside the dictionary, so an ID such as "9" can point at nothing.
QVariantMap playlist(const QString &id, const QVariantList &mediaItems, quint64 sortIndex = 0, int type = 0)
{
    return {{"name", "P" + id},
            {"playlistType", type},
            {"persistentIDAsString", id},
            {"sortIndex", sortIndex},
            {"mediaItems", mediaItems}};
}

// Children are nested as whole dictionaries rather than by ID, so a tree is written from the
// inside out. Type 1 is a folder; a row below passes 2 to get a group.
QVariantMap folder(const QString &id, const QVariantList &children, quint64 sortIndex = 0, int type = 1)
{
    return {{"name", "F" + id},
            {"playlistType", type},
            {"persistentIDAsString", id},
            {"sortIndex", sortIndex},
            {"children", children}};
}

// Names carry the ID behind a P or F, so one list comparison checks which nodes came out and in
// which order.
QStringList names(const QList<Node> &nodes)
{
    QStringList list;
    for (const Node &node : nodes)
        list.append(node->name());
    return list;
}

// A dictionary that makes no node gives a null reference. A playlist or folder is dropped when
// nothing of the backup is left in it, and a folder is judged by what remains of its children, at
// whatever level the playlist lies.
TEST(CloudBackupPlaylist, WhichDictionariesMakeNodes)
{
    const auto items = songs(3);
    QVariantMap noID = playlist("100", {"1"});
    noID.remove("persistentIDAsString");
    // The key stays present but holds null, which is a different input from the removed ID above.
    // Both must be refused.
    QVariantMap noType = playlist("100", {"1"});
    noType.insert("playlistType", pf::nullVariant());
    struct Row {
        const char *what;
        QVariantMap dictionary;
        bool made;
    } rows[] = {
        {"a playlist with a song of the backup", playlist("100", {"9", "2"}), true},
        {"no persistent ID", noID, false},
        {"a null type", noType, false},
        {"no songs at all", playlist("100", {}), false},
        {"only songs not in the backup", playlist("100", {"7", "8"}), false},
        {"songs not a list", QVariantMap{{"playlistType", 0}, {"persistentIDAsString", "5"}, {"mediaItems", "1"}},
         false},
        {"a music-library view", playlist("100", {"1"}, 0, 7), false},
        {"a type past the known ones", QVariantMap{{"playlistType", 12}, {"persistentIDAsString", "5"}}, true},
        {"a folder of empty playlists", folder("200", {playlist("101", {"8"}), playlist("102", {})}), false},
        {"a folder without children", folder("200", {}), false},
        {"a group holding a folder holding a playlist", folder("300", {folder("301", {playlist("302", {"3"})})}, 0, 2),
         true},
    };
    // Type 12 makes a node with neither songs nor children, so the rule against empty nodes must
    // not be applied to types the reader doesn't know.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PractyxCloudBackupPlaylist::playlistFromDictionary(row.dictionary, nullptr, items) != nullptr,
                  row.made);
    }
    // Song "9" is not among the three songs and is skipped. "2" and "1" become items[1] and
    // items[0], so two entries remain and the playlist's order wins over the backup's.
    const Node p = PractyxCloudBackupPlaylist::playlistFromDictionary(playlist("100", {"9", "2", "1"}), nullptr, items);
    // This has to be an assertion that stops the test, because the next lines index into the list.
    ASSERT_EQ(p->backupItems().size(), 2);
    EXPECT_EQ(p->backupItems()[0], items[1]) << "the backup's own entries, in the playlist's order";
    EXPECT_EQ(p->backupItems()[1], items[0]);
    EXPECT_TRUE(p->backupItemsSortAscending()) << "a playlist's default";
    EXPECT_EQ(p->backupItemsSortOrder(), 0);
    EXPECT_EQ(p->dict().value("name"), QVariant("P100"));
}

TEST(CloudBackupPlaylist, TopLevelOrderAndAllTunes)
{
    const auto items = songs(4);
    // The stored positions are 2, 0 and 1, out of list order on purpose. Sorting gives P100, F200,
    // P102; All Tunes then goes in front with index 0, so the others end up renumbered 1 to 3
    // instead of keeping 0 to 2. Inside the folder, positions 5 and 1 put P202 before P201.
    QVariantMap backup{
        {"playlists", QVariantList{playlist("102", {"3"}, 2), playlist("100", {"1"}, 0),
                                   folder("200", {playlist("201", {"4"}, 5), playlist("202", {"2"}, 1)}, 1)}}};
    const QList<Node> top = PractyxCloudBackupPlaylist::playlistsFromConfigDictionary(backup, items);
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(names(top), QStringList({"All Tunes", "P100", "F200", "P102"}));
    EXPECT_EQ(top[0]->sortIndex(), 0u);
    EXPECT_EQ(top[1]->sortIndex(), 1u);
    EXPECT_EQ(top[2]->sortIndex(), 2u);
    EXPECT_EQ(top[3]->sortIndex(), 3u);
    EXPECT_EQ(names(top[2]->children()), QStringList({"P202", "P201"})) << "children by position";
    // A child links back to the folder holding it, while a top-level node has no parent. All Tunes
    // does not act as the parent of the nodes after it.
    EXPECT_EQ(top[2]->children()[0]->parent(), top[2]);
    EXPECT_FALSE(top[1]->parent());

    const Node allTunes = top[0];
    EXPECT_EQ(allTunes->playlistType(), 3);
    EXPECT_EQ(allTunes->persistentID(), 0);
    // All Tunes takes the whole song list in backup order, regardless of which playlists name the
    // songs.
    EXPECT_EQ(allTunes->backupItems(), items);
    EXPECT_FALSE(allTunes->backupItemsSortAscending()) << "All Tunes' own defaults";
    EXPECT_EQ(allTunes->backupItemsSortOrder(), 4);
    // These two settings sit in the backup's own dictionary, not in a playlist entry. When present
    // they replace the defaults of descending and sort order 4.
    backup.insert("allTunesMediaSortAscending", true);
    backup.insert("allTunesMediaSortOrder", 2);
    const Node sorted = PractyxCloudBackupPlaylist::allTunesPlaylistFromConfigDictionary(backup, items);
    EXPECT_TRUE(sorted->backupItemsSortAscending());
    EXPECT_EQ(sorted->backupItemsSortOrder(), 2);

    // One malformed element discards the complete list, including the valid P100 next to it. All
    // Tunes still comes out, since it is built from the songs and needs no entry in the list.
    struct Row {
        const char *what;
        QVariant playlists;
    } alone[] = {
        {"one element without an ID", QVariantList{playlist("100", {"1"}), QVariantMap{{"playlistType", 0}}}},
        {"one element not a dictionary", QVariantList{playlist("100", {"1"}), "text"}},
        {"no list", QVariantMap{{"a", 1}}},
        {"none", QVariant()},
    };
    for (const Row &row : alone) {
        SCOPED_TRACE(row.what);
        const auto list =
            PractyxCloudBackupPlaylist::playlistsFromConfigDictionary({{"playlists", row.playlists}}, items);
        EXPECT_EQ(names(list), QStringList({"All Tunes"}));
    }
}

TEST(CloudBackupPlaylist, CountsAndTheirInvalidation)
{
    const auto items = songs(4);
    // Types 2 and 1 both count as restorable, so songs 1 and 2 are complete and songs 3 and 4 are
    // not.
    items[0]->setRestorationType(2);
    items[1]->setRestorationType(1);
    // items[2] and items[3] cannot be restored.
    const Node f = PractyxCloudBackupPlaylist::playlistFromDictionary(
        folder("200", {playlist("201", {"3", "4"}), playlist("202", {"1", "2"}),
                       folder("210", {playlist("211", {"1", "3"}), playlist("212", {"2"})})}),
        nullptr, items);
    ASSERT_TRUE(f);
    // A folder counts playlists at any depth and leaves the inner folder itself out: P201, P202,
    // P211 and P212 make 4. Incomplete are those with at least one song that cannot be restored,
    // here P201 (songs 3 and 4) and P211 (song 3), so 2.
    EXPECT_EQ(f->itemsCount(), 4u) << "two playlists, and the two of the inner folder";
    EXPECT_EQ(f->incompleteItemsCount(), 2u);
    // For a playlist the same two methods count songs instead of playlists.
    EXPECT_EQ(f->children()[0]->itemsCount(), 2u);
    EXPECT_EQ(f->children()[0]->incompleteItemsCount(), 2u);

    // Changing a song does not reach the nodes that counted it, so whoever changes restoration
    // types must clear the counts afterwards. Once cleared, P211 is complete and only P201, still
    // lacking song 4, remains.
    items[2]->setRestorationType(2);
    EXPECT_EQ(f->incompleteItemsCount(), 2u) << "counted once until invalidated";
    f->setItemsCounted(false);
    EXPECT_FALSE(f->children()[2]->children()[0]->itemsCounted()) << "the whole subtree";
    EXPECT_EQ(f->incompleteItemsCount(), 1u);

    // Songs 9 and 8 are unknown to the backup, so P301 holds just song 4 and is incomplete because
    // of that one. P302 is complete, which gives 1 of 2.
    const Node twoOfThem = PractyxCloudBackupPlaylist::playlistFromDictionary(
        folder("300", {playlist("301", {"9", "4", "8"}), playlist("302", {"1", "2"})}), nullptr, items);
    EXPECT_EQ(twoOfThem->itemsCount(), 2u);
    EXPECT_EQ(twoOfThem->incompleteItemsCount(), 1u);
}

TEST(CloudBackupPlaylist, CollectingSongs)
{
    const auto items = songs(4);
    // P101 has type 4. It still becomes a node although no songs are collected from it, so the
    // node's existence and its share in the collection are separate matters.
    const QVariantMap backup{{"playlists", QVariantList{playlist("100", {"4", "1"}), playlist("101", {"2"}, 1, 4),
                                                        folder("200", {playlist("201", {"3", "4"})}, 2)}}};
    const auto top = PractyxCloudBackupPlaylist::playlistsFromConfigDictionary(backup, items);
    ASSERT_EQ(names(top), QStringList({"All Tunes", "P100", "P101", "F200"}));
    // Nodes are taken in the order given, and a song already collected is not added again. P100
    // gives songs 4 and 1, then All Tunes adds only 2 and 3.
    EXPECT_EQ(PractyxCloudBackupPlaylist::backupItemsFromPlaylists({top[1], top[0]}),
              (QList<PractyxCloudBackupItemRef>{items[3], items[0], items[1], items[2]}));
    EXPECT_EQ(PractyxCloudBackupPlaylist::backupItemsFromPlaylists({top[0], top[1]}), items) << "in All Tunes order";
    EXPECT_TRUE(PractyxCloudBackupPlaylist::backupItemsFromPlaylists({top[2]}).isEmpty())
        << "All Tunes with Marks gives nothing";
    // A folder stands for the songs of its children, in the child playlist's order.
    EXPECT_EQ(PractyxCloudBackupPlaylist::backupItemsFromPlaylists({top[3]}),
              (QList<PractyxCloudBackupItemRef>{items[2], items[3]}));
}

TEST(CloudBackupPlaylist, DeepFoldersAreCutAtTheDepthLimit)
{
    const auto items = songs(1);
    // Folders nested n deep with one playlist at the bottom.
    const auto nested = [](int n) {
        // The tree is wrapped from the bottom up. Folder IDs count from 2000, so none repeats and
        // none equals the playlist's 1000.
        QVariantMap node = playlist("1000", {"1"});
        for (int i = 0; i < n; ++i)
            node = folder(QString::number(2000 + i), {node});
        return node;
    };
    // With exactly kMaximumDepth folders the playlist at the bottom is still read; one more folder
    // loses it. The two checks pin both sides of the limit.
    EXPECT_TRUE(PractyxCloudBackupPlaylist::playlistFromDictionary(nested(PractyxCloudBackupPlaylist::kMaximumDepth),
                                                                   nullptr, items));
    EXPECT_FALSE(PractyxCloudBackupPlaylist::playlistFromDictionary(
        nested(PractyxCloudBackupPlaylist::kMaximumDepth + 1), nullptr, items))
        << "the playlist lies too deep, so every folder above it is empty";
    // Reading must stop at the limit and not follow all 10000 levels, since a recursion bounded
    // only by the input could exhaust the stack.
    EXPECT_FALSE(PractyxCloudBackupPlaylist::playlistFromDictionary(nested(10000), nullptr, items));
}

TEST(CloudBackupPlaylist, LeavesAndIcons)
{
    // Being a leaf and having an icon are independent: type 2 has neither, while 9 and -1 are
    // leaves without an icon. Types outside the known range therefore count as leaves.
    struct Row {
        int type;
        bool leaf;
        bool icon;
    } rows[] = {{0, true, true},  {1, false, true}, {2, false, false}, {3, true, true},  {4, true, true},
                {5, false, true}, {8, false, true}, {9, true, false},  {-1, true, false}};
    CVLImageForPractyxCloudBackupPlaylist transformer;
    EXPECT_FALSE(transformer.allowsReverseTransformation());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        const Node node = PractyxCloudBackupPlaylist::create(row.type, 1, "n");
        EXPECT_EQ(node->isLeaf(), row.leaf);
        // The transformer works on variants, so the node reference is wrapped first. "No icon" is
        // reported as an invalid variant, and so is a value that holds no node.
        const QVariant image = transformer.transformedValue(QVariant::fromValue(node));
        EXPECT_EQ(image.isValid(), row.icon);
        if (row.type == 1) {
            EXPECT_EQ(image.value<QImage>(), CVLMediaPlaylist::iconImageForPlaylistType(1)) << "the folder icon";
        }
    }
    EXPECT_FALSE(transformer.transformedValue(QVariant("not a node")).isValid());
    // Equality goes by the persistent ID: 7 and 7 are equal although type and name differ.
    EXPECT_TRUE(PractyxCloudBackupPlaylist::create(0, 7, "a")->isEqual(*PractyxCloudBackupPlaylist::create(1, 7, "b")));
}

} // namespace cloudbackupplaylisttest
} // namespace
