/*
 * Exercises a CVLTreeController over a small store of playlists and checks that display order and
 * stored sortIndex values stay in step as nodes are inserted, moved, removed or sorted anew. A
 * typical test builds playlists through TreeStore, calls start() to give the controller its root
 * predicate and context, attaches Writes, then makes a change. TreeStore reads back names and
 * stored indexes below a path, while Writes tells which objects were written, so a redundant write
 * shows even when the final order is right. Index paths begin at the root rows: {0} is the group
 * and {0, 1} its second child.
 */
#include "CVLMediaPlaylist.h"
#include "CVLTreeController.h"
#include "CVLTreeModel.h"
#include "QtPrinters.h"
#include "StoreRecordFixture.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

using recordtest::Announcements;
using recordtest::Store;

namespace treecontrollertest {

// A group holding folders, each holding playlists, as the outline shows them.
class TreeStore {
public:
    TreeStore()
    {
        // Having no parent makes the group match the root predicate set in start(), and index 0
        // puts it at path {0}, which the tests rely on.
        group = make(CVLMediaPlaylistTypeGroup, QStringLiteral("G"), nullptr, 0);
        tree = std::make_shared<CVLTreeController>();
        tree->setEntityName(CVLMediaPlaylist::kEntityName);
        tree->setLeafKeyPath(QStringLiteral("isLeaf"));
        // Renumbering needs both this switch and a sortIndex descriptor; tests turn it off by
        // changing either one.
        tree->setShouldSetSortIndex(true);
        tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("sortIndex"), true)});
    }
    CVLMediaPlaylistRef make(int type, const QString &name, const CVLMediaPlaylistRef &parent, qint64 sortIndex)
    {
        return CVLMediaPlaylist::createPlaylistOfType(type, name, parent, {}, sortIndex, store.context);
    }
    // Call this once the initial playlists exist. The predicate limits the roots to playlists
    // without a parent, and it is set before the context so that the controller already knows its
    // roots when it gets the context.
    void start()
    {
        tree->setFetchPredicate(*pf::Predicate::predicateWithFormat(QStringLiteral("parent == nil")));
        tree->setManagedObjectContext(store.context);
    }
    // Names in display order below the node at the path.
    QStringList namesAt(const CVLIndexPath &path) const
    {
        QStringList names;
        for (const auto &n : tree->arrangedObjects()->descendantNodeAtIndexPath(path)->childNodes())
            names << std::static_pointer_cast<CVLMediaPlaylist>(n->representedObject())->name();
        return names;
    }
    // Reads the stored values in display order, so position i here belongs to the name at position
    // i in namesAt(). A dense ascending numbering reads 0, 1, 2 and so on.
    QList<qint64> indexesAt(const CVLIndexPath &path) const
    {
        QList<qint64> values;
        for (const auto &n : tree->arrangedObjects()->descendantNodeAtIndexPath(path)->childNodes())
            values << n->representedObject()->valueForKey(QStringLiteral("sortIndex"))->toLongLong();
        return values;
    }
    // Moves take a node as source but a path as target, so tests resolve the source through this
    // before anything shifts.
    CVLTreeNodeRef node(const CVLIndexPath &path) const
    {
        return tree->arrangedObjects()->descendantNodeAtIndexPath(path)->sharedNode();
    }

    // Declared first and therefore destroyed last, after the tree and group handles that refer to
    // its objects.
    Store store;
    CVLMediaPlaylistRef group;
    std::shared_ptr<CVLTreeController> tree;
};

// Counts the sort-index writes of each watched playlist.
class Writes {
public:
    // Counting starts here, so call it after setup; values given at creation are not counted. The
    // name is captured now and serves as the key for count().
    void watch(const QList<CVLMediaPlaylistRef> &playlists)
    {
        for (const auto &p : playlists)
            m_watched.append({p->name(), Announcements::watch(p, {QStringLiteral("sortIndex")})});
    }
    // Lists names in the order they were watched, not the order of the writes, and names an object
    // once however often it was written.
    QStringList written() const
    {
        QStringList names;
        for (const auto &[name, a] : m_watched)
            if (a->count(QStringLiteral("sortIndex")) > 0)
                names << name;
        return names;
    }
    // Returns -1 for a name that was not watched, which keeps a mistyped name from passing as zero
    // writes. With duplicate names the first one watched wins.
    int count(const QString &name) const
    {
        for (const auto &[n, a] : m_watched)
            if (n == name)
                return a->count(QStringLiteral("sortIndex"));
        return -1;
    }

private:
    QList<std::pair<QString, std::shared_ptr<Announcements>>> m_watched;
};

} // namespace treecontrollertest

