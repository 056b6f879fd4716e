// The now-playing dictionary of the current song and its refresh.
#include "PlaybackControllerFixture.h"

#include "CVLIMediaItem.h"
#include "CVLINowPlayingInfoCenter.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cmath>
#include <limits>

using namespace playbacktest;

TEST(PlaybackNowPlaying, TheDictionaryOfAFileSongAndOfAMusicLibrarySong)
{
    // The same library item is on offer in both rounds. The stored mildType of 2 decides whether
    // its track numbers and composer are used, so the file round proves they are left out.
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
        EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("artist"), QStringLiteral("Artist")));
        if (fromLibrary) {
            EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("mildType"), 2));
        }
        f.install({7}, 0);
        // The qualified name calls the base class directly. The fixture's controller overrides
        // refreshes to record them, and a plain call would reach that override.
        f.controller->AudioPlaybackController::setupCurrentItemNowPlayingInfo();
        f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(false);
        const QVariantMap info = f.controller->currentItemNowPlayingInfo();
        EXPECT_EQ(info.value(CVLIMediaItemPropertyPersistentID).toLongLong(), 7);
        EXPECT_EQ(info.value(CVLIMediaItemPropertyTitle).toString(), QStringLiteral("Song 7"));
        EXPECT_EQ(info.value(CVLIMediaItemPropertyArtist).toString(), QStringLiteral("Artist"));
        // A field with no value is left out of the dictionary instead of being stored empty, so
        // contains is checked and not the text.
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

// Whatever length a song has stored and whatever position the player
// reports, the desktop is told a length a song can have (else none) and a
// position within it.
TEST(PlaybackNowPlaying, ThePositionStaysWithinTheStoredLength)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char *name;
        double storedLength, position;
        float length, elapsed;
    };
    // A length of 0 means that none is told. Without one, a huge position is cut to 2.0e6; with
    // one, it is cut to the length, so 1e30 becomes 120. A position that is infinite or no number
    // becomes 0 and not the length, and a position of 30 survives an unusable length.
    const Row rows[] = {
        {"a length and a position within it", 120, 30, 120, 30},
        {"a position past the length", 120, 1e30, 120, 120},
        {"a position before the start", 120, -5, 120, 0},
        {"an infinite length", inf, 1e30, 0, 2.0e6f},
        {"a length of 1e300", 1e300, 1e30, 0, 2.0e6f},
        {"a length that is no number", std::nan(""), 30, 0, 30},
        {"a position that is no number", 120, std::nan(""), 120, 0},
        {"an infinite position", 120, inf, 120, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QueueFixture f;
        auto song = f.song(1);
        // Written before install, so that the song already has the odd length when the controller
        // loads it.
        EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("playbackDuration"), row.storedLength));
        f.install({1}, 0);
        f.setPosition(row.position);
        f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(false);
        const QVariantMap info = f.controller->currentItemNowPlayingInfo();
        const float length = info.value(CVLIMediaItemPropertyPlaybackDuration).toFloat();
        const float elapsed = info.value(CVLINowPlayingInfoPropertyElapsedPlaybackTime).toFloat();
        EXPECT_EQ(length, row.length);
        EXPECT_EQ(elapsed, row.elapsed);
        // States the rule for the whole table: finite, not negative, and within the length
        // whenever one is told.
        EXPECT_TRUE(std::isfinite(elapsed) && elapsed >= 0 && (length == 0 || elapsed <= length));
    }
}

