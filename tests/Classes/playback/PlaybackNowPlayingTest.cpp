// The now-playing dictionary of the current song and its refresh.
#include "PlaybackControllerFixture.h"

#include "CVLIMediaItem.h"
#include "CVLINowPlayingInfoCenter.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "PrivateBus.h"

#include <QDBusObjectPath>

using namespace playbacktest;

TEST(PlaybackNowPlaying, TheDictionaryOfAFileSongAndOfAMusicLibrarySong)
{
    for (bool fromLibrary : {false, true}) {
        SCOPED_TRACE(fromLibrary ? "music library" : "file");
        QueueFixture f;
        auto item = std::make_shared<StubLibraryItem>();
        item->id = 7;
        item->trackNumber = 4;
        item->trackCount = 12;
        item->composerText = QStringLiteral("Composer");
        f.libraryItem = item;
        auto song = f.song(7);
        (void)song->setPrimitiveValueForKey(QStringLiteral("artist"), QStringLiteral("Artist"));
        if (fromLibrary)
            (void)song->setPrimitiveValueForKey(QStringLiteral("mildType"), 2);
        f.install({7}, 0);
        f.controller->AudioPlaybackController::setupCurrentItemNowPlayingInfo();
        f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(false);
        const QVariantMap info = f.controller->currentItemNowPlayingInfo();
        EXPECT_EQ(info.value(CVLIMediaItemPropertyPersistentID).toLongLong(), 7);
        EXPECT_EQ(info.value(CVLIMediaItemPropertyTitle).toString(), QStringLiteral("Song 7"));
        EXPECT_EQ(info.value(CVLIMediaItemPropertyArtist).toString(), QStringLiteral("Artist"));
        EXPECT_FALSE(info.contains(CVLIMediaItemPropertyAlbumTitle));
        EXPECT_EQ(info.contains(CVLIMediaItemPropertyAlbumTrackNumber), fromLibrary);
        EXPECT_EQ(info.contains(CVLIMediaItemPropertyComposer), fromLibrary);
        EXPECT_FALSE(info.contains(CVLIMediaItemPropertyGenre));
        if (fromLibrary) {
            EXPECT_EQ(info.value(CVLIMediaItemPropertyAlbumTrackNumber).toInt(), 4);
            EXPECT_EQ(info.value(CVLIMediaItemPropertyAlbumTrackCount).toInt(), 12);
        }
        EXPECT_EQ(info.value(CVLINowPlayingInfoPropertyPlaybackQueueCount).toInt(), 1);
        EXPECT_EQ(info.value(CVLINowPlayingInfoPropertyPlaybackQueueIndex).toInt(), 0);
        EXPECT_EQ(info.value(CVLIMediaItemPropertyPlaybackDuration).toFloat(), 120.0f);
    }
}

TEST(PlaybackNowPlaying, RateIsZeroUntilPlaybackThenTheTempoFactor)
{
    QueueFixture f;
    f.install({1}, 0);
    // Loading refreshed it as not playing.
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(false);
    EXPECT_EQ(f.controller->currentItemNowPlayingInfo().value(CVLINowPlayingInfoPropertyPlaybackRate).toFloat(), 0.0f);
    f.controller->audioPlayer()->setTempoChange(-25.0f);
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(true);
    EXPECT_FLOAT_EQ(f.controller->currentItemNowPlayingInfo().value(CVLINowPlayingInfoPropertyPlaybackRate).toFloat(),
                    0.75f);
    // The tests have no session bus: there is no centre, and the dictionary is kept all the same.
    EXPECT_EQ(CVLINowPlayingInfoCenter::defaultCenter(), nullptr);
}

TEST(PlaybackNowPlaying, TempoChangesRefreshAtOnceAndOnceMoreAfterASecond)
{
    QueueFixture f;
    f.install({1}, 0);
    f.controller->calls.clear();
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    EXPECT_EQ(f.controller->calls, QStringList{"nowPlaying(1)"});
    EXPECT_EQ(f.timers.pending(), 1);
    // Once more a second later, with the values then current.
    f.timers.advance(0.9);
    EXPECT_EQ(f.controller->calls, QStringList{"nowPlaying(1)"});
    f.timers.advance(0.2);
    EXPECT_EQ(f.controller->calls, (QStringList{"nowPlaying(1)", "nowPlaying(1)"}));
    EXPECT_FALSE(f.controller->nowPlayingInfoTimerPending());
    // The second is over: the next change refreshes again.
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    EXPECT_EQ(f.controller->calls.size(), 3);
}

TEST(PlaybackNowPlaying, PublishedOverAPrivateBus)
{
    if (!pftest::PrivateBus::daemonInstalled())
        GTEST_SKIP() << "dbus-daemon is not installed: no private bus to publish on";
    pftest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    auto center = CVLINowPlayingInfoCenter::centerWithBusAddress(bus.address());
    ASSERT_TRUE(center);
    CVLINowPlayingInfoCenter::setDefaultCenter(center);
    const QString service = center->serviceName();
    QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), QStringLiteral("now-playing-reader"));
    const auto read = [&](const QString &name) {
        return pftest::readProperty(reader, service, QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
    };
    {
        QueueFixture f;
        f.song(1);
        f.song(2);
        (void)f.songs[2]->setPrimitiveValueForKey(QStringLiteral("artist"), QStringLiteral("Someone"));
        // The recording controller keeps loads from refreshing: each step refreshes by hand.
        const auto refresh = [&](bool playing) {
            f.controller->AudioPlaybackController::setupCurrentItemNowPlayingInfo();
            f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(playing);
        };
        f.install({1, 2}, 0);
        refresh(false);
        EXPECT_EQ(read("PlaybackStatus").toString(), QStringLiteral("Paused"));
        EXPECT_EQ(read("Metadata").toMap().value("xesam:title").toString(), QStringLiteral("Song 1"));

        f.controller->setCurrentItemIndex(1);
        refresh(false);
        const QVariantMap metadata = read("Metadata").toMap();
        EXPECT_EQ(metadata.value("xesam:title").toString(), QStringLiteral("Song 2"));
        EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Someone"});
        EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), QStringLiteral("/practyx/track/2"));
        EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 120000000);

        // Playback starts (a jump while playing) and stops.
        f.controller->audioPlayer()->setTempoChange(-25.0f);
        refresh(true);
        EXPECT_EQ(read("PlaybackStatus").toString(), QStringLiteral("Playing"));
        EXPECT_DOUBLE_EQ(read("Rate").toDouble(), 0.75);
        EXPECT_GE(read("Position").toLongLong(), 0);
        refresh(false);
        EXPECT_EQ(read("PlaybackStatus").toString(), QStringLiteral("Paused"));
        EXPECT_EQ(read("Rate").toDouble(), 0.0);

        // No song: nothing is published.
        f.controller->setCurrentItemIndex(-1);
        refresh(false);
        EXPECT_EQ(read("PlaybackStatus").toString(), QStringLiteral("Stopped"));
        EXPECT_TRUE(read("Metadata").toMap().isEmpty());
    }
    CVLINowPlayingInfoCenter::setDefaultCenter(nullptr);
    center.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("now-playing-reader"));
}
