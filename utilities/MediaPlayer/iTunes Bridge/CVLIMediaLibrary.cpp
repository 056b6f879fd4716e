#include "CVLIMediaLibrary.h"

#include "CVLITextComparison.h"
#include "CVLMediaItem.h"
#include "MusicFolderLibrary.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

std::mutex g_libraryLock;

std::shared_ptr<pf::MusicLibrary> &installedLibrary()
{
    // Never destroyed: queries may run while the process ends.
    static auto *library = new std::shared_ptr<pf::MusicLibrary>(std::make_shared<pf::MusicLibrary>());
    return *library;
}

bool sameText(const QString &itemText, const QString &wanted)
{
    const QString a = cvlComparableText(itemText.trimmed());
    return !a.isEmpty() && a == cvlComparableText(wanted.trimmed());
}

} // namespace

std::shared_ptr<CVLIMediaLibrary> CVLIMediaLibrary::defaultMediaLibrary()
{
    static const auto *library = new std::shared_ptr<CVLIMediaLibrary>(std::make_shared<CVLIMediaLibrary>());
    return *library;
}

void CVLIMediaLibrary::setMusicLibrary(std::shared_ptr<pf::MusicLibrary> library)
{
    std::lock_guard lock(g_libraryLock);
    installedLibrary() = library ? std::move(library) : std::make_shared<pf::MusicLibrary>();
}

std::shared_ptr<pf::MusicLibrary> CVLIMediaLibrary::musicLibrary()
{
    std::lock_guard lock(g_libraryLock);
    return installedLibrary();
}

void CVLIMediaLibrary::openMusicFolderLibrary()
{
    setMusicLibrary(pf::MusicFolderLibrary::create(pf::MusicFolderLibrary::configuredFolderPath()));
}

bool CVLIMediaLibrary::isAvailable() const
{
    return musicLibrary()->isAvailable();
}

QList<std::shared_ptr<CVLIMediaItem>> CVLIMediaLibrary::allMediaItems() const
{
    QList<std::shared_ptr<CVLIMediaItem>> items;
    for (const pf::MusicLibraryItem &record : musicLibrary()->items())
        items.append(CVLMediaItem::itemWithRecord(record));
    return items;
}

QList<std::shared_ptr<CVLIMediaItem>> CVLIMediaLibrary::findRecommendedMediaItemsWith(const QString &title,
                                                                                      const QString &artist,
                                                                                      const QString &album,
                                                                                      double duration) const
{
    QList<std::shared_ptr<CVLIMediaItem>> exact;
    QList<std::shared_ptr<CVLIMediaItem>> similar;
    for (const std::shared_ptr<CVLIMediaItem> &item : allMediaItems()) {
        if (!(std::fabs(item->cvlPlaybackDurationAsInterval() - duration) <= kRecommendationDurationTolerance))
            continue;
        const bool titleEqual = sameText(item->cvlTitleAsString(), title);
        const bool artistEqual = sameText(item->cvlArtistAsString(), artist);
        const bool albumEqual = sameText(item->cvlAlbumAsString(), album);
        if (titleEqual && artistEqual && albumEqual)
            exact.append(item);
        if (titleEqual || artistEqual || albumEqual)
            similar.append(item);
    }
    QList<std::shared_ptr<CVLIMediaItem>> candidates = exact.isEmpty() ? similar : exact;
    std::stable_sort(candidates.begin(), candidates.end(), [duration](const auto &a, const auto &b) {
        return std::fabs(a->cvlPlaybackDurationAsInterval() - duration) <
               std::fabs(b->cvlPlaybackDurationAsInterval() - duration);
    });
    return candidates;
}
