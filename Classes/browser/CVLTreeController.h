#pragma once
// A tree controller over stored objects that keeps the order the user
// arranges: the arranged tree is fetched from a context (the top level by a
// fetch predicate, each level below through the children key), sorted at every
// level by the sort descriptors, and follows the context's change
// announcements. While the tree is sorted by the sort-index attribute, every
// insertion, removal and move made through the controller renumbers the
// siblings concerned densely in display order, so the store keeps that order.
//
// A listener hears each edit of the arranged tree as it happens (insertions,
// removals and moves of single nodes), so a view can keep expansion and
// selection across them. Main thread only.
#include "ManagedObjectContext.h"
#include "Object.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

using CVLIndexPath = QList<int>;

class CVLTreeController;

class CVLTreeNode : public pf::Object {
public:
    // The root of an arranged tree represents nothing.
    const pf::ObjectRef &representedObject() const { return m_object; }
    const QList<std::shared_ptr<CVLTreeNode>> &childNodes() const { return m_children; }
    CVLTreeNode *parentNode() const { return m_parent; }
    // Empty for the root.
    CVLIndexPath indexPath() const;
    // The position among the parent's children; -1 for the root.
    int row() const;
    bool isLeaf() const;
    // The node at the path below this one; null when the path leads nowhere.
    CVLTreeNode *descendantNodeAtIndexPath(const CVLIndexPath &path) const;
    std::shared_ptr<CVLTreeNode> sharedNode() { return std::static_pointer_cast<CVLTreeNode>(shared_from_this()); }

private:
    friend class CVLTreeController;
    pf::ObjectRef m_object;
    QList<std::shared_ptr<CVLTreeNode>> m_children;
    CVLTreeNode *m_parent = nullptr;
    QString m_leafKey;
};

using CVLTreeNodeRef = std::shared_ptr<CVLTreeNode>;

// Hears the edits of the arranged tree, before and after each one. Rows of a
// move are those before and after it (the destination row counts in the list
// without the node).
class CVLTreeControllerListener {
public:
    virtual ~CVLTreeControllerListener() = default;
    virtual void treeWillInsert(CVLTreeNode *parent, int row) = 0;
    virtual void treeDidInsert() = 0;
    virtual void treeWillRemove(CVLTreeNode *parent, int row) = 0;
    virtual void treeDidRemove() = 0;
    virtual void treeWillMove(CVLTreeNode *from, int fromRow, CVLTreeNode *to, int toRow) = 0;
    virtual void treeDidMove() = 0;
};

class CVLTreeController : public pf::Object {
    PF_KEY_TABLE
public:
    // A moved object's value before its parents are renumbered: no real
    // position reaches it, so the renumbering always writes the moved object.
    static constexpr quint64 kMovedSortIndex = 2147483647;

    CVLTreeController();
    ~CVLTreeController() override;

    // ---- content ----
    // Starts following the context: fetches the entity's objects that match
    // the fetch predicate as the top level. An empty context stops following.
    void setManagedObjectContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    const std::shared_ptr<pf::ManagedObjectContext> &managedObjectContext() const { return m_context; }
    void setEntityName(const QString &name) { m_entityName = name; }
    void setChildrenKeyPath(const QString &key) { m_childrenKey = key; }
    // Objects that live in no context: the top level is `objects` and each
    // object's children are what `childrenOf` answers. Rearranges at once.
    using ChildrenFunction = std::function<QList<pf::ObjectRef>(const pf::Object &object)>;
    void setContent(const QList<pf::ObjectRef> &objects, ChildrenFunction childrenOf);
    // The object attribute that says a node has no children; empty: a node
    // without children is a leaf.
    void setLeafKeyPath(const QString &key) { m_leafKey = key; }
    const pf::Predicate &fetchPredicate() const { return m_fetchPredicate; }
    void setFetchPredicate(const pf::Predicate &predicate);
    // Fetches and sorts again, reporting the differences to the listener as edits.
    void rearrangeObjects();
    void setListener(CVLTreeControllerListener *listener) { m_listener = listener; }
    // While the arranged tree is being edited (listeners hear it mid-way).
    bool isArranging() const { return m_arranging || m_editing > 0; }

    // The root of the arranged tree (never null).
    const CVLTreeNodeRef &arrangedObjects() const { return m_root; }

