#include "CVLIMediaLibrary.h"
#include "CVLIMediaQuery.h"
#include "CVLIMusicPlayerController.h"
#include "CVLMediaItem.h"

#include <gtest/gtest.h>

namespace {

pf::MusicLibraryItem record(quint64 id, const QString &title, const QString &artist, const QString &album,
                            double duration)
{
    pf::MusicLibraryItem r;
    r.persistentID = id;
    r.title = title;
    r.artist = artist;
    r.album = album;
    r.playbackDuration = duration;
    r.totalTime = qint64(duration * 1000);
    r.filePath = QStringLiteral("/music/%1.m4a").arg(id);
    return r;
}

QList<quint64> ids(const QList<std::shared_ptr<CVLIMediaItem>> &items)
{
    QList<quint64> result;
    for (const auto &item : items)
        result.append(item->persistentID());
    return result;
}

class Bridge : public testing::Test {
protected:
    void SetUp() override { CVLIMediaLibrary::setMusicLibrary(library); }
    void TearDown() override { CVLIMediaLibrary::setMusicLibrary(nullptr); }

    QList<quint64> query(const QList<std::pair<QString, QVariant>> &equal)
    {
        CVLIMediaQuery::Predicates predicates;
        for (const auto &[property, value] : equal)
            predicates.append(CVLIMediaPropertyPredicate::predicateWithValue(value, property, 0));
        return ids(CVLIMediaQuery::initWithFilterPredicates(predicates)->items());
    }

