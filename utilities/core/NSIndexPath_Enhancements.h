#pragma once
// Index paths (a list of positions from the root down) and tree-node walks.
#include <QList>
#include <limits>

namespace NSIndexPath_Enhancements {

constexpr qsizetype kNotFound = std::numeric_limits<qsizetype>::max();

// The index at the last position; kNotFound for an empty path.
inline qsizetype lastIndex(const QList<qsizetype> &self)
{
    return self.isEmpty() ? kNotFound : self.last();
}

// indexPath:isEqualToIndexPath: — two missing paths are equal.
inline bool indexPath(const QList<qsizetype> *a, const QList<qsizetype> *b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace NSIndexPath_Enhancements

namespace NSTreeNode_Enhancements {

// Every node below `self`, depth first in pre-order. `NodePtr` is a pointer-like
// type whose node has childNodes() (a list of NodePtr) and isLeaf().
template <typename NodePtr> QList<NodePtr> descendants(const NodePtr &self)
{
    QList<NodePtr> result;
    if (!self)
        return result;
    for (const NodePtr &child : self->childNodes()) {
        result.append(child);
        if (!child->isLeaf())
            result.append(descendants(child));
    }
    return result;
}

template <typename NodePtr> bool isDescendantOfNode(const NodePtr &self, const NodePtr &node)
{
    return self && descendants(node).contains(self);
}

} // namespace NSTreeNode_Enhancements
