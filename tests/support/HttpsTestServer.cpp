/*
 * Runs a QSslServer on a worker thread and answers each connection with one scripted reply. The
 * first use of the credentials runs openssl to make an authority and a leaf certificate in a
 * temporary folder, which later servers in the process share. The test's threads and the server
 * thread exchange replies and logs through State, under its mutex: setReply fills the map that
 * serve reads, and serve appends to the logs that the getters copy out. A reply has to be set
 * before the request it should answer arrives.
 */
#include "HttpsTestServer.h"

#include <QSaveFile>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace pftest {

namespace httpstestserver {

// The certificates and the key stay null when an openssl step failed; the folder is set either
// way.
struct Credentials {
    QString folder;
    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey key;
};

bool run(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    // The arguments name files without a path, so openssl reads and writes them in this folder.
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished is also false when the program cannot be started.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const Credentials &credentials()
{
    // Made once per process: initialising a local static is thread-safe, so servers started
    // together wait for the same set. The folder object is static too, which keeps the files until
    // the process exits.
    static const Credentials made = [] {
        static QTemporaryDir dir;
        Credentials c;
        c.folder = dir.path();
        // Clients match the host against subjectAltName, and url() uses the bare IP address, so
        // the leaf must list it as an IP entry.
        QFile extensions(c.folder + QStringLiteral("/leaf.ext"));
        if (extensions.open(QIODevice::WriteOnly))
            extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
        extensions.close();
        // Each step needs the files of those before it, so the chain stops at the first failure.
        // -nodes leaves the keys unencrypted, so they load without a passphrase.
        const bool ok =
            run(c.folder, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test Authority"}) &&
            run(c.folder, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           "leaf.key", "-out", "leaf.csr", "-subj", "/CN=127.0.0.1"}) &&
            run(c.folder, {"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                           "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext"});
        if (ok) {
            c.authority = QSslCertificate(read(c.folder + QStringLiteral("/ca.pem")), QSsl::Pem);
            c.certificate = QSslCertificate(read(c.folder + QStringLiteral("/leaf.pem")), QSsl::Pem);
            c.key = QSslKey(read(c.folder + QStringLiteral("/leaf.key")), QSsl::Ec, QSsl::Pem);
        }
        return c;
    }();
    return made;
}

} // namespace httpstestserver

using namespace httpstestserver;

// Held by shared pointer, so the server's callbacks keep it alive on their own. The mutex guards
// the other four members.
struct HttpsTestServer::State {
    mutable QMutex mutex;
    QMap<QString, Reply> replies;
    QList<QByteArray> requests;
    QMap<QByteArray, QByteArray> headers;
    QList<HttpsTestServer::Received> received;
};

namespace httpstestserver {

// Runs on the server thread at every readyRead. A request may arrive in pieces, so the bytes so
// far are kept as a property of the socket until the request is complete.
void serve(const std::shared_ptr<HttpsTestServer::State> &state, QSslSocket *socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool())
        return;
    HttpsTestServer::Received received;
    received.headers = request.left(end);
    // Without a Content-Length this is 0, and the request is complete at the blank line.
    const qint64 length = received.header("Content-Length").toLongLong();
    if (request.size() - (end + 4) < length)
        return; // the rest of the body is still to come
    // Later bytes on this connection find the flag and are not answered.
    socket->setProperty("answered", true);
    const QByteArray path = request.split(' ').value(1);
    received.method = request.left(request.indexOf(' '));
    received.target = path;
    received.body = request.mid(end + 4, length);
    HttpsTestServer::Reply reply{"404 Not Found", "Content-Type: text/plain\r\n", "missing"};
    {
        QMutexLocker lock(&state->mutex);
        state->requests.append(path);
        state->headers.insert(path, request.left(end));
        state->received.append(received);
        const QString target = QString::fromUtf8(path);
        // The exact target wins, then the path before the query, then the 404: "/a?x=1" falls back
        // to the reply for "/a".
        reply = state->replies.value(target, state->replies.value(target.section(QLatin1Char('?'), 0, 0), reply));
    }
    // The length sent can differ from the body's: declaredLength 20 with a 10-byte body makes the
    // client see the connection end 10 bytes early.
    QByteArray head = "HTTP/1.1 " + reply.status + "\r\n" + reply.headers + "Connection: close\r\n";
    if (reply.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!reply.noLength)
        head += "Content-Length: " +
                QByteArray::number(reply.declaredLength >= 0 ? reply.declaredLength : reply.body.size()) + "\r\n";
    socket->write(head + "\r\n");
    if (reply.stall) {
        // The half rounds down: 2 bytes of a 5-byte body.
        socket->write(reply.body.left(reply.body.size() / 2));
        return; // and nothing more, until the client gives up
    }
    if (reply.dripMilliseconds > 0) {
        // One byte a tick, until the body ends or the client goes.
        auto *timer = new QTimer(socket);
        // The counter must outlive this call, so the callback shares ownership of it. The timer is
        // the socket's child and goes with it.
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = reply.body] {
            // Closing takes a tick of its own: 3 bytes at 10 ms go out at about 10, 20 and 30 ms,
            // and the close follows at 40.
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(reply.dripMilliseconds);
        return;
    }
    if (reply.chunked) {
        // A 2500-byte body goes as chunks of 1000, 1000 and 500, with the sizes in hex (3e8, 3e8,
        // 1f4). The loop never writes an empty chunk, which would end the body early.
        for (qsizetype at = 0; at < reply.body.size(); at += 1000) {
            const QByteArray piece = reply.body.mid(at, 1000);
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
        socket->write("0\r\n\r\n");
    } else {
        socket->write(reply.body);
    }
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

} // namespace httpstestserver

HttpsTestServer::HttpsTestServer(quint16 port) : m_state(std::make_shared<State>())
{
    const Credentials &c = credentials();
    // The thread must be running before the blocking call below, which waits for its event loop.
    m_thread.start();
    QSslServer *server = new QSslServer;
    server->moveToThread(&m_thread);
    auto state = m_state;
    // Sockets must be set up in the thread that serves them. Blocking until that is done keeps the
    // captured references valid and has the port known when the constructor returns.
    QMetaObject::invokeMethod(
        server,
        [this, server, state, &c, port] {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(c.certificate);
            configuration.setPrivateKey(c.key);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [server, state] {
                while (QTcpSocket *pending = server->nextPendingConnection()) {
                    auto *socket = static_cast<QSslSocket *>(pending);
                    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QSslSocket::readyRead, socket, [state, socket] { serve(state, socket); });
                }
            });
            // When listening fails, the port stays 0.
            if (server->listen(QHostAddress::LocalHost, port))
                m_port = server->serverPort();
            // Deletes the server in its own thread as that thread ends.
            QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
        },
        Qt::BlockingQueuedConnection);
}

HttpsTestServer::~HttpsTestServer()
{
    // A QThread must not be destroyed while it runs, so the wait has to come before the members
    // go.
    m_thread.quit();
    m_thread.wait();
}

QString HttpsTestServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void HttpsTestServer::setReply(const QString &path, const Reply &reply)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->replies.insert(path, reply);
}

QList<QByteArray> HttpsTestServer::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

QByteArray HttpsTestServer::lastRequestHeaders(const QString &path) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->headers.value(path.toUtf8());
}

