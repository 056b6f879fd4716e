/*
 * Decides at launch whether this process serves its data directory or passes its arguments to one
 * that already does. start() takes a lock file, tries send() on the socket path and calls listen()
 * when nobody accepts the connection, holding the lock throughout so that two launches cannot both
 * take over the socket. Sending blocks against a deadline, while the listening side runs from
 * signals and needs an event loop: acceptConnections() admits clients, readFrom() gathers bytes
 * until takeFrame() yields a message, and argumentsReceived() carries the arguments out.
 */
#include "InstanceChannel.h"

#include "Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf::ui {

namespace {

const char *const kBufferProperty = "pfInstanceChannelBuffer";

// A folder only the user may enter: the runtime directory when the session has one.
QString privateFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty())
        return folder;
    folder = QDir::tempPath() + QStringLiteral("/practyx-%1").arg(::getuid());
    // mkpath() also succeeds on a folder that already exists, so the mode is set here explicitly;
    // start() still checks the outcome with folderIsPrivate().
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

// Whether the folder is ours and closed to others; a socket in someone
// else's folder could be replaced under us.
bool folderIsPrivate(const QString &folder)
{
    struct stat info = {};
    // lstat looks at the name itself, so a symbolic link fails the directory test even when it
    // leads to a folder of ours. The mask refuses any right of group or others: 0700 passes, 0750
    // leaves 0050 and fails.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

// Whether the peer runs as our user.
bool peerIsUs(QLocalSocket *socket)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// Reads one whole frame from the buffer; nullopt while incomplete. Sets
// `bad` for a frame that can never become a message.
std::optional<QByteArray> takeFrame(QByteArray &buffer, bool &bad)
{
    if (buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Checked before waiting for the body, so an oversized length is refused from its four bytes
    // alone and the sums below cannot overflow. Exactly kMaxMessageBytes still passes.
    if (length > InstanceChannel::kMaxMessageBytes) {
        bad = true;
        return std::nullopt;
    }
    if (buffer.size() < qsizetype(4 + length))
        return std::nullopt;
    // For the answer {"ok":true} the length is 11: nothing is taken until the buffer holds 15
    // bytes, then the 11 are copied out and all 15 removed. Bytes after them stay in the buffer.
    QByteArray json = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return json;
}

// An empty array gives an empty list, which is a valid message; nullopt means the wrong shape. One
// item that is not a string rejects the whole message.
std::optional<QStringList> argumentsOf(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("arguments"));
    if (!value.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        arguments.append(item.toString());
    }
    return arguments;
}

} // namespace

QString InstanceChannel::socketPathFor(const QString &dataDirectory)
{
    // Made absolute first, so a relative path and its full form give the same name. The hash is
    // cut to 24 hex digits because a Unix socket address holds only about a hundred bytes.
    const QString canonical = QFileInfo(dataDirectory).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return privateFolder() + QStringLiteral("/practyx-") + QString::fromLatin1(hash);
}

InstanceChannel::InstanceChannel(const QString &dataDirectory, QObject *parent)
    : QObject(parent), m_path(socketPathFor(dataDirectory))
{
}

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close();
}

QByteArray InstanceChannel::frame(const QByteArray &json)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(json.size()), out.data());
    return out + json;
}

bool InstanceChannel::send(const QString &path, const QStringList &arguments, std::chrono::milliseconds timeout,
                           bool *connected)
{
    if (connected)
        *connected = false;
    // One deadline covers connecting, writing and reading: if connecting takes 2 of 5 seconds, 3
    // are left for the rest.
    QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    if (connected)
        *connected = true;
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)}})
            .toJson(QJsonDocument::Compact);
    socket.write(frame(json));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    QByteArray buffer;
    while (!deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        buffer += socket.readAll();
        bool bad = false;
        if (const auto answer = takeFrame(buffer, bad)) {
            const QJsonDocument document = QJsonDocument::fromJson(*answer);
            return document.isObject() && document.object().value(QStringLiteral("ok")).toBool();
        }
        if (bad)
            return false;
    }
    return false;
}

InstanceChannel::Outcome InstanceChannel::start(const QStringList &arguments, std::chrono::milliseconds timeout)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!folderIsPrivate(folder)) {
        pf::log(__func__, QStringLiteral("The folder of the running-copy socket is open to others: %1").arg(folder));
        return Outcome::Failed;
    }
    // Two launches at once: the lock makes one of them look and listen first.
    m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    // Zero turns off expiry by age, so a slow launch does not lose its lock; QLockFile still
    // detects a lock whose process has died.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(int(timeout.count()))) {
        pf::log(__func__, QStringLiteral("Another launch holds the running-copy lock"));
        return Outcome::NoAnswer;
    }
    bool connected = false;
    // False alone is ambiguous: `connected` tells a copy that stays silent from a socket nobody
    // serves, and only in the second case may the socket be removed.
    if (send(m_path, arguments, timeout, &connected)) {
        m_lock->unlock();
        return Outcome::HandedOver;
    }
    if (connected) {
        // A copy listens but does not answer: never a second copy on one store.
        m_lock->unlock();
        return Outcome::NoAnswer;
    }
    // Nobody listens: a socket left there belongs to a copy that died.
    QLocalServer::removeServer(m_path);
    const bool listening = listen();
    m_lock->unlock();
    return listening ? Outcome::Primary : Outcome::Failed;
}

bool InstanceChannel::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        pf::log("listen", QStringLiteral("Cannot listen at %1: %2").arg(m_path, m_server->errorString()));
        delete m_server;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        if (!peerIsUs(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that stays silent is let go; the others are served meanwhile.
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        // The time runs from acceptance and partial data does not restart it, so a client that
        // trickles bytes is cut off too. The timer is the socket's child and goes with it.
        timer->start(kTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected, and no signal would announce
        // those again.
        readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket *socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    bool bad = false;
    const auto json = takeFrame(buffer, bad);
    if (bad) {
        socket->abort();
        return;
    }
    if (!json) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QByteArray());
    const auto arguments = argumentsOf(*json);
    if (!arguments) {
        socket->abort();
        return;
    }
    // The answer goes out before the signal, so the sender does not wait for what the slots do: ok
    // means the arguments were received, not acted on. disconnectFromServer() lets unsent bytes
    // leave before it closes.
    socket->write(frame(QByteArrayLiteral("{\"ok\":true}")));
    socket->flush();
    socket->disconnectFromServer();
    emit argumentsReceived(*arguments);
}

} // namespace pf::ui
