// The now-playing publisher as another program on the bus sees it.
#include "NowPlayingPublisher.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using pf::NowPlayingPublisher;
using pf::NowPlayingState;

namespace mpristest {

// Notes the signals that reach the reading connection, in the order they arrive, for the tests to
// compare. Both slots are connected by their signature text, so changing a parameter type means
// changing the SLOT() strings too.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    QList<qint64> seeks;
public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        // PropertiesChanged is one signal for all interfaces of an object and names the interface
        // in its first argument, so changes of other interfaces are passed over here.
        if (interface == u"org.mpris.MediaPlayer2.Player")
            changes.append(changed);
    }
    void seeked(qlonglong position) { seeks.append(position); }
};

} // namespace mpristest

namespace {

using mpristest::ChangeListener;

const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");

// A song with its fields filled in but the rate left alone, so it publishes as paused at 10 s.
NowPlayingState songState()
{
    NowPlayingState s;
    s.hasSong = true;
    // As unsigned this is 18446744073709551611.
    s.persistentID = quint64(-5); // negative when read signed
    // Quotes, slashes and dots must come through unchanged in the title and must not find their
    // way into the track's object path.
    s.title = QStringLiteral("Title / with \"quotes\" and ../dots");
    s.artist = QStringLiteral("Artist");
    s.album = QStringLiteral("Album");
    s.genre = QStringLiteral("Genre");
    s.composer = QStringLiteral("Composer");
    s.trackNumber = 3;
    s.durationSeconds = 90.5;
    s.elapsedSeconds = 10;
    return s;
}

// The order of members matters: the bus has to exist before its address is used, and it is
// destroyed after both connections.
struct Bus {
    pftest::PrivateBus bus;
    // Qt keeps connections by name for the whole program and returns the existing one when a name
    // is used again.
    QDBusConnection publisherConnection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("publisher"));
    QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reader"));
    // Without this the next test would be handed the connections to a bus that is gone. The body
    // runs before the members are destroyed, so the daemon is still there.
    ~Bus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("publisher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
    }
};

// Each test on a bus of its own; skipped only where no daemon can be run.
class NowPlayingPublisherOnABus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pftest::PrivateBus::daemonInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed: no private bus to publish on";
        // A missing daemon skips the test, but one that is installed and does not start fails it.
        // After a skip bus stays null, and the test body does not run.
        bus = std::make_unique<Bus>();
        ASSERT_TRUE(bus->bus.ok()) << "dbus-daemon did not start";
    }
    std::unique_ptr<Bus> bus;
};

} // namespace

