/*
 * Keeps a tree of nodes in step with objects that come either from a context, by fetch and child
 * relationship, or from a list given to setContent. Rearranging reuses the nodes of objects that
 * are still wanted, so the selection, held as weak pointers to nodes, survives it. Structure
 * changes pass through placeNode, takeNode and relocateNode, which tell the listener before and
 * after, and run inside announceArranged, which refreshes the selection paths. The editing methods
 * also write the parent relationship or delete the object, and afterwards renumber the siblings.
 */
#include "CVLTreeController.h"

#include "Assert.h"
#include "Log.h"
#include "NotificationCenter.h"

#include <QSet>

#include <algorithm>

// ---- node ----

CVLIndexPath CVLTreeNode::indexPath() const
{
    // The root is left out, so its own path is empty and the third child of the first top node
    // gets [0, 2].
    CVLIndexPath path;
    for (const CVLTreeNode *n = this; n->m_parent; n = n->m_parent)
        path.prepend(n->row());
    return path;
}

int CVLTreeNode::row() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_children;
    for (int i = 0; i < siblings.size(); ++i)
        if (siblings.at(i).get() == this)
            return i;
    return -1;
}

// The root counts as no leaf. A readable leaf key decides over the actual children, so an empty
// group can still say it is no leaf; without a usable value, having no children decides.
bool CVLTreeNode::isLeaf() const
{
    if (!m_object)
        return false;
    if (!m_leafKey.isEmpty()) {
        const auto value = m_object->valueForKey(m_leafKey);
        if (value.ok() && value->isValid())
            return value->toBool();
    }
    return m_children.isEmpty();
}

// An empty path gives this node itself. parentOfNodeAtIndexPath relies on that to reach the root,
// and callers that mean a real item test for the empty path first.
CVLTreeNode *CVLTreeNode::descendantNodeAtIndexPath(const CVLIndexPath &path) const
{
    const CVLTreeNode *node = this;
    for (int index : path) {
        if (index < 0 || index >= node->m_children.size())
            return nullptr;
        node = node->m_children.at(index).get();
    }
    return const_cast<CVLTreeNode *>(node);
}

// ---- controller ----

CVLTreeController::CVLTreeController() : m_root(std::make_shared<CVLTreeNode>()) {}

CVLTreeController::~CVLTreeController()
{
    followContext(false);
}

const pf::KeyTable &CVLTreeController::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add<CVLTreeController>("arrangedObjects",
                                    [](const CVLTreeController &c) { return pf::toVariant(c.arrangedObjects()); })
            .add<CVLTreeController>("selectedObjects", [](const CVLTreeController &c) { return c.selectedObjects(); })
            .add<CVLTreeController>(
                "sortDescriptors", [](const CVLTreeController &c) { return QVariant::fromValue(c.sortDescriptors()); },
                [](CVLTreeController &c, const QVariant &v) {
                    c.setSortDescriptors(pf::isNilOrNull(v) ? QList<pf::SortDescriptor>()
                                                            : v.value<QList<pf::SortDescriptor>>());
                });
    return table;
}

void CVLTreeController::setManagedObjectContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    followContext(false);
    m_context = context;
    followContext(true);
    rearrangeObjects();
}

void CVLTreeController::followContext(bool follow)
{
    auto &center = pf::NotificationCenter::defaultCenter();
    if (!follow) {
        if (m_contextToken)
            center.removeObserver(m_contextToken.get());
        m_contextToken.reset();
        return;
    }
    if (!m_context)
        return;
    // The observer holds the controller weakly so that it does not keep it alive. weak_from_this
    // needs a controller already owned by a shared_ptr: called from the constructor it would be
    // empty, and changes would pass unnoticed.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_contextToken = center.addObserverForName(
        pf::kManagedObjectContextObjectsDidChangeNotification, m_context.get(), {}, [weak](const pf::Notification &) {
            if (auto self = std::static_pointer_cast<CVLTreeController>(weak.lock()))
                self->rearrangeObjects();
        });
}

// The predicate narrows the top-level fetch alone; children come through their relationship
// unfiltered.
void CVLTreeController::setFetchPredicate(const pf::Predicate &predicate)
{
    m_fetchPredicate = predicate;
    rearrangeObjects();
}

// False for null and for objects that are not managed, so callers test for null themselves.
bool CVLTreeController::isGone(const pf::Object *object)
{
    const auto *stored = dynamic_cast<const pf::ManagedObject *>(object);
    return stored && (stored->isDeleted() || !stored->managedObjectContext());
}