QList<HttpsTestServer::Received> HttpsTestServer::received() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->received;
}

QByteArray HttpsTestServer::Received::header(const QByteArray &name) const
{
    const QList<QByteArray> lines = headers.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // The request line is among these lines but does not match a header name. Trimming also
        // drops the "\r" left by splitting at "\n".
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QList<QSslCertificate> HttpsTestServer::certificateAuthorities()
{
    const Credentials &c = credentials();
    return c.authority.isNull() ? QList<QSslCertificate>{} : QList<QSslCertificate>{c.authority};
}

QString HttpsTestServer::certificateAuthorityFile()
{
    return credentials().folder + QStringLiteral("/ca.pem");
}

void HttpsTestServer::quitOnTermination()
{
    // A signal handler may call little beyond write(), so it sends a byte through this pipe and
    // the event loop does the quitting. Static, so the handler can reach it without a capture; a
    // second call finds it open and returns.
    static int pipe[2] = {-1, -1};
    if (pipe[0] >= 0 || ::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The notifier is the application's child, so the application object must exist before this
    // call.
    auto *notifier = new QSocketNotifier(pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    // The pipe is non-blocking, so the handler cannot hang on a full one.
    action.sa_handler = [](int) {
        const char byte = 0;
        (void)!::write(pipe[1], &byte, 1);
    };
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool HttpsTestServer::replaceLines(const QString &path, const QList<QByteArray> &lines)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, which also reports a
    // failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : lines)
        file.write(line + '\n');
    return file.commit();
}

} // namespace pftest
