/*
 * Turns the dictionary of the song being played into a typed state for a D-Bus publisher, and
 * passes the desktop's commands back to one handler. One default centre lives in a locked slot, is
 * made on demand at most once and is let go when the application object is destroyed. A song
 * passes through stateOf, then artUrlOf, which saves its picture as a file and remembers the song,
 * so that repeated updates don't write it again. Centres on other buses own a named connection and
 * close it themselves.
 */
#include "CVLINowPlayingInfoCenter.h"

#include "CVLIMediaItem.h"
#include "CVLIMediaLibrary.h"
#include "NowPlayingPublisher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace {

// made stays true after a failed attempt, so an empty center with made set means that none is to
// be had, not that none was tried.
struct DefaultSlot {
    std::mutex mutex;
    bool made = false;
    bool releasedWithApplication = false;
    std::shared_ptr<CVLINowPlayingInfoCenter> center;
};

DefaultSlot &defaultSlot()
{
    static DefaultSlot slot;
    return slot;
}

void releaseDefaultCenter()
{
    // Declared outside the locked block, so the centre taken out of the slot is destroyed only
    // after the mutex is free again.
    std::shared_ptr<CVLINowPlayingInfoCenter> center;
    {
        auto &slot = defaultSlot();
        std::lock_guard lock(slot.mutex);
        center.swap(slot.center);
    }
}

// A centre's bus connection belongs to the application's D-Bus machinery,
// which is gone by the time statics are destroyed: the default centre goes
// as the application object goes, and none is made after. Called with the
// slot locked.
void releaseWithApplication(DefaultSlot &slot)
{
    if (slot.releasedWithApplication || !QCoreApplication::instance())
        return;
    slot.releasedWithApplication = true;
    qAddPostRoutine(&releaseDefaultCenter);
}

// Whether a session bus can be reached without starting one.
bool sessionBusAddressKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

// An empty dictionary gives a state without a song; a missing key gives an empty text or 0.
pf::NowPlayingState stateOf(const QVariantMap &info)
{
    pf::NowPlayingState s;
    s.hasSong = !info.isEmpty();
    if (!s.hasSong)
        return s;
    // The same 64 bits, read unsigned.
    s.persistentID = quint64(info.value(CVLIMediaItemPropertyPersistentID).toLongLong());
    s.title = info.value(CVLIMediaItemPropertyTitle).toString();
    s.artist = info.value(CVLIMediaItemPropertyArtist).toString();
    s.album = info.value(CVLIMediaItemPropertyAlbumTitle).toString();
    s.genre = info.value(CVLIMediaItemPropertyGenre).toString();
    s.composer = info.value(CVLIMediaItemPropertyComposer).toString();
    // Copied only when the key is there, so a song without a track number keeps the field's
    // default instead of having it overwritten with 0.
    if (info.contains(CVLIMediaItemPropertyAlbumTrackNumber))
        s.trackNumber = info.value(CVLIMediaItemPropertyAlbumTrackNumber).toLongLong();
    s.durationSeconds = info.value(CVLIMediaItemPropertyPlaybackDuration).toDouble();
    s.rate = info.value(CVLINowPlayingInfoPropertyPlaybackRate).toDouble();
    s.elapsedSeconds = info.value(CVLINowPlayingInfoPropertyElapsedPlaybackTime).toDouble();
    return s;
}

} // namespace

std::shared_ptr<CVLINowPlayingInfoCenter> CVLINowPlayingInfoCenter::defaultCenter()
{
    auto &slot = defaultSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.made) {
        // Set before the attempt: a failure is not tried again by later calls, which answer none.
        slot.made = true;
        // Without an application object there is no event loop to serve the bus.
        if (sessionBusAddressKnown() && QCoreApplication::instance())
            if (auto publisher = pf::NowPlayingPublisher::create(QDBusConnection::sessionBus())) {
                // The empty connection name marks the shared session bus, which the destructor
                // must leave open for other users in the process.
                slot.center.reset(new CVLINowPlayingInfoCenter(std::move(publisher), QString()));
                releaseWithApplication(slot);
            }
    }
    return slot.center;
}

