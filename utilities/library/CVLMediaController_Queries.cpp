// Listing songs: sort orders and their descriptor chains, the song-table
// filter, the fetches built from them and the extension lists.
#include "CVLMediaController.h"

#include "Assert.h"
#include "AudioFileTypes.h"
#include "CVLConfigData.h"
#include "CVLFileManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

namespace ctx = NSManagedObjectContext_Enhancements;
using pf::SortDescriptor;

namespace {

// $FILTER stands for the typed text and is filled in for each filter. A song matches if one of the
// four fields contains it, with case and accents ignored.
const QString kFilterTemplate = QStringLiteral(
    "(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || (albumTitle contains[cd] $FILTER) || "
    "(notes contains[cd] $FILTER)");
const QString kCacheFilesPredicateKey = QStringLiteral("kMediaItemLocalDataCacheFilesFetchPredicate");

pf::Predicate parse(const QString &format)
{
    const auto parsed = pf::Predicate::predicateWithFormat(format);
    PF_ASSERT(parsed.ok(), "fixed predicate formats parse");
    // Should a format fail to parse and the assertion not stop the program, the predicate matches
    // nothing, so a broken format cannot widen a fetch to every song.
    return parsed.valueOr(pf::Predicate::falsePredicate());
}

const pf::Predicate &inConfiguration()
{
    static const pf::Predicate predicate = parse(QStringLiteral("configData != nil"));
    return predicate;
}

} // namespace

// The position of a key is its sort order number: 0 is sortIndex, 1 title, 10 importStatusNumber.
// The numbers in the switches below depend on these positions, so keys must not be reordered or
// inserted in the middle.
const QStringList &CVLMediaController::mediaItemSortKeys()
{
    static const QStringList keys = {
        QStringLiteral("sortIndex"),
        QStringLiteral("title"),
        QStringLiteral("dateAdded"),
        QStringLiteral("bpm"),
        QStringLiteral("lastAccessedDate"),
        QStringLiteral("audioMarkCount"),
        QStringLiteral("artist"),
        QStringLiteral("albumTitle"),
        QStringLiteral("notes"),
        QStringLiteral("playbackDuration"),
        QStringLiteral("importStatusNumber"),
    };
    return keys;
}

int CVLMediaController::mediaItemSortForKey(const QString &key)
{
    // An unknown key has index -1 and is raised to 0, the manual order. "bpm" gives 3.
    return std::max<int>(0, int(mediaItemSortKeys().indexOf(key)));
}

// Title, artist and album orders have sections; the others return a null string. The key must stay
// the same as the first sort descriptor of that order, since sections form from neighbouring rows.
QString CVLMediaController::sectionNameKeyPathForSortOrder(int sortOrder)
{
    switch (sortOrder) {
    case 1:
        return QStringLiteral("sectionIdentifier");
    case 6:
        return QStringLiteral("artistSectionId");
    case 7:
        return QStringLiteral("albumTitleSectionId");
    default:
        return QString();
    }
}

bool CVLMediaController::ascendingFromMediaFetchSortOrder(int sortOrder)
{
    // dateAdded (2) and audioMarkCount (5) start descending, so the newest songs and those with
    // the most marks come first.
    return sortOrder != 2 && sortOrder != 5;
}

QList<SortDescriptor> CVLMediaController::sortDescriptorsForMediaItemLocalDataWithSortOrder(int sortOrder,
                                                                                            bool ascending)
{
    const auto localized = [ascending](const char *key) {
        return SortDescriptor(QString::fromLatin1(key), ascending, SortDescriptor::kLocalizedStandardCompare);
    };
    const auto plain = [ascending](const char *key) {
        return SortDescriptor(QString::fromLatin1(key), ascending, SortDescriptor::kCompare);
    };
    // The direction applies to the whole chain, so a descending list also has its tie-breakers
    // reversed.
    switch (sortOrder) {
    case 1:
        // The section identifier leads the chain so that the songs of a section stay together;
        // title and the rest order them within it.
        return {localized("sectionIdentifier"), localized("title"), localized("artist"), plain("albumTitle")};
    case 6:
        return {localized("artistSectionId"), localized("artist"), plain("albumTitle"), localized("title")};
    case 7:
        return {localized("albumTitleSectionId"), plain("albumTitle"), localized("artist"), localized("title")};
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
        // The chosen key comes first and artist, album and title break ties. Order 3 sorts by bpm,
        // and songs of equal bpm then by artist.
        return {SortDescriptor::sortDescriptorWithKey(mediaItemSortKeys().at(sortOrder), ascending),
                localized("artist"), plain("albumTitle"), localized("title")};
    default:
        // Order 0 and unknown numbers get no descriptors. allMediaItemLocalDataInSortOrder handles
        // them before it builds a request.
        return {};
    }
}

// The name alone is the cache key. The first format given for a name stays in use, and a different
// format passed later under that name is ignored.
pf::Predicate CVLMediaController::cachedPredicate(const QString &name, const QString &format)
{
    std::lock_guard lock(m_predicateLock);
    // A new name inserts a null entry, which the next test takes as the sign to parse.
    auto &entry = m_predicateDictionary[name];
    if (entry.isNull())
        entry = parse(format);
    return entry;
}

