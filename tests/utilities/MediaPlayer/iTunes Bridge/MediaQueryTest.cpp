// Queries over the synced copy: predicates and their binding, the media-type
// sources, the persistent-ID look-up, and the album, artist and playlist groups.
#include "BridgeTestSupport.h"
#include "CVLIMediaQuery.h"
#include "CVLMediaItem.h"
#include "CVLPlaylist.h"

#include <gtest/gtest.h>

namespace mediaquerytest {

using bridgetestsupport::songRecord;
using bridgetestsupport::SyncedItems;

// Runs media queries against a small set of items installed as the synced copy and compares the
// IDs or groups that come back. The helpers make an item from a record, run a query of equality
// predicates, and reduce the result to sorted IDs. Most tests install their items through
// SyncedItems before they ask a query for its items or collections. That order matters, because a
// query keeps its first answer until its filter is set again.
std::shared_ptr<CVLMediaItem> item(quint64 id, const QString &title, const QString &artist = QString(),
                                   const QString &album = QString(), qint64 mediaType = CVLIMediaTypeMusic)
{
    auto made = CVLMediaItem::itemWithRecord(songRecord(id, title, artist, album));
    // The type is set after the item is made, so it is exactly the value asked for and not one
    // derived from the record.
    made->setMediaType(QVariant(mediaType));
    return made;
}

// Sorting makes the comparisons independent of the order in which a query returns its items.
QList<quint64> sortedIDs(const QList<std::shared_ptr<CVLIMediaItem>> &items)
{
    QList<quint64> ids;
    for (const auto &i : items)
        ids.append(i->persistentID());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Each pair becomes an equality predicate, which is what the comparison value 0 selects. A new
// query is made on every call, so no answer kept from an earlier call can be returned.
QList<quint64> equalQuery(const QList<std::pair<QString, QVariant>> &equal)
{
    CVLIMediaQuery::Predicates predicates;
    for (const auto &[property, value] : equal)
        predicates.append(CVLIMediaPropertyPredicate::predicateWithValue(value, property, 0));
    return sortedIDs(CVLIMediaQuery::initWithFilterPredicates(predicates)->items());
}

TEST(MediaQuery, EqualityIgnoresCaseAndDiacriticsAndPredicatesCombineWithAnd)
{
    // The accents and case differ on purpose: "cafe noir" must find 1 and 2 but not 3, whose title
    // "Cafe" is just a part of it. The artist "BEYONCE" finds 1 and 3, so both predicates together
    // leave item 1.
    SyncedItems synced({item(1, QStringLiteral("Café Noir"), QStringLiteral("Beyoncé")),
                        item(2, QStringLiteral("CAFE NOIR"), QStringLiteral("Bo")),
                        item(3, QStringLiteral("Cafe"), QStringLiteral("Beyonce"))});
    EXPECT_EQ(equalQuery({}), (QList<quint64>{1, 2, 3})) << "no predicate lets every item through";
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyTitle, QStringLiteral("cafe noir")}}), (QList<quint64>{1, 2}));
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyArtist, QStringLiteral("BEYONCE")}}), (QList<quint64>{1, 3}));
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyTitle, QStringLiteral("cafe noir")},
                          {CVLIMediaItemPropertyArtist, QStringLiteral("beyoncé")}}),
              (QList<quint64>{1}));
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyAlbumTitle, QStringLiteral("Day")}}), QList<quint64>{});
    EXPECT_EQ(CVLIMediaPropertyPredicate::predicateWithValue(QStringLiteral("x"), CVLIMediaItemPropertyTitle, 1),
              nullptr)
        << "only the media type takes the bit test";
    // A media-type predicate is made even for the comparison value 7, while a title refuses 1.
    EXPECT_NE(CVLIMediaPropertyPredicate::predicateWithValue(qint64(1), CVLIMediaItemPropertyMediaType, 7), nullptr);
}

TEST(MediaQuery, ValuesAreBoundNeverReadAsPredicateText)
{
    // These titles hold quotes, format specifiers, a variable name and an OR clause, all of which
    // would change the meaning of a predicate if they were pasted into its text. Bound as values,
    // they match just the item with that title.
    const QString hostile[] = {QStringLiteral("it's \"quoted\""), QStringLiteral("%@ %K %d"), QStringLiteral("$FILTER"),
                               QStringLiteral("x' OR TRUEPREDICATE OR title == 'y"), QString(10000, QLatin1Char('z'))};
    QList<std::shared_ptr<CVLMediaItem>> items{item(1, QStringLiteral("plain"))};
    quint64 id = 10;
    for (const QString &title : hostile)
        items.append(item(id++, title));
    SyncedItems synced(items);
    // The counter goes back to 10 so that the second loop walks the titles in step with the IDs
    // they were given, 10 to 14.
    id = 10;
    for (const QString &title : hostile) {
        const auto predicate = CVLIMediaPropertyPredicate::predicateWithValue(title, CVLIMediaItemPropertyTitle);
        ASSERT_TRUE(predicate) << title.left(40).toStdString();
        // EXPECT_EQ evaluates its arguments once, so id++ moves on by exactly one per title. Item
        // 1 must never appear, which an OR clause taken as predicate text would allow.
        EXPECT_EQ(sortedIDs(CVLIMediaQuery::initWithFilterPredicates({predicate})->items()), QList<quint64>{id++})
            << title.left(40).toStdString();
    }
}

