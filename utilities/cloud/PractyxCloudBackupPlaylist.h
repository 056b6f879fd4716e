#pragma once
// One playlist node of a backup: its type (the store's numbering), persistent
// ID, name, position, parent (not owned), children in position order and the
// entries of its songs in the playlist's order.
#include "PractyxCloudBackupItem.h"

#include <QList>
#include <QString>

#include <memory>

class PractyxCloudBackupPlaylist : public std::enable_shared_from_this<PractyxCloudBackupPlaylist> {
public:
    static std::shared_ptr<PractyxCloudBackupPlaylist> create(int playlistType, qint64 persistentID,
                                                              const QString &name, quint64 sortIndex = 0);

    int playlistType() const { return m_type; }
    qint64 persistentID() const { return m_persistentID; }
    const QString &name() const { return m_name; }
    quint64 sortIndex() const { return m_sortIndex; }
    std::shared_ptr<PractyxCloudBackupPlaylist> parent() const { return m_parent.lock(); }
    const QList<std::shared_ptr<PractyxCloudBackupPlaylist>> &children() const { return m_children; }
    const QList<PractyxCloudBackupItemRef> &backupItems() const { return m_items; }

    void setName(const QString &name) { m_name = name; }
    // Takes the child, keeping the children ordered by their positions.
    void addChild(const std::shared_ptr<PractyxCloudBackupPlaylist> &child);
    void setBackupItems(QList<PractyxCloudBackupItemRef> items) { m_items = std::move(items); }

private:
    int m_type = 0;
    qint64 m_persistentID = 0;
    QString m_name;
    quint64 m_sortIndex = 0;
    std::weak_ptr<PractyxCloudBackupPlaylist> m_parent;
    QList<std::shared_ptr<PractyxCloudBackupPlaylist>> m_children;
    QList<PractyxCloudBackupItemRef> m_items;
};

using PractyxCloudBackupPlaylistRef = std::shared_ptr<PractyxCloudBackupPlaylist>;
