#pragma once
// One playlist node of a backup: its type (the store's numbering), persistent
// ID, name, position, parent (not owned), children in position order and the
// entries of its songs in the playlist's order, with the counts the restore
// window shows. Nodes are rebuilt from the backup's playlist dictionaries;
// playlists and folders that would come out empty are left out.
//
// The backup's status pass invalidates and reads the counts on its queue
// while the window reads them, so the counts sit behind the node's lock.
#include "PractyxCloudBackupItem.h"
#include "PractyxCloudBackupTreeItem.h"

#include "CVLValueTransformer.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <unordered_set>

class PractyxCloudBackupPlaylist : public PractyxCloudBackupTreeItem,
                                   public std::enable_shared_from_this<PractyxCloudBackupPlaylist> {
public:
    // The store's playlist types.
    enum Type : int {
        TypePlaylist = 0,
        TypeFolder = 1,
        TypeGroup = 2,
        TypeAllTunes = 3,
        TypeAllTunesWithMarks = 4,
        TypeSongs = 5,
        TypePlaylists = 6,
        TypeArtists = 7,
        TypeAlbums = 8,
    };
    // Folders nested deeper than this are dropped (and logged) when a tree is built.
    static constexpr int kMaximumDepth = 64;

    // Keys of a playlist dictionary and of the backup dictionary.
    static inline const QString kNameKey = QStringLiteral("name");
    static inline const QString kPlaylistTypeKey = QStringLiteral("playlistType");
    static inline const QString kPersistentIDAsStringKey = QStringLiteral("persistentIDAsString");
    static inline const QString kSortIndexKey = QStringLiteral("sortIndex");
    static inline const QString kMediaSortAscendingKey = QStringLiteral("mediaSortAscending");
    static inline const QString kMediaSortOrderKey = QStringLiteral("mediaSortOrder");
    static inline const QString kMediaItemsKey = QStringLiteral("mediaItems");
    static inline const QString kChildrenKey = QStringLiteral("children");
    static inline const QString kPlaylistsKey = QStringLiteral("playlists");
    static inline const QString kAllTunesMediaSortAscendingKey = QStringLiteral("allTunesMediaSortAscending");
    static inline const QString kAllTunesMediaSortOrderKey = QStringLiteral("allTunesMediaSortOrder");

    using Ref = std::shared_ptr<PractyxCloudBackupPlaylist>;
    // The backup's entries, found by their equality.
    using ItemIndex =
        std::unordered_set<PractyxCloudBackupItemRef, PractyxCloudBackupItemHash, PractyxCloudBackupItemEqual>;

    static Ref create(int playlistType, qint64 persistentID, const QString &name, quint64 sortIndex = 0);

    // The top level of a backup's tree, All Tunes first, from the backup
    // dictionary and the backup's entries (each once, in the backup's order).
    static QList<Ref> playlistsFromConfigDictionary(const QVariantMap &backup,
                                                    const QList<PractyxCloudBackupItemRef> &items);
    static Ref allTunesPlaylistFromConfigDictionary(const QVariantMap &backup,
                                                    const QList<PractyxCloudBackupItemRef> &items);
    // One node with its subtree, or none.
    static Ref playlistFromDictionary(const QVariantMap &dictionary, const Ref &parent,
                                      const QList<PractyxCloudBackupItemRef> &items);
    static void sortPlaylistsArray(QList<Ref> &playlists);
    // The entries the nodes hold, each once, in the order first met.
    static QList<PractyxCloudBackupItemRef> backupItemsFromPlaylists(const QList<Ref> &playlists);

    int playlistType() const { return m_type; }
    qint64 persistentID() const { return m_persistentID; }
    Ref parent() const { return m_parent.lock(); }
    const QVariantMap &dict() const { return m_dict; }
    const QList<Ref> &children() const { return m_children; }
    const QList<PractyxCloudBackupItemRef> &backupItems() const { return m_items; }
    bool backupItemsSortAscending() const { return m_sortAscending; }
    int backupItemsSortOrder() const { return m_sortOrder; }

    void setBackupItems(QList<PractyxCloudBackupItemRef> items) { m_items = std::move(items); }
    void setBackupItemsSortAscending(bool value) { m_sortAscending = value; }
    void setBackupItemsSortOrder(int value) { m_sortOrder = value; }
    // Takes the child, keeping the children ordered by their positions.
    void addChild(const Ref &child);

    // Songs (a playlist) or playlists (a folder) counted, and those that
    // cannot be restored or hold such songs; counted on first read.
    quint64 itemsCount();
    quint64 incompleteItemsCount();
    void countItems();
    bool itemsCounted() const;
    // False invalidates the counts of the node and its whole subtree.
    void setItemsCounted(bool counted);
    // Adds the entries of the node (a folder: of its children) not there yet.
    void getBackupItems(QList<PractyxCloudBackupItemRef> &ordered, ItemIndex &seen) const;

    QList<PractyxCloudBackupTreeItemRef> treeChildren() override;
    qsizetype childrenCount() override { return m_children.size(); }
    bool isLeaf() const override;

    // Nodes are equal by persistent ID.
    [[nodiscard]] bool isEqual(const PractyxCloudBackupPlaylist &other) const
    {
        return m_persistentID == other.m_persistentID;
    }
    [[nodiscard]] size_t hash() const;

private:
    static Ref nodeFromDictionary(const QVariantMap &dictionary, const ItemIndex &index);
    static Ref buildTree(const QVariantMap &dictionary, const Ref &parent, const ItemIndex &index);

    int m_type = 0;
    qint64 m_persistentID = 0;
    std::weak_ptr<PractyxCloudBackupPlaylist> m_parent;
    QVariantMap m_dict;
    QList<Ref> m_children;
    QList<PractyxCloudBackupItemRef> m_items;
    bool m_sortAscending = true;
    int m_sortOrder = 0;
    mutable std::mutex m_countLock;
    quint64 m_itemsCount = 0;
    quint64 m_incompleteItemsCount = 0;
    bool m_itemsCounted = false;
};

using PractyxCloudBackupPlaylistRef = std::shared_ptr<PractyxCloudBackupPlaylist>;
Q_DECLARE_METATYPE(PractyxCloudBackupPlaylistRef)

// The icon of a playlist node: the library's icon for its type, none for a group.
class CVLImageForPractyxCloudBackupPlaylist : public CVLValueTransformer {
public:
    // A node (or a bare type number) to its icon (a QImage), none for anything else.
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return false; }
};