    // ---- sorting ----
    const QList<pf::SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<pf::SortDescriptor> &descriptors);
    // Empty until first read, which stores and answers "sortIndex".
    QString sortIndexKey();
    void setSortIndexKey(const QString &key) { m_sortIndexKey = key; }
    bool shouldSetSortIndex() const { return m_shouldSetSortIndex; }
    void setShouldSetSortIndex(bool should) { m_shouldSetSortIndex = should; }
    bool sortDescriptorsContainsSortIndex() const { return m_containsSortIndex; }
    void setSortDescriptorsContainsSortIndex(bool contains) { m_containsSortIndex = contains; }
    bool sortIsAscending() const { return m_ascending; }
    void setSortIsAscending(bool ascending) { m_ascending = ascending; }

    // ---- selection ----
    const QList<CVLIndexPath> &selectionIndexPaths() const { return m_selectionPaths; }
    // Paths that lead nowhere are dropped; answers whether the selection changed.
    bool setSelectionIndexPaths(const QList<CVLIndexPath> &paths);
    bool setSelectionIndexPath(const CVLIndexPath &path) { return setSelectionIndexPaths({path}); }
    QList<CVLTreeNodeRef> selectedNodes() const;
    QVariantList selectedObjects() const;

    // ---- editing ----
    void insertObject(const pf::ObjectRef &object, const CVLIndexPath &path);
    void insertObjects(const QList<pf::ObjectRef> &objects, const QList<CVLIndexPath> &paths);
    void removeObjectAtArrangedObjectIndexPath(const CVLIndexPath &path);
    void removeObjectsAtArrangedObjectIndexPaths(const QList<CVLIndexPath> &paths);
    // Targets count in the tree before the move: within one parent, the index
    // just behind the node leaves it where it is.
    void moveNode(const CVLTreeNodeRef &node, const CVLIndexPath &target);
    void moveNodes(const QList<CVLTreeNodeRef> &nodes, const CVLIndexPath &target);

    // ---- lookup ----
    CVLTreeNode *nodeForObject(const pf::Object *object) const;
    // Searches a whole level by identity before descending into its non-leaf nodes.
    CVLTreeNode *nodeForObjectInChildrenOfNode(const pf::Object *object, const CVLTreeNode *node) const;
    // The node at the path without its last index (the root for a path of one).
    CVLTreeNode *parentOfNodeAtIndexPath(const CVLIndexPath &path) const;

    // ---- renumbering ----
    void updateSortOrderOfNode(const CVLTreeNode *node, qsizetype siblingCount);
    void doUpdateSortOrderOfNodesWithParentNode(const CVLTreeNode *parent, bool recursive);
    // Only while renumbering is wanted and the tree is sorted by the sort index.
    void updateSortOrderOfNodesWithParentNode(const CVLTreeNode *parent, bool recursive);
    void updateSortOrderOfNodesWithParentNodes(const QList<CVLTreeNode *> &parents, bool recursive);
    void updateSortOrderOfAllNodes();
    void resetObjectSortIndex(const pf::ObjectRef &object);

private:
    static bool isGone(const pf::Object *object);
    // A move marks its object only while the order is stored: with any other
    // sorting the mark would stay and throw the object to the end later.
    bool renumbers() const { return m_shouldSetSortIndex && m_containsSortIndex; }
    QList<pf::ObjectRef> arrangedChildObjects(const CVLTreeNode *parent) const;
    void arrangeLevel(CVLTreeNode *parent, QHash<const pf::Object *, CVLTreeNode *> &existing,
                      QSet<const pf::Object *> &wanted);
    CVLTreeNodeRef makeNode(const pf::ObjectRef &object);
    // Edits of the arranged tree alone, announced to the listener.
    void placeNode(const CVLTreeNodeRef &node, CVLTreeNode *parent, int row);
    void takeNode(CVLTreeNode *node);
    void relocateNode(CVLTreeNode *node, CVLTreeNode *parent, int row);
    // Makes the object a child of the parent's object in the store (top level for the root).
    void reparentObject(const pf::ObjectRef &object, const CVLTreeNode *parent);
    void announceArranged(const std::function<void()> &change);
    void followContext(bool follow);
    void selectionPathsFromNodes();

    std::shared_ptr<pf::ManagedObjectContext> m_context;
    pf::ObjectRef m_contextToken;
    QString m_entityName;
    QString m_childrenKey = QStringLiteral("children");
    QString m_leafKey;
    QList<pf::ObjectRef> m_content;
    ChildrenFunction m_childrenOf;
    pf::Predicate m_fetchPredicate;
    CVLTreeNodeRef m_root;
    QList<pf::SortDescriptor> m_sortDescriptors;
    QString m_sortIndexKey;
    bool m_shouldSetSortIndex = false;
    bool m_containsSortIndex = false;
    bool m_ascending = false;
    QList<CVLIndexPath> m_selectionPaths;
    QList<std::weak_ptr<CVLTreeNode>> m_selectedNodes; // the selection follows its nodes across edits
    CVLTreeControllerListener *m_listener = nullptr;
    bool m_arranging = false;
    int m_editing = 0;
};