TEST(PlaybackNowPlaying, RateIsZeroUntilPlaybackThenTheTempoFactor)
{
    QueueFixture f;
    f.install({1}, 0);
    // Loading refreshed it as not playing.
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(false);
    EXPECT_EQ(f.controller->currentItemNowPlayingInfo().value(CVLINowPlayingInfoPropertyPlaybackRate).toFloat(), 0.0f);
    // The change is a percentage: -25 gives 1 - 0.25 = 0.75 as the rate, but just while playing.
    // When not playing, the dictionary says 0.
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
    // Installing the queue may refresh too, so its calls are dropped before counting.
    f.controller->calls.clear();
    // Three changes in a row, as from dragging a slider. The first refreshes and starts the timer;
    // the other two find it running and add neither a refresh nor a second timer.
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    EXPECT_EQ(f.controller->calls, QStringList{"nowPlaying(1)"});
    EXPECT_EQ(f.timers.pending(), 1);
    // Once more a second later, with the values then current.
    f.timers.advance(0.9);
    EXPECT_EQ(f.controller->calls, QStringList{"nowPlaying(1)"});
    // 1.1 s after the first change the timer has fired once, giving a single late refresh for all
    // three.
    f.timers.advance(0.2);
    EXPECT_EQ(f.controller->calls, (QStringList{"nowPlaying(1)", "nowPlaying(1)"}));
    EXPECT_FALSE(f.controller->nowPlayingInfoTimerPending());
    // The second is over: the next change refreshes again.
    f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    // Two calls came from the first round. The third shows that the fired timer no longer holds
    // back a refresh.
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
    // The controller publishes through the default centre, so the one on the private bus has to
    // take that place before a song is loaded.
    CVLINowPlayingInfoCenter::setDefaultCenter(center);
    const QString service = center->serviceName();
    // A connection of its own, so that properties are read over the bus as another client would
    // read them. Qt keeps it under this name until it is disconnected at the end of the test.
    QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), QStringLiteral("now-playing-reader"));
    const auto read = [&](const QString &name) {
        return pftest::readProperty(reader, service, QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
    };
    {
        QueueFixture f;
        f.song(1);
        f.song(2);
        EXPECT_OK(f.songs[2]->setPrimitiveValueForKey(QStringLiteral("artist"), QStringLiteral("Someone")));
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
        // The media-player interface defines the artist as a list of strings, so even one name is
        // published as a list.
        EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Someone"});
        EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), QStringLiteral("/practyx/track/2"));
        // Lengths travel in microseconds: 120 s becomes 120,000,000.
        EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 120000000);

        // Playback starts (a jump while playing) and stops.
        f.controller->audioPlayer()->setTempoChange(-25.0f);
        refresh(true);
        EXPECT_EQ(read("PlaybackStatus").toString(), QStringLiteral("Playing"));
        EXPECT_DOUBLE_EQ(read("Rate").toDouble(), 0.75);
        EXPECT_GE(read("Position").toLongLong(), 0);
        refresh(false);
        EXPECT_EQ(read("PlaybackStatus").toString(), QStringLiteral("Paused"));
        EXPECT_DOUBLE_EQ(read("Rate").toDouble(), 0.75); // never 0: the status tells the pause

        // No song: nothing is published.
        f.controller->setCurrentItemIndex(-1);
        refresh(false);
        // Without a current song the status is Stopped and not Paused, and the metadata of the
        // last song must be gone.
        EXPECT_EQ(read("PlaybackStatus").toString(), QStringLiteral("Stopped"));
        EXPECT_TRUE(read("Metadata").toMap().isEmpty());
    }
    // The fixture has already been destroyed with its block, so no controller is left to publish.
    // The default is cleared first, since it would otherwise keep the centre alive after this
    // reference is dropped.
    CVLINowPlayingInfoCenter::setDefaultCenter(nullptr);
    center.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("now-playing-reader"));
}

