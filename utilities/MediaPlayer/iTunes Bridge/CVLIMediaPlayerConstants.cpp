/*
 * Gives the bridge's exported constants their single definition: the property keys of items and
 * playlists, the now-playing keys, the notification names and the address that tags the main
 * queue. Almost all are independent literals; the exceptions are the persistent-ID keys, which
 * copy one shared key, and the queue tag, which is fetched by a function call. These values are
 * set up while the library loads, so a static initializer in another source file cannot count on
 * them being ready.
 */
#include "CVLIMediaPlayerConstants.h"

#include "CVLDispatchManager.h"

// One string for the three persistent-ID keys: the store keys items and
// playlists alike on it.
const QString CVLIMediaEntityPropertyPersistentID = CVLIMediaItemPropertyPersistentID;
// Identifiers of related entities end in "PID" in the item keys. The text of a key, not the
// constant's name, is what a look-up by property uses, so changing one changes which property is
// read.
const QString CVLIMediaItemPropertyAlbumPersistentID = QStringLiteral("albumPID");
const QString CVLIMediaItemPropertyArtistPersistentID = QStringLiteral("artistPID");
const QString CVLIMediaItemPropertyAlbumArtist = QStringLiteral("albumArtist");
const QString CVLIMediaItemPropertyAlbumArtistPersistentID = QStringLiteral("albumArtistPID");
const QString CVLIMediaItemPropertyGenrePersistentID = QStringLiteral("genrePID");
const QString CVLIMediaItemPropertyComposerPersistentID = QStringLiteral("composerPID");
const QString CVLIMediaItemPropertyDiscNumber = QStringLiteral("discNumber");
const QString CVLIMediaItemPropertyDiscCount = QStringLiteral("discCount");
const QString CVLIMediaItemPropertyArtwork = QStringLiteral("artwork");
const QString CVLIMediaItemPropertyIsCompilation = QStringLiteral("isCompilation");
const QString CVLIMediaItemPropertyReleaseDate = QStringLiteral("releaseDate");
const QString CVLIMediaItemPropertyComments = QStringLiteral("comments");
const QString CVLIMediaItemPropertyPodcastTitle = QStringLiteral("podcastTitle");
const QString CVLIMediaItemPropertyPodcastPersistentID = QStringLiteral("podcastPID");
const QString CVLIMediaItemPropertyPlayCount = QStringLiteral("playCount");
const QString CVLIMediaItemPropertySkipCount = QStringLiteral("skipCount");
const QString CVLIMediaItemPropertyRating = QStringLiteral("rating");
const QString CVLIMediaItemPropertyLastPlayedDate = QStringLiteral("lastPlayedDate");
const QString CVLIMediaItemPropertyUserGrouping = QStringLiteral("userGrouping");
const QString CVLIMediaItemPropertyBookmarkTime = QStringLiteral("bookmarkTime");
const QString CVLIMediaPlaylistPropertyPersistentID = CVLIMediaItemPropertyPersistentID;
const QString CVLIMediaPlaylistPropertyName = QStringLiteral("name");
const QString CVLIMediaPlaylistPropertyPlaylistAttributes = QStringLiteral("playlistAttributes");
const QString CVLIMediaPlaylistPropertySeedItems = QStringLiteral("seedItems");
// Spelled out in full, unlike the "PID" endings of the item keys above.
const QString CVLIMediaPlaylistPropertyParentPersistentID = QStringLiteral("parentPersistentID");
const QString CVLIMediaPlaylistPropertyIsFolder = QStringLiteral("isFolder");

// From here on each string repeats its constant's own identifier, unlike the short property keys
// above.
const QString CVLINowPlayingInfoPropertyChapterNumber = QStringLiteral("CVLINowPlayingInfoPropertyChapterNumber");
const QString CVLINowPlayingInfoPropertyChapterCount = QStringLiteral("CVLINowPlayingInfoPropertyChapterCount");
const QString CVLIMusicPlayerControllerPlaybackStateDidChangeNotification =
    QStringLiteral("CVLIMusicPlayerControllerPlaybackStateDidChangeNotification");
const QString CVLIMusicPlayerControllerNowPlayingItemDidChangeNotification =
    QStringLiteral("CVLIMusicPlayerControllerNowPlayingItemDidChangeNotification");
const QString CVLIMusicPlayerControllerVolumeDidChangeNotification =
    QStringLiteral("CVLIMusicPlayerControllerVolumeDidChangeNotification");
const QString CVLIMediaLibraryPrivateDidChangeNotification =
    QStringLiteral("CVLIMediaLibraryPrivateDidChangeNotification");
const QString CVLParsingServiceException = QStringLiteral("CVLParsingServiceException");

namespace CVLIMediaPlayer {
// Only the address matters, not what it points to. The call runs during static initialization, so
// the pointer is still null for any initializer that reads it earlier.
const void *const kCVLMainQueueSpecificKey = CVLMainQueueSpecificKey();
} // namespace CVLIMediaPlayer
