#pragma once

// One running copy of the program per data directory. The first copy listens
// on a local socket only its user can reach, named after a hash of the data
// directory; a later launch hands its arguments to it as one message and
// leaves. A socket left behind by a copy that died is taken over.
//
// Message: a 4-byte big-endian length, then that many bytes of JSON, an object
// {"arguments": [strings]}; the answer has the same frame, {"ok": true}. A
// message over kMaxMessageBytes, one that is not such an object, or a client
// that sends nothing whole within the timeout is dropped without an answer;
// other clients are served meanwhile. Main thread only.

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace pf::ui {

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeout{5000};

    enum class Outcome {
        Primary,    // this copy listens now
        HandedOver, // a running copy took the arguments: leave
        NoAnswer,   // a running copy did not answer in time: leave with a message
        Failed,     // no socket could be made
    };

    // The socket's path for a data directory: in the runtime directory, else
    // in a folder of ours only the user can enter.
    [[nodiscard]] static QString socketPathFor(const QString &dataDirectory);

    explicit InstanceChannel(const QString &dataDirectory, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Hands the arguments to a running copy, or becomes the one that listens.
    [[nodiscard]] Outcome start(const QStringList &arguments, std::chrono::milliseconds timeout = kTimeout);
    [[nodiscard]] QString socketPath() const { return m_path; }

    // Sends one message to the copy listening at `path` and waits for its
    // answer: true when it answered.
    [[nodiscard]] static bool send(const QString &path, const QStringList &arguments, std::chrono::milliseconds timeout,
                                   bool *connected = nullptr);
    // The frame of a message: length and JSON.
    [[nodiscard]] static QByteArray frame(const QByteArray &json);

signals:
    // Arguments a later launch handed over.
    void argumentsReceived(const QStringList &arguments);

private:
    void acceptConnections();
    void readFrom(QLocalSocket *socket);
    [[nodiscard]] bool listen();

    QString m_path;
    QPointer<QLocalServer> m_server;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace pf::ui