// Takes one level's objects from the first source that applies: the children function, the fetch
// for the root, the relationship of a stored object, or the plain value under the children key.
// Without sort descriptors the source's order stays.
QList<pf::ObjectRef> CVLTreeController::arrangedChildObjects(const CVLTreeNode *parent) const
{
    QVariantList objects;
    if (m_childrenOf) {
        for (const pf::ObjectRef &o : parent == m_root.get() ? m_content : m_childrenOf(*parent->m_object))
            if (o)
                objects.append(pf::toVariant(o));
    } else if (parent == m_root.get()) {
        if (!m_context || m_entityName.isEmpty())
            return {};
        auto fetched = m_context->executeFetchRequest({m_entityName, m_fetchPredicate});
        if (!fetched.ok()) {
            PF_LOG(QStringLiteral("fetch failed: %1").arg(fetched.error().description()));
            return {};
        }
        for (const auto &o : *fetched)
            if (!isGone(o.get()))
                objects.append(pf::toVariant(o));
    } else if (const auto *stored = dynamic_cast<const pf::ManagedObject *>(parent->m_object.get())) {
        for (const auto &o : stored->objectsForKey(m_childrenKey))
            if (o && !isGone(o.get()))
                objects.append(pf::toVariant(o));
    } else if (parent->m_object) {
        const auto value = parent->m_object->valueForKey(m_childrenKey);
        if (value.ok())
            for (const QVariant &v : value->toList())
                if (auto o = pf::objectFromVariant(v))
                    objects.append(v);
    }
    if (!m_sortDescriptors.isEmpty())
        objects = pf::sortedArrayUsingDescriptors(objects, m_sortDescriptors);
    QList<pf::ObjectRef> result;
    result.reserve(objects.size());
    for (const QVariant &v : objects)
        result.append(pf::objectFromVariant(v));
    return result;
}

CVLTreeNodeRef CVLTreeController::makeNode(const pf::ObjectRef &object)
{
    auto node = std::make_shared<CVLTreeNode>();
    node->m_object = object;
    node->m_leafKey = m_leafKey;
    return node;
}

// The row is clamped before the listener hears it, so the announced row is the real one: with 4
// children, row 9 becomes 4. The list changes between the two calls, the order an item model's
// begin and end calls need.
void CVLTreeController::placeNode(const CVLTreeNodeRef &node, CVLTreeNode *parent, int row)
{
    row = std::clamp(row, 0, int(parent->m_children.size()));
    if (m_listener)
        m_listener->treeWillInsert(parent, row);
    parent->m_children.insert(row, node);
    node->m_parent = parent;
    if (m_listener)
        m_listener->treeDidInsert();
}

void CVLTreeController::takeNode(CVLTreeNode *node)
{
    CVLTreeNode *parent = node->m_parent;
    const int row = node->row();
    if (!parent || row < 0)
        return;
    if (m_listener)
        m_listener->treeWillRemove(parent, row);
    // The reference keeps the node and its subtree alive until the listener has been told.
    // Clearing m_parent marks the node as detached, which the walks up to the root depend on.
    const CVLTreeNodeRef keep = parent->m_children.takeAt(row);
    keep->m_parent = nullptr;
    if (m_listener)
        m_listener->treeDidRemove();
}

// The row counts positions with the node already taken out, and the listener gets it in that form.
// In A, B, C, moving A to row 2 gives B, C, A; 2 is the highest row, since the node itself is
// subtracted from the count. The node must have a parent, and the new parent must not lie below
// the node.
void CVLTreeController::relocateNode(CVLTreeNode *node, CVLTreeNode *parent, int row)
{
    CVLTreeNode *from = node->m_parent;
    const int fromRow = node->row();
    const int count = int(parent->m_children.size()) - (from == parent ? 1 : 0);
    row = std::clamp(row, 0, count);
    if (from == parent && fromRow == row)
        return;
    if (m_listener)
        m_listener->treeWillMove(from, fromRow, parent, row);
    const CVLTreeNodeRef keep = from->m_children.takeAt(fromRow);
    parent->m_children.insert(row, keep);
    keep->m_parent = parent;
    if (m_listener)
        m_listener->treeDidMove();
}

