#pragma once
// The system's now-playing centre as the bridge offers it: the program hands
// over the dictionary of the song being played (the keys below and the item
// property keys of CVLIMediaItem.h), and the centre publishes it to the
// desktop over D-Bus. Where no session bus can be reached there is no centre:
// `defaultCenter` answers none and callers keep their own dictionary.
// Used on the main thread only.
#include "CVLIMediaPlayer.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

inline const QString CVLINowPlayingInfoPropertyPlaybackRate = QStringLiteral("CVLINowPlayingInfoPropertyPlaybackRate");
inline const QString CVLINowPlayingInfoPropertyElapsedPlaybackTime =
    QStringLiteral("CVLINowPlayingInfoPropertyElapsedPlaybackTime");
inline const QString CVLINowPlayingInfoPropertyPlaybackQueueCount =
    QStringLiteral("CVLINowPlayingInfoPropertyPlaybackQueueCount");
inline const QString CVLINowPlayingInfoPropertyPlaybackQueueIndex =
    QStringLiteral("CVLINowPlayingInfoPropertyPlaybackQueueIndex");

namespace pf {
class NowPlayingPublisher;
}

// What the desktop asks of the player (media keys, a shell's controls).
enum class CVLINowPlayingCommand { Play, Pause, PlayPause, Stop };

class CVLIMEDIAPLAYER_EXPORT CVLINowPlayingInfoCenter {
public:
    // The centre on the session bus, made on first use; none without a session bus.
    static std::shared_ptr<CVLINowPlayingInfoCenter> defaultCenter();
    // Replaces the default centre (the test suites' private buses); none removes it.
    static void setDefaultCenter(std::shared_ptr<CVLINowPlayingInfoCenter> center);
    // A centre publishing on the bus at that address; none when it cannot be reached.
    static std::shared_ptr<CVLINowPlayingInfoCenter> centerWithBusAddress(const QString &address);

    ~CVLINowPlayingInfoCenter();

    QVariantMap nowPlayingInfo() const { return m_nowPlayingInfo; }
    // A copy is kept and published; an empty dictionary means nothing plays.
    void setNowPlayingInfo(const QVariantMap &info);
    // The bus name the centre publishes under.
    QString serviceName() const;
    // Where the desktop's requests go; without a handler the desktop cannot
    // control the program (and lists no song of it).
    void setCommandHandler(std::function<void(CVLINowPlayingCommand)> handler);
    [[nodiscard]] bool hasCommandHandler() const { return m_hasCommandHandler; }

private:
    CVLINowPlayingInfoCenter(std::unique_ptr<pf::NowPlayingPublisher> publisher, QString connectionName);
    QString artUrlOf(quint64 persistentID);

    std::unique_ptr<pf::NowPlayingPublisher> m_publisher;
    QString m_connectionName;
    QVariantMap m_nowPlayingInfo;
    bool m_hasCommandHandler = false;
    // The song whose picture was looked up, and the file it was written to.
    quint64 m_artSong = 0;
    QString m_artUrl;
};
