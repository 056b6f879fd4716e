#pragma once
// Queries over the synced music library: a set of property predicates whose
// AND selects items from the library manager's copy, and a grouping that
// gathers them into albums, artists or the playlists.
#include "CVLIMediaItem.h"
#include "CVLIMediaItemCollection.h"
#include "CVLIMediaPlayer.h"
#include "Predicate.h"

#include <QList>

#include <memory>
#include <optional>

class CVLIMEDIAPLAYER_EXPORT CVLIMediaPropertyPredicate : public pf::Object {
public:
    enum ComparisonType : qint64 { ComparisonEqualTo = 0, ComparisonContains = 1 };

    // Type 0: the item's property equals the value, ignoring case and
    // diacritics. Any other type only on the media type: the item's bits
    // share one with the value. None otherwise. The property and the value
    // are bound into the predicate, never read as predicate text.
    static std::shared_ptr<CVLIMediaPropertyPredicate>
    predicateWithValue(const QVariant &value, const QString &property, qint64 comparisonType = ComparisonEqualTo);

    QString property() const { return m_property; }
    QVariant value() const { return m_value; }
    qint64 comparisonType() const { return m_comparisonType; }
    const pf::Predicate &filterPredicate() const { return m_filterPredicate; }
    bool evaluateWithItem(const std::shared_ptr<CVLIMediaItem> &item) const;

    CVLIMediaPropertyPredicate(QVariant value, QString property, qint64 comparisonType, pf::Predicate filterPredicate);

private:
    const QVariant m_value;
    const QString m_property;
    const qint64 m_comparisonType;
    const pf::Predicate m_filterPredicate;
};

class CVLIMEDIAPLAYER_EXPORT CVLIMediaQuery : public pf::Object {
public:
    using Predicates = QList<std::shared_ptr<CVLIMediaPropertyPredicate>>;
    using Items = QList<std::shared_ptr<CVLIMediaItem>>;
    // Album and artist groups are CVLIMediaItemCollection, playlists CVLPlaylist.
    using Collections = QList<pf::ObjectRef>;

    static constexpr qint64 GroupingTitle = 0;
    static constexpr qint64 GroupingAlbum = 1;
    static constexpr qint64 GroupingArtist = 2;
    static constexpr qint64 GroupingPlaylist = 6;

    explicit CVLIMediaQuery(Predicates filterPredicates = {});
    static std::shared_ptr<CVLIMediaQuery> initWithFilterPredicates(Predicates filterPredicates);

    // Each query holds one media-type predicate.
    static std::shared_ptr<CVLIMediaQuery> songsQuery();
    static std::shared_ptr<CVLIMediaQuery> albumsQuery();
    static std::shared_ptr<CVLIMediaQuery> artistsQuery();
    static std::shared_ptr<CVLIMediaQuery> videosQuery();
    static std::shared_ptr<CVLIMediaQuery> playlistsQuery();
    // The synced library offers none of these.
    static std::shared_ptr<CVLIMediaQuery> podcastsQuery() { return nullptr; }
    static std::shared_ptr<CVLIMediaQuery> audiobooksQuery() { return nullptr; }
    static std::shared_ptr<CVLIMediaQuery> compilationsQuery() { return nullptr; }
    static std::shared_ptr<CVLIMediaQuery> composersQuery() { return nullptr; }
    static std::shared_ptr<CVLIMediaQuery> genresQuery() { return nullptr; }

    Predicates filterPredicates() const { return m_filterPredicates; }
    // A different filter drops the results computed for the old one.
    void setFilterPredicates(Predicates filterPredicates);
    void addFilterPredicate(const std::shared_ptr<CVLIMediaPropertyPredicate> &predicate);
    void removeFilterPredicate(const std::shared_ptr<CVLIMediaPropertyPredicate> &predicate);

    qint64 groupingType() const { return m_groupingType; }
    // Collections already computed stay: set the grouping before asking.
    void setGroupingType(qint64 groupingType) { m_groupingType = groupingType; }

    // The synced items that satisfy every predicate; computed once per
    // filter, a snapshot that later syncs do not change. A single equality
    // on the persistent ID is a look-up of that one item.
    [[nodiscard]] Items items();
    // The groups by the grouping type; none for a type without groups.
    [[nodiscard]] std::optional<Collections> collections();
    QList<CVLIMediaQuerySection> itemSections() const { return {}; }
    QList<CVLIMediaQuerySection> collectionSections() const { return {}; }
    [[nodiscard]] QList<std::shared_ptr<CVLIMediaItemCollection>> albumsCollectionArray();
    [[nodiscard]] QList<std::shared_ptr<CVLIMediaItemCollection>> artistsCollectionArray();

    // The same filter and grouping; results computed afresh.
    [[nodiscard]] std::shared_ptr<CVLIMediaQuery> copy() const;

    // −1, 0 or 1; a missing text sorts before a present one; texts compare
    // by the locale, ignoring case.
    [[nodiscard]] static int compareStringsWithNil(const QString &a, const QString &b);
    [[nodiscard]] static int compareArtistFromMediaItem(const std::shared_ptr<CVLIMediaItem> &x,
                                                        const std::shared_ptr<CVLIMediaItem> &y);
    [[nodiscard]] static int compareAlbumFromMediaItem(const std::shared_ptr<CVLIMediaItem> &x,
                                                       const std::shared_ptr<CVLIMediaItem> &y);

private:
    QList<std::shared_ptr<CVLIMediaItemCollection>> groupedBy(const QString &firstKey, const QString &secondKey,
                                                              bool byAlbumToo);
    std::optional<Items> persistentIDLookUp() const;

    Predicates m_filterPredicates;
    qint64 m_groupingType = GroupingTitle;
    std::optional<Items> m_items;
    std::optional<Collections> m_collections;
};
