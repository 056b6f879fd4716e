#pragma once
// Shows a tree controller's arranged tree in a Qt item view. Edits of the tree
// arrive as single insertions, removals and moves, and are passed on as such,
// so a view keeps what it has expanded and selected across a move. What a row
// shows, whether it can be edited, and what an edit does are the owner's.
#include "CVLTreeController.h"

#include <QAbstractItemModel>

#include <functional>

class CVLTreeModel : public QAbstractItemModel, private CVLTreeControllerListener {
public:
    using DataFunction = std::function<QVariant(const CVLTreeNode *node, int role)>;
    using FlagsFunction = std::function<Qt::ItemFlags(const CVLTreeNode *node)>;
    using SetDataFunction = std::function<bool(CVLTreeNode *node, const QVariant &value)>;

    explicit CVLTreeModel(std::shared_ptr<CVLTreeController> controller, QObject *parent = nullptr);
    ~CVLTreeModel() override;

    void setDataFunction(DataFunction f) { m_data = std::move(f); }
    void setFlagsFunction(FlagsFunction f) { m_flags = std::move(f); }
    void setSetDataFunction(SetDataFunction f) { m_setData = std::move(f); }

    CVLTreeNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const CVLTreeNode *node) const;
    QModelIndex indexForIndexPath(const CVLIndexPath &path) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void treeWillInsert(CVLTreeNode *parent, int row) override;
    void treeDidInsert() override;
    void treeWillRemove(CVLTreeNode *parent, int row) override;
    void treeDidRemove() override;
    void treeWillMove(CVLTreeNode *from, int fromRow, CVLTreeNode *to, int toRow) override;
    void treeDidMove() override;

    std::shared_ptr<CVLTreeController> m_controller;
    DataFunction m_data;
    FlagsFunction m_flags;
    SetDataFunction m_setData;
    bool m_moving = false;
};
