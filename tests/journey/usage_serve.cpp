// The usage-event service for the usage journey, over loopback HTTPS as the
// tests' server does: every POST to /api/v1 is answered 200. Writes the
// certificate authority to trust to <authority-file>, prints the port once
// listening, and keeps every request as "METHOD TARGET SIGNATURE BODY", one
// a line, in <log-file> (appended to, so that a restarted server adds to the
// log). Listens on <port>, or on a free one when it is 0.
//
// usage_serve <authority-file> <log-file> <port>
#include "HttpsTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pftest::HttpsTestServer::quitOnTermination();
    if (argc < 4) {
        std::fprintf(stderr, "usage: usage_serve <authority-file> <log-file> <port>\n");
        return 2;
    }
    pftest::HttpsTestServer server(quint16(QByteArray(argv[3]).toUInt()));
    if (server.port() == 0)
        return 1;
    const QString authority = QString::fromLocal8Bit(argv[1]);
    // Each start makes its own authority: the program reads the file anew at its next start.
    QFile::remove(authority);
    if (!QFile::copy(pftest::HttpsTestServer::certificateAuthorityFile(), authority))
        return 1;
    server.setReply(QStringLiteral("/api/v1"), {"200 OK", {}, {}});
    const QString logPath = QString::fromLocal8Bit(argv[2]);
    qsizetype written = 0;
    QTimer log;
    QObject::connect(&log, &QTimer::timeout, &log, [&] {
        const auto received = server.received();
        if (received.size() == written)
            return;
        QFile file(logPath);
        if (!file.open(QIODevice::Append))
            return;
        for (qsizetype i = written; i < received.size(); ++i) {
            const auto &r = received.at(i);
            file.write(r.method + ' ' + r.target + ' ' + r.header("Content-HMAC").replace(' ', '=') + ' ' + r.body +
                       '\n');
        }
        written = received.size();
    });
    log.start(100);
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
