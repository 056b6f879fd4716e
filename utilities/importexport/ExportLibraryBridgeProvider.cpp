#include "ExportLibraryBridgeProvider.h"

#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"

namespace ExportLibraryBridgeProvider {

namespace {

ExportLibraryItem itemOf(const CVLIMediaItem &item)
{
    ExportLibraryItem row;
    row.title = item.title();
    row.artist = item.artist();
    const QVariant album = item.valueForProperty(CVLIMediaItemPropertyAlbumTitle);
    row.album = album.isValid() ? album.toString() : QString();
    const QVariant lyrics = item.valueForProperty(CVLIMediaItemPropertyLyrics);
    row.lyrics = lyrics.isValid() ? lyrics.toString() : QString();
    // The music folder states neither; the export writes them as missing.
    row.genre = QString();
    row.composer = QString();
    row.isCloud = item.cvlIsCloudItem();
    row.playbackDuration = qint64(item.cvlPlaybackDurationAsInterval());
    row.assetURL = item.assetURL();
    return row;
}

} // namespace

ExportLibraryContents contentsOfLibrary(const std::shared_ptr<CVLIMediaLibrary> &library,
                                        const CVLITunesManager &manager)
{
    ExportLibraryContents contents;
    if (library) {
        for (const auto &item : library->allMediaItems()) {
            if (!item)
                continue;
            const ExportLibraryItem row = itemOf(*item);
            contents.mediaItems << row;
            // What the program can play: an item with a local file.
            if (!row.isCloud && !item->cvlAssetURLAsURL().isEmpty())
                contents.filteredMediaItems << row;
        }
    }
    for (const auto &playlist : manager.playlists()) {
        ExportLibraryPlaylist entry;
        entry.name = playlist->name();
        entry.kind = playlist->kind();
        for (const auto &playlistItem : playlist->mediaItems())
            if (const auto item = playlistItem ? playlistItem->mediaItem() : nullptr)
                entry.mediaItems << itemOf(*item);
        contents.playlists << entry;
    }
    contents.artistCount = quint64(manager.artists().size());
    contents.albumCount = quint64(manager.albums().size());
    return contents;
}

void install()
{
    ExportLibraryController::setContentsProvider(
        [] { return contentsOfLibrary(CVLIMediaLibrary::defaultMediaLibrary(), CVLITunesManager::sharedInstance()); });
}

} // namespace ExportLibraryBridgeProvider
