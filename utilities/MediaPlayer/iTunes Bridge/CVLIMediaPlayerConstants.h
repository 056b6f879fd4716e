#pragma once
// The string constants the bridge exports: property keys of items and
// playlists, now-playing keys, notification names and user-defaults keys.
// The keys the store needs without linking the bridge live in CVLIMediaItem.h,
// the now-playing keys the program fills in CVLINowPlayingInfoCenter.h.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"
#include "CVLINowPlayingInfoCenter.h"

#include <QString>

CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaEntityPropertyPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyAlbumPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyArtistPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyAlbumArtist;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyAlbumArtistPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyGenrePersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyComposerPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyDiscNumber;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyDiscCount;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyArtwork;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyIsCompilation;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyReleaseDate;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyComments;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyPodcastTitle;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyPodcastPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyPlayCount;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertySkipCount;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyRating;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyLastPlayedDate;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyUserGrouping;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaItemPropertyBookmarkTime;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaPlaylistPropertyPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaPlaylistPropertyName;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaPlaylistPropertyPlaylistAttributes;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaPlaylistPropertySeedItems;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaPlaylistPropertyParentPersistentID;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaPlaylistPropertyIsFolder;

CVLIMEDIAPLAYER_EXPORT extern const QString CVLINowPlayingInfoPropertyChapterNumber;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLINowPlayingInfoPropertyChapterCount;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMusicPlayerControllerPlaybackStateDidChangeNotification;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMusicPlayerControllerNowPlayingItemDidChangeNotification;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMusicPlayerControllerVolumeDidChangeNotification;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLIMediaLibraryPrivateDidChangeNotification;
CVLIMEDIAPLAYER_EXPORT extern const QString CVLParsingServiceException;

namespace CVLIMediaPlayer {
// The tag the bridge puts on the main queue when it is loaded; the program's
// own tag is the same address, so either side finds the other's.
CVLIMEDIAPLAYER_EXPORT extern const void *const kCVLMainQueueSpecificKey;
} // namespace CVLIMediaPlayer
