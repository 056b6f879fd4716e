#pragma once
// One item of the system music library, as the bridge hands it out. Read only.
// Header-only, so that the store can name the protocol without linking the bridge.
#include "Object.h"

#include <QString>
#include <QUrl>
#include <QVariant>

// Property keys of media items: item keys for valueForProperty / valueForKey,
// and the properties of query predicates.
inline const QString CVLIMediaItemPropertyPersistentID = QStringLiteral("persistentID");
inline const QString CVLIMediaItemPropertyMediaType = QStringLiteral("mediaType");
inline const QString CVLIMediaItemPropertyTitle = QStringLiteral("title");
inline const QString CVLIMediaItemPropertyAlbumTitle = QStringLiteral("albumTitle");
inline const QString CVLIMediaItemPropertyArtist = QStringLiteral("artist");
inline const QString CVLIMediaItemPropertyPlaybackDuration = QStringLiteral("playbackDuration");
inline const QString CVLIMediaItemPropertyAlbumTrackNumber = QStringLiteral("albumTrackNumber");
inline const QString CVLIMediaItemPropertyAlbumTrackCount = QStringLiteral("albumTrackCount");
inline const QString CVLIMediaItemPropertyComposer = QStringLiteral("composer");
inline const QString CVLIMediaItemPropertyGenre = QStringLiteral("genre");
inline const QString CVLIMediaItemPropertyLyrics = QStringLiteral("lyrics");
inline const QString CVLIMediaItemPropertyBeatsPerMinute = QStringLiteral("beatsPerMinute");
inline const QString CVLIMediaItemPropertyAssetURL = QStringLiteral("assetURL");
inline const QString CVLIMediaItemPropertyIsCloudItem = QStringLiteral("isCloudItem");

// Media-type bits of items.
enum CVLIMediaType : qint64 {
    CVLIMediaTypeMusic = 0x1,
    CVLIMediaTypeAnyAudio = 0xFF,
    CVLIMediaTypeMusicVideo = 0x800,
    CVLIMediaTypeAnyVideo = 0xFF00,
    CVLIMediaTypeAny = -1,
};

class CVLIMediaItem : public pf::Object {
public:
    // The item's persistent ID, unsigned.
    virtual quint64 persistentID() const = 0;
    // The same ID as an unsigned 64-bit number (nil when it has none).
    virtual QVariant cvlPersistentIDAsNumber() const = 0;
    // The title; null when the item states none.
    virtual QString title() const = 0;
    // The title as a text, empty when there is none.
    virtual QString cvlTitleAsString() const = 0;
    virtual QString artist() const = 0;
    virtual QString cvlArtistAsString() const = 0;
    virtual QString cvlAlbumAsString() const = 0;
    // The length in seconds.
    virtual double cvlPlaybackDurationAsInterval() const = 0;
    // The tempo, 0 when unknown.
    virtual int cvlBpmValueAsInt() const = 0;
    // True for an item whose media lives only in a cloud (it has no local file).
    virtual bool cvlIsCloudItem() const = 0;
    // Track number and count on the album (numbers, nil when unknown), composer
    // and genre (null when unknown). The music folder's items state none yet.
    virtual QVariant cvlTrackNumberAsNumber() const { return {}; }
    virtual QVariant cvlTrackCountAsNumber() const { return {}; }
    virtual QString composer() const { return {}; }
    virtual QString genre() const { return {}; }
    // True for an item whose file the program may not read (never on this system).
    virtual bool hasProtectedAsset() const { return false; }
    // The URL of the item's media (scheme "ipod-library").
    virtual QUrl assetURL() const = 0;
    // The file URL of the item's media file; empty for an item without a local file.
    virtual QUrl cvlAssetURLAsURL() const = 0;
    // The value of a property key above; nil for a key the item does not answer.
    virtual QVariant valueForProperty(const QString &property) const = 0;
};