    std::shared_ptr<pf::MusicLibrary> library = std::make_shared<pf::MusicLibrary>();
};

TEST_F(Bridge, EqualPredicatesIgnoreCaseAndDiacriticsAndCombineWithAnd)
{
    library->setItems({record(1, QStringLiteral("Café Noir"), QStringLiteral("Ana"), QStringLiteral("Nuit"), 100),
                       record(2, QStringLiteral("CAFE NOIR"), QStringLiteral("Bo"), QStringLiteral("Nuit"), 100),
                       record(3, QStringLiteral("Cafe"), QStringLiteral("Ana"), QStringLiteral("Nuit"), 100)});
    EXPECT_EQ(query({{CVLIMediaItemPropertyTitle, QStringLiteral("cafe noir")}}), (QList<quint64>{1, 2}));
    EXPECT_EQ(query({{CVLIMediaItemPropertyTitle, QStringLiteral("cafe noir")},
                     {CVLIMediaItemPropertyArtist, QStringLiteral("ANA")}}),
              (QList<quint64>{1}));
    EXPECT_EQ(query({}), (QList<quint64>{1, 2, 3})) << "no predicate lets every item through";
    EXPECT_EQ(query({{CVLIMediaItemPropertyAlbumTitle, QStringLiteral("Day")}}), QList<quint64>{});
}

TEST_F(Bridge, OnlyTheMediaTypeTakesTheBitTest)
{
    EXPECT_EQ(CVLIMediaPropertyPredicate::predicateWithValue(QStringLiteral("x"), CVLIMediaItemPropertyTitle, 1),
              nullptr);
    EXPECT_EQ(CVLIMediaPropertyPredicate::predicateWithValue(QStringLiteral("x"), CVLIMediaItemPropertyTitle, 2),
              nullptr);
    pf::MusicLibraryItem video = record(2, QStringLiteral("V"), {}, {}, 10);
    video.mediaType = CVLIMediaTypeMusicVideo;
    video.mediaKind = pf::MusicMediaKind::MusicVideo;
    video.filePath = QStringLiteral("/music/2.m4v");
    video.isVideo = true;
    library->setItems({record(1, QStringLiteral("A"), {}, {}, 10), video});
    const auto musicOnly =
        CVLIMediaPropertyPredicate::predicateWithValue(qint64(CVLIMediaTypeMusic), CVLIMediaItemPropertyMediaType, 1);
    ASSERT_NE(musicOnly, nullptr);
    EXPECT_EQ(ids(CVLIMediaQuery::initWithFilterPredicates({musicOnly})->items()), QList<quint64>{1});
}

TEST_F(Bridge, PersistentIDsFindTheirItemInEitherReading)
{
    const quint64 high = (quint64(1) << 63) + 5;
    library->setItems({record(7, QStringLiteral("A"), {}, {}, 10), record(high, QStringLiteral("B"), {}, {}, 10)});
    EXPECT_EQ(query({{CVLIMediaItemPropertyPersistentID, QVariant(quint64(high))}}), QList<quint64>{high});
    EXPECT_EQ(query({{CVLIMediaItemPropertyPersistentID, QVariant(qint64(high))}}), QList<quint64>{high})
        << "the signed reading names the same item";
    EXPECT_EQ(query({{CVLIMediaItemPropertyPersistentID, QVariant(qint64(8))}}), QList<quint64>{});

    // A query keeps its answer until its filter changes.
    auto q = CVLIMediaQuery::initWithFilterPredicates(
        {CVLIMediaPropertyPredicate::predicateWithValue(qint64(7), CVLIMediaItemPropertyPersistentID, 0)});
    EXPECT_EQ(ids(q->items()), QList<quint64>{7});
    library->setItems({});
    EXPECT_EQ(ids(q->items()), QList<quint64>{7});
    q->setFilterPredicates(q->filterPredicates());
    EXPECT_EQ(ids(q->items()), QList<quint64>{});
}

TEST_F(Bridge, AnUnavailableLibraryAnswersNothing)
{
    library->setItems({record(1, QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("Y"), 100)});
    library->setAvailable(false);
    EXPECT_FALSE(CVLIMediaLibrary::defaultMediaLibrary()->isAvailable());
    EXPECT_EQ(query({{CVLIMediaItemPropertyPersistentID, qint64(1)}}), QList<quint64>{});
    EXPECT_EQ(query({{CVLIMediaItemPropertyTitle, QStringLiteral("A")}}), QList<quint64>{});
    EXPECT_TRUE(CVLIMediaLibrary::defaultMediaLibrary()
                    ->findRecommendedMediaItemsWith(QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("Y"), 100)
                    .isEmpty());
    library->setAvailable(true);
    EXPECT_EQ(query({{CVLIMediaItemPropertyPersistentID, qint64(1)}}), QList<quint64>{1});

    CVLIMediaLibrary::setMusicLibrary(nullptr);
    EXPECT_TRUE(CVLIMediaLibrary::defaultMediaLibrary()->isAvailable()) << "the program starts on an empty library";
    EXPECT_TRUE(CVLIMediaLibrary::defaultMediaLibrary()->allMediaItems().isEmpty());
}

TEST_F(Bridge, ItemsAnswerEveryKey)
{
    pf::MusicLibraryItem r = record(quint64(-2), QStringLiteral("T"), QStringLiteral("A"), {}, 61.5);
    r.beatsPerMinute = 120;
    r.lyrics = QStringLiteral(" la la ");
    const auto item = CVLMediaItem::itemWithRecord(r);
    EXPECT_EQ(item->cvlPersistentIDAsNumber(), QVariant(quint64(-2)));
    EXPECT_EQ(item->valueForProperty(CVLIMediaItemPropertyPersistentID), QVariant(quint64(-2)));
    EXPECT_EQ(item->valueForProperty(CVLIMediaItemPropertyTitle).toString(), QStringLiteral("T"));
    EXPECT_FALSE(item->valueForProperty(CVLIMediaItemPropertyAlbumTitle).isValid()) << "no album is nil";
    EXPECT_EQ(item->cvlAlbumAsString(), QStringLiteral(""));
    EXPECT_EQ(item->valueForProperty(CVLIMediaItemPropertyPlaybackDuration).toDouble(), 61.5);
    EXPECT_FALSE(item->valueForProperty(CVLIMediaItemPropertyLyrics).isValid()) << "a synced item has no lyrics";
    EXPECT_EQ(item->valueForKey(CVLIMediaItemPropertyArtist).value().toString(), QStringLiteral("A"));
    EXPECT_FALSE(item->valueForProperty(QStringLiteral("composer")).isValid());
    EXPECT_EQ(item->cvlBpmValueAsInt(), 0) << "nor a tempo";
    EXPECT_EQ(item->assetURL().scheme(), QStringLiteral("ipod-library"));
    EXPECT_TRUE(item->assetURL().path().endsWith(QStringLiteral(".m4a")));
    EXPECT_EQ(item->cvlAssetURLAsURL(), QUrl::fromLocalFile(r.filePath));
    EXPECT_FALSE(item->cvlIsCloudItem());

    r.filePath.clear();
    r.isCloudItem = true;
    const auto cloud = CVLMediaItem::itemWithRecord(r);
    EXPECT_TRUE(cloud->cvlIsCloudItem());
    EXPECT_TRUE(cloud->cvlAssetURLAsURL().isEmpty());
}

TEST_F(Bridge, RecommendationsPreferFullMatchesWithinFiveSecondsClosestFirst)
{
    const double d = 200;
    library->setItems({record(1, QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("Y"), 210),
                       record(2, QStringLiteral("a "), QStringLiteral("x"), QStringLiteral("Y"), 203),
                       record(3, QStringLiteral("A"), QStringLiteral("Other"), QStringLiteral("Z"), 200),
                       record(4, QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("Y"), 195)});
    const auto media = CVLIMediaLibrary::defaultMediaLibrary();
    EXPECT_EQ(
        ids(media->findRecommendedMediaItemsWith(QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("Y"), d)),
        (QList<quint64>{2, 4}))
        << "full matches only, the 210 s one out of reach, closest first";
    EXPECT_EQ(
        ids(media->findRecommendedMediaItemsWith(QStringLiteral("A"), QStringLiteral("Q"), QStringLiteral("R"), d)),
        (QList<quint64>{3, 2, 4}))
        << "without a full match, any one equal text counts";
    EXPECT_TRUE(media->findRecommendedMediaItemsWith(QString(), QString(), QString(), d).isEmpty())
        << "empty texts match nothing";
}

TEST_F(Bridge, ThereIsNoSystemMusicPlayer)
{
    EXPECT_EQ(CVLIMusicPlayerController::systemMusicPlayer(), nullptr);
}

} // namespace