// The selected objects are compared before and after because a change may remove some of them. The
// paths are worked out again before the comparison, which also drops nodes no longer in the tree.
// Shifted paths with the same objects announce nothing for selectedObjects.
void CVLTreeController::announceArranged(const std::function<void()> &change)
{
    const QVariantList selectedBefore = selectedObjects();
    willChangeValueForKey("arrangedObjects");
    ++m_editing;
    change();
    --m_editing;
    didChangeValueForKey("arrangedObjects");
    selectionPathsFromNodes();
    if (selectedObjects() != selectedBefore) {
        willChangeValueForKey("selectedObjects");
        didChangeValueForKey("selectedObjects");
    }
}

// Brings one level into the wanted order, then goes down. With A, B, C present and C, A wanted, C
// moves to row 0, giving C, A, B; A is then already at row 1, and B stays behind at row 2 for the
// pruning. Finishing the level first lets an object wanted both here and further down keep the
// place here.
void CVLTreeController::arrangeLevel(CVLTreeNode *parent, QHash<const pf::Object *, CVLTreeNode *> &existing,
                                     QSet<const pf::Object *> &wanted)
{
    int placed = 0;
    for (const pf::ObjectRef &object : arrangedChildObjects(parent)) {
        // An object reached twice (a top level that is also someone's child)
        // keeps its first place.
        if (wanted.contains(object.get()))
            continue;
        // Recording objects across levels also ends the recursion when children lead back to an
        // ancestor.
        wanted.insert(object.get());
        CVLTreeNode *node = existing.value(object.get());
        if (node) {
            if (node->m_parent != parent || node->row() != placed)
                relocateNode(node, parent, placed);
        } else {
            auto made = makeNode(object);
            placeNode(made, parent, placed);
            existing.insert(object.get(), made.get());
        }
        ++placed;
    }
    for (int i = 0; i < placed; ++i)
        arrangeLevel(parent->m_children.at(i).get(), existing, wanted);
}

void CVLTreeController::setContent(const QList<pf::ObjectRef> &objects, ChildrenFunction childrenOf)
{
    m_content = objects;
    // A set m_childrenOf is what makes arrangedChildObjects read the content in place of the
    // context, so a missing function is replaced by one that gives no children, for a flat list.
    m_childrenOf = childrenOf ? std::move(childrenOf) : [](const pf::Object &) { return QList<pf::ObjectRef>(); };
    rearrangeObjects();
}

void CVLTreeController::rearrangeObjects()
{
    // The fetch announces the context's pending changes, which would bring us
    // back here; the fetch already holds them.
    if (m_arranging)
        return;
    m_arranging = true;
    // Maps objects to their present nodes. The raw pointers hold because arrangeLevel adds and
    // moves nodes but drops none; removal waits for the pruning.
    QHash<const pf::Object *, CVLTreeNode *> existing;
    std::function<void(CVLTreeNode *)> collect = [&](CVLTreeNode *node) {
        for (const auto &child : node->m_children) {
            existing.insert(child->m_object.get(), child.get());
            collect(child.get());
        }
    };
    collect(m_root.get());
    announceArranged([&] {
        QSet<const pf::Object *> wanted;
        arrangeLevel(m_root.get(), existing, wanted);
        // What no level wants any more goes, with what is left below it.
        std::function<void(CVLTreeNode *)> prune = [&](CVLTreeNode *node) {
            // Backwards, since takeNode shifts the rows after the removed one. Wanted nodes have
            // been moved below wanted parents by now, so a dropped branch holds none of them.
            for (int i = int(node->m_children.size()) - 1; i >= 0; --i) {
                CVLTreeNode *child = node->m_children.at(i).get();
                if (!wanted.contains(child->m_object.get()))
                    takeNode(child);
                else
                    prune(child);
            }
        };
        prune(m_root.get());
    });
    m_arranging = false;
}

// ---- sorting ----

QString CVLTreeController::sortIndexKey()
{
    if (m_sortIndexKey.isEmpty())
        m_sortIndexKey = QStringLiteral("sortIndex");
    return m_sortIndexKey;
}

void CVLTreeController::setSortDescriptors(const QList<pf::SortDescriptor> &descriptors)
{
    // Compared first, because changeValue stores the new list and the two would then be equal.
    const bool equal = descriptors == m_sortDescriptors;
    changeValue("sortDescriptors", m_sortDescriptors, descriptors);
    if (equal)
        return;
    const pf::SortDescriptor *first = descriptors.isEmpty() ? nullptr : &descriptors.front();
    m_containsSortIndex = first && first->key() == sortIndexKey();
    m_ascending = first && first->ascending();
    rearrangeObjects();
    updateSortOrderOfAllNodes();
}

// ---- selection ----

