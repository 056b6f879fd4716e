#pragma once
// A loopback HTTPS server for tests, on a thread of its own: it answers
// from a script of path to reply (plain, chunked, stalled, cut short,
// redirects), keeps a log of the paths asked for, and serves with a
// certificate of a certificate authority made when the first server starts
// (by the openssl program), which the test trusts. Nothing leaves the machine.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSslCertificate>
#include <QString>
#include <QThread>

#include <memory>

namespace pftest {

class HttpsTestServer {
public:
    struct Reply {
        QByteArray status = "200 OK";
        QByteArray headers; // extra header lines, each ending in "\r\n"
        QByteArray body;
        bool chunked = false;       // Transfer-Encoding: chunked instead of a length
        qint64 declaredLength = -1; // Content-Length sent in place of the body's
        bool stall = false;         // sends the headers and half the body, then nothing
        bool noLength = false;      // neither a length nor chunks: the body ends with the connection
        int dripMilliseconds = 0;   // sends the body one byte at a time, this far apart
    };

    // Listens on the loopback at `port` (0: a free one).
    explicit HttpsTestServer(quint16 port = 0);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer &) = delete;
    HttpsTestServer &operator=(const HttpsTestServer &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString url(const QString &path) const;
    void setReply(const QString &path, const Reply &reply);
    // The paths asked for, in order.
    [[nodiscard]] QList<QByteArray> requests() const;
    // The header block of the last request of a path.
    [[nodiscard]] QByteArray lastRequestHeaders(const QString &path) const;
    // Every request in full, in order. A request's body is read before the
    // reply goes out; a path with a query that has no reply of its own is
    // answered by the reply of the path without it.
    struct Received {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray headers;
        QByteArray body;
        [[nodiscard]] QByteArray header(const QByteArray &name) const;
    };
    [[nodiscard]] QList<Received> received() const;

    // The authority that signed the server's certificate, and its PEM file.
    [[nodiscard]] static QList<QSslCertificate> certificateAuthorities();
    [[nodiscard]] static QString certificateAuthorityFile();
    // Replaces the file at `path` whole with `lines`, one a line: a reader
    // polling it while it is rewritten sees the old or the new text, never
    // an empty file. False when it could not be written.
    [[nodiscard]] static bool replaceLines(const QString &path, const QList<QByteArray> &lines);
    // For a server run as a process of its own: SIGTERM and SIGINT end the
    // event loop, so the certificates' folder is removed on the way out.
    static void quitOnTermination();

    struct State;

private:
    std::shared_ptr<State> m_state;
    QThread m_thread;
    quint16 m_port = 0;
};

} // namespace pftest