TEST_F(NowPlayingPublisherOnABus, ASecondConnectionReadsWhatIsPublished)
{
    Bus &b = *bus;
    auto publisher = NowPlayingPublisher::create(b.publisherConnection);
    ASSERT_TRUE(publisher);
    EXPECT_EQ(publisher->serviceName(), NowPlayingPublisher::kServiceName);
    // Time stands still unless the test moves it, so positions can be compared exactly. The clock
    // reads this variable by reference.
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    publisher->setClock([&] { return now; });
    const QString service = publisher->serviceName();
    // Asks through the second connection, so the value crosses the bus as it would for another
    // program.
    const auto read = [&](const QString &interface, const QString &name) {
        return pftest::readProperty(b.reader, service, interface, name);
    };

    EXPECT_EQ(read(kRoot, "Identity").toString(), QStringLiteral("Practyx"));
    EXPECT_EQ(read(kRoot, "DesktopEntry").toString(), QStringLiteral("practyx"));
    for (const char *name : {"CanQuit", "CanRaise", "HasTrackList"}) {
        SCOPED_TRACE(name);
        const QVariant v = read(kRoot, name);
        // An invalid QVariant also gives false, so a property that could not be read would pass
        // the next check without this one.
        ASSERT_TRUE(v.isValid());
        EXPECT_FALSE(v.toBool());
    }
    for (const char *name : {"CanControl", "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"}) {
        SCOPED_TRACE(name);
        const QVariant v = read(kPlayer, name);
        ASSERT_TRUE(v.isValid());
        EXPECT_FALSE(v.toBool());
    }
    // Before any state is set there is no song, which is Stopped with empty metadata. A song at
    // rate 0 is Paused.
    EXPECT_EQ(read(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(read(kPlayer, "Metadata").toMap().isEmpty());

    NowPlayingState s = songState();
    publisher->setState(s);
    EXPECT_EQ(read(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Paused"));
    const QVariantMap m = read(kPlayer, "Metadata").toMap();
    // The ID is written unsigned, as /practyx/track/18446744073709551611. A minus sign is not
    // allowed in a D-Bus object path.
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(),
              QStringLiteral("/practyx/track/%1").arg(quint64(-5)));
    EXPECT_EQ(m.value("xesam:title").toString(), s.title);
    // MPRIS has artist, genre and composer as lists, so a single name is published as a list of
    // one.
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"Artist"});
    EXPECT_EQ(m.value("xesam:album").toString(), QStringLiteral("Album"));
    EXPECT_EQ(m.value("xesam:genre").toStringList(), QStringList{"Genre"});
    EXPECT_EQ(m.value("xesam:composer").toStringList(), QStringList{"Composer"});
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 3);
    // Lengths and positions are in microseconds: 90.5 s is 90500000.
    EXPECT_EQ(m.value("mpris:length").toLongLong(), 90500000);
    EXPECT_EQ(read(kPlayer, "Position").toLongLong(), 10000000);

    // Playing at 1.5: the position runs on at the rate.
    s.rate = 1.5;
    publisher->setState(s);
    now += std::chrono::seconds(2);
    EXPECT_EQ(read(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Playing"));
    EXPECT_EQ(read(kPlayer, "Rate").toDouble(), 1.5);
    // 10 s + 2 s * 1.5 = 13 s.
    EXPECT_EQ(read(kPlayer, "Position").toLongLong(), 13000000);
    // The position stops at the song's end, and never lies before its start.
    now += std::chrono::seconds(100);
    // Counting on would give 13 + 100 * 1.5 = 163 s, so the length of 90.5 s caps it.
    EXPECT_EQ(read(kPlayer, "Position").toLongLong(), 90500000);
    s.rate = 0;
    s.elapsedSeconds = -1;
    publisher->setState(s);
    EXPECT_EQ(read(kPlayer, "Position").toLongLong(), 0);
    // Paused: the status says so, and the rate stays the one played at (a
    // rate of 0 is one listeners must never be told).
    EXPECT_EQ(read(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Paused"));
    EXPECT_EQ(read(kPlayer, "Rate").toDouble(), 1.5);
    s.rate = 1.5;
    s.elapsedSeconds = 13;
    publisher->setState(s);

    // Without a command handler the methods answer and change nothing.
    QDBusMessage play = QDBusMessage::createMethodCall(service, NowPlayingPublisher::kObjectPath, kPlayer, "Pause");
    // Sent without blocking, so that this thread stays free for the publisher to answer on while
    // spinUntil waits.
    QDBusPendingCall call = b.reader.asyncCall(play);
    EXPECT_TRUE(pftest::spinUntil([&] { return call.isFinished(); }));
    EXPECT_FALSE(call.isError());
    EXPECT_EQ(read(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Playing"));
}

// With a handler the desktop may play, pause and stop the song (media keys,
// a shell's controls): only then do its clients list what plays.
TEST_F(NowPlayingPublisherOnABus, AHandlerTakesPlayPauseAndStopOfASong)
{
    Bus &b = *bus;
    auto publisher = NowPlayingPublisher::create(b.publisherConnection);
    ASSERT_TRUE(publisher);
    const QString service = publisher->serviceName();
    // Tells the bus's view of the player, which is what a desktop goes by when it offers controls.
    const auto read = [&](const char *name) { return pftest::readProperty(b.reader, service, kPlayer, name); };
    QList<pf::NowPlayingCommand> heard;
    publisher->setCommandHandler([&](pf::NowPlayingCommand command) { heard.append(command); });
    const auto call = [&](const char *method) {
        QDBusPendingCall pending = b.reader.asyncCall(
            QDBusMessage::createMethodCall(service, NowPlayingPublisher::kObjectPath, kPlayer, method));
        EXPECT_TRUE(pftest::spinUntil([&] { return pending.isFinished(); }));
        EXPECT_FALSE(pending.isError()) << method;
    };

    // The handler alone turns CanControl on. CanPlay needs a song as well.
    EXPECT_TRUE(read("CanControl").toBool());
    EXPECT_FALSE(read("CanPlay").toBool()) << "no song to play";
    // The call is answered without an error but is not handed on, since there is no song.
    call("Play");
    EXPECT_TRUE(heard.isEmpty());

    NowPlayingState s = songState();
    s.artUrl = QStringLiteral("file:///tmp/cover.png");
    publisher->setState(s);
    for (const char *name : {"CanControl", "CanPlay", "CanPause"})
        EXPECT_TRUE(read(name).toBool()) << name;
    for (const char *name : {"CanGoNext", "CanGoPrevious", "CanSeek"})
        EXPECT_FALSE(read(name).toBool()) << name;
    EXPECT_EQ(read("Metadata").toMap().value("mpris:artUrl").toString(), s.artUrl);
    // Six calls are answered and four reach the handler, in order: Next and Previous are taken and
    // dropped, in line with CanGoNext and CanGoPrevious being false.
    for (const char *method : {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"})
        call(method);
    EXPECT_EQ(heard, (QList<pf::NowPlayingCommand>{pf::NowPlayingCommand::Play, pf::NowPlayingCommand::Pause,
                                                   pf::NowPlayingCommand::PlayPause, pf::NowPlayingCommand::Stop}));

    // Without a handler nothing is controlled any more.
    publisher->setCommandHandler({});
    EXPECT_FALSE(read("CanControl").toBool());
    EXPECT_FALSE(read("CanPlay").toBool());
    call("Play");
    // Still the four from before, so this last Play was not handed on.
    EXPECT_EQ(heard.size(), 4);
}

TEST_F(NowPlayingPublisherOnABus, PropertiesChangedForMetadataStatusAndRate)
{
    Bus &b = *bus;
    auto publisher = NowPlayingPublisher::create(b.publisherConnection);
    ASSERT_TRUE(publisher);
    ChangeListener listener;
    // Connected before any state is set, so the signal for the first step is not missed.
    ASSERT_TRUE(b.reader.connect(publisher->serviceName(), NowPlayingPublisher::kObjectPath,
                                 "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                                 SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    // A first round trip makes sure the match rule is in place.
    // A round trip: the value read does not matter.
    (void)pftest::readProperty(b.reader, publisher->serviceName(), kRoot, "Identity");

    struct Step {
        const char *name;
        std::function<void(NowPlayingState &)> change;
        // The names expected in the signal, in sorted order. An empty list means that no signal
        // may come.
        QStringList keys;
    };
    // Carried from step to step, so each change is applied to the state the step before it left.
    NowPlayingState s;
    // Playing at 1.0 names no Rate, so 1.0 was already the published one. Pausing and playing on
    // at 1.25 name none either, because the published rate stays 1.25 while paused. A new song
    // while playing changes Metadata but not the status.
    const Step steps[] = {
        {"a song", [](NowPlayingState &x) { x = songState(); }, {"Metadata", "PlaybackStatus"}},
        {"playing", [](NowPlayingState &x) { x.rate = 1.0; }, {"PlaybackStatus"}},
        {"only the position", [](NowPlayingState &x) { x.elapsedSeconds = 30; }, {}},
        {"faster", [](NowPlayingState &x) { x.rate = 1.25; }, {"Rate"}},
        {"another song", [](NowPlayingState &x) { x.persistentID = 8; }, {"Metadata"}},
        {"paused", [](NowPlayingState &x) { x.rate = 0; }, {"PlaybackStatus"}},
        {"played at the same rate", [](NowPlayingState &x) { x.rate = 1.25; }, {"PlaybackStatus"}},
        {"nothing", [](NowPlayingState &x) { x = NowPlayingState(); }, {"Metadata", "PlaybackStatus"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        listener.changes.clear();
        step.change(s);
        publisher->setState(s);
        // A read after the change arrives after its signal.
        // A round trip: the value read does not matter.
        (void)pftest::readProperty(b.reader, publisher->serviceName(), kRoot, "Identity");
        if (step.keys.isEmpty()) {
            EXPECT_TRUE(listener.changes.isEmpty());
            continue;
        }
        EXPECT_TRUE(pftest::spinUntil([&] { return !listener.changes.isEmpty(); }));
        // One signal carries everything that changed in a setState() call, so a new song and its
        // status arrive together.
        ASSERT_EQ(listener.changes.size(), 1);
        QStringList keys = listener.changes.first().keys();
        keys.sort();
        EXPECT_EQ(keys, step.keys);
    }
}

// Each step moves the clock, changes the state and compares the position handed over with the one
// playing would have reached. Seeked is expected when the two clearly differ within the same song.
TEST_F(NowPlayingPublisherOnABus, SeekedWhenThePositionMovesOtherThanByPlaying)
{
    Bus &b = *bus;
    auto publisher = NowPlayingPublisher::create(b.publisherConnection);
    ASSERT_TRUE(publisher);
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    publisher->setClock([&] { return now; });
    ChangeListener listener;
    ASSERT_TRUE(b.reader.connect(publisher->serviceName(), NowPlayingPublisher::kObjectPath, kPlayer, "Seeked",
                                 &listener, SLOT(seeked(qlonglong))));
    // A round trip: the value read does not matter.
    (void)pftest::readProperty(b.reader, publisher->serviceName(), kRoot, "Identity");

    struct Step {
        const char *name;
        double advance; // seconds on the clock before the step
        std::function<void(NowPlayingState &)> change;
        // nullopt means no signal. It is kept apart from 0, which is a real target when the song
        // goes back to its start.
        std::optional<qint64> seekedTo;
    };
    NowPlayingState s;
    // In the refresh, playing gives 10 + 2 = 12 s against 12.1 s handed over, which is close
    // enough to be no seek. Pausing at 51 s matches 50 + 1. In the loop, playing gives 30 + 4 *
    // 1.5 = 36 s, so 30 s is a seek. While paused the clock adds nothing, so any move is a jump.
    const Step steps[] = {
        {"a song at 10 s", 0, [](NowPlayingState &x) { x = songState(); }, std::nullopt},
        {"playing from there", 0, [](NowPlayingState &x) { x.rate = 1.0; }, std::nullopt},
        {"a refresh where playing has taken it", 2, [](NowPlayingState &x) { x.elapsedSeconds = 12.1; }, std::nullopt},
        {"a jump ahead while playing", 1, [](NowPlayingState &x) { x.elapsedSeconds = 50; }, 50000000},
        {"paused where it was heard", 1,
         [](NowPlayingState &x) {
             x.rate = 0;
             x.elapsedSeconds = 51;
         },
         std::nullopt},
        {"stopped: back to the start", 0, [](NowPlayingState &x) { x.elapsedSeconds = 0; }, 0},
        {"a jump while paused", 5, [](NowPlayingState &x) { x.elapsedSeconds = 30; }, 30000000},
        {"faster, in place", 0, [](NowPlayingState &x) { x.rate = 1.5; }, std::nullopt},
        {"a loop back to its start", 4, [](NowPlayingState &x) { x.elapsedSeconds = 30; }, 30000000},
        {"another song at its start", 0,
         [](NowPlayingState &x) {
             x.persistentID = 9;
             x.elapsedSeconds = 0;
         },
         std::nullopt},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        listener.seeks.clear();
        // Moved before the state is set, so the publisher sees the time as having passed under the
        // old rate.
        now += std::chrono::milliseconds(qint64(step.advance * 1000));
        step.change(s);
        publisher->setState(s);
        // A round trip: the value read does not matter.
        (void)pftest::readProperty(b.reader, publisher->serviceName(), kRoot, "Identity");
        if (step.seekedTo) {
            EXPECT_TRUE(pftest::spinUntil([&] { return !listener.seeks.isEmpty(); }));
            // Exactly one signal, carrying the new position in microseconds.
            EXPECT_EQ(listener.seeks, QList<qint64>{*step.seekedTo});
        } else {
            EXPECT_TRUE(listener.seeks.isEmpty()) << listener.seeks.value(0);
        }
        // The clock has not moved since setState(), so the position must equal the one handed
        // over, seek or not. Rounding matters because 12.1 * 1e6 need not be a whole number in a
        // double.
        EXPECT_EQ(pftest::readProperty(b.reader, publisher->serviceName(), kPlayer, "Position").toLongLong(),
                  qint64(std::llround(s.elapsedSeconds * 1e6)));
    }
}

// Lengths and positions from outside, however wrong, publish as times a
// listener can use: finite, not negative, the position within the length.
TEST_F(NowPlayingPublisherOnABus, NonsensicalTimesPublishAsTimesWithinTheLength)
{
    Bus &b = *bus;
    auto publisher = NowPlayingPublisher::create(b.publisherConnection);
    ASSERT_TRUE(publisher);
    // Moved by one second in each case, after the state is set, so a case with a usable rate shows
    // the position running on.
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    publisher->setClock([&] { return now; });
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double duration, elapsed, rate;
        // Must be missing altogether and not 0, which a listener could take for a real length.
        std::optional<qint64> length; // none: no length published
        qint64 position;              // a second after the state was handed over
    };
    // A NaN position counts as 0 and runs on for a second at rate 1, giving 1000000. A NaN,
    // infinite or negative rate does not move the position, so it stays at 10 s. A length of 1e300
    // s is capped at 9.2e18 microseconds, just below the largest qint64.
    const Case cases[] = {
        {"plain", 90, 10, 1, 90000000, 11000000},
        {"NaN length", nan, 10, 1, std::nullopt, 11000000},
        {"infinite length", inf, 10, 0, std::nullopt, 10000000},
        {"minus infinite length", -inf, 10, 0, std::nullopt, 10000000},
        {"negative length", -5, 10, 0, std::nullopt, 10000000},
        {"a length beyond what microseconds hold", 1e300, 10, 0, qint64(9.2e18), 10000000},
        {"NaN position", 90, nan, 1, 90000000, 1000000},
        {"infinite position", 90, inf, 0, 90000000, 0},
        {"negative position", 90, -3, 0, 90000000, 0},
        {"position past the end", 90, 200, 1, 90000000, 90000000},
        {"NaN rate", 90, 10, nan, 90000000, 10000000},
        {"infinite rate", 90, 10, inf, 90000000, 10000000},
        {"negative rate", 90, 10, -2, 90000000, 10000000},
        {"everything NaN", nan, nan, nan, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The publisher is kept from case to case, so a bad value must not linger and spoil the
        // next one.
        NowPlayingState s = songState();
        s.durationSeconds = c.duration;
        s.elapsedSeconds = c.elapsed;
        s.rate = c.rate;
        publisher->setState(s);
        now += std::chrono::seconds(1);
        const QVariantMap m = pftest::readProperty(b.reader, publisher->serviceName(), kPlayer, "Metadata").toMap();
        // The song is still published when its times make no sense.
        ASSERT_FALSE(m.isEmpty());
        if (c.length)
            EXPECT_EQ(m.value("mpris:length").toLongLong(), *c.length);
        else
            EXPECT_FALSE(m.contains("mpris:length")) << m.value("mpris:length").toLongLong();
        EXPECT_EQ(pftest::readProperty(b.reader, publisher->serviceName(), kPlayer, "Position").toLongLong(),
                  c.position);
        const double rate = pftest::readProperty(b.reader, publisher->serviceName(), kPlayer, "Rate").toDouble();
        // A rate of 0, NaN, infinity or below 0 must be replaced by a usable one before it is
        // published.
        EXPECT_TRUE(std::isfinite(rate) && rate > 0) << rate;
    }
}

TEST_F(NowPlayingPublisherOnABus, ASecondInstanceTakesTheSuffixedName)
{
    Bus &b = *bus;
    auto first = NowPlayingPublisher::create(b.publisherConnection);
    // Names on the bus belong to connections, so a connection of its own lets one process play two
    // instances.
    QDBusConnection other = QDBusConnection::connectToBus(b.bus.address(), QStringLiteral("second"));
    {
        // The scope ends the second publisher before its connection is closed below.
        auto second = NowPlayingPublisher::create(other);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->serviceName(), NowPlayingPublisher::kServiceName);
        // The suffix is the process ID, so with ID 4321 the name ends in .instance4321.
        EXPECT_EQ(second->serviceName(), NowPlayingPublisher::kServiceName +
                                             QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
        // The second instance has to answer under its own name, not merely hold it.
        EXPECT_EQ(pftest::readProperty(b.reader, second->serviceName(), kRoot, "Identity").toString(),
                  QStringLiteral("Practyx"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

TEST(NowPlayingPublisher, NoConnectionNoPublisher)
{
    // Nothing listens at this path, so the connection object exists but is not connected. create()
    // has to return an empty pointer for it.
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    EXPECT_FALSE(NowPlayingPublisher::create(none));
    // The name is given up too, so that a later use of it does not meet this failed connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

#include "NowPlayingPublisherTest.moc"
