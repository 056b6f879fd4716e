#pragma once
// The common base of the restore window's tree nodes: backups and their
// playlists. A node has a name and a position among its siblings; each kind
// answers its children and whether it is a leaf.
#include <QList>
#include <QString>

#include <memory>

class PractyxCloudBackupTreeItem {
public:
    virtual ~PractyxCloudBackupTreeItem() = default;

    virtual QString name() const { return m_name; }
    virtual void setName(const QString &name) { m_name = name; }
    quint64 sortIndex() const { return m_sortIndex; }
    void setSortIndex(quint64 index) { m_sortIndex = index; }

    virtual QList<std::shared_ptr<PractyxCloudBackupTreeItem>> treeChildren() { return {}; }
    virtual qsizetype childrenCount() { return 0; }
    virtual bool isLeaf() const { return true; }

protected:
    QString m_name;
    quint64 m_sortIndex = 0;
};

using PractyxCloudBackupTreeItemRef = std::shared_ptr<PractyxCloudBackupTreeItem>;