using namespace treecontrollertest;

TEST(TreeController, InsertingRenumbersInDisplayOrderWritingOnlyChangedValues)
{
    // Ascending, A N B C becomes 0, 1, 2, 3: A already holds 0, while B goes from 1 to 2 and C
    // from 2 to 3. Descending it becomes 3, 2, 1, 0: A goes from 2 to 3, while B and C already
    // hold 1 and 0. N is new and is written in both cases.
    const struct {
        bool ascending;
        QList<qint64> before;
        QList<qint64> after;
        QStringList written;
    } rows[] = {
        {true, {0, 1, 2}, {0, 1, 2, 3}, {"B", "C", "N"}},
        {false, {2, 1, 0}, {3, 2, 1, 0}, {"A", "N"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ascending);
        TreeStore t;
        QList<CVLMediaPlaylistRef> folders;
        for (int i = 0; i < 3; ++i)
            folders << t.make(1, QString(QChar('A' + i)), t.group, row.before.at(i));
        t.tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("sortIndex"), row.ascending)});
        t.start();
        ASSERT_EQ(t.namesAt({0}), QStringList({"A", "B", "C"}));
        // N starts without a parent; the insertion has to supply it, which the parent check below
        // confirms.
        auto added = t.make(1, QStringLiteral("N"), nullptr, CVLMediaPlaylist::kSortIndexLast);
        Writes writes;
        writes.watch(folders << added);

        t.tree->insertObject(added, {0, 1});

        EXPECT_EQ(t.namesAt({0}), QStringList({"A", "N", "B", "C"}));
        EXPECT_EQ(t.indexesAt({0}), row.after);
        EXPECT_EQ(writes.written(), row.written);
        EXPECT_EQ(added->valueForKey(QStringLiteral("parent"))->value<pf::ObjectRef>(), t.group);
        // The context's own announcement of the change finds nothing to rearrange.
        t.store.context->processPendingChanges();
        EXPECT_EQ(t.namesAt({0}), QStringList({"A", "N", "B", "C"}));
    }
}

// A keeps 0 and C drops from 2 to 1, closing the gap left by B.
TEST(TreeController, RemovingTheMiddleSiblingRenumbersTheRest)
{
    TreeStore t;
    for (int i = 0; i < 3; ++i)
        t.make(0, QString(QChar('A' + i)), t.group, i);
    t.start();
    t.tree->removeObjectAtArrangedObjectIndexPath({0, 1});
    EXPECT_EQ(t.namesAt({0}), QStringList({"A", "C"}));
    EXPECT_EQ(t.indexesAt({0}), QList<qint64>({0, 1}));
}