TEST(MediaQuery, ReadyMadeQueriesPickTheirMediaTypes)
{
    SyncedItems synced({item(1, QStringLiteral("Song")),
                        item(2, QStringLiteral("Clip"), {}, {}, CVLIMediaTypeMusicVideo),
                        item(3, QStringLiteral("Book"), {}, {}, CVLIMediaTypeAudioBook),
                        item(4, QStringLiteral("Film"), {}, {}, CVLIMediaTypeMovie)});
    // The music video counts as both a song and a video, so item 2 appears in this answer and in
    // the next. The audiobook appears in neither.
    EXPECT_EQ(sortedIDs(CVLIMediaQuery::songsQuery()->items()), (QList<quint64>{1, 2}));
    EXPECT_EQ(sortedIDs(CVLIMediaQuery::videosQuery()->items()), (QList<quint64>{2, 4}))
        << "the synced songs are every kept kind, the movie too";
    EXPECT_EQ(CVLIMediaQuery::podcastsQuery(), nullptr);
    EXPECT_EQ(CVLIMediaQuery::genresQuery(), nullptr);
    EXPECT_FALSE(CVLIMediaQuery::songsQuery()->collections()) << "a query without grouping has no groups";
}

TEST(MediaQuery, APersistentIDIsLookedUpOnceInEitherReading)
{
    // The ID is 2^63 + 5, or 9223372036854775813. Read as signed it is -9223372036854775803, and
    // both readings must find the same item.
    const quint64 high = (quint64(1) << 63) + 5;
    SyncedItems synced({item(7, QStringLiteral("A")), item(high, QStringLiteral("B"))});
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyPersistentID, QVariant(high)}}), QList<quint64>{high});
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyPersistentID, QVariant(qint64(high))}}), QList<quint64>{high});
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyPersistentID, QVariant(7.0)}}), QList<quint64>{7});
    EXPECT_EQ(equalQuery({{CVLIMediaItemPropertyPersistentID, QVariant(QStringLiteral("7"))}}), QList<quint64>{})
        << "text is no number";

    // No item has ID 8 yet, so the first read gives an empty list. The query keeps that list even
    // after item 8 is installed below.
    auto absent = CVLIMediaQuery::initWithFilterPredicates(
        {CVLIMediaPropertyPredicate::predicateWithValue(qint64(8), CVLIMediaItemPropertyPersistentID)});
    EXPECT_TRUE(absent->items().isEmpty());
    SyncedItems::set({item(7, QStringLiteral("A")), item(8, QStringLiteral("C"))});
    EXPECT_TRUE(absent->items().isEmpty()) << "the answer is kept: no second search";
    // Setting the same predicates again is enough to drop the kept answer, so the new search finds
    // item 8.
    absent->setFilterPredicates(absent->filterPredicates());
    EXPECT_EQ(sortedIDs(absent->items()), QList<quint64>{8}) << "a filter set again computes afresh";
    EXPECT_EQ(sortedIDs(absent->copy()->items()), QList<quint64>{8});
}

TEST(MediaQuery, AlbumAndArtistGroupsGatherNeighboursIgnoringCase)
{
    // Items 1 and 3 share an album but are not next to each other here. The expected groups need
    // the items ordered by album first, so that equal albums become neighbours.
    SyncedItems synced({item(1, QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("Blue")),
                        item(2, QStringLiteral("b"), QStringLiteral("Ann"), QStringLiteral("Red")),
                        item(3, QStringLiteral("c"), QStringLiteral("Ann"), QStringLiteral("Blue")),
                        item(4, QStringLiteral("d"), QStringLiteral("Ann"))});
    const auto albums = CVLIMediaQuery::albumsQuery()->collections();
    ASSERT_TRUE(albums);
    QList<QList<quint64>> groups;
    for (const auto &object : *albums)
        groups.append(sortedIDs(std::static_pointer_cast<CVLIMediaItemCollection>(object)->items()));
    EXPECT_EQ(groups, (QList<QList<quint64>>{{4}, {1, 3}, {2}})) << "no album first, then Blue, then Red";

    const auto artists = CVLIMediaQuery::artistsQuery()->artistsCollectionArray();
    ASSERT_EQ(artists.size(), 1);
    EXPECT_EQ(artists[0]->items().size(), 4);

    struct Row {
        QString a, b;
        int expected;
    };
    // A null string sorts before any text, and two nulls are equal. The last row shows that case
    // is ignored: by character code "B" comes before "a", which would give 1 instead of -1.
    const Row rows[] = {{QString(), QString(), 0},
                        {QStringLiteral("x"), QString(), 1},
                        {QString(), QStringLiteral("x"), -1},
                        {QStringLiteral("abc"), QStringLiteral("ABC"), 0},
                        {QStringLiteral("a"), QStringLiteral("B"), -1}};
    for (const Row &row : rows)
        EXPECT_EQ(CVLIMediaQuery::compareStringsWithNil(row.a, row.b), row.expected)
            << row.a.toStdString() << " / " << row.b.toStdString();
    // A missing item sorts first, even against an item made without an artist.
    EXPECT_EQ(CVLIMediaQuery::compareArtistFromMediaItem(nullptr, item(9, QStringLiteral("x"))), -1);
}

TEST(MediaQuery, ThePlaylistsQueryAnswersTheManagersPlaylists)
{
    auto mix = std::make_shared<CVLPlaylist>(20, QStringLiteral("Mix"));
    auto books = std::make_shared<CVLPlaylist>(21, QStringLiteral("Books"));
    // Both playlists are installed, but just Mix is expected back from the query.
    SyncedItems synced({item(1, QStringLiteral("a"))}, {{20, mix}, {21, books}});
    const auto collections = CVLIMediaQuery::playlistsQuery()->collections();
    ASSERT_TRUE(collections);
    ASSERT_EQ(collections->size(), 1) << "the manager's list leaves the kind views out";
    EXPECT_EQ(collections->front(), pf::ObjectRef(mix));
}

} // namespace mediaquerytest
