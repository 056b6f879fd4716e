/*
 * Builds media queries from property predicates and answers them with a flat item list or with
 * groups. A query first tries a direct look-up by persistent ID; failing that, it picks a source
 * list from the tunes manager by media type and keeps the items that meet every predicate. Artist
 * and album groups are cut from that same item list after sorting, while playlist groups come
 * straight from the manager. Items and groups are cached in the query, and changing the predicates
 * drops both caches.
 */
#include "CVLIMediaQuery.h"

#include "CVLITunesManager.h"
#include "CVLMediaItem.h"
#include "ITunesCache.h"
#include "SortDescriptor.h"

#include <QCollator>

#include <algorithm>
#include <cmath>

namespace {

// Serves both as the value of the song, album and artist predicates and as the mask by which
// items() chooses the song list.
constexpr qint64 kSongMediaTypes = CVLIMediaTypeMusic | CVLIMediaTypeMusicVideo; // 2049
constexpr qint64 kAllAudioBits = CVLIMediaTypeAnyAudio;

// A whole number, in whichever reading it comes; none for anything else.
std::optional<quint64> numericKey(const QVariant &value)
{
    if (const auto key = ITunesCache::keyOf(value))
        return key;
    // Accepts a double only when it is whole: 42.0 gives 42, while 42.5 gives none.
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // The bound stays just under 2^63 (about 9.22e18), so the cast to qint64 cannot overflow.
        // A negative number wraps when made unsigned: -1.0 becomes 2^64 - 1.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return quint64(qint64(number));
    }
    return std::nullopt;
}

std::shared_ptr<CVLIMediaQuery> queryWithMediaType(qint64 mediaType, qint64 comparison, qint64 grouping)
{
    auto query = CVLIMediaQuery::initWithFilterPredicates(
        {CVLIMediaPropertyPredicate::predicateWithValue(mediaType, CVLIMediaItemPropertyMediaType, comparison)});
    query->setGroupingType(grouping);
    return query;
}

// Reduces a comparison result of any size to -1, 0 or 1, so -7 becomes -1.
int sign(int value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

} // namespace

// ---- predicates ----

CVLIMediaPropertyPredicate::CVLIMediaPropertyPredicate(QVariant value, QString property, qint64 comparisonType,
                                                       pf::Predicate filterPredicate)
    : m_value(std::move(value)), m_property(std::move(property)), m_comparisonType(comparisonType),
      m_filterPredicate(std::move(filterPredicate))
{
}

// Equality works on any property; the bit test works on the media type alone, and any other
// pairing gives null. With the mask 2049 an item of type 1 passes, since 2049 & 1 is 1, while type
// 2 fails, since 2049 & 2 is 0.
std::shared_ptr<CVLIMediaPropertyPredicate>
CVLIMediaPropertyPredicate::predicateWithValue(const QVariant &value, const QString &property, qint64 comparisonType)
{
    QString format;
    if (comparisonType == ComparisonEqualTo)
        format = QStringLiteral("%K ==[cd] %@");
    else if (property == CVLIMediaItemPropertyMediaType)
        format = QStringLiteral("(%K & %@) > 0");
    else
        return nullptr;
    // Both go in as arguments: a value holding quotes, "%@" or "$NAME" is a
    // value, never predicate text.
    const pf::Result<pf::Predicate> made = pf::Predicate::predicateWithFormat(format, {property, value});
    // A query's constructor skips null predicates, so a predicate that could not be made adds no
    // condition there.
    if (!made.ok())
        return nullptr;
    return std::make_shared<CVLIMediaPropertyPredicate>(value, property, comparisonType, made.value());
}

bool CVLIMediaPropertyPredicate::evaluateWithItem(const std::shared_ptr<CVLIMediaItem> &item) const
{
    return item && m_filterPredicate.evaluateWithObject(pf::toVariant(item));
}

// ---- queries ----

CVLIMediaQuery::CVLIMediaQuery(Predicates filterPredicates)
{
    // Duplicates are recognised by pointer: the same predicate given twice is kept once, but two
    // separately made predicates with equal contents both stay.
    for (auto &predicate : filterPredicates)
        if (predicate && !m_filterPredicates.contains(predicate))
            m_filterPredicates.append(std::move(predicate));
}

std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::initWithFilterPredicates(Predicates filterPredicates)
{
    return std::make_shared<CVLIMediaQuery>(std::move(filterPredicates));
}

std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::songsQuery()
{
    return queryWithMediaType(kSongMediaTypes, CVLIMediaPropertyPredicate::ComparisonContains, GroupingTitle);
}

