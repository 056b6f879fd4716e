/*
 * Shows the current song and playing state to the desktop over D-Bus as an MPRIS player, and
 * passes play, pause and stop requests back to the program. Each new state is compared with the
 * previous one, and only the differences are signalled. Property requests are answered from the
 * same stored state, with the position worked out from the time that has passed since it was
 * handed over. create() makes the only usable instance: it registers the object first and then
 * claims a bus name. Replacing the state, its time stamp and the last playing rate belongs
 * together, as the position depends on them.
 */
#include "NowPlayingPublisher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace pf {

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Each property named here needs an entry in properties(), which is what Get and GetAll answer
// from. Next, Previous, Seek, SetPosition and OpenUri belong to the MPRIS interface and are listed
// for that; a call to them gets an empty reply and has no effect.
const char *const kIntrospection = R"(
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition"><arg direction="in" type="o" name="TrackId"/><arg direction="in" type="x" name="Position"/></method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg type="x" name="Position"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
)";

// A time of the bus: whole microseconds, never negative, never beyond what
// the 64-bit value holds (a duration of 1e300 s is as long as it can say).
qint64 microseconds(double seconds)
{
    constexpr double kLongest = 9.2e18; // below 2^63
    if (!(seconds > 0))
        return 0; // also NaN
    // 3.5 seconds become 3500000. The limit is applied before rounding, because llround has no
    // defined result beyond 64 bits; an infinite input ends at the limit as well.
    return qint64(std::llround(std::min(seconds * 1e6, kLongest)));
}

// A length, position or rate from outside: finite and not negative, else 0.
double finiteNotNegative(double value)
{
    // Unlike microseconds(), this turns infinity into 0, so an endless length counts as unknown.
    return std::isfinite(value) && value > 0 ? value : 0;
}

// What can be published of a state: an unknown or nonsensical length is 0 (not
// published), and the position lies within the length when there is one.
NowPlayingState sane(NowPlayingState s)
{
    s.durationSeconds = finiteNotNegative(s.durationSeconds);
    s.rate = finiteNotNegative(s.rate);
    s.elapsedSeconds = finiteNotNegative(s.elapsedSeconds);
    // Runs after the length has been cleaned. With a length of 180, a position of 200 becomes 180;
    // with a length of NaN, now 0, the 200 stays.
    if (s.durationSeconds > 0)
        s.elapsedSeconds = std::min(s.elapsedSeconds, s.durationSeconds);
    return s;
}

// setState() compares two of these maps to decide whether listeners must be told, so whatever is
// added here also triggers the signal when it changes. Unknown values are left out rather than
// sent empty.
QVariantMap metadataOf(const NowPlayingState &s)
{
    QVariantMap m;
    if (!s.hasSong)
        return m;
    // Only the ID's digits make up the path; no text of the song does.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/practyx/track/%1").arg(s.persistentID))));
    if (s.durationSeconds > 0)
        m.insert(QStringLiteral("mpris:length"), microseconds(s.durationSeconds));
    if (!s.title.isEmpty())
        m.insert(QStringLiteral("xesam:title"), s.title);
    // MPRIS defines artist, genre and composer as lists of strings, so a single text is wrapped in
    // a list.
    if (!s.artist.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{s.artist});
    if (!s.album.isEmpty())
        m.insert(QStringLiteral("xesam:album"), s.album);
    if (s.trackNumber)
        m.insert(QStringLiteral("xesam:trackNumber"), int(*s.trackNumber));
    if (!s.genre.isEmpty())
        m.insert(QStringLiteral("xesam:genre"), QStringList{s.genre});
    if (!s.composer.isEmpty())
        m.insert(QStringLiteral("xesam:composer"), QStringList{s.composer});
    if (!s.artUrl.isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), s.artUrl);
    return m;
}

QString playbackStatusOf(const NowPlayingState &s)
{
    if (!s.hasSong)
        return QStringLiteral("Stopped");
    // A song at rate 0 is paused. sane() has already turned negative and NaN rates into 0.
    return s.rate > 0 ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

} // namespace

// The object on the bus. Returning true from handleMessage() means that the message was dealt
// with; on false, Qt answers the caller with an error.
class NowPlayingPublisher::Object final : public QDBusVirtualObject {
public:
    explicit Object(const QDBusConnection &connection) : m_connection(connection) {}