TEST(TreeController, MovesWithinOneParent)
{
    // The target index counts positions before the node is taken out. Moving A from 0 to 2
    // therefore puts it in front of C, giving B, A, C, and writes A (0 to 1) and B (1 to 0) but
    // not C, which still holds 2.
    const struct {
        CVLIndexPath from, target;
        QStringList order;
        QStringList written;
    } rows[] = {
        {{0, 0}, {0, 0}, {"A", "B", "C"}, {}},
        {{0, 0}, {0, 1}, {"A", "B", "C"}, {}},              // just behind itself
        {{0, 0}, {0, 7}, {"B", "C", "A"}, {"A", "B", "C"}}, // past the end: the end
        {{0, 2}, {0, 0}, {"C", "A", "B"}, {"A", "B", "C"}},
        {{0, 0}, {0, 2}, {"B", "A", "C"}, {"A", "B"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.order.join(QLatin1Char(',')).toStdString());
        TreeStore t;
        QList<CVLMediaPlaylistRef> playlists;
        for (int i = 0; i < 3; ++i)
            playlists << t.make(0, QString(QChar('A' + i)), t.group, i);
        t.start();
        Writes writes;
        writes.watch(playlists);
        t.tree->moveNode(t.node(row.from), row.target);
        EXPECT_EQ(t.namesAt({0}), row.order);
        EXPECT_EQ(t.indexesAt({0}), QList<qint64>({0, 1, 2}));
        EXPECT_EQ(writes.written(), row.written);
    }
}

TEST(TreeController, MovingBetweenFoldersRenumbersBothAndAlwaysWritesTheMovedObject)
{
    // Sources and targets start densely numbered, so each expected write comes from the move: c
    // goes from 2 to 1 in F1, e from 1 to 2 in F2, and a and d keep their values.
    TreeStore t;
    auto f1 = t.make(1, QStringLiteral("F1"), t.group, 0);
    auto f2 = t.make(1, QStringLiteral("F2"), t.group, 1);
    QList<CVLMediaPlaylistRef> playlists;
    for (int i = 0; i < 3; ++i)
        playlists << t.make(0, QString(QChar('a' + i)), f1, i);
    playlists << t.make(0, QStringLiteral("d"), f2, 0) << t.make(0, QStringLiteral("e"), f2, 1);
    t.start();
    Writes writes;
    writes.watch(playlists);

    // b holds 1 and lands at index 1 again: still written.
    t.tree->moveNode(t.node({0, 0, 1}), {0, 1, 1});

    EXPECT_EQ(t.namesAt({0, 0}), QStringList({"a", "c"}));
    EXPECT_EQ(t.indexesAt({0, 0}), QList<qint64>({0, 1}));
    EXPECT_EQ(t.namesAt({0, 1}), QStringList({"d", "b", "e"}));
    EXPECT_EQ(t.indexesAt({0, 1}), QList<qint64>({0, 1, 2}));
    EXPECT_EQ(writes.count(QStringLiteral("b")), 2); // reset, then its place
    EXPECT_EQ(writes.written(), QStringList({"b", "c", "e"}));
    EXPECT_EQ(playlists.at(1)->valueForKey(QStringLiteral("parent"))->value<pf::ObjectRef>(), f2);
    t.store.context->processPendingChanges();
    EXPECT_EQ(t.namesAt({0, 1}), QStringList({"d", "b", "e"}));
}

TEST(TreeController, MovingSeveralNodesKeepsTheirOrderAsFirstChildren)
{
    TreeStore t;
    auto folder = t.make(1, QStringLiteral("F"), t.group, 0);
    for (int i = 0; i < 3; ++i)
        t.make(0, QString(QChar('a' + i)), t.group, i + 1);
    t.start();
    // Both nodes are looked up before the call, since moving a out first would shift c away from
    // {0, 3}. They land in F in the given order, and b, left behind, goes from 2 to 1.
    t.tree->moveNodes({t.node({0, 1}), t.node({0, 3})}, {0, 0, 0});
    EXPECT_EQ(t.namesAt({0}), QStringList({"F", "b"}));
    EXPECT_EQ(t.namesAt({0, 0}), QStringList({"a", "c"}));
    EXPECT_EQ(t.indexesAt({0}), QList<qint64>({0, 1}));
    EXPECT_EQ(t.indexesAt({0, 0}), QList<qint64>({0, 1}));
}

TEST(TreeController, WithoutSortIndexOrderNothingIsWritten)
{
    enum Config { OtherKey, NoDescriptors, SwitchedOff };
    for (Config config : {OtherKey, NoDescriptors, SwitchedOff}) {
        SCOPED_TRACE(int(config));
        TreeStore t;
        QList<CVLMediaPlaylistRef> playlists;
        // Stored out of step with any dense numbering, so a renumbering would show.
        for (int i = 0; i < 3; ++i)
            playlists << t.make(0, QString(QChar('A' + i)), t.group, 10 + 5 * i);
        // Starting with the sortIndex descriptor in place leaves 10, 15 and 20 as stored; each
        // configuration is applied afterwards.
        t.start();
        if (config == OtherKey)
            t.tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("name"), true)});
        else if (config == NoDescriptors)
            t.tree->setSortDescriptors({});
        else
            t.tree->setShouldSetSortIndex(false);
        auto added = t.make(0, QStringLiteral("N"), nullptr, 99);
        playlists << added;
        t.tree->insertObject(added, {0, 1});
        t.tree->moveNode(t.node({0, 0}), {0, 3});
        t.tree->removeObjectAtArrangedObjectIndexPath({0, 0});
        // The removal may delete one of the watched playlists, so deleted ones are skipped. The
        // others must hold their creation value: 10, 15 or 20 by list position, and 99 for the
        // added one, whose position 3 would otherwise give 25.
        for (const auto &p : playlists)
            if (!p->isDeleted()) {
                EXPECT_EQ(p->valueForKey(QStringLiteral("sortIndex"))->toLongLong(),
                          p == added ? 99 : 10 + 5 * playlists.indexOf(p))
                    << p->name().toStdString();
            }
        // With the switch off the sortIndex descriptor is still set, so this check applies to the
        // other two configurations.
        if (config != SwitchedOff) {
            EXPECT_FALSE(t.tree->sortDescriptorsContainsSortIndex());
        }
    }
}