bool CVLTreeController::setSelectionIndexPaths(const QList<CVLIndexPath> &paths)
{
    // Selected objects come in the tree's order, whatever order they were chosen in.
    QList<CVLIndexPath> sorted = paths;
    // unique removes neighbours only, so dropping duplicates needs the sort as well. Empty paths
    // and paths that lead nowhere are ignored below.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<std::weak_ptr<CVLTreeNode>> nodes;
    for (const CVLIndexPath &path : sorted) {
        CVLTreeNode *node = path.isEmpty() ? nullptr : m_root->descendantNodeAtIndexPath(path);
        if (node)
            nodes.append(node->sharedNode());
    }
    const QVariantList before = selectedObjects();
    m_selectedNodes = nodes;
    selectionPathsFromNodes();
    const bool changed = selectedObjects() != before;
    if (changed) {
        willChangeValueForKey("selectedObjects");
        didChangeValueForKey("selectedObjects");
    }
    return changed;
}

void CVLTreeController::selectionPathsFromNodes()
{
    QList<std::weak_ptr<CVLTreeNode>> kept;
    m_selectionPaths.clear();
    for (const auto &weak : m_selectedNodes) {
        auto node = weak.lock();
        // A node still in the tree leads up to the root.
        const CVLTreeNode *top = node.get();
        // A live pointer is not enough: a removed node may still be held elsewhere, and a child of
        // a removed node keeps its m_parent. Only a walk that ends at the root shows that the node
        // is in the tree.
        while (top && top->m_parent)
            top = top->m_parent;
        if (!node || top != m_root.get())
            continue;
        kept.append(node);
        m_selectionPaths.append(node->indexPath());
    }
    m_selectedNodes = kept;
}

QList<CVLTreeNodeRef> CVLTreeController::selectedNodes() const
{
    QList<CVLTreeNodeRef> nodes;
    for (const auto &weak : m_selectedNodes)
        if (auto node = weak.lock())
            nodes.append(node);
    return nodes;
}

QVariantList CVLTreeController::selectedObjects() const
{
    QVariantList objects;
    for (const auto &node : selectedNodes())
        objects.append(pf::toVariant(node->m_object));
    return objects;
}

// ---- editing ----

void CVLTreeController::reparentObject(const pf::ObjectRef &object, const CVLTreeNode *parent)
{
    // The move is written on the child, through the inverse of the children relationship; a null
    // parent means the top level. For an object that is not managed, or a relationship without an
    // inverse, the node alone moves.
    auto *stored = dynamic_cast<pf::ManagedObject *>(object.get());
    if (!stored || isGone(stored))
        return;
    const pf::RelationshipDescription *children = stored->entity().relationship(m_childrenKey);
    if (!children || children->inverseName.isEmpty())
        return;
    const pf::ObjectRef newParent = parent ? parent->m_object : nullptr;
    const auto current = stored->valueForKey(children->inverseName);
    if (current.ok() && pf::objectFromVariant(*current) == newParent)
        return;
    if (const pf::Status s = stored->setValueForKey(children->inverseName, pf::toVariant(newParent)); !s.ok())
        PF_LOG(QStringLiteral("could not move %1: %2").arg(stored->description(), s.error().description()));
}

void CVLTreeController::insertObject(const pf::ObjectRef &object, const CVLIndexPath &path)
{
    insertObjects({object}, {path});
}

void CVLTreeController::insertObjects(const QList<pf::ObjectRef> &objects, const QList<CVLIndexPath> &paths)
{
    PF_ASSERT(objects.size() == paths.size(), "one index path per inserted object");
    QList<CVLTreeNode *> parents;
    announceArranged([&] {
        for (qsizetype i = 0; i < objects.size() && i < paths.size(); ++i) {
            // The path [2, 1] means row 1 below the third top node. Paths are resolved one by one,
            // so each is read against the tree as the earlier inserts left it. An empty path has
            // no last part to give a row and is skipped.
            CVLTreeNode *parent = paths.at(i).isEmpty() ? nullptr : parentOfNodeAtIndexPath(paths.at(i));
            if (!parent || !objects.at(i))
                continue;
            reparentObject(objects.at(i), parent == m_root.get() ? nullptr : parent);
            if (CVLTreeNode *old = nodeForObject(objects.at(i).get()))
                takeNode(old);
            auto node = makeNode(objects.at(i));
            placeNode(node, parent, paths.at(i).last());
            QHash<const pf::Object *, CVLTreeNode *> existing;
            QSet<const pf::Object *> wanted;
            arrangeLevel(node.get(), existing, wanted);
            if (!parents.contains(parent))
                parents.append(parent);
        }
    });
    updateSortOrderOfNodesWithParentNodes(parents, false);
}

