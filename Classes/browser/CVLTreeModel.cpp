/*
 * Presents the controller's node tree to Qt views. A model index carries the raw node pointer and
 * the invalid index stands for the root, so reads go straight to the live nodes and nothing is
 * cached. The controller announces each edit in two steps, before and after the tree changes, and
 * these become Qt's begin and end calls, which must stay paired. Row contents, flags and renames
 * come from functions the owner installs.
 */
#include "CVLTreeModel.h"

CVLTreeModel::CVLTreeModel(std::shared_ptr<CVLTreeController> controller, QObject *parent)
    : QAbstractItemModel(parent), m_controller(std::move(controller))
{
    m_controller->setListener(this);
}

CVLTreeModel::~CVLTreeModel()
{
    m_controller->setListener(nullptr);
}

CVLTreeNode *CVLTreeModel::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<CVLTreeNode *>(index.internalPointer())
                           : m_controller->arrangedObjects().get();
}

QModelIndex CVLTreeModel::indexForNode(const CVLTreeNode *node) const
{
    // A node without a parent is the root, which Qt knows as the invalid index; nodeForIndex turns
    // that back into the root.
    if (!node || !node->parentNode())
        return {};
    return createIndex(node->row(), 0, const_cast<CVLTreeNode *>(node));
}

QModelIndex CVLTreeModel::indexForIndexPath(const CVLIndexPath &path) const
{
    if (path.isEmpty())
        return {};
    return indexForNode(m_controller->arrangedObjects()->descendantNodeAtIndexPath(path));
}

QModelIndex CVLTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const CVLTreeNode *node = nodeForIndex(parent);
    if (!node || column != 0 || row < 0 || row >= node->childNodes().size())
        return {};
    return createIndex(row, column, node->childNodes().at(row).get());
}

QModelIndex CVLTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexForNode(nodeForIndex(child)->parentNode());
}

int CVLTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const CVLTreeNode *node = nodeForIndex(parent);
    return node ? int(node->childNodes().size()) : 0;
}

int CVLTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool CVLTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant CVLTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_data)
        return {};
    return m_data(nodeForIndex(index), role);
}

bool CVLTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_setData)
        return false;
    if (!m_setData(nodeForIndex(index), value))
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags CVLTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_flags ? m_flags(nodeForIndex(index)) : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void CVLTreeModel::treeWillInsert(CVLTreeNode *parent, int row)
{
    beginInsertRows(indexForNode(parent), row, row);
}

void CVLTreeModel::treeDidInsert()
{
    endInsertRows();
}

void CVLTreeModel::treeWillRemove(CVLTreeNode *parent, int row)
{
    beginRemoveRows(indexForNode(parent), row, row);
}

void CVLTreeModel::treeDidRemove()
{
    endRemoveRows();
}

// Within one parent, a row moving down needs its final row plus one: from row 1 to final row 3
// passes 4, while from 3 to 1 passes 1 unchanged.
void CVLTreeModel::treeWillMove(CVLTreeNode *from, int fromRow, CVLTreeNode *to, int toRow)
{
    // Qt counts the destination in the list that still holds the row.
    const int destination = from == to && toRow > fromRow ? toRow + 1 : toRow;
    // Qt refuses a move that would change nothing or put a row inside itself; the whole model is
    // then reset instead, and m_moving tells treeDidMove which of the two to close.
    m_moving = beginMoveRows(indexForNode(from), fromRow, fromRow, indexForNode(to), destination);
    if (!m_moving)
        beginResetModel();
}

void CVLTreeModel::treeDidMove()
{
    if (m_moving)
        endMoveRows();
    else
        endResetModel();
    m_moving = false;
}
