#include "NowPlayingPublisher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

#include <unistd.h>

namespace pf {

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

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

qint64 microseconds(double seconds)
{
    return qint64(seconds * 1e6);
}

QVariantMap metadataOf(const NowPlayingState &s)
{
    QVariantMap m;
    if (!s.hasSong)
        return m;
    // Only the ID's digits make up the path; no text of the song does.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/practyx/track/%1").arg(s.persistentID))));
    m.insert(QStringLiteral("mpris:length"), microseconds(s.durationSeconds));
    if (!s.title.isEmpty())
        m.insert(QStringLiteral("xesam:title"), s.title);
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
    return m;
}

QString playbackStatusOf(const NowPlayingState &s)
{
    if (!s.hasSong)
        return QStringLiteral("Stopped");
    return s.rate > 0 ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

} // namespace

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
            const QString target = args.value(0).toString();
            if (member == u"Get" && args.size() == 2) {
                const QVariantMap all = properties(target);
                const QString name = args.at(1).toString();
                if (!all.contains(name)) {
                    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                             QStringLiteral("No such property")));
                    return true;
                }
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
        if (interface == kRootInterface || interface == kPlayerInterface || interface.isEmpty()) {
            // Nothing here is remote-controlled: every method answers and does nothing.
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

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
                    {QStringLiteral("Rate"), state.rate},
                    {QStringLiteral("MinimumRate"), 0.0},
                    {QStringLiteral("MaximumRate"), 4.0},
                    {QStringLiteral("Metadata"), metadataOf(state)},
                    {QStringLiteral("Volume"), 1.0},
                    {QStringLiteral("Position"), position()},
                    {QStringLiteral("CanGoNext"), false},
                    {QStringLiteral("CanGoPrevious"), false},
                    {QStringLiteral("CanPlay"), false},
                    {QStringLiteral("CanPause"), false},
                    {QStringLiteral("CanSeek"), false},
                    {QStringLiteral("CanControl"), false}};
        return {};
    }

    // The elapsed time advanced at the rate since the state was handed over;
    // never before the start nor, for a song of known length, past its end.
    qint64 position() const
    {
        if (!state.hasSong)
            return 0;
        const double since = std::chrono::duration<double>(now() - stamp).count();
        double seconds = std::max(state.elapsedSeconds + state.rate * std::max(since, 0.0), 0.0);
        if (state.durationSeconds > 0)
            seconds = std::min(seconds, state.durationSeconds);
        return microseconds(seconds);
    }

    std::chrono::steady_clock::time_point now() const { return clock ? clock() : std::chrono::steady_clock::now(); }

    void setState(const NowPlayingState &next)
    {
        QVariantMap changed;
        if (metadataOf(next) != metadataOf(state))
            changed.insert(QStringLiteral("Metadata"), metadataOf(next));
        if (playbackStatusOf(next) != playbackStatusOf(state))
            changed.insert(QStringLiteral("PlaybackStatus"), playbackStatusOf(next));
        if (next.rate != state.rate)
            changed.insert(QStringLiteral("Rate"), next.rate);
        state = next;
        stamp = now();
        if (changed.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface,
                                                         QStringLiteral("PropertiesChanged"));
        signal << kPlayerInterface << changed << QStringList();
        m_connection.send(signal);
    }

    QDBusConnection m_connection;
    QString service;
    NowPlayingState state;
    std::chrono::steady_clock::time_point stamp = std::chrono::steady_clock::now();
    Clock clock;
};

NowPlayingPublisher::NowPlayingPublisher(const QDBusConnection &connection)
    : m_object(std::make_unique<Object>(connection))
{
}

NowPlayingPublisher::~NowPlayingPublisher()
{
    m_object->m_connection.unregisterObject(kObjectPath);
    if (!m_object->service.isEmpty())
        m_object->m_connection.unregisterService(m_object->service);
}

std::unique_ptr<NowPlayingPublisher> NowPlayingPublisher::create(const QDBusConnection &connection)
{
    if (!connection.isConnected())
        return nullptr;
    std::unique_ptr<NowPlayingPublisher> publisher(new NowPlayingPublisher(connection));
    QDBusConnection c = connection;
    if (!c.registerVirtualObject(kObjectPath, publisher->m_object.get(), QDBusConnection::SingleNode))
        return nullptr;
    QString name = kServiceName;
    if (!c.registerService(name)) {
        name = kServiceName + QStringLiteral(".instance") + QString::number(::getpid());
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
    return m_object->state;
}

void NowPlayingPublisher::setClock(Clock clock)
{
    m_object->clock = std::move(clock);
}

} // namespace pf