void CVLTreeController::removeObjectAtArrangedObjectIndexPath(const CVLIndexPath &path)
{
    removeObjectsAtArrangedObjectIndexPaths({path});
}

void CVLTreeController::removeObjectsAtArrangedObjectIndexPaths(const QList<CVLIndexPath> &paths)
{
    QList<CVLTreeNodeRef> nodes;
    QList<CVLTreeNode *> parents;
    // The nodes are gathered before the first removal because paths shift: with A, B, C and paths
    // [0] and [1], taking A away would make [1] mean C.
    for (const CVLIndexPath &path : paths) {
        CVLTreeNode *node = path.isEmpty() ? nullptr : m_root->descendantNodeAtIndexPath(path);
        if (!node)
            continue;
        nodes.append(node->sharedNode());
        if (!parents.contains(node->m_parent))
            parents.append(node->m_parent);
    }
    announceArranged([&] {
        for (const auto &node : nodes) {
            takeNode(node.get());
            // Stored objects are deleted from their context; others just leave the tree. One
            // deletion may already have taken another selected object with it.
            auto stored = std::dynamic_pointer_cast<pf::ManagedObject>(node->m_object);
            if (stored && !isGone(stored.get()))
                stored->managedObjectContext()->deleteObject(stored);
        }
    });
    // A parent that went with the removal has no children left to number.
    QList<CVLTreeNode *> remaining;
    for (CVLTreeNode *parent : parents) {
        const CVLTreeNode *top = parent;
        while (top && top->m_parent)
            top = top->m_parent;
        if (top == m_root.get())
            remaining.append(parent);
    }
    updateSortOrderOfNodesWithParentNodes(remaining, false);
}

// target counts positions before the move. In A, B, C, target row 2 for A means the gap before C;
// taking A out turns that into row 1, giving B, A, C. Target row 1 is the gap right behind A,
// where nothing would change.
void CVLTreeController::moveNode(const CVLTreeNodeRef &node, const CVLIndexPath &target)
{
    if (!node || !node->m_parent || target.isEmpty())
        return;
    if (node->indexPath() == target)
        return;
    CVLTreeNode *oldParent = node->m_parent;
    QList<CVLTreeNode *> parents{oldParent};
    CVLIndexPath adjusted = target;
    if (target.mid(0, target.size() - 1) == oldParent->indexPath()) {
        if (target.last() == node->row() + 1)
            return;
        if (target.last() > oldParent->m_children.size())
            adjusted.last() = int(oldParent->m_children.size());
    }
    CVLTreeNode *newParent = parentOfNodeAtIndexPath(adjusted);
    // Never into itself or below itself.
    for (const CVLTreeNode *n = newParent; n; n = n->m_parent)
        if (n == node.get())
            return;
    if (!newParent)
        return;
    announceArranged([&] {
        int row = adjusted.last();
        if (newParent == oldParent && row > node->row())
            --row;
        reparentObject(node->m_object, newParent == m_root.get() ? nullptr : newParent);
        relocateNode(node.get(), newParent, row);
    });
    // The marker overwrites the old number before the renumbering compares with it, so a node
    // landing on the same row number under another parent is measured against the marker.
    if (renumbers())
        resetObjectSortIndex(node->m_object);
    if (!parents.contains(node->m_parent))
        parents.append(node->m_parent);
    updateSortOrderOfNodesWithParentNodes(parents, false);
}

void CVLTreeController::moveNodes(const QList<CVLTreeNodeRef> &nodes, const CVLIndexPath &target)
{
    if (target.isEmpty())
        return;
    QList<CVLTreeNode *> parents;
    for (const auto &node : nodes)
        if (node && node->m_parent && !parents.contains(node->m_parent))
            parents.append(node->m_parent);
    CVLTreeNode *newParent = parentOfNodeAtIndexPath(target);
    if (!newParent)
        return;
    announceArranged([&] {
        // row is the gap the next node goes into. A node of the same parent that lies before it
        // pulls the gap up by one when taken out. In A, B, C, D, moving A and C to row 4 first
        // gives B, C, D, A and then B, D, A, C, so the moved nodes keep their order.
        int row = target.last();
        for (const auto &node : nodes) {
            if (!node || !node->m_parent)
                continue;
            bool into = false;
            for (const CVLTreeNode *n = newParent; n; n = n->m_parent)
                into = into || n == node.get();
            if (into)
                continue;
            if (node->m_parent == newParent && node->row() < row)
                --row;
            reparentObject(node->m_object, newParent == m_root.get() ? nullptr : newParent);
            relocateNode(node.get(), newParent, row);
            row = node->row() + 1;
        }
    });
    for (const auto &node : nodes) {
        if (!node)
            continue;
        if (node->m_parent && !parents.contains(node->m_parent))
            parents.append(node->m_parent);
        if (renumbers())
            resetObjectSortIndex(node->m_object);
    }
    updateSortOrderOfNodesWithParentNodes(parents, false);
}

