#pragma once
// The now-playing part of the music-library stand-in: what is playing,
// published on a D-Bus connection under the media-player interfaces desktop
// shells read (MPRIS). Play, pause and stop reach the program through a
// command handler; without one the player cannot be controlled (CanControl,
// CanPlay and CanPause false) and the control methods do nothing. Desktop
// clients list what is playing only of a player that can play.
//
// Service "org.mpris.MediaPlayer2.practyx", or with ".instance<pid>" appended
// when another program holds that name; object "/org/mpris/MediaPlayer2".
// Texts travel only as D-Bus string values, never inside names or paths.
// Lives on the thread that made it (the main thread in the program).
#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pf {

// The song being played; no song when `hasSong` is false.
struct NowPlayingState {
    bool hasSong = false;
    quint64 persistentID = 0;
    QString title, artist, album, genre, composer;
    QString artUrl; // a file URL of the song's picture; empty: none
    std::optional<qint64> trackNumber;
    double durationSeconds = 0;
    double rate = 0;           // 0: not playing
    double elapsedSeconds = 0; // at the moment the state was handed over
    friend bool operator==(const NowPlayingState &, const NowPlayingState &) = default;
};

enum class NowPlayingCommand { Play, Pause, PlayPause, Stop };

class NowPlayingPublisher {
public:
    static inline const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.practyx");
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

    // None when the connection is not connected or the object cannot be registered.
    static std::unique_ptr<NowPlayingPublisher> create(const QDBusConnection &connection);
    ~NowPlayingPublisher();

    // The name this publisher holds on its bus.
    QString serviceName() const;
    // Announces what changed (metadata, playback status, rate) to listeners,
    // and Seeked when the position moved other than by playing. Times that are
    // not finite or are negative are taken as 0 (a length of 0 is unknown) and
    // the position is held within a known length.
    void setState(const NowPlayingState &state);
    NowPlayingState state() const;

    // Where the bus's play, pause and stop requests go; none takes control away.
    using CommandHandler = std::function<void(NowPlayingCommand)>;
    void setCommandHandler(CommandHandler handler);

    // The clock the position is advanced by; tests put in their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock);

private:
    class Object;
    explicit NowPlayingPublisher(const QDBusConnection &connection);
    std::unique_ptr<Object> m_object;
};

} // namespace pf