std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::albumsQuery()
{
    return queryWithMediaType(kSongMediaTypes, CVLIMediaPropertyPredicate::ComparisonContains, GroupingAlbum);
}

std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::artistsQuery()
{
    return queryWithMediaType(kSongMediaTypes, CVLIMediaPropertyPredicate::ComparisonContains, GroupingArtist);
}

std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::videosQuery()
{
    return queryWithMediaType(CVLIMediaTypeAnyVideo, CVLIMediaPropertyPredicate::ComparisonContains, GroupingTitle);
}

// The predicate matters to items() only; with this grouping, collections() lists the playlists
// without consulting it.
std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::playlistsQuery()
{
    return queryWithMediaType(CVLIMediaTypeAny, CVLIMediaPropertyPredicate::ComparisonEqualTo, GroupingPlaylist);
}

void CVLIMediaQuery::setFilterPredicates(Predicates filterPredicates)
{
    // Goes through the constructor so that nulls and duplicates are dropped by the same rule as
    // for a new query.
    CVLIMediaQuery fresh(std::move(filterPredicates));
    m_filterPredicates = std::move(fresh.m_filterPredicates);
    // Both caches depend on the predicates, so they must go together; otherwise the next call
    // would return results of the old filter.
    m_items.reset();
    m_collections.reset();
}

void CVLIMediaQuery::addFilterPredicate(const std::shared_ptr<CVLIMediaPropertyPredicate> &predicate)
{
    // Works on a copy and hands it to the setter, which filters it and clears the caches. Adding
    // null or a predicate already held therefore leaves the list as it was but still forces a new
    // read.
    Predicates predicates = m_filterPredicates;
    predicates.append(predicate);
    setFilterPredicates(std::move(predicates));
}

void CVLIMediaQuery::removeFilterPredicate(const std::shared_ptr<CVLIMediaPropertyPredicate> &predicate)
{
    Predicates predicates = m_filterPredicates;
    predicates.removeAll(predicate);
    setFilterPredicates(std::move(predicates));
}

std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::copy() const
{
    // The copy shares the predicate objects but takes no cached results, so it reads the library
    // anew on first use.
    auto copied = initWithFilterPredicates(m_filterPredicates);
    copied->setGroupingType(m_groupingType);
    return copied;
}

// No value means the query is not a plain look-up by ID and items() must scan. An empty list means
// it is one but nothing was found, which items() accepts as the final answer.
std::optional<CVLIMediaQuery::Items> CVLIMediaQuery::persistentIDLookUp() const
{
    if (m_filterPredicates.size() != 1)
        return std::nullopt;
    const auto &only = m_filterPredicates.front();
    if (only->property() != CVLIMediaItemPropertyPersistentID ||
        only->comparisonType() != CVLIMediaPropertyPredicate::ComparisonEqualTo)
        return std::nullopt;
    Items found;
    if (const auto key = numericKey(only->value()))
        if (auto item = CVLITunesManager::sharedInstance().mediaItem(QVariant(*key)))
            found.append(std::move(item));
    return found;
}

CVLIMediaQuery::Items CVLIMediaQuery::items()
{
    // An empty result counts as cached too. Library changes do not show in this query until its
    // predicates are set again.
    if (m_items)
        return *m_items;
    if (auto found = persistentIDLookUp()) {
        m_items = std::move(*found);
        return *m_items;
    }
    // The mask joins the bits of all media-type predicates and only selects the source list; the
    // predicates themselves still test every item. Values 1 and 2048 give 2049, hence the song
    // list.
    qint64 mask = 0;
    QList<pf::Predicate> conditions;
    for (const auto &predicate : m_filterPredicates) {
        if (predicate->property() == CVLIMediaItemPropertyMediaType)
            mask |= predicate->value().toLongLong();
        conditions.append(predicate->filterPredicate());
    }
    // Without a media-type predicate, nothing limits the choice of source.
    if (mask == 0)
        mask = CVLIMediaTypeAny;
    const CVLITunesManager &manager = CVLITunesManager::sharedInstance();
    QList<QList<std::shared_ptr<CVLMediaItem>>> sources;
    // The full list is used only if every audio bit is asked for. A mask that merely touches the
    // song bits gets the song list, and one that touches neither leaves no source and an empty
    // result.
    if ((mask & kAllAudioBits) == kAllAudioBits)
        sources.append(manager.mediaItems());
    else if (mask & kSongMediaTypes)
        sources.append(manager.songMediaItems());
    // The library's podcast, book, course, movie and TV lists are always
    // none: no other source can add items.
    const pf::Predicate all =
        conditions.isEmpty() ? pf::Predicate() : pf::Predicate::andPredicateWithSubpredicates(conditions);
    Items found;
    for (const auto &source : sources)
        for (const auto &item : source)
            if (item && all.evaluateWithObject(pf::toVariant(item)))
                found.append(item);
    m_items = std::move(found);
    return *m_items;
}