TEST(TreeController, EqualDescriptorsNeitherRearrangeNorRenumber)
{
    TreeStore t;
    QList<CVLMediaPlaylistRef> playlists;
    // A, B and C get 7, 6 and 5, so name order and sortIndex order are opposite and a
    // rearrangement cannot go unnoticed.
    for (int i = 0; i < 3; ++i)
        playlists << t.make(0, QString(QChar('A' + i)), t.group, 7 - i);
    t.tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("name"), true)});
    t.start();
    Writes writes;
    writes.watch(playlists);
    auto arranged = Announcements::watch(t.tree, {QStringLiteral("arrangedObjects")});
    // A separately built but equal descriptor list: equality is judged by content, and
    // arrangedObjects must not be announced.
    t.tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("name"), true)});
    EXPECT_EQ(arranged->count(QStringLiteral("arrangedObjects")), 0);

    // Switching to the sort index rearranges by it and numbers every level.
    t.tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("sortIndex"), true)});
    EXPECT_EQ(t.namesAt({0}), QStringList({"C", "B", "A"}));
    EXPECT_EQ(t.indexesAt({0}), QList<qint64>({0, 1, 2}));
    // Starts from fresh counters, because the switch above has just renumbered C, B and A from 5,
    // 6, 7 to 0, 1, 2.
    writes = Writes();
    writes.watch(playlists);
    t.tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("sortIndex"), true)});
    EXPECT_EQ(writes.written(), QStringList());
}

TEST(TreeController, DeletedAndDetachedObjectsAreNeverWritten)
{
    TreeStore t;
    QList<CVLMediaPlaylistRef> playlists;
    // Starting at 5 means no playlist already holds a value from 0 to 2, so a skipped object can
    // be told from one that simply needed no change.
    for (int i = 0; i < 3; ++i)
        playlists << t.make(0, QString(QChar('A' + i)), t.group, 5 + i);
    t.start();
    Writes writes;
    writes.watch(playlists);
    // Deleted but still shown until the context announces it.
    t.store.context->deleteObject(playlists.at(0));
    t.tree->updateSortOrderOfAllNodes();
    t.tree->resetObjectSortIndex(playlists.at(0));
    EXPECT_EQ(writes.written(), QStringList({"B", "C"}));

    Store other;
    auto detached = CVLMediaPlaylist::createPlaylistOfType(0, QStringLiteral("D"), nullptr, {}, 3, other.context);
    // Gives up the store's handle on the context while the playlist is still held, so the reset
    // below meets an object whose context is gone. Its value 3 must survive.
    other.context.reset();
    Writes detachedWrites;
    detachedWrites.watch({detached});
    t.tree->resetObjectSortIndex(detached);
    EXPECT_EQ(detachedWrites.written(), QStringList());
    EXPECT_EQ(detached->valueForKey(QStringLiteral("sortIndex"))->toLongLong(), 3);
}

