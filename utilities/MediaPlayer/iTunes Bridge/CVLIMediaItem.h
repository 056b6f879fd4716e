#pragma once
// One item of the system music library, as the bridge hands it out. Read only.
// Header-only, so that the store can name the protocol without linking the bridge.
#include "Object.h"

#include <QImage>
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
    CVLIMediaTypePodcast = 0x2,
    CVLIMediaTypeAudioBook = 0x4,
    CVLIMediaTypeAudioITunesU = 0x8,
    CVLIMediaTypeAnyAudio = 0xFF,
    CVLIMediaTypeMovie = 0x100,
    CVLIMediaTypeTVShow = 0x200,
    CVLIMediaTypeVideoPodcast = 0x400,
    CVLIMediaTypeMusicVideo = 0x800,
    CVLIMediaTypeVideoITunesU = 0x1000,
    CVLIMediaTypeAnyVideo = 0xFF00,
    CVLIMediaTypeAny = -1,
};

namespace pf {
struct MusicLibraryItem;
}

// What every music-library entity answers: its ID, texts, duration, file and
// flags. Reads the music folder's items leave unknown answer nil or empty.
class CVLIMediaBase : public pf::Object {
public:
    // The item's persistent ID, unsigned.
    virtual quint64 persistentID() const = 0;
    // The same ID as an unsigned 64-bit number (nil when it has none).
    virtual QVariant cvlPersistentIDAsNumber() const = 0;
    // The title; null when the item states none.
    virtual QString title() const = 0;
    virtual void setTitle(const QString &) {}
    // The title as a text, empty when there is none.
    virtual QString cvlTitleAsString() const = 0;
    virtual QString album() const { return {}; }
    virtual void setAlbum(const QString &) {}
    virtual QString artist() const = 0;
    virtual void setArtist(const QString &) {}
    virtual QString cvlArtistAsString() const = 0;
    virtual QString cvlAlbumAsString() const = 0;
    // The length in milliseconds, as the library states it.
    virtual qint64 playbackDuration() const { return qint64(cvlPlaybackDurationAsInterval() * 1000); }
    // The length in seconds.
    virtual double cvlPlaybackDurationAsInterval() const = 0;
    // The tempo, 0 when unknown.
    virtual int cvlBpmValueAsInt() const = 0;
    // True for an item whose media lives only in a cloud (it has no local file).
    virtual bool cvlIsCloudItem() const = 0;
    virtual bool isCloud() const { return cvlIsCloudItem(); }
    // The cloud flag as a Boolean number.
    virtual QVariant isCloudItem() const { return QVariant(cvlIsCloudItem()); }
    // Track number and count on the album (numbers, nil when unknown), composer
    // and genre (null when unknown). The music folder's items state none yet.
    virtual QVariant trackNumber() const { return cvlTrackNumberAsNumber(); }
    virtual QVariant trackCount() const { return {}; }
    virtual QVariant cvlTrackNumberAsNumber() const { return {}; }
    virtual QVariant cvlTrackCountAsNumber() const { return {}; }
    virtual bool cvlIsCompilationAsBool() const { return false; }
    virtual QString composer() const { return {}; }
    virtual QString genre() const { return {}; }
    // True for an item whose file the program may not read (never on this system).
    virtual bool hasProtectedAsset() const { return false; }
    virtual void setHasProtectedAsset(bool) {}
    // Above 0 when the item has a picture.
    virtual QVariant artworkCount() const { return QVariant(qint64(0)); }
    // The media-type bits as a number.
    virtual QVariant mediaType() const { return QVariant(qint64(CVLIMediaTypeMusic)); }
    // The URL of the item's media (scheme "ipod-library").
    virtual QUrl assetURL() const = 0;
    // The file URL of the item's media file; empty for an item without a local file.
    virtual QUrl cvlAssetURLAsURL() const = 0;
    virtual QUrl pathURL() const { return cvlAssetURLAsURL(); }
    // The library's own record the item was made from; none for other items.
    virtual const pf::MusicLibraryItem *mediaItem() const { return nullptr; }
    // The value of a property key above; nil for a key the item does not answer.
    virtual QVariant valueForProperty(const QString &property) const = 0;
    // The item's picture, else the shared placeholder.
    virtual QImage getArtwork() const { return {}; }
};

class CVLIMediaItem : public CVLIMediaBase {
public:
    // The item's standing in the program's library (a status code, 0: none).
    virtual quint32 status() const { return 0; }
};