    QString introspect(const QString &) const override { return QString::fromLatin1(kIntrospection); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        if (interface == kPropertiesInterface) {
            const QVariantList args = message.arguments();
            // value(0) gives an invalid variant when there is no argument. The target is then an
            // empty string, for which properties() has no entries.
            const QString target = args.value(0).toString();
            if (member == u"Get" && args.size() == 2) {
                const QVariantMap all = properties(target);
                const QString name = args.at(1).toString();
                if (!all.contains(name)) {
                    connection.send(
                        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                 QStringLiteral("No such property")));
                    return true;
                }
                // Get is declared to return a variant, so the value is wrapped in a QDBusVariant;
                // sent bare, it would have the wrong signature.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
                return true;
            }
            if (member == u"GetAll") {
                connection.send(message.createReply(QVariant(properties(target))));
                return true;
            }
            if (member == u"Set") {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                                         QStringLiteral("Read-only property")));
                return true;
            }
            return false;
        }
        // D-Bus allows a method call without an interface, so an empty one is accepted and decided
        // by the member name alone.
        if (interface == kRootInterface || interface == kPlayerInterface || interface.isEmpty()) {
            // Answered first: the handler may take a while, and the caller waits for no result.
            connection.send(message.createReply());
            // A command without a handler or a song is dropped after its reply. This goes for Stop
            // too, not only for Play and Pause.
            if (const auto command = commandOf(member); command && canPlay())
                handler(*command);
            return true;
        }
        return false;
    }

    // Gives no command for members that are not supported; the caller has been sent its reply by
    // then.
    static std::optional<NowPlayingCommand> commandOf(const QString &member)
    {
        if (member == u"Play")
            return NowPlayingCommand::Play;
        if (member == u"Pause")
            return NowPlayingCommand::Pause;
        if (member == u"PlayPause")
            return NowPlayingCommand::PlayPause;
        if (member == u"Stop")
            return NowPlayingCommand::Stop;
        return std::nullopt;
    }

    bool canControl() const { return bool(handler); }
    // Play and pause act on the current song: without one there is nothing to play.
    bool canPlay() const { return canControl() && state.hasSong; }

    // Built anew for each request, so that Position is right at the moment of asking. An unknown
    // interface gives an empty map, which makes Get answer with an error and GetAll with nothing.
    QVariantMap properties(const QString &interface) const
    {
        if (interface == kRootInterface)
            return {{QStringLiteral("CanQuit"), false},
                    {QStringLiteral("CanRaise"), false},
                    {QStringLiteral("HasTrackList"), false},
                    {QStringLiteral("Identity"), QStringLiteral("Practyx")},
                    {QStringLiteral("DesktopEntry"), QStringLiteral("practyx")},
                    {QStringLiteral("SupportedUriSchemes"), QStringList()},
                    {QStringLiteral("SupportedMimeTypes"), QStringList()}};
        if (interface == kPlayerInterface)
            return {{QStringLiteral("PlaybackStatus"), playbackStatusOf(state)},
                    {QStringLiteral("Rate"), rate},
                    {QStringLiteral("MinimumRate"), 0.0},
                    {QStringLiteral("MaximumRate"), 4.0},
                    {QStringLiteral("Metadata"), metadataOf(state)},
                    {QStringLiteral("Volume"), 1.0},
                    {QStringLiteral("Position"), position()},
                    {QStringLiteral("CanGoNext"), false},
                    {QStringLiteral("CanGoPrevious"), false},
                    {QStringLiteral("CanPlay"), canPlay()},
                    {QStringLiteral("CanPause"), canPlay()},
                    {QStringLiteral("CanSeek"), false},
                    {QStringLiteral("CanControl"), canControl()}};
        return {};
    }

    // The elapsed time advanced at the rate since the state was handed over;
    // never before the start nor, for a song of known length, past its end.
    qint64 position() const { return microseconds(positionSeconds(state, stamp)); }

    // At a position of 10 s, a rate of 0.5 and 4 s since the hand-over, the result is 12 s.
    // Paused, the rate is 0 and the position stays at 10.
    double positionSeconds(const NowPlayingState &s, std::chrono::steady_clock::time_point since) const
    {
        if (!s.hasSong)
            return 0;
        // The difference can be negative when a clock given to setClock() runs behind the stamp;
        // the next line counts that as no time passed.
        const double elapsed = std::chrono::duration<double>(now() - since).count();
        double seconds = finiteNotNegative(s.elapsedSeconds + s.rate * std::max(elapsed, 0.0));
        if (s.durationSeconds > 0)
            seconds = std::min(seconds, s.durationSeconds);
        return seconds;
    }

    std::chrono::steady_clock::time_point now() const { return clock ? clock() : std::chrono::steady_clock::now(); }

    // Works out the differences while the old state is still in place, then replaces the state and
    // its stamp, and sends the signals last, so that a client asking back is answered from the new
    // state.
    void setState(const NowPlayingState &given)
    {
        // Cleaned first: NaN is unequal to itself, so an uncleaned length would look like a change
        // on every call.
        const NowPlayingState next = sane(given);
        QVariantMap changed;
        if (metadataOf(next) != metadataOf(state))
            changed.insert(QStringLiteral("Metadata"), metadataOf(next));
        if (playbackStatusOf(next) != playbackStatusOf(state))
            changed.insert(QStringLiteral("PlaybackStatus"), playbackStatusOf(next));
        // Listeners may never be told a rate of 0 (a pause is the status's to
        // tell): paused, the rate stays the one last played at.
        if (next.rate > 0 && next.rate != rate) {
            // Pausing after playing at 0.5 changes only the status; Rate stays 0.5, and resuming
            // at 0.5 does not announce it again.
            rate = next.rate;
            changed.insert(QStringLiteral("Rate"), rate);
        }
        // Listeners advance the position at the rate themselves; a position that
        // moved otherwise (a jump, a stop that went back to the start) is told.
        const bool sameSong = next.hasSong && state.hasSong && next.persistentID == state.persistentID;
        // Must be computed before state and stamp are replaced, as it is the position listeners
        // have reached by following the old ones.
        const double expected = positionSeconds(state, stamp);
        const double tolerance = state.rate > 0 ? kPlayingTolerance : kPausedTolerance;
        // Playing at rate 1 from 10 s, listeners expect 12 s two seconds later. A new position of
        // 12.1 is within the tolerance, while 30 is a jump and is signalled. A change of song is
        // not reported as a jump.
        const bool seeked = sameSong && std::abs(next.elapsedSeconds - expected) > tolerance;
        // The handler stays the same during this call, so a difference afterwards means that a
        // song has come or gone.
        const bool couldPlay = canPlay();
        state = next;
        if (canPlay() != couldPlay) {
            changed.insert(QStringLiteral("CanPlay"), canPlay());
            changed.insert(QStringLiteral("CanPause"), canPlay());
        }
        // The stamp marks when this state's position was true. Leaving the old one would count the
        // time before this call a second time.
        stamp = now();
        if (!changed.isEmpty()) {
            QDBusMessage signal =
                QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
            // The signal carries the interface, the changed values, and a list of properties that
            // changed without their value; that list is empty here because the values are sent
            // along.
            signal << kPlayerInterface << changed << QStringList();
            m_connection.send(signal);
        }
        if (seeked) {
            QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPlayerInterface, QStringLiteral("Seeked"));
            // The cleaned position, so at most the length of the song.
            signal << microseconds(next.elapsedSeconds);
            m_connection.send(signal);
        }
    }

    // How far a handed-over position may lie from the one listeners work out
    // before it counts as a jump: while playing, the refreshes come late by a
    // little and the heard rate wavers; while paused the position stays put.
    static constexpr double kPlayingTolerance = 0.25;
    // Not zero, so that rounding in the position is not taken for a jump.
    static constexpr double kPausedTolerance = 0.001;

    QDBusConnection m_connection;
    // Empty when no bus name could be claimed; the destructor then has no name to give back.
    QString service;
    // Apart from the initial default, it holds only what sane() has let through.
    NowPlayingState state;
    // The last rate above 0, which is what Rate reports. The actual rate, 0 while paused, is in
    // state.
    double rate = 1.0;
    // When state was handed over, taken from now() like the times it is compared with.
    std::chrono::steady_clock::time_point stamp = std::chrono::steady_clock::now();
    // When empty, the steady clock is used, which changes to the system time do not affect.
    Clock clock;
    CommandHandler handler;
};