// The built-in template is parsed on first use unless a replacement was set before.
pf::Predicate CVLMediaController::mediaItemsFilterPredicateTemplate() const
{
    std::lock_guard lock(m_predicateLock);
    if (m_filterTemplate.isNull())
        m_filterTemplate = parse(kFilterTemplate);
    return m_filterTemplate;
}

void CVLMediaController::setMediaItemsFilterPredicateTemplate(const pf::Predicate &predicate)
{
    std::lock_guard lock(m_predicateLock);
    // Setting a null predicate brings back the built-in template, because the next read finds it
    // null and parses it again.
    m_filterTemplate = predicate;
}

pf::Predicate CVLMediaController::predicateForMediaItemLocalDataFilter(const QString &filter) const
{
    // An empty filter gives a null predicate, which fetchRequestForMediaItemLocalDataWithSortOrder
    // takes as no filter.
    if (filter.isEmpty())
        return {};
    return mediaItemsFilterPredicateTemplate().predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), filter}});
}

pf::FetchRequest CVLMediaController::fetchRequestForMediaItemLocalDataWithSortOrder(int sortOrder, bool ascending,
                                                                                    const pf::Predicate &filter)
{
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    request.sortDescriptors = sortDescriptorsForMediaItemLocalDataWithSortOrder(sortOrder, ascending);
    // The configuration condition is part of every request built here, so songs outside a
    // configuration are left out with or without a filter.
    request.predicate =
        filter.isNull() ? inConfiguration() : pf::Predicate::andPredicateWithSubpredicates({inConfiguration(), filter});
    // The relationships are loaded along with the songs, which spares a separate fetch for each
    // song when they are read.
    request.relationshipKeyPathsForPrefetching = CVLMediaItemLocalData_Enhancements::relationshipsReadOnWaking();
    return request;
}

QList<std::shared_ptr<CVLMediaItemLocalData>> CVLMediaController::allMediaItemLocalDataInSortOrder(int sortOrder,
                                                                                                   bool ascending)
{
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    const auto m = managedObjectContext();
    if (!m)
        return songs;
    // Order 0 and numbers out of range use no fetch, and the ascending flag has no effect on them.
    if (sortOrder < 1 || sortOrder >= kMediaItemSortOrderCount) {
        // The manual order is the configuration's own song list.
        if (const auto config = configDataForManagedObjectContext(m))
            ctx::cvlPerformBlockAndWait(m, [&] { songs = config->mediaItems(); });
        return songs;
    }
    ctx::cvlPerformBlockAndWait(m, [&] {
        const auto fetched =
            m->executeFetchRequest(fetchRequestForMediaItemLocalDataWithSortOrder(sortOrder, ascending, {}));
        // A failure is logged and gives an empty list, which the caller cannot tell from a library
        // without songs.
        if (!fetched.ok()) {
            pf::log(__func__, fetched.error().description());
            return;
        }
        for (const auto &object : fetched.value()) {
            if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
                songs.append(std::move(song));
        }
    });
    return songs;
}

pf::FetchRequest CVLMediaController::fetchRequestForMediaItemLocalDataCacheFilesSortByName(bool byName)
{
    const pf::Predicate cached = cachedPredicate(kCacheFilesPredicateKey, QStringLiteral("cachedAudioDataURL != nil"));
    // By name is order 1, title; otherwise order 4, lastAccessedDate. Both ascend, so the second
    // puts the files unused for longest first.
    return fetchRequestForMediaItemLocalDataWithSortOrder(byName ? 1 : 4, true, cached);
}

std::optional<QList<std::shared_ptr<CVLMediaItemLocalData>>>
CVLMediaController::mediaItemLocalDataCacheFilesFetchSortByName(
    bool byName, const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    // The context must not be null, and the fetch runs directly on the calling thread, so the
    // caller has to be on the context's queue already.
    const auto fetched = context->executeFetchRequest(fetchRequestForMediaItemLocalDataCacheFilesSortByName(byName));
    // No value means that the fetch failed, while an empty list means that no song has a cached
    // file.
    if (!fetched.ok())
        return std::nullopt;
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    for (const auto &object : fetched.value()) {
        if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
            songs.append(std::move(song));
    }
    return songs;
}

bool CVLMediaController::extensionIsForKnownMetadataFileType(const QString &extension)
{
    static const QStringList known = CVLFileManager::extensionsForKnownMetadataFileTypes();
    return known.contains(extension);
}

bool CVLMediaController::extensionIsForSupportedMediaFileType(const QString &extension)
{
    // The list is read once and kept for the life of the program. It is compared in lower case, so
    // "MP3" is looked up as "mp3".
    static const QStringList supported = CVLFileManager::extensionsForSupportedMediaFileTypes();
    return supported.contains(extension.toLower());
}

QString CVLMediaController::avFileTypeForExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    // The result is null for an extension that is not supported, and also for a supported one that
    // no readable file type lists.
    if (!extensionIsForSupportedMediaFileType(lower))
        return QString();
    for (const pf::ReadableFileType &type : pf::readableFileTypes()) {
        // The first type that lists the extension decides, so the order of readableFileTypes
        // matters when several do.
        if (type.extensions.contains(lower))
            return type.mimeType;
    }
    return QString();
}
