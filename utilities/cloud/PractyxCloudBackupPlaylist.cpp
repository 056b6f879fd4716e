#include "PractyxCloudBackupPlaylist.h"

#include <algorithm>

std::shared_ptr<PractyxCloudBackupPlaylist> PractyxCloudBackupPlaylist::create(int playlistType, qint64 persistentID,
                                                                               const QString &name, quint64 sortIndex)
{
    auto node = std::make_shared<PractyxCloudBackupPlaylist>();
    node->m_type = playlistType;
    node->m_persistentID = persistentID;
    node->m_name = name;
    node->m_sortIndex = sortIndex;
    return node;
}

void PractyxCloudBackupPlaylist::addChild(const std::shared_ptr<PractyxCloudBackupPlaylist> &child)
{
    if (!child)
        return;
    child->m_parent = weak_from_this();
    const auto at = std::upper_bound(m_children.begin(), m_children.end(), child->m_sortIndex,
                                     [](quint64 index, const auto &c) { return index < c->m_sortIndex; });
    m_children.insert(at, child);
}