TEST(PlaybackNowPlaying, TheCurrentSongTakingAnotherItemsDetailsIsAnnounced)
{
    if (!pftest::PrivateBus::daemonInstalled())
        GTEST_SKIP() << "dbus-daemon is not installed: no private bus to publish on";
    pftest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    auto center = CVLINowPlayingInfoCenter::centerWithBusAddress(bus.address());
    ASSERT_TRUE(center);
    CVLINowPlayingInfoCenter::setDefaultCenter(center);
    QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), QStringLiteral("relink-reader"));
    // Reads afresh from the bus on every call, so the spins below see each new publication.
    const auto metadata = [&] {
        return pftest::readProperty(reader, center->serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                    QStringLiteral("Metadata"))
            .toMap();
    };
    {
        QueueFixture f;
        // Lets the refreshes of the recording controller go through to the real ones, which the
        // announcement after a change depends on.
        f.controller->publishNowPlaying = true;
        const auto song = f.song(1);
        f.install({1}, 0);
        f.controller->AudioPlaybackController::setupCurrentItemNowPlayingInfo();
        f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(false);
        // The starting title must be on the bus first, or a later match would not show that a
        // change was announced.
        ASSERT_EQ(metadata().value("xesam:title").toString(), QStringLiteral("Song 1"));

        // The same song object takes the chosen item's details, as a relink does.
        const struct {
            const char *key;
            const char *metadataKey;
            QString value;
        } changes[] = {
            {"title", "xesam:title", QStringLiteral("Chosen Title")},
            {"artist", "xesam:artist", QStringLiteral("Chosen Artist")},
            {"albumTitle", "xesam:album", QStringLiteral("Chosen Album")},
        };
        for (const auto &change : changes) {
            SCOPED_TRACE(change.key);
            // From here on the test calls no refresh: the change of the song's value has to bring
            // about the publication by itself.
            ASSERT_TRUE(song->setValueForKey(QString::fromUtf8(change.key), change.value).ok());
            const QString metadataKey = QString::fromUtf8(change.metadataKey);
            const auto shown = [&] {
                const QVariant value = metadata().value(metadataKey);
                // The artist comes as a list and the title and album as plain text. Taking
                // value(0) of the list gives an empty string when it has no entry.
                return value.typeId() == QMetaType::QStringList ? value.toStringList().value(0) : value.toString();
            };
            EXPECT_TRUE(pftest::spinUntil([&] { return shown() == change.value; })) << shown().toStdString();
        }
        // The title was changed first. Finding it still there shows that announcing the artist and
        // album did not put older details back.
        EXPECT_EQ(metadata().value("xesam:title").toString(), QStringLiteral("Chosen Title"));

        // Once the song is no longer current, its changes are not announced.
        f.controller->setCurrentItemIndex(-1);
        // Setup runs again with no current song, which is the step where the controller has to let
        // go of the old one.
        f.controller->AudioPlaybackController::setupCurrentItemNowPlayingInfo();
        f.controller->AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(false);
        ASSERT_TRUE(song->setValueForKey(QStringLiteral("title"), QStringLiteral("Too Late")).ok());
        // Gives a wrongly queued announcement the chance to go out before the check; without it,
        // the empty metadata could just mean that nothing had been delivered yet.
        QCoreApplication::processEvents();
        EXPECT_TRUE(metadata().isEmpty());
    }
    CVLINowPlayingInfoCenter::setDefaultCenter(nullptr);
    center.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("relink-reader"));
}

