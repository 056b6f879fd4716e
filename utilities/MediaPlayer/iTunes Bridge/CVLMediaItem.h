/*
 * Declares a media item that wraps a single library record and serves it through the CVLIMediaItem
 * interface, with a few getters of its own for album, lyrics and media type. Items are handled
 * through shared pointers, which itemWithRecord creates.
 */
#pragma once
// The bridge's media item: one item record of the music library, read only.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"
#include "MusicLibrary.h"

#include <memory>

class CVLIMEDIAPLAYER_EXPORT CVLMediaItem : public CVLIMediaItem {
    PF_KEY_TABLE
public:
    explicit CVLMediaItem(pf::MusicLibraryItem record);
    static std::shared_ptr<CVLMediaItem> itemWithRecord(pf::MusicLibraryItem record);

    // The reference is good only as long as the item lives.
    const pf::MusicLibraryItem &record() const { return m_record; }

    quint64 persistentID() const override;
    QVariant cvlPersistentIDAsNumber() const override;
    QString title() const override;
    QString cvlTitleAsString() const override;
    QString artist() const override;
    QString cvlArtistAsString() const override;
    QString album() const;
    QString cvlAlbumAsString() const override;
    double cvlPlaybackDurationAsInterval() const override;
    int cvlBpmValueAsInt() const override;
    bool cvlIsCloudItem() const override;
    QUrl assetURL() const override;
    QUrl cvlAssetURLAsURL() const override;
    QVariant valueForProperty(const QString &property) const override;

    QString lyrics() const;
    qint64 mediaType() const;
    QString description() const override;

private:
    // Being const, the record can be read from several threads without a lock, and it also rules
    // out assigning one item to another.
    const pf::MusicLibraryItem m_record;
};