void CVLINowPlayingInfoCenter::setDefaultCenter(std::shared_ptr<CVLINowPlayingInfoCenter> center)
{
    auto &slot = defaultSlot();
    std::lock_guard lock(slot.mutex);
    // Keeps defaultCenter() from making one of its own, even when none is passed in.
    slot.made = true;
    slot.center = std::move(center);
    if (slot.center)
        releaseWithApplication(slot);
}

std::shared_ptr<CVLINowPlayingInfoCenter> CVLINowPlayingInfoCenter::centerWithBusAddress(const QString &address)
{
    static std::atomic<int> serial{0};
    // Qt keeps connections by name and hands back the existing one for a name in use, so each
    // centre needs a fresh number: 1 for the first, 2 for the next.
    const QString name = QStringLiteral("practyx-now-playing-%1").arg(++serial);
    const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    auto publisher = pf::NowPlayingPublisher::create(connection);
    if (!publisher) {
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    }
    return std::shared_ptr<CVLINowPlayingInfoCenter>(new CVLINowPlayingInfoCenter(std::move(publisher), name));
}

CVLINowPlayingInfoCenter::CVLINowPlayingInfoCenter(std::unique_ptr<pf::NowPlayingPublisher> publisher,
                                                   QString connectionName)
    : m_publisher(std::move(publisher)), m_connectionName(std::move(connectionName))
{
}

CVLINowPlayingInfoCenter::~CVLINowPlayingInfoCenter()
{
    // The publisher goes first, while its connection is still open; left to the member destructors
    // it would outlive the disconnection.
    m_publisher.reset();
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// The music library's picture of the song, written where desktop clients can
// read it; empty when the song has none (a song from a file has none).
QString CVLINowPlayingInfoCenter::artUrlOf(quint64 persistentID)
{
    // Also covers ID 0 before any song, since m_artSong starts at 0. A song whose picture couldn't
    // be had is remembered too, and is looked up again only after another song came between.
    if (persistentID == m_artSong)
        return m_artUrl;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!m_artUrl.isEmpty())
        // best effort: a picture left behind is only clutter in the cache
        (void)QFile::remove(QUrl(m_artUrl).toLocalFile());
    m_artSong = persistentID;
    m_artUrl.clear();
    const auto library = CVLIMediaLibrary::defaultMediaLibrary();
    const QImage picture = library && persistentID ? library->artworkForPersistentId(qint64(persistentID)) : QImage();
    if (picture.isNull() || folder.isEmpty() || !QDir().mkpath(folder))
        return m_artUrl;
    const QString path = QDir(folder).filePath(QStringLiteral("now-playing-%1.png").arg(persistentID));
    if (picture.save(path, "PNG"))
        m_artUrl = QUrl::fromLocalFile(path).toString();
    return m_artUrl;
}

void CVLINowPlayingInfoCenter::setNowPlayingInfo(const QVariantMap &info)
{
    m_nowPlayingInfo = info;
    if (!m_publisher)
        return;
    pf::NowPlayingState state = stateOf(info);
    if (state.hasSong)
        state.artUrl = artUrlOf(state.persistentID);
    m_publisher->setState(state);
}

void CVLINowPlayingInfoCenter::setCommandHandler(std::function<void(CVLINowPlayingCommand)> handler)
{
    m_hasCommandHandler = bool(handler);
    if (!m_publisher)
        return;
    // An empty handler is passed on as empty; wrapped in the lambda below it would look like a
    // handler and throw std::bad_function_call when a command came.
    if (!handler) {
        m_publisher->setCommandHandler({});
        return;
    }
    m_publisher->setCommandHandler([handler = std::move(handler)](pf::NowPlayingCommand command) {
        switch (command) {
        case pf::NowPlayingCommand::Play:
            return handler(CVLINowPlayingCommand::Play);
        case pf::NowPlayingCommand::Pause:
            return handler(CVLINowPlayingCommand::Pause);
        case pf::NowPlayingCommand::PlayPause:
            return handler(CVLINowPlayingCommand::PlayPause);
        case pf::NowPlayingCommand::Stop:
            return handler(CVLINowPlayingCommand::Stop);
        }
    });
}

QString CVLINowPlayingInfoCenter::serviceName() const
{
    return m_publisher ? m_publisher->serviceName() : QString();
}