// ---- lookup ----

CVLTreeNode *CVLTreeController::nodeForObject(const pf::Object *object) const
{
    return nodeForObjectInChildrenOfNode(object, m_root.get());
}

// Compares addresses, so a direct child wins over a deeper node. Branches whose node calls itself
// a leaf are not searched.
CVLTreeNode *CVLTreeController::nodeForObjectInChildrenOfNode(const pf::Object *object, const CVLTreeNode *node) const
{
    if (!object || !node)
        return nullptr;
    for (const auto &child : node->m_children)
        if (child->m_object.get() == object)
            return child.get();
    for (const auto &child : node->m_children)
        if (!child->isLeaf())
            if (CVLTreeNode *found = nodeForObjectInChildrenOfNode(object, child.get()))
                return found;
    return nullptr;
}

CVLTreeNode *CVLTreeController::parentOfNodeAtIndexPath(const CVLIndexPath &path) const
{
    return m_root->descendantNodeAtIndexPath(path.mid(0, path.size() - 1));
}

// ---- renumbering ----

void CVLTreeController::updateSortOrderOfNode(const CVLTreeNode *node, qsizetype siblingCount)
{
    if (!node || !node->m_object || isGone(node->m_object.get()))
        return;
    const QString key = sortIndexKey();
    const auto old = node->m_object->valueForKey(key);
    const quint64 oldValue = old.ok() && old->isValid() ? old->toULongLong() : 0;
    const qsizetype i = node->row();
    // Descending numbers count from the bottom: of 4 siblings row 0 gets 3 and row 3 gets 0, so
    // that sorting by the number again gives the same order.
    const quint64 value = quint64(m_ascending ? i : siblingCount - 1 - i);
    // Unchanged numbers are not written, which spares the object a needless change. A missing
    // number reads as 0, so such an object due to get 0 stays without one.
    if (value == oldValue)
        return;
    if (const pf::Status s = node->m_object->setValueForKey(key, QVariant::fromValue(qint64(value))); !s.ok())
        PF_LOG(QStringLiteral("could not number %1: %2").arg(node->m_object->description(), s.error().description()));
}

void CVLTreeController::doUpdateSortOrderOfNodesWithParentNode(const CVLTreeNode *parent, bool recursive)
{
    if (!parent)
        return;
    // A copy of the list, so the loop stays valid if writing a number sets off a rearranging of
    // these children.
    const auto children = parent->m_children;
    const qsizetype count = children.size();
    for (const auto &child : children) {
        if (recursive)
            doUpdateSortOrderOfNodesWithParentNode(child.get(), true);
        updateSortOrderOfNode(child.get(), count);
    }
}

void CVLTreeController::updateSortOrderOfNodesWithParentNode(const CVLTreeNode *parent, bool recursive)
{
    if (renumbers())
        doUpdateSortOrderOfNodesWithParentNode(parent, recursive);
}

void CVLTreeController::updateSortOrderOfNodesWithParentNodes(const QList<CVLTreeNode *> &parents, bool recursive)
{
    if (!renumbers())
        return;
    for (const CVLTreeNode *parent : parents)
        doUpdateSortOrderOfNodesWithParentNode(parent, recursive);
}

void CVLTreeController::updateSortOrderOfAllNodes()
{
    updateSortOrderOfNodesWithParentNode(m_root.get(), true);
}

void CVLTreeController::resetObjectSortIndex(const pf::ObjectRef &object)
{
    if (!object || isGone(object.get()))
        return;
    if (const pf::Status s = object->setValueForKey(sortIndexKey(), QVariant::fromValue(qint64(kMovedSortIndex)));
        !s.ok())
        PF_LOG(QStringLiteral("could not reset %1: %2").arg(object->description(), s.error().description()));
}
