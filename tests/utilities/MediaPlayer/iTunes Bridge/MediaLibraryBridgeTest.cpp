/*
 * Checks how the records of a music library come out on the other side of the bridge, as media
 * items that answer by property name or by accessor. The fixture installs a library held in memory
 * through a static setter, and the tests then read it back through the default media library.
 * Because that setter is shared by the whole process, it is cleared after each test. Other tests
 * turn a single record into an item directly, or ask for the system player.
 */
#include "CVLIMediaLibrary.h"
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
    // Kept in milliseconds beside the duration in seconds: 61.5 becomes 61500.
    r.totalTime = qint64(duration * 1000);
    r.filePath = QStringLiteral("/music/%1.m4a").arg(id);
    return r;
}

// Reduces items to their IDs, so that one comparison covers content, order and number.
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

    std::shared_ptr<pf::MusicLibrary> library = std::make_shared<pf::MusicLibrary>();
};

TEST_F(Bridge, AnUnavailableLibraryAnswersNothing)
{
    library->setItems({record(1, QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("Y"), 100)});
    // The items stay in the library while it is unavailable; they are only held back, and item 1
    // is there again once it is available.
    library->setAvailable(false);
    EXPECT_FALSE(CVLIMediaLibrary::defaultMediaLibrary()->isAvailable());
    EXPECT_TRUE(CVLIMediaLibrary::defaultMediaLibrary()->allMediaItems().isEmpty());
    library->setAvailable(true);
    EXPECT_EQ(ids(CVLIMediaLibrary::defaultMediaLibrary()->allMediaItems()), QList<quint64>{1});

    CVLIMediaLibrary::setMusicLibrary(nullptr);
    EXPECT_TRUE(CVLIMediaLibrary::defaultMediaLibrary()->isAvailable()) << "the program starts on an empty library";
    EXPECT_TRUE(CVLIMediaLibrary::defaultMediaLibrary()->allMediaItems().isEmpty());
}

TEST_F(Bridge, ItemsAnswerEveryKey)
{
    // As an unsigned number this ID is 18446744073709551614, too large for a signed one, so it
    // shows that IDs are not narrowed on the way.
    pf::MusicLibraryItem r = record(quint64(-2), QStringLiteral("T"), QStringLiteral("A"), {}, 61.5);
    // Tempo and lyrics are filled in on purpose: the item must still report neither.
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
    // An item has two addresses: a library URL that keeps only the file's extension at its end,
    // and the real local file.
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

TEST_F(Bridge, ThereIsNoSystemMusicPlayer)
{
    EXPECT_EQ(CVLIMusicPlayerController::systemMusicPlayer(), nullptr);
}

} // namespace