// ---- groups ----

std::optional<CVLIMediaQuery::Collections> CVLIMediaQuery::collections()
{
    if (m_collections)
        return m_collections;
    Collections groups;
    switch (m_groupingType) {
    // Playlists are taken whole from the manager; the filter predicates are not applied to them.
    case GroupingPlaylist:
        for (const auto &playlist : CVLITunesManager::sharedInstance().playlists())
            groups.append(playlist);
        break;
    case GroupingArtist:
        for (const auto &group : artistsCollectionArray())
            groups.append(group);
        break;
    case GroupingAlbum:
        for (const auto &group : albumsCollectionArray())
            groups.append(group);
        break;
    // Other groupings, title among them, have no groups: the answer is no value rather than an
    // empty list, and it is not cached.
    default:
        return std::nullopt;
    }
    m_collections = std::move(groups);
    return m_collections;
}

// Splits on album and artist both, so two artists' albums with the same title form two groups.
QList<std::shared_ptr<CVLIMediaItemCollection>> CVLIMediaQuery::albumsCollectionArray()
{
    return groupedBy(QStringLiteral("album"), QStringLiteral("artist"), true);
}

// Splits on artist alone; the album serves as second sort key and only orders the items inside
// each group.
QList<std::shared_ptr<CVLIMediaItemCollection>> CVLIMediaQuery::artistsCollectionArray()
{
    return groupedBy(QStringLiteral("artist"), QStringLiteral("album"), false);
}

QList<std::shared_ptr<CVLIMediaItemCollection>> CVLIMediaQuery::groupedBy(const QString &firstKey,
                                                                          const QString &secondKey, bool byAlbumToo)
{
    const QList<pf::SortDescriptor> descriptors = {pf::SortDescriptor(firstKey, true),
                                                   pf::SortDescriptor(secondKey, true)};
    // Each item is paired with its variant form once, so the sort need not convert it again at
    // every comparison.
    QList<std::pair<QVariant, std::shared_ptr<CVLIMediaItem>>> sorted;
    for (const auto &item : items())
        sorted.append({pf::toVariant(item), item});
    // The stable sort leaves items with equal keys in the order items() gave them.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto &a, const auto &b) {
        return pf::compareObjectWithSortDescriptors(a.first, b.first, descriptors) < 0;
    });
    QList<std::shared_ptr<CVLIMediaItemCollection>> groups;
    Items group;
    std::shared_ptr<CVLIMediaItem> previous;
    for (const auto &[value, item] : sorted) {
        // Only neighbours are compared, so a group is a run in the sorted list. The first item
        // meets a null previous and counts as different, but the check for an empty group keeps an
        // empty collection from being added.
        const bool artistDiffers = compareArtistFromMediaItem(previous, item) != 0;
        const bool albumDiffers = byAlbumToo && compareAlbumFromMediaItem(previous, item) != 0;
        if ((artistDiffers || albumDiffers) && !group.isEmpty()) {
            groups.append(CVLIMediaItemCollection::collectionWithItems(group));
            group.clear();
        }
        group.append(item);
        previous = item;
    }
    // The loop closes a group only when the next one starts, so the last is added here; with no
    // items there is none.
    if (!group.isEmpty())
        groups.append(CVLIMediaItemCollection::collectionWithItems(group));
    return groups;
}

int CVLIMediaQuery::compareStringsWithNil(const QString &a, const QString &b)
{
    // Null means no text and sorts before any text, even an empty one: null against "" gives -1,
    // and two nulls are equal.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    // One per thread: a query may run on any thread, and the collator is not shared.
    thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return sign(collator.compare(a, b));
}

int CVLIMediaQuery::compareArtistFromMediaItem(const std::shared_ptr<CVLIMediaItem> &x,
                                               const std::shared_ptr<CVLIMediaItem> &y)
{
    // A missing item sorts before a present one, and two missing items are equal. groupedBy()
    // relies on this for its first item.
    if (!x || !y)
        return !x == !y ? 0 : !x ? -1 : 1;
    return compareStringsWithNil(x->artist(), y->artist());
}

int CVLIMediaQuery::compareAlbumFromMediaItem(const std::shared_ptr<CVLIMediaItem> &x,
                                              const std::shared_ptr<CVLIMediaItem> &y)
{
    // Follows the same rule for missing items as the artist comparison.
    if (!x || !y)
        return !x == !y ? 0 : !x ? -1 : 1;
    return compareStringsWithNil(x->album(), y->album());
}
