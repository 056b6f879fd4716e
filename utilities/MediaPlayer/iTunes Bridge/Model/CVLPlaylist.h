#pragma once
// A synced playlist or playlist folder, and one entry of a playlist.
#include "CVLIMediaPlayer.h"
#include "CVLIPlaylist.h"
#include "CVLMediaEntity.h"
#include "CVLMediaItem.h"
#include "Error.h"
#include "MusicLibrary.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

class CVLIMEDIAPLAYER_EXPORT CVLPlaylistItem : public CVLIPlaylistItem {
    PF_KEY_TABLE
public:
    CVLPlaylistItem(quint64 index, std::shared_ptr<CVLMediaItem> mediaItem);

    QVariant index() const override { return m_index; }
    void setIndex(const QVariant &index) { m_index = index; }
    QVariant persistentID() const override { return m_persistentID; }
    void setPersistentID(const QVariant &persistentID) { m_persistentID = persistentID; }
    std::shared_ptr<CVLIMediaItem> mediaItem() const override { return m_mediaItem; }
    std::shared_ptr<CVLMediaItem> item() const { return m_mediaItem; }
    void setMediaItem(std::shared_ptr<CVLMediaItem> item) { m_mediaItem = std::move(item); }

    // The item's duration in milliseconds; nil without an item.
    QVariant playbackDuration() const;
    // The item's track number; nil without an item or number.
    QVariant trackNumber() const;

private:
    QVariant m_index;
    QVariant m_persistentID;
    std::shared_ptr<CVLMediaItem> m_mediaItem;
};

class CVLIMEDIAPLAYER_EXPORT CVLPlaylist : public CVLIPlaylist, public CVLMediaEntity {
public:
    CVLPlaylist(quint64 persistentID, const QString &name);
    // From a library playlist: name, parent, folder flag, item IDs and kinds.
    // Its entries are filled by fillEntries.
    explicit CVLPlaylist(const pf::MusicLibraryPlaylist &playlist);

    QString name() const override { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString albumTitle() const override { return m_albumTitle; }
    void setAlbumTitle(const QString &title) { m_albumTitle = title; }
    QString artist() const override { return m_artist; }
    void setArtist(const QString &artist) { m_artist = artist; }
    bool isFolder() const override { return m_isFolder; }
    void setIsFolder(bool folder) { m_isFolder = folder; }
    quint64 distinguishedKind() const { return m_distinguishedKind; }
    void setDistinguishedKind(quint64 kind) { m_distinguishedKind = kind; }
    quint64 kind() const { return m_kind; }
    void setKind(quint64 kind) { m_kind = kind; }
    QVariant persistentID() const override { return entityPersistentID(); }
    QList<QVariant> childPersistentIDs() const override { return m_childPersistentIDs; }
    void setChildPersistentIDs(QList<QVariant> ids) { m_childPersistentIDs = std::move(ids); }
    QList<std::shared_ptr<CVLIPlaylistItem>> mediaItems() const override { return m_mediaItems; }
    void setMediaItems(QList<std::shared_ptr<CVLIPlaylistItem>> items) { m_mediaItems = std::move(items); }
    QVariant parentPersistentID() const override { return m_parentPersistentID; }

    // The synced items by persistent ID, as the sync's item phase leaves them.
    using ItemIndex = QHash<quint64, std::shared_ptr<CVLMediaItem>>;
    // Makes one entry; the sync may stand in a maker that fails.
    using EntryMaker = std::function<std::shared_ptr<CVLPlaylistItem>(quint64 index, std::shared_ptr<CVLMediaItem>)>;
    // Fills the entries from the library playlist's items: numbered 1, 2, …
    // over the items found among `items` (those not found are skipped and
    // take no number). An entry that cannot be made is left out, its error
    // appended to `errors`, and its number is used up.
    void fillEntries(const pf::MusicLibraryPlaylist &playlist, const ItemIndex &items, QList<pf::Error> &errors,
                     const EntryMaker &makeEntry = {});

private:
    QString m_name;
    QString m_albumTitle;
    QString m_artist;
    bool m_isFolder = false;
    quint64 m_distinguishedKind = 0;
    quint64 m_kind = 0;
    QList<QVariant> m_childPersistentIDs;
    QList<std::shared_ptr<CVLIPlaylistItem>> m_mediaItems;
    QVariant m_parentPersistentID;
};
