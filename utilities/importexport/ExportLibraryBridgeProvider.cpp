/*
 * Copies the library manager's synced songs, filtered items and playlists into the plain rows the
 * export writes. Installing only registers a function; the shared manager is read when the export
 * calls it, so an export run before the install comes out empty. The rows hold texts, numbers and
 * URLs by value and keep no pointer to the manager's items.
 */
#include "ExportLibraryBridgeProvider.h"

#include "CVLITunesManager.h"

#include <algorithm>

namespace ExportLibraryBridgeProvider {

namespace {

ExportLibraryItem itemOf(const CVLIMediaItem &item)
{
    ExportLibraryItem row;
    row.title = item.title();
    row.artist = item.artist();
    // An invalid variant becomes a null string, which the export prints as "(null)" and not as an
    // empty cell.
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

ExportLibraryContents contentsOfLibrary(const CVLITunesManager &manager)
{
    ExportLibraryContents contents;
    QList<std::shared_ptr<CVLMediaItem>> items = manager.mediaItems();
    // The copy is keyed by ID: the file lists the songs in an order people read.
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        // Equal titles fall back to the ID: std::sort does not keep the order of equal elements,
        // so songs sharing a title could otherwise swap places.
        const int byTitle = QString::localeAwareCompare(a->title(), b->title());
        return byTitle != 0 ? byTitle < 0 : a->persistentID() < b->persistentID();
    });
    for (const auto &item : items)
        if (item)
            contents.mediaItems << itemOf(*item);
    for (const auto &item : manager.getFilteredMediaItems())
        if (item)
            contents.filteredMediaItems << itemOf(*item);
    for (const auto &playlist : manager.playlists()) {
        ExportLibraryPlaylist entry;
        entry.name = playlist->name();
        entry.kind = playlist->kind();
        // Entries without a media item are left out, so the item count written for a playlist
        // covers only the entries that resolve.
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
    ExportLibraryController::setContentsProvider([] { return contentsOfLibrary(CVLITunesManager::sharedInstance()); });
}

} // namespace ExportLibraryBridgeProvider