NowPlayingPublisher::NowPlayingPublisher(const QDBusConnection &connection)
    : m_object(std::make_unique<Object>(connection))
{
}

NowPlayingPublisher::~NowPlayingPublisher()
{
    // The object leaves the bus before it is destroyed, so that no message can reach it
    // afterwards.
    m_object->m_connection.unregisterObject(kObjectPath);
    if (!m_object->service.isEmpty())
        m_object->m_connection.unregisterService(m_object->service);
}

std::unique_ptr<NowPlayingPublisher> NowPlayingPublisher::create(const QDBusConnection &connection)
{
    if (!connection.isConnected())
        return nullptr;
    std::unique_ptr<NowPlayingPublisher> publisher(new NowPlayingPublisher(connection));
    // The registering calls are not const. The copy refers to the same underlying connection, so
    // what it registers holds for the original as well.
    QDBusConnection c = connection;
    // The object is registered before the name is claimed: a client that reacts to the name
    // appearing already finds something to ask. SingleNode limits it to this path, without those
    // below.
    if (!c.registerVirtualObject(kObjectPath, publisher->m_object.get(), QDBusConnection::SingleNode))
        return nullptr;
    QString name = kServiceName;
    if (!c.registerService(name)) {
        // The plain name is taken when another instance runs. The process ID makes this one
        // distinct, for example a suffix of .instance4711.
        name = kServiceName + QStringLiteral(".instance") + QString::number(::getpid());
        // Without either name the publisher is still returned, since the object can be reached
        // through the unique name of the connection.
        if (!c.registerService(name))
            name.clear();
    }
    publisher->m_object->service = name;
    return publisher;
}

QString NowPlayingPublisher::serviceName() const
{
    return m_object->service;
}

void NowPlayingPublisher::setState(const NowPlayingState &state)
{
    m_object->setState(state);
}

NowPlayingState NowPlayingPublisher::state() const
{
    // The state after cleaning, with the position as handed over and not advanced since.
    return m_object->state;
}

void NowPlayingPublisher::setCommandHandler(CommandHandler handler)
{
    // CanControl is read once by most clients: set before the first of them asks.
    m_object->handler = std::move(handler);
}

void NowPlayingPublisher::setClock(Clock clock)
{
    // The stamp keeps its value from the previous clock until the next setState(), so a clock
    // should be set before the state whose position is to be followed.
    m_object->clock = std::move(clock);
}

} // namespace pf
