#include "ExportLibraryBridgeProvider.h"

#include "CVLIMediaLibrary.h"

#include <QSet>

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

ExportLibraryContents contentsOfLibrary(const std::shared_ptr<CVLIMediaLibrary> &library)
{
    ExportLibraryContents contents;
    if (!library)
        return contents;
    QSet<QString> artists, albums;
    for (const auto &item : library->allMediaItems()) {
        if (!item)
            continue;
        const ExportLibraryItem row = itemOf(*item);
        contents.mediaItems << row;
        // What the program can play: an item with a local file.
        if (!row.isCloud && !item->cvlAssetURLAsURL().isEmpty())
            contents.filteredMediaItems << row;
        if (!row.artist.isEmpty())
            artists.insert(row.artist);
        if (!row.album.isEmpty())
            albums.insert(row.album);
    }
    contents.artistCount = quint64(artists.size());
    contents.albumCount = quint64(albums.size());
    return contents;
}

void install()
{
    ExportLibraryController::setContentsProvider(
        [] { return contentsOfLibrary(CVLIMediaLibrary::defaultMediaLibrary()); });
}

} // namespace ExportLibraryBridgeProvider