namespace {

// A desktop client's answer (its standard output, trimmed): the command runs
// against the private bus while this thread keeps serving what it publishes.
QString ask(const QString &address, const QString &program, const QStringList &arguments)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The client takes its session bus from this variable, so it finds the private bus and not the
    // one of the desktop the tests run on.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    client.setProcessEnvironment(environment);
    client.start(program, arguments);
    // Waiting with waitForFinished would block this thread, while the client is itself waiting for
    // this thread to answer its request. Spinning keeps the event loop running, and after 20 s the
    // client is given up.
    if (!pftest::spinUntil([&] { return client.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) {
        client.kill();
        client.waitForFinished();
        return QStringLiteral("(no answer)");
    }
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

// The positions a follower of the player's Seeked signal has printed so far, in seconds.
QList<double> seeksPrinted(QProcess &follower, QByteArray &pending)
{
    // The text is kept and read from its start on each call, so the result is the full list since
    // the follower began, and a line that arrived in two pieces is whole the next time. Use the
    // same buffer for one follower throughout.
    pending += follower.readAllStandardOutput();
    QList<double> seconds;
    for (const QByteArray &line : pending.split('\n')) {
        const QByteArray text = line.trimmed();
        // dbus-monitor prints the signal's argument as "   int64 50000000".
        if (text.startsWith("int64 "))
            seconds.append(text.mid(6).toLongLong() / 1e6);
    }
    return seconds;
}

} // namespace

// The program's now-playing as a desktop client reads it over a session bus:
// the controller loads, plays, jumps, pauses and stops, as its player drives it.
TEST(PlaybackNowPlaying, ADesktopClientFollowsPlayJumpPauseAndStop)
{
    const QString playerctl = QStandardPaths::findExecutable(QStringLiteral("playerctl"));
    const QString busctl = QStandardPaths::findExecutable(QStringLiteral("busctl"));
    const QString monitor = QStandardPaths::findExecutable(QStringLiteral("dbus-monitor"));
    if (!pftest::PrivateBus::daemonInstalled() || playerctl.isEmpty() || busctl.isEmpty() || monitor.isEmpty())
        GTEST_SKIP()
            << "dbus-daemon, playerctl, busctl or dbus-monitor is missing (scripts/install-deps installs them)";
    pftest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    auto center = CVLINowPlayingInfoCenter::centerWithBusAddress(bus.address());
    ASSERT_TRUE(center);
    CVLINowPlayingInfoCenter::setDefaultCenter(center);
    const QString address = bus.address();
    const auto player = [&](const QStringList &arguments) {
        // Names the player, so that the answer cannot come from another one.
        return ask(address, playerctl, QStringList{QStringLiteral("--player=practyx")} + arguments);
    };
    const auto position = [&] { return player({"position"}).toDouble(); };
    // Asks through busctl, which prints the D-Bus type before the value. A rate therefore reads "d
    // 0.75", and a check on the text covers the type as well.
    const auto property = [&](const QString &name) {
        return ask(address, busctl,
                   {"--address=" + address, "get-property", center->serviceName(), "/org/mpris/MediaPlayer2",
                    "org.mpris.MediaPlayer2.Player", name});
    };
    const auto rate = [&] { return property(QStringLiteral("Rate")); };
    QProcess follower;
    // Started before the song is loaded, so that no seek is missed. The match rule limits the
    // printed signals to Seeked, which is what seeksPrinted relies on when it takes each int64
    // line for a position.
    follower.start(monitor,
                   {"--address", address, "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'"});
    ASSERT_TRUE(follower.waitForStarted());
    QByteArray printed;
    // The monitor is listening once it has printed its own name's arrival.
    EXPECT_TRUE(pftest::spinUntil([&] { return follower.bytesAvailable() > 0; }, std::chrono::seconds(10)));
    {
        QueueFixture f;
        f.controller->publishNowPlaying = true;
        f.song(1);
        EXPECT_OK(f.songs[1]->setPrimitiveValueForKey(QStringLiteral("artist"), QStringLiteral("Someone")));
        f.install({1}, 0);
        EXPECT_EQ(player({"status"}), QStringLiteral("Paused"));
        // A desktop client lists the song of a player that can play, each
        // field of the kind the media-player interface gives it.
        EXPECT_EQ(player({"metadata", "--format",
                          "{{mpris:trackid}}|{{mpris:length}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}"}),
                  QStringLiteral("'/practyx/track/1'|120000000|Song 1|Someone|"));
        // In this output o is an object path, as an array of strings with its count, and x a
        // 64-bit integer. A client may refuse a field of another type even if its text looks
        // right.
        const QString metadata = property("Metadata");
        EXPECT_TRUE(metadata.contains(QStringLiteral("\"mpris:trackid\" o \"/practyx/track/1\"")))
            << metadata.toStdString();
        EXPECT_TRUE(metadata.contains(QStringLiteral("\"xesam:artist\" as 1 \"Someone\""))) << metadata.toStdString();
        EXPECT_TRUE(metadata.contains(QStringLiteral("\"mpris:length\" x 120000000"))) << metadata.toStdString();
        EXPECT_EQ(position(), 0.0);
        // The desktop's play and pause act as the window's.
        f.controller->calls.clear();
        (void)player({"play-pause"}); // answers nothing
        // The command reaches the controller through the event loop, so the recorded call may come
        // after the client has ended.
        EXPECT_TRUE(pftest::spinUntil([&] { return f.controller->calls.contains(QStringLiteral("play")); }))
            << f.controller->calls.join(u' ').toStdString();

        // Playing from 20 s at three quarters of the speed: the player's jump to
        // the start point reports it (as JumpPending).
        f.controller->audioPlayer()->setTempoChange(-25.0f);
        // The player's position and state are set before the controller is told, because the
        // action that follows makes it publish what it finds there.
        f.setPosition(20);
        f.controller->playerPlaying = true;
        f.controller->setIsPlaying(true);
        // Taken before the jump is told, and read again after the answer has come. The span is
        // thus at least as long as the time the position had to run on.
        const auto playedFrom = std::chrono::steady_clock::now();
        f.controller->setPlayheadAction(5, 20);
        EXPECT_EQ(player({"status"}), QStringLiteral("Playing"));
        EXPECT_EQ(rate(), QStringLiteral("d 0.75"));
        const double heard = position();
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - playedFrom).count();
        EXPECT_GE(heard, 20.0);
        // The published position runs on at the played rate. If 2 s went by, it may have reached
        // 20 + 0.75 * 2 = 21.5, with 1 ms allowed for rounding.
        EXPECT_LE(heard, 20.0 + 0.75 * since + 0.001);

        // A jump to 50 s while playing is said at once.
        f.setPosition(50);
        f.controller->setPlayheadAction(6, 50);
        EXPECT_GE(position(), 50.0);
        // Loading gave no seek, so the two expected are the start at 20 and the jump to 50. The
        // signal is printed by another process, hence the wait before the exact comparison.
        EXPECT_TRUE(pftest::spinUntil([&] { return seeksPrinted(follower, printed).size() >= 2; }))
            << printed.toStdString();
        EXPECT_EQ(seeksPrinted(follower, printed), (QList<double>{20, 50}));

        // Paused where playing had taken it: the position stays there, the rate
        // is the one played at.
        const auto heardAt = [&](double seconds) {
            pf::Notification n;
            n.name = kCVLAudioPlayerCurrentTimeChangeNotification;
            n.userInfo = {{QStringLiteral("currentTime"), seconds}, {QStringLiteral("fromPlayer"), true}};
            f.controller->handleAudioPlayerCurrentTimeChanged(n);
        };
        heardAt(50.05);
        // The player stops first, then the controller learns of it, and last comes the action with
        // the final position, which publishes the pause.
        f.controller->playerPlaying = false;
        f.controller->setIsPlaying(false);
        f.controller->setPlayheadAction(0, 50.05);
        EXPECT_EQ(player({"status"}), QStringLiteral("Paused"));
        // The bus keeps the played rate during a pause, unlike the controller's own dictionary,
        // where the rate is 0 when not playing.
        EXPECT_EQ(rate(), QStringLiteral("d 0.75"));
        EXPECT_NEAR(position(), 50.05, 1e-4);
        // The pause's fade-out is still heard after the pause was told: the
        // position the player reports meanwhile is where it stays.
        heardAt(50.0625);
        // The position is taken over though the status is Paused already, and the next check shows
        // that a late report does not turn it back to Playing.
        EXPECT_NEAR(position(), 50.0625, 1e-4);
        EXPECT_EQ(player({"status"}), QStringLiteral("Paused"));

        // Stopped while playing: the player stops where it was heard, then goes
        // back to the start.
        f.controller->playerPlaying = true;
        f.controller->setIsPlaying(true);
        // Resumes exactly where the pause ended, so this start adds no seek to the list checked at
        // the end.
        f.controller->setPlayheadAction(5, 50.0625);
        heardAt(50.1);
        f.controller->playerPlaying = false;
        f.controller->stop();
        f.controller->setPlayheadAction(0, 50.1);
        // The player goes back to 0 after the last action was told, and clients must still read 0
        // and not 50.1.
        f.setPosition(0);
        EXPECT_EQ(player({"status"}), QStringLiteral("Paused"));
        EXPECT_EQ(rate(), QStringLiteral("d 0.75"));
        EXPECT_EQ(position(), 0.0);
        EXPECT_TRUE(pftest::spinUntil([&] { return seeksPrinted(follower, printed).size() >= 4; }))
            << printed.toStdString();
        // A position that moved while paused is a seek to the listeners.
        EXPECT_EQ(seeksPrinted(follower, printed), (QList<double>{20, 50, 50.0625, 0})) << printed.toStdString();
    }
    // dbus-monitor runs until it is ended, so it is killed and then waited for, before its process
    // object goes out of scope.
    follower.kill();
    follower.waitForFinished();
    CVLINowPlayingInfoCenter::setDefaultCenter(nullptr);
    center.reset();
}

// A process that published now-playing on its session bus quits cleanly: the
// centre goes before the application's bus connection does.
TEST(PlaybackNowPlaying, AProcessThatPublishedQuitsWithStatusZero)
{
    if (!pftest::PrivateBus::daemonInstalled())
        GTEST_SKIP() << "dbus-daemon is not installed: no private bus to publish on";
    pftest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The address is handed over under a name of its own. The child copies it to the usual
    // session-bus variable before it first asks for the default centre.
    environment.insert(QStringLiteral("PRACTYX_TEST_SESSION_BUS"), bus.address());
    child.setProcessEnvironment(environment);
    // Puts error output in with the rest, so that a failure message below shows all the child
    // printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test program again with a filter for one test. Its DISABLED_ prefix keeps it
    // out of normal runs, so the extra flag is needed to run it here.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=PlaybackNowPlayingChild.DISABLED_PublishesOnTheSessionBusAndQuits"});
    // Blocking is fine here, unlike in ask: the child publishes and reads by itself and needs no
    // answer from this process.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // Checked before the exit code, which has a meaning just when the process ended normally. A
    // crash while the program shuts down would show here.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches no test also ends with status 0, so the output has to show that one
    // ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Run only as the child of the test above.
TEST(PlaybackNowPlayingChild, DISABLED_PublishesOnTheSessionBusAndQuits)
{
    const QByteArray address = qgetenv("PRACTYX_TEST_SESSION_BUS");
    // Started by hand without the variable, the test stops here, before it could publish on a real
    // session bus.
    ASSERT_FALSE(address.isEmpty());
    // Has to come before defaultCenter, which connects to the session bus that this variable
    // names.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    const auto center = CVLINowPlayingInfoCenter::defaultCenter();
    ASSERT_TRUE(center) << "no centre on the session bus";
    QueueFixture f;
    f.controller->publishNowPlaying = true;
    // With publishing on, the load alone puts the song on the bus, so no refresh is called by
    // hand.
    f.install({1}, 0);
    QDBusConnection reader = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("child-reader"));
    EXPECT_EQ(pftest::readProperty(reader, center->serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                   QStringLiteral("Metadata"))
                  .toMap()
                  .value("xesam:title")
                  .toString(),
              QStringLiteral("Song 1"));
    // Just the reading connection is closed. What the parent watches is how the centre's own
    // connection ends when the process quits.
    QDBusConnection::disconnectFromBus(QStringLiteral("child-reader"));
    // The centre stays the default one, as in the program, until the process ends.
}
