#pragma once
// The four panes over the synced music library: every song; the playlists
// and their folders as a tree; the albums; the artists, each with its albums
// below it. Each supplies its loaders, sort default, filter, play-list name,
// source rows, the identity of its source objects across loads, and the
// state a window keeps.
#include "ITunesBaseViewController.h"

#include <mutex>

class CVLIMediaItemCollection;

// The group at the top of the playlist tree.
class ITunesPlaylistRoot : public pf::Object {
    PF_KEY_TABLE
public:
    QVariant persistentID() const { return m_persistentID; }
    void setPersistentID(const QVariant &id) { m_persistentID = id; }
    QVariant parentPersistentID() const { return m_parentPersistentID; }
    void setParentPersistentID(const QVariant &id) { m_parentPersistentID = id; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The one made per load: ID 0 and the catalogue's "iTunes Playlists" upper-cased.
    [[nodiscard]] static std::shared_ptr<ITunesPlaylistRoot> makeRoot();

private:
    QVariant m_persistentID;
    QVariant m_parentPersistentID;
    QString m_name;
};

// The texts that stand in for a missing album or artist.
[[nodiscard]] QString ITunesUnknownAlbumText();
[[nodiscard]] QString ITunesUnknownArtistText();

class ITunesSongsViewController : public ITunesBaseViewController {
public:
    using ITunesBaseViewController::ITunesBaseViewController;
    [[nodiscard]] QString className() const override { return QStringLiteral("ITunesSongsViewController"); }
    [[nodiscard]] std::optional<QVariantList> itemsForItemsArray() override;
    [[nodiscard]] QString defaultSortKey() const override;
    [[nodiscard]] QString defaultSortSelector() const override;
    [[nodiscard]] pf::Predicate filterPredicateTemplate() override;
    [[nodiscard]] QString playlistName() const override;

private:
    pf::Predicate m_filterPredicateTemplate;
};

class ITunesPlaylistsViewController : public ITunesBaseViewController {
public:
    ITunesPlaylistsViewController(Playback playback, std::shared_ptr<CVLMediaController> mediaController);
    [[nodiscard]] QString className() const override { return QStringLiteral("ITunesPlaylistsViewController"); }
    [[nodiscard]] std::optional<QVariantList> itemsForItemsArray() override;
    [[nodiscard]] std::optional<ITunesSourceNodes> itemsForSourceListItemsArray() override;
    [[nodiscard]] QString defaultSortKey() const override { return QStringLiteral("trackNumber"); }
    [[nodiscard]] pf::Predicate filterPredicateTemplate() override;
    [[nodiscard]] QString playlistName() const override;
    [[nodiscard]] bool sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                               const pf::ObjectRef &sought) const override;
    void refreshSourceList() override;
    void encodeRestorableState(QVariantMap &state) const override;
    void restoreState(const QVariantMap &state) override;
    [[nodiscard]] bool didFirstExpansion() const { return m_didFirstExpansion; }
    // The playlist tree of the given playlists, the manager's `parentOf`
    // finding parents; every level ordered by name.
    using ParentLookup = std::function<pf::ObjectRef(const QVariant &persistentID)>;
    [[nodiscard]] static ITunesSourceNodes playlistTree(const QList<pf::ObjectRef> &playlists,
                                                        const ParentLookup &parentOf);

protected:
    [[nodiscard]] QList<CVLArrayTableModel::Column> itemColumns() const override;
    [[nodiscard]] QVariant sourceListData(const CVLTreeNode *node, int role) const override;
    [[nodiscard]] bool sourceListRowIsSelectable(const CVLTreeNode *node) const override;
    void sourceListArrangedObjectsDidChange() override;

private:
    pf::Predicate m_filterPredicateTemplate;
    bool m_didFirstExpansion = false;
};

class ITunesAlbumsViewController : public ITunesBaseViewController {
public:
    ITunesAlbumsViewController(Playback playback, std::shared_ptr<CVLMediaController> mediaController);
    [[nodiscard]] QString className() const override { return QStringLiteral("ITunesAlbumsViewController"); }
    [[nodiscard]] std::optional<QVariantList> itemsForItemsArray() override;
    [[nodiscard]] std::optional<ITunesSourceNodes> itemsForSourceListItemsArray() override;
    [[nodiscard]] QString defaultSortKey() const override { return QStringLiteral("trackNumber"); }
    [[nodiscard]] QString playlistName() const override;
    [[nodiscard]] bool sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                               const pf::ObjectRef &sought) const override;
    void updateFilter(const QVariant &sender = {}) override;
    [[nodiscard]] QString filterString() const;
    // A null text: no filter. A change reloads the source list.
    void setFilterString(const QString &filter);
    void encodeRestorableState(QVariantMap &state) const override;
    void restoreState(const QVariantMap &state) override;
    // The album's line over the artist's, the album in bold.
    [[nodiscard]] static QString albumRowText(const std::shared_ptr<CVLIMediaItem> &item);

protected:
    [[nodiscard]] QVariant sourceListData(const CVLTreeNode *node, int role) const override;
    void loadView() override;

private:
    mutable std::mutex m_filterLock;
    QString m_filterString;
};

class ITunesArtistsViewController : public ITunesBaseViewController {
public:
    ITunesArtistsViewController(Playback playback, std::shared_ptr<CVLMediaController> mediaController);
    [[nodiscard]] QString className() const override { return QStringLiteral("ITunesArtistsViewController"); }
    [[nodiscard]] std::optional<QVariantList> itemsForItemsArray() override;
    [[nodiscard]] std::optional<ITunesSourceNodes> itemsForSourceListItemsArray() override;
    [[nodiscard]] QString defaultSortKey() const override { return QStringLiteral("trackNumber"); }
    [[nodiscard]] QString playlistName() const override;
    [[nodiscard]] bool sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                               const pf::ObjectRef &sought) const override;
    void setSelectedSourceListItem(const pf::ObjectRef &object) override;
    void updateFilter(const QVariant &sender = {}) override;
    [[nodiscard]] QString filterString() const;
    void setFilterString(const QString &filter);
    [[nodiscard]] const std::optional<QString> &restoreAlbumString() const { return m_restoreAlbumString; }
    void setRestoreAlbumString(const std::optional<QString> &album) { m_restoreAlbumString = album; }
    void encodeRestorableState(QVariantMap &state) const override;
    void restoreState(const QVariantMap &state) override;
    // An artist's items cut into runs of one album each, in their order.
    [[nodiscard]] static QList<std::shared_ptr<CVLIMediaItemCollection>>
    albumRuns(const QList<std::shared_ptr<CVLIMediaItem>> &items);

protected:
    [[nodiscard]] QVariant sourceListData(const CVLTreeNode *node, int role) const override;

private:
    mutable std::mutex m_filterLock;
    QString m_filterString;
    // Present (possibly null) while a restored selection waits for its album.
    std::optional<QString> m_restoreAlbumString;
};