TEST(TreeController, AMissingSortIndexCountsAsZero)
{
    TreeStore t;
    auto first = t.make(0, QStringLiteral("A"), t.group, 0);
    // Clears the value after creation. A is shown first, where renumbering wants 0, so treating
    // the missing value as anything but 0 would cause a write.
    ASSERT_TRUE(first->setPrimitiveValueForKey(QStringLiteral("sortIndex"), QVariant()).ok());
    t.make(0, QStringLiteral("B"), t.group, 1);
    t.start();
    Writes writes;
    writes.watch({first});
    t.tree->updateSortOrderOfAllNodes();
    EXPECT_EQ(writes.written(), QStringList());
}

TEST(TreeController, NodeForObjectSearchesByIdentityLevelByLevel)
{
    TreeStore t;
    auto other = t.make(2, QStringLiteral("H"), nullptr, 1);
    auto f = t.make(1, QStringLiteral("F"), t.group, 0);
    auto g = t.make(1, QStringLiteral("G2"), f, 0);
    auto deep = t.make(0, QStringLiteral("deep"), g, 0);
    // The twin is deleted before start(), so it has no node. A search by name would wrongly return
    // the node of deep; comparing identity gives null.
    auto twin = t.make(0, QStringLiteral("deep"), nullptr, 0); // equal name, another object
    t.store.context->deleteObject(twin);
    t.start();
    const auto nodeOf = [&](const pf::ObjectRef &o) { return t.tree->nodeForObject(o.get()); };
    ASSERT_NE(nodeOf(other), nullptr);
    // H has sortIndex 1 and follows the group at the root, hence {1}; deep sits three levels below
    // the group, hence four zeros.
    EXPECT_EQ(nodeOf(other)->indexPath(), CVLIndexPath({1}));
    ASSERT_NE(nodeOf(deep), nullptr);
    EXPECT_EQ(nodeOf(deep)->indexPath(), CVLIndexPath({0, 0, 0, 0}));
    EXPECT_EQ(nodeOf(twin), nullptr);
    EXPECT_EQ(t.tree->nodeForObject(nullptr), nullptr);
}

TEST(TreeController, FollowsTheContextAndTheModelReportsMovesAsMoves)
{
    TreeStore t;
    for (int i = 0; i < 3; ++i)
        t.make(0, QString(QChar('A' + i)), t.group, i);
    auto folder = t.make(1, QStringLiteral("F"), t.group, 3);
    t.start();
    CVLTreeModel model(t.tree);
    t.tree->setSelectionIndexPath({0, 0});
    // A persistent index survives only if the model reports the change as a row move; after a
    // reset it would be invalid. The spies are attached before the move for the same reason: they
    // count from here on.
    const QPersistentModelIndex moved = model.indexForIndexPath({0, 0});
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // F is at index 3 when the target is given, but A leaving the same level shifts it to 2, so A
    // ends at {0, 2, 0}. The persistent index and the selection must both follow it there.
    t.tree->moveNode(t.node({0, 0}), {0, 3, 0});

    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_TRUE(moved.isValid());
    EXPECT_EQ(model.nodeForIndex(moved)->indexPath(), CVLIndexPath({0, 2, 0}));
    EXPECT_EQ(t.tree->selectionIndexPaths(), QList<CVLIndexPath>({{0, 2, 0}}));

    // A playlist the store gets elsewhere shows up, sorted, when the context announces it.
    t.make(0, QStringLiteral("N"), folder, 9);
    t.store.context->processPendingChanges();
    EXPECT_EQ(t.namesAt({0, 2}), QStringList({"A", "N"}));
    EXPECT_EQ(model.rowCount(model.indexForIndexPath({0, 2})), 2);
    // A deleted one goes.
    t.store.context->deleteObject(folder);
    t.store.context->processPendingChanges();
    EXPECT_EQ(t.namesAt({0}), QStringList({"B", "C"}));
    // A was selected inside the deleted folder, so the selection empties along with it.
    EXPECT_TRUE(t.tree->selectedObjects().isEmpty());
}
