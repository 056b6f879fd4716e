/*
 * Prepares an import batch's containers and collects its songs; the URLs passed in only size three
 * lists and are not stored or sorted here.
 */
#include "CVLImportData.h"

CVLImportData::CVLImportData() = default;

CVLImportData::CVLImportData(const QList<QUrl> &urls)
{
    setupCVLImportDataForURLs(urls);
}

// Counters, texts, flags and extraInfo keep their values, so setting up again does not reset them.
void CVLImportData::setupCVLImportDataForURLs(const QList<QUrl> &urls)
{
    lyricsResults.clear();
    configResults.clear();
    existingMedia.clear();
    mediaItemResults.clear();
    extraInfoPerFile.clear();
    mediaItemsOrdered.clear();
    mediaURLsOrdered = {};
    lyricsFiles = {};
    configFiles = {};
    errorFiles = {};
    errorReasons = {};
    mediaURLsOrdered.reserve(urls.size());
    lyricsFiles.reserve(urls.size());
    configFiles.reserve(urls.size());
    allOption = 0;
}

void CVLImportData::addMediaItemOrdered(const pf::ObjectRef &song)
{
    if (song && !mediaItemsOrdered.contains(song))
        mediaItemsOrdered.append(song);
}
